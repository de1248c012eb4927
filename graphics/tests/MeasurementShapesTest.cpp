// What every labelled measurement shape does alike in a cell: drawn with its label, hit on its
// outline, hovered and selected in their colours, moved, and copied through its XML form.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "graphics/DynamicAngleGraphic.h"
#include "graphics/DynamicEllipseGraphic.h"
#include "graphics/DynamicPixelLensGraphic.h"
#include "graphics/DynamicPolygonGraphic.h"
#include "graphics/DynamicRectangleGraphic.h"
#include "graphics/tests/GraphicTestSupport.h"
#include "graphics/tests/RegionTestSupport.h"

using KastorinTest::ImageRecipe;
using VornDicomArithmetic::Vector2D;

namespace
{

// One shape for the shared test: how to make it, how to draw it, and what to expect. The
// coordinates assume the fixture's 256 x 256 cell, where one image pixel covers 2 screen pixels.
struct ShapeCase
{
    const char* name;
    // Returns a new graphic on each call; the test uses it for the original and again for the
    // copy.
    std::function<std::shared_ptr<CompositeGraphicBase>()> make;
    /// The creating tool's steps, client pixels: press, moves, release (clicks for click shapes).
    std::function<void(CompositeGraphicBase&)> build;
    /// A client pixel on the drawn outline, away from any handle.
    Vector2D onOutline;
    // Whether dragging the outline, handle 0, moves the whole shape.
    bool movable;
    /// The start of the label text.
    std::string label;
};

// Googletest finds this by argument lookup and prints the name of a failing case instead of its
// raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Press and release on the same spot for each point, for shapes built up by clicks rather than by
// a drag.
void Clicks(CompositeGraphicBase& g, const std::vector<Vector2D>& points)
{
    for (const Vector2D& p : points)
    {
        g.AddPoint(p);
        g.ReleasePoint(p);
    }
}

std::vector<ShapeCase> Cases()
{
    return {
        {"Ellipse",
         [] { return std::make_shared<DynamicEllipseGraphic>(); },
         [](CompositeGraphicBase& g) {
             // The drag spans the long axis, centred on (150, 150) with a half length of 50. The
             // outline point is at 45 degrees: 150 + 50 x 0.7071 = 185.36 across and, with a short
             // half axis of about 30.9, 171.85 down.
             g.AddPoint({100, 150});
             g.MovePoint({150, 150});
             g.ReleasePoint({200, 150});
         },
         {185.36, 171.85},
         true,
         "Pixels: "},
        {"Rectangle",
         [] { return std::make_shared<DynamicRectangleGraphic>(); },
         [](CompositeGraphicBase& g) {
             g.AddPoint({100, 100});
             // 100 x 80 screen pixels at 2 per image pixel are 50 x 40 image pixels, hence the
             // 2000 in the label.
             g.ReleasePoint({200, 180});
         },
         {150, 100},
         true,
         "Pixels: 2000\n"},
        {"FreeHand",
         [] { return std::make_shared<DynamicPolygonGraphic>(); },
         [](CompositeGraphicBase& g) {
             Clicks(g, {{100, 100}, {200, 100}, {200, 180}});
             // Clicks alone leave the polygon open to more points; this ends it, at the position
             // of the last click.
             g.FinishPoints({200, 180});
         },
         {150, 100},
         false,
         "Pixels: "},
        {"Angle",
         [] { return std::make_shared<DynamicAngleGraphic>(); },
         [](CompositeGraphicBase& g) {
             // The first click is the vertex: from (100, 100) one arm runs right and the other
             // straight up, which makes 90 degrees. The label's two escaped bytes are the degree
             // sign in UTF-8.
             Clicks(g, {{100, 100}, {200, 100}, {100, 20}});
         },
         {150, 100},
         true,
         "90.0 \xC2\xB0"},
        {"PixelLens",
         [] { return std::make_shared<DynamicPixelLensGraphic>(); },
         [](CompositeGraphicBase& g) {
             // A single press is enough for this shape; the outline is checked 4 pixels to the
             // right of it.
             g.AddPoint({120, 130});
         },
         {124, 130},
         true,
         "L: "},
    };
}

class MeasurementShapes : public ::testing::TestWithParam<ShapeCase>
{
protected:
    void SetUp() override
    {
        ImageRecipe recipe;
        recipe.rows = recipe.columns = 128;
        recipe.fill = 100;
        recipe.position->z = 1;
        image = KastorinTest::MakeImage(recipe);
        ASSERT_TRUE(image);
        series = KastorinTest::MakeSeries({image});
        cell = GraphicTest::MakeCell(series, 256, 256);
    }

