/*
 * Supplies the checks and geometry that volume drawing rests on: whether a target can be drawn
 * into, which element type a record's voxels have, and where a ray enters and leaves them.
 * VolumeOf turns a record into a view, and WithVoxelType turns that view's runtime type into a
 * template argument for the sampler. A record with an unsupported format becomes an invalid view,
 * so the sampler answers false for it.
 */
#include "scene/VolumeSampling.h"

#include <algorithm>
#include <cmath>

#include "foundation/BoxClipping.h"
#include "scene/VolumeKernels.h"

namespace VornDicomScene
{

using VornDicomArithmetic::Vector3D;

namespace VolumeKernel
{

bool ProcessorHasAvx2()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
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

VolumeView VolumeOf(const RenderVolumeParam& volume)
{
    if (volume.format.samplesPerPixel != 1)
        return VolumeView();
    switch (volume.format.sampleType)
    {
    case SampleType::UInt8:
    case SampleType::Int8:
    case SampleType::UInt16:
    case SampleType::Int16:
        return VolumeView(volume.format.sampleType, volume.dims, volume.voxels);
    default:
        return VolumeView();
    }
}

} // namespace VolumeKernel

using namespace VolumeKernel;

bool SampleTrilinear(const RenderVolumeParam& volume, double x, double y, double z, double& value)
{
    // The box is tested before any index is formed, because Trilinear casts the coordinates to
    // int. A NaN fails the comparisons too, and value stays as it was whenever false is returned.
    if (!Box(volume.dims).Holds(x, y, z))
        return false;
    const VolumeView view = VolumeOf(volume);
    return WithVoxelType(view, [&](auto type) { value = Trilinear<typename decltype(type)::Type>(view, x, y, z); });
}

bool ClipRayToVolume(const std::uint64_t bounds[3], Vector3D& start, Vector3D& end)
{
    // Works on copies, so start and end keep their values when the ray misses. With bounds 7, a
    // ray from -2 to 10 on one axis has delta 12, enters at t = 2/12 and leaves at 9/12, giving 0
    // and 7.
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
        // The tolerance lets a point lie slightly outside, so it is clamped back to 0..limit
        // before it can serve as a sample position.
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

} // namespace VornDicomScene
