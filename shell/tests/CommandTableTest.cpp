// The command table against the viewer's command set, and the routing chain, without windows.

#include <gtest/gtest.h>

#include <QImage>
#include <QKeySequence>
#include <QList>
#include <QPixmap>
#include <QString>

#include "cells/ICommandTarget.h"
#include "shell/CommandRouter.h"
#include "shell/CommandTable.h"
#include "shell/MainFrm.h"
#include "shell/QevMFCToolBar.h"
#include "shell/QevMFCToolBarButton.h"
#include "shell/StringTable.h"
#include "shell/VornDicomViewer.h"
#include "workflow/ToolBarContent.h"
#include "workflow/WorkFlow2DControl.h"
#include "workflow/WorkFlow3DControl.h"
#include "workflow/WorkFlowCascadeControl.h"
#include "workflow/testsupport/TestControl.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
using Keys = QList<QKeySequence>;

// Takes a bare key as well as a modifier combination, because Qt::Key converts implicitly to
// QKeyCombination.
QKeySequence Key(QKeyCombination combination)
{
    return QKeySequence(combination);
}

// What a command's row must hold. A null text also demands an empty entry in the string table, a
// null menuText demands that the row sits in no menu, and empty keys demand no shortcut.
struct ExpectedRow
{
    CommandId id;
    const char* text;     ///< the string-table text; null for none
    const char* menuText; ///< the text in its menus; null when it sits in none
    // Compared as a list, so the order of a command's shortcuts counts.
    Keys keys;
};

// Turns table texts into strings so that they are compared by content, not by pointer. Null
// becomes a visible marker, since building a std::string from a null pointer is undefined.
std::string Str(const char* text)
{
    return text ? text : "<none>";
}

