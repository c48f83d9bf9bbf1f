// Changing the spacing of picked lines of text by a grip of their box
// (33005), by ratio and with equal line spacing, driven through the real
// event road on the own fonts the build generated.
#include "text/spacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/scale.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/encoding.h"
#include "tests/text/drawn_strings.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

struct Box {
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
};

Box box_of(const std::vector<std::vector<INSERT*>>& strings) {
    Box b;
    for (const auto& s : strings)
        for (INSERT* i : s) {
            measure_entity(i);
            b.x0 = std::fmin(b.x0, i->box[0]);
            b.y0 = std::fmin(b.y0, i->box[1]);
            b.x1 = std::fmax(b.x1, i->box[2]);
            b.y1 = std::fmax(b.y1, i->box[3]);
        }
    return b;
}

std::string at(double x, double y) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.9f,%.9f", x, y);
    return buf;
}

class Spacing : public DrawnStrings {
protected:
    void SetUp() override {
        DrawnStrings::SetUp();
        CmdDriver::messages().clear();
    }
    // The grip of the box, typed exactly.
    void grip(const Box& b, int k) {
        DPT g[BOX_GRIP_COUNT];
        box_grip_points(DPT{b.x0, b.y0}, DPT{b.x1, b.y1}, g);
        d_.enter(at(g[k].x, g[k].y));
    }
    // Picks a character of each string and ends the selection.
    void pick_lines(const std::vector<std::vector<INSERT*>>& strings) {
        ASSERT_EQ(d_.start(ID_SHAPE_SPACING), 0);
        for (const auto& s : strings) pick(s[s.size() / 2]);
        d_.enter();
    }
};

}  // namespace

// By ratio, grip 5 dragged to double the box width: the right edge of
// the box comes to the new place, the base points spread by one factor
// from a fixed origin at the left, no glyph widens and nothing moves up or
// down.
TEST_F(Spacing, RatioWidensTheBasePointsNotTheGlyphs) {
    std::vector<INSERT*> s = add_string("AWB中", -150, 0);
    const Box b = box_of({s});
    const double w = b.x1 - b.x0;
    std::vector<double> x0;
    for (INSERT* i : s) x0.push_back(i->x);
    pick_lines({s});
    EXPECT_NE(std::string(prompt_text).find(utf8_to_big5("<依比例(S)>")), std::string::npos);
    grip(b, 5);
    EXPECT_EQ(cmd_step, 2);
    d_.enter(at(b.x0 + 2 * w, 77));
    const Box a = box_of({s});
    EXPECT_NEAR(a.x1, b.x0 + 2 * w, 1e-3);
    EXPECT_NEAR(a.x0, b.x0, 0.02 * 40);  // the first glyph's side bearing
    EXPECT_NEAR(a.y0, b.y0, 1e-9);
    const double sx = (s.back()->x - s.front()->x) / (x0.back() - x0.front());
    EXPECT_GT(sx, 2.0);  // the base points spread more than the box
    for (size_t k = 0; k < s.size(); ++k) {
        EXPECT_FLOAT_EQ(s[k]->xscale, 40.0f);
        EXPECT_EQ(s[k]->y, 0.0);
        EXPECT_NEAR(s[k]->x - s[0]->x, sx * (x0[k] - x0[0]), 1e-9);
    }
    EXPECT_EQ(cur_cmd, ID_SHAPE_SPACING);
    EXPECT_EQ(count_selected(&draw_list), 0);
}

// Grip 8 by ratio grows the box on both sides: the right and top edges
// move out by the drag, the left and bottom ones by as much (within the
// outer glyphs' bearings).
TEST_F(Spacing, CentreGripScalesAboutTheCentre) {
    std::vector<INSERT*> a = add_string("ABC", -150, 0);
    std::vector<INSERT*> b = add_string("DEF", -150, -80);
    const Box before = box_of({a, b});
    pick_lines({a, b});
    grip(before, 8);
    d_.enter(at(before.x1 + 30, before.y1 + 20));
    const Box after = box_of({a, b});
    EXPECT_NEAR(after.x1, before.x1 + 30, 1e-3);
    EXPECT_NEAR(after.y1, before.y1 + 20, 1e-3);
    EXPECT_NEAR(after.x0, before.x0 - 30, 0.1 * 40);
    EXPECT_NEAR(after.y0, before.y0 - 20, 0.1 * 40);
    for (INSERT* i : a) EXPECT_FLOAT_EQ(i->yscale, 40.0f);
}

