#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <functional>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "platform/qt/dc.h"
#include "platform/qt/widepen.h"

namespace {

constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr COLORREF kBlack = 0x00000000;

QImage blank(int w, int h, COLORREF c = kWhite) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(to_qcolor(c));
    return img;
}

COLORREF px(const QImage& img, int x, int y) { return colorref_of(QColor(img.pixel(x, y))); }

// The pixels that differ from the background colour.
std::set<std::pair<int, int>> marked(const QImage& img, COLORREF bg = kWhite) {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (px(img, x, y) != bg) s.insert({x, y});
    return s;
}

// Lengths of the alternating runs (marked, unmarked, marked ...) along row y,
// from the first to the last marked pixel.
std::vector<int> runs(const QImage& img, int y, COLORREF bg = kWhite) {
    std::vector<int> r;
    int x = 0;
    while (x < img.width() && px(img, x, y) == bg) ++x;
    bool on = true;
    int len = 0;
    for (; x < img.width(); ++x) {
        bool m = px(img, x, y) != bg;
        if (m == on) {
            ++len;
        } else {
            r.push_back(len);
            on = m;
            len = 1;
        }
    }
    if (len && on) r.push_back(len);  // a trailing unmarked run is not counted
    return r;
}

// A background that is not uniform, so that exclusive-or results are not
// trivially symmetric.
QImage patterned(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb((x * 37) & 0xFF, (y * 53) & 0xFF, ((x + y) * 11) & 0xFF));
    return img;
}

}  // namespace

TEST(DcColor, ColorrefIsBlueGreenRed) {
    const COLORREF c = 0x00332211;
    QColor q = to_qcolor(c);
    EXPECT_EQ(q.red(), 0x11);
    EXPECT_EQ(q.green(), 0x22);
    EXPECT_EQ(q.blue(), 0x33);
    EXPECT_EQ(colorref_of(q), c);
    EXPECT_EQ(rgb_color(0x11, 0x22, 0x33), c);
}

TEST(DcNull, EveryPrimitiveReturnsZero) {
    Dc dc;
    EXPECT_TRUE(dc.isNull());
    QPoint pts[3] = {{0, 0}, {5, 5}, {0, 5}};
    int counts[1] = {3};
    EXPECT_EQ(dc.setRop2(R2_XORPEN), 0);
    EXPECT_EQ(dc.lineTo(5, 5), 0);
    EXPECT_EQ(dc.polyline(pts, 3), 0);
    EXPECT_EQ(dc.polygon(pts, 3), 0);
    EXPECT_EQ(dc.polyPolygon(pts, counts, 1), 0);
    EXPECT_EQ(dc.ellipse(0, 0, 5, 5), 0);
    EXPECT_EQ(dc.rectangle(0, 0, 5, 5), 0);
    EXPECT_EQ(dc.setPixel(1, 1, kBlack), 0);
    EXPECT_EQ(dc.fillSolidRect(QRect(0, 0, 3, 3), kBlack), 0);
    EXPECT_EQ(dc.frameRect(QRect(0, 0, 3, 3), kBlack), 0);
    EXPECT_EQ(dc.textOut(0, 0, "A"), 0);
    EXPECT_EQ(dc.restoreBits(blank(2, 2), QPoint(0, 0)), 0);
    EXPECT_TRUE(dc.saveBits(QRect(0, 0, 2, 2)).isNull());
    // Measuring still works without a device.
    EXPECT_GT(dc.textExtent("AB").width(), 0);

    Dc no_image(static_cast<QImage*>(nullptr));
    EXPECT_TRUE(no_image.isNull());
}

