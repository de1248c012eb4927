/*
 * Derives length, angle and in-place scaling from x and y, with guards around the divisions and
 * square roots.
 */
#include "foundation/Vector2D.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace VornDicomArithmetic
{

double Vector2D::Length() const
{
    const double squared = x * x + y * y;
    // NaN fails this comparison too, so a NaN component gives length 0.
    return squared > 0.0 ? std::sqrt(squared) : 0.0;
}

double Vector2D::AngleTo(const Vector2D& other) const
{
    const double lengths = std::max(Length() * other.Length(), 1e-7);
    const double c = std::clamp(DotProduct(other) / lengths, -1.0, 1.0);
    return std::acos(c);
}

bool Vector2D::Normalize()
{
    const double squared = x * x + y * y;
    // Written negated so that NaN is refused along with zero, before anything is modified.
    if (!(squared > 0.0))
        return false;
    const double length = std::sqrt(squared);
    if (!(length > DBL_EPSILON))
        return false;
    x /= length;
    y /= length;
    return true;
}

bool IsFinite(const Vector2D& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

} // namespace VornDicomArithmetic
