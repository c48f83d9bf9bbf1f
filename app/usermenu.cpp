// User menus from "MORVANE.MNX" and the Mode menu on the menu bar.
#include "app/usermenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/startargs.h"
#include "core/layer.h"
#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/qtbase.h"
#include "platform/reset.h"
#include "view/cmdids.h"

// The identifiers of the program's menu commands; the names ending in "1"
// are second names of the same commands.
const MenuCommandName menu_command_names[MENU_COMMAND_NAME_COUNT] = {
    {"ID_FILE_OPEN1", ID_FILE_OPEN},
    {"ID_FILE_SAVE1", ID_FILE_SAVE},
    {"ID_FILE_SAVE_AS1", ID_FILE_SAVE_AS},
    {"ID_FILE_OPEN", ID_FILE_OPEN},
    {"ID_FILE_SAVE", ID_FILE_SAVE},
    {"ID_FILE_SAVE_AS", ID_FILE_SAVE_AS},
    {"ID_FILE_IMAGE", ID_FILE_IMAGE},
    {"ID_FILE_IMPORT", ID_FILE_IMPORT},
    {"ID_FILE_DXFOUT", ID_FILE_DXFOUT},
    {"ID_FILE_PLOT_QUICK", ID_FILE_PLOT_QUICK},
    {"ID_FILE_PLOT_SPOOLER", ID_FILE_PLOT_SPOOLER},
    {"ID_FILE_PLOT", ID_FILE_PLOT},
    {"ID_FILE_PRINT", ID_FILE_PRINT},
    {"ID_FILE_PRINT_PREVIEW", ID_FILE_PRINT_PREVIEW},
    {"ID_FILE_PRINT_SETUP", ID_FILE_PRINT_SETUP},
    {"ID_FILE_MRU_FILE1", ID_FILE_MRU_FIRST},
    {"ID_EDIT_CLEAR1", ID_EDIT_CLEAR},
    {"ID_EDIT_BREAK", ID_EDIT_BREAK},
    {"ID_EDIT_CHAMFER", ID_EDIT_CHAMFER},
    {"ID_EDIT_CHANGE_LAYER", ID_EDIT_CHANGE_LAYER},
    {"ID_EDIT_CHANGE_COLOR", ID_EDIT_CHANGE_COLOR},
    {"ID_EDIT_CHANGE_LTYPE", ID_EDIT_CHANGE_LTYPE},
    {"ID_EDIT_CHANGE_LWEIGHT", ID_EDIT_CHANGE_LWEIGHT},
    {"ID_EDIT_CHANGE_FILLCOLOR", ID_EDIT_CHANGE_FILLCOLOR},
    {"ID_EDIT_CLEAR", ID_EDIT_CLEAR},
    {"ID_EDIT_COPY_SINGLE", ID_EDIT_COPY_SINGLE},
    {"ID_EDIT_COPY_ARRAY", ID_EDIT_COPY_ARRAY},
    {"ID_EDIT_COPY_POLAR", ID_EDIT_COPY_POLAR},
    {"ID_EDIT_ERASE", ID_EDIT_ERASE},
    {"ID_EDIT_EXPLODE", ID_EDIT_EXPLODE},
    {"ID_EDIT_FILLET", ID_EDIT_FILLET},
    {"ID_EDIT_MIRROR", ID_EDIT_MIRROR},
    {"ID_EDIT_MOVE", ID_EDIT_MOVE},
    {"ID_EDIT_OFFSET", ID_EDIT_OFFSET},
    {"ID_EDIT_ROTATE", ID_EDIT_ROTATE},
    {"ID_EDIT_SCALE_SAME", ID_EDIT_SCALE_SAME},
    {"ID_EDIT_SCALE_DIFF", ID_EDIT_SCALE_DIFF},
    {"ID_EDIT_SCALE_SBOX", ID_EDIT_SCALE_SBOX},
    {"ID_EDIT_SCALE_DBOX", ID_EDIT_SCALE_DBOX},
    {"ID_EDIT_SCALE_SWINDOW", ID_EDIT_SCALE_SWINDOW},
    {"ID_EDIT_SCALE_DWINDOW", ID_EDIT_SCALE_DWINDOW},
    {"ID_EDIT_TRIM", ID_EDIT_TRIM},
    {"ID_EDIT_EXTEND", ID_EDIT_EXTEND},
    {"ID_EDIT_POSITION", ID_EDIT_POSITION},
    {"ID_EDIT_CURVETOARC", ID_EDIT_CURVETOARC},
    {"ID_EDIT_SETBLOCK", ID_EDIT_SETBLOCK},
    {"ID_EDIT_UNDO", ID_EDIT_UNDO},
    {"ID_EDIT_REDO", ID_EDIT_REDO},
    {"ID_EDIT_RECOG_CIR", ID_EDIT_RECOG_CIR},
    {"ID_EDIT_ERASE_DUP", ID_EDIT_ERASE_DUP},
    {"ID_APP_ABOUT", ID_APP_ABOUT},
    {"ID_APP_EXIT", ID_APP_EXIT},
    {"ID_TEXT_DTEXT", ID_TEXT_DTEXT},
    {"ID_TEXT_HTEXT_LEFT", ID_TEXT_HTEXT_LEFT},
    {"ID_TEXT_HTEXT_CENTER", ID_TEXT_HTEXT_CENTER},
    {"ID_TEXT_HTEXT_RIGHT", ID_TEXT_HTEXT_RIGHT},
    {"ID_TEXT_HTEXT_MIDDLE", ID_TEXT_HTEXT_MIDDLE},
    {"ID_TEXT_HTEXT_ALIGN", ID_TEXT_HTEXT_ALIGN},
    {"ID_TEXT_HTEXT_FIT", ID_TEXT_HTEXT_FIT},
    {"ID_TEXT_HTEXT_SPACE", ID_TEXT_HTEXT_SPACE},
    {"ID_TEXT_VTEXT_TOP", ID_TEXT_VTEXT_TOP},
    {"ID_TEXT_VTEXT_CENTER", ID_TEXT_VTEXT_CENTER},
    {"ID_TEXT_VTEXT_BOTTOM", ID_TEXT_VTEXT_BOTTOM},
    {"ID_TEXT_VTEXT_MIDDLE", ID_TEXT_VTEXT_MIDDLE},
    {"ID_TEXT_VTEXT_ALIGN", ID_TEXT_VTEXT_ALIGN},
    {"ID_TEXT_VTEXT_FIT", ID_TEXT_VTEXT_FIT},
    {"ID_TEXT_VTEXT_SPACE", ID_TEXT_VTEXT_SPACE},
    {"ID_TEXT_ATEXT_CENTER", ID_TEXT_ATEXT_CENTER},
    {"ID_TEXT_ATEXT_LEFT", ID_TEXT_ATEXT_LEFT},
    {"ID_TEXT_ATEXT_3P", ID_TEXT_ATEXT_3P},
    {"ID_TEXT_ATEXT_SER_CW", ID_TEXT_ATEXT_SER_CW},
    {"ID_TEXT_ATEXT_SER_CCW", ID_TEXT_ATEXT_SER_CCW},
    {"ID_TEXT_SYMBOL_SINGLE", ID_TEXT_SYMBOL_SINGLE},
    {"ID_TEXT_SYMBOL_CORNER", ID_TEXT_SYMBOL_CORNER},
    {"ID_TEXT_SYMBOL_BOUND", ID_TEXT_SYMBOL_BOUND},
    {"ID_SHAPE_FONT", ID_SHAPE_FONT},
    {"ID_SHAPE_WORD", ID_SHAPE_WORD},
    {"ID_SHAPE_SIZE_DEFINE", ID_SHAPE_SIZE_DEFINE},
    {"ID_SHAPE_SIZE_MAXIMUM", ID_SHAPE_SIZE_MAXIMUM},
    {"ID_SHAPE_SIZE_SEPARATE", ID_SHAPE_SIZE_SEPARATE},
    {"ID_SHAPE_ANGLE", ID_SHAPE_ANGLE},
    {"ID_SHAPE_SPACING", ID_SHAPE_SPACING},
    {"ID_SHAPE_DEFINE_STRING", ID_SHAPE_DEFINE_STRING},
    {"ID_SHAPE_MOVE_STRING", ID_SHAPE_MOVE_STRING},
    {"ID_SHAPE_CENTERING", ID_SHAPE_CENTERING},
    {"ID_SHAPE_SPOS", ID_SHAPE_SPOS},
    {"ID_SHAPE_VERT_ALIGN", ID_SHAPE_VERT_ALIGN},
    {"ID_SHAPE_REVERSE_HOR", ID_SHAPE_REVERSE_HOR},
    {"ID_SHAPE_REVERSE_VERT", ID_SHAPE_REVERSE_VERT},
    {"ID_SHAPE_REVERSE_STRING", ID_SHAPE_REVERSE_STRING},
    {"ID_SHAPE_LAYOUT", ID_SHAPE_LAYOUT},
    {"ID_SHAPE_RESET", ID_SHAPE_RESET},
    {"ID_DRAW_POINT", ID_DRAW_POINT},
    {"ID_DRAW_LINE", ID_DRAW_LINE},
    {"ID_DRAW_ARC_3P", ID_DRAW_ARC_3P},
    {"ID_DRAW_ARC_SCA", ID_DRAW_ARC_SCA},
    {"ID_DRAW_ARC_SCE", ID_DRAW_ARC_SCE},
    {"ID_DRAW_ARC_SCL", ID_DRAW_ARC_SCL},
    {"ID_DRAW_ARC_SER", ID_DRAW_ARC_SER},
    {"ID_DRAW_ARC_SEA", ID_DRAW_ARC_SEA},
    {"ID_DRAW_ARC_CONT", ID_DRAW_ARC_CONT},
    {"ID_DRAW_CIRCLE_RAD", ID_DRAW_CIRCLE_RAD},
    {"ID_DRAW_CIRCLE_DIA", ID_DRAW_CIRCLE_DIA},
    {"ID_DRAW_CIRCLE_2P", ID_DRAW_CIRCLE_2P},
    {"ID_DRAW_CIRCLE_3P", ID_DRAW_CIRCLE_3P},
    {"ID_DRAW_CIRCLE_TTR", ID_DRAW_CIRCLE_TTR},
    {"ID_DRAW_CIRCLE_PTR", ID_DRAW_CIRCLE_PTR},
    {"ID_DRAW_CIRCLE_TTT", ID_DRAW_CIRCLE_TTT},
    {"ID_DRAW_ELLIPSE", ID_DRAW_ELLIPSE},
    {"ID_DRAW_BEZIER3", ID_DRAW_BEZIER3},
    {"ID_DRAW_BEZIER4", ID_DRAW_BEZIER4},
    {"ID_DRAW_PLINE_LINE", ID_DRAW_PLINE_LINE},
    {"ID_DRAW_PLINE_LINE_CONT", ID_DRAW_PLINE_LINE_CONT},
    {"ID_DRAW_PLINE_ARC", ID_DRAW_PLINE_ARC},
    {"ID_DRAW_PLINE_ARC_CONT", ID_DRAW_PLINE_ARC_CONT},
    {"ID_DRAW_PLINE_BEZIER", ID_DRAW_PLINE_BEZIER},
    {"ID_DRAW_PLINE_BEZIER_CONT", ID_DRAW_PLINE_BEZIER_CONT},
    {"ID_DRAW_PLINE_BEZIER4", ID_DRAW_PLINE_BEZIER4},
    {"ID_DRAW_PLINE_BEZIER4_CONT", ID_DRAW_PLINE_BEZIER4_CONT},
    {"ID_DRAW_POLYGON", ID_DRAW_POLYGON},
    {"ID_DRAW_RECTANGLE", ID_DRAW_RECTANGLE},
    {"ID_DRAW_BOUNDARY", ID_DRAW_BOUNDARY},
    {"ID_PEDIT_LINE", ID_PEDIT_LINE},
    {"ID_PEDIT_ARC2", ID_PEDIT_ARC2},
    {"ID_PEDIT_ARC3", ID_PEDIT_ARC3},
    {"ID_PEDIT_BEZIER3", ID_PEDIT_BEZIER3},
    {"ID_PEDIT_BEZIER4", ID_PEDIT_BEZIER4},
    {"ID_PEDIT_CUSP", ID_PEDIT_CUSP},
    {"ID_PEDIT_SMOOTH", ID_PEDIT_SMOOTH},
    {"ID_PEDIT_SYMMETRY", ID_PEDIT_SYMMETRY},
    {"ID_PEDIT_B3TOB4", ID_PEDIT_B3TOB4},
    {"ID_PEDIT_BREAK", ID_PEDIT_BREAK},
    {"ID_PEDIT_CHAIN_ONE", ID_PEDIT_CHAIN_ONE},
    {"ID_PEDIT_CHAIN_AUTO", ID_PEDIT_CHAIN_AUTO},
    {"ID_PEDIT_CHAIN_MANUAL", ID_PEDIT_CHAIN_MANUAL},
    {"ID_PEDIT_INSERT", ID_PEDIT_INSERT},
    {"ID_PEDIT_MOVE", ID_PEDIT_MOVE},
    {"ID_PEDIT_ORTHOMOVE", ID_PEDIT_ORTHOMOVE},
    {"ID_PEDIT_MULTIMOVE", ID_PEDIT_MULTIMOVE},
    {"ID_PEDIT_STARTPT", ID_PEDIT_STARTPT},
    {"ID_EFFECT_DISTORTION", ID_EFFECT_DISTORTION},
    {"ID_EFFECT_WELD", ID_EFFECT_WELD},
    {"ID_EFFECT_BRIDGE_CUT", ID_EFFECT_BRIDGE_CUT},
    {"ID_EFFECT_SHADOW", ID_EFFECT_SHADOW},
    {"ID_EFFECT_INOUT_LINE", ID_EFFECT_INOUT_LINE},
    {"ID_EFFECT_WHITEBORDER", ID_EFFECT_WHITEBORDER},
    {"ID_PAINT_MODE", ID_PAINT_MODE},
    {"ID_PAINT_COMBINE", ID_PAINT_COMBINE},
    {"ID_PAINT_UP", ID_PAINT_UP},
    {"ID_PAINT_DOWN", ID_PAINT_DOWN},
    {"ID_PAINT_UPMOST", ID_PAINT_UPMOST},
    {"ID_PAINT_DOWNMOST", ID_PAINT_DOWNMOST},
    {"ID_PAINT_BEFORE_OBJECT", ID_PAINT_BEFORE_OBJECT},
    {"ID_PAINT_AFTER_OBJECT", ID_PAINT_AFTER_OBJECT},
    {"ID_PAINT_REVERSE", ID_PAINT_REVERSE},
    {"ID_DIM_HORZ", ID_DIM_HORZ},
    {"ID_DIM_VERT", ID_DIM_VERT},
    {"ID_DIM_ALIGN", ID_DIM_ALIGN},
    {"ID_DIM_ANGULAR", ID_DIM_ANGULAR},
    {"ID_DIM_RAD", ID_DIM_RAD},
    {"ID_DIM_DIA", ID_DIM_DIA},
    {"ID_DIM_BASE", ID_DIM_BASE},
    {"ID_DIM_CONT", ID_DIM_CONT},
    {"ID_DIM_LEADER", ID_DIM_LEADER},
    {"ID_DIM_SET", ID_DIM_SET},
    {"ID_MFONT_CHP", ID_MFONT_CHP},
    {"ID_MFONT_ENP", ID_MFONT_ENP},
    {"ID_MFONT_SYP", ID_MFONT_SYP},
    {"ID_MFONT_NEWFONT", ID_MFONT_NEWFONT},
    {"ID_MFONT_KERN", ID_MFONT_KERN},
    {"ID_MFONT_CHP_SINGLE", ID_MFONT_CHP_SINGLE},
    {"ID_MFONT_ENP_SINGLE", ID_MFONT_ENP_SINGLE},
    {"ID_MFONT_SYP_SINGLE", ID_MFONT_SYP_SINGLE},
    {"ID_DISPLAY_ZOOMIN", ID_DISPLAY_ZOOMIN},
    {"ID_DISPLAY_ZOOMOUT", ID_DISPLAY_ZOOMOUT},
    {"ID_DISPLAY_ZOOMALL", ID_DISPLAY_ZOOMALL},
    {"ID_DISPLAY_ZOOMEXTENT", ID_DISPLAY_ZOOMEXTENT},
    {"ID_DISPLAY_REDRAW", ID_DISPLAY_REDRAW},
    {"ID_DISPLAY_POINT", ID_DISPLAY_POINT},
    {"ID_DISPLAY_DISTANCE", ID_DISPLAY_DISTANCE},
    {"ID_DISPLAY_OBJECTLIST", ID_DISPLAY_OBJECTLIST},
    {"ID_DISPLAY_STATUS", ID_DISPLAY_STATUS},
    {"ID_VIEW_STATUS_BAR", ID_VIEW_STATUS_BAR},
    {"ID_DISPLAY_FKEY", ID_DISPLAY_FKEY},
    {"CG_IDS_TIPOFTHEDAY", 107},
    {"ID_SELECT_SINGLE", ID_SELECT_SINGLE},
    {"ID_SELECT_WINDOW", ID_SELECT_WINDOW},
    {"ID_SELECT_BYCOLOR", ID_SELECT_BYCOLOR},
    {"ID_SELECT_BYLAYER", ID_SELECT_BYLAYER},
    {"ID_SELECT_ALL", ID_SELECT_ALL},
    {"ID_SELECT_ADD", ID_SELECT_ADD},
    {"ID_SELECT_REMOVE", ID_SELECT_REMOVE},
    {"ID_SET_ENVIRONMENT", ID_SET_ENVIRONMENT},
    {"ID_SET_COLOR", ID_SET_COLOR},
    {"ID_SET_LAYER", ID_SET_LAYER},
    {"ID_SET_OSNAPMODE", ID_SET_OSNAPMODE},
    {"ID_SET_CHECKPAPER", ID_SET_CHECKPAPER},
    {"ID_SET_PLOTTER", ID_SET_PLOTTER},
    {"ID_SET_WORD", ID_SET_WORD},
    {"ID_MVCUT_SINGLE", ID_MVCUT_SINGLE},
    {"ID_MVCUT_CONTOUR", ID_MVCUT_CONTOUR},
    {"ID_MVCUT_POCKET", ID_MVCUT_POCKET},
    {"ID_MVCUT_ISLAND", ID_MVCUT_ISLAND},
    {"ID_MVCUT_SPAN", ID_MVCUT_SPAN},
    {"ID_MVCUT_3D", ID_MVCUT_3D},
    {"ID_MVCUT_POST", ID_MVCUT_POST},
    {"ID_MVCUT_BACK", ID_MVCUT_BACK},
    {"ID_MVCUT_CLEAR", ID_MVCUT_CLEAR},
    {"ID_MVCUT_SIMU2D", ID_MVCUT_SIMU2D},
    {"ID_MVCUT_SIMU3D", ID_MVCUT_SIMU3D},
    {"ID_MVCUT_SET_MORVANER", ID_MVCUT_SET_MORVANER},
    {"ID_MVCUT_SET_TOOL", ID_MVCUT_SET_TOOL},
    {"ID_MVCUT_SET_TOOL_LIB", ID_MVCUT_SET_TOOL_LIB},
    {"ID_MODE_1", ID_MODE_FIRST + 0},
    {"ID_MODE_2", ID_MODE_FIRST + 1},
    {"ID_MODE_3", ID_MODE_FIRST + 2},
    {"ID_MODE_4", ID_MODE_FIRST + 3},
    {"ID_MODE_5", ID_MODE_FIRST + 4},
    {"ID_MODE_6", ID_MODE_FIRST + 5},
    {"ID_MODE_7", ID_MODE_FIRST + 6},
    {"ID_MODE_8", ID_MODE_FIRST + 7},
    {"ID_MODE_9", ID_MODE_FIRST + 8},
    {"ID_MODE_10", ID_MODE_FIRST + 9},
    {"ID_MODE_11", ID_MODE_FIRST + 10},
    {"ID_MODE_12", ID_MODE_FIRST + 11},
    {"ID_MODE_13", ID_MODE_FIRST + 12},
    {"ID_MODE_14", ID_MODE_FIRST + 13},
    {"ID_MODE_15", ID_MODE_FIRST + 14},
    {"ID_MODE_16", ID_MODE_FIRST + 15},
    {"ID_MODE_17", ID_MODE_FIRST + 16},
    {"ID_MODE_18", ID_MODE_FIRST + 17},
    {"ID_MODE_19", ID_MODE_FIRST + 18},
    {"ID_MODE_20", ID_MODE_FIRST + 19},
};

