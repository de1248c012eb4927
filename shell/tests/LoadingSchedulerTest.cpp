// Recorded sequences of loader reports handed to the series-loading scheduler, with fake windows:
// what the windows (cells, status pane, navigation pane) and the loader see. No window is made.

#include <gtest/gtest.h>

#include "dicomdata/loading/LoadedPayload.h"
#include "dicomdata/loading/LoadingPayload.h"
#include "dicomdata/loading/PreLoadedPayload.h"
#include "dicomdata/loading/PreLoadingPayload.h"
#include "dicomdata/loading/ScanningFolderPayload.h"
#include "dicomdata/memory/MemoryRefusals.h"
#include "dicomdata/records/IDataNotifier.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "shell/ILoadingHost.h"
#include "shell/ILoadingWindow.h"
#include "shell/LoadingProgressText.h"
#include "shell/MainWindowLink.h"
#include "shell/SeriesLoadingScheduler.h"
#include "shell/WindowKind.h"
#include "shell/tests/LoadingTestSupport.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace LoadingTest;

namespace
{
using SeriesList = std::vector<SeriesPtr>;

const std::string kStudy = "1.2.826.0.1.3680043.10.7.1";

ImageRecipe Series(const std::string& suffix, const std::string& description)
{
    ImageRecipe recipe = StudyImage();
    recipe.seriesUID = kStudy + "." + suffix;
    recipe.seriesDescription = description;
    return recipe;
}

// What a window's navigation pane hears, in order: "patient", "study", "series" (added),
// "updated <description>".
class RecordingNotifier : public QevDatapackage::IDataNotifier
{
public:
    void NotifyPatientAdded(const std::shared_ptr<QevDatapackage::QevDicomPatient>&, const std::int32_t&) override
    {
        events.push_back("patient");
    }
    void NotifyStudyAdded(const std::shared_ptr<QevDatapackage::QevDicomStudy>&, const std::int32_t&) override
    {
        events.push_back("study");
    }
    void NotifySeriesAdded(const std::shared_ptr<QevDatapackage::QevDicomSeries>&, const std::int32_t&) override
    {
        events.push_back("series");
    }
    void NotifySeriesUpdated(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series) override
    {
        events.push_back("updated " + series->GetSeriesDescription());
    }

    std::vector<std::string> events;
};

// A controller over SeriesCells that also puts whole series into its window (3D windows): the
// series shown as volume is the first one loaded.
class VolumeTestControl : public SeriesTestControl
{
public:
    bool LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error) override
    {
        seriesLoads.push_back(series);
        if (!loadResult || series.empty())
        {
            error = loadError;
            return false;
        }
        if (volumeSeries)
            replaced.push_back(volumeSeries);
        volumeSeries = series.front();
        return true;
    }

    std::vector<SeriesList> seriesLoads;
    SeriesPtr volumeSeries;
};

// A window with a grid of SeriesCells, the first one active. Once closed, the scheduler must not
// touch it any more.
class FakeWindow : public ILoadingWindow
{
public:
    explicit FakeWindow(const WindowKind& kind = WindowKind::TwoDimensional(), int cells = 1) : m_kind(kind)
    {
        Reset(cells);
    }

    // As a workspace reset: a new controller and cells, an empty navigation pane.
    void Reset(int cellCount = 1)
    {
        control = std::make_shared<VolumeTestControl>();
        cells.clear();
        for (int index = 0; index < cellCount; ++index)
            cells.push_back(control->GetOrCreateCell(index));
        active = cells.front();
        notifier = std::make_shared<RecordingNotifier>();
        paneShown = false;
        selections.clear();
    }

    const WindowKind& GetWindowKind() const override { return m_kind; }
    std::shared_ptr<IWorkFlowControl> GetWorkFlowControl() const override
    {
        Touch();
        return control;
    }
    std::shared_ptr<Cell> GetActiveCell() const override
    {
        Touch();
        return active;
    }
    std::vector<std::shared_ptr<Cell>> GetCells() const override
    {
        Touch();
        return cells;
    }
    void RefreshReferenceLines() override
    {
        Touch();
        ++redraws;
    }
    void ShowStatus(const std::string& text) override
    {
        Touch();
        status = text;
        statusSeries.reset();
        if (onStatus)
            onStatus(text);
    }
    void ShowSeriesStatus(const std::string& description, std::uint64_t percent, const SeriesPtr& series) override
    {
        ShowStatus(LoadingProgressText("Reading " + description, percent));
        statusSeries = series;
    }
    void ShowNavigatePanel() override
    {
        Touch();
        if (control->ShowNavigatePanel)
            return;
        control->ShowNavigatePanel = true;
        paneShown = true;
        notifier->events.push_back("pane");
    }
    void SelectSeries(const std::vector<SeriesPtr>& series) override
    {
        Touch();
        selections.push_back(series);
    }
    std::shared_ptr<QevDatapackage::IDataNotifier> CreateDataNotifier() override
    {
        Touch();
        return notifier;
    }

    SeriesPtr ActiveSeries() const { return active->GetSeries(); }

