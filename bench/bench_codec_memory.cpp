// The working memory of each decoder beyond the pixels it writes, measured per codec and frame
// size, beside the model the reader reserves for it (dicomdata/memory/DecoderWorkingMemory): every
// allocation of this process goes through counting wrappers of malloc, so the figure is the peak of
// what was allocated during one decode less what was allocated before it and the decoded pixels
// (the toolkit's value of them, or the frame buffer given). Each frame is first encoded in memory
// (CT-like 12-bit samples: a smooth body and noise, or 8-bit and colour ones), then decoded the two
// ways the reader decodes: the whole object through chooseRepresentation, and one frame through
// the codec's frame call. Deflate is the reader's own inflating of a deflated dataset.
//
//   bench_codec_memory [--sides 256,512,1024,2048,4096] [--large] [--codec NAME]
//
// --large adds frames of 8192 x 8192; --codec measures only the codecs whose name starts so
// ("JPEG-LS", "deflate").
//
// The model meets its figure when it is at least what was measured, and at most 2 x it + 1 MB.
// Only a build without the address sanitizer counts (it has an allocator of its own).

#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/J2kTestPictures.h"
#include "dicomdata/memory/DecoderWorkingMemory.h"
#include "dicomdata/pixels/Jpeg2000CodecRegistration.h"
#include "dicomdata/pixels/PixelDecoding.h"
#include "dicomdata/reading/FileBytes.h"
#include "dicomdata/testsupport/DicomTestWriter.h"

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/dcmjpls/djencode.h"
#include "dcmtk/oflog/oflog.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>

namespace
{

// The usable bytes of all blocks now allocated through the wrappers below. It is atomic because a
// decoder may allocate from threads of its own, and it has a constant initial value, so
// allocations made before main runs are counted correctly too.
std::atomic<std::int64_t> g_live{0};
// The highest g_live seen since Measure last set it back to the current level.
std::atomic<std::int64_t> g_peak{0};

} // namespace

#if !defined(__SANITIZE_ADDRESS__)
namespace
{

// Adds a block by its usable size, not the size asked for: Uncount can read the same number from
// the block itself, so no table of sizes is needed, and the rounding of the allocator counts as
// memory used.
void Count(void* memory)
{
    if (!memory)
        return;
    const std::int64_t live = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(memory))) +
                              static_cast<std::int64_t>(malloc_usable_size(memory));
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    // When another thread changes the peak in between, the failed exchange reloads `peak` with the
    // newer value. The loop therefore ends either with this total stored or with a peak at least
    // as high, and it never lowers the peak.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live))
    {
    }
}

// Must run before the block is released, because the size is read from the block.
void Uncount(void* memory)
{
    if (memory)
        g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(memory)));
}

} // namespace

// These definitions take the place of the C library's for the whole process, so what the toolkit,
// the codecs and operator new take from malloc is counted. They call glibc's own __libc_ entry
// points; calling malloc from here would recurse. Nothing in them or in Count may allocate, for
// the same reason.
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void __libc_free(void*);

    void* malloc(std::size_t size)
    {
        void* memory = __libc_malloc(size);
        Count(memory);
        return memory;
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        void* memory = __libc_calloc(count, size);
        Count(memory);
        return memory;
    }

    void* realloc(void* old, std::size_t size)
    {
        // The old block is taken off first, since its size can no longer be read once realloc has
        // moved or freed it.
        Uncount(old);
        void* memory = __libc_realloc(old, size);
        // A null result has two meanings. With a size above 0 the call failed and the old block is
        // still alive, so it is counted again; with size 0 glibc has freed the block and nothing
        // is left to count.
        Count(memory ? memory : size == 0 ? nullptr : old);
        return memory;
    }

    void free(void* memory)
    {
        Uncount(memory);
        __libc_free(memory);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        void* memory = __libc_memalign(alignment, size);
        Count(memory);
        return memory;
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        // memalign above already counts the block; counting here as well would add it twice while
        // free takes it off once.
        return memalign(alignment, size);
    }

    // Reports failure by its return value and leaves `out` untouched then, as POSIX callers
    // expect.
    int posix_memalign(void** out, std::size_t alignment, std::size_t size)
    {
        void* memory = memalign(alignment, size);
        if (!memory)
            return ENOMEM;
        *out = memory;
        return 0;
    }
}
constexpr bool kCounting = true;
#else
constexpr bool kCounting = false;
#endif