// Shared by the reset hook and the Mode menu functions below. Its applied flag tells them whether
// popups on the bar were created here and so have to be deleted here.
CUserMenu user_menu;

namespace {

// Marks the actions and menus this module puts on a bar.
constexpr const char* kUserMenuProp = "mv_user_menu";
// Needed besides the command id because the separators among the Mode entries carry no id by which
// they could be found again.
constexpr const char* kModeEntryProp = "mv_mode_entry";

// Drops the lines, the tree and the applied flag but does not touch the menu bar. ReleaseMenus
// does nothing once the flag is 0, so popups have to be released before a reset.
void reset_user_menu() { user_menu.Reset(); }
const bool registered_ = register_reset(&reset_user_menu);

// A prefix test only, case-sensitive and without a word boundary: "ENDING" also starts with "END".
// A text shorter than the word does not match.
bool starts(const std::string& s, const char* word) { return s.compare(0, std::strlen(word), word) == 0; }
bool contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

// Big5 characters can take two bytes, so a plain cut at max could leave half a character at the
// end. The prefix length asked for here keeps the cut between characters.
std::string cut_big5(const std::string& s, size_t max) {
    if (s.size() <= max) return s;
    return s.substr(0, big5_prefix_len(s.c_str(), s.size(), max));
}

bool is_mode_id(int id) { return id >= ID_MODE_FIRST && id <= ID_MODE_LAST; }

// Separators and popups have no integer data and give 0, which callers take as no command.
int action_id(const QAction* a) {
    bool ok = false;
    const int id = a->data().toInt(&ok);
    return ok ? id : 0;
}

void add_mode_entries(QMenu* menu) {
    for (int i = 0; i < mode_entry_count; ++i) {
        QAction* a;
        // Separators use up an index too. With a separator at index 2, the entry at index 3 still
        // gets ID_MODE_FIRST + 3, so a command id minus ID_MODE_FIRST is always the index into the
        // mode tables.
        if (mode_entry_values[i] == 0) {
            a = menu->addSeparator();
        } else {
            a = menu->addAction(qs_big5(mode_entry_names[i]));
            a->setData(ID_MODE_FIRST + i);
            a->setEnabled(mode_menu_enabled() != 0);
        }
        a->setProperty(kModeEntryProp, true);
    }
}

// Removes the Mode commands (and the separators of earlier Mode entries)
// from a popup.
void remove_mode_items(QMenu* menu) {
    // actions() returns a list of its own, so taking actions out of the menu does not disturb the
    // loop.
    for (QAction* a : menu->actions()) {
        if (is_mode_id(action_id(a)) || a->property(kModeEntryProp).toBool()) {
            menu->removeAction(a);
            // removeAction only detaches. An action created by this menu has it as parent and is
            // deleted here; one that belongs to another object is left to its owner.
            if (a->parent() == menu) delete a;
        }
    }
}

}  // namespace

