// "Cascade Window"s as the executable opens them: the real application, its 2D main window, the
// real loader and real series from the test data.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeySequence>
#include <QPointer>
#include <QWheelEvent>

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/QevScrollBar.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "scene/SceneBase.h"
#include "shell/MainFrm.h"
#include "shell/NavigatePanel.h"
#include "shell/QevMFCToolBar.h"
#include "shell/QevMFCToolBarButton.h"
#include "shell/VornDicomViewer.h"
#include "shell/WindowKind.h"
#include "shell/tests/LoadingTestSupport.h"
#include "shell/tests/ShellTestSupport.h"
#include "workflow/ActionManager.h"
#include "workflow/SeriesDataModel.h"
#include "workflow/WorkFlowCascadeControl.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using LoadingTest::Press;
using LoadingTest::StartWith;
using LoadingTest::WaitFor;
using ShellTest::QuietViewerApp;

namespace
{
std::vector<std::shared_ptr<Cell>> Cells(const CMainFrame* frame)
{
    std::vector<std::shared_ptr<Cell>> cells;
    for (CellPanel* panel : frame->GetViewerPanel()->GetCellPanels())
        cells.push_back(panel->GetCellControl()->GetCell());
    return cells;
}

std::vector<int> ImageIndexes(const CMainFrame* frame)
{
    std::vector<int> indexes;
    for (const auto& cell : Cells(frame))
        indexes.push_back(cell ? cell->GetImageIndex() : -1);
    return indexes;
}

std::vector<int> From(int first, int count)
{
    std::vector<int> indexes;
    for (int k = 0; k < count; ++k)
        indexes.push_back(first + k);
    return indexes;
}

std::shared_ptr<SeriesDataModel> PagesOf(const CMainFrame* frame)
{
    const auto control = std::dynamic_pointer_cast<WorkFlowCascadeControl>(frame->GetWorkFlowControl());
    return control ? control->GetSeriesDataModel() : nullptr;
}
} // namespace

TEST(CascadeWindowTest, F3OpensTheActiveSeriesInAFourByFourGridPagedByWholeGrids)
{
    QuietViewerApp app;
    QPointer<CMainFrame> main = StartWith(app, "ct-series");
    ASSERT_TRUE(main);
    const auto series = main->GetActiveSeries();
    ASSERT_EQ(series->GetImageCount(), 28);

    // The toolbar button of the main window opens it.
    QevMFCToolBarButton* button = main->GetToolBar()->FindButton(ID_OPEN_CASCADE_WINDOW);
    ASSERT_NE(button, nullptr);
    main->UpdateCommandUI();
    ASSERT_TRUE(button->isEnabled());
    button->click();
    ASSERT_EQ(app.GetExtraFrames().size(), 1u);
    QPointer<CMainFrame> cascade = app.GetExtraFrames().front();
    EXPECT_EQ(cascade->windowTitle(), "Cascade Window");
    EXPECT_EQ(&cascade->GetWindowKind(), &WindowKind::Cascade());
    EXPECT_EQ(CVornDicomViewerApp::GetSeriesViewKind(cascade, series->GetSeriesInstanceUID()),
              WindowKind::ShownInCascade);
    EXPECT_FALSE(cascade->GetNavigatePanel()->isVisible());
    EXPECT_TRUE(cascade->GetViewerPanel()->IsScrollBarShown());
    const auto panels = cascade->GetViewerPanel()->GetCellPanels();
    ASSERT_EQ(panels.size(), 16u);
    for (CellPanel* panel : panels)
    {
        EXPECT_FALSE(panel->IsScrollBarShown());
        EXPECT_EQ(panel->GetCellControl()->GetCell()->GetSeries(), series);
    }
    EXPECT_EQ(ImageIndexes(cascade), From(0, 16));
    std::vector<unsigned int> buttons;
    for (QevMFCToolBarButton* one : cascade->GetToolBar()->GetButtons())
        buttons.push_back(one->GetCommandId());
    EXPECT_EQ(buttons,
              (std::vector<unsigned int>{201, 203, 2000, 2001, 2002, 2004, 2101, 2100, 204, 205, 206, 230, 232}));

    // Page Down shows the last full grid (images 12 to 27), Page Up the first again.
    ASSERT_TRUE(Press(cascade, Qt::Key_PageDown));
    EXPECT_EQ(ImageIndexes(cascade), From(12, 16));
    ASSERT_TRUE(Press(cascade, Qt::Key_PageUp));
    EXPECT_EQ(ImageIndexes(cascade), From(0, 16));
    // The grid's scroll bar counts rows of the grid; the wheel pages one image.
    cascade->GetViewerPanel()->ScrollTo(1.0);
    EXPECT_EQ(ImageIndexes(cascade), From(4, 16));
    CCellControl* window = panels[5]->GetCellControl();
    QWheelEvent wheel(QPointF(10, 10), window->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &wheel);
    EXPECT_EQ(ImageIndexes(cascade), From(5, 16));
    VornDicomScene::SceneBase::WaitForRenderThread();
    QCoreApplication::processEvents();
    EXPECT_NEAR(cascade->GetViewerPanel()->GetScrollBar()->GetPosition(), 5.0 / 4, 1e-9);

    // A smaller grid starts where the larger one did and pages by its own size; the cells it no
    // longer shows wait for a larger grid.
    cascade->SetLayout(2, 2);
    EXPECT_EQ(ImageIndexes(cascade), From(5, 4));
    EXPECT_EQ(cascade->GetWorkFlowControl()->GetCells().size(), 16u);
    ASSERT_TRUE(Press(cascade, Qt::Key_PageDown));
    EXPECT_EQ(ImageIndexes(cascade), From(9, 4));
    cascade->SetLayout(4, 4);
    EXPECT_EQ(ImageIndexes(cascade), From(9, 16));

    // A tool chosen in the cascade window is its own.
    ASSERT_TRUE(cascade->ExecuteCommand(ToolZoom));
    EXPECT_EQ(cascade->GetWorkFlowControl()->GetActionManager()->CurrentTool, ToolZoom);
    EXPECT_EQ(main->GetWorkFlowControl()->GetActionManager()->CurrentTool, ToolPage);

    // F3 again, from either window, brings the same window back.
    ASSERT_TRUE(Press(main, Qt::Key_F3));
    ASSERT_TRUE(Press(cascade, Qt::Key_F3));
    EXPECT_EQ(app.GetExtraFrames(), std::vector<CMainFrame*>{cascade.data()});

    // Closing it leaves the main window working.
    cascade->close();
    ASSERT_TRUE(WaitFor([&] { return !cascade; }));
    EXPECT_TRUE(app.GetExtraFrames().empty());
    ASSERT_TRUE(main);
    const auto cell = main->GetViewerPanel()->GetActiveCell();
    const int before = cell->GetImageIndex();
    ASSERT_TRUE(Press(main, Qt::Key_PageDown));
    EXPECT_EQ(cell->GetImageIndex(), before + 1);
    ASSERT_TRUE(Press(main, Qt::Key_F3));
    EXPECT_EQ(app.GetExtraFrames().size(), 1u);
}

