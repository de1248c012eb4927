#pragma once

#include "foundation/Matrix4x4.h"
#include "foundation/Vector3D.h"

namespace VornDicomArithmetic
{

/// A rotation as a quaternion (w, x, y, z).
class Quaternion
{
public:
    /// Rotation by `angle` radians about `axis` (any length); an axis shorter than 1e-7 gives no rotation.
    Quaternion(double angle, const Vector3D& axis);

    /// Scales to length 1; false and unchanged when the length is below 1e-7.
    bool Normalize();

    /// The right-handed rotation matrix (no translation) of a normalised copy.
    Matrix4x4 ToMatrix() const;

    double w = 1.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

} // namespace VornDicomArithmetic
