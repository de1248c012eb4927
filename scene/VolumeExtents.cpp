/*
 * Turns a volume's matrices into edge vectors, a longest edge and a centre in the model space. Of
 * chains model space back through voxel indices to patient space, inverts that path and sends each
 * patient-space edge through it; Along then projects the finished edges on a direction.
 */
#include "scene/VolumeExtents.h"

#include <algorithm>
#include <cmath>

#include "dicomdata/records/QevDicomImage3D.h"
#include "foundation/Matrix4x4.h"

namespace VornDicomScene
{

using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Vector3D;

VolumeExtents VolumeExtents::Of(const QevDatapackage::QevDicomImage3D& volume)
{
    VolumeExtents extents;
    const Matrix4x4& model = volume.GetModelMatrix();
    const Matrix4x4& toPatient = volume.GetVoxelToPatientMatrix();
    if (!model.IsInvertible())
        return extents;
    // Patient directions into the model space.
    const Matrix4x4 modelToPatient = toPatient * model.Inverse();
    if (!modelToPatient.IsInvertible())
        return extents;
    const Matrix4x4 patientToModel = modelToPatient.Inverse();
    // Voxel counts are used here, not last indices, so the box spans whole voxels: 512 columns 0.5
    // apart give a patient-space edge of 256. Subtracting the transformed origin cancels the
    // translation.
    const Vector3D diagonal =
        toPatient.TransformPoint(Vector3D(volume.GetColumns(), volume.GetRows(), volume.GetSlices())) -
        toPatient.TransformPoint(Vector3D(0.0, 0.0, 0.0));
    const Vector3D axes[3] = {volume.GetXAxis(), volume.GetYAxis(), volume.GetZAxis()};
    for (int k = 0; k < 3; ++k)
    {
        extents.edges[k] = patientToModel.TransformVector(axes[k] * std::fabs(diagonal.DotProduct(axes[k])));
        extents.longest = std::max(extents.longest, extents.edges[k].Length());
    }
    // The centre works on indices instead: columns 0 to 511 have their middle at 255.5.
    extents.centre = model.TransformPoint(Vector3D((volume.GetColumns() - 1) / 2.0, (volume.GetRows() - 1) / 2.0,
                                                   (volume.GetSlices() - 1) / 2.0));
    extents.valid = true;
    return extents;
}

double VolumeExtents::Along(const Vector3D& direction) const
{
    Vector3D d = direction;
    if (!d.Normalize())
        d = Vector3D(0.0, 1.0, 0.0);
    double extent = 0.0;
    for (const Vector3D& edge : edges)
        extent = std::max(extent, std::fabs(d.DotProduct(edge)));
    return extent;
}

} // namespace VornDicomScene
