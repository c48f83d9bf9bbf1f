#include "commands/change.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/selection.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/pick.h"
#include "view/mapping.h"
#include "view/render.h"

namespace {

// The dialogs' answers and how often each was asked.
struct Answers {
    int layer = -1, colour = -1, ltype = -1, fill_ret = -1, fill = 0;
    int asked = 0;
    int invalidated = 0;
};
Answers g;

class ChangeCmd : public DrawCmd {
protected:
    void SetUp() override {
        DrawCmd::SetUp();
        reset_layers();
        g = Answers{};
        ChangeDialogHooks& h = change_dialog_hooks();
        h.pick_layer = [] { return ++g.asked, g.layer; };
        h.choose_color = [] { return ++g.asked, g.colour; };
        h.line_type = [](int) { return ++g.asked, g.ltype; };
        h.fill = [](int* f) {
            ++g.asked;
            if (g.fill_ret == 0) *f = g.fill;
            return g.fill_ret;
        };
        saved_ = cmd_hooks();
        cmd_hooks().invalidate_view = [] { ++g.invalidated; };
    }
    void TearDown() override {
        cmd_hooks() = saved_;
        change_dialog_hooks() = ChangeDialogHooks{};
        sel_free_all();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
        DrawCmd::TearDown();
    }
    template <class T>
    static T* stamped(T* e) {
        stamp_new(e);
        undo_next_serial();
        return e;
    }
    CmdHooks saved_;
};

// Inked pixels of the canvas left of x = 10 (the picks are made further
// right, where the pick marks go).
int inked_left(CmdDriver& d) {
    QImage img = d.canvas().copy(0, 0, world_to_dev_x(10.0), d.canvas().height());
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++n;
    return n;
}

// A line of a locked layer is picked only while the command runs, moves to
// a hidden layer and leaves the canvas; undo gives the old layer back.  A
// cancelled dialog changes nothing and records no step.
TEST_F(ChangeCmd, LockedEntityToHiddenLayer) {
    struct Case {
        const char* name;
        int answer;  // the picker's answer; -1 cancelled
    } cases[] = {{"moved", 6}, {"cancelled", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer_table.SetState(5, LAYER_LOCK);
        layer_table.SetState(6, LAYER_OFF);
        SNODE* l = stamped(new_line_xy(&draw_list, 0, 10, 30, 10));
        l->layer = 5;
        CmdDriver d;
        sel_draw_entity(l, DRAW_MODE_NORMAL, d.dc());
        const int ink = inked_left(d);
        ASSERT_GT(ink, 0);
        const int steps = can_undo();
        change_mode = ID_EDIT_CHANGE_LAYER;
        g.layer = c.answer;
        d.start(ID_EDIT_CHANGE);
        EXPECT_EQ(pick_locked_ok, 1);
        d.click(15, 10);
        EXPECT_EQ(l->flags & EF_SEL_MASK, EF_SELECTED) << "a locked layer's entity is picked";
        d.enter();
        EXPECT_EQ(g.asked, 1);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(pick_locked_ok, 0);
        EXPECT_EQ(l->flags & EF_SEL_MASK, 0u);
        if (c.answer < 0) {
            EXPECT_EQ(l->layer, 5);
            EXPECT_EQ(can_undo(), steps);
            EXPECT_EQ(inked_left(d), ink);
        } else {
            EXPECT_EQ(l->layer, 6);
            EXPECT_EQ(inked_left(d), 0);
            EXPECT_EQ(undo_last(d.dc()), 1);
            EXPECT_EQ(draw_list.first->layer, 5);
        }
        // Other commands do not pick it.
        EXPECT_EQ(pick_entity(&draw_list, 15, 10), 0);
        sel_free_all();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
        g.asked = 0;
        reset_layers();
    }
}

// Colour and line type of a preselection: the command asks at once.
TEST_F(ChangeCmd, ColourAndLineTypeOfPreselection) {
    struct Case {
        int mode;
        int answer;
    } cases[] = {{ID_EDIT_CHANGE_COLOR, 3}, {ID_EDIT_CHANGE_LTYPE, 2}};
    for (const Case& c : cases) {
        SNODE* l = stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
        CNODE* k = stamped(new_circle_xy(&draw_list, 20, 20, 4));
        const int before = c.mode == ID_EDIT_CHANGE_COLOR ? l->color : l->ltype;
        CmdDriver d;
        sel_add(&pick_list, l);
        sel_add(&pick_list, k);
        change_mode = c.mode;
        g.colour = g.ltype = c.answer;
        d.start(ID_EDIT_CHANGE);
        EXPECT_EQ(cur_cmd, 0);
        for (ENODE* e : {static_cast<ENODE*>(l), static_cast<ENODE*>(k)}) {
            EXPECT_EQ(c.mode == ID_EDIT_CHANGE_COLOR ? e->color : e->ltype, c.answer);
            EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
        }
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(c.mode == ID_EDIT_CHANGE_COLOR ? draw_list.first->color : draw_list.first->ltype, before);
        sel_free_all();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// The fill: a preselected line is dropped, the circle filled; with fills
// shown, a circle that had no fill makes the whole view paint again.
TEST_F(ChangeCmd, FillDropsLinesAndRepaintsWhenShown) {
    struct Case {
        bool shown;
        int invalidations;
    } cases[] = {{false, 0}, {true, 1}};
    for (const Case& c : cases) {
        cmd_hooks().fill_display = c.shown ? +[] { return 1; } : nullptr;
        SNODE* l = stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
        CNODE* k = stamped(new_circle_xy(&draw_list, 20, 20, 4));
        k->fill = -1;
        CmdDriver d;
        sel_add(&pick_list, l);
        sel_add(&pick_list, k);
        change_mode = ID_EDIT_CHANGE_FILLCOLOR;
        g = Answers{};
        g.fill_ret = 0;
        g.fill = 7;
        d.start(ID_EDIT_CHANGE);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(k->fill, 7);
        EXPECT_EQ(g.invalidated, c.invalidations);
        ASSERT_EQ(can_undo(), 1);
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(as_circle(draw_list.last)->fill, -1);
        (void)l;
        sel_free_all();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

}  // namespace
