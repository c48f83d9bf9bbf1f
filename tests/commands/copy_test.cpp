/*
 * Checks the copy command by playing an operator's answers and clicks against the global drawing,
 * selection and undo list, and checks the parser for typed counts by calling it directly. A
 * command case stamps its sources into draw_list, adds them to pick_list and then starts
 * ID_EDIT_COPY; cases that need a given kind of copy set copy_mode before the start. Answers must
 * follow the order of the prompts, and cur_cmd going back to 0 shows that the command has ended.
 * Because this state is global, the looping cases empty the drawing and the undo list after each
 * round, so that the next one counts from nothing.
 */
#include "commands/copy.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/render.h"
#include "view/workarea.h"

namespace {

using CopyCmd = DrawCmd;

constexpr double kPi = 3.14159265358979323846;

// Moves the undo serial on after stamping, so that a source does not share a step with the copies
// made later: undoing the copy must leave the source in place. Returns its argument, so a
// constructor call can be wrapped directly.
template <class T>
T* stamped(T* e) {
    stamp_new(e);
    undo_next_serial();
    return e;
}

// Builds a one-line block of its own for each call and counts the insert's reference to it. The
// group is set before the insert is stamped; the angle is in radians.
INSERT* character(double x, double y, uint32_t group, float angle) {
    BLOCK* glyph = new_block(&block_list);
    new_line_xy(&glyph->members, 0, 0, 0.8, 1);
    INSERT* i = new_insert(&draw_list, x, y, 1.0, 1.0, 0.0, angle);
    i->block = glyph;
    addref_block(glyph);
    i->group = group;
    return stamped(i);
}

// Draws the whole list afresh on an image of the same size and format as the given one, which is
// what makes a byte comparison of the two meaningful.
QImage rendered(const QImage& like) {
    QImage img(like.size(), like.format());
    img.fill(to_qcolor(bg_color));
    Dc dc(&img);
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, &dc);
    return img;
}

// Compares raw bytes, so both images must have the same format. The size is tested first, which
// keeps memcmp from running past the end of a smaller image.
bool same_pixels(const QImage& a, const QImage& b) {
    return a.size() == b.size() && std::memcmp(a.constBits(), b.constBits(), static_cast<size_t>(a.sizeInBytes())) == 0;
}

void clear_drawing() {
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    undo_clear();
}

