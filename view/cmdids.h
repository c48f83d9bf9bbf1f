// The command ids of the program: every menu item, toolbar button and
// accelerator sends one of these to the frame, which offers it to the view's
// menu handlers (app/viewcmds.h) and, for the interactive commands, to the
// dispatcher's command table (view/dispatch.h).
//
// Names are the menu identifiers that the user-menu file may use where a
// command has one; the others are named after what they do.  Ranges are
// given by their first and last id; an id inside a range is first + index.
// Logic compares ids by these names only; the menu and toolbar tables
// (app/menutable.cpp) and the tests' tables are the only other places where
// a command is written as a number (tests/layout/no_bare_cmd_ids.cmake).
#pragma once

enum CmdId : int {
    ID_SHOW_TIPS = 107,  // tip of the day
    // --- file ------------------------------------------------------------------
    ID_FILE_OPEN = 32801,
    ID_FILE_SAVE = 32802,
    ID_FILE_SAVE_AS = 32803,
    ID_FILE_IMPORT = 32804,
    ID_FILE_DXFOUT = 32805,
    ID_FILE_PLOT = 32806,
    ID_FILE_PLOT_QUICK = 32807,
    ID_FILE_PLOT_SPOOLER = 32808,
    ID_FILE_IMAGE = 32809,

    // --- the image window's menu --------------------------------------------------
    ID_IMAGE_LOAD = 33901,
    ID_IMAGE_SAVE = 33902,
    ID_IMAGE_SCAN = 33903,
    ID_IMAGE_SELECT_SCANNER = 33904,
    ID_IMAGE_VECTORIZE = 33905,
    ID_IMAGE_ZOOM_FIT = 33921,  // first of the zoom range
    ID_IMAGE_ZOOM_1_1 = 33922,  // 33922-33926: 1:1 to 5:1
    ID_IMAGE_ZOOM_5_1 = 33926,
    ID_IMAGE_ZOOM_6_1 = 33927,
    ID_IMAGE_ZOOM_8_1 = 33928,
    ID_IMAGE_ZOOM_10_1 = 33929,
    ID_IMAGE_ZOOM_1_2 = 33931,  // 33931-33934: 1:2 to 1:5
    ID_IMAGE_ZOOM_1_5 = 33934,
    ID_IMAGE_ZOOM_1_10 = 33935,
    ID_IMAGE_ZOOM_LAST = 33939,

    // --- text ------------------------------------------------------------------
    ID_TEXT_DTEXT = 32901,
    ID_TEXT_HTEXT = 32902,  // parents of the alignment variants below
    ID_TEXT_VTEXT = 32903,
    ID_TEXT_ATEXT = 32904,
    ID_TEXT_SYMBOL = 32905,  // symbol border, parent of the arrangements
    ID_TEXT_HTEXT_LEFT = 32921,
    ID_TEXT_HTEXT_CENTER = 32922,
    ID_TEXT_HTEXT_RIGHT = 32923,
    ID_TEXT_HTEXT_MIDDLE = 32924,
    ID_TEXT_HTEXT_ALIGN = 32925,
    ID_TEXT_HTEXT_FIT = 32926,
    ID_TEXT_HTEXT_SPACE = 32927,
    ID_TEXT_VTEXT_TOP = 32931,
    ID_TEXT_VTEXT_CENTER = 32932,
    ID_TEXT_VTEXT_BOTTOM = 32933,
    ID_TEXT_VTEXT_MIDDLE = 32934,
    ID_TEXT_VTEXT_ALIGN = 32935,
    ID_TEXT_VTEXT_FIT = 32936,
    ID_TEXT_VTEXT_SPACE = 32937,
    ID_TEXT_ATEXT_CENTER = 32941,
    ID_TEXT_ATEXT_LEFT = 32942,
    ID_TEXT_ATEXT_3P = 32943,
    ID_TEXT_ATEXT_SER_CW = 32944,
    ID_TEXT_ATEXT_SER_CCW = 32945,
    ID_TEXT_SYMBOL_SINGLE = 32951,
    ID_TEXT_SYMBOL_CORNER = 32952,
    ID_TEXT_SYMBOL_BOUND = 32953,

