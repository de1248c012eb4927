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

/// Whether the rays may use the processor's AVX2 code (by default they do where it has it); the
/// scalar code gives the same bytes. For tests that compare the two.
void AllowAvx2(bool allowed);
/// True when the processor has the AVX2 code's instructions.
bool HasAvx2Path();

} // namespace VolumeKernel
} // namespace VornDicomScene
