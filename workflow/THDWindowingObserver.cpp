/*
 * Applies a windowing command to each volume of the event cell, writing every changed window to
 * both the cell and the model. Drag steps render only the event cell; the model's notification
 * waits for the release, while menu commands notify at once.
 */
#include "workflow/THDWindowingObserver.h"

#include <cmath>

#include "cells/DragMoveModel.h"
#include "cells/ModelChange.h"
#include "cells/THDCell.h"
#include "cells/WindowingUtility.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "workflow/ToolId.h"
#include "workflow/VolumeDataModel.h"

THDWindowingObserver::THDWindowingObserver() = default;

THDWindowingObserver::~THDWindowingObserver() = default;

void THDWindowingObserver::Update(int code)
{
    if (!WindowingUtility::IsWindowCommand(code))
        return;
    const std::shared_ptr<VolumeDataModel> model = std::dynamic_pointer_cast<VolumeDataModel>(GetDataModel());
    Step step;
    if (!model || !ReadStep(step))
        return;
    // Volume windows exist only on THDCell, so the event cell is looked up among the registered
    // volume cells.
    const std::shared_ptr<THDCell> cell = FindCell(m_volumeCells, step.cell);
    if (!cell || !cell->GetVolume())
        return;
    const std::shared_ptr<WindowingUtility>& rules = WindowingUtility::GetInstance();
    const int viewKind = VolumeDataModel::ViewKindOf(cell->m_index);
    bool changed = false;
    // The two volumes are handled independently: skipping one with continue still lets the other
    // take its window.
    for (const THDCell::VolumePtr& volume : {cell->GetVolume(), cell->GetFusionVolume()})
    {
        if (!volume)
            continue;
        double width = 0.0, center = 0.0;
        // A drag is relative and needs the volume's present window as its starting point; the
        // other commands start from zeros.
        if (code == ToolWindowing && !cell->GetVolumeWindowLevel(volume, width, center))
            continue;
        if (!rules->GetCommandWindow(code, volume, step.current.x - step.start.x, step.current.y - step.start.y, width,
                                     center) ||
            !std::isfinite(width) || !std::isfinite(center))
            continue;
        double oldWidth = 0.0, oldCenter = 0.0;
        cell->GetVolumeWindowLevel(volume, oldWidth, oldCenter);
        if (WindowingUtility::WindowsDiffer(oldWidth, oldCenter, width, center))
        {
            cell->SetVolumeWindowLevel(volume, width, center);
            model->SetVolumeWindow(volume, width, center, viewKind);
            changed = true;
        }
    }
    const bool dragging = code == ToolWindowing && step.phase == DragMoving;
    if (changed)
    {
        if (dragging)
            cell->SetInteractiveMode(true);
        RenderCell(cell);
    }
    if (code == ToolWindowing)
    {
        // The other cells follow when the drag ends.
        if (dragging || !LeaveInteractiveMode(cell))
            return;
    }
    // Sent even when this call changed nothing, because earlier drag steps may have stored windows
    // in the model without telling the other cells.
    model->Notify(ChangeWindow);
}
