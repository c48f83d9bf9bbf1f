/*
 * Builds the main window and joins the user interface to the rest of the program. create()
 * installs plain-function hooks that find the frame through main_frame, makes the view, builds the
 * menus, bars and layer dock, and then restores their saved layout. Menu items, buttons and queued
 * requests meet in onCommand(), which refuses disabled commands, handles the frame's own and
 * passes the rest to the view. A half-second timer and the opening of menus refresh actions and
 * panes through updateUi(). The destructor deletes the view before it takes the hooks back.
 */
#include "app/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "app/attrbar.h"
#include "app/colordlg.h"
#include "core/docstate.h"
#include "app/gridtoggle.h"
#include "app/keyroute.h"
#include "app/layerbar.h"
#include "app/layerdlg.h"
#include "app/layerdlg_logic.h"
#include "app/mainframe_logic.h"
#include "app/menutable.h"
#include "app/mvapp.h"
#include "app/mvview.h"
#include "app/skins.h"
#include "app/smalldlgs.h"
#include "app/snappages.h"
#include "app/startargs.h"
#include "app/tipdlg.h"
#include "app/usermenu.h"
#include "app/viewcmds.h"
#include "app/toolicons.h"
#include "app/workenvdlg.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/dc.h"
#include "text/fontchoosedlg.h"
#include "platform/qt/profile.h"
#include "platform/qt/qtbase.h"
#include "platform/files.h"
#include "platform/strtab.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/pen.h"
#include "view/snapcmd.h"

// Set at the start of create() and cleared by the destructor. The hooks test it because they can
// be called while there is no frame.
CMainFrame* main_frame;

namespace {

constexpr const char* kUiFamily = "Noto Sans CJK TC";
constexpr int kAttrBarId = 173;
constexpr int kSliceSize = 200;
constexpr int kIconSize = TOOL_ICON_SIZE;
constexpr int kLeftColumnButtons = 22;  // entities drawn per slice of a layer redraw
constexpr int kMenuBarTitle = 5020;
constexpr int kAttrBarTitle = 5001;
// The two codes promptFromOutside() acts on; it ignores other values.
constexpr int kPromptSet = 1056;
constexpr int kPromptAppend = 1057;
// Properties of menu actions: the action reaches onCommand already; the
// popup lists the toolbars; the popup is watched for its opening.
constexpr const char* kRouted = "mv_routed";
// Marks the actions that routeMenu() connected itself. They are not in actions_, so updateUi()
// does not reach them and routeMenu() has to refresh their enabled state.
constexpr const char* kRoutedByMenu = "mv_routed_by_menu";
constexpr const char* kToolbarList = "mv_toolbar_list";
constexpr const char* kWatched = "mv_watched";

QString str_q(int id) {
    const char* s = str_utf8(id);
    return s ? QString::fromUtf8(s) : QString();
}

// The tool tip and the status-line text of a command's button: its string
// in the table holds the status text, a line break and the tool tip (the
// status text serves as the tip when the second part is empty).  A
// command without a string shows its menu label as the tip and leaves the
// status line alone.
void set_command_tips(QAction* a, int id, const QString& label) {
    const QString text = str_q(id);
    if (text.isEmpty()) {
        QString tip = label;
        tip.remove('&');
        a->setToolTip(tip);
        return;
    }
    const int nl = text.indexOf('\n');
    const QString status = nl < 0 ? text : text.left(nl);
    // "A\nB\nC" gives the status text A and the tip B, since only the second line is taken. "A"
    // and "A\n" both give A for status and tip.
    const QString tip = nl < 0 || nl + 1 >= text.size() ? status : text.mid(nl + 1).section('\n', 0, 0);
    a->setStatusTip(status);
    a->setToolTip(tip);
}

// The menu text without its accelerator part, and the accelerator.
void split_menu_text(const char* text, QString& label, QKeySequence& keys) {
    // "&Open\tCtrl+O" gives the label "&Open" and the key Ctrl+O; the '&' stays in the label as
    // the menu mnemonic. PortableText keeps the reading of the key names independent of the
    // interface language.
    const QString t = QString::fromUtf8(text);
    const int tab = t.indexOf('\t');
    label = tab < 0 ? t : t.left(tab);
    keys = tab < 0 ? QKeySequence() : QKeySequence(t.mid(tab + 1), QKeySequence::PortableText);
}

// The hook tables hold plain function pointers, which carry no object, so these functions reach
// the frame through the global and do nothing while it is null.
void hook_fill_font_combos() {
    if (main_frame) main_frame->FillFontCombos();
}
void hook_refresh_layer_combo() {
    if (main_frame) main_frame->refreshLayerCombo();
}
void hook_repaint_main() {
    if (main_frame && main_frame->view()) main_frame->view()->invalidate();
}
void hook_title(const std::string& big5) {
    if (main_frame) main_frame->setWindowTitle(QString::fromStdString(shown_utf8(big5)));
}
void hook_progress_show(int lower, int upper, int step) {
    if (main_frame) main_frame->ShowProgress(lower, upper, step);
}
void hook_progress_step() {
    if (main_frame) main_frame->stepProgress();
}
void hook_progress_hide() {
    if (main_frame) main_frame->hideProgress();
}
void hook_layer_invalidate() {
    if (main_frame && main_frame->view()) main_frame->view()->invalidate();
}
void hook_draw_entities(ENODE* const* list, int n, uint32_t mode);

// The attribute bar's hooks.
void hook_focus_main() {
    if (main_frame && main_frame->view()) main_frame->view()->setFocus(Qt::OtherFocusReason);
}
void hook_refill_layer_watch() {
    // Inside a request of the watch bar, the bar refills itself.
    if (main_frame && !main_frame->inLayerNotify() && main_frame->layerBar()) main_frame->layerBar()->list()->Refill();
}
void hook_repaint_layer_box() {
    if (main_frame)
        if (QComboBox* c = main_frame->get_attr_control(ATTR_LAYER)) c->update();
}
// Erasing is drawing in the background colour. The mask keeps the low 24 bits, so a bg_color of
// 0xFF102030 adds 0x00102030 and its top byte cannot disturb the mode flags.
uint32_t hook_erase_mode() { return DF_DRAW | (static_cast<uint32_t>(bg_color) & 0x00FFFFFFu); }
int hook_choose_layer_color(int initial) { return choose_layer_color(initial, main_frame); }
void hook_fill_line_type(int index) {
    if (main_frame && main_frame->attrBar()) main_frame->attrBar()->FillLineTypeCombo(index);
}
void hook_status_text(const char* big5) {
    if (main_frame) main_frame->setPromptText(big5);
}
QWidget* hook_main_window() { return main_frame; }
// The settings sheet of the object snap: the sheet writes the settings
// after OK, the values handed back are read from them again.
int hook_osnap_sheet(const char*, OsnapSheetValues* v) {
    const int r = run_osnap_sheet(main_frame ? static_cast<QWidget*>(main_frame->view()) : nullptr);
    // With any result other than 1 the caller's values stay untouched.
    if (r == 1) osnap_sheet_fill(v);
    return r;
}

}  // namespace

