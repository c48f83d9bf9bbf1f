// The deform command through the real dispatcher: the mode picker, the
// selection, the handle cycle with its preview, the apply as one undo step,
// ESC, and the handles and markers on the canvas.
#include <QPushButton>
#include <algorithm>

#include "core/selection.h"
#include "effects/deform_cmd.h"
#include "effects/effect_modes.h"
#include "tests/effects/effect_cmd_fixture.h"
#include "tests/support/glyph_outline.h"
#include "view/keys.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/viewinput.h"
#include "view/workarea.h"

namespace {

const char* const kModeNames[12] = {"四邊直線", "四邊透視", "六邊直線", "六邊透視", "四邊弧形", "扇形",
                                    "扇形透視", "圓錐透視", "正圓",     "橢圓",     "波浪狀",   "四邊曲線"};

bool deform_menu(int menu_id, std::string& head, std::vector<MenuItemText>& items) {
    if (menu_id != DEFORM_MODE_MENU) return false;
    head = utf8_to_big5("變形");
    items.clear();
    for (int i = 0; i < 12; ++i) items.push_back({ID_DEFORM_MODE_FIRST + i, utf8_to_big5(kModeNames[i])});
    return true;
}

int g_pick_mode = 1;

class DeformCmd : public EffectCmd {
protected:
    void SetUp() override {
        EffectCmd::SetUp();
        set_menu_resource_lookup(&deform_menu);
        set_modal_hook([](QDialog& dlg) {
            dlg_ctl<QPushButton>(&dlg, 1102 + g_pick_mode)->click();
            dlg_ctl<QPushButton>(&dlg, 1)->click();
            return dlg.result();
        });
        bg_color = 0xFFFFFF;
        hl_color = 0x0000FF;
        rb_color = 0x00C000;
    }
    void TearDown() override {
        set_menu_resource_lookup(nullptr);
        EffectCmd::TearDown();
    }

    // A closed rectangle (0, 0)-(20, 10) and a line inside it.
    void add_shapes() {
        rect = add(new_rect_xy(nullptr, 0, 0, 20, 10));
        rect->flags |= EF_CLOSED;
        line = add(new_line_xy(nullptr, 5, 2, 15, 8));
    }
    // Starts the command in mode and selects everything by a window.
    void start_and_select(CmdDriver& d, int mode) {
        g_pick_mode = mode;
        d.start(ID_EFFECT_DISTORTION);
        d.click(-5, -5);
        d.click(25, 15);
        d.enter();
    }
    // The vertices of a polyline of lines.
    static std::vector<DPT> vertices(const ENODE* e) {
        std::vector<DPT> v;
        const PNODE* p = as_pline(e);
        v.push_back(p->sp);
        for (const ENODE* s = p->segs.first; s; s = s == p->segs.last ? nullptr : s->next) v.push_back(as_seg(s)->ep);
        return v;
    }
    static ::testing::AssertionResult same_pts(const std::vector<DPT>& got, const std::vector<DPT>& want) {
        if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " points, want " << want.size();
        for (size_t i = 0; i < got.size(); ++i)
            if (std::fabs(got[i].x - want[i].x) > 1e-9 || std::fabs(got[i].y - want[i].y) > 1e-9)
                return ::testing::AssertionFailure() << "point " << i << " is (" << got[i].x << ", " << got[i].y << "), want ("
                                                     << want[i].x << ", " << want[i].y << ")";
        return ::testing::AssertionSuccess();
    }
    size_t beeps() { return msg_capture().beeps.size(); }
    // The world point a click at (x, y) gives: the centre of its pixel.
    static DPT at(double x, double y) {
        DPT p;
        dev_to_world_pt(world_to_dev_x(x), world_to_dev_y(y), &p);
        return p;
    }

