// The editing commands of the Edit menu and toolbar in the started program:
// each started from its menu item and from its toolbar button with
// synthetic presses, driven by presses on the view, and the canvas left
// without a pixel of a drag image.
#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <cmath>

#include "started_frame.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"

namespace {

using EditSession = StartedFrame;

// The cross marks at accepted points are off while it lives: they are no
// drag image, and a full redraw does not show them.
struct NoBlips {
    NoBlips() { set_blip_mode_fn(+[] { return 0; }); }
    ~NoBlips() { set_blip_mode_fn(nullptr); }
};

constexpr int kEditToolbar = 162;

struct Start {
    const char* name;
    bool button;  // the toolbar button, else the menu item
};
constexpr Start kStarts[] = {{"toolbar button", true}, {"menu item", false}};

// The lines of the drawing, the work-area frame left out.
std::vector<SNODE*> lines() {
    std::vector<SNODE*> v;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_LINE) v.push_back(as_seg(e));
    return v;
}

}  // namespace

class EditSessionTest : public EditSession {
protected:
    // Starts a command as the operator does: a press on its Edit toolbar
    // button, or its menu item.
    void start(int id, bool button) {
        if (button) {
            auto* tb = frame_->findChild<QToolBar*>(QString::number(kEditToolbar));
            ASSERT_NE(tb, nullptr);
            QAction* a = nullptr;
            for (QAction* x : tb->actions())
                if (x->data().toInt() == id) a = x;
            ASSERT_NE(a, nullptr) << id;
            frame_->updateUi();
            ASSERT_TRUE(a->isEnabled()) << id;
            QTest::mouseClick(tb->widgetForAction(a), Qt::LeftButton);
        } else {
            QAction* a = frame_->action(id);
            ASSERT_NE(a, nullptr) << id;
            frame_->updateUi();
            ASSERT_TRUE(a->isEnabled()) << id;
            a->trigger();
        }
        settle();
    }
    // A line drawn and then picked while idle.
    SNODE* picked_line(DPT a, DPT b) {
        draw_line(a, b);
        SNODE* l = lines().back();
        click(DPT{(a.x + b.x) / 2, (a.y + b.y) / 2});
        EXPECT_EQ(l->flags & EF_SEL_MASK, 1u);
        return l;
    }
    double px() const { return (view_right - view_left) / view_->canvas().width(); }
};

// Rotate: the base point and the angle given by presses, the drag image
// following the mouse; answered with Enter the line turns in place.
// Mirror: answered "N" a mirrored copy is added.  Neither leaves a pixel of
// its drag image.
TEST_F(EditSessionTest, RotateAndMirrorFromButtonAndMenu) {
    NoBlips no_blips;
    double fx = 0.15;  // each run on a part of the view of its own
    for (const Start& s : kStarts) {
        SCOPED_TRACE(s.name);
        const DPT a = at(fx, 0.5), b = at(fx + 0.2, 0.5);
        SNODE* l = picked_line(a, b);
        const double len = b.x - a.x;
        start(ID_EDIT_ROTATE, s.button);
        ASSERT_EQ(cur_cmd, ID_EDIT_ROTATE);
        click(a);
        move(at(fx + 0.1, 0.6));
        move(at(fx, 0.8));
        click(at(fx, 0.8));
        type("");
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_NEAR(l->ep.x, a.x, 2 * px());
        EXPECT_NEAR(l->ep.y, a.y + len, 2 * px());
        EXPECT_TRUE(canvas_is_full_redraw());

        click(DPT{a.x, a.y + len / 2});
        ASSERT_EQ(l->flags & EF_SEL_MASK, 1u);
        const size_t before = lines().size();
        start(ID_EDIT_MIRROR, s.button);
        ASSERT_EQ(cur_cmd, ID_EDIT_MIRROR);
        click(a);
        move(at(fx + 0.2, 0.6));
        move(at(fx + 0.3, 0.5));
        click(at(fx + 0.3, 0.5));
        type("n");
        EXPECT_EQ(cur_cmd, 0);
        ASSERT_EQ(lines().size(), before + 1);
        const SNODE* m = lines().back();
        EXPECT_NEAR(m->ep.y, a.y - len, 2 * px());
        EXPECT_EQ(l->flags & EF_SEL_MASK, 0u);
        EXPECT_TRUE(canvas_is_full_redraw());
        EXPECT_EQ(undo_last(nullptr), 1);
        EXPECT_EQ(lines().size(), before);
        view_->invalidate();
        settle();
        fx += 0.45;
    }
}

