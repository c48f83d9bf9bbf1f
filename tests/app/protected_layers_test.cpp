// Shapes on a locked, point-only or hidden layer are left alone by every
// command that takes the selection made while idle: a window drawn at rest
// over two rectangles, then the layer of one of them locked, made point-only
// or switched off with the layer bar's state picture, then the command.  The
// rectangle on the protected layer keeps its place, shape and layer; the
// other one is changed, which shows that the command ran.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <string>
#include <vector>

#include "app/layerbar.h"
#include "app/layerdlg.h"
#include "app/layerdlg_logic.h"
#include "commands/commands.h"
#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/support/cmd_driver.h"
#include "toolpath/engrave_cmd.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/idlepick.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/render.h"

namespace {

// Layer "1" is index 3 of a fresh table and row 1 of the layer bar.
constexpr int kLayer = 3;
constexpr int kRow = 1;

struct TempProfile {
    QTemporaryDir dir;
    TempProfile() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path()); }
    ~TempProfile() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
};

void press(QWidget* w, QPoint p) {
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent ev(t, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton,
                       t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &ev);
    }
}

// What a shape is: its type, layer and box.
struct Shape {
    int type = 0;
    int layer = -1;
    float box[4] = {};
    bool operator==(const Shape& o) const {
        return type == o.type && layer == o.layer && box[0] == o.box[0] && box[1] == o.box[1] && box[2] == o.box[2] &&
               box[3] == o.box[3];
    }
};

ENODE* by_id(int id) {
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

Shape shape_of(const ENODE* e) {
    Shape s;
    if (!e) return s;
    s.type = e->type;
    s.layer = e->layer;
    if (e->type == ET_PLINE)
        for (int i = 0; i < 4; ++i) s.box[i] = as_pline(e)->box[i];
    return s;
}

// Every shape on a layer, in drawing order.
std::vector<Shape> shapes_on(int layer) {
    std::vector<Shape> v;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->layer == layer) v.push_back(shape_of(e));
    return v;
}

class ProtectedLayers : public ::testing::Test {
protected:
    void SetUp() override {
        install_point_input();
        install_idle_pick();
        install_draw_commands();
        install_toolpath_commands();
        autosnap_hooks() = AutoSnapHooks{};
        set_entity_draw_fn(&draw_entity);
        reset_layers();
        set_test_view(-20, -20, 180, 130);
        idle_pick_on = 1;
        bar_.resize(200, 400);
        bar_.Refill();
    }
    void TearDown() override {
        uninstall_toolpath_commands();
        cmd_hooks().idle_pick = nullptr;
        cmd_hooks().idle_pick_end = nullptr;
        undo_clear();
    }

    // A closed rectangle on a layer.
    static PNODE* rect(int layer, double x0, double y0, double x1, double y1) {
        PNODE* p = new_pline_at(&draw_list, DPT{x0, y0});
        for (DPT q : {DPT{x1, y0}, DPT{x1, y1}, DPT{x0, y1}, DPT{x0, y0}}) CREAT_SET_PLINE(p, q);
        p->flags |= EF_CLOSED;
        p->layer = static_cast<uint8_t>(layer);
        measure_entity(p);
        stamp_new(p);
        undo_next_serial();
        return p;
    }
    // The protected rectangle on layer "1" and one on layer "0", both taken
    // by a window at rest; then the state picture of layer "1" clicked until
    // the layer is in the state.
    void window_then_layer(CmdDriver& d, int state) {
        protected_ = rect(kLayer, 0, 0, 40, 30)->id;
        plain_ = rect(0, 60, 0, 100, 30)->id;
        d.click(-10, -10);
        d.click(120, 50);
        ASSERT_EQ(sel_count(&pick_list), 2);
        while (layer_table.GetState(kLayer) != state) press(bar_.viewport(), bar_.cellRect(kRow, 0).center());
        before_ = shape_of(by_id(protected_));
        plain_before_ = shapes_on(0);
    }
    // The protected rectangle put back into the selection at rest, as a
    // road that changed its layer behind the layer bar would leave it: the
    // commands themselves must pass it over.
    void keep_in_selection() {
        ENODE* e = by_id(protected_);
        if ((e->flags & EF_SEL_MASK) == 0) {
            e->flags |= EF_SELECTED;
            sel_add(&pick_list, e);
        }
    }
    // The protected rectangle is whole, alone on its layer and unselected.
    void expect_protected_untouched() {
        const ENODE* e = by_id(protected_);
        ASSERT_NE(e, nullptr) << "the protected rectangle is gone";
        EXPECT_TRUE(shape_of(e) == before_) << "the protected rectangle changed";
        EXPECT_EQ(shapes_on(kLayer).size(), 1u);
        EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
    }

