/*
 * Compares the cell's plane centre with the one stored for its plane type once a pan ends, and on
 * a difference stores it and notifies the model's observers.
 */
#include "workflow/THDPanObserver.h"

#include <cmath>

#include "cells/Cell.h"
#include "cells/MPRModel.h"
#include "cells/ModelChange.h"

THDPanObserver::THDPanObserver() = default;

THDPanObserver::~THDPanObserver() = default;

void THDPanObserver::SyncPan(const std::shared_ptr<Cell>& cell)
{
    const std::shared_ptr<MPRModel> model = std::dynamic_pointer_cast<MPRModel>(GetDataModel());
    if (!cell || !model)
        return;
    // A MIP cell follows no plane and keeps its pan.
    const std::shared_ptr<MPRModel::MPRStatus> status = model->GetPlaneStatus(cell->GetPlaneType());
    VornDicomArithmetic::Vector3D centre, normal;
    if (!status || !cell->GetSlicePlane(centre, normal))
        return;
    const VornDicomArithmetic::Vector3D d = centre - status->centre;
    // All three components must agree within 1e-7 to count as unmoved; a shift along one axis is
    // enough to publish.
    if (std::fabs(d.x) < 1e-7 && std::fabs(d.y) < 1e-7 && std::fabs(d.z) < 1e-7)
        return;
    status->centre = centre;
    model->Notify(ChangePan);
}
