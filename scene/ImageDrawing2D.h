#pragma once

#include "foundation/Vector2D.h"
#include "scene/LinearWindow.h"

namespace QevDatapackage
{
class QevDicomImage;
}

namespace VornDicomScene
{

/// The part that the 2D scene and the thumbnail share: picks the background (a PT grey image shows
/// the table's colour of its lowest rescaled value, everything else black) and the plain or the
/// overlay kernel, then draws the image into a view of viewWidth x viewHeight. The overlay is drawn
/// when allowed, present and its bits really hold overlay rows x columns bits. 16-bit colour is
/// scaled to bytes from the depth its samples reach (the record does not carry Bits Stored): the
/// smallest of 8 to 16 bits that holds the largest sample of the frame.
void DrawImage2D(const QevDatapackage::QevDicomImage& image, const unsigned char* colorTable,
                 const LinearWindow& window, const VornDicomArithmetic::Vector2D& start,
                 const VornDicomArithmetic::Vector2D& xStep, const VornDicomArithmetic::Vector2D& yStep, int viewWidth,
                 int viewHeight, unsigned char* destination, bool allowOverlay);

} // namespace VornDicomScene
