/*
 * Checks how a drawn line maps between screen and image, measures itself in millimetres, answers
 * to dragging, and goes to and from XML. A line is either drawn complete with its label through
 * GraphicTest::DrawLine, or built by hand with AddPoint and ReleasePoint on a LineGraphic already
 * added to the cell's measurements. Image points stay put while the view changes; screen points
 * and IsDrawn() are as of the last refresh, so the tests paint the overlays or call
 * UpdateScreenPoints() before reading them. Lengths are looked up per image through LengthOn.
 */
#include "dcmtk/config/osconfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include <tinyxml2.h>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "foundation/testsupport/GeometryExpect.h"
#include "graphics/DynamicLineGraphic.h"
#include "graphics/LineGraphic.h"
#include "graphics/tests/GraphicTestSupport.h"

using GeometryExpect::ExpectNear;
using KastorinTest::ImageRecipe;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// Pixel Spacing read straight from the file: (row spacing, column spacing) in mm.
bool ReadPixelSpacing(const std::string& relative, double& rowSpacing, double& columnSpacing)
{
    DcmFileFormat file;
    if (file.loadFile(KastorinTest::TestFile(relative).c_str()).bad())
        return false;
    DcmDataset* dataset = file.getDataset();
    // The element holds two values, row spacing at position 0 and column spacing at position 1. If
    // the first is absent, the second is not read and its output keeps the caller's value.
    return dataset->findAndGetFloat64(DCM_PixelSpacing, rowSpacing, 0).good() &&
           dataset->findAndGetFloat64(DCM_PixelSpacing, columnSpacing, 1).good();
}

// A 64 x 64 slice of 100s with 1 mm pixels at z = 1.
ImageRecipe Flat64()
{
    ImageRecipe recipe;
    recipe.rows = recipe.columns = 64;
    recipe.fill = 100;
    recipe.position->z = 1;
    return recipe;
}

// The measured length on the image the cell shows now, taken from the shape's results, which are
// keyed by image. No entry, another result type and an invalid result all give -1.0, which no real
// length can equal, so a comparison with an expected length fails instead of passing by accident.
double LengthOn(const std::shared_ptr<DynamicGraphicBase>& shape, const std::shared_ptr<Cell>& cell)
{
    const auto results = shape->GetResults();
    const auto found = results.find(cell->GetImage());
    if (found == results.end() || found->second.type != ResultLength || !found->second.valid)
        return -1.0;
    return found->second.values[0];
}

// Builds the label text a length should give, rounded to one decimal: 50 becomes "50.0 mm".
std::string LengthText(double mm)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f mm", mm);
    return text;
}

// Screen points computed through a few transforms.
constexpr double kOnScreen = 1e-6;

// A 512 x 512 slice in a 512 x 512 cell: one screen pixel is one image pixel, so a line of d screen
// pixels along a row is d x column spacing long.
class RealCtLine : public ::testing::Test
{
protected:
    // A failed ASSERT here makes googletest skip the test body, so the tests can use the image and
    // cell without checking them. The spacing is read through DCMTK directly, which keeps the
    // expected lengths independent of the image loader.
    void SetUp() override
    {
        ASSERT_TRUE(ReadPixelSpacing(kFile, rowSpacing, columnSpacing));
        image = KastorinTest::LoadTestImage(kFile);
        ASSERT_TRUE(image);
        // The one-to-one scale between screen and image pixels rests on this width matching the
        // cell's.
        ASSERT_EQ(image->GetColumns(), 512);
        series = KastorinTest::MakeSeries({image});
        cell = GraphicTest::MakeCell(series, 512, 512);
    }

    const std::string kFile = "ct/ct_512_phantom.dcm";
    double rowSpacing = 0.0, columnSpacing = 0.0;
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    std::shared_ptr<QevDatapackage::QevDicomSeries> series; // the cell's scene holds it weakly
    std::shared_ptr<TDCell> cell;
};

