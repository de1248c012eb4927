// The ellipse, rectangle and free-hand regions as graphics in a 2D cell: building, editing,
// measuring on synthetic and real images, and their labels.
#include "dcmtk/config/osconfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dicomdata/records/DicomSUVCalculator.h"
#include "graphics/DynamicEllipseGraphic.h"
#include "graphics/DynamicPolygonGraphic.h"
#include "graphics/DynamicRectangleGraphic.h"
#include "graphics/EllipseGraphic.h"
#include "graphics/PolygonGraphic.h"
#include "graphics/RectangleGraphic.h"
#include "graphics/ResultText.h"
#include "graphics/tests/GraphicTestSupport.h"
#include "graphics/tests/RegionTestSupport.h"

using KastorinTest::ImageRecipe;
using RegionTest::ImagePtr;
using RegionTest::PixelFormat;
using RegionTest::ResultOn;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// Population statistics of rescaled values, computed plainly.
struct Expected
{
    void Add(double v) { values.push_back(v); }
    double Mean() const
    {
        double s = 0;
        for (const double v : values)
            s += v;
        return s / static_cast<double>(values.size());
    }
    double SD() const
    {
        const double m = Mean();
        double s = 0;
        for (const double v : values)
            s += (v - m) * (v - m);
        return std::sqrt(s / static_cast<double>(values.size()));
    }
    double Min() const { return *std::min_element(values.begin(), values.end()); }
    double Max() const { return *std::max_element(values.begin(), values.end()); }

    std::vector<double> values;
};

void ExpectStatistics(const ROIResult& r, const Expected& e, double rowSpacing, double columnSpacing)
{
    ASSERT_EQ(r.type, ResultArea);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.values[1], static_cast<double>(e.values.size()));
    EXPECT_NEAR(r.values[0], rowSpacing * columnSpacing * static_cast<double>(e.values.size()), 1e-9);
    EXPECT_DOUBLE_EQ(r.values[2], e.Min());
    EXPECT_DOUBLE_EQ(r.values[3], e.Max());
    EXPECT_NEAR(r.values[4], e.Mean(), 1e-9);
    EXPECT_NEAR(r.values[5], e.SD(), 1e-9);
}

void ExpectNotValid(const ROIResult& r)
{
    EXPECT_EQ(r.type, ResultArea);
    EXPECT_FALSE(r.valid);
    for (const double v : r.values)
        EXPECT_EQ(v, 0.0);
}

std::string LabelOf(const std::shared_ptr<CompositeGraphicBase>& graphic)
{
    return std::static_pointer_cast<AttachableTextGraphic>(graphic->GetLabel())->GetText();
}

const char* const kNotValidAreaText = "Pixels: *\nArea: *\nMean: *\nMax: *\nMin: *\nSD: *\n";

// A stored value that differs from pixel to pixel, for CT with intercept -1024.
std::int64_t Pattern(int c, int r)
{
    return (c * 7 + r * 13) % 1000 + 500;
}

// A 512 x 512 CT slice of 0.5 mm pixels in a 512 x 512 cell.
class SyntheticRegion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ImageRecipe recipe;
        recipe.rows = recipe.columns = 512;
        recipe.rowSpacing = recipe.columnSpacing = 0.5;
        recipe.intercept = -1024.0;
        recipe.position->z = 1;
        image = RegionTest::MakeImage(recipe, PixelFormat{}, Pattern);
        ASSERT_TRUE(image);
        series = KastorinTest::MakeSeries({image});
        cell = GraphicTest::MakeCell(series, 512, 512);
    }

    Vector2D Screen(double column, double row) const { return RegionTest::ScreenOf(*cell, *image, column, row); }
    double Hu(int c, int r) const { return static_cast<double>(Pattern(c, r)) - 1024.0; }
    template <class T>
    std::shared_ptr<T> Add()
    {
        auto graphic = std::make_shared<T>();
        GraphicTest::MeasurementsOf(cell)->AddGraphic(graphic);
        return graphic;
    }
    // The pixel position of a shape's image point.
    Vector2D PixelOf(const Vector3D& p) const
    {
        return image->GetPixelToSceneMatrix().Inverse().TransformPoint(Vector2D(p.x, p.y));
    }

    ImagePtr image;
    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
    std::shared_ptr<TDCell> cell;
};

