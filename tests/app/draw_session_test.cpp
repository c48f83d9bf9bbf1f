// The drawing commands of the Draw menu and toolbar in the started program:
// enabled, driven by synthetic presses on the toolbar and the view, their
// mode menus popped up with F1, and the frame distance kept over a restart.
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "app/menutable.h"
#include "app/mvapp.h"
#include "platform/encoding.h"
#include "started_frame.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "text/layout.h"
#include "text/textcfg.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"

namespace {

using DrawSession = StartedFrame;

constexpr int kDrawCommands[] = {33101, 33103, 33104, 33105, 33106, 33107, 33109, 33110, 33111};

// The Draw toolbar's button of a command.
QAction* draw_button(CMainFrame* frame, int id) {
    auto* tb = frame->findChild<QToolBar*>("151");
    if (!tb) return nullptr;
    for (QAction* a : tb->actions())
        if (a->data().toInt() == id) return a;
    return nullptr;
}

QMenu* open_popup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// The cross marks at accepted points are off while it lives: they are no
// drag image, and a full redraw does not show them.
struct NoBlips {
    NoBlips() { set_blip_mode_fn(+[] { return 0; }); }
    ~NoBlips() { set_blip_mode_fn(nullptr); }
};

}  // namespace

TEST_F(DrawSession, MenuItemsAndButtonsAreEnabled) {
    frame_->updateUi();
    for (int id : kDrawCommands) {
        SCOPED_TRACE(id);
        ASSERT_NE(frame_->action(id), nullptr);
        QAction* b = draw_button(frame_, id);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->isEnabled());
    }
    for (int id : {33121, 33127, 33131, 33134, 33135, 33136, 33137}) EXPECT_TRUE(frame_->action(id)->isEnabled()) << id;
    // The menu items (the arc and the circle have submenus of modes).
    for (int id : {33101, 33105, 33106, 33107, 33109, 33110, 33111}) EXPECT_TRUE(frame_->action(id)->isEnabled()) << id;
}

// A rectangle and a three-point arc drawn from the toolbar buttons with
// presses on the view: inked on the canvas, and after ESC the canvas holds
// no pixel of a drag image.
TEST_F(DrawSession, RectangleAndArcFromTheToolbar) {
    NoBlips no_blips;
    QAction* rect = draw_button(frame_, 33110);
    ASSERT_NE(rect, nullptr);
    auto* tb = frame_->findChild<QToolBar*>("151");
    QTest::mouseClick(tb->widgetForAction(rect), Qt::LeftButton);
    settle();
    ASSERT_EQ(cur_cmd, 33110);
    const DPT a = at(0.2, 0.2), b = at(0.5, 0.4);
    click(a);
    move(at(0.45, 0.45));
    move(b);
    click(b);
    ASSERT_EQ(draw_list.no, 2);  // the work-area frame and the rectangle
    const PNODE* r = as_pline(draw_list.last);
    ASSERT_EQ(r->type, ET_PLINE);
    EXPECT_GT(inked_along(a, DPT{b.x, a.y}), 15);
    EXPECT_GT(inked_along(DPT{b.x, a.y}, b), 15);
    move(at(0.7, 0.7));  // a rubber rectangle of the next one
    click(at(0.6, 0.6));
    move(at(0.8, 0.9));
    key(Qt::Key_Escape);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_TRUE(canvas_is_full_redraw());

    arc_mode = 33121;
    QTest::mouseClick(tb->widgetForAction(draw_button(frame_, 33103)), Qt::LeftButton);
    settle();
    ASSERT_EQ(cur_cmd, 33103);
    const DPT s = at(0.3, 0.5), e = at(0.7, 0.5), m = at(0.5, 0.7);
    click(s);
    move(at(0.6, 0.55));
    click(e);
    move(at(0.5, 0.6));
    click(m);
    // From left to right over the top: clockwise.
    ASSERT_EQ(draw_list.last->type, ET_ARC_CW);
    const SNODE* arc = as_seg(draw_list.last);
    const double px = (view_right - view_left) / view_->canvas().width();
    EXPECT_NEAR(arc->sp.x, s.x, px);
    EXPECT_NEAR(arc->ep.x, e.x, px);
    EXPECT_GT(inked_along(at(0.49, 0.7), at(0.51, 0.7), 4), 2) << "the arc passes the through point";
    move(at(0.9, 0.2));  // the rubber line of the next arc
    key(Qt::Key_Escape);
    EXPECT_TRUE(canvas_is_full_redraw());
}