    // Adds the graphic before building it, since its points are mapped through the cell it belongs
    // to. It is then marked finished, as the test goes on to expect the normal colour.
    std::shared_ptr<CompositeGraphicBase> Build(const std::shared_ptr<TDCell>& into) const
    {
        const auto graphic = GetParam().make();
        GraphicTest::MeasurementsOf(into)->AddGraphic(graphic);
        GetParam().build(*graphic);
        graphic->SetFinished(true);
        return graphic;
    }
    // The outline passes within two pixels of the point; anti-aliased curves come out blended.
    static QRgb PixelNear(const QImage& picture, Vector2D p, QRgb colour)
    {
        // Looks at a 5 x 5 block, so the point must lie at least 2 pixels inside the picture.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
            {
                // Each channel may be off by less than 40. The three state colours differ by more
                // than that in at least one channel, so one cannot pass for another. A match
                // returns the wanted colour itself, letting callers compare exactly.
                const QRgb found = picture.pixel(static_cast<int>(p.x) + dx, static_cast<int>(p.y) + dy);
                if (std::abs(qRed(found) - qRed(colour)) < 40 && std::abs(qGreen(found) - qGreen(colour)) < 40 &&
                    std::abs(qBlue(found) - qBlue(colour)) < 40)
                    return colour;
            }
        // Not found: zero has no alpha, while colours from qRgb are opaque, so it equals none of
        // them.
        return 0;
    }

    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
    std::shared_ptr<TDCell> cell;
};

TEST_P(MeasurementShapes, DrawnHitHoveredSelectedMovedAndCopied)
{
    const ShapeCase& c = GetParam();
    const auto graphic = Build(cell);
    EXPECT_TRUE(graphic->IsValid());
    const std::string label = std::static_pointer_cast<AttachableTextGraphic>(graphic->GetLabel())->GetText();
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(label.rfind(c.label, 0), 0u) << label;

    const QRgb normal = qRgb(59, 197, 0), hovered = qRgb(255, 255, 0), selected = qRgb(0, 254, 255);
    // The paint comes first because IsDrawn() on the graphic and its label reflects it.
    QImage picture = GraphicTest::PaintOverlays(cell);
    EXPECT_TRUE(graphic->IsDrawn());
    EXPECT_TRUE(graphic->GetLabel()->IsDrawn());
    EXPECT_EQ(PixelNear(picture, c.onOutline, normal), normal);

    int handle = -1;
    ASSERT_TRUE(graphic->HitTest(static_cast<int>(c.onOutline.x), static_cast<int>(c.onOutline.y), handle));
    // A hit on the outline away from the handles reports 0, the body.
    EXPECT_EQ(handle, 0);
    EXPECT_FALSE(graphic->HitTest(5, 250, handle));

    graphic->SetHovered(true);
    picture = GraphicTest::PaintOverlays(cell);
    EXPECT_EQ(PixelNear(picture, c.onOutline, hovered), hovered);
    // Cleared first, so that the next colour comes from the selection alone.
    graphic->SetHovered(false);
    graphic->SetSelected(true);
    picture = GraphicTest::PaintOverlays(cell);
    EXPECT_EQ(PixelNear(picture, c.onOutline, selected), selected);

    const auto shape = graphic->GetShape();
    // A copy of the points, to compare with after the drag.
    const auto before = shape->GetImagePoints();
    const bool moved = graphic->DragHandle(0, static_cast<int>(c.onOutline.x), static_cast<int>(c.onOutline.y),
                                           static_cast<int>(c.onOutline.x) + 12, static_cast<int>(c.onOutline.y) + 7);
    EXPECT_EQ(moved, c.movable);
    // Refreshes the screen positions, so that the hit test below looks at the outline where it is
    // after the drag.
    GraphicTest::PaintOverlays(cell);
    if (c.movable)
    {
        EXPECT_TRUE(
            graphic->HitTest(static_cast<int>(c.onOutline.x) + 12, static_cast<int>(c.onOutline.y) + 7, handle));
        EXPECT_NE(shape->GetImagePoints()[0].x, before[0].x);
    }
    else
    {
        EXPECT_EQ(shape->GetImagePoints()[0].x, before[0].x);
    }

    // Copied into another cell of the same size: the same points, the same result.
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("GraphicList");
    document.InsertEndChild(root);
    ASSERT_TRUE(graphic->SaveXml(root));
    // The XML holds fractions of the viewport, so an equal size is needed for the points to come
    // out the same; the shared series gives both shapes the same pixels to measure.
    const auto other = GraphicTest::MakeCell(series, 256, 256);
    const auto copy = c.make();
    GraphicTest::MeasurementsOf(other)->AddGraphic(copy);
    ASSERT_TRUE(copy->LoadXml(root->FirstChildElement("GraphicObjectBase")));
    // Neither cell is painted after the load, so both sets of screen points are refreshed before
    // they are compared.
    copy->GetShape()->UpdateScreenPoints();
    shape->UpdateScreenPoints();
    ASSERT_EQ(copy->GetShape()->GetScreenPoints().size(), shape->GetScreenPoints().size());
    for (std::size_t k = 0; k < shape->GetScreenPoints().size(); ++k)
        EXPECT_NEAR((copy->GetShape()->GetScreenPoints()[k] - shape->GetScreenPoints()[k]).Length(), 0.0, 1e-9);
    const ROIResult original = RegionTest::ResultOn(*shape, *cell);
    const ROIResult pasted = RegionTest::ResultOn(*copy->GetShape(), *other);
    EXPECT_EQ(pasted.type, original.type);
    EXPECT_EQ(pasted.valid, original.valid);
    // All six values are compared whatever the result type, and the index is printed on a
    // mismatch.
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_NEAR(pasted.values[k], original.values[k], 1e-9) << k;
}

// Runs the test once per case and uses the shape's name as suffix. Googletest requires these names
// to be unique and made of letters and digits, so a new case needs a name without spaces or
// dashes.
INSTANTIATE_TEST_SUITE_P(Shapes, MeasurementShapes, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
