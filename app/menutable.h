// The built-in menu bar (menu 128), the popup menu of the toolbar list
// (menu 368) and the buttons of the eleven toolbars, as tables.
//
// A menu is a flat list of rows in tree order: a row of depth d belongs to
// the nearest popup row of depth d - 1 above it.  Texts are UTF-8 with "&"
// mnemonics and a tab before an accelerator text.
#pragma once

#include <string>
#include <vector>

#include "core/messages.h"
#include "view/cmdids.h"

struct MenuRow {
    int depth;         // 0 top-level popups
    int id;            // MENU_POPUP, MENU_SEPARATOR or a command id
    const char* text;  // UTF-8; null for a separator
};
constexpr int MENU_POPUP = 0;
constexpr int MENU_SEPARATOR = -1;

// The program's menu bar.
const std::vector<MenuRow>& main_menu_rows();

// The text of a command in the main menu (UTF-8), empty when none.
std::string main_menu_text(int id);
// The same in Big5, for the command titles of the prompts.  Installed as
// the menu-text lookup of the prompt services.
bool main_menu_text_big5(int id, std::string& out);
// The menu resources the commands load by number (the object-snap menu
// 166), in Big5; installed as the menu-resource lookup of the prompt
// services.
bool menu_resource_big5(int menu_id, std::string& head, std::vector<MenuItemText>& items);
// Every text the menus, toolbars and status panes show (UTF-8), for the
// check that the interface font holds all their characters.
std::vector<std::string> all_ui_texts();

// A toolbar: resource id, title string id, the View-menu command that shows
// it, whether it is docked at the left (else top, or right for the
// object-snap bar) and its buttons (0 a separator).
struct ToolbarSpec {
    int resource;
    int title_id;
    int command;
    int dock;  // 0 top, 1 left, 2 right
    std::vector<int> buttons;
};
// The eleven toolbars in creation order.
const std::vector<ToolbarSpec>& toolbar_specs();