// Copy from its toolbar button: F1 in the selection step pops menu 355 up
// with the current variant checked; switching to the rectangular array there
// keeps what was picked, and the array is made.  Then a single copy from
// its menu item, placed by presses: the canvas keeps no drag image.
TEST_F(EditSessionTest, CopyVariantsFromTheHelpMenuButtonAndMenu) {
    NoBlips no_blips;
    const DPT a = at(0.2, 0.3), b = at(0.3, 0.3);
    draw_line(a, b);
    SNODE* l = lines().back();
    start(ID_EDIT_COPY, true);
    ASSERT_EQ(cur_cmd, ID_EDIT_COPY);
    click(DPT{(a.x + b.x) / 2, a.y});
    ASSERT_EQ(l->flags & EF_SEL_MASK, 1u);
    key(Qt::Key_F1);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    for (int i = 0; i < 3; ++i) {
        QAction* x = menu->actions().at(i);
        EXPECT_EQ(x->objectName().toInt(), ID_EDIT_COPY_SINGLE + i);
        EXPECT_EQ(x->isChecked(), i == 0);
    }
    menu->actions().at(1)->trigger();
    menu->close();
    settle();
    EXPECT_EQ(cur_cmd, ID_EDIT_COPY);
    EXPECT_EQ(copy_mode, ID_EDIT_COPY_ARRAY);
    EXPECT_EQ(l->flags & EF_SEL_MASK, 1u);
    EXPECT_TRUE(frame_->promptText().startsWith(QString::fromUtf8("複製(陣列複製)"))) << frame_->promptText().toStdString();
    const size_t before = lines().size();
    type("");  // the selection ends
    type("1");
    type("3");
    const double step = (b.x - a.x) * 1.5;
    type(std::to_string(step).c_str());
    EXPECT_EQ(cur_cmd, 0);
    ASSERT_EQ(lines().size(), before + 2);
    EXPECT_NEAR(lines().back()->sp.x, a.x + 2 * step, 1e-6);
    EXPECT_TRUE(canvas_is_full_redraw());

    click(DPT{(a.x + b.x) / 2, a.y});
    ASSERT_EQ(l->flags & EF_SEL_MASK, 1u);
    start(ID_EDIT_COPY_SINGLE, false);
    ASSERT_EQ(cur_cmd, ID_EDIT_COPY);
    EXPECT_EQ(copy_mode, ID_EDIT_COPY_SINGLE);
    click(a);
    move(at(0.3, 0.5));
    move(at(0.5, 0.7));
    click(at(0.5, 0.7));
    EXPECT_EQ(cur_cmd, 0);
    ASSERT_EQ(lines().size(), before + 3);
    EXPECT_NEAR(lines().back()->sp.y, at(0.5, 0.7).y, 2 * px());
    EXPECT_EQ(l->flags & EF_SEL_MASK, 0u);
    EXPECT_TRUE(canvas_is_full_redraw());
}

