// How long the viewer takes to end once its last window is closed, in each state a user may close
// it in, each run in a fresh process of the viewer's real path under offscreen Qt (application,
// frames, loader, render thread, main()'s exit steps and the process's own teardown):
//  - scanning: the scan of a large folder is running,
//  - loading:  the series is being loaded (a quarter of its slices in),
//  - building: "Open 3D Window(F4)" on the loaded series, the window closed 30 ms later,
//  - rendering: a full maximum-intensity projection of the 3D window is being drawn,
//  - parsing:  the scan is inside a file that inflates to --gib GiB (the structure walk before the
//              toolkit's parse inflates it all: seconds per GiB), 300 ms after it began,
//  - many-series:   the window adds the tiles of a folder of 4,000 one-image series,
//  - many-patients: the same with 5,000 patients of one image each,
//  - repainting:    "Brain" (F5) on the image of a deflated file of --elements private elements
//                   (999,000 by default), the window closed 30 ms later, while it repaints.
// Each state is watched at every event the UI thread handles (and on a 1 ms timer), so a state
// that lasts while a single report is handled is still reached; a close that came after the
// state had ended is counted as such.
// The close is posted to the main window from another thread, as a click would come; the figure
// runs from that post to the moment the parent has reaped the process, and ends the way main()
// does (EndProcess). Target: within 1 s.
//
//   bench_exit_latency [--slices 1000] [--runs 5] [--gib 4] [--elements 999000]
//                      [--states scanning,loading,building,rendering,parsing,many-series,many-patients,
//                                repainting]
//
// Build optimised (-DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON) for real figures.

#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcvrus.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/FreshProcess.h"
#include "bench/ManyRecords.h"
#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/CommandIds.h"
#include "cells/VRCell.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomPatient.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/LongInflatingFile.h"
#include "scene/RenderVRScene.h"
#include "scene/SceneBase.h"
#include "shell/MainFrm.h"
#include "shell/ProcessEnd.h"

namespace fs = std::filesystem;
using FreshProcess::MonotonicNs;

namespace
{

constexpr double kTargetMs = 1000.0;
const std::vector<std::string> kStates = {"scanning",  "loading",     "building",      "rendering",
                                          "parsing",   "many-series", "many-patients", "repainting"};
constexpr int kManySeries = 4000;
constexpr int kManyPatients = 5000;

// One image of 64 x 64 in a deflated file that also holds `elements` private elements of one
// value each (odd groups from 0009, elements 1000-FFFF of each).
bool WriteManyElements(const fs::path& path, int elements)
{
    KastorinTest::ImageRecipe recipe = FreshProcess::BenchRecipe("Many elements");
    recipe.rows = recipe.columns = 64;
    recipe.rampStep = 1;
    recipe.edit = [elements](DcmDataset& dataset) {
        int made = 0;
        for (Uint16 group = 0x0009; made < elements && group < 0x7FE0; group = Uint16(group + 2))
        {
            dataset.putAndInsertString(DcmTag(group, 0x0010, EVR_LO), "KASTORIN BENCH");
            for (Uint32 element = 0x1000; element <= 0xFFFF && made < elements; ++element, ++made)
            {
                auto* value = new DcmUnsignedShort(DcmTag(group, Uint16(element), EVR_US));
                value->putUint16(Uint16(made));
                dataset.insert(value, OFTrue);
            }
        }
    };
    fs::create_directories(path.parent_path());
    return KastorinTest::WriterFor(recipe).WriteFile(path.string(), EXS_DeflatedLittleEndianExplicit);
}

// Calls `check` before every event the application delivers.
class EveryEvent : public QObject
{
public:
    explicit EveryEvent(std::function<void()> check) : m_check(std::move(check)) {}

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        if (!m_inside)
        {
            m_inside = true;
            m_check();
            m_inside = false;
        }
        return false;
    }

private:
    std::function<void()> m_check;
    bool m_inside = false;
};

// Clears `busy` once the events posted before it, the paints among them, have been handled.
class AfterPaints : public QObject
{
public:
    explicit AfterPaints(std::atomic<bool>& busy) : m_busy(busy) {}

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        m_busy = false;
        return true;
    }

private:
    std::atomic<bool>& m_busy;
};

// ---- the child ------------------------------------------------------------------------------

