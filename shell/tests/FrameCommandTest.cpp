// Commands in a viewer window: the chain, the rules, tools, keys, menus and toolbar states.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "cells/ViewerPanel.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "graphics/DynamicLineGraphic.h"
#include "shell/MainFrm.h"
#include "shell/QevMFCStatusBar.h"
#include "shell/QevMFCToolBar.h"
#include "shell/QevMFCToolBarButton.h"
#include "shell/tests/LoadingTestSupport.h"
#include "workflow/ActionGenerator.h"
#include "workflow/ActionGraphic.h"
#include "workflow/ActionManager.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace LoadingTest;

namespace
{
// A cell that owns the tag-list command, with a rule the test switches.
class CommandCell : public SeriesCell
{
public:
    bool OnCommand(CommandId id) override
    {
        if (id != ID_SHOW_DICOM_TAGS)
            return false;
        ++runs;
        return true;
    }
    bool OnUpdateCommand(CommandId id, CommandState& state) override
    {
        if (id != ID_SHOW_DICOM_TAGS)
            return false;
        state.enabled = enabled;
        return true;
    }

    bool enabled = false;
    int runs = 0;
};

// The view tools and the line, no other measurement tool; its cells are CommandCells.
class CommandControl : public SeriesTestControl
{
public:
    void Init() override
    {
        SeriesTestControl::Init();
        GetActionManager()->RegisterGenerator(ToolLine,
                                              std::make_shared<ActionGenerator<ActionGraphic<DynamicLineGraphic>>>());
    }
    void CreateCell(std::shared_ptr<Cell>& cell, const int&) override { cell = std::make_shared<CommandCell>(); }
};

class CommandApp : public LoadingApp
{
protected:
    std::shared_ptr<IWorkFlowControl> CreateWorkFlow2DControl() override { return std::make_shared<CommandControl>(); }
};

// The main window with one cell, empty until ShowImages.
struct Window
{
    Window()
    {
        EXPECT_TRUE(app.Start());
        frame = app.Main();
        control = std::dynamic_pointer_cast<CommandControl>(frame->GetWorkFlowControl());
        cell = std::dynamic_pointer_cast<CommandCell>(frame->GetViewerPanel()->GetActiveCell());
    }

    SeriesPtr ShowImages()
    {
        const ImageRecipe recipe = StudyImage();
        app.GetDicomPackage()->AddImages(MakeImages(recipe, 1, 3), nullptr);
        const SeriesPtr series = app.GetDicomPackage()->FindSeries(recipe.seriesUID);
        frame->OpenSeriesInCell(cell, series);
        return series;
    }
    int CurrentTool() const { return control->GetActionManager()->CurrentTool; }
    QAction* Accelerator(const QKeySequence& key) const
    {
        for (QAction* action : frame->actions())
            if (action->shortcuts().contains(key))
                return action;
        return nullptr;
    }

    CommandApp app;
    CMainFrame* frame = nullptr;
    std::shared_ptr<CommandControl> control;
    std::shared_ptr<CommandCell> cell;
};
} // namespace

TEST(FrameCommandTest, TheChainRunsFromTheActiveCellToTheApplication)
{
    Window window;
    ASSERT_NE(window.cell, nullptr);
    ASSERT_NE(window.control, nullptr);
    EXPECT_EQ(window.frame->GetCommandChain(),
              (std::vector<ICommandTarget*>{window.cell.get(), window.control.get(), window.frame, &window.app}));

    // The cell owns the tag list here: its rule is asked again when the key fires.
    QAction* ctrlH = window.Accelerator(QKeySequence(Qt::CTRL | Qt::Key_H));
    ASSERT_NE(ctrlH, nullptr);
    EXPECT_EQ(ctrlH->shortcutContext(), Qt::WindowShortcut);
    ctrlH->trigger();
    EXPECT_EQ(window.cell->runs, 0);
    window.cell->enabled = true;
    ctrlH->trigger();
    EXPECT_EQ(window.cell->runs, 1);

    // A command nobody owns yet is disabled.
    EXPECT_EQ(window.frame->QueryCommand(ID_FILE_SAVE), (CommandState{false, false}));
    EXPECT_FALSE(window.frame->ExecuteCommand(ID_FILE_SAVE));
}

