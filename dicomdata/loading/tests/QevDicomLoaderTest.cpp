#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "LoaderTestSupport.h"
#include "dicomdata/loading/QevDicomLoader.h"
#include "dicomdata/loading/dicom_loading_command.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "foundation/ActiveObjectException.h"
#include "foundation/Thread.h"
#include "foundation/testsupport/ThreadNameCommand.h"

using namespace LoaderTest;
using namespace QevDatapackage;
using namespace std::chrono_literals;

namespace {

// Stands in for a long load: runs until released, and ends its worker when the loader stops,
// testing the flag between steps as the loader's own commands do.
class GateCommand : public LoaderCommandBase
{
public:
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> release{false};

    bool Execute() override
    {
        // Holds the loader before saying it started: a test may drop its own reference then.
        std::shared_ptr<QevDicomLoader> loader = GetLoader();
        started = true;
        while (!release && !loader->IsStopped())
            std::this_thread::sleep_for(1ms);
        finished = true;
        if (loader->IsStopped())
            throw VornDicomCommon::ActObjQuitThreadLoop();
        return true;
    }
};

class FlagCommand : public VornDicomCommon::CommandBase
{
public:
    std::atomic<bool> ran{false};
    bool Execute() override
    {
        ran = true;
        return true;
    }
};

template <class Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Keeps the first image of each scanned folder.
class ImageKeepingNotifier : public RecordingNotifier
{
public:
    std::mutex mutex;
    std::shared_ptr<QevDicomImage> image;

    bool NotifyScanningFolder(const std::shared_ptr<QevDicomImage>& scanned,
                              const std::vector<std::string>& files) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            image = scanned;
        }
        return RecordingNotifier::NotifyScanningFolder(scanned, files);
    }
};

} // namespace

TEST(QevDicomLoaderTest, StateFollowsTheFlags)
{
    auto loader = QevDicomLoader::CreateInstance();
    EXPECT_EQ(loader->GetState(), LoaderRunning);
    EXPECT_TRUE(loader->WaitWhilePaused());
    loader->SetInterrupt(true);
    EXPECT_EQ(loader->GetState(), LoaderInterrupted);
    loader->SetInterrupt(false);
    EXPECT_EQ(loader->GetState(), LoaderRunning);
    loader->SetInterrupt(true);
    loader->Stop();
    EXPECT_EQ(loader->GetState(), LoaderStopped);
    loader->SetInterrupt(true);
    EXPECT_EQ(loader->GetState(), LoaderStopped);
    EXPECT_FALSE(loader->WaitWhilePaused());
    EXPECT_FALSE(loader->SyncWithLoading());
    loader->Stop(); // a second stop does nothing
}

TEST(QevDicomLoaderTest, ReadWithoutPathsPostsNothing)
{
    auto loader = QevDicomLoader::CreateInstance();
    auto notifier = std::make_shared<RecordingNotifier>();
    EXPECT_FALSE(loader->AysncReadFolderOrFiles({}, notifier));
    loader->Stop();
    EXPECT_TRUE(notifier->Calls().empty());
}