TEST_F(RealCtLine, LengthInMillimetresFromPixelSpacing)
{
    const auto horizontal = GraphicTest::DrawLine(cell, Vector2D(100, 200), Vector2D(300, 200));
    EXPECT_NEAR(LengthOn(horizontal->GetShape(), cell), 200.0 * columnSpacing, 1e-6);
    // A vertical line crosses rows, so it is the row spacing that counts: 450 - 50 = 400 rows.
    const auto vertical = GraphicTest::DrawLine(cell, Vector2D(256, 50), Vector2D(256, 450));
    EXPECT_NEAR(LengthOn(vertical->GetShape(), cell), 400.0 * rowSpacing, 1e-6);
    const auto diagonal = GraphicTest::DrawLine(cell, Vector2D(100, 100), Vector2D(400, 500));
    // The ends are 300 columns and 400 rows apart. Each leg is scaled by its own spacing before
    // the hypotenuse is taken; scaling the pixel distance of 500 would be right only for square
    // pixels.
    const double expected = std::hypot(300.0 * columnSpacing, 400.0 * rowSpacing);
    EXPECT_NEAR(LengthOn(diagonal->GetShape(), cell), expected, 1e-6);
    auto label = std::static_pointer_cast<AttachableTextGraphic>(diagonal->GetLabel());
    EXPECT_EQ(label->GetText(), LengthText(expected));
}

TEST_F(RealCtLine, ZoomAndPanMoveTheLineOnScreenNotOnTheImage)
{
    const auto line = GraphicTest::DrawLine(cell, Vector2D(100, 200), Vector2D(300, 200));
    const auto shape = line->GetShape();
    // Kept by value, as the reference that zooming and panning must not change.
    const Vector3D start = shape->GetImagePoints()[0];
    const double length = LengthOn(shape, cell);

    cell->Zoom(2.0);
    cell->Pan(30, -20);
    // Painting brings the screen points up to date with the new zoom and pan.
    GraphicTest::PaintOverlays(cell);
    ASSERT_EQ(shape->GetScreenPoints().size(), 2u);
    const Vector2D a = shape->GetScreenPoints()[0], b = shape->GetScreenPoints()[1];
    // 200 image pixels at a zoom of 2 cover 400 screen pixels; the pan shifts both ends alike and
    // drops out of the difference.
    EXPECT_NEAR((b - a).Length(), 400.0, 1e-6); // twice as long on screen
    // Still on the same image point, and the same length.
    const Vector2D world = cell->ViewToWorld(a);
    EXPECT_NEAR(world.x, start.x, 1e-9);
    EXPECT_NEAR(world.y, start.y, 1e-9);
    // Measured afresh under the new view, so the check does not merely read back the result from
    // before the zoom.
    shape->Measure();
    EXPECT_NEAR(LengthOn(shape, cell), length, 1e-9);

    // A line drawn now over 200 screen pixels spans 100 image pixels.
    const auto zoomed = GraphicTest::DrawLine(cell, Vector2D(50, 300), Vector2D(250, 300));
    EXPECT_NEAR(LengthOn(zoomed->GetShape(), cell), 100.0 * columnSpacing, 1e-6);
}

// 128 columns fill a 512 pixel wide cell, so one image pixel covers 4 screen pixels and a 400
// pixel line spans 100 columns.
TEST(LineOnSmallCtTest, QuarterPixelPerScreenPixel)
{
    double rowSpacing = 0, columnSpacing = 0;
    ASSERT_TRUE(ReadPixelSpacing("ct/ct_small.dcm", rowSpacing, columnSpacing));
    const auto image = KastorinTest::LoadTestImage("ct/ct_small.dcm");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->GetColumns(), 128);
    const auto series = KastorinTest::MakeSeries({image});
    const auto cell = GraphicTest::MakeCell(series, 512, 512);
    const auto line = GraphicTest::DrawLine(cell, Vector2D(0, 10), Vector2D(400, 10));
    EXPECT_NEAR(LengthOn(line->GetShape(), cell), 100.0 * columnSpacing, 1e-6);
}

