// Contour-set subtraction against the raster of target-and-not-cutter, and
// the services around it: weld with contours, cut of selected shapes by a
// tree, growing and transforming trees.
#include "effects/subtract.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/island.h"
#include "core/offset_join.h"
#include "core/weld.h"
#include "tests/effects/effects_support.h"

namespace {

using fx::List;
using fx::Tree;

// Outlines of a result with a positive (outer) or negative (hole) depth
// under even-odd nesting among themselves.
void count_pieces(const EHEAD& res, int* outers, int* holes) {
    *outers = *holes = 0;
    std::vector<oracle::Boundary> loops;
    // A shape list ends at its last member, so the walk compares with last and does not rely on
    // next being null there. An empty list gives no loops and both counts stay 0.
    for (const ENODE* e = res.first; e; e = e == res.last ? nullptr : e->next) loops.push_back(oracle::boundary_of(e));
    for (size_t i = 0; i < loops.size(); ++i) {
        // One point of the outline stands for all of it. That is enough only while outlines do not
        // cross, since then the whole outline lies on the same side of every other one.
        DPT q = oracle::piece_point(loops[i][0], 0.37);
        // Depth is the number of other outlines round the point: a ring's outer edge has 0, its
        // hole 1, and an island inside the hole 2, which makes it an outer again.
        int depth = 0;
        for (size_t j = 0; j < loops.size(); ++j) {
            if (j == i) continue;
            double b[4];
            oracle::bounds(loops[j], b);
            // A grid of a single cell, 1e-6 wide and centred on q, turns the raster's even-odd
            // test into a test of one point. The box comparison below spares that test for
            // outlines that cannot hold q.
            oracle::Grid one{q.x - 0.5e-6, q.y - 0.5e-6, 1e-6, 1, 1};
            if (q.x >= b[0] && q.x <= b[2] && q.y >= b[1] && q.y <= b[3] && oracle::even_odd(loops[j], one).count()) ++depth;
        }
        (depth % 2 ? *holes : *outers) += 1;
    }
}

// The target and cutter are builders, not shapes, so each case fills its own fresh lists. The two
// numbers are the outlines expected in the result, as count_pieces sorts them.
struct SubCase {
    std::string name;
    std::function<void(EHEAD*)> target, cutter;
    int outers, holes;
};

TEST(SubtractContourSets, FiveEdgeCasesMatchTheRaster) {
    oft_corner_arc = 1;
    // The letter spans x from 0 to 9 and its hole starts at x = 2.5. GrowContourTree below shows
    // the same edges moved by its growth of 0.5, to -0.5, 9.5 and 3.0.
    auto letter = [](EHEAD* l) { fx::letter_d(l, 0, 0); };
    // The counts follow from the stem between x = 0 and 2.5. The circle at 1.2 with radius 0.8
    // covers 0.4 to 2.0, stays within the stem and adds a second hole. The bar from -1 to 3.5 runs
    // from outside into the hole and opens it, so no hole is left. The bar from 1.5 to 3.5 starts
    // inside the stem and only makes the hole larger.
    const std::vector<SubCase> cases = {
        {"cutter apart", letter, [](EHEAD* l) { ehead_append(l, new_circle_xy(nullptr, 30, 5, 3)); }, 1, 1},
        {"cutter covering", letter, [](EHEAD* l) { ehead_append(l, new_rect_xy(nullptr, -2, -2, 12, 12)); }, 0, 0},
        {"cutter inside the letter", letter, [](EHEAD* l) { ehead_append(l, new_circle_xy(nullptr, 1.2, 5, 0.8)); }, 1, 2},
        {"cutter across the letter and its hole", letter,
         [](EHEAD* l) { ehead_append(l, new_rect_xy(nullptr, -1, 4.5, 3.5, 5.5)); }, 1, 0},
        {"cutter across the hole only", letter, [](EHEAD* l) { ehead_append(l, new_rect_xy(nullptr, 1.5, 4.5, 3.5, 5.5)); }, 1,
         1},
        {"target in the hole of a ring", letter,
         [](EHEAD* l) {
             // Under even-odd the two circles make a band from radius 15 to 20. The letter lies in
             // its empty middle, so nothing is taken away even though the outer circle surrounds
             // it.
             ehead_append(l, new_circle_xy(nullptr, 4.5, 5, 20));
             ehead_append(l, new_circle_xy(nullptr, 4.5, 5, 15));
         },
         1, 1},
        {"ring cutter crossing the letter", letter,
         [](EHEAD* l) {
             // The band removed runs from 5 to 8 around (4.5, 5). The part of the letter within
             // the inner circle survives, with its hole.
             ehead_append(l, new_circle_xy(nullptr, 4.5, 5, 8));
             ehead_append(l, new_circle_xy(nullptr, 4.5, 5, 5));
         },
         1, 1},
    };
    for (const SubCase& c : cases) {
        List t, k;
        c.target(&t);
        c.cutter(&k);
        Tree tt, kt;
        fx::build_tree(&t, &tt);
        fx::build_tree(&k, &kt);
        List out;
        // The cutter tree is passed before the target tree. The return is 1 even when the cutter
        // covers everything and the result is empty.
        ASSERT_EQ(subtract_contour_sets(&out, &kt, &tt, nullptr), 1) << c.name;
        // Soundness is checked before the pieces are counted because count_pieces judges an
        // outline by a single point.
        EXPECT_TRUE(fx::outlines_sound(out.h)) << c.name;
        int outers, holes;
        count_pieces(out.h, &outers, &holes);
        EXPECT_EQ(outers, c.outers) << c.name;
        EXPECT_EQ(holes, c.holes) << c.name;
        oracle::Boundary tb = oracle::boundary_of(t.h), kb = oracle::boundary_of(k.h);
        // The grid follows the target alone, as a difference cannot reach beyond it; parts of the
        // cutter further out have no say in the count.
        oracle::Grid g = fx::grid_over(tb, 0.5, 0.01);
        oracle::Region rt = oracle::even_odd(tb, g), rk = oracle::even_odd(kb, g);
        int want = 0;
        for (size_t p = 0; p < rt.in.size(); ++p) want += rt.in[p] && !rk.in[p];
        EXPECT_TRUE(fx::counts_agree(oracle::even_odd(oracle::boundary_of(out.h), g).count(), want, 0.005, 20)) << c.name;
        // The target's top-level contours must come back marked as done. Contour lists, unlike the
        // shape lists, are walked to a null next.
        for (CONTOUR* n = tt.h.first; n; n = n->next) EXPECT_TRUE(n->flags & CF_DONE) << c.name;
    }
    List t;
    Tree tt;
    // A null result list or a null cutter tree is refused with -1, which keeps it apart from a
    // subtraction that leaves nothing.
    EXPECT_EQ(subtract_contour_sets(nullptr, &tt, &tt, nullptr), -1);
    EXPECT_EQ(subtract_contour_sets(&t, nullptr, &tt, nullptr), -1);
}

TEST(SubtractContourSets, UncutCurvesComeBackAsTheyWere) {
    // An "O" of cubics cut on its right side only: the other quarters come
    // back with their control points, the hole as it was.
    List t, k;
    fx::letter_o(&t, 0, 0);
    // The bar crosses only the outline's right side, between y = 3 and 7, so it trims the two
    // right quarters and stays clear of the hole.
    ehead_append(&k, new_rect_xy(nullptr, 7, 3, 10, 7));
    Tree tt, kt;
    fx::build_tree(&t, &tt);
    fx::build_tree(&k, &kt);
    List out;
    ASSERT_EQ(subtract_contour_sets(&out, &kt, &tt, nullptr), 1);
    ASSERT_EQ(out.no(), 2);
    // Every control point of the result's curves is one of the source's.
    std::vector<DPT> src_ctrl;
    for (const ENODE* e = t.h.first; e; e = e == t.h.last ? nullptr : e->next)
        for (const ENODE* s = as_pline(e)->segs.first; s; s = s == as_pline(e)->segs.last ? nullptr : s->next) {
            // Both control points are collected, so a curve that comes back running the other way,
            // with its cp equal to the source's cp2, still matches.
            src_ctrl.push_back(as_seg(s)->cp);
            src_ctrl.push_back(as_seg(s)->cp2);
        }
    int curves = 0;
    for (const ENODE* e = out.h.first; e; e = e == out.h.last ? nullptr : e->next)
        for (const ENODE* s = as_pline(e)->segs.first; s; s = s == as_pline(e)->segs.last ? nullptr : s->next) {
            if (s->type != ET_BEZIER4) continue;
            ++curves;
            bool found = false;
            // The comparison is exact on purpose: a curve that was split or fitted again would
            // have moved control points, if only slightly.
            for (DPT q : src_ctrl) found = found || (q.x == as_seg(s)->cp.x && q.y == as_seg(s)->cp.y);
            EXPECT_TRUE(found);
        }
    // The trimmed quarters must not come back as ET_BEZIER4, or the count would pass 6.
    EXPECT_EQ(curves, 2 + 4);  // the two quarters away from the cut, the whole hole
}

TEST(WeldWithContours, FilterPicksContoursAndMarksThem) {
    List k;
    ehead_append(&k, new_rect_xy(nullptr, 0, 0, 30, 30));
    ehead_append(&k, new_rect_xy(nullptr, 10, 10, 20, 20));
    Tree kt;
    fx::build_tree(&k, &kt);
    CONTOUR* outer = kt.h.first;
    CONTOUR* hole = outer->children.first;
    ASSERT_NE(hole, nullptr);
    // A piece across the hole's edge: mode 6 (the piece minus the contour).
    List pieces;
    // The piece spans x from 15 to 25 and so straddles the hole's right edge at x = 20.
    pieces.add(new_rect_xy(nullptr, 15, 12, 25, 18));
    // Holes only, not descending into children: the top level has none.
    EXPECT_EQ(weld_with_contours(&pieces, &kt.h, nullptr, int{WELD_CUT} | WWC_HOLES | WWC_MARK_USED), 0);
    EXPECT_EQ(pieces.no(), 1);
    // Descending: the hole welds and is marked used; the piece is cut.
    EXPECT_EQ(weld_with_contours(&pieces, &kt.h, nullptr, int{WELD_CUT} | WWC_HOLES | WWC_DESCEND | WWC_MARK_USED), 1);
    EXPECT_TRUE(hole->flags & CF_DONE);
    EXPECT_FALSE(outer->flags & CF_DONE);
    ASSERT_EQ(pieces.no(), 1);
    // Taking the hole's square, 10 to 20, from the piece leaves x from 20 to 25, hence a left edge
    // of 20.
    EXPECT_FLOAT_EQ(as_pline(pieces.h.first)->box[0], 20);
    // Used contours are skipped when asked.
    pieces.add(new_rect_xy(nullptr, 15, 12, 25, 18));
    // The weld mode and the WWC_ flags share one int. The hole still carries CF_DONE from the call
    // before, so it is passed over, and a contour passed over gets no pending mark either.
    EXPECT_EQ(weld_with_contours(&pieces, &kt.h, nullptr,
                                 int{WELD_CUT} | WWC_HOLES | WWC_DESCEND | WWC_SKIP_USED | WWC_MARK_PENDING),
              0);
    EXPECT_FALSE(hole->flags & CF_PENDING);
    // Skip names one contour to pass over.
    EXPECT_EQ(weld_with_contours(&pieces, &kt.h, hole, int{WELD_CUT} | WWC_HOLES | WWC_DESCEND), 0);
}

TEST(CutSelectedByTree, SelectedShapesMinusTheParkedCutter) {
    for (int delete_cutter : {0, 1}) {
        List l;
        ENODE* target = l.add(new_rect_xy(nullptr, 0, 0, 10, 10));
        ENODE* cutter = l.add(new_circle_xy(nullptr, 10, 5, 3));
        ENODE* other = l.add(new_circle_xy(nullptr, 50, 50, 1));
        (void)target;
        Tree kt;
        {
            List tmp;
            tmp.add(new_circle_xy(nullptr, 10, 5, 3));
            // The contours take their sources from tmp, whose life ends with this block, so each
            // source has to be replaced by a copy before then.
            fx::build_tree(&tmp, &kt);
            // The tree keeps its own copy of the cutter.
            for (CONTOUR* c = kt.h.first; c; c = c->next) {
                c->source = copy_enode(nullptr, c->source);
                // With this flag the tree answers for freeing the copy; without it the copy would
                // have no owner.
                c->flags |= CF_OWNS_SOURCE;
            }
        }
        l.h.first->flags |= EF_SELECTED;
        // The cutter is parked, not selected, so the call can tell it from the shapes to be cut.
        cutter->flags |= EF_PARKED;
        List out;
        ASSERT_EQ(cut_selected_by_tree(&out, &l, &kt, delete_cutter, 0, nullptr), 1);
        EXPECT_EQ(kt.h.first, nullptr);  // freed
        ASSERT_EQ(out.no(), 1);
        // The circle bites into the right edge only between y = 2 and 8. The corners at x = 10
        // remain, so the box keeps its full width.
        EXPECT_NEAR(as_pline(out.h.first)->box[2], 10, 1e-6);
        EXPECT_FALSE(out.h.first->flags & EF_SEL_MASK);
        // The target is gone; the cutter is back unselected or deleted.
        EXPECT_EQ(l.no(), delete_cutter ? 1 : 2);
        EXPECT_EQ(l.h.last, other);
        if (!delete_cutter) {
            EXPECT_EQ(l.h.first, cutter);
            EXPECT_EQ(cutter->flags & (EF_SEL_MASK | EF_PARKED), 0u);
        }
    }
}

TEST(GrowContourTree, TreeReplacedByItsGrownRegion) {
    oft_corner_arc = 1;
    List l;
    fx::letter_d(&l, 0, 0);
    Tree t;
    fx::build_tree(&l, &t);
    // A growth of 1e-9 counts as none and returns 0, as a null tree does; the tree stays usable
    // for the real growth below.
    EXPECT_EQ(grow_contour_tree(&t, 1e-9, nullptr), 0);
    EXPECT_EQ(grow_contour_tree(nullptr, 1.0, nullptr), 0);
    ASSERT_EQ(grow_contour_tree(&t, 0.5, nullptr), 1);
    ASSERT_EQ(t.h.no, 1);
    CONTOUR* c = t.h.first;
    // The grown outlines are new shapes that are not in l, so the tree itself must own them.
    EXPECT_TRUE(c->flags & CF_OWNS_SOURCE);
    EXPECT_NEAR(c->min_x, -0.5, 1e-5);
    EXPECT_NEAR(c->max_x, 9.5, 1e-5);
    ASSERT_EQ(c->children.no, 1);
    EXPECT_TRUE(c->children.first->flags & CF_OWNS_SOURCE);
    // Growing the region shrinks its holes: the hole's left edge moves inwards from 2.5 to 3.0
    // while the outer edge moves out.
    EXPECT_NEAR(c->children.first->min_x, 3.0, 1e-5);
    // Growing by more than the hole's half width closes it.
    ASSERT_EQ(grow_contour_tree(&t, 1.5, nullptr), 1);
    // The tree had already grown by 0.5, so the total is 2.0. The first contour is read again from
    // t because c belonged to the tree that the second call replaced.
    EXPECT_EQ(t.h.first->children.no, 0);
}

TEST(CopyContourTreeXform, SourcesBoxesAndOuterBitsCarried) {
    List l;
    fx::letter_d(&l, 0, 0);
    Tree t;
    fx::build_tree(&l, &t);
    // The last two numbers are the shift, so x gains 5 and y loses 3.
    const XFORM shift{1, 0, 0, 1, 5, -3};
    Tree copy;
    // Success is 0 here, not the 1 that the subtraction and the growth return.
    ASSERT_EQ(copy_contour_tree_xform(&copy.h, &t.h, &shift, nullptr), 0);
    ASSERT_EQ(copy.h.no, 1);
    CONTOUR* c = copy.h.first;
    EXPECT_NE(c->source, t.h.first->source);
    EXPECT_TRUE(c->flags & CF_OWNS_SOURCE);
    EXPECT_TRUE(c->flags & CF_OUTER);
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_NEAR(c->min_x, t.h.first->min_x + 5, 1e-5);
    EXPECT_NEAR(c->min_y, t.h.first->min_y - 3, 1e-5);
    ASSERT_EQ(c->children.no, 1);
    // The parent links must lead within the copy; a link into the source tree would fail here.
    EXPECT_EQ(c->children.first->parent, c);
    EXPECT_FALSE(c->children.first->flags & CF_OUTER);
    EXPECT_NEAR(c->children.first->max_x, t.h.first->children.first->max_x + 5, 1e-5);
    // A shear does not keep circles round: the copies hold no arcs and
    // stay closed, in the sheared box.
    fx::List circ;
    circ.add(new_circle_xy(nullptr, 0, 0, 5));
    Tree ct;
    fx::build_tree(&circ, &ct);
    // The third number is the share of y added to x: x becomes x + 0.5y and y stays as it is.
    const XFORM shear{1, 0, 0.5, 1, 0, 0};
    Tree sheared;
    ASSERT_EQ(copy_contour_tree_xform(&sheared.h, &ct.h, &shear, nullptr), 0);
    ASSERT_EQ(sheared.h.no, 1);
    const ENODE* src = sheared.h.first->source;
    ASSERT_NE(src, nullptr);
    ASSERT_EQ(src->type, ET_PLINE);
    EXPECT_TRUE(src->flags & EF_CLOSED);
    for (const ENODE* g = as_pline(src)->segs.first; g; g = g == as_pline(src)->segs.last ? nullptr : g->next)
        EXPECT_TRUE(g->type != ET_ARC_CW && g->type != ET_ARC_CCW);
    EXPECT_NEAR(sheared.h.first->max_y, 5, 1e-3);
    // On the sheared circle x is 5 cos t + 2.5 sin t, whose largest value is the root of 25 +
    // 6.25, about 5.59.
    EXPECT_NEAR(sheared.h.first->max_x, 5 * std::sqrt(1.25), 1e-2);
}

}  // namespace
