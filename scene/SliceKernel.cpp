#include "scene/SliceKernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "foundation/BoxClipping.h"
#include "scene/VolumeSampling.h"

namespace VornDicomScene
{
namespace VolumeKernel
{

using VornDicomArithmetic::Vector3D;

namespace
{

// A slab of more samples than this is averaged over this many.
constexpr int kMaxSlabSamples = 1024;

// The run [x0, x1) of view pixels inside the box, for the points row + x * step of one view row,
// found from the exact per-pixel test: on each axis the test holds on an interval of x (rounding
// keeps r + s * x monotonic), so the run is where the first and last pixel pass and their outer
// neighbours fail. False when no such run is found near the estimate (the caller then tests
// every pixel).
bool InsideRun(const double row[3], const double step[3], int width, const Box& box, int& x0, int& x1)
{
    auto inside = [&](int x) { return box.Holds(row[0] + step[0] * x, row[1] + step[1] * x, row[2] + step[2] * x); };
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

// Draws the pixels [x0, x1) of one view row whose points all lie inside the box.
// What the pixels of a row's inside run need: the voxels, the window, the box, the row's first
// point and step, and for a slab the offsets of its samples from a pixel's point.
struct SliceRun
{
    VolumeView grid;
    GreyShader::Fast shade;
    Box box;
    const double* row;
    const double* step;
    int slab;
    const std::array<double, 3>* offsets;
};

// The mean of a slab's samples inside the box at p + offsets (p itself inside). An even count
// has no sample at the centre; the centre stands in when none is inside.
template <typename T>
double SlabMean(const SliceRun& r, double px, double py, double pz)
{
    double sum = 0.0;
    int inside = 0;
    for (int k = 0; k < r.slab; ++k)
    {
        const double qx = px + r.offsets[k][0], qy = py + r.offsets[k][1], qz = pz + r.offsets[k][2];
        if (r.box.Holds(qx, qy, qz))
        {
            sum += Trilinear<T>(r.grid, qx, qy, qz);
            ++inside;
        }
    }
    return inside > 0 ? sum / inside : Trilinear<T>(r.grid, px, py, pz);
}

// Draws the pixels [x0, x1) of a row's inside run into the row's bytes.
using RunDrawer = void (*)(const SliceRun& r, int x0, int x1, unsigned char* out);

template <typename T>
void InsideRunPairs(const SliceRun& run, int x0, int x1, unsigned char* out)
{
    // Copies: the compiler keeps them in registers, where it would reload the caller's after every
    // store into the row's bytes (which may alias any memory).
    const SliceRun r = run;
    const double row[3] = {run.row[0], run.row[1], run.row[2]}, step[3] = {run.step[0], run.step[1], run.step[2]};
    for (int x = x0; x < x1; ++x)
    {
        const double px = row[0] + step[0] * x, py = row[1] + step[1] * x, pz = row[2] + step[2] * x;
        if (r.slab > 1)
        {
            StorePixel(out + 4 * x, r.shade(SlabMean<T>(r, px, py, pz)));
            continue;
        }
        // The voxels of a pixel a few ahead, so that their loads overlap this one's.
        constexpr int kAhead = 8;
        if (x + kAhead < x1)
        {
            const int xa = x + kAhead;
            Prefetch<T>(r.grid, static_cast<int>(row[0] + step[0] * xa), static_cast<int>(row[1] + step[1] * xa),
                        static_cast<int>(row[2] + step[2] * xa));
        }
        const int i = static_cast<int>(px), j = static_cast<int>(py), k = static_cast<int>(pz);
        StorePixel(out + 4 * x, r.shade(TrilinearAt<T>(r.grid, i, j, k, px - i, py - j, pz - k)));
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four pixels at a time: each lane does the very operations of InsideRunPairs (AVX2 brings no
// fused multiply-add, and floor(v + 0.5) is its half-up rounding), so the bytes are the same. The
// x pairs of the eight neighbours are gathered as 32-bit words; a lane whose words would reach
// past the end of its voxel row, or whose value the shader's table does not cover, is done alone.

// The second voxel of each gathered word (a pair of 8-bit voxels brings two more above it).
template <typename T>
inline __m128i SecondOfWord(__m128i w)
{
    return PairLoader<T>::Second(w);
}

template <>
inline __m128i SecondOfWord<std::uint8_t>(__m128i w)
{
    return _mm_and_si128(_mm_srli_epi32(w, 8), _mm_set1_epi32(0xFF));
}

// g * first + f * second of the four x pairs in w.
template <typename T>
__attribute__((target("avx2"))) inline __m256d LerpPairs(__m128i w, __m256d g, __m256d f)
{
    return _mm256_add_pd(_mm256_mul_pd(g, _mm256_cvtepi32_pd(PairLoader<T>::First(w))),
                         _mm256_mul_pd(f, _mm256_cvtepi32_pd(SecondOfWord<T>(w))));
}

// The voxel grid and the window as lanes.
struct Lanes
{
    const int* base;
    __m128i lastPair, lastRow, lastSlice, rowStride, sliceStride;
    __m256i rowStride64, sliceStride64;
    __m256d one, half, typeMin, typeMax;
    __m128i below, top;
};

template <typename T>
__attribute__((target("avx2"))) Lanes LanesOf(const SliceRun& r)
{
    const VolumeView& g = r.grid;
    Lanes c;
    c.base = reinterpret_cast<const int*>(g.GetData<T>());
    c.lastPair = _mm_set1_epi32(g.GetDim(0) - static_cast<int>(4 / sizeof(T)));
    c.lastRow = _mm_set1_epi32(g.GetDim(1) - 1);
    c.lastSlice = _mm_set1_epi32(g.GetDim(2) - 1);
    c.rowStride = _mm_set1_epi32(static_cast<int>(g.GetStride(1)));
    c.sliceStride = _mm_set1_epi32(static_cast<int>(g.GetStride(2)));
    c.rowStride64 = _mm256_cvtepi32_epi64(c.rowStride);
    c.sliceStride64 = _mm256_cvtepi32_epi64(c.sliceStride);
    c.one = _mm256_set1_pd(1.0);
    c.half = _mm256_set1_pd(0.5);
    c.typeMin = _mm256_set1_pd(r.shade.typeMin);
    c.typeMax = _mm256_set1_pd(r.shade.typeMax);
    c.below = _mm_set1_epi32(static_cast<int>(r.shade.first - 1));
    c.top = _mm_set1_epi32(static_cast<int>(r.shade.count + 1));
    return c;
}

// The trilinear samples at four points inside the box.
template <typename T>
__attribute__((target("avx2"), always_inline)) inline __m256d Sample4(const SliceRun& r, const Lanes& c, __m256d px,
                                                                      __m256d py, __m256d pz)
{
    const __m128i i = _mm256_cvttpd_epi32(px), j = _mm256_cvttpd_epi32(py), k = _mm256_cvttpd_epi32(pz);
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(i, c.lastPair)))
    {
        alignas(32) double x[4], y[4], z[4];
        _mm256_store_pd(x, px);
        _mm256_store_pd(y, py);
        _mm256_store_pd(z, pz);
        return _mm256_set_pd(Trilinear<T>(r.grid, x[3], y[3], z[3]), Trilinear<T>(r.grid, x[2], y[2], z[2]),
                             Trilinear<T>(r.grid, x[1], y[1], z[1]), Trilinear<T>(r.grid, x[0], y[0], z[0]));
    }
    const __m256i at = _mm256_add_epi64(_mm256_cvtepi32_epi64(i),
                                        _mm256_add_epi64(_mm256_mul_epi32(_mm256_cvtepi32_epi64(j), c.rowStride64),
                                                         _mm256_mul_epi32(_mm256_cvtepi32_epi64(k), c.sliceStride64)));
    // The last row and slice are their own neighbours.
    const __m256i dy = _mm256_cvtepi32_epi64(_mm_and_si128(_mm_cmpgt_epi32(c.lastRow, j), c.rowStride));
    const __m256i dz = _mm256_cvtepi32_epi64(_mm_and_si128(_mm_cmpgt_epi32(c.lastSlice, k), c.sliceStride));
    constexpr int kScale = sizeof(T);
    const __m128i w00 = _mm256_i64gather_epi32(c.base, at, kScale);
    const __m128i w10 = _mm256_i64gather_epi32(c.base, _mm256_add_epi64(at, dy), kScale);
    const __m128i w01 = _mm256_i64gather_epi32(c.base, _mm256_add_epi64(at, dz), kScale);
    const __m128i w11 = _mm256_i64gather_epi32(c.base, _mm256_add_epi64(_mm256_add_epi64(at, dz), dy), kScale);

    const __m256d fx = _mm256_sub_pd(px, _mm256_cvtepi32_pd(i)), gx = _mm256_sub_pd(c.one, fx);
    const __m256d fy = _mm256_sub_pd(py, _mm256_cvtepi32_pd(j)), gy = _mm256_sub_pd(c.one, fy);
    const __m256d fz = _mm256_sub_pd(pz, _mm256_cvtepi32_pd(k)), gz = _mm256_sub_pd(c.one, fz);
    const __m256d y0 =
        _mm256_add_pd(_mm256_mul_pd(gy, LerpPairs<T>(w00, gx, fx)), _mm256_mul_pd(fy, LerpPairs<T>(w10, gx, fx)));
    const __m256d y1 =
        _mm256_add_pd(_mm256_mul_pd(gy, LerpPairs<T>(w01, gx, fx)), _mm256_mul_pd(fy, LerpPairs<T>(w11, gx, fx)));
    return _mm256_add_pd(_mm256_mul_pd(gz, y0), _mm256_mul_pd(fz, y1));
}

// The window's colours of four values into four pixels.
__attribute__((target("avx2"), always_inline)) inline void Shade4(const SliceRun& r, const Lanes& c, __m256d v,
                                                                  unsigned char* out)
{
    const __m256d rounded = _mm256_floor_pd(_mm256_add_pd(v, c.half));
    const __m256d inType =
        _mm256_and_pd(_mm256_cmp_pd(rounded, c.typeMin, _CMP_GE_OQ), _mm256_cmp_pd(rounded, c.typeMax, _CMP_LE_OQ));
    if (r.shade.valid && _mm256_movemask_pd(inType) == 0xF)
    {
        const __m128i entry = _mm_min_epi32(
            _mm_max_epi32(_mm_sub_epi32(_mm256_cvttpd_epi32(rounded), c.below), _mm_setzero_si128()), c.top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_i32gather_epi32(reinterpret_cast<const int*>(r.shade.table), entry, 4));
        return;
    }
    alignas(32) double values[4];
    _mm256_store_pd(values, v);
    for (int lane = 0; lane < 4; ++lane)
        StorePixel(out + 4 * lane, r.shade(values[lane]));
}

// SlabMean of four points: a lane adds the samples that lie inside the box, in order.
template <typename T>
__attribute__((target("avx2"))) __m256d SlabMean4(const SliceRun& r, const Lanes& c, __m256d px, __m256d py, __m256d pz)
{
    const __m256d low = _mm256_set1_pd(Box::kLow), zero = _mm256_setzero_pd();
    const __m256d limitX = _mm256_set1_pd(r.box.limit[0]), limitY = _mm256_set1_pd(r.box.limit[1]),
                  limitZ = _mm256_set1_pd(r.box.limit[2]);
    __m256d sum = zero, inside = zero;
    for (int k = 0; k < r.slab; ++k)
    {
        __m256d qx = _mm256_add_pd(px, _mm256_set1_pd(r.offsets[k][0]));
        __m256d qy = _mm256_add_pd(py, _mm256_set1_pd(r.offsets[k][1]));
        __m256d qz = _mm256_add_pd(pz, _mm256_set1_pd(r.offsets[k][2]));
        const __m256d holds = _mm256_and_pd(
            _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(qx, low, _CMP_GT_OQ), _mm256_cmp_pd(qx, limitX, _CMP_LT_OQ)),
                          _mm256_and_pd(_mm256_cmp_pd(qy, low, _CMP_GT_OQ), _mm256_cmp_pd(qy, limitY, _CMP_LT_OQ))),
            _mm256_and_pd(_mm256_cmp_pd(qz, low, _CMP_GT_OQ), _mm256_cmp_pd(qz, limitZ, _CMP_LT_OQ)));
        const int mask = _mm256_movemask_pd(holds);
        if (mask == 0)
            continue;
        if (mask != 0xF)
        {
            // Lanes outside sample the first voxel instead, and add nothing.
            qx = _mm256_and_pd(qx, holds);
            qy = _mm256_and_pd(qy, holds);
            qz = _mm256_and_pd(qz, holds);
        }
        sum = _mm256_blendv_pd(sum, _mm256_add_pd(sum, Sample4<T>(r, c, qx, qy, qz)), holds);
        inside = _mm256_add_pd(inside, _mm256_and_pd(holds, c.one));
    }
    __m256d mean = _mm256_div_pd(sum, inside);
    if (_mm256_movemask_pd(_mm256_cmp_pd(inside, zero, _CMP_EQ_OQ)))
        mean = _mm256_blendv_pd(mean, Sample4<T>(r, c, px, py, pz), _mm256_cmp_pd(inside, zero, _CMP_EQ_OQ));
    return mean;
}

template <typename T>
__attribute__((target("avx2"))) void InsideRunAvx2(const SliceRun& run, int x0, int x1, unsigned char* out)
{
    const SliceRun r = run; // kept in registers, as in InsideRunPairs
    const Lanes c = LanesOf<T>(r);
    const double row[3] = {run.row[0], run.row[1], run.row[2]}, step[3] = {run.step[0], run.step[1], run.step[2]};
    const __m256d rx = _mm256_set1_pd(row[0]), ry = _mm256_set1_pd(row[1]), rz = _mm256_set1_pd(row[2]);
    const __m256d sx = _mm256_set1_pd(step[0]), sy = _mm256_set1_pd(step[1]), sz = _mm256_set1_pd(step[2]);
    int x = x0;
    for (; x + 4 <= x1; x += 4)
    {
        const __m256d xs = _mm256_add_pd(_mm256_set1_pd(x), _mm256_set_pd(3, 2, 1, 0));
        const __m256d px = _mm256_add_pd(rx, _mm256_mul_pd(sx, xs));
        const __m256d py = _mm256_add_pd(ry, _mm256_mul_pd(sy, xs));
        const __m256d pz = _mm256_add_pd(rz, _mm256_mul_pd(sz, xs));
        if (r.slab > 1)
        {
            Shade4(r, c, SlabMean4<T>(r, c, px, py, pz), out + 4 * x);
            continue;
        }
        // The voxels of the group after next: the loads of a gather wait for their lines one by
        // one, a prefetch lets them arrive meanwhile.
        constexpr int kAhead = 8;
        if (x + kAhead < x1)
        {
            const int a = x + kAhead;
            Prefetch<T>(r.grid, static_cast<int>(row[0] + step[0] * a), static_cast<int>(row[1] + step[1] * a),
                        static_cast<int>(row[2] + step[2] * a));
        }
        Shade4(r, c, Sample4<T>(r, c, px, py, pz), out + 4 * x);
    }
    InsideRunPairs<T>(run, x, x1, out);
}
#endif

template <typename T>
RunDrawer ChooseRun(const VolumeView& grid, SliceLanes lanes)
{
#if defined(__x86_64__) && defined(__GNUC__)
    // The gathers' offsets are products of 32-bit strides.
    const bool narrowStrides = grid.GetStride(2) <= std::numeric_limits<std::int32_t>::max();
    if (lanes == SliceLanes::Widest && narrowStrides && SliceHasAvx2Lanes())
        return InsideRunAvx2<T>;
#endif
    return InsideRunPairs<T>;
}

template <typename T>
void SliceRows(const VolumeView& view, const RenderVolumeParam& volume, const PixelView& target, SliceLanes lanes)
{
    const RunDrawer run = ChooseRun<T>(view, lanes);
    const GreyShader shader = ShaderOf<T>(volume);
    const Box box(volume.dims);
    const std::uint32_t background = BackgroundOf(volume);
    const int slab =
        volume.slabSamples >= 2.0 ? static_cast<int>(std::min<double>(volume.slabSamples, kMaxSlabSamples)) : 1;
    const Vector3D o = volume.origin, xs = volume.xStep, ys = volume.yStep, n = volume.direction;
    const int width = target.GetWidth();
    std::vector<std::array<double, 3>> offsets(static_cast<std::size_t>(slab));
    for (int k = 0; k < slab; ++k)
    {
        const double t = k - (slab - 1) / 2.0;
        offsets[static_cast<std::size_t>(k)] = {n.x * t, n.y * t, n.z * t};
    }

    // Bands of rows drawn in tiles of columns: the rows of a tile read voxel rows that the row
    // before it has just brought into the cache. Bands are handed out one at a time, so that a
    // thread the system holds up delays the frame by one band at most.
    constexpr int kBandRows = 16, kTileColumns = 64;
    const int bands = (target.GetHeight() + kBandRows - 1) / kBandRows;

#pragma omp parallel num_threads(GetRender2DThreadCount())
    {
        const double step[3] = {xs.x, xs.y, xs.z};
        SliceRun each{view, shader.GetFast(), box, nullptr, step, slab, offsets.data()};
        int runStart[kBandRows], runEnd[kBandRows];
        double rows[kBandRows][3];
        // No barrier of its own: the region's end is the one wait of a slice. Threads that wait
        // passively sleep at a barrier, and each wake-up of the team is paid on every slice.
#pragma omp for schedule(dynamic, 1) nowait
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
                if (InsideRun(row, step, width, box, x0, x1))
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
                each.row = row;
                for (int x = 0; x < width; ++x)
                {
                    const double px = row[0] + step[0] * x, py = row[1] + step[1] * x, pz = row[2] + step[2] * x;
                    if (!box.Holds(px, py, pz))
                        StorePixel(out + 4 * x, background);
                    else
                        InsideRunPairs<T>(each, x, x + 1, out);
                }
            }
            for (int tile = left; tile < right; tile += kTileColumns)
                for (int r = 0; r < count; ++r)
                {
                    const int x1 = std::min(runEnd[r], tile + kTileColumns);
                    const int x0 = std::max(runStart[r], tile);
                    each.row = rows[r];
                    if (x0 < x1)
                        run(each, x0, x1, target.GetRow(y0 + r));
                }
        }
    }
}

} // namespace

bool SliceHasAvx2Lanes()
{
    return ProcessorHasAvx2();
}

void DrawSlice(const RenderVolumeParam& volume, const PixelView& layer, SliceLanes lanes)
{
    const VolumeView view = VolumeOf(volume);
    if (!WithVoxelType(view, [&](auto type) { SliceRows<typename decltype(type)::Type>(view, volume, layer, lanes); }))
        Fill(layer, BackgroundOf(volume));
}

} // namespace VolumeKernel
} // namespace VornDicomScene
