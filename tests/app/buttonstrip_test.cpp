/*
 * Sends synthetic mouse events to a CButtonStrip and checks that a press and release on the same
 * cell reach the target, or the parent if there is none, as a list command. Commands are posted,
 * not sent, so the Qt event queue has to be flushed before reading what a Recorder collected.
 * Other cases cover cell geometry, the tips cut from the strip's text, and a font list whose tips
 * follow its scroll position.
 */
#include "widgets/buttonstrip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <vector>

#include "core/fontcat.h"
#include "widgets/ipedit.h"

namespace {

// Records the list commands it receives.
class Recorder : public QWidget {
public:
    std::vector<int> commands;

protected:
    bool event(QEvent* e) override {
        // The cast below is valid only after this comparison; other events go on to QWidget.
        if (e->type() == lce_ctrl_msg_type()) {
            commands.push_back(static_cast<ListCmdEvent*>(e)->command);
            return true;
        }
        return QWidget::event(e);
    }
};

void mouse(QWidget* w, QEvent::Type type, QPoint p) {
    // Qt reports the buttons still held after the event, so a release carries none while a press
    // or move carries the left one.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(type, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton,
                   type == QEvent::MouseMove ? held : held, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

class Strip : public ::testing::Test {
protected:
    void SetUp() override {
        // The parent owns the strip and deletes it, so the fixture must not.
        strip = new CButtonStrip(IDB_STRIP_ENABLED, 4, &parent);
        strip->resize(200, 24);
        strip->setText(QString::fromUtf8("加工刀具表:\n新增刀具\n刪除此刀具\n此刀具往上移\n此刀具往下移"));
        strip->setTarget(&target);
    }
    QPoint centre(int k) { return strip->cellRect(k).center(); }
    // Flushes the queue first. The list is not cleared, so a later call also returns the earlier
    // commands.
    std::vector<int> posted() {
        QCoreApplication::sendPostedEvents();
        return target.commands;
    }
    Recorder parent;
    Recorder target;
    CButtonStrip* strip = nullptr;
};

}  // namespace

TEST_F(Strip, CellsLineUpAtTheRightEdge) {
    EXPECT_EQ(strip->cellWidth(), 16);
    // Four cells of 16 take 64 pixels, from 136 to 199 in a width of 200; QRect::right() is the
    // last pixel inside.
    EXPECT_EQ(strip->cellRect(3).right(), 199);
    EXPECT_EQ(strip->cellRect(0).left(), 200 - 64);
    EXPECT_EQ(strip->cellRect(0).top(), 4);
    EXPECT_EQ(strip->caption(), QString::fromUtf8("加工刀具表:"));
    EXPECT_EQ(strip->cellTip(2), QString::fromUtf8("此刀具往上移"));
    // The cell count, 4, stands for "no cell".
    EXPECT_EQ(strip->cellAt(QPoint(10, 10)), 4);
}

TEST_F(Strip, ClickingCellKPostsListCommandK) {
    for (int k = 0; k < 4; ++k) {
        mouse(strip, QEvent::MouseButtonPress, centre(k));
        EXPECT_TRUE(strip->pressed());
        mouse(strip, QEvent::MouseButtonRelease, centre(k));
    }
    EXPECT_EQ(posted(), (std::vector<int>{LCE_NEW, LCE_DELETE, LCE_MOVEUP, LCE_MOVEDOWN}));
    EXPECT_FALSE(strip->pressed());

    strip->setTarget(nullptr);  // no target: the parent gets them
    mouse(strip, QEvent::MouseButtonPress, centre(1));
    mouse(strip, QEvent::MouseButtonRelease, centre(1));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(parent.commands, std::vector<int>{LCE_DELETE});
}

TEST_F(Strip, PressMoveOffReleasePostsNothing) {
    mouse(strip, QEvent::MouseButtonPress, centre(1));
    mouse(strip, QEvent::MouseMove, centre(3));
    EXPECT_EQ(strip->hotCell(), 1);  // the pressed cell stays hot
    mouse(strip, QEvent::MouseButtonRelease, centre(3));
    mouse(strip, QEvent::MouseButtonPress, centre(2));
    mouse(strip, QEvent::MouseButtonRelease, QPoint(5, 5));
    // Neither a release on another cell nor one outside the cells counts as a click.
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(strip->hotCell(), 4);

    mouse(strip, QEvent::MouseButtonPress, QPoint(5, 5));  // not on a cell
    mouse(strip, QEvent::MouseButtonRelease, QPoint(5, 5));
    EXPECT_TRUE(posted().empty());
}

TEST(StripTips, DefaultTexts) {
    CButtonStrip s(IDB_STRIP_DISABLED, 4);
    s.setText("Angles");
    EXPECT_EQ(s.caption(), "Angles");
    EXPECT_EQ(s.cellTip(0), QString::fromUtf8("新增"));
    EXPECT_EQ(s.cellTip(1), QString::fromUtf8("刪除"));
    EXPECT_EQ(s.cellTip(2), QString::fromUtf8("上移"));
    EXPECT_EQ(s.cellTip(3), QString::fromUtf8("下移"));
    // The first line is the caption, here empty, and the next ones are tips for cells 0, 1 and 2.
    // The empty line for cell 1 keeps its default.
    s.setText(QString::fromUtf8("\n新增一角度值\n\n往上移"));
    EXPECT_EQ(s.cellTip(0), QString::fromUtf8("新增一角度值"));
    EXPECT_EQ(s.cellTip(1), QString::fromUtf8("刪除"));
    EXPECT_EQ(s.cellTip(2), QString::fromUtf8("往上移"));
}

TEST(FontListBox, TooltipsFollowTheTopIndex) {
    FontCatalog cat(FONT_CAT_EN);
    for (int i = 0; i < 30; ++i)
        cat.Add(0, "F" + std::to_string(i), "Font number " + std::to_string(i), i % 3, 1, -1, 0);
    CFontListBox box;
    box.setCatalog(&cat);
    for (int i = 0; i < 30; ++i) box.addItem(QString("F%1").arg(i));
    // Room for five of the 30 rows plus the frame's two edges, so the list has to scroll.
    box.resize(200, box.itemHeight() * 5 + 2 * box.frameWidth());
    const int h = box.itemHeight();
    EXPECT_EQ(box.tipAt(QPoint(5, 1)), "Font number 0");
    EXPECT_EQ(box.tipAt(QPoint(5, 2 * h + 1)), "Font number 2");
    box.scrollToItem(box.item(20), QAbstractItemView::PositionAtTop);
    // The same point now gives entry 20: a tip depends on the row on top plus the rows above the
    // point.
    EXPECT_EQ(box.tipAt(QPoint(5, 1)), "Font number 20");
    EXPECT_EQ(box.tipAt(QPoint(5, h + 1)), "Font number 21");
    box.scrollToBottom();
    // This point lies far below the last row, where there is no entry and the tip is empty.
    EXPECT_EQ(box.tipAt(QPoint(5, 30 * h)), "");
}
