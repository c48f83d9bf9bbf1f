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
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/qtbase.h"
#include "platform/reset.h"
#include "view/cmdids.h"

// The identifiers of the program's menu commands; the names ending in "1"
// are second names of the same commands.
const MenuCommandName menu_command_names[MENU_COMMAND_NAME_COUNT] = {
    {"ID_FILE_OPEN1", 32801},
    {"ID_FILE_SAVE1", 32802},
    {"ID_FILE_SAVE_AS1", 32803},
    {"ID_FILE_OPEN", 32801},
    {"ID_FILE_SAVE", 32802},
    {"ID_FILE_SAVE_AS", 32803},
    {"ID_FILE_IMAGE", 32809},
    {"ID_FILE_IMPORT", 32804},
    {"ID_FILE_DXFOUT", 32805},
    {"ID_FILE_PLOT_QUICK", 32807},
    {"ID_FILE_PLOT_SPOOLER", 32808},
    {"ID_FILE_PLOT", 32806},
    {"ID_FILE_PRINT", 57607},
    {"ID_FILE_PRINT_PREVIEW", 57609},
    {"ID_FILE_PRINT_SETUP", 57606},
    {"ID_FILE_MRU_FILE1", 57616},
    {"ID_EDIT_CLEAR1", 33204},
    {"ID_EDIT_BREAK", 33201},
    {"ID_EDIT_CHAMFER", 33202},
    {"ID_EDIT_CHANGE_LAYER", 33241},
    {"ID_EDIT_CHANGE_COLOR", 33242},
    {"ID_EDIT_CHANGE_LTYPE", 33243},
    {"ID_EDIT_CHANGE_LWEIGHT", 33244},
    {"ID_EDIT_CHANGE_FILLCOLOR", 33245},
    {"ID_EDIT_CLEAR", 33204},
    {"ID_EDIT_COPY_SINGLE", 33251},
    {"ID_EDIT_COPY_ARRAY", 33252},
    {"ID_EDIT_COPY_POLAR", 33253},
    {"ID_EDIT_ERASE", 33206},
    {"ID_EDIT_EXPLODE", 33207},
    {"ID_EDIT_FILLET", 33208},
    {"ID_EDIT_MIRROR", 33209},
    {"ID_EDIT_MOVE", 33211},
    {"ID_EDIT_OFFSET", 33212},
    {"ID_EDIT_ROTATE", 33213},
    {"ID_EDIT_SCALE_SAME", 33261},
    {"ID_EDIT_SCALE_DIFF", 33262},
    {"ID_EDIT_SCALE_SBOX", 33263},
    {"ID_EDIT_SCALE_DBOX", 33264},
    {"ID_EDIT_SCALE_SWINDOW", 33265},
    {"ID_EDIT_SCALE_DWINDOW", 33266},
    {"ID_EDIT_TRIM", 33215},
    {"ID_EDIT_EXTEND", 33216},
    {"ID_EDIT_POSITION", 33217},
    {"ID_EDIT_CURVETOARC", 33218},
    {"ID_EDIT_SETBLOCK", 33219},
    {"ID_EDIT_UNDO", 57643},
    {"ID_EDIT_REDO", 57644},
    {"ID_EDIT_RECOG_CIR", 33220},
    {"ID_EDIT_ERASE_DUP", 33221},
    {"ID_APP_ABOUT", 57664},
    {"ID_APP_EXIT", 57665},
    {"ID_TEXT_DTEXT", 32901},
    {"ID_TEXT_HTEXT_LEFT", 32921},
    {"ID_TEXT_HTEXT_CENTER", 32922},
    {"ID_TEXT_HTEXT_RIGHT", 32923},
    {"ID_TEXT_HTEXT_MIDDLE", 32924},
    {"ID_TEXT_HTEXT_ALIGN", 32925},
    {"ID_TEXT_HTEXT_FIT", 32926},
    {"ID_TEXT_HTEXT_SPACE", 32927},
    {"ID_TEXT_VTEXT_TOP", 32931},
    {"ID_TEXT_VTEXT_CENTER", 32932},
    {"ID_TEXT_VTEXT_BOTTOM", 32933},
    {"ID_TEXT_VTEXT_MIDDLE", 32934},
    {"ID_TEXT_VTEXT_ALIGN", 32935},
    {"ID_TEXT_VTEXT_FIT", 32936},
    {"ID_TEXT_VTEXT_SPACE", 32937},
    {"ID_TEXT_ATEXT_CENTER", 32941},
    {"ID_TEXT_ATEXT_LEFT", 32942},
    {"ID_TEXT_ATEXT_3P", 32943},
    {"ID_TEXT_ATEXT_SER_CW", 32944},
    {"ID_TEXT_ATEXT_SER_CCW", 32945},
    {"ID_TEXT_SYMBOL_SINGLE", 32951},
    {"ID_TEXT_SYMBOL_CORNER", 32952},
    {"ID_TEXT_SYMBOL_BOUND", 32953},
    {"ID_SHAPE_FONT", 33001},
    {"ID_SHAPE_WORD", 33002},
    {"ID_SHAPE_SIZE_DEFINE", 33021},
    {"ID_SHAPE_SIZE_MAXIMUM", 33022},
    {"ID_SHAPE_SIZE_SEPARATE", 33023},
    {"ID_SHAPE_ANGLE", 33004},
    {"ID_SHAPE_SPACING", 33005},
    {"ID_SHAPE_DEFINE_STRING", 33006},
    {"ID_SHAPE_MOVE_STRING", 33007},
    {"ID_SHAPE_CENTERING", 33008},
    {"ID_SHAPE_SPOS", 33009},
    {"ID_SHAPE_VERT_ALIGN", 33010},
    {"ID_SHAPE_REVERSE_HOR", 33031},
    {"ID_SHAPE_REVERSE_VERT", 33032},
    {"ID_SHAPE_REVERSE_STRING", 33033},
    {"ID_SHAPE_LAYOUT", 33012},
    {"ID_SHAPE_RESET", 33013},
    {"ID_DRAW_POINT", 33101},
    {"ID_DRAW_LINE", 33102},
    {"ID_DRAW_ARC_3P", 33121},
    {"ID_DRAW_ARC_SCA", 33122},
    {"ID_DRAW_ARC_SCE", 33123},
    {"ID_DRAW_ARC_SCL", 33124},
    {"ID_DRAW_ARC_SER", 33125},
    {"ID_DRAW_ARC_SEA", 33126},
    {"ID_DRAW_ARC_CONT", 33127},
    {"ID_DRAW_CIRCLE_RAD", 33131},
    {"ID_DRAW_CIRCLE_DIA", 33132},
    {"ID_DRAW_CIRCLE_2P", 33133},
    {"ID_DRAW_CIRCLE_3P", 33134},
    {"ID_DRAW_CIRCLE_TTR", 33135},
    {"ID_DRAW_CIRCLE_PTR", 33136},
    {"ID_DRAW_CIRCLE_TTT", 33137},
    {"ID_DRAW_ELLIPSE", 33105},
    {"ID_DRAW_BEZIER3", 33106},
    {"ID_DRAW_BEZIER4", 33107},
    {"ID_DRAW_PLINE_LINE", 33141},
    {"ID_DRAW_PLINE_LINE_CONT", 33142},
    {"ID_DRAW_PLINE_ARC", 33143},
    {"ID_DRAW_PLINE_ARC_CONT", 33144},
    {"ID_DRAW_PLINE_BEZIER", 33145},
    {"ID_DRAW_PLINE_BEZIER_CONT", 33146},
    {"ID_DRAW_PLINE_BEZIER4", 33147},
    {"ID_DRAW_PLINE_BEZIER4_CONT", 33148},
    {"ID_DRAW_POLYGON", 33109},
    {"ID_DRAW_RECTANGLE", 33110},
    {"ID_DRAW_BOUNDARY", 33111},
    {"ID_PEDIT_LINE", 33301},
    {"ID_PEDIT_ARC2", 33302},
    {"ID_PEDIT_ARC3", 33303},
    {"ID_PEDIT_BEZIER3", 33304},
    {"ID_PEDIT_BEZIER4", 33305},
    {"ID_PEDIT_CUSP", 33306},
    {"ID_PEDIT_SMOOTH", 33307},
    {"ID_PEDIT_SYMMETRY", 33308},
    {"ID_PEDIT_B3TOB4", 33309},
    {"ID_PEDIT_BREAK", 33310},
    {"ID_PEDIT_CHAIN_ONE", 33341},
    {"ID_PEDIT_CHAIN_AUTO", 33342},
    {"ID_PEDIT_CHAIN_MANUAL", 33343},
    {"ID_PEDIT_INSERT", 33312},
    {"ID_PEDIT_MOVE", 33313},
    {"ID_PEDIT_ORTHOMOVE", 33314},
    {"ID_PEDIT_MULTIMOVE", 33315},
    {"ID_PEDIT_STARTPT", 33316},
    {"ID_EFFECT_DISTORTION", 33401},
    {"ID_EFFECT_WELD", 33402},
    {"ID_EFFECT_BRIDGE_CUT", 33403},
    {"ID_EFFECT_SHADOW", 33404},
    {"ID_EFFECT_INOUT_LINE", 33405},
    {"ID_EFFECT_WHITEBORDER", 33406},
    {"ID_PAINT_MODE", 34001},
    {"ID_PAINT_COMBINE", 34002},
    {"ID_PAINT_UP", 34003},
    {"ID_PAINT_DOWN", 34004},
    {"ID_PAINT_UPMOST", 34005},
    {"ID_PAINT_DOWNMOST", 34006},
    {"ID_PAINT_BEFORE_OBJECT", 34007},
    {"ID_PAINT_AFTER_OBJECT", 34008},
    {"ID_PAINT_REVERSE", 34009},
    {"ID_DIM_HORZ", 34021},
    {"ID_DIM_VERT", 34022},
    {"ID_DIM_ALIGN", 34023},
    {"ID_DIM_ANGULAR", 34024},
    {"ID_DIM_RAD", 34025},
    {"ID_DIM_DIA", 34026},
    {"ID_DIM_BASE", 34027},
    {"ID_DIM_CONT", 34028},
    {"ID_DIM_LEADER", 34029},
    {"ID_DIM_SET", 34030},
    {"ID_MFONT_CHP", 33801},
    {"ID_MFONT_ENP", 33803},
    {"ID_MFONT_SYP", 33802},
    {"ID_MFONT_NEWFONT", 33805},
    {"ID_MFONT_KERN", 33804},
    {"ID_MFONT_CHP_SINGLE", 33811},
    {"ID_MFONT_ENP_SINGLE", 33812},
    {"ID_MFONT_SYP_SINGLE", 33813},
    {"ID_DISPLAY_ZOOMIN", 33501},
    {"ID_DISPLAY_ZOOMOUT", 33502},
    {"ID_DISPLAY_ZOOMALL", 33503},
    {"ID_DISPLAY_ZOOMEXTENT", 33504},
    {"ID_DISPLAY_REDRAW", 33505},
    {"ID_DISPLAY_POINT", 33508},
    {"ID_DISPLAY_DISTANCE", 33509},
    {"ID_DISPLAY_OBJECTLIST", 33510},
    {"ID_DISPLAY_STATUS", 33511},
    {"ID_VIEW_STATUS_BAR", 59393},
    {"ID_DISPLAY_FKEY", 33514},
    {"CG_IDS_TIPOFTHEDAY", 107},
    {"ID_SELECT_SINGLE", 33601},
    {"ID_SELECT_WINDOW", 33602},
    {"ID_SELECT_BYCOLOR", 33603},
    {"ID_SELECT_BYLAYER", 33604},
    {"ID_SELECT_ALL", 33605},
    {"ID_SELECT_ADD", 33606},
    {"ID_SELECT_REMOVE", 33607},
    {"ID_SET_ENVIRONMENT", 33701},
    {"ID_SET_COLOR", 33703},
    {"ID_SET_LAYER", 33702},
    {"ID_SET_OSNAPMODE", 33704},
    {"ID_SET_CHECKPAPER", 33705},
    {"ID_SET_PLOTTER", 33706},
    {"ID_SET_WORD", 33707},
    {"ID_MVCUT_SINGLE", 34501},
    {"ID_MVCUT_CONTOUR", 34502},
    {"ID_MVCUT_POCKET", 34503},
    {"ID_MVCUT_ISLAND", 34504},
    {"ID_MVCUT_SPAN", 34505},
    {"ID_MVCUT_3D", 34506},
    {"ID_MVCUT_POST", 34511},
    {"ID_MVCUT_BACK", 34521},
    {"ID_MVCUT_CLEAR", 34522},
    {"ID_MVCUT_SIMU2D", 34523},
    {"ID_MVCUT_SIMU3D", 34524},
    {"ID_MVCUT_SET_MORVANER", 34525},
    {"ID_MVCUT_SET_TOOL", 34526},
    {"ID_MVCUT_SET_TOOL_LIB", 34527},
    {"ID_MODE_1", 34901},
    {"ID_MODE_2", 34902},
    {"ID_MODE_3", 34903},
    {"ID_MODE_4", 34904},
    {"ID_MODE_5", 34905},
    {"ID_MODE_6", 34906},
    {"ID_MODE_7", 34907},
    {"ID_MODE_8", 34908},
    {"ID_MODE_9", 34909},
    {"ID_MODE_10", 34910},
    {"ID_MODE_11", 34911},
    {"ID_MODE_12", 34912},
    {"ID_MODE_13", 34913},
    {"ID_MODE_14", 34914},
    {"ID_MODE_15", 34915},
    {"ID_MODE_16", 34916},
    {"ID_MODE_17", 34917},
    {"ID_MODE_18", 34918},
    {"ID_MODE_19", 34919},
    {"ID_MODE_20", 34920},
};

