// Moving the tail of a string (33007) and reversing or mirroring text
// (33011 in its sub-modes 33031-33033), driven through the real event road
// on the own fonts the build generated.
#include "text/reverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/text/drawn_strings.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"

namespace {

class Reverse : public DrawnStrings {
protected:
    static std::string codes() {
        std::string s;
        for (INSERT* i : inserts_in(&draw_list)) s += static_cast<char>(i->code);
        return s;
    }
    static void set_all_selected(bool on) {
        for (ENODE* e = draw_list.first; e; e = e->next)
            e->flags = on ? (e->flags | EF_SELECTED) : (e->flags & ~static_cast<uint32_t>(EF_SEL_MASK));
    }
    static std::vector<int> ids() {
        std::vector<int> v;
        for (INSERT* i : inserts_in(&draw_list)) v.push_back(i->id);
        return v;
    }
};

}  // namespace

// "XYZ" (a line, or a column) reversed reads "ZYX" on one horizontal line
// from X's old base point; the list nodes keep their entity ids while the
// characters change places; undo brings the string back.
TEST_F(Reverse, StringReversedFromItsOldStart) {
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "column" : "line");
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
        std::vector<INSERT*> s = add_string("XYZ", -100, 20, vertical);
        const DPT x_base{s[0]->x, s[0]->y};
        const std::vector<int> ids_before = ids();
        reverse_mode = ID_SHAPE_REVERSE_STRING;
        ASSERT_EQ(d_.start(ID_SHAPE_REVERSE), 0);
        pick(s[1]);
        d_.enter();
        EXPECT_EQ(codes(), "ZYX");
        EXPECT_EQ(ids(), ids_before);
        const std::vector<INSERT*> now = inserts_in(&draw_list);
        EXPECT_NEAR(now[0]->x, x_base.x, 0.1 * 40);  // kerned from the base point
        for (INSERT* i : now) {
            EXPECT_EQ(i->y, x_base.y);
            EXPECT_EQ(i->flags & EF_SEL_MASK, 0u);
        }
        EXPECT_LT(now[0]->x, now[1]->x);
        EXPECT_LT(now[1]->x, now[2]->x);
        EXPECT_EQ(cur_cmd, ID_SHAPE_REVERSE);
        d_.esc();
        ASSERT_EQ(undo_last(d_.dc()), 1);
        EXPECT_EQ(codes(), "XYZ");
        EXPECT_EQ(inserts_in(&draw_list)[2]->x, s[2]->x);
    }
}

// Mirroring left to right gives negative x scales with the rotation kept,
// top to bottom a rotation of pi as well; both keep the selection's box,
// swap an arc's direction, and twice give every character back its scales
// and rotation.
TEST_F(Reverse, MirrorInTheSelectionBox) {
    const struct {
        int mode;
        float angle_once;
    } cases[] = {{ID_SHAPE_REVERSE_HOR, 0.0f}, {ID_SHAPE_REVERSE_VERT, static_cast<float>(GEOM_PI)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        std::vector<INSERT*> s = add_string("AB", -100, 20);
        SNODE* arc = new_arc_xy(&draw_list, ET_ARC_CCW, -20, 20, -40, 40, -40, 20);
        stamp_ehead_record(&draw_list);
        undo_clear_keep_ids();
        double x0, y0, x1, y1;
        set_all_selected(true);
        ext_of_selected(&draw_list, &x0, &y0, &x1, &y1);
        set_all_selected(false);
        reverse_mode = c.mode;
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            for (INSERT* i : s) preselect(i);
            preselect(arc);
            ASSERT_EQ(d_.start(ID_SHAPE_REVERSE), 0);
            EXPECT_EQ(count_selected(&draw_list), 0);
            for (INSERT* i : s) {
                EXPECT_FLOAT_EQ(i->xscale, round == 1 ? -40.0f : 40.0f);
                EXPECT_NEAR(i->angle, round == 1 ? c.angle_once : 0.0f, 1e-6);
                EXPECT_FLOAT_EQ(i->yscale, 40.0f);
            }
            EXPECT_EQ(arc->type, round == 1 ? ET_ARC_CW : ET_ARC_CCW);
            double a0, b0, a1, b1;
            set_all_selected(true);
            ext_of_selected(&draw_list, &a0, &b0, &a1, &b1);
            set_all_selected(false);
            EXPECT_NEAR(a0, x0, 1e-3);
            EXPECT_NEAR(b0, y0, 1e-3);
            EXPECT_NEAR(a1, x1, 1e-3);
            EXPECT_NEAR(b1, y1, 1e-3);
            d_.esc();
        }
    }
}

// Picking the third of five characters moves the third to the fifth; the
// first two stay and the string keeps its id.
TEST_F(Reverse, MoveStringTakesTheTail) {
    std::vector<INSERT*> s = add_string("ABCDE", -150, 0);
    std::vector<DPT> before;
    for (INSERT* i : s) before.push_back(DPT{i->x, i->y});
    const uint32_t id = s[0]->group;
    ASSERT_EQ(d_.start(ID_SHAPE_MOVE_STRING), 0);
    pick(s[2]);
    EXPECT_EQ(count_selected(&draw_list), 3);
    d_.enter();
    d_.enter("0,0");
    d_.move(20, 20);
    d_.enter("15,-30");
    for (size_t k = 0; k < s.size(); ++k) {
        const double dx = k >= 2 ? 15 : 0, dy = k >= 2 ? -30 : 0;
        EXPECT_NEAR(s[k]->x, before[k].x + dx, 1e-9) << k;
        EXPECT_NEAR(s[k]->y, before[k].y + dy, 1e-9) << k;
        EXPECT_EQ(s[k]->group, id);
    }
    EXPECT_EQ(cur_cmd, ID_SHAPE_MOVE_STRING);
    EXPECT_EQ(count_selected(&draw_list), 0);
    d_.esc();
    ASSERT_EQ(undo_last(d_.dc()), 1);
    EXPECT_EQ(s[4]->x, before[4].x);
}
