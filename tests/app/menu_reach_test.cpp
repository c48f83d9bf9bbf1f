// Every command of the started program within the operator's reach: each
// id that has something to run is offered by a menu item, a toolbar
// button, a key of the view or a popup menu, and each offered item runs
// something and is enabled in the state it is meant for (idle, with a
// drawing, while a command selects, while a command asks for a point ...).
// A walk over every id, the program driven through its own commands.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "app/editsummary.h"
#include "app/menutable.h"
#include "app/viewcmds.h"
#include "app/viewsvc.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/layer.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/messages.h"
#include "output/outcfg.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/app/started_frame.h"
#include "tests/support/own_fonts.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/keys.h"
#include "view/pointinput.h"

namespace {

// The commands the view's keys run (view/keys.cpp): F2 the text
// parameters, Delete the erase of the idle picks, Ctrl with an arrow the
// pans, F4 and F5 the previous view and the extents, the digits 1-8 the
// view slots while a view is being stored.
std::set<int> key_commands() {
    std::set<int> ids = {ID_SET_WORD, ID_EDIT_ERASE, ID_DISPLAY_ZOOMOUT, ID_DISPLAY_ZOOMEXTENT};
    for (int id = ID_VIEW_PAN_RIGHT; id <= ID_VIEW_PAN_DOWN; ++id) ids.insert(id);
    for (int id = ID_VIEW_SLOT_FIRST; id < ID_VIEW_SLOT_FIRST + 8; ++id) ids.insert(id);
    return ids;
}

// The popup menus commands open by number: the object-snap menu of the
// point input and the mode menus of the drawing commands.
std::set<int> popup_commands() {
    std::set<int> ids;
    for (int menu = 100; menu < 1000; ++menu) {
        std::vector<MenuItemText> items;
        if (popup_menu_items(menu, items))
            for (const MenuItemText& it : items)
                if (it.id > 0) ids.insert(it.id);
    }
    return ids;
}

std::string names(const std::set<int>& ids) {
    std::ostringstream s;
    for (int id : ids) s << id << " '" << main_menu_text(id) << "' ";
    return s.str();
}

class MenuReach : public StartedFrame {
protected:
    // The ids of every action of the menu bar (each popup filled as it is
    // when it opens) and of the toolbars.
    std::set<int> offered_by_bars() {
        std::set<int> ids;
        for (QMenu* m : frame_->menuBar()->findChildren<QMenu*>()) {
            // The toolbar list's item stands for the list it opens into.
            for (QAction* a : m->actions())
                if (a->data().toInt() == ID_VIEW_TOOLBAR_LIST) ids.insert(ID_VIEW_TOOLBAR_LIST);
            emit m->aboutToShow();
            for (QAction* a : m->actions())
                if (!a->menu() && !a->isSeparator() && a->data().toInt() > 0) ids.insert(a->data().toInt());
        }
        // The toolbar list (the first ten) and the customisation sheet
        // (all of them) show or hide each toolbar, as its own command does.
        const std::vector<ToolbarSpec>& specs = toolbar_specs();
        for (size_t i = 0; i < specs.size(); ++i)
            if (ids.count(ID_KIT_BAR_FIRST + static_cast<int>(i)) || ids.count(ID_VIEW_CUSTOMIZE))
                ids.insert(specs[i].command);
        for (QToolBar* tb : frame_->findChildren<QToolBar*>())
            for (QAction* a : tb->actions())
                if (a->data().toInt() > 0) ids.insert(a->data().toInt());
        return ids;
    }

    // Every id below 65536 that the frame has something to run for.
    std::set<int> handled() {
        std::set<int> ids;
        for (int id = 1; id < 65536; ++id)
            if (frame_->commandHandled(id)) ids.insert(id);
        return ids;
    }

    // Adds the ids enabled now.
    void record(const char* state) {
        settle();
        frame_->updateUi();
        int n = 0;
        for (int id = 1; id < 65536; ++id) {
            if (frame_->commandHandled(id) && frame_->commandEnabledNow(id)) {
                enabled_.insert(id);
                ++n;
            }
        }
        states_ << state << " " << n << "; ";
    }

