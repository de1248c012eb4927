#pragma once

/// The viewer's id vocabulary: every command, tool, model, menu, colour-table, window-preset, string
/// and resource id, by name. No other file spells one of these numbers; shell/CommandTable holds the
/// text, keys, menus and kind of each command. It lives in cells, the lowest library that names a
/// command (the cell window pages with ToolPage, the cell keeps a colour-table id and picks its
/// corner-text layout).

/// A command sent by a toolbar button, a menu item or a key. A drop-down menu has the id of the
/// command whose button opens it.
using CommandId = unsigned int;

/// Tool and cell-command ids, shared by the toolbar, the action framework and the drag model,
/// whose observers receive them as event codes.
enum ToolId : int
{
    ToolPage = 2000,
    ToolZoom = 2001,
    ToolPan = 2002,
    ToolWindowing = 2003,
    ToolPlaneRotate = 2004,
    ToolRotate = 2005,
    // 2006 is not a tool.
    ToolPixelLens = 2007,
    ToolLine = 2008,
    ToolRectangle = 2009,
    ToolEllipse = 2010,
    ToolAngle = 2011,
    ToolFreeHand = 2012,
    ToolStatisticHover = 2013,
    ToolBlendRatio = 2050,
    ToolFitWindow = 2100,
    ToolResetCell = 2101,
    ToolResetMPR = 2102,
    ToolResetVR = 2103,
    /// Paging and rotation of the 3D window, whose drags notify ToolPage and ToolRotate.
    ToolPage3D = 2104,
    ToolRotate3D = 2105,
    ToolLocate = 2106,
    /// The image's default window.
    ToolWindowHome = 2650,
    // The CT window presets.
    ToolWindowBrain = 2651,
    ToolWindowBone = 2652,
    ToolWindowLung = 2653,
    ToolWindowMediastinum = 2654,
    ToolWindowAbdomen = 2655,
    ToolWindowPelvis = 2656,
    ToolWindowSpine = 2657,
    ToolWindowSinus = 2658,
    ToolWindowIAC = 2659
};

/// Keys of a workflow control's models.
enum ModelId : int
{
    ModelDragMove = 0,
    ModelSynchronize = 1,
    ModelMPR = 2,
    /// The volume data of a 3D window, the series data of a cascade window.
    ModelImageData = 3
};

// Dialogs of the desktop framework (not built).
constexpr CommandId ID_VIEW_CUSTOMIZE = 126;
constexpr CommandId ID_WINDOW_MANAGER = 131;

// Window commands; most also name the drop-down menu of their toolbar button.
constexpr CommandId ID_OPEN_DICOM_FOLDERS = 200;
constexpr CommandId ID_SPLIT_VIEWPORT = 201;
constexpr CommandId ID_SERIES_SYNCHRONIZATION = 202;
constexpr CommandId ID_DISPLAY_IMAGE_TEXT = 203;
constexpr CommandId ID_HOME_WINDOWING = 204;
constexpr CommandId ID_DEFAULT_COLOR = 205;
constexpr CommandId ID_ROI = 206;
constexpr CommandId ID_CHANGE_UNIT = 207;
constexpr CommandId ID_OPEN_3D_WINDOW = 208;
constexpr CommandId ID_OPEN_CASCADE_WINDOW = 209;
constexpr CommandId ID_ROTATE = 210;
constexpr CommandId ID_DISPLAY_IMAGE_TEXT_3D = 220;
constexpr CommandId ID_OPEN_MULTI_SERIES = 221;
constexpr CommandId ID_OPEN_DICOM_FILES = 222;
constexpr CommandId ID_APPEND_DICOM_FOLDERS = 223;
constexpr CommandId ID_APPEND_DICOM_FILES = 224;
constexpr CommandId ID_FUSION = 226;
constexpr CommandId ID_BLEND_RATIO = 227;
constexpr CommandId ID_DISPLAY_IMAGE_TEXT_ALT = 228;
constexpr CommandId ID_ROI_3D = 229;
constexpr CommandId ID_DELETE_GRAPHICS = 230;
constexpr CommandId ID_DELETE_GRAPHICS_3D = 231;
constexpr CommandId ID_HELP_MENU = 232;
constexpr CommandId ID_HELP_CONTENTS = 233;
constexpr CommandId ID_FUSION_VIEWPORT = 234;
constexpr CommandId ID_COMBINED_AXIAL_PLANE = 235;
constexpr CommandId ID_COMBINED_CORONAL_PLANE = 236;
constexpr CommandId ID_COMBINED_SAGITTAL_PLANE = 237;
constexpr CommandId ID_COMBINED_MULTIPLE_PLANE = 238;
constexpr CommandId ID_USER_FEEDBACK = 241;