// Axis ends at (90, 100), (100, 106), (110, 100), (100, 94): rows 95 to 105, 184 pixels; each row's
// chord starts at the rounded left end and has the rounded chord length.
TEST_F(SyntheticRegion, EllipseOf184PixelsWithItsLabel)
{
    const auto ellipse = Add<DynamicEllipseGraphic>();
    ASSERT_TRUE(RegionTest::PlaceOnPixels(*ellipse->GetShape(), *cell, {{90, 100}, {100, 106}, {110, 100}, {100, 94}}));
    Expected e;
    for (int r = 94; r <= 106; ++r)
    {
        const double half = 10.0 * std::sqrt(std::max(0.0, 1.0 - (r - 100.0) * (r - 100.0) / 36.0));
        const int first = static_cast<int>(std::round(100.0 - half));
        const int count = static_cast<int>(std::round(2.0 * half));
        for (int c = first; c < first + count; ++c)
            e.Add(Hu(c, r));
    }
    ASSERT_EQ(e.values.size(), 184u);
    const ROIResult r = ResultOn(*ellipse->GetShape(), *cell);
    ExpectStatistics(r, e, 0.5, 0.5);
    EXPECT_EQ(r.values[0], 46.0);
    EXPECT_EQ(LabelOf(ellipse), "Pixels: 184\nArea: 46.0mm2\nMean: " + FormatNumber("%.1f", e.Mean()) + " HU\nMax: " +
                                    FormatNumber("%.1f", e.Max()) + " HU\nMin: " + FormatNumber("%.1f", e.Min()) +
                                    " HU\nSD: " + FormatNumber("%.1f", e.SD()) + " HU\n");
}

TEST_F(SyntheticRegion, EllipseSecondAxisFollowsAtTheRatioAndHandlesKeepTheOppositeEnd)
{
    const auto ellipse = Add<EllipseGraphic>();
    ellipse->AddPoint(Vector2D(100, 200));
    EXPECT_TRUE(ellipse->GetResults().empty());
    EXPECT_FALSE(ellipse->IsValid()); // a click without a drag
    ellipse->MovePoint(Vector2D(180, 260));
    ellipse->UpdateScreenPoints();
    std::vector<Vector2D> s = ellipse->GetScreenPoints();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_NEAR((s[3] - s[1]).Length(), 0.618 * 100.0, 1e-9);
    EXPECT_NEAR((s[3] - s[1]).DotProduct(s[2] - s[0]), 0.0, 1e-9);
    EXPECT_NEAR(((s[1] + s[3]) * 0.5 - Vector2D(140, 230)).Length(), 0.0, 1e-9);
    EXPECT_TRUE(ResultOn(*ellipse, *cell).valid);

    // End 2 (handle 3) dragged: end 0 stays, the other axis keeps its length across the new axis.
    const double width = (s[3] - s[1]).Length();
    ASSERT_TRUE(ellipse->DragHandle(3, 180, 260, 100, 300));
    ellipse->UpdateScreenPoints();
    s = ellipse->GetScreenPoints();
    EXPECT_NEAR((s[0] - Vector2D(100, 200)).Length(), 0.0, 1e-9);
    EXPECT_NEAR((s[2] - Vector2D(100, 300)).Length(), 0.0, 1e-9);
    EXPECT_NEAR((s[3] - s[1]).Length(), width, 1e-9);
    EXPECT_NEAR((s[3] - s[1]).DotProduct(s[2] - s[0]), 0.0, 1e-9);
    EXPECT_NEAR(((s[1] + s[3]) * 0.5 - Vector2D(100, 250)).Length(), 0.0, 1e-9);
    EXPECT_EQ(ellipse->GetCursorId(3), 1508);
    EXPECT_EQ(ellipse->GetCursorId(2), 1505);
    EXPECT_EQ(ellipse->GetCursorId(0), 1515);
    EXPECT_EQ(ellipse->GetCursorId(5), 1501);

    // The body moves by the mouse step.
    ASSERT_TRUE(ellipse->DragHandle(0, 100, 250, 110, 240));
    ellipse->UpdateScreenPoints();
    EXPECT_NEAR((ellipse->GetScreenPoints()[0] - Vector2D(110, 190)).Length(), 0.0, 1e-9);
    EXPECT_FALSE(ellipse->DragHandle(5, 0, 0, 1, 1));
    EXPECT_FALSE(ellipse->DragHandle(-1, 0, 0, 1, 1));
}