TEST(QevDicomLoaderTest, ItsThreadsAreNamedLoadingAndScan)
{
    ScratchFolder root;
    WriteImage(root / "a.dcm", "1.2.3.1");
    auto loader = QevDicomLoader::CreateInstance();
    auto notifier = std::make_shared<RecordingNotifier>();
    std::promise<std::string> scanName;
    notifier->onCall = [&](const Call& call) {
        if (call.op == "scanned")
            scanName.set_value(VornDicomCommon::Thread::CurrentName());
    };
    auto loading = std::make_shared<threading_test::ThreadNameCommand>();
    std::future<std::string> loadingName = loading->name.get_future();
    loader->PostLoadingCommand(loading);
    ASSERT_TRUE(loader->AysncReadFolderOrFiles({root.Path().string()}, notifier));
    std::future<std::string> scanned = scanName.get_future();
    ASSERT_EQ(loadingName.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(scanned.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(loadingName.get(), "loading");
    EXPECT_EQ(scanned.get(), "scan");
    loader->Stop();
}

TEST(QevDicomLoaderTest, ReadPostsAScanToTheScanThread)
{
    ScratchFolder root;
    WriteImage(root / "a.dcm", "1.2.3.1");
    auto loader = QevDicomLoader::CreateInstance();
    auto notifier = std::make_shared<RecordingNotifier>();
    std::promise<std::thread::id> scannedOn;
    notifier->onCall = [&](const Call& call) {
        if (call.op == "scanned")
            scannedOn.set_value(std::this_thread::get_id());
    };
    ASSERT_TRUE(loader->AysncReadFolderOrFiles({root.Path().string()}, notifier));
    auto future = scannedOn.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
    loader->Stop();
    EXPECT_EQ(notifier->Count("scanning"), 1u);
}

// The scan's threads and its readers run at the priority of the thread that made the loader (the
// interface's), whatever that is: below it they waited for every other program on a busy machine,
// while the interface's lateness is bounded by the work each turn of its loop does. The thread that
// asked for the scan keeps its own.
TEST(QevDicomLoaderTest, TheScanReadsAtTheInterfacesPriority)
{
    class PriorityNotifier : public RecordingNotifier
    {
    public:
        std::mutex mutex;
        std::vector<int> priorities;

        bool NotifyScanningFolder(const std::shared_ptr<QevDicomImage>& scanned,
                                  const std::vector<std::string>& files) override
        {
            errno = 0;
            const int priority = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
            {
                std::lock_guard<std::mutex> lock(mutex);
                priorities.push_back(errno == 0 ? priority : -100);
            }
            return RecordingNotifier::NotifyScanningFolder(scanned, files);
        }
    };
    ScratchFolder root;
    constexpr int kFolders = 12;
    for (int k = 0; k < kFolders; ++k)
    {
        const std::filesystem::path folder = root.Path() / std::to_string(k);
        std::filesystem::create_directories(folder);
        WriteImage(folder / "a.dcm", "1.2.3." + std::to_string(k + 1));
    }
    errno = 0;
    const int interface = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    ASSERT_EQ(errno, 0);
    auto loader = QevDicomLoader::CreateInstance();
    auto notifier = std::make_shared<PriorityNotifier>();
    ASSERT_TRUE(loader->AysncReadFolderOrFiles({root.Path().string()}, notifier));
    ASSERT_TRUE(WaitFor([&] { return notifier->Count("scanning") == std::size_t(kFolders); }));
    loader->Stop();
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))), interface);
    std::lock_guard<std::mutex> lock(notifier->mutex);
    ASSERT_EQ(notifier->priorities.size(), std::size_t(kFolders));
    for (const int priority : notifier->priorities)
        EXPECT_EQ(priority, interface);
}

