/*
 * Holds one cross point and one status per plane type, in a map that the constructor fills through
 * Reset, so later code can dereference the three entries unchecked. Reset swaps in new status
 * objects, while ResetFromVolume writes into the existing ones, so whoever holds a status pointer
 * sees its changes.
 */
#include "cells/MPRModel.h"

#include "cells/MPRCell.h"
#include "cells/PlaneType.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "foundation/Matrix4x4.h"

using VornDicomArithmetic::Vector3D;

MPRModel::MPRModel()
{
    Reset();
}

MPRModel::~MPRModel() = default;

void MPRModel::Reset()
{
    m_crossPoint = Vector3D(0.0, 0.0, 0.0);
    for (int type : {PlaneAxial, PlaneCoronal, PlaneSagittal})
        m_statuses[type] = std::make_shared<MPRStatus>();
}

Vector3D MPRModel::GetPlaneCentre(int planeType) const
{
    const std::shared_ptr<MPRStatus> status = GetPlaneStatus(planeType);
    return status ? status->centre : Vector3D(0.0, 0.0, 0.0);
}

std::shared_ptr<MPRModel::MPRStatus> MPRModel::GetPlaneStatus(int planeType) const
{
    // A lookup with find, so an unknown type gives an empty pointer and adds no entry.
    const auto found = m_statuses.find(planeType);
    return found == m_statuses.end() ? nullptr : found->second;
}

void MPRModel::ResetFromVolume(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume)
{
    if (!volume)
        return;
    const auto centreOf = [](int count) { return static_cast<double>(static_cast<long long>(count * 0.5 + 0.5)); };
    // 512 columns give 256.5, cut to 256; 5 slices give exactly 3.
    const Vector3D voxel(centreOf(volume->GetColumns()), centreOf(volume->GetRows()), centreOf(volume->GetSlices()));
    m_crossPoint = volume->GetModelMatrix().TransformPoint(voxel);

    for (int type : {PlaneAxial, PlaneCoronal, PlaneSagittal})
    {
        MPRStatus& status = *m_statuses[type];
        status.zoom = 1.0;
        status.centre = m_crossPoint;
        // The directions the MPR cells start with, so that a reset shows every plane upright.
        Vector3D first, second;
        // When this returns false the plane keeps the directions it had.
        if (MPRCell::GetInitialDirections(type, *volume, first, second))
        {
            status.firstDirection = first;
            status.secondDirection = second;
        }
    }
}
