#include "workflow/TDResetObserver.h"

#include "cells/DragMoveModel.h"
#include "cells/TDCell.h"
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
        VornDicomArithmetic::Vector2D first, second;
        SeriesDataModel::UprightOrientation(first, second);
        model->SetOrientation(first, second);
        model->Notify(ChangeZoom | ChangePan | ChangeOrientation);
        return;
    }
    cell->ResetView();
    RenderCell(cell);
    SynchronizeOtherCells(cell, &SynchronizeModel::SyncZoomPan, SyncView);
}
