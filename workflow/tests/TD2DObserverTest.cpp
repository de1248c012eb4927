// The 2D observers one by one: what a step on the drag bus does to its cell.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cells/DragMoveModel.h"
#include "cells/IAction.h"
#include "cells/MouseButtonKey.h"
#include "cells/TDCell.h"
#include "cells/WindowingUtility.h"
#include "dicomdata/records/QevDicomImage.h"
#include "foundation/Matrix3x3.h"
#include "scene/Render2DScene.h"
#include "scene/SceneBase.h"
#include "workflow/SwitchPageObserver.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolId.h"
#include "workflow/WorkFlow2DControl.h"
#include "workflow/ZoomObserver.h"
#include "workflow/tests/TD2DTestSupport.h"

using namespace TD2DTest;
using VornDicomArithmetic::Vector2D;

namespace
{

// One step on the window's bus, as a sender writes it.
void Step(Grid& grid, int cell, int code, int phase, Vector2D start, Vector2D current)
{
    // Notify comes last because it hands the step to the observers, which work from the cell and
    // drag already stored in the model. A wrong cell index throws from at() instead of reading
    // past the end.
    const auto model = grid.control->GetDragMoveModel();
    model->SetCell(grid.cells.at(static_cast<std::size_t>(cell)));
    model->SetDrag(start, current, phase);
    model->Notify(code);
}

// The wheel has no start point; the step travels as the current position, written to both
// coordinates, with the start at zero.
void Wheel(Grid& grid, int cell, double step)
{
    Step(grid, cell, ToolPage, DragWheel, Vector2D(0, 0), Vector2D(step, step));
}

double ZoomOf(const std::shared_ptr<Cell>& cell)
{
    return cell->GetScene()->GetZoomFactor();
}

// Start index, wheel step and expected index in a series of ten images, so valid indices run from
// 0 to 9.
struct WheelCase
{
    std::string name;
    int from;
    double step;
    int to;
};

void PrintTo(const WheelCase& c, std::ostream* os)
{
    *os << c.name;
}

class WheelPaging : public testing::TestWithParam<WheelCase>
{
};

} // namespace

TEST_P(WheelPaging, MovesByTheRoundedStepAndStopsAtTheEnds)
{
    const WheelCase& c = GetParam();
    Grid grid({AxialSeries("CT", 10, 0.0, 1.0, "1.2.3.4")});
    grid.cells[0]->SetImageIndex(c.from);
    // Read after the start index is set, so that frames drawn for that change are not counted for
    // the wheel.
    const int frames = grid.Frames(0);
    Wheel(grid, 0, c.step);
    EXPECT_EQ(grid.cells[0]->GetImageIndex(), c.to);
    // A frame is rendered when the index changes and not otherwise, so a wheel turn at either end
    // of the series costs no render.
    EXPECT_EQ(grid.Frames(0) > frames, c.to != c.from);
}

// A step of 2.5 rounds to 3, so 4 becomes 7, and -2.5 rounds to -3, giving 1. The huge step does
// not fit an int and must be limited before it is converted; a step that is not a number leaves
// the index alone.
INSTANTIATE_TEST_SUITE_P(
    Steps, WheelPaging,
    testing::Values(WheelCase{"OneForward", 4, 1, 5}, WheelCase{"OneBack", 4, -1, 3},
                    WheelCase{"PastTheLastStopsThere", 8, 3, 9}, WheelCase{"PastTheFirstStopsThere", 1, -5, 0},
                    WheelCase{"AtTheLastGoesNowhere", 9, 1, 9}, WheelCase{"AtTheFirstGoesNowhere", 0, -1, 0},
                    WheelCase{"HalfRoundsAwayFromZero", 4, 2.5, 7}, WheelCase{"NegativeHalfToo", 4, -2.5, 1},
                    WheelCase{"HugeStep", 4, 1e300, 9}, WheelCase{"NotANumber", 4, std::nan(""), 4}),
    [](const testing::TestParamInfo<WheelCase>& info) { return info.param.name; });