// Colour tables: the commands of the colour menu and the ids cells and models keep. Each is also
// the id of its XML resource.
constexpr CommandId ID_COLOR_TABLE_BLACK_BODY = 501;
constexpr CommandId ID_COLOR_TABLE_BONES = 502;
constexpr CommandId ID_COLOR_TABLE_CARDIAC = 503;
constexpr CommandId ID_COLOR_TABLE_COLD_METAL_NEURO = 504;
constexpr CommandId ID_COLOR_TABLE_WARM_METAL = 505;
constexpr CommandId ID_COLOR_TABLE_FLOW = 506;
constexpr CommandId ID_COLOR_TABLE_GRAY = 507;
constexpr CommandId ID_COLOR_TABLE_GRAY_INVERSE = 508;
constexpr CommandId ID_COLOR_TABLE_GRAY_RAINBOW = 509;
constexpr CommandId ID_COLOR_TABLE_HOT_GREEN = 510;
constexpr CommandId ID_COLOR_TABLE_HOT_IRON = 511;
constexpr CommandId ID_COLOR_TABLE_HOT_METAL = 512;
constexpr CommandId ID_COLOR_TABLE_HOT_METAL_NEURO = 513;
constexpr CommandId ID_COLOR_TABLE_HUE1 = 514;
constexpr CommandId ID_COLOR_TABLE_HUE2 = 515;
constexpr CommandId ID_COLOR_TABLE_INV_RAINBOW = 516;
constexpr CommandId ID_COLOR_TABLE_IRED = 517;
constexpr CommandId ID_COLOR_TABLE_JET = 518;
constexpr CommandId ID_COLOR_TABLE_MUSCLES = 519;
constexpr CommandId ID_COLOR_TABLE_NIH = 520;
constexpr CommandId ID_COLOR_TABLE_NULL_NEURO = 521;
constexpr CommandId ID_COLOR_TABLE_PERFUSION = 522;
constexpr CommandId ID_COLOR_TABLE_RAINBOW1 = 523;
constexpr CommandId ID_COLOR_TABLE_RAINBOW2 = 524;
constexpr CommandId ID_COLOR_TABLE_RAINBOW3 = 525;
constexpr CommandId ID_COLOR_TABLE_RATIO = 526;
constexpr CommandId ID_COLOR_TABLE_RED_VESSELS = 527;
constexpr CommandId ID_COLOR_TABLE_SPECTRUM = 528;
constexpr CommandId ID_COLOR_TABLE_STERN = 529;
constexpr CommandId ID_COLOR_TABLE_UCLA = 530;
constexpr CommandId ID_COLOR_TABLE_WARM_BODY = 531;
constexpr CommandId ID_COLOR_TABLE_FIRST = ID_COLOR_TABLE_BLACK_BODY;
constexpr CommandId ID_COLOR_TABLE_LAST = ID_COLOR_TABLE_WARM_BODY;

// SUV units of PET series.
constexpr CommandId ID_UNIT_BQML = 2500;
constexpr CommandId ID_UNIT_SUV_LBM = 2501;
constexpr CommandId ID_UNIT_SUV_BW = 2502;
constexpr CommandId ID_UNIT_SUV_BSA = 2503;
constexpr CommandId ID_UNIT_PERCENT = 2504;

// Synchronisation switches.
constexpr CommandId ID_SYNC_SLICE_POSITION = 2521;
constexpr CommandId ID_SYNC_ZOOM_PAN = 2522;
constexpr CommandId ID_SYNC_WINDOWING = 2523;

