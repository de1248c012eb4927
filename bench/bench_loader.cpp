// The loader over a generated series of 500 files of 512 x 512 16-bit:
//  (a) how much the scan reads before its first WM_SCANNING_FOLDER report,
//  (b) throughput of a loading command against a bare single-threaded DCMTK loop,
//  (c) peak resident memory of the loaded series against its pixel bytes.
// Build optimised (-DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON) for real figures.

#include "dcmtk/config/osconfig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include "bench/FreshProcess.h"
#include "dicomdata/loading/ILoadingNotifier.h"
#include "dicomdata/loading/QevDicomLoader.h"
#include "dicomdata/loading/dicom_loading_command.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/BytesRead.h"
#include "foundation/EmptySyncCommand.h"
#include "shell/ProcessStart.h"

namespace fs = std::filesystem;
using namespace QevDatapackage;

namespace {

constexpr int kFiles = 500;
constexpr int kSide = 512;
// 500 files x 512 x 512 pixels x 2 bytes is 262,144,000 bytes, about 262 MB. This counts pixels
// only; headers are not in it.
constexpr double kPixelBytes = double(kFiles) * kSide * kSide * 2;
// Written into every file and also passed to the loading command in LoadSeries, so the two must
// stay the same value.
const std::string kSeriesUID = "1.2.826.0.1.3680043.10.99.1";

struct Series
{
    fs::path folder;
    std::vector<std::string> files;
    // Sum of the sizes on disk, headers included; main divides it by kFiles to express bytes read
    // as a number of files.
    std::uintmax_t fileBytes = 0;
};

// A function static, because the benchmark functions receive only a State and need another way to
// reach the file list. It stays empty until main has run WriteSeries.
Series& TheSeries()
{
    static Series series;
    return series;
}

// Meant to run once per process: it appends to the file list and the byte total without clearing
// them, so a second call would list each path twice.
void WriteSeries(Series& series)
{
    // The process id keeps two runs at the same time out of each other's folder. The removal that
    // follows clears what an earlier process with the same id may have left, since extra files
    // would spoil the scan's counts.
    series.folder = fs::temp_directory_path() / ("kastorin-bench-loader-" + std::to_string(::getpid()));
    fs::remove_all(series.folder);
    fs::create_directories(series.folder);
    std::vector<Uint16> pixels(std::size_t(kSide) * kSide);
    char uid[100];
    for (int n = 0; n < kFiles; ++n) {
        // The modulo keeps values within 0 to 4095, which fits the 12 stored bits declared below.
        // The file number shifts the pattern so that neighbouring files differ: for n = 1, k = 600
        // the value is (4200 + 13) % 4096 = 117.
        for (std::size_t k = 0; k < pixels.size(); ++k)
            pixels[k] = Uint16((k * 7 + std::size_t(n) * 13) % 4096);
        DcmFileFormat file;
        DcmDataset* ds = file.getDataset();
        ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
        ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
        ds->putAndInsertString(DCM_PatientID, "BENCH");
        ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.10.99");
        ds->putAndInsertString(DCM_SeriesInstanceUID, kSeriesUID.c_str());
        ds->putAndInsertString(DCM_Modality, "CT");
        ds->putAndInsertString(DCM_InstanceNumber, std::to_string(n + 1).c_str());
        // The doubled backslash is one backslash in the string, DICOM's separator between values.
        // File n lies at z = n, so with the fixed orientation the files form a stack of parallel
        // slices 1 mm apart.
        ds->putAndInsertString(DCM_ImagePositionPatient, ("0\\0\\" + std::to_string(n)).c_str());
        ds->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
        ds->putAndInsertString(DCM_PixelSpacing, "0.7\\0.7");
        ds->putAndInsertString(DCM_RescaleSlope, "1");
        // With slope 1 the stored range 0 to 4095 maps to -1024 to 3071.
        ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
        ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        ds->putAndInsertUint16(DCM_Rows, kSide);
        ds->putAndInsertUint16(DCM_Columns, kSide);
        ds->putAndInsertUint16(DCM_BitsAllocated, 16);
        ds->putAndInsertUint16(DCM_BitsStored, 12);
        ds->putAndInsertUint16(DCM_HighBit, 11);
        ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
        // The length is a number of 16-bit words, not bytes: 262,144 for each file.
        ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), unsigned(pixels.size()));
        char name[32];
        // Zero padding makes the alphabetical order of the names, IM0000 to IM0499, the same as
        // the slice order.
        std::snprintf(name, sizeof name, "IM%04d.dcm", n);
        const std::string path = (series.folder / name).string();
        if (file.saveFile(path.c_str(), EXS_LittleEndianExplicit).bad()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        series.files.push_back(path);
        series.fileBytes += fs::file_size(path);
    }
}

