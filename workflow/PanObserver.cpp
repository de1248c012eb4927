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
    if (code != ToolPan)
        return;
    std::shared_ptr<Cell> cell;
    int phase = DragNone;
    VornDicomArithmetic::Vector2D start, current;
    if (!GetStep(cell, phase, start, current))
        return;
    if (phase == DragMoving)
    {
        const int dx = ObserverMath::TruncateToInt(current.x - start.x);
        const int dy = ObserverMath::TruncateToInt(current.y - start.y);
        if (dx == 0 && dy == 0)
            return;
        cell->SetInteractiveMode(true);
        cell->Pan(dx, dy);
        RenderCell(cell);
        return;
    }
    if (LeaveInteractiveMode(cell))
        SyncPan(cell);
}
