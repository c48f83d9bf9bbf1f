// SPLINE and ELLIPSE entities against their exact curves: the B-spline
// evaluated here by de Boor's scheme in homogeneous coordinates (rational
// ones too) and the ellipse by its parametric form, each densely; the
// curves through fit points against ezdxf's interpolation of the same
// file.  Every point of the plug-in's lines, arcs and curves lies within
// 0.005 mm of the exact curve and every point of the exact curve within
// 0.005 mm of them, in millimetres after the drawing's unit scale, with
// the curves kept as cubics and turned into arcs alike.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/pavlo/geometry_check.h"
#include "tests/pavlo/pavlo_host.h"

using namespace pavlo_test;

namespace {

constexpr double kExactTol = 0.005;

// ---------------------------------------------------------------------------
// The exact curves.

struct Nurbs {
    int degree = 3;
    std::vector<IPT> ctrl;
    std::vector<double> knots;    // n + degree + 1
    std::vector<double> weights;  // empty: all 1

    double w(size_t i) const { return weights.empty() ? 1.0 : weights[i]; }

    // The point at t in the span [knots[s], knots[s + 1]).
    IPT at(size_t s, double t) const {
        const size_t p = static_cast<size_t>(degree);
        std::vector<double> X(p + 1), Y(p + 1), W(p + 1);
        for (size_t j = 0; j <= p; ++j) {
            const size_t i = s - p + j;
            W[j] = w(i);
            X[j] = ctrl[i].x * W[j];
            Y[j] = ctrl[i].y * W[j];
        }
        for (size_t r = 1; r <= p; ++r)
            for (size_t j = p; j >= r; --j) {
                const size_t i = s - p + j;
                const double den = knots[i + p + 1 - r] - knots[i];
                const double a = den > 0 ? (t - knots[i]) / den : 0;
                X[j] = (1 - a) * X[j - 1] + a * X[j];
                Y[j] = (1 - a) * Y[j - 1] + a * Y[j];
                W[j] = (1 - a) * W[j - 1] + a * W[j];
            }
        return IPT{X[p] / W[p], Y[p] / W[p]};
    }

