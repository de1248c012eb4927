#include "shell/ShellAccelerators.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

#include "shell/CommandTable.h"

std::vector<QAction*> ShellAccelerators::Install(QWidget* window, const std::function<void(CommandId)>& run)
{
    std::vector<QAction*> actions;
    for (const CommandRow& row : CommandTable::Rows())
    {
        if (!row.keys)
            continue;
        auto* action = new QAction(window);
        action->setData(row.id);
        action->setShortcuts(QKeySequence::listFromString(QString::fromLatin1(row.keys), QKeySequence::PortableText));
        action->setShortcutContext(Qt::WindowShortcut);
        const CommandId id = row.id;
        QObject::connect(action, &QAction::triggered, window, [run, id] { run(id); });
        window->addAction(action);
        actions.push_back(action);
    }
    return actions;
}