// Scale and position from their toolbar buttons and menu items: a grip of
// the selection box dragged (the current variant, 33264), one factor typed
// (the menu's first variant), and the position frame moved by its band;
// each leaves the canvas as a full redraw shows it.
TEST_F(EditSessionTest, ScaleAndPositionFromButtonAndMenu) {
    NoBlips no_blips;
    // Each run on a part of the work area of its own: erasing a shape in the
    // background colour would cut the work-area frame where it crossed it.
    double fx = 0.1;
    for (const Start& s : kStarts) {
        SCOPED_TRACE(s.name);
        const DPT a = at(fx, 0.35), b = at(fx + 0.1, 0.45);
        command(ID_DRAW_RECTANGLE);
        type(point_text(a).c_str());
        type(point_text(b).c_str());
        key(Qt::Key_Escape);
        const PNODE* r = as_pline(draw_list.last);
        ASSERT_EQ(r->type, ET_PLINE);
        const int id = r->id;
        auto rect = [id]() -> const PNODE* {
            for (ENODE* e = draw_list.first; e; e = e->next)
                if (e->id == id) return as_pline(e);
            return nullptr;
        };
        auto box = [&]() {
            EBOX bx;
            bx.add(rect()->box[0], rect()->box[1]);
            bx.add(rect()->box[2], rect()->box[3]);
            return bx;
        };
        const DPT edge{(a.x + b.x) / 2 + (b.x - a.x) / 5, a.y};
        click(edge);
        ASSERT_EQ(rect()->flags & EF_SEL_MASK, 1u);
        if (s.button) {
            EXPECT_EQ(scale_mode, ID_EDIT_SCALE_DBOX);
            start(ID_EDIT_SCALE, true);
            ASSERT_EQ(cur_cmd, ID_EDIT_SCALE);
            const DPT to{b.x + (b.x - a.x), b.y + (b.y - a.y) / 2};
            click(b);  // grip 4
            move(at(fx + 0.15, 0.42));
            move(to);
            click(to);
            EXPECT_NEAR(box().max_x, to.x, 2 * px());
            EXPECT_NEAR(box().max_y, to.y, 2 * px());
        } else {
            start(ID_EDIT_SCALE_SAME, false);
            ASSERT_EQ(cur_cmd, ID_EDIT_SCALE);
            EXPECT_TRUE(frame_->promptText().startsWith(QString::fromUtf8("縮放(等比例)")))
                << frame_->promptText().toStdString();
            click(a);
            type("2");
            EXPECT_NEAR(box().max_x, a.x + 2 * (b.x - a.x), 4 * px());  // about the clicked corner
        }
        EXPECT_EQ(cur_cmd, ID_EDIT_SCALE);
        key(Qt::Key_Escape);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_TRUE(canvas_is_full_redraw());

        click(edge);
        ASSERT_EQ(rect()->flags & EF_SEL_MASK, 1u);
        start(ID_EDIT_POSITION, s.button);
        ASSERT_EQ(cur_cmd, ID_EDIT_POSITION);
        const double left = box().min_x;
        click(edge);  // the band
        move(at(fx + 0.3, 0.45));
        move(at(fx + 0.35, 0.4));
        const DPT to{edge.x + (b.x - a.x), edge.y};
        move(to);
        click(to);
        type("");
        EXPECT_NEAR(box().min_x, left + (b.x - a.x), 2 * px());
        EXPECT_EQ(cur_cmd, ID_EDIT_POSITION);
        key(Qt::Key_Escape);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_TRUE(canvas_is_full_redraw());
        fx += 0.45;
    }
}

// Move, explode and erase from their toolbar buttons and menu items, each
// on what was picked before: a rectangle moved by presses on the view,
// exploded into its four sides, one side erased.
TEST_F(EditSessionTest, MoveExplodeEraseFromButtonAndMenu) {
    NoBlips no_blips;
    double fx = 0.1;  // inside the work area, a part of it for each run
    for (const Start& s : kStarts) {
        SCOPED_TRACE(s.name);
        const DPT a = at(fx, 0.35), b = at(fx + 0.1, 0.45);
        command(ID_DRAW_RECTANGLE);
        type(point_text(a).c_str());
        type(point_text(b).c_str());
        key(Qt::Key_Escape);
        const size_t before = lines().size();
        const double w = b.x - a.x;
        click(DPT{a.x + w * 0.7, a.y});
        ASSERT_EQ(draw_list.last->flags & EF_SEL_MASK, 1u);
        start(ID_EDIT_MOVE, s.button);
        ASSERT_EQ(cur_cmd, ID_EDIT_MOVE);
        click(a);
        move(at(fx + 0.2, 0.5));
        move(at(fx + 0.25, 0.4));
        click(at(fx + 0.2, 0.35));
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_NEAR(as_pline(draw_list.last)->sp.x, at(fx + 0.2, 0.35).x, 2 * px());
        EXPECT_TRUE(canvas_is_full_redraw());

        const DPT a2 = at(fx + 0.2, 0.35);
        click(DPT{a2.x + w * 0.7, a2.y});
        ASSERT_EQ(draw_list.last->flags & EF_SEL_MASK, 1u);
        start(ID_EDIT_EXPLODE, s.button);
        EXPECT_EQ(cur_cmd, 0);
        ASSERT_EQ(lines().size(), before + 4);
        EXPECT_TRUE(canvas_is_full_redraw());

        click(DPT{a2.x + w * 0.7, a2.y});
        start(ID_EDIT_ERASE, s.button);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(lines().size(), before + 3);
        EXPECT_TRUE(canvas_is_full_redraw());
        fx += 0.45;
    }
}