    // The states an operator meets, each recorded.
    void walk_states() {
        record("idle, empty");
        // A drawing opened before: the File menu lists it.
        recent_files.Add(working_folder() + "/DATA/PLATE.WRD");
        record("a recent file");
        select_own_font_catalogues();
        sym_font_catalog.RemoveAll();
        sym_font_catalog.Add(1, "MVSYM", "MV Symbol", 0, 0, -1, 0);
        sym_font_catalog.Select(0);
        record("fonts");

        // A drawing of a line (drawn with its command), a circle, a closed
        // polyline and a character.
        draw_line(DPT{100, 100}, DPT{300, 200});
        new_circle(&draw_list, DPT{400, 400}, 50);
        PNODE* p = new_pline_at(&draw_list, DPT{500, 100});
        for (DPT q : {DPT{600, 100}, DPT{600, 200}, DPT{500, 100}}) CREAT_SET_PLINE(p, q);
        p->flags |= EF_CLOSED;
        measure_entity(p);
        BLOCK* b = new_block(&block_list);
        b->code = 'A';
        new_point(&b->members, DPT{0, 0});
        INSERT* i = new_insert(&draw_list, 700, 100, 10, 10, 0, 0);
        i->block = b;
        addref_block(b);
        i->code = 'A';
        measure_entity(i);
        edit_summary_changed();
        view_->invalidate();
        record("drawing");
        command(ID_EDIT_UNDO);
        record("after an undo");
        command(ID_EDIT_REDO);

        // A command selecting: the move asks for entities, a window
        // allowed; after a move of everything, a second move offers the
        // previous selection.
        command(ID_EDIT_MOVE);
        ASSERT_TRUE(input_state == 6 || input_state == 7) << input_state;
        record("move selects");
        command(ID_SELECT_ALL);
        key(Qt::Key_Return);
        type("0,0");
        type("10,0");
        key(Qt::Key_Escape);
        command(ID_EDIT_MOVE);
        record("move selects again");
        key(Qt::Key_Escape);
        key(Qt::Key_Escape);

        // A command asking for a point with the object snap at hand.
        autosnap_on = 1;
        command(ID_DRAW_LINE);
        ASSERT_EQ(input_state, 1);
        record("line asks for a point");
        key(Qt::Key_Escape);
        key(Qt::Key_Escape);

        // Storing a view: the slots take it.
        command(ID_VIEW_SLOT_STORE);
        record("storing a view");
        command(ID_VIEW_SLOT_STORE);

        // A plotter on a serial port: the paper can be measured.
        cur_port = 100;
        record("plotter on a serial port");
    }

    std::set<int> enabled_;
    std::ostringstream states_;
};

}  // namespace

TEST_F(MenuReach, EveryCommandIsOfferedAndEveryItemRunsAndIsEnabledInItsState) {
    const std::set<int> bars = offered_by_bars();
    const std::set<int> keys = key_commands();
    const std::set<int> popups = popup_commands();
    std::set<int> offered = bars;
    offered.insert(keys.begin(), keys.end());
    offered.insert(popups.begin(), popups.end());
    // A variant of a mode menu starts its parent command.
    for (int id : std::set<int>(offered))
        if (const ModeRow* m = mode_row(id)) offered.insert(m->parent);
    const std::set<int> runs = handled();

    // The Select menu holds every selection the view serves.
    for (int id : {ID_SELECT_LAST, ID_SELECT_PREVIOUS, ID_SELECT_BYLTYPE, ID_SELECT_INVERT})
        EXPECT_TRUE(bars.count(id)) << id;

    // Each id with something to run is offered somewhere.  The view keeps
    // sixteen view slots; the Views toolbar and the digit keys reach the
    // first eight, which is all an operator is shown.
    std::set<int> unreachable;
    for (int id : runs) {
        if (id > ID_VIEW_SLOT_FIRST + 7 && id <= ID_VIEW_SLOT_LAST) continue;
        // The recent files beyond the first show once there are that many.
        if (id > ID_FILE_MRU_FIRST && id <= ID_FILE_MRU_LAST) continue;
        if (!offered.count(id)) unreachable.insert(id);
    }
    EXPECT_TRUE(unreachable.empty()) << "handled but offered nowhere: " << names(unreachable);

    // Each item of the menus and toolbars runs something.
    std::set<int> dead;
    for (int id : bars)
        if (!runs.count(id)) dead.insert(id);
    EXPECT_TRUE(dead.empty()) << "offered with nothing to run: " << names(dead);

    // And is enabled in some state an operator meets.
    walk_states();
    std::set<int> greyed;
    for (int id : offered)
        if (runs.count(id) && !enabled_.count(id)) greyed.insert(id);
    EXPECT_TRUE(greyed.empty()) << "never enabled: " << names(greyed) << "(states: " << states_.str() << ")";
}

// The selections of the Select menu in a running command: last, previous,
// by line type and invert each mark what they say, and the command takes
// the marks as its selection.
TEST_F(MenuReach, SelectMenuItemsSelectInARunningCommand) {
    draw_line(DPT{100, 100}, DPT{300, 100});
    draw_line(DPT{100, 200}, DPT{300, 200});
    draw_line(DPT{100, 300}, DPT{300, 300});
    ENODE* last = draw_list.last;
    ASSERT_NE(last, nullptr);
    auto picked = [] {
        std::vector<ENODE*> v;
        for (ENODE* e = draw_list.first; e; e = e->next)
            if (!layer_table.IsSys(e->layer) && (e->flags & 3) != 0) v.push_back(e);
        return v;
    };

    // Last: the move selects the last line only.
    command(ID_EDIT_MOVE);
    command(ID_SELECT_LAST);
    EXPECT_EQ(picked(), std::vector<ENODE*>{last});

    // Invert: everything else instead.
    command(ID_SELECT_INVERT);
    std::vector<ENODE*> rest = picked();
    EXPECT_EQ(rest.size(), 2u);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), last), 0);
    key(Qt::Key_Escape);
    key(Qt::Key_Escape);
}

// System status opens its box: the count of the drawing's entities.
TEST_F(MenuReach, SystemStatusOpensItsBox) {
    draw_line(DPT{100, 100}, DPT{300, 100});
    EXPECT_TRUE(frame_->commandEnabledNow(ID_DISPLAY_STATUS));
    msg_capture().clear();
    command(ID_DISPLAY_STATUS);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(big5_to_utf8(msg_capture().boxes[0].text).find("圖形元素數量"), std::string::npos);
}
