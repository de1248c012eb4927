/*
 * Turns the key texts of the command table into QActions, and finds the command a key press
 * belongs to. Both directions read a row's keys through the same helper, so they agree on what its
 * keys are. The two installers split the table by everyWindow, so no row is bound by both.
 */
#include "shell/ShellAccelerators.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

#include "shell/CommandTable.h"

namespace
{

QList<QKeySequence> KeysOf(const CommandRow& row)
{
    return QKeySequence::listFromString(QString::fromLatin1(row.keys), QKeySequence::PortableText);
}

std::vector<QAction*> InstallRows(QWidget* owner, bool everyWindow, const std::function<void(CommandId)>& run)
{
    std::vector<QAction*> actions;
    for (const CommandRow& row : CommandTable::Rows())
    {
        if (!row.keys || row.everyWindow != everyWindow)
            continue;
        auto* action = new QAction(owner);
        action->setData(row.id);
        action->setShortcuts(KeysOf(row));
        action->setShortcutContext(everyWindow ? Qt::ApplicationShortcut : Qt::WindowShortcut);
        const CommandId id = row.id;
        // The lambda keeps its own copies of run and id, because a key comes long after the loop
        // and the caller's arguments have ended. With owner as context, the connection ends when
        // the window is destroyed.
        QObject::connect(action, &QAction::triggered, owner, [run, id, everyWindow] {
            // Qt holds an application's keys back only while a modal window blocks their owner;
            // one modal to another window blocks them too.
            if (everyWindow && QApplication::activeModalWidget())
                return;
            run(id);
        });
        owner->addAction(action);
        actions.push_back(action);
    }
    return actions;
}

} // namespace

std::vector<QAction*> ShellAccelerators::Install(QWidget* window, const std::function<void(CommandId)>& run)
{
    return InstallRows(window, false, run);
}

std::vector<QAction*> ShellAccelerators::InstallEveryWindow(QWidget* owner, const std::function<void(CommandId)>& run)
{
    return InstallRows(owner, true, run);
}

const CommandRow* ShellAccelerators::CommandOfKey(const QKeyEvent& key)
{
    // As Qt's shortcuts match: a key of the keypad matches the same key elsewhere too.
    const QKeySequence pressed(key.keyCombination());
    const QKeySequence offKeypad(QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    for (const CommandRow& row : CommandTable::Rows())
    {
        if (!row.keys)
            continue;
        for (const QKeySequence& sequence : KeysOf(row))
        {
            // Whole sequences are compared, so a table key of several strokes, such as "Ctrl+K,
            // Ctrl+C", never equals a single press.
            if (sequence == pressed || sequence == offKeypad)
                return &row;
        }
    }
    return nullptr;
}
