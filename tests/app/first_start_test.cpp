// The program as a new user meets it: started from a home folder nobody has
// used, driven with synthetic input on the started frame.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>

#include "app/envfile.h"
#include "app/layerbar.h"
#include "app/viewsvc.h"
#include "core/selection.h"
#include "core/undo.h"
#include "started_frame.h"
#include "view/dispatch.h"

namespace {

using FirstStart = StartedFrame;

SNODE* only_line() {
    SNODE* found = nullptr;
    int n = 0;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_LINE) {
            found = as_seg(e);
            ++n;
        }
    return n == 1 ? found : nullptr;
}

QByteArray env_file_bytes() {
    QFile f(QString::fromStdString(env_file_path()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace

TEST_F(FirstStart, GripEditOfALineIsUndoneAndPickingStaysOn) {
    EXPECT_EQ(idle_pick_on, 1) << "picking and grips are on without a command";
    const DPT a = at(0.2, 0.5), b = at(0.7, 0.5);
    draw_line(a, b);
    SNODE* line = only_line();
    ASSERT_NE(line, nullptr);
    const DPT end = line->ep;

    // A click on the line selects it; a click on its end grip takes the
    // grip, the next click drops it elsewhere.
    click(at(0.45, 0.5));
    ASSERT_EQ(sel_count(&pick_list), 1);
    const DPT dropped = at(0.7, 0.8);
    click(end);
    move(at(0.7, 0.65));
    click(dropped);
    line = only_line();
    ASSERT_NE(line, nullptr);
    EXPECT_NEAR(line->ep.x, dropped.x, (view_right - view_left) / 200);
    EXPECT_NEAR(line->ep.y, dropped.y, (view_top - view_bottom) / 200);

    key(Qt::Key_Escape);
    command(57643);
    line = only_line();
    ASSERT_NE(line, nullptr);
    EXPECT_DOUBLE_EQ(line->ep.x, end.x);
    EXPECT_DOUBLE_EQ(line->ep.y, end.y);
    EXPECT_GT(inked_along(a, b), 15) << "the line is back on the canvas";
    EXPECT_TRUE(canvas_is_full_redraw());

    stop();
    EXPECT_TRUE(env_file_bytes().contains("ElemEditMode=1\r\n")) << env_file_bytes().toStdString();
}

TEST_F(FirstStart, WorkingFolderHoldsTheDefaultDataFolder) {
    const QDir work(QString::fromStdString(working_folder()));
    EXPECT_TRUE(QFileInfo(work.filePath("DATA")).isDir());
}

// A long redraw looks at the input queue for ESC and keeps mouse input from
// the windows meanwhile; a middle-button release that arrives then still
// ends the pan once the redraw is done.
TEST_F(FirstStart, ReleaseDuringALongRedrawEndsThePan) {
    const QPoint p = dev(at(0.5, 0.5));
    QTest::mousePress(view_->viewport(), Qt::MiddleButton, {}, p);
    ASSERT_EQ(panning, 1);
    ASSERT_EQ(QWidget::mouseGrabber(), view_->viewport());
    QCoreApplication::postEvent(view_->viewport(), new QMouseEvent(QEvent::MouseButtonRelease, QPointF(p),
                                                                   view_->viewport()->mapToGlobal(QPointF(p)),
                                                                   Qt::MiddleButton, Qt::NoButton, Qt::NoModifier));
    EXPECT_EQ(esc_pressed(), 0);  // the check inside the redraw takes the queued release
    settle();
    EXPECT_EQ(panning, 0);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// With the layer list focused, a waiting command still gets the typed
// coordinates; the current layer stays.
TEST_F(FirstStart, TypedPointsReachTheCommandWhileTheLayerListHasFocus) {
    QWidget* list = frame_->layerBar()->list();
    command(33102);
    list->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), list);
    QTest::keyClicks(list, "10,20");
    EXPECT_NE(frame_->promptText().indexOf("10,20"), -1) << frame_->promptText().toStdString();
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClicks(list, "30,40");
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_Escape);
    settle();
    SNODE* line = only_line();
    ASSERT_NE(line, nullptr);
    EXPECT_DOUBLE_EQ(line->sp.x, 10);
    EXPECT_DOUBLE_EQ(line->ep.y, 40);
    EXPECT_EQ(cur_layer, 0);
}
