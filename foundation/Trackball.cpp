/*
 * Turns a pointer drag into a rotation: both ends of the drag are lifted onto a curved surface
 * over the rectangle, and the angle and cross product of the two lifted vectors make the
 * quaternion, with no state kept between calls.
 */
#include "foundation/Trackball.h"

#include <cmath>

namespace VornDicomArithmetic
{

Vector3D MapToTrackballSphere(double width, double height, const Vector2D& origin, const Vector2D& point)
{
    // An empty rectangle has no ball; its centre means "no rotation" to the callers.
    if (!(width > 0.0) || !(height > 0.0))
        return {0.0, 0.0, 1.0};
    // Scales to -1..1 across the rectangle: with origin.x 0 and width 200, point.x 150 gives 0.5.
    const double x = (point.x - origin.x) / (width / 2.0) - 1.0;
    const double y = 1.0 - (point.y - origin.y) / (height / 2.0);
    const double r = 1.0 - x * x - y * y;
    // Sphere and sheet meet without a jump at r = 0.5, both giving about 0.707; the sheet's
    // divisor is never zero, since x * x + y * y is at least 0.5 there.
    const double z = r > 0.5 ? std::sqrt(r) : 0.5 / std::sqrt(x * x + y * y);
    return {x, y, z};
}

Quaternion RotationBetweenPoints(const Vector3D& from, const Vector3D& to, const Vector3D& centre)
{
    const Vector3D f = from - centre;
    const Vector3D t = to - centre;
    return Quaternion(t.AngleTo(f), t.CrossProduct(f));
}

Quaternion TrackballRotation(const Vector2D& previous, const Vector2D& current, const Vector2D& origin,
                             double width, double height)
{
    Quaternion rotation(1.0, Vector3D(0.0, 0.0, 0.0));
    // Only the start is tested, so a drag may run on outside the rectangle, where the sheet still
    // gives a height.
    const bool inside = origin.x < previous.x && previous.x < origin.x + width && origin.y < previous.y &&
                        previous.y < origin.y + height;
    if (!inside)
        return rotation;
    const Vector3D from = MapToTrackballSphere(width, height, origin, previous);
    const Vector3D to = MapToTrackballSphere(width, height, origin, current);
    return RotationBetweenPoints(from, to, Vector3D(0.0, 0.0, 0.0));
}

} // namespace VornDicomArithmetic
