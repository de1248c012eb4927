// Memory the budget lets through but the system does not give (another program took it, or the
// address space is spent): the allocator fails as the test says. This executable replaces the
// global new and delete for it, apart from the library's other tests, which keep the sanitizer's
// checks of how memory is given back.

#include "dcmtk/config/osconfig.h"

#include "dicomdata/loading/ILoadingReportReceiver.h"
#include "dicomdata/loading/LoadedPayload.h"
#include "dicomdata/loading/LoadingPayload.h"
#include "dicomdata/loading/LoadingReportNotifier.h"
#include "dicomdata/loading/PreLoadedPayload.h"
#include "dicomdata/loading/PreLoadingPayload.h"
#include "dicomdata/loading/QevDicomLoader.h"
#include "dicomdata/loading/ScanningFolderPayload.h"
#include "dicomdata/loading/dicom_loading_command.h"
#include "dicomdata/memory/MemoryRefusals.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/reading/FileBytes.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "dicomdata/testsupport/TestImages.h"
#include "foundation/testsupport/FailingAllocations.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

// Voxels that cannot be allocated end the build as voxels that do not fit do, never the caller.
TEST(VolumeBuild, VoxelsThatCannotBeAllocatedAreNotBuiltAndSayWhy)
{
    const auto series = KastorinTest::MakeSeries(KastorinTest::MakeSlices(KastorinTest::ImageRecipe(), 300, 1.0));
    const std::uint64_t before = QevDatapackage::PixelBudget::Instance().HeldBytes();
    std::string why;
    {
        const KastorinTest::FailingAllocations full(300 * 16 * 2);
        EXPECT_EQ(series->BuildVolumes(nullptr, &why), QevDatapackage::VolumeCheckTooLarge);
        EXPECT_GE(full.GetFailures(), 1u);
    }
    EXPECT_EQ(why, "The volume of 9600 bytes could not be allocated");
    EXPECT_EQ(series->GetVolumeCount(), 0);
    EXPECT_EQ(QevDatapackage::PixelBudget::Instance().HeldBytes(), before);
    EXPECT_EQ(series->BuildVolumes(), QevDatapackage::VolumeCheckSuccess);
}

namespace
{

struct Command : QevDatapackage::LoaderCommandBase
{
    using LoaderCommandBase::RunToItsEnd;
    bool Execute() override { return false; }
};

} // namespace

// A command whose work fails while no memory at all can be had still makes its final report (the
// application would wait for it for good), and nothing leaves it; only its log line may be lost.
TEST(LoadingCommandMemory, AFailureWhileNoMemoryCanBeHadStillMakesTheFinalReport)
{
    const std::runtime_error unexpected("the disc went away"); // its text made before
    for (const bool memory : {true, false})
    {
        bool ended = false;
        const std::function<bool()> work = [&]() -> bool {
            if (memory)
                throw std::bad_alloc();
            throw unexpected;
        };
        const std::function<void()> end = [&] { ended = true; };
        bool result = true;
        bool escaped = false;
        {
            const KastorinTest::FailingAllocations none(1);
            try
            {
                result = Command::RunToItsEnd("TestCommand", work, end);
            }
            catch (...)
            {
                escaped = true;
            }
        }
        EXPECT_FALSE(escaped) << memory;
        EXPECT_FALSE(result) << memory;
        EXPECT_TRUE(ended) << memory;
    }
}

namespace
{

// The main window's end of the reports: it keeps the final ones in room made before, so that
// taking one needs no memory; the others it drops.
class FinalReceiver : public QevDatapackage::ILoadingReportReceiver
{
public:
    FinalReceiver()
    {
        preLoaded.reserve(4);
        loaded.reserve(4);
    }

    int scanned = 0;
    std::vector<std::unique_ptr<PreLoadedPayload>> preLoaded;
    std::vector<std::unique_ptr<LoadedPayload>> loaded;

