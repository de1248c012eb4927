// The pixel lens on 2D images: the pixel it reads, the position it reports, its cross and label.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "graphics/DynamicPixelLensGraphic.h"
#include "graphics/PixelLensGraphic.h"
#include "graphics/tests/GraphicTestSupport.h"
#include "graphics/tests/RegionTestSupport.h"

using KastorinTest::ImageRecipe;
using RegionTest::PixelFormat;
using RegionTest::ResultOn;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// Pixel (10, 20) holds 1000; the others differ from their neighbours.
std::int64_t Stored(int c, int r)
{
    return c == 10 && r == 20 ? 1000 : 3 * c + 200 * r;
}

// An axial CT image of 40 columns and 30 rows, 0.5 mm across and 0.8 mm down, its first pixel at
// (0, 0, 1) in the patient, shown at 8 screen pixels per image pixel.
class LensOnImage : public ::testing::Test
{
protected:
    void Use(const PixelFormat& format)
    {
        ImageRecipe recipe;
        recipe.columns = 40;
        recipe.rows = 30;
        recipe.rowSpacing = 0.8;
        recipe.columnSpacing = 0.5;
        recipe.intercept = -1024.0;
        recipe.position->z = 1;
        image = RegionTest::MakeImage(recipe, format, Stored);
        ASSERT_TRUE(image);
        series = KastorinTest::MakeSeries({image});
        cell = GraphicTest::MakeCell(series, 320, 320);
        lens = std::make_shared<DynamicPixelLensGraphic>();
        GraphicTest::MeasurementsOf(cell)->AddGraphic(lens);
    }
    void SetUp() override { Use(PixelFormat{}); }

    Vector2D Screen(double c, double r) const { return RegionTest::ScreenOf(*cell, *image, c, r); }
    ROIResult Result() const { return ResultOn(*lens->GetShape(), *cell); }
    std::string Label() const { return std::static_pointer_cast<AttachableTextGraphic>(lens->GetLabel())->GetText(); }

    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
    std::shared_ptr<TDCell> cell;
    std::shared_ptr<DynamicPixelLensGraphic> lens;
};

TEST_F(LensOnImage, ReadsTheRescaledValueAndThePatientPosition)
{
    lens->AddPoint(Screen(10, 20));
    const ROIResult r = Result();
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.type, ResultPixel);
    EXPECT_DOUBLE_EQ(r.values[3], -24.0);
    const Vector3D patient = image->GetPixelToPatientMatrix().TransformPoint(Vector3D(10, 20, 0));
    EXPECT_NEAR(r.values[0], patient.x, 1e-9);
    EXPECT_NEAR(r.values[1], patient.y, 1e-9);
    EXPECT_NEAR(r.values[2], patient.z, 1e-9);
    EXPECT_NEAR(patient.x, 5.0, 1e-9); // 10 columns of 0.5 mm
    EXPECT_NEAR(patient.y, 16.0, 1e-9);
    EXPECT_EQ(Label(), "L: 5.0 P: 16.0 H: 1.0 \nValue:-24.0 HU\n");
}

// Halves round away from zero (9.5 to 10) for the pixel; the position is the point's own. (Down
// the rows the screen round trip is not exact enough to hit a half on the dot.)
TEST_F(LensOnImage, OffsetsFromThePixelCentre)
{
    struct Case
    {
        double dx, dy;
        int column, row;
    };
    for (const Case& k : {Case{0.4, 0, 10, 20}, Case{0.5, 0, 11, 20}, Case{-0.4, 0.4, 10, 20}, Case{-0.5, 0, 10, 20},
                          Case{-0.51, 0, 9, 20}, Case{0, 0.51, 10, 21}, Case{0, -0.51, 10, 19}, Case{0, -0.49, 10, 20}})
    {
        lens->MovePoint(Screen(10 + k.dx, 20 + k.dy));
        const ROIResult r = Result();
        ASSERT_TRUE(r.valid);
        EXPECT_DOUBLE_EQ(r.values[3], static_cast<double>(Stored(k.column, k.row)) - 1024.0) << k.dx << " " << k.dy;
        EXPECT_NEAR(r.values[0], (10 + k.dx) * 0.5, 1e-9);
        EXPECT_NEAR(r.values[1], (20 + k.dy) * 0.8, 1e-9);
    }
}