// Every command but the colour tables, which follow as a list of names.
const std::vector<ExpectedRow>& ExpectedRows()
{
    // The order of these rows is free: the test finds each one by id. Where a command sits in
    // several menus, menuText is the one in the first menu its row lists.
    static const std::vector<ExpectedRow> rows = {
        {ID_VIEW_CUSTOMIZE, "Customize...", nullptr, {}},
        {ID_WINDOW_MANAGER, "&Windows...", nullptr, {}},
        {ID_OPEN_DICOM_FOLDERS, "Open Dicom Folders(Ctrl + O)", nullptr, {}},
        {ID_FILE_OPEN, nullptr, "Open Dicom Folders", {Key(Qt::CTRL | Qt::Key_O)}},
        {ID_OPEN_DICOM_FILES, "Open Dicom Files", "Open Dicom Files", {Key(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}},
        {ID_APPEND_DICOM_FOLDERS, "Append Dicom Folder", "Append Dicom Folders", {}},
        {ID_APPEND_DICOM_FILES, "Append Dicom Files", "Append Dicom Files", {}},
        {ID_APP_EXIT, nullptr, "Exit", {Key(Qt::CTRL | Qt::Key_Q), Key(Qt::CTRL | Qt::ALT | Qt::Key_F4)}},
        {ID_SPLIT_VIEWPORT, "Split Viewport", nullptr, {}},
        {ID_OPEN_MULTI_SERIES, "Open Multi Series", "Open Multi Series", {Key(Qt::CTRL | Qt::Key_M)}},
        {ID_SERIES_SYNCHRONIZATION, "Series Synchronization(L)", nullptr, {Key(Qt::Key_L)}},
        {ID_SYNC_SLICE_POSITION, "Synchronize Slice Position", "Synchronize Slice Position", {}},
        {ID_SYNC_ZOOM_PAN, nullptr, "Synchronize Zoom&&Pan", {}},
        {ID_SYNC_WINDOWING, "Synchronize Windowing", "Synchronize Windowing", {}},
        {ID_DISPLAY_IMAGE_TEXT, "Display Image Text(I)", nullptr, {}},
        {ID_DISPLAY_IMAGE_TEXT_3D, "Display Image Text(I)", nullptr, {}},
        {ID_DISPLAY_IMAGE_TEXT_ALT, "Display Image Text", nullptr, {}},
        {ID_SHOW_IMAGE_TEXT, nullptr, "Display Image Text", {Key(Qt::Key_I)}},
        {ID_SHOW_REFERENCE_LINE, nullptr, "Reference Line", {Key(Qt::Key_R)}},
        {ID_HIDE_PATIENT_DATA, nullptr, "Hide Patient Data", {}},
        {ID_HIDE_MEASUREMENTS, nullptr, "Hide Measurements", {}},
        {ID_SHOW_CROSSHAIR, nullptr, "Crosshair", {Key(Qt::Key_C)}},
        {ID_SHOW_DICOM_TAGS, nullptr, "Show Dicom Tags", {Key(Qt::CTRL | Qt::Key_H)}},
        {ToolPage, "Select/Page", nullptr, {}},
        {ToolZoom, "Zoom", nullptr, {}},
        {ToolPan, "Pan", nullptr, {}},
        {ToolWindowing, nullptr, nullptr, {}},
        {ToolPlaneRotate, "Rotate", "Plane Rotate", {}},
        {ToolRotate, "Rotate", "Rotate", {}},
        {ToolPixelLens, nullptr, "Pixel", {}},
        {ToolLine, nullptr, "Line", {}},
        {ToolRectangle, nullptr, "Rectangle", {}},
        {ToolEllipse, nullptr, "Ellipse", {}},
        {ToolAngle, nullptr, "Angle", {}},
        {ToolFreeHand, nullptr, "FreeHand", {}},
        {ID_ROI, "ROI", nullptr, {}},
        {ID_ROI_3D, "ROI", nullptr, {}},
        {ID_ROTATE, "Rotate", nullptr, {}},
        {ToolFitWindow, "Fit Window(F)", nullptr, {Key(Qt::Key_F)}},
        {ToolResetCell, "Reset Cell(H)", nullptr, {Key(Qt::Key_H)}},
        {ToolResetMPR, "Reset MPR(R)", nullptr, {}},
        {ToolResetVR, "Reset VR/MIP(R)", nullptr, {}},
        {ID_HOME_WINDOWING, "Home Windowing(W)", nullptr, {Key(Qt::Key_W), Key(Qt::Key_F12)}},
        {ToolWindowHome, nullptr, nullptr, {}},
        {ToolWindowBrain, nullptr, "Brain", {Key(Qt::Key_F5)}},
        {ToolWindowBone, nullptr, "Bone", {Key(Qt::Key_F6)}},
        {ToolWindowLung, nullptr, "Lung", {Key(Qt::Key_F7)}},
        {ToolWindowMediastinum, nullptr, "Mediastinum", {Key(Qt::Key_F8)}},
        {ToolWindowAbdomen, nullptr, "Abdomen", {Key(Qt::Key_F9)}},
        {ToolWindowPelvis, nullptr, "Pelvis", {Key(Qt::Key_F10)}},
        {ToolWindowSpine, nullptr, "Spine", {Key(Qt::Key_F11)}},
        {ToolWindowSinus, nullptr, "Sinus", {}},
        {ToolWindowIAC, nullptr, "IAC", {}},
        {ID_DEFAULT_COLOR, "Default Color", nullptr, {}},
        {ID_CHANGE_UNIT, "Change Unit", nullptr, {}},
        {ID_UNIT_BQML, nullptr, "Bq/ml", {}},
        {ID_UNIT_SUV_LBM, nullptr, "SUV lbm", {}},
        {ID_UNIT_SUV_BW, nullptr, "SUV bw", {}},
        {ID_UNIT_SUV_BSA, nullptr, "SUV bsa", {}},
        {ID_UNIT_PERCENT, nullptr, "%", {}},
        {ID_DELETE_GRAPHICS, "Delete Graphics", nullptr, {}},
        {ID_DELETE_GRAPHICS_3D, "Delete Graphics", nullptr, {}},
        {ID_DELETE_SELECTED, nullptr, "Delete Selected", {Key(Qt::Key_Delete)}},
        {ID_DELETE_CURRENT_IMAGE, nullptr, "Delete Current Image", {}},
        {ID_DELETE_CURRENT_SERIES, nullptr, "Delete Current Series", {}},
        {ID_DELETE_ALL, nullptr, "Delete All", {}},
        {ID_OPEN_3D_WINDOW, "Open 3D Window(F4)", nullptr, {Key(Qt::Key_F4)}},
        {ID_OPEN_CASCADE_WINDOW, "Open Cascade Window(F3)", nullptr, {Key(Qt::Key_F3)}},
        {ID_FUSION, "Fusion", nullptr, {}},
        {ID_BLEND_RATIO, "Blend Ratio", nullptr, {}},
        {ID_FUSION_VIEWPORT, "Fusion Viewport", nullptr, {}},
        {ID_COMBINED_AXIAL_PLANE, "Combined Axial Plane", "Combined Axial Plane", {}},
        {ID_COMBINED_CORONAL_PLANE, "Combined Coronal Plane", "Combined Coronal Plane", {}},
        {ID_COMBINED_SAGITTAL_PLANE, "Combined Sagittal Plane", "Combined Sagittal Plane", {}},
        {ID_COMBINED_MULTIPLE_PLANE, "Combined Multiple Plane", "Combined Multiple Plane", {}},
        {ID_HELP_MENU, "Help(F1)", nullptr, {}},
        {ID_HELP_CONTENTS, nullptr, "Help", {Key(Qt::Key_F1)}},
        {ID_APP_ABOUT, nullptr, "About KASTORIN", {}},
        {ID_USER_FEEDBACK, "User Feedback", "User Feedback", {}},
        {ID_EDIT_COPY, nullptr, nullptr, {Key(Qt::CTRL | Qt::Key_C), Key(Qt::CTRL | Qt::Key_Insert)}},
        {ID_EDIT_CUT, nullptr, nullptr, {Key(Qt::CTRL | Qt::Key_X), Key(Qt::SHIFT | Qt::Key_Delete)}},
        {ID_EDIT_PASTE, nullptr, nullptr, {Key(Qt::CTRL | Qt::Key_V), Key(Qt::SHIFT | Qt::Key_Insert)}},
        {ID_KEY_PAGE_DOWN, nullptr, nullptr, {Key(Qt::Key_PageDown)}},
        {ID_KEY_PAGE_UP, nullptr, nullptr, {Key(Qt::Key_PageUp)}},
        {ID_KEY_UP, nullptr, nullptr, {Key(Qt::Key_Up)}},
        {ID_KEY_DOWN, nullptr, nullptr, {Key(Qt::Key_Down)}},
        {ID_KEY_LEFT, nullptr, nullptr, {Key(Qt::Key_Left)}},
        {ID_KEY_RIGHT, nullptr, nullptr, {Key(Qt::Key_Right)}},
        {ID_FILE_NEW, nullptr, nullptr, {Key(Qt::CTRL | Qt::Key_N)}},
        {ID_EDIT_UNDO, nullptr, nullptr, {Key(Qt::CTRL | Qt::Key_Z), Key(Qt::ALT | Qt::Key_Backspace)}},
        {ID_FILE_SAVE, nullptr, nullptr, {Key(Qt::CTRL | Qt::Key_S)}},
    };
    return rows;
}

// Indexed by the distance from ID_COLOR_TABLE_FIRST, so the names must stand in id order. A colour
// table added to the id range needs its name here at the same place, as the test reads one entry
// for each id up to ID_COLOR_TABLE_LAST.
const char* const kColorTableNames[] = {"BlackBody",  "Bones",      "Cardiac",       "ColdMetalNeuro", "WarmMetal",
                                        "Flow",       "Gray",       "GrayInverse",   "GrayRainbow",    "HotGreen",
                                        "HotIron",    "HotMetal",   "HotMetalNeuro", "HUE1",           "HUE2",
                                        "InvRainbow", "Ired",       "JET",           "Muscles",        "NIH",
                                        "NullNeuro",  "Perfusion",  "Rainbow1",      "Rainbow2",       "Rainbow3",
                                        "Ratio",      "RedVessels", "Spectrum",      "Stern",          "UCLA",
                                        "WarmBody"};

// Parses the row's shortcut string in Qt's portable form, which doesn't depend on the language of
// the machine. One string can hold several sequences, as for ID_HOME_WINDOWING with W and F12; a
// null string means no shortcut and gives an empty list.
Keys KeysOf(const CommandRow& row)
{
    return row.keys ? QKeySequence::listFromString(QString::fromLatin1(row.keys), QKeySequence::PortableText) : Keys();
}

// Both ends are included. It suits only menus whose items have consecutive ids in the order shown;
// others are written out item by item.
std::vector<CommandId> Range(CommandId first, CommandId last)
{
    std::vector<CommandId> ids;
    for (CommandId id = first; id <= last; ++id)
        ids.push_back(id);
    return ids;
}

// Keeps the 0 of a separator, so comparing the result also checks where the separators stand.
std::vector<CommandId> Ids(const std::vector<CommandTable::MenuItem>& items)
{
    std::vector<CommandId> ids;
    for (const CommandTable::MenuItem& item : items)
        ids.push_back(item.id);
    return ids;
}

// Commands shown on a menu or toolbar whose handler comes with a later feature, and which feature.
struct Awaiting
{
    // Both ends of the range are included; a single command has the same id in first and last.
    CommandId first;
    CommandId last;
    const char* boundBy;
};

// Empty while every command shown has its handler.
const std::vector<Awaiting> kAwaiting = {};

// Returns the first range that holds the id, or null. The pointer leads into kAwaiting and stays
// valid for the whole run. With an empty list each lookup gives null, so a shown command without a
// handler fails its test.
const Awaiting* FindAwaiting(CommandId id)
{
    for (const Awaiting& awaiting : kAwaiting)
    {
        if (id >= awaiting.first && id <= awaiting.last)
            return &awaiting;
    }
    return nullptr;
}
} // namespace

