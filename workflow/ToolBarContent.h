#pragma once

#include <vector>

/// One entry of a window's toolbar. The button's picture is its command's (the shell's command
/// table).
struct ToolBarItem
{
    enum Kind
    {
        Button,     ///< sends its command id
        MenuButton, ///< sends its command id from its face; its drop-down is the menu of that id
        Separator
    };

    Kind kind = Button;
    /// The command id (0 for a separator).
    unsigned int commandId = 0;

    bool operator==(const ToolBarItem& other) const { return kind == other.kind && commandId == other.commandId; }
};

/// The buttons a workflow control chooses for its window's toolbar, in order. The shell's toolbar
/// builds its widgets from it; the workflow layer never touches a widget.
class ToolBarContent
{
public:
    void RemoveAllButtons() { m_items.clear(); }
    void InsertButton(unsigned int commandId) { m_items.push_back({ToolBarItem::Button, commandId}); }
    void InsertMenuButton(unsigned int commandId) { m_items.push_back({ToolBarItem::MenuButton, commandId}); }
    void InsertSeparator() { m_items.push_back({ToolBarItem::Separator, 0}); }

    const std::vector<ToolBarItem>& GetItems() const { return m_items; }

private:
    std::vector<ToolBarItem> m_items;
};
