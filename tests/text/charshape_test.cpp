// Resizing characters (33003 in its three sub-modes) and giving them one
// slant and rotation (33004), driven through the real event road on the own
// fonts the build generated: points are typed relative to the reference
// point, so that boxes and angles are exact.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/text/drawn_strings.h"
#include "text/anglecmd.h"
#include "text/sizecmd.h"
#include "text/textcfg.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pointinput.h"
#include "view/render.h"

namespace {

constexpr double kDeg = 0.017453292519943295;

// The centre of a character's cell: half its scales through its placement.
DPT cell_centre(const INSERT* i) {
    XFORM m;
    make_place_xform(i->x, i->y, 1, 1, i->slant, i->angle, &m, nullptr);
    DPT c;
    xform_apply(i->xscale / 2.0, i->yscale / 2.0, &m, &c);
    return c;
}

// The box of a character measured upright.
void upright_box(const INSERT* i, double* w, double* h) {
    INSERT c = *i;
    c.slant = 0;
    c.angle = 0;
    measure_entity(&c);
    *w = static_cast<double>(c.box[2]) - c.box[0];
    *h = static_cast<double>(c.box[3]) - c.box[1];
}

class CharShape : public DrawnStrings {
protected:
    void TearDown() override {
        size_mode = ID_SHAPE_SIZE_DEFINE;
        eng_scale = 1.0;
        polar_readout = 0;
        autosnap_hooks().popup_menu = nullptr;
        DrawnStrings::TearDown();
    }
    // Starts the size command on a preselection and answers the point with
    // a box w x h typed relative to the reference point.
    void resize(const std::vector<INSERT*>& chars, double w, double h) {
        for (INSERT* i : chars) preselect(i);
        d_.start(ID_SHAPE_SIZE);
        ASSERT_EQ(cmd_step, 1);
        d_.enter("@" + std::to_string(w) + "," + std::to_string(h));
    }
};

}  // namespace

// 33021: the box size is every character's scale, English letters times
// eng_scale; signs stay; a non-square box marks the characters distorted.
TEST_F(CharShape, DefineModeScalesEnglishByTheEnglishScale) {
    std::vector<INSERT*> s = add_string("中A", 0);
    ASSERT_EQ(s.size(), 2u);
    s[0]->xscale = -s[0]->xscale;  // mirrored
    eng_scale = 0.8;
    resize(s, 30, 20);
    EXPECT_FLOAT_EQ(s[0]->xscale, -30.0f);
    EXPECT_FLOAT_EQ(s[0]->yscale, 20.0f);
    EXPECT_FLOAT_EQ(s[1]->xscale, 24.0f);
    EXPECT_FLOAT_EQ(s[1]->yscale, 16.0f);
    for (INSERT* i : s) {
        EXPECT_NE(i->flags & EF_DISTORTED, 0u);
        EXPECT_EQ(i->flags & EF_SEL_MASK, 0u);
    }
    EXPECT_EQ(cur_cmd, ID_SHAPE_SIZE);  // asking for the next selection
    EXPECT_EQ(cmd_step, 0);
    d_.esc();
    // One undo step brings the old scales back.
    ASSERT_EQ(undo_last(d_.dc()), 1);
    const std::vector<INSERT*> back = inserts_in(&draw_list);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_FLOAT_EQ(back[0]->xscale, -40.0f);
    EXPECT_FLOAT_EQ(back[1]->yscale, 40.0f);
}

