#include "scene/RayKernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "foundation/StopRequest.h"
#include "scene/VolumeKernels.h"
#include "scene/VolumeMaxima.h"
#include "scene/VolumeSampling.h"

namespace VornDicomScene
{
namespace VolumeKernel
{

using VornDicomArithmetic::Vector3D;

namespace
{

constexpr double kNoSample = -65535.0;

double Component(const Vector3D& v, int axis)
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

RayLimits LimitsOf(const RenderVolumeParam& volume)
{
    RayLimits limits;
    limits.stopAt = volume.maxima ? static_cast<double>(volume.maxima->GetMax()) : volume.maxValue;
    const LinearWindow& w = volume.window;
    const double lo = std::min(w.low, w.high), hi = std::max(w.low, w.high);
    if (!(std::fabs(lo) < 1e9 && std::fabs(hi) < 1e9))
        return limits;
    // Beyond the band the colour is constant; walk inwards while it stays so (a whole band of one
    // colour is at most 65536 values wide for any sensible window, so the walk is capped).
    constexpr int kMaxWalk = 1 << 17;
    double top = std::floor(hi) + 2.0;
    const unsigned char topColour = w.Apply(top);
    for (int step = 0; step < kMaxWalk && w.Apply(top - 1.0) == topColour; ++step)
        top -= 1.0;
    limits.stopAt = std::min(limits.stopAt, top - 0.5);
    double bottom = std::floor(lo) - 2.0;
    const unsigned char bottomColour = w.Apply(bottom);
    for (int step = 0; step < kMaxWalk && w.Apply(bottom + 1.0) == bottomColour; ++step)
        bottom += 1.0;
    if (bottom >= kNoSample && w.Apply(kNoSample) == bottomColour)
        limits.skipBelow = bottom;
    return limits;
}

// Samples that stay in the brick of the sample at p (base indices b), counting that one; at least 1.
// `inverse` holds 1 / step per axis (0 where the step is 0).
std::int64_t SamplesInBrick(const double p[3], const int b[3], const double step[3], const double inverse[3])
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
bool BeginWalk(RayWalk& r, const Vector3D& a, const Vector3D& e, const RayCast& cast)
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

std::uint64_t BoundOf(int dim)
{
    return static_cast<std::uint64_t>(dim - 1);
}

// The columns of a view row in the plane sweep, one array per field so that the loops below
// vectorise.
struct ColumnTaps
{
    std::vector<std::int64_t> offset, next;
    std::vector<double> f, g;
};

// One plane of the sweep for one view row: TrilinearAt's y and z fractions and neighbour distances,
// and the voxel its column offsets count from.
template <typename T>
struct SweepPlane
{
    const T* base;
    double fy, gy;
    std::int64_t dy;
    double fz, gz;
    std::int64_t dz;
};

// The plane for the pixels x0..x1 of a view row: TrilinearAt's arithmetic with the plane's and the
// row's taps fixed. A zero fraction weighs its neighbour 0 and itself 1, so the sum is the near
// term alone and the far voxels are not read (FlatY, FlatZ). With Unit the pixels read consecutive
// columns (offset + 1 each, neighbour at + 1).
template <typename T, bool FlatY, bool FlatZ, bool Unit>
inline __attribute__((always_inline)) void SweepSegmentBody(const SweepPlane<T>& plane, const ColumnTaps& c, int x0,
                                                            int x1, double* m)
{
    const T* base = plane.base;
    const double fy = plane.fy, gy = plane.gy, fz = plane.fz, gz = plane.gz;
    const std::int64_t dy = plane.dy, dz = plane.dz;
    const std::int64_t* offset = c.offset.data();
    const std::int64_t* next = c.next.data();
    const double* fx = c.f.data();
    const double* gx = c.g.data();
    const T* run = base + offset[x0] - x0;
    for (int x = x0; x < x1; ++x)
    {
        const T* p = Unit ? run + x : base + offset[x];
        const std::int64_t dx = Unit ? 1 : next[x];
        const double x00 = gx[x] * p[0] + fx[x] * p[dx];
        double v;
        if (FlatZ)
            v = FlatY ? x00 : gy * x00 + fy * (gx[x] * p[dy] + fx[x] * p[dy + dx]);
        else
        {
            const double x01 = gx[x] * p[dz] + fx[x] * p[dz + dx];
            if (FlatY)
                v = gz * x00 + fz * x01;
            else
            {
                const double x10 = gx[x] * p[dy] + fx[x] * p[dy + dx];
                const double x11 = gx[x] * p[dz + dy] + fx[x] * p[dz + dy + dx];
                v = gz * (gy * x00 + fy * x10) + fz * (gy * x01 + fy * x11);
            }
        }
        m[x] = m[x] < v ? v : m[x];
    }
}

// The body compiled twice: four doubles at a time where the processor has AVX2, two otherwise; the
// same arithmetic (AVX2 brings no fused multiply-add), so the same bytes either way. Chosen at run
// time, not by an ifunc: its resolver runs before the sanitizers are ready.
#if defined(__x86_64__) && defined(__GNUC__)
template <typename T, bool FlatY, bool FlatZ, bool Unit>
__attribute__((target("avx2"))) void SweepSegmentAvx2(const SweepPlane<T>& plane, const ColumnTaps& c, int x0, int x1,
                                                      double* m)
{
    SweepSegmentBody<T, FlatY, FlatZ, Unit>(plane, c, x0, x1, m);
}

std::atomic<bool> avx2Allowed{true};

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has && avx2Allowed.load(std::memory_order_relaxed);
}
#endif

template <typename T, bool FlatY, bool FlatZ, bool Unit>
void SweepSegment(const SweepPlane<T>& plane, const ColumnTaps& c, int x0, int x1, double* m)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasAvx2())
        return SweepSegmentAvx2<T, FlatY, FlatZ, Unit>(plane, c, x0, x1, m);
#endif
    SweepSegmentBody<T, FlatY, FlatZ, Unit>(plane, c, x0, x1, m);
}