    std::shared_ptr<VolumeTestControl> control;
    std::vector<std::shared_ptr<Cell>> cells;
    std::shared_ptr<Cell> active;
    std::shared_ptr<RecordingNotifier> notifier;
    std::string status;
    SeriesPtr statusSeries;                           // the series the status line names
    std::function<void(const std::string&)> onStatus; // hears every line said
    bool paneShown = false;
    std::vector<SeriesList> selections;
    int redraws = 0;
    bool closed = false;

private:
    void Touch() const { EXPECT_FALSE(closed) << "a closed window was used"; }

    const WindowKind& m_kind;
};

// The application as the scheduler sees it. A 3D window shows the series its controller loaded
// last; closing one takes it out of the list as the application does.
class FakeHost : public ILoadingHost
{
public:
    ILoadingWindow* GetMainWindow() const override { return main; }
    std::vector<ILoadingWindow*> GetExtraWindows() const override
    {
        return std::vector<ILoadingWindow*>(extras.begin(), extras.end());
    }
    std::shared_ptr<QevDatapackage::QevDicomPackage> GetDicomPackage() const override { return package; }
    bool IsSeriesShownIn3D(const std::string& uid) const override
    {
        return std::any_of(extras.begin(), extras.end(),
                           [&](const FakeWindow* window) { return ShowsVolume(window, uid); });
    }
    void CloseOther3DWindows(const ILoadingWindow* keep, const std::string& uid) override
    {
        closeRequests.push_back(uid);
        const std::vector<FakeWindow*> windows = extras;
        for (FakeWindow* window : windows)
        {
            if (window == keep || !ShowsVolume(window, uid))
                continue;
            extras.erase(std::find(extras.begin(), extras.end(), window));
            scheduler->ForgetWindow(window);
            window->closed = true;
        }
    }

    FakeWindow* main = nullptr;
    std::vector<FakeWindow*> extras;
    std::shared_ptr<QevDatapackage::QevDicomPackage> package = std::make_shared<QevDatapackage::QevDicomPackage>();
    SeriesLoadingScheduler* scheduler = nullptr;
    std::vector<std::string> closeRequests;

private:
    static bool ShowsVolume(const FakeWindow* window, const std::string& uid)
    {
        const auto& shown = window->control->volumeSeries;
        return window->GetWindowKind().ShowsVolumes() && shown && shown->GetSeriesInstanceUID() == uid;
    }
};

struct Scheduler : ::testing::Test
{
    Scheduler()
    {
        host.main = &main;
        host.scheduler = &scheduler;
        scheduler.SetLoaderControl(loader);
    }

    // An open: without append the workspace is new (controller with that many cells, package,
    // navigation pane) and the next series opens in the active cell; then the scan begins.
    void BeginOpen(bool append = false, int cells = 1)
    {
        if (!append)
        {
            main.Reset(cells);
            host.package = std::make_shared<QevDatapackage::QevDicomPackage>();
            MainWindowLink::NewWorkspace();
            scheduler.ArmOpenNextSeries();
        }
        scheduler.BeginScanningFolder(append);
    }

    SeriesPtr Find(const ImageRecipe& recipe) const { return host.package->FindSeries(recipe.seriesUID); }
    std::vector<std::string> PendingFilesOf(const SeriesPtr& series) const
    {
        return scheduler.GetPendingFiles().FilesOf(series);
    }

    // The loader's reports, tagged with the current workspace unless one is given.
    static std::uint64_t Tag(std::uint64_t workspace) { return workspace ? workspace : Workspace(); }
    void Scanning(const ImagePtr& image, const std::vector<std::string>& files, std::uint64_t workspace = 0)
    {
        auto payload = std::make_unique<ScanningFolderPayload>();
        payload->image = image;
        payload->files = files;
        EXPECT_EQ(scheduler.OnScanningFolder(std::move(payload), Tag(workspace)), 0);
    }
    // A first image from a scan that says how far it has come.
    void ScanningAt(const ImagePtr& image, std::uint64_t searched, std::uint64_t lists)
    {
        auto payload = std::make_unique<ScanningFolderPayload>();
        payload->image = image;
        payload->searched = searched;
        payload->lists = lists;
        EXPECT_EQ(scheduler.OnScanningFolder(std::move(payload), Tag(0)), 0);
    }
    int Scanned(std::uint64_t workspace = 0) { return scheduler.OnScannedFolder(Tag(workspace)); }
    void PreLoading(const ImagePtr& image, const std::vector<HeaderPtr>& headers, std::uint64_t count)
    {
        auto payload = std::make_unique<PreLoadingPayload>();
        payload->image = image;
        payload->preInfos = headers;
        payload->count = count;
        EXPECT_EQ(scheduler.OnPreLoadingFiles(std::move(payload), Tag(0)), 0);
    }
    int PreLoaded(const std::string& seriesUID, const std::vector<std::string>& files)
    {
        auto payload = std::make_unique<PreLoadedPayload>();
        payload->seriesUID = seriesUID;
        payload->files = files;
        return scheduler.OnPreLoadedFiles(std::move(payload), Tag(0));
    }
    void Loading(const std::vector<ImagePtr>& images, std::uint64_t count, std::uint64_t workspace = 0)
    {
        auto payload = std::make_unique<LoadingPayload>();
        payload->images = images;
        payload->count = count;
        EXPECT_EQ(scheduler.OnLoadingImages(std::move(payload), Tag(workspace)), 0);
    }
    int Loaded(const std::string& seriesUID, const std::vector<HeaderPtr>& headers,
               const std::vector<std::string>& files, std::uint64_t workspace = 0)
    {
        auto payload = std::make_unique<LoadedPayload>();
        payload->seriesUID = seriesUID;
        payload->preInfos = headers;
        payload->files = files;
        return scheduler.OnLoadedImages(std::move(payload), Tag(workspace));
    }

