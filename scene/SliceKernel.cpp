#include "scene/SliceKernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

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
template <typename T>
using RunDrawer = void (*)(const VolumeView& grid, const GreyShader::Fast& shade, const double row[3],
                           const double step[3], int x0, int x1, unsigned char* out);

template <typename T>
void InsideRunPairs(const VolumeView& grid, const GreyShader::Fast& shade, const double row[3], const double step[3],
                    int x0, int x1, unsigned char* out)
{
    for (int x = x0; x < x1; ++x)
    {
        // The voxels of a pixel a few ahead, so that their loads overlap this one's.
        constexpr int kAhead = 8;
        if (x + kAhead < x1)
        {
            const int xa = x + kAhead;
            Prefetch<T>(grid, static_cast<int>(row[0] + step[0] * xa), static_cast<int>(row[1] + step[1] * xa),
                        static_cast<int>(row[2] + step[2] * xa));
        }
        const double px = row[0] + step[0] * x, py = row[1] + step[1] * x, pz = row[2] + step[2] * x;
        const int i = static_cast<int>(px), j = static_cast<int>(py), k = static_cast<int>(pz);
        StorePixel(out + 4 * x, shade(TrilinearAt<T>(grid, i, j, k, px - i, py - j, pz - k)));
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four pixels at a time: each lane does the very operations of InsideRunPairs (AVX2 brings no
// fused multiply-add, and floor(v + 0.5) is its half-up rounding), so the bytes are the same. The
// x pairs of the eight neighbours are gathered as 32-bit words, so a group whose words would
// reach past the end of a voxel row, or that the shader's table does not cover, is drawn pixel by
// pixel.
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

template <typename T>
__attribute__((target("avx2"))) void InsideRunAvx2(const VolumeView& grid, const GreyShader::Fast& shade,
                                                   const double row[3], const double step[3], int x0, int x1,
                                                   unsigned char* out)
{
    const int* base = reinterpret_cast<const int*>(grid.GetData<T>());
    constexpr int kScale = sizeof(T);
    const __m128i lastPair = _mm_set1_epi32(grid.GetDim(0) - static_cast<int>(4 / sizeof(T)));
    const __m128i lastRow = _mm_set1_epi32(grid.GetDim(1) - 1), lastSlice = _mm_set1_epi32(grid.GetDim(2) - 1);
    const __m128i rowStride = _mm_set1_epi32(static_cast<int>(grid.GetStride(1)));
    const __m128i sliceStride = _mm_set1_epi32(static_cast<int>(grid.GetStride(2)));
    const __m256i rowStride64 = _mm256_cvtepi32_epi64(rowStride), sliceStride64 = _mm256_cvtepi32_epi64(sliceStride);
    const __m256d rx = _mm256_set1_pd(row[0]), ry = _mm256_set1_pd(row[1]), rz = _mm256_set1_pd(row[2]);
    const __m256d sx = _mm256_set1_pd(step[0]), sy = _mm256_set1_pd(step[1]), sz = _mm256_set1_pd(step[2]);
    const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5);
    const __m256d typeMin = _mm256_set1_pd(shade.typeMin), typeMax = _mm256_set1_pd(shade.typeMax);
    const __m128i below = _mm_set1_epi32(static_cast<int>(shade.first - 1));
    const __m128i top = _mm_set1_epi32(static_cast<int>(shade.count + 1)), zero = _mm_setzero_si128();
    const int* table = reinterpret_cast<const int*>(shade.table);
    int x = x0;
    for (; x + 4 <= x1; x += 4)
    {
        // The voxels of the group after next: the loads of a gather wait for their lines one by
        // one, a prefetch lets them arrive meanwhile.
        constexpr int kAhead = 8;
        if (x + kAhead < x1)
        {
            const int a = x + kAhead;
            Prefetch<T>(grid, static_cast<int>(row[0] + step[0] * a), static_cast<int>(row[1] + step[1] * a),
                        static_cast<int>(row[2] + step[2] * a));
        }
        const __m256d xs = _mm256_add_pd(_mm256_set1_pd(x), _mm256_set_pd(3, 2, 1, 0));
        const __m256d px = _mm256_add_pd(rx, _mm256_mul_pd(sx, xs));
        const __m256d py = _mm256_add_pd(ry, _mm256_mul_pd(sy, xs));
        const __m256d pz = _mm256_add_pd(rz, _mm256_mul_pd(sz, xs));
        const __m128i i = _mm256_cvttpd_epi32(px), j = _mm256_cvttpd_epi32(py), k = _mm256_cvttpd_epi32(pz);
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(i, lastPair)))
        {
            InsideRunPairs<T>(grid, shade, row, step, x, x + 4, out);
            continue;
        }
        const __m256i at = _mm256_add_epi64(
            _mm256_cvtepi32_epi64(i), _mm256_add_epi64(_mm256_mul_epi32(_mm256_cvtepi32_epi64(j), rowStride64),
                                                       _mm256_mul_epi32(_mm256_cvtepi32_epi64(k), sliceStride64)));
        // The last row and slice are their own neighbours.
        const __m256i dy = _mm256_cvtepi32_epi64(_mm_and_si128(_mm_cmpgt_epi32(lastRow, j), rowStride));
        const __m256i dz = _mm256_cvtepi32_epi64(_mm_and_si128(_mm_cmpgt_epi32(lastSlice, k), sliceStride));
        const __m128i w00 = _mm256_i64gather_epi32(base, at, kScale);
        const __m128i w10 = _mm256_i64gather_epi32(base, _mm256_add_epi64(at, dy), kScale);
        const __m128i w01 = _mm256_i64gather_epi32(base, _mm256_add_epi64(at, dz), kScale);
        const __m128i w11 = _mm256_i64gather_epi32(base, _mm256_add_epi64(_mm256_add_epi64(at, dz), dy), kScale);

        const __m256d fx = _mm256_sub_pd(px, _mm256_cvtepi32_pd(i)), gx = _mm256_sub_pd(one, fx);
        const __m256d fy = _mm256_sub_pd(py, _mm256_cvtepi32_pd(j)), gy = _mm256_sub_pd(one, fy);
        const __m256d fz = _mm256_sub_pd(pz, _mm256_cvtepi32_pd(k)), gz = _mm256_sub_pd(one, fz);
        const __m256d y0 =
            _mm256_add_pd(_mm256_mul_pd(gy, LerpPairs<T>(w00, gx, fx)), _mm256_mul_pd(fy, LerpPairs<T>(w10, gx, fx)));
        const __m256d y1 =
            _mm256_add_pd(_mm256_mul_pd(gy, LerpPairs<T>(w01, gx, fx)), _mm256_mul_pd(fy, LerpPairs<T>(w11, gx, fx)));
        const __m256d v = _mm256_add_pd(_mm256_mul_pd(gz, y0), _mm256_mul_pd(fz, y1));

        const __m256d rounded = _mm256_floor_pd(_mm256_add_pd(v, half));
        const __m256d inType =
            _mm256_and_pd(_mm256_cmp_pd(rounded, typeMin, _CMP_GE_OQ), _mm256_cmp_pd(rounded, typeMax, _CMP_LE_OQ));
        if (shade.valid && _mm256_movemask_pd(inType) == 0xF)
        {
            const __m128i entry =
                _mm_min_epi32(_mm_max_epi32(_mm_sub_epi32(_mm256_cvttpd_epi32(rounded), below), zero), top);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_i32gather_epi32(table, entry, 4));
            continue;
        }
        alignas(32) double values[4];
        _mm256_store_pd(values, v);
        for (int lane = 0; lane < 4; ++lane)
            StorePixel(out + 4 * (x + lane), shade(values[lane]));
    }
    InsideRunPairs<T>(grid, shade, row, step, x, x1, out);
}
#endif

