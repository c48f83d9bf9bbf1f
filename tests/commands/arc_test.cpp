#include "commands/arc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/cmdconv.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/keys.h"

namespace {

using ArcCmd = DrawCmd;

const double kPi = std::acos(-1.0);

// The unit direction of travel of an arc at point p on it.
DPT travel_at(const SNODE* a, DPT p) {
    const double rx = p.x - a->cp.x, ry = p.y - a->cp.y, r = std::hypot(rx, ry);
    return a->type == ET_ARC_CCW ? DPT{-ry / r, rx / r} : DPT{ry / r, -rx / r};
}

// One arc per mode from typed input: the arc made, or the error shown and
// the step the command stays at.
TEST_F(ArcCmd, EachModeMakesItsArcOrRefusesAtTheSameStep) {
    struct Case {
        const char* what;
        int mode;
        std::vector<std::string> typed;
        int type;  // 0: no arc
        DPT sp, ep, cp;
        const char* error;  // the error box, UTF-8
        int step;           // the step after the last input
    } cases[] = {
        {"three points", 33121, {"10,0", "-10,0", "0,10"}, ET_ARC_CCW, {10, 0}, {-10, 0}, {0, 0}, nullptr, 1},
        {"three points clockwise", 33121, {"-10,0", "10,0", "0,10"}, ET_ARC_CW, {-10, 0}, {10, 0}, {0, 0}, nullptr, 1},
        {"three points in line", 33121, {"0,0", "10,0", "5,0"}, 0, {}, {}, {}, "無法構成弧", 2},
        {"included angle 90", 33122, {"10,0", "0,0", "90"}, ET_ARC_CCW, {10, 0}, {0, 10}, {0, 0}, nullptr, 1},
        {"included angle 360", 33122, {"10,0", "0,0", "360"}, 0, {}, {}, {}, "無法構成弧", 2},
        {"included angle -90 still counter-clockwise", 33122, {"10,0", "0,0", "-90"}, ET_ARC_CCW, {10, 0}, {0, -10},
         {0, 0}, nullptr, 1},
        {"centre repeats the start", 33122, {"10,0", "10,0"}, 0, {}, {}, {}, "輸入點重覆", 1},
        {"end point", 33123, {"10,0", "0,0", "0,5"}, ET_ARC_CCW, {10, 0}, {0, 10}, {0, 0}, nullptr, 1},
        {"length pi r", 33124, {"10,0", "0,0", "31.41592653589793"}, ET_ARC_CCW, {10, 0}, {-10, 0}, {0, 0}, nullptr,
         1},
        {"radius half the chord", 33125, {"0,0", "10,0", "5"}, ET_ARC_CCW, {0, 0}, {10, 0}, {5, 0}, nullptr, 1},
        {"radius below half the chord", 33125, {"0,0", "10,0", "4.9"}, 0, {}, {}, {}, "無法構成弧", 2},
        {"end repeats the start", 33125, {"0,0", "0,0"}, 0, {}, {}, {}, "輸入點重覆", 1},
        {"angle -90 clockwise", 33126, {"0,0", "10,10", "-90"}, ET_ARC_CW, {0, 0}, {10, 10}, {10, 0}, nullptr, 1},
        {"angle 180", 33126, {"0,0", "10,0", "180"}, ET_ARC_CCW, {0, 0}, {10, 0}, {5, 0}, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ehead_free(&draw_list);
        undo_clear();
        msg_capture().clear();
        arc_mode = c.mode;
        CmdDriver d;
        ASSERT_EQ(cmd_available(ID_DRAW_ARC), 1);
        d.start(ID_DRAW_ARC);
        for (const std::string& t : c.typed) d.enter(t);
        EXPECT_EQ(cur_cmd, ID_DRAW_ARC);
        EXPECT_EQ(cmd_step, c.step);
        if (!c.type) {
            EXPECT_EQ(draw_list.no, 0);
            EXPECT_EQ(boxes(d), std::vector<std::string>{b5(c.error)});
        } else {
            ASSERT_EQ(draw_list.no, 1);
            ASSERT_TRUE(boxes(d).empty()) << big5_to_utf8(boxes(d)[0]);
            const SNODE* a = as_seg(draw_list.first);
            EXPECT_EQ(a->type, c.type);
            EXPECT_TRUE(near_pt(a->sp, c.sp));
            EXPECT_TRUE(near_pt(a->ep, c.ep));
            EXPECT_TRUE(near_pt(a->cp, c.cp));
            // The end is the last end point, left in the direction of travel.
            EXPECT_TRUE(near_pt(last_end_pt, c.ep));
            EXPECT_TRUE(near_pt(ref_dir, travel_at(a, a->ep)));
        }
        d.esc();
        EXPECT_EQ(cur_cmd, 0);
    }
}

// After an error the same input is asked again, and a good value then makes
// the arc.
TEST_F(ArcCmd, ValueIsAskedAgainAfterAnError) {
    arc_mode = ID_DRAW_ARC_SER;
    CmdDriver d;
    d.start(ID_DRAW_ARC);
    d.enter("0,0");
    d.enter("10,0");
    d.enter("4");
    ASSERT_EQ(d.messages().boxes.size(), 1u);
    EXPECT_NE(d.prompt().find(b5("輸入半徑")), std::string::npos) << d.prompt();
    d.enter("-5.000001");  // a negative radius takes the major arc
    ASSERT_EQ(draw_list.no, 1);
    const SNODE* a = as_seg(draw_list.first);
    EXPECT_EQ(a->type, ET_ARC_CCW);
    EXPECT_NEAR(a->cp.x, 5, 1e-2);
    d.esc();
}

// A chain: each arc starts at the end of the last one and is one undo step.
TEST_F(ArcCmd, ArcsChainFromTheirEndsOneUndoStepEach) {
    arc_mode = ID_DRAW_ARC_SCA;
    CmdDriver d;
    d.start(ID_DRAW_ARC);
    EXPECT_NE(d.prompt().find(b5("起始點") + " <0.0,0.0>:"), std::string::npos) << d.prompt();
    d.enter("10,0");
    d.enter("0,0");
    d.enter("90");
    // The next arc asks for its centre at once.
    EXPECT_NE(d.prompt().find(b5("中心點")), std::string::npos);
    d.enter("0,0");
    d.enter("90");
    d.esc();
    const auto v = entities();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(near_pt(as_seg(v[1])->sp, {0, 10}));
    EXPECT_TRUE(near_pt(as_seg(v[1])->ep, {-10, 0}));
    EXPECT_EQ(v[1]->id - v[0]->id, 10);
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(draw_list.no, 1);
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(draw_list.no, 0);

    // An empty Enter starts the next run at the last end.
    arc_mode = ID_DRAW_ARC_3P;
    d.start(ID_DRAW_ARC);
    EXPECT_NE(d.prompt().find("<-10.0,0.0>"), std::string::npos) << d.prompt();
    d.enter("");
    d.enter("10,0");
    d.enter("0,-10");
    ASSERT_EQ(draw_list.no, 1);
    EXPECT_TRUE(near_pt(as_seg(draw_list.first)->sp, {-10, 0}));
    EXPECT_EQ(draw_list.first->type, ET_ARC_CCW);
    d.esc();
}

// The tangent continuation leaves where the last element ended, in its
// direction of travel: after a clockwise arc clockwise, after a line along it.
TEST_F(ArcCmd, ContinueTangentLeavesInTheDirectionOfTravel) {
    struct Case {
        const char* what;
        int first_cmd;  // the element drawn first
        int first_mode;
        std::vector<std::string> first;
        const char* end;  // the end of the tangent arc
        int type;
        DPT cp;
    } cases[] = {
        {"after a clockwise arc", ID_DRAW_ARC, ID_DRAW_ARC_SEA, {"0,0", "10,10", "-90"}, "20,0", ET_ARC_CW, {10, 0}},
        {"after a line", ID_DRAW_LINE, 0, {"0,0", "10,0"}, "20,10", ET_ARC_CCW, {10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ehead_free(&draw_list);
        CmdDriver d;
        if (c.first_mode) arc_mode = c.first_mode;
        d.start(c.first_cmd);
        for (const std::string& t : c.first) d.enter(t);
        d.esc();
        const DPT dir = ref_dir, start = last_end_pt;
        arc_mode = ID_DRAW_ARC_CONT;
        d.start(ID_DRAW_ARC);
        EXPECT_NE(d.prompt().find(b5("終止點")), std::string::npos) << d.prompt();
        d.enter(c.end);
        ASSERT_EQ(draw_list.last->type, c.type);
        const SNODE* a = as_seg(draw_list.last);
        EXPECT_TRUE(near_pt(a->sp, start));
        EXPECT_TRUE(near_pt(a->cp, c.cp));
        EXPECT_TRUE(near_pt(travel_at(a, a->sp), dir)) << "tangent at the start";
        // A point on the tangent line makes no arc; Enter ends the mode.
        const int n = draw_list.no;
        const DPT t = ref_dir, e = last_end_pt;
        d.enter(std::to_string(e.x + 5 * t.x) + "," + std::to_string(e.y + 5 * t.y));
        EXPECT_EQ(draw_list.no, n);
        EXPECT_EQ(boxes(d).back(), b5("無法構成弧"));
        d.enter("");
        EXPECT_EQ(cur_cmd, 0);
    }
}

TEST(ArcCentreByTangent, SideAndCentre) {
    DPT c{};
    EXPECT_EQ(arc_center_by_tangent({1, 0}, {0, 0}, {10, 10}, &c), ET_ARC_CCW);
    EXPECT_TRUE(near_pt(c, {0, 10}));
    EXPECT_EQ(arc_center_by_tangent({1, 0}, {0, 0}, {10, -10}, &c), ET_ARC_CW);
    EXPECT_TRUE(near_pt(c, {0, -10}));
    EXPECT_EQ(arc_center_by_tangent({1, 0}, {0, 0}, {10, 0}, &c), 0);
    EXPECT_EQ(arc_center_by_tangent({1, 0}, {0, 0}, {-10, 0}, &c), 0);
    EXPECT_EQ(arc_center_by_tangent({0, 0}, {0, 0}, {10, 10}, &c), 0);
}

// Clicked starts snapped Tangent or Perpend are refused with a beep.
TEST_F(ArcCmd, PendingSnapStartIsRefused) {
    static SnapMarkInfo mark;
    mark = SnapMarkInfo{};
    mark.kind = 1;
    mark.pt = DPT{1, 1};
    mark.hit.kind = SNAP_TANGENT;
    mark.hit.pt = mark.pt;
    autosnap_hooks().read_mark = [](SnapMarkInfo* out) {
        *out = mark;
        return mark.kind;
    };
    autosnap_hooks().marker_off = [](Dc*) {};
    arc_mode = ID_DRAW_ARC_3P;
    CmdDriver d;
    d.start(ID_DRAW_ARC);
    d.click(1, 1);
    EXPECT_EQ(cmd_step, 0);
    EXPECT_EQ(d.messages().beeps.size(), 1u);
    d.esc();
}

// F1 pops the mode menu up while the arc runs; the popup service answers.
TEST_F(ArcCmd, HelpKeyPopsTheModeMenuUp) {
    static std::vector<int> popped;
    popped.clear();
    autosnap_hooks().popup_menu = [](int id) {
        popped.push_back(id);
        popup_chosen = 1;
    };
    CmdDriver d;
    d.start(ID_DRAW_ARC);
    view_on_key_down(VK_F1, false, d.dc());
    d.esc();
    circle_mode = ID_DRAW_CIRCLE_RAD;
    d.start(ID_DRAW_CIRCLE);
    view_on_key_down(VK_F1, false, d.dc());
    d.esc();
    EXPECT_EQ(popped, (std::vector<int>{MENU_ARC_MODES, 352}));
    EXPECT_TRUE(d.messages().beeps.empty());
    // Without the popup service F1 beeps.
    autosnap_hooks().popup_menu = nullptr;
    d.start(ID_DRAW_ARC);
    view_on_key_down(VK_F1, false, d.dc());
    EXPECT_EQ(d.messages().beeps.size(), 1u);
    d.esc();
}

}  // namespace
