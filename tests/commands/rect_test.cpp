#include "commands/rect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/framecfg.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/dispatch.h"

namespace {

using RectCmd = DrawCmd;

const double kPi = std::acos(-1.0);

struct Box {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    void add(DPT p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
};

// The corners of a closed polyline of four lines, checked as such.
std::vector<DPT> four_corners(const ENODE* e) {
    std::vector<DPT> v;
    EXPECT_EQ(e->type, ET_PLINE);
    if (e->type != ET_PLINE) return v;
    const PNODE* p = as_pline(e);
    EXPECT_EQ(p->segs.no, 4);
    EXPECT_TRUE(near_pt(p->sp, p->ep)) << "closed";
    DPT prev = p->sp;
    for (const ENODE* s = p->segs.first; s; s = s->next) {
        EXPECT_EQ(s->type, ET_LINE);
        EXPECT_TRUE(near_pt(as_seg(s)->sp, prev, 1e-9)) << "joined";
        prev = as_seg(s)->ep;
        v.push_back(as_seg(s)->sp);
    }
    return v;
}

DPT inverse(const XFORM& x, DPT p) {
    const double det = x.a * x.d - x.b * x.c;
    const double u = p.x - x.e, w = p.y - x.f;
    return DPT{(x.d * u - x.c * w) / det, (-x.b * u + x.a * w) / det};
}

// A glyph shaped like a V, its box (0,0)-(0.6,0.8) in cell units.
BLOCK* v_glyph() {
    BLOCK* b = new_block(&block_list);
    b->code = 'V';
    new_line_xy(&b->members, 0, 0.8, 0.3, 0);
    new_line_xy(&b->members, 0.3, 0, 0.6, 0.8);
    return b;
}
const DPT kGlyphPts[] = {{0, 0.8}, {0.3, 0}, {0.6, 0.8}};

INSERT* place(BLOCK* b, double x, double y, double sx, double sy, double deg) {
    INSERT* i = new_insert(&draw_list, x, y, sx, sy, 0.0, deg * kPi / 180);
    i->block = b;
    addref_block(b);
    measure_entity(i);
    return i;
}

// Selects everything with a window over the whole view.
void select_all_by_window(CmdDriver& d) {
    d.click(-19, -19);
    d.move(59, 39);
    d.click(59, 39);
}

TEST_F(RectCmd, PointsAtEveryPointAndEnterBeeps) {
    CmdDriver d;
    d.start(ID_DRAW_POINT);
    d.enter("3,4");
    d.enter("");
    EXPECT_EQ(d.messages().beeps.size(), 1u);
    d.enter("5,6");
    d.esc();
    const auto v = entities();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->type, ET_POINT);
    EXPECT_TRUE(near_pt(as_seg(v[1])->sp, {5, 6}));
}

// The second corner is never ortho-constrained; coinciding corners beep and
// keep the first one; each rectangle is one undo step.
TEST_F(RectCmd, RectangleIgnoresOrthoAndRepeats) {
    ortho_on = 1;
    CmdDriver d;
    d.start(ID_DRAW_RECTANGLE);
    d.enter("0,0");
    d.enter("0,0");
    EXPECT_EQ(d.messages().beeps.size(), 1u);
    EXPECT_EQ(cmd_step, 1);
    d.move(10, 3);
    d.click(10, 3);
    ASSERT_EQ(draw_list.no, 1);
    Box b;
    for (DPT p : four_corners(draw_list.first)) b.add(p);
    const double px = 0.2;  // a click is a device point
    EXPECT_NEAR(b.x0, 0, 1e-12);
    EXPECT_NEAR(b.y0, 0, 1e-12);
    EXPECT_NEAR(b.x1, 10, px);
    EXPECT_NEAR(b.y1, 3, px) << "not made orthogonal";
    EXPECT_EQ(cmd_step, 0);  // the next rectangle
    EXPECT_EQ(ortho_suspended, 0);
    d.enter("20,20");
    EXPECT_EQ(ortho_suspended, 1);
    d.esc();
    EXPECT_EQ(ortho_suspended, 0);
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(draw_list.no, 0);
}

// Around one character instance the frame follows its placement: mapped
// back into the glyph's own units its corners lie d / |scale| outside the
// glyph box, for mirrored instances too.
TEST_F(RectCmd, FrameAroundOneInstanceFollowsItsPlacement) {
    struct Case {
        double sx, sy, deg;
    } cases[] = {{10, 10, 30}, {-10, 10, 30}, {10, -10, 30}, {4, 7, -45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sx << " " << c.sy << " " << c.deg);
        ehead_free(&draw_list);  // the last instance frees its glyph
        INSERT* ins = place(v_glyph(), 10, 5, c.sx, c.sy, c.deg);
        CmdDriver d;
        d.start(ID_DRAW_BOUNDARY);
        select_all_by_window(d);
        EXPECT_EQ(ins->flags & EF_SEL_MASK, EF_SELECTED);
        d.enter("");
        EXPECT_NE(d.prompt().find(b5("輸入距離") + " <3.0>"), std::string::npos) << d.prompt();
        d.enter("");  // the default distance
        ASSERT_EQ(draw_list.no, 2);
        XFORM x;
        insert_xform(ins, &x);
        Box b;
        for (DPT p : four_corners(draw_list.last)) b.add(inverse(x, p));
        const double mx = 3 / std::fabs(c.sx), my = 3 / std::fabs(c.sy);
        EXPECT_NEAR(b.x0, 0 - mx, 1e-9);
        EXPECT_NEAR(b.y0, 0 - my, 1e-9);
        EXPECT_NEAR(b.x1, 0.6 + mx, 1e-9);
        EXPECT_NEAR(b.y1, 0.8 + my, 1e-9);
        // The selection is gone; the command waits for the next one.
        EXPECT_EQ(ins->flags & EF_SEL_MASK, 0u);
        EXPECT_EQ(cur_cmd, ID_DRAW_BOUNDARY);
        EXPECT_EQ(cmd_step, 0);
        d.esc();
    }
}

// Around two instances the frame is axis-parallel at d from their extents;
// a typed distance is the next default; with nothing selected the command
// ends.
TEST_F(RectCmd, FrameAroundSeveralIsAxisParallelAndTypedDistanceIsTheNextDefault) {
    BLOCK* glyph = v_glyph();
    INSERT* a = place(glyph, 0, 0, 10, 10, 30);
    INSERT* b = place(glyph, 20, 0, 10, 10, 0);
    Box ink;
    for (const INSERT* i : {a, b}) {
        XFORM x;
        insert_xform(i, &x);
        for (DPT p : kGlyphPts) {
            DPT q;
            xform_apply_pt(p, &x, &q);
            ink.add(q);
        }
    }
    EXPECT_EQ(boundary_offset, 3.0);
    CmdDriver d;
    d.start(ID_DRAW_BOUNDARY);
    select_all_by_window(d);
    d.enter("");
    d.enter("5");
    EXPECT_EQ(boundary_offset, 5.0);
    ASSERT_EQ(draw_list.no, 3);
    Box f;
    const auto corners = four_corners(draw_list.last);
    for (size_t i = 0; i < corners.size(); ++i) {
        const DPT p = corners[i], q = corners[(i + 1) % corners.size()];
        EXPECT_TRUE(std::fabs(p.x - q.x) < 1e-12 || std::fabs(p.y - q.y) < 1e-12) << "axis-parallel";
        f.add(p);
    }
    // The instances' boxes are kept in single precision.
    EXPECT_NEAR(f.x0, ink.x0 - 5, 1e-4);
    EXPECT_NEAR(f.y0, ink.y0 - 5, 1e-4);
    EXPECT_NEAR(f.x1, ink.x1 + 5, 1e-4);
    EXPECT_NEAR(f.y1, ink.y1 + 5, 1e-4);
    // The next distance offers 5; nothing selected ends the command.
    select_all_by_window(d);
    d.enter("");
    EXPECT_NE(d.prompt().find("<5.0>"), std::string::npos) << d.prompt();
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    d.start(ID_DRAW_BOUNDARY);
    d.enter("");
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(draw_list.no, 3);
}

TEST(SingleSelectedInsert, OnlyOneSelectedInstance) {
    EHEAD h{};
    INSERT* i = new_insert(&h, 0, 0, 1, 1, 0, 0);
    SNODE* l = new_line_xy(&h, 0, 0, 1, 1);
    EXPECT_EQ(single_selected_insert(&h), nullptr);
    i->flags |= EF_SELECTED;
    EXPECT_EQ(single_selected_insert(&h), i);
    l->flags |= EF_SELECTED;
    EXPECT_EQ(single_selected_insert(&h), nullptr);
    i->flags &= ~EF_SEL_MASK;
    EXPECT_EQ(single_selected_insert(&h), nullptr);
    i->flags |= EF_GRIP_TAKEN;  // state 2 is not selected
    l->flags &= ~EF_SEL_MASK;
    EXPECT_EQ(single_selected_insert(&h), nullptr);
    ehead_free(&h);
}

}  // namespace