    // --- shapes of text --------------------------------------------------------
    ID_SHAPE_FONT = 33001,
    ID_SHAPE_WORD = 33002,
    ID_SHAPE_SIZE = 33003,  // parent of the size variants
    ID_SHAPE_ANGLE = 33004,
    ID_SHAPE_SPACING = 33005,
    ID_SHAPE_DEFINE_STRING = 33006,
    ID_SHAPE_MOVE_STRING = 33007,
    ID_SHAPE_CENTERING = 33008,
    ID_SHAPE_SPOS = 33009,
    ID_SHAPE_VERT_ALIGN = 33010,
    ID_SHAPE_REVERSE = 33011,  // parent of the reverse variants
    ID_SHAPE_LAYOUT = 33012,
    ID_SHAPE_RESET = 33013,
    ID_SHAPE_SIZE_DEFINE = 33021,
    ID_SHAPE_SIZE_MAXIMUM = 33022,
    ID_SHAPE_SIZE_SEPARATE = 33023,
    ID_SHAPE_REVERSE_HOR = 33031,
    ID_SHAPE_REVERSE_VERT = 33032,
    ID_SHAPE_REVERSE_STRING = 33033,

    // --- drawing ---------------------------------------------------------------
    ID_DRAW_POINT = 33101,
    ID_DRAW_LINE = 33102,
    ID_DRAW_ARC = 33103,  // parents of the arc, circle and segment variants
    ID_DRAW_CIRCLE = 33104,
    ID_DRAW_ELLIPSE = 33105,
    ID_DRAW_BEZIER3 = 33106,
    ID_DRAW_BEZIER4 = 33107,
    ID_DRAW_PLINE = 33108,
    ID_DRAW_POLYGON = 33109,
    ID_DRAW_RECTANGLE = 33110,
    ID_DRAW_BOUNDARY = 33111,
    ID_DRAW_ARC_3P = 33121,
    ID_DRAW_ARC_SCA = 33122,
    ID_DRAW_ARC_SCE = 33123,
    ID_DRAW_ARC_SCL = 33124,
    ID_DRAW_ARC_SER = 33125,
    ID_DRAW_ARC_SEA = 33126,
    ID_DRAW_ARC_CONT = 33127,
    ID_DRAW_CIRCLE_RAD = 33131,
    ID_DRAW_CIRCLE_DIA = 33132,
    ID_DRAW_CIRCLE_2P = 33133,
    ID_DRAW_CIRCLE_3P = 33134,
    ID_DRAW_CIRCLE_TTR = 33135,
    ID_DRAW_CIRCLE_PTR = 33136,
    ID_DRAW_CIRCLE_TTT = 33137,
    ID_DRAW_PLINE_LINE = 33141,
    ID_DRAW_PLINE_LINE_CONT = 33142,
    ID_DRAW_PLINE_ARC = 33143,
    ID_DRAW_PLINE_ARC_CONT = 33144,
    ID_DRAW_PLINE_BEZIER = 33145,
    ID_DRAW_PLINE_BEZIER_CONT = 33146,
    ID_DRAW_PLINE_BEZIER4 = 33147,
    ID_DRAW_PLINE_BEZIER4_CONT = 33148,

    // --- editing ---------------------------------------------------------------
    ID_EDIT_BREAK = 33201,
    ID_EDIT_CHAMFER = 33202,
    ID_EDIT_CHANGE = 33203,  // parent of the property variants
    ID_EDIT_CLEAR = 33204,
    ID_EDIT_COPY = 33205,  // parent of the copy variants
    ID_EDIT_ERASE = 33206,
    ID_EDIT_EXPLODE = 33207,
    ID_EDIT_FILLET = 33208,
    ID_EDIT_MIRROR = 33209,
    ID_EDIT_MOVE = 33211,
    ID_EDIT_OFFSET = 33212,
    ID_EDIT_ROTATE = 33213,
    ID_EDIT_SCALE = 33214,  // parent of the scale variants
    ID_EDIT_TRIM = 33215,
    ID_EDIT_EXTEND = 33216,
    ID_EDIT_POSITION = 33217,
    ID_EDIT_CURVETOARC = 33218,
    ID_EDIT_SETBLOCK = 33219,
    ID_EDIT_RECOG_CIR = 33220,
    ID_EDIT_ERASE_DUP = 33221,
    ID_EDIT_CHANGE_LAYER = 33241,
    ID_EDIT_CHANGE_COLOR = 33242,
    ID_EDIT_CHANGE_LTYPE = 33243,
    ID_EDIT_CHANGE_LWEIGHT = 33244,
    ID_EDIT_CHANGE_FILLCOLOR = 33245,
    ID_EDIT_COPY_SINGLE = 33251,
    ID_EDIT_COPY_ARRAY = 33252,
    ID_EDIT_COPY_POLAR = 33253,
    ID_EDIT_SCALE_SAME = 33261,
    ID_EDIT_SCALE_DIFF = 33262,
    ID_EDIT_SCALE_SBOX = 33263,
    ID_EDIT_SCALE_DBOX = 33264,
    ID_EDIT_SCALE_SWINDOW = 33265,
    ID_EDIT_SCALE_DWINDOW = 33266,

