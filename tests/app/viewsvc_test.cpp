// The view's small services and the select-by and snap-tip pieces of the
// menu handlers: the ESC check with real key events, the popup menus, the
// pick-list type filter, select last and invert, the object-snap tip and
// the view cursor.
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

struct FakeHost : ViewHost {
    std::vector<int> posted;
    void post_command(int id) override { posted.push_back(id); }
    int client_width() const override { return 200; }
    int client_height() const override { return 100; }
};

struct KeyCounter : QWidget {
    int keys = 0;
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

void post_key(QWidget* w, int key) {
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
}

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
    static ENODE* add(ENODE* e) {
        ehead_append(&draw_list, e);
        return e;
    }
    static void add_lines(int n) {
        for (int i = 0; i < n; ++i) add(new_line_xy(nullptr, 0, i, 10, i));
    }
    FakeHost host_;
};

// --- ESC --------------------------------------------------------------------------------------------

TEST_F(ViewSvc, EscPressedConsumesOtherKeysAndReportsEsc) {
    KeyCounter w;
    w.show();
    EXPECT_EQ(esc_pressed(), 0);  // nothing pending

    post_key(&w, Qt::Key_A);
    EXPECT_EQ(esc_pressed(), 0);
    EXPECT_EQ(w.keys, 0) << "the pending key was consumed, not delivered";

    post_key(&w, Qt::Key_Escape);
    EXPECT_EQ(esc_pressed(), 1);
    EXPECT_EQ(esc_pressed(), 0) << "the flag is cleared by the answer";
    EXPECT_EQ(w.keys, 0);

    // Outside the check the keys reach the window as usual.
    post_key(&w, Qt::Key_B);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.keys, 1);
}

// --- popup menus ---------------------------------------------------------------------------------

TEST_F(ViewSvc, SnapPopupOpensAndItsChoiceArrivesAsCommand) {
    autosnap_hooks().popup_menu(MENU_OSNAP);  // the point input's way to open it
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(popup_chosen, 1);
    ASSERT_EQ(menu->actions().size(), SNAP_MODE_COUNT);
    EXPECT_EQ(menu->actions().at(2)->text().toStdString(), big5_to_utf8(snap_mode_names[2]));
    EXPECT_TRUE(host_.posted.empty()) << "the popup does not wait for the choice";
    menu->actions().at(2)->trigger();
    menu->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(host_.posted, std::vector<int>{ID_OSNAP_NONE + 2});

    EXPECT_EQ(popup_menu(9999), nullptr);
    EXPECT_EQ(popup_chosen, 0);
}

// --- pick list -------------------------------------------------------------------------------------

TEST_F(ViewSvc, KeepTypesDropsOtherTypesFromPickList) {
    ENODE* line = add(new_line_xy(nullptr, 0, 0, 1, 0));
    ENODE* arc = add(new_arc_xy(nullptr, ET_ARC_CCW, 1, 0, 0, 1, 0, 0));
    ENODE* circle = add(new_circle_xy(nullptr, 0, 0, 2));
    ENODE* point = add(new_point_xy(nullptr, 3, 3));
    for (ENODE* e : {line, arc, circle, point}) {
        e->flags |= EF_SELECTED;
        sel_add(&pick_list, e);
    }
    EXPECT_EQ(pick_list_keep_types(&pick_list, 776, nullptr), 3);
    EXPECT_EQ(sel_count(&pick_list), 1);
    EXPECT_EQ(sel_next(&pick_list, nullptr), circle);
    EXPECT_EQ(circle->flags & EF_SEL_MASK, EF_SELECTED);
    for (ENODE* e : {line, arc, point}) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(pick_list_keep_types(nullptr, 776, nullptr), 0);
}

int g_events_33203 = 0;
int change_handler(int event, Dc*) {
    if (event == CMD_START) ++g_events_33203;
    if (event == CMD_CANCEL) end_command_nodc();
    return 0;
}

