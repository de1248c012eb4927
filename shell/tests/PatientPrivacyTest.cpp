// "Hide Patient Data" across the running viewer: with data whose identifying values are all
// distinctive, none of them shows anywhere on screen while hidden (corner texts, tiles and their
// tooltips, status texts, window titles, the tag lists and the series list), and all come back.

#include "dcmtk/config/osconfig.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "cells/CCellControl.h"
#include "cells/OverlayType.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "graphics/ImageTextOverlay.h"
#include "shell/DateTimeFormat.h"
#include "shell/MainFrm.h"
#include "shell/NavigatePanel.h"
#include "shell/OpenMultiSeriesDialog.h"
#include "shell/PatientPanel.h"
#include "shell/QevMFCStatusBar.h"
#include "shell/SeriesPanel.h"
#include "shell/ShowTagDialog.h"
#include "shell/StudyPanel.h"
#include "shell/TagListModel.h"
#include "shell/tests/LoadingTestSupport.h"
#include "shell/tests/ShellTestSupport.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

using namespace LoadingTest;

namespace
{

constexpr const char* kBirthDate = "19510923";

// Each identifying element with a value found nowhere else (numbers with an exponent, which no UID
// holds).
const std::vector<std::pair<std::pair<unsigned, unsigned>, std::string>> kIdentifying = {
    {{0x0008, 0x0050}, "ACCQ99817"},     {{0x0010, 0x0021}, "ISSUERPQ5"},        {{0x0010, 0x0040}, "O"},
    {{0x0010, 0x1000}, "OTHERIDQ42"},    {{0x0010, 0x1001}, "ALIASNAME^VIKTOR"}, {{0x0010, 0x1010}, "072Y"},
    {{0x0010, 0x1020}, "1.93E0"},        {{0x0010, 0x1030}, "8.15E1"},           {{0x0010, 0x1040}, "MAPLESTREET 99"},
    {{0x0010, 0x1060}, "MOTHERNAMEXQ"},  {{0x0010, 0x2154}, "555-0199"},         {{0x0010, 0x2160}, "ETHNICGROUPZ"},
    {{0x0010, 0x4000}, "COMMENTWALRUS"},
};
constexpr const char* kName = "ZORKOWSKI^QUENTIN";
constexpr const char* kID = "PIDX7781";
constexpr const char* kSequenceID = "SEQIDZ55"; // inside Other Patient IDs Sequence
constexpr const char* kReferrer = "REFERRER^DOCTOR";

// A CT and an MG (whose corners show the accession number) of one patient.
ImageRecipe Recipe(const std::string& modality, const std::string& seriesUID)
{
    ImageRecipe recipe = StudyImage();
    recipe.patientName = kName;
    recipe.patientID = kID;
    recipe.birthDate = kBirthDate;
    recipe.modality = modality;
    recipe.seriesUID = seriesUID;
    recipe.seriesDescription = modality + " series";
    recipe.rows = recipe.columns = 16;
    recipe.extra = kIdentifying;
    recipe.extra.push_back({{0x0008, 0x0090}, kReferrer});
    recipe.edit = [](DcmDataset& dataset) {
        DcmItem* item = nullptr;
        if (dataset.findOrCreateSequenceItem(DCM_OtherPatientIDsSequence, item, -2).good())
            item->putAndInsertString(DCM_PatientID, kSequenceID);
    };
    return recipe;
}

// What must not show while hidden, in every form it is shown in.
std::vector<std::string> Identifiers()
{
    std::vector<std::string> probes = {"ZORKOWSKI",
                                       "QUENTIN",
                                       kID,
                                       kSequenceID,
                                       kBirthDate,
                                       "1951/09/23",
                                       FormatDicomDate(kBirthDate),
                                       FormatDicomDateNumeric(kBirthDate)};
    for (const auto& [tag, value] : kIdentifying)
        if (value.size() > 1) // a sex of one letter is in every text
            probes.push_back(value.substr(0, value.find('^')));
    return probes;
}

// Every text the viewer shows: window titles, tooltips, labels, boxes and lists of every widget,
// the status panes, the tiles' lines and the corner texts each cell draws when painted.
std::vector<std::string> ScreenTexts()
{
    std::vector<std::string> texts;
    const auto add = [&texts](const QString& text) {
        if (!text.isEmpty())
            texts.push_back(text.toStdString());
    };
    for (QWidget* widget : QApplication::allWidgets())
    {
        add(widget->windowTitle());
        add(widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget))
            add(label->text());
        if (auto* box = qobject_cast<QLineEdit*>(widget))
            add(box->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            add(button->text());
        if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model())
        {
            const QAbstractItemModel& model = *view->model();
            for (int row = 0; row < model.rowCount(); ++row)
                for (int column = 0; column < model.columnCount(); ++column)
                    for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)})
                        add(model.data(model.index(row, column), role).toString());
        }
        if (auto* status = dynamic_cast<CQevMFCStatusBar*>(widget))
            for (int pane = 0; pane < status->GetPaneCount(); ++pane)
                add(status->GetPaneText(pane));
        if (auto* patient = dynamic_cast<PatientPanel*>(widget))
            for (const std::string& text :
                 {patient->GetFirstLine(), patient->GetSecondLine(), patient->GetTooltipText()})
                add(QString::fromStdString(text));
        if (auto* study = dynamic_cast<StudyPanel*>(widget))
            for (const std::string& text : {study->GetFirstLine(), study->GetSecondLine(), study->GetTooltipText()})
                add(QString::fromStdString(text));
        if (auto* series = dynamic_cast<SeriesPanel*>(widget))
            for (const std::string& text : {series->GetDescriptionText(), series->GetTooltipText()})
                add(QString::fromStdString(text));
        if (auto* control = dynamic_cast<CCellControl*>(widget); control && control->GetCell())
        {
            control->grab(); // paints, overlays included
            const auto overlay =
                std::dynamic_pointer_cast<ImageTextOverlay>(control->GetCell()->GetOverlay(OverlayImageText));
            if (const auto graphic = overlay ? overlay->GetGraphic() : nullptr)
                for (const ImageTextGraphic::DrawnText& drawn : graphic->GetDrawnTexts())
                    add(QString::fromStdString(drawn.text));
        }
    }
    return texts;
}

