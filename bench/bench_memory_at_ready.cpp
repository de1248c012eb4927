// The viewer's memory at "Ready" with a compressed series open, against the series' decoded
// pixels: a series of 512 x 512 16-bit CT slices (12 bits stored), written as JPEG-LS and as RLE,
// each opened in fresh processes of the viewer's real path under offscreen Qt (the application
// object, its frame, scheduler, loader, notifier and log file). At "Ready", with every slice
// loaded, the child reads its resident memory less the pages it has let go that the system takes
// back when it needs them (LazyFree), the most of that seen every 20 ms while it loads (peak in
// use), its peak resident memory, and what the memory budget counts.
// Target for 1,000 slices: at most 1.3 x the decoded pixels + 50 MB, the peer (the decoded bytes)
// worked out in the same run. A series of 12 JPEG 2000 slices of 4096 x 4096 is held to the same
// target at Ready, and for its peak to that and the working memory of as many decoders as files are
// read side by side: with memory free every reader decodes, and that is what the budget lets run.
//
//   bench_memory_at_ready [--slices 1000] [--side 512] [--jpeg2000 12,4096]
//                         [--syntaxes jpegls,rle,jpeg2000] [--runs 3] [--private-mb 500]
//
// Then a 512 x 512 CT slice beside one private value of --private-mb megabytes (0009,1001), which
// the viewer leaves in the file: its peak memory against the same target for its decoded pixels,
// and the bytes it read from the file (0 skips it).
//
// The files of the cases the viewer is tried on by hand in a memory cgroup, written and kept:
//
//   bench_memory_at_ready --write-rle FOLDER FILES SIDE        one series of FILES RLE files of
//                                                              SIDE x SIDE 16-bit noise each
//   bench_memory_at_ready --write-inflating FILE               a deflated file of 2 MB whose zero
//                                                              pixels inflate to 2.13 GB
//   bench_memory_at_ready --write-jpeg2000 FOLDER FILES SIDE    one series of FILES JPEG 2000 files
//                                                              of SIDE x SIDE CT-like slices
//   bench_memory_at_ready --write-series-folders FOLDER SERIES SIDE
//                                                              SERIES series of two SIDE x SIDE
//                                                              slices, each in a folder of its own
//   bench_memory_at_ready --write-private FILE MB              a 512 x 512 CT slice beside a
//                                                              private value of MB megabytes
//
// Build optimised (-DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON) for real figures.

#include "dcmtk/config/osconfig.h"

#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/oflog/oflog.h"

#include "bench/FreshProcess.h"
#include "dicomdata/memory/DecoderWorkingMemory.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/memory/PixelThreads.h"
#include "dicomdata/pixels/Jpeg2000CodecRegistration.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/BytesRead.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/LongInflatingFile.h"
#include "dicomdata/testsupport/TestImages.h"
#include "shell/MainFrm.h"

namespace fs = std::filesystem;
using FreshProcess::BenchRecipe;

