/*
 * Tests the layer dialog from the inside out: the model and its apply step, the name cleaning, the
 * painter that lays out and hit-tests the rows, and finally the dialog itself. The model works on
 * a copy of layer_table without the system layers; applying it writes the table back and renumbers
 * the entities in the drawing, the undo ring and the redo list. Cancelling drops the copy. Message
 * boxes and beeps are captured and compared instead of being shown. Tests that run the modal
 * dialog queue their clicks on a timer beforehand.
 */
#include "app/layerdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <string>
#include <vector>

#include "app/layerdlg_logic.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/undo.h"
#include "platform/msgbox.h"

namespace {

// A drawing with the layers "0", "*SYS", "*B", "A", "B", "C"; "A" has its
// own line type, width and reserved values.
void make_layers() {
    // The order fixes the numbers used throughout: "0" is layer 0, "*SYS" 1, "*B" 2, "A" 3, "B" 4
    // and "C" 5.
    layer_table.RemoveAll();
    layer_table.Add("0", LAYER_ON, 7, 0);
    layer_table.AddFull("*SYS", LAYER_ON, 1, 2, 0.25, 11);
    layer_table.Add("*B", LAYER_ON, 7, 0);
    layer_table.AddFull("A", LAYER_ON, 3, 3, 0.5, 7);
    // AddFull() takes no argument for this value, so it is set on the record itself.
    layer_table.GetAt(3)->reserved2 = 42;
    layer_table.Add("B", LAYER_ON, 4, 0);
    layer_table.Add("C", LAYER_LOCK, 5, 0);
    // The current layer is held twice, in the table and in cur_layer, and the two have to agree.
    layer_table.SetCurrent(5);
    cur_layer = 5;
}

// Builds the line outside any list, gives it its layer, stamps it and then appends it, so the
// record is complete once it is in the drawing. A line added after undo_next_serial() can be taken
// back on its own by undo_last().
ENODE* add_line(int layer) {
    SNODE* l = new_line_xy(nullptr, 0, 0, 10, 10);
    l->layer = static_cast<uint8_t>(layer);
    stamp_record(l);
    ehead_append(&draw_list, l);
    return l;
}

std::vector<int> layers_of(const EHEAD& h) {
    std::vector<int> v;
    const ENODE* e = h.first;
    // Ends at a null link or at the stored count, whichever comes first, so the walk stays bounded
    // even if the last node has a successor.
    for (int i = 0; e && i < h.no; ++i, e = e->next) v.push_back(e->layer);
    return v;
}

std::vector<int> undo_layers() {
    std::vector<int> v;
    undo_for_each_list(
        [](EHEAD* l, void* ctx) {
            // The walk visits the redo list as well; it is skipped here because the tests check it
            // separately. The lambda captures nothing, so the result vector travels through ctx.
            if (l == redo_list_head()) return;
            for (int x : layers_of(*l)) static_cast<std::vector<int>*>(ctx)->push_back(x);
        },
        &v);
    return v;
}

std::vector<std::string> names() {
    std::vector<std::string> v;
    for (int i = 0; i < layer_table.GetCount(); ++i) v.push_back(layer_table.GetAt(i)->name);
    return v;
}

// Gives a row of the working copy, which lacks the system layers: "C" is row 3 here but layer 5 in
// layer_table.
int row_of(const LayerDlgModel& m, const char* name) { return m.work.Find(name); }

std::vector<std::string> box_texts() {
    std::vector<std::string> v;
    for (const auto& b : msg_capture().boxes) v.push_back(b.text);
    return v;
}

template <class W>
W* ctl(QWidget* dlg, int id) {
    // Controls carry their decimal id as object name. The result is null when the name or the
    // widget type does not match.
    return dlg->findChild<W*>(QString::number(id));
}

}  // namespace