std::vector<std::string> Containing(const std::vector<std::string>& texts, const std::string& probe)
{
    std::vector<std::string> found;
    std::copy_if(texts.begin(), texts.end(), std::back_inserter(found),
                 [&probe](const std::string& text) { return text.find(probe) != std::string::npos; });
    return found;
}

bool Shows(const std::vector<std::string>& texts, const std::string& probe)
{
    return !Containing(texts, probe).empty();
}

TEST(PatientPrivacyOnScreen, NoIdentifyingValueShowsAnywhereWhileHiddenAndAllComeBack)
{
    KastorinTest::TemporaryFolder folder;
    // The folder names the patient, as exports often do; the tag list's title is the file's path.
    const std::string root = folder.Path() + "ZORKOWSKI_QUENTIN_" + kID;
    const ImageRecipe ct = Recipe("CT", "1.2.826.0.1.3680043.10.7.1.31");
    const ImageRecipe mg = Recipe("MG", "1.2.826.0.1.3680043.10.7.1.32");
    ASSERT_EQ(KastorinTest::WriteSlices(ct, 2, 1.0, root + "/ct").size(), 2u);
    ASSERT_EQ(KastorinTest::WriteSlices(mg, 1, 1.0, root + "/mg").size(), 1u);

    ShellTest::QuietViewerApp app;
    CMainFrame* main = StartWith(app, root);
    ASSERT_NE(main, nullptr);
    const auto package = app.GetDicomPackage();
    const SeriesPtr ctSeries = package->FindSeries(ct.seriesUID);
    const SeriesPtr mgSeries = package->FindSeries(mg.seriesUID);
    ASSERT_TRUE(ctSeries && mgSeries);
    ASSERT_TRUE(main->OpenMultiSeries({ctSeries, mgSeries}));
    ASSERT_TRUE(WaitFor([&] { return main->GetStatusText() == "Ready"; }));

    // Every place at once: the tag list of the active image, the list inside the patient's
    // IDs, and the series list of "Open Multi Series".
    QPointer<CShowTagDialog> tags = main->OnShowDicomTags();
    ASSERT_TRUE(tags);
    int sequenceRow = -1;
    for (int row = 0; row < tags->GetModel()->rowCount(); ++row)
        if (tags->GetModel()->Text(row, TagListModel::ColumnTag) == "0010,1002")
            sequenceRow = row;
    QPointer<CShowTagDialog> sequence = tags->OnDblClkTagList(sequenceRow);
    ASSERT_TRUE(sequence);
    auto* seriesList = new COpenMultiSeriesDialog(main);
    seriesList->setAttribute(Qt::WA_DeleteOnClose);
    seriesList->SetAllSeries(package->GetAllSeries());
    seriesList->show();

    const std::vector<std::string> shown = ScreenTexts();
    for (const std::string& probe : Identifiers())
        EXPECT_TRUE(Shows(shown, probe)) << probe << " is not on screen at all: the check would prove nothing";
    EXPECT_TRUE(Shows(shown, "ACCQ99817 ")) << "the MG corner shows the accession number";

    app.SetHidePatientData(true);
    seriesList->SetAllSeries(package->GetAllSeries()); // the list is filled when it opens
    const std::vector<std::string> hidden = ScreenTexts();
    for (const std::string& probe : Identifiers())
        for (const std::string& text : Containing(hidden, probe))
            ADD_FAILURE() << probe << " shows in \"" << text << "\"";
    // What stays: the study's date and time, the staff's names, the series.
    EXPECT_TRUE(Shows(hidden, kReferrer));
    EXPECT_TRUE(Shows(hidden, FormatDicomDate(ct.studyDate)));
    EXPECT_TRUE(Shows(hidden, "MG series"));
    EXPECT_TRUE(Shows(hidden, "*** "));

    app.SetHidePatientData(false);
    seriesList->SetAllSeries(package->GetAllSeries());
    const std::vector<std::string> again = ScreenTexts();
    for (const std::string& probe : Identifiers())
        EXPECT_TRUE(Shows(again, probe)) << probe;
    seriesList->close();
    delete tags;
}

