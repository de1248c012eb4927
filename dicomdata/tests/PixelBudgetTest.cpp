// The account of the pixels the images of this process hold against what it may use.
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/DecodedPixelSize.h"
#include "dicomdata/DicomFileReading.h"
#include "dicomdata/PixelBudget.h"
#include "dicomdata/QevDicomImage.h"
#include "dicomdata/SequenceNesting.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "foundation/ProcessMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace QevDatapackage;
using KastorinTest::DicomTestWriter;

namespace
{

constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

// ---- what the process may use ----

TEST(ProcessMemory, OfThisProcessIsWhatItsBudgetAndItsStructureLimitsTake)
{
    const std::uint64_t bytes = VornDicomCommon::ProcessMemoryBytes();
    EXPECT_GT(bytes, 0u);
    EXPECT_LE(bytes, VornDicomCommon::PhysicalMemoryBytes());
    EXPECT_EQ(PixelBudget::Instance().ProcessBytes(), bytes);
    EXPECT_EQ(MostDecodedPixelBytes(), bytes / 4);
    // Of a large file's structure, as many objects as half of it holds.
    StructureLimits limits;
    limits.storedBytesPerObject = 1;
    EXPECT_EQ(limits.ForStoredBytes(~std::uint64_t(0)).elements, bytes / 2 / StructureLimits::kObjectBytes);
}

// ---- the account ----

TEST(PixelBudget, HoldsHalfInAllAndAQuarterAFileUntilTheHoldsGo)
{
    PixelBudget budget(400);
    EXPECT_EQ(budget.MostHeldBytes(), 200u);
    EXPECT_EQ(budget.MostFileBytes(), 100u);
    std::string why;
    EXPECT_EQ(budget.Reserve(101, "Pixel data", why), nullptr);
    EXPECT_EQ(why, "Pixel data of 101 bytes cannot be held: one file may take 100 bytes of the memory this process "
                   "may use");
    PixelBudget::Hold first = budget.Reserve(100, "Pixel data", why);
    PixelBudget::Hold copy = first;
    const PixelBudget::Hold second = budget.Reserve(60, "Pixel data", why);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(budget.HeldBytes(), 160u);
    why.clear();
    EXPECT_EQ(budget.Reserve(41, "Decoded pixel data", why), nullptr);
    EXPECT_EQ(why, "Decoded pixel data of 41 bytes cannot be held: the images open hold 160 of the 200 bytes their "
                   "pixels may take");
    EXPECT_EQ(budget.HeldBytes(), 160u);
    EXPECT_NE(budget.Reserve(40, "Pixel data", why), nullptr); // given back at once
    first.reset();
    EXPECT_EQ(budget.HeldBytes(), 160u); // a copy still holds it
    copy.reset();
    EXPECT_EQ(budget.HeldBytes(), 60u);
    // A smaller figure holds what is held and refuses what does not fit beside it.
    budget.SetProcessBytes(100);
    EXPECT_EQ(budget.Reserve(1, "Pixel data", why), nullptr);
    EXPECT_EQ(budget.HeldBytes(), 60u);
}

// Files read side by side reserve before they decode: of eight that each fit alone, exactly the two
// that fit together pass, however they meet.
TEST(PixelBudget, LetsThroughOnlyWhatFitsOfFilesReservedAtOnce)
{
    constexpr int kThreads = 8;
    PixelBudget budget(40); // 20 in all, 10 a file
    for (int round = 0; round < 50; ++round)
    {
        std::atomic<int> ready{0};
        std::atomic<int> passed{0};
        std::mutex mutex;
        std::condition_variable allTried;
        int tried = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                ++ready;
                while (ready < kThreads)
                    std::this_thread::yield();
                std::string why;
                const PixelBudget::Hold hold = budget.Reserve(7, "Pixel data", why);
                passed += hold != nullptr;
                std::unique_lock<std::mutex> lock(mutex);
                ++tried;
                allTried.notify_all();
                allTried.wait(lock, [&] { return tried == kThreads; }); // the holds stay until all tried
            });
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(passed, 2) << "round " << round;
        ASSERT_EQ(budget.HeldBytes(), 0u);
    }
}

// ---- files read against the account ----

struct FileCase
{
    const char* name;
    std::vector<unsigned char> (*bytes)();
    const char* what; // the reason's first words
};

void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.name;
}

class PixelsHeld : public ::testing::TestWithParam<FileCase>
{
protected:
    void SetUp() override { KastorinTest::RegisterDicomCodecs(); }
};

