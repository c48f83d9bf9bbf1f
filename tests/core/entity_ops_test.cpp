/*
 * Checks the per-type operations on drawing entities: boxes, ends, tangents, transforms, copies,
 * flattening, lengths, reversal and tracing. Most tests build entities in a list owned by the
 * fixture, fetch the row of functions for an entity's type with entity_ops, and run one table of
 * expected values over the types. Results are compared with numbers worked out by hand, with a
 * second path to the same result, or with a slower calculation written here. Tracing is observed
 * through a sink that records what it is handed. A reversal or a mirror changes an arc's type, so
 * a row fetched beforehand belongs to the old type.
 */
#include "core/entity_ops.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/selection.h"
#include "core/transform.h"

namespace {

// Expected box as the lower corner followed by the upper corner, so a table row can be written as
// four plain numbers.
struct Box {
    double x0, y0, x1, y1;
};

::testing::AssertionResult box_is(const EBOX& b, Box want, double tol = 1e-9) {
    // Each side is compared on its own with an absolute tolerance. The failure text carries only
    // the box that was found; the caller adds the name of the case.
    if (std::fabs(b.min_x - want.x0) > tol || std::fabs(b.min_y - want.y0) > tol ||
        std::fabs(b.max_x - want.x1) > tol || std::fabs(b.max_y - want.y1) > tol)
        return ::testing::AssertionFailure() << "box " << b.min_x << "," << b.min_y << " .. " << b.max_x << ","
                                             << b.max_y;
    return ::testing::AssertionSuccess();
}

// The fixture has the same name as the global type of the operation rows, and inside the tests the
// short name means the fixture. That is why the rows are declared as ::EntityOps.
class EntityOps : public ::testing::Test {
protected:
    // Entities made into list_ belong to it and are released here, so tests hold plain pointers
    // and must not use them beyond their own body.
    void TearDown() override { ehead_free(&list_); }
    EHEAD list_{0, nullptr, nullptr};
};

TEST_F(EntityOps, BoxOfEveryType) {
    // The polyline has a single point at the origin, and the box written into it could not be
    // worked out from that. Getting these numbers back shows that entity_box reads the stored box.
    PNODE* p = new_pline_xy(&list_, 0, 0, 0, 0);
    p->box[0] = -1;
    p->box[1] = -2;
    p->box[2] = 3;
    p->box[3] = 4;
    struct Case {
        std::string what;
        ENODE* e;
        Box want;
    };
    // Constructors take the start, the end and then the centre or controls. For the four-point
    // curve both controls have y = 4, so y = 12t(1 - t), which peaks at 3 for t = 0.5; the box
    // must stop at 3 and not at the controls.
    const Case cases[] = {
        {"line", new_line_xy(&list_, 3, 1, -1, 2), {-1, 1, 3, 2}},
        {"quarter arc ccw", new_arc_xy(&list_, ET_ARC_CCW, 1, 0, 0, 1, 0, 0), {0, 0, 1, 1}},
        // The same ends clockwise: the long way round through three quarters.
        {"three quarters cw", new_arc_xy(&list_, ET_ARC_CW, 1, 0, 0, 1, 0, 0), {-1, -1, 1, 1}},
        {"circle", new_circle_xy(&list_, 2, 3, 1), {1, 2, 3, 4}},
        {"point", new_point_xy(&list_, 5, -5), {5, -5, 5, -5}},
        {"four-point curve", new_bezier4_xy(&list_, 0, 0, 3, 0, 1, 4, 2, 4), {0, 0, 3, 3}},
        {"polyline by its stored box", p, {-1, -2, 3, 4}},
    };
    for (const Case& c : cases) EXPECT_TRUE(box_is(entity_box(c.e, 12), c.want)) << c.what;
    // A three-point curve: from end to end, its peak below the control point.
    const EBOX b3 = entity_box(new_bezier3_xy(&list_, 0, 0, 2, 0, 1, 2), 12);
    EXPECT_EQ(b3.min_x, 0);
    EXPECT_EQ(b3.max_x, 2);
    EXPECT_EQ(b3.min_y, 0);
    // With the control at y = 2 the curve is y = 4t(1 - t) and peaks at 1. The bounds accept a
    // slightly low peak but reject a box stretched to the control point.
    EXPECT_GT(b3.max_y, 0.9);
    EXPECT_LT(b3.max_y, 2);

    // An unknown type and a null entity both give an empty box, so a caller can merge the result
    // without testing for either.
    ENODE odd{};
    odd.type = 20;
    EXPECT_TRUE(entity_box(&odd, 12).empty());
    EXPECT_TRUE(entity_box(nullptr, 12).empty());
}

TEST_F(EntityOps, AccumulatorTakesTheBoxOfTheTable) {
    // A curve with an odd peak between any few steps along it: its box is
    // exact whatever the steps asked for (points at 12 or 6 steps fell
    // short of the peak), and the accumulator's box of an entity is the
    // table's.
    SNODE* b = new_bezier4_xy(&list_, 0, 0, 10, 0, 1, 9, 7, -4);
    // The same curve is asked for with 12 and with 6 steps, and the tops must be equal to the last
    // bit, which rules out a box taken from sampled points.
    const EBOX fine = entity_box(b, 12);
    const EBOX coarse = entity_box(b, 6);
    EXPECT_EQ(fine.max_y, coarse.max_y);
    double top = -1e300, bottom = 1e300;
    // Both ends have y = 0, so only the two control terms remain in the formula. Samples lie 1e-5
    // apart, and near a peak the error grows with the square of the distance: about 35 * (5e-6)^2,
    // below 1e-9. The tolerance of 1e-8 below therefore leaves room for the sampling.
    for (int i = 0; i <= 100000; ++i) {
        const double t = i / 100000.0, u = 1 - t;
        const double y = 3 * u * u * t * 9 + 3 * u * t * t * -4;
        top = std::max(top, y);
        bottom = std::min(bottom, y);
    }
    EXPECT_NEAR(fine.max_y, top, 1e-8);
    EXPECT_NEAR(fine.min_y, bottom, 1e-8);
    // The ext_ values are shared globals that grow with each addition. Without the reset, boxes
    // added earlier would still be in them and the exact comparisons would fail.
    ext_reset();
    ext_add_enode(b);
    EXPECT_EQ(ext_min_x, fine.min_x);
    EXPECT_EQ(ext_min_y, fine.min_y);
    EXPECT_EQ(ext_max_x, fine.max_x);
    EXPECT_EQ(ext_max_y, fine.max_y);

    // Boxes merge axis by axis; an empty box changes nothing.
    ext_add_box(EBOX{});
    EXPECT_EQ(ext_max_y, fine.max_y);
    EBOX acc;
    // Adding an empty box to an empty one must leave it empty; if its limits were taken as
    // coordinates, later merges would be spoiled.
    acc.add(EBOX{});
    EXPECT_TRUE(acc.empty());
    acc.add(coarse);
    acc.add(fine);
    // In x the controls, 1 and 7, lie between the ends at 0 and 10, so the ends alone set that
    // side of the box.
    EXPECT_TRUE(box_is(acc, {0, std::fmin(fine.min_y, coarse.min_y), 10, std::fmax(fine.max_y, coarse.max_y)}));
}

TEST_F(EntityOps, WalkedPolylineBoxComesFromItsSegmentsNotItsStoredBox) {
    PNODE* p = new_pline_xy(&list_, 0, 0, 0, 0);
    // Each call continues from the point where the polyline stands. The arc runs from (2, 0) to
    // (2, 2) about (2, 1) with radius 1, which puts its rightmost point at x = 3, beyond every
    // vertex.
    CREAT_SET_PLINE_XY(p, 2, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 2, 2, 2, 1);  // half circle bulging to x = 3
    CREAT_SET_PLINE_XY(p, 0, 2);
    p->box[0] = p->box[1] = p->box[2] = p->box[3] = 0;  // stale
    EXPECT_TRUE(box_is(entity_box_walked(p, CURVE_STEPS_ADAPTIVE), {0, 0, 3, 2}));
    // The quick box still returns the stale zeros. Code that edits a polyline's segments has to
    // refresh the stored box or use the walked one.
    EXPECT_TRUE(box_is(entity_box(p, 12), {0, 0, 0, 0}));
}

TEST_F(EntityOps, EndsTangentsAndMidpointsByType) {
    SNODE* line = new_line_xy(&list_, 0, 0, 4, 0);
    // The upper half of the unit circle, from (1, 0) over (0, 1) to (-1, 0). Its tangent is up at
    // the start and down at the end, and leftwards at the middle.
    SNODE* arc = new_arc_xy(&list_, ET_ARC_CCW, 1, 0, -1, 0, 0, 0);
    SNODE* b4 = new_bezier4_xy(&list_, 0, 0, 3, 0, 0, 1, 3, -1);
    CNODE* circle = new_circle_xy(&list_, 0, 0, 2);
    PNODE* p = new_pline_xy(&list_, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 0, 5);
    CREAT_SET_PLINE_XY(p, 5, 5);
    struct Case {
        const char* what;
        ENODE* e;
        int which;
        int ret;
        DPT dir, pt;
    };
    // Directions have unit length and point along the travel at both ends, not outwards. The
    // curve's end direction is its end minus its second control, (3, 0) - (3, -1) = (0, 1).
    const Case cases[] = {
        {"line start", line, 1, 1, {1, 0}, {0, 0}},
        {"line end", line, 2, 1, {1, 0}, {4, 0}},
        {"arc start", arc, 1, 1, {0, 1}, {1, 0}},
        {"arc end", arc, 2, 1, {0, -1}, {-1, 0}},
        {"curve start", b4, 1, 1, {0, 1}, {0, 0}},
        {"curve end", b4, 2, 1, {0, 1}, {3, 0}},
        {"polyline start", p, 1, 1, {0, 1}, {0, 0}},
        {"polyline end", p, 2, 1, {1, 0}, {5, 5}},
        {"circle", circle, 1, -1, {9, 9}, {9, 9}},
    };
    for (const Case& c : cases) {
        // The value 9 marks outputs that were not written. The circle's row expects 9 back, so a
        // call that returns -1 must leave both points alone.
        DPT dir{9, 9}, pt{9, 9};
        EXPECT_EQ(end_tangent(c.e, c.which, &dir, &pt), c.ret) << c.what;
        EXPECT_NEAR(dir.x, c.dir.x, 1e-12) << c.what;
        EXPECT_NEAR(dir.y, c.dir.y, 1e-12) << c.what;
        EXPECT_NEAR(pt.x, c.pt.x, 1e-12) << c.what;
        EXPECT_NEAR(pt.y, c.pt.y, 1e-12) << c.what;
    }

    DPT sp, ep;
    ASSERT_TRUE(entity_ops(p->type).ends(p, &sp, &ep));
    EXPECT_EQ(ep.x, 5);
    // A circle has no ends and reports that by returning false; callers must look at the result
    // before using the points.
    EXPECT_FALSE(entity_ops(circle->type).ends(circle, &sp, &ep));
    ASSERT_TRUE(entity_ops(arc->type).ends(arc, &sp, &ep));
    EXPECT_EQ(sp.x, 1);
    EXPECT_EQ(ep.x, -1);

    DPT mid, dir;
    EXPECT_EQ(entity_mid_dir(arc, &mid, &dir), 1);
    EXPECT_NEAR(mid.x, 0, 1e-12);
    EXPECT_NEAR(mid.y, 1, 1e-12);
    EXPECT_NEAR(dir.x, -1, 1e-12);
    // A polyline has no single middle direction here and gives 0, where the arc gives 1.
    EXPECT_EQ(entity_mid_dir(p, &mid, &dir), 0);
}

TEST_F(EntityOps, TransformMirrorsArcsAndKeepsCircleRadius) {
    SNODE* arc = new_arc_xy(&list_, ET_ARC_CCW, 1, 0, 0, 1, 0, 0);
    CNODE* circle = new_circle_xy(&list_, 1, 1, 2);
    // The first four numbers are the linear part and the last two the shift, so x = 1 goes to -1 +
    // 10 = 9.
    XFORM mirror{-1, 0, 0, 1, 10, 0};  // x -> 10 - x
    EXPECT_EQ(xform_enode(arc, &mirror, 1), 0);
    // A mirror turns the sense of rotation round. If only the points moved and the type stayed,
    // the arc would take the long way between its new ends.
    EXPECT_EQ(arc->type, ET_ARC_CW);
    EXPECT_EQ(arc->sp.x, 9);
    EXPECT_EQ(arc->cp.x, 10);
    EXPECT_EQ(xform_enode(circle, &mirror, 1), 0);
    EXPECT_EQ(circle->cp.x, 9);
    EXPECT_EQ(circle->rad, 2);
    ENODE odd{};
    odd.type = 20;
    EXPECT_EQ(xform_enode(&odd, &mirror, 1), 0);  // unknown types are left alone
}

// The geometry of a simple entity as one comparable row.
std::vector<double> geometry_of(const ENODE* e) {
    // A circle gives three numbers and any other simple entity nine, with the type first so that a
    // flipped arc shows up as a difference. Only fields that every segment record has are read, so
    // polylines and instances must not be passed.
    if (e->type == ET_CIRCLE) return {as_circle(e)->cp.x, as_circle(e)->cp.y, as_circle(e)->rad};
    const SNODE* s = as_seg(e);
    return {static_cast<double>(e->type), s->sp.x, s->sp.y, s->ep.x, s->ep.y, s->cp.x, s->cp.y, s->cp2.x, s->cp2.y};
}

::testing::AssertionResult same_geometry(const ENODE* a, const ENODE* b) {
    const std::vector<double> ga = geometry_of(a), gb = geometry_of(b);
    // The loop runs over the length of the first row, so both entities must be circles or neither
    // may be.
    for (size_t i = 0; i < ga.size(); ++i)
        if (std::fabs(ga[i] - gb[i]) > 1e-9)
            return ::testing::AssertionFailure() << "type " << int(a->type) << " differs at " << i << ": " << ga[i]
                                                 << " vs " << gb[i];
    return ::testing::AssertionSuccess();
}

TEST_F(EntityOps, MadeAndAppendedCopiesAreTheTransformedEntity) {
    // A new entity made from a row, placed by a mirroring transform, is the
    // entity transformed in place; so is a segment appended to a polyline.
    const XFORM mirror{-1, 0, 0, 1, 10, 0};  // x -> 10 - x, its own inverse
    std::vector<ENODE*> cases = {
        new_line_xy(&list_, 1, 2, 5, 3),
        new_arc_xy(&list_, ET_ARC_CCW, 1, 0, 0, 1, 0, 0),
        new_arc_xy(&list_, ET_ARC_CW, 0, 1, 1, 0, 0, 0),
        new_circle_xy(&list_, 1, 1, 2),
        new_point_xy(&list_, 4, 5),
        new_bezier3_xy(&list_, 0, 0, 4, 0, 2, 3),
        new_bezier4_xy(&list_, 0, 0, 6, 0, 1, 3, 5, -3),
    };
    EHEAD made{0, nullptr, nullptr};
    for (ENODE* e : cases) {
        SCOPED_TRACE(int(e->type));
        const ::EntityOps& ops = entity_ops(e->type);
        ASSERT_NE(ops.make, nullptr);
        // Only the start is wanted, so null is passed for the end. The point begins zeroed because
        // a circle has no start to report.
        DPT sp{};
        ops.ends(e, &sp, nullptr);
        // Both copies are made before the original is transformed in place; afterwards the
        // original would no longer be the source they are meant to be compared with.
        ENODE* n = ops.make(&made, e, sp, &mirror, 1);
        ASSERT_NE(n, nullptr);
        ENODE* plain = ops.make(&made, e, sp, nullptr, 1);  // no transform: no mirroring either
        ASSERT_NE(plain, nullptr);
        EXPECT_TRUE(same_geometry(plain, e));
        ops.xform(e, &mirror, 1);
        EXPECT_TRUE(same_geometry(n, e));
        // A null append marks a type that cannot be part of a polyline, and those cases end here.
        if (!ops.append) continue;
        // The polyline begins at the start of the mirrored copy, because an appended segment takes
        // its start from where the polyline ends.
        PNODE* p = new_pline(&made, as_seg(n)->sp, as_seg(n)->sp);
        // The mirror is its own inverse: x = 1 goes to 9 and back to 1. Without this second pass,
        // append would mirror an already mirrored segment.
        ops.xform(e, &mirror, 1);  // back to where it was
        ENODE* seg = ops.append(p, e, &mirror, 1);
        ASSERT_NE(seg, nullptr);
        EXPECT_TRUE(same_geometry(seg, n));
    }
    // Compound and unknown types have null here, so code that calls make or append must test the
    // pointer first.
    for (int t : {int{ET_PLINE}, int{ET_INSERT}, int{ET_DIMENSION}, 20}) {
        EXPECT_EQ(entity_ops(t).make, nullptr);
        EXPECT_EQ(entity_ops(t).append, nullptr);
    }
    ehead_free(&made);
}

TEST_F(EntityOps, FlattenLengthAndReverse) {
    constexpr double kPi = 3.14159265358979323846;
    struct Case {
        ENODE* e;
        double length;
        bool flattens;
    };
    // A quarter of a circle of radius 10 is 10 * pi / 2 = 5 pi long, and the same ends clockwise
    // cover the other three quarters, 15 pi. The curves have their controls in order on the chord,
    // so their length is simply the distance between the ends.
    const Case cases[] = {
        {new_line_xy(&list_, 0, 0, 3, 4), 5.0, true},
        {new_arc_xy(&list_, ET_ARC_CCW, 10, 0, 0, 10, 0, 0), 5.0 * kPi, false},
        {new_arc_xy(&list_, ET_ARC_CW, 10, 0, 0, 10, 0, 0), 15.0 * kPi, false},
        {new_bezier3_xy(&list_, 0, 0, 4, 0, 2, 0), 4.0, true},
        {new_bezier4_xy(&list_, 0, 0, 6, 0, 2, 0, 4, 0), 6.0, true},
        {new_point_xy(&list_, 1, 1), 0.0, false},
        {new_circle_xy(&list_, 1, 1, 2), 0.0, false},
    };
    const XFORM shift{1, 0, 0, 1, 100, 50};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.e->type));
        const ::EntityOps& ops = entity_ops(c.e->type);
        DPT sp{}, ep{};
        const bool ends = ops.ends(c.e, &sp, &ep);
        EXPECT_NEAR(ops.length(c.e, sp), c.length, 1e-6);
        DPT pts[PT_BUF_SIZE];
        const int n = ops.flatten(c.e, sp, &shift, DRAWF_MEASURE, pts);
        // A result of 0 means that the type was not flattened, so nothing in the buffer may be
        // read.
        if (!c.flattens) {
            EXPECT_EQ(n, 0);
        } else {
            ASSERT_GE(n, 2);
            if (c.e->type != ET_LINE) {
                EXPECT_GE(n, 21);  // measuring asks for at least 20 steps
            }
            // The first and last points must be the transformed ends themselves, or flattened
            // neighbours would not join.
            EXPECT_NEAR(pts[0].x, sp.x + 100, 1e-9);
            EXPECT_NEAR(pts[0].y, sp.y + 50, 1e-9);
            EXPECT_NEAR(pts[n - 1].x, ep.x + 100, 1e-9);
            EXPECT_NEAR(pts[n - 1].y, ep.y + 50, 1e-9);
        }
        // The snapshot is compared exactly at the bottom of the loop: two reversals only swap
        // values, so no rounding is allowed.
        const std::vector<double> before = geometry_of(c.e);
        const int type = c.e->type;
        ops.reverse(c.e);
        if (ends && c.e->type != ET_POINT) {
            DPT rs{}, re{};
            entity_ops(c.e->type).ends(c.e, &rs, &re);
            EXPECT_EQ(rs.x, ep.x);
            EXPECT_EQ(re.x, sp.x);
            // The two arc type numbers add up to 5, so 5 - type turns one into the other; other
            // types keep their number.
            EXPECT_EQ(c.e->type, (type == ET_ARC_CW || type == ET_ARC_CCW) ? 5 - type : type);
            // The same path the other way: as long.
            EXPECT_NEAR(entity_ops(c.e->type).length(c.e, rs), c.length, 1e-6);
        }
        // The row is fetched again because the first reversal may have changed an arc's type.
        entity_ops(c.e->type).reverse(c.e);
        EXPECT_EQ(geometry_of(c.e), before);
    }
}

