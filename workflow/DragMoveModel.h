#pragma once

#include <memory>

#include "cells/IWorkFlowControl.h"
#include "foundation/IModel.h"
#include "foundation/Vector2D.h"
#include "workflow/ModelId.h"

class Cell;

/// What kind of step a DragMoveModel holds.
enum DragPhase : int
{
    /// A button is held and the pointer moved: start is the previous position, current the new one.
    DragMoving = 1,
    /// The end of a drag (button up or the action reset), or a locate click.
    DragReleased = 2,
    /// A wheel notch or a scroll-bar page: start (0, 0), current (d, d) with d the page step.
    DragWheel = 3
};

/// A window's command bus (model ModelDragMove of its workflow control). Each step of a view-tool
/// drag, each wheel notch, locate click and cell command of the frame is written here (the cell,
/// two points, a phase) and announced to the observers with a ToolId. The event cell is held
/// weakly, so a step never keeps a cell alive. Points are client pixels of the cell window.
///
/// Header-only so that the cell window, below the workflow library, can send on it too.
/// UI thread only; nothing is locked.
class DragMoveModel : public VornDicomCommon::IModel
{
public:
    DragMoveModel() = default;
    ~DragMoveModel() override { m_cell.reset(); }

    /// The steps are the state; there is nothing to restore.
    void Reset() override {}

    /// Kept weakly, replacing the previous cell.
    virtual void SetCell(const std::shared_ptr<Cell>& cell) { m_cell = cell; }
    virtual void SetDrag(const VornDicomArithmetic::Vector2D& start, const VornDicomArithmetic::Vector2D& current,
                         int phase)
    {
        m_start = start;
        m_current = current;
        m_phase = phase;
    }
    /// Forgets the event cell; points and phase stay.
    virtual void ClearCell() { m_cell.reset(); }
    /// The step's cell (alive), phase and points; false with every output untouched when the event
    /// cell is empty or has died.
    virtual bool GetDrag(std::shared_ptr<Cell>& cell, int& phase, VornDicomArithmetic::Vector2D& start,
                         VornDicomArithmetic::Vector2D& current) const
    {
        std::shared_ptr<Cell> alive = m_cell.lock();
        if (!alive)
            return false;
        cell = std::move(alive);
        phase = m_phase;
        start = m_start;
        current = m_current;
        return true;
    }

    /// One whole step as a sender writes it: the cell, the points and phase, the notification,
    /// then the cell forgotten when `clearCell` is set.
    void SendStep(const std::shared_ptr<Cell>& cell, const VornDicomArithmetic::Vector2D& start,
                  const VornDicomArithmetic::Vector2D& current, int phase, int code, bool clearCell)
    {
        SetCell(cell);
        SetDrag(start, current, phase);
        Notify(code);
        if (clearCell)
            ClearCell();
    }
    /// A cell command of the frame (fit, reset, window presets): no points and no phase are
    /// written, so observers see those of the previous step.
    void SendCommand(const std::shared_ptr<Cell>& cell, int code)
    {
        SetCell(cell);
        Notify(code);
        ClearCell();
    }
    /// A wheel notch or scroll-bar page of `step` images in a cell, announced as paging.
    void SendWheel(const std::shared_ptr<Cell>& cell, int step)
    {
        const double d = step;
        SendStep(cell, VornDicomArithmetic::Vector2D(0.0, 0.0), VornDicomArithmetic::Vector2D(d, d), DragWheel,
                 kPageCode, true);
    }

    /// The drag model of a window's control; empty without control or model.
    static std::shared_ptr<DragMoveModel> Of(const IWorkFlowControl* control)
    {
        return control ? std::dynamic_pointer_cast<DragMoveModel>(control->GetModel(ModelDragMove)) : nullptr;
    }

private:
    /// ToolPage; spelled out so that this header does not need the tool list.
    static constexpr int kPageCode = 2000;

    VornDicomArithmetic::Vector2D m_start{0.0, 1.0};
    VornDicomArithmetic::Vector2D m_current{0.0, 1.0};
    // A command sent before any drag reads this; "released" makes it behave as after a drag.
    int m_phase = DragReleased;
    std::weak_ptr<Cell> m_cell;
};