// Texts that contain the probe in any case.
std::vector<std::string> ContainingInAnyCase(const std::vector<std::string>& texts, const std::string& probe)
{
    const auto upper = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    std::vector<std::string> found;
    std::copy_if(texts.begin(), texts.end(), std::back_inserter(found),
                 [&](const std::string& text) { return upper(text).find(upper(probe)) != std::string::npos; });
    return found;
}

// Descriptions, protocols and institutions that carry the patient's name and ID, in other cases
// and as folder names write them (written together, before digits or letters):
// while hidden the patient shows nowhere, not in the tiles and their tooltips, the corner texts of
// the 2D and 3D cells, the tag list (whose filter finds nothing of the patient), "Open Multi
// Series" or the series tiles of the 3D window's fusion pane; and all come back.
TEST(PatientPrivacyOnScreen, ThePatientIsMaskedInsideDescriptionsWhileHidden)
{
    KastorinTest::TemporaryFolder folder;
    const std::string root = folder.Path() + "study";
    ImageRecipe ct = StudyImage();
    ct.patientName = kName;
    ct.patientID = kID;
    ct.seriesUID = "1.2.826.0.1.3680043.10.7.1.41";
    ct.seriesDescription = "Zorkowski quentin pidx7781 chest";
    ct.rows = ct.columns = 16;
    ct.extra = {{{0x0008, 0x1030}, "pidx7781 study"},
                {{0x0018, 0x1030}, "QUENTIN protocol"},
                {{0x0008, 0x0080}, "zorkowski clinic"}};
    ImageRecipe second = ct;
    second.seriesUID = "1.2.826.0.1.3680043.10.7.1.42";
    second.seriesDescription = "follow-up for ZORKOWSKI, /exports/ZorkowskiQuentin2019/PIDX7781a";
    ASSERT_EQ(KastorinTest::WriteSlices(ct, 4, 1.0, root + "/ct").size(), 4u);
    ASSERT_EQ(KastorinTest::WriteSlices(second, 1, 1.0, root + "/second").size(), 1u);

    ShellTest::QuietViewerApp app;
    CMainFrame* main = StartWith(app, root);
    ASSERT_NE(main, nullptr);
    const SeriesPtr ctSeries = app.GetDicomPackage()->FindSeries(ct.seriesUID);
    ASSERT_TRUE(ctSeries);
    main->OpenSeriesInCell(main->GetActiveCell(), ctSeries);
    ASSERT_TRUE(WaitFor([&] { return main->GetActiveSeries() == ctSeries && ctSeries->IsLoadCompleted(); }));
    app.OnOpen3DWindow();
    ASSERT_TRUE(WaitFor([&] { return app.GetExtraFrames().size() == 1u; }));
    CMainFrame* window = app.GetExtraFrames().front();
    ASSERT_TRUE(window->ExecuteCommand(ID_FUSION)); // the pane of the study's series
    ASSERT_TRUE(window->GetNavigatePanel()->isVisible());
    ASSERT_EQ(window->GetNavigatePanel()->findChildren<SeriesPanel*>().size(), 2);
    QPointer<CShowTagDialog> tags = main->OnShowDicomTags();
    ASSERT_TRUE(tags);
    auto* seriesList = new COpenMultiSeriesDialog(main);
    seriesList->setAttribute(Qt::WA_DeleteOnClose);
    seriesList->SetAllSeries(app.GetDicomPackage()->GetAllSeries());
    seriesList->show();
    const auto filtered = [&tags](const char* filter) {
        tags->GetSearchBox()->setText(QString::fromLatin1(filter));
        const int rows = tags->GetModel()->rowCount();
        tags->GetSearchBox()->clear();
        return rows;
    };

    const std::vector<std::string> probes = {"ZORKOWSKI", "QUENTIN", kID};
    const std::vector<std::string> shown = ScreenTexts();
    for (const std::string& probe : probes)
    {
        EXPECT_GE(ContainingInAnyCase(shown, probe).size(), 5u)
            << probe << " is hardly on screen: the check would prove little";
        EXPECT_GT(filtered(probe.c_str()), 0) << probe;
    }

    app.SetHidePatientData(true);
    seriesList->SetAllSeries(app.GetDicomPackage()->GetAllSeries()); // the list is filled when it opens
    const std::vector<std::string> hidden = ScreenTexts();
    for (const std::string& probe : probes)
    {
        for (const std::string& text : ContainingInAnyCase(hidden, probe))
            ADD_FAILURE() << probe << " shows in \"" << text << "\"";
        EXPECT_EQ(filtered(probe.c_str()), 0) << probe << " is found by the tag list's filter";
    }
    EXPECT_EQ(filtered("zorkow"), 0) << "a part of a hidden name is found by the tag list's filter";
    EXPECT_TRUE(Shows(hidden, "*** *** *** chest"));
    EXPECT_TRUE(Shows(hidden, "follow-up for ***, /exports/***/***"));
    EXPECT_TRUE(Shows(hidden, "*** clinic"));

    app.SetHidePatientData(false);
    seriesList->SetAllSeries(app.GetDicomPackage()->GetAllSeries());
    const std::vector<std::string> again = ScreenTexts();
    for (const std::string& probe : probes)
        EXPECT_GE(ContainingInAnyCase(again, probe).size(), 5u) << probe;
    seriesList->close();
    delete tags;
}

