// One drag or command on cell 0 of a 2 x 2 grid of the main 2D window: which cells change.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cells/MouseButtonKey.h"
#include "cells/TDCell.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolId.h"
#include "workflow/WorkFlow2DControl.h"
#include "workflow/tests/TD2DTestSupport.h"

using namespace TD2DTest;
using VornDicomArithmetic::Vector2D;

namespace
{

// What a case looks at in every cell.
enum class Aspect
{
    Index,
    Zoom,
    Centre,
    Window,
    Orientation
};

struct SyncCase
{
    std::string name;
    int tool;                      ///< the left-button tool, or a frame command
    bool command;                  ///< a frame command on the cell instead of a drag
    std::vector<Vector2D> points;  ///< the drag
    std::function<void(SynchronizeModel&)> switches;
    Aspect aspect;
    std::vector<bool> changes;     ///< per cell 0 to 3
    std::vector<bool> rendered = {}; ///< per cell; empty: the cells that changed
};

void PrintTo(const SyncCase& c, std::ostream* os)
{
    *os << c.name;
}

void MainWindowDefaults(SynchronizeModel&) {}
void AllOff(SynchronizeModel& sync)
{
    sync.SyncEnabled = false;
}
void WindowingOn(SynchronizeModel& sync)
{
    sync.SyncWindowing = true;
}
void OrientationOn(SynchronizeModel& sync)
{
    sync.SyncOrientation = true;
}
void ZoomPanOff(SynchronizeModel& sync)
{
    sync.SyncZoomPan = false;
}

bool Changed(Aspect aspect, const CellState& before, const CellState& after)
{
    switch (aspect)
    {
    case Aspect::Index:
        return before.index != after.index;
    case Aspect::Zoom:
        return std::fabs(before.zoom - after.zoom) > 1e-6;
    case Aspect::Centre:
        return !SameCentre(before, after);
    case Aspect::Window:
        return !SameWindow(before, after);
    case Aspect::Orientation:
        return !SameOrientation(before, after);
    }
    return false;
}

const std::vector<Vector2D> kDown3 = {{50, 50}, {50, 53}, {50, 56}, {50, 59}};
const std::vector<Vector2D> kUp = {{50, 70}, {50, 60}, {50, 50}, {50, 40}};
const std::vector<Vector2D> kPan = {{50, 50}, {55, 52}, {62, 58}};
const std::vector<Vector2D> kWindow = {{50, 50}, {58, 50}, {70, 40}};
// A quarter turn about the centre of a 100 x 100 view.
const std::vector<Vector2D> kTurn = {{90, 50}, {78, 78}, {50, 90}};

// Cell 0: CT, slices at z = 0..9. Cell 1: CT of the same frame of reference, slices at z = 0.25 +
// k. Cell 2: MR of the same frame of reference. Cell 3: CT of another frame of reference.
std::vector<SeriesPtr> GridSeries()
{
    return {AxialSeries("CT", 10, 0.0, 1.0, "1.2.3.4"), AxialSeries("CT", 10, 0.25, 1.0, "1.2.3.4"),
            AxialSeries("MR", 10, 0.0, 1.0, "1.2.3.4"), AxialSeries("CT", 10, 0.0, 1.0, "9.9.9")};
}

class TD2DSynchronization : public testing::TestWithParam<SyncCase>
{
};

} // namespace

TEST_P(TD2DSynchronization, ChangesTheDraggedCellAndTheOthersAsTheSwitchesSay)
{
    const SyncCase& c = GetParam();
    Grid grid(GridSeries());
    c.switches(*grid.Sync());
    if (c.command)
    {
        // Fit and reset need a view that differs from theirs: every cell zoomed, moved and turned.
        for (const auto& cell : grid.cells)
        {
            cell->Zoom(2.0);
            cell->Pan(7, -4);
            cell->RotateInPlane(Vector2D(90, 50), Vector2D(50, 90));
        }
    }
    else
    {
        ASSERT_TRUE(grid.control->SetCurrentTool(c.tool));
    }

    std::vector<CellState> before;
    std::vector<int> frames;
    for (std::size_t i = 0; i < grid.cells.size(); ++i)
    {
        before.push_back(StateOf(grid.cells[i]));
        frames.push_back(grid.Frames(static_cast<int>(i)));
    }

    if (c.command)
        grid.Command(0, c.tool);
    else
        grid.Drag(0, MouseLeft, c.points);

    for (std::size_t i = 0; i < grid.cells.size(); ++i)
    {
        const CellState after = StateOf(grid.cells[i]);
        EXPECT_EQ(Changed(c.aspect, before[i], after), c.changes[i]) << "cell " << i;
        // A cell that changed is rendered; the others are left alone.
        const bool rendered = c.rendered.empty() ? c.changes[i] : c.rendered[i];
        EXPECT_EQ(grid.Frames(static_cast<int>(i)) > frames[i], rendered) << "frames of cell " << i;
        EXPECT_FALSE(grid.cells[i]->IsInteractiveMode()) << "cell " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, TD2DSynchronization,
    testing::Values(
        SyncCase{"PageBySlicePosition", ToolPage, false, kDown3, MainWindowDefaults, Aspect::Index,
                 {true, true, true, false}},
        SyncCase{"PageAlone", ToolPage, false, kDown3, AllOff, Aspect::Index, {true, false, false, false}},
        SyncCase{"Zoom", ToolZoom, false, kUp, MainWindowDefaults, Aspect::Zoom, {true, true, true, false}},
        SyncCase{"ZoomAlone", ToolZoom, false, kUp, ZoomPanOff, Aspect::Zoom, {true, false, false, false}},
        SyncCase{"Pan", ToolPan, false, kPan, MainWindowDefaults, Aspect::Centre, {true, true, true, false}},
        SyncCase{"PanAlone", ToolPan, false, kPan, AllOff, Aspect::Centre, {true, false, false, false}},
        SyncCase{"WindowAloneByDefault", ToolWindowing, false, kWindow, MainWindowDefaults, Aspect::Window,
                 {true, false, false, false}},
        SyncCase{"WindowOfOneModality", ToolWindowing, false, kWindow, WindowingOn, Aspect::Window,
                 {true, true, false, false}},
        SyncCase{"RotateAloneByDefault", ToolPlaneRotate, false, kTurn, MainWindowDefaults, Aspect::Orientation,
                 {true, false, false, false}},
        SyncCase{"RotateWithOrientation", ToolPlaneRotate, false, kTurn, OrientationOn, Aspect::Orientation,
                 {true, true, true, false}},
        SyncCase{"Fit", ToolFitWindow, true, {}, MainWindowDefaults, Aspect::Zoom, {true, true, true, false}},
        SyncCase{"FitAlone", ToolFitWindow, true, {}, AllOff, Aspect::Zoom, {true, false, false, false}},
        // The others take centre and zoom but keep their own rotation.
        SyncCase{"Reset", ToolResetCell, true, {}, MainWindowDefaults, Aspect::Orientation,
                 {true, false, false, false}, {true, true, true, false}},
        SyncCase{"ResetZoom", ToolResetCell, true, {}, MainWindowDefaults, Aspect::Zoom,
                 {true, true, true, false}}),
    [](const testing::TestParamInfo<SyncCase>& info) { return info.param.name; });
