// Services of the view that need the main window: the popup menus a command
// opens and the font-folder browser.  The ESC check of long loops, clearing
// the view, the pick-list type filter and the view cursor are the view's
// own (view/esccheck.h, view/viewdraw.h, view/selectby_logic.h,
// view/viewinput.h).
//
// User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "core/selection.h"
#include "view/esccheck.h"
#include "view/selectby_logic.h"
#include "view/viewdraw.h"
#include "view/viewinput.h"

class Dc;
class QMenu;
struct MenuItemText;

// --- popup menus --------------------------------------------------------------------------
// Opens the first popup of menu menu_id at the cursor without waiting; a
// chosen item arrives later as a menu command of the view.  popup_chosen is
// 1 when the menu opened, else 0 (no such menu, or no items).  Returns the
// open menu (it deletes itself when it closes) or null.
QMenu* popup_menu(int menu_id);
// The items of the first popup of a menu: the installed menu resources,
// and the object-snap menu from the snap names when none holds it.
bool popup_menu_items(int menu_id, std::vector<MenuItemText>& items);

// --- files -------------------------------------------------------------------------------------
// The folder browser titled 3113; on OK the folder goes into out (260 bytes)
// and 1 is returned, Cancel returns 0.  Tests replace the browser.
using FolderBrowseFn = int (*)(const char* title_big5, std::string* folder);
void set_font_folder_browser(FolderBrowseFn fn);
int choose_font_folder(char* out);

// Installs the ESC check and the popup menu as the object-snap popup of
// point input.
void install_view_services();
