// Opening one large object, each open in a fresh process of the viewer's real path under offscreen
// Qt (application, frame, scheduler, loader, log file), from the fork to "Ready":
//  - enhanced: long runs of a real scanner's Enhanced MR object (its per-frame functional groups and
//    frames repeated: about 150 elements a frame), 12,000 and 30,000 frames, stored uncompressed,
//    JPEG-LS and deflated, beside the toolkit's own read of the same file (`dcmdump +P`, which
//    parses the whole file and prints one line) in a fresh process too. Target: Ready within
//    1.5 x the toolkit's read + 1 s. The toolkit's read decodes nothing; the viewer decodes every
//    JPEG-LS frame. The same runs in RLE, JPEG lossless and 12-bit JPEG (extended, lossy) are opened
//    when asked for (--kinds rle,jpeg,jpeg12).
//  - deflate: a 2 MB deflated file of 64 x 64 zero frames that inflates to 2.13 GB, its peak memory
//    (the child's maximum resident set) against the inflated size + the decoded pixels the viewer
//    holds apart from it + 100 MB; and a file of 16 MB that inflates to 16 GiB, whose first value
//    after the image declares 4 GiB, the time and peak memory until it is refused.
//
//   bench_enhanced_object [--frames 12000,30000] [--kinds native,jpegls,deflated] [--runs 3]
//                         [--source FILE] [--skip enhanced|deflate]
//   bench_enhanced_object --write KIND FRAMES PATH    writes one long run and keeps it
//
// FILE is the real object (default: philips_3dpcasl_240f.dcm of the shared test data, found
// through KASTORIN_EXTERNAL_TESTDATA). The files are written under the temporary folder (the
// 30,000-frame uncompressed run takes 620 MB) and removed. Build optimised
// (-DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON) for real figures.

#include "dcmtk/config/osconfig.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcostrmb.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/dcmjpeg/djrplol.h"
#include "dcmtk/dcmjpeg/djrploss.h"
#include "dcmtk/dcmjpls/djrparam.h"

#include "bench/FreshProcess.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/ElementBytes.h"
#include "dicomdata/testsupport/LongInflatingFile.h"
#include "dicomdata/testsupport/RawDeflater.h"
#include "shell/MainFrm.h"
#include "shell/PendingFiles.h"

namespace fs = std::filesystem;
using FreshProcess::MonotonicNs;
using Bytes = std::vector<unsigned char>;

