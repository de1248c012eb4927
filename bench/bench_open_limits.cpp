// Opens under a limit of address space (ulimit -v, RLIMIT_AS): the shared 28-slice CT and a series
// of 600 slices of 512 x 512, each opened in fresh processes of the viewer's real path under
// offscreen Qt (application, frame, scheduler, loader, notifier, log file, as `kastorin
// --close-when-ready` runs it), first without a limit and then under limits from the viewer's idle
// address space + 100 MB up to 4 GB. The peer of each open is the same open without a limit, timed
// in the same run. Targets: every open ends within 1.5 x its time without a limit (medians), and
// none crashes, hangs (it is killed after 20 x that time + 30 s) or ends other than by its close.
// Each row also says how many images it holds with their pixels.
//
//   bench_open_limits [--runs 3] [--ct FOLDER] [--slices 600] [--limits-mb 1612,1758,1904,2050,3000,4000]
//
// The idle address space is the peak a child maps when it opens an empty folder. --ct defaults to
// ct-series of $KASTORIN_EXTERNAL_TESTDATA, else of the shared test data beside the checkout.
//
// Build optimised (-DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON) for real figures.

#include "dcmtk/config/osconfig.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/FreshProcess.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"

namespace fs = std::filesystem;

namespace
{

constexpr double kMB = 1024.0 * 1024.0;
constexpr double kTimeTarget = 1.5;

// ---- the child: the viewer as `kastorin --close-when-ready` runs it, under the limit --------

// Says how many images hold their pixels, and the most address space it mapped.
void SayWhatItHolds(FreshProcess::BenchApp& viewer)
{
    int withPixels = 0;
    for (const auto& series : viewer.GetDicomPackage()->GetAllSeries())
        for (std::int32_t k = 0; k < series->GetImageCount(); ++k)
            if (const auto image = series->GetImage(k); image && image->GetPixelData())
                ++withPixels;
    std::printf("pixels %d\nmapped %llu\n", withPixels,
                static_cast<unsigned long long>(FreshProcess::StatusBytes("VmPeak:")));
    std::fflush(stdout);
}

// ---- the parent -----------------------------------------------------------------------------

struct Run
{
    bool ended = false; // by itself, with status 0
    bool crashed = false;
    bool hung = false; // killed after its deadline
    int status = 0;    // exit status, or the signal
    double ms = 0;     // from the fork to the reaped process
    std::string shown; // the status line at "Ready"
    int images = 0;
    int pixels = 0;      // images with their pixels
    double mappedMB = 0; // its peak address space
};

// Runs the child under `limit` bytes of address space (0: none), killed after `deadlineMs`.
Run Open(const std::string& self, const fs::path& input, const fs::path& logs, std::uint64_t limit, double deadlineMs)
{
    Run run;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return run;
    const std::int64_t start = FreshProcess::MonotonicNs();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (limit != 0)
        {
            const struct rlimit lowered = {rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_AS, &lowered);
        }
        const std::string inputText = input.string(), logText = logs.string();
        char* const argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--child-open"),
                              const_cast<char*>(inputText.c_str()), const_cast<char*>(logText.c_str()), nullptr};
        ::execv("/proc/self/exe", argv);
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    std::string output;
    int status = 0;
    for (;;)
    {
        char buffer[256];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, std::size_t(n));
        if (::waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (double(FreshProcess::MonotonicNs() - start) / 1e6 > deadlineMs && !run.hung)
        {
            run.hung = true;
            ::kill(pid, SIGKILL);
        }
        ::usleep(2000);
    }
    run.ms = double(FreshProcess::MonotonicNs() - start) / 1e6;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    run.ended = !run.hung && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.crashed = !run.hung && WIFSIGNALED(status);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        char uid[128];
        int images = 0;
        unsigned long long mapped = 0;
        if (line.rfind("status: ", 0) == 0)
            run.shown = line.substr(8);
        else if (std::sscanf(line.c_str(), "series %127s %d", uid, &images) == 2)
            run.images += images;
        else if (std::sscanf(line.c_str(), "pixels %d", &images) == 1)
            run.pixels = images;
        else if (std::sscanf(line.c_str(), "mapped %llu", &mapped) == 1)
            run.mappedMB = double(mapped) / kMB;
    }
    return run;
}

std::string Outcome(const Run& run)
{
    if (run.hung)
        return "HUNG";
    if (run.crashed)
        return "CRASHED (signal " + std::to_string(run.status) + ")";
    if (!run.ended)
        return "exit " + std::to_string(run.status);
    return run.shown == "Ready" ? "Ready" : "ended: " + run.shown;
}

struct Input
{
    std::string name;
    fs::path folder;
    double peerMs = 0; // median without a limit
};