// Three generated slices of 0.5 mm pixels, shown at one screen pixel per image pixel, so expected
// lengths are round numbers: 100 screen pixels are 50 mm.
class SyntheticLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ImageRecipe recipe;
        recipe.rows = recipe.columns = 512;
        recipe.rowSpacing = recipe.columnSpacing = 0.5;
        recipe.fill = 100;
        for (int n = 1; n <= 3; ++n)
        {
            recipe.instanceNumber = n;
            // Each slice gets its own z, equal to its instance number, so a point's z tells which
            // slice it lies on.
            recipe.position->z = n;
            images.push_back(KastorinTest::MakeImage(recipe));
            ASSERT_TRUE(images.back());
        }
        series = KastorinTest::MakeSeries(images);
        cell = GraphicTest::MakeCell(series, 512, 512);
    }

    std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>> images;
    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
    std::shared_ptr<TDCell> cell;
};

TEST_F(SyntheticLine, HundredPixelsAtHalfAMillimetre)
{
    const auto line = GraphicTest::DrawLine(cell, Vector2D(100, 100), Vector2D(200, 100));
    EXPECT_NEAR(LengthOn(line->GetShape(), cell), 50.0, 1e-9);
    EXPECT_EQ(std::static_pointer_cast<AttachableTextGraphic>(line->GetLabel())->GetText(), "50.0 mm");
}

TEST_F(SyntheticLine, BelongsToTheImageItWasDrawnOn)
{
    // Indexes count from zero, so index 1 is the slice at z = 2.
    cell->SetImageIndex(1); // instance 2
    const auto line = GraphicTest::DrawLine(cell, Vector2D(100, 100), Vector2D(200, 100));
    // The line takes its z from the slice shown while it is drawn.
    EXPECT_EQ(line->GetShape()->GetImagePoints()[0].z, 2.0);
    int handle = -1;
    GraphicTest::PaintOverlays(cell);
    EXPECT_TRUE(line->IsDrawn());
    EXPECT_TRUE(line->HitTest(150, 100, handle));

    cell->SetImageIndex(2);
    // IsDrawn() tells what the last paint did, so every change of slice needs a paint before it is
    // asked again.
    GraphicTest::PaintOverlays(cell);
    EXPECT_FALSE(line->IsDrawn());
    EXPECT_FALSE(line->HitTest(150, 100, handle));
    std::shared_ptr<IGraphicObject> hit;
    // Asked through the overlay as well, since a line hidden on this slice must not be found there
    // either.
    EXPECT_FALSE(GraphicTest::MeasurementsOf(cell)->HitTest(150, 100, hit, handle));

    // Going back shows the line again: leaving its slice hides it without removing it.
    cell->SetImageIndex(1);
    GraphicTest::PaintOverlays(cell);
    EXPECT_TRUE(line->IsDrawn());
}

TEST_F(SyntheticLine, AClickWithoutDragIsNotValid)
{
    auto line = std::make_shared<LineGraphic>();
    GraphicTest::MeasurementsOf(cell)->AddGraphic(line);
    EXPECT_FALSE(line->IsValid());
    // One press lays down both ends at the same spot, which is why there are already two points
    // before any drag.
    line->AddPoint(Vector2D(40, 40));
    ASSERT_EQ(line->GetImagePoints().size(), 2u);
    line->ReleasePoint(Vector2D(40, 40));
    // Two points are not enough: with both ends on (40, 40) the line has no extent. Moving the end
    // by a single pixel makes it valid.
    EXPECT_FALSE(line->IsValid());
    line->MovePoint(Vector2D(41, 40));
    EXPECT_TRUE(line->IsValid());
}

