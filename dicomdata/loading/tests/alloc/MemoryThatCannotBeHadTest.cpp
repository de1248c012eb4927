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
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TestImages.h"
#include "foundation/testsupport/FailingAllocations.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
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
