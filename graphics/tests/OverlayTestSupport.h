#pragma once

// Cells with the fixed overlays (corner texts, ruler, orientation letters, reference lines) over
// real and synthetic images, for the overlay tests and the screenshots. Header only.

#include "dcmtk/config/osconfig.h"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cells/IWorkFlowControl.h"
#include "cells/TDCell.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dicomdata/DicomFileReading.h"
#include "dicomdata/QevDicomImage.h"
#include "dicomdata/QevDicomPreINFO.h"
#include "dicomdata/QevDicomSeries.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "graphics/ImageTextGraphic.h"
#include "graphics/ImageTextOverlay.h"
#include "graphics/OrientationOverlay.h"
#include "graphics/ReferenceLineOverlay.h"
#include "graphics/ScaleRulerOverlay.h"
#include "scene/SceneBase.h"

namespace OverlayTest
{

using ImagePtr = std::shared_ptr<QevDatapackage::QevDicomImage>;
using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

inline std::string TestFile(const std::string& relative)
{
    return std::string(KASTORIN_TESTDATA) + "/" + relative;
}

inline ImagePtr LoadPath(const std::string& path)
{
    auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>(path);
    ImagePtr image;
    QevDatapackage::DicomFileGroups groups;
    if (!QevDatapackage::LoadFile(header, image, groups))
        return nullptr;
    return image;
}

/// The first frame of a real file under the test data folder.
inline ImagePtr LoadReal(const std::string& relative)
{
    return LoadPath(TestFile(relative));
}

/// A real file with some attributes changed (an MR slice turned coronal, say), read back.
inline ImagePtr LoadRealEdited(const std::string& relative, const std::function<void(DcmDataset&)>& edit)
{
    static KastorinTest::TemporaryFolder folder; // images may read lazily from their file
    static int counter = 0;
    DcmFileFormat file;
    if (file.loadFile(TestFile(relative).c_str()).bad())
        return nullptr;
    file.loadAllDataIntoMemory();
    edit(*file.getDataset());
    const std::string path = folder.File("edited" + std::to_string(++counter) + ".dcm");
    if (file.saveFile(path.c_str(), EXS_LittleEndianExplicit).bad())
        return nullptr;
    return LoadPath(path);
}

/// A synthetic 16-bit slice of constant value.
struct SliceSpec
{
    int rows = 64;
    int columns = 64;
    double spacing = 1.0;
    std::string orientation = "1\\0\\0\\0\\1\\0";
    std::string position = "0\\0\\0";
    std::string frameOfReference = "1.2.3.4";
    std::string seriesUid = "1.2.3.4.100";
    std::string modality = "CT";
    int instanceNumber = 1;
    std::uint16_t fill = 500;
    std::function<void(DcmDataset&)> edit;
};

inline ImagePtr MakeSlice(const SliceSpec& recipe)
{
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(recipe.rows, recipe.columns);
    writer.Set(DCM_Modality, recipe.modality);
    writer.Set(DCM_SeriesInstanceUID, recipe.seriesUid);
    if (!recipe.frameOfReference.empty())
        writer.Set(DCM_FrameOfReferenceUID, recipe.frameOfReference);
    writer.Set(DCM_InstanceNumber, std::to_string(recipe.instanceNumber));
    writer.Set(DCM_PixelSpacing, std::to_string(recipe.spacing) + "\\" + std::to_string(recipe.spacing));
    writer.Set(DCM_ImageOrientationPatient, recipe.orientation);
    writer.Set(DCM_ImagePositionPatient, recipe.position);
    writer.Set(DCM_RescaleSlope, "1");
    writer.Set(DCM_RescaleIntercept, "0");
    writer.SetPixels16(std::vector<std::uint16_t>(static_cast<std::size_t>(recipe.rows * recipe.columns), recipe.fill));
    if (recipe.edit)
        recipe.edit(writer.Dataset());
    const std::vector<unsigned char> bytes = writer.WriteMemory();
    ImagePtr image;
    if (!QevDatapackage::LoadFromMemory(bytes.data(), bytes.size(), image))
        return nullptr;
    return image;
}

/// A series of the images; kept alive for the whole test program, since cells hold their series
/// weakly (the data package owns them).
inline SeriesPtr MakeSeries(const std::vector<ImagePtr>& images)
{
    static std::vector<SeriesPtr> kept;
    auto series = std::make_shared<QevDatapackage::QevDicomSeries>();
    for (const auto& image : images)
        if (image)
            series->AddImage(image);
    kept.push_back(series);
    return series;
}

/// A workflow control that only answers its active cell.
class SourceControl : public IWorkFlowControl
{
public:
    void Init() override {}
    bool SetCurrentTool(int) override { return false; }
    void BuildObservers() override {}
    void FillToolBar(CQevMFCToolBar&) override {}
    bool LoadSeriesToCell(const std::shared_ptr<Cell>&, const SeriesList&, SeriesList&, std::string&) override
    {
        return false;
    }
    bool LoadSeries(const SeriesList&, SeriesList&, std::string&) override { return false; }
    void CreateCell(std::shared_ptr<Cell>&, const int&) override {}
    void InstallTool(const std::shared_ptr<Cell>&, int) override {}
};

/// The overlays of a 2D cell, as a workflow control adds them.
struct Overlays
{
    std::shared_ptr<ImageTextOverlay> texts = std::make_shared<ImageTextOverlay>();
    std::shared_ptr<ScaleRulerOverlay> ruler = std::make_shared<ScaleRulerOverlay>();
    std::shared_ptr<OrientationOverlay> orientation = std::make_shared<OrientationOverlay>();
    std::shared_ptr<ReferenceLineOverlay> referenceLines = std::make_shared<ReferenceLineOverlay>();
};

/// A 2D cell of width x height pixels with all fixed overlays, then showing the series (which
/// loads the corner-text layout of its modality).
inline std::shared_ptr<TDCell> MakeCell(const SeriesPtr& series, int width, int height, Overlays& overlays,
                                        const std::shared_ptr<IWorkFlowControl>& control = nullptr)
{
    auto cell = std::make_shared<TDCell>();
    overlays.texts->CreateGraphics();
    overlays.ruler->CreateGraphics();
    overlays.orientation->CreateGraphics();
    overlays.referenceLines->CreateGraphics();
    overlays.referenceLines->GetGraphic()->SetWorkFlowControl(control);
    cell->AddOverlay(overlays.texts);
    cell->AddOverlay(overlays.ruler);
    cell->AddOverlay(overlays.orientation);
    cell->AddOverlay(overlays.referenceLines);
    cell->GetScene()->Resize(width, height);
    if (series)
        cell->SetSeries(series);
    return cell;
}

/// Paints every overlay of the cell over a black picture of the cell's size, as the cell window
/// does after copying the scene's frame.
inline QImage PaintOverlays(const std::shared_ptr<Cell>& cell)
{
    int w = 0, h = 0;
    cell->GetScene()->GetSize(w, h);
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    for (const auto& overlay : cell->GetOverlays())
    {
        painter.save();
        overlay->Draw(painter, QRect(0, 0, w, h));
        painter.restore();
    }
    painter.end();
    return picture;
}

/// The lines the last Draw wrote in one corner, top to bottom, each the texts of the line from
/// left to right joined.
inline std::vector<std::string> CornerLines(const ImageTextGraphic& graphic, int position)
{
    std::map<int, std::map<int, std::string>> lines; // top -> left -> text
    for (const auto& drawn : graphic.GetDrawnTexts())
        if (drawn.position == position)
            lines[drawn.box.y()][drawn.box.x()] = drawn.text;
    std::vector<std::string> out;
    for (const auto& [top, pieces] : lines)
    {
        std::string line;
        for (const auto& [left, text] : pieces)
            line += text;
        out.push_back(line);
    }
    return out;
}

/// Restores "patient data shown" when a test ends.
struct HidePatientData
{
    explicit HidePatientData(bool hide)
    {
        ImageTextGraphic::SetHidePatientDataSource([hide] { return hide; });
    }
    ~HidePatientData() { ImageTextGraphic::SetHidePatientDataSource(nullptr); }
};

} // namespace OverlayTest