namespace
{

// ---- the files ------------------------------------------------------------------------------

// Tag and 32-bit length: an item, a delimitation, or (with `vr`) an explicit VR element of
// extended length.
Bytes Header(std::uint16_t group, std::uint16_t element, std::uint32_t length, const char* vr = nullptr)
{
    Bytes bytes;
    KastorinTest::AppendHeader(bytes, group, element, length, vr);
    return bytes;
}

// Where the dataset of a Part 10 file in memory starts (after its meta header's group).
std::size_t MetaEnd(const Bytes& file)
{
    constexpr std::size_t kGroupLengthValue = 128 + 4 + 8;
    if (file.size() < kGroupLengthValue + 4)
        return 0;
    return kGroupLengthValue + 4 +
           (file[kGroupLengthValue] | file[kGroupLengthValue + 1] << 8 | file[kGroupLengthValue + 2] << 16 |
            std::size_t(file[kGroupLengthValue + 3]) << 24);
}

// A dataset written in explicit VR little endian with explicit lengths, without a meta header.
Bytes DatasetBytes(DcmDataset& dataset)
{
    Bytes bytes;
    Bytes buffer(1 << 16);
    DcmOutputBufferStream stream(buffer.data(), static_cast<offile_off_t>(buffer.size()));
    dataset.transferInit();
    OFCondition status;
    do
    {
        status = dataset.write(stream, EXS_LittleEndianExplicit, EET_ExplicitLength, nullptr);
        void* written = nullptr;
        offile_off_t length = 0;
        stream.flushBuffer(written, length);
        bytes.insert(bytes.end(), static_cast<unsigned char*>(written), static_cast<unsigned char*>(written) + length);
    } while (status == EC_StreamNotifyClient);
    dataset.transferEnd();
    return status.good() ? bytes : Bytes();
}

enum class Kind
{
    Native,
    JpegLs,
    Deflated,
    Rle,
    JpegLossless,
    JpegExtended
};

constexpr Kind kKinds[] = {Kind::Native, Kind::JpegLs,       Kind::Deflated,
                           Kind::Rle,    Kind::JpegLossless, Kind::JpegExtended};

const char* Name(Kind kind)
{
    switch (kind)
    {
    case Kind::Native:
        return "native";
    case Kind::JpegLs:
        return "jpegls";
    case Kind::Deflated:
        return "deflated";
    case Kind::Rle:
        return "rle";
    case Kind::JpegLossless:
        return "jpeg";
    case Kind::JpegExtended:
        return "jpeg12";
    }
    return "";
}

E_TransferSyntax Syntax(Kind kind)
{
    switch (kind)
    {
    case Kind::Native:
        return EXS_LittleEndianExplicit;
    case Kind::JpegLs:
        return EXS_JPEGLSLossless;
    case Kind::Deflated:
        return EXS_DeflatedLittleEndianExplicit;
    case Kind::Rle:
        return EXS_RLELossless;
    case Kind::JpegLossless:
        return EXS_JPEGProcess14SV1;
    case Kind::JpegExtended:
        return EXS_JPEGProcess2_4;
    }
    return EXS_Unknown;
}

bool Encapsulated(Kind kind)
{
    return DcmXfer(Syntax(kind)).isEncapsulated();
}

// What a long run repeats of the real object.
struct RealObject
{
    DcmDataset head;          // everything but the per-frame groups and the pixels
    std::vector<Bytes> items; // each frame's functional groups item (explicit lengths)
    Bytes pixels;             // every frame
    std::size_t frameBytes = 0;
    std::map<Kind, std::vector<Bytes>> encoded; // each frame in each compressed kind, one fragment a frame
};

bool ReadRealObject(const std::string& path, RealObject& real)
{
    KastorinTest::RegisterDicomCodecs();
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad())
        return false;
    DcmDataset& dataset = *file.getDataset();
    dataset.loadAllDataIntoMemory();
    DcmSequenceOfItems* perFrame = nullptr;
    const Uint8* pixels = nullptr;
    unsigned long pixelBytes = 0;
    if (dataset.findAndGetSequence(DCM_PerFrameFunctionalGroupsSequence, perFrame).bad() || !perFrame ||
        perFrame->card() == 0 || dataset.findAndGetUint8Array(DCM_PixelData, pixels, &pixelBytes).bad() || !pixels)
        return false;
    const unsigned long frames = perFrame->card();
    real.frameBytes = pixelBytes / frames;
    real.pixels.assign(pixels, pixels + real.frameBytes * frames);

    // Each item apart: a dataset of the sequence alone, split where each item's length says.
    DcmDataset groups;
    groups.insert(new DcmSequenceOfItems(*perFrame));
    const Bytes written = DatasetBytes(groups);
    for (std::size_t at = 12; at + 8 <= written.size();)
    {
        const std::size_t length =
            written[at + 4] | written[at + 5] << 8 | written[at + 6] << 16 | std::size_t(written[at + 7]) << 24;
        if (at + 8 + length > written.size())
            return false;
        real.items.emplace_back(written.begin() + long(at), written.begin() + long(at + 8 + length));
        at += 8 + length;
    }
    if (real.items.size() != frames)
        return false;

    DJLSRepresentationParameter jpegLs(2, OFTrue);
    DJ_RPLossless jpegLossless;
    DJ_RPLossy jpegLossy(90);
    for (const Kind kind : kKinds)
    {
        if (!Encapsulated(kind))
            continue;
        const DcmRepresentationParameter* parameter = nullptr;
        if (kind == Kind::JpegLs)
            parameter = &jpegLs;
        else if (kind == Kind::JpegLossless)
            parameter = &jpegLossless;
        else if (kind == Kind::JpegExtended)
            parameter = &jpegLossy;
        DcmDataset encoded(dataset);
        DcmElement* element = nullptr;
        DcmPixelSequence* fragments = nullptr;
        if (encoded.chooseRepresentation(Syntax(kind), parameter).bad() ||
            encoded.findAndGetElement(DCM_PixelData, element).bad() ||
            static_cast<DcmPixelData*>(element)
                ->getEncapsulatedRepresentation(Syntax(kind), parameter, fragments)
                .bad() ||
            !fragments || fragments->card() != frames + 1)
            return false;
        for (DcmObject* fragment = fragments->nextInContainer(fragments->nextInContainer(nullptr)); fragment;
             fragment = fragments->nextInContainer(fragment))
        {
            Uint8* data = nullptr;
            if (static_cast<DcmPixelItem*>(fragment)->getUint8Array(data).bad())
                return false;
            real.encoded[kind].emplace_back(data, data + static_cast<DcmPixelItem*>(fragment)->getLength());
        }
    }