// What a sink was handed, as a kind letter and the points in order.
struct Recorder final : SegSink {
    // Kind letters and coordinates are kept apart, so a wrong primitive and a wrong point fail
    // separately. Coordinates are stored unrounded in the order of the arguments, which lets tests
    // compare them exactly.
    std::string kinds;
    std::vector<double> pts;
    void put(DPT p) {
        pts.push_back(p.x);
        pts.push_back(p.y);
    }
    void line(DPT sp, DPT ep) override {
        kinds += 'L';
        put(sp);
        put(ep);
    }
    void arc(int type, DPT sp, DPT ep, DPT cp) override {
        // Any type other than the two arcs is recorded as a question mark, which matches no
        // expected string.
        kinds += type == ET_ARC_CW ? 'C' : type == ET_ARC_CCW ? 'A' : '?';
        put(sp);
        put(ep);
        put(cp);
    }
    void bezier3(DPT sp, DPT ep, DPT cp) override {
        kinds += '3';
        put(sp);
        put(ep);
        put(cp);
    }
    void bezier4(DPT sp, DPT ep, DPT cp, DPT cp2) override {
        kinds += '4';
        put(sp);
        put(ep);
        put(cp);
        put(cp2);
    }
};

TEST_F(EntityOps, TraceHandsEachSegmentOverAsItsPrimitiveFromTheGivenStart) {
    // The start handed in replaces the record's own (a polyline segment
    // starts where the one before ends); everything else is the record's.
    const DPT start{-7, 9};
    struct Case {
        ENODE* e;
        const char* kinds;  // "" for a type that is no segment
        std::vector<double> want;
    };
    PNODE* p = new_pline_xy(&list_, 0, 0, 1, 1);
    const Case cases[] = {
        {new_line_xy(&list_, 1, 2, 5, 3), "L", {-7, 9, 5, 3}},
        {new_arc_xy(&list_, ET_ARC_CW, 0, 1, 1, 0, 0, 0), "C", {-7, 9, 1, 0, 0, 0}},
        {new_arc_xy(&list_, ET_ARC_CCW, 1, 0, 0, 1, 0, 0), "A", {-7, 9, 0, 1, 0, 0}},
        {new_bezier3_xy(&list_, 0, 0, 4, 0, 2, 3), "3", {-7, 9, 4, 0, 2, 3}},
        {new_bezier4_xy(&list_, 0, 0, 6, 0, 1, 3, 5, -3), "4", {-7, 9, 6, 0, 1, 3, 5, -3}},
        {new_circle_xy(&list_, 1, 1, 2), "", {}},
        {new_point_xy(&list_, 4, 5), "", {}},
        {p, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.e->type));
        Recorder r;
        const int traced = entity_ops(c.e->type).trace(c.e, start, r);
        // An empty string has the terminating zero as its first character, so those cases expect
        // 0.
        EXPECT_EQ(traced, c.kinds[0] ? 1 : 0);
        EXPECT_EQ(r.kinds, c.kinds);
        EXPECT_EQ(r.pts, c.want);
        // The segment kinds are exactly the types that trace.
        EXPECT_EQ(is_segment_type(c.e->type), traced == 1);
        // Stand-alone, from its own start.
        Recorder own;
        EXPECT_EQ(trace_entity(c.e, own), traced);
        EXPECT_EQ(own.kinds, c.kinds);
        if (traced) {
            EXPECT_EQ(own.pts[0], as_seg(c.e)->sp.x);
            EXPECT_EQ(own.pts[1], as_seg(c.e)->sp.y);
            // The first two numbers are the start, which differs between the two traces;
            // everything after it has to be the same.
            EXPECT_EQ(std::vector<double>(own.pts.begin() + 2, own.pts.end()),
                      std::vector<double>(c.want.begin() + 2, c.want.end()));
        }
        if (traced) {
            const SNODE moved = seg_with_start(c.e, start);
            EXPECT_EQ(moved.type, c.e->type);
            // The copy is a loose record with no link to the list of the original, so following
            // next from it cannot reach the neighbours.
            EXPECT_EQ(moved.next, nullptr);
            Recorder again;
            entity_ops(moved.type).trace(&moved, moved.sp, again);
            EXPECT_EQ(again.pts, c.want);
        }
    }
    Recorder none;
    EXPECT_EQ(trace_entity(nullptr, none), 0);
    EXPECT_TRUE(none.kinds.empty());
    // The numbers below and above the known types must still give a usable row, one whose trace
    // does nothing and returns 0.
    for (int t : {0, int{ET_INSERT}, int{ET_DIMENSION}, 20, -1, 999}) {
        Recorder r;
        ENODE odd{};
        EXPECT_EQ(entity_ops(t).trace(&odd, start, r), 0) << t;
        EXPECT_TRUE(r.kinds.empty());
        EXPECT_FALSE(is_segment_type(t));
    }
}