// Compares in both directions: each expected command is looked up in the table, and then the
// table's ids are compared with the expected ones, which finds rows that nobody listed here. A new
// command therefore needs a row in ExpectedRows() or a name among the colour tables.
TEST(CommandTableTest, RowsMatchTheViewersCommandSet)
{
    std::set<CommandId> expectedIds;
    for (const ExpectedRow& expected : ExpectedRows())
    {
        expectedIds.insert(expected.id);
        const CommandRow* row = CommandTable::Find(expected.id);
        // Asserts rather than expects, because the checks below read through the pointer. One
        // missing row therefore ends the whole test.
        ASSERT_NE(row, nullptr) << expected.id;
        EXPECT_EQ(Str(row->text), Str(expected.text)) << expected.id;
        EXPECT_EQ(row->menus.empty(), expected.menuText == nullptr) << expected.id;
        // front() on an empty list is undefined, and a wrongly empty one has already been reported
        // by the line above.
        if (!row->menus.empty())
        {
            // Only the text in the first menu is compared here. A command that reads differently
            // in another menu, such as ID_SHOW_DICOM_TAGS, is checked with the drop-down menus
            // below.
            EXPECT_EQ(Str(row->MenuText(row->menus.front().menu)), Str(expected.menuText)) << expected.id;
        }
        // The raw shortcut string is printed as well, since a misspelt key shows more clearly
        // there than in the parsed list.
        EXPECT_EQ(KeysOf(*row), expected.keys) << expected.id << " " << Str(row->keys);
        // The string table gives the command texts, and nothing for menu-only commands.
        EXPECT_EQ(StringTable::Load(expected.id).toStdString(), expected.text ? expected.text : "") << expected.id;
    }
    // Colour tables have no text of their own, only a name in the ID_DEFAULT_COLOR menu, so they
    // are checked apart from the other rows. Their ids join expectedIds too, or the comparison of
    // the two sets would report them as surplus.
    for (CommandId id = ID_COLOR_TABLE_FIRST; id <= ID_COLOR_TABLE_LAST; ++id)
    {
        expectedIds.insert(id);
        const CommandRow* row = CommandTable::Find(id);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(row->text, nullptr);
        EXPECT_EQ(Str(row->MenuText(ID_DEFAULT_COLOR)), kColorTableNames[id - ID_COLOR_TABLE_FIRST]);
        EXPECT_EQ(row->kind, CommandKind::Radio);
    }
    // No row beyond these, none twice.
    std::set<CommandId> tableIds;
    // insert() returns false in second for an id already present, which is how a duplicate row is
    // noticed; the set alone would hide it.
    for (const CommandRow& row : CommandTable::Rows())
        EXPECT_TRUE(tableIds.insert(row.id).second) << row.id;
    EXPECT_EQ(tableIds, expectedIds);
    EXPECT_EQ(CommandTable::Find(2006), nullptr); // no tool has this id

    // The strings that are not command texts stay.
    EXPECT_EQ(StringTable::Load(IDR_MAINFRAME), "KASTORIN");
    EXPECT_EQ(StringTable::Load(IDS_HELP_MISSING), "KASTORIN help file does not exist");
    EXPECT_EQ(StringTable::Load(IDS_TOOLBAR_CUSTOMIZE), "Customize...");
}