    FakeWindow main;
    FakeHost host;
    SeriesLoadingScheduler scheduler{host};
    std::shared_ptr<RecordingLoader> loader = std::make_shared<RecordingLoader>();
};
} // namespace

// The progress names the series by its description, which may name the patient too.
// The progress line names its series to the window, which masks it by the series' patient while
// patient data is hidden (and again whenever the switch moves).
TEST_F(Scheduler, TheProgressLineNamesItsSeriesToTheWindow)
{
    const ImageRecipe ct = Series("1", "Doe chest"); // of Doe^Jane
    BeginOpen();
    Scanning(MakeImage(ct), FileNames("ct", 3));
    EXPECT_EQ(main.statusSeries, nullptr);
    EXPECT_EQ(Scanned(), 1);
    EXPECT_EQ(main.status, "Reading Doe chest...(0%)");
    EXPECT_EQ(main.statusSeries, Find(ct));
    Loading(MakeImages(ct, 2, 2), 1);
    EXPECT_EQ(main.status, "Reading Doe chest...(33%)");
    EXPECT_EQ(main.statusSeries, Find(ct));
    Loading(MakeImages(ct, 3, 3), 1);
    EXPECT_EQ(main.status, "Reading Doe chest...(67%)");
    EXPECT_EQ(main.statusSeries, Find(ct));
}

TEST_F(Scheduler, OneFolderOfOneSeriesOpensItsFirstImageThenLoadsTheRestInFull)
{
    const ImageRecipe ct = Series("1", "Chest");
    BeginOpen();
    EXPECT_EQ(main.status, "Scanning Folder...");
    EXPECT_FALSE(main.paneShown);

    Scanning(MakeImage(ct), FileNames("ct", 99));
    const SeriesPtr series = Find(ct);
    ASSERT_NE(series, nullptr);
    // The pane appears before it gets the new patient's tiles; the series is selected there and
    // opens in the cell and, with files still to read, becomes the priority series.
    EXPECT_TRUE(main.paneShown);
    EXPECT_EQ(main.notifier->events, (std::vector<std::string>{"pane", "patient"}));
    EXPECT_EQ(main.selections, (std::vector<SeriesList>{{series}}));
    EXPECT_EQ(main.ActiveSeries(), series);
    EXPECT_EQ(main.status, "Scanning Folder..."); // the controller took the series; the scan goes on
    EXPECT_EQ(scheduler.GetPrioritySeries(), series);
    EXPECT_EQ(scheduler.GetTotalFiles(), 99u);
    EXPECT_TRUE(loader->commands.empty()); // nothing loads while the scan runs

    // From the scan straight to the load, never "Ready" between.
    std::vector<std::string> said;
    main.onStatus = [&said](const std::string& text) { said.push_back(text); };
    EXPECT_EQ(Scanned(), 1);
    EXPECT_EQ(said, std::vector<std::string>{"Reading Chest...(0%)"});
    EXPECT_FALSE(scheduler.IsScanning());
    ASSERT_EQ(loader->commands.size(), 1u);
    EXPECT_TRUE(loader->commands[0].load);
    EXPECT_EQ(loader->commands[0].seriesUID, ct.seriesUID);
    EXPECT_EQ(loader->commands[0].files, FileNames("ct", 99));
    EXPECT_EQ(scheduler.GetLoadTotal(), 99u);
    EXPECT_EQ(scheduler.GetLoadingSeries(), series);

    // 49 of 99: 49.49 % shows as 49 %.
    Loading(MakeImages(ct, 2, 50), 49);
    EXPECT_EQ(main.status, "Reading Chest...(49%)");
    Loading(MakeImages(ct, 51, 100), 50);
    EXPECT_EQ(main.status, "Reading Chest...(100%)");
    EXPECT_EQ(series->GetImageCount(), 100);
    EXPECT_EQ(main.notifier->events.back(), "updated Chest"); // its tile counts the images

    EXPECT_EQ(Loaded(ct.seriesUID, {}, {}), 0);
    EXPECT_EQ(main.status, "Ready");
    EXPECT_TRUE(series->IsLoadCompleted());
    EXPECT_EQ(scheduler.GetLoadingSeries(), nullptr);
    EXPECT_EQ(loader->commands.size(), 1u);
}

