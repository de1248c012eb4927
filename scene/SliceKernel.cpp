#include "scene/SliceKernel.h"

#include <algorithm>
#include <cmath>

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

template <typename T>
void SliceRows(const VolumeView& view, const RenderVolumeParam& volume, const PixelView& target)
{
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
                            Prefetch<T>(grid, static_cast<int>(row[0] + step[0] * xa),
                                        static_cast<int>(row[1] + step[1] * xa),
                                        static_cast<int>(row[2] + step[2] * xa));
                        }
                        const double px = row[0] + step[0] * x, py = row[1] + step[1] * x, pz = row[2] + step[2] * x;
                        const int i = static_cast<int>(px), j = static_cast<int>(py), k = static_cast<int>(pz);
                        StorePixel(out + 4 * x, shade(TrilinearAt<T>(grid, i, j, k, px - i, py - j, pz - k)));
                    }
                }
        }
    }
}

} // namespace

void DrawSlice(const RenderVolumeParam& volume, const PixelView& layer)
{
    const VolumeView view = VolumeOf(volume);
    if (!WithVoxelType(view, [&](auto type) { SliceRows<typename decltype(type)::Type>(view, volume, layer); }))
        Fill(layer, BackgroundOf(volume));
}

} // namespace VolumeKernel
} // namespace VornDicomScene
