#include "workflow/THDPanObserver.h"

#include <cmath>

#include "cells/MPRCell.h"
#include "cells/MPRModel.h"
#include "cells/PlaneType.h"
#include "workflow/ModelChange.h"

THDPanObserver::THDPanObserver() = default;

THDPanObserver::~THDPanObserver() = default;

void THDPanObserver::SyncPan(const std::shared_ptr<Cell>& cell)
{
    const std::shared_ptr<MPRCell> mpr = std::dynamic_pointer_cast<MPRCell>(cell);
    const std::shared_ptr<MPRModel> model = std::dynamic_pointer_cast<MPRModel>(GetDataModel());
    if (!mpr || !model)
        return;
    const std::shared_ptr<MPRModel::MPRStatus> status = model->GetPlaneStatus(GetPlaneType(mpr->m_index));
    if (!status)
        return;
    const VornDicomArithmetic::Vector3D centre = mpr->GetPlaneCentre();
    const VornDicomArithmetic::Vector3D d = centre - status->centre;
    if (std::fabs(d.x) < 1e-7 && std::fabs(d.y) < 1e-7 && std::fabs(d.z) < 1e-7)
        return;
    status->centre = centre;
    model->Notify(ChangePan);
}
