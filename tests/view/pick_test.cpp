#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/selection.h"
#include "core/transform.h"
#include "view/mapping.h"
#include "view/pick.h"
#include "view/pointinput.h"

namespace {

// At the starting mapping (1 mm per device unit) the tolerance is
// 4 * 1.4142136 mm.
double tol() { return marker_size; }

bool picked(const ENODE* e) { return (e->flags & (EF_PICK | EF_PICK2)) == EF_PICK; }

void clear_marks() {
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags &= ~static_cast<uint32_t>(EF_PICK | EF_PICK2);
}

PNODE* rect_pline(double x0, double y0, double x1, double y1, bool closed) {
    PNODE* p = new_pline_at(&draw_list, DPT{x0, y0});
    CREAT_SET_PLINE_XY(p, x1, y0);
    CREAT_SET_PLINE_XY(p, x1, y1);
    CREAT_SET_PLINE_XY(p, x0, y1);
    if (closed) CREAT_SET_PLINE_XY(p, x0, y0);
    pline_update_closed(p);
    measure_entity(p);
    return p;
}

TEST(Pick, NearestWinsAndTiesGoToListOrder) {
    SNODE* a = new_line_xy(&draw_list, 0, 0, 100, 0);
    SNODE* b = new_line_xy(&draw_list, 0, 4, 100, 4);
    struct Case {
        double y;
        ENODE* want;
    };
    for (const Case& c : std::vector<Case>{{1.0, a}, {3.0, b}, {2.0, a}}) {
        clear_marks();
        ASSERT_EQ(pick_entity(&draw_list, 50, c.y), 1) << c.y;
        EXPECT_EQ(pick_hit.ent, c.want) << c.y;
        EXPECT_TRUE(picked(c.want)) << c.y;
        EXPECT_FALSE(picked(c.want == a ? b : a)) << c.y;
    }
    // With the order reversed the tie goes to the other line.
    ehead_unlink(&draw_list, a);
    ehead_append(&draw_list, a);
    clear_marks();
    ASSERT_EQ(pick_entity(&draw_list, 50, 2.0), 1);
    EXPECT_EQ(pick_hit.ent, b);
    EXPECT_EQ(pick_hit.prim.type, ET_LINE);
    EXPECT_EQ(pick_hit.prim.sp.y, 4.0);
    EXPECT_DOUBLE_EQ(pick_hit.dist, 2.0);
    EXPECT_DOUBLE_EQ(pick_hit.pt.x, 50.0);
    EXPECT_DOUBLE_EQ(pick_hit.pt.y, 4.0);
}

TEST(Pick, LineEndAcceptanceBeyondTheEnd) {
    const DPT s{0, 0}, e{100, 0};
    // Beyond the end, within the tolerance of the end point: the end point
    // is accepted, the distance stays that of the infinite line.
    ASSERT_EQ(pick_line(DPT{103, 0.5}, s, e, tol()), 1);
    EXPECT_EQ(hit_work.pt.x, 100.0);
    EXPECT_EQ(hit_work.pt.y, 0.0);
    EXPECT_DOUBLE_EQ(hit_work.dist, 0.5);
    EXPECT_DOUBLE_EQ(pick_hit_dist, 0.5);
    ASSERT_EQ(pick_line(DPT{-2, -1}, s, e, tol()), 1);
    EXPECT_EQ(hit_work.pt.x, 0.0);
    // Close to the extension but too far from the end: a miss.
    EXPECT_EQ(pick_line(DPT{108, 0.5}, s, e, tol()), 0);
    // Farther than the tolerance from the line: a miss; at it: a hit.
    EXPECT_EQ(pick_line(DPT{50, 6}, s, e, 5.0), 0);
    EXPECT_EQ(pick_line(DPT{50, 5}, s, e, 5.0), 1);
    // A degenerate line is never hit.
    EXPECT_EQ(pick_line(DPT{0, 0}, s, DPT{0, 1e-9}, tol()), 0);
}

TEST(Pick, ArcsCirclesAndPoints) {
    const DPT c{50, 50};
    // A quarter arc counter-clockwise from (60,50) to (50,60).
    ASSERT_EQ(pick_arc(DPT{50 + 7.5, 50 + 7.5}, ET_ARC_CCW, DPT{60, 50}, DPT{50, 60}, c, tol()), 1);
    EXPECT_NEAR(hit_work.pt.x, 50 + 10 / std::sqrt(2.0), 1e-12);
    EXPECT_EQ(hit_work.prim.type, ET_ARC_CCW);
    // The same place on the clockwise arc between the same ends is off the
    // sweep and far from both ends.
    EXPECT_EQ(pick_arc(DPT{50 + 7.5, 50 + 7.5}, ET_ARC_CW, DPT{60, 50}, DPT{50, 60}, c, tol()), 0);
    // The centre of an arc is never a hit, even of a small one.
    EXPECT_EQ(pick_arc(c, ET_ARC_CCW, DPT{52, 50}, DPT{50, 52}, c, tol()), 0);
    // The centre of a circle smaller than the tolerance is, at angle 0.
    ASSERT_EQ(pick_circle(c, c, 2.0, tol()), 1);
    EXPECT_EQ(hit_work.pt.x, 52.0);
    EXPECT_EQ(hit_work.pt.y, 50.0);
    EXPECT_EQ(hit_work.prim.type, ET_CIRCLE);
    EXPECT_EQ(hit_work.prim.rad, 2.0);
    ASSERT_EQ(pick_point(DPT{51, 51}, c, tol()), 1);
    EXPECT_EQ(hit_work.pt.x, 51.0);  // the pick point itself
    EXPECT_DOUBLE_EQ(hit_work.dist, std::sqrt(2.0));
    EXPECT_EQ(pick_point(DPT{60, 60}, c, tol()), 0);
}

TEST(Pick, CurvesAreHitOnTheirChords) {
    const DPT s{0, 0}, e{100, 0}, cp{50, 100};
    // The three-point curve passes (50, 50) at its middle.
    ASSERT_EQ(pick_bezier3(DPT{50, 51}, s, e, cp, tol()), 1);
    EXPECT_EQ(hit_work.prim.type, ET_LINE);  // the chord that was hit
    EXPECT_LT(hit_work.dist, 1.5);
    EXPECT_EQ(pick_bezier3(DPT{50, 80}, s, e, cp, tol()), 0);
    EXPECT_EQ(curve3_box_hit(DPT{50, 80}, s, e, cp, tol()), 0);
    EXPECT_EQ(curve3_box_hit(DPT{50, 20}, s, e, cp, tol()), 1);
    ASSERT_EQ(pick_bezier4(DPT{50, 75}, s, e, DPT{0, 100}, DPT{100, 100}, tol()), 1);
    EXPECT_EQ(pick_bezier4(DPT{50, 95}, s, e, DPT{0, 100}, DPT{100, 100}, tol()), 0);
}

TEST(Pick, SelectedEntitiesAreSkippedWhilePicksAdd) {
    SNODE* a = new_line_xy(&draw_list, 0, 0, 100, 0);
    SNODE* b = new_line_xy(&draw_list, 0, 10, 100, 10);
    a->flags |= EF_SELECTED;
    EXPECT_EQ(pick_entity(&draw_list, 50, 1), 0);  // b is beyond the tolerance
    ASSERT_EQ(pick_entity(&draw_list, 50, 6), 1);
    EXPECT_EQ(pick_hit.ent, b);
    // Removing picks: only selected entities are taken.
    clear_marks();
    pick_add = 0;
    ASSERT_EQ(pick_entity(&draw_list, 50, 4), 1);
    EXPECT_EQ(pick_hit.ent, a);
}

TEST(Pick, SnapEntityIsTakenWithoutSearch) {
    SNODE* a = new_line_xy(&draw_list, 0, 0, 100, 0);
    SNODE* b = new_line_xy(&draw_list, 0, 2, 100, 2);
    snap_hit.ent = a;
    snap_hit.kind = SNAP_END;
    snap_hit.pt = DPT{100, 0};
    ASSERT_EQ(pick_entity(&draw_list, 50, 2), 1);  // b lies under the point
    EXPECT_EQ(pick_hit.ent, a);
    EXPECT_EQ(pick_hit.kind, SNAP_END);
    EXPECT_TRUE(picked(a));
    EXPECT_FALSE(picked(b));
    // The snapped entity is already selected: the pick ends without a search.
    clear_marks();
    a->flags |= EF_SELECTED;
    EXPECT_EQ(pick_entity(&draw_list, 50, 2), 0);
    EXPECT_FALSE(picked(b));
    // A snapped entity on the system layer is not taken: the list is searched.
    a->flags &= ~static_cast<uint32_t>(EF_SEL_MASK);
    a->layer = static_cast<uint8_t>(layer_table.FindSys());
    ASSERT_EQ(pick_entity(&draw_list, 50, 2), 1);
    EXPECT_EQ(pick_hit.ent, b);
}

TEST(Pick, LayerAndTypeFilters) {
    SNODE* a = new_line_xy(&draw_list, 0, 0, 100, 0);
    a->layer = 3;
    layer_table.SetState(3, LAYER_LOCK);
    EXPECT_EQ(pick_entity(&draw_list, 50, 0), 0);
    EXPECT_EQ(window_select(&draw_list, -1, -1, 101, 1), 0);
    pick_locked_ok = 1;
    EXPECT_EQ(pick_entity(&draw_list, 50, 0), 1);
    layer_table.SetState(3, LAYER_OFF);
    EXPECT_EQ(pick_entity(&draw_list, 50, 0), 0);
    layer_table.SetState(3, LAYER_ON);
    pick_type_mask = 0x8;  // circles only
    EXPECT_EQ(pick_entity(&draw_list, 50, 0), 0);
    EXPECT_EQ(window_select(&draw_list, -1, -1, 101, 1), 0);
}

TEST(Pick, PolylineSegmentsAndClosedFilter) {
    PNODE* open = rect_pline(0, 0, 40, 40, false);
    PNODE* closed = rect_pline(100, 0, 140, 40, true);
    ASSERT_EQ(pick_entity(&draw_list, 20, 41), 1);
    EXPECT_EQ(pick_hit.ent, open);
    ASSERT_NE(pick_hit.sub, nullptr);
    EXPECT_EQ(pick_hit.sub, pline_nth_seg(open, 2));  // the top edge
    EXPECT_EQ(pick_hit.prim.type, ET_LINE);
    EXPECT_EQ(pick_hit.prim.sp.x, 40.0);  // the segment's start filled in
    EXPECT_EQ(pick_hit.prim.sp.y, 40.0);

    clear_marks();
    pick_type_mask |= PICK_ONLY_CLOSED;
    EXPECT_EQ(pick_entity(&draw_list, 20, 41), 0);
    EXPECT_EQ(pick_entity(&draw_list, 120, 41), 1);
    clear_marks();
    EXPECT_EQ(window_select(&draw_list, -10, -10, 200, 200), 1);
    EXPECT_FALSE(picked(open));
    EXPECT_TRUE(picked(closed));
    // While picks remove, the filter does not apply.
    clear_marks();
    pick_add = 0;
    EXPECT_EQ(window_select(&draw_list, -10, -10, 200, 200), 2);
}

TEST(Pick, InstanceMemberIsPickedThroughTheInstance) {
    BLOCK* def = new_block(&block_list);
    new_line_xy(&def->members, 0, 0, 10, 0);
    SNODE* member = new_line_xy(&def->members, 0, 10, 10, 10);
    INSERT* ins = new_insert(&draw_list, 100, 100, 2, 2, 0, 0);
    ins->block = resolve_addref_block(def);
    measure_entity(ins);
    // The member (0,10)-(10,10) lies at y 120 from x 100 to 120.
    ASSERT_EQ(pick_entity(&draw_list, 110, 121), 1);
    EXPECT_EQ(pick_hit.ent, ins);
    EXPECT_EQ(pick_hit.sub, member);
    EXPECT_EQ(pick_hit.prim.type, ET_LINE);
    EXPECT_EQ(pick_hit.prim.sp.y, 120.0);  // in world coordinates
    EXPECT_EQ(pick_entity(&draw_list, 110, 110), 0);  // between the members, beyond the tolerance
}

TEST(Pick, DistortedInstanceArcsAreTestedAsChords) {
    BLOCK* def = new_block(&block_list);
    new_circle_xy(&def->members, 0, 0, 10);
    INSERT* ins = new_insert(&draw_list, 0, 0, 2, 1, 0, 0);  // unequal scales: an ellipse 20 x 10
    ins->block = resolve_addref_block(def);
    ASSERT_NE(ins->flags & EF_DISTORTED, 0u);
    measure_entity(ins);
    EXPECT_EQ(pick_entity(&draw_list, 20, 0), 1);
    clear_marks();
    EXPECT_EQ(pick_entity(&draw_list, 0, 10.5), 1);
    clear_marks();
    EXPECT_EQ(pick_entity(&draw_list, 0, 20), 0);  // where the undistorted circle would be
}

TEST(Pick, DimensionIsPickedAtItsNearestPart) {
    DIMENSION* d = zalloc_rec<DIMENSION>();
    d->type = ET_DIMENSION;
    ehead_init(&d->parts);
    new_line_xy(&d->parts, 0, 0, 100, 0);
    PNODE* arrow = new_pline_at(&d->parts, DPT{0, 10});
    SNODE* tip = CREAT_SET_PLINE_XY(arrow, 10, 10);
    measure_entity(arrow);
    dim_update_box(d);
    ehead_append(&draw_list, d);
    pick_type_mask |= entity_type_bit(ET_DIMENSION);
    ASSERT_EQ(pick_entity(&draw_list, 5, 9), 1);  // 1 from the arrow, 9 from the line
    EXPECT_EQ(pick_hit.ent, d);
    EXPECT_EQ(pick_hit.sub, tip);
    EXPECT_EQ(pick_hit.part, arrow);
    clear_marks();
    ASSERT_EQ(pick_entity(&draw_list, 50, 2), 1);
    EXPECT_EQ(pick_hit.sub, nullptr);
    EXPECT_DOUBLE_EQ(pick_hit.dist, 2.0);
    // Without the dimension bit (the default mask) it is not picked.
    clear_marks();
    pick_type_mask = PICK_MASK_DEFAULT;
    EXPECT_EQ(pick_entity(&draw_list, 50, 2), 0);
}

struct WindowCase {
    const char* what;
    DPT c1, c2;
    int count;
};

TEST(Pick, CrossingAndEnclosingWindows) {
    SNODE* inside = new_line_xy(&draw_list, 10, 10, 20, 20);
    SNODE* across = new_line_xy(&draw_list, 40, 40, 60, 60);
    new_line_xy(&draw_list, 70, 70, 80, 80);  // outside
    const std::vector<WindowCase> cases = {
        {"upper right to lower left crosses", {50, 50}, {0, 0}, 2},
        {"lower left to upper right encloses", {0, 0}, {50, 50}, 1},
        {"upper left to lower right encloses", {0, 50}, {50, 0}, 1},
        {"lower right to upper left encloses", {50, 0}, {0, 50}, 1},
        {"limits are included", {10, 10}, {20, 20}, 1},
        {"touching a box crosses", {70, 60}, {60, 50}, 1},
    };
    for (const WindowCase& c : cases) {
        clear_marks();
        EXPECT_EQ(window_select(&draw_list, c.c1.x, c.c1.y, c.c2.x, c.c2.y), c.count) << c.what;
    }
    clear_marks();
    window_select(&draw_list, 50, 50, 0, 0);
    EXPECT_TRUE(picked(inside));
    EXPECT_TRUE(picked(across));
    EXPECT_EQ(window_select(nullptr, 0, 0, 1, 1), 0);
    EXPECT_EQ(pick_entity(nullptr, 0, 0), 0);
}

TEST(Pick, BoxToleranceAndFilters) {
    EXPECT_EQ(pt_in_box_tol(DPT{-1, 5}, 0, 0, 10, 10, 1), 1);
    EXPECT_EQ(pt_in_box_tol(DPT{-1.01, 5}, 0, 0, 10, 10, 1), 0);
    INSERT* blank = new_insert(&draw_list, 0, 0, 1, 1, 0, 0);
    blank->block = resolve_addref_block(block_handle_default());
    EXPECT_EQ(window_skip(blank), 0);
    pick_type_mask |= PICK_NO_BLANK;
    EXPECT_EQ(window_skip(blank), 1);
    HIT_PRIM p;
    p.type = ET_CIRCLE;
    p.cp = DPT{1, 2};
    p.rad = 3;
    double g[8];
    ASSERT_EQ(hit_prim_doubles(p, g), 3);
    EXPECT_EQ(g[2], 3.0);
}

}  // namespace