// The texts of every screen while patient data shows, while it is hidden, and once it shows again.
struct ScreensThreeWays
{
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
    std::vector<std::string> again;
};

// A series of small CT slices of one patient, described as `description`.
ImageRecipe DescribedSeries(const std::string& patientName, const std::string& patientID, const std::string& seriesUID,
                            const std::string& description)
{
    ImageRecipe recipe = StudyImage();
    recipe.patientName = patientName;
    recipe.patientID = patientID;
    recipe.seriesUID = seriesUID;
    recipe.seriesDescription = description;
    recipe.rows = recipe.columns = 16;
    return recipe;
}

// Opens each of `series` (two slices in a folder of its own under `root`), the first in the main
// window's cell, with the tag list of its image and "Open Multi Series", and reads every screen
// three ways.
ScreensThreeWays ReadScreens(const std::vector<ImageRecipe>& series, const std::string& root)
{
    for (std::size_t i = 0; i < series.size(); ++i)
        EXPECT_EQ(KastorinTest::WriteSlices(series[i], 2, 1.0, root + "/" + std::to_string(i)).size(), 2u);
    ShellTest::QuietViewerApp app;
    CMainFrame* main = StartWith(app, root);
    EXPECT_NE(main, nullptr);
    const SeriesPtr first = main ? app.GetDicomPackage()->FindSeries(series.front().seriesUID) : nullptr;
    if (!first)
        return {};
    main->OpenSeriesInCell(main->GetActiveCell(), first);
    EXPECT_TRUE(WaitFor([&] { return main->GetActiveSeries() == first && first->IsLoadCompleted(); }));
    QPointer<CShowTagDialog> tags = main->OnShowDicomTags();
    auto* seriesList = new COpenMultiSeriesDialog(main);
    seriesList->setAttribute(Qt::WA_DeleteOnClose);
    seriesList->SetAllSeries(app.GetDicomPackage()->GetAllSeries());
    seriesList->show();
    ScreensThreeWays screens;
    screens.shown = ScreenTexts();
    for (std::vector<std::string>* texts : {&screens.hidden, &screens.again})
    {
        app.SetHidePatientData(texts == &screens.hidden);
        seriesList->SetAllSeries(app.GetDicomPackage()->GetAllSeries()); // the list is filled when it opens
        *texts = ScreenTexts();
    }
    seriesList->close();
    delete tags;
    return screens;
}