// Only the family is replaced, so size and weight stay those of the application font. Without the
// family installed the application font is returned unchanged, and calling this again after it was
// set gives the same font.
QFont mv_ui_font() {
    QFont f = QApplication::font();
    if (QFontDatabase::hasFamily(kUiFamily)) f.setFamilies({QString::fromUtf8(kUiFamily)});
    return f;
}

// --- construction -------------------------------------------------------------------------------

CMainFrame::CMainFrame() {
    setObjectName("128");
    // Every window of the program (menus, dialogs, message boxes) uses the
    // interface font, not only the frame's children.
    QApplication::setFont(mv_ui_font());
    setFont(mv_ui_font());
    resize(1024, 768);
    // The timer is only configured here. create() starts it once the actions and panes that
    // updateUi() works on have been built.
    ui_timer_.setInterval(500);
    connect(&ui_timer_, &QTimer::timeout, this, &CMainFrame::updateUi);
    // An interval of 0 fires each time the event loop has handled its waiting events, so a long
    // layer redraw runs in slices between user input. The timer stops itself when nothing is
    // pending, when the view is gone, or when Step() returns 0; otherwise it would keep the
    // processor busy.
    slice_timer_.setInterval(0);
    connect(&slice_timer_, &QTimer::timeout, this, [this] {
        if (!view_ || layer_slice_redraw.Pending() == 0) {
            slice_timer_.stop();
            return;
        }
        // A device context is made for each tick and lives only until the tick ends; none is kept
        // between slices.
        CMvView::ClientDc dc(view_);
        if (layer_slice_redraw.Step(kSliceSize, dc) == 0) slice_timer_.stop();
    });
}

CMainFrame::~CMainFrame() {
    // The timers stop first, so no tick can reach the view or the pending redraw while they are
    // taken down.
    ui_timer_.stop();
    slice_timer_.stop();
    layer_slice_redraw.Clear();
    user_menu.ReleaseMenus(menuBar());
    // The view writes the settings while the frame still exists.
    delete view_;
    view_ = nullptr;
    // From here on the hooks set by create() are replaced by empty or default ones, because the
    // tables that hold them are not owned by the frame and outlast it.
    set_attr_bar_hooks(AttrBarHooks{});
    set_osnap_sheet_runner(nullptr);
    small_dlg_hooks() = SmallDlgHooks{};
    set_font_combo_refill(nullptr);
    view_services().fill_line_type_combo = nullptr;
    view_services().apply_user_menus = nullptr;
    clear_bar_registry();
    set_title_sink(nullptr);
    AppIdleHooks& ih = app_idle_hooks();
    ih = AppIdleHooks{};
    progress_hooks() = ProgressHooks{};
    set_layer_ui_hooks(LayerUiHooks{});
    set_menu_text_lookup(nullptr);
    set_menu_resource_lookup(nullptr);
    // Only the frame that create() made the current one clears the globals. A frame that was never
    // created, or that another has replaced, leaves them alone.
    if (main_frame == this) {
        main_frame = nullptr;
        main_window_exists = false;
        set_msg_box_owner(nullptr);
    }
}