TEST_F(ViewSvc, SwitchingChangeToFillColourDropsLinesArcsPoints) {
    register_cmd_handler(33203, &change_handler);
    ENODE* line = add(new_line_xy(nullptr, 0, 0, 1, 0));
    ENODE* circle = add(new_circle_xy(nullptr, 0, 0, 2));
    ENODE* point = add(new_point_xy(nullptr, 3, 3));
    for (ENODE* e : {line, circle, point}) {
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

TEST_F(ViewSvc, SelectLastMarksTheLastEntityWhenItsStateWouldChange) {
    struct Case {
        const char* name;
        int last_selected;
        int add;
        int mask;
        int hidden;
        int marked;
    } cases[] = {
        {"add unselected", 0, 1, PICK_MASK_DEFAULT, 0, 1},
        {"add selected", 1, 1, PICK_MASK_DEFAULT, 0, 0},
        {"remove selected", 1, 0, PICK_MASK_DEFAULT, 0, 1},
        {"remove unselected", 0, 0, PICK_MASK_DEFAULT, 0, 0},
        {"type masked out", 0, 1, 776, 0, 0},
        {"hidden layer", 0, 1, PICK_MASK_DEFAULT, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ehead_free(&draw_list);
        reset_layers();
        add_lines(2);
        ENODE* last = draw_list.last;
        last->flags = c.last_selected ? EF_SELECTED : 0;
        if (c.hidden) layer_table.SetState(last->layer, 0);
        pick_add = c.add;
        pick_type_mask = c.mask;
        sel_window_ok = 0;
        pick_hit = HIT_REC{};
        EXPECT_EQ(select_last_entity(&draw_list), c.marked);
        EXPECT_EQ((last->flags & EF_PICK) != 0, c.marked == 1);
        EXPECT_EQ(pick_hit.ent, c.marked ? last : nullptr);
        EXPECT_EQ(draw_list.first->flags & EF_PICK, 0u);
    }
}

std::vector<int> g_events;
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
    EXPECT_EQ(c->flags & EF_SEL_MASK, EF_SELECTED);
    EXPECT_TRUE(g_events.empty()) << "invert sends no further event";

    // Types outside the pick mask keep their state.
    pick_type_mask = 776;
    EXPECT_EQ(invert_selection(&draw_list, nullptr), 0);
    EXPECT_EQ(b->flags & EF_SEL_MASK, EF_SELECTED);
    register_cmd_handler(33206, nullptr);
}

// --- the snap tip --------------------------------------------------------------------------------------

TEST_F(ViewSvc, SnapTipTexts) {
    const std::string at = load_str(2110);
    struct Case {
        const char* name;
        int kind, shape, base;
        int polar;
        std::string expected;
    } cases[] = {
        {"end point", 1, SNAP_END, 0, 0, "End point: 12.5,3.0"},
        {"end from base, offsets", 1, SNAP_END, 1, 0, "End point: 12.5,3.0 @2.5,-1.0"},
        {"end from base, polar", 1, SNAP_END, 1, 1, "End point: 12.5,3.0 @2.6926<338.1986"},
        {"extension form 1", 1, SNAP_EXTEND, 0, 0, ",Extend point: 12.5,3.0"},
        {"extension form 2", 2, SNAP_EXTEND, 0, 0, "Extend point " + at + "  :12.5,3.0 @12.5<0.0"},
        {"several bits", 1, SNAP_END | SNAP_MIDDLE, 0, 0, "End point " + at + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cur_mark = SNAP_MARK{};
        cur_mark.kind = c.kind;
        cur_mark.shape = c.shape;
        cur_mark.pt = DPT{12.5, 3};
        cur_mark.geom[0] = 0;
        cur_mark.geom[1] = 3;
        base_pt_set = c.base;
        base_pt = DPT{10, 4};
        polar_readout = c.polar;
        std::string t;
        ASSERT_TRUE(snap_tip_text(&t));
        EXPECT_EQ(t, c.expected);
    }
    cur_mark = SNAP_MARK{};
    EXPECT_FALSE(snap_tip_text(nullptr));
}

TEST_F(ViewSvc, SnapTipDrawsInsideTheViewAndRestoresTheCanvas) {
    QImage canvas(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) canvas.setPixel(x, y, qRgb(x, y, (x * y) & 255));
    const QImage before = canvas.copy();
    {
        Dc dc(&canvas);
        cur_mark.kind = 1;
        cur_mark.shape = SNAP_END;
        cur_mark.pt = DPT{12.5, 3};
        cursor_dev_x = 195;  // the tip must move left and up into the view
        cursor_dev_y = 95;
        ASSERT_EQ(snap_tip_show(&dc), 1);
        EXPECT_TRUE(snap_tip_shown());
        EXPECT_NE(canvas, before);
        EXPECT_NE(canvas.pixel(199, 99), before.pixel(199, 99)) << "the tip reaches the corner";
        EXPECT_EQ(canvas.pixel(0, 0), before.pixel(0, 0));
        snap_tip_remove(&dc);
        EXPECT_FALSE(snap_tip_shown());
    }
    EXPECT_EQ(canvas, before) << "removing the tip restores every pixel";
    // Without a mark nothing is drawn.
    cur_mark = SNAP_MARK{};
    Dc dc(&canvas);
    EXPECT_EQ(snap_tip_show(&dc), 0);
    EXPECT_EQ(canvas, before);
}

// --- cursor and font folder -------------------------------------------------------------------------

std::vector<int> g_cursor_calls;
void record_cursor(int) { g_cursor_calls.push_back(cursor_kind); }

TEST_F(ViewSvc, ViewCursorStoresTheKindFirstAndIgnoresRepeats) {
    auto saved = cmd_hooks().set_view_cursor;
    cmd_hooks().set_view_cursor = &record_cursor;
    g_cursor_calls.clear();
    cursor_kind = 0;
    set_view_cursor(1);
    set_view_cursor(1);
    set_view_cursor(0);
    set_view_cursor(0);
    EXPECT_EQ(g_cursor_calls, (std::vector<int>{1, 0})) << "the window sees the new kind, once per change";
    cmd_hooks().set_view_cursor = saved;
}

std::string g_browse_title;
int fake_browser(const char* title, std::string* folder) {
    g_browse_title = title;
    *folder = "/fonts/here";
    return 1;
}
int cancel_browser(const char*, std::string*) { return 0; }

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

TEST_F(ViewSvc, ClearViewPaintsWhiteWithFrame) {
    QImage canvas(20, 10, QImage::Format_RGB32);
    canvas.fill(Qt::red);
    Dc dc(&canvas);
    dc.setClientRect(QRect(0, 0, 20, 10));
    bg_color = rgb_color(0, 0, 0);
    clear_view(&dc);
    EXPECT_EQ(canvas.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(19, 9), qRgb(0, 0, 0));
}

}  // namespace
