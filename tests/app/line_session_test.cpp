// A drawing session through the real program: the line command driven by
// synthetic key strokes and mouse presses on the view of the started frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/docstate.h"
#include "app/mainframe.h"
#include "app/mvapp.h"
#include "app/mvview.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/undo.h"
#include "platform/files.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "platform/encoding.h"

namespace {

// Starts the whole program in temporary folders, feeds its view keys and mouse presses, and checks
// what lands in the global draw_list and on the canvas. SetUp builds the application and keeps
// pointers to its frame and view. The helpers type and click send input and then call settle, so a
// test reads results after the events have been handled. The checks come from two sides: lines()
// reads the entities, and inked_pixels_on() samples the drawn image between two world points.
class LineSession : public ::testing::Test {
protected:
    void SetUp() override {
        // QSettings::setPath affects only settings objects created later, so this and the folders
        // come before the application is built.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, cfg_.path());
        set_folders(prog_.path().toStdString(), work_.path().toStdString());
        app_ = std::make_unique<CMvApp>();
        char arg0[] = "morvane";
        char arg1[] = "-nologo";
        char* argv[] = {arg0, arg1, nullptr};
        ASSERT_TRUE(app_->InitInstance(2, argv));
        frame_ = app_->frame();
        view_ = frame_->view();
        settle();
    }
    void TearDown() override {
        // The flag is a global that outlives app_, so it is cleared here rather than carried into
        // the next test.
        drawing_modified = 0;
        app_.reset();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    void type(const char* text) {
        QTest::keyClicks(view_, text);
        QTest::keyClick(view_, Qt::Key_Return);
        settle();
    }
    // Uses the view mapping as it stands at the call, so a point must be converted again after a
    // zoom or pan.
    QPoint dev(double x, double y) { return QPoint(world_to_dev_x(x), world_to_dev_y(y)); }
    void click(double x, double y) {
        QTest::mouseMove(view_->viewport(), dev(x, y));
        QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, dev(x, y));
        settle();
    }
    // Returns pointers to the entities in list order, not copies. Other types, such as the
    // polyline of the work-area frame, are skipped.
    std::vector<SNODE*> lines() {
        std::vector<SNODE*> v;
        for (ENODE* e = draw_list.first; e; e = e->next)
            if (e->type == ET_LINE) v.push_back(as_seg(e));
        return v;
    }
    int inked_pixels_on(DPT a, DPT b) {
        const QImage& c = view_->canvas();
        // The bottom right pixel serves as the background colour, so nothing may be drawn there.
        const QRgb bg = c.pixel(c.width() - 1, c.height() - 1);
        int inked = 0;
        // Samples 19 inner points, t from 0.05 to 0.95, leaving out both ends. The tests ask for
        // more than 15, so at most three samples may miss.
        for (int i = 1; i < 20; ++i) {
            double t = i / 20.0;
            QPoint p = dev(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
            if (!c.rect().contains(p)) continue;
            bool hit = false;
            // Looks at the 3 by 3 pixels around the sample, so a line rounded one pixel aside
            // still counts.
            for (int dy = -1; dy <= 1 && !hit; ++dy)
                for (int dx = -1; dx <= 1 && !hit; ++dx)
                    if (c.rect().contains(p + QPoint(dx, dy)) && c.pixel(p + QPoint(dx, dy)) != bg) hit = true;
            inked += hit;
        }
        return inked;
    }

    QTemporaryDir work_, prog_, cfg_;
    std::unique_ptr<CMvApp> app_;
    CMainFrame* frame_ = nullptr;
    CMvView* view_ = nullptr;
};

}  // namespace

TEST_F(LineSession, TypedPointsDrawChainedLinesOnTheCanvas) {
    frame_->onCommand(33102);
    ASSERT_EQ(cur_cmd, 33102);
    type("0,0");
    type("10,0");
    type("10,10");
    QTest::keyClick(view_, Qt::Key_Escape);
    settle();

    std::vector<SNODE*> v = lines();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_DOUBLE_EQ(v[0]->sp.x, 0);
    EXPECT_DOUBLE_EQ(v[0]->ep.x, 10);
    EXPECT_DOUBLE_EQ(v[1]->sp.x, 10);
    EXPECT_DOUBLE_EQ(v[1]->ep.y, 10);
    EXPECT_EQ(v[1]->id - v[0]->id, 10);
    EXPECT_GT(inked_pixels_on(v[0]->sp, v[0]->ep), 15) << "the first line is drawn on the canvas";
    EXPECT_GT(inked_pixels_on(v[1]->sp, v[1]->ep), 15) << "the second line is drawn on the canvas";

    // One undo step per line.
    undo_last(nullptr);
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(LineSession, MousePressesGiveTheSameLines) {
    frame_->onCommand(33102);
    // Two clicks and a typed relative point end where the typed session ends.
    type("0,0");
    // Taken as fractions of the current view, the point is on the canvas whatever view the
    // start-up chose.
    click(view_left + (view_right - view_left) * 0.6, view_bottom + (view_top - view_bottom) * 0.5);
    std::vector<SNODE*> v = lines();
    ASSERT_EQ(v.size(), 1u);
    // The press is rounded to a pixel, so the relative point is checked against the end really
    // stored, not the requested one.
    const DPT end = v[0]->ep;
    type("@0,10");
    QTest::keyClick(view_, Qt::Key_Escape);
    settle();
    v = lines();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(v[1]->sp.x, end.x, 1e-9);
    EXPECT_NEAR(v[1]->ep.y, end.y + 10, 1e-9);
    EXPECT_GT(inked_pixels_on(v[0]->sp, v[0]->ep), 15);
}

TEST_F(LineSession, SnapModeNamesComeFromTheObjectSnapMenu) {
    // The prompt names the active snap mode with the text of its menu item.
    EXPECT_EQ(big5_to_utf8(snap_mode_names[0]), "鎖定解除");
    EXPECT_EQ(big5_to_utf8(snap_mode_names[2]), "端點");
    EXPECT_EQ(big5_to_utf8(snap_mode_names[11]), "延伸點");
}
