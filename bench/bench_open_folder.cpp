// Opening a folder of one CT series (512 x 512, 16-bit) in the viewer, each open in a fresh
// process as the user starts it, for 300, 1000 and 3000 slices:
//  - from the fork to the first paint of a cell window that shows an image of the series,
//  - from the fork to "Ready" with every slice loaded,
// beside a bare single-threaded DCMTK loop that reads the same files and keeps them, also in a
// fresh process, in the same run. The viewer runs its real path under offscreen Qt: the
// application object, its frame, scheduler, notifier, messages, navigation pane and log file.
// Each figure is given with the child's page faults and system time (getrusage of the child).
// The file cache is warm: the folder is read once before the runs.
//
// With --frames, one deflated file of that many 1 x 1 frames instead (a few kilobytes that declare
// a million frames), from the fork to "Ready" with every frame in the series and the child's peak
// memory (its maximum resident set), beside one deflated file holding the same pixels as one frame.
// Target for a million frames: Ready within 5 s and 300 MB.
//
//   bench_open_folder [--slices 300,1000,3000] [--runs 5]
//   bench_open_folder --frames 1000000,100000 [--runs 3]
//   bench_open_folder --write FOLDER SLICES     writes a folder of slices and keeps it
//   bench_open_folder --write-frames FOLDER FRAMES   writes the file of 1 x 1 frames and keeps it
//   bench_open_folder --write-shape SHAPE FOLDER N   writes a folder of a shape and keeps it
//
// With --shapes, folders of many small records instead, each beside as many slices of one series
// of the same image size (64 x 64), both from the fork to "Ready" with every file in the package
// (as an image, or as the header a series not shown keeps until it is):
// N one-image series ("series:N"), N patients of one image each ("patients:N"), one patient with
// N studies ("studies:N"), a DICOMDIR of N one-image series ("dicomdir:N"), N files of a few
// elements without pixels ("nopixels:N"), one folder whose files take turns between two series of
// one study in the order the scan lists them ("alternating:N"), N / 2 series of two slices each in
// a folder of its own ("series-folders:N"), one series of N slices each in a folder of its own
// ("slice-folders:N") and N patients of one image each, every patient, study and series in a folder
// of its own as real exports keep them ("patient-folders:N"). Target: within 1.3 x the slices.
// Each child also runs a 10 ms timer on its interface thread from the open to "Ready"; its
// lateness, the longest gap between two timeouts less 10 ms (from the first timeout on: the wait
// for it holds the window's first showing), is given for the shape and for the slices (target: at
// most 100 ms), with when that gap began and how long of it the thread waited for a processor (on
// a busy machine, most of it may be the other programs' doing). Where the shape has several
// patients, Hide Patient Data is then switched five times, each timed until its paints are done
// (target: under 100 ms).
// Every shape runs under offscreen Qt, and under X (xcb) as well when DISPLAY names a display;
// --xvfb starts a virtual display of the benchmark's own for them (Xvfb, 1280 x 1024 x 24, the
// first free display number), whatever DISPLAY says.
// "resize:N", under X only, opens the folder of "slice-folders:N" while the benchmark resizes the
// viewer's main window every 50 ms, as a window manager does while the user drags its corner (the
// sizes walk from half the screen to nearly all of it and back). Its peers are the same open by
// previous builds, each named by its own bench_open_folder with --previous and run before this
// build's in each round, this build opening again until it has been resized as often as they were:
// the lateness of this build's interface thread (target: at most 100 ms, and within 1.1 x each
// previous build's), beside theirs.
//
// With --previous alone, this build's viewer against each previous build's, as users start them
// (`kastorin --close-when-ready PATH`, offscreen, from the fork to the exit, in turn within each run),
// quiet and beside as many busy programs as processors at the same priority (--load quiet,busy):
// "ct:N" one series of N CT slices of 512 x 512, "ct-folders:N" the same with a folder per slice,
// "patients:N" N patients of one image each, "jpeg2000:N" N slices of 4096 x 4096 in JPEG 2000,
// "rle:N" N slices of 512 x 512 in RLE, "frames:N" one deflated file of N frames of 1 x 1, and
// "resize:N" as above when there is a display. Target: each within 1.1 x the previous build's.
// BUILD is a build folder (BUILD/bin/kastorin, BUILD/bench/bench_open_folder) or its
// bench_open_folder.
//
//   bench_open_folder --shapes series:1000,series:4000,series:20000,patients:5000,studies:3000,
//                              dicomdir:3000,nopixels:20000 [--runs 3]
//   bench_open_folder --shapes alternating:10000,series-folders:10000,slice-folders:10000,
//                              alternating:20000,series-folders:20000,slice-folders:20000 --xvfb
//   bench_open_folder --shapes slice-folders:3000,patient-folders:3000,slice-folders:20000,
//                              patient-folders:20000 --xvfb
//   bench_open_folder --shapes resize:3000 --xvfb --previous OTHER/build/bench/bench/bench_open_folder
//   bench_open_folder --previous BUILD[,BUILD] [--compare ct:1000,ct:3000,ct-folders:3000,patients:3000,
//                     jpeg2000:12,rle:1000,frames:200000,resize:3000] [--load quiet,busy] [--xvfb]
//
// Build optimised (-DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON) for real figures.

#include "dcmtk/config/osconfig.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include "bench/FreshProcess.h"
#include "bench/ManyRecords.h"
#include "bench/WindowResizer.h"
#include "cells/CCellControl.h"
#include "cells/Cell.h"
#include "cells/CommandIds.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "scene/SceneBase.h"
#include "shell/MainFrm.h"
#include "shell/VornDicomViewer.h"

namespace fs = std::filesystem;
using FreshProcess::BenchRecipe;
using FreshProcess::MonotonicNs;
using FreshProcess::SeriesFiles;
using FreshProcess::WriteSeries;

namespace
{
const char* const kSeriesUID = FreshProcess::kSeriesUID;

// One deflated file of `frames` frames of 1 x 1 pixel, or (`asOneFrame`) the same pixels as one
// frame of about square shape. Pixel k holds k mod 256, so the file is a few kilobytes.
bool WriteFrames(const fs::path& folder, int frames, bool asOneFrame)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    KastorinTest::ImageRecipe recipe = BenchRecipe(std::to_string(frames) + (asOneFrame ? " pixels" : " frames"));
    recipe.rows = recipe.columns = 1;
    recipe.frames = frames;
    recipe.rampStep = 1;
    if (asOneFrame)
    {
        recipe.frames = 1;
        recipe.rows = int(std::sqrt(double(frames)));
        while (frames % recipe.rows != 0)
            --recipe.rows;
        recipe.columns = frames / recipe.rows;
    }
    KastorinTest::DicomTestWriter writer = KastorinTest::WriterFor(recipe);
    std::vector<std::uint16_t> values(std::size_t(frames), 0);
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = std::uint16_t(k % 256);
    writer.SetPixels16(values);
    return writer.WriteFile((folder / "frames.dcm").string(), EXS_DeflatedLittleEndianExplicit);
}