    bool PostScanningFolder(std::unique_ptr<ScanningFolderPayload>) override { return false; }
    bool PostScannedFolder() override { return ++scanned > 0; }
    bool PostPreLoadingFiles(std::unique_ptr<PreLoadingPayload>) override { return false; }
    bool PostPreLoadedFiles(std::unique_ptr<PreLoadedPayload> payload) override
    {
        preLoaded.push_back(std::move(payload));
        return true;
    }
    bool PostLoadingImages(std::unique_ptr<LoadingPayload>) override { return false; }
    bool PostLoadedImages(std::unique_ptr<LoadedPayload> payload) override
    {
        loaded.push_back(std::move(payload));
        return true;
    }
};

} // namespace

// Each command's final report is made with the command, so a command that finds no memory at all
// still posts it through the application's notifier, whose reports otherwise make their payload
// (and copy the series UID) as they are posted.
TEST(LoadingCommandMemory, AFinalReportMadeWithTheCommandIsPostedWhenNoMemoryCanBeHad)
{
    const auto loader = QevDatapackage::QevDicomLoader::CreateInstance();
    const std::string series = "1.2.826.0.1.3680043.2.1143.77";
    const std::vector<std::string> files = {"/nonexistent/a.dcm", "/nonexistent/b.dcm"};
    for (const std::string kind : {"scan", "pre-load", "load"})
    {
        const auto receiver = std::make_shared<FinalReceiver>();
        const auto notifier = std::make_shared<QevDatapackage::LoadingReportNotifier>(receiver);
        std::shared_ptr<QevDatapackage::LoaderCommandBase> command;
        if (kind == "scan")
            command = std::make_shared<QevDatapackage::ScanningFilesCommand>(files, notifier);
        else if (kind == "pre-load")
            command = std::make_shared<QevDatapackage::PreLoadingCommand>(series, files, notifier);
        else
            command = std::make_shared<QevDatapackage::LoadingDicomCommand>(
                series, std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>(), files, notifier);
        command->SetLoader(loader);
        bool result = true;
        std::uint64_t failures = 0;
        {
            const KastorinTest::FailingAllocations none(1);
            result = command->Execute();
            failures = none.GetFailures();
        }
        EXPECT_FALSE(result) << kind;
        EXPECT_GE(failures, 1u) << kind;
        EXPECT_EQ(receiver->scanned, kind == "scan" ? 1 : 0) << kind;
        ASSERT_EQ(receiver->preLoaded.size(), kind == "pre-load" ? 1u : 0u) << kind;
        ASSERT_EQ(receiver->loaded.size(), kind == "load" ? 1u : 0u) << kind;
        for (const auto& end : receiver->preLoaded)
        {
            EXPECT_EQ(end->seriesUID, series);
            EXPECT_TRUE(end->files.empty());
        }
        for (const auto& end : receiver->loaded)
        {
            EXPECT_EQ(end->seriesUID, series);
            EXPECT_TRUE(end->files.empty() && end->preInfos.empty());
        }
    }
    loader->Stop();
}

namespace
{

// The images a command reported, in order, and whether it made its final report.
class ImagesReported : public QevDatapackage::ILoadingNotifier
{
public:
    std::vector<int> Instances() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_instances;
    }
    bool Ended() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_ended;
    }

    bool NotifyScanningFolder(const std::shared_ptr<QevDatapackage::QevDicomImage>& image,
                              const std::vector<std::string>&) override
    {
        return Add({image});
    }
    bool NotifyScannedFolder() override { return End(); }
    bool NotifyPreLoadingFiles(const std::shared_ptr<QevDatapackage::QevDicomImage>& image,
                               const std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>&,
                               const std::uint64_t&) override
    {
        return Add({image});
    }
    bool NotifyPreLoadingInfos(const std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>&,
                               const std::uint64_t&) override
    {
        return true;
    }
    bool NotifyPreLoadedFiles(const std::string&, const std::vector<std::string>&) override { return End(); }
    bool NotifyLoadingImages(const std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>>& images,
                             const std::uint64_t&) override
    {
        return Add(images);
    }
    bool NotifyLoadedImages(const std::string&, const std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>&,
                            const std::vector<std::string>&) override
    {
        return End();
    }

private:
    bool Add(const std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>>& images)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& image : images)
            m_instances.push_back(image ? image->GetInstanceNumber() : -1);
        return true;
    }
    bool End()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        return true;
    }

    mutable std::mutex m_mutex;
    std::vector<int> m_instances;
    bool m_ended = false;
};