// Display switches.
constexpr CommandId ID_SHOW_IMAGE_TEXT = 2601;
constexpr CommandId ID_SHOW_REFERENCE_LINE = 2602;
constexpr CommandId ID_HIDE_PATIENT_DATA = 2603;
constexpr CommandId ID_HIDE_MEASUREMENTS = 2604;
constexpr CommandId ID_SHOW_CROSSHAIR = 2605;
constexpr CommandId ID_SHOW_DICOM_TAGS = 2606;

// Graphic deletion.
constexpr CommandId ID_DELETE_SELECTED = 2621;
constexpr CommandId ID_DELETE_CURRENT_IMAGE = 2622;
constexpr CommandId ID_DELETE_CURRENT_SERIES = 2623;
constexpr CommandId ID_DELETE_ALL = 2624;

// Paging keys.
constexpr CommandId ID_KEY_PAGE_DOWN = 2700;
constexpr CommandId ID_KEY_PAGE_UP = 2701;
constexpr CommandId ID_KEY_UP = 2702;
constexpr CommandId ID_KEY_DOWN = 2703;
constexpr CommandId ID_KEY_LEFT = 2704;
constexpr CommandId ID_KEY_RIGHT = 2705;

// The desktop framework's own commands, with their usual numbers.
constexpr CommandId ID_FILE_NEW = 57600;
constexpr CommandId ID_FILE_OPEN = 57601;
constexpr CommandId ID_FILE_SAVE = 57603;
constexpr CommandId ID_EDIT_COPY = 57634;
constexpr CommandId ID_EDIT_CUT = 57635;
constexpr CommandId ID_EDIT_PASTE = 57637;
constexpr CommandId ID_EDIT_UNDO = 57643;
constexpr CommandId ID_APP_ABOUT = 57664;
constexpr CommandId ID_APP_EXIT = 57665;

// Strings that are not command texts.
constexpr unsigned int IDP_OLE_INIT_FAILED = 100;
constexpr unsigned int IDS_TOOLBAR_CUSTOMIZE = 125;
constexpr unsigned int IDS_NOT_MEDICAL_PRODUCT = 2706;
constexpr unsigned int IDS_VERSION = 2707;
constexpr unsigned int IDS_HELP_MISSING = 2708;
constexpr unsigned int IDS_AGREEMENT_MISSING = 2709;

/// The main window's resources: its title string, its accelerator table and the toolbar's strip
/// of 35 x 35 pixel button images (PNG).
constexpr int IDR_MAINFRAME = 128;

// Pictures (PNG).
constexpr int IDB_TOOLBAR_PICTURE = 139;
constexpr int IDB_HOME_PAGE = 140;
constexpr int IDB_HOME_QUIT = 141;
constexpr int IDB_HOME_START = 142;
constexpr int IDB_HOME_OPEN_FOLDERS = 143;
constexpr int IDB_HOME_OPEN_FILES = 144;
constexpr int IDB_ABOUT = 145;
constexpr int IDB_ABOUT_CLOSE = 146;
constexpr int IDB_MAIL = 147;

// Documents.
constexpr int IDR_HELP_DOCUMENT = 239;
constexpr int IDR_LICENSE_AGREEMENT = 240;

// Corner-text layouts (XML), by kind of view and modality.
constexpr int IDR_IMAGE_TEXT_CT = 600;
constexpr int IDR_IMAGE_TEXT_MG = 601;
constexpr int IDR_IMAGE_TEXT_PT = 602;
constexpr int IDR_IMAGE_TEXT_MR = 603;
constexpr int IDR_IMAGE_TEXT_OTHER = 604;
constexpr int IDR_IMAGE_TEXT_MPR_CT = 605;
constexpr int IDR_IMAGE_TEXT_MPR_MR = 606;
constexpr int IDR_IMAGE_TEXT_MPR_PT = 607;
constexpr int IDR_IMAGE_TEXT_MPR_FUSION = 608;
constexpr int IDR_IMAGE_TEXT_VR_CT = 609;
constexpr int IDR_IMAGE_TEXT_VR_MR = 610;
constexpr int IDR_IMAGE_TEXT_VR_PT = 611;

/// The cell layout (XML) of "Combined Multiple Plane": three planes at the left, six at the right.
constexpr int IDR_LAYOUT_MULTIPLE_PLANE = 612;
