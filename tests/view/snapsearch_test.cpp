/*
 * Runs the snap search over entities built in draw_list and checks which point, snap kind and
 * entity it reports. The helper find sets the global snap settings, captures them in a SnapScene,
 * runs autosnap_find on a SnapSearch made from it and copies the hit into a Result. The settings
 * therefore have to be in place before the capture. Most geometry cases are table rows, and
 * run_cases resets the entity globals before each row so that rows do not see each other's
 * entities.
 */
#include "view/snapsearch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/transform.h"
#include "view/mapping.h"
#include "view/pointinput.h"

namespace {

constexpr double kAp = 1.0;  // the aperture of every case

PNODE* pline_through(std::initializer_list<DPT> pts) {
    // At least one point is required, since the first is read before the loop.
    auto it = pts.begin();
    PNODE* p = new_pline_at(&draw_list, *it);
    for (++it; it != pts.end(); ++it) CREAT_SET_PLINE(p, *it);
    // Closing state and measurements are brought up to date once the last vertex is in, as both
    // depend on the whole shape.
    pline_update_closed(p);
    measure_entity(p);
    return p;
}

// Outlives the SnapSearch it is copied from. The entity pointers are not owned and hold until the
// entities are reset.
struct Result {
    int found = 0;
    int kind = 0;
    DPT pt{};
    ENODE* ent = nullptr;
    ENODE* sub = nullptr;
    HIT_PRIM prim;
};

// Runs the search with the bits over draw_list, the aperture kAp and the
// base point when given.
Result find(double x, double y, uint32_t bits, const DPT* base = nullptr) {
    snap_mode = bits;
    // Written on each call, so a base point from an earlier case does not linger; base_pt may be
    // stale while the flag is 0.
    base_pt_set = base ? 1 : 0;
    if (base) base_pt = *base;
    pick_aperture = kAp;
    const SnapScene sc = snap_scene_capture();
    SnapSearch s(sc);
    Result r;
    // Far outside all the cases, so an out that was not written cannot match the hit by chance.
    DPT out{-1e9, -1e9};
    r.found = autosnap_find(s, x, y, &out);
    r.kind = s.hit.kind;
    r.pt = s.hit.pt;
    r.ent = s.hit.ent;
    r.sub = s.hit.sub;
    r.prim = s.hit.prim;
    if (r.found) {
        EXPECT_EQ(out.x, r.pt.x);
        EXPECT_EQ(out.y, r.pt.y);
    }
    return r;
}

struct Case {
    std::string name;
    // Called after the entity globals are reset; entities created while the table is being built
    // would be lost.
    std::function<void()> build;
    DPT cursor;
    uint32_t bits;
    int kind;  // 0: nothing found
    DPT pt;
    bool with_base = false;
    DPT base{};
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entity_reset_globals();
        c.build();
        const Result r = find(c.cursor.x, c.cursor.y, c.bits, c.with_base ? &c.base : nullptr);
        EXPECT_EQ(r.found, c.kind != 0 ? 1 : 0);
        EXPECT_EQ(r.kind, c.kind);
        if (c.kind != 0) {
            EXPECT_NEAR(r.pt.x, c.pt.x, 1e-9);
            EXPECT_NEAR(r.pt.y, c.pt.y, 1e-9);
        }
    }
}

void a_line() { new_line_xy(&draw_list, 0, 0, 10, 0); }
void a_circle() { new_circle_xy(&draw_list, 0, 0, 5); }
// Upper half circle, counter-clockwise from (5,0) to (-5,0).
void an_arc() { new_arc_xy(&draw_list, ET_ARC_CCW, 5, 0, -5, 0, 0, 0); }