TEST(FrameCommandTest, ChoosingTheCurrentToolAgainGoesBackToPagingAndTheRoiToolIsRemembered)
{
    Window window;
    window.ShowImages();
    EXPECT_EQ(window.frame->GetLastRoiTool(), ToolPixelLens); // a fresh window
    EXPECT_EQ(window.CurrentTool(), ToolPage);

    struct Step
    {
        CommandId command;
        int current;
        int lastRoi;
    };
    const Step steps[] = {
        {ToolZoom, ToolZoom, ToolPixelLens}, {ToolZoom, ToolPage, ToolPixelLens}, {ToolLine, ToolLine, ToolLine},
        {ToolPan, ToolPan, ToolLine},        {ToolPage, ToolPage, ToolLine},      {ToolPage, ToolPage, ToolLine},
    };
    for (const Step& step : steps)
    {
        EXPECT_TRUE(window.frame->ExecuteCommand(step.command)) << step.command;
        EXPECT_EQ(window.CurrentTool(), step.current) << step.command;
        EXPECT_EQ(window.frame->GetLastRoiTool(), step.lastRoi) << step.command;
        EXPECT_TRUE(window.frame->QueryCommand(step.current).checked) << step.command;
    }

    // The toolbar shows the current tool checked.
    window.frame->ExecuteCommand(ToolZoom);
    QevMFCToolBarButton* zoom = window.frame->GetToolBar()->FindButton(ToolZoom);
    QevMFCToolBarButton* page = window.frame->GetToolBar()->FindButton(ToolPage);
    ASSERT_TRUE(zoom && page);
    EXPECT_TRUE(zoom->isEnabled());
    EXPECT_TRUE(zoom->isChecked());
    EXPECT_FALSE(page->isChecked());
    // A click does not toggle a button by itself: the rule sets the mark.
    page->click();
    EXPECT_EQ(window.CurrentTool(), ToolPage);
    EXPECT_TRUE(page->isChecked());
    EXPECT_FALSE(zoom->isChecked());
}

TEST(FrameCommandTest, ToolsNeedAnImageAndAnActionOfThisWindowAlsoWhenAButtonIsStale)
{
    Window window;
    EXPECT_FALSE(window.frame->QueryCommand(ToolZoom).enabled); // no image yet
    EXPECT_FALSE(window.frame->ExecuteCommand(ToolZoom));
    EXPECT_EQ(window.CurrentTool(), ToolPage);

    window.ShowImages();
    EXPECT_TRUE(window.frame->QueryCommand(ToolZoom).enabled);
    EXPECT_FALSE(window.frame->QueryCommand(ToolRectangle).enabled); // no rectangle action in this window
    EXPECT_FALSE(window.frame->ExecuteCommand(ToolRectangle));

    // The button was enabled when the toolbar last looked; the image has gone since.
    window.frame->UpdateCommandUI();
    QevMFCToolBarButton* zoom = window.frame->GetToolBar()->FindButton(ToolZoom);
    ASSERT_NE(zoom, nullptr);
    ASSERT_TRUE(zoom->isEnabled());
    window.cell->Show(nullptr);
    zoom->click();
    EXPECT_EQ(window.CurrentTool(), ToolPage);
    EXPECT_FALSE(zoom->isEnabled()); // the states were refreshed after the refusal
}

