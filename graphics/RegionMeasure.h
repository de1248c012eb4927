#pragma once

#include <memory>
#include <vector>

#include "foundation/Vector2D.h"
#include "foundation/Vector3D.h"
#include "graphics/DynamicGraphicBase.h"
#include "graphics/ScanPolygon.h"

class RegionStatistics;

namespace QevDatapackage
{
class QevDicomImage;
}

// Steps shared by the region measurements (ellipse, rectangle, free-hand outline) on a 2D cell.

/// The image the graphic's cell measures (a 2D cell's current image) when it has pixel data;
/// empty otherwise (no owner, no cell, no pixels, or a cell that measures no image).
std::shared_ptr<QevDatapackage::QevDicomImage> RegionImageOf(const DynamicGraphicBase& graphic);

/// An area result that is not valid: type ResultArea, zeros.
ROIResult NotValidAreaResult();

/// The statistics of a region as the graphic's result for the image (area from the pixel spacing).
ROIResult AreaResultOf(const RegionStatistics& statistics, const QevDatapackage::QevDicomImage& image);

/// The measurement of a closed outline through image points, shared by the rectangle and the
/// free-hand region: the points go to whole pixels; one outside the image stores a result that is
/// not valid (false); an image without valid geometry stores nothing (true); else the pixels inside
/// the outline down to, not including, the lowest vertex's row are measured (true). `results` is
/// replaced; false without a 2D image with pixel data.
bool MeasureOutline(const DynamicGraphicBase& graphic, const std::vector<VornDicomArithmetic::Vector3D>& imagePoints,
                    DynamicGraphicBase::ResultMap& results);
