#include "text/preview.h"

#include <gtest/gtest.h>

#include <QImage>
#include <set>
#include <utility>

#include "platform/qt/dc.h"
#include "view/mapping.h"
#include "view/snapmark.h"

namespace {

constexpr COLORREF kRed = 0x000000FF;  // COLORREF is 0x00BBGGRR

// A device of 100 x 80 units showing the world from (0, 0) at one
// millimetre per unit, drawn into an image.
struct Canvas {
    QImage img{101, 81, QImage::Format_RGB32};
    Dc dc{&img};
    Canvas() {
        img.fill(Qt::white);
        view_dev_w = 100;
        view_dev_h = 80;
        dev_org_x = 0;
        dev_top_y = 0;
        dev_right_x = 100;
        dev_org_y = 80;
        set_view_window(0.0, 0.0, 100.0, 80.0);
        set_preview_pen(kRed);
    }
    std::set<std::pair<int, int>> red() const {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) == qRgb(255, 0, 0)) out.insert({x, y});
        return out;
    }
};

}  // namespace

TEST(PreviewPrimitives, LinePointAndPenWord) {
    Canvas c;
    preview_line(10, 10, 20, 10, &c.dc);  // device row 70, x 10..19
    std::set<std::pair<int, int>> want;
    for (int x = 10; x < 20; ++x) want.insert({x, 70});
    EXPECT_EQ(c.red(), want);

    Canvas p;
    preview_point(50, 40, &p.dc);
    EXPECT_EQ(p.red(), (std::set<std::pair<int, int>>{{49, 40}, {50, 40}, {50, 39}}));

    set_preview_pen(0x030000FFu);
    EXPECT_EQ(preview_pen_color, kRed);
    EXPECT_EQ(preview_pen_style, 3);
}

TEST(PreviewPrimitives, CirclesBySizeInPixels) {
    {
        Canvas c;  // below 2 pixels: one pixel at the centre
        preview_circle(30, 30, 1.2, &c.dc);
        EXPECT_EQ(c.red(), (std::set<std::pair<int, int>>{{30, 50}}));
    }
    {
        Canvas c;  // 2 pixels: the four quadrant points joined
        preview_circle(30, 30, 2, &c.dc);
        std::set<std::pair<int, int>> got = c.red();
        for (std::pair<int, int> q : {std::pair{32, 50}, {30, 48}, {28, 50}, {30, 52}}) EXPECT_TRUE(got.count(q));
        EXPECT_FALSE(got.count({30, 50}));
    }
    {
        Canvas c;  // an outline, hollow inside
        preview_circle(50, 40, 20, &c.dc);
        std::set<std::pair<int, int>> got = c.red();
        EXPECT_FALSE(got.empty());
        for (auto [x, y] : got) {
            double d = std::hypot(x - 50.0, y - 40.0);
            EXPECT_NEAR(d, 20.0, 1.6) << x << "," << y;
        }
    }
}

TEST(PreviewPrimitives, ArcsWithFewChordsAndCurves) {
    Canvas c;
    // A counter-clockwise quarter of radius 30: at most 10 chords, all
    // their ends on the circle, from the start to the end.
    preview_arc({80, 10}, {50, 40}, {50, 10}, 0, &c.dc);
    std::set<std::pair<int, int>> got = c.red();
    EXPECT_TRUE(got.count({80, 70}));
    for (auto [x, y] : got) {
        double d = std::hypot(x - 50.0, (80 - y) - 10.0);
        EXPECT_LE(d, 30.8);
        EXPECT_GE(d, 28.0);
        EXPECT_GE(x, 49);
        EXPECT_LE(80 - y, 41);
    }
    // The same ends clockwise take the other three quarters.
    Canvas cw;
    preview_arc({80, 10}, {50, 40}, {50, 10}, 1, &cw.dc);
    bool below_centre = false;
    for (auto [x, y] : cw.red()) below_centre |= (80 - y) < 5;
    EXPECT_TRUE(below_centre);

    Canvas b;
    preview_bezier4({10, 10}, {90, 10}, {10, 70}, {90, 70}, &b.dc);
    std::set<std::pair<int, int>> curve = b.red();
    EXPECT_TRUE(curve.count({10, 70}));
    int top = 80;
    for (auto [x, y] : curve) top = std::min(top, y);
    EXPECT_NEAR(80 - top, 55, 1.5);  // the curve's highest point, y 55
}

TEST(PreviewPrimitives, BackgroundFillsTheRectangleGrownByTwo) {
    Canvas c;
    set_mark_background_fn([] { return COLORREF{0x00102030}; });
    c.img.fill(Qt::white);
    RECT r{10, 10, 20, 15};
    fill_preview_background(&r, &c.dc);
    set_mark_background_fn(nullptr);
    int filled = 0;
    for (int y = 0; y < c.img.height(); ++y)
        for (int x = 0; x < c.img.width(); ++x)
            if (c.img.pixel(x, y) == qRgb(0x30, 0x20, 0x10)) {
                ++filled;
                EXPECT_TRUE(x >= 8 && x < 22 && y >= 8 && y < 17) << x << "," << y;
            }
    EXPECT_EQ(filled, 14 * 9);
}
