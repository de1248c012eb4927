#include "scene/VolumeKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/BoxClipping.h"
#include "foundation/StopRequest.h"
#include "scene/GreyShader.h"
#include "scene/Render2DImage.h"
#include "scene/VolumeLayers.h"
#include "scene/VolumeMaxima.h"

namespace VornDicomScene
{

using VornDicomArithmetic::Vector3D;

namespace
{

constexpr double kNoSample = -65535.0;
// A coordinate this close to a face of the voxel box counts as on it.
constexpr double kFaceTolerance = 1e-7;
// A slab of more samples than this is averaged over this many.
constexpr int kMaxSlabSamples = 1024;

double Component(const Vector3D& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

bool TargetHolds(const PixelView& target)
{
    return target.IsWritable() && target.GetFormat() == PixelFormat::Bgra32() && target.GetWidth() > 2;
}

std::uint32_t BackgroundOf(const RenderVolumeParam& volume)
{
    return PackPixel(volume.background[0], volume.background[1], volume.background[2]);
}

void Fill(const PixelView& target, std::uint32_t word)
{
    const int width = target.GetWidth();
    for (int y = 0; y < target.GetHeight(); ++y)
    {
        unsigned char* row = target.GetRow(y);
        for (int x = 0; x < width; ++x)
            StorePixel(row + 4 * x, word);
    }
}

// The voxels of one volume, indexed in 64 bits.
template <typename T>
struct VoxelGrid
{
    const T* data;
    int dims[3];
    std::int64_t stride[3]; // elements from one voxel to the next along x, y and z
};

template <typename T>
VoxelGrid<T> GridOf(const RenderVolumeParam& volume)
{
    VoxelGrid<T> g;
    g.data = static_cast<const T*>(volume.voxels);
    for (int axis = 0; axis < 3; ++axis)
        g.dims[axis] = volume.dims[axis];
    g.stride[0] = 1;
    g.stride[1] = volume.dims[0];
    g.stride[2] = static_cast<std::int64_t>(volume.dims[0]) * volume.dims[1];
    return g;
}

bool IsDrawable(const RenderVolumeParam& volume)
{
    if (!volume.voxels || volume.dims[0] < 1 || volume.dims[1] < 1 || volume.dims[2] < 1 ||
        volume.format.samplesPerPixel != 1)
        return false;
    switch (volume.format.sampleType)
    {
    case SampleType::UInt8:
    case SampleType::Int8:
    case SampleType::UInt16:
    case SampleType::Int16:
        return true;
    default:
        return false;
    }
}

// Calls f with a typed zero pointer for the record's voxel type; false when it has none.
template <typename F>
bool WithVoxelType(const RenderVolumeParam& volume, F&& f)
{
    if (!IsDrawable(volume))
        return false;
    switch (volume.format.sampleType)
    {
    case SampleType::UInt8:
        f(static_cast<const std::uint8_t*>(nullptr));
        return true;
    case SampleType::Int8:
        f(static_cast<const std::int8_t*>(nullptr));
        return true;
    case SampleType::UInt16:
        f(static_cast<const std::uint16_t*>(nullptr));
        return true;
    case SampleType::Int16:
        f(static_cast<const std::int16_t*>(nullptr));
        return true;
    default:
        return false;
    }
}

#if defined(__SSE2__)
// The four pairs of neighbours along x (each pair adjacent in memory) of a trilinear sample based
// at p, as doubles: lo holds the first voxel of the pairs at (y, z) and (y + 1, z), hi the second;
// lo2 and hi2 the same at z + 1. Each pair is one unaligned load.
template <typename T>
struct PairLoader;

template <>
struct PairLoader<std::uint16_t>
{
    static __m128i Load(const std::uint16_t* p)
    {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return _mm_cvtsi32_si128(static_cast<int>(w));
    }
    static __m128i First(__m128i v) { return _mm_and_si128(v, _mm_set1_epi32(0xFFFF)); }
    static __m128i Second(__m128i v) { return _mm_srli_epi32(v, 16); }
};

template <>
struct PairLoader<std::int16_t>
{
    static __m128i Load(const std::int16_t* p) { return PairLoader<std::uint16_t>::Load(reinterpret_cast<const std::uint16_t*>(p)); }
    static __m128i First(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }
    static __m128i Second(__m128i v) { return _mm_srai_epi32(v, 16); }
};

template <>
struct PairLoader<std::uint8_t>
{
    static __m128i Load(const std::uint8_t* p)
    {
        std::uint16_t w;
        std::memcpy(&w, p, 2);
        return _mm_cvtsi32_si128(w);
    }
    static __m128i First(__m128i v) { return _mm_and_si128(v, _mm_set1_epi32(0xFF)); }
    static __m128i Second(__m128i v) { return _mm_srli_epi32(v, 8); }
};

template <>
struct PairLoader<std::int8_t>
{
    static __m128i Load(const std::int8_t* p) { return PairLoader<std::uint8_t>::Load(reinterpret_cast<const std::uint8_t*>(p)); }
    static __m128i First(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 24), 24); }
    static __m128i Second(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 24); }
};