bool CMainFrame::create() {
    // The globals come first, because the hooks installed below do their work through main_frame
    // and nothing happens in them while it is null.
    main_frame = this;
    main_window_exists = true;
    set_msg_box_owner(this);
    set_title_sink(&hook_title);
    set_menu_text_lookup(&main_menu_text_big5);
    set_menu_resource_lookup(&menu_resource_big5);
    AttrBarHooks abh;
    abh.invalidate_view = &hook_layer_invalidate;
    abh.refill_layer_watch = &hook_refill_layer_watch;
    abh.focus_main = &hook_focus_main;
    set_attr_bar_hooks(abh);
    SmallDlgHooks& sh = small_dlg_hooks();
    sh.status_text = &hook_status_text;
    sh.main_window = &hook_main_window;
    sh.choose_fonts = &choose_fonts_dialog;
    set_font_combo_refill(&hook_fill_font_combos);
    set_osnap_sheet_runner(&hook_osnap_sheet);
    // The grid switches are bound before the settings are read into them.
    install_display_toggles();
    view_services().fill_line_type_combo = &hook_fill_line_type;
    view_services().apply_user_menus = [] {
        if (main_frame) main_frame->applyUserMenus();
    };

    // The view first: it loads the settings the bars show.
    view_ = new CMvView(this, this);
    setCentralWidget(view_);
    install_typed_key_router(this, view_);
    choose_skin(working_folder());

    build_mode_menu(1);
    buildMenuBar();
    buildAttributeBar();
    buildToolbars();
    buildStatusBars();
    buildLayerDock();

    AppIdleHooks& ih = app_idle_hooks();
    ih.fill_font_combos = &hook_fill_font_combos;
    ih.refresh_layer_combo = &hook_refresh_layer_combo;
    ih.repaint_main_window = &hook_repaint_main;
    ih.view = view_;
    ProgressHooks& ph = progress_hooks();
    ph.show = &hook_progress_show;
    ph.step = &hook_progress_step;
    ph.hide = &hook_progress_hide;
    LayerUiHooks lh;
    lh.refill_layer_box = &hook_refresh_layer_combo;
    lh.invalidate_view = &hook_layer_invalidate;
    lh.draw_entities = &hook_draw_entities;
    lh.repaint_layer_box = &hook_repaint_layer_box;
    lh.erase_mode = &hook_erase_mode;
    lh.choose_layer_color = &hook_choose_layer_color;
    set_layer_ui_hooks(lh);

    // restoreState() matches toolbars and docks by object name, so it has to come after all of
    // them are built and named. The value is the base64 text that closeEvent() writes under the
    // same section and key; with no value the built layout stays.
    const std::string state = profile_get_string("Workspace", "V4.50 CHT");
    if (!state.empty()) restoreState(QByteArray::fromBase64(QByteArray::fromStdString(state)));
    // The prompt line is no part of the kept layout; it shows and hides with
    // the indicator bar above it (when the layout set that bar), as the
    // status bar command switches both.
    if (status_holder_->testAttribute(Qt::WA_WState_ExplicitShowHide))
        prompt_bar_->setVisible(!status_holder_->isHidden());
    ui_timer_.start();
    // One direct call sets the actions and panes at once instead of half a second later, at the
    // first tick.
    updateUi();
    return true;
}

// Makes an action that runs onCommand(id) and records it in actions_, where updateUi() keeps its
// enabled and checked state. The routed mark tells routeMenu() and applyUserMenus() that the
// connection exists; a second one would run the command twice for one click.
QAction* CMainFrame::makeAction(int id, const QString& text, QObject* parent) {
    auto* a = new QAction(text, parent);
    a->setData(id);
    a->setObjectName(QString::number(id));
    a->setProperty(kRouted, true);
    connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
    actions_.emplace(id, a);
    return a;
}

// A command can have several actions, for instance a menu item and a toolbar button, all kept
// under the same id. The first one that is not null is returned, and null when there is none.
QAction* CMainFrame::action(int id) const {
    for (auto [it, end] = actions_.equal_range(id); it != end; ++it)
        if (it->second) return it->second;
    return nullptr;
}

void CMainFrame::buildMenuBar() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("59398");
    bar->setWindowTitle(str_q(kMenuBarTitle));
    bar->setFont(font());
    std::vector<QMenu*> stack;
    for (const MenuRow& r : main_menu_rows()) {
        // The stack holds the open popups, one for each level above the row. Take popup A at depth
        // 0, popup B at depth 1 and an item at depth 2: the item goes into B. A following item at
        // depth 1 cuts the stack to one entry and goes into A. Rows must therefore come in tree
        // order, each directly below its popup.
        stack.resize(static_cast<size_t>(r.depth));
        QMenu* parent = r.depth > 0 ? stack.back() : nullptr;
        if (r.id == MENU_POPUP) {
            QMenu* m = parent ? parent->addMenu(QString::fromUtf8(r.text)) : bar->addMenu(QString::fromUtf8(r.text));
            m->setFont(font());
            stack.push_back(m);
        } else if (r.id == MENU_SEPARATOR) {
            if (parent) parent->addSeparator();
        } else if (parent) {
            QString label;
            QKeySequence keys;
            split_menu_text(r.text, label, keys);
            if (r.id >= ID_MODE_FIRST && r.id <= ID_MODE_LAST) {
                // The Mode items are rebuilt from the entries when their
                // popup opens; they are routed then.
                auto* a = new QAction(label, parent);
                a->setData(r.id);
                parent->addAction(a);
                continue;
            }
            QAction* a = makeAction(r.id, label, parent);
            if (!keys.isEmpty()) a->setShortcut(keys);
            parent->addAction(a);
        }
    }
    // Without Mode entries the popups that hold the Mode commands go.
    remove_mode_popups(bar);
    watchMenus();
}

// Connects the popups that are not yet watched to updateMenu(). It runs again whenever user menus
// are applied, and the property keeps a popup that was already there from being connected twice.
// findChildren() searches the whole tree, so nested popups are included.
void CMainFrame::watchMenus() {
    for (QMenu* m : menuBar()->findChildren<QMenu*>()) {
        if (m->property(kWatched).toBool()) continue;
        m->setProperty(kWatched, true);
        m->setFont(font());
        connect(m, &QMenu::aboutToShow, this, [this, m] { updateMenu(m); });
    }
}

// Loads the user's menus into the bar and brings the result under the frame's control. Loading and
// the Mode changes come first, because the later steps look through the menus as they then stand;
// popups and items added afterwards would stay unwatched and unrouted until the next call or
// opening.
void CMainFrame::applyUserMenus() {
    QMenuBar* bar = menuBar();
    user_menu.Load(user_menu_path().c_str(), bar);
    adapt_mode_menu(bar);
    watchMenus();
    for (QMenu* m : bar->findChildren<QMenu*>()) routeMenu(m);
    // Command items straight on the bar.
    for (QAction* a : bar->actions()) {
        const int id = a->data().toInt();
        if (a->menu() || id <= 0 || a->property(kRouted).toBool()) continue;
        a->setProperty(kRouted, true);
        connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
    }
}

// Connects the command items of a popup that nothing has routed yet, and refreshes the enabled
// state of those it connected itself, at each call. Items from makeAction() carry only the routed
// mark and are left to updateUi(). Submenus, separators and items without a positive id are passed
// over.
void CMainFrame::routeMenu(QMenu* m) {
    for (QAction* a : m->actions()) {
        const int id = a->data().toInt();
        if (a->menu() || a->isSeparator() || id <= 0) continue;
        if (!a->property(kRouted).toBool()) {
            a->setProperty(kRouted, true);
            a->setProperty(kRoutedByMenu, true);
            connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
        }
        if (a->property(kRoutedByMenu).toBool()) a->setEnabled(commandEnabled(id));
    }
}