// Each probe is on several screens while patient data shows, in any case, and on none while it
// is hidden.
void ExpectHiddenEverywhere(const ScreensThreeWays& screens, const std::vector<std::string>& probes)
{
    for (const std::string& probe : probes)
    {
        EXPECT_GE(ContainingInAnyCase(screens.shown, probe).size(), 3u)
            << probe << " is hardly on screen: the check would prove little";
        for (const std::string& text : ContainingInAnyCase(screens.hidden, probe))
            ADD_FAILURE() << probe << " shows in \"" << text << "\"";
        EXPECT_GE(ContainingInAnyCase(screens.again, probe).size(), 3u) << probe;
    }
}

// The names, other names, ID, other IDs, accession number and birth date (as texts write it) are
// masked in every text Hide Patient Data covers: the tiles and their tooltips, the corner texts,
// "Open Multi Series", the tag list's values and its title, the folder's path.
TEST(PatientPrivacyOnScreen, TheSameIdentifiersAreMaskedInEveryText)
{
    KastorinTest::TemporaryFolder folder;
    ImageRecipe ct = DescribedSeries("NOWAKQ^ANNA", "PIDN4471", "1.2.826.0.1.3680043.10.7.1.51",
                                     "CT ACCQ20190042 19700101 KOWALSKAQ");
    ct.birthDate = "19700101";
    ct.extra = {{{0x0008, 0x0050}, "ACCQ20190042"},
                {{0x0010, 0x1000}, "OLDX9902"},
                {{0x0010, 0x1001}, "KOWALSKAQ^MARIA"},
                {{0x0008, 0x1030}, "oldx9902 study of 1970-01-01"},
                {{0x0008, 0x0080}, "Kowalskaq clinic 01.01.1970"}};
    const ScreensThreeWays screens = ReadScreens({ct}, folder.Path() + "KOWALSKAQ_ACCQ20190042");
    ExpectHiddenEverywhere(screens, {"KOWALSKAQ", "ACCQ20190042", "OLDX9902", "19700101", "1970-01-01", "01.01.1970"});
    EXPECT_TRUE(Shows(screens.hidden, "CT *** *** ***"));
    EXPECT_TRUE(Shows(screens.hidden, "*** clinic ***"));
}