// Keeps what it gets, as the UI would.
class KeepingNotifier : public ILoadingNotifier
{
public:
    std::mutex mutex;
    std::vector<std::shared_ptr<QevDicomImage>> images;
    // The three firstScanning fields are written only by the first scanning report and without the
    // mutex. Read them after scanned has become true.
    std::chrono::steady_clock::time_point firstScanning;
    std::uint64_t firstScanningBytesRead = 0;
    std::size_t firstScanningRest = 0;
    std::atomic<bool> scanned{false};
    std::atomic<int> scanningReports{0};

    bool NotifyScanningFolder(const std::shared_ptr<QevDicomImage>& image, const std::vector<std::string>& files) override
    {
        // The atomic increment returns the old count, so exactly one call sees 0 and takes the
        // measurements, even if reports came from several threads. They are taken before the lock,
        // so waiting for it does not add to the time.
        if (scanningReports++ == 0) {
            firstScanning = std::chrono::steady_clock::now();
            firstScanningBytesRead = KastorinTest::BytesReadSoFar();
            firstScanningRest = files.size();
        }
        std::lock_guard<std::mutex> guard(mutex);
        images.push_back(image);
        return true;
    }
    bool NotifyScannedFolder() override
    {
        // This atomic store also publishes the plain fields written before it to the thread that
        // polls the flag.
        scanned = true;
        return true;
    }
    bool NotifyPreLoadingFiles(const std::shared_ptr<QevDicomImage>&, const std::vector<std::shared_ptr<QevDicomPreINFO>>&,
                               const std::uint64_t&) override
    {
        return true;
    }
    bool NotifyPreLoadingInfos(const std::vector<std::shared_ptr<QevDicomPreINFO>>&, const std::uint64_t&) override
    {
        return true;
    }
    bool NotifyPreLoadedFiles(const std::string&, const std::vector<std::string>&) override { return true; }
    bool NotifyLoadingImages(const std::vector<std::shared_ptr<QevDicomImage>>& batch, const std::uint64_t&) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        images.insert(images.end(), batch.begin(), batch.end());
        return true;
    }
    bool NotifyLoadedImages(const std::string&, const std::vector<std::shared_ptr<QevDicomPreINFO>>&,
                            const std::vector<std::string>&) override
    {
        return true;
    }
};

// Loads the series through a loading command on the loader's loading thread; returns the images.
std::vector<std::shared_ptr<QevDicomImage>> LoadSeries(QevDicomLoader& loader, const std::vector<std::string>& files)
{
    auto notifier = std::make_shared<KeepingNotifier>();
    // The header list is left empty; the command gets the series UID and the file paths alone.
    loader.PostLoadingCommand(std::make_shared<LoadingDicomCommand>(kSeriesUID, std::vector<std::shared_ptr<QevDicomPreINFO>>(),
                                                                    files, notifier));
    // An empty command queued behind the load. As the loading thread takes commands in order, the
    // return of Wait means the load has been run and the images are in the notifier.
    auto barrier = std::make_shared<VornDicomCommon::EmptySyncCommand>();
    loader.PostLoadingCommand(barrier);
    barrier->Wait();
    // Moving empties the notifier, so the caller alone decides how long this list keeps the images
    // alive, even if something still holds the notifier. No lock is taken because the load is over
    // by now.
    return std::move(notifier->images);
}