namespace
{

constexpr double kMB = 1024.0 * 1024.0;

struct Syntax
{
    const char* name;
    E_TransferSyntax xfer;
    /// Judged on the peak rather than at Ready: its decoders take memory beside what they write.
    bool peak = false;
};

const Syntax kSyntaxes[] = {
    {"jpegls", EXS_JPEGLSLossless}, {"rle", EXS_RLELossless}, {"jpeg2000", EXS_JPEG2000LosslessOnly, true}};

// One series of `files` RLE files of `side` x `side` 16-bit noise: RLE holds noise in about as
// many bytes as it decodes to.
bool WriteRleNoise(const fs::path& folder, int files, int side)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    KastorinTest::RegisterDicomCodecs();
    std::mt19937 noise(11);
    std::vector<std::uint16_t> pixels(std::size_t(side) * side);
    for (int n = 0; n < files; ++n)
    {
        for (std::uint16_t& pixel : pixels)
            pixel = std::uint16_t(noise());
        KastorinTest::DicomTestWriter writer;
        writer.Set(DCM_PatientID, "BENCH").Set(DCM_PatientName, "Bench^Rle");
        writer.Set(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.10.99.310")
            .Set(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.10.99.310.1")
            .Set(DCM_InstanceNumber, std::to_string(n + 1));
        writer.SetImage(side, side).SetPixels16(pixels);
        char name[32];
        std::snprintf(name, sizeof name, "IM%03d.dcm", n);
        if (!writer.WriteFile((folder / name).string(), EXS_RLELossless))
            return false;
    }
    return true;
}

// 63 frames of 4096 x 4130 16-bit zeros: 2,131,558,400 bytes inflated, about 2 MB on disk.
bool WriteInflating(const fs::path& file)
{
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    KastorinTest::DicomTestWriter writer;
    writer.Set(DCM_PatientID, "BENCH").Set(DCM_PatientName, "Bench^Inflating");
    writer.SetImage(4096, 4130, 16, false, 1, 63);
    const std::uint32_t bytes = 4096u * 4130u * 2u * 63u;
    return KastorinTest::WriteDeflatedZeroPixels(writer, file.string(), bytes, bytes);
}

// `series` series of two `side` x `side` slices each, every series in a folder of its own.
bool WriteSeriesFolders(const fs::path& folder, int series, int side)
{
    fs::remove_all(folder);
    for (int s = 0; s < series; ++s)
    {
        const std::string number = std::to_string(s + 1);
        KastorinTest::ImageRecipe recipe = BenchRecipe("Series " + number);
        recipe.seriesUID = "1.2.826.0.1.3680043.10.99.320." + number;
        recipe.rows = recipe.columns = side;
        recipe.rampStep = 1;
        for (int slice = 0; slice < 2; ++slice)
        {
            recipe.instanceNumber = slice + 1;
            recipe.position = VornDicomArithmetic::Vector3D(0.0, 0.0, slice);
            const fs::path file = folder / ("S" + number) / ("IM" + std::to_string(slice + 1) + ".dcm");
            if (!KastorinTest::WriteImageFile(recipe, file.string()))
                return false;
        }
    }
    return true;
}

// A 512 x 512 CT slice of the bench series beside one private OB value (0009,1001) of `megabytes`
// (none for 0).
bool WritePrivateValue(const fs::path& file, int megabytes)
{
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    KastorinTest::ImageRecipe recipe = BenchRecipe("CT beside a private value");
    recipe.rows = recipe.columns = 512;
    recipe.rampStep = 1;
    KastorinTest::DicomTestWriter writer = KastorinTest::WriterFor(recipe);
    const std::vector<Uint8> value(std::size_t(megabytes) * 1000 * 1000, 0x5A);
    return (megabytes == 0 ||
            (writer.Dataset().putAndInsertString(DcmTag(0x0009, 0x0010, EVR_LO), "KASTORIN BENCH").good() &&
             writer.Dataset()
                 .putAndInsertUint8Array(DcmTag(0x0009, 0x1001, EVR_OB), value.data(),
                                         static_cast<unsigned long>(value.size()))
                 .good())) &&
           writer.WriteFile(file.string());
}

// Opens `folder` and, at "Ready" with `slices` images loaded, prints its memory and ends.
int OpenChild(int argc, char** argv, const std::string& folder, int slices, const std::string& logFolder)
{
    FreshProcess::ViewerChild child(argc, argv, logFolder);
    if (!child.Open(folder))
        return 1;
    FreshProcess::BenchApp& viewer = child.viewer;
    const std::int64_t start = FreshProcess::MonotonicNs();
    // What it uses, less what it has let go lazily (its peak counts that too), at its most.
    std::uint64_t inUse = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&inUse] {
        const std::uint64_t resident = FreshProcess::StatusBytes("VmRSS:");
        const std::uint64_t lazy = FreshProcess::ProcBytes("/proc/self/smaps_rollup", "LazyFree:");
        inUse = std::max(inUse, resident - std::min(lazy, resident));
    });
    sample.start(20);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        CMainFrame* main = viewer.GetMainFrame();
        const auto series = viewer.GetDicomPackage()->FindSeries(FreshProcess::kSeriesUID);
        if (main && !main->IsScanning() && !main->GetLoadingSeries() && main->GetStatusText().startsWith("Ready") &&
            series && series->GetImageCount() == slices)
        {
            std::size_t withPixels = 0;
            for (int k = 0; k < slices; ++k)
                withPixels += series->GetImage(k) && series->GetImage(k)->GetPixelData();
            std::printf(
                "ready resident %llu lazy %llu peak %llu held %llu pixels %zu inuse %llu read %llu\n",
                static_cast<unsigned long long>(FreshProcess::StatusBytes("VmRSS:")),
                static_cast<unsigned long long>(FreshProcess::ProcBytes("/proc/self/smaps_rollup", "LazyFree:")),
                static_cast<unsigned long long>(FreshProcess::StatusBytes("VmHWM:")),
                static_cast<unsigned long long>(QevDatapackage::PixelBudget::Instance().HeldBytes()), withPixels,
                static_cast<unsigned long long>(inUse),
                static_cast<unsigned long long>(KastorinTest::BytesReadSoFar()));
            std::fflush(stdout);
            std::_Exit(0);
        }
        if (FreshProcess::MonotonicNs() - start > 600'000'000'000LL)
        {
            std::fprintf(stderr, "no Ready after 600 s: %s\n", main ? main->GetStatusText().toStdString().c_str() : "");
            std::_Exit(1);
        }
    });
    check.start(10);
    return child.app.exec();
}

