#pragma once

#include <cstddef>
#include <vector>

#include "scene/PixelView.h"

namespace VornDicomScene
{

/// A block of width x height pixels, 4 bytes each (blue, green, red, 255), rows from the top of
/// the view down, no gap between rows: the memory layout of QImage::Format_RGB32. Zero-filled when
/// made.
class FrameBuffer
{
public:
    static constexpr int kBytesPerPixel = 4;

    FrameBuffer() = default;
    /// Zero-filled; sizes below 1 give an empty buffer.
    FrameBuffer(int width, int height);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool IsEmpty() const { return m_bytes.empty(); }
    /// width x height x 4.
    std::size_t GetByteCount() const { return m_bytes.size(); }
    unsigned char* GetData() { return m_bytes.data(); }
    const unsigned char* GetData() const { return m_bytes.data(); }
    /// The pixels as a view for the kernels (writable, or read-only through a const buffer).
    PixelView GetView() { return PixelView::Packed(PixelFormat::Bgra32(), m_width, m_height, GetData()); }
    PixelView GetView() const { return PixelView::Packed(PixelFormat::Bgra32(), m_width, m_height, GetData()); }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<unsigned char> m_bytes;
};

} // namespace VornDicomScene