namespace
{

using QevDatapackage::DecoderCodec;
using QevDatapackage::FrameGeometry;

constexpr double kMB = 1024.0 * 1024.0;

// The pixel format of a test frame. `samples` is the number per pixel, 1 for grey and 3 for
// colour, and bitsStored sets the range of the values: 12 bits stored in 16 allocated give 0 to
// 4095.
struct Shape
{
    const char* name;
    int bitsAllocated;
    int bitsStored;
    int samples;
    bool planes = false; ///< colour by plane
};

const Shape kGrey16{"16-bit", 16, 12, 1};
const Shape kGrey8{"8-bit", 8, 8, 1};
const Shape kColour{"RGB", 8, 8, 3};
const Shape kColourPlanes{"RGB pl", 8, 8, 3, true};

// CT-like samples: a smooth disc of body over air, with noise; colour planes alike.
std::vector<std::int32_t> Samples(const Shape& shape, int side)
{
    // Seeded by the side, so a shape and side give the same samples in every run, and all codecs
    // compress the same picture.
    std::mt19937 noise(side);
    // Plane after plane whatever the shape; NativeFrame does the interleaving where it is wanted.
    std::vector<std::int32_t> samples(std::size_t(side) * side * shape.samples);
    const int most = (1 << shape.bitsStored) - 1;
    for (int k = 0; k < shape.samples; ++k)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const double dx = x - side / 2.0, dy = y - side / 2.0;
                // A disc around the centre with a radius of about 0.45 of the side: for 512 the
                // limit is 52428.8, a radius of some 229 pixels.
                const bool body = dx * dx + dy * dy < side * side / 5.0;
                // With 12 bits `most` is 4095, so the body runs from 1023 to 1278 in a ramp of 256
                // steps and the air is 40. With 8 bits the body runs from 63 to 78 and the air is
                // 2. The noise then adds 0 to 15, and the ramp of each colour plane is shifted by
                // 17.
                const int level = body ? most / 4 + (x + y + 17 * k) % (most / 16 + 1) : most / 100;
                samples[(std::size_t(k) * side + y) * side + x] = std::min(most, level + int(noise() % 16));
            }
    return samples;
}

// A writer holding one frame of `shape` in native form.
KastorinTest::DicomTestWriter NativeFrame(const Shape& shape, int side)
{
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(side, side, shape.bitsAllocated, false, shape.samples, 1);
    writer.SetUint16(DCM_BitsStored, static_cast<std::uint16_t>(shape.bitsStored))
        .SetUint16(DCM_HighBit, static_cast<std::uint16_t>(shape.bitsStored - 1));
    if (shape.samples == 3)
        writer.Set(DCM_PhotometricInterpretation, "RGB").SetUint16(DCM_PlanarConfiguration, shape.planes ? 1 : 0);
    const std::vector<std::int32_t> planes = Samples(shape, side);
    const std::size_t plane = std::size_t(side) * side;
    if (shape.bitsAllocated == 16)
        writer.SetPixels16(std::vector<std::uint16_t>(planes.begin(), planes.end()));
    else
    {
        std::vector<std::uint8_t> interleaved(planes.size());
        // Places sample k of pixel i. In a 2 x 2 RGB frame, green (k = 1) of the last pixel (i =
        // 3) goes to 1 * 4 + 3 = 7 by plane and to 3 * 3 + 1 = 10 by pixel. For grey both formulas
        // give i.
        for (std::size_t i = 0; i < plane; ++i)
            for (int k = 0; k < shape.samples; ++k)
                interleaved[shape.planes ? k * plane + i : i * shape.samples + k] =
                    static_cast<std::uint8_t>(planes[k * plane + i]);
        writer.SetPixels8(interleaved);
    }
    return writer;
}

// The frame of `shape` as one code stream of `xfer`; empty when it cannot be encoded.
std::vector<std::uint8_t> Encode(const Shape& shape, int side, E_TransferSyntax xfer, int tile)
{
    // JPEG 2000 is encoded from the plain samples by OpenJPEG, the only path that uses `tile`; the
    // other syntaxes go through the writer and the registered encoders.
    if (xfer == EXS_JPEG2000LosslessOnly || xfer == EXS_JPEG2000)
    {
        D2Test::Picture picture;
        picture.width = picture.height = side;
        picture.components = shape.samples;
        picture.precision = shape.bitsStored;
        picture.samples = Samples(shape, side);
        D2Test::EncodeOptions options;
        options.ratio = xfer == EXS_JPEG2000 ? 10.0 : 0.0;
        options.tileSize = tile;
        return D2Test::EncodeWithOpenJpeg(picture, options);
    }
    // The object holds a single frame, so its fragments joined in order are that frame's whole
    // code stream. main stores it again as one fragment.
    std::vector<std::vector<std::uint8_t>> fragments = NativeFrame(shape, side).EncodeFragments(xfer);
    std::vector<std::uint8_t> joined;
    for (const auto& fragment : fragments)
        joined.insert(joined.end(), fragment.begin(), fragment.end());
    return joined;
}

