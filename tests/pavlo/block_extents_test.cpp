// Extents of arcs, circles and ellipses under block-reference placements,
// held against a dense walk round each curve: seeded placements of every
// kind (scales of either sign, unequal scales, any rotation, references
// inside references), first through the extents walk itself and then
// through the plug-in reading drawings whose references it keeps.
// MV_DXF_EXTENT_RUNS sets how many seeded cases each test draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/reset.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/pavlo/dxf_extents.h"
#include "tests/pavlo/pavlo_host.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int runs(int fallback) {
    const char* v = std::getenv("MV_DXF_EXTENT_RUNS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// The test's own affine map, x' = a x + c y + e, y' = b x + d y + f.
struct Map {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    void apply(double x, double y, double* X, double* Y) const {
        *X = a * x + c * y + e;
        *Y = b * x + d * y + f;
    }
    // This map after `inner`.
    Map after(const Map& in) const {
        Map r;
        r.a = a * in.a + c * in.b;
        r.b = b * in.a + d * in.b;
        r.c = a * in.c + c * in.d;
        r.d = b * in.c + d * in.d;
        r.e = a * in.e + c * in.f + e;
        r.f = b * in.e + d * in.f + f;
        return r;
    }
    DxfXform xform() const { return DxfXform{a, b, c, d, e, f}; }
};

// A reference's placement as the DXF writes it: the block's base point
// moved to the origin, scaled, turned by rot degrees, moved to (px, py).
struct Place {
    double px, py, sx, sy, rot, bx, by;
    Map map() const {
        const double r = rot * kPi / 180, cr = std::cos(r), sr = std::sin(r);
        Map m;
        m.a = sx * cr;
        m.b = sx * sr;
        m.c = -sy * sr;
        m.d = sy * cr;
        m.e = px - (m.a * bx + m.c * by);
        m.f = py - (m.b * bx + m.d * by);
        return m;
    }
};

// A curve: c + cos t u + sin t v for t from t0 over sweep (an arc or circle
// of radius r: u = (r, 0), v = (0, r); an ellipse: its axes).
struct Curve {
    double cx, cy, ux, uy, vx, vy, t0, sweep;
};

// The box of the curve's image, from n + 1 points evenly along it, widened
// by what a chord can miss: the image is an ellipse whose radius is at
// most |u'| + |v'|, and between points dt apart it strays at most
// (|u'| + |v'|) dt^2 / 8 from a chord.
struct Box {
    double x0, y0, x1, y1, slack;
};
Box dense_box(const Curve& k, const Map& m, int n = 20000) {
    Box b{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, 0};
    for (int i = 0; i <= n; ++i) {
        const double t = k.t0 + k.sweep * i / n;
        double X, Y;
        m.apply(k.cx + k.ux * std::cos(t) + k.vx * std::sin(t), k.cy + k.uy * std::cos(t) + k.vy * std::sin(t), &X, &Y);
        b.x0 = std::min(b.x0, X);
        b.y0 = std::min(b.y0, Y);
        b.x1 = std::max(b.x1, X);
        b.y1 = std::max(b.y1, Y);
    }
    const double ru = std::hypot(m.a * k.ux + m.c * k.uy, m.b * k.ux + m.d * k.uy);
    const double rv = std::hypot(m.a * k.vx + m.c * k.vy, m.b * k.vx + m.d * k.vy);
    const double dt = k.sweep / n;
    const double far = std::max({std::fabs(b.x0), std::fabs(b.x1), std::fabs(b.y0), std::fabs(b.y1)});
    b.slack = (ru + rv) * dt * dt / 8 * 1.01 + 1e-12 * far + 1e-300;
    return b;
}

// The extents found hold the dense box and reach no further than what a
// chord can miss.
void expect_box(const double e[4], const Box& b) {
    const double s = b.slack;
    EXPECT_LE(e[0], b.x0 + s) << std::setprecision(17) << e[0] << " " << e[1] << " " << e[2] << " " << e[3] << " / " << b.x0 << " " << b.y0 << " " << b.x1 << " " << b.y1 << " slack " << s;
    EXPECT_GE(e[0], b.x0 - s - 1e-9 * std::fabs(b.x0)) << "left reaches past the curve";
    EXPECT_LE(e[1], b.y0 + s);
    EXPECT_GE(e[1], b.y0 - s - 1e-9 * std::fabs(b.y0));
    EXPECT_GE(e[2], b.x1 - s);
    EXPECT_LE(e[2], b.x1 + s + 1e-9 * std::fabs(b.x1));
    EXPECT_GE(e[3], b.y1 - s);
    EXPECT_LE(e[3], b.y1 + s + 1e-9 * std::fabs(b.y1));
}

double log_uniform(std::mt19937_64& g, double lo, double hi) {
    return std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(g));
}

