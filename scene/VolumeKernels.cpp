#include "scene/VolumeKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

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

int Base(double v, int dim)
{
    // The callers keep v finite and within (-1, dim); the clamp only guards the index.
    return std::min(std::max(static_cast<int>(v), 0), dim - 1);
}

template <typename T>
inline double Trilinear(const VoxelGrid<T>& g, double x, double y, double z)
{
    const int i = Base(x, g.dims[0]);
    const int j = Base(y, g.dims[1]);
    const int k = Base(z, g.dims[2]);
    const double fx = x - i, fy = y - j, fz = z - k;
    const double gx = 1 - fx, gy = 1 - fy, gz = 1 - fz;
    const std::int64_t dx = i < g.dims[0] - 1 ? 1 : 0;
    const std::int64_t dy = j < g.dims[1] - 1 ? g.stride[1] : 0;
    const std::int64_t dz = k < g.dims[2] - 1 ? g.stride[2] : 0;
    const T* p = g.data + i + g.stride[1] * j + g.stride[2] * k;
    const double x00 = gx * p[0] + fx * p[dx];
    const double x10 = gx * p[dy] + fx * p[dy + dx];
    const double x01 = gx * p[dz] + fx * p[dz + dx];
    const double x11 = gx * p[dz + dy] + fx * p[dz + dy + dx];
    const double y0 = gy * x00 + fy * x10;
    const double y1 = gy * x01 + fy * x11;
    return gz * y0 + fz * y1;
}

struct Box
{
    double limit[3]; // dims - 0.5

    explicit Box(const int dims[3])
    {
        for (int axis = 0; axis < 3; ++axis)
            limit[axis] = dims[axis] - 0.5;
    }
    bool Holds(double x, double y, double z) const
    {
        return x > -0.5 && x < limit[0] && y > -0.5 && y < limit[1] && z > -0.5 && z < limit[2];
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

#pragma omp parallel for schedule(static) num_threads(GetRender2DThreadCount())
    for (int y = 0; y < target.GetHeight(); ++y)
    {
        unsigned char* out = target.GetRow(y);
        const double rx = o.x + ys.x * y, ry = o.y + ys.y * y, rz = o.z + ys.z * y;
        for (int x = 0; x < width; ++x)
        {
            const double px = rx + xs.x * x, py = ry + xs.y * x, pz = rz + xs.z * x;
            std::uint32_t word = background;
            if (box.Holds(px, py, pz))
            {
                if (slab == 1)
                    word = shader.Shade(Trilinear(g, px, py, pz));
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
                            sum += Trilinear(g, qx, qy, qz);
                            ++inside;
                        }
                    }
                    // An even count has no sample at the centre; the centre stands in when none is inside.
                    word = shader.Shade(inside > 0 ? sum / inside : Trilinear(g, px, py, pz));
                }
            }
            StorePixel(out + 4 * x, word);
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
std::int64_t SamplesInBrick(const double p[3], const int b[3], const double step[3])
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
            k = std::min(k, (end - p[axis] - kMargin) / step[axis]);
        }
        else if (step[axis] < 0.0 && brick > 0)
        {
            const double end = static_cast<double>(brick << VolumeMaxima::kBrickShift);
            k = std::min(k, (p[axis] - end - kMargin) / -step[axis]);
        }
    }
    // Samples j + q with q < k stay inside.
    if (!(k > 1.0))
        return 1;
    if (k > 1e15)
        return std::numeric_limits<std::int64_t>::max() / 4;
    return static_cast<std::int64_t>(std::ceil(k));
}

