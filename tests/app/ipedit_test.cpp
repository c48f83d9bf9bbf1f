/*
 * Drives two in-place editing lists, a list box and a report list, with hand-made key, mouse, drop
 * and command events, then checks the texts, row data and current row that result. Small helpers
 * turn a gesture into events delivered straight to a widget, so most tests run without a shown
 * window or real focus. Two fixtures give each test a fresh three-entry list. A typical test opens
 * the edit, writes into its line edit, and closes it with a key or a focus notification. The last
 * test repeats the focus case with a real window and is skipped where the window never becomes
 * active.
 */
#include "widgets/ipedit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

namespace {

// sendEvent() runs the handler before it returns, so results can be checked on the next line. The
// event goes to the given widget whatever has the focus: F2 has to be aimed at the list, Return
// and Escape at its line edit.
void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods);
    QApplication::sendEvent(w, &release);
}

void send_mouse(QWidget* w, QEvent::Type type, QPoint p) {
    // Qt wants the buttons still down after the event: none for a release, the left one for a
    // press or a double click.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(type, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

void click(QWidget* w, QPoint p) {
    send_mouse(w, QEvent::MouseButtonPress, p);
    send_mouse(w, QEvent::MouseButtonRelease, p);
}

// Follows the order Qt uses for a real double click: press, release, double click, release. The
// single-click handling therefore runs first.
void double_click(QWidget* w, QPoint p) {
    click(w, p);
    send_mouse(w, QEvent::MouseButtonDblClick, p);
    send_mouse(w, QEvent::MouseButtonRelease, p);
}

QStringList texts(const QListWidget& l) {
    QStringList v;
    for (int i = 0; i < l.count(); ++i) v << l.item(i)->text();
    return v;
}

QStringList column(const CIPEListCtrl& l, int c) {
    QStringList v;
    for (int r = 0; r < l.rowCount(); ++r) v << l.cellText(r, c);
    return v;
}

// Posts the command and flushes the target's queue at once, so no event loop is needed. The event
// must come from new, because the queue takes ownership of it and deletes it.
void post_command(QWidget* target, int cmd) {
    QCoreApplication::postEvent(target, new ListCmdEvent(cmd));
    QCoreApplication::sendPostedEvents(target);
}

// Hands the owner a focus record by hand, with the widget that receives the focus carried as an
// integer. In the tests below an answer of 0 means the edit stays open and 1 means it was ended.
intptr_t notify_focus(QWidget* owner, QWidget* to) {
    IPC_NOTIFY rec{nullptr, IPC_FOCUS, reinterpret_cast<intptr_t>(to), 0, 0};
    return send_ipc_notify(owner, &rec);
}

// Item data runs 100, 101, 102, different for each item, so a test can tell whether the data
// travelled with its text.
class ListBox : public ::testing::Test {
protected:
    void SetUp() override {
        box.resize(200, 200);
        box.addItems({"alpha", "beta", "gamma"});
        for (int i = 0; i < 3; ++i) box.setItemData(i, 100 + i);
    }
    // The point is in viewport coordinates, so clicks made with it must go to box.viewport(), not
    // to the box.
    QPoint at(int i) { return box.visualItemRect(box.item(i)).center(); }
    CIPEListBox box;
};

}  // namespace

TEST_F(ListBox, F2EditsTheClickedItemAndEnterApplies) {
    click(box.viewport(), at(1));
    EXPECT_EQ(box.lastItem(), 1);
    key(&box, Qt::Key_F2);
    ASSERT_EQ(box.editedItem(), 1);
    ASSERT_FALSE(box.edit()->isHidden());
    EXPECT_EQ(box.edit()->text(), "beta");
    box.edit()->setText("BETA");
    key(box.edit(), Qt::Key_Return);
    EXPECT_TRUE(box.edit()->isHidden());
    EXPECT_EQ(box.editedItem(), -1);
    EXPECT_EQ(texts(box), (QStringList{"alpha", "BETA", "gamma"}));
    EXPECT_EQ(box.itemData(1).toInt(), 101);  // the item keeps its data

    // ESC leaves the text as it was; an emptied text deletes the item.
    key(&box, Qt::Key_F2);
    box.edit()->setText("x");
    key(box.edit(), Qt::Key_Escape);
    EXPECT_EQ(texts(box), (QStringList{"alpha", "BETA", "gamma"}));
    key(&box, Qt::Key_F2);
    box.edit()->clear();
    key(box.edit(), Qt::Key_Return);
    EXPECT_EQ(texts(box), (QStringList{"alpha", "gamma"}));
}

