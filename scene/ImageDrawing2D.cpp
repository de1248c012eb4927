#include "scene/ImageDrawing2D.h"

#include <cstdint>

#include "dicomdata/QevDicomImage.h"
#include "scene/LinearWindow.h"
#include "scene/Render2DImage.h"

namespace VornDicomScene
{

void DrawImage2D(const QevDatapackage::QevDicomImage& image, const unsigned char* colorTable,
                 const StoredWindow2D& window, const VornDicomArithmetic::Vector2D& start,
                 const VornDicomArithmetic::Vector2D& xStep, const VornDicomArithmetic::Vector2D& yStep, int viewWidth,
                 int viewHeight, unsigned char* destination, bool allowOverlay)
{
    const int samples = image.GetSamplesPerPixel();
    unsigned char background[3] = {0, 0, 0};
    if (samples == 1 && colorTable && image.GetModality() == "PT")
    {
        const unsigned char k = ValueToPaletteIndex(image.GetMinValue(), window.width, window.center);
        background[0] = colorTable[3 * k];
        background[1] = colorTable[3 * k + 1];
        background[2] = colorTable[3 * k + 2];
    }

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
                                 image.GetPixelRepresentation(), colorTable, window.center, window.width, &start,
                                 &xStep, &yStep, background);
    else
        Render2DImage(image.GetColumns(), image.GetRows(), image.GetPixelData(), viewWidth, viewHeight, destination,
                      samples, image.GetBitsAllocated(), image.GetPixelRepresentation(), colorTable, window.center,
                      window.width, &start, &xStep, &yStep, background);
}

} // namespace VornDicomScene
