#pragma once

#include "cells/CommandIds.h"

class QMenu;
class QWidget;

/// The drop-down menus of the toolbar's menu buttons, made from the command table. Each action
/// carries its command id as data (QAction::data().toUInt()) and shows the command's first key
/// after its text; toggles, radio items and tools are checkable. UI thread only.
class ShellMenus
{
public:
    /// A new menu with the items of `menuId`, owned by `parent`; null for an id that heads no menu.
    static QMenu* Create(CommandId menuId, QWidget* parent);
};
