#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cells/PixelValueFormat.h"
#include "graphics/ROIResult.h"
#include "graphics/ROIResultFormat.h"

namespace QevDatapackage
{
class QevDicomImageBase;
}

// The texts of the measurement labels (UTF-8, each line ended by "\n" where there are several).
// Numbers are printed with '.' whatever the process locale.

// The number format of an image's values is GetPixelValueFormat (cells/PixelValueFormat.h), shared
// with the cell's pixel readout.

/// Fills unit, number format and the display copy of `result` for the image (may be empty).
void PrepareResultFormat(const std::shared_ptr<QevDatapackage::QevDicomImageBase>& image, const ROIResult& result,
                         ROIResultFormat& format);
/// The label text of the records (one per image: on a 3D cell the main volume's first); the first
/// record's type decides the form. Empty for an empty list.
std::string FormatResultText(const std::vector<std::shared_ptr<ROIResultFormat>>& records);
/// `value` in a number format "%.Nf" (N a single digit); any other format prints as "%.1f". A value
/// that is not finite prints as "*".
std::string FormatNumber(const std::string& numberFormat, double value);