    PNODE* rect = nullptr;
    SNODE* line = nullptr;
};

// The whole cycle in mode 1: the prompts, Enter before a preview and typed
// text after one beep, Enter while dragging drops the drag, a released drag
// shows the preview, Enter applies; one undo brings the shapes back.
TEST_F(DeformCmd, HandleCycleAppliesAsOneUndoStep) {
    CmdDriver d;
    add_shapes();
    const int rect_id = rect->id, line_id = line->id;
    start_and_select(d, 1);
    ASSERT_EQ(cur_cmd, ID_EFFECT_DISTORTION);
    ASSERT_EQ(cmd_step, 1);
    EXPECT_NE(d.prompt().find(b5("變形(四邊直線)")), std::string::npos) << d.prompt();
    EXPECT_NE(d.prompt().find(b5("移動點")), std::string::npos);

    size_t before = beeps();
    d.enter();
    EXPECT_GT(beeps(), before) << "Enter before a preview";
    EXPECT_EQ(cmd_step, 1);

    d.click(20, 10);  // P2
    EXPECT_EQ(cmd_step, 2);
    EXPECT_NE(d.prompt().find(b5("終止點")), std::string::npos);
    d.move(30, 15);
    d.enter();  // the drag is dropped: P2 is back at (20, 10)
    EXPECT_EQ(cmd_step, 1);
    before = beeps();
    d.click(30, 15);
    EXPECT_GT(beeps(), before) << "no handle where the drag went";

    d.click(20, 10);
    d.click(30, 10);
    EXPECT_EQ(cmd_step, 1);
    EXPECT_NE(d.prompt().find(b5("<變形確定>/移動點")), std::string::npos) << d.prompt();
    before = beeps();
    d.enter("x");
    EXPECT_GT(beeps(), before) << "typed text at the apply";
    EXPECT_EQ(cur_cmd, ID_EFFECT_DISTORTION);
    EXPECT_EQ(draw_list.no, 2);
    EXPECT_FALSE(can_undo());

    d.enter();
    EXPECT_EQ(cur_cmd, 0);
    std::vector<ENODE*> now = entities();
    ASSERT_EQ(now.size(), 2u);
    for (ENODE* e : now) {
        EXPECT_NE(e, static_cast<ENODE*>(rect));
        EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
    }
    ASSERT_EQ(now[0]->type, ET_PLINE);
    const DPT p2 = at(30, 10);
    EXPECT_TRUE(same_pts(vertices(now[0]), {{0, 0}, {20, 0}, p2, {0, 10}, {0, 0}}));
    ASSERT_EQ(now[1]->type, ET_LINE);
    // (5, 2) and (15, 8) through the bilinear map of the box onto the frame.
    EXPECT_TRUE(same_pts({as_seg(now[1])->sp, as_seg(now[1])->ep},
                         {{0.25 * (16 + 0.2 * p2.x), 0.2 * 10 + 0.25 * 0.2 * (p2.y - 10)},
                          {0.75 * (4 + 0.8 * p2.x), 0.8 * 10 + 0.75 * 0.8 * (p2.y - 10)}}));

    EXPECT_EQ(undo_last(d.dc()), 1);
    now = entities();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0]->id, rect_id);
    EXPECT_EQ(now[1]->id, line_id);
    EXPECT_TRUE(same_pts(vertices(now[0]), {{0, 0}, {20, 0}, {20, 10}, {0, 10}, {0, 0}}));
    EXPECT_FALSE(can_undo());
}

// Shapes picked before the command go straight to the frame: its handles
// sit on their box.
TEST_F(DeformCmd, PickedShapesGoStraightToTheFrame) {
    CmdDriver d;
    add_shapes();
    sel_add(&pick_list, line);
    g_pick_mode = 2;
    d.start(ID_EFFECT_DISTORTION);
    EXPECT_EQ(distortion_mode, 2);
    ASSERT_EQ(cmd_step, 1);
    EXPECT_NE(d.prompt().find(b5("變形(四邊透視)")), std::string::npos) << d.prompt();
    d.click(15, 8);  // the line's box corner P2
    EXPECT_EQ(cmd_step, 2);
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
}

