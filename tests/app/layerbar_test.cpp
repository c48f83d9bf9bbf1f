/*
 * Checks the list of layers in the layer bar: which rows it shows, and how clicks on the state,
 * name and colour columns change the global layer_table and redraw entities. The fixture installs
 * hooks that record draw requests and refills in globals and answer the colour question, so no
 * view is needed. Clicks go to the viewport, then the tests compare the table, the packed row
 * data, the recorded draws and the captured message boxes. A temporary profile folder keeps the
 * stored column widths of one test away from the others.
 */
#include "app/layerbar.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "platform/msgbox.h"
#include "platform/qt/profile.h"

namespace {

void send_mouse(QWidget* w, QEvent::Type type, QPoint p) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(type, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

void click(QWidget* w, QPoint p) {
    send_mouse(w, QEvent::MouseButtonPress, p);
    send_mouse(w, QEvent::MouseButtonRelease, p);
}

// The first press and release count as a click of their own, so a double click also passes through
// the single-click handling of that cell.
void double_click(QWidget* w, QPoint p) {
    click(w, p);
    send_mouse(w, QEvent::MouseButtonDblClick, p);
    send_mouse(w, QEvent::MouseButtonRelease, p);
}

// What the view was asked to draw: entity and mode.
std::vector<std::pair<ENODE*, uint32_t>> g_drawn;
// g_refills counts calls of the refill hook. g_choice is the colour the palette hook will answer
// with, -1 for none.
int g_refills = 0;
int g_choice = -1;

// The line joins draw_list at creation and gets its layer afterwards. Lines are recorded by the
// draw hook in the order they were added.
ENODE* add_line(int layer) {
    SNODE* l = new_line_xy(&draw_list, 0, 0, 10, 10);
    l->layer = static_cast<uint8_t>(layer);
    return l;
}

// The registry profile in a temporary folder while it lives.
struct TempProfile {
    QTemporaryDir dir;
    TempProfile() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path()); }
    // This body runs before the member dir is destroyed, so the settings path points elsewhere
    // again before the folder is removed.
    ~TempProfile() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
};

// Layers "0", "*SYS", "*B", "1" .. "15"; the list shows "0", "1" .. "15".
class LayerBar : public ::testing::Test {
protected:
    void SetUp() override {
        g_drawn.clear();
        g_refills = 0;
        g_choice = -1;
        LayerUiHooks h;
        h.draw_entities = [](ENODE* const* list, int n, uint32_t mode) {
            for (int i = 0; i < n; ++i) g_drawn.emplace_back(list[i], mode);
        };
        // This value comes back as the mode of an erasing draw, which lets a test tell it from
        // DRAW_MODE_NORMAL.
        h.erase_mode = [] { return 0x08FFFFFFu; };
        h.refill_layer_box = [] { ++g_refills; };
        h.choose_layer_color = [](int) { return g_choice; };
        set_layer_ui_hooks(h);
        list.resize(200, 300);
        list.Refill();
    }
    // The hooks live outside the fixture and would stay in force for later tests if they were not
    // cleared.
    void TearDown() override { set_layer_ui_hooks({}); }

    QPoint cell(int row, int col) { return list.cellRect(row, col).center(); }
    QWidget* vp() { return list.viewport(); }

    // Must stay declared before the list. Members are built in order and destroyed in reverse, so
    // the list both reads its widths and stores them while the temporary profile is in force.
    TempProfile profile;
    CLayerWatchList list;
};

}  // namespace

