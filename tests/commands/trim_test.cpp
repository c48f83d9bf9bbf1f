#include "commands/trim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "commands/split.h"
#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/pick.h"

namespace {

using Trim = DrawCmd;

ENODE* stamped(ENODE* e) {
    measure_entity(e);
    stamp_new(e);
    undo_next_serial();
    return e;
}

DPT sp_of(const ENODE* e) { return e->type == ET_PLINE ? as_pline(e)->sp : as_seg(e)->sp; }
DPT ep_of(const ENODE* e) { return e->type == ET_PLINE ? as_pline(e)->ep : as_seg(e)->ep; }

// The lines of the drawing other than the given ones, as (start, end).
std::vector<std::pair<DPT, DPT>> pieces_except(std::initializer_list<const ENODE*> skip) {
    std::vector<std::pair<DPT, DPT>> v;
    for (ENODE* e = draw_list.first; e; e = e->next) {
        bool skipped = false;
        for (const ENODE* s : skip) skipped = skipped || s == e;
        if (!skipped) v.push_back({sp_of(e), ep_of(e)});
    }
    return v;
}

void clear_drawing() {
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    undo_clear();
}

// --- break ---------------------------------------------------------------------------------

// The break command by table: what is left of the line (0,0)-(10,0).
TEST_F(Trim, BreakLine) {
    struct Case {
        const char* name;
        std::vector<std::string> inputs;  // "click x y" or typed text entered
        std::vector<std::pair<DPT, DPT>> left;
        double tol;
    };
    const Case cases[] = {
        {"pick 3, click 7", {"click 3 0", "click 7 0"}, {{{0, 0}, {3, 0}}, {{7, 0}, {10, 0}}}, 0.06},
        {"second point on the pick", {"click 3 0", "click 3 0"}, {{{0, 0}, {3, 0}}, {{3, 0}, {10, 0}}}, 0.06},
        {"second point beyond the end", {"click 3 0", "14,1"}, {{{0, 0}, {3, 0}}}, 0.06},
        {"F: the typed first point, relative second", {"click 3 0", "F", "2,0", "@4,0"},
         {{{0, 0}, {2, 0}}, {{6, 0}, {10, 0}}}, 1e-9},
        {"Enter with nothing typed: no break", {"click 3 0", ""}, {{{0, 0}, {10, 0}}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
        d.start(ID_EDIT_BREAK);
        for (const std::string& in : c.inputs) {
            double x, y;
            if (std::sscanf(in.c_str(), "click %lf %lf", &x, &y) == 2)
                d.click(x, y);
            else
                d.enter(in);
        }
        const auto left = pieces_except({});
        ASSERT_EQ(left.size(), c.left.size());
        for (size_t i = 0; i < left.size(); ++i) {
            EXPECT_TRUE(near_pt(left[i].first, c.left[i].first, c.tol)) << i;
            EXPECT_TRUE(near_pt(left[i].second, c.left[i].second, c.tol)) << i;
        }
        d.esc();
        clear_drawing();
    }
}

// A single preselected entity that was the last pick is broken from its
// pick point; two preselected entities are dropped and a pick is asked.
TEST_F(Trim, BreakPreselection) {
    CmdDriver d;
    ENODE* a = stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
    ENODE* b = stamped(new_line_xy(&draw_list, 0, 10, 10, 10));
    sel_add(&pick_list, a);
    sel_add(&pick_list, b);
    pick_hit = HIT_REC{};
    pick_hit.ent = b;
    pick_hit.pt = DPT{4, 10};
    d.start(ID_EDIT_BREAK);
    EXPECT_EQ(cmd_step, 0);
    EXPECT_EQ(sel_count(&pick_list), 0);
    d.esc();
    sel_add(&pick_list, b);
    pick_hit = HIT_REC{};
    pick_hit.ent = b;
    pick_hit.pt = DPT{4, 10};
    d.start(ID_EDIT_BREAK);
    EXPECT_EQ(cmd_step, 3);
    d.enter("6,10");
    const auto left = pieces_except({a});
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(near_pt(left[0].second, {4, 10}));
    EXPECT_TRUE(near_pt(left[1].first, {6, 10}));
    EXPECT_EQ(cmd_step, 0);  // over again for the next entity
    d.esc();
}

// --- trim ----------------------------------------------------------------------------------

// Boundaries picked, Enter, then the picks: what is left, by table.
TEST_F(Trim, TrimCases) {
    struct Case {
        const char* name;
        std::vector<DPT> bounds_a, bounds_b;  // boundary lines (a[i]-b[i])
        int target;                           // 0 line (0,0)-(10,0), 1 circle r 5, 2 rectangle, 3 polyline
        DPT pick;
        std::vector<std::pair<DPT, DPT>> left;  // of the target
    };
    const Case cases[] = {
        {"between x=3 and x=7", {{3, -5}, {7, -5}}, {{3, 5}, {7, 5}}, 0, {5, 0}, {{{0, 0}, {3, 0}}, {{7, 0}, {10, 0}}}},
        {"up to x=3 from the start", {{3, -5}, {7, -5}}, {{3, 5}, {7, 5}}, 0, {1, 0}, {{{3, 0}, {10, 0}}}},
        {"a boundary at the end only", {{10, -5}}, {{10, 5}}, 0, {5, 0}, {{{0, 0}, {10, 0}}}},
        {"circle crossed twice", {{-10, 0}}, {{10, 0}}, 1, {0, 5}, {{{-5, 0}, {5, 0}}}},
        {"closed rectangle, the part with the start corner", {{4, -2}}, {{4, 7}}, 2, {0, 2}, {{{4, 0}, {4, 5}}}},
        {"closed rectangle, the other part", {{4, -2}}, {{4, 7}}, 2, {10, 2}, {{{4, 5}, {4, 0}}}},
        {"polyline crossed at a vertex", {{5, -5}}, {{5, 5}}, 3, {2, 0}, {{{5, 0}, {10, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        std::vector<ENODE*> bounds;
        for (size_t i = 0; i < c.bounds_a.size(); ++i)
            bounds.push_back(stamped(new_line(&draw_list, c.bounds_a[i], c.bounds_b[i])));
        ENODE* t = nullptr;
        if (c.target == 0) t = new_line_xy(&draw_list, 0, 0, 10, 0);
        if (c.target == 1) t = new_circle_xy(&draw_list, 0, 0, 5);
        if (c.target == 2) t = new_rect_xy(&draw_list, 0, 0, 10, 5);
        if (c.target == 3) {
            PNODE* p = new_pline_xy(&draw_list, 0, 0, 0, 0);
            CREAT_SET_PLINE_XY(p, 5, 0);
            CREAT_SET_PLINE_XY(p, 10, 0);
            t = p;
        }
        stamped(t);
        d.start(ID_EDIT_TRIM);
        for (ENODE* b : bounds) {
            const DPT a = as_seg(b)->sp, e = as_seg(b)->ep;
            d.click(a.x + 0.8 * (e.x - a.x), a.y + 0.8 * (e.y - a.y));
        }
        d.enter();
        ASSERT_EQ(cmd_step, 1);
        d.click(c.pick.x, c.pick.y);
        std::vector<std::pair<DPT, DPT>> left;
        for (ENODE* e = draw_list.first; e; e = e->next) {
            bool is_bound = false;
            for (ENODE* b : bounds) is_bound = is_bound || b == e;
            if (!is_bound) left.push_back({sp_of(e), ep_of(e)});
        }
        ASSERT_EQ(left.size(), c.left.size());
        for (size_t i = 0; i < left.size(); ++i) {
            EXPECT_TRUE(near_pt(left[i].first, c.left[i].first, 1e-6)) << i;
            EXPECT_TRUE(near_pt(left[i].second, c.left[i].second, 1e-6)) << i;
        }
        if (c.target == 2 && c.left.size() == 1) {
            const PNODE* p = as_pline(draw_list.last);
            EXPECT_EQ(p->flags & EF_CLOSED, 0u);
            EXPECT_EQ(p->segs.no, 3);
        }
        d.enter();
        EXPECT_EQ(cur_cmd, 0);
        for (ENODE* b : bounds) EXPECT_EQ(b->flags & EF_SEL_MASK, 0u);
        clear_drawing();
    }
}

// A curve boundary stands for lines by the length of its control polygon.
TEST(TrimBounds, CurveStandsForLines) {
    SNODE* k = new_bezier3_xy(nullptr, 0, 0, 1, 0, 0.5, 0);
    EHEAD out{};
    ehead_init(&out);
    EXPECT_EQ(flatten_curve_lines(&out, k), 12);
    EXPECT_EQ(out.no, 12);
    EXPECT_TRUE(near_pt(as_seg(out.last)->ep, {1, 0}, 0));
    ehead_free(&out);
    free_enode(k);
}

// A boundary trimmed by a pick: its pieces cut from then on, and the part
// that left the drawing cuts nothing (nothing refers to it any more).
TEST_F(Trim, TrimmingABoundaryItself) {
    CmdDriver d;
    ENODE* x3 = stamped(new_line_xy(&draw_list, 3, -5, 3, 5));
    ENODE* x7 = stamped(new_line_xy(&draw_list, 7, -5, 7, 5));
    stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
    ENODE* across = stamped(new_line_xy(&draw_list, 5, -5, 5, 5));
    ENODE* over_piece = stamped(new_line_xy(&draw_list, 1, -5, 1, 5));
    d.start(ID_EDIT_TRIM);
    d.click(3, 4);
    d.click(7, 4);
    d.click(9, 0);
    d.enter();
    d.click(6, 0);  // the horizontal line, itself a boundary
    EXPECT_EQ(pieces_except({x3, x7, across, over_piece}).size(), 2u);
    d.click(5, 2);  // where the line was: no cut
    EXPECT_TRUE(near_pt(as_seg(across)->sp, {5, -5}, 0));
    EXPECT_TRUE(near_pt(as_seg(across)->ep, {5, 5}, 0));
    d.click(1, 2);  // across a piece: cut there
    bool cut = false;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_LINE && near_pt(as_seg(e)->sp, {1, -5}, 1e-9) && near_pt(as_seg(e)->ep, {1, 0}, 1e-9))
            cut = true;
    EXPECT_TRUE(cut);
    d.esc();
    // Undo twice brings all five back.
    EXPECT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(draw_list.no, 5);
}

// A curve cut at a boundary ends on the boundary itself (not where the
// lines standing for the curve cross it), and a sliver too short to cut is
// not left behind as a polyline: the quadratic curve (0,0)-(20,0) with
// control (10,20) against the line x = 5, and against a line just short of
// its end.
TEST_F(Trim, CurveCutEndsOnTheBoundary) {
    struct Case {
        const char* name;
        double x;          // the boundary x = const
        DPT pick;          // on the part removed
        bool piece_left;   // a piece remains past the boundary
    };
    const Case cases[] = {
        {"cut at x = 5", 5, {2, 3.6}, true},
        {"cut at x = 5, the other part", 5, {10, 10}, true},
        {"a sliver at the end", 20 - 4e-5, {10, 10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        ENODE* bound = stamped(new_line_xy(&draw_list, c.x, -5, c.x, 25));
        stamped(new_bezier3_xy(&draw_list, 0, 0, 20, 0, 10, 20));
        d.start(ID_EDIT_TRIM);
        d.click(c.x, 20);
        d.enter();
        d.click(c.pick.x, c.pick.y);
        d.esc();
        int pieces = 0;
        for (ENODE* e = draw_list.first; e; e = e->next) {
            if (e == bound) continue;
            ASSERT_EQ(e->type, ET_PLINE);
            ++pieces;
            const PNODE* p = as_pline(e);
            EXPECT_EQ(p->flags & EF_CLOSED, 0u);
            const DPT at_bound = c.pick.x < c.x ? p->sp : p->ep;
            EXPECT_NEAR(at_bound.x, c.x, 1e-6);
            // On the curve: y = 2 t (1 - t) 20 with x = 20 t.
            const double t = at_bound.x / 20;
            EXPECT_NEAR(at_bound.y, 40 * t * (1 - t), 1e-6);
            EXPECT_GT(pt_dist(p->sp, p->ep), 1e-3);
        }
        EXPECT_EQ(pieces, c.piece_left ? 1 : 0);
        clear_drawing();
    }
}

// The distance from q to the quadratic curve p0-p2 with control p1: the
// nearest of 4000 samples, then narrowed by thirds about it.
double quad_dist(DPT p0, DPT p1, DPT p2, DPT q, double* at = nullptr) {
    auto pt = [&](double t) {
        const double a = (1 - t) * (1 - t), b = 2 * t * (1 - t), c = t * t;
        return DPT{a * p0.x + b * p1.x + c * p2.x, a * p0.y + b * p1.y + c * p2.y};
    };
    auto d = [&](double t) { return std::hypot(pt(t).x - q.x, pt(t).y - q.y); };
    constexpr int kSamples = 4000;
    int best = 0;
    for (int i = 1; i <= kSamples; ++i)
        if (d(double(i) / kSamples) < d(double(best) / kSamples)) best = i;
    double lo = std::max(0, best - 1) / double(kSamples), hi = std::min(kSamples, best + 1) / double(kSamples);
    for (int i = 0; i < 200; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (d(m1) < d(m2))
            hi = m2;
        else
            lo = m1;
    }
    if (at) *at = (lo + hi) / 2;
    return d((lo + hi) / 2);
}

// A curve is cut only where the curve itself meets the boundary: where it
// passes just inside a circle without touching it nothing is cut, and two
// crossings close together near a tangency are both found where they are
// (the curve picked beside them, as the boundary lies within a pick of the
// curve's top).
// Every cut end lies on the curve and on the boundary within 1e-6.
TEST_F(Trim, CurveCutsOnlyWhereTheCurveMeetsTheBoundary) {
    struct Case {
        const char* name;
        DPT p0, p2, p1;               // the quadratic curve: start, end, control
        bool circle;                  // a circle boundary, else a line
        DPT a;                        // circle centre, or line start
        double r;                     // circle radius
        DPT b;                        // line end
        DPT bound_pick, curve_pick;
        std::vector<DPT> cut_ends;    // where the pieces left end at the boundary
    };
    const Case cases[] = {
        {"passing inside a circle it crosses once",
         {9.9799222, 7.56682648}, {24.454634, -0.0195277317}, {11.8125756, 20.5672315},
         true, {15.5748799, 5.65962261}, 7.5934254, {},
         {10.3503609, 11.1700228}, {10.3437412, 9.43733577},
         {{22.633, 2.859}}},
        {"the first of two crossings 0.063 apart on a line under the top",
         {0, 0}, {20, 0}, {10, 20}, false, {-5, 10 - 1e-4}, 0, {25, 10 - 1e-4},
         {20, 10 - 1e-4}, {3, 5.1}, {{10 - 0.0316228, 10 - 1e-4}}},
        {"the second of them",
         {0, 0}, {20, 0}, {10, 20}, false, {-5, 10 - 1e-4}, 0, {25, 10 - 1e-4},
         {20, 10 - 1e-4}, {17, 5.1}, {{10 + 0.0316228, 10 - 1e-4}}},
        {"the first of two crossings 0.045 apart on a circle over the top",
         {0, 0}, {20, 0}, {10, 20}, true, {10, 15}, 5.0001, {},
         {15.0001, 15}, {3, 5.1}, {{10 - 0.0223596, 10 - 5e-5}}},
        {"the second of them",
         {0, 0}, {20, 0}, {10, 20}, true, {10, 15}, 5.0001, {},
         {15.0001, 15}, {17, 5.1}, {{10 + 0.0223596, 10 - 5e-5}}},
        {"a line missing the top by 1e-4 cuts nothing",
         {0, 0}, {20, 0}, {10, 20}, false, {-5, 10 + 1e-4}, 0, {25, 10 + 1e-4},
         {20, 10 + 1e-4}, {3, 5.1}, {}},
        {"a circle missing the top by 1e-4 cuts nothing",
         {0, 0}, {20, 0}, {10, 20}, true, {10, 15}, 4.9999, {},
         {14.9999, 15}, {3, 5.1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        ENODE* bound = c.circle ? static_cast<ENODE*>(new_circle(&draw_list, c.a, c.r))
                                : static_cast<ENODE*>(new_line(&draw_list, c.a, c.b));
        stamped(bound);
        ENODE* curve = stamped(new_bezier3(&draw_list, c.p0, c.p2, c.p1));
        d.start(ID_EDIT_TRIM);
        d.click(c.bound_pick.x, c.bound_pick.y);
        d.enter();
        ASSERT_EQ(cmd_step, 1);
        d.click(c.curve_pick.x, c.curve_pick.y);
        d.esc();
        auto bound_dist = [&](DPT q) {
            if (c.circle) return std::fabs(pt_dist(q, c.a) - c.r);
            DPT f;
            LINE_EQ l;
            line_eq(c.a, c.b, &l);
            foot_pt(q, l, &f);
            return pt_dist(q, f);
        };
        std::vector<DPT> ends;
        for (ENODE* e = draw_list.first; e; e = e->next) {
            if (e == bound || e == curve) continue;
            ASSERT_EQ(e->type, ET_PLINE);
            for (DPT q : {as_pline(e)->sp, as_pline(e)->ep})
                if (pt_dist(q, c.p0) > 1e-9 && pt_dist(q, c.p2) > 1e-9) ends.push_back(q);
        }
        if (c.cut_ends.empty()) {
            EXPECT_TRUE(ends.empty());
            EXPECT_EQ(draw_list.last, curve);
        }
        ASSERT_EQ(ends.size(), c.cut_ends.size());
        for (size_t i = 0; i < ends.size(); ++i) {
            EXPECT_LE(bound_dist(ends[i]), 1e-6) << i;
            EXPECT_LE(quad_dist(c.p0, c.p1, c.p2, ends[i]), 1e-6) << i;
            bool listed = false;
            for (DPT w : c.cut_ends) listed = listed || near_pt(ends[i], w, 2e-3);
            EXPECT_TRUE(listed) << "(" << ends[i].x << "," << ends[i].y << ")";
        }
        clear_drawing();
    }
}

}  // namespace
