#include "commands/line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/cmdconv.h"
#include "commands/commands.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/commands/draw_fixture.h"
#include "tests/support/cmd_driver.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/rubberband.h"
#include "view/pointinput.h"
#include "view/snapsearch.h"

namespace {

struct Seg {
    DPT sp, ep;
};

std::vector<Seg> lines() {
    std::vector<Seg> out;
    for (ENODE* e = draw_list.first; e; e = e->next) {
        EXPECT_EQ(e->type, ET_LINE);
        out.push_back({as_seg(e)->sp, as_seg(e)->ep});
    }
    return out;
}

void expect_seg(const Seg& s, DPT a, DPT b, const char* what) {
    EXPECT_NEAR(s.sp.x, a.x, 1e-9) << what;
    EXPECT_NEAR(s.sp.y, a.y, 1e-9) << what;
    EXPECT_NEAR(s.ep.x, b.x, 1e-9) << what;
    EXPECT_NEAR(s.ep.y, b.y, 1e-9) << what;
}

// The auto-snap mark the next click or move takes.
SnapMarkInfo g_mark;

void install_fake_mark() {
    AutoSnapHooks& h = autosnap_hooks();
    h.read_mark = [](SnapMarkInfo* out) {
        *out = g_mark;
        return g_mark.kind;
    };
    h.marker_off = [](Dc*) {};
}

// A Tangent candidate on the circle (c, r) with the cursor at cur.
void mark_tangent(DPT c, double r, DPT cur) {
    g_mark = SnapMarkInfo{};
    g_mark.kind = 1;
    g_mark.pt = cur;
    g_mark.origin = cur;
    g_mark.hit.kind = SNAP_TANGENT;
    g_mark.hit.cursor = cur;
    g_mark.hit.pt = cur;
    g_mark.hit.prim.type = ET_CIRCLE;
    g_mark.hit.prim.cp = c;
    g_mark.hit.prim.rad = r;
}

class LineCmd : public DrawCmd {
protected:
    void TearDown() override {
        DrawCmd::TearDown();
        g_mark = SnapMarkInfo{};
    }
};

TEST_F(LineCmd, TypedPointsChainLinesOneUndoStepEach) {
    CmdDriver d;
    ASSERT_EQ(cmd_available(ID_DRAW_LINE), 1);
    d.start(ID_DRAW_LINE);
    EXPECT_EQ(line_snap_mask, LINE_SNAP_MASK_LINE_CMD);
    EXPECT_NE(d.prompt().find(b5("起始點") + " <0.0,0.0>:"), std::string::npos) << d.prompt();
    d.enter("0,0");
    EXPECT_NE(d.prompt().find(b5("終止點") + ":"), std::string::npos);
    d.enter("10,0");
    d.enter("10,10");
    EXPECT_EQ(cmd_step, 1);
    EXPECT_NE(d.prompt().find(b5("終止點")), std::string::npos);  // the prompt does not change
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(line_snap_mask, LINE_SNAP_MASK_IDLE);

    auto segs = lines();
    ASSERT_EQ(segs.size(), 2u);
    expect_seg(segs[0], {0, 0}, {10, 0}, "first");
    expect_seg(segs[1], {10, 0}, {10, 10}, "second, chained");
    EXPECT_EQ(draw_list.last->id - draw_list.first->id, 10);
    EXPECT_NEAR(last_end_pt.x, 10, 1e-12);
    EXPECT_NEAR(last_end_pt.y, 10, 1e-12);
    EXPECT_NEAR(ref_dir.x, 0, 1e-12);
    EXPECT_NEAR(ref_dir.y, 1, 1e-12);
    EXPECT_TRUE(d.messages().boxes.empty());

    // Each line is one undo step.
    EXPECT_EQ(undo_last(d.dc()), 1);
    ASSERT_EQ(lines().size(), 1u);
    expect_seg(lines()[0], {0, 0}, {10, 0}, "after one undo");
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(draw_list.no, 0);
}

TEST_F(LineCmd, SamePointTwiceIsAnInvalidLine) {
    CmdDriver d;
    d.start(ID_DRAW_LINE);
    d.enter("5,5");
    d.enter("5,5");
    EXPECT_EQ(draw_list.no, 0);
    ASSERT_EQ(d.messages().boxes.size(), 1u);
    EXPECT_EQ(d.messages().boxes[0].text, b5("不正確的線"));
    EXPECT_EQ(cur_cmd, ID_DRAW_LINE);
    EXPECT_EQ(cmd_step, 1);
    EXPECT_NE(d.prompt().find(b5("終止點")), std::string::npos);
    // The command waits for another end from the same start; relative input
    // still measures from it.
    d.enter("@3,0");
    ASSERT_EQ(lines().size(), 1u);
    expect_seg(lines()[0], {5, 5}, {8, 5}, "after the error");
}

TEST_F(LineCmd, DefaultStartIsTheLastEndPoint) {
    CmdDriver d;
    d.start(ID_DRAW_LINE);
    d.enter("");  // the origin at first
    d.enter("3,4");
    d.esc();
    d.start(ID_DRAW_LINE);
    EXPECT_NE(d.prompt().find("<3.0,4.0>"), std::string::npos) << d.prompt();
    d.right_button();  // a middle click takes it too
    d.enter("3,9");
    // Text that is no point at the end prompt beeps and changes nothing.
    const size_t beeps = d.messages().beeps.size();
    d.enter("X");
    EXPECT_GT(d.messages().beeps.size(), beeps);
    EXPECT_EQ(cmd_step, 1);
    // A middle click at step 1 ends the command.
    d.right_button();
    EXPECT_EQ(cur_cmd, 0);

    auto segs = lines();
    ASSERT_EQ(segs.size(), 2u);
    expect_seg(segs[0], {0, 0}, {3, 4}, "from the origin");
    expect_seg(segs[1], {3, 4}, {3, 9}, "from the last end");
}

// A 70-digit coordinate ends a line; the next line offers it as its default
// start in exponent form, and an empty Enter takes it.
TEST_F(LineCmd, HugeTypedCoordinateAsTheNextDefault) {
    const std::string huge(70, '9');
    CmdDriver d;
    d.start(ID_DRAW_LINE);
    d.enter("0,0");
    d.enter(huge + ",0");
    d.esc();
    d.start(ID_DRAW_LINE);
    EXPECT_NE(d.prompt().find("<1e+70,0.0>"), std::string::npos) << d.prompt();
    d.enter("");
    d.enter("99999999999,1");
    d.esc();
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[1].sp.x, std::stod(huge));
    EXPECT_EQ(lines()[1].ep.x, 99999999999.0);
}