template <typename T, bool Unit>
void SweepSegment(const SweepPlane<T>& plane, const ColumnTaps& c, int x0, int x1, double* m)
{
    if (plane.fy == 0.0 && plane.fz == 0.0)
        SweepSegment<T, true, true, Unit>(plane, c, x0, x1, m);
    else if (plane.fz == 0.0)
        SweepSegment<T, false, true, Unit>(plane, c, x0, x1, m);
    else if (plane.fy == 0.0)
        SweepSegment<T, true, false, Unit>(plane, c, x0, x1, m);
    else
        SweepSegment<T, false, false, Unit>(plane, c, x0, x1, m);
}

// The smallest of m[x0..x1), x1 > x0, in four independent chains rather than one long one.
double Least(const double* m, int x0, int x1)
{
    double least[4] = {m[x0], m[x0], m[x0], m[x0]};
    int x = x0;
    for (; x + 4 <= x1; x += 4)
        for (int k = 0; k < 4; ++k)
            least[k] = least[k] < m[x + k] ? least[k] : m[x + k];
    for (; x < x1; ++x)
        least[0] = least[0] < m[x] ? least[0] : m[x];
    return std::min(std::min(least[0], least[1]), std::min(least[2], least[3]));
}

// Rays along the slices or along the rows, with the view's x along the columns and its y along
// the remaining axis: every ray that meets the volume samples the same planes, and each pixel keeps
// its own column and row position. The planes are then swept one after the other for a band of
// view rows, reading the voxels in memory order, with the very arithmetic of TrilinearAt. Segments
// of 32 pixels skip a plane when the row maxima show that it cannot change them. False when the
// geometry is not of this kind.
template <typename T>
bool SweepRays(const RayCast& cast, const PixelView& target)
{
    const VolumeView& g = cast.view;
    const RenderVolumeParam& volume = cast.volume;
    const int n = cast.n;
    const Vector3D &dir = volume.direction, &xs = volume.xStep, &ys = volume.yStep, &o = volume.origin;
    int axis; // of the rays: 1 along the rows, 2 along the slices
    if (dir.x == 0.0 && dir.y != 0.0 && dir.z == 0.0)
        axis = 1;
    else if (dir.x == 0.0 && dir.y == 0.0 && dir.z != 0.0)
        axis = 2;
    else
        return false;
    const int across = 3 - axis; // the axis that the view's rows step along
    if (xs.y != 0.0 || xs.z != 0.0 || ys.x != 0.0 || Component(ys, axis) != 0.0)
        return false;

    const int width = target.GetWidth(), height = target.GetHeight();
    // Every ray starts on the same plane of its axis: clip one that lies inside on the others.
    const std::uint64_t bounds[3] = {BoundOf(g.GetDim(0)), BoundOf(g.GetDim(1)), BoundOf(g.GetDim(2))};
    Vector3D start(0.0, 0.0, 0.0);
    (axis == 1 ? start.y : start.z) = Component(o, axis);
    Vector3D end = start + dir;
    if (!ClipRayToVolume(bounds, start, end))
    {
        Fill(target, cast.background);
        return true;
    }
    const Vector3D span = end - start;
    const double length = span.Length();
    const double a = Component(start, axis);
    const double d = length >= 1e-7 ? Component(span, axis) / length : Component(span, axis);
    const double c = length / n;
    const std::int64_t count = c > 0.0 ? static_cast<std::int64_t>(std::floor(c)) + 1 : 0;

    struct Tap
    {
        std::int64_t offset; // along its axis, in elements
        std::int64_t next;   // to the neighbour along that axis (0 on the last voxel)
        double f, g;
        int index;
    };
    auto tap = [&](double v, int along) {
        Tap t;
        t.index = static_cast<int>(v);
        t.f = v - t.index;
        t.g = 1 - t.f;
        t.offset = t.index * g.GetStride(along);
        t.next = t.index < g.GetDim(along) - 1 ? g.GetStride(along) : 0;
        return t;
    };
    // A ray's column or row as ClipRayToVolume keeps it: within the face tolerance of the grid,
    // moved onto it.
    auto onGrid = [](double& v, int dim) {
        if (!(v >= -kFaceTolerance && v <= dim - 1.0 + kFaceTolerance))
            return false;
        v = std::min(std::max(v, 0.0), dim - 1.0);
        return true;
    };

    std::vector<Tap> planes(static_cast<std::size_t>(count));
    for (std::int64_t j = 0; j < count; ++j)
        planes[static_cast<std::size_t>(j)] = tap(a + d * static_cast<double>(j * n), axis);
    // The pixels whose column lies inside form one run: x steps monotonically.
    std::vector<Tap> columns(static_cast<std::size_t>(width));
    ColumnTaps taps;
    taps.offset.assign(static_cast<std::size_t>(width), 0);
    taps.next.assign(static_cast<std::size_t>(width), 0);
    taps.f.assign(static_cast<std::size_t>(width), 0.0);
    taps.g.assign(static_cast<std::size_t>(width), 1.0);
    int first = width, last = 0;
    for (int x = 0; x < width; ++x)
    {
        double u = (o.x + ys.x * 0.0) + xs.x * x;
        if (!onGrid(u, g.GetDim(0)))
            continue;
        const Tap t = tap(u, 0);
        columns[static_cast<std::size_t>(x)] = t;
        taps.offset[static_cast<std::size_t>(x)] = t.offset;
        taps.next[static_cast<std::size_t>(x)] = t.next;
        taps.f[static_cast<std::size_t>(x)] = t.f;
        taps.g[static_cast<std::size_t>(x)] = t.g;
        first = std::min(first, x);
        last = std::max(last, x + 1);
    }
    constexpr int kSegment = 64;
    constexpr int kBand = 8;
    const int segments = first < last ? (last - first + kSegment - 1) / kSegment : 0;
    // The voxel segments that the pixels of each segment read.
    std::vector<int> segmentLow(static_cast<std::size_t>(segments)), segmentHigh(static_cast<std::size_t>(segments));
    std::vector<char> unit(static_cast<std::size_t>(segments));
    for (int s = 0; s < segments; ++s)
    {
        int lo = g.GetDim(0), hi = 0;
        bool consecutive = true;
        const int x0 = first + s * kSegment, x1 = std::min(last, x0 + kSegment);
        for (int x = x0; x < x1; ++x)
        {
            const Tap& t = columns[static_cast<std::size_t>(x)];
            lo = std::min(lo, t.index);
            hi = std::max(hi, t.index + (t.next != 0 ? 1 : 0));
            consecutive =
                consecutive && t.next == 1 && t.offset == columns[static_cast<std::size_t>(x0)].offset + (x - x0);
        }
        segmentLow[static_cast<std::size_t>(s)] = lo >> VolumeMaxima::kSegmentShift;
        segmentHigh[static_cast<std::size_t>(s)] = hi >> VolumeMaxima::kSegmentShift;
        unit[static_cast<std::size_t>(s)] = consecutive;
    }

    VornDicomCommon::StopCheck stopped(volume.stop);
#pragma omp parallel num_threads(GetRender2DThreadCount())
    {
        std::vector<double> m(static_cast<std::size_t>(kBand) * width);
        std::vector<double> lowest(static_cast<std::size_t>(kBand) * std::max(segments, 1));
        std::vector<Tap> rows(kBand);
        std::vector<char> rowInside(kBand);
#pragma omp for schedule(dynamic, 1)
        for (int band = 0; band < (height + kBand - 1) / kBand; ++band)
        {
            if (stopped())
                continue;
            const int y0 = band * kBand, rowCount = std::min(kBand, height - y0);
            for (int r = 0; r < rowCount; ++r)
            {
                double v = (Component(o, across) + Component(ys, across) * (y0 + r)) + Component(xs, across) * 0.0;
                rowInside[static_cast<std::size_t>(r)] = onGrid(v, g.GetDim(across)) && first < last;
                if (rowInside[static_cast<std::size_t>(r)])
                    rows[static_cast<std::size_t>(r)] = tap(v, across);
            }
            std::fill(m.begin(), m.end(), kNoSample);
            std::fill(lowest.begin(), lowest.end(), kNoSample);
            for (std::int64_t j = 0; j < count; ++j)
            {
                const Tap& plane = planes[static_cast<std::size_t>(j)];
                for (int r = 0; r < rowCount; ++r)
                {
                    if (!rowInside[static_cast<std::size_t>(r)])
                        continue;
                    const Tap& row = rows[static_cast<std::size_t>(r)];
                    // TrilinearAt's y and z neighbours: the plane's and the row's, by axis.
                    const Tap& ty = axis == 1 ? plane : row;
                    const Tap& tz = axis == 1 ? row : plane;
                    const SweepPlane<T> at{
                        g.GetData<T>() + ty.offset + tz.offset, ty.f, ty.g, ty.next, tz.f, tz.g, tz.next};
                    double* mr = m.data() + static_cast<std::size_t>(r) * width;
                    double* lr = lowest.data() + static_cast<std::size_t>(r) * segments;
                    // The segment maxima of the voxel rows this plane reads for the row (one to four:
                    // a row whose fraction is 0 weighs its neighbour 0).
                    const std::int32_t* rowTops[4];
                    int tops = 0;
                    if (cast.maxima)
                        for (int yi = ty.index; yi <= ty.index + (ty.next != 0 && ty.f != 0.0 ? 1 : 0); ++yi)
                            for (int zi = tz.index; zi <= tz.index + (tz.next != 0 && tz.f != 0.0 ? 1 : 0); ++zi)
                                rowTops[tops++] = cast.maxima->GetRowSegments(yi, zi);
                    for (int sgm = 0; sgm < segments; ++sgm)
                    {
                        const double low = lr[sgm];
                        if (low >= cast.limits.stopAt)
                            continue;
                        if (tops > 0)
                        {
                            std::int32_t top = std::numeric_limits<std::int32_t>::min();
                            for (int q = segmentLow[static_cast<std::size_t>(sgm)];
                                 q <= segmentHigh[static_cast<std::size_t>(sgm)]; ++q)
                                for (int t = 0; t < tops; ++t)
                                    top = std::max(top, rowTops[t][q]);
                            if (top <= std::max(low, cast.limits.skipBelow))
                                continue;
                        }
                        const int x0 = first + sgm * kSegment, x1 = std::min(last, x0 + kSegment);
                        if (unit[static_cast<std::size_t>(sgm)])
                            SweepSegment<T, true>(at, taps, x0, x1, mr);
                        else
                            SweepSegment<T, false>(at, taps, x0, x1, mr);
                        // The segment's lowest maximum, for the tests above; renewed every fourth
                        // plane (an older one is lower, so the tests only pass less often).
                        if ((j & 3) == 3 || j + 1 == count)
                            lr[sgm] = Least(mr, x0, x1);
                    }
                }
            }
            for (int r = 0; r < rowCount; ++r)
            {
                unsigned char* out = target.GetRow(y0 + r);
                const double* mr = m.data() + static_cast<std::size_t>(r) * width;
                for (int x = 0; x < width; ++x)
                {
                    const bool hit = rowInside[static_cast<std::size_t>(r)] && x >= first && x < last;
                    StorePixel(out + 4 * x, hit ? cast.shader.Shade(mr[x]) : cast.background);
                }
            }
        }
    }
    return true;
}

