/*
 * Computes cross product, length, angle and in-place scaling from the three components; AngleTo
 * and Normalize build on Length and bound their divisor with 1e-7.
 */
#include "foundation/Vector3D.h"

#include <algorithm>
#include <cmath>

namespace VornDicomArithmetic
{

Vector3D Vector3D::CrossProduct(const Vector3D& o) const
{
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
}

double Vector3D::Length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

double Vector3D::AngleTo(const Vector3D& other) const
{
    const double lengths = std::max(Length() * other.Length(), 1e-7);
    // Rounding can push the quotient for parallel vectors just past 1, where acos would return
    // NaN.
    const double c = std::clamp(DotProduct(other) / lengths, -1.0, 1.0);
    return std::acos(c);
}

bool Vector3D::Normalize()
{
    const double length = Length();
    if (length < 1e-7)
        return false;
    const double inverse = 1.0 / length;
    x *= inverse;
    y *= inverse;
    z *= inverse;
    return true;
}

bool IsFinite(const Vector3D& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace VornDicomArithmetic