    dataset.remove(DCM_PerFrameFunctionalGroupsSequence);
    dataset.remove(DCM_PixelData);
    // Everything left must sort before the per-frame groups, where the run goes on.
    for (unsigned long k = 0; k < dataset.card(); ++k)
        if (dataset.getElement(k)->getTag() > DCM_PerFrameFunctionalGroupsSequence)
            return false;
    real.head = dataset;
    return true;
}

// The bytes of the dataset go to the file as they are, or through the compressor.
class DatasetSink
{
public:
    DatasetSink(std::ofstream& out, bool deflated) : m_out(out)
    {
        if (deflated)
            m_deflater = std::make_unique<KastorinTest::RawDeflater>(out, Z_DEFAULT_COMPRESSION);
    }
    void Put(const unsigned char* data, std::size_t size)
    {
        if (m_deflater)
            m_deflater->Deflate(data, size);
        else
            m_out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    void Put(const Bytes& bytes) { Put(bytes.data(), bytes.size()); }
    bool Finish()
    {
        if (m_deflater)
            m_deflater->Finish();
        return (!m_deflater || m_deflater->Good()) && m_out.good();
    }

private:
    std::ofstream& m_out;
    std::unique_ptr<KastorinTest::RawDeflater> m_deflater;
};

// The real object's per-frame groups and frames repeated until there are `frames`.
bool WriteEnhancedRun(const RealObject& real, Kind kind, int frames, const fs::path& path)
{
    KastorinTest::DicomTestWriter writer;
    writer.Dataset() = real.head;
    writer.Set(DCM_NumberOfFrames, std::to_string(frames));
    const Bytes plain = writer.WriteMemory(EXS_LittleEndianExplicit);
    const Bytes declared = kind == Kind::Native ? plain : writer.WriteMemory(Syntax(kind));
    const std::size_t plainStart = MetaEnd(plain);
    const std::size_t declaredStart = MetaEnd(declared);
    const std::uint64_t pixelBytes = std::uint64_t(frames) * real.frameBytes;
    if (plainStart == 0 || declaredStart == 0 || pixelBytes >= 0xFFFFFFFFu)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(declared.data()), std::streamsize(declaredStart));
    DatasetSink sink(out, kind == Kind::Deflated);
    sink.Put(plain.data() + plainStart, plain.size() - plainStart);
    sink.Put(Header(0x5200, 0x9230, 0xFFFFFFFFu, "SQ"));
    for (int frame = 0; frame < frames; ++frame)
        sink.Put(real.items[std::size_t(frame) % real.items.size()]);
    sink.Put(Header(0xFFFE, 0xE0DD, 0));
    if (Encapsulated(kind))
    {
        sink.Put(Header(0x7FE0, 0x0010, 0xFFFFFFFFu, "OB"));
        sink.Put(Header(0xFFFE, 0xE000, 0));
        for (int frame = 0; frame < frames; ++frame)
        {
            const std::vector<Bytes>& encoded = real.encoded.at(kind);
            Bytes fragment = encoded[std::size_t(frame) % encoded.size()];
            if (fragment.size() % 2 != 0)
                fragment.push_back(0);
            sink.Put(Header(0xFFFE, 0xE000, std::uint32_t(fragment.size())));
            sink.Put(fragment);
        }
        sink.Put(Header(0xFFFE, 0xE0DD, 0));
    }
    else
    {
        sink.Put(Header(0x7FE0, 0x0010, std::uint32_t(pixelBytes), "OW"));
        const std::size_t held = real.pixels.size() / real.frameBytes;
        for (int frame = 0; frame < frames; ++frame)
            sink.Put(real.pixels.data() + (std::size_t(frame) % held) * real.frameBytes, real.frameBytes);
    }
    return sink.Finish();
}

// 64 x 64 16-bit frames of zeros, deflated.
constexpr int kZeroFrames = 260000;
constexpr std::uint32_t kZeroFrameBytes = 64 * 64 * 2;

