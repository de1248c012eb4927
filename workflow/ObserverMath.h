#pragma once

#include <cmath>
#include <limits>

/// Number conversions the drag observers share.
namespace ObserverMath
{

/// Toward zero, saturated to the int range; NaN gives 0. Bus points are client pixels, but a
/// double outside the int range must not reach a plain cast.
inline int TruncateToInt(double value)
{
    if (!(value == value))
        return 0;
    constexpr double kMax = static_cast<double>(std::numeric_limits<int>::max());
    constexpr double kMin = static_cast<double>(std::numeric_limits<int>::min());
    if (value >= kMax)
        return std::numeric_limits<int>::max();
    if (value <= kMin)
        return std::numeric_limits<int>::min();
    return static_cast<int>(std::trunc(value));
}

} // namespace ObserverMath
