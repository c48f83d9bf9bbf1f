/*
 * Checks the tool list through the same events a user would cause. The ToolCells tests call the
 * cell validation and stepping functions directly with tables of cases, while the ToolList fixture
 * fills a list of five rows that is never shown. Events go through sendEvent, which returns only
 * after the widget has handled them, so cells and editor can be read on the next line. An edit
 * runs from a double click on a cell through the in-place editor to Return or Escape, and message
 * boxes collect in msg_capture().
 */
#include "app/toollist.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>

#include "core/messages.h"
#include "platform/msgbox.h"

namespace {

void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(w, &press);
}

void send_mouse(QWidget* w, QEvent::Type type, QPoint p) {
    // Qt reports the buttons still down after the event, so a release carries none while a press
    // or double click includes the left one.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(type, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

void double_click(QWidget* w, QPoint p) {
    send_mouse(w, QEvent::MouseButtonPress, p);
    send_mouse(w, QEvent::MouseButtonRelease, p);
    // Qt delivers a double click in place of the second press; sendEvent does no such conversion,
    // so the sequence is spelled out.
    send_mouse(w, QEvent::MouseButtonDblClick, p);
    send_mouse(w, QEvent::MouseButtonRelease, p);
}

// Five tools: number, diameter, feed, plunge feed, spindle, angle.
class ToolList : public ::testing::Test {
protected:
    void SetUp() override {
        list.resize(500, 300);
        list.setColumnCount(6);
        // Six columns of 60 take 360 of the 500 pixels, so the cells' centres can be clicked
        // without scrolling.
        for (int c = 0; c < 6; ++c) list.header()->resizeSection(c, 60);
        for (int r = 0; r < 5; ++r) {
            list.AppendRow();
            list.setCellText(r, 0, QString::number(r + 1));
            // Row 0 gets a diameter smaller than the 0.1 spin step, for the case where stepping
            // down must leave it alone.
            list.setCellText(r, 1, r == 0 ? "0.05" : "1.5");
            // Feeds of 100 to 500 identify a tool after a move or delete, when column 0 has been
            // renumbered.
            list.setCellText(r, 2, QString::number(100 * (r + 1)));
            list.setCellText(r, 3, "50");
            list.setCellText(r, 4, "12000");
            list.setCellText(r, 5, "30");
        }
    }
    void edit(int row, int col) { double_click(list.viewport(), list.cellRect(row, col).center()); }
    CToolListCtrl list;
};

}  // namespace

