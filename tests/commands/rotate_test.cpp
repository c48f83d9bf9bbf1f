#include "commands/rotate.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/dispatch.h"
#include "view/render.h"
#include "view/viewdraw.h"
#include "view/workarea.h"

namespace {

using TurnCmd = DrawCmd;

constexpr double kPi = 3.14159265358979323846;

template <class T>
T* stamped(T* e) {
    stamp_new(e);
    undo_next_serial();
    return e;
}

// A character of a string: an instance of a one-line glyph.
INSERT* character(double x, double y, uint32_t group, float angle = 0.0f) {
    BLOCK* glyph = new_block(&block_list);
    new_line_xy(&glyph->members, 0, 0, 0.8, 1);
    INSERT* i = new_insert(&draw_list, x, y, 2.0, 2.0, 0.2, angle);
    i->block = glyph;
    addref_block(glyph);
    i->group = group;
    i->code = 'A';
    return stamped(i);
}

void pick_all() {
    for (ENODE* e = draw_list.first; e; e = e->next) sel_add(&pick_list, e);
}

QImage rendered(const QImage& like) {
    QImage img(like.size(), like.format());
    img.fill(to_qcolor(bg_color));
    Dc dc(&img);
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, &dc);
    return img;
}

bool same_pixels(const QImage& a, const QImage& b) {
    return a.size() == b.size() && std::memcmp(a.constBits(), b.constBits(), static_cast<size_t>(a.sizeInBytes())) == 0;
}

