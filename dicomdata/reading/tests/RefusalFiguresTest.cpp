// What the status line says of a file refused for want of memory is what refused it: the rule, and
// the budget's figures as it refused, not figures read once the file had let go of what it held.
// Slices read one after the other into a budget that holds three of them decoded: the others are
// refused at their decoding, the compressed pixels of each counted only until it is decoded.
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/J2kTestPictures.h"
#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/memory/MemoryRefusals.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/pixels/Jpeg2000CodecRegistration.h"
#include "dicomdata/pixels/PixelDecoding.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "dicomdata/testsupport/TestImages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace QevDatapackage;
using KastorinTest::DicomTestWriter;
using Rule = PixelBudget::Refusal::Rule;

namespace
{

constexpr int kSlices = 8;

// A 16-bit slice of noise in RLE, as large compressed as decoded.
std::vector<unsigned char> RleNoise(int side, unsigned seed)
{
    return KastorinTest::RleNoiseSlice(DicomTestWriter(), side, seed);
}

// A 16-bit JPEG 2000 slice, whose decoder takes many times its pixels beside them.
std::vector<unsigned char> Jpeg2000Slice(int side, unsigned)
{
    DicomTestWriter writer;
    writer.SetImage(side, side);
    return writer.SetFragments(EXS_JPEG2000LosslessOnly, {D2Test::EncodeWithOpenJpeg(D2Test::Ramp(side, side, 1, 16))})
        .WriteMemory(EXS_JPEG2000LosslessOnly);
}

// The plan of the file's pixels: their decoded size and their decoder's working memory.
PixelDecodingPlan PlanOf(const std::vector<unsigned char>& bytes)
{
    const std::shared_ptr<DcmDataset> dataset = KastorinTest::ReadDataset(bytes);
    return dataset ? PlanPixelDecoding(*dataset) : PixelDecodingPlan();
}

// What a decoding refusal's reason says: "... of P bytes cannot be held while they are decoded:
// their decoder takes W bytes beside them, and the images open hold H of the M bytes they may take".
struct DecodingReason
{
    bool read = false;
    std::uint64_t pixels = 0, working = 0, held = 0, most = 0;
};

DecodingReason ReadReason(const std::string& reason)
{
    static const std::regex pattern("of ([0-9]+) bytes cannot be held while they are decoded: their decoder takes "
                                    "([0-9]+) bytes beside them, and the images open hold ([0-9]+) of the ([0-9]+) "
                                    "bytes they may take");
    std::smatch match;
    DecodingReason read;
    if (!std::regex_search(reason, match, pattern))
        return read;
    read.read = true;
    read.pixels = std::stoull(match[1]);
    read.working = std::stoull(match[2]);
    read.held = std::stoull(match[3]);
    read.most = std::stoull(match[4]);
    return read;
}

struct ShapeCase
{
    const char* name;
    std::vector<unsigned char> (*slice)(int side, unsigned seed);
    int side;
    int slices;
    /// Read from a file on disk, counted before its values are read when it is 1 MB or more; else
    /// from memory, counted as it is read.
    bool onDisk;
    // What the images may hold beyond what earlier tests hold, three slices decoded and the fourth's
    // dataset and compressed pixels, from what one slice holds decoded (its dataset and pixels),
    // its pixels and its decoder's working memory.
    std::uint64_t (*more)(std::uint64_t decodedSlice, std::uint64_t pixels, std::uint64_t working);
    Rule rule;
};

void PrintTo(const ShapeCase& shape, std::ostream* out)
{
    *out << shape.name;
}

// The fourth slice's pixels do not fit.
std::uint64_t HalfThePixels(std::uint64_t, std::uint64_t pixels, std::uint64_t)
{
    return pixels / 2;
}

// They fit; with their decoder they do not, as the third's did.
std::uint64_t AllButTheDecoder(std::uint64_t decodedSlice, std::uint64_t pixels, std::uint64_t working)
{
    return pixels + working - decodedSlice / 2;
}

class RefusalFigures : public ::testing::TestWithParam<ShapeCase>
{
protected:
    static void SetUpTestSuite()
    {
        KastorinTest::RegisterDicomCodecs();
        RegisterJpeg2000Codecs();
    }
};

// Eight slices of RLE noise, where the fourth's pixels do not fit beside the three decoded and its
// own compressed pixels (what is left refuses it), read from memory and, past a megabyte, from
// disk; four JPEG 2000 slices, where the fourth's pixels fit and its decoder does not beside them
// (the decoders' working memory refuses it).
TEST_P(RefusalFigures, TheTallySaysTheRuleAndTheFiguresThatRefused)
{
    const ShapeCase& shape = GetParam();
    std::vector<std::vector<unsigned char>> files;
    const KastorinTest::TemporaryFolder folder;
    std::vector<std::string> paths;
    for (int k = 0; k < shape.slices; ++k)
    {
        files.push_back(shape.slice(shape.side, static_cast<unsigned>(k + 1)));
        paths.push_back(folder.File("IM" + std::to_string(k)));
        std::ofstream(paths.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(files.back().data()), std::streamsize(files.back().size()));
    }
    const auto load = [&](std::size_t k) {
        std::shared_ptr<QevDicomImage> image;
        if (shape.onDisk)
            return KastorinTest::LoadImage(paths[k]);
        return LoadFromMemory(files[k].data(), files[k].size(), image) ? image : nullptr;
    };
    const PixelDecodingPlan plan = PlanOf(files.front());
    ASSERT_TRUE(plan.problem.empty()) << plan.problem;
    const std::uint64_t pixels = plan.size.totalBytes;
    const std::uint64_t working = plan.workingBytes;
    ASSERT_GT(working, 0u);

    PixelBudget& budget = PixelBudget::Instance();
    const std::uint64_t before = budget.HeldBytes();
    std::uint64_t decodedSlice = 0;
    {
        const auto image = load(0);
        ASSERT_TRUE(image && image->GetPixelData()) << (image ? image->GetPixelDataProblem() : "not read");
        decodedSlice = budget.HeldBytes() - before;
    }
    ASSERT_GT(decodedSlice, pixels);
    const std::uint64_t dataset = decodedSlice - pixels;
    // The file's bytes hold its compressed pixels and a little more.
    const std::uint64_t mostHeld =
        before + 3 * decodedSlice + dataset + files.front().size() + shape.more(decodedSlice, pixels, working);

    const KastorinTest::LogCapture log;
    const KastorinTest::ProcessMemoryForTest memory(mostHeld * PixelBudget::kHeldShare);
    MemoryRefusals::Take();
    std::vector<std::shared_ptr<QevDicomImage>> shown;
    std::vector<DecodingReason> refused;
    for (std::size_t k = 0; k < files.size(); ++k)
    {
        const auto image = load(k);
        ASSERT_NE(image, nullptr) << k << ": a slice whose pixels are refused keeps its attributes";
        if (image->GetPixelData())
        {
            shown.push_back(image);
            // Only the decoded form of each stays counted: its compressed pixels went once decoded.
            EXPECT_EQ(budget.HeldBytes(), before + shown.size() * decodedSlice) << k;
            continue;
        }
        const DecodingReason reason = ReadReason(image->GetPixelDataProblem());
        ASSERT_TRUE(reason.read) << k << ": " << image->GetPixelDataProblem();
        refused.push_back(reason);
        EXPECT_EQ(budget.HeldBytes(), before + shown.size() * decodedSlice + dataset) << k;
    }
    ASSERT_EQ(shown.size(), 3u);
    ASSERT_EQ(refused.size(), files.size() - 3);

    const MemoryRefusals::Tally tally = MemoryRefusals::Take();
    EXPECT_EQ(tally.Files(), refused.size());
    const MemoryRefusals::OfRule& of = tally.Of(shape.rule);
    EXPECT_EQ(of.files, refused.size());
    // The budget's figures as it refused the last of them, all of them alike: what it needed, its
    // decoder's part, what the images may take and what they held, its own compressed pixels too.
    const DecodingReason& last = refused.back();
    EXPECT_EQ(of.most.bytes, last.pixels + last.working);
    EXPECT_EQ(of.most.working, last.working);
    EXPECT_EQ(of.most.share, last.most);
    EXPECT_EQ(of.most.held, last.held);
    EXPECT_EQ(last.most, mostHeld);
    EXPECT_EQ(last.pixels, pixels);
    EXPECT_EQ(last.working, working);
    const std::uint64_t ownCompressed = last.held - (before + 3 * decodedSlice + dataset);
    EXPECT_GT(ownCompressed, 0u) << "its compressed pixels count while it is decoded";
    EXPECT_LT(ownCompressed, files.back().size());
    EXPECT_FALSE(of.atLeast);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RefusalFigures,
    ::testing::Values(ShapeCase{"RleNoise", RleNoise, 256, kSlices, false, HalfThePixels, Rule::LeftForImages},
                      ShapeCase{"RleNoiseOnDisk", RleNoise, 768, kSlices, true, HalfThePixels, Rule::LeftForImages},
                      ShapeCase{"Jpeg2000", Jpeg2000Slice, 256, 4, false, AllButTheDecoder, Rule::DecoderWorking}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
