#include "commands/join.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pointinput.h"

namespace {

using JoinCmd = DrawCmd;

template <class T>
T* stamped(T* e) {
    stamp_new(e);
    undo_next_serial();
    return e;
}

std::vector<int> types() {
    std::vector<int> v;
    for (ENODE* e = draw_list.first; e; e = e->next) v.push_back(e->type);
    return v;
}

void clear_drawing() {
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    undo_clear();
}

// Three lines of a triangle whose ends lie 5e-5 apart.
void gapped_triangle() {
    const double g = 5e-5;
    stamped(new_line_xy(&draw_list, 0, 0, 20, 0));
    stamped(new_line_xy(&draw_list, 20 + g, 0, 10, 15));
    stamped(new_line_xy(&draw_list, 10, 15 + g, g, g));
}

// A chain joined across gaps within the tolerance is one path: every
// segment of the polyline starts where the one before it ends (its start
// was left 5e-5 away, where its line had started), and the polyline ends
// where it starts; undo brings the lines back as they were.
TEST_F(JoinCmd, JoinedAcrossGapsEverySegmentStartsWhereTheLastEnded) {
    CmdDriver d;
    join_mode = ID_PEDIT_CHAIN_ONE;
    gapped_triangle();
    d.start(ID_PEDIT_JOIN);
    d.enter("D");
    d.enter("4");
    d.click(10, 0);
    ASSERT_EQ(types(), std::vector<int>{ET_PLINE});
    const PNODE* p = as_pline(draw_list.first);
    DPT prev = p->sp;
    for (const ENODE* s = p->segs.first; s; s = s->next) {
        EXPECT_EQ(as_seg(s)->sp.x, prev.x);
        EXPECT_EQ(as_seg(s)->sp.y, prev.y);
        prev = as_seg(s)->ep;
    }
    EXPECT_EQ(p->ep.x, p->sp.x);
    EXPECT_EQ(p->ep.y, p->sp.y);
    EXPECT_EQ(undo_last(d.dc()), 1);
    ASSERT_EQ(types(), (std::vector<int>{ET_LINE, ET_LINE, ET_LINE}));
    EXPECT_EQ(as_seg(draw_list.first->next)->sp.x, 20 + 5e-5);
    clear_drawing();
}

// The search variant follows the chain of one picked line: at 4 decimal
// places the gapped triangle becomes one closed polyline in one undo step
// (message with 3 shapes), undo brings back the lines; at 5 places
// nothing is close enough and the drawing is unchanged.
TEST_F(JoinCmd, SearchJoinsTriangleWithinDigitTolerance) {
    struct Case {
        const char* digits;
        bool joined;
    } cases[] = {{"4", true}, {"5", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        CmdDriver d;
        join_mode = ID_PEDIT_CHAIN_ONE;
        gapped_triangle();
        d.start(ID_PEDIT_JOIN);
        d.enter("D");
        d.enter(c.digits);
        EXPECT_EQ(cur_cmd, ID_PEDIT_JOIN);
        d.click(10, 0);
        EXPECT_EQ(cur_cmd, 0);
        if (c.joined) {
            ASSERT_EQ(types(), std::vector<int>{ET_PLINE});
            PNODE* p = as_pline(draw_list.first);
            EXPECT_EQ(p->segs.no, 3);
            EXPECT_NE(p->flags & EF_CLOSED, 0u);
            EXPECT_NE(d.prompt().find(b5("3 個圖形串接成多重線")), std::string::npos);
            EXPECT_EQ(undo_last(d.dc()), 1);
            EXPECT_EQ(types(), (std::vector<int>{ET_LINE, ET_LINE, ET_LINE}));
        } else {
            EXPECT_EQ(types(), (std::vector<int>{ET_LINE, ET_LINE, ET_LINE}));
            EXPECT_NE(d.prompt().find(b5("沒有足夠接近之圖形可串接,選擇其它圖形或輸入'D'設定串接誤差")), std::string::npos);
        }
        set_join_digits(4);
        clear_drawing();
    }
}

// At a branch the search variant asks which path to take and follows the
// one picked.
TEST_F(JoinCmd, SearchAsksAtBranch) {
    CmdDriver d;
    join_mode = ID_PEDIT_CHAIN_ONE;
    stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
    stamped(new_line_xy(&draw_list, 10, 0, 20, 0));
    stamped(new_line_xy(&draw_list, 10, 0, 10, 10));
    d.start(ID_PEDIT_JOIN);
    d.click(5, 0);
    EXPECT_EQ(cur_cmd, ID_PEDIT_JOIN);
    EXPECT_EQ(cmd_step, 1);
    d.click(10, 5);
    EXPECT_EQ(cur_cmd, 0);
    ASSERT_EQ(types(), (std::vector<int>{ET_LINE, ET_PLINE}));
    PNODE* p = as_pline(draw_list.last);
    EXPECT_EQ(p->segs.no, 2);
    EXPECT_NEAR(p->ep.x, 10, 1e-9);
    EXPECT_NEAR(p->ep.y, 10, 1e-9);
    clear_drawing();
}

// The automatic variant: at a T the chain goes on along the straightest
// branch and the other branch is left; a duplicate line is not walked
// twice; a single line is counted, joins nothing and changes nothing.
TEST_F(JoinCmd, AutomaticChainsSelection) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> lines;
        int segs;  // segments of the one polyline made; 0 none
        const char* summary;
    } cases[] = {
        {"T", {{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 0, 20, 1}}, 2, "3 個圖素被選到,其中 2 個圖素被串接成 1 個多重線"},
        {"duplicate", {{0, 0, 10, 0}, {10, 0, 0, 0}, {10, 0, 10, 10}}, 2, "3 個圖素被選到,其中 2 個圖素被串接成 1 個多重線"},
        {"single", {{0, 0, 10, 0}}, 0, "1 個圖素被選到,其中 0 個圖素被串接成 0 個多重線"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        join_mode = ID_PEDIT_CHAIN_AUTO;
        for (const auto& l : c.lines) stamped(new_line_xy(&draw_list, l[0], l[1], l[2], l[3]));
        const size_t before = c.lines.size();
        const size_t beeps = d.messages().beeps.size();
        d.start(ID_PEDIT_JOIN);
        for (const auto& l : c.lines) d.click((l[0] * 3 + l[2]) / 4, (l[1] * 3 + l[3]) / 4);
        d.enter();
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_NE(d.prompt().find(b5(c.summary)), std::string::npos) << d.prompt();
        if (c.segs == 0) {
            EXPECT_EQ(draw_list.no, static_cast<int>(before));
            EXPECT_EQ(d.messages().beeps.size(), beeps + 1);
        } else {
            ASSERT_EQ(draw_list.last->type, ET_PLINE);
            PNODE* p = as_pline(draw_list.last);
            EXPECT_EQ(p->segs.no, c.segs);
            EXPECT_EQ(draw_list.no, static_cast<int>(before) - c.segs + 1);
            if (std::string(c.name) == "T") {
                // The straight branch was taken; the upright one is left.
                EXPECT_NEAR(p->ep.x, 20, 1e-9);
                ASSERT_EQ(draw_list.first->type, ET_LINE);
                EXPECT_NEAR(as_seg(draw_list.first)->ep.y, 10, 1e-9);
            }
            EXPECT_EQ(undo_last(d.dc()), 1);
            EXPECT_EQ(draw_list.no, static_cast<int>(before));
        }
        for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
        clear_drawing();
    }
}

// The manual variant: after the selection a start entity and an end are
// picked; one chain is followed through the selection from there, forwards
// from the picked end, or backwards when the start was picked.  Picks beside
// every entity and beside both ends beep and ask again.
TEST_F(JoinCmd, ManualFollowsOneChainFromPickedEnd) {
    struct Case {
        const char* name;
        DPT end_pick;
        DPT sp, ep;  // the polyline made
    } cases[] = {
        {"forwards", {20, 0}, {0, 0}, {20, 10}},
        {"backwards", {10, 0}, {20, 10}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        join_mode = ID_PEDIT_CHAIN_MANUAL;
        stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
        stamped(new_line_xy(&draw_list, 10, 0, 20, 0));
        stamped(new_line_xy(&draw_list, 20, 0, 20, 10));
        stamped(new_line_xy(&draw_list, 30, 30, 40, 30));  // touches nothing
        d.start(ID_PEDIT_JOIN);
        for (double x : {5.0, 15.0, 35.0}) d.click(x, x == 35.0 ? 30.0 : 0.0);
        d.click(20, 5);
        d.enter();
        EXPECT_EQ(cmd_step, 3);
        EXPECT_NE(d.prompt().find(b5("選取起始圖形")), std::string::npos);
        const size_t beeps = d.messages().beeps.size();
        d.click(15, 20);  // nothing there
        EXPECT_EQ(cmd_step, 3);
        d.click(15, 0);
        EXPECT_EQ(cmd_step, 4);
        EXPECT_NE(d.prompt().find(b5("選取方向")), std::string::npos);
        d.click(15, 0);  // the middle, near neither end
        EXPECT_EQ(cmd_step, 4);
        d.enter();  // Enter is no answer either
        EXPECT_EQ(cmd_step, 4);
        EXPECT_EQ(d.messages().beeps.size(), beeps + 3);
        d.click(c.end_pick.x, c.end_pick.y);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_NE(d.prompt().find(b5("4 個圖素被選到,其中 3 個圖素被串接成 1 個多重線")), std::string::npos) << d.prompt();
        ASSERT_EQ(types(), (std::vector<int>{ET_LINE, ET_PLINE}));
        PNODE* p = as_pline(draw_list.last);
        EXPECT_EQ(p->segs.no, 3);
        EXPECT_TRUE(near_pt(p->sp, c.sp));
        EXPECT_TRUE(near_pt(p->ep, c.ep));
        EXPECT_TRUE(near_pt(as_seg(p->segs.first)->sp, c.sp));
        EXPECT_TRUE(near_pt(as_seg(p->segs.last)->ep, c.ep));
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(types(), (std::vector<int>{ET_LINE, ET_LINE, ET_LINE, ET_LINE}));
        for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
        clear_drawing();
    }
}

// F1 in the selection pops the variants' menu (357) up; a choice reaches the
// running command through the popup protocol and restarts it in the new
// variant.  Leaving the automatic variant for the search drops the
// selection made so far.
TEST_F(JoinCmd, HelpKeySwitchesVariant) {
    static std::vector<int> popped;
    popped.clear();
    autosnap_hooks().popup_menu = [](int id) {
        popped.push_back(id);
        popup_chosen = 1;
    };
    CmdDriver d;
    join_mode = ID_PEDIT_CHAIN_AUTO;
    ENODE* l = stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
    d.start(ID_PEDIT_JOIN);
    d.click(5, 0);
    EXPECT_EQ(l->flags & EF_SEL_MASK, EF_SELECTED);
    EXPECT_EQ(d.send(CMD_HELP), 1);
    EXPECT_EQ(popped, std::vector<int>{357});
    EXPECT_EQ(popup_mode_choice(ID_PEDIT_JOIN, ID_PEDIT_CHAIN_MANUAL, &join_mode, d.dc()), 1);
    EXPECT_EQ(join_mode, ID_PEDIT_CHAIN_MANUAL);
    EXPECT_EQ(cur_cmd, ID_PEDIT_JOIN);
    EXPECT_EQ(l->flags & EF_SEL_MASK, EF_SELECTED) << "the selection is kept between several-shape variants";
    popup_chosen = 1;
    EXPECT_EQ(popup_mode_choice(ID_PEDIT_JOIN, ID_PEDIT_CHAIN_ONE, &join_mode, d.dc()), 1);
    EXPECT_EQ(join_mode, ID_PEDIT_CHAIN_ONE);
    EXPECT_EQ(l->flags & EF_SEL_MASK, 0u);
    EXPECT_NE(d.prompt().find(b5("選取單個圖形")), std::string::npos) << big5_to_utf8(d.prompt());
    d.esc();
    autosnap_hooks().popup_menu = nullptr;
    clear_drawing();
}

// The end-point index gives the scan's result: the same polylines with the
// same segments in the same order, for rings whose gaps straddle the cells
// of the tolerance (on either side of zero), branches taken by list order
// and duplicates.
TEST_F(JoinCmd, IndexedJoinMatchesScan) {
    auto build = [] {
        const double t = 1e-4;
        // Ends just either side of cell borders, gaps below the tolerance.
        for (int ring = 0; ring < 6; ++ring) {
            const double ox = (ring - 3) * 3 * t + (ring % 2 ? -1e-9 : 1e-9), oy = -ring * 7 * t;
            const double g = (ring % 3) * 4e-5;
            stamped(new_line_xy(&draw_list, ox, oy, ox + 10 + g, oy));
            stamped(new_line_xy(&draw_list, ox + 10, oy + g, ox + 10, oy + 10));
            stamped(new_line_xy(&draw_list, ox + 10 - g, oy + 10, ox, oy + 10 + g));
            stamped(new_line_xy(&draw_list, ox + g, oy + 10, ox, oy - g));
            // A spur and a duplicate at a corner.
            stamped(new_line_xy(&draw_list, ox + 10, oy + 10, ox + 15, oy + 12));
            stamped(new_line_xy(&draw_list, ox + 10, oy, ox + 10 + g, oy + 10));
        }
    };
    auto run = [&](bool indexed) {
        build();
        std::vector<ENODE*> sel;
        for (ENODE* e = draw_list.first; e; e = e->next) sel.push_back(e);
        EHEAD out;
        ehead_init(&out);
        const int n = join_selection_auto(sel, &out, indexed);
        std::vector<double> v{static_cast<double>(n)};
        for (ENODE* e : sel) v.push_back(static_cast<double>(e->flags & EF_SEL_MASK));
        for (ENODE* p = out.first; p; p = p->next)
            for (ENODE* s = as_pline(p)->segs.first; s; s = s->next)
                for (double x : {as_seg(s)->sp.x, as_seg(s)->sp.y, as_seg(s)->ep.x, as_seg(s)->ep.y}) v.push_back(x);
        ehead_free(&out);
        clear_drawing();
        return v;
    };
    const std::vector<double> scan = run(false), indexed = run(true);
    EXPECT_GE(scan[0], 6);
    EXPECT_EQ(indexed, scan);
}

}  // namespace

// The search variant stops the chain at a line on a locked, point-only or
// hidden layer: the lines before it are joined, it and the lines beyond it
// stay as they were.
TEST_F(JoinCmd, SearchStopsAtAProtectedLine) {
    for (int state : {LAYER_LOCK, LAYER_POINT, LAYER_OFF}) {
        SCOPED_TRACE(state);
        reset_layers();
        CmdDriver d;
        join_mode = ID_PEDIT_CHAIN_ONE;
        stamped(new_line_xy(&draw_list, -10, 0, 0, 0));
        stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
        SNODE* guarded = stamped(new_line_xy(&draw_list, 10, 0, 20, 0));
        guarded->layer = 3;
        const int guarded_id = guarded->id;
        stamped(new_line_xy(&draw_list, 20, 0, 30, 0));
        layer_table.SetState(3, state);
        d.start(ID_PEDIT_JOIN);
        d.click(5, 0);
        EXPECT_EQ(cur_cmd, 0);
        ASSERT_EQ(types(), (std::vector<int>{ET_LINE, ET_LINE, ET_PLINE}));
        const ENODE* g = draw_list.first;
        EXPECT_EQ(g->id, guarded_id);
        EXPECT_EQ(g->layer, 3);
        EXPECT_EQ(as_seg(g)->sp.x, 10);
        EXPECT_EQ(as_seg(g)->ep.x, 20);
        const PNODE* p = as_pline(draw_list.last);
        EXPECT_EQ(p->segs.no, 2);
        EXPECT_EQ(std::min(p->sp.x, p->ep.x), -10);
        EXPECT_EQ(std::max(p->sp.x, p->ep.x), 10);
        clear_drawing();
    }
}
