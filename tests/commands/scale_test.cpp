#include "commands/scale.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/entity_ops.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/viewdraw.h"
#include "view/workarea.h"

namespace {

using ScaleCmd = DrawCmd;

constexpr double kPi = 3.14159265358979323846;

template <class T>
T* stamped(T* e) {
    stamp_new(e);
    undo_next_serial();
    return e;
}

// A character whose glyph is an L of two lines.
INSERT* character(EHEAD* list, double x, double y, float angle, float slant = 0.0f) {
    BLOCK* glyph = new_block(&block_list);
    new_line_xy(&glyph->members, 0, 0, 0, 1);
    new_line_xy(&glyph->members, 0, 0, 0.6, 0);
    addref_block(glyph);  // the drawing's other characters of this glyph
    INSERT* i = new_insert(list, x, y, 3.0, 3.0, slant, angle);
    i->block = glyph;
    addref_block(glyph);
    i->group = 5;
    return i;
}

XFORM scaling(double sx, double sy) { return XFORM{sx, 0, 0, sy, 0, 0}; }

// The end points of the lines of an instance, in world coordinates.
std::vector<DPT> placed_points(const INSERT* i) {
    XFORM m;
    insert_xform(i, &m);
    std::vector<DPT> v;
    for (ENODE* e = resolve_block(i->block)->members.first; e; e = e->next) {
        DPT p;
        xform_apply_pt(as_seg(e)->sp, &m, &p);
        v.push_back(p);
        xform_apply_pt(as_seg(e)->ep, &m, &p);
        v.push_back(p);
    }
    return v;
}

struct Ctrl {
    explicit Ctrl(bool down) {
        held = down;
        set_ctrl_state_fn([] { return held ? 1 : 0; });
    }
    ~Ctrl() { set_ctrl_state_fn(nullptr); }
    static inline bool held = false;
};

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

// A point typed on the prompt line: exact, where a click would land on the
// nearest pixel.
std::string point_text(DPT p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g,%.17g", p.x, p.y);
    return buf;
}

void clear_drawing() {
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    undo_clear();
}

// An instance fitted to scalings: off the right angles a non-uniform one
// gives a definition of its own whose shapes are the scaled glyph; at the
// right angles and for uniform factors (negative ones mirror) the instance
// keeps its definition and its new placement is the old one followed by
// the scaling.
TEST(ScaleInsert, PlacementFollowsTheScaling) {
    struct Case {
        const char* name;
        float angle, slant;
        double sx, sy;
        bool new_block;
        float xscale, yscale, want_angle;  // when the definition stays
    } cases[] = {
        {"30 degrees by (2, 1)", static_cast<float>(kPi / 6), 0.0f, 2, 1, true, 1, 1, 0},
        {"90 degrees by (2, 1)", static_cast<float>(kPi / 2), 0.0f, 2, 1, false, 3, 6, static_cast<float>(kPi / 2)},
        {"0 degrees by (2, 1)", 0.0f, 0.0f, 2, 1, false, 6, 3, 0},
        {"270 degrees by (1, 3)", static_cast<float>(3 * kPi / 2), 0.0f, 1, 3, false, 9, 3,
         static_cast<float>(3 * kPi / 2)},
        {"sx < 0", 0.5f, 0.2f, -2, 2, false, -6, 6, static_cast<float>(2 * kPi - 0.5)},
        {"sy < 0", 0.5f, 0.2f, 2, -2, false, -6, 6, static_cast<float>(kPi - 0.5)},
        {"both < 0", 0.5f, 0.2f, -2, -2, false, 6, 6, static_cast<float>(kPi + 0.5)},
        {"sx < 0 non-uniform at 0 degrees", 0.0f, 0.0f, -2, 1, false, -6, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EHEAD list;
        ehead_init(&list);
        INSERT* i = character(&list, 4, 2, c.angle, c.slant);
        BLOCK* old = resolve_block(i->block);
        const uint32_t refs = old->refs;
        XFORM want;
        insert_xform(i, &want);
        const XFORM x = scaling(c.sx, c.sy);
        xform_concat(&want, &x);
        std::vector<DPT> want_pts = placed_points(i);
        for (DPT& p : want_pts) xform_apply_pt(p, &x, &p);
        const int mirrors = (c.sx < 0) + (c.sy < 0);

        scale_insert(i, &x, mirrors, c.sx, c.sy);

        const std::vector<DPT> got = placed_points(i);
        ASSERT_EQ(got.size(), want_pts.size());
        for (size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(near_pt(got[k], want_pts[k], 1e-5)) << k;
        if (c.new_block) {
            EXPECT_NE(resolve_block(i->block), old);
            EXPECT_EQ(old->refs, refs - 1);
            EXPECT_EQ(resolve_block(i->block)->refs, 1u);
            EXPECT_FLOAT_EQ(i->xscale, 1.0f);
            EXPECT_FLOAT_EQ(i->yscale, 1.0f);
            EXPECT_FLOAT_EQ(i->slant, 0.0f);
            EXPECT_FLOAT_EQ(i->angle, 0.0f);
            EXPECT_DOUBLE_EQ(i->x, 4);
            EXPECT_DOUBLE_EQ(i->y, 2);
        } else {
            EXPECT_EQ(resolve_block(i->block), old);
            EXPECT_NEAR(i->xscale, c.xscale, 1e-5);
            EXPECT_NEAR(i->yscale, c.yscale, 1e-5);
            EXPECT_NEAR(i->angle, c.want_angle, 1e-5);
            XFORM got_x;
            insert_xform(i, &got_x);
            for (double d : {got_x.a - want.a, got_x.b - want.b, got_x.c - want.c, got_x.d - want.d, got_x.e - want.e,
                             got_x.f - want.f})
                EXPECT_NEAR(d, 0.0, 1e-5);
        }
        EXPECT_EQ((i->flags & EF_DISTORTED) != 0,
                  i->slant != 0.0f || std::fabs(std::fabs(i->xscale) - std::fabs(i->yscale)) > 1e-6);
        ehead_free(&list);
    }
}

// Grip scaling: the factors, the mirrors of a grip moved across the fixed
// point, and the transform: the fixed point stays, and the box becomes the
// one with the fixed point and the point as opposite corners.
TEST(GripScaling, GripLandsOnThePointAndTheFixedPointStays) {
    const DPT mn{0, 0}, mx{10, 5};
    struct Case {
        int grip;
        DPT to;
        double sx, sy;
        int mirrors;
    } cases[] = {
        {4, {20, 10}, 2, 2, 0},  {4, {5, 5}, 0.5, 1, 0},   {0, {20, 10}, -1, -1, 2}, {0, {20, 0}, -1, 1, 1},
        {1, {-5, 5}, 1.5, 1, 0}, {7, {10, -5}, 1, 2, 0},   {6, {-10, 0}, -1, 1, 1},  {3, {10, 10}, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grip);
        const DPT fixed = box_grip_fixed_point(c.grip, mn, mx);
        const GripScaling s = grip_scaling(c.grip, fixed, c.to, mn, mx);
        EXPECT_NEAR(s.sx, c.sx, 1e-12);
        EXPECT_NEAR(s.sy, c.sy, 1e-12);
        EXPECT_EQ(s.mirrors, c.mirrors);
        DPT stays;
        xform_apply_pt(fixed, &s.xform, &stays);
        EXPECT_TRUE(near_pt(stays, fixed, 1e-9));
        EBOX box;
        for (DPT corner : {mn, mx, DPT{mn.x, mx.y}, DPT{mx.x, mn.y}}) {
            xform_apply_pt(corner, &s.xform, &corner);
            box.add(corner);
        }
        EXPECT_TRUE(near_pt({box.min_x, box.min_y}, {std::min(fixed.x, c.to.x), std::min(fixed.y, c.to.y)}, 1e-9));
        EXPECT_TRUE(near_pt({box.max_x, box.max_y}, {std::max(fixed.x, c.to.x), std::max(fixed.y, c.to.y)}, 1e-9));
    }
}

TEST(BoxGrips, HitsInIndexOrderWithinTheMarkerSize) {
    marker_size = 0.5;
    const DPT mn{0, 0}, mx{10, 4};
    EXPECT_EQ(hit_box_grip(mn, mx, {0.2, 0.2}), 0);
    EXPECT_EQ(hit_box_grip(mn, mx, {0, 2.3}), 1);
    EXPECT_EQ(hit_box_grip(mn, mx, {10, 4}), 4);
    EXPECT_EQ(hit_box_grip(mn, mx, {5.1, 2}), 8);
    EXPECT_EQ(hit_box_grip(mn, mx, {5, 0.6}), -1);
    // A box smaller than the marker: the first grip in index order wins.
    EXPECT_EQ(hit_box_grip({0, 0}, {0.2, 0.2}, {0.1, 0.1}), 0);
    EXPECT_TRUE(near_pt(snap_grip_multiple({17, 5.5}, {0, 0}, 10, 5), {20, 5}));
    EXPECT_TRUE(near_pt(snap_grip_multiple({-3, 1}, {0, 0}, 10, 5), {-5, 2.5}));
}

// Two factors about a base point: 2 and 1 turn a circle into a closed
// polyline keeping the circle's id and place, in one undo step; 2 and 2
// take the uniform road and double an instance's scales.  The command goes
// on with the same selection and ends on an empty Enter.
TEST_F(ScaleCmd, SeparateFactorsAboutABasePoint) {
    struct Case {
        const char* name;
        const char* sy;
    } cases[] = {{"2 and 1", "1"}, {"2 and 2", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        scale_mode = ID_EDIT_SCALE_DIFF;
        CNODE* circle = stamped(new_circle_xy(&draw_list, 10, 0, 2));
        INSERT* ch = stamped(character(&draw_list, 0, 0, 0.0f));
        SNODE* line = stamped(new_line_xy(&draw_list, 0, 5, 4, 5));
        const int id = circle->id;
        const int line_id = line->id;
        for (ENODE* e : entities()) sel_add(&pick_list, e);
        d.start(ID_EDIT_SCALE);
        EXPECT_NE(d.prompt().find(b5("基準點")), std::string::npos) << d.prompt();
        d.enter("0,0");
        EXPECT_NE(d.prompt().find(b5("水平軸比例")), std::string::npos) << d.prompt();
        d.enter("2");
        EXPECT_NE(d.prompt().find(b5("垂直軸比例")), std::string::npos) << d.prompt();
        d.enter(c.sy);
        EXPECT_EQ(cur_cmd, ID_EDIT_SCALE);
        EXPECT_NE(d.prompt().find(b5("基準點")), std::string::npos) << d.prompt();
        std::vector<ENODE*> v = entities();
        ASSERT_EQ(v.size(), 3u);
        for (ENODE* e : v) EXPECT_EQ(e->flags & EF_SEL_MASK, 1u);
        EXPECT_TRUE(near_pt(as_seg(v[2])->ep, {8, c.sy[0] == '1' ? 5.0 : 10.0}));
        EXPECT_EQ(v[2]->id, line_id);
        if (c.sy[0] == '1') {
            ASSERT_EQ(v[0]->type, ET_PLINE);
            EXPECT_EQ(v[0]->id, id);
            EXPECT_NE(v[0]->flags & EF_CLOSED, 0u);
            double x0, y0, x1, y1;
            ext_reset();
            ext_add_enode(v[0]);
            x0 = ext_min_x, y0 = ext_min_y, x1 = ext_max_x, y1 = ext_max_y;
            EXPECT_NEAR(x0, 16, 1e-3);
            EXPECT_NEAR(x1, 24, 1e-3);
            EXPECT_NEAR(y0, -2, 1e-3);
            EXPECT_NEAR(y1, 2, 1e-3);
            EXPECT_FLOAT_EQ(ch->xscale, 6.0f);
            EXPECT_FLOAT_EQ(ch->yscale, 3.0f);
        } else {
            EXPECT_EQ(v[0], circle);
            EXPECT_DOUBLE_EQ(circle->rad, 4);
            EXPECT_FLOAT_EQ(ch->xscale, 6.0f);
            EXPECT_FLOAT_EQ(ch->yscale, 6.0f);
        }
        d.enter();
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(draw_list.first->type, ET_CIRCLE);
        EXPECT_EQ(draw_list.first->id, id);
        EXPECT_DOUBLE_EQ(as_circle(draw_list.first)->rad, 2);
        EXPECT_FLOAT_EQ(as_insert(draw_list.first->next)->xscale, 3.0f);
        EXPECT_EQ(can_undo(), 0);
        clear_drawing();
    }
}

// One factor: the last factor given is offered next time; a factor of 0
// beeps and asks again.
TEST_F(ScaleCmd, UniformFactorAndItsDefault) {
    CmdDriver d;
    scale_mode = ID_EDIT_SCALE_SAME;
    SNODE* line = stamped(new_line_xy(&draw_list, 1, 0, 3, 0));
    sel_add(&pick_list, line);
    d.start(ID_EDIT_SCALE);
    d.enter("1,0");
    const size_t beeps = d.messages().beeps.size();
    d.enter("0");
    EXPECT_EQ(d.messages().beeps.size(), beeps + 1);
    d.enter("3");
    EXPECT_TRUE(near_pt(line->ep, {7, 0}));
    EXPECT_EQ(can_undo(), 1);
    d.enter("1,0");
    EXPECT_NE(d.prompt().find("3"), std::string::npos) << d.prompt();
    d.enter("");  // the default 3
    EXPECT_TRUE(near_pt(line->ep, {19, 0}));
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(line->flags & EF_SEL_MASK, 0u);
}

// Grips and target rectangles on a 10 x 5 rectangle: the box it ends in.
TEST_F(ScaleCmd, GripsAndWindowsFitTheBox) {
    struct Case {
        const char* name;
        int mode;
        bool ctrl;
        std::vector<DPT> points;  // grip then new place, or the two corners
        DPT mn, mx;
    } cases[] = {
        {"same, grip 4 to its own place", ID_EDIT_SCALE_SBOX, false, {{10, 5}, {10, 5}}, {0, 0}, {10, 5}},
        {"same, grip 4 with Ctrl to 17", ID_EDIT_SCALE_SBOX, true, {{10, 5}, {17, 5}}, {0, 0}, {20, 10}},
        {"same, grip 5 to 15", ID_EDIT_SCALE_SBOX, false, {{10, 2.5}, {15, 1}}, {0, 0}, {15, 7.5}},
        {"separate, grip 5 to 15", ID_EDIT_SCALE_DBOX, false, {{10, 2.5}, {15, 1}}, {0, 0}, {15, 5}},
        {"separate, centre grip", ID_EDIT_SCALE_DBOX, false, {{5, 2.5}, {15, 5}}, {-5, 0}, {15, 5}},
        {"same, centre grip", ID_EDIT_SCALE_SBOX, false, {{5, 2.5}, {15, 3}}, {-5, -2.5}, {15, 7.5}},
        {"separate, grip 0 across the fixed corner", ID_EDIT_SCALE_DBOX, false, {{0, 0}, {20, 10}}, {10, 5}, {20, 10}},
        {"same window", ID_EDIT_SCALE_SWINDOW, false, {{30, 10}, {0, 0}}, {0, 0}, {20, 10}},
        {"separate window", ID_EDIT_SCALE_DWINDOW, false, {{0, 0}, {30, 10}}, {0, 0}, {30, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        Ctrl ctrl(c.ctrl);
        scale_mode = c.mode;
        PNODE* r = stamped(new_rect_xy(&draw_list, 0, 0, 10, 5));
        sel_add(&pick_list, r);
        d.start(ID_EDIT_SCALE);
        for (DPT p : c.points) d.enter(point_text(p));
        EXPECT_EQ(cur_cmd, ID_EDIT_SCALE);
        double x0, y0, x1, y1;
        ASSERT_EQ(ext_of_selected(&draw_list, &x0, &y0, &x1, &y1), 1);
        EXPECT_TRUE(near_pt({x0, y0}, c.mn, 1e-9));
        EXPECT_TRUE(near_pt({x1, y1}, c.mx, 1e-9));
        EXPECT_EQ(can_undo(), 1);
        d.esc();
        clear_drawing();
    }
}

// Mirrored by a grip on one axis an arc turns the other way; on both axes
// (a half turn) it keeps its sense.
TEST_F(ScaleCmd, ArcsKeepTheirSenseUnderTwoMirrors) {
    struct Case {
        DPT to;
        int type;
    } cases[] = {{{20, 10}, ET_ARC_CCW}, {{20, 0}, ET_ARC_CW}};
    for (const Case& c : cases) {
        CmdDriver d;
        scale_mode = ID_EDIT_SCALE_DBOX;
        PNODE* r = stamped(new_rect_xy(&draw_list, 0, 0, 10, 5));
        SNODE* arc = stamped(new_arc_xy(&draw_list, ET_ARC_CCW, 7, 2, 5, 4, 5, 2));
        sel_add(&pick_list, r);
        sel_add(&pick_list, arc);
        d.start(ID_EDIT_SCALE);
        d.enter("0,0");
        d.enter(point_text(c.to));
        EXPECT_EQ(arc->type, c.type) << c.to.y;
        d.esc();
        clear_drawing();
    }
}

// A selection without width cannot be boxed: it beeps and the selection
// goes on; an empty Enter at the first point ends the command.
TEST_F(ScaleCmd, FlatSelectionBeepsAndEnterEnds) {
    CmdDriver d;
    scale_mode = ID_EDIT_SCALE_SBOX;
    SNODE* flat = stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
    sel_add(&pick_list, flat);
    const size_t beeps = d.messages().beeps.size();
    d.start(ID_EDIT_SCALE);
    EXPECT_EQ(d.messages().beeps.size(), beeps + 1);
    EXPECT_EQ(cmd_step, 0);
    EXPECT_EQ(input_state, 6);
    d.esc();
    scale_mode = ID_EDIT_SCALE_SAME;
    sel_add(&pick_list, flat);
    d.start(ID_EDIT_SCALE);
    d.enter();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(can_undo(), 0);
}

// A grip dragged by the mouse with the rubber rectangle, then ESC: the
// canvas equals a fresh drawing, without grips, box or rectangle.
TEST_F(ScaleCmd, GripDragByMouseLeavesACleanCanvas) {
    CmdDriver d;
    scale_mode = ID_EDIT_SCALE_DBOX;
    PNODE* r = stamped(new_rect_xy(&draw_list, 0, 0, 10, 5));
    stamped(new_circle_xy(&draw_list, 5, 2.5, 1.5));
    stamped(new_line_xy(&draw_list, -15, 30, 30, 30));
    d.canvas().fill(to_qcolor(bg_color));
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, d.dc());
    sel_add(&pick_list, r);
    sel_add(&pick_list, r->next);
    d.start(ID_EDIT_SCALE);
    cmd_blip = 0;
    d.click(10, 5);
    for (DPT p : {DPT{12, 7}, DPT{16, 3}, DPT{18, 9}}) d.move(p.x, p.y);
    d.click(18, 9);
    d.click(18, 9);  // grip 4 of the new box
    d.move(12, 6);
    d.enter();  // abandons the rectangle
    EXPECT_EQ(cur_cmd, ID_EDIT_SCALE);
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_TRUE(same_pixels(d.canvas(), rendered(d.canvas())));
}

}  // namespace

namespace {

// The grips of the scale command and the frame of the position command are
// drawn in copy mode over a line that crosses them; taken off again (ESC)
// they leave the line whole, as a fresh drawing shows it.
TEST_F(ScaleCmd, GripsAndFrameTakenOffLeaveCrossingShapesWhole) {
    for (int cmd : {ID_EDIT_SCALE, ID_EDIT_POSITION}) {
        SCOPED_TRACE(cmd);
        CmdDriver d;
        scale_mode = ID_EDIT_SCALE_DBOX;
        PNODE* r = stamped(new_rect_xy(&draw_list, 0, 0, 10, 5));
        stamped(new_line_xy(&draw_list, -5, 2.5, 15, 2.5));  // through grips 1, 8 and 5
        stamped(new_line_xy(&draw_list, 3, -4, 3, 9));       // across the top and bottom
        stamped(new_circle_xy(&draw_list, 5, 2.5, 0.3));      // under the centre marks
        d.canvas().fill(to_qcolor(bg_color));
        draw_ehead(&draw_list, DRAW_MODE_NORMAL, d.dc());
        sel_add(&pick_list, r);
        d.start(cmd);
        EXPECT_EQ(cmd_step, 1);
        EXPECT_FALSE(same_pixels(d.canvas(), rendered(d.canvas())));
        d.esc();
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_TRUE(same_pixels(d.canvas(), rendered(d.canvas())));
        clear_drawing();
    }
}

}  // namespace

namespace {

// A variant chosen from the popup menu while the grips are shown: the
// command takes it (event 33214 with the variant in last_cmd), drops the
// grips it no longer uses and asks for the new variant's first point with
// the same selection; a choice while selecting restarts the selection.
TEST_F(ScaleCmd, VariantSwitchWhileRunning) {
    CmdDriver d;
    scale_mode = ID_EDIT_SCALE_DBOX;
    PNODE* r = stamped(new_rect_xy(&draw_list, 0, 0, 10, 5));
    stamped(new_line_xy(&draw_list, -5, 2.5, 15, 2.5));
    d.canvas().fill(to_qcolor(bg_color));
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, d.dc());
    sel_add(&pick_list, r);
    d.start(ID_EDIT_SCALE);
    cmd_blip = 0;  // no marks at the points given
    EXPECT_NE(d.prompt().find(b5("移動點")), std::string::npos) << d.prompt();
    popup_chosen = 1;
    EXPECT_EQ(popup_mode_choice(ID_EDIT_SCALE, ID_EDIT_SCALE_SAME, &scale_mode, d.dc()), 1);
    EXPECT_EQ(scale_mode, ID_EDIT_SCALE_SAME);
    EXPECT_EQ(last_cmd, ID_EDIT_SCALE);
    EXPECT_EQ(cmd_step, 1);
    EXPECT_NE(d.prompt().find(b5("基準點")), std::string::npos) << d.prompt();
    EXPECT_EQ(r->flags & EF_SEL_MASK, 1u);
    d.enter("0,0");
    d.enter("2");
    EXPECT_TRUE(near_pt(as_seg(r->segs.first)->ep, {20, 0}));
    d.esc();
    EXPECT_TRUE(same_pixels(d.canvas(), rendered(d.canvas())));

    d.start(ID_EDIT_SCALE);
    EXPECT_EQ(cmd_step, 0);
    popup_chosen = 1;
    popup_mode_choice(ID_EDIT_SCALE, ID_EDIT_SCALE_SWINDOW, &scale_mode, d.dc());
    EXPECT_EQ(scale_mode, ID_EDIT_SCALE_SWINDOW);
    EXPECT_EQ(cmd_step, 0);
    EXPECT_EQ(input_state, 6);
    d.esc();
}

}  // namespace

namespace {

// Fills shown and view invalidations counted while it lives.
struct FillHooks {
    CmdHooks saved = cmd_hooks();
    FillHooks() {
        cmd_hooks().fill_display = [] { return 1; };
        cmd_hooks().invalidate_view = [] { ++invalidated; };
        fill_display = 1;
        invalidated = 0;
    }
    ~FillHooks() { cmd_hooks() = saved; }
    static inline int invalidated = 0;
};

// With fills shown a filled selection is scaled without drawing entity by
// entity: the view is to be drawn again, and the command waits suspended at
// its first point until that repaint shows the grips again.
TEST_F(ScaleCmd, FilledSelectionWaitsForTheRedraw) {
    FillHooks hooks;
    CmdDriver d;
    scale_mode = ID_EDIT_SCALE_SBOX;
    CNODE* c = stamped(new_circle_xy(&draw_list, 5, 5, 3));
    c->fill = 1;
    sel_add(&pick_list, c);
    d.start(ID_EDIT_SCALE);
    cmd_blip = 0;
    d.enter("8,8");  // grip 4
    d.enter("11,11");
    EXPECT_GT(FillHooks::invalidated, 0);
    EXPECT_EQ(cur_cmd, ID_EDIT_SCALE);
    EXPECT_EQ(cmd_suspended, SUSPEND_DONE);
    EXPECT_TRUE(near_pt(c->cp, {6.5, 6.5}));
    EXPECT_DOUBLE_EQ(c->rad, 4.5);
    // The view draws itself again: the command resumes at its first point.
    d.canvas().fill(to_qcolor(bg_color));
    view_on_draw(d.dc());
    EXPECT_EQ(cmd_step, 1);
    EXPECT_EQ(input_state, 1);
    EXPECT_NE(d.prompt().find(b5("移動點")), std::string::npos) << d.prompt();
    EXPECT_FALSE(same_pixels(d.canvas(), rendered(d.canvas())));  // the grips
    d.enter("11,11");  // grip 4 of the new box
    d.enter("5,5");
    EXPECT_DOUBLE_EQ(c->rad, 1.5);
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    d.canvas().fill(to_qcolor(bg_color));
    view_on_draw(d.dc());
    EXPECT_TRUE(same_pixels(d.canvas(), rendered(d.canvas())));
}

}  // namespace
