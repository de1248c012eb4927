/*
 * Holds one step as a cell, two points and a phase, which writers store through separate setters
 * and readers take together from GetDrag. Nothing here notifies observers, so a writer must set
 * both the cell and the drag before announcing the step.
 */
#include "cells/DragMoveModel.h"

#include "cells/Cell.h"

DragMoveModel::DragMoveModel() = default;

DragMoveModel::~DragMoveModel() = default;

void DragMoveModel::Reset()
{
}

void DragMoveModel::SetCell(const std::shared_ptr<Cell>& cell)
{
    m_cell = cell;
}

void DragMoveModel::SetDrag(const VornDicomArithmetic::Vector2D& start, const VornDicomArithmetic::Vector2D& current,
                            int phase)
{
    m_start = start;
    m_current = current;
    m_phase = phase;
}

void DragMoveModel::ClearCell()
{
    m_cell.reset();
}

bool DragMoveModel::GetDrag(std::shared_ptr<Cell>& cell, int& phase, VornDicomArithmetic::Vector2D& start,
                            VornDicomArithmetic::Vector2D& current) const
{
    std::shared_ptr<Cell> locked = m_cell.lock();
    if (!locked)
        return false;
    cell = locked;
    phase = m_phase;
    start = m_start;
    current = m_current;
    return true;
}
