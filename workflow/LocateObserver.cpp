#include "workflow/LocateObserver.h"

#include <cmath>

#include "cells/MPRModel.h"
#include "cells/VRCell.h"
#include "dicomdata/QevDicomImage3D.h"
#include "foundation/Matrix4x4.h"
#include "workflow/ModelChange.h"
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
    const std::shared_ptr<THDCell> cell = std::dynamic_pointer_cast<THDCell>(step.cell);
    if (!cell || !cell->HasValidImage())
        return;
    const Vector3D point = cell->ViewToWorld(step.current);
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return;
    if (std::dynamic_pointer_cast<VRCell>(cell))
    {
        // Only a click on the volume's projection says where to go.
        const THDCell::VolumePtr volume = cell->GetVolume();
        if (!volume || !volume->GetModelMatrix().IsInvertible())
            return;
        const Vector3D voxel = volume->GetModelMatrix().Inverse().TransformPoint(point);
        if (!InRange(voxel.x, volume->GetColumns()) || !InRange(voxel.y, volume->GetRows()) ||
            !InRange(voxel.z, volume->GetSlices()))
            return;
    }
    const Vector3D old = model->GetCrossPoint();
    if (std::fabs(point.x - old.x) < kEpsilon && std::fabs(point.y - old.y) < kEpsilon &&
        std::fabs(point.z - old.z) < kEpsilon)
        return;
    model->SetCrossPoint(point);
    model->Notify(ChangeCrossPoint);
}