// ---- the children ---------------------------------------------------------------------------

// One file after the other, parsed by DCMTK, pixels fetched, every file kept as a loaded series is.
int BareLoopChild(const std::string& folder)
{
    std::vector<std::unique_ptr<DcmFileFormat>> kept;
    std::size_t pixels = 0;
    for (const auto& path : SeriesFiles(folder))
    {
        auto file = std::make_unique<DcmFileFormat>();
        if (file->loadFile(path.c_str()).bad())
            continue;
        DcmElement* element = nullptr;
        Uint16* data = nullptr;
        if (file->getDataset()->findAndGetElement(DCM_PixelData, element).good() &&
            element->getUint16Array(data).good() && data)
            pixels += element->getLength() / 2;
        kept.push_back(std::move(file));
    }
    std::printf("ready %lld pixels %zu\n", static_cast<long long>(MonotonicNs()), pixels);
    std::fflush(stdout);
    std::_Exit(0); // tearing the series down is not part of the figure
}

// Notes the first paint of a cell window that draws a rendered image.
class FirstImagePaint : public QObject
{
public:
    std::int64_t at = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (at < 0 && event->type() == QEvent::Paint)
        {
            auto* control = dynamic_cast<CCellControl*>(watched);
            const auto cell = control ? control->GetCell() : nullptr;
            const auto scene = cell ? cell->GetScene() : nullptr;
            if (scene && cell->HasValidImage())
            {
                std::vector<unsigned char> frame(std::size_t(control->width()) * control->height() * 4);
                if (scene->GetFrameBuffer(control->width(), control->height(), frame.data()) &&
                    std::any_of(frame.begin(), frame.end(), [](unsigned char byte) { return byte != 0 && byte != 255; }))
                    at = MonotonicNs();
            }
        }
        return false;
    }
};

using BenchApp = FreshProcess::BenchApp;

constexpr int kTickMs = 10; ///< the interval of the timer whose lateness the shapes report

// How long the calling thread has waited for a processor since it began, from the scheduler's
// statistics; -1 where the kernel keeps none.
std::int64_t RunQueueWaitNs()
{
    std::ifstream in("/proc/thread-self/schedstat");
    long long onProcessor = 0, waited = -1;
    in >> onProcessor >> waited;
    return in ? std::int64_t(waited) : -1;
}

// How long the calling thread has run on a processor since it began; -1 where the kernel keeps no
// statistics. On a busy machine the interface thread's work, unlike its wall time, stays its own.
std::int64_t OnProcessorNs()
{
    std::ifstream in("/proc/thread-self/schedstat");
    long long onProcessor = -1;
    in >> onProcessor;
    return in ? std::int64_t(onProcessor) : -1;
}

// `waitForPaint`: Ready also needs the first painted image (a 1 x 1 frame may paint one colour).
int OpenChild(int argc, char** argv, const std::string& folder, int slices, const std::string& logFolder,
              bool waitForPaint)
{
    FreshProcess::OffscreenApplication app(argc, argv);
    FirstImagePaint paint;
    app.installEventFilter(&paint);
    BenchApp viewer(logFolder);
    if (!viewer.InitInstance({"kastorin", QString::fromStdString(folder)}))
        return 1;
    const std::int64_t start = MonotonicNs();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        CMainFrame* main = viewer.GetMainFrame();
        const auto series = viewer.GetDicomPackage()->FindSeries(kSeriesUID);
        if (main && !main->IsScanning() && !main->GetLoadingSeries() && main->GetStatusText() == "Ready" && series &&
            series->GetImageCount() == slices && (paint.at >= 0 || !waitForPaint))
        {
            std::printf("first %lld ready %lld\n", static_cast<long long>(paint.at),
                        static_cast<long long>(MonotonicNs()));
            std::fflush(stdout);
            std::_Exit(0);
        }
        if (MonotonicNs() - start > 300'000'000'000LL)
        {
            std::fprintf(stderr, "no Ready after 300 s: %s\n", main ? main->GetStatusText().toStdString().c_str() : "");
            std::_Exit(1);
        }
    });
    check.start(1);
    return app.exec();
}

// Opens `path` under the Qt platform `platform` and waits for "Ready" with `images` files in the
// package (an image, or the header of a file of a series not shown yet), noting the longest gap
// between the timeouts of a 10 ms timer until then; then, when asked, switches Hide Patient Data
// `toggles` times, timing each until its paints are done.
int ShapeChild(int argc, char** argv, const std::string& path, int images, const std::string& logFolder, int toggles,
               const std::string& platform)
{
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    FreshProcess::OffscreenApplication app(argc, argv);
    BenchApp viewer(logFolder);
    if (!viewer.InitInstance({"kastorin", QString::fromStdString(path)}))
        return 1;
    const std::int64_t start = MonotonicNs();
    // The longest gap between two timeouts, when it began, and how long of it this thread waited
    // for a processor: on a busy machine that, not the viewer, may be the gap. The wait for the
    // first timeout holds the window's first showing, the same whatever the folder: not counted.
    std::int64_t lastTick = -1, lastWait = -1;
    std::int64_t longestGap = 0, longestFrom = start, longestWaited = -1;
    const auto endGap = [&](std::int64_t now) {
        const std::int64_t waited = RunQueueWaitNs();
        if (lastTick >= 0 && now - lastTick > longestGap)
        {
            longestGap = now - lastTick;
            longestFrom = lastTick;
            longestWaited = waited >= 0 && lastWait >= 0 ? waited - lastWait : -1;
        }
        lastTick = now;
        lastWait = waited;
    };
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { endGap(MonotonicNs()); });
    tick.start(kTickMs);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        CMainFrame* main = viewer.GetMainFrame();
        // A series not shown keeps the headers of its later files until it is.
        const auto count = [&] {
            std::size_t sum = 0;
            for (const auto& series : viewer.GetDicomPackage()->GetAllSeries())
                sum += std::size_t(series->GetImageCount()) + series->GetPendingPreInfoCount();
            return sum;
        };
        // Folders of 10,000 series of two slices each have taken over 250 s.
        if (MonotonicNs() - start > 900'000'000'000LL)
        {
            if (main)
                std::fprintf(stderr,
                             "no Ready after 900 s: \"%s\", scanning %d, loading %d, files pending %d, %zu of %d "
                             "images and headers\n",
                             main->GetStatusText().toStdString().c_str(), int(main->IsScanning()),
                             int(bool(main->GetLoadingSeries())), int(!main->GetPendingFiles().IsEmpty()), count(),
                             images);
            std::_Exit(1);
        }
        if (!main || main->IsScanning() || main->GetLoadingSeries() || !main->GetPendingFiles().IsEmpty() ||
            main->GetStatusText() != "Ready" || count() != std::size_t(images))
            return;
        check.stop();
        const std::int64_t ready = MonotonicNs();
        endGap(ready);
        std::printf("ready %lld late %lld from %lld waited %lld worked %lld\n", static_cast<long long>(ready),
                    static_cast<long long>(std::max<std::int64_t>(0, longestGap - kTickMs * 1'000'000LL)),
                    static_cast<long long>(longestFrom), static_cast<long long>(longestWaited),
                    static_cast<long long>(OnProcessorNs()));
        for (int t = 0; t < toggles; ++t)
        {
            const std::int64_t before = MonotonicNs();
            main->ExecuteCommand(ID_HIDE_PATIENT_DATA);
            QCoreApplication::processEvents(); // the paints it asked for
            std::printf("toggle %lld\n", static_cast<long long>(MonotonicNs() - before));
        }
        std::fflush(stdout);
        std::_Exit(0);
    });
    check.start(1);
    return app.exec();
}

