// The working memory of each decoder is counted with the pixels it writes before it starts: a file
// whose pixels fit but whose decoding does not is refused with its reason, the same file with room
// for its decoder is decoded, and a decoder waits while others take the room.
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/J2kTestPictures.h"
#include "dicomdata/memory/DecoderWorkingMemory.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/memory/PixelThreads.h"
#include "dicomdata/pixels/Jpeg2000CodecRegistration.h"
#include "dicomdata/pixels/PixelDecoding.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/reading/FileHolds.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "dicomdata/testsupport/TemporaryFolder.h"

#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcistrmb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace QevDatapackage;
using KastorinTest::DicomTestWriter;

namespace
{

// A file of one codec and the first frame's samples it decodes to; none for a lossy codec.
struct Coded
{
    std::vector<unsigned char> bytes;
    std::vector<std::uint16_t> firstFrame;
    std::uint64_t decodedBytes = 0;
};

struct CodecCase
{
    const char* name;
    Coded (*make)();
};

void PrintTo(const CodecCase& c, std::ostream* out)
{
    *out << c.name;
}

// 16-bit ramps of `frames` frames of `side` x `side`, written in `xfer` by the toolkit's encoders.
Coded Ramp(E_TransferSyntax xfer, int side, int frames)
{
    DicomTestWriter writer;
    writer.SetImage(side, side, 16, false, 1, frames).FillRamp(7);
    Coded coded;
    coded.bytes = writer.WriteMemory(xfer);
    for (int i = 0; i < side * side; ++i)
        coded.firstFrame.push_back(static_cast<std::uint16_t>(i * 7));
    coded.decodedBytes = std::uint64_t(side) * side * 2 * frames;
    return coded;
}

Coded Jpeg2000()
{
    const D2Test::Picture picture = D2Test::Ramp(256, 256, 1, 16);
    DicomTestWriter writer;
    writer.SetImage(256, 256).SetFragments(EXS_JPEG2000LosslessOnly, {D2Test::EncodeWithOpenJpeg(picture)});
    Coded coded;
    coded.bytes = writer.WriteMemory(EXS_JPEG2000LosslessOnly);
    coded.firstFrame.assign(picture.samples.begin(), picture.samples.end());
    coded.decodedBytes = 256 * 256 * 2;
    return coded;
}

// Progressive: its decoder keeps every coefficient until the last scan. Lossy, so no samples.
Coded JpegProgressive()
{
    DicomTestWriter writer;
    writer.SetImage(256, 256, 8).FillRamp(1);
    Coded coded;
    coded.bytes = writer.WriteMemory(EXS_JPEGProcess10_12);
    coded.decodedBytes = 256 * 256;
    return coded;
}

class DecoderWorkingMemory : public ::testing::TestWithParam<CodecCase>
{
protected:
    static void SetUpTestSuite()
    {
        KastorinTest::RegisterDicomCodecs();
        RegisterJpeg2000Codecs();
    }
};

std::shared_ptr<QevDicomImage> Load(const std::vector<unsigned char>& bytes)
{
    std::shared_ptr<QevDicomImage> image;
    return LoadFromMemory(bytes.data(), bytes.size(), image) ? image : nullptr;
}

// What process memory gives the images `mostHeld` bytes in all (and half of it a file).
std::uint64_t ProcessBytesFor(std::uint64_t mostHeld)
{
    return mostHeld * PixelBudget::kHeldShare;
}

// In a budget that holds the pixels but not the decoder's working memory beside them, the file
// keeps its attributes and says why, both sizes named; given exactly that much more, it is decoded
// (frames from their own fragments then one at a time), and one byte less refuses it again.
TEST_P(DecoderWorkingMemory, IsCountedWithThePixelsBeforeTheDecoderRuns)
{
    const Coded coded = GetParam().make();
    ASSERT_FALSE(coded.bytes.empty());
    PixelBudget& budget = PixelBudget::Instance();
    std::uint64_t kept = 0;
    std::uint64_t working = 0;
    {
        // A file may take the pixels; the share of all holds them beside the dataset, not the decoder.
        const std::uint64_t mostHeld = 2 * coded.decodedBytes + 2;
        const KastorinTest::ProcessMemoryForTest small(ProcessBytesFor(mostHeld));
        const auto image = Load(coded.bytes);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetPixelData(), nullptr);
        const std::string why = image->GetPixelDataProblem();
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(why, parts,
                                     std::regex("Decoded pixel data of ([0-9]+) bytes cannot be held while they are "
                                                "decoded: their decoder takes ([0-9]+) bytes beside them, and the "
                                                "images open hold ([0-9]+) of the ([0-9]+) bytes they may take")))
            << why;
        EXPECT_EQ(std::stoull(parts[1]), coded.decodedBytes);
        working = std::stoull(parts[2]);
        kept = std::stoull(parts[3]);
        EXPECT_EQ(std::stoull(parts[4]), mostHeld);
        EXPECT_LE(coded.decodedBytes, mostHeld - kept) << "the pixels alone fit";
    }
    {
        const KastorinTest::ProcessMemoryForTest exact(ProcessBytesFor(kept + coded.decodedBytes + working - 1));
        const auto image = Load(coded.bytes);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetPixelData(), nullptr) << "decoded in a byte too little";
    }
    const KastorinTest::ProcessMemoryForTest exact(ProcessBytesFor(kept + coded.decodedBytes + working));
    const auto image = Load(coded.bytes);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
    EXPECT_EQ(budget.WorkingBytes(), 0u) << "the working memory is given back";
    if (!coded.firstFrame.empty())
    {
        EXPECT_EQ(std::memcmp(image->GetPixelData(), coded.firstFrame.data(), coded.firstFrame.size() * 2), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecoderWorkingMemory,
                         ::testing::Values(CodecCase{"Jpeg2000", Jpeg2000},
                                           CodecCase{"JpegLs", [] { return Ramp(EXS_JPEGLSLossless, 256, 1); }},
                                           CodecCase{"JpegLossless", [] { return Ramp(EXS_JPEGProcess14SV1, 256, 1); }},
                                           CodecCase{"JpegProgressive", JpegProgressive},
                                           CodecCase{"Rle", [] { return Ramp(EXS_RLELossless, 128, 1); }},
                                           // Frames from their own fragments, each decoder handed a copy of them.
                                           CodecCase{"JpegLsFramesApart",
                                                     [] { return Ramp(EXS_JPEGLSLossless, 64, 8); }},
                                           CodecCase{"RleFramesApart", [] { return Ramp(EXS_RLELossless, 64, 8); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// The working memory counted is the model's for the frame as its code stream says: JPEG 2000's
// 32-bit planes and code stream, a progressive JPEG's coefficients, and the copy of its fragments a
// frame decoded from them is handed, on as many threads as decode at once.
TEST(DecoderWorkingMemoryPlan, FollowsTheFrameTheCodeStreamHolds)
{
    KastorinTest::RegisterDicomCodecs();
    RegisterJpeg2000Codecs();
    const auto planOf = [](const Coded& coded) {
        DcmFileFormat file;
        DcmInputBufferStream stream;
        stream.setBuffer(coded.bytes.data(), static_cast<offile_off_t>(coded.bytes.size()));
        stream.setEos();
        file.transferInit();
        const bool read = file.read(stream).good();
        file.transferEnd();
        EXPECT_TRUE(read);
        return PlanPixelDecoding(*file.getDataset());
    };
    const PixelDecodingPlan jpeg2000 = planOf(Jpeg2000());
    EXPECT_GT(jpeg2000.workingBytes, 256u * 256u * 4u) << "the 32-bit tile planes";
    EXPECT_EQ(jpeg2000.decoders, 1u);
    // Frames of a fragment each: the decoder reads one frame's code stream at a time.
    const std::vector<std::uint8_t> stream = D2Test::EncodeWithOpenJpeg(D2Test::Ramp(256, 256, 1, 16));
    DicomTestWriter frames;
    frames.SetImage(256, 256, 16, false, 1, 4).SetFragments(EXS_JPEG2000LosslessOnly, {stream, stream, stream, stream});
    Coded fourFrames;
    fourFrames.bytes = frames.WriteMemory(EXS_JPEG2000LosslessOnly);
    EXPECT_EQ(planOf(fourFrames).workingBytes, jpeg2000.workingBytes);
    const PixelDecodingPlan progressive = planOf(JpegProgressive());
    const PixelDecodingPlan baseline = planOf(Ramp(EXS_JPEGProcess14SV1, 256, 1));
    EXPECT_GE(progressive.workingBytes, baseline.workingBytes + 256u * 256u * 2u) << "the coefficients kept";
    const PixelDecodingPlan apart = planOf(Ramp(EXS_JPEGLSLossless, 64, 8));
    const PixelDecodingPlan whole = planOf(Ramp(EXS_JPEGLSLossless, 64, 1));
    EXPECT_FALSE(apart.frameStarts.empty());
    EXPECT_GT(apart.workingBytes, whole.workingBytes) << "the copy of a frame's fragments";
    // One decoder a frame, as many side by side as there are pixel threads.
    EXPECT_EQ(apart.decoders, static_cast<unsigned>(std::min(8, PixelThreadCount())));
}

// Frames decoded from their own fragments come out the same on however few threads the memory
// counted for them lets decode at once, each frame once, those past the first chunk of each thread
// too.
TEST(DecoderWorkingMemoryPlan, FramesDecodeAlikeOnFewerThreads)
{
    KastorinTest::RegisterDicomCodecs();
    constexpr int kFrames = 40;
    constexpr int kSide = 16;
    DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 16, false, 1, kFrames).FillRamp(7);
    const std::vector<unsigned char> bytes = writer.WriteMemory(EXS_JPEGLSLossless);
    for (const unsigned decoders : {1u, 2u, 3u, 0u})
    {
        DcmFileFormat file;
        DcmInputBufferStream stream;
        stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
        stream.setEos();
        file.transferInit();
        ASSERT_TRUE(file.read(stream).good());
        file.transferEnd();
        DcmDataset& dataset = *file.getDataset();
        const PixelDecodingPlan plan = PlanPixelDecoding(dataset);
        ASSERT_EQ(plan.frameStarts.size(), std::size_t(kFrames) + 1);
        QevDicomImage::SeparatePixels pixels;
        ASSERT_EQ(DecodeFramesApart(dataset, plan, StopRequest(), pixels, decoders), FramesApartResult::Decoded)
            << decoders << " decoders: " << pixels.problem;
        ASSERT_EQ(pixels.length, std::uint64_t(kFrames) * kSide * kSide * 2);
        std::vector<std::uint16_t> values(kFrames * kSide * kSide);
        std::memcpy(values.data(), pixels.bytes.get(), pixels.length);
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(values[i], static_cast<std::uint16_t>(i * 7)) << decoders << " decoders, sample " << i;
    }
}

// The inflater's state counts from before it makes a byte, beside the bytes it makes.
TEST(DecoderWorkingMemoryPlan, TheInflaterCountsItsStateBesideTheBytesItMakes)
{
    PixelBudget budget(64u << 20);
    const std::uint64_t state = DecoderWorkingBytes(DecoderCodec::Deflate, FrameGeometry());
    FileHolds holds(budget);
    const InflatingBytes::MayHold mayHold = holds.Inflating();
    EXPECT_EQ(budget.HeldBytes(), state);
    std::string why;
    EXPECT_TRUE(mayHold(1000, why)) << why;
    EXPECT_EQ(budget.HeldBytes(), 1000 + state);
    EXPECT_FALSE(mayHold(budget.MostFileBytes() - state + 1, why));
    EXPECT_TRUE(mayHold(budget.MostFileBytes() - state, why)) << why;
}

// A decoder waits while another takes the room its working memory needs, and runs once that is
// given back; a stop ends the wait at once and the file is not read.
TEST(DecoderWorkingMemoryWait, ADecoderWaitsForTheRoomOthersTakeAndGivesUpWhenStopped)
{
    KastorinTest::RegisterDicomCodecs();
    const Coded coded = Ramp(EXS_JPEGLSLossless, 256, 1);
    const KastorinTest::TemporaryFolder folder;
    const std::string path = folder.File("a.dcm");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(coded.bytes.data()), static_cast<std::streamsize>(coded.bytes.size()));
    PixelBudget& budget = PixelBudget::Instance();
    const KastorinTest::ProcessMemoryForTest room(256u << 20);
    std::string why;
    for (const bool stop : {false, true})
    {
        // Room for the file's dataset and compressed pixels beside it, not for its decoder.
        PixelBudget::Decoding running =
            budget.ReserveDecoding(0, budget.LeftBytes() - (256u << 10), 1, "Decoded pixel data", why);
        ASSERT_TRUE(running.working) << why;
        std::atomic<bool> stopped{false};
        std::atomic<bool> done{false};
        std::shared_ptr<QevDicomImage> image;
        std::thread reading([&] {
            auto header = std::make_shared<QevDicomPreINFO>(path);
            DicomFileGroups groups;
            LoadFile(header, image, groups, false, [&stopped] { return stopped.load(); });
            done = true;
        });
        const auto start = std::chrono::steady_clock::now();
        while (budget.WaitingDecoders() == 0 && std::chrono::steady_clock::now() - start < std::chrono::minutes(1))
            std::this_thread::yield();
        EXPECT_EQ(budget.WaitingDecoders(), 1u);
        EXPECT_FALSE(done);
        if (stop)
        {
            stopped = true;
            budget.WakeReaders();
        }
        else
            running.working.reset();
        const auto asked = std::chrono::steady_clock::now();
        while (!done && std::chrono::steady_clock::now() - asked < std::chrono::minutes(1))
            std::this_thread::yield();
        EXPECT_TRUE(done) << "went on waiting";
        // A reader still waiting is stopped, so that a failed test ends: one waiting for room no
        // decoder gives back would wait for ever.
        stopped = true;
        budget.WakeReaders();
        running.working.reset();
        reading.join();
        if (stop)
            EXPECT_EQ(image, nullptr);
        else
        {
            ASSERT_NE(image, nullptr);
            EXPECT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
        }
    }
}

} // namespace
