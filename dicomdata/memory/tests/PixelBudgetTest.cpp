// The account of what the images of this process hold (their pixels in one form, their datasets,
// the bytes a deflated file inflates to) against what it may use.
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/memory/DecodedPixelSize.h"
#include "dicomdata/memory/DecoderWorkingMemory.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/pixels/PixelDecoding.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/reading/PixelsInFileBytes.h"
#include "dicomdata/reading/SequenceNesting.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "foundation/ProcessMemory.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace QevDatapackage;
using KastorinTest::DicomTestWriter;

namespace
{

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
    EXPECT_EQ(why, "Decoded pixel data of 41 bytes cannot be held: the images open hold 160 of the 200 bytes they "
                   "may take");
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

// A count that follows what it counts is judged at each growth as a reservation of the whole
// would be, and goes with the last of it and its holds.
TEST(PixelBudget, ReservationsGrowWithinTheBudgetAndShrinkFreely)
{
    PixelBudget budget(400); // 200 in all, 100 a file
    std::string why;
    const PixelBudget::Hold other = budget.Reserve(60, "Pixel data", why);
    PixelBudget::Hold held;
    {
        PixelBudget::Reservation growing(budget);
        EXPECT_EQ(budget.HeldBytes(), 60u);
        ASSERT_TRUE(growing.Resize(40, why)) << why;
        ASSERT_TRUE(growing.Resize(100, why)) << why;
        EXPECT_EQ(budget.HeldBytes(), 160u);
        EXPECT_FALSE(growing.Resize(101, why));
        EXPECT_EQ(why, "one file may take 100 bytes of the memory this process may use");
        EXPECT_EQ(growing.Bytes(), 100u);
        ASSERT_TRUE(growing.Resize(30, why));
        EXPECT_EQ(budget.HeldBytes(), 90u);
        const PixelBudget::Hold more = budget.Reserve(100, "Pixel data", why);
        ASSERT_NE(more, nullptr);
        EXPECT_FALSE(growing.Resize(41, why));
        EXPECT_EQ(why, "the images open hold 190 of the 200 bytes they may take");
        ASSERT_TRUE(growing.Resize(40, why));
        held = growing.Held();
    }
    EXPECT_EQ(budget.HeldBytes(), 100u); // the hold keeps what it counted
    held.reset();
    EXPECT_EQ(budget.HeldBytes(), 60u);
}

// Files that ask to be read (or decoders that ask to run), each on a thread of its own. When they
// go, the holds of those that got in are let go until every one has returned, so that a failed
// test does not hang.
class Readers
{
public:
    using Waiting = std::size_t (PixelBudget::*)() const;
    explicit Readers(PixelBudget& budget, Waiting waiting = &PixelBudget::WaitingReaders)
        : m_budget(budget), m_waiting(waiting)
    {
    }
    ~Readers()
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (;;)
            {
                bool all = true;
                for (Reader& reader : m_readers)
                {
                    reader.hold.reset();
                    all = all && reader.returned;
                }
                if (all)
                    break;
                m_changed.wait(lock);
            }
        }
        for (std::thread& thread : m_threads)
            thread.join();
    }

    // Starts a file of `bytes` asking to be read; the number by which the calls below know it.
    std::size_t Start(std::uint64_t bytes, const std::function<bool()>& stopRequested = {})
    {
        return Ask([this, bytes, stopRequested] { return m_budget.Reading(bytes, stopRequested); });
    }
    // Starts a decoder of `pixels` bytes taking `working` beside them; it got in with its decoders.
    std::size_t StartDecoder(std::uint64_t pixels, std::uint64_t working,
                             const std::function<bool()>& stopRequested = {})
    {
        return Ask([this, pixels, working, stopRequested] {
            std::string why;
            PixelBudget::Decoding decoding =
                m_budget.ReserveDecoding(pixels, working, 1, "Decoded pixel data", why, stopRequested);
            return Holding(decoding.pixels, decoding.working);
        });
    }
    std::size_t Ask(const std::function<PixelBudget::Hold()>& ask)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_readers.emplace_back();
        Reader& reader = m_readers.back();
        m_threads.emplace_back([this, &reader, ask] {
            PixelBudget::Hold hold = ask();
            const std::lock_guard<std::mutex> lock(m_mutex);
            reader.hold = std::move(hold);
            reader.returned = true;
            m_changed.notify_all();
        });
        return m_readers.size() - 1;
    }
    bool Returned(std::size_t k) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_readers[k].returned;
    }
    // Waits until it returned; true when it got in.
    bool GotIn(std::size_t k)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_readers[k].returned; });
        return m_readers[k].hold != nullptr;
    }
    // Whether it returns with nothing else happening: one still waiting after a minute counts as
    // one that would wait for ever (the bound only keeps a failing test from hanging).
    bool ReturnsByItself(std::size_t k) { return ReturnsWithin(k, std::chrono::minutes(1)); }
    bool ReturnsWithin(std::size_t k, std::chrono::seconds bound)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return m_readers[k].returned; });
    }
    void Release(std::size_t k)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_readers[k].hold.reset();
    }
    // Until `count` wait; false when `k` got in before (it did not wait).
    bool WaitBehind(std::size_t count, std::size_t k) const
    {
        while ((m_budget.*m_waiting)() < count)
        {
            if (Returned(k))
                return false;
            std::this_thread::yield();
        }
        return !Returned(k);
    }