bool WriteZeroFrames(const fs::path& path)
{
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(64, 64, 16, false, 1, kZeroFrames);
    return KastorinTest::WriteDeflatedZeroPixels(writer, path.string(), kZeroFrames * kZeroFrameBytes,
                                                 std::uint64_t(kZeroFrames) * kZeroFrameBytes);
}

// ---- the children ---------------------------------------------------------------------------

// The viewer on one file until nothing is left to scan or load; prints when, and how many images
// its series hold (none when the file was refused).
int OpenChild(int argc, char** argv, const std::string& file, const std::string& logFolder)
{
    FreshProcess::ViewerChild child(argc, argv, logFolder);
    FreshProcess::BenchApp& viewer = child.viewer;
    if (!child.Open(file))
        return 1;
    const std::int64_t start = MonotonicNs();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        CMainFrame* main = viewer.GetMainFrame();
        // As --close-when-ready judges it: nothing left to scan or load (a refused file leaves a
        // status other than "Ready").
        if (main && !main->IsScanning() && !main->GetLoadingSeries() && main->GetPendingFiles().IsEmpty())
        {
            long long images = 0;
            for (const auto& series : viewer.GetDicomPackage()->GetAllSeries())
                images += series->GetImageCount();
            std::printf("ready %lld images %lld\n", static_cast<long long>(MonotonicNs()), images);
            std::fflush(stdout);
            std::_Exit(0);
        }
        if (MonotonicNs() - start > 300'000'000'000LL)
        {
            std::fprintf(stderr, "no Ready after 300 s\n");
            std::_Exit(1);
        }
    });
    check.start(2);
    return child.app.exec();
}

// The toolkit's own read: dcmdump parses the whole file and prints the one tag asked for.
int DumpChild(const std::string& file)
{
    const char* arguments[] = {"dcmdump", "-q", "+P", "0010,0010", file.c_str(), nullptr};
    ::execvp("dcmdump", const_cast<char* const*>(arguments));
    std::perror("dcmdump");
    return 127;
}

// ---- the parent -----------------------------------------------------------------------------

struct Run
{
    bool ok = false;
    double ms = 0;
    double peakMB = 0;
    long long images = -1;
};

Run RunChild(const std::vector<std::string>& arguments)
{
    const FreshProcess::Child child = FreshProcess::RunChild(arguments);
    Run run;
    run.ms = double(child.endNs - child.startNs) / 1e6;
    std::istringstream lines(child.output);
    for (std::string line; std::getline(lines, line);)
    {
        long long ready = 0, images = 0;
        if (std::sscanf(line.c_str(), "ready %lld images %lld", &ready, &images) == 2)
        {
            run.ms = double(ready - child.startNs) / 1e6;
            run.images = images;
        }
    }
    run.ok = child.exitedZero;
    run.peakMB = double(child.usage.ru_maxrss) / 1024.0;
    return run;
}

double MedianOf(const std::vector<Run>& runs, double Run::*field)
{
    std::vector<double> values;
    for (const Run& run : runs)
        values.push_back(run.*field);
    return FreshProcess::Median(values);
}

const char* Verdict(bool met)
{
    return met ? "met" : "missed";
}

double Megabytes(std::uint64_t bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// The files of the last viewer log that say they were not read.
std::string RefusalLines(const fs::path& logs)
{
    std::string found;
    std::ifstream log(logs / "KASTORIN.log");
    for (std::string line; std::getline(log, line);)
        if (line.find("not read") != std::string::npos || line.find("cannot be") != std::string::npos)
            found += "    log: " + line.substr(std::min(line.size(), line.find(": ") + 2)) + "\n";
    return found;
}

struct Measured
{
    std::vector<Run> viewer;
    std::vector<Run> dump; // empty unless asked for
    std::uint64_t stored = 0;
    std::string refusals; // the log's lines of files not read, of the last run
};

// Writes a file with `write` into a folder of its own, opens it `runs` times (beside dcmdump when
// `withDump`) and removes it.
bool Measure(const std::string& name, const std::function<bool(const fs::path&)>& write, int runs, bool withDump,
             const fs::path& scratch, Measured& measured)
{
    const fs::path folder = scratch / name;
    const fs::path file = folder / "object.dcm";
    const fs::path logs = scratch / "logs";
    fs::create_directories(folder);
    if (!write(file))
    {
        std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
        return false;
    }
    measured.stored = fs::file_size(file);
    FreshProcess::WarmFileCache(folder);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r)
    {
        // Turn about, so that a drift of the machine's speed touches both alike.
        if (withDump)
            measured.dump.push_back(RunChild({self, "--child-dump", file.string()}));
        fs::remove_all(logs);
        measured.viewer.push_back(RunChild({self, "--child-open", file.string(), logs.string()}));
        ok = measured.viewer.back().ok && (!withDump || measured.dump.back().ok);
        std::printf("  %s, run %d:%s viewer Ready %.0f ms (%lld images, peak %.0f MB)\n", name.c_str(), r + 1,
                    withDump ? (" dcmdump " + std::to_string(int(measured.dump.back().ms)) + " ms;").c_str() : "",
                    measured.viewer.back().ms, measured.viewer.back().images, measured.viewer.back().peakMB);
    }
    measured.refusals = RefusalLines(logs);
    fs::remove_all(folder);
    if (!ok)
        std::fprintf(stderr, "a child failed on %s\n", name.c_str());
    return ok;
}