TEST(TD2DPaging, ADragPagesOneImagePerStepNearTheVerticalOnly)
{
    Grid grid({AxialSeries("CT", 20, 0.0, 1.0, "1.2.3.4")});
    // Paging is tested alone here, without synchronisation.
    grid.Sync()->SyncEnabled = false;
    std::vector<Vector2D> down = {{50, 10}};
    // Ten steps of 3 pixels each take the index from 0 to 10: a step pages one image however long
    // it is, and the release at the end adds none.
    for (int k = 1; k <= 10; ++k)
        down.push_back({50, 10.0 + 3 * k});
    grid.Drag(0, MouseLeft, down);
    EXPECT_EQ(grid.cells[0]->GetImageIndex(), 10);

    // 18 degrees off the vertical still pages; 45 degrees and sideways do not.
    grid.Drag(0, MouseLeft, {{50, 50}, {40, 20}});
    // The step is (-10, -30), which points up, so the index goes back one from 10 to 9.
    EXPECT_EQ(grid.cells[0]->GetImageIndex(), 9);
    grid.Drag(0, MouseLeft, {{50, 50}, {60, 60}, {70, 70}, {80, 80}});
    // These steps are (10, 1) and (10, -1), long enough to count but almost level.
    grid.Drag(0, MouseLeft, {{50, 50}, {60, 51}, {70, 50}});
    EXPECT_EQ(grid.cells[0]->GetImageIndex(), 9);

    EXPECT_EQ(SwitchPageObserver::PageDelta(DragMoving, Vector2D(0, 0), Vector2D(0, 0.9)), 0); // below a pixel
    // A release that still moved pages as well. Three pixels upwards give -1, not -3, since only
    // the direction counts.
    EXPECT_EQ(SwitchPageObserver::PageDelta(DragReleased, Vector2D(0, 5), Vector2D(0, 2)), -1);
    EXPECT_EQ(SwitchPageObserver::PageDelta(DragMoving, Vector2D(0, 0), Vector2D(0.3, -1)), -1); // 17 degrees
    // atan(0.4) is about 21.8 degrees and the drag above at about 18.4 still pages, so the limit
    // lies between the two.
    EXPECT_EQ(SwitchPageObserver::PageDelta(DragMoving, Vector2D(0, 0), Vector2D(0.4, -1)), 0);  // 22 degrees
}

TEST(TD2DPaging, PagesASlicePositionIntoCellsThatShareThePlaneOnly)
{
    // Cell 1 has slices 2 mm apart from z = 0.25; cell 2 is sagittal in the same frame of reference.
    SeriesPtr sagittal;
    {
        std::vector<KastorinTest::ImageRecipe> specs(5, KastorinTest::RampImage());
        for (int k = 0; k < 5; ++k)
        {
            specs[k].instanceNumber = k + 1;
            // Rows run along y and columns along -z, so the slices are stacked along x and have no
            // z position to match with the axial cells.
            specs[k].rowDirection = VornDicomArithmetic::Vector3D(0, 1, 0);
            specs[k].columnDirection = VornDicomArithmetic::Vector3D(0, 0, -1);
            specs[k].position = VornDicomArithmetic::Vector3D(k, 0, 0);
        }
        sagittal = KastorinTest::MakeSeries(specs);
    }
    Grid grid({AxialSeries("CT", 10, 0.0, 1.0, "1.2.3.4"), AxialSeries("CT", 5, 0.25, 2.0, "1.2.3.4"), sagittal});
    grid.cells[0]->SetImageIndex(2);
    Wheel(grid, 0, 5); // z = 7: nearest of 0.25, 2.25, 4.25, 6.25, 8.25 is 6.25
    EXPECT_EQ(grid.cells[0]->GetImageIndex(), 7);
    // 6.25 is 0.75 mm from z = 7 while 8.25 is 1.25 mm away, so index 3 wins. Passing on the wheel
    // step itself would have ended at the last image, index 4.
    EXPECT_EQ(grid.cells[1]->GetImageIndex(), 3);
    EXPECT_EQ(grid.cells[2]->GetImageIndex(), 0);
}

TEST(TD2DZoom, ADragOfOneSceneHeightUpMultipliesTheZoomByE)
{
    Grid grid({AxialSeries("CT", 3, 0.0, 1.0, "1.2.3.4")}, 100);
    // The factor is e to the power of the upward distance over the scene height: 100 / 100 gives
    // e, and the same way down gives 1 / e, which brings the zoom back to 1.
    grid.Drag(0, MouseRight, {{50, 100}, {50, 0}});
    EXPECT_NEAR(ZoomOf(grid.cells[0]), std::exp(1.0), 1e-9);
    grid.Drag(0, MouseRight, {{50, 0}, {50, 100}});
    EXPECT_NEAR(ZoomOf(grid.cells[0]), 1.0, 1e-9);
}

