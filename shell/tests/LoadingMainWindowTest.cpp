// The series-loading scheduler as the application runs it: the loader's reports arrive as window
// messages at the main window, tiles appear in its navigation pane and texts in its status bar,
// and every window reaches the application's one scheduler.

#include <gtest/gtest.h>

#include <QPointer>

#include "cells/ViewerPanel.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "shell/MainFrm.h"
#include "shell/NavigateContentPanel.h"
#include "shell/NavigatePanel.h"
#include "shell/PatientPanel.h"
#include "shell/SeriesLoadingScheduler.h"
#include "shell/SeriesPanel.h"
#include "shell/StudyPanel.h"
#include "shell/tests/LoadingTestSupport.h"

#include <string>
#include <vector>

using namespace LoadingTest;

namespace
{
std::vector<SeriesPtr> SeriesTiles(CMainFrame* frame)
{
    std::vector<SeriesPtr> tiles;
    for (const auto& patient : frame->GetNavigatePanel()->GetContent()->GetBlocks())
        for (const auto& study : patient->studies)
            for (const auto* series : study->series)
                tiles.push_back(series->series.lock());
    return tiles;
}
} // namespace

TEST(LoadingMainWindowTest, ReportsToTheMainWindowDriveTheApplicationsScheduler)
{
    LoadingApp app;
    ASSERT_TRUE(app.Start());
    CMainFrame* main = app.Main();
    SeriesLoadingScheduler& scheduler = app.GetScheduler();
    ImageRecipe first = StudyImage();
    first.seriesUID = first.studyUID + ".1";
    first.seriesDescription = "First";
    ImageRecipe second = first;
    second.seriesUID = first.studyUID + ".2";
    second.seriesDescription = "Second";
    app.BeginOpen();
    EXPECT_EQ(main->GetStatusText(), "Scanning Folder...");
    EXPECT_TRUE(scheduler.IsScanning());
    EXPECT_TRUE(main->GetNavigatePanel()->isHidden());

    SendScanning(main, MakeImage(first), FileNames("a", 3));
    SendScanning(main, MakeImage(second), FileNames("b", 4));
    const auto package = app.GetDicomPackage();
    const SeriesPtr a = package->FindSeries(first.seriesUID);
    const SeriesPtr b = package->FindSeries(second.seriesUID);
    // The pane shows both series' tiles, the first one selected and open in the active cell.
    EXPECT_FALSE(main->GetNavigatePanel()->isHidden());
    EXPECT_EQ(SeriesTiles(main), (std::vector<SeriesPtr>{a, b}));
    EXPECT_TRUE(main->GetNavigatePanel()->GetContent()->FindSeriesPanel(a.get())->IsSelected());
    EXPECT_EQ(ActiveSeries(main), a);
    EXPECT_EQ(scheduler.GetPrioritySeries(), a);
    EXPECT_EQ(scheduler.GetTotalFiles(), 7u);

    SendScanned(main);
    ASSERT_EQ(app.loader->commands.size(), 1u);
    EXPECT_TRUE(app.loader->commands[0].load);
    EXPECT_EQ(scheduler.GetLoadingSeries(), a);
    SendLoading(main, MakeImages(first, 2, 4), 3);
    EXPECT_EQ(main->GetStatusText(), "Reading First...(100%)");
    EXPECT_EQ(main->GetNavigatePanel()->GetContent()->FindSeriesPanel(a.get())->GetImageCountShown(), 4);
    SendLoaded(main, first.seriesUID, {}, {});
    ASSERT_EQ(app.loader->commands.size(), 2u);
    EXPECT_FALSE(app.loader->commands[1].load);
    SendPreLoading(main, nullptr, MakeHeaders(second, 4), 4);
    // Its tile counts what is known of it: the first image's header and the four read now.
    EXPECT_EQ(main->GetNavigatePanel()->GetContent()->FindSeriesPanel(b.get())->GetImageCountShown(), 5);
    SendPreLoaded(main, second.seriesUID, {});
    EXPECT_EQ(main->GetStatusText(), "Ready");

    // Another window reaches the same scheduler through the application; what it awaits goes
    // with it.
    QPointer<CMainFrame> extra = new CMainFrame;
    app.AddExtraFrame(extra);
    EXPECT_EQ(&extra->GetPendingFiles(), &scheduler.GetPendingFiles());
    extra->SetAwaitedSeries({b});
    EXPECT_EQ(scheduler.GetAwaitedSeries(extra), std::vector<SeriesPtr>{b});
    EXPECT_EQ(FindSeriesPendingFor3DWindows(), b);
    const ILoadingWindow* gone = extra.data();
    delete extra.data();
    EXPECT_TRUE(scheduler.GetAwaitedSeries(gone).empty());

    // A click on the second series' tile loads it in full.
    SendSeriesSelected(main, b);
    EXPECT_EQ(ActiveSeries(main), b);
    ASSERT_EQ(app.loader->commands.size(), 3u);
    EXPECT_TRUE(app.loader->commands[2].load);
    EXPECT_EQ(app.loader->commands[2].headers, 4u);

    // A new open without append: what the old one still reports is dropped.
    const std::uint64_t oldWorkspace = Workspace();
    app.BeginOpen();
    EXPECT_TRUE(app.loader->interrupted);
    SendLoading(main, MakeImages(second, 2, 3), 2, oldWorkspace);
    SendScanned(main, oldWorkspace);
    EXPECT_TRUE(app.GetDicomPackage()->GetPatients().empty());
    EXPECT_TRUE(SeriesTiles(main).empty());
    EXPECT_TRUE(main->IsScanning());
    SendLoaded(main, second.seriesUID, {}, FileNames("b-rest", 2), oldWorkspace);
    EXPECT_FALSE(app.loader->interrupted);
    EXPECT_TRUE(scheduler.GetPendingFiles().IsEmpty());
}