// ESC after a preview leaves the drawing and the canvas as they were (the
// clicks on handles leave no markers).
TEST_F(DeformCmd, EscLeavesDrawingAndCanvas) {
    CmdDriver d;
    add_shapes();
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, d.dc());
    const QImage before = d.canvas().copy();
    sel_add(&pick_list, rect);
    sel_add(&pick_list, line);
    g_pick_mode = 1;
    d.start(ID_EFFECT_DISTORTION);
    ASSERT_EQ(cmd_step, 1);
    d.click(0, 0);
    d.move(-4, 3);
    d.click(-4, 3);
    d.click(10, 10);  // P6, the top side's midpoint
    d.move(12, 14);
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    ASSERT_EQ(draw_list.no, 2);
    EXPECT_EQ(draw_list.first, static_cast<ENODE*>(rect));
    EXPECT_TRUE(same_pts(vertices(rect), {{0, 0}, {20, 0}, {20, 10}, {0, 10}, {0, 0}}));
    EXPECT_EQ(rect->flags & EF_SEL_MASK, 0u);
    EXPECT_FALSE(can_undo());
    EXPECT_TRUE(d.canvas() == before);
}

// Fans through the dispatcher: a corner is no handle (a beep), the bottom's
// side point bends the frame, the centre's plus is a handle once the frame
// is bent; ESC leaves drawing and canvas as they were (the arcs and the plus
// are drawn in exclusive-or).
TEST_F(DeformCmd, FanHandlesAndEsc) {
    for (int mode : {6, 7}) {
        SCOPED_TRACE(mode);
        CmdDriver d;
        add_shapes();
        draw_ehead(&draw_list, DRAW_MODE_NORMAL, d.dc());
        const QImage before = d.canvas().copy();
        sel_add(&pick_list, rect);
        sel_add(&pick_list, line);
        g_pick_mode = mode;
        d.start(ID_EFFECT_DISTORTION);
        ASSERT_EQ(cmd_step, 1);
        const size_t beeped = beeps();
        d.click(0, 0);
        EXPECT_GT(beeps(), beeped);
        EXPECT_EQ(cmd_step, 1);
        d.click(10, 0);  // P1
        ASSERT_EQ(cmd_step, 2);
        d.move(10, -2);
        d.click(10, -3);
        ASSERT_EQ(cmd_step, 1);
        // Bulge 3 on a chord of 20: the centre 91/6 above the chord.
        d.click(10, 91.0 / 6);
        ASSERT_EQ(cmd_step, 2);
        d.move(10, 25);
        d.click(10, 30);
        ASSERT_EQ(cmd_step, 1);
        d.esc();
        EXPECT_EQ(cur_cmd, 0);
        ASSERT_EQ(draw_list.no, 2);
        EXPECT_TRUE(same_pts(vertices(rect), {{0, 0}, {20, 0}, {20, 10}, {0, 10}, {0, 0}}));
        EXPECT_FALSE(can_undo());
        EXPECT_TRUE(d.canvas() == before);
        sel_clear(&pick_list);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
    }
}

