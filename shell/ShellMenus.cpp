#include "shell/ShellMenus.h"

#include <QAction>
#include <QMenu>
#include <QString>

#include "shell/CommandTable.h"

QMenu* ShellMenus::Create(CommandId menuId, QWidget* parent)
{
    const std::vector<CommandTable::MenuItem> items = CommandTable::MenuItems(menuId);
    if (items.empty())
        return nullptr;
    QMenu* menu = new QMenu(parent);
    for (const CommandTable::MenuItem& item : items)
    {
        if (item.id == 0)
        {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setData(item.id);
        const CommandRow* row = CommandTable::Find(item.id);
        action->setCheckable(row && row->kind != CommandKind::Action && row->kind != CommandKind::Popup);
    }
    return menu;
}
