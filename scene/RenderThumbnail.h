#pragma once

#include <memory>

namespace QevDatapackage
{
class QevDicomImage;
}

namespace VornDicomScene
{

constexpr int kThumbnailSize = 95;

/// Draws the whole image into a 95 x 95 frame buffer (95 x 95 x 4 bytes) with its default window
/// and palette; a PT image shows SUV 0 to 10 when its calculator knows body-weight SUV, else its
/// whole value range. False, destination untouched, without an image or pixel data. UI thread.
bool RenderThumbnail(const std::shared_ptr<QevDatapackage::QevDicomImage>& image, unsigned char* destination);

} // namespace VornDicomScene