    // Dense points over the domain [knots[degree], knots[n]], every knot
    // span in `per` steps, its ends included (a corner stays a corner).
    std::vector<IPT> dense(int per, double scale = 1) const {
        std::vector<IPT> out;
        const size_t p = static_cast<size_t>(degree), n = ctrl.size();
        for (size_t s = p; s < n; ++s) {
            const double a = knots[s], b = knots[s + 1];
            if (!(a < b)) continue;
            for (int k = 0; k <= per; ++k) {
                // The span's end from the span itself: the limit from below.
                const IPT q = at(s, k == per ? b : a + (b - a) * k / per);
                out.push_back(IPT{q.x * scale, q.y * scale});
            }
        }
        return out;
    }
};

std::vector<IPT> ellipse_points(IPT c, IPT major, IPT minor, double u0, double u1, int count) {
    std::vector<IPT> out;
    for (int k = 0; k <= count; ++k) {
        const double u = u0 + (u1 - u0) * k / count;
        out.push_back(IPT{c.x + major.x * std::cos(u) + minor.x * std::sin(u),
                          c.y + major.y * std::cos(u) + minor.y * std::sin(u)});
    }
    return out;
}

// ---------------------------------------------------------------------------
// DXF text.

std::string num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

std::string dxf_file(const std::string& entities, int insunits = 4) {
    return "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n" + std::to_string(insunits) +
           "\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

std::string extrusion(int z) { return z < 0 ? "210\n0\n220\n0\n230\n-1\n" : ""; }

std::string spline_entity(const Nurbs& s, int flags = 8, int z = 1) {
    std::string e = "0\nSPLINE\n8\n0\n" + extrusion(z) + "70\n" + std::to_string(flags) + "\n71\n" +
                    std::to_string(s.degree) + "\n72\n" + std::to_string(s.knots.size()) + "\n73\n" +
                    std::to_string(s.ctrl.size()) + "\n74\n0\n";
    for (double k : s.knots) e += "40\n" + num(k) + "\n";
    for (double w : s.weights) e += "41\n" + num(w) + "\n";
    for (IPT p : s.ctrl) e += "10\n" + num(p.x) + "\n20\n" + num(p.y) + "\n30\n0\n";
    return e;
}

std::string ellipse_entity(IPT c, IPT major, double ratio, double u0, double u1, int z = 1) {
    return "0\nELLIPSE\n8\n0\n10\n" + num(c.x) + "\n20\n" + num(c.y) + "\n30\n0\n11\n" + num(major.x) + "\n21\n" +
           num(major.y) + "\n31\n0\n" + extrusion(z) + "40\n" + num(ratio) + "\n41\n" + num(u0) + "\n42\n" + num(u1) +
           "\n";
}

// An ELLIPSE's minor axis: the extrusion crossed with the major axis, times
// the ratio.
IPT minor_of(IPT major, double ratio, int z) {
    return z < 0 ? IPT{major.y * ratio, -major.x * ratio} : IPT{-major.y * ratio, major.x * ratio};
}

std::vector<double> clamped_knots(int n, int degree) {
    std::vector<double> k(static_cast<size_t>(degree) + 1, 0.0);
    for (int i = 1; i < n - degree; ++i) k.push_back(i);
    k.insert(k.end(), static_cast<size_t>(degree) + 1, static_cast<double>(n - degree));
    return k;
}

// ---------------------------------------------------------------------------
// Measuring.

// The largest distance of a point of either side from the other: both
// flattened within 0.0002 mm (the exact points are dense already), each
// point looked up against the other side's chords.
double gap(const std::vector<Piece>& ours, const std::vector<IPT>& exact) {
    SegmentGrid mine, theirs;
    std::vector<std::vector<IPT>> points;
    for (const Piece& g : ours) {
        points.push_back(fine_points(g));
        mine.add_chain(points.back());
    }
    theirs.add_chain(exact);
    double worst = 0;
    for (const auto& c : points)
        for (IPT p : c) worst = std::max(worst, theirs.distance(p));
    for (IPT q : exact) worst = std::max(worst, mine.distance(q));
    return worst;
}

struct Case {
    const char* what;
    std::string text;
    std::vector<IPT> exact;
};

class ExactCurves : public Pavlo {
protected:
    // Every case read with the curves as arcs and as cubics, each within
    // 0.005 mm of its exact curve.
    void check_cases(const std::vector<Case>& cases) {
        for (const Case& c : cases)
            for (bool cubics : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (cubics ? ", cubics" : ", arcs"));
                const std::vector<Piece> ours = read_pieces(c.text, cubics);
                ASSERT_FALSE(ours.empty()) << "nothing came in";
                EXPECT_LE(gap(ours, c.exact), kExactTol);
            }
    }
    // The pieces of every record read from the file, with the curves kept
    // as cubics or turned into arcs.
    std::vector<Piece> read_pieces(const std::string& text, bool cubics, unsigned extra = 0) {
        SetFlagEx(0xFFFFFFFF, 0x1006 | extra | (cubics ? IMPORT_OPT_SPLINE_CUBICS : 0u));
        std::vector<Piece> out;
        EXPECT_EQ(read(write("c.dxf", text)), 0) << message();
        collect_pieces(GetEHead(), out);
        Free();
        return out;
    }
};

}  // namespace

// A full ELLIPSE of ratio 1 seen from below (extrusion (0, 0, -1)) is a
// circle where its centre is: the centre and axes of an ELLIPSE are in
// world coordinates, the extrusion only turns its parameter the other way.
// The same for partial ones, other ratios, and the chords of the flattening
// option.
TEST_F(ExactCurves, EllipsesSeenFromBelowStayWhereTheyAre) {
    struct E {
        IPT c, major;
        double ratio, u0, u1;
    };
    const E es[] = {
        {{-50, 20}, {10, 0}, 1, 0, 2 * M_PI},
        {{-50, 20}, {10, 0}, 1, 0.3, 2.5},
        {{30, -40}, {12, 9}, 0.4, 0, 2 * M_PI},
        {{30, -40}, {12, 9}, 0.4, 5.5, 1.2},
    };
    for (int z : {-1, 1})
        for (const E& e : es)
            for (unsigned option : {0u, static_cast<unsigned>(IMPORT_OPT_FLATTEN_ELLIPSES)}) {
                SCOPED_TRACE("extrusion " + std::to_string(z) + " centre " + num(e.c.x) + " ratio " + num(e.ratio) +
                             " from " + num(e.u0) + (option ? " chords" : " arcs"));
                double u1 = e.u1;
                while (u1 <= e.u0) u1 += 2 * M_PI;
                const auto exact = ellipse_points(e.c, e.major, minor_of(e.major, e.ratio, z), e.u0, u1, 4000);
                const auto ours = read_pieces(dxf_file(ellipse_entity(e.c, e.major, e.ratio, e.u0, e.u1, z)), false,
                                              option);
                ASSERT_FALSE(ours.empty());
                // The chords keep to the flattening tolerance (0.01).
                EXPECT_LE(gap(ours, exact), option ? 0.0101 : kExactTol);
            }
}