// The renewal rule walked over copies of (type, source group): the ids the
// copied instances get and where group_serial ends.
TEST(GroupIdRenewal, CopiedStringsGetIdsOfTheirOwn) {
    struct Src {
        int type;
        uint32_t group;
    };
    struct Case {
        const char* name;
        std::vector<Src> walk;
        std::vector<uint32_t> ids;  // per copy; 0 for other types
        uint32_t serial_after;
    };
    const Case cases[] = {
        {"two strings", {{ET_INSERT, 5}, {ET_INSERT, 5}, {ET_INSERT, 9}, {ET_INSERT, 9}}, {40, 40, 41, 41}, 42},
        // A copy of another type ends the run: the same string goes on with a new id.
        {"a line between", {{ET_INSERT, 5}, {ET_LINE, 0}, {ET_INSERT, 5}}, {40, 0, 41}, 42},
        {"string, line, other string", {{ET_INSERT, 5}, {ET_LINE, 0}, {ET_INSERT, 9}}, {40, 0, 41}, 42},
        {"no instance", {{ET_LINE, 0}, {ET_CIRCLE, 0}}, {0, 0}, 40},
        {"group 0 after a line", {{ET_INSERT, 7}, {ET_LINE, 0}, {ET_INSERT, 0}}, {40, 0, 40}, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        group_serial = 40;
        GroupIdRenewal r;
        std::vector<uint32_t> got;
        for (const Src& s : c.walk) {
            INSERT src{}, copy{};
            src.type = copy.type = static_cast<uint8_t>(s.type);
            src.group = s.group;
            copy.group = s.group;
            r.copied(&src, &copy);
            got.push_back(s.type == ET_INSERT ? copy.group : 0);
        }
        r.finish();
        EXPECT_EQ(got, c.ids);
        EXPECT_EQ(group_serial, c.serial_after);
    }
}

// Rotate and mirror answered "N": the sources stay where they were,
// unselected; the copies are appended, two strings get two new ids, and
// group_serial is left at a value no entity carries.  One undo step takes
// the copies away.
TEST_F(TurnCmd, AnsweredNoAppendCopiesWithFreshStringIds) {
    struct Case {
        const char* name;
        int cmd;
        const char* second;  // the angle or the second point
    } cases[] = {{"rotate", ID_EDIT_ROTATE, "90"}, {"mirror", ID_EDIT_MIRROR, "10,10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        group_serial = 20;
        character(1, 1, 3, 5.0f);
        character(3, 1, 3, 5.0f);
        character(1, 5, 4, 5.0f);
        character(3, 5, 4, 5.0f);
        stamped(new_line_xy(&draw_list, 1, 2, 6, 2));
        pick_all();
        d.start(c.cmd);
        d.enter("10,0");
        d.enter(c.second);
        EXPECT_NE(d.prompt().find(b5("刪除舊有圖形")), std::string::npos) << d.prompt();
        d.enter("n");
        EXPECT_EQ(cur_cmd, 0);
        ASSERT_EQ(draw_list.no, 10);
        std::vector<ENODE*> v = entities();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i]->flags & EF_SEL_MASK, 0u) << i;
        EXPECT_DOUBLE_EQ(as_insert(v[0])->x, 1);
        EXPECT_FLOAT_EQ(as_insert(v[0])->angle, 5.0f);
        EXPECT_TRUE(near_pt(as_seg(v[4])->sp, {1, 2}));
        const INSERT* a0 = as_insert(v[5]);
        const INSERT* b0 = as_insert(v[7]);
        EXPECT_EQ(as_insert(v[6])->group, a0->group);
        EXPECT_EQ(as_insert(v[8])->group, b0->group);
        EXPECT_NE(a0->group, b0->group);
        std::set<uint32_t> carried;
        for (ENODE* e : v)
            if (e->type == ET_INSERT) carried.insert(as_insert(e)->group);
        EXPECT_EQ(carried.count(group_serial), 0u);
        EXPECT_EQ(carried.count(3), 1u);
        EXPECT_GT(a0->group, 4u);
        EXPECT_GT(b0->group, 4u);
        for (int i = 5; i < 10; ++i) EXPECT_GT(v[i]->id, v[i - 1]->id);
        if (c.cmd == ID_EDIT_ROTATE) {
            // About (10, 0) by 90 degrees.
            EXPECT_NEAR(a0->x, 9, 1e-9);
            EXPECT_NEAR(a0->y, -9, 1e-9);
            EXPECT_NEAR(a0->angle, std::fmod(5.0 + kPi / 2, 2 * kPi), 1e-5);
            EXPECT_FLOAT_EQ(a0->xscale, 2.0f);
            EXPECT_TRUE(near_pt(as_seg(v[9])->sp, {8, -9}));
        } else {
            // About the upright line x = 10.
            EXPECT_NEAR(a0->x, 19, 1e-9);
            EXPECT_NEAR(a0->y, 1, 1e-9);
            EXPECT_FLOAT_EQ(a0->xscale, -2.0f);
            EXPECT_FLOAT_EQ(a0->slant, -0.2f);
            EXPECT_NEAR(a0->angle, std::fmod(2 * (kPi / 2) - 5.0 - kPi + 4 * kPi, 2 * kPi), 1e-5);
            EXPECT_TRUE(near_pt(as_seg(v[9])->sp, {19, 2}));
        }
        EXPECT_GE(a0->angle, 0.0f);
        EXPECT_LT(a0->angle, 2 * kPi);
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(draw_list.no, 5);
        EXPECT_EQ(can_undo(), 0);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// Changed in place (an empty answer or "Y"): the line turns, an instance's
// rotation grows by the angle normalised into [0, 2 pi), an arc mirrored on
// one axis turns the other way; one undo step puts everything back.
TEST_F(TurnCmd, InPlaceChangeIsOneUndoStep) {
    struct Case {
        const char* name;
        int cmd;
        const char* second;
        const char* answer;
    } cases[] = {{"rotate, Enter", ID_EDIT_ROTATE, "90", ""}, {"mirror, Y", ID_EDIT_MIRROR, "10,5", "y"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        SNODE* line = stamped(new_line_xy(&draw_list, 10, 0, 20, 0));
        INSERT* ch = character(12, 0, 3, 6.0f);
        SNODE* arc = stamped(new_arc_xy(&draw_list, ET_ARC_CCW, 14, 0, 12, 2, 12, 0));
        pick_all();
        d.start(c.cmd);
        d.enter("10,0");
        d.enter(c.second);
        d.enter(c.answer);
        EXPECT_EQ(cur_cmd, 0);
        ASSERT_EQ(draw_list.no, 3);
        for (ENODE* e : entities()) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
        if (c.cmd == ID_EDIT_ROTATE) {
            EXPECT_TRUE(near_pt(line->ep, {10, 10}));
            EXPECT_NEAR(ch->angle, 6.0 + kPi / 2 - 2 * kPi, 1e-5);
            EXPECT_EQ(arc->type, ET_ARC_CCW);
            EXPECT_EQ(ch->group, 3u);
        } else {
            EXPECT_TRUE(near_pt(line->ep, {0, 0}));
            EXPECT_FLOAT_EQ(ch->xscale, -2.0f);
            EXPECT_EQ(arc->type, ET_ARC_CW);
            EXPECT_EQ(ch->group, 3u);
        }
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_TRUE(near_pt(as_seg(draw_list.first)->ep, {20, 0}));
        EXPECT_EQ(draw_list.last->type, ET_ARC_CCW);
        EXPECT_EQ(can_undo(), 0);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// A mirror line given by one point twice is the world line y = 0, not a
// line through the base point.
TEST_F(TurnCmd, MirrorWithBothPointsEqualMirrorsAboutTheXAxis) {
    CmdDriver d;
    SNODE* line = stamped(new_line_xy(&draw_list, 2, 3, 5, 7));
    sel_add(&pick_list, line);
    d.start(ID_EDIT_MIRROR);
    d.enter("4,4");
    d.enter("4,4");
    d.enter("");
    EXPECT_TRUE(near_pt(line->sp, {2, -3}));
    EXPECT_TRUE(near_pt(line->ep, {5, -7}));
}

// With nothing selected both commands end at the selection without an undo
// step; an answer other than Y or N beeps and asks again; ESC at the
// question changes nothing.
TEST_F(TurnCmd, EmptySelectionBadAnswerAndEsc) {
    for (int cmd : {ID_EDIT_ROTATE, ID_EDIT_MIRROR}) {
        SCOPED_TRACE(cmd);
        CmdDriver d;
        SNODE* line = stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
        d.start(cmd);
        d.enter();
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(can_undo(), 0);

        sel_add(&pick_list, line);
        d.start(cmd);
        d.enter("0,0");
        d.enter(cmd == ID_EDIT_ROTATE ? "45" : "5,5");
        const size_t beeps = d.messages().beeps.size();
        d.enter("x");
        EXPECT_EQ(cur_cmd, cmd);
        EXPECT_EQ(d.messages().beeps.size(), beeps + 1);
        EXPECT_NE(d.prompt().find(b5("刪除舊有圖形")), std::string::npos) << d.prompt();
        d.esc();
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_TRUE(near_pt(line->ep, {10, 0}));
        EXPECT_EQ(can_undo(), 0);
        EXPECT_EQ(drag_list.no, 0);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// Turned by the mouse, with the view drawn again while the question waits:
// the drag image comes back whole, and after the answer the canvas equals a
// fresh drawing of the model, without a pixel of the drag image.
TEST_F(TurnCmd, RedrawWhileAskingLeavesNoDragImage) {
    struct Case {
        const char* name;
        int cmd;
        const char* answer;
    } cases[] = {{"rotate, copy", ID_EDIT_ROTATE, "n"},
                 {"rotate, in place", ID_EDIT_ROTATE, ""},
                 {"mirror, copy", ID_EDIT_MIRROR, "n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        stamped(new_line_xy(&draw_list, 0, 0, 20, 0));
        stamped(new_circle_xy(&draw_list, 10, 10, 4));
        stamped(new_arc_xy(&draw_list, ET_ARC_CCW, 24, 4, 20, 8, 20, 4));
        stamped(new_line_xy(&draw_list, -15, 30, 30, 30));
        d.canvas().fill(to_qcolor(bg_color));
        draw_ehead(&draw_list, DRAW_MODE_NORMAL, d.dc());
        sel_add(&pick_list, draw_list.first);
        sel_add(&pick_list, draw_list.first->next);
        sel_add(&pick_list, draw_list.first->next->next);
        d.start(c.cmd);
        cmd_blip = 0;  // no marks at the points given
        d.click(0, 0);
        for (DPT p : {DPT{5, 3}, DPT{-4, 9}, DPT{-8, 12}}) {
            d.move(p.x, p.y);
            for (int i = 0; i < 4; ++i) d.send(CMD_REPEAT);
        }
        d.click(-8, 12);
        ASSERT_EQ(cmd_step, 3);
        // The view is drawn again: the command takes its image off first.
        cmd_suspended = 0;
        cmd_dispatch(CMD_SUSPEND, d.dc());
        d.canvas().fill(to_qcolor(bg_color));
        view_on_draw(d.dc());
        EXPECT_FALSE(same_pixels(d.canvas(), rendered(d.canvas())));  // the image shows again
        d.enter(c.answer);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(draw_list.no, c.answer[0] == 'n' ? 7 : 4);
        EXPECT_TRUE(same_pixels(d.canvas(), rendered(d.canvas())));
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

}  // namespace
