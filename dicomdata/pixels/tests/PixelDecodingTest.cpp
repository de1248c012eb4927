#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/J2kTestPictures.h"
#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/memory/DecodedPixelSize.h"
#include "dicomdata/pixels/Jpeg2000CodecRegistration.h"
#include "dicomdata/pixels/PixelDecoding.h"
#include "dicomdata/pixels/RleCodec.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "dicomdata/testsupport/TestImages.h"

#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using namespace QevDatapackage;
using KastorinTest::DicomTestWriter;

namespace
{

using Fragment = std::vector<std::uint8_t>;

constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;

// ---- the arithmetic ----

struct SizeCase
{
    const char* name;
    DeclaredPixels declared;
    std::uint64_t frames;
    std::uint64_t frameBytes;
    std::uint64_t totalBytes;
    bool fitsOneValue;
};

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

DeclaredPixels Shape(std::uint64_t rows, std::uint64_t columns, std::uint64_t samples, std::uint64_t bytesPerSample,
                     std::int64_t frames, std::uint64_t fragments)
{
    DeclaredPixels declared;
    declared.rows = rows;
    declared.columns = columns;
    declared.samplesPerPixel = samples;
    declared.bytesPerSample = bytesPerSample;
    declared.numberOfFrames = frames;
    declared.fragments = fragments;
    return declared;
}

class DecodedSizes : public ::testing::TestWithParam<SizeCase>
{
};

// Sizes from declared values are worked out in 64 bits, with the frames a decoder really makes:
// the shapes that wrapped the toolkit's 32-bit lengths are the ones that no longer fit one value.
TEST_P(DecodedSizes, AreWorkedOutIn64BitsWithTheFramesADecoderMakes)
{
    const SizeCase& c = GetParam();
    const DecodedPixelSize size = DecodedPixelSize::Of(c.declared);
    EXPECT_EQ(size.frames, c.frames);
    EXPECT_EQ(size.frameBytes, c.frameBytes);
    EXPECT_EQ(size.totalBytes, c.totalBytes);
    EXPECT_EQ(size.FitsOneValue(), c.fitsOneValue);
}

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Shapes, DecodedSizes,
    ::testing::Values(
        SizeCase{"OneFrame", Shape(512, 512, 1, 2, 1, 1), 1, 524288, 524288, true},
        SizeCase{"NumberOfFramesAbsentOrBelowOne", Shape(4, 4, 1, 2, 0, 3), 1, 32, 32, true},
        SizeCase{"NoMoreFramesThanFragments", Shape(4096, 4096, 1, 2, 63, 1), 1, 33554432, 33554432, true},
        SizeCase{"FragmentsBeyondTheFrames", Shape(4, 4, 1, 2, 3, 6), 3, 32, 96, true},
        SizeCase{"OddSizeRoundedUpToEven", Shape(3, 3, 1, 1, 1, 1), 1, 9, 10, true},
        SizeCase{"JustUnderOneValue", Shape(4096, 4096, 1, 2, 127, 127), 127, 33554432, 4261412864u, true},
        // 2^32 bytes: the toolkit's length wrapped to 0.
        SizeCase{"Sixteen4096By4096Bit256Frames", Shape(4096, 4096, 1, 2, 256, 256), 256, 33554432, 8 * kGiB, false},
        SizeCase{"Sixteen2048By2048Bit1025Frames", Shape(2048, 2048, 1, 2, 1025, 1025), 1025, 8388608, 8598323200u,
                 false},
        SizeCase{"Eight2048By2048Bit2049Frames", Shape(2048, 2048, 1, 1, 2049, 2049), 2049, 4194304, 8594128896u,
                 false},
        SizeCase{"ProductsPast64BitsSaturate", Shape(65535, 65535, 65535, 8, 2147483647, 2147483647), 2147483647,
                 65535ull * 65535ull * 65535ull * 8ull, kMost, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- files whose decoded size passes what one value can hold ----

// Where the first start-of-frame marker segment of a JPEG stream lies.
std::size_t StartOfFrame(const Fragment& stream)
{
    std::size_t offset = 2; // after SOI
    while (offset + 4 < stream.size() && stream[offset] == 0xFF)
    {
        const unsigned marker = stream[offset + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return offset;
        offset += 2 + (static_cast<std::size_t>(stream[offset + 2]) << 8 | stream[offset + 3]);
    }
    return 0;
}

// The JPEG stream of a small frame, its header saying `rows` x `columns` x `components`.
Fragment JpegDeclaring(E_TransferSyntax xfer, int bits, int rows, int columns, int components)
{
    DicomTestWriter small;
    small.SetImage(8, 8, bits, false, components).FillRamp();
    const std::vector<Fragment> fragments = small.EncodeFragments(xfer);
    if (fragments.size() != 1)
        return {};
    Fragment stream = fragments[0];
    const std::size_t sof = StartOfFrame(stream);
    if (sof == 0)
        return {};
    stream[sof + 5] = static_cast<std::uint8_t>(rows >> 8);
    stream[sof + 6] = static_cast<std::uint8_t>(rows);
    stream[sof + 7] = static_cast<std::uint8_t>(columns >> 8);
    stream[sof + 8] = static_cast<std::uint8_t>(columns);
    return stream;
}

struct HugeCase
{
    const char* name;
    E_TransferSyntax xfer;
    int bits;
    int rows;
    int columns;
    int samples;
    std::uint64_t bytesPerSample;
    // The one fragment that is repeated for every frame.
    std::function<Fragment()> frame;
    // The cell's reason begins so.
    const char* reason;
};

void PrintTo(const HugeCase& c, std::ostream* out)
{
    *out << c.name;
}

class HugeDecodedPixels : public ::testing::TestWithParam<HugeCase>
{
};

// A few megabytes of one fragment repeated, declaring more decoded bytes than one value of the
// toolkit holds and than this machine holds for one file (or a frame no decoder call takes): the
// file is read, its image has no pixels and says why, in one log line; no decoder runs.
TEST_P(HugeDecodedPixels, AreRefusedInOneLineBeforeAnyDecoderRuns)
{
    const HugeCase& c = GetParam();
    KastorinTest::RegisterDicomCodecs();
    const Fragment frame = c.frame();
    ASSERT_FALSE(frame.empty());
    const std::uint64_t frameBytes =
        std::uint64_t(c.rows) * std::uint64_t(c.columns) * std::uint64_t(c.samples) * c.bytesPerSample;
    // Past both what one value holds and what this machine holds for one file.
    const std::uint64_t frames = std::max(kMostValueBytes, MostDecodedPixelBytes()) / frameBytes + 1;
    DicomTestWriter writer;
    writer.SetImage(c.rows, c.columns, c.bits, false, c.samples, static_cast<int>(frames));
    writer.SetFragments(c.xfer, std::vector<Fragment>(frames, frame));
    const std::vector<unsigned char> bytes = writer.WriteMemory(c.xfer);
    ASSERT_FALSE(bytes.empty());

    KastorinTest::LogCapture log;
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image));
    EXPECT_EQ(image->GetPixelData(), nullptr);
    EXPECT_EQ(image->GetFrameCount(), 1);
    EXPECT_EQ(image->GetPixelDataProblem().rfind(c.reason, 0), 0u) << image->GetPixelDataProblem();
    const std::vector<std::string> lines = log.Matching("(memory): ");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.Messages());
    const std::string kept = frames > 1
                                 ? "its " + std::to_string(frames) + " frames are kept as one image without pixels"
                                 : "image has no pixels";
    EXPECT_EQ(lines[0], "(memory): " + image->GetPixelDataProblem() + "; " + kept);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HugeDecodedPixels,
    ::testing::Values(
        HugeCase{"JpegLs16Bit4096By4096", EXS_JPEGLSLossless, 16, 4096, 4096, 1, 2,
                 [] {
                     DicomTestWriter writer;
                     writer.SetImage(4096, 4096).SetPixels16(std::vector<std::uint16_t>(4096 * 4096, 1000));
                     const std::vector<Fragment> fragments = writer.EncodeFragments(EXS_JPEGLSLossless);
                     return fragments.size() == 1 ? fragments[0] : Fragment();
                 },
                 "Decoded pixel data of "},
        HugeCase{"JpegLossless16Bit4096By4096", EXS_JPEGProcess14SV1, 16, 4096, 4096, 1, 2,
                 [] { return JpegDeclaring(EXS_JPEGProcess14SV1, 16, 4096, 4096, 1); }, "Decoded pixel data of "},
        HugeCase{"JpegBaseline8Bit4096By4096", EXS_JPEGProcess1, 8, 4096, 4096, 1, 1,
                 [] { return JpegDeclaring(EXS_JPEGProcess1, 8, 4096, 4096, 1); }, "Decoded pixel data of "},
        HugeCase{"JpegLosslessFrameOfMoreThanOneValue", EXS_JPEGProcess14SV1, 16, 65535, 65535, 1, 2,
                 [] { return JpegDeclaring(EXS_JPEGProcess14SV1, 16, 65535, 65535, 1); },
                 "A decoded frame of 8589672450 bytes is more than the decoder can take"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- decoding a frame at a time ----

struct ApartCase
{
    const char* name;
    E_TransferSyntax xfer;
    int bits;
    int samples;
    /// Each frame's code stream split into three fragments, which an offset table names.
    bool split = false;
    /// Planar Configuration of colour.
    int planar = 0;
    /// Of the ramp the pixels hold (DicomTestWriter::FillRamp): a large one fills every byte of 32 bits.
    unsigned step = 7;
};

void PrintTo(const ApartCase& c, std::ostream* out)
{
    *out << c.name;
}

class FramesApart : public ::testing::TestWithParam<ApartCase>
{
protected:
    void SetUp() override
    {
        KastorinTest::RegisterDicomCodecs();
        ASSERT_TRUE(RegisterJpeg2000Codecs());
    }
};

constexpr int kRows = 6;
constexpr int kColumns = 10;
constexpr int kFrames = 3;

// The bytes of a small multi-frame file in the case's syntax.
std::vector<unsigned char> MultiFrameFile(const ApartCase& c)
{
    DicomTestWriter writer;
    writer.SetImage(kRows, kColumns, c.bits, false, c.samples, kFrames);
    if (c.planar != 0)
        writer.SetUint16(DCM_PlanarConfiguration, static_cast<std::uint16_t>(c.planar));
    writer.FillRamp(c.step);
    std::vector<Fragment> frames;
    if (c.xfer != EXS_JPEG2000LosslessOnly)
    {
        frames = writer.EncodeFragments(c.xfer);
        // What the encoder wrote of the pixels (a YBR colour model, say) goes with them.
        writer.Dataset().chooseRepresentation(c.xfer, nullptr);
    }
    for (int frame = 0; c.xfer == EXS_JPEG2000LosslessOnly && frame < kFrames; ++frame)
    {
        D2Test::Picture picture;
        picture.width = kColumns;
        picture.height = kRows;
        picture.precision = c.bits;
        for (int i = 0; i < kRows * kColumns; ++i)
            picture.samples.push_back(((frame * kRows * kColumns + i) * 7) % (1 << c.bits));
        frames.push_back(D2Test::EncodeWithOpenJpeg(picture));
    }
    if (frames.size() != std::size_t(kFrames))
        return {};
    writer.SetFrameFragments(c.xfer, frames, c.split ? 3 : 1);
    return writer.WriteMemory(c.xfer);
}

// The dataset of a Part 10 file's bytes, as the toolkit reads it.
std::shared_ptr<DcmDataset> ReadDataset(const std::vector<unsigned char>& bytes)
{
    KastorinTest::TemporaryFolder folder;
    const std::string path = folder.File("frames.dcm");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    DcmFileFormat file;
    if (file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_autoDetect).bad() ||
        file.getDataset()->loadAllDataIntoMemory().bad())
        return nullptr;
    return std::make_shared<DcmDataset>(*file.getDataset());
}

// The pixel attributes the decoders write.
const DcmTagKey kDecodedAttributes[] = {DCM_SamplesPerPixel,     DCM_PhotometricInterpretation,
                                        DCM_PlanarConfiguration, DCM_BitsAllocated,
                                        DCM_BitsStored,          DCM_HighBit,
                                        DCM_NumberOfFrames,      DCM_LossyImageCompression};

// `ours` decoded into `pixels` holds what the toolkit's decoder of the whole object made of
// `whole`: the same attributes and bytes.
void ExpectTheWholeDecode(DcmDataset& ours, const unsigned char* pixels, std::uint64_t length, DcmDataset& whole)
{
    for (const DcmTagKey& tag : kDecodedAttributes)
    {
        OFString fromOurs, fromWhole;
        EXPECT_EQ(ours.findAndGetOFStringArray(tag, fromOurs).good(),
                  whole.findAndGetOFStringArray(tag, fromWhole).good())
            << DcmTag(tag).getTagName();
        EXPECT_EQ(fromOurs, fromWhole) << DcmTag(tag).getTagName();
    }
    DcmElement* element = nullptr;
    Uint8* decoded = nullptr;
    ASSERT_TRUE(whole.findAndGetElement(DCM_PixelData, element).good());
    ASSERT_TRUE(element->getUint8Array(decoded).good());
    ASSERT_NE(pixels, nullptr);
    // The whole value is rounded up to even.
    ASSERT_EQ(element->getLength(), length + length % 2);
    EXPECT_EQ(std::memcmp(pixels, decoded, static_cast<std::size_t>(length)), 0);
}

// The bytes of every frame of the case's file as stored before it was compressed: its ramp, little
// endian.
std::vector<unsigned char> RampBytes(const ApartCase& c)
{
    const std::size_t bytesPerSample = std::size_t(c.bits / 8);
    const std::size_t count = std::size_t(kRows) * kColumns * std::size_t(c.samples) * kFrames;
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t k = 0; k < bytesPerSample; ++k)
            bytes.push_back(static_cast<unsigned char>(std::uint64_t(i) * c.step >> (8 * k)));
    return bytes;
}

bool Lossless(E_TransferSyntax xfer)
{
    return xfer == EXS_RLELossless || xfer == EXS_JPEGLSLossless || xfer == EXS_JPEGProcess14SV1 ||
           xfer == EXS_JPEG2000LosslessOnly;
}

// The samples of a frame's pixels, side by side as a record draws them, in planes, one per sample.
std::vector<unsigned char> Planes(const unsigned char* pixels, std::size_t count, std::size_t samples,
                                  std::size_t bytesPerSample)
{
    std::vector<unsigned char> planes(count * samples * bytesPerSample);
    for (std::size_t pixel = 0; pixel < count; ++pixel)
        for (std::size_t sample = 0; sample < samples; ++sample)
            std::memcpy(planes.data() + (sample * count + pixel) * bytesPerSample,
                        pixels + (pixel * samples + sample) * bytesPerSample, bytesPerSample);
    return planes;
}

// Decoded a frame at a time into memory of the reader's own, each frame from its own fragments
// (or, for JPEG 2000 and for a plan without them, through the toolkit's call for one frame), the
// pixels and attributes are those of the toolkit's decoder of the whole object, frame by frame;
// the reader sends every multi-frame object of RLE, JPEG and JPEG-LS that way.
TEST_P(FramesApart, GiveThePixelsAndAttributesOfTheWholeDecode)
{
    const ApartCase& c = GetParam();
    const std::vector<unsigned char> bytes = MultiFrameFile(c);
    ASSERT_FALSE(bytes.empty());
    const std::shared_ptr<DcmDataset> whole = ReadDataset(bytes);
    ASSERT_NE(whole, nullptr);
    ASSERT_TRUE(whole->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    ASSERT_TRUE(whole->canWriteXfer(EXS_LittleEndianExplicit));
    const bool ownFragments = DecodersStepThroughFragments(c.xfer);

    // Through the reader.
    std::shared_ptr<QevDicomImage> read;
    ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), read));
    ASSERT_NE(read->GetPixelData(), nullptr) << read->GetPixelDataProblem();
    ASSERT_EQ(read->GetFrameCount(), kFrames);
    const std::uint64_t frameBytes = std::uint64_t(kRows) * kColumns * std::uint64_t(read->GetSamplesPerPixel()) *
                                     std::uint64_t(read->GetBitsAllocated() / 8);
    Uint16 planar = 0;
    read->GetDataset()->findAndGetUint16(DCM_PlanarConfiguration, planar);
    std::vector<unsigned char> readPixels;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        const auto record = read->GetFrame(frame);
        const unsigned char* pixels = record->GetPixelData();
        ASSERT_NE(pixels, nullptr) << record->GetPixelDataProblem();
        // A record draws colour planes side by side: they are laid out again as the dataset holds them.
        const std::vector<unsigned char> frameValues =
            planar == 1 && c.samples > 1 ? Planes(pixels, std::size_t(kRows) * kColumns, std::size_t(c.samples),
                                                  std::size_t(read->GetBitsAllocated() / 8))
                                         : std::vector<unsigned char>(pixels, pixels + frameBytes);
        readPixels.insert(readPixels.end(), frameValues.begin(), frameValues.end());
    }
    ExpectTheWholeDecode(*read->GetDataset(), readPixels.data(), readPixels.size(), *whole);
    // Values known apart from any decoder, which every path is held to through the whole decode.
    if (Lossless(c.xfer))
    {
        EXPECT_EQ(readPixels, RampBytes(c));
    }

    // Each frame from its own fragments, and found by stepping from the first fragment: through the
    // toolkit's frame call, or for RLE the viewer's decoder reading on from fragment to fragment.
    for (const bool toolkitFrameCall : {false, true})
    {
        SCOPED_TRACE(toolkitFrameCall ? "found by stepping" : "own fragments");
        const std::shared_ptr<DcmDataset> dataset = ReadDataset(bytes);
        ASSERT_NE(dataset, nullptr);
        PixelDecodingPlan plan =
            PlanPixelDecoding(*dataset, kMost, toolkitFrameCall || !ownFragments ? 64 : kMostValueBytes);
        ASSERT_TRUE(plan.problem.empty()) << plan.problem;
        ASSERT_TRUE(plan.framesApart);
        EXPECT_EQ(plan.frameStarts.size(), ownFragments ? std::size_t(kFrames + 1) : 0u);
        if (toolkitFrameCall)
            plan.frameStarts.clear();
        EXPECT_EQ(plan.size.frames, std::uint64_t(kFrames));
        QevDicomImage::SeparatePixels pixels;
        ASSERT_EQ(DecodeFramesApart(*dataset, plan, {}, pixels), FramesApartResult::Decoded);
        ASSERT_EQ(pixels.length, kFrames * frameBytes);
        ExpectTheWholeDecode(*dataset, pixels.bytes.get(), pixels.length, *whole);
        const std::shared_ptr<QevDicomImage> apart = CreateImages(nullptr, dataset, pixels);
        ASSERT_NE(apart, nullptr);
        ASSERT_EQ(apart->GetFrameCount(), kFrames);
        for (int frame = 0; frame < kFrames; ++frame)
        {
            SCOPED_TRACE("frame " + std::to_string(frame));
            const auto a = apart->GetFrame(frame);
            const auto r = read->GetFrame(frame);
            EXPECT_EQ(a->GetSamplesPerPixel(), r->GetSamplesPerPixel());
            EXPECT_EQ(a->GetBitsAllocated(), r->GetBitsAllocated());
            EXPECT_EQ(a->GetPixelRepresentation(), r->GetPixelRepresentation());
            EXPECT_EQ(a->GetPhotometricInterpretation(), r->GetPhotometricInterpretation());
            EXPECT_EQ(a->GetMinValue(), r->GetMinValue());
            EXPECT_EQ(a->GetMaxValue(), r->GetMaxValue());
        }
        if (!ownFragments)
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, FramesApart,
                         ::testing::Values(ApartCase{"JpegLsGrey16", EXS_JPEGLSLossless, 16, 1},
                                           ApartCase{"JpegLsRgb8", EXS_JPEGLSLossless, 8, 3},
                                           ApartCase{"JpegLsGrey16Split", EXS_JPEGLSLossless, 16, 1, true},
                                           ApartCase{"JpegLsNearLosslessGrey8", EXS_JPEGLSLossy, 8, 1},
                                           ApartCase{"JpegLosslessGrey16", EXS_JPEGProcess14SV1, 16, 1},
                                           ApartCase{"JpegLosslessGrey16Split", EXS_JPEGProcess14SV1, 16, 1, true},
                                           ApartCase{"JpegBaselineGrey8", EXS_JPEGProcess1, 8, 1},
                                           ApartCase{"JpegBaselineRgb8", EXS_JPEGProcess1, 8, 3},
                                           ApartCase{"JpegBaselineRgb8Split", EXS_JPEGProcess1, 8, 3, true},
                                           ApartCase{"RleGrey16", EXS_RLELossless, 16, 1},
                                           ApartCase{"RleRgb8", EXS_RLELossless, 8, 3},
                                           ApartCase{"RleGrey16Split", EXS_RLELossless, 16, 1, true},
                                           ApartCase{"RleGrey32", EXS_RLELossless, 32, 1, false, 0, 0x01020305u},
                                           ApartCase{"RleGrey32Split", EXS_RLELossless, 32, 1, true, 0, 0x01020305u},
                                           ApartCase{"RleRgb16Planes", EXS_RLELossless, 16, 3, false, 1, 0x0305u},
                                           ApartCase{"RleRgb16PlanesSplit", EXS_RLELossless, 16, 3, true, 1, 0x0305u},
                                           ApartCase{"Jpeg2000Grey16", EXS_JPEG2000LosslessOnly, 16, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- offset tables that do not name the frames' first fragments ----

// Each frame in two fragments, the first of at least `leastHead` bytes (even), with where each
// fragment's item starts, as an offset table counts.
void SplitFramesInTwo(const std::vector<Fragment>& frames, std::size_t leastHead, std::vector<Fragment>& fragments,
                      std::vector<std::uint32_t>& starts)
{
    std::uint32_t position = 0;
    for (const Fragment& frame : frames)
    {
        const std::size_t head = std::max<std::size_t>(leastHead, frame.size() / 2) & ~std::size_t(1);
        EXPECT_LT(head, frame.size());
        for (const Fragment& piece : {Fragment(frame.begin(), frame.begin() + static_cast<long>(head)),
                                      Fragment(frame.begin() + static_cast<long>(head), frame.end())})
        {
            starts.push_back(position);
            fragments.push_back(piece);
            position += static_cast<std::uint32_t>(8 + piece.size() + piece.size() % 2);
        }
    }
}

using Offsets = std::vector<std::uint32_t>;

struct LyingTableCase
{
    const char* name;
    /// The fragments whose starts the table gives, one per offset (frame k's are 2k and 2k + 1).
    std::vector<std::size_t> named;
    /// Bytes added to every offset.
    std::uint32_t shift;
    /// Its offsets do not name the frames' first fragments in order (or are too few): every
    /// decoder is to read on from fragment to fragment as if it were empty. Else they are
    /// fragment starts in order, so the frames are decoded apart from them first.
    bool setAside;
};

void PrintTo(const LyingTableCase& c, std::ostream* out)
{
    *out << c.name;
}

struct SyntaxCase
{
    const char* name;
    E_TransferSyntax xfer;
};

void PrintTo(const SyntaxCase& c, std::ostream* out)
{
    *out << c.name;
}

class LyingOffsetTables : public ::testing::TestWithParam<std::tuple<SyntaxCase, LyingTableCase>>
{
protected:
    void SetUp() override { KastorinTest::RegisterDicomCodecs(); }
};

// Five frames each in two fragments, under an offset table that does not name the frames' first
// fragments. A table whose offsets are fragment starts in order is taken to name the frames: a
// frame decoded from the fragments it names fails, and the decoder of the whole object, which
// reads on from fragment to fragment once the table is set aside (the JPEG-LS decoder trusts a
// table), gives every frame's true pixels; what the toolkit said of the frames decoded apart is
// not logged. Any other table (frames out of order, offsets off the fragments, too few) is set
// aside for every decoder at once: the whole object's, and the frame call of frames too large for
// one value, found by stepping.
TEST_P(LyingOffsetTables, LeaveTheFramesToTheDecodersReadingOn)
{
    const SyntaxCase& syntax = std::get<0>(GetParam());
    const LyingTableCase& c = std::get<1>(GetParam());
    constexpr int kSide = 16;
    constexpr int kLyingFrames = 5;
    constexpr unsigned kStep = 7;
    DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 16, false, 1, kLyingFrames).FillRamp(kStep);
    const std::vector<Fragment> frames = writer.EncodeFragments(syntax.xfer);
    ASSERT_EQ(frames.size(), std::size_t(kLyingFrames));
    std::vector<Fragment> fragments;
    Offsets starts;
    // The first holds an RLE frame's header and part of its first segment.
    SplitFramesInTwo(frames, 64, fragments, starts);
    Offsets table;
    for (const std::size_t fragment : c.named)
        table.push_back(starts[fragment] + c.shift);
    writer.SetFragments(syntax.xfer, fragments, table);
    const std::vector<unsigned char> bytes = writer.WriteMemory(syntax.xfer);
    const auto expectFrame = [&](int frame, const unsigned char* pixels) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_NE(pixels, nullptr);
        const auto* values = reinterpret_cast<const std::uint16_t*>(pixels);
        for (unsigned i = 0; i < kSide * kSide; ++i)
            ASSERT_EQ(values[i], ((unsigned(frame) * kSide * kSide + i) * kStep) % 65536u) << "pixel " << i;
    };

    const std::shared_ptr<DcmDataset> dataset = ReadDataset(bytes);
    ASSERT_NE(dataset, nullptr);
    const PixelDecodingPlan plan = PlanPixelDecoding(*dataset);
    EXPECT_EQ(plan.offsetTableAside, c.setAside);
    EXPECT_EQ(plan.frameStarts.size(), c.setAside ? 0u : std::size_t(kLyingFrames + 1));
    EXPECT_EQ(plan.wholeAfterApart, !c.setAside);
    std::vector<std::string> wholeSays;
    {
        KastorinTest::LogCapture toolkit("dcmtk", OFLogger::WARN_LOG_LEVEL);
        const OffsetTableAside aside(*dataset);
        ASSERT_TRUE(dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
        wholeSays = toolkit.Messages();
    }

    {
        SCOPED_TRACE("the reader");
        KastorinTest::LogCapture log;
        KastorinTest::LogCapture toolkit("dcmtk", OFLogger::WARN_LOG_LEVEL);
        std::shared_ptr<QevDicomImage> image;
        ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image));
        EXPECT_EQ(toolkit.Messages(), wholeSays);
        ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
        ASSERT_EQ(image->GetFrameCount(), kLyingFrames);
        for (int frame = 0; frame < kLyingFrames; ++frame)
            expectFrame(frame, image->GetFrame(frame)->GetPixelData());
        EXPECT_EQ(log.Matching("(memory)"), std::vector<std::string>());
    }
    if (!c.setAside)
        return;

    SCOPED_TRACE("frames found by stepping");
    const std::shared_ptr<DcmDataset> stepped = ReadDataset(bytes);
    ASSERT_NE(stepped, nullptr);
    const PixelDecodingPlan stepping = PlanPixelDecoding(*stepped, kMost, 64);
    ASSERT_TRUE(stepping.framesApart);
    ASSERT_TRUE(stepping.frameStarts.empty());
    QevDicomImage::SeparatePixels pixels;
    ASSERT_EQ(DecodeFramesApart(*stepped, stepping, {}, pixels), FramesApartResult::Decoded) << pixels.problem;
    ASSERT_EQ(pixels.length, std::uint64_t(kLyingFrames) * kSide * kSide * 2);
    for (int frame = 0; frame < kLyingFrames; ++frame)
        expectFrame(frame, pixels.bytes.get() + std::size_t(frame) * kSide * kSide * 2);
    // The table is put back for whoever reads the compressed pixels after.
    DcmPixelSequence* sequence = nullptr;
    DcmElement* element = nullptr;
    ASSERT_TRUE(stepped->findAndGetElement(DCM_PixelData, element).good());
    ASSERT_TRUE(
        static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(syntax.xfer, nullptr, sequence).good());
    EXPECT_EQ(static_cast<DcmPixelItem*>(sequence->nextInContainer(nullptr))->getLength(), 4 * table.size());
}