TEST_F(EntityOps, ReversedSegmentTracesTheSamePrimitiveBackwards) {
    // Cutting a segment from its end traces its reversal: a line from its
    // end to its start, an arc the other way round about the same centre, a
    // curve with its controls in the other order.  Seeded random segments
    // against that rule written out by hand.
    std::mt19937 rng(98);
    std::uniform_real_distribution<double> coord(-1e3, 1e3);
    auto pt = [&] { return DPT{coord(rng), coord(rng)}; };
    const int types[] = {ET_LINE, ET_ARC_CW, ET_ARC_CCW, ET_BEZIER3, ET_BEZIER4};
    // Taking the types in turn gives each of the five 40 rounds.
    for (int round = 0; round < 200; ++round) {
        SNODE g{};
        // The points are independent, so an arc's ends need not be equally far from its centre.
        // That does no harm, since tracing and reversing only pass coordinates on and compute
        // nothing from them.
        g.type = static_cast<uint8_t>(types[round % 5]);
        g.sp = pt();
        g.ep = pt();
        g.cp = pt();
        g.cp2 = pt();
        Recorder forward;
        ASSERT_EQ(trace_entity(&g, forward), 1);
        std::string kinds = forward.kinds;
        std::vector<double> want;
        auto put = [&](DPT p) {
            want.push_back(p.x);
            want.push_back(p.y);
        };
        put(g.ep);
        put(g.sp);
        if (g.type == ET_ARC_CW || g.type == ET_ARC_CCW) {
            kinds = g.type == ET_ARC_CW ? "A" : "C";  // the other way round
            put(g.cp);
        } else if (g.type == ET_BEZIER3) {
            put(g.cp);
        } else if (g.type == ET_BEZIER4) {
            // Read backwards, the control nearest the old end comes first.
            put(g.cp2);
            put(g.cp);
        }
        // The reversal works on a copy, so the original stays as it was when the expected values
        // were taken.
        SNODE r = seg_with_start(&g, g.sp);
        entity_ops(r.type).reverse(&r);
        Recorder back;
        ASSERT_EQ(trace_entity(&r, back), 1);
        EXPECT_EQ(back.kinds, kinds) << round;
        EXPECT_EQ(back.pts, want) << round;
    }
}