// A placement as a shop's drawing holds them: scales from a hundredth to a
// hundred, of either sign, mostly equal, often mirrored; any turn, a
// quarter turn often; the block's base point and the reference anywhere.
Place random_place(std::mt19937_64& g) {
    std::uniform_real_distribution<double> u(0, 1), at(-1000, 1000);
    Place p{};
    p.px = at(g);
    p.py = at(g);
    p.bx = u(g) < 0.5 ? 0 : at(g);
    p.by = u(g) < 0.5 ? 0 : at(g);
    p.sx = log_uniform(g, 0.01, 100);
    p.sy = u(g) < 0.5 ? p.sx : log_uniform(g, 0.01, 100);
    if (u(g) < 0.4) p.sx = -p.sx;
    if (u(g) < 0.3) p.sy = -p.sy;
    const double r = u(g);
    p.rot = r < 0.3 ? 90.0 * std::floor(u(g) * 4) : 360 * u(g) - 180;
    return p;
}

struct Shape {
    int kind;  // 0 arc (counter-clockwise in the file), 1 circle, 2 ellipse
    double cx, cy, r, a0, a1;  // arc and circle (angles in degrees)
    double mx, my, ratio, p0, p1;  // ellipse
    Curve curve() const {
        if (kind == 2) {
            double sweep = p1 - p0;
            if (sweep <= 0) sweep += 2 * kPi;
            return Curve{cx, cy, mx, my, -ratio * my, ratio * mx, p0, sweep};
        }
        if (kind == 1) return Curve{cx, cy, r, 0, 0, r, 0, 2 * kPi};
        double sweep = a1 - a0;
        while (sweep <= 0) sweep += 360;
        return Curve{cx, cy, r, 0, 0, r, a0 * kPi / 180, sweep * kPi / 180};
    }
};

Shape random_shape(std::mt19937_64& g) {
    std::uniform_real_distribution<double> u(0, 1), at(-500, 500);
    Shape s{};
    s.kind = static_cast<int>(u(g) * 3);
    s.cx = at(g);
    s.cy = at(g);
    s.r = log_uniform(g, 0.001, 10000);
    // Sweeps of every size, some ending on or near a quarter.
    s.a0 = u(g) < 0.3 ? 90.0 * std::floor(u(g) * 4) : 360 * u(g);
    s.a1 = u(g) < 0.2 ? s.a0 + 90 * (1 + std::floor(u(g) * 3)) : s.a0 + 0.01 + 359.98 * u(g);
    if (s.a1 >= 360) s.a1 -= 360;
    const double ang = 2 * kPi * u(g), len = log_uniform(g, 0.001, 10000);
    s.mx = len * std::cos(ang);
    s.my = len * std::sin(ang);
    s.ratio = log_uniform(g, 0.01, 1);
    s.p0 = u(g) < 0.3 ? 0 : 2 * kPi * u(g);
    s.p1 = u(g) < 0.3 ? s.p0 + 2 * kPi : 2 * kPi * u(g);
    if (s.p1 == s.p0) s.p1 += 0.5;
    return s;
}

}  // namespace

// The extents walk alone: arcs (either way round), circles and ellipses
// under one to three placements composed, against the dense walk.
TEST(DxfBlockExtents, CurvesUnderSeededPlacementsMatchADenseWalk) {
    reset_all_globals();
    std::mt19937_64 g(20261216);
    const int n = runs(400);
    for (int run = 0; run < n; ++run) {
        const Shape s = random_shape(g);
        const int levels = 1 + static_cast<int>(g() % 3);
        Map m;
        for (int l = 0; l < levels; ++l) m = random_place(g).map().after(m);
        SCOPED_TRACE(testing::Message() << "run " << run << " kind " << s.kind << " levels " << levels);
        dxf_ext_reset();
        Curve k = s.curve();
        if (s.kind == 2) {
            IMPORT_ELLIPSE* el = import_new_ellipse(nullptr, IPT{s.cx, s.cy}, IPT{s.mx, s.my}, s.ratio, s.p0, s.p1);
            ASSERT_NE(el, nullptr);
            node_extents_xform(el, m.xform());
            import_free_node(el);
        } else {
            const double r = s.r;
            const IPT c{s.cx, s.cy};
            const IPT a{c.x + r * std::cos(k.t0), c.y + r * std::sin(k.t0)};
            const IPT b{c.x + r * std::cos(k.t0 + k.sweep), c.y + r * std::sin(k.t0 + k.sweep)};
            // The same arc written clockwise from its end covers the same points.
            if (s.kind == 1)
                arc_extents_xform(IK_ARC_CCW, a, a, c, m.xform());
            else if (run % 2)
                arc_extents_xform(IK_ARC_CCW, a, b, c, m.xform());
            else
                arc_extents_xform(IK_ARC_CW, b, a, c, m.xform());
        }
        double e[4];
        dxf_ext_get(e);
        expect_box(e, dense_box(k, m));
        if (testing::Test::HasFailure()) break;
    }
}