// A Cyrillic name in the Latin spellings of passports and exports, in descriptions and the
// folder's path, and a Latin name in a Greek description: masked on every screen.
TEST(PatientPrivacyOnScreen, ANameIsMaskedInTheSpellingsOfOtherScripts)
{
    KastorinTest::TemporaryFolder folder;
    ImageRecipe ct = DescribedSeries("Кузнецов^Алексей^Михайлович", "RU-0302", "1.2.826.0.1.3680043.10.7.1.61",
                                     "KUZNETSOV ALEKSEY chest");
    ct.extra = {{{0x0008, 0x0005}, "ISO_IR 192"},
                {{0x0008, 0x1030}, "Kuznetsov A.M. follow-up"},
                {{0x0008, 0x0080}, "clinic of Aleksey Kuznetsov"}};
    ImageRecipe greek = DescribedSeries("PAPADIMITRIOU^KONSTANTINOS", "GR-0417", "1.2.826.0.1.3680043.10.7.1.62",
                                        "ΠΑΠΑΔΗΜΗΤΡΙΟΥ Κ. θώρακας");
    greek.studyUID += "7";
    greek.extra = {{{0x0008, 0x0005}, "ISO_IR 192"}};
    const ScreensThreeWays screens = ReadScreens({ct, greek}, folder.Path() + "KUZNETSOV_ALEKSEY_RU-0302");
    ExpectHiddenEverywhere(screens, {"KUZNETSOV", "ALEKSEY", "ΠΑΠΑΔΗΜΗΤΡΙΟΥ"});
    EXPECT_TRUE(Shows(screens.hidden, "*** *** chest"));
    EXPECT_TRUE(Shows(screens.hidden, "θώρακας"));
}

// A name and a description written in Latin-1 by an old medium, without a character set: they show
// as they read, never as "M?ller", and are masked as the name they are.
TEST(PatientPrivacyOnScreen, BytesThatAreNotUtf8ShowAndAreMaskedAsTheyRead)
{
    KastorinTest::TemporaryFolder folder;
    ImageRecipe ct =
        DescribedSeries("M\xFCller^J\xFCrgen", "PIDL1", "1.2.826.0.1.3680043.10.7.1.71", "M\xFCller J\xFCrgen CT");
    ct.extra = {{{0x0008, 0x0080}, "Klinik M\xFCller"}};
    const ScreensThreeWays screens = ReadScreens({ct}, folder.Path() + "old");
    ExpectHiddenEverywhere(screens, {"M\xC3\xBCller", "J\xC3\xBCrgen"});
    for (const std::vector<std::string>* texts : {&screens.shown, &screens.hidden})
        for (const std::string& text : Containing(*texts, "\xEF\xBF\xBD"))
            ADD_FAILURE() << "unread bytes show in \"" << text << "\"";
    EXPECT_TRUE(Shows(screens.hidden, "*** *** CT"));
}

// A Japanese name in JIS X 0201 and ISO 2022's code extensions for JIS X 0208, and descriptions
// in the same sets: they show as they read, and every spelling of the name is masked.
TEST(PatientPrivacyOnScreen, AJapaneseNameInCodeExtensionsShowsAndIsMaskedInEverySpelling)
{
    KastorinTest::TemporaryFolder folder;
    ImageRecipe ct = DescribedSeries(
        "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3=\x1b$B;3ED\x1b(J^\x1b$BB@O:\x1b(J=\x1b$B$d$^$@\x1b(J^"
        "\x1b$B$?$m$&\x1b(J",
        "JP-0113", "1.2.826.0.1.3680043.10.7.1.81", "\x1b$B;3ED\x1b(J CT \xD4\xCF\xC0\xDE \x1b$B$d$^$@\x1b(J");
    ct.extra = {{{0x0008, 0x0005}, "ISO 2022 IR 13\\ISO 2022 IR 87"},
                {{0x0008, 0x0080}, "\x1b$B;3ED\x1b(J clinic"},
                {{0x0008, 0x1030}, "\xD4\xCF\xC0\xDE study"}};
    const ScreensThreeWays screens = ReadScreens({ct}, folder.Path() + "jp");
    ExpectHiddenEverywhere(screens, {"山田", "ﾔﾏﾀﾞ", "やまだ"});
    for (const std::vector<std::string>* texts : {&screens.shown, &screens.hidden})
        for (const std::string& text : Containing(*texts, "\x1b"))
            ADD_FAILURE() << "escape bytes show in \"" << text << "\"";
    EXPECT_TRUE(Shows(screens.shown, "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう"));
    EXPECT_TRUE(Shows(screens.hidden, "*** CT *** ***"));
    EXPECT_TRUE(Shows(screens.hidden, "*** clinic"));
}