template <typename T>
RunDrawer<T> ChooseRun(const VolumeView& grid, SliceLanes lanes)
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
    const RunDrawer<T> run = ChooseRun<T>(view, lanes);
    const GreyShader shader = ShaderOf<T>(volume);
    const Box box(volume.dims);
    const std::uint32_t background = BackgroundOf(volume);
    const int slab =
        volume.slabSamples >= 2.0 ? static_cast<int>(std::min<double>(volume.slabSamples, kMaxSlabSamples)) : 1;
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
        const VolumeView grid = view;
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
                            word = shade(Trilinear<T>(grid, px, py, pz));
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
                                    sum += Trilinear<T>(grid, qx, qy, qz);
                                    ++inside;
                                }
                            }
                            // An even count has no sample at the centre; the centre stands in when
                            // none is inside.
                            word = shade(inside > 0 ? sum / inside : Trilinear<T>(grid, px, py, pz));
                        }
                    }
                    StorePixel(out + 4 * x, word);
                }
            }
            for (int tile = left; tile < right; tile += kTileColumns)
                for (int r = 0; r < count; ++r)
                {
                    const int x1 = std::min(runEnd[r], tile + kTileColumns);
                    const int x0 = std::max(runStart[r], tile);
                    if (x0 < x1)
                        run(grid, shade, rows[r], step, x0, x1, target.GetRow(y0 + r));
                }
        }
    }
}

} // namespace

bool SliceHasAvx2Lanes()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

void DrawSlice(const RenderVolumeParam& volume, const PixelView& layer, SliceLanes lanes)
{
    const VolumeView view = VolumeOf(volume);
    if (!WithVoxelType(view, [&](auto type) { SliceRows<typename decltype(type)::Type>(view, volume, layer, lanes); }))
        Fill(layer, BackgroundOf(volume));
}

} // namespace VolumeKernel
} // namespace VornDicomScene
