/*
 * Builds the list of commands once and answers lookups and menu contents from it. MakeRows puts
 * the rows together through small helpers, Rows keeps them in a static vector, and Find and
 * MenuItems both read that vector. The order of the rows carries meaning: a menu lists its entries
 * in table order, so moving a row can reorder the menus it sits in. The texts are pointers to
 * string literals, so copying a row copies no text and nobody has to free one.
 */
#include "shell/CommandTable.h"

#include <unordered_map>

// A text given for this very menu wins, then the row's menu text, then `text`. ID_SHOW_DICOM_TAGS
// thus ends in a blank in the ID_DISPLAY_IMAGE_TEXT_ALT menu and has none in the
// ID_DISPLAY_IMAGE_TEXT menu. The result is null for a row without any text, such as
// ToolWindowing.
const char* CommandRow::MenuText(CommandId menu) const
{
    for (const MenuPlace& place : menus)
    {
        if (place.menu == menu && place.text)
            return place.text;
    }
    return menuText ? menuText : text;
}

namespace
{
using Kind = CommandKind;

// No toolbar shows the command.
constexpr int kNoImage = -1;

// Sets every field except everyWindow, which stays false unless EveryWindow wraps the row. The
// helpers below fix some of these arguments, so that a table line gives only what differs.
CommandRow Row(CommandId id, const char* text, const char* menuText, const char* keys, Kind kind, bool headsMenu,
               std::vector<CommandRow::MenuPlace> menus, int image)
{
    CommandRow row;
    row.id = id;
    row.text = text;
    row.menuText = menuText;
    row.keys = keys;
    row.kind = kind;
    row.headsMenu = headsMenu;
    row.menus = std::move(menus);
    row.image = image;
    return row;
}

// A command that heads a drop-down menu: a toolbar menu button.
CommandRow Heads(CommandId id, const char* text, const char* keys, Kind kind, int image = kNoImage)
{
    // A heading sits in no menu itself, hence the empty list of places.
    return Row(id, text, nullptr, keys, kind, true, {}, image);
}

// A command that sits in drop-down menus (and, with a picture, on a toolbar).
CommandRow Item(CommandId id, const char* text, const char* menuText, const char* keys, Kind kind,
                std::vector<CommandRow::MenuPlace> menus, int image = kNoImage)
{
    return Row(id, text, menuText, keys, kind, false, std::move(menus), image);
}

// A command whose keys work from every window of the viewer.
CommandRow EveryWindow(CommandRow row)
{
    // Takes and returns the row by value, so that it can be wrapped around another helper inside
    // the table.
    row.everyWindow = true;
    return row;
}

// A button, or a command sent only by keys.
CommandRow Plain(CommandId id, const char* text, const char* keys, Kind kind, int image = kNoImage)
{
    return Row(id, text, nullptr, keys, kind, false, {}, image);
}

// Adds one radio row per colour table, all in the menu that ID_DEFAULT_COLOR heads. The rows carry
// only a menu text, so they have no string-table text.
void AddColorTables(std::vector<CommandRow>& rows)
{
    // In the order of the ids: the name is picked by the id's distance from ID_COLOR_TABLE_FIRST,
    // so "Bones" belongs to ID_COLOR_TABLE_FIRST + 1. A name put in the middle would shift the
    // names of the ids after it.
    static const char* const names[] = {"BlackBody",  "Bones",      "Cardiac",       "ColdMetalNeuro", "WarmMetal",
                                        "Flow",       "Gray",       "GrayInverse",   "GrayRainbow",    "HotGreen",
                                        "HotIron",    "HotMetal",   "HotMetalNeuro", "HUE1",           "HUE2",
                                        "InvRainbow", "Ired",       "JET",           "Muscles",        "NIH",
                                        "NullNeuro",  "Perfusion",  "Rainbow1",      "Rainbow2",       "Rainbow3",
                                        "Ratio",      "RedVessels", "Spectrum",      "Stern",          "UCLA",
                                        "WarmBody"};
    // Stops the build when names and ids differ in number, as the loop would then read past the
    // array or leave names out. With these 31 names the last id must be the first plus 30. Two
    // names in the wrong order go unnoticed here.
    static_assert(sizeof(names) / sizeof(names[0]) == ID_COLOR_TABLE_LAST - ID_COLOR_TABLE_FIRST + 1);
    for (CommandId id = ID_COLOR_TABLE_FIRST; id <= ID_COLOR_TABLE_LAST; ++id)
        rows.push_back(Item(id, nullptr, names[id - ID_COLOR_TABLE_FIRST], nullptr, Kind::Radio, {{ID_DEFAULT_COLOR}}));
}

void AddWindowPresets(std::vector<CommandRow>& rows)
{
    struct Preset
    {
        CommandId id;
        const char* name;
        const char* key;
    };
    // Each preset names its own id, so the ids need not be consecutive and a line can move without
    // changing its meaning; only the order in the menu follows. A null key, as for Sinus and IAC,
    // leaves the preset without an accelerator.
    static const Preset presets[] = {{ToolWindowBrain, "Brain", "F5"},     {ToolWindowBone, "Bone", "F6"},
                                     {ToolWindowLung, "Lung", "F7"},       {ToolWindowMediastinum, "Mediastinum", "F8"},
                                     {ToolWindowAbdomen, "Abdomen", "F9"}, {ToolWindowPelvis, "Pelvis", "F10"},
                                     {ToolWindowSpine, "Spine", "F11"},    {ToolWindowSinus, "Sinus", nullptr},
                                     {ToolWindowIAC, "IAC", nullptr}};
    for (const Preset& preset : presets)
        rows.push_back(Item(preset.id, nullptr, preset.name, preset.key, Kind::Action, {{ID_HOME_WINDOWING}}));
}

// Lays the table out in order: the first list, the window presets, the colour heading with its
// tables, then the second list. Each step appends, so swapping steps would change the order of the
// rows.
std::vector<CommandRow> MakeRows()
{
    // In a menu place, {menu, true} asks for a separator before the command and {menu} alone does
    // not. The heading and the command behind it can be two rows: ID_OPEN_DICOM_FOLDERS heads the
    // menu and has no keys, while ID_FILE_OPEN sits in it and holds Ctrl+O.
    std::vector<CommandRow> rows = {
        Plain(ID_VIEW_CUSTOMIZE, "Customize...", nullptr, Kind::Action),
        Plain(ID_WINDOW_MANAGER, "&Windows...", nullptr, Kind::Action),

        Heads(ID_OPEN_DICOM_FOLDERS, "Open Dicom Folders(Ctrl + O)", nullptr, Kind::Action, 0),
        Item(ID_FILE_OPEN, nullptr, "Open Dicom Folders", "Ctrl+O", Kind::Action, {{ID_OPEN_DICOM_FOLDERS}}),
        Item(ID_OPEN_DICOM_FILES, "Open Dicom Files", nullptr, "Ctrl+Shift+O", Kind::Action, {{ID_OPEN_DICOM_FOLDERS}}),
        Item(ID_APPEND_DICOM_FOLDERS, "Append Dicom Folder", "Append Dicom Folders", nullptr, Kind::Action,
             {{ID_OPEN_DICOM_FOLDERS}}),
        Item(ID_APPEND_DICOM_FILES, "Append Dicom Files", nullptr, nullptr, Kind::Action, {{ID_OPEN_DICOM_FOLDERS}}),
        // Ctrl+Q first, as shown in the menu: X11 turns Ctrl+Alt+F4 into a switch of consoles.
        EveryWindow(
            Item(ID_APP_EXIT, nullptr, "Exit", "Ctrl+Q; Ctrl+Alt+F4", Kind::Action, {{ID_OPEN_DICOM_FOLDERS, true}})),

        Heads(ID_SPLIT_VIEWPORT, "Split Viewport", nullptr, Kind::Action, 1),
        Item(ID_OPEN_MULTI_SERIES, "Open Multi Series", nullptr, "Ctrl+M", Kind::Action, {{ID_SPLIT_VIEWPORT}}),

        Heads(ID_SERIES_SYNCHRONIZATION, "Series Synchronization(L)", "L", Kind::Toggle, 2),
        Item(ID_SYNC_SLICE_POSITION, "Synchronize Slice Position", nullptr, nullptr, Kind::Toggle,
             {{ID_SERIES_SYNCHRONIZATION}}),
        // "&&" shows as one ampersand.
        Item(ID_SYNC_ZOOM_PAN, nullptr, "Synchronize Zoom&&Pan", nullptr, Kind::Toggle, {{ID_SERIES_SYNCHRONIZATION}}),
        Item(ID_SYNC_WINDOWING, "Synchronize Windowing", nullptr, nullptr, Kind::Toggle, {{ID_SERIES_SYNCHRONIZATION}}),

        Heads(ID_DISPLAY_IMAGE_TEXT, "Display Image Text(I)", nullptr, Kind::Toggle, 3),
        Heads(ID_DISPLAY_IMAGE_TEXT_3D, "Display Image Text(I)", nullptr, Kind::Toggle, 3),
        // Heads a menu that no toolbar shows.
        Heads(ID_DISPLAY_IMAGE_TEXT_ALT, "Display Image Text", nullptr, Kind::Toggle),
        Item(ID_SHOW_IMAGE_TEXT, nullptr, "Display Image Text", "I", Kind::Toggle,
             {{ID_DISPLAY_IMAGE_TEXT}, {ID_DISPLAY_IMAGE_TEXT_3D}, {ID_DISPLAY_IMAGE_TEXT_ALT}}),
        Item(ID_SHOW_REFERENCE_LINE, nullptr, "Reference Line", "R", Kind::Toggle, {{ID_DISPLAY_IMAGE_TEXT}}),
        // Before the patient-data switch: second in the 3D window's menu.
        Item(ID_SHOW_CROSSHAIR, nullptr, "Crosshair", "C", Kind::Toggle, {{ID_DISPLAY_IMAGE_TEXT_3D}}),
        Item(ID_HIDE_PATIENT_DATA, nullptr, "Hide Patient Data", nullptr, Kind::Toggle,
             {{ID_DISPLAY_IMAGE_TEXT}, {ID_DISPLAY_IMAGE_TEXT_3D}, {ID_DISPLAY_IMAGE_TEXT_ALT}}),
        Item(ID_HIDE_MEASUREMENTS, nullptr, "Hide Measurements", nullptr, Kind::Toggle,
             {{ID_DISPLAY_IMAGE_TEXT}, {ID_DISPLAY_IMAGE_TEXT_3D}, {ID_DISPLAY_IMAGE_TEXT_ALT}}),
        Item(ID_SHOW_DICOM_TAGS, nullptr, "Show Dicom Tags", "Ctrl+H", Kind::Action,
             {{ID_DISPLAY_IMAGE_TEXT, true}, {ID_DISPLAY_IMAGE_TEXT_ALT, true, "Show Dicom Tags "}}),

        Plain(ToolPage, "Select/Page", nullptr, Kind::Tool, 4),
        Plain(ToolZoom, "Zoom", nullptr, Kind::Tool, 5),
        Plain(ToolPan, "Pan", nullptr, Kind::Tool, 6),
        Plain(ToolWindowing, nullptr, nullptr, Kind::Tool),
        Item(ToolPlaneRotate, "Rotate", "Plane Rotate", nullptr, Kind::Tool, {{ID_ROTATE}}, 7),
        Item(ToolRotate, "Rotate", nullptr, nullptr, Kind::Tool, {{ID_ROTATE}}),
        // The measurement tools in the order of the ROI menus.
        Item(ToolPixelLens, nullptr, "Pixel", nullptr, Kind::Tool, {{ID_ROI}, {ID_ROI_3D}}),
        Item(ToolLine, nullptr, "Line", nullptr, Kind::Tool, {{ID_ROI}, {ID_ROI_3D}}),
        Item(ToolAngle, nullptr, "Angle", nullptr, Kind::Tool, {{ID_ROI}, {ID_ROI_3D}}),
        Item(ToolRectangle, nullptr, "Rectangle", nullptr, Kind::Tool, {{ID_ROI}}),
        Item(ToolEllipse, nullptr, "Ellipse", nullptr, Kind::Tool, {{ID_ROI}}),
        Item(ToolFreeHand, nullptr, "FreeHand", nullptr, Kind::Tool, {{ID_ROI}}),
        Heads(ID_ROI, "ROI", nullptr, Kind::Tool, 12),
        Heads(ID_ROI_3D, "ROI", nullptr, Kind::Tool, 12),
        Heads(ID_ROTATE, "Rotate", nullptr, Kind::Tool, 7),

        Plain(ToolFitWindow, "Fit Window(F)", "F", Kind::Action, 9),
        Plain(ToolResetCell, "Reset Cell(H)", "H", Kind::Action, 8),
        Plain(ToolResetMPR, "Reset MPR(R)", nullptr, Kind::Action, 19),
        Plain(ToolResetVR, "Reset VR/MIP(R)", nullptr, Kind::Action, 20),
        Heads(ID_HOME_WINDOWING, "Home Windowing(W)", "W; F12", Kind::Action, 10),
        Plain(ToolWindowHome, nullptr, nullptr, Kind::Action),
    };
    AddWindowPresets(rows);

    // A heading need not stand before its entries, since MenuItems matches the menu's id and not
    // the position; only the order of the entries among themselves shows.
    rows.push_back(Heads(ID_DEFAULT_COLOR, "Default Color", nullptr, Kind::Action, 11));
    AddColorTables(rows);

    // A list of its own, because the generated rows have to come before it.
    const std::vector<CommandRow> rest = {
        Heads(ID_CHANGE_UNIT, "Change Unit", nullptr, Kind::Popup, 13),
        Item(ID_UNIT_BQML, nullptr, "Bq/ml", nullptr, Kind::Radio, {{ID_CHANGE_UNIT}}),
        Item(ID_UNIT_SUV_LBM, nullptr, "SUV lbm", nullptr, Kind::Radio, {{ID_CHANGE_UNIT}}),
        Item(ID_UNIT_SUV_BW, nullptr, "SUV bw", nullptr, Kind::Radio, {{ID_CHANGE_UNIT}}),
        Item(ID_UNIT_SUV_BSA, nullptr, "SUV bsa", nullptr, Kind::Radio, {{ID_CHANGE_UNIT}}),
        Item(ID_UNIT_PERCENT, nullptr, "%", nullptr, Kind::Radio, {{ID_CHANGE_UNIT}}),

        Heads(ID_DELETE_GRAPHICS, "Delete Graphics", nullptr, Kind::Action, 18),
        Heads(ID_DELETE_GRAPHICS_3D, "Delete Graphics", nullptr, Kind::Action, 18),
        Item(ID_DELETE_SELECTED, nullptr, "Delete Selected", "Del", Kind::Action,
             {{ID_DELETE_GRAPHICS}, {ID_DELETE_GRAPHICS_3D}}),
        Item(ID_DELETE_CURRENT_IMAGE, nullptr, "Delete Current Image", nullptr, Kind::Action, {{ID_DELETE_GRAPHICS}}),
        Item(ID_DELETE_CURRENT_SERIES, nullptr, "Delete Current Series", nullptr, Kind::Action, {{ID_DELETE_GRAPHICS}}),
        Item(ID_DELETE_ALL, nullptr, "Delete All", nullptr, Kind::Action,
             {{ID_DELETE_GRAPHICS}, {ID_DELETE_GRAPHICS_3D}}),

        Plain(ID_OPEN_3D_WINDOW, "Open 3D Window(F4)", "F4", Kind::Action, 15),
        Plain(ID_OPEN_CASCADE_WINDOW, "Open Cascade Window(F3)", "F3", Kind::Action, 14),

        Plain(ID_FUSION, "Fusion", nullptr, Kind::Action, 16),
        Plain(ID_BLEND_RATIO, "Blend Ratio", nullptr, Kind::Action, 17),
        Heads(ID_FUSION_VIEWPORT, "Fusion Viewport", nullptr, Kind::Action, 1),
        Item(ID_COMBINED_AXIAL_PLANE, "Combined Axial Plane", nullptr, nullptr, Kind::Action, {{ID_FUSION_VIEWPORT}}),
        Item(ID_COMBINED_CORONAL_PLANE, "Combined Coronal Plane", nullptr, nullptr, Kind::Action,
             {{ID_FUSION_VIEWPORT}}),
        Item(ID_COMBINED_SAGITTAL_PLANE, "Combined Sagittal Plane", nullptr, nullptr, Kind::Action,
             {{ID_FUSION_VIEWPORT}}),
        Item(ID_COMBINED_MULTIPLE_PLANE, "Combined Multiple Plane", nullptr, nullptr, Kind::Action,
             {{ID_FUSION_VIEWPORT}}),

        Heads(ID_HELP_MENU, "Help(F1)", nullptr, Kind::Action, 21),
        Item(ID_HELP_CONTENTS, nullptr, "Help", "F1", Kind::Action, {{ID_HELP_MENU}}),
        Item(ID_APP_ABOUT, nullptr, "About KASTORIN", nullptr, Kind::Action, {{ID_HELP_MENU}}),
        Item(ID_USER_FEEDBACK, "User Feedback", nullptr, nullptr, Kind::Action, {{ID_HELP_MENU}}),

        Plain(ID_EDIT_COPY, nullptr, "Ctrl+C; Ctrl+Ins", Kind::Action),
        Plain(ID_EDIT_CUT, nullptr, "Ctrl+X; Shift+Del", Kind::Action),
        Plain(ID_EDIT_PASTE, nullptr, "Ctrl+V; Shift+Ins", Kind::Action),
        Plain(ID_KEY_PAGE_DOWN, nullptr, "PgDown", Kind::Action),
        Plain(ID_KEY_PAGE_UP, nullptr, "PgUp", Kind::Action),
        Plain(ID_KEY_UP, nullptr, "Up", Kind::Action),
        Plain(ID_KEY_DOWN, nullptr, "Down", Kind::Action),
        Plain(ID_KEY_LEFT, nullptr, "Left", Kind::Action),
        Plain(ID_KEY_RIGHT, nullptr, "Right", Kind::Action),
        Plain(ID_FILE_NEW, nullptr, "Ctrl+N", Kind::Action),
        Plain(ID_EDIT_UNDO, nullptr, "Ctrl+Z; Alt+Backspace", Kind::Action),
        Plain(ID_FILE_SAVE, nullptr, "Ctrl+S", Kind::Action),
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}
} // namespace

// Built on the first call and kept until the process ends; threads that arrive together wait for
// the one construction. The vector does not change afterwards, so references and pointers to its
// rows stay valid, and Find's index depends on that.
const std::vector<CommandRow>& CommandTable::Rows()
{
    static const std::vector<CommandRow> rows = MakeRows();
    return rows;
}

// Looks the id up in a hash index made on the first call, which also builds the rows if nothing
// has asked for them yet. The pointer returned leads into the static table: the caller does not
// own it and may keep it.
const CommandRow* CommandTable::Find(CommandId id)
{
    static const std::unordered_map<CommandId, const CommandRow*> index = [] {
        std::unordered_map<CommandId, const CommandRow*> byId;
        // By reference, since the index keeps the rows' addresses and a copy would leave them
        // dangling. emplace does not replace an entry, so of two rows with the same id Find would
        // give the first, while MenuItems would list both.
        for (const CommandRow& row : Rows())
            byId.emplace(row.id, &row);
        return byId;
    }();
    const auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
}

// Goes through the whole table and picks the rows with a place in this menu. For
// ID_OPEN_DICOM_FOLDERS that gives six entries: Open Dicom Folders, Open Dicom Files, Append Dicom
// Folders, Append Dicom Files, a separator and Exit. The vector is made anew for each call, but
// its texts are the table's own.
std::vector<CommandTable::MenuItem> CommandTable::MenuItems(CommandId menu)
{
    std::vector<MenuItem> items;
    for (const CommandRow& row : Rows())
    {
        for (const CommandRow::MenuPlace& place : row.menus)
        {
            if (place.menu != menu)
                continue;
            // A separator goes in only after another entry, so a menu does not begin with one even
            // when its first command asks for it. The empty item stands for the separator.
            if (place.separatorBefore && !items.empty())
                items.push_back({});
            items.push_back({row.id, row.MenuText(menu)});
        }
    }
    return items;
}
