#pragma once

#include "cells/CommandIds.h"
#include "cells/CommandState.h"

/// One link of a window's command chain (active cell, workflow control, frame, application). The
/// first link that answers OnUpdateCommand for an id owns it: its rule decides the state and, when
/// enabled, its OnCommand runs the command. Both say "not mine" by default. UI thread only.
class ICommandTarget
{
public:
    virtual ~ICommandTarget();

    /// Runs a command this target owns; false when it does not own the id.
    virtual bool OnCommand(CommandId id);
    /// For an id this target owns: applies its update rule to `state` (a command without rule is
    /// left enabled and unchecked) and returns true. False, `state` untouched, for any other id.
    virtual bool OnUpdateCommand(CommandId id, CommandState& state);
};
