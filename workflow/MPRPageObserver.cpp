/*
 * Turns a page step into a shift of the model's cross point along the slice normal, held inside
 * the range that ComputeSliceRange finds from the cell's first one or two volumes. The cell is
 * only read here: the new cross point is stored first and then notified, so observers read the
 * moved point.
 */
#include "workflow/MPRPageObserver.h"

#include <cmath>

#include "cells/Cell.h"
#include "cells/MPRModel.h"
#include "cells/ModelChange.h"
#include "scene/RenderMPRScene.h"

using VornDicomArithmetic::Vector3D;

namespace
{
constexpr double kEpsilon = 1e-7;
} // namespace

MPRPageObserver::MPRPageObserver() = default;

MPRPageObserver::~MPRPageObserver() = default;

void MPRPageObserver::Page(const std::shared_ptr<Cell>& cell, int delta)
{
    const std::shared_ptr<MPRModel> model = std::dynamic_pointer_cast<MPRModel>(GetDataModel());
    Vector3D c, n;
    if (!cell || !model || !cell->HasValidImage() || !cell->GetSlicePlane(c, n))
        return;
    const std::vector<Cell::VolumePtr> volumes = cell->GetVolumes();
    if (volumes.empty())
        return;
    // One sense of paging for every plane, whichever way the slice faces.
    if (n.x - n.y - n.z < 0.0)
        n = -n;
    Vector3D lower, upper;
    double step = 0.0;
    if (!VornDicomScene::ComputeSliceRange(volumes.front(), volumes.size() > 1 ? volumes[1] : nullptr, c, n, lower,
                                           upper, step))
        return;
    Vector3D s = n * (delta * step);
    const Vector3D p = c + s;
    // Signed distances of the target from both ends; inside the range their signs differ. With
    // ends at 0 and 100, a target of 104 gives 104 and 4, so the step is cut to end at upper.
    const double dl = (p - lower).DotProduct(n);
    const double dh = (p - upper).DotProduct(n);
    // On or past an end: stop at that end.
    if (dh * dl >= -kEpsilon)
        s = (upper - lower).DotProduct(n) * dh > -kEpsilon ? upper - c : lower - c;
    if (!(std::fabs(s.x) >= kEpsilon || std::fabs(s.y) >= kEpsilon || std::fabs(s.z) >= kEpsilon))
        return;
    model->SetCrossPoint(model->GetCrossPoint() + s);
    model->Notify(ChangeCrossPoint);
}
