/*
 * Turns DICOM pixel attributes into a sample layout and pairs it with borrowed memory. FromDicom
 * picks the element type, the byte counts follow from it, and Packed derives the stride from them.
 * Construction checks nothing: a bad format, size or pointer is carried along until IsValid
 * rejects it, so a view needs that test before its rows are read.
 */
#include "scene/PixelView.h"

#include <cstdlib>

namespace VornDicomScene
{

PixelFormat PixelFormat::FromDicom(int bitsAllocated, int pixelRepresentation, int samplesPerPixel)
{
    // Each rejected input returns this default (None, 0 samples), so IsKnown is false for it.
    PixelFormat format;
    if (samplesPerPixel < 1 || (pixelRepresentation != 0 && pixelRepresentation != 1))
        return format;
    const bool isSigned = pixelRepresentation == 1;
    switch (bitsAllocated)
    {
    case 8:
        format.sampleType = isSigned ? SampleType::Int8 : SampleType::UInt8;
        break;
    case 16:
        format.sampleType = isSigned ? SampleType::Int16 : SampleType::UInt16;
        break;
    case 32:
        format.sampleType = isSigned ? SampleType::Int32 : SampleType::UInt32;
        break;
    default:
        return format;
    }
    format.samplesPerPixel = samplesPerPixel;
    return format;
}

int PixelFormat::GetBytesPerSample() const
{
    switch (sampleType)
    {
    case SampleType::UInt8:
    case SampleType::Int8:
        return 1;
    case SampleType::UInt16:
    case SampleType::Int16:
        return 2;
    case SampleType::UInt32:
    case SampleType::Int32:
        return 4;
    case SampleType::None:
        break;
    }
    return 0;
}

int PixelFormat::GetBytesPerPixel() const
{
    return samplesPerPixel > 0 ? GetBytesPerSample() * samplesPerPixel : 0;
}

PixelView::PixelView(PixelFormat format, int width, int height, std::ptrdiff_t stride, const void* pixels)
    : m_format(format)
    , m_width(width)
    , m_height(height)
    , m_stride(stride)
    , m_pixels(pixels)
    , m_readOnly(true)
{
}

// A non-const pointer selects this overload; m_pixels is const either way, so the false flag is
// what lets GetRow cast the const away.
PixelView::PixelView(PixelFormat format, int width, int height, std::ptrdiff_t stride, void* pixels)
    : m_format(format)
    , m_width(width)
    , m_height(height)
    , m_stride(stride)
    , m_pixels(pixels)
    , m_readOnly(false)
{
}

PixelView PixelView::Packed(PixelFormat format, int width, int height, const void* pixels)
{
    // Widened before multiplying, so that the product is not formed in int; 512 Bgra32 pixels give
    // 512 * 4 = 2048 bytes.
    return PixelView(format, width, height, static_cast<std::ptrdiff_t>(width) * format.GetBytesPerPixel(), pixels);
}

PixelView PixelView::Packed(PixelFormat format, int width, int height, void* pixels)
{
    return PixelView(format, width, height, static_cast<std::ptrdiff_t>(width) * format.GetBytesPerPixel(), pixels);
}

bool PixelView::IsValid() const
{
    // With 100 one-sample UInt16 pixels per row, strides of 200 and -200 pass and 199 fails.
    return m_format.IsKnown() && m_width > 0 && m_height > 0 && m_pixels &&
           std::llabs(static_cast<long long>(m_stride)) >=
               static_cast<long long>(m_width) * static_cast<long long>(m_format.GetBytesPerPixel());
}

} // namespace VornDicomScene
