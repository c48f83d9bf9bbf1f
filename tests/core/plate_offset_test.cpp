// Offsets and welds of a plate with holes in a row, where the walls' offsets
// touch and cross exactly: a disc r 10.25 with a circle r 1 and two 2 x 2
// squares 4.25 apart on its axis, offset in by 2.5.  The disc's offset, a
// circle r 7.75, touches the grown round hole at (7.75, 0) and the grown
// far square's corner arc at (-7.75, 0), and crosses that arc on either
// side.  Every point of what comes out is measured exactly against the
// walls, and the region it bounds against the points the walls leave 2.5
// clear, on a raster.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/entity.h"
#include "core/island.h"
#include "core/offset_join.h"
#include "core/offsets.h"
#include "core/transform.h"
#include "core/weld.h"
#include "tests/core/shapes_for_tests.h"
#include "tests/core/weld_oracle.h"
#include "tests/support/geom_oracle.h"

namespace {

void square(EHEAD* list, double cx, double half) {
    PNODE* p = shapes::bulged({{cx - half, -half}, {cx + half, -half}, {cx + half, half}, {cx - half, half}});
    ehead_append(list, p);
}

// The plate's walls: the disc and its three holes.
void plate(EHEAD* list) {
    new_circle(list, DPT{0, 0}, 10.25);
    new_circle(list, DPT{4.25, 0}, 1);
    square(list, 0, 1);
    square(list, -4.25, 1);
    for (ENODE* e = list->first; e; e = e == list->last ? nullptr : e->next) e->flags |= EF_SELECTED;
}

// The plate's tree offset by d (negative inward) and welded, into out.
int offset_plate(const EHEAD& walls, double d, EHEAD* out, bool holes_only = false) {
    EHEAD src;
    ehead_init(&src);
    const ENODE* e = walls.first;
    for (int i = 0; e && i < walls.no; ++i, e = e->next) {
        if (holes_only && i == 0) continue;
        ENODE* c = copy_enode(nullptr, e);
        c->flags |= EF_SELECTED;
        ehead_append(&src, c);
    }
    CHEAD tree;
    chead_init(&tree);
    int r = build_island_tree(&src, &tree, 1, 0) > 0 ? offset_contour_set(out, &tree, d, 1, nullptr) : -9;
    free_contour_tree(&tree);
    ehead_free(&src);
    return r;
}

struct CornerArcs {
    int was = oft_corner_arc;
    CornerArcs() { oft_corner_arc = 1; }
    ~CornerArcs() { oft_corner_arc = was; }
};

}  // namespace

TEST(PlateOffset, DiscWithHolesInARowShrinksToWhatTheWallsLeaveClear) {
    CornerArcs arcs;
    EHEAD walls;
    ehead_init(&walls);
    plate(&walls);
    EHEAD out;
    ehead_init(&out);
    ASSERT_EQ(offset_plate(walls, -2.5, &out), 1);
    ASSERT_GT(out.no, 0);
    const oracle::Boundary wb = oracle::boundary_of(walls), ob = oracle::boundary_of(out);
    const oracle::Distance to_wall(wb);
    // Every point of the offset lies 2.5 from the walls.
    double worst = 0;
    for (DPT p : oracle::densify(ob, 0.01)) worst = std::max(worst, std::fabs(to_wall(p) - 2.5));
    EXPECT_LT(worst, 1e-6) << "a point of the offset lies off 2.5 from the walls";
    // The region bounded is what lies inside the plate 2.5 clear of its walls.
    const oracle::Grid g = oracle::Grid::covering(-10.25, -10.25, 10.25, 10.25, 0.5, 1000000);
    const oracle::Region in_plate = oracle::even_odd(wb, g), in_out = oracle::even_odd(ob, g);
    const oracle::Distance to_out(ob);
    int wrong = 0;
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i < g.w; ++i) {
            const DPT c = g.centre(i, j);
            const bool want = in_plate.at(i, j) && to_wall(c) >= 2.5;
            if (want == in_out.at(i, j) || to_out(c, 2 * g.cell) <= 1.5 * g.cell) continue;
            ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "pixels of the offset region that the walls do not leave 2.5 clear, or the reverse";
    ehead_free(&out);
    ehead_free(&walls);
}

// The disc's own offset, a circle r 7.75, welded with the program's welded
// offset of the three holes (they cross it): every mode gives closed
// outlines bounding its boolean.
TEST(PlateOffset, CircleWeldsWithTheGrownHolesInEveryMode) {
    CornerArcs arcs;
    EHEAD walls;
    ehead_init(&walls);
    plate(&walls);
    EHEAD grown;
    ehead_init(&grown);
    ASSERT_EQ(offset_plate(walls, 2.5, &grown, true), 1);
    ASSERT_EQ(grown.no, 1) << "the three grown holes are one outline";
    EHEAD ring;
    ehead_init(&ring);
    new_circle(&ring, DPT{0, 0}, 7.75);
    for (int mode = WELD_OR; mode <= WELD_CUT_CUT2; ++mode)
        for (bool swap : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (swap ? ", grown holes second" : ""));
            const ENODE* a = swap ? ring.first : grown.first;
            const ENODE* b = swap ? grown.first : ring.first;
            EHEAD res;
            ASSERT_EQ(weld_two_outlines(&res, a, b, mode), 1);
            EXPECT_GT(res.no, 0);
            EXPECT_TRUE(weld_sound(a, b, mode, res));
            ehead_free(&res);
        }
    ehead_free(&ring);
    ehead_free(&grown);
    ehead_free(&walls);
}