CUserMenu user_menu;

namespace {

// Marks the actions and menus this module puts on a bar.
constexpr const char* kUserMenuProp = "mv_user_menu";
constexpr const char* kModeEntryProp = "mv_mode_entry";

void reset_user_menu() { user_menu.Reset(); }
const bool registered_ = register_reset(&reset_user_menu);

bool starts(const std::string& s, const char* word) { return s.compare(0, std::strlen(word), word) == 0; }
bool contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

std::string cut_big5(const std::string& s, size_t max) {
    if (s.size() <= max) return s;
    return s.substr(0, big5_prefix_len(s.c_str(), s.size(), max));
}

bool is_mode_id(int id) { return id >= ID_MODE_FIRST && id <= ID_MODE_LAST; }

int action_id(const QAction* a) {
    bool ok = false;
    const int id = a->data().toInt(&ok);
    return ok ? id : 0;
}

void add_mode_entries(QMenu* menu) {
    for (int i = 0; i < mode_entry_count; ++i) {
        QAction* a;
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
    for (QAction* a : menu->actions()) {
        if (is_mode_id(action_id(a)) || a->property(kModeEntryProp).toBool()) {
            menu->removeAction(a);
            if (a->parent() == menu) delete a;
        }
    }
}

}  // namespace

int menu_command_id(const char* ident) {
    if (!ident) return -1;
    for (const auto& row : menu_command_names)
        if (std::strcmp(row.ident, ident) == 0) return row.id;
    return -1;
}

int parse_menu_item(const char* text, std::string& out_text, int& out_id) {
    out_text.clear();
    out_id = 0;
    if (!text) return 0;
    const char* q = std::strchr(text, '"');
    if (!q) {
        const char* p = text;
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        return std::strncmp(p, "SEPARATOR", 9) == 0 ? 1 : 0;
    }
    const char* e = std::strchr(q + 1, '"');
    if (!e) return 0;
    out_text = cut_big5(std::string(q + 1, e), USER_MENU_TEXT_MAX);
    const char* p = e + 1;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != ',') return 1;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    std::string word;
    while (*p && *p != '\t' && *p != '\n' && *p != '\r' && *p != 26 && *p != ' ' && *p != ',' &&
           word.size() < USER_MENU_TEXT_MAX)
        word += *p++;
    out_id = menu_command_id(word.c_str());
    if (out_id < 0) {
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

int CUserMenu::Read(const char* path, int replace) {
    applied = 0;
    if (replace) FreeLines();
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!path || !in) {
        FreeLines();
        return 0;
    }
    bool in_menu = false;
    int line_no = 0;
    std::string raw;
    while (static_cast<int>(lines.size()) < line_capacity && std::getline(in, raw)) {
        ++line_no;
        if (!raw.empty() && raw[0] == 26) break;
        raw = cut_big5(raw, line_max);
        size_t b = raw.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        std::string s = raw.substr(b);
        if (s[0] == ';') continue;
        while (!s.empty() && std::strchr("\t\n\r ,", s.back())) s.pop_back();
        if (s.empty()) continue;
        if (s[0] == '[') {
            in_menu = (s == "[menu]");
            continue;
        }
        if (starts(s, "IDR_MAINFRAME") && contains(s, "MENU")) {
            in_menu = true;
            lines.push_back(s);
            continue;
        }
        if (!in_menu) continue;
        if (!starts(s, "BEGIN") && !starts(s, "END") && !starts(s, "IDR_MAINFRAME") && !contains(s, "SEPARATOR")) {
            const char* q = std::strchr(s.c_str(), '"');
            if (!q || !std::strchr(q + 1, '"')) {
                char msg[400];
                std::snprintf(msg, sizeof msg, "Error in file %s, Line No=%d", path, line_no);
                error_box(msg);
                FreeLines();
                return 0;
            }
            for (size_t k; (k = s.find("\\t")) != std::string::npos;) s.replace(k, 2, "\t");
        }
        lines.push_back(s);
    }
    line_count = static_cast<int>(lines.size());
    if (line_count == 0) return 0;
    return 1;
}

int CUserMenu::ParseBlock(size_t& i, UserMenuNode* parent) {
    const size_t n = lines.size();
    while (i < n && !starts(lines[i], "BEGIN")) ++i;
    if (i >= n) return 0;
    ++i;
    UserMenuNode* last = nullptr;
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
            parse_menu_item(s.c_str() + 5, node->text, id);  // a popup carries no command
            link(node);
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
                char msg[400];
                std::snprintf(msg, sizeof msg, "UnKown UserMenu define :\n\t%s", s.c_str());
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
    FreeLines();
    return 1;
}

void build_menu_from_tree(QMenu* menu, const UserMenuNode* n) {
    for (; n; n = n->sibling) {
        if (n->child) {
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
        a->setProperty(kUserMenuProp, true);
    }
}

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
            bar->removeAction(a);
            if (QMenu* m = a->menu()) delete m;  // its submenus are its children
        }
    }
    return applied;
}

