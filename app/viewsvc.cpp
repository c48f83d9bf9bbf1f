/*
 * Gives the view its popup menus and the font-folder question, which need Qt widgets.
 * popup_menu_items gathers ids and texts, popup_menu turns them into a menu and returns at once,
 * and the choice comes back later through view_host().post_command. install_view_services connects
 * this path to point input.
 */
#include "app/viewsvc.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <cstring>

#include "widgets/ipedit.h"
#include "app/mainframe.h"
#include "app/viewcmds.h"
#include "app/viewlogic.h"
#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/qt/dc.h"
#include "platform/qt/qtbase.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/esccheck.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/render.h"

namespace {

constexpr int kStrFontFolderTitle = 3113;

// --- popup menus ----------------------------------------------------------------------------
FolderBrowseFn g_browser = nullptr;

int default_browser(const char* title, std::string* folder) {
    QWidget* owner = main_frame ? static_cast<QWidget*>(main_frame) : QApplication::activeWindow();
    CFolderBrowser fb(owner, QString::fromStdString(big5_to_utf8(title)));
    if (fb.Browse() != 1) return 0;
    *folder = path_of(fb.GetPath());
    return 1;
}

// Drops the returned menu pointer to fit the hook; the menu owns its own lifetime.
void popup_menu_hook(int menu_id) { popup_menu(menu_id); }

// Null stands for default_browser, which choose_font_folder then picks.
void reset_view_svc() { g_browser = nullptr; }
const bool registered_ = register_reset(&reset_view_svc);

}  // namespace

// --- popup menus ---------------------------------------------------------------------------------

bool popup_menu_items(int menu_id, std::vector<MenuItemText>& items) {
    items.clear();
    std::string head;
    // The menu resources count only when a lookup is installed, succeeds and yields at least one
    // item. Items left by a lookup that failed are cleared below before the fallback.
    if (MenuResourceLookup lookup = menu_resource_lookup(); lookup && lookup(menu_id, head, items) && !items.empty())
        return true;
    items.clear();
    if (menu_id != MENU_OSNAP) return false;
    // The object-snap menu: its items are the snap modes by index.
    for (int i = 0; i < SNAP_MODE_COUNT; ++i)
        items.push_back(MenuItemText{ID_OSNAP_NONE + i, snap_mode_names[i] ? snap_mode_names[i] : ""});
    return true;
}

QMenu* popup_menu(int menu_id) {
    // Cleared first so that the early return below reports that no menu opened.
    popup_chosen = 0;
    std::vector<MenuItemText> items;
    if (!qApp || !popup_menu_items(menu_id, items)) return nullptr;
    QWidget* owner = main_frame ? static_cast<QWidget*>(main_frame) : QApplication::activeWindow();
    auto* menu = new QMenu(owner);
    // Qt deletes the menu when it closes, so a caller must not keep the returned pointer beyond
    // that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuItemText& it : items) {
        // An id of 0 or less marks a separator, whatever its text.
        if (it.id <= 0) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromStdString(big5_to_utf8(it.text)));
        // The lambda captures this copy by value, because items is gone by the time the user
        // chooses.
        const int id = it.id;
        a->setObjectName(QString::number(id));
        // A command's mode menu shows which modes can be chosen and checks
        // the current one, as the menu bar does.
        bool enabled = true, checked = false;
        if (menu_id != MENU_OSNAP && view_cmd_update(id, &enabled, &checked)) {
            a->setEnabled(enabled);
            // Checkable has to be set before checked, since Qt ignores setChecked on an action
            // that is not checkable.
            a->setCheckable(checked);
            a->setChecked(checked);
        }
        // The choice is handled after the menu closed, like any menu command.
        QObject::connect(a, &QAction::triggered, menu, [id] { view_host().post_command(id); });
    }
    menu->popup(QCursor::pos());
    menu->raise();
    menu->activateWindow();
    popup_chosen = 1;
    return menu;
}

// --- files -------------------------------------------------------------------------------------------

void set_font_folder_browser(FolderBrowseFn fn) { g_browser = fn; }

int choose_font_folder(char* out) {
    std::string folder;
    FolderBrowseFn fn = g_browser ? g_browser : &default_browser;
    if (fn(load_str(kStrFontFolderTitle), &folder) != 1) return 0;
    if (out) {
        // strncpy writes no terminator when the folder has 259 bytes or more, so the last of the
        // 260 bytes is set explicitly.
        std::strncpy(out, folder.c_str(), 259);
        out[259] = '\0';
    }
    return 1;
}

void install_view_services() {
    install_esc_check();
    autosnap_hooks().popup_menu = &popup_menu_hook;
}
