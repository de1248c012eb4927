// Memory the budget lets through but the system does not give (another program took it, or the
// address space is spent): the allocator fails as the test says. This executable replaces the
// global new and delete for it, apart from the shell's other tests, which keep the sanitizer's
// checks of how memory is given back.

#include <gtest/gtest.h>

#include "foundation/Thread.h"
#include "foundation/testsupport/FailingAllocations.h"
#include "shell/VornDicomViewer.h"
#include "shell/tests/LoadingTestSupport.h"
#include "shell/tests/SmallVolumeTest.h"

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
