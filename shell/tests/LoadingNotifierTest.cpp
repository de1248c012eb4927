#include <gtest/gtest.h>

#include <QCoreApplication>

#include "dicomdata/loading/LoadedPayload.h"
#include "dicomdata/loading/ScanningFolderPayload.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "platform/MessageReceiver.h"
#include "platform/WindowMessages.h"
#include "shell/AyncLoadingNotifier.h"
#include "shell/DataNotifier.h"
#include "shell/MainFrm.h"
#include "shell/MainWindowLink.h"
#include "shell/NavigateContentPanel.h"
#include "shell/NavigatePanel.h"
#include "shell/PatientPanel.h"
#include "shell/SeriesPanel.h"
#include "shell/tests/LoadingTestSupport.h"

#include <memory>
#include <string>
#include <vector>

using namespace LoadingTest;

namespace
{
// Owns the payload, so it can still be examined after the receiver's callback has returned.
struct Received
{
    unsigned int message = 0;
    std::intptr_t lParam = 0;
    std::unique_ptr<MessagePayload> payload;
};

// Stands in for the main window: whatever is posted to it is kept.
struct MainWindowStandIn
{
    MainWindowStandIn() { MainWindowLink::SetHandle(receiver.Handle()); }
    // Runs before the members are destroyed, so the link never names a receiver that is already
    // gone.
    ~MainWindowStandIn() { MainWindowLink::SetHandle(ReceiverHandle()); }

    // Declared before the receiver, so it is built first and destroyed last; the callback writes
    // into it.
    std::vector<Received> received;
    MessageReceiver receiver{[this](unsigned int message, std::uintptr_t, std::intptr_t lParam,
                                    std::unique_ptr<MessagePayload> payload) {
        received.push_back({message, lParam, std::move(payload)});
    }};
};
} // namespace

TEST(AyncLoadingNotifierTest, PostsOneRecordWithCopiesTaggedWithItsWorkspace)
{
    MainWindowStandIn main;
    AyncLoadingNotifier notifier;
    const auto image = MakeImage(StudyImage());
    std::vector<std::string> files{"/a/2", "/a/3"};
    EXPECT_TRUE(notifier.NotifyScanningFolder(image, files));
    files.clear(); // the loader reuses its lists at once
    const std::vector<HeaderPtr> headers = MakeHeaders(StudyImage(), 2);
    EXPECT_TRUE(notifier.NotifyLoadedImages("1.2.3", headers, {"/a/4"}));
    QCoreApplication::processEvents();

    ASSERT_EQ(main.received.size(), 2u);
    EXPECT_EQ(main.received[0].message, WM_SCANNING_FOLDER);
    EXPECT_EQ(static_cast<std::uint64_t>(main.received[0].lParam), MainWindowLink::CurrentWorkspace());
    auto scanning = TakePayload<ScanningFolderPayload>(main.received[0].payload);
    ASSERT_NE(scanning, nullptr);
    // Compares pointers: the record shares the image itself, while the list of files is a copy
    // that survived the clear() above.
    EXPECT_EQ(scanning->image, image);
    EXPECT_EQ(scanning->files, (std::vector<std::string>{"/a/2", "/a/3"}));
    EXPECT_EQ(main.received[1].message, WM_LOADED_IMAGES);
    auto loaded = TakePayload<LoadedPayload>(main.received[1].payload);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->seriesUID, "1.2.3");
    EXPECT_EQ(loaded->preInfos, headers);
    EXPECT_EQ(loaded->files, (std::vector<std::string>{"/a/4"}));
}

