/*
 * Hands out views of kept buffers. Pixels of an earlier frame may still be in them, so the caller
 * must draw the whole view.
 */
#include "scene/VolumeLayers.h"

namespace VornDicomScene
{

PixelView VolumeLayers::GetLayer(int index, int width, int height)
{
    if (index < 0)
        return PixelView();
    // Index 2 grows an empty list to three slots; DrawLayers starts at 1 and leaves slot 0 unused.
    if (m_layers.size() <= static_cast<std::size_t>(index))
        m_layers.resize(static_cast<std::size_t>(index) + 1);
    return Sized(m_layers[static_cast<std::size_t>(index)], width, height);
}

PixelView VolumeLayers::GetReduced(int width, int height)
{
    return Sized(m_reduced, width, height);
}

PixelView VolumeLayers::Sized(FrameBuffer& buffer, int width, int height)
{
    if (buffer.GetWidth() != width || buffer.GetHeight() != height)
        buffer = FrameBuffer(width, height);
    return buffer.GetView();
}

} // namespace VornDicomScene