// A polygon and an ellipse from the toolbar: the count typed, the centre,
// a vertex and the corners clicked; the geometry library makes the ellipse.
TEST_F(DrawSession, PolygonAndEllipseFromTheToolbar) {
    NoBlips no_blips;
    auto* tb = frame_->findChild<QToolBar*>("151");
    QTest::mouseClick(tb->widgetForAction(draw_button(frame_, 33109)), Qt::LeftButton);
    settle();
    ASSERT_EQ(cur_cmd, 33109);
    type("5");
    const DPT c = at(0.3, 0.5), v = at(0.3, 0.7);
    click(c);
    type("");  // inscribed
    move(at(0.35, 0.65));
    click(v);
    ASSERT_EQ(draw_list.last->type, ET_PLINE);
    EXPECT_EQ(as_pline(draw_list.last)->segs.no, 5);
    key(Qt::Key_Escape);
    // The centre keeps its cross mark (it is always marked); nothing else
    // differs from a full redraw.
    const QImage shown = canvas().copy();
    view_->invalidate();
    view_->redrawNow();
    const QPoint cd = dev(c);
    int differ = 0, near_centre = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != canvas().pixel(x, y)) {
                (std::abs(x - cd.x()) <= 6 && std::abs(y - cd.y()) <= 6 ? near_centre : differ)++;
            }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(near_centre, 0);

    QTest::mouseClick(tb->widgetForAction(draw_button(frame_, 33105)), Qt::LeftButton);
    settle();
    ASSERT_EQ(cur_cmd, 33105);
    const DPT a = at(0.5, 0.3), b = at(0.8, 0.5);
    click(a);
    move(at(0.7, 0.45));
    click(b);
    ASSERT_EQ(draw_list.last->type, ET_PLINE);
    EXPECT_EQ(as_pline(draw_list.last)->segs.no, 16);
    EXPECT_GT(inked_along(at(0.64, 0.3), at(0.66, 0.3), 4), 1) << "the bottom of the ellipse is inked";
    move(at(0.9, 0.9));
    key(Qt::Key_Escape);
    EXPECT_TRUE(canvas_is_full_redraw());
}

// A circle tangent to two picked lines from the circle submenu.
TEST_F(DrawSession, TangentCircleFromTheCircleSubmenu) {
    NoBlips no_blips;
    const DPT x = at(0.5, 0.5);
    draw_line(at(0.2, 0.5), at(0.8, 0.5));
    draw_line(at(0.5, 0.2), at(0.5, 0.9));
    command(33135);
    ASSERT_EQ(cur_cmd, 33104);
    EXPECT_EQ(circle_mode, 33135);
    click(at(0.7, 0.5));
    click(at(0.5, 0.8));
    const double r = (view_right - view_left) * 0.05;
    type(std::to_string(r).c_str());
    ASSERT_EQ(draw_list.last->type, ET_CIRCLE);
    const CNODE* k = as_circle(draw_list.last);
    EXPECT_NEAR(k->rad, r, 1e-6);
    // In the angle of the picks: right of the upright line, above the level one.
    EXPECT_NEAR(k->cp.x, x.x + k->rad, 1e-6);
    EXPECT_NEAR(k->cp.y, x.y + k->rad, 1e-6);
    key(Qt::Key_Escape);
    EXPECT_TRUE(canvas_is_full_redraw());
}

// F1 while the arc, the circle or a text command runs pops its mode menu
// up with the current mode checked; choosing another mode there restarts
// the command in it, titled with its text.
TEST_F(DrawSession, HelpKeyPopsTheModeMenuUp) {
    struct Case {
        int cmd, menu, first, last, current, choose;
        const char* title;  // of the chosen mode, UTF-8
    } cases[] = {
        {33103, 349, 33121, 33127, 33121, 33125, "弧(起點,終點,半徑)"},
        {33104, 352, 33131, 33137, 33131, 33133, "圓(兩點)"},
        {32902, 358, 32921, 32927, 32921, 32924, "橫向排列(中心對齊)"},
        {32903, 359, 32931, 32937, 32931, 32937, "直向排列(齊頭尾間隔依比例)"},
        {32904, 360, 32941, 32945, 32941, 32943, "弧形排列(三點)"},
    };
    // The text commands want the font catalogues of the first idle call.
    if (!startup_done) app_idle(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        command(c.cmd);
        ASSERT_EQ(cur_cmd, c.cmd);
        key(Qt::Key_F1);
        QMenu* menu = open_popup();
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), c.last - c.first + 1);
        for (int id = c.first; id <= c.last; ++id) {
            QAction* a = menu->actions().at(id - c.first);
            EXPECT_EQ(a->objectName().toInt(), id);
            EXPECT_EQ(a->text().toStdString(), main_menu_text(id));
            EXPECT_EQ(a->isChecked(), id == c.current) << id;
            EXPECT_TRUE(a->isEnabled()) << id;
        }
        menu->actions().at(c.choose - c.first)->trigger();
        menu->close();
        settle();
        EXPECT_EQ(cur_cmd, c.cmd);
        const ModeRow* row = mode_row(c.choose);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(*row->var, c.choose);
        EXPECT_TRUE(frame_->promptText().startsWith(QString::fromUtf8(c.title))) << frame_->promptText().toStdString();
        key(Qt::Key_Escape);
    }
}

