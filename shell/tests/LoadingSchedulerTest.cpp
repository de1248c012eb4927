// Recorded sequences of loader reports delivered to the main window: what the navigation pane,
// the cells, the status bar and the loader see.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/QevDicomPackage.h"
#include "dicomdata/QevDicomPatient.h"
#include "dicomdata/QevDicomSeries.h"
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
const std::string kStudy = "1.2.826.0.1.3680043.10.7.1";

ImageSpec Series(const std::string& suffix, const std::string& description)
{
    ImageSpec recipe;
    recipe.seriesUID = kStudy + "." + suffix;
    recipe.description = description;
    return recipe;
}

SeriesPtr FindSeries(LoadingApp& app, const ImageSpec& recipe)
{
    return app.GetDicomPackage()->FindSeries(recipe.seriesUID);
}

int SeriesTiles(CMainFrame* frame)
{
    int count = 0;
    for (const auto& patient : frame->GetNavigatePanel()->GetContent()->GetBlocks())
        for (const auto& study : patient.studies)
            count += static_cast<int>(study.series.size());
    return count;
}

struct Scheduler : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE(app.Start()); }

    LoadingApp app;
};
} // namespace

TEST_F(Scheduler, OneFolderOfOneSeriesOpensItsFirstImageThenLoadsTheRestInFull)
{
    CMainFrame* main = app.Main();
    const ImageSpec ct = Series("1", "Chest");
    app.BeginOpen();
    EXPECT_EQ(main->GetStatusText(), "Scanning Folder...");
    EXPECT_TRUE(main->GetNavigatePanel()->isHidden());

    SendScanning(main, MakeImage(ct), FileNames("ct", 99));
    const SeriesPtr series = FindSeries(app, ct);
    ASSERT_NE(series, nullptr);
    // The pane appears with the patient, study and series tiles; the series opens in the cell and,
    // with files still to read, becomes the priority series.
    EXPECT_FALSE(main->GetNavigatePanel()->isHidden());
    const auto& blocks = main->GetNavigatePanel()->GetContent()->GetBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].studies.size(), 1u);
    ASSERT_EQ(blocks[0].studies[0].series.size(), 1u);
    EXPECT_EQ(blocks[0].studies[0].series[0]->GetSeries(), series);
    EXPECT_TRUE(blocks[0].studies[0].series[0]->IsSelected());
    EXPECT_EQ(ActiveSeries(main), series);
    EXPECT_EQ(main->GetPrioritySeries(), series);
    EXPECT_EQ(main->GetTotalFiles(), 99u);
    EXPECT_TRUE(app.loader->commands.empty()); // nothing loads while the scan runs

    SendScanned(main);
    EXPECT_FALSE(main->IsScanning());
    ASSERT_EQ(app.loader->commands.size(), 1u);
    EXPECT_TRUE(app.loader->commands[0].load);
    EXPECT_EQ(app.loader->commands[0].seriesUID, ct.seriesUID);
    EXPECT_EQ(app.loader->commands[0].files, FileNames("ct", 99));
    EXPECT_EQ(main->GetLoadTotal(), 99u);

    // 49 of 99: 49.49 % shows as 49 %.
    SendLoading(main, MakeImages(ct, 2, 50), 49);
    EXPECT_EQ(main->GetStatusText(), "Reading Chest...(49%)");
    SendLoading(main, MakeImages(ct, 51, 100), 50);
    EXPECT_EQ(main->GetStatusText(), "Reading Chest...(100%)");
    EXPECT_EQ(series->GetImageCount(), 100);
    EXPECT_EQ(blocks[0].studies[0].series[0]->GetImageCountShown(), 100);

    SendLoaded(main, ct.seriesUID, {}, {});
    EXPECT_EQ(main->GetStatusText(), "Ready");
    EXPECT_TRUE(series->IsLoadCompleted());
    EXPECT_EQ(main->GetLoadingSeries(), nullptr);
    EXPECT_EQ(app.loader->commands.size(), 1u);
}

