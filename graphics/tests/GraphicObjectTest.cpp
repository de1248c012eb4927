/*
 * Exercises the flags, colours, handles, painting and XML storage that graphics inherit from their
 * base class, and the overlays that hold them. A small test graphic supplies just the geometry, so
 * the flag, hit and paint behaviour checked here comes from the base class. Hit testing needs the
 * drawn flag, which a helper sets by hand, so most hit tests need no painting beforehand. The
 * overlay tests then add such graphics to overlays and check list order, paint order, hit order,
 * and the links back to overlay and cell.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "cells/Cell.h"
#include "cells/OverlayType.h"
#include "graphics/GraphicObjectBase.h"
#include "graphics/GraphicOverlay.h"
#include "graphics/GraphicOverlayBase.h"
#include "graphics/SingleGraphicOverlay.h"

using VornDicomArithmetic::Vector2D;

namespace
{

// A graphic with settable handle points and a square body [left, left + 20) x [top, top + 20).
class TestGraphic : public GraphicObjectBase
{
public:
    // The position in this list fixes the handle number: entry 0 is handle 1, entry 1 is handle 2.
    // In hit results 0 stands for the body and -1 for no handle.
    std::vector<Vector2D> GetHandlePoints() const override { return handles; }
    bool IsOnShape(const int& x, const int& y) const override
    {
        // The right and bottom limits are exclusive, matching the pixels fillRect covers: with
        // left = 0, x = 19 is inside and x = 20 is outside.
        return x >= left && x < left + 20 && y >= top && y < top + 20;
    }
    bool DrawShape(QPainter& painter, const QRect&) override
    {
        // Counted so that a test can tell a skipped graphic from one whose pixels merely don't
        // show.
        ++shapeDraws;
        painter.fillRect(left, top, 20, 20, colour);
        return true;
    }
    std::string GetClassName() const override { return className; }
    bool SaveGeometry(tinyxml2::XMLElement*) override { return saveGeometry; }
    bool LoadGeometry(const tinyxml2::XMLElement*) override { return true; }
    using GraphicObjectBase::m_drawn;

    std::vector<Vector2D> handles;
    int left = 0, top = 0;
    QColor colour = Qt::red;
    std::string className;
    // Set to false, it makes the geometry step fail, which lets a test see what SaveXml leaves
    // behind.
    bool saveGeometry = true;
    int shapeDraws = 0;
};

// Returns a graphic that counts as painted. Without the flag, HitTest would refuse it before
// looking at the body or the handles.
std::shared_ptr<TestGraphic> Drawn(int left, int top)
{
    auto g = std::make_shared<TestGraphic>();
    g->left = left;
    g->top = top;
    g->m_drawn = true;
    return g;
}

TEST(GraphicObjectBaseTest, Defaults)
{
    TestGraphic g;
    EXPECT_TRUE(g.IsVisible());
    EXPECT_TRUE(g.IsHitTestEnabled());
    EXPECT_FALSE(g.IsSelected() || g.IsHovered() || g.IsMoving() || g.IsDrawn());
    EXPECT_EQ(g.GetColor(), MakeColorRef(59, 197, 0));
    EXPECT_EQ(g.GetLineWidth(), 1.0);
    EXPECT_FALSE(g.GetOwner());
    EXPECT_FALSE(g.GetCell());
}

TEST(GraphicObjectBaseTest, SettersReportOnlyChangesAndColourFollowsTheFlags)
{
    TestGraphic g;
    EXPECT_TRUE(g.SetHovered(true));
    // Setting the value a flag already has returns false, so the result tells whether anything
    // changed.
    EXPECT_FALSE(g.SetHovered(true));
    EXPECT_EQ(g.GetColor(), MakeColorRef(255, 255, 0));
    EXPECT_TRUE(g.SetSelected(true));
    // Both flags are set at this point, and the selected colour wins over the hovered one.
    EXPECT_EQ(g.GetColor(), MakeColorRef(0, 254, 255));
    EXPECT_TRUE(g.SetSelected(false));
    EXPECT_TRUE(g.SetHovered(false));
    // Selected and hovered were cleared first, so the yellow below comes from moving alone.
    EXPECT_TRUE(g.SetMoving(true));
    EXPECT_EQ(g.GetColor(), MakeColorRef(255, 255, 0));
    EXPECT_TRUE(g.SetVisible(false));
    EXPECT_FALSE(g.SetVisible(false));
    EXPECT_TRUE(g.SetHitTestEnabled(false));
}

TEST(GraphicObjectBaseTest, HandlesNeedTwoPointsAndAreStrictlyInsideTheTolerance)
{
    auto g = Drawn(100, 100);
    g->handles = {Vector2D(10, 10)};
    // A single point gives no handle, even at distance 0.
    EXPECT_EQ(g->FindHandle(10, 10), -1);
    g->handles = {Vector2D(10, 10), Vector2D(40, 10)};
    EXPECT_EQ(g->FindHandle(10, 10), 1);
    // Seven pixels below the second point (17 - 10) is within the tolerance of 8.
    EXPECT_EQ(g->FindHandle(40, 17), 2);
    EXPECT_EQ(g->FindHandle(48, 10), -1); // exactly 8 pixels away
    EXPECT_EQ(g->FindHandle(47, 10), 2);
}

TEST(GraphicObjectBaseTest, HitTestPrefersHandlesAndNeedsADrawnHitTestableGraphic)
{
    auto g = Drawn(0, 0);
    // The first handle lies inside the body, which spans 0 to 19, so (5, 5) matches both and must
    // report handle 1. (15, 15) is 10 away from it on each axis, out of its reach, and reports the
    // body as 0.
    g->handles = {Vector2D(5, 5), Vector2D(60, 60)};
    int handle = 42;
    EXPECT_TRUE(g->HitTest(5, 5, handle));
    EXPECT_EQ(handle, 1);
    EXPECT_TRUE(g->HitTest(15, 15, handle));
    EXPECT_EQ(handle, 0);
    EXPECT_FALSE(g->HitTest(30, 30, handle));

    g->SetHitTestEnabled(false);
    // 42 matches no handle here. Finding it unchanged afterwards shows that a refused hit test
    // leaves the output argument alone.
    handle = 42;
    EXPECT_FALSE(g->HitTest(15, 15, handle));
    EXPECT_EQ(handle, 42);
    // Hit testing is switched on again so that the missing drawn flag is the sole reason for the
    // next refusal.
    g->SetHitTestEnabled(true);
    g->m_drawn = false;
    EXPECT_FALSE(g->HitTest(15, 15, handle));
    EXPECT_EQ(handle, 42);
}

TEST(GraphicObjectBaseTest, DefaultCursors)
{
    TestGraphic g;
    // The argument is a handle number as HitTest reports it: 0 for the body, -1 for none, 2 for
    // the second handle.
    EXPECT_EQ(g.GetCursorId(0), 1515);
    EXPECT_EQ(g.GetCursorId(-1), 1501);
    EXPECT_EQ(g.GetCursorId(2), 1505);
}

// Handle squares come first and only on an active graphic: yellow while hovered, light cyan once
// selected; the shape is painted over them.
TEST(GraphicObjectBaseTest, HandleSquaresUnderTheShapeInTheStateColour)
{
    auto g = Drawn(50, 50);
    g->handles = {Vector2D(20, 20), Vector2D(30, 40)};
    // Each call paints on a fresh black image, so pixels of an earlier state can't leak into the
    // next check.
    const auto paint = [&]() {
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        EXPECT_TRUE(g->Draw(painter, QRect(0, 0, 100, 100)));
        return image;
    };
    // The square around (20, 20) runs from 17 to 23; its left edge is column 17.
    EXPECT_EQ(QColor(paint().pixel(17, 20)), QColor(Qt::black));
    g->SetHovered(true);
    EXPECT_EQ(QColor(paint().pixel(17, 20)), QColor(255, 255, 0));
    EXPECT_EQ(QColor(paint().pixel(20, 23)), QColor(255, 255, 0));
    EXPECT_EQ(QColor(paint().pixel(20, 20)), QColor(Qt::black)); // outline only
    // Hovered is still set, so this also shows that the selected colour takes precedence for the
    // squares.
    g->SetSelected(true);
    EXPECT_EQ(QColor(paint().pixel(17, 20)), QColor(0x0D, 0xFE, 0xFF));
    // A handle square under the body is painted over by the shape.
    g->handles = {Vector2D(53, 53), Vector2D(30, 40)};
    // The square around (53, 53) starts at column 50, which is also the first column of the body.
    // The graphic is still selected, so the square is drawn, and red here proves the shape came
    // later.
    EXPECT_EQ(QColor(paint().pixel(50, 53)), QColor(Qt::red));
}

TEST(GraphicXmlTest, NoClassNameSavesNothing)
{
    tinyxml2::XMLDocument document;
    // The document owns the elements it makes, so the test deletes none of them.
    tinyxml2::XMLElement* root = document.NewElement("GraphicList");
    document.InsertEndChild(root);
    TestGraphic g;
    EXPECT_FALSE(g.SaveXml(root));
    EXPECT_EQ(root->FirstChild(), nullptr);
    g.className = "TestGraphic";
    // With a class name set, saving gets as far as the geometry. Its failure must leave the parent
    // without a half-written child.
    g.saveGeometry = false;
    EXPECT_FALSE(g.SaveXml(root));
    EXPECT_EQ(root->FirstChild(), nullptr);
}

TEST(GraphicXmlTest, SavesClassAndFlags)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("GraphicList");
    document.InsertEndChild(root);
    TestGraphic g;
    g.className = "TestGraphic";
    g.SetVisible(false);
    ASSERT_TRUE(g.SaveXml(root));
    // The element carries the base class name for every graphic type that saves this way; the
    // concrete type is told by the attribute checked below.
    const tinyxml2::XMLElement* e = root->FirstChildElement("GraphicObjectBase");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Attribute("GraphicObjectClass"), "TestGraphic");
    EXPECT_STREQ(e->Attribute("Visible"), "false");
    EXPECT_STREQ(e->Attribute("HitTest"), "true");
}

struct AttributeCase
{
    const char* name;
    const char* xml;
    bool visible;
    bool hitTest;
};

class LoadAttributes : public ::testing::TestWithParam<AttributeCase>
{
};

TEST_P(LoadAttributes, BooleansAreIntegersOrExactWords)
{
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(GetParam().xml), tinyxml2::XML_SUCCESS);
    TestGraphic g;
    // Both flags start as the opposite of what is expected, so a pass proves that loading wrote
    // them. A missing attribute therefore sets true and does not keep the old value.
    g.SetVisible(!GetParam().visible);
    g.SetHitTestEnabled(!GetParam().hitTest);
    EXPECT_TRUE(g.LoadXml(document.FirstChildElement()));
    EXPECT_EQ(g.IsVisible(), GetParam().visible);
    EXPECT_EQ(g.IsHitTestEnabled(), GetParam().hitTest);
}

// "2" reads as true because it is not zero. "FALSE" in capitals is not the exact word, so it
// counts as unreadable and gives true as well. The names become test name suffixes, so they must
// be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadAttributes,
    ::testing::Values(AttributeCase{"FalseWithoutHitTest", "<G Visible=\"false\"/>", false, true},
                      AttributeCase{"Integers", "<G Visible=\"0\" HitTest=\"2\"/>", false, true},
                      AttributeCase{"Words", "<G Visible=\"true\" HitTest=\"false\"/>", true, false},
                      AttributeCase{"UnreadableIsTrue", "<G Visible=\"maybe\" HitTest=\"FALSE\"/>", true, true},
                      AttributeCase{"Missing", "<G/>", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- overlays ----

TEST(GraphicOverlayTest, AddsWithOwnerDrawsInOrderAndHitsTheOldest)
{
    auto overlay = std::make_shared<GraphicOverlay>();
    EXPECT_EQ(overlay->GetType(), OverlayGraphic);
    EXPECT_FALSE(overlay->CreateGraphics());
    auto first = Drawn(10, 10);
    first->colour = Qt::red;
    auto second = Drawn(20, 20);
    second->colour = Qt::blue;
    // The bodies span 10 to 29 and 20 to 39 on both axes, so (25, 25) lies in both and (55, 55) in
    // neither.
    overlay->AddGraphic(first);
    overlay->AddGraphic(second);
    EXPECT_EQ(first->GetOwner(), overlay);

    QImage image(60, 60, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        EXPECT_TRUE(overlay->Draw(painter, QRect(0, 0, 60, 60)));
    }
    EXPECT_EQ(QColor(image.pixel(25, 25)), QColor(Qt::blue)); // the later one on top

    std::shared_ptr<IGraphicObject> hit;
    int handle = -1;
    ASSERT_TRUE(overlay->HitTest(25, 25, hit, handle));
    EXPECT_EQ(hit, first); // but the earlier one is hit
    EXPECT_EQ(handle, 0);
    EXPECT_FALSE(overlay->HitTest(55, 55, hit, handle));
}

TEST(GraphicOverlayTest, HiddenGraphicIsNeitherDrawnNorHit)
{
    auto overlay = std::make_shared<GraphicOverlay>();
    auto g = Drawn(10, 10);
    overlay->AddGraphic(g);
    g->SetVisible(false);
    QImage image(60, 60, QImage::Format_RGB32);
    QPainter painter(&image);
    // With its one graphic hidden, the overlay reports that it drew nothing.
    EXPECT_FALSE(overlay->Draw(painter, QRect(0, 0, 60, 60)));
    EXPECT_EQ(g->shapeDraws, 0);
    std::shared_ptr<IGraphicObject> hit;
    int handle = -1;
    EXPECT_FALSE(overlay->HitTest(15, 15, hit, handle)); // although it kept its drawn flag
    EXPECT_TRUE(g->IsDrawn());
}

TEST(GraphicOverlayTest, RemoveTakesOnlyTheFirstEntry)
{
    auto overlay = std::make_shared<GraphicOverlayBase>();
    EXPECT_EQ(overlay->GetType(), OverlayNone);
    auto a = Drawn(0, 0), b = Drawn(0, 0);
    overlay->AddGraphic(a);
    overlay->AddGraphic(b);
    overlay->AddGraphic(a);
    // This graphic has the same geometry as the others but is another object. Removal goes by
    // identity, so the list keeps its three entries.
    overlay->RemoveGraphic(Drawn(0, 0));
    EXPECT_EQ(overlay->GetGraphics().size(), 3u);
    overlay->RemoveGraphic(a);
    // The list may hold a graphic twice: removing a from {a, b, a} takes the front entry and
    // leaves {b, a}.
    const std::vector<std::shared_ptr<IGraphicObject>> expected = {b, a};
    EXPECT_EQ(overlay->GetGraphics(), expected);
    overlay->ClearGraphics();
    EXPECT_TRUE(overlay->GetGraphics().empty());
}

TEST(GraphicOverlayTest, CellIsWeak)
{
    auto overlay = std::make_shared<GraphicOverlay>();
    EXPECT_FALSE(overlay->GetCell());
    {
        // This block holds the last strong reference to the cell, so the overlay's link must read
        // as null after it.
        auto cell = std::make_shared<Cell>();
        cell->AddOverlay(overlay);
        EXPECT_EQ(overlay->GetCell(), cell);
        EXPECT_EQ(cell->GetOverlay(OverlayGraphic), overlay);
        EXPECT_FALSE(cell->GetOverlay(OverlayNone));
    }
    EXPECT_FALSE(overlay->GetCell());
}

TEST(SingleGraphicOverlayTest, MakesItsGraphicOnce)
{
    auto overlay = std::make_shared<SingleGraphicOverlay<TestGraphic, OverlayScaleRuler>>();
    EXPECT_EQ(overlay->GetType(), OverlayScaleRuler);
    EXPECT_FALSE(overlay->GetGraphic());
    EXPECT_TRUE(overlay->CreateGraphics());
    const std::shared_ptr<TestGraphic> graphic = overlay->GetGraphic();
    ASSERT_TRUE(graphic);
    // The second call reports that it made nothing, and the same object stays the single list
    // entry.
    EXPECT_FALSE(overlay->CreateGraphics());
    EXPECT_EQ(overlay->GetGraphic(), graphic);
    ASSERT_EQ(overlay->GetGraphics().size(), 1u);
    EXPECT_EQ(overlay->GetGraphics().front(), graphic);
    EXPECT_EQ(graphic->GetOwner(), overlay);
}

} // namespace