TEST_F(Scheduler, ASecondSeriesIsOnlyPreReadUntilTheUserClicksIt)
{
    const ImageRecipe first = Series("1", "First");
    const ImageRecipe second = Series("2", "Second");
    BeginOpen();
    Scanning(MakeImage(first), FileNames("a", 3));
    Scanning(MakeImage(second), FileNames("b", 4));
    EXPECT_EQ(main.notifier->events, (std::vector<std::string>{"pane", "patient", "series"}));
    const SeriesPtr a = Find(first);
    const SeriesPtr b = Find(second);
    EXPECT_EQ(main.ActiveSeries(), a); // the first series is opened once per controller
    EXPECT_EQ(main.selections.size(), 1u);
    EXPECT_EQ(scheduler.GetTotalFiles(), 7u);

    Scanned();
    ASSERT_EQ(loader->commands.size(), 1u);
    EXPECT_EQ(loader->commands[0].seriesUID, first.seriesUID);
    Loading(MakeImages(first, 2, 4), 3);
    Loaded(first.seriesUID, {}, {});

    // The sibling of the shown series is pre-read: its headers only.
    ASSERT_EQ(loader->commands.size(), 2u);
    EXPECT_FALSE(loader->commands[1].load);
    EXPECT_EQ(loader->commands[1].seriesUID, second.seriesUID);
    EXPECT_EQ(loader->commands[1].files, FileNames("b", 4));
    EXPECT_EQ(scheduler.GetLoadTotal(), 0u);
    PreLoading(nullptr, MakeHeaders(second, 2), 2); // 3 + 2 of 7 files: 71 %
    EXPECT_EQ(main.status, "Scanning Folder...(71%)");
    EXPECT_EQ(b->GetPendingPreInfoCount(), 2u);
    EXPECT_EQ(main.notifier->events.back(), "updated Second"); // its tile counts the headers
    main.ShowStatus("marker");
    PreLoading(nullptr, MakeHeaders(second, 2), 0); // the percent stays: no new text
    EXPECT_EQ(main.status, "marker");
    EXPECT_EQ(PreLoaded(second.seriesUID, {}), 0);
    EXPECT_EQ(main.status, "Ready");
    EXPECT_FALSE(b->IsLoadCompleted());

    // A click on its tile shows it and loads it in full from its headers.
    EXPECT_EQ(scheduler.OnOpenSeries(main, b), 1);
    EXPECT_EQ(main.ActiveSeries(), b);
    ASSERT_EQ(loader->commands.size(), 3u);
    EXPECT_TRUE(loader->commands[2].load);
    EXPECT_EQ(loader->commands[2].seriesUID, second.seriesUID);
    EXPECT_EQ(loader->commands[2].headers, 4u);
    EXPECT_TRUE(loader->commands[2].files.empty());
    EXPECT_FALSE(b->HasPendingPreInfos()); // handed out once, never twice
    EXPECT_EQ(scheduler.GetLoadTotal(), 4u);
}

// A folder's first file is a series of its own (a structure set, say) and its other files belong
// to another series: once they are pre-read, the first file's series has nothing left to load.
TEST_F(Scheduler, ASeriesWhoseFolderFilesAllBelongToOthersIsCompleteOnceTheyArePreRead)
{
    const ImageRecipe first = Series("1", "First");
    const ImageRecipe mask = Series("2", "Mask");
    const ImageRecipe other = Series("3", "Other");
    BeginOpen();
    Scanning(MakeImage(first), {});
    Scanning(MakeImage(mask), FileNames("m", 2));
    Scanned();
    const SeriesPtr m = Find(mask);
    ASSERT_TRUE(m);
    ASSERT_FALSE(loader->commands.empty());
    EXPECT_FALSE(loader->commands.back().load);
    EXPECT_EQ(loader->commands.back().seriesUID, mask.seriesUID);
    EXPECT_FALSE(m->IsLoadCompleted());
    PreLoading(MakeImage(other), MakeHeaders(other, 1), 2);
    EXPECT_EQ(PreLoaded(mask.seriesUID, {}), 0);
    EXPECT_TRUE(m->IsLoadCompleted());
    const SeriesPtr o = Find(other);
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->IsLoadCompleted()) << "its headers are still to be loaded";
}

