/*
 * Checks the per-type view operations on one entity of each primitive type: picking with and
 * without a placement, the snap primitive built from the entity, and the rebuilding of that
 * primitive from a plain array of doubles. Both main tests walk the same list of entities, each
 * paired with a point known to lie on it.
 */
#include "view/entity_view_ops.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "view/pick.h"
#include "view/snapsearch.h"

namespace {

class EntityViewOpsTest : public ::testing::Test {
protected:
    // The test's entities hang on list_, and freeing the list here releases them together.
    void TearDown() override { ehead_free(&list_); }
    EHEAD list_{0, nullptr, nullptr};
};

struct Case {
    ENODE* e;
    DPT on;  // a point on the entity
};

// The arcs are the same quarter of a circle of radius 20 run in opposite directions, so (0, 20)
// ends one and starts the other. The curves have all their points on the x axis, which makes them
// straight.
std::vector<Case> every_primitive(EHEAD* list) {
    return {
        {new_line_xy(list, 0, 0, 40, 0), DPT{20, 0}},
        {new_arc_xy(list, ET_ARC_CCW, 20, 0, 0, 20, 0, 0), DPT{0, 20}},
        {new_arc_xy(list, ET_ARC_CW, 0, 20, 20, 0, 0, 0), DPT{0, 20}},
        {new_circle_xy(list, 0, 0, 20), DPT{-20, 0}},
        {new_point_xy(list, 5, 5), DPT{5, 5}},
        {new_bezier3_xy(list, 0, 0, 40, 0, 20, 0), DPT{20, 0}},
        {new_bezier4_xy(list, 0, 0, 60, 0, 20, 0, 40, 0), DPT{30, 0}},
    };
}

TEST_F(EntityViewOpsTest, EveryPrimitiveIsHitOnItselfAndMissedBesideItPlacedOrNot) {
    const XFORM shift{1, 0, 0, 1, 100, 50};
    const double tol = 1.0;
    for (const Case& c : every_primitive(&list_)) {
        SCOPED_TRACE(int(c.e->type));
        const EntityViewOps& ops = entity_view_ops(c.e->type);
        DPT sp{};
        entity_ops(c.e->type).ends(c.e, &sp, nullptr);
        // Well outside the tolerance of 1 for each shape: on the circle (-20, 0) becomes (-13, 9),
        // about 15.8 from the centre and so 4.2 inside the rim.
        const DPT far{c.on.x + 7, c.on.y + 9};
        EXPECT_EQ(ops.pick(c.on, c.e, sp, nullptr, 0, 0, 1.0, tol), 1);
        EXPECT_EQ(ops.pick(far, c.e, sp, nullptr, 0, 0, 1.0, tol), 0);
        const DPT placed{c.on.x + 100, c.on.y + 50};
        EXPECT_EQ(ops.pick(placed, c.e, sp, &shift, 0, 0, 1.0, tol), 1);
        // Once placed, the entity must no longer be hit at its unshifted position.
        EXPECT_EQ(ops.pick(c.on, c.e, sp, &shift, 0, 0, 1.0, tol), 0);
        // The snap primitive of the entity is hit where the entity is.
        const HIT_PRIM g = snap_prim_of(c.e, sp, c.e);
        ASSERT_EQ(g.type, c.e->type);
        EXPECT_EQ(snap_hit_prim(c.on, g, tol), 1);
        EXPECT_EQ(snap_hit_prim(far, g, tol), 0);
    }
    ENODE odd{};
    // An unknown type still yields an entry that can be called; it hits nothing, and its snap
    // primitive has type 0.
    odd.type = 20;
    EXPECT_EQ(entity_view_ops(odd.type).pick(DPT{}, &odd, DPT{}, nullptr, 0, 0, 1.0, tol), 0);
    EXPECT_EQ(snap_prim_of(&odd, DPT{}, &odd).type, 0);
}

TEST_F(EntityViewOpsTest, PrimitivesComeBackFromTheDoublesAMarkKeeps) {
    // A mark keeps six doubles: everything but a four-point curve's second
    // control point.
    for (const Case& c : every_primitive(&list_)) {
        SCOPED_TRACE(int(c.e->type));
        DPT sp{};
        entity_ops(c.e->type).ends(c.e, &sp, nullptr);
        const HIT_PRIM g = snap_prim_of(c.e, sp, c.e);
        double d[8] = {};
        const int n = hit_prim_doubles(g, d);
        // Passing null asks only for the number of doubles.
        EXPECT_EQ(n, hit_prim_doubles(g, nullptr));
        ASSERT_GT(n, 0);
        HIT_PRIM back;
        // The doubles do not carry the type, so it is set separately.
        back.type = g.type;
        ASSERT_TRUE(entity_view_ops(g.type).prim_from_doubles(d, &back));
        if (g.type == ET_CIRCLE) {
            EXPECT_EQ(back.cp.x, g.cp.x);
            EXPECT_EQ(back.rad, g.rad);
            continue;
        }
        EXPECT_EQ(back.sp.x, g.sp.x);
        EXPECT_EQ(back.sp.y, g.sp.y);
        if (g.type == ET_POINT) continue;
        EXPECT_EQ(back.ep.x, g.ep.x);
        if (g.type != ET_LINE) {
            EXPECT_EQ(back.cp.x, g.cp.x);
        }
    }
}

}  // namespace