// An arc's box from the angles of its ends, as it was worked out before
// the quarters were read from signs: the oracle the fast reading must
// match bit for bit.
int arc_box_by_angles(int type, DPT sp, DPT ep, DPT cp, EBOX* box) {
    // A full turn and a quarter turn.
    const double k2 = 2.0 * 3.14159265358979323846, kq = 3.14159265358979323846 / 2.0;
    auto ang = [&](double dy, double dx) {
        double a = std::atan2(dy, dx);
        if (a < 0) a += k2;
        // A tiny negative angle such as -1e-17 plus a full turn rounds to exactly a full turn,
        // which this brings back to 0. The result thus stays at or above 0 and below a full turn.
        if (a >= k2) a -= k2;
        return a;
    };
    box->add(sp);
    box->add(ep);
    const double r = std::sqrt((sp.x - cp.x) * (sp.x - cp.x) + (sp.y - cp.y) * (sp.y - cp.y));
    // The ends are already in the box when either failure is returned, so even a degenerate arc
    // leaves a box that covers them.
    if (r < 1e-10) return -1;
    if (std::fabs(ep.x - cp.x) + std::fabs(ep.y - cp.y) < 1e-5) return -2;
    const double as = ang(sp.y - cp.y, sp.x - cp.x), ae = ang(ep.y - cp.y, ep.x - cp.x);
    // A clockwise arc covers the same points as a counter-clockwise one from its end to its start,
    // so only one direction has to be handled. Equal angles count as a full turn, not as an empty
    // arc.
    double a = type == ET_ARC_CW ? ae : as, b = type == ET_ARC_CW ? as : ae;
    if (b <= a) b += k2;
    // Each whole multiple of a quarter turn after a, up to and including b, is an extreme point on
    // an axis. Clockwise from (1, 0) to (0, 1) about the origin gives a = 1 quarter and b = 4, so
    // k = 2, 3, 4 add the left, bottom and right points.
    for (long k = static_cast<long>(std::floor(a / kq)) + 1; k <= static_cast<long>(std::floor(b / kq)); ++k) {
        switch (k % 4) {
        case 0: box->add(cp.x + r, cp.y); break;
        case 1: box->add(cp.x, cp.y + r); break;
        case 2: box->add(cp.x - r, cp.y); break;
        default: box->add(cp.x, cp.y - r); break;
        }
    }
    return 1;
}