TEST(TD2DZoom, StepsAreLimitedToTenfoldAndTheTotalToPointOneToFifteen)
{
    // Three heights in one step: e^3 = 20 is cut to 10.
    EXPECT_DOUBLE_EQ(ZoomObserver::StepFactor(300, 0, 100, 1.0), 10.0);
    // e^-3 is about 0.05 and is raised to the lower step limit.
    EXPECT_DOUBLE_EQ(ZoomObserver::StepFactor(0, 300, 100, 1.0), 0.1);
    // The step is first cut to 10, which would make the total 20, so the factor becomes 15 / 2.
    EXPECT_DOUBLE_EQ(ZoomObserver::StepFactor(300, 0, 100, 2.0), 7.5);   // total 15
    // A step of 0.1 would make the total 0.05, so the factor becomes 0.1 / 0.5.
    EXPECT_DOUBLE_EQ(ZoomObserver::StepFactor(0, 300, 100, 0.5), 0.2);   // total 0.1
    EXPECT_DOUBLE_EQ(ZoomObserver::StepFactor(50, 0, 0, 1.0), 1.0);      // a scene that was never sized
    // With a zoom of zero no factor could be worked out from the total limits, so the step changes
    // nothing.
    EXPECT_DOUBLE_EQ(ZoomObserver::StepFactor(50, 0, 100, 0.0), 1.0);

    Grid grid({AxialSeries("CT", 3, 0.0, 1.0, "1.2.3.4")}, 100);
    // The zoom goes 1, 10, 15 and then stays; the extra drag checks that it holds at the limit.
    for (int k = 0; k < 4; ++k)
        grid.Drag(0, MouseRight, {{50, 300}, {50, 0}});
    EXPECT_NEAR(ZoomOf(grid.cells[0]), 15.0, 1e-9);
    // Downwards it goes 15, 1.5, 0.15, 0.1 and stays there for the remaining drags.
    for (int k = 0; k < 6; ++k)
        grid.Drag(0, MouseRight, {{50, 0}, {50, 300}});
    EXPECT_NEAR(ZoomOf(grid.cells[0]), 0.1, 1e-9);
}

TEST(TD2DZoom, ACellWhoseSceneHasNoSizeIsLeftAsItIsByViewDrags)
{
    Grid grid({AxialSeries("CT", 3, 0.0, 1.0, "1.2.3.4")}, 0);
    int width = -1, height = -1;
    grid.cells[0]->GetScene()->GetSize(width, height);
    // Makes sure the scene really has no height, since the test would otherwise prove nothing.
    ASSERT_EQ(height, 0);
    const auto scene = std::dynamic_pointer_cast<TDCell>(grid.cells[0])->Get2DScene();
    const VornDicomArithmetic::Matrix3x3 before = scene->GetViewTransform();
    grid.Drag(0, MouseRight, {{50, 60}, {50, 10}});
    grid.Drag(0, MouseLeftRight, {{50, 60}, {70, 10}});
    // Rotation is bound to the left button through the tool, while the two drags above use the
    // buttons as they are set up at the start.
    ASSERT_TRUE(grid.control->SetCurrentTool(ToolPlaneRotate));
    grid.Drag(0, MouseLeft, {{90, 50}, {50, 90}});
    EXPECT_DOUBLE_EQ(ZoomOf(grid.cells[0]), 1.0);
    const VornDicomArithmetic::Matrix3x3 after = scene->GetViewTransform();
    // The nine matrix entries also show a shift or a turn, which the zoom factor alone would miss.
    for (int k = 0; k < 9; ++k)
        EXPECT_DOUBLE_EQ(after[k], before[k]) << k;
}