// Finds the id by an exact, case-sensitive comparison. Both a null and an unknown name give -1, so
// a caller can tell failure from the id 0 that stands for no command.
int menu_command_id(const char* ident) {
    if (!ident) return -1;
    for (const auto& row : menu_command_names)
        if (std::strcmp(row.ident, ident) == 0) return row.id;
    return -1;
}

// Splits one menu line after its keyword and returns 1 when it is usable. For "Open", ID_FILE_OPEN
// with the first word in quotes, the text becomes Open and the id that of the table row. The
// outputs are reset first, so a refused line never leaves values of an earlier call in them.
int parse_menu_item(const char* text, std::string& out_text, int& out_id) {
    out_text.clear();
    out_id = 0;
    if (!text) return 0;
    const char* q = std::strchr(text, '"');
    if (!q) {
        const char* p = text;
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        // Without a quoted text only a separator is accepted. Text and id stay empty and 0, the
        // combination from which the menu builders make a separator.
        return std::strncmp(p, "SEPARATOR", 9) == 0 ? 1 : 0;
    }
    const char* e = std::strchr(q + 1, '"');
    if (!e) return 0;
    out_text = cut_big5(std::string(q + 1, e), USER_MENU_TEXT_MAX);
    const char* p = e + 1;
    while (*p == ' ' || *p == '\t') ++p;
    // A quoted text with no comma after it is complete, with id 0. Popup lines normally take this
    // way out.
    if (*p != ',') return 1;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    std::string word;
    while (*p && *p != '\t' && *p != '\n' && *p != '\r' && *p != 26 && *p != ' ' && *p != ',' &&
           word.size() < USER_MENU_TEXT_MAX)
        word += *p++;
    // The word may be empty, as when nothing follows the comma; no table row has an empty name, so
    // that line is refused like one with an unknown name.
    out_id = menu_command_id(word.c_str());
    if (out_id < 0) {
        // The -1 of the lookup must not reach a node, where any id other than 0 makes a command.
        // The text found before stays in out_text even though the line is refused.
        out_id = 0;
        return 0;
    }
    return 1;
}

