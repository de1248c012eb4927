/*
 * Tests of the tag list window, run against small datasets built in memory. Most build a dataset,
 * open the dialog on it, then drive the search box, the item chooser or the keyboard and read the
 * result back from the dialog's model. The helpers wait for a running filter to finish before they
 * read rows, so a test need not pump events itself. Hiding patient data is switched on a TestApp
 * that the dialog is not handed; that object is created before the dialog and so outlives dialogs
 * held on the stack.
 */
#include "dcmtk/config/osconfig.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"

#include "dicomdata/testsupport/LargeDatasets.h"
#include "shell/ShowTagDialog.h"
#include "shell/TagListModel.h"
#include "shell/tests/ShellTestSupport.h"

#include <memory>
#include <set>
#include <string>

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{

// Makes exactly 11 elements, a number that row counts in the tests below rely on; adding one here
// means changing them. Seven lie in the patient group 0010, while the series description holds
// "0010" in its value so that a filter can match by value alone.
std::shared_ptr<DcmDataset> PatientDataset()
{
    auto dataset = std::make_shared<DcmDataset>();
    dataset->putAndInsertString(DCM_Modality, "CT");
    dataset->putAndInsertString(DCM_SeriesDescription, "Scan 0010 b");
    dataset->putAndInsertString(DCM_PatientName, "Doe^Jane");
    dataset->putAndInsertString(DCM_PatientID, "P-77");
    dataset->putAndInsertString(DCM_PatientBirthDate, "19700101");
    dataset->putAndInsertString(DCM_PatientSex, "F");
    dataset->putAndInsertString(DCM_PatientAge, "054Y");
    dataset->putAndInsertString(DCM_PatientWeight, "61.5");
    dataset->putAndInsertString(DCM_PatientComments, "Doe family");
    dataset->putAndInsertString(DCM_SliceThickness, "1");
    dataset->putAndInsertUint16(DCM_Rows, 4);
    return dataset;
}

void AddItems(DcmDataset& dataset, const DcmTagKey& sequence, int count)
{
    for (int i = 1; i <= count; ++i)
    {
        DcmItem* item = nullptr;
        // Item number -2 tells DCMTK to append a new item each time; 0 or above would address an
        // existing position. Numbering the texts from 1 gives the item at index 2 the text
        // "meaning 3".
        dataset.findOrCreateSequenceItem(sequence, item, -2);
        item->putAndInsertString(DCM_CodeMeaning, ("meaning " + std::to_string(i)).c_str());
    }
}

// The rows shown once the filter has gone through them all: keystrokes that come before the event
// loop had its turn share its time.
int ShownCount(const CShowTagDialog& dialog)
{
    // The model filters in stretches between events, so without running the event loop here the
    // flag would not clear and the count would be of an unfinished result.
    while (dialog.GetModel()->IsFiltering())
        QCoreApplication::processEvents();
    return dialog.GetModel()->rowCount();
}

// A set drops the row order and folds equal tags together, so comparisons say which tags are
// listed, not where or how often.
std::set<QString> ShownTags(const CShowTagDialog& dialog)
{
    std::set<QString> tags;
    for (int row = 0; row < ShownCount(dialog); ++row)
        tags.insert(dialog.GetModel()->Text(row, TagListModel::ColumnTag));
    return tags;
}

// Searches only the rows the current filter lets through, so the same tag can have another row
// after the filter changes, and a tag that is filtered out gives -1. Ask again after each change
// instead of keeping the number.
int RowOf(const CShowTagDialog& dialog, const QString& tag)
{
    for (int row = 0; row < ShownCount(dialog); ++row)
    {
        if (dialog.GetModel()->Text(row, TagListModel::ColumnTag) == tag)
            return row;
    }
    return -1;
}

// The tag has to be listed at this moment: RowOf's -1 goes on to the model unchecked. Tests that
// set a filter therefore clear it before they read values by tag.
QString ValueOf(const CShowTagDialog& dialog, const QString& tag)
{
    return dialog.GetModel()->Text(RowOf(dialog, tag), TagListModel::ColumnValue);
}

TEST(ShowTagDialog, OpensWithTitleColumnsAndEveryElement)
{
    CShowTagDialog dialog("/data/ct/1.dcm", QevDatapackage::DicomTagList(PatientDataset()));
    EXPECT_EQ(dialog.windowTitle(), "/data/ct/1.dcm");
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(dialog.GetModel()->rowCount(), 11);
    // The dialog has not been shown, so isVisible() would be false for the chooser in any case.
    // isVisibleTo() asks whether it would appear once the dialog does.
    EXPECT_FALSE(dialog.GetItemCombo()->isVisibleTo(&dialog)) << "a dataset has no item chooser";
    const QStringList headers = {"Tag ID", "VR", "VM", "Length", "Description", "Value"};
    for (int column = 0; column < headers.size(); ++column)
        EXPECT_EQ(dialog.GetModel()->headerData(column, Qt::Horizontal).toString(), headers[column]);
    const int widths[] = {100, 40, 30, 50, 190};
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(dialog.GetTagList()->columnWidth(column), widths[column]);
    // The five fixed columns take 100 + 40 + 30 + 50 + 190 = 410 pixels; the value column gets the
    // rest of the list's width less another 26.
    EXPECT_EQ(dialog.GetTagList()->columnWidth(5), dialog.GetTagList()->width() - 436);
    const int row = RowOf(dialog, "0010,0010");
    EXPECT_EQ(dialog.GetModel()->Text(row, TagListModel::ColumnDescription), "PatientName");
    EXPECT_EQ(dialog.GetModel()->Text(row, TagListModel::ColumnValue), "Doe^Jane");
}

TEST(ShowTagDialog, FilterMatchesAnyColumnInAnyCaseAndEnterListsEverythingAgain)
{
    CShowTagDialog dialog("t", QevDatapackage::DicomTagList(PatientDataset()));
    // Taken before any filter is set, as the reference for the two checks that Enter brings the
    // full list back.
    const std::set<QString> everything = ShownTags(dialog);

    // By tag (the patient group and 0028,0010) and by value ("Scan 0010 b"); not Modality,
    // Slice Thickness.
    const std::set<QString> withNumber = {"0008,103e", "0010,0010", "0010,0020", "0010,0030", "0010,0040",
                                          "0010,1010", "0010,1030", "0010,4000", "0028,0010"};
    // Setting the text is enough to start the filter; no key has to be pressed.
    dialog.GetSearchBox()->setText("0010");
    EXPECT_EQ(ShownTags(dialog), withNumber);
    for (const char* typed : {"103e", "103E"}) // tags are lower-case hexadecimal
    {
        dialog.GetSearchBox()->setText(typed);
        EXPECT_EQ(ShownTags(dialog), std::set<QString>{"0008,103e"}) << typed;
    }
    // Description and value, upper and lower case alike.
    const std::set<QString> withName = {"0010,0010", "0010,4000"};
    for (const char* typed : {"doe", "DOE", "dOe"})
    {
        dialog.GetSearchBox()->setText(typed);
        EXPECT_EQ(ShownTags(dialog), withName) << typed;
    }
    dialog.GetSearchBox()->setText("PN"); // the VR column
    EXPECT_EQ(ShownTags(dialog), std::set<QString>{"0010,0010"});

    // Return in the search box empties it, and the emptied text is what lists all rows again.
    QTest::keyClick(dialog.GetSearchBox(), Qt::Key_Return);
    EXPECT_TRUE(dialog.GetSearchBox()->text().isEmpty());
    EXPECT_EQ(ShownTags(dialog), everything);

    dialog.GetSearchBox()->setText("0010");
    // The keypad's Enter is a different key code from Return, and here it goes to the list rather
    // than the search box, so both keys and both places are covered.
    QTest::keyClick(dialog.GetTagList(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(ShownTags(dialog), everything) << "Enter anywhere in the window clears the filter";
}

// Masking works on what a row shows, and the filter searches that same shown text, so a hidden
// name cannot be confirmed by typing it. The accession number is starred although it lies outside
// group 0010, whereas the study date and the referring physician stay readable.
TEST(ShowTagDialog, HiddenPatientDataShowsStarsAndCannotBeFound)
{
    ShellTest::TestApp app;
    app.SetHidePatientData(true);
    auto dataset = PatientDataset();
    dataset->putAndInsertString(DCM_AccessionNumber, "ACC-31");
    dataset->putAndInsertString(DCM_StudyDate, "20240305");
    dataset->putAndInsertString(DCM_ReferringPhysicianName, "Roe^Rick");
    CShowTagDialog dialog("/exports/P-77 Doe^Jane/IM1", QevDatapackage::DicomTagList(dataset));
    const std::set<QString> identifying = {"0008,0050", "0010,0010", "0010,0020", "0010,0030",
                                           "0010,0040", "0010,1010", "0010,1030", "0010,4000"};
    for (const QString& tag : identifying)
        EXPECT_EQ(ValueOf(dialog, tag), "***") << tag.toStdString();
    EXPECT_EQ(ValueOf(dialog, "0008,0020"), "20240305") << "study dates stay";
    EXPECT_EQ(ValueOf(dialog, "0008,0090"), "Roe^Rick") << "the staff's names stay";
    // "P-77" has only the three characters P, 7 and 7 once the hyphen is left out, so it stays,
    // while "Doe^Jane" becomes a single "***".
    EXPECT_EQ(dialog.windowTitle(), "/exports/P-77 ***/IM1") << "a path that names the patient (an ID of three "
                                                                   "letters and digits names nobody there)";

    // "jane" occurs in the stored name only, and that row now reads "***", so nothing is found.
    dialog.GetSearchBox()->setText("jane");
    EXPECT_EQ(ShownCount(dialog), 0);
    dialog.GetSearchBox()->setText("acc-31");
    EXPECT_EQ(ShownCount(dialog), 0);
    dialog.GetSearchBox()->setText("roe");
    EXPECT_EQ(ShownTags(dialog), std::set<QString>{"0008,0090"});
    // The stars are taken literally, not as wildcards: the filter finds just the rows whose value
    // is masked.
    dialog.GetSearchBox()->setText("***");
    EXPECT_EQ(ShownTags(dialog), identifying);

    // An open list follows the switch at once.
    dialog.GetSearchBox()->clear();
    // The same dialog is read again without being reopened, so both the values and the title have
    // to be worked out anew when the switch changes.
    app.SetHidePatientData(false);
    EXPECT_EQ(ValueOf(dialog, "0010,0010"), "Doe^Jane");
    EXPECT_EQ(ValueOf(dialog, "0008,0050"), "ACC-31");
    EXPECT_EQ(dialog.windowTitle(), "/exports/P-77 Doe^Jane/IM1");
    app.SetHidePatientData(true);
    EXPECT_EQ(ValueOf(dialog, "0010,0010"), "***");
}

// A path as title is masked by every identifying value, the name's parts of any length, as
// whole words.
TEST(ShowTagDialog, TitleMasksEveryPartOfTheNameAsWholeWords)
{
    ShellTest::TestApp app;
    app.SetHidePatientData(true);
    auto dataset = PatientDataset();
    dataset->putAndInsertString(DCM_PatientName, "Li^Na");
    CShowTagDialog dialog("/exports/LI_NA/X-RAY NAIL 19700101", QevDatapackage::DicomTagList(dataset));
    // Case is ignored and the underscore ends a word, so "LI_NA" turns into "***_***". "NAIL"
    // stays because "Na" is only its beginning, and the birth date 19700101 is masked like the
    // name.
    EXPECT_EQ(dialog.windowTitle(), "/exports/***_***/X-RAY NAIL ***");
}

// An ID of fewer than four letters and digits names nobody in a path: every patient's paths hold
// such runs. A longer one is masked where it stands.
TEST(ShowTagDialog, TitleMasksOnlyAnIdLongEnoughToNameThePatient)
{
    ShellTest::TestApp app;
    app.SetHidePatientData(true);
    auto dataset = PatientDataset();
    dataset->putAndInsertString(DCM_PatientID, "AB");
    // The two-letter ID stands both as a folder of its own and at the start of "ABC"; neither is
    // touched.
    CShowTagDialog shortId("/data/AB/ABC/IM1", QevDatapackage::DicomTagList(dataset));
    EXPECT_EQ(shortId.windowTitle(), "/data/AB/ABC/IM1");
    // Inserting again replaces the old ID. With "AB12" the four-character minimum is just reached,
    // so the folder is masked, and "ABC" still stays.
    dataset->putAndInsertString(DCM_PatientID, "AB12");
    CShowTagDialog longId("/data/AB12/ABC/IM1", QevDatapackage::DicomTagList(dataset));
    EXPECT_EQ(longId.windowTitle(), "/data/***/ABC/IM1");
}

// The code value and meaning have tags in group 0008 and are not identifying by themselves; they
// are starred because the sequence around them, 0010,0101, belongs to the patient. The same
// meaning tag inside 0040,a043 stays readable, which shows that the enclosing sequence decides.
TEST(ShowTagDialog, EveryValueInsideAPatientSequenceIsHidden)
{
    ShellTest::TestApp app;
    auto dataset = PatientDataset();
    DcmItem* item = nullptr;
    ASSERT_TRUE(dataset->findOrCreateSequenceItem(DCM_PatientPrimaryLanguageCodeSequence, item, -2).good());
    item->putAndInsertString(DCM_CodeValue, "tlh");
    item->putAndInsertString(DCM_CodeMeaning, "Klingon");
    AddItems(*dataset, DCM_ConceptNameCodeSequence, 1);
    QPointer<CShowTagDialog> dialog = new CShowTagDialog("t", QevDatapackage::DicomTagList(dataset));
    // Hidden before the nested lists are opened, so they must start out masked; the next test
    // opens its nested list first and hides afterwards.
    app.SetHidePatientData(true);

    QPointer<CShowTagDialog> language = dialog->OnDblClkTagList(RowOf(*dialog, "0010,0101"));
    ASSERT_TRUE(language);
    EXPECT_EQ(ValueOf(*language, "0008,0100"), "***");
    EXPECT_EQ(ValueOf(*language, "0008,0104"), "***");
    // A sequence of something else shows its codes; the lists inside follow the switch too.
    QPointer<CShowTagDialog> concept = dialog->OnDblClkTagList(RowOf(*dialog, "0040,a043"));
    ASSERT_TRUE(concept);
    EXPECT_EQ(ValueOf(*concept, "0008,0104"), "meaning 1");
    app.SetHidePatientData(false);
    EXPECT_EQ(ValueOf(*language, "0008,0104"), "Klingon");
    // The nested lists go with the dialog they were opened from, so only the outer one is deleted.
    delete dialog;
}

// While hidden, the patient's ID and name are masked inside the other values, in the lists of
// sequences too, and the filter does not find them there.
TEST(ShowTagDialog, ThePatientIsMaskedInsideOtherValues)
{
    ShellTest::TestApp app;
    auto dataset = PatientDataset();
    dataset->putAndInsertString(DCM_PatientID, "PID-7781");
    dataset->putAndInsertString(DCM_SeriesDescription, "jane DOE pid-7781 scan");
    AddItems(*dataset, DCM_ConceptNameCodeSequence, 1);
    DcmItem* item = nullptr;
    // Item 0 already exists, so it is fetched and not created; its "meaning 1" is then
    // overwritten.
    ASSERT_TRUE(dataset->findOrCreateSequenceItem(DCM_ConceptNameCodeSequence, item, 0).good());
    item->putAndInsertString(DCM_CodeMeaning, "protocol of Doe");
    QPointer<CShowTagDialog> dialog = new CShowTagDialog("t", QevDatapackage::DicomTagList(dataset));
    QPointer<CShowTagDialog> concept = dialog->OnDblClkTagList(RowOf(*dialog, "0040,a043"));
    ASSERT_TRUE(concept);

    app.SetHidePatientData(true);
    EXPECT_EQ(ValueOf(*dialog, "0008,103e"), "*** *** *** scan");
    // The item itself holds no patient name, so the nested list has to mask with the identity
    // found in the outer dataset.
    EXPECT_EQ(ValueOf(*concept, "0008,0104"), "protocol of ***");
    // These words also stand in the name, ID and comment rows, which are starred as a whole, so
    // zero rows means that neither those nor the partly masked description give them away.
    for (const char* filter : {"jane", "doe", "PID-7781"})
    {
        dialog->GetSearchBox()->setText(filter);
        EXPECT_EQ(ShownCount(*dialog), 0) << filter;
        concept->GetSearchBox()->setText(filter);
        EXPECT_EQ(ShownCount(*concept), 0) << filter;
    }
    // What is left of a partly masked value can still be searched: "*** *** *** scan" matches by
    // its last word.
    dialog->GetSearchBox()->setText("scan");
    EXPECT_EQ(ShownTags(*dialog), std::set<QString>{"0008,103e"});

    // Without clearing, "scan" and "PID-7781" would still limit the rows, and a value looked up by
    // tag could be missing from the list.
    dialog->GetSearchBox()->clear();
    concept->GetSearchBox()->clear();
    app.SetHidePatientData(false);
    EXPECT_EQ(ValueOf(*dialog, "0008,103e"), "jane DOE pid-7781 scan");
    EXPECT_EQ(ValueOf(*concept, "0008,0104"), "protocol of Doe");
    delete dialog;
}

TEST(ShowTagDialog, SequenceOpensANestedListWhoseChooserPicksTheItem)
{
    auto dataset = PatientDataset();
    AddItems(*dataset, DCM_ConceptNameCodeSequence, 3);
    // Adds a sequence with no items at all, for the empty case further down.
    dataset->insertEmptyElement(DCM_ReferencedImageSequence);
    QPointer<CShowTagDialog> dialog = new CShowTagDialog("t", QevDatapackage::DicomTagList(dataset));

    const int sequenceRow = RowOf(*dialog, "0040,a043");
    ASSERT_GE(sequenceRow, 0);
    EXPECT_EQ(dialog->GetModel()->Text(sequenceRow, TagListModel::ColumnValue), "Sequence Data");
    EXPECT_EQ(dialog->OnDblClkTagList(RowOf(*dialog, "0010,0010")), nullptr) << "only a sequence opens a list";

    // The nested list opens as a visible window by itself, although the outer dialog is never
    // shown in this test.
    QPointer<CShowTagDialog> nested = dialog->OnDblClkTagList(sequenceRow);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->windowTitle(), "SQ Tag List");
    EXPECT_TRUE(nested->isVisible());
    QComboBox* chooser = nested->GetItemCombo();
    EXPECT_TRUE(chooser->isVisible());
    ASSERT_EQ(chooser->count(), 3);
    EXPECT_EQ(chooser->itemText(0), "1");
    EXPECT_EQ(chooser->itemText(2), "3");
    EXPECT_EQ(chooser->currentIndex(), 0);
    EXPECT_EQ(ValueOf(*nested, "0008,0104"), "meaning 1");
    // Index 2 is the item labelled "3", since labels count from 1. Changing the index alone
    // refills the list.
    chooser->setCurrentIndex(2);
    EXPECT_EQ(ValueOf(*nested, "0008,0104"), "meaning 3");

    // An empty sequence still opens a window, with no rows and with the chooser left out.
    QPointer<CShowTagDialog> empty = dialog->OnDblClkTagList(RowOf(*dialog, "0008,1140"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetModel()->rowCount(), 0);
    EXPECT_FALSE(empty->GetItemCombo()->isVisible());
    EXPECT_EQ(empty->GetItemCombo()->count(), 0);

    // Closing deletes the window, and its nested lists with it.
    dialog->close();
    // With WA_DeleteOnClose, close() only queues the deletion. Sending the DeferredDelete events
    // here carries it out, after which the QPointers read as null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
    EXPECT_FALSE(nested);
    EXPECT_FALSE(empty);
}

TEST(ShowTagDialog, CopyPutsTagNameAndValueOfTheSelectedRowOnTheClipboard)
{
    ShellTest::TestApp app;
    CShowTagDialog dialog("t", QevDatapackage::DicomTagList(PatientDataset()));
    dialog.show();
    // Keyboard shortcuts act in the active window only, so the key clicks below depend on this.
    QApplication::setActiveWindow(&dialog);
    QClipboard* clipboard = QGuiApplication::clipboard();

    // A known text shows whether a copy took place: with nothing selected it must survive.
    clipboard->setText("before");
    dialog.OnCopyTagValue();
    EXPECT_EQ(clipboard->text(), "before") << "nothing is selected";

    dialog.GetTagList()->setFocus();
    dialog.GetTagList()->selectRow(RowOf(dialog, "0010,0010"));
    QTest::keyClick(dialog.GetTagList(), Qt::Key_C, Qt::ControlModifier);
    // Three of the six columns are copied, tag, description and value, parted by tabs; VR, VM and
    // length are left out.
    EXPECT_EQ(clipboard->text(), "0010,0010\tPatientName\tDoe^Jane");

    // Reset first, as Ctrl+Insert should give the same text as Ctrl+C and would otherwise pass
    // without copying.
    clipboard->setText("before");
    QTest::keyClick(dialog.GetTagList(), Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "0010,0010\tPatientName\tDoe^Jane");

    app.SetHidePatientData(true);
    // Selected afresh, so the check does not depend on a selection lasting through the switch.
    dialog.GetTagList()->selectRow(RowOf(dialog, "0010,0010"));
    dialog.OnCopyTagValue();
    EXPECT_EQ(clipboard->text(), "0010,0010\tPatientName\t***") << "the row as it shows";

    // The search box keeps Ctrl+C for its own text.
    dialog.GetSearchBox()->setFocus();
    dialog.GetSearchBox()->setText("Modality");
    dialog.GetSearchBox()->selectAll();
    // The focus decides who copies: the box's selected text arrives alone, without the tabs a
    // copied row would have.
    QTest::keyClick(dialog.GetSearchBox(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "Modality");
}

// The list of a sequence is a tool window of the list it was opened from, whose keys Qt lets act
// there too: its own copy wins, with the focus on the list or on nothing that copies.
TEST(ShowTagDialog, ASequenceListCopiesItsOwnRow)
{
    ShellTest::TestApp app;
    auto dataset = PatientDataset();
    AddItems(*dataset, DCM_ConceptNameCodeSequence, 2);
    CShowTagDialog dialog("t", QevDatapackage::DicomTagList(dataset));
    dialog.show();
    // The outer list has a row selected as well. If its copy ran instead, the clipboard would hold
    // the patient name row and the test would fail.
    dialog.GetTagList()->selectRow(RowOf(dialog, "0010,0010"));
    CShowTagDialog* nested = dialog.OnDblClkTagList(RowOf(dialog, "0040,a043"));
    ASSERT_NE(nested, nullptr);
    nested->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(nested));
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The list is the usual place for the focus; the close button stands for a widget that copies
    // nothing itself, where the key must still reach this window's copy.
    for (QWidget* focus : std::initializer_list<QWidget*>{nested->GetTagList(), nested->GetCloseButton()})
    {
        SCOPED_TRACE(focus->metaObject()->className());
        clipboard->setText("before");
        focus->setFocus();
        // Selected as a click would, whatever modifier the key before left in Qt's state.
        nested->GetTagList()->selectionModel()->select(nested->GetModel()->index(RowOf(*nested, "0008,0104"), 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text(), "0008,0104\tCodeMeaning\tmeaning 1");
    }
}

// A listing far longer than the window: opened, shown and painted, only the rows the window shows
// have their texts made; a filter goes through every row, a stretch at a time between events, and
// then shows exactly what it found.
TEST(ShowTagDialog, ALongListingMakesTheRowsItShowsAndFiltersThemAll)
{
    ShellTest::TestApp app;
    auto dataset = PatientDataset();
    const int privateElements = 50000;
    KastorinTest::AddPrivateElements(*dataset, privateElements);
    CShowTagDialog dialog("t", QevDatapackage::DicomTagList(dataset));
    dialog.show();
    QCoreApplication::processEvents();
    // Grabbing forces a paint, so the count of made rows below includes those that painting needs.
    dialog.grab();
    TagListModel& model = *dialog.GetModel();
    EXPECT_EQ(model.rowCount(), 11 + privateElements);
    // Has to be checked before the first filter, because filtering goes through every row.
    EXPECT_LT(model.GetMadeRowCount(), 100);

    const std::set<QString> withName = {"0010,0010", "0010,4000"};
    for (const char* typed : {"doe", "DOE"})
    {
        dialog.GetSearchBox()->setText(typed);
        // The limit of 10000 turns makes a filter that never ends fail the next check instead of
        // hanging the test.
        for (int turn = 0; model.IsFiltering() && turn < 10000; ++turn)
            QCoreApplication::processEvents();
        EXPECT_FALSE(model.IsFiltering());
        EXPECT_EQ(ShownTags(dialog), withName) << typed;
    }
    // A keystroke while a filter goes on takes its place.
    dialog.GetSearchBox()->setText("0010,00");
    // No events run between the two texts, so the first filter cannot have finished. Its result
    // would also hold 0010,0010, 0010,0030 and 0010,0040; only 0010,0020 fits the second.
    dialog.GetSearchBox()->setText("0010,002");
    while (model.IsFiltering())
        QCoreApplication::processEvents();
    EXPECT_EQ(ShownTags(dialog), std::set<QString>{"0010,0020"});
    dialog.GetSearchBox()->clear();
    // Read straight from the model without waiting: an empty filter must list everything at once.
    EXPECT_EQ(model.rowCount(), 11 + privateElements);
}

TEST(ShowTagDialog, GrowingWidensTheValueColumnShrinkingKeepsIt)
{
    CShowTagDialog dialog("t", QevDatapackage::DicomTagList(PatientDataset()));
    dialog.show();
    QTableView* list = dialog.GetTagList();
    const QSize start = dialog.size();
    const QRect listAtStart = list->geometry();
    const QRect closeAtStart = dialog.GetCloseButton()->geometry();
    const QRect searchAtStart = dialog.GetSearchBox()->geometry();

    dialog.resize(start + QSize(300, 100));
    QCoreApplication::processEvents();
    // The list takes up the growth in both directions, the close button moves with the bottom
    // right corner, and the search box only moves down.
    EXPECT_EQ(list->geometry(), listAtStart.adjusted(0, 0, 300, 100));
    EXPECT_EQ(dialog.GetCloseButton()->geometry(), closeAtStart.translated(300, 100));
    EXPECT_EQ(dialog.GetSearchBox()->geometry(), searchAtStart.translated(0, 100));
    // After a resize the value column leaves 25 pixels beside the 410 of the fixed columns, one
    // fewer than the 26 at opening.
    EXPECT_EQ(list->columnWidth(5), list->width() - 410 - 25);

    const int wide = list->columnWidth(5);
    // Goes 100 pixels below the starting width, not just back to it, so the value column would
    // have to narrow if it followed the window.
    dialog.resize(start - QSize(100, 50));
    QCoreApplication::processEvents();
    EXPECT_EQ(list->columnWidth(5), wide) << "shrinking never narrows the value column";
    EXPECT_EQ(dialog.GetCloseButton()->geometry(), closeAtStart.translated(-100, -50));
}

} // namespace
