#include "commands/ellipse.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/geom.h"
#include "core/messages.h"
#include "core/undo.h"
#include "core/plugin.h"
#include "tests/commands/draw_fixture.h"
#include "view/dispatch.h"

namespace fs = std::filesystem;

namespace {

const double kPi = std::acos(-1.0);

class EllipseCmd : public DrawCmd {
protected:
    void SetUp() override {
        DrawCmd::SetUp();
        set_plugin_folder(MV_PLUGIN_DIR);
    }
};

// Distance of a point from the ellipse (centre c, half-axes a, b, axis
// angle): a dense search over the parameter, then Newton steps.
double ellipse_distance(DPT p, DPT c, double a, double b, double angle) {
    const double dx = p.x - c.x, dy = p.y - c.y;
    const double x = dx * std::cos(angle) + dy * std::sin(angle);
    const double y = -dx * std::sin(angle) + dy * std::cos(angle);
    double best = 1e30, u = 0;
    for (int i = 0; i < 4096; ++i) {
        const double t = i * 2 * kPi / 4096;
        const double d = std::hypot(x - a * std::cos(t), y - b * std::sin(t));
        if (d < best) best = d, u = t;
    }
    for (int k = 0; k < 20; ++k) {
        const double ex = a * std::cos(u) - x, ey = b * std::sin(u) - y;
        const double tx = -a * std::sin(u), ty = b * std::cos(u);
        const double h = tx * tx + ty * ty - ex * a * std::cos(u) - ey * b * std::sin(u);
        if (std::fabs(h) < 1e-14) break;
        u -= (ex * tx + ey * ty) / h;
    }
    return std::min(best, std::hypot(x - a * std::cos(u), y - b * std::sin(u)));
}

// The direction of travel of an arc at a point on it.
double travel_angle(const SNODE* s, DPT p) {
    const double rx = p.x - s->cp.x, ry = p.y - s->cp.y;
    return s->type == ET_ARC_CCW ? std::atan2(rx, -ry) : std::atan2(-rx, ry);
}

double angle_gap(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 2 * kPi);
    return std::min(d, 2 * kPi - d);
}

