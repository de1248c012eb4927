#include "workflow/TDRotate2DObserver.h"

#include <cmath>

#include "cells/Cell.h"
#include "cells/DragMoveModel.h"
#include "cells/ModelChange.h"
#include "workflow/SeriesDataModel.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolId.h"

using VornDicomArithmetic::Vector2D;

namespace
{
constexpr double kTolerance = 1e-7;

bool Differs(const Vector2D& a, const Vector2D& b)
{
    return std::fabs(a.x - b.x) > kTolerance || std::fabs(a.y - b.y) > kTolerance;
}
} // namespace

TDRotate2DObserver::TDRotate2DObserver() = default;

TDRotate2DObserver::~TDRotate2DObserver() = default;

void TDRotate2DObserver::Update(int code)
{
    Step step;
    if (code != ToolPlaneRotate || !ReadStep(step))
        return;
    const std::shared_ptr<Cell>& cell = step.cell;
    if (step.phase == DragMoving)
    {
        if (Differs(step.start, step.current))
            ChangeInteractively(cell, [&] { cell->RotateInPlane(step.start, step.current); });
        return;
    }
    // Like pan and zoom, the end of the drag goes back to full detail; a rotation left in
    // interactive mode would keep the cell at its drag quality.
    if (!LeaveInteractiveMode(cell))
        return;

    if (const std::shared_ptr<SeriesDataModel> model = std::dynamic_pointer_cast<SeriesDataModel>(GetDataModel()))
    {
        Vector2D a1, a2;
        if (!cell->GetScreenAxes(a1, a2))
            return;
        Vector2D m1, m2;
        model->GetOrientation(m1, m2);
        if (Differs(a1, m1) || Differs(a2, m2))
        {
            model->SetOrientation(a1, a2);
            model->Notify(ChangeOrientation);
        }
        return;
    }
    // The other cells take the view as it is on the screen: rotation, centre and zoom.
    SynchronizeOtherCells(cell, &SynchronizeModel::SyncOrientation, SyncOrientation);
}