// Checks the contents of each menu first, then that the heads listed here and the rows marked
// headsMenu are the same set, so a menu added to the table without an entry here fails.
TEST(CommandTableTest, DropDownMenusListTheirItemsInOrderWithSeparators)
{
    // Written out because the menu has its own order, with Angle ahead of Rectangle and Ellipse.
    std::vector<CommandId> rois = {ToolPixelLens, ToolLine, ToolAngle, ToolRectangle, ToolEllipse, ToolFreeHand};
    // Maps the command that heads a menu to the ids in it, top to bottom, with 0 for a separator.
    // An item may stand in several menus: ID_SHOW_IMAGE_TEXT is in three.
    const std::map<CommandId, std::vector<CommandId>> menus = {
        {ID_OPEN_DICOM_FOLDERS,
         {ID_FILE_OPEN, ID_OPEN_DICOM_FILES, ID_APPEND_DICOM_FOLDERS, ID_APPEND_DICOM_FILES, 0, ID_APP_EXIT}},
        {ID_SPLIT_VIEWPORT, {ID_OPEN_MULTI_SERIES}},
        {ID_SERIES_SYNCHRONIZATION, Range(ID_SYNC_SLICE_POSITION, ID_SYNC_WINDOWING)},
        {ID_DISPLAY_IMAGE_TEXT,
         {ID_SHOW_IMAGE_TEXT, ID_SHOW_REFERENCE_LINE, ID_HIDE_PATIENT_DATA, ID_HIDE_MEASUREMENTS, 0,
          ID_SHOW_DICOM_TAGS}},
        {ID_HOME_WINDOWING, Range(ToolWindowBrain, ToolWindowIAC)},
        {ID_DEFAULT_COLOR, Range(ID_COLOR_TABLE_FIRST, ID_COLOR_TABLE_LAST)},
        {ID_ROI, rois},
        {ID_CHANGE_UNIT, Range(ID_UNIT_BQML, ID_UNIT_PERCENT)},
        {ID_ROTATE, {ToolPlaneRotate, ToolRotate}},
        {ID_DISPLAY_IMAGE_TEXT_3D, {ID_SHOW_IMAGE_TEXT, ID_SHOW_CROSSHAIR, ID_HIDE_PATIENT_DATA, ID_HIDE_MEASUREMENTS}},
        {ID_DISPLAY_IMAGE_TEXT_ALT,
         {ID_SHOW_IMAGE_TEXT, ID_HIDE_PATIENT_DATA, ID_HIDE_MEASUREMENTS, 0, ID_SHOW_DICOM_TAGS}},
        {ID_ROI_3D, {ToolPixelLens, ToolLine, ToolAngle}},
        {ID_DELETE_GRAPHICS, Range(ID_DELETE_SELECTED, ID_DELETE_ALL)},
        {ID_DELETE_GRAPHICS_3D, {ID_DELETE_SELECTED, ID_DELETE_ALL}},
        {ID_HELP_MENU, {ID_HELP_CONTENTS, ID_APP_ABOUT, ID_USER_FEEDBACK}},
        {ID_FUSION_VIEWPORT, Range(ID_COMBINED_AXIAL_PLANE, ID_COMBINED_MULTIPLE_PLANE)},
    };
    for (const auto& [menu, items] : menus)
        EXPECT_EQ(Ids(CommandTable::MenuItems(menu)), items) << menu;

    // Exactly these rows head a menu, and no other id has items.
    for (const CommandRow& row : CommandTable::Rows())
    {
        // A map's count is 0 or 1, so this compares two yes-or-no answers and fails both for an
        // unlisted menu head and for a listed row that isn't marked as one.
        EXPECT_EQ(row.headsMenu, menus.count(row.id) == 1) << row.id;
        if (!row.headsMenu)
        {
            EXPECT_TRUE(CommandTable::MenuItems(row.id).empty()) << row.id;
        }
    }

    // A menu may show an item with a text of its own.
    const auto textIn = [](CommandId menu, CommandId id) {
        // MenuItems() gives the text as this menu shows it, which can differ from the text in the
        // command's row.
        for (const CommandTable::MenuItem& item : CommandTable::MenuItems(menu))
            if (item.id == id)
                return Str(item.text);
        // An item missing from the menu gives an empty string, which matches none of the texts
        // expected below, so its absence fails the check.
        return std::string();
    };
    EXPECT_EQ(textIn(ID_DISPLAY_IMAGE_TEXT, ID_SHOW_DICOM_TAGS), "Show Dicom Tags");
    // The trailing blank belongs to the text and is all that sets this menu's item apart from the
    // one above; trimming either string would break the check.
    EXPECT_EQ(textIn(ID_DISPLAY_IMAGE_TEXT_ALT, ID_SHOW_DICOM_TAGS), "Show Dicom Tags ");
    EXPECT_EQ(textIn(ID_ROTATE, ToolPlaneRotate), "Plane Rotate");
    // The kind matters beyond this test: a Popup command is allowed to have no handler of its own,
    // as the test of shown commands relies on.
    EXPECT_EQ(CommandTable::Find(ID_CHANGE_UNIT)->kind, CommandKind::Popup);
}

