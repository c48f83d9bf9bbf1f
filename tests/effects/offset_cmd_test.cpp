#include "effects/offset_cmd.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "core/layer.h"
#include "core/offset_join.h"
#include "core/offsets.h"
#include "core/region.h"
#include "core/transform.h"
#include "effects/offset_settings.h"
#include "tests/effects/effect_cmd_fixture.h"
#include "tests/support/glyph_outline.h"
#include "tests/support/inout_dialog.h"
#include "view/attrs.h"
#include "view/dispatch.h"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class OffsetCmd : public EffectCmd {
protected:
    void SetUp() override {
        EffectCmd::SetUp();
        reset_layers();
        saved_corner_ = oft_corner_arc;
    }
    void TearDown() override {
        oft_corner_arc = saved_corner_;
        offset_dist = 0;
        EffectCmd::TearDown();
    }
    int saved_corner_ = 0;
};

// A letter of the font as closed polylines of the drawing, stamped.
void add_letter(unsigned code, double x, double y) {
    EHEAD tmp;
    ehead_init(&tmp);
    ASSERT_TRUE(add_glyph(&tmp, kDejaVu, code, 10, x, y));
    while (ENODE* e = tmp.first) {
        ehead_unlink(&tmp, e);
        e->flags &= ~EF_SEL_MASK;
        ehead_append(&draw_list, e);
        stamp_new(e);
    }
    undo_next_serial();
}

// The shapes of an instance as drawn.
oracle::Boundary drawn(ENODE* ins) {
    EHEAD out;
    ehead_init(&out);
    copy_exploded_enode(ins, &out);
    oracle::Boundary b = oracle::boundary_of(out);
    ehead_free(&out);
    return b;
}

// Distances of the points along b from the source: lowest and highest.
void distance_range(const oracle::Boundary& src, const oracle::Boundary& b, double* lo, double* hi) {
    oracle::Distance dist(src);
    *lo = 1e300;
    *hi = 0;
    for (DPT p : oracle::densify(b, 0.05)) {
        const double d = dist(p);
        *lo = std::min(*lo, d);
        *hi = std::max(*hi, d);
    }
}