TEST_F(SyntheticLine, DraggingAnEndPutsItAtTheMouseTheBodyMovesByTheStep)
{
    auto line = std::make_shared<LineGraphic>();
    GraphicTest::MeasurementsOf(cell)->AddGraphic(line);
    line->AddPoint(Vector2D(100, 100));
    line->ReleasePoint(Vector2D(200, 100));
    // Nothing paints in this test, so the screen points are refreshed by hand before each look at
    // them.
    line->UpdateScreenPoints();

    // Pressed 3 pixels off the end, then moved: the end lands on the mouse.
    EXPECT_TRUE(line->DragHandle(2, 203, 102, 250, 150));
    line->UpdateScreenPoints();
    // Applying the step (47, 48) to the old end would give (247, 148); the end goes to the mouse
    // itself, and the start stays where it was.
    ExpectNear(line->GetScreenPoints()[1], Vector2D(250, 150), kOnScreen);
    ExpectNear(line->GetScreenPoints()[0], Vector2D(100, 100), kOnScreen);

    // The body moves by the difference, here (10, -20): (100, 100) goes to (110, 80) and (250,
    // 150) to (260, 130).
    EXPECT_TRUE(line->DragHandle(0, 150, 120, 160, 100));
    line->UpdateScreenPoints();
    ExpectNear(line->GetScreenPoints()[0], Vector2D(110, 80), kOnScreen);
    ExpectNear(line->GetScreenPoints()[1], Vector2D(260, 130), kOnScreen);
    // No Measure() call comes before this, so the result must follow the drag by itself. The ends
    // are 150 and 50 pixels apart at 0.5 mm, about 79.06 mm.
    EXPECT_NEAR(LengthOn(line, cell), std::hypot(150.0, 50.0) * 0.5, 1e-9);

    EXPECT_FALSE(line->DragHandle(0, 150, 120, 150, 120)); // no movement
    // No handle means no drag, even though the mouse moved by 20 pixels.
    EXPECT_FALSE(line->DragHandle(-1, 150, 120, 170, 120));
    EXPECT_TRUE(line->DragHandle(3, 150, 120, 170, 120)); // not a point: nothing moves
    line->UpdateScreenPoints();
    ExpectNear(line->GetScreenPoints()[0], Vector2D(110, 80), kOnScreen);
}

TEST_F(SyntheticLine, CursorsAlongTheLine)
{
    auto line = std::make_shared<LineGraphic>();
    GraphicTest::MeasurementsOf(cell)->AddGraphic(line);
    line->AddPoint(Vector2D(100, 100));
    line->ReleasePoint(Vector2D(200, 100));
    line->UpdateScreenPoints();
    // The body has its own cursor, while both ends share one that depends on the line's direction.
    // A handle that is no part of the line, such as 3 or -1, gets 1501.
    EXPECT_EQ(line->GetCursorId(0), 1515);
    EXPECT_EQ(line->GetCursorId(1), 1505);
    EXPECT_EQ(line->GetCursorId(2), 1505);
    EXPECT_EQ(line->GetCursorId(3), 1501);
    EXPECT_EQ(line->GetCursorId(-1), 1501);
    line->DragHandle(2, 200, 100, 200, 200); // now diagonal, down to the right
    line->UpdateScreenPoints();
    // The line now runs from (100, 100) to (200, 200), so the cursor changes at both ends,
    // including the one that was not dragged.
    EXPECT_EQ(line->GetCursorId(2), 1507);
    EXPECT_EQ(line->GetCursorId(1), 1507);
}

TEST_F(SyntheticLine, ColourWhileCreatingThenByState)
{
    auto line = std::make_shared<LineGraphic>();
    GraphicTest::MeasurementsOf(cell)->AddGraphic(line);
    line->AddPoint(Vector2D(100, 100));
    // Until SetFinished(true) a line has the selected colour without being selected.
    EXPECT_EQ(line->GetColor(), GraphicObjectBase::kSelectedColor);
    line->SetFinished(true);
    EXPECT_EQ(line->GetColor(), GraphicObjectBase::kNormalColor);
    line->SetHovered(true);
    EXPECT_EQ(line->GetColor(), GraphicObjectBase::kHighlightColor);
    // Hovered is still set here, so this also shows that selected takes precedence over hovered.
    line->SetSelected(true);
    EXPECT_EQ(line->GetColor(), GraphicObjectBase::kSelectedColor);
}