// Equal line spacing with grip 3 dragged up: three lines spread evenly
// from the old bottom to the new top, ordered by their height, not by
// their order in the drawing; each line moves as a whole.
TEST_F(Spacing, EqualLineSpacingOrdersLinesByHeight) {
    std::vector<INSERT*> top = add_string("AB", -150, 0);
    std::vector<INSERT*> bottom = add_string("CD", -150, -100);
    std::vector<INSERT*> middle = add_string("EF", -150, -30);
    const double top_x = top[0]->x;
    const Box b = box_of({top, bottom, middle});
    pick_lines({top, bottom, middle});
    d_.enter("r");
    EXPECT_EQ(spacing_mode, 1);
    EXPECT_NE(std::string(prompt_text).find(utf8_to_big5("<行距等分(R)>")), std::string::npos);
    grip(b, 3);
    const double new_top = b.y1 + 60;
    d_.enter(at(-300, new_top));  // grip 3 moves in y only
    const double gap = (new_top - b.y0 - 3 * 40) / 2;
    const struct {
        const std::vector<INSERT*>* s;
        double y;
    } want[] = {{&bottom, b.y0}, {&middle, b.y0 + 40 + gap}, {&top, b.y0 + 2 * (40 + gap)}};
    for (const auto& w : want)
        for (INSERT* i : *w.s) EXPECT_NEAR(i->y, w.y, 1e-6) << i->code;
    EXPECT_EQ(top[0]->x, top_x);
    ASSERT_EQ(undo_last(d_.dc()), 1);
    EXPECT_EQ(top[1]->y, 0);
    EXPECT_EQ(middle[0]->y, -30);
}

// One string in equal line spacing is moved to the new box's bottom edge
// (a column: its left edge).
TEST_F(Spacing, OneStringGoesToTheNewBoxEdge) {
    const struct {
        bool vertical;
        int grip;
    } cases[] = {{false, 7}, {true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertical ? "column" : "line");
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        spacing_mode = 1;
        std::vector<INSERT*> s = add_string("ABC", -100, 20, c.vertical);
        const Box b = box_of({s});
        pick_lines({s});
        grip(b, c.grip);
        if (c.vertical) {
            d_.enter(at(b.x0 - 25, 0));
            for (INSERT* i : s) EXPECT_NEAR(i->x, b.x0 - 25, 1e-6);
        } else {
            d_.enter(at(0, b.y0 - 25));
            for (INSERT* i : s) EXPECT_NEAR(i->y, b.y0 - 25, 1e-6);
        }
        d_.esc();
    }
}

// Equal line spacing takes only the grips across the lines (and the
// centre); others beep and ask again.  By ratio any grip goes.
TEST_F(Spacing, GripsAllowedByModeAndDirection) {
    const struct {
        int mode;
        bool vertical;
        int grip;
        bool taken;
    } cases[] = {{1, false, 3, true},  {1, false, 7, true}, {1, false, 8, true}, {1, false, 5, false},
                 {1, false, 0, false}, {1, true, 1, true},  {1, true, 5, true},  {1, true, 8, true},
                 {1, true, 3, false},  {1, true, 4, false}, {0, false, 5, true}, {0, true, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.vertical ? " column grip " : " line grip ") + std::to_string(c.grip));
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        spacing_mode = c.mode;
        std::vector<INSERT*> a = add_string("ABC", -150, 0, c.vertical);
        std::vector<INSERT*> b = add_string("DEF", -50, -40, c.vertical);
        const Box bx = box_of({a, b});
        pick_lines({a, b});
        const size_t beeps0 = beeps();
        grip(bx, c.grip);
        EXPECT_EQ(cmd_step, c.taken ? 2 : 1);
        EXPECT_EQ(beeps(), beeps0 + (c.taken ? 0 : 1));
        d_.esc();
        EXPECT_EQ(cur_cmd, 0);
    }
}

// Grip 0 dragged past the fixed corner is a wrong position: the error
// shows, nothing moves and the point is asked again.
TEST_F(Spacing, GripDraggedPastTheFixedCornerIsRefused) {
    std::vector<INSERT*> s = add_string("ABC", -150, 0);
    const double x_first = s[0]->x;
    const Box b = box_of({s});
    pick_lines({s});
    grip(b, 0);
    d_.enter(at(b.x1 + 10, b.y0 - 10));
    ASSERT_EQ(boxes(), 1u);
    EXPECT_EQ(CmdDriver::messages().boxes[0].text, utf8_to_big5("位置錯誤"));
    EXPECT_EQ(cmd_step, 2);
    EXPECT_EQ(s[0]->x, x_first);
    d_.enter(at(b.x0 - 10, b.y0 - 10));
    // The right edge stays; a single line keeps its height and goes down
    // to the new bottom.
    EXPECT_NEAR(box_of({s}).x1, b.x1, 1e-3);
    EXPECT_NEAR(box_of({s}).y0, b.y0 - 10, 1e-3);
    EXPECT_LT(s[0]->x, x_first);
}
