#pragma once

#include <cstddef>

namespace VornDicomScene
{

/// The element type of one sample.
enum class SampleType : unsigned char
{
    None,
    UInt8,
    Int8,
    UInt16,
    Int16,
    UInt32,
    Int32,
};

/// How the bytes of one pixel are read: the element type and how many elements make a pixel.
struct PixelFormat
{
    SampleType sampleType = SampleType::None;
    int samplesPerPixel = 0;

    /// From DICOM bits allocated (8, 16 or 32) and pixel representation (0 unsigned, 1 signed);
    /// anything else, or fewer than one sample, has no element type (None).
    static PixelFormat FromDicom(int bitsAllocated, int pixelRepresentation, int samplesPerPixel);
    /// Frame-buffer pixels: blue, green, red, 255.
    static PixelFormat Bgra32() { return {SampleType::UInt8, 4}; }

    /// 0 for None.
    int GetBytesPerSample() const;
    /// 0 for None or fewer than one sample.
    int GetBytesPerPixel() const;
    bool IsKnown() const { return GetBytesPerPixel() > 0; }

    bool operator==(const PixelFormat& other) const
    {
        return sampleType == other.sampleType && samplesPerPixel == other.samplesPerPixel;
    }
    bool operator!=(const PixelFormat& other) const { return !(*this == other); }
};

/// Pixels that someone else owns: format, width, height, the byte distance from the start of one
/// row to the start of the next (negative for bottom-up rows) and the first pixel of the first row.
/// Copying a view copies no pixel; the owner keeps the pixels alive while a view is in use. A view
/// made over a const pointer is read-only: GetRow answers null for it.
class PixelView
{
public:
    PixelView() = default;
    PixelView(PixelFormat format, int width, int height, std::ptrdiff_t stride, const void* pixels);
    PixelView(PixelFormat format, int width, int height, std::ptrdiff_t stride, void* pixels);

    /// Rows without gaps: the stride is width x bytes per pixel.
    static PixelView Packed(PixelFormat format, int width, int height, const void* pixels);
    static PixelView Packed(PixelFormat format, int width, int height, void* pixels);

    const PixelFormat& GetFormat() const { return m_format; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    std::ptrdiff_t GetStride() const { return m_stride; }
    bool IsReadOnly() const { return m_readOnly; }

    /// A known format, width and height of at least 1, a pixel pointer, and rows that do not
    /// overlap (|stride| at least width x bytes per pixel).
    bool IsValid() const;
    /// IsValid and writable.
    bool IsWritable() const { return IsValid() && !m_readOnly; }

    /// First byte of row y (0 <= y < height; not checked).
    const unsigned char* GetConstRow(int y) const
    {
        return static_cast<const unsigned char*>(m_pixels) + static_cast<std::ptrdiff_t>(y) * m_stride;
    }
    /// Null for a read-only view.
    unsigned char* GetRow(int y) const { return m_readOnly ? nullptr : const_cast<unsigned char*>(GetConstRow(y)); }
    const void* GetConstBuffer() const { return m_pixels; }

private:
    PixelFormat m_format;
    int m_width = 0;
    int m_height = 0;
    std::ptrdiff_t m_stride = 0;
    const void* m_pixels = nullptr;
    bool m_readOnly = true;
};

} // namespace VornDicomScene