TEST_F(Scheduler, ClickDuringAPreLoadInterruptsItAndLoadsThatSeriesWithItsRest)
{
    const ImageRecipe first = Series("1", "First");
    const ImageRecipe second = Series("2", "Second");
    BeginOpen();
    Scanning(MakeImage(first), {});
    Scanning(MakeImage(second), FileNames("b", 10));
    Scanned();
    ASSERT_EQ(loader->commands.size(), 1u);
    EXPECT_FALSE(loader->commands[0].load); // pre-read: nobody shows it

    const SeriesPtr b = Find(second);
    PreLoading(nullptr, MakeHeaders(second, 3), 3);
    scheduler.OnOpenSeries(main, b);
    EXPECT_TRUE(loader->interrupted);
    EXPECT_EQ(scheduler.GetPrioritySeries(), b);
    EXPECT_EQ(loader->commands.size(), 1u);

    // The pre-load hands its 7 unread files back; they return to the series and a full load follows.
    main.ShowStatus("marker");
    EXPECT_EQ(PreLoaded(second.seriesUID, FileNames("rest", 7)), 1);
    EXPECT_FALSE(loader->interrupted);
    ASSERT_EQ(loader->commands.size(), 2u);
    EXPECT_TRUE(loader->commands[1].load);
    EXPECT_EQ(loader->commands[1].seriesUID, second.seriesUID);
    EXPECT_EQ(loader->commands[1].headers, 3u);
    EXPECT_EQ(loader->commands[1].files, FileNames("rest", 7));
    EXPECT_EQ(main.status, "Reading Second...(0%)"); // a command started: not "Ready"
}

TEST_F(Scheduler, InterruptedFullLoadGivesItsRestBackToItsOwnSeriesWhileAnotherIsRequested)
{
    const ImageRecipe first = Series("1", "First");
    const ImageRecipe second = Series("2", "Second");
    BeginOpen();
    Scanning(MakeImage(first), FileNames("a", 6));
    Scanning(MakeImage(second), FileNames("b", 5));
    Scanned();
    const SeriesPtr a = Find(first);
    const SeriesPtr b = Find(second);
    ASSERT_EQ(loader->commands.size(), 1u);
    EXPECT_EQ(loader->commands[0].seriesUID, first.seriesUID);

    // The user asks for the other series while the first loads in full: the load is interrupted.
    scheduler.OnOpenSeries(main, b);
    EXPECT_EQ(main.ActiveSeries(), b);
    EXPECT_TRUE(loader->interrupted);
    EXPECT_EQ(scheduler.GetPrioritySeries(), b);

    // Meanwhile an appending open finds more of a third series; nothing else starts while a
    // command runs, and the running command stays the one the final report belongs to.
    BeginOpen(true);
    const ImageRecipe third = Series("3", "Third");
    Scanning(MakeImage(third), FileNames("c", 2));
    EXPECT_EQ(Scanned(), 0);
    EXPECT_EQ(loader->commands.size(), 1u);
    EXPECT_EQ(scheduler.GetLoadingSeries(), a);

    EXPECT_EQ(Loaded(first.seriesUID, MakeHeaders(first, 2), FileNames("a-rest", 3)), 1);
    EXPECT_FALSE(loader->interrupted);
    const SeriesPtr c = Find(third);
    EXPECT_EQ(PendingFilesOf(a), FileNames("a-rest", 3));
    EXPECT_EQ(PendingFilesOf(c), FileNames("c", 2));
    EXPECT_EQ(a->GetPendingPreInfoCount(), 2u);
    EXPECT_FALSE(a->IsLoadCompleted());

    // Then the requested series loads in full.
    ASSERT_EQ(loader->commands.size(), 2u);
    EXPECT_TRUE(loader->commands[1].load);
    EXPECT_EQ(loader->commands[1].seriesUID, second.seriesUID);
    EXPECT_EQ(loader->commands[1].files, FileNames("b", 5));
}

TEST_F(Scheduler, AnOpenWithoutAppendSupersedesTheRunningScanAndLoad)
{
    const ImageRecipe old = Series("1", "Old");
    BeginOpen();
    const std::uint64_t oldWorkspace = Workspace();
    Scanning(MakeImage(old), FileNames("old", 4));
    Scanned();
    ASSERT_EQ(loader->commands.size(), 1u); // the old series loads

    // A new open while the old load runs and the old scan still reports.
    BeginOpen();
    EXPECT_TRUE(loader->interrupted);
    EXPECT_TRUE(scheduler.GetPendingFiles().IsEmpty());
    EXPECT_EQ(scheduler.GetTotalFiles(), 0u);
    EXPECT_EQ(scheduler.GetLoadingSeries(), nullptr);
    const auto package = host.package;
    Scanning(MakeImage(Series("9", "Old too")), FileNames("x", 2), oldWorkspace);
    Loading(MakeImages(old, 2, 3), 2, oldWorkspace);
    EXPECT_EQ(Scanned(oldWorkspace), 0);
    EXPECT_TRUE(package->GetPatients().empty()); // nothing of the old open in the new workspace
    EXPECT_TRUE(scheduler.IsScanning());         // the old scan's end does not end the new one
    EXPECT_EQ(main.status, "Scanning Folder...");
    EXPECT_TRUE(main.notifier->events.empty()); // no pane, no tiles
    EXPECT_EQ(Loaded(old.seriesUID, {}, FileNames("old-rest", 2), oldWorkspace), 0);
    EXPECT_FALSE(loader->interrupted);                  // the flag is cleared all the same
    EXPECT_TRUE(scheduler.GetPendingFiles().IsEmpty()); // but its rest is not put back

    const ImageRecipe fresh = Series("2", "New");
    Scanning(MakeImage(fresh), {});
    Scanned();
    EXPECT_EQ(main.status, "Ready");
    ASSERT_EQ(package->GetPatients().size(), 1u);
    EXPECT_EQ(main.ActiveSeries(), package->FindSeries(fresh.seriesUID));
    EXPECT_EQ(loader->commands.size(), 1u);
}