// The loader registers the JPEG 2000 codec itself: a JPEG 2000 file arrives with its pixels.
TEST(QevDicomLoaderTest, ScanGivesAJpeg2000ImageWithItsPixels)
{
    ScratchFolder root;
    const std::filesystem::path data = KASTORIN_TESTDATA;
    std::filesystem::copy_file(data / "compressed/ct_small_j2k_lossless.dcm", root / "j2k.dcm");
    auto loader = QevDicomLoader::CreateInstance();
    auto notifier = std::make_shared<ImageKeepingNotifier>();
    ASSERT_TRUE(loader->AysncReadFolderOrFiles({root.Path().string()}, notifier));
    ASSERT_TRUE(WaitFor([&] { return notifier->Count("scanned") == 1; }));
    loader->Stop();

    std::lock_guard<std::mutex> lock(notifier->mutex);
    ASSERT_NE(notifier->image, nullptr);
    ASSERT_NE(notifier->image->GetPixelData(), nullptr);
    EXPECT_EQ(notifier->image->GetRows(), 128);
    EXPECT_EQ(notifier->image->GetColumns(), 128);
    // The uncompressed original's first row, as the toolkit reads it.
    ScratchFolder original;
    std::filesystem::copy_file(data / "ct/ct_small.dcm", original / "ct.dcm");
    auto reference = std::make_shared<ImageKeepingNotifier>();
    auto second = QevDicomLoader::CreateInstance();
    ASSERT_TRUE(second->AysncReadFolderOrFiles({original.Path().string()}, reference));
    ASSERT_TRUE(WaitFor([&] { return reference->Count("scanned") == 1; }));
    second->Stop();
    std::lock_guard<std::mutex> referenceLock(reference->mutex);
    ASSERT_NE(reference->image, nullptr);
    EXPECT_EQ(std::memcmp(notifier->image->GetPixelData(), reference->image->GetPixelData(), 128 * 128 * 2), 0);
}

