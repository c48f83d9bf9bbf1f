// The view's services that need the application: the popup menus, the
// font-folder browser, and the select-by and change pieces of the menu
// handlers.
#include "app/viewsvc.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>
#include <string>
#include <vector>

#include "app/viewcmds.h"
#include "app/viewlogic.h"
#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "platform/encoding.h"
#include "platform/qt/dc.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/snapmark.h"

namespace {

// Records the posted command ids instead of running them, so a test can check both which command
// arrived and when. The client size is fixed at 200 by 100.
struct FakeHost : ViewHost {
    std::vector<int> posted;
    void post_command(int id) override { posted.push_back(id); }
    int client_width() const override { return 200; }
    int client_height() const override { return 100; }
};

// Each test starts with the host set before the view logic, commands and services are installed,
// and with fresh layers. The teardown frees the selection lists before the drawing, because their
// entries refer to entities of draw_list, and detaches the host last, since host_ ends with the
// fixture.
class ViewSvc : public ::testing::Test {
protected:
    void SetUp() override {
        set_view_host(&host_);
        install_view_logic();
        install_view_commands();
        install_view_services();
        reset_layers();
    }
    void TearDown() override {
        sel_free_all();
        ehead_free(&draw_list);
        set_view_host(nullptr);
    }
    // The entity belongs to draw_list from here on; the tests keep the returned pointer only for
    // checks and do not free it.
    static ENODE* add(ENODE* e) {
        ehead_append(&draw_list, e);
        return e;
    }
    // Line i runs from (0, i) to (10, i), so the list order is also the order of rising y.
    static void add_lines(int n) {
        for (int i = 0; i < n; ++i) add(new_line_xy(nullptr, 0, i, 10, i));
    }
    FakeHost host_;
};

// --- popup menus ---------------------------------------------------------------------------------

TEST_F(ViewSvc, SnapPopupOpensAndItsChoiceArrivesAsCommand) {
    autosnap_hooks().popup_menu(MENU_OSNAP);  // the point input's way to open it
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(popup_chosen, 1);
    // An action's index is also its snap mode: action 2 shows snap_mode_names[2] and posts
    // ID_OSNAP_NONE + 2.
    ASSERT_EQ(menu->actions().size(), SNAP_MODE_COUNT);
    EXPECT_EQ(menu->actions().at(2)->text().toStdString(), big5_to_utf8(snap_mode_names[2]));
    EXPECT_TRUE(host_.posted.empty()) << "the popup does not wait for the choice";
    menu->actions().at(2)->trigger();
    menu->close();
    // Lets Qt deliver whatever the trigger and the close have queued before the posted ids are
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(host_.posted, std::vector<int>{ID_OSNAP_NONE + 2});

    // An unknown menu id opens nothing and also sets popup_chosen back to 0, which the first popup
    // had left at 1.
    EXPECT_EQ(popup_menu(9999), nullptr);
    EXPECT_EQ(popup_chosen, 0);
}

// --- change to fill colour -------------------------------------------------------------------------------------

int g_events_33203 = 0;
int change_handler(int event, Dc*) {
    if (event == CMD_START) ++g_events_33203;
    if (event == CMD_CANCEL) end_command_nodc();
    return 0;
}

// Switching to 33245 while 33203 runs narrows the pick mask to 776 (512 + 256 + 8) and drops
// selected entities that it excludes. Of line, circle and point only the circle stays, so the
// count falls from 3 to 1.
TEST_F(ViewSvc, SwitchingChangeToFillColourDropsLinesArcsPoints) {
    register_cmd_handler(33203, &change_handler);
    ENODE* line = add(new_line_xy(nullptr, 0, 0, 1, 0));
    ENODE* circle = add(new_circle_xy(nullptr, 0, 0, 2));
    ENODE* point = add(new_point_xy(nullptr, 3, 3));
    for (ENODE* e : {line, circle, point}) {
        // A selection is held twice, as a flag in the entity and as an entry in pick_list. Both
        // are set here, and both must agree after the switch.
        e->flags |= EF_SELECTED;
        sel_add(&pick_list, e);
    }
    cur_cmd = 33203;
    change_mode = 33242;
    popup_chosen = 1;
    view_cmd_handle(33245, nullptr);
    EXPECT_EQ(change_mode, 33245);
    EXPECT_EQ(pick_type_mask, 776);
    EXPECT_EQ(sel_count(&pick_list), 1);
    EXPECT_EQ(line->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(point->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(circle->flags & EF_SEL_MASK, EF_SELECTED);
    EXPECT_EQ(popup_chosen, 0);
    EXPECT_EQ(cur_cmd, 33203) << "switched in place, not restarted";
    register_cmd_handler(33203, nullptr);
}

// --- select last, invert ---------------------------------------------------------------------------

std::vector<int> g_events;
// Keeps the events in order, so a test can compare the exact sequence; a cancel ends the command.
int select_handler(int event, Dc*) {
    g_events.push_back(event);
    if (event == CMD_CANCEL) end_command_nodc();
    return 0;
}

TEST_F(ViewSvc, SelectLastAndInvertFromTheMenu) {
    register_cmd_handler(33206, &select_handler);
    g_events.clear();
    add_lines(3);
    ENODE* a = draw_list.first;
    ENODE* b = a->next;
    ENODE* c = b->next;
    // With only a selected, the later invert has one entity to drop and two to take.
    a->flags = EF_SELECTED;
    cur_cmd = 33206;
    input_state = 7;

    sel_window_ok = 0;  // select last is offered even without the window
    view_cmd_handle(33610, nullptr);
    EXPECT_TRUE(c->flags & EF_PICK);
    EXPECT_EQ(g_events, std::vector<int>{513});

    sel_window_ok = 1;
    g_events.clear();
    view_cmd_handle(33613, nullptr);
    EXPECT_EQ(a->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(b->flags & EF_SEL_MASK, EF_SELECTED);
    // c had been picked by the step before, yet the invert still leaves it plainly selected.
    EXPECT_EQ(c->flags & EF_SEL_MASK, EF_SELECTED);
    EXPECT_TRUE(g_events.empty()) << "invert sends no further event";

    // Types outside the pick mask keep their state.
    pick_type_mask = 776;
    // The lines fall outside mask 776, so nothing is inverted, the result is 0 and b stays
    // selected.
    EXPECT_EQ(invert_selection(&draw_list, nullptr), 0);
    EXPECT_EQ(b->flags & EF_SEL_MASK, EF_SELECTED);
    register_cmd_handler(33206, nullptr);
}

// --- font folder -------------------------------------------------------------------------

std::string g_browse_title;
// Returns 1 for a chosen folder and keeps the title for the check; cancel_browser returns 0 and
// leaves the folder alone.
int fake_browser(const char* title, std::string* folder) {
    g_browse_title = title;
    *folder = "/fonts/here";
    return 1;
}
int cancel_browser(const char*, std::string*) { return 0; }

// The buffer is written only when the browser reports a choice, so a cancel keeps "old". The title
// reaches the browser in Big5 and is converted before it is compared.
TEST_F(ViewSvc, ChooseFontFolder) {
    char out[260] = "old";
    set_font_folder_browser(&cancel_browser);
    EXPECT_EQ(choose_font_folder(out), 0);
    EXPECT_STREQ(out, "old");
    set_font_folder_browser(&fake_browser);
    EXPECT_EQ(choose_font_folder(out), 1);
    EXPECT_STREQ(out, "/fonts/here");
    EXPECT_EQ(big5_to_utf8(g_browse_title), "選擇字型檔案夾");
}

}  // namespace
