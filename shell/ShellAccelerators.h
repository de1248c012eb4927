#pragma once

#include <functional>
#include <vector>

#include "cells/CommandIds.h"

class QAction;
class QWidget;

/// The window's accelerator keys, made from the command table: one action per command with keys,
/// window-wide (Qt::WindowShortcut), carrying its command id as data. UI thread only.
class ShellAccelerators
{
public:
    /// Adds the actions to `window` (which owns them); a key sends its command to `run`. The
    /// command's rule is the runner's business: a key may fire while a button's state is stale.
    static std::vector<QAction*> Install(QWidget* window, const std::function<void(CommandId)>& run);
};
