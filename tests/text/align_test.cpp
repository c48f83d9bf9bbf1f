// Aligning lines of text to a point (33009) and centring a selection on a
// boundary (33008), driven through the real event road on the own fonts the
// build generated.
#include "text/align.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/encoding.h"
#include "tests/text/drawn_strings.h"
#include "text/relayout.h"
#include "text/textcfg.h"
#include "text/textstring.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

struct Box {
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    double cx() const { return (x0 + x1) / 2; }
    double cy() const { return (y0 + y1) / 2; }
};

Box box_of(const std::vector<INSERT*>& s) {
    Box b;
    for (INSERT* i : s) {
        measure_entity(i);
        b.x0 = std::fmin(b.x0, i->box[0]);
        b.y0 = std::fmin(b.y0, i->box[1]);
        b.x1 = std::fmax(b.x1, i->box[2]);
        b.y1 = std::fmax(b.y1, i->box[3]);
    }
    return b;
}

class AlignText : public DrawnStrings {
protected:
    void SetUp() override {
        DrawnStrings::SetUp();
        install_draw_commands();
        CmdDriver::messages().clear();
    }
    // A string laid out afresh the way the commands lay it out, so that
    // laying it out again moves nothing.
    std::vector<INSERT*> add_laid(const std::string& utf8, double dx, double dy) {
        std::vector<INSERT*> s = add_string(utf8, dx, dy);
        for (INSERT* i : s) i->flags |= EF_SELECTED;
        relayout_string_horizontal(&draw_list, s[0], char_spacing, eng_char_spacing, cfg_sentence_fix_space,
                                   text_width, 0);
        for (INSERT* i : s) {
            i->flags &= ~static_cast<uint32_t>(EF_SEL_MASK);
            measure_entity(i);
        }
        return s;
    }
    static void add_rect(double x0, double y0, double x1, double y1) {
        EHEAD tmp;
        ehead_init(&tmp);
        new_rect_xy(&tmp, x0, y0, x1, y1);
        stamp_ehead_record(&tmp);
        undo_clear_keep_ids();
        ehead_splice(&draw_list, &tmp);
    }
    static std::vector<double> xs(const std::vector<INSERT*>& s) {
        std::vector<double> v;
        for (INSERT* i : s) v.push_back(i->x);
        return v;
    }
    static void expect_align_bits(const std::vector<INSERT*>& s, int bits) {
        for (INSERT* i : s) EXPECT_EQ(char_align(i), bits) << "code " << i->code;
    }
    // The prompt line as the commands last set it.
    static std::string shown() { return prompt_text; }
    static int selected_or_parked() {
        int n = 0;
        for (ENODE* e = draw_list.first; e; e = e->next)
            if (e->flags & (EF_SEL_MASK | EF_PARKED)) ++n;
        return n;
    }
};

}  // namespace

// L, M and R at a click: each picked line (of its own string) comes with
// its left edge, middle or right edge to the click's x and its characters
// carry the mode; the mode is kept for the next run.  T, M and B do the
// same in y for columns, which carry no bits.
TEST_F(AlignText, ModesAlignEachLineByItsOwnBox) {
    const struct {
        const char* key;
        bool vertical;
        int mode;
    } cases[] = {{"L", false, 0}, {"M", false, 1}, {"R", false, 2}, {"T", true, 0}, {"M", true, 1}, {"B", true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.vertical ? " vertical" : " horizontal"));
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        std::vector<INSERT*> a = add_string("AB中", -150, -100, c.vertical);
        std::vector<INSERT*> b = add_string("WXYZ", 20, 30, c.vertical);
        for (INSERT* i : b) i->flags |= 3u << CHAR_ALIGN_SHIFT;
        const double other_before = c.vertical ? a[0]->x : a[0]->y;
        ASSERT_EQ(d_.start(ID_SHAPE_SPOS), 0);
        pick(a[1]);
        pick(b[2]);
        d_.enter();
        EXPECT_NE(shown().find(utf8_to_big5(c.vertical ? "頂部(T)" : "左邊(L)")), std::string::npos);
        d_.enter(c.key);
        EXPECT_NE(shown().find(std::string("<") + c.key + ">"), std::string::npos) << shown();
        d_.enter("60,-40");
        for (const auto* s : {&a, &b}) {
            const Box bx = box_of(*s);
            if (c.vertical) {
                const double at = c.mode == 0 ? bx.y1 : c.mode == 1 ? bx.cy() : bx.y0;
                EXPECT_NEAR(at, -40, 1e-3);
                expect_align_bits(*s, s == &a ? 0 : 3);
            } else {
                const double at = c.mode == 0 ? bx.x0 : c.mode == 1 ? bx.cx() : bx.x1;
                EXPECT_NEAR(at, 60, 1e-3);
                expect_align_bits(*s, c.mode);
            }
        }
        // Only along the axis; the command starts again with nothing selected.
        EXPECT_EQ(c.vertical ? a[0]->x : a[0]->y, other_before);
        EXPECT_EQ(cur_cmd, ID_SHAPE_SPOS);
        EXPECT_EQ(count_selected(&draw_list), 0);
        EXPECT_EQ(c.vertical ? align_mode_v : align_mode_h, c.mode);
        d_.esc();
    }
}

