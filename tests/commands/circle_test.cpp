#include "commands/circle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"

namespace {

using CircleCmd = DrawCmd;

// Each point mode from typed input: the circle made (the mode then asks
// for the next one), or the error shown with the same input asked again;
// a further input after an error makes the circle.
TEST_F(CircleCmd, PointModesMakeTheirCircle) {
    struct Case {
        const char* what;
        int mode;
        std::vector<std::string> typed;
        DPT cp;
        double rad;         // 0: no circle
        const char* error;  // the error box, UTF-8
    } cases[] = {
        {"centre and radius", 33131, {"5,5", "7"}, {5, 5}, 7, nullptr},
        {"centre and a typed diameter 20", 33132, {"5,5", "20"}, {5, 5}, 10, nullptr},
        {"radius too small, then 3", 33131, {"5,5", "0.000001", "3"}, {5, 5}, 3, "半徑值過小"},
        {"two points 10 apart", 33133, {"0,0", "10,0"}, {5, 0}, 5, nullptr},
        {"two coincident points, then another", 33133, {"0,0", "0,0", "0,6"}, {0, 3}, 3, "半徑值過小"},
        {"three points", 33134, {"0,0", "10,0", "5,5"}, {5, 0}, 5, nullptr},
        {"three points in line, then a fourth", 33134, {"0,0", "10,0", "20,0", "5,5"}, {5, 0}, 5, "無法構成圓"},
        {"repeated second point, then another", 33134, {"0,0", "0,0", "10,0", "5,-5"}, {5, 0}, 5, "輸入點重覆"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ehead_free(&draw_list);
        undo_clear();
        msg_capture().clear();
        circle_mode = c.mode;
        CmdDriver d;
        ASSERT_EQ(cmd_available(ID_DRAW_CIRCLE), 1);
        d.start(ID_DRAW_CIRCLE);
        for (const std::string& t : c.typed) d.enter(t);
        ASSERT_EQ(draw_list.no, 1);
        const CNODE* k = as_circle(draw_list.first);
        EXPECT_EQ(k->type, ET_CIRCLE);
        EXPECT_TRUE(near_pt(k->cp, c.cp));
        EXPECT_NEAR(k->rad, c.rad, 1e-9);
        if (c.error) {
            EXPECT_EQ(boxes(d), std::vector<std::string>{b5(c.error)});
        } else {
            EXPECT_TRUE(boxes(d).empty());
        }
        // The mode starts again.
        EXPECT_EQ(cur_cmd, ID_DRAW_CIRCLE);
        EXPECT_EQ(cmd_step, 0);
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(draw_list.no, 0);
        d.esc();
        EXPECT_EQ(cur_cmd, 0);
    }
}

// Enter ends the three-point mode; the other point modes beep on it.
TEST_F(CircleCmd, EnterEndsOnlyTheThreePointMode) {
    struct Case {
        int mode;
        int runs;
    } cases[] = {{33131, 1}, {33132, 1}, {33133, 1}, {33134, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        msg_capture().clear();
        circle_mode = c.mode;
        CmdDriver d;
        d.start(ID_DRAW_CIRCLE);
        d.enter("");
        EXPECT_EQ(cur_cmd != 0, c.runs == 1);
        EXPECT_EQ(d.messages().beeps.size(), c.runs == 1 ? 1u : 0u);
        d.esc();
    }
}

// The two- and three-point modes show distance and angle while the last
// point is asked, and give the readout back after a circle, ESC or a view
// command.
TEST_F(CircleCmd, PolarReadoutComesBack) {
    struct Case {
        int mode;
        std::vector<std::string> to_last;  // inputs up to the last point
        const char* last;
    } cases[] = {{33133, {"0,0"}, "10,0"}, {33134, {"0,0", "10,0"}, "5,5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        circle_mode = c.mode;
        CmdDriver d;
        polar_readout = 0;
        d.start(ID_DRAW_CIRCLE);
        for (const std::string& t : c.to_last) d.enter(t);
        EXPECT_EQ(polar_readout, 1);
        cmd_dispatch(CMD_SUSPEND, d.dc());
        EXPECT_EQ(polar_readout, 0);
        d.repaint();
        EXPECT_EQ(polar_readout, 1);
        d.enter(c.last);
        EXPECT_EQ(polar_readout, 0) << "after the circle";
        for (const std::string& t : c.to_last) d.enter(t);
        EXPECT_EQ(polar_readout, 1);
        d.esc();
        EXPECT_EQ(polar_readout, 0) << "after ESC";
        EXPECT_EQ(cur_cmd, 0);
    }
}

}  // namespace