TEST_F(LensOnImage, LastColumnAndRowAreInsideOnePastIsNot)
{
    lens->AddPoint(Screen(39, 29));
    ASSERT_TRUE(Result().valid);
    EXPECT_DOUBLE_EQ(Result().values[3], static_cast<double>(Stored(39, 29)) - 1024.0);
    lens->MovePoint(Screen(39.49, 0));
    EXPECT_TRUE(Result().valid);
    for (const Vector2D& off : {Vector2D(39.5, 3), Vector2D(3, 29.5), Vector2D(-0.5, 3), Vector2D(3, -0.5)})
    {
        lens->MovePoint(Screen(off.x, off.y));
        const ROIResult r = Result();
        EXPECT_EQ(r.type, ResultPixel);
        EXPECT_FALSE(r.valid) << off.x << " " << off.y;
        EXPECT_EQ(r.values[3], 0.0);
        EXPECT_EQ(Label(), "*\n");
    }
}

// A colour image has no single value: no result. 32-bit grey values (a dose grid) are read like
// any other.
TEST_F(LensOnImage, ColourAndOtherDepths)
{
    Use(PixelFormat{8, false, 3});
    lens->AddPoint(Screen(10, 20));
    EXPECT_TRUE(lens->GetShape()->GetResults().empty());
    EXPECT_EQ(Label(), "");

    Use(PixelFormat{32, true, 1});
    lens->AddPoint(Screen(10, 20));
    ASSERT_TRUE(Result().valid);
    EXPECT_DOUBLE_EQ(Result().values[3], 1000.0 - 1024.0);

    Use(PixelFormat{8, true, 1});
    lens->AddPoint(Screen(10, 20));
    ASSERT_TRUE(Result().valid);
    EXPECT_DOUBLE_EQ(Result().values[3], static_cast<double>(static_cast<std::int8_t>(1000 & 0xFF)) - 1024.0);
}

TEST_F(LensOnImage, JumpsToThePointerAndIsHitNearItsCentre)
{
    const auto shape = lens->GetShape();
    lens->AddPoint(Screen(5, 5));
    lens->MovePoint(Screen(10, 20));
    EXPECT_EQ(shape->GetImagePoints().size(), 1u);
    lens->SetFinished(true);
    GraphicTest::PaintOverlays(cell);
    const Vector2D at = Screen(10, 20);
    int handle = -1;
    ASSERT_TRUE(lens->HitTest(static_cast<int>(at.x) + 5, static_cast<int>(at.y), handle));
    EXPECT_EQ(handle, 0);
    EXPECT_FALSE(lens->HitTest(static_cast<int>(at.x) + 9, static_cast<int>(at.y), handle));

    // Dragged by the body, it lands on the pointer.
    const Vector2D to = Screen(30, 10);
    EXPECT_FALSE(shape->DragHandle(0, 100, 100, 100, 100));
    ASSERT_TRUE(shape->DragHandle(0, static_cast<int>(at.x) + 5, static_cast<int>(at.y), static_cast<int>(to.x),
                                  static_cast<int>(to.y)));
    EXPECT_DOUBLE_EQ(Result().values[3], static_cast<double>(Stored(30, 10)) - 1024.0);
    EXPECT_FALSE(shape->DragHandle(-1, 0, 0, 5, 5));
}

// A cross of four arms around a free centre; no handle box even when selected.
TEST_F(LensOnImage, CrossWithAGapAndNoHandleBox)
{
    lens->AddPoint(Vector2D(100, 100));
    lens->SetFinished(true);
    lens->SetSelected(true);
    const QImage picture = GraphicTest::PaintOverlays(cell);
    const auto cyan = [&picture](int x, int y) { return picture.pixel(x, y) == qRgb(0, 254, 255); };
    EXPECT_TRUE(cyan(94, 100));
    EXPECT_TRUE(cyan(106, 100));
    EXPECT_TRUE(cyan(100, 94));
    EXPECT_TRUE(cyan(100, 106));
    int centre = 0;
    for (int y = 99; y <= 101; ++y)
        for (int x = 99; x <= 101; ++x)
            centre += qGray(picture.pixel(x, y)) > 0;
    EXPECT_EQ(centre, 0);
    // A handle box would be drawn 3 pixels off the point.
    EXPECT_EQ(qGray(picture.pixel(97, 97)), 0);
    EXPECT_EQ(qGray(picture.pixel(103, 97)), 0);
}

} // namespace
