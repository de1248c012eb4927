#include "workflow/VRResetObserver.h"

#include "cells/VRCell.h"
#include "workflow/ToolId.h"

VRResetObserver::VRResetObserver() = default;

VRResetObserver::~VRResetObserver() = default;

void VRResetObserver::Update(int code)
{
    Step step;
    if (code != ToolResetVR || !ReadStep(step) || !std::dynamic_pointer_cast<VRCell>(step.cell))
        return;
    step.cell->ResetView();
    RenderCell(step.cell);
}