TEST(LineWithoutSpacingTest, DrawnButNotMeasured)
{
    ImageRecipe recipe = Flat64();
    // Only the row spacing is removed; one missing direction is enough to leave the line
    // unmeasured, even a horizontal one.
    recipe.rowSpacing.reset();
    const auto series = KastorinTest::MakeSeries({KastorinTest::MakeImage(recipe)});
    const auto cell = GraphicTest::MakeCell(series, 200, 200);
    const auto line = GraphicTest::DrawLine(cell, Vector2D(20, 20), Vector2D(120, 20));
    // There is no entry at all for the image, rather than one marked invalid. The line is still
    // painted, but its label is not.
    EXPECT_TRUE(line->GetShape()->GetResults().empty());
    GraphicTest::PaintOverlays(cell);
    EXPECT_TRUE(line->IsDrawn());
    EXPECT_FALSE(line->GetLabel()->IsDrawn());
}

TEST(LineWithoutCellTest, NothingToMapOrMeasure)
{
    // Never added to an overlay, so it has no cell and no transform. Both mappings then return
    // fixed fallback points instead of failing, and measuring and saving report false.
    LineGraphic line;
    ExpectNear(line.ImageToScreen(Vector3D(1, 2, 3)), Vector2D(0, 1), kOnScreen);
    const Vector3D p = line.ScreenToImage(Vector2D(5, 5));
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 1.0);
    EXPECT_EQ(p.z, 0.0);
    EXPECT_FALSE(line.IsOnCurrentImage());
    EXPECT_FALSE(line.Measure());
    tinyxml2::XMLDocument document;
    // The document owns the new element even though it is never inserted, so nothing has to be
    // freed here.
    EXPECT_FALSE(line.SaveGeometry(document.NewElement("X")));
}

// Saved as fractions of the smaller viewport side around its centre: pasted into a cell twice as
// large, every point lands twice as far from the centre.
TEST(LineXmlTest, RoundTripAndScaledPaste)
{
    ImageRecipe recipe = Flat64();
    recipe.rows = recipe.columns = 256;
    const auto series = KastorinTest::MakeSeries({KastorinTest::MakeImage(recipe)});
    const auto source = GraphicTest::MakeCell(series, 300, 200);
    const auto line = GraphicTest::DrawLine(source, Vector2D(130, 80), Vector2D(190, 120));
    GraphicTest::PaintOverlays(source); // the saved points are those of the last paint
    // Hidden only after the paint, to see that the flag set on the labelled graphic reaches the
    // shape inside it and survives the copy.
    line->SetVisible(false);

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("GraphicList");
    document.InsertEndChild(root);
    ASSERT_TRUE(line->SaveXml(root));
    const tinyxml2::XMLElement* outer = root->FirstChildElement("GraphicObjectBase");
    ASSERT_NE(outer, nullptr);
    EXPECT_STREQ(outer->Attribute("GraphicObjectClass"), "DynamicLineGraphic");
    // The labelled graphic wraps its shape in a nested element of the same name; only the class
    // attribute tells the two apart.
    const tinyxml2::XMLElement* inner = outer->FirstChildElement("GraphicObjectBase");
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner->Attribute("GraphicObjectClass"), "LineGraphic");
    EXPECT_STREQ(inner->Attribute("Visible"), "false");
    const tinyxml2::XMLElement* point = inner->FirstChildElement("PointList")->FirstChildElement("Point");
    ASSERT_NE(point, nullptr);
    // The cell's centre is (150, 100) and its smaller side 200, so x = 130 is saved as -20 / 200 +
    // 0.5 = 0.4, and y = 80 gives 0.4 too.
    EXPECT_DOUBLE_EQ(point->DoubleAttribute("X"), (130.0 - 150.0) / 200.0 + 0.5);
    EXPECT_DOUBLE_EQ(point->DoubleAttribute("Y"), (80.0 - 100.0) / 200.0 + 0.5);

    const auto loadInto = [&](int w, int h) {
        const auto cell = GraphicTest::MakeCell(series, w, h);
        auto copy = std::make_shared<DynamicLineGraphic>();
        // Added to the cell before loading, because the saved fractions become points only through
        // that cell's viewport.
        GraphicTest::MeasurementsOf(cell)->AddGraphic(copy);
        EXPECT_TRUE(copy->LoadXml(outer));
        EXPECT_FALSE(copy->IsVisible());
        EXPECT_FALSE(copy->IsFinished());
        copy->GetShape()->UpdateScreenPoints();
        // Returned by value: the cell and the copy go out of scope with this call.
        return copy->GetShape()->GetScreenPoints();
    };
    const auto same = loadInto(300, 200);
    ASSERT_EQ(same.size(), 2u);
    ExpectNear(same[0], Vector2D(130, 80), 1e-9);
    ExpectNear(same[1], Vector2D(190, 120), 1e-9);
    const auto doubled = loadInto(600, 400);
    ASSERT_EQ(doubled.size(), 2u);
    // Centre (300, 200), smaller side 400: the saved 0.4 becomes 300 - 0.1 x 400 = 260 across and
    // 200 - 40 = 160 down.
    ExpectNear(doubled[0], Vector2D(300 + 2 * (130 - 150), 200 + 2 * (80 - 100)), 1e-9);
    ExpectNear(doubled[1], Vector2D(300 + 2 * (190 - 150), 200 + 2 * (120 - 100)), 1e-9);
}