// Deleting an unused layer that sits before a used one moves the used
// layer's entities with it: in the drawing, in the undo ring and in the redo
// list, so that undo and redo bring back entities on the right layer.
TEST(LayerDlgApply, DeleteBeforeUsedLayerRenumbersDrawingUndoAndRedo) {
    make_layers();
    ENODE* on_zero = add_line(0);
    ENODE* l1 = add_line(5);
    undo_begin();  // a change of l1: its earlier copy goes into the step
    // Must come before the colour change: the copy keeps the old colour and layer 5, and that
    // stored layer number has to be renumbered later.
    undo_save_enode(l1);
    l1->color = 9;
    // Closes the step, so the next line falls into one of its own and undo_last() takes back that
    // line without touching the colour change.
    undo_next_serial();
    add_line(5);
    ASSERT_EQ(undo_last(nullptr), 1);  // the second line goes to the redo list
    ASSERT_EQ(layers_of(*redo_list_head()), std::vector<int>{5});
    ASSERT_EQ(undo_layers(), std::vector<int>{5});

    LayerDlgModel m;
    m.open();
    EXPECT_EQ(m.current, row_of(m, "C"));
    // "B" is layer 4 and holds nothing, so it may be deleted; "C" behind it then slides from 5 to
    // 4.
    ASSERT_EQ(m.set_current(row_of(m, "B")), 1);
    EXPECT_EQ(m.row_in_use(m.current), 0);
    ASSERT_EQ(m.delete_current(), 1);
    const int cur = apply_layer_dialog(m);

    EXPECT_EQ(names(), (std::vector<std::string>{"0", "*SYS", "*B", "A", "C"}));
    EXPECT_EQ(cur, 4);  // the current row moved on to "C"
    EXPECT_EQ(cur_layer, 4);
    EXPECT_EQ(layers_of(draw_list), (std::vector<int>{0, 4}));
    EXPECT_EQ(on_zero->layer, 0);
    EXPECT_EQ(undo_layers(), std::vector<int>{4});
    EXPECT_EQ(layers_of(*redo_list_head()), std::vector<int>{4});
    // The lock belonged to "C" and has to arrive at its new number.
    EXPECT_EQ(layer_table.GetState(4), LAYER_LOCK);

    // Every kept layer is copied whole: line type, width and reserved values.
    const LayerRec* a = layer_table.GetAt(3);
    EXPECT_EQ(a->ltype, 3);
    EXPECT_DOUBLE_EQ(a->width, 0.5);
    EXPECT_EQ(a->reserved1, 7);
    EXPECT_EQ(a->reserved2, 42);
    const LayerRec* sys = layer_table.GetAt(1);
    EXPECT_EQ(sys->ltype, 2);
    EXPECT_DOUBLE_EQ(sys->width, 0.25);

    // Undo brings back the stored copy of the first line and redo reverses that. An entity still
    // on 5 would point past the table, which now ends at 4.
    ASSERT_EQ(undo_last(nullptr), 1);
    ASSERT_EQ(redo_last(nullptr), 1);
    for (int l : layers_of(draw_list)) EXPECT_TRUE(l == 0 || l == 4) << l;
}

TEST(LayerDlgApply, UntouchedTableStaysAsItWas) {
    layer_table.RemoveAll();
    layer_table.Add("0", LAYER_ON, 7, 0);
    layer_table.Add("*SYS", LAYER_ON, 1, 0);
    layer_table.Add("*B", LAYER_ON, 7, 0);
    layer_table.AddFull("U", LAYER_POINT, 12, 4, 1.5, -1);
    ENODE* e = add_line(3);
    LayerDlgModel m;
    m.open();
    // The model counts "0" and "U"; the two system layers are hidden from it.
    EXPECT_EQ(m.count(), 2);
    apply_layer_dialog(m);
    // Applying puts the system layers back into places 1 and 2. Were they appended instead, "U"
    // would slip to 2 and its line would need another number.
    EXPECT_EQ(names(), (std::vector<std::string>{"0", "*SYS", "*B", "U"}));
    EXPECT_EQ(e->layer, 3);
    EXPECT_EQ(layer_table.GetLineType(3), 4);
    EXPECT_EQ(layer_table.GetState(3), LAYER_POINT);
}

// Adding a layer and deleting one after every used layer moves nothing; a
// table whose first row is not "0" gets the system layers at the end.
TEST(LayerDlgApply, AddAndDeleteAfterUsedLayersKeepsNumbers) {
    make_layers();
    add_line(0);
    add_line(3);
    LayerDlgModel m;
    m.open();
    m.set_current(row_of(m, "C"));
    // "C" is the last layer and unused, so its removal shifts nothing, and "New" takes over the
    // free number 5.
    ASSERT_EQ(m.delete_current(), 1);
    // A new layer gets the colour chosen at the time it is added, and starts in the on state.
    m.chosen_color = 33;
    std::string name = "New";
    ASSERT_EQ(m.add_layer(name), 1);
    apply_layer_dialog(m);
    EXPECT_EQ(names(), (std::vector<std::string>{"0", "*SYS", "*B", "A", "B", "New"}));
    EXPECT_EQ(layers_of(draw_list), (std::vector<int>{0, 3}));
    EXPECT_EQ(layer_table.GetColor(5), 33);
    EXPECT_EQ(layer_table.GetState(5), LAYER_ON);

    // This table holds no "*B", yet it appears in the result: applying supplies the missing system
    // layer. Calling open() again starts the model over from the new table.
    layer_table.RemoveAll();
    layer_table.Add("X", LAYER_ON, 2, 0);
    layer_table.Add("0", LAYER_ON, 7, 0);
    layer_table.Add("*SYS", LAYER_ON, 1, 0);
    m.open();
    apply_layer_dialog(m);
    EXPECT_EQ(names(), (std::vector<std::string>{"X", "0", "*SYS", "*B"}));
}

