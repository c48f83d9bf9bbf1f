// The view's small services: the ESC check with real key events, the
// pick-list type filter, select last, the object-snap tip, the view cursor
// and clearing the view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "platform/encoding.h"
#include "platform/qt/dc.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "view/esccheck.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/selectby_logic.h"
#include "view/snapmark.h"
#include "view/snaptip.h"
#include "view/viewdraw.h"
#include "view/viewhost.h"
#include "view/viewinput.h"
#include "view/workarea.h"

namespace {

// Gives code that asks the view for its client area a fixed 200 x 100, the same size as the canvas
// the tip test draws on.
struct FakeHost : ViewHost {
    int client_width() const override { return 200; }
    int client_height() const override { return 100; }
};

// Counts the key presses Qt really delivers to the widget. A key taken from the queue before
// delivery leaves the count as it was.
struct KeyCounter : QWidget {
    int keys = 0;
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

void post_key(QWidget* w, int key) {
    // postEvent takes ownership of the event, so it must come from the heap and must not be
    // deleted here. The key stays queued until something processes events.
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
}

// Works on the global drawing list, selection lists and layer table, so SetUp and TearDown bracket
// each test with a known state. Entities that a test appends to draw_list are released in
// TearDown.
class ViewSvc : public ::testing::Test {
protected:
    void SetUp() override {
        set_view_host(&host_);
        install_esc_check();
        reset_layers();
    }
    void TearDown() override {
        // The selection lists go first, while the entities they refer to still exist.
        sel_free_all();
        ehead_free(&draw_list);
        // The host is a member of the fixture, so the global pointer must be cleared before the
        // fixture is destroyed.
        set_view_host(nullptr);
    }
    // Entities created with a null list belong to no list yet. Appending them hands them to
    // draw_list, which TearDown frees.
    static ENODE* add(ENODE* e) {
        ehead_append(&draw_list, e);
        return e;
    }
    // Line i runs from (0, i) to (10, i), and the line added last becomes draw_list.last.
    static void add_lines(int n) {
        for (int i = 0; i < n; ++i) add(new_line_xy(nullptr, 0, i, 10, i));
    }
    FakeHost host_;
};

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
    // Only B may arrive now. Had the check merely delayed A and ESC, the count would be 3 here.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.keys, 1);
}

TEST_F(ViewSvc, KeepTypesDropsOtherTypesFromPickList) {
    ENODE* line = add(new_line_xy(nullptr, 0, 0, 1, 0));
    ENODE* arc = add(new_arc_xy(nullptr, ET_ARC_CCW, 1, 0, 0, 1, 0, 0));
    ENODE* circle = add(new_circle_xy(nullptr, 0, 0, 2));
    ENODE* point = add(new_point_xy(nullptr, 3, 3));
    for (ENODE* e : {line, arc, circle, point}) {
        // A selected entity has both the flag and a list entry, and the filter has to keep the two
        // in step.
        e->flags |= EF_SELECTED;
        sel_add(&pick_list, e);
    }
    // The result is the number of entities dropped: four go in, three are removed and the circle
    // remains.
    EXPECT_EQ(pick_list_keep_types(&pick_list, 776, nullptr), 3);
    EXPECT_EQ(sel_count(&pick_list), 1);
    EXPECT_EQ(sel_next(&pick_list, nullptr), circle);
    EXPECT_EQ(circle->flags & EF_SEL_MASK, EF_SELECTED);
    // Dropped entities must lose their selection bits too, or they would look selected while no
    // list holds them.
    for (ENODE* e : {line, arc, point}) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(pick_list_keep_types(nullptr, 776, nullptr), 0);
}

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
    // Each case builds its own two lines and resets the layers, so neither marks nor a hidden
    // layer carry over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ehead_free(&draw_list);
        reset_layers();
        add_lines(2);
        ENODE* last = draw_list.last;
        last->flags = c.last_selected ? static_cast<uint32_t>(EF_SELECTED) : 0u;
        if (c.hidden) layer_table.SetState(last->layer, 0);
        pick_add = c.add;
        pick_type_mask = c.mask;
        sel_window_ok = 0;
        // Emptied first, so that a null entity afterwards is the answer of this case and not a
        // leftover.
        pick_hit = HIT_REC{};
        EXPECT_EQ(select_last_entity(&draw_list), c.marked);
        // The mark is EF_PICK, kept apart from EF_SELECTED: the call marks the entity as picked
        // only if adding or removing would change its selection.
        EXPECT_EQ((last->flags & EF_PICK) != 0, c.marked == 1);
        EXPECT_EQ(pick_hit.ent, c.marked ? last : nullptr);
        // The search does not fall back to the previous entity when the last one is refused.
        EXPECT_EQ(draw_list.first->flags & EF_PICK, 0u);
    }
}