// --- CUserMenu -------------------------------------------------------------------

CUserMenu::~CUserMenu() { FreeTree(); }

void CUserMenu::FreeLines() {
    lines.clear();
    line_count = 0;
}

namespace {
// Recurses only into children and walks siblings in the loop, so the stack depth follows the
// nesting of the menus and not their length. The sibling is read before its node is deleted.
void free_nodes(UserMenuNode* n) {
    while (n) {
        UserMenuNode* next = n->sibling;
        free_nodes(n->child);
        delete n;
        n = next;
    }
}
}  // namespace

void CUserMenu::FreeTree() {
    free_nodes(root);
    root = nullptr;
}

void CUserMenu::Reset() {
    FreeLines();
    FreeTree();
    applied = 0;
}

// Collects the menu lines, trimmed and checked, for Parse. Returns 1 when lines holds anything at
// the end. With replace 0 the new lines follow those already kept, and both count towards
// line_capacity; a failure drops all of them, the older ones included.
int CUserMenu::Read(const char* path, int replace) {
    applied = 0;
    if (replace) FreeLines();
    // A null path is opened as an empty name, because a stream must not be given a null string;
    // the next test then refuses it.
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!path || !in) {
        FreeLines();
        return 0;
    }
    // A file far larger than a menu file is refused from its size.
    if (file_larger_than(path, kDataFileMaxBytes)) {
        FreeLines();
        file_too_large_error(path, kDataFileMaxBytes);
        return 0;
    }
    bool in_menu = false;
    int line_no = 0;
    std::string raw;
    // The capacity is tested before a line is fetched. Once it is reached, reading stops without
    // an error and the rest of the file is ignored.
    while (static_cast<int>(lines.size()) < line_capacity && std::getline(in, raw)) {
        // Counted before any line is skipped, comments and blank lines included, so the number in
        // the error message is that of the line in the file.
        ++line_no;
        if (!raw.empty() && raw[0] == 26) break;
        // The cut comes before the trimming, so leading blanks count towards line_max.
        raw = cut_big5(raw, line_max);
        size_t b = raw.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        std::string s = raw.substr(b);
        if (s[0] == ';') continue;
        while (!s.empty() && std::strchr("\t\n\r ,", s.back())) s.pop_back();
        // The stream is binary, so an empty line of a file with CR LF line ends still holds a
        // carriage return here. The stripping above removes it, and only then is the line seen to
        // be empty.
        if (s.empty()) continue;
        if (s[0] == '[') {
            // Only the exact heading [menu] switches collecting on; any other line starting with a
            // bracket switches it off until the next such heading.
            in_menu = (s == "[menu]");
            continue;
        }
        if (starts(s, "IDR_MAINFRAME") && contains(s, "MENU")) {
            in_menu = true;
            // This line opens the menu without a [menu] heading. It is kept because Parse searches
            // for it as the start of the tree.
            lines.push_back(s);
            continue;
        }
        if (!in_menu) continue;
        // Block words and separators need no text. Any other line inside the menu, a popup or the
        // menu's name included, must have two quotes, or the whole file is refused.
        if (!starts(s, "BEGIN") && !starts(s, "END") && !starts(s, "IDR_MAINFRAME") && !contains(s, "SEPARATOR")) {
            const char* q = std::strchr(s.c_str(), '"');
            if (!q || !std::strchr(q + 1, '"')) {
                char msg[400];
                std::snprintf(msg, sizeof msg, load_str(2989), path_text(path).c_str(), line_no);
                error_box(msg);
                FreeLines();
                return 0;
            }
            // The file spells a tab as a backslash and a t. Qt shows what follows a real tab in an
            // action's text in the shortcut column. Each pass removes one such pair and makes no
            // new one, so the loop ends.
            for (size_t k; (k = s.find("\\t")) != std::string::npos;) s.replace(k, 2, "\t");
        }
        lines.push_back(s);
    }
    line_count = static_cast<int>(lines.size());
    if (line_count == 0) return 0;
    return 1;
}

