#pragma once

// Shared by the graphics and workflow tests (header only, so both test programs can use it):
// images written with DCMTK, real slices, 2D cells of a given size with a measurement overlay,
// and painting a cell's overlays into an image.

#include "dcmtk/config/osconfig.h"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cells/Cell.h"
#include "cells/IGraphicOverlay.h"
#include "cells/OverlayType.h"
#include "cells/TDCell.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dicomdata/DicomFileReading.h"
#include "dicomdata/QevDicomImage.h"
#include "dicomdata/QevDicomPreINFO.h"
#include "dicomdata/QevDicomSeries.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "graphics/GraphicOverlay.h"
#include "scene/SceneBase.h"

namespace GraphicTest
{

/// A synthetic axial image with 1 mm pixels unless said otherwise.
struct ImageSpec
{
    int rows = 64;
    int columns = 64;
    int instanceNumber = 1;
    std::string modality = "CT";
    std::string pixelSpacing = "1\\1"; ///< empty: no Pixel Spacing
    std::string slope = "1";
    std::string intercept = "0";
    std::uint16_t fill = 100;
};

inline std::shared_ptr<QevDatapackage::QevDicomImage> MakeImage(const ImageSpec& recipe)
{
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(recipe.rows, recipe.columns);
    writer.Set(DCM_Modality, recipe.modality);
    writer.Set(DCM_InstanceNumber, std::to_string(recipe.instanceNumber));
    if (!recipe.pixelSpacing.empty())
        writer.Set(DCM_PixelSpacing, recipe.pixelSpacing);
    writer.Set(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    writer.Set(DCM_ImagePositionPatient, "0\\0\\" + std::to_string(recipe.instanceNumber));
    writer.Set(DCM_RescaleSlope, recipe.slope);
    writer.Set(DCM_RescaleIntercept, recipe.intercept);
    writer.SetPixels16(std::vector<std::uint16_t>(static_cast<std::size_t>(recipe.rows * recipe.columns), recipe.fill));
    const std::vector<unsigned char> bytes = writer.WriteMemory();
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    if (!QevDatapackage::LoadFromMemory(bytes.data(), bytes.size(), image))
        return nullptr;
    return image;
}

inline std::string TestFile(const std::string& relative)
{
    return std::string(KASTORIN_TESTDATA) + "/" + relative;
}

/// The first frame of a real file under the test data folder; empty when it cannot be read.
inline std::shared_ptr<QevDatapackage::QevDicomImage> LoadImage(const std::string& relative)
{
    auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>(TestFile(relative));
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    QevDatapackage::DicomFileGroups groups;
    if (!QevDatapackage::LoadFile(header, image, groups))
        return nullptr;
    return image;
}

inline std::shared_ptr<QevDatapackage::QevDicomSeries>
MakeSeries(const std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>>& images)
{
    auto series = std::make_shared<QevDatapackage::QevDicomSeries>();
    for (const auto& image : images)
        if (image)
            series->AddImage(image);
    return series;
}

/// A 2D cell of width x height pixels showing the series, with a measurement overlay. The cell's
/// scene holds the series weakly: the caller keeps it.
inline std::shared_ptr<TDCell> MakeCell(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series, int width,
                                        int height)
{
    auto cell = std::make_shared<TDCell>();
    cell->AddOverlay(std::make_shared<GraphicOverlay>());
    cell->GetScene()->Resize(width, height);
    cell->SetSeries(series);
    return cell;
}

inline std::shared_ptr<IGraphicOverlay> MeasurementsOf(const std::shared_ptr<Cell>& cell)
{
    return cell->GetOverlay(OverlayGraphic);
}

/// Paints every overlay of the cell over a black image of the cell's size, as the cell window does.
inline QImage PaintOverlays(const std::shared_ptr<Cell>& cell)
{
    int w = 0, h = 0;
    cell->GetScene()->GetSize(w, h);
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    for (const auto& overlay : cell->GetOverlays())
        overlay->Draw(painter, QRect(0, 0, w, h));
    painter.end();
    return picture;
}

} // namespace GraphicTest
