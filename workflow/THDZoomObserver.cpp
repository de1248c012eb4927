#include "workflow/THDZoomObserver.h"

#include <cmath>

#include "cells/MPRCell.h"
#include "cells/MPRModel.h"
#include "cells/PlaneType.h"
#include "scene/SceneBase.h"
#include "workflow/ModelChange.h"

THDZoomObserver::THDZoomObserver() = default;

THDZoomObserver::~THDZoomObserver() = default;

void THDZoomObserver::SyncZoom(const std::shared_ptr<Cell>& cell)
{
    const std::shared_ptr<MPRCell> mpr = std::dynamic_pointer_cast<MPRCell>(cell);
    const std::shared_ptr<MPRModel> model = std::dynamic_pointer_cast<MPRModel>(GetDataModel());
    if (!mpr || !model)
        return;
    const std::shared_ptr<MPRModel::MPRStatus> status = model->GetPlaneStatus(GetPlaneType(mpr->m_index));
    if (!status)
        return;
    const double zoom = mpr->GetScene() ? mpr->GetScene()->GetZoomFactor() : 1.0;
    if (zoom == status->zoom)
        return;
    status->zoom = zoom;
    model->Notify(ChangeZoom);
}
