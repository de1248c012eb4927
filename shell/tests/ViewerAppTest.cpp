// The application as the executable starts it: its own 2D workflow control, the real loader and
// a real CT series from the test data. Only the start page, crash handler and log file are kept
// out of the test process.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QShortcut>
#include <QThread>

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/OverlayType.h"
#include "cells/TDCell.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/QevDicomSeries.h"
#include "graphics/ImageTextOverlay.h"
#include "scene/SceneBase.h"
#include "shell/MainFrm.h"
#include "shell/QevMFCToolBar.h"
#include "shell/VornDicomViewer.h"
#include "workflow/WorkFlow2DControl.h"

#include <functional>
#include <string>

namespace
{
class QuietViewerApp : public CVornDicomViewerApp
{
public:
    ~QuietViewerApp() override { delete GetMainFrame(); }

protected:
    void ShowHomePage() override {}
    void InitCrashReports() override {}
    void InitLogging() override {}
};

bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}
} // namespace

TEST(ViewerAppTest, CommandLineFolderOpensInTheMainWindowsOwnTwoDimensionalWorkflow)
{
    const std::string folder = std::string(KASTORIN_TESTDATA) + "/ct-series";
    QuietViewerApp app;
    ASSERT_TRUE(app.InitInstance({"kastorin", QString::fromStdString(folder)}));
    CMainFrame* main = app.GetMainFrame();
    ASSERT_NE(main, nullptr);

    // Without its control the main window has no tools and no cell to show anything in.
    EXPECT_NE(std::dynamic_pointer_cast<WorkFlow2DControl>(main->GetWorkFlowControl()), nullptr);
    EXPECT_FALSE(main->GetToolBar()->GetButtons().empty());

    ASSERT_TRUE(WaitFor([&] {
        const auto cell = main->GetViewerPanel()->GetActiveCell();
        const auto series = cell ? cell->GetSeries() : nullptr;
        return !main->IsScanning() && !main->GetLoadingSeries() && series && series->IsLoadCompleted() &&
               main->GetStatusText() == "Ready";
    })) << main->GetStatusText().toStdString();
    const auto cell = std::dynamic_pointer_cast<TDCell>(main->GetViewerPanel()->GetActiveCell());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->GetSeries()->GetImageCount(), 28);
    EXPECT_EQ(cell->GetSeries()->GetModality(), "CT");
    VornDicomScene::SceneBase::WaitForRenderThread();
    QCoreApplication::processEvents();

    // The corner texts follow the application's hide-patient-data switch at their next paint.
    const auto overlay = std::dynamic_pointer_cast<ImageTextOverlay>(cell->GetOverlay(OverlayImageText));
    ASSERT_NE(overlay, nullptr);
    const auto cornerTexts = [&] {
        main->GetViewerPanel()->GetCellPanels().front()->GetCellControl()->grab();
        std::string all;
        for (const auto& drawn : overlay->GetGraphic()->GetDrawnTexts())
            all += drawn.text + "\n";
        return all;
    };
    EXPECT_NE(cornerTexts().find("PLASTIC"), std::string::npos); // the Patient ID
    app.SetHidePatientData(true);
    const std::string hidden = cornerTexts();
    EXPECT_EQ(hidden.find("PLASTIC"), std::string::npos) << hidden;
    EXPECT_NE(hidden.find(ImageTextGraphic::kHiddenText), std::string::npos) << hidden;
    app.SetHidePatientData(false);
    EXPECT_NE(cornerTexts().find("PLASTIC"), std::string::npos);

    // Page Down on the main window pages its active cell.
    QShortcut* pageDown = nullptr;
    for (QShortcut* shortcut : main->findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(Qt::Key_PageDown))
            pageDown = shortcut;
    ASSERT_NE(pageDown, nullptr);
    const int before = cell->GetImageIndex();
    emit pageDown->activated();
    EXPECT_EQ(cell->GetImageIndex(), before + 1);
}