TEST(LayerDlgModel, InUseMarksAndStateCycle) {
    make_layers();
    add_line(4);  // "B"
    LayerDlgModel m;
    m.open();
    EXPECT_EQ(m.row_in_use(row_of(m, "0")), 1);  // "0" always counts as used
    EXPECT_EQ(m.row_in_use(row_of(m, "B")), 1);
    EXPECT_EQ(m.row_in_use(row_of(m, "A")), 0);
    m.set_current(row_of(m, "B"));
    // A layer in use is refused with 0 and the row count stays at 4.
    EXPECT_EQ(m.delete_current(), 0);
    EXPECT_EQ(m.count(), 4);

    // locked -> point leaves changed alone; point -> off sets it.
    const int c = row_of(m, "C");
    EXPECT_EQ(m.cycle_state(c), LAYER_POINT);
    EXPECT_FALSE(m.changed);
    EXPECT_EQ(m.cycle_state(c), LAYER_OFF);
    EXPECT_TRUE(m.changed);
}

// Cleaning trims blanks and tabs at both ends, refuses empty names and names with a blank inside,
// and cuts the rest to 8 bytes.
TEST(LayerDlgModel, CleaningNames) {
    // With "a" in front this is 9 bytes. A cut at 8 would split the last pair, so 7 are kept. The
    // third character's second byte, 0x72, lies in the ASCII range, so looking at a single byte is
    // not enough to tell where a character ends.
    const std::string four = "\xA4\xA4\xA4\xE5\xA6\x72\xAB\xAC";  // four Big5 characters
    struct Case {
        std::string in;
        int ok;
        std::string out;
    } cases[] = {
        {"  ab \t", 1, "ab"},
        {"\tx", 1, "x"},
        {"a b", 0, "a b"},
        {"", 0, ""},
        {" \t ", 0, ""},
        {"abcdefghij", 1, "abcdefgh"},
        {"a" + four, 1, "a" + four.substr(0, 6)},  // never half a character
    };
    for (Case c : cases) {
        std::string s = c.in;
        EXPECT_EQ(clean_layer_name(s), c.ok) << c.in;
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(LayerDlgModel, RefusedAndDuplicateNames) {
    make_layers();
    LayerDlgModel m;
    m.open();
    std::string n = "x y";
    EXPECT_EQ(m.add_layer(n), 0);
    // The name is set anew before each call because add_layer() takes it by reference and may
    // rewrite it with the cleaned form.
    n = "A";
    EXPECT_EQ(m.add_layer(n), -1);
    n = "*SYS";
    EXPECT_EQ(m.add_layer(n), -1);  // the hidden system layers' names are taken too
    n = "a";
    EXPECT_EQ(m.add_layer(n), 1);  // letter case counts
    // The first text belongs to the malformed name, the second to each of the two names already
    // taken. Three boxes come with a single beep.
    EXPECT_EQ(box_texts(), (std::vector<std::string>{load_str(2471), load_str(2472), load_str(2472)}));
    EXPECT_EQ(msg_capture().beeps.size(), 1u);
    EXPECT_EQ(m.count(), 5);
}

// --- the painter ----------------------------------------------------------------------

TEST(LayerListPainter, HitBandsColumnsAndScrollRange) {
    CLayerTable t;
    for (int i = 0; i < 10; ++i) t.Add(std::to_string(i).c_str(), LAYER_ON, i, 0);
    QWidget host;
    QScrollBar bar(Qt::Vertical);
    const QFontMetrics fm(host.font());
    const int h = fm.height();
    // A row band is 1.2 font heights tall. With a height of 20 the four bands take 96 pixels and
    // the rectangle is 99 high, too little for a fifth.
    const QRect rect(0, 0, 300, 2 + static_cast<int>(1.2 * h * 4) + 1);  // four rows
    CLayerListPainter p;
    ASSERT_EQ(p.Init(&t, 0, rect, &bar, fm), 1);
    EXPECT_EQ(p.GetVisible(), 4);
    EXPECT_TRUE(bar.isEnabled());
    EXPECT_EQ(bar.maximum(), 9);

    // One pixel below the edge, since a point exactly on a band's edge hits nothing.
    const int y = p.BandTop(1) + 1;  // second visible row
    int row = -1, col = -1;
    // Returns the row and also reports the column: 0 for the name, 1 for the state, 2 for the
    // colour number, 3 for the swatch.
    EXPECT_EQ(p.HitTestColumn(p.NameX(), y, &row, &col), 1);
    EXPECT_EQ(col, 0);
    p.HitTestColumn(p.StateX() + 1, y, &row, &col);
    EXPECT_EQ(col, 1);
    p.HitTestColumn(p.NumberX(), y, &row, &col);
    EXPECT_EQ(col, 2);
    p.HitTestColumn(p.EndX() + 1, y, &row, &col);
    EXPECT_EQ(col, 3);
    EXPECT_EQ(p.HitTest(p.NameX(), p.BandTop(1)), -1);  // band edges are excluded
    EXPECT_EQ(p.HitTest(p.NameX(), p.BandTop(4) + 1), -1);  // past the visible rows
    EXPECT_EQ(p.HitTest(-5, y), -1);

    // The first row goes down to count - visible + 1: one empty row below.
    for (int i = 0; i < 20; ++i) p.OnVScroll(SB_LINEDOWN, 0, &bar);
    EXPECT_EQ(p.GetFirst(), 7);
    EXPECT_EQ(bar.sliderPosition(), 7);
    // The answer is 0 when the first row does not move. It already stands at its limit of 7, so
    // neither a page down nor a drag to 99 changes it.
    EXPECT_EQ(p.OnVScroll(SB_PAGEDOWN, 0, &bar), 0);
    EXPECT_EQ(p.OnVScroll(SB_THUMBTRACK, 99, &bar), 0);
    EXPECT_EQ(p.OnVScroll(SB_PAGEUP, 0, &bar), 1);
    // A page is the four visible rows: 7 - 4 = 3.
    EXPECT_EQ(p.GetFirst(), 3);
    EXPECT_EQ(p.OnVScroll(SB_THUMBPOSITION, 5, &bar), 1);
    EXPECT_EQ(p.GetFirst(), 5);
    // First row 5 plus band 3 gives row 8.
    EXPECT_EQ(p.HitTest(p.NameX(), p.BandTop(3) + 1), 8);
    EXPECT_EQ(p.OnVScroll(99, 0, &bar), 0);

    // Marks: without an array only the current row counts as marked.
    EXPECT_EQ(p.IsMarked(0), 1);
    EXPECT_EQ(p.GetMarkCount(), 0);
    // The array may be longer than the table's 10 rows; its valid indexes are 0 to 299. Once it
    // exists, the current row no longer counts as marked by itself.
    ASSERT_NE(p.SetMarkCount(300), 0);
    EXPECT_EQ(p.SetMark(299, 1), 299);
    EXPECT_EQ(p.SetMark(300, 1), -1);
    EXPECT_EQ(p.IsMarked(0), 0);
    EXPECT_EQ(p.IsMarked(299), 1);

    CLayerTable few;
    few.Add("0", LAYER_ON, 0, 0);
    QScrollBar bar2(Qt::Vertical);
    p.Init(&few, 0, rect, &bar2, fm);
    // A single row fits into the rectangle, so there is nothing to scroll.
    EXPECT_FALSE(bar2.isEnabled());
    EXPECT_EQ(p.Init(nullptr, 0, rect, &bar2, fm), 0);
}

// --- the dialog ------------------------------------------------------------------------

TEST(LayerDialog, ControlsAddDeleteAndClicks) {
    make_layers();
    add_line(5);
    CLayerDlg d;
    auto* name = ctl<QLineEdit>(&d, 1088);
    auto* add = ctl<QPushButton>(&d, 1089);
    auto* del = ctl<QPushButton>(&d, 1090);
    auto* cur = ctl<QLabel>(&d, 1087);
    // Stops here if a control is missing, before the pointers are used below.
    ASSERT_TRUE(name && add && del && cur && ctl<QPushButton>(&d, 1) && ctl<QLabel>(&d, 1007));
    EXPECT_EQ(cur->text(), "C");
    EXPECT_FALSE(del->isEnabled());  // "C" holds an entity

    name->setText("a b");
    add->click();
    name->setText("A");
    add->click();
    name->setText("  N1 ");
    add->click();
    EXPECT_EQ(box_texts(), (std::vector<std::string>{load_str(2471), load_str(2472)}));
    // The cleaned name is written back into the field, without the blanks typed around it.
    EXPECT_EQ(name->text(), "N1");
    // Rows 0 to 3 are "0", "A", "B" and "C", so the added layer becomes row 4.
    EXPECT_EQ(d.model().work.Find("N1"), 4);

    // Clicks on the rows: the name column makes a row current, the state
    // column cycles it, the swatch takes the chosen colour.
    CLayerListPainter& p = d.painter();
    // Puts row 0 at the top, whatever adding the layer did to the scroll position, so that rows 0
    // and 1 are in view.
    p.ForceFirst(0);
    // Bands are counted from the first visible row, hence the subtraction; the 1 steps off the
    // band's edge.
    auto at_row = [&](int row, int x) { return QPoint(x, p.BandTop(row - p.GetFirst()) + 1); };
    d.clickRows(at_row(1, p.NameX()));  // "A"
    EXPECT_EQ(d.model().current, 1);
    EXPECT_EQ(cur->text(), "A");
    EXPECT_TRUE(del->isEnabled());
    d.clickRows(at_row(1, p.StateX() + 2));
    EXPECT_EQ(d.model().work.GetState(1), LAYER_LOCK);
    EXPECT_FALSE(d.model().changed);
    // The palette has a margin of 4 pixels and 16 cells to a row: column 2 of row 1 is 16 + 2 =
    // 18.
    ASSERT_EQ(d.clickPalette(QPoint(4 + 2 * d.cellWidth() + 1, 4 + d.cellHeight() + 1)), 1);
    EXPECT_EQ(d.model().chosen_color, 18);
    EXPECT_EQ(ctl<QLabel>(&d, 1007)->text(), "18");
    // Beyond cell 253 on the last, partly filled palette row: nothing.
    EXPECT_EQ(d.clickPalette(QPoint(4 + 15 * d.cellWidth() + 1, 4 + 15 * d.cellHeight() + 1)), 0);
    d.clickRows(at_row(1, p.EndX() + 4));
    EXPECT_EQ(d.model().work.GetColor(1), 18);
    EXPECT_TRUE(d.model().changed);

    del->click();
    EXPECT_EQ(d.model().work.Find("A"), -1);
    EXPECT_EQ(d.model().count(), 4);
}

TEST(LayerDialog, CancelKeepsTableAndReportsClicks) {
    make_layers();
    const std::vector<std::string> before = names();
    // Queued before the dialog starts, because run_layer_dialog() blocks; the timer fires inside
    // the dialog's own event loop, where the dialog is the active modal widget.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<CLayerDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        CLayerListPainter& p = d->painter();
        p.ForceFirst(0);
        d->clickRows(QPoint(p.StateX() + 2, p.BandTop(0) + 1));  // "0": on -> locked
        d->clickRows(QPoint(p.StateX() + 2, p.BandTop(0) + 1));  // -> point
        d->clickRows(QPoint(p.StateX() + 2, p.BandTop(0) + 1));  // -> off
        d->findChild<QLineEdit*>("1088")->setText("Z");
        d->findChild<QPushButton*>("1089")->click();
        d->findChild<QPushButton*>("2")->click();
    });
    int changed = 0;
    // Returns the current layer's number, still 5. The change flag is set although the dialog was
    // cancelled, while neither the added "Z" nor the state of "0" reaches the table.
    EXPECT_EQ(run_layer_dialog(&changed), 5);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(layer_table.GetState(0), LAYER_ON);
}