// Break, trim and extend from the Edit toolbar and menu: enabled with
// something editable; trim by presses (the boundaries by a window, Enter,
// picks) takes the parts off the canvas; break and extend from the menu.
TEST_F(EditSessionTest, TrimBreakExtendByPresses) {
    NoBlips no_blips;
    const DPT l0 = at(0.2, 0.5), l1 = at(0.8, 0.5);
    const DPT b0 = at(0.4, 0.3), b1 = at(0.4, 0.7), c0 = at(0.6, 0.3), c1 = at(0.6, 0.7);
    draw_line(l0, l1);
    SNODE* target = lines().back();
    draw_line(b0, b1);
    draw_line(c0, c1);
    start(ID_EDIT_TRIM, true);
    ASSERT_EQ(cur_cmd, ID_EDIT_TRIM);
    // A window holding both boundaries whole and the line only in part.
    click(at(0.35, 0.25));
    move(at(0.65, 0.75));
    click(at(0.65, 0.75));
    key(Qt::Key_Return);
    ASSERT_EQ(cmd_step, 1);
    click(at(0.5, 0.5));
    key(Qt::Key_Return);
    EXPECT_EQ(cur_cmd, 0);
    // The middle is gone: two pieces of the line, nothing between them.
    std::vector<SNODE*> horizontal;
    for (SNODE* l : lines())
        if (std::fabs(l->sp.y - l0.y) < 1e-9 && std::fabs(l->ep.y - l0.y) < 1e-9) horizontal.push_back(l);
    ASSERT_EQ(horizontal.size(), 2u);
    EXPECT_NEAR(horizontal[0]->ep.x, b0.x, 1e-9);
    EXPECT_NEAR(horizontal[1]->sp.x, c0.x, 1e-9);
    EXPECT_EQ(inked_along(at(0.42, 0.5), at(0.58, 0.5), 10), 0);
    EXPECT_GE(inked_along(at(0.22, 0.5), at(0.38, 0.5), 10), 8);
    (void)target;

    // Break the left piece from the menu: picked at its middle, a point
    // near its start.
    start(ID_EDIT_BREAK, false);
    ASSERT_EQ(cur_cmd, ID_EDIT_BREAK);
    click(at(0.3, 0.5));
    click(at(0.25, 0.5));
    key(Qt::Key_Escape);
    EXPECT_EQ(inked_along(at(0.26, 0.5), at(0.29, 0.5), 6), 0);

    // Extend from the menu: the right piece up to a new boundary.
    const DPT e0 = at(0.9, 0.3), e1 = at(0.9, 0.7);
    draw_line(e0, e1);
    start(ID_EDIT_EXTEND, false);
    ASSERT_EQ(cur_cmd, ID_EDIT_EXTEND);
    click(at(0.9, 0.65));
    key(Qt::Key_Return);
    ASSERT_EQ(cmd_step, 1);
    click(at(0.75, 0.5));
    key(Qt::Key_Escape);
    EXPECT_EQ(cur_cmd, 0);
    SNODE* right = nullptr;
    for (SNODE* l : lines())
        if (std::fabs(l->sp.x - c0.x) < 1e-9 && std::fabs(l->sp.y - l0.y) < 1e-9) right = l;
    ASSERT_NE(right, nullptr);
    EXPECT_NEAR(right->ep.x, e0.x, 1e-9);
    EXPECT_GE(inked_along(at(0.82, 0.5), at(0.88, 0.5), 6), 4);
}