// Reads one BEGIN to END block into the children of parent. The index is shared with the caller
// through the reference: it comes back just past the END, so the outer block goes on from there.
// Without a BEGIN ahead it runs to the end of the lines and 0 is returned.
int CUserMenu::ParseBlock(size_t& i, UserMenuNode* parent) {
    const size_t n = lines.size();
    while (i < n && !starts(lines[i], "BEGIN")) ++i;
    if (i >= n) return 0;
    ++i;
    UserMenuNode* last = nullptr;
    // Appends in file order: the first node becomes the child of parent, each later one the
    // sibling of the node before it.
    auto link = [&](UserMenuNode* node) {
        if (last)
            last->sibling = node;
        else
            parent->child = node;
        last = node;
    };
    while (i < n) {
        const std::string& s = lines[i];
        if (starts(s, "END")) {
            ++i;
            return 1;
        }
        if (starts(s, "POPUP")) {
            auto* node = new UserMenuNode;
            int id = 0;
            // The result is ignored on purpose: for a popup with an option word after its text the
            // function returns 0, since the word names no command, but the text is already filled
            // in.
            parse_menu_item(s.c_str() + 5, node->text, id);  // a popup carries no command
            link(node);
            // Steps off the popup line first, so that the nested call searches for the BEGIN that
            // follows it.
            ++i;
            ParseBlock(i, node);
            continue;
        }
        if (starts(s, "MENUITEM")) {
            std::string text;
            int id = 0;
            if (parse_menu_item(s.c_str() + 8, text, id)) {
                auto* node = new UserMenuNode;
                node->text = text;
                node->id = id;
                link(node);
            } else {
                // A refused item costs only its own line: the operator is told, no node is made,
                // and the block is read on.
                char msg[400];
                std::snprintf(msg, sizeof msg, load_str(2990), s.c_str());
                MsgBoxRequest r;
                r.text = msg;
                r.icon = MB_ICON_ERROR;
                r.buttons = MB_OK_;
                show_msg_box(r);
            }
        }
        ++i;
    }
    return 1;  // the end of the lines ends every open block
}

