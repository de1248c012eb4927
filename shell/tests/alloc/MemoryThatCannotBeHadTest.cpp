// Memory the budget lets through but the system does not give (another program took it, or the
// address space is spent): the allocator fails as the test says. This executable replaces the
// global new and delete for it, apart from the shell's other tests, which keep the sanitizer's
// checks of how memory is given back.

#include <gtest/gtest.h>

#include "dicomdata/loading/FinalReport.h"
#include "dicomdata/loading/LoadedPayload.h"
#include "dicomdata/reading/FileBytes.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "dicomdata/testsupport/TestImages.h"
#include "foundation/Thread.h"
#include "foundation/testsupport/FailingAllocations.h"
#include "platform/MessageReceiver.h"
#include "platform/WindowMessages.h"
#include "shell/AyncLoadingNotifier.h"
#include "shell/LoadingProgressText.h"
#include "shell/MainFrm.h"
#include "shell/MainWindowLink.h"
#include "shell/VornDicomViewer.h"
#include "shell/tests/LoadingTestSupport.h"
#include "shell/tests/ShellTestSupport.h"
#include "shell/tests/SmallVolumeTest.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using LoadingTest::Press;
using LoadingTest::WaitFor;

// The volume thread meets memory it cannot have (the budget let the volume through, the system
// does not give it): it gives up, says why in the status bar, keeps nothing, and the viewer goes
// on; F4 once there is memory opens the window.
TEST_F(SmallVolumeTest, AVolumeBuildWhoseMemoryCannotBeHadGivesUpAndSaysWhy)
{
    {
        const KastorinTest::FailingAllocations full(volumeBytes);
        ASSERT_TRUE(Press(main, Qt::Key_F4));
        ASSERT_TRUE(WaitFor([&] { return !app.GetVolumeBuildSeries(); }));
        EXPECT_GE(full.GetFailures(), 1u);
    }
    EXPECT_EQ(main->GetStatusText().toStdString(),
              "The volume of " + std::to_string(volumeBytes) + " bytes could not be allocated");
    EXPECT_TRUE(app.GetExtraFrames().empty());
    EXPECT_EQ(series->GetVolumeCount(), 0);
    ASSERT_TRUE(Press(main, Qt::Key_F4));
    EXPECT_TRUE(WaitFor([&] { return app.GetExtraFrames().size() == 1u; }));
}

// The volume thread finds no memory at all, not even for the reason it gives up: its end still
// reaches the viewer, the status bar says why, and F4 once there is memory opens the window.
TEST_F(SmallVolumeTest, AVolumeBuildThatFindsNoMemoryAtAllStillEndsAndSaysWhy)
{
    VornDicomCommon::Thread::SetStartHook([] {
        if (VornDicomCommon::Thread::CurrentName() == "volume")
            KastorinTest::FailingAllocations::OnThisThread(32);
    });
    const bool pressed = Press(main, Qt::Key_F4);
    const bool ended = pressed && WaitFor([&] { return !app.GetVolumeBuildSeries(); });
    VornDicomCommon::Thread::SetStartHook(nullptr);
    ASSERT_TRUE(pressed);
    ASSERT_TRUE(ended);
    EXPECT_EQ(main->GetStatusText().toStdString(), "The memory the volume needs could not be had");
    EXPECT_TRUE(app.GetExtraFrames().empty());
    EXPECT_EQ(series->GetVolumeCount(), 0);
    ASSERT_TRUE(Press(main, Qt::Key_F4));
    EXPECT_TRUE(WaitFor([&] { return app.GetExtraFrames().size() == 1u; }));
}

// The application's notifier makes a loading command's final message with the command: posted
// when no memory at all can be had, it still reaches the main window with its series.
TEST(LoadingNotifierMemory, AFinalReportMadeBeforeReachesTheMainWindowWhenNoMemoryCanBeHad)
{
    unsigned int received = 0;
    std::string series;
    MessageReceiver main(
        [&](unsigned int message, std::uintptr_t, std::intptr_t, std::unique_ptr<MessagePayload> payload) {
            received = message;
            if (const auto loaded = TakePayload<LoadedPayload>(payload))
                series = loaded->seriesUID;
        });
    MainWindowLink::SetHandle(main.Handle());
    AyncLoadingNotifier notifier;
    const std::unique_ptr<QevDatapackage::FinalReport> end = notifier.PrepareLoadedImages("1.2.826.0.1.3680043.2.7");
    ASSERT_TRUE(end);
    bool posted = false;
    {
        const KastorinTest::FailingAllocations none(1);
        posted = end->Post();
    }
    QCoreApplication::sendPostedEvents();
    MainWindowLink::SetHandle(ReceiverHandle());
    EXPECT_TRUE(posted);
    EXPECT_EQ(received, static_cast<unsigned int>(WM_LOADED_IMAGES));
    EXPECT_EQ(series, "1.2.826.0.1.3680043.2.7");
    EXPECT_FALSE(end->Post()) << "posted once";
}

// The second of three slices meets memory the system does not give while it is read: the first and
// the third are shown, and the status line names the file not read for want of memory.
TEST(OpenMemory, AFileThatMeetsNoMemoryIsNamedOnTheStatusLineAndTheOthersAreShown)
{
    KastorinTest::TemporaryFolder folder;
    for (int k = 1; k <= 3; ++k)
    {
        KastorinTest::ImageRecipe recipe;
        // The second a megabyte, read through blocks of the file, each an allocation of its own.
        recipe.rows = k == 2 ? 1024 : 16;
        recipe.columns = k == 2 ? 512 : 16;
        recipe.instanceNumber = k;
        ASSERT_TRUE(KastorinTest::WriteImageFile(recipe, folder.File("IM" + std::to_string(k) + ".dcm")));
    }
    ShellTest::QuietViewerApp app;
    std::uint64_t failures = 0;
    {
        const KastorinTest::FailingAllocations blocks(QevDatapackage::FileBlocks::kBlockBytes - 4096);
        ASSERT_TRUE(app.InitInstance({"kastorin", QString::fromStdString(folder.Path())}));
        CMainFrame* main = app.GetMainFrame();
        ASSERT_TRUE(WaitFor([&] { return !main->IsScanning() && !main->GetLoadingSeries(); }));
        failures = blocks.GetFailures();
    }
    EXPECT_GE(failures, 1u);
    QevDatapackage::MemoryRefusals::Tally notRead;
    notRead.notRead = 1;
    EXPECT_EQ(app.GetMainFrame()->GetStatusText().toStdString(),
              std::string(StatusText::kReady) + ". " + MemoryShortText(notRead));
    const auto series = app.GetDicomPackage()->GetAllSeries();
    ASSERT_EQ(series.size(), 1u);
    std::vector<int> instances;
    for (const auto& image : series.front()->GetImages())
        instances.push_back(image->GetInstanceNumber());
    std::sort(instances.begin(), instances.end());
    EXPECT_EQ(instances, std::vector<int>({1, 3}));
}
