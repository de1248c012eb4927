// The angle measurement: its arc, its clicks, its handles and the angle in patient space.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/AngleGraphic.h"
#include "graphics/DynamicAngleGraphic.h"
#include "graphics/tests/GraphicTestSupport.h"
#include "graphics/tests/RegionTestSupport.h"

using KastorinTest::ImageRecipe;
using RegionTest::ResultOn;
using VornDicomArithmetic::Vector2D;

namespace
{

const std::string kDegrees = " \xC2\xB0";

struct ArcCase
{
    const char* name;
    Vector2D vertex, end1, end2;
    double start, sweep, radius;
};

void PrintTo(const ArcCase& c, std::ostream* os)
{
    *os << c.name;
}

class AngleArc : public ::testing::TestWithParam<ArcCase>
{
};

// Screen angles clockwise from +x; the arc always spans the smaller angle between the arms.
TEST_P(AngleArc, SpansTheSmallerAngle)
{
    const ArcCase& c = GetParam();
    const AngleGraphic::Arc arc = AngleGraphic::ArcOf(c.vertex, c.end1, c.end2);
    EXPECT_NEAR(arc.start, c.start, 1e-9);
    EXPECT_NEAR(arc.sweep, c.sweep, 1e-9);
    EXPECT_NEAR(arc.radius, c.radius, 1e-9);
    EXPECT_LE(arc.sweep, 180.0);
}

const double kNearlyStraight = 180.0 - std::atan(1.0 / 100.0) * 180.0 / M_PI;

INSTANTIATE_TEST_SUITE_P(
    Table, AngleArc,
    ::testing::Values(
        ArcCase{"RightAngleUpAndRight", {100, 100}, {200, 100}, {100, 0}, 270, 90, 100 / 3.0},
        ArcCase{"SameArmsSwapped", {100, 100}, {100, 0}, {200, 100}, 270, 90, 100 / 3.0},
        ArcCase{"NearlyStraightTakesTheShortWay", {100, 100}, {200, 100}, {0, 101}, 360, kNearlyStraight, 100 / 3.0},
        ArcCase{"AcrossZeroDegrees", {0, 0}, {10, -10}, {10, 10}, 315, 90, std::sqrt(200.0) / 3.0},
        ArcCase{"ShorterArmSetsTheRadius", {0, 0}, {-30, 0}, {0, 60}, 90, 90, 10}),
    [](const auto& info) { return std::string(info.param.name); });

class AngleOnImage : public ::testing::Test
{
protected:
    /// Pixel Spacing (rows, columns); none when empty.
    void Use(const std::vector<double>& pixelSpacing)
    {
        ImageRecipe recipe;
        recipe.rows = recipe.columns = 256;
        recipe.fill = 100;
        recipe.position->z = 1;
        recipe.rowSpacing.reset();
        if (pixelSpacing.size() == 2)
        {
            recipe.rowSpacing = pixelSpacing[0];
            recipe.columnSpacing = pixelSpacing[1];
        }
        image = KastorinTest::MakeImage(recipe);
        ASSERT_TRUE(image);
        series = KastorinTest::MakeSeries({image});
        cell = GraphicTest::MakeCell(series, 256, 256);
    }
    void SetUp() override { Use({1.0, 1.0}); }

    std::shared_ptr<DynamicAngleGraphic> Click(const std::vector<Vector2D>& points)
    {
        auto angle = std::make_shared<DynamicAngleGraphic>();
        GraphicTest::MeasurementsOf(cell)->AddGraphic(angle);
        for (const Vector2D& p : points)
        {
            angle->AddPoint(p);
            angle->ReleasePoint(p);
        }
        angle->SetFinished(true);
        return angle;
    }
    std::string LabelOf(const std::shared_ptr<DynamicAngleGraphic>& angle) const
    {
        return std::static_pointer_cast<AttachableTextGraphic>(angle->GetLabel())->GetText();
    }

    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
    std::shared_ptr<TDCell> cell;
};

TEST_F(AngleOnImage, ThreeClicksWithTheArmFollowingTheMouse)
{
    auto angle = std::make_shared<DynamicAngleGraphic>();
    GraphicTest::MeasurementsOf(cell)->AddGraphic(angle);
    const auto shape = angle->GetTypedShape();
    angle->AddPoint(Vector2D(100, 100));
    EXPECT_EQ(shape->GetImagePoints().size(), 3u);
    EXPECT_EQ(shape->GetClickCount(), 1);
    // Both arms lie on the rubber band.
    angle->MovePoint(Vector2D(150, 120));
    EXPECT_EQ(LabelOf(angle), "0.0" + kDegrees);
    angle->AddPoint(Vector2D(200, 100));
    angle->MovePoint(Vector2D(160, 40));
    angle->AddPoint(Vector2D(100, 0));
    EXPECT_EQ(shape->GetClickCount(), 3);
    angle->MovePoint(Vector2D(10, 10)); // the shape is complete: nothing follows any more
    angle->AddPoint(Vector2D(10, 10));
    EXPECT_EQ(shape->GetClickCount(), 3);
    EXPECT_EQ(LabelOf(angle), "90.0" + kDegrees);
    EXPECT_TRUE(angle->IsValid());

    const auto same = Click({{50, 50}, {50, 50}, {50, 50}});
    EXPECT_FALSE(same->IsValid());
}

// The tool ends at the third press, before its release: the angle is measured at the click even
// when the mouse never moved there.
TEST_F(AngleOnImage, TheLastClickIsMeasuredWithoutAMove)
{
    auto angle = std::make_shared<DynamicAngleGraphic>();
    GraphicTest::MeasurementsOf(cell)->AddGraphic(angle);
    angle->AddPoint(Vector2D(100, 100));
    angle->AddPoint(Vector2D(200, 100));
    angle->MovePoint(Vector2D(200, 200));
    angle->AddPoint(Vector2D(100, 0));
    EXPECT_EQ(LabelOf(angle), "90.0" + kDegrees);
}

// The angle between patient-space directions: with rows half as far apart as columns, a diagonal
// across the pixels is not at 45 degrees.
TEST_F(AngleOnImage, MeasuredInPatientSpace)
{
    Use({0.5, 1.0});
    const auto at = [this](double c, double r) { return RegionTest::ScreenOf(*cell, *image, c, r); };
    const auto angle = Click({at(50, 50), at(150, 50), at(150, 150)});
    const ROIResult r = ResultOn(*angle->GetShape(), *cell);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.type, ResultAngle);
    EXPECT_NEAR(r.values[0], std::atan2(0.5, 1.0) * 180.0 / M_PI, 1e-9);
    EXPECT_EQ(LabelOf(angle), "26.6" + kDegrees);
}

