/*
 * Shifts the event cell while the drag moves; in any other phase it leaves interactive mode and
 * calls SyncPan only if LeaveInteractiveMode returned true.
 */
#include "workflow/PanObserver.h"

#include "cells/Cell.h"
#include "cells/DragMoveModel.h"
#include "workflow/ObserverMath.h"
#include "workflow/ToolId.h"

PanObserver::PanObserver() = default;

PanObserver::~PanObserver() = default;

void PanObserver::SyncPan(const std::shared_ptr<Cell>&) {}

void PanObserver::Update(int code)
{
    Step step;
    if (code != ToolPan || !ReadStep(step))
        return;
    if (step.phase == DragMoving)
    {
        // Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2; a move below one pixel
        // on both axes changes nothing.
        const int dx = ObserverMath::TruncateToInt(step.current.x - step.start.x);
        const int dy = ObserverMath::TruncateToInt(step.current.y - step.start.y);
        if (dx != 0 || dy != 0)
            ChangeInteractively(step.cell, [&] { step.cell->Pan(dx, dy); });
        return;
    }
    if (LeaveInteractiveMode(step.cell))
        SyncPan(step.cell);
}
