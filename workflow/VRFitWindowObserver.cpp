#include "workflow/VRFitWindowObserver.h"

#include "cells/VRCell.h"
#include "workflow/ToolId.h"

VRFitWindowObserver::VRFitWindowObserver() = default;

VRFitWindowObserver::~VRFitWindowObserver() = default;

void VRFitWindowObserver::Update(int code)
{
    Step step;
    if (code != ToolFitWindow || !ReadStep(step) || !std::dynamic_pointer_cast<VRCell>(step.cell))
        return;
    step.cell->FitWindow();
    RenderCell(step.cell);
}