TEST(SnapSearch, CandidatesOfOneEntity) {
    // The tangent from (10,0) touches the circle of radius 5 where the cosine is 5/10, at 60
    // degrees: x = 2.5 and y = 2.5 times the root of 3. The cursor at (2.6,4.2) selects the upper
    // of the two such points.
    const double r3 = std::sqrt(3.0);
    // For these lines the aperture limits the distance to the entity, not to the reported point:
    // Middle from (1,0.5) is found 4 units away because the line passes at 0.5. Perpend takes the
    // foot from the base point, so (6,8) on the arc of radius 5 gives (3,4). The curve middles are
    // the Bezier points at t = 0.5, with y = (30 + 30) / 8 = 7.5 for the four-point curve and 10 /
    // 2 = 5 for the three-point one.
    run_cases({
        {"End midway between the ends: the start", a_line, {5, 0.2}, SNAP_END, SNAP_END, {0, 0}},
        {"End near the far end", a_line, {9, 0.2}, SNAP_END, SNAP_END, {10, 0}},
        {"End beyond the aperture of the line", a_line, {5, 1.5}, SNAP_END, 0, {}},
        {"Middle", a_line, {1, 0.5}, SNAP_MIDDLE, SNAP_MIDDLE, {5, 0}},
        {"Nearest alone", a_line, {3, 0.4}, SNAP_NEAREST, SNAP_NEAREST, {3, 0}},
        // The end lies five apertures away: still the end, not the nearest point.
        {"End and Nearest: the far end", a_line, {5, 0.4}, SNAP_END | SNAP_NEAREST, SNAP_END, {0, 0}},
        {"Middle and Nearest: the far middle", a_line, {2, 0.4}, SNAP_MIDDLE | SNAP_NEAREST, SNAP_MIDDLE, {5, 0}},
        {"Perpend from the base point", a_line, {6, 0.3}, SNAP_PERPEND, SNAP_PERPEND, {3, 0}, true, {3, 7}},
        {"Perpend without base: the nearest point", a_line, {6, 0.3}, SNAP_PERPEND, SNAP_PERPEND, {6, 0}},
        {"Perpend without base loses to End", a_line, {6, 0.3}, SNAP_PERPEND | SNAP_END, SNAP_END, {10, 0}},
        {"Tangent on a line: nothing", a_line, {6, 0.3}, SNAP_TANGENT, 0, {}, true, {3, 7}},
        {"Centre within the aperture", a_circle, {0.3, 0.2}, SNAP_CENTER, SNAP_CENTER, {0, 0}},
        {"Centre of a circle under the cursor", a_circle, {0, 5.2}, SNAP_CENTER, SNAP_CENTER, {0, 0}},
        {"Quadrant of a circle", a_circle, {4.9, 0.4}, SNAP_QUADRANT, SNAP_QUADRANT, {5, 0}},
        {"Tangent from the base point", a_circle, {2.6, 4.2}, SNAP_TANGENT, SNAP_TANGENT, {2.5, 2.5 * r3}, true,
         {10, 0}},
        {"Circle Nearest", a_circle, {0, -5.4}, SNAP_NEAREST, SNAP_NEAREST, {0, -5}},
        {"Arc quadrant on its sweep", an_arc, {0.3, 5.1}, SNAP_QUADRANT, SNAP_QUADRANT, {0, 5}},
        {"Arc quadrant is the start point", an_arc, {4.9, 0.3}, SNAP_QUADRANT, SNAP_QUADRANT, {5, 0}},
        {"Under the arc's missing half", an_arc, {0, -5.1}, SNAP_QUADRANT | SNAP_END, 0, {}},
        {"Arc End", an_arc, {-4.6, 1.5}, SNAP_END, SNAP_END, {-5, 0}},
        {"Arc Middle", an_arc, {3.5, 3.4}, SNAP_MIDDLE, SNAP_MIDDLE, {0, 5}},
        {"Arc Perpend from the base", an_arc, {3.4, 3.6}, SNAP_PERPEND, SNAP_PERPEND, {3, 4}, true, {6, 8}},
        {"Point: Nearest and Node report Nearest", [] { new_point_xy(&draw_list, 2, 2); }, {2.3, 2.1},
         SNAP_NEAREST | SNAP_NODE, SNAP_NEAREST, {2, 2}},
        {"Point: Node", [] { new_point_xy(&draw_list, 2, 2); }, {2.3, 2.1}, SNAP_NODE, SNAP_NODE, {2, 2}},
        {"Curve End and Middle", [] { new_bezier4_xy(&draw_list, 0, 0, 30, 0, 10, 10, 20, 10); }, {15, 7.7},
         SNAP_MIDDLE | SNAP_END, SNAP_MIDDLE, {15, 7.5}},
        {"Three-point curve Middle", [] { new_bezier3_xy(&draw_list, 0, 0, 20, 0, 10, 10); }, {10, 5.3},
         SNAP_MIDDLE, SNAP_MIDDLE, {10, 5}},
    });
}

