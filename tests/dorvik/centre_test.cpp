// Centre-line tracing through the library's entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/dorvik/rtv_fixture.h"

namespace {

using Pt = std::pair<float, float>;

double dist(Pt a, Pt b) { return std::hypot(double(a.first) - b.first, double(a.second) - b.second); }

// The bar covers columns 15 to 214 and rows 8 to 12, so its middle is row 10 and mid_y comes to
// 10.5 once y is turned to point up. Points may stray one pixel from that line and one pixel past
// either end.
TEST(RtvCentre, BarGivesOneOpenPolylineAlongItsMiddle) {
    TempDir d;
    Bitmap b(230, 21);
    b.rect(15, 8, 200, 5);
    const std::string pcx = write_pcx(d.path(), "bar.pcx", b);
    // Pixel centres in the file's frame: x = column + 0.5, y = 21 - row - 0.5.
    const double mid_y = 21 - 10 - 0.5;
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        const Traced t = trace_file(pcx, 1, 1, mode);
        ASSERT_EQ(t.result, RTV_OK);
        ASSERT_EQ(t.lines.size(), 1u);
        const Polyline& p = t.lines[0];
        EXPECT_FALSE(p.closed);
        for (const Pt& q : p.pts) {
            EXPECT_NEAR(q.second, mid_y, 1.0);
            EXPECT_GE(q.first, 15 - 1);
            EXPECT_LE(q.first, 215 + 1);
        }
        // It runs nearly the bar's length.
        EXPECT_GT(p.perimeter(), 190);
        // Mode 1 must reduce a straight line to a handful of points, while the other mode keeps
        // vertices along it. The lower bound is integer arithmetic: 190 / 6 is 31, less 2 gives 29
        // points.
        if (mode == 1) {
            EXPECT_LE(p.pts.size(), 6u);
        } else {
            EXPECT_GE(p.pts.size(), 190u / 6 - 2);
        }
    }
}

TEST(RtvCentre, PlusEndsItsLinesAtTheCentre) {
    TempDir d;
    Bitmap b(61, 61);
    b.rect(28, 5, 5, 51);
    b.rect(5, 28, 51, 5);
    const Traced t = trace_file(write_pcx(d.path(), "plus.pcx", b), 1, 1, 1);
    ASSERT_EQ(t.result, RTV_OK);
    ASSERT_FALSE(t.lines.empty());
    // The arms overlap in pixels 28 to 32 both ways, so the middle pixel is 30 and its centre
    // 30.5. Turning y round leaves it at 30.5.
    const Pt centre{30.5f, 61 - 30.5f};
    // Each arm's tip is an end of a polyline, and every polyline reaches the centre.
    std::vector<Pt> ends;
    for (const Polyline& p : t.lines) {
        EXPECT_FALSE(p.closed);
        ends.push_back(p.pts.front());
        ends.push_back(p.pts.back());
        double nearest = 1e9;
        for (const Pt& q : p.pts) nearest = std::min(nearest, dist(q, centre));
        EXPECT_LE(nearest, 2.0);
    }
    // The arms end in pixels 5 and 55; the points looked for lie one pixel further in, and the
    // tolerance of 3 lets a centre line stop a little short. How many polylines make up the plus
    // is left open.
    for (Pt tip : {Pt{30.5f, 61 - 6.5f}, Pt{30.5f, 61 - 54.5f}, Pt{6.5f, 61 - 30.5f}, Pt{54.5f, 61 - 30.5f}}) {
        double nearest = 1e9;
        for (const Pt& e : ends) nearest = std::min(nearest, dist(e, tip));
        EXPECT_LE(nearest, 3.0) << tip.first << "," << tip.second;
    }
}

TEST(RtvCentre, RingGivesOneClosedPolyline) {
    TempDir d;
    Bitmap b(80, 80);
    b.disk(40, 40, 30);
    // Clearing the inner disk leaves a ring between radii 26 and 30, hence the expected middle
    // radius of 28.
    b.disk(40, 40, 26, 0);
    const Traced t = trace_file(write_pcx(d.path(), "ring.pcx", b), 1, 1, 1);
    ASSERT_EQ(t.result, RTV_OK);
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_TRUE(t.lines[0].closed);
    for (const Pt& q : t.lines[0].pts) EXPECT_NEAR(dist(q, {40, 40}), 28, 1.5);
}

// A straight stroke across band borders stays one polyline of one segment.
TEST(RtvCentre, StrokeAcrossBandBordersStaysOnePolyline) {
    TempDir d;
    Bitmap b(40, 200);
    b.rect(18, 10, 3, 180);
    const std::string pcx = write_pcx(d.path(), "stroke.pcx", b);
    RtvLimits lim;
    // A row takes 55 / 16 * 2 + 2 = 8 bytes and the budget holds 43 such rows, far fewer than the
    // image's 200, so the stroke has to be traced in pieces and joined.
    lim.band_bytes = size_t((40 + 15) / 16 * 2 + 2) * (200 / 8 + 18);
    const Traced one = trace_file(pcx, 1, 1, 1);
    const Traced eight = trace_file(pcx, 1, 1, 1, lim);
    ASSERT_EQ(one.result, RTV_OK);
    ASSERT_EQ(eight.result, RTV_OK);
    ASSERT_EQ(one.lines.size(), 1u);
    ASSERT_EQ(eight.lines.size(), 1u);
    for (const Pt& q : eight.lines[0].pts) EXPECT_NEAR(q.first, 19.5, 1.0);
    EXPECT_NEAR(eight.lines[0].perimeter(), one.lines[0].perimeter(), 3.0);
    // Three points allow one spare vertex between the two ends; a vertex left at every border
    // would exceed that.
    EXPECT_LE(eight.lines[0].pts.size(), 3u);

}

}  // namespace
