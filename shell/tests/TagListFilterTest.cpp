// The tag list's filter row by row: while patient data is hidden it finds only what shows, and it
// masks a value only when the filter could be in it; the dictionary's names of a listing are
// looked up once, whatever the number of keystrokes.

#include "dcmtk/config/osconfig.h"

#include <gtest/gtest.h>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dctag.h"
#include "dcmtk/dcmdata/dcvrlo.h"

#include "dicomdata/privacy/PatientPrivacy.h"
#include "dicomdata/records/DicomTagList.h"
#include "shell/TagListFilter.h"

#include <memory>
#include <set>
#include <string>

namespace
{

constexpr int kNotes = 500;

// Patient Smith^John, born 1970-01-01, a note that names him, and kNotes private notes "note k".
QevDatapackage::DicomTagRows Listing()
{
    auto dataset = std::make_shared<DcmDataset>();
    dataset->putAndInsertString(DCM_PatientName, "Smith^John");
    dataset->putAndInsertString(DCM_PatientID, "P-77");
    dataset->putAndInsertString(DCM_PatientBirthDate, "19700101");
    dataset->putAndInsertString(DCM_StudyDescription, "referred by Smith");
    auto* creator = new DcmLongString(DcmTag(0x0011, 0x0010, EVR_LO));
    creator->putString("KASTORIN NOTES");
    dataset->insert(creator, true);
    for (int k = 0; k < kNotes; ++k)
    {
        auto* note = new DcmLongString(DcmTag(0x0011, static_cast<Uint16>(0x1000 + k), EVR_LO));
        note->putString(("note " + std::to_string(k)).c_str());
        dataset->insert(note, true);
    }
    return QevDatapackage::DicomTagList(dataset).ListElements();
}

// The tags (as the list shows them) of the rows the filter finds.
std::set<std::string> Found(TagListFilter& filter, const QevDatapackage::DicomTagRows& rows)
{
    std::set<std::string> tags;
    for (std::size_t index = 0; index < rows.Size(); ++index)
    {
        const bool patientData = QevDatapackage::PatientPrivacy::IsIdentifying(rows.Group(index), rows.Element(index));
        if (filter.Matches(rows, index, patientData))
            tags.insert(rows.Row(index).tagId);
    }
    return tags;
}

} // namespace

// The mask of these tests puts "***" for "Smith" and counts the values it is given.
TEST(TagListFilterTest, WhileHiddenItFindsOnlyWhatShowsAndMasksOnlyValuesThatMayHoldIt)
{
    const QevDatapackage::DicomTagRows rows = Listing();
    int masked = 0;
    const auto mask = [&masked](std::size_t, const std::string& value) {
        ++masked;
        std::string shown = value;
        for (std::size_t at = shown.find("Smith"); at != std::string::npos; at = shown.find("Smith"))
            shown.replace(at, 5, "***");
        return shown;
    };
    TagListFilter filter;
    const struct
    {
        const char* filter;
        bool hidden;
        std::set<std::string> tags;
        int masked; // values given to the mask; -1: not counted
    } cases[] = {
        // The name shows "***", the description "referred by ***": only the value that holds
        // "smith" is masked.
        {"smith", true, {}, 1},
        {"john", true, {}, 0},
        // An identifying value is never matched as it is.
        {"1970", true, {}, 0},
        {"p-77", true, {}, 0},
        {"by ***", true, {"0008,1030"}, -1},
        {"***", true, {"0010,0010", "0010,0020", "0010,0030", "0008,1030"}, -1},
        {"smith", false, {"0010,0010", "0008,1030"}, 0},
        {"1970", false, {"0010,0030"}, 0},
    };
    for (const auto& entry : cases)
    {
        masked = 0;
        filter.Start(QString::fromUtf8(entry.filter), entry.hidden, mask);
        EXPECT_EQ(Found(filter, rows), entry.tags) << entry.filter << (entry.hidden ? " hidden" : "");
        if (entry.masked >= 0)
        {
            EXPECT_EQ(masked, entry.masked) << entry.filter << (entry.hidden ? " hidden" : "");
        }
    }

    // 111 notes hold "note 4" (4, 40-49, 400-499): they alone are masked.
    masked = 0;
    filter.Start("note 4", true, mask);
    EXPECT_EQ(Found(filter, rows).size(), 111u);
    EXPECT_EQ(masked, 111);
}

// A name the dictionary gains after a listing was first searched is the probe: the listing's later
// filters do not see it (they did not ask the dictionary again), a new listing does.
TEST(TagListFilterTest, AListingsNamesAreLookedUpOnceWhateverTheKeystrokes)
{
    const QevDatapackage::DicomTagRows rows = Listing();
    TagListFilter filter;
    filter.Start("kastorinprobe", false, {});
    ASSERT_TRUE(Found(filter, rows).empty());
    filter.Start("kastorinprob", false, {});
    ASSERT_TRUE(Found(filter, rows).empty());

    dcmDataDict.wrlock().addEntry(new DcmDictEntry(0x0011, 0x1007, EVR_LO, "KastorinProbe", 1, 1, "private", OFTrue,
                                                   nullptr)); // the dictionary owns it
    dcmDataDict.wrunlock();
    ASSERT_STREQ(rows.Description(rows.Find(0x0011, 0x1007)), "KastorinProbe");

    filter.Start("kastorinprobe", false, {});
    EXPECT_TRUE(Found(filter, rows).empty()) << "a keystroke asked the dictionary again";
    filter.Clear();
    filter.Start("kastorinprobe", false, {});
    EXPECT_EQ(Found(filter, rows), std::set<std::string>{"0011,1007"});

    // The dictionary as the toolkit loaded it, which lets an entry go only with all the others.
    filter.Clear(); // holds no name of the dictionary's any more
    dcmDataDict.wrlock().reloadDictionaries(OFTrue, OFTrue);
    dcmDataDict.wrunlock();
    EXPECT_STREQ(rows.Description(rows.Find(0x0011, 0x1007)), DcmTag_ERROR_TagName);
    EXPECT_STREQ(rows.Description(rows.Find(0x0010, 0x0010)), "PatientName");
}
