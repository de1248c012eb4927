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
#include "dicomdata/QevDicomImage.h"
#include "foundation/Vector2D.h"
#include "graphics/DynamicGraphicBase.h"
#include "graphics/tests/GraphicTestSupport.h"
#include "scene/SceneBase.h"

namespace RegionTest
{

using ImagePtr = std::shared_ptr<QevDatapackage::QevDicomImage>;
using VornDicomArithmetic::Vector2D;

struct PixelFormat
{
    int bits = 16;
    bool isSigned = false;
    int samples = 1;
};

/// The recipe's image with stored value value(column, row) in every sample, little endian.
inline ImagePtr MakeImage(const GraphicTest::ImageSpec& recipe, const PixelFormat& format,
                          const std::function<std::int64_t(int, int)>& value)
{
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(recipe.rows, recipe.columns, format.bits, format.isSigned, format.samples);
    writer.Set(DCM_Modality, recipe.modality);
    writer.Set(DCM_InstanceNumber, std::to_string(recipe.instanceNumber));
    if (!recipe.pixelSpacing.empty())
        writer.Set(DCM_PixelSpacing, recipe.pixelSpacing);
    writer.Set(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    writer.Set(DCM_ImagePositionPatient, "0\\0\\" + std::to_string(recipe.instanceNumber));
    writer.Set(DCM_RescaleSlope, recipe.slope);
    writer.Set(DCM_RescaleIntercept, recipe.intercept);
    const int bytesPerSample = format.bits / 8;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(recipe.rows * recipe.columns * format.samples * bytesPerSample));
    for (int r = 0; r < recipe.rows; ++r)
        for (int c = 0; c < recipe.columns; ++c)
            for (int s = 0; s < format.samples; ++s)
            {
                const auto v = static_cast<std::uint64_t>(value(c, r));
                for (int b = 0; b < bytesPerSample; ++b)
                    bytes.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
            }
    if (format.bits == 16)
    {
        std::vector<std::uint16_t> words(bytes.size() / 2);
        for (std::size_t k = 0; k < words.size(); ++k)
            words[k] = static_cast<std::uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
        writer.SetPixels16(words);
    }
    else
        writer.SetPixels8(bytes);
    const std::vector<unsigned char> file = writer.WriteMemory();
    ImagePtr image;
    if (!QevDatapackage::LoadFromMemory(file.data(), file.size(), image))
        return nullptr;
    return image;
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
