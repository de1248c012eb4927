/*
 * Drives the JPEG 2000 encoder from its output buffer up to whole datasets. The buffer tests
 * write, seek and store frames directly. Most encoder tests build an uncompressed dataset from a
 * generated picture and pass it through EncodeWith, which calls the encoder without the toolkit's
 * codec list and returns a copy holding the new pixel sequence. They then check the attributes the
 * encoder changed, the code stream bytes, or the pixels after decoding through the toolkit, which
 * needs RegisterCodecs first. The last tests call the static attribute helpers on small datasets
 * of their own.
 */
#include "dcmtk/config/osconfig.h"

#include "J2kFixtures.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmjp2k/d2codece.h"
#include "dcmtk/dcmjp2k/d2cparam.h"
#include "dcmtk/dcmjp2k/d2encode.h"
#include "dcmtk/dcmjp2k/d2rparam.h"
#include "dcmtk/dcmjp2k/d2util.h"
#include "dcmtk/dcmjp2k/d2wrstrm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace D2Test;

namespace
{

TEST(WriteStream, GrowsInBlocksAndSeeksInsideTheWrittenData)
{
    // A write that exactly fills a block already opens the next one. After 16384 bytes there are
    // two blocks with a last fill of 0, and the length must still come out as 16384 rather than 0
    // or 32768.
    D2WriteStream stream;
    const Bytes block(16384, 0x5A);
    EXPECT_EQ(stream.write(block.data(), 16384), 16384);
    EXPECT_EQ(stream.blockCount(), 2u);
    EXPECT_EQ(stream.lastFill(), 0u);
    EXPECT_EQ(stream.length(), 16384u);
    EXPECT_EQ(stream.write(block.data(), -1), -1);

    D2WriteStream small;
    const Bytes hundred(100, 1);
    small.write(hundred.data(), 100);
    // With SEEK_END the offset counts back from the end, so 10 gives 100 - 10 = 90, and a negative
    // offset would lie beyond the end and fails.
    EXPECT_EQ(small.seek(10, SEEK_END), 90);
    EXPECT_EQ(small.seek(-1, SEEK_END), -1);
    // A target past the written data is cut to its end, 100, and is no error, whereas a target
    // before the start fails.
    EXPECT_EQ(small.seek(200, SEEK_SET), 100);
    EXPECT_EQ(small.seek(-1, SEEK_SET), -1);
    EXPECT_EQ(small.seek(0, 42), -1);
    // The two failed seeks before this one must not have moved the position: it is still 100, and
    // 100 - 30 = 70.
    EXPECT_EQ(small.seek(-30, SEEK_CUR), 70);
    // Two bytes written at 70 replace old ones. The length must stay 100 and the position become
    // 72, because an engine that goes back to fill in an earlier field must not lengthen the
    // frame.
    const Uint8 patch[2] = {7, 8};
    small.write(patch, 2);
    EXPECT_EQ(small.length(), 100u);
    EXPECT_EQ(small.seek(0, SEEK_CUR), 72);
}

// The frame stored in a new pixel sequence, as its single fragment.
Bytes Stored(const D2WriteStream& stream)
{
    // Item 0 of a pixel sequence is the offset table, so an empty one goes in first and the stored
    // frame becomes item 1. The bytes are copied into the result because the sequence deletes its
    // items when it goes out of scope. A failure gives an empty result, which equals none of the
    // frames expected below.
    DcmPixelSequence sequence(DCM_PixelSequenceTag);
    sequence.insert(new DcmPixelItem(DCM_PixelItemTag));
    DcmOffsetList offsets;
    if (stream.storeFrame(&sequence, offsets, 0).bad())
        return {};
    DcmPixelItem* item = nullptr;
    Uint8* data = nullptr;
    if (sequence.getItem(item, 1).bad() || item->getUint8Array(data).bad())
        return {};
    return Bytes(data, data + item->getLength());
}

TEST(WriteStream, StoresFramesPaddedToEvenLengthWithoutTouchingTheirLastByte)
{
    D2WriteStream odd;
    const Bytes three{0xFF, 0xD9, 0x33};
    odd.write(three.data(), 3);
    // DICOM items have even length, so three bytes get one zero byte behind them, and the 0x33 at
    // the end stays as written.
    EXPECT_EQ(Stored(odd), (Bytes{0xFF, 0xD9, 0x33, 0x00}));

    D2WriteStream even;
    // One block plus two bytes: the end marker lies in the second block, so storing must join the
    // blocks in order. The length is even, and nothing may be added.
    Bytes frame(16384 + 2, 0x10);
    frame[frame.size() - 2] = 0xFF;
    frame[frame.size() - 1] = 0xD9;
    even.write(frame.data(), static_cast<long>(frame.size()));
    EXPECT_EQ(Stored(even), frame);

    D2WriteStream empty;
    DcmOffsetList offsets;
    // Both a null sequence and a stream to which nothing was written give EC_IllegalCall, so no
    // empty fragment can reach a dataset.
    EXPECT_EQ(empty.storeFrame(nullptr, offsets, 0), EC_IllegalCall);
    DcmPixelSequence sequence(DCM_PixelSequenceTag);
    EXPECT_EQ(empty.storeFrame(&sequence, offsets, 0), EC_IllegalCall);
}

// Encodes with an encoder and parameter of the test's choice; the result is a copy of the
// updated dataset with the new pixel sequence.
OFCondition EncodeWith(DcmDataset& dataset, const D2JPEG2000EncoderBase& encoder, const D2CodecParameter& parameter,
                       const D2RepresentationParameter* representation, std::unique_ptr<DcmDataset>& compressed)
{
    DcmElement* element = nullptr;
    dataset.findAndGetElement(DCM_PixelData, element);
    Uint8* bytes = nullptr;
    element->getUint8Array(bytes);
    // The encoder finds the dataset through this stack, so the dataset goes in first and its pixel
    // data element lies on top, as the toolkit itself arranges it.
    DcmStack stack;
    stack.push(&dataset);
    stack.push(element);
    DcmPixelSequence* sequence = nullptr;
    OFBool removeOldRep = OFFalse;
    const OFCondition result = encoder.encode(reinterpret_cast<const Uint16*>(bytes), element->getLength(),
                                              representation, sequence, &parameter, stack, removeOldRep);
    // On failure the output pointer keeps what it held before, so callers have to look at the
    // condition first.
    if (result.bad())
        return result;
    // The copy is taken after encoding because the encoder changes attributes in the dataset it
    // was given. A copy made earlier would still carry the old photometric interpretation and lack
    // the lossy attributes.
    compressed = std::make_unique<DcmDataset>(dataset);
    // Removing an element hands it back to the caller instead of destroying it, hence the delete.
    delete compressed->remove(DCM_PixelData);
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    // The new element takes over the sequence, which must not be deleted here. Being registered as
    // the original representation, the compressed data is what a later chooseRepresentation
    // decodes from.
    pixelData->putOriginalRepresentation(encoder.supportedTransferSyntax(), nullptr, sequence);
    compressed->insert(pixelData);
    return result;
}

// Only the choice between cooked and raw coding, the colour transform and the guard bits vary;
// everything else is fixed, so differing results come from these three. The constructor takes its
// values by position, and since flags and numbers convert into each other, a shifted argument may
// well compile unnoticed.
D2CodecParameter EncoderParameter(bool preferCooked, bool useMCT = true, Uint8 guardBits = 2)
{
    OFList<double> rates;
    return D2CodecParameter(rates, 0, 0, 0, 0, 0, 0, 6, 6, 15, 15, OFFalse, OFFalse, OFFalse, OFFalse, 0, 6, guardBits, OFFalse,
                            OFFalse, OFFalse, OFFalse, useMCT, OFFalse, preferCooked, 1, 16, 0, 0, 0.0, 0.0, 0, 0, 0,
                            0, OFTrue, OFFalse, 0, OFTrue, 0, OFFalse, OFFalse, OFFalse, 0);
}

// Several values come back joined by backslashes, and a missing attribute gives an empty string.
OFString Text(DcmItem& dataset, const DcmTagKey& tag)
{
    OFString value;
    dataset.findAndGetOFStringArray(tag, value);
    return value;
}

struct LosslessCase
{
    const char* name;
    int components;
    int precision;
    bool isSigned;
    // 1 stores the samples colour by plane, 0 colour by pixel. The test uses it as an attribute
    // for three components only.
    int planar;
    bool cooked;
    // The photometric interpretation expected in the compressed dataset; after decoding the test
    // expects RGB or MONOCHROME2 again.
    const char* photometricAfter;
};

class LosslessRoundTrip : public ::testing::TestWithParam<LosslessCase>
{
};

// Encodes and decodes one picture and compares it with the stored bytes, so sample size, sign,
// colour order and colour transform all have to survive the trip.
TEST_P(LosslessRoundTrip, OurEncoderThenOurDecoderGivesTheSameBits)
{
    RegisterCodecs();
    const LosslessCase& c = GetParam();
    // 37 by 21 gives 777 samples, an odd number, so the 8-bit cases have a frame of odd length:
    // 777 bytes for grey, 2331 for colour.
    const Picture picture = Ramp(37, 21, c.components, c.precision, c.isSigned);
    Attributes attributes = AttributesOf(picture);
    attributes.planarConfiguration = c.components == 3 ? c.planar : -1;
    // Samples above 8 bits take two bytes: precision 12 gives 2, precision 8 gives 1.
    const int bytesPerSample = c.precision > 8 ? 2 : 1;
    const Bytes stored = Expected(picture, bytesPerSample, c.planar == 1);
    auto dataset = MakeUncompressed(attributes, stored);

    std::unique_ptr<DcmDataset> compressed;
    const D2RepresentationParameter lossless;
    ASSERT_TRUE(EncodeWith(*dataset, D2JPEG2000LosslessEncoder(), EncoderParameter(c.cooked), &lossless, compressed)
                    .good());
    EXPECT_EQ(Text(*compressed, DCM_PhotometricInterpretation), c.photometricAfter);
    // Lossless coding must leave no trace of lossy compression in the dataset.
    EXPECT_FALSE(compressed->tagExists(DCM_LossyImageCompression));

    ASSERT_TRUE(compressed->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    Bytes decoded = PixelBytes(*compressed);
    // Pixel data of odd length is padded to an even one, so a pad byte may follow the 777 or 2331
    // bytes; it is cut off before comparing.
    decoded.resize(stored.size());
    EXPECT_EQ(decoded, stored);
    EXPECT_EQ(Text(*compressed, DCM_PhotometricInterpretation), c.components == 3 ? "RGB" : "MONOCHROME2");
}

// The cases cover cooked and raw coding, one and two bytes per sample, signed and unsigned grey,
// and both colour orders. The names become part of the test names, so they must be unique and free
// of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Images, LosslessRoundTrip,
    ::testing::Values(LosslessCase{"Grey8Cooked", 1, 8, false, 0, true, "MONOCHROME2"},
                      LosslessCase{"Grey8Raw", 1, 8, false, 0, false, "MONOCHROME2"},
                      LosslessCase{"Grey12SignedCooked", 1, 12, true, 0, true, "MONOCHROME2"},
                      LosslessCase{"Grey16Cooked", 1, 16, false, 0, true, "MONOCHROME2"},
                      LosslessCase{"Grey16SignedRaw", 1, 16, true, 0, false, "MONOCHROME2"},
                      LosslessCase{"RgbByPixelCooked", 3, 8, false, 0, true, "YBR_RCT"},
                      LosslessCase{"RgbByPlaneRaw", 3, 8, false, 1, false, "YBR_RCT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Encoder, ThroughTheToolkitBothWays)
{
    RegisterCodecs();
    const Picture picture = Ramp(30, 20, 1, 16);
    const Bytes stored = Expected(picture, 2, false);
    Attributes attributes = AttributesOf(picture);
    attributes.frames = 2;
    Bytes twoFrames = stored;
    // The second frame is the first one with its bytes reversed, so swapped or repeated frames
    // would show. With 16 bits of precision any pair of bytes is a valid sample.
    twoFrames.insert(twoFrames.end(), stored.rbegin(), stored.rend());
    auto dataset = MakeUncompressed(attributes, twoFrames);
    const D2RepresentationParameter lossless;
    ASSERT_TRUE(dataset->chooseRepresentation(EXS_JPEG2000LosslessOnly, &lossless).good());
    ASSERT_TRUE(dataset->canWriteXfer(EXS_JPEG2000LosslessOnly));
    DcmPixelSequence* sequence = PixelSequenceOf(*dataset);
    ASSERT_NE(sequence, nullptr);
    // The offset table and one fragment for each of the two frames.
    EXPECT_EQ(sequence->card(), 3u);
    DcmPixelItem* offsetTable = nullptr;
    ASSERT_TRUE(sequence->getItem(offsetTable, 0).good());
    EXPECT_EQ(offsetTable->getLength(), 8u); // two frame offsets

    ASSERT_TRUE(dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    EXPECT_EQ(PixelBytes(*dataset), twoFrames);
}

TEST(Encoder, ColourModelsAfterLosslessAndLossyCoding)
{
    const Picture picture = Ramp(16, 16, 3, 8);
    const Bytes stored = Expected(picture, 1, false);
    const D2RepresentationParameter lossless;
    // The arguments are the compression rate, the frame size in bytes and the lossless flag; with
    // a frame size of 0 the rate decides.
    const D2RepresentationParameter lossy(0.5, 0, OFFalse);
    struct Case
    {
        const char* photometric;
        bool lossyCoding;
        bool useMCT;
        const char* expected;
    };
    // The colour transform applies to RGB only: it gives YBR_RCT when lossless and YBR_ICT when
    // lossy, and without it RGB stays RGB. YBR_FULL is already split into luminance and colour, so
    // it keeps its name even with the transform switched on.
    for (const Case& c : {Case{"RGB", false, true, "YBR_RCT"}, Case{"RGB", false, false, "RGB"},
                          Case{"YBR_FULL", false, true, "YBR_FULL"}, Case{"RGB", true, true, "YBR_ICT"},
                          Case{"RGB", true, false, "RGB"}, Case{"YBR_FULL", true, true, "YBR_FULL"}})
    {
        Attributes attributes = AttributesOf(picture, c.photometric);
        attributes.planarConfiguration = 0;
        auto dataset = MakeUncompressed(attributes, stored);
        std::unique_ptr<DcmDataset> compressed;
        const D2JPEG2000LossyEncoder lossyEncoder;
        const D2JPEG2000LosslessEncoder losslessEncoder;
        // The two encoders are sibling types, so one operand is cast to the common base. The other
        // then converts too, and the reference binds to the object itself, not to a copy.
        const D2JPEG2000EncoderBase& encoder =
            c.lossyCoding ? static_cast<const D2JPEG2000EncoderBase&>(lossyEncoder) : losslessEncoder;
        ASSERT_TRUE(EncodeWith(*dataset, encoder, EncoderParameter(true, c.useMCT), c.lossyCoding ? &lossy : &lossless,
                               compressed)
                        .good())
            << c.photometric;
        EXPECT_EQ(Text(*compressed, DCM_PhotometricInterpretation), c.expected);
    }
}

TEST(Encoder, LossyCodingOfACtWritesTheRescaleBackToTheStoredValues)
{
    RegisterCodecs();
    // A smooth image from 1000 to 2890: lossy coding of noise would say little about closeness.
    Picture smooth = Ramp(64, 64, 1, 12);
    // The largest value is 1000 + 20 * 63 + 10 * 63 = 2890, well within 12 bits.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            smooth.samples[y * 64 + x] = 1000 + 20 * x + 10 * y;
    const Bytes stored = Expected(smooth, 2, false);
    Attributes attributes = AttributesOf(smooth);
    // CT Image Storage, whose values are in Hounsfield units, which is why the rescale type is
    // expected to be HU below.
    attributes.sopClassUID = "1.2.840.10008.5.1.4.1.1.2";
    auto dataset = MakeUncompressed(attributes, stored);
    const D2RepresentationParameter lossy(0.25, 0, OFFalse, "test comment");
    std::unique_ptr<DcmDataset> compressed;
    ASSERT_TRUE(EncodeWith(*dataset, D2JPEG2000LossyEncoder(), EncoderParameter(true), &lossy, compressed).good());
    EXPECT_EQ(Text(*compressed, DCM_LossyImageCompression), "01");
    EXPECT_EQ(Text(*compressed, DCM_LossyImageCompressionMethod), "ISO_15444_1");
    // Only the fixed first 36 characters are compared, since the factor behind them depends on the
    // size the encoder reached.
    EXPECT_EQ(Text(*compressed, DCM_DerivationDescription).substr(0, 36), "lossy JPEG 2000 compression, factor ");
    // A lossy image counts as a new instance in DICOM, so it may not go on under this UID.
    EXPECT_NE(Text(*compressed, DCM_SOPInstanceUID), "1.2.826.0.1.3680043.2.1143.42.1");
    // The used values span 1891: an 11-bit window of width 2048 from 1000 up.
    EXPECT_EQ(Text(*compressed, DCM_BitsStored), "11");
    // The stored values now start at 0 for the former 1000. Stored value times slope 1 plus
    // intercept 1000 gives the old number back, so 1890 stands for 2890.
    EXPECT_EQ(Text(*compressed, DCM_RescaleIntercept), "1000");
    EXPECT_EQ(Text(*compressed, DCM_RescaleSlope), "1");
    EXPECT_EQ(Text(*compressed, DCM_RescaleType), "HU");

    ASSERT_TRUE(compressed->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    const Bytes decoded = PixelBytes(*compressed);
    ASSERT_EQ(decoded.size(), stored.size());
    int worst = 0;
    for (std::size_t i = 0; i < decoded.size(); i += 2)
    {
        Uint16 a = 0;
        Uint16 b = 0;
        std::memcpy(&a, &decoded[i], 2);
        std::memcpy(&b, &stored[i], 2);
        // The decoded value lacks the intercept, so 1000 is added before it is compared with the
        // original sample: a decoded 5 against an original 1003 differs by 2.
        worst = std::max(worst, std::abs(int(a) + 1000 - int(b)));
    }
    EXPECT_LE(worst, 16);
}

TEST(Encoder, GuardBitsAndCommentReachTheCodeStream)
{
    const Picture picture = Ramp(16, 16, 1, 8);
    auto dataset = MakeUncompressed(AttributesOf(picture), Expected(picture, 1, false));
    const D2RepresentationParameter lossless(0.0, 0, OFTrue, "made by a test");
    std::unique_ptr<DcmDataset> compressed;
    ASSERT_TRUE(
        EncodeWith(*dataset, D2JPEG2000LosslessEncoder(), EncoderParameter(true, true, 5), &lossless, compressed).good());
    DcmPixelItem* item = nullptr;
    Uint8* data = nullptr;
    ASSERT_TRUE(PixelSequenceOf(*compressed)->getItem(item, 1).good());
    ASSERT_TRUE(item->getUint8Array(data).good());
    // Built with an explicit length because a code stream contains zero bytes.
    const std::string stream(reinterpret_cast<const char*>(data), item->getLength());
    EXPECT_NE(stream.find("made by a test"), std::string::npos);
    // FF 5C is the QCD marker. Two bytes of marker and two of segment length come before Sqcd,
    // hence the offset of 4 below.
    const std::size_t qcd = stream.find("\xFF\x5C");
    ASSERT_NE(qcd, std::string::npos);
    EXPECT_EQ(static_cast<Uint8>(stream[qcd + 4]) >> 5, 5); // Sqcd: guard bits in the top three bits

    std::unique_ptr<DcmDataset> refused;
    // The field has three bits, so 7 is the largest number of guard bits; 8 must be refused, not
    // cut to 0.
    EXPECT_EQ(EncodeWith(*dataset, D2JPEG2000LosslessEncoder(), EncoderParameter(true, true, 8), &lossless, refused),
              EC_IllegalCall);
}

TEST(Encoder, WithoutRepresentationParameterTheLossySyntaxIsWrittenLosslessly)
{
    const Picture picture = Ramp(12, 10, 1, 8);
    const Bytes stored = Expected(picture, 1, false);
    auto dataset = MakeUncompressed(AttributesOf(picture), stored);
    std::unique_ptr<DcmDataset> compressed;
    // The lossy encoder gets a null representation parameter, and this must mean lossless coding,
    // not some default rate: no lossy attribute appears and the pixels come back unchanged.
    ASSERT_TRUE(EncodeWith(*dataset, D2JPEG2000LossyEncoder(), EncoderParameter(true), nullptr, compressed).good());
    EXPECT_FALSE(compressed->tagExists(DCM_LossyImageCompression));
    // Only the decoding goes through the toolkit and needs the registered codecs; the encoder
    // above was called directly.
    RegisterCodecs();
    ASSERT_TRUE(compressed->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    Bytes decoded = PixelBytes(*compressed);
    decoded.resize(stored.size());
    EXPECT_EQ(decoded, stored);
}

TEST(Encoder, ImpossibleRepresentationsAreRefusedWithoutEndlessHandOver)
{
    const D2RepresentationParameter lossless;
    // Either coding may be the starting point, and from both the call has to end with a refusal
    // instead of passing the data to and fro.
    for (bool cooked : {true, false})
    {
        // Colour with 12 bits allocated and signed samples: raw coding hands such data to cooked
        // coding and cooked coding back to raw.
        Attributes attributes;
        attributes.rows = 4;
        attributes.columns = 4;
        attributes.samplesPerPixel = 3;
        attributes.bitsAllocated = 12;
        attributes.bitsStored = 12;
        attributes.highBit = 11;
        attributes.pixelRepresentation = 1;
        attributes.planarConfiguration = 0;
        attributes.photometric = "RGB";
        // Two bytes for each of the 4 * 4 * 3 samples, 96 in all, although only 12 bits are
        // allocated.
        auto dataset = MakeUncompressed(attributes, Bytes(4 * 4 * 3 * 2, 0));
        std::unique_ptr<DcmDataset> compressed;
        EXPECT_EQ(EncodeWith(*dataset, D2JPEG2000LosslessEncoder(), EncoderParameter(cooked), &lossless, compressed),
                  EC_CannotChangeRepresentation);

        // The same 12-bit signed layout with one component of palette colour, which has to be
        // refused when raw coding is preferred.
        attributes.samplesPerPixel = 1;
        attributes.planarConfiguration = -1;
        attributes.photometric = "PALETTE COLOR";
        dataset = MakeUncompressed(attributes, Bytes(4 * 4 * 2, 0));
        EXPECT_EQ(EncodeWith(*dataset, D2JPEG2000LosslessEncoder(), EncoderParameter(false), &lossless, compressed),
                  EC_CannotChangeRepresentation);
    }
}

TEST(Encoder, ChangesOnlyFromUnencapsulatedToItsOwnSyntax)
{
    const D2JPEG2000LosslessEncoder lossless;
    const D2JPEG2000LossyEncoder lossy;
    // Each encoder accepts its own target syntax alone, and a source that is already encapsulated,
    // such as JPEG-LS, has to be decoded first.
    EXPECT_TRUE(lossless.canChangeCoding(EXS_LittleEndianExplicit, EXS_JPEG2000LosslessOnly));
    EXPECT_FALSE(lossless.canChangeCoding(EXS_LittleEndianExplicit, EXS_JPEG2000));
    EXPECT_TRUE(lossy.canChangeCoding(EXS_BigEndianExplicit, EXS_JPEG2000));
    EXPECT_FALSE(lossy.canChangeCoding(EXS_JPEGLSLossless, EXS_JPEG2000));
    DcmPolymorphOBOW target(DCM_PixelData);
    DcmStack stack;
    OFBool remove = OFFalse;
    // An encoder does not decode; its decode method answers with EC_IllegalCall.
    EXPECT_EQ(lossy.decode(nullptr, nullptr, target, nullptr, stack, remove), EC_IllegalCall);
}

TEST(EncoderAttributes, DerivationDescriptionKeepsTheOldOneWithinTheLimit)
{
    DcmDataset dataset;
    // Longer than the 1024 characters the attribute may hold, so the old text cannot be kept
    // whole.
    dataset.putAndInsertString(DCM_DerivationDescription, std::string(1100, 'x').c_str());
    const D2RepresentationParameter rate(0.1, 0, OFFalse);
    ASSERT_TRUE(D2JPEG2000EncoderBase::updateDerivationDescription(&dataset, &rate, 12.5).good());
    const OFString description = Text(dataset, DCM_DerivationDescription);
    // The new text comes first and the old one follows in brackets, cut so that the closing "...]"
    // fills characters 1020 to 1023 and the total is exactly 1024.
    EXPECT_EQ(description.size(), 1024u);
    EXPECT_EQ(description.substr(0, 53), "lossy JPEG 2000 compression, factor 12.5 (req. ratio ");
    EXPECT_EQ(description.substr(1020), "...]");
    DcmItem* code = nullptr;
    ASSERT_TRUE(dataset.findAndGetSequenceItem(DCM_DerivationCodeSequence, code, 0).good());
    // The DICOM code for lossy compression, kept in step with the free text.
    EXPECT_EQ(Text(*code, DCM_CodeValue), "113040");

    DcmDataset frameSize;
    // With a frame size given, the text names the requested bytes instead of a ratio.
    const D2RepresentationParameter bytes(0.0, 50000, OFFalse);
    ASSERT_TRUE(D2JPEG2000EncoderBase::updateDerivationDescription(&frameSize, &bytes, 3.0).good());
    EXPECT_EQ(Text(frameSize, DCM_DerivationDescription),
              "lossy JPEG 2000 compression, factor 3  (req. frame size 50000 bytes)");
}

TEST(EncoderAttributes, RatiosAndMethodsStayInStep)
{
    DcmDataset dataset;
    // An earlier compression left a ratio but no method.
    dataset.putAndInsertString(DCM_LossyImageCompressionRatio, "10");
    ASSERT_TRUE(D2JPEG2000EncoderBase::updateLossyCompressionRatio(&dataset, 4.5).good());
    EXPECT_EQ(Text(dataset, DCM_LossyImageCompression), "01");
    EXPECT_EQ(Text(dataset, DCM_LossyImageCompressionRatio), "10\\4.5");
    // The first value is left empty so that the second method belongs to the second ratio, 4.5.
    // Without it the new method would seem to describe the old ratio of 10.
    EXPECT_EQ(Text(dataset, DCM_LossyImageCompressionMethod), "\\ISO_15444_1");
    EXPECT_EQ(D2JPEG2000EncoderBase::updateLossyCompressionRatio(nullptr, 1.0), EC_IllegalCall);
}

TEST(EncoderAttributes, WindowsAreMovedAndScaled)
{
    DcmDataset dataset;
    dataset.putAndInsertString(DCM_WindowCenter, "40\\300");
    dataset.putAndInsertString(DCM_WindowWidth, "400\\1000");
    dataset.putAndInsertString(DCM_WindowCenterWidthExplanation, "SOFT");
    // The shift is added before scaling: (40 + 10) * 0.5 = 25 and (300 + 10) * 0.5 = 155. Widths
    // are only scaled, 400 to 200 and 1000 to 500.
    ASSERT_TRUE(D2JPEG2000EncoderBase::correctVOIWindows(&dataset, 10.0, 0.5).good());
    EXPECT_EQ(Text(dataset, DCM_WindowCenter), "25\\155");
    EXPECT_EQ(Text(dataset, DCM_WindowWidth), "200\\500");
    // The second window had no explanation, so one is made from its new values, which keeps one
    // explanation for each window.
    EXPECT_EQ(Text(dataset, DCM_WindowCenterWidthExplanation), "SOFT\\center=155/width=500");
}

} // namespace
