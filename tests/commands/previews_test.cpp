// The drag images of the drawing commands are drawn in exclusive-or: they
// show while the cursor moves, and ESC or a view command takes every pixel
// of them off the canvas again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/transform.h"
#include "tests/commands/draw_fixture.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"

namespace {

using Previews = DrawCmd;

int differ(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

TEST_F(Previews, DragImagesLeaveNoPixelBehind) {
    struct Case {
        const char* what;
        int cmd;
        int* mode;
        int mode_value;
        std::vector<std::string> input;  // up to the step with the drag image
        DPT cursor;
    } cases[] = {
        {"arc, through point", ID_DRAW_ARC, &arc_mode, ID_DRAW_ARC_3P, {"10,0", "-10,0"}, {0, 10}},
        {"arc, second point", ID_DRAW_ARC, &arc_mode, ID_DRAW_ARC_3P, {"10,0"}, {0, 10}},
        {"arc, included angle", ID_DRAW_ARC, &arc_mode, ID_DRAW_ARC_SCA, {"10,0", "0,0"}, {-3, 8}},
        {"arc, end point", ID_DRAW_ARC, &arc_mode, ID_DRAW_ARC_SCE, {"10,0", "0,0"}, {-3, 8}},
        {"arc, length", ID_DRAW_ARC, &arc_mode, ID_DRAW_ARC_SCL, {"10,0", "0,0"}, {-3, 8}},
        {"arc, radius", ID_DRAW_ARC, &arc_mode, ID_DRAW_ARC_SER, {"0,0", "10,0"}, {3, 8}},
        {"arc, angle", ID_DRAW_ARC, &arc_mode, ID_DRAW_ARC_SEA, {"0,0", "10,0"}, {3, 8}},
        {"arc, tangent", ID_DRAW_ARC, &arc_mode, ID_DRAW_ARC_CONT, {}, {10, 10}},
        {"circle, radius", ID_DRAW_CIRCLE, &circle_mode, ID_DRAW_CIRCLE_RAD, {"5,5"}, {10, 5}},
        {"circle, two points", ID_DRAW_CIRCLE, &circle_mode, ID_DRAW_CIRCLE_2P, {"5,5"}, {10, 5}},
        {"circle, three points", ID_DRAW_CIRCLE, &circle_mode, ID_DRAW_CIRCLE_3P, {"0,0", "10,0"}, {5, 7}},
        {"rectangle", ID_DRAW_RECTANGLE, nullptr, 0, {"0,0"}, {10, 7}},
        {"three-point curve", ID_DRAW_BEZIER3, nullptr, 0, {"0,0", "10,0"}, {5, 7}},
        {"four-point curve, first control", ID_DRAW_BEZIER4, nullptr, 0, {"0,0", "10,0"}, {2, 7}},
        {"four-point curve, second control", ID_DRAW_BEZIER4, nullptr, 0, {"0,0", "10,0", "2,7"}, {8, 7}},
        {"polygon, inscribed", ID_DRAW_POLYGON, nullptr, 0, {"6", "0,0", ""}, {10, 3}},
        {"polygon, circumscribed", ID_DRAW_POLYGON, nullptr, 0, {"6", "0,0", "C"}, {10, 3}},
        {"polygon, side", ID_DRAW_POLYGON, nullptr, 0, {"5", "E", "0,0"}, {10, 1}},
        {"ellipse, rectangle", ID_DRAW_ELLIPSE, nullptr, 0, {"0,0"}, {10, 6}},
        {"ellipse, long axis", ID_DRAW_ELLIPSE, nullptr, 0, {"E", "0,0"}, {10, 6}},
        {"ellipse, from the centre", ID_DRAW_ELLIPSE, nullptr, 0, {"C", "0,0"}, {10, 6}},
        {"ellipse, short axis", ID_DRAW_ELLIPSE, nullptr, 0, {"E", "0,0", "20,0"}, {10, 4}},
        {"ellipse, rotation", ID_DRAW_ELLIPSE, nullptr, 0, {"E", "0,0", "20,0", "R"}, {14, 4}},
    };
    // The cross marks of given points toggle on their own (a repaint draws
    // them anew); they stay out of this count.
    set_draw_mark_fn(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mode) *c.mode = c.mode_value;
        ref_dir = DPT{1, 0};
        last_end_pt = DPT{0, 0};
        for (int round = 0; round < 2; ++round) {
            CmdDriver d;
            d.start(c.cmd);
            for (const std::string& t : c.input) d.enter(t);
            // The canvas before any drag image.
            const QImage before = d.canvas().copy();
            d.move(c.cursor.x - 1, c.cursor.y + 1);
            d.move(c.cursor.x, c.cursor.y);
            EXPECT_GT(differ(d.canvas(), before), 20) << "the drag image shows";
            if (round == 0) {
                d.esc();
                EXPECT_EQ(cur_cmd, 0);
            } else {
                // A view command takes it off; after the repaint it comes
                // back at the next move.
                cmd_dispatch(CMD_SUSPEND, d.dc());
                EXPECT_EQ(cmd_suspended, SUSPEND_DONE);
                EXPECT_EQ(differ(d.canvas(), before), 0);
                d.repaint();
                d.move(c.cursor.x, c.cursor.y);
                EXPECT_GT(differ(d.canvas(), before), 20) << "back after the repaint";
                d.esc();
            }
            EXPECT_EQ(differ(d.canvas(), before), 0) << "round " << round;
            EXPECT_EQ(draw_list.no, 0);
        }
    }
}

}  // namespace