// The default, with `ok` false, is also what a decoding returns when its preparation fails before
// anything is measured.
struct Figure
{
    double working = 0; ///< bytes beyond the pixels
    bool ok = false;
};

// The peak of what the decoding allocates beyond what was allocated before it and `output`.
template <class Decode>
Figure Measure(std::uint64_t output, Decode decode)
{
    // Whatever the decoding needs must be allocated before this call, or it counts as working
    // memory. With 10 MB live before, a peak of 14.5 MB and an output of 0.5 MB, the figure is 4
    // MB. Memory freed again before the decoding ends still counts through the peak. Measurements
    // must not overlap, as they share g_live and g_peak.
    const std::int64_t before = g_live.load();
    g_peak.store(before);
    Figure figure;
    figure.ok = decode();
    figure.working = double(g_peak.load() - before) - double(output);
    return figure;
}

Figure DecodeWhole(const KastorinTest::DicomTestWriter& encoded, std::uint64_t frameBytes)
{
    // Decodes a dataset of its own, because chooseRepresentation adds the decoded pixels to it,
    // and `encoded` is still needed for the frame call. It is built before Measure, so its bytes
    // are not part of the figure.
    auto dataset = std::make_unique<DcmDataset>(const_cast<KastorinTest::DicomTestWriter&>(encoded).Dataset());
    // A DICOM value has an even length, so an odd frame takes one byte more: 25 pixels of 8 bits
    // become 26 bytes.
    return Measure(frameBytes + (frameBytes & 1),
                   [&] { return dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good(); });
}

Figure DecodeFrame(const KastorinTest::DicomTestWriter& encoded, E_TransferSyntax xfer, std::uint64_t frameBytes)
{
    auto dataset = std::make_unique<DcmDataset>(const_cast<KastorinTest::DicomTestWriter&>(encoded).Dataset());
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad() ||
        static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad())
        return Figure();
    // The frame buffer exists before the measurement starts, so the output to subtract is 0. The
    // spare byte leaves room for the even length passed to decodeFrame.
    std::vector<unsigned char> out(frameBytes + 1);
    return Measure(0, [&] {
        // Item 0 of a pixel sequence is the offset table, so the first fragment of the first frame
        // is item 1.
        Uint32 start = 1;
        OFString model;
        return DcmCodecList::decodeFrame(xfer, nullptr, sequence, dataset.get(), 0, start, out.data(),
                                         static_cast<Uint32>(frameBytes + (frameBytes & 1)), model)
            .good();
    });
}

// The reader's inflating of `size` deflated bytes of body-like samples.
Figure Inflate(std::uint64_t size, std::uint64_t& compressed)
{
    const Shape shape = kGrey16;
    // Two bytes a sample, so 131072 bytes give a side of 256.
    const int side = static_cast<int>(std::sqrt(double(size) / 2));
    const std::vector<std::int32_t> samples = Samples(shape, side);
    std::vector<std::uint16_t> plain(samples.begin(), samples.end());
    // The worst case, for sizing the buffer; compress2 then replaces it with the length really
    // written.
    uLongf length = compressBound(static_cast<uLong>(plain.size() * 2));
    QevDatapackage::HeldFileBytes bytes;
    bytes.data = std::shared_ptr<unsigned char>(new unsigned char[length], std::default_delete<unsigned char[]>());
    if (compress2(bytes.data.get(), &length, reinterpret_cast<const Bytef*>(plain.data()),
                  static_cast<uLong>(plain.size() * 2), 6) != Z_OK)
        return Figure();
    bytes.size = length;
    compressed = length;
    // Nothing is subtracted here, so what the inflating allocates for its result stays in the
    // figure. The size is compared as well, so that a short result counts as a failure.
    return Measure(0, [&] {
        QevDatapackage::InflatingBytes inflating(bytes, 0, true, std::size_t(1) << 31, {});
        QevDatapackage::HeldFileBytes whole;
        std::string error;
        return inflating.Finish(whole, error) && whole.size == plain.size() * 2;
    });
}