// A ray's samples up to the slab limit on `axis`: the end of the samples WalkUntil takes, or -1
// when the ray has not reached the slab yet.
std::int64_t SlabEnd(const RayWalk& r, int axis, double limit)
{
    if (!std::isfinite(limit))
        return r.count;
    const double reach = (limit - r.a[axis]) * r.inverse[axis];
    if (reach < static_cast<double>(r.j))
        return -1;
    return reach < static_cast<double>(r.count) ? static_cast<std::int64_t>(reach) + 1 : r.count;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The pairs of neighbours along x as two 32-bit lanes each: the first voxel and the second.
template <typename T>
struct PairLanes;

template <>
struct PairLanes<std::uint16_t>
{
    __attribute__((target("avx2"), always_inline)) static __m128i First(__m128i v)
    {
        return _mm_and_si128(v, _mm_set1_epi32(0xFFFF));
    }
    __attribute__((target("avx2"), always_inline)) static __m128i Second(__m128i v) { return _mm_srli_epi32(v, 16); }
};

template <>
struct PairLanes<std::int16_t>
{
    __attribute__((target("avx2"), always_inline)) static __m128i First(__m128i v)
    {
        return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
    }
    __attribute__((target("avx2"), always_inline)) static __m128i Second(__m128i v) { return _mm_srai_epi32(v, 16); }
};

// g * first + f * second of each lane's pair; on the last column the second voxel stands for both.
template <typename T>
__attribute__((target("avx2"), always_inline)) inline __m256d LerpPairs(__m128i q, __m128i onLastColumn, __m256d g,
                                                                        __m256d f)
{
    const __m128i second = PairLanes<T>::Second(q);
    const __m128i first = _mm_blendv_epi8(PairLanes<T>::First(q), second, onLastColumn);
    return _mm256_add_pd(_mm256_mul_pd(g, _mm256_cvtepi32_pd(first)), _mm256_mul_pd(f, _mm256_cvtepi32_pd(second)));
}

// Samples ahead of the lanes' current ones whose voxels are asked for.
constexpr int kLookAhead = 8;

// Asks for the cache lines of the eight voxels based at element `at` (an address that may lie
// beyond the voxels is only a hint that is never read).
inline void PrefetchCell(std::uintptr_t voxels, int at, std::uintptr_t row, std::uintptr_t slice)
{
    const std::uintptr_t p = voxels + 2 * static_cast<std::uintptr_t>(static_cast<std::intptr_t>(at));
    __builtin_prefetch(reinterpret_cast<const void*>(p));
    __builtin_prefetch(reinterpret_cast<const void*>(p + row));
    __builtin_prefetch(reinterpret_cast<const void*>(p + slice));
    __builtin_prefetch(reinterpret_cast<const void*>(p + slice + row));
}

// Whether the four-lane walk takes this volume: 16-bit voxels (a pair of neighbours is one 32-bit
// gather), every voxel and brick index within 32 bits, and a second column for the last one to
// lean on.
template <typename T>
bool LanesTake(const RayCast& cast)
{
    const VolumeView& g = cast.view;
    const double voxels = static_cast<double>(g.GetDim(0)) * g.GetDim(1) * g.GetDim(2);
    return sizeof(T) == 2 && g.GetDim(0) >= 2 && voxels < 2147483647.0 && g.GetStride(1) == g.GetDim(0) &&
           g.GetStride(2) == g.GetStride(1) * g.GetDim(1);
}

// The slab's samples of the active rays, four rays at a time in the lanes of AVX2 registers. Each
// lane does the operations of WalkUntil and TrilinearAt for its ray in their order (the sample's
// position from its index, no fused multiply-add), so each ray's maximum is the same double. A lane
// whose ray reaches the slab's end, stops or enters a brick it may pass over leaves the loop; it is
// settled alone and the lane takes the next ray. The rays that go on to the next slab stay in
// `active`; the finished ones are drawn.
template <typename T>
__attribute__((target("avx2"))) void WalkSlabLanes(std::vector<RayWalk>& walks, std::vector<int>& active,
                                                   const RayCast& cast, int axis, double limit, const PixelView& target)
{
    constexpr int kLanes = 4, shift = VolumeMaxima::kBrickShift;
    const VolumeView& g = cast.view;
    const int n = cast.n;
    const bool longSteps = n >= (1 << shift) / 2;
    const std::int32_t* const tops = cast.bricks.top;
    const int* const voxels = reinterpret_cast<const int*>(g.GetData<T>());

    // The lanes' rays: index into `walks` (-1: idle) and their state between stretches.
    int ray[kLanes] = {-1, -1, -1, -1};
    alignas(32) double a[3][kLanes], d[3][kLanes], t[kLanes], tEnd[kLanes], m[kLanes], floor[kLanes];
    std::size_t next = 0, kept = 0;

    const __m256d one = _mm256_set1_pd(1.0), step = _mm256_set1_pd(static_cast<double>(n));
    const __m256d lookAhead = _mm256_set1_pd(static_cast<double>(kLookAhead * n));
    const std::uintptr_t voxelBytes = reinterpret_cast<std::uintptr_t>(g.GetVoxels());
    const std::uintptr_t rowBytes = sizeof(T) * static_cast<std::uintptr_t>(g.GetStride(1));
    const std::uintptr_t sliceBytes = sizeof(T) * static_cast<std::uintptr_t>(g.GetStride(2));
    const __m256d stopAt = _mm256_set1_pd(cast.limits.stopAt), skipBelow = _mm256_set1_pd(cast.limits.skipBelow);
    const __m128i lastColumn = _mm_set1_epi32(g.GetDim(0) - 1), lastRow = _mm_set1_epi32(g.GetDim(1) - 1),
                  lastSlice = _mm_set1_epi32(g.GetDim(2) - 1);
    const __m128i rowStride = _mm_set1_epi32(static_cast<int>(g.GetStride(1))),
                  sliceStride = _mm_set1_epi32(static_cast<int>(g.GetStride(2)));
    const __m128i brickColumns = _mm_set1_epi32(static_cast<int>(cast.bricks.columns)),
                  brickRows = _mm_set1_epi32(static_cast<int>(cast.bricks.rows));

    // Puts lane l's ray back: on to the next slab, or drawn.
    auto settle = [&](int l) {
        RayWalk& r = walks[static_cast<std::size_t>(ray[l])];
        r.j = std::min(static_cast<std::int64_t>(t[l]) / n, r.count);
        r.m = m[l];
        r.floor = floor[l];
        if (r.m < cast.limits.stopAt && r.j < r.count)
            active[kept++] = ray[l];
        else
            StorePixel(target.GetRow(r.y) + 4 * r.x, cast.shader.Shade(r.m));
        ray[l] = -1;
    };
    // Gives lane l the next ray that has samples in this slab; false when none is left.
    auto take = [&](int l) {
        while (next < active.size())
        {
            const int k = active[next++];
            const RayWalk& r = walks[static_cast<std::size_t>(k)];
            const std::int64_t end = SlabEnd(r, axis, limit);
            if (end < 0 || r.j >= end)
            {
                active[kept++] = k; // not there yet, or nothing before the limit
                continue;
            }
            ray[l] = k;
            for (int c = 0; c < 3; ++c)
            {
                a[c][l] = r.a[c];
                d[c][l] = r.d[c];
            }
            t[l] = static_cast<double>(r.j * n);
            tEnd[l] = static_cast<double>(end * n);
            m[l] = r.m;
            floor[l] = r.floor;
            return true;
        }
        return false;
    };

    for (;;)
    {
        int live = 0, some = -1;
        for (int l = 0; l < kLanes; ++l)
        {
            if (ray[l] < 0 && !take(l))
                continue;
            live |= 1 << l;
            some = l;
        }
        if (!live)
            break;
        // Idle lanes repeat a live one (its voxels are valid addresses); their results are ignored.
        for (int l = 0; l < kLanes; ++l)
            if (!(live >> l & 1))
            {
                for (int c = 0; c < 3; ++c)
                {
                    a[c][l] = a[c][some];
                    d[c][l] = d[c][some];
                }
                t[l] = t[some];
                tEnd[l] = tEnd[some];
                m[l] = m[some];
                floor[l] = floor[some];
            }
        const __m256d a0 = _mm256_load_pd(a[0]), a1 = _mm256_load_pd(a[1]), a2 = _mm256_load_pd(a[2]);
        const __m256d d0 = _mm256_load_pd(d[0]), d1 = _mm256_load_pd(d[1]), d2 = _mm256_load_pd(d[2]);
        const __m256d end = _mm256_load_pd(tEnd);
        __m256d tv = _mm256_load_pd(t), mv = _mm256_load_pd(m), fv = _mm256_load_pd(floor);
        int leave = 0, skip = 0;
        do
        {
            const __m256d p0 = _mm256_add_pd(a0, _mm256_mul_pd(d0, tv));
            const __m256d p1 = _mm256_add_pd(a1, _mm256_mul_pd(d1, tv));
            const __m256d p2 = _mm256_add_pd(a2, _mm256_mul_pd(d2, tv));
            const __m128i i0 = _mm256_cvttpd_epi32(p0), i1 = _mm256_cvttpd_epi32(p1), i2 = _mm256_cvttpd_epi32(p2);
            if (tops)
            {
                const __m128i brick = _mm_add_epi32(
                    _mm_srli_epi32(i0, shift),
                    _mm_mullo_epi32(brickColumns,
                                    _mm_add_epi32(_mm_srli_epi32(i1, shift),
                                                  _mm_mullo_epi32(brickRows, _mm_srli_epi32(i2, shift)))));
                const __m256d top = _mm256_cvtepi32_pd(_mm_i32gather_epi32(tops, brick, 4));
                skip = _mm256_movemask_pd(_mm256_cmp_pd(top, fv, _CMP_LE_OQ)) & live;
                if (skip)
                    break;
            }
            const __m256d f0 = _mm256_sub_pd(p0, _mm256_cvtepi32_pd(i0));
            const __m256d f1 = _mm256_sub_pd(p1, _mm256_cvtepi32_pd(i1));
            const __m256d f2 = _mm256_sub_pd(p2, _mm256_cvtepi32_pd(i2));
            const __m256d g0 = _mm256_sub_pd(one, f0), g1 = _mm256_sub_pd(one, f1), g2 = _mm256_sub_pd(one, f2);
            // On the last column the pair is read one to the left and its second voxel taken twice
            // (the voxel is its own neighbour there); on the last row or slice the neighbour is the
            // voxel itself.
            const __m128i onLastColumn = _mm_cmpeq_epi32(i0, lastColumn);
            const __m128i base =
                _mm_add_epi32(_mm_add_epi32(i0, onLastColumn),
                              _mm_add_epi32(_mm_mullo_epi32(i1, rowStride), _mm_mullo_epi32(i2, sliceStride)));
            const __m128i dy = _mm_andnot_si128(_mm_cmpeq_epi32(i1, lastRow), rowStride);
            const __m128i dz = _mm_andnot_si128(_mm_cmpeq_epi32(i2, lastSlice), sliceStride);
            const __m128i q00 = _mm_i32gather_epi32(voxels, base, 2);
            const __m128i q10 = _mm_i32gather_epi32(voxels, _mm_add_epi32(base, dy), 2);
            const __m128i q01 = _mm_i32gather_epi32(voxels, _mm_add_epi32(base, dz), 2);
            const __m128i q11 = _mm_i32gather_epi32(voxels, _mm_add_epi32(base, _mm_add_epi32(dz, dy)), 2);
            const __m256d x00 = LerpPairs<T>(q00, onLastColumn, g0, f0);
            const __m256d x10 = LerpPairs<T>(q10, onLastColumn, g0, f0);
            const __m256d x01 = LerpPairs<T>(q01, onLastColumn, g0, f0);
            const __m256d x11 = LerpPairs<T>(q11, onLastColumn, g0, f0);
            const __m256d y0 = _mm256_add_pd(_mm256_mul_pd(g1, x00), _mm256_mul_pd(f1, x10));
            const __m256d y1 = _mm256_add_pd(_mm256_mul_pd(g1, x01), _mm256_mul_pd(f1, x11));
            const __m256d v = _mm256_add_pd(_mm256_mul_pd(g2, y0), _mm256_mul_pd(f2, y1));
            // The voxels a few samples on, so that their loads overlap this sample's work.
            {
                const __m256d ahead = _mm256_add_pd(tv, lookAhead);
                const __m128i k0 = _mm256_cvttpd_epi32(_mm256_add_pd(a0, _mm256_mul_pd(d0, ahead)));
                const __m128i k1 = _mm256_cvttpd_epi32(_mm256_add_pd(a1, _mm256_mul_pd(d1, ahead)));
                const __m128i k2 = _mm256_cvttpd_epi32(_mm256_add_pd(a2, _mm256_mul_pd(d2, ahead)));
                alignas(16) int at[kLanes];
                _mm_store_si128(
                    reinterpret_cast<__m128i*>(at),
                    _mm_add_epi32(k0, _mm_add_epi32(_mm_mullo_epi32(k1, rowStride), _mm_mullo_epi32(k2, sliceStride))));
                for (int l = 0; l < kLanes; ++l)
                    PrefetchCell(voxelBytes, at[l], rowBytes, sliceBytes);
            }
            mv = _mm256_max_pd(mv, v);
            fv = _mm256_max_pd(mv, skipBelow);
            tv = _mm256_add_pd(tv, step);
            leave = _mm256_movemask_pd(
                        _mm256_or_pd(_mm256_cmp_pd(mv, stopAt, _CMP_GE_OQ), _mm256_cmp_pd(tv, end, _CMP_GE_OQ))) &
                    live;
        } while (!leave);
        _mm256_store_pd(t, tv);
        _mm256_store_pd(m, mv);
        _mm256_store_pd(floor, fv);
        // Lanes in a brick they may pass over: on to where WalkUntil would go on.
        for (int l = 0; l < kLanes; ++l)
            if (skip >> l & 1)
            {
                const RayWalk& r = walks[static_cast<std::size_t>(ray[l])];
                const double p[3] = {a[0][l] + d[0][l] * t[l], a[1][l] + d[1][l] * t[l], a[2][l] + d[2][l] * t[l]};
                const int b[3] = {static_cast<int>(p[0]), static_cast<int>(p[1]), static_cast<int>(p[2])};
                const std::int64_t samples = longSteps ? 1 : SamplesInBrick(p, b, r.step, r.inverse);
                const std::int64_t j = std::min(static_cast<std::int64_t>(t[l]) / n + samples, r.count);
                t[l] = static_cast<double>(j * n);
                if (t[l] >= tEnd[l])
                    settle(l);
            }
        for (int l = 0; l < kLanes; ++l)
            if ((leave >> l & 1) && (m[l] >= cast.limits.stopAt || t[l] >= tEnd[l]))
                settle(l);
    }
    active.resize(kept);
}
#endif

// Rays of any direction, each clipped to the volume and walked on its own course, slab by slab.
template <typename T>
void WalkRays(const RayCast& cast, const PixelView& target)
{
    const VolumeView& g = cast.view;
    const RenderVolumeParam& volume = cast.volume;
    const int n = cast.n;
    const std::uint64_t bounds[3] = {BoundOf(g.GetDim(0)), BoundOf(g.GetDim(1)), BoundOf(g.GetDim(2))};
    const Vector3D o = volume.origin, xs = volume.xStep, ys = volume.yStep, dir = volume.direction;
    const int width = target.GetWidth(), height = target.GetHeight();
    // Slabs across the axis the rays run most along, in the order the rays meet them.
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(Component(dir, k)) > std::fabs(Component(dir, axis)))
            axis = k;
    const bool rising = Component(dir, axis) >= 0.0;
    constexpr int kSlab = 64, kTile = 16;
    const int slabs = (g.GetDim(axis) + kSlab - 1) / kSlab;
    const int tilesAcross = (width + kTile - 1) / kTile;
    const int tiles = tilesAcross * ((height + kTile - 1) / kTile);

#if defined(__x86_64__) && defined(__GNUC__)
    const bool lanes = HasAvx2() && LanesTake<T>(cast);
#endif
    VornDicomCommon::StopCheck stopped(volume.stop);
#pragma omp parallel num_threads(GetRender2DThreadCount())
    {
        std::vector<RayWalk> walks(static_cast<std::size_t>(kTile) * kTile);
        std::vector<int> active;
        active.reserve(walks.size());
#pragma omp for schedule(dynamic, 1)
        for (int tile = 0; tile < tiles; ++tile)
        {
            if (stopped())
                continue;
            const int tx = (tile % tilesAcross) * kTile, ty = (tile / tilesAcross) * kTile;
            active.clear();
            std::size_t started = 0;
            for (int y = ty; y < std::min(height, ty + kTile); ++y)
            {
                unsigned char* out = target.GetRow(y);
                const double rx = o.x + ys.x * y, ry = o.y + ys.y * y, rz = o.z + ys.z * y;
                for (int x = tx; x < std::min(width, tx + kTile); ++x)
                {
                    Vector3D a(rx + xs.x * x, ry + xs.y * x, rz + xs.z * x);
                    Vector3D e = a + dir;
                    std::uint32_t word = cast.background;
                    if (ClipRayToVolume(bounds, a, e))
                    {
                        RayWalk& walk = walks[started];
                        walk.x = x;
                        walk.y = y;
                        if (BeginWalk(walk, a, e, cast))
                            active.push_back(static_cast<int>(started++));
                        word = cast.shader.Shade(kNoSample);
                    }
                    StorePixel(out + 4 * x, word);
                }
            }
            for (int q = 0; !active.empty(); ++q)
            {
                const int slab = rising ? q : slabs - 1 - q;
                // The last slab takes whatever is left.
                const double limit =
                    rising ? (q + 1 >= slabs ? std::numeric_limits<double>::infinity()
                                             : static_cast<double>((slab + 1) * kSlab))
                           : (slab <= 0 ? -std::numeric_limits<double>::infinity() : static_cast<double>(slab * kSlab));
#if defined(__x86_64__) && defined(__GNUC__)
                if constexpr (sizeof(T) == 2)
                    if (lanes)
                    {
                        WalkSlabLanes<T>(walks, active, cast, axis, limit, target);
                        continue;
                    }
#endif
                std::size_t kept = 0;
                for (std::size_t idx = 0; idx < active.size(); ++idx)
                {
                    // The voxels of a ray a few places on, so that their loads overlap this one's.
                    constexpr std::size_t kAhead = 6;
                    if (idx + kAhead < active.size())
                    {
                        const RayWalk& next = walks[static_cast<std::size_t>(active[idx + kAhead])];
                        const double t = static_cast<double>(next.j * n);
                        Prefetch<T>(g, static_cast<int>(next.a[0] + next.d[0] * t),
                                    static_cast<int>(next.a[1] + next.d[1] * t),
                                    static_cast<int>(next.a[2] + next.d[2] * t));
                    }
                    const int k = active[idx];
                    RayWalk& walk = walks[static_cast<std::size_t>(k)];
                    if (WalkUntil<T>(walk, cast, axis, limit))
                        active[kept++] = k;
                    else
                        StorePixel(target.GetRow(walk.y) + 4 * walk.x, cast.shader.Shade(walk.m));
                }
                active.resize(kept);
            }
        }
    }
}

