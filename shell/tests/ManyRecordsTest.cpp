// Thousands of patients, studies or series: what the navigation pane and the main window do per
// record must not grow with the records already there, and the event loop gets its turns while
// the reports of a large folder are handled.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/ViewerPanel.h"
#include "cells/testsupport/PaintCounter.h"
#include "dicomdata/loading/LoadingPayload.h"
#include "dicomdata/loading/ScanningFolderPayload.h"
#include "dicomdata/records/IDataNotifier.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomPatient.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/records/QevDicomStudy.h"
#include "foundation/IObserver.h"
#include "platform/MessageService.h"
#include "platform/WindowMessages.h"
#include "scene/SceneBase.h"
#include "shell/MainFrm.h"
#include "shell/MainWindowLink.h"
#include "shell/NavigateContentPanel.h"
#include "shell/NavigatePanel.h"
#include "shell/PatientPanel.h"
#include "shell/SeriesPanel.h"
#include "shell/StudyPanel.h"
#include "shell/tests/LoadingTestSupport.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using namespace LoadingTest;
using Package = QevDatapackage::QevDicomPackage;

namespace
{
constexpr int kRecords = 1500;
constexpr int kPaneHeight = 600;
// Rows of one kind a 600 px pane can show at once, with a row cut at either edge.
constexpr int kTilesInView = kPaneHeight / 51 + 2;

// Hands the data tree's announcements to a pane, as the main window's notifier does.
class PaneNotifier : public QevDatapackage::IDataNotifier
{
public:
    explicit PaneNotifier(NavigatePanel& pane) : m_pane(pane) {}
    void NotifyPatientAdded(const std::shared_ptr<QevDatapackage::QevDicomPatient>& patient,
                            const std::int32_t& index) override
    {
        m_pane.GetContent()->InsertPatient(patient, index);
        m_pane.UpdateLayout();
    }
    void NotifyStudyAdded(const std::shared_ptr<QevDatapackage::QevDicomStudy>& study, const std::int32_t& index) override
    {
        m_pane.GetContent()->InsertStudy(study, index);
        m_pane.UpdateLayout();
    }
    void NotifySeriesAdded(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series,
                           const std::int32_t& index) override
    {
        m_pane.GetContent()->InsertSeries(series, index);
        m_pane.UpdateLayout();
    }
    void NotifySeriesUpdated(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series) override
    {
        m_pane.GetContent()->UpdateSeries(series);
    }

private:
    NavigatePanel& m_pane;
};

// Counts, over the whole application, events of one type that reach tiles of the navigation pane.
class TileEvents : public QObject
{
public:
    explicit TileEvents(QEvent::Type type) : m_type(type) { QCoreApplication::instance()->installEventFilter(this); }
    ~TileEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == m_type &&
            (qobject_cast<PatientPanel*>(watched) || qobject_cast<StudyPanel*>(watched) ||
             qobject_cast<SeriesPanel*>(watched)))
            ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};

struct ShapeCase
{
    const char* name;
    // The image of record i; records arrive last first, so each one goes in front of the others.
    ImageRecipe (*recipe)(int i);
};

// Without pixels: no thumbnail to draw for the rows that come into view, only the counts.
ImageRecipe Numbered(int i)
{
    ImageRecipe recipe = StudyImage();
    recipe.withPixelData = false;
    recipe.seriesUID = recipe.studyUID + "." + std::to_string(100000 + i);
    recipe.seriesNumber = i + 1;
    return recipe;
}

class ManyRecordsTest : public ::testing::TestWithParam<ShapeCase>
{
};
} // namespace

