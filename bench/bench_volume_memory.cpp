// The memory of the viewer with a 3D window open: a series of `--slices` compressed (JPEG-LS
// lossless) 512 x 512 16-bit slices is opened in a fresh process of the viewer's real path under
// offscreen Qt (application, frame, scheduler, notifier, messages, log file); at "Ready" the
// child notes its resident memory, then "Open 3D Window(F4)" builds the volume and the window
// draws its planes and projection. The child's peak resident memory is held against what it must
// hold, the decoded pixels plus the volume's voxels (and, at "Ready", against the pixels alone):
// target at most 1.3 x that + 50 MB. Medians of `--runs` fresh processes.
//
//   bench_volume_memory [--slices 1000] [--runs 3]
//   bench_volume_memory --write FOLDER SLICES    writes the series and keeps it
//
// Build optimised (-DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON) for real figures.

#include "dcmtk/config/osconfig.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/FreshProcess.h"
#include "cells/CommandIds.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "scene/SceneBase.h"
#include "shell/MainFrm.h"

namespace fs = std::filesystem;
using FreshProcess::kSeriesUID;
using FreshProcess::kSide;
using FreshProcess::MonotonicNs;

namespace
{

constexpr double kMB = 1024.0 * 1024.0;
constexpr double kTargetRatio = 1.3;
constexpr double kTargetExtraMB = 50.0;

// The series of FreshProcess::WriteSeries, each slice compressed (JPEG-LS lossless).
bool WriteCompressedSeries(const fs::path& folder, int slices)
{
    KastorinTest::RegisterDicomCodecs();
    return FreshProcess::WriteSeries(folder, slices, EXS_JPEGLSLossless);
}

// Opens the folder, notes its memory at "Ready", presses F4, waits for the 3D window's first
// frames and prints the figures on one line.
int ThreeDChild(int argc, char** argv, const std::string& folder, int slices, const std::string& logFolder)
{
    FreshProcess::ViewerChild child(argc, argv, logFolder);
    if (!child.Open(folder))
        return 1;
    FreshProcess::BenchApp& viewer = child.viewer;
    const std::int64_t start = MonotonicNs();
    double readyPeak = 0;
    std::int64_t opened = 0;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        CMainFrame* main = viewer.GetMainFrame();
        const auto series = viewer.GetDicomPackage()->FindSeries(kSeriesUID);
        if (MonotonicNs() - start > 600'000'000'000LL)
        {
            std::fprintf(stderr, "no 3D window after 600 s: %s\n",
                         main ? main->GetStatusText().toStdString().c_str() : "");
            std::_Exit(1);
        }
        if (readyPeak == 0)
        {
            if (!main || main->IsScanning() || main->GetLoadingSeries() || main->GetStatusText() != "Ready" ||
                !series || series->GetImageCount() != slices)
                return;
            readyPeak = double(FreshProcess::StatusBytes("VmHWM:"));
            if (!main->ExecuteCommand(ID_OPEN_3D_WINDOW))
            {
                std::fprintf(stderr, "F4 did not run: %s\n", main->GetStatusText().toStdString().c_str());
                std::_Exit(1);
            }
            return;
        }
        if (opened == 0)
        {
            if (viewer.GetExtraFrames().empty() || viewer.GetVolumeBuildSeries())
                return;
            VornDicomScene::SceneBase::WaitForRenderThread();
            opened = MonotonicNs();
            return;
        }
        // Half a second of the window's paints and frames.
        if (MonotonicNs() - opened < 500'000'000LL)
            return;
        VornDicomScene::SceneBase::WaitForRenderThread();
        const auto volume = series ? series->GetVolume(0) : nullptr;
        std::printf("volume %zu ready-peak %.0f peak %.0f\n", volume ? volume->GetVoxelBufferSize() : std::size_t(0),
                    readyPeak, double(FreshProcess::StatusBytes("VmHWM:")));
        std::fflush(stdout);
        std::_Exit(0);
    });
    check.start(1);
    return child.app.exec();
}

