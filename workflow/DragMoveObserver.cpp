/*
 * Turns the state of a drag bus into a checked step and carries view changes to cells. ReadStep
 * supplies the event cell, points and scene size; ChangeInteractively and LeaveInteractiveMode
 * bracket a drag through the cell's own interactive flag; SynchronizeOtherCells brings the rest of
 * the list into line. The models are locked afresh in each call, so a model that has gone simply
 * ends the call with false or 0.
 */
#include "workflow/DragMoveObserver.h"

#include "cells/Cell.h"
#include "cells/DragMoveModel.h"
#include "scene/SceneBase.h"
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

bool DragMoveObserver::ReadStep(Step& step) const
{
    const std::shared_ptr<DragMoveModel> model = m_dragMoveModel.lock();
    // Filled apart from the caller's step, which is replaced only once the cell is known to be
    // alive.
    Step read;
    if (!model || !model->GetDrag(read.cell, read.phase, read.start, read.current))
        return false;
    if (const std::shared_ptr<VornDicomScene::SceneBase> scene = read.cell->GetScene())
        scene->GetSize(read.width, read.height);
    step = std::move(read);
    return true;
}

bool DragMoveObserver::LeaveInteractiveMode(const std::shared_ptr<Cell>& cell)
{
    // The flag doubles as the record that a moving step took place, so a plain click or a second
    // release costs no render.
    if (!cell || !cell->IsInteractiveMode())
        return false;
    cell->SetInteractiveMode(false);
    RenderCell(cell);
    return true;
}

void DragMoveObserver::ChangeInteractively(const std::shared_ptr<Cell>& cell, const std::function<void()>& change)
{
    // Must precede the change, so that both the change and the render run in interactive mode; the
    // mode stays on after returning.
    cell->SetInteractiveMode(true);
    change();
    RenderCell(cell);
}

int DragMoveObserver::SynchronizeOtherCells(const std::shared_ptr<Cell>& eventCell,
                                            bool SynchronizeModel::*ownSwitch, SyncOperation operation) const
{
    const std::shared_ptr<SynchronizeModel> sync = m_synchronizeModel.lock();
    // A null member pointer counts as a switch that is off.
    if (!sync || !sync->SyncEnabled || !ownSwitch || !(sync.get()->*ownSwitch))
        return 0;
    int changed = 0;
    for (const std::shared_ptr<Cell>& cell : m_cells)
    {
        // The event cell is the source and already shows the result.
        if (!cell || cell == eventCell)
            continue;
        bool moved = false;
        switch (operation)
        {
        case SyncSlice:
            moved = cell->SynchronizeSlice(eventCell);
            break;
        case SyncView:
            moved = cell->SynchronizeView(eventCell);
            break;
        case SyncWindowLevel:
            moved = cell->SynchronizeWindowLevel(eventCell);
            break;
        case SyncOrientation:
            moved = cell->SynchronizeOrientation(eventCell);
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
