#pragma once

// What the benchmarks that time the viewer in fresh processes share: a folder of one CT series,
// the viewer's application object with its log in a folder of its own, and a child process of the
// benchmark's own executable whose output, exit and resource use the parent reads.

#include "dcmtk/config/osconfig.h"

#include <QApplication>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dcmtk/oflog/oflog.h"

#include "dicomdata/pixels/Jpeg2000CodecRegistration.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TestImages.h"
#include "shell/CloseWhenReady.h"
#include "shell/InitLogging.h"
#include "shell/ProcessEnd.h"
#include "shell/ProcessStart.h"
#include "shell/VornDicomViewer.h"

namespace FreshProcess
{

namespace fs = std::filesystem;

constexpr int kSide = 512;
inline const char* const kSeriesUID = "1.2.826.0.1.3680043.10.99.300.1";

/// The steady clock in nanoseconds; the same clock in every process of the machine.
inline std::int64_t MonotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline std::vector<std::string> SeriesFiles(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

/// The patient, study and series every benchmark file belongs to.
inline KastorinTest::ImageRecipe BenchRecipe(const std::string& description)
{
    KastorinTest::ImageRecipe recipe;
    recipe.patientID = "BENCH";
    recipe.patientName = "Bench^Open";
    recipe.studyUID = "1.2.826.0.1.3680043.10.99.300";
    recipe.seriesUID = kSeriesUID;
    recipe.seriesDescription = description;
    return recipe;
}

/// The stored value of column `x`, row `y` of slice `slice`.
using PixelOf = std::function<int(int x, int y, int slice)>;

/// A folder of one CT series of `side` x `side` 16-bit slices (12 bits stored), 1 mm apart, written
/// in `xfer` (compressed ones need the codecs registered); the values are `pixel`'s, else a ramp
/// that moves from slice to slice.
inline bool WriteSeries(const fs::path& folder, int slices, E_TransferSyntax xfer = EXS_LittleEndianExplicit,
                        int side = kSide, const PixelOf& pixel = PixelOf())
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    KastorinTest::ImageRecipe recipe = BenchRecipe("CT " + std::to_string(slices));
    recipe.rows = recipe.columns = side;
    recipe.bitsStored = 12;
    recipe.rowSpacing = recipe.columnSpacing = 0.7;
    recipe.intercept = -1024.0;
    recipe.pixels.resize(std::size_t(side) * side);
    for (int n = 0; n < slices; ++n)
    {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const std::size_t k = std::size_t(y) * side + x;
                recipe.pixels[k] = pixel ? pixel(x, y, n) : int((k * 7 + std::size_t(n) * 13) % 4096);
            }
        recipe.instanceNumber = n + 1;
        recipe.position = VornDicomArithmetic::Vector3D(0.0, 0.0, n);
        char name[32];
        std::snprintf(name, sizeof name, "IM%05d.dcm", n);
        if (!KastorinTest::WriterFor(recipe).WriteFile((folder / name).string(), xfer))
            return false;
    }
    return true;
}

/// `slices` CT slices of `side` x `side` in `xfer`, with the grey levels of a body: smooth regions
/// and some noise, so that they compress as real slices do (about 2.5 : 1 losslessly).
inline bool WriteBodySeries(const fs::path& folder, int slices, int side, E_TransferSyntax xfer)
{
    KastorinTest::RegisterDicomCodecs();
    QevDatapackage::RegisterJpeg2000Codecs();
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL); // the encoders' notes on every slice
    std::mt19937 noise(7);
    return WriteSeries(folder, slices, xfer, side, [side, &noise](int x, int y, int n) {
        const double dx = x - side / 2.0, dy = y - side / 2.0;
        const bool body = dx * dx + dy * dy < side * side / 5.0;
        const int level = body ? 1024 + 40 + int((x + y + n) % 64) : 24;
        return level + int(noise() % 16);
    });
}

/// Reads every file once, those of subfolders too, so that the runs find the folder in the file
/// cache.
inline void WarmFileCache(const fs::path& folder)
{
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
    {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        while (in.read(buffer.data(), std::streamsize(buffer.size())))
        {
        }
    }
}

/// The viewer as main() starts it, with its log in a folder of its own.
class BenchApp : public CVornDicomViewerApp
{
public:
    explicit BenchApp(std::string logFolder) : m_logFolder(std::move(logFolder)) {}

protected:
    void InitLogging() override { InitLoggingIn(m_logFolder); }

private:
    std::string m_logFolder;
};