// Diameter must be above zero, but spindle and angle accept 0; spindle takes whole numbers only.
// Columns 0 and 6 accept whatever text they are given here.
TEST(ToolCells, ValidationByColumn) {
    struct Case {
        int col;
        const char* text;
        int ok;
    } cases[] = {
        {1, "0.5", 1}, {1, "0", 0},     {1, "-2", 0},  {1, "abc", 0}, {2, "1e3", 1}, {3, " 7 ", 1},
        {4, "0", 1},   {4, "-1", 0},    {4, "2.5", 0}, {4, "", 0},    {5, "0", 1},   {5, "-0.1", 0},
        {5, "90", 1},  {0, "junk", 1},  {6, "", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(tool_cell_valid(c.col, c.text), c.ok) << c.col << " " << c.text;
}

// A positive delta lowers the value and a negative one raises it; zero counts as one step up.
// Spindle moves by the delta itself, 5 with delta 3 giving 2, and stops at 1 although validation
// accepts 0. A refused step in columns 2 and 5 still rewrites the text with its point.
TEST(ToolCells, SpinSteps) {
    struct Case {
        int col;
        const char* text;
        int delta;
        const char* out;
    } cases[] = {
        {1, "0.05", 1, "0.05"},  // 0.05 - 0.1 is below 0.01: kept
        {1, "0.05", -1, "0.15"},
        {1, "1.5", -1, "1.6"},
        {2, "1", 1, "1."},  // a whole number keeps its point
        {3, "2.5", 1, "1.5"},
        {4, "1", 1, "1"},
        {4, "1", -1, "2"},
        {4, "5", 3, "2"},
        {5, "0", 1, "0."},
        {5, "0", 0, "1."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tool_cell_step(c.col, c.text, c.delta).toStdString(), c.out) << c.col << " " << c.text;
}

TEST_F(ToolList, InvalidEntryShowsMessageAndKeepsTheOldValue) {
    edit(1, 4);
    QString text;
    int row = -1, col = -1;
    ASSERT_EQ(list.GetEditState(&text, &row, &col), 1);
    EXPECT_EQ(col, 4);
    EXPECT_EQ(list.inPlaceStyle(), IPE_SPIN);
    // isVisible() would also depend on the ancestors, and the list is never shown.
    EXPECT_FALSE(list.spin()->isHidden());
    list.edit()->setText("-1");
    // Return closes the editor even when the entry is refused: the message appears and 12000 stays
    // in the cell.
    key(list.edit(), Qt::Key_Return);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2012));
    EXPECT_EQ(list.cellText(1, 4), "12000");
    EXPECT_EQ(list.GetEditState(nullptr, nullptr, nullptr), 0);

    edit(1, 4);
    list.edit()->setText("9000");
    key(list.edit(), Qt::Key_Return);
    EXPECT_EQ(list.cellText(1, 4), "9000");
    // Boxes accumulate during the test, so a count still at 1 means the valid entry raised no
    // message.
    EXPECT_EQ(msg_capture().boxes.size(), 1u);

    edit(1, 0);  // the row number is not edited
    EXPECT_EQ(list.GetEditState(nullptr, nullptr, nullptr), 0);
}

TEST_F(ToolList, SpinButtonsStepTheEditedValue) {
    edit(0, 1);
    list.spin()->downButton()->click();
    EXPECT_EQ(list.edit()->text(), "0.05");
    edit(0, 1);  // still editing: nothing new starts
    key(list.edit(), Qt::Key_Escape);
    edit(1, 1);
    // The up button adds a step: 1.5 + 0.1 gives 1.6.
    list.spin()->upButton()->click();
    EXPECT_EQ(list.edit()->text(), "1.6");
    key(list.edit(), Qt::Key_Return);
    EXPECT_EQ(list.cellText(1, 1), "1.6");
}

TEST_F(ToolList, DeletingAndMovingKeepRowNumbersInOrder) {
    list.SetCurrentRow(1);
    EXPECT_EQ(list.OnListCommand(LCE_DELETE), 1);
    ASSERT_EQ(list.rowCount(), 4);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(list.cellText(r, 0), QString::number(r + 1));
    // Deleting the tool with feed 200 brings feed 300 up to row 1, and the current row stays at
    // that index.
    EXPECT_EQ(list.cellText(1, 2), "300");
    EXPECT_EQ(list.currentRow(), 1);

    // A row before the current one: every row after it is numbered again.
    list.SetCurrentRow(3);
    list.DeleteRow(0);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(list.cellText(r, 0), QString::number(r + 1));

    list.SetCurrentRow(2);
    // The feeds are now 300, 400, 500; moving the last row up gives 300, 500, 400, and the current
    // row follows the moved tool.
    key(&list, Qt::Key_Up, Qt::AltModifier);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(list.cellText(r, 0), QString::number(r + 1));
    EXPECT_EQ(list.cellText(1, 2), "500");
    EXPECT_EQ(list.cellText(2, 2), "400");
    EXPECT_EQ(list.currentRow(), 1);

    // A nonzero start makes the reset by DeleteAll visible.
    list.rowCounter = 7;
    list.DeleteAll();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.rowCounter, 0);
}

TEST_F(ToolList, NewPostsTheDialogCommandAndIconsToggle) {
    int posted = 0;
    QObject::connect(&list, &CIPEListCtrl::parentCommand, [&](int id) { posted = id; });
    EXPECT_EQ(list.OnListCommand(LCE_NEW), 5);
    EXPECT_EQ(list.rowCount(), 5);  // the dialog adds the tool
    EXPECT_EQ(posted, 0);
    // The command arrives through the event loop, so posted stays 0 until pending events are
    // processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(posted, ID_TOOLLIST_NEW);
    // Row 0 does hold "1" in its number column, yet the lookup reports no match.
    EXPECT_EQ(list.FindText("1"), -1);  // equal texts are allowed

    QPixmap off(16, 16), on(16, 16);
    list.setImages({off, on});
    list.SetRowImage(2, 1);
    const QRect c = list.cellRect(2, 0);
    // Five pixels from the left edge aims at the 16-pixel icon; the cell's centre would be 30
    // pixels in. The press alone toggles the image, from 1 to 0 and then back.
    send_mouse(list.viewport(), QEvent::MouseButtonPress, QPoint(c.left() + 5, c.center().y()));
    EXPECT_EQ(list.GetRowImage(2), 0);
    send_mouse(list.viewport(), QEvent::MouseButtonPress, QPoint(c.left() + 5, c.center().y()));
    EXPECT_EQ(list.GetRowImage(2), 1);

    list.setEditingEnabled(false);
    EXPECT_EQ(list.OnListCommand(LCE_DELETE), 0);
    key(&list, Qt::Key_Delete);
    EXPECT_EQ(list.rowCount(), 5);
}