// An end dragged onto the opposite end leaves an axis of no length: a region without pixels, not
// a division by zero.
TEST_F(SyntheticRegion, EllipseWithACollapsedAxisHasNoPixelsAndIsNotValid)
{
    const auto ellipse = Add<DynamicEllipseGraphic>();
    ellipse->AddPoint(Vector2D(100, 100));
    ellipse->MovePoint(Vector2D(160, 100));
    GraphicTest::PaintOverlays(cell);
    ASSERT_TRUE(ellipse->DragHandle(3, 160, 100, 100, 100));
    const ROIResult r = ResultOn(*ellipse->GetShape(), *cell);
    ExpectNotValid(r);
    EXPECT_EQ(LabelOf(ellipse), kNotValidAreaText);
    // The other axis stayed as it was, centred on the pointer.
    ellipse->GetShape()->UpdateScreenPoints();
    const std::vector<Vector2D> s = ellipse->GetShape()->GetScreenPoints();
    EXPECT_NEAR((s[3] - s[1]).Length(), 0.618 * 60.0, 1e-9);
    EXPECT_NEAR(((s[1] + s[3]) * 0.5 - Vector2D(100, 100)).Length(), 0.0, 1e-9);
}

// The first axis shorter than 1e-5 pixels: the second collapses onto the drag point.
TEST_F(SyntheticRegion, EllipseDraggedBackToItsStartCollapses)
{
    const auto ellipse = Add<EllipseGraphic>();
    ellipse->AddPoint(Vector2D(50, 50));
    ellipse->MovePoint(Vector2D(90, 50));
    ellipse->MovePoint(Vector2D(50, 50));
    EXPECT_FALSE(ellipse->IsValid());
    ExpectNotValid(ResultOn(*ellipse, *cell));
}

TEST_F(SyntheticRegion, EllipseLeavingTheImage)
{
    // A tilted ellipse whose axis ends lie inside but whose side bulges past column 0.
    const double c45 = std::sqrt(0.5);
    const Vector2D centre(22, 40);
    const auto bulging = Add<EllipseGraphic>();
    ASSERT_TRUE(
        RegionTest::PlaceOnPixels(*bulging, *cell,
                                  {centre - Vector2D(30 * c45, 30 * c45), centre + Vector2D(-20 * c45, 20 * c45),
                                   centre + Vector2D(30 * c45, 30 * c45), centre + Vector2D(20 * c45, -20 * c45)}));
    ExpectNotValid(ResultOn(*bulging, *cell));
    EXPECT_TRUE(bulging->Measure()); // measured, but cut

    // Touching column 0 exactly.
    const auto touching = Add<EllipseGraphic>();
    ASSERT_TRUE(RegionTest::PlaceOnPixels(*touching, *cell, {{0, 50}, {10, 55}, {20, 50}, {10, 45}}));
    EXPECT_TRUE(ResultOn(*touching, *cell).valid);

    // An axis end off the image.
    const auto outside = Add<EllipseGraphic>();
    ASSERT_TRUE(RegionTest::PlaceOnPixels(*outside, *cell, {{500, 50}, {506, 55}, {512, 50}, {506, 45}}));
    ExpectNotValid(ResultOn(*outside, *cell));
    EXPECT_FALSE(outside->Measure());
}

