#pragma once

#include <memory>
#include <vector>

#include "foundation/IObserver.h"

class Cell;

/// An observer that changes a list of cells. It holds its cells strongly; the control that builds
/// it fills the list. UI thread only.
class CellObserver : public VornDicomCommon::IObserver
{
public:
    CellObserver();
    ~CellObserver() override;

    /// Replaces the cell list.
    void SetCells(const std::vector<std::shared_ptr<Cell>>& cells);
    const std::vector<std::shared_ptr<Cell>>& GetCells() const { return m_cells; }

    /// Asks the cell's scene to render, without waiting, when a cell window shows the cell; a
    /// cell nobody shows is changed but not rendered. False when nothing was asked.
    static bool RenderCell(const std::shared_ptr<Cell>& cell);

protected:
    std::vector<std::shared_ptr<Cell>> m_cells;
};