// A flat ellipse (an ellipse node, not under any reference) widens the
// extents by its own box.
TEST(DxfBlockExtents, AFlatEllipseNodeWidensTheExtents) {
    reset_all_globals();
    IMPORT_EHEAD list;
    ehead_init(&list);
    // Major axis 10 along 30 degrees, ratio 0.3, from parameter 1 to 5.
    const double ax = 10 * std::cos(kPi / 6), ay = 10 * std::sin(kPi / 6);
    ASSERT_NE(import_new_ellipse(&list, IPT{3, 4}, IPT{ax, ay}, 0.3, 1, 5), nullptr);
    dxf_ext_reset();
    extents_walk(&list);
    double e[4];
    dxf_ext_get(e);
    expect_box(e, dense_box(Curve{3, 4, ax, ay, -0.3 * ay, 0.3 * ax, 1, 4}, Map{}));
    import_free_list(&list);
}

// Three- and four-point curves whose extremes lie inside them, flat and
// under a turned, scaled placement: their extents are their exact box (nine
// points along each fell short between two of them).
TEST(DxfBlockExtents, CurveExtremesInsideTheCurveWidenTheExtents) {
    const IPT c[4] = {{0, 0}, {-3, 11}, {17, 13}, {9, -2}};  // start, controls, end
    const IPT q[3] = {{0, 0}, {4, 9}, {11, 1}};              // start, control, end
    const Map maps[] = {Map{}, Place{40, -5, 3.3, 3.3, 40, 1, 2}.map(), Place{0, 0, 0.013, 0.02, -120, 0, 0}.map()};
    for (const Map& m : maps) {
        for (int kind = 0; kind < 2; ++kind) {
            SCOPED_TRACE(kind == 0 ? "four points" : "three points");
            reset_all_globals();
            IMPORT_EHEAD list;
            ehead_init(&list);
            if (kind == 0)
                ASSERT_NE(import_new_bezier4(&list, c[0], c[3], c[1], c[2]), nullptr);
            else
                ASSERT_NE(import_new_bezier3(&list, q[0], q[2], q[1]), nullptr);
            dxf_ext_reset();
            node_extents_xform(list.first, m.xform());
            double e[4];
            dxf_ext_get(e);
            // The test's own walk of 200,001 points along the placed curve.
            double w[4] = {1e300, 1e300, -1e300, -1e300};
            const int n = 200000;
            for (int i = 0; i <= n; ++i) {
                const double t = static_cast<double>(i) / n, u = 1 - t;
                double x, y;
                if (kind == 0) {
                    x = u * u * u * c[0].x + 3 * u * u * t * c[1].x + 3 * u * t * t * c[2].x + t * t * t * c[3].x;
                    y = u * u * u * c[0].y + 3 * u * u * t * c[1].y + 3 * u * t * t * c[2].y + t * t * t * c[3].y;
                } else {
                    x = u * u * q[0].x + 2 * u * t * q[1].x + t * t * q[2].x;
                    y = u * u * q[0].y + 2 * u * t * q[1].y + t * t * q[2].y;
                }
                double X, Y;
                m.apply(x, y, &X, &Y);
                w[0] = std::min(w[0], X);
                w[1] = std::min(w[1], Y);
                w[2] = std::max(w[2], X);
                w[3] = std::max(w[3], Y);
            }
            // Between two of the walk's points the curve moves at most
            // 60 / n (its control steps are under 20) times the scale.
            const double slack = 60.0 / n * std::max({std::hypot(m.a, m.b), std::hypot(m.c, m.d), 1.0});
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(e[k], w[k], slack) << k;
            import_free_list(&list);
        }
    }
}