// The reference: one file after the other, parsed by DCMTK, pixels fetched. With `keep` the
// parsed files are held until the whole series is read, as a loaded series is.
std::size_t BareDcmtkLoop(const std::vector<std::string>& files, bool keep = false)
{
    std::size_t pixels = 0;
    std::vector<std::unique_ptr<DcmFileFormat>> kept;
    for (const auto& path : files) {
        auto owned = std::make_unique<DcmFileFormat>();
        DcmFileFormat& file = *owned;
        // An unreadable file is skipped and adds nothing to the pixel count.
        if (file.loadFile(path.c_str()).bad())
            continue;
        const Uint16* data = nullptr;
        unsigned long count = 0;
        DcmElement* element = nullptr;
        // DCMTK leaves large values on disk when it parses a file and reads them on first access.
        // Without this fetch the loop would time little more than the headers.
        if (file.getDataset()->findAndGetElement(DCM_PixelData, element).good()
            && element->getUint16Array(const_cast<Uint16*&>(data)).good() && data)
            count = element->getLength() / 2;
        pixels += count;
        benchmark::DoNotOptimize(data);
        // Without keep, owned frees the parsed file at the end of each pass, and data, which
        // points into it, goes with it.
        if (keep)
            kept.push_back(std::move(owned));
    }
    return pixels;
}

// The file reading alone, one file after the other on this thread, images dropped at once.
std::size_t LoadFileLoop(const std::vector<std::string>& files)
{
    std::size_t loaded = 0;
    for (const auto& path : files) {
        auto header = std::make_shared<QevDicomPreINFO>(path);
        std::shared_ptr<QevDicomImage> image;
        DicomFileGroups groups;
        // The conditional binds looser than &&, so this adds 1 only when LoadFile succeeds and
        // also delivers an image.
        loaded += LoadFile(header, image, groups) && image ? 1 : 0;
    }
    return loaded;
}

// Returns a reference so that main can create the loader and later release it through the same
// function. It is null before that, so LoadSeries must not be called with it earlier.
std::shared_ptr<QevDicomLoader>& Loader()
{
    static std::shared_ptr<QevDicomLoader> loader;
    return loader;
}

