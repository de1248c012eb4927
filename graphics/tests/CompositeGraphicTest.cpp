/*
 * Checks how a measured line and its text label act as one graphic: where the label docks, how a
 * drag frees it, which part a hit test reports, how flags spread, and what is left after paging to
 * another image. A line is built from a press and a release point on a cell, the overlays are
 * painted into an image, and the assertions read the label box, handle numbers or pixels. Tests
 * that read the label box paint first, since the box is that of the last paint. The 500 x 400 cell
 * and the 0.5 mm pixels give the scale behind the expected numbers.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>
#include <string>

#include "foundation/testsupport/GeometryExpect.h"
#include "graphics/AttachableTextGraphic.h"
#include "graphics/DynamicLineGraphic.h"
#include "graphics/GraphicFont.h"
#include "graphics/tests/GraphicTestSupport.h"

using GeometryExpect::ExpectNear;
using KastorinTest::ImageRecipe;
using VornDicomArithmetic::Vector2D;

namespace
{

// A 512 x 512 image of 0.5 mm pixels in a 500 x 400 cell (labels at 12 pixels); the image's height
// fills the cell's.
class Composite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ImageRecipe recipe;
        recipe.rows = recipe.columns = 512;
        recipe.rowSpacing = recipe.columnSpacing = 0.5;
        recipe.fill = 100;
        recipe.position->z = 1;
        series = KastorinTest::MakeSeries({KastorinTest::MakeImage(recipe)});
        cell = GraphicTest::MakeCell(series, 500, 400);
    }

    // Both points are in client pixels. The graphic joins the cell's measurements before it gets
    // its first point; press, release and finish then follow in the order of a mouse gesture.
    std::shared_ptr<DynamicLineGraphic> Line(Vector2D from, Vector2D to)
    {
        auto line = std::make_shared<DynamicLineGraphic>();
        GraphicTest::MeasurementsOf(cell)->AddGraphic(line);
        line->AddPoint(from);
        line->ReleasePoint(to);
        line->SetFinished(true);
        return line;
    }

    static std::shared_ptr<AttachableTextGraphic> LabelOf(const std::shared_ptr<DynamicLineGraphic>& line)
    {
        return line->GetTypedLabel();
    }

    // The label box in client pixels after the last paint.
    Vector2D BoxTopLeft(const std::shared_ptr<DynamicLineGraphic>& line) const
    {
        // The corner is stored as a fraction of the client size. The factors are those of the
        // fixture's cell, so the result no longer holds once a test has resized the cell.
        const Vector2D f = LabelOf(line)->GetBoxTopLeft();
        return Vector2D(f.x * 500.0, f.y * 400.0);
    }

    // Measures with the function under the label's own face, so expected boxes follow the fonts
    // installed on the machine instead of fixed widths.
    QSize TextSize(const std::string& text, int fontSize) const
    {
        // The painter needs a device to take font metrics from; nothing is drawn, so 4 x 4 pixels
        // are enough. Declared first, the image outlives the painter.
        QImage device(4, 4, QImage::Format_RGB32);
        QPainter painter(&device);
        return MeasureLabelText(painter, GraphicFont::kLabelFace, fontSize, text);
    }

    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
    std::shared_ptr<TDCell> cell;
};

TEST_F(Composite, FreshLabelIsDocked14PixelsRightOfTheRightEnd)
{
    // Drawn from right to left on purpose: the label must dock at the right end (200), not at the
    // point placed last (100). The box then starts at 200 + 14 = 214 and is centred on the line's
    // height.
    const auto line = Line(Vector2D(200, 150), Vector2D(100, 150));
    GraphicTest::PaintOverlays(cell);
    ASSERT_TRUE(line->GetLabel()->IsDrawn());
    const std::string text = LabelOf(line)->GetText();
    // The 512-pixel image spans the 400-pixel height: 100 screen pixels are 128 image pixels.
    EXPECT_EQ(text, "64.0 mm");
    const QSize size = TextSize(text, 12);
    ExpectNear(BoxTopLeft(line), Vector2D(214, 150 - size.height() / 2.0), 1e-6);
    const Vector2D br = LabelOf(line)->GetBoxBottomRight();
    ExpectNear(Vector2D(br.x * 500.0, br.y * 400.0),
               Vector2D(214 + size.width(), 150 + size.height() / 2.0), 1e-6);
    EXPECT_TRUE(LabelOf(line)->IsDocked());
}

// One docking situation. The text size is given rather than measured, which keeps the expected
// corners free of font differences.
struct DockCase
{
    const char* name;
    QRect client;
    Vector2D end; ///< right-hand end of a horizontal line
    QSize text;
    Vector2D expected;
};

// Composite already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DockedPosition : public Composite, public ::testing::WithParamInterface<DockCase>
{
};

TEST_P(DockedPosition, RightOfTheShapeElseLeftElseClamped)
{
    const DockCase& c = GetParam();
    // The line is 20 pixels long and ends at the given point. The client rectangle goes to
    // GetDockedPosition as an argument, so the cell can stay 500 x 400 even for the 40 x 20 case.
    const auto line = Line(c.end - Vector2D(20, 0), c.end);
    // Nothing is painted here, so the screen points that docking works from are brought up to date
    // by hand.
    line->GetShape()->UpdateScreenPoints();
    ExpectNear(LabelOf(line)->GetDockedPosition(c.text, c.client), c.expected, 1e-9);
}

// Flipping left mirrors the box about the same right end: 490 + 14 + 60 + 8 is past 500, so it
// starts at 490 - 14 - 60 = 416, although the line begins at 470. At the bottom, 395 - 7 + 14 =
// 402 is past 400 and the box moves up to 372, ending 14 pixels above the edge. At the top, 2 - 7
// = -5 becomes 6. In the 40 x 20 client neither side fits and both coordinates end at 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, DockedPosition,
    ::testing::Values(DockCase{"Right", QRect(0, 0, 500, 400), {200, 150}, {60, 14}, {214, 143}},
                      // 432 + 60 + 8 reaches the exclusive right edge 500 exactly: still fits.
                      DockCase{"JustFitsRight", QRect(0, 0, 500, 400), {418, 150}, {60, 14}, {432, 143}},
                      DockCase{"FlipsLeft", QRect(0, 0, 500, 400), {490, 150}, {60, 14}, {490 - 14 - 60, 143}},
                      DockCase{"RaisedAtTheBottom", QRect(0, 0, 500, 400), {200, 395}, {60, 14}, {214, 372}},
                      DockCase{"RaisedAtTheTop", QRect(0, 0, 500, 400), {200, 2}, {60, 14}, {214, 6}},
                      DockCase{"TooSmallForEitherSide", QRect(0, 0, 40, 20), {35, 10}, {50, 12}, {6, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

// Dragged by 10 pixels in a 500 x 400 viewport, the box moves by (0.02, 0.025) and stays undocked;
// the connector then links it to the shape.
TEST_F(Composite, DraggedLabelUndocksAndGetsAConnector)
{
    const auto line = Line(Vector2D(100, 150), Vector2D(200, 150));
    // Kept as the reference picture without a connector, so it has to be painted before the first
    // drag.
    const QImage docked = GraphicTest::PaintOverlays(cell);
    const auto label = LabelOf(line);
    const Vector2D before = label->GetBoxTopLeft();

    const int labelHandle = 4; // the line has three anchors: handles 0 to 3 are the shape's
    // The box moves by the difference of the two positions: 10 / 500 = 0.02 across and 10 / 400 =
    // 0.025 down.
    EXPECT_TRUE(line->DragHandle(labelHandle, 300, 200, 310, 210));
    EXPECT_FALSE(label->IsDocked());
    ExpectNear(label->GetBoxTopLeft() - before, Vector2D(0.02, 0.025));

    EXPECT_TRUE(line->DragHandle(labelHandle, 310, 210, 310, 310)); // well below the line
    const QImage undocked = GraphicTest::PaintOverlays(cell);
    const Vector2D topLeft = BoxTopLeft(line);
    // Coloured connector pixels between the line and the label, none while docked.
    const auto countGreen = [&](const QImage& image) {
        int n = 0;
        // The region starts 6 rows below the line at y = 150 and stops 6 rows above the label, so
        // neither the stroke nor the text is counted. Both pictures are searched in the same
        // region, taken from the undocked box.
        for (int y = 156; y < static_cast<int>(topLeft.y) - 6; ++y)
            for (int x = 150; x < 260; ++x)
            {
                const QColor c(image.pixel(x, y));
                if (c.green() > 100 && c.green() > 2 * c.red() && c.blue() < 40)
                    ++n;
            }
        return n;
    };
    EXPECT_EQ(countGreen(docked), 0);
    EXPECT_GT(countGreen(undocked), 20);

    // The label keeps its centre, as fractions, when the cell changes size.
    const Vector2D centre = (label->GetBoxTopLeft() + label->GetBoxBottomRight()) * 0.5;
    // The centre is compared, not a corner, because the text's share of the client can change with
    // the cell size. The repaint is needed to get the box for the new size.
    cell->GetScene()->Resize(1000, 800);
    GraphicTest::PaintOverlays(cell);
    ExpectNear((label->GetBoxTopLeft() + label->GetBoxBottomRight()) * 0.5, centre, 1e-9);
    EXPECT_FALSE(label->IsDocked());
}

TEST_F(Composite, HandlesAreNumberedShapeFirstAndTheShapeWins)
{
    const auto line = Line(Vector2D(100, 150), Vector2D(200, 150));
    GraphicTest::PaintOverlays(cell);
    const Vector2D tl = BoxTopLeft(line);
    int handle = -1;
    // Five pixels inside the box's corner is on the label but clear of the line. Handle 0 is the
    // line itself, and (200, 152) is close enough to its right end to give that end's handle, 2.
    ASSERT_TRUE(line->HitTest(static_cast<int>(tl.x) + 5, static_cast<int>(tl.y) + 5, handle));
    EXPECT_EQ(handle, 4);
    EXPECT_EQ(line->GetCursorId(4), 1515);
    ASSERT_TRUE(line->HitTest(200, 152, handle));
    EXPECT_EQ(handle, 2);
    EXPECT_EQ(line->GetCursorId(2), 1505);
    ASSERT_TRUE(line->HitTest(150, 150, handle));
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(line->GetCursorId(-1), 1501);
    EXPECT_FALSE(line->HitTest(150, 300, handle));

    // Drag the label over the middle of the line: a press there still picks the line.
    const int cx = static_cast<int>(tl.x) + 5, cy = static_cast<int>(tl.y) + 5;
    // Grabbed 5 pixels inside its corner, the box lands with its corner near (125, 140) and so
    // covers (130, 150) on the line.
    ASSERT_TRUE(line->DragHandle(4, cx, cy, 130, 145));
    GraphicTest::PaintOverlays(cell);
    // Confirms that the label really lies under the point; without the overlap, the handle 0 below
    // would say nothing about which part wins.
    ASSERT_TRUE(LabelOf(line)->IsOnShape(130, 150));
    ASSERT_TRUE(line->HitTest(130, 150, handle));
    EXPECT_EQ(handle, 0);
}

TEST_F(Composite, FlagsGoToBothPartsAndAreReadFromTheShape)
{
    const auto line = Line(Vector2D(100, 150), Vector2D(200, 150));
    EXPECT_TRUE(line->SetSelected(true));
    EXPECT_TRUE(line->GetShape()->IsSelected());
    EXPECT_TRUE(line->GetLabel()->IsSelected());
    // A second call changes neither part, and the return value reports a change in at least one of
    // them.
    EXPECT_FALSE(line->SetSelected(true));
    // Hovering the shape alone shows that the composite reads the flag from there; the label still
    // lacks it, which is why the next call reports a change.
    line->GetShape()->SetHovered(true);
    EXPECT_TRUE(line->IsHovered());
    EXPECT_TRUE(line->SetHovered(true)); // the label changed
    EXPECT_EQ(line->GetOwner(), GraphicTest::MeasurementsOf(cell));
    EXPECT_EQ(line->GetLabel()->GetOwner(), GraphicTest::MeasurementsOf(cell));
    // The label is drawn in the shape's colour.
    EXPECT_EQ(line->GetShape()->GetLabelColor(), GraphicObjectBase::kSelectedColor);
}

TEST(CompositePagingTest, NothingOfItOnAnotherImage)
{
    ImageRecipe recipe;
    recipe.rows = recipe.columns = 128;
    recipe.fill = 100;
    recipe.position->z = 1;
    auto first = KastorinTest::MakeImage(recipe);
    // The recipe is reused for the second image; instance number and position change so that the
    // series holds two distinct slices.
    recipe.instanceNumber = 2;
    recipe.position->z = 2;
    auto second = KastorinTest::MakeImage(recipe);
    const auto series = KastorinTest::MakeSeries({first, second});
    const auto cell = GraphicTest::MakeCell(series, 300, 300);
    auto line = std::make_shared<DynamicLineGraphic>();
    GraphicTest::MeasurementsOf(cell)->AddGraphic(line);
    line->AddPoint(Vector2D(50, 100));
    line->ReleasePoint(Vector2D(150, 100));
    line->SetFinished(true);
    line->DragHandle(4, 0, 0, 0, 60); // undocked, so a connector would be drawn too
    const QImage shown = GraphicTest::PaintOverlays(cell);
    ASSERT_TRUE(line->IsDrawn());

    cell->SetImageIndex(1);
    const QImage paged = GraphicTest::PaintOverlays(cell);
    EXPECT_FALSE(line->IsDrawn());
    int handle = -1;
    EXPECT_FALSE(line->HitTest(100, 100, handle));
    QImage black(300, 300, QImage::Format_RGB32);
    black.fill(Qt::black);
    // The painted picture holds overlays on black, without the image's grey, so equality with a
    // black image of the same size and format means that not one overlay pixel is left. The last
    // check shows that the first picture did contain some.
    EXPECT_EQ(paged, black);
    EXPECT_NE(shown, black);
}

} // namespace
