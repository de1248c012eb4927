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
#include "cells/testsupport/FakeWorkFlowControl.h"
#include "cells/testsupport/TestCells.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dicomdata/privacy/PatientPrivacy.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "dicomdata/testsupport/TestImages.h"
#include "graphics/ImageTextGraphic.h"
#include "graphics/ImageTextOverlay.h"
#include "graphics/OrientationOverlay.h"
#include "graphics/ReferenceLineOverlay.h"
#include "graphics/ScaleRulerOverlay.h"
#include "scene/SceneBase.h"

namespace OverlayTest
{

using KastorinTest::ImagePtr;
using KastorinTest::ImageRecipe;
using KastorinTest::LoadTestImage;
using KastorinTest::MakeImage;
using KastorinTest::SeriesPtr;

/// A real file with some attributes changed (an MR slice turned coronal, say), read back.
inline ImagePtr LoadRealEdited(const std::string& relative, const std::function<void(DcmDataset&)>& edit)
{
    static KastorinTest::TemporaryFolder folder; // images may read lazily from their file
    static int counter = 0;
    DcmFileFormat file;
    if (file.loadFile(KastorinTest::TestFile(relative).c_str()).bad())
        return nullptr;
    file.loadAllDataIntoMemory();
    edit(*file.getDataset());
    const std::string path = folder.File("edited" + std::to_string(++counter) + ".dcm");
    if (file.saveFile(path.c_str(), EXS_LittleEndianExplicit).bad())
        return nullptr;
    return KastorinTest::LoadImage(path);
}

/// A 64 x 64 CT slice of 500s, axial at the origin with 1 mm pixels.
inline ImageRecipe Slice64()
{
    ImageRecipe recipe;
    recipe.rows = 64;
    recipe.columns = 64;
    recipe.fill = 500;
    return recipe;
}

/// A series of the images; kept alive for the whole test program, since cells hold their series
/// weakly (the data package owns them).
inline SeriesPtr KeptSeries(const std::vector<ImagePtr>& images)
{
    static std::vector<SeriesPtr> kept;
    kept.push_back(KastorinTest::MakeSeries(images));
    return kept.back();
}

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
    overlays.texts->CreateGraphics();
    overlays.ruler->CreateGraphics();
    overlays.orientation->CreateGraphics();
    overlays.referenceLines->CreateGraphics();
    overlays.referenceLines->GetGraphic()->SetWorkFlowControl(control);
    return KastorinTest::MakeTDCell(series, width, height,
                                    {overlays.texts, overlays.ruler, overlays.orientation, overlays.referenceLines});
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
        QevDatapackage::PatientPrivacy::SetHiddenSource([hide] { return hide; });
    }
    ~HidePatientData() { QevDatapackage::PatientPrivacy::SetHiddenSource(nullptr); }
};

} // namespace OverlayTest
