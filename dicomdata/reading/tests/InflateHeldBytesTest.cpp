// A deflated dataset is inflated once into memory that grows under what is already written; what
// the stream holds comes out whole, a stream cut short gives what it holds, and a corrupt stream,
// one inflating beyond the bound or a stop request gives nothing. A stream over it inflates only
// as far as it reads.
#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/FileBytes.h"
#include "dicomdata/testsupport/HostileStructures.h"

#include "dcmtk/dcmdata/dcistrma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using QevDatapackage::HeldFileBytes;

namespace
{

const std::string kPrefix = "a meta header before the dataset";

// 20 MB of slowly varying bytes: more than the guess of eight times the input, and than one piece.
std::vector<unsigned char> Content()
{
    std::vector<unsigned char> data(std::size_t(20) << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i >> 12);
    return data;
}

HeldFileBytes Held(const std::vector<unsigned char>& deflated)
{
    HeldFileBytes bytes;
    bytes.size = kPrefix.size() + deflated.size();
    bytes.data = std::shared_ptr<unsigned char>(new unsigned char[bytes.size], std::default_delete<unsigned char[]>());
    std::memcpy(bytes.data.get(), kPrefix.data(), kPrefix.size());
    std::memcpy(bytes.data.get() + kPrefix.size(), deflated.data(), deflated.size());
    return bytes;
}

struct InflateCase
{
    const char* name;
    std::size_t keep; // bytes of the deflated stream kept; 0 keeps all of it
    bool corrupt;     // the stream's first bytes overwritten
    std::size_t most; // the bound on the whole
    bool stop;        // a stop request from the start
    bool inflates;
    bool whole;        // all of the content comes out, else a beginning of it
    const char* error; // the start of the error when it fails ("" for a stop)
};

class InflateHeldBytes : public ::testing::TestWithParam<InflateCase>
{
};

TEST_P(InflateHeldBytes, GivesWhatTheStreamHoldsOrSaysWhyNot)
{
    const InflateCase& c = GetParam();
    const std::vector<unsigned char> content = Content();
    std::vector<unsigned char> deflated = KastorinTest::RawDeflate(content);
    if (c.keep)
        deflated.resize(c.keep);
    if (c.corrupt)
        std::memset(deflated.data(), 0xFF, 16);
    HeldFileBytes inflated;
    std::string error = "unset";
    QevDatapackage::InflatingBytes inflating(Held(deflated), kPrefix.size(), false, c.most, [&c] { return c.stop; });
    const bool ok = inflating.Finish(inflated, error);
    ASSERT_EQ(ok, c.inflates) << error;
    if (!ok)
    {
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error);
        return;
    }
    ASSERT_GT(inflated.size, kPrefix.size());
    const std::size_t size = inflated.size - kPrefix.size();
    if (c.whole)
        EXPECT_EQ(size, content.size());
    else
        EXPECT_LT(size, content.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inflated.data.get()), kPrefix.size()), kPrefix);
    EXPECT_EQ(std::memcmp(inflated.data.get() + kPrefix.size(), content.data(), std::min(size, content.size())), 0);
}

constexpr std::size_t kLarge = std::size_t(1) << 30;

INSTANTIATE_TEST_SUITE_P(Cases, InflateHeldBytes,
                         ::testing::Values(InflateCase{"Whole", 0, false, kLarge, false, true, true, nullptr},
                                           InflateCase{"CutShort", 4096, false, kLarge, false, true, false, nullptr},
                                           InflateCase{"Corrupt", 0, true, kLarge, false, false, false,
                                                       "cannot be inflated ("},
                                           InflateCase{"BeyondTheBound", 0, false, std::size_t(16) << 20, false, false,
                                                       false, "inflates to 16777216 bytes or more"},
                                           InflateCase{"Stopped", 0, false, kLarge, true, false, false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A walk that reads the first bytes and stops leaves the rest deflated; the rest comes out when
// the whole is asked for.
TEST(InflatingBytes, AStreamInflatesLittleMoreThanItReads)
{
    const std::vector<unsigned char> content = Content();
    QevDatapackage::InflatingBytes inflating(Held(KastorinTest::RawDeflate(content)), kPrefix.size(), false, kLarge,
                                             nullptr);
    const std::unique_ptr<DcmInputStream> stream = inflating.StreamAt(kPrefix.size() + 4096);
    ASSERT_NE(stream, nullptr);
    std::vector<unsigned char> read(100);
    ASSERT_EQ(stream->read(read.data(), 100), 100);
    EXPECT_EQ(std::memcmp(read.data(), content.data() + 4096, 100), 0);
    EXPECT_FALSE(inflating.Ended());
    EXPECT_LT(inflating.Size(), content.size() / 8);
    // The bound stands for the size until the stream has ended.
    EXPECT_EQ(static_cast<std::size_t>(stream->avail()), kLarge - kPrefix.size() - 4196);

    HeldFileBytes whole;
    std::string error;
    ASSERT_TRUE(inflating.Finish(whole, error)) << error;
    EXPECT_EQ(whole.size, kPrefix.size() + content.size());
    EXPECT_EQ(std::memcmp(whole.data.get() + kPrefix.size(), content.data(), content.size()), 0);
}

} // namespace