TEST_F(SyntheticRegion, RectangleCountsTheCornerRowAndColumnOutEitherWayRound)
{
    Expected e;
    for (int r = 20; r < 25; ++r)
        for (int c = 10; c < 30; ++c)
            e.Add(Hu(c, r));
    for (const bool reversed : {false, true})
    {
        const auto rectangle = Add<DynamicRectangleGraphic>();
        rectangle->AddPoint(reversed ? Screen(30, 25) : Screen(10, 20));
        rectangle->MovePoint(Screen(20, 22));
        rectangle->ReleasePoint(reversed ? Screen(10, 20) : Screen(30, 25));
        ExpectStatistics(ResultOn(*rectangle->GetShape(), *cell), e, 0.5, 0.5);
        EXPECT_EQ(LabelOf(rectangle).rfind("Pixels: 100\nArea: 25.0mm2\nMean: ", 0), 0u) << LabelOf(rectangle);
    }
}

TEST_F(SyntheticRegion, RectangleOfNoHeightStaysButIsNotValid)
{
    const auto rectangle = Add<DynamicRectangleGraphic>();
    rectangle->AddPoint(Screen(10, 20));
    rectangle->ReleasePoint(Screen(40, 20));
    EXPECT_TRUE(rectangle->IsValid());
    ExpectNotValid(ResultOn(*rectangle->GetShape(), *cell));
    EXPECT_EQ(LabelOf(rectangle), kNotValidAreaText);
}

TEST_F(SyntheticRegion, RectangleCornerDragKeepsTheSides)
{
    const auto rectangle = Add<RectangleGraphic>();
    rectangle->AddPoint(Vector2D(100, 100));
    rectangle->ReleasePoint(Vector2D(200, 150));
    rectangle->UpdateScreenPoints();
    // Corner 3 (handle 4) out to the lower left: corners 0 and 2 slide along the sides.
    ASSERT_TRUE(rectangle->DragHandle(4, 100, 150, 60, 190));
    rectangle->UpdateScreenPoints();
    const std::vector<Vector2D> s = rectangle->GetScreenPoints();
    const std::vector<Vector2D> expected{{60, 100}, {200, 100}, {200, 190}, {60, 190}};
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR((s[k] - expected[k]).Length(), 0.0, 1e-9) << k;
    EXPECT_EQ(rectangle->GetCursorId(4), 1506);

    EXPECT_FALSE(rectangle->DragHandle(2, 200, 100, 200, 100)); // no step: nothing
    EXPECT_FALSE(rectangle->DragHandle(-1, 200, 100, 210, 100));
    ASSERT_TRUE(rectangle->DragHandle(0, 130, 100, 140, 90));
    rectangle->UpdateScreenPoints();
    EXPECT_NEAR((rectangle->GetScreenPoints()[2] - Vector2D(210, 180)).Length(), 0.0, 1e-9);

    EXPECT_TRUE(rectangle->IsOnShape(130, 94));   // near the top side
    EXPECT_FALSE(rectangle->IsOnShape(130, 130)); // inside, far from the sides
}

// Drawn on a view turned by 30 degrees, the sides follow the screen, so in the image the rectangle is
// turned; dragging a corner keeps it so. The count is about the turned rectangle's area.
TEST_F(SyntheticRegion, RectangleOnARotatedViewIsMeasuredRotated)
{
    cell->RotateInPlane(Vector2D(356, 256), Vector2D(256 + 100 * std::cos(M_PI / 6), 256 + 100 * std::sin(M_PI / 6)));
    const auto rectangle = Add<RectangleGraphic>();
    rectangle->AddPoint(Vector2D(200, 200));
    rectangle->ReleasePoint(Vector2D(300, 260));
    std::vector<Vector2D> corners;
    for (const Vector3D& p : rectangle->GetImagePoints())
        corners.push_back(PixelOf(p));
    const Vector2D side = corners[1] - corners[0];
    const double turned = std::atan2(side.y, side.x) * 180.0 / M_PI;
    EXPECT_GT(std::fabs(turned), 10.0);
    const ROIResult r = ResultOn(*rectangle, *cell);
    ASSERT_TRUE(r.valid);
    const double area = side.Length() * (corners[3] - corners[0]).Length();
    EXPECT_NEAR(r.values[1], area, 0.05 * area);

    rectangle->UpdateScreenPoints();
    ASSERT_TRUE(rectangle->DragHandle(3, 300, 260, 330, 300));
    rectangle->UpdateScreenPoints();
    const std::vector<Vector2D> s = rectangle->GetScreenPoints();
    EXPECT_NEAR((s[1] - s[0]).DotProduct(s[3] - s[0]), 0.0, 1e-6);
    EXPECT_NEAR((s[1] - s[0]).y, 0.0, 1e-6); // still along the screen's axes
}

