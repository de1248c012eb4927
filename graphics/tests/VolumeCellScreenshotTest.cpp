// Cell windows of a 3D window over the real CT series: the axial, coronal and sagittal MPR slices
// and the MIP, with their corner texts, orientation letters and ruler, beside the 2D cell's axial
// slice. Set KASTORIN_SCREENSHOT_DIR to keep the pictures.
#include "graphics/tests/OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPixmap>

#include <cstdlib>
#include <string>
#include <vector>

#include "cells/CCellControl.h"
#include "cells/MPRCell.h"
#include "cells/VRCell.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TestVolumes.h"

using namespace OverlayTest;

namespace
{

struct ViewCase
{
    const char* name;
    int index; // in the 3D window's layout; -1 for the 2D cell
    const char* top;
    const char* left;
    int titleCorner;   // where the image type or the title stands
    const char* title;
    const char* zoom;
};

// The cell a 3D window makes at the layout index.
std::shared_ptr<THDCell> MakeVolumeCell(int index, const KastorinTest::VolumePtr& volume, int width, int height,
                                        const KastorinTest::OverlayList& overlays)
{
    if (index >= 9)
        return KastorinTest::MakeTHDCell<VRCell>(index, volume, width, height, overlays);
    return KastorinTest::MakeTHDCell<MPRCell>(index, volume, width, height, overlays);
}

int Bright(const QImage& picture, const QRect& area, int above = 200)
{
    int count = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += qGray(picture.pixel(x, y)) > above;
    return count;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "|";
    return all;
}

} // namespace

class VolumeCellScreenshot : public testing::TestWithParam<ViewCase>
{
};

TEST_P(VolumeCellScreenshot, ShowsTheAnatomyTheRightWayUpWithItsTexts)
{
    const ViewCase& c = GetParam();
    static const std::vector<KastorinTest::VolumePtr> volumes = KastorinTest::LoadTestVolumes("ct-series");
    ASSERT_EQ(volumes.size(), 1u);
    const KastorinTest::VolumePtr ct = volumes.front();
    const int width = 480, height = 400;

    Overlays overlays;
    overlays.texts->CreateGraphics();
    overlays.ruler->CreateGraphics();
    overlays.orientation->CreateGraphics();
    std::shared_ptr<Cell> cell;
    if (c.index < 0)
    {
        // The 2D cell shows the series' middle slice.
        const SeriesPtr series = ct->GetSeries();
        ASSERT_TRUE(series);
        cell = MakeCell(series, width, height, overlays);
        cell->SetImageIndex(series->GetImageCount() / 2);
    }
    else
    {
        const std::shared_ptr<THDCell> volumeCell =
            MakeVolumeCell(c.index, ct, width, height, {overlays.texts, overlays.ruler, overlays.orientation});
        // The series' own window is for the brain; the projection of bone shows in a bone window.
        double windowWidth = 2000.0, windowCenter = 500.0;
        if (c.index < 9)
            ct->GetDefaultWindow(windowWidth, windowCenter);
        volumeCell->SetWindowLevel(windowWidth, windowCenter);
        cell = volumeCell;
    }

    CCellControl window;
    window.resize(width, height);
    window.BindCell(cell);
    window.show();
    cell->GetScene()->Render(true);
    QCoreApplication::processEvents();
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(width, height));
    if (const char* folder = std::getenv("KASTORIN_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(folder) + "/volume_cell_" + c.name + ".png");

    const OrientationGraphic& letters = *overlays.orientation->GetGraphic();
    EXPECT_EQ(letters.GetTopLabel().main, c.top);
    EXPECT_EQ(letters.GetLeftLabel().main, c.left);
    EXPECT_GT(Bright(shot, letters.GetTopLabel().box), 3);

    const ImageTextGraphic& texts = *overlays.texts->GetGraphic();
    const std::string titleCorner = Joined(CornerLines(texts, c.titleCorner));
    const std::string bottomRight = Joined(CornerLines(texts, ImageTextLayout::BottomRight));
    EXPECT_NE(titleCorner.find(c.title), std::string::npos) << titleCorner;
    EXPECT_NE(bottomRight.find(c.zoom), std::string::npos) << bottomRight;
    if (c.index >= 0 && c.index < 9)
    {
        EXPECT_NE(bottomRight.find("SP:"), std::string::npos) << bottomRight;
    }
    EXPECT_NE(Joined(CornerLines(texts, ImageTextLayout::TopRight)).find("CT"), std::string::npos);
    // The skull's bone shows in the middle third of the view (in the projection over the grey of
    // the plastic around the head).
    EXPECT_GT(Bright(shot, QRect(width / 3, height / 3, width / 3, height / 3), 140), 200);
}

INSTANTIATE_TEST_SUITE_P(
    VolumeCellScreenshots, VolumeCellScreenshot,
    testing::Values(ViewCase{"2D_axial", -1, "A", "R", ImageTextLayout::TopLeft, "ORIGINAL", "Zoom: 1.00"},
                    ViewCase{"MPR_axial", 0, "A", "R", ImageTextLayout::BottomLeft, "MPR", "Zoom:1.00"},
                    ViewCase{"MPR_coronal", 1, "H", "R", ImageTextLayout::BottomLeft, "MPR", "Zoom:1.00"},
                    ViewCase{"MPR_sagittal", 2, "H", "A", ImageTextLayout::BottomLeft, "MPR", "Zoom:1.00"},
                    ViewCase{"MIP", 9, "H", "R", ImageTextLayout::BottomLeft, "MIP", "Zoom:1.00"}),
    [](const testing::TestParamInfo<ViewCase>& info) { return info.param.name; });
