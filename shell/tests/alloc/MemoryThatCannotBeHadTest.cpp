// Memory the budget lets through but the system does not give (another program took it, or the
// address space is spent): the allocator fails as the test says. This executable replaces the
// global new and delete for it, apart from the shell's other tests, which keep the sanitizer's
// checks of how memory is given back.

#include <gtest/gtest.h>

#include "dicomdata/loading/FinalReport.h"
#include "dicomdata/loading/LoadedPayload.h"
#include "foundation/Thread.h"
#include "foundation/testsupport/FailingAllocations.h"
#include "platform/MessageReceiver.h"
#include "platform/WindowMessages.h"
#include "shell/AyncLoadingNotifier.h"
#include "shell/MainWindowLink.h"
#include "shell/VornDicomViewer.h"
#include "shell/tests/LoadingTestSupport.h"
#include "shell/tests/SmallVolumeTest.h"

#include <QCoreApplication>

#include <memory>
#include <string>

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