// Brings a popup up to date just before it is shown. The contents are settled first, by the Mode
// and recent-file steps, so that routeMenu() connects items added in this same opening. updateUi()
// comes last and sets the state of the actions held in actions_.
void CMainFrame::updateMenu(QMenu* m) {
    bool recent = false;
    for (QAction* a : m->actions()) {
        const int id = a->data().toInt();
        // The mark is kept on the popup because filling the list deletes the placeholder item
        // found here; at the next opening its id is no longer among the items.
        if (id == ID_VIEW_TOOLBAR_LIST) m->setProperty(kToolbarList, true);
        if (id == ID_FILE_MRU_FIRST) recent = true;
    }
    // The toolbar list replaces the popup's items at every opening.
    if (m->property(kToolbarList).toBool()) {
        fillToolbarListMenu(m);
        return;
    }
    fill_mode_popup(m);
    if (recent) fillRecentFiles(m);
    routeMenu(m);
    updateUi();
}

void CMainFrame::fillToolbarListMenu(QMenu* m) {
    // clear() also deletes the actions the menu owns, so the ones made at the last opening do not
    // pile up.
    m->clear();
    for (size_t i = 0; i < toolbars_.size() && i < 10; ++i) {
        // The id carries the toolbar's index: the third toolbar, index 2, gets ID_KIT_BAR_FIRST +
        // 2, and onCommand() subtracts the same base to find it again. The order of toolbars_ must
        // therefore not change after the bars are built.
        const int id = ID_KIT_BAR_FIRST + static_cast<int>(i);
        auto* a = new QAction(toolbars_[i]->windowTitle(), m);
        a->setData(id);
        a->setObjectName(QString::number(id));
        a->setCheckable(true);
        a->setChecked(toolbars_[i]->isVisible());
        a->setProperty(kRouted, true);
        connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
        m->addAction(a);
    }
}

namespace {
// A path as a menu entry shows it: its own '&' doubled, so it is shown and
// never taken for the mark of the entry's key.
QString menu_path(const std::string& path) { return qs_path(path).replace('&', QStringLiteral("&&")); }
}  // namespace

// Rebuilds the recent-file items around one lasting item, the anchor, which shows file 0 and marks
// the place in the menu. The other items are removed and made anew at each opening, so the list
// follows recent_files however it has changed.
void CMainFrame::fillRecentFiles(QMenu* m) {
    QAction* anchor = nullptr;
    for (QAction* a : m->actions()) {
        const int id = a->data().toInt();
        if (id >= ID_FILE_MRU_FIRST && id <= ID_FILE_MRU_LAST) {
            if (!anchor) anchor = a;
        }
    }
    if (!anchor) return;
    for (QAction* a : m->actions()) {
        const int id = a->data().toInt();
        if (id > ID_FILE_MRU_FIRST && id <= ID_FILE_MRU_LAST) {
            m->removeAction(a);
            // Deletion is put off to the event loop, so an action that is still being handled is
            // not destroyed under its caller.
            a->deleteLater();
        }
    }
    // With no files the anchor takes back its text from the menu table and is disabled, so the
    // popup keeps an item at this place.
    if (recent_files.Count() == 0) {
        anchor->setText(QString::fromStdString(main_menu_text(ID_FILE_MRU_FIRST)));
        anchor->setEnabled(false);
        return;
    }
    anchor->setText(QString("&1 ") + menu_path(recent_files.At(0)));
    QAction* before = nullptr;
    const QList<QAction*> all = m->actions();
    const int pos = static_cast<int>(all.indexOf(anchor));
    // Taken after the old items are gone, so it cannot point to one of them. Each new item goes in
    // before this action, which keeps the files in order; when the anchor is the last item it
    // stays null and insertAction() appends.
    if (pos + 1 < all.size()) before = all[pos + 1];
    for (int i = 1; i < recent_files.Count(); ++i) {
        const int id = ID_FILE_MRU_FIRST + i;
        // The shown number is one more than the index: file 1 reads "&2 " and the path, and
        // carries the id ID_FILE_MRU_FIRST + 1.
        auto* a = new QAction(QString("&%1 ").arg(i + 1) + menu_path(recent_files.At(i)), m);
        a->setData(id);
        a->setEnabled(menu_command_enabled(id));
        a->setProperty(kRouted, true);
        connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
        m->insertAction(before, a);
    }
}

void CMainFrame::buildAttributeBar() {
    attr_bar_ = new CAttrBar(this);
    addToolBar(Qt::TopToolBarArea, attr_bar_);
    register_bar(attr_bar_, ID_VIEW_ATTR_BAR, kAttrBarId);
    attr_bar_->FillAll();
}

