// The selection menu's commands (all, last, previous, invert, by line type)
// while an editing command selects, driven as the operator drives them:
// the command started, shapes clicked on the view, the menu item chosen,
// Enter and typed points.  They take what a click or a window may take:
// never a shape on a locked, point-only or hidden layer.
#include <gtest/gtest.h>

#include <QDialog>
#include <QListWidget>
#include <string>
#include <vector>

#include "app/selectby.h"
#include "app/viewcmds.h"
#include "commands/commands.h"
#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/undo.h"
#include "platform/encoding.h"
#include "platform/qt/dlgutil.h"
#include "tests/support/cmd_driver.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/selectby_logic.h"

namespace {

// Five lines on layer "0" (y = 0, 5, .. 20) and one line on each of a
// locked layer "LOCK", a point-only layer "PT" and a hidden layer "OFF"
// (y = 25, 30, 35), all from x = 0 to 20.
class SelectCommands : public ::testing::Test {
protected:
    void SetUp() override {
        install_point_input();
        autosnap_hooks() = AutoSnapHooks{};
        install_draw_commands();
        install_view_commands();
        reset_layers();
        lock_ = layer_table.Add("LOCK", LAYER_LOCK, 3, 0);
        point_ = layer_table.Add("PT", LAYER_POINT, 4, 0);
        off_ = layer_table.Add("OFF", LAYER_OFF, 5, 0);
        set_test_view(-20, -10, 60, 50);
    }
    void TearDown() override {
        autosnap_hooks() = AutoSnapHooks{};
        undo_clear();
    }
    // The drawing: five lines on "0", then the others in the given order.
    void draw(const std::vector<int>& others) {
        for (int i = 0; i < 5; ++i) zero_.push_back(line(0, 5.0 * i));
        for (int layer : others) {
            const double y = layer == lock_ ? 25 : layer == point_ ? 30 : 35;
            (layer == lock_ ? locked_ : layer == point_ ? pointed_ : hidden_) = line(layer, y);
        }
    }
    static SNODE* line(int layer, double y) {
        SNODE* s = new_line_xy(&draw_list, 0, y, 20, y);
        s->layer = static_cast<uint8_t>(layer);
        stamp_new(s);
        undo_next_serial();
        return s;
    }
    // A selection menu item, as the operator chooses it: only while the
    // menu offers it.
    static void choose(CmdDriver& d, int id) {
        bool enabled = false;
        ASSERT_TRUE(view_cmd_update(id, &enabled, nullptr)) << id;
        ASSERT_TRUE(enabled) << id;
        EXPECT_EQ(view_cmd_handle(id, d.dc()), 1) << id;
    }
    static bool in_drawing(const ENODE* e) {
        for (const ENODE* x = draw_list.first; x; x = x->next)
            if (x == e) return true;
        return false;
    }
    int lock_ = -1, point_ = -1, off_ = -1;
    std::vector<SNODE*> zero_;
    SNODE* locked_ = nullptr;
    SNODE* pointed_ = nullptr;
    SNODE* hidden_ = nullptr;
};

// Move with two of the five picked, then invert: the other three of layer
// "0" move, and nothing of the locked, point-only or hidden layer does.
TEST_F(SelectCommands, InvertInMoveLeavesLockedPointOnlyAndHiddenShapes) {
    draw({lock_, point_, off_});
    CmdDriver d;
    d.start(ID_EDIT_MOVE);
    ASSERT_EQ(cur_cmd, ID_EDIT_MOVE);
    d.click(10, 0);
    d.click(10, 5);
    choose(d, ID_SELECT_INVERT);
    d.enter();
    d.enter("0,0");
    d.enter("5,0");
    EXPECT_EQ(cur_cmd, 0);
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(zero_[i]->sp.x, i < 2 ? 0 : 5) << "line " << i;
    EXPECT_DOUBLE_EQ(locked_->sp.x, 0);
    EXPECT_DOUBLE_EQ(pointed_->sp.x, 0);
    EXPECT_DOUBLE_EQ(hidden_->sp.x, 0);
}

// Erase with select all, select last (the locked line drawn last), select
// previous (the last command's selection, whose layer was locked since)
// and select by line type (every type ticked): the layer-"0" lines go, the
// others stay.
TEST_F(SelectCommands, EraseTakesNothingOfLockedPointOnlyOrHiddenLayers) {
    struct Case {
        const char* what;
        int id;
        bool zero_erased;  // whether the lines of layer "0" go
    };
    const Case cases[] = {
        {"select all", ID_SELECT_ALL, true},
        {"select last", ID_SELECT_LAST, false},
        {"select previous", ID_SELECT_PREVIOUS, true},
        {"select by line type", ID_SELECT_BYLTYPE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_layers();
        lock_ = layer_table.Add("LOCK", LAYER_LOCK, 3, 0);
        point_ = layer_table.Add("PT", LAYER_POINT, 4, 0);
        off_ = layer_table.Add("OFF", LAYER_OFF, 5, 0);
        zero_.clear();
        draw({point_, off_, lock_});
        CmdDriver d;
        if (c.id == ID_SELECT_PREVIOUS) {
            // The last command moved everything with a window while every
            // layer was on; then three layers were locked, made point-only
            // and hidden.
            for (int l : {lock_, point_, off_}) layer_table.SetState(l, LAYER_ON);
            d.start(ID_EDIT_MOVE);
            d.click(-10, -5);
            d.click(40, 45);
            d.enter();
            d.enter("0,0");
            d.enter("0,0");
            ASSERT_EQ(cur_cmd, 0);
            layer_table.SetState(lock_, LAYER_LOCK);
            layer_table.SetState(point_, LAYER_POINT);
            layer_table.SetState(off_, LAYER_OFF);
        }
        set_modal_hook([](QDialog& dlg) {
            auto& lt = static_cast<CSelByLtypeDlg&>(dlg);
            lt.SelectAll(true);
            lt.accept();
            return lt.result();
        });
        d.start(ID_EDIT_ERASE);
        ASSERT_EQ(cur_cmd, ID_EDIT_ERASE);
        choose(d, c.id);
        d.enter();
        set_modal_hook(nullptr);
        EXPECT_EQ(cur_cmd, 0);
        for (SNODE* z : zero_) EXPECT_EQ(in_drawing(z), !c.zero_erased);
        EXPECT_TRUE(in_drawing(locked_));
        EXPECT_TRUE(in_drawing(pointed_));
        EXPECT_TRUE(in_drawing(hidden_));
        undo_clear();
        sel_free_all();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
    }
}

// The rule itself, for the five commands' marking functions: a layer that
// is on is taken, a hidden one never; a locked or point-only one only while
// the running command lets picks take them (as the change command does).
TEST_F(SelectCommands, LockedAndPointOnlyLayersOnlyWhereTheCommandAllowsThem) {
    struct Case {
        int state;
        int locked_ok;
        bool taken;
    };
    const Case cases[] = {
        {LAYER_ON, 0, true},    {LAYER_LOCK, 0, false}, {LAYER_POINT, 0, false}, {LAYER_OFF, 0, false},
        {LAYER_ON, 1, true},    {LAYER_LOCK, 1, true},  {LAYER_POINT, 1, true},  {LAYER_OFF, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " locked ok " << c.locked_ok);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        sel_free_all();
        layer_table.SetState(lock_, c.state);
        SNODE* e = line(lock_, 25);
        pick_locked_ok = c.locked_ok;
        pick_add = 1;
        const auto taken = [&] {
            const bool t = (e->flags & (EF_PICK | EF_PICK2)) == EF_PICK || (e->flags & EF_SEL_MASK) == EF_SELECTED;
            e->flags &= ~0xFu;
            return t;
        };
        mark_all_pickable(&draw_list);
        EXPECT_EQ(taken(), c.taken) << "all";
        select_last_entity(&draw_list);
        EXPECT_EQ(taken(), c.taken) << "last";
        invert_selection(&draw_list, nullptr);
        EXPECT_EQ(taken(), c.taken) << "invert";
        sel_clear(&sel_set);
        sel_add(&sel_set, e);
        mark_picks_from_sel_set(&draw_list);
        EXPECT_EQ(taken(), c.taken) << "previous";
        sel_clear(&sel_set);
        pick_locked_ok = 0;
    }
}

}  // namespace