// With the interrupt flag set, a scan first waits until the loading thread has run everything
// posted before it; without the flag it does not wait.
TEST(QevDicomLoaderTest, SyncWithLoadingWaitsOnlyWhileInterrupted)
{
    auto loader = QevDicomLoader::CreateInstance();
    auto gate = std::make_shared<GateCommand>();
    loader->PostLoadingCommand(gate);
    ASSERT_TRUE(WaitFor([&] { return gate->started.load(); }));

    EXPECT_TRUE(loader->SyncWithLoading()); // not interrupted: at once, the gate still closed
    EXPECT_FALSE(gate->finished);

    loader->SetInterrupt(true);
    std::atomic<bool> returned{false};
    bool gateDoneAtReturn = false;
    std::thread waiter([&] {
        EXPECT_TRUE(loader->SyncWithLoading());
        gateDoneAtReturn = gate->finished;
        returned = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned);
    gate->release = true;
    waiter.join();
    EXPECT_TRUE(gateDoneAtReturn);
    loader->Stop();
}

// Stop while the scan thread waits behind a long load: the barrier is dropped, queued commands
// never run, the scan reports nothing, and Stop returns at once.
TEST(QevDicomLoaderTest, StopReturnsWhileTheScanWaitsBehindALongLoad)
{
    ScratchFolder root;
    WriteImage(root / "a.dcm", "1.2.3.1");
    auto loader = QevDicomLoader::CreateInstance();
    auto gate = std::make_shared<GateCommand>();
    auto queued = std::make_shared<FlagCommand>();
    loader->PostLoadingCommand(gate);
    loader->PostLoadingCommand(queued);
    ASSERT_TRUE(WaitFor([&] { return gate->started.load(); }));
    loader->SetInterrupt(true);
    auto notifier = std::make_shared<RecordingNotifier>();
    ASSERT_TRUE(loader->AysncReadFolderOrFiles({root.Path().string()}, notifier));
    std::this_thread::sleep_for(50ms); // lets the scan reach its wait

    const auto start = std::chrono::steady_clock::now();
    loader->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(gate->finished);
    EXPECT_FALSE(queued->ran);
    EXPECT_TRUE(notifier->Calls().empty());
}

// A file that waits for another to be read (one that takes all a file may) gives up when the loader
// stops, and Stop with a deadline finds the threads ended instead of leaving them waiting.
TEST(QevDicomLoaderTest, StopEndsTheWaitOfAFileBehindAnotherBeingRead)
{
    ScratchFolder root;
    WriteImage(root / "a.dcm", "1.2.3.1");
    PixelBudget& budget = PixelBudget::Instance();
    PixelBudget::Hold other = budget.Reading(budget.MostFileBytes());
    auto loader = QevDicomLoader::CreateInstance();
    auto notifier = std::make_shared<RecordingNotifier>();
    ASSERT_TRUE(loader->AysncReadFolderOrFiles({root.Path().string()}, notifier));
    ASSERT_TRUE(WaitFor([&] { return budget.WaitingReaders() == 1; }, 60s));

    const bool ended = loader->Stop(std::chrono::steady_clock::now() + 60s);
    other.reset(); // lets a file still waiting go on, so that the loader can end
    EXPECT_TRUE(ended);
    EXPECT_EQ(notifier->Count("scanning"), 0u);
}

// So does a file whose decoder waits for the working memory of another, and Stop finds the threads
// ended.
TEST(QevDicomLoaderTest, StopEndsTheWaitOfADecoderBehindAnotherDecoding)
{
    ScratchFolder root;
    KastorinTest::RegisterDicomCodecs();
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(256, 256).FillRamp(7);
    ASSERT_TRUE(writer.WriteFile(root / "a.dcm", EXS_JPEGLSLossless));
    PixelBudget& budget = PixelBudget::Instance();
    const KastorinTest::ProcessMemoryForTest memory(256u << 20);
    // Room for the file's dataset beside it, not for its decoder.
    std::string why;
    PixelBudget::Decoding other =
        budget.ReserveDecoding(0, budget.LeftBytes() - (256u << 10), 1, "Decoded pixel data", why);
    ASSERT_TRUE(other.working) << why;
    auto loader = QevDicomLoader::CreateInstance();
    auto notifier = std::make_shared<RecordingNotifier>();
    ASSERT_TRUE(loader->AysncReadFolderOrFiles({root.Path().string()}, notifier));
    ASSERT_TRUE(WaitFor([&] { return budget.WaitingDecoders() == 1; }, 60s));

    const bool ended = loader->Stop(std::chrono::steady_clock::now() + 60s);
    other.working.reset(); // lets a decoder still waiting go on, so that the loader can end
    EXPECT_TRUE(ended);
    EXPECT_EQ(notifier->Count("scanning"), 0u);
}

TEST(QevDicomLoaderTest, FirstUseOfTheSingletonIsThreadSafeAndItCanBeRenewed)
{
    std::vector<std::shared_ptr<QevDicomLoader>> seen(8);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (std::size_t k = 0; k < seen.size(); ++k) {
        threads.emplace_back([&, k] {
            while (!go)
                std::this_thread::yield();
            seen[k] = QevDicomLoader::GetInstance();
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<std::shared_ptr<QevDicomLoader>>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen[0], QevDicomLoader::GetInstance());

    seen[0]->Stop();
    EXPECT_EQ(QevDicomLoader::GetInstance()->GetState(), LoaderStopped);
    QevDicomLoader::ReleaseInstance();
    seen.clear();
    auto renewed = QevDicomLoader::GetInstance();
    EXPECT_EQ(renewed->GetState(), LoaderRunning);
    auto notifier = std::make_shared<RecordingNotifier>();
    ScratchFolder root;
    ASSERT_TRUE(renewed->AysncReadFolderOrFiles({root.Path().string()}, notifier));
    EXPECT_TRUE(WaitFor([&] { return notifier->Count("scanned") == 1; }));
    renewed->Stop();
    QevDicomLoader::ReleaseInstance();
}

// The last reference may go away inside one of the loader's own commands: the loader is then
// destroyed on its worker without joining it, and nothing touches freed memory.
TEST(QevDicomLoaderTest, DroppedByItsOwnCommand)
{
    auto loader = QevDicomLoader::CreateInstance();
    std::weak_ptr<QevDicomLoader> watch = loader;
    auto gate = std::make_shared<GateCommand>();
    loader->PostLoadingCommand(gate);
    ASSERT_TRUE(WaitFor([&] { return gate->started.load(); }));
    loader.reset();
    EXPECT_FALSE(watch.expired());
    gate->release = true;
    EXPECT_TRUE(WaitFor([&] { return watch.expired(); }));
}
