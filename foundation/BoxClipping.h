#pragma once

#include <cmath>

namespace VornDicomArithmetic
{

/// The parameters [t0, t1] of the points start + t * delta of a line that clipping keeps, and the
/// axes whose bounds moved either end (-1: none did).
struct ClipSpan
{
    double t0 = 0.0;
    double t1 = 1.0;
    int entryAxis = -1;
    int exitAxis = -1;
};

/// A line that moves less than `parallel` along an axis (or not at all) runs along its bounds: it is
/// kept on that axis when its start lies within `tolerance` of them, and the axis does not narrow
/// the span.
struct ClipTolerance
{
    double parallel = 0.0;
    double tolerance = 0.0;
};

/// Narrows `span` to the points within [low[k], high[k]] on each of the first `axes` axes (the
/// slabs of Liang and Barsky). False when nothing is left: a start outside a parallel axis's
/// bounds or not a number, or t0 > t1; a point (t0 == t1) is left. A bound that a NaN parameter
/// would set narrows nothing, so callers refuse non-finite input themselves where it matters.
/// Inline: the ray kernels clip every ray.
inline bool ClipToBox(const double* start, const double* delta, const double* low, const double* high, int axes,
                      const ClipTolerance& tolerance, ClipSpan& span)
{
    for (int axis = 0; axis < axes; ++axis)
    {
        const double s = start[axis], d = delta[axis];
        if (std::fabs(d) < tolerance.parallel || d == 0.0)
        {
            if (!(s >= low[axis] - tolerance.tolerance && s <= high[axis] + tolerance.tolerance))
                return false;
            continue;
        }
        const double tNear = ((d > 0.0 ? low[axis] : high[axis]) - s) / d;
        const double tFar = ((d > 0.0 ? high[axis] : low[axis]) - s) / d;
        if (tNear > span.t0)
        {
            span.t0 = tNear;
            span.entryAxis = axis;
        }
        if (tFar < span.t1)
        {
            span.t1 = tFar;
            span.exitAxis = axis;
        }
    }
    return span.t0 <= span.t1;
}

} // namespace VornDicomArithmetic