INSTANTIATE_TEST_SUITE_P(
    Tables, LyingOffsetTables,
    ::testing::Combine(::testing::Values(SyntaxCase{"JpegLossless", EXS_JPEGProcess14SV1},
                                         SyntaxCase{"Rle", EXS_RLELossless}, SyntaxCase{"JpegLs", EXS_JPEGLSLossless}),
                       ::testing::Values(
                           // Each fragment taken for a frame: the table names the first five.
                           LyingTableCase{"FirstFragments", {0, 1, 2, 3, 4}, 0, false},
                           // Each frame's second fragment named (the first offset aside, which is always the first).
                           LyingTableCase{"SecondFragments", {1, 3, 5, 7, 9}, 0, false},
                           // The frames' true starts, the second and third swapped.
                           LyingTableCase{"FramesOutOfOrder", {0, 4, 2, 6, 8}, 0, true},
                           LyingTableCase{"FramesBackwards", {0, 8, 6, 4, 2}, 0, true},
                           LyingTableCase{"OffTheFragments", {0, 2, 4, 6, 8}, 2, true},
                           LyingTableCase{"TooFew", {0, 2, 4, 6}, 0, true})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name; });

// ---- colour frames decoded again by the decoder of the whole object ----

struct ColourRetryCase
{
    const char* name;
    /// The bad frame's code stream is zeros (no decoder reads it); else the offset table names its
    /// second fragment, so the frames decode apart but for it and the whole object decodes.
    bool corrupt;
};