// Modifier keys of the releasing click: Ctrl moves the neighbour corner
// along the drag by the same displacement, Shift (with or without Ctrl) by
// the mirrored one; with either the drag is made orthogonal.
TEST_F(DeformCmd, ModifierKeysMoveTheNeighbour) {
    struct Case {
        int flags;
        int keys;
        DPT p0, p1;
    } cases[] = {
        {0, 0, {0, 0}, at(26, 1)},
        {MK_SHIFT, 2, {20 - at(26, 1).x, 0}, {at(26, 1).x, 0}},
        {MK_CONTROL, 4, {at(26, 1).x - 20, 0}, {at(26, 1).x, 0}},
        {MK_SHIFT | MK_CONTROL, 6, {20 - at(26, 1).x, 0}, {at(26, 1).x, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        CmdDriver d;
        add_shapes();
        start_and_select(d, 1);
        d.click(20, 0);  // P1
        view_on_lbutton_down(world_to_dev_x(26), world_to_dev_y(1), MK_LBUTTON | c.flags, d.dc());
        EXPECT_EQ(modifier_keys(), c.keys);
        d.enter();
        ASSERT_EQ(cur_cmd, 0);
        ASSERT_EQ(draw_list.first->type, ET_PLINE);
        EXPECT_TRUE(same_pts(vertices(draw_list.first), {c.p0, c.p1, {20, 10}, {0, 10}, c.p0}));
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// Mode 1 maps through a crossed (bow-tie) frame; mode 2 refuses it and
// keeps the frame as it was.
TEST_F(DeformCmd, CrossedFrameOnlyWithoutPerspective) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        CmdDriver d;
        add_shapes();
        start_and_select(d, mode);
        d.click(0, 10);  // P3 over to the right of P2
        d.click(25, 5);
        d.enter();
        ASSERT_EQ(cur_cmd, 0);
        const std::vector<DPT> want = mode == 1 ? std::vector<DPT>{{0, 0}, {20, 0}, {20, 10}, at(25, 5), {0, 0}}
                                                : std::vector<DPT>{{0, 0}, {20, 0}, {20, 10}, {0, 10}, {0, 0}};
        EXPECT_TRUE(same_pts(vertices(draw_list.first), want));
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// A selection without width or height ends the command at once with a beep
// and nothing changed.
TEST_F(DeformCmd, FlatSelectionEndsTheCommand) {
    struct Case {
        const char* name;
        int mode;
        DPT a, b;
    } cases[] = {
        {"horizontal line", 1, {0, 3}, {20, 3}},
        {"vertical line", 2, {4, 0}, {4, 9}},
        {"wave, flat", 11, {0, 3}, {20, 3}},
        {"fan, flat", 6, {0, 0}, {20, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        ENODE* l = add(new_line(nullptr, c.a, c.b));
        g_pick_mode = c.mode;
        d.start(ID_EFFECT_DISTORTION);
        const size_t before = beeps();
        d.click((c.a.x + c.b.x) / 2, (c.a.y + c.b.y) / 2);
        d.enter();
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_GT(beeps(), before);
        ASSERT_EQ(draw_list.no, 1);
        EXPECT_EQ(draw_list.first, l);
        EXPECT_EQ(l->flags & EF_SEL_MASK, 0u);
        EXPECT_FALSE(can_undo());
        ehead_free(&draw_list);
        ehead_init(&draw_list);
    }
}

// Mode 10: "25" typed while dragging P1 makes rx 25 (the handle goes to the
// centre plus 25 in x) and releases the drag; text that is no number drops
// it.
TEST_F(DeformCmd, TypedRadiusWhileDraggingTheEllipse) {
    CmdDriver d;
    add_shapes();
    start_and_select(d, 10);
    ASSERT_EQ(cmd_step, 1);
    d.click(20, 5);  // P1
    EXPECT_NE(d.prompt().find(b5("終止點/半徑值")), std::string::npos) << d.prompt();
    d.move(23, 6);
    d.enter("x");
    EXPECT_EQ(cmd_step, 1);
    EXPECT_NE(d.prompt().find(b5("移動點")), std::string::npos);
    d.click(20, 5);
    d.move(23, 6);
    d.enter("25");
    EXPECT_EQ(cmd_step, 1);
    EXPECT_NE(d.prompt().find(b5("<變形確定>/移動點")), std::string::npos) << d.prompt();
    d.enter();
    ASSERT_EQ(cur_cmd, 0);
    ASSERT_EQ(draw_list.first->type, ET_PLINE);
    const PNODE* p = as_pline(draw_list.first);
    const double k = std::sqrt(0.5);
    EXPECT_NEAR(p->sp.x, 10 - 25 * k, 1e-9);  // the box corner (0, 0) at 225 degrees
    EXPECT_NEAR(p->sp.y, 5 - 5 * k, 1e-9);
    for (const ENODE* s = p->segs.first; s; s = s == p->segs.last ? nullptr : s->next) EXPECT_EQ(s->type, ET_BEZIER4);
}

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Over the twelve modes: a string of letters, one drag of a handle (six
// sides: after placing the split in the middle; the free frame: one node)
// and Enter is one undo step, and undo gives the string back.
TEST_F(DeformCmd, EveryModeAppliesToAStringAsOneStep) {
    for (int mode = 1; mode <= 12; ++mode) {
        SCOPED_TRACE(mode);
        CmdDriver d;
        EHEAD tmp;
        ehead_init(&tmp);
        double x = 0;
        for (unsigned code : {'D', 'e', 'f'}) {
            ASSERT_TRUE(add_glyph(&tmp, kDejaVu, code, 10, x, 0));
            x += 7;
        }
        while (ENODE* e = tmp.first) {
            ehead_unlink(&tmp, e);
            e->flags &= ~EF_SEL_MASK;
            add(e);
        }
        std::vector<int> ids;
        std::vector<DPT> starts;
        for (ENODE* e : entities()) {
            ids.push_back(e->id);
            starts.push_back(as_pline(e)->sp);
        }
        double x0, y0, x1, y1;
        ext_of_ehead(&draw_list, &x0, &y0, &x1, &y1, 1);
        g_pick_mode = mode;
        d.start(ID_EFFECT_DISTORTION);
        d.click(-8, -8);
        d.click(30, 20);
        d.enter();
        const bool six = mode == 3 || mode == 4;
        if (six) {
            ASSERT_EQ(cmd_step, 1);
            d.click((x0 + x1) / 2, y0);
            ASSERT_EQ(cmd_step, 2);
            d.enter();
        }
        const int pick = six ? 3 : 1;
        ASSERT_EQ(cmd_step, pick);
        DPT h{x0, y0}, to{x0 - 2, y0 - 3};
        if (mode == 9 || mode == 10) {
            h = DPT{(x0 + x1) / 2, (y0 + y1) / 2};
            to = DPT{h.x - 2, h.y - 3};
        } else if (mode == 6 || mode == 7) {
            h = DPT{(x0 + x1) / 2, y0};
            to = DPT{h.x, y0 - 3};
        }
        d.click(h.x, h.y);
        ASSERT_EQ(cmd_step, mode == 12 ? 4 : pick + 1);
        d.move((h.x + to.x) / 2, (h.y + to.y) / 2);
        d.click(to.x, to.y);
        ASSERT_EQ(cmd_step, pick);
        d.enter();
        ASSERT_EQ(cur_cmd, 0);
        bool moved = false;
        for (ENODE* e : entities()) {
            EXPECT_EQ(std::find(ids.begin(), ids.end(), e->id), ids.end());
            if (e->type == ET_PLINE) {
                const DPT sp = as_pline(e)->sp;
                bool kept = false;
                for (const DPT& st : starts) kept |= std::hypot(sp.x - st.x, sp.y - st.y) < 1e-6;
                moved |= !kept;
            }
        }
        EXPECT_TRUE(moved);
        EXPECT_EQ(undo_last(d.dc()), 1);
        std::vector<ENODE*> back = entities();
        ASSERT_EQ(back.size(), ids.size());
        for (size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i]->id, ids[i]);
            EXPECT_EQ(as_pline(back[i])->sp.x, starts[i].x);
            EXPECT_EQ(as_pline(back[i])->sp.y, starts[i].y);
        }
        EXPECT_FALSE(can_undo());
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// Mode 3: the split handle, a click on the box edge refused with a beep,
// Enter placing the split in the middle; a line across the split is cut
// there and its pieces, each carried by its half, meet again on it.
TEST_F(DeformCmd, SixSidesCutAtTheSplit) {
    CmdDriver d;
    const DPT lo = at(0, 0), hi = at(20, 10);
    rect = add(new_rect_xy(nullptr, lo.x, lo.y, hi.x, hi.y));
    rect->flags |= EF_CLOSED;
    line = add(new_line_xy(nullptr, lo.x, at(0, 4).y, hi.x, at(0, 6).y));
    start_and_select(d, 3);
    ASSERT_EQ(cmd_step, 1);
    EXPECT_NE(d.prompt().find(b5("基準點")), std::string::npos) << d.prompt();
    size_t before = beeps();
    d.click(lo.x, lo.y);  // a corner is no split handle
    EXPECT_GT(beeps(), before);
    d.enter();
    EXPECT_EQ(cmd_step, 1);
    d.click((lo.x + hi.x) / 2, lo.y);  // P1: a vertical split
    ASSERT_EQ(cmd_step, 2);
    d.move(hi.x - 3, 5);
    before = beeps();
    d.click(hi.x, 5);
    EXPECT_GT(beeps(), before) << "the split on the box edge";
    EXPECT_EQ(cmd_step, 2);
    d.enter();  // in the middle
    ASSERT_EQ(cmd_step, 3);
    d.click(hi.x, hi.y);  // P4
    ASSERT_EQ(cmd_step, 4);
    d.click(hi.x + 6, hi.y + 5);
    EXPECT_EQ(cmd_step, 3);
    d.enter();
    ASSERT_EQ(cur_cmd, 0);
    std::vector<ENODE*> now = entities();
    ASSERT_EQ(now.size(), 3u);
    const double mid_x = (lo.x + hi.x) / 2;
    ASSERT_EQ(now[0]->type, ET_PLINE);
    EXPECT_EQ(as_pline(now[0])->segs.no, 6);  // the rectangle got vertices on the split
    ASSERT_EQ(now[1]->type, ET_LINE);
    ASSERT_EQ(now[2]->type, ET_LINE);
    const SNODE* a = as_seg(now[1]);
    const SNODE* b = as_seg(now[2]);
    EXPECT_NEAR(a->ep.x, mid_x, 1e-9);
    EXPECT_NEAR(a->ep.x, b->sp.x, 1e-9);
    EXPECT_NEAR(a->ep.y, b->sp.y, 1e-9);
    EXPECT_NEAR(a->sp.x, lo.x, 1e-9);  // the left half did not move
    EXPECT_GT(b->ep.x, hi.x + 1);      // the right half did
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(draw_list.no, 2);
}

// Mode 12 without an edit: Enter applies the identity (lines become cubic
// pieces on the same line).
TEST_F(DeformCmd, FreeCurveFrameUneditedIsTheIdentity) {
    CmdDriver d;
    add_shapes();
    start_and_select(d, 12);
    ASSERT_EQ(cmd_step, 1);
    EXPECT_NE(d.prompt().find(b5("變形(四邊曲線)")), std::string::npos) << d.prompt();
    EXPECT_NE(d.prompt().find(b5("<變形確定>/單點(S)/多點(M)/移動點 (S)")), std::string::npos) << d.prompt();
    d.enter();
    ASSERT_EQ(cur_cmd, 0);
    std::vector<ENODE*> now = entities();
    ASSERT_EQ(now.size(), 2u);
    ASSERT_EQ(now[1]->type, ET_PLINE);
    const PNODE* p = as_pline(now[1]);
    // Every point of the bent line lies on the line through (5, 2) and (15, 8).
    auto off = [](DPT q) { return std::fabs((q.x - 5) * 6 - (q.y - 2) * 10) / std::hypot(10.0, 6.0); };
    EXPECT_LT(off(p->sp), 1e-9);
    for (const ENODE* s = p->segs.first; s; s = s == p->segs.last ? nullptr : s->next) {
        EXPECT_LT(off(as_seg(s)->ep), 1e-9);
        EXPECT_LT(off(as_seg(s)->cp), 1e-9);
        EXPECT_LT(off(as_seg(s)->cp2), 1e-9);
    }
    EXPECT_NEAR(as_seg(p->segs.last)->ep.x, 15, 1e-9);
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(entities()[1], static_cast<ENODE*>(line));
}

// Mode 12, multiple picks: a window marks the frame's upper right node, the
// move bends the frame, and Enter (the marks gone with the move) applies.
TEST_F(DeformCmd, FreeCurveFrameWindowAndMove) {
    CmdDriver d;
    add_shapes();
    start_and_select(d, 12);
    d.enter("m");
    EXPECT_NE(d.prompt().find(b5("(M)")), std::string::npos) << d.prompt();
    ASSERT_EQ(cmd_step, 1);
    d.click(19, 9);  // empty: a window begins
    ASSERT_EQ(cmd_step, 2);
    d.move(21, 11);
    d.click(21, 11);
    ASSERT_EQ(cmd_step, 1);
    d.enter();  // marked: the move's base point
    ASSERT_EQ(cmd_step, 3);
    d.click(20, 10);
    ASSERT_EQ(cmd_step, 4);
    d.move(23, 12);
    d.click(25, 14);
    ASSERT_EQ(cmd_step, 1);
    EXPECT_EQ(draw_list.no, 2);
    d.enter();
    ASSERT_EQ(cur_cmd, 0);
    std::vector<ENODE*> now = entities();
    ASSERT_EQ(now[0]->type, ET_PLINE);
    const DPT v{at(25, 14).x - at(20, 10).x, at(25, 14).y - at(20, 10).y};
    std::vector<DPT> corners;
    const PNODE* p = as_pline(now[0]);
    // The rectangle's corners are at the frame's corners.
    bool found = false;
    for (const ENODE* s = p->segs.first; s; s = s == p->segs.last ? nullptr : s->next) {
        const DPT e = as_seg(s)->ep;
        if (std::fabs(e.x - (20 + v.x)) < 1e-9 && std::fabs(e.y - (10 + v.y)) < 1e-9) found = true;
    }
    EXPECT_TRUE(found);
    EXPECT_NEAR(p->sp.x, 0, 1e-9);
    EXPECT_NEAR(p->sp.y, 0, 1e-9);
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(entities()[0], static_cast<ENODE*>(rect));
}

// Mode 12, single picks: a click off every node beeps; a click on a node
// marks it and is the base point at once.
TEST_F(DeformCmd, FreeCurveFrameSingleNode) {
    CmdDriver d;
    add_shapes();
    start_and_select(d, 12);
    const size_t before = beeps();
    d.click(10, 5);
    EXPECT_GT(beeps(), before);
    EXPECT_EQ(cmd_step, 1);
    d.click(0, 10);  // the upper left node
    ASSERT_EQ(cmd_step, 4);
    d.click(-3, 12);
    ASSERT_EQ(cmd_step, 1);
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(draw_list.no, 2);
    EXPECT_FALSE(can_undo());
}

// --- handles on the canvas ------------------------------------------------------------

int changed_pixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

DPT world_at(int x, int y) {
    DPT p;
    dev_to_world_pt(x, y, &p);
    return p;
}

// Squares of +-4 device units wherever the point is within the view, its
// edges included; markers only strictly inside.  Each drawn twice leaves
// the canvas as it was.
TEST_F(DeformCmd, HandlesAndMarkersOnTheCanvas) {
    CmdDriver d;
    ASSERT_EQ(world_to_dev_x(world_at(dev_org_x, 300).x), dev_org_x);
    const uint32_t flags = DF_DRAW | 0x0000FF;
    struct Case {
        const char* name;
        int x, y;
        int kind;  // -1 the square
        int pixels;
    } cases[] = {
        {"square inside", 400, 300, -1, 81},
        {"square on the left edge", dev_org_x, 300, -1, 36},
        {"square on the right edge", dev_right_x, 300, -1, 27},
        {"square beyond the edge", dev_right_x + 1, 300, -1, 0},
        {"plus", 400, 300, 0, 45},
        {"stub above", 400, 300, 1, 36},
        {"stub left", 400, 300, 2, 36},
        {"stub below", 400, 300, 3, 36},
        {"stub right", 400, 300, 4, 36},
        {"marker on the top edge", 400, dev_top_y, 0, 0},
        {"marker just inside", 400, dev_top_y + 1, 0, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.canvas().fill(Qt::white);
        const QImage blank = d.canvas().copy();
        const DPT p = world_at(c.x, c.y);
        auto draw = [&] {
            if (c.kind < 0)
                draw_handle_square(p, flags, d.dc());
            else
                draw_handle_marker(p, flags, c.kind, d.dc());
        };
        draw();
        EXPECT_EQ(changed_pixels(blank, d.canvas()), c.pixels);
        draw();
        EXPECT_TRUE(d.canvas() == blank);
    }
    // The plus: a bar three units high and one three units wide, crossing.
    d.canvas().fill(Qt::white);
    const QImage blank = d.canvas().copy();
    draw_handle_marker(world_at(400, 300), flags, 0, d.dc());
    for (int k = -4; k <= 4; ++k) {
        EXPECT_NE(d.canvas().pixel(400 + k, 300), blank.pixel(400 + k, 300)) << k;
        EXPECT_NE(d.canvas().pixel(400, 300 + k), blank.pixel(400, 300 + k)) << k;
    }
    EXPECT_EQ(d.canvas().pixel(402, 302), blank.pixel(402, 302));
}

}  // namespace
