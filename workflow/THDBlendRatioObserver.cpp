/*
 * Turns vertical drag steps into blend ratio changes on the cell alone, and hands the result to
 * the shared model only when the drag ends.
 */
#include "workflow/THDBlendRatioObserver.h"

#include <algorithm>
#include <cmath>

#include "cells/DragMoveModel.h"
#include "cells/ModelChange.h"
#include "cells/THDCell.h"
#include "workflow/ObserverMath.h"
#include "workflow/ToolId.h"
#include "workflow/VolumeDataModel.h"

THDBlendRatioObserver::THDBlendRatioObserver() = default;

THDBlendRatioObserver::~THDBlendRatioObserver() = default;

void THDBlendRatioObserver::Update(int code)
{
    Step step;
    if (code != ToolBlendRatio || !ReadStep(step))
        return;
    const std::shared_ptr<THDCell> cell = FindCell(m_volumeCells, step.cell);
    if (!cell || !cell->GetFusionVolume())
        return;
    if (step.phase == DragMoving)
    {
        // Fractions of a pixel are dropped before scaling: 25.7 pixels count as 25 and give 0.05,
        // so a ratio of 0.5 becomes 0.55.
        const double change = ObserverMath::TruncateToInt(step.current.y - step.start.y) * 0.002;
        if (std::fabs(change) < 1e-15)
            return;
        const double old = cell->GetBlendRatio();
        const double ratio = std::clamp(old + change, 0.0, 1.0);
        // At either end of the range the clamped ratio equals the old one, and the cell is not
        // changed again.
        if (std::fabs(ratio - old) >= 1e-15)
            ChangeInteractively(cell, [&] { cell->SetBlendRatio(ratio); });
        return;
    }
    LeaveInteractiveMode(cell);
    const std::shared_ptr<VolumeDataModel> model = std::dynamic_pointer_cast<VolumeDataModel>(GetDataModel());
    // The 0.001 threshold is below the 0.002 of a single pixel, so even the smallest step is
    // published.
    if (model && std::fabs(model->BlendRatio - cell->GetBlendRatio()) >= 0.001)
    {
        model->BlendRatio = cell->GetBlendRatio();
        model->Notify(ChangeBlendRatio);
    }
}