// A square box leaves the distorted flag as it was; a point level with (or
// straight above) the reference point beeps and the point is asked again.
TEST_F(CharShape, SquareBoxKeepsTheFlagAndFlatBoxesBeep) {
    std::vector<INSERT*> s = add_string("AB", 0);
    s[1]->flags |= EF_DISTORTED;
    for (INSERT* i : s) preselect(i);
    d_.start(ID_SHAPE_SIZE);
    ASSERT_EQ(cmd_step, 1);
    for (const char* flat : {"@30,0", "@0,30", "@0,0"}) {
        SCOPED_TRACE(flat);
        const size_t b = beeps();
        d_.enter(flat);
        EXPECT_EQ(beeps(), b + 1);
        EXPECT_EQ(cmd_step, 1);
        EXPECT_NE(big5_to_utf8(prompt_text).find("輸入點座標決定字型寬高"), std::string::npos);
        EXPECT_FLOAT_EQ(s[0]->xscale, 40.0f);
    }
    d_.enter("@25,25.00005");
    EXPECT_FLOAT_EQ(s[0]->xscale, 25.0f);
    EXPECT_EQ(s[0]->flags & EF_DISTORTED, 0u);
    EXPECT_NE(s[1]->flags & EF_DISTORTED, 0u);
    d_.esc();
}

// 33023: each glyph box takes the box size about the centre of its cell; a
// turned character is measured upright (it gets what its upright twin
// gets) and keeps its centre; a blank glyph is left as it was.
TEST_F(CharShape, SeparateModeKeepsCentresAndLeavesBlanks) {
    std::vector<INSERT*> s = add_string("A A", 0);
    ASSERT_EQ(s.size(), 3u);
    INSERT* turned = s[2];
    turned->angle = static_cast<float>(30 * kDeg);
    turned->slant = static_cast<float>(10 * kDeg);
    measure_entity(turned);
    ASSERT_EQ(glyph_ratios(s[1], nullptr, nullptr), 0) << "the blank has a glyph box";
    const float blank_xs = s[1]->xscale, blank_ys = s[1]->yscale;
    const DPT blank_at{s[1]->x, s[1]->y};
    const DPT c0 = cell_centre(s[0]), c2 = cell_centre(turned);

    size_mode = ID_SHAPE_SIZE_SEPARATE;
    resize(s, 30, 50);
    EXPECT_FLOAT_EQ(turned->xscale, s[0]->xscale);
    EXPECT_FLOAT_EQ(turned->yscale, s[0]->yscale);
    for (const auto& [ch, c] : {std::pair{s[0], c0}, std::pair{turned, c2}}) {
        EXPECT_NEAR(cell_centre(ch).x, c.x, 1e-9);
        EXPECT_NEAR(cell_centre(ch).y, c.y, 1e-9);
        double w, h;
        upright_box(ch, &w, &h);
        // The glyph box took the size on the axis whose ratio was nearer 1,
        // and the other axis in proportion.
        EXPECT_TRUE(std::fabs(w - 30) < 1e-3 || std::fabs(h - 50) < 1e-3) << w << " x " << h;
    }
    EXPECT_EQ(s[1]->xscale, blank_xs);
    EXPECT_EQ(s[1]->yscale, blank_ys);
    EXPECT_EQ(s[1]->x, blank_at.x);
    EXPECT_EQ(s[1]->y, blank_at.y);
    d_.esc();
}

// 33022: one factor for all, the glyph ratio nearest 1; the character it
// came from gets a glyph box of exactly the size on that axis; a blank
// glyph does not disturb the factor.
TEST_F(CharShape, MaximumModeSharesOneFactor) {
    std::vector<INSERT*> s = add_string("i W", 0);
    ASSERT_EQ(s.size(), 3u);
    size_mode = ID_SHAPE_SIZE_MAXIMUM;
    resize(s, 30, 30);
    EXPECT_FLOAT_EQ(s[0]->xscale, s[2]->xscale);
    EXPECT_FLOAT_EQ(s[0]->yscale, s[2]->yscale);
    EXPECT_TRUE(std::isfinite(s[1]->xscale));
    bool one_fits = false;
    for (INSERT* i : {s[0], s[2]}) {
        double w, h;
        upright_box(i, &w, &h);
        one_fits = one_fits || std::fabs(w - 30) < 1e-3 || std::fabs(h - 30) < 1e-3;
    }
    EXPECT_TRUE(one_fits);
    d_.esc();
}