TEST(SnapSearch, Intersections) {
    auto cross = [] {
        new_line_xy(&draw_list, 0, 0, 10, 10);
        new_line_xy(&draw_list, 0, 10, 10, 0);
    };
    run_cases({
        {"two crossing lines", cross, {5.3, 5}, SNAP_INTERSECT, SNAP_INTERSECT, {5, 5}},
        {"line and circle: the crossing nearer the cursor",
         [] {
             // This line cuts the circle at x = plus and minus the root of 25 - 0.25, about 4.97,
             // and the cursor at -4.8 picks the left crossing.
             new_line_xy(&draw_list, -10, 0.5, 10, 0.5);
             new_circle_xy(&draw_list, 0, 0, 5);
         },
         {-4.8, 0.7}, SNAP_INTERSECT, SNAP_INTERSECT, {-std::sqrt(24.75), 0.5}},
        {"a tie in distance goes to the intersection", cross, {5.3, 5}, SNAP_INTERSECT | SNAP_NEAREST,
         SNAP_INTERSECT, {5, 5}},
        // Only the two nearest hits are intersected: the two parallel lines.
        {"three lines, the nearer two parallel",
         [] {
             new_line_xy(&draw_list, -10, 0.1, 10, 0.1);
             new_line_xy(&draw_list, -10, -0.2, 10, -0.2);
             // At 0.5 from the cursor this line is third after 0.1 and 0.2, so it is left out
             // although it crosses both others within the aperture.
             new_line_xy(&draw_list, 0.5, -10, 0.5, 10);
         },
         {0, 0}, SNAP_INTERSECT, 0, {}},
        {"a line and a curve",
         [] {
             new_line_xy(&draw_list, -10, 0, 10, 0);
             // The curve does cross the line, at x = 0.05, but a curve yields no intersection
             // here.
             new_bezier3_xy(&draw_list, 0, -5, 0, 5, 0.1, 0);
         },
         {0.2, 0.1}, SNAP_INTERSECT, 0, {}},
    });
}

TEST(SnapSearch, PolylineVertexIsAnIntersectionOnlyWhereItTurns) {
    // Both shapes have a vertex at (10,0), about 0.36 from the cursor; they differ in the
    // direction of the second segment.
    auto turning = [] { pline_through({{0, 0}, {10, 0}, {10, 10}}); };
    auto straight = [] { pline_through({{0, 0}, {10, 0}, {20, 0}}); };
    run_cases({
        {"turning, End off", turning, {9.8, 0.3}, SNAP_INTERSECT, SNAP_INTERSECT, {10, 0}},
        {"straight, End off", straight, {9.8, 0.3}, SNAP_INTERSECT, 0, {}},
        {"turning, End on: the end point", turning, {9.8, 0.3}, SNAP_INTERSECT | SNAP_END, SNAP_END, {10, 0}},
    });
    // With End on the intersection search itself drops the vertex.
    entity_reset_globals();
    PNODE* p = pline_through({{0, 0}, {10, 0}, {10, 10}});
    pick_aperture = kAp;
    snap_mode = SNAP_INTERSECT | SNAP_END;
    const SnapScene sc = snap_scene_capture();
    SnapSearch s(sc);
    EXPECT_EQ(snap_intersection(s, 9.8, 0.3, nullptr), 0);
    // The search carries its own mode, so it can be changed without a new capture.
    s.mode = SNAP_INTERSECT;
    DPT out;
    ASSERT_EQ(snap_intersection(s, 9.8, 0.3, &out), 1);
    EXPECT_EQ(s.hit.ent, p);
    // At a vertex the hit names one of the polyline's segments; which of the two is left open.
    EXPECT_NE(s.hit.sub, nullptr);

    // A polyline segment's candidate names the polyline and the segment.
    const Result r = find(5, 0.3, SNAP_MIDDLE);
    ASSERT_EQ(r.kind, SNAP_MIDDLE);
    EXPECT_EQ(r.ent, p);
    EXPECT_EQ(r.sub, p->segs.first);
    EXPECT_EQ(r.prim.type, ET_LINE);
    // The primitive is the first segment alone, which ends at x = 10 where the polyline turns
    // upwards.
    EXPECT_EQ(r.prim.ep.x, 10.0);
}

