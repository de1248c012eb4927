// Opening files whose decoded size passes what one value of the toolkit holds (2^32 bytes): a few
// megabytes of one JPEG-LS frame repeated under a header of 4096 x 4096 x 16 bits x 256 frames
// (8 GiB decoded), and the other shapes that crashed the viewer, each alone and the first beside a
// folder of 10 good slices. Each open runs the viewer's real path in a fresh process under
// offscreen Qt, as `kastorin --close-when-ready PATH` does (application, frame, scheduler,
// notifier, messages, log file): from the fork to the reaped process once nothing is left to scan
// or load, with the child's peak memory and what it printed (its status and series). Beside them,
// in the same run, the 10 good slices alone. The file must be refused (or opened) within 1 s, and
// the folder within 1 s more than the good slices alone.
//
// With --apart, instead, 4096 x 4096 x 16-bit files of 127 frames (4.26 GB decoded, one value of
// the toolkit's decoder) and of 129 frames (4.33 GB, a frame at a time into the viewer's own
// memory): both open, and the cost per frame of the second is held against the first's (target:
// at most 1.2 times). They need about 9 GB of memory free.
//
//   bench_decoded_size [--runs 5]
//   bench_decoded_size --apart [--runs 3]
//   bench_decoded_size --write FOLDER    writes the files and the folder, and keeps them
//
// Build optimised (-DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON) for real figures.

#include "dcmtk/config/osconfig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include "bench/FreshProcess.h"
#include "dicomdata/testsupport/DicomTestWriter.h"

namespace fs = std::filesystem;
using FreshProcess::MonotonicNs;

namespace
{

constexpr double kTargetMs = 1000.0;

struct Shape
{
    int side;
    int bits;
    int frames;
};

const Shape kShapes[] = {{4096, 16, 256}, {2048, 16, 1025}, {2048, 8, 2049}};

std::string ShapeName(const Shape& shape)
{
    return std::to_string(shape.side) + " x " + std::to_string(shape.side) + " x " + std::to_string(shape.bits) +
           " bit x " + std::to_string(shape.frames) + " frames";
}

// One JPEG-LS frame of the shape (one value, a few kilobytes), its fragment repeated for every
// frame, as a hostile sender makes it.
bool WriteRepeatedFrame(const Shape& shape, const fs::path& path)
{
    KastorinTest::DicomTestWriter frame;
    frame.SetImage(shape.side, shape.side, shape.bits);
    const std::size_t pixels = std::size_t(shape.side) * shape.side;
    if (shape.bits == 8)
        frame.SetPixels8(std::vector<std::uint8_t>(pixels, 100));
    else
        frame.SetPixels16(std::vector<std::uint16_t>(pixels, 1000));
    const auto fragments = frame.EncodeFragments(EXS_JPEGLSLossless);
    if (fragments.size() != 1)
        return false;
    KastorinTest::DicomTestWriter writer;
    writer.Set(DCM_PatientName, "Bench^Decoded").Set(DCM_PatientID, "BENCH-DECODED");
    writer.SetImage(shape.side, shape.side, shape.bits, false, 1, shape.frames);
    writer.SetFragments(EXS_JPEGLSLossless, std::vector<std::vector<std::uint8_t>>(shape.frames, fragments[0]));
    return writer.WriteFile(path.string(), EXS_JPEGLSLossless);
}

// ---- the parent -----------------------------------------------------------------------------

struct Run
{
    bool ok = false;    // ended by itself with status 0
    double ms = 0;      // from the fork to the reaped process
    double peakMB = 0;  // the child's maximum resident set
    std::string status; // "Ready", ...
    int series = 0;     // series it listed
    int images = 0;     // images in them
};

Run Open(const std::string& self, const fs::path& input, const fs::path& logs)
{
    const FreshProcess::Child child = FreshProcess::RunChild({self, "--child-open", input.string(), logs.string()});
    Run run;
    run.ok = child.exitedZero;
    run.ms = double(child.endNs - child.startNs) / 1e6;
    run.peakMB = double(child.usage.ru_maxrss) / 1024.0;
    std::istringstream lines(child.output);
    for (std::string line; std::getline(lines, line);)
    {
        char uid[128];
        int images = 0;
        if (line.rfind("status: ", 0) == 0)
            run.status = line.substr(8);
        else if (std::sscanf(line.c_str(), "series %127s %d", uid, &images) == 2)
        {
            ++run.series;
            run.images += images;
        }
    }
    return run;
}

struct Row
{
    std::string name;
    fs::path input;
    std::vector<Run> runs;

    double Median(double Run::*field) const
    {
        std::vector<double> values;
        for (const Run& run : runs)
            values.push_back(run.*field);
        return FreshProcess::Median(values);
    }
    bool AllOk() const
    {
        return std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.ok && run.status == "Ready"; });
    }
};

// The log's lines that say why the file's image has no pixels.
std::vector<std::string> RefusalLines(const fs::path& logs)
{
    std::vector<std::string> found;
    std::ifstream in(logs / "KASTORIN.log");
    for (std::string line; std::getline(in, line);)
        if (line.find("cannot be held") != std::string::npos ||
            line.find("more than the decoder can take") != std::string::npos)
            found.push_back(line);
    return found;
}

