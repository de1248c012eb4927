/*
 * Builds a rotation from an angle and an axis and turns it into a matrix, normalising a copy so
 * that the stored values stay as they are.
 */
#include "foundation/Quaternion.h"

#include <cmath>

namespace VornDicomArithmetic
{

Quaternion::Quaternion(double angle, const Vector3D& axis)
{
    w = std::cos(angle / 2.0);
    const double length = axis.Length();
    if (length < 1e-7)
    {
        x = y = z = 0.0;
        return;
    }
    // Dividing by the axis length here lets callers pass an axis of any length.
    const double s = std::sin(angle / 2.0) / length;
    x = s * axis.x;
    y = s * axis.y;
    z = s * axis.z;
}

bool Quaternion::Normalize()
{
    const double length = std::sqrt(w * w + x * x + y * y + z * z);
    if (length < 1e-7)
        return false;
    w /= length;
    x /= length;
    y /= length;
    z /= length;
    return true;
}

Matrix4x4 Quaternion::ToMatrix() const
{
    Quaternion q = *this;
    q.Normalize();
    const double ww = q.w * q.w, xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;

    Matrix4x4 r;
    // A quarter turn about z has w = z = 0.7071, so m[1] = 1 and m[4] = -1: m[0] to m[2] hold the
    // image of the x axis.
    r.m[0] = ww + xx - yy - zz;
    r.m[1] = 2.0 * q.w * q.z + 2.0 * q.x * q.y;
    r.m[2] = 2.0 * q.x * q.z - 2.0 * q.w * q.y;
    r.m[4] = 2.0 * q.x * q.y - 2.0 * q.w * q.z;
    r.m[5] = ww - xx + yy - zz;
    r.m[6] = 2.0 * q.w * q.x + 2.0 * q.y * q.z;
    r.m[8] = 2.0 * q.w * q.y + 2.0 * q.x * q.z;
    r.m[9] = 2.0 * q.y * q.z - 2.0 * q.w * q.x;
    r.m[10] = ww - xx - yy + zz;
    r.m[3] = r.m[7] = r.m[11] = r.m[12] = r.m[13] = r.m[14] = 0.0;
    r.m[15] = 1.0;
    return r;
}

} // namespace VornDicomArithmetic