// Each way of giving an ellipse makes one closed polyline of 16 arcs through
// the real geometry library, tangent at every joint and near the ellipse;
// equal half-axes make a circle.
TEST_F(EllipseCmd, EachWayGivesItsEllipse) {
    struct Case {
        const char* what;
        std::vector<std::string> typed;
        DPT centre;
        double a, b, angle;
    } cases[] = {
        {"long axis and short half-axis", {"E", "0,0", "20,0", "5"}, {10, 0}, 10, 5, 0},
        {"centre, axis end and rotation 60", {"C", "10,0", "20,0", "R", "60"}, {10, 0}, 10, 5, 0},
        {"turned long axis", {"E", "0,0", "12,16", "2.5"}, {6, 8}, 10, 2.5, std::atan2(16.0, 12.0)},
        {"rectangle", {"0,0", "20,-10"}, {10, -5}, 10, 5, 0},
        {"square: a circle", {"0,0", "10,10"}, {5, 5}, 5, 5, 0},
        {"circle by the short half-axis", {"C", "0,0", "3,4", "5"}, {0, 0}, 5, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ehead_free(&draw_list);
        undo_clear();
        CmdDriver d;
        ASSERT_EQ(cmd_available(ID_DRAW_ELLIPSE), 1);
        d.start(ID_DRAW_ELLIPSE);
        for (const std::string& t : c.typed) d.enter(t);
        EXPECT_TRUE(boxes(d).empty());
        ASSERT_EQ(draw_list.no, 1);
        EXPECT_EQ(cmd_step, ELLIPSE_STEP_START) << "the next ellipse";
        if (c.a == c.b) {
            ASSERT_EQ(draw_list.first->type, ET_CIRCLE);
            EXPECT_TRUE(near_pt(as_circle(draw_list.first)->cp, c.centre));
            EXPECT_NEAR(as_circle(draw_list.first)->rad, c.a, 1e-9);
            d.esc();
            continue;
        }
        ASSERT_EQ(draw_list.first->type, ET_PLINE);
        const PNODE* p = as_pline(draw_list.first);
        EXPECT_TRUE(p->flags & EF_CLOSED);
        ASSERT_EQ(p->segs.no, 16);
        DPT prev = p->sp;
        double prev_dir = 0;
        int i = 0;
        for (const ENODE* e = p->segs.first; e; e = e->next, ++i) {
            ASSERT_TRUE(e->type == ET_ARC_CW || e->type == ET_ARC_CCW);
            const SNODE* s = as_seg(e);
            EXPECT_TRUE(near_pt(s->sp, prev)) << i;
            if (i > 0) {
                EXPECT_LT(angle_gap(travel_angle(s, s->sp), prev_dir), 1e-6) << "joint " << i;
            }
            const double r = pt_dist(s->cp, s->sp);
            const double a0 = std::atan2(s->sp.y - s->cp.y, s->sp.x - s->cp.x);
            const double sweep = arc_sweep(e->type, s->sp, s->ep, s->cp) * (e->type == ET_ARC_CCW ? 1 : -1);
            for (int k = 0; k <= 16; ++k) {
                const double t = a0 + sweep * k / 16;
                const DPT q{s->cp.x + r * std::cos(t), s->cp.y + r * std::sin(t)};
                ASSERT_LT(ellipse_distance(q, c.centre, c.a, c.b, c.angle), 0.002 * c.a) << i << " " << k;
            }
            prev = s->ep;
            prev_dir = travel_angle(s, s->ep);
        }
        EXPECT_TRUE(near_pt(prev, p->sp));
        EXPECT_LT(angle_gap(travel_angle(as_seg(p->segs.first), p->sp), prev_dir), 1e-6) << "the closing joint";
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(draw_list.no, 0);
        d.esc();
    }
}

// Zero axes and a rotation of 90 degrees are refused and asked again.
TEST_F(EllipseCmd, RefusedInput) {
    CmdDriver d;
    d.start(ID_DRAW_ELLIPSE);
    d.enter("0,0");
    d.enter("10,0");  // a rectangle without height
    EXPECT_EQ(cmd_step, ELLIPSE_STEP_CORNER);
    d.esc();
    d.start(ID_DRAW_ELLIPSE);
    d.enter("C");
    d.enter("0,0");
    d.enter("0,0");
    EXPECT_EQ(cmd_step, ELLIPSE_STEP_AXIS_END);
    d.enter("10,0");
    d.enter("R");
    d.enter("90");
    EXPECT_EQ(cmd_step, ELLIPSE_STEP_ROTATION);
    EXPECT_EQ(boxes(d), (std::vector<std::string>{b5("零向量"), b5("零向量"), b5("角度輸入錯誤")}));
    EXPECT_EQ(draw_list.no, 0);
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
}

// Without the geometry library, with one that lacks an export, or with one
// whose ellipse call fails, the operator is told and nothing is made; the
// command goes on with the next ellipse.
TEST_F(EllipseCmd, MissingLibraryMakesNothing) {
    std::string dir = (fs::temp_directory_path() / "mv_ellipse_XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    set_plugin_folder(dir);
    CmdDriver d;
    d.start(ID_DRAW_ELLIPSE);
    d.enter("E");
    d.enter("0,0");
    d.enter("20,0");
    d.enter("5");
    ASSERT_EQ(d.messages().boxes.size(), 1u);
    EXPECT_EQ(d.messages().boxes[0].text, std::string("libkimra.so") + (load_str(2921) + 2));
    EXPECT_EQ(draw_list.no, 0);
    EXPECT_EQ(cur_cmd, ID_DRAW_ELLIPSE);
    EXPECT_EQ(cmd_step, ELLIPSE_STEP_START);
    d.esc();

    // A library that lacks one of its exports: 2922, nothing made either.
    fs::copy_file(fs::path(MV_TEST_PLUGIN_DIR) / "libgeopartial.so", fs::path(dir) / "libkimra.so");
    d.messages().clear();
    d.start(ID_DRAW_ELLIPSE);
    d.enter("0,0");
    d.enter("20,10");
    ASSERT_EQ(d.messages().boxes.size(), 1u);
    EXPECT_EQ(d.messages().boxes[0].text, std::string("libkimra.so") + (load_str(2922) + 2));
    EXPECT_EQ(draw_list.no, 0);
    d.esc();

    // A call that fails: the library's own error text, nothing made from
    // the buffers it filled, and the next ellipse asked for.
    fs::remove(fs::path(dir) / "libkimra.so");
    fs::copy_file(fs::path(MV_TEST_PLUGIN_DIR) / "libgeofailing.so", fs::path(dir) / "libkimra.so");
    d.messages().clear();
    d.start(ID_DRAW_ELLIPSE);
    d.enter("0,0");
    d.enter("20,10");
    ASSERT_EQ(d.messages().boxes.size(), 1u);
    EXPECT_EQ(d.messages().boxes[0].text, "ellipse axes out of range");
    EXPECT_EQ(d.messages().boxes[0].icon, MB_ICON_ERROR);
    EXPECT_EQ(d.messages().boxes[0].buttons, MB_OK_);
    EXPECT_EQ(draw_list.no, 0);
    EXPECT_EQ(cur_cmd, ID_DRAW_ELLIPSE);
    EXPECT_EQ(cmd_step, ELLIPSE_STEP_START);
    d.esc();
    fs::remove_all(dir);
}

}  // namespace