// Turns the collected lines into a tree under root and uses them up, so a second call needs a new
// Read. It returns 1 as soon as a start line is found, even if no block follows and root has no
// children.
int CUserMenu::Parse() {
    FreeTree();
    size_t i = 0;
    while (i < lines.size() && !starts(lines[i], "MENU NAME") && !starts(lines[i], "IDR_MAINFRAME")) ++i;
    if (i >= lines.size()) {
        FreeLines();
        return 0;
    }
    root = new UserMenuNode;
    if (starts(lines[i], "MENU NAME")) {
        int id = 0;
        parse_menu_item(lines[i].c_str() + 9, root->text, id);
        root->id = 0;
    } else {
        root->text = "MAINFRAME";
    }
    ++i;
    ParseBlock(i, root);
    // The nodes hold copies of their texts, so the lines are no longer needed. They must stay
    // unchanged until here, as ParseBlock works on references into them.
    FreeLines();
    return 1;
}

// The order of the tests matters: a node with children is a popup whatever its id, one with only
// an id is a command, and one with neither is a separator. The command id travels in the action's
// data.
void build_menu_from_tree(QMenu* menu, const UserMenuNode* n) {
    for (; n; n = n->sibling) {
        if (n->child) {
            // addMenu does not take ownership, so the submenu gets its parent here. Deleting a top
            // popup then deletes everything nested in it.
            QMenu* sub = new QMenu(qs_big5(n->text), menu);
            build_menu_from_tree(sub, n->child);
            menu->addMenu(sub);
        } else if (n->id != 0) {
            QAction* a = menu->addAction(qs_big5(n->text));
            a->setData(n->id);
        } else {
            menu->addSeparator();
        }
    }
}

