#pragma once

// What the slice and ray kernels share: the record's voxels as a view, trilinear sampling, the
// voxel box, the window's shading and the target's background.

#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scene/GreyShader.h"
#include "scene/PixelView.h"
#include "scene/Render2DImage.h"
#include "scene/RenderVolumeParam.h"
#include "scene/VolumeView.h"

namespace VornDicomScene
{
namespace VolumeKernel
{

// A coordinate this close to a face of the voxel box counts as on it.
constexpr double kFaceTolerance = 1e-7;

/// A writable Bgra32 view at least 3 pixels wide.
bool TargetHolds(const PixelView& target);
std::uint32_t BackgroundOf(const RenderVolumeParam& volume);
void Fill(const PixelView& target, std::uint32_t word);

/// Whether the processor has AVX2, asked once; the kernels choose their wide code by it at run time
/// (an ifunc's resolver would run before the sanitizers are ready).
bool ProcessorHasAvx2();

/// The record's voxels when the kernels draw them (one sample of 8 or 16 bits, voxels present);
/// otherwise an invalid view.
VolumeView VolumeOf(const RenderVolumeParam& volume);

template <typename T>
struct VoxelType
{
    using Type = T;
};

/// Calls f with VoxelType<T> for the view's element type T; false for an invalid view or a type
/// the kernels do not draw.
template <typename F>
bool WithVoxelType(const VolumeView& view, F&& f)
{
    if (!view.IsValid())
        return false;
    switch (view.GetSampleType())
    {
    case SampleType::UInt8:
        f(VoxelType<std::uint8_t>());
        return true;
    case SampleType::Int8:
        f(VoxelType<std::int8_t>());
        return true;
    case SampleType::UInt16:
        f(VoxelType<std::uint16_t>());
        return true;
    case SampleType::Int16:
        f(VoxelType<std::int16_t>());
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
    static __m128i Load(const std::int16_t* p)
    {
        return PairLoader<std::uint16_t>::Load(reinterpret_cast<const std::uint16_t*>(p));
    }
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
    static __m128i Load(const std::int8_t* p)
    {
        return PairLoader<std::uint8_t>::Load(reinterpret_cast<const std::uint8_t*>(p));
    }
    static __m128i First(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 24), 24); }
    static __m128i Second(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 24); }
};

#endif

// The sample at base voxel (i, j, k) with fractions fx, fy, fz. Every caller keeps its points
// finite and within (-1, dims) on each axis (the slice kernels test the box, the rays are clipped
// to it), so the truncated coordinates are valid indices. Inside the last column the x pairs are
// worked two at a time; each lane does the very operations of the scalar lines below.
template <typename T>
inline double TrilinearAt(const VolumeView& g, int i, int j, int k, double fx, double fy, double fz)
{
    const double gx = 1 - fx, gy = 1 - fy, gz = 1 - fz;
    const std::int64_t dy = j < g.GetDim(1) - 1 ? g.GetStride(1) : 0;
    const std::int64_t dz = k < g.GetDim(2) - 1 ? g.GetStride(2) : 0;
    const T* p = g.GetData<T>() + i + g.GetStride(1) * j + g.GetStride(2) * k;
#if defined(__SSE2__)
    if (i < g.GetDim(0) - 1)
    {
        using L = PairLoader<T>;
        // Lanes: (y, z), (y + 1, z), (y, z + 1), (y + 1, z + 1).
        const __m128i v = _mm_unpacklo_epi64(_mm_unpacklo_epi32(L::Load(p), L::Load(p + dy)),
                                             _mm_unpacklo_epi32(L::Load(p + dz), L::Load(p + dz + dy)));
        const __m128i first = L::First(v), second = L::Second(v);
        const __m128d vgx = _mm_set1_pd(gx), vfx = _mm_set1_pd(fx);
        // x00 x10, then x01 x11.
        const __m128d near =
            _mm_add_pd(_mm_mul_pd(vgx, _mm_cvtepi32_pd(first)), _mm_mul_pd(vfx, _mm_cvtepi32_pd(second)));
        const __m128d far = _mm_add_pd(_mm_mul_pd(vgx, _mm_cvtepi32_pd(_mm_srli_si128(first, 8))),
                                       _mm_mul_pd(vfx, _mm_cvtepi32_pd(_mm_srli_si128(second, 8))));
        // y0 y1 = gy * (x00 x01) + fy * (x10 x11).
        const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(gy), _mm_unpacklo_pd(near, far)),
                                     _mm_mul_pd(_mm_set1_pd(fy), _mm_unpackhi_pd(near, far)));
        return gz * _mm_cvtsd_f64(y) + fz * _mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
    }
    const std::int64_t dx = 0; // the last column is its own neighbour
#else
    const std::int64_t dx = i < g.GetDim(0) - 1 ? 1 : 0;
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
inline double Trilinear(const VolumeView& g, double x, double y, double z)
{
    const int i = static_cast<int>(x), j = static_cast<int>(y), k = static_cast<int>(z);
    return TrilinearAt<T>(g, i, j, k, x - i, y - j, z - k);
}

// Asks for the cache lines of the eight voxels based at (i, j, k), an inside voxel. The addresses
// are plain integers: a neighbour beyond the last row or slice is only a hint that is never read.
template <typename T>
inline void Prefetch(const VolumeView& g, int i, int j, int k)
{
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(g.GetVoxels()) +
                              sizeof(T) * static_cast<std::uintptr_t>(i + g.GetStride(1) * j + g.GetStride(2) * k);
    const std::uintptr_t row = sizeof(T) * static_cast<std::uintptr_t>(g.GetStride(1));
    const std::uintptr_t slice = sizeof(T) * static_cast<std::uintptr_t>(g.GetStride(2));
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

} // namespace VolumeKernel
} // namespace VornDicomScene
