// Reference lines in the running main window: every way a series reaches a cell (open, drop,
// several series at once, a layout change) leaves each cell showing the lines of the active cell,
// without a click.

#include <gtest/gtest.h>

#include <QMimeData>

#include "cells/CCellControl.h"
#include "cells/CCellDropTarget.h"
#include "cells/CellPanel.h"
#include "cells/OverlayType.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "graphics/ReferenceLineOverlay.h"
#include "shell/MainFrm.h"
#include "shell/NavigateContentPanel.h"
#include "shell/NavigatePanel.h"
#include "shell/SeriesPanel.h"
#include "shell/tests/LoadingTestSupport.h"
#include "workflow/WorkFlow2DControl.h"

#include <memory>
#include <vector>

using namespace LoadingTest;

namespace
{

class TwoDimensionalApp : public LoadingApp
{
protected:
    std::shared_ptr<IWorkFlowControl> CreateWorkFlow2DControl() override
    {
        return std::make_shared<WorkFlow2DControl>();
    }
};

// Three axial slices (z = 1, 2, 3) and three sagittal ones (x = 4, 8, 12) through them, 16 x 16
// pixels of 1 mm, in one Frame of Reference.
ImageRecipe Axial()
{
    ImageRecipe recipe = StudyImage();
    recipe.seriesUID = "1.2.826.0.1.3680043.10.7.1.21";
    recipe.seriesDescription = "Axial";
    recipe.frameOfReferenceUID = "1.2.826.0.1.3680043.10.7.4";
    recipe.rows = recipe.columns = 16;
    recipe.position = VornDicomArithmetic::Vector3D(0, 0, 1);
    return recipe;
}

ImageRecipe Sagittal()
{
    ImageRecipe recipe = Axial();
    recipe.seriesUID = "1.2.826.0.1.3680043.10.7.1.22";
    recipe.seriesDescription = "Sagittal";
    recipe.position = VornDicomArithmetic::Vector3D(4, 0, 16);
    recipe.rowDirection = VornDicomArithmetic::Vector3D(0, 1, 0);
    recipe.columnDirection = VornDicomArithmetic::Vector3D(0, 0, -1);
    return recipe;
}

struct Window
{
    explicit Window(bool add = true)
    {
        EXPECT_TRUE(app.Start());
        frame = app.Main();
        if (!add)
            return;
        axial = Add(Axial(), 1);
        sagittal = Add(Sagittal(), -4);
    }

    SeriesPtr Add(const ImageRecipe& recipe, double spacing)
    {
        app.GetDicomPackage()->AddImages(KastorinTest::MakeSlices(recipe, 3, spacing), nullptr);
        return app.GetDicomPackage()->FindSeries(recipe.seriesUID);
    }
    CCellControl* Control(int panel) const
    {
        return frame->GetViewerPanel()->GetCellPanels().at(static_cast<size_t>(panel))->GetCellControl();
    }
    std::shared_ptr<Cell> CellAt(int panel) const { return Control(panel)->GetCell(); }