struct Run
{
    bool ok = false;
    double volume = 0;
    double readyPeak = 0;
    double peak = 0;
};

Run RunThreeD(const std::string& self, const fs::path& folder, int slices, const fs::path& logs)
{
    const FreshProcess::Child child =
        FreshProcess::RunChild({self, "--child-3d", folder.string(), std::to_string(slices), logs.string()});
    Run run;
    std::istringstream lines(child.output);
    for (std::string line; std::getline(lines, line);)
        if (std::sscanf(line.c_str(), "volume %lf ready-peak %lf peak %lf", &run.volume, &run.readyPeak, &run.peak) ==
            3)
            run.ok = child.exitedZero && run.volume > 0;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (FreshProcess::IsChild(args, "--child-3d", 4, argv))
        return ThreeDChild(argc, argv, args[1], std::atoi(args[2].c_str()), args[3]);
    if (args.size() == 3 && args[0] == "--write")
        return WriteCompressedSeries(args[1], std::atoi(args[2].c_str())) ? 0 : 1;

    int slices = 1000;
    int runs = 3;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2)
    {
        if (args[i] == "--slices")
            slices = std::max(3, std::atoi(args[i + 1].c_str()));
        else if (args[i] == "--runs")
            runs = std::max(1, std::atoi(args[i + 1].c_str()));
    }

    const fs::path scratch = fs::temp_directory_path() / ("kastorin-bench-volume-" + std::to_string(::getpid()));
    const fs::path folder = scratch / "series";
    const fs::path logs = scratch / "logs";
    std::printf("writing %d JPEG-LS slices of %d x %d\n", slices, kSide, kSide);
    std::fflush(stdout);
    if (!WriteCompressedSeries(folder, slices))
    {
        std::fprintf(stderr, "cannot write %s\n", folder.string().c_str());
        return 1;
    }
    FreshProcess::WarmFileCache(folder);
    std::uintmax_t compressed = 0;
    for (const auto& file : FreshProcess::SeriesFiles(folder))
        compressed += fs::file_size(file);
    const double pixels = double(slices) * kSide * kSide * 2;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<double> peaks, readyPeaks;
    double volume = 0;
    for (int r = 0; r < runs; ++r)
    {
        const Run run = RunThreeD(self, folder, slices, logs);
        if (!run.ok)
        {
            std::fprintf(stderr, "a child failed (run %d)\n", r + 1);
            fs::remove_all(scratch);
            return 1;
        }
        volume = run.volume;
        peaks.push_back(run.peak);
        readyPeaks.push_back(run.readyPeak);
        std::printf("  run %d: peak at Ready %.0f MB, with the 3D window %.0f MB\n", r + 1, run.readyPeak / kMB,
                    run.peak / kMB);
        std::fflush(stdout);
    }
    fs::remove_all(scratch);

    const double readyPeak = FreshProcess::Median(readyPeaks);
    const double peak = FreshProcess::Median(peaks);
    const double held = pixels + volume;
    const double limit = kTargetRatio * held + kTargetExtraMB * kMB;
    const double readyLimit = kTargetRatio * pixels + kTargetExtraMB * kMB;
    std::printf("%d slices (%.0f MB compressed): pixels %.0f MB, volume %.0f MB\n", slices, double(compressed) / kMB,
                pixels / kMB, volume / kMB);
    std::printf("series alone: peak %.0f MB = %.2f x pixels (target <= %.1f x + %.0f MB = %.0f MB): %s\n",
                readyPeak / kMB, readyPeak / pixels, kTargetRatio, kTargetExtraMB, readyLimit / kMB,
                readyPeak <= readyLimit ? "met" : "missed");
    std::printf("with the 3D window: peak %.0f MB = %.2f x pixels plus volume (target <= %.1f x + %.0f MB = %.0f MB): "
                "%s\n",
                peak / kMB, peak / held, kTargetRatio, kTargetExtraMB, limit / kMB, peak <= limit ? "met" : "missed");
    return 0;
}
