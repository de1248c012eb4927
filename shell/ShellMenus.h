#pragma once

#include <vector>

class QMenu;
class QWidget;

/// The drop-down menus of the toolbar's menu buttons, by the id of their button (200 to 234).
/// Each action carries its command id as data (QAction::data().toUInt()). UI thread only.
class ShellMenus
{
public:
    struct Item
    {
        unsigned int commandId = 0; ///< 0 for a separator
        const char* text = nullptr;
    };

    /// The items of one menu, in order; empty for an id that names no menu.
    static std::vector<Item> Items(unsigned int menuId);
    /// A new menu with those items, owned by `parent`; null for an id that names no menu.
    static QMenu* Create(unsigned int menuId, QWidget* parent);
};
