/*
 * Publishes where a finished pan left the cell by exactly one of two routes: the shared series
 * model when the data model is one, else a direct update of the other cells.
 */
#include "workflow/TDPanObserver.h"

#include <cmath>

#include "cells/Cell.h"
#include "cells/ModelChange.h"
#include "workflow/SeriesDataModel.h"
#include "workflow/SynchronizeModel.h"

TDPanObserver::TDPanObserver() = default;

TDPanObserver::~TDPanObserver() = default;

void TDPanObserver::SyncPan(const std::shared_ptr<Cell>& cell)
{
    if (!cell)
        return;
    if (const std::shared_ptr<SeriesDataModel> model = std::dynamic_pointer_cast<SeriesDataModel>(GetDataModel()))
    {
        const VornDicomArithmetic::Vector2D pan = model->GetPan();
        const VornDicomArithmetic::Vector2D centre = cell->GetImageCentre();
        // Within 1e-7 on both axes the model already holds this centre, so a release without
        // movement notifies nobody.
        if (std::fabs(pan.x - centre.x) > 1e-7 || std::fabs(pan.y - centre.y) > 1e-7)
        {
            model->SetPan(centre);
            model->Notify(ChangePan);
        }
        return;
    }
    SynchronizeOtherCells(cell, &SynchronizeModel::SyncZoomPan, SyncView);
}
