#pragma once

#include "foundation/Vector3D.h"

namespace QevDatapackage
{
class QevDicomImage3D;
}

namespace VornDicomScene
{

/// A volume's box as the 3D scenes fit it: its edges along the row, column and slice directions
/// in the model space (each as long as the volume's extent in that direction), the longest of
/// them, and the centre of the volume.
struct VolumeExtents
{
    /// False when the volume's matrices cannot be inverted; the rest is then unset.
    bool valid = false;
    VornDicomArithmetic::Vector3D edges[3];
    double longest = 0.0;
    VornDicomArithmetic::Vector3D centre{0.0, 0.0, 0.0};

    static VolumeExtents Of(const QevDatapackage::QevDicomImage3D& volume);
    /// The largest |d . edge| over the edges, d the direction normalised ((0, 1, 0) when shorter
    /// than 1e-7): the volume's extent along d.
    double Along(const VornDicomArithmetic::Vector3D& direction) const;
};

} // namespace VornDicomScene