bool WriteApartInputs(const fs::path& folder, std::vector<Row>& rows)
{
    for (const Shape& shape : {Shape{4096, 16, 127}, Shape{4096, 16, 129}})
    {
        const fs::path file = folder / ("frames-" + std::to_string(shape.frames) + ".dcm");
        if (!WriteRepeatedFrame(shape, file))
            return false;
        rows.push_back({ShapeName(shape) + (shape.frames == 127 ? ", one value" : ", a frame at a time"), file, {}});
    }
    return true;
}

bool WriteInputs(const fs::path& folder, std::vector<Row>& rows)
{
    const fs::path good = folder / "good";
    const fs::path mixed = folder / "good-and-huge";
    if (!FreshProcess::WriteSeries(good, 10) || !FreshProcess::WriteSeries(mixed, 10))
        return false;
    rows.push_back({"10 good slices alone (peer)", good, {}});
    for (const Shape& shape : kShapes)
    {
        const fs::path file = folder / ("huge-" + std::to_string(shape.side) + "-" + std::to_string(shape.bits) + "-" +
                                        std::to_string(shape.frames) + ".dcm");
        if (!WriteRepeatedFrame(shape, file))
            return false;
        rows.push_back(
            {ShapeName(shape) + ", JPEG-LS (" + std::to_string(fs::file_size(file) / 1000) + " kB)", file, {}});
        if (&shape == &kShapes[0])
        {
            fs::copy_file(file, mixed / file.filename());
            rows.push_back({"10 good slices + the " + ShapeName(shape) + " file", mixed, {}});
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (FreshProcess::IsChild(args, "--child-open", 3, argv))
        return FreshProcess::OpenUntilReady(argc, argv, args[1], args[2]);
    if (args.size() == 2 && args[0] == "--write")
    {
        std::vector<Row> rows;
        return WriteInputs(args[1], rows) && WriteApartInputs(args[1], rows) ? 0 : 1;
    }
    const bool apart = !args.empty() && args[0] == "--apart";
    int runs = apart ? 3 : 5;
    for (std::size_t i = apart ? 1 : 0; i + 1 < args.size(); i += 2)
        if (args[i] == "--runs")
            runs = std::max(1, std::atoi(args[i + 1].c_str()));

    const fs::path scratch = fs::temp_directory_path() / ("kastorin-bench-decoded-" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    std::vector<Row> rows;
    if (!(apart ? WriteApartInputs(scratch, rows) : WriteInputs(scratch, rows)))
    {
        std::fprintf(stderr, "cannot write the inputs under %s\n", scratch.string().c_str());
        fs::remove_all(scratch);
        return 1;
    }
    for (const Row& row : rows)
        FreshProcess::WarmFileCache(row.input.has_extension() ? row.input.parent_path() : row.input);

    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("%d processors, %.1f GiB of memory, load average %.2f %.2f %.2f; medians of %d fresh processes each\n",
                int(::sysconf(_SC_NPROCESSORS_ONLN)),
                double(::sysconf(_SC_PHYS_PAGES)) * double(::sysconf(_SC_PAGESIZE)) / double(1 << 30), load[0], load[1],
                load[2], runs);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path logs = scratch / "logs";
    std::vector<std::string> refusals;
    for (int r = 0; r < runs; ++r)
        for (Row& row : rows)
        {
            fs::remove_all(logs);
            fs::create_directories(logs);
            row.runs.push_back(Open(self, row.input, logs));
            if (r == 0 && row.input.has_extension())
                for (const std::string& line : RefusalLines(logs))
                    refusals.push_back(line);
        }

    const auto verdict = [](bool met) { return met ? "met" : "missed"; };
    const double peerMs = rows.front().Median(&Run::ms);
    bool allMet = true;
    for (const Row& row : rows)
    {
        const Run& last = row.runs.back();
        std::printf("%-58s | closed %7.0f ms, peak %6.0f MB | status %s, %d series, %d images%s\n", row.name.c_str(),
                    row.Median(&Run::ms), row.Median(&Run::peakMB), last.status.c_str(), last.series, last.images,
                    row.AllOk() ? "" : " | A RUN CRASHED OR HUNG");
    }
    if (apart)
    {
        const double whole = rows[0].Median(&Run::ms) / 127.0;
        const double byFrame = rows[1].Median(&Run::ms) / 129.0;
        const bool met = rows[0].AllOk() && rows[1].AllOk() && byFrame <= 1.2 * whole;
        std::printf("a frame at a time: %.1f ms a frame against %.1f ms in one value: %.2f (target <= 1.20): %s\n",
                    byFrame, whole, byFrame / whole, verdict(met));
        fs::remove_all(scratch);
        return met ? 0 : 1;
    }
    for (std::size_t k = 1; k < rows.size(); ++k)
    {
        const Row& row = rows[k];
        const bool folder = !row.input.has_extension();
        const double ms = row.Median(&Run::ms) - (folder ? peerMs : 0.0);
        const bool met = row.AllOk() && ms <= kTargetMs;
        allMet = allMet && met;
        std::printf("%s: refused (or opened) in %.0f ms%s (target <= %.0f ms): %s\n", row.name.c_str(), ms,
                    folder ? " beyond the good slices alone" : "", kTargetMs, verdict(met));
    }
    std::printf("the log said, for each file:\n");
    for (const std::string& line : refusals)
        std::printf("  %s\n", line.c_str());
    ::getloadavg(load, 3);
    std::printf("load average at the end %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    fs::remove_all(scratch);
    return allMet ? 0 : 1;
}