TEST(AyncLoadingNotifierTest, PostsNothingWhenEmptyWithoutMainWindowOrForAReplacedWorkspace)
{
    const auto image = MakeImage(StudyImage());
    {
        MainWindowStandIn main;
        AyncLoadingNotifier notifier;
        // Without an image the report is refused although it has a file; the next two are refused
        // for their empty lists although their counts are not zero.
        EXPECT_FALSE(notifier.NotifyScanningFolder(nullptr, {"/a"}));
        EXPECT_FALSE(notifier.NotifyPreLoadingInfos({}, 3));
        EXPECT_FALSE(notifier.NotifyLoadingImages({}, 1));

        MainWindowLink::NewWorkspace(); // an open without append replaced the one it was made for
        // This notifier keeps the workspace it was made in, so a real image and even the end of
        // the scan are now refused. The temporary one below belongs to the new workspace and may
        // post.
        EXPECT_FALSE(notifier.NotifyScanningFolder(image, {}));
        EXPECT_FALSE(notifier.NotifyScannedFolder());
        EXPECT_TRUE(AyncLoadingNotifier().NotifyScannedFolder());
        QCoreApplication::processEvents();
        // Of the six reports above, only the one from the new notifier arrived.
        ASSERT_EQ(main.received.size(), 1u);
        EXPECT_EQ(main.received[0].message, WM_SCANNED_FOLDER);
    }
    // Made in the current workspace, so the missing window handle is what makes it refuse.
    AyncLoadingNotifier notifier; // the main window has gone
    EXPECT_FALSE(notifier.NotifyScannedFolder());
    EXPECT_FALSE(notifier.NotifyLoadedImages("1.2.3", {}, {}));
}

TEST(DataNotifierTest, TilesFollowTheTreesDisplayOrderAndNothingHappensWithoutAPane)
{
    LoadingApp app;
    ASSERT_TRUE(app.Start());
    app.Main()->ShowNavigatePanel();
    app.Main()->show(); // tiles are made for what the pane shows
    app.BeginOpen();
    const auto package = app.GetDicomPackage();
    const auto notifier = std::make_shared<DataNotifier>(app.Main());
    ImageRecipe later = StudyImage(), earlier = StudyImage(), other = StudyImage();
    // The series ending in .2 is added first and the one ending in .1 second, so the rows below
    // can only be right if tiles are placed by tree order and not by arrival.
    later.seriesUID = later.studyUID + ".2";
    earlier.seriesUID = earlier.studyUID + ".1";
    other.patientID = "P0";
    other.studyUID = "1.2.826.0.1.3680043.10.7.9";
    other.seriesUID = other.studyUID + ".1";
    for (const ImageRecipe& recipe : {later, earlier, other})
        package->AddImages({MakeImage(recipe)}, notifier);
    package->AddImages({MakeImage(later)}, notifier); // a series that grew keeps its tile

    NavigateContentPanel* content = app.Main()->GetNavigatePanel()->GetContent();
    const auto& blocks = content->GetBlocks();
    ASSERT_EQ(blocks.size(), 2u); // patients in arrival order
    ASSERT_EQ(blocks[0]->studies.size(), 1u);
    const auto& rows = blocks[0]->studies[0]->series;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->series.lock(), package->FindSeries(earlier.seriesUID));
    const SeriesPtr grown = package->FindSeries(later.seriesUID);
    EXPECT_EQ(rows[1]->series.lock(), grown);
    ASSERT_NE(content->FindSeriesPanel(grown.get()), nullptr);
    // One image came from the loop and one from the repeated add, which updated the existing tile
    // and left the study with two rows.
    EXPECT_EQ(content->FindSeriesPanel(grown.get())->GetImageCountShown(), 2);
    EXPECT_EQ(blocks[1]->patient.lock(), package->GetPatient("P0"));
    // Both ways of asking must agree: the panel's real position and the rectangle the content
    // computes for the series, each 221 from the top.
    EXPECT_EQ(content->FindSeriesPanel(grown.get())->geometry().top(), 51 + 51 + 119);
    EXPECT_EQ(content->GetSeriesRect(grown.get()).top(), 51 + 51 + 119);

    // The package must take in the patient even when its notifier has no pane to add tiles to, and
    // the notifier must not create one.
    CMainFrame bare; // never loaded: no pane
    auto other2 = std::make_shared<QevDatapackage::QevDicomPackage>();
    other2->AddImages({MakeImage(StudyImage())}, std::make_shared<DataNotifier>(&bare));
    EXPECT_EQ(bare.GetNavigatePanel(), nullptr);
    EXPECT_EQ(other2->GetPatients().size(), 1u);
}
