// The draw polyline command through the event road: segments of every
// kind, taking them back, closing, kinds switched from the popup menu, and
// the width line set in its dialog (driven by its control ids) replacing
// the drawn polyline by its outline.
#include "commands/pline.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "commands/pline_width.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/qt/dlgutil.h"
#include "tests/commands/draw_fixture.h"
#include "view/attrs.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"

namespace {

const double kPi = std::acos(-1.0);

const char* const kKindTexts[] = {"直線", "相切直線", "三點弧", "相切弧", "三點曲線", "相切三點曲線", "四點曲線", "相切四點曲線"};

bool kind_menu(int menu_id, std::string& head, std::vector<MenuItemText>& items) {
    if (menu_id != MENU_PLINE_KINDS) return false;
    head = utf8_to_big5("多重線");
    items.clear();
    for (int i = 0; i < 8; ++i) items.push_back({ID_DRAW_PLINE_LINE + i, utf8_to_big5(kKindTexts[i])});
    return true;
}

class PlineCmd : public DrawCmd {
protected:
    void SetUp() override {
        DrawCmd::SetUp();
        set_menu_resource_lookup(&kind_menu);
        pline_seg_mode = ID_DRAW_PLINE_LINE;
    }
    void TearDown() override {
        set_menu_resource_lookup(nullptr);
        DrawCmd::TearDown();
    }

    // A kind chosen in the F1 menu while the command runs: the view hands
    // it over as the popup protocol does.
    static void choose_kind(CmdDriver& d, int id) {
        popup_chosen = 1;
        popup_mode_choice(ID_DRAW_PLINE, id, &pline_seg_mode, d.dc());
    }

    static std::vector<const ENODE*> segs(const ENODE* e) {
        std::vector<const ENODE*> v;
        const PNODE* p = as_pline(e);
        const ENODE* s = p->segs.first;
        for (int i = 0; i < p->segs.no; ++i, s = s->next) v.push_back(s);
        return v;
    }
};

// The unit direction of travel of a segment at its start and at its end.
DPT dir_at(const SNODE* s, bool at_end) {
    DPT d{};
    switch (s->type) {
    case ET_LINE:
        unit_vec(s->ep.x - s->sp.x, s->ep.y - s->sp.y, &d);
        return d;
    case ET_ARC_CW:
    case ET_ARC_CCW: {
        const DPT p = at_end ? s->ep : s->sp;
        const double rx = p.x - s->cp.x, ry = p.y - s->cp.y, r = std::hypot(rx, ry);
        return s->type == ET_ARC_CCW ? DPT{-ry / r, rx / r} : DPT{ry / r, -rx / r};
    }
    case ET_BEZIER4:
        if (at_end) unit_vec(s->ep.x - s->cp2.x, s->ep.y - s->cp2.y, &d);
        else unit_vec(s->cp.x - s->sp.x, s->cp.y - s->sp.y, &d);
        return d;
    default:
        return d;
    }
}

// A line, a tangent arc, a cubic and "C": one closed polyline of four
// segments, the arc leaving the line along it; one undo takes it away.
TEST_F(PlineCmd, LineTangentArcCubicAndCloseMakeOneClosedPolyline) {
    CmdDriver d;
    ASSERT_EQ(d.start(ID_DRAW_PLINE), 0);
    EXPECT_NE(d.prompt().find(b5("多重線 起始點<0.0,0.0>/設寬度線(W0,0):")), std::string::npos) << d.prompt();
    d.enter("0,0");
    EXPECT_NE(d.prompt().find(b5("多重線(直線) 終止點/回到上一點(U)(ESC)/封閉(C):")), std::string::npos)
        << big5_to_utf8(d.prompt());
    d.enter("10,0");
    choose_kind(d, ID_DRAW_PLINE_ARC_CONT);
    EXPECT_EQ(pline_seg_mode, ID_DRAW_PLINE_ARC_CONT);
    d.enter("20,10");
    choose_kind(d, ID_DRAW_PLINE_BEZIER4);
    d.enter("5,20");
    EXPECT_NE(d.prompt().find(b5("通過點")), std::string::npos);
    d.enter("20,20");
    d.enter("10,25");
    EXPECT_EQ(cmd_step, PLINE_STEP_FIRST);
    d.enter("c");
    EXPECT_EQ(cur_cmd, 0);
    ASSERT_EQ(draw_list.no, 1);
    const PNODE* p = as_pline(draw_list.first);
    EXPECT_TRUE(p->flags & EF_CLOSED);
    EXPECT_NE(p->id, 0);
    const auto v = segs(p);
    ASSERT_EQ(v.size(), 4u);
    const int types[] = {ET_LINE, ET_ARC_CCW, ET_BEZIER4, ET_LINE};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i]->type, types[i]) << i;
    const SNODE* arc = as_seg(v[1]);
    EXPECT_TRUE(near_pt(arc->cp, {10, 10}));
    EXPECT_TRUE(near_pt(dir_at(arc, false), dir_at(as_seg(v[0]), true), 1e-9));
    EXPECT_TRUE(near_pt(as_seg(v[2])->cp, {20, 20}));
    EXPECT_TRUE(near_pt(as_seg(v[2])->cp2, {10, 25}));
    EXPECT_TRUE(near_pt(as_seg(v[3])->sp, {5, 20}));
    EXPECT_TRUE(near_pt(as_seg(v[3])->ep, {0, 0}));
    EXPECT_TRUE(boxes(d).empty());
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(draw_list.no, 0);
}