// Works in two passes over the same specifications. The first collects id, label and bar number of
// each button, because toolbar_icons() takes them all in one call; the second builds the bars and
// registers each one under its command, so that find_bar() can serve the menu items that show or
// hide it.
void CMainFrame::buildToolbars() {
    std::vector<ToolButtonText> labels;
    int bar = 0;
    for (const ToolbarSpec& s : toolbar_specs()) {
        for (int id : s.buttons) {
            if (id == 0) continue;
            QString label;
            QKeySequence keys;
            split_menu_text(main_menu_text(id).c_str(), label, keys);
            labels.push_back({id, label, bar});
        }
        ++bar;
    }
    const std::map<int, QIcon> icons = toolbar_icons(labels, font());
    bool first_top = true;
    int left_column = 0;  // buttons in the current column of the left side
    for (const ToolbarSpec& s : toolbar_specs()) {
        auto* tb = new QToolBar(str_q(s.title_id), this);
        tb->setObjectName(QString::number(s.resource));
        tb->setIconSize(QSize(kIconSize, kIconSize));
        for (int id : s.buttons) {
            if (id == 0) {
                tb->addSeparator();
                continue;
            }
            QString label;
            QKeySequence keys;
            const std::string text = main_menu_text(id);
            split_menu_text(text.c_str(), label, keys);
            QAction* a = makeAction(id, label, tb);
            // at() throws for a missing id, so the first pass has to collect the same nonzero ids
            // that this pass uses.
            a->setIcon(icons.at(id));
            set_command_tips(a, id, label);
            tb->addAction(a);
            if (cmd_in(id, ID_OSNAP_NONE, ID_OSNAP_LAST)) {
                // The object-snap buttons also answer double-clicks.
                if (QWidget* w = tb->widgetForAction(a)) {
                    w->setProperty("mv_command", id);
                    w->installEventFilter(this);
                }
            }
        }
        const Qt::ToolBarArea area =
            s.dock == 1 ? Qt::LeftToolBarArea : (s.dock == 2 ? Qt::RightToolBarArea : Qt::TopToolBarArea);
        // The attribute bar is already in the top area. One break before the first top toolbar
        // leaves it a row of its own.
        if (area == Qt::TopToolBarArea && first_top) {
            addToolBarBreak(Qt::TopToolBarArea);
            first_top = false;
        }
        if (area == Qt::LeftToolBarArea) {
            // A column of the left side holds as many buttons as fit the
            // window's height; the next toolbar starts a new column.
            const int n = static_cast<int>(s.buttons.size());
            // Separators count as places too. With 12 places used, a bar of 10 makes 22 and still
            // fits; with 15 used it would make 25, so it starts a new column and the count
            // restarts at 10. A bar longer than 22 that opens a column gets no break, since the
            // column is empty.
            if (left_column > 0 && left_column + n > kLeftColumnButtons) {
                addToolBarBreak(Qt::LeftToolBarArea);
                left_column = 0;
            }
            left_column += n;
        }
        addToolBar(area, tb);
        toolbars_.push_back(tb);
        register_bar(tb, s.command, s.resource);
    }
    // The three palettes exist but are never shown.
    const std::pair<int, const char*> palettes[] = {{352, "DRAW CIRCLE"}, {384, "DRAW ARC"}, {386, "DRAW PLINE"}};
    for (const auto& p : palettes) {
        auto* tb = new QToolBar(QString::fromLatin1(p.second), this);
        tb->setObjectName(QString::number(p.first));
        tb->hide();
        palettes_.push_back(tb);
    }
}

namespace {

// A bar's label is as tall from the start as any text makes it: Chinese
// characters come from a taller font than the Latin letters, so the first
// prompt or pane text in Chinese grew its bar by a pixel, the view shrank
// by that much, and the resize showed the whole work area again in place
// of the view the operator had chosen.
void keep_text_height(QLabel* l) {
    // The sample text holds Latin letters with a descender and Chinese characters, so the measured
    // height covers both fonts. The label's own text is put back before the minimum is set.
    const QString was = l->text();
    l->setText(QString::fromUtf8("Agy選取物件"));
    const int h = l->sizeHint().height();
    l->setText(was);
    l->setMinimumHeight(h);
}

}  // namespace

void CMainFrame::buildStatusBars() {
    indicator_ = new QStatusBar(this);
    indicator_->setObjectName("indicator");
    indicator_->setSizeGripEnabled(false);
    const int panes[] = {PANE_COORDS, PANE_VALUE, PANE_PICKMODE, PANE_SNAP, PANE_GRID, PANE_ORTHO};
    for (int id : panes) {
        auto* l = new QLabel(indicator_);
        l->setObjectName(QString::number(id));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->installEventFilter(this);
        // Called after the frame style is set, because sizeHint() includes the frame.
        keep_text_height(l);
        if (id == PANE_COORDS) {
            // It stretches; its minimum leaves room for the left toolbar
            // columns in a 1024-pixel wide window.
            l->setMinimumWidth(180);
            indicator_->addWidget(l, 1);
        } else {
            l->setMinimumWidth(id == PANE_VALUE ? 120 : 70);
            l->setAlignment(Qt::AlignCenter);
            indicator_->addPermanentWidget(l);
        }
        panes_[id] = l;
    }
    progress_ = new QProgressBar(indicator_);
    progress_->setObjectName("progress");
    // The progress bar shares the row with the coordinate pane and has the same stretch.
    // ShowProgress() and hideProgress() swap the two, so only one of them takes the space.
    progress_->hide();
    indicator_->addWidget(progress_, 1);

    // The indicator bar sits above the prompt bar at the bottom of the window.
    status_holder_ = new QToolBar(this);
    status_holder_->setObjectName("59393");
    status_holder_->setMovable(false);
    status_holder_->setFloatable(false);
    status_holder_->setAllowedAreas(Qt::BottomToolBarArea);
    // Hiding this action keeps the bar out of the main window's context menu, where it could be
    // switched without the prompt bar that belongs with it.
    status_holder_->toggleViewAction()->setVisible(false);
    status_holder_->addWidget(indicator_);
    addToolBar(Qt::BottomToolBarArea, status_holder_);

    prompt_bar_ = new QStatusBar(this);
    prompt_bar_->setObjectName("prompt");
    prompt_label_ = new QLabel(prompt_bar_);
    prompt_label_->setObjectName("prompt_line");
    prompt_label_->setMinimumWidth(200);
    // Without this QLabel guesses the format, and a prompt that contains something like a tag
    // would be shown as formatted text.
    prompt_label_->setTextFormat(Qt::PlainText);
    keep_text_height(prompt_label_);
    prompt_bar_->addWidget(prompt_label_, 1);
    setStatusBar(prompt_bar_);
}

