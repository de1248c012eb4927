// Cell windows showing real CT, MR and PT slices with every fixed overlay, grabbed as a user
// would see them. Set KASTORIN_SCREENSHOT_DIR to keep the pictures.
#include "graphics/tests/OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPixmap>

#include <cstdlib>

#include "cells/CCellControl.h"

using namespace OverlayTest;

namespace
{

struct ShotCase
{
    const char* name;
    const char* file;
    int width;
    int height;
};

// A coronal slice across the image (through its row at 70 % of the height), in its Frame of
// Reference, for a reference line.
ImagePtr CoronalThrough(const QevDatapackage::QevDicomImage& image)
{
    const VornDicomArithmetic::Vector3D centre =
        image.GetPixelToPatientMatrix().TransformPoint({(image.GetColumns() - 1) / 2.0, image.GetRows() * 0.7, 0.0});
    ImageRecipe coronal = Slice64();
    coronal.columnDirection = VornDicomArithmetic::Vector3D(0.0, 0.0, -1.0);
    coronal.position = VornDicomArithmetic::Vector3D(centre.x - 300.0, centre.y, centre.z + 300.0);
    coronal.rows = 60;
    coronal.columns = 60;
    coronal.rowSpacing = coronal.columnSpacing = 10.0;
    coronal.frameOfReferenceUID = image.GetFrameOfReferenceUID();
    coronal.seriesUID = "1.2.826.0.1.3680043.2.1125.9";
    return MakeImage(coronal);
}

int Bright(const QImage& picture, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += qGray(picture.pixel(x, y)) > 200;
    return count;
}

} // namespace

class OverlayScreenshot : public testing::TestWithParam<ShotCase>
{
};

TEST_P(OverlayScreenshot, CellWindowShowsEveryOverlay)
{
    const ShotCase& c = GetParam();
    const ImagePtr image = LoadTestImage(c.file);
    ASSERT_TRUE(image);
    auto control = std::make_shared<KastorinTest::FakeWorkFlowControl>();
    Overlays overlays, sourceOverlays;
    auto cell = MakeCell(KeptSeries({image}), c.width, c.height, overlays, control);
    auto source = MakeCell(KeptSeries({CoronalThrough(*image)}), 200, 200, sourceOverlays, control);
    control->ActiveCell = source;
    cell->UpdatePixelValueText(c.width / 2, c.height / 2);

    CCellControl window;
    window.resize(c.width, c.height);
    window.BindCell(cell);
    window.show();
    // The scene already had the window's size, so showing did not render it.
    cell->GetScene()->Render(true);
    QCoreApplication::processEvents();
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(c.width, c.height));
    if (const char* folder = std::getenv("KASTORIN_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(folder) + "/overlays_" + c.name + ".png");

    // Corner texts in all four corners, drawn over the image.
    const ImageTextGraphic& texts = *overlays.texts->GetGraphic();
    for (int position : {ImageTextLayout::TopLeft, ImageTextLayout::TopRight, ImageTextLayout::BottomLeft,
                         ImageTextLayout::BottomRight})
    {
        QRect area;
        for (const auto& drawn : texts.GetDrawnTexts())
            if (drawn.position == position)
                area = area.united(drawn.box);
        ASSERT_FALSE(area.isEmpty()) << position;
        EXPECT_GT(Bright(shot, area), 20) << position;
    }
    // Orientation letters, ruler and reference line.
    EXPECT_GT(Bright(shot, overlays.orientation->GetGraphic()->GetTopLabel().box), 3);
    EXPECT_GT(Bright(shot, overlays.orientation->GetGraphic()->GetLeftLabel().box), 3);
    const ScaleRulerGraphic::Geometry& ruler = overlays.ruler->GetGraphic()->GetLastGeometry();
    EXPECT_GT(Bright(shot, QRect(c.width - 10, static_cast<int>(ruler.top), 1, static_cast<int>(ruler.length))),
              ruler.length - 2);
    const auto& line = *overlays.referenceLines->GetGraphic()->GetCurrentLine();
    ASSERT_EQ(line.index, 1);
    const VornDicomArithmetic::Vector2D a = cell->WorldToView(line.first), b = cell->WorldToView(line.second);
    const VornDicomArithmetic::Vector2D middle = (a + b) * 0.5;
    // Green along the line (anti-aliased, it may share its colour between two rows).
    const int y = static_cast<int>(middle.y);
    const int from = static_cast<int>(std::min(a.x, b.x)) + 2, to = static_cast<int>(std::max(a.x, b.x)) - 2;
    int green = 0;
    for (int x = from; x < to; ++x)
    {
        const QColor upper = shot.pixelColor(x, y), lower = shot.pixelColor(x, y + 1);
        green += upper.green() > upper.red() + 40 || lower.green() > lower.red() + 40;
    }
    EXPECT_GT(green, (to - from) * 0.8);
    // The image itself lies under the overlays.
    EXPECT_GT(Bright(shot, QRect(c.width / 4, c.height / 4, c.width / 2, c.height / 2)), 50);
}

INSTANTIATE_TEST_SUITE_P(OverlayScreenshots, OverlayScreenshot,
                         testing::Values(ShotCase{"CT", "ct/ct_512_phantom.dcm", 640, 480},
                                         ShotCase{"MR", "mr/mr_small_implicit.dcm", 512, 512},
                                         ShotCase{"PT", "pet/pet_bqml_acrin_flt_breast.dcm", 600, 450}),
                         [](const testing::TestParamInfo<ShotCase>& info) { return info.param.name; });