private:
    struct Reader
    {
        bool returned = false;
        PixelBudget::Hold hold;
    };

    PixelBudget& m_budget;
    const Waiting m_waiting;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Reader> m_readers; // guarded by m_mutex; stays where it is as more come
    std::vector<std::thread> m_threads;
};

// Files read side by side wait for each other past what one file may take, in the order they came,
// so a large file is not passed over by small ones; a file alone is read up to twice what a file
// may take (its bytes and the toolkit's copy of them).
TEST(PixelBudget, FilesBeingReadPastWhatAFileMayTakeWaitForEachOther)
{
    PixelBudget budget(400); // 100 a file
    EXPECT_NE(budget.Reading(200), nullptr);
    Readers readers(budget);
    const std::size_t first = readers.Start(60);
    ASSERT_TRUE(readers.GotIn(first));
    const std::size_t large = readers.Start(100);
    ASSERT_TRUE(readers.WaitBehind(1, large)) << "read beside another past what a file may take";
    const std::size_t small = readers.Start(30); // would fit beside the first, but came after the large one
    ASSERT_TRUE(readers.WaitBehind(2, small)) << "passed the large file waiting before it";
    readers.Release(first);
    EXPECT_TRUE(readers.GotIn(large));
    EXPECT_TRUE(readers.WaitBehind(1, small)) << "read beside the large file";
    readers.Release(large);
    EXPECT_TRUE(readers.GotIn(small));
    readers.Release(small);
    // Two that fit together are read side by side.
    const PixelBudget::Hold one = budget.Reading(50);
    const PixelBudget::Hold two = budget.Reading(50);
    EXPECT_TRUE(one && two);
}

// The first file read is counted like any other: one whose reading would take more than twice
// what a file may take is refused at once, alone or beside others, counting nothing and saying
// which rule refused it; the files behind it go on.
TEST(PixelBudget, AFileWhoseReadingCannotFitIsRefusedAloneOrBesideOthers)
{
    PixelBudget budget(400); // 100 a file
    std::string why;
    EXPECT_EQ(budget.Reading(201, {}, &why), nullptr);
    EXPECT_EQ(why, "one file may take 100 bytes of the memory this process may use");
    EXPECT_EQ(budget.MostReadingBytes(), 200u);
    {
        Readers readers(budget);
        const std::size_t first = readers.Start(60);
        ASSERT_TRUE(readers.GotIn(first));
        const std::size_t huge = readers.Start(1000);
        ASSERT_TRUE(readers.ReturnsByItself(huge)) << "waited for a room it can never have";
        EXPECT_FALSE(readers.GotIn(huge));
        const std::size_t behind = readers.Start(40);
        EXPECT_TRUE(readers.GotIn(behind));
        EXPECT_EQ(budget.WaitingReaders(), 0u);
    }
    // Nothing stays counted.
    EXPECT_NE(budget.Reading(200), nullptr);
}