TEST_P(ManyRecordsTest, EachRecordCostsWhatThePaneShows)
{
    ShellTest::TestApp app; // the hide-patient-data flag
    NavigatePanel pane;
    pane.resize(152, kPaneHeight);
    pane.show();
    Package package;
    const auto notifier = std::make_shared<PaneNotifier>(pane);
    NavigateContentPanel* content = pane.GetContent();
    TileEvents moves(QEvent::Move);
    for (int i = kRecords - 1; i >= 0; --i)
    {
        package.AddImages({MakeImage(GetParam().recipe(i))}, notifier);
        QCoreApplication::processEvents(); // a turn of the event loop per record, as during a scan
    }
    const int contentChildren = static_cast<int>(content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());

    // Every record has its row, in display order, and the content is as tall as all of them.
    int rows = 0;
    for (const auto& block : content->GetBlocks())
        for (const auto& study : block->studies)
            rows += static_cast<int>(study->series.size());
    EXPECT_EQ(rows, kRecords);
    const SeriesPtr first = content->GetBlocks().front()->studies.front()->series.front()->series.lock();
    const SeriesPtr last = content->GetBlocks().back()->studies.back()->series.back()->series.lock();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(content->FindSeriesPanel(first.get()), nullptr); // the first row is in view
    EXPECT_EQ(content->height(), content->GetContentHeight());

    // Tiles exist for what the pane shows; each record moved a bounded number of them.
    EXPECT_LE(contentChildren, 3 * kTilesInView);
    EXPECT_LE(moves.count, 3 * kTilesInView * kRecords);

    // Scrolled to the end, the last rows have tiles at their places, and still no more tiles.
    EXPECT_TRUE(pane.OnMouseWheel(-content->GetContentHeight()));
    const SeriesPanel* tile = content->FindSeriesPanel(last.get());
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->GetSeries(), last);
    EXPECT_EQ(tile->geometry(), content->GetSeriesRect(last.get()));
    EXPECT_EQ(tile->geometry().bottom() + 1, content->GetContentHeight());
    EXPECT_LE(static_cast<int>(content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size()),
              3 * kTilesInView);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ManyRecordsTest,
    ::testing::Values(ShapeCase{"SeriesOfOneStudy", &Numbered},
                      ShapeCase{"StudiesOfOnePatient",
                                [](int i) {
                                    ImageRecipe recipe = Numbered(i);
                                    recipe.studyUID = "1.2.826.0.1.3680043.10.7." + std::to_string(100000 + i);
                                    recipe.seriesUID = recipe.studyUID + ".1";
                                    return recipe;
                                }},
                      ShapeCase{"Patients",
                                [](int i) {
                                    ImageRecipe recipe = Numbered(i);
                                    recipe.patientID = "P" + std::to_string(100000 + i);
                                    recipe.studyUID = "1.2.826.0.1.3680043.10.7." + std::to_string(100000 + i);
                                    recipe.seriesUID = recipe.studyUID + ".1";
                                    return recipe;
                                }}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(ManyRecordsToggleTest, HidingPatientDataTouchesOnlyTheTilesInView)
{
    ShellTest::TestApp app;
    NavigatePanel pane;
    pane.resize(152, kPaneHeight);
    pane.show();
    Package package;
    const auto notifier = std::make_shared<PaneNotifier>(pane);
    for (int i = 0; i < kRecords; ++i)
    {
        ImageRecipe recipe = Numbered(i);
        recipe.patientID = "P" + std::to_string(100000 + i);
        recipe.studyUID = "1.2.826.0.1.3680043.10.7." + std::to_string(100000 + i);
        recipe.seriesUID = recipe.studyUID + ".1";
        package.AddImages({MakeImage(recipe)}, notifier);
    }
    QCoreApplication::processEvents();
    NavigateContentPanel* content = pane.GetContent();
    const PatientPanel* top = content->FindPatientPanel(package.GetPatient("P100000").get());
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(top->toolTip().isEmpty());

    TileEvents renewed(QEvent::ToolTipChange);
    app.SetHidePatientData(true);
    content->UpdatePatientPanels();
    EXPECT_TRUE(top->toolTip().isEmpty());
    EXPECT_GT(renewed.count, 0);
    EXPECT_LE(renewed.count, 3 * kTilesInView);

    // A patient that comes into view afterwards shows the flag as it is now.
    EXPECT_TRUE(pane.OnMouseWheel(-content->GetContentHeight()));
    const std::string lastID = "P" + std::to_string(100000 + kRecords - 1);
    const PatientPanel* last = content->FindPatientPanel(package.GetPatient(lastID).get());
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->toolTip().isEmpty());
    EXPECT_EQ(last->GetFirstLine(), "***");
    app.SetHidePatientData(false);
    content->UpdatePatientPanels();
    EXPECT_FALSE(last->toolTip().isEmpty());
}

TEST(ManyReportsTest, TheEventLoopHasItsTurnWhileManyReportsWait)
{
    LoadingApp app;
    ASSERT_TRUE(app.Start());
    CMainFrame* main = app.Main();
    app.BeginOpen();
    // Each reading of the clock takes 5 ms: a stretch holds a handful of reports.
    std::int64_t now = 0;
    main->GetReportPacer().SetClock([&now] { return now += 5'000'000; });
    constexpr int kReports = 200;
    for (int i = 0; i < kReports; ++i)
    {
        auto payload = std::make_unique<ScanningFolderPayload>();
        payload->image = MakeImage(Numbered(i));
        ASSERT_TRUE(MessageService::Post(main->GetMessageHandle(), WM_SCANNING_FOLDER, 0,
                                         static_cast<std::intptr_t>(MainWindowLink::CurrentWorkspace()),
                                         std::move(payload)));
    }
    // What the user does (a close, a key) comes after the reports already queued.
    const auto package = app.GetDicomPackage();
    int seenByTheUser = -1;
    QMetaObject::invokeMethod(
        main, [&] { seenByTheUser = static_cast<int>(package->GetAllSeries().size()); }, Qt::QueuedConnection);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (static_cast<int>(package->GetAllSeries().size()) == kReports || now > 600'000'000'000LL)
            loop.quit();
    });
    poll.start(1);
    loop.exec();

    EXPECT_GE(seenByTheUser, 1);
    EXPECT_LT(seenByTheUser, kReports / 4);
    // Every report was handled, in the order posted: the tiles stand in series-number order.
    ASSERT_EQ(static_cast<int>(package->GetAllSeries().size()), kReports);
    EXPECT_EQ(main->GetReportPacer().GetPendingCount(), 0u);
    const auto& studies = main->GetNavigatePanel()->GetContent()->GetBlocks().front()->studies;
    ASSERT_EQ(studies.size(), 1u);
    ASSERT_EQ(static_cast<int>(studies.front()->series.size()), kReports);
    EXPECT_EQ(studies.front()->series.back()->series.lock()->GetSeriesNumber(), kReports);
}