#endif

// The sample at base voxel (i, j, k) with fractions fx, fy, fz. Every caller keeps its points
// finite and within (-1, dims) on each axis (the slice kernels test the box, the rays are clipped
// to it), so the truncated coordinates are valid indices. Inside the last column the x pairs are
// worked two at a time; each lane does the very operations of the scalar lines below.
template <typename T>
inline double TrilinearAt(const VoxelGrid<T>& g, int i, int j, int k, double fx, double fy, double fz)
{
    const double gx = 1 - fx, gy = 1 - fy, gz = 1 - fz;
    const std::int64_t dy = j < g.dims[1] - 1 ? g.stride[1] : 0;
    const std::int64_t dz = k < g.dims[2] - 1 ? g.stride[2] : 0;
    const T* p = g.data + i + g.stride[1] * j + g.stride[2] * k;
#if defined(__SSE2__)
    if (i < g.dims[0] - 1)
    {
        using L = PairLoader<T>;
        // Lanes: (y, z), (y + 1, z), (y, z + 1), (y + 1, z + 1).
        const __m128i v = _mm_unpacklo_epi64(_mm_unpacklo_epi32(L::Load(p), L::Load(p + dy)),
                                             _mm_unpacklo_epi32(L::Load(p + dz), L::Load(p + dz + dy)));
        const __m128i first = L::First(v), second = L::Second(v);
        const __m128d vgx = _mm_set1_pd(gx), vfx = _mm_set1_pd(fx);
        // x00 x10, then x01 x11.
        const __m128d near = _mm_add_pd(_mm_mul_pd(vgx, _mm_cvtepi32_pd(first)), _mm_mul_pd(vfx, _mm_cvtepi32_pd(second)));
        const __m128d far = _mm_add_pd(_mm_mul_pd(vgx, _mm_cvtepi32_pd(_mm_srli_si128(first, 8))),
                                       _mm_mul_pd(vfx, _mm_cvtepi32_pd(_mm_srli_si128(second, 8))));
        // y0 y1 = gy * (x00 x01) + fy * (x10 x11).
        const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(gy), _mm_unpacklo_pd(near, far)),
                                     _mm_mul_pd(_mm_set1_pd(fy), _mm_unpackhi_pd(near, far)));
        return gz * _mm_cvtsd_f64(y) + fz * _mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
    }
    const std::int64_t dx = 0; // the last column is its own neighbour
#else
    const std::int64_t dx = i < g.dims[0] - 1 ? 1 : 0;
#endif
    const double x00 = gx * p[0] + fx * p[dx];
    const double x10 = gx * p[dy] + fx * p[dy + dx];
    const double x01 = gx * p[dz] + fx * p[dz + dx];
    const double x11 = gx * p[dz + dy] + fx * p[dz + dy + dx];
    const double y0 = gy * x00 + fy * x10;
    const double y1 = gy * x01 + fy * x11;
    return gz * y0 + fz * y1;
}

template <typename T>
inline double Trilinear(const VoxelGrid<T>& g, double x, double y, double z)
{
    const int i = static_cast<int>(x), j = static_cast<int>(y), k = static_cast<int>(z);
    return TrilinearAt(g, i, j, k, x - i, y - j, z - k);
}

// Asks for the cache lines of the eight voxels based at (i, j, k), an inside voxel. The addresses
// are plain integers: a neighbour beyond the last row or slice is only a hint that is never read.
template <typename T>
inline void Prefetch(const VoxelGrid<T>& g, int i, int j, int k)
{
    const std::uintptr_t at =
        reinterpret_cast<std::uintptr_t>(g.data) +
        sizeof(T) * static_cast<std::uintptr_t>(i + g.stride[1] * j + g.stride[2] * k);
    const std::uintptr_t row = sizeof(T) * static_cast<std::uintptr_t>(g.stride[1]);
    const std::uintptr_t slice = sizeof(T) * static_cast<std::uintptr_t>(g.stride[2]);
    __builtin_prefetch(reinterpret_cast<const void*>(at));
    __builtin_prefetch(reinterpret_cast<const void*>(at + row));
    __builtin_prefetch(reinterpret_cast<const void*>(at + slice));
    __builtin_prefetch(reinterpret_cast<const void*>(at + slice + row));
}

