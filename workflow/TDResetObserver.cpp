/*
 * Resets the 2D view either through the shared series model or on the event cell itself, never
 * both; the model branch returns before any cell is touched.
 */
#include "workflow/TDResetObserver.h"

#include "cells/Cell.h"
#include "cells/ModelChange.h"
#include "workflow/SeriesDataModel.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolId.h"

TDResetObserver::TDResetObserver() = default;

TDResetObserver::~TDResetObserver() = default;

void TDResetObserver::Update(int code)
{
    Step step;
    // ReadStep must succeed before step.cell is used, so the order of these tests matters.
    if (code != ToolResetCell || !ReadStep(step) || !step.cell->HasValidImage())
        return;
    const std::shared_ptr<Cell>& cell = step.cell;
    if (const std::shared_ptr<SeriesDataModel> model = std::dynamic_pointer_cast<SeriesDataModel>(GetDataModel()))
    {
        model->SetZoom(1.0);
        model->SetPan(VornDicomArithmetic::Vector2D(0.0, 0.0));
        VornDicomArithmetic::Vector2D first, second;
        SeriesDataModel::UprightOrientation(first, second);
        model->SetOrientation(first, second);
        // One notification after all three values are set, so observers never act on a half-reset
        // model.
        model->Notify(ChangeZoom | ChangePan | ChangeOrientation);
        return;
    }
    cell->ResetView();
    RenderCell(cell);
    SynchronizeOtherCells(cell, &SynchronizeModel::SyncZoomPan, SyncView);
}