namespace
{
// Frames the render thread finishes for a scene, heard beside the cell window's delegate.
class FrameCounter : public VornDicomCommon::IObserver
{
public:
    void Update(int) override { ++frames; }
    std::atomic<int> frames{0};
};

// The viewer as the executable makes it (real 2D cells, scenes and cell windows), its loader
// replaced by one that records.
class RedrawApp : public ShellTest::QuietViewerApp
{
public:
    bool Start()
    {
        if (!InitInstance({"kastorin"}))
            return false;
        Main()->SetLoaderControl(loader);
        Main()->resize(400, 300);
        Main()->show();
        ResetWorkspace();
        Main()->BeginScanningFolder(false);
        return true;
    }
    CMainFrame* Main() const { return GetMainFrame(); }

    std::shared_ptr<RecordingLoader> loader = std::make_shared<RecordingLoader>();
};

struct ReportKind
{
    const char* name;
    unsigned int message;
};

class ManyReportsRedrawTest : public ::testing::TestWithParam<ReportKind>
{
};

// Instance i of the shown series, at z = i.
ImagePtr Slice(int instance)
{
    ImageRecipe recipe = StudyImage();
    recipe.instanceNumber = instance;
    recipe.position->z = instance;
    return MakeImage(recipe);
}
} // namespace

// Every report of a shown series asks its cell for a refresh; those of one turn of the event loop
// make one render and one paint, and the cell keeps the image it showed.
TEST_P(ManyReportsRedrawTest, ReportsOfOneTurnCostOneRenderAndOnePaint)
{
    RedrawApp app;
    ASSERT_TRUE(app.Start());
    CMainFrame* main = app.Main();
    constexpr int kReports = 120;
    // The slice shown first lies after every slice the reports bring: each goes in before it.
    SendScanning(main, Slice(kReports + 1), {"rest"});
    const std::shared_ptr<Cell> cell = main->GetActiveCell();
    ASSERT_NE(cell, nullptr);
    const ImagePtr first = cell->GetImage();
    ASSERT_NE(first, nullptr);
    CCellControl* window = nullptr;
    for (CellPanel* panel : main->GetViewerPanel()->GetCellPanels())
    {
        if (panel->GetCellControl()->GetCell() == cell)
            window = panel->GetCellControl();
    }
    ASSERT_NE(window, nullptr);
    const auto frames = std::make_shared<FrameCounter>();
    cell->GetScene()->Attach(frames);
    KastorinTest::PaintCounter paints;
    window->installEventFilter(&paints);
    // The first frame may have been drawn before the counter was there: one more, to settle on.
    cell->GetScene()->Render(false);
    ASSERT_TRUE(WaitFor([&] { return frames->frames > 0 && paints.paints > 0; }));
    VornDicomScene::SceneBase::WaitForRenderThread();
    QCoreApplication::processEvents();
    frames->frames = 0;
    paints.paints = 0;

    // Every report is handled in the turn it arrives in.
    main->GetReportPacer().SetClock([] { return std::int64_t{0}; });
    for (int i = 1; i <= kReports; ++i)
    {
        std::unique_ptr<MessagePayload> payload;
        if (GetParam().message == WM_SCANNING_FOLDER)
        {
            auto scanning = std::make_unique<ScanningFolderPayload>();
            scanning->image = Slice(i);
            payload = std::move(scanning);
        }
        else
        {
            auto loading = std::make_unique<LoadingPayload>();
            loading->images = {Slice(i)};
            loading->count = 1;
            payload = std::move(loading);
        }
        ASSERT_TRUE(MessageService::Post(main->GetMessageHandle(), GetParam().message, 0,
                                         static_cast<std::intptr_t>(MainWindowLink::CurrentWorkspace()),
                                         std::move(payload)));
    }
    const SeriesPtr series = cell->GetSeries();
    QEventLoop loop;
    int turns = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A few turns after the last report, for the frame and its paint.
        if (series->GetImageCount() == kReports + 1 && ++turns == 20)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    VornDicomScene::SceneBase::WaitForRenderThread();
    QCoreApplication::processEvents();

    EXPECT_EQ(series->GetImageCount(), kReports + 1);
    EXPECT_LE(frames->frames.load(), 1);
    EXPECT_GE(paints.paints, 1);
    EXPECT_LE(paints.paints, 2);
    EXPECT_EQ(cell->GetImage(), first);
    EXPECT_EQ(app.GetScheduler().GetCellRefreshes().GetPendingCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Reports, ManyReportsRedrawTest,
                         ::testing::Values(ReportKind{"Scanning", WM_SCANNING_FOLDER},
                                           ReportKind{"Loading", WM_LOADING_IMAGES}),
                         [](const ::testing::TestParamInfo<ReportKind>& info) { return std::string(info.param.name); });