// The sub-mode menu: F1 pops menu 362 up while selecting; a sub-mode chosen
// while the command runs keeps it running in its step.
TEST_F(CharShape, SubModeChangesInPlace) {
    static int shown;
    shown = 0;
    autosnap_hooks().popup_menu = [](int id) { shown = id; };
    std::vector<INSERT*> s = add_string("AB", 0);
    d_.start(ID_SHAPE_SIZE);
    d_.send(CMD_HELP);
    EXPECT_EQ(shown, MENU_SIZE_MODES);
    pick(s[0]);
    size_mode = ID_SHAPE_SIZE_SEPARATE;
    cmd_dispatch(ID_SHAPE_SIZE, d_.dc());
    EXPECT_EQ(cur_cmd, ID_SHAPE_SIZE);
    EXPECT_EQ(s[0]->flags & EF_SEL_MASK, 1u);  // the selection goes on
    d_.enter();
    EXPECT_EQ(cmd_step, 1);
    d_.esc();
    EXPECT_EQ(cur_cmd, 0);
}

// 33004: 30 then N gives every character a slant of 30 degrees and keeps
// each rotation; a typed rotation is the same absolute value for all.
TEST_F(CharShape, TypedSlantAndRotationAreAbsolute) {
    std::vector<INSERT*> s = add_string("AB", 0);
    s[0]->angle = 0.3f;
    s[1]->angle = 1.0f;
    for (INSERT* i : s) preselect(i);
    d_.start(ID_SHAPE_ANGLE);
    ASSERT_EQ(cmd_step, 1);
    EXPECT_EQ(polar_readout, 1);
    EXPECT_NE(big5_to_utf8(prompt_text).find("傾斜角度 <0.0>"), std::string::npos) << big5_to_utf8(prompt_text);
    d_.enter("30");
    ASSERT_EQ(cmd_step, 2);
    EXPECT_NE(big5_to_utf8(prompt_text).find("旋轉角度/<不變(N)>"), std::string::npos);
    d_.enter("n");
    for (INSERT* i : s) {
        EXPECT_NEAR(i->slant, 30 * kDeg, 1e-6);
        EXPECT_NE(i->flags & EF_DISTORTED, 0u);
    }
    EXPECT_FLOAT_EQ(s[0]->angle, 0.3f);
    EXPECT_FLOAT_EQ(s[1]->angle, 1.0f);
    EXPECT_EQ(cur_cmd, ID_SHAPE_ANGLE);

    d_.esc();
    for (INSERT* i : s) preselect(i);
    d_.start(ID_SHAPE_ANGLE);
    d_.enter("");  // slant 0
    d_.enter("-30");
    for (INSERT* i : s) {
        EXPECT_EQ(i->slant, 0.0f);
        EXPECT_EQ(i->flags & EF_DISTORTED, 0u);
        EXPECT_NEAR(i->angle, 330 * kDeg, 1e-5);
    }
    EXPECT_EQ(s[0]->angle, s[1]->angle);
    d_.esc();
    EXPECT_EQ(polar_readout, 0);  // given back
}

// Typed slants: up to 90 degrees either way, an empty line is 0; anything
// else beeps and asks again.
TEST_F(CharShape, TypedSlantRange) {
    const struct {
        const char* text;
        bool taken;
        double degrees;
    } cases[] = {
        {"90", true, 90}, {"-89", true, -89}, {"", true, 0}, {"95", false, 0}, {"-90.001", false, 0}, {"x", false, 0},
    };
    std::vector<INSERT*> s = add_string("A", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        preselect(s[0]);
        d_.start(ID_SHAPE_ANGLE);
        ASSERT_EQ(cmd_step, 1);
        const size_t b = beeps();
        d_.enter(c.text);
        EXPECT_EQ(cmd_step, c.taken ? 2 : 1);
        EXPECT_EQ(beeps(), b + (c.taken ? 0 : 1));
        if (c.taken) {
            d_.enter("N");
            EXPECT_NEAR(s[0]->slant, c.degrees * kDeg, 1e-6);
        }
        d_.esc();
    }
}

