// Datasets of very many elements, each opened by the viewer's real path in a fresh process under
// offscreen Qt, beside the toolkit's own read of the same file (`dcmdump +P 0010,0010`, which
// parses the whole file and prints one line) in the same run:
//  - private:  one 256 x 256 CT slice with 999,000 private elements (deflated, about 2 MB),
//  - perframe: an enhanced CT of 67,584 frames of 16 x 16 whose position, spacing, thickness and
//              window live in its per-frame functional groups: 675,840 elements in tag order.
// Figures: the open, from the fork to "Ready" (target: within 1.5 x the toolkit's read + 1 s);
// a repaint of the active cell with its corner texts after a window preset (F5, F6 in turn), the
// last frame shown (target: 20 ms); and of the private file the tag list window ("Show Dicom
// Tags") made, shown and painted (target: 100 ms). Then, in that window, a filter typed a key at
// a time and cleared with Enter: the longest the UI thread is held meanwhile (the largest lateness
// of a 10 ms timer; target: 100 ms), the memory (RSS) after clearing against before the filter
// (target: within 100 MB), and the exit that follows, from the close of the main window to the
// reaped process (target: 1 s).
//
//   bench_large_dataset [--runs 3] [--shapes private,perframe] [--elements 999000] [--frames 67584]
//   bench_large_dataset --write FOLDER [ELEMENTS]       writes FOLDER/private.dcm and keeps it
//   bench_large_dataset --write-frames FOLDER [FRAMES]  writes FOLDER/perframe.dcm and keeps it
//
// Build optimised (-DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON) for real figures.

#include "dcmtk/config/osconfig.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/FreshProcess.h"
#include "cells/CCellControl.h"
#include "cells/Cell.h"
#include "cells/CellPanel.h"
#include "cells/CommandIds.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/LargeDatasets.h"
#include "scene/SceneBase.h"
#include "shell/MainFrm.h"
#include "shell/ProcessEnd.h"
#include "shell/ShowTagDialog.h"
#include "shell/TagListModel.h"

namespace fs = std::filesystem;
using FreshProcess::Median;
using FreshProcess::MonotonicNs;