TEST(SnapSearch, InstanceSnapsToItsBasePoint) {
    BLOCK* def = new_block(&block_list);
    new_line_xy(&def->members, 0, 0, 10, 0);
    INSERT* ins = new_insert(&draw_list, 500, 500, 1, 1, 0, 0);
    // The members come from the block, so it has to be in place before the instance is measured.
    ins->block = resolve_addref_block(def);
    measure_entity(ins);
    // The inserted line runs from (500,500) to (510,500), so this cursor is 0.3 from it and the
    // base point is reported from 5 units away.
    const Result r = find(505, 500.3, SNAP_INSERT);
    ASSERT_EQ(r.found, 1);
    EXPECT_EQ(r.kind, SNAP_INSERT);
    EXPECT_EQ(r.pt.x, 500.0);
    EXPECT_EQ(r.pt.y, 500.0);
    EXPECT_EQ(r.ent, ins);
    // Two units above the line is outside the aperture, so the instance is not hit and its base
    // point is not offered.
    EXPECT_EQ(find(505, 502, SNAP_INSERT).found, 0);
}

TEST(SnapSearch, LayersAndEntityFields) {
    layer_table_init_default(layer_table);
    SNODE* a = new_line_xy(&draw_list, 0, 0, 10, 0);
    // Layer and colour differ, so a mix-up of the two in the hit would show.
    a->layer = 1;
    a->color = 5;
    Result r = find(9, 0.2, SNAP_END);
    ASSERT_EQ(r.kind, SNAP_END);
    EXPECT_EQ(r.ent, a);
    EXPECT_EQ(r.prim.type, ET_LINE);
    EXPECT_EQ(r.prim.color, 5);
    EXPECT_EQ(r.prim.layer, 1);
    // A layer that is off or locked takes its entities out of the search. Each find captures a new
    // scene, so the change counts at once.
    for (int state : {LAYER_OFF, LAYER_LOCK}) {
        layer_table.SetState(1, state);
        EXPECT_EQ(find(9, 0.2, SNAP_END).found, 0) << state;
    }
    // Unlike the two states above, this one leaves the entities on the layer open to the search.
    layer_table.SetState(1, LAYER_POINT);
    EXPECT_EQ(find(9, 0.2, SNAP_END).found, 1);

    // line_snap_mask decides for which bits lines are searched at all;
    // Tangent never yields a point on a line.
    line_snap_mask = 0;
    EXPECT_EQ(find(9, 0.2, SNAP_END).found, 0);
    // End passes this mask again, which shows that the miss above came from the mask and not from
    // the layer.
    line_snap_mask = 0xBA;
    EXPECT_EQ(find(9, 0.2, SNAP_END).found, 1);
    EXPECT_EQ(find(6, 0.3, SNAP_TANGENT).found, 0);
    // With no snap bits set, a line within the aperture is not enough for a hit.
    EXPECT_EQ(find(6, 0.3, 0).found, 0);
}

TEST(SnapSearch, StopRequestEndsTheSearch) {
    // The lines lie 0.01 apart from y = 0 to 0.49, all within the aperture of the cursor at y =
    // 0.2, so a search that ignored the stop would find a point.
    for (int i = 0; i < 50; ++i) new_line_xy(&draw_list, 0, i * 0.01, 10, i * 0.01);
    pick_aperture = kAp;
    snap_mode = SNAP_END | SNAP_INTERSECT;
    SnapScene sc = snap_scene_capture();
    std::atomic<int> stop{1};
    // The scene holds a pointer, so stop has to outlive the search and can be changed while the
    // search exists.
    sc.stop = &stop;
    SnapSearch s(sc);
    DPT out;
    EXPECT_EQ(autosnap_find(s, 9, 0.2, &out), 0);
    EXPECT_EQ(snap_search(s, 9, 0.2, &out), 0);
    EXPECT_EQ(out.x, 9.0);  // the cursor when nothing is found
    // The same SnapSearch is used again: a stopped run must leave nothing behind that blocks the
    // next one.
    stop = 0;
    EXPECT_EQ(autosnap_find(s, 9, 0.2, &out), 1);
}

}  // namespace