template <typename T>
void CastTyped(const VolumeView& view, const RenderVolumeParam& volume, int n, const PixelView& target)
{
    const VolumeMaxima* maxima = volume.maxima && volume.maxima->Describes(volume) ? volume.maxima : nullptr;
    BrickGrid bricks;
    if (maxima)
    {
        bricks.top = maxima->GetBrickData();
        bricks.columns = maxima->GetBrickCount(0);
        bricks.rows = maxima->GetBrickCount(1);
    }
    const RayCast cast{view, volume, n, LimitsOf(volume), maxima, bricks, ShaderOf<T>(volume), BackgroundOf(volume)};
    if (!SweepRays<T>(cast, target))
        WalkRays<T>(cast, target);
}

} // namespace

void AllowAvx2(bool allowed)
{
#if defined(__x86_64__) && defined(__GNUC__)
    avx2Allowed.store(allowed, std::memory_order_relaxed);
#else
    (void)allowed;
#endif
}

bool HasAvx2Path()
{
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void CastRays(const RenderVolumeParam& volume, int n, const PixelView& target)
{
    const VolumeView view = VolumeOf(volume);
    if (!WithVoxelType(view, [&](auto type) { CastTyped<typename decltype(type)::Type>(view, volume, n, target); }))
        Fill(target, BackgroundOf(volume));
}

} // namespace VolumeKernel
} // namespace VornDicomScene
