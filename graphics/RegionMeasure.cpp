/*
 * Measures a closed outline on a 2D cell by handing its interior pixels to a RegionStatistics.
 * MeasureOutline takes the image from RegionImageOf, turns the image points into whole pixels,
 * lets ScanPolygon feed the accumulator, and files the outcome in the result map under that image.
 * Vertex bounds are tested before the geometry, so an outline that leaves the image gets a stored
 * entry even when the image has no valid geometry.
 */
#include "graphics/RegionMeasure.h"

#include <algorithm>

#include "cells/Cell.h"
#include "dicomdata/records/QevDicomImage.h"
#include "graphics/ImagePixelMapping.h"
#include "graphics/RegionStatistics.h"

using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

std::shared_ptr<QevDatapackage::QevDicomImage> RegionImageOf(const DynamicGraphicBase& graphic)
{
    const std::shared_ptr<Cell> cell = graphic.GetCell();
    if (!cell || !cell->HasValidImage())
        return nullptr;
    return cell->GetMeasuredImage();
}

ROIResult NotValidAreaResult()
{
    ROIResult result;
    result.type = ResultArea;
    return result;
}

ROIResult AreaResultOf(const RegionStatistics& statistics, const QevDatapackage::QevDicomImage& image)
{
    // Both start at zero, so a spacing the image does not fill in gives an area of 0.
    double rowSpacing = 0.0, columnSpacing = 0.0;
    image.GetPixelSpacing(rowSpacing, columnSpacing);
    return statistics.ToResult(rowSpacing, columnSpacing);
}

bool MeasureOutline(const DynamicGraphicBase& graphic, const std::vector<Vector3D>& imagePoints,
                    DynamicGraphicBase::ResultMap& results)
{
    results.clear();
    const std::shared_ptr<QevDatapackage::QevDicomImage> image = RegionImageOf(graphic);
    if (!image)
        return false;
    std::vector<Vector2D> pixels;
    // A matrix that cannot be inverted only comes with geometry that is not valid: no result.
    if (!ImagePointsToPixels(*image, imagePoints, pixels))
        return true;
    const int columns = image->GetColumns();
    const int rows = image->GetRows();
    std::vector<PixelVertex> vertices;
    vertices.reserve(pixels.size());
    // Vertices in rows 4, 9 and 7 end with 9 here, and the scan then covers rows 0 to 8.
    int lowestRow = 0;
    for (const Vector2D& p : pixels)
    {
        PixelVertex vertex;
        if (!RoundToImagePixel(p, columns, rows, vertex.column, vertex.row))
        {
            results[image] = NotValidAreaResult();
            return false;
        }
        lowestRow = std::max(lowestRow, vertex.row);
        vertices.push_back(vertex);
    }
    if (!image->IsGeometryValid())
        return true;
    RegionStatistics statistics(*image);
    ScanPolygon(statistics, vertices, 0, lowestRow);
    results[image] = AreaResultOf(statistics, *image);
    return true;
}