bool MeasureEnhanced(const RealObject& real, Kind kind, int frames, int runs, const fs::path& scratch,
                     std::vector<std::string>& verdicts)
{
    Measured measured;
    const auto write = [&](const fs::path& file) { return WriteEnhancedRun(real, kind, frames, file); };
    if (!Measure(std::string(Name(kind)) + "-" + std::to_string(frames), write, runs, true, scratch, measured))
        return false;
    const double dumpMs = MedianOf(measured.dump, &Run::ms);
    const double readyMs = MedianOf(measured.viewer, &Run::ms);
    const double limitMs = 1.5 * dumpMs + 1000.0;
    const bool opened = measured.viewer.front().images == frames;
    const bool met = opened && readyMs <= limitMs;
    std::printf("%-8s %6d frames, %7.1f MB stored | dcmdump %6.0f ms (peak %5.0f MB) | viewer Ready %6.0f ms (peak "
                "%5.0f MB), %s | Ready / (1.5 x dcmdump + 1 s) %.2f: %s\n%s",
                Name(kind), frames, Megabytes(measured.stored), dumpMs, MedianOf(measured.dump, &Run::peakMB), readyMs,
                MedianOf(measured.viewer, &Run::peakMB), opened ? "all frames" : "NOT OPENED", readyMs / limitMs,
                Verdict(met), opened ? "" : measured.refusals.c_str());
    std::fflush(stdout);
    char line[200];
    std::snprintf(line, sizeof line, "%s %d frames: Ready %.0f ms against %.0f ms: %s", Name(kind), frames, readyMs,
                  limitMs, Verdict(met));
    verdicts.emplace_back(line);
    return true;
}

bool MeasureDeflate(int runs, const fs::path& scratch, std::vector<std::string>& verdicts)
{
    Measured zeros;
    if (!Measure("zero-frames", WriteZeroFrames, runs, false, scratch, zeros))
        return false;
    // The frames are native: their pixels stay in the inflated bytes, none are held apart.
    const std::uint64_t inflated = std::uint64_t(kZeroFrames) * kZeroFrameBytes;
    const double targetMB = Megabytes(inflated) + 100.0;
    const double peakMB = MedianOf(zeros.viewer, &Run::peakMB);
    const bool opened = zeros.viewer.front().images == kZeroFrames;
    const bool met = opened && peakMB <= targetMB;
    std::printf("deflated zero frames: %.1f MB stored, %.0f MB inflated, %d frames of 64 x 64 | Ready %.0f ms, %s | "
                "peak %.0f MB against inflated + 0 MB of pixels apart + 100 MB = %.0f MB (%.2f): %s\n%s",
                Megabytes(zeros.stored), Megabytes(inflated), kZeroFrames, MedianOf(zeros.viewer, &Run::ms),
                opened ? "all frames" : "NOT OPENED", peakMB, targetMB, peakMB / targetMB, Verdict(met),
                opened ? "" : zeros.refusals.c_str());
    char line[200];
    std::snprintf(line, sizeof line, "2.13 GB inflated: peak %.0f MB against %.0f MB: %s", peakMB, targetMB,
                  Verdict(met));
    verdicts.emplace_back(line);

    // Values of 255 pieces of 16 MiB: the first already ends far beyond 2 GiB.
    const auto writeHuge = [](const fs::path& file) {
        KastorinTest::DicomTestWriter image;
        image.SetImage(16, 16).FillRamp(97);
        return KastorinTest::WriteLongInflatingFile(image, file.string(), 16, 255);
    };
    Measured huge;
    if (!Measure("sixteen-gib", writeHuge, runs, false, scratch, huge))
        return false;
    const bool refused = huge.viewer.front().images == 0;
    std::printf("deflated to 16 GiB: %.1f MB stored | %s after %.0f ms, peak %.0f MB\n%s", Megabytes(huge.stored),
                refused ? "refused" : "NOT REFUSED", MedianOf(huge.viewer, &Run::ms),
                MedianOf(huge.viewer, &Run::peakMB), huge.refusals.c_str());
    std::snprintf(line, sizeof line, "16 GiB inflated: %s after %.0f ms at a peak of %.0f MB",
                  refused ? "refused" : "NOT REFUSED", MedianOf(huge.viewer, &Run::ms),
                  MedianOf(huge.viewer, &Run::peakMB));
    verdicts.emplace_back(line);
    std::fflush(stdout);
    return true;
}