// A stop ends the wait of the files not yet read, at once and counting nothing, and lets those
// behind them go on.
TEST(PixelBudget, FilesWaitingToBeReadGiveUpWhenStopped)
{
    PixelBudget budget(400); // 100 a file
    std::atomic<bool> stop{false};
    const std::function<bool()> stopRequested = [&stop] { return stop.load(); };
    {
        Readers readers(budget);
        const std::size_t first = readers.Start(60);
        ASSERT_TRUE(readers.GotIn(first));
        const std::size_t stopped = readers.Start(60, stopRequested);
        ASSERT_TRUE(readers.WaitBehind(1, stopped));
        const std::size_t behind = readers.Start(30);
        ASSERT_TRUE(readers.WaitBehind(2, behind));

        stop = true;
        budget.WakeReaders();
        // The first file is still being read: only the stop can end this wait.
        ASSERT_TRUE(readers.ReturnsByItself(stopped)) << "went on waiting after the stop";
        EXPECT_FALSE(readers.GotIn(stopped));
        EXPECT_TRUE(readers.GotIn(behind)); // fits beside the first once nobody waits before it
        EXPECT_EQ(budget.WaitingReaders(), 0u);
    }
    // Nothing stays counted: a file as large as one may take is read at once.
    EXPECT_NE(budget.Reading(100), nullptr);
    EXPECT_EQ(budget.Reading(10, stopRequested), nullptr); // stopped before it asked
    // A stop request that throws leaves no place in the line to hold up the files behind it.
    EXPECT_THROW(budget.Reading(10, []() -> bool { throw std::runtime_error("no answer"); }), std::runtime_error);
    EXPECT_EQ(budget.WaitingReaders(), 0u);
}

// ---- decoders ----

// A decoder's working memory counts with the pixels it writes until it ends; the pixels stay. A
// decoder whose pixels fit but whose working memory beside them cannot, even with no other decoder
// running, is refused and says both; pixels past what a file may take are refused as Reserve does.
TEST(PixelBudget, DecodersCountTheirWorkingMemoryWithThePixelsUntilTheyEnd)
{
    PixelBudget budget(1000); // 500 in all, 250 a file
    std::string why;
    const PixelBudget::Hold other = budget.Reserve(100, "Pixel data", why);
    PixelBudget::Decoding decoding = budget.ReserveDecoding(200, 150, 1, "Decoded pixel data", why);
    ASSERT_TRUE(decoding.pixels && decoding.working) << why;
    EXPECT_EQ(decoding.decoders, 1u);
    EXPECT_EQ(budget.HeldBytes(), 450u);
    EXPECT_EQ(budget.WorkingBytes(), 150u);
    decoding.working.reset();
    EXPECT_EQ(budget.HeldBytes(), 300u);
    EXPECT_EQ(budget.WorkingBytes(), 0u);
    decoding.pixels.reset();

    // 150 of pixels fit beside the 100 held; with 300 of working memory they do not.
    PixelBudget::Decoding refused = budget.ReserveDecoding(150, 300, 1, "Decoded pixel data", why);
    EXPECT_FALSE(refused.pixels || refused.working);
    EXPECT_EQ(why, "Decoded pixel data of 150 bytes cannot be held while they are decoded: their decoder takes 300 "
                   "bytes beside them, and the images open hold 100 of the 500 bytes they may take");
    EXPECT_EQ(budget.HeldBytes(), 100u);
    refused = budget.ReserveDecoding(251, 0, 1, "Decoded pixel data", why);
    EXPECT_FALSE(refused.pixels);
    EXPECT_EQ(why, "Decoded pixel data of 251 bytes cannot be held: one file may take 250 bytes of the memory this "
                   "process may use");
    EXPECT_EQ(budget.HeldBytes(), 100u);
}

