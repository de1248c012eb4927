#pragma once

#include <functional>
#include <vector>

#include "cells/CommandIds.h"

class QAction;
class QKeyEvent;
class QWidget;
struct CommandRow;

/// The accelerator keys, made from the command table: one action per command with keys, carrying
/// its command id as data. UI thread only.
class ShellAccelerators
{
public:
    /// The keys of a viewer window: adds window-wide actions (Qt::WindowShortcut) to `window`
    /// (which owns them) for every command with keys but those of every window; a key sends its
    /// command to `run`. The command's rule is the runner's business: a key may fire while a
    /// button's state is stale.
    static std::vector<QAction*> Install(QWidget* window, const std::function<void(CommandId)>& run);
    /// The keys of the commands of every window (the exit keys): actions on `owner`, the window
    /// that lives as long as the viewer, that fire whichever of the viewer's windows is active (a
    /// tag list too) unless a modal window is open.
    static std::vector<QAction*> InstallEveryWindow(QWidget* owner, const std::function<void(CommandId)>& run);
    /// The command that `key` (pressed as it is, or without the keypad's flag) is a key of; null
    /// when it is none's.
    static const CommandRow* CommandOfKey(const QKeyEvent& key);
};
