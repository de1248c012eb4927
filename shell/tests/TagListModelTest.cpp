#include "dcmtk/config/osconfig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"

#include "dicomdata/records/DicomTagList.h"
#include "dicomdata/testsupport/LargeDatasets.h"
#include "shell/ShowTagDialog.h"
#include "shell/TagListModel.h"
#include "shell/tests/ShellTestSupport.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace
{

constexpr int kPrivateElements = 200000;

std::shared_ptr<DcmDataset> Listing(int privateElements)
{
    auto dataset = std::make_shared<DcmDataset>();
    dataset->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    dataset->putAndInsertString(DCM_PatientName, "Müller^Jörg");
    dataset->putAndInsertString(DCM_PatientID, "P-77");
    dataset->putAndInsertString(DCM_PatientBirthDate, "19700101");
    dataset->putAndInsertString(DCM_InstitutionAddress, "Große Straße 1");
    dataset->putAndInsertString(DCM_StudyDescription, "ÅNGSTRÖM glass");
    KastorinTest::AddPrivateElements(*dataset, privateElements);
    return dataset;
}

std::set<std::string> ShownTags(const TagListModel& model)
{
    std::set<std::string> tags;
    for (int row = 0; row < model.rowCount(); ++row)
        tags.insert(model.Text(row, TagListModel::ColumnTag).toStdString());
    return tags;
}

void FinishFilter(const TagListModel& model)
{
    for (int turn = 0; model.IsFiltering() && turn < 100000; ++turn)
        QCoreApplication::processEvents();
}

// A filter's stretch ends when its time is up on the model's clock, however many rows that took:
// fifty rows when each reading is a millisecond later, all 200,000 at once when the clock stands
// still. A keystroke before the event loop's turn gets what is left of the turn.
TEST(TagListModel, AFilterMatchesInStretchesMeasuredOnItsClock)
{
    TagListModel model;
    model.SetRows(QevDatapackage::DicomTagList(Listing(kPrivateElements)).ListElements());
    const std::size_t all = static_cast<std::size_t>(model.GetAllRowCount());
    std::int64_t now = 0;
    model.SetClock([&now] { return now += 1'000'000; });

    model.Refresh("müll", false);
    EXPECT_LE(model.GetSearchedRowCount(), static_cast<std::size_t>(TagListModel::kStretchNs / 1'000'000));
    model.Refresh("müller", false);
    EXPECT_EQ(model.GetSearchedRowCount(), 1u) << "the turn's time was up";
    QCoreApplication::processEvents();
    const std::size_t first = model.GetSearchedRowCount();
    EXPECT_GT(first, 1u);
    EXPECT_LE(first, 1 + static_cast<std::size_t>(TagListModel::kStretchNs / 1'000'000));
    EXPECT_TRUE(model.IsFiltering());

    QCoreApplication::processEvents(); // one stretch between events
    const std::size_t second = model.GetSearchedRowCount();
    EXPECT_GT(second, first);
    EXPECT_LE(second - first, static_cast<std::size_t>(TagListModel::kStretchNs / 1'000'000));

    model.SetClock([] { return std::int64_t(0); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.IsFiltering());
    EXPECT_EQ(model.GetSearchedRowCount(), all);
    EXPECT_EQ(ShownTags(model), std::set<std::string>{"0010,0010"});

    // A clock that jumps past the budget at once still lets each stretch match a row.
    model.SetClock([&now] { return now += 10 * TagListModel::kStretchNs; });
    model.Refresh("p-77", false);
    EXPECT_EQ(model.GetSearchedRowCount(), 1u);
}

// Searched rows keep nothing: the texts kept are those of the rows shown, and clearing the filter
// lets go of the rows it found and the names it looked up.
TEST(TagListModel, AFilterKeepsNoRowItOnlySearchedAndClearingLetsGoOfTheRest)
{
    ShellTest::TestApp app;
    CShowTagDialog dialog("t", QevDatapackage::DicomTagList(Listing(kPrivateElements)));
    dialog.show();
    TagListModel& model = *dialog.GetModel();
    const int all = model.rowCount();
    for (const char* typed : {"1", "qzx"}) // every private row has VM 1; nothing holds "qzx"
    {
        dialog.GetSearchBox()->setText(typed);
        FinishFilter(model);
        ASSERT_FALSE(model.IsFiltering());
        dialog.grab();
        EXPECT_LT(model.GetMadeRowCount(), 100) << typed;
    }
    dialog.GetSearchBox()->setText("1");
    FinishFilter(model);
    EXPECT_GT(model.rowCount(), kPrivateElements / 2);
    EXPECT_GT(model.GetFilterBytes(), 0u);

    QTest::keyClick(dialog.GetSearchBox(), Qt::Key_Return);
    dialog.grab();
    EXPECT_EQ(model.rowCount(), all);
    EXPECT_EQ(model.GetFilterBytes(), 0u);
    EXPECT_LT(model.GetMadeRowCount(), 100);
}

// The filter finds what shows, whichever column holds it, in any case of any script.
TEST(TagListModel, AFilterFindsTheTextsAsShownInAnyCase)
{
    TagListModel model;
    model.SetRows(QevDatapackage::DicomTagList(Listing(3)).ListElements());
    model.SetClock([] { return std::int64_t(0); });
    const struct
    {
        const char* filter;
        std::set<std::string> tags;
    } cases[] = {
        {"birthdate", {"0010,0030"}},                // the description only
        {"JÖRG", {"0010,0010"}},                     // a value's letters beyond ASCII
        {"jÖrG", {"0010,0010"}},                     //
        {"ångström", {"0008,1030"}},                 //
        {"strasse", {"0008,0081"}},                  // "ß" in upper case is "SS"
        {"ß", {"0008,0081", "0008,1030"}},           // and so is the filter's
        {"unknown tag", {"0009,1000", "0009,1001"}}, // the private elements' description
        {"privatecreator", {"0009,0010"}},           //
        {"0009,100", {"0009,1000", "0009,1001"}},    // the tag
        {"ISO_IR", {"0008,0005"}},                   //
        {"\xE2\x80\x94", {}},                        // an em dash nothing holds
    };
    for (const auto& entry : cases)
    {
        model.Refresh(QString::fromUtf8(entry.filter), false);
        EXPECT_EQ(ShownTags(model), entry.tags) << entry.filter;
    }
}

} // namespace
