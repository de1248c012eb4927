/*
 * Checks how messages of the OpenJPEG engine are filtered and where they end up, and which engine
 * versions and error conditions the module knows. The logger's level decides whether an engine
 * message passes, but its text goes to standard error, while memory dumps and complaints about
 * unknown levels become log records. Each logging test therefore sets the level through a
 * LogCapture and looks at the captured records, at standard error, or at both.
 */
#include "dcmtk/config/osconfig.h"

#include "J2kFixtures.h"

#include "dcmjp2k/testsupport/LogCapture.h"

#include "dcmtk/dcmjp2k/d2lib.h"
#include "dcmtk/dcmjp2k/d2opjlog.h"
#include "dcmtk/dcmjp2k/d2util.h"

#include <gtest/gtest.h>

using namespace D2Test;

namespace
{

const char* const kEngineLogger = "dcmtk.dcmjp2k.openjpeg";

TEST(EngineLog, LevelsMapOntoTheLoggerAndUnknownOnesAreFatal)
{
    KastorinTest::LogCapture log(kEngineLogger, OFLogger::TRACE_LOG_LEVEL);
    EXPECT_EQ(D2OpenJpegLog::level(1), OFLogger::TRACE_LOG_LEVEL);
    EXPECT_EQ(D2OpenJpegLog::level(2), OFLogger::DEBUG_LOG_LEVEL);
    EXPECT_EQ(D2OpenJpegLog::level(3), OFLogger::INFO_LOG_LEVEL);
    EXPECT_EQ(D2OpenJpegLog::level(4), OFLogger::WARN_LOG_LEVEL);
    EXPECT_EQ(D2OpenJpegLog::level(5), OFLogger::ERROR_LOG_LEVEL);
    EXPECT_EQ(D2OpenJpegLog::level(6), OFLogger::FATAL_LOG_LEVEL);
    // Known levels are mapped silently; only the numbers outside 1 to 6 leave a record, one for
    // each call.
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(D2OpenJpegLog::level(0), OFLogger::FATAL_LOG_LEVEL);
    EXPECT_EQ(D2OpenJpegLog::level(7), OFLogger::FATAL_LOG_LEVEL);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Unknown loglevel 0", "Unknown loglevel 7"}));
}

TEST(EngineLog, AtInfoLevelsThreeToFivePassToStandardErrorAndNoneIntoTheLog)
{
    KastorinTest::LogCapture log(kEngineLogger, OFLogger::INFO_LOG_LEVEL);
    ::testing::internal::CaptureStderr();
    for (int level = 1; level <= 5; ++level)
    {
        EXPECT_EQ(D2OpenJpegLog::enabled(level), level >= 3) << level;
        D2OpenJpegLog::message(level, ("message " + std::to_string(level) + "\n").c_str());
    }
    // A missing line end is added, while the messages above that bring their own do not get a
    // second one.
    D2OpenJpegLog::message(4, "no newline");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "message 3\nmessage 4\nmessage 5\nno newline\n");
    EXPECT_TRUE(log.Messages().empty());
}

TEST(EngineLog, DumpIsOneRecordOfSixteenBytesALine)
{
    std::vector<std::uint8_t> bytes(17);
    // The values run 0x0a, 0x1a and so on up to 0xfa; the 17th is 16 * 16 + 10 = 266, which wraps
    // to 0x0a.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 16 + 10);
    // A line starts with its offset in four hexadecimal digits, so the 17th byte stands alone
    // behind 0010.
    const OFString expected = "0000" "0a1a2a3a4a5a6a7a8a9aaabacadaeafa" "\n"
                              "0010" "0a" "\n";
    EXPECT_EQ(D2OpenJpegLog::formatMemDump(bytes.data(), bytes.size()), expected);
    EXPECT_EQ(D2OpenJpegLog::formatMemDump(bytes.data(), 0), "");

    KastorinTest::LogCapture log(kEngineLogger, OFLogger::DEBUG_LOG_LEVEL);
    // Level 2 is debug and passes; level 1 is trace, below the logger's level, and is dropped.
    // Both lines of the dump share one record.
    D2OpenJpegLog::memDump(2, bytes.data(), bytes.size());
    D2OpenJpegLog::memDump(1, bytes.data(), bytes.size());
    EXPECT_EQ(log.Messages(), std::vector<std::string>{expected.c_str()});
}

TEST(EngineLog, TheEnginesOwnErrorsGoToStandardErrorNotIntoTheLog)
{
    RegisterCodecs();
    KastorinTest::LogCapture log(kEngineLogger, OFLogger::WARN_LOG_LEVEL);
    const Picture picture = Ramp(16, 16, 1, 8);
    Bytes stream = Even(EncodeWithOpenJpeg(picture));
    // Half a code stream makes decoding fail, so the engine has something to report.
    stream.resize(stream.size() / 2);
    auto dataset = MakeDataset(AttributesOf(picture), {stream});
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad());
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(log.Messages().empty());
}

TEST(Library, AcceptsOpenJpeg25AndLaterOnly)
{
    EXPECT_TRUE(D2JPEG2000Library::initialize().good());
    EXPECT_TRUE(D2JPEG2000Library::checkEngineVersion("2.5.0").good());
    EXPECT_TRUE(D2JPEG2000Library::checkEngineVersion("2.6.1").good());
    const OFCondition old = D2JPEG2000Library::checkEngineVersion("2.4.0");
    // Comparing conditions does not look at their text, so that is checked separately.
    EXPECT_EQ(old, EC_D2CodecError);
    EXPECT_STREQ(old.text(), "JPEG 2000 codec error");
    // Later versions count only within major version 2: 3.0.0 is refused just like 2.4.0, and so
    // is a missing version string.
    EXPECT_EQ(D2JPEG2000Library::checkEngineVersion("3.0.0"), EC_D2CodecError);
    EXPECT_EQ(D2JPEG2000Library::checkEngineVersion(nullptr), EC_D2CodecError);
}

TEST(Conditions, CarryTheModuleNumberCodeAndText)
{
    // Callers may tell conditions apart by module and code, so these numbers have to stay as they
    // are.
    EXPECT_EQ(OFCondition(EC_D2CodecError).module(), 18);
    EXPECT_EQ(OFCondition(EC_D2BitDepthTooLargeForLossless).code(), 9);
    EXPECT_STREQ(OFCondition(EC_D2ImageSizeMismatch).text(), "Mismatch between DICOM and JPEG 2000 image width/height");
    EXPECT_TRUE(OFCondition(EC_D2UnsupportedColorModel).bad());
}

} // namespace