TEST(LayerDialog, OkAppliesAndCommandWarnsWhenCurrentLayerIsOff) {
    make_layers();
    // Static so that the hook lambdas can count without capturing anything; set to zero here
    // because statics keep their values if the test is repeated.
    static int refills, repaints;
    refills = repaints = 0;
    LayerUiHooks hooks;
    hooks.refill_layer_box = [] { ++refills; };
    hooks.invalidate_view = [] { ++repaints; };
    set_layer_ui_hooks(hooks);
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<CLayerDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        // "B" is row 2 of the working copy and becomes layer 4 again once applied, the number
        // checked below.
        d->model().set_current(d->model().work.Find("B"));
        d->model().cycle_state(d->model().current);  // on -> locked
        d->model().cycle_state(d->model().current);  // -> point
        d->model().cycle_state(d->model().current);  // -> off
        d->findChild<QPushButton*>("1")->click();
    });
    // Returns after the queued clicks have pressed the button with id 1, so the counters and the
    // table can be checked right away.
    layer_dialog_command();
    set_layer_ui_hooks({});
    EXPECT_EQ(cur_layer, 4);
    EXPECT_EQ(layer_table.GetState(4), LAYER_OFF);
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(repaints, 1);
    // The warning comes because the current layer ends up off; the change itself stays in force,
    // as the state above shows.
    EXPECT_EQ(box_texts(), std::vector<std::string>{load_str(2484)});
}
