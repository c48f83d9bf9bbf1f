#include "commands/position.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/workarea.h"

namespace {

using PositionCmd = DrawCmd;

template <class T>
T* stamped(T* e) {
    stamp_new(e);
    undo_next_serial();
    return e;
}

struct Ctrl {
    explicit Ctrl(bool down) {
        held = down;
        set_ctrl_state_fn([] { return held ? 1 : 0; });
    }
    ~Ctrl() { set_ctrl_state_fn(nullptr); }
    static inline bool held = false;
};

// The box of the selected entities.
struct Box {
    DPT mn, mx;
};
Box selected_box() {
    Box b{};
    ext_of_selected(&draw_list, &b.mn.x, &b.mn.y, &b.mx.x, &b.mx.y);
    return b;
}

::testing::AssertionResult box_is(Box b, DPT mn, DPT mx) {
    if (near_pt(b.mn, mn, 1e-9) && near_pt(b.mx, mx, 1e-9)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "box (" << b.mn.x << "," << b.mn.y << ")-(" << b.mx.x << "," << b.mx.y
                                         << ")";
}

// A point typed on the prompt line: exact, where a click would land on the
// nearest pixel.
std::string xy(double x, double y) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g,%.17g", x, y);
    return buf;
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

TEST(PositionFrame, HitsGripsCentreAndBand) {
    marker_size = 0.5;
    const DPT mn{0, 0}, mx{10, 4}, c{3, 3};
    {
        Ctrl up(false);
        EXPECT_EQ(hit_position_frame(mn, mx, c, {10.2, 2}), 5);
        EXPECT_EQ(hit_position_frame(mn, mx, c, {3.3, 3}), 8);
        EXPECT_EQ(hit_position_frame(mn, mx, c, {1.5, 0.4}), 9);   // inside, on the band
        EXPECT_EQ(hit_position_frame(mn, mx, c, {1.5, -0.4}), 9);  // outside, on the band
        EXPECT_EQ(hit_position_frame(mn, mx, c, {7, 2}), -1);      // well inside
        EXPECT_EQ(hit_position_frame(mn, mx, c, {7, 5}), -1);      // well outside
    }
    Ctrl down(true);
    EXPECT_EQ(hit_position_frame(mn, mx, c, {1.5, 0.4}), 10);
    EXPECT_EQ(hit_position_frame(mn, mx, c, {0, 4}), 2);
}

// A grip of a 10 x 4 frame dragged: an edge grip keeps the proportions, a
// corner grip scales the axes apart, Ctrl snaps to whole multiples.  The
// command goes on with the selection framed anew, and ortho that was on is
// on again.
TEST_F(PositionCmd, GripsScaleTheFrame) {
    struct Case {
        const char* name;
        bool ctrl;
        DPT grip, to;
        DPT mn, mx;
    } cases[] = {
        {"edge grip 5 halfway", false, {10, 2}, {5, 2}, {0, 0}, {5, 2}},
        {"corner grip 4 halfway", false, {10, 4}, {5, 4}, {0, 0}, {5, 4}},
        {"corner grip 4 with Ctrl to 23", true, {10, 4}, {23, 4.5}, {0, 0}, {20, 4}},
        {"edge grip 1 across", false, {0, 2}, {15, 2}, {10, 0}, {15, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        Ctrl ctrl(c.ctrl);
        ortho_on = 1;
        PNODE* r = stamped(new_rect_xy(&draw_list, 0, 0, 10, 4));
        sel_add(&pick_list, r);
        d.start(ID_EDIT_POSITION);
        EXPECT_NE(d.prompt().find(b5("移動點")), std::string::npos) << d.prompt();
        d.enter(xy(c.grip.x, c.grip.y));
        EXPECT_NE(d.prompt().find(b5("參考位置")), std::string::npos) << d.prompt();
        EXPECT_EQ(ortho_on, 0);
        d.enter(xy(c.to.x, c.to.y));
        EXPECT_EQ(cur_cmd, ID_EDIT_POSITION);
        EXPECT_EQ(ortho_on, 1);
        EXPECT_EQ(draw_list.first->flags & EF_SEL_MASK, 1u);
        EXPECT_TRUE(box_is(selected_box(), c.mn, c.mx));
        EXPECT_NE(d.prompt().find(b5("移動點")), std::string::npos) << d.prompt();
        EXPECT_EQ(undo_last(d.dc()), 1);
        d.esc();
        ortho_on = 0;
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// The rotation centre starts in the middle of the frame; moved, it follows
// a scaling by a grip; Ctrl on the band turns the selection about it, and
// a turn leaves it where it is.
TEST_F(PositionCmd, RotationCentreFollowsScalingNotRotation) {
    CmdDriver d;
    PNODE* r = stamped(new_rect_xy(&draw_list, 0, 0, 10, 4));
    sel_add(&pick_list, r);
    d.start(ID_EDIT_POSITION);
    d.enter(xy(5, 2));  // the centre
    EXPECT_NE(d.prompt().find(b5("基準點")), std::string::npos) << d.prompt();
    d.enter(xy(10, 4));
    d.enter(xy(10, 2));  // edge grip 5, halfway: the centre goes to (5, 2)
    d.enter(xy(5, 2));
    ASSERT_TRUE(box_is(selected_box(), {0, 0}, {5, 2}));
    {
        Ctrl ctrl(true);
        d.enter(xy(1.5, 0));  // the band, with Ctrl
    }
    d.enter("90");
    EXPECT_TRUE(box_is(selected_box(), {5, -3}, {7, 2}));
    {
        Ctrl ctrl(true);
        d.enter(xy(5, -1.75));
    }
    d.enter("90");
    // Half a turn about (5, 2) in all.
    EXPECT_TRUE(box_is(selected_box(), {5, 2}, {10, 4}));
    // Without Ctrl the band starts a move.
    d.enter(xy(6.5, 2));
    EXPECT_NE(d.prompt().find(b5("第二點")), std::string::npos) << d.prompt();
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
}

// A move answered "N" leaves the copies selected and the sources released,
// in one undo step, and the next frame surrounds the copies; answered with
// Enter the selection moves in place.  A press off the frame beeps.
TEST_F(PositionCmd, MoveOrCopyByTheBand) {
    CmdDriver d;
    group_serial = 8;
    PNODE* r = stamped(new_rect_xy(&draw_list, 0, 0, 10, 4));
    sel_add(&pick_list, r);
    d.start(ID_EDIT_POSITION);
    const size_t beeps = d.messages().beeps.size();
    d.enter(xy(5, 10));
    EXPECT_EQ(d.messages().beeps.size(), beeps + 1);
    d.enter(xy(1.5, 0));
    d.enter(xy(21.5, 0));
    EXPECT_NE(d.prompt().find(b5("刪除舊有圖形")), std::string::npos) << d.prompt();
    d.enter("n");
    ASSERT_EQ(draw_list.no, 2);
    EXPECT_EQ(r->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(draw_list.last->flags & EF_SEL_MASK, 1u);
    EXPECT_TRUE(box_is(selected_box(), {20, 0}, {30, 4}));
    EXPECT_EQ(can_undo(), 1);
    d.enter(xy(21.5, 0));  // the band of the new frame
    d.enter(xy(21.5, 10));
    d.enter("");
    EXPECT_TRUE(box_is(selected_box(), {20, 10}, {30, 14}));
    EXPECT_EQ(draw_list.no, 2);
    d.esc();
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(draw_list.no, 1);
    EXPECT_EQ(can_undo(), 0);
}

// Every operation by mouse, with ESC at the end: the canvas holds no pixel
// of the frame, the drag images or the rubber rectangle.
TEST_F(PositionCmd, MouseOperationsLeaveACleanCanvas) {
    CmdDriver d;
    PNODE* r = stamped(new_rect_xy(&draw_list, 0, 0, 10, 4));
    stamped(new_line_xy(&draw_list, -15, 30, 30, 30));
    d.canvas().fill(to_qcolor(bg_color));
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, d.dc());
    sel_add(&pick_list, r);
    d.start(ID_EDIT_POSITION);
    cmd_blip = 0;
    auto drag = [&](DPT from, std::vector<DPT> path) {
        d.click(from.x, from.y);
        for (DPT p : path) {
            d.move(p.x, p.y);
            for (int i = 0; i < 4; ++i) d.send(CMD_REPEAT);
        }
        d.click(path.back().x, path.back().y);
    };
    drag({1.5, 0}, {{3, 3}, {6, 5}});          // a move
    d.enter("n");                              // as a copy
    drag({14.5, 9}, {{16, 11}, {18, 12}});     // grip 4 of the copy's frame
    drag({11.25, 8.5}, {{12, 10}, {13, 9}});   // the rotation centre
    drag({6, 5}, {{8, 4}, {4, 10}});           // another move
    d.enter("");
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(draw_list.no, 3);
    EXPECT_TRUE(same_pixels(d.canvas(), rendered(d.canvas())));
}

}  // namespace