// A key that is no mode beeps and keeps the mode; the right button at the
// point beeps too; an undo brings the line back.
TEST_F(AlignText, UnknownKeyBeepsAndUndoRestores) {
    std::vector<INSERT*> s = add_string("ABC", -100, 0);
    const std::vector<double> before = xs(s);
    align_mode_h = 2;
    d_.start(ID_SHAPE_SPOS);
    pick(s[0]);
    d_.enter();
    const size_t beeps0 = beeps();
    d_.enter("X");
    EXPECT_EQ(beeps(), beeps0 + 1);
    EXPECT_EQ(align_mode_h, 2);
    EXPECT_NE(shown().find("<R>"), std::string::npos);
    d_.right_button();
    EXPECT_EQ(beeps(), beeps0 + 2);
    d_.enter("0,0");
    EXPECT_NEAR(box_of(s).x1, 0, 1e-3);
    d_.esc();
    ASSERT_EQ(undo_last(d_.dc()), 1);
    EXPECT_EQ(xs(s), before);
}

// Fit: a line narrower than the gap keeps its glyphs and opens even gaps
// from the first point's x to the second's; a line twice as wide as the gap
// has its x scales and its distances halved.  Every character is marked
// fitted.  A one-character line is only moved.
TEST_F(AlignText, FitSpreadsOrCompressesBetweenTwoPoints) {
    const struct {
        const char* text;
        double factor;  // gap width / line width
    } cases[] = {{"ABCD", 2.0}, {"ABCD", 0.5}, {"中A文", 3.0}, {"W", 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " x" + std::to_string(c.factor));
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        std::vector<INSERT*> s = add_laid(c.text, -120, 10);
        const Box b0 = box_of(s);
        const double w = b0.x1 - b0.x0, gap = w * c.factor;
        const std::vector<double> x_before = xs(s);
        std::vector<float> sx_before;
        for (INSERT* i : s) sx_before.push_back(i->xscale);
        align_mode_h = 0;
        d_.start(ID_SHAPE_SPOS);
        pick(s[0]);
        d_.enter();
        d_.enter("f");
        // The second point left of the first is taken in order.
        d_.enter(std::to_string(10 + gap) + ",55");
        d_.enter("10,-30");
        const Box b1 = box_of(s);
        EXPECT_NEAR(b1.x0, 10, 1e-3);
        EXPECT_NEAR(b1.y0, b0.y0, 1e-9);
        expect_align_bits(s, 3);
        const size_t n = s.size();
        if (c.factor >= 1) {
            if (n > 1) {
                EXPECT_NEAR(b1.x1, 10 + gap, 1e-3);
            }
            const double g = n > 1 ? (gap - w) / (n - 1) : 0;
            for (size_t k = 0; k < n; ++k) {
                EXPECT_EQ(s[k]->xscale, sx_before[k]);
                EXPECT_NEAR((s[k]->x - s[0]->x) - (x_before[k] - x_before[0]), k * g, 1e-4);
            }
        } else {
            EXPECT_NEAR(b1.x1, 10 + gap, 1e-3);
            for (size_t k = 0; k < n; ++k) {
                EXPECT_FLOAT_EQ(s[k]->xscale, static_cast<float>(sx_before[k] * c.factor));
                EXPECT_NEAR(s[k]->x - s[0]->x, (x_before[k] - x_before[0]) * c.factor, 1e-4);
                EXPECT_TRUE(s[k]->flags & EF_DISTORTED);
            }
        }
        d_.esc();
    }
}

// A second point less than 0.01 from the first along the lines shows the
// zero-vector error and asks again; nothing moves until a good point.
TEST_F(AlignText, SecondPointTooCloseIsAZeroVector) {
    std::vector<INSERT*> s = add_laid("AB", -100, 0);
    const std::vector<double> before = xs(s);
    align_mode_h = 3;
    d_.start(ID_SHAPE_SPOS);
    pick(s[1]);
    d_.enter();
    d_.enter("0,0");
    d_.move(50, 40);
    d_.enter("0.005,40");
    ASSERT_EQ(boxes(), 1u);
    EXPECT_EQ(CmdDriver::messages().boxes[0].text, utf8_to_big5("零向量"));
    EXPECT_EQ(xs(s), before);
    EXPECT_EQ(cmd_step, 2);
    d_.enter("80,0");
    EXPECT_NEAR(box_of(s).x1, 80, 1e-3);
    EXPECT_EQ(cmd_step, 0);
}