struct Memory
{
    bool ok = false;
    double atReadyMB = 0; ///< resident less LazyFree
    double peakMB = 0;
    double heldMB = 0;
    double peakInUseMB = 0; ///< resident less LazyFree, at its most
    std::size_t withPixels = 0;
    double readMB = 0; ///< from files, by the whole process
};

Memory RunChild(const std::vector<std::string>& arguments)
{
    const FreshProcess::Child child = FreshProcess::RunChild(arguments);
    Memory memory;
    std::istringstream lines(child.output);
    for (std::string line; std::getline(lines, line);)
    {
        unsigned long long resident = 0, lazy = 0, peak = 0, held = 0, inUse = 0, read = 0;
        std::size_t withPixels = 0;
        if (std::sscanf(line.c_str(),
                        "ready resident %llu lazy %llu peak %llu held %llu pixels %zu inuse %llu read %llu",
                        &resident, &lazy, &peak, &held, &withPixels, &inUse, &read) == 7)
        {
            memory.peakInUseMB = double(inUse) / kMB;
            memory.readMB = double(read) / kMB;
            memory.ok = child.exitedZero;
            memory.atReadyMB = double(resident - std::min(lazy, resident)) / kMB;
            memory.peakMB = double(peak) / kMB;
            memory.heldMB = double(held) / kMB;
            memory.withPixels = withPixels;
        }
    }
    return memory;
}

template <class F>
double Median(const std::vector<Memory>& runs, F field)
{
    std::vector<double> values;
    for (const Memory& run : runs)
        values.push_back(field(run));
    return FreshProcess::Median(values);
}

