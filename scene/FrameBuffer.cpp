/*
 * Allocates, clears and resizes a block of pixels, reusing the memory it holds when the new size
 * fits.
 */
#include "scene/FrameBuffer.h"

#include <cstring>
#include <new>

namespace VornDicomScene
{

FrameBuffer::FrameBuffer(int width, int height)
{
    if (width < 1 || height < 1)
        return;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel;
    m_bytes.reset(static_cast<unsigned char*>(std::calloc(count, 1)));
    if (!m_bytes)
        throw std::bad_alloc();
    m_width = width;
    m_height = height;
    m_byteCount = count;
    m_capacity = count;
}

void FrameBuffer::Clear()
{
    if (m_byteCount != 0)
        std::memset(m_bytes.get(), 0, m_byteCount);
}

void FrameBuffer::Reshape(int width, int height)
{
    // The sign test comes first, so no negative size reaches the unsigned casts.
    if (width < 1 || height < 1 ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel > m_capacity)
    {
        *this = FrameBuffer(width, height);
        return;
    }
    // m_capacity stays: 100 x 100 shrunk to 50 x 50 still holds 40000 bytes, so growing back
    // allocates nothing.
    m_width = width;
    m_height = height;
    m_byteCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel;
}

} // namespace VornDicomScene