template <typename T>
double MaximumAlong(const VoxelGrid<T>& g, const VolumeMaxima* maxima, const RayLimits& limits, const Vector3D& a,
                    const Vector3D& e, int n)
{
    Vector3D d = e - a;
    const double length = d.Length();
    if (length >= 1e-7)
        d = Vector3D(d.x / length, d.y / length, d.z / length);
    const double c = length / n;
    double m = kNoSample;
    if (!(c > 0.0))
        return m;
    // j <= c: a ray that ends on the last slice samples it.
    const std::int64_t count = static_cast<std::int64_t>(std::floor(c)) + 1;
    const double step[3] = {d.x * n, d.y * n, d.z * n};
    double floor = std::max(m, limits.skipBelow);
    for (std::int64_t j = 0; j < count;)
    {
        const double t = static_cast<double>(j * n);
        const double p[3] = {a.x + d.x * t, a.y + d.y * t, a.z + d.z * t};
        if (maxima)
        {
            const int b[3] = {Base(p[0], g.dims[0]), Base(p[1], g.dims[1]), Base(p[2], g.dims[2])};
            const std::int32_t top =
                maxima->GetBrickMax(b[0] >> VolumeMaxima::kBrickShift, b[1] >> VolumeMaxima::kBrickShift,
                                    b[2] >> VolumeMaxima::kBrickShift);
            if (top <= floor)
            {
                j += SamplesInBrick(p, b, step);
                continue;
            }
        }
        const double v = Trilinear(g, p[0], p[1], p[2]);
        if (v > m)
        {
            m = v;
            if (m >= limits.stopAt)
                break;
            floor = std::max(m, limits.skipBelow);
        }
        ++j;
    }
    return m;
}

std::uint64_t BoundOf(int dim)
{
    return static_cast<std::uint64_t>(dim - 1);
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
    const Vector3D o = volume.origin, xs = volume.xStep, ys = volume.yStep, dir = volume.direction;
    const int width = target.GetWidth();

#pragma omp parallel for schedule(dynamic, 1) num_threads(GetRender2DThreadCount())
    for (int y = 0; y < target.GetHeight(); ++y)
    {
        unsigned char* out = target.GetRow(y);
        const double rx = o.x + ys.x * y, ry = o.y + ys.y * y, rz = o.z + ys.z * y;
        for (int x = 0; x < width; ++x)
        {
            Vector3D a(rx + xs.x * x, ry + xs.y * x, rz + xs.z * x);
            Vector3D e = a + dir;
            std::uint32_t word = background;
            if (ClipRayToVolume(bounds, a, e))
                word = shader.Shade(MaximumAlong(g, maxima, limits, a, e, n));
            StorePixel(out + 4 * x, word);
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
    double t0 = 0.0, t1 = 1.0;
    int entry = -1, exit = -1; // the axes whose faces end the segment
    double entryFace = 0.0, exitFace = 0.0;
    for (int axis = 0; axis < 3; ++axis)
    {
        const double delta = e[axis] - s[axis];
        if (delta == 0.0)
        {
            if (s[axis] < 0.0 || s[axis] > limit[axis])
                return false;
            continue;
        }
        const double nearFace = delta > 0.0 ? 0.0 : limit[axis];
        const double farFace = delta > 0.0 ? limit[axis] : 0.0;
        const double ta = (nearFace - s[axis]) / delta;
        const double tb = (farFace - s[axis]) / delta;
        if (ta > t0)
        {
            t0 = ta;
            entry = axis;
            entryFace = nearFace;
        }
        if (tb < t1)
        {
            t1 = tb;
            exit = axis;
            exitFace = farFace;
        }
    }
    if (!(t0 <= t1))
        return false;
    double a[3], b[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        const double delta = e[axis] - s[axis];
        a[axis] = std::min(std::max(s[axis] + t0 * delta, 0.0), limit[axis]);
        b[axis] = std::min(std::max(s[axis] + t1 * delta, 0.0), limit[axis]);
    }
    // A point moved onto a face lies on it exactly: rays that enter through the same face then
    // sample the same planes.
    if (entry >= 0)
        a[entry] = entryFace;
    if (exit >= 0)
        b[exit] = exitFace;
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