// Of a file's decoders, as many run at once as what is left of the share of all pixels holds:
// that, not a part of what the images already hold, bounds them.
TEST(PixelBudget, FewerDecodersRunAtOnceWhereMoreWouldNotFit)
{
    std::string why;
    {
        PixelBudget budget(1000); // 500 in all
        const PixelBudget::Hold other = budget.Reserve(100, "Pixel data", why);
        const PixelBudget::Decoding three = budget.ReserveDecoding(50, 100, 7, "Decoded pixel data", why);
        ASSERT_TRUE(three.pixels) << why;
        EXPECT_EQ(three.decoders, 3u); // 100 + 50 + 3 x 100 of 500
        EXPECT_EQ(budget.WorkingBytes(), 300u);
        // What is left beside them, 50, holds one decoder of 50.
        EXPECT_EQ(budget.ReserveDecoding(0, 50, 7, "Decoded pixel data", why).decoders, 1u);
    }
    constexpr std::uint64_t kMB = 1 << 20;
    PixelBudget budget(16384 * kMB); // 8192 MB in all
    const PixelBudget::Hold held = budget.Reserve(1024 * kMB, "Pixel data", why);
    {
        // Made first, so that a decoder it left waiting gets in once those below are let go.
        std::atomic<unsigned> largeDecoders{0};
        Readers large(budget, &PixelBudget::WaitingDecoders);
        const PixelBudget::Decoding all = budget.ReserveDecoding(kMB, 100 * kMB, 7, "Decoded pixel data", why);
        EXPECT_EQ(all.decoders, 7u);
        const PixelBudget::Decoding beside = budget.ReserveDecoding(kMB, 50 * kMB, 7, "Decoded pixel data", why);
        EXPECT_EQ(beside.decoders, 7u);
        // 1024 + 700 + 350 + 2 held: 6116 left, two of 3000 MB. On a thread of its own: a decoder
        // that waited here for those beside it would wait for ever.
        const std::size_t asked = large.Ask([&] {
            std::string cause;
            PixelBudget::Decoding decoding = budget.ReserveDecoding(0, 3000 * kMB, 7, "Decoded pixel data", cause);
            largeDecoders = decoding.decoders;
            return Holding(decoding.pixels, decoding.working);
        });
        ASSERT_TRUE(large.ReturnsByItself(asked)) << "waited beside decoders it has room beside";
        EXPECT_EQ(largeDecoders.load(), 2u);
    }
    const PixelBudget::Decoding alone = budget.ReserveDecoding(kMB, 7000 * kMB, 7, "Decoded pixel data", why);
    EXPECT_EQ(alone.decoders, 1u);
}

// With memory free every processor decodes: as many JPEG 2000 decoders of 4096 x 4096 slices as
// there are processors, each asked for by a file of its own, run side by side, and so do as many
// of one file's frames. Their 72 MB each once made them decode one at a time, with gigabytes free.
TEST(PixelBudget, WithMemoryFreeEveryProcessorDecodesAtOnce)
{
    constexpr std::uint64_t kMB = 1 << 20;
    PixelBudget budget(16384 * kMB);
    FrameGeometry frame;
    frame.rows = frame.columns = 4096;
    frame.compressedBytes = 9 * kMB;
    const std::uint64_t working = DecoderWorkingBytes(DecoderCodec::Jpeg2000, frame);
    const std::uint64_t pixels = frame.rows * frame.columns * 2;
    ASSERT_GT(working, 64 * kMB);
    const unsigned processors = std::max(2u, std::thread::hardware_concurrency());
    {
        Readers decoders(budget, &PixelBudget::WaitingDecoders);
        std::vector<std::size_t> files;
        for (unsigned k = 0; k < processors; ++k)
            files.push_back(decoders.StartDecoder(pixels, working));
        for (const std::size_t k : files)
        {
            ASSERT_TRUE(decoders.ReturnsByItself(k)) << "file " << k << " waited for the decoders beside it";
            EXPECT_TRUE(decoders.GotIn(k));
        }
        EXPECT_EQ(budget.WorkingBytes(), processors * working);
    }
    std::string why;
    const PixelBudget::Decoding frames =
        budget.ReserveDecoding(processors * pixels, working, processors, "Decoded pixel data", why);
    ASSERT_TRUE(frames.pixels) << why;
    EXPECT_EQ(frames.decoders, processors);
}