TEST_F(LayerBar, RefillListsUserLayersAndSelectsTheCurrentOne) {
    // "0" and "1" to "15" make 16 rows; the two layers whose names start with an asterisk are left
    // out. From row 1 on, the layer number is therefore the row plus 2.
    EXPECT_EQ(list.rowCount(), 16);
    EXPECT_EQ(list.topLevelItem(1)->text(1), "1");
    EXPECT_EQ(list.rowLayer(1), 3);               // "1" is layer 3 of the table
    EXPECT_EQ(list.rowData(2) >> 16, 2u);          // its colour in the high bits
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_EQ(list.headerItem()->text(0), QString::fromUtf8("狀態"));
    EXPECT_EQ(list.headerItem()->text(2), QString::fromUtf8("顏色"));

    layer_table.SetCurrent(5);
    list.Refill();
    // Layer 5 sits in row 3, two less because of the hidden layers.
    EXPECT_EQ(list.currentRow(), 3);
    EXPECT_EQ(list.SetCurrentRow(99), 15);  // clamped
    // Row -1 still yields a layer state, while 16, one past the last row, yields -1.
    EXPECT_EQ(list.GetRowState(-1), LAYER_ON);
    EXPECT_EQ(list.GetRowState(16), -1);
}

// A click on a state picture cycles that layer; hiding erases and showing
// draws only the entities of that layer.
TEST_F(LayerBar, StateClickCyclesAndRedrawsOnlyThatLayer) {
    ENODE* mine = add_line(4);  // layer "2", row 2
    // On layer "1", so it must not turn up among the recorded draws.
    add_line(3);
    ENODE* mine2 = add_line(4);
    // The states go on, locked, point, off and back to on. Starting from point, the first click
    // hides the layer and the second shows it again.
    layer_table.SetState(4, LAYER_POINT);
    list.Refill();

    click(vp(), cell(2, 0));
    EXPECT_EQ(layer_table.GetState(4), LAYER_OFF);
    EXPECT_EQ(list.GetRowState(2), LAYER_OFF);
    const std::vector<std::pair<ENODE*, uint32_t>> erased{{mine, 0x08FFFFFFu}, {mine2, 0x08FFFFFFu}};
    EXPECT_EQ(g_drawn, erased);

    g_drawn.clear();
    click(vp(), cell(2, 0));
    EXPECT_EQ(layer_table.GetState(4), LAYER_ON);
    const std::vector<std::pair<ENODE*, uint32_t>> drawn{{mine, DRAW_MODE_NORMAL}, {mine2, DRAW_MODE_NORMAL}};
    EXPECT_EQ(g_drawn, drawn);

    g_drawn.clear();
    click(vp(), cell(2, 0));  // on -> locked: still shown, nothing to draw
    EXPECT_EQ(layer_table.GetState(4), LAYER_LOCK);
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_TRUE(msg_capture().boxes.empty());
}

TEST_F(LayerBar, RefusedWhileACommandRunsUntilCancelled) {
    // A nonzero cur_cmd stands for a running command, during which the list refuses changes. The
    // answers are used up in order: OK for the first question, Cancel for the second.
    cur_cmd = 33100;
    msg_capture().answers = {ID_OK, ID_CANCEL};
    click(vp(), cell(1, 0));
    EXPECT_EQ(layer_table.GetState(3), LAYER_ON);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2477));
    click(vp(), cell(1, 0));  // Cancel this time: no more questions
    double_click(vp(), cell(1, 2));
    click(vp(), cell(1, 0));
    // One box from each of the first two clicks. After Cancel the double click and the last click
    // are refused without asking, so state and colour stay as they were.
    EXPECT_EQ(msg_capture().boxes.size(), 2u);
    EXPECT_EQ(layer_table.GetState(3), LAYER_ON);
    EXPECT_EQ(layer_table.GetColor(3), 1);
    EXPECT_FALSE(list.askWhenBusy);
}

