#include "workflow/THDWindowingObserver.h"

#include <cmath>

#include "cells/DragMoveModel.h"
#include "cells/THDCell.h"
#include "cells/WindowingUtility.h"
#include "dicomdata/QevDicomImage3D.h"
#include "workflow/ModelChange.h"
#include "workflow/ToolId.h"
#include "workflow/VolumeDataModel.h"

namespace
{
constexpr double kWindowTolerance = 0.001;

bool IsPreset(int code)
{
    return code >= ToolWindowBrain && code <= ToolWindowIAC;
}

// The window the code gives the volume; false to leave the volume as it is.
bool NewWindow(int code, const THDCell& cell, const THDCell::VolumePtr& volume, double dx, double dy, double& width,
               double& center)
{
    const std::shared_ptr<WindowingUtility>& rules = WindowingUtility::GetInstance();
    if (code == ToolWindowHome)
    {
        // Without a sound default (a PET volume without SUV calculator) the window stays: one of
        // width 0 would show nothing but black and white.
        return rules->GetDefaultWindow(volume, width, center);
    }
    if (IsPreset(code))
        return volume->GetModality() == "CT" && rules->GetPreset(code, width, center);
    if (!cell.GetVolumeWindowLevel(volume, width, center))
        return false;
    if (volume->GetModality() != "PT")
        return rules->AdjustWindow(volume, dx, dy, width, center);
    // PET windows move by their top and bottom.
    double top = center + width / 2.0;
    double bottom = center - width / 2.0;
    if (!rules->AdjustWindow(volume, dx, dy, top, bottom))
        return false;
    width = top - bottom;
    center = (top + bottom) / 2.0;
    return true;
}
} // namespace

THDWindowingObserver::THDWindowingObserver() = default;

THDWindowingObserver::~THDWindowingObserver() = default;

void THDWindowingObserver::Update(int code)
{
    if (code != ToolWindowing && code != ToolWindowHome && !IsPreset(code))
        return;
    const std::shared_ptr<VolumeDataModel> model = std::dynamic_pointer_cast<VolumeDataModel>(GetDataModel());
    Step step;
    if (!model || !ReadStep(step))
        return;
    const std::shared_ptr<THDCell> cell = FindCell(m_volumeCells, step.cell);
    if (!cell || !cell->GetVolume())
        return;
    const int viewKind = VolumeDataModel::ViewKindOf(cell->m_index);
    bool changed = false;
    for (const THDCell::VolumePtr& volume : {cell->GetVolume(), cell->GetFusionVolume()})
    {
        if (!volume)
            continue;
        double width = 0.0, center = 0.0;
        if (!NewWindow(code, *cell, volume, step.current.x - step.start.x, step.current.y - step.start.y, width,
                       center) ||
            !std::isfinite(width) || !std::isfinite(center))
            continue;
        double oldWidth = 0.0, oldCenter = 0.0;
        cell->GetVolumeWindowLevel(volume, oldWidth, oldCenter);
        if (std::fabs(oldCenter - center) > kWindowTolerance || std::fabs(oldWidth - width) > kWindowTolerance)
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
    model->Notify(ChangeWindow);
}