TEST(DcLines, LineCoversStartAndLeavesOutEndInEveryDirection) {
    struct Case {
        int dx, dy;
    } cases[] = {{7, 0}, {-7, 0}, {0, 7}, {0, -7}, {7, 3}, {-7, -3}, {3, 7}, {-3, 7}, {5, 5}, {-5, 5}, {6, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        QImage img = blank(24, 24);
        {
            Dc dc(&img);
            dc.setPen(PenSpec::cosmetic(PS_SOLID, kBlack));
            dc.moveTo(12, 12);
            EXPECT_EQ(dc.lineTo(12 + c.dx, 12 + c.dy), 1);
            EXPECT_EQ(dc.currentPos(), QPoint(12 + c.dx, 12 + c.dy));
        }
        auto m = marked(img);
        EXPECT_EQ(m.size(), static_cast<size_t>(std::max(std::abs(c.dx), std::abs(c.dy))));
        EXPECT_TRUE(m.count({12, 12}));
        EXPECT_FALSE(m.count({12 + c.dx, 12 + c.dy}));
    }
}

TEST(DcLines, XorJointsOfPolylinesAndLineChainsDoNotCancel) {
    // A closed figure of diagonal and straight legs, in both drawing ways.
    const QPoint pts[] = {{2, 2}, {12, 2}, {16, 9}, {9, 15}, {2, 10}, {2, 2}};
    const int n = 6;
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "polyline" : "moveTo/lineTo");
        QImage img = blank(20, 20);
        auto draw = [&] {
            Dc dc(&img);
            dc.setRop2(R2_NOTXORPEN);
            dc.setPen(PenSpec::cosmetic(PS_SOLID, kBlack));
            if (way == 0) {
                dc.polyline(pts, n);
            } else {
                dc.moveTo(pts[0].x(), pts[0].y());
                for (int i = 1; i < n; ++i) dc.lineTo(pts[i].x(), pts[i].y());
            }
        };
        draw();
        auto m = marked(img);
        for (int i = 0; i < n - 1; ++i) EXPECT_TRUE(m.count({pts[i].x(), pts[i].y()})) << "joint " << i;
        // Each leg contributes its major-axis length: no pixel was hit twice.
        size_t expect = 0;
        for (int i = 1; i < n; ++i)
            expect += std::max(std::abs(pts[i].x() - pts[i - 1].x()), std::abs(pts[i].y() - pts[i - 1].y()));
        EXPECT_EQ(m.size(), expect);
        draw();
        EXPECT_TRUE(marked(img).empty());
    }
}

TEST(DcRop, RasterOperationsCombinePenAndScreen) {
    const COLORREF screen = 0x00405060, pen = 0x000F0F0F;
    struct Case {
        int rop;
        COLORREF expect;
    } cases[] = {
        {R2_COPYPEN, pen},
        {R2_XORPEN, (pen ^ screen) & 0xFFFFFF},
        {R2_NOTXORPEN, ~(pen ^ screen) & 0xFFFFFF},
    };
    for (const Case& c : cases) {
        QImage img = blank(4, 4, screen);
        {
            Dc dc(&img);
            EXPECT_EQ(dc.setRop2(c.rop), R2_COPYPEN);
            EXPECT_EQ(dc.rop2(), c.rop);
            dc.setPen(PenSpec::cosmetic(PS_SOLID, pen));
            dc.moveTo(1, 1);
            dc.lineTo(2, 1);
        }
        EXPECT_EQ(px(img, 1, 1), c.expect) << "rop " << c.rop;
        EXPECT_EQ(qAlpha(img.pixel(1, 1)), 255);
    }
}

TEST(DcPens, UserDashesAreDeviceUnitsAtAnyWidth) {
    struct Case {
        int width;
        std::vector<int> dashes;
        std::vector<int> expect;  // runs along the middle row
    } cases[] = {
        {1, {10, 5}, {10, 5, 10, 5, 10, 5, 10}},
        {3, {12, 6}, {12, 6, 12, 6, 12, 6, 6}},
        {4, {8, 0}, {8, 1, 8, 1, 8, 1, 8, 1, 8, 1, 8, 1, 6}},  // a zero dash is one device unit
        {1, {6, 3, 2}, {6, 3, 2, 6, 3, 2, 6, 3, 2, 6, 3, 2, 6, 3, 2}},  // odd count: on/off swap on the second lap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width);
        QImage img = blank(60, 11);
        {
            Dc dc(&img);
            PenSpec p;
            p.geometric = true;
            p.width = c.width;
            p.style = PS_USERSTYLE;
            p.dashes = c.dashes;
            p.color = kBlack;
            dc.setPen(p);
            dc.moveTo(0, 5);
            dc.lineTo(60, 5);
        }
        EXPECT_EQ(runs(img, 5), c.expect);
    }
}

TEST(DcPens, DashPatternContinuesAcrossLineTo) {
    QImage img = blank(60, 3);
    {
        Dc dc(&img);
        PenSpec p;
        p.geometric = true;
        p.style = PS_USERSTYLE;
        p.dashes = {10, 5};
        dc.setPen(p);
        dc.moveTo(0, 1);
        for (int x = 7; x <= 42; x += 7) dc.lineTo(x, 1);
    }
    EXPECT_EQ(runs(img, 1), (std::vector<int>{10, 5, 10, 5, 10}));
}

TEST(DcPens, CosmeticStylesAndWideSolidPens) {
    QImage img = blank(60, 12);
    {
        Dc dc(&img);
        dc.setPen(PenSpec::cosmetic(PS_DASH, kBlack));
        dc.moveTo(0, 1);
        dc.lineTo(60, 1);
        dc.setPen(PenSpec::cosmetic(PS_DOT, kBlack));
        dc.moveTo(0, 3);
        dc.lineTo(60, 3);
        dc.setPen(PenSpec::cosmetic(PS_NULL, kBlack));
        dc.moveTo(0, 5);
        dc.lineTo(60, 5);
        dc.setPen(PenSpec::solid(3, kBlack));
        dc.moveTo(10, 9);
        dc.lineTo(30, 9);
    }
    EXPECT_EQ(runs(img, 1).at(0), 18);
    EXPECT_EQ(runs(img, 1).at(1), 6);
    EXPECT_EQ(runs(img, 3).at(0), 3);
    EXPECT_EQ(runs(img, 3).at(1), 3);
    EXPECT_TRUE(runs(img, 5).empty());
    // Flat ends: three rows exactly as long as the line.
    for (int y = 8; y <= 10; ++y) EXPECT_EQ(runs(img, y), std::vector<int>{20}) << y;
    EXPECT_TRUE(runs(img, 7).empty());
    EXPECT_TRUE(runs(img, 11).empty());
}

