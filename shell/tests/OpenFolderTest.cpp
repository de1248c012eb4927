// Opening a folder with the real loader: scan thread, loading thread and the main window's
// scheduler together.

#include <gtest/gtest.h>


#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "shell/MainFrm.h"
#include "shell/NavigateContentPanel.h"
#include "shell/NavigatePanel.h"
#include "shell/SeriesPanel.h"
#include "shell/tests/LoadingTestSupport.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

using namespace LoadingTest;

namespace
{
// Serves as the condition for WaitFor, so it is asked again and again until it holds. All three
// parts count: the scan can be over while a series is still loading, and the status text has to be
// back at "Ready" as well.
bool Idle(CMainFrame* main)
{
    return !main->IsScanning() && !main->GetLoadingSeries() && main->GetStatusText() == "Ready";
}

// The image of series `number` of the recipe's study.
ImageRecipe InSeries(ImageRecipe recipe, int number, const std::string& description)
{
    // The series UID is built from the study UID as it is at this moment, so a caller that wants
    // another study must change studyUID before the call. The recipe is a copy, and the caller's
    // own stays as it was.
    recipe.seriesUID = recipe.studyUID + "." + std::to_string(number);
    recipe.seriesDescription = description;
    return recipe;
}
} // namespace

TEST(OpenFolderTest, ShownSeriesLoadsInFullOthersArePreReadUntilClicked)
{
    KastorinTest::TemporaryFolder folder;
    ImageRecipe a = InSeries(StudyImage(), 1, "Shown");
    ImageRecipe b = InSeries(StudyImage(), 2, "Sibling");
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
    // A file that is no image lies among the sibling's slices. If it were counted, the sibling
    // would have 4 pending files instead of 3 and its tile would show 5 images.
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
    // The sibling's 4 files split into 1 image read and 3 still pending, and the tile below shows
    // their sum, 4, before anything is clicked.
    EXPECT_EQ(sibling->GetImageCount(), 1); // its first file, from the scan
    EXPECT_EQ(sibling->GetPendingPreInfoCount(), 3u);
    const SeriesPanel* tile = main->GetNavigatePanel()->GetContent()->FindSeriesPanel(sibling.get());
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->GetImageCountShown(), 4);

    SendSeriesSelected(main, sibling);
    // Idle was already true before the click, so alone it could end the wait before the sibling's
    // load has begun. Asking for the completed load too rules that out.
    ASSERT_TRUE(WaitFor([&] { return Idle(main) && sibling->IsLoadCompleted(); }))
        << main->GetStatusText().toStdString();
    EXPECT_EQ(ActiveSeries(main), sibling);
    EXPECT_EQ(sibling->GetImageCount(), 4);
    EXPECT_FALSE(sibling->HasPendingPreInfos());
    EXPECT_TRUE(main->GetPendingFiles().IsEmpty());
}

// A tree as exports keep it, every patient, study and series in a folder of its own and one
// series with each slice in a folder of its own: the first image of every folder appears in its
// series' tile, the slices spread over folders make one series, and the first series of the walk
// is the one shown.
TEST(OpenFolderTest, ATreeOfFoldersShowsEveryFolderInItsSeriesAndTheFirstSeriesOfTheWalk)
{
    KastorinTest::TemporaryFolder folder;
    ImageRecipe first = InSeries(StudyImage(), 1, "First");
    ImageRecipe spread = InSeries(StudyImage(), 2, "A slice a folder");
    ImageRecipe other = StudyImage();
    other.patientID = "P2";
    other.patientName = "Roe^Richard";
    // The study UID changes before InSeries derives the series UID from it. In the other order
    // this series would get the UID of `first`, since both are number 1, and the two could not be
    // told apart by FindSeries.
    other.studyUID += ".9";
    other = InSeries(other, 1, "Other patient");
    for (int i = 1; i <= 3; ++i)
    {
        // Both series of P1 get the same instance numbers and positions, so their slices differ by
        // series UID and not by place or number.
        first.instanceNumber = spread.instanceNumber = i;
        first.position->z = spread.position->z = i;
        ASSERT_TRUE(WriteImageFile(first, folder.File("P1/STUDY/SERIES1/IM" + std::to_string(i))));
        // Each slice is called IM1 in a folder of its own (S1, S2, S3), so the file name alone
        // does not identify a slice.
        ASSERT_TRUE(WriteImageFile(spread, folder.File("P1/STUDY/SERIES2/S" + std::to_string(i) + "/IM1")));
    }
    ASSERT_TRUE(WriteImageFile(other, folder.File("P2/STUDY/SERIES1/IM1")));

    LoadingApp app;
    app.forwardLoads = true;
    ASSERT_TRUE(app.Start(false));
    CMainFrame* main = app.Main();
    ASSERT_TRUE(app.LoadFolderOrFiles({folder.Path()}, false));
    // Nothing is clicked in this test, yet no file may stay pending: `first` is the shown series
    // and loads in full, while the other two have one file in each folder, which the scan reads.
    ASSERT_TRUE(WaitFor([&] { return Idle(main) && main->GetPendingFiles().IsEmpty(); }))
        << main->GetStatusText().toStdString();

    const auto package = app.GetDicomPackage();
    EXPECT_EQ(package->GetPatients().size(), 2u);
    ASSERT_EQ(package->GetAllSeries().size(), 3u);
    const std::pair<const ImageRecipe*, int> expected[] = {{&first, 3}, {&spread, 3}, {&other, 1}};
    for (const auto& [recipe, images] : expected)
    {
        const SeriesPtr series = package->FindSeries(recipe->seriesUID);
        ASSERT_NE(series, nullptr) << recipe->seriesDescription;
        EXPECT_EQ(series->GetImageCount(), images) << recipe->seriesDescription;
        EXPECT_TRUE(series->IsLoadCompleted()) << recipe->seriesDescription;
        const SeriesPanel* tile = main->GetNavigatePanel()->GetContent()->FindSeriesPanel(series.get());
        ASSERT_NE(tile, nullptr) << recipe->seriesDescription;
        EXPECT_EQ(tile->GetImageCountShown(), images) << recipe->seriesDescription;
        const std::vector<unsigned char>& thumbnail = tile->GetThumbnail();
        // A blank tile could be all black or all white, so a single byte strictly between 0 and
        // 255 is taken as the sign of a drawn image.
        EXPECT_TRUE(std::any_of(thumbnail.begin(), thumbnail.end(),
                                [](unsigned char byte) { return byte != 0 && byte != 255; }))
            << recipe->seriesDescription << ": its tile shows no image";
    }
    EXPECT_EQ(ActiveSeries(main), package->FindSeries(first.seriesUID));
}
