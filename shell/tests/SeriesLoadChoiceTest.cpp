#include <gtest/gtest.h>

#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/records/QevDicomStudy.h"
#include "shell/PendingFiles.h"
#include "shell/SeriesLoadChoice.h"
#include "shell/tests/LoadingTestSupport.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using LoadingTest::ImageRecipe;
using LoadingTest::SeriesPtr;
using Rule = SeriesLoadChoice::Rule;

namespace
{
// Study 1 holds series A, B and C (in UID order), study 2 series D. Letters name them below;
// "-" names no series.
struct ChoiceCase
{
    const char* name;
    std::string files;    ///< series with pending files, in the order they got them
    std::string headers;  ///< series holding pending pre-read headers
    char priority;
    std::string awaited;  ///< 3D windows' awaited series, in window order
    char active;
    std::string shown;    ///< the cells' series in panel order
    char expected;
    bool load;
    Rule rule;
};

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase>
{
protected:
    ChoiceTest()
    {
        const std::string study1 = "1.2.826.0.1.3680043.10.7.1";
        const std::string study2 = "1.2.826.0.1.3680043.10.7.2";
        for (char letter : std::string("ABCD"))
        {
            ImageRecipe recipe = LoadingTest::StudyImage();
            recipe.studyUID = letter == 'D' ? study2 : study1;
            recipe.seriesUID = (letter == 'D' ? study2 : study1) + ".1" + std::string(1, static_cast<char>('0' + (letter - 'A')));
            package->AddImages({LoadingTest::MakeImage(recipe)}, nullptr);
            series[letter] = package->GetSeries(recipe.seriesUID, recipe.studyUID, recipe.patientID);
            specs[letter] = recipe;
        }
    }

    SeriesPtr Of(char letter) const { return letter == '-' ? nullptr : series.at(letter); }
    std::vector<SeriesPtr> Of(const std::string& letters) const
    {
        std::vector<SeriesPtr> list;
        for (char letter : letters)
            list.push_back(Of(letter));
        return list;
    }

    std::shared_ptr<QevDatapackage::QevDicomPackage> package = std::make_shared<QevDatapackage::QevDicomPackage>();
    std::map<char, SeriesPtr> series;
    std::map<char, ImageRecipe> specs;
};

TEST_P(ChoiceTest, PicksTheSeriesTheUserSeesFirst)
{
    const ChoiceCase& c = GetParam();
    PendingFiles files;
    for (char letter : c.files)
        files.Append(Of(letter), {std::string(1, letter) + "-file"});
    for (char letter : c.headers)
        Of(letter)->AddPreInfos({LoadingTest::MakeHeader(specs.at(letter), "h")});

    SeriesLoadChoice::Situation situation;
    situation.priority = Of(c.priority);
    situation.awaited = Of(c.awaited);
    situation.active = Of(c.active);
    situation.shown = Of(c.shown);
    const SeriesLoadChoice choice = SeriesLoadChoice::Choose(situation, files);

    EXPECT_EQ(choice.series, Of(c.expected));
    EXPECT_EQ(choice.load, c.load);
    EXPECT_EQ(choice.rule, c.rule);
    // Choosing takes nothing away.
    EXPECT_EQ(files.Size(), c.files.size());
}

INSTANTIATE_TEST_SUITE_P(
    Situations, ChoiceTest,
    ::testing::Values(
        ChoiceCase{"NothingPending", "", "", 'A', "B", 'C', "CD", '-', false, Rule::None},
        ChoiceCase{"RequestedSeriesFirst", "AB", "", 'B', "", 'A', "A", 'B', true, Rule::Priority},
        ChoiceCase{"RequestedSeriesWithoutWorkIsPassedOver", "A", "", 'C', "", 'A', "A", 'A', true, Rule::Active},
        ChoiceCase{"AwaitedBy3DBeforeActiveCell", "A", "D", '-', "CD", 'A', "A", 'D', true, Rule::Awaited},
        ChoiceCase{"ActiveCellWithHeadersOnly", "D", "A", '-', "", 'A', "A", 'A', true, Rule::Active},
        ChoiceCase{"FirstShownCellWithWork", "BD", "", '-', "", 'C', "CBD", 'B', true, Rule::Shown},
        ChoiceCase{"LastPendingSiblingWins", "DBC", "", '-', "", 'A', "A", 'C', false, Rule::Sibling},
        ChoiceCase{"SiblingsNeedPendingFiles", "D", "B", '-', "", 'A', "A", 'D', false, Rule::FirstPending},
        ChoiceCase{"FirstPendingInArrivalOrder", "DB", "", '-', "", '-', "", 'D', false, Rule::FirstPending},
        ChoiceCase{"ShownSeriesWithWorkBeatsSiblingsFoundBefore", "BD", "", '-', "", '-', "AD", 'D', true,
                   Rule::Shown}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(PendingFilesTest, KeepsArrivalOrderAndNeverAnEmptyEntry)
{
    const auto a = std::make_shared<QevDatapackage::QevDicomSeries>();
    const auto b = std::make_shared<QevDatapackage::QevDicomSeries>();
    PendingFiles files;
    files.Append(b, {"b1"});
    files.Append(a, {});
    files.Append(a, {"a1", "a2"});
    files.Append(b, {"b2"});
    EXPECT_EQ(files.Front(), b);
    EXPECT_FALSE(files.Has(nullptr));
    EXPECT_EQ(files.FileCount(), 4u);
    EXPECT_EQ(files.Take(b), (std::vector<std::string>{"b1", "b2"}));
    EXPECT_FALSE(files.Has(b));
    EXPECT_TRUE(files.Take(b).empty());
    EXPECT_EQ(files.Front(), a);
}

// Thousands of series of one study, each with the files of its own folder pending, beside the
// series a cell shows: each choice takes the study's last pending series in UID order, as a walk
// over the study would find it, in the same three look-ups however many are pending (the active
// series, the shown one, its study's last), and taking it costs one.
TEST(PendingFilesTest, ChoosingAmongThousandsOfPendingFoldersTakesTheStudysLastInUIDOrder)
{
    constexpr int kSeries = 2000;
    const auto package = std::make_shared<QevDatapackage::QevDicomPackage>();
    const auto add = [&](const std::string& suffix) {
        ImageRecipe recipe = LoadingTest::StudyImage();
        recipe.seriesUID = recipe.studyUID + "." + suffix;
        package->AddImages({LoadingTest::MakeImage(recipe)}, nullptr);
        return package->GetSeries(recipe.seriesUID, recipe.studyUID, recipe.patientID);
    };
    const SeriesPtr shown = add("1");
    PendingFiles files;
    // Another study's series, pending first: the siblings of the shown series come before it.
    ImageRecipe other = LoadingTest::StudyImage();
    other.studyUID += "9";
    other.seriesUID = other.studyUID + ".1";
    package->AddImages({LoadingTest::MakeImage(other)}, nullptr);
    const SeriesPtr elsewhere = package->GetSeries(other.seriesUID, other.studyUID, other.patientID);
    files.Append(elsewhere, {"other/a.dcm"});
    std::vector<std::string> uids;
    // In an order other than the UIDs', as folders come.
    for (int i = 0; i < kSeries; ++i)
    {
        const std::string suffix = "2." + std::to_string((i * 7919) % kSeries);
        files.Append(add(suffix), {suffix + "/b.dcm"});
        uids.push_back(shown->GetStudyInstanceUID() + "." + suffix);
    }
    std::sort(uids.begin(), uids.end());

    SeriesLoadChoice::Situation situation;
    situation.active = shown;
    situation.shown = {shown};
    for (int i = 0; i < kSeries; ++i)
    {
        const std::size_t before = files.GetSteps();
        const SeriesLoadChoice choice = SeriesLoadChoice::Choose(situation, files);
        ASSERT_EQ(files.GetSteps() - before, 3u) << "choice " << i;
        ASSERT_NE(choice.series, nullptr);
        EXPECT_EQ(choice.rule, Rule::Sibling);
        EXPECT_EQ(choice.series->GetSeriesInstanceUID(), uids[uids.size() - 1 - static_cast<std::size_t>(i)]);
        const std::size_t taking = files.GetSteps();
        EXPECT_EQ(files.Take(choice.series).size(), 1u);
        EXPECT_EQ(files.GetSteps() - taking, 1u);
    }
    const SeriesLoadChoice last = SeriesLoadChoice::Choose(situation, files);
    EXPECT_EQ(last.series, elsewhere);
    EXPECT_EQ(last.rule, Rule::FirstPending);
}

// A study's last pending series in UID order is one look-up of the study that compares no UID,
// among thousands of pending series of several studies whose folders came in no order, and stays
// so as they are taken; a study with nothing pending is one look-up too. The UIDs count their
// comparisons: a walk over the study's series would count one for each.
TEST(PendingFilesTest, AStudysLastPendingSeriesIsOneLookUpHoweverManyArePending)
{
    constexpr int kStudies = 3, kPerStudy = 1000;
    const auto package = std::make_shared<QevDatapackage::QevDicomPackage>();
    PendingFiles files;
    std::vector<std::shared_ptr<QevDatapackage::QevDicomStudy>> studies;
    std::vector<std::vector<std::string>> uids(kStudies);
    for (int i = 0; i < kStudies * kPerStudy; ++i)
    {
        const int study = i % kStudies;
        ImageRecipe recipe = LoadingTest::StudyImage();
        recipe.studyUID += "." + std::to_string(study + 1);
        recipe.seriesUID = recipe.studyUID + "." + std::to_string((i / kStudies * 7919) % kPerStudy + 1);
        package->AddImages({LoadingTest::MakeImage(recipe)}, nullptr);
        const SeriesPtr series = package->GetSeries(recipe.seriesUID, recipe.studyUID, recipe.patientID);
        files.Append(series, {recipe.seriesUID + "/a.dcm"});
        if (static_cast<int>(studies.size()) == study)
            studies.push_back(series->GetStudy());
        uids[static_cast<std::size_t>(study)].push_back(recipe.seriesUID);
    }
    ImageRecipe idle = LoadingTest::StudyImage();
    idle.studyUID += ".9";
    idle.seriesUID = idle.studyUID + ".1";
    package->AddImages({LoadingTest::MakeImage(idle)}, nullptr);
    const auto idleStudy = package->GetSeries(idle.seriesUID, idle.studyUID, idle.patientID)->GetStudy();
    for (auto& list : uids)
        std::sort(list.begin(), list.end());

    for (int k = 0; k < kPerStudy; ++k)
        for (int study = 0; study < kStudies; ++study)
        {
            const std::size_t before = files.GetSteps();
            const SeriesPtr last = files.LastOfStudy(studies[static_cast<std::size_t>(study)].get());
            ASSERT_EQ(files.GetSteps() - before, 1u) << "study " << study << ", taken " << k;
            ASSERT_NE(last, nullptr);
            const std::vector<std::string>& list = uids[static_cast<std::size_t>(study)];
            EXPECT_EQ(last->GetSeriesInstanceUID(), list[list.size() - 1 - static_cast<std::size_t>(k)]);
            files.Take(last);
        }
    const std::size_t before = files.GetSteps();
    EXPECT_EQ(files.LastOfStudy(idleStudy.get()), nullptr);
    EXPECT_EQ(files.LastOfStudy(studies.front().get()), nullptr);
    EXPECT_EQ(files.GetSteps() - before, 2u);
}

// What a look-up costs does not grow with the series pending: ten million look-ups among fifty
// thousand pending folders take a fraction of a second here. A walk over the pending entries per
// look-up would take hours (5e11 entries), and the suite's time limit ends it.
TEST(PendingFilesTest, LookUpsCostTheSameWhateverTheNumberOfSeriesPending)
{
    constexpr std::size_t kSeries = 50'000;
    constexpr std::size_t kLookUps = 10'000'000;
    std::vector<SeriesPtr> pending;
    pending.reserve(kSeries);
    PendingFiles files;
    for (std::size_t i = 0; i < kSeries; ++i)
    {
        pending.push_back(std::make_shared<QevDatapackage::QevDicomSeries>());
        files.Append(pending.back(), {"f" + std::to_string(i)});
    }
    // Series the windows show without pending files are what the choices ask about most.
    const std::vector<SeriesPtr> shown = {std::make_shared<QevDatapackage::QevDicomSeries>(),
                                          std::make_shared<QevDatapackage::QevDicomSeries>()};
    std::size_t found = 0;
    for (std::size_t i = 0; i < kLookUps; ++i)
        found += files.Has(shown[i % shown.size()]) + files.Has(pending[kSeries - 1 - i % 16]);
    EXPECT_EQ(found, kLookUps);
    EXPECT_EQ(files.FilesOf(pending[kSeries / 2]), std::vector<std::string>{"f" + std::to_string(kSeries / 2)});

    // Taking every series, the last ones first, as a walk from the front finds them last.
    for (std::size_t i = kSeries; i-- > 0;)
        ASSERT_EQ(files.Take(pending[i]).size(), 1u);
    EXPECT_TRUE(files.IsEmpty());
    EXPECT_EQ(files.FileCount(), 0u);
}

} // namespace