void CMainFrame::buildLayerDock() {
    layer_bar_ = new CLayerWatchBar(this);
    // The bar's requests go through the frame, which knows it is inside one.
    layer_bar_->list()->setNotify([this](int action, intptr_t lparam) { return layerBarNotify(action, lparam); });
    addDockWidget(Qt::RightDockWidgetArea, layer_bar_);
    resizeDocks({layer_bar_}, {180}, Qt::Horizontal);
    register_bar(layer_bar_, ID_LAYER_WATCH_BAR, ID_LAYER_WATCH_BAR);
    // The first filling is done here; later ones come through the hooks and
    // showCurrentAttributes().
    layer_bar_->list()->Refill();
}

QToolBar* CMainFrame::attributeBar() const { return attr_bar_; }
QDockWidget* CMainFrame::layerDock() const { return layer_bar_; }

// --- commands ---------------------------------------------------------------------------------------

void CMainFrame::toggleBar(QWidget* bar) {
    if (bar) bar->setVisible(!bar->isVisible());
}

// The single entry for menu items, buttons, pane double-clicks and recent files. The id is tested
// against the frame's own commands and ranges first, and only what none of them claims goes to the
// view. updateUi() then shows the effect at once instead of at the next tick; a refused command
// returns before it.
void CMainFrame::onCommand(int id) {
    // While the function-key list is open its key does not reach the image window.
    // Disabled items cannot be chosen; a key or a posted request for one
    // says so with the error beep instead of doing nothing.
    if (!commandEnabled(id) && !(id >= ID_KIT_BAR_FIRST && id <= ID_KIT_BAR_LAST)) {
        beep_error();
        return;
    }
    if (id == ID_APP_ABOUT) {
        CMvApp::OnAppAbout(this);
    } else if (id == ID_APP_EXIT) {
        close();
    } else if (id >= ID_FILE_MRU_FIRST && id <= ID_FILE_MRU_LAST) {
        {
            // The inner block ends the device context before the attribute bar and the layer list
            // are refilled.
            CMvView::ClientDc dc(view_);
            mru_open_file(id, dc);
        }
        showCurrentAttributes();
    } else if (id >= ID_BAR_FIRST && id <= ID_BAR_LAST) {
        toggleBar(static_cast<QWidget*>(find_bar(id)));
    } else if (id >= ID_KIT_BAR_FIRST && id <= ID_KIT_BAR_LAST) {
        const size_t i = static_cast<size_t>(id - ID_KIT_BAR_FIRST);
        // Toolbar ids are let past the check above, so the index is tested here: an id beyond the
        // last toolbar does nothing and gives no beep.
        if (i < toolbars_.size()) toggleBar(toolbars_[i]);
    } else if (id == ID_VIEW_STATUS_BAR) {
        // The new state is read from the prompt bar alone and given to both bars, so they end up
        // alike even if they differed before.
        const bool show = !prompt_bar_->isVisible();
        prompt_bar_->setVisible(show);
        status_holder_->setVisible(show);
    } else if (id == ID_VIEW_CUSTOMIZE) {
        showCustomize();
    } else if (id == ID_SHOW_TIPS) {
        show_tips(this);
    } else if (id == ID_VIEW_TOOLBAR_LIST) {
        // Replaced by the toolbar list when its menu opens.
    } else if (id == ID_SET_ENVIRONMENT || id == ID_SET_LAYER || id == ID_SET_COLOR || id == ID_DISPLAY_FKEY) {
        runSettingsCommand(id);
    } else if (view_) {
        view_->OnCommand(id);
        // Clearing the drawing starts its layers and the current layer,
        // colour, fill and line type afresh.
        if (id == ID_EDIT_CLEAR) showCurrentAttributes();
    }
    updateUi();
}

void CMainFrame::showCurrentAttributes() {
    if (attr_bar_) attr_bar_->FillAll();
    if (layer_bar_) layer_bar_->list()->Refill();
}

// Tells whether some part of the program would act on the id. The bar, toolbar and Mode ranges
// answer at once: a bar command with no registered bar is unhandled, whatever the view or the
// command table says about it. Ids left over are asked of the view and then of the table.
bool CMainFrame::commandHandled(int id) const {
    switch (id) {
    case ID_APP_ABOUT:
    case ID_APP_EXIT:
    case ID_VIEW_STATUS_BAR:
    case ID_VIEW_CUSTOMIZE:
    case ID_SHOW_TIPS:
    case ID_VIEW_TOOLBAR_LIST:
    case ID_SET_ENVIRONMENT:
    case ID_SET_LAYER:
    case ID_SET_COLOR:
    case ID_DISPLAY_FKEY:
    case ID_DISPLAY_REDRAW:
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_PREVIEW:
        return true;
    default:
        break;
    }
    if (id >= ID_FILE_MRU_FIRST && id <= ID_FILE_MRU_LAST) return true;
    if (id >= ID_BAR_FIRST && id <= ID_BAR_LAST) return find_bar(id) != nullptr;
    if (id >= ID_KIT_BAR_FIRST && id <= ID_KIT_BAR_LAST)
        return static_cast<size_t>(id - ID_KIT_BAR_FIRST) < toolbars_.size();
    if (cmd_in(id, ID_VIEW_PAN_RIGHT, ID_VIEW_PAN_DOWN) || cmd_in(id, ID_OSNAP_NONE, ID_OSNAP_LAST)) return true;
    // A Mode item runs a suite program only when the suite menu names one.
    if (id >= ID_MODE_FIRST && id <= ID_MODE_LAST) return mode_entry_value(id) >= 100;
    if (view_cmd_runs(id)) return true;
    return cmd_info(id) && cmd_available(id);
}