// A native ellipse record of an ELLIPSE seen from below runs over the same
// points as the entity.
TEST_F(ExactCurves, EllipseRecordsOfEllipsesSeenFromBelow) {
    SetFlagEx(0xFFFFFFFF, 0x1006 | IMPORT_OPT_ELLIPSE_NODES);
    const IPT c{30, -40}, major{12, 9};
    ASSERT_EQ(read(write("e.dxf", dxf_file(ellipse_entity(c, major, 0.4, 5.5, 1.2, -1)))), 0) << message();
    ASSERT_EQ(GetEHead()->no, 1);
    ASSERT_EQ(GetEHead()->first->kind, IK_ELLIPSE);
    auto* e = static_cast<const IMPORT_ELLIPSE*>(GetEHead()->first);
    double u1 = e->end;
    while (u1 <= e->start) u1 += 2 * M_PI;
    const auto got = ellipse_points(e->cp, e->major, minor_of(e->major, e->ratio, 1), e->start, u1, 200);
    const auto want = ellipse_points(c, major, minor_of(major, 0.4, -1), 5.5, 1.2 + 2 * M_PI, 200);
    // The same points, the record's parameter running the other way.
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[want.size() - 1 - i].x, 1e-9) << i;
        EXPECT_NEAR(got[i].y, want[want.size() - 1 - i].y, 1e-9) << i;
    }
}

// Splines given by control points, on the exact curve: degree 1 with more
// than two points (a polygon), a cubic with an interior knot three times
// (a sharp corner), a quadratic with a double knot, closed rational ones with
// weights from 0.42 to 3.6, a quintic, and one spline in millimetre,
// centimetre and inch files (the tolerance is one of millimetres).
TEST_F(ExactCurves, ControlPointSplinesLieOnTheirCurve) {
    std::vector<Case> cases;
    {
        Nurbs s;
        s.degree = 1;
        s.ctrl = {{0, 0}, {30, 0}, {30, 40}, {60, 40}, {75.5, 10}};
        s.knots = clamped_knots(5, 1);
        cases.push_back({"degree 1", dxf_file(spline_entity(s)), s.dense(4)});
    }
    {
        Nurbs s;
        s.ctrl = {{0, 0}, {10, 20}, {20, 20}, {30, 0}, {40, 20}, {50, 20}, {60, 0}};
        s.knots = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
        cases.push_back({"cubic with a corner", dxf_file(spline_entity(s)), s.dense(400)});
        Nurbs u = s;
        u.ctrl = {{0, 0}, {10, 30}, {25, 35}, {40, 10}, {45, 0}, {70, 15}, {80, 40}, {100, 0}};
        u.knots = {0, 0, 0, 0, 0.7, 1.3, 1.3, 1.3, 3, 3, 3, 3};
        cases.push_back({"cubic with a corner, uneven knots", dxf_file(spline_entity(u)), u.dense(400)});
        Nurbs q;
        q.degree = 2;
        q.ctrl = {{0, 0}, {10, 30}, {25, 5}, {40, 30}, {55, 0}};
        q.knots = {0, 0, 0, 1, 1, 2, 2, 2};
        cases.push_back({"quadratic with a corner", dxf_file(spline_entity(q)), q.dense(400)});
    }
    {
        // Closed (periodic) rational cubics: the first three control points
        // repeated at the end, knots uniform and not clamped.
        Nurbs s;
        std::vector<IPT> ring = {{0, 0}, {40, -10}, {80, 5}, {90, 50}, {50, 70}, {10, 55}};
        std::vector<double> w = {0.42, 3.6, 1, 2.2, 0.6, 1.5};
        for (int k = 0; k < 9; ++k) {
            s.ctrl.push_back(ring[static_cast<size_t>(k % 6)]);
            s.weights.push_back(w[static_cast<size_t>(k % 6)]);
        }
        for (int k = 0; k < 13; ++k) s.knots.push_back(k);
        cases.push_back({"closed rational cubic", dxf_file(spline_entity(s, 15)), s.dense(400)});
        Nurbs big = s;
        for (IPT& p : big.ctrl) p = IPT{p.x * 8 + 100, p.y * 8};
        cases.push_back({"closed rational cubic, large", dxf_file(spline_entity(big, 15)), big.dense(800)});
    }
    {
        Nurbs s;
        s.degree = 5;
        s.ctrl = {{0, 0}, {10, 40}, {30, -20}, {45, 30}, {60, 0}, {70, 25}, {90, 5}};
        s.knots = clamped_knots(7, 5);
        cases.push_back({"quintic", dxf_file(spline_entity(s)), s.dense(400)});
    }
    {
        // A wavy cubic whose small bends a tolerance in file units misses.
        Nurbs s;
        for (int i = 0; i < 14; ++i) s.ctrl.push_back(IPT{i * 3.0, (i % 2 ? 2.0 : -2.0) + 0.1 * i});
        s.knots = clamped_knots(14, 3);
        for (int units : {4, 5, 1}) {
            const double k = units == 4 ? 1 : units == 5 ? 10 : 25.4;
            cases.push_back({units == 4 ? "millimetres" : units == 5 ? "centimetres" : "inches",
                             dxf_file(spline_entity(s), units), s.dense(400, k)});
        }
    }
    check_cases(cases);
}