// Points at the slant step: level with the reference point is a zero vector
// (message 3005, asked again); straight above is slant 0; up and to the
// right at 45 degrees leans right by 45; a clicked rotation is the
// direction from the reference point.
TEST_F(CharShape, SlantAndRotationFromPoints) {
    std::vector<INSERT*> s = add_string("AB", 0);
    for (INSERT* i : s) preselect(i);
    d_.start(ID_SHAPE_ANGLE);
    const size_t b = boxes();
    d_.enter("@25,0");
    ASSERT_EQ(boxes(), b + 1);
    EXPECT_EQ(big5_to_utf8(CmdDriver::messages().boxes.back().text), "零向量");
    EXPECT_EQ(cmd_step, 1);
    d_.enter("@0,25");
    ASSERT_EQ(cmd_step, 2);
    d_.enter("@-10,10");
    for (INSERT* i : s) {
        EXPECT_EQ(i->slant, 0.0f);
        EXPECT_NEAR(i->angle, 135 * kDeg, 1e-6);
    }
    d_.esc();
    for (INSERT* i : s) preselect(i);
    d_.start(ID_SHAPE_ANGLE);
    d_.enter("@10,10");
    d_.right_button();  // rotations unchanged
    for (INSERT* i : s) {
        EXPECT_NEAR(i->slant, 45 * kDeg, 1e-6);
        EXPECT_NEAR(i->angle, 135 * kDeg, 1e-6);
    }
    for (const auto& [p, slant] : {std::pair{DPT{10, 10}, 45.0}, std::pair{DPT{-10, 10}, -45.0},
                                   std::pair{DPT{0, 10}, 0.0}, std::pair{DPT{10, 0}, 0.0}})
        EXPECT_NEAR(slant_while_dragging(DPT{0, 0}, p), slant * kDeg, 1e-12) << p.x << "," << p.y;
    d_.esc();
}

// The preview box: the cell of the reference character when it lies inside
// the view, else the middle half of the view about its centre; the
// transform shears and turns it about the reference point.
TEST_F(CharShape, PreviewBoxAndTransform) {
    std::vector<INSERT*> s = add_string("A", 0);
    preselect(s[0]);
    EHEAD& drag = drag_list;
    DPT ref{};
    make_angle_preview(&draw_list, &drag, &ref);
    ASSERT_EQ(drag.no, 4);
    EXPECT_EQ(ref.x, s[0]->x);
    EXPECT_EQ(ref.y, s[0]->y);
    EXPECT_EQ(as_seg(drag.first)->sp.x, s[0]->x);
    EXPECT_EQ(as_seg(drag.first)->ep.x, s[0]->x + 40);
    EXPECT_EQ(as_seg(drag.first->next)->ep.y, s[0]->y + 40);

    s[0]->x = view_right + 100;
    measure_entity(s[0]);
    make_angle_preview(&draw_list, &drag, &ref);
    const double w = view_right - view_left, h = view_top - view_bottom;
    EXPECT_DOUBLE_EQ(ref.x, view_left + w / 2);
    EXPECT_DOUBLE_EQ(ref.y, view_bottom + h / 2);
    EXPECT_DOUBLE_EQ(as_seg(drag.first)->sp.x, view_left + w / 4);
    EXPECT_DOUBLE_EQ(as_seg(drag.first)->sp.y, view_bottom + h / 4);
    EXPECT_DOUBLE_EQ(as_seg(drag.first->next)->ep.x, view_right - w / 4);
    EXPECT_DOUBLE_EQ(as_seg(drag.first->next)->ep.y, view_top - h / 4);
    ehead_free(&drag);
    ehead_init(&drag);
    drag_image_erase(0, nullptr);

    XFORM x;
    slant_rotate_xform(10, 20, 1, 1, 45 * kDeg, 90 * kDeg, &x);
    DPT p;
    xform_apply(10, 21, &x, &p);  // one up: sheared one right, then turned to one left
    EXPECT_NEAR(p.x, 9, 1e-12);
    EXPECT_NEAR(p.y, 21, 1e-12);
    xform_apply(10, 20, &x, &p);
    EXPECT_NEAR(p.x, 10, 1e-12);
    EXPECT_NEAR(p.y, 20, 1e-12);
}
