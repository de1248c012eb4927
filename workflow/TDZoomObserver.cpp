/*
 * Publishes the zoom a finished drag left on the cell, to the shared series model if there is one
 * and straight to the other cells if not.
 */
#include "workflow/TDZoomObserver.h"

#include "cells/Cell.h"
#include "cells/ModelChange.h"
#include "scene/SceneBase.h"
#include "workflow/SeriesDataModel.h"
#include "workflow/SynchronizeModel.h"

TDZoomObserver::TDZoomObserver() = default;

TDZoomObserver::~TDZoomObserver() = default;

void TDZoomObserver::SyncZoom(const std::shared_ptr<Cell>& cell)
{
    if (!cell)
        return;
    if (const std::shared_ptr<SeriesDataModel> model = std::dynamic_pointer_cast<SeriesDataModel>(GetDataModel()))
    {
        const std::shared_ptr<VornDicomScene::SceneBase> scene = cell->GetScene();
        // A cell without a scene counts as unzoomed, so the model then receives 1.0.
        const double zoom = scene ? scene->GetZoomFactor() : 1.0;
        if (model->GetZoom() != zoom)
        {
            model->SetZoom(zoom);
            model->Notify(ChangeZoom);
        }
        return;
    }
    SynchronizeOtherCells(cell, &SynchronizeModel::SyncZoomPan, SyncView);
}