// A press lays a vertex, a held drag one per more than 3 pixels, a move without a button a rubber
// band, the double click closes the outline (1000 clicks at most are the tool's business).
TEST_F(SyntheticRegion, FreeHandOutlineIsLaidByPressesStrokesAndRubberBand)
{
    const auto outline = Add<PolygonGraphic>();
    outline->AddPoint(Vector2D(100, 100));
    outline->MovePoint(Vector2D(103, 100)); // exactly 3 pixels: nothing
    EXPECT_EQ(outline->GetImagePoints().size(), 1u);
    outline->MovePoint(Vector2D(103.5, 100));
    EXPECT_EQ(outline->GetImagePoints().size(), 2u);
    outline->MovePoint(Vector2D(105, 101)); // 1.8 from the last vertex
    EXPECT_EQ(outline->GetImagePoints().size(), 2u);
    outline->ReleasePoint(Vector2D(150, 100));
    ASSERT_EQ(outline->GetImagePoints().size(), 2u);

    outline->AddPoint(Vector2D(150, 150));
    outline->ReleasePoint(Vector2D(150, 150));
    outline->MovePoint(Vector2D(120, 160)); // starts the rubber band
    outline->MovePoint(Vector2D(100, 150)); // moves it
    ASSERT_EQ(outline->GetImagePoints().size(), 4u);
    outline->UpdateScreenPoints();
    EXPECT_NEAR((outline->GetScreenPoints()[3] - Vector2D(100, 150)).Length(), 0.0, 1e-9);

    // Open: the way back to the first vertex is not part of the outline yet.
    EXPECT_FALSE(outline->IsOnShape(100, 125));
    EXPECT_TRUE(outline->IsOnShape(150, 125));
    outline->FinishPoints(Vector2D(100, 150));
    outline->UpdateScreenPoints();
    EXPECT_TRUE(outline->IsOnShape(100, 125));
    EXPECT_TRUE(outline->GetHandlePoints().empty());
    EXPECT_EQ(outline->GetCursorId(0), 1501);
    EXPECT_FALSE(outline->DragHandle(0, 120, 120, 130, 130));

    auto single = Add<PolygonGraphic>();
    single->AddPoint(Vector2D(10, 10));
    single->FinishPoints(Vector2D(10, 10));
    EXPECT_EQ(single->GetImagePoints().size(), 1u);
    EXPECT_FALSE(single->Measure());
}

// The notch with a flat bottom, laid in reverse order by clicks: 264 pixels through the graphic.
TEST_F(SyntheticRegion, FreeHandOutlineMeasuresItsPixels)
{
    const auto outline = Add<DynamicPolygonGraphic>();
    const std::vector<Vector2D> vertices{{0, 20}, {20, 20}, {20, 0}, {12, 10}, {8, 10}, {0, 0}};
    for (const Vector2D& v : vertices)
    {
        outline->AddPoint(Screen(v.x, v.y));
        outline->ReleasePoint(Screen(v.x, v.y));
    }
    const ROIResult r = ResultOn(*outline->GetShape(), *cell);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.values[1], 264.0);
    EXPECT_EQ(LabelOf(outline).rfind("Pixels: 264\nArea: 66.0mm2\n", 0), 0u);
    // Closing it appends the first vertex and measures the closed outline: the same pixels.
    outline->FinishPoints(Screen(0, 0));
    EXPECT_EQ(outline->GetShape()->GetImagePoints().size(), 7u);
    EXPECT_EQ(ResultOn(*outline->GetShape(), *cell).values[1], 264.0);

    // Presses alone (the tool's last press comes without its release) are measured too.
    const auto pressed = Add<PolygonGraphic>();
    for (const Vector2D& v : vertices)
        pressed->AddPoint(Screen(v.x, v.y));
    EXPECT_EQ(ResultOn(*pressed, *cell).values[1], 264.0);
}

