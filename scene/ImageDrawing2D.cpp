#include "scene/ImageDrawing2D.h"

#include <cstdint>
#include <cstring>

#include "dicomdata/QevDicomImage.h"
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
    while (bits < 16 && (largest >> bits) != 0)
        ++bits;
    return bits;
}

} // namespace

void DrawImage2D(const QevDatapackage::QevDicomImage& image, const unsigned char* colorTable,
                 const LinearWindow& window, const VornDicomArithmetic::Vector2D& start,
                 const VornDicomArithmetic::Vector2D& xStep, const VornDicomArithmetic::Vector2D& yStep, int viewWidth,
                 int viewHeight, unsigned char* destination, bool allowOverlay)
{
    const int samples = image.GetSamplesPerPixel();
    unsigned char background[3] = {0, 0, 0};
    if (samples == 1 && colorTable && image.GetModality() == "PT")
    {
        // The lowest rescaled value: the stored maximum when the slope is negative.
        const double lowest = image.GetRescaleSlope() < 0.0 ? image.GetMaxValue() : image.GetMinValue();
        const unsigned char k = window.Apply(lowest);
        background[0] = colorTable[3 * k];
        background[1] = colorTable[3 * k + 1];
        background[2] = colorTable[3 * k + 2];
    }

    int colourBits = image.GetBitsAllocated();
    if (samples > 1 && colourBits == 16 && image.GetPixelData() && image.GetColumns() > 0 && image.GetRows() > 0)
        colourBits = ColourSampleBits(image.GetPixelData(), static_cast<unsigned long long>(image.GetColumns()) *
                                                                static_cast<unsigned long long>(image.GetRows()) *
                                                                static_cast<unsigned long long>(samples));

    const QevDatapackage::OverlayPlane& overlay = image.GetOverlayPlane();
    // (6000,3000) may be shorter than its rows and columns claim; such a plane is not read.
    const std::uint64_t overlayBits =
        overlay.rows > 0 && overlay.columns > 0
            ? static_cast<std::uint64_t>(overlay.rows) * static_cast<std::uint64_t>(overlay.columns)
            : 0;
    const bool drawOverlay = allowOverlay && overlay.present && overlay.data && overlayBits > 0 &&
                             static_cast<std::uint64_t>(overlay.dataLength) * 8 >= overlayBits;
    if (drawOverlay)
        Render2DImageWithOverlay(image.GetColumns(), image.GetRows(), image.GetPixelData(), overlay.columns,
                                 overlay.rows, overlay.originColumn - 1, overlay.originRow - 1, overlay.data, viewWidth,
                                 viewHeight, destination, samples, image.GetBitsAllocated(),
                                 image.GetPixelRepresentation(), colorTable, window, colourBits, &start, &xStep, &yStep,
                                 background);
    else
        Render2DImage(image.GetColumns(), image.GetRows(), image.GetPixelData(), viewWidth, viewHeight, destination,
                      samples, image.GetBitsAllocated(), image.GetPixelRepresentation(), colorTable, window, colourBits,
                      &start, &xStep, &yStep, background);
}

} // namespace VornDicomScene
