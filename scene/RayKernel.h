#pragma once

#include "scene/PixelView.h"
#include "scene/RenderVolumeParam.h"

namespace VornDicomScene
{
namespace VolumeKernel
{

/// The record's maximum-intensity rays, sampled n voxels apart (n >= 1), into `target` (a target
/// that TargetHolds); its background when the record cannot be drawn.
void CastRays(const RenderVolumeParam& volume, int n, const PixelView& target);

} // namespace VolumeKernel
} // namespace VornDicomScene