// Centring a string on a rectangle: A (or nothing) moves its box centre to
// the rectangle's and marks its characters centred; H only across, V only
// up and down without touching the bits.  Two boundary entities give the
// box around both.
TEST_F(AlignText, CentreOnBoundaryEntities) {
    const struct {
        const char* key;
        bool two;
        bool in_x, in_y;
    } cases[] = {{"", false, true, true}, {"a", false, true, true}, {"H", false, true, false},
                 {"V", false, false, true}, {"", true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("key '") + c.key + "'" + (c.two ? " two boundaries" : ""));
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        std::vector<INSERT*> s = add_string("AB中", -180, -150);
        add_rect(0, 0, 100, 60);
        if (c.two) add_rect(150, -20, 180, 10);
        const Box b0 = box_of(s);
        for (INSERT* i : s) preselect(i);
        ASSERT_EQ(d_.start(ID_SHAPE_CENTERING), 0);
        EXPECT_NE(shown().find(utf8_to_big5("輸入二點定邊界(P)")), std::string::npos);
        d_.click(0, 30);
        if (c.two) d_.click(180, 0);
        d_.enter();
        EXPECT_NE(shown().find(utf8_to_big5("左右上下(A)")), std::string::npos);
        d_.enter(c.key);
        EXPECT_EQ(cur_cmd, 0);
        const Box b1 = box_of(s);
        const double tx = c.two ? 90 : 50, ty = c.two ? 20 : 30;
        EXPECT_NEAR(b1.cx(), c.in_x ? tx : b0.cx(), 1e-3);
        EXPECT_NEAR(b1.cy(), c.in_y ? ty : b0.cy(), 1e-3);
        expect_align_bits(s, c.in_x ? 1 : 0);
        EXPECT_EQ(selected_or_parked(), 0);
        ASSERT_EQ(undo_last(d_.dc()), 1);
        EXPECT_NEAR(box_of(s).cx(), b0.cx(), 1e-9);
        expect_align_bits(s, 0);
    }
}

// Two points: the middle of the box they give, or Enter at the second point
// keeps the first alone.  A letter other than P at the boundary prompt
// beeps and asks again; a letter other than H, V or A beeps too.
TEST_F(AlignText, CentreOnTwoPointsOrOnTheFirst) {
    const struct {
        bool second;
        double tx, ty;
    } cases[] = {{true, 40, 10}, {false, 20, -10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second ? "two points" : "first point");
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        std::vector<INSERT*> s = add_string("ABC", -150, 20);
        for (INSERT* i : s) preselect(i);
        d_.start(ID_SHAPE_CENTERING);
        const size_t beeps0 = beeps();
        d_.enter("Q");
        EXPECT_EQ(beeps(), beeps0 + 1);
        EXPECT_EQ(cmd_step, 1);
        d_.enter("p");
        d_.enter("20,-10");
        if (c.second) {
            d_.move(50, 0);
            d_.enter("@40,40");
        } else {
            d_.enter();
        }
        d_.enter("Z");
        EXPECT_EQ(beeps(), beeps0 + 2);
        EXPECT_EQ(cur_cmd, ID_SHAPE_CENTERING);
        d_.right_button();
        EXPECT_EQ(cur_cmd, 0);
        const Box b = box_of(s);
        EXPECT_NEAR(b.cx(), c.tx, 1e-3);
        EXPECT_NEAR(b.cy(), c.ty, 1e-3);
        expect_align_bits(s, 1);
    }
}

// ESC while the boundary is picked ends the command with nothing moved and
// nothing left selected or parked.
TEST_F(AlignText, EscWhilePickingTheBoundaryMovesNothing) {
    std::vector<INSERT*> s = add_string("AB", -150, 20);
    add_rect(0, 0, 100, 60);
    const std::vector<double> before = xs(s);
    d_.start(ID_SHAPE_CENTERING);
    pick(s[0]);
    pick(s[1]);
    d_.enter();
    d_.click(0, 30);
    d_.esc();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(xs(s), before);
    EXPECT_EQ(selected_or_parked(), 0);
    expect_align_bits(s, 0);
}

// A view command while the boundary is picked: the suspension hands the
// boundary back as pick marks and the objects their selection; the repaint
// parks the objects again and picks the boundary again, so that Enter then
// centres on it.
TEST_F(AlignText, ViewCommandWhileTheBoundaryIsPicked) {
    std::vector<INSERT*> s = add_string("AB", -150, 20);
    add_rect(0, 0, 100, 60);
    for (INSERT* i : s) preselect(i);
    d_.start(ID_SHAPE_CENTERING);
    d_.click(0, 30);
    ASSERT_EQ(cmd_step, 2);
    cmd_dispatch(CMD_SUSPEND, d_.dc());
    EXPECT_EQ(count_selected(&draw_list), 2);
    d_.repaint();
    EXPECT_EQ(count_selected(&draw_list), 1);
    d_.enter();
    d_.enter();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_NEAR(box_of(s).cx(), 50, 1e-3);
    EXPECT_NEAR(box_of(s).cy(), 30, 1e-3);
    EXPECT_EQ(selected_or_parked(), 0);
}
