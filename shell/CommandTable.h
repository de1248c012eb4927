#pragma once

#include <vector>

#include "cells/CommandIds.h"

/// How a command shows its state.
enum class CommandKind
{
    Action, ///< runs and is done; never checked
    Toggle, ///< switches something on or off; checked while it is on
    Radio,  ///< one choice of a group (a colour table, a unit); checked while chosen
    Tool,   ///< selects a mouse tool; checked while that tool (or one of its menu) is current
    Popup   ///< a toolbar button that only opens its drop-down menu
};

/// One command: its string-table text (the toolbar tooltip), its text in drop-down menus, its
/// accelerator keys, the drop-down menu it heads and the menus it sits in, and its kind.
struct CommandRow
{
    /// A place of the command in one drop-down menu.
    struct MenuPlace
    {
        CommandId menu = 0;
        bool separatorBefore = false;
        /// Only where this menu's text differs from the row's menu text.
        const char* text = nullptr;
    };

    CommandId id = 0;
    /// The string-table text; null when the command has none.
    const char* text = nullptr;
    /// Null: the same as `text`.
    const char* menuText = nullptr;
    /// Accelerators in the portable key-sequence form, several separated by "; "; null for none.
    const char* keys = nullptr;
    /// The keys work from every window of the viewer that is not modal, not only from the viewer
    /// windows (ShellAccelerators::InstallEveryWindow).
    bool everyWindow = false;
    CommandKind kind = CommandKind::Action;
    /// The command's toolbar button drops down the menu of the same id.
    bool headsMenu = false;
    std::vector<MenuPlace> menus;
    /// The picture of the command's toolbar button: its place in the toolbar's image strip; -1 for
    /// a command no toolbar shows.
    int image = -1;

    /// The text shown in `menu`.
    const char* MenuText(CommandId menu) const;
};

/// The viewer's commands as data. The toolbar's pictures, tooltips and drop-down menus, the window's
/// accelerators and the string table's command texts are all made from it; the handlers and
/// update rules live with the targets of the command chain (ICommandTarget).
class CommandTable
{
public:
    /// Every command. A drop-down menu lists the rows that sit in it in this order.
    static const std::vector<CommandRow>& Rows();
    /// The row of an id; null when there is none.
    static const CommandRow* Find(CommandId id);

    /// One entry of a drop-down menu: a command with its text, or a separator (id 0, no text).
    struct MenuItem
    {
        CommandId id = 0;
        const char* text = nullptr;
    };
    /// The entries of the menu, in order; empty for an id that heads no menu.
    static std::vector<MenuItem> MenuItems(CommandId menu);
};