// The voxels' outer edges as PixelShownAt draws them.
struct Box
{
    static constexpr double kLow = -0.5 + kImageEdgeTolerance;
    double limit[3]; // dims - 0.5, less the tolerance

    explicit Box(const int dims[3])
    {
        for (int axis = 0; axis < 3; ++axis)
            limit[axis] = dims[axis] - 0.5 - kImageEdgeTolerance;
    }
    bool Holds(double x, double y, double z) const
    {
        return x > kLow && x < limit[0] && y > kLow && y < limit[1] && z > kLow && z < limit[2];
    }
};

template <typename T>
GreyShader ShaderOf(const RenderVolumeParam& volume)
{
    return GreyShader(volume.colorTable ? volume.colorTable : GreyRamp(), volume.window,
                      static_cast<double>(std::numeric_limits<T>::min()),
                      static_cast<double>(std::numeric_limits<T>::max()), LutStorage());
}

// --- Slices ---------------------------------------------------------------------------------

// The run [x0, x1) of view pixels inside the box, for the points row + x * step of one view row,
// found from the exact per-pixel test: on each axis the test holds on an interval of x (rounding
// keeps r + s * x monotonic), so the run is where the first and last pixel pass and their outer
// neighbours fail. False when no such run is found near the estimate (the caller then tests
// every pixel).
bool InsideRun(const double row[3], const double step[3], int width, const Box& box, int& x0, int& x1)
{
    auto inside = [&](int x)
    { return box.Holds(row[0] + step[0] * x, row[1] + step[1] * x, row[2] + step[2] * x); };
    // An axis the row does not move along holds on the whole row or nowhere.
    const double low[3] = {Box::kLow, Box::kLow, Box::kLow};
    VornDicomArithmetic::ClipSpan span;
    span.t1 = width;
    if (!VornDicomArithmetic::ClipToBox(row, step, low, box.limit, 3, {}, span))
        return false;
    const double lo = span.t0, hi = span.t1;
    if (!(lo < hi) || !(hi - lo < 4.0 * width))
        return false;
    constexpr int kWalk = 3;
    x0 = static_cast<int>(std::min<double>(std::max(std::floor(lo), 0.0), width));
    for (int k = 0; k < kWalk && x0 > 0 && inside(x0 - 1); ++k)
        --x0;
    for (int k = 0; k < kWalk && x0 < width && !inside(x0); ++k)
        ++x0;
    if (x0 >= width || !inside(x0) || (x0 > 0 && inside(x0 - 1)))
        return false;
    x1 = static_cast<int>(std::min<double>(std::max(std::ceil(hi), static_cast<double>(x0 + 1)), width));
    for (int k = 0; k < kWalk && x1 < width && inside(x1); ++k)
        ++x1;
    for (int k = 0; k < kWalk && x1 > x0 + 1 && !inside(x1 - 1); ++k)
        --x1;
    return inside(x1 - 1) && (x1 == width || !inside(x1));
}