namespace
{

constexpr int kRepaints = 21;
constexpr double kRepaintLimitMs = 20.0;
constexpr double kDialogLimitMs = 100.0;
constexpr double kStretchLimitMs = 100.0;
constexpr double kMemoryLimitMB = 100.0;
constexpr double kExitLimitMs = 1000.0;
// Typed into the tag list's search box a key at a time, as quickly as a user types: its first key
// is in nearly every row (each has VM 1), the whole of it in a few tags all through the listing.
constexpr const char* kFilter = "1234";
constexpr int kKeyIntervalMs = 150;
constexpr int kTickMs = 10;
// Elements of each frame's functional groups (AddPerFrameGroups): four sequences and six values.
constexpr int kElementsPerFrame = 10;

struct Shape
{
    std::string name;
    std::string file; ///< in its folder
    int images = 1;   ///< records the series lists once loaded
};

// ---- the child ------------------------------------------------------------------------------

CCellControl* ControlOf(const CMainFrame& main, const std::shared_ptr<Cell>& cell)
{
    for (CellPanel* panel : main.GetViewerPanel()->GetCellPanels())
        if (panel->GetCellControl() && panel->GetCellControl()->GetCell() == cell)
            return panel->GetCellControl();
    return nullptr;
}

// After Ready: the last image shown, repaints after presets, then (`dialog`) the tag list, which
// it returns.
CShowTagDialog* Measure(CVornDicomViewerApp& viewer, int images, bool dialog)
{
    CMainFrame* main = viewer.GetMainFrame();
    const std::shared_ptr<Cell> cell = main->GetActiveCell();
    CCellControl* control = cell ? ControlOf(*main, cell) : nullptr;
    if (!control)
    {
        std::fprintf(stderr, "no active cell\n");
        std::_Exit(1);
    }
    cell->SetImageIndex(images - 1);
    VornDicomScene::SceneBase::WaitForRenderThread();
    control->repaint();
    for (int k = 0; k < kRepaints; ++k)
    {
        main->OnWindowPreset(k % 2 == 0 ? ToolWindowBrain : ToolWindowBone);
        QCoreApplication::processEvents();
        VornDicomScene::SceneBase::WaitForRenderThread();
        const std::int64_t before = MonotonicNs();
        control->repaint();
        std::printf("repaint %lld\n", static_cast<long long>(MonotonicNs() - before));
    }
    if (dialog)
    {
        QCoreApplication::processEvents();
        const std::int64_t before = MonotonicNs();
        CShowTagDialog* tags = main->OnShowDicomTags();
        if (!tags)
        {
            std::fprintf(stderr, "no tag list\n");
            std::_Exit(1);
        }
        // Painted whole, its list's rows included, as the screen would show it.
        QCoreApplication::processEvents();
        const QPixmap shown = tags->grab();
        std::printf("dialog %lld rows %d made %d\n", static_cast<long long>(MonotonicNs() - before),
                    tags->GetModel()->rowCount(), tags->GetModel()->GetMadeRowCount());
        std::fflush(stdout);
        return tags;
    }
    std::fflush(stdout);
    return nullptr;
}

long long ResidentBytes()
{
    long long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

void PressKey(QWidget* target, int key, const QString& text)
{
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

// In the tag list: kFilter typed a key at a time, every row matched, Enter, and the list settled;
// a 10 ms timer watches the UI thread all along. Then the main window is closed as a window
// manager would, and main()'s steps end the process.
class FilterThenExit : public QObject
{
public:
    FilterThenExit(CMainFrame* main, CShowTagDialog* tags) : m_main(main), m_tags(tags)
    {
        m_rssBefore = ResidentBytes();
        m_last = MonotonicNs();
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, this, [this] { Tick(); });
        m_tick.start(kTickMs);
        m_phaseStart = m_last;
    }

private:
    enum class Phase
    {
        Typing,
        Filtering,
        Clearing,
        Settling
    };

    void Tick()
    {
        const std::int64_t now = MonotonicNs();
        std::int64_t& late = m_lateNs[m_phase == Phase::Typing || m_phase == Phase::Filtering ? 0 : 1];
        late = std::max(late, now - m_last - std::int64_t(kTickMs) * 1'000'000);
        m_last = now;
        if (!m_tags || !m_main)
            Fail("the tag list is gone");
        if (now - m_phaseStart > 600'000'000'000LL)
            Fail("the filter did not end within 600 s");
        QLineEdit* box = m_tags->GetSearchBox();
        switch (m_phase)
        {
        case Phase::Typing:
            if (now - m_phaseStart < std::int64_t(m_typed) * kKeyIntervalMs * 1'000'000)
                return;
            if (kFilter[m_typed] != '\0')
            {
                const QChar key = QChar::fromLatin1(kFilter[m_typed++]);
                PressKey(box, key.unicode(), QString(key));
                return;
            }
            m_phase = Phase::Filtering;
            return;
        case Phase::Filtering:
            if (box->text() != QLatin1String(kFilter) || m_tags->GetModel()->IsFiltering())
                return;
            m_filterNs = now - m_phaseStart;
            m_rows = m_tags->GetModel()->rowCount();
            m_made = m_tags->GetModel()->GetMadeRowCount();
            m_rssFiltered = ResidentBytes();
            PressKey(box, Qt::Key_Return, QStringLiteral("\r"));
            m_phase = Phase::Clearing;
            m_phaseStart = now;
            return;
        case Phase::Clearing:
            if (!box->text().isEmpty() || m_tags->GetModel()->IsFiltering())
                return;
            m_phase = Phase::Settling;
            m_phaseStart = now;
            return;
        case Phase::Settling:
            if (now - m_phaseStart < 300'000'000)
                return;
            m_tick.stop();
            std::printf("filter late %lld %lld took %lld rows %d made %d rss %lld %lld %lld cleared-made %d\n",
                        static_cast<long long>(m_lateNs[0]), static_cast<long long>(m_lateNs[1]),
                        static_cast<long long>(m_filterNs), m_rows, m_made, m_rssBefore, m_rssFiltered, ResidentBytes(),
                        m_tags->GetModel()->GetMadeRowCount());
            std::fflush(stdout);
            // As a window manager closes it: after the events already waiting.
            QMetaObject::invokeMethod(
                m_main,
                [main = m_main] {
                    std::printf("close %lld\n", static_cast<long long>(MonotonicNs()));
                    std::fflush(stdout);
                    main->close();
                },
                Qt::QueuedConnection);
            return;
        }
    }

    [[noreturn]] static void Fail(const char* why)
    {
        std::fprintf(stderr, "%s\n", why);
        std::_Exit(1);
    }

    QPointer<CMainFrame> m_main;
    QPointer<CShowTagDialog> m_tags;
    QTimer m_tick;
    Phase m_phase = Phase::Typing;
    int m_typed = 0;
    std::int64_t m_phaseStart = 0;
    std::int64_t m_last = 0;
    std::int64_t m_lateNs[2] = {0, 0}; // while typed and filtered, while cleared
    std::int64_t m_filterNs = 0;
    int m_rows = 0;
    int m_made = 0;
    long long m_rssBefore = 0;
    long long m_rssFiltered = 0;
};

int OpenChild(int argc, char** argv, const std::string& folder, int images, const std::string& logFolder, bool dialog)
{
    FreshProcess::ViewerChild child(argc, argv, logFolder);
    FreshProcess::BenchApp& viewer = child.viewer;
    if (!child.Open(folder))
        return 1;
    const std::int64_t start = MonotonicNs();
    std::unique_ptr<FilterThenExit> filter;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        CMainFrame* main = viewer.GetMainFrame();
        const auto all = viewer.GetDicomPackage()->GetAllSeries();
        const auto series = all.empty() ? nullptr : all.front();
        if (main && !main->IsScanning() && !main->GetLoadingSeries() && main->GetStatusText() == "Ready" && series &&
            series->GetImageCount() == images && main->GetActiveCell() && main->GetActiveCell()->GetImage())
        {
            check.stop();
            std::printf("ready %lld\n", static_cast<long long>(MonotonicNs()));
            std::fflush(stdout);
            CShowTagDialog* tags = Measure(viewer, images, dialog);
            if (!tags)
                std::_Exit(0);
            filter = std::make_unique<FilterThenExit>(main, tags);
            return;
        }
        if (MonotonicNs() - start > 300'000'000'000LL)
        {
            std::fprintf(stderr, "no Ready after 300 s: %s\n", main ? main->GetStatusText().toStdString().c_str() : "");
            std::_Exit(1);
        }
    });
    check.start(1);
    child.app.exec();
    filter.reset();
    const int code = viewer.ExitInstance();
    return EndProcess(code, viewer.AllWorkersStopped());
}

// ---- the parent -----------------------------------------------------------------------------

struct Run
{
    bool ok = false;
    double toolkitMs = 0;
    double readyMs = 0;
    double repaintMs = 0; ///< median of the run's repaints
    double dialogMs = -1;
    int dialogRows = 0;
    int dialogMade = 0; ///< rows whose texts were made
    bool filtered = false;
    double lateMs = 0;       ///< the 10 ms timer's largest lateness while filtering and clearing
    double lateFilterMs = 0; ///< of which while typed and filtered
    double lateClearMs = 0;  ///< and while cleared
    double filterMs = 0;     ///< from the first key to every row matched
    int filterRows = 0;      ///< rows the filter found
    int filterMade = 0;      ///< rows whose texts were kept once it had
    int clearedMade = 0;     ///< and once it was cleared
    double rssBeforeMB = 0;  ///< before the first key
    double rssFilteredMB = 0;
    double rssClearedMB = 0;
    double exitMs = 0; ///< from the close of the main window to the reaped process
};

// The toolkit's own read of the whole file, in a fresh process: ms from the fork to the reaped child.
double ToolkitRead(const fs::path& file)
{
    const std::int64_t start = MonotonicNs();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execlp("dcmdump", "dcmdump", "+P", "0010,0010", file.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return double(MonotonicNs() - start) / 1e6;
}

Run RunOnce(const Shape& shape, const fs::path& folder, const fs::path& logs)
{
    Run run;
    run.toolkitMs = ToolkitRead(folder / shape.file);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const FreshProcess::Child child =
        FreshProcess::RunChild({self, "--child", folder.string(), std::to_string(shape.images), logs.string(),
                                shape.name == "private" ? "dialog" : "none"});
    std::vector<double> repaints;
    std::istringstream lines(child.output);
    long long closeNs = -1;
    for (std::string line; std::getline(lines, line);)
    {
        long long at = 0, clearing = 0, took = 0, before = 0, filtered = 0, cleared = 0;
        int rows = 0, made = 0, clearedMade = 0;
        if (std::sscanf(line.c_str(),
                        "filter late %lld %lld took %lld rows %d made %d rss %lld %lld %lld cleared-made %d", &at,
                        &clearing, &took, &rows, &made, &before, &filtered, &cleared, &clearedMade) == 9)
        {
            run.filtered = true;
            run.lateMs = double(std::max(at, clearing)) / 1e6;
            run.lateFilterMs = double(at) / 1e6;
            run.lateClearMs = double(clearing) / 1e6;
            run.filterMs = double(took) / 1e6;
            run.filterRows = rows;
            run.filterMade = made;
            run.clearedMade = clearedMade;
            run.rssBeforeMB = double(before) / 1e6;
            run.rssFilteredMB = double(filtered) / 1e6;
            run.rssClearedMB = double(cleared) / 1e6;
        }
        else if (std::sscanf(line.c_str(), "close %lld", &at) == 1)
            closeNs = at;
        else if (std::sscanf(line.c_str(), "ready %lld", &at) == 1)
            run.readyMs = double(at - child.startNs) / 1e6;
        else if (std::sscanf(line.c_str(), "repaint %lld", &at) == 1)
            repaints.push_back(double(at) / 1e6);
        else if (std::sscanf(line.c_str(), "dialog %lld rows %d made %d", &at, &rows, &made) == 3)
        {
            run.dialogMs = double(at) / 1e6;
            run.dialogRows = rows;
            run.dialogMade = made;
        }
    }
    run.repaintMs = Median(repaints);
    run.ok = child.exitedZero && run.toolkitMs > 0 && run.readyMs > 0 && !repaints.empty() &&
             (run.dialogMs < 0 || (run.filtered && closeNs >= 0));
    if (closeNs >= 0)
        run.exitMs = double(child.endNs - closeNs) / 1e6;
    return run;
}

bool WriteShape(const Shape& shape, const fs::path& folder, int count)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / shape.file).string();
    return shape.name == "private" ? KastorinTest::WritePrivateElementsFile(path, count)
                                   : KastorinTest::WritePerFrameGroupsFile(path, count);
}

bool Measure(const Shape& shape, int count, int runs, const fs::path& scratch)
{
    const fs::path folder = scratch / shape.name;
    const fs::path logs = scratch / "logs";
    if (!WriteShape(shape, folder, count))
    {
        std::fprintf(stderr, "cannot write %s\n", folder.string().c_str());
        return false;
    }
    FreshProcess::WarmFileCache(folder);
    const double kilobytes = double(fs::file_size(folder / shape.file)) / 1024.0;
    std::printf("%s: %s, deflated %.0f KB\n", shape.name.c_str(),
                shape.name == "private" ? (std::to_string(count) + " private elements").c_str()
                                        : (std::to_string(count) + " frames, " +
                                           std::to_string(count * kElementsPerFrame) + " elements in their groups")
                                              .c_str(),
                kilobytes);
    std::vector<Run> all;
    for (int r = 0; r < runs; ++r)
    {
        all.push_back(RunOnce(shape, folder, logs));
        const Run& run = all.back();
        if (!run.ok)
        {
            std::fprintf(stderr, "a child failed (%s)\n", shape.name.c_str());
            return false;
        }
        std::printf("  run %d: toolkit read %.0f ms; viewer Ready %.0f ms, repaint %.2f ms", r + 1, run.toolkitMs,
                    run.readyMs, run.repaintMs);
        if (run.dialogMs >= 0)
            std::printf(", tag list of %d rows (%d made) shown in %.1f ms", run.dialogRows, run.dialogMade,
                        run.dialogMs);
        std::printf("\n");
        if (run.filtered)
            std::printf("    filter \"%s\": %d rows found in %.0f ms (%d rows' texts kept, %d once cleared), longest "
                        "stretch %.1f ms (%.1f while filtered, %.1f while cleared); RSS %.0f MB before, %.0f MB "
                        "filtered, %.0f MB cleared; exit %.0f ms after the close\n",
                        kFilter, run.filterRows, run.filterMs, run.filterMade, run.clearedMade, run.lateMs,
                        run.lateFilterMs, run.lateClearMs, run.rssBeforeMB, run.rssFilteredMB, run.rssClearedMB,
                        run.exitMs);
        std::fflush(stdout);
    }
    fs::remove_all(folder);

    const auto median = [&](double Run::*field) {
        std::vector<double> values;
        for (const Run& run : all)
            values.push_back(run.*field);
        return Median(values);
    };
    const auto verdict = [](bool met) { return met ? "met" : "missed"; };
    const double toolkit = median(&Run::toolkitMs);
    const double ready = median(&Run::readyMs);
    const double limit = 1.5 * toolkit + 1000.0;
    std::printf("%s: Ready %.0f ms, toolkit read %.0f ms: %.2f x the read, %.2f of the limit 1.5 x read + 1 s "
                "(%.0f ms): %s\n",
                shape.name.c_str(), ready, toolkit, ready / toolkit, ready / limit, limit, verdict(ready <= limit));
    const double repaint = median(&Run::repaintMs);
    std::printf("%s: repaint %.2f ms, %.2f of the limit %.0f ms: %s\n", shape.name.c_str(), repaint,
                repaint / kRepaintLimitMs, kRepaintLimitMs, verdict(repaint <= kRepaintLimitMs));
    if (all.front().dialogMs >= 0)
    {
        const double dialog = median(&Run::dialogMs);
        std::printf("%s: tag list of %d rows shown in %.1f ms, %.2f of the limit %.0f ms: %s\n", shape.name.c_str(),
                    all.front().dialogRows, dialog, dialog / kDialogLimitMs, kDialogLimitMs,
                    verdict(dialog <= kDialogLimitMs));
    }
    if (all.front().filtered)
    {
        // The worst run for the UI thread and the memory, the median for the exit.
        double late = 0, grown = 0;
        for (const Run& run : all)
        {
            late = std::max(late, run.lateMs);
            grown = std::max(grown, run.rssClearedMB - run.rssBeforeMB);
        }
        const double exit = median(&Run::exitMs);
        std::printf("%s: filter typed and cleared: longest stretch of the UI thread %.1f ms (limit %.0f ms, %.2f of "
                    "it): %s\n",
                    shape.name.c_str(), late, kStretchLimitMs, late / kStretchLimitMs,
                    verdict(late <= kStretchLimitMs));
        std::printf("%s: RSS after clearing %+.0f MB against before the filter (limit %.0f MB): %s\n",
                    shape.name.c_str(), grown, kMemoryLimitMB, verdict(grown <= kMemoryLimitMB));
        std::printf("%s: exit after it %.0f ms from the close to the reaped process (limit %.0f ms, %.2f of it): "
                    "%s\n",
                    shape.name.c_str(), exit, kExitLimitMs, exit / kExitLimitMs, verdict(exit <= kExitLimitMs));
    }
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (FreshProcess::IsChild(args, "--child", 5, argv))
        return OpenChild(argc, argv, args[1], std::atoi(args[2].c_str()), args[3], args[4] == "dialog");
    int elements = 999000;
    int frames = 675840 / kElementsPerFrame;
    const Shape privateShape{"private", "private.dcm", 1};
    if ((args.size() == 2 || args.size() == 3) && (args[0] == "--write" || args[0] == "--write-frames"))
    {
        const bool perFrame = args[0] == "--write-frames";
        const int count = args.size() == 3 ? std::atoi(args[2].c_str()) : (perFrame ? frames : elements);
        const Shape shape = perFrame ? Shape{"perframe", "perframe.dcm", count} : privateShape;
        return count > 0 && WriteShape(shape, args[1], count) ? 0 : 1;
    }

    int runs = 3;
    std::vector<std::string> shapes = {"private", "perframe"};
    for (std::size_t i = 0; i + 1 < args.size(); i += 2)
    {
        if (args[i] == "--runs")
            runs = std::max(1, std::atoi(args[i + 1].c_str()));
        else if (args[i] == "--shapes")
            shapes = FreshProcess::SplitList(args[i + 1]);
        else if (args[i] == "--elements")
            elements = std::max(1, std::atoi(args[i + 1].c_str()));
        else if (args[i] == "--frames")
            frames = std::max(1, std::atoi(args[i + 1].c_str()));
    }

    const fs::path scratch = fs::temp_directory_path() / ("kastorin-bench-large-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("%d processors, load average %.2f %.2f %.2f; medians of %d fresh processes each\n",
                int(::sysconf(_SC_NPROCESSORS_ONLN)), load[0], load[1], load[2], runs);
    bool ok = true;
    for (const std::string& name : shapes)
    {
        if (name == "private")
            ok = Measure(privateShape, elements, runs, scratch) && ok;
        else if (name == "perframe")
            ok = Measure(Shape{"perframe", "perframe.dcm", frames}, frames, runs, scratch) && ok;
    }
    fs::remove_all(scratch);
    return ok ? 0 : 1;
}