TEST_F(Scheduler, CellsKeepTheirImageWhileTheSeriesGrowsAndLaterSeriesDoNotReplaceIt)
{
    const ImageRecipe ct = Series("1", "CT");
    BeginOpen(false, 2);
    ImageRecipe fifth = ct;
    fifth.instanceNumber = 5;
    fifth.position->z = 5;
    Scanning(MakeImage(fifth), FileNames("ct", 4));
    const SeriesPtr series = Find(ct);
    ASSERT_EQ(main.ActiveSeries(), series);
    const auto shownBefore = series->GetImage(0);
    const auto cell = main.active;

    // Instances 1..4 arrive in front of the shown one: the cell follows its image.
    Scanned();
    Loading(MakeImages(ct, 1, 4), 4);
    EXPECT_EQ(cell->GetImage(), shownBefore);
    EXPECT_EQ(cell->GetImageIndex(), 4);

    // A series found later by an appending open fills no cell.
    BeginOpen(true);
    Scanning(MakeImage(Series("2", "Later")), {});
    EXPECT_EQ(main.ActiveSeries(), series);
    EXPECT_EQ(main.cells[1]->GetSeries(), nullptr);
}

TEST_F(Scheduler, RefusedSeriesShowsTheControllersTextAndChangesNoLoadingState)
{
    const ImageRecipe ct = Series("1", "CT");
    BeginOpen();
    main.control->loadResult = false;
    main.control->loadError = "No series to show.";
    Scanning(MakeImage(ct), FileNames("ct", 2));
    EXPECT_EQ(main.status, "No series to show.");
    EXPECT_EQ(scheduler.GetPrioritySeries(), nullptr);
    EXPECT_EQ(scheduler.GetPendingFiles().FileCount(), 2u);
}

TEST_F(Scheduler, WorkStaysPendingWhenTheLoaderTakesNoMoreCommands)
{
    const ImageRecipe ct = Series("1", "CT");
    BeginOpen();
    Scanning(MakeImage(ct), FileNames("ct", 3));
    loader->stopped = true;
    EXPECT_EQ(Scanned(), 0);
    EXPECT_EQ(scheduler.GetLoadingSeries(), nullptr);
    EXPECT_EQ(scheduler.GetPendingFiles().FileCount(), 3u);
    EXPECT_FALSE(scheduler.LoadNextSeries());
}

// "Ready" only once nothing is left to scan or load: a load that ends while an appending scan runs
// leaves the line to the scan.
TEST_F(Scheduler, ReadyOnlyOnceNothingIsLeftToScanOrLoad)
{
    const ImageRecipe ct = Series("1", "CT");
    BeginOpen();
    Scanning(MakeImage(ct), FileNames("ct", 2));
    EXPECT_EQ(main.status, "Scanning Folder...");
    EXPECT_EQ(Scanned(), 1);
    EXPECT_EQ(main.status, "Reading CT...(0%)");
    BeginOpen(true);
    EXPECT_EQ(main.status, "Scanning Folder...");
    Scanning(MakeImage(Series("2", "MR")), {});
    EXPECT_EQ(Loaded(ct.seriesUID, {}, {}), 0);
    EXPECT_EQ(main.status, "Scanning Folder...");
    EXPECT_EQ(Scanned(), 0);
    EXPECT_EQ(main.status, "Ready");
}

// A folder a slice: while the scan runs its line says how far it has come, once it knows (a scan
// says so when its walk has found every folder), and the series put into the cell meanwhile do not
// make it say "Ready".
TEST_F(Scheduler, TheScanSaysHowFarItHasComeAndNeverReadyBeforeItEnds)
{
    ImageRecipe slice = Series("1", "Slices");
    BeginOpen();
    ScanningAt(MakeImage(slice), 0, 0);
    EXPECT_EQ(main.status, "Scanning Folder...");
    slice.instanceNumber = 2;
    ScanningAt(MakeImage(slice), 1, 8);
    EXPECT_EQ(main.status, "Scanning Folder...(13%)");
    scheduler.LoadSeriesIntoCell(main, main.active, {Find(slice)});
    EXPECT_EQ(main.status, "Scanning Folder...(13%)");
    slice.instanceNumber = 3;
    ScanningAt(MakeImage(slice), 6, 8);
    EXPECT_EQ(main.status, "Scanning Folder...(75%)");
    EXPECT_EQ(Scanned(), 0);
    EXPECT_EQ(main.status, "Ready");
    BeginOpen();
    EXPECT_EQ(main.status, "Scanning Folder..."); // the next open knows nothing yet
}

TEST_F(Scheduler, ScanWithoutAnyImageEndsWithFileTypeNotSupport)
{
    BeginOpen();
    Scanned();
    EXPECT_EQ(main.status, "File Type Not Support");
    EXPECT_FALSE(main.paneShown);
}

