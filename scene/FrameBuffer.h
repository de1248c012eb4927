#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "scene/PixelView.h"

namespace VornDicomScene
{

/// A block of width x height pixels, 4 bytes each (blue, green, red, 255), rows from the top of
/// the view down, no gap between rows: the memory layout of QImage::Format_RGB32. Zero-filled when
/// made, from memory the system hands out zeroed where it can: a cell's buffers are megabytes, and
/// touching each fresh page where they are made (the UI thread, at every resize) costs more than
/// drawing into them later on the render thread.
class FrameBuffer
{
public:
    static constexpr int kBytesPerPixel = 4;

    FrameBuffer() = default;
    /// Zero-filled; sizes below 1 give an empty buffer.
    FrameBuffer(int width, int height);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool IsEmpty() const { return m_byteCount == 0; }
    /// width x height x 4.
    std::size_t GetByteCount() const { return m_byteCount; }
    unsigned char* GetData() { return m_bytes.get(); }
    const unsigned char* GetData() const { return m_bytes.get(); }
    /// Zero-fills the pixels in place.
    void Clear();
    /// Makes it width x height in the memory it holds when that is large enough (a cell that
    /// shrinks, as when a pane opens beside it, maps no fresh page), else in fresh zero-filled
    /// memory. What its pixels hold then is left as it was: nothing is written, so a resize costs
    /// the caller no page. Sizes below 1 empty it and let its memory go.
    void Reshape(int width, int height);
    /// The pixels as a view for the kernels (writable, or read-only through a const buffer).
    PixelView GetView() { return PixelView::Packed(PixelFormat::Bgra32(), m_width, m_height, GetData()); }
    PixelView GetView() const { return PixelView::Packed(PixelFormat::Bgra32(), m_width, m_height, GetData()); }

private:
    struct Free
    {
        void operator()(unsigned char* bytes) const { std::free(bytes); }
    };

    int m_width = 0;
    int m_height = 0;
    std::size_t m_byteCount = 0;
    std::size_t m_capacity = 0; ///< bytes held, at least m_byteCount
    std::unique_ptr<unsigned char[], Free> m_bytes;
};

} // namespace VornDicomScene
