#include "scene/RayWalk.h"

#include <cstddef>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "foundation/ParallelFailure.h"
#include "foundation/StopRequest.h"
#include "scene/Render2DImage.h"
#include "scene/VolumeKernels.h"

namespace VornDicomScene
{
namespace VolumeKernel
{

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

namespace
{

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

} // namespace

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
    VornDicomCommon::ParallelFailure failure;
#pragma omp parallel num_threads(GetRender2DThreadCount())
    {
        std::vector<RayWalk> walks;
        std::vector<int> active;
        failure.Run([&] {
            walks.resize(static_cast<std::size_t>(kTile) * kTile);
            active.reserve(walks.size());
        });
#pragma omp for schedule(dynamic, 1)
        for (int tile = 0; tile < tiles; ++tile)
        {
            if (failure.Failed() || stopped())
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
    failure.Rethrow();
}

template void WalkRays<std::uint8_t>(const RayCast&, const PixelView&);
template void WalkRays<std::int8_t>(const RayCast&, const PixelView&);
template void WalkRays<std::uint16_t>(const RayCast&, const PixelView&);
template void WalkRays<std::int16_t>(const RayCast&, const PixelView&);

} // namespace VolumeKernel
} // namespace VornDicomScene