    // --- polyline editing ------------------------------------------------------
    ID_PEDIT_LINE = 33301,  // first of the polyline edits 33301-33316
    ID_PEDIT_ARC2 = 33302,
    ID_PEDIT_ARC3 = 33303,
    ID_PEDIT_BEZIER3 = 33304,
    ID_PEDIT_BEZIER4 = 33305,
    ID_PEDIT_CUSP = 33306,
    ID_PEDIT_SMOOTH = 33307,
    ID_PEDIT_SYMMETRY = 33308,
    ID_PEDIT_B3TOB4 = 33309,
    ID_PEDIT_BREAK = 33310,
    ID_PEDIT_JOIN = 33311,  // join, parent of the chaining variants
    ID_PEDIT_INSERT = 33312,
    ID_PEDIT_MOVE = 33313,
    ID_PEDIT_ORTHOMOVE = 33314,
    ID_PEDIT_MULTIMOVE = 33315,
    ID_PEDIT_STARTPT = 33316,
    ID_PEDIT_LAST_OF_GROUP = 33319,  // the polyline-edit group reaches this far
    ID_PEDIT_CHAIN_ONE = 33341,
    ID_PEDIT_CHAIN_AUTO = 33342,
    ID_PEDIT_CHAIN_MANUAL = 33343,

    // --- effects ---------------------------------------------------------------
    // The items of the deform command's mode menu (365): names only, no
    // command handles them.
    ID_DEFORM_MODE_FIRST = 33170,
    ID_DEFORM_MODE_LAST = 33181,
    ID_EFFECT_DISTORTION = 33401,
    ID_EFFECT_WELD = 33402,
    ID_EFFECT_BRIDGE_CUT = 33403,
    ID_EFFECT_SHADOW = 33404,
    ID_EFFECT_INOUT_LINE = 33405,
    ID_EFFECT_WHITEBORDER = 33406,

    // --- display and bars ------------------------------------------------------
    ID_DISPLAY_ZOOMIN = 33501,
    ID_DISPLAY_ZOOMOUT = 33502,
    ID_DISPLAY_ZOOMALL = 33503,
    ID_DISPLAY_ZOOMEXTENT = 33504,
    ID_DISPLAY_REDRAW = 33505,
    ID_DISPLAY_POINT = 33508,
    ID_DISPLAY_DISTANCE = 33509,  // last of the view commands 33501-33509
    ID_DISPLAY_OBJECTLIST = 33510,
    ID_DISPLAY_STATUS = 33511,
    ID_DISPLAY_FKEY = 33514,
    ID_BAR_FIRST = 33521,  // show or hide a bar
    ID_VIEW_ATTR_BAR = 33521,
    ID_LAYER_WATCH_BAR = 33535,
    ID_BAR_LAST = 33540,
    ID_KIT_BAR_FIRST = 33541,
    ID_KIT_BAR_LAST = 33550,
    ID_VIEW_CUSTOMIZE = 33551,
    ID_VIEW_TOOLBAR_LIST = 33552,
    ID_VIEW_PAN_RIGHT = 33561,  // pan by a part of the window: right, up, left, down
    ID_VIEW_PAN_UP = 33562,
    ID_VIEW_PAN_LEFT = 33563,
    ID_VIEW_PAN_DOWN = 33564,

    // --- selection -------------------------------------------------------------
    ID_SELECT_SINGLE = 33601,
    ID_SELECT_WINDOW = 33602,
    ID_SELECT_BYCOLOR = 33603,
    ID_SELECT_BYLAYER = 33604,
    ID_SELECT_ALL = 33605,
    ID_SELECT_ADD = 33606,
    ID_SELECT_REMOVE = 33607,
    ID_SELECT_LAST = 33610,
    ID_SELECT_PREVIOUS = 33611,
    ID_SELECT_BYLTYPE = 33612,
    ID_SELECT_INVERT = 33613,
    ID_SELECT_OTHER_FIRST = 33614,  // selections without a service yet
    ID_SELECT_OTHER_LAST = 33619,