// Every kind from the popup menu, one segment each: the kind's points in
// order and the segment it makes, starting at (10,0) after a line along +x.
TEST_F(PlineCmd, EachKindMakesItsSegment) {
    struct Case {
        int kind;
        std::vector<std::string> typed;
        int type;
        DPT ep, cp, cp2;
        uint32_t joint;  // node kind of the line before it
    } cases[] = {
        {ID_DRAW_PLINE_LINE, {"15,5"}, ET_LINE, {15, 5}, {}, {}, 0},
        {ID_DRAW_PLINE_LINE_CONT, {"15,5"}, ET_LINE, {15, 0}, {}, {}, 0},  // on the tangent line
        {ID_DRAW_PLINE_ARC, {"20,0", "15,-5"}, ET_ARC_CCW, {20, 0}, {15, 0}, {}, 0},
        {ID_DRAW_PLINE_ARC_CONT, {"10,20"}, ET_ARC_CCW, {10, 20}, {10, 10}, {}, 0},
        {ID_DRAW_PLINE_BEZIER, {"20,0", "15,5"}, ET_BEZIER3, {20, 0}, {15, 5}, {}, 0},
        {ID_DRAW_PLINE_BEZIER_CONT, {"20,10", "15,5"}, ET_BEZIER3, {20, 10}, {15, 0}, {}, 0},
        {ID_DRAW_PLINE_BEZIER4, {"20,0", "12,5", "18,5"}, ET_BEZIER4, {20, 0}, {12, 5}, {18, 5}, 0},
        {ID_DRAW_PLINE_BEZIER4_CONT, {"20,0", "12,5", "18,5"}, ET_BEZIER4, {20, 0}, {12, 0}, {18, 5}, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ehead_free(&draw_list);
        undo_clear();
        pline_seg_mode = ID_DRAW_PLINE_LINE;
        CmdDriver d;
        d.start(ID_DRAW_PLINE);
        d.enter("0,0");
        d.enter("10,0");
        choose_kind(d, c.kind);
        EXPECT_NE(d.prompt().find(b5("多重線(") + utf8_to_big5(kKindTexts[c.kind - ID_DRAW_PLINE_LINE]) + ")"), std::string::npos);
        for (const std::string& t : c.typed) d.enter(t);
        d.enter("");
        EXPECT_EQ(cur_cmd, 0);
        ASSERT_EQ(draw_list.no, 1);
        const auto v = segs(draw_list.first);
        ASSERT_EQ(v.size(), 2u);
        const SNODE* s = as_seg(v[1]);
        EXPECT_EQ(s->type, c.type);
        EXPECT_TRUE(near_pt(s->sp, {10, 0}));
        EXPECT_TRUE(near_pt(s->ep, c.ep));
        if (c.type != ET_LINE) {
            EXPECT_TRUE(near_pt(s->cp, c.cp));
        }
        if (c.type == ET_BEZIER4) {
            EXPECT_TRUE(near_pt(s->cp2, c.cp2));
        }
        EXPECT_EQ(v[0]->flags & EF_NODE_KIND_MASK, c.joint);
        EXPECT_FALSE(draw_list.first->flags & EF_CLOSED);
        EXPECT_TRUE(boxes(d).empty());
    }
}

// ESC takes the segments back one by one; once only the start is left it
// removes the polyline and ends, with nothing recorded.
TEST_F(PlineCmd, EscTakesSegmentsBackThenTheStartPoint) {
    CmdDriver d;
    d.start(ID_DRAW_PLINE);
    d.enter("0,0");
    d.enter("10,0");
    d.enter("10,10");
    d.enter("0,10");
    ASSERT_EQ(as_pline(draw_list.first)->segs.no, 3);
    for (int left : {2, 1, 0}) {
        d.esc();
        ASSERT_EQ(draw_list.no, 1);
        const PNODE* p = as_pline(draw_list.first);
        EXPECT_EQ(p->segs.no, left);
        EXPECT_EQ(cur_cmd, ID_DRAW_PLINE);
        EXPECT_EQ(cmd_step, PLINE_STEP_FIRST);
        // The next segment starts where the polyline now ends.
        EXPECT_TRUE(near_pt(last_end_pt, p->ep));
    }
    EXPECT_TRUE(near_pt(last_end_pt, {0, 0}));
    EXPECT_TRUE(near_pt(ref_dir, {1, 0}));  // the first line's direction at its start
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(draw_list.no, 0);
    EXPECT_EQ(can_undo(), 0);
    // "U" does the same as ESC; a drawn segment after it starts at the new end.
    d.start(ID_DRAW_PLINE);
    d.enter("0,0");
    d.enter("10,0");
    d.enter("10,10");
    d.enter("u");
    d.enter("20,0");
    d.enter("");
    ASSERT_EQ(draw_list.no, 1);
    const auto v = segs(draw_list.first);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(near_pt(as_seg(v[1])->sp, {10, 0}));
    EXPECT_TRUE(near_pt(as_seg(v[1])->ep, {20, 0}));
}

// Finishing: ESC at the start point ends with nothing; Enter with a last
// point on the start closes without a closing segment; "C" on a polyline
// ending at its start adds a zero-length line; errors repeat the input.
TEST_F(PlineCmd, FinishCloseAndErrors) {
    CmdDriver d;
    d.start(ID_DRAW_PLINE);
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(draw_list.no, 0);

    struct Case {
        const char* what;
        std::vector<std::string> typed;
        int segs;
        bool closed;
    } cases[] = {
        {"ended on the start", {"0,0", "10,0", "10,10", "0,0", ""}, 3, true},
        {"closed on the start", {"0,0", "10,0", "10,10", "0,0", "c"}, 4, true},
        {"closed", {"0,0", "10,0", "10,10", "C"}, 3, true},
        {"open", {"0,0", "10,0", "10,10", ""}, 2, false},
        {"C without a segment beeps", {"0,0", "c", "10,0", ""}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ehead_free(&draw_list);
        d.start(ID_DRAW_PLINE);
        for (const std::string& t : c.typed) d.enter(t);
        EXPECT_EQ(cur_cmd, 0);
        ASSERT_EQ(draw_list.no, 1);
        EXPECT_EQ(as_pline(draw_list.first)->segs.no, c.segs);
        EXPECT_EQ((draw_list.first->flags & EF_CLOSED) != 0, c.closed);
    }
    // A zero-length segment and three points in line are refused; the step
    // is asked again.
    msg_capture().clear();
    ehead_free(&draw_list);
    d.start(ID_DRAW_PLINE);
    d.enter("0,0");
    d.enter("0,0");
    EXPECT_EQ(boxes(d), std::vector<std::string>{b5("零長度的線")});
    choose_kind(d, ID_DRAW_PLINE_ARC);
    d.enter("10,0");
    d.enter("5,0");
    EXPECT_EQ(boxes(d).back(), b5("無法構成弧"));
    EXPECT_EQ(cmd_step, PLINE_STEP_SECOND);
    d.enter("5,5");
    EXPECT_EQ(as_pline(draw_list.first)->segs.no, 1);
    // Text other than the keywords beeps.
    const size_t beeps = d.messages().beeps.size();
    d.enter("x");
    EXPECT_EQ(d.messages().beeps.size(), beeps + 1);
    d.enter("");
    EXPECT_EQ(cur_cmd, 0);
}

// The middle click steps back within a curve: at the second control point
// to the first, at the first to the end point.
TEST_F(PlineCmd, MiddleClickStepsBackWithinACurve) {
    pline_seg_mode = ID_DRAW_PLINE_BEZIER4;
    CmdDriver d;
    d.start(ID_DRAW_PLINE);
    d.enter("0,0");
    d.enter("20,0");
    d.enter("5,5");
    EXPECT_EQ(cmd_step, PLINE_STEP_CONTROL2);
    d.right_button();
    EXPECT_EQ(cmd_step, PLINE_STEP_SECOND);
    EXPECT_NE(d.prompt().find(b5("通過點")), std::string::npos);
    d.enter("5,-5");
    d.enter("15,-5");
    ASSERT_EQ(as_pline(draw_list.first)->segs.no, 1);
    const SNODE* s = as_seg(as_pline(draw_list.first)->segs.first);
    EXPECT_TRUE(near_pt(s->cp, {5, -5}));
    EXPECT_TRUE(near_pt(s->cp2, {15, -5}));
    d.enter("30,0");
    d.right_button();
    EXPECT_EQ(cmd_step, PLINE_STEP_FIRST);
    d.right_button();  // at step 1: finished
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(as_pline(draw_list.first)->segs.no, 1);
}

// --- chaining parts ---------------------------------------------------------------------------

// Loose parts meeting end to end, in any order and direction, chain into
// polylines of two or more segments; what meets nothing stays out, and a
// part on a hidden layer of its own is passed over.
TEST_F(PlineCmd, PartsChainIntoPolylines) {
    reset_layers();
    const int hidden = layer_add("HID", 0, 1, 0);
    ASSERT_GE(hidden, 0);
    EHEAD parts, out;
    ehead_init(&parts);
    ehead_init(&out);
    new_line_xy(&parts, 10, 0, 10, 10);                        // the triangle's second side
    new_line_xy(&parts, 50, 50, 60, 50);                       // meets nothing
    new_line_xy(&parts, 0, 0, 10, 0);                          // its first side
    new_arc_xy(&parts, ET_ARC_CW, 0, 0, 10, 10, 10, 0);        // its third side, run backwards
    new_point_xy(&parts, 10, 10);                              // not joinable
    SNODE* tail = new_line_xy(&parts, 0, 0, -5, 0);            // would extend the chain's start
    tail->layer = static_cast<uint8_t>(hidden);
    ASSERT_EQ(join_parts_to_plines(&out, &parts), 1);
    ASSERT_EQ(out.no, 1);
    const PNODE* p = as_pline(out.first);
    ASSERT_EQ(p->segs.no, 3);
    EXPECT_TRUE(near_pt(p->sp, {10, 0}));
    EXPECT_TRUE(near_pt(p->ep, {10, 0}));
    const auto v = segs(p);
    EXPECT_EQ(v[0]->type, ET_LINE);
    EXPECT_EQ(v[1]->type, ET_ARC_CCW);  // taken reversed
    EXPECT_TRUE(near_pt(as_seg(v[1])->ep, {0, 0}));
    EXPECT_EQ(v[2]->type, ET_LINE);
    EXPECT_EQ(parts.no, 6);
    // Marked: the three sides and the two lines that joined nothing.
    EXPECT_EQ(clear_join_marks(&parts), 5);
    EXPECT_EQ(clear_join_marks(&parts), 0);
    EXPECT_EQ(clear_join_marks(nullptr), 0);
    EHEAD none;
    ehead_init(&none);
    EXPECT_EQ(join_parts_to_plines(&out, &none), 0);
    EXPECT_EQ(join_parts_to_plines(nullptr, &parts), 0);
    ehead_free(&parts);
    ehead_free(&out);
}

// --- the width line -----------------------------------------------------------------------------

struct DialogInput {
    int right_on;
    const char* right;
    int left_on;
    const char* left;
    int cap;  // 1109 none, 1110 straight, 1111 half circle
};

void drive_dialog(const DialogInput& in, bool ok) {
    set_modal_hook([in, ok](QDialog& dlg) {
        EXPECT_EQ(dlg.objectName(), "222");
        dlg_ctl<QCheckBox>(&dlg, 1104)->setChecked(in.right_on != 0);
        dlg_ctl<QLineEdit>(&dlg, 1105)->setText(in.right);
        dlg_ctl<QCheckBox>(&dlg, 1106)->setChecked(in.left_on != 0);
        dlg_ctl<QLineEdit>(&dlg, 1107)->setText(in.left);
        dlg_ctl<QRadioButton>(&dlg, in.cap)->setChecked(true);
        dlg_ctl<QPushButton>(&dlg, ok ? 1 : 2)->click();
        return dlg.result();
    });
}

struct Outline {
    int plines = 0;
    int closed = 0;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
};

Outline outline_of(const EHEAD& l) {
    Outline o;
    for (const ENODE* e = l.first; e; e = e->next) {
        if (e->type != ET_PLINE) continue;
        ++o.plines;
        if (e->flags & EF_CLOSED) ++o.closed;
        ext_reset();
        ext_add_enode(e);
        o.x0 = std::min(o.x0, ext_min_x);
        o.y0 = std::min(o.y0, ext_min_y);
        o.x1 = std::max(o.x1, ext_max_x);
        o.y1 = std::max(o.y1, ext_max_y);
    }
    return o;
}

TEST_F(PlineCmd, WidthLineReplacesTheLineByItsOutline) {
    struct Case {
        const char* what;
        DialogInput in;
        std::vector<std::string> typed;  // after "W", the points and the finish
        int plines, closed;
        double x0, y0, x1, y1;  // the outline's extents
        std::function<void(const PNODE*)> check;
    } cases[] = {
        {"both sides, straight caps", {1, "2", 1, "2", 1110}, {"0,0", "10,0", ""}, 1, 1, 0, -2, 10, 2,
         [](const PNODE* p) {
             ASSERT_EQ(p->segs.no, 4);
             for (const ENODE* s = p->segs.first; s; s = s->next) EXPECT_EQ(s->type, ET_LINE);
             EXPECT_TRUE(near_pt(p->sp, {0, -2}));
             EXPECT_TRUE(near_pt(p->ep, {0, -2}));
             EXPECT_TRUE(near_pt(as_seg(p->segs.first)->ep, {10, -2}));
         }},
        {"both sides, half-circle caps", {1, "2", 1, "2", 1111}, {"0,0", "10,0", ""}, 1, 1, -2, -2, 12, 2,
         [](const PNODE* p) {
             ASSERT_EQ(p->segs.no, 4);
             int arcs = 0;
             for (const ENODE* s = p->segs.first; s; s = s->next) arcs += s->type == ET_ARC_CW || s->type == ET_ARC_CCW;
             EXPECT_EQ(arcs, 2);
             EXPECT_NEAR(pline_length(p), 20 + 4 * kPi, 1e-9);
         }},
        {"right only: the drawn line closes the outline", {1, "2", 0, "2", 1110}, {"0,0", "10,0", ""}, 1, 1, 0, -2,
         10, 0,
         [](const PNODE* p) {
             ASSERT_EQ(p->segs.no, 4);
             bool drawn_reversed = false;
             for (const ENODE* s = p->segs.first; s; s = s->next)
                 drawn_reversed |= near_pt(as_seg(s)->sp, {10, 0}) && near_pt(as_seg(s)->ep, {0, 0});
             EXPECT_TRUE(drawn_reversed);
             EXPECT_TRUE(near_pt(p->sp, p->ep));
         }},
        {"no caps: two separate offsets", {1, "2", 1, "2", 1109}, {"0,0", "10,0", ""}, 2, 0, 0, -2, 10, 2, nullptr},
        {"a closed polyline: two closed outlines", {1, "1", 1, "1", 1110}, {"0,0", "10,0", "10,10", "0,10", "c"}, 2, 2,
         -1, -1, 11, 11, nullptr},
        {"a checked side at distance 0 is off", {1, "0", 1, "2", 1110}, {"0,0", "10,0", ""}, 1, 1, 0, 0, 10, 2,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ehead_free(&draw_list);
        undo_clear();
        CmdDriver d;
        d.start(ID_DRAW_PLINE);
        drive_dialog(c.in, true);
        d.enter("w");
        EXPECT_EQ(cmd_step, PLINE_STEP_START);
        for (const std::string& t : c.typed) d.enter(t);
        EXPECT_EQ(cur_cmd, 0);
        const Outline o = outline_of(draw_list);
        EXPECT_EQ(draw_list.no, c.plines);
        EXPECT_EQ(o.plines, c.plines);
        EXPECT_EQ(o.closed, c.closed);
        EXPECT_NEAR(o.x0, c.x0, 1e-9);
        EXPECT_NEAR(o.y0, c.y0, 1e-9);
        EXPECT_NEAR(o.x1, c.x1, 1e-9);
        EXPECT_NEAR(o.y1, c.y1, 1e-9);
        if (c.check && draw_list.no > 0) c.check(as_pline(draw_list.first));
        EXPECT_EQ(width_preview_right.no + width_preview_left.no, 0);
        // One undo takes the whole outline away.
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(draw_list.no, 0);
        EXPECT_EQ(can_undo(), 0);
    }
}

// The offsets and the start cap follow every segment on the canvas; taking
// the first segment back erases them, the next first segment draws them
// anew.
TEST_F(PlineCmd, WidthPreviewFollowsTheSegments) {
    // No cross marks at the accepted points: the canvas holds only the
    // polyline and its preview.
    set_blip_mode_fn(+[] { return 0; });
    struct Restore {
        ~Restore() { set_blip_mode_fn(nullptr); }
    } restore;
    CmdDriver d;
    d.start(ID_DRAW_PLINE);
    drive_dialog({1, "2", 1, "2", 1110}, true);
    d.enter("w");
    const int blank = inked(d.canvas());
    d.enter("0,0");
    d.enter("10,0");
    ASSERT_EQ(width_preview_right.no, 1);
    ASSERT_EQ(width_preview_left.no, 1);
    EXPECT_TRUE(near_pt(cap_start_right, {0, -2}));
    EXPECT_TRUE(near_pt(cap_start_left, {0, 2}));
    const QImage& c = d.canvas();
    auto ink_at = [&](double x, double y) {
        return (c.pixel(world_to_dev_x(x), world_to_dev_y(y)) & 0xFFFFFF) != 0xFFFFFF;
    };
    EXPECT_TRUE(ink_at(5, -2));   // the right offset
    EXPECT_TRUE(ink_at(5, 2));    // the left offset
    EXPECT_TRUE(ink_at(0, 1));    // the start cap
    EXPECT_FALSE(ink_at(10, 1));  // no end cap before the end
    d.enter("10,10");
    EXPECT_TRUE(ink_at(12, 5));
    EXPECT_TRUE(ink_at(0, 1));
    d.esc();
    d.esc();
    EXPECT_EQ(as_pline(draw_list.first)->segs.no, 0);
    EXPECT_EQ(width_preview_right.no + width_preview_left.no, 0);
    EXPECT_EQ(inked(d.canvas()), blank);
    d.enter("0,10");
    EXPECT_TRUE(near_pt(cap_start_right, {2, 0}));
    EXPECT_TRUE(ink_at(1, 0));
    d.esc();
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(inked(d.canvas()), blank);
    EXPECT_EQ(draw_list.no, 0);
}

TEST_F(PlineCmd, WidthDialogStoresOnOkOnly) {
    CmdDriver d;
    d.start(ID_DRAW_PLINE);
    drive_dialog({1, "1.5", 1, "0", 1111}, true);
    d.enter("W");
    EXPECT_EQ(pline_width_flags, PLINE_WIDTH_RIGHT);
    EXPECT_EQ(pline_width_right, 1.5);
    EXPECT_EQ(pline_width_left, 0.0);
    EXPECT_EQ(pline_cap_kind, PLINE_CAP_ROUND);
    // The prompt shows 0 for the side that is off: left first, then right.
    EXPECT_NE(d.prompt().find(b5("設寬度線(W0,1.5):")), std::string::npos) << big5_to_utf8(d.prompt());
    // Cancel keeps every setting.
    drive_dialog({0, "7", 1, "3", 1109}, false);
    d.enter("w");
    EXPECT_EQ(pline_width_flags, PLINE_WIDTH_RIGHT);
    EXPECT_EQ(pline_width_right, 1.5);
    EXPECT_EQ(pline_width_left, 0.0);
    EXPECT_EQ(pline_cap_kind, PLINE_CAP_ROUND);
    // The dialog opens with the settings.
    set_modal_hook([](QDialog& dlg) {
        EXPECT_TRUE(dlg_ctl<QCheckBox>(&dlg, 1104)->isChecked());
        EXPECT_EQ(dlg_ctl<QLineEdit>(&dlg, 1105)->text(), "1.5");
        EXPECT_FALSE(dlg_ctl<QCheckBox>(&dlg, 1106)->isChecked());
        EXPECT_TRUE(dlg_ctl<QRadioButton>(&dlg, 1111)->isChecked());
        // A distance that is no number keeps the dialog open.
        dlg_ctl<QLineEdit>(&dlg, 1107)->setText("abc");
        dlg_ctl<QPushButton>(&dlg, 1)->click();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        dlg.reject();
        return dlg.result();
    });
    d.enter("w");
    EXPECT_EQ(pline_width_right, 1.5);
    d.esc();
}

}  // namespace
