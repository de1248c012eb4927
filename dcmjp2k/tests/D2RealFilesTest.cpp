#include "dcmtk/config/osconfig.h"

#include "J2kFixtures.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmjp2k/d2util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace D2Test;

namespace
{

const std::string kData = KASTORIN_TESTDATA;

// Files whose licence keeps them out of testdata/ (the NEMA compression set) are read from
// this folder when it is given; their tests are skipped otherwise.
std::string ExternalData()
{
    const char* folder = std::getenv("KASTORIN_EXTERNAL_TESTDATA");
    if (folder != nullptr && *folder != '\0')
        return folder;
    return KASTORIN_EXTERNAL_TESTDATA;
}

// The decoded pixel words of a file, through the toolkit and the registered codec.
std::vector<Uint16> DecodedWords(const std::string& path, OFCondition& result)
{
    RegisterCodecs();
    DcmFileFormat file;
    result = file.loadFile(path.c_str());
    if (result.bad())
        return {};
    DcmDataset* dataset = file.getDataset();
    result = dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    if (result.bad())
        return {};
    const Uint16* words = nullptr;
    unsigned long count = 0;
    result = dataset->findAndGetUint16Array(DCM_PixelData, words, &count);
    if (result.bad() || words == nullptr)
        return {};
    return std::vector<Uint16>(words, words + count);
}

// Largest difference of two arrays of signed 16-bit samples.
int MaxSignedDifference(const std::vector<Uint16>& a, const std::vector<Uint16>& b)
{
    int worst = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(static_cast<Sint16>(a[i])) - int(static_cast<Sint16>(b[i]))));
    return worst;
}

TEST(RealFiles, LosslessCtMatchesItsUncompressedOriginal)
{
    OFCondition result;
    const auto decoded = DecodedWords(kData + "/compressed/ct_small_j2k_lossless.dcm", result);
    ASSERT_TRUE(result.good()) << result.text();
    const auto original = DecodedWords(kData + "/ct/ct_small.dcm", result);
    ASSERT_TRUE(result.good()) << result.text();
    ASSERT_EQ(decoded.size(), 128u * 128u);
    EXPECT_EQ(decoded, original);
}

TEST(RealFiles, DelimiterInsideAFragmentFailsCleanly)
{
    // The toolkit ends the fragment at bytes that look like a sequence delimiter, so the code
    // stream it hands over is cut short: a failure, not a crash or a hang.
    OFCondition result;
    DecodedWords(kData + "/odd/j2k_embedded_sequence_delimiter.dcm", result);
    EXPECT_TRUE(result.bad());
}

class NemaFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = ExternalData() + "/syntaxes/nema_wg04";
        if (ExternalData().empty() || !std::filesystem::exists(m_folder + "/NM1_UNC"))
            GTEST_SKIP() << "NEMA WG04 files not available (set KASTORIN_EXTERNAL_TESTDATA)";
    }
    std::string m_folder;
};

TEST_F(NemaFiles, LosslessMatchesTheReferenceExactly)
{
    OFCondition result;
    const auto reference = DecodedWords(m_folder + "/NM1_UNC", result);
    ASSERT_TRUE(result.good()) << result.text();
    const auto decoded = DecodedWords(m_folder + "/NM1_J2KR", result);
    ASSERT_TRUE(result.good()) << result.text();
    ASSERT_EQ(decoded.size(), 1024u * 256u);
    EXPECT_EQ(decoded, reference);
}

TEST_F(NemaFiles, LossyStaysWithinItsStatedError)
{
    OFCondition result;
    const auto reference = DecodedWords(m_folder + "/NM1_UNC", result);
    ASSERT_TRUE(result.good()) << result.text();
    const auto decoded = DecodedWords(m_folder + "/NM1_J2KI", result);
    ASSERT_TRUE(result.good()) << result.text();
    ASSERT_EQ(decoded.size(), reference.size());
    // Signed samples; another decoder gives a largest difference of 101.
    const int worst = MaxSignedDifference(decoded, reference);
    EXPECT_GT(worst, 0);
    EXPECT_LE(worst, 101);
}

} // namespace