void build_menu_from_tree(QMenuBar* bar, const UserMenuNode* n) {
    for (; n; n = n->sibling) {
        QAction* a;
        if (n->child) {
            QMenu* sub = new QMenu(qs_big5(n->text), bar);
            build_menu_from_tree(sub, n->child);
            a = bar->addMenu(sub);
        } else if (n->id != 0) {
            a = bar->addAction(qs_big5(n->text));
            a->setData(n->id);
        } else {
            a = bar->addSeparator();
        }
        // Marks separators and plain commands as well as popups, so ReleaseMenus can tell these
        // actions from others on the bar.
        a->setProperty(kUserMenuProp, true);
    }
}

// Replaces the whole contents of the bar with the tree's top level and then frees the tree. A
// second call therefore returns 0 and leaves the bar as it is until Parse has built a new tree.
int CUserMenu::Apply(QMenuBar* bar) {
    if (!root || !bar) return 0;
    applied = 1;
    bar->clear();
    build_menu_from_tree(bar, root->child);
    FreeTree();
    return 1;
}

int CUserMenu::ReleaseMenus(QMenuBar* bar) {
    if (applied && bar) {
        for (QAction* a : bar->actions()) {
            if (!a->property(kUserMenuProp).toBool()) continue;
            // The action comes off the bar before its popup is deleted, because a QMenu owns its
            // menu action and destroys it too; the action must not be used after that.
            bar->removeAction(a);
            if (QMenu* m = a->menu()) delete m;  // its submenus are its children
        }
    }
    return applied;
}