// The first rule that applies decides: the function-key list, then the toolbar range, then the
// view's update handler, then the general menu rule. A toolbar id therefore never reaches the
// view's handler.
bool CMainFrame::commandEnabled(int id) const {
    // While the function-key list is open its key does not reach the image window.
    if (id == ID_FILE_IMAGE && fkey_help_open()) return false;
    // The toolbar list's items show or hide the toolbars there are.
    if (id >= ID_KIT_BAR_FIRST && id <= ID_KIT_BAR_LAST)
        return static_cast<size_t>(id - ID_KIT_BAR_FIRST) < toolbars_.size();
    bool en = false;
    // The value in en counts only when the call returns true, which means that the view has a rule
    // for this id.
    if (view_cmd_update(id, &en, nullptr)) return en;
    return menu_command_enabled(id) != 0;
}

void CMainFrame::runSettingsCommand(int id) {
    switch (id) {
    case ID_SET_ENVIRONMENT: {
        CMvView::ClientDc dc(view_);
        work_env_settings_cmd(dc, this);
        break;
    }
    case ID_SET_LAYER:
        layer_dialog_command(this);
        break;
    case ID_SET_COLOR:
        chooseCurrentColor();
        break;
    case ID_DISPLAY_FKEY:
        run_fkey_help(this);
        break;
    default:
        break;
    }
}

void CMainFrame::chooseCurrentColor() {
    const int c = choose_color(this);
    // -1 means that no colour was chosen. Picking the current colour again also ends here, so no
    // message is sent without a change.
    if (c == -1 || c == cur_color) return;
    cur_color = c;
    // The list places are one above the colour numbers, and 255 takes place 0: colour 7 selects
    // place 8, and 255 selects 0. The message is queued, so the attribute bar changes after the
    // running command has returned.
    postAttrMessage(ATTR_SELECT_MSG, ATTR_COLOR, c == 255 ? 0 : c + 1);
}