TEST_F(ListBox, EscOnANewEmptyItemRemovesIt) {
    // The new item is appended behind the three others, at index 3, and its edit opens at once
    // with nothing typed yet.
    post_command(&box, LCE_NEW);
    ASSERT_EQ(box.count(), 4);
    EXPECT_EQ(box.editedItem(), 3);
    key(box.edit(), Qt::Key_Escape);
    EXPECT_EQ(box.count(), 3);
    EXPECT_EQ(box.editedItem(), -1);

    post_command(&box, LCE_NEW);
    box.edit()->setText("delta");
    // Key_Enter is the keypad key and has another code than Key_Return; both have to apply the
    // text.
    key(box.edit(), Qt::Key_Enter);
    EXPECT_EQ(texts(box), (QStringList{"alpha", "beta", "gamma", "delta"}));
}

TEST_F(ListBox, AltArrowsMoveOnlyWithDraggingEnabled) {
    box.setCurrentRow(2);
    key(&box, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(texts(box), (QStringList{"alpha", "beta", "gamma"}));

    box.setDraggingEnabled(true);
    key(&box, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(texts(box), (QStringList{"alpha", "gamma", "beta"}));
    // 102 was given to "gamma" at index 2, so finding it at row 1 shows that the data moved too.
    EXPECT_EQ(box.itemData(1).toInt(), 102);
    EXPECT_EQ(box.currentRow(), 1);
    key(&box, Qt::Key_Left, Qt::AltModifier);
    key(&box, Qt::Key_Left, Qt::AltModifier);  // already at the top
    EXPECT_EQ(texts(box), (QStringList{"gamma", "alpha", "beta"}));
    // With Alt, Left moves an item up like Up does, and Right moves it down.
    key(&box, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(texts(box), (QStringList{"alpha", "gamma", "beta"}));

    // "gamma" goes from row 1 to row 2 and stays current, which is why the delete that follows
    // removes it and not "beta".
    post_command(&box, LCE_MOVEDOWN);
    EXPECT_EQ(texts(box), (QStringList{"alpha", "beta", "gamma"}));
    post_command(&box, LCE_DELETE);
    EXPECT_EQ(texts(box), (QStringList{"alpha", "beta"}));
    EXPECT_EQ(box.currentRow(), 1);  // the last item after deleting the last one

    box.setEditingEnabled(false);
    // Called directly because a posted command cannot hand back its return value.
    EXPECT_EQ(box.OnListCommand(LCE_DELETE), 0);
    EXPECT_EQ(box.count(), 2);
}

TEST_F(ListBox, FocusMovingToItsOwnSpinOrButtonKeepsTheEdit) {
    box.setInPlaceStyle(IPE_SPIN | IPE_BUTTON);
    box.BeginEdit(0, 0);
    ASSERT_FALSE(box.edit()->isHidden());
    EXPECT_FALSE(box.spin()->isHidden());
    EXPECT_FALSE(box.button()->isHidden());
    // QRect::right() is x + width - 1, so the + 1 means the two touch without a gap: an edit at x
    // 0 with width 100 has right() 99 and the spin starts at 100.
    EXPECT_EQ(box.spin()->x(), box.edit()->geometry().right() + 1);
    EXPECT_EQ(box.button()->x(), box.spin()->geometry().right() + 1);

    EXPECT_EQ(notify_focus(&box, box.button()), 0);
    // The focus goes to a button inside the spin, not to the spin itself, and this still has to
    // count as staying within the edit.
    EXPECT_EQ(notify_focus(&box, box.spin()->upButton()), 0);
    EXPECT_FALSE(box.edit()->isHidden());
    box.edit()->setText("omega");
    EXPECT_EQ(notify_focus(&box, &box), 1);  // elsewhere: ended and applied
    EXPECT_TRUE(box.edit()->isHidden());
    EXPECT_TRUE(box.spin()->isHidden());
    EXPECT_EQ(box.item(0)->text(), "omega");
}

// --- report list ------------------------------------------------------------------------

namespace {

// Rows are "one"/"ONE", "two"/"TWO", "three"/"THREE" with the data 0, 10 and 20. InsertText(-1,
// ...) appends and returns the new row, which the next two calls rely on.
class ListCtrl : public ::testing::Test {
protected:
    void SetUp() override {
        list.resize(300, 200);
        list.setColumnCount(2);
        list.header()->resizeSection(0, 120);
        list.header()->resizeSection(1, 80);
        for (const char* t : {"one", "two", "three"}) {
            const int r = list.InsertText(-1, t);
            list.setCellText(r, 1, QString(t).toUpper());
            list.setRowData(r, r * 10);
        }
    }
    CIPEListCtrl list;
};

}  // namespace

TEST_F(ListCtrl, DoubleClickEditsACellAndEmptyTextChangesNothing) {
    double_click(list.viewport(), list.cellRect(1, 1).center());
    QString text;
    int row = -1, col = -1;
    ASSERT_EQ(list.GetEditState(&text, &row, &col), 1);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(text, "TWO");
    list.edit()->clear();
    key(list.edit(), Qt::Key_Return);
    // Null pointers are accepted for the results when just the answer matters; 0 means that no
    // edit is open.
    EXPECT_EQ(list.GetEditState(nullptr, nullptr, nullptr), 0);
    // Unlike the list box, where an emptied text deletes the item, the report list keeps the old
    // cell text.
    EXPECT_EQ(list.cellText(1, 1), "TWO");

    list.BeginEdit(2, 0);
    list.edit()->setText("drei");
    key(list.edit(), Qt::Key_Return);
    EXPECT_EQ(list.cellText(2, 0), "drei");
    // Row 1 was the one double-clicked before, so 2 shows that editing a cell through BeginEdit()
    // also makes its row current.
    EXPECT_EQ(list.currentRow(), 2);
}

TEST_F(ListCtrl, AltUpMovesTheRowWithItsData) {
    list.SetCurrentRow(2);
    key(&list, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(column(list, 0), (QStringList{"one", "three", "two"}));
    EXPECT_EQ(column(list, 1), (QStringList{"ONE", "THREE", "TWO"}));
    // 20 is the data of "three", set as 2 * 10 when it was row 2.
    EXPECT_EQ(list.rowData(1).toInt(), 20);
    EXPECT_EQ(list.currentRow(), 1);
    post_command(&list, LCE_MOVEDOWN);
    EXPECT_EQ(column(list, 0), (QStringList{"one", "two", "three"}));
    post_command(&list, LCE_DELETE);
    EXPECT_EQ(column(list, 0), (QStringList{"one", "two"}));
    EXPECT_EQ(list.currentRow(), 1);
    // LCE_NEW answers with the index of the added row, here 2, the row count before the call.
    EXPECT_EQ(list.OnListCommand(LCE_NEW), 2);
    EXPECT_EQ(list.rowCount(), 3);
}

TEST_F(ListCtrl, DuplicatesAreRefusedIgnoringCase) {
    EXPECT_EQ(list.InsertText(-1, "TWO"), -1);
    // Empty text gets its own answer, -2, instead of a row index.
    EXPECT_EQ(list.FindText(""), -2);
    EXPECT_EQ(list.FindText("Three"), 2);
    // With this flag the same text is taken again, and index 0 puts it before the first row.
    list.setFlags(IPE_DUPLICATES);
    EXPECT_EQ(list.InsertText(0, "TWO"), 0);
    EXPECT_EQ(list.cellText(0, 0), "TWO");
}

TEST_F(ListCtrl, DroppedFilesSymlinksAndFolders) {
    QTemporaryDir dir;
    const QString file = dir.filePath("target.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // On Windows QFile::link() creates a shortcut and needs the .lnk ending; on Unix it makes a
    // symbolic link and the ending has no effect.
    const QString link = dir.filePath("link.lnk");
    ASSERT_TRUE(QFile::link(file, link));
    QDir(dir.path()).mkdir("sub");
    const QString sub = dir.filePath("sub");
    const QString sublink = dir.filePath("sublink");
    ASSERT_TRUE(QFile::link(sub, sublink));

    CIPEListCtrl l;
    l.resize(300, 200);
    l.setColumnCount(1);
    l.setFlags(IPE_FILES);
    // The refusals differ: -2 for a path that does not exist, -3 for a plain folder, -1 for a
    // folder reached through a link.
    EXPECT_EQ(l.AddFile(-1, dir.filePath("missing")), -2);
    EXPECT_EQ(l.AddFile(-1, sub), -3);
    EXPECT_EQ(l.AddFile(-1, sublink), -1);  // a folder behind a link, folders not taken

    l.setDropEnabled(true);
    // The drag and drop events keep just a pointer to this object, so it has to outlive both of
    // them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(link)});
    // The road of a drop: the drag enters (and is accepted), then drops.
    QDragEnterEvent enter(QPoint(10, 150), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(l.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 150), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(l.viewport(), &drop);
    ASSERT_EQ(l.rowCount(), 1);
    EXPECT_EQ(l.cellText(0, 0), file);  // the link's target
    EXPECT_EQ(l.currentRow(), 0);
    EXPECT_EQ(l.AddFile(-1, file), -1);  // already listed

    l.setFlags(IPE_FOLDERS);
    // The link to the folder was refused above and is now taken as row 1, behind the file. The row
    // shows the folder it leads to, not the link.
    EXPECT_EQ(l.AddFile(-1, sublink), 1);
    EXPECT_EQ(l.cellText(1, 0), sub);

    int calls = 0;
    // The callback gets the resolved target, and its return value becomes the result of AddFile():
    // 7 comes back unchanged although the list has two rows. The file is already listed, yet the
    // callback is still asked.
    l.setFlags(IPE_FILES | IPE_CALLBACK);
    l.setAddCallback([&](const QString& p, CIPEListCtrl* who, int index) {
        ++calls;
        EXPECT_EQ(p, file);
        EXPECT_EQ(who, &l);
        return index;
    });
    EXPECT_EQ(l.AddFile(7, link), 7);
    EXPECT_EQ(calls, 1);
}

TEST(ListCellHitTest, ColumnsIncludeTheirRightEdge) {
    QTreeWidget t;
    t.resize(300, 200);
    t.setColumnCount(3);
    t.setRootIsDecorated(false);
    // A stretched last column would fill the 300 pixels, and x = 200 would then hit column 2
    // instead of nothing.
    t.header()->setStretchLastSection(false);
    for (int i = 0; i < 3; ++i) t.header()->resizeSection(i, 50);
    for (int i = 0; i < 4; ++i) t.addTopLevelItem(new QTreeWidgetItem(QStringList{"a", "b", "c"}));
    const QRect r = t.visualItemRect(t.topLevelItem(2));
    int col = -1;
    // For Qt the first section covers x 0 to 49, yet the hit test still counts 50 as column 0;
    // column 1 starts at 51. The three columns end at 150, so x = 200 misses, as does y = 190
    // below the four rows.
    EXPECT_EQ(list_cell_hit_test(&t, QPoint(50, r.center().y()), &col), 2);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(list_cell_hit_test(&t, QPoint(51, r.center().y()), &col), 2);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(list_cell_hit_test(&t, QPoint(149, r.center().y()), &col), 2);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(list_cell_hit_test(&t, QPoint(200, r.center().y()), &col), -1);
    EXPECT_EQ(list_cell_hit_test(&t, QPoint(10, 190), &col), -1);
}

// With a real window and focus: moving the focus away from the edit ends
// the edit and applies it; the edit hides and the list keeps the focus.
TEST(InPlaceFocus, LeavingTheEditEndsIt) {
    QWidget window;
    // The children live on the stack and must be declared after the window: they are destroyed
    // first and leave their parent, which would otherwise try to delete them.
    CIPEListBox box(&window);
    QLineEdit other(&window);
    box.setGeometry(0, 0, 200, 150);
    other.setGeometry(0, 160, 200, 20);
    box.addItems({"a", "b"});
    window.show();
    window.activateWindow();
    // Activation comes later from the window system. The limit of 100 rounds keeps the test from
    // hanging where it never comes.
    for (int i = 0; i < 100 && !window.isActiveWindow(); ++i) QCoreApplication::processEvents();
    if (!window.isActiveWindow()) GTEST_SKIP() << "no active window on this platform";

    box.BeginEdit(1, 0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(box.edit()->hasFocus());
    box.edit()->setText("bee");
    other.setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(box.edit()->isHidden());
    EXPECT_EQ(box.editedItem(), -1);
    EXPECT_EQ(box.item(1)->text(), "bee");
}