// One decoder always runs when no other decodes, however much of what is left it takes. Beside one
// running that leaves it no room it waits, and runs once that one has ended. A decoder not in
// within seconds is stopped: a broken rule fails here rather than hanging the suite.
TEST(PixelBudget, ADecoderAloneRunsWhateverDecodersSideBySideMayTake)
{
    constexpr std::uint64_t kMB = 1 << 20;
    PixelBudget budget(16384 * kMB); // 8192 MB in all: one decoder of 5000 MB, not two
    std::atomic<bool> stop{false};
    const std::function<bool()> stopRequested = [&stop] { return stop.load(); };
    const std::uint64_t large = 5000 * kMB;
    Readers decoders(budget, &PixelBudget::WaitingDecoders);
    const auto getsIn = [&](std::size_t k) {
        if (decoders.ReturnsWithin(k, std::chrono::seconds(10)))
            return decoders.GotIn(k);
        stop = true;
        budget.WakeReaders();
        return false;
    };
    const std::size_t alone = decoders.StartDecoder(kMB, large, stopRequested);
    ASSERT_TRUE(getsIn(alone)) << "a decoder alone did not run";
    EXPECT_EQ(budget.WorkingBytes(), large);

    const std::size_t behind = decoders.StartDecoder(kMB, large, stopRequested);
    ASSERT_TRUE(decoders.WaitBehind(1, behind)) << "ran beside a decoder whose working memory leaves it no room";
    decoders.Release(alone);
    EXPECT_TRUE(getsIn(behind)) << "did not run once it was alone";
    EXPECT_EQ(budget.WorkingBytes(), large);
}

