#include "commands/edit.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/dispatch.h"
#include "view/render.h"
#include "view/workarea.h"

namespace {

using EditCmd = DrawCmd;

// Drawing entities made by hand get ids and a serial of their own, as
// entities drawn before the command do.
template <class T>
T* stamped(T* e) {
    stamp_new(e);
    undo_next_serial();
    return e;
}

std::vector<int> types() {
    std::vector<int> v;
    for (ENODE* e = draw_list.first; e; e = e->next) v.push_back(e->type);
    return v;
}

// The drawing rendered afresh on a canvas of the background colour.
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

// Erase picks entities of any kind and ends the selection with Enter or the
// right button: one undo step takes them out of the drawing, and undo
// brings them back.
TEST_F(EditCmd, ErasePicksAndRemovesInOneUndoStep) {
    for (bool right : {false, true}) {
        SCOPED_TRACE(right ? "right button" : "Enter");
        CmdDriver d;
        stamped(new_line_xy(&draw_list, 0, 0, 20, 0));
        stamped(new_circle_xy(&draw_list, 30, 20, 5));
        stamped(new_line_xy(&draw_list, 0, 30, 20, 30));
        d.start(ID_EDIT_ERASE);
        EXPECT_EQ(cur_cmd, ID_EDIT_ERASE);
        d.click(10, 0);
        d.click(35, 20);
        if (right)
            d.right_button();
        else
            d.enter();
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(types(), std::vector<int>{ET_LINE});
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(types(), (std::vector<int>{ET_LINE, ET_CIRCLE, ET_LINE}));
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// Picked before the command, entities of every kind (a dimension included)
// are erased at once, off the canvas too; ESC with nothing picked changes
// nothing and records no step.
TEST_F(EditCmd, EraseTakesTheIdleSelectionOfAnyType) {
    CmdDriver d;
    SNODE* line = stamped(new_line_xy(&draw_list, 0, 0, 20, 0));
    DIMENSION* dim = zalloc_rec<DIMENSION>();
    dim->type = ET_DIMENSION;
    ehead_append(&draw_list, dim);
    stamped(dim);
    stamped(new_line_xy(&draw_list, 0, 30, 20, 30));
    SNODE* slant = stamped(new_line_xy(&draw_list, -10, -10, 30, 20));
    d.canvas().fill(to_qcolor(bg_color));
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, d.dc());
    ASSERT_GT(inked(d.canvas()), 500);
    sel_add(&pick_list, line);
    sel_add(&pick_list, dim);
    sel_add(&pick_list, slant);
    d.start(ID_EDIT_ERASE);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(draw_list.no, 1);
    EXPECT_TRUE(same_pixels(d.canvas(), rendered(d.canvas())));
    EXPECT_EQ(sel_count(&pick_list), 0);
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(draw_list.no, 4);

    d.start(ID_EDIT_ERASE);
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(draw_list.no, 4);
    EXPECT_EQ(can_undo(), 0);
}

// Picked before the command, round shapes (a circle, a small circle, an
// arc, a circle inside an instance, a wide circle) are highlighted dotted
// and then erased: not a dot of the highlight stays on the canvas.
TEST_F(EditCmd, ErasedRoundShapesLeaveNoHighlightBehind) {
    struct Case {
        const char* name;
        ENODE* (*make)();
    };
    const Case cases[] = {
        {"circle", [] { return static_cast<ENODE*>(new_circle_xy(&draw_list, 20, 10, 12)); }},
        {"small circle", [] { return static_cast<ENODE*>(new_circle_xy(&draw_list, 5, 5, 0.7)); }},
        {"arc", [] { return static_cast<ENODE*>(new_arc_xy(&draw_list, ET_ARC_CCW, 32, 10, 8, 10, 20, 10)); }},
        {"wide circle",
         [] {
             CNODE* c = new_circle_xy(&draw_list, 20, 10, 9);
             c->width = 0.5f;
             return static_cast<ENODE*>(c);
         }},
        {"circle in an instance",
         [] {
             BLOCK* b = new_block(&block_list);
             new_circle_xy(&b->members, 0, 0, 6);
             for (ENODE* m = b->members.first; m; m = m->next) m->color = 254;
             INSERT* i = new_insert(&draw_list, 20, 10, 1.3, 1.3, 0.0, 0.4);
             i->block = b;
             addref_block(b);
             i->fill = -1;
             return static_cast<ENODE*>(i);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        stamped(new_line_xy(&draw_list, -15, 30, 50, 30));
        ENODE* e = stamped(c.make());
        e->color = 3;
        d.canvas().fill(to_qcolor(bg_color));
        draw_ehead(&draw_list, DRAW_MODE_NORMAL, d.dc());
        const int before = inked(d.canvas());
        sel_add(&pick_list, e);
        d.start(ID_EDIT_ERASE);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(draw_list.no, 1);
        const QImage fresh = rendered(d.canvas());
        EXPECT_LT(inked(fresh), before);
        EXPECT_TRUE(same_pixels(d.canvas(), fresh)) << inked(d.canvas()) - inked(fresh) << " pixels left";
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// Explode keeps only polylines, instances and dimensions of the idle
// selection; a polyline becomes its segments in one undo step that also
// holds the polyline, and undo puts the polyline back in their place.
TEST_F(EditCmd, ExplodeTurnsAPolylineIntoItsSegments) {
    CmdDriver d;
    SNODE* line = stamped(new_line_xy(&draw_list, 0, 30, 20, 30));
    PNODE* rect = stamped(new_rect_xy(&draw_list, 0, 0, 20, 10));
    const int rect_id = rect->id;
    sel_add(&pick_list, line);
    sel_add(&pick_list, rect);
    d.start(ID_EDIT_EXPLODE);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(types(), (std::vector<int>{ET_LINE, ET_LINE, ET_LINE, ET_LINE, ET_LINE}));
    for (ENODE* e = draw_list.first; e; e = e->next) {
        EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
        EXPECT_NE(e->id, rect_id);
    }
    EXPECT_EQ(sel_set_count(), 4);  // the new entities
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(types(), (std::vector<int>{ET_LINE, ET_PLINE}));
    EXPECT_EQ(draw_list.last->id, rect_id);
    EXPECT_EQ(as_pline(draw_list.last)->segs.no, 4);
    EXPECT_EQ(can_undo(), 0);
}

// Picked in the command: a click on the polyline and Enter explode it; with
// nothing picked, Enter ends the command without a step.
TEST_F(EditCmd, ExplodeByPickingAndWithNothingPicked) {
    CmdDriver d;
    stamped(new_rect_xy(&draw_list, 0, 0, 20, 10));
    d.start(ID_EDIT_EXPLODE);
    d.enter();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(types(), std::vector<int>{ET_PLINE});
    EXPECT_EQ(can_undo(), 0);

    d.start(ID_EDIT_EXPLODE);
    d.click(10, 0);
    EXPECT_EQ(draw_list.first->flags & EF_SEL_MASK, 1u);
    d.enter();
    EXPECT_EQ(types(), (std::vector<int>{ET_LINE, ET_LINE, ET_LINE, ET_LINE}));
    EXPECT_EQ(can_undo(), 1);
}

}  // namespace

namespace {

// Move by typed points: the selection moves by the second point less the
// base point in one undo step and ends unselected; undo puts it back.
TEST_F(EditCmd, MoveByTypedPointsInOneUndoStep) {
    CmdDriver d;
    SNODE* line = stamped(new_line_xy(&draw_list, 0, 0, 20, 0));
    CNODE* circle = stamped(new_circle_xy(&draw_list, 30, 20, 5));
    SNODE* other = stamped(new_line_xy(&draw_list, 0, 30, 20, 30));
    sel_add(&pick_list, line);
    sel_add(&pick_list, circle);
    d.start(ID_EDIT_MOVE);
    EXPECT_NE(d.prompt().find(b5("基準點")), std::string::npos) << d.prompt();
    d.enter("1,1");
    EXPECT_NE(d.prompt().find(b5("第二點")), std::string::npos) << d.prompt();
    d.enter("11,6");
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_TRUE(near_pt(line->sp, {10, 5}));
    EXPECT_TRUE(near_pt(line->ep, {30, 5}));
    EXPECT_TRUE(near_pt(circle->cp, {40, 25}));
    EXPECT_TRUE(near_pt(other->sp, {0, 30}));
    for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(can_undo(), 0);
    EXPECT_TRUE(near_pt(as_seg(draw_list.first)->sp, {0, 0}));
    EXPECT_TRUE(near_pt(as_circle(draw_list.first->next)->cp, {30, 20}));
}

// Move with nothing selected ends at once without a step; ESC at the second
// point leaves the drawing as it was, with no drag image on the canvas.
TEST_F(EditCmd, MoveWithNothingSelectedOrCancelledChangesNothing) {
    CmdDriver d;
    SNODE* line = stamped(new_line_xy(&draw_list, 0, 0, 20, 0));
    d.start(ID_EDIT_MOVE);
    d.enter();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(can_undo(), 0);

    d.canvas().fill(to_qcolor(bg_color));
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, d.dc());
    const QImage before = d.canvas().copy();
    sel_add(&pick_list, line);
    d.start(ID_EDIT_MOVE);
    cmd_blip = 0;  // no marks at the points given
    d.enter("0,0");
    d.move(5, 15);
    for (int i = 0; i < 3; ++i) d.send(CMD_REPEAT);
    d.move(8, 20);
    for (int i = 0; i < 3; ++i) d.send(CMD_REPEAT);
    EXPECT_FALSE(same_pixels(d.canvas(), before));  // the drag image and the rubber line show
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_TRUE(near_pt(line->sp, {0, 0}));
    EXPECT_EQ(can_undo(), 0);
    EXPECT_TRUE(same_pixels(d.canvas(), before));
}

// Moved by the mouse, the shapes leave their old place on the canvas and
// no pixel of the drag image or the rubber line stays behind.
TEST_F(EditCmd, MoveByMouseLeavesNoDragImage) {
    CmdDriver d;
    SNODE* line = stamped(new_line_xy(&draw_list, 0, 0, 20, 0));
    SNODE* slant = stamped(new_line_xy(&draw_list, -10, 10, 10, 25));
    stamped(new_line_xy(&draw_list, 0, 30, 20, 30));
    d.canvas().fill(to_qcolor(bg_color));
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, d.dc());
    sel_add(&pick_list, line);
    sel_add(&pick_list, slant);
    d.start(ID_EDIT_MOVE);
    cmd_blip = 0;  // no marks at the points given
    d.enter("0,0");
    for (DPT p : {DPT{3, 4}, DPT{12, -7}, DPT{25, 5}}) {
        d.move(p.x, p.y);
        for (int i = 0; i < 3; ++i) d.send(CMD_REPEAT);
    }
    d.enter("25,5");
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_TRUE(near_pt(line->sp, {25, 5}));
    EXPECT_TRUE(same_pixels(d.canvas(), rendered(d.canvas())));
}

}  // namespace