// Read sets applied to 0 before anything else, so the result is 1 only when this very load reached
// the bar. On a failure the bar keeps its present menus.
int CUserMenu::Load(const char* path, QMenuBar* bar) {
    if (Read(path, 1) == 1 && Parse() == 1) Apply(bar);
    return applied;
}

std::string user_menu_path() {
    // An empty data_dir means the current directory.
    const std::string folder = data_dir[0] ? std::string(data_dir) : std::string(".");
    return resolve_path_ci(folder, kUserMenuFile);
}

// --- Mode menu ----------------------------------------------------------------------

void adapt_mode_menu(QMenuBar* bar) {
    if (!bar) return;
    // Searches from the right for the last action with a popup, passing over plain commands and
    // separators. Only that popup is examined for Mode items.
    QAction* last_act = nullptr;
    const auto acts = bar->actions();
    for (auto it = acts.rbegin(); it != acts.rend(); ++it)
        if ((*it)->menu()) {
            last_act = *it;
            break;
        }
    QMenu* last = last_act ? last_act->menu() : nullptr;
    bool holds_mode = false;
    bool others = false;
    if (last) {
        for (QAction* a : last->actions()) {
            if (is_mode_id(action_id(a)) || a->property(kModeEntryProp).toBool())
                holds_mode = true;
            else if (!a->isSeparator())
                others = true;
        }
    }
    const bool entries = mode_entry_count > 0;
    // Old items are taken out when new ones will replace them or when other commands stay in the
    // popup. With no entries and nothing else in it, the popup is left filled, since it leaves the
    // bar as a whole below.
    if (last && holds_mode && (entries || others)) remove_mode_items(last);
    if (!entries) {
        if (last && holds_mode && !others) {
            bar->removeAction(last_act);
            if (user_menu.IsApplied()) delete last;  // the user menu created it
        }
        return;
    }
    // A popup that holds no Mode items is not touched; a new one is added after it. The next call
    // finds that one as the last popup and refills it instead of adding another.
    QMenu* target = last && holds_mode ? last : nullptr;
    if (!target) {
        target = new QMenu(QString::fromUtf8("模式"), bar);
        // The mark is set only while a user menu is applied, so that ReleaseMenus deletes this
        // popup together with the others.
        bar->addMenu(target)->setProperty(kUserMenuProp, user_menu.IsApplied() != 0);
    }
    add_mode_entries(target);
    bar->update();
}

// Rebuilds the Mode items of a popup so that names and enabled state are current. A popup without
// such items returns 0 unchanged, which lets a caller pass any popup.
int fill_mode_popup(QMenu* menu) {
    if (!menu) return 0;
    bool holds = false;
    for (QAction* a : menu->actions())
        if (is_mode_id(action_id(a)) || a->property(kModeEntryProp).toBool()) holds = true;
    if (!holds) return 0;
    // Removing first avoids doubled entries. The new ones go to the end of the menu, after any
    // other commands in it.
    remove_mode_items(menu);
    add_mode_entries(menu);
    return 1;
}

// Acts only when there are no mode entries. Unlike adapt_mode_menu it goes through every popup on
// the bar, and it returns how many it took off.
int remove_mode_popups(QMenuBar* bar) {
    if (!bar || mode_entry_count > 0) return 0;
    int n = 0;
    for (QAction* a : bar->actions()) {
        QMenu* m = a->menu();
        if (!m) continue;
        // The first Mode command alone decides; a popup holding it goes as a whole, with whatever
        // else is in it.
        bool holds = false;
        for (QAction* b : m->actions())
            if (action_id(b) == ID_MODE_FIRST) holds = true;
        if (!holds) continue;
        // The popup pointer was fetched beforehand, and the loop runs over its own list of
        // actions, so neither the removal nor the deletion affects the actions still to come.
        bar->removeAction(a);
        if (user_menu.IsApplied()) delete m;  // the user menu created it
        ++n;
    }
    return n;
}
