#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/entity.h"
#include "platform/qt/dc.h"
#include "view/attrs.h"
#include "view/clipbuf.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/render.h"

namespace {

// A device of w x h units showing the world from (0, 0) at mm millimetres
// per unit (device y h is world y 0).
void set_device(int w, int h, double mm) {
    view_dev_w = w;
    view_dev_h = h;
    dev_org_x = 0;
    dev_top_y = 0;
    dev_right_x = w;
    dev_org_y = h;
    set_view_window(0.0, 0.0, w * mm, h * mm);
}

std::vector<POINT> points(const ClipPointBuf& b) { return std::vector<POINT>(b.items, b.items + b.count); }

std::string text(const std::vector<POINT>& v) {
    std::string s;
    for (const POINT& p : v) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

class ClipBufTest : public ::testing::Test {
protected:
    void SetUp() override { set_device(640, 480, 1.0); }
};

// Paths of world points, each beginning a ring, against the device points
// they leave in the buffer (view 0..640 x 0..480, device y downwards).
TEST_F(ClipBufTest, ClipTable) {
    struct Case {
        const char* name;
        std::vector<DPT> path;
        std::vector<POINT> want;
    };
    const std::vector<Case> cases = {
        {"square around the view gives its four corners",
         {{-100, -100}, {740, -100}, {740, 580}, {-100, 580}, {-100, -100}},
         {{0, 480}, {640, 480}, {640, 0}, {0, 0}, {0, 480}}},
        {"right to below outside the view inserts BR",
         {{700, 10}, {600, -100}},
         {{640, 470}, {640, 480}, {600, 480}}},
        {"above-right to below-left nearer TL inserts TL then BL",
         {{700, 1200}, {-700, -20}},
         {{640, 0}, {0, 0}, {0, 480}}},
        {"above-right to below-left nearer BR inserts BR then BL",
         {{1400, 500}, {-10, -700}},
         {{640, 0}, {640, 480}, {0, 480}}},
        {"a step through the view adds where it enters and leaves",
         {{320, 240}, {320, 600}, {100, 600}, {100, 100}},
         {{320, 240}, {320, 0}, {100, 0}, {100, 380}}},
        {"a run along an edge collapses to its ends",
         {{-50, 100}, {-60, 200}, {-70, 300}, {-80, 400}},
         {{0, 380}, {0, 80}}},
        {"inside points are kept as they are",
         {{10, 10}, {20, 30}, {600, 400}},
         {{10, 470}, {20, 450}, {600, 80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipPointBuf b;
        ptbuf_init(&b);
        for (size_t i = 0; i < c.path.size(); ++i)
            clip_path_to_view(&b, c.path[i].x, c.path[i].y, i == 0 ? PT_START | PT_CLIP : PT_CLIP);
        EXPECT_EQ(text(points(b)), text(c.want));
        ptbuf_free(&b);
    }
}

TEST_F(ClipBufTest, MergingAndUnclippedPoints) {
    ClipPointBuf b;
    ptbuf_init(&b);
    ptbuf_push(&b, 10, 10);
    EXPECT_EQ(ptbuf_add_merged(&b, 10, 10), 1);  // a repeat is dropped
    EXPECT_EQ(ptbuf_add_merged(&b, 50, 10), 2);
    EXPECT_EQ(ptbuf_add_merged(&b, 10, 10), 1);  // A, B, A leaves A
    EXPECT_EQ(ptbuf_add_merged(&b, 10, 40), 2);
    EXPECT_EQ(ptbuf_add_merged(&b, 10, 90), 2);  // the vertical run grows
    EXPECT_EQ(b.items[1].y, 90);
    // Flags 0: the device point as it is, even far outside the view.
    clip_path_to_view(&b, -1000.0, 50.0, 0);
    EXPECT_EQ(b.items[2].x, -1000);
    EXPECT_EQ(b.items[2].y, 430);
    ptbuf_free(&b);
}

TEST_F(ClipBufTest, GrowsOntoTheHeapAndBack) {
    ClipPointBuf b;
    ptbuf_init(&b);
    for (int i = 0; i < PTBUF_INLINE; ++i) ptbuf_push(&b, i, i);
    EXPECT_EQ(b.items, b.inline_items);
    EXPECT_EQ(ptbuf_push(&b, -1, -2), PTBUF_INLINE + 1);
    EXPECT_NE(b.items, b.inline_items);
    EXPECT_EQ(b.capacity, 5120);
    EXPECT_EQ(b.items[PTBUF_INLINE - 1].x, PTBUF_INLINE - 1);
    EXPECT_EQ(b.items[PTBUF_INLINE].y, -2);
    for (int i = 0; i < 20000; ++i) ptbuf_push(&b, i, -i);
    EXPECT_EQ(b.count, PTBUF_INLINE + 1 + 20000);
    EXPECT_EQ(b.items[b.count - 1].y, -19999);
    ptbuf_free(&b);
    EXPECT_EQ(b.items, b.inline_items);
    EXPECT_EQ(b.count, 0);
}

// The area of the disc inside the view rectangle, by integrating the height
// of the disc over x (pixel units of the 1 mm device).
double visible_area(double cx, double cy, double r, double w, double h) {
    const int steps = 200000;
    double sum = 0.0;
    for (int i = 0; i < steps; ++i) {
        const double x = (i + 0.5) * w / steps;
        const double d = std::fabs(x - cx);
        if (d >= r) continue;
        const double half = std::sqrt((r - d) * (r + d));
        const double lo = std::clamp(cy - half, 0.0, h), hi = std::clamp(cy + half, 0.0, h);
        sum += hi - lo;
    }
    return sum * w / steps;
}

// A filled circle far larger than the view that crosses it covers exactly
// the visible part of the disc, whatever its device radius.
TEST_F(ClipBufTest, HugeCircleFillsItsVisibleArea) {
    struct Case {
        double cx, cy, r;
    };
    const Case cases[] = {
        {-4700.0, 240.0, 5000.0},             // left edge only
        {-99700.0, 240.0, 100000.0},          // device radius beyond 32767
        {-1e7 + 300.0, 240.0, 1e7},           // far beyond
        {-70000.0, -70000.0, 99300.0},        // across the lower-left corner
        {320.0, 240.0, 1e6},                  // the view wholly inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        QImage img(640, 480, QImage::Format_RGB32);
        img.fill(Qt::white);
        Dc dc(&img);
        CNODE* circle = new_circle_xy(&draw_list, c.cx, c.cy, c.r);
        circle->color = 5;
        circle->fill = -2;
        fill_display = 1;
        ASSERT_EQ(draw_entity(circle, DF_DRAW | DF_OWN_COLOR, &dc, 0), 1);
        long filled = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) filled += img.pixel(x, y) != qRgb(255, 255, 255);
        const double want = visible_area(c.cx, c.cy, c.r, 640.0, 480.0);
        EXPECT_NEAR(static_cast<double>(filled), want, want * 0.01);
        ehead_delete(&draw_list, circle);
    }
}

// The chords of one arc stay within the limit at any zoom, and the visible
// part still gets enough of them to look round.
TEST_F(ClipBufTest, ArcWalkKeepsToTheChordLimit) {
    struct Case {
        double mm;       // millimetres per device unit
        double x0, y0;   // lower-left corner of the view
    };
    const Case cases[] = {
        {1.0, -50.0, -50.0},
        {1e-4, 10.0 - 0.032, -0.024},       // the rim at (10, 0) in the middle
        {1e-9, 10.0 - 3.2e-7, -2.4e-7},
        {1e-12, 10.0 - 3.2e-10, -2.4e-10},
        {1e-9, -3.2e-7, -2.4e-7},           // the centre: nothing visible
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mm);
        set_view_window(c.x0, c.y0, c.x0 + 640 * c.mm, c.y0 + 480 * c.mm);
        ClipPointBuf b;
        const DPT rim{10.0, 0.0}, centre{0.0, 0.0};
        const double sweep = xform_arc_sweep(ET_ARC_CCW, rim, rim, centre);
        const double chords = xform_arc_chords(10.0, sweep, nullptr);
        clip_path_to_view(&b, rim.x, rim.y, PT_START | PT_CLIP);
        ptbuf_add_arc_xform(&b, ET_ARC_CCW, rim, rim, centre, nullptr, DF_DRAW, PT_CLIP);
        EXPECT_LE(arc_points_last, ARC_MAX_CHORDS);
        EXPECT_GT(chords, 0.0);
        // Every point lies on the device rectangle or inside it.
        for (int i = 0; i < b.count; ++i) {
            EXPECT_GE(b.items[i].x, 0);
            EXPECT_LE(b.items[i].x, 640);
            EXPECT_GE(b.items[i].y, 0);
            EXPECT_LE(b.items[i].y, 480);
        }
    }
}

}  // namespace
