#pragma once

#include "scene/PixelView.h"
#include "scene/RenderVolumeParam.h"

namespace VornDicomScene
{
namespace VolumeKernel
{

/// The record's slice into `layer` (a target that TargetHolds), or its background when the record
/// cannot be drawn.
void DrawSlice(const RenderVolumeParam& volume, const PixelView& layer);

} // namespace VolumeKernel
} // namespace VornDicomScene
