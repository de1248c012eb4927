#pragma once

#include "scene/PixelView.h"
#include "scene/RenderVolumeParam.h"

namespace VornDicomScene
{
namespace VolumeKernel
{

/// How the inside of a view row is drawn: four pixels at a time where the processor has AVX2, or
/// one at a time; the bytes are the same.
enum class SliceLanes
{
    Widest,
    Single
};

/// Whether SliceLanes::Widest draws with AVX2 here.
bool SliceHasAvx2Lanes();

/// The record's slice into `layer` (a target that TargetHolds), or its background when the record
/// cannot be drawn.
void DrawSlice(const RenderVolumeParam& volume, const PixelView& layer, SliceLanes lanes = SliceLanes::Widest);

} // namespace VolumeKernel
} // namespace VornDicomScene
