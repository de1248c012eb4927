/*
 * Stores the cell's final zoom for its plane type and notifies the model, but only if the value
 * really changed.
 */
#include "workflow/THDZoomObserver.h"

#include <cmath>

#include "cells/Cell.h"
#include "cells/MPRModel.h"
#include "cells/ModelChange.h"
#include "scene/SceneBase.h"

THDZoomObserver::THDZoomObserver() = default;

THDZoomObserver::~THDZoomObserver() = default;

void THDZoomObserver::SyncZoom(const std::shared_ptr<Cell>& cell)
{
    const std::shared_ptr<MPRModel> model = std::dynamic_pointer_cast<MPRModel>(GetDataModel());
    if (!cell || !model)
        return;
    // A MIP cell follows no plane and keeps its zoom.
    const std::shared_ptr<MPRModel::MPRStatus> status = model->GetPlaneStatus(cell->GetPlaneType());
    if (!status)
        return;
    const double zoom = cell->GetScene() ? cell->GetScene()->GetZoomFactor() : 1.0;
    // The comparison is exact, so the smallest difference is published; an equal zoom ends here
    // without waking the observers.
    if (zoom == status->zoom)
        return;
    status->zoom = zoom;
    model->Notify(ChangeZoom);
}
