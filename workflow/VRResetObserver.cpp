/*
 * Resets and renders the event cell directly, without any shared model, and ignores cells that
 * belong to an MPR plane.
 */
#include "workflow/VRResetObserver.h"

#include "cells/Cell.h"
#include "cells/PlaneType.h"
#include "workflow/ToolId.h"

VRResetObserver::VRResetObserver() = default;

VRResetObserver::~VRResetObserver() = default;

void VRResetObserver::Update(int code)
{
    Step step;
    if (code != ToolResetVR || !ReadStep(step) || step.cell->GetPlaneType() != PlaneNone)
        return;
    step.cell->ResetView();
    RenderCell(step.cell);
}