int CUserMenu::Load(const char* path, QMenuBar* bar) {
    if (Read(path, 1) == 1 && Parse() == 1) Apply(bar);
    return applied;
}

std::string user_menu_path() {
    const std::string folder = data_dir[0] ? std::string(data_dir) : std::string(".");
    return resolve_path_ci(folder, kUserMenuFile);
}

// --- Mode menu ----------------------------------------------------------------------

void adapt_mode_menu(QMenuBar* bar) {
    if (!bar) return;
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
    if (last && holds_mode && (entries || others)) remove_mode_items(last);
    if (!entries) {
        if (last && holds_mode && !others) {
            bar->removeAction(last_act);
            if (user_menu.IsApplied()) delete last;  // the user menu created it
        }
        return;
    }
    QMenu* target = last && holds_mode ? last : nullptr;
    if (!target) {
        target = new QMenu(QStringLiteral("Mode"), bar);
        bar->addMenu(target)->setProperty(kUserMenuProp, user_menu.IsApplied() != 0);
    }
    add_mode_entries(target);
    bar->update();
}

int fill_mode_popup(QMenu* menu) {
    if (!menu) return 0;
    bool holds = false;
    for (QAction* a : menu->actions())
        if (is_mode_id(action_id(a)) || a->property(kModeEntryProp).toBool()) holds = true;
    if (!holds) return 0;
    remove_mode_items(menu);
    add_mode_entries(menu);
    return 1;
}

int remove_mode_popups(QMenuBar* bar) {
    if (!bar || mode_entry_count > 0) return 0;
    int n = 0;
    for (QAction* a : bar->actions()) {
        QMenu* m = a->menu();
        if (!m) continue;
        bool holds = false;
        for (QAction* b : m->actions())
            if (action_id(b) == ID_MODE_FIRST) holds = true;
        if (!holds) continue;
        bar->removeAction(a);
        if (user_menu.IsApplied()) delete m;  // the user menu created it
        ++n;
    }
    return n;
}
