#pragma once

#include "foundation/Vector2D.h"

namespace QevDatapackage
{
class QevDicomImage;
}

namespace VornDicomScene
{

/// A window in stored units, as the kernels take it.
struct StoredWindow2D
{
    double width = 0.0;
    double center = 0.0;
};

/// The part that the 2D scene and the thumbnail share: picks the background (a PT grey image shows
/// the table's colour of its smallest value, everything else black) and the plain or the overlay
/// kernel, then draws the image into a view of viewWidth x viewHeight. The overlay is drawn when
/// allowed, present and its bits really hold overlay rows x columns bits.
void DrawImage2D(const QevDatapackage::QevDicomImage& image, const unsigned char* colorTable,
                 const StoredWindow2D& window, const VornDicomArithmetic::Vector2D& start,
                 const VornDicomArithmetic::Vector2D& xStep, const VornDicomArithmetic::Vector2D& yStep, int viewWidth,
                 int viewHeight, unsigned char* destination, bool allowOverlay);

} // namespace VornDicomScene
