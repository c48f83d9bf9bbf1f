#include "commands/group.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/entity.h"
#include "core/selection.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

class GroupCmd : public DrawCmd {
protected:
    void SetUp() override {
        DrawCmd::SetUp();
        reset_layers();
        clear();
    }
    void TearDown() override {
        set_group_insert_maker(nullptr);
        clear();
        DrawCmd::TearDown();
    }
    static void clear() {
        sel_free_all();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
    // A closed polyline of lines through the points, stamped.
    static PNODE* polygon(std::initializer_list<DPT> pts) {
        const DPT first = *pts.begin();
        PNODE* p = new_pline(&draw_list, first, first);
        bool skip = true;
        for (DPT q : pts) {
            if (skip) {
                skip = false;
                continue;
            }
            CREAT_SET_PLINE(p, q);
        }
        CREAT_SET_PLINE(p, first);
        p->flags |= EF_CLOSED;
        measure_entity(p);
        stamp_new(p);
        undo_next_serial();
        return p;
    }
    // Twice the signed area of a polyline of lines: > 0 counter-clockwise.
    static double winding(const ENODE* e) {
        double a = 0;
        for (const ENODE* s = as_pline(e)->segs.first; s; s = s->next) {
            const SNODE* l = static_cast<const SNODE*>(s);
            a += l->sp.x * l->ep.y - l->ep.x * l->sp.y;
        }
        return a;
    }
    static std::vector<int> types() {
        std::vector<int> v;
        for (ENODE* e = draw_list.first; e; e = e->next) v.push_back(e->type);
        return v;
    }
};

// The selection becomes one instance at the lower-left corner of its
// extents (Enter takes the default base point); the definition is an
// anonymous group whose outer shape runs counter-clockwise and whose island
// runs clockwise, whatever they ran before; undo brings the shapes back.
TEST_F(GroupCmd, GroupsAtLowerLeftWithOrientedMembers) {
    struct Case {
        const char* name;
        bool circle_outer;
    } cases[] = {{"square around square", false}, {"circle around square", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ENODE* outer;
        if (c.circle_outer) {
            outer = new_circle_xy(&draw_list, 12, 12, 10);
            stamp_new(outer);
            undo_next_serial();
        } else {
            outer = polygon({{2, 2}, {2, 22}, {22, 22}, {22, 2}});  // clockwise
        }
        // The island: clockwise with the circle, counter-clockwise inside
        // the square (it has to turn).
        ENODE* inner = c.circle_outer ? polygon({{8, 8}, {8, 16}, {16, 16}, {16, 8}})
                                      : polygon({{8, 8}, {16, 8}, {16, 16}, {8, 16}});
        const int blocks = block_list.no;
        CmdDriver d;
        sel_add(&pick_list, outer);
        sel_add(&pick_list, inner);
        d.start(ID_EDIT_SETBLOCK);
        EXPECT_EQ(cmd_step, 1);
        d.enter();
        EXPECT_EQ(cur_cmd, ID_EDIT_SETBLOCK) << "the command starts again";
        d.esc();
        ASSERT_EQ(types(), std::vector<int>{ET_INSERT});
        INSERT* ins = as_insert(draw_list.first);
        EXPECT_TRUE(near_pt(DPT{ins->x, ins->y}, DPT{2, 2}));
        EXPECT_EQ(ins->xscale, 1.0f);
        EXPECT_EQ(ins->angle, 0.0f);
        ASSERT_NE(ins->block, nullptr);
        EXPECT_EQ(block_list.no, blocks + 1);
        EXPECT_EQ(ins->block->flags & (BLOCK_FLAG_GROUP | BLOCK_FLAG_IS_GROUP), BLOCK_FLAG_GROUP | BLOCK_FLAG_IS_GROUP);
        EHEAD& m = ins->block->members;
        ASSERT_EQ(m.no, 2);
        for (ENODE* e = m.first; e; e = e->next) {
            EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
            if (e->type == ET_PLINE) {
                // Moved by the base point; the island clockwise.
                EXPECT_LT(as_pline(e)->box[0], 20.0f);
                const bool island = as_pline(e)->box[0] > 5.0f;
                if (island) {
                    EXPECT_LT(winding(e), 0) << "island clockwise";
                } else {
                    EXPECT_GT(winding(e), 0) << "outer counter-clockwise";
                }
            } else {
                EXPECT_TRUE(near_pt(as_circle(e)->cp, DPT{10, 10}));
            }
        }
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(types(), (std::vector<int>{c.circle_outer ? ET_CIRCLE : ET_PLINE, ET_PLINE}));
        clear();
    }
}

// When the instance cannot be made the drawing keeps every selected shape
// and no undo step is recorded.
TEST_F(GroupCmd, FailedInstanceLosesNothing) {
    ENODE* a = polygon({{0, 0}, {10, 0}, {10, 10}});
    ENODE* b = new_line_xy(&draw_list, 20, 0, 30, 5);
    stamp_new(b);
    undo_next_serial();
    set_group_insert_maker([](EHEAD*, double, double) -> INSERT* { return nullptr; });
    const int blocks = block_list.no;
    const int steps = can_undo();
    for (ENODE* e : {a, b}) e->flags |= EF_SELECTED;
    EXPECT_EQ(make_group(&draw_list, 0, 0, nullptr), nullptr);
    EXPECT_EQ(draw_list.no, 2);
    EXPECT_EQ(draw_list.first, a);
    EXPECT_EQ(draw_list.last, b);
    EXPECT_EQ(as_pline(a)->segs.no, 3);
    EXPECT_EQ(block_list.no, blocks);
    EXPECT_EQ(can_undo(), steps);
}

// The combined group: members in the block layer's attributes with the
// current fill, each outer shape followed by its island.
TEST_F(GroupCmd, CombineOrdersMembersForFilling) {
    ENODE* inner = new_circle_xy(&draw_list, 10, 10, 3);
    ENODE* outer = new_circle_xy(&draw_list, 10, 10, 8);
    for (ENODE* e : {inner, outer}) {
        stamp_new(e);
        e->flags |= EF_SELECTED;
    }
    undo_next_serial();
    cur_fill = 5;
    INSERT* ins = make_fill_group(&draw_list, 2, 2, nullptr);
    cur_fill = -1;
    ASSERT_NE(ins, nullptr);
    EXPECT_EQ(ins->fill, 5);
    EXPECT_EQ(draw_list.no, 1);
    EHEAD& m = ins->block->members;
    ASSERT_EQ(m.no, 2);
    EXPECT_NEAR(as_circle(m.first)->rad, 8, 1e-9) << "the outer shape first";
    for (ENODE* e = m.first; e; e = e->next) {
        EXPECT_EQ(e->layer, find_layer("*B"));
        EXPECT_EQ(e->color, 254);
        EXPECT_EQ(as_circle(e)->fill, 5);
        EXPECT_TRUE(near_pt(as_circle(e)->cp, DPT{8, 8}));
    }
}

}  // namespace
