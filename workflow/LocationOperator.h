#pragma once

#include <functional>
#include <memory>

#include "foundation/Vector2D.h"
#include "workflow/ILocateService.h"

class Cell;

/// Tells a single click of the 3D paging and rotation tools from a double click: the click is
/// delivered as ToolLocate on its window's DragMoveModel after min(double-click time, 100) ms
/// unless the next press cancels it first; a hover move delivers it at once. For a double-click
/// time after a delivery, Cancel reports that the click was answered, so a slow double click
/// does not also maximise the cell. One pending locate for the whole process (a click in another
/// window replaces it). Installed as the ILocateService by the application. UI thread only.
class LocationOperator : public ILocateService
{
public:
    /// A one-shot timer; the operator restarts or stops it.
    class Timer
    {
    public:
        virtual ~Timer() = default;
        virtual void Start(int milliseconds) = 0;
        virtual void Stop() = 0;
        virtual bool IsActive() const = 0;
    };
    /// Makes a timer that calls `onTimeout` on the UI thread when it runs out.
    using TimerFactory = std::function<std::unique_ptr<Timer>(std::function<void()> onTimeout)>;
    /// The desktop's double-click time in milliseconds.
    using DoubleClickTime = std::function<int()>;

    /// The longest wait before a click is delivered.
    static constexpr int kMaxDelay = 100;

    /// Qt timers and the style hints' double-click interval when the arguments are empty.
    explicit LocationOperator(TimerFactory timers = {}, DoubleClickTime doubleClickTime = {});
    ~LocationOperator() override;

    bool Cancel() override;
    void FireNow() override;
    void Start(const std::shared_ptr<IWorkFlowControl>& control, const CellMouseEvent& event, double x,
               double y) override;

    /// A locate waits for its delay.
    bool IsPending() const;
    /// The wait before a click is delivered now.
    int GetDelay() const;

private:
    void Deliver();
    void EndGuard();

    DoubleClickTime m_doubleClickTime;
    std::unique_ptr<Timer> m_pending;
    std::unique_ptr<Timer> m_guard;
    std::weak_ptr<IWorkFlowControl> m_control;
    std::weak_ptr<Cell> m_cell;
    VornDicomArithmetic::Vector2D m_point{0.0, 1.0};
    bool m_justFired = false;
};