// The user: after `delay` posts the close of the main window, noting when. The state lasted when
// `busy` was set at that moment or `stillInState` says so on the UI thread as the close arrives.
void CloseLater(CMainFrame* main, std::chrono::milliseconds delay, const std::atomic<bool>* busy,
                std::function<bool()> stillInState)
{
    std::thread([main, delay, busy, stillInState] {
        std::this_thread::sleep_for(delay);
        const std::int64_t at = MonotonicNs();
        const bool busyThen = busy && busy->load();
        QMetaObject::invokeMethod(
            main,
            [main, at, busyThen, stillInState] {
                const bool inState = busyThen || !stillInState || stillInState();
                std::printf("close %lld busy %d\n", static_cast<long long>(at), inState ? 1 : 0);
                std::fflush(stdout);
                main->close();
            },
            Qt::QueuedConnection);
    }).detach();
}

std::shared_ptr<VornDicomScene::SceneBase> VRSceneOf(const CMainFrame* frame)
{
    for (CellPanel* panel : frame->GetViewerPanel()->GetCellPanels())
        if (const auto vr = std::dynamic_pointer_cast<VRCell>(panel->GetCellControl()->GetCell()))
            return vr->GetVRScene();
    return nullptr;
}

int ExitChild(int argc, char** argv, const std::string& state, const std::string& folder, int slices,
              const std::string& logFolder)
{
    FreshProcess::ViewerChild child(argc, argv, logFolder);
    FreshProcess::BenchApp& viewer = child.viewer;
    if (!child.Open(folder))
    {
        viewer.ExitInstance();
        return 1;
    }
    const std::int64_t start = MonotonicNs();
    std::atomic<bool> building{false};
    std::atomic<bool> repainting{false};
    std::atomic<bool> adding{false}; // many records: set when the first one is in
    AfterPaints paintsDone(repainting);
    bool closing = false;
    // A folder's scan may end before the event loop's first turn: the close is posted at once (the
    // scan began in InitInstance), or once the scan is well inside the huge file.
    if (state == "scanning" || state == "parsing")
    {
        closing = true;
        CMainFrame* main = viewer.GetMainFrame();
        CloseLater(main, std::chrono::milliseconds(state == "parsing" ? 300 : 0), nullptr,
                   [main] { return main->IsScanning(); });
    }
    const auto checkState = [&] {
        CMainFrame* main = viewer.GetMainFrame();
        if (closing || !main)
            return;
        if (state == "many-series" || state == "many-patients")
        {
            // The first record is in: the window now works through the rest of the reports, and
            // the close is asked while it does (as a click comes, whenever the loop takes it).
            if (viewer.GetDicomPackage()->GetPatientCount() == 0)
                return;
            closing = true;
            adding = true;
            CloseLater(main, std::chrono::milliseconds(0), &adding, [main] {
                return main->IsScanning() || main->GetReportPacer().GetPendingCount() > 0;
            });
            return;
        }
        const auto series = viewer.GetDicomPackage()->FindSeries(FreshProcess::kSeriesUID);
        const int loaded = series ? series->GetImageCount() : 0;
        const bool ready = !main->IsScanning() && !main->GetLoadingSeries() && main->GetStatusText() == "Ready" &&
                           loaded == slices && main->GetActiveSeries() == series;
        if (state == "loading" && !main->IsScanning() && main->GetLoadingSeries() && loaded < slices)
        {
            closing = true;
            CloseLater(main, std::chrono::milliseconds(0), nullptr,
                       [main] { return main->GetLoadingSeries() != nullptr; });
        }
        else if (state == "building" && ready)
        {
            closing = true;
            building = true;
            CloseLater(main, std::chrono::milliseconds(30), &building,
                       [&viewer] { return viewer.GetVolumeBuildSeries() != nullptr; });
            viewer.OnOpen3DWindow();
            building = false;
        }
        else if (state == "rendering" && ready)
        {
            closing = true;
            viewer.OnOpen3DWindow();
            while (viewer.GetExtraFrames().empty() && viewer.GetVolumeBuildSeries())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const std::vector<CMainFrame*> frames = viewer.GetExtraFrames();
            const auto scene = frames.empty() ? nullptr : VRSceneOf(frames.front());
            if (!scene)
            {
                std::fprintf(stderr, "no 3D window\n");
                std::_Exit(1);
            }
            // The first frames and the volume's maxima, then one frame alone, timed.
            VornDicomScene::SceneBase::WaitForRenderThread();
            const std::int64_t before = MonotonicNs();
            scene->Render(true);
            const std::int64_t renderNs = MonotonicNs() - before;
            std::printf("render %lld\n", static_cast<long long>(renderNs));
            scene->Render(false);
            CloseLater(main, std::chrono::milliseconds(renderNs / 4'000'000), nullptr, nullptr);
        }
        else if (state == "repainting" && ready)
        {
            closing = true;
            repainting = true;
            CloseLater(main, std::chrono::milliseconds(30), &repainting, nullptr);
            main->ExecuteCommand(ToolWindowBrain);
            // Behind the repaint it asked for: posted after it, at the same low priority.
            QCoreApplication::postEvent(&paintsDone, new QEvent(QEvent::User), Qt::LowEventPriority);
        }
        if (!closing && MonotonicNs() - start > 300'000'000'000LL)
        {
            std::fprintf(stderr, "state %s never reached\n", state.c_str());
            std::_Exit(1);
        }
    };
    // At every event as well as on the timer: a load of a thousand slices may start and end
    // between two ticks.
    EveryEvent watch([&] {
        if (state == "loading" || state == "many-series" || state == "many-patients")
            checkState();
        // Every report handled: the records are all in.
        CMainFrame* main = viewer.GetMainFrame();
        if (adding && main && !main->IsScanning() && main->GetReportPacer().GetPendingCount() == 0)
            adding = false;
    });
    child.app.installEventFilter(&watch);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, checkState);
    check.start(1);
    child.app.exec();
    // Where the time goes: the event loop's end (every window gone), main()'s stopping of the
    // threads, then the end of the process.
    const std::int64_t loopEnded = MonotonicNs();
    const int code = viewer.ExitInstance();
    std::printf("loop %lld stopped %lld\n", static_cast<long long>(loopEnded), static_cast<long long>(MonotonicNs()));
    return EndProcess(code, viewer.AllWorkersStopped());
}