/// The Qt application of a child: offscreen (unless the caller chose a platform), started as
/// main() starts the viewer's.
class OffscreenApplication : public QApplication
{
public:
    OffscreenApplication(int& argc, char** argv) : QApplication(Offscreen(argc), argv) { StartViewerApplication(); }

private:
    static int& Offscreen(int& argc)
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return argc;
    }
};

/// A child of a benchmark: the application and the viewer as main() starts them, the viewer's log
/// in `logFolder`.
struct ViewerChild
{
    ViewerChild(int& argc, char** argv, const std::string& logFolder) : app(argc, argv), viewer(logFolder) {}

    /// Starts the viewer on `input` (a folder or a file); false when it did not start.
    bool Open(const std::string& input) { return viewer.InitInstance({"kastorin", QString::fromStdString(input)}); }

    OffscreenApplication app;
    BenchApp viewer;
};

/// Runs the viewer on `input` (a folder or a file) as `kastorin --close-when-ready` does, its log in
/// `logFolder`; `beforeExit` sees it once its main window has closed. The child's exit status.
inline int OpenUntilReady(int argc, char** argv, const std::string& input, const std::string& logFolder,
                          const std::function<void(BenchApp&)>& beforeExit = {})
{
    ViewerChild child(argc, argv, logFolder);
    BenchApp& viewer = child.viewer;
    if (!child.Open(input))
    {
        viewer.ExitInstance();
        return 1;
    }
    CloseWhenReady(viewer, {"kastorin", "--close-when-ready", QString::fromStdString(input)});
    child.app.exec();
    if (beforeExit)
        beforeExit(viewer);
    const int code = viewer.ExitInstance();
    return EndProcess(code, viewer.AllWorkersStopped());
}

/// True when `args` (without the program name) call for the child `name` with `count` arguments in
/// all; the process is then started as the viewer's main starts it (StartViewerProcess), or ends
/// with status 1 where main would.
inline bool IsChild(const std::vector<std::string>& args, const char* name, std::size_t count, char** argv)
{
    if (args.size() != count || args[0] != name)
        return false;
    if (!StartViewerProcess(argv))
        std::_Exit(1);
    return true;
}

/// The value in kB of the line `field` ("VmRSS:") of a /proc file, in bytes; 0 without it.
inline std::uint64_t ProcBytes(const char* path, const std::string& field)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, field.size(), field) == 0)
            return std::strtoull(line.c_str() + field.size(), nullptr, 10) * 1024;
    return 0;
}

/// A field of this process's /proc/self/status, in bytes.
inline std::uint64_t StatusBytes(const std::string& field)
{
    return ProcBytes("/proc/self/status", field);
}

struct Child
{
    bool exitedZero = false;
    std::int64_t startNs = 0; ///< just before the fork
    std::int64_t endNs = 0;   ///< when the parent had reaped it
    std::string output;       ///< everything it wrote to standard output
    rusage usage{};
};

/// Runs `executable` with the arguments (the first is the program name) and waits for it; while it
/// runs, `tick` is called with its process id every `tickMs` milliseconds.
inline Child RunProgram(const std::string& executable, const std::vector<std::string>& arguments,
                        const std::function<void(pid_t)>& tick = {}, int tickMs = 50)
{
    Child child;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return child;
    child.startNs = MonotonicNs();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(executable.c_str(), argv.data());
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    std::int64_t nextTick = MonotonicNs() + std::int64_t(tickMs) * 1'000'000;
    for (;;)
    {
        int timeoutMs = -1;
        if (tick)
        {
            const std::int64_t now = MonotonicNs();
            if (now >= nextTick)
            {
                tick(pid);
                nextTick = std::max(nextTick + std::int64_t(tickMs) * 1'000'000, now);
            }
            timeoutMs = int(std::max<std::int64_t>(0, (nextTick - MonotonicNs()) / 1'000'000));
        }
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (const int ready = ::poll(&readable, 1, timeoutMs); ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        char buffer[256];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        child.output.append(buffer, std::size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::wait4(pid, &status, 0, &child.usage);
    child.endNs = MonotonicNs();
    child.exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return child;
}

/// Runs this executable again with the arguments (the first is the program name) and waits for it.
inline Child RunChild(const std::vector<std::string>& arguments)
{
    return RunProgram("/proc/self/exe", arguments);
}

/// The non-empty items of a comma-separated list.
inline std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace FreshProcess