TEST(CascadeWindowTest, ASeriesDroppedOnTheWindowIsShownInEveryCell)
{
    QuietViewerApp app;
    QPointer<CMainFrame> main = StartWith(app, "pet-ct");
    ASSERT_TRUE(main);
    const auto all = app.GetDicomPackage()->GetAllSeries();
    ASSERT_EQ(all.size(), 2u);
    const auto first = main->GetActiveSeries();
    const auto second = all[0] == first ? all[1] : all[0];
    ASSERT_TRUE(Press(main, Qt::Key_F3));
    ASSERT_EQ(app.GetExtraFrames().size(), 1u);
    QPointer<CMainFrame> cascade = app.GetExtraFrames().front();
    cascade->resize(1280, 800);
    ASSERT_TRUE(Press(cascade, Qt::Key_PageDown)); // twelve images: one grid, nothing to page
    EXPECT_EQ(PagesOf(cascade)->FirstImageIndex, 0);

    // A colour table chosen on one cell shows in all of them.
    const auto cells = Cells(cascade);
    ASSERT_TRUE(cascade->GetWorkFlowControl()->SetColorTable(cells[6], nullptr, ID_COLOR_TABLE_FIRST + 3));
    for (const auto& cell : cells)
        EXPECT_EQ(cascade->GetWorkFlowControl()->GetColorTableId(cell), static_cast<int>(ID_COLOR_TABLE_FIRST + 3));

    cascade->OpenSeriesInCell(cells[9], second);
    EXPECT_EQ(cascade->GetStatusText(), "Ready");
    EXPECT_EQ(PagesOf(cascade)->GetSeries(), second);
    for (const auto& cell : Cells(cascade))
        EXPECT_EQ(cell->GetSeries(), second);
    EXPECT_EQ(ImageIndexes(cascade), From(0, 16));
    EXPECT_EQ(CVornDicomViewerApp::GetSeriesViewKind(cascade, second->GetSeriesInstanceUID()),
              WindowKind::ShownInCascade);
    EXPECT_EQ(CVornDicomViewerApp::GetSeriesViewKind(cascade, first->GetSeriesInstanceUID()), WindowKind::NotShown);

    // The cells show the new series' slices.
    VornDicomScene::SceneBase::WaitForRenderThread();
    QCoreApplication::processEvents();
    const QImage shot = cascade->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* shots = std::getenv("KASTORIN_SHOT_DIR"))
        shot.save(QDir(shots).filePath("cascade-dropped.png"));
    CCellControl* window = cascade->GetViewerPanel()->GetCellPanels()[5]->GetCellControl();
    const QRect area(window->mapTo(cascade.data(), QPoint(0, 0)), window->size());
    std::set<int> levels;
    for (int y = area.top() + 10; y < area.bottom() - 10; y += 2)
        for (int x = area.left() + 10; x < area.right() - 10; x += 2)
            levels.insert(qGray(shot.pixel(x, y)));
    EXPECT_GT(levels.size(), 10u);

    // The first series is no longer in a cascade window: F3 on it opens a new one.
    ASSERT_TRUE(Press(main, Qt::Key_F3));
    EXPECT_EQ(app.GetExtraFrames().size(), 2u);
}
