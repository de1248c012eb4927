#pragma once

#include "scene/PixelView.h"
#include "scene/Render2DImage.h"

namespace QevDatapackage
{
class QevDicomImage;
}

namespace VornDicomScene
{

/// The part that the 2D scene and the thumbnail share: draws the image into the target with the
/// colour table, window and grid of `param`. It sets the background itself (a PT grey image shows
/// the table's colour of its lowest rescaled value, everything else black) and the depth of 16-bit
/// colour (the record does not carry Bits Stored: the smallest of 8 to 16 bits that holds the
/// largest sample of the frame). The overlay is drawn when allowed, present and its bits really
/// hold overlay rows x columns bits.
void DrawImage2D(const QevDatapackage::QevDicomImage& image, Render2DParam param, const PixelView& target,
                 bool allowOverlay);

} // namespace VornDicomScene