// First compares the picture number of each row with the strip's order, then fills a toolbar for
// each kind of window and checks that its buttons carry those numbers and that there is something
// to see at each place in the strip.
TEST(CommandTableTest, ToolbarButtonsTakeTheirPictureFromTheirCommandsRow)
{
    // The strip's pictures in order, each with the commands that show it.
    const std::vector<std::vector<CommandId>> strip = {{ID_OPEN_DICOM_FOLDERS},
                                                       {ID_SPLIT_VIEWPORT, ID_FUSION_VIEWPORT},
                                                       {ID_SERIES_SYNCHRONIZATION},
                                                       {ID_DISPLAY_IMAGE_TEXT, ID_DISPLAY_IMAGE_TEXT_3D},
                                                       {ToolPage},
                                                       {ToolZoom},
                                                       {ToolPan},
                                                       {ToolPlaneRotate, ID_ROTATE},
                                                       {ToolResetCell},
                                                       {ToolFitWindow},
                                                       {ID_HOME_WINDOWING},
                                                       {ID_DEFAULT_COLOR},
                                                       {ID_ROI, ID_ROI_3D},
                                                       {ID_CHANGE_UNIT},
                                                       {ID_OPEN_CASCADE_WINDOW},
                                                       {ID_OPEN_3D_WINDOW},
                                                       {ID_FUSION},
                                                       {ID_BLEND_RATIO},
                                                       {ID_DELETE_GRAPHICS, ID_DELETE_GRAPHICS_3D},
                                                       {ToolResetMPR},
                                                       {ToolResetVR},
                                                       {ID_HELP_MENU}};
    // The strip list turned round: command to picture number. ID_SPLIT_VIEWPORT and
    // ID_FUSION_VIEWPORT both get 1, ID_HELP_MENU gets 21. A picture inserted in the strip shifts
    // the numbers of all that follow it.
    std::map<CommandId, int> pictures;
    for (size_t picture = 0; picture < strip.size(); ++picture)
        for (const CommandId id : strip[picture])
            pictures[id] = static_cast<int>(picture);
    for (const CommandRow& row : CommandTable::Rows())
    {
        const auto found = pictures.find(row.id);
        // Rows outside the strip list must say -1, so a picture given to a command that isn't
        // listed fails as well.
        EXPECT_EQ(row.image, found == pictures.end() ? -1 : found->second) << row.id;
    }

    // Every button of the three windows' toolbars shows its row's picture, cut from the strip.
    const auto blank = [](const QPixmap& picture) {
        // Converted to a format with an alpha channel so that qAlpha() is meaningful for each
        // pixel. A picture counts as blank when all its pixels are fully transparent; an image
        // without pixels skips the loops and is blank too.
        const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    return false;
        return true;
    };
    CQevMFCToolBar toolBar;
    for (const std::shared_ptr<WorkFlowControlBase>& control : std::vector<std::shared_ptr<WorkFlowControlBase>>{
             std::make_shared<WorkFlow2DControl>(), std::make_shared<WorkFlow3DControl>(),
             std::make_shared<WorkFlowCascadeControl>()})
    {
        // Made anew for each control, so the items of one window don't mix with those of the next.
        ToolBarContent content;
        control->FillToolBarContent(content);
        toolBar.Fill(content);
        for (const QevMFCToolBarButton* button : toolBar.GetButtons())
        {
            EXPECT_EQ(button->GetImageIndex(), CommandTable::Find(button->GetCommandId())->image);
            // A matching number isn't enough: the strip could be too short or empty at that place,
            // and the button would then show nothing.
            EXPECT_FALSE(blank(toolBar.StripImage(button->GetImageIndex()))) << button->GetCommandId();
        }
    }
    // -1 is the number of a row without a picture, and asking for it must give a blank one instead
    // of some picture from the strip.
    EXPECT_TRUE(blank(toolBar.StripImage(-1)));
}

