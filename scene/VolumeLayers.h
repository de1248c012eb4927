#pragma once

#include <vector>

#include "scene/FrameBuffer.h"
#include "scene/PixelView.h"

namespace VornDicomScene
{

/// The layer and reduced-image buffers of the volume kernels. A scene keeps one from frame to frame
/// so that a frame of the same size allocates nothing; a buffer is replaced only when its size
/// changes. Not thread-safe: one frame at a time (the render thread).
class VolumeLayers
{
public:
    /// Layer `index` (1 and up: layer 0 is the target itself), width x height.
    PixelView GetLayer(int index, int width, int height);
    /// The reduced image of the ray kernels.
    PixelView GetReduced(int width, int height);

private:
    static PixelView Sized(FrameBuffer& buffer, int width, int height);

    std::vector<FrameBuffer> m_layers;
    FrameBuffer m_reduced;
};

} // namespace VornDicomScene
