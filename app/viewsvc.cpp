#include "app/viewsvc.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <atomic>
#include <cstring>

#include "widgets/ipedit.h"
#include "app/mainframe.h"
#include "app/viewlogic.h"
#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/render.h"

namespace {

constexpr int kStrFontFolderTitle = 3113;
constexpr int kRenderCheckMs = 100;
constexpr int kNewLoopGapMs = 50;

// --- ESC ----------------------------------------------------------------------------------
std::atomic<int> g_esc_flag{0};
std::atomic<int> g_filter_armed{0};

bool is_input_event(QEvent::Type t) {
    switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Close:  // the window must not go while a loop draws into it
        return true;
    default:
        return false;
    }
}

// While a long loop asks for ESC, keyboard and mouse input must not reach
// the windows (a command would run inside the loop): the filter takes it.
// Key presses are recorded; ESC sets the flag.
class EscFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (!g_filter_armed.load() || !is_input_event(e->type())) return QObject::eventFilter(obj, e);
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
            g_esc_flag.store(1);
        // A released button ends what its press began (a pan, a mouse
        // grab): it is handed over again after the loop instead of lost.
        if (e->type() == QEvent::MouseButtonRelease) QCoreApplication::postEvent(obj, e->clone());
        return true;
    }
};

EscFilter* g_filter = nullptr;
bool g_in_check = false;

// The renderer asks after every entity.  Short redraws never look at the
// queue (keys typed meanwhile stay for the view); a redraw that has run
// for kRenderCheckMs looks every kRenderCheckMs.  A pause of more than
// kNewLoopGapMs between questions starts a new redraw.
int render_break_check() {
    static QElapsedTimer clock;
    static qint64 loop_start = 0, last_ask = 0, last_look = 0;
    if (!clock.isValid()) clock.start();
    const qint64 now = clock.elapsed();
    if (last_ask == 0 || now - last_ask > kNewLoopGapMs) loop_start = last_look = now;
    last_ask = now == 0 ? 1 : now;
    if (now - loop_start < kRenderCheckMs || now - last_look < kRenderCheckMs) return 0;
    last_look = now;
    return esc_pressed();
}

// --- popup menus ----------------------------------------------------------------------------
FolderBrowseFn g_browser = nullptr;

int default_browser(const char* title, std::string* folder) {
    QWidget* owner = main_frame ? static_cast<QWidget*>(main_frame) : QApplication::activeWindow();
    CFolderBrowser fb(owner, QString::fromStdString(big5_to_utf8(title)));
    if (fb.Browse() != 1) return 0;
    *folder = fb.GetPath().toLocal8Bit().toStdString();
    return 1;
}

void popup_menu_hook(int menu_id) { popup_menu(menu_id); }

void reset_view_svc() {
    g_esc_flag.store(0);
    g_browser = nullptr;
}
const bool registered_ = register_reset(&reset_view_svc);

}  // namespace

// --- ESC ----------------------------------------------------------------------------------------

int esc_pressed() {
    if (qApp && g_filter && !g_in_check) {
        g_in_check = true;
        g_filter_armed.store(1);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        g_filter_armed.store(0);
        g_in_check = false;
    }
    return g_esc_flag.exchange(0) ? 1 : 0;
}

bool esc_check_running() { return g_in_check; }

void install_esc_check() {
    if (!g_filter && qApp) {
        g_filter = new EscFilter;
        g_filter->setParent(qApp);
        qApp->installEventFilter(g_filter);
    }
    set_render_break_fn(&render_break_check);
}

// --- drawing ----------------------------------------------------------------------------------------

void clear_view(Dc* dc) {
    if (!dc) return;
    const QRect r = dc->clientRect();
    dc->fillSolidRect(r, rgb_color(255, 255, 255));
    dc->frameRect(r, bg_color);
}

// --- popup menus ---------------------------------------------------------------------------------

bool popup_menu_items(int menu_id, std::vector<MenuItemText>& items) {
    items.clear();
    std::string head;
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
    popup_chosen = 0;
    std::vector<MenuItemText> items;
    if (!qApp || !popup_menu_items(menu_id, items)) return nullptr;
    QWidget* owner = main_frame ? static_cast<QWidget*>(main_frame) : QApplication::activeWindow();
    auto* menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuItemText& it : items) {
        if (it.id <= 0) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromStdString(big5_to_utf8(it.text)));
        const int id = it.id;
        // The choice is handled after the menu closed, like any menu command.
        QObject::connect(a, &QAction::triggered, menu, [id] { view_host().post_command(id); });
    }
    menu->popup(QCursor::pos());
    menu->raise();
    menu->activateWindow();
    popup_chosen = 1;
    return menu;
}

// --- selection -------------------------------------------------------------------------------------

int pick_list_keep_types(SELLIST* list, int mask, Dc* dc) {
    if (!list) return 0;
    const int before = sel_count(list);
    const int kept = sel_filter_types(list, -1, mask, dc);
    return before - kept;
}

// --- files -------------------------------------------------------------------------------------------

void set_font_folder_browser(FolderBrowseFn fn) { g_browser = fn; }

int choose_font_folder(char* out) {
    std::string folder;
    FolderBrowseFn fn = g_browser ? g_browser : &default_browser;
    if (fn(load_str(kStrFontFolderTitle), &folder) != 1) return 0;
    if (out) {
        std::strncpy(out, folder.c_str(), 259);
        out[259] = '\0';
    }
    return 1;
}

// --- cursor ---------------------------------------------------------------------------------------------

void set_view_cursor(int kind) { view_set_cursor(kind); }

void install_view_services() {
    install_esc_check();
    autosnap_hooks().popup_menu = &popup_menu_hook;
}