template <typename T>
void SliceRows(const RenderVolumeParam& volume, const PixelView& target)
{
    const VoxelGrid<T> g = GridOf<T>(volume);
    const GreyShader shader = ShaderOf<T>(volume);
    const Box box(volume.dims);
    const std::uint32_t background = BackgroundOf(volume);
    const int slab = volume.slabSamples >= 2.0 ? static_cast<int>(std::min<double>(volume.slabSamples, kMaxSlabSamples))
                                               : 1;
    const Vector3D o = volume.origin, xs = volume.xStep, ys = volume.yStep, n = volume.direction;
    const int width = target.GetWidth();

    // Bands of rows drawn in tiles of columns: the rows of a tile read voxel rows that the row
    // before it has just brought into the cache. Bands are handed out one at a time, so that a
    // thread the system holds up delays the frame by one band at most.
    constexpr int kBandRows = 16, kTileColumns = 64;
    const int bands = (target.GetHeight() + kBandRows - 1) / kBandRows;

#pragma omp parallel num_threads(GetRender2DThreadCount())
    {
        const GreyShader::Fast shade = shader.GetFast();
        const VoxelGrid<T> grid = g;
        const double step[3] = {xs.x, xs.y, xs.z};
        int runStart[kBandRows], runEnd[kBandRows];
        double rows[kBandRows][3];
#pragma omp for schedule(dynamic, 1)
        for (int band = 0; band < bands; ++band)
        {
            const int y0 = band * kBandRows, count = std::min(kBandRows, target.GetHeight() - y0);
            int left = width, right = 0;
            for (int r = 0; r < count; ++r)
            {
                const int y = y0 + r;
                unsigned char* out = target.GetRow(y);
                double* row = rows[r];
                row[0] = o.x + ys.x * y;
                row[1] = o.y + ys.y * y;
                row[2] = o.z + ys.z * y;
                int x0 = 0, x1 = 0;
                if (slab == 1 && InsideRun(row, step, width, box, x0, x1))
                {
                    for (int x = 0; x < x0; ++x)
                        StorePixel(out + 4 * x, background);
                    for (int x = x1; x < width; ++x)
                        StorePixel(out + 4 * x, background);
                    runStart[r] = x0;
                    runEnd[r] = x1;
                    left = std::min(left, x0);
                    right = std::max(right, x1);
                    continue;
                }
                runStart[r] = runEnd[r] = 0;
                for (int x = 0; x < width; ++x)
                {
                    const double px = row[0] + step[0] * x, py = row[1] + step[1] * x, pz = row[2] + step[2] * x;
                    std::uint32_t word = background;
                    if (box.Holds(px, py, pz))
                    {
                        if (slab == 1)
                            word = shade(Trilinear(grid, px, py, pz));
                        else
                        {
                            double sum = 0.0;
                            int inside = 0;
                            for (int k = 0; k < slab; ++k)
                            {
                                const double t = k - (slab - 1) / 2.0;
                                const double qx = px + n.x * t, qy = py + n.y * t, qz = pz + n.z * t;
                                if (box.Holds(qx, qy, qz))
                                {
                                    sum += Trilinear(grid, qx, qy, qz);
                                    ++inside;
                                }
                            }
                            // An even count has no sample at the centre; the centre stands in when
                            // none is inside.
                            word = shade(inside > 0 ? sum / inside : Trilinear(grid, px, py, pz));
                        }
                    }
                    StorePixel(out + 4 * x, word);
                }
            }
            for (int tile = left; tile < right; tile += kTileColumns)
                for (int r = 0; r < count; ++r)
                {
                    unsigned char* out = target.GetRow(y0 + r);
                    const double* row = rows[r];
                    const int x1 = std::min(runEnd[r], tile + kTileColumns);
                    for (int x = std::max(runStart[r], tile); x < x1; ++x)
                    {
                        // The voxels of a pixel a few ahead, so that their loads overlap this one's.
                        constexpr int kAhead = 8;
                        if (x + kAhead < x1)
                        {
                            const int xa = x + kAhead;
                            Prefetch(grid, static_cast<int>(row[0] + step[0] * xa),
                                     static_cast<int>(row[1] + step[1] * xa), static_cast<int>(row[2] + step[2] * xa));
                        }
                        const double px = row[0] + step[0] * x, py = row[1] + step[1] * x, pz = row[2] + step[2] * x;
                        const int i = static_cast<int>(px), j = static_cast<int>(py), k = static_cast<int>(pz);
                        StorePixel(out + 4 * x, shade(TrilinearAt(grid, i, j, k, px - i, py - j, pz - k)));
                    }
                }
        }
    }
}

