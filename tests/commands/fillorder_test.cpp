#include "commands/fillorder.h"

#include <gtest/gtest.h>

#include <string>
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
#include "view/workarea.h"

namespace {

class FillOrderCmd : public DrawCmd {
protected:
    void SetUp() override {
        DrawCmd::SetUp();
        reset_layers();
        clear();
    }
    void TearDown() override {
        clear();
        DrawCmd::TearDown();
    }
    static void clear() {
        sel_free_all();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
    // The work-area frame (when asked for) and five lines A..E, each line
    // named by its height: A at 5, B at 10 ... E at 25.
    static void build(bool frame) {
        if (frame) {
            add_bound_pline(0, 0, 50, 35);
            stamp_new(draw_list.last);
            undo_next_serial();
        }
        for (int i = 1; i <= 5; ++i) {
            stamp_new(new_line_xy(&draw_list, 10, 5 * i, 40, 5 * i));
            undo_next_serial();
        }
    }
    // The order of the drawing by names, the frame as '#'.
    static std::string order() {
        std::string s;
        for (ENODE* e = draw_list.first; e; e = e->next)
            s += e->type == ET_PLINE ? '#' : static_cast<char>('A' + static_cast<int>(as_seg(e)->sp.y / 5) - 1);
        return s;
    }
    static bool ids_ascend() {
        for (ENODE* e = draw_list.first; e && e->next; e = e->next)
            if (e->next->id <= e->id) return false;
        return true;
    }
    static ENODE* named(char c) {
        for (ENODE* e = draw_list.first; e; e = e->next)
            if (e->type == ET_LINE && as_seg(e)->sp.y == 5.0 * (c - 'A' + 1)) return e;
        return nullptr;
    }
};

// Each command on a preselection (in pick order), with the work-area frame
// first in the list: the new order, ids strictly ascending, and undo
// bringing the old order back; a command that has nothing to move records
// no undo step.
TEST_F(FillOrderCmd, MovesKeepIdsAscendingAndUndo) {
    struct Case {
        int id;
        bool frame;
        const char* picks;
        char ref;  // the picked reference of 34007/34008
        const char* after;
    } cases[] = {
        {ID_PAINT_UP, true, "B", 0, "#ACBDE"},
        {ID_PAINT_UP, true, "BC", 0, "#ADBCE"},
        {ID_PAINT_UP, true, "E", 0, "#ABCDE"},       // already in front
        {ID_PAINT_UP, true, "DE", 0, "#ABCDE"},
        {ID_PAINT_DOWN, true, "A", 0, "#ABCDE"},     // never behind the frame
        {ID_PAINT_DOWN, true, "BC", 0, "#BCADE"},
        {ID_PAINT_DOWN, false, "A", 0, "ABCDE"},
        {ID_PAINT_UPMOST, true, "CAB", 0, "#DECAB"},
        {ID_PAINT_DOWNMOST, true, "DB", 0, "#DBACE"},
        {ID_PAINT_DOWNMOST, false, "DB", 0, "ABCDE"},  // no frame, no move
        {ID_PAINT_REVERSE, true, "ABCDE", 0, "#EDCBA"},
        {ID_PAINT_REVERSE, true, "ACE", 0, "#EBCDA"},
        {ID_PAINT_BEFORE_OBJECT, true, "A", 'C', "#BCADE"},
        {ID_PAINT_BEFORE_OBJECT, true, "B", 'E', "#ACDEB"},
        {ID_PAINT_AFTER_OBJECT, true, "E", 'B', "#AEBCD"},
        {ID_PAINT_AFTER_OBJECT, true, "DE", 'A', "#DEABC"},
        // Behind the first entity of a drawing without a frame: its start.
        {ID_PAINT_AFTER_OBJECT, false, "CE", 'A', "CEABD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.picks);
        build(c.frame);
        const std::string before = order();
        CmdDriver d;
        for (const char* p = c.picks; *p; ++p) sel_add(&pick_list, named(*p));
        const int steps = can_undo();
        d.start(c.id);
        if (c.ref) {
            EXPECT_EQ(cur_cmd, c.id);
            d.click(25, 5.0 * (c.ref - 'A' + 1));
        }
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(order(), c.after);
        EXPECT_TRUE(ids_ascend());
        for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
        if (before == c.after) {
            EXPECT_EQ(can_undo(), steps) << "no step";
        } else {
            EXPECT_EQ(undo_last(d.dc()), 1);
            EXPECT_EQ(order(), before);
            EXPECT_TRUE(ids_ascend());
        }
        clear();
    }
}

// The selection step: picks logged in pick order, Enter runs the move.
TEST_F(FillOrderCmd, PicksThenEnter) {
    build(true);
    CmdDriver d;
    d.start(ID_PAINT_UPMOST);
    EXPECT_EQ(cur_cmd, ID_PAINT_UPMOST);
    for (char c : std::string("CAB")) d.click(25, 5.0 * (c - 'A' + 1));
    d.enter();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(order(), "#DECAB");
    EXPECT_TRUE(ids_ascend());
}

// swap_entities: neighbours either way round, apart, at the list's ends.
TEST_F(FillOrderCmd, SwapEntities) {
    struct Case {
        char a, b;
        const char* after;
    } cases[] = {{'A', 'B', "BACDE"}, {'B', 'A', "BACDE"}, {'A', 'E', "EBCDA"}, {'B', 'D', "ADCBE"}, {'A', 'A', "ABCDE"}};
    for (const Case& c : cases) {
        build(false);
        EXPECT_EQ(swap_entities(&draw_list, named(c.a), named(c.b)), c.a != c.b ? 1 : 0);
        EXPECT_EQ(order(), c.after);
        EXPECT_EQ(draw_list.no, 5);
        EXPECT_EQ(draw_list.first->prev, nullptr);
        EXPECT_EQ(draw_list.last->next, nullptr);
        clear();
    }
}

}  // namespace