std::shared_ptr<QevDicomImage> Load(const std::vector<unsigned char>& bytes)
{
    std::shared_ptr<QevDicomImage> image;
    return LoadFromMemory(bytes.data(), bytes.size(), image) ? image : nullptr;
}

// Each file's pixels count from the read that keeps or decodes them until its images go: files
// that fit together are read with their pixels, the next is refused in one line that says why and
// keeps its attributes, and it fits once an image has gone. A file past a quarter is refused
// alone.
TEST_P(PixelsHeld, CountUntilTheirImagesGoAndRefuseTheFileThatWouldPassTheBudget)
{
    const std::vector<unsigned char> bytes = GetParam().bytes();
    ASSERT_FALSE(bytes.empty());
    PixelBudget& budget = PixelBudget::Instance();
    const std::uint64_t before = budget.HeldBytes();
    std::uint64_t one = 0;
    {
        const auto image = Load(bytes);
        ASSERT_NE(image, nullptr);
        ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
        one = budget.HeldBytes() - before;
        EXPECT_GE(one, 4096u); // at least its pixels
    }
    EXPECT_EQ(budget.HeldBytes(), before);

    KastorinTest::LogCapture log;
    std::string refusal;
    {
        const KastorinTest::ProcessMemoryForTest twoFiles(2 * (before + 2 * one) + 1);
        auto first = Load(bytes);
        const auto second = Load(bytes);
        ASSERT_TRUE(first && second);
        EXPECT_NE(first->GetPixelData(), nullptr);
        EXPECT_NE(second->GetPixelData(), nullptr);
        const auto third = Load(bytes);
        ASSERT_NE(third, nullptr) << "a refused file keeps its attributes";
        EXPECT_EQ(third->GetPixelData(), nullptr);
        EXPECT_EQ(third->GetSeriesInstanceUID(), first->GetSeriesInstanceUID());
        refusal = third->GetPixelDataProblem();
        EXPECT_EQ(refusal, std::string(GetParam().what) + " of " + std::to_string(one) +
                               " bytes cannot be held: the images open hold " + std::to_string(before + 2 * one) +
                               " of the " + std::to_string(before + 2 * one) + " bytes their pixels may take");
        first.reset();
        const auto fourth = Load(bytes);
        ASSERT_NE(fourth, nullptr);
        EXPECT_NE(fourth->GetPixelData(), nullptr) << fourth->GetPixelDataProblem();
    }
    EXPECT_EQ(budget.HeldBytes(), before);
    {
        const KastorinTest::ProcessMemoryForTest quarterTooSmall(4 * one - 4);
        const auto alone = Load(bytes);
        ASSERT_NE(alone, nullptr);
        EXPECT_EQ(alone->GetPixelData(), nullptr);
        EXPECT_NE(alone->GetPixelDataProblem().find("one file may take " + std::to_string(one - 1) + " bytes"),
                  std::string::npos)
            << alone->GetPixelDataProblem();
    }
    const std::vector<std::string> lines = log.Matching("(memory): ");
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(log.Messages());
    EXPECT_EQ(lines[0].rfind("(memory): " + refusal + "; ", 0), 0u) << lines[0];
}

DicomTestWriter Ramp(int rows, int columns, int frames = 1)
{
    DicomTestWriter writer;
    writer.SetImage(rows, columns, 16, false, 1, frames).FillRamp(7);
    return writer;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PixelsHeld,
    ::testing::Values(
        // Kept where they lie in the file's bytes.
        FileCase{"StoredApart", [] { return Ramp(256, 256).WriteMemory(); }, "Pixel data"},
        // Read with the dataset by the toolkit.
        FileCase{"StoredBigEndian", [] { return Ramp(64, 64).WriteMemory(EXS_BigEndianExplicit); }, "Pixel data"},
        FileCase{"StoredDeflated", [] { return Ramp(256, 256).WriteMemory(EXS_DeflatedLittleEndianExplicit); },
                 "Pixel data"},
        // Decoded by the toolkit into its value, and a frame at a time into memory of our own.
        FileCase{"DecodedWhole", [] { return Ramp(64, 64).WriteMemory(EXS_JPEGLSLossless); }, "Decoded pixel data"},
        FileCase{"DecodedFramesApart", [] { return Ramp(32, 32, 8).WriteMemory(EXS_RLELossless); },
                 "Decoded pixel data"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