// Decoders wait while the working memory of those running leaves no room for theirs, in the order
// they came, and run once it is given back; a stop ends the wait at once, counting nothing.
TEST(PixelBudget, DecodersWaitForTheWorkingMemoryOfOthersAndGiveUpWhenStopped)
{
    PixelBudget budget(1000); // 500 in all
    std::atomic<bool> stop{false};
    const std::function<bool()> stopRequested = [&stop] { return stop.load(); };
    std::string why;
    {
        Readers decoders(budget, &PixelBudget::WaitingDecoders);
        const std::size_t running = decoders.StartDecoder(100, 250);
        ASSERT_TRUE(decoders.GotIn(running));
        // 100 + 200 fit once the first has ended, not beside it.
        const std::size_t large = decoders.StartDecoder(100, 200);
        ASSERT_TRUE(decoders.WaitBehind(1, large)) << "ran beside a decoder it has no room beside";
        const std::size_t small = decoders.StartDecoder(10, 10); // fits, but came after the large one
        ASSERT_TRUE(decoders.WaitBehind(2, small)) << "passed the decoder waiting before it";
        decoders.Release(running);
        EXPECT_TRUE(decoders.GotIn(large));
        EXPECT_TRUE(decoders.GotIn(small));
        EXPECT_EQ(budget.HeldBytes(), 320u);

        const std::size_t stopped = decoders.StartDecoder(100, 200, stopRequested);
        ASSERT_TRUE(decoders.WaitBehind(1, stopped));
        stop = true;
        budget.WakeReaders();
        ASSERT_TRUE(decoders.ReturnsByItself(stopped)) << "went on waiting after the stop";
        EXPECT_FALSE(decoders.GotIn(stopped));
        EXPECT_EQ(budget.WaitingDecoders(), 0u);
        EXPECT_EQ(budget.HeldBytes(), 320u);
    }
    EXPECT_EQ(budget.HeldBytes(), 0u);
    EXPECT_FALSE(budget.ReserveDecoding(10, 10, 1, "Decoded pixel data", why, stopRequested).pixels);
    EXPECT_TRUE(why.empty()) << why;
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

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The top-level Pixel Data of the image's dataset; null without one.
DcmPixelData* PixelElement(const QevDicomImage& image)
{
    DcmElement* element = nullptr;
    return image.GetDataset()->findAndGetElement(DCM_PixelData, element, OFFalse).good()
               ? dynamic_cast<DcmPixelData*>(element)
               : nullptr;
}

// Its compressed fragments are still held.
bool HoldsCompressedPixels(const QevDicomImage& image)
{
    DcmPixelData* pixels = PixelElement(image);
    DcmPixelSequence* fragments = nullptr;
    return pixels &&
           pixels->getEncapsulatedRepresentation(image.GetDataset()->getOriginalXfer(), nullptr, fragments).good() &&
           fragments;
}

// What decoding the file's pixels takes beside them: the memory of one decoder, and the compressed
// pixels it reads, there until they are decoded; 0 when they are not decoded.
struct DecodingCost
{
    std::uint64_t working = 0;
    std::uint64_t compressed = 0;
};

DecodingCost DecodingOf(const std::vector<unsigned char>& bytes)
{
    const std::shared_ptr<DcmDataset> dataset = KastorinTest::ReadDataset(bytes);
    if (!dataset)
        return DecodingCost();
    return {PlanPixelDecoding(*dataset).workingBytes, EncapsulatedPixelBytes(*dataset)};
}

// Each file's pixels and dataset count from the read that keeps or decodes them until its images
// go, and only one form of its pixels is kept: files that fit together are read with their pixels,
// the next is refused in one line that says why and keeps its attributes (not its compressed
// pixels), and it fits once an image has gone. A file past a quarter is refused alone.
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
        EXPECT_GE(one, 32768u); // at least its pixels
        EXPECT_FALSE(HoldsCompressedPixels(*image));
        // The dataset's Pixel Data reads as the pixels shown, wherever they are kept.
        DcmPixelData* element = PixelElement(*image);
        ASSERT_NE(element, nullptr);
        Uint8* values = nullptr;
        ASSERT_TRUE(element->getUint8Array(values).good() && values);
        const std::uint64_t frameBytes = std::uint64_t(image->GetRows()) * image->GetColumns() * 2;
        ASSERT_GE(element->getLength(), frameBytes * image->GetNumberOfFrames());
        EXPECT_EQ(std::memcmp(values, image->GetPixelData(), frameBytes), 0);
    }
    EXPECT_EQ(budget.HeldBytes(), before);

    KastorinTest::LogCapture log;
    std::string refusal;
    std::uint64_t pixels = 0;
    {
        // Room for two files and for half of a third: more than its dataset, less than its pixels;
        // and for one decoder and the compressed pixels it reads.
        const DecodingCost decoding = DecodingOf(bytes);
        const std::uint64_t working = decoding.working;
        const std::uint64_t mostHeld = before + 2 * one + one / 2 + working + decoding.compressed;
        const KastorinTest::ProcessMemoryForTest twoFiles(2 * mostHeld + 1);
        auto first = Load(bytes);
        const auto second = Load(bytes);
        ASSERT_TRUE(first && second);
        EXPECT_NE(first->GetPixelData(), nullptr);
        EXPECT_NE(second->GetPixelData(), nullptr);
        const auto third = Load(bytes);
        ASSERT_NE(third, nullptr) << "a refused file keeps its attributes";
        EXPECT_EQ(third->GetPixelData(), nullptr);
        EXPECT_EQ(third->GetSeriesInstanceUID(), first->GetSeriesInstanceUID());
        EXPECT_EQ(PixelElement(*third), nullptr) << "nor pixels it cannot show";
        refusal = third->GetPixelDataProblem();
        const std::string start = std::string(GetParam().what) + " of ";
        ASSERT_EQ(refusal.rfind(start, 0), 0u) << refusal;
        pixels = std::stoull(refusal.substr(start.size()));
        EXPECT_GT(pixels, one / 2);
        EXPECT_LT(pixels, one);
        // The third's dataset is held, counted before its pixels, and while it was decoded its
        // compressed pixels were; its pixels are not.
        const std::string decoder = working > 0 ? " while they are decoded: their decoder takes " +
                                                      std::to_string(working) + " bytes beside them, and"
                                                : ":";
        EXPECT_EQ(refusal, start + std::to_string(pixels) + " bytes cannot be held" + decoder +
                               " the images open hold " +
                               std::to_string(before + 3 * one - pixels + decoding.compressed) + " of the " +
                               std::to_string(mostHeld) + " bytes they may take");
        EXPECT_EQ(budget.HeldBytes(), before + 3 * one - pixels);
        first.reset();
        const auto fourth = Load(bytes);
        ASSERT_NE(fourth, nullptr);
        EXPECT_NE(fourth->GetPixelData(), nullptr) << fourth->GetPixelDataProblem();
    }
    EXPECT_EQ(budget.HeldBytes(), before);
    {
        const KastorinTest::ProcessMemoryForTest quarterTooSmall(4 * pixels - 4);
        const auto alone = Load(bytes);
        ASSERT_NE(alone, nullptr);
        EXPECT_EQ(alone->GetPixelData(), nullptr);
        EXPECT_NE(alone->GetPixelDataProblem().find("one file may take " + std::to_string(pixels - 1) + " bytes"),
                  std::string::npos)
            << alone->GetPixelDataProblem();
        EXPECT_EQ(PixelElement(*alone), nullptr);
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
        FileCase{"StoredBigEndian", [] { return Ramp(128, 128).WriteMemory(EXS_BigEndianExplicit); }, "Pixel data"},
        // Decoded by the toolkit into its value, and a frame at a time into memory of our own.
        FileCase{"DecodedWhole", [] { return Ramp(128, 128).WriteMemory(EXS_JPEGLSLossless); }, "Decoded pixel data"},
        FileCase{"DecodedFramesApart", [] { return Ramp(64, 64, 8).WriteMemory(EXS_RLELossless); },
                 "Decoded pixel data"}),
    [](const auto& info) { return std::string(info.param.name); });

