/*
 * Checks a JPEG 2000 decoder: pictures with known samples are encoded with OpenJPEG, placed as
 * fragments in a dataset, decoded, and compared byte for byte with the expected pixels. Many tests
 * call the decoder object directly through Decode or DecodeWith, while the round-trip and
 * registration tests go through the toolkit's process-wide codec list, which must hold the decoder
 * first. Decoding also rewrites attributes of the dataset, so these are checked beside the pixels,
 * and each full decode gets a newly built dataset. Parameterised suites pair a struct of inputs
 * with a table of named cases.
 */
#include "dcmtk/config/osconfig.h"

#include "J2kFixtures.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcvrpobw.h"
#include "dcmtk/dcmjp2k/d2codecd.h"
#include "dcmtk/dcmjp2k/d2cparam.h"
#include "dcmtk/dcmjp2k/d2decode.h"
#include "dcmtk/dcmjp2k/d2util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace D2Test;

namespace
{

// Decodes through the decoder itself with a parameter of the test's choice.
OFCondition DecodeWith(DcmDataset& dataset, const D2CodecParameter& parameter, Bytes& out)
{
    // decode has no dataset argument, so the stack carries it: the dataset is pushed first and its
    // pixel data element on top. The decoder reads and updates the attributes through this path.
    // The codec list is not involved, so no registration is needed here.
    DcmElement* pixelData = nullptr;
    dataset.findAndGetElement(DCM_PixelData, pixelData);
    DcmStack stack;
    stack.push(&dataset);
    stack.push(pixelData);
    DcmPolymorphOBOW target(DCM_PixelData);
    OFBool removeOldRep = OFFalse;
    const OFCondition result =
        D2JPEG2000Decoder().decode(nullptr, PixelSequenceOf(dataset), target, &parameter, stack, removeOldRep);
    Uint8* data = nullptr;
    // The output is filled only after a successful decode that gave data. On failure the caller's
    // bytes stay as they were, so a test has to check the returned condition before it looks at
    // them.
    if (result.good() && target.getUint8Array(data).good() && data != nullptr)
        out.assign(data, data + target.getLength());
    return result;
}

// Uses zero for both parameters: the SOP Instance UID is kept, and the planar configuration is
// restored from the dataset where it holds a usable value.
OFCondition Decode(DcmDataset& dataset, Bytes& out)
{
    return DecodeWith(dataset, D2CodecParameter(0, 0), out);
}

Uint16 Attribute(DcmDataset& dataset, const DcmTagKey& tag)
{
    Uint16 value = 0xFFFF;
    dataset.findAndGetUint16(tag, value);
    return value;
}

// A missing attribute gives an empty string, so comparing with a non-empty text also proves that
// the attribute is present.
OFString Text(DcmDataset& dataset, const DcmTagKey& tag)
{
    OFString value;
    dataset.findAndGetOFString(tag, value);
    return value;
}

// One picture format for the full trip through the toolkit. The name becomes the suffix of the
// test's name, so it has to be unique within the table and made of letters and digits.
struct RoundTrip
{
    const char* name;
    int width;
    int height;
    int components;
    int precision;
    bool isSigned;
    int datasetPlanar; // -1: no Planar Configuration
};

class DecoderRoundTrip : public ::testing::TestWithParam<RoundTrip>
{
};

TEST_P(DecoderRoundTrip, ThroughTheToolkitGivesTheEncodedSamples)
{
    // chooseRepresentation looks for a decoder in the global codec list, so the codecs must be
    // registered before the dataset is converted.
    RegisterCodecs();
    const RoundTrip& c = GetParam();
    const Picture picture = Ramp(c.width, c.height, c.components, c.precision, c.isSigned);
    Attributes attributes = AttributesOf(picture);
    attributes.planarConfiguration = c.datasetPlanar;
    // DICOM items have even length, which is why the encoder's output passes through Even before
    // it becomes a fragment.
    auto dataset = MakeDataset(attributes, {Even(EncodeWithOpenJpeg(picture))});

    ASSERT_TRUE(dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    ASSERT_TRUE(dataset->canWriteXfer(EXS_LittleEndianExplicit));
    // Samples of up to 8 bits take one byte and deeper ones take two, so a 12-bit picture is
    // expected with Bits Allocated 16, Bits Stored 12 and High Bit 11.
    const int bytesPerSample = c.precision > 8 ? 2 : 1;
    const Bytes expected = Expected(picture, bytesPerSample, c.datasetPlanar == 1);
    Bytes decoded = PixelBytes(*dataset);
    // Pixel data of odd length ends with a zero pad byte.
    ASSERT_EQ(decoded.size(), expected.size() + expected.size() % 2);
    // Only the 7 x 5 grey picture gets here: its 35 sample bytes become 36 in the element. The pad
    // is checked and then cut off, so that the comparison below sees samples only.
    if (expected.size() % 2 != 0)
    {
        EXPECT_EQ(decoded.back(), 0);
    }
    decoded.resize(expected.size());
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(Attribute(*dataset, DCM_BitsAllocated), bytesPerSample * 8);
    EXPECT_EQ(Attribute(*dataset, DCM_BitsStored), c.precision);
    EXPECT_EQ(Attribute(*dataset, DCM_HighBit), c.precision - 1);
    EXPECT_EQ(Attribute(*dataset, DCM_PixelRepresentation), c.isSigned ? 1 : 0);
    // Planar Configuration has a meaning only for more than one sample per pixel, so the grey
    // cases leave it unchecked.
    if (c.components == 3)
    {
        EXPECT_EQ(Attribute(*dataset, DCM_PlanarConfiguration), c.datasetPlanar == 1 ? 1 : 0);
    }
    // Decoding a single-frame image must not add Number of Frames to a dataset that came without
    // it.
    EXPECT_FALSE(dataset->tagExists(DCM_NumberOfFrames));
}

INSTANTIATE_TEST_SUITE_P(Images, DecoderRoundTrip,
                         ::testing::Values(RoundTrip{"Grey8", 7, 5, 1, 8, false, -1},
                                           RoundTrip{"Grey12Signed", 33, 17, 1, 12, true, -1},
                                           RoundTrip{"Grey16", 64, 40, 1, 16, false, -1},
                                           RoundTrip{"Grey16Signed", 20, 20, 1, 16, true, -1},
                                           RoundTrip{"RgbByPixel", 24, 9, 3, 8, false, 0},
                                           RoundTrip{"RgbByPlane", 24, 9, 3, 8, false, 1},
                                           RoundTrip{"Rgb16ByPlane", 10, 6, 3, 16, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Negative samples are stored in 12-bit two's complement with the upper four bits of the word
// clear, not sign-extended. For example -100 becomes 4096 - 100 = 3996, which is 0x0F9C, and -1
// becomes 0x0FFF instead of 0xFFFF. The list also holds both ends of the range, -2048 and 2047.
TEST(Decoder, SignedValuesKeepTheirTwosComplementInTheStoredBits)
{
    Picture picture = Ramp(4, 2, 1, 12, true);
    picture.samples = {-1, -2048, 2047, 0, 1, -2, 100, -100};
    auto dataset = MakeDataset(AttributesOf(picture), {Even(EncodeWithOpenJpeg(picture))});
    Bytes out;
    ASSERT_TRUE(Decode(*dataset, out).good());
    std::vector<Uint16> words(out.size() / 2);
    // Copying the bytes into words reads them in the machine's own byte order, the order in which
    // the decoded element holds 16-bit values.
    std::memcpy(words.data(), out.data(), out.size());
    EXPECT_EQ(words, (std::vector<Uint16>{0x0FFF, 0x0800, 0x07FF, 0, 1, 0x0FFE, 100, 0x0F9C}));
}

// A code stream format next to the dataset attributes that contradict it. The first pair of values
// describes what is encoded, the second what the dataset claims.
struct HeaderCase
{
    const char* name;
    int precision;
    bool codeStreamSigned;
    int bitsStored;
    int pixelRepresentation;
};

class DecoderHeaderMismatch : public ::testing::TestWithParam<HeaderCase>
{
};

// Bits Stored and High Bit come down to a narrower code stream's precision and stay as they are
// under a wider one, whose codes keep their upper bits; Pixel Representation stays the dataset's,
// which says how the codes read.
TEST_P(DecoderHeaderMismatch, BitsFollowANarrowerCodeStreamAndTheSignTheDataset)
{
    const HeaderCase& c = GetParam();
    const Picture picture = Ramp(8, 4, 1, c.precision, c.codeStreamSigned);
    Attributes attributes = AttributesOf(picture);
    // These replace the values derived from the picture, so the header and the code stream
    // disagree from here on, while the encoded samples stay the same.
    attributes.bitsStored = c.bitsStored;
    attributes.highBit = c.bitsStored - 1;
    attributes.pixelRepresentation = c.pixelRepresentation;
    auto dataset = MakeDataset(attributes, {Even(EncodeWithOpenJpeg(picture))});
    Bytes out;
    ASSERT_TRUE(Decode(*dataset, out).good());
    // The expected bytes come from the picture alone, with its own precision and sign. A differing
    // header may change how the codes are described, but not the codes themselves.
    EXPECT_EQ(out, Expected(picture, 2, false));
    // With a 16-bit stream under Bits Stored 12 the result stays 12 and High Bit 11. With a 10-bit
    // stream under Bits Stored 16 it drops to 10 and High Bit 9.
    const int bitsStored = std::min(c.precision, c.bitsStored);
    EXPECT_EQ(Attribute(*dataset, DCM_BitsStored), bitsStored);
    EXPECT_EQ(Attribute(*dataset, DCM_HighBit), bitsStored - 1);
    EXPECT_EQ(Attribute(*dataset, DCM_PixelRepresentation), c.pixelRepresentation);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecoderHeaderMismatch,
                         ::testing::Values(HeaderCase{"SignedStreamUnsignedHeader", 16, true, 16, 0},
                                           HeaderCase{"UnsignedStreamSignedHeader", 12, false, 12, 1},
                                           HeaderCase{"UnsignedThirteenBitStreamSignedHeader", 13, false, 13, 1},
                                           HeaderCase{"WiderStream", 16, true, 12, 1},
                                           HeaderCase{"NarrowerSignedStream", 10, true, 16, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sample format to be read back from the header, either from a bare code stream or from one
// wrapped in a JP2 file.
struct FormatCase
{
    const char* name;
    int precision;
    bool isSigned;
    bool jp2;
};

class DecoderSampleFormat : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(DecoderSampleFormat, IsReadFromTheCodeStreamsHeader)
{
    const FormatCase& c = GetParam();
    const Picture picture = Ramp(8, 4, 1, c.precision, c.isSigned);
    EncodeOptions options;
    options.jp2 = c.jp2;
    auto dataset = MakeDataset(AttributesOf(picture), {Even(EncodeWithOpenJpeg(picture, options))});
    Uint32 precision = 0;
    // Starts as the opposite of the expected answer, and the precision starts at zero, so a call
    // that succeeds without setting its outputs still fails the test.
    OFBool isSigned = !c.isSigned;
    ASSERT_TRUE(D2JPEG2000Decoder::readSampleFormat(PixelSequenceOf(*dataset), 1, precision, isSigned).good());
    EXPECT_EQ(precision, Uint32(c.precision));
    EXPECT_EQ(isSigned, c.isSigned);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecoderSampleFormat,
                         ::testing::Values(FormatCase{"Unsigned13", 13, false, false},
                                           FormatCase{"Signed16", 16, true, false},
                                           FormatCase{"Signed12InJp2", 12, true, true},
                                           FormatCase{"Unsigned8", 8, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The fragment holds just the SOC and SIZ markers, so the stream breaks off before the SIZ segment
// that would give the precision. Both this and a null pixel sequence must return an error, and the
// precision must keep its initial zero.
TEST(Decoder, SampleFormatOfMissingDataIsRefused)
{
    const Picture picture = Ramp(8, 4, 1, 12);
    auto dataset = MakeDataset(AttributesOf(picture), {Bytes{0xFF, 0x4F, 0xFF, 0x51}});
    Uint32 precision = 0;
    OFBool isSigned = OFFalse;
    EXPECT_TRUE(D2JPEG2000Decoder::readSampleFormat(PixelSequenceOf(*dataset), 1, precision, isSigned).bad());
    EXPECT_TRUE(D2JPEG2000Decoder::readSampleFormat(nullptr, 1, precision, isSigned).bad());
    EXPECT_EQ(precision, 0u);
}

// The header claims 16 stored bits for a 12-bit stream. The attributes come down to 12 and 11, yet
// each sample still fills two bytes, so the pixel bytes are not repacked.
TEST(Decoder, NarrowerCodeStreamLowersBitsStoredAndHighBit)
{
    const Picture picture = Ramp(16, 16, 1, 12);
    Attributes attributes = AttributesOf(picture);
    attributes.bitsStored = 16;
    attributes.highBit = 15;
    auto dataset = MakeDataset(attributes, {Even(EncodeWithOpenJpeg(picture))});
    Bytes out;
    ASSERT_TRUE(Decode(*dataset, out).good());
    EXPECT_EQ(Attribute(*dataset, DCM_BitsStored), 12);
    EXPECT_EQ(Attribute(*dataset, DCM_HighBit), 11);
    EXPECT_EQ(out, Expected(picture, 2, false));
}

// OpenJPEG undoes the reversible colour transform while decoding, so the samples come out as RGB
// and the attribute has to follow. YBR_FULL describes the samples themselves, not a step of the
// compression, and must survive unchanged.
TEST(Decoder, ReversibleColourTransformIsReportedAsRgbAndFullYbrStays)
{
    const Picture picture = Ramp(8, 8, 3, 8);
    for (const char* model : {"YBR_RCT", "YBR_FULL"})
    {
        auto dataset = MakeDataset(AttributesOf(picture, model), {Even(EncodeWithOpenJpeg(picture))});
        Bytes out;
        ASSERT_TRUE(Decode(*dataset, out).good());
        // Wrapping the literal in std::string makes this compare text; two plain char pointers
        // would compare addresses.
        EXPECT_EQ(Text(*dataset, DCM_PhotometricInterpretation), model == std::string("YBR_RCT") ? "RGB" : model);
    }
}

// The inputs that decide between samples stored by pixel (0) and by plane (1). The parameter is
// the decoder's setting: 0 restores the dataset's value, 1 chooses by SOP class and colour model,
// 2 forces by pixel, 3 forces by plane, and the unknown value 9 acts as by pixel.
struct PlanarCase
{
    const char* name;
    int parameter;
    int datasetPlanar;
    const char* sopClass;
    const char* photometric;
    int expected;
};

class DecoderPlanarConfiguration : public ::testing::TestWithParam<PlanarCase>
{
};

TEST_P(DecoderPlanarConfiguration, FollowsParameterDatasetAndSopClass)
{
    const PlanarCase& c = GetParam();
    const Picture picture = Ramp(6, 4, 3, 8);
    Attributes attributes = AttributesOf(picture, c.photometric);
    attributes.planarConfiguration = c.datasetPlanar;
    attributes.sopClassUID = c.sopClass;
    auto dataset = MakeDataset(attributes, {Even(EncodeWithOpenJpeg(picture))});
    Bytes out;
    ASSERT_TRUE(DecodeWith(*dataset, D2CodecParameter(0, c.parameter), out).good());
    // Checks the layout of the bytes as well as the attribute below, since a decoder that changed
    // only one of them would produce a scrambled image.
    EXPECT_EQ(out, Expected(picture, 1, c.expected == 1));
    EXPECT_EQ(Attribute(*dataset, DCM_PlanarConfiguration), c.expected);
}

// In each row but the first, the dataset's value differs from the expected one, so merely copying
// it would fail. In the first row the SOP class rule would give 0, as the third row shows for the
// same class and colour model, so the expected 1 can only come from the dataset.
INSTANTIATE_TEST_SUITE_P(
    Rules, DecoderPlanarConfiguration,
    ::testing::Values(PlanarCase{"RestoreFromDataset", 0, 1, "1.2.840.10008.5.1.4.1.1.7", "RGB", 1},
                      PlanarCase{"RestoreWithoutAttributeUsesRule", 0, -1, "1.2.840.10008.5.1.4.1.1.6.1", "YBR_FULL", 1},
                      PlanarCase{"RestoreOutOfRangeUsesRule", 0, 7, "1.2.840.10008.5.1.4.1.1.7", "RGB", 0},
                      PlanarCase{"AutoHardcopyColour", 1, 0, "1.2.840.10008.5.1.1.30", "RGB", 1},
                      PlanarCase{"AutoUltrasoundRgb", 1, 1, "1.2.840.10008.5.1.4.1.1.3.1", "RGB", 0},
                      PlanarCase{"ByPixel", 2, 1, "1.2.840.10008.5.1.4.1.1.7", "RGB", 0},
                      PlanarCase{"ByPlane", 3, 0, "1.2.840.10008.5.1.4.1.1.7", "RGB", 1},
                      PlanarCase{"UnknownMeansByPixel", 9, 1, "1.2.840.10008.5.1.4.1.1.7", "RGB", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The first two fragments take 100 and 38 bytes and the third takes the rest. Both cuts ignore the
// structure of the stream, so the pieces have to be joined before they are decoded.
TEST(DecoderFragments, OneFrameOverThreeFragments)
{
    const Picture picture = Ramp(40, 30, 1, 16);
    const Bytes stream = Even(EncodeWithOpenJpeg(picture));
    auto dataset = MakeDataset(AttributesOf(picture), Split(stream, {100, 38}));
    Bytes out;
    ASSERT_TRUE(Decode(*dataset, out).good());
    EXPECT_EQ(out, Expected(picture, 2, false));
}

// A JP2 file has other boxes ahead of the one with the code stream, so the fragment does not begin
// with a start-of-code-stream marker and the decoder has to find it.
TEST(DecoderFragments, JP2FileIsReadFromItsCodeStreamBox)
{
    const Picture picture = Ramp(20, 12, 3, 8);
    auto dataset = MakeDataset(AttributesOf(picture), {Even(EncodeWithOpenJpeg(picture, {true}))});
    Bytes out;
    ASSERT_TRUE(Decode(*dataset, out).good());
    EXPECT_EQ(out, Expected(picture, 1, false));
}

// The empty item sits between the first 200 bytes and the rest of the stream. Reading a frame must
// stop there and report an error: a reader that waited for more bytes from an item of length zero
// would never advance.
TEST(DecoderFragments, EmptyItemInsideAFrameEndsItsDataWithoutHanging)
{
    const Picture picture = Ramp(40, 30, 1, 16);
    std::vector<Bytes> fragments = Split(Even(EncodeWithOpenJpeg(picture)), {200});
    fragments.insert(fragments.begin() + 1, Bytes());
    auto dataset = MakeDataset(AttributesOf(picture), fragments);
    Bytes out;
    EXPECT_EQ(Decode(*dataset, out), EC_D2CodecError);
}

// A fragment size meaning "all but the EOC marker", so that the next item holds only EOC.
const std::size_t kUpToEoc = 1;

// A way of cutting several frames into items. The outer vector has one entry per frame, so its
// size is also the frame count, and an empty entry leaves that frame whole in a single item.
struct MultiFrame
{
    const char* name;
    std::vector<std::vector<std::size_t>> splits; // per frame: fragment sizes before the rest
    EncodeOptions options;
    bool lastTilePartWithoutLength;
};

class DecoderMultiFrame : public ::testing::TestWithParam<MultiFrame>
{
};

// Psot 0: the last tile-part runs to EOC. Only for a stream with one tile-part.
Bytes WithoutTilePartLength(Bytes stream)
{
    // The search starts behind the two bytes of the SOC marker. An SOT segment takes 12 bytes with
    // its marker: marker, segment length and tile index use two bytes each, so the four-byte Psot
    // field starts at offset 6. The first match is changed, and a stream without one comes back as
    // it was.
    for (std::size_t i = 2; i + 12 <= stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0x90)
        {
            std::memset(&stream[i + 6], 0, 4);
            return stream;
        }
    return stream;
}

// MakeDataset receives one flat list of pieces and the number of frames, but not which pieces
// belong together. The test therefore checks that decoding one frame leaves the decoder at the
// first item of the next, whatever the layout.
TEST_P(DecoderMultiFrame, EachFrameStartsInTheItemAfterThePreviousOne)
{
    const MultiFrame& c = GetParam();
    std::vector<Picture> pictures;
    std::vector<Bytes> fragments;
    for (std::size_t frame = 0; frame < c.splits.size(); ++frame)
    {
        Picture picture = Ramp(48, 40, 1, 12);
        // Gives each frame its own content, so that decoding the wrong item or one frame twice
        // shows up. The modulo keeps the sum within 12 bits: a sample of 4000 in frame 1 becomes
        // 4977 - 4096 = 881.
        for (auto& sample : picture.samples)
            sample = (sample + int(frame) * 977) % 4096;
        Bytes stream = Even(EncodeWithOpenJpeg(picture, c.options));
        if (c.lastTilePartWithoutLength)
            stream = WithoutTilePartLength(stream);
        // A copy, because the test parameter is const and the placeholder size is replaced below.
        // It can only be resolved here, once the length of the encoded stream is known.
        std::vector<std::size_t> sizes = c.splits[frame];
        // The placeholder becomes the stream length less two, which leaves the final two bytes for
        // an item of their own. It cannot be mistaken for a real size, as the layouts use sizes of
        // 64 bytes or more.
        for (std::size_t& size : sizes)
            if (size == kUpToEoc)
                size = stream.size() - 2;
        for (Bytes& piece : Split(stream, sizes))
            fragments.push_back(piece);
        pictures.push_back(picture);
    }
    // The first picture can speak for all of them, since the frames differ in their samples but
    // not in size or format.
    Attributes attributes = AttributesOf(pictures[0]);
    attributes.frames = static_cast<int>(pictures.size());
    auto dataset = MakeDataset(attributes, fragments);
    Bytes out;
    ASSERT_TRUE(Decode(*dataset, out).good());
    Bytes expected;
    for (const Picture& picture : pictures)
    {
        const Bytes frame = Expected(picture, 2, false);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(Text(*dataset, DCM_NumberOfFrames), std::to_string(pictures.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DecoderMultiFrame,
    ::testing::Values(MultiFrame{"OneFragmentPerFrame", {{}, {}, {}}, {}, false},
                      MultiFrame{"TwoFragmentsPerFrame", {{300}, {64}, {1000}}, {}, false},
                      MultiFrame{"SecondItemHoldsOnlyEoc", {{}, {kUpToEoc}, {kUpToEoc}}, {}, false},
                      MultiFrame{"TilesAndTileParts", {{90, 90}, {}, {500}}, {false, 0.0, 16, true}, false},
                      MultiFrame{"LastTilePartWithoutLength", {{}, {250}, {}}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Five frames are declared, but there are items for two. Decoding succeeds with what is there: the
// output shrinks to two frames of 64 bytes, and Number of Frames is corrected to 2 so that it
// matches the pixel data.
TEST(DecoderFragments, FramesBeyondTheItemsAreNotDecoded)
{
    const Picture picture = Ramp(8, 8, 1, 8);
    const Bytes stream = Even(EncodeWithOpenJpeg(picture));
    Attributes attributes = AttributesOf(picture);
    attributes.frames = 5;
    auto dataset = MakeDataset(attributes, {stream, stream});
    Bytes out;
    ASSERT_TRUE(Decode(*dataset, out).good());
    EXPECT_EQ(out.size(), 2u * 64u);
    EXPECT_EQ(Text(*dataset, DCM_NumberOfFrames), "2");
}

// A single defect and the condition it must lead to. The spoil function may change the attributes,
// the encoded stream or both, and runs before the dataset is built from them.
struct Failure
{
    const char* name;
    std::function<void(Attributes&, Bytes&)> spoil;
    OFConditionConst expected;
};

class DecoderFailure : public ::testing::TestWithParam<Failure>
{
};

TEST_P(DecoderFailure, IsReportedAndLeavesTheDatasetAsItWas)
{
    const Picture picture = Ramp(32, 24, 1, 12);
    Attributes attributes = AttributesOf(picture);
    Bytes stream = Even(EncodeWithOpenJpeg(picture));
    GetParam().spoil(attributes, stream);
    std::vector<Bytes> fragments{stream};
    // Gives each further declared frame its own copy of the stream, so that a case with more
    // frames fails for its intended reason and not for a shortage of items.
    for (int frame = 1; frame < attributes.frames; ++frame)
        fragments.push_back(stream);
    auto dataset = MakeDataset(attributes, fragments);
    Bytes out;
    EXPECT_EQ(Decode(*dataset, out), OFCondition(GetParam().expected));
    // Compares with the value after spoiling, which is what the dataset was built with. A decoder
    // that updated attributes before it knew the frame could be decoded would be caught here.
    EXPECT_EQ(Attribute(*dataset, DCM_BitsStored), attributes.bitsStored);
}

// At namespace scope, so that a lambda without captures can use it. It has the same 32 x 24 size
// as the grey picture, which leaves the number of samples per pixel as the mismatch to be found.
const Picture kRgb = Ramp(32, 24, 3, 8);

INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderFailure,
    ::testing::Values(
        Failure{"SizeMismatch", [](Attributes& a, Bytes&) { a.rows += 1; }, EC_D2ImageSizeMismatch},
        Failure{"GreyDeclaredForThreeSamples", [](Attributes& a, Bytes&) { a.samplesPerPixel = 3; },
                EC_D2ColorModelMismatch},
        Failure{"ColourForOneSample",
                [](Attributes& a, Bytes& s) {
                    s = Even(EncodeWithOpenJpeg(kRgb));
                    // Follows the 8-bit colour stream, so that the bit depth agrees and only the
                    // colour model is at odds.
                    a.bitsStored = 8;
                },
                EC_D2ColorModelMismatch},
        Failure{"BitsStored17", [](Attributes& a, Bytes&) { a.bitsStored = 17; }, EC_D2UnsupportedBitDepth},
        Failure{"PrecisionAboveOneByte",
                [](Attributes& a, Bytes&) {
                    // One allocated byte cannot hold the stream's 12-bit samples. Lowering Bits
                    // Stored as well keeps the two attributes consistent with each other.
                    a.bitsAllocated = 8;
                    a.bitsStored = 8;
                },
                EC_D2BitDepthMismatch},
        Failure{"TruncatedStream", [](Attributes&, Bytes& s) { s.resize(s.size() / 2); }, EC_D2CodecError},
        Failure{"NotACodeStream", [](Attributes&, Bytes& s) { std::fill(s.begin(), s.end(), 0x42); },
                EC_D2CodecError},
        Failure{"NoRows", [](Attributes& a, Bytes&) { a.rows = 0; }, EC_InvalidTag},
        Failure{"TwoSamples", [](Attributes& a, Bytes&) { a.samplesPerPixel = 2; }, EC_InvalidTag},
        Failure{"FrameLargerThanAnElement",
                [](Attributes& a, Bytes&) {
                    // 65535 x 65535 x 3 is about 12.9 thousand million samples, beyond a 32-bit
                    // element length even at one byte each. The stream is still 32 x 24 grey, so
                    // the expected condition also shows that the size limit is tested before the
                    // stream is compared with the header.
                    a.rows = a.columns = 65535;
                    a.samplesPerPixel = 3;
                },
                EC_D2ImageTooLarge},
        // 2 x 40000 x 40000 x 2 bytes is 6.4 GB; in 32 bits it wraps to 2.1 GB.
        Failure{"FramesTogetherLargerThanAnElement",
                [](Attributes& a, Bytes&) {
                    // One such frame takes 3.2 GB and would fit a 32-bit length by itself, so the
                    // limit has to be applied to the sum over all frames.
                    a.rows = a.columns = 40000;
                    a.frames = 2;
                },
                EC_D2ImageTooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

// decodeFrame writes into memory owned by the caller. With 255 of the 256 bytes needed it must
// refuse before touching the buffer or the fragment index; with exactly 256 it must succeed and
// stay within them.
TEST(DecoderFrame, RefusesABufferSmallerThanTheFrameAndWritesNothing)
{
    const Picture picture = Ramp(16, 8, 1, 12);
    auto dataset = MakeDataset(AttributesOf(picture), {Even(EncodeWithOpenJpeg(picture))});
    const D2CodecParameter parameter(0, 0);
    const Uint32 frameSize = 16 * 8 * 2;
    // Eight extra bytes behind the frame, filled with a known pattern, reveal a write past the
    // stated size.
    Bytes buffer(frameSize + 8, 0xAB);
    // Item 0 of a pixel sequence is the offset table, so the first fragment is item 1. After a
    // successful decode the index points at the item behind the frame, here 2.
    Uint32 start = 1;
    OFString model;
    EXPECT_EQ(D2JPEG2000Decoder().decodeFrame(nullptr, PixelSequenceOf(*dataset), &parameter, dataset.get(), 0, start,
                                              buffer.data(), frameSize - 1, model),
              EC_D2UncompressedBufferTooSmall);
    EXPECT_EQ(buffer, Bytes(frameSize + 8, 0xAB));
    EXPECT_EQ(start, 1u);

    ASSERT_TRUE(D2JPEG2000Decoder()
                    .decodeFrame(nullptr, PixelSequenceOf(*dataset), &parameter, dataset.get(), 0, start,
                                 buffer.data(), frameSize, model)
                    .good());
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + frameSize), Expected(picture, 2, false));
    EXPECT_EQ(buffer[frameSize], 0xAB);
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(model, "MONOCHROME2");
}

TEST(DecoderFrame, FindsAFrameFromTheOffsetTableAndReportsTheColourModel)
{
    std::vector<Picture> pictures{Ramp(8, 6, 3, 8), Ramp(8, 6, 3, 8)};
    // Inverts the second picture so that the two frames differ; otherwise returning the first
    // frame for a request for the second would go unnoticed.
    for (auto& sample : pictures[1].samples)
        sample = 255 - sample;
    Attributes attributes = AttributesOf(pictures[0], "YBR_RCT");
    attributes.frames = 2;
    auto dataset = MakeDataset(attributes, {Even(EncodeWithOpenJpeg(pictures[0])), Even(EncodeWithOpenJpeg(pictures[1]))});
    const D2CodecParameter parameter(0, 0);
    Bytes buffer(8 * 6 * 3);
    // Zero names no fragment, since that item is the offset table, so the decoder has to locate
    // the second frame itself. It lies in item 2, and the index ends at 3.
    Uint32 start = 0;
    OFString model;
    ASSERT_TRUE(D2JPEG2000Decoder()
                    .decodeFrame(nullptr, PixelSequenceOf(*dataset), &parameter, dataset.get(), 1, start,
                                 buffer.data(), static_cast<Uint32>(buffer.size()), model)
                    .good());
    EXPECT_EQ(buffer, Expected(pictures[1], 1, false));
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(model, "RGB");
    // decodeFrame reports the colour model through its argument only. The dataset still holds
    // compressed data afterwards, so its own attribute must keep YBR_RCT.
    EXPECT_EQ(Text(*dataset, DCM_PhotometricInterpretation), "YBR_RCT");

    // The colour model can also be asked for without decoding into a buffer. Without a pixel
    // sequence there is nothing to determine it from, and the call reports corrupted data.
    OFString fromFirstFrame;
    EXPECT_TRUE(D2JPEG2000Decoder()
                    .determineDecompressedColorModel(nullptr, PixelSequenceOf(*dataset), &parameter, dataset.get(),
                                                     fromFirstFrame)
                    .good());
    EXPECT_EQ(fromFirstFrame, "RGB");
    EXPECT_EQ(D2JPEG2000Decoder().determineDecompressedColorModel(nullptr, nullptr, &parameter, dataset.get(),
                                                                  fromFirstFrame),
              EC_CorruptedData);
}

// The source must be one of the JPEG 2000 syntaxes and the target an uncompressed one: JPEG-LS as
// target and classic JPEG as source are both turned down. Encoding is refused outright, which is
// why null pointers are enough for its arguments.
TEST(Decoder, ChangesOnlyFromJpeg2000ToUnencapsulatedSyntaxesAndDoesNotEncode)
{
    const D2JPEG2000Decoder decoder;
    EXPECT_TRUE(decoder.canChangeCoding(EXS_JPEG2000LosslessOnly, EXS_LittleEndianExplicit));
    EXPECT_TRUE(decoder.canChangeCoding(EXS_JPEG2000, EXS_LittleEndianImplicit));
    EXPECT_FALSE(decoder.canChangeCoding(EXS_JPEG2000, EXS_JPEGLSLossless));
    EXPECT_FALSE(decoder.canChangeCoding(EXS_JPEGProcess14SV1, EXS_LittleEndianExplicit));
    DcmStack stack;
    DcmPixelSequence* sequence = nullptr;
    OFBool remove = OFFalse;
    EXPECT_EQ(decoder.encode(nullptr, 0, nullptr, sequence, nullptr, stack, remove), EC_IllegalCall);
}

TEST(Decoder, NewInstanceUidOnlyWhenAsked)
{
    const Picture picture = Ramp(8, 8, 1, 8);
    for (int uidCreation : {0, 1})
    {
        // Built anew for each setting, because decoding replaces the compressed form's attributes
        // and may replace the UID that is being compared.
        auto dataset = MakeDataset(AttributesOf(picture), {Even(EncodeWithOpenJpeg(picture))});
        const OFString before = Text(*dataset, DCM_SOPInstanceUID);
        Bytes out;
        ASSERT_TRUE(DecodeWith(*dataset, D2CodecParameter(uidCreation, 0), out).good());
        // Both directions are checked at once: setting 0 must keep the UID and setting 1 must
        // change it.
        EXPECT_EQ(Text(*dataset, DCM_SOPInstanceUID) != before, uidCreation == 1);
    }
}

// Registration is state shared by the whole process. The decoder is already registered when
// registerCodecs is called again with other settings, and the second clean-up finds nothing left
// to remove, so neither call may have an effect.
TEST(DecoderRegistration, RegistersOnceAndCleansUpOnce)
{
    RegisterCodecs();
    const Picture picture = Ramp(8, 8, 1, 8);
    const Bytes stream = Even(EncodeWithOpenJpeg(picture));
    D2DecoderRegistration::registerCodecs(1, 3);
    EXPECT_TRUE(D2DecoderRegistration::isRegistered());
    D2DecoderRegistration::cleanup();
    D2DecoderRegistration::cleanup();
    EXPECT_FALSE(D2DecoderRegistration::isRegistered());
    // The second registration was ignored: after one clean-up no decoder is left.
    auto without = MakeDataset(AttributesOf(picture), {stream});
    // With no decoder in the codec list the toolkit cannot convert the dataset, although the
    // stream itself is sound.
    EXPECT_TRUE(without->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad());

    // Shows that registering works again after a clean-up, and leaves the decoder in the list when
    // the test ends, so tests that run later in the same process can still convert through the
    // toolkit.
    D2DecoderRegistration::registerCodecs();
    auto with = MakeDataset(AttributesOf(picture), {stream});
    EXPECT_TRUE(with->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    EXPECT_EQ(PixelBytes(*with), Expected(picture, 1, false));
}

} // namespace