// The character size command on text in the drawing: its sub-mode items
// are enabled, the current one checked; F1 pops menu 362 up, and a
// sub-mode chosen there or in the menu bar while it runs only changes what
// it applies: the characters picked so far stay selected.
TEST_F(DrawSession, CharacterSizeSubModesSwitchInPlace) {
    if (!startup_done) app_idle(0);
    EHEAD text;
    ehead_init(&text);
    layout_text_horizontal_str(&text, 10, 10, 0, 0, char_spacing, eng_char_spacing, 1, "AB");
    const DPT p = at(0.4, 0.5);
    for (ENODE* e = text.first; e; e = e->next) {
        as_insert(e)->x += p.x;
        as_insert(e)->y += p.y;
        measure_entity(e);
    }
    ASSERT_EQ(text.no, 2);
    INSERT* a = as_insert(text.first);
    stamp_ehead_record(&text);
    ehead_splice(&draw_list, &text);
    view_->invalidate();
    settle();

    frame_->updateUi();
    for (int id : {ID_SHAPE_SIZE_DEFINE, ID_SHAPE_SIZE_MAXIMUM, ID_SHAPE_SIZE_SEPARATE}) {
        EXPECT_TRUE(frame_->action(id)->isEnabled()) << id;
        EXPECT_EQ(frame_->action(id)->isChecked(), id == size_mode) << id;
    }
    command(ID_SHAPE_SIZE_MAXIMUM);
    ASSERT_EQ(cur_cmd, ID_SHAPE_SIZE);
    EXPECT_EQ(size_mode, ID_SHAPE_SIZE_MAXIMUM);
    EXPECT_TRUE(frame_->promptText().startsWith(QString::fromUtf8("字高字寬(由最大字依比例調整字高字寬)")))
        << frame_->promptText().toStdString();
    a->flags |= EF_PICK;
    cmd_dispatch(WM_LBUTTONDOWN, nullptr);
    ASSERT_EQ(a->flags & EF_SEL_MASK, 1u);

    key(Qt::Key_F1);
    QMenu* menu = open_popup();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions().at(1)->isChecked());
    menu->actions().at(2)->trigger();
    menu->close();
    settle();
    EXPECT_EQ(cur_cmd, ID_SHAPE_SIZE);
    EXPECT_EQ(size_mode, ID_SHAPE_SIZE_SEPARATE);
    EXPECT_EQ(a->flags & EF_SEL_MASK, 1u);
    EXPECT_TRUE(frame_->promptText().startsWith(QString::fromUtf8("字高字寬(每字個別調整字高字寬)")))
        << frame_->promptText().toStdString();

    command(ID_SHAPE_SIZE_DEFINE);
    EXPECT_EQ(cur_cmd, ID_SHAPE_SIZE);
    EXPECT_EQ(size_mode, ID_SHAPE_SIZE_DEFINE);
    EXPECT_EQ(a->flags & EF_SEL_MASK, 1u);
    key(Qt::Key_Escape);
    EXPECT_EQ(cur_cmd, 0);
}

// The frame distance: an empty Enter takes 3.0 on a first start, a typed
// distance is the next default and comes back after a restart.
TEST_F(DrawSession, FrameDistanceIsKeptOverARestart) {
    NoBlips no_blips;
    EXPECT_EQ(boundary_offset, 3.0);
    const DPT a = at(0.3, 0.5), b = at(0.6, 0.5);
    draw_line(a, b);
    const int n = draw_list.no;
    command(33111);
    click(at(0.45, 0.5));  // picks the line
    type("");
    EXPECT_NE(frame_->promptText().indexOf("<3.0>"), -1) << frame_->promptText().toStdString();
    type("5");
    ASSERT_EQ(draw_list.no, n + 1);
    const PNODE* f = as_pline(draw_list.last);
    ASSERT_EQ(f->type, ET_PLINE);
    ASSERT_EQ(f->segs.no, 4);
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const ENODE* e = f->segs.first; e; e = e->next) {
        const DPT p = as_seg(e)->sp;
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    EXPECT_NEAR(x0, a.x - 5, 1e-9);
    EXPECT_NEAR(y0, a.y - 5, 1e-9);
    EXPECT_NEAR(x1, b.x + 5, 1e-9);
    EXPECT_NEAR(y1, b.y + 5, 1e-9);
    key(Qt::Key_Escape);
    EXPECT_TRUE(canvas_is_full_redraw());
    stop();
    boundary_offset = 3.0;
    start();
    EXPECT_EQ(boundary_offset, 5.0);
}
