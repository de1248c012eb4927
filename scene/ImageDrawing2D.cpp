/*
 * Draws one DICOM image into a pixel view by turning the record's attributes into what the 2D
 * renderer takes: a background colour, the bits its colour samples use, a view of the stored
 * pixels and, when allowed and complete, an overlay plane. The overlay decides which of the two
 * render calls ends the work.
 */
#include "scene/ImageDrawing2D.h"

#include <cstdint>
#include <cstring>

#include "dicomdata/records/QevDicomImage.h"
#include "scene/Render2DImage.h"

namespace VornDicomScene
{

namespace
{

// The smallest of 8 to 16 bits that holds the largest of `count` 16-bit samples (any alignment).
int ColourSampleBits(const unsigned char* samples, unsigned long long count)
{
    std::uint16_t largest = 0;
    for (unsigned long long k = 0; samples && k < count; ++k)
    {
        std::uint16_t v;
        std::memcpy(&v, samples + 2 * k, 2);
        largest = v > largest ? v : largest;
    }
    int bits = 8;
    // A largest sample of 4095 gives 12, the first shift that leaves zero. Values up to 255, or no
    // samples, give 8.
    while (bits < 16 && (largest >> bits) != 0)
        ++bits;
    return bits;
}

} // namespace

void DrawImage2D(const QevDatapackage::QevDicomImage& image, Render2DParam param, const PixelView& target,
                 bool allowOverlay)
{
    const int samples = image.GetSamplesPerPixel();
    param.background[0] = param.background[1] = param.background[2] = 0;
    if (samples == 1 && param.colorTable && image.GetModality() == "PT")
    {
        // The lowest rescaled value: the stored maximum when the slope is negative.
        const double lowest = image.GetRescaleSlope() < 0.0 ? image.GetMaxValue() : image.GetMinValue();
        // Apply yields 0 to 255, so 3 * k + b stays within a table of 256 three-byte entries.
        const unsigned char k = param.window.Apply(lowest);
        for (int b = 0; b < 3; ++b)
            param.background[b] = param.colorTable[3 * k + b];
    }

    param.colourBits = image.GetBitsAllocated();
    // 16-bit colour samples may use fewer bits than they are stored in, so all of them are
    // scanned. The size checks keep negative dimensions out of the unsigned product.
    if (samples > 1 && param.colourBits == 16 && image.GetPixelData() && image.GetColumns() > 0 && image.GetRows() > 0)
        param.colourBits = ColourSampleBits(image.GetPixelData(), static_cast<unsigned long long>(image.GetColumns()) *
                                                                      static_cast<unsigned long long>(image.GetRows()) *
                                                                      static_cast<unsigned long long>(samples));

    const PixelView source =
        PixelView::Packed(PixelFormat::FromDicom(image.GetBitsAllocated(), image.GetPixelRepresentation(), samples),
                          image.GetColumns(), image.GetRows(), image.GetPixelData());
    const QevDatapackage::OverlayPlane& plane = image.GetOverlayPlane();
    // (6000,3000) may be shorter than its rows and columns claim; such a plane is not read.
    const std::uint64_t overlayBits =
        plane.rows > 0 && plane.columns > 0
            ? static_cast<std::uint64_t>(plane.rows) * static_cast<std::uint64_t>(plane.columns)
            : 0;
    // One bit per overlay pixel: 512 x 512 needs 262144 bits, so at least 32768 bytes.
    const bool drawOverlay = allowOverlay && plane.present && plane.data && overlayBits > 0 &&
                             static_cast<std::uint64_t>(plane.dataLength) * 8 >= overlayBits;
    if (drawOverlay)
    {
        OverlayBits overlay;
        overlay.bits = plane.data;
        overlay.columns = plane.columns;
        overlay.rows = plane.rows;
        // DICOM counts overlay origins from 1, so an origin of 1 becomes offset 0.
        overlay.originColumn = plane.originColumn - 1;
        overlay.originRow = plane.originRow - 1;
        Render2DImageWithOverlay(source, overlay, param, target);
    }
    else
        Render2DImage(source, param, target);
}

} // namespace VornDicomScene