// ---- the parent -----------------------------------------------------------------------------

struct ChildRun
{
    bool ok = false;
    std::vector<double> togglesMs;
    double firstMs = 0;
    double readyMs = 0;
    double lateMs = 0;        ///< the 10 ms timer's longest gap less 10 ms
    double lateFromMs = 0;    ///< when that gap began
    double lateWaitedMs = -1; ///< how long of it the interface thread waited for a processor; -1 unknown
    double workedMs = -1;     ///< how long the interface thread ran until Ready; -1 unknown
    double sysS = 0;
    double userS = 0;
    long minorFaults = 0;
    long majorFaults = 0;
    double peakMB = 0;
};

// `arguments[0]` is the executable; `tick`, when given, is called every 50 ms while it runs.
ChildRun RunChild(const std::vector<std::string>& arguments, const std::function<void(pid_t)>& tick = {})
{
    const FreshProcess::Child child = FreshProcess::RunProgram(arguments.front(), arguments, tick);
    ChildRun run;
    // The viewer prints lines of its own; the figures are on the line the child ends with.
    std::istringstream lines(child.output);
    for (std::string line; std::getline(lines, line);)
    {
        long long first = 0, ready = 0, late = 0, from = 0, waited = 0, worked = -1;
        // Previous builds' children may not say how long their interface thread worked.
        if (std::sscanf(line.c_str(), "ready %lld late %lld from %lld waited %lld worked %lld", &ready, &late, &from,
                        &waited, &worked) >= 4)
        {
            run.readyMs = double(ready - child.startNs) / 1e6;
            run.lateMs = double(late) / 1e6;
            run.lateFromMs = double(from - child.startNs) / 1e6;
            run.lateWaitedMs = waited < 0 ? -1.0 : double(waited) / 1e6;
            run.workedMs = worked < 0 ? -1.0 : double(worked) / 1e6;
            run.ok = true;
        }
        else if (std::sscanf(line.c_str(), "first %lld ready %lld", &first, &ready) == 2)
        {
            run.firstMs = double(first - child.startNs) / 1e6;
            run.readyMs = double(ready - child.startNs) / 1e6;
            run.ok = true;
        }
        else if (std::sscanf(line.c_str(), "ready %lld", &ready) == 1)
        {
            run.readyMs = double(ready - child.startNs) / 1e6;
            run.ok = true;
        }
        else if (std::sscanf(line.c_str(), "toggle %lld", &ready) == 1)
            run.togglesMs.push_back(double(ready) / 1e6);
    }
    run.ok = run.ok && child.exitedZero;
    const rusage& usage = child.usage;
    run.sysS = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    run.userS = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    run.minorFaults = usage.ru_minflt;
    run.majorFaults = usage.ru_majflt;
    run.peakMB = double(usage.ru_maxrss) / 1024.0;
    return run;
}

template <class F>
double Median(const std::vector<ChildRun>& runs, F field)
{
    std::vector<double> values;
    for (const ChildRun& run : runs)
        values.push_back(double(field(run)));
    return FreshProcess::Median(values);
}

using FreshProcess::WarmFileCache;

struct SizeResult
{
    int slices = 0;
    double bareMs = 0;
    double firstMs = 0;
    double readyMs = 0;
};

bool MeasureSize(int slices, int runs, const fs::path& scratch, SizeResult& result)
{
    const fs::path folder = scratch / ("slices-" + std::to_string(slices));
    const fs::path logs = scratch / "logs";
    if (!WriteSeries(folder, slices))
    {
        std::fprintf(stderr, "cannot write %s\n", folder.string().c_str());
        return false;
    }
    WarmFileCache(folder);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<ChildRun> bare, open;
    for (int r = 0; r < runs; ++r)
    {
        // Turn about, so that a drift of the machine's speed touches both alike.
        bare.push_back(RunChild({self, "--child-bare", folder.string()}));
        open.push_back(
            RunChild({self, "--child-open", folder.string(), std::to_string(slices), logs.string(), "paint"}));
        if (!bare.back().ok || !open.back().ok)
        {
            std::fprintf(stderr, "a child failed (%d slices)\n", slices);
            return false;
        }
        std::printf("  %d slices, run %d: bare loop %.0f ms; viewer first image %.0f ms, Ready %.0f ms\n", slices,
                    r + 1, bare.back().readyMs, open.back().firstMs, open.back().readyMs);
    }
    fs::remove_all(folder);

    const auto ms = [](const ChildRun& run) { return run.readyMs; };
    const auto sys = [](const ChildRun& run) { return run.sysS; };
    const auto user = [](const ChildRun& run) { return run.userS; };
    const auto faults = [](const ChildRun& run) { return run.minorFaults + run.majorFaults; };
    result.slices = slices;
    result.bareMs = Median(bare, ms);
    result.readyMs = Median(open, ms);
    result.firstMs = Median(open, [](const ChildRun& run) { return run.firstMs; });
    std::printf("%5d slices | bare loop %7.0f ms (%.2f ms/slice, sys %.2f s, user %.2f s, %ld faults) | viewer: "
                "first image %5.0f ms, Ready %7.0f ms (%.2f ms/slice, sys %.2f s, user %.2f s, %ld faults) | "
                "Ready / bare %.2f (target <= 0.5)\n",
                slices, result.bareMs, result.bareMs / slices, Median(bare, sys), Median(bare, user),
                long(Median(bare, faults)), result.firstMs, result.readyMs, result.readyMs / slices, Median(open, sys),
                Median(open, user), long(Median(open, faults)), result.readyMs / result.bareMs);
    std::fflush(stdout);
    return true;
}

