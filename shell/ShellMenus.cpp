/*
 * Builds a drop-down menu from the command table: the items give order and text, the command rows
 * give key and kind. The actions are connected to nothing here; the command id in their data tells
 * which one was chosen.
 */
#include "shell/ShellMenus.h"

#include <QAction>
#include <QKeySequence>
#include <QList>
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
        const CommandRow* row = CommandTable::Find(item.id);
        QString text = QString::fromUtf8(item.text);
        // The key is shown, not bound: the window's accelerator sends it (a second binding would
        // make the key ambiguous).
        if (row && row->keys)
        {
            const QList<QKeySequence> keys =
                QKeySequence::listFromString(QString::fromLatin1(row->keys), QKeySequence::PortableText);
            // Qt sets what follows the tab in the menu's shortcut column. Of several keys only the
            // first is shown.
            if (!keys.isEmpty())
                text += '\t' + keys.front().toString(QKeySequence::NativeText);
        }
        QAction* action = menu->addAction(text);
        action->setData(item.id);
        // An item whose id has no row stays a plain entry.
        action->setCheckable(row && row->kind != CommandKind::Action && row->kind != CommandKind::Popup);
    }
    return menu;
}