namespace {

std::string num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

std::string insert_text(const std::string& name, const Place& p) {
    return "0\nINSERT\n8\n0\n2\n" + name + "\n10\n" + num(p.px) + "\n20\n" + num(p.py) + "\n30\n0\n41\n" + num(p.sx) +
           "\n42\n" + num(p.sy) + "\n43\n1\n50\n" + num(p.rot) + "\n";
}

std::string block_text(const std::string& name, const Place& base, const std::string& members) {
    return "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n0\n10\n" + num(base.bx) + "\n20\n" + num(base.by) + "\n30\n0\n" +
           members + "0\nENDBLK\n8\n0\n";
}

std::string shape_text(const Shape& s) {
    if (s.kind == 0)
        return "0\nARC\n8\n0\n10\n" + num(s.cx) + "\n20\n" + num(s.cy) + "\n30\n0\n40\n" + num(s.r) + "\n50\n" +
               num(s.a0) + "\n51\n" + num(s.a1) + "\n";
    if (s.kind == 1) return "0\nCIRCLE\n8\n0\n10\n" + num(s.cx) + "\n20\n" + num(s.cy) + "\n30\n0\n40\n" + num(s.r) + "\n";
    return "0\nELLIPSE\n8\n0\n10\n" + num(s.cx) + "\n20\n" + num(s.cy) + "\n30\n0\n11\n" + num(s.mx) + "\n21\n" +
           num(s.my) + "\n31\n0\n40\n" + num(s.ratio) + "\n41\n" + num(s.p0) + "\n42\n" + num(s.p1) + "\n";
}

}  // namespace

namespace pavlo_test {

// Drawings of a block holding one arc, circle or ellipse, referenced
// through one to three levels of references, read by the plug-in with the
// references kept (and ellipses as ellipse nodes): the extents it hands
// back are the dense walk's box.
TEST_F(Pavlo, KeptReferencesOfCurvesHaveTheirTrueExtents) {
    std::mt19937_64 g(1216);
    const int n = runs(40);
    for (int run = 0; run < n; ++run) {
        const Shape s = random_shape(g);
        // References inside a block are resolved into it as the file is
        // read, each member copied through the inner placement; under
        // unequal scales that copy turns arcs into curves and ellipses into
        // arcs, which is no longer the curve drawn.  The inner placements
        // here keep equal scales (of either sign) and the ellipse is placed
        // by the drawing's own reference; the walk's composition of any
        // placements is the test above.
        const int levels = s.kind == 2 ? 1 : 1 + static_cast<int>(g() % 3);
        std::string blocks;
        Map m;
        std::vector<Place> places;
        double inner = 1;  // the size the inner placements give the curve
        for (int l = 0; l < levels; ++l) {
            places.push_back(random_place(g));
            if (l + 1 < levels) {
                places.back().sy = std::copysign(places.back().sx, places.back().sy);
                inner *= std::fabs(places.back().sx);
            }
        }
        // A curve brought below a hundred-thousandth by them is a point to
        // the walk (it passes over radii below 1e-8), and no shop draws one.
        if (s.kind != 2 && s.r * inner < 1e-5) continue;
        // Block B<l> holds a reference to B<l-1>; the drawing refers to the
        // last.  The block's base point belongs to the block; the reference
        // into it carries its placement.
        std::vector<Place> bases(levels);
        bases[0] = Place{0, 0, 1, 1, 0, 0, 0};
        std::uniform_real_distribution<double> at(-1000, 1000), u(0, 1);
        // B0's base point.
        bases[0].bx = u(g) < 0.5 ? 0 : at(g);
        bases[0].by = u(g) < 0.5 ? 0 : at(g);
        blocks = block_text("B0", bases[0], shape_text(s));
        for (int l = 1; l < levels; ++l) {
            bases[l] = Place{0, 0, 1, 1, 0, u(g) < 0.5 ? 0 : at(g), u(g) < 0.5 ? 0 : at(g)};
            blocks += block_text("B" + std::to_string(l), bases[l], insert_text("B" + std::to_string(l - 1), places[l - 1]));
        }
        // The map from B0 to the drawing: each reference's placement about
        // the base point of the block it refers to.
        for (int l = 0; l < levels; ++l) {
            Place p = places[l];
            p.bx = bases[l].bx;
            p.by = bases[l].by;
            m = p.map().after(m);
        }
        // A curve the placements bring under a ten-thousandth of a
        // millimetre across is a piece the reader drops, at whatever depth
        // of references: it widens nothing (the extents of the tiny pieces
        // are the tests of the drawings read into the program).
        const Box placed = dense_box(s.curve(), m);
        if (std::max(placed.x1 - placed.x0, placed.y1 - placed.y0) < 1e-4) continue;
        const std::string dxf = "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
                                insert_text("B" + std::to_string(levels - 1), places[levels - 1]) +
                                "0\nENDSEC\n0\nEOF\n";
        SCOPED_TRACE(testing::Message() << "run " << run << " kind " << s.kind << " levels " << levels);
        SetFlagEx(0xFFFFFFFF, 0x1006 | IMPORT_OPT_KEEP_INSERTS | IMPORT_OPT_ELLIPSE_NODES);
        const std::string path = write("r" + std::to_string(run) + ".dxf", dxf);
        ASSERT_EQ(read(path), 0) << message();
        expect_box(ext_, dense_box(s.curve(), m));
        Free();
        if (testing::Test::HasFailure()) break;
    }
}

}  // namespace pavlo_test
