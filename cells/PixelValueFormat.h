#pragma once

#include <memory>
#include <string>

namespace QevDatapackage
{
class QevDicomImageBase;
}

/// The printf format for the values of one image (or volume): "%.1f" for CT and without image;
/// "%.2f" for PT shown in SUV or activity units; otherwise by the largest rescaled value,
/// "%.3f" below 1, "%.2f" below 100, else "%.1f". Used by the pixel readout and by the
/// measurement texts.
std::string GetPixelValueFormat(const std::shared_ptr<QevDatapackage::QevDicomImageBase>& image);
