#include "commands/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/dispatch.h"

namespace {

using CurveCmd = DrawCmd;

DPT unit(DPT from, DPT to) {
    const double l = std::hypot(to.x - from.x, to.y - from.y);
    return DPT{(to.x - from.x) / l, (to.y - from.y) / l};
}

// A chain of pieces: typed points, with "M" for a middle click.  Each piece
// starts at the end of the last; ref_dir is the direction in which the last
// one arrives at its end.
TEST_F(CurveCmd, ChainsOfPieces) {
    struct Piece {
        int type;
        DPT sp, ep, cp, cp2;
    };
    struct Case {
        const char* what;
        int cmd;
        std::vector<std::string> input;
        std::vector<Piece> pieces;
        DPT arrive;  // the point the last piece arrives from
    } cases[] = {
        {"two three-point pieces",
         ID_DRAW_BEZIER3,
         {"0,0", "10,0", "5,5", "20,0", "15,-5"},
         {{ET_BEZIER3, {0, 0}, {10, 0}, {5, 5}, {}}, {ET_BEZIER3, {10, 0}, {20, 0}, {15, -5}, {}}},
         {15, -5}},
        {"middle click at the control point: a line",
         ID_DRAW_BEZIER3,
         {"0,0", "10,5", "M"},
         {{ET_LINE, {0, 0}, {10, 5}, {}, {}}},
         {0, 0}},
        {"four points, then a middle click at the second control point",
         ID_DRAW_BEZIER4,
         {"0,0", "10,0", "2,5", "8,5", "20,0", "12,-5", "M"},
         {{ET_BEZIER4, {0, 0}, {10, 0}, {2, 5}, {8, 5}}, {ET_BEZIER3, {10, 0}, {20, 0}, {12, -5}, {}}},
         {12, -5}},
        {"four points, middle click at the first control point: a line",
         ID_DRAW_BEZIER4,
         {"0,0", "10,0", "M"},
         {{ET_LINE, {0, 0}, {10, 0}, {}, {}}},
         {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ehead_free(&draw_list);
        undo_clear();
        CmdDriver d;
        d.start(c.cmd);
        for (const std::string& t : c.input) {
            if (t == "M")
                d.right_button();
            else
                d.enter(t);
        }
        EXPECT_EQ(cur_cmd, c.cmd);
        EXPECT_EQ(cmd_step, 1) << "waits for the end of the next piece";
        const auto v = entities();
        ASSERT_EQ(v.size(), c.pieces.size());
        for (size_t i = 0; i < v.size(); ++i) {
            const Piece& p = c.pieces[i];
            const SNODE* s = as_seg(v[i]);
            EXPECT_EQ(s->type, p.type) << i;
            EXPECT_TRUE(near_pt(s->sp, p.sp)) << i;
            EXPECT_TRUE(near_pt(s->ep, p.ep)) << i;
            if (p.type == ET_BEZIER3 || p.type == ET_BEZIER4) {
                EXPECT_TRUE(near_pt(s->cp, p.cp)) << i;
            }
            if (p.type == ET_BEZIER4) {
                EXPECT_TRUE(near_pt(s->cp2, p.cp2)) << i;
            }
        }
        const DPT end = c.pieces.back().ep;
        EXPECT_TRUE(near_pt(last_end_pt, end));
        EXPECT_TRUE(near_pt(ref_dir, unit(c.arrive, end), 1e-12));
        // A middle click at the end step ends the command; each piece is one
        // undo step.
        d.right_button();
        EXPECT_EQ(cur_cmd, 0);
        for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(draw_list.no, 0);
    }
}

// An end equal to the start is refused; an empty Enter starts at the last
// end of any creation command.
TEST_F(CurveCmd, RepeatedEndAndDefaultStart) {
    CmdDriver d;
    d.start(ID_DRAW_LINE);
    d.enter("1,1");
    d.enter("4,5");
    d.esc();
    d.start(ID_DRAW_BEZIER3);
    EXPECT_NE(d.prompt().find("<4.0,5.0>"), std::string::npos) << d.prompt();
    d.enter("");
    d.enter("4.000001,5");
    EXPECT_EQ(boxes(d), std::vector<std::string>{b5("輸入點重覆")});
    EXPECT_EQ(cmd_step, 1);
    const size_t beeps = d.messages().beeps.size();
    d.enter("X");  // no point: a beep
    EXPECT_EQ(d.messages().beeps.size(), beeps + 1);
    d.enter("9,5");
    d.enter("6,8");
    ASSERT_EQ(draw_list.no, 2);
    EXPECT_TRUE(near_pt(as_seg(draw_list.last)->sp, {4, 5}));
    d.esc();
}

}  // namespace
