#include "workflow/TDResetObserver.h"

#include "cells/DragMoveModel.h"
#include "cells/TDCell.h"
#include "scene/Quad2D.h"
#include "workflow/ModelChange.h"
#include "workflow/SeriesDataModel.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolId.h"

TDResetObserver::TDResetObserver() = default;

TDResetObserver::~TDResetObserver() = default;

void TDResetObserver::Update(int code)
{
    if (code != ToolResetCell)
        return;
    std::shared_ptr<Cell> cell;
    int phase = DragNone;
    VornDicomArithmetic::Vector2D start, current;
    if (!GetStep(cell, phase, start, current))
        return;
    if (!std::dynamic_pointer_cast<TDCell>(cell) || !cell->HasValidImage())
        return;
    if (const std::shared_ptr<SeriesDataModel> model = std::dynamic_pointer_cast<SeriesDataModel>(GetDataModel()))
    {
        model->SetZoom(1.0);
        model->SetPan(VornDicomArithmetic::Vector2D(0.0, 0.0));
        // The screen axes of an unturned view: the image quad's row and column edges as they are.
        const VornDicomScene::Quad2D quad;
        VornDicomArithmetic::Vector2D first = quad.xEnd - quad.origin;
        VornDicomArithmetic::Vector2D second = quad.yEnd - quad.origin;
        first.Normalize();
        second.Normalize();
        model->SetOrientation(first, second);
        model->Notify(ChangeZoom | ChangePan | ChangeOrientation);
        return;
    }
    cell->ResetView();
    RenderCell(cell);
    SynchronizeOtherCells(cell, &SynchronizeModel::SyncZoomPan, SyncView);
}