// A deflated dataset counts as it inflates, and its pixels, kept where they were inflated, count
// once until the image goes. One that would pass what a file may take is refused when it gets
// there, not once it has inflated whole, and what it took goes with it.
TEST(PixelBudget, ADeflatedDatasetCountsAsItInflates)
{
    constexpr std::uint64_t kMostFile = std::uint64_t(8) << 20;
    DicomTestWriter writer;
    writer.SetImage(2048, 2048, 16, false, 1, 2).SetPixels16(std::vector<std::uint16_t>(2048 * 2048 * 2, 1000));
    const std::vector<unsigned char> bytes = writer.WriteMemory(EXS_DeflatedLittleEndianExplicit);
    ASSERT_LT(bytes.size(), kMostFile / 4);
    PixelBudget& budget = PixelBudget::Instance();
    const std::uint64_t before = budget.HeldBytes();
    {
        const auto image = Load(bytes);
        ASSERT_NE(image, nullptr);
        ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
        EXPECT_GT(budget.HeldBytes() - before, 2 * kMostFile);
        EXPECT_LT(budget.HeldBytes() - before, 2 * kMostFile + (std::uint64_t(1) << 20));
    }
    EXPECT_EQ(budget.HeldBytes(), before);
    KastorinTest::LogCapture log;
    {
        const KastorinTest::ProcessMemoryForTest memory(4 * kMostFile);
        EXPECT_EQ(Load(bytes), nullptr);
    }
    EXPECT_EQ(budget.HeldBytes(), before);
    const std::vector<std::string> lines = log.Matching("(memory): ");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.Messages());
    // Refused within a megabyte past what a file may take beside the inflater's own state, not at
    // the 16 MB it inflates to.
    const std::string start = "(memory): its deflated dataset inflates to ";
    ASSERT_EQ(lines[0].rfind(start, 0), 0u) << lines[0];
    EXPECT_GT(std::stoull(lines[0].substr(start.size())) + DecoderWorkingBytes(DecoderCodec::Deflate, FrameGeometry()),
              kMostFile);
    EXPECT_LE(std::stoull(lines[0].substr(start.size())), kMostFile + (std::uint64_t(1) << 20));
    EXPECT_TRUE(EndsWith(lines[0], " bytes or more, more than it may hold: one file may take 8388608 bytes of the "
                                   "memory this process may use; file not read"))
        << lines[0];
}