// --- Rays -----------------------------------------------------------------------------------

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
bool BeginWalk(RayWalk& r, const Vector3D& a, const Vector3D& e, int n, const RayLimits& limits)
{
    Vector3D d = e - a;
    const double length = d.Length();
    if (length >= 1e-7)
        d = Vector3D(d.x / length, d.y / length, d.z / length);
    const double c = length / n;
    r.m = kNoSample;
    r.floor = std::max(r.m, limits.skipBelow);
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

struct BrickGrid
{
    const std::int32_t* top = nullptr; // null: no skipping
    std::int64_t columns = 0, rows = 0;
};

// Takes the ray's samples (sample j at a + d * (j * n)) up to about the slab limit on `axis`
// (where a ray pauses changes the order of the work, never its result). False once the ray is
// finished. Bricks are looked at as the ray enters them: a brick that cannot raise the maximum is
// passed over, and within a brick the samples are taken until the ray leaves it or the maximum
// has risen to its largest voxel. The state is worked on in locals (stores into the walk could
// alias its own fields and would force reloads on every sample).
template <typename T>
inline bool WalkUntil(RayWalk& r, int axis, double limit, int n, const VoxelGrid<T>& grid, const BrickGrid& bricks,
                      const RayLimits& limits)
{
    constexpr int shift = VolumeMaxima::kBrickShift;
    const VoxelGrid<T> g = grid;
    const double a0 = r.a[0], a1 = r.a[1], a2 = r.a[2], d0 = r.d[0], d1 = r.d[1], d2 = r.d[2];
    const double stopAt = limits.stopAt, skipBelow = limits.skipBelow;
    const std::int32_t* const tops = bricks.top;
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
            top = tops[bx + bricks.columns * (by + bricks.rows * bz)];
            if (top <= floor)
            {
                j += longSteps ? 1 : SamplesInBrick(p, b, r.step, r.inverse);
                continue;
            }
        }
        for (;;)
        {
            const double v = TrilinearAt(g, b[0], b[1], b[2], p[0] - b[0], p[1] - b[1], p[2] - b[2]);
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

// One plane of the sweep for the pixels x0..x1 of a view row: TrilinearAt's arithmetic with the
// plane's and the row's taps fixed. A zero fraction weighs its neighbour 0 and itself 1, so the
// sum is the near term alone and the far voxels are not read (FlatY, FlatZ). With Unit the
// pixels read consecutive columns (offset + 1 each, neighbour at + 1).
template <typename T, bool FlatY, bool FlatZ, bool Unit>
inline __attribute__((always_inline)) void SweepSegmentBody(const T* base, const ColumnTaps& c, int x0, int x1,
                                                            double fy, double gy, std::int64_t dy, double fz, double gz,
                                                            std::int64_t dz, double* m)
{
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
__attribute__((target("avx2"))) void SweepSegmentAvx2(const T* base, const ColumnTaps& c, int x0, int x1, double fy,
                                                      double gy, std::int64_t dy, double fz, double gz, std::int64_t dz,
                                                      double* m)
{
    SweepSegmentBody<T, FlatY, FlatZ, Unit>(base, c, x0, x1, fy, gy, dy, fz, gz, dz, m);
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

template <typename T, bool FlatY, bool FlatZ, bool Unit>
void SweepSegment(const T* base, const ColumnTaps& c, int x0, int x1, double fy, double gy, std::int64_t dy, double fz,
                  double gz, std::int64_t dz, double* m)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasAvx2())
        return SweepSegmentAvx2<T, FlatY, FlatZ, Unit>(base, c, x0, x1, fy, gy, dy, fz, gz, dz, m);
#endif
    SweepSegmentBody<T, FlatY, FlatZ, Unit>(base, c, x0, x1, fy, gy, dy, fz, gz, dz, m);
}

template <typename T, bool Unit>
void SweepSegment(const T* base, const ColumnTaps& c, int x0, int x1, double fy, double gy, std::int64_t dy,
                  double fz, double gz, std::int64_t dz, double* m)
{
    if (fy == 0.0 && fz == 0.0)
        SweepSegment<T, true, true, Unit>(base, c, x0, x1, fy, gy, dy, fz, gz, dz, m);
    else if (fz == 0.0)
        SweepSegment<T, false, true, Unit>(base, c, x0, x1, fy, gy, dy, fz, gz, dz, m);
    else if (fy == 0.0)
        SweepSegment<T, true, false, Unit>(base, c, x0, x1, fy, gy, dy, fz, gz, dz, m);
    else
        SweepSegment<T, false, false, Unit>(base, c, x0, x1, fy, gy, dy, fz, gz, dz, m);
}

// Rays along the slices or along the rows, with the view's x along the columns and its y along
// the remaining axis: every ray that meets the volume samples the same planes, and each pixel keeps
// its own column and row position. The planes are then swept one after the other for a band of
// view rows, reading the voxels in memory order, with the very arithmetic of TrilinearAt. Segments
// of 32 pixels skip a plane when the row maxima show that it cannot change them. False when the
// geometry is not of this kind.
template <typename T>
bool SweepRays(const VoxelGrid<T>& g, const RenderVolumeParam& volume, int n, const RayLimits& limits,
               const VolumeMaxima* maxima, const GreyShader& shader, std::uint32_t background, const PixelView& target)
{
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
    const std::uint64_t bounds[3] = {static_cast<std::uint64_t>(g.dims[0] - 1),
                                     static_cast<std::uint64_t>(g.dims[1] - 1),
                                     static_cast<std::uint64_t>(g.dims[2] - 1)};
    Vector3D start(0.0, 0.0, 0.0);
    (axis == 1 ? start.y : start.z) = Component(o, axis);
    Vector3D end = start + dir;
    if (!ClipRayToVolume(bounds, start, end))
    {
        Fill(target, background);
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
    auto tap = [&](double v, int along)
    {
        Tap t;
        t.index = static_cast<int>(v);
        t.f = v - t.index;
        t.g = 1 - t.f;
        t.offset = t.index * g.stride[along];
        t.next = t.index < g.dims[along] - 1 ? g.stride[along] : 0;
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
        if (!onGrid(u, g.dims[0]))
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
        int lo = g.dims[0], hi = 0;
        bool consecutive = true;
        const int x0 = first + s * kSegment, x1 = std::min(last, x0 + kSegment);
        for (int x = x0; x < x1; ++x)
        {
            const Tap& t = columns[static_cast<std::size_t>(x)];
            lo = std::min(lo, t.index);
            hi = std::max(hi, t.index + (t.next != 0 ? 1 : 0));
            consecutive = consecutive && t.next == 1 && t.offset == columns[static_cast<std::size_t>(x0)].offset + (x - x0);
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
                rowInside[static_cast<std::size_t>(r)] = onGrid(v, g.dims[across]) && first < last;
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
                    const T* base = g.data + ty.offset + tz.offset;
                    double* mr = m.data() + static_cast<std::size_t>(r) * width;
                    double* lr = lowest.data() + static_cast<std::size_t>(r) * segments;
                    // The segment maxima of the voxel rows this plane reads for the row (one to four:
                    // a row whose fraction is 0 weighs its neighbour 0).
                    const std::int32_t* rowTops[4];
                    int tops = 0;
                    if (maxima)
                        for (int yi = ty.index; yi <= ty.index + (ty.next != 0 && ty.f != 0.0 ? 1 : 0); ++yi)
                            for (int zi = tz.index; zi <= tz.index + (tz.next != 0 && tz.f != 0.0 ? 1 : 0); ++zi)
                                rowTops[tops++] = maxima->GetRowSegments(yi, zi);
                    for (int sgm = 0; sgm < segments; ++sgm)
                    {
                        const double low = lr[sgm];
                        if (low >= limits.stopAt)
                            continue;
                        if (tops > 0)
                        {
                            std::int32_t top = std::numeric_limits<std::int32_t>::min();
                            for (int q = segmentLow[static_cast<std::size_t>(sgm)];
                                 q <= segmentHigh[static_cast<std::size_t>(sgm)]; ++q)
                                for (int t = 0; t < tops; ++t)
                                    top = std::max(top, rowTops[t][q]);
                            if (top <= std::max(low, limits.skipBelow))
                                continue;
                        }
                        const int x0 = first + sgm * kSegment, x1 = std::min(last, x0 + kSegment);
                        if (unit[static_cast<std::size_t>(sgm)])
                            SweepSegment<T, true>(base, taps, x0, x1, ty.f, ty.g, ty.next, tz.f, tz.g, tz.next, mr);
                        else
                            SweepSegment<T, false>(base, taps, x0, x1, ty.f, ty.g, ty.next, tz.f, tz.g, tz.next, mr);
                        // The segment's lowest maximum, for the tests above; renewed every fourth
                        // plane (an older one is lower, so the tests only pass less often).
                        if ((j & 3) == 3 || j + 1 == count)
                        {
                            double least = mr[x0];
                            for (int x = x0 + 1; x < x1; ++x)
                                least = least < mr[x] ? least : mr[x];
                            lr[sgm] = least;
                        }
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
                    StorePixel(out + 4 * x, hit ? shader.Shade(mr[x]) : background);
                }
            }
        }
    }
    return true;
}

template <typename T>
void CastRows(const RenderVolumeParam& volume, int n, const PixelView& target)
{
    const VoxelGrid<T> g = GridOf<T>(volume);
    const GreyShader shader = ShaderOf<T>(volume);
    const RayLimits limits = LimitsOf(volume);
    const VolumeMaxima* maxima = volume.maxima && volume.maxima->Describes(volume) ? volume.maxima : nullptr;
    const std::uint64_t bounds[3] = {BoundOf(g.dims[0]), BoundOf(g.dims[1]), BoundOf(g.dims[2])};
    const std::uint32_t background = BackgroundOf(volume);
    if (SweepRays(g, volume, n, limits, maxima, shader, background, target))
        return;
    const Vector3D o = volume.origin, xs = volume.xStep, ys = volume.yStep, dir = volume.direction;
    const int width = target.GetWidth(), height = target.GetHeight();
    BrickGrid bricks;
    if (maxima)
    {
        bricks.top = maxima->GetBrickData();
        bricks.columns = maxima->GetBrickCount(0);
        bricks.rows = maxima->GetBrickCount(1);
    }
    // Slabs across the axis the rays run most along, in the order the rays meet them.
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(Component(dir, k)) > std::fabs(Component(dir, axis)))
            axis = k;
    const bool rising = Component(dir, axis) >= 0.0;
    constexpr int kSlab = 16, kTile = 16;
    const int slabs = (g.dims[axis] + kSlab - 1) / kSlab;
    const int tilesAcross = (width + kTile - 1) / kTile;
    const int tiles = tilesAcross * ((height + kTile - 1) / kTile);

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
                    std::uint32_t word = background;
                    if (ClipRayToVolume(bounds, a, e))
                    {
                        RayWalk& walk = walks[started];
                        walk.x = x;
                        walk.y = y;
                        if (BeginWalk(walk, a, e, n, limits))
                            active.push_back(static_cast<int>(started++));
                        word = shader.Shade(kNoSample);
                    }
                    StorePixel(out + 4 * x, word);
                }
            }
            for (int q = 0; !active.empty(); ++q)
            {
                const int slab = rising ? q : slabs - 1 - q;
                // The last slab takes whatever is left.
                const double limit = rising ? (q + 1 >= slabs ? std::numeric_limits<double>::infinity()
                                                              : static_cast<double>((slab + 1) * kSlab))
                                            : (slab <= 0 ? -std::numeric_limits<double>::infinity()
                                                         : static_cast<double>(slab * kSlab));
                std::size_t kept = 0;
                for (std::size_t idx = 0; idx < active.size(); ++idx)
                {
                    // The voxels of a ray a few places on, so that their loads overlap this one's.
                    constexpr std::size_t kAhead = 6;
                    if (idx + kAhead < active.size())
                    {
                        const RayWalk& next = walks[static_cast<std::size_t>(active[idx + kAhead])];
                        const double t = static_cast<double>(next.j * n);
                        Prefetch(g, static_cast<int>(next.a[0] + next.d[0] * t),
                                 static_cast<int>(next.a[1] + next.d[1] * t), static_cast<int>(next.a[2] + next.d[2] * t));
                    }
                    const int k = active[idx];
                    RayWalk& walk = walks[static_cast<std::size_t>(k)];
                    if (WalkUntil(walk, axis, limit, n, g, bricks, limits))
                        active[kept++] = k;
                    else
                        StorePixel(target.GetRow(walk.y) + 4 * walk.x, shader.Shade(walk.m));
                }
                active.resize(kept);
            }
        }
    }
}

