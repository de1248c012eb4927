#pragma once

#include "foundation/Quaternion.h"
#include "foundation/Vector2D.h"
#include "foundation/Vector3D.h"

namespace VornDicomArithmetic
{

/// `point` on the virtual trackball over the rectangle (origin, width, height), y growing upwards:
/// the unit sphere near the centre, a hyperbolic sheet further out.
Vector3D MapToTrackballSphere(double width, double height, const Vector2D& origin, const Vector2D& point);

/// The rotation by the angle between (to - centre) and (from - centre) about their cross product
/// (to - centre) x (from - centre).
Quaternion RotationBetweenPoints(const Vector3D& from, const Vector3D& to, const Vector3D& centre);

/// The rotation of a drag from `previous` to `current`; none unless `previous` lies strictly inside
/// the rectangle (origin, width, height).
Quaternion TrackballRotation(const Vector2D& previous, const Vector2D& current, const Vector2D& origin,
                             double width, double height);

} // namespace VornDicomArithmetic
