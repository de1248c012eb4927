/*
 * Checks how mouse actions put measurement shapes into a cell, using hand-made mouse events
 * instead of a window. The fixture builds one cell on a one-image series; tests feed presses,
 * moves and releases to a tool and compare the tool's state with the shapes in the cell's
 * measurement overlay. IsChanged answers for the latest event, so it is read before the next one
 * is sent. Shapes are shared pointers, so a test can still inspect one after its tool has let go
 * of it. The last two tests cover the hover readout and the registration of tools.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cells/IGraphicObject.h"
#include "graphics/DynamicLineGraphic.h"
#include "graphics/tests/GraphicTestSupport.h"
#include "workflow/ActionGraphic.h"
#include "workflow/ActionManager.h"
#include "workflow/ActionPixelLens.h"
#include "workflow/ActionStatisticHover.h"
#include "workflow/ClickGraphic.h"
#include "workflow/MeasurementToolGenerators.h"
#include "workflow/ToolId.h"

using VornDicomArithmetic::Vector2D;

namespace
{

// A shape that adds a point per click and drags its newest point, like the click-built shapes.
class PointsGraphic : public DynamicGraphicBase
{
public:
    // Points are stored in image coordinates, so each screen position is converted on the way in.
    void AddPoint(const Vector2D& p) override { m_imagePoints.push_back(ScreenToImage(p)); }
    void MovePoint(const Vector2D& p) override
    {
        // back() on an empty vector is undefined, so a move before the first point does nothing.
        if (!m_imagePoints.empty())
            m_imagePoints.back() = ScreenToImage(p);
    }
    // The release position counts as a last move, so the point ends where the button came up.
    void ReleasePoint(const Vector2D& p) override { MovePoint(p); }
    // The position is ignored; the counter lets a test tell that a shape was ended through this
    // call.
    void FinishPoints(const Vector2D&) override { ++finishCalls; }
    int finishCalls = 0;
};

using LineTool = ActionGraphic<DynamicLineGraphic>;
using AngleLikeTool = ClickGraphic<PointsGraphic, 3>;
using PolygonLikeTool = ClickGraphic<PointsGraphic, 1000>;
using LensTool = ActionPixelLens<PointsGraphic>;

// Holds the series and the cell that the tests share. googletest builds a new fixture for each
// test, so shapes left by one test are not seen by the next.
class MeasurementAction : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KastorinTest::ImageRecipe recipe;
        recipe.rows = recipe.columns = 100;
        recipe.fill = 100;
        recipe.position->z = 1;
        series = KastorinTest::MakeSeries({KastorinTest::MakeImage(recipe)});
        // The scene size must agree with the 200 x 200 that At writes into its events.
        cell = GraphicTest::MakeCell(series, 200, 200);
    }

    CellMouseEvent At(int x, int y) const
    {
        CellMouseEvent e;
        e.cell = cell;
        e.width = e.height = 200;
        e.x = x;
        e.y = y;
        return e;
    }
    // Returns a vector by value, so a stored result is a snapshot that later events do not alter.
    std::vector<std::shared_ptr<IGraphicObject>> Graphics() const
    {
        return GraphicTest::MeasurementsOf(cell)->GetGraphics();
    }
    // Press and release at the same point with no move between them, which the line tool treats as
    // an empty drag and a click-built shape as one point.
    template <class Tool>
    void Click(Tool& tool, int x, int y)
    {
        tool.OnMouseDown(At(x, y));
        tool.OnMouseUp(At(x, y));
    }

    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
    std::shared_ptr<TDCell> cell;
};

TEST_F(MeasurementAction, LineClickWithoutDragLeavesNothingAndRepaints)
{
    LineTool tool;
    tool.OnMouseDown(At(50, 50));
    EXPECT_TRUE(tool.IsActive());
    EXPECT_TRUE(tool.IsChanged());
    // The line is in the overlay from the press on, before there is a drag to judge it by.
    ASSERT_EQ(Graphics().size(), 1u);
    tool.OnMouseUp(At(50, 50));
    EXPECT_TRUE(Graphics().empty());
    // The cell still has to repaint, since the line shown at the press is gone again.
    EXPECT_TRUE(tool.IsChanged());
    EXPECT_FALSE(tool.IsActive());
    EXPECT_FALSE(tool.GetGraphic());
    EXPECT_EQ(tool.GetCursorId(), 1519);
}

TEST_F(MeasurementAction, LineDragLeavesAFinishedMeasurement)
{
    LineTool tool;
    tool.OnMouseDown(At(40, 50));
    // Kept here because the tool may drop its pointer at the release, while the checks below need
    // the same object.
    const auto line = tool.GetGraphic();
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->IsFinished());
    tool.OnMouseMove(At(80, 60));
    EXPECT_TRUE(tool.IsChanged());
    tool.OnMouseMove(At(120, 70));
    // No move was sent to this point, so an end at (140, 90) shows that the release itself places
    // the last point.
    tool.OnMouseUp(At(140, 90));
    ASSERT_EQ(Graphics().size(), 1u);
    EXPECT_EQ(Graphics().front(), line);
    EXPECT_TRUE(line->IsFinished());
    EXPECT_EQ(line->GetOwner(), GraphicTest::MeasurementsOf(cell));
    // Screen points are derived from the image points, so they are brought up to date before being
    // compared; the tolerance covers the rounding of the way there and back.
    line->GetShape()->UpdateScreenPoints();
    const auto points = line->GetShape()->GetScreenPoints();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0].x, 40, 1e-9);
    EXPECT_NEAR(points[1].x, 140, 1e-9);
    EXPECT_NEAR(points[1].y, 90, 1e-9);

    // Moves without a press do nothing.
    tool.OnMouseMove(At(10, 10));
    EXPECT_FALSE(tool.IsChanged());
    tool.OnMouseUp(At(10, 10));
    EXPECT_FALSE(tool.IsChanged());
}

// Without a measurement overlay the tool still makes its line and runs through the whole gesture,
// but the line gets no owner and the tool lets go of it at the release.
TEST_F(MeasurementAction, CellWithoutMeasurementOverlayGetsNothing)
{
    auto bare = std::make_shared<TDCell>();
    bare->GetScene()->Resize(200, 200);
    bare->SetSeries(series);
    LineTool tool;
    CellMouseEvent e = At(40, 50);
    e.cell = bare;
    tool.OnMouseDown(e);
    const auto line = tool.GetGraphic();
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->GetOwner());
    e.x = 90;
    tool.OnMouseMove(e);
    tool.OnMouseUp(e);
    EXPECT_FALSE(tool.GetGraphic());
    // This looks at the fixture's own cell: the line must not end up there instead.
    EXPECT_TRUE(Graphics().empty());
}

TEST_F(MeasurementAction, ClickShapeEndsOnItsLastClick)
{
    AngleLikeTool tool;
    Click(tool, 10, 10);
    EXPECT_TRUE(tool.IsActive()); // stays pressed between clicks
    const auto shape = tool.GetGraphic();
    ASSERT_TRUE(shape);
    // The button is up here, yet the move counts, because a click-built shape stays under way
    // between clicks.
    tool.OnMouseMove(At(30, 40));
    EXPECT_TRUE(tool.IsChanged());
    Click(tool, 30, 40);
    // The third press alone ends the shape; no release is sent before the checks.
    tool.OnMouseDown(At(60, 10));
    EXPECT_FALSE(tool.IsActive());
    EXPECT_FALSE(tool.GetGraphic());
    EXPECT_TRUE(shape->IsFinished());
    // Three presses give three points, and the hover move between them leaves no extra one.
    EXPECT_EQ(shape->GetImagePoints().size(), 3u);
    ASSERT_EQ(Graphics().size(), 1u);

    Click(tool, 100, 100); // a new shape
    EXPECT_EQ(Graphics().size(), 2u);
    // The count starts again with the new shape instead of going on from three.
    EXPECT_EQ(tool.GetClickCount(), 1);
}

TEST_F(MeasurementAction, DoubleClickEndsAClickShapeKeptOnlyWhenValid)
{
    AngleLikeTool tool;
    Click(tool, 10, 10);
    Click(tool, 50, 10);
    const auto shape = tool.GetGraphic();
    // Ends the shape with two of its three clicks made. The double click adds no point of its own,
    // so two points remain.
    tool.OnDoubleClick(At(50, 10));
    EXPECT_EQ(shape->finishCalls, 1);
    EXPECT_TRUE(shape->IsFinished());
    EXPECT_EQ(shape->GetImagePoints().size(), 2u);
    EXPECT_EQ(Graphics().size(), 1u);
    EXPECT_FALSE(tool.IsActive());

    Click(tool, 70, 70);
    Click(tool, 70, 70);
    tool.OnDoubleClick(At(70, 70));
    // Removing the rejected shape also needs a repaint.
    EXPECT_TRUE(tool.IsChanged());
    EXPECT_EQ(Graphics().size(), 1u); // two equal points: removed

    tool.OnDoubleClick(At(70, 70)); // nothing under way
    EXPECT_FALSE(tool.IsChanged());
}

TEST_F(MeasurementAction, PolygonTakesAtMostAThousandPoints)
{
    PolygonLikeTool tool;
    // Walks along rows of 200 so that no two points coincide: k = 0 gives (0, 0), and k = 998
    // gives (198, 4).
    for (int k = 0; k < 999; ++k)
        Click(tool, k % 200, k / 200);
    const auto shape = tool.GetGraphic();
    ASSERT_TRUE(shape);
    EXPECT_FALSE(shape->IsFinished());
    Click(tool, 199, 199);
    EXPECT_TRUE(shape->IsFinished());
    EXPECT_EQ(shape->GetImagePoints().size(), 1000u);
    EXPECT_FALSE(tool.GetGraphic());
}

// Changing the tool destroys its action: a shape under way then ends as a reset would end it
// rather than stay half-made in the cell.
TEST_F(MeasurementAction, ReplacedClickToolEndsItsShape)
{
    // Declared outside the inner scopes so that the shapes outlive the tools, whose destructors
    // run at each closing brace.
    std::shared_ptr<PointsGraphic> kept, dropped;
    {
        AngleLikeTool tool;
        Click(tool, 10, 10);
        Click(tool, 40, 10);
        kept = tool.GetGraphic();
    }
    EXPECT_TRUE(kept->IsFinished());
    EXPECT_EQ(Graphics().size(), 1u);
    {
        AngleLikeTool tool;
        Click(tool, 10, 10);
        // Two equal points make no valid shape, so the tool's end removes it, while the first
        // shape with two distinct points stays.
        Click(tool, 10, 10);
        dropped = tool.GetGraphic();
    }
    EXPECT_EQ(Graphics().size(), 1u);
    EXPECT_EQ(Graphics().front(), kept);
}

TEST_F(MeasurementAction, LensFollowsTheMouseAndEachClickLeavesOne)
{
    LensTool tool;
    EXPECT_EQ(tool.GetCursorId(), 1521);
    // No press is needed: the first move creates the floating lens, and the next move shifts it
    // instead of adding another.
    tool.OnMouseMove(At(20, 20));
    EXPECT_TRUE(tool.IsChanged());
    ASSERT_EQ(Graphics().size(), 1u);
    const auto floating = tool.GetGraphic();
    // The floating lens is left out of hit tests; the loop below checks that a lens takes part
    // once it is finished.
    EXPECT_FALSE(floating->IsHitTestEnabled());
    tool.OnMouseMove(At(25, 30));
    EXPECT_EQ(Graphics().size(), 1u);

    for (int k = 0; k < 3; ++k)
    {
        tool.OnMouseDown(At(30 + k * 20, 30));
        tool.OnMouseMove(At(35 + k * 20, 30)); // held: nothing moves
        EXPECT_FALSE(tool.IsChanged());
        tool.OnMouseUp(At(30 + k * 20, 30));
        tool.OnMouseMove(At(40 + k * 20, 40));
    }
    const auto graphics = Graphics();
    // Three lenses left by the clicks plus the one now floating.
    ASSERT_EQ(graphics.size(), 4u);
    int finished = 0;
    for (const auto& g : graphics)
    {
        const auto lens = std::dynamic_pointer_cast<PointsGraphic>(g);
        if (lens->IsFinished())
        {
            ++finished;
            EXPECT_TRUE(lens->IsHitTestEnabled());
        }
    }
    EXPECT_EQ(finished, 3);
    // A click finishes the floating lens itself rather than a copy, so the first one created is
    // still first in the list.
    EXPECT_EQ(graphics.front(), floating);

    // Leaving removes the floating lens alone. The second leave finds nothing to remove and
    // therefore reports no change.
    tool.OnMouseLeave(At(0, 0));
    EXPECT_TRUE(tool.IsChanged());
    EXPECT_EQ(Graphics().size(), 3u);
    tool.OnMouseLeave(At(0, 0));
    EXPECT_FALSE(tool.IsChanged());

    tool.OnMouseMove(At(60, 60));
    EXPECT_EQ(Graphics().size(), 4u);
    tool.Reset();
    EXPECT_EQ(Graphics().size(), 3u);
    {
        LensTool other;
        other.OnMouseMove(At(60, 60));
        EXPECT_EQ(Graphics().size(), 4u);
    }
    EXPECT_EQ(Graphics().size(), 3u); // the floating lens went with its tool
}

TEST_F(MeasurementAction, HoverReadoutReportsOnlyChanges)
{
    ActionStatisticHover tool;
    tool.OnMouseMove(At(100, 100));
    EXPECT_TRUE(tool.IsChanged());
    EXPECT_FALSE(cell->GetPixelValueText().empty());
    // The same position gives the same readout, so no repaint is asked for.
    tool.OnMouseMove(At(100, 100));
    EXPECT_FALSE(tool.IsChanged());
    tool.OnMouseLeave(At(0, 0));
    EXPECT_TRUE(tool.IsChanged());
    EXPECT_TRUE(cell->GetPixelValueText().empty());
    tool.OnMouseLeave(At(0, 0));
    EXPECT_FALSE(tool.IsChanged());

    CellMouseEvent other = At(100, 100);
    other.cell = std::make_shared<Cell>(); // no readout in this kind of cell
    tool.OnMouseMove(other);
    EXPECT_FALSE(tool.IsChanged());
    // The hover tool has no press gesture, so it does not become active.
    tool.OnMouseDown(At(1, 1));
    EXPECT_FALSE(tool.IsActive());
    EXPECT_EQ(tool.GetCursorId(), 1501);
}

TEST(MeasurementToolGeneratorsTest, LineAndHoverToolsAreRegistered)
{
    ActionManager manager(nullptr);
    RegisterMeasurementToolGenerators(manager);
    const auto line = manager.CreateAction(ToolLine);
    EXPECT_TRUE(std::dynamic_pointer_cast<LineTool>(line));
    // Each call makes a new action. An action holds the shape under way, so a shared one would mix
    // up the gestures of different users.
    EXPECT_NE(manager.CreateAction(ToolLine), line);
    EXPECT_TRUE(std::dynamic_pointer_cast<ActionStatisticHover>(manager.CreateAction(ToolStatisticHover)));
}

} // namespace