// One row of the table in main: a transfer syntax and the shapes to measure in it. `tile` is the
// JPEG 2000 tile side, 0 for none given.
struct Codec
{
    const char* name;
    E_TransferSyntax xfer;
    std::vector<Shape> shapes;
    int tile = 0;
};

// Cleared by any failed decoding or missed figure and never set again; it decides the exit status.
bool g_allMet = true;

void Report(const char* codec, const char* shape, int side, std::uint64_t compressed, const char* way,
            const Figure& figure, double model)
{
    if (!figure.ok)
    {
        std::printf("%-22s %-7s %5d  %-6s  decoding failed\n", codec, shape, side, way);
        g_allMet = false;
        return;
    }
    // With 3 MB measured, a model from 3 to 7 MB is met. The extra 1 MB keeps small frames from
    // failing on fixed overheads of the model.
    const bool met = model >= figure.working && model <= 2 * figure.working + kMB;
    g_allMet = g_allMet && met;
    // The figure can fall below 0 when less was allocated than the output subtracted; it is then
    // printed as 0, while the check above uses it as it is.
    std::printf("%-22s %-7s %5d  %-6s  compressed %8.2f MB  working %8.2f MB  model %8.2f MB  %s\n", codec, shape, side,
                way, double(compressed) / kMB, std::max(0.0, figure.working) / kMB, model / kMB,
                met ? "met" : "missed");
    std::fflush(stdout);
}

} // namespace

