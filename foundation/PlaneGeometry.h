#pragma once

#include "foundation/Matrix4x4.h"
#include "foundation/Plane.h"
#include "foundation/Vector3D.h"

namespace VornDicomArithmetic
{

/// Distance of `point` from the infinite plane of `plane`; a degenerate plane gives DBL_MIN
/// (2.2250738585072014e-308), so that it counts as containing every point.
double DistanceToPlane(const Plane& plane, const Vector3D& point);

/// The rotation that carries the pair (a1, b1) onto the pair (a2, b2): first normal onto normal,
/// then a1 onto a2. All four are normalised in place, and a1 is left turned by the first step.
Matrix4x4 RotationBetweenFrames(Vector3D& a1, Vector3D& b1, Vector3D& a2, Vector3D& b2);

/// The transform that carries plane `from` onto plane `to` (centre, orientation, uniform scale).
Matrix4x4 PlaneToPlaneTransform(const Plane& from, const Plane& to);

/// The line in which the planes n . x = n . p meet: the point of it nearest to the origin, and a
/// second point 100 units along it. False when the planes are parallel or nearly so.
bool IntersectPlanes(const Vector3D& normal1, const Vector3D& point1, const Vector3D& normal2,
                     const Vector3D& point2, Vector3D& point, Vector3D& secondPoint);

/// Where the line P0 P1 meets the infinite line Q0 Q1, found in the first coordinate projection
/// whose determinant exceeds 0.1. The point is not tested to lie between Q0 and Q1.
bool IntersectLines(const Vector3D& p0, const Vector3D& p1, const Vector3D& q0, const Vector3D& q1,
                    Vector3D& point);

} // namespace VornDicomArithmetic