TEST(DcShapes, PolygonsFillAlternate) {
    QImage img = blank(30, 30);
    {
        Dc dc(&img);
        dc.setPen(PenSpec::cosmetic(PS_SOLID, kBlack));
        dc.setBrush(BrushSpec::solid(0x000000FF));
        // Two nested squares: the inner one is a hole.
        const QPoint pts[] = {{2, 2}, {26, 2}, {26, 26}, {2, 26}, {9, 9}, {19, 9}, {19, 19}, {9, 19}};
        const int counts[] = {4, 4};
        dc.polyPolygon(pts, counts, 2);
    }
    EXPECT_EQ(px(img, 5, 14), 0x000000FFu);   // between the squares
    EXPECT_EQ(px(img, 14, 14), kWhite);        // the hole
    EXPECT_EQ(px(img, 2, 14), kBlack);         // outline
    EXPECT_EQ(px(img, 9, 14), kBlack);

    // A five-pointed star drawn as one polygon: the centre is enclosed twice.
    QImage star = blank(40, 40);
    {
        Dc dc(&star);
        dc.setPen(PenSpec::cosmetic(PS_NULL, kBlack));
        dc.setBrush(BrushSpec::solid(kBlack));
        const QPoint pts[] = {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}};
        dc.polygon(pts, 5);
    }
    EXPECT_EQ(px(star, 20, 21), kWhite);
    EXPECT_EQ(px(star, 20, 8), kBlack);
}

