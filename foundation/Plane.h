#pragma once

#include "foundation/Vector3D.h"

namespace VornDicomArithmetic
{

/// The parallelogram spanned from `origin` by the edges to `point1` and `point2` (the MPR slice).
/// Nothing is enforced: parallel or zero edges make it degenerate.
class Plane
{
public:
    Plane() = default;
    Plane(const Vector3D& originPoint, const Vector3D& firstEnd, const Vector3D& secondEnd)
        : origin(originPoint), point1(firstEnd), point2(secondEnd)
    {
    }

    /// origin, first end, first end + second end - origin, second end.
    void GetCorners(Vector3D (&corners)[4]) const;
    /// First edge x second edge, normalised (left as it is when shorter than 1e-7).
    Vector3D GetNormal() const;
    Vector3D GetCenter() const;

    Vector3D origin;
    Vector3D point1;
    Vector3D point2;
};

} // namespace VornDicomArithmetic