// Arcs either way round whose ends lie on the axes, a hair either side of
// them, in one quarter a hair apart or far apart, and all the way round:
// the box matches the one read from the ends' angles bit for bit.
TEST_F(EntityOps, ArcBoxMatchesTheBoxReadFromTheEndsAngles) {
    std::mt19937 g(2718);
    std::uniform_real_distribution<double> u(0, 1);
    const double offs[] = {0, 1e-17, -1e-17, 1e-13, -1e-13, 1e-10, -1e-10, 1e-9, -1e-9, 2e-9, -2e-9, 1e-6, 0.3, -0.3};
    int cases = 0, differ = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const DPT c{200 * u(g) - 100, 200 * u(g) - 100};
        // The radius runs from 0.001 to 1000, evenly by order of magnitude, so small and large
        // arcs are tried equally often.
        const double r = std::pow(10.0, -3 + 6 * u(g));
        const double a = (g() % 4) * 3.14159265358979323846 / 2 + offs[g() % std::size(offs)];
        const double sweeps[] = {offs[g() % std::size(offs)], 2 * 3.14159265358979323846 * u(g),
                                 2 * 3.14159265358979323846 + offs[g() % std::size(offs)],
                                 (g() % 4 + 1) * 3.14159265358979323846 / 2 + offs[g() % std::size(offs)]};
        const double b = a + sweeps[g() % 4];
        const DPT sp{c.x + r * std::cos(a), c.y + r * std::sin(a)}, ep{c.x + r * std::cos(b), c.y + r * std::sin(b)};
        for (int type : {ET_ARC_CW, ET_ARC_CCW}) {
            EBOX got, want;
            // The return codes are compared as well as the boxes, so both calculations must also
            // agree on which arcs are degenerate.
            const int rg = arc_box(type, sp, ep, c, &got), rw = arc_box_by_angles(type, sp, ep, c, &want);
            ++cases;
            if (rg != rw || got.min_x != want.min_x || got.min_y != want.min_y || got.max_x != want.max_x ||
                got.max_y != want.max_y) {
                ++differ;
                ADD_FAILURE() << "trial " << trial << " type " << type << " from " << a << " to " << b << " r " << r;
                // Stops at the sixth difference to keep the output short.
                if (differ > 5) return;
            }
        }
    }
    // 4000 trials with two directions each; the count shows that the loop ran to its end.
    EXPECT_EQ(cases, 8000);
}

}  // namespace
