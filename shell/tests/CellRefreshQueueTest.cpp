// Refreshes that several reports ask of a cell in one turn of the event loop are done once, on
// the next turn, and keep the image the cell showed before the first of them.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "shell/CellRefreshQueue.h"
#include "shell/tests/LoadingTestSupport.h"

#include <functional>
#include <memory>
#include <string>

using namespace LoadingTest;

namespace
{
struct MergeCase
{
    const char* name;
    // What happens to the cell between the asks and the next turn.
    void (*meanwhile)(SeriesCell& cell, const SeriesPtr& other);
    int expectedIndex; // -1: the cell shows the other series, untouched
};

class CellRefreshMergeTest : public ::testing::TestWithParam<MergeCase>
{
};

// Runs `asks` inside a running event loop, then the loop's next turn. The loop ends behind what
// the asks posted, not on a timer, which a loaded machine could fire first.
void InATurn(const std::function<void()>& asks)
{
    QEventLoop loop;
    QMetaObject::invokeMethod(
        &loop,
        [&] {
            asks();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

TEST_P(CellRefreshMergeTest, TheFirstAskOfATurnNamesTheImageKept)
{
    QevDatapackage::QevDicomPackage package;
    ImageRecipe recipe = StudyImage();
    const std::vector<ImagePtr> slices = MakeImages(recipe, 1, 5);
    package.AddImages({slices[4]}, nullptr);
    const SeriesPtr series = package.GetSeries(recipe.seriesUID, recipe.studyUID, recipe.patientID);
    ImageRecipe otherRecipe = StudyImage();
    otherRecipe.seriesUID += "9";
    package.AddImages({MakeImage(otherRecipe)}, nullptr);
    const SeriesPtr other = package.GetSeries(otherRecipe.seriesUID, otherRecipe.studyUID, otherRecipe.patientID);
    const auto cell = std::make_shared<SeriesCell>();
    cell->Show(series);

    CellRefreshQueue queue;
    InATurn([&] {
        // Each report inserts a slice before the one shown and asks with what the cell shows
        // then; the cell is not touched until the next turn.
        for (int i = 3; i >= 0; --i)
        {
            const ImagePtr shown = cell->GetImage();
            package.AddImages({slices[static_cast<std::size_t>(i)]}, nullptr);
            queue.AskRefresh(cell, series, shown);
            EXPECT_EQ(cell->GetImageIndex(), 0);
        }
        EXPECT_EQ(queue.GetPendingCount(), 1u);
        GetParam().meanwhile(*cell, other);
    });

    EXPECT_EQ(queue.GetPendingCount(), 0u);
    if (GetParam().expectedIndex < 0)
    {
        EXPECT_EQ(cell->GetSeries(), other);
        EXPECT_EQ(cell->GetImageIndex(), 0);
        return;
    }
    EXPECT_EQ(cell->GetSeries(), series);
    EXPECT_EQ(cell->GetImageIndex(), GetParam().expectedIndex);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CellRefreshMergeTest,
    ::testing::Values(MergeCase{"KeepsTheSliceShownBeforeTheReports", [](SeriesCell&, const SeriesPtr&) {}, 4},
                      MergeCase{"APageTurnedMeanwhileStands",
                                [](SeriesCell& cell, const SeriesPtr&) { cell.SetImageIndex(2); }, 2},
                      MergeCase{"ACellGivenAnotherSeriesIsLeftAlone",
                                [](SeriesCell& cell, const SeriesPtr& other) { cell.Show(other); }, -1}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });
