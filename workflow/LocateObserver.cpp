/*
 * Moves the cross point of the MPR model to the world point under a locate click. The step's
 * current point is converted by the cell, checked, and in a cell without a plane also tested
 * against the first volume's voxel grid. Only a point that differs from the stored one is written
 * and announced.
 */
#include "workflow/LocateObserver.h"

#include <cmath>

#include "cells/Cell.h"
#include "cells/MPRModel.h"
#include "cells/ModelChange.h"
#include "cells/PlaneType.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "foundation/Matrix4x4.h"
#include "workflow/ToolId.h"

using VornDicomArithmetic::Vector3D;

namespace
{
constexpr double kEpsilon = 1e-7;

bool InRange(double value, int count)
{
    return value >= -kEpsilon && value < count - 1 + kEpsilon;
}
} // namespace

LocateObserver::LocateObserver() = default;

LocateObserver::~LocateObserver() = default;

void LocateObserver::Update(int code)
{
    if (code != ToolLocate)
        return;
    const std::shared_ptr<MPRModel> model = std::dynamic_pointer_cast<MPRModel>(GetDataModel());
    Step step;
    if (!model || !ReadStep(step))
        return;
    const std::shared_ptr<Cell>& cell = step.cell;
    // Only a cell that shows volumes locates; its measurement points are world points.
    const std::vector<Cell::VolumePtr> volumes = cell->GetVolumes();
    Vector3D point;
    if (volumes.empty() || !cell->HasValidImage() || !cell->ViewToMeasurement(step.current, point))
        return;
    // A NaN would fail the comparisons with the old point and so count as a change.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return;
    if (cell->GetPlaneType() == PlaneNone)
    {
        // A cell without a slice shows the projection: only a click on the volume says where to go.
        const Cell::VolumePtr& volume = volumes.front();
        if (!volume->GetModelMatrix().IsInvertible())
            return;
        // The model matrix takes voxel indices to world points, so its inverse gives the indices
        // of the click.
        const Vector3D voxel = volume->GetModelMatrix().Inverse().TransformPoint(point);
        if (!InRange(voxel.x, volume->GetColumns()) || !InRange(voxel.y, volume->GetRows()) ||
            !InRange(voxel.z, volume->GetSlices()))
            return;
    }
    const Vector3D old = model->GetCrossPoint();
    if (std::fabs(point.x - old.x) < kEpsilon && std::fabs(point.y - old.y) < kEpsilon &&
        std::fabs(point.z - old.z) < kEpsilon)
        return;
    // Stored before the notification, since observers read the cross point back from the model.
    model->SetCrossPoint(point);
    model->Notify(ChangeCrossPoint);
}