TEST(ParseCount, LeadingIntegerThatFitsAnInt) {
    struct Case {
        const char* text;
        int ok, value;
    } cases[] = {
        {"3", 1, 3},          {"  12abc", 1, 12},         {"-2", 1, -2},         {"0", 1, 0},
        {"2147483647", 1, 2147483647},                  {"2147483648", 0, 0},  {"99999999999999999999", 0, 0},
        {"", 0, 0},           {"x3", 0, 0},               {"-", 0, 0},
    };
    for (const Case& c : cases) {
        int v = 0;
        EXPECT_EQ(parse_count(c.text, &v), c.ok) << c.text;
        // The value is compared only after a success, so nothing is required of the output when
        // the text is refused. Negative numbers and 0 do parse; turning them down as counts is
        // left to the command.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Rectangular arrays: the offsets of the copies, one undo step for all of
// them, and 1 x 1 ending without a step.
TEST_F(CopyCmd, RectangularArrays) {
    struct Case {
        const char* name;
        std::vector<std::string> input;  // rows, columns, then dy or cell corners, dx
        // Copies are expected row by row with the column running fastest, and the source's own
        // cell is left out. For 2 x 3 with corners 0,0 and -10,5 the steps are dx = -10 and dy =
        // 5, giving 2 * 3 - 1 = 5 copies.
        std::vector<DPT> offsets;
    } cases[] = {
        {"1 x 1", {"1", "1"}, {}},
        {"2 x 3 by a unit cell", {"2", "3", "0,0", "-10,5"}, {{-10, 0}, {-20, 0}, {0, 5}, {-10, 5}, {-20, 5}}},
        {"2 x 1 by typed distances", {"2", "1", "7", "3"}, {{0, 7}}},
        {"1 x 3", {"1", "3", "4"}, {{4, 0}, {8, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        copy_mode = ID_EDIT_COPY_ARRAY;
        SNODE* src = stamped(new_line_xy(&draw_list, 1, 1, 2, 1));
        sel_add(&pick_list, src);
        d.start(ID_EDIT_COPY);
        // Prompts are matched as Big5 text, so the UTF-8 literal is converted before the search.
        EXPECT_NE(d.prompt().find(b5("垂直方向數量")), std::string::npos) << d.prompt();
        for (const std::string& s : c.input) d.enter(s);
        EXPECT_EQ(cur_cmd, 0);
        // Stops the test on a wrong count, because the loop below indexes v[i + 1] for every
        // expected offset.
        ASSERT_EQ(draw_list.no, 1 + static_cast<int>(c.offsets.size()));
        EXPECT_EQ(src->flags & EF_SEL_MASK, 0u);
        EXPECT_TRUE(near_pt(src->sp, {1, 1}));
        std::vector<ENODE*> v = entities();
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_TRUE(near_pt(as_seg(v[i + 1])->sp, {1 + c.offsets[i].x, 1 + c.offsets[i].y})) << i;
            EXPECT_EQ(v[i + 1]->flags & EF_SEL_MASK, 0u);
            EXPECT_GT(v[i + 1]->id, v[i]->id);
        }
        if (c.offsets.empty()) {
            EXPECT_EQ(can_undo(), 0);
        } else {
            EXPECT_EQ(undo_last(d.dc()), 1);
            EXPECT_EQ(draw_list.no, 1);
            // Nothing left after a single undo shows that all the copies shared one step.
            EXPECT_EQ(can_undo(), 0);
        }
        clear_drawing();
    }
}

// Counts below 1, counts too large for an int, no number at all and a
// missing distance beep and ask again; nothing changes until the last answer.
TEST_F(CopyCmd, BadCountsBeepAndAskAgain) {
    CmdDriver d;
    copy_mode = ID_EDIT_COPY_ARRAY;
    SNODE* src = stamped(new_line_xy(&draw_list, 1, 1, 2, 1));
    sel_add(&pick_list, src);
    d.start(ID_EDIT_COPY);
    // Counted after the start, so that each refused answer can be required to add exactly one
    // beep.
    size_t beeps = d.messages().beeps.size();
    for (const char* bad : {"0", "-3", "2147483648", "99999999999", "x", ""}) {
        SCOPED_TRACE(bad);
        d.enter(bad);
        EXPECT_EQ(d.messages().beeps.size(), ++beeps);
        EXPECT_NE(d.prompt().find(b5("垂直方向數量")), std::string::npos) << d.prompt();
    }
    d.enter("1");
    d.enter("4294967298");  // 2^32 + 2 does not wrap to 2
    EXPECT_EQ(d.messages().beeps.size(), ++beeps);
    EXPECT_NE(d.prompt().find(b5("水平方向數量")), std::string::npos) << d.prompt();
    d.enter("2");
    // One row needs no vertical distance, so this already answers the prompt for the horizontal
    // one.
    d.enter("abc");
    EXPECT_EQ(d.messages().beeps.size(), ++beeps);
    EXPECT_EQ(draw_list.no, 1);
    d.enter("5");
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(draw_list.no, 2);

    copy_mode = ID_EDIT_COPY_POLAR;
    // A finished copy leaves its sources unselected, so the line has to be picked again.
    sel_add(&pick_list, src);
    d.start(ID_EDIT_COPY);
    d.enter("0,0");
    d.enter("3000000000");
    EXPECT_EQ(d.messages().beeps.size(), ++beeps);
    d.enter("1");  // the selection alone: nothing to do
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(draw_list.no, 2);
    // The step still on record is that of the array above; the circular count of 1 added none.
    EXPECT_EQ(can_undo(), 1);
}

// A circular array of 4 at 90 degrees: three copies about the centre in one
// undo step.  Answered "N", characters keep their rotation while their
// base points move; answered "Y" they turn with the copies.  Each placement
// makes its own string.
TEST_F(CopyCmd, CircularArrayTurnsOrKeepsCharacters) {
    for (const char* answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        CmdDriver d;
        copy_mode = ID_EDIT_COPY_POLAR;
        // A known starting value, well away from the source's group 3, for the group checks below.
        group_serial = 30;
        INSERT* ch = character(10, 0, 3, 0.5f);
        SNODE* line = stamped(new_line_xy(&draw_list, 10, 1, 12, 1));
        sel_add(&pick_list, ch);
        sel_add(&pick_list, line);
        d.start(ID_EDIT_COPY);
        d.enter("0,0");
        EXPECT_NE(d.prompt().find(b5("複製數量")), std::string::npos) << d.prompt();
        d.enter("4");
        d.enter("90");
        EXPECT_NE(d.prompt().find(b5("旋轉圖素")), std::string::npos) << d.prompt();
        d.enter(answer);
        EXPECT_EQ(cur_cmd, 0);
        // Two sources and three copies of both: 2 + 3 * 2 = 8.
        ASSERT_EQ(draw_list.no, 8);
        std::vector<ENODE*> v = entities();
        const DPT at[] = {{0, 10}, {-10, 0}, {0, -10}};
        std::set<uint32_t> groups;
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            // Each turn adds the character first and then the line, so copy k sits at indexes 2 +
            // 2k and 3 + 2k.
            const INSERT* c = as_insert(v[2 + 2 * k]);
            ASSERT_EQ(c->type, ET_INSERT);
            EXPECT_NEAR(c->x, at[k].x, 1e-9);
            EXPECT_NEAR(c->y, at[k].y, 1e-9);
            // Turned characters add the copy's angle to their own: for k = 2 that is 0.5 + 3 pi /
            // 2, about 5.21. The looser tolerance below allows for an angle given in single
            // precision.
            const double want = answer[0] == 'n' ? 0.5 : std::fmod(0.5 + (k + 1) * kPi / 2, 2 * kPi);
            EXPECT_NEAR(c->angle, want, 1e-5);
            groups.insert(c->group);
            const SNODE* l = as_seg(v[3 + 2 * k]);
            const double a = (k + 1) * kPi / 2;
            // The line's start (10,1) turned about the origin by a; for k = 0 this gives (-1,10).
            EXPECT_TRUE(near_pt(l->sp, {10 * std::cos(a) - std::sin(a), 10 * std::sin(a) + std::cos(a)}, 1e-9));
        }
        EXPECT_EQ(groups.size(), 3u);
        EXPECT_EQ(groups.count(3), 0u);
        // Read after the command has run: no copy may carry the number that group_serial now
        // holds.
        EXPECT_EQ(groups.count(group_serial), 0u);
        EXPECT_EQ(ch->angle, 0.5f);
        EXPECT_EQ(ch->flags & EF_SEL_MASK, 0u);
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(draw_list.no, 2);
        EXPECT_EQ(can_undo(), 0);
        clear_drawing();
    }
}

// Multiple copy: each placement is an undo step of its own, and undo takes
// back only the last set; the sources stay selected until the end.
TEST_F(CopyCmd, MultipleCopyIsOneStepPerPlacement) {
    CmdDriver d;
    SNODE* src = stamped(new_line_xy(&draw_list, 0, 0, 2, 0));
    sel_add(&pick_list, src);
    d.start(ID_EDIT_COPY);
    EXPECT_NE(d.prompt().find(b5("多次")), std::string::npos) << d.prompt();
    d.enter("m");
    // This is the base point. Later points are measured from it and not from the previous copy, so
    // 5,0 and then 0,7 put the second copy at (0,7), not (5,7).
    d.enter("0,0");
    d.enter("5,0");
    EXPECT_EQ(src->flags & EF_SEL_MASK, 1u);
    d.enter("0,7");
    EXPECT_EQ(cur_cmd, ID_EDIT_COPY);
    // An empty Enter ends the repeated placing, and only then are the sources unselected.
    d.enter();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(src->flags & EF_SEL_MASK, 0u);
    ASSERT_EQ(draw_list.no, 3);
    EXPECT_TRUE(near_pt(as_seg(draw_list.last)->sp, {0, 7}));
    EXPECT_EQ(undo_last(d.dc()), 1);
    ASSERT_EQ(draw_list.no, 2);
    EXPECT_TRUE(near_pt(as_seg(draw_list.last)->sp, {5, 0}));
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(draw_list.no, 1);
    EXPECT_EQ(can_undo(), 0);
}

// A single copy placed with the mouse, and a rectangular array whose unit
// cell is dragged: the sources stay, and the canvas holds no pixel of the
// drag image or the rubber line and rectangle.
TEST_F(CopyCmd, CopiesByMouseLeaveNoDragImage) {
    for (int mode : {ID_EDIT_COPY_SINGLE, ID_EDIT_COPY_ARRAY}) {
        SCOPED_TRACE(mode);
        CmdDriver d;
        copy_mode = mode;
        stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
        stamped(new_circle_xy(&draw_list, 5, 5, 3));
        // Stays unselected, so it must come through the drag unchanged and without a copy.
        stamped(new_line_xy(&draw_list, -15, 30, 30, 30));
        // The canvas has to show the drawing before the command starts, since it is compared at
        // the end with a complete redraw.
        d.canvas().fill(to_qcolor(bg_color));
        draw_ehead(&draw_list, DRAW_MODE_NORMAL, d.dc());
        sel_add(&pick_list, draw_list.first);
        sel_add(&pick_list, draw_list.first->next);
        d.start(ID_EDIT_COPY);
        cmd_blip = 0;  // no marks at the points given
        if (mode == ID_EDIT_COPY_ARRAY) {
            d.enter("2");
            d.enter("2");
        }
        d.click(0, 0);
        for (DPT p : {DPT{3, 4}, DPT{12, -7}, DPT{15, 12}}) {
            d.move(p.x, p.y);
            for (int i = 0; i < 3; ++i) d.send(CMD_REPEAT);
        }
        d.click(15, 12);
        EXPECT_EQ(cur_cmd, 0);
        // Two of the three entities are copied: 3 + 2 = 5 for a single copy, and 3 + 3 * 2 = 9 for
        // a 2 x 2 array.
        EXPECT_EQ(draw_list.no, mode == ID_EDIT_COPY_ARRAY ? 9 : 5);
        EXPECT_TRUE(near_pt(as_seg(draw_list.first)->sp, {0, 0}));
        // Any trace left by the drag, or any part of the drawing it wiped out, makes the canvas
        // differ from the fresh redraw.
        EXPECT_TRUE(same_pixels(d.canvas(), rendered(d.canvas())));
        clear_drawing();
    }
}

}  // namespace
