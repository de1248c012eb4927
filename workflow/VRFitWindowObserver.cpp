#include "workflow/VRFitWindowObserver.h"

#include "cells/Cell.h"
#include "cells/PlaneType.h"
#include "workflow/ToolId.h"

VRFitWindowObserver::VRFitWindowObserver() = default;

VRFitWindowObserver::~VRFitWindowObserver() = default;

void VRFitWindowObserver::Update(int code)
{
    Step step;
    // A cell of an MPR plane fits through the MPRModel, with the other cells of its plane.
    if (code != ToolFitWindow || !ReadStep(step) || step.cell->GetPlaneType() != PlaneNone)
        return;
    step.cell->FitWindow();
    RenderCell(step.cell);
}