void CMainFrame::showCustomize() {
    QDialog dlg(this);
    dlg.setWindowTitle(QString::fromUtf8("自定..."));
    auto* lay = new QVBoxLayout(&dlg);
    std::vector<std::pair<QCheckBox*, QToolBar*>> boxes;
    for (QToolBar* tb : toolbars_) {
        auto* c = new QCheckBox(tb->windowTitle(), &dlg);
        c->setChecked(tb->isVisible());
        lay->addWidget(c);
        boxes.emplace_back(c, tb);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    lay->addWidget(buttons);
    if (dlg.exec() != QDialog::Accepted) return;
    // The toolbars are changed only after OK, so ticking boxes and then cancelling leaves them as
    // they were.
    for (auto& [c, tb] : boxes) tb->setVisible(c->isChecked());
}

void CMainFrame::updateUi() {
    // Actions that share an id are visited one by one, so a menu item and its button show the same
    // state.
    for (auto& [id, a] : actions_) {
        if (!a) continue;
        bool en = false, checked = false;
        if (view_cmd_update(id, &en, &checked)) {
            // The view's update handler decides, the fkey rule aside.
            a->setEnabled(en && commandEnabled(id));
            // An action becomes checkable the first time its command reports itself as on, and
            // stays so, which lets a later off state be shown as well. Commands that are never on
            // remain plain items without a check box.
            if (checked || a->isCheckable()) {
                a->setCheckable(true);
                // setChecked() does not emit triggered, so showing the state does not run the
                // command.
                a->setChecked(checked);
            }
            continue;
        }
        a->setEnabled(commandEnabled(id));
        if (id >= ID_BAR_FIRST && id <= ID_BAR_LAST) {
            auto* bar = static_cast<QWidget*>(find_bar(id));
            a->setCheckable(true);
            // A command without a registered bar shows as unchecked.
            a->setChecked(bar && bar->isVisible());
        } else if (id == ID_VIEW_STATUS_BAR) {
            a->setCheckable(true);
            a->setChecked(prompt_bar_ && prompt_bar_->isVisible());
        }
    }
    updatePanes();
}

void CMainFrame::updatePanes() {
    // The lookups below use operator[], which would insert a null label for a pane not built yet,
    // and the next step would use it.
    if (panes_.empty()) return;
    for (int id : {PANE_VALUE, PANE_PICKMODE, PANE_SNAP, PANE_GRID, PANE_ORTHO}) {
        const QString t = qs_big5(status_pane_text(id, grid_shown));
        // This runs twice a second, so a label is written only when its text differs, which spares
        // needless layout and painting. The coordinate pane is not in the list; setCoordText()
        // writes it.
        if (panes_[id]->text() != t) panes_[id]->setText(t);
    }
}

// --- status bars ----------------------------------------------------------------------------------------

void CMainFrame::setPromptText(const char* big5) {
    if (prompt_label_) prompt_label_->setText(QString::fromStdString(shown_utf8(big5 ? big5 : "")));
}

QString CMainFrame::promptText() const { return prompt_label_ ? prompt_label_->text() : QString(); }

void CMainFrame::setCoordText(const char* big5) {
    if (auto it = panes_.find(PANE_COORDS); it != panes_.end()) it->second->setText(qs_big5(big5 ? big5 : ""));
}

QLabel* CMainFrame::paneLabel(int pane) const {
    auto it = panes_.find(pane);
    return it == panes_.end() ? nullptr : it->second;
}

// A live progress_ also means the coordinate pane exists, because buildStatusBars() makes the
// panes first. The bar starts at lower, so with the range 0 to 50 the fiftieth step fills it.
void CMainFrame::ShowProgress(int lower, int upper, int) {
    if (!progress_) return;
    progress_->setRange(lower, upper);
    progress_->setValue(lower);
    panes_[PANE_COORDS]->hide();
    progress_->show();
}

void CMainFrame::stepProgress() {
    // A step that comes while no progress is shown is ignored, so it cannot shift the value behind
    // the scenes.
    if (progress_ && progress_->isVisible()) progress_->setValue(progress_->value() + 1);
}

void CMainFrame::hideProgress() {
    if (!progress_) return;
    progress_->hide();
    panes_[PANE_COORDS]->show();
}

// Receives the events of the object-snap buttons and the panes, on which the build functions
// installed it. Only double-clicks matter. One that the object snap or a pane takes is consumed by
// returning true; everything else continues to the base class.
bool CMainFrame::eventFilter(QObject* obj, QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick && obj->property("mv_command").isValid() && view_) {
        const bool ctrl = static_cast<QMouseEvent*>(e)->modifiers() & Qt::ControlModifier;
        CMvView::ClientDc dc(view_);
        // On false the event is not consumed, and the button treats the double-click in its usual
        // way.
        if (osnap_button_double_click(obj->property("mv_command").toInt(), ctrl, dc)) return true;
    }
    if (e->type() == QEvent::MouseButtonDblClick) {
        for (auto& [id, label] : panes_) {
            if (label == obj) {
                onPaneDoubleClick(id);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(obj, e);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
    // Enter, move and drop ask the view the same question, so the pointer shows in advance what a
    // drop would do.
    if (view_ && CMvView::acceptsDrag(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* e) {
    if (view_ && CMvView::acceptsDrag(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void CMainFrame::dropEvent(QDropEvent* e) {
    if (!view_ || !CMvView::acceptsDrag(e->mimeData())) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    view_->dropFiles(e->mimeData());
}

void CMainFrame::onPaneDoubleClick(int pane) {
    const PaneAction a = status_pane_double_click(pane);
    if (a.key && view_) {
        // Key code 0x70 stands for F1 and the following codes run on in step with Qt's, so 0x72
        // gives Qt::Key_F3.
        const int qkey = Qt::Key_F1 + (a.key - 0x70);
        // The event must come from new, since postEvent() takes ownership of it. The view handles
        // it like a key pressed by the user, once this double-click is finished.
        QCoreApplication::postEvent(view_, new QKeyEvent(QEvent::KeyPress, qkey, Qt::NoModifier));
    } else if (a.command) {
        // Queued, so a command that opens a dialog does not run inside the event filter of the
        // label that was clicked.
        QMetaObject::invokeMethod(this, [this, id = a.command] { onCommand(id); }, Qt::QueuedConnection);
    } else if (a.input_box) {
        const PaneValueBox box = pane_value_box();
        // The buffer is both the initial text and the place for the answer. snprintf() cuts longer
        // text to 63 bytes and always ends it with a zero; the value is stored only when the
        // dialog returns 1.
        char text[64];
        std::snprintf(text, sizeof text, "%s", box.text.c_str());
        if (input_text_dialog(box.prompt.c_str(), text, sizeof text, this) == 1 && view_) {
            CMvView::ClientDc dc(view_);
            store_pane_value(text, dc);
        }
    }
}

// --- the attribute bar's lists (their contents belong to the attribute bar) ------------------------------

QComboBox* CMainFrame::get_attr_control(int id) const { return attr_bar_ ? attr_bar_->Combo(id) : nullptr; }

void CMainFrame::selectComboItem(int control, int value) {
    if (attr_bar_) attr_bar_->OnSelectMessage(control, value);
}

void CMainFrame::refillCombo(int control, int value) {
    if (attr_bar_) attr_bar_->OnRefillMessage(control, value);
}

void CMainFrame::postAttrMessage(int msg, int wparam, int lparam) {
    // The call is queued, so the list changes only when control is back in the event loop and the
    // sender has finished. With the frame as context object Qt drops calls still waiting when it
    // is destroyed. Messages other than select and refill do nothing.
    QMetaObject::invokeMethod(
        this,
        [this, msg, wparam, lparam] {
            if (msg == ATTR_SELECT_MSG)
                selectComboItem(wparam, lparam);
            else if (msg == ATTR_REFILL_MSG)
                refillCombo(wparam, lparam);
        },
        Qt::QueuedConnection);
}

// The layer list of the attribute bar on the table's current layer; the
// watch bar follows through the bar's hook.
void CMainFrame::refreshLayerCombo() {
    // The watch bar is refilled directly only when there is no attribute bar to pass the change
    // on, and not from within one of its own requests.
    if (attr_bar_)
        attr_bar_->FillLayerCombo(-1);
    else if (layer_bar_ && !in_layer_notify_)
        layer_bar_->list()->Refill();
}

void CMainFrame::FillFontCombos() {
    if (attr_bar_) attr_bar_->FillFontCombos();
}

void CMainFrame::promptFromOutside(int code, const char* big5) {
    if (code == kPromptSet)
        set_prompt(big5);
    else if (code == kPromptAppend)
        append_prompt(big5);
}

intptr_t CMainFrame::layerBarNotify(int action, intptr_t lparam) {
    // The old value is restored rather than false, because a request can lead to another one
    // inside it; the flag must stay set until the outermost request ends. While it is set,
    // hook_refill_layer_watch() leaves the watch bar's list alone.
    const bool was = in_layer_notify_;
    in_layer_notify_ = true;
    const intptr_t r = layer_bar_action(action, lparam);
    in_layer_notify_ = was;
    return r;
}

namespace {
void hook_draw_entities(ENODE* const* list, int n, uint32_t mode) {
    if (!main_frame || !main_frame->view()) return;
    // This device context serves only the start of the redraw. The slices that follow make their
    // own in the timer.
    CMvView::ClientDc dc(main_frame->view());
    layer_slice_redraw.Start(list, n, mode, dc);
    // The rest is drawn a slice at a time while the program stays responsive.
    main_frame->startSliceRedraw();
}
}  // namespace

// --- closing -----------------------------------------------------------------------------------------------

void CMainFrame::closeEvent(QCloseEvent* e) {
    // The query gets the window title in Big5. A refusal ignores the event, which keeps the window
    // open, and the layout is not written.
    if (!frame_close_query(big5_of(windowTitle()).c_str())) {
        e->ignore();
        return;
    }
    // The layout is saved while the bars still stand as the user left them. saveState() returns
    // binary data, so it is turned into base64 to be stored as a text value.
    profile_write_string("Workspace", "V4.50 CHT", saveState().toBase64().toStdString());
    e->accept();
}