TEST_F(LayerBar, SwitchingTheCurrentLayerOffWarns) {
    click(vp(), cell(0, 0));  // on -> locked
    click(vp(), cell(0, 0));  // -> point
    EXPECT_TRUE(msg_capture().boxes.empty());
    // Cancel silences later warnings; it does not stop the change.
    msg_capture().answers = {ID_CANCEL};
    click(vp(), cell(0, 0));  // -> off, with 2478; the change goes on
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2478));
    EXPECT_EQ(layer_table.GetState(0), LAYER_OFF);
    // Four clicks make a full round: on, locked, point, off.
    click(vp(), cell(0, 0));
    click(vp(), cell(0, 0));
    click(vp(), cell(0, 0));
    click(vp(), cell(0, 0));  // off again, silent after Cancel
    EXPECT_EQ(msg_capture().boxes.size(), 1u);
}

TEST_F(LayerBar, NameClickSelectsAndSwatchDoubleClickRecolours) {
    ENODE* e = add_line(5);  // layer "3", row 3
    click(vp(), cell(3, 1));
    // Both cur_layer and the table's own current layer have to follow the click.
    EXPECT_EQ(cur_layer, 5);
    EXPECT_EQ(layer_table.GetCurrent(), 5);
    EXPECT_GE(g_refills, 1);

    g_choice = -1;  // cancelled or no palette colour: nothing changes
    double_click(vp(), cell(3, 2));
    EXPECT_EQ(layer_table.GetColor(5), 3);
    g_choice = 21;
    double_click(vp(), cell(3, 2));
    EXPECT_EQ(layer_table.GetColor(5), 21);
    // Row data packs the colour above bit 16 and the layer below it: 21 * 65536 + 5 = 1376261.
    EXPECT_EQ(list.rowData(3), (21u << 16) | 5u);
    // One draw in all: the cancelled choice redrew nothing, the accepted one redrew the line on
    // that layer.
    EXPECT_EQ(g_drawn, (std::vector<std::pair<ENODE*, uint32_t>>{{e, DRAW_MODE_NORMAL}}));
}

TEST(LayerBarWidths, ColumnWidthsComeBackAfterARestart) {
    TempProfile profile;
    {
        // The inner braces matter: the list stores its widths when it is destroyed at the end of
        // this block, and the bar in the next block reads them back.
        CLayerWatchList fresh;
        // The status column: 20 pixels, widened to hold its heading 狀態.
        const int heading = fresh.header()->fontMetrics().horizontalAdvance(fresh.headerItem()->text(0));
        // The heading's width depends on the font, so a range is checked. A heading of 24 pixels
        // allows 28 to 64.
        EXPECT_GE(fresh.header()->sectionSize(0), std::max(20, heading + 4));
        EXPECT_LE(fresh.header()->sectionSize(0), std::max(20, heading + 40));
        EXPECT_EQ(fresh.header()->sectionSize(1), 64);
        EXPECT_EQ(fresh.header()->sectionSize(2), 30);
        fresh.header()->resizeSection(0, 75);
        fresh.header()->resizeSection(1, 90);
        fresh.header()->resizeSection(2, 41);
    }
    {
        CLayerWatchBar bar;
        EXPECT_EQ(bar.list()->header()->sectionSize(0), 75);
        EXPECT_EQ(bar.list()->header()->sectionSize(1), 90);
        EXPECT_EQ(bar.list()->header()->sectionSize(2), 41);
        EXPECT_EQ(bar.objectName(), "33535");
    }
}

// Widths stored by an earlier run with the status column narrower than its
// heading: the heading is shown whole, the other columns keep theirs.
TEST(LayerBarWidths, StoredNarrowStatusColumnIsWidened) {
    TempProfile profile;
    // Widths are stored in column order, separated by commas. They have to be written before the
    // list is built, since it reads them on construction.
    profile_write_string("Settings", "LayerWatchBarWidth", "20,64,30");
    CLayerWatchList list;
    const int heading = list.header()->fontMetrics().horizontalAdvance(list.headerItem()->text(0));
    EXPECT_GE(list.header()->sectionSize(0), heading + 4);
    EXPECT_EQ(list.header()->sectionSize(1), 64);
    EXPECT_EQ(list.header()->sectionSize(2), 30);
}