TEST_F(ViewSvc, SnapTipTexts) {
    const std::string at = load_str(2110);
    // The tip text comes in Big5, so the expected words are converted from UTF-8 before they are
    // compared.
    const std::string end = utf8_to_big5("端點"), extend = utf8_to_big5("延伸點");
    struct Case {
        const char* name;
        int kind, shape, base;
        int polar;
        std::string expected;
    } cases[] = {
        {"end point", 1, SNAP_END, 0, 0, end + ": 12.5,3.0"},
        {"end from base, offsets", 1, SNAP_END, 1, 0, end + ": 12.5,3.0 @2.5,-1.0"},
        {"end from base, polar", 1, SNAP_END, 1, 1, end + ": 12.5,3.0 @2.6926<338.1986"},
        {"extension form 1", 1, SNAP_EXTEND, 0, 0, "," + extend + ": 12.5,3.0"},
        {"extension form 2", 2, SNAP_EXTEND, 0, 0, extend + " " + at + "  :12.5,3.0 @12.5<0.0"},
        {"several bits", 1, SNAP_END | SNAP_MIDDLE, 0, 0, end + " " + at + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cur_mark = SNAP_MARK{};
        cur_mark.kind = c.kind;
        cur_mark.shape = c.shape;
        cur_mark.pt = DPT{12.5, 3};
        // The second extension form measures from this point: from (0, 3) to the mark at (12.5, 3)
        // is 12.5 at angle 0, hence "@12.5<0.0".
        cur_mark.geom[0] = 0;
        cur_mark.geom[1] = 3;
        base_pt_set = c.base;
        // From (10, 4) to (12.5, 3) the offsets are 2.5 and -1. In polar form that is the square
        // root of 7.25, 2.6926, at -21.8014 degrees, shown as 338.1986.
        base_pt = DPT{10, 4};
        polar_readout = c.polar;
        std::string t;
        ASSERT_TRUE(snap_tip_text(&t));
        EXPECT_EQ(t, c.expected);
    }
    cur_mark = SNAP_MARK{};
    // Without a mark the answer is false, and a null string is accepted.
    EXPECT_FALSE(snap_tip_text(nullptr));
}

TEST_F(ViewSvc, SnapTipDrawsInsideTheViewAndRestoresTheCanvas) {
    QImage canvas(200, 100, QImage::Format_RGB32);
    // Red holds x and green holds y, so no two pixels are alike. Background put back even one
    // pixel off would show, which a plain fill would hide.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) canvas.setPixel(x, y, qRgb(x, y, (x * y) & 255));
    // A deep copy, so drawing on the canvas cannot change the reference.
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

std::vector<int> g_cursor_calls;
// Ignores its argument and records the global cursor_kind, which shows whether the kind was stored
// before the hook ran. Were the hook called first, the list would read 0, 1; without the check for
// repeats it would read 1, 1, 0, 0.
void record_cursor(int) { g_cursor_calls.push_back(cursor_kind); }

TEST_F(ViewSvc, ViewCursorStoresTheKindFirstAndIgnoresRepeats) {
    // The hook table is global, so the old entry is kept and put back at the end.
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

TEST_F(ViewSvc, ClearViewPaintsWhiteWithFrame) {
    QImage canvas(20, 10, QImage::Format_RGB32);
    // Red is neither the expected interior nor the expected frame colour, so both must come from
    // clear_view.
    canvas.fill(Qt::red);
    Dc dc(&canvas);
    dc.setClientRect(QRect(0, 0, 20, 10));
    // With bg_color black, the white interior shows that clear_view does not fill with this
    // colour.
    bg_color = rgb_color(0, 0, 0);
    clear_view(&dc);
    EXPECT_EQ(canvas.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(19, 9), qRgb(0, 0, 0));
}

}  // namespace
