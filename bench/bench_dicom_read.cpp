// Reading a file into image records against DCMTK's own loadFile + chooseRepresentation of the
// same file, for an uncompressed 512 x 512 CT and a JPEG-LS copy of it, and for the CT the loader's
// whole path (header pre-read, then load). And every frame of a 30,000-frame RLE object (64 x 64,
// 16 bits) decoded apart by the viewer's RLE decoder straight from each frame's fragment, against
// the way frames were decoded apart before it: DCMTK's decoder of one frame, fed a copy of the
// frame's fragment, on the same threads in the same chunks into the same pixel arena (without
// the segment check that path also made, so the peer is the faster). Prints the ratios.
#include "dcmtk/config/osconfig.h"

#include "dicomdata/memory/PixelArena.h"
#include "dicomdata/memory/PixelThreads.h"
#include "dicomdata/pixels/PixelDecoding.h"
#include "dicomdata/pixels/RleCodec.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "shell/ProcessStart.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcrleccd.h"
#include "dcmtk/dcmdata/dcrlecp.h"
#include "dcmtk/dcmdata/dcrleerg.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dcmtk/dcmjpls/djdecode.h"
#include "dcmtk/dcmjpls/djencode.h"
#include "dcmtk/dcmjpls/djrparam.h"
#include "dcmtk/oflog/oflog.h"

#include "bench/MedianReporter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// ---- every frame of a 30,000-frame RLE object ----

constexpr int kRleFrames = 30000;
constexpr int kRleSide = 64;
// Distinct frames, repeated to the whole run.
constexpr int kRleDistinct = 300;

// The object as the reader holds it before decoding: parsed, its fragments where they lie.
DcmFileFormat g_rleFile;
QevDatapackage::PixelDecodingPlan g_rlePlan;

bool MakeRleObject()
{
    // Blocks of four pixels alike in a row and values of 12 bits: replicate and literal runs both.
    std::vector<std::uint16_t> values;
    for (int frame = 0; frame < kRleDistinct; ++frame)
        for (int y = 0; y < kRleSide; ++y)
            for (int x = 0; x < kRleSide; ++x)
                values.push_back(static_cast<std::uint16_t>(((x / 4 + y + frame) * 37 + (x * y) % 7) & 0x0FFF));
    KastorinTest::DicomTestWriter distinct;
    distinct.SetImage(kRleSide, kRleSide, 16, false, 1, kRleDistinct).SetPixels16(values);
    const std::vector<std::vector<std::uint8_t>> encoded = distinct.EncodeFragments(EXS_RLELossless);
    if (encoded.size() != std::size_t(kRleDistinct))
        return false;
    std::vector<std::vector<std::uint8_t>> fragments;
    for (int frame = 0; frame < kRleFrames; ++frame)
        fragments.push_back(encoded[std::size_t(frame % kRleDistinct)]);
    KastorinTest::DicomTestWriter object;
    object.SetImage(kRleSide, kRleSide, 16, false, 1, kRleFrames).SetFragments(EXS_RLELossless, fragments);
    const std::vector<unsigned char> bytes = object.WriteMemory(EXS_RLELossless);
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    stream.setEos();
    g_rleFile.transferInit();
    const OFCondition read = g_rleFile.read(stream);
    g_rleFile.transferEnd();
    if (read.bad() || g_rleFile.getDataset()->loadAllDataIntoMemory().bad())
        return false;
    g_rlePlan = QevDatapackage::PlanPixelDecoding(*g_rleFile.getDataset());
    return g_rlePlan.problem.empty() && g_rlePlan.frameStarts.size() == std::size_t(kRleFrames) + 1;
}

void BM_RecordsRleFrames(benchmark::State& state)
{
    for (auto _ : state)
    {
        QevDatapackage::QevDicomImage::SeparatePixels pixels;
        if (QevDatapackage::DecodeFramesApart(*g_rleFile.getDataset(), g_rlePlan, {}, pixels) !=
                QevDatapackage::FramesApartResult::Decoded ||
            pixels.frameProblems)
        {
            state.SkipWithError("the frames do not decode");
            break;
        }
        benchmark::DoNotOptimize(pixels.bytes.get());
    }
}