std::string DefaultSource()
{
    const char* shared = std::getenv("KASTORIN_EXTERNAL_TESTDATA");
    return std::string(shared ? shared : "/work/shared/testdata") + "/enhanced/philips_3dpcasl_240f.dcm";
}

bool ParseKind(const std::string& text, Kind& kind)
{
    for (const Kind each : kKinds)
        if (text == Name(each))
        {
            kind = each;
            return true;
        }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (FreshProcess::IsChild(args, "--child-open", 3, argv))
        return OpenChild(argc, argv, args[1], args[2]);
    if (args.size() == 2 && args[0] == "--child-dump")
        return DumpChild(args[1]);

    std::string source = DefaultSource();
    std::vector<int> frameCounts = {12000, 30000};
    std::vector<Kind> kinds = {Kind::Native, Kind::JpegLs, Kind::Deflated};
    int runs = 3;
    std::string skip;
    if (args.size() == 4 && args[0] == "--write")
    {
        RealObject real;
        Kind kind = Kind::Native;
        return ParseKind(args[1], kind) && ReadRealObject(source, real) &&
                       WriteEnhancedRun(real, kind, std::atoi(args[2].c_str()), args[3])
                   ? 0
                   : 1;
    }
    for (std::size_t i = 0; i + 1 < args.size(); i += 2)
    {
        if (args[i] == "--frames")
        {
            frameCounts.clear();
            for (const std::string& item : FreshProcess::SplitList(args[i + 1]))
                frameCounts.push_back(std::max(1, std::atoi(item.c_str())));
        }
        else if (args[i] == "--kinds")
        {
            kinds.clear();
            for (const std::string& item : FreshProcess::SplitList(args[i + 1]))
                if (Kind kind = Kind::Native; ParseKind(item, kind))
                    kinds.push_back(kind);
        }
        else if (args[i] == "--runs")
            runs = std::max(1, std::atoi(args[i + 1].c_str()));
        else if (args[i] == "--source")
            source = args[i + 1];
        else if (args[i] == "--skip")
            skip = args[i + 1];
    }

    const fs::path scratch = fs::temp_directory_path() / ("kastorin-bench-enhanced-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("%d processors, load average %.2f %.2f %.2f; medians of %d fresh processes each\n",
                int(::sysconf(_SC_NPROCESSORS_ONLN)), load[0], load[1], load[2], runs);
    std::vector<std::string> verdicts;
    bool ok = true;
    if (skip != "enhanced")
    {
        RealObject real;
        if (!ReadRealObject(source, real))
        {
            std::fprintf(stderr, "cannot read the real object %s\n", source.c_str());
            fs::remove_all(scratch);
            return 1;
        }
        std::printf("from %s: %zu frames of %zu bytes, per-frame items of %zu bytes on average\n", source.c_str(),
                    real.items.size(), real.frameBytes, [&real] {
                        std::size_t sum = 0;
                        for (const Bytes& item : real.items)
                            sum += item.size();
                        return sum / real.items.size();
                    }());
        for (const int frames : frameCounts)
            for (const Kind kind : kinds)
                ok = ok && MeasureEnhanced(real, kind, frames, runs, scratch, verdicts);
    }
    if (ok && skip != "deflate")
        ok = MeasureDeflate(runs, scratch, verdicts);
    fs::remove_all(scratch);
    ::getloadavg(load, 3);
    std::printf("load average at the end %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    for (const std::string& verdict : verdicts)
        std::printf("%s\n", verdict.c_str());
    return ok ? 0 : 1;
}
