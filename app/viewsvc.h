// Small services of the view that commands of every kind use: the ESC check
// of long loops, clearing the view, the popup menus a command opens, the
// pick-list type filter, the font-folder browser and the view cursor.
//
// User-interface thread only (the ESC flag is atomic because the event
// filter may be reached from nested event processing).
#pragma once

#include <string>
#include <vector>

#include "core/selection.h"

class Dc;
class QMenu;
struct MenuItemText;

// --- ESC during long loops ------------------------------------------------------------
// Processes the pending events once, with the keyboard and mouse input kept
// from the windows: the first key found is consumed; returns 1 when an ESC
// was pressed (since the last call), else 0.  The flag is cleared.
int esc_pressed();
// True while esc_pressed processes the pending events: window work that
// would change the drawing or the canvas under a running draw waits.
bool esc_check_running();
// Installs the application-wide key filter and makes long redraws stop on
// ESC (the renderer's break hook, checked at most every 100 ms).
void install_esc_check();

// --- drawing ----------------------------------------------------------------------------
// Fills the client rectangle with white and frames it with a one-unit pen
// of bg_color.
void clear_view(Dc* dc);

// --- popup menus --------------------------------------------------------------------------
// Opens the first popup of menu menu_id at the cursor without waiting; a
// chosen item arrives later as a menu command of the view.  popup_chosen is
// 1 when the menu opened, else 0 (no such menu, or no items).  Returns the
// open menu (it deletes itself when it closes) or null.
QMenu* popup_menu(int menu_id);
// The items of the first popup of a menu: the installed menu resources,
// and the object-snap menu from the snap names when none holds it.
bool popup_menu_items(int menu_id, std::vector<MenuItemText>& items);

// --- selection --------------------------------------------------------------------------
// Every entity of list whose type bit is not in mask is drawn normally,
// unselected and removed from list; returns the number removed.
int pick_list_keep_types(SELLIST* list, int mask, Dc* dc);

// --- files -------------------------------------------------------------------------------------
// The folder browser titled 3113; on OK the folder goes into out (260 bytes)
// and 1 is returned, Cancel returns 0.  Tests replace the browser.
using FolderBrowseFn = int (*)(const char* title_big5, std::string* folder);
void set_font_folder_browser(FolderBrowseFn fn);
int choose_font_folder(char* out);

// --- cursor ---------------------------------------------------------------------------------
// The view cursor by kind (view_set_cursor of the point input).
void set_view_cursor(int kind);

// Installs the services as the hooks of the view's layers (the object-snap
// popup of point input, the render break).
void install_view_services();