TEST_F(SyntheticRegion, OutlinesWithAPointOffTheImageAreNotValid)
{
    const auto rectangle = Add<DynamicRectangleGraphic>();
    rectangle->AddPoint(Screen(500, 500));
    rectangle->ReleasePoint(Screen(512, 505)); // column 512 is past the last
    ExpectNotValid(ResultOn(*rectangle->GetShape(), *cell));
    EXPECT_EQ(LabelOf(rectangle), kNotValidAreaText);

    const auto outline = Add<PolygonGraphic>();
    ASSERT_TRUE(RegionTest::PlaceOnPixels(*outline, *cell, {{10, 10}, {40, 10}, {40, -1}}));
    ExpectNotValid(ResultOn(*outline, *cell));
    ASSERT_TRUE(RegionTest::PlaceOnPixels(*Add<PolygonGraphic>(), *cell, {{0, 0}, {511, 0}, {511, 511}, {0, 511}}));
}

// Images whose bytes are not grey values of 8, 16 or 32 bits give a result that is not valid, not
// statistics of made-up zeros; grey 8, 16 and 32 bits, signed or not, are measured.
struct FormatCase
{
    const char* name;
    PixelFormat format;
    bool measured;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class RegionPixelFormats : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(RegionPixelFormats, EveryRegionMeasuresOnlyGreyValues)
{
    const FormatCase& c = GetParam();
    ImageRecipe recipe;
    recipe.rows = recipe.columns = 32;
    recipe.modality = "MR";
    recipe.slope = 2.0;
    recipe.intercept = -3.0;
    recipe.position->z = 1;
    const auto stored = [&c](int col, int row) -> std::int64_t {
        const std::int64_t v = (col + 3 * row) % 50;
        return c.format.isSigned ? v - 25 : v;
    };
    const ImagePtr image = RegionTest::MakeImage(recipe, c.format, stored);
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->GetPixelData());
    const auto series = KastorinTest::MakeSeries({image});
    const auto cell = GraphicTest::MakeCell(series, 320, 320);
    Expected e;
    for (int r = 4; r < 12; ++r)
        for (int col = 6; col < 16; ++col)
            e.Add(2.0 * static_cast<double>(stored(col, r)) - 3.0);