// ---- the parent -----------------------------------------------------------------------------

struct ExitRun
{
    bool ok = false;
    bool inState = false; ///< the close came while the state lasted
    double exitMs = 0;    ///< from the close to the reaped process
    double renderMs = -1; ///< rendering: one full frame of the projection
    // From the close: the windows gone, the threads stopped.
    double windowsMs = 0, threadsMs = 0;
};

ExitRun RunOnce(const std::string& state, const fs::path& folder, int slices, const fs::path& logs)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const FreshProcess::Child child =
        FreshProcess::RunChild({self, "--child", state, folder.string(), std::to_string(slices), logs.string()});
    ExitRun run;
    std::istringstream lines(child.output);
    long long closeNs = -1;
    for (std::string line; std::getline(lines, line);)
    {
        long long at = 0, render = 0, loop = 0, stopped = 0;
        int busy = 0;
        if (std::sscanf(line.c_str(), "close %lld busy %d", &at, &busy) == 2)
        {
            closeNs = at;
            run.inState = busy != 0;
        }
        else if (std::sscanf(line.c_str(), "render %lld", &render) == 1)
            run.renderMs = double(render) / 1e6;
        else if (std::sscanf(line.c_str(), "loop %lld stopped %lld", &loop, &stopped) == 2)
        {
            run.windowsMs = double(loop);
            run.threadsMs = double(stopped);
        }
    }
    for (double* phase : {&run.windowsMs, &run.threadsMs})
        *phase = (*phase - double(closeNs)) / 1e6;
    run.ok = child.exitedZero && closeNs >= 0;
    run.exitMs = double(child.endNs - closeNs) / 1e6;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (FreshProcess::IsChild(args, "--child", 5, argv))
        return ExitChild(argc, argv, args[1], args[2], std::atoi(args[3].c_str()), args[4]);

    int slices = 1000;
    int runs = 5;
    int gibibytes = 4;
    int elements = 999000;
    std::vector<std::string> states = kStates;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2)
    {
        if (args[i] == "--slices")
            slices = std::max(4, std::atoi(args[i + 1].c_str()));
        else if (args[i] == "--runs")
            runs = std::max(1, std::atoi(args[i + 1].c_str()));
        else if (args[i] == "--states")
            states = FreshProcess::SplitList(args[i + 1]);
        else if (args[i] == "--gib")
            gibibytes = std::max(1, std::atoi(args[i + 1].c_str()));
        else if (args[i] == "--elements")
            elements = std::max(1, std::atoi(args[i + 1].c_str()));
    }

    const fs::path scratch = fs::temp_directory_path() / ("kastorin-bench-exit-" + std::to_string(::getpid()));
    const fs::path folder = scratch / "series";
    if (!FreshProcess::WriteSeries(folder, slices))
    {
        std::fprintf(stderr, "cannot write %s\n", folder.string().c_str());
        fs::remove_all(scratch);
        return 1;
    }
    FreshProcess::WarmFileCache(folder);
    const fs::path huge = scratch / "huge";
    if (std::find(states.begin(), states.end(), "parsing") != states.end())
    {
        KastorinTest::DicomTestWriter image;
        image.Set(DCM_PatientName, "Bench^Huge").Set(DCM_SeriesInstanceUID, FreshProcess::kSeriesUID);
        image.SetImage(16, 16).FillRamp();
        fs::create_directories(huge);
        if (!KastorinTest::WriteLongInflatingFile(image, (huge / "huge.dcm").string(), gibibytes))
        {
            std::fprintf(stderr, "cannot write %s\n", huge.string().c_str());
            fs::remove_all(scratch);
            return 1;
        }
        FreshProcess::WarmFileCache(huge);
    }
    const auto wanted = [&states](const char* state) {
        return std::find(states.begin(), states.end(), state) != states.end();
    };
    const fs::path manySeries = scratch / "many-series";
    const fs::path manyPatients = scratch / "many-patients";
    const fs::path manyElements = scratch / "many-elements";
    if ((wanted("many-series") && !ManyRecords::Write("series", manySeries, kManySeries)) ||
        (wanted("many-patients") && !ManyRecords::Write("patients", manyPatients, kManyPatients)) ||
        (wanted("repainting") && !WriteManyElements(manyElements / "elements.dcm", elements)))
    {
        std::fprintf(stderr, "cannot write the folders of many records\n");
        fs::remove_all(scratch);
        return 1;
    }
    for (const fs::path& folder : {manySeries, manyPatients, manyElements})
        if (fs::exists(folder))
            FreshProcess::WarmFileCache(folder);
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("%d processors, load average %.2f %.2f %.2f; %d slices of 512 x 512; a file inflating to %d GiB; "
                "%d one-image series; %d patients; a file of %d elements; medians of %d fresh processes each\n",
                int(::sysconf(_SC_NPROCESSORS_ONLN)), load[0], load[1], load[2], slices, gibibytes, kManySeries,
                kManyPatients, elements, runs);

    struct Result
    {
        std::string state;
        double exitMs = 0;
        int inState = 0;
    };
    std::vector<Result> results;
    for (const std::string& state : states)
    {
        std::vector<double> exits;
        int inState = 0;
        for (int r = 0; r < runs; ++r)
        {
            const fs::path opened = state == "parsing"         ? huge
                                    : state == "many-series"   ? manySeries
                                    : state == "many-patients" ? manyPatients
                                    : state == "repainting"    ? manyElements
                                                               : folder;
            const ExitRun run = RunOnce(state, opened, state == "repainting" ? 1 : slices, scratch / "logs");
            if (!run.ok)
            {
                std::fprintf(stderr, "the %s child failed\n", state.c_str());
                fs::remove_all(scratch);
                return 1;
            }
            exits.push_back(run.exitMs);
            inState += run.inState ? 1 : 0;
            std::printf("  %-13s run %d: exit %.0f ms after the close (windows gone %.0f, threads stopped %.0f)%s",
                        state.c_str(), r + 1, run.exitMs, run.windowsMs, run.threadsMs,
                        run.inState ? "" : " (the state had ended when the close came)");
            if (run.renderMs >= 0)
                std::printf("; one full frame %.0f ms", run.renderMs);
            std::printf("\n");
            std::fflush(stdout);
        }
        results.push_back({state, FreshProcess::Median(exits), inState});
    }
    fs::remove_all(scratch);

    for (const Result& result : results)
        std::printf("exit while %-13s: median %6.0f ms (limit %.0f ms, %.2f of it; closed in the state %d of %d): "
                    "%s\n",
                    result.state.c_str(), result.exitMs, kTargetMs, result.exitMs / kTargetMs, result.inState, runs,
                    result.exitMs <= kTargetMs ? "met" : "missed");
    ::getloadavg(load, 3);
    std::printf("load average at the end %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