// What makes a slice need an allocation of a block's size.
enum class Need
{
    Nothing,
    Blocks, ///< 1024 x 512, a megabyte: read through blocks of the file, each an allocation of its own
    Value,  ///< a private value of 200 KB, read whole: the toolkit's memory for it
};

// Instance `instance` of one series at `path`, a slice of 16 x 16 unless `need` says otherwise.
void WriteSlice(const std::string& path, int instance, Need need)
{
    KastorinTest::ImageRecipe recipe;
    recipe.rows = need == Need::Blocks ? 1024 : 16;
    recipe.columns = need == Need::Blocks ? 512 : 16;
    recipe.instanceNumber = instance;
    KastorinTest::DicomTestWriter writer = KastorinTest::WriterFor(recipe);
    if (need == Need::Value)
    {
        const std::vector<Uint8> value(200 * 1024, 0x5A);
        writer.Dataset().putAndInsertString(DcmTag(0x0009, 0x0010, EVR_LO), "KASTORIN TEST");
        ASSERT_TRUE(writer.Dataset()
                        .putAndInsertUint8Array(DcmTag(0x0009, 0x1001, EVR_OB), value.data(),
                                                static_cast<unsigned long>(value.size()))
                        .good());
    }
    ASSERT_TRUE(writer.WriteFile(path));
}

} // namespace

// Memory the system does not give while one file is read refuses that file alone: its command reads
// the others, before and after it, and ends as usual; the status line hears of the file through the
// refusals' count. Loading a series, the second of three meets it (in our reading, or where the
// toolkit reserves a value); scanning a folder, its first: the scan reports the first image after it.
TEST(LoadingCommandMemory, AFileThatMeetsNoMemoryIsRefusedAloneAndTheOthersAreRead)
{
    KastorinTest::RegisterDicomCodecs();
    const auto loader = QevDatapackage::QevDicomLoader::CreateInstance();
    // Every allocation of a block's size fails: a file of a megabyte meets it, one of a kilobyte not.
    const std::size_t failing = QevDatapackage::FileBlocks::kBlockBytes - 4096;
    for (const std::string kind : {"load", "load a value", "scan"})
    {
        SCOPED_TRACE(kind);
        KastorinTest::TemporaryFolder folder;
        const std::vector<std::string> files = {folder.File("1.dcm"), folder.File("2.dcm"), folder.File("3.dcm")};
        const int needing = kind == "scan" ? 0 : 1;
        for (int k = 0; k < 3; ++k)
            WriteSlice(files[static_cast<std::size_t>(k)], k + 1,
                       k != needing             ? Need::Nothing
                       : kind == "load a value" ? Need::Value
                                                : Need::Blocks);
        const auto notifier = std::make_shared<ImagesReported>();
        std::shared_ptr<QevDatapackage::LoaderCommandBase> command;
        if (kind != "scan")
            command = std::make_shared<QevDatapackage::LoadingDicomCommand>(
                "1.2.3.100", std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>(), files, notifier);
        else
            command = std::make_shared<QevDatapackage::ScanningFilesCommand>(std::vector<std::string>{folder.Path()},
                                                                             notifier);
        command->SetLoader(loader);
        QevDatapackage::MemoryRefusals::Take();
        bool result = false;
        std::uint64_t failures = 0;
        {
            const KastorinTest::FailingAllocations blocks(failing);
            result = command->Execute();
            failures = blocks.GetFailures();
        }
        const QevDatapackage::MemoryRefusals::Tally refused = QevDatapackage::MemoryRefusals::Take();
        EXPECT_GE(failures, 1u);
        EXPECT_TRUE(result) << "gave up its rest";
        EXPECT_TRUE(notifier->Ended());
        EXPECT_EQ(notifier->Instances(), kind != "scan" ? std::vector<int>({1, 3}) : std::vector<int>({2}));
        EXPECT_EQ(refused.notRead, 1u);
        EXPECT_EQ(refused.Files(), 0u);
    }
    loader->Stop();
}