// Collects the shortcuts of the whole table in one map, so a key used by two commands is found
// wherever their rows stand.
TEST(CommandTableTest, EveryKeyParsesAndSendsOneCommand)
{
    std::map<QKeySequence, CommandId> owners;
    for (const CommandRow& row : CommandTable::Rows())
    {
        // Null means the command has no shortcut. Any other string must yield at least one key,
        // which the check below demands.
        if (!row.keys)
            continue;
        const Keys keys = KeysOf(row);
        EXPECT_FALSE(keys.isEmpty()) << row.id;
        for (const QKeySequence& key : keys)
        {
            EXPECT_FALSE(key.isEmpty()) << row.id << " " << row.keys;
            // emplace() leaves an existing entry alone, so on a clash place still names the
            // command that had the key first and the message can give both.
            const auto [place, inserted] = owners.emplace(key, row.id);
            EXPECT_TRUE(inserted) << key.toString().toStdString() << " sends " << place->second << " and " << row.id;
        }
    }
}

// Gathers all that can be clicked together with its text, then gathers the ids with handlers, and
// holds the first against the second. The explicit lists at the end are stricter: they demand a
// handler even if the command stands in kAwaiting, and they include commands reached only by a
// key, such as ID_FILE_NEW, which the gathered set doesn't contain.
TEST(CommandTableTest, EveryCommandOnAMenuOrToolbarHasATextAndAHandlerOrAwaitsOne)
{
    // What the user can click: the toolbars of the main and the 3D window, every drop-down menu
    // and the items in it.
    std::map<CommandId, const char*> shown; // id -> the text it shows
    auto control = std::make_shared<WorkFlow2DControl>();
    ToolBarContent toolBar;
    control->FillToolBarContent(toolBar);
    ToolBarContent toolBar3D;
    std::make_shared<WorkFlow3DControl>()->FillToolBarContent(toolBar3D);
    for (const ToolBarContent* content : {&toolBar, &toolBar3D})
    {
        for (const ToolBarItem& item : content->GetItems())
        {
            const CommandRow* row = CommandTable::Find(item.commandId);
            // A command without a row is entered with a null text, so it is reported below as
            // showing none.
            if (item.kind != ToolBarItem::Separator)
                shown[item.commandId] = row ? row->text : nullptr;
        }
    }
    for (const CommandRow& row : CommandTable::Rows())
    {
        // Menu heads are added from the table as well, since a menu may belong to a button that
        // isn't on the two toolbars read above.
        if (row.headsMenu)
            shown[row.id] = row.text;
        // The empty vector gives rows without a menu nothing to loop over.
        for (const CommandTable::MenuItem& item :
             row.headsMenu ? CommandTable::MenuItems(row.id) : std::vector<CommandTable::MenuItem>())
        {
            if (item.id != 0)
                shown[item.id] = item.text;
        }
    }
    // Guards against an empty result: with nothing gathered, the loop over shown would pass
    // without checking a single command.
    ASSERT_GT(shown.size(), 100u);

    // One set for the frame's and the application's handlers, so an id is reported when both maps
    // handle it as well as when one lists it twice.
    std::set<CommandId> handled;
    for (const CommandId id : CMainFrame::GetCommandMap().HandledIds())
        EXPECT_TRUE(handled.insert(id).second) << id << " has two handlers";
    for (const CommandId id : CVornDicomViewerApp::GetCommandMap().HandledIds())
        EXPECT_TRUE(handled.insert(id).second) << id << " has two handlers";

    for (const auto& [id, text] : shown)
    {
        EXPECT_NE(text, nullptr) << id << " shows no text";
        const Awaiting* awaiting = FindAwaiting(id);
        // A button that only opens its menu has a rule and no handler.
        const bool opensMenu = CommandTable::Find(id)->kind == CommandKind::Popup;
        // Owns() without a handler is accepted only for a Popup. For any other kind it would mean
        // a button that looks usable but has nothing to run.
        if (handled.count(id) || (opensMenu && CMainFrame::GetCommandMap().Owns(id)))
        {
            // Keeps kAwaiting honest: once a command gets its handler, its entry there fails the
            // test until it is removed.
            EXPECT_EQ(awaiting, nullptr) << id << " is handled now: take it off the list";
        }
        else
        {
            EXPECT_NE(awaiting, nullptr) << id << " has neither a handler nor a feature that will bind it";
        }
    }
    // The commands that work today.
    for (const CommandId id :
         {ID_OPEN_DICOM_FOLDERS, ID_FILE_OPEN, ID_OPEN_DICOM_FILES, ID_APPEND_DICOM_FOLDERS, ID_APPEND_DICOM_FILES,
          ID_APP_EXIT, ID_OPEN_3D_WINDOW, ID_OPEN_CASCADE_WINDOW, ID_FILE_NEW, ID_KEY_PAGE_DOWN, ID_KEY_RIGHT,
          ID_SPLIT_VIEWPORT, ID_OPEN_MULTI_SERIES, ID_SHOW_DICOM_TAGS, ID_USER_FEEDBACK, ID_APP_ABOUT,
          ID_EDIT_COPY, ID_EDIT_CUT, ID_EDIT_PASTE})
        EXPECT_EQ(handled.count(id), 1u) << id;
    // Every command of the 2D window's toolbar but the drop-down of units, which only opens its menu.
    for (const ToolBarItem& item : toolBar.GetItems())
    {
        // Separators carry no command, and the unit button is the Popup case accepted in the loop
        // above.
        if (item.kind != ToolBarItem::Separator && item.commandId != ID_CHANGE_UNIT)
        {
            EXPECT_EQ(handled.count(item.commandId), 1u) << item.commandId;
        }
    }
    // The first element spells out std::pair because the list's element type is deduced from it;
    // the bare braces after it rely on that. The casts turn the tool ids into CommandId, so that
    // both halves of the pair have the type the others convert to.
    for (const auto& range : {std::pair{CommandId(ToolPage), CommandId(ToolFreeHand)},
                              {ID_SYNC_SLICE_POSITION, ID_SYNC_WINDOWING},
                              {ID_SHOW_IMAGE_TEXT, ID_HIDE_MEASUREMENTS},
                              {CommandId(ToolWindowHome), CommandId(ToolWindowIAC)},
                              {ID_COLOR_TABLE_FIRST, ID_COLOR_TABLE_LAST},
                              {ID_UNIT_BQML, ID_UNIT_PERCENT},
                              {ID_DELETE_SELECTED, ID_DELETE_ALL},
                              {ID_HELP_MENU, ID_HELP_CONTENTS}})
    {
        // Goes through each number between the ends, so an id inside the range that lacks a
        // handler fails, not just a missing first or last one.
        for (CommandId id = range.first; id <= range.second; ++id)
        {
            EXPECT_EQ(handled.count(id), 1u) << id;
        }
    }
}

