#include "commands/polygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/geom.h"
#include "core/messages.h"
#include "tests/commands/draw_fixture.h"
#include "view/dispatch.h"

namespace {

using PolygonCmd = DrawCmd;

const double kPi = std::acos(-1.0);

// The vertices of a closed polyline of lines, in order, checked as such.
std::vector<DPT> vertices(const ENODE* e) {
    std::vector<DPT> v;
    EXPECT_EQ(e->type, ET_PLINE);
    if (e->type != ET_PLINE) return v;
    const PNODE* p = as_pline(e);
    EXPECT_TRUE(near_pt(p->sp, p->ep)) << "closed";
    DPT prev = p->sp;
    for (const ENODE* s = p->segs.first; s; s = s->next) {
        EXPECT_EQ(s->type, ET_LINE);
        EXPECT_TRUE(near_pt(as_seg(s)->sp, prev));
        prev = as_seg(s)->ep;
        v.push_back(as_seg(s)->sp);
    }
    return v;
}

// Each construction from typed input: the polygon's sides, centre,
// circumradius and side length; the lowest side is level where asked; the
// side of a side-given polygon on which it lies.
TEST_F(PolygonCmd, ConstructionsGiveTheirRegularPolygon) {
    struct Case {
        const char* what;
        std::vector<std::string> typed;
        int n;
        DPT centre;
        double radius, side;
        bool level_bottom;
    } cases[] = {
        {"inscribed hexagon of radius 10", {"6", "0,0", "", "10"}, 6, {0, 0}, 10, 10, true},
        {"inscribed, typed I", {"5", "1,2", "i", "3"}, 5, {1, 2}, 3, 6 * std::sin(kPi / 5), true},
        {"circumscribed square of 10", {"4", "5,5", "C", "10"}, 4, {5, 5}, 10 * std::sqrt(2.0), 20, true},
        {"default count 4", {"", "0,0", "", "2"}, 4, {0, 0}, 2, 2 * std::sqrt(2.0), true},
        {"side left to right: above", {"5", "E", "0,0", "10,0"}, 5, {5, 5 / std::tan(kPi / 5)},
         5 / std::sin(kPi / 5), 10, true},
        {"side right to left: below", {"3", "e", "10,0", "0,0"}, 3, {5, -5 / std::tan(kPi / 3)},
         5 / std::sin(kPi / 3), 10, false},
        {"318 sides", {"318", "0,0", "", "50"}, 318, {0, 0}, 50, 100 * std::sin(kPi / 318), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ehead_free(&draw_list);
        polygon_sides = 4;
        CmdDriver d;
        ASSERT_EQ(cmd_available(ID_DRAW_POLYGON), 1);
        d.start(ID_DRAW_POLYGON);
        for (const std::string& t : c.typed) d.enter(t);
        ASSERT_EQ(draw_list.no, 1);
        EXPECT_TRUE(d.messages().beeps.empty());
        const auto v = vertices(draw_list.first);
        ASSERT_EQ(static_cast<int>(v.size()), c.n);
        EXPECT_EQ(polygon_sides, c.n);
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_NEAR(pt_dist(v[i], c.centre), c.radius, 1e-9) << i;
            EXPECT_NEAR(pt_dist(v[i], v[(i + 1) % v.size()]), c.side, 1e-9) << i;
        }
        // The lowest two vertices share their height.
        std::vector<double> ys;
        for (DPT p : v) ys.push_back(p.y);
        std::sort(ys.begin(), ys.end());
        if (c.level_bottom) {
            EXPECT_NEAR(ys[0], ys[1], 1e-9);
        }
        // The next polygon asks for its centre with the same count.
        EXPECT_EQ(cur_cmd, ID_DRAW_POLYGON);
        EXPECT_EQ(cmd_step, POLYGON_STEP_CENTRE);
        d.esc();
    }
}

// Counts below 3 or above 318 beep and are asked again; so is a typed
// radius below 0.01; a vertex on the centre is a zero vector.
TEST_F(PolygonCmd, RefusedInput) {
    CmdDriver d;
    d.start(ID_DRAW_POLYGON);
    for (const char* bad : {"2", "319", "100000", "x", "6x"}) {
        SCOPED_TRACE(bad);
        const size_t beeps = d.messages().beeps.size();
        d.enter(bad);
        EXPECT_EQ(d.messages().beeps.size(), beeps + 1);
        EXPECT_EQ(cmd_step, POLYGON_STEP_SIDES);
    }
    EXPECT_EQ(polygon_sides, 4);
    d.enter("6");
    d.enter("0,0");
    d.enter("Q");
    EXPECT_EQ(cmd_step, POLYGON_STEP_KIND);
    d.enter("");
    const size_t beeps = d.messages().beeps.size();
    d.enter("0.005");
    EXPECT_EQ(d.messages().beeps.size(), beeps + 1);
    d.enter("0,0");
    EXPECT_EQ(boxes(d), std::vector<std::string>{b5("零向量")});
    EXPECT_EQ(cmd_step, POLYGON_STEP_INSCRIBED);
    EXPECT_EQ(draw_list.no, 0);
    d.enter("@10,0");  // relative to the centre
    ASSERT_EQ(draw_list.no, 1);
    EXPECT_TRUE(near_pt(as_pline(draw_list.first)->sp, {10, 0}));
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
}

TEST(PolygonGeometry, DegenerateInputsAreRefused) {
    DPT out[8];
    EXPECT_EQ(polygon_by_vertex(4, {1, 1}, {1, 1}, out), -1);
    EXPECT_EQ(polygon_by_side_middle(4, {1, 1}, {1, 1 + 1e-9}, out), -1);
    EXPECT_EQ(polygon_by_side(4, {1, 1}, {1, 1}, out), -1);
    ASSERT_EQ(polygon_by_side(4, {0, 0}, {0, 10}, out), 1);  // upwards: to the left
    EXPECT_TRUE(near_pt(out[2], {-10, 10}));
    EXPECT_TRUE(near_pt(out[4], {0, 0}));
}

}  // namespace
