#include "dcmtk/config/osconfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dcmtk/dcmjpls/djrparam.h"

#include "dcmjp2k/testsupport/J2kTestPictures.h"
#include "dicomdata/pixels/Jpeg2000CodecRegistration.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TestImages.h"
#include "scene/Render2DScene.h"
#include "scene/tests/SceneTestSupport.h"

namespace
{

// How the file holds the stored values: natively with bits outside the stored ones set (as DICOM
// allows), natively sign-extended (the common case), or compressed. JPEG-LS and JPEG 2000 hand
// over the bare Bits Stored-bit codes, the others whatever bits were encoded.
enum class Source
{
    NativeBitsAbove,
    NativeSignExtended,
    JpegLs,
    Rle,
    JpegLossless,
    Jpeg2000,
};

struct Case
{
    std::string name;
    int bitsAllocated;
    int bitsStored;
    int highBit;
    bool isSigned;
    Source source;
    int side = 8; // the image is side x side
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

std::int64_t Span(const Case& c)
{
    return std::int64_t(1) << c.bitsStored;
}

// Stored values that reach both ends of the range and its middle.
std::vector<std::int64_t> SampleValues(const Case& c)
{
    const std::int64_t span = Span(c);
    if (c.isSigned)
        return {-span / 2, -span / 2 + 1, -span / 4, -1, 0, 1, span / 4, span / 2 - 2, span / 2 - 1};
    return {0, 1, span / 4, span / 2 - 1, span / 2, span - 2, span - 1};
}

// The value of the lower half of the image, the one the picture is checked at: its words differ
// most from the value when the bits outside the stored ones are read.
std::int64_t ShownValue(const Case& c)
{
    return c.isSigned ? -1 : Span(c) / 2;
}

// The stored value of every pixel: the samples over the upper half, the shown value below.
std::vector<std::int64_t> ValuesOf(const Case& c)
{
    const std::vector<std::int64_t> samples = SampleValues(c);
    const std::size_t count = static_cast<std::size_t>(c.side) * c.side;
    std::vector<std::int64_t> values(count, ShownValue(c));
    for (std::size_t k = 0; k < count / 2; ++k)
        values[k] = samples[k % samples.size()];
    return values;
}

// The word a file holds for pixel `k` of value `v` when it comes from `source`.
std::uint64_t Word(const Case& c, std::size_t k, std::int64_t v, Source source)
{
    const int lowBit = c.highBit + 1 - c.bitsStored;
    const std::uint64_t allocated = (std::uint64_t(1) << c.bitsAllocated) - 1;
    const std::uint64_t field = (static_cast<std::uint64_t>(Span(c)) - 1) << lowBit;
    const std::uint64_t code = (static_cast<std::uint64_t>(v) << lowBit) & field;
    const std::uint64_t extended = (static_cast<std::uint64_t>(v) * (std::uint64_t(1) << lowBit)) & allocated;
    switch (source)
    {
    case Source::NativeSignExtended:
        return extended;
    case Source::JpegLs:
    case Source::Jpeg2000:
        return code;
    default:
        // Every other upper-half pixel and the whole lower half get the outside bits flipped.
        const bool flipped = k >= static_cast<std::size_t>(c.side) * c.side / 2 || k % 2 == 1;
        return flipped ? extended ^ (allocated & ~field) : extended;
    }
}

const unsigned char kJpegLsFrame[2] = {0xFF, 0xF7};

KastorinTest::ImagePtr LoadCase(const Case& c)
{
    const std::vector<std::int64_t> values = ValuesOf(c);
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(c.side, c.side, c.bitsAllocated, c.isSigned);
    writer.SetUint16(DCM_BitsStored, static_cast<std::uint16_t>(c.bitsStored));
    writer.SetUint16(DCM_HighBit, static_cast<std::uint16_t>(c.highBit));
    writer.Set(DCM_RescaleSlope, "1").Set(DCM_RescaleIntercept, "0");
    if (c.source == Source::Jpeg2000)
    {
        if (!QevDatapackage::RegisterJpeg2000Codecs())
            return nullptr;
        D2Test::Picture picture;
        picture.width = picture.height = c.side;
        picture.precision = c.bitsStored;
        for (std::size_t k = 0; k < values.size(); ++k)
            picture.samples.push_back(static_cast<std::int32_t>(Word(c, k, values[k], c.source)));
        writer.SetEncapsulatedPixels(EXS_JPEG2000LosslessOnly, {D2Test::EncodeWithOpenJpeg(picture)});
        return KastorinTest::MakeImage(writer.WriteMemory(EXS_JPEG2000LosslessOnly));
    }
    if (c.bitsAllocated == 8)
    {
        std::vector<std::uint8_t> bytes;
        for (std::size_t k = 0; k < values.size(); ++k)
            bytes.push_back(static_cast<std::uint8_t>(Word(c, k, values[k], c.source)));
        writer.SetPixels8(bytes);
    }
    else
    {
        // 32-bit words as two 16-bit ones, low first (little endian).
        std::vector<std::uint16_t> words;
        for (std::size_t k = 0; k < values.size(); ++k)
        {
            const std::uint64_t word = Word(c, k, values[k], c.source);
            for (int part = 0; part < c.bitsAllocated / 16; ++part)
                words.push_back(static_cast<std::uint16_t>(word >> (16 * part)));
        }
        writer.SetPixels16(words);
    }
    if (c.source == Source::JpegLs)
    {
        // JPEG-LS knows no sign: a signed image's codes are encoded as unsigned samples of Bits
        // Stored bits, which the toolkit's encoder does for unsigned images only.
        writer.SetUint16(DCM_PixelRepresentation, 0);
        const DJLSRepresentationParameter lossless(2, OFTrue);
        KastorinTest::RegisterDicomCodecs();
        if (writer.Dataset().chooseRepresentation(EXS_JPEGLSLossless, &lossless).bad())
            return nullptr;
        writer.SetUint16(DCM_PixelRepresentation, c.isSigned ? 1 : 0);
        const std::vector<unsigned char> file = writer.WriteMemory(EXS_JPEGLSLossless);
        // The frame header's sample precision (after FFF7 and its length).
        const auto frameHeader = std::search(file.begin(), file.end(), kJpegLsFrame, kJpegLsFrame + 2);
        EXPECT_TRUE(file.end() - frameHeader > 4 && frameHeader[4] == c.bitsStored)
            << "not a Bits Stored-bit code stream";
        return KastorinTest::MakeImage(file);
    }
    const E_TransferSyntax xfer = c.source == Source::Rle            ? EXS_RLELossless
                                  : c.source == Source::JpegLossless ? EXS_JPEGProcess14SV1
                                                                     : EXS_LittleEndianExplicit;
    return KastorinTest::MakeImage(writer.WriteMemory(xfer));
}

template <typename T>
std::vector<std::int64_t> ReadAs(const unsigned char* pixels, std::size_t count)
{
    std::vector<std::int64_t> values(count);
    for (std::size_t k = 0; k < count; ++k)
    {
        T value;
        std::memcpy(&value, pixels + k * sizeof(T), sizeof(T));
        values[k] = value;
    }
    return values;
}

std::vector<std::int64_t> RecordValues(const QevDatapackage::QevDicomImage& image, std::size_t count)
{
    const unsigned char* pixels = image.GetPixelData();
    const bool isSigned = image.GetPixelRepresentation() == 1;
    switch (image.GetBitsAllocated())
    {
    case 8:
        return isSigned ? ReadAs<std::int8_t>(pixels, count) : ReadAs<std::uint8_t>(pixels, count);
    case 16:
        return isSigned ? ReadAs<std::int16_t>(pixels, count) : ReadAs<std::uint16_t>(pixels, count);
    default:
        return isSigned ? ReadAs<std::int32_t>(pixels, count) : ReadAs<std::uint32_t>(pixels, count);
    }
}

class StoredValues : public ::testing::TestWithParam<Case>
{
};

// A stored value is the two's complement number in bits High Bit - Bits Stored + 1 .. High Bit for
// Pixel Representation 1, the unsigned one for 0; the bits outside are ignored, whatever the
// transfer syntax. The record's values, its range, its default window and its picture follow.
TEST_P(StoredValues, AreReadFromBitsStoredAndHighBit)
{
    const Case& c = GetParam();
    const KastorinTest::ImagePtr image = LoadCase(c);
    ASSERT_TRUE(image);
    ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
    EXPECT_EQ(image->GetPixelRepresentation(), c.isSigned ? 1 : 0);

    const std::vector<std::int64_t> expected = ValuesOf(c);
    EXPECT_EQ(RecordValues(*image, expected.size()), expected);
    const double lowest = static_cast<double>(*std::min_element(expected.begin(), expected.end()));
    const double highest = static_cast<double>(*std::max_element(expected.begin(), expected.end()));
    EXPECT_EQ(image->GetMinValue(), lowest);
    EXPECT_EQ(image->GetMaxValue(), highest);
    double width = 0.0, center = 0.0;
    image->GetDefaultWindow(width, center);
    EXPECT_EQ(width, highest - lowest);

    const auto series = KastorinTest::MakeSeries({image});
    auto scene = std::make_shared<VornDicomScene::Render2DScene>();
    scene->Initialize();
    scene->Attach(std::make_shared<SceneTest::FrameCounter>()); // a scene nobody watches draws nothing
    scene->SetSeries(series);
    scene->Resize(c.side, c.side);
    ASSERT_TRUE(scene->Render(true));
    std::vector<unsigned char> frame(static_cast<std::size_t>(c.side) * c.side * 4);
    ASSERT_TRUE(scene->GetFrameBuffer(c.side, c.side, frame.data()));
    scene->DetachAll();
    // Inside the lower half, where every pixel holds the shown value.
    const std::size_t at = (static_cast<std::size_t>(c.side) * 3 / 4 * c.side + c.side / 4) * 4;
    EXPECT_NEAR(frame[at], SceneTest::DicomWindow(static_cast<double>(ShownValue(c)), width, center), 1.0);
}

const char* SourceName(Source source)
{
    switch (source)
    {
    case Source::NativeBitsAbove:
        return "NativeBitsAbove";
    case Source::NativeSignExtended:
        return "NativeSignExtended";
    case Source::JpegLs:
        return "JpegLs";
    case Source::Rle:
        return "Rle";
    case Source::JpegLossless:
        return "JpegLossless";
    default:
        return "Jpeg2000";
    }
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (int bitsStored : {8, 12, 15, 16})
        for (bool isSigned : {false, true})
            for (Source source : {Source::NativeBitsAbove, Source::NativeSignExtended, Source::JpegLs, Source::Rle,
                                  Source::JpegLossless, Source::Jpeg2000})
                cases.push_back(Case{std::string(isSigned ? "Signed" : "Unsigned") + std::to_string(bitsStored) +
                                         "Of16" + SourceName(source),
                                     16, bitsStored, bitsStored - 1, isSigned, source,
                                     // The toolkit's JPEG-LS encoder writes past its buffer when a
                                     // frame does not shrink: a larger one shrinks by its flat half.
                                     source == Source::JpegLs ? 32 : 8});
    // Other allocations, a stored value that does not start at bit 0, pixels left in the file's bytes.
    cases.push_back(Case{"Signed6Of8NativeBitsAbove", 8, 6, 5, true, Source::NativeBitsAbove});
    cases.push_back(Case{"Unsigned6Of8NativeBitsAbove", 8, 6, 5, false, Source::NativeBitsAbove});
    cases.push_back(Case{"Signed6Of8JpegLs", 8, 6, 5, true, Source::JpegLs, 32});
    cases.push_back(Case{"Signed20Of32NativeBitsAbove", 32, 20, 19, true, Source::NativeBitsAbove});
    cases.push_back(Case{"Unsigned20Of32NativeBitsAbove", 32, 20, 19, false, Source::NativeBitsAbove});
    cases.push_back(Case{"Signed12EndingAtBit15NativeBitsAbove", 16, 12, 15, true, Source::NativeBitsAbove});
    cases.push_back(Case{"Unsigned12EndingAtBit15Rle", 16, 12, 15, false, Source::Rle});
    cases.push_back(Case{"Signed15Of16NativeBitsAboveInTheFilesBytes", 16, 15, 14, true, Source::NativeBitsAbove, 256});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredValues, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