namespace
{
// A link of a chain that owns the commands it is given and logs what it is asked.
class RecordingTarget : public ICommandTarget
{
public:
    // Keeps a reference to the log. The links of a chain write into the same vector, which is what
    // makes the order between them visible, and the vector must outlive them.
    RecordingTarget(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}

    // Logs only when it really runs the command, so a "runs" entry names the link that did the
    // work.
    bool OnCommand(CommandId id) override
    {
        if (!owned.count(id))
            return false;
        m_log.push_back(m_name + " runs");
        return true;
    }
    bool OnUpdateCommand(CommandId id, CommandState& state) override
    {
        // Logged before the lookup, so a link that owns nothing still shows that it was asked, and
        // a link missing from the log was not reached.
        m_log.push_back(m_name + " asked");
        const auto found = owned.find(id);
        // state is left untouched for a command that isn't owned; the return value tells the
        // router to go on to the next link.
        if (found == owned.end())
            return false;
        state = found->second;
        return true;
    }

    // Public so that a test can give a link its commands after building it, and even after a
    // router already points at it. The first value of a state decides whether the command may run.
    std::map<CommandId, CommandState> owned;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};
} // namespace

// Reads the routing from the log: links are asked in the order given, the first one that owns the
// command answers for it, and the same link then runs it.
TEST(CommandRouterTest, TheFirstOwnerAlongTheChainRulesAndRunsTheCommand)
{
    // Declared before the targets, which hold a reference to it.
    std::vector<std::string> log;
    RecordingTarget cell("cell", log), control("control", log), frame("frame", log), app("app", log);
    // The second value differs from the application's on purpose: the state that Query() returns
    // then shows which of the two answered.
    frame.owned[ID_ROI] = {true, true};
    app.owned[ID_ROI] = {true, false}; // never reached: the frame owns it first
    app.owned[ID_APP_EXIT] = {true, false};
    const CommandRouter router({&cell, &control, &frame, &app});

    EXPECT_EQ(router.Query(ID_ROI), (CommandState{true, true}));
    // The application is absent, so the search stopped at the frame.
    EXPECT_EQ(log, (std::vector<std::string>{"cell asked", "control asked", "frame asked"}));
    log.clear();
    EXPECT_TRUE(router.Execute(ID_ROI));
    // Execute() asks along the chain again before it runs anything, so the state is checked at the
    // moment of running and not taken from an earlier Query().
    EXPECT_EQ(log, (std::vector<std::string>{"cell asked", "control asked", "frame asked", "frame runs"}));
    log.clear();
    EXPECT_TRUE(router.Execute(ID_APP_EXIT));
    // Only the last entry is compared; the entries before it are the links asked on the way to the
    // application.
    EXPECT_EQ(log.back(), "app runs");

    // The active cell goes first; a missing link is skipped.
    cell.owned[ID_ROI] = {true, false};
    log.clear();
    // The frame owns ID_ROI too, yet isn't asked, because the cell ahead of it has already
    // answered.
    EXPECT_TRUE(CommandRouter({&cell, nullptr, &frame}).Execute(ID_ROI));
    EXPECT_EQ(log, (std::vector<std::string>{"cell asked", "cell runs"}));
}