template <typename T>
void CastTyped(const RenderVolumeParam& volume, int n, const PixelView& target)
{
    CastRows<T>(volume, n, target);
}

// --- Layers ---------------------------------------------------------------------------------

void Blend(const PixelView& target, const PixelView& layer, double ratio)
{
    const int width = target.GetWidth();
    const double keep = 1.0 - ratio;

#pragma omp parallel for schedule(static) num_threads(GetRender2DThreadCount())
    for (int y = 0; y < target.GetHeight(); ++y)
    {
        unsigned char* out = target.GetRow(y);
        const unsigned char* in = layer.GetConstRow(y);
        for (int i = 0; i < 4 * width; i += 4)
            for (int c = 0; c < 3; ++c)
            {
                // A ratio outside 0..1 could leave the byte range; the conversion would be undefined.
                const double v = keep * out[i + c] + ratio * in[i + c];
                out[i + c] = static_cast<unsigned char>(v <= 0.0 ? 0.0 : (v >= 255.0 ? 255.0 : v));
            }
    }
}

void DrawSliceLayer(const RenderVolumeParam& volume, const PixelView& layer)
{
    if (!WithVoxelType(volume, [&](auto type) { SliceRows<std::remove_cv_t<std::remove_pointer_t<decltype(type)>>>(volume, layer); }))
        Fill(layer, BackgroundOf(volume));
}

