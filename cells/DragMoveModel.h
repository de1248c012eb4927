#pragma once

#include <memory>

#include "foundation/IModel.h"
#include "foundation/Vector2D.h"

class Cell;

/// What kind of step a DragMoveModel holds.
enum DragPhase : int
{
    DragNone = 0,     ///< nothing stored yet
    DragMoving = 1,   ///< a button is held and the pointer moved: start = previous point, current = new one
    DragReleased = 2, ///< the end of a drag (button released or action reset), or a locate click
    DragWheel = 3     ///< a wheel notch or a scroll-bar page: start (0, 0), current (d, d) with d the page step
};

/// The command bus of one viewer window (model 0 of its workflow control): each step of a view
/// tool, wheel notch or scroll-bar page is written into it (the cell, two points, a phase) and then
/// announced to its observers with a tool id. Declared next to the cells because the cell window
/// writes wheel steps into it. UI thread only.
class DragMoveModel : public VornDicomCommon::IModel
{
public:
    DragMoveModel();
    ~DragMoveModel() override;

    /// Nothing to restore.
    void Reset() override;
    /// Keeps a weak reference to the cell of the step, replacing the previous one.
    virtual void SetCell(const std::shared_ptr<Cell>& cell);
    virtual void SetDrag(const VornDicomArithmetic::Vector2D& start, const VornDicomArithmetic::Vector2D& current,
                         int phase);
    /// Forgets the cell; points and phase keep their values.
    virtual void ClearCell();
    /// False, outputs untouched, when the step's cell is empty or gone.
    virtual bool GetDrag(std::shared_ptr<Cell>& cell, int& phase, VornDicomArithmetic::Vector2D& start,
                         VornDicomArithmetic::Vector2D& current) const;

private:
    VornDicomArithmetic::Vector2D m_start{0.0, 1.0};
    VornDicomArithmetic::Vector2D m_current{0.0, 1.0};
    int m_phase = DragNone;
    std::weak_ptr<Cell> m_cell;
};
