#include "commands/tancentres.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "commands/circle.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "tests/commands/draw_fixture.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"

namespace {

HIT_PRIM point(double x, double y) {
    HIT_PRIM p;
    p.type = ET_POINT;
    p.sp = DPT{x, y};
    return p;
}
HIT_PRIM line(double x1, double y1, double x2, double y2) {
    HIT_PRIM p;
    p.type = ET_LINE;
    p.sp = DPT{x1, y1};
    p.ep = DPT{x2, y2};
    return p;
}
HIT_PRIM circle(double x, double y, double r) {
    HIT_PRIM p;
    p.type = ET_CIRCLE;
    p.cp = DPT{x, y};
    p.rad = r;
    return p;
}
// An arc of the circle: it counts as the whole circle.
HIT_PRIM arc(double x, double y, double r) {
    HIT_PRIM p;
    p.type = ET_ARC_CCW;
    p.cp = DPT{x, y};
    p.sp = DPT{x + r, y};
    p.ep = DPT{x, y + r};
    return p;
}

// The centres of circles of a radius touching two elements, as data: every
// expected centre is found (in the order given where the order is stated),
// and nothing else.
TEST(TangentCentres, CentresOfCirclesOfARadiusTouchingTwoElements) {
    const double s7 = std::sqrt(7.0), s15 = std::sqrt(15.0), s3 = std::sqrt(3.0), s21 = std::sqrt(21.0);
    struct Case {
        const char* what;
        HIT_PRIM a, b;
        double r;
        std::vector<DPT> centres;
        bool ordered;
    } cases[] = {
        {"two points 10 apart, r 5", point(0, 0), point(10, 0), 5, {{5, 0}}, false},
        {"two points 10 apart, r 4", point(0, 0), point(10, 0), 4, {}, false},
        {"a point 3 above a line, r 5", point(0, 3), line(-10, 0, 10, 0), 5, {{s21, 5}, {-s21, 5}}, false},
        {"a point on a line, r 2", line(-10, 0, 10, 0), point(4, 0), 2, {{4, 2}, {4, -2}}, false},
        {"a point on a circle of 10, r 2", point(10, 0), circle(0, 0, 10), 2, {{12, 0}, {8, 0}}, false},
        {"a point inside a circle, r too big", point(1, 0), circle(0, 0, 3), 3, {}, false},
        {"line and circle of 3, r 1", line(-10, 0, 10, 0), circle(0, 2, 3), 1,
         {{s7, -1}, {-s7, -1}, {s15, 1}, {-s15, 1}, {s3, 1}, {-s3, 1}}, false},
        {"two circles of 2, 6 apart, r 2", circle(0, 0, 2), arc(6, 0, 2), 2,
         {{3, s7}, {3, -s7}}, true},  // the first two of the outside contacts
        {"crossing lines, r 2", line(-10, 0, 10, 0), line(0, -10, 0, 10), 2, {{2, 2}, {2, -2}, {-2, 2}, {-2, -2}},
         false},
        {"parallel lines", line(-10, 0, 10, 0), line(-10, 5, 10, 5), 2, {}, false},
        {"concentric circles", circle(0, 0, 2), circle(0, 0, 5), 1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DPT out[TAN_MAX_CENTRES];
        const int n = std::max(0, intersect_entity_pair(c.a, c.b, c.r, out));
        if (c.ordered) {
            ASSERT_GE(n, static_cast<int>(c.centres.size()));
            for (size_t i = 0; i < c.centres.size(); ++i) EXPECT_TRUE(near_pt(out[i], c.centres[i], 1e-9)) << i;
            continue;
        }
        // Each expected centre is found; each found centre is expected.
        for (DPT e : c.centres)
            EXPECT_TRUE(std::any_of(out, out + n, [&](DPT p) { return near_pt(p, e, 1e-7); }))
                << "(" << e.x << "," << e.y << ") missing";
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(std::any_of(c.centres.begin(), c.centres.end(), [&](DPT e) { return near_pt(out[i], e, 1e-7); }))
                << "(" << out[i].x << "," << out[i].y << ") unexpected";
    }
    // The parallel lines said nothing: the caller reports its own message.
    EXPECT_TRUE(msg_capture().boxes.empty());
}

// The fillet's line pair: four centres in the stated order; a zero radius
// the corner; parallel lines the box 2545.
TEST(TangentCentres, FilletLinePairAndChoice) {
    DPT out[TAN_MAX_CENTRES];
    const HIT_PRIM a = line(-10, 0, 10, 0), b = line(0, -10, 0, 10);
    ASSERT_EQ(fillet_centres_line_line(a, b, 2, out), 4);
    DPT c;
    ASSERT_EQ(pick_fillet_centre({5, 0}, {0, 5}, 2, 4, out, &c), 1);
    EXPECT_TRUE(near_pt(c, {2, 2}));
    ASSERT_EQ(pick_fillet_centre({-5, 0}, {0, 5}, 2, 4, out, &c), 1);
    EXPECT_TRUE(near_pt(c, {-2, 2}));
    ASSERT_EQ(fillet_centres_line_line(a, b, 0, out), 1);
    EXPECT_TRUE(near_pt(out[0], {0, 0}));
    EXPECT_EQ(fillet_centres_line_line(a, line(-10, 5, 10, 5), 2, out), 0);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5("線平行"));
    EXPECT_EQ(pick_fillet_centre({0, 0}, {1, 1}, 1, 0, out, &c), 0);
}

TEST(TangentCentres, QuadraticAndOffsetRoots) {
    double r[2];
    ASSERT_EQ(solve_quadratic(1, -3, 2, r), 2);
    EXPECT_DOUBLE_EQ(std::max(r[0], r[1]), 2);
    EXPECT_DOUBLE_EQ(std::min(r[0], r[1]), 1);
    EXPECT_EQ(solve_quadratic(1e-11, 1, 1, r), 0);
    EXPECT_EQ(solve_quadratic(1, 0, 1, r), 0);
    ASSERT_EQ(solve_quadratic(1, 2, 1 - 1e-12, r), 2);
    EXPECT_DOUBLE_EQ(r[0], r[1]);
    EXPECT_EQ(offset_roots(5, 3, 1, r), 2);
    EXPECT_DOUBLE_EQ(r[0], 5);
    EXPECT_EQ(offset_roots(5, 5, 1, r), 1);
    EXPECT_EQ(offset_roots(3, 5, 1, r), 0);
}

using TangentCircleCmd = DrawCmd;

// The radius modes through the real event road: lines picked by clicks.
TEST_F(TangentCircleCmd, RadiusModesTouchThePickedElements) {
    ENODE* h = new_line_xy(&draw_list, 0, 10, 40, 10);
    new_line_xy(&draw_list, 20, -10, 20, 30);
    new_line_xy(&draw_list, 0, 20, 40, 20);  // parallel to the first
    for (ENODE* e = draw_list.first; e; e = e->next) measure_entity(e);
    const int lines = draw_list.no;

    // Tangent, tangent, radius on crossing lines: in the angle of the picks.
    circle_mode = ID_DRAW_CIRCLE_TTR;
    CmdDriver d;
    d.start(ID_DRAW_CIRCLE);
    EXPECT_NE(d.prompt().find(b5("選取第一個元素")), std::string::npos) << d.prompt();
    d.click(30, 10);
    EXPECT_EQ(cmd_step, 1);
    EXPECT_EQ(h->flags & (EF_PICK | EF_PICK2), 0u) << "the pick mark is taken off";
    d.click(20, 25);
    EXPECT_EQ(cmd_step, 2);
    d.enter("5");
    ASSERT_EQ(draw_list.no, lines + 1);
    const CNODE* k = as_circle(draw_list.last);
    EXPECT_TRUE(near_pt(k->cp, {25, 15}, 1e-9));
    EXPECT_NEAR(k->rad, 5, 1e-12);
    EXPECT_EQ(cmd_step, 0);

    // Parallel lines: no circle, 2235, the mode starts again.
    d.click(30, 10);
    d.click(30, 20);
    d.enter("5");
    EXPECT_EQ(draw_list.no, lines + 1);
    EXPECT_EQ(boxes(d), std::vector<std::string>{b5("無法產生相切圓")});
    EXPECT_EQ(cmd_step, 0);
    // A radius below 1e-5 is refused and asked again.
    d.click(30, 10);
    d.click(20, 25);
    d.enter("0");
    EXPECT_EQ(boxes(d).back(), b5("半徑值過小"));
    EXPECT_EQ(cmd_step, 2);
    d.esc();
    EXPECT_EQ(cur_cmd, 0);

    // Point, tangent, radius: through a point 3 above the line.
    circle_mode = ID_DRAW_CIRCLE_PTR;
    d.start(ID_DRAW_CIRCLE);
    d.enter("20,13");
    d.click(25, 10);
    d.enter("5");
    ASSERT_EQ(draw_list.no, lines + 2);
    k = as_circle(draw_list.last);
    EXPECT_TRUE(near_pt(k->cp, {20 + std::sqrt(21.0), 15}, 1e-9));
    d.enter("");  // Enter ends the tangent modes
    EXPECT_EQ(cur_cmd, 0);
}

// A pick on a curve segment of a polyline beeps and is asked again.
TEST_F(TangentCircleCmd, CurveSegmentPickBeeps) {
    PNODE* p = new_pline_at(&draw_list, DPT{0, -10});
    CREAT_SET_PBEZ3(p, DPT{40, -10}, DPT{20, -18});
    CREAT_SET_PLINE(p, DPT{40, 20});
    measure_entity(p);
    circle_mode = ID_DRAW_CIRCLE_TTR;
    CmdDriver d;
    d.start(ID_DRAW_CIRCLE);
    d.click(20, -14);  // on the curve
    EXPECT_EQ(cmd_step, 0);
    EXPECT_EQ(d.messages().beeps.size(), 1u);
    EXPECT_EQ(p->flags & (EF_PICK | EF_PICK2), 0u);
    d.click(40, 5);  // on the line segment
    EXPECT_EQ(cmd_step, 1);
    d.esc();
}

// --- circles tangent to three elements -------------------------------------------------

// A small seeded generator, so that every run checks the same triples.
struct Rng {
    unsigned long long s;
    double next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
    double in(double lo, double hi) { return lo + (hi - lo) * next(); }
};

HIT_PRIM random_element(Rng& g, int cls) {
    if (cls == 1) return point(g.in(-10, 10), g.in(-10, 10));
    if (cls == 2) return line(g.in(-10, 10), g.in(-10, 10), g.in(-10, 10), g.in(-10, 10));
    return circle(g.in(-10, 10), g.in(-10, 10), g.in(0.5, 6));
}

// How far a circle is from touching an element.
double touch_error(const HIT_PRIM& e, double x, double y, double r) {
    if (e.type == ET_POINT) return std::fabs(std::hypot(x - e.sp.x, y - e.sp.y) - r);
    if (e.type == ET_LINE) {
        const double dx = e.ep.x - e.sp.x, dy = e.ep.y - e.sp.y, l = std::hypot(dx, dy);
        return std::fabs(std::fabs((x - e.sp.x) * dy - (y - e.sp.y) * dx) / l - r);
    }
    const double d = std::hypot(x - e.cp.x, y - e.cp.y);
    return std::min(std::fabs(d - (r + e.rad)), std::fabs(d - std::fabs(r - e.rad)));
}

// Over triples of every class code, in every order: each candidate touches
// all three, has a radius above 1e-8, and there are at most 8.
TEST(TangentToThree, EveryCandidateTouchesAllThree) {
    Rng g{20261213};
    int found = 0;
    for (int code : {111, 112, 113, 122, 123, 133, 222, 223, 233, 333}) {
        const int cls[3] = {code / 100, code / 10 % 10, code % 10};
        for (int round = 0; round < 40; ++round) {
            HIT_PRIM e[3];
            for (int k = 0; k < 3; ++k) e[k] = random_element(g, cls[k]);
            std::swap(e[0], e[round % 3]);  // the order does not matter
            double x[TAN_MAX_CENTRES], y[TAN_MAX_CENTRES], r[TAN_MAX_CENTRES];
            const int n = circle_tangent_3(e[0], e[1], e[2], x, y, r);
            ASSERT_GE(n, 0);
            ASSERT_LE(n, TAN_MAX_CENTRES);
            found += n;
            for (int i = 0; i < n; ++i) {
                EXPECT_GT(r[i], 1e-8) << code;
                for (int k = 0; k < 3; ++k) EXPECT_LT(touch_error(e[k], x[i], y[i], r[i]), 1e-7) << code << " " << i;
            }
        }
    }
    EXPECT_GT(found, 400);  // the cases do find circles
}

TEST(TangentToThree, KnownCounts) {
    struct Case {
        const char* what;
        HIT_PRIM a, b, c;
        int n;
        double radius;  // of every candidate; 0: not checked
    } cases[] = {
        {"a triangle: in-circle and three ex-circles", line(0, 0, 10, 0), line(10, 0, 0, 10), line(0, 10, 0, 0), 4, 0},
        {"three points in a line", point(0, 0), point(1, 1), point(3, 3), 0, 0},
        {"three points", point(0, 0), point(10, 0), point(0, 10), 1, std::sqrt(50.0)},
        {"two parallel lines and a circle between", line(-10, 0, 10, 0), line(-10, 6, 10, 6), circle(0, 3, 1), 4, 3},
        {"three circles apart", circle(0, 0, 1), circle(10, 0, 1), circle(5, 8, 1), 8, 0},
        {"a point on one of two crossing lines", point(3, 0), line(-10, 0, 10, 0), line(0, -10, 0, 10), 2, 0},
        {"an arc is not taken", arc(0, 0, 1), line(-10, 0, 10, 0), point(0, 5), 0, 0},
        // Two lines on one line: their shared end point is where the circles
        // touch it.
        {"two lines on one line sharing an end, a crossing line", line(0, 0, 5, 0), line(5, 0, 10, 0),
         line(0, -10, 0, 10), 2, 5},
        {"the same, ends and lines within 1e-6, the crossing line first", line(0, -10, 0, 10), line(0, 0, 5, 0),
         line(10, 5e-8, 5.0000005, 5e-8), 2, 5},
        {"two lines on a slanted line sharing an end", line(0, 0, 3, 4), line(10, 3, -10, 3), line(6, 8, 3, 4), 2, 0},
        {"two lines on one line apart, a crossing line", line(0, 0, 4, 0), line(6, 0, 10, 0), line(0, -10, 0, 10), 0,
         0},
        {"all parallel, two on one line sharing an end", line(0, 0, 5, 0), line(-10, 4, 10, 4), line(10, 0, 5, 0), 1,
         2},
        {"all parallel, two on one line apart", line(0, 0, 4, 0), line(6, 0, 10, 0), line(-10, 4, 10, 4), 0, 0},
        {"three parallel lines", line(-10, 0, 10, 0), line(-10, 4, 10, 4), line(-10, 8, 10, 8), 0, 0},
        {"three lines on one line", line(0, 0, 5, 0), line(5, 0, 10, 0), line(10, 0, 20, 0), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double x[TAN_MAX_CENTRES], y[TAN_MAX_CENTRES], r[TAN_MAX_CENTRES];
        const int n = circle_tangent_3(c.a, c.b, c.c, x, y, r);
        EXPECT_EQ(n, c.n);
        for (int i = 0; c.radius > 0 && i < n; ++i) EXPECT_NEAR(r[i], c.radius, 1e-9);
        for (int i = 0; i < n; ++i)
            for (const HIT_PRIM* e : {&c.a, &c.b, &c.c}) EXPECT_LT(touch_error(*e, x[i], y[i], r[i]), 1e-7) << i;
    }
}

// Three sides of a triangle picked inside give the in-circle; an arc counts
// as its whole circle.
TEST_F(TangentCircleCmd, TangentToThreePicks) {
    new_line_xy(&draw_list, 0, 0, 30, 0);
    new_line_xy(&draw_list, 30, 0, 0, 30);
    new_line_xy(&draw_list, 0, 30, 0, 0);
    for (ENODE* e = draw_list.first; e; e = e->next) measure_entity(e);
    circle_mode = ID_DRAW_CIRCLE_TTT;
    CmdDriver d;
    d.start(ID_DRAW_CIRCLE);
    d.click(12, 0);
    d.click(15, 15);
    EXPECT_NE(d.prompt().find(b5("選取第三個元素")), std::string::npos) << d.prompt();
    d.click(0, 12);
    ASSERT_EQ(draw_list.last->type, ET_CIRCLE);
    const double ri = (60 - std::sqrt(1800.0)) / 2;  // of the right triangle
    const CNODE* k = as_circle(draw_list.last);
    EXPECT_TRUE(near_pt(k->cp, {ri, ri}, 1e-9));
    EXPECT_NEAR(k->rad, ri, 1e-9);
    EXPECT_EQ(cmd_step, 0);
    d.esc();

    ehead_free(&draw_list);
    new_line_xy(&draw_list, -10, 0, 50, 0);
    new_line_xy(&draw_list, 0, -10, 0, 35);
    new_arc_xy(&draw_list, ET_ARC_CCW, 25, 20, 20, 25, 20, 20);  // a quarter of r 5 about (20, 20)
    for (ENODE* e = draw_list.first; e; e = e->next) measure_entity(e);
    d.start(ID_DRAW_CIRCLE);
    d.click(10, 0);
    d.click(0, 10);
    d.click(20 + 5 / std::sqrt(2.0), 20 + 5 / std::sqrt(2.0));
    ASSERT_EQ(draw_list.last->type, ET_CIRCLE);
    k = as_circle(draw_list.last);
    EXPECT_LT(touch_error(line(-10, 0, 50, 0), k->cp.x, k->cp.y, k->rad), 1e-9);
    EXPECT_LT(touch_error(line(0, -10, 0, 35), k->cp.x, k->cp.y, k->rad), 1e-9);
    EXPECT_LT(touch_error(circle(20, 20, 5), k->cp.x, k->cp.y, k->rad), 1e-9);
    d.esc();
}

}  // namespace