int Usage()
{
    std::fprintf(stderr, "usage: bench_open_limits [--runs N] [--ct FOLDER] [--slices N] [--limits-mb A,B,...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (FreshProcess::IsChild(args, "--child-open", 3, argv))
        return FreshProcess::OpenUntilReady(argc, argv, args[1], args[2], SayWhatItHolds);

    int runs = 3;
    int slices = 600;
    const char* external = std::getenv("KASTORIN_EXTERNAL_TESTDATA");
    fs::path ct =
        (external && *external ? fs::path(external)
                               : fs::path(KASTORIN_TESTDATA).parent_path().parent_path() / "shared" / "testdata") /
        "ct-series";
    std::vector<std::uint64_t> limitsMB = {1612, 1758, 1904, 2050, 3000, 4000};
    for (std::size_t k = 0; k < args.size(); ++k)
    {
        const bool hasValue = k + 1 < args.size();
        if (args[k] == "--runs" && hasValue)
            runs = std::max(1, std::atoi(args[++k].c_str()));
        else if (args[k] == "--slices" && hasValue)
            slices = std::max(1, std::atoi(args[++k].c_str()));
        else if (args[k] == "--ct" && hasValue)
            ct = args[++k];
        else if (args[k] == "--limits-mb" && hasValue)
        {
            limitsMB.clear();
            for (const std::string& item : FreshProcess::SplitList(args[++k]))
                limitsMB.push_back(std::strtoull(item.c_str(), nullptr, 10));
        }
        else
            return Usage();
    }
    if (!fs::is_directory(ct))
    {
        std::fprintf(stderr, "bench_open_limits: no 28-slice CT at %s (give --ct)\n", ct.c_str());
        return 2;
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path work = fs::temp_directory_path() / ("kastorin-open-limits-" + std::to_string(::getpid()));
    const fs::path logs = work / "logs", empty = work / "empty", series = work / "series";
    fs::create_directories(logs);
    fs::create_directories(empty);
    std::printf("bench_open_limits: writing %d slices of 512 x 512...\n", slices);
    std::fflush(stdout);
    if (!FreshProcess::WriteSeries(series, slices))
    {
        std::fprintf(stderr, "bench_open_limits: cannot write the series\n");
        return 1;
    }
    FreshProcess::WarmFileCache(ct);
    FreshProcess::WarmFileCache(series);

    // The idle address space: the peak of a child that opens nothing.
    const Run idle = Open(self, empty, logs, 0, 60000);
    if (!idle.ended || idle.mappedMB <= 0)
    {
        std::fprintf(stderr, "bench_open_limits: the idle child did not end (%s)\n", Outcome(idle).c_str());
        return 1;
    }
    const std::uint64_t idleMB = std::uint64_t(idle.mappedMB + 0.5);
    std::vector<std::uint64_t> limits = {idleMB + 100};
    for (const std::uint64_t mb : limitsMB)
        if (mb > idleMB + 100)
            limits.push_back(mb);
    std::sort(limits.begin(), limits.end());
    limits.erase(std::unique(limits.begin(), limits.end()), limits.end());
    std::printf("idle: %llu MB of address space mapped at its peak; limits: idle + 100 MB to %llu MB\n\n",
                static_cast<unsigned long long>(idleMB), static_cast<unsigned long long>(limits.back()));

    std::vector<Input> inputs = {{"28-slice CT", ct}, {std::to_string(slices) + " slices of 512^2", series}};
    bool met = true;
    for (Input& input : inputs)
    {
        std::vector<double> times;
        Run peer;
        for (int r = 0; r < runs; ++r)
        {
            peer = Open(self, input.folder, logs, 0, 600000);
            times.push_back(peer.ms);
        }
        input.peerMs = FreshProcess::Median(times);
        std::printf("%s, no limit (peer): %.0f ms, %s, %d images, %d with pixels, %.0f MB mapped at the peak\n",
                    input.name.c_str(), input.peerMs, Outcome(peer).c_str(), peer.images, peer.pixels, peer.mappedMB);
        std::printf("  %-10s %10s %8s  %-28s %8s %8s\n", "limit MB", "median ms", "ratio", "outcomes", "images",
                    "pixels");
        for (const std::uint64_t mb : limits)
        {
            std::vector<double> limited;
            std::string outcomes;
            bool rowMet = true;
            int images = 0, pixels = 0;
            for (int r = 0; r < runs; ++r)
            {
                const Run run = Open(self, input.folder, logs, mb << 20, 20 * input.peerMs + 30000);
                limited.push_back(run.ms);
                const std::string outcome = Outcome(run);
                outcomes += (outcomes.empty() ? "" : ",") + outcome;
                rowMet = rowMet && run.ended && !run.hung && !run.crashed;
                images = run.images;
                pixels = run.pixels;
            }
            const double median = FreshProcess::Median(limited);
            const double ratio = median / input.peerMs;
            rowMet = rowMet && ratio <= kTimeTarget;
            met = met && rowMet;
            std::printf("  %-10llu %10.0f %7.2fx  %-28s %8d %8d  %s\n", static_cast<unsigned long long>(mb), median,
                        ratio, outcomes.c_str(), images, pixels, rowMet ? "met" : "MISSED");
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    std::printf("target: every open ends by itself within %.1f x its time without a limit, none crashes or hangs: "
                "%s\n",
                kTimeTarget, met ? "met" : "MISSED");
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 0;
}