TEST(LineXmlTest, MissingCoordinatesReadAsZeroAndNoListFails)
{
    const auto series = KastorinTest::MakeSeries({KastorinTest::MakeImage(Flat64())});
    const auto cell = GraphicTest::MakeCell(series, 200, 100);
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse("<G><PointList><Point X=\"0.5\"/><Other/><Point X=\"abc\" Y=\"1\"/></PointList></G>"),
              tinyxml2::XML_SUCCESS);
    auto line = std::make_shared<LineGraphic>();
    GraphicTest::MeasurementsOf(cell)->AddGraphic(line);
    ASSERT_TRUE(line->LoadGeometry(document.FirstChildElement()));
    // The unknown element between the points is skipped, not counted as a point.
    ASSERT_EQ(line->GetImagePoints().size(), 2u);
    line->UpdateScreenPoints();
    // Centre (100, 50), smaller side 100. The missing Y reads as 0, giving 50 - 0.5 x 100 = 0; for
    // the second point, X "abc" also reads as 0, giving 100 - 50 = 50.
    ExpectNear(line->GetScreenPoints()[0], Vector2D(100, 0), 1e-9);
    ExpectNear(line->GetScreenPoints()[1], Vector2D(50, 100), 1e-9);

    tinyxml2::XMLDocument empty;
    ASSERT_EQ(empty.Parse("<G/>"), tinyxml2::XML_SUCCESS);
    EXPECT_FALSE(line->LoadGeometry(empty.FirstChildElement()));
}

// A cell not laid out yet has no viewport to take fractions of.
TEST(LineXmlTest, NoViewportNoGeometry)
{
    const auto series = KastorinTest::MakeSeries({KastorinTest::MakeImage(Flat64())});
    // Put together by hand without giving it a size, which is the state under test.
    auto cell = std::make_shared<TDCell>();
    cell->AddOverlay(std::make_shared<GraphicOverlay>());
    cell->SetSeries(series);
    auto line = std::make_shared<LineGraphic>();
    GraphicTest::MeasurementsOf(cell)->AddGraphic(line);
    line->AddPoint(Vector2D(10, 10));
    line->ReleasePoint(Vector2D(50, 10));
    line->UpdateScreenPoints();
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* element = document.NewElement("G");
    EXPECT_FALSE(line->SaveGeometry(element));
    // A refused save leaves the element empty, with no partial point list in it.
    EXPECT_EQ(element->FirstChild(), nullptr);
    // Parse clears the document first, so the element made above must not be used from here on.
    ASSERT_EQ(document.Parse("<G><PointList><Point X=\"0.5\" Y=\"0.5\"/></PointList></G>"), tinyxml2::XML_SUCCESS);
    EXPECT_FALSE(line->LoadGeometry(document.FirstChildElement()));
    // A refused load keeps the points the line already had.
    EXPECT_EQ(line->GetImagePoints().size(), 2u);
}

} // namespace