void BM_DcmtkRleFrames(benchmark::State& state)
{
    DcmDataset& dataset = *g_rleFile.getDataset();
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element).bad() ||
        static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(EXS_RLELossless, nullptr, sequence).bad())
    {
        state.SkipWithError("no fragments");
        return;
    }
    std::vector<std::pair<const Uint8*, Uint32>> fragments;
    for (DcmObject* item = sequence->nextInContainer(sequence->nextInContainer(nullptr)); item;
         item = sequence->nextInContainer(item))
    {
        Uint8* bytes = nullptr;
        static_cast<DcmPixelItem*>(item)->getUint8Array(bytes);
        fragments.emplace_back(bytes, static_cast<DcmPixelItem*>(item)->getLength());
    }
    DcmItem attributes;
    for (const DcmTagKey& tag : {DCM_SamplesPerPixel, DCM_PhotometricInterpretation, DCM_Rows, DCM_Columns,
                                 DCM_BitsAllocated, DCM_BitsStored, DCM_HighBit, DCM_PixelRepresentation})
    {
        DcmElement* value = nullptr;
        if (dataset.findAndGetElement(tag, value).good())
            attributes.insert(static_cast<DcmElement*>(value->clone()));
    }
    const DcmRLECodecDecoder decoder;
    const DcmRLECodecParameter parameter;
    const std::uint64_t frameBytes = g_rlePlan.size.frameBytes;
    const long long frames = static_cast<long long>(fragments.size());
    for (auto _ : state)
    {
        std::shared_ptr<unsigned char> memory =
            QevDatapackage::PixelArena::Instance().Allocate(static_cast<std::size_t>(frameBytes * fragments.size()));
        std::atomic<bool> failed{!memory};
#pragma omp parallel num_threads(QevDatapackage::PixelThreadCount())
        {
            DcmPixelSequence own(DCM_PixelSequenceTag);
            own.insert(new DcmPixelItem(DCM_PixelItemTag));
            auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
            own.insert(fragment);
            std::unique_ptr<DcmItem> item;
#pragma omp critical(BenchItemCopy)
            item = std::make_unique<DcmItem>(attributes);
#pragma omp for schedule(static, 16)
            for (long long frame = 0; frame < frames; ++frame)
            {
                if (failed)
                    continue;
                const auto& [from, length] = fragments[std::size_t(frame)];
                Uint8* bytes = nullptr;
                Uint32 start = 1;
                OFString model;
                if (fragment->createUint8Array(length, bytes).bad() || !bytes)
                {
                    failed = true;
                    continue;
                }
                std::memcpy(bytes, from, length);
                if (decoder
                        .decodeFrame(nullptr, &own, &parameter, item.get(), 0, start,
                                     memory.get() + std::uint64_t(frame) * frameBytes, static_cast<Uint32>(frameBytes),
                                     model)
                        .bad())
                    failed = true;
            }
        }
        if (failed)
        {
            state.SkipWithError("DCMTK does not decode the frames");
            break;
        }
        benchmark::DoNotOptimize(memory.get());
    }
}

BENCHMARK(BM_DcmtkRleFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RecordsRleFrames)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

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
    // Both reads run in a process started as the viewer's.
    if (!StartViewerProcess(argv))
        return 1;
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    DJLSEncoderRegistration::registerCodecs();
    QevDatapackage::RegisterRleDecoder();
    DcmRLEEncoderRegistration::registerCodecs();
    g_jpegLs = (std::filesystem::temp_directory_path() / "kastorin_bench_ct_512_jpegls.dcm").string();
    if (!MakeJpegLsCopy(g_jpegLs))
    {
        std::fprintf(stderr, "cannot make the JPEG-LS copy of %s\n", kCt.c_str());
        return 1;
    }
    if (!MakeRleObject())
    {
        std::fprintf(stderr, "cannot make the %d-frame RLE object\n", kRleFrames);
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
    // Every frame of the RLE object, against the way frames were decoded apart before.
    ratio("BM_RecordsRleFrames", "BM_DcmtkRleFrames", 1.1);
    std::remove(g_jpegLs.c_str());
    benchmark::Shutdown();
    return 0;
}
