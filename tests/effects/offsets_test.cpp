// Offset services: the edge cases of shapes and contour sets, and letter
// outlines offset against the raster oracle.
#include "core/offsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/island.h"
#include "core/offset.h"
#include "core/offset_join.h"
#include "core/bezier_arcs.h"
#include "core/transform.h"
#include "tests/effects/effects_support.h"

namespace {

using fx::List;
using fx::Tree;

// Counts a circle as closed by its type and a polyline by its EF_CLOSED flag; other entities add
// nothing. The walk stops on reaching l.last instead of looking for a null next, and an empty list
// gives 0.
int count_closed(const EHEAD& l) {
    int n = 0;
    for (const ENODE* e = l.first; e; e = e == l.last ? nullptr : e->next)
        if (e->type == ET_CIRCLE || (e->type == ET_PLINE && (e->flags & EF_CLOSED))) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Edge cases: what each gives, counted.

struct EdgeCase {
    std::string name;
    // Fills the list it is handed with the source shapes. It is a function and not a ready list
    // because the entities are built afresh when the case runs.
    std::function<void(EHEAD*)> shapes;
    // Signed distance: positive grows the material, negative shrinks it. Holes move the opposite
    // way, so a positive d narrows them.
    double d;
    int weld;
    int outlines;  // closed outlines expected
};

// Checks four things for each case: the return value, the number of closed outlines, their
// soundness, and that the tree's contours hold no outlines afterwards.
TEST(OffsetContourSet, EdgeCases) {
    // oft_corner_arc is a global shared by these tests, and
    // ShortLineIntoAnArcOutwardsKeepsItsOutline leaves it at 0. A test that counts on rounded
    // corners therefore sets it before its first offset call.
    oft_corner_arc = 1;
    const std::vector<EdgeCase> cases = {
        {"rectangle inward beyond half its width", [](EHEAD* l) { ehead_append(l, new_rect_xy(nullptr, 0, 0, 20, 10)); }, -5.5,
         0, 0},
        {"rectangle inward beyond half its width, welded", [](EHEAD* l) { ehead_append(l, new_rect_xy(nullptr, 0, 0, 20, 10)); },
         -5.5, 1, 0},
        // Shrunk by exactly half its height the rectangle is a line: no
        // area, with or without an island whose grown outline crosses it.
        {"rectangle inward by half its height, welded", [](EHEAD* l) { ehead_append(l, fx::polygon({{-6, -7}, {53, -7}, {53, 13}, {-6, 13}})); },
         -10, 1, 0},
        {"rectangle with an island inward by half its height, welded", [](EHEAD* l) {
             // The box runs from y -7 to y 13, so moving both long sides in by 10 brings them
             // together at y 3. The island spans y 0.5 to 5.5 and so lies across that line; the
             // expected count is still 0.
             ehead_append(l, fx::polygon({{-6, -7}, {53, -7}, {53, 13}, {-6, 13}}));
             ehead_append(l, fx::polygon({{22.5, 0.5}, {25.5, 0.5}, {25.5, 5.5}, {22.5, 5.5}}));
         },
         -10, 1, 0},
        {"rectangle inward less than half", [](EHEAD* l) { ehead_append(l, new_rect_xy(nullptr, 0, 0, 20, 10)); }, -4.5, 1, 1},
        {"circle inward by its radius", [](EHEAD* l) { ehead_append(l, new_circle_xy(nullptr, 0, 0, 5)); }, -5, 1, 0},
        {"circle inward beyond its radius", [](EHEAD* l) { ehead_append(l, new_circle_xy(nullptr, 0, 0, 5)); }, -7, 0, 0},
        {"pinched neck", [](EHEAD* l) {
             // The neck between y 4 and y 6 is 2 wide, less than twice 1.5, so it closes up. The
             // 10 by 10 parts at either end each keep an outline, which makes two.
             ehead_append(l, fx::polygon({{0, 0}, {10, 0}, {10, 4}, {14, 4}, {14, 0}, {24, 0}, {24, 10}, {14, 10},
                                          {14, 6}, {10, 6}, {10, 10}, {0, 10}}));
         },
         -1.5, 0, 2},
        {"pinched neck, welded", [](EHEAD* l) {
             ehead_append(l, fx::polygon({{0, 0}, {10, 0}, {10, 4}, {14, 4}, {14, 0}, {24, 0}, {24, 10}, {14, 10},
                                          {14, 6}, {10, 6}, {10, 10}, {0, 10}}));
         },
         -1.5, 1, 2},
        {"letter with a hole outward, welded", [](EHEAD* l) { fx::letter_d(l, 0, 0); }, 0.5, 1, 2},
        {"two letters grown into each other", [](EHEAD* l) {
             // Three outlines are expected from four contours: the outer boundaries merge into
             // one, and the hole of each letter stays separate.
             fx::letter_d(l, 0, 0);
             fx::letter_d(l, 10.5, 0);
         },
         1.2, 1, 3},
        {"distance 1e-8", [](EHEAD* l) { fx::letter_d(l, 0, 0); }, 1e-8, 1, 0},
        {"distance -1e-8", [](EHEAD* l) { fx::letter_d(l, 0, 0); }, -1e-8, 0, 0},
    };
    for (const EdgeCase& c : cases) {
        List shapes;
        c.shapes(&shapes);
        Tree tree;
        fx::build_tree(&shapes, &tree);
        List out;
        // A return of 1 does not mean that there is output. It is also expected where the shape
        // vanishes, and for distances of 1e-8 either way, which yield no outlines at all instead
        // of a copy of the source.
        EXPECT_EQ(offset_contour_set(&out, &tree, c.d, c.weld, nullptr), 1) << c.name;
        EXPECT_EQ(count_closed(out.h), c.outlines) << c.name;
        // Compared with the same number as count_closed, so an open polyline or other stray entity
        // in the result fails here even when the closed outlines are right.
        EXPECT_EQ(out.no(), c.outlines) << c.name;
        EXPECT_TRUE(fx::outlines_sound(out.h)) << c.name;
        // The contours' own outline lists have to be empty once the call returns, so that results
        // are found in out and not left behind in the tree. This walk follows the top-level
        // contours up to a null next.
        for (CONTOUR* k = tree.h.first; k; k = k->next) EXPECT_EQ(k->outline.no, 0) << c.name << ": outlines left";
    }
}

// One letter must give a boundary and a hole, and two letters 10.5 apart must give one shared
// boundary and two holes. The area is compared on a grid, and the topology is then checked through
// bounding boxes and the outline count.
TEST(OffsetContourSet, GrownLetterKeepsItsHoleAndTwoLettersWeldIntoOne) {
    oft_corner_arc = 1;
    for (int letters : {1, 2}) {
        List shapes;
        fx::letter_d(&shapes, 0, 0);
        if (letters == 2) fx::letter_d(&shapes, 10.5, 0);
        Tree tree;
        fx::build_tree(&shapes, &tree);
        const double d = 1.2;
        List out;
        offset_contour_set(&out, &tree, d, 1, nullptr);
        ASSERT_TRUE(fx::outlines_sound(out.h));
        // One outer boundary, the holes inside it, shrunk by d.
        oracle::Boundary src = oracle::boundary_of(shapes.h), got = oracle::boundary_of(out.h);
        // The margin has to exceed d, or the grown outline would run off the grid and its cells
        // would go uncounted.
        oracle::Grid g = fx::grid_over(src, d + 0.5, 0.02);
        EXPECT_TRUE(fx::counts_agree(oracle::even_odd(got, g).count(), fx::offset_count(src, d, g), 0.005, 50))
            << letters << " letters";
        int outer = 0;
        for (const ENODE* e = out.h.first; e; e = e == out.h.last ? nullptr : e->next) {
            const float* b = as_pline(e)->box;
            // The first letter's left edge moves out to about x -1.2, so a box starting left of
            // -1.19 belongs to the outer boundary. The holes start further right. The 0.01 leaves
            // room for the box being stored in floats.
            if (b[0] < -d + 0.01) ++outer;
        }
        EXPECT_EQ(outer, 1) << letters << " letters";
        // This is what shows that two letters really merged: 1 + 2 = 3 outlines. Left apart they
        // would give 4, while the outer count above would stay at 1, since the second letter's box
        // would start near x 9.3.
        EXPECT_EQ(out.no(), 1 + letters);
    }
}

TEST(OffsetEntity, OpenAndClosedPolylinesAndVanishingOffsets) {
    oft_corner_arc = 1;
    // An open polyline: one open offset.
    PNODE* open = new_pline_xy(nullptr, 0, 0, 10, 0);
    CREAT_SET_PLINE_XY(open, 10, 0);
    CREAT_SET_PLINE_XY(open, 10, 10);
    List out;
    EXPECT_EQ(offset_entity(&out, open, OFT_LEFT, 1.0, nullptr), 1);
    ASSERT_EQ(out.no(), 1);
    EXPECT_FALSE(out.h.first->flags & EF_CLOSED);
    free_enode(open);
    // A closed rectangle inward (left of a counter-clockwise outline) by
    // more than half its width: nothing.
    PNODE* rect = new_rect_xy(nullptr, 0, 0, 20, 10);
    List none;
    // Finds the inner side by trying it. The rectangle's right edge is at x 20, so an offset by 1
    // puts it at 19 if OFT_LEFT is inward and at 21 if it is outward. A distance of 1 is well
    // under half the height, so the probe has an outline to look at.
    const int side_in = [&] {
        // The inside of the rectangle as it was drawn.
        List probe;
        offset_entity(&probe, rect, OFT_LEFT, 1.0, nullptr);
        return as_pline(probe.h.first)->box[2] < 20 ? OFT_LEFT : OFT_RIGHT;
    }();
    // Twice 5.2 is more than the height of 10, so nothing remains. That counts as success with an
    // empty list, unlike the null entity below, which returns 0.
    EXPECT_EQ(offset_entity(&none, rect, side_in, 5.2, nullptr), 1);
    EXPECT_EQ(none.no(), 0);
    EXPECT_EQ(offset_entity(&none, nullptr, side_in, 5.2, nullptr), 0);
    free_enode(rect);
}

// A short line into an arc, offset outwards: the service keeps the one
// outline round it, never closer than the distance to it (the walk's join
// once cut across the arc, and the piece, too close, was dropped: nothing
// came back).
TEST(OffsetEntity, ShortLineIntoAnArcOutwardsKeepsItsOutline) {
    // Runs with both settings of the corner global and leaves it at 0 when the test ends.
    for (int arcs : {1, 0}) {
        oft_corner_arc = arcs;
        PNODE* p = new_pline_xy(nullptr, -0.32, 0.25, -0.32, 0.25);
        CREAT_SET_PLINE_XY(p, -0.38, 0.29);
        // Bulge 0.42 to (-4.42, 2.43): counter-clockwise, 4 atan 0.42 round.
        const DPT a{-0.38, 0.29}, b{-4.42, 2.43};
        const double bulge = 0.42, cx = b.x - a.x, cy = b.y - a.y, c = std::hypot(cx, cy);
        // Distance from the middle of the chord to the arc's centre, from the bulge. Here c is
        // about 4.57, so h = 4.57 * (1 - 0.1764) / 1.68, about 2.24.
        const double h = c * (1 - bulge * bulge) / (4 * bulge);
        // The centre lies h to the left of the chord from a to b, as it must for a
        // counter-clockwise arc of less than a half circle. That puts it near (-3.45, -0.62),
        // about 3.20 from both ends.
        CREAT_SET_PARC(p, ET_ARC_CCW, b, (DPT{(a.x + b.x) / 2 - cy / c * h, (a.y + b.y) / 2 + cx / c * h}));
        CREAT_SET_PLINE_XY(p, -0.32, 0.25);
        // The last line already returns to the start point, but closedness is read from the flag,
        // so it is set here by hand.
        p->flags |= EF_CLOSED;
        List out;
        // Counter-clockwise: its outside is to the right.
        EXPECT_EQ(offset_entity(&out, p, OFT_RIGHT, 1.0, nullptr), 1);
        ASSERT_EQ(out.no(), 1) << "corner arcs " << arcs;
        oracle::Boundary src = oracle::boundary_of(p);
        oracle::Distance to_src(src);
        double nearest = to_src.min_over(oracle::densify(oracle::boundary_of(out.h), 0.01));
        EXPECT_GE(nearest, 1.0 - 1e-6) << "corner arcs " << arcs;
        // An outline on the inner side could pass the distance check as well, so the area has to
        // exceed the source's. Absolute values are compared because the sign of the area depends
        // on the direction an outline runs.
        EXPECT_GT(std::fabs(oracle::signed_area(oracle::boundary_of(out.h))), std::fabs(oracle::signed_area(src)));
        free_enode(p);
    }
}

// A counter-clockwise square: to its right (outside) one closed outline
// with a quarter circle round each corner, to its left one closed square.
TEST(OffsetEntity, SquareOutwardRoundsItsCornersInwardKeepsThem) {
    oft_corner_arc = 1;
    const double pi = std::acos(-1.0);
    struct Case {
        int side;
        double length;
        int arcs;
    };
    // Outward the four sides of 10 remain and four quarter circles of radius 1 add 2 pi. Inward
    // the square is 8 by 8, with a length of 32. Sharp outward corners would give 48.
    for (const Case& c : {Case{OFT_RIGHT, 40 + 2 * pi, 4}, Case{OFT_LEFT, 32, 0}}) {
        SCOPED_TRACE(c.side);
        PNODE* sq = new_rect_xy(nullptr, 0, 0, 10, 10);
        sq->flags |= EF_CLOSED;
        List out;
        EXPECT_EQ(offset_entity(&out, sq, c.side, 1.0, nullptr), 1);
        ASSERT_EQ(out.no(), 1);
        const PNODE* o = as_pline(out.h.first);
        EXPECT_TRUE(o->flags & EF_CLOSED);
        EXPECT_NEAR(pline_length(o), c.length, 1e-9);
        int arcs = 0;
        for (const ENODE* s = o->segs.first; s; s = s == o->segs.last ? nullptr : s->next)
            if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) ++arcs;
        EXPECT_EQ(arcs, c.arcs);
        free_enode(sq);
    }
}

// The reference is the run of arcs that curve_to_arcs makes from the curve. Measured against the
// cubic itself, the error of fitting arcs to it would show up in a check this tight.
TEST(OffsetCurve, CurveOffsetLiesAtTheDistanceFromItsArcRun) {
    oft_corner_arc = 1;
    SNODE* c = new_bezier4_xy(nullptr, 0, 0, 10, 0, 2, 6, 8, 6);
    for (double d : {0.5, -0.5}) {
        List out;
        EXPECT_EQ(offset_curve_entity(&out, c, OFT_LEFT, d, nullptr), 1);
        ASSERT_EQ(out.no(), 1);
        EHEAD arcs;
        ehead_init(&arcs);
        // Starts as a polyline with no length at the curve's start point; its end point is moved
        // along as the arcs are added.
        PNODE* run = new_pline(nullptr, c->sp, c->sp);
        EHEAD tmp;
        ehead_init(&tmp);
        curve_to_arcs(&tmp, c);
        for (ENODE* e = tmp.first; e;) {
            // The successor has to be read before e is unlinked, since moving e into run changes
            // both its links and tmp.last.
            ENODE* n = e == tmp.last ? nullptr : e->next;
            ehead_unlink(&tmp, e);
            pline_add_seg(run, e);
            // Keeps the polyline's end point equal to the end of its last segment. The arcs now
            // belong to run, so freeing run releases them and tmp is left empty.
            run->ep = as_seg(e)->ep;
            e = n;
        }
        oracle::Distance dist(oracle::boundary_of(run));
        // At d everywhere, also where the arcs of the run meet at a slight
        // kink.
        for (DPT q : oracle::densify(oracle::boundary_of(out.h), 0.05)) EXPECT_NEAR(dist(q), std::fabs(d), 1e-6);
        free_enode(run);
    }
    free_enode(c);
}

// ---------------------------------------------------------------------------
// Letters of lines, arcs and cubic curves against the raster oracle.

TEST(OffsetContourSet, LettersMatchTheRasterOracle) {
    // Two checks complement each other here. The distance check holds each sampled point of the
    // result to d, and the grid count notices pieces that are absent or extra, which the sampled
    // points cannot show.
    oft_corner_arc = 1;
    struct Letter {
        const char* name;
        void (*make)(EHEAD*, double, double);
    };
    const Letter letters[] = {{"D", fx::letter_d}, {"O", fx::letter_o}, {"E", fx::letter_e}};
    for (const Letter& L : letters) {
        for (double d : {0.3, -0.3, 1.0, -1.0, 2.0, -2.0}) {
            List shapes;
            L.make(&shapes, 0, 0);
            Tree tree;
            fx::build_tree(&shapes, &tree);
            List out;
            offset_contour_set(&out, &tree, d, 1, nullptr);
            std::string what = std::string(L.name) + " by " + std::to_string(d);
            ASSERT_TRUE(fx::outlines_sound(out.h)) << what;
            oracle::Boundary src = oracle::boundary_of(shapes.h), got = oracle::boundary_of(out.h);
            oracle::Distance dist(src);
            // Curves count as their arc runs: where two arcs of a run meet
            // at a slight kink the offset keeps to d as well.
            for (DPT q : oracle::densify(got, 0.05)) {
                double e = dist(q) - std::fabs(d);
                if (std::fabs(e) > 1e-6) {
                    ADD_FAILURE() << what << ": (" << q.x << ", " << q.y << ") lies " << dist(q) << " from the letter";
                    // One point is enough to report a bad outline; without the break a misplaced
                    // arc would add a failure for each of its sample points.
                    break;
                }
            }
            // An inward offset stays within the letter, so negative distances add nothing to the
            // margin. Using d directly would give -1.9 for an offset by -2.
            oracle::Grid g = fx::grid_over(src, std::max(d, 0.0) + 0.1, 0.01);
            EXPECT_TRUE(fx::counts_agree(oracle::even_odd(got, g).count(), fx::offset_count(src, d, g), 0.005, 200))
                << what;
        }
    }
}

// Rows of letters close together: grown, their outlines merge around
// their holes; shrunk, each keeps to itself.
TEST(OffsetContourSet, RowsOfLettersMatchTheRasterOracle) {
    oft_corner_arc = 1;
    // The fixed seed gives the same jitter on each run, so a failure can be repeated.
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> jitter(0, 0.6);
    void (*makers[])(EHEAD*, double, double) = {fx::letter_d, fx::letter_o, fx::letter_e};
    List shapes;
    // Lays out three rows of eight, with the letter cycling through D, O, E. For k = 10 that is
    // makers[1], an O, in column 2 and row 1, so near (19.2, 10.8) plus up to 0.6 each way.
    for (int k = 0; k < 24; ++k) makers[k % 3](&shapes, (k % 8) * 9.6 + jitter(rng), (k / 8) * 10.8 + jitter(rng));
    for (double d : {0.7, -0.7}) {
        // The tree is built anew for each distance, while the letters are shared by both and read
        // again below as the reference.
        Tree tree;
        fx::build_tree(&shapes, &tree);
        List out;
        offset_contour_set(&out, &tree, d, 1, nullptr);
        ASSERT_TRUE(fx::outlines_sound(out.h)) << d;
        oracle::Boundary src = oracle::boundary_of(shapes.h);
        oracle::Grid g = fx::grid_over(src, 1, 0.04);
        EXPECT_TRUE(fx::counts_agree(oracle::even_odd(oracle::boundary_of(out.h), g).count(), fx::offset_count(src, d, g),
                                     0.005, 200))
            << d;
    }
}

// With weld at 0 the contours are offset one by one, and the order of the output is part of what
// is checked: a child contour comes before its parent.
TEST(OffsetContourSet, UnweldedOffsetsEveryContourChildrenFirst) {
    oft_corner_arc = 1;
    List shapes;
    fx::letter_d(&shapes, 0, 0);
    Tree tree;
    fx::build_tree(&shapes, &tree);
    List out;
    offset_contour_set(&out, &tree, 0.5, 0, nullptr);
    ASSERT_EQ(out.no(), 2);
    // The hole's offset first, shrunk; then the outer's, grown.
    EXPECT_GT(as_pline(out.h.first)->box[0], 2.5f);
    // Growing by 0.5 moves the letter's left edge to about -0.5; the bound of -0.4 leaves some
    // slack.
    EXPECT_LT(as_pline(out.h.last)->box[0], -0.4f);
}

TEST(OffsetContourSet, BothSidesAndMissingTrees) {
    oft_corner_arc = 1;
    List shapes;
    ehead_append(&shapes, new_rect_xy(nullptr, 0, 0, 20, 10));
    Tree tree;
    fx::build_tree(&shapes, &tree);
    List out;
    // Each flag switches on the distance that follows it. With both on, the rectangle yields two
    // outlines, one on either side of it.
    EXPECT_EQ(offset_contour_set_both(&out, &tree, 1, 1.0, 1, 1.0, 1, nullptr), 1);
    ASSERT_EQ(out.no(), 2);
    // The first side is switched off and the second has a distance too small to offset, so nothing
    // is added. The call still returns 1, and the two outlines already in out stay there.
    EXPECT_EQ(offset_contour_set_both(&out, &tree, 0, 1.0, 1, 1e-9, 1, nullptr), 1);
    EXPECT_EQ(out.no(), 2);
    Tree empty;
    // A tree without contours and a null tree both return 0, which tells missing input apart from
    // a call that merely had nothing to produce.
    EXPECT_EQ(offset_contour_set_both(&out, &empty, 1, 1.0, 1, 1.0, 1, nullptr), 0);
    EXPECT_EQ(offset_contour_set_both(&out, nullptr, 1, 1.0, 1, 1.0, 1, nullptr), 0);
    EXPECT_EQ(offset_contour_set(nullptr, &tree, 1.0, 1, nullptr), 0);
}

// ---------------------------------------------------------------------------
// Splitting at self-crossings.

TEST(CleanOffsetOutline, SplitsAtEverySelfCrossing) {
    struct Case {
        const char* name;
        std::vector<DPT> pts;
        int loops;
    };
    // Cutting a closed path at a crossing turns one loop into two, so n crossings give n + 1
    // loops. The row of three crosses at x 5, 15 and 25 on y 5, giving 4; the nested one crosses
    // at (10, 5) and (10, 0), giving 3.
    const std::vector<Case> cases = {
        {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1},
        {"figure eight", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 2},
        {"three crossings in a row", {{0, 0}, {10, 10}, {20, 0}, {30, 10}, {30, 0}, {20, 10}, {10, 0}, {0, 10}}, 4},
        {"a loop inside a loop", {{0, 0}, {20, 0}, {20, 20}, {5, 20}, {5, 5}, {15, 5}, {15, 15}, {10, 15}, {10, -5}, {0, -5}}, 3},
    };
    for (const Case& c : cases) {
        List out;
        // The polygon is handed over without keeping a pointer to it, so the reference length
        // further down is measured on a polygon built again from the same points.
        int n = clean_offset_outline(&out, fx::polygon(c.pts));
        EXPECT_EQ(n, c.loops) << c.name;
        EXPECT_EQ(out.no(), c.loops) << c.name;
        // Every loop closed and simple; together they trace the same path.
        double len = 0;
        for (const ENODE* e = out.h.first; e; e = e == out.h.last ? nullptr : e->next) {
            List one;
            one.add(copy_enode(nullptr, e));
            oracle::Boundary b = oracle::boundary_of(e);
            int i, j;
            DPT at;
            EXPECT_FALSE(oracle::find_proper_crossing(b, &i, &j, &at, 1e-9)) << c.name;
            for (const oracle::Piece& p : b) len += oracle::piece_length(p);
            EXPECT_TRUE(e->flags & EF_CLOSED) << c.name;
            EXPECT_NEAR(as_pline(e)->ep.x, as_pline(e)->sp.x, 1e-9);
            EXPECT_NEAR(as_pline(e)->ep.y, as_pline(e)->sp.y, 1e-9);
        }
        PNODE* src = fx::polygon(c.pts);
        double want = 0;
        for (const oracle::Piece& p : oracle::boundary_of(src)) want += oracle::piece_length(p);
        free_enode(src);
        // Splitting must neither lose nor repeat any of the path. The figure eight is about 48.28
        // long, and its two triangles of about 24.14 add up to that.
        EXPECT_NEAR(len, want, 1e-9) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Instances, definitions, trees and transforms.

TEST(OffsetInsert, DefinitionMembersAndClosedShapesOpenPolylinesLeftOut) {
    oft_corner_arc = 1;
    // The block list is global, so it is reset before the test and again at its end to keep these
    // blocks out of other tests.
    entity_reset_globals();
    init_block_list();
    BLOCK* b = new_block(&block_list);
    // Counts the one insert made below, whose block pointer is set by hand.
    b->refs = 1;
    new_line_xy(&b->members, 0, 20, 10, 20);
    PNODE* open = new_pline_xy(&b->members, 0, 30, 5, 30);
    CREAT_SET_PLINE_XY(open, 5, 30);
    CREAT_SET_PLINE_XY(open, 5, 35);
    new_circle_xy(&b->members, 5, 5, 3);
    INSERT* ins = new_insert(nullptr, 0, 0, 1, 1, 0, 0);
    ins->block = b;
    BLOCK* nb = offset_insert_entity(ins, OFT_RIGHT, 1.0, nullptr);
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(ins->block, nb);
    EXPECT_EQ(nb->refs, 1u);
    EXPECT_TRUE(nb->flags & BLOCK_FLAG_GROUP);
    int lines = 0, circles = 0, plines = 0;
    for (const ENODE* e = nb->members.first; e; e = e == nb->members.last ? nullptr : e->next) {
        if (e->type == ET_LINE) ++lines;
        if (e->type == ET_CIRCLE) {
            ++circles;
            // Right of a circle is its outside, so the radius grows from 3 to 4.
            EXPECT_NEAR(as_circle(e)->rad, 4.0, 1e-12);
        }
        if (e->type == ET_PLINE) ++plines;
    }
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(circles, 1);
    EXPECT_EQ(plines, 0);  // the open polyline is not offset
    // An insert with no block set gives null, the same as a null insert.
    INSERT none{};
    EXPECT_EQ(offset_insert_entity(&none, OFT_RIGHT, 1.0, nullptr), nullptr);
    EXPECT_EQ(offset_insert_entity(nullptr, OFT_RIGHT, 1.0, nullptr), nullptr);
    free_enode(ins);
    entity_reset_globals();
}

TEST(OffsetServices, NewBlockFromListTakesTheNodes) {
    entity_reset_globals();
    init_block_list();
    EHEAD l;
    ehead_init(&l);
    ENODE* a = new_line_xy(&l, 0, 0, 1, 1);
    new_circle_xy(&l, 0, 0, 1);
    BLOCK* b = new_block_from_list(&l);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->members.no, 2);
    // The same pointer shows that the nodes were moved and not copied. They now belong to the
    // block, which is why the test does not free them through l.
    EXPECT_EQ(b->members.first, a);
    EXPECT_EQ(b->refs, 1u);
    EXPECT_TRUE(b->flags & BLOCK_FLAG_GROUP);
    EXPECT_EQ(block_list.last, b);
    EXPECT_EQ(new_block_from_list(nullptr), nullptr);
    entity_reset_globals();
}

TEST(OffsetServices, InvertXformUndoesTheTransform) {
    // Takes in a plain shift, two skewed maps and a mirror. Their determinants are non-zero, and
    // two are negative, so the inverse also has to cope with a change of orientation.
    const XFORM cases[] = {{1, 0, 0, 1, 5, -3}, {0.5, 0.8, -1.2, 2, 3, 4}, {-1, 0, 0, 1, 0, 0}, {2, 0.3, 0.7, -0.4, -6, 1}};
    for (const XFORM& m : cases) {
        XFORM inv;
        ASSERT_EQ(invert_xform(&m, &inv), 1);
        for (DPT p : {DPT{0, 0}, DPT{3, -7}, DPT{-2.5, 11}}) {
            DPT q, r;
            xform_apply_pt(p, &m, &q);
            xform_apply_pt(q, &inv, &r);
            EXPECT_NEAR(r.x, p.x, 1e-12);
            EXPECT_NEAR(r.y, p.y, 1e-12);
        }
    }
    // The determinant is 1 * 4 - 2 * 2 = 0, so there is no inverse. The call returns 0 but still
    // writes inv, with 1 in a and d, and the caller is not left with unset values there.
    XFORM flat{1, 2, 2, 4, 0, 0}, inv;
    EXPECT_EQ(invert_xform(&flat, &inv), 0);
    EXPECT_EQ(inv.a, 1);
    EXPECT_EQ(inv.d, 1);
}

TEST(OffsetServices, DropContourIslandsLeavesTheTopLevelBare) {
    List shapes;
    ehead_append(&shapes, new_rect_xy(nullptr, 0, 0, 30, 30));
    // Three shapes nested in one another make a single chain in the tree: one top contour, one
    // child, and the circle below that child.
    ehead_append(&shapes, new_rect_xy(nullptr, 5, 5, 25, 25));
    ehead_append(&shapes, new_circle_xy(nullptr, 15, 15, 3));
    Tree tree;
    fx::build_tree(&shapes, &tree);
    ASSERT_EQ(tree.h.no, 1);
    ASSERT_EQ(tree.h.first->children.no, 1);
    // With 1 the top contour survives and its child list is emptied, count and first pointer both.
    // With 0, further down, the top level goes as well.
    drop_contour_islands(&tree, 1);
    EXPECT_EQ(tree.h.no, 1);
    EXPECT_EQ(tree.h.first->children.no, 0);
    EXPECT_EQ(tree.h.first->children.first, nullptr);
    drop_contour_islands(&tree, 0);
    EXPECT_EQ(tree.h.first, nullptr);
}

TEST(OffsetServices, DegenerateContours) {
    // Three points on one line enclose no area, although the outline has length. The next polygon
    // is a right triangle of area 50 and must not count as degenerate.
    PNODE* flat = fx::polygon({{0, 0}, {10, 0}, {5, 0}});
    EXPECT_TRUE(contour_is_degenerate(flat));
    PNODE* sq = fx::polygon({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_FALSE(contour_is_degenerate(sq));
    PNODE* lens = new_pline_xy(nullptr, 0, 0, 0, 0);
    CREAT_SET_PARC_XY(lens, ET_ARC_CCW, 10, 0, 5, 0);
    // Goes back clockwise about the same centre, over the same lower half circle the first arc
    // took, so the two enclose nothing. A counter-clockwise return would have made a full disc of
    // radius 5.
    CREAT_SET_PARC_XY(lens, ET_ARC_CW, 0, 0, 5, 0);
    EXPECT_TRUE(contour_is_degenerate(lens));
    for (PNODE* p : {flat, sq, lens}) free_enode(p);
}

}  // namespace
