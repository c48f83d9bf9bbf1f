// User menus: a site may replace the whole menu bar by its own, described in
// "MORVANE.MNX" (start-up folder data_dir) in the manner of a resource
// script:
//
//   [menu]
//   MENU NAME "Site"
//   BEGIN
//       POPUP "&File"
//       BEGIN
//           MENUITEM "&Open\tCtrl+O", ID_FILE_OPEN
//           MENUITEM SEPARATOR
//       END
//   END
//
// Commands are named by their identifiers (menu_command_names).  The file is
// read and checked (Read), turned into a tree (Parse) and put on the main
// window's menu bar (Apply).  Without the file, or with a fault in it, the
// built-in menu stays.
//
// The Mode menu of the suite (see app/startargs.h) is adapted on the same
// menu bar by adapt_mode_menu and fill_mode_popup.
//
// Texts are the system's Big5 bytes; they become QStrings only on the bar.
#pragma once

#include <string>
#include <vector>

class QMenu;
class QMenuBar;

// --- command identifiers -------------------------------------------------------
struct MenuCommandName {
    const char* ident;
    int id;
};
constexpr int MENU_COMMAND_NAME_COUNT = 233;
extern const MenuCommandName menu_command_names[MENU_COMMAND_NAME_COUNT];
// The id of the first row whose identifier equals ident exactly (letter case
// counts), or -1.
int menu_command_id(const char* ident);

// --- the menu tree -------------------------------------------------------------------
constexpr int USER_MENU_TEXT_MAX = 79;  // bytes of a node's text
struct UserMenuNode {
    int id = 0;         // command id; 0 for a separator or a popup
    std::string text;   // at most 79 bytes: "&" mnemonics, a tab before the accelerator
    UserMenuNode* child = nullptr;    // first item of a popup
    UserMenuNode* sibling = nullptr;  // next item
};

// The item text after a MENUITEM or POPUP keyword: the quoted text and,
// after a comma, the command identifier; "SEPARATOR" without quotes gives an
// empty text and id 0.  A text longer than 79 bytes is cut (never inside a
// two-byte character).  Returns 1, or 0 when the text has no closing quote,
// names an unknown identifier or is neither quoted nor a separator.
int parse_menu_item(const char* text, std::string& out_text, int& out_id);

class CUserMenu {
public:
    static constexpr int line_capacity = 512;
    static constexpr int line_max = 159;  // bytes of a file line

    CUserMenu() = default;
    ~CUserMenu();
    CUserMenu(const CUserMenu&) = delete;
    CUserMenu& operator=(const CUserMenu&) = delete;

    // Reads the menu lines of the file.  1 when at least one was kept and no
    // line broke the quote rule; on a broken line the error box "Error in
    // file %s, Line No=%d" is shown and everything read is dropped.  replace
    // drops lines of an earlier read first.
    int Read(const char* path, int replace = 1);
    // Builds the tree from the lines read; the lines are dropped in any case.
    // 1 when a root exists.  A MENUITEM whose text cannot be parsed is shown
    // in the box "UnKown UserMenu define :\n\t%s" and skipped.
    int Parse();
    // Puts the tree on the bar in place of its menus (applied becomes 1) and
    // drops the tree.  Each command item is a QAction whose data() holds the
    // command id (the bar's triggered signal reports it); 0 without a tree.
    int Apply(QMenuBar* bar);
    int IsApplied() const { return applied; }
    // Deletes the popup menus the user menu created on the bar (when it is
    // in force) and returns applied.
    int ReleaseMenus(QMenuBar* bar);

    // Read, Parse and Apply in turn, as the view's first update does.
    // Returns 1 when the user menu is in force afterwards.
    int Load(const char* path, QMenuBar* bar);

    int line_count = 0;
    std::vector<std::string> lines;  // the kept menu lines, leading blanks removed
    UserMenuNode* root = nullptr;
    int applied = 0;

    void FreeLines();
    void FreeTree();
    void Reset();

private:
    int ParseBlock(size_t& i, UserMenuNode* parent);
};

extern CUserMenu user_menu;
constexpr const char* kUserMenuFile = "MORVANE.MNX";
// The path of "MORVANE.MNX" in data_dir (found ignoring letter case).
std::string user_menu_path();

// Fills a bar (or a popup) from the children of a tree node: a node with
// children becomes a popup, a node with an id a command, any other node a
// separator.
void build_menu_from_tree(QMenuBar* bar, const UserMenuNode* first);
void build_menu_from_tree(QMenu* menu, const UserMenuNode* first);

// --- the Mode menu on the bar -------------------------------------------------------------
// Adapts the bar to the Mode entries read by build_mode_menu: the Mode
// commands (34901-34920) of the last popup are removed; without entries a last
// popup holding only Mode commands and separators goes; with entries they are
// appended to that popup, or to a new popup "Mode" at the end of the bar.
void adapt_mode_menu(QMenuBar* bar);
// Rebuilds a popup that holds a Mode command from the entries (when it is
// about to show): its Mode commands and separators go, then each entry
// comes as command 34901 + index, or as a separator for value 0.  Returns 1
// when the popup held a Mode command.
int fill_mode_popup(QMenu* menu);
// Without Mode entries, removes every top-level popup of the bar that holds
// command 34901 (the menu bar does this when it is built from a menu).
// Returns the number of popups removed.
int remove_mode_popups(QMenuBar* bar);
