/*
 * Runs a JPEG 2000 picture through a whole write and load cycle with a header that may contradict
 * its code stream. Each case supplies the samples, the code stream's format and the header's
 * format; the picture is encoded, written to a temporary DICOM file and read back with LoadFile.
 * The loaded pixels, their extremes, the reported Bits Stored and the captured log are then
 * compared with values computed from the same samples. The codecs must be registered before the
 * load, and the log capture must already be running when it starts.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/J2kTestPictures.h"
#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/DicomFileReading.h"
#include "dicomdata/Jpeg2000CodecRegistration.h"
#include "dicomdata/QevDicomImage.h"
#include "dicomdata/QevDicomPreINFO.h"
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
// its p-bit samples are read as Pixel Representation says (two's complement when it is 1), at the
// code stream's precision, with one log line.
struct MismatchCase
{
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters and digits.
    const char* name;
    int precision;
    bool codeStreamSigned;
    // What the file declares, which may be wider or narrower than precision; after loading, the
    // image is expected to report precision instead.
    int bitsStored;
    bool headerSigned;
    // Must not be empty, as the test takes the index modulo its size: with six values, sample 6 is
    // values[0] again.
    std::vector<std::int32_t> values; // the code stream's samples, repeated over a 4 x 4 image
};

// A sample of the code stream as the header's Pixel Representation reads its p bits.
std::int32_t AsTheHeaderSays(std::int32_t sample, int precision, bool headerSigned)
{
    // Masking yields the raw p-bit code whatever the sample's sign: -1000 at 16 bits becomes
    // 64536. Under a signed header, codes from half the range upwards then drop by the full range:
    // at 13 bits, 6192 is at least 4096 and becomes 6192 - 8192 = -2000, while 40 stays 40.
    const std::int32_t code = sample & ((1 << precision) - 1);
    return headerSigned && code >= (1 << (precision - 1)) ? code - (1 << precision) : code;
}

class Jpeg2000HeaderMismatch : public ::testing::TestWithParam<MismatchCase>
{
};

TEST_P(Jpeg2000HeaderMismatch, ReadsTheSamplesAsTheHeaderSays)
{
    const MismatchCase& c = GetParam();
    // Called once per case, so it has to succeed again when several cases run in one process.
    ASSERT_TRUE(RegisterJpeg2000Codecs());
    D2Test::Picture picture;
    picture.width = picture.height = 4;
    picture.precision = c.precision;
    picture.isSigned = c.codeStreamSigned;
    for (std::size_t i = 0; i < 16; ++i)
        picture.samples.push_back(c.values[i % c.values.size()]);

    KastorinTest::DicomTestWriter writer;
    writer.SetImage(4, 4, 16, c.headerSigned);
    writer.SetUint16(DCM_BitsStored, static_cast<std::uint16_t>(c.bitsStored));
    // High Bit is one less than Bits Stored, so 12 stored bits occupy bits 0 to 11 of the 16
    // allocated.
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
    // Fatal on failure, because the copy below reads through this pointer.
    ASSERT_NE(image->GetPixelData(), nullptr);

    EXPECT_EQ(image->GetPixelRepresentation(), c.headerSigned ? 1 : 0);
    std::string bitsStored;
    ASSERT_TRUE(image->GetTagValueAsString(0x0028, 0x0101, bitsStored));
    EXPECT_EQ(bitsStored, std::to_string(c.precision));
    std::vector<std::uint16_t> words(16);
    // Sixteen pixels of two bytes each make 32 bytes.
    std::memcpy(words.data(), image->GetPixelData(), 32);
    std::vector<std::int32_t> expected;
    for (std::size_t i = 0; i < 16; ++i)
    {
        expected.push_back(AsTheHeaderSays(picture.samples[i], c.precision, c.headerSigned));
        // The whole 16-bit word is compared, so the unused upper bits count too. A 12-bit -1000
        // has the code 3096 and must arrive sign-extended as 64536 to read as -1000; under an
        // unsigned header it must arrive as 3096 with its upper bits zero.
        const std::int32_t read = c.headerSigned ? static_cast<std::int16_t>(words[i]) : words[i];
        EXPECT_EQ(read, expected.back()) << i;
    }
    EXPECT_EQ(image->GetMinValue(), *std::min_element(expected.begin(), expected.end()));
    EXPECT_EQ(image->GetMaxValue(), *std::max_element(expected.begin(), expected.end()));

    const bool mismatch = c.precision != c.bitsStored || c.codeStreamSigned != c.headerSigned;
    const std::vector<std::string> said = log.Matching("code stream");
    // Fatal on failure, so that said[0] exists below. The two cases whose stream matches the
    // header expect no line at all.
    ASSERT_EQ(said.size(), mismatch ? 1u : 0u);
    if (mismatch)
    {
        // Both phrases carry the code stream's precision, not Bits Stored: a signed 12-bit stream
        // under a signed 16-bit header is logged as "holds signed 12 bits" and "read as signed 12
        // bits".
        const std::string bits = " " + std::to_string(c.precision) + " bits";
        EXPECT_NE(said[0].find(path), std::string::npos) << said[0];
        EXPECT_NE(said[0].find("holds " + std::string(c.codeStreamSigned ? "signed" : "unsigned") + bits),
                  std::string::npos)
            << said[0];
        EXPECT_NE(said[0].find("read as " + std::string(c.headerSigned ? "signed" : "unsigned") + bits),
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

} // namespace
