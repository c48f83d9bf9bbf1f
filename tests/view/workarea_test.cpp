/*
 * Checks that resizing the work frame changes its geometry, the stored work area and the picture
 * together. The mapping is set to one unit per pixel, a frame is added and drawn, and the resize
 * then erases and redraws it on the same canvas. The result is compared with a clean drawing of
 * the resized frame.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "core/entity.h"
#include "core/layer.h"
#include "platform/qt/dc.h"
#include "view/mapping.h"
#include "view/render.h"
#include "view/view_hist.h"
#include "view/workarea.h"

namespace {

// Pixels that are not the background.
long ink(const QImage& img) {
    // Counts by comparing with pure white, so a canvas must be filled with white before anything
    // is drawn on it.
    long n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) != qRgb(255, 255, 255);
    return n;
}

bool inked(const QImage& img, int x, int y) { return img.pixel(x, y) != qRgb(255, 255, 255); }

}  // namespace

TEST(WorkFrame, ResizeMovesTheFrame) {
    EXPECT_EQ(resize_work_frame(0, 0, 10, 10, nullptr), 0);  // no frame yet
    new_rect_xy(&draw_list, 0, 0, 5, 5);                    // an ordinary rectangle is no frame
    EXPECT_EQ(resize_work_frame(0, 0, 10, 10, nullptr), 0);

    // A 100 x 50 device showing 100 x 50 units.
    view_dev_w = 100;
    // Pixel row 50 is the bottom of the view, so y grows upwards while pixel rows grow downwards.
    view_dev_h = 50;
    dev_org_x = 0;
    dev_top_y = 0;
    dev_right_x = 100;
    dev_org_y = 50;
    set_view_window(0, 0, 100, 50);
    ASSERT_EQ(add_bound_pline(10, 10, 60, 30), 1);
    QImage img(100, 50, QImage::Format_RGB32);
    img.fill(Qt::white);
    Dc dc(&img);
    ENODE* frame = find_work_frame();
    ASSERT_NE(frame, nullptr);
    // The old frame has to be on the canvas first, or the resize would have nothing to erase.
    draw_entity(frame, 0x28000000u, &dc, 1);
    ASSERT_GT(ink(img), 0);

    // The arguments are an origin and a size: 20, 5, 50, 40 spans x 20 to 70 and y 5 to 45.
    ASSERT_EQ(resize_work_frame(20, 5, 50, 40, &dc), 1);
    PNODE* p = as_pline(frame);
    const DPT want[4][2] = {{{20, 5}, {70, 5}}, {{70, 5}, {70, 45}}, {{70, 45}, {20, 45}}, {{20, 45}, {20, 5}}};
    int i = 0;
    for (ENODE* s = p->segs.first; s && i < p->segs.no; s = s->next, ++i) {
        SNODE* seg = static_cast<SNODE*>(s);
        EXPECT_DOUBLE_EQ(seg->sp.x, want[i][0].x) << i;
        EXPECT_DOUBLE_EQ(seg->sp.y, want[i][0].y) << i;
        EXPECT_DOUBLE_EQ(seg->ep.x, want[i][1].x) << i;
        EXPECT_DOUBLE_EQ(seg->ep.y, want[i][1].y) << i;
    }
    EXPECT_EQ(i, 4);
    EXPECT_FLOAT_EQ(p->box[2], 70.0f);
    EXPECT_FLOAT_EQ(p->box[3], 45.0f);
    EXPECT_DOUBLE_EQ(work_area.x, 20);
    EXPECT_DOUBLE_EQ(work_area.height, 40);
    EXPECT_DOUBLE_EQ(work_table_size[0], 50);

    // The old left edge (x 10) is erased, the new one (x 20) drawn; y 25 is
    // off both horizontal edges.
    QImage fresh(100, 50, QImage::Format_RGB32);
    fresh.fill(Qt::white);
    Dc dc2(&fresh);
    draw_entity(frame, 0x28000000u, &dc2, 1);
    // Equality with a fresh drawing means the erasing left no pixel of the old frame behind.
    EXPECT_EQ(img, fresh);
    int left_old = 0, left_new = 0;
    for (int x = 0; x < 100; ++x) {
        if (inked(img, x, 25) && x < 15) ++left_old;
        if (inked(img, x, 25) && x >= 15 && x < 25) ++left_new;
    }
    EXPECT_EQ(left_old, 0);
    EXPECT_GT(left_new, 0);
}
