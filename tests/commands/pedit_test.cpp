#include "commands/pedit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/pedit_replace.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/qt/dc.h"
#include "tests/commands/draw_fixture.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/workarea.h"

namespace {

using PeditCmd = DrawCmd;

constexpr double kPi = 3.14159265358979323846;

// A polyline through the points, of lines, stamped into draw_list.
PNODE* zigzag(const std::vector<DPT>& pts, bool closed = false) {
    PNODE* p = new_pline(&draw_list, pts[0], pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) CREAT_SET_PLINE(p, pts[i]);
    if (closed) {
        CREAT_SET_PLINE(p, pts[0]);
        p->flags |= EF_CLOSED;
    }
    measure_entity(p);
    stamp_new(p);
    undo_next_serial();
    return p;
}

// Six segments: nodes 0..6 at x = 0, 5, .. 30 alternating y = 0 and 5.
PNODE* six_segments() {
    std::vector<DPT> pts;
    for (int i = 0; i <= 6; ++i) pts.push_back(DPT{5.0 * i, i % 2 ? 5.0 : 0.0});
    return zigzag(pts);
}

DPT node(const PNODE* p, int i) {
    DPT q{};
    pnode_node_pt(p, i, &q);
    return q;
}

std::vector<int> seg_types(const PNODE* p) {
    std::vector<int> v;
    const ENODE* s = p->segs.first;
    for (int i = 0; i < p->segs.no; ++i, s = s->next) v.push_back(s->type);
    return v;
}

const SNODE* seg(const PNODE* p, int i) { return as_seg(pline_nth_seg(const_cast<PNODE*>(p), i)); }

// Starts an edit command and takes the polyline with a click on node 0.
void start_on(CmdDriver& d, int id, const PNODE* p) {
    d.start(id);
    const DPT q = node(p, 0);
    d.click(q.x, q.y);
}

void click_node(CmdDriver& d, const PNODE* p, int i) {
    const DPT q = node(p, i);
    d.click(q.x, q.y);
}

// --- picking nodes --------------------------------------------------------------------------

// The start of a closed polyline is node 0, never n; of two nodes nearer
// than marker_size the lower index wins; control points come with their
// part; null and other entities give -2 and -3.
TEST_F(PeditCmd, FindNodeTakesTheLowestIndex) {
    PNODE* closed = zigzag({{0, 0}, {10, 0}, {10, 10}}, true);
    const double near = marker_size * 0.4;
    PNODE* close_nodes = zigzag({{0, 20}, {10, 20}, {10 + near, 20}, {20, 20}});
    PNODE* curve = new_pline_xy(nullptr, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(curve, 10, 0);
    CREAT_SET_PBEZ4_XY(curve, 20, 0, 12, 5, 18, 5);
    SNODE* line = new_line_xy(nullptr, 0, 0, 1, 1);
    struct Case {
        const char* name;
        const PNODE* p;
        DPT at;
        int node;
        int part;
    };
    const Case cases[] = {
        {"closed start", closed, {0, 0}, 0, 0},
        {"closed middle node", closed, {10, 10}, 2, 0},
        {"nodes nearer than marker_size", close_nodes, {10 + near * 0.5, 20}, 1, 0},
        {"off every node", closed, {5, 5}, -1, 0},
        {"first control point", curve, {12, 5}, 1, 1},
        {"second control point", curve, {18, 5}, 1, 2},
        {"node before control point", curve, {20, 0}, 2, 0},
        {"null", nullptr, {0, 0}, -2, 0},
        {"not a polyline", reinterpret_cast<const PNODE*>(static_cast<ENODE*>(line)), {0, 0}, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int part = -9;
        EXPECT_EQ(find_pnode_node_at(c.p, c.at, &part), c.node);
        if (c.node >= 0) {
            EXPECT_EQ(part, c.part);
        }
        if (c.part == 0) {
            EXPECT_EQ(find_pnode_node(c.p, c.at), c.node);
        }
    }
    free_enode(curve);
    free_enode(line);
}

// Moving an arc's ends keeps its sweep and direction; other types give 0.
TEST(PeditGeometry, ArcCentreKeepsSweep) {
    for (int type : {ET_ARC_CCW, ET_ARC_CW}) {
        SCOPED_TRACE(type);
        // A quarter arc about the origin from (10, 0) to (0, 10) (counter-
        // clockwise) or from (0, 10) to (10, 0) (clockwise) ...
        const DPT sp = type == ET_ARC_CCW ? DPT{10, 0} : DPT{0, 10};
        const DPT ep = type == ET_ARC_CCW ? DPT{0, 10} : DPT{10, 0};
        DPT c{};
        // ... moved by (5, 5) keeps its centre at (5, 5).
        EXPECT_EQ(arc_center_keep_sweep(type, sp, ep, {0, 0}, {sp.x + 5, sp.y + 5}, {ep.x + 5, ep.y + 5}, &c), type);
        EXPECT_TRUE(near_pt(c, {5, 5}, 1e-9));
    }
    DPT c{};
    EXPECT_EQ(arc_center_keep_sweep(ET_LINE, {0, 0}, {1, 0}, {0, 0}, {0, 0}, {1, 0}, &c), 0);
    DPT t{};
    arc_tangent_dir({2, 0}, ET_ARC_CCW, &t);
    EXPECT_TRUE(near_pt(t, {0, 1}));
    arc_tangent_dir({2, 0}, ET_ARC_CW, &t);
    EXPECT_TRUE(near_pt(t, {0, -1}));
}

// --- straighten ----------------------------------------------------------------------------

// Nodes 1 and 4 of six segments, picked either way: segments 0, a line
// from node 1 to node 4, 4 and 5, cusp nodes at both ends of the line, one
// undo step that brings back the whole polyline; the command goes on at
// its first node.
TEST_F(PeditCmd, StraightenReplacesThePartBetweenTheNodes) {
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "picked 4 then 1" : "picked 1 then 4");
        CmdDriver d;
        PNODE* p = six_segments();
        const std::vector<DPT> before = {node(p, 0), node(p, 1), node(p, 4), node(p, 5), node(p, 6)};
        // Kinds at nodes 1 and 4 (segments 0 and 3) and at node 5.
        pline_nth_seg(p, 0)->flags |= NODE_KIND_SMOOTH;
        pline_nth_seg(p, 3)->flags |= NODE_KIND_SYMMETRIC;
        pline_nth_seg(p, 4)->flags |= NODE_KIND_SMOOTH;
        start_on(d, ID_PEDIT_LINE, p);
        EXPECT_EQ(cmd_step, PEDIT_STEP_NODE1);
        EXPECT_EQ(pedit_pline, p);
        click_node(d, p, reverse ? 4 : 1);
        EXPECT_EQ(cmd_step, PEDIT_STEP_NODE2);
        click_node(d, p, reverse ? 1 : 4);
        ASSERT_EQ(p->segs.no, 4);
        EXPECT_EQ(seg_types(p), (std::vector<int>{ET_LINE, ET_LINE, ET_LINE, ET_LINE}));
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(near_pt(node(p, i), before[static_cast<size_t>(i)], 0));
        EXPECT_TRUE(near_pt(seg(p, 1)->sp, before[1], 0));
        EXPECT_EQ(pline_nth_seg(p, 0)->flags & EF_NODE_KIND_MASK, 0u);
        EXPECT_EQ(pline_nth_seg(p, 1)->flags & EF_NODE_KIND_MASK, 0u);
        EXPECT_EQ(pline_nth_seg(p, 2)->flags & EF_NODE_KIND_MASK, NODE_KIND_SMOOTH);
        EXPECT_EQ(cur_cmd, ID_PEDIT_LINE);
        EXPECT_EQ(cmd_step, PEDIT_STEP_NODE1);
        EXPECT_EQ(undo_last(d.dc()), 1);
        ASSERT_EQ(draw_list.no, 1);
        const PNODE* back = as_pline(draw_list.first);
        EXPECT_EQ(back->segs.no, 6);
        EXPECT_EQ(pline_nth_seg(const_cast<PNODE*>(back), 3)->flags & EF_NODE_KIND_MASK, NODE_KIND_SYMMETRIC);
        d.esc();
        EXPECT_EQ(cur_cmd, 0);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// Straightening from node 0 keeps the start point; the same node twice or
// a pick off the nodes beeps and changes nothing.
TEST_F(PeditCmd, StraightenFromTheStart) {
    CmdDriver d;
    PNODE* p = six_segments();
    start_on(d, ID_PEDIT_LINE, p);
    click_node(d, p, 2);
    click_node(d, p, 2);
    EXPECT_EQ(p->segs.no, 6);
    EXPECT_EQ(cmd_step, PEDIT_STEP_NODE2);
    d.click(40, 30);
    EXPECT_EQ(p->segs.no, 6);
    click_node(d, p, 0);
    ASSERT_EQ(p->segs.no, 5);
    EXPECT_TRUE(near_pt(p->sp, {0, 0}, 0));
    EXPECT_TRUE(near_pt(seg(p, 0)->sp, {0, 0}, 0));
    EXPECT_TRUE(near_pt(seg(p, 0)->ep, {10, 0}, 0));
}

// --- arcs -------------------------------------------------------------------------------------

// Five nodes on a circle of r 10 under a half turn give that arc; node 0
// picked twice on a closed polyline turns it into the circle fitted to it,
// and undo brings the polyline back.
TEST_F(PeditCmd, ThreePointArcAutomatic) {
    CmdDriver d;
    std::vector<DPT> pts{{0, -10}};
    for (int k = 0; k < 5; ++k) {
        const double a = (10.0 + 40.0 * k) * kPi / 180.0;
        pts.push_back(DPT{20 + 10 * std::cos(a), 10 + 10 * std::sin(a)});
    }
    pts.push_back(DPT{0, 30});
    PNODE* p = zigzag(pts);
    start_on(d, ID_PEDIT_ARC3, p);
    click_node(d, p, 1);
    click_node(d, p, 5);
    ASSERT_EQ(seg_types(p), (std::vector<int>{ET_LINE, ET_ARC_CCW, ET_LINE}));
    const SNODE* arc = seg(p, 1);
    EXPECT_TRUE(near_pt(arc->cp, {20, 10}, 1e-9));
    EXPECT_TRUE(near_pt(arc->sp, pts[1], 0));
    EXPECT_TRUE(near_pt(arc->ep, pts[5], 0));
    EXPECT_EQ(cmd_step, PEDIT_STEP_NODE1);
    d.esc();

    CmdDriver d2;
    PNODE* sq = zigzag({{30, 20}, {40, 20}, {40, 30}, {30, 30}}, true);
    sq->layer = 0;
    sq->color = 5;
    start_on(d2, ID_PEDIT_ARC3, sq);
    click_node(d2, sq, 0);
    click_node(d2, sq, 0);
    ASSERT_EQ(draw_list.no, 2);
    ASSERT_EQ(draw_list.last->type, ET_CIRCLE);
    const CNODE* c = as_circle(draw_list.last);
    EXPECT_TRUE(near_pt(c->cp, {35, 25}, 1e-12));
    EXPECT_NEAR(c->rad, std::sqrt(50.0), 1e-12);
    EXPECT_EQ(c->color, 5);
    EXPECT_EQ(pedit_pline, nullptr);
    EXPECT_EQ(cmd_step, PEDIT_STEP_PLINE);
    EXPECT_EQ(cur_cmd, ID_PEDIT_ARC3);
    d2.esc();
    EXPECT_EQ(undo_last(d2.dc()), 1);
    ASSERT_EQ(draw_list.no, 2);
    EXPECT_EQ(draw_list.last->type, ET_PLINE);
    EXPECT_EQ(as_pline(draw_list.last)->segs.no, 4);
}

// The fitted and half-circle directions by table.
TEST_F(PeditCmd, ArcDirections) {
    // Nodes on the upper half of a circle about (0, 0), run left to right:
    // a clockwise arc.
    std::vector<DPT> upper;
    for (int k = 0; k <= 4; ++k) {
        const double a = kPi - kPi / 4 * k;
        upper.push_back(DPT{10 * std::cos(a), 10 * std::sin(a)});
    }
    PNODE* p = zigzag(upper);
    DPT c{};
    EXPECT_EQ(fit_arc_nodes(p, 1, 3, &c), ET_ARC_CW);
    EXPECT_TRUE(near_pt(c, {0, 0}, 1e-9));
    EXPECT_EQ(fit_arc_nodes(p, 0, 3, &c), ET_ARC_CW);
    EXPECT_TRUE(near_pt(c, {0, 0}, 1e-9));
    EXPECT_EQ(fit_arc_nodes(p, 0, 1, &c), -1);
    EXPECT_EQ(half_circle_dir(p, 0, 4, &c), ET_ARC_CW);
    EXPECT_TRUE(near_pt(c, {0, 0}, 1e-9));
    EXPECT_EQ(half_circle_dir(p, 0, 1, &c), -1);  // a single line
    PNODE* flat = zigzag({{0, 0}, {5, 0}, {10, 0}});
    EXPECT_EQ(fit_arc_nodes(flat, 0, 2, &c), 0);
    EXPECT_EQ(half_circle_dir(flat, 0, 2, &c), 0);
    // A single curve: the half circle bulges to its control point's side.
    PNODE* curve = new_pline_xy(nullptr, 0, 0, 0, 0);
    CREAT_SET_PBEZ3_XY(curve, 10, 0, 5, 4);
    CREAT_SET_PBEZ4_XY(curve, 20, 0, 12, -4, 18, 4);
    EXPECT_EQ(half_circle_dir(curve, 0, 1, &c), ET_ARC_CW);
    EXPECT_EQ(half_circle_dir(curve, 1, 2, &c), ET_ARC_CCW);
    EXPECT_TRUE(near_pt(c, {15, 0}));
    free_enode(curve);
}

// While 33302 waits for its second node, choosing 33303 keeps the first
// node and changes only the title in the prompt; choosing another edit
// command goes on with the same polyline at its first node.
TEST_F(PeditCmd, SwitchingCommandsKeepsThePolyline) {
    set_menu_text_lookup([](int id, std::string& out) {
        if (id == ID_PEDIT_ARC2) out = utf8_to_big5("二點弧");
        else if (id == ID_PEDIT_ARC3) out = utf8_to_big5("三點弧(&A)");
        else if (id == ID_PEDIT_BEZIER4) out = utf8_to_big5("四點曲線(&Z)");
        else return false;
        return true;
    });
    struct Unhook {
        ~Unhook() { set_menu_text_lookup(nullptr); }
    } unhook;
    CmdDriver d;
    PNODE* p = six_segments();
    start_on(d, ID_PEDIT_ARC2, p);
    click_node(d, p, 2);
    ASSERT_EQ(cmd_step, PEDIT_STEP_NODE2);
    EXPECT_EQ(d.prompt(), b5("多重線編修(二點弧) 點取第2節點:"));
    EXPECT_EQ(start_pline_edit(ID_PEDIT_ARC3, d.dc()), 2);
    EXPECT_EQ(cur_cmd, ID_PEDIT_ARC3);
    EXPECT_EQ(cmd_step, PEDIT_STEP_NODE2);
    EXPECT_EQ(pedit_node1, 2);
    EXPECT_EQ(d.prompt(), b5("多重線編修(三點弧) 點取第2節點:"));
    EXPECT_EQ(start_pline_edit(ID_PEDIT_BEZIER4, d.dc()), 2);
    EXPECT_EQ(cur_cmd, ID_PEDIT_BEZIER4);
    EXPECT_EQ(cmd_step, PEDIT_STEP_NODE1);
    EXPECT_EQ(pedit_pline, p);
    EXPECT_EQ(d.prompt(), b5("多重線編修(四點曲線) 點取第1節點:"));
    d.esc();
}

// --- curves --------------------------------------------------------------------------------

// 33305 picked from the higher to the lower node: the first control point
// belongs to the node picked first, the end of the new segment.
TEST_F(PeditCmd, FourPointCurveFollowsThePickOrder) {
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "high to low" : "low to high");
        CmdDriver d;
        PNODE* p = six_segments();
        start_on(d, ID_PEDIT_BEZIER4, p);
        click_node(d, p, reverse ? 3 : 1);
        click_node(d, p, reverse ? 1 : 3);
        d.click(12, 20);
        d.click(4, 20);
        ASSERT_EQ(seg_types(p), (std::vector<int>{ET_LINE, ET_BEZIER4, ET_LINE, ET_LINE, ET_LINE}));
        const SNODE* b = seg(p, 1);
        const DPT first{12, 20}, second{4, 20};
        EXPECT_TRUE(near_pt(reverse ? b->cp2 : b->cp, first, 0.1));
        EXPECT_TRUE(near_pt(reverse ? b->cp : b->cp2, second, 0.1));
        EXPECT_TRUE(near_pt(b->sp, {5, 5}, 0));
        EXPECT_TRUE(near_pt(b->ep, {15, 5}, 0));
        d.esc();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
    }
}

// 33304: the control point given; Enter at the control point step takes
// the node picks back without a change.
TEST_F(PeditCmd, ThreePointCurveAndEnter) {
    // No cross marks at the accepted points: they are no part of the
    // drawing.
    set_blip_mode_fn(+[] { return 0; });
    struct Unhook {
        ~Unhook() { set_blip_mode_fn(nullptr); }
    } unhook;
    CmdDriver d;
    PNODE* p = six_segments();
    start_on(d, ID_PEDIT_BEZIER3, p);
    click_node(d, p, 4);
    click_node(d, p, 2);
    EXPECT_EQ(cmd_step, PEDIT_STEP_POINT);
    d.move(15, 20);
    d.enter();
    EXPECT_EQ(cmd_step, PEDIT_STEP_NODE1);
    EXPECT_EQ(p->segs.no, 6);
    click_node(d, p, 4);
    click_node(d, p, 2);
    d.move(15, 18);
    // The view painted afresh (the previews are off the screen) and the
    // command told so, as the view does for the polyline edits.
    d.canvas().fill(to_qcolor(bg_color));
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, d.dc());
    rb_drawn = 0;
    cmd_dispatch(CMD_REPAINT, d.dc());
    d.move(15, 19);
    d.click(15, 20);
    ASSERT_EQ(p->segs.no, 5);
    EXPECT_EQ(seg(p, 2)->type, ET_BEZIER3);
    EXPECT_TRUE(near_pt(seg(p, 2)->cp, {15, 20}, 0.1));
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    // The exclusive-or previews and the node display left nothing behind:
    // a fresh rendering of the drawing has the same pixels.
    QImage fresh(d.canvas().size(), d.canvas().format());
    fresh.fill(to_qcolor(bg_color));
    Dc fdc(&fresh);
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, &fdc);
    EXPECT_TRUE(fresh == d.canvas());
}