void PrintTo(const ColourRetryCase& c, std::ostream* out)
{
    *out << c.name;
}

class ColourFramesDecodedAgain : public ::testing::TestWithParam<ColourRetryCase>
{
protected:
    void SetUp() override { KastorinTest::RegisterDicomCodecs(); }
};

// Baseline JPEG colour frames the encoder made YBR_FULL_422, each in two fragments, one of which
// does not decode apart: the decoder of the whole object, tried after, reads the colour model the
// file declares, so the frames come out as the toolkit's decoder of the whole object makes them
// (RGB); when it fails too, the frames that decoded apart are kept and the bad one names itself.
TEST_P(ColourFramesDecodedAgain, GiveTheToolkitsColours)
{
    const ColourRetryCase& c = GetParam();
    constexpr int kSide = 16;
    constexpr int kColourFrames = 4;
    constexpr std::uint32_t kBad = 2;
    DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 8, false, 3, kColourFrames).FillRamp(5);
    std::vector<Fragment> frames = writer.EncodeFragments(EXS_JPEGProcess1);
    ASSERT_EQ(frames.size(), std::size_t(kColourFrames));
    // What the encoder wrote of the pixels (YBR_FULL_422) goes with them.
    ASSERT_TRUE(writer.Dataset().chooseRepresentation(EXS_JPEGProcess1, nullptr).good());
    OFString model;
    writer.Dataset().findAndGetOFString(DCM_PhotometricInterpretation, model);
    ASSERT_EQ(model, "YBR_FULL_422");
    writer.SetFrameFragments(EXS_JPEGProcess1, frames, 2);
    const std::shared_ptr<DcmDataset> whole = ReadDataset(writer.WriteMemory(EXS_JPEGProcess1));
    ASSERT_NE(whole, nullptr);
    ASSERT_TRUE(whole->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    DcmElement* element = nullptr;
    Uint8* expected = nullptr;
    ASSERT_TRUE(whole->findAndGetElement(DCM_PixelData, element).good() && element->getUint8Array(expected).good());

    if (c.corrupt)
        frames[kBad].assign(frames[kBad].size(), 0);
    std::vector<Fragment> fragments;
    std::vector<std::uint32_t> starts;
    SplitFramesInTwo(frames, 0, fragments, starts);
    std::vector<std::uint32_t> table;
    for (std::uint32_t frame = 0; frame < kColourFrames; ++frame)
        table.push_back(starts[2 * frame + (!c.corrupt && frame == kBad ? 1 : 0)]);
    writer.SetFragments(EXS_JPEGProcess1, fragments, table);
    const std::vector<unsigned char> bytes = writer.WriteMemory(EXS_JPEGProcess1);
    const std::shared_ptr<DcmDataset> dataset = ReadDataset(bytes);
    ASSERT_NE(dataset, nullptr);
    ASSERT_TRUE(PlanPixelDecoding(*dataset).wholeAfterApart);

    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image));
    ASSERT_EQ(image->GetFrameCount(), kColourFrames);
    const std::size_t frameBytes = std::size_t(kSide) * kSide * 3;
    for (std::uint32_t frame = 0; frame < kColourFrames; ++frame)
    {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const auto record = image->GetFrame(static_cast<int>(frame));
        EXPECT_EQ(record->GetPhotometricInterpretation(), "RGB");
        if (c.corrupt && frame == kBad)
        {
            EXPECT_EQ(record->GetPixelData(), nullptr);
            EXPECT_EQ(record->GetPixelDataProblem(), "frame 3 of 4: Decoding JPEG Baseline failed");
            continue;
        }
        ASSERT_NE(record->GetPixelData(), nullptr) << record->GetPixelDataProblem();
        EXPECT_EQ(std::memcmp(record->GetPixelData(), expected + frame * frameBytes, frameBytes), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, ColourFramesDecodedAgain,
                         ::testing::Values(ColourRetryCase{"CorruptFrame", true},
                                           ColourRetryCase{"TableNamingAFramesSecondFragment", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- RLE segments of another size than the image's ----

using KastorinTest::RleFrame;
using KastorinTest::RleRuns;

struct OverrunCase
{
    const char* name;
    int side; // of the image: Rows and Columns
    int bits; // 8: one segment a frame, 16: two
    /// The odd segment of every frame after the first: the last, or each (the others fill the image).
    Fragment odd;
    bool everySegment;
    std::uint64_t decoded;
    /// The first segment of those frames decodes to one byte more, a pad, which counts for nothing.
    bool paddedFirst = false;
};

void PrintTo(const OverrunCase& c, std::ostream* out)
{
    *out << c.name;
}

class RleOverruns : public ::testing::TestWithParam<std::tuple<OverrunCase, int>>
{
protected:
    void SetUp() override { KastorinTest::RegisterDicomCodecs(); }
};

// A segment that decodes to more bytes than Rows x Columns and its one pad byte (a larger frame,
// runs past the frame's bytes) or to fewer leaves its frame without pixels (the toolkit's decoders
// cut the first at the frame's end and filled the second with its last byte, without a word), the
// reason naming both sizes in one log line (a pad byte cut in such a frame is not told of): a
// single frame, decoded whole, has no pixels; of three
// frames decoded apart, the good first one is shown and the others name themselves; a frame
// decoded as the decoder of the whole object finds it is refused too.
TEST_P(RleOverruns, AreRefusedWithBothSizesInOneLine)
{
    const OverrunCase& c = std::get<0>(GetParam());
    const int frames = std::get<1>(GetParam());
    const std::size_t pixels = std::size_t(c.side) * std::size_t(c.side);
    std::vector<Fragment> segments(std::size_t(c.bits / 8), RleRuns(pixels, 0x2A));
    const Fragment right = RleFrame(segments);
    for (std::size_t k = c.everySegment ? 0 : segments.size() - 1; k < segments.size(); ++k)
        segments[k] = c.odd;
    if (c.paddedFirst)
        segments[0] = RleRuns(pixels + 1, 0x2A);
    const Fragment odd = RleFrame(segments);
    std::vector<Fragment> fragments(std::size_t(frames), odd);
    if (frames > 1)
        fragments[0] = right;
    DicomTestWriter writer;
    writer.SetImage(c.side, c.side, c.bits, false, 1, frames);
    writer.SetFragments(EXS_RLELossless, fragments);
    const std::vector<unsigned char> bytes = writer.WriteMemory(EXS_RLELossless);
    const std::string reason = "RLE data decodes to a segment of " + std::to_string(c.decoded) +
                               " bytes where the header says " + std::to_string(c.side) + " x " +
                               std::to_string(c.side) + ", " + std::to_string(pixels) + " bytes";

    KastorinTest::LogCapture log;
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image));
    if (frames == 1)
    {
        EXPECT_EQ(image->GetPixelData(), nullptr);
        EXPECT_EQ(image->GetPixelDataProblem(), reason);
        EXPECT_EQ(log.Matching("(memory): "),
                  std::vector<std::string>{"(memory): " + reason + "; image has no pixels"});
        return;
    }
    ASSERT_EQ(image->GetFrameCount(), frames);
    ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
    EXPECT_EQ(image->GetPixelData()[0], 0x2A);
    for (int frame = 1; frame < frames; ++frame)
    {
        EXPECT_EQ(image->GetFrame(frame)->GetPixelData(), nullptr);
        EXPECT_EQ(image->GetFrame(frame)->GetPixelDataProblem(),
                  "frame " + std::to_string(frame + 1) + " of 3: " + reason);
    }
    EXPECT_EQ(log.Matching("(memory): "),
              std::vector<std::string>{"(memory): frame 2 of 3: " + reason +
                                       "; 2 of its 3 frames have no pixels, the others are shown"});

    // Frames too large for one value, whose fragments are not known, are found by stepping.
    const std::shared_ptr<DcmDataset> dataset = ReadDataset(bytes);
    ASSERT_NE(dataset, nullptr);
    PixelDecodingPlan plan = PlanPixelDecoding(*dataset, kMost, 64);
    ASSERT_TRUE(plan.framesApart);
    plan.frameStarts.clear();
    QevDicomImage::SeparatePixels apart;
    EXPECT_EQ(DecodeFramesApart(*dataset, plan, {}, apart), FramesApartResult::Failed);
    EXPECT_EQ(apart.problem, reason);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RleOverruns,
    ::testing::Combine(
        ::testing::Values(
            // Each segment of a frame of 128 x 128 in an image of 64 x 64.
            OverrunCase{"LargerFrame", 64, 8, RleRuns(128 * 128, 0x11), true, 128 * 128},
            OverrunCase{"LargerFrame16Bit", 64, 16, RleRuns(128 * 128, 0x11), true, 128 * 128},
            // A last replicate run past the frame's bytes.
            OverrunCase{"RunsPastTheFrame", 8, 8, RleRuns(8 * 8 + 100, 0x11), false, 8 * 8 + 100},
            // One byte more than a pad byte.
            OverrunCase{"TwoBytesPastTheFrame", 8, 8, RleRuns(8 * 8 + 2, 0x11), false, 8 * 8 + 2},
            OverrunCase{"FirstSegmentPastTheFrame16Bit", 8, 16, RleRuns(8 * 8 + 100, 0x11), true, 8 * 8 + 100},
            OverrunCase{"LiteralRunPastTheFrame", 8, 8,
                        [] {
                            Fragment runs = RleRuns(8 * 8 - 2, 0x11);
                            runs.insert(runs.end(), {0x03, 1, 2, 3, 4});
                            return runs;
                        }(),
                        false, 8 * 8 + 2},
            OverrunCase{"ShortSegment", 8, 8, RleRuns(8 * 8 - 5, 0x11), false, 8 * 8 - 5},
            OverrunCase{"ShortLastSegment16Bit", 8, 16, RleRuns(8 * 8 - 5, 0x11), false, 8 * 8 - 5},
            OverrunCase{"ShortLastSegmentAfterAPaddedOne16Bit", 8, 16, RleRuns(8 * 8 - 5, 0x11), false, 8 * 8 - 5, true},
            // A literal run cut by the end of the frame's bytes.
            OverrunCase{"LiteralRunCutShort", 8, 8,
                        [] {
                            Fragment runs = RleRuns(8 * 8 - 4, 0x11);
                            runs.insert(runs.end(), {0x07, 1, 2, 3});
                            return runs;
                        }(),
                        false, 8 * 8 - 1}),
        ::testing::Values(1, 3)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) > 1 ? "ThreeFrames" : "OneFrame");
    });

