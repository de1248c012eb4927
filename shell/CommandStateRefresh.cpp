/*
 * Folds many requests for a toolbar update into one queued pass over the main frames. A single
 * refresher, made on first use as a child of the application object, holds the flag of the waiting
 * pass and the event filter that turns input into requests. Without an application object both
 * public functions do nothing.
 */
#include "shell/CommandStateRefresh.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "shell/MainFrm.h"

namespace
{

class CommandStateRefresher : public QObject
{
public:
    using QObject::QObject;

    void Request()
    {
        if (m_pending)
            return;
        m_pending = true;
        // Queued, so the pass runs from the event loop and not inside the caller; ten requests
        // from one handler cost one pass.
        QMetaObject::invokeMethod(
            this, [this] { Refresh(); }, Qt::QueuedConnection);
    }

    void Watch()
    {
        if (m_watching)
            return;
        m_watching = true;
        // The parent is the application object, and a filter there sees the events of the other
        // objects too.
        parent()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type())
        {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::Drop:
        case QEvent::FocusIn:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            Request();
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Close:
            // Windows only: the cells show and hide their children on every layout.
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
                Request();
            break;
        default:
            break;
        }
        // The filter only listens: true would keep the event from its receiver.
        return false;
    }

private:
    void Refresh()
    {
        // Cleared first, so that a request made during UpdateCommandUI queues another pass instead
        // of being dropped.
        m_pending = false;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* frame = qobject_cast<CMainFrame*>(window))
                frame->UpdateCommandUI();
    }

    bool m_pending = false;
    bool m_watching = false;
};

// Owned by the application object; a later application gets a new one.
QPointer<CommandStateRefresher> g_refresher;

CommandStateRefresher* Refresher()
{
    if (!g_refresher && QCoreApplication::instance())
        g_refresher = new CommandStateRefresher(QCoreApplication::instance());
    return g_refresher;
}

} // namespace

void RequestCommandStateRefresh()
{
    if (CommandStateRefresher* refresher = Refresher())
        refresher->Request();
}

void RefreshCommandStatesOnInput()
{
    if (CommandStateRefresher* refresher = Refresher())
        refresher->Watch();
}