TEST_F(Scheduler, ASecondSeriesIsOnlyPreReadUntilTheUserClicksIt)
{
    CMainFrame* main = app.Main();
    const ImageSpec first = Series("1", "First");
    const ImageSpec second = Series("2", "Second");
    app.BeginOpen();
    SendScanning(main, MakeImage(first), FileNames("a", 3));
    SendScanning(main, MakeImage(second), FileNames("b", 4));
    EXPECT_EQ(SeriesTiles(main), 2);
    const SeriesPtr a = FindSeries(app, first);
    const SeriesPtr b = FindSeries(app, second);
    EXPECT_EQ(ActiveSeries(main), a); // the first series is opened once per controller
    EXPECT_EQ(main->GetTotalFiles(), 7u);

    SendScanned(main);
    ASSERT_EQ(app.loader->commands.size(), 1u);
    EXPECT_EQ(app.loader->commands[0].seriesUID, first.seriesUID);
    SendLoading(main, MakeImages(first, 2, 4), 3);
    SendLoaded(main, first.seriesUID, {}, {});

    // The sibling of the shown series is pre-read: its headers only.
    ASSERT_EQ(app.loader->commands.size(), 2u);
    EXPECT_FALSE(app.loader->commands[1].load);
    EXPECT_EQ(app.loader->commands[1].seriesUID, second.seriesUID);
    EXPECT_EQ(app.loader->commands[1].files, FileNames("b", 4));
    SendPreLoading(main, nullptr, MakeHeaders(second, 2), 2); // 3 + 2 of 7 files: 71 %
    EXPECT_EQ(main->GetStatusText(), "Scanning Folder...(71%)");
    EXPECT_EQ(b->GetPendingPreInfoCount(), 2u);
    main->SetStatusText("marker");
    SendPreLoading(main, nullptr, MakeHeaders(second, 2), 0); // the percent stays: no new text
    EXPECT_EQ(main->GetStatusText(), "marker");
    SendPreLoaded(main, second.seriesUID, {});
    EXPECT_EQ(main->GetStatusText(), "Ready");
    EXPECT_FALSE(b->IsLoadCompleted());

    // A click on its tile shows it and loads it in full from its headers.
    SendSeriesSelected(main, b);
    EXPECT_EQ(ActiveSeries(main), b);
    ASSERT_EQ(app.loader->commands.size(), 3u);
    EXPECT_TRUE(app.loader->commands[2].load);
    EXPECT_EQ(app.loader->commands[2].seriesUID, second.seriesUID);
    EXPECT_EQ(app.loader->commands[2].headers, 4u);
    EXPECT_TRUE(app.loader->commands[2].files.empty());
    EXPECT_FALSE(b->HasPendingPreInfos()); // handed out once, never twice
}

TEST_F(Scheduler, ClickDuringAPreLoadInterruptsItAndLoadsThatSeriesWithItsRest)
{
    CMainFrame* main = app.Main();
    const ImageSpec first = Series("1", "First");
    const ImageSpec second = Series("2", "Second");
    app.BeginOpen();
    SendScanning(main, MakeImage(first), {});
    SendScanning(main, MakeImage(second), FileNames("b", 10));
    SendScanned(main);
    ASSERT_EQ(app.loader->commands.size(), 1u);
    EXPECT_FALSE(app.loader->commands[0].load); // pre-read: nobody shows it

    const SeriesPtr b = FindSeries(app, second);
    SendPreLoading(main, nullptr, MakeHeaders(second, 3), 3);
    SendSeriesSelected(main, b);
    EXPECT_TRUE(app.loader->interrupted);
    EXPECT_EQ(main->GetPrioritySeries(), b);
    EXPECT_EQ(app.loader->commands.size(), 1u);

    // The pre-load hands its 7 unread files back; they return to the series and a full load follows.
    main->SetStatusText("marker");
    SendPreLoaded(main, second.seriesUID, FileNames("rest", 7));
    EXPECT_FALSE(app.loader->interrupted);
    ASSERT_EQ(app.loader->commands.size(), 2u);
    EXPECT_TRUE(app.loader->commands[1].load);
    EXPECT_EQ(app.loader->commands[1].seriesUID, second.seriesUID);
    EXPECT_EQ(app.loader->commands[1].headers, 3u);
    EXPECT_EQ(app.loader->commands[1].files, FileNames("rest", 7));
    EXPECT_EQ(main->GetStatusText(), "marker"); // a command started: not "Ready"
}

