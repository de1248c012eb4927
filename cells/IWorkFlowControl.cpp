/*
 * Keeps the cells and models of a viewer window and reduces the convenience loads to the two pure
 * ones, LoadSeriesToCell and LoadSeries. The loads by layout index only look a cell up;
 * GetOrCreateCell is what adds one to the map. Lookups use find, so asking for an unknown key does
 * not insert an empty entry.
 */
#include "cells/IWorkFlowControl.h"

#include "cells/Cell.h"
#include "foundation/IModel.h"

IWorkFlowControl::IWorkFlowControl() = default;

IWorkFlowControl::~IWorkFlowControl() = default;

void IWorkFlowControl::OnFrameDestroyed()
{
}

bool IWorkFlowControl::HasCellScrollBar(const int& layoutIndex) const
{
    return false;
}

bool IWorkFlowControl::LoadSeriesToCellAt(const int& layoutIndex, const SeriesList& series, SeriesList& replaced,
                                          std::string& error)
{
    const auto it = m_cells.find(layoutIndex);
    // An unknown index and an empty entry both fail without writing `error`, so a false result may
    // come with no text.
    if (it == m_cells.end() || !it->second)
        return false;
    // A copy: the load may rebuild the cell map.
    const std::shared_ptr<Cell> cell = it->second;
    return LoadSeriesToCell(cell, series, replaced, error);
}

bool IWorkFlowControl::LoadOneSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesPtr& series,
                                           SeriesPtr& replaced, std::string& error)
{
    SeriesList displaced;
    if (!LoadSeriesToCell(cell, SeriesList{series}, displaced, error))
        return false;
    // With A and B displaced, only A is handed back. With none displaced, `replaced` keeps what
    // the caller had in it, so pass it empty to tell the cases apart.
    if (!displaced.empty())
        replaced = displaced.front();
    return true;
}

bool IWorkFlowControl::LoadOneSeriesToCellAt(const int& layoutIndex, const SeriesPtr& series, SeriesPtr& replaced,
                                             std::string& error)
{
    const auto it = m_cells.find(layoutIndex);
    if (it == m_cells.end() || !it->second)
        return false;
    // The callee takes the cell by reference; a reference into the map would dangle if the load
    // rebuilt it.
    const std::shared_ptr<Cell> cell = it->second;
    return LoadOneSeriesToCell(cell, series, replaced, error);
}

bool IWorkFlowControl::LoadOneSeries(const SeriesPtr& series, SeriesPtr& replaced, std::string& error)
{
    SeriesList displaced;
    if (!LoadSeries(SeriesList{series}, displaced, error))
        return false;
    if (!displaced.empty())
        replaced = displaced.front();
    return true;
}

bool IWorkFlowControl::SetColorTable(const std::shared_ptr<Cell>& cell, const unsigned char* table, int colorTableId)
{
    return false;
}

int IWorkFlowControl::GetColorTableId(const std::shared_ptr<Cell>& cell) const
{
    return ID_COLOR_TABLE_GRAY;
}

std::shared_ptr<ActionManager> IWorkFlowControl::GetActionManager() const
{
    return m_actionManager;
}

std::map<int, std::shared_ptr<Cell>> IWorkFlowControl::GetCells() const
{
    return m_cells;
}

std::shared_ptr<Cell> IWorkFlowControl::GetOrCreateCell(const int& layoutIndex)
{
    const auto it = m_cells.find(layoutIndex);
    if (it != m_cells.end())
        return it->second;
    std::shared_ptr<Cell> cell;
    // The cell is not stored yet at this point, so an override cannot count on finding it under
    // its index.
    CreateCell(cell, layoutIndex);
    if (!cell)
        return cell;
    // The index is written before the cell is stored, so a cell added here agrees with its key.
    cell->m_index = layoutIndex;
    m_cells[layoutIndex] = cell;
    return cell;
}

std::shared_ptr<VornDicomCommon::IModel> IWorkFlowControl::GetModel(int modelId) const
{
    const auto it = m_models.find(modelId);
    return it == m_models.end() ? nullptr : it->second;
}

std::shared_ptr<Cell> IWorkFlowControl::GetActiveCell() const
{
    return ActiveCell.lock();
}

void IWorkFlowControl::ClearCells()
{
    // Drops only the map's references; a cell held elsewhere lives on, and ActiveCell can still
    // reach it.
    m_cells.clear();
}