// One file of `frames` 1 x 1 frames against the same pixels as one frame, each opened in fresh
// processes, turn about; false when a child fails.
bool MeasureFrames(int frames, int runs, const fs::path& scratch)
{
    const fs::path multi = scratch / ("frames-" + std::to_string(frames));
    const fs::path single = scratch / ("pixels-" + std::to_string(frames));
    const fs::path logs = scratch / "logs";
    if (!WriteFrames(multi, frames, false) || !WriteFrames(single, frames, true))
    {
        std::fprintf(stderr, "cannot write the files of %d frames\n", frames);
        return false;
    }
    const auto size = [](const fs::path& folder) { return double(fs::file_size(folder / "frames.dcm")) / 1024.0; };
    std::printf("%d frames of 1 x 1 in one deflated file of %.1f KB; the same pixels as one frame: %.1f KB\n", frames,
                size(multi), size(single));
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<ChildRun> one, many;
    for (int r = 0; r < runs; ++r)
    {
        one.push_back(RunChild({self, "--child-open", single.string(), "1", logs.string(), "any"}));
        many.push_back(RunChild({self, "--child-open", multi.string(), std::to_string(frames), logs.string(), "any"}));
        if (!one.back().ok || !many.back().ok)
        {
            std::fprintf(stderr, "a child failed (%d frames)\n", frames);
            return false;
        }
        std::printf(
            "  %d frames, run %d: one frame Ready %.0f ms, peak %.0f MB; %d frames Ready %.0f ms, peak %.0f MB\n",
            frames, r + 1, one.back().readyMs, one.back().peakMB, frames, many.back().readyMs, many.back().peakMB);
    }
    fs::remove_all(multi);
    fs::remove_all(single);

    const auto ms = [](const ChildRun& run) { return run.readyMs; };
    const auto peak = [](const ChildRun& run) { return run.peakMB; };
    const auto user = [](const ChildRun& run) { return run.userS; };
    const double readyMs = Median(many, ms);
    const double peakMB = Median(many, peak);
    std::printf("%8d frames | Ready %7.0f ms (user %.2f s), peak %6.0f MB | same pixels as one frame: Ready %5.0f ms, "
                "peak %4.0f MB | %.1f x the time, +%.0f MB (%.0f bytes a frame)\n",
                frames, readyMs, Median(many, user), peakMB, Median(one, ms), Median(one, peak),
                readyMs / Median(one, ms), peakMB - Median(one, peak),
                (peakMB - Median(one, peak)) * 1024.0 * 1024.0 / frames);
    if (frames >= 1000000)
    {
        const auto verdict = [](bool met) { return met ? "met" : "missed"; };
        std::printf("a million frames: Ready %.0f ms (target <= 5000): %s; peak %.0f MB (target <= 300): %s\n", readyMs,
                    verdict(readyMs <= 5000.0), peakMB, verdict(peakMB <= 300.0));
    }
    std::fflush(stdout);
    return true;
}

struct ShapeResult
{
    std::string shape;
    int count = 0;
    std::string platform;
    double readyMs = 0;
    double peerMs = 0;
    ChildRun late;        ///< the run of the median lateness
    ChildRun peerLate;    ///< the same for the slices
    double toggleMs = -1; ///< the slowest of the toggles' medians; -1 without toggles
    double workedMs = -1; ///< how long the interface thread ran until Ready, median; -1 unknown
    double peerWorkedMs = -1;
};

// "late 336 ms from 4.8 s, 286 ms of it waiting for a processor"
std::string LateText(const ChildRun& run)
{
    char text[160];
    std::snprintf(text, sizeof text, "late %.0f ms from %.1f s", run.lateMs, run.lateFromMs / 1e3);
    std::string result = text;
    if (run.lateWaitedMs >= 0)
    {
        std::snprintf(text, sizeof text, ", %.0f ms of it waiting for a processor", run.lateWaitedMs);
        result += text;
    }
    return result;
}

const ChildRun& MedianLateRun(const std::vector<ChildRun>& runs)
{
    std::vector<const ChildRun*> sorted;
    for (const ChildRun& run : runs)
        sorted.push_back(&run);
    std::sort(sorted.begin(), sorted.end(), [](const ChildRun* a, const ChildRun* b) { return a->lateMs < b->lateMs; });
    return *sorted[sorted.size() / 2];
}