// Files refused for want of memory are no files the viewer cannot read: once nothing is left to
// scan or load, the line says "Ready" and what they need, for the whole open (not what an earlier
// open's did), by the rule that refused them, with the budget's figures at the refusal of the one
// that needed most.
TEST_F(Scheduler, FilesRefusedForWantOfMemorySayWhatTheyNeedToTheEndOfTheOpen)
{
    using QevDatapackage::MemoryRefusals;
    using Rule = QevDatapackage::PixelBudget::Refusal::Rule;
    MemoryRefusals::Note({Rule::FileShare, 1, 0, 1}); // an earlier open's
    BeginOpen();
    MemoryRefusals::Note({Rule::FileShare, 500000000, 0, 200000000, 100000000});
    Scanned();
    EXPECT_EQ(main.status, "Ready. Not Enough Memory: a file needs 500 MB, a file may take 200 MB");

    const ImageRecipe ct = Series("1", "CT");
    BeginOpen();
    Scanning(MakeImage(ct), FileNames("ct", 3));
    MemoryRefusals::Note({Rule::LeftForImages, 90000000, 0, 400000000, 340000000});
    EXPECT_EQ(Scanned(), 1);
    EXPECT_EQ(main.status, "Reading CT...(0%)"); // not yet: a load follows
    // A deflated file, refused as it inflated; a JPEG 2000 slice whose pixels fitted, not with its
    // decoder beside them (what the decoders running then were to give back counted as left).
    MemoryRefusals::Note({Rule::LeftForImages, 120000000, 0, 400000000, 330000000}, true);
    MemoryRefusals::Note({Rule::DecoderWorking, 421000000, 287000000, 805000000, 440000000});
    MemoryRefusals::Note({Rule::DecoderWorking, 421000000, 287000000, 805000000, 402000000});
    EXPECT_EQ(Loaded(ct.seriesUID, {}, {}), 0);
    EXPECT_EQ(main.status, "Ready. Not Enough Memory: 2 files need up to 120 MB or more, 70 MB left for images; 2 "
                           "files need up to 134 MB and their decoders 287 MB, 403 MB left for images");

    // Memory the system did not give; and a limit below what the viewer takes idle, which leaves
    // no share to speak of.
    BeginOpen();
    MemoryRefusals::Note({Rule::NoMemory, 50000000});
    MemoryRefusals::Note({Rule::FileShare, 9000, 0, 0});
    Scanned();
    EXPECT_EQ(main.status, "Ready. Not Enough Memory: a file needs 9 KB, the viewer itself takes all the memory "
                           "this process may use; a file needs 50 MB, the system had no more memory");
}

TEST_F(Scheduler, ThreeDimensionalWindowWaitsForItsSeriesThenClosesTheOtherWindowShowingIt)
{
    const ImageRecipe first = Series("1", "First");
    const ImageRecipe second = Series("2", "Second");
    FakeWindow volume(WindowKind::ThreeDimensional());
    FakeWindow other(WindowKind::ThreeDimensional());
    host.extras = {&volume, &other};
    BeginOpen();
    Scanning(MakeImage(first), FileNames("a", 3));
    Scanning(MakeImage(second), FileNames("b", 2));
    Scanned();
    const SeriesPtr a = Find(first);
    const SeriesPtr b = Find(second);
    other.control->volumeSeries = b;
    ASSERT_EQ(loader->commands.size(), 1u);
    EXPECT_EQ(loader->commands[0].seriesUID, first.seriesUID);

    // A series still pending, put into a cell of the 3D window, waits; it is loaded next.
    scheduler.LoadSeriesIntoCell(volume, volume.active, {b});
    EXPECT_EQ(scheduler.GetAwaitedSeries(&volume), SeriesList{b});
    EXPECT_EQ(volume.ActiveSeries(), nullptr);
    EXPECT_TRUE(volume.control->loadedCells.empty());
    EXPECT_EQ(scheduler.GetPrioritySeries(), b);
    EXPECT_TRUE(loader->interrupted);
    EXPECT_EQ(scheduler.FindSeriesPendingFor3DWindows(), b);

    Loaded(first.seriesUID, {}, {});
    EXPECT_TRUE(volume.control->seriesLoads.empty()); // still pending
    ASSERT_EQ(loader->commands.size(), 2u);
    EXPECT_TRUE(loader->commands[1].load);
    EXPECT_EQ(loader->commands[1].seriesUID, second.seriesUID);

    // The waiting window shows the progress as the main window does.
    Loading(MakeImages(second, 2, 3), 2);
    EXPECT_EQ(main.status, "Reading Second...(100%)");
    EXPECT_EQ(volume.status, "Reading Second...(100%)");
    EXPECT_EQ(other.status, "");

    // Loaded: the series goes into the window, and the other 3D window that showed it closes
    // (and is not touched again, though it awaits a series itself).
    scheduler.SetAwaitedSeries(&other, {a});
    Loaded(second.seriesUID, {}, {});
    EXPECT_EQ(volume.control->seriesLoads, (std::vector<SeriesList>{{b}}));
    EXPECT_EQ(volume.status, "Ready");
    EXPECT_TRUE(scheduler.GetAwaitedSeries(&volume).empty());
    EXPECT_EQ(host.closeRequests, std::vector<std::string>{second.seriesUID});
    EXPECT_TRUE(other.closed);
    EXPECT_TRUE(scheduler.GetAwaitedSeries(&other).empty());
    EXPECT_EQ(main.status, "Ready");
}

