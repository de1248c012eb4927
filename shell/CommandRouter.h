#pragma once

#include <vector>

#include "cells/ICommandTarget.h"

/// Routes one command along a window's chain of targets, in the order given (active cell,
/// workflow control, frame, application; a missing link is null and skipped). The first target
/// that answers OnUpdateCommand owns the id: its rule gives the state, and its OnCommand runs the
/// command only while that rule enables it. An id no target owns is disabled. The targets must
/// outlive the call. UI thread only.
class CommandRouter
{
public:
    explicit CommandRouter(std::vector<ICommandTarget*> chain);

    /// The owner's state for the id; disabled and unchecked when no target owns it.
    CommandState Query(CommandId id) const;
    /// Asks the owner's rule again, then runs the command; false when it is disabled, when no
    /// target owns it, or when its owner has no handler for it.
    bool Execute(CommandId id) const;

private:
    ICommandTarget* FindOwner(CommandId id, CommandState& state) const;

    std::vector<ICommandTarget*> m_chain;
};
