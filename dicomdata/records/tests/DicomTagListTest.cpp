/*
 * Checks how a dataset is listed as rows of text, one row per element, for a reader to browse.
 * Each test fills or loads a dataset, wraps it in a DicomTagList through a shared pointer and
 * looks at the rows from ListRows. A row for a sequence carries another list, which is asked for
 * one item at a time and shares ownership of the dataset. The later tests cover text encodings,
 * values left on disk, very long values and private tags. osconfig.h stays first because the DCMTK
 * headers rely on its settings.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/DicomTagList.h"

#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TemporaryFolder.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcvrlo.h"
#include "dcmtk/dcmdata/dcvrus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using QevDatapackage::DicomTagList;
using QevDatapackage::DicomTagRow;

namespace
{

// Searches by the text form of the tag, in lower-case hexadecimal such as 7fe0,0010. The result
// points into the vector passed in, so it is valid only while that vector lives; null means no
// such row.
const DicomTagRow* FindRow(const std::vector<DicomTagRow>& rows, const char* tagId)
{
    for (const DicomTagRow& row : rows)
    {
        if (row.tagId == tagId)
            return &row;
    }
    return nullptr;
}

DcmItem* AddItem(DcmDataset& dataset, const DcmTagKey& sequence, const char* description)
{
    DcmItem* item = nullptr;
    // In DCMTK, -2 as the item number appends a new item, so each call makes the sequence one
    // longer. The dataset owns the item that is returned.
    dataset.findOrCreateSequenceItem(sequence, item, -2);
    item->putAndInsertString(DCM_CodeMeaning, description);
    return item;
}

TEST(DicomTagList, RowsGiveTheSixTextsOfEveryElementInStoredOrder)
{
    auto dataset = std::make_shared<DcmDataset>();
    dataset->putAndInsertString(DCM_PatientName, "Doe^Jane");
    dataset->putAndInsertString(DCM_PixelSpacing, "0.5\\0.25");
    dataset->putAndInsertUint16(DCM_Rows, 4);
    // The vector is a temporary that lives until the end of this statement. That is long enough,
    // because DCMTK copies the array into the element.
    dataset->putAndInsertUint16Array(DCM_PixelData, std::vector<Uint16>(16, 7).data(), 16);
    // Inserted last but expected first: DCMTK keeps a dataset sorted by tag, and 0008,1140 is the
    // lowest here. The row order therefore says nothing about the order of insertion.
    dataset->insertEmptyElement(DCM_ReferencedImageSequence);

    const std::vector<DicomTagRow> rows = DicomTagList(dataset).ListRows();
    // The checks below use fixed indices, so a wrong count has to end the test here.
    ASSERT_EQ(rows.size(), 5u);
    std::vector<std::string> order;
    for (const DicomTagRow& row : rows)
        order.push_back(row.tagId);
    EXPECT_EQ(order, (std::vector<std::string>{"0008,1140", "0010,0010", "0028,0010", "0028,0030", "7fe0,0010"}));

    const DicomTagRow& name = rows[1];
    EXPECT_EQ(name.group, 0x0010);
    EXPECT_EQ(name.element, 0x0010);
    EXPECT_EQ(name.vr, "PN");
    EXPECT_EQ(name.vm, "1");
    // Lengths are in bytes: eight characters for the name, and further down 16 values of two bytes
    // each, which make 32 for the pixel data.
    EXPECT_EQ(name.length, "8");
    EXPECT_EQ(name.description, "PatientName");
    EXPECT_EQ(name.value, "Doe^Jane");
    EXPECT_TRUE(name.sequence.IsEmpty());

    EXPECT_EQ(rows[2].vr, "US");
    EXPECT_EQ(rows[2].value, "4");
    // The backslash separates values in DICOM text, so this one text counts as two values and is
    // shown unsplit.
    EXPECT_EQ(rows[3].vm, "2");
    EXPECT_EQ(rows[3].value, "0.5\\0.25");
    EXPECT_EQ(rows[4].value, "") << "pixel data is never turned into text";
    EXPECT_EQ(rows[4].length, "32");

    EXPECT_EQ(rows[0].value, "Sequence Data");
    EXPECT_EQ(rows[0].vr, "SQ");
    EXPECT_TRUE(rows[0].sequence.IsSequence());
    // An empty sequence is still a sequence. IsSequence has to stay true with zero items, and the
    // list must not reach for a last item that does not exist.
    EXPECT_EQ(rows[0].sequence.GetItemCount(), 0u);
    EXPECT_TRUE(rows[0].sequence.ListRows().empty()) << "an empty sequence lists nothing";
}

TEST(DicomTagList, ASequenceListsOneItemAtATimeAndTheLastForAnItemBeyondIt)
{
    auto dataset = std::make_shared<DcmDataset>();
    AddItem(*dataset, DCM_ConceptNameCodeSequence, "first");
    AddItem(*dataset, DCM_ConceptNameCodeSequence, "second");
    DcmItem* third = AddItem(*dataset, DCM_ConceptNameCodeSequence, "third");
    third->putAndInsertString(DCM_CodeValue, "T-3");

    // The rows are a temporary here. The nested list is copied out of its row before they go, and
    // it must work without them.
    DicomTagList nested = DicomTagList(dataset).ListRows().at(0).sequence;
    ASSERT_TRUE(nested.IsSequence());
    EXPECT_EQ(nested.GetItemCount(), 3u);
    EXPECT_EQ(FindRow(nested.ListRows(0), "0008,0104")->value, "first");
    EXPECT_EQ(FindRow(nested.ListRows(1), "0008,0104")->value, "second");
    // The third item has a code value beside its meaning, so two rows show that the index picked
    // that item and not one of the others.
    EXPECT_EQ(nested.ListRows(2).size(), 2u);
    // Index 99 is far past the three items and gives the last one instead of an error or an empty
    // list.
    EXPECT_EQ(FindRow(nested.ListRows(99), "0008,0104")->value, "third");
}

TEST(DicomTagList, ANestedListKeepsTheDatasetAlive)
{
    auto dataset = std::make_shared<DcmDataset>();
    AddItem(*dataset, DCM_ConceptNameCodeSequence, "kept");
    DicomTagList nested;
    {
        DicomTagList top(dataset);
        // The top list and its rows end with this block, and the reset below drops the test's own
        // pointer. From then on the nested list alone keeps the dataset alive.
        nested = top.ListRows().at(0).sequence;
    }
    dataset.reset();
    const std::vector<DicomTagRow> rows = nested.ListRows(0);
    const DicomTagRow* meaning = FindRow(rows, "0008,0104");
    ASSERT_NE(meaning, nullptr);
    EXPECT_EQ(meaning->value, "kept");
}

// One stored name with the character set declared for it, the text expected in the row, and the
// expected IsUtf8 answer.
struct CharacterSetCase
{
    const char* name;
    const char* characterSet; ///< null: no Specific Character Set element
    // The raw bytes as they stand in the dataset, in the declared encoding or deliberately not in
    // it. The expected text beside them is always UTF-8.
    std::string stored;
    std::string shown;
    // Follows the declaration and not the bytes: it is true for UTF-8 and for no declared set,
    // even in the rows whose bytes are not valid UTF-8.
    bool utf8;
};

class TagListCharacterSet : public ::testing::TestWithParam<CharacterSetCase>
{
};

TEST_P(TagListCharacterSet, TextValuesComeOutAsUtf8)
{
    auto dataset = std::make_shared<DcmDataset>();
    // Null leaves the element out altogether, which is a case of its own: no declaration counts as
    // UTF-8, while ISO_IR 6 does not.
    if (GetParam().characterSet)
        dataset->putAndInsertString(DCM_SpecificCharacterSet, GetParam().characterSet);
    dataset->putAndInsertString(DCM_PatientName, GetParam().stored.c_str());
    DicomTagList list(dataset);
    EXPECT_EQ(list.IsUtf8(), GetParam().utf8);
    // In the Latin1 row, for instance, the single byte FC has to come out as the two bytes C3 BC.
    EXPECT_EQ(FindRow(list.ListRows(), "0010,0010")->value, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagListCharacterSet,
    ::testing::Values(CharacterSetCase{"NoCharacterSetIsUtf8", nullptr, "M\xC3\xBCller", "M\xC3\xBCller", true},
                      CharacterSetCase{"Utf8", "ISO_IR 192", "M\xC3\xBCller", "M\xC3\xBCller", true},
                      CharacterSetCase{"Latin1", "ISO_IR 100", "M\xFCller", "M\xC3\xBCller", false},
                      CharacterSetCase{"Cyrillic", "ISO_IR 144", "\xBB", "\xD0\x9B", false},
                      CharacterSetCase{"JapaneseCodeExtensions", "\\ISO 2022 IR 87", "\x1B$B;3ED\x1B(B",
                                       "\xE5\xB1\xB1\xE7\x94\xB0", false},
                      CharacterSetCase{"JapaneseKatakanaAndCodeExtensions", "ISO 2022 IR 13\\ISO 2022 IR 87",
                                       "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3=\x1b$B;3ED\x1b(J^\x1b$BB@O:\x1b(J=\x1b$B$d$^$@"
                                       "\x1b(J^\x1b$B$?$m$&\x1b(J",
                                       "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう", false},
                      CharacterSetCase{"Latin1UnderTheDefault", "ISO_IR 6", "M\xFCller", "M\xC3\xBCller", false},
                      // Bytes the declared set cannot read, and bytes that are not UTF-8 where no
                      // set or UTF-8 is declared, read as Windows-1252.
                      CharacterSetCase{"UnreadableAsWindows1252", "ISO 2022 IR 149", "a\xFC", "a\xC3\xBC", false},
                      CharacterSetCase{"BrokenUtf8AsWindows1252", "ISO_IR 192", "a\xFF\x80", "a\xC3\xBF\xE2\x82\xAC",
                                       true},
                      CharacterSetCase{"Latin1WithoutACharacterSet", nullptr, "M\xFCller", "M\xC3\xBCller", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A value the reader left in its file shows its length and that it was not read, never what the file
// holds now.
TEST(DicomTagList, ValuesTheReaderLeftOnDiskSayItAndAreNeverRead)
{
    KastorinTest::TemporaryFolder folder;
    const std::string path = folder.File("large_values.dcm");
    KastorinTest::DicomTestWriter writer;
    // 5000 bytes of text here and 3000 x 2 = 6000 bytes of numbers below are both over the read
    // limit of 256 used for loading. The 11 characters of the name are under it and are loaded at
    // once.
    writer.Set(DCM_ImageComments, std::string(5000, 'c'));
    std::vector<Uint16> lut(3000, 9);
    writer.Dataset().putAndInsertUint16Array(DCM_RotationVector, lut.data(), 3000);
    writer.Set(DCM_PatientName, "Small^Value");
    ASSERT_TRUE(writer.WriteFile(path));

    DcmFileFormat file;
    // The last argument is the longest value DCMTK reads at once. Longer ones stay in the file and
    // are fetched when first accessed, which is the state this test needs.
    ASSERT_TRUE(file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, 256).good());
    // The file object gives up ownership here, so the shared pointer can delete the dataset
    // without a second delete.
    std::shared_ptr<DcmDataset> dataset(file.getAndRemoveDataset());
    // The file changes after it was read: nothing of it may show up.
    KastorinTest::DicomTestWriter other;
    other.Set(DCM_ImageComments, std::string(5000, 'X'));
    // Same path, same tag and same length, but other letters. A late read would succeed and bring
    // in X's, so only a list that never goes back to the file passes.
    ASSERT_TRUE(other.WriteFile(path));

    const std::vector<DicomTagRow> rows = DicomTagList(dataset).ListRows();
    const DicomTagRow* comments = FindRow(rows, "0020,4000");
    ASSERT_NE(comments, nullptr);
    EXPECT_EQ(comments->value, "(5,000 bytes, not read)");
    // The number of values stays blank for text that was not read. The length is known from the
    // element's header and is given without the comma that the value text has.
    EXPECT_EQ(comments->vm, "");
    EXPECT_EQ(comments->length, "5000");
    const DicomTagRow* table = FindRow(rows, "0054,0050");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->value, "(6,000 bytes, not read)");
    EXPECT_EQ(table->vm, "3000") << "a binary value counts its values by its length";
    EXPECT_EQ(FindRow(rows, "0010,0010")->value, "Small^Value");

    DcmElement* element = nullptr;
    ASSERT_TRUE(dataset->findAndGetElement(DCM_ImageComments, element).good());
    // Asked after the rows were made: listing them must not have loaded the value as a side
    // effect. The same holds for the table below.
    EXPECT_FALSE(element->valueLoaded());
    ASSERT_TRUE(dataset->findAndGetElement(DCM_RotationVector, element).good());
    EXPECT_FALSE(element->valueLoaded());
}

// A value of millions of numbers or megabytes of text shows its first values, marked cut; one
// within the bounds shows whole.
TEST(DicomTagList, ALongValueShowsItsFirstValuesMarkedCut)
{
    using QevDatapackage::kCutMark;
    using QevDatapackage::kMostShownBytes;
    using QevDatapackage::kMostShownValues;
    auto dataset = std::make_shared<DcmDataset>();
    std::vector<Uint8> blob(8u << 20);
    // The bytes count up and wrap after 255, so the start of the shown text is known: 00, 01, 02,
    // 03, each followed by a backslash.
    for (std::size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<Uint8>(i);
    dataset->putAndInsertUint8Array(DcmTag(0x0029, 0x1010, EVR_OB), blob.data(), static_cast<unsigned long>(blob.size()));
    // Exactly as many values as may be shown, to test the limit itself: the cut must begin with
    // one value more, not here.
    std::vector<Uint16> table(kMostShownValues, 7);
    dataset->putAndInsertUint16Array(DCM_RotationVector, table.data(), static_cast<unsigned long>(table.size()));
    // Two-byte characters across the cut.
    std::string text;
    // Each round adds three bytes, a one-byte letter and a two-byte one, until the text is twice
    // the limit. A cut by bytes alone could fall inside the two-byte letter.
    while (text.size() < 2 * kMostShownBytes)
        text += "a\xC3\xA9";
    dataset->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    dataset->putAndInsertString(DCM_TextValue, text.c_str());

    const std::vector<DicomTagRow> rows = DicomTagList(dataset).ListRows();
    const DicomTagRow* blobRow = FindRow(rows, "0029,1010");
    ASSERT_NE(blobRow, nullptr);
    EXPECT_EQ(blobRow->value.compare(0, 12, "00\\01\\02\\03\\"), 0) << blobRow->value.substr(0, 12);
    // The mark comes on top of the limit and is not counted in it. The next check shows that it
    // takes up three bytes.
    EXPECT_LE(blobRow->value.size(), kMostShownBytes + std::string(kCutMark).size());
    EXPECT_EQ(blobRow->value.substr(blobRow->value.size() - 3), kCutMark);

    const DicomTagRow* tableRow = FindRow(rows, "0054,0050");
    ASSERT_NE(tableRow, nullptr);
    // One digit per value and a backslash between neighbours: three values would be 7\7\7, or 2 x
    // 3 - 1 = 5 characters. A mark at the end would make it longer.
    EXPECT_EQ(tableRow->value.size(), 2 * kMostShownValues - 1) << "as many values as shown are whole";

    const DicomTagRow* textRow = FindRow(rows, "0040,a160");
    ASSERT_NE(textRow, nullptr);
    const std::string shown = textRow->value.substr(0, textRow->value.size() - 3);
    EXPECT_EQ(textRow->value.substr(shown.size()), kCutMark);
    EXPECT_LE(shown.size(), kMostShownBytes);
    // Stepping back to a whole character may cost a byte or two, but no more, so the shown text
    // stays close to the limit.
    EXPECT_GT(shown.size(), kMostShownBytes - 3);
    EXPECT_EQ(shown, text.substr(0, shown.size())) << "no character is cut in two";
}

// The description is the toolkit's name of each tag, a private one by its creator: one the private
// dictionary knows, one it does not, and a creator of neither.
TEST(DicomTagList, DescriptionsAreTheDictionarysNamesPrivateTagsByTheirCreator)
{
    KastorinTest::TemporaryFolder folder;
    const std::string path = folder.File("private.dcm");
    KastorinTest::DicomTestWriter writer;
    writer.Set(DCM_PatientName, "Doe^Jane");
    // A creator at element 0010 reserves the elements 1000 to 10FF of its group, so 0009,1001 and
    // 0011,1001 below belong to these two names.
    writer.Set(DcmTagKey(0x0009, 0x0010), "GEMS_IDEN_01");
    writer.Set(DcmTagKey(0x0011, 0x0010), "NOBODY KNOWS");
    for (const Uint16 group : {0x0009, 0x0011})
    {
        // The VR is given here because a tag of an unknown creator has none in the dictionary. The
        // dataset takes ownership of the new element on insertion.
        auto* value = new DcmLongString(DcmTag(group, 0x1001, EVR_LO));
        value->putString("value");
        writer.Dataset().insert(value, OFTrue);
    }
    // Written and read back, so that the private tags get their creators from parsing a file
    // instead of from the code above.
    ASSERT_TRUE(writer.WriteFile(path));
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    std::shared_ptr<DcmDataset> dataset(file.getAndRemoveDataset());

    const std::vector<DicomTagRow> rows = DicomTagList(dataset).ListRows();
    ASSERT_EQ(rows.size(), dataset->card());
    for (unsigned long k = 0; k < dataset->card(); ++k)
    {
        // A copy of the tag, so that looking up its name leaves the one in the dataset as it is.
        // Rows and elements are compared by index, which relies on both having the same order.
        DcmTag tag(dataset->getElement(k)->getTag());
        EXPECT_EQ(rows[k].description, tag.getTagName()) << rows[k].tagId;
    }
    const auto description = [&rows](const char* tagId) {
        const DicomTagRow* row = FindRow(rows, tagId);
        // The substitute text makes a missing row show up as a readable mismatch instead of a null
        // access.
        return row ? row->description : std::string("(no row)");
    };
    EXPECT_EQ(description("0009,1001"), "FullFidelity");
    EXPECT_EQ(description("0011,1001"), "Unknown Tag & Data");
    EXPECT_EQ(description("0011,0010"), "PrivateCreator");
}

TEST(DicomTagList, AnEmptyListHasNoRows)
{
    // A list built without a dataset and one built from a null pointer are both valid and empty,
    // so callers can ask for rows without checking first.
    DicomTagList list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(list.IsSequence());
    EXPECT_TRUE(list.ListRows().empty());
    EXPECT_TRUE(DicomTagList(nullptr).IsEmpty());
}

} // namespace
