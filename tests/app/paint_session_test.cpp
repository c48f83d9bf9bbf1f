// The property change, the layer picker, the join, the group and the paint
// order commands in the application: the picker driven by its controls, the
// commands enabled in their menus and on their toolbars once the drawing has
// something to edit, and started by synthetic presses with their dialogs
// answered through the modal hook.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <string>
#include <vector>

#include "started_frame.h"
#include "app/layerpick.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/encoding.h"
#include "platform/qt/dlgutil.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/render.h"

namespace {

// The picker lists the user layers only; with a system layer current the
// first user layer is chosen; OK gives the index in the drawing's layer
// table (not the row), Cancel -1.
TEST(LayerPicker, RowsChoiceAndResult) {
    reset_layers();
    struct Case {
        const char* current;
        const char* shown;    // 1087 at the start
        int click_row;        // -1: none
        bool ok;
        const char* result;   // the layer whose index comes back; null: -1
    } cases[] = {
        {"*SYS", "0", -1, true, "0"},
        {"3", "3", -1, true, "3"},
        {"3", "3", 2, true, "2"},
        {"*B", "0", 1, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        cur_layer = find_layer(c.current);
        ASSERT_GE(cur_layer, 0);
        std::vector<std::string> names;
        std::string shown, after_click;
        set_modal_hook([&](QDialog& d) {
            auto& dlg = static_cast<CLayerPickDlg&>(d);
            for (int i = 0; i < dlg.layers.GetCount(); ++i) {
                std::string n;
                dlg.layers.GetName(i, n);
                names.push_back(n);
            }
            shown = dlg_ctl<QLabel>(&d, 1087)->text().toStdString();
            if (c.click_row >= 0) {
                // A point of the row's hit band.
                CLayerListPainter& p = dlg.painter();
                QWidget* area = dlg_ctl<QWidget>(&d, 1091);
                int y = 0;
                while (y < area->height() && p.HitTest(p.NameX() + 2, y) != c.click_row) ++y;
                EXPECT_LT(y, area->height());
                QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(p.NameX() + 2, y));
                after_click = dlg_ctl<QLabel>(&d, 1087)->text().toStdString();
            }
            dlg_ctl<QPushButton>(&d, c.ok ? 1 : 2)->click();
            return d.result();
        });
        const int r = pick_layer_dlg();
        set_modal_hook(nullptr);
        EXPECT_EQ(r, c.result ? find_layer(c.result) : -1);
        EXPECT_EQ(static_cast<int>(names.size()), layer_table.GetCount() - 2);
        for (const std::string& n : names) EXPECT_NE(n[0], '*') << n;
        EXPECT_EQ(shown, c.shown);
        if (c.click_row >= 0) { EXPECT_EQ(after_click, names[static_cast<size_t>(c.click_row)]); }
    }
    cur_layer = 0;
}

// The cross marks at accepted points are off while it lives: they are no
// part of the drawing, and a full redraw does not show them.
struct NoBlips {
    NoBlips() { set_blip_mode_fn(+[] { return 0; }); }
    ~NoBlips() { set_blip_mode_fn(nullptr); }
};

class PaintSession : public StartedFrame {
protected:
    NoBlips no_blips_;
    // Presses a command's button on a toolbar.
    void press(int toolbar, int id) {
        auto* tb = frame_->findChild<QToolBar*>(QString::number(toolbar));
        ASSERT_NE(tb, nullptr) << toolbar;
        QAction* a = nullptr;
        for (QAction* x : tb->actions())
            if (x->data().toInt() == id) a = x;
        ASSERT_NE(a, nullptr) << id;
        frame_->updateUi();
        ASSERT_TRUE(a->isEnabled()) << id;
        QTest::mouseClick(tb->widgetForAction(a), Qt::LeftButton);
        settle();
    }
    QAction* button(int toolbar, int id) {
        auto* tb = frame_->findChild<QToolBar*>(QString::number(toolbar));
        if (!tb) return nullptr;
        for (QAction* x : tb->actions())
            if (x->data().toInt() == id) return x;
        return nullptr;
    }
    std::vector<ENODE*> lines() {
        std::vector<ENODE*> v;
        for (ENODE* e = draw_list.first; e; e = e->next)
            if (e->type == ET_LINE) v.push_back(e);
        return v;
    }
};

constexpr int kEditToolbar = 162, kPlineToolbar = 273, kPaintToolbar = 339;

// Each command is enabled in its menu, and on its toolbar where it has a
// button, once the drawing holds an editable entity.
TEST_F(PaintSession, EnabledOnceThereIsSomethingToEdit) {
    struct Item {
        int id, toolbar;  // toolbar 0: menu only
    } items[] = {
        {ID_EDIT_CHANGE_LAYER, 0},  {ID_EDIT_CHANGE_COLOR, 0},   {ID_EDIT_CHANGE_LTYPE, 0},
        {ID_EDIT_CHANGE_LWEIGHT, 0}, {ID_EDIT_CHANGE_FILLCOLOR, 0}, {ID_EDIT_SETBLOCK, kEditToolbar},
        {ID_EDIT_CHANGE, kEditToolbar}, {ID_PEDIT_CHAIN_ONE, 0},  {ID_PEDIT_CHAIN_AUTO, 0},
        {ID_PEDIT_CHAIN_MANUAL, 0}, {ID_PEDIT_JOIN, kPlineToolbar}, {ID_PAINT_COMBINE, kPaintToolbar},
        {ID_PAINT_UP, kPaintToolbar}, {ID_PAINT_DOWN, kPaintToolbar}, {ID_PAINT_UPMOST, kPaintToolbar},
        {ID_PAINT_DOWNMOST, kPaintToolbar}, {ID_PAINT_BEFORE_OBJECT, kPaintToolbar},
        {ID_PAINT_AFTER_OBJECT, kPaintToolbar}, {ID_PAINT_REVERSE, kPaintToolbar},
    };
    draw_line(at(0.2, 0.5), at(0.4, 0.5));
    frame_->updateUi();
    for (const Item& it : items) {
        SCOPED_TRACE(it.id);
        if (it.id != ID_EDIT_CHANGE && it.id != ID_PEDIT_JOIN) {
            QAction* a = frame_->action(it.id);
            ASSERT_NE(a, nullptr);
            EXPECT_TRUE(a->isEnabled());
        }
        if (it.toolbar) {
            QAction* b = button(it.toolbar, it.id);
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(b->isEnabled());
        }
    }
}

// The colour of a picked line changed from the Edit menu, the colour dialog
// answered through the modal hook; undo gives the old colour back.
TEST_F(PaintSession, ChangeColourFromEditMenu) {
    draw_line(at(0.2, 0.5), at(0.4, 0.5));
    ENODE* l = lines().back();
    const int before = l->color;
    click(at(0.3, 0.5));
    ASSERT_EQ(l->flags & EF_SEL_MASK, 1u);
    int asked = 0;
    set_modal_hook([&](QDialog& d) {
        ++asked;
        EXPECT_EQ(d.objectName(), "134");
        dlg_ctl<QLineEdit>(&d, 1077)->setText("3");
        dlg_ctl<QPushButton>(&d, 1)->click();
        return d.result();
    });
    QAction* a = frame_->action(ID_EDIT_CHANGE_COLOR);
    ASSERT_NE(a, nullptr);
    frame_->updateUi();
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    settle();
    set_modal_hook(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(change_mode, ID_EDIT_CHANGE_COLOR);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(l->color, 3);
    EXPECT_EQ(l->flags & EF_SEL_MASK, 0u);
    EXPECT_TRUE(canvas_is_full_redraw());
    command(57643);  // undo
    EXPECT_EQ(lines().back()->color, before);
}

// A picked line brought one place towards the front from the Paint
// toolbar: it changes places with the line drawn after it, the ids still
// ascend, and undo puts it back.
TEST_F(PaintSession, ForwardFromPaintToolbar) {
    draw_line(at(0.2, 0.4), at(0.4, 0.4));
    draw_line(at(0.2, 0.6), at(0.4, 0.6));
    ENODE* first = lines()[0];
    ENODE* second = lines()[1];
    const double y_first = as_seg(first)->sp.y, y_second = as_seg(second)->sp.y;
    click(DPT{(as_seg(first)->sp.x + as_seg(first)->ep.x) / 2, y_first});
    ASSERT_EQ(first->flags & EF_SEL_MASK, 1u);
    press(kPaintToolbar, ID_PAINT_UP);
    EXPECT_EQ(cur_cmd, 0);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[0], second);
    EXPECT_EQ(lines()[1], first);
    for (ENODE* e = draw_list.first; e && e->next; e = e->next) EXPECT_LT(e->id, e->next->id);
    EXPECT_TRUE(canvas_is_full_redraw());
    command(57643);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(as_seg(lines()[0])->sp.y, y_first);
    EXPECT_EQ(as_seg(lines()[1])->sp.y, y_second);
}

// A ring combined from two circles is drawn filled with its hole empty.
TEST_F(PaintSession, CombinedRingFillsAroundItsHole) {
    const DPT c = at(0.5, 0.5);
    const double r = (view_top - view_bottom) * 0.2;
    for (double rad : {r, r * 0.4}) {
        stamp_new(new_circle_xy(&draw_list, c.x, c.y, rad));
        undo_next_serial();
    }
    cur_fill = 1;
    command(ID_PAINT_MODE);
    ASSERT_EQ(fill_display, 1);
    click(DPT{c.x + r, c.y});
    click(DPT{c.x + r * 0.4, c.y});
    command(ID_PAINT_COMBINE);
    EXPECT_EQ(cmd_step, 1);
    key(Qt::Key_Return);
    key(Qt::Key_Escape);
    ASSERT_EQ(draw_list.last->type, ET_INSERT);
    view_->invalidate();
    view_->redrawNow();
    const QRgb fill = to_qcolor(color_palette[1]).rgb();
    EXPECT_EQ(canvas().pixel(dev(DPT{c.x + r * 0.7, c.y})), fill) << "the ring is filled";
    EXPECT_EQ(canvas().pixel(dev(DPT{c.x - r * 0.7, c.y + r * 0.05})), fill);
    EXPECT_EQ(canvas().pixel(dev(c)), bg_rgb()) << "the hole is empty";
    cur_fill = -1;
}

}  // namespace