// ---- RLE as the standard decodes it ----

struct RleShape
{
    int rows;
    int columns;
    int bits;
    int samples;
    int planar; // Planar Configuration of colour
};

struct StandardRleCase
{
    const char* name;
    RleShape shape;
    /// Each frame's segments, runs as written.
    std::vector<std::vector<Fragment>> frames;
    /// pydicom 2.3.1's decode of the file (Dataset.pixel_array): frame after frame, row after row,
    /// the samples of a pixel side by side.
    std::vector<unsigned> values;
    /// Segments that decode to one byte more than Rows x Columns.
    std::uint64_t padded;
};

void PrintTo(const StandardRleCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<unsigned char> StandardRleFile(const StandardRleCase& c)
{
    DicomTestWriter writer;
    writer.SetImage(c.shape.rows, c.shape.columns, c.shape.bits, false, c.shape.samples, int(c.frames.size()));
    if (c.shape.samples == 3)
        writer.SetUint16(DCM_PlanarConfiguration, static_cast<std::uint16_t>(c.shape.planar));
    std::vector<Fragment> fragments;
    for (const std::vector<Fragment>& segments : c.frames)
        fragments.push_back(RleFrame(segments));
    return writer.SetFragments(EXS_RLELossless, fragments).WriteMemory(EXS_RLELossless);
}

// Every frame's values as its record draws them: colour interleaved.
std::vector<unsigned> DrawnValues(const std::shared_ptr<QevDicomImage>& image, const StandardRleCase& c)
{
    std::vector<unsigned> values;
    const std::size_t samples = std::size_t(c.shape.rows) * std::size_t(c.shape.columns) * std::size_t(c.shape.samples);
    for (int frame = 0; frame < int(c.frames.size()); ++frame)
    {
        const auto record = image->GetFrame(frame);
        const unsigned char* pixels = record ? record->GetPixelData() : nullptr;
        if (!pixels)
            return {};
        for (std::size_t k = 0; k < samples; ++k)
            values.push_back(c.shape.bits == 8 ? pixels[k] : reinterpret_cast<const std::uint16_t*>(pixels)[k]);
    }
    return values;
}

class StandardRle : public ::testing::TestWithParam<StandardRleCase>
{
protected:
    void SetUp() override { KastorinTest::RegisterDicomCodecs(); }
};

// The byte 0x80 is a run of nothing (the toolkit's decoder took it for 129 bytes and refused the
// object), and a segment that decodes to one byte more than Rows x Columns, as some encoders pad
// it, is cut to its frame, with one line for the file: the reader (whole object for one frame,
// frames apart for more), the decoder of the whole object through the toolkit and frames found by
// stepping all give pydicom's values.
TEST_P(StandardRle, DecodesAsPydicomDoes)
{
    const StandardRleCase& c = GetParam();
    const std::vector<unsigned char> bytes = StandardRleFile(c);
    {
        SCOPED_TRACE("the reader");
        KastorinTest::LogCapture log;
        std::shared_ptr<QevDicomImage> image;
        ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image));
        ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
        EXPECT_EQ(DrawnValues(image, c), c.values);
        const std::uint64_t pixels = std::uint64_t(c.shape.rows) * std::uint64_t(c.shape.columns);
        const std::string size = " where the header says " + std::to_string(c.shape.columns) + " x " +
                                 std::to_string(c.shape.rows) + ", " + std::to_string(pixels) + " bytes; ";
        std::vector<std::string> lines;
        if (c.padded == 1)
            lines.push_back("(memory): RLE data decodes to a segment of " + std::to_string(pixels + 1) + " bytes" +
                            size + "its last byte, a pad, is left out");
        else if (c.padded > 1)
            lines.push_back("(memory): RLE data decodes to " + std::to_string(c.padded) + " segments of " +
                            std::to_string(pixels + 1) + " bytes" + size + "the last byte of each, a pad, is left out");
        EXPECT_EQ(log.Matching("(memory)"), lines);
    }
    for (const bool stepping : {false, true})
    {
        SCOPED_TRACE(stepping ? "frames found by stepping" : "the decoder of the whole object");
        const std::shared_ptr<DcmDataset> dataset = ReadDataset(bytes);
        ASSERT_NE(dataset, nullptr);
        RleNotes notes;
        QevDicomImage::SeparatePixels pixels;
        if (stepping)
        {
            PixelDecodingPlan plan = PlanPixelDecoding(*dataset, kMost, 1);
            ASSERT_TRUE(plan.framesApart);
            plan.frameStarts.clear();
            ASSERT_EQ(DecodeFramesApart(*dataset, plan, {}, pixels), FramesApartResult::Decoded) << pixels.problem;
        }
        else
            ASSERT_TRUE(dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good()) << notes.problem;
        EXPECT_EQ(DrawnValues(CreateImages(nullptr, dataset, pixels), c), c.values);
        EXPECT_EQ(notes.padded, c.padded);
    }
}