    TempProfile profile_;
    CLayerWatchList bar_;
    int protected_ = 0, plain_ = 0;
    Shape before_;
    std::vector<Shape> plain_before_;
};

const int kStates[] = {LAYER_LOCK, LAYER_POINT, LAYER_OFF};

const char* state_name(int s) { return s == LAYER_LOCK ? "locked" : s == LAYER_POINT ? "point-only" : "hidden"; }

}  // namespace

// Locking, point-only or hiding a layer takes its shapes out of the
// selection made at rest.
TEST_F(ProtectedLayers, LayerBarStateDropsProtectedShapesFromTheSelectionAtRest) {
    for (int state : kStates) {
        SCOPED_TRACE(state_name(state));
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        layer_table.SetState(kLayer, LAYER_ON);
        bar_.Refill();
        CmdDriver d;
        window_then_layer(d, state);
        EXPECT_EQ(sel_count(&pick_list), 1);
        EXPECT_EQ(by_id(protected_)->flags & EF_SEL_MASK, 0u);
        EXPECT_EQ(by_id(plain_)->flags & EF_SEL_MASK, 1u);
        d.send(CMD_CANCEL);
    }
}

// Each editing command on the kept selection: the protected rectangle
// stays as it was, the other one changes.
TEST_F(ProtectedLayers, EditingCommandsOnTheSelectionAtRestLeaveProtectedShapes) {
    struct Case {
        const char* name;
        int id;
        std::vector<std::string> input;  // typed after the start, each ended with Enter
        void (*mode)();
    };
    const Case cases[] = {
        {"move", ID_EDIT_MOVE, {"0,0", "5,70"}, nullptr},
        {"erase", ID_EDIT_ERASE, {}, nullptr},
        {"explode", ID_EDIT_EXPLODE, {}, nullptr},
        {"copy", ID_EDIT_COPY, {"0,0", "5,70"}, [] { copy_mode = ID_EDIT_COPY_SINGLE; }},
        {"rotate", ID_EDIT_ROTATE, {"0,0", "90", "y"}, nullptr},
        {"scale", ID_EDIT_SCALE, {"0,0", "2"}, [] { scale_mode = ID_EDIT_SCALE_SAME; }},
        {"mirror", ID_EDIT_MIRROR, {"0,50", "10,50", "y"}, nullptr},
        {"group", ID_EDIT_SETBLOCK, {"0,0"}, nullptr},
        // The band of the selection's frame dragged up, moved in place.
        {"position", ID_EDIT_POSITION, {"80,0", "80,70", ""}, nullptr},
    };
    for (const Case& c : cases) {
        for (int state : kStates) {
          for (bool kept : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + ", " + state_name(state) + (kept ? ", left in the selection" : ""));
            ehead_free(&draw_list);
            ehead_init(&draw_list);
            undo_clear();
            layer_table.SetState(kLayer, LAYER_ON);
            bar_.Refill();
            CmdDriver d;
            window_then_layer(d, state);
            if (kept) keep_in_selection();
            if (c.mode) c.mode();
            d.start(c.id);
            for (const std::string& s : c.input) d.enter(s);
            d.esc();
            d.esc();
            expect_protected_untouched();
            EXPECT_FALSE(shapes_on(0) == plain_before_) << "the command did not run";
          }
        }
    }
}