TEST_F(AngleOnImage, HandlesMoveTheirPointByTheMouseStep)
{
    const auto angle = Click({{100, 100}, {200, 100}, {100, 0}});
    const auto shape = angle->GetShape();
    GraphicTest::PaintOverlays(cell);
    int handle = -1;
    ASSERT_TRUE(angle->HitTest(103, 102, handle));
    EXPECT_EQ(handle, 1);
    // Pressed 3 pixels off the vertex: it moves by the step, not onto the mouse.
    ASSERT_TRUE(angle->DragHandle(1, 103, 102, 103, 202));
    shape->UpdateScreenPoints();
    const std::vector<Vector2D> s = shape->GetScreenPoints();
    EXPECT_NEAR((s[0] - Vector2D(100, 200)).Length(), 0.0, 1e-9);
    EXPECT_NEAR((s[1] - Vector2D(200, 100)).Length(), 0.0, 1e-9);
    EXPECT_NEAR((s[2] - Vector2D(100, 0)).Length(), 0.0, 1e-9);
    EXPECT_EQ(LabelOf(angle), "45.0" + kDegrees);

    EXPECT_TRUE(shape->DragHandle(0, 0, 0, 10, 0));
    shape->UpdateScreenPoints();
    EXPECT_NEAR((shape->GetScreenPoints()[1] - Vector2D(210, 100)).Length(), 0.0, 1e-9);
    EXPECT_FALSE(shape->DragHandle(-1, 0, 0, 10, 0));
    EXPECT_EQ(shape->GetCursorId(0), 1515);
    EXPECT_EQ(shape->GetCursorId(3), 1508);
    EXPECT_EQ(shape->GetCursorId(4), 1501);
}

// Only the arms are hit, not the arc nor the open side; the label docks right of the right-most point.
TEST_F(AngleOnImage, HitOnTheArmsAndLabelBesideTheRightmostPoint)
{
    const auto angle = Click({{100, 100}, {200, 100}, {100, 0}});
    const auto shape = angle->GetShape();
    GraphicTest::PaintOverlays(cell);
    EXPECT_TRUE(shape->IsOnShape(150, 104));
    EXPECT_TRUE(shape->IsOnShape(96, 50));
    EXPECT_FALSE(shape->IsOnShape(124, 76)); // on the arc
    EXPECT_FALSE(shape->IsOnShape(150, 50)); // on the open side
    Vector2D minimum, maximum;
    ASSERT_TRUE(shape->GetLabelBounds(minimum, maximum));
    EXPECT_EQ(minimum.x, 200.0);
    EXPECT_EQ(maximum.x, 208.0);
    EXPECT_EQ(minimum.y, 100.0);
}

// An arm without length has no direction: its angle is not 90 degrees but unknown.
TEST_F(AngleOnImage, AnArmOfNoLengthGivesNoAngle)
{
    const auto angle = Click({{100, 100}, {100, 100}, {150, 50}});
    const ROIResult r = ResultOn(*angle->GetShape(), *cell);
    EXPECT_EQ(r.type, ResultAngle);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(LabelOf(angle), "*" + kDegrees);
}

TEST_F(AngleOnImage, NoPixelSpacingDrawnButNotMeasured)
{
    Use({});
    const auto angle = Click({{100, 100}, {200, 100}, {100, 0}});
    EXPECT_TRUE(angle->GetShape()->GetResults().empty());
    GraphicTest::PaintOverlays(cell);
    EXPECT_TRUE(angle->IsDrawn());
    EXPECT_EQ(LabelOf(angle), "");
}

} // namespace
