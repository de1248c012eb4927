// The frames of multi-frame RLE, JPEG and JPEG-LS pixels found in one pass over their fragments and
// decoded each from its own: the toolkit's decoders would step from the first fragment to each.
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/log/ToolkitMessages.h"
#include "dicomdata/memory/PixelThreads.h"
#include "dicomdata/pixels/FrameFragments.h"
#include "dicomdata/pixels/PixelDecoding.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/reading/SequenceNesting.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/HostileStructures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace QevDatapackage;
using KastorinTest::DicomTestWriter;

namespace
{

using Fragment = std::vector<std::uint8_t>;

// ---- which fragments each frame holds ----

struct AssignmentCase
{
    const char* name;
    std::int64_t declaredFrames;
    std::vector<std::uint32_t> table; // offsets; empty for an empty table
    std::vector<std::uint64_t> lengths;
    std::vector<std::uint32_t> starts; // empty: left to the decoder of the whole object
};

void PrintTo(const AssignmentCase& c, std::ostream* out)
{
    *out << c.name;
}

class FrameAssignment : public ::testing::TestWithParam<AssignmentCase>
{
};

TEST_P(FrameAssignment, FollowsTheFramesTheDecodersMake)
{
    const AssignmentCase& c = GetParam();
    FrameFragments frames(c.declaredFrames);
    std::vector<unsigned char> table;
    for (const std::uint32_t offset : c.table)
        for (int shift = 0; shift < 32; shift += 8)
            table.push_back(static_cast<unsigned char>(offset >> shift));
    frames.SetOffsetTable(table);
    for (const std::uint64_t length : c.lengths)
        frames.Add(length);
    EXPECT_EQ(frames.Starts(), c.starts);
    EXPECT_EQ(frames.Assigned(), !c.starts.empty());
}

// Fragments of 10 bytes start every 18 bytes (item tag and length), as the table counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameAssignment,
    ::testing::Values(AssignmentCase{"OneFragmentAFrame", 3, {}, {10, 10, 10}, {0, 1, 2, 3}},
                      // The decoders make no more frames than there are fragments.
                      AssignmentCase{"FewerFragmentsThanFrames", 5, {}, {10, 10, 10}, {0, 1, 2, 3}},
                      AssignmentCase{"OneFragmentAFrameWhateverTheTable", 3, {0, 5, 7}, {10, 10, 10}, {0, 1, 2, 3}},
                      AssignmentCase{"TheTableNamesTheFrames", 2, {0, 36}, {10, 10, 10, 10}, {0, 2, 4}},
                      AssignmentCase{"TheFirstFrameStartsAtTheFirstFragment", 2, {99, 36}, {10, 10, 10, 10}, {0, 2, 4}},
                      AssignmentCase{"TheLastFrameTakesTheRest", 3, {0, 18, 36}, {10, 10, 10, 10}, {0, 1, 2, 4}},
                      // Left to the decoder of the whole object.
                      AssignmentCase{"OneFrame", 1, {}, {10, 10}, {}},
                      AssignmentCase{"OneFrameOneFragment", 1, {}, {10}, {}},
                      AssignmentCase{"NumberOfFramesBelowOne", 0, {}, {10, 10}, {}},
                      AssignmentCase{"MoreFragmentsThanFramesWithoutATable", 2, {}, {10, 10, 10}, {}},
                      AssignmentCase{"AnOffsetBetweenFragmentStarts", 2, {0, 30}, {10, 10, 10, 10}, {}},
                      AssignmentCase{"OffsetsNotAscending", 3, {0, 36, 18}, {10, 10, 10, 10, 10}, {}},
                      AssignmentCase{"AnOffsetPastTheFragments", 2, {0, 1000}, {10, 10, 10}, {}},
                      AssignmentCase{"ATableOfAnotherLength", 2, {0, 18, 36}, {10, 10, 10, 10}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- thousands of frames ----

struct SyntaxCase
{
    const char* name;
    E_TransferSyntax xfer;
    bool split; // each frame in three fragments, named by the offset table
};

void PrintTo(const SyntaxCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr int kSide = 4;
constexpr int kPatterns = 3;
constexpr unsigned kStep = 5;

// A file of `frames` 4 x 4 16-bit frames, frame k holding pattern k % 3 of the ramp.
std::vector<unsigned char> ManyFramesFile(const SyntaxCase& c, int frames, std::int64_t declaredFrames = 0)
{
    DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 16, false, 1, kPatterns).FillRamp(kStep);
    const std::vector<Fragment> encoded = writer.EncodeFragments(c.xfer);
    if (encoded.size() != std::size_t(kPatterns))
        return {};
    writer.Set(DCM_NumberOfFrames, std::to_string(declaredFrames != 0 ? declaredFrames : frames));
    std::vector<Fragment> frameStreams;
    for (int frame = 0; frame < frames; ++frame)
        frameStreams.push_back(encoded[std::size_t(frame % kPatterns)]);
    writer.SetFrameFragments(c.xfer, frameStreams, c.split ? 3 : 1);
    return writer.WriteMemory(c.xfer);
}

class ManyFrames : public ::testing::TestWithParam<SyntaxCase>
{
protected:
    void SetUp() override { KastorinTest::RegisterDicomCodecs(); }
};

// Stepping from the first fragment to each would take the toolkit n (n + 1) / 2 steps. The walk
// over the file counts none for frames found in one pass, whatever their count, and the decoders
// take none: a few thousand frames are read, all with their pixels, within a limit of steps that
// stepping would pass many times over.
TEST_P(ManyFrames, AreReadWithoutSteppingThroughTheirFragments)
{
    const SyntaxCase& c = GetParam();
    constexpr int kFramesRead = 3000;
    for (const int frames : {1500, kFramesRead})
    {
        const std::vector<unsigned char> bytes = ManyFramesFile(c, frames);
        ASSERT_FALSE(bytes.empty());
        const SequenceNesting::Structure walked =
            SequenceNesting::Examine(KastorinTest::DatasetStreams(bytes), c.xfer, SequenceNesting::Stop::AtEnd);
        EXPECT_EQ(walked.toolkitSteps, 0u) << frames << " frames";
    }

    const std::vector<unsigned char> bytes = ManyFramesFile(c, kFramesRead);
    StructureLimits limits;
    limits.toolkitSteps = 1000000; // stepping would take 4.5 million (13.5 million split)
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image, limits));
    ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
    ASSERT_EQ(image->GetFrameCount(), kFramesRead);
    for (const int frame : {0, 1, 2, 1000, 2998, 2999})
    {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const auto record = image->GetFrame(frame);
        ASSERT_NE(record->GetPixelData(), nullptr) << record->GetPixelDataProblem();
        const auto* values = reinterpret_cast<const std::uint16_t*>(record->GetPixelData());
        const unsigned pattern = static_cast<unsigned>(frame % kPatterns);
        for (unsigned i = 0; i < kSide * kSide; ++i)
            ASSERT_EQ(values[i], ((pattern * kSide * kSide + i) * kStep) % 65536u) << "pixel " << i;
    }

    // Frames the table does not name, and so found by stepping, are still counted.
    if (c.split)
    {
        const std::vector<unsigned char> unnamed = ManyFramesFile(c, kFramesRead, kFramesRead + 1);
        std::shared_ptr<QevDicomImage> refused;
        KastorinTest::LogCapture log;
        EXPECT_FALSE(LoadFromMemory(unnamed.data(), unnamed.size(), refused, limits));
        EXPECT_EQ(log.Matching("finding its fragments would take the DICOM toolkit more than 1000000 steps").size(), 1u)
            << ::testing::PrintToString(log.Messages());
    }
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, ManyFrames,
                         ::testing::Values(SyntaxCase{"JpegLs", EXS_JPEGLSLossless, false},
                                           SyntaxCase{"JpegLsSplit", EXS_JPEGLSLossless, true},
                                           SyntaxCase{"JpegLossless", EXS_JPEGProcess14SV1, false},
                                           SyntaxCase{"JpegLosslessSplit", EXS_JPEGProcess14SV1, true},
                                           SyntaxCase{"Rle", EXS_RLELossless, false},
                                           SyntaxCase{"RleSplit", EXS_RLELossless, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- frames decoded apart ----

class FramesDecodedApart : public ::testing::Test
{
protected:
    void SetUp() override { KastorinTest::RegisterDicomCodecs(); }

    static std::shared_ptr<DcmDataset> Read(const std::vector<unsigned char>& bytes)
    {
        return KastorinTest::ReadDataset(bytes);
    }
};

// Frames whose fragments are not found in one pass are found by the toolkit's decoders stepping
// from the first fragment to each: beyond the steps allowed, no decoder runs and the plan says why.
TEST_F(FramesDecodedApart, NotFoundInOnePassAreNotDecodedBeyondTheStepsAllowed)
{
    // 60 fragments under an offset table that does not name the 21 frames declared.
    const std::shared_ptr<DcmDataset> dataset = Read(ManyFramesFile({"", EXS_JPEGLSLossless, true}, 20, 21));
    ASSERT_NE(dataset, nullptr);
    const PixelDecodingPlan refused = PlanPixelDecoding(*dataset, MostDecodedPixelBytes(), kMostValueBytes, 1000);
    EXPECT_EQ(refused.problem, "Finding its 60 fragments would take the decoder more than 1000 steps");
    EXPECT_FALSE(refused.framesApart);
    const PixelDecodingPlan whole = PlanPixelDecoding(*dataset, MostDecodedPixelBytes(), kMostValueBytes, 61 * 62 / 2);
    EXPECT_EQ(whole.problem, "");
    EXPECT_FALSE(whole.framesApart);
    EXPECT_TRUE(whole.frameStarts.empty());
}

// The decoding asks the stop request between frames and leaves nothing when it says stop.
TEST_F(FramesDecodedApart, EndAtAStopRequest)
{
    const std::shared_ptr<DcmDataset> dataset = Read(ManyFramesFile({"", EXS_JPEGLSLossless, false}, 3000));
    ASSERT_NE(dataset, nullptr);
    const PixelDecodingPlan plan = PlanPixelDecoding(*dataset);
    ASSERT_TRUE(plan.framesApart);
    int asked = 0;
    QevDicomImage::SeparatePixels pixels;
    EXPECT_EQ(DecodeFramesApart(
                  *dataset, plan, [&asked] { return ++asked == 2; }, pixels),
              FramesApartResult::Stopped);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(pixels.bytes, nullptr);
}

// Only the calling thread asks the stop request, and it keeps its share of the frames however long
// it waits in an ask, so it asks between frames to the end: frames handed out as threads come free
// would go to the others while it waits, and a stop asked for later would go unheard.
TEST_F(FramesDecodedApart, AskTheStopRequestOnTheCallingThreadBetweenFramesOfItsOwnShare)
{
    const int threads = PixelThreadCount();
    if (threads < 2)
        GTEST_SKIP() << "the pixel loops run on one thread here: no other thread can take frames";
    // After the first frame, decoded alone, two rounds of 16 frames for each thread.
    constexpr int kChunk = 16;
    const std::shared_ptr<DcmDataset> dataset =
        Read(ManyFramesFile({"", EXS_JPEGLSLossless, false}, 1 + 2 * kChunk * threads));
    ASSERT_NE(dataset, nullptr);
    const PixelDecodingPlan plan = PlanPixelDecoding(*dataset);
    ASSERT_TRUE(plan.framesApart);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> asked{0};
    std::atomic<int> askedElsewhere{0};
    const auto stopRequested = [&] {
        if (std::this_thread::get_id() != caller)
            ++askedElsewhere;
        // Long enough for the others to decode every frame they could take meanwhile.
        if (asked++ == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return false;
    };
    QevDicomImage::SeparatePixels pixels;
    EXPECT_EQ(DecodeFramesApart(*dataset, plan, stopRequested, pixels), FramesApartResult::Decoded);
    EXPECT_EQ(askedElsewhere, 0);
    EXPECT_GE(asked, 2 * kChunk) << "the caller's share of " << 2 * kChunk * threads << " frames over " << threads
                                 << " threads";
}

// What the toolkit says of each frame, on whichever thread decodes it, counts in the messages of
// the file's read: its first few reach the log and one line counts the rest.
TEST_F(FramesDecodedApart, SayWhatTheToolkitSaysOfEachFrameInAFewLines)
{
    constexpr int kOddFrames = 200;
    // Each JPEG frame holds bytes of nothing before its end marker: the decoder says so and decodes
    // it.
    DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 16, false, 1, kOddFrames).FillRamp(kStep);
    const std::vector<Fragment> encoded = writer.EncodeFragments(EXS_JPEGProcess14SV1);
    ASSERT_EQ(encoded.size(), std::size_t(kOddFrames));
    std::vector<Fragment> oddFrames;
    for (Fragment frame : encoded)
    {
        while (frame.size() > 2 && (frame[frame.size() - 2] != 0xFF || frame.back() != 0xD9))
            frame.pop_back(); // a pad byte
        frame.insert(frame.end() - 2, 8, 0);
        oddFrames.push_back(frame);
    }
    writer.SetFragments(EXS_JPEGProcess14SV1, oddFrames);
    const std::vector<unsigned char> bytes = writer.WriteMemory(EXS_JPEGProcess14SV1);

    KastorinTest::LogCapture ours;
    KastorinTest::LogCapture toolkit("dcmtk", OFLogger::WARN_LOG_LEVEL);
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image));
    ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
    EXPECT_EQ(image->GetFrameCount(), kOddFrames);
    EXPECT_EQ(toolkit.Messages().size(), ToolkitMessages::kLetThrough);
    EXPECT_EQ(ours.Matching("more messages of the DICOM toolkit not logged"),
              std::vector<std::string>{"(memory): " + std::to_string(kOddFrames - ToolkitMessages::kLetThrough) +
                                       " more messages of the DICOM toolkit not logged"});
}

// ---- RLE frames whose header names segments beyond their bytes ----

struct RleHeaderCase
{
    const char* name;
    std::uint32_t offset; // of the one segment of the second frame
    const char* problem;  // of the second frame; null: decoded
};

void PrintTo(const RleHeaderCase& c, std::ostream* out)
{
    *out << c.name;
}

class RleFramesApart : public ::testing::TestWithParam<RleHeaderCase>
{
protected:
    void SetUp() override { KastorinTest::RegisterDicomCodecs(); }
};

// A frame decoded apart reads only its own bytes, where its header says: a segment beyond them, or
// one of a byte (whose literal run the decoder of the whole object read on into the next frame),
// leaves that frame without pixels and says why, and the frames beside it are shown.
TEST_P(RleFramesApart, WhoseHeaderReachesPastTheirBytesAreNotDecoded)
{
    // 4 x 4 8-bit frames of one segment: 64 bytes of header, then a replicate run of 16 bytes.
    Fragment frame(64, 0);
    frame[0] = 1;
    frame[4] = 64;
    frame.insert(frame.end(), {0xF1, 0x2A});
    Fragment odd = frame;
    for (int shift = 0; shift < 32; shift += 8)
        odd[4 + shift / 8] = static_cast<std::uint8_t>(GetParam().offset >> shift);
    DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 8, false, 1, 3);
    writer.SetFragments(EXS_RLELossless, {frame, odd, frame});
    const std::vector<unsigned char> bytes = writer.WriteMemory(EXS_RLELossless);

    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image));
    ASSERT_EQ(image->GetFrameCount(), 3);
    for (int shown : {0, 2})
    {
        ASSERT_NE(image->GetFrame(shown)->GetPixelData(), nullptr) << image->GetFrame(shown)->GetPixelDataProblem();
        EXPECT_EQ(image->GetFrame(shown)->GetPixelData()[15], 0x2A);
    }
    const auto second = image->GetFrame(1);
    if (!GetParam().problem)
    {
        ASSERT_NE(second->GetPixelData(), nullptr) << second->GetPixelDataProblem();
        EXPECT_EQ(second->GetPixelData()[15], 0x2A);
    }
    else
    {
        EXPECT_EQ(second->GetPixelData(), nullptr);
        EXPECT_EQ(second->GetPixelDataProblem(), GetParam().problem);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, RleFramesApart,
    ::testing::Values(RleHeaderCase{"WithinTheFrame", 64, nullptr},
                      RleHeaderCase{"PastTheFrame", 0x01000000,
                                    "frame 2 of 3: RLE data names segments out of order or past their frame"},
                      RleHeaderCase{"ASegmentOfOneByte", 65,
                                    "frame 2 of 3: RLE data decodes to a segment of 0 bytes where the header says "
                                    "4 x 4, 16 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