    std::vector<std::shared_ptr<DynamicGraphicBase>> shapes{
        std::make_shared<RectangleGraphic>(), std::make_shared<PolygonGraphic>(), std::make_shared<EllipseGraphic>()};
    for (const auto& shape : shapes)
        GraphicTest::MeasurementsOf(cell)->AddGraphic(shape);
    const std::vector<Vector2D> corners{{6, 4}, {16, 4}, {16, 12}, {6, 12}};
    ASSERT_TRUE(RegionTest::PlaceOnPixels(*shapes[0], *cell, corners));
    ASSERT_TRUE(RegionTest::PlaceOnPixels(*shapes[1], *cell, corners));
    ASSERT_TRUE(RegionTest::PlaceOnPixels(*shapes[2], *cell, {{6, 8}, {11, 12}, {16, 8}, {11, 4}}));
    for (const auto& shape : shapes)
    {
        const ROIResult r = ResultOn(*shape, *cell);
        if (!c.measured)
        {
            ExpectNotValid(r);
            continue;
        }
        EXPECT_TRUE(r.valid) << shape->GetClassName();
        if (shape != shapes[2])
            ExpectStatistics(r, e, 1.0, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RegionPixelFormats,
                         ::testing::Values(FormatCase{"Unsigned8", {8, false, 1}, true},
                                           FormatCase{"Signed8", {8, true, 1}, true},
                                           FormatCase{"Unsigned16", {16, false, 1}, true},
                                           FormatCase{"Signed16", {16, true, 1}, true},
                                           FormatCase{"Unsigned32", {32, false, 1}, true},
                                           FormatCase{"Signed32", {32, true, 1}, true},
                                           FormatCase{"Rgb", {8, false, 3}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Stored values of a real file straight from its dataset, rescaled: an independent reading.
std::vector<double> ReadRescaledValues(const std::string& relative, int& columns, int& rows)
{
    DcmFileFormat file;
    if (file.loadFile(KastorinTest::TestFile(relative).c_str()).bad())
        return {};
    DcmDataset* dataset = file.getDataset();
    Uint16 r = 0, c = 0, representation = 0;
    Float64 slope = 1, intercept = 0;
    dataset->findAndGetUint16(DCM_Rows, r);
    dataset->findAndGetUint16(DCM_Columns, c);
    dataset->findAndGetUint16(DCM_PixelRepresentation, representation);
    dataset->findAndGetFloat64(DCM_RescaleSlope, slope);
    dataset->findAndGetFloat64(DCM_RescaleIntercept, intercept);
    const Uint16* words = nullptr;
    if (dataset->findAndGetUint16Array(DCM_PixelData, words).bad() || !words)
        return {};
    std::vector<double> values(static_cast<std::size_t>(r) * c);
    for (std::size_t k = 0; k < values.size(); ++k)
    {
        const double stored = representation ? static_cast<double>(static_cast<Sint16>(words[k])) : words[k];
        values[k] = slope * stored + intercept;
    }
    columns = c;
    rows = r;
    return values;
}

class RealCtRegion : public ::testing::TestWithParam<const char*>
{
};

// The mean and standard deviation in HU of a rectangle and of an ellipse on real slices.
TEST_P(RealCtRegion, StatisticsInHounsfieldUnitsFromThePixels)
{
    int columns = 0, rows = 0;
    const std::vector<double> hu = ReadRescaledValues(GetParam(), columns, rows);
    ASSERT_FALSE(hu.empty());
    const ImagePtr image = KastorinTest::LoadTestImage(GetParam());
    ASSERT_TRUE(image);
    double rowSpacing = 0, columnSpacing = 0;
    image->GetPixelSpacing(rowSpacing, columnSpacing);
    const auto series = KastorinTest::MakeSeries({image});
    const auto cell = GraphicTest::MakeCell(series, 600, 500);
    const auto at = [&](int c, int r) { return hu[static_cast<std::size_t>(r) * columns + c]; };

    const int c0 = columns / 4, r0 = rows / 3, c1 = columns / 2 + 7, r1 = rows / 2 + 3;
    Expected box;
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
            box.Add(at(c, r));
    const auto rectangle = std::make_shared<DynamicRectangleGraphic>();
    GraphicTest::MeasurementsOf(cell)->AddGraphic(rectangle);
    rectangle->AddPoint(RegionTest::ScreenOf(*cell, *image, c0, r0));
    rectangle->ReleasePoint(RegionTest::ScreenOf(*cell, *image, c1, r1));
    ExpectStatistics(ResultOn(*rectangle->GetShape(), *cell), box, rowSpacing, columnSpacing);
    EXPECT_NE(LabelOf(rectangle).find("Mean: " + FormatNumber("%.1f", box.Mean()) + " HU\n"), std::string::npos);
    EXPECT_NE(LabelOf(rectangle).find("SD: " + FormatNumber("%.1f", box.SD()) + " HU\n"), std::string::npos);

    // Centre (cx, cy), semi-axes a across and b down: row r's chord has half-length
    // a sqrt(1 - (r - cy)^2 / b^2), begins at its rounded left end and is its rounded length long.
    const int cx = columns / 2, cy = rows / 2;
    const double a = columns / 5.0, b = rows / 8.0;
    Expected oval;
    for (int r = cy - static_cast<int>(b); r <= cy + static_cast<int>(b); ++r)
    {
        const double v = (r - cy) / b;
        const double half = a * std::sqrt(std::max(0.0, 1.0 - v * v));
        const int first = static_cast<int>(std::round(cx - half));
        for (int c = first; c < first + static_cast<int>(std::round(2 * half)); ++c)
            oval.Add(at(c, r));
    }
    const auto ellipse = std::make_shared<DynamicEllipseGraphic>();
    GraphicTest::MeasurementsOf(cell)->AddGraphic(ellipse);
    ASSERT_TRUE(RegionTest::PlaceOnPixels(*ellipse->GetShape(), *cell,
                                          {{cx - a, static_cast<double>(cy)},
                                           {static_cast<double>(cx), cy + b},
                                           {cx + a, static_cast<double>(cy)},
                                           {static_cast<double>(cx), cy - b}}));
    ExpectStatistics(ResultOn(*ellipse->GetShape(), *cell), oval, rowSpacing, columnSpacing);
}

INSTANTIATE_TEST_SUITE_P(Slices, RealCtRegion,
                         ::testing::Values("ct/ct_512_phantom.dcm", "ct/ct_small.dcm", "ct-series/I150"));

// A real PET slice shown in SUV bw: the label's statistics are the pixels' activity concentrations
// times the SUV factor, worked out here from the patient's weight and the decayed dose.
TEST(PetRegion, EllipseInStandardUptakeValues)
{
    const char* const file = "pet/pet_bqml_acrin_flt_breast.dcm";
    int columns = 0, rows = 0;
    const std::vector<double> bqml = ReadRescaledValues(file, columns, rows);
    ASSERT_FALSE(bqml.empty());
    const ImagePtr image = KastorinTest::LoadTestImage(file);
    ASSERT_TRUE(image);
    const auto series = KastorinTest::MakeSeries({image});
    const auto calculator = image->GetSUVCalculator();
    ASSERT_TRUE(calculator);
    ASSERT_TRUE(calculator->IsDisplayTypeAvailable(QevDatapackage::SUVDisplayBW));
    calculator->displayType = QevDatapackage::SUVDisplayBW;

    // Weight 69.7344 kg, dose 178340011.59668 Bq at 14:17:00, series at 15:23:16.921, half-life
    // 6586.2 s.
    const double decayed =
        178340011.59668 * std::pow(2.0, -(15 * 3600 + 23 * 60 + 16.921 - (14 * 3600 + 17 * 60)) / 6586.2);
    const double factor = 69734.4 / decayed;

    const auto cell = GraphicTest::MakeCell(series, 500, 500);
    const int cx = 84, cy = 84;
    const double a = 20, b = 12;
    Expected suv;
    for (int r = cy - 12; r <= cy + 12; ++r)
    {
        const double v = (r - cy) / b;
        const double half = a * std::sqrt(std::max(0.0, 1.0 - v * v));
        const int first = static_cast<int>(std::round(cx - half));
        for (int c = first; c < first + static_cast<int>(std::round(2 * half)); ++c)
            suv.Add(bqml[static_cast<std::size_t>(r) * columns + c] * factor);
    }
    const auto ellipse = std::make_shared<DynamicEllipseGraphic>();
    GraphicTest::MeasurementsOf(cell)->AddGraphic(ellipse);
    ASSERT_TRUE(RegionTest::PlaceOnPixels(
        *ellipse->GetShape(), *cell,
        {{cx - a, double(cy)}, {double(cx), cy + b}, {cx + a, double(cy)}, {double(cx), cy - b}}));
    const ROIResult r = ResultOn(*ellipse->GetShape(), *cell);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.values[1], static_cast<double>(suv.values.size()));
    ROIResultFormat shown;
    PrepareResultFormat(image, r, shown);
    EXPECT_EQ(shown.unit, "SUV bw");
    // The display conversion runs in single precision.
    const double tolerance = 1e-4 * suv.Max();
    EXPECT_NEAR(shown.displayResult.values[4], suv.Mean(), tolerance);
    EXPECT_NEAR(shown.displayResult.values[2], suv.Min(), tolerance);
    EXPECT_NEAR(shown.displayResult.values[3], suv.Max(), tolerance);
    EXPECT_NEAR(shown.displayResult.values[5], suv.SD(), tolerance);
    const std::string label = LabelOf(ellipse);
    EXPECT_NE(label.find("Mean: " + FormatNumber("%.2f", shown.displayResult.values[4]) + " SUV bw\n"),
              std::string::npos)
        << label;
    EXPECT_GT(suv.Max(), 0.5); // the ellipse lies on tissue, not on air
}

} // namespace
