#include "scene/FrameBuffer.h"

namespace VornDicomScene
{

FrameBuffer::FrameBuffer(int width, int height)
{
    if (width < 1 || height < 1)
        return;
    m_width = width;
    m_height = height;
    m_bytes.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel, 0);
}

} // namespace VornDicomScene
