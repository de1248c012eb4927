#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/LayoutManager.h"
#include "cells/ViewerPanel.h"
#include "platform/MessageService.h"
#include "shell/MainFrm.h"
#include "shell/NavigatePanel.h"
#include "shell/QevMFCStatusBar.h"
#include "shell/QevMFCToolBar.h"
#include "shell/tests/ShellTestSupport.h"
#include "workflow/ModelId.h"
#include "workflow/testsupport/TestControl.h"

#include <memory>
#include <vector>

using KastorinTest::TestControl;

namespace
{
// A shown main window of 1000 x 700 together with the controller it works on. Tests keep hold of
// both, so they can change the controller's answers between two calls to the window.
struct Frame
{
    Frame()
    {
        control = std::make_shared<TestControl>();
        control->Init();
        frame = new CMainFrame;
        // The controller is handed over before LoadFrame, so that the window already has it while
        // its parts are being built.
        frame->SetWorkFlowControl(control);
        // Kept in a field because a fatal gtest assertion cannot be used in a constructor; a test
        // that cares asserts it itself.
        loaded = frame->LoadFrame();
        frame->resize(1000, 700);
        frame->show();
    }
    // The window goes first, while the controller member is still alive. If something else has
    // already destroyed the window, the QPointer is null and the delete does nothing.
    ~Frame() { delete frame.data(); }

    // The layout index of the cell each panel shows, in panel order (-1 for none).
    std::vector<int> BoundIndexes() const
    {
        const auto cells = control->GetCells();
        std::vector<int> indexes;
        for (CellPanel* panel : frame->GetViewerPanel()->GetCellPanels())
        {
            // Cells are matched by pointer against the controller's map, whose key is the layout
            // index. A panel whose cell is not in the map keeps -1.
            int index = -1;
            for (const auto& [key, cell] : cells)
                if (cell == panel->GetCellControl()->GetCell())
                    index = key;
            indexes.push_back(index);
        }
        return indexes;
    }

    std::shared_ptr<TestControl> control;
    QPointer<CMainFrame> frame;
    bool loaded = false;
};
} // namespace

TEST(MainFrameTest, CreationBuildsToolbarStatusBarAndGrid)
{
    Frame f;
    ASSERT_TRUE(f.loaded);
    EXPECT_EQ(f.frame->windowTitle(), "KASTORIN");
    EXPECT_EQ(f.frame->minimumSize(), QSize(800, 600));
    EXPECT_EQ(f.frame->GetToolBar()->GetButtons().size(), 3u);
    ASSERT_NE(f.frame->GetStatusBar(), nullptr);
    EXPECT_EQ(f.frame->GetStatusBar()->GetPaneCount(), 2);
    EXPECT_EQ(f.frame->GetStatusBar()->GetPaneText(1), "KASTORIN, Version R001.0.0.2");
    // The grid fills the area between the toolbar and the status bar.
    EXPECT_EQ(f.frame->GetViewerPanel()->geometry(), f.frame->GetViewRect());
    EXPECT_GE(f.frame->GetViewRect().top(), 0);
    // The navigation pane exists but stays hidden until the first folder's image arrives.
    ASSERT_NE(f.frame->GetNavigatePanel(), nullptr);
    EXPECT_TRUE(f.frame->GetNavigatePanel()->isHidden());

    // With the navigation pane shown the grid starts 152 px to the right.
    f.control->ShowNavigatePanel = true;
    // The flag is only a field of the controller, so the layout is run again to take it into
    // account.
    f.frame->LayoutViewerPanel();
    EXPECT_EQ(f.frame->GetViewerPanel()->geometry().left(), f.frame->GetViewRect().left() + 152);
    // The right edge stays put: the grid becomes 152 px narrower instead of sliding under the
    // window's border.
    EXPECT_EQ(f.frame->GetViewerPanel()->geometry().right(), f.frame->GetViewRect().right());
}