// A grip of a line selected at rest: once its layer is locked, a press on
// the grip and a second press reshape nothing.
TEST_F(ProtectedLayers, GripOfAProtectedShapeDoesNotDrag) {
    for (int state : kStates) {
      for (bool kept : {false, true}) {
        SCOPED_TRACE(std::string(state_name(state)) + (kept ? ", left in the selection" : ""));
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        layer_table.SetState(kLayer, LAYER_ON);
        bar_.Refill();
        CmdDriver d;
        window_then_layer(d, state);
        if (kept) keep_in_selection();
        d.click(40, 30);  // a corner of the protected rectangle
        d.move(50, 60);
        d.click(50, 60);
        d.send(CMD_CANCEL);
        expect_protected_untouched();
      }
    }
}

// The cutting commands take over the selection made at rest: nothing of a
// protected layer comes with it.
TEST_F(ProtectedLayers, CuttingCommandsTakeNothingProtectedFromTheSelectionAtRest) {
    for (int id : {ID_MVCUT_SINGLE, ID_MVCUT_CONTOUR, ID_MVCUT_POCKET}) {
        for (int state : kStates) {
            SCOPED_TRACE(std::to_string(id) + ", " + state_name(state));
            ehead_free(&draw_list);
            ehead_init(&draw_list);
            layer_table.SetState(kLayer, LAYER_ON);
            bar_.Refill();
            CmdDriver d;
            window_then_layer(d, state);
            keep_in_selection();
            d.start(id);
            EXPECT_EQ(cur_cmd, id);
            EXPECT_EQ(by_id(protected_)->flags & EF_SEL_MASK, 0u);
            EXPECT_EQ(by_id(plain_)->flags & EF_SEL_MASK, 1u);
            for (ENODE* e = pick_list_next(nullptr); e; e = pick_list_next(e)) EXPECT_NE(e->id, protected_);
            d.esc();
            d.esc();
        }
    }
}

// The layer dialog changes states too, and may renumber the layers: a
// window at rest over a rectangle on layer "2" and one on layer "0", then
// in the dialog the unused layer "1" deleted (layer "2" takes its number)
// and "2" locked, made point-only or switched off by clicks on its state.
// Once the dialog is closed with OK the rectangle on "2" is out of the
// selection, and Erase removes only the other one.
TEST_F(ProtectedLayers, LayerDialogStateAndRenumberDropProtectedShapesFromTheSelectionAtRest) {
    constexpr int kTwo = kLayer + 1;  // layer "2" before the dialog
    for (int clicks = 1; clicks <= 3; ++clicks) {
        const int state = kStates[clicks - 1];
        SCOPED_TRACE(state_name(state));
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
        reset_layers();
        bar_.Refill();
        CmdDriver d;
        protected_ = rect(kTwo, 0, 0, 40, 30)->id;
        plain_ = rect(0, 60, 0, 100, 30)->id;
        d.click(-10, -10);
        d.click(120, 50);
        ASSERT_EQ(sel_count(&pick_list), 2);
        before_ = shape_of(by_id(protected_));
        before_.layer = kLayer;  // where the renumbering puts it

        bool driven = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<CLayerDlg*>(QApplication::activeModalWidget());
            if (!dlg) return;
            CLayerListPainter& p = dlg->painter();
            p.ForceFirst(0);
            auto row_at = [&](int row, int x) { return QPoint(x, p.BandTop(row - p.GetFirst()) + 1); };
            dlg->clickRows(row_at(1, p.NameX()));  // "1"
            dlg->findChild<QPushButton*>("1090")->click();
            if (dlg->model().work.GetAt(1)->name != "2") return;
            for (int i = 0; i < clicks; ++i) dlg->clickRows(row_at(1, p.StateX() + 2));
            driven = true;
            dlg->findChild<QPushButton*>("1")->click();
        });
        layer_dialog_command(nullptr);
        ASSERT_TRUE(driven);
        ASSERT_EQ(layer_table.Find("2"), kLayer);
        ASSERT_EQ(layer_table.GetState(kLayer), state);
        EXPECT_EQ(sel_count(&pick_list), 1);
        EXPECT_EQ(by_id(protected_)->flags & EF_SEL_MASK, 0u);
        EXPECT_EQ(by_id(plain_)->flags & EF_SEL_MASK, 1u);

        d.start(ID_EDIT_ERASE);
        d.esc();
        expect_protected_untouched();
        EXPECT_EQ(by_id(plain_), nullptr) << "erase did not run";
    }
    reset_layers();
}