TEST(FrameCommandTest, TheButtonsFollowTheUsersInputAndNothingRefreshesThemWhileNothingHappens)
{
    Window window;
    const ImageRecipe recipe = StudyImage();
    window.app.GetDicomPackage()->AddImages(MakeImages(recipe, 1, 3), nullptr);
    const SeriesPtr series = window.app.GetDicomPackage()->FindSeries(recipe.seriesUID);
    ASSERT_NE(series, nullptr);
    QevMFCToolBarButton* zoom = window.frame->GetToolBar()->FindButton(ToolZoom);
    ASSERT_NE(zoom, nullptr);
    QWidget* statusBar = window.frame->GetStatusBar();
    ASSERT_NE(statusBar, nullptr);

    // The cell changes behind the frame's back; an idle viewer leaves the button as it was.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.frame));
    QTest::qWait(100);
    window.frame->UpdateCommandUI();
    ASSERT_FALSE(zoom->isEnabled());
    window.cell->Show(series);
    QTest::qWait(600);
    EXPECT_FALSE(zoom->isEnabled());

    // Each of these, handled, asks again: no command ran and no report came.
    QWidget popup;
    const std::vector<std::pair<std::string, std::function<void()>>> inputs = {
        {"key", [&] { QTest::keyClick(window.frame, Qt::Key_Shift); }},
        {"click", [&] { QTest::mouseClick(statusBar, Qt::LeftButton); }},
        {"wheel",
         [&] {
             QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(statusBar, &wheel);
         }},
        {"window shown", [&] { popup.show(); }},
        {"window hidden", [&] { popup.hide(); }},
    };
    for (const auto& [name, input] : inputs)
    {
        const bool shows = !zoom->isEnabled();
        window.cell->Show(shows ? series : nullptr);
        input();
        QCoreApplication::processEvents();
        EXPECT_EQ(zoom->isEnabled(), shows) << name;
    }
}

TEST(FrameCommandTest, ALoaderReportToTheMainWindowRefreshesTheOtherWindowsButtons)
{
    Window window;
    auto control = std::make_shared<CommandControl>();
    control->Init();
    QPointer<CMainFrame> extra = new CMainFrame;
    extra->SetWorkFlowControl(control);
    ASSERT_TRUE(extra->LoadFrame());
    window.app.AddExtraFrame(extra);
    QevMFCToolBarButton* open = extra->GetToolBar()->FindButton(ID_OPEN_DICOM_FOLDERS);
    ASSERT_NE(open, nullptr);

    // The window's arrival and activation ask too; they are over before the scan.
    extra->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(extra));
    QTest::qWait(100);
    window.frame->BeginScanningFolder(true);
    extra->UpdateCommandUI();
    ASSERT_FALSE(open->isEnabled());
    // The scan's end reaches only the main window; the extra one follows once it is handled.
    SendScanned(window.frame);
    ASSERT_FALSE(window.frame->IsScanning());
    QCoreApplication::processEvents();
    EXPECT_TRUE(open->isEnabled());
}

TEST(FrameCommandTest, OpeningAndAppendingWaitForTheScanToEnd)
{
    Window window;
    window.frame->BeginScanningFolder(true);
    // A new open too: it would start a second scan under the running one, whose reports would
    // then end the new scan early.
    for (const CommandId id :
         {ID_OPEN_DICOM_FOLDERS, ID_FILE_OPEN, ID_OPEN_DICOM_FILES, ID_APPEND_DICOM_FOLDERS, ID_APPEND_DICOM_FILES})
        EXPECT_FALSE(window.frame->QueryCommand(id).enabled) << id;
    EXPECT_FALSE(window.frame->ExecuteCommand(ID_OPEN_DICOM_FOLDERS));
    window.Accelerator(QKeySequence(Qt::CTRL | Qt::Key_O))->trigger();
    window.Accelerator(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O))->trigger();
    EXPECT_TRUE(window.app.pickerCalls.empty());

    // The drop-down asks the rules as it opens.
    QevMFCToolBarButton* open = window.frame->GetToolBar()->FindButton(ID_OPEN_DICOM_FOLDERS);
    ASSERT_TRUE(open && open->menu());
    EXPECT_FALSE(open->isEnabled());
    emit open->menu()->aboutToShow();
    std::vector<bool> enabled;
    for (QAction* action : open->menu()->actions())
        if (!action->isSeparator())
            enabled.push_back(action->isEnabled());
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false, true})); // 57601, 222, 223, 224, exit

    window.frame->EndScanningFolder();
    EXPECT_TRUE(window.frame->ExecuteCommand(ID_APPEND_DICOM_FOLDERS));
    window.Accelerator(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O))->trigger();
    EXPECT_EQ(window.app.pickerCalls, (std::vector<bool>{true, false}));
}

