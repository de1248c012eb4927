#pragma once

#include <cstdint>

#include "foundation/Vector3D.h"
#include "scene/PixelView.h"
#include "scene/RenderVolumeParam.h"

namespace VornDicomScene
{

class VolumeLayers;

// The volume kernels turn the volumes of one frame into a Bgra32 target: a multiplanar slice
// (RenderMPRVolumes) or a maximum-intensity projection (RenderMIPVolumes). Each record is drawn
// into a layer of its own (record 0 straight into the target); the other layers are blended over
// it in record order: dst = (1 - r) * dst + r * layer, truncated to a byte after each layer (r the
// layer's blend ratio). A layer whose volume cannot be drawn (a format other than one 8- or 16-bit
// sample, no voxels) shows its background. The pixel loops run on max(1, processors - 1) OpenMP
// threads (GetRender2DThreadCount); every pixel is computed the same way whatever the thread
// count, so the bytes do not depend on it. A target that is not a writable Bgra32 view at least 3
// pixels wide is left untouched.
//
// Arithmetic shared by the kernels and the tests' references:
// - A sample at (x, y, z) is trilinear: i, j, k are x, y, z truncated toward zero, f = the
//   fractions, g = 1 - f; the neighbour on each axis is the next voxel, or the voxel itself on the
//   last one. x-lerps first (g * a + f * b), then y, then z. Coordinates in (-0.5, 0) extrapolate.
// - A grey value v takes the table entry LinearWindow::Apply(v) (v rounded half up first).

/// The trilinear sample at (x, y, z); false (value untouched) outside the strict box
/// (-0.5, dims - 0.5) on every axis (NaN included) or for a record the kernels do not draw.
bool SampleTrilinear(const RenderVolumeParam& volume, double x, double y, double z, double& value);

/// Clips the segment start-end to the closed box [0, bounds] of every axis (bounds: columns - 1,
/// rows - 1, slices - 1) and moves both points onto its ends inside the box; each coordinate is
/// then kept within the box exactly. A segment that runs parallel to the faces of an axis (moving
/// less than 1e-7 along it) counts as inside on that axis when it lies within 1e-7 of the box, so
/// that rays on the first or last voxel plane survive rounding. False (points unchanged) when the
/// segment misses the box, a coordinate is not finite, or a bound exceeds 2^31.
bool ClipRayToVolume(const std::uint64_t bounds[3], VornDicomArithmetic::Vector3D& start,
                     VornDicomArithmetic::Vector3D& end);

/// One slice: target pixel (x, y) shows the point p = (origin + y * yStep) + x * xStep (per
/// component). Inside the strict box (-0.5, dims - 0.5) it takes the window's colour of the sample
/// at p (the mean of the samples inside the box at p + (k - (N - 1) / 2) * direction, k < N, for
/// N = floor(slabSamples) > 1; p's own sample when none is); outside, the background.
void RenderMPRSlice(const RenderVolumeParam& volume, const PixelView& target);

/// Maximum-intensity rays: the ray of target pixel (x, y) runs from s = (origin + y * yStep) +
/// x * xStep to s + direction, clipped by ClipRayToVolume to a..e (missing: the background). With
/// L = |e - a|, d = (e - a) / L (when L >= 1e-7, else e - a) and n = sampleStep, sample j lies at
/// a + d * (j * n) for every j <= L / n when L > 0 (so a ray ending on the last slice samples it);
/// the pixel takes the window's colour of the largest sample (-65535 when there is none). Tiles of
/// rays are handed out dynamically and walk the volume slab by slab (rays along an axis sweep it
/// plane by plane); rays stop, and pass over what the record's maxima show cannot change their
/// colour, without changing a byte.
void CastMIPRays(const RenderVolumeParam& volume, int sampleStep, const PixelView& target);

/// Slices of all records, layered and blended. `layers` (may be null) keeps buffers between frames.
void RenderMPRVolumes(const RenderVolumeParam* records, int count, const PixelView& target,
                      VolumeLayers* layers = nullptr);

/// Projections of all records, layered and blended. At a level of detail n >= 2 each volume is
/// traced at ceil(width / n) x ceil(height / n) rays with steps n times as long, sampled n voxels
/// apart, and enlarged bilinearly: view pixel (x, y) takes the reduced image at (x / n, y / n)
/// (Render2DImage with four 8-bit samples). A reduced image 2 pixels wide or narrower is not
/// traced and its layer shows the background. The records are not changed.
void RenderMIPVolumes(const RenderVolumeParam* records, int count, int levelOfDetail, const PixelView& target,
                      VolumeLayers* layers = nullptr);

} // namespace VornDicomScene