TEST(TD2DPan, MovesByWholePixelsAndIgnoresLessThanOne)
{
    Grid grid({AxialSeries("CT", 3, 0.0, 1.0, "1.2.3.4")});
    const auto cell = std::dynamic_pointer_cast<TDCell>(grid.cells[0]);
    // Remembers which world point lies under (20, 30), so that the pan can be measured by where
    // this point goes.
    const Vector2D world = cell->ViewToWorld(Vector2D(20, 30));

    // The step of (0.6, -0.4) is below one pixel in both directions, so it must not even switch
    // the cell to interactive mode.
    Step(grid, 0, ToolPan, DragMoving, Vector2D(10, 10), Vector2D(10.6, 9.6));
    EXPECT_FALSE(cell->IsInteractiveMode());
    Step(grid, 0, ToolPan, DragMoving, Vector2D(10, 10), Vector2D(17.9, 5.1));
    EXPECT_TRUE(cell->IsInteractiveMode());
    // The point under (20, 30) is now under (27, 26): (7.9, -4.9) truncates to (7, -4).
    const Vector2D moved = cell->WorldToView(world);
    EXPECT_NEAR(moved.x, 27.0, 1e-9);
    EXPECT_NEAR(moved.y, 26.0, 1e-9);

    const int frames = grid.Frames(0);
    // The release has no movement of its own, yet it still has to end interactive mode and render.
    Step(grid, 0, ToolPan, DragReleased, Vector2D(17, 5), Vector2D(17, 5));
    EXPECT_FALSE(cell->IsInteractiveMode());
    EXPECT_GT(grid.Frames(0), frames); // once more at full detail
}

TEST(TD2DRotate, LeavesInteractiveModeAndRendersAtTheEndOfTheDrag)
{
    Grid grid({AxialSeries("CT", 3, 0.0, 1.0, "1.2.3.4")});
    const auto cell = grid.cells[0];
    Step(grid, 0, ToolPlaneRotate, DragMoving, Vector2D(90, 50), Vector2D(50, 90));
    EXPECT_TRUE(cell->IsInteractiveMode());
    // Counted after the move, so the increase below belongs to the release.
    const int frames = grid.Frames(0);
    Step(grid, 0, ToolPlaneRotate, DragReleased, Vector2D(50, 90), Vector2D(50, 90));
    EXPECT_FALSE(cell->IsInteractiveMode());
    EXPECT_GT(grid.Frames(0), frames);
}

TEST(TD2DWindowing, APresetAppliesToCTOnlyAndHomeRestoresTheImagesWindow)
{
    Grid grid({AxialSeries("CT", 3, 0.0, 1.0, "1.2.3.4"), AxialSeries("MR", 3, 0.0, 1.0, "1.2.3.4"),
               AxialSeries("CT", 3, 0.0, 1.0, "1.2.3.4")});
    grid.Sync()->SyncWindowing = true;
    double width = 0, center = 0;

    // Cell 1 shows an MR series: the bone preset is ignored and the window stays at 400 / 40.
    grid.Command(1, ToolWindowBone);
    grid.cells[1]->GetWindowLevel(width, center);
    EXPECT_DOUBLE_EQ(width, 400);
    EXPECT_DOUBLE_EQ(center, 40);

    const int frames = grid.Frames(0);
    grid.Command(0, ToolWindowBone);
    // The command went to cell 0 alone; cell 2 gets the same window through synchronisation.
    for (int k : {0, 2})
    {
        grid.cells[k]->GetWindowLevel(width, center);
        EXPECT_DOUBLE_EQ(width, 2600) << k;
        EXPECT_DOUBLE_EQ(center, 800) << k;
    }
    EXPECT_GT(grid.Frames(0), frames);

    grid.Command(0, ToolWindowHome);
    grid.cells[0]->GetWindowLevel(width, center);
    EXPECT_DOUBLE_EQ(width, 400);
    EXPECT_DOUBLE_EQ(center, 40);
}