// Covers the two ways a command is refused: an owner whose rule disables it, which ends the
// search, and no owner at all, where the whole chain is asked in vain.
TEST(CommandRouterTest, DisabledOrUnownedCommandsNeverRun)
{
    std::vector<std::string> log;
    RecordingTarget frame("frame", log), app("app", log);
    frame.owned[ID_SHOW_DICOM_TAGS] = {false, false}; // the rule says no: the app's handler is not tried
    app.owned[ID_SHOW_DICOM_TAGS] = {true, false};
    const CommandRouter router({&frame, &app});
    EXPECT_FALSE(router.Execute(ID_SHOW_DICOM_TAGS));
    // One entry shows both halves of the rule: the frame was asked but didn't run, and the
    // application was not asked although it would have allowed the command.
    EXPECT_EQ(log, (std::vector<std::string>{"frame asked"}));

    // An unowned command gives the same state as a disabled one, so a button for it appears greyed
    // out and unchecked.
    EXPECT_EQ(router.Query(ID_FUSION), (CommandState{false, false}));
    // Query() above has logged its own asks, which would otherwise be counted with those of
    // Execute().
    log.clear();
    EXPECT_FALSE(router.Execute(ID_FUSION));
    EXPECT_EQ(log, (std::vector<std::string>{"frame asked", "app asked"}));

    // A cell and a workflow control own nothing unless they say so.
    auto cell = std::make_shared<Cell>();
    // A real cell and a test control, not recorders, so they leave nothing in the log. That they
    // were passed over shows only in the frame being asked and running the command. The local
    // pointers keep both alive while the router holds raw ones.
    auto control = std::make_shared<KastorinTest::TestControl>();
    frame.owned[ID_FUSION] = {true, false};
    log.clear();
    EXPECT_TRUE(CommandRouter({cell.get(), control.get(), &frame}).Execute(ID_FUSION));
    // Had the cell or the control claimed the command, the search would have ended there and the
    // log would be empty.
    EXPECT_EQ(log, (std::vector<std::string>{"frame asked", "frame runs"}));
}