// A literal run of `values`.
Fragment Literal(std::vector<std::uint8_t> values)
{
    values.insert(values.begin(), static_cast<std::uint8_t>(values.size() - 1));
    return values;
}

std::vector<StandardRleCase> StandardRleCases()
{
    std::vector<StandardRleCase> cases;
    cases.push_back(
        {"ZeroEightyIsNoRun",
         {4, 4, 8, 1, 0},
         {{{0x80, 0x03, 10, 20, 30, 40, 0x80, 0xFD, 50, 0x80, 0x80, 0x05, 60, 61, 62, 63, 64, 65, 0xFF, 70, 0x80}}},
         {10, 20, 30, 40, 50, 50, 50, 50, 60, 61, 62, 63, 64, 65, 70, 70},
         0});
    std::vector<std::vector<Fragment>> frames;
    for (std::uint8_t f = 0; f < 3; ++f)
        frames.push_back({{0x80, 0x05, f, std::uint8_t(f + 1), std::uint8_t(f + 2), std::uint8_t(f + 3),
                           std::uint8_t(f + 4), std::uint8_t(f + 5)},
                          {0xFB, std::uint8_t(0x10 + f), 0x80}});
    cases.push_back({"ZeroEightyInFramesApart16Bit",
                     {2, 3, 16, 1, 0},
                     frames,
                     {16, 272, 528, 784, 1040, 1296, 273, 529, 785, 1041, 1297, 1553, 530, 786, 1042, 1298, 1554, 1810},
                     0});
    cases.push_back({"PadByteGrey8",
                     {4, 4, 8, 1, 0},
                     {{Literal({100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116})}},
                     {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115},
                     1});
    cases.push_back(
        {"PadByteGrey16TwoFrames",
         {3, 3, 16, 1, 0},
         {{Literal({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), {0xF7, 0x33}},
          {Literal({11, 12, 13, 14, 15, 16, 17, 18, 19, 20}), {0xF7, 0x44}}},
         {307, 563, 819, 1075, 1331, 1587, 1843, 2099, 2355, 2884, 3140, 3396, 3652, 3908, 4164, 4420, 4676, 4932},
         4});
    // The shape of a vendor's colour ultrasound: every segment of every frame padded.
    frames.clear();
    for (unsigned f = 0; f < 5; ++f)
    {
        std::vector<Fragment> segments;
        for (unsigned sample = 0; sample < 3; ++sample)
        {
            std::vector<std::uint8_t> values;
            for (unsigned k = 0; k < 7; ++k)
                values.push_back(static_cast<std::uint8_t>(40 * f + 10 * sample + k));
            segments.push_back(Literal(values));
        }
        frames.push_back(segments);
    }
    cases.push_back({"PadByteColourFiveFrames",
                     {2, 3, 8, 3, 0},
                     frames,
                     {0,   10,  20,  1,   11,  21,  2,   12,  22,  3,   13,  23,  4,   14,  24,  5,   15,  25,
                      40,  50,  60,  41,  51,  61,  42,  52,  62,  43,  53,  63,  44,  54,  64,  45,  55,  65,
                      80,  90,  100, 81,  91,  101, 82,  92,  102, 83,  93,  103, 84,  94,  104, 85,  95,  105,
                      120, 130, 140, 121, 131, 141, 122, 132, 142, 123, 133, 143, 124, 134, 144, 125, 135, 145,
                      160, 170, 180, 161, 171, 181, 162, 172, 182, 163, 173, 183, 164, 174, 184, 165, 175, 185},
                     15});
    cases.push_back({"PadByteAndZeroEightyInColourPlanes",
                     {2, 2, 8, 3, 1},
                     {{Literal({1, 2, 3, 4, 5}), {0xFC, 9}, {0x80, 0x03, 7, 8, 9, 10, 0x00, 99}}},
                     {1, 9, 7, 2, 9, 8, 3, 9, 9, 4, 9, 10},
                     3});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Segments, StandardRle, ::testing::ValuesIn(StandardRleCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Of six colour frames decoded apart, the third decodes to four times its frame (as hostile data
// does): the other five are shown with their values, the third names itself and says why, in its
// record (which its cell draws) and in the file's one line.
TEST(RleFramesOfAnObject, ABadFrameLeavesTheOthersShown)
{
    KastorinTest::RegisterDicomCodecs();
    const KastorinTest::FileWithABadFrame file = KastorinTest::RleFramesWithABadOne();
    KastorinTest::LogCapture log;
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFromMemory(file.bytes.data(), file.bytes.size(), image));
    ASSERT_EQ(image->GetFrameCount(), file.frames);
    for (int frame = 0; frame < file.frames; ++frame)
    {
        SCOPED_TRACE("frame " + std::to_string(frame + 1));
        const auto record = image->GetFrame(frame);
        if (frame == file.bad)
        {
            EXPECT_EQ(record->GetPixelData(), nullptr);
            EXPECT_EQ(record->GetPixelDataProblem(), file.reason);
            continue;
        }
        ASSERT_NE(record->GetPixelData(), nullptr) << record->GetPixelDataProblem();
        EXPECT_EQ(record->GetPixelDataProblem(), "");
        const std::size_t samples = 3 * std::size_t(record->GetRows()) * std::size_t(record->GetColumns());
        for (std::size_t k = 0; k < samples; ++k)
            ASSERT_EQ(record->GetPixelData()[k], 10 * frame + int(k % 3)) << "sample " << k;
    }
    // A record made from the bad frame's has pixels of its own.
    EXPECT_EQ(image->GetFrame(file.bad)->GetNextFrame()->GetPixelDataProblem(), "");
    EXPECT_EQ(log.Matching("(memory)"), std::vector<std::string>{"(memory): " + file.reason +
                                                                 "; that frame has no pixels, the other 5 are shown"});
}

// The toolkit's call for one RLE frame would list the fragments from the first for each frame:
// it is refused, the reader decoding frames apart itself (above), and says so.
TEST(RleFramesOfAnObject, AreNotDecodedThroughTheToolkitsFrameCall)
{
    KastorinTest::RegisterDicomCodecs();
    const KastorinTest::FileWithABadFrame file = KastorinTest::RleFramesWithABadOne();
    const std::shared_ptr<DcmDataset> dataset = ReadDataset(file.bytes);
    ASSERT_NE(dataset, nullptr);
    DcmElement* element = nullptr;
    ASSERT_TRUE(dataset->findAndGetElement(DCM_PixelData, element).good());
    std::vector<unsigned char> frame(8 * 6 * 3);
    Uint32 fragment = 0;
    OFString model;
    const OFCondition status = static_cast<DcmPixelData*>(element)->getUncompressedFrame(
        dataset.get(), 1, fragment, frame.data(), static_cast<Uint32>(frame.size()), model);
    EXPECT_TRUE(status.bad());
    EXPECT_STREQ(status.text(), "RLE frames are decoded apart by the reader, not through this call");
}

// ---- Number of Frames the pixel data does not hold ----

struct FrameCountCase
{
    const char* name;
    const char* declared;
    int fragments; // each holding a frame
    const char* line;
};

void PrintTo(const FrameCountCase& c, std::ostream* out)
{
    *out << c.name;
}

class DeclaredFrameCounts : public ::testing::TestWithParam<std::tuple<ApartCase, FrameCountCase>>
{
protected:
    void SetUp() override
    {
        KastorinTest::RegisterDicomCodecs();
        ASSERT_TRUE(RegisterJpeg2000Codecs());
    }
};

// Every decoder makes no more frames than there are fragments, and one frame when Number of Frames
// says none or fewer: the frames it made are shown, and one line names the declared count and what
// was decoded of the fragments.
TEST_P(DeclaredFrameCounts, AreNamedInOneLogLine)
{
    const ApartCase& c = std::get<0>(GetParam());
    const FrameCountCase& count = std::get<1>(GetParam());
    DicomTestWriter writer;
    writer.SetImage(4, 4, c.bits, false, c.samples, count.fragments).FillRamp(5);
    std::vector<Fragment> fragments;
    if (c.xfer == EXS_JPEG2000LosslessOnly)
        fragments.assign(std::size_t(count.fragments), D2Test::EncodeWithOpenJpeg(D2Test::Ramp(4, 4, 1, c.bits)));
    else
        fragments = writer.EncodeFragments(c.xfer);
    ASSERT_EQ(fragments.size(), std::size_t(count.fragments));
    writer.Set(DCM_NumberOfFrames, count.declared).SetFragments(c.xfer, fragments);
    const std::vector<unsigned char> bytes = writer.WriteMemory(c.xfer);

    KastorinTest::LogCapture log;
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image));
    ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
    EXPECT_EQ(image->GetFrameCount(), 1);
    EXPECT_EQ(log.Matching("(memory): "), std::vector<std::string>{std::string("(memory): ") + count.line});
}

INSTANTIATE_TEST_SUITE_P(
    Syntaxes, DeclaredFrameCounts,
    ::testing::Combine(
        ::testing::Values(ApartCase{"JpegLs", EXS_JPEGLSLossless, 16, 1},
                          ApartCase{"JpegLossless", EXS_JPEGProcess14SV1, 16, 1},
                          ApartCase{"JpegBaseline", EXS_JPEGProcess1, 8, 1}, ApartCase{"Rle", EXS_RLELossless, 16, 1},
                          ApartCase{"Jpeg2000", EXS_JPEG2000LosslessOnly, 16, 1}),
        ::testing::Values(
            FrameCountCase{"BeyondTheFragments", "63", 1,
                           "Number of Frames declares 63 frames, its pixel data decodes to 1"},
            FrameCountCase{"NoneOfSixFragments", "0", 6,
                           "Number of Frames declares 0 frames, its pixel data of 6 fragments decodes to 1"},
            FrameCountCase{"NegativeOfSixFragments", "-2", 6,
                           "Number of Frames declares -2 frames, its pixel data of 6 fragments decodes to 1"})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name; });

} // namespace
