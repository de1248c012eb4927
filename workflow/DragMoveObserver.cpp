#include "workflow/DragMoveObserver.h"

#include "cells/TDCell.h"
#include "cells/DragMoveModel.h"
#include "workflow/SynchronizeModel.h"

DragMoveObserver::DragMoveObserver() = default;

DragMoveObserver::~DragMoveObserver() = default;

void DragMoveObserver::SetDragMoveModel(const std::shared_ptr<DragMoveModel>& model)
{
    m_dragMoveModel = model;
}

void DragMoveObserver::SetSynchronizeModel(const std::shared_ptr<SynchronizeModel>& model)
{
    m_synchronizeModel = model;
}

void DragMoveObserver::SetDataModel(const std::shared_ptr<VornDicomCommon::IModel>& model)
{
    m_dataModel = model;
}

bool DragMoveObserver::GetStep(std::shared_ptr<Cell>& cell, int& phase, VornDicomArithmetic::Vector2D& start,
                               VornDicomArithmetic::Vector2D& current) const
{
    const std::shared_ptr<DragMoveModel> model = m_dragMoveModel.lock();
    return model && model->GetDrag(cell, phase, start, current);
}

bool DragMoveObserver::LeaveInteractiveMode(const std::shared_ptr<Cell>& cell)
{
    if (!cell || !cell->IsInteractiveMode())
        return false;
    cell->SetInteractiveMode(false);
    RenderCell(cell);
    return true;
}

int DragMoveObserver::SynchronizeOtherCells(const std::shared_ptr<Cell>& eventCell,
                                            bool SynchronizeModel::*ownSwitch, SyncOperation operation) const
{
    const std::shared_ptr<SynchronizeModel> sync = m_synchronizeModel.lock();
    if (!sync || !sync->SyncEnabled || !ownSwitch || !(sync.get()->*ownSwitch))
        return 0;
    const std::shared_ptr<TDCell> source = std::dynamic_pointer_cast<TDCell>(eventCell);
    int changed = 0;
    for (const std::shared_ptr<Cell>& cell : m_cells)
    {
        const std::shared_ptr<TDCell> target = std::dynamic_pointer_cast<TDCell>(cell);
        if (!target || cell == eventCell)
            continue;
        bool moved = false;
        switch (operation)
        {
        case SyncSlice:
            moved = target->SynchronizeSlice(eventCell);
            break;
        case SyncView:
            // The view follows only another 2D view.
            moved = source && target->SynchronizeView(source);
            break;
        case SyncWindowLevel:
            moved = target->SynchronizeWindowLevel(eventCell);
            break;
        }
        if (moved)
        {
            ++changed;
            RenderCell(cell);
        }
    }
    return changed;
}
