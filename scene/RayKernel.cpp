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

#include "foundation/ParallelFailure.h"
#include "foundation/StopRequest.h"
#include "scene/RayWalk.h"
#include "scene/VolumeKernels.h"
#include "scene/VolumeMaxima.h"
#include "scene/VolumeSampling.h"

namespace VornDicomScene
{
namespace VolumeKernel
{

#if defined(__x86_64__) && defined(__GNUC__)
namespace
{
std::atomic<bool> avx2Allowed{true};
} // namespace

bool HasAvx2()
{
    return ProcessorHasAvx2() && avx2Allowed.load(std::memory_order_relaxed);
}
#endif

namespace
{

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
    VornDicomCommon::ParallelFailure failure;
#pragma omp parallel num_threads(GetRender2DThreadCount())
    {
        std::vector<double> m, lowest;
        std::vector<Tap> rows;
        std::vector<char> rowInside;
        failure.Run([&] {
            m.resize(static_cast<std::size_t>(kBand) * width);
            lowest.resize(static_cast<std::size_t>(kBand) * std::max(segments, 1));
            rows.resize(kBand);
            rowInside.resize(kBand);
        });
#pragma omp for schedule(dynamic, 1)
        for (int band = 0; band < (height + kBand - 1) / kBand; ++band)
        {
            if (failure.Failed() || stopped())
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
    failure.Rethrow();
    return true;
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
    return ProcessorHasAvx2();
}

void CastRays(const RenderVolumeParam& volume, int n, const PixelView& target)
{
    const VolumeView view = VolumeOf(volume);
    if (!WithVoxelType(view, [&](auto type) { CastTyped<typename decltype(type)::Type>(view, volume, n, target); }))
        Fill(target, BackgroundOf(volume));
}

} // namespace VolumeKernel
} // namespace VornDicomScene