TEST(MainFrameTest, LayoutsBindTheGivenIndexesOnlyWhenThereIsOnePerPanel)
{
    Frame f;
    f.frame->SetLayout(2, 2);
    EXPECT_EQ(f.BoundIndexes(), (std::vector<int>{0, 1, 2, 3}));
    // Baseline for the counts below, since building the window and the first layout may already
    // have rebuilt observers.
    const int builds = f.control->buildObserversCalls;

    f.frame->SetLayoutWithCells(2, 2, {6, 7, 8, 9});
    EXPECT_EQ(f.BoundIndexes(), (std::vector<int>{6, 7, 8, 9}));
    EXPECT_EQ(f.control->buildObserversCalls, builds + 1); // observers rebuilt once per layout change

    // Three indexes for four panels: the list is dropped whole, not used for the first three, and
    // the panels get 0 to 3.
    f.frame->SetLayoutWithCells(2, 2, {6, 7, 8});
    EXPECT_EQ(f.BoundIndexes(), (std::vector<int>{0, 1, 2, 3}));

    // No rows: the previous tree stays, panels are rebuilt and bound all the same.
    f.frame->SetLayout(0, 3);
    EXPECT_EQ(f.BoundIndexes(), (std::vector<int>{0, 1, 2, 3}));
    // Three layout changes since the baseline, the short list and the zero-row call included.
    EXPECT_EQ(f.control->buildObserversCalls, builds + 3);

    // A place without cell stays empty; the first bound cell is the active one.
    f.control->refusedIndex = 0;
    // Cells 0 to 3 exist from the layouts above; without clearing them, index 0 could be bound
    // again and the refusal would not show.
    f.control->ClearCells();
    f.frame->SetLayout(1, 2);
    EXPECT_EQ(f.BoundIndexes(), (std::vector<int>{-1, 1}));
    EXPECT_EQ(f.frame->GetViewerPanel()->GetActiveCell(), f.control->GetCells().at(1));

    // The nine-cell XML layout.
    f.control->refusedIndex = -1;
    // The outer row holds a 3 x 1 block and a 2 x 3 block, 3 + 6 = 9 panels, which matches the
    // nine indexes, so they are bound in the order given.
    f.frame->SetLayoutFromXml("<LayoutCell rows=\"1\" columns=\"2\" widths=\"0.25,0.75\">"
                              "<LayoutCell rows=\"3\" columns=\"1\"/><LayoutCell rows=\"2\" columns=\"3\"/></LayoutCell>",
                              {0, 3, 6, 1, 4, 7, 2, 5, 8});
    EXPECT_EQ(f.BoundIndexes(), (std::vector<int>{0, 3, 6, 1, 4, 7, 2, 5, 8}));
}

TEST(MainFrameTest, DetachedCellsKeepNoWindow)
{
    Frame f;
    f.frame->SetLayout(1, 2);
    // Holds the cells themselves, so they can still be examined after the panels have let go of
    // them.
    const auto cells = f.control->GetCells();
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_NE(cells.at(0)->GetImageDelegate(), nullptr);
    f.frame->DetachCells();
    EXPECT_EQ(cells.at(0)->GetImageDelegate(), nullptr);
    EXPECT_EQ(f.frame->GetViewerPanel()->GetCellPanels()[0]->GetCellControl()->GetCell(), nullptr);
}

// The first index is held between 0 and the image count less the grid's places, or 0 if that is
// negative. With 5 images, 2 x 2 gives 5 - 4 = 1, so 3 becomes 1; 1 x 1 allows up to 4, so 9
// becomes 4; 4 x 4 has more places than images, so 2 becomes 0.
TEST(MainFrameTest, ImageGridKeepsTheFirstIndexInRange)
{
    Frame f;
    auto model = std::make_shared<ShellTest::GridModel>(5);
    f.control->SetModel(ModelImageData, model);
    const struct
    {
        int first, rows, columns, expected;
    } cases[] = {{3, 2, 2, 1}, {-2, 2, 2, 0}, {4, 1, 1, 4}, {9, 1, 1, 4}, {2, 4, 4, 0}};
    for (const auto& c : cases)
    {
        // Set again for each case because SetImageGrid writes the corrected index back into the
        // model.
        model->FirstImageIndex = c.first;
        f.frame->SetImageGrid(c.rows, c.columns);
        EXPECT_EQ(model->FirstImageIndex, c.expected) << c.first << " " << c.rows << "x" << c.columns;
        EXPECT_EQ(model->Rows, c.rows);
        EXPECT_EQ(model->Columns, c.columns);
    }
}

