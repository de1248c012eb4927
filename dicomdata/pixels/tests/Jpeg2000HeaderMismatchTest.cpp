/*
 * Writes small DICOM files holding a JPEG 2000 code stream that may disagree with the header on
 * sign or bit depth, loads them through LoadFile and checks samples, tags, extremes and log lines.
 * The first group of cases compares with values worked out from the encoder's input by
 * AsTheHeaderSays. The second encodes whole 16-bit words and compares with the same words loaded
 * from an uncompressed file. Both register the codecs first, keep the temporary folder alive until
 * the loads are done, and start capturing the log just before the load whose messages they count.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/J2kTestPictures.h"
#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/pixels/Jpeg2000CodecRegistration.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace QevDatapackage;

namespace
{

// A code stream whose signedness or precision differs from Pixel Representation and Bits Stored:
// its samples are read as Pixel Representation says (two's complement when it is 1), in the bits
// of the narrower of precision and Bits Stored, with one log line.
struct MismatchCase
{
    // Becomes part of the GoogleTest name, so it must be unique within the suite and hold no
    // spaces or punctuation.
    const char* name;
    int precision;
    bool codeStreamSigned;
    int bitsStored;
    bool headerSigned;
    // Must not be empty, as the test indexes it modulo its size, and must have at most sixteen
    // entries for each to appear in the image.
    std::vector<std::int32_t> values; // the code stream's samples, repeated over a 4 x 4 image
};

// A sample of the code stream as the header's Pixel Representation reads its lowest `bits` bits.
std::int32_t AsTheHeaderSays(std::int32_t sample, int bits, bool headerSigned)
{
    // The mask also turns a negative sample into its two's complement code: -3000 in 12 bits
    // becomes 1096. With at most 16 bits the shifts stay well inside an int.
    const std::int32_t code = sample & ((1 << bits) - 1);
    // Codes from half the range upwards stand for negatives: 3000 in 12 bits is at least 2048, so
    // it reads as 3000 - 4096 = -1096. An unsigned header keeps 3000.
    return headerSigned && code >= (1 << (bits - 1)) ? code - (1 << bits) : code;
}

class Jpeg2000HeaderMismatch : public ::testing::TestWithParam<MismatchCase>
{
};

// Encodes the picture with the stream's own sign and precision, while the header is written from
// the other two fields of the case, so that the two can disagree within one file.
TEST_P(Jpeg2000HeaderMismatch, ReadsTheSamplesAsTheHeaderSays)
{
    const MismatchCase& c = GetParam();
    ASSERT_TRUE(RegisterJpeg2000Codecs());
    D2Test::Picture picture;
    picture.width = picture.height = 4;
    picture.precision = c.precision;
    picture.isSigned = c.codeStreamSigned;
    for (std::size_t i = 0; i < 16; ++i)
        picture.samples.push_back(c.values[i % c.values.size()]);

    KastorinTest::DicomTestWriter writer;
    writer.SetImage(4, 4, 16, c.headerSigned);
    // Set after SetImage so that the case's depth is the one written. High Bit is one less, which
    // puts the stored bits at the bottom of the word: 12 bits end at bit 11.
    writer.SetUint16(DCM_BitsStored, static_cast<std::uint16_t>(c.bitsStored));
    writer.SetUint16(DCM_HighBit, static_cast<std::uint16_t>(c.bitsStored - 1));
    writer.SetEncapsulatedPixels(EXS_JPEG2000LosslessOnly, {D2Test::EncodeWithOpenJpeg(picture)});
    KastorinTest::TemporaryFolder folder;
    const std::string path = folder.File("ct.dcm");
    ASSERT_TRUE(writer.WriteFile(path, EXS_JPEG2000LosslessOnly));

    KastorinTest::LogCapture log;
    auto header = std::make_shared<QevDicomPreINFO>(path);
    DicomFileGroups groups;
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFile(header, image, groups));
    // Fatal on purpose: the copy below reads 32 bytes from this pointer.
    ASSERT_NE(image->GetPixelData(), nullptr);

    EXPECT_EQ(image->GetPixelRepresentation(), c.headerSigned ? 1 : 0);
    std::string bitsStored;
    ASSERT_TRUE(image->GetTagValueAsString(0x0028, 0x0101, bitsStored));
    // The loaded image is expected to declare the narrower depth, not the one in the file: a
    // 12-bit stream under a 16-bit header must report Bits Stored 12.
    const int bits = std::min(c.precision, c.bitsStored);
    EXPECT_EQ(bitsStored, std::to_string(bits));
    std::vector<std::uint16_t> words(16);
    std::memcpy(words.data(), image->GetPixelData(), 32);
    std::vector<std::int32_t> expected;
    for (std::size_t i = 0; i < 16; ++i)
    {
        expected.push_back(AsTheHeaderSays(picture.samples[i], bits, c.headerSigned));
        // Reads the full 16-bit word, so a negative sample must arrive sign-extended: -1000 from a
        // 12-bit stream has to be 0xFC18, as a bare 0x0C18 would read as 3096.
        const std::int32_t read = c.headerSigned ? static_cast<std::int16_t>(words[i]) : words[i];
        EXPECT_EQ(read, expected.back()) << i;
    }
    // The extremes follow the header's reading, not the stream's: signed samples -1000, -100, 0,
    // 40, 1000, -32768 under an unsigned 16-bit header give 0 and 65436, the latter from -100.
    EXPECT_EQ(image->GetMinValue(), *std::min_element(expected.begin(), expected.end()));
    EXPECT_EQ(image->GetMaxValue(), *std::max_element(expected.begin(), expected.end()));

    const bool mismatch = c.precision != c.bitsStored || c.codeStreamSigned != c.headerSigned;
    const std::vector<std::string> said = log.Matching("code stream");
    // Streams that agree with their header must log nothing. The check is fatal because said[0] is
    // read next.
    ASSERT_EQ(said.size(), mismatch ? 1u : 0u);
    if (mismatch)
    {
        EXPECT_NE(said[0].find(path), std::string::npos) << said[0];
        // The first half of the message gives the stream's own format, the second the format
        // applied: a signed 16-bit stream under a signed 12-bit header "holds signed 16 bits" and
        // is "read as signed 12 bits".
        EXPECT_NE(said[0].find("holds " + std::string(c.codeStreamSigned ? "signed " : "unsigned ") +
                               std::to_string(c.precision) + " bits"),
                  std::string::npos)
            << said[0];
        EXPECT_NE(said[0].find("read as " + std::string(c.headerSigned ? "signed " : "unsigned ") +
                               std::to_string(bits) + " bits"),
                  std::string::npos)
            << said[0];
    }
}

// Air, fat, water and bone of a CT; the narrow streams reach their extremes. The thirteen-bit CT
// keeps its padding (-2000) and air (about -1000) in unsigned codes 6192 and 7190.
INSTANTIATE_TEST_SUITE_P(
    Cases, Jpeg2000HeaderMismatch,
    ::testing::Values(
        MismatchCase{"UnsignedThirteenBitStreamSignedHeader", 13, false, 13, true, {6192, 7190, 40, 1000, 8191, 4095}},
        MismatchCase{"SignedStreamUnsignedHeader", 16, true, 16, false, {-1000, -100, 0, 40, 1000, -32768}},
        MismatchCase{"NarrowSignedStreamWideHeader", 12, true, 16, true, {-1000, -100, 0, 40, -2048, 2047}},
        MismatchCase{"NarrowSignedStreamUnsignedHeader", 12, true, 12, false, {-1000, -1, 0, 40, 1000}},
        MismatchCase{"WideSignedStreamNarrowHeader", 16, true, 12, true, {-3000, -100, 0, 40, 3000}},
        MismatchCase{"UnsignedStreamSignedHeader", 12, false, 12, true, {24, 924, 1024, 1064, 4095}},
        MismatchCase{"SignedTwelveBitsAsDeclared", 12, true, 12, true, {-1000, -1, 0, 40, 1000}},
        MismatchCase{"SignedSixteenBitsAsDeclared", 16, true, 16, true, {-1000, -1, 0, 40, 1000}}),
    [](const ::testing::TestParamInfo<MismatchCase>& info) { return std::string(info.param.name); });

// Twelve-bit values in words whose four bits above High Bit carry something else (an old overlay,
// noise). A code stream of the whole words at precision 16 keeps those bits; the image must still
// read as the native file does: the Bits Stored bits at High Bit, and the default window of them.
struct WideWordsCase
{
    const char* name;
    bool headerSigned;
    bool codeStreamSigned;
};

class Jpeg2000WideWords : public ::testing::TestWithParam<WideWordsCase>
{
};

// Gives null when loading fails or the image has no pixels, so a caller that has checked the
// result can copy from GetPixelData directly.
std::shared_ptr<QevDicomImage> LoadImage(const std::string& path)
{
    auto header = std::make_shared<QevDicomPreINFO>(path);
    DicomFileGroups groups;
    std::shared_ptr<QevDicomImage> image;
    if (!LoadFile(header, image, groups) || !image || !image->GetPixelData())
        return nullptr;
    return image;
}

TEST_P(Jpeg2000WideWords, ReadAsTheNativeFile)
{
    const WideWordsCase& c = GetParam();
    ASSERT_TRUE(RegisterJpeg2000Codecs());
    constexpr int kSide = 64;
    // 64 x 64 is 4096, the number of 12-bit codes, so each code occurs exactly once and the
    // expected extremes are those of the full range.
    constexpr std::size_t kPixels = kSide * kSide;
    std::vector<std::uint16_t> words(kPixels);
    for (std::size_t i = 0; i < kPixels; ++i)
    {
        // The twelve bits run through their whole range from 0x800 (-2048 signed); above them 0xA, 0xF, ...
        const std::uint16_t stored = static_cast<std::uint16_t>((0x800 + i) & 0xFFF);
        // The multiplier 5 is odd, so the upper four bits take all sixteen values in every sixteen
        // pixels. The first word is 0xA800, which must load as 0xF800 (-2048) when signed and as
        // 0x0800 (2048) when unsigned.
        words[i] = static_cast<std::uint16_t>((((i * 5 + 10) & 0xF) << 12) | stored);
    }

    KastorinTest::DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 16, c.headerSigned);
    writer.SetUint16(DCM_BitsStored, 12);
    writer.SetUint16(DCM_HighBit, 11);
    writer.SetPixels16(words);
    KastorinTest::TemporaryFolder folder;
    const std::string nativePath = folder.File("native.dcm");
    // The native file has to be written before the same writer is given the encapsulated pixels.
    // Sharing the writer gives both files the same image attributes.
    ASSERT_TRUE(writer.WriteFile(nativePath));

    D2Test::Picture picture;
    picture.width = picture.height = kSide;
    picture.precision = 16;
    picture.isSigned = c.codeStreamSigned;
    // Both branches carry the same 16 bits, only their sign differs: 0xA800 is passed as -22528 to
    // a signed stream and as 43008 to an unsigned one.
    for (const std::uint16_t word : words)
        picture.samples.push_back(c.codeStreamSigned ? static_cast<std::int16_t>(word) : word);
    writer.SetEncapsulatedPixels(EXS_JPEG2000LosslessOnly, {D2Test::EncodeWithOpenJpeg(picture)});
    const std::string j2kPath = folder.File("j2k.dcm");
    ASSERT_TRUE(writer.WriteFile(j2kPath, EXS_JPEG2000LosslessOnly));

    const std::shared_ptr<QevDicomImage> native = LoadImage(nativePath);
    // Starts after the native load, so that only messages from the JPEG 2000 file are counted.
    KastorinTest::LogCapture log;
    const std::shared_ptr<QevDicomImage> j2k = LoadImage(j2kPath);
    ASSERT_TRUE(native && j2k);

    std::string bitsStored, highBit;
    ASSERT_TRUE(j2k->GetTagValueAsString(0x0028, 0x0101, bitsStored));
    ASSERT_TRUE(j2k->GetTagValueAsString(0x0028, 0x0102, highBit));
    EXPECT_EQ(bitsStored, "12");
    EXPECT_EQ(highBit, "11");
    std::vector<std::uint16_t> nativeWords(kPixels), j2kWords(kPixels);
    std::memcpy(nativeWords.data(), native->GetPixelData(), kPixels * 2);
    std::memcpy(j2kWords.data(), j2k->GetPixelData(), kPixels * 2);
    EXPECT_EQ(j2kWords, nativeWords);
    const double first = c.headerSigned ? static_cast<std::int16_t>(j2kWords[0]) : j2kWords[0];
    // Equality with the native file would also hold if both loads went wrong in the same way, so
    // the first value and the extremes are checked against fixed numbers too.
    EXPECT_EQ(first, c.headerSigned ? -2048 : 2048);
    EXPECT_EQ(j2k->GetMinValue(), c.headerSigned ? -2048 : 0);
    EXPECT_EQ(j2k->GetMaxValue(), c.headerSigned ? 2047 : 4095);
    EXPECT_EQ(j2k->GetMinValue(), native->GetMinValue());
    EXPECT_EQ(j2k->GetMaxValue(), native->GetMaxValue());
    double width = 0, center = 0, nativeWidth = 0, nativeCenter = 0;
    j2k->GetDefaultWindow(width, center);
    native->GetDefaultWindow(nativeWidth, nativeCenter);
    EXPECT_EQ(width, nativeWidth);
    EXPECT_EQ(center, nativeCenter);
    // The same for both signs, since 2047 - (-2048) and 4095 - 0 are both 4095.
    EXPECT_EQ(width, 4095);

    // The line names the code stream's sixteen bits and the twelve they are read as.
    const std::vector<std::string> said = log.Matching("code stream");
    // One line is due in all four cases, even where the signs agree, because precision 16 differs
    // from Bits Stored 12.
    ASSERT_EQ(said.size(), 1u);
    const std::string sign = c.headerSigned ? "signed" : "unsigned";
    EXPECT_NE(said[0].find("holds " + std::string(c.codeStreamSigned ? "signed" : "unsigned") + " 16 bits"),
              std::string::npos)
        << said[0];
    // The stream's sign appears only after "holds"; what the header says and how the samples are
    // read both carry the header's sign.
    EXPECT_NE(said[0].find("header says " + sign + " 12 bits; the samples are read as " + sign + " 12 bits"),
              std::string::npos)
        << said[0];
}

// The four cases cover each pairing of header sign and stream sign.
INSTANTIATE_TEST_SUITE_P(Cases, Jpeg2000WideWords,
                         ::testing::Values(WideWordsCase{"Signed", true, true}, WideWordsCase{"Unsigned", false, false},
                                           WideWordsCase{"SignedHeaderUnsignedStream", true, false},
                                           WideWordsCase{"UnsignedHeaderSignedStream", false, true}),
                         [](const ::testing::TestParamInfo<WideWordsCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
