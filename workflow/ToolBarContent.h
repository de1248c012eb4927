#pragma once

#include <vector>

/// One entry of a window's toolbar.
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
    /// Position in the toolbar's image strip (35 x 35 pixel images); -1 for a separator.
    int imageIndex = -1;

    bool operator==(const ToolBarItem& other) const
    {
        return kind == other.kind && commandId == other.commandId && imageIndex == other.imageIndex;
    }
};

/// The buttons a workflow control chooses for its window's toolbar, in order. The shell's toolbar
/// builds its widgets from it; the workflow layer never touches a widget.
class ToolBarContent
{
public:
    static constexpr int kImageCount = 22;

    void RemoveAllButtons() { m_items.clear(); }
    void InsertButton(unsigned int commandId, int imageIndex) { m_items.push_back({ToolBarItem::Button, commandId, imageIndex}); }
    void InsertMenuButton(unsigned int commandId, int imageIndex)
    {
        m_items.push_back({ToolBarItem::MenuButton, commandId, imageIndex});
    }
    void InsertSeparator() { m_items.push_back({ToolBarItem::Separator, 0, -1}); }

    const std::vector<ToolBarItem>& GetItems() const { return m_items; }

private:
    std::vector<ToolBarItem> m_items;
};
