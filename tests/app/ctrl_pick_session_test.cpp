// The Ctrl key in the started program: a character clicked with Ctrl held
// (the key pressed on the view, then the click) takes its whole string, and
// a character of the string on a locked layer is not taken along; a window
// at rest and a pick in a command take whole strings the same way; grips
// dragged while scaling or positioning go by whole multiples of the box.
#include <QAction>
#include <QTest>
#include <cmath>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "started_frame.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"

namespace {

class CtrlPickSession : public StartedFrame {
protected:
    void SetUp() override {
        StartedFrame::SetUp();
        if (!startup_done) app_idle(0);
        settle();
    }
    // "ABCD" typed with the text command at p; its characters.
    std::vector<INSERT*> typed_at(DPT p) {
        command(ID_TEXT_DTEXT);
        EXPECT_EQ(cur_cmd, ID_TEXT_DTEXT);
        type(point_text(p).c_str());
        QTest::keyClicks(view_, "ABCD");
        key(Qt::Key_Escape);
        EXPECT_EQ(cur_cmd, 0);
        std::vector<INSERT*> chars;
        for (ENODE* e = draw_list.first; e; e = e->next)
            if (e->type == ET_INSERT) chars.push_back(as_insert(e));
        return chars;
    }
    // A point on the ink of a character: the start of its glyph's first
    // member, placed.
    static DPT on_glyph(const INSERT* i) {
        const BLOCK* b = resolve_block(i->block);
        const ENODE* m = b ? b->members.first : nullptr;
        DPT p{0.5, 0.5};
        if (m && m->type == ET_PLINE)
            p = as_pline(m)->sp;
        else if (m && m->type <= ET_ARC_CCW)
            p = as_seg(m)->sp;
        XFORM x;
        insert_xform(i, &x);
        DPT out;
        xform_apply_pt(p, &x, &out);
        return out;
    }
    // Ctrl pressed on the view, a click on the character, Ctrl released.
    void ctrl_click(const INSERT* i) { ctrl_click_at(on_glyph(i)); }
    // The same at a world point, or a plain click there.
    void ctrl_click_at(DPT p, bool ctrl = true) {
        const QPoint at = dev(p);
        QTest::mouseMove(view_->viewport(), at);
        if (ctrl) QTest::keyPress(view_, Qt::Key_Control, Qt::ControlModifier);
        QTest::mouseClick(view_->viewport(), Qt::LeftButton, ctrl ? Qt::ControlModifier : Qt::NoModifier, at);
        if (ctrl) QTest::keyRelease(view_, Qt::Key_Control, Qt::NoModifier);
        settle();
    }
    static std::vector<int> states(const std::vector<INSERT*>& chars) {
        std::vector<int> v;
        for (const INSERT* c : chars) v.push_back(static_cast<int>(c->flags & EF_SEL_MASK));
        return v;
    }
};

}  // namespace

TEST_F(CtrlPickSession, CtrlClickTakesTheWholeStringButNotItsLockedCharacter) {
    const std::vector<INSERT*> chars = typed_at(at(0.3, 0.5));
    ASSERT_EQ(chars.size(), 4u);

    // Without Ctrl a click takes the one character.
    click(on_glyph(chars[1]));
    EXPECT_EQ(states(chars), (std::vector<int>{0, 1, 0, 0}));
    key(Qt::Key_Escape);
    EXPECT_EQ(states(chars), (std::vector<int>{0, 0, 0, 0}));

    ctrl_click(chars[1]);
    EXPECT_EQ(states(chars), (std::vector<int>{1, 1, 1, 1}));
    key(Qt::Key_Escape);

    // "C" on a locked layer stays out of the string Ctrl takes.
    chars[2]->layer = 3;
    layer_table.SetState(3, LAYER_LOCK);
    ctrl_click(chars[0]);
    EXPECT_EQ(states(chars), (std::vector<int>{1, 1, 0, 1}));
    key(Qt::Key_Escape);
    layer_table.SetState(3, LAYER_ON);
}

namespace {

const int kProtectedStates[] = {LAYER_LOCK, LAYER_POINT, LAYER_OFF};

const char* state_name(int s) { return s == LAYER_LOCK ? "locked" : s == LAYER_POINT ? "point-only" : "hidden"; }

// Layer "1", to be locked, made point-only or hidden.
constexpr int kLayer = 3;

struct LayerBack {
    ~LayerBack() { layer_table.SetState(kLayer, LAYER_ON); }
};

}  // namespace