TEST(TD2DWindowing, ADragFollowsTheWindowRulesAndSpreadsOnlyAtTheRelease)
{
    Grid grid({AxialSeries("CT", 3, 0.0, 1.0, "1.2.3.4"), AxialSeries("CT", 3, 0.0, 1.0, "1.2.3.4")});
    grid.Sync()->SyncWindowing = true;
    double width = 400, center = 40;
    const auto rules = WindowingUtility::GetInstance();
    const auto image = grid.cells[0]->GetImage();
    // The expected window is worked out with the same rules in two calls, because each mouse step
    // starts from the window that the step before left. The deltas match the events below: 58 - 50
    // = 8 and 0, then 70 - 58 = 12 and 40 - 50 = -10.
    rules->AdjustWindow(image, 8, 0, width, center);
    rules->AdjustWindow(image, 12, -10, width, center);

    // The action is driven directly, so that the other cell can be looked at while the button is
    // still held.
    const auto action = grid.cells[0]->GetAction(MouseMiddle);
    CellMouseEvent event;
    event.cell = grid.cells[0];
    event.x = 50;
    event.y = 50;
    action->OnMouseDown(event);
    event.x = 58;
    action->OnMouseMove(event);
    event.x = 70;
    event.y = 40;
    action->OnMouseMove(event);
    double w = 0, c = 0, other = 0, otherCenter = 0;
    grid.cells[0]->GetWindowLevel(w, c);
    EXPECT_DOUBLE_EQ(w, width);
    EXPECT_DOUBLE_EQ(c, center);
    grid.cells[1]->GetWindowLevel(other, otherCenter);
    EXPECT_DOUBLE_EQ(other, 400); // not while the button is held
    // The release comes at the position of the last move, so it adds no change of its own and just
    // passes the window on to the other cell.
    action->OnMouseUp(event);
    grid.cells[1]->GetWindowLevel(other, otherCenter);
    EXPECT_DOUBLE_EQ(other, width);
    EXPECT_DOUBLE_EQ(otherCenter, center);
}

TEST(TD2DWindowing, APresetSpreadsEvenWhenTheLastStepWasAMove)
{
    Grid grid({AxialSeries("CT", 3, 0.0, 1.0, "1.2.3.4"), AxialSeries("CT", 3, 0.0, 1.0, "1.2.3.4")});
    grid.Sync()->SyncWindowing = true;
    // A drag that never sent its release leaves the bus in the moving phase.
    Step(grid, 0, ToolZoom, DragMoving, Vector2D(50, 50), Vector2D(50, 49));
    // A windowing drag is held back from other cells while it moves, so the command must not be
    // taken for such a step because of the phase left in the model.
    grid.Command(0, ToolWindowLung);
    double width = 0, center = 0;
    grid.cells[1]->GetWindowLevel(width, center);
    EXPECT_DOUBLE_EQ(width, 1600);
    EXPECT_DOUBLE_EQ(center, -600);
}

TEST(TD2DWindowing, ColourImagesAreLeftAlone)
{
    std::vector<KastorinTest::ImageRecipe> specs(2, KastorinTest::RampImage());
    // Three samples of 8 bits per pixel make these colour images, for which neither the drag nor
    // the preset may change the window.
    specs[0].samplesPerPixel = specs[1].samplesPerPixel = 3;
    specs[0].bitsAllocated = specs[1].bitsAllocated = 8;
    specs[1].instanceNumber = 2;
    specs[1].position->z = 1;
    Grid grid({KastorinTest::MakeSeries(specs)});
    double before = 0, beforeCenter = 0, after = 0, afterCenter = 0;
    grid.cells[0]->GetWindowLevel(before, beforeCenter);
    grid.Drag(0, MouseMiddle, {{50, 50}, {90, 10}});
    grid.Command(0, ToolWindowBone);
    grid.cells[0]->GetWindowLevel(after, afterCenter);
    // Compared exactly, since the values must not have been touched at all.
    EXPECT_EQ(after, before);
    EXPECT_EQ(afterCenter, beforeCenter);
}

TEST(TD2DFitAndReset, NeedAnImageWithPixelData)
{
    auto series = std::make_shared<QevDatapackage::QevDicomSeries>();
    series->AddImage(ImageWithoutPixelData());
    series->SetLoadCompleted(false);
    Grid grid({AxialSeries("CT", 3, 0.0, 1.0, "1.2.3.4")});
    const auto cell = grid.cells[0];
    cell->SetSeries(series); // as a cell that shows an image the loader could not decode
    // Keeps the replacement series alongside the ones the grid already holds.
    grid.series.push_back(series);
    // A zoom of 2 serves as the mark: a fit or a reset that went ahead would replace it.
    cell->Zoom(2.0);
    grid.Command(0, ToolFitWindow);
    grid.Command(0, ToolResetCell);
    EXPECT_DOUBLE_EQ(ZoomOf(cell), 2.0);
}