// Ids 501 to 531 pass through unchanged; the cases sit on both edges, so 500 and 532 already give
// 205, as does -1.
TEST(MainFrameTest, ActiveColorTableOutsideTheTablesIsTheDefaultColour)
{
    Frame f;
    f.frame->SetLayout(1, 1);
    const struct
    {
        int reported, expected;
    } cases[] = {{500, 205}, {501, 501}, {507, 507}, {531, 531}, {532, 205}, {-1, 205}};
    for (const auto& c : cases)
    {
        f.control->colorTableId = c.reported;
        EXPECT_EQ(f.frame->GetActiveColorTableId(), c.expected) << c.reported;
    }
}

TEST(MainFrameTest, ActivatingAnotherCellWindowMovesTheActiveCell)
{
    Frame f;
    f.frame->SetLayout(1, 2);
    const auto panels = f.frame->GetViewerPanel()->GetCellPanels();
    const auto cells = f.control->GetCells();
    // The first cell is active after a layout, so the switch below is a real change.
    EXPECT_EQ(f.frame->GetViewerPanel()->GetActiveCell(), cells.at(0));
    f.frame->SetActiveCellControl(panels[1]->GetCellControl());
    EXPECT_EQ(f.frame->GetViewerPanel()->GetActiveCell(), cells.at(1));
    EXPECT_FALSE(panels[0]->GetCellControl()->IsActive());
    // Plain cells have no reference-line overlay: the controller's active cell stays as it was.
    EXPECT_EQ(f.control->GetActiveCell(), nullptr);
}

TEST(MainFrameTest, SeriesLoadReportsToThePaneZero)
{
    Frame f;
    f.frame->SetLayout(1, 1);
    const auto cell = f.frame->GetViewerPanel()->GetActiveCell();
    // No series is needed here: the controller's preset result alone decides which text appears.
    f.frame->OpenSeriesInCell(cell, nullptr);
    EXPECT_EQ(f.frame->GetStatusText(), "Ready");
    f.control->loadResult = false;
    f.control->loadError = "The data volume contains fewer than 3 images.";
    f.frame->OpenSeriesInCell(cell, nullptr);
    EXPECT_EQ(f.frame->GetStatusText(), "The data volume contains fewer than 3 images.");
    // The failed load also reached the controller, with the same cell, so the error text is the
    // controller's own and not an early refusal by the window.
    EXPECT_EQ(f.control->loadedCells, (std::vector<std::shared_ptr<Cell>>{cell, cell}));
}

TEST(MainFrameTest, ScanStatusAndPostedStatusStrings)
{
    Frame f;
    f.frame->BeginScanningFolder(false);
    EXPECT_TRUE(f.frame->IsScanning());
    EXPECT_EQ(f.frame->GetStatusText(), "Scanning Folder...");
    // No image was reported between begin and end, which is what turns the closing text into this
    // message.
    f.frame->EndScanningFolder();
    EXPECT_FALSE(f.frame->IsScanning());
    EXPECT_EQ(f.frame->GetStatusText(), "File Type Not Support");

    EXPECT_TRUE(MessageService::Post(f.frame->GetMessageHandle(), WM_SETMESSAGESTRING, 2706));
    // The posted message is delivered by the event loop, so it has to run before the text is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.frame->GetStatusText(), "KASTORIN is not a medical product");
}

TEST(MainFrameTest, FullScreenTwiceRestoresTheWindow)
{
    Frame f;
    f.frame->setGeometry(40, 50, 900, 650);
    // Lets the new geometry settle first; otherwise the rectangle saved for the comparison could
    // be out of date.
    QCoreApplication::processEvents();
    const QRect before = f.frame->geometry();
    f.frame->ToggleFullScreen();
    EXPECT_TRUE(f.frame->IsFullScreen());
    EXPECT_TRUE(f.frame->windowState() & Qt::WindowFullScreen);
    f.frame->ToggleFullScreen();
    EXPECT_FALSE(f.frame->IsFullScreen());
    EXPECT_FALSE(f.frame->windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(f.frame->geometry(), before);

    // Starting from maximized, two switches must lead back to maximized, not to the normal size.
    f.frame->showMaximized();
    f.frame->ToggleFullScreen();
    f.frame->ToggleFullScreen();
    EXPECT_TRUE(f.frame->windowState() & Qt::WindowMaximized);

    // The toolbar's double click on its empty part is the same switch.
    emit f.frame->GetToolBar()->FullScreenToggleRequested();
    EXPECT_TRUE(f.frame->IsFullScreen());
}