// A dashed one-unit ellipse lays its dashes on the solid ellipse's pixels,
// so the solid outline in the background colour takes it off again; its
// gaps leave a good part of the outline out.  Circles and ellipses, whole,
// cut by the canvas edge and by a clip rectangle.
TEST(DcShapes, DashedEllipseLiesOnTheSolidOne) {
    struct Case {
        const char* name;
        QRect box;
        int style;
        bool clip;
    };
    const Case cases[] = {
        {"dotted circle", QRect(QPoint(10, 10), QPoint(130, 130)), PS_DOT, false},
        {"dashed ellipse", QRect(QPoint(5, 40), QPoint(150, 100)), PS_DASH, false},
        {"dash-dot circle past the edge", QRect(QPoint(-60, 20), QPoint(100, 180)), PS_DASHDOT, false},
        {"dotted small circle", QRect(QPoint(70, 70), QPoint(77, 77)), PS_DOT, false},
        {"dotted circle under a clip", QRect(QPoint(10, 10), QPoint(130, 130)), PS_DOT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage solid = blank(160, 160), dashed = blank(160, 160);
        for (QImage* img : {&solid, &dashed}) {
            Dc dc(img);
            if (c.clip) dc.setClipRect(QRect(0, 0, 90, 160));
            dc.setPen(PenSpec::cosmetic(img == &solid ? PS_SOLID : c.style, kBlack));
            dc.setBrush(BrushSpec::hollow());
            dc.ellipse(c.box.left(), c.box.top(), c.box.right(), c.box.bottom());
        }
        const auto on = marked(dashed), all = marked(solid);
        ASSERT_FALSE(all.empty());
        for (const auto& p : on) EXPECT_TRUE(all.count(p)) << p.first << "," << p.second;
        EXPECT_GT(on.size(), all.size() / 5);
        EXPECT_LT(on.size(), all.size());
        {
            Dc dc(&dashed);
            if (c.clip) dc.setClipRect(QRect(0, 0, 90, 160));
            dc.setPen(PenSpec::cosmetic(PS_SOLID, kWhite));
            dc.setBrush(BrushSpec::hollow());
            dc.ellipse(c.box.left(), c.box.top(), c.box.right(), c.box.bottom());
        }
        EXPECT_TRUE(marked(dashed).empty());
    }
    // In exclusive-or a dotted ellipse drawn twice leaves the image as it was.
    QImage img = blank(160, 160);
    {
        Dc dc(&img);
        dc.setRop2(R2_NOTXORPEN);
        dc.setPen(PenSpec::cosmetic(PS_DOT, kBlack));
        dc.setBrush(BrushSpec::hollow());
        dc.ellipse(10, 10, 130, 130);
        EXPECT_FALSE(marked(img).empty());
        dc.ellipse(10, 10, 130, 130);
    }
    EXPECT_TRUE(marked(img).empty());
}

TEST(DcShapes, EllipseAndRectangleStayInsideTheirBox) {
    QImage img = blank(30, 30);
    {
        Dc dc(&img);
        dc.setPen(PenSpec::cosmetic(PS_SOLID, kBlack));
        dc.setBrush(BrushSpec::hollow());
        dc.ellipse(4, 6, 24, 20);
    }
    auto m = marked(img);
    int minx = 99, maxx = -1, miny = 99, maxy = -1;
    for (auto [x, y] : m) {
        minx = std::min(minx, x);
        maxx = std::max(maxx, x);
        miny = std::min(miny, y);
        maxy = std::max(maxy, y);
    }
    EXPECT_EQ(minx, 4);
    EXPECT_EQ(maxx, 23);
    EXPECT_EQ(miny, 6);
    EXPECT_EQ(maxy, 19);
    EXPECT_EQ(px(img, 14, 13), kWhite);  // hollow

    // An exclusive-or rectangle sets each outline pixel once.
    QImage r = blank(20, 20);
    {
        Dc dc(&r);
        dc.setRop2(R2_NOTXORPEN);
        dc.setPen(PenSpec::cosmetic(PS_SOLID, kBlack));
        dc.setBrush(BrushSpec::hollow());
        dc.rectangle(12, 15, 3, 4);  // corners in any order
    }
    EXPECT_EQ(marked(r).size(), static_cast<size_t>(2 * (9 + 11) - 4));
    EXPECT_EQ(px(r, 3, 4), kBlack);
    EXPECT_EQ(px(r, 11, 14), kBlack);
    EXPECT_EQ(px(r, 12, 15), kWhite);
}

TEST(DcShapes, FillsFramesAndPixels) {
    QImage img = blank(20, 20);
    {
        Dc dc(&img);
        dc.setRop2(R2_XORPEN);
        // Fills and frames copy whatever the raster operation.
        dc.fillSolidRect(QRect(2, 2, 4, 3), 0x00112233);
        dc.fillSolidRect(QRect(2, 2, 4, 3), 0x00112233);
        dc.frameRect(QRect(10, 10, 5, 4), kBlack);
        // A pixel follows the raster operation, so exclusive-or twice erases.
        dc.setPixel(18, 18, 0x00FF0000);
        dc.setPixel(18, 18, 0x00FF0000);
        dc.setPixel(17, 18, 0x00FF0000);
    }
    EXPECT_EQ(px(img, 2, 2), 0x00112233u);
    EXPECT_EQ(px(img, 5, 4), 0x00112233u);
    EXPECT_EQ(px(img, 6, 4), kWhite);
    EXPECT_EQ(px(img, 10, 10), kBlack);
    EXPECT_EQ(px(img, 14, 13), kBlack);
    EXPECT_EQ(px(img, 12, 11), kWhite);
    EXPECT_EQ(px(img, 18, 18), kWhite);
    EXPECT_EQ(px(img, 17, 18), 0x0000FFFFu);  // white XOR blue
}

TEST(DcBits, SaveAndRestoreARectangle) {
    QImage img = patterned(30, 30);
    const QImage before = img.copy();
    {
        Dc dc(&img);
        QImage saved = dc.saveBits(QRect(5, 5, 10, 8));
        ASSERT_EQ(saved.size(), QSize(10, 8));
        dc.setRop2(R2_XORPEN);
        dc.fillSolidRect(QRect(0, 0, 30, 30), kBlack);
        dc.restoreBits(saved, QPoint(5, 5));
        EXPECT_EQ(dc.rop2(), R2_XORPEN);
    }
    EXPECT_EQ(img.copy(5, 5, 10, 8), before.copy(5, 5, 10, 8));
    EXPECT_EQ(px(img, 4, 4), kBlack);
}

TEST(DcClip, DrawingStaysInsideTheClipRectangle) {
    QImage img = blank(30, 30);
    {
        Dc dc(&img);
        EXPECT_EQ(dc.clipRect(), QRect(0, 0, 30, 30));
        dc.setClipRect(QRect(10, 0, 10, 30));
        EXPECT_EQ(dc.clipRect(), QRect(10, 0, 10, 30));
        dc.setPen(PenSpec::solid(1, kBlack));
        dc.moveTo(0, 5);
        dc.lineTo(30, 5);
        dc.setPen(PenSpec::solid(3, kBlack));
        dc.moveTo(0, 15);
        dc.lineTo(30, 15);
        dc.clearClip();
        dc.moveTo(0, 25);
        dc.lineTo(30, 25);
    }
    EXPECT_EQ(runs(img, 5), std::vector<int>{10});
    EXPECT_EQ(px(img, 10, 5), kBlack);
    EXPECT_EQ(runs(img, 15), std::vector<int>{10});
    EXPECT_EQ(runs(img, 25), std::vector<int>{30});
}

TEST(DcLines, FarAwayEndPointsAreCheap) {
    QImage img = blank(50, 10);
    auto t0 = std::chrono::steady_clock::now();
    {
        Dc dc(&img);
        dc.setPen(PenSpec::cosmetic(PS_SOLID, kBlack));
        dc.moveTo(-2000000000, 4);
        dc.lineTo(2000000000, 4);
        dc.setPen(PenSpec::solid(3, kBlack));
        dc.moveTo(-2000000000, -2000000000 + 8);
        dc.lineTo(2000000000, 2000000000 + 8 - 1);
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(runs(img, 4), std::vector<int>{50});
}

TEST(DcText, TextOutPaintsInsideItsExtent) {
    QImage img = blank(120, 40);
    QSize ext;
    {
        Dc dc(&img);
        dc.setBkColor(0x0000FF00);
        ext = dc.textExtent("Ab");
        EXPECT_EQ(dc.textOut(5, 5, "Ab"), 1);
    }
    ASSERT_GT(ext.width(), 0);
    ASSERT_GT(ext.height(), 0);
    auto m = marked(img);
    ASSERT_FALSE(m.empty());
    for (auto [x, y] : m) {
        EXPECT_GE(x, 5);
        EXPECT_LT(x, 5 + ext.width());
        EXPECT_GE(y, 5);
        EXPECT_LT(y, 5 + ext.height());
    }
    EXPECT_EQ(px(img, 5, 5), 0x0000FF00u);  // opaque background
}

TEST(DcDevice, KindsAndCapabilities) {
    QImage img = blank(64, 48);
    {
        Dc dc(&img, Dc::Canvas);
        EXPECT_EQ(dc.kind(), Dc::Canvas);
        EXPECT_FALSE(dc.isPrinting());
        EXPECT_FALSE(dc.isPlotter());
        EXPECT_EQ(dc.clientRect(), QRect(0, 0, 64, 48));
        dc.setClientRect(QRect(0, 0, 30, 20));
        EXPECT_EQ(dc.clientRect(), QRect(0, 0, 30, 20));
        dc.setPhysicalWidthMm(700);
        EXPECT_EQ(dc.physicalWidthMm(), 700);
        EXPECT_EQ(dc.deviceWidth(), 64);
        EXPECT_EQ(dc.deviceHeight(), 48);
    }
    {
        Dc dc(static_cast<QPaintDevice*>(&img), Dc::Printer);
        EXPECT_TRUE(dc.isPrinting());
        EXPECT_GT(dc.dpiX(), 0);
    }
}

// The pixels of one-unit lines, step by step from their definition: step i
// of a line from a to b lies i along its longer run and rounds the shorter
// one half up; it is inked when its dash position (i steps of the line's
// length over its step count, running on from the previous lineTo) falls in
// an "on" part of the pattern.  Only the steps on the image are visited.
struct LineOracle {
    QImage& img;
    QRgb ink;
    std::vector<double> pattern;
    double dash = 0.0;

    static int64_t floor_div(__int128 a, int64_t b) {
        __int128 q = a / b;
        if (a % b != 0 && a < 0) --q;
        return static_cast<int64_t>(q);
    }
    void line(QPoint a, QPoint b) {
        const int64_t dx = int64_t{b.x()} - a.x(), dy = int64_t{b.y()} - a.y();
        const int64_t steps = std::max(std::abs(dx), std::abs(dy));
        if (steps == 0) return;
        const double step_len = std::hypot(double(dx), double(dy)) / double(steps);
        const double start = dash;
        dash += step_len * double(steps);
        const bool x_major = std::abs(dx) >= std::abs(dy);
        const int64_t major0 = x_major ? a.x() : a.y(), run = x_major ? dx : dy, other = x_major ? dy : dx;
        const int64_t size = x_major ? img.width() : img.height();
        // Steps whose major coordinate lies on the image.
        int64_t lo = run > 0 ? -major0 : major0 - (size - 1), hi = run > 0 ? size - 1 - major0 : major0;
        lo = std::max<int64_t>(lo, 0);
        hi = std::min<int64_t>(hi, steps - 1);
        double len = 0.0;
        for (double d : pattern) len += d;
        for (int64_t i = lo; i <= hi; ++i) {
            const int64_t major = major0 + (run > 0 ? i : -i);
            const int64_t minor = (x_major ? a.y() : a.x()) + floor_div(__int128{2} * i * other + steps, 2 * steps);
            if (!pattern.empty()) {
                double m = std::fmod(start + step_len * double(i), len);
                size_t k = 0;
                while (k + 1 < pattern.size() && m >= pattern[k]) m -= pattern[k++];
                if (k % 2 == 1) continue;
            }
            const int64_t x = x_major ? major : minor, y = x_major ? minor : major;
            if (x >= 0 && y >= 0 && x < img.width() && y < img.height()) img.setPixel(int(x), int(y), ink);
        }
    }
};

// One-unit lines, written straight into the image or handed to the painter
// as pixels, lay exactly the oracle's pixels: lines in every direction,
// running off the canvas and starting or ending two billion units away,
// solid, styled and user-dashed with the pattern running on across lineTo,
// on the three 32-bit image formats.
TEST(DcLines, DirectAndPainterLinesLayTheWalksPixels) {
    struct Pen {
        int style;
        std::vector<int> dashes;
        std::vector<double> pattern;  // what the oracle dashes with
    };
    const Pen pens[] = {{PS_SOLID, {}, {}},
                        {PS_DASH, {}, {18, 6}},
                        {PS_DOT, {}, {3, 3}},
                        {PS_DASHDOTDOT, {}, {9, 3, 3, 3, 3, 3}},
                        {PS_USERSTYLE, {4, 0, 2}, {4, 1, 2, 4, 1, 2}},
                        {PS_USERSTYLE, {7, 3}, {7, 3}}};
    const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied};
    const QPoint far[] = {{-2000000000, 5}, {2000000000, 97}, {7, -2100000000}, {-1500000000, 1900000000},
                          {-1, -1}, {120, 90}, {0, 89}, {119, 0}};
    // Pseudo-random moves and lines, the same for every road.
    std::vector<std::pair<bool, QPoint>> ops;  // move?, point
    uint32_t seed = 12345;
    auto next = [&seed](int lo, int hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    QPoint last;
    for (int k = 0; k < 400; ++k) {
        if (k % 3 == 0) {  // otherwise the pattern runs on from the last line
            last = k % 10 == 0 ? far[k / 10 % std::size(far)] : QPoint(next(-30, 150), next(-30, 120));
            ops.push_back({true, last});
        }
        // Level and upright lines too, whose dash positions are whole.
        if (k % 7 == 3 && std::abs(last.y()) < 1000)
            last = QPoint(next(-30, 150), last.y());
        else if (k % 7 == 4 && std::abs(last.x()) < 1000)
            last = QPoint(last.x(), next(-30, 120));
        else
            last = k % 10 == 5 ? far[k / 10 % std::size(far)] : QPoint(next(-30, 150), next(-30, 120));
        ops.push_back({false, last});
    }
    const COLORREF color = rgb_color(200, 30, 60);
    for (QImage::Format format : formats) {
        for (const Pen& pen : pens) {
            QImage want(120, 90, format);
            want.fill(Qt::white);
            LineOracle oracle{want, to_qcolor(color).rgb(), pen.pattern};
            QPoint at;
            for (const auto& [move, p] : ops) {
                if (move) {
                    oracle.dash = 0.0;
                } else {
                    oracle.line(at, p);
                }
                at = p;
            }
            for (bool direct : {true, false}) {
                QImage img(120, 90, format);
                img.fill(Qt::white);
                {
                    Dc dc(&img, Dc::Canvas);
                    dc.setDirectLines(direct);
                    PenSpec p = PenSpec::cosmetic(pen.style, color);
                    p.dashes = pen.dashes;
                    dc.setPen(p);
                    for (const auto& [move, q] : ops) {
                        if (move)
                            dc.moveTo(q.x(), q.y());
                        else
                            dc.lineTo(q.x(), q.y());
                    }
                }
                EXPECT_EQ(img, want) << "format " << format << " style " << pen.style << (direct ? " direct" : " painter");
            }
            EXPECT_GT(marked(want.convertToFormat(QImage::Format_RGB32)).size(), 800u);
        }
    }
}

// The direct road stands aside where it cannot keep the painter's rules:
// exclusive-or and a clip rectangle.
TEST(DcLines, DirectLinesOnlyForPlainCopiesOnImages) {
    QImage img = blank(40, 30);
    Dc dc(&img, Dc::Canvas);
    EXPECT_TRUE(dc.directLines());
    dc.setRop2(R2_XORPEN);
    EXPECT_FALSE(dc.directLines());
    dc.setRop2(R2_COPYPEN);
    dc.setClipRect(QRect(5, 5, 10, 10));
    EXPECT_FALSE(dc.directLines());
    dc.clearClip();
    EXPECT_TRUE(dc.directLines());
    QImage narrow(40, 30, QImage::Format_RGB16);  // 16-bit pixels: the painter road
    narrow.fill(Qt::white);
    Dc other(&narrow, Dc::Image);
    ASSERT_FALSE(other.isNull());
    EXPECT_FALSE(other.directLines());
}

// A user pen's dashes come from line-type data: a negative length counts as
// its size, even the most negative int, and a user pattern switched away
// from and back to dashes as before.
TEST(DcPens, UserDashesOfAnyIntAndSwitchingBack) {
    QImage img = blank(60, 4);
    {
        Dc dc(&img);
        PenSpec huge = PenSpec::cosmetic(PS_USERSTYLE, kBlack);
        huge.dashes = {std::numeric_limits<int>::min(), 2};
        dc.setPen(huge);
        dc.moveTo(0, 0);
        dc.lineTo(60, 0);
        PenSpec small = PenSpec::cosmetic(PS_USERSTYLE, kBlack);
        small.dashes = {-3, 2};
        for (int y : {1, 2}) {
            dc.setPen(small);
            dc.moveTo(0, y);
            dc.lineTo(20, y);
            dc.setPen(PenSpec::cosmetic(PS_DOT, kBlack));
        }
    }
    EXPECT_EQ(runs(img, 0), std::vector<int>{60});
    const std::vector<int> three_two{3, 2, 3, 2, 3, 2, 3};  // 20 units: the last off part trails
    EXPECT_EQ(runs(img, 1), three_two);
    EXPECT_EQ(runs(img, 2), three_two);
}

// A wide dashed pen written straight into the image lays the very pixels
// the painter lays for the same pen (flat ends, mitred corners, the pattern
// in pen widths): open and closed polylines in every direction, with spikes
// sharper than the mitre limit, repeated points, level and upright runs,
// rectangles, running off the image, far beyond it and along detours
// outside it (whose dashes the painter walks in its own way), at several
// widths and patterns, on the three 32-bit image formats.  A stroke the
// road does not take leaves the image untouched for the painter.
TEST(DcPens, WideDashedStrokesLayThePaintersPixels) {
    constexpr int W = 120, H = 90;
    struct Shape {
        std::vector<QPoint> pts;
        bool closed;
    };
    std::vector<Shape> shapes = {
        {{{10, 10}, {100, 10}, {100, 70}, {10, 70}}, true},   // a rectangle, drawn by the painter as one
        {{{10, 10}, {10, 70}, {100, 70}, {100, 10}}, true},   // the other way round
        {{{5, 40}, {115, 41}}, false},
        {{{5, 40}, {115, 41}}, true},                          // there and back
        {{{20, 80}, {60, 5}, {100, 80}}, false},
        {{{10, 20}, {110, 25}, {10, 30}}, false},              // a spike past the mitre limit
        {{{30, 30}, {30, 30}, {80, 60}, {80, 60}, {30, 70}}, false},  // repeated points
        {{{-50, -20}, {170, 110}}, false},                     // across the whole image
        {{{-300, 45}, {60, 45}, {60, -300}}, false},
        {{{-100000000, 7}, {100000000, 83}}, false},           // far beyond it: the painter's solid line
        {{{60, 45}, {119, 0}, {119, 89}, {0, 89}, {0, 0}}, true},  // along the image's edges
        {{{40, 40}, {43, 41}, {41, 44}}, true},                // smaller than one dash: the painter's
    };
    // Detours of every length outside the image between two visible runs.
    for (int k = 1; k <= 12; ++k)
        shapes.push_back({{{60, 5}, {60, -40}, {60 + k % 5, -40}, {60 + k % 5, -40 - k}, {60 + k % 5, 70}}, false});
    uint32_t seed = 777;
    auto next = [&seed](int lo, int hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    for (int k = 0; k < 40; ++k) {
        Shape s{{}, k % 2 == 0};
        const int n = next(2, 9);
        for (int i = 0; i < n; ++i) s.pts.emplace_back(next(-40, 160), next(-40, 130));
        shapes.push_back(s);
    }
    struct Pen {
        int width;
        std::vector<double> dashes;  // device units
    };
    const Pen pens[] = {{2, {18, 6}}, {2, {3, 3}}, {2, {5, 5}}, {2, {9, 6, 3, 6}}, {2, {4, 1, 2, 4, 1, 2}},
                        {3, {7, 3}}, {4, {9, 3, 3, 3, 3, 3}}, {5, {30, 5}}, {2, {1, 1}}};
    const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied};
    const COLORREF color = rgb_color(30, 120, 200);
    int taken = 0, strokes = 0;
    for (QImage::Format format : formats) {
        for (const Pen& pen : pens) {
            std::vector<double> in_widths;
            for (double d : pen.dashes) in_widths.push_back(d / pen.width);
            for (size_t si = 0; si < shapes.size(); ++si) {
                const Shape& s = shapes[si];
                const int n = static_cast<int>(s.pts.size());
                QImage want(W, H, format);
                want.fill(Qt::white);
                {
                    QPainter p(&want);
                    p.setRenderHint(QPainter::Antialiasing, false);
                    QPen qp(to_qcolor(color));
                    qp.setWidth(pen.width);
                    qp.setCapStyle(Qt::FlatCap);
                    qp.setJoinStyle(Qt::MiterJoin);
                    qp.setDashPattern(QList<qreal>(in_widths.begin(), in_widths.end()));
                    p.setPen(qp);
                    p.setBrush(Qt::NoBrush);
                    if (s.closed)
                        p.drawPolygon(s.pts.data(), n);
                    else
                        p.drawPolyline(s.pts.data(), n);
                }
                QImage got(W, H, format);
                got.fill(Qt::white);
                const QImage untouched = got.copy();
                WidePen wide;
                const WidePen::Target t{got.bits(), got.bytesPerLine(), W, H, to_qcolor(color).rgb()};
                ++strokes;
                if (wide.strokeDashed(t, s.pts.data(), n, s.closed, pen.width, in_widths, 0.0, 0)) {
                    ++taken;
                    EXPECT_EQ(got, want) << "shape " << si << " width " << pen.width << " format " << format;
                } else {
                    EXPECT_EQ(got, untouched) << "shape " << si;
                }
            }
        }
    }
    EXPECT_GT(taken, strokes * 9 / 10);
}

// The device context takes that road for wide dashed polylines and
// polygons on images and leaves everything else to the painter: the image
// is the same either way.  Small dashed rings whose first dash comes back
// to its start follow what the image's painter keeps from the wide solid
// strokes before them (open after an open polyline, closed after a closed
// figure, a line with round ends or an ellipse), across device contexts.
TEST(DcPens, WideDashedPolylinesDirectOrPainted) {
    const std::vector<QPoint> pts = {{5, 5}, {70, 12}, {20, 50}, {75, 55}, {-10, 30}};
    const QPoint ring[] = {{50, 30}, {60, 31}, {59, 40}, {51, 39}};
    auto solid = [](bool round) {
        PenSpec p = PenSpec::solid(3, rgb_color(0, 90, 0));
        p.round = round;
        return p;
    };
    auto dashed = [] {
        PenSpec p = PenSpec::solid(2, rgb_color(90, 0, 0));
        p.style = PS_USERSTYLE;
        p.dashes = {40, 4};
        return p;
    };
    // Wide solid strokes that set what the painter keeps, each followed by
    // a small dashed ring, some in a device context of their own.
    const std::vector<std::function<void(Dc&)>> steps = {
        [&](Dc& dc) { dc.setPen(solid(false)); dc.polyline(pts.data(), 3); },
        [&](Dc& dc) { dc.setPen(solid(false)); dc.polygon(pts.data() + 1, 3); },
        [&](Dc& dc) { dc.setPen(solid(true)); dc.polyline(pts.data(), 2); },
        [&](Dc& dc) { dc.setPen(solid(true)); dc.moveTo(5, 80); dc.lineTo(40, 70); },
        [&](Dc& dc) { dc.setPen(solid(false)); dc.polyline(pts.data() + 2, 3); },
        [&](Dc& dc) { dc.setPen(solid(false)); dc.ellipse(30, 60, 50, 75); },
        [&](Dc& dc) { dc.setPen(solid(false)); dc.polyline(pts.data(), 2); },
        [&](Dc& dc) { dc.setPen(solid(false)); dc.rectangle(2, 60, 20, 75); },
    };
    QImage imgs[2] = {blank(80, 90), blank(80, 90)};
    for (int direct = 0; direct < 2; ++direct) {
        for (size_t k = 0; k < steps.size(); ++k) {
            Dc dc(&imgs[direct], Dc::Canvas);
            dc.setDirectLines(direct == 1);
            dc.setBrush(BrushSpec::hollow());
            steps[k](dc);
            dc.setPen(dashed());
            QPoint moved[4];
            for (int i = 0; i < 4; ++i) moved[i] = ring[i] + QPoint(k % 2 * 14 - 7, int(k / 2) * 12 - 25);
            dc.polygon(moved, 4);
        }
    }
    EXPECT_EQ(imgs[0], imgs[1]);
    for (bool round : {false, true})
        for (int style : {PS_DASH, PS_USERSTYLE, PS_SOLID}) {
            QImage pair[2] = {blank(80, 60), blank(80, 60)};
            for (int direct = 0; direct < 2; ++direct) {
                Dc dc(&pair[direct], Dc::Canvas);
                dc.setDirectLines(direct == 1);
                PenSpec p = PenSpec::solid(3, rgb_color(0, 90, 0));
                p.style = style;
                p.round = round;
                if (style == PS_USERSTYLE) p.dashes = {5, -2, 0};
                dc.setPen(p);
                dc.setBrush(BrushSpec::hollow());
                dc.polyline(pts.data(), static_cast<int>(pts.size()));
                dc.polygon(pts.data() + 1, 3);
            }
            EXPECT_EQ(pair[0], pair[1]) << "style " << style << " round " << round;
            EXPECT_GT(marked(pair[0]).size(), 200u);
        }
}
