/*
 * Moves refresh the pixel text of the cell under the mouse and remember that cell weakly, so a
 * later leave can empty the text without using its own event.
 */
#include "workflow/ActionStatisticHover.h"

#include "cells/Cell.h"

#include <string>

ActionStatisticHover::ActionStatisticHover() = default;

ActionStatisticHover::~ActionStatisticHover() = default;

void ActionStatisticHover::OnMouseDown(const CellMouseEvent&)
{
}

void ActionStatisticHover::OnMouseMove(const CellMouseEvent& event)
{
    m_changed = false;
    if (!event.cell)
        return;
    // Only a readout that reads differently needs a repaint.
    const std::string before = event.cell->GetPixelValueText();
    // The update must run before the second read: in the other order the old text would be
    // compared with itself.
    if (event.cell->UpdatePixelValueText(event.x, event.y) && event.cell->GetPixelValueText() != before)
    {
        m_cell = event.cell;
        m_changed = true;
    }
}

void ActionStatisticHover::OnMouseUp(const CellMouseEvent&)
{
}

void ActionStatisticHover::OnMouseLeave(const CellMouseEvent&)
{
    const std::shared_ptr<Cell> cell = m_cell.lock();
    m_changed = cell && cell->ClearPixelValueText();
}

void ActionStatisticHover::OnDoubleClick(const CellMouseEvent&)
{
}
