/*
 * Checks how breaking an entity between two points changes the drawing, which pieces remain, and
 * what a single undo brings back. The fixture tests build entities in the shared draw_list, run
 * break_entity on them, and read the list and undo state afterwards, so list and history must be
 * emptied between rounds. Two further tests work without the drawing: one runs the
 * nearest-parameter search on bare cubic coefficients, the other copies parts of a polyline into a
 * local list. Curved results are judged by sampling them densely and measuring distances to the
 * samples.
 */
#include "commands/split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"

namespace {

using Split = DrawCmd;

// Returns the entity it was given, so a constructor call can be wrapped in place.
ENODE* stamped(ENODE* e) {
    measure_entity(e);
    stamp_new(e);
    undo_next_serial();
    return e;
}

SNODE* seg(PNODE* p, int i) { return as_seg(pline_nth_seg(p, i)); }

// Dense points of a polyline of lines and cubics.
std::vector<DPT> trace(const PNODE* p) {
    // The start point goes in once; each segment then adds its points for parameters 1/400 to 1,
    // because its own start is already the last point in the list. Two segments therefore give 801
    // points.
    std::vector<DPT> pts{p->sp};
    for (const ENODE* s = p->segs.first; s; s = s->next) {
        DPT st;
        seg_start_pt(p, s, &st);
        CUBIC_COEFFS c;
        if (s->type == ET_BEZIER4) {
            cubic_coeffs(st, as_seg(s)->cp, as_seg(s)->cp2, as_seg(s)->ep, &c);
            for (int i = 1; i <= 400; ++i) {
                DPT q;
                cubic_point(i / 400.0, c, &q);
                pts.push_back(q);
            }
        } else {
            // Any type other than ET_BEZIER4 is sampled along the straight chord to its ep, so a
            // polyline with arcs must not be passed in.
            for (int i = 1; i <= 400; ++i) {
                const double t = i / 400.0;
                pts.push_back({st.x + (as_seg(s)->ep.x - st.x) * t, st.y + (as_seg(s)->ep.y - st.y) * t});
            }
        }
    }
    return pts;
}

// Distance from q to the chain of chords between neighbouring points. Fewer than two points leave
// no chord, and the result stays 1e300.
double dist_to(const std::vector<DPT>& pts, DPT q) {
    double best = 1e300;
    for (size_t i = 1; i < pts.size(); ++i) {
        DPT f;
        const int on = foot_on_seg(q, pts[i - 1], pts[i], &f);
        // The foot counts only with result 3; otherwise the nearer chord end is taken. For the
        // chord (0,0)-(10,0) and q = (12,0), the foot on the extended line would give 0, while the
        // end gives the true distance 2.
        const double d = on == 3 ? pt_dist(q, f) : std::min(pt_dist(q, pts[i - 1]), pt_dist(q, pts[i]));
        best = std::min(best, d);
    }
    return best;
}

// The cases of a line, a circle and a closed rectangle by table: the
// result, what remains and where.
TEST_F(Split, LineCircleRectangle) {
    struct Piece {
        int type;
        DPT sp, ep;
    };
    // One row: the entity to build, the two break points, the expected result code and the
    // remaining pieces in list order.
    struct Case {
        const char* name;
        int make;  // 0 line, 1 circle, 2 rectangle
        DPT p1, p2;
        int result;
        std::vector<Piece> pieces;
    };
    // For the line, the order of the break points makes no difference. For the circle it does: the
    // part running counterclockwise from the first point to the second goes, so (5,0) then (0,5)
    // leaves three quarters and the swapped order leaves one quarter.
    const Case cases[] = {
        {"line between 2 and 5", 0, {2, 0}, {5, 0}, SPLIT_BOTH, {{ET_LINE, {0, 0}, {2, 0}}, {ET_LINE, {5, 0}, {10, 0}}}},
        {"line between 5 and 2", 0, {5, 0}, {2, 0}, SPLIT_BOTH, {{ET_LINE, {0, 0}, {2, 0}}, {ET_LINE, {5, 0}, {10, 0}}}},
        {"line cut at 4", 0, {4, 0}, {4, 0}, SPLIT_BOTH, {{ET_LINE, {0, 0}, {4, 0}}, {ET_LINE, {4, 0}, {10, 0}}}},
        {"line at its start only", 0, {0, 0}, {0, 0}, SPLIT_NOTHING, {{ET_LINE, {0, 0}, {10, 0}}}},
        {"line from 3 to beyond its end", 0, {3, 0}, {14, 1}, SPLIT_HEAD, {{ET_LINE, {0, 0}, {3, 0}}}},
        {"line end to end", 0, {0, 0}, {10, 0}, SPLIT_ALL, {}},
        {"circle (5,0) then (0,5)", 1, {5, 0}, {0, 5}, SPLIT_OPENED, {{ET_ARC_CCW, {0, 5}, {5, 0}}}},
        {"circle (0,5) then (5,0)", 1, {0, 5}, {5, 0}, SPLIT_OPENED, {{ET_ARC_CCW, {5, 0}, {0, 5}}}},
        {"closed rectangle, first and third sides", 2, {4, 0}, {6, 5}, SPLIT_BOTH, {{ET_PLINE, {6, 5}, {4, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One neighbour is created before the entity and one after it, to show that both keep
        // their places while the pieces go behind them.
        ENODE* other = stamped(new_line_xy(&draw_list, 0, 20, 5, 20));
        ENODE* e = nullptr;
        if (c.make == 0) e = new_line_xy(&draw_list, 0, 0, 10, 0);
        if (c.make == 1) e = new_circle_xy(&draw_list, 0, 0, 5);
        if (c.make == 2) e = new_rect_xy(&draw_list, 0, 0, 10, 5);
        stamped(e);
        ENODE* after = stamped(new_line_xy(&draw_list, 0, 30, 5, 30));
        const int old_id = e->id;
        // With the creation steps cleared from the history, can_undo() afterwards tells only
        // whether the break itself recorded something.
        undo_clear_keep_ids();
        ASSERT_EQ(break_entity(e, c.p1, c.p2, nullptr), c.result);
        std::vector<ENODE*> all = entities();
        if (c.result == SPLIT_NOTHING) {
            ASSERT_EQ(all.size(), 3u);
            EXPECT_EQ(all[1], e);
            EXPECT_EQ(can_undo(), 0);
        } else {
            // The pieces come last, with new ids; one undo step.
            ASSERT_EQ(all.size(), 2 + c.pieces.size());
            EXPECT_EQ(all[0], other);
            EXPECT_EQ(all[1], after);
            for (size_t i = 0; i < c.pieces.size(); ++i) {
                ENODE* n = all[2 + i];
                ASSERT_EQ(n->type, c.pieces[i].type) << i;
                EXPECT_GT(n->id, after->id);
                // Polylines and single segments keep their end points in different node types, so
                // the cast has to follow the type.
                const DPT sp = n->type == ET_PLINE ? as_pline(n)->sp : as_seg(n)->sp;
                const DPT ep = n->type == ET_PLINE ? as_pline(n)->ep : as_seg(n)->ep;
                EXPECT_TRUE(near_pt(sp, c.pieces[i].sp, 1e-9)) << i;
                EXPECT_TRUE(near_pt(ep, c.pieces[i].ep, 1e-9)) << i;
                if (n->type == ET_ARC_CCW) {
                    EXPECT_TRUE(near_pt(as_seg(n)->cp, {0, 0}, 1e-12));
                }
                if (n->type == ET_PLINE) {
                    // Through the old start corner: 6,5 -> 0,5 -> 0,0 -> 4,0.
                    PNODE* p = as_pline(n);
                    EXPECT_EQ(p->flags & EF_CLOSED, 0u);
                    ASSERT_EQ(p->segs.no, 3);
                    EXPECT_TRUE(near_pt(seg(p, 0)->ep, {0, 5}));
                    EXPECT_TRUE(near_pt(seg(p, 1)->ep, {0, 0}));
                }
            }
            // One undo must restore the entity to its old place between the neighbours with its
            // old id, and leave nothing more to undo.
            EXPECT_EQ(undo_last(nullptr), 1);
            all = entities();
            ASSERT_EQ(all.size(), 3u);
            EXPECT_EQ(all[1]->id, old_id);
            EXPECT_EQ(can_undo(), 0);
        }
        // All rows share one fixture, so leftovers from this row would upset the next row's sizes
        // and indexes.
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// A cubic broken in its middle: two polylines from its start to the curve
// point nearest the first break point and from the one nearest the second
// to its end, each within the fitter's limit of the curve.
TEST_F(Split, CubicBrokenInTheMiddle) {
    const DPT p0{0, 0}, c1{3, 12}, c2{9, -12}, p3{12, 0};  // S-shaped
    // The constructor takes both ends first and then the control points, whereas cubic_coeffs
    // takes start, control, control, end.
    ENODE* e = stamped(new_bezier4(&draw_list, p0, p3, c1, c2));
    CUBIC_COEFFS c;
    curve_coeffs(e, &c);
    // These come to q1 = (4.656, 1.728) and q2 = (7.344, -1.728). The break receives them in
    // reverse, yet the head must still end near q1 and the tail start near q2.
    DPT q1, q2;
    cubic_point(0.4, c, &q1);
    cubic_point(0.6, c, &q2);
    // Slightly off the curve: the pieces end on it.
    ASSERT_EQ(break_entity(e, {q2.x, q2.y + 0.0003}, {q1.x + 0.0003, q1.y}, nullptr), SPLIT_BOTH);
    ASSERT_EQ(draw_list.no, 2);
    ASSERT_EQ(draw_list.first->type, ET_PLINE);
    ASSERT_EQ(draw_list.last->type, ET_PLINE);
    PNODE* head = as_pline(draw_list.first);
    PNODE* tail = as_pline(draw_list.last);
    EXPECT_TRUE(near_pt(head->sp, p0, 1e-12));
    EXPECT_TRUE(near_pt(tail->ep, p3, 1e-12));
    // The break points lie 0.0003 off the curve, so the nearest curve point can be at most 0.0006
    // from q1 or q2; the rest of the tolerance is left for the search and the fit.
    EXPECT_LT(pt_dist(head->ep, q1), 0.002);
    EXPECT_LT(pt_dist(tail->sp, q2), 0.002);
    for (const ENODE* s = head->segs.first; s; s = s->next) EXPECT_TRUE(s->type == ET_BEZIER4 || s->type == ET_LINE);
    struct Piece {
        PNODE* p;
        double t1, t2;
    };
    // Each piece is paired with the parameter range of the original cubic it must cover; 21 points
    // of that range are measured against its trace.
    for (const Piece& pc : {Piece{head, 0, 0.4}, Piece{tail, 0.6, 1}}) {
        const std::vector<DPT> pts = trace(pc.p);
        for (int i = 0; i <= 20; ++i) {
            DPT q;
            cubic_point(pc.t1 + (pc.t2 - pc.t1) * i / 20.0, c, &q);
            EXPECT_LT(dist_to(pts, q), std::sqrt(0.1)) << i;
        }
    }
}

// The parameter search on S-shaped cubics agrees with dense sampling for
// points on the curve, and names its ends.
TEST(SplitSearch, NearestParamOnSCurves) {
    const DPT curves[][4] = {
        {{0, 0}, {3, 12}, {9, -12}, {12, 0}},
        {{0, 0}, {10, 10}, {-5, 10}, {5, 0}},
        {{-4, 2}, {8, -9}, {1, 14}, {7, -3}},
    };
    for (const auto& k : curves) {
        CUBIC_COEFFS c;
        cubic_coeffs(k[0], k[1], k[2], k[3], &c);
        // The ends are left out because they return 1 and 2 instead of 3, and are checked after
        // the loop.
        for (int i = 1; i < 50; ++i) {
            DPT p;
            cubic_point(i / 50.0, c, &p);
            double t = -1;
            const int r = curve_nearest_param(&t, p, c, 0, 1);
            DPT q;
            cubic_point(t, c, &q);
            double dense = 1e300;
            for (int j = 0; j <= 20000; ++j) {
                DPT s;
                cubic_point(j / 20000.0, c, &s);
                dense = std::min(dense, pt_dist(s, p));
            }
            EXPECT_EQ(r, 3) << i;
            // Distances are compared, not parameters: the second curve crosses itself, so one
            // point there can belong to two parameters.
            EXPECT_LT(std::fabs(pt_dist(q, p) - dense), 0.001) << i;
        }
        double t = -1;
        EXPECT_EQ(curve_nearest_param(&t, k[0], c, 0, 1), 1);
        EXPECT_EQ(t, 0);
        EXPECT_EQ(curve_nearest_param(&t, k[3], c, 0, 1), 2);
        EXPECT_EQ(t, 1);
    }
}

// Polyline copies: head, tail and a middle piece over lines and an arc.
TEST(SplitCopies, HeadTailPiece) {
    // Built outside any list, hence the separate free_enode at the end. The arc runs
    // counterclockwise from (10,0) about (15,0) to (20,0), so it passes below the axis through
    // (15,-5).
    PNODE* p = new_pline_xy(nullptr, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 10, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 20, 0, 15, 0);
    CREAT_SET_PLINE_XY(p, 30, 0);
    EHEAD out{};
    ehead_init(&out);
    ASSERT_EQ(copy_pline_head(&out, p, 1, {15, -5}), 1);
    ASSERT_EQ(copy_pline_tail(&out, p, 1, {15, -5}), 1);
    ASSERT_EQ(copy_pline_piece(&out, p, 0, {5, 0}, 2, {25, 0}), 1);
    ASSERT_EQ(out.no, 3);
    PNODE* head = as_pline(out.first);
    PNODE* tail = as_pline(out.first->next);
    PNODE* piece = as_pline(out.last);
    // Segment 1 is cut in two and appears in both copies: lines and arc 0-1 in the head, 1-2 in
    // the tail.
    EXPECT_EQ(head->segs.no, 2);
    EXPECT_TRUE(near_pt(head->ep, {15, -5}));
    EXPECT_TRUE(near_pt(seg(head, 1)->cp, {15, 0}));
    EXPECT_EQ(tail->segs.no, 2);
    EXPECT_TRUE(near_pt(tail->sp, {15, -5}));
    EXPECT_TRUE(near_pt(tail->ep, {30, 0}));
    EXPECT_EQ(seg(tail, 0)->type, ET_ARC_CCW);
    EXPECT_EQ(piece->segs.no, 3);
    EXPECT_TRUE(near_pt(piece->sp, {5, 0}));
    EXPECT_TRUE(near_pt(piece->ep, {25, 0}));
    ehead_free(&out);
    free_enode(p);
}

// No memory for a piece, at each allocation in turn: -1, the entity in the
// drawing unchanged, nothing recorded.
TEST_F(Split, AllocationFailureLeavesTheEntity) {
    struct Case {
        const char* name;
        // The codes differ from the first table: 2 is the cubic here and 3 the rectangle.
        int make;
        DPT p1, p2;
    };
    const Case cases[] = {
        {"line, tail copy", 0, {2, 0}, {5, 0}},
        {"circle", 1, {5, 0}, {0, 5}},
        {"cubic", 2, {3, 1}, {8, 1}},
        {"closed rectangle", 3, {4, 0}, {6, 5}},
    };
    for (const Case& c : cases) {
        for (int fail_at = 0; fail_at < 4; ++fail_at) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(fail_at));
            ENODE* e = nullptr;
            if (c.make == 0) e = new_line_xy(&draw_list, 0, 0, 10, 0);
            if (c.make == 1) e = new_circle_xy(&draw_list, 0, 0, 5);
            if (c.make == 2) e = new_bezier4_xy(&draw_list, 0, 0, 12, 0, 3, 6, 9, 6);
            if (c.make == 3) e = new_rect_xy(&draw_list, 0, 0, 10, 5);
            stamped(e);
            undo_clear_keep_ids();
            // Armed only after the entity is built and switched off right after the break, so that
            // no other allocation is hit.
            split_fail_allocation_after(fail_at);
            const int r = break_entity(e, c.p1, c.p2, nullptr);
            split_fail_allocation_after(-1);
            if (fail_at == 0) {
                EXPECT_EQ(r, SPLIT_NO_MEMORY);
            }
            if (r == SPLIT_NO_MEMORY) {
                // A piece finished before the failure must not stay behind, and the entity must be
                // the same node, not a rebuilt one.
                ASSERT_EQ(draw_list.no, 1);
                EXPECT_EQ(draw_list.first, e);
                EXPECT_EQ(can_undo(), 0);
            } else {
                // Fewer allocations than the failing one: it went through.
                EXPECT_GT(r, 0);
            }
            ehead_free(&draw_list);
            ehead_init(&draw_list);
            undo_clear();
        }
    }
}

}  // namespace