// The single-shape offset through typed values and clicks: a circle of
// radius 10 offset by 2 outward becomes one of radius 12 in one undo step;
// "t" offsets a line through a point 3 off it, on that side; inward beyond
// the radius gives nothing and records nothing.
TEST_F(OffsetCmd, OffsetByValueAndThroughPoint) {
    struct Case {
        const char* name;
        bool line;
        const char* typed;
        DPT pick, point;
        int made;  // 0 nothing
        double want;  // circle radius or line y
    } cases[] = {
        {"circle outward", false, "2", {10, 0}, {20, 0}, 1, 12},
        {"circle inward", false, "2", {10, 0}, {3, 0}, 1, 8},
        {"circle inward beyond", false, "12", {10, 0}, {3, 0}, 0, 0},
        {"through above", true, "t", {10, 0}, {12, 3}, 1, 3},
        {"through below", true, "T", {10, 0}, {7, -3}, 1, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        offset_dist = 0;
        CmdDriver d;
        if (c.line)
            add(new_line_xy(nullptr, 0, 0, 20, 0));
        else
            add(new_circle_xy(nullptr, 0, 0, 10));
        d.start(ID_EDIT_OFFSET);
        EXPECT_NE(d.prompt().find(b5("偏置值/<穿越(T)>")), std::string::npos) << d.prompt();
        d.enter(c.typed);
        d.click(c.pick.x, c.pick.y);
        EXPECT_NE(d.prompt().find(b5(c.line ? "通過點" : "偏置方向")), std::string::npos);
        d.click(c.point.x, c.point.y);
        EXPECT_EQ(cur_cmd, ID_EDIT_OFFSET);
        EXPECT_EQ(cmd_step, 1);
        ASSERT_EQ(draw_list.no, 1 + c.made);
        if (c.made) {
            ENODE* e = draw_list.last;
            if (c.line) {
                ASSERT_EQ(e->type, ET_LINE);
                // Through the clicked point (a pixel's world point, about
                // 3 from the line), parallel to it.
                EXPECT_NEAR(as_seg(e)->sp.y, input_pt.y, 1e-9);
                EXPECT_NEAR(as_seg(e)->ep.y, input_pt.y, 1e-9);
                EXPECT_NEAR(input_pt.y, c.want, 0.1);
                EXPECT_NEAR(std::fabs(as_seg(e)->ep.x - as_seg(e)->sp.x), 20, 1e-9);
            } else {
                ASSERT_EQ(e->type, ET_CIRCLE);
                EXPECT_NEAR(as_circle(e)->rad, c.want, 1e-9);
            }
            EXPECT_EQ(draw_list.first->flags & EF_SEL_MASK, 0u);
            EXPECT_EQ(undo_last(d.dc()), 1);
            EXPECT_EQ(draw_list.no, 1);
        }
        EXPECT_FALSE(can_undo());
        d.esc();
        EXPECT_EQ(cur_cmd, 0);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// A value of 0 or less shows 2576 and asks again; a distance set before
// is offered in the prompt; text that is no number changes nothing and
// picking starts; blanks before "t" are skipped.
TEST_F(OffsetCmd, ValueMustBePositive) {
    CmdDriver d;
    add(new_circle_xy(nullptr, 0, 0, 10));
    d.start(ID_EDIT_OFFSET);
    d.enter("0");
    ASSERT_EQ(d.messages().boxes.size(), 1u);
    EXPECT_NE(d.messages().boxes[0].text.find(b5("偏置量須大於0")), std::string::npos);
    EXPECT_EQ(cmd_step, 0);
    EXPECT_NE(d.prompt().find(b5("偏置值/<穿越(T)>")), std::string::npos) << d.prompt();
    d.enter("2.5");
    EXPECT_EQ(cmd_step, 1);
    d.esc();
    d.start(ID_EDIT_OFFSET);
    EXPECT_NE(d.prompt().find(b5("偏置值<2.5>/穿越(T)")), std::string::npos) << d.prompt();
    d.enter("abc");
    EXPECT_EQ(cmd_step, 1);
    EXPECT_EQ(offset_mode, 0);
    EXPECT_EQ(offset_dist, 2.5);
    d.esc();
    d.start(ID_EDIT_OFFSET);
    d.enter("  t");
    EXPECT_EQ(cmd_step, 1);
    EXPECT_EQ(offset_mode, 1);
    EXPECT_EQ(offset_dist, 2.5);
    d.esc();
    EXPECT_EQ(d.messages().boxes.size(), 1u);
}

// A slanted instance asks whether to offset at actual size; "Y" offsets the
// shapes as drawn (every point of the new outline 1 from the drawn
// parallelogram, rounded corners), "Y" to 2578 removes the source, and one
// undo brings it back and takes the offset away.
TEST_F(OffsetCmd, SlantedInstanceAtActualSize) {
    oft_corner_arc = 1;
    CmdDriver d;
    BLOCK* b = new_block(&block_list);
    b->refs = 0;
    PNODE* sq = new_rect_xy(&b->members, 0, 0, 10, 10);
    sq->flags |= EF_CLOSED;
    measure_entity(sq);
    INSERT* ins = add(new_insert(nullptr, 5, 5, 1, 1, 0.4f, 0));
    ins->block = b;
    addref_block(b);
    ins->flags |= EF_DISTORTED;
    measure_entity(ins);
    const int src_id = ins->id;
    const oracle::Boundary src = drawn(ins);
    ASSERT_FALSE(src.empty());
    const DPT on = oracle::piece_point(src[0], 0.5);

    d.start(ID_EDIT_OFFSET);
    d.enter("1");
    d.click(on.x, on.y);
    ASSERT_EQ(cmd_step, 2);
    d.click(-30, -15);
    EXPECT_NE(d.prompt().find(b5("依實際尺寸偏置 <是(Y)>/不是(N)")), std::string::npos) << d.prompt();
    d.enter("Y");
    EXPECT_NE(d.prompt().find(b5("刪除舊有圖形 <是(Y)>/不是(N)")), std::string::npos) << d.prompt();
    ASSERT_EQ(draw_list.no, 2);
    INSERT* made = as_insert(draw_list.last);
    ASSERT_EQ(made->type, ET_INSERT);
    EXPECT_EQ(made->slant, 0.0f);
    double lo, hi;
    distance_range(src, drawn(made), &lo, &hi);
    EXPECT_NEAR(lo, 1, 1e-6);
    EXPECT_NEAR(hi, 1, 1e-6);
    d.enter("Y");
    ASSERT_EQ(draw_list.no, 1);
    EXPECT_EQ(draw_list.first, made);
    EXPECT_EQ(cmd_step, 1);
    d.esc();
    EXPECT_EQ(undo_last(d.dc()), 1);
    ASSERT_EQ(draw_list.no, 1);
    EXPECT_EQ(draw_list.first->id, src_id);
    EXPECT_FALSE(can_undo());
}

struct InoutInput {
    int out_on;
    const char* out;
    int in_on;
    const char* in;
    int weld, group, corner;  // corner: radio id 1021 or 1022
};

void drive_inout(const InoutInput& in) {
    set_modal_hook([in](QDialog& dlg) {
        EXPECT_EQ(dlg.objectName(), "207");
        return answer_inout(dlg, InoutAnswer{in.out_on != 0, in.out, in.in_on != 0, in.in, in.weld != 0, in.group != 0, in.corner});
    });
}

// Inner and outer lines of "B" and "8": with weld and group on, one
// instance on "*B" whose outlines lie 0.5 outside and 0.3 inside the
// letters (rounded corners: exactly; straight corners: the corners reach
// farther).  The letters stay, unselected; one undo takes the instance.
TEST_F(OffsetCmd, InnerAndOuterLinesOfLetters) {
    struct Case {
        int corner;
        bool exact;
    } cases[] = {{1022, true}, {1021, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corner);
        CmdDriver d;
        add_letter('B', 0, 0);
        add_letter('8', 12, 0);
        const int letters = draw_list.no;
        const oracle::Boundary src = oracle::boundary_of(draw_list);
        drive_inout({1, "0.5", 1, "0.3", 1, 1, c.corner});
        d.start(ID_EFFECT_INOUT_LINE);
        d.click(-5, -5);
        d.click(30, 15);
        d.enter();
        EXPECT_EQ(cur_cmd, ID_EFFECT_INOUT_LINE);
        ASSERT_EQ(draw_list.no, letters + 1);
        ENODE* made = draw_list.last;
        ASSERT_EQ(made->type, ET_INSERT);
        BLOCK* blk = resolve_block(as_insert(made)->block);
        ASSERT_TRUE(blk);
        const int b_layer = find_layer("*B");
        int outlines = 0;
        for (ENODE* m = blk->members.first; m; m = m == blk->members.last ? nullptr : m->next) {
            EXPECT_EQ(m->layer, b_layer);
            ++outlines;
        }
        EXPECT_GE(outlines, 2 * 5);
        oracle::Distance dist(src);
        double far = 0;
        int odd = 0;
        for (DPT p : oracle::densify(drawn(made), 0.05)) {
            const double dd = dist(p);
            far = std::max(far, dd);
            if (std::fabs(dd - 0.5) > 1e-6 && std::fabs(dd - 0.3) > 1e-6) ++odd;
        }
        if (c.exact) {
            EXPECT_EQ(odd, 0);
            EXPECT_NEAR(far, 0.5, 1e-6);
        } else {
            EXPECT_GT(far, 0.5 + 1e-3);
        }
        for (ENODE* e : entities()) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
        d.esc();
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(draw_list.no, letters);
        EXPECT_FALSE(can_undo());
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// Outline letters of "B": outermost only loses the holes (one outline),
// otherwise the holes shrink (three outlines); without a group the shapes
// are in the drawing themselves.
TEST_F(OffsetCmd, OutlineLettersOutermostOnly) {
    struct Case {
        bool outer_only;
        int outlines;
    } cases[] = {{true, 1}, {false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outer_only);
        CmdDriver d;
        add_letter('B', 0, 0);
        const int letters = draw_list.no;
        set_modal_hook([c](QDialog& dlg) {
            EXPECT_EQ(dlg.objectName(), "208");
            dlg_ctl<QLineEdit>(&dlg, 1064)->setText("0.4");
            dlg_ctl<QCheckBox>(&dlg, 1102)->setChecked(c.outer_only);
            dlg_ctl<QCheckBox>(&dlg, 1065)->setChecked(false);
            dlg_ctl<QPushButton>(&dlg, 1)->click();
            return dlg.result();
        });
        d.start(ID_EFFECT_WHITEBORDER);
        d.click(-5, -5);
        d.click(30, 15);
        d.enter();
        EXPECT_EQ(draw_list.no, letters + c.outlines);
        d.esc();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// Offsets that produce nothing record no undo step and leave the shapes:
// a circle shrunk by more than its radius.
TEST_F(OffsetCmd, NothingMadeRecordsNothing) {
    CmdDriver d;
    add(new_circle_xy(nullptr, 0, 0, 2));
    drive_inout({0, "0", 1, "5", 1, 0, 1021});
    d.start(ID_EFFECT_INOUT_LINE);
    d.click(2, 0);
    d.enter();
    EXPECT_EQ(draw_list.no, 1);
    EXPECT_FALSE(can_undo());
    EXPECT_EQ(draw_list.first->flags & EF_SEL_MASK, 0u);
    d.esc();
}

}  // namespace

namespace {

// An upright instance is offset at once and then asked 2578: "N" keeps the
// source, unselected and made the selection set; "Y" removes it into the
// same undo step; another answer beeps and asks again.  A slanted one
// answered "N" to 2575 offsets its definition (by the clicked distance
// carried through the placement) and keeps the slant.
TEST_F(OffsetCmd, InstanceAnswers) {
    struct Case {
        const char* name;
        float slant;
        std::vector<const char*> answers;
        int beeps;
        bool source_kept;
    } cases[] = {
        {"keep", 0, {"N"}, 0, true},
        {"remove", 0, {"Y"}, 0, false},
        {"other answer", 0, {"Q", "Y"}, 1, false},
        {"slanted as defined", 0.4f, {"N", "N"}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        oft_corner_arc = 1;
        CmdDriver d;
        BLOCK* b = new_block(&block_list);
        PNODE* sq = new_rect_xy(&b->members, 0, 0, 10, 10);
        sq->flags |= EF_CLOSED;
        measure_entity(sq);
        INSERT* ins = add(new_insert(nullptr, 5, 5, 1, 1, c.slant, 0));
        ins->block = b;
        addref_block(b);
        if (c.slant != 0) ins->flags |= EF_DISTORTED;
        measure_entity(ins);
        const oracle::Boundary src = drawn(ins);
        const DPT on = oracle::piece_point(src[0], 0.5);
        d.start(ID_EDIT_OFFSET);
        d.enter("1");
        d.click(on.x, on.y);
        d.click(-30, -15);
        const size_t beeps = d.messages().beeps.size();
        for (const char* a : c.answers) d.enter(a);
        EXPECT_EQ(d.messages().beeps.size() - beeps, static_cast<size_t>(c.beeps));
        EXPECT_EQ(cmd_step, 1);
        ASSERT_EQ(draw_list.no, c.source_kept ? 2 : 1);
        INSERT* made = as_insert(draw_list.last);
        EXPECT_EQ(made->slant, c.slant);
        // The definition's square offset by 1, placed as the source is.
        XFORM place;
        insert_xform(made, &place);
        BLOCK* mb = resolve_block(made->block);
        ASSERT_TRUE(mb);
        EXPECT_NE(mb, b);
        EHEAD def;
        ehead_init(&def);
        ENODE* cp = copy_enode(&def, sq);
        (void)cp;
        double lo, hi;
        distance_range(oracle::boundary_of(def), oracle::boundary_of(mb->members), &lo, &hi);
        // The distance is measured in the drawing and carried into the
        // definition's units: 1 for an upright instance, more under slant.
        EXPECT_NEAR(hi, lo, 1e-6);
        if (c.slant == 0) {
            EXPECT_NEAR(lo, 1, 1e-6);
        } else {
            EXPECT_GT(lo, 1.01);
        }
        ehead_free(&def);
        if (c.source_kept) {
            EXPECT_EQ(draw_list.first, ins);
            EXPECT_EQ(ins->flags & EF_SEL_MASK, 0u);
        }
        d.esc();
        EXPECT_EQ(undo_last(d.dc()), 1);
        ASSERT_EQ(draw_list.no, 1);
        EXPECT_EQ(draw_list.first->type, ET_INSERT);
        EXPECT_EQ(resolve_block(as_insert(draw_list.first)->block), b);
        EXPECT_FALSE(can_undo());
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

}  // namespace

namespace {

// Outlines whose weld cannot be made where they meet (the weld's failure
// forced through the regions' test hook, as a pair touching too closely
// fails it): the inner and outer lines and the outline letters make
// nothing, say so once, and leave the drawing and the undo ring as they
// were.  Two circles that cross, whose grown outlines are welded; a disc
// whose hole, grown, crosses the disc's shrunk rim.
TEST_F(OffsetCmd, OutlinesThatCannotBeWeldedAreSaidAndChangeNothing) {
    struct Case {
        const char* name;
        int cmd;
        int outer_on, inner_on;
    } cases[] = {
        {"outer lines", ID_EFFECT_INOUT_LINE, 1, 0},
        {"both", ID_EFFECT_INOUT_LINE, 1, 1},
        {"outline letters", ID_EFFECT_WHITEBORDER, 1, 0},
        {"inner lines of a disc with a hole", ID_EFFECT_INOUT_LINE, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        add(new_circle_xy(nullptr, 0, 0, 5));
        if (c.outer_on)
            add(new_circle_xy(nullptr, 6, 0, 5));
        else
            add(new_circle_xy(nullptr, 2.8, 0, 1.5));
        undo_next_serial();
        const std::string drawn = drawing_text();
        if (c.cmd == ID_EFFECT_INOUT_LINE) {
            drive_inout({c.outer_on, "0.5", c.inner_on, "0.5", 1, 0, 1021});
        } else {
            set_modal_hook([](QDialog& dlg) {
                dlg_ctl<QLineEdit>(&dlg, 1064)->setText("0.5");
                dlg_ctl<QCheckBox>(&dlg, 1102)->setChecked(false);
                dlg_ctl<QCheckBox>(&dlg, 1065)->setChecked(false);
                dlg_ctl<QPushButton>(&dlg, 1)->click();
                return dlg.result();
            });
        }
        const size_t boxes = d.messages().boxes.size();
        region::weld_fails_test_hook = [] { return true; };
        d.start(c.cmd);
        d.click(-6, -6);
        d.click(12, 6);
        d.enter();
        region::weld_fails_test_hook = nullptr;
        ASSERT_EQ(d.messages().boxes.size(), boxes + 1);
        EXPECT_EQ(d.messages().boxes.back().text, b5("框線在相接或交叉太近的地方無法焊接,未加入框線,圖形未改變"));
        EXPECT_EQ(drawing_text(), drawn);
        EXPECT_FALSE(can_undo());
        // The same outlines welded: made, in one undo step.
        d.start(c.cmd);
        d.click(-6, -6);
        d.click(12, 6);
        d.enter();
        EXPECT_EQ(d.messages().boxes.size(), boxes + 1);
        EXPECT_GT(draw_list.no, 2);
        EXPECT_TRUE(can_undo());
        d.esc();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

}  // namespace