    // --- settings --------------------------------------------------------------
    ID_SET_ENVIRONMENT = 33701,
    ID_SET_LAYER = 33702,
    ID_SET_COLOR = 33703,
    ID_SET_OSNAPMODE = 33704,
    ID_SET_CHECKPAPER = 33705,
    ID_SET_PLOTTER = 33706,
    ID_SET_WORD = 33707,
    ID_CANCEL_COMMAND = 33708,  // no menu text: cancels whatever runs

    // --- font making -----------------------------------------------------------
    ID_MFONT_CHP = 33801,
    ID_MFONT_SYP = 33802,
    ID_MFONT_ENP = 33803,
    ID_MFONT_KERN = 33804,
    ID_MFONT_NEWFONT = 33805,
    ID_MFONT_CHP_SINGLE = 33811,
    ID_MFONT_ENP_SINGLE = 33812,
    ID_MFONT_SYP_SINGLE = 33813,

    // --- fills -----------------------------------------------------------------
    ID_PAINT_MODE = 34001,
    ID_PAINT_COMBINE = 34002,
    ID_PAINT_UP = 34003,
    ID_PAINT_DOWN = 34004,
    ID_PAINT_UPMOST = 34005,
    ID_PAINT_DOWNMOST = 34006,
    ID_PAINT_BEFORE_OBJECT = 34007,
    ID_PAINT_AFTER_OBJECT = 34008,
    ID_PAINT_REVERSE = 34009,

    // --- dimensions ------------------------------------------------------------
    ID_DIM_HORZ = 34021,
    ID_DIM_VERT = 34022,
    ID_DIM_ALIGN = 34023,
    ID_DIM_ANGULAR = 34024,
    ID_DIM_RAD = 34025,
    ID_DIM_DIA = 34026,
    ID_DIM_BASE = 34027,
    ID_DIM_CONT = 34028,
    ID_DIM_LEADER = 34029,
    ID_DIM_SET = 34030,

    // --- view slots ------------------------------------------------------------
    ID_VIEW_SLOT_STORE = 34100,
    ID_VIEW_SLOT_FIRST = 34101,  // slot 1; slot n is 34100 + n
    ID_VIEW_SLOT_LAST = 34116,

    // --- cut paths -------------------------------------------------------------
    ID_MVCUT_SINGLE = 34501,
    ID_MVCUT_CONTOUR = 34502,
    ID_MVCUT_POCKET = 34503,
    ID_MVCUT_ISLAND = 34504,
    ID_MVCUT_SPAN = 34505,
    ID_MVCUT_3D = 34506,
    ID_MVCUT_POST = 34511,
    ID_MVCUT_BACK = 34521,
    ID_MVCUT_CLEAR = 34522,
    ID_MVCUT_SIMU2D = 34523,
    ID_MVCUT_SIMU3D = 34524,
    ID_MVCUT_SET_MORVANER = 34525,
    ID_MVCUT_SET_TOOL = 34526,
    ID_MVCUT_SET_TOOL_LIB = 34527,
    ID_MVCUT_DELETE_PATH = 34532,
    ID_MVCUT_CHANGE_START = 34533,
    ID_MVCUT_LAST_OF_GROUP = 34599,

    // --- the Mode menu of the suite --------------------------------------------
    ID_MODE_FIRST = 34901,  // ID_MODE_1; ID_MODE_n is 34900 + n
    ID_MODE_LAST = 34920,

    // --- object snap -----------------------------------------------------------
    ID_OSNAP_NONE = 35001,  // the snap menu's items 35001..35012 by index
    ID_OSNAP_LAST = 35012,

    // --- file, edit and application commands of the frame ----------------------
    ID_FILE_NEW = 57600,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_MRU_FIRST = 57616,  // the recent files, 16 of them
    ID_FILE_MRU_LAST = 57631,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,

    // --- bars of the frame -----------------------------------------------------
    ID_VIEW_STATUS_BAR = 59393,
};

// Ranges of ids, inclusive.
constexpr bool cmd_in(int id, int first, int last) { return id >= first && id <= last; }

// The font-making commands: the whole-font ones and the single-character
// ones.
constexpr bool is_font_making_cmd(int id) {
    return cmd_in(id, ID_MFONT_CHP, ID_MFONT_KERN) || cmd_in(id, ID_MFONT_CHP_SINGLE, ID_MFONT_SYP_SINGLE);
}
