/*
 * Holds back a click for a short delay so that a second press can still cancel it. Start arms the
 * pending timer; its timeout or FireNow leads to Deliver, which sends the locate on the window's
 * drag model and starts the guard timer. While the guard runs after a timed delivery, Cancel
 * returns false. The window and cell are held weakly in between, so waiting does not keep them
 * alive.
 */
#include "workflow/LocationOperator.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>

#include "cells/DragMoveModel.h"
#include "cells/IWorkFlowControl.h"
#include "workflow/ModelId.h"
#include "workflow/ToolId.h"

namespace
{
class QtTimer : public LocationOperator::Timer
{
public:
    explicit QtTimer(std::function<void()> onTimeout)
    {
        m_timer.setSingleShot(true);
        // The timer is the sender, so the connection ends with it.
        QObject::connect(&m_timer, &QTimer::timeout, std::move(onTimeout));
    }
    void Start(int milliseconds) override { m_timer.start(milliseconds); }
    void Stop() override { m_timer.stop(); }
    bool IsActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

int DesktopDoubleClickTime()
{
    return QGuiApplication::styleHints() ? QGuiApplication::styleHints()->mouseDoubleClickInterval() : 400;
}
} // namespace

LocationOperator::LocationOperator(TimerFactory timers, DoubleClickTime doubleClickTime)
    : m_doubleClickTime(doubleClickTime ? std::move(doubleClickTime) : DoubleClickTime(DesktopDoubleClickTime))
{
    if (!timers)
        timers = [](std::function<void()> onTimeout) { return std::make_unique<QtTimer>(std::move(onTimeout)); };
    // Both callbacks capture this; the timers are members owned by the operator.
    m_pending = timers([this] { Deliver(); });
    m_guard = timers([this] { EndGuard(); });
}

LocationOperator::~LocationOperator() = default;

int LocationOperator::GetDelay() const
{
    // A double-click time of 400 ms gives 100, one of 60 gives 60, and a negative one gives 0.
    return std::max(0, std::min(m_doubleClickTime(), kMaxDelay));
}

bool LocationOperator::IsPending() const
{
    return m_pending->IsActive();
}

void LocationOperator::Start(const std::shared_ptr<IWorkFlowControl>& control, const CellMouseEvent& event, double x,
                             double y)
{
    // A new click replaces the pending one and ends the guard of an earlier delivery.
    m_justFired = false;
    m_control = control;
    m_cell = event.cell;
    m_point = VornDicomArithmetic::Vector2D(x, y);
    m_guard->Stop();
    m_pending->Start(GetDelay());
}

void LocationOperator::Deliver()
{
    // Needed when FireNow gets here before the timeout; otherwise the same click would be
    // delivered again.
    m_pending->Stop();
    // The locked pointers keep window and cell alive through the notification. If the cell has
    // died, GetDrag fails for the observers.
    const std::shared_ptr<IWorkFlowControl> control = m_control.lock();
    const std::shared_ptr<Cell> cell = m_cell.lock();
    m_control.reset();
    m_cell.reset();
    // A window closed meanwhile hears nothing.
    const std::shared_ptr<DragMoveModel> model =
        control ? std::dynamic_pointer_cast<DragMoveModel>(control->GetModel(ModelDragMove)) : nullptr;
    if (!model)
        return;
    model->SetCell(cell);
    model->SetDrag(m_point, m_point, DragReleased);
    model->Notify(ToolLocate);
    model->ClearCell();
    // For a double-click time the next press is the second half of a double click.
    m_justFired = true;
    // The guard uses the full double-click time, not the capped delay: at 400 ms, a click
    // delivered after 100 ms stays guarded until about 500 ms after it.
    m_guard->Start(std::max(0, m_doubleClickTime()));
}

void LocationOperator::EndGuard()
{
    m_justFired = false;
    m_guard->Stop();
}

bool LocationOperator::Cancel()
{
    // With nothing pending, the answer depends only on whether a timed delivery is still guarded.
    if (!m_pending->IsActive())
        return !m_justFired;
    m_pending->Stop();
    m_guard->Stop();
    m_control.reset();
    m_cell.reset();
    m_justFired = false;
    return true;
}

// Clearing the flag after Deliver makes a following Cancel return true, unlike after a timed
// delivery.
void LocationOperator::FireNow()
{
    if (!m_pending->IsActive())
        return;
    Deliver();
    // The guard keeps running and clears the flag again.
    m_justFired = false;
}
