/*
 * Fits the view by one of two routes, chosen by whether the data model is a SeriesDataModel. With
 * one, the cell is not touched directly: zoom and pan are both stored before a single
 * notification, so observers read the pair complete. Otherwise the cell is fitted and rendered
 * before the others are synchronised from it.
 */
#include "workflow/TDFitWindowObserver.h"

#include "cells/Cell.h"
#include "cells/ModelChange.h"
#include "workflow/SeriesDataModel.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolId.h"

TDFitWindowObserver::TDFitWindowObserver() = default;

TDFitWindowObserver::~TDFitWindowObserver() = default;

void TDFitWindowObserver::Update(int code)
{
    Step step;
    if (code != ToolFitWindow || !ReadStep(step) || !step.cell->HasValidImage())
        return;
    const std::shared_ptr<Cell>& cell = step.cell;
    if (const std::shared_ptr<SeriesDataModel> model = std::dynamic_pointer_cast<SeriesDataModel>(GetDataModel()))
    {
        model->SetZoom(1.0);
        model->SetPan(VornDicomArithmetic::Vector2D(0.0, 0.0));
        model->Notify(ChangeZoom | ChangePan);
        return;
    }
    cell->FitWindow();
    RenderCell(cell);
    SynchronizeOtherCells(cell, &SynchronizeModel::SyncZoomPan, SyncView);
}