// Exits with 0 when every model met its figure or when this build does not count, 2 for an unknown
// option or one without its value, and 3 when a model missed or a decoding failed.
int main(int argc, char** argv)
{
    if (!kCounting)
    {
        std::printf("the allocations are counted only in a build without the address sanitizer\n");
        return 0;
    }
    std::vector<int> sides{256, 512, 1024, 2048, 4096};
    bool large = false;
    std::string only;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--large")
            large = true;
        else if (arg == "--codec" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--sides" && i + 1 < argc)
        {
            sides.clear();
            // atoi stops at the comma and `at` then moves past it: "256,512" gives 256, then 512,
            // and the end of the text ends the loop.
            for (const char* at = argv[++i]; *at;)
            {
                sides.push_back(std::atoi(at));
                at = std::strchr(at, ',') ? std::strchr(at, ',') + 1 : at + std::strlen(at);
            }
        }
        else
        {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    // Added after all options are read, so that --sides, which clears the list, cannot drop it
    // whichever comes first.
    if (large)
        sides.push_back(8192);
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    // The codecs must be registered before the first Encode and before either way of decoding.
    KastorinTest::RegisterDicomCodecs();
    QevDatapackage::RegisterJpeg2000Codecs();

    const std::vector<Codec> codecs = {
        {"JPEG 2000 lossless", EXS_JPEG2000LosslessOnly, {kGrey16, kGrey8, kColour}},
        {"JPEG 2000 lossy", EXS_JPEG2000, {kGrey16}},
        {"JPEG 2000 512 tiles", EXS_JPEG2000LosslessOnly, {kGrey16}, 512},
        {"JPEG-LS lossless", EXS_JPEGLSLossless, {kGrey16, kGrey8, kColour}},
        {"JPEG lossless", EXS_JPEGProcess14SV1, {kGrey16, kGrey8, kColour}},
        {"JPEG baseline", EXS_JPEGProcess1, {kGrey8, kColour}},
        {"JPEG extended 12-bit", EXS_JPEGProcess2_4, {kGrey16}},
        {"JPEG progressive", EXS_JPEGProcess10_12, {kGrey8, kGrey16, kColour}},
        {"JPEG spectral", EXS_JPEGProcess6_8, {kGrey16}},
        {"RLE", EXS_RLELossless, {kGrey16, kColour}},
    };
    std::vector<std::pair<Codec, DJLSCodecParameter::interleaveMode>> runs;
    for (const Codec& codec : codecs)
        runs.emplace_back(codec, DJLSCodecParameter::interleaveDefault);
    // JPEG-LS colour of other interleaves, as other encoders write it.
    runs.push_back({{"JPEG-LS by sample", EXS_JPEGLSLossless, {kColour}}, DJLSCodecParameter::interleaveSample});
    runs.push_back({{"JPEG-LS by plane", EXS_JPEGLSLossless, {kColourPlanes}}, DJLSCodecParameter::interleaveDefault});
    for (const auto& [codec, interleave] : runs)
    {
        // Finds `only` at position 0 or not at all, a test for a prefix; the empty default matches
        // every name.
        if (std::string(codec.name).rfind(only, 0) != 0)
            continue;
        // The interleaving is a setting of the registered JPEG-LS encoder, so it changes only by
        // registering again. This concerns the two runs that start with a colour shape. They stand
        // last because the new registration stays in force, and the run by plane sets the default
        // back after the one by sample.
        if (codec.xfer == EXS_JPEGLSLossless && codec.shapes.front().samples == 3)
        {
            DJLSEncoderRegistration::cleanup();
            DJLSEncoderRegistration::registerCodecs(0, 0, 0, 0, OFFalse, 0, OFTrue, EJLSUC_default, OFFalse,
                                                    interleave);
        }
        for (const Shape& shape : codec.shapes)
            for (const int side : sides)
            {
                // Above 4096 only untiled 16-bit grey frames are measured, whether the side came
                // from --large or --sides.
                if (side > 4096 && (shape.samples > 1 || shape.bitsAllocated < 16 || codec.tile > 0))
                    continue;
                const std::vector<std::uint8_t> stream = Encode(shape, side, codec.xfer, codec.tile);
                // A frame that cannot be encoded is reported and skipped; it does not change the
                // exit status.
                if (stream.empty())
                {
                    std::printf("%-22s %-7s %5d  cannot be encoded\n", codec.name, shape.name, side);
                    continue;
                }
                KastorinTest::DicomTestWriter encoded;
                encoded.SetImage(side, side, shape.bitsAllocated, false, shape.samples, 1);
                encoded.SetUint16(DCM_BitsStored, static_cast<std::uint16_t>(shape.bitsStored))
                    .SetUint16(DCM_HighBit, static_cast<std::uint16_t>(shape.bitsStored - 1));
                if (shape.samples == 3)
                    encoded.Set(DCM_PhotometricInterpretation, codec.xfer == EXS_JPEGProcess1 ? "YBR_FULL_422" : "RGB")
                        .SetUint16(DCM_PlanarConfiguration, shape.planes ? 1 : 0);
                encoded.SetFragments(codec.xfer, {stream});
                const DecoderCodec decoder = QevDatapackage::DecoderOf(codec.xfer);
                FrameGeometry frame;
                frame.rows = frame.columns = static_cast<std::uint32_t>(side);
                frame.samplesPerPixel = static_cast<std::uint32_t>(shape.samples);
                frame.compressedBytes = stream.size();
                // Whether a JPEG stream has several scans or is lossless is read from its own
                // header, and the model takes both into account as fields of the frame.
                if (decoder == DecoderCodec::Jpeg)
                {
                    const QevDatapackage::JpegFrameHeader header =
                        QevDatapackage::ReadJpegFrameHeader(stream.data(), stream.size());
                    frame.severalScans = header.severalScans;
                    frame.lossless = header.lossless;
                }
                // Widened to 64 bits before multiplying. A 512 x 512 frame has 524288 bytes in
                // 16-bit grey and 786432 in RGB.
                const std::uint64_t frameBytes =
                    std::uint64_t(side) * side * shape.samples * (shape.bitsAllocated > 8 ? 2 : 1);
                Report(codec.name, shape.name, side, stream.size(), "whole", DecodeWhole(encoded, frameBytes),
                       double(QevDatapackage::DecoderWorkingBytes(decoder, frame)));
                // The frame call is held to the same model as the whole object, so one reservation
                // has to fit both ways.
                Report(codec.name, shape.name, side, stream.size(), "frame",
                       DecodeFrame(encoded, codec.xfer, frameBytes),
                       double(QevDatapackage::DecoderWorkingBytes(decoder, frame)));
            }
    }
    // Deflate compresses a whole dataset rather than a frame, so it has a loop of its own; when
    // another codec was asked for, the empty list skips it.
    for (const int side : only.empty() || only == "deflate" ? sides : std::vector<int>())
    {
        std::uint64_t compressed = 0;
        const std::uint64_t size = std::uint64_t(side) * side * 2;
        const Figure figure = Inflate(size, compressed);
        FrameGeometry frame;
        // The compressed length is the only thing the model is told about a deflated dataset;
        // Inflate has set it by now.
        frame.compressedBytes = compressed;
        Report("deflate", "16-bit", side, compressed, "whole", figure,
               double(QevDatapackage::DecoderWorkingBytes(DecoderCodec::Deflate, frame)));
    }
    std::printf("%s\n", g_allMet ? "every model met its figure" : "a model missed its figure");
    return g_allMet ? 0 : 3;
}
