/*
 * Tests the tree of patients, studies, series and images that QevDicomPackage builds from batches.
 * Images makes a batch from a short recipe, AddImages files it, and RecordingNotifier turns each
 * resulting notification into a line of text that can be compared. The table-driven test replays
 * sequences of batches on one package, since the reported index depends on what is already there.
 * The other tests cover mixed and empty batches, lookups, ordering, links to parents and the sort
 * key.
 */
#include "dicomdata/records/IDataNotifier.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomPatient.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/records/QevDicomStudy.h"
#include "dicomdata/testsupport/TestImages.h"

#include <gtest/gtest.h>

#include <sstream>

using KastorinTest::ImageRecipe;
using KastorinTest::MakeImage;
using namespace QevDatapackage;

namespace
{

// Writes every call as one line, e.g. "patient 0 P1" or "series 1 1.2.3.100".
class RecordingNotifier : public IDataNotifier
{
public:
    // The ID is read during the call, so the patient must already be able to give it when the
    // notification goes out. The study and series lines depend on the same order.
    void NotifyPatientAdded(const std::shared_ptr<QevDicomPatient>& patient, const std::int32_t& index) override
    {
        calls.push_back("patient " + std::to_string(index) + " " + patient->GetPatientID());
    }
    void NotifyStudyAdded(const std::shared_ptr<QevDicomStudy>& study, const std::int32_t& index) override
    {
        calls.push_back("study " + std::to_string(index) + " " + study->GetStudyInstanceUID());
    }
    void NotifySeriesAdded(const std::shared_ptr<QevDicomSeries>& series, const std::int32_t& index) override
    {
        calls.push_back("series " + std::to_string(index) + " " + series->GetSeriesInstanceUID());
    }
    // The count is also taken during the call, so the new images must be in the series before its
    // update is announced.
    void NotifySeriesUpdated(const std::shared_ptr<QevDicomSeries>& series) override
    {
        calls.push_back("updated " + series->GetSeriesInstanceUID() + " " + std::to_string(series->GetImageCount()));
    }

    std::vector<std::string> calls;
};

struct Batch
{
    std::string patient;
    std::string study;
    std::string series;
    int seriesNumber;
    int images;
};

// Builds images that share the batch's UIDs and differ by instance number, counted from 1. A batch
// of 0 images gives an empty vector.
std::vector<std::shared_ptr<QevDicomImage>> Images(const Batch& batch)
{
    std::vector<std::shared_ptr<QevDicomImage>> images;
    for (int i = 0; i < batch.images; ++i)
    {
        ImageRecipe recipe;
        recipe.patientID = batch.patient;
        recipe.studyUID = batch.study;
        recipe.seriesUID = batch.series;
        recipe.seriesNumber = batch.seriesNumber;
        recipe.instanceNumber = i + 1;
        images.push_back(MakeImage(recipe));
    }
    return images;
}

} // namespace

struct NotificationStep
{
    // Filed into the package that the earlier steps have already filled.
    Batch batch;
    // The expected return value of AddImages.
    std::int32_t count;
    // The expected notifications of this step alone; empty when there should be none.
    std::vector<std::string> calls;
};

struct NotificationCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::vector<NotificationStep> steps;
};

class DataNotifications : public ::testing::TestWithParam<NotificationCase>
{
};

// Each AddImages call: what it returns and the one notification it makes, if any.
TEST_P(DataNotifications, OneCallAtTheHighestNewLevel)
{
    QevDicomPackage package;
    auto notifier = std::make_shared<RecordingNotifier>();
    for (const NotificationStep& step : GetParam().steps)
    {
        // Forgets the previous step's lines, while the package keeps its content.
        notifier->calls.clear();
        EXPECT_EQ(package.AddImages(Images(step.batch), notifier), step.count);
        EXPECT_EQ(notifier->calls, step.calls);
    }
}

// The third NewPatients batch repeats instance numbers 1 and 2, yet 3 + 2 images give 5, so these
// numbers alone make no duplicates. Study 1.2 lands between 1.1 and 1.3 and gets index 1. Series
// are placed by their sort key: number 1 goes before 2, and 17, written 00011 in hex, goes after
// 3.
INSTANTIATE_TEST_SUITE_P(
    Table, DataNotifications,
    ::testing::Values(
        NotificationCase{"NewPatients",
                         {{{"P1", "1.1", "1.1.1", 1, 3}, 3, {"patient 0 P1"}},
                          {{"P2", "2.1", "2.1.1", 1, 1}, 1, {"patient 1 P2"}},
                          {{"P1", "1.1", "1.1.1", 1, 2}, 2, {"updated 1.1.1 5"}}}},
        NotificationCase{"StudyBetweenTwo",
                         {{{"P1", "1.1", "1.1.1", 1, 1}, 1, {"patient 0 P1"}},
                          {{"P1", "1.3", "1.3.1", 1, 1}, 1, {"study 1 1.3"}},
                          {{"P1", "1.2", "1.2.1", 1, 1}, 1, {"study 1 1.2"}}}},
        NotificationCase{"SeriesBySeriesNumber",
                         {{{"P1", "1.1", "1.1.2", 2, 1}, 1, {"patient 0 P1"}},
                          {{"P1", "1.1", "1.1.1", 1, 1}, 1, {"series 0 1.1.1"}},
                          {{"P1", "1.1", "1.1.3", 3, 1}, 1, {"series 2 1.1.3"}},
                          {{"P1", "1.1", "1.1.9", 17, 1}, 1, {"series 3 1.1.9"}}}},
        NotificationCase{"EmptyBatch", {{{"P1", "1.1", "1.1.1", 1, 0}, 0, {}}}}),
    [](const ::testing::TestParamInfo<NotificationCase>& info) { return std::string(info.param.name); });