// The shape of `count` records against as many slices of one series, in fresh processes turn about,
// under each Qt platform of `platforms`: one result each.
bool MeasureShape(const std::string& shape, int count, int runs, const std::vector<std::string>& platforms,
                  const fs::path& scratch, std::vector<ShapeResult>& results)
{
    const fs::path folder = scratch / (shape + "-" + std::to_string(count));
    const fs::path peer = scratch / ("slices-" + std::to_string(count));
    const fs::path logs = scratch / "logs";
    const std::int64_t writeStart = MonotonicNs();
    if (!ManyRecords::Write(shape, folder, count) || (!fs::exists(peer) && !ManyRecords::Write("slices", peer, count)))
    {
        std::fprintf(stderr, "cannot write %s\n", folder.string().c_str());
        return false;
    }
    WarmFileCache(shape == "dicomdir" ? folder / "DATA" : folder);
    WarmFileCache(peer);
    std::printf("  %s %d written and read once in %.1f s\n", shape.c_str(), count,
                double(MonotonicNs() - writeStart) / 1e9);
    const int toggles = shape == "patients" || shape == "patient-folders" ? 5 : 0;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string images = std::to_string(count);
    for (const std::string& platform : platforms)
    {
        std::vector<ChildRun> many, slices;
        for (int r = 0; r < runs; ++r)
        {
            slices.push_back(RunChild({self, "--child-shape", peer.string(), images, logs.string(), "0", platform}));
            many.push_back(RunChild({self, "--child-shape", ManyRecords::OpenPath(shape, folder).string(), images,
                                     logs.string(), std::to_string(toggles), platform}));
            if (!slices.back().ok || !many.back().ok)
            {
                std::fprintf(stderr, "a child failed (%s %d, %s)\n", shape.c_str(), count, platform.c_str());
                return false;
            }
            std::printf("  %s %d %s, run %d: Ready %.0f ms, interface thread %.0f ms, %s; %d slices of one series "
                        "Ready %.0f ms, interface thread %.0f ms, %s",
                        shape.c_str(), count, platform.c_str(), r + 1, many.back().readyMs, many.back().workedMs,
                        LateText(many.back()).c_str(), count, slices.back().readyMs, slices.back().workedMs,
                        LateText(slices.back()).c_str());
            for (const double toggle : many.back().togglesMs)
                std::printf("; toggle %.1f ms", toggle);
            std::printf("\n");
            std::fflush(stdout);
        }
        const auto ms = [](const ChildRun& run) { return run.readyMs; };
        const auto worked = [](const ChildRun& run) { return run.workedMs; };
        ShapeResult result{shape,
                           count,
                           platform,
                           Median(many, ms),
                           Median(slices, ms),
                           MedianLateRun(many),
                           MedianLateRun(slices),
                           -1,
                           Median(many, worked),
                           Median(slices, worked)};
        for (int t = 0; t < toggles; ++t)
        {
            std::vector<double> values;
            for (const ChildRun& run : many)
                if (t < int(run.togglesMs.size()))
                    values.push_back(run.togglesMs[std::size_t(t)]);
            result.toggleMs = std::max(result.toggleMs, FreshProcess::Median(values));
        }
        results.push_back(result);
    }
    fs::remove_all(folder);
    return true;
}

// A row of the comparison with previous builds: the figure of this build and of one previous build.
struct CompareRow
{
    std::string shape;
    std::string load; ///< "quiet" or "busy"
    std::string previous;
    std::string unit; ///< "ms" of the viewer's start to its exit, or "ms late"
    double own = 0;
    double theirs = 0;
    double most = 1.10; ///< the target for own / theirs
};