// Compressed pixels that are not decoded are kept, counted, while they can be held; they go when
// they cannot, and the image still says why it has no pixels.
TEST(PixelBudget, CompressedPixelsKeptUndecodedCount)
{
    KastorinTest::RegisterDicomCodecs();
    const std::vector<std::uint8_t> fragment(std::size_t(256) << 10, 7);
    DicomTestWriter writer;
    writer.SetImage(4, 4).SetFragments(EXS_MPEG2MainProfileAtMainLevel, {fragment});
    const std::vector<unsigned char> bytes = writer.WriteMemory(EXS_MPEG2MainProfileAtMainLevel);
    const std::string reason = "No decoder for MPEG2 Main Profile @ Main Level";
    PixelBudget& budget = PixelBudget::Instance();
    const std::uint64_t before = budget.HeldBytes();
    {
        const auto image = Load(bytes);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetPixelDataProblem(), reason);
        EXPECT_TRUE(HoldsCompressedPixels(*image));
        EXPECT_GE(budget.HeldBytes() - before, fragment.size());
        EXPECT_LT(budget.HeldBytes() - before, fragment.size() + (std::size_t(64) << 10));
    }
    {
        const KastorinTest::ProcessMemoryForTest fragmentTooLarge(4 * (fragment.size() - 1));
        const auto image = Load(bytes);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetPixelDataProblem(), reason);
        EXPECT_EQ(PixelElement(*image), nullptr);
        EXPECT_LT(budget.HeldBytes() - before, fragment.size());
    }
    EXPECT_EQ(budget.HeldBytes(), before);
}

// Datasets and the records made of them count too: past the budget a file is not read, in a line
// that says why, and the account goes back as the images go.
TEST(PixelBudget, DatasetsCountAndFilesPastTheBudgetAreNotRead)
{
    constexpr int kWithin = 5;
    constexpr int kFiles = 8;
    const std::vector<unsigned char> bytes = Ramp(8, 8).WriteMemory();
    PixelBudget& budget = PixelBudget::Instance();
    const std::uint64_t before = budget.HeldBytes();
    std::uint64_t one = 0;
    {
        const auto image = Load(bytes);
        ASSERT_NE(image, nullptr);
        one = budget.HeldBytes() - before;
        EXPECT_GT(one, 8u * 8 * 2 + bytes.size()); // more than its pixels and its elements' values
    }
    KastorinTest::LogCapture log;
    {
        const KastorinTest::ProcessMemoryForTest memory(2 * (before + kWithin * one) + 1);
        std::vector<std::shared_ptr<QevDicomImage>> images;
        for (int k = 0; k < kFiles; ++k)
            images.push_back(Load(bytes));
        for (int k = 0; k < kFiles; ++k)
        {
            EXPECT_EQ(images[k] != nullptr, k < kWithin) << k;
            if (images[k])
            {
                EXPECT_NE(images[k]->GetPixelData(), nullptr) << images[k]->GetPixelDataProblem();
            }
        }
        EXPECT_EQ(budget.HeldBytes(), before + kWithin * one);
    }
    EXPECT_EQ(budget.HeldBytes(), before);
    const std::vector<std::string> lines = log.Matching("(memory): ");
    ASSERT_EQ(lines.size(), std::size_t(kFiles - kWithin)) << ::testing::PrintToString(log.Messages());
    const std::string start = "(memory): Its dataset of ";
    for (const std::string& line : lines)
    {
        ASSERT_EQ(line.rfind(start, 0), 0u) << line;
        EXPECT_LT(std::stoull(line.substr(start.size())), one);
        EXPECT_TRUE(EndsWith(line, " bytes cannot be held: the images open hold " +
                                       std::to_string(before + kWithin * one) + " of the " +
                                       std::to_string(before + kWithin * one) + " bytes they may take; file not read"))
            << line;
    }
}

} // namespace
