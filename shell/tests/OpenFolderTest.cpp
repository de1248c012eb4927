// Opening a folder with the real loader: scan thread, loading thread and the main window's
// scheduler together.

#include <gtest/gtest.h>


#include "dicomdata/QevDicomPackage.h"
#include "dicomdata/QevDicomSeries.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "shell/MainFrm.h"
#include "shell/NavigateContentPanel.h"
#include "shell/NavigatePanel.h"
#include "shell/SeriesPanel.h"
#include "shell/tests/LoadingTestSupport.h"

#include <fstream>
#include <functional>
#include <string>

using namespace LoadingTest;

namespace
{
bool Idle(CMainFrame* main)
{
    return !main->IsScanning() && !main->GetLoadingSeries() && main->GetStatusText() == "Ready";
}
} // namespace

TEST(OpenFolderTest, ShownSeriesLoadsInFullOthersArePreReadUntilClicked)
{
    KastorinTest::TemporaryFolder folder;
    ImageRecipe a = StudyImage();
    a.seriesUID = a.studyUID + ".1";
    a.seriesDescription = "Shown";
    ImageRecipe b = a;
    b.seriesUID = a.studyUID + ".2";
    b.seriesDescription = "Sibling";
    for (int i = 1; i <= 5; ++i)
    {
        a.instanceNumber = i;
        a.position->z = i;
        ASSERT_TRUE(WriteImageFile(a, folder.File("a/IM" + std::to_string(i))));
    }
    for (int i = 1; i <= 4; ++i)
    {
        b.instanceNumber = i;
        b.position->z = i;
        ASSERT_TRUE(WriteImageFile(b, folder.File("b/IM" + std::to_string(i))));
    }
    std::ofstream(folder.File("b/notes.txt")) << "not DICOM";

    LoadingApp app;
    app.forwardLoads = true;
    ASSERT_TRUE(app.Start(false));
    CMainFrame* main = app.Main();
    ASSERT_TRUE(app.LoadFolderOrFiles({folder.Path()}, false));
    ASSERT_TRUE(WaitFor([&] { return Idle(main); })) << main->GetStatusText().toStdString();

    const auto package = app.GetDicomPackage();
    const SeriesPtr shown = package->FindSeries(a.seriesUID);
    const SeriesPtr sibling = package->FindSeries(b.seriesUID);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(ActiveSeries(main), shown);
    EXPECT_EQ(shown->GetImageCount(), 5);
    EXPECT_TRUE(shown->IsLoadCompleted());
    EXPECT_EQ(sibling->GetImageCount(), 1); // its first file, from the scan
    EXPECT_EQ(sibling->GetPendingPreInfoCount(), 3u);
    const SeriesPanel* tile = main->GetNavigatePanel()->GetContent()->FindSeriesPanel(sibling.get());
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->GetImageCountShown(), 4);

    SendSeriesSelected(main, sibling);
    ASSERT_TRUE(WaitFor([&] { return Idle(main) && sibling->IsLoadCompleted(); }))
        << main->GetStatusText().toStdString();
    EXPECT_EQ(ActiveSeries(main), sibling);
    EXPECT_EQ(sibling->GetImageCount(), 4);
    EXPECT_FALSE(sibling->HasPendingPreInfos());
    EXPECT_TRUE(main->GetPendingFiles().IsEmpty());
}