    TwoDimensionalApp app;
    CMainFrame* frame = nullptr;
    SeriesPtr axial;
    SeriesPtr sagittal;
};

std::shared_ptr<ReferenceLineGraphic> Lines(const std::shared_ptr<Cell>& cell)
{
    const auto overlay = std::dynamic_pointer_cast<ReferenceLineOverlay>(cell->GetOverlay(OverlayReferenceLine));
    return overlay ? overlay->GetGraphic() : nullptr;
}

// The cell's current line is the one of `source`'s shown image, with its number.
bool ShowsLineOf(const std::shared_ptr<Cell>& cell, const std::shared_ptr<Cell>& source)
{
    const auto lines = Lines(cell);
    const auto& line = lines ? lines->GetCurrentLine() : nullptr;
    return line && source->GetImage() && line->sourceImage.lock() == source->GetImage() &&
           line->index == source->GetImageIndex() + 1;
}

bool ShowsNoLine(const std::shared_ptr<Cell>& cell)
{
    const auto lines = Lines(cell);
    if (!lines)
        return false;
    for (const auto& line : {lines->GetFirstLine(), lines->GetCurrentLine(), lines->GetLastLine()})
        if (line->index >= 0 && !line->sourceImage.expired())
            return false;
    return true;
}

// What the user reads: the active cell is the source and shows nothing, every other cell with
// an image shows the active cell's line.
::testing::AssertionResult LinesFollowTheActiveCell(const Window& window)
{
    const std::shared_ptr<Cell> active = window.frame->GetActiveCell();
    if (!active || window.frame->GetWorkFlowControl()->GetActiveCell() != active)
        return ::testing::AssertionFailure() << "the source is not the active cell";
    const bool settled = WaitFor([&] {
        if (!ShowsNoLine(active))
            return false;
        for (const auto& panel : window.frame->GetViewerPanel()->GetCellPanels())
        {
            const std::shared_ptr<Cell> cell = panel->GetCellControl()->GetCell();
            if (cell != active && cell->GetImage() && !ShowsLineOf(cell, active))
                return false;
        }
        return true;
    });
    return settled ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the lines never settled";
}

TEST(ReferenceLineRefresh, SeveralSeriesAtOnceShowEachOthersLinesWithoutAClick)
{
    Window window;
    ASSERT_TRUE(window.frame->OpenMultiSeries({window.axial, window.sagittal}));
    ASSERT_EQ(window.CellAt(0)->GetSeries(), window.axial);
    ASSERT_EQ(window.CellAt(1)->GetSeries(), window.sagittal);
    EXPECT_TRUE(LinesFollowTheActiveCell(window));
    EXPECT_TRUE(ShowsLineOf(window.CellAt(1), window.CellAt(0)));

    // Paging the source moves the line in the other cell.
    ASSERT_TRUE(Press(window.frame, Qt::Key_PageDown));
    ASSERT_EQ(window.CellAt(0)->GetImageIndex(), 1);
    EXPECT_TRUE(LinesFollowTheActiveCell(window));

    // The other way round once the other cell is active.
    window.frame->SetActiveCellControl(window.Control(1));
    EXPECT_TRUE(LinesFollowTheActiveCell(window));
    EXPECT_TRUE(ShowsLineOf(window.CellAt(0), window.CellAt(1)));
}

TEST(ReferenceLineRefresh, ALayoutChangeMakesTheActiveCellTheSource)
{
    Window window;
    ASSERT_TRUE(window.frame->OpenMultiSeries({window.axial, window.sagittal}));
    window.frame->SetActiveCellControl(window.Control(1));
    ASSERT_TRUE(LinesFollowTheActiveCell(window));
    ASSERT_TRUE(ShowsLineOf(window.CellAt(0), window.CellAt(1)));

    // A larger grid keeps both cells and marks the first one active: it becomes the source.
    window.frame->SetLayout(2, 2);
    ASSERT_EQ(window.CellAt(1)->GetSeries(), window.sagittal);
    EXPECT_TRUE(LinesFollowTheActiveCell(window));
    EXPECT_TRUE(ShowsLineOf(window.CellAt(1), window.CellAt(0)));
    EXPECT_TRUE(ShowsNoLine(window.CellAt(0)));

    // Back to one cell: no line of a cell no longer on screen.
    window.frame->SetActiveCellControl(window.Control(1));
    ASSERT_TRUE(ShowsLineOf(window.CellAt(0), window.CellAt(1)));
    window.frame->SetLayout(1, 1);
    EXPECT_TRUE(LinesFollowTheActiveCell(window));
    EXPECT_TRUE(ShowsNoLine(window.CellAt(0)));
}

TEST(ReferenceLineRefresh, OpenAndDropShowTheLinesAtOnce)
{
    Window window(false);
    // An open shows the first series in the only cell.
    window.app.BeginOpen();
    SendScanning(window.frame, KastorinTest::MakeImage(Axial()), {});
    SendScanning(window.frame, KastorinTest::MakeImage(Sagittal()), {});
    SendScanned(window.frame);
    const auto package = window.app.GetDicomPackage();
    window.axial = package->FindSeries(Axial().seriesUID);
    window.sagittal = package->FindSeries(Sagittal().seriesUID);
    ASSERT_TRUE(window.axial && window.sagittal);
    ASSERT_EQ(window.CellAt(0)->GetSeries(), window.axial);
    window.frame->SetLayout(1, 2);

    // Dropped beside the active cell...
    NavigateContentPanel* content = window.frame->GetNavigatePanel()->GetContent();
    const auto drop = [&](const SeriesPtr& series, int panel) {
        SeriesPanel* tile = content->FindSeriesPanel(series.get());
        EXPECT_NE(tile, nullptr);
        std::unique_ptr<QMimeData> data(tile ? tile->CreateDragData() : nullptr);
        return data && CCellDropTarget(window.Control(panel)).OnDrop(data.get());
    };
    ASSERT_TRUE(drop(window.sagittal, 1));
    EXPECT_TRUE(LinesFollowTheActiveCell(window));
    EXPECT_TRUE(ShowsLineOf(window.CellAt(1), window.CellAt(0)));

    // ... and on it: the other cell follows the new source series.
    ASSERT_TRUE(drop(window.axial, 1));
    ASSERT_TRUE(WaitFor([&] { return ShowsNoLine(window.CellAt(1)); }));
    ASSERT_TRUE(drop(window.sagittal, 0));
    EXPECT_TRUE(LinesFollowTheActiveCell(window));
    EXPECT_TRUE(ShowsLineOf(window.CellAt(1), window.CellAt(0)));
}

} // namespace
