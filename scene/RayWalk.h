#pragma once

// The walk of one maximum-intensity ray, shared by the ray kernel and its four-lane walk.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/Vector3D.h"
#include "scene/PixelView.h"
#include "scene/RenderVolumeParam.h"
#include "scene/VolumeMaxima.h"
#include "scene/VolumeSampling.h"

namespace VornDicomScene
{
namespace VolumeKernel
{

using VornDicomArithmetic::Vector3D;

constexpr double kNoSample = -65535.0;

inline double Component(const Vector3D& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// When a ray may stop, and which bricks it may pass over, without changing its colour. The colour
// depends only on w = floor(m + 0.5) of the running maximum m.
struct RayLimits
{
    // Once m >= stopAt no later sample can change w's colour: all w from there on share one
    // colour, or no sample can exceed the volume's largest voxel (extrapolation adds far less
    // than half a unit).
    double stopAt = std::numeric_limits<double>::infinity();
    // Samples of bricks whose largest voxel is at most max(m, skipBelow) cannot change the colour:
    // every w up to skipBelow has the colour of the empty maximum -65535.
    double skipBelow = -std::numeric_limits<double>::infinity();
};

// The limits of a record's window and voxels.
RayLimits LimitsOf(const RenderVolumeParam& volume);

// Samples that stay in the brick of the sample at p (base indices b), counting that one; at least 1.
// `inverse` holds 1 / step per axis (0 where the step is 0).
inline std::int64_t SamplesInBrick(const double p[3], const int b[3], const double step[3], const double inverse[3])
{
    // Positions carry rounding errors far below this; a margin this wide keeps every skipped
    // sample inside the brick.
    constexpr double kMargin = 1e-6;
    double k = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < 3; ++axis)
    {
        const int brick = b[axis] >> VolumeMaxima::kBrickShift;
        if (step[axis] > 0.0)
        {
            const double end = static_cast<double>((brick + 1) << VolumeMaxima::kBrickShift);
            k = std::min(k, (end - p[axis] - kMargin) * inverse[axis]);
        }
        else if (step[axis] < 0.0 && brick > 0)
        {
            const double end = static_cast<double>(brick << VolumeMaxima::kBrickShift);
            k = std::min(k, (end - p[axis] + kMargin) * inverse[axis]);
        }
    }
    // Samples j + q with q < k stay inside (the product is a hair short of the quotient at most).
    k *= 1.0 - 1e-12;
    if (!(k > 1.0))
        return 1;
    if (k > 1e15)
        return std::numeric_limits<std::int64_t>::max() / 4;
    return static_cast<std::int64_t>(std::ceil(k));
}

struct BrickGrid
{
    const std::int32_t* top = nullptr; // null: no skipping
    std::int64_t columns = 0, rows = 0;
};

// What the rays of one projection share.
struct RayCast
{
    VolumeView view;
    const RenderVolumeParam& volume;
    int n; // samples n voxels apart
    RayLimits limits;
    const VolumeMaxima* maxima; // of these very voxels; null: nothing is passed over
    BrickGrid bricks;           // the maxima's bricks
    GreyShader shader;
    std::uint32_t background;
};

// One ray between its samples. The rays of a tile of the view take their samples slab by slab
// of the volume, so that the voxels of a slab are read while they are in the cache; each ray
// follows its own course exactly as if it were walked alone.
struct RayWalk
{
    double a[3], d[3], step[3], inverse[3];
    std::int64_t count; // samples j < count
    std::int64_t j;     // the next sample
    double m;           // the running maximum
    double floor;       // bricks whose largest voxel is at most this are skipped
    int x, y;           // the view pixel
};

// False when the ray takes no sample (its clipped length is 0).
inline bool BeginWalk(RayWalk& r, const Vector3D& a, const Vector3D& e, const RayCast& cast)
{
    const int n = cast.n;
    Vector3D d = e - a;
    const double length = d.Length();
    if (length >= 1e-7)
        d = Vector3D(d.x / length, d.y / length, d.z / length);
    const double c = length / n;
    r.m = kNoSample;
    r.floor = std::max(r.m, cast.limits.skipBelow);
    r.j = 0;
    r.a[0] = a.x;
    r.a[1] = a.y;
    r.a[2] = a.z;
    r.d[0] = d.x;
    r.d[1] = d.y;
    r.d[2] = d.z;
    for (int axis = 0; axis < 3; ++axis)
    {
        r.step[axis] = r.d[axis] * n;
        r.inverse[axis] = r.step[axis] != 0.0 ? 1.0 / r.step[axis] : 0.0;
    }
    // j <= c: a ray that ends on the last slice samples it.
    r.count = c > 0.0 ? static_cast<std::int64_t>(std::floor(c)) + 1 : 0;
    return r.count > 0;
}

// Takes the ray's samples (sample j at a + d * (j * n)) up to about the slab limit on `axis`
// (where a ray pauses changes the order of the work, never its result). False once the ray is
// finished. Bricks are looked at as the ray enters them: a brick that cannot raise the maximum is
// passed over, and within a brick the samples are taken until the ray leaves it or the maximum
// has risen to its largest voxel. The state is worked on in locals (stores into the walk could
// alias its own fields and would force reloads on every sample).
template <typename T>
inline bool WalkUntil(RayWalk& r, const RayCast& cast, int axis, double limit)
{
    constexpr int shift = VolumeMaxima::kBrickShift;
    const VolumeView g = cast.view;
    const int n = cast.n;
    const double a0 = r.a[0], a1 = r.a[1], a2 = r.a[2], d0 = r.d[0], d1 = r.d[1], d2 = r.d[2];
    const double stopAt = cast.limits.stopAt, skipBelow = cast.limits.skipBelow;
    const std::int32_t* const tops = cast.bricks.top;
    const std::int64_t brickColumns = cast.bricks.columns, brickRows = cast.bricks.rows;
    // Samples more than half a brick apart leave a brick after a sample or two: passing over
    // one sample at a time costs less than working out where the brick ends.
    const bool longSteps = n >= (1 << shift) / 2;
    std::int64_t end = r.count;
    if (std::isfinite(limit))
    {
        // The samples before the limit, give or take one.
        const double reach = (limit - r.a[axis]) * r.inverse[axis];
        if (reach < static_cast<double>(r.j))
            return r.j < r.count; // not there yet
        if (reach < static_cast<double>(end))
            end = static_cast<std::int64_t>(reach) + 1;
    }
    std::int64_t j = r.j;
    double m = r.m, floor = r.floor;
    bool done = false;
    while (j < end && !done)
    {
        double t = static_cast<double>(j * n);
        double p[3] = {a0 + d0 * t, a1 + d1 * t, a2 + d2 * t};
        int b[3] = {static_cast<int>(p[0]), static_cast<int>(p[1]), static_cast<int>(p[2])};
        const int bx = b[0] >> shift, by = b[1] >> shift, bz = b[2] >> shift;
        std::int32_t top = std::numeric_limits<std::int32_t>::max();
        if (tops)
        {
            top = tops[bx + brickColumns * (by + brickRows * bz)];
            if (top <= floor)
            {
                j += longSteps ? 1 : SamplesInBrick(p, b, r.step, r.inverse);
                continue;
            }
        }
        for (;;)
        {
            const double v = TrilinearAt<T>(g, b[0], b[1], b[2], p[0] - b[0], p[1] - b[1], p[2] - b[2]);
            ++j;
            if (v > m)
            {
                m = v;
                if (m >= stopAt)
                {
                    done = true;
                    break;
                }
                floor = std::max(m, skipBelow);
                if (top <= floor)
                    break; // nothing further in this brick can raise the maximum; the outer loop passes over it
            }
            if (j >= end)
                break;
            t = static_cast<double>(j * n);
            p[0] = a0 + d0 * t;
            p[1] = a1 + d1 * t;
            p[2] = a2 + d2 * t;
            b[0] = static_cast<int>(p[0]);
            b[1] = static_cast<int>(p[1]);
            b[2] = static_cast<int>(p[2]);
            if ((b[0] >> shift) != bx || (b[1] >> shift) != by || (b[2] >> shift) != bz)
                break; // into the next brick
        }
    }
    r.j = j;
    r.m = m;
    r.floor = floor;
    return !done && j < r.count;
}

inline std::uint64_t BoundOf(int dim)
{
    return static_cast<std::uint64_t>(dim - 1);
}

#if defined(__x86_64__) && defined(__GNUC__)
/// True when the processor has AVX2 and the tests have not turned it off (AllowAvx2).
bool HasAvx2();
#endif

/// Rays of any direction, each clipped to the volume and walked on its own course, slab by slab
/// (for 8- and 16-bit voxels).
template <typename T>
void WalkRays(const RayCast& cast, const PixelView& target);

} // namespace VolumeKernel
} // namespace VornDicomScene
