// Reading a file into image records against DCMTK's own loadFile + chooseRepresentation of the
// same file, for an uncompressed 512 x 512 CT and a JPEG-LS copy of it, and for the CT the loader's
// whole path (header pre-read, then load). Prints the ratios.
#include "dcmtk/config/osconfig.h"

#include "dicomdata/DicomFileReading.h"
#include "dicomdata/QevDicomImage.h"
#include "dicomdata/QevDicomPreINFO.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcrledrg.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dcmtk/dcmjpls/djdecode.h"
#include "dcmtk/dcmjpls/djencode.h"
#include "dcmtk/dcmjpls/djrparam.h"
#include "dcmtk/oflog/oflog.h"

#include "bench/MedianReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace
{

const std::string kCt = KASTORIN_TESTDATA "/ct/ct_512_phantom.dcm";
std::string g_jpegLs;

void DcmtkRead(benchmark::State& state, const std::string& path)
{
    for (auto _ : state)
    {
        DcmFileFormat file;
        if (file.loadFile(path.c_str()).bad() ||
            file.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
        {
            state.SkipWithError("DCMTK cannot read the file");
            break;
        }
        // loadFile leaves large values on disk until asked; the records hold the pixels in memory.
        const Uint16* pixels = nullptr;
        file.getDataset()->findAndGetUint16Array(DCM_PixelData, pixels);
        benchmark::DoNotOptimize(pixels);
    }
}

void RecordsRead(benchmark::State& state, const std::string& path)
{
    for (auto _ : state)
    {
        auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>(path);
        std::shared_ptr<QevDatapackage::QevDicomImage> image;
        QevDatapackage::DicomFileGroups groups;
        if (!QevDatapackage::LoadFile(header, image, groups) || !image->GetPixelData())
        {
            state.SkipWithError("the file does not load into records");
            break;
        }
        benchmark::DoNotOptimize(image->GetPixelData());
    }
}

// The loader's path: the header pre-read while the folder is scanned, then the file loaded.
void PreReadAndRecordsRead(benchmark::State& state, const std::string& path)
{
    for (auto _ : state)
    {
        std::shared_ptr<QevDatapackage::QevDicomPreINFO> header;
        std::shared_ptr<QevDatapackage::QevDicomImage> image;
        QevDatapackage::DicomFileGroups groups;
        if (!QevDatapackage::PreLoadFile(path, header, groups) || !QevDatapackage::LoadFile(header, image, groups) ||
            !image->GetPixelData())
        {
            state.SkipWithError("the file does not load into records");
            break;
        }
        benchmark::DoNotOptimize(image->GetPixelData());
    }
}

void BM_DcmtkCt(benchmark::State& state) { DcmtkRead(state, kCt); }
void BM_PreReadAndRecordsCt(benchmark::State& state)
{
    PreReadAndRecordsRead(state, kCt);
}
void BM_RecordsCt(benchmark::State& state) { RecordsRead(state, kCt); }
void BM_DcmtkJpegLs(benchmark::State& state) { DcmtkRead(state, g_jpegLs); }
void BM_RecordsJpegLs(benchmark::State& state) { RecordsRead(state, g_jpegLs); }

BENCHMARK(BM_DcmtkCt)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RecordsCt)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_PreReadAndRecordsCt)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DcmtkJpegLs)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RecordsJpegLs)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

bool MakeJpegLsCopy(const std::string& target)
{
    DcmFileFormat file;
    if (file.loadFile(kCt.c_str()).bad())
        return false;
    DJLSRepresentationParameter lossless(2, OFTrue);
    if (file.getDataset()->chooseRepresentation(EXS_JPEGLSLossless, &lossless).bad())
        return false;
    return file.saveFile(target.c_str(), EXS_JPEGLSLossless).good();
}

} // namespace

int main(int argc, char** argv)
{
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    DJLSEncoderRegistration::registerCodecs();
    DcmRLEDecoderRegistration::registerCodecs();
    g_jpegLs = (std::filesystem::temp_directory_path() / "kastorin_bench_ct_512_jpegls.dcm").string();
    if (!MakeJpegLsCopy(g_jpegLs))
    {
        std::fprintf(stderr, "cannot make the JPEG-LS copy of %s\n", kCt.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // `limit` 0: a figure to watch, without a target.
    auto ratio = [&](const char* ours, const char* dcmtk, double limit) {
        auto of = [&](const std::map<std::string, double>& m) {
            const auto a = m.find(ours);
            const auto b = m.find(dcmtk);
            return a != m.end() && b != m.end() && b->second > 0.0 ? a->second / b->second : -1.0;
        };
        const double wall = of(reporter.medians);
        if (wall < 0.0)
            return; // not run (filtered out)
        std::printf("ratio records / DCMTK, %s: %.3f wall, %.3f CPU", ours, wall, of(reporter.cpuMedians));
        if (limit > 0.0)
            std::printf(" (limit %.3f wall: %s)", limit, wall <= limit ? "met" : "missed");
        std::printf("\n");
    };
    ratio("BM_RecordsCt", "BM_DcmtkCt", 1.1);
    // Two readings of the file against one: what the scan's pre-read adds.
    ratio("BM_PreReadAndRecordsCt", "BM_DcmtkCt", 0.0);
    ratio("BM_RecordsJpegLs", "BM_DcmtkJpegLs", 1.1);
    std::remove(g_jpegLs.c_str());
    benchmark::Shutdown();
    return 0;
}