void BM_BareDcmtkLoop(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BareDcmtkLoop(TheSeries().files));
    state.counters["files/s"] = benchmark::Counter(double(kFiles) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_LoadingDicomCommand(benchmark::State& state)
{
    for (auto _ : state) {
        auto images = LoadSeries(*Loader(), TheSeries().files);
        // A load that lost files would finish sooner and show too high a rate, so an incomplete
        // one is reported as an error. The images are released inside the loop, so freeing them is
        // part of the measured time.
        if (images.size() != std::size_t(kFiles))
            state.SkipWithError("not every file loaded");
    }
    // kIsRate divides the total number of files by the elapsed time, which is wall time here
    // because of UseRealTime.
    state.counters["files/s"] = benchmark::Counter(double(kFiles) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_BareDcmtkLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Wall time is needed because the work runs on the loader's thread; the CPU time of the calling
// thread would mostly show it waiting.
BENCHMARK(BM_LoadingDicomCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Takes the shortest run, since other activity on the machine can only lengthen one. Results that
// f drops are destroyed before it returns, so freeing a held series counts too.
template <class F>
double BestSeconds(int runs, F f)
{
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    // The loading threads run in a process started as the viewer's.
    if (!StartViewerProcess(argv))
        return 1;
    Series& series = TheSeries();
    WriteSeries(series);
    Loader() = QevDicomLoader::CreateInstance();
    BareDcmtkLoop(series.files); // warm the page cache

    // (a) The scan of the folder: what has been read when the first report arrives.
    {
        auto notifier = std::make_shared<KeepingNotifier>();
        const std::uint64_t before = KastorinTest::BytesReadSoFar();
        const auto start = std::chrono::steady_clock::now();
        Loader()->AysncReadFolderOrFiles({series.folder.string()}, notifier);
        // The pause does not blur the result, as the notifier takes its time stamp itself when the
        // first report arrives.
        while (!notifier->scanned)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double perFile = double(series.fileBytes) / kFiles;
        // Files examined is the total less the remaining list: a first report with 499 files
        // remaining means 1 was examined.
        std::printf("(a) first WM_SCANNING_FOLDER report: %zu of %d files examined (remaining list %zu), "
                    "%.2f files' bytes read, after %.2f ms\n",
                    std::size_t(kFiles) - notifier->firstScanningRest, kFiles, notifier->firstScanningRest,
                    double(notifier->firstScanningBytesRead - before) / perFile,
                    std::chrono::duration<double, std::milli>(notifier->firstScanning - start).count());
    }

    // (c) Resident memory while the whole series is held, against its pixel bytes.
    {
        // The temporary stream is flushed and closed at the end of this statement, so the peak
        // falls back to the current size before the next line reads it. Otherwise the peak could
        // still be that of the earlier steps.
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak
        const double rssBefore = double(FreshProcess::StatusBytes("VmRSS:"));
        // Must stay in scope until both figures below are read, or the held figure would no longer
        // include the series. Running this before the benchmarks keeps memory left over from
        // repeated loads from hiding the growth.
        auto images = LoadSeries(*Loader(), series.files);
        const double peak = double(FreshProcess::StatusBytes("VmHWM:"));
        const double held = double(FreshProcess::StatusBytes("VmRSS:"));
        // 1.3 x 262,144,000 + 52,428,800 = 393,216,000 bytes, printed as 393.2 MB because the
        // output divides by 1e6.
        const double limit = 1.3 * kPixelBytes + 50.0 * 1024 * 1024;
        std::printf("(c) %zu images: pixel bytes %.1f MB, peak resident growth %.1f MB (held %.1f MB), "
                    "limit 1.3 x pixels + 50 MB = %.1f MB: %s\n",
                    images.size(), kPixelBytes / 1e6, (peak - rssBefore) / 1e6, (held - rssBefore) / 1e6, limit / 1e6,
                    peak - rssBefore <= limit ? "within" : "OVER");
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // (b) Best of five whole-series runs each.
    {
        const double bare = BestSeconds(5, [&] { BareDcmtkLoop(series.files); });
        const double bareKept = BestSeconds(5, [&] { BareDcmtkLoop(series.files, true); });
        const double loader = BestSeconds(5, [&] { LoadSeries(*Loader(), series.files); });
        const double reading = BestSeconds(5, [&] { LoadFileLoop(series.files); });
        // The loaded series stays in memory; the loop that frees each file reuses warm pages, so
        // both loops are shown.
        const auto verdict = [](double share) { return share >= 0.8 ? "met" : "MISSED"; };
        std::printf("(b) whole series: loading command %.1f files/s; bare DCMTK loop %.1f files/s: %.0f%% of it "
                    "(target >= 80%%: %s); bare loop holding the series %.1f files/s: %.0f%% of it (%s); "
                    "file reading alone (LoadFile, nothing held) %.1f files/s\n",
                    kFiles / loader, kFiles / bare, 100.0 * bare / loader, verdict(bare / loader), kFiles / bareKept,
                    100.0 * bareKept / loader, verdict(bareKept / loader), kFiles / reading);
    }

    // The loader is stopped and released here rather than at static destruction, and before the
    // folder is removed, so the files outlast the loader that reads them.
    Loader()->Stop();
    Loader().reset();
    fs::remove_all(series.folder);
    return 0;
}