TEST(FrameCommandTest, CascadeWindowNeedsTheActiveSeriesLoadedAndNoScan)
{
    Window window;
    EXPECT_FALSE(window.frame->QueryCommand(ID_OPEN_CASCADE_WINDOW).enabled);
    const SeriesPtr series = window.ShowImages();
    ASSERT_NE(series, nullptr);
    EXPECT_FALSE(window.frame->QueryCommand(ID_OPEN_CASCADE_WINDOW).enabled); // still loading
    series->SetLoadCompleted(true);
    EXPECT_TRUE(window.frame->QueryCommand(ID_OPEN_CASCADE_WINDOW).enabled);
    window.frame->BeginScanningFolder(true);
    EXPECT_FALSE(window.frame->QueryCommand(ID_OPEN_CASCADE_WINDOW).enabled);
}

TEST(FrameCommandTest, MenuButtonsAndItemsShowTheirCommandsKind)
{
    QWidget parent;
    auto* toolBar = new CQevMFCToolBar(&parent);
    toolBar->InsertMenuButton(ID_CHANGE_UNIT);
    toolBar->InsertMenuButton(ID_DEFAULT_COLOR);
    toolBar->InsertButton(ToolZoom);
    toolBar->InsertButton(ToolFitWindow);
    EXPECT_EQ(toolBar->FindButton(ID_CHANGE_UNIT)->popupMode(), QToolButton::InstantPopup); // only opens its menu
    EXPECT_EQ(toolBar->FindButton(ID_DEFAULT_COLOR)->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_TRUE(toolBar->FindButton(ToolZoom)->isCheckable());
    EXPECT_FALSE(toolBar->FindButton(ToolFitWindow)->isCheckable());
    const QList<QAction*> colours = toolBar->FindButton(ID_DEFAULT_COLOR)->menu()->actions();
    ASSERT_EQ(colours.size(), 31);
    EXPECT_TRUE(colours.front()->isCheckable());
    EXPECT_EQ(colours.front()->text(), "BlackBody");

    // The provider's answers reach the buttons and, as a menu opens, its items.
    toolBar->SetCommandStateProvider([](CommandId id) {
        return CommandState{id != ToolFitWindow, id == ToolZoom || id == ID_COLOR_TABLE_GRAY};
    });
    EXPECT_FALSE(toolBar->FindButton(ToolFitWindow)->isEnabled());
    EXPECT_TRUE(toolBar->FindButton(ToolZoom)->isChecked());
    emit toolBar->FindButton(ID_DEFAULT_COLOR)->menu()->aboutToShow();
    EXPECT_TRUE(colours[ID_COLOR_TABLE_GRAY - ID_COLOR_TABLE_FIRST]->isChecked());
    EXPECT_FALSE(colours.front()->isChecked());
}

TEST(FrameCommandTest, AKeyWhoseCommandClosesItsOwnWindowEndsCleanly)
{
    KastorinTest::TemporaryFolder folder;
    LoadingApp app;
    app.forwardLoads = true;
    ASSERT_TRUE(app.Start(false));
    QPointer<CMainFrame> extra = new CMainFrame;
    ASSERT_TRUE(extra->LoadFrame());
    app.AddExtraFrame(extra);
    QAction* open = nullptr;
    for (QAction* action : extra->actions())
        if (action->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_O)))
            open = action;
    ASSERT_NE(open, nullptr);

    // Ctrl+O in an extra window opens a new workspace, which closes that window while its key runs.
    app.pickerAnswer = {folder.Path()};
    open->trigger();
    EXPECT_FALSE(extra);
    ASSERT_EQ(app.loads.size(), 1u);
    EXPECT_FALSE(app.loads[0].append);
    EXPECT_TRUE(WaitFor([&] { return !app.Main()->IsScanning(); }));
}
