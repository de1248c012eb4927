#pragma once

// Images with chosen stored values and pixel formats, and placing a measurement's points on given
// pixel positions, for the tests of the regions, the angle and the pixel lens. Header only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "cells/TDCell.h"
#include "dicomdata/records/QevDicomImage.h"
#include "foundation/Vector2D.h"
#include "graphics/DynamicGraphicBase.h"
#include "graphics/tests/GraphicTestSupport.h"
#include "scene/SceneBase.h"

namespace RegionTest
{

using KastorinTest::ImagePtr;
using VornDicomArithmetic::Vector2D;

struct PixelFormat
{
    int bits = 16;
    bool isSigned = false;
    int samples = 1;
};

/// The recipe's image in that pixel format with stored value value(column, row) in every sample.
inline ImagePtr MakeImage(KastorinTest::ImageRecipe recipe, const PixelFormat& format,
                          const std::function<std::int64_t(int, int)>& value)
{
    recipe.bitsAllocated = format.bits;
    recipe.isSigned = format.isSigned;
    recipe.samplesPerPixel = format.samples;
    recipe.pixelAt = value;
    return KastorinTest::MakeImage(recipe);
}

/// Client position in the cell of a pixel position (column, row) of the image.
inline Vector2D ScreenOf(const TDCell& cell, const QevDatapackage::QevDicomImage& image, double column, double row)
{
    return cell.WorldToView(image.GetPixelToSceneMatrix().TransformPoint(Vector2D(column, row)));
}

/// Gives a fresh shape its points at the client positions, as a pasted copy gets them: mapped onto
/// the cell's current image, then measured. False when the shape refuses them.
inline bool PlaceAt(DynamicGraphicBase& shape, const TDCell& cell, const std::vector<Vector2D>& screenPoints)
{
    int w = 0, h = 0;
    cell.GetScene()->GetSize(w, h);
    const double m = std::min(w, h);
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* element = document.NewElement("G");
    document.InsertEndChild(element);
    tinyxml2::XMLElement* list = element->InsertNewChildElement("PointList");
    for (const Vector2D& p : screenPoints)
    {
        tinyxml2::XMLElement* point = list->InsertNewChildElement("Point");
        point->SetAttribute("X", (p.x - w * 0.5) / m + 0.5);
        point->SetAttribute("Y", (p.y - h * 0.5) / m + 0.5);
    }
    return shape.LoadGeometry(element);
}

/// The same for pixel positions of the cell's current image.
inline bool PlaceOnPixels(DynamicGraphicBase& shape, const TDCell& cell, const std::vector<Vector2D>& pixels)
{
    std::vector<Vector2D> screen;
    for (const Vector2D& p : pixels)
        screen.push_back(ScreenOf(cell, *cell.GetImage(), p.x, p.y));
    return PlaceAt(shape, cell, screen);
}

/// The shape's result on the cell's current image; a default result (type 0) when it has none.
inline ROIResult ResultOn(const DynamicGraphicBase& shape, const Cell& cell)
{
    const DynamicGraphicBase::ResultMap results = shape.GetResults();
    const auto found = results.find(cell.GetImage());
    return found == results.end() ? ROIResult() : found->second;
}

} // namespace RegionTest