TEST(DataTree, BatchIsFiledUnderTheFirstImagesPatientAndStudyAndOtherSeriesAreSkipped)
{
    QevDicomPackage package;
    auto notifier = std::make_shared<RecordingNotifier>();
    auto images = Images({"P1", "1.1", "1.1.1", 1, 2});
    auto stranger = Images({"P2", "2.2", "1.1.1", 1, 5}); // same series, other patient and study
    auto otherSeries = Images({"P1", "1.1", "1.1.7", 1, 1});
    // Counted although its patient and study differ, because only the Series Instance UID is
    // compared with the first image's. Two images plus this one make the 3 expected below.
    images.push_back(stranger[4]);
    // Skipped because of its other series UID, so no series 1.1.7 may turn up later.
    images.push_back(otherSeries[0]);
    EXPECT_EQ(package.AddImages(images, notifier), 3);
    EXPECT_EQ(package.GetPatients().size(), 1u);
    EXPECT_EQ(package.GetPatient("P2"), nullptr);
    auto series = package.GetSeries("1.1.1", "1.1", "P1");
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->GetImageCount(), 3);
    EXPECT_EQ(package.FindSeries("1.1.7"), nullptr);
    // Only the highest new level is announced: the study and the series created along with the
    // patient get no lines of their own.
    EXPECT_EQ(notifier->calls, std::vector<std::string>{"patient 0 P1"});

    // An empty batch adds nothing at any level.
    EXPECT_EQ(package.AddImages({}, notifier), 0);
    // The patient and the study are also asked directly, since a check in the package alone would
    // not cover callers that start lower down.
    EXPECT_EQ(package.GetPatient("P1")->AddImages({}, notifier), 0);
    EXPECT_EQ(package.GetPatient("P1")->GetStudy("1.1")->AddImages({}, notifier), 0);
    EXPECT_EQ(notifier->calls.size(), 1u);
}

TEST(DataTree, LookupsAndBackLinks)
{
    QevDicomPackage package;
    package.AddImages(Images({"P1", "1.1", "1.9", 1, 1}), nullptr);
    package.AddImages(Images({"P1", "1.1", "1.10", 2, 1}), nullptr);
    package.AddImages(Images({"P2", "2.1", "2.1.1", 1, 1}), nullptr);

    // A wrong Patient ID hides the series from GetSeries, not from FindSeries.
    EXPECT_EQ(package.GetSeries("1.10", "1.1", "P2"), nullptr);
    // Needs no patient or study, and the links upwards from the result then lead to both.
    auto found = package.FindSeries("1.10");
    ASSERT_NE(found, nullptr);
    auto study = found->GetStudy();
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->GetStudyInstanceUID(), "1.1");
    ASSERT_NE(study->GetPatient(), nullptr);
    EXPECT_EQ(study->GetPatient()->GetPatientID(), "P1");

    // Series by UID in text order: 1.10 before 1.9; by display order 1.9 (number 1) first.
    auto list = study->GetSeriesList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->GetSeriesInstanceUID(), "1.10");
    EXPECT_EQ(list[1]->GetSeriesInstanceUID(), "1.9");
    // Display order goes by the sort key, where 00001 comes before 00002, before the UIDs are ever
    // compared.
    EXPECT_EQ(study->GetSortedSeriesList()[0]->GetSeriesInstanceUID(), "1.9");

    // Within a study the complete list follows the UID order, not the display order, so 1.10 comes
    // before 1.9 here too.
    std::vector<std::string> all;
    for (const auto& series : package.GetAllSeries())
        all.push_back(series->GetSeriesInstanceUID());
    EXPECT_EQ(all, (std::vector<std::string>{"1.10", "1.9", "2.1.1"}));
    EXPECT_EQ(package.GetPatients()[1]->GetPatientID(), "P2");

    // Parents released: the links are empty, nothing throws.
    std::shared_ptr<QevDicomSeries> orphan;
    {
        // Destroyed at the end of the block. The series survives through `orphan`, but its link to
        // the study does not keep the study alive.
        QevDicomPackage temporary;
        temporary.AddImages(Images({"P9", "9.1", "9.1.1", 1, 1}), nullptr);
        orphan = temporary.FindSeries("9.1.1");
    }
    EXPECT_EQ(orphan->GetStudy(), nullptr);
}

TEST(DataTree, SortKeyIsHexSeriesNumberDateTimeAndUID)
{
    // The series is given no study, which shows that the key is built from the series alone.
    auto series = std::make_shared<QevDicomSeries>();
    ImageRecipe recipe;
    recipe.seriesNumber = 12;
    recipe.seriesDate = "20190312";
    recipe.seriesTime = "081500";
    recipe.seriesUID = "1.2.3";
    series->AddImage(MakeImage(recipe));
    // Series number 12 is C in hex, padded to five digits so that text order follows numeric
    // order.
    EXPECT_EQ(QevDicomStudy::MakeSortKey(*series), "0000C.20190312.081500.1.2.3");
    // A series without images gives the digits of -1 read as unsigned. Five digits is only a
    // minimum width, so all eight appear, followed by the dots around an empty date, time and UID.
    // Such a key sorts after those of ordinary series numbers.
    EXPECT_EQ(QevDicomStudy::MakeSortKey(QevDicomSeries()), "FFFFFFFF...");
}