TEST_F(LineCmd, TangentStartIsConstructedFromTheCursorAndTheEnd) {
    new_circle(&draw_list, {0, 0}, 2);
    new_circle(&draw_list, {10, 0}, 2);
    const int circles = draw_list.no;
    install_fake_mark();
    CmdDriver d;
    d.start(ID_DRAW_LINE);
    mark_tangent({0, 0}, 2, {0.1, 2.1});
    d.click_dev(10, 10);
    EXPECT_EQ(line_first_fixed, 0);
    EXPECT_EQ(base_pt_set, 0);

    // The preview runs between the ends the cursor's candidate gives.
    mark_tangent({10, 0}, 2, {9.9, 2.1});
    d.move_dev(20, 20);
    EXPECT_EQ(rb_drawn, 1);
    EXPECT_NEAR(rb_anchor.x, 0, 1e-9);
    EXPECT_NEAR(rb_anchor.y, 2, 1e-9);
    EXPECT_NEAR(rb_end.x, 10, 1e-9);
    EXPECT_NEAR(rb_end.y, 2, 1e-9);
    EXPECT_EQ(line_first_fixed, 0);  // still pending

    d.click_dev(20, 20);
    ASSERT_EQ(draw_list.no, circles + 1);
    expect_seg({as_seg(draw_list.last)->sp, as_seg(draw_list.last)->ep}, {0, 2}, {10, 2}, "tangent/tangent");
    // The next line starts at the constructed end, a plain point.
    EXPECT_EQ(line_first_fixed, 1);
    EXPECT_EQ(first_hit.kind, 0);
    g_mark = SnapMarkInfo{};
    d.enter("@0,5");
    expect_seg({as_seg(draw_list.last)->sp, as_seg(draw_list.last)->ep}, {10, 2}, {10, 7}, "chained");
    d.esc();
}

TEST_F(LineCmd, NestedTangentCirclesFailAndKeepThePendingStart) {
    install_fake_mark();
    CmdDriver d;
    d.start(ID_DRAW_LINE);
    mark_tangent({0, 0}, 5, {0, 5});
    d.click_dev(10, 10);
    mark_tangent({1, 0}, 1, {2, 0});
    d.click_dev(20, 20);
    EXPECT_EQ(draw_list.no, 0);
    ASSERT_EQ(d.messages().boxes.size(), 1u);
    EXPECT_EQ(first_hit.kind, SNAP_TANGENT);  // constructed again at the next end
    g_mark = SnapMarkInfo{};
    d.enter("0,10");
    ASSERT_EQ(draw_list.no, 1);
    const SNODE* s = as_seg(draw_list.last);
    EXPECT_NEAR(s->ep.y, 10, 1e-9);
    EXPECT_NEAR(s->sp.x * s->sp.x + s->sp.y * s->sp.y, 25, 1e-9);  // tangent point on r = 5
}

TEST_F(LineCmd, SuspendAndRepaintKeepTheFirstPoint) {
    CmdDriver d;
    d.start(ID_DRAW_LINE);
    d.enter("1,1");
    d.move(5, 5);
    EXPECT_EQ(rb_drawn, 1);
    cmd_dispatch(CMD_SUSPEND, d.dc());
    EXPECT_EQ(rb_drawn, 0);
    EXPECT_EQ(base_pt_set, 0);
    EXPECT_EQ(cmd_suspended, 1);
    EXPECT_EQ(line_snap_mask, LINE_SNAP_MASK_IDLE);
    d.repaint();
    EXPECT_EQ(line_snap_mask, LINE_SNAP_MASK_LINE_CMD);
    EXPECT_EQ(base_pt_set, 1);
    d.enter("@2,0");
    ASSERT_EQ(lines().size(), 1u);
    expect_seg(lines()[0], {1, 1}, {3, 1}, "relative after repaint");
    d.esc();
}

}  // namespace
