/*
 * Draws the records of a frame in order and blends them into one image. RenderMPRVolumes and
 * RenderMIPVolumes differ only in the drawing function they hand to DrawLayers, which owns the
 * loop: record 0 goes straight into the target, each later one into a reusable buffer that is
 * blended before the next is drawn. The projection path can also trace a smaller image and enlarge
 * it.
 */
#include "scene/VolumeKernels.h"

#include <algorithm>

#include "scene/RayKernel.h"
#include "scene/Render2DImage.h"
#include "scene/SliceKernel.h"
#include "scene/VolumeLayers.h"
#include "scene/VolumeSampling.h"

namespace VornDicomScene
{

using namespace VolumeKernel;

namespace
{

// Only the first three bytes of a pixel are mixed; the target keeps its fourth. At ratio 0.25, 100
// under 200 becomes 0.75 * 100 + 0.25 * 200 = 125. Each row is written by one thread, so the
// threads share no output byte.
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

void DrawRayLayer(const RenderVolumeParam& volume, int n, const PixelView& layer, VolumeLayers& buffers)
{
    if (n < 2)
    {
        CastMIPRays(volume, 1, layer);
        return;
    }
    // Rounded up so that the reduced image reaches the last view pixel: 513 pixels at n = 2 need
    // 257 rays.
    const int width = (layer.GetWidth() + n - 1) / n;
    const int height = (layer.GetHeight() + n - 1) / n;
    // CastMIPRays leaves a target this narrow untouched, so the enlargement would show whatever
    // the buffer held before.
    if (width <= 2 || !VolumeOf(volume).IsValid())
    {
        Fill(layer, BackgroundOf(volume));
        return;
    }
    // Longer steps let fewer rays span the same area. The origin stays, so reduced pixel (1, 0)
    // has the ray of view pixel (n, 0).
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
    // Without the caller's layers, the buffers last for this call only.
    VolumeLayers local;
    VolumeLayers& buffers = layers ? *layers : local;
    // Nothing lies beneath record 0, so its blend ratio is not read.
    draw(records[0], target, buffers);
    for (int k = 1; k < count; ++k)
    {
        const PixelView layer = buffers.GetLayer(k, target.GetWidth(), target.GetHeight());
        draw(records[k], layer, buffers);
        Blend(target, layer, records[k].blendRatio);
    }
}

} // namespace

void RenderMPRSlice(const RenderVolumeParam& volume, const PixelView& target)
{
    if (TargetHolds(target))
        DrawSlice(volume, target);
}

void CastMIPRays(const RenderVolumeParam& volume, int sampleStep, const PixelView& target)
{
    if (TargetHolds(target))
        CastRays(volume, std::max(1, sampleStep), target);
}

void RenderMPRVolumes(const RenderVolumeParam* records, int count, const PixelView& target, VolumeLayers* layers)
{
    DrawLayers(
        records, count, target, layers,
        [](const RenderVolumeParam& volume, const PixelView& layer, VolumeLayers&) { DrawSlice(volume, layer); });
}

void RenderMIPVolumes(const RenderVolumeParam* records, int count, int levelOfDetail, const PixelView& target,
                      VolumeLayers* layers)
{
    DrawLayers(records, count, target, layers,
               [levelOfDetail](const RenderVolumeParam& volume, const PixelView& layer, VolumeLayers& buffers)
               { DrawRayLayer(volume, levelOfDetail, layer, buffers); });
}

} // namespace VornDicomScene