TEST_F(Scheduler, ThreeDimensionalWindowTakesASeriesWithNothingPendingAtOnce)
{
    const ImageRecipe ct = Series("1", "CT");
    FakeWindow volume(WindowKind::ThreeDimensional());
    host.extras = {&volume};
    BeginOpen();
    Scanning(MakeImage(ct), {});
    Scanned();
    const SeriesPtr series = Find(ct);

    scheduler.LoadSeriesIntoCell(volume, volume.active, {series});
    EXPECT_EQ(volume.ActiveSeries(), series);
    EXPECT_EQ(volume.status, "Ready");
    EXPECT_TRUE(scheduler.GetAwaitedSeries(&volume).empty());
    EXPECT_EQ(host.closeRequests, std::vector<std::string>{ct.seriesUID});
    EXPECT_TRUE(loader->commands.empty());

    volume.control->loadResult = false;
    volume.control->loadError = "The data volume contains fewer than 3 images.";
    scheduler.LoadSeriesIntoCell(volume, volume.active, {series});
    EXPECT_EQ(volume.status, "The data volume contains fewer than 3 images.");
    EXPECT_EQ(host.closeRequests.size(), 1u);
}

TEST_F(Scheduler, ReplacedSeriesKeepTheirVolumesOnlyWhileAnother3DWindowShowsThem)
{
    // Series with a built volume each: one still shown by a 3D window, one shown nowhere.
    std::vector<SeriesPtr> series;
    for (const char* suffix : {"1", "2", "3"})
    {
        const std::vector<ImagePtr> images = MakeImages(Series(suffix, std::string("S") + suffix), 1, 3);
        host.package->AddImages(images, nullptr);
        series.push_back(images.front()->GetSeries());
        series.back()->SetLoadCompleted(true);
        ASSERT_EQ(series.back()->BuildVolumes(), QevDatapackage::VolumeCheckSuccess) << suffix;
    }
    const SeriesPtr loaded = series[0], shownElsewhere = series[1], shownNowhere = series[2];
    FakeWindow volume(WindowKind::ThreeDimensional());
    FakeWindow keeper(WindowKind::ThreeDimensional());
    keeper.control->volumeSeries = shownElsewhere;
    host.extras = {&volume, &keeper};

    scheduler.ReleaseReplacedVolumes(&volume, {loaded}, {shownElsewhere, shownNowhere});
    EXPECT_EQ(shownElsewhere->GetVolumeCount(), 1);
    EXPECT_EQ(shownNowhere->GetVolumeCount(), 0);
    EXPECT_EQ(loaded->GetVolumeCount(), 1);
    EXPECT_EQ(host.closeRequests, std::vector<std::string>{loaded->GetSeriesInstanceUID()});
    EXPECT_FALSE(keeper.closed);
}

TEST_F(Scheduler, TwoDimensionalCellTakesTheSeriesAtOnceAndRefreshesTheReferenceLines)
{
    const ImageRecipe ct = Series("1", "CT");
    BeginOpen(false, 2);
    Scanning(MakeImage(ct), {});
    const SeriesPtr series = Find(ct);
    ASSERT_EQ(main.ActiveSeries(), series);
    const int afterOpen = main.redraws;
    EXPECT_EQ(afterOpen, 1); // the open put the series into the active cell

    // Into any cell, active or not: every cell's lines may change.
    scheduler.LoadSeriesIntoCell(main, main.cells[1], {series});
    EXPECT_EQ(main.cells[1]->GetSeries(), series);
    EXPECT_EQ(main.redraws, afterOpen + 1);
    scheduler.LoadSeriesIntoCell(main, main.active, {series});
    EXPECT_EQ(main.redraws, afterOpen + 2);
    EXPECT_EQ(main.status, "Scanning Folder...");       // taken, and the scan goes on
    EXPECT_EQ(scheduler.OnOpenSeries(main, series), 1); // already shown: nothing to do
    EXPECT_EQ(main.control->loadedCells.size(), 3u);
    // Several at once refresh once; a load that fails changes nothing.
    scheduler.LoadSeriesIntoLayout(main, {series, series});
    EXPECT_EQ(main.redraws, afterOpen + 3);
    main.control->loadResult = false;
    scheduler.LoadSeriesIntoCell(main, main.active, {series});
    EXPECT_EQ(main.redraws, afterOpen + 3);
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
                         [](const ::testing::TestParamInfo<PercentCase>& info) {
                             return std::string(info.param.name);
                         });