// --- display -------------------------------------------------------------------------------

// The first control point of a four-point curve is drawn in the curve
// colour when its node is smooth, in the line colour when it is a cusp.
TEST_F(PeditCmd, HandleColourFollowsNodeKind) {
    CmdDriver d;
    PNODE* p = new_pline_xy(&draw_list, 0, 0, 0, 0);
    CREAT_SET_PBEZ4_XY(p, 10, 0, 2, 6, 8, 6);
    CREAT_SET_PBEZ4_XY(p, 20, 0, 12, -6, 18, -6);
    // The control point at (12, -6) is attached to node 1.  The bottom edge
    // of its square (the dotted handle comes from above) gives its colour.
    auto square_colour = [&]() -> QRgb {
        const int x = world_to_dev_x(12);
        for (int y = world_to_dev_y(-6) + 1; y <= world_to_dev_y(-6) + 5; ++y)
            if ((d.canvas().pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) return d.canvas().pixel(x, y) & 0xFFFFFF;
        return 0xFFFFFF;
    };
    for (uint32_t kind : {NODE_KIND_SMOOTH, 0u}) {
        SCOPED_TRACE(kind);
        d.canvas().fill(Qt::white);
        pline_nth_seg(p, 0)->flags = (pline_nth_seg(p, 0)->flags & ~EF_NODE_KIND_MASK) | kind;
        draw_pnode_edit(p, highlight_color(), d.dc());
        EXPECT_EQ(square_colour(), to_qcolor(kind ? curve_edit_color : line_edit_color).rgb() & 0xFFFFFF);
    }
    draw_pnode_edit(p, bg_color, d.dc());
    EXPECT_EQ(square_colour(), to_qcolor(bg_color).rgb() & 0xFFFFFF);
}

}  // namespace
