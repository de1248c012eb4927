#include "graphics/tests/OverlayTestSupport.h"

#include <gtest/gtest.h>

using namespace OverlayTest;

namespace
{

struct OrientationCase
{
    const char* name;
    const char* orientation; ///< empty: the file's own
    const char* top;
    const char* topRest;
    const char* left;
    const char* leftRest;
};

// An MR slice turned into the plane of the case.
ImagePtr MrSlice(const std::string& orientation)
{
    return LoadRealEdited("mr/mr_small_implicit.dcm", [&](DcmDataset& d) {
        if (!orientation.empty())
            d.putAndInsertString(DCM_ImageOrientationPatient, orientation.c_str());
    });
}

OrientationGraphic& Letters(Overlays& overlays)
{
    return *overlays.orientation->GetGraphic();
}

} // namespace

class OrientationLetters : public testing::TestWithParam<OrientationCase>
{
};

TEST_P(OrientationLetters, NameThePatientDirectionsOfTheTopAndLeftEdges)
{
    const OrientationCase& c = GetParam();
    Overlays overlays;
    auto cell = MakeCell(KeptSeries({MrSlice(c.orientation)}), 600, 400, overlays);
    PaintOverlays(cell);
    EXPECT_EQ(Letters(overlays).GetTopLabel().main, c.top);
    EXPECT_EQ(Letters(overlays).GetTopLabel().rest, c.topRest);
    EXPECT_EQ(Letters(overlays).GetLeftLabel().main, c.left);
    EXPECT_EQ(Letters(overlays).GetLeftLabel().rest, c.leftRest);
}

// Rows run along the first vector, columns (downwards on screen) along the second; the top edge
// lies against the second, the left edge against the first.
INSTANTIATE_TEST_SUITE_P(
    OrientationGraphic, OrientationLetters,
    testing::Values(OrientationCase{"Axial", "", "A", "", "R", ""},
                    OrientationCase{"Coronal", "1\\0\\0\\0\\0\\-1", "H", "", "R", ""},
                    OrientationCase{"Sagittal", "0\\1\\0\\0\\0\\-1", "H", "", "A", ""},
                    // Axial turned 30 degrees about the feet-head axis: rows (0.866, 0.5, 0),
                    // columns (-0.5, 0.866, 0); up (0.5, -0.866, 0), left (-0.866, -0.5, 0).
                    OrientationCase{"ObliqueAxial", "0.8660254\\0.5\\0\\-0.5\\0.8660254\\0", "A", "L", "R", "A"},
                    // Rows (0.8, 0, 0.6), columns (0, -1, 0): up (0, 1, 0), left (-0.8, 0, -0.6).
                    OrientationCase{"DoubleOblique", "0.8\\0\\0.6\\0\\-1\\0", "P", "", "R", "F"}),
    [](const testing::TestParamInfo<OrientationCase>& info) { return info.param.name; });

TEST(OrientationGraphic, RealAxialCtShowsAnteriorAtTheTopAndRightAtTheLeft)
{
    Overlays overlays;
    auto cell = MakeCell(KeptSeries({LoadTestImage("ct/ct_small.dcm")}), 500, 400, overlays);
    PaintOverlays(cell);
    EXPECT_EQ(Letters(overlays).GetTopLabel().main, "A");
    EXPECT_EQ(Letters(overlays).GetLeftLabel().main, "R");

    // The view turned a quarter turn clockwise brings the patient's right to the top.
    cell->RotateInPlane(VornDicomArithmetic::Vector2D(250, 100), VornDicomArithmetic::Vector2D(350, 200));
    PaintOverlays(cell);
    std::string top = Letters(overlays).GetTopLabel().main, left = Letters(overlays).GetLeftLabel().main;
    EXPECT_TRUE((top == "R" && left == "P") || (top == "L" && left == "A")) << top << " " << left;
}

TEST(OrientationGraphic, LabelsSitCentredFiveAwayFromTheEdgesAlsoInASmallCell)
{
    Overlays overlays;
    auto cell = MakeCell(KeptSeries({MrSlice("0.8660254\\0.5\\0\\-0.5\\0.8660254\\0")}), 300, 200, overlays);
    const QImage picture = PaintOverlays(cell);
    const QRect top = Letters(overlays).GetTopLabel().box;
    const QRect left = Letters(overlays).GetLeftLabel().box;
    EXPECT_EQ(top.y(), 5);
    EXPECT_LE(std::abs(top.x() + top.width() / 2 - 150), 1);
    EXPECT_EQ(left.x(), 5);
    EXPECT_LE(std::abs(left.y() + left.height() / 2 - 100), 1);
    // The smaller letters make the label wider than one main letter but not twice as high.
    EXPECT_GT(top.width(), top.height() / 2);

    // Light letters inside the box, none outside it away from the other label.
    int inside = 0, outside = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
        {
            const bool light = qGray(picture.pixel(x, y)) > 160;
            if (top.adjusted(0, 0, 1, 1).contains(x, y))
                inside += light;
            else if (!left.adjusted(0, 0, 1, 1).contains(x, y) && x < 250) // the ruler and its label lie further right
                outside += light;
        }
    EXPECT_GT(inside, 5);
    EXPECT_EQ(outside, 0);
}

TEST(OrientationGraphic, NothingWithoutCellImageOrOrientation)
{
    QImage picture(100, 100, QImage::Format_RGB32);
    QPainter painter(&picture);
    auto lonely = std::make_shared<OrientationOverlay>();
    lonely->CreateGraphics();
    EXPECT_FALSE(lonely->CreateGraphics());
    EXPECT_EQ(lonely->GetType(), OverlayOrientation);
    EXPECT_FALSE(lonely->GetGraphic()->Draw(painter, QRect(0, 0, 100, 100)));

    // A cell that is gone leaves its overlay without cell.
    Overlays overlays;
    auto cell = MakeCell(KeptSeries({LoadTestImage("ct/ct_small.dcm")}), 100, 100, overlays);
    EXPECT_TRUE(Letters(overlays).Draw(painter, QRect(0, 0, 100, 100)));
    cell.reset();
    EXPECT_FALSE(Letters(overlays).Draw(painter, QRect(0, 0, 100, 100)));

    ImageRecipe recipe = Slice64();
    recipe.rowDirection.reset();
    Overlays without;
    auto flat = MakeCell(KeptSeries({MakeImage(recipe)}), 100, 100, without);
    EXPECT_FALSE(Letters(without).Draw(painter, QRect(0, 0, 100, 100)));
}