// As many programs as processors, each spinning on a processor at the benchmark's priority (the
// viewer's), for as long as the object lives; they end with the benchmark should that be killed.
class BusyPrograms
{
public:
    explicit BusyPrograms(bool start)
    {
        const long processors = start ? ::sysconf(_SC_NPROCESSORS_ONLN) : 0;
        for (long k = 0; k < processors; ++k)
        {
            const pid_t pid = ::fork();
            if (pid == 0)
            {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (volatile std::uint64_t spin = 0;; spin = spin + 1)
                {
                }
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~BusyPrograms()
    {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    BusyPrograms(const BusyPrograms&) = delete;
    BusyPrograms& operator=(const BusyPrograms&) = delete;

private:
    std::vector<pid_t> m_pids;
};

// The open of "slice-folders:count" under X while the main window is resized every 50 ms, by each
// of `previous` (bench_open_folder of other builds) and then by this build, in each of `runs`
// rounds: within a round this build opens again until it has been resized as often as the previous
// build resized most, so that its lateness, the worst of its opens, is that of as many resizes (a
// faster open is resized fewer times). `load` names the programs beside it ("quiet", "busy").
// Prints each run and the figures against the targets, and adds a row per previous build to `rows`.
// False when a child failed or its window was never resized.
bool MeasureResize(int count, int runs, const std::vector<std::string>& previous, const fs::path& scratch,
                   const std::string& load, std::vector<CompareRow>& rows)
{
    WindowResizer resizer;
    if (!resizer.Connected())
    {
        std::fprintf(stderr, "resize:%d needs X: DISPLAY names no display (--xvfb starts one)\n", count);
        return false;
    }
    const fs::path folder = scratch / ("slice-folders-" + std::to_string(count));
    const fs::path logs = scratch / "logs";
    if (!fs::exists(folder) && !ManyRecords::Write("slice-folders", folder, count))
    {
        std::fprintf(stderr, "cannot write %s\n", folder.string().c_str());
        return false;
    }
    WarmFileCache(folder);
    std::vector<std::string> builds = {fs::read_symlink("/proc/self/exe").string()};
    builds.insert(builds.end(), previous.begin(), previous.end());
    const auto name = [&builds](std::size_t b) { return b == 0 ? std::string("this build") : builds[b]; };
    std::vector<std::vector<ChildRun>> late(builds.size());
    std::vector<int> ownResizes, theirResizes;
    const auto open = [&](std::size_t b, int r, ChildRun& run, int& resizes) {
        run = RunChild({builds[b], "--child-shape", folder.string(), std::to_string(count), logs.string(), "0", "xcb"},
                       [&resizer](pid_t pid) { resizer.Step(pid); });
        resizes = resizer.Resizes();
        if (!run.ok || resizes == 0)
        {
            std::fprintf(stderr, "%s failed or showed no window to resize (resize %d)\n", name(b).c_str(), count);
            return false;
        }
        std::printf("  resize %d %s, round %d, %s: Ready %.0f ms, %d sizes, %s, %ld page faults\n", count,
                    load.c_str(), r + 1, name(b).c_str(), run.readyMs, resizes, LateText(run).c_str(),
                    run.minorFaults + run.majorFaults);
        std::fflush(stdout);
        return true;
    };
    for (int r = 0; r < runs; ++r)
    {
        int most = 0;
        for (std::size_t b = 1; b < builds.size(); ++b)
        {
            ChildRun run;
            int resizes = 0;
            if (!open(b, r, run, resizes))
                return false;
            late[b].push_back(run);
            most = std::max(most, resizes);
        }
        // The worst of this build's opens until it has been resized as often (ten opens at most).
        ChildRun worst;
        int resized = 0;
        for (int k = 0; k < 10 && (k == 0 || resized < most); ++k)
        {
            ChildRun run;
            int resizes = 0;
            if (!open(0, r, run, resizes))
                return false;
            resized += resizes;
            if (k == 0 || run.lateMs > worst.lateMs)
                worst = run;
        }
        late[0].push_back(worst);
        ownResizes.push_back(resized);
        theirResizes.push_back(most);
    }

    const auto verdict = [](bool met) { return met ? "met" : "missed"; };
    const auto worstOf = [](const std::vector<ChildRun>& all) {
        double most = 0;
        for (const ChildRun& run : all)
            most = std::max(most, run.lateMs);
        return most;
    };
    std::vector<double> resizedOwn(ownResizes.begin(), ownResizes.end());
    std::vector<double> resizedTheirs(theirResizes.begin(), theirResizes.end());
    const ChildRun& own = MedianLateRun(late[0]);
    std::printf("resize %6d %-5s | lateness while resized (median of %d rounds, each the worst of %.0f sizes; target "
                "<= 100 ms): %s (worst of the rounds %.0f ms): %s\n",
                count, load.c_str(), runs, FreshProcess::Median(resizedOwn), LateText(own).c_str(), worstOf(late[0]),
                verdict(own.lateMs <= 100.0));
    if (builds.size() == 1)
        std::printf("resize %6d %-5s | no previous build measured (--previous its bench_open_folder)\n", count,
                    load.c_str());
    for (std::size_t b = 1; b < builds.size(); ++b)
    {
        const ChildRun& theirs = MedianLateRun(late[b]);
        std::printf("resize %6d %-5s | %s (%.0f sizes a round): %s (worst of the rounds %.0f ms) | this build's "
                    "median %.2f of it (target <= 1.10): %s\n",
                    count, load.c_str(), builds[b].c_str(), FreshProcess::Median(resizedTheirs),
                    LateText(theirs).c_str(), worstOf(late[b]), theirs.lateMs > 0 ? own.lateMs / theirs.lateMs : 0.0,
                    verdict(own.lateMs <= 1.1 * theirs.lateMs));
        rows.push_back({"resize:" + std::to_string(count), load, builds[b], "ms late", own.lateMs, theirs.lateMs});
    }
    std::fflush(stdout);
    return true;
}

// ---- this build's viewer against previous builds' ----------------------------------------------

// A previous build: its viewer and its bench_open_folder.
struct Build
{
    std::string name;
    fs::path viewer;
    fs::path bench;
};

// A build folder, or a build's bench_open_folder (BUILD/bench/bench_open_folder, the viewer in
// BUILD/bin/kastorin).
bool FindBuild(const std::string& given, Build& build)
{
    std::error_code error;
    const fs::path path = fs::absolute(given, error);
    const fs::path root = fs::is_directory(path) ? path : path.parent_path().parent_path();
    build.bench = fs::is_directory(path) ? root / "bench" / "bench_open_folder" : path;
    build.viewer = root / "bin" / "kastorin";
    build.name = root.filename().string();
    return fs::exists(build.viewer) && fs::exists(build.bench);
}

// The viewer started as a user starts it, `kastorin --close-when-ready PATH` (offscreen): from the
// fork to its exit, in ms, with the images it said its series hold; false when it did not reach
// "Ready" and exit with status 0.
bool TimeViewer(const fs::path& viewer, const fs::path& path, double& ms, long& images)
{
    const FreshProcess::Child child =
        FreshProcess::RunProgram(viewer.string(), {viewer.string(), "--close-when-ready", path.string()});
    ms = double(child.endNs - child.startNs) / 1e6;
    images = 0;
    bool ready = false;
    std::istringstream lines(child.output);
    for (std::string line; std::getline(lines, line);)
    {
        char uid[128];
        long count = 0;
        if (line.rfind("status: Ready", 0) == 0)
            ready = true;
        else if (std::sscanf(line.c_str(), "series %127s %ld", uid, &count) == 2)
            images += count;
    }
    return child.exitedZero && ready;
}

// Hard links to the first `count` files of `source` in `folder`, or (`apart`) each in a folder of
// its own; copies where links cannot be made.
bool LinkSlices(const fs::path& source, const fs::path& folder, int count, bool apart)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::vector<std::string> files = SeriesFiles(source);
    if (int(files.size()) < count)
        return false;
    for (int k = 0; k < count; ++k)
    {
        const fs::path from = files[std::size_t(k)];
        fs::path to = folder;
        if (apart)
        {
            char sub[32];
            std::snprintf(sub, sizeof sub, "F%05d", k);
            to /= sub;
            fs::create_directories(to);
        }
        to /= from.filename();
        std::error_code error;
        fs::create_hard_link(from, to, error);
        if (error && !fs::copy_file(from, to, error))
            return false;
    }
    return true;
}

// Writes the shape of the comparison into `scratch` and gives the path to open: "ct:N" one series
// of N CT slices of 512 x 512 in one folder, "ct-folders:N" the same with each slice in a folder of
// its own, "patients:N" N patients of one image each in one folder, "jpeg2000:N" N slices of
// 4096 x 4096 in JPEG 2000, "rle:N" N slices of 512 x 512 in RLE, "frames:N" one deflated file of N
// frames of 1 x 1.
bool WriteCompareShape(const std::string& shape, int count, const fs::path& scratch, int slicesAtMost, fs::path& path)
{
    const fs::path ct = scratch / "ct-source";
    path = scratch / ("compare-" + shape + "-" + std::to_string(count));
    if (shape == "ct" || shape == "ct-folders")
    {
        if (!fs::exists(ct) && !WriteSeries(ct, slicesAtMost))
            return false;
        return LinkSlices(ct, path, count, shape == "ct-folders");
    }
    if (shape == "patients")
        return ManyRecords::Write("patients", path, count);
    if (shape == "jpeg2000")
        return FreshProcess::WriteBodySeries(path, count, 4096, EXS_JPEG2000LosslessOnly);
    if (shape == "rle")
        return FreshProcess::WriteBodySeries(path, count, 512, EXS_RLELossless);
    if (shape == "frames")
        return WriteFrames(path, count, false);
    return false;
}

bool IsCompareShape(const std::string& shape)
{
    for (const char* known : {"ct", "ct-folders", "patients", "jpeg2000", "rle", "frames", "resize"})
        if (shape == known)
            return true;
    return false;
}

// Each shape opened by this build's viewer and by each previous build's, as a user starts them, in
// turn within each run (the first turning), quiet and beside as many busy programs as processors
// (`loads`); the medians of the start to the exit are held against each other (target: within
// 1.1 x). The resize runs the builds' benchmarks under X (MeasureResize). Rows go to `rows`.
bool Compare(const std::vector<std::pair<std::string, int>>& shapes, const std::vector<std::string>& loads, int runs,
             const std::vector<Build>& previous, const fs::path& scratch, std::vector<CompareRow>& rows)
{
    Build own;
    own.name = "this build";
    own.bench = fs::read_symlink("/proc/self/exe");
    own.viewer = own.bench.parent_path().parent_path() / "bin" / "kastorin";
    if (!fs::exists(own.viewer))
    {
        std::fprintf(stderr, "no viewer beside this benchmark: %s\n", own.viewer.string().c_str());
        return false;
    }
    std::vector<Build> builds = {own};
    builds.insert(builds.end(), previous.begin(), previous.end());
    int slicesAtMost = 0;
    for (const auto& [shape, count] : shapes)
        if (shape == "ct" || shape == "ct-folders")
            slicesAtMost = std::max(slicesAtMost, count);
    // As a user starts it: on no display of its own, with OpenMP's policy its main chooses.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("OMP_WAIT_POLICY");
    for (const auto& [shape, count] : shapes)
    {
        const std::string label = shape + ":" + std::to_string(count);
        if (shape == "resize")
        {
            std::vector<std::string> benches;
            for (const Build& build : previous)
                benches.push_back(build.bench.string());
            for (const std::string& load : loads)
            {
                const BusyPrograms busy(load == "busy");
                if (!MeasureResize(count, runs, benches, scratch, load, rows))
                    return false;
            }
            continue;
        }
        fs::path path;
        const std::int64_t writeStart = MonotonicNs();
        if (!WriteCompareShape(shape, count, scratch, slicesAtMost, path))
        {
            std::fprintf(stderr, "cannot write %s\n", label.c_str());
            return false;
        }
        WarmFileCache(path);
        std::printf("  %s written and read once in %.1f s\n", label.c_str(), double(MonotonicNs() - writeStart) / 1e9);
        for (const std::string& load : loads)
        {
            const BusyPrograms busy(load == "busy");
            std::vector<std::vector<double>> times(builds.size());
            for (int r = 0; r < runs; ++r)
            {
                std::printf("  %s %s, run %d:", label.c_str(), load.c_str(), r + 1);
                for (std::size_t k = 0; k < builds.size(); ++k)
                {
                    const std::size_t b = (k + std::size_t(r)) % builds.size();
                    double ms = 0;
                    long images = 0;
                    if (!TimeViewer(builds[b].viewer, path, ms, images))
                    {
                        std::fprintf(stderr, "\n%s did not reach Ready on %s\n", builds[b].viewer.string().c_str(),
                                     label.c_str());
                        return false;
                    }
                    times[b].push_back(ms);
                    std::printf(" %s %.0f ms (%ld images)%s", builds[b].name.c_str(), ms, images,
                                k + 1 < builds.size() ? ";" : "\n");
                }
                std::fflush(stdout);
            }
            for (std::size_t b = 1; b < builds.size(); ++b)
                rows.push_back({label, load, builds[b].name, "ms", FreshProcess::Median(times[0]),
                                FreshProcess::Median(times[b])});
        }
        fs::remove_all(path);
    }
    return true;
}

void PrintCompareRows(const std::vector<CompareRow>& rows)
{
    std::printf("\nshape             load  | this build      | previous build                  | ratio | target\n");
    for (const CompareRow& row : rows)
    {
        const double ratio = row.theirs > 0 ? row.own / row.theirs : 0.0;
        std::printf("%-17s %-5s | %8.0f %-6s | %-18s %8.0f %-4s | %5.2f | <= %.2f %s\n", row.shape.c_str(),
                    row.load.c_str(), row.own, row.unit.c_str(), row.previous.c_str(), row.theirs,
                    row.unit == "ms" ? "ms" : "late", ratio, row.most, row.own <= row.most * row.theirs ? "met" : "missed");
    }
}

// An X server of its own for the runs under X: Xvfb on the first free display, which DISPLAY then
// names; it ends with this object, or with the benchmark should that be killed.
class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }

    bool Start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(fds[0]);
            if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0)
            {
                ::dup2(quiet, STDOUT_FILENO);
                ::dup2(quiet, STDERR_FILENO);
            }
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(fds[1]);
        // Xvfb writes the display's number once it takes connections.
        std::string number;
        for (char c; m_pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n';)
            number += c;
        ::close(fds[0]);
        if (number.empty())
            return false;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

private:
    pid_t m_pid = -1;
};

std::vector<int> ParseSizes(const std::string& text)
{
    std::vector<int> sizes;
    for (const std::string& item : FreshProcess::SplitList(text))
        if (const int n = std::atoi(item.c_str()); n > 0)
            sizes.push_back(n);
    return sizes;
}
} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--child-bare")
        return BareLoopChild(args[1]);
    // The children start as the viewer's main starts it.
    if (FreshProcess::IsChild(args, "--child-open", 5, argv))
        return OpenChild(argc, argv, args[1], std::atoi(args[2].c_str()), args[3], args[4] == "paint");
    if (FreshProcess::IsChild(args, "--child-shape", 6, argv))
        return ShapeChild(argc, argv, args[1], std::atoi(args[2].c_str()), args[3], std::atoi(args[4].c_str()),
                          args[5]);
    if (args.size() == 3 && args[0] == "--write")
        return WriteSeries(args[1], std::atoi(args[2].c_str())) ? 0 : 1;
    if (args.size() == 4 && args[0] == "--write-shape" && ManyRecords::IsShape(args[1]))
        return ManyRecords::Write(args[1], args[2], std::atoi(args[3].c_str())) ? 0 : 1;
    if (args.size() == 3 && args[0] == "--write-frames")
        return WriteFrames(args[1], std::atoi(args[2].c_str()), false) ? 0 : 1;

    std::vector<int> sizes = {300, 1000, 3000};
    std::vector<int> frameCounts;
    std::vector<std::pair<std::string, int>> shapes;
    std::vector<std::pair<std::string, int>> compared;
    std::vector<std::string> loads = {"quiet", "busy"};
    std::vector<std::string> previous;
    int runs = 5;
    bool xvfb = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--xvfb")
        {
            xvfb = true;
            continue;
        }
        if (i + 1 == args.size())
            break;
        const std::string& option = args[i++];
        if (option == "--slices")
            sizes = ParseSizes(args[i]);
        else if (option == "--frames")
            frameCounts = ParseSizes(args[i]);
        else if (option == "--runs")
            runs = std::max(1, std::atoi(args[i].c_str()));
        else if (option == "--previous")
            previous = FreshProcess::SplitList(args[i]);
        else if (option == "--load")
            loads = FreshProcess::SplitList(args[i]);
        else if (option == "--compare")
        {
            for (const std::string& item : FreshProcess::SplitList(args[i]))
            {
                const std::size_t colon = item.find(':');
                const std::string shape = item.substr(0, colon);
                const int count = colon == std::string::npos ? 0 : std::atoi(item.c_str() + colon + 1);
                if (!IsCompareShape(shape) || count <= 0)
                {
                    std::fprintf(stderr, "unknown shape to compare %s\n", item.c_str());
                    return 2;
                }
                compared.emplace_back(shape, count);
            }
        }
        else if (option == "--shapes")
        {
            for (const std::string& item : FreshProcess::SplitList(args[i]))
            {
                const std::size_t colon = item.find(':');
                const std::string shape = item.substr(0, colon);
                const int count = colon == std::string::npos ? 0 : std::atoi(item.c_str() + colon + 1);
                if ((!ManyRecords::IsShape(shape) && shape != "resize") || count <= 0)
                {
                    std::fprintf(stderr, "unknown shape %s\n", item.c_str());
                    return 2;
                }
                shapes.emplace_back(shape, count);
            }
        }
    }

    const fs::path scratch = fs::temp_directory_path() / ("kastorin-bench-open-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("%d processors, load average %.2f %.2f %.2f; medians of %d fresh processes each\n",
                int(::sysconf(_SC_NPROCESSORS_ONLN)), load[0], load[1], load[2], runs);
    const auto verdict = [](bool met) { return met ? "met" : "missed"; };
    if (!previous.empty() && shapes.empty())
    {
        std::vector<Build> builds;
        for (const std::string& given : previous)
        {
            Build build;
            if (!FindBuild(given, build))
            {
                std::fprintf(stderr, "%s names no build with bin/kastorin and bench/bench_open_folder\n", given.c_str());
                fs::remove_all(scratch);
                return 2;
            }
            builds.push_back(build);
        }
        VirtualDisplay display;
        if (xvfb && !display.Start())
        {
            std::fprintf(stderr, "cannot start Xvfb\n");
            fs::remove_all(scratch);
            return 1;
        }
        if (compared.empty())
        {
            compared = {{"ct", 1000},      {"ct", 3000}, {"ct-folders", 3000}, {"patients", 3000},
                        {"jpeg2000", 12}, {"rle", 1000}, {"frames", 200000}};
            if (const char* x = std::getenv("DISPLAY"); x && *x)
                compared.emplace_back("resize", 3000);
            else
                std::printf("resize:3000 left out: DISPLAY is not set (--xvfb starts a virtual display)\n");
        }
        std::vector<CompareRow> rows;
        const bool ok = Compare(compared, loads, runs, builds, scratch, rows);
        fs::remove_all(scratch);
        PrintCompareRows(rows);
        ::getloadavg(load, 3);
        std::printf("load average at the end %.2f %.2f %.2f\n", load[0], load[1], load[2]);
        return ok ? 0 : 1;
    }
    if (!shapes.empty())
    {
        VirtualDisplay display;
        if (xvfb && !display.Start())
        {
            std::fprintf(stderr, "cannot start Xvfb\n");
            fs::remove_all(scratch);
            return 1;
        }
        std::vector<std::string> platforms = {"offscreen"};
        if (const char* x = std::getenv("DISPLAY"); x && *x)
        {
            platforms.push_back("xcb");
            std::printf("under offscreen Qt and under X on display %s%s\n", x, xvfb ? " (Xvfb)" : "");
        }
        else
            std::printf("under offscreen Qt only: DISPLAY is not set (--xvfb starts a virtual display)\n");
        std::vector<ShapeResult> results;
        std::vector<CompareRow> rows;
        for (const auto& [shape, count] : shapes)
        {
            if (shape == "resize" ? !MeasureResize(count, runs, previous, scratch, "quiet", rows)
                                  : !MeasureShape(shape, count, runs, platforms, scratch, results))
            {
                fs::remove_all(scratch);
                return 1;
            }
        }
        fs::remove_all(scratch);
        for (const ShapeResult& result : results)
        {
            std::printf("%-14s %6d %-9s | Ready %7.0f ms | %d slices of one series %6.0f ms | %.2f of it (target <= "
                        "1.30): %s | the interface thread ran %.0f ms, for the slices %.0f ms\n",
                        result.shape.c_str(), result.count, result.platform.c_str(), result.readyMs, result.count,
                        result.peerMs, result.readyMs / result.peerMs, verdict(result.readyMs <= 1.3 * result.peerMs),
                        result.workedMs, result.peerWorkedMs);
            std::printf("%-14s %6d %-9s | lateness (target <= 100 ms): %s: %s | the slices': %s: %s\n",
                        result.shape.c_str(), result.count, result.platform.c_str(), LateText(result.late).c_str(),
                        verdict(result.late.lateMs <= 100.0), LateText(result.peerLate).c_str(),
                        verdict(result.peerLate.lateMs <= 100.0));
            if (result.toggleMs >= 0)
                std::printf("%-14s %6d %-9s | Hide Patient Data toggle %.1f ms (slowest median of 5; target < 100): "
                            "%s\n",
                            result.shape.c_str(), result.count, result.platform.c_str(), result.toggleMs,
                            verdict(result.toggleMs < 100.0));
        }
        ::getloadavg(load, 3);
        std::printf("load average at the end %.2f %.2f %.2f\n", load[0], load[1], load[2]);
        return 0;
    }
    if (!frameCounts.empty())
    {
        bool ok = true;
        for (const int frames : frameCounts)
            ok = ok && MeasureFrames(frames, runs, scratch);
        fs::remove_all(scratch);
        return ok ? 0 : 1;
    }
    std::vector<SizeResult> results;
    for (const int slices : sizes)
    {
        SizeResult result;
        if (!MeasureSize(slices, runs, scratch, result))
        {
            fs::remove_all(scratch);
            return 1;
        }
        results.push_back(result);
    }
    fs::remove_all(scratch);

    for (const SizeResult& result : results)
        if (result.slices >= 1000)
            std::printf("Ready at %d slices: %.2f of the bare loop (target <= 0.50): %s\n", result.slices,
                        result.readyMs / result.bareMs, verdict(result.readyMs <= 0.5 * result.bareMs));
    if (results.size() >= 2)
    {
        const SizeResult& small = results.front();
        const SizeResult& large = results.back();
        const double growth = (large.readyMs / large.slices) / (small.readyMs / small.slices);
        std::printf("cost per slice at %d against %d slices: %.2f (flat: <= 1.20): %s\n", large.slices, small.slices,
                    growth, verdict(growth <= 1.2));
    }
    ::getloadavg(load, 3);
    std::printf("load average at the end %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