// A CT slice beside a private value of `megabytes` opened in fresh processes: its peak memory
// against 1.3 x its decoded pixels + 50 MB, beside the same slice without the value, and what it
// read of the file. True when met.
bool MeasurePrivateValue(const fs::path& scratch, const std::string& self, int megabytes, int runs)
{
    const fs::path beside = scratch / "private";
    const fs::path alone = scratch / "slice";
    if (!WritePrivateValue(beside / "IM1.dcm", megabytes) || !WritePrivateValue(alone / "IM1.dcm", 0))
    {
        std::fprintf(stderr, "cannot write %s\n", scratch.string().c_str());
        return false;
    }
    FreshProcess::WarmFileCache(beside);
    const double decodedMB = 512.0 * 512 * 2 / kMB;
    const double fileMB = double(fs::file_size(beside / "IM1.dcm")) / kMB;
    std::vector<Memory> memory[2];
    for (int r = 0; r < runs; ++r)
    {
        for (int k = 0; k < 2; ++k)
        {
            const fs::path& folder = k == 0 ? beside : alone;
            memory[k].push_back(RunChild({self, "--child-open", folder.string(), "1", (scratch / "logs").string()}));
            if (!memory[k].back().ok || memory[k].back().withPixels != 1)
            {
                std::fprintf(stderr, "the viewer did not reach Ready with the slice's pixels in %s\n",
                             folder.string().c_str());
                return false;
            }
        }
        std::printf("  private, run %d: peak %.1f MB (the slice alone %.1f MB), budget holds %.1f MB, read %.1f MB "
                    "from files\n",
                    r + 1, memory[0].back().peakMB, memory[1].back().peakMB, memory[0].back().heldMB,
                    memory[0].back().readMB);
    }
    const auto peakOf = [](const Memory& run) { return run.peakMB; };
    const double peak = Median(memory[0], peakOf);
    const double limit = 1.3 * decodedMB + 50;
    const double read = Median(memory[0], [](const Memory& run) { return run.readMB; });
    const bool met = peak <= limit && read < fileMB / 2;
    std::printf("private (a %.0f MB file: a 512 x 512 slice, %.1f MB decoded, beside a value of %.0f MB) | peak %.1f MB "
                "(the slice alone %.1f MB), limit 1.3 x the decoded pixels + 50 MB = %.1f MB | read %.1f MB of the "
                "file | %s\n",
                fileMB, decodedMB, megabytes * 1e6 / kMB, peak, Median(memory[1], peakOf), limit, read,
                met ? "met" : "missed");
    std::fflush(stdout);
    fs::remove_all(beside);
    fs::remove_all(alone);
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (FreshProcess::IsChild(args, "--child-open", 4, argv))
        return OpenChild(argc, argv, args[1], std::atoi(args[2].c_str()), args[3]);
    if (args.size() == 4 && args[0] == "--write-rle")
        return WriteRleNoise(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str())) ? 0 : 1;
    if (args.size() == 2 && args[0] == "--write-inflating")
        return WriteInflating(args[1]) ? 0 : 1;
    if (args.size() == 4 && args[0] == "--write-jpeg2000")
        return FreshProcess::WriteBodySeries(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str()),
                                     EXS_JPEG2000LosslessOnly)
                   ? 0
                   : 1;
    if (args.size() == 4 && args[0] == "--write-series-folders")
        return WriteSeriesFolders(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str())) ? 0 : 1;
    if (args.size() == 3 && args[0] == "--write-private")
        return WritePrivateValue(args[1], std::atoi(args[2].c_str())) ? 0 : 1;

    int slices = 1000;
    int side = 512;
    int jpeg2000Files = 12;
    int jpeg2000Side = 4096;
    int runs = 3;
    int privateMB = 500;
    std::vector<Syntax> syntaxes(std::begin(kSyntaxes), std::end(kSyntaxes));
    for (std::size_t i = 0; i + 1 < args.size(); i += 2)
    {
        if (args[i] == "--slices")
            slices = std::max(1, std::atoi(args[i + 1].c_str()));
        else if (args[i] == "--side")
            side = std::max(8, std::atoi(args[i + 1].c_str()));
        else if (args[i] == "--jpeg2000")
        {
            if (std::sscanf(args[i + 1].c_str(), "%d,%d", &jpeg2000Files, &jpeg2000Side) != 2)
            {
                std::fprintf(stderr, "--jpeg2000 takes FILES,SIDE\n");
                return 2;
            }
        }
        else if (args[i] == "--runs")
            runs = std::max(1, std::atoi(args[i + 1].c_str()));
        else if (args[i] == "--private-mb")
            privateMB = std::max(0, std::atoi(args[i + 1].c_str()));
        else if (args[i] == "--syntaxes")
        {
            syntaxes.clear();
            for (const std::string& name : FreshProcess::SplitList(args[i + 1]))
                for (const Syntax& syntax : kSyntaxes)
                    if (name == syntax.name)
                        syntaxes.push_back(syntax);
        }
        else
        {
            std::fprintf(stderr, "unknown option %s\n", args[i].c_str());
            return 2;
        }
    }

    const fs::path scratch = fs::temp_directory_path() / ("kastorin-bench-memory-" + std::to_string(::getpid()));
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("%d processors, load average %.2f %.2f %.2f; medians of %d fresh processes each\n",
                int(::sysconf(_SC_NPROCESSORS_ONLN)), load[0], load[1], load[2], runs);
    bool allMet = true;
    for (const Syntax& syntax : syntaxes)
    {
        // JPEG 2000 as large scanners write it: a few large frames, whose decoders take most.
        const int count = syntax.peak ? jpeg2000Files : slices;
        const int frameSide = syntax.peak ? jpeg2000Side : side;
        const double decodedMB = double(count) * frameSide * frameSide * 2 / kMB;
        const fs::path folder = scratch / syntax.name;
        if (!FreshProcess::WriteBodySeries(folder, count, frameSide, syntax.xfer))
        {
            std::fprintf(stderr, "cannot write %s\n", folder.string().c_str());
            fs::remove_all(scratch);
            return 1;
        }
        std::uint64_t onDisk = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            onDisk += entry.file_size();
        // What the decoders of the files read side by side take beside the pixels, at most.
        QevDatapackage::FrameGeometry frame;
        frame.rows = frame.columns = std::uint64_t(frameSide);
        frame.compressedBytes = onDisk / std::uint64_t(count);
        const double decodersMB =
            syntax.peak ? double(QevDatapackage::FullPixelThreadCount()) *
                              double(QevDatapackage::DecoderWorkingBytes(QevDatapackage::DecoderOf(syntax.xfer), frame)) /
                              kMB
                        : 0.0;
        std::printf("%s: %d slices of %d x %d, 16 bits: %.0f MB decoded; target: at most 1.3 x that + 50 MB = %.0f MB "
                    "at Ready%s\n",
                    syntax.name, count, frameSide, frameSide, decodedMB, 1.3 * decodedMB + 50,
                    syntax.peak ? (", and for the peak in use that + " + std::to_string(int(decodersMB)) +
                                   " MB of decoders side by side")
                                      .c_str()
                                : "");
        FreshProcess::WarmFileCache(folder);
        std::vector<Memory> memory;
        for (int r = 0; r < runs; ++r)
        {
            memory.push_back(
                RunChild({self, "--child-open", folder.string(), std::to_string(count), (scratch / "logs").string()}));
            if (!memory.back().ok)
            {
                std::fprintf(stderr, "the viewer did not reach Ready on %s\n", syntax.name);
                fs::remove_all(scratch);
                return 1;
            }
            std::printf("  %s, run %d: %.0f MB at Ready, peak in use %.0f MB, peak %.0f MB, budget holds %.0f MB, %zu "
                        "slices with pixels\n",
                        syntax.name, r + 1, memory.back().atReadyMB, memory.back().peakInUseMB, memory.back().peakMB,
                        memory.back().heldMB, memory.back().withPixels);
        }
        const double atReady = Median(memory, [](const Memory& run) { return run.atReadyMB; });
        const double peakInUse = Median(memory, [](const Memory& run) { return run.peakInUseMB; });
        const double atReadyRatio = (atReady - 50) / decodedMB;
        const double peakRatio = (peakInUse - 50 - decodersMB) / decodedMB;
        const bool met = atReadyRatio <= 1.3 && (!syntax.peak || peakRatio <= 1.3);
        allMet = allMet && met;
        std::printf("%-8s (%.0f MB on disk) | at Ready %6.0f MB = %.2f x the decoded pixels + 50 MB | peak in use "
                    "%6.0f MB = %.2f x them + 50 MB + %.0f MB of decoders | target <= 1.3%s: %s | peak %6.0f MB | "
                    "budget holds %6.0f MB\n",
                    syntax.name, double(onDisk) / kMB, atReady, atReadyRatio, peakInUse, peakRatio, decodersMB,
                    syntax.peak ? " at Ready and for the peak in use" : " at Ready", met ? "met" : "missed",
                    Median(memory, [](const Memory& run) { return run.peakMB; }),
                    Median(memory, [](const Memory& run) { return run.heldMB; }));
        std::fflush(stdout);
        fs::remove_all(folder);
    }
    if (privateMB > 0)
        allMet = MeasurePrivateValue(scratch, self, privateMB, runs) && allMet;
    fs::remove_all(scratch);
    return allMet ? 0 : 3;
}
