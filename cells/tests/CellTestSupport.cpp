#include "dcmtk/config/osconfig.h"

#include "cells/tests/CellTestSupport.h"

#include <algorithm>
#include <cstdlib>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dicomdata/DicomFileReading.h"
#include "dicomdata/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"

namespace CellTest
{

std::shared_ptr<QevDatapackage::QevDicomImage> MakeImage(const ImageSpec& recipe)
{
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(recipe.rows, recipe.columns, recipe.bitsAllocated, recipe.isSigned, recipe.samplesPerPixel);
    writer.Set(DCM_Modality, recipe.modality);
    writer.Set(DCM_InstanceNumber, std::to_string(recipe.instanceNumber));
    writer.Set(DCM_PhotometricInterpretation, recipe.photometric);
    if (!recipe.pixelSpacing.empty())
        writer.Set(DCM_PixelSpacing, recipe.pixelSpacing);
    if (!recipe.orientation.empty())
        writer.Set(DCM_ImageOrientationPatient, recipe.orientation);
    if (!recipe.position.empty())
        writer.Set(DCM_ImagePositionPatient, recipe.position);
    if (!recipe.frameOfReference.empty())
        writer.Set(DCM_FrameOfReferenceUID, recipe.frameOfReference);
    writer.Set(DCM_RescaleSlope, recipe.slope);
    writer.Set(DCM_RescaleIntercept, recipe.intercept);
    if (!recipe.windowCenter.empty())
    {
        writer.Set(DCM_WindowCenter, recipe.windowCenter);
        writer.Set(DCM_WindowWidth, recipe.windowWidth);
    }
    for (const auto& attribute : recipe.extra)
        writer.Set(DcmTagKey(static_cast<Uint16>(attribute.first.first), static_cast<Uint16>(attribute.first.second)),
                   attribute.second);
    if (!recipe.pixels.empty())
    {
        if (recipe.bitsAllocated == 16)
        {
            std::vector<std::uint16_t> words;
            for (int v : recipe.pixels)
                words.push_back(static_cast<std::uint16_t>(v));
            writer.SetPixels16(words);
        }
        else
        {
            std::vector<std::uint8_t> bytes;
            for (int v : recipe.pixels)
                bytes.push_back(static_cast<std::uint8_t>(v));
            writer.SetPixels8(bytes);
        }
    }
    if (recipe.edit)
        recipe.edit(writer.Dataset());
    const std::vector<unsigned char> file = writer.WriteMemory();
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    if (!QevDatapackage::LoadFromMemory(file.data(), file.size(), image))
        return nullptr;
    return image;
}

std::string TestFile(const std::string& relative)
{
    return std::string(KASTORIN_TESTDATA) + "/" + relative;
}

std::shared_ptr<QevDatapackage::QevDicomImage> LoadImage(const std::string& path)
{
    auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>(path);
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    QevDatapackage::DicomFileGroups groups;
    if (!QevDatapackage::LoadFile(header, image, groups))
        return nullptr;
    return image;
}

std::shared_ptr<QevDatapackage::QevDicomSeries>
MakeSeries(const std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>>& images)
{
    auto series = std::make_shared<QevDatapackage::QevDicomSeries>();
    for (const auto& image : images)
        series->AddImage(image);
    return series;
}

std::shared_ptr<QevDatapackage::QevDicomSeries> LoadSeries(const std::vector<std::string>& files)
{
    std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>> images;
    for (const std::string& file : files)
    {
        auto image = LoadImage(TestFile(file));
        if (!image)
            return nullptr;
        images.push_back(image);
    }
    return MakeSeries(images);
}

bool FakeGraphic::HitTest(const int& x, const int& y, int& handle)
{
    if (!drawn || !hitTestEnabled)
        return false;
    if (std::abs(x - left) <= 3 && std::abs(y - top) <= 3)
    {
        handle = 1;
        return true;
    }
    if (x >= left && x <= right && y >= top && y <= bottom)
    {
        handle = 0;
        return true;
    }
    return false;
}

bool FakeGraphic::DragHandle(const int& handle, const int& px, const int& py, const int& cx, const int& cy)
{
    const int dx = cx - px, dy = cy - py;
    if (dx == 0 && dy == 0)
        return false;
    left += dx;
    top += dy;
    if (handle == 0)
    {
        right += dx;
        bottom += dy;
    }
    return true;
}

bool FakeOverlay::HitTest(const int& x, const int& y, std::shared_ptr<IGraphicObject>& hit, int& handle)
{
    for (const auto& graphic : graphics)
    {
        if (!graphic->IsVisible() || !graphic->IsDrawn())
            continue;
        if (graphic->HitTest(x, y, handle))
        {
            hit = graphic;
            return true;
        }
    }
    return false;
}

void FakeOverlay::AddGraphic(const std::shared_ptr<IGraphicObject>& graphic)
{
    graphic->SetOwner(shared_from_this());
    graphics.push_back(graphic);
}

void FakeOverlay::RemoveGraphic(const std::shared_ptr<IGraphicObject>& graphic)
{
    const auto it = std::find(graphics.begin(), graphics.end(), graphic);
    if (it != graphics.end())
        graphics.erase(it);
}

} // namespace CellTest