// The loading line names its series by its description: it follows the switch at once, either
// way, not at the next report, which a large file may hold back long; and it is masked by the
// patient of the series it names, which changes as the loader moves on to another patient's.
TEST(PatientPrivacyOnScreen, TheLoadingLineFollowsTheSwitchAtOnceWithThePatientItNames)
{
    LoadingApp app;
    ASSERT_TRUE(app.Start());
    CMainFrame* main = app.Main();
    const auto status = [main] { return main->GetStatusText().toStdString(); };
    ImageRecipe ct = StudyImage(); // of Doe^Jane
    ct.seriesUID = ct.studyUID + ".1";
    ct.seriesDescription = "Doe2019 chest";
    ImageRecipe knee = Recipe("MR", ct.studyUID + "9.1"); // of Zorkowski^Quentin
    knee.studyUID += "9";
    knee.seriesDescription = "Zorkowski2020 knee";
    app.BeginOpen();
    SendScanning(main, MakeImage(ct), FileNames("a", 4));
    SendScanning(main, MakeImage(knee), FileNames("b", 4));
    SendScanned(main);
    SendLoading(main, MakeImages(ct, 2, 2), 1);
    ASSERT_EQ(status(), "Reading Doe2019 chest...(25%)");

    app.SetHidePatientData(true);
    EXPECT_EQ(status(), "Reading ***2019 chest...(25%)");
    SendLoading(main, MakeImages(ct, 3, 3), 1);
    EXPECT_EQ(status(), "Reading ***2019 chest...(50%)");
    app.SetHidePatientData(false);
    EXPECT_EQ(status(), "Reading Doe2019 chest...(50%)");
    SendLoading(main, MakeImages(ct, 4, 5), 2);
    EXPECT_EQ(status(), "Reading Doe2019 chest...(100%)");

    // The user asks for the knee; at the chest's last report the loader goes on with it, and the
    // line names it at once, masked by its own patient.
    SendSeriesSelected(main, app.GetDicomPackage()->FindSeries(knee.seriesUID));
    ASSERT_EQ(status(), "Reading Doe2019 chest...(100%)");
    SendLoaded(main, ct.seriesUID, {}, {});
    ASSERT_NE(main->GetLoadingSeries(), nullptr);
    ASSERT_EQ(main->GetLoadingSeries()->GetSeriesInstanceUID(), knee.seriesUID);
    ASSERT_EQ(status(), "Reading Zorkowski2020 knee...(0%)");
    app.SetHidePatientData(true);
    EXPECT_EQ(status(), "Reading *** knee...(0%)");
    app.SetHidePatientData(false);
    EXPECT_EQ(status(), "Reading Zorkowski2020 knee...(0%)");
}

// The figure of the progress is the viewer's own, even where it reads like a short patient ID,
// which masks a description that is wholly it.
TEST(PatientPrivacyOnScreen, TheLoadingLineMasksTheDescriptionNotTheFigure)
{
    LoadingApp app;
    ASSERT_TRUE(app.Start());
    CMainFrame* main = app.Main();
    ImageRecipe ct = StudyImage();
    ct.patientID = "25";
    ct.seriesUID = ct.studyUID + ".1";
    ct.seriesDescription = "25";
    app.BeginOpen();
    SendScanning(main, MakeImage(ct), FileNames("a", 4));
    SendScanned(main);
    app.SetHidePatientData(true);
    SendLoading(main, MakeImages(ct, 2, 2), 1);
    EXPECT_EQ(main->GetStatusText().toStdString(), "Reading ***...(25%)");
}

} // namespace