// Every road on which Ctrl takes a whole string keeps to the layer rule:
// with "C" on a locked, point-only or hidden layer, a Ctrl+click at rest, a
// Ctrl+window at rest over "A" alone and a Ctrl+pick while Move selects take
// "A", "B" and "D" and never "C".
TEST_F(CtrlPickSession, CtrlRoadsLeaveTheCharacterOnAProtectedLayer) {
    const std::vector<INSERT*> chars = typed_at(at(0.3, 0.5));
    ASSERT_EQ(chars.size(), 4u);
    chars[2]->layer = kLayer;
    LayerBack back;
    const std::vector<int> taken{1, 1, 0, 1};
    const double px = (view_right - view_left) / view_->canvas().width();
    for (int state : kProtectedStates) {
        SCOPED_TRACE(state_name(state));
        layer_table.SetState(kLayer, state);
        settle();

        ctrl_click(chars[0]);
        EXPECT_EQ(states(chars), taken) << "Ctrl+click at rest";
        key(Qt::Key_Escape);
        ASSERT_EQ(states(chars), (std::vector<int>{0, 0, 0, 0}));

        // A window from below left of "A" to just past its upper right,
        // both corners given with Ctrl held: it holds "A" alone.
        const INSERT* a = chars[0];
        const DPT lo{a->box[0] - 10 * px, a->box[1] - 10 * px}, hi{a->box[2] + px, a->box[3] + 10 * px};
        ASSERT_LT(hi.x, chars[1]->box[2]);
        ctrl_click_at(lo);
        ctrl_click_at(hi);
        EXPECT_EQ(states(chars), taken) << "Ctrl+window at rest";
        key(Qt::Key_Escape);
        ASSERT_EQ(states(chars), (std::vector<int>{0, 0, 0, 0}));

        command(ID_EDIT_MOVE);
        ASSERT_EQ(cur_cmd, ID_EDIT_MOVE);
        ctrl_click(chars[3]);
        EXPECT_EQ(states(chars), taken) << "Ctrl+pick in Move";
        key(Qt::Key_Escape);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(states(chars), (std::vector<int>{0, 0, 0, 0}));
    }
}

// A grip of the box dragged while scaling (both box variants) or
// positioning, dropped at 1.7 widths and 1.2 heights from the fixed corner:
// with Ctrl held the box goes to whole multiples (a proportional box to
// twice its size, the others to twice the width and the same height);
// without Ctrl it goes where it was dropped.
TEST_F(CtrlPickSession, GripsGoByWholeMultiplesOfTheBoxWithCtrlHeld) {
    const struct {
        const char* name;
        int item;  // the menu item that starts the command
        bool ctrl;
        double kx, ky;  // the new box, in widths and heights from the fixed corner
    } cases[] = {
        {"scale, separate factors, Ctrl", ID_EDIT_SCALE_DBOX, true, 2, 1},
        {"scale, separate factors", ID_EDIT_SCALE_DBOX, false, 1.7, 1.2},
        {"scale, proportional, Ctrl", ID_EDIT_SCALE_SBOX, true, 2, 2},
        {"scale, proportional", ID_EDIT_SCALE_SBOX, false, 1.7, 1.7},
        {"position, Ctrl", ID_EDIT_POSITION, true, 2, 1},
        {"position", ID_EDIT_POSITION, false, 1.7, 1.2},
    };
    const double w = (view_right - view_left) * 0.05, h = (view_top - view_bottom) * 0.05;
    const double px = (view_right - view_left) / view_->canvas().width();
    double fx = 0.04;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DPT a = at(fx, 0.3), b{a.x + w, a.y + h};
        fx += 0.16;
        command(ID_DRAW_RECTANGLE);
        type(point_text(a).c_str());
        type(point_text(b).c_str());
        key(Qt::Key_Escape);
        ASSERT_EQ(draw_list.last->type, ET_PLINE);
        const int id = draw_list.last->id;
        // The rectangle's node as it is now: a change puts a new one in its place.
        auto rect = [id]() -> const PNODE* {
            for (ENODE* e = draw_list.first; e; e = e->next)
                if (e->id == id) return as_pline(e);
            return nullptr;
        };
        click(DPT{a.x + w / 3, a.y});
        ASSERT_EQ(rect()->flags & EF_SEL_MASK, 1u);

        QAction* item = frame_->action(c.item);
        ASSERT_NE(item, nullptr);
        frame_->updateUi();
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        settle();
        click(b);  // the upper right grip; the lower left corner stays
        const DPT to{a.x + 1.7 * w, a.y + 1.2 * h};
        move(DPT{a.x + 1.3 * w, a.y + 1.1 * h});
        ctrl_click_at(to, c.ctrl);
        const PNODE* p = rect();
        ASSERT_NE(p, nullptr);
        const double tol = c.ctrl ? 1e-3 : 2 * px;
        EXPECT_NEAR(p->box[0], a.x, 1e-3);
        EXPECT_NEAR(p->box[1], a.y, 1e-3);
        EXPECT_NEAR(p->box[2], a.x + c.kx * w, tol);
        EXPECT_NEAR(p->box[3], a.y + c.ky * h, tol);
        key(Qt::Key_Escape);
        key(Qt::Key_Escape);
        EXPECT_EQ(cur_cmd, 0);
    }
}
