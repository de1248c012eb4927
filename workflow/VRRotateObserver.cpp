/*
 * Routes two rotation tools to the matching cell method, using the same drag handling for both and
 * no shared model.
 */
#include "workflow/VRRotateObserver.h"

#include "cells/Cell.h"
#include "cells/DragMoveModel.h"
#include "cells/PlaneType.h"
#include "workflow/ToolId.h"

VRRotateObserver::VRRotateObserver() = default;

VRRotateObserver::~VRRotateObserver() = default;

void VRRotateObserver::Update(int code)
{
    if (code != ToolPlaneRotate && code != ToolRotate)
        return;
    Step step;
    // A cell of an MPR plane turns its plane through the MPRModel.
    if (!ReadStep(step) || step.cell->GetPlaneType() != PlaneNone)
        return;
    // Each phase other than DragMoving counts as the end of the drag and does not rotate further.
    if (step.phase != DragMoving)
    {
        LeaveInteractiveMode(step.cell);
        return;
    }
    // A step without movement gives no rotation, so the cell is not redrawn for it.
    if ((step.current - step.start).Length() <= 1e-15)
        return;
    ChangeInteractively(step.cell, [&] {
        if (code == ToolPlaneRotate)
            step.cell->RotateInPlane(step.start, step.current);
        else
            step.cell->Rotate(step.start, step.current);
    });
}
