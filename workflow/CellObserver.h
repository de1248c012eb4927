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

/// `cell` as one of `cells`, or empty. An observer that changes what only one kind of cell has (an
/// MPR slice's plane, a volume's window) gets those cells typed from the control that made them
/// and finds the event cell among them, instead of asking a cell its type.
template <class CellType>
std::shared_ptr<CellType> FindCell(const std::vector<std::shared_ptr<CellType>>& cells,
                                   const std::shared_ptr<Cell>& cell)
{
    for (const std::shared_ptr<CellType>& own : cells)
        if (own && own == cell)
            return own;
    return nullptr;
}
