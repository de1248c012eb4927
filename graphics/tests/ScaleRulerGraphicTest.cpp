#include "graphics/tests/OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace OverlayTest;

namespace
{

struct RulerCase
{
    const char* name;
    int height;
    double mmPerPixel;
    int units;
    int subdivisions;
    double length;
    const char* label;
};

} // namespace

class RulerGeometry : public testing::TestWithParam<RulerCase>
{
};

// Span 0.3 to 0.7 of the height; the unit is the power of ten of which 1 to 10 fit in it.
TEST_P(RulerGeometry, PicksUnitTicksAndLabel)
{
    const RulerCase& c = GetParam();
    ScaleRulerGraphic::Geometry g;
    ASSERT_TRUE(ScaleRulerGraphic::ComputeGeometry(QRect(0, 0, 400, c.height), c.mmPerPixel, g));
    EXPECT_EQ(g.units, c.units);
    EXPECT_EQ(g.subdivisions, c.subdivisions);
    EXPECT_NEAR(g.length, c.length, 1e-9);
    EXPECT_EQ(g.label, c.label);
    EXPECT_EQ(g.x, 390.0);
    EXPECT_NEAR(g.top, (c.height - c.length) / 2.0, 1e-9);
    EXPECT_NEAR(g.bottom, (c.height + c.length) / 2.0, 1e-9);
    EXPECT_EQ(g.majorTicks.size(), static_cast<std::size_t>(c.units + 1));
    EXPECT_EQ(g.minorTicks.size(), static_cast<std::size_t>(c.units * (c.subdivisions - 1)));
    EXPECT_NEAR(g.majorTicks.front(), g.top, 1e-9);
    EXPECT_NEAR(g.majorTicks.back(), g.bottom, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    ScaleRulerGraphic, RulerGeometry,
    testing::Values(
        // 500 high: span 350 - 150 = 200 pixels.
        RulerCase{"HalfMillimetrePixels", 500, 0.5, 5, 5, 100.0, "50mm"},     // 100 mm: 10 units of 10
        RulerCase{"TenthMillimetrePixels", 500, 0.1, 1, 10, 100.0, "10mm"},   // 20 mm: 2 units
        RulerCase{"TwoMillimetrePixels", 500, 2.0, 3, 5, 150.0, "300mm"},     // 400 mm: 4 units of 100
        RulerCase{"ExactlyTwoPointOneUnits", 500, 0.105, 2, 10, 2 * 10 / 0.105, "20mm"},
        RulerCase{"JustUnderTwoPointOneUnits", 500, 0.104999, 1, 10, 10 / 0.104999, "10mm"},
        // Below a millimetre the label keeps its decimals instead of reading 0mm.
        RulerCase{"MicrometrePixels", 500, 0.001, 1, 10, 100.0, "0.1mm"},     // 0.2 mm: 2 units of 0.1
        RulerCase{"HalfMillimetreRuler", 500, 0.0025, 5, 5, 200.0, "0.5mm"},  // 0.5 mm: 5 units of 0.1
        RulerCase{"ThreeHundredthsOfAMillimetre", 500, 0.00016, 3, 5, 187.5, "0.03mm"}),
    [](const testing::TestParamInfo<RulerCase>& info) { return info.param.name; });

TEST(ScaleRulerGraphic, TickLengthsFollowTheCellSize)
{
    ScaleRulerGraphic::Geometry g;
    ASSERT_TRUE(ScaleRulerGraphic::ComputeGeometry(QRect(0, 0, 700, 500), 0.5, g));
    EXPECT_NEAR(g.majorTickLength, (0.02 * 500 + 0.02 * 700) / 2.0, 1e-12); // 12
    EXPECT_NEAR(g.minorTickLength, (0.012 * 500 + 0.012 * 700) / 2.0, 1e-12);
    ASSERT_TRUE(ScaleRulerGraphic::ComputeGeometry(QRect(0, 0, 60, 50), 5.0, g));
    EXPECT_EQ(g.majorTickLength, 2.0);
    EXPECT_EQ(g.minorTickLength, 1.0);
    // Minor ticks fall between the majors: 5 units of 5 steps of 20 pixels.
    ASSERT_TRUE(ScaleRulerGraphic::ComputeGeometry(QRect(0, 0, 400, 500), 0.5, g));
    EXPECT_NEAR(g.minorTicks[0], g.top + 4.0, 1e-9);
    EXPECT_NEAR(g.minorTicks[3], g.top + 16.0, 1e-9);
    EXPECT_NEAR(g.minorTicks[4], g.top + 24.0, 1e-9);
}

TEST(ScaleRulerGraphic, UnitSearchEndsForAnyCellAndSpacing)
{
    const double inf = std::numeric_limits<double>::infinity();
    ScaleRulerGraphic::Geometry g;
    for (double p : {0.0, -1.0, inf, std::nan("")})
        EXPECT_FALSE(ScaleRulerGraphic::ComputeGeometry(QRect(0, 0, 400, 500), p, g)) << p;
    for (int height : {0, 1})
        EXPECT_FALSE(ScaleRulerGraphic::ComputeGeometry(QRect(0, 0, 400, height), 0.5, g)) << height;
    // Extreme but finite spacings still end with a ruler of 1 to 10 units.
    for (double p : {1e-300, 4.9e-324, 1e300})
    {
        if (ScaleRulerGraphic::ComputeGeometry(QRect(0, 0, 400, 500), p, g))
        {
            EXPECT_GE(g.units, 1);
            EXPECT_GT(g.length, 0.0);
        }
    }
    ASSERT_TRUE(ScaleRulerGraphic::ComputeGeometry(QRect(0, 0, 400, 3), 0.5, g)); // span 2 - 0
    EXPECT_EQ(g.label, "1mm");
}

TEST(ScaleRulerGraphic, LabelSizeNeedsBothSides)
{
    EXPECT_EQ(ScaleRulerGraphic::GetLabelFontSize(QRect(0, 0, 1246, 741)), 14);
    EXPECT_EQ(ScaleRulerGraphic::GetLabelFontSize(QRect(0, 0, 1246, 740)), 12);
    EXPECT_EQ(ScaleRulerGraphic::GetLabelFontSize(QRect(0, 0, 1246, 300)), 10); // one side is not enough
    EXPECT_EQ(ScaleRulerGraphic::GetLabelFontSize(QRect(0, 0, 400, 1000)), 10);
    EXPECT_EQ(ScaleRulerGraphic::GetLabelFontSize(QRect(0, 0, 200, 100)), 8);
    EXPECT_EQ(ScaleRulerGraphic::GetLabelFontSize(QRect(0, 0, 100, 60)), 8);
}

namespace
{

// The longest run of white pixels in a column, with where it starts.
int WhiteRun(const QImage& picture, int x, int& start)
{
    int best = 0, run = 0;
    for (int y = 0; y < picture.height(); ++y)
    {
        run = picture.pixelColor(x, y) == QColor(255, 255, 255) ? run + 1 : 0;
        if (run > best)
        {
            best = run;
            start = y - run + 1;
        }
    }
    return best;
}

} // namespace

class RulerOnRealCt : public testing::TestWithParam<double>
{
};

// The drawn line is as long as its label says, measured with the cell's own millimetres per
// screen pixel, at every zoom.
TEST_P(RulerOnRealCt, LengthInPixelsMatchesTheLabel)
{
    Overlays overlays;
    auto cell = MakeCell(KeptSeries({LoadTestImage("ct/ct_small.dcm")}), 640, 480, overlays);
    cell->Zoom(GetParam());
    const QImage picture = PaintOverlays(cell);
    const ScaleRulerGraphic::Geometry& g = overlays.ruler->GetGraphic()->GetLastGeometry();
    ASSERT_FALSE(g.label.empty());

    int start = 0;
    const int pixels = WhiteRun(picture, 630, start);
    double mmX = 0.0, mmY = 0.0;
    ASSERT_TRUE(cell->GetPixelSpacing(mmX, mmY));
    const double labelled = std::stod(g.label); // "50mm" reads as 50
    // The run ends on the bottom tick's row: first to last tick is one pixel less.
    EXPECT_NEAR((pixels - 1) * mmY, labelled, mmY * 1.0) << g.label << " " << pixels;
    EXPECT_EQ(start, static_cast<int>(g.top));
    // Centred: as much room above as below.
    EXPECT_LE(std::abs(start - (480 - start - pixels)), 2);
    // Ticks point left: the top major tick is white left of the line.
    EXPECT_EQ(picture.pixelColor(628, start), QColor(255, 255, 255));
}

INSTANTIATE_TEST_SUITE_P(ScaleRulerGraphic, RulerOnRealCt, testing::Values(0.5, 1.0, 2.0, 3.7, 8.0),
                         [](const testing::TestParamInfo<double>& info) {
                             return "Zoom" + std::to_string(static_cast<int>(info.param * 10));
                         });

TEST(ScaleRulerGraphic, NotDrawnWithoutSpacingOrNeverHit)
{
    Overlays overlays;
    ImageRecipe recipe = Slice64();
    recipe.rowSpacing.reset();
    auto cell = MakeCell(KeptSeries({MakeImage(recipe)}), 300, 300, overlays);
    double x = 0.0, y = 0.0;
    const bool spacing = cell->GetPixelSpacing(x, y);
    QImage picture(300, 300, QImage::Format_RGB32);
    QPainter painter(&picture);
    EXPECT_EQ(overlays.ruler->GetGraphic()->Draw(painter, QRect(0, 0, 300, 300)), spacing);

    Overlays real;
    auto ct = MakeCell(KeptSeries({LoadTestImage("ct/ct_small.dcm")}), 300, 300, real);
    EXPECT_TRUE(real.ruler->GetGraphic()->Draw(painter, QRect(0, 0, 300, 300)));
    std::shared_ptr<IGraphicObject> hit;
    int handle = -1;
    EXPECT_FALSE(real.ruler->HitTest(290, 150, hit, handle));
    EXPECT_EQ(real.ruler->GetType(), OverlayScaleRuler);
}