// A very thin ELLIPSE keeps its tips: ratio 0.001 and 0.01, whole and
// partial, arcs within 0.005 mm of it.
TEST_F(ExactCurves, ThinEllipsesKeepTheirTips) {
    std::vector<Case> cases;
    for (double ratio : {0.001, 0.01})
        for (double u1 : {2 * M_PI, 2.0}) {
            const IPT c{10, 5}, major{100 * std::cos(0.3), 100 * std::sin(0.3)};
            cases.push_back({ratio == 0.001 ? (u1 > 6 ? "0.001 whole" : "0.001 part") : (u1 > 6 ? "0.01 whole" : "0.01 part"),
                             dxf_file(ellipse_entity(c, major, ratio, u1 > 6 ? 0 : -1.0, u1)),
                             ellipse_points(c, major, minor_of(major, ratio, 1), u1 > 6 ? 0 : -1.0, u1, 20000)});
        }
    check_cases(cases);
}

// ---------------------------------------------------------------------------
// Splines through fit points, against ezdxf's curve through them.

namespace {

const char kFitScript[] = R"PY(
import sys
import ezdxf
doc = ezdxf.new("R2018", units=4)
msp = doc.modelspace()
s = msp.add_spline([(0, 0), (20, 30), (50, 10), (80, 40)])
s.dxf.start_tangent = (0, 1, 0)
s.dxf.end_tangent = (1, -1, 0)
msp.add_spline([(0, 100), (15, 120), (30, 95), (50, 130), (70, 100), (85, 125), (100, 110)])
msp.add_spline([(0, 200), (3, 203), (40, 190), (41, 230), (90, 200)])
s = msp.add_spline([(0, 300), (40, 320), (80, 300)])
s.dxf.start_tangent = (1, 1, 0)
s.dxf.end_tangent = (1, 1, 0)
s = msp.add_spline([(0, 400), (10, 405), (30, 380), (60, 420), (100, 400)])
s.dxf.extrusion = (0, 0, -1)
doc.saveas(sys.argv[1])
for e in msp:
    print(" ".join("%.12f %.12f" % (v.x, v.y) for v in e.construction_tool().flattening(0.00002, segments=64)))
)PY";

}  // namespace

TEST_F(ExactCurves, FitPointSplinesFollowEzdxfsInterpolation) {
    if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-ezdxf is not installed";
    const std::string script = write("fit.py", kFitScript);
    const std::string dxf = dir_ + "/fit.dxf";
    files_.push_back(dxf);
    std::istringstream out(run("/usr/bin/python3 " + script + " " + dxf));
    std::vector<std::vector<IPT>> curves;
    std::string line;
    while (std::getline(out, line)) {
        std::istringstream ls(line);
        std::vector<IPT> pts;
        IPT p;
        while (ls >> p.x >> p.y) pts.push_back(p);
        curves.push_back(pts);
    }
    ASSERT_EQ(curves.size(), 5u);
    const char* what[] = {"end tangents", "seven points", "close points", "three points with tangents",
                          "seen from below"};
    for (bool cubics : {false, true}) {
        SetFlagEx(0xFFFFFFFF, 0x1006 | (cubics ? IMPORT_OPT_SPLINE_CUBICS : 0u));
        ASSERT_EQ(read(dxf), 0) << message();
        std::vector<const IMPORT_NODE*> list;
        for (const IMPORT_NODE* n = GetEHead()->first; n; n = n->next) list.push_back(n);
        ASSERT_EQ(list.size(), curves.size());
        for (size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(std::string(what[i]) + (cubics ? ", cubics" : ", arcs"));
            std::vector<Piece> ours;
            collect_node(list[i], ours);
            EXPECT_LE(gap(ours, curves[i]), kExactTol);
        }
        Free();
    }
}