void DrawRayLayer(const RenderVolumeParam& volume, int n, const PixelView& layer, VolumeLayers& buffers)
{
    if (n < 2)
    {
        CastMIPRays(volume, 1, layer);
        return;
    }
    const int width = (layer.GetWidth() + n - 1) / n;
    const int height = (layer.GetHeight() + n - 1) / n;
    if (width <= 2 || !IsDrawable(volume))
    {
        Fill(layer, BackgroundOf(volume));
        return;
    }
    RenderVolumeParam reduced = volume;
    reduced.xStep = volume.xStep * n;
    reduced.yStep = volume.yStep * n;
    const PixelView image = buffers.GetReduced(width, height);
    CastMIPRays(reduced, n, image);

    Render2DParam enlarge;
    enlarge.xStep = VornDicomArithmetic::Vector2D(1.0 / n, 0.0);
    enlarge.yStep = VornDicomArithmetic::Vector2D(0.0, 1.0 / n);
    for (int c = 0; c < 3; ++c)
        enlarge.background[c] = volume.background[c];
    Render2DImage(PixelView::Packed(PixelFormat::Bgra32(), width, height, image.GetConstBuffer()), enlarge, layer);
}

template <typename Draw>
void DrawLayers(const RenderVolumeParam* records, int count, const PixelView& target, VolumeLayers* layers,
                Draw&& draw)
{
    if (!records || count < 1 || !TargetHolds(target))
        return;
    VolumeLayers local;
    VolumeLayers& buffers = layers ? *layers : local;
    draw(records[0], target, buffers);
    for (int k = 1; k < count; ++k)
    {
        const PixelView layer = buffers.GetLayer(k, target.GetWidth(), target.GetHeight());
        draw(records[k], layer, buffers);
        Blend(target, layer, records[k].blendRatio);
    }
}

} // namespace

