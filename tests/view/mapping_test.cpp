/*
 * Checks the view code from scale arithmetic up to painted pixels: fitting and clipping the view
 * window, converting coordinates both ways, choosing pens, drawing figures and undoing
 * exclusive-or ones. The mapping, pen and rubber-band settings are globals, so a test assigns what
 * it depends on before calling the code, often through set_device. Drawing tests paint through a
 * Dc onto a small QImage and then examine it with marked, runs, px or same_bytes. At 1.0 mm per
 * unit a world x equals its device column, while world y counts up from the bottom row. The last
 * test reads captured message box requests instead of pixels.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/transform.h"
#include "platform/msgbox.h"
#include "platform/qt/dc.h"
#include "view/confirm.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/primitives.h"
#include "view/rubberband.h"
#include "view/view_hist.h"

namespace {

// The background that canvas paints; marked and runs count a pixel as drawn when it differs from
// this value, so a figure drawn in white would go unnoticed.
constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr double kPi = 3.14159265358979323846;

// A device of w x h units (device y h is world y view_bottom) showing the
// world from (0, 0) at mm millimetres per unit.
void set_device(int w, int h, double mm) {
    view_dev_w = w;
    view_dev_h = h;
    dev_org_x = 0;
    dev_top_y = 0;
    dev_right_x = w;
    // World y 0 lies on device row h and larger y moves up: with h = 100 at 1.0 mm per unit, world
    // y 20 is row 80.
    dev_org_y = h;
    set_view_window(0.0, 0.0, w * mm, h * mm);
}

// The canvas of such a device: one unit larger so the device row h exists.
QImage canvas(int w, int h) {
    QImage img(w + 1, h + 1, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// An uneven background for the exclusive-or tests: the channels wrap at 256 with different
// factors, so neighbouring pixels differ and a figure that fails to restore what lay beneath it
// shows up.
QImage patterned(int w, int h) {
    QImage img(w + 1, h + 1, QImage::Format_RGB32);
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x) img.setPixel(x, y, qRgb((x * 37) & 0xFF, (y * 53) & 0xFF, ((x + y) * 11) & 0xFF));
    return img;
}

// Size and format are compared first because memcmp reads the length of a from both buffers. The
// comparison covers the raw bytes, including the fourth byte of an RGB32 pixel that px does not
// report.
bool same_bytes(const QImage& a, const QImage& b) {
    return a.size() == b.size() && a.format() == b.format() &&
           std::memcmp(a.constBits(), b.constBits(), static_cast<size_t>(a.sizeInBytes())) == 0;
}

// Converts to COLORREF, which keeps red in the low byte, so results compare directly with
// pen_color and kWhite.
COLORREF px(const QImage& img, int x, int y) { return colorref_of(QColor(img.pixel(x, y))); }

// Collects the (column, row) pairs that are not background, with row 0 at the top. Being a set, it
// tells where a figure lies but not how often a pixel was painted.
std::set<std::pair<int, int>> marked(const QImage& img) {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (px(img, x, y) != kWhite) s.insert({x, y});
    return s;
}

// Lengths of the alternating drawn and blank stretches of one row, starting at its first drawn
// pixel. A row of two blank, three drawn, one blank and one drawn pixel gives {3, 1, 1}; a blank
// row gives an empty list.
std::vector<int> runs(const QImage& img, int y) {
    std::vector<int> r;
    int x = 0;
    while (x < img.width() && px(img, x, y) == kWhite) ++x;
    bool on = true;
    int len = 0;
    for (; x < img.width(); ++x) {
        bool m = px(img, x, y) != kWhite;
        if (m == on) {
            ++len;
        } else {
            // The first pixel examined is drawn and matches the initial state of on, so len is at
            // least 1 here and no zero-length run is stored.
            r.push_back(len);
            on = m;
            len = 1;
        }
    }
    // A blank stretch at the right border is dropped, so results do not depend on how far the
    // canvas extends past the figure. The test of len covers the row with no drawn pixel.
    if (len && on) r.push_back(len);
    return r;
}

// Draws with a fresh canvas device context and hands back the image.
QImage drawn(int w, int h, const std::function<void(Dc*)>& f) {
    QImage img = canvas(w, h);
    {
        // The inner block destroys the Dc before the image is returned, so no device context still
        // refers to img when the caller inspects it.
        Dc dc(&img, Dc::Canvas);
        f(&dc);
    }
    return img;
}

}  // namespace

// --- mapping -----------------------------------------------------------------

TEST(ViewFit, FitsAndCentresTheRectangle) {
    // The fields left to mm are the window expected after centring. In the first case 200 mm over
    // 100 units is 2.0 mm per unit, so the window is also 200 mm high; centred on y 50 it runs
    // from -50 to 150.
    struct Case {
        int w, h;
        double x0, y0, x1, y1;
        double left, bottom, right, top, mm;
    } cases[] = {
        // Twice as wide as high into a square device: the width decides,
        // view_top = y0 + (x1 - x0), then the rectangle is centred.
        {100, 100, 0, 0, 200, 100, 0, -50, 200, 150, 2.0},
        // Twice as high as wide: the height decides.
        {100, 100, 0, 0, 100, 200, -50, 0, 150, 200, 2.0},
        // Same proportions as the device (the height path).
        {200, 100, 10, 10, 30, 20, 10, 10, 30, 20, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "x" << c.y1);
        view_dev_w = c.w;
        view_dev_h = c.h;
        set_view_fit(c.x0, c.y0, c.x1, c.y1);
        // Before centring, the window is still anchored at the lower left corner of the rectangle;
        // only the scale has been fitted.
        EXPECT_DOUBLE_EQ(view_left, c.x0);
        EXPECT_DOUBLE_EQ(view_bottom, c.y0);
        EXPECT_NEAR(view_right - view_left, c.w * mm_per_px_x, 1e-9);
        EXPECT_NEAR(mm_per_px_y, mm_per_px_x * px_aspect, 1e-12);
        // Centring shifts the window and must keep the scale, which is why mm is checked after
        // this call.
        center_view_on(c.x0, c.y0, c.x1, c.y1);
        EXPECT_NEAR(view_left, c.left, 1e-9);
        EXPECT_NEAR(view_bottom, c.bottom, 1e-9);
        EXPECT_NEAR(view_right, c.right, 1e-9);
        EXPECT_NEAR(view_top, c.top, 1e-9);
        EXPECT_NEAR(mm_per_px_x, c.mm, 1e-12);
    }
}

TEST(ViewFit, LineTypeDashesFollowTheZoom) {
    // At 0.01 mm per unit the gap of 635 units is 6.35 mm. The test asks for no recalculation
    // itself, so the device dashes must already match the scale that set_device has just chosen.
    set_device(4000, 100, 0.01);
    const int* d = ltype_table.GetDeviceDashes(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[0], 1270);
    EXPECT_EQ(d[1], 635);
}

TEST(ViewFit, ApertureIsEightUnitsDiagonalWithGridRoundingOff) {
    // Snapping is on with a coarse step on purpose: 8 units at 0.1 mm are 0.8 mm, which rounding
    // to multiples of 5 mm would turn into 0.
    grid_snap_on = 1;
    grid_step = 5.0;
    set_device(400, 300, 0.1);
    EXPECT_NEAR(pick_aperture, 0.8 * 1.4142136, 1e-12);
    EXPECT_NEAR(marker_size, 0.4 * 1.4142136, 1e-12);
    // The rounding is suspended only for the calculation; the user's snap setting must be back in
    // place afterwards.
    EXPECT_EQ(grid_snap_on, 1);
}

TEST(ViewFit, ResetHistoryStoresTheWorkAreaWithMargins) {
    // A count other than zero makes the reset visible. Slot 0 is filled although the count ends at
    // 0.
    view_hist.count = 4;
    // The fields are left, bottom, width and height. The right edge is 100 + 2400 = 2500, and the
    // margins of 72 and 36 are 3 percent of the width and of the height.
    work_area = WorkArea{100.0, 50.0, 2400.0, 1200.0};
    reset_view_hist();
    EXPECT_EQ(view_hist.count, 0);
    EXPECT_DOUBLE_EQ(view_hist.left[0], 100.0 - 72.0);
    EXPECT_DOUBLE_EQ(view_hist.right[0], 2500.0 + 72.0);
    EXPECT_DOUBLE_EQ(view_hist.bottom[0], 50.0 - 36.0);
    EXPECT_DOUBLE_EQ(view_hist.top[0], 1250.0 + 36.0);
}

// --- conversions ---------------------------------------------------------------

TEST(Conversion, WorldToDeviceRoundsWithBiasAndSaturates) {
    // With one millimetre per unit and the window at zero, the world value is itself the quotient
    // to be rounded, so the cases show the rounding alone.
    mm_per_px_x = mm_per_px_y = 1.0;
    view_left = view_bottom = 0.0;
    // The expected values follow floor(q + 0.50005): 10.49995 reaches 11, 10.4999 stays at 10, and
    // -10.5 becomes -9.99995 and so -10. The offset is limited to 2147483647 either way before the
    // origin is added, and the sum is then limited to the int range. Not a number counts as offset
    // 0.
    struct Case {
        int org;
        double x;
        int expect;
    } xs[] = {
        {0, 10.49995, 11},
        {0, 10.4999, 10},
        {0, -10.5, -10},
        {0, -10.50006, -11},  // below zero the offset rounds down, not towards zero
        {0, -0.6, -1},
        {0, -0.3, 0},
        {5, -1e12, 5 - 2147483647},
        {5, 1e12, INT_MAX},  // the sum saturates
        {-5, -1e12, INT_MIN},
        {0, std::nan(""), 0},
    };
    for (const Case& c : xs) {
        dev_org_x = c.org;
        EXPECT_EQ(world_to_dev_x(c.x), c.expect) << c.x;
    }
    // Device y is the origin minus the rounded offset: 10.49995 rounds to 11 and gives 480 - 11 =
    // 469. A far negative world y therefore runs into INT_MAX, the opposite end from x.
    struct CaseY {
        int org;
        double y;
        int expect;
    } ys[] = {
        {480, 10.0, 470},
        {480, 10.49995, 469},
        {480, -1e12, INT_MAX},
        {480, 1e12, 480 - 2147483647},
    };
    for (const CaseY& c : ys) {
        dev_org_y = c.org;
        EXPECT_EQ(world_to_dev_y(c.y), c.expect) << c.y;
    }
    mm_per_px_x = 0.1;
    EXPECT_EQ(world_to_dev_len(0.5), 5);
    EXPECT_EQ(world_to_dev_len(1e12), INT_MAX);
    EXPECT_EQ(world_to_dev_len(0.0), 0);
    EXPECT_EQ(world_to_dev_len(-0.06), -1);
    // The quotient -2147483647.3 plus 0.50005 has the floor -2147483647. Lengths have no origin to
    // add, and past the range they stop at INT_MIN itself.
    EXPECT_EQ(world_to_dev_len(-214748364.73), -2147483647);  // just inside the int range
    EXPECT_EQ(world_to_dev_len(-1e12), INT_MIN);
    POINT p;
    dev_org_x = 10;
    dev_org_y = 100;
    mm_per_px_y = 0.1;
    // 1.0 mm is 10 units right of column 10, and 2.0 mm is 20 units above row 100.
    world_to_dev_pt(DPT{1.0, 2.0}, &p);
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 80);
}

// The mapper of a run of points gives world_to_dev_x and world_to_dev_y's
// results exactly: at scales whose reciprocal rounds, at points on and a
// few steps beside every rounding point, far off, not a number, and after
// the scale changes under it.
TEST(Conversion, RunMapperEqualsThePointConversions) {
    const double scales[] = {0.1, 0.3, 1.0 / 3.0, 0.3125, 0.0254, 7.0, 1e-7, 123456.789};
    const double lefts[] = {0.0, -17.3, 1e6 / 3.0};
    // A fixed seed keeps the sample points the same on each run, so a failure can be repeated. The
    // arithmetic wraps in 32 bits, and the upper 24 bits give a fraction from 0 up to but not
    // including 1.
    uint32_t seed = 4242;
    auto unit = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    DevMapper map;  // one mapper across every scale: it follows them
    long checked = 0;
    for (double m : scales) {
        for (double left : lefts) {
            mm_per_px_x = m;
            // The y scale differs from the x scale, so a mapper that mixed up the two axes would
            // give different results.
            mm_per_px_y = m * 1.25;
            view_left = left;
            view_bottom = -left;
            dev_org_x = 3;
            dev_org_y = 700;
            // Values whose quotients are not finite or lie beyond the int range, plus the window
            // edge itself, where the quotient is 0.
            std::vector<double> xs = {std::nan(""), INFINITY, -INFINITY, 1e300, -1e300, left, left + 1e10 * m};
            for (int k = -300; k <= 300; k += 7) {
                // The world point whose quotient lands on the rounding point,
                // and its neighbours a few steps either side.
                const double on = left + (k - 0.50005) * m;
                double lo = on, hi = on;
                // The first round stores the rounding point twice; the next five step one
                // representable double further out on either side, where an error in the last bit
                // would change the result.
                for (int step = 0; step < 6; ++step) {
                    xs.push_back(lo);
                    xs.push_back(hi);
                    lo = std::nextafter(lo, -INFINITY);
                    hi = std::nextafter(hi, INFINITY);
                }
                xs.push_back(left + (k + unit()) * m);
            }
            for (double x : xs) {
                ASSERT_EQ(map.x(x), world_to_dev_x(x)) << "scale " << m << " x " << x;
                // Subtracting left twice makes the distance from view_bottom about the same as the
                // distance of x from view_left, so y meets comparable magnitudes.
                const double y = x - left - left;  // bottom is -left
                ASSERT_EQ(map.y(y), world_to_dev_y(y)) << "scale " << m << " y " << y;
                ++checked;
            }
        }
    }
    // Guards against loops that silently run short: 24 combinations of 7 + 86 * 13 = 1125 points
    // make 27000 checks.
    EXPECT_GT(checked, 5000);
    mm_per_px_x = 0.0;  // a zero scale divides, as the point conversion does
    EXPECT_EQ(map.x(5.0), world_to_dev_x(5.0));
    // The window edge gives zero divided by zero, which is not a number, whereas the point 5.0
    // above gives an infinite quotient.
    EXPECT_EQ(map.x(view_left), world_to_dev_x(view_left));
}

TEST(Conversion, PointerInputSnapsToTheNearestGridMultiple) {
    view_left = view_bottom = 0.0;
    mm_per_px_x = mm_per_px_y = 0.1;
    dev_org_x = 0;
    dev_org_y = 0;
    struct Case {
        double grid;
        int snap;
        int kind;
        int dev;
        double expect;
    } cases[] = {
        {5, 1, 0, 127, 15.0},  // the nearest multiple, not the truncated millimetre
        {5, 1, 0, -127, -15.0},
        {5, 1, 0, 132, 15.0},
        {5, 1, 0, 124, 10.0},
        {0.5, 1, 0, 127, 12.5},  // grids below 1 mm give fractions
        {0.5, 1, 0, 128, 13.0},
        {0.25, 1, 0, -3, -0.25},
        {5, 1, 1, 127, 12.7},  // other cursors are not rounded
        {5, 1, 1, -127, -12.7},
        {5, 0, 0, 127, 12.7},  // snap off
        {0, 1, 0, 127, 12.7},  // no step, no rounding
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "grid " << c.grid << " snap " << c.snap << " kind " << c.kind << " dev "
                                        << c.dev);
        grid_step = c.grid;
        grid_snap_on = c.snap;
        cursor_kind = c.kind;
        EXPECT_NEAR(dev_to_world_x(c.dev), c.expect, 1e-9);
        // The device value is negated because device y grows downwards from an origin of 0, so the
        // same world value is expected on both axes.
        EXPECT_NEAR(dev_to_world_y(-c.dev), c.expect, 1e-9);
        EXPECT_NEAR(dev_to_world_len(c.dev), c.expect, 1e-9);
        DPT p;
        dev_to_world_pt(c.dev, -c.dev, &p);
        EXPECT_NEAR(p.x, c.expect, 1e-9);
        EXPECT_NEAR(p.y, c.expect, 1e-9);
    }
}

// The displacements from the anchor are compared by absolute value, and the point is changed in
// place. The larger one keeps its sign; the other coordinate falls back to the anchor, here 0.
TEST(Conversion, OrthoPointKeepsTheLargerDisplacement) {
    struct Case {
        DPT p, expect;
    } cases[] = {
        {{3, 5}, {0, 5}},
        {{5, 3}, {5, 0}},
        {{4, 4}, {4, 0}},  // a tie goes horizontal
        {{-4, 4}, {-4, 0}},
        {{-1, -6}, {0, -6}},
    };
    for (const Case& c : cases) {
        DPT p = c.p;
        ortho_point(0.0, 0.0, &p);
        EXPECT_DOUBLE_EQ(p.x, c.expect.x);
        EXPECT_DOUBLE_EQ(p.y, c.expect.y);
    }
}

// --- clipping ------------------------------------------------------------------

TEST(Clip, SegmentsAgainstTheViewWindow) {
    view_left = view_bottom = 0.0;
    view_right = view_top = 100.0;
    // A result of 1 means the segment was shortened, 0 that it lies inside unchanged and -1 that
    // nothing is visible. In the last case the line falls 50 over 100 units of x, so at x = 100 it
    // has climbed from 30 to 55. Direction is kept: ea belongs to a and eb to b.
    struct Case {
        DPT a, b;
        int result;
        DPT ea, eb;
    } cases[] = {
        {{-50, 50}, {150, 50}, 1, {0, 50}, {100, 50}},   // through the middle
        {{-10, -5}, {110, -20}, -1, {}, {}},             // both below
        {{10, 10}, {90, 90}, 0, {10, 10}, {90, 90}},     // inside
        {{50, 50}, {50, 150}, 1, {50, 50}, {50, 100}},   // vertical, one end above
        {{50, -50}, {50, 150}, 1, {50, 0}, {50, 100}},   // vertical across
        {{-20, 90}, {30, 140}, -1, {}, {}},              // passes outside a corner
        {{-10, -10}, {110, 110}, 1, {0, 0}, {100, 100}}, // corner to corner
        {{150, 30}, {50, 80}, 1, {100, 55}, {50, 80}},   // from the right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " - " << c.b.x << "," << c.b.y);
        DPT a{}, b{};
        ASSERT_EQ(clip_segment(c.a, c.b, &a, &b), c.result);
        // A rejected segment has no clipped ends to compare, so a and b are examined only for the
        // results 0 and 1.
        if (c.result >= 0) {
            EXPECT_NEAR(a.x, c.ea.x, 1e-9);
            EXPECT_NEAR(a.y, c.ea.y, 1e-9);
            EXPECT_NEAR(b.x, c.eb.x, 1e-9);
            EXPECT_NEAR(b.y, c.eb.y, 1e-9);
        }
    }
    DPT out;
    EXPECT_EQ(clip_to_edge(DPT{50, 150}, DPT{50, 150}, DPT{60, 150}, &out), -1);  // horizontal above
}

// --- pen state -------------------------------------------------------------------

TEST(PenState, DrawModeSetsRasterOperationAndPen) {
    pen_color = 5;
    pen_width_px = 3;
    // Without a device context the call returns 0 and must leave colour and width alone.
    EXPECT_EQ(set_draw_mode(DF_XOR, nullptr), 0);
    EXPECT_EQ(pen_color, 5u);
    EXPECT_EQ(pen_width_px, 3);
    set_draw_mode_w(DF_DRAW, 4, nullptr);
    EXPECT_EQ(pen_width_px, 4);  // the width is stored without a device context

    QImage img = canvas(10, 10);
    Dc dc(&img);
    // The return value is the raster operation that was in force before the call, so a caller can
    // restore it. The flags are added to the colour, and the colour must come out without them.
    EXPECT_EQ(set_draw_mode(DF_XOR + DF_DRAW + DF_DOT_OVERRIDE + 0x123456, &dc), R2_COPYPEN);
    EXPECT_EQ(dc.rop2(), R2_NOTXORPEN);
    EXPECT_EQ(pen_style, 0x02000000);
    // The width was 4 from the call above; set_draw_mode takes no width and goes back to 1.
    EXPECT_EQ(pen_width_px, 1);
    EXPECT_EQ(pen_color, 0x123456u);
    // The operation set by the previous call comes back as the result, and a style of 0 shows that
    // the dotted override does not outlive the next mode change.
    EXPECT_EQ(set_draw_mode_w(0x28000000, 6, &dc), R2_NOTXORPEN);
    EXPECT_EQ(dc.rop2(), R2_COPYPEN);
    EXPECT_EQ(pen_style, 0);
    EXPECT_EQ(pen_width_px, 6);
}

TEST(PenState, PenFromState) {
    // The scale fixes the device dashes at 1270 and 635 units, which the user-style cases expect
    // in the pen.
    set_device(4000, 100, 0.01);
    // A style in the high byte overrides the line type, while a small value is an index into the
    // line type table. Round ends need a solid line, sim set and a standalone pen together;
    // dropping standalone alone turns them flat again.
    struct Case {
        int style, width, sim;
        bool standalone;
        bool geometric;
        int pen_style;
        int pen_width;
        bool round;
    } cases[] = {
        {0x01000000, 5, 0, true, false, PS_DASH, 1, false},  // an override is cosmetic, width 1
        {0x02000000, 1, 0, true, false, PS_DOT, 1, false},
        {0, 1, 0, true, false, PS_SOLID, 1, false},
        {0, 3, 0, true, true, PS_SOLID, 3, false},  // flat ends
        {0, 3, 1, true, true, PS_SOLID, 3, true},   // round while cut paths show tool widths
        {0, 3, 1, false, true, PS_SOLID, 3, false},
        {1, 1, 0, true, true, PS_USERSTYLE, 1, false},  // a dashed type is geometric even at width 1
        {1, 4, 1, true, true, PS_USERSTYLE, 4, false},
        {200, 2, 0, true, true, PS_SOLID, 2, false},  // a type the table lacks draws solid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " width " << c.width);
        pen_style = c.style;
        pen_width_px = c.width;
        tool_width_sim = c.sim;
        pen_color = 0x00ABCDEF;
        PenSpec p = state_pen(c.standalone);
        EXPECT_EQ(p.geometric, c.geometric);
        EXPECT_EQ(p.style, c.pen_style);
        EXPECT_EQ(p.width, c.pen_width);
        EXPECT_EQ(p.round, c.round);
        EXPECT_EQ(p.color, 0x00ABCDEFu);
        if (c.pen_style == PS_USERSTYLE) {
            EXPECT_EQ(p.dashes, (std::vector<int>{1270, 635}));
        }
    }
}

// --- primitives ------------------------------------------------------------------

TEST(Primitives, NullDeviceContextDrawsNothing) {
    set_device(100, 100, 1.0);
    // A default-constructed Dc has no canvas and must behave like a null pointer in these calls.
    Dc null_kind;
    for (Dc* dc : {static_cast<Dc*>(nullptr), &null_kind}) {
        const std::vector<std::function<int()>> calls = {
            [&] { return draw_line_pen(1, 1, 50, 50, dc); },
            [&] { return draw_circle_pen(50, 50, 10, dc); },
            [&] { return draw_arc_pen(60, 50, 40, 50, 50, 50, 0, dc); },
            [&] { return draw_rect_world(1, 1, 20, 20, dc); },
            [&] { return draw_cross_marker(10, 10, dc); },
            [&] { return fill_rect_dev(1, 5, 1, 5, DF_DRAW, dc); },
            [&] { return draw_marker(DPT{10, 10}, 2, 1, dc); },
            [&] { return draw_arrow_head(DPT{10, 10}, DPT{1, 0}, 3, dc); },
            [&] { return rubber_line_draw(dc); },
            [&] { return rubber_2lines_draw(dc); },
            [&] { return rubber_rect_draw(dc); },
            [&] { return draw_xor_crosshair(POINT{5, 5}, dc); },
            [&] { return set_draw_mode(DF_XOR, dc); },
        };
        for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), 0) << "call " << i;
        // The rubber-band calls must not record a band as drawn when nothing was painted, since a
        // later erase would then paint one.
        EXPECT_EQ(rb_drawn, 0);
    }
}

// A mark at a point far outside the view: its device point is clamped to
// the int range and the arms around it must not overflow; a mark inside
// still draws its cross.
TEST(Primitives, CrossMarkFarOutsideTheView) {
    set_device(50, 50, 1.0);
    const DPT far[] = {{99999999999.0, 1}, {-99999999999.0, 1}, {1, 99999999999.0}, {1, -99999999999.0},
                       {1e300, -1e300}};
    QImage img = drawn(50, 50, [&](Dc* dc) {
        // The result is 1 even though the mark is out of sight, so it does not tell whether pixels
        // were set.
        for (DPT p : far) EXPECT_EQ(draw_cross_marker(p.x, p.y, dc), 1) << p.x << "," << p.y;
    });
    EXPECT_TRUE(marked(img).empty());
    // The counterpart inside the view shows that the empty image above comes from the position and
    // not from a marker that fails to paint at all.
    QImage near = drawn(50, 50, [](Dc* dc) { draw_cross_marker(20, 20, dc); });
    EXPECT_FALSE(marked(near).empty());
}

TEST(Primitives, LinesAreClippedToTheView) {
    set_device(50, 50, 1.0);
    QImage img = drawn(50, 50, [](Dc* dc) {
        EXPECT_EQ(draw_line_pen(-1000, 25, 1000, 25, dc), 1);
        EXPECT_EQ(draw_line_pen(-100, -100, -50, 200, dc), 0);  // left of the view
    });
    // Device row 25 from x 0 to 49 (the clipped end pixel at 50 is left out).
    EXPECT_EQ(runs(img, 25), std::vector<int>{50});
    EXPECT_EQ(marked(img).size(), 50u);
}

TEST(Primitives, SmallCirclesArePixelsAndDiamonds) {
    set_device(40, 40, 1.0);
    pen_color = 0x000000FF;
    QImage diamond = drawn(40, 40, [](Dc* dc) { EXPECT_EQ(draw_circle_pen(20, 20, 2.0, dc), 1); });
    // Centre at device (20, 20); the closed polyline sets each pixel once.
    const std::set<std::pair<int, int>> expect = {{22, 20}, {21, 19}, {20, 18}, {19, 19},
                                                  {18, 20}, {19, 21}, {20, 22}, {21, 21}};
    EXPECT_EQ(marked(diamond), expect);
    EXPECT_EQ(px(diamond, 22, 20), 0x000000FFu);

    // A radius below half a unit still leaves one pixel, so a tiny circle does not vanish from the
    // drawing.
    QImage dot = drawn(40, 40, [](Dc* dc) { EXPECT_EQ(draw_circle_pen(20, 20, 0.4, dc), 1); });
    EXPECT_EQ(marked(dot), (std::set<std::pair<int, int>>{{20, 20}}));

    // A circle holding the whole view is out of sight; so is one beside it.
    QImage none = drawn(40, 40, [](Dc* dc) {
        EXPECT_EQ(draw_circle_pen(20, 20, 1000, dc), 0);
        EXPECT_EQ(draw_circle_pen(200, 20, 10, dc), 0);
    });
    EXPECT_TRUE(marked(none).empty());
}

TEST(Primitives, CirclesStayOnTheirCircle) {
    // The two large circles have their highest point at y = 100: -2400 + 2500 and -20000 + 20100.
    // Only a flat cap of them crosses the view, and at x = 0 the second one has dropped to about y
    // 98.
    struct Case {
        double cx, cy, r;
    } cases[] = {
        {50, 50, 30},         // an ellipse in its box
        {100, -2400, 2500},   // 5000 units across: flattened into chords
        {100, -20000, 20100}, // device coordinates beyond 16383: chords clipped in world units
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "r " << c.r);
        set_device(200, 100, 1.0);
        QImage img = drawn(200, 100, [&](Dc* dc) { EXPECT_EQ(draw_circle_pen(c.cx, c.cy, c.r, dc), 1); });
        auto m = marked(img);
        // Requires a real curve first; with an empty image the loop below would pass without
        // checking anything.
        ASSERT_GT(m.size(), 100u);
        for (auto [x, y] : m) {
            const double wx = x, wy = 100 - y;
            // Distances are measured in world units from the true centre. The tolerance of 1.5
            // leaves room for pixel rounding and for chords that run slightly inside the curve.
            EXPECT_NEAR(std::hypot(wx - c.cx, wy - c.cy), c.r, 1.5) << x << "," << y;
        }
    }
}

TEST(Primitives, ArcChords) {
    set_device(1000, 1000, 1.0);
    // The sweep is signed, positive for dir 0 and negative for dir 1, and equal ends mean a whole
    // turn rather than none. At radius 100 a quarter of 62 chords would be 15.5 and three quarters
    // 46.5; the expected 15 and 46 drop the fraction.
    struct Case {
        DPT s, e, c;
        int dir;
        double sweep;
        int chords;
    } cases[] = {
        {{100, 0}, {100, 0}, {0, 0}, 0, 2 * kPi, 62},    // start = end: a full circle
        {{100, 0}, {100, 0}, {0, 0}, 1, -2 * kPi, 62},   // clockwise
        {{100, 0}, {0, 100}, {0, 0}, 0, kPi / 2, 15},
        {{100, 0}, {0, 100}, {0, 0}, 1, -3 * kPi / 2, 46},
        {{3, 0}, {3, 0}, {0, 0}, 0, 2 * kPi, 13},        // device radius 3
        {{1e6, 0}, {1e6, 0}, {0, 0}, 0, 2 * kPi, 720},   // never more than 720
        {{1e300, 0}, {1e300, 0}, {0, 0}, 0, 2 * kPi, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s.x << " dir " << c.dir);
        double sweep = 0;
        EXPECT_EQ(arc_chords(c.s.x, c.s.y, c.e.x, c.e.y, c.c.x, c.c.y, c.dir, &sweep), c.chords);
        EXPECT_NEAR(sweep, c.sweep, 1e-9);
    }
}

TEST(Primitives, FullCirclesAndArcsEndWhereTheyShould) {
    set_device(100, 100, 1.0);
    for (int dir = 0; dir < 2; ++dir) {
        SCOPED_TRACE(dir);
        QImage img = drawn(100, 100, [&](Dc* dc) { EXPECT_EQ(draw_arc_pen(70, 50, 70, 50, 50, 50, dir, dc), 1); });
        auto m = marked(img);
        // Every direction of the circle is covered.
        for (int k = 0; k < 16; ++k) {
            const double a = k * kPi / 8;
            const int x = static_cast<int>(std::lround(50 + 20 * std::cos(a)));
            // The sine is subtracted because device rows grow downwards; the world centre (50, 50)
            // is also row 50 here.
            const int y = static_cast<int>(std::lround(50 - 20 * std::sin(a)));
            bool near = false;
            // One pixel of slack either way absorbs the difference between rounding the true point
            // and rounding a chord.
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) near = near || m.count({x + dx, y + dy});
            EXPECT_TRUE(near) << "angle " << k;
        }
    }
    // Three quarters counter-clockwise from (70, 50) to (50, 30): nothing in
    // the fourth quadrant, and the last pixel drawn touches the end point.
    QImage arc = drawn(100, 100, [](Dc* dc) { draw_arc_pen(70, 50, 50, 30, 50, 50, 0, dc); });
    auto m = marked(arc);
    bool touches_end = false;
    for (auto [x, y] : m) {
        EXPECT_FALSE(x > 51 && y > 51) << x << "," << y;  // device y grows downwards
        if (std::abs(x - 50) <= 1 && std::abs(y - 70) <= 1) touches_end = true;
    }
    EXPECT_TRUE(touches_end);
}

TEST(Primitives, ArcOfDeviceRadiusTwoIsItsChord) {
    set_device(40, 40, 1.0);
    // The arc returns 0 although its chord is painted, so the result is not a sign that the canvas
    // stayed blank.
    QImage arc = drawn(40, 40, [](Dc* dc) { EXPECT_EQ(draw_arc_pen(22, 20, 20, 22, 20, 20, 0, dc), 0); });
    QImage line = drawn(40, 40, [](Dc* dc) { draw_line_pen(22, 20, 20, 22, dc); });
    EXPECT_TRUE(same_bytes(arc, line));
    // Two blank images would also be equal, so the chord must really be there.
    EXPECT_FALSE(marked(arc).empty());
}

TEST(Primitives, DashedLineTypePaintsDeviceDashes) {
    // 0.01 mm per unit: the dashed type's 12.7 mm dash is 1270 units.
    for (int width : {1, 3}) {
        SCOPED_TRACE(width);
        set_device(4000, 10, 0.01);
        pen_color = 0;
        pen_style = 1;
        pen_width_px = width;
        // World y 0.05 is 5 units above row 10, hence row 5. The line is 4000 units long: two
        // periods of 1270 + 635 take 3810 and leave 190 for the last dash. Ends that extended the
        // dashes would change these numbers at width 3.
        QImage img = drawn(4000, 10, [](Dc* dc) { draw_line_pen(0, 0.05, 40, 0.05, dc); });
        EXPECT_EQ(runs(img, 5), (std::vector<int>{1270, 635, 1270, 635, 190}));
    }
}

TEST(Primitives, CrossMarkerSizeFollowsThePhysicalWidth) {
    set_device(40, 40, 1.0);
    // The column h is the expected arm length in pixels: 3 up to a physical width of 640 mm in
    // these cases, and 5 at 700 mm.
    struct Case {
        int mm;
        int h;
    } cases[] = {{300, 3}, {640, 3}, {700, 5}};
    for (const Case& c : cases) {
        QImage img = canvas(40, 40);
        {
            Dc dc(&img, Dc::Canvas);
            dc.setPhysicalWidthMm(c.mm);
            EXPECT_EQ(draw_cross_marker(20, 20, &dc), 1);
        }
        auto m = marked(img);
        // An arm line covers 2h pixels, from 20 - h to 20 + h - 1, and the two lines share the
        // centre: 4h - 1, or 11 for h = 3. The far end pixel is left out, as the check at 20 + h
        // confirms.
        EXPECT_EQ(m.size(), static_cast<size_t>(4 * c.h - 1)) << c.mm;
        EXPECT_TRUE(m.count({20 - c.h, 20}));
        EXPECT_FALSE(m.count({20 + c.h, 20}));
        EXPECT_TRUE(m.count({20, 20 - c.h}));
    }
}

TEST(Primitives, FilledDeviceRectangle) {
    set_device(20, 20, 1.0);
    // The arguments are left, right, top and bottom, with right and bottom excluded: columns 2 to
    // 7 and rows 3 to 6 make 6 * 4 = 24 pixels.
    QImage img = drawn(20, 20, [](Dc* dc) { EXPECT_EQ(fill_rect_dev(2, 8, 3, 7, DF_DRAW + 0x0000FF, dc), 1); });
    auto m = marked(img);
    EXPECT_EQ(m.size(), 24u);
    EXPECT_EQ(px(img, 2, 3), 0x0000FFu);
    EXPECT_EQ(px(img, 7, 6), 0x0000FFu);
    EXPECT_EQ(px(img, 5, 5), 0x0000FFu);
}

TEST(Primitives, MarkersReturnTheirFlag) {
    set_device(100, 100, 1.0);
    QImage img = canvas(100, 100);
    Dc dc(&img);
    EXPECT_EQ(draw_marker(DPT{50, 50}, 2, 1, &dc), 1);
    EXPECT_EQ(draw_marker(DPT{50, 50}, 2, 0, &dc), 1);
    EXPECT_EQ(draw_marker(DPT{-50, 50}, 2, 0, &dc), 0);  // second diagonal out of view
    EXPECT_EQ(draw_arrow_head(DPT{50, 50}, DPT{1, 0}, 5, &dc), 1);
}

TEST(Primitives, SquareMarkerIsTheWorldSquare) {
    set_device(100, 100, 1.0);
    QImage img = drawn(100, 100, [](Dc* dc) { draw_square_color(DPT{50, 50}, DF_DRAW, 3.0, dc); });
    auto m = marked(img);
    // Corners (47, 47) and (53, 53): device x 47..52, y 47..52.
    EXPECT_EQ(m.size(), static_cast<size_t>(4 * 6 - 4));
    EXPECT_TRUE(m.count({47, 47}));
    EXPECT_TRUE(m.count({52, 52}));
}

// --- polyline direction marks ----------------------------------------------------

TEST(PlineDir, StartCrossAndDirectionArrow) {
    set_device(100, 100, 1.0);
    // The polyline begins as a bare start point, its two ends being equal, and the two calls below
    // append the segments.
    PNODE* open = new_pline_xy(nullptr, 20, 20, 20, 20);
    CREAT_SET_PLINE_XY(open, 60, 20);
    CREAT_SET_PLINE_XY(open, 60, 60);
    PNODE* closed = new_rect_xy(nullptr, 20, 20, 60, 60);
    ASSERT_TRUE(closed->flags & EF_CLOSED);

    // An unusual width, so that the later checks show the drawing function puts the caller's width
    // back.
    pen_width_px = 7;
    // Must follow set_device, since choosing the view window recalculates marker_size. The value
    // 4.0 gives a half size of 2, the limit checked around the start at column 20, row 80.
    marker_size = 4.0;
    QImage a = drawn(100, 100, [&](Dc* dc) { EXPECT_EQ(draw_pline_dir(open, dc), 1); });
    EXPECT_EQ(pen_width_px, 7);
    // Only the start cross: both diagonals within the marker's half size.
    auto m = marked(a);
    ASSERT_FALSE(m.empty());
    for (auto [x, y] : m) {
        EXPECT_LE(std::abs(x - 20), 2);
        EXPECT_LE(std::abs(y - 80), 2);
    }
    QImage b = drawn(100, 100, [&](Dc* dc) { EXPECT_EQ(draw_pline_dir(closed, dc), 1); });
    // The closed outline starts at the same point, so its extra pixels are the direction arrow
    // added to the cross.
    EXPECT_GT(marked(b).size(), m.size());
    EXPECT_EQ(pen_width_px, 7);

    // Nothing for a missing entity, another type, a hidden layer or no
    // segments.
    SNODE* line = new_line_xy(nullptr, 0, 0, 10, 10);
    PNODE* empty = new_pline_xy(nullptr, 5, 5, 5, 5);
    PNODE* hidden = new_rect_xy(nullptr, 20, 20, 60, 60);
    hidden->layer = 5;
    layer_table.SetState(5, LAYER_OFF);
    QImage c = drawn(100, 100, [&](Dc* dc) {
        EXPECT_EQ(draw_pline_dir(nullptr, dc), 0);
        EXPECT_EQ(draw_pline_dir(line, dc), 0);
        EXPECT_EQ(draw_pline_dir(empty, dc), 0);
        EXPECT_EQ(draw_pline_dir(hidden, dc), 0);
    });
    EXPECT_TRUE(marked(c).empty());
    for (ENODE* e : std::initializer_list<ENODE*>{open, closed, line, empty, hidden}) free_enode(e);
}

// --- hooks of the geometry core ---------------------------------------------------

TEST(CoreHooks, CoreDrawsAndScalesThroughTheMapping) {
    set_device(100, 100, 0.5);
    EXPECT_DOUBLE_EQ(view_mm_per_px_x(), 0.5);
    // At 0.5 mm per unit, 5 mm is 10 units and 25 mm is 50, so a leg has 40 steps. The shared
    // corner counts once and the final end pixel is left out, which gives 80 pixels.
    const DPT pts[3] = {{5, 5}, {25, 5}, {25, 25}};
    QImage img = drawn(100, 100, [&](Dc* dc) { EXPECT_EQ(draw_points(3, pts, dc), 1); });
    EXPECT_EQ(marked(img).size(), 80u);  // two legs of 40 units

    rb_color = 0x00FF0000;
    QImage marks = patterned(100, 100);
    const QImage before = marks.copy();
    {
        Dc dc(&marks, Dc::Canvas);
        draw_mark_pt(DPT{20, 20}, &dc);
        EXPECT_EQ(dc.rop2(), R2_NOTXORPEN);
        // The image is read while the Dc is still open, so the mark has to be in the pixels
        // already, before the second call removes it.
        EXPECT_FALSE(same_bytes(marks, before));
        draw_mark_pt(DPT{20, 20}, &dc);
    }
    EXPECT_TRUE(same_bytes(marks, before));
}

// --- rubber bands ------------------------------------------------------------------

TEST(RubberBand, DrawingTwiceLeavesTheCanvasAsItWas) {
    set_device(120, 80, 1.0);
    struct Band {
        const char* name;
        int (*draw)(Dc*);
        int (*erase)(Dc*);
    } bands[] = {
        {"line", rubber_line_draw, rubber_line_erase},
        {"two lines", rubber_2lines_draw, rubber_2lines_erase},
        {"rectangle", rubber_rect_draw, rubber_rect_erase},
    };
    for (const Band& b : bands) {
        SCOPED_TRACE(b.name);
        for (COLORREF colour : {COLORREF{0}, COLORREF{0x00FF8040}}) {
            rb_color = colour;
            rb_anchor = DPT{10, 10};
            rb_mid = DPT{70, 60};
            rb_end = DPT{300, 40};  // partly outside the view
            QImage img = patterned(120, 80);
            // A deep copy, so painting on img cannot alter the reference picture.
            const QImage before = img.copy();
            Dc dc(&img, Dc::Canvas);
            b.draw(&dc);
            // The flag ties the pair together: drawing sets it, and erasing repaints the band only
            // while it is set. Without it a second erase would bring the band back.
            EXPECT_EQ(rb_drawn, 1);
            EXPECT_FALSE(same_bytes(img, before));
            b.erase(&dc);
            EXPECT_EQ(rb_drawn, 0);
            EXPECT_TRUE(same_bytes(img, before));
            // Erasing a band that is not drawn draws nothing.
            EXPECT_EQ(b.erase(&dc), 0);
            EXPECT_TRUE(same_bytes(img, before));
        }
    }
}

TEST(RubberBand, OtherExclusiveOrFiguresUndoThemselves) {
    set_device(60, 40, 1.0);
    rb_color = 0x00336699;
    const std::vector<std::pair<const char*, std::function<void(Dc*)>>> figures = {
        {"crosshair", [](Dc* dc) { draw_xor_crosshair(POINT{25, 15}, dc); }},
        {"device rectangle", [](Dc* dc) { fill_rect_dev(3, 30, 4, 20, DF_XOR + 0x00123456, dc); }},
        {"marker", [](Dc* dc) { draw_half_marker_color(DPT{30, 20}, DF_XOR + 0x00FF00FF, 0, dc); }},
        {"circle", [](Dc* dc) {
             // The mode is set inside the figure because draw_circle_pen takes its colour and
             // operation from the current state. Radii 12, 2 and 0.3 cover the curve, the diamond
             // and the single pixel.
             set_draw_mode(DF_XOR + 0x0000FF00, dc);
             draw_circle_pen(30, 20, 12, dc);
             draw_circle_pen(10, 10, 2, dc);
             draw_circle_pen(50, 10, 0.3, dc);
         }},
        {"arc", [](Dc* dc) {
             set_draw_mode(DF_XOR, dc);
             draw_arc_pen(40, 20, 30, 30, 30, 20, 1, dc);
         }},
    };
    for (const auto& [name, f] : figures) {
        SCOPED_TRACE(name);
        QImage img = patterned(60, 40);
        const QImage before = img.copy();
        Dc dc(&img, Dc::Canvas);
        f(&dc);
        // Makes sure the first pass painted something; a figure that draws nothing would pass the
        // restore check below.
        EXPECT_FALSE(same_bytes(img, before));
        f(&dc);
        EXPECT_TRUE(same_bytes(img, before));
    }
}

TEST(RubberBand, CrosshairSpansTheClientRectangle) {
    set_device(30, 20, 1.0);
    rb_color = 0;
    QImage img = drawn(30, 20, [](Dc* dc) {
        // The lines extend over this rectangle and not over the canvas, which is one pixel larger
        // each way.
        dc->setClientRect(QRect(0, 0, 30, 20));
        draw_xor_crosshair(POINT{10, 5}, dc);
        EXPECT_EQ(dc->rop2(), R2_NOTXORPEN);
    });
    EXPECT_EQ(runs(img, 5), (std::vector<int>{10, 1, 19}));  // the crossing pixel is hit twice
    auto m = marked(img);
    // The row has 30 pixels and the column 20; the crossing pixel is inverted twice and is white
    // again, so 29 and 19 remain.
    EXPECT_EQ(m.size(), static_cast<size_t>(29 + 19));
}

// --- confirmation boxes ------------------------------------------------------------

TEST(AskBoxes, AnswersMapToOneTwoOrMinusOne) {
    // The same button can mean different things: Cancel gives -1 in the three-button box but 2 in
    // the two-button one. An answer the box does not offer, such as Yes for OK/Cancel, also gives
    // -1.
    struct Case {
        bool ok_cancel;
        int answer;
        int expect;
    } cases[] = {
        {false, ID_YES, 1}, {false, ID_NO, 2}, {false, ID_CANCEL, -1},
        {true, ID_OK, 1},   {true, ID_CANCEL, 2}, {true, ID_YES, -1},
    };
    for (const Case& c : cases) {
        // Clearing drops the boxes and beeps of the previous case, so the counts of one below
        // hold; the answer must be queued before the box is opened.
        msg_capture().clear();
        msg_capture().answers.push_back(c.answer);
        int r = c.ok_cancel ? ask_ok_cancel("T", "text", 2) : ask_yes_no_cancel("T", "text", 1);
        EXPECT_EQ(r, c.expect);
        // Stops the test if no box was recorded, because the next line indexes the list.
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        const MsgBoxRequest& box = msg_capture().boxes[0];
        EXPECT_EQ(box.title, "T");
        EXPECT_EQ(box.text, "text");
        EXPECT_EQ(box.buttons, c.ok_cancel ? MB_OKCANCEL_ : MB_YESNOCANCEL_);
        EXPECT_EQ(box.default_button, c.ok_cancel ? 2 : 1);
        ASSERT_EQ(msg_capture().beeps.size(), 1u);
        EXPECT_EQ(msg_capture().beeps[0].hz, 440);
    }
}
