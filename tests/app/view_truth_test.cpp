// What the canvas shows after an erase, a layer change or a new layout of
// the frame is what a full redraw of the model shows.
#include <QDockWidget>
#include <QToolBar>

#include "app/gridtoggle.h"
#include "app/layerdlg_logic.h"
#include "core/layer.h"
#include "core/messages.h"
#include "started_frame.h"
#include "toolpath/cutpath.h"
#include "view/cmdids.h"
#include "view/viewcfg.h"

namespace {

class ViewTruth : public StartedFrame {
protected:
    // Marks of picked points are not part of the drawing: a repaint takes
    // them away by design.
    void clear_marks() {
        view_->invalidate();
        settle();
    }
    // The viewport on screen shows the canvas, all of it.
    ::testing::AssertionResult viewport_shows_canvas() {
        settle();
        const QImage shown = view_->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage& c = view_->canvas();
        if (shown.size() != c.size())
            return ::testing::AssertionFailure() << "viewport " << shown.width() << "x" << shown.height() << ", canvas "
                                                 << c.width() << "x" << c.height();
        for (int y = 0; y < c.height(); ++y)
            for (int x = 0; x < c.width(); ++x)
                if (shown.pixel(x, y) != c.pixel(x, y))
                    return ::testing::AssertionFailure() << "the viewport differs from the canvas at " << x << "," << y;
        return ::testing::AssertionSuccess();
    }
    int layer_named(const char* name) {
        const int n = layer_table.Add(name, LAYER_ON, 1, 0);
        frame_->refreshLayerCombo();
        settle();
        return n;
    }
    void set_layer(int layer) {
        frame_->layerBarNotify(LBA_SELECT, layer);
        settle();
    }
    void layer_state(int layer, int state) {
        frame_->layerBarNotify(LBA_STATE, layer | (state << 16));
        settle();
    }
};

}  // namespace

TEST_F(ViewTruth, UndoOfALineKeepsTheLineUnderIt) {
    const DPT a = at(0.1, 0.5), b = at(0.9, 0.5);
    draw_line(a, b);
    draw_line(at(0.2, 0.5), at(0.8, 0.5));  // on top of the first
    command(57643);
    EXPECT_GT(inked_along(a, b), 17);
    EXPECT_TRUE(canvas_is_full_redraw());
}

// Taking a cut path away (the step back of the toolpath menu) erases the
// toolpath; the drawing under it must show again, not holes where the path
// ran over it.
TEST_F(ViewTruth, StepBackKeepsTheDrawingUnderThePath) {
    const DPT a = at(0.1, 0.3), b = at(0.9, 0.3), c = at(0.1, 0.7), d = at(0.9, 0.7);
    draw_line(a, b);
    draw_line(c, d);
    for (DPT on : {DPT{(a.x + b.x) / 2, a.y}, DPT{(c.x + d.x) / 2, c.y}}) {
        command(ID_MVCUT_SINGLE);
        ASSERT_EQ(cur_cmd, ID_MVCUT_SINGLE);
        click(on);
        key(Qt::Key_Return);
        if (cur_cmd) key(Qt::Key_Escape);
    }
    ASSERT_TRUE(has_cut_moves());
    clear_marks();
    command(ID_MVCUT_BACK);
    EXPECT_GT(inked_along(a, b), 17) << "the line whose path stays";
    EXPECT_GT(inked_along(c, d), 17) << "the line whose path was taken away";
    EXPECT_TRUE(canvas_is_full_redraw());
}

TEST_F(ViewTruth, LayerOffAndOnKeepsWhatStaysVisible) {
    const int layer = layer_named("TOP");
    ASSERT_GT(layer, 0);
    // A line on layer 0, one on the new layer across it and across the
    // frame of the work area.
    const DPT a = at(0.1, 0.5), b = at(0.9, 0.5);
    draw_line(a, b);
    set_layer(layer);
    draw_line(at(0.5, 0.1), at(0.5, 0.9));
    draw_line(at(0.3, 0.5), at(0.7, 0.5));
    set_layer(0);
    for (int state : {static_cast<int>(LAYER_OFF), static_cast<int>(LAYER_ON), static_cast<int>(LAYER_OFF)}) {
        SCOPED_TRACE(state);
        layer_state(layer, state);
        EXPECT_TRUE(canvas_is_full_redraw());
        EXPECT_GT(inked_along(a, b), 17) << "the line of layer 0 stays";
        if (state == LAYER_OFF) {
            EXPECT_LT(inked_along(at(0.5, 0.1), at(0.5, 0.9)), 3) << "the hidden line is gone";
        }
    }
}

TEST_F(ViewTruth, GridOffLeavesNoHolesInLines) {
    const DPT a = at(0.1, 0.5), b = at(0.9, 0.5);
    draw_line(a, b);
    cfg_grid_size = (view_right - view_left) / 40;
    clear_marks();
    const QImage before = canvas().copy();
    key(Qt::Key_F7);
    ASSERT_EQ(grid_shown, 1);
    EXPECT_TRUE(canvas_is_full_redraw());
    key(Qt::Key_F7);
    ASSERT_EQ(grid_shown, 0);
    EXPECT_TRUE(canvas_is_full_redraw());
    EXPECT_EQ(canvas(), before);
}

TEST_F(ViewTruth, HidingBarsRepaintsTheWholeView) {
    draw_line(at(0.1, 0.5), at(0.9, 0.5));
    ASSERT_TRUE(viewport_shows_canvas());
    std::vector<QWidget*> bars{frame_->layerDock()};
    for (QToolBar* t : frame_->toolbars())
        if (t->isVisible()) bars.push_back(t);
    for (QWidget* bar : bars) {
        SCOPED_TRACE(bar->objectName().toStdString());
        bar->hide();
        EXPECT_TRUE(viewport_shows_canvas());
        EXPECT_TRUE(canvas_is_full_redraw());
        bar->show();
        EXPECT_TRUE(viewport_shows_canvas());
        EXPECT_TRUE(canvas_is_full_redraw());
    }
}
