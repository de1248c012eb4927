#pragma once

#include <memory>

#include "cells/IAction.h"

class Cell;

/// Keeps a 2D cell's pixel readout under the mouse while no button is held (bound to MouseHover);
/// leaving the cell empties it. Buttons do nothing. UI thread only.
class ActionStatisticHover : public IAction
{
public:
    ActionStatisticHover();
    ~ActionStatisticHover() override;

    void OnMouseDown(const CellMouseEvent& event) override;
    /// Changed when the cell's readout text changed.
    void OnMouseMove(const CellMouseEvent& event) override;
    void OnMouseUp(const CellMouseEvent& event) override;
    /// Changed when the cell last updated still lives and had a readout to empty.
    void OnMouseLeave(const CellMouseEvent& event) override;
    void OnDoubleClick(const CellMouseEvent& event) override;

private:
    std::weak_ptr<Cell> m_cell;
};