TEST_F(Scheduler, InterruptedFullLoadGivesItsRestBackToItsOwnSeriesWhileAnotherIsRequested)
{
    CMainFrame* main = app.Main();
    const ImageSpec first = Series("1", "First");
    const ImageSpec second = Series("2", "Second");
    app.BeginOpen();
    SendScanning(main, MakeImage(first), FileNames("a", 6));
    SendScanning(main, MakeImage(second), FileNames("b", 5));
    SendScanned(main);
    const SeriesPtr a = FindSeries(app, first);
    const SeriesPtr b = FindSeries(app, second);
    ASSERT_EQ(app.loader->commands.size(), 1u);
    EXPECT_EQ(app.loader->commands[0].seriesUID, first.seriesUID);

    // The user asks for the other series while the first loads in full: the load is interrupted.
    SendSeriesSelected(main, b);
    EXPECT_EQ(ActiveSeries(main), b);
    EXPECT_TRUE(app.loader->interrupted);
    EXPECT_EQ(main->GetPrioritySeries(), b);

    // Meanwhile an appending open finds more of a third series; nothing else starts while a
    // command runs, and the running command stays the one the final report belongs to.
    app.BeginOpen(true);
    const ImageSpec third = Series("3", "Third");
    SendScanning(main, MakeImage(third), FileNames("c", 2));
    SendScanned(main);
    EXPECT_EQ(app.loader->commands.size(), 1u);
    EXPECT_EQ(main->GetLoadingSeries(), a);

    SendLoaded(main, first.seriesUID, MakeHeaders(first, 2), FileNames("a-rest", 3));
    EXPECT_FALSE(app.loader->interrupted);
    const SeriesPtr c = FindSeries(app, third);
    std::vector<std::string> filesOfA, filesOfC;
    for (const auto& [series, files] : main->GetPendingFiles().Entries())
    {
        if (series == a)
            filesOfA = files;
        if (series == c)
            filesOfC = files;
    }
    EXPECT_EQ(filesOfA, FileNames("a-rest", 3));
    EXPECT_EQ(filesOfC, FileNames("c", 2));
    EXPECT_EQ(a->GetPendingPreInfoCount(), 2u);
    EXPECT_FALSE(a->IsLoadCompleted());

    // Then the requested series loads in full.
    ASSERT_EQ(app.loader->commands.size(), 2u);
    EXPECT_TRUE(app.loader->commands[1].load);
    EXPECT_EQ(app.loader->commands[1].seriesUID, second.seriesUID);
    EXPECT_EQ(app.loader->commands[1].files, FileNames("b", 5));
}

TEST_F(Scheduler, AnOpenWithoutAppendSupersedesTheRunningScanAndLoad)
{
    CMainFrame* main = app.Main();
    const ImageSpec old = Series("1", "Old");
    app.BeginOpen();
    const std::uint64_t oldWorkspace = Workspace();
    SendScanning(main, MakeImage(old), FileNames("old", 4));
    SendScanned(main);
    ASSERT_EQ(app.loader->commands.size(), 1u); // the old series loads

    // A new open while the old load runs and the old scan still reports.
    app.BeginOpen();
    EXPECT_TRUE(app.loader->interrupted);
    EXPECT_TRUE(main->GetPendingFiles().IsEmpty());
    EXPECT_EQ(main->GetTotalFiles(), 0u);
    const auto package = app.GetDicomPackage();
    SendScanning(main, MakeImage(Series("9", "Old too")), FileNames("x", 2), oldWorkspace);
    SendLoading(main, MakeImages(old, 2, 3), 2, oldWorkspace);
    SendScanned(main, oldWorkspace);
    EXPECT_TRUE(package->GetPatients().empty()); // nothing of the old open in the new workspace
    EXPECT_TRUE(main->IsScanning());             // the old scan's end does not end the new one
    EXPECT_EQ(main->GetStatusText(), "Scanning Folder...");
    EXPECT_EQ(SeriesTiles(main), 0);
    SendLoaded(main, old.seriesUID, {}, FileNames("old-rest", 2), oldWorkspace);
    EXPECT_FALSE(app.loader->interrupted);     // the flag is cleared all the same
    EXPECT_TRUE(main->GetPendingFiles().IsEmpty()); // but its rest is not put back

    const ImageSpec fresh = Series("2", "New");
    SendScanning(main, MakeImage(fresh), {});
    SendScanned(main);
    EXPECT_EQ(main->GetStatusText(), "Ready");
    ASSERT_EQ(package->GetPatients().size(), 1u);
    EXPECT_EQ(ActiveSeries(main), package->FindSeries(fresh.seriesUID));
    EXPECT_EQ(app.loader->commands.size(), 1u);
}