bool SampleTrilinear(const RenderVolumeParam& volume, double x, double y, double z, double& value)
{
    if (!Box(volume.dims).Holds(x, y, z))
        return false;
    return WithVoxelType(volume,
                         [&](auto type)
                         {
                             using T = std::remove_cv_t<std::remove_pointer_t<decltype(type)>>;
                             value = Trilinear(GridOf<T>(volume), x, y, z);
                         });
}

bool ClipRayToVolume(const std::uint64_t bounds[3], Vector3D& start, Vector3D& end)
{
    const double s[3] = {start.x, start.y, start.z};
    const double e[3] = {end.x, end.y, end.z};
    double limit[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!std::isfinite(s[axis]) || !std::isfinite(e[axis]) || bounds[axis] > (1ull << 31))
            return false;
        limit[axis] = static_cast<double>(bounds[axis]);
    }
    const double delta[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
    const double zero[3] = {0.0, 0.0, 0.0};
    // A ray parallel to the faces of an axis on the first or last voxel plane, put a rounding
    // error outside it by the view's geometry, still runs through the voxels.
    VornDicomArithmetic::ClipSpan span;
    if (!VornDicomArithmetic::ClipToBox(s, delta, zero, limit, 3, {kFaceTolerance, kFaceTolerance}, span))
        return false;
    double a[3], b[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        a[axis] = std::min(std::max(s[axis] + span.t0 * delta[axis], 0.0), limit[axis]);
        b[axis] = std::min(std::max(s[axis] + span.t1 * delta[axis], 0.0), limit[axis]);
    }
    // A point moved onto a face lies on it exactly: rays that enter through the same face then
    // sample the same planes.
    if (span.entryAxis >= 0)
        a[span.entryAxis] = delta[span.entryAxis] > 0.0 ? 0.0 : limit[span.entryAxis];
    if (span.exitAxis >= 0)
        b[span.exitAxis] = delta[span.exitAxis] > 0.0 ? limit[span.exitAxis] : 0.0;
    start = Vector3D(a[0], a[1], a[2]);
    end = Vector3D(b[0], b[1], b[2]);
    return true;
}

void RenderMPRSlice(const RenderVolumeParam& volume, const PixelView& target)
{
    if (TargetHolds(target))
        DrawSliceLayer(volume, target);
}

void CastMIPRays(const RenderVolumeParam& volume, int sampleStep, const PixelView& target)
{
    if (!TargetHolds(target))
        return;
    const int n = std::max(1, sampleStep);
    if (!WithVoxelType(volume,
                       [&](auto type)
                       { CastTyped<std::remove_cv_t<std::remove_pointer_t<decltype(type)>>>(volume, n, target); }))
        Fill(target, BackgroundOf(volume));
}

void RenderMPRVolumes(const RenderVolumeParam* records, int count, const PixelView& target, VolumeLayers* layers)
{
    DrawLayers(records, count, target, layers,
               [](const RenderVolumeParam& volume, const PixelView& layer, VolumeLayers&)
               { DrawSliceLayer(volume, layer); });
}

void RenderMIPVolumes(const RenderVolumeParam* records, int count, int levelOfDetail, const PixelView& target,
                      VolumeLayers* layers)
{
    DrawLayers(records, count, target, layers,
               [levelOfDetail](const RenderVolumeParam& volume, const PixelView& layer, VolumeLayers& buffers)
               { DrawRayLayer(volume, levelOfDetail, layer, buffers); });
}

} // namespace VornDicomScene