TEST_F(Scheduler, CellsKeepTheirImageWhileTheSeriesGrowsAndLaterSeriesDoNotReplaceIt)
{
    CMainFrame* main = app.Main();
    const ImageSpec ct = Series("1", "CT");
    app.BeginOpen();
    ImageSpec fifth = ct;
    fifth.instance = 5;
    SendScanning(main, MakeImage(fifth), FileNames("ct", 4));
    const SeriesPtr series = FindSeries(app, ct);
    ASSERT_EQ(ActiveSeries(main), series);
    const auto shownBefore = series->GetImage(0);
    const auto cell = main->GetViewerPanel()->GetActiveCell();

    // Instances 1..4 arrive in front of the shown one: the cell follows its image.
    SendScanned(main);
    SendLoading(main, MakeImages(ct, 1, 4), 4);
    EXPECT_EQ(cell->GetImage(), shownBefore);
    EXPECT_EQ(cell->GetImageIndex(), 4);

    // A series found later by an appending open fills no cell.
    app.BeginOpen(true);
    SendScanning(main, MakeImage(Series("2", "Later")), {});
    EXPECT_EQ(ActiveSeries(main), series);
}

TEST_F(Scheduler, RefusedSeriesShowsTheControllersTextAndChangesNoLoadingState)
{
    CMainFrame* main = app.Main();
    const ImageSpec ct = Series("1", "CT");
    app.BeginOpen();
    auto control = std::dynamic_pointer_cast<SeriesTestControl>(main->GetWorkFlowControl());
    ASSERT_NE(control, nullptr);
    control->loadResult = false;
    control->loadError = "No series to show.";
    SendScanning(main, MakeImage(ct), FileNames("ct", 2));
    EXPECT_EQ(main->GetStatusText(), "No series to show.");
    EXPECT_EQ(main->GetPrioritySeries(), nullptr);
    EXPECT_EQ(main->GetPendingFiles().FileCount(), 2u);
}

TEST_F(Scheduler, WorkStaysPendingWhenTheLoaderTakesNoMoreCommands)
{
    CMainFrame* main = app.Main();
    const ImageSpec ct = Series("1", "CT");
    app.BeginOpen();
    SendScanning(main, MakeImage(ct), FileNames("ct", 3));
    app.loader->stopped = true;
    SendScanned(main);
    EXPECT_EQ(main->GetLoadingSeries(), nullptr);
    EXPECT_EQ(main->GetPendingFiles().FileCount(), 3u);
    EXPECT_FALSE(main->LoadNextSeries());
}

TEST_F(Scheduler, ScanWithoutAnyImageEndsWithFileTypeNotSupport)
{
    CMainFrame* main = app.Main();
    app.BeginOpen();
    SendScanned(main);
    EXPECT_EQ(main->GetStatusText(), "File Type Not Support");
    EXPECT_TRUE(main->GetNavigatePanel()->isHidden());
}

struct PercentCase
{
    const char* name;
    std::uint64_t done;
    std::uint64_t total;
    std::uint64_t percent;
};

class PercentTest : public ::testing::TestWithParam<PercentCase>
{
};

TEST_P(PercentTest, RoundsTheSinglePrecisionQuotient)
{
    EXPECT_EQ(SeriesLoadingScheduler::Percent(GetParam().done, GetParam().total), GetParam().percent);
}

INSTANTIATE_TEST_SUITE_P(Values, PercentTest,
                         ::testing::Values(PercentCase{"Nothing", 0, 0, 0}, PercentCase{"OneThird", 1, 3, 33},
                                           PercentCase{"TwoThirds", 2, 3, 67}, PercentCase{"HalfDown", 49, 99, 49},
                                           PercentCase{"TotalZeroCountsAsOne", 2, 0, 200},
                                           PercentCase{"All", 300, 300, 100}),
                         [](const ::testing::TestParamInfo<PercentCase>& info) { return std::string(info.param.name); });
