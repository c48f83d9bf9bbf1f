// SPLINE, ELLIPSE, RAY and XLINE through the DXF plug-in: the spline point
// tables and the drawn curves against ezdxf's own evaluation of the same
// files, and the rules for small cases on hand-made files.
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/pavlo/dxf_curves.h"
#include "tests/pavlo/geometry_check.h"
#include "tests/pavlo/pavlo_host.h"

using namespace pavlo_test;

namespace {

// Takes whatever is left of the line once its keyword has been read. A last x without a y is
// dropped, because the pair counts only when both extractions succeed, and a line with no numbers
// gives an empty vector.
std::vector<IPT> points_of(std::istringstream& ls) {
    std::vector<IPT> out;
    IPT p;
    while (ls >> p.x >> p.y) out.push_back(p);
    return out;
}

// Reads to the end of the line like points_of, but one value at a time. An empty result is a
// usable one: spline_point_table also takes an empty knot vector.
std::vector<double> numbers_of(std::istringstream& ls) {
    std::vector<double> out;
    double v;
    while (ls >> v) out.push_back(v);
    return out;
}

// One spline of the fixture. The control points, knots and weights are what spline_point_table is
// fed, table is the result it must reproduce, and flat is the curve the drawn records are held
// against. The size scales the tolerance of the table comparison.
struct SplineRef {
    int degree = 0;
    double size = 0;
    std::vector<IPT> ctrl, table, flat;
    std::vector<double> knots, weights;
};

// A SPLINE line opens a new record and the lines after it fill the newest one through out.back(),
// so the fixture must begin with a SPLINE line. If the file cannot be opened the result is empty,
// which the tests notice by their count checks.
std::vector<SplineRef> load_splines() {
    std::vector<SplineRef> out;
    std::ifstream in(fixture("splines.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string k;
        ls >> k;
        if (k == "SPLINE") {
            out.emplace_back();
            ls >> out.back().degree >> out.back().size;
        } else if (k == "CTRL") {
            out.back().ctrl = points_of(ls);
        } else if (k == "KNOTS") {
            out.back().knots = numbers_of(ls);
        } else if (k == "WEIGHTS") {
            out.back().weights = numbers_of(ls);
        } else if (k == "TABLE") {
            out.back().table = points_of(ls);
        } else if (k == "FLAT") {
            out.back().flat = points_of(ls);
        }
    }
    return out;
}

// Wraps entities in a drawing that has an ENTITIES section and nothing else. The text passed in
// must consist of whole code and value lines ending in a newline, since the section's end is
// appended directly after it.
std::string dxf_entities(const std::string& entities) {
    return "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

// Follows the next pointers so that tests can reach records by index. The vector holds pointers
// into the plug-in's own list, not copies, so use it before Free() or another read.
std::vector<const IMPORT_NODE*> nodes(const IMPORT_EHEAD* h) {
    std::vector<const IMPORT_NODE*> out;
    for (const IMPORT_NODE* n = h->first; n; n = n->next) out.push_back(n);
    return out;
}

// The bound is inclusive, so a tolerance of 0 asks for exactly equal points. A NaN coordinate
// makes the comparison false and so counts as not near.
bool near(IPT a, IPT b, double tol) { return std::hypot(a.x - b.x, a.y - b.y) <= tol; }

// ---------------------------------------------------------------------------
// SPLINE.

TEST(DxfSplines, PointTablesEqualEzdxfsEvaluation) {
    const auto splines = load_splines();
    // Without this count an unreadable fixture would give no splines, and the loop below would
    // pass without comparing anything.
    ASSERT_EQ(splines.size(), 7u);
    for (const auto& s : splines) {
        SCOPED_TRACE("degree " + std::to_string(s.degree) + " size " + std::to_string(s.size));
        std::vector<IPT> table = spline_point_table(s.ctrl, s.degree, s.knots, s.weights);
        // Must stop the test on a mismatch, because the loop indexes both tables with the same i.
        ASSERT_EQ(table.size(), s.table.size());
        // The tolerance grows with the drawing: a spline of size 100 may be off by 1e-7.
        for (size_t i = 0; i < table.size(); ++i)
            ASSERT_TRUE(near(table[i], s.table[i], 1e-9 * s.size)) << i << ": " << table[i].x << "," << table[i].y;
    }
}

// Reads the same drawing once for arcs and once for cubics, and matches record i to spline i of
// the fixture. Drawing and fixture must therefore keep the same order.
TEST_F(Pavlo, SplinesLieOnEzdxfsFlatteningAsCurvesOrArcs) {
    const auto splines = load_splines();
    // The base flags stay the same in both passes; the cubics bit is the one difference between
    // them.
    for (unsigned options : {0u, static_cast<unsigned>(IMPORT_OPT_SPLINE_CUBICS)}) {
        SCOPED_TRACE(options ? "cubics" : "arcs");
        SetFlagEx(0xFFFFFFFF, 0x1006 | options);
        ASSERT_EQ(read(fixture("splines_r2018.dxf")), 0) << message();
        auto list = nodes(GetEHead());
        ASSERT_EQ(list.size(), splines.size());
        for (size_t i = 0; i < splines.size(); ++i) {
            const auto& s = splines[i];
            SCOPED_TRACE(i);
            ASSERT_EQ(list[i]->kind, IK_PLINE);
            std::vector<Piece> ours;
            collect_node(list[i], ours);
            bool curves = false;
            // One Bezier piece is enough to set this. The arc pass therefore demands that there
            // are none at all, while the cubic pass demands at least one.
            for (const auto& g : ours) curves = curves || g.kind == IK_BEZIER4 || g.kind == IK_BEZIER3;
            EXPECT_EQ(curves, options != 0);
            std::vector<IPT> table = spline_point_table(s.ctrl, s.degree, s.knots, s.weights);
            // The fitting tolerance is worked out from the same point table and then used as a
            // squared distance, hence the square root further down.
            const double tau = CalFitCurveValue(table.data(), static_cast<int>(table.size()), 0.02);
            // The limits start inverted so that the first point sets all four of them.
            double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300;
            for (IPT p : s.flat) {
                lo_x = std::min(lo_x, p.x), hi_x = std::max(hi_x, p.x);
                lo_y = std::min(lo_y, p.y), hi_y = std::max(hi_y, p.y);
            }
            // The allowance is the fitting distance plus 0.1 % of the larger extent. A curve 200
            // wide and 50 high gets 0.2 on top of the square root of tau.
            const double tol = std::sqrt(tau) + 0.001 * std::max(hi_x - lo_x, hi_y - lo_y);
            // The comparison runs both ways: the pieces are held against the flattened polyline,
            // and the sample points against the pieces. This way neither a stray piece nor a
            // missing stretch passes.
            Reference ref;
            RefPrim flat;
            flat.kind = 'P';
            flat.pts = s.flat;
            flat.tol = tol;
            ref.prims.push_back(flat);
            ref.samples = s.flat;
            ref.sample_tol.assign(s.flat.size(), tol);
            // The table lies on the result too.
            for (IPT p : table) {
                // samples and sample_tol are parallel vectors, so a point added to one needs its
                // tolerance added to the other.
                ref.samples.push_back(p);
                ref.sample_tol.push_back(tol);
            }
            for (const auto& problem : compare_geometry(ours, ref)) ADD_FAILURE() << problem;
        }
        Free();
    }
}

// Each case is a drawing with a single spline, checked for the kind of record it becomes or for
// leaving none. The fit point spline is then read once more to examine its end directions.
TEST_F(Pavlo, SplineRules) {
    // Writes the degree, the number of control points, zero fit points and the points themselves.
    // No knots are written in the cases below, so the reader has to manage without them.
    auto spline = [](int degree, const std::vector<IPT>& ctrl, const std::string& extra = "") {
        std::string s = "0\nSPLINE\n8\n0\n71\n" + std::to_string(degree) + "\n73\n" + std::to_string(ctrl.size()) +
                        "\n74\n0\n" + extra;
        for (IPT p : ctrl) s += "10\n" + std::to_string(p.x) + "\n20\n" + std::to_string(p.y) + "\n30\n0\n";
        return s;
    };
    struct Case {
        const char* what;
        std::string entity;
        unsigned options;
        int kind;       // kind of the one record made, 0 for none
        int segments;   // of a polyline, -1 when not checked
    };
    // Four fit points from (0,0) to (30,0) and no control points. Codes 12/22 and 13/23 give the
    // start and end tangents, both (0,1), which is what the checks at the end of the test rely on.
    const std::string fit_up =
        "0\nSPLINE\n8\n0\n71\n3\n73\n0\n74\n4\n12\n0\n22\n1\n13\n0\n23\n1\n"
        "11\n0\n21\n0\n11\n10\n21\n5\n11\n20\n21\n5\n11\n30\n21\n0\n";
    // The last three cases separate two reasons for giving nothing. Degree 9 comes with the 10
    // points it needs at least; degree 4 needs 5 points and has 4; degree 12 needs 13 and has 14,
    // so there it is the degree itself that is refused.
    const Case cases[] = {
        {"two control points are a line", spline(3, {{0, 0}, {5, 5}}), 0, IK_LINE, -1},
        {"three control points of degree 3 give nothing", spline(3, {{0, 0}, {5, 5}, {10, 0}}), 0, 0, -1},
        {"four points on a line are one straight piece", spline(3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}),
         IMPORT_OPT_SPLINE_CUBICS, IK_PLINE, 1},
        {"fit points with end tangents", fit_up, IMPORT_OPT_SPLINE_CUBICS, IK_PLINE, -1},
        {"degree 9 is evaluated", spline(9, {{0, 0}, {1, 3}, {2, 0}, {3, 3}, {4, 0}, {5, 3}, {6, 0}, {7, 3}, {8, 0}, {9, 3}}),
         0, IK_PLINE, -1},
        {"fewer control points than the degree needs", spline(4, {{0, 0}, {1, 3}, {2, 0}, {3, 3}}), 0, 0, -1},
        {"degree 12 is refused",
         spline(12, {{0, 0}, {1, 3}, {2, 0}, {3, 3}, {4, 0}, {5, 3}, {6, 0}, {7, 3}, {8, 0}, {9, 3}, {10, 0}, {11, 3},
                     {12, 0}, {13, 3}}),
         0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetFlagEx(0xFFFFFFFF, 0x1006 | c.options);
        // The result must be 0 for the cases without a record too: a spline that cannot be drawn
        // does not make the read fail.
        ASSERT_EQ(read(write("s.dxf", dxf_entities(c.entity))), 0) << message();
        auto list = nodes(GetEHead());
        // Also guards list[0] below, which exists only when a record is expected.
        ASSERT_EQ(list.size(), c.kind ? 1u : 0u);
        if (!c.kind) continue;
        EXPECT_EQ(list[0]->kind, c.kind);
        if (c.kind == IK_PLINE && c.segments >= 0) {
            EXPECT_EQ(static_cast<const IMPORT_PLINE*>(list[0])->segs.no, c.segments);
        }
        Free();
    }
    // The fitted curve through fit points starts upwards and arrives upwards.
    SetFlagEx(0xFFFFFFFF, 0x1006 | IMPORT_OPT_SPLINE_CUBICS);
    ASSERT_EQ(read(write("s.dxf", dxf_entities(fit_up))), 0);
    // The cast relies on the table above, where the same entity with the same option was found to
    // be a polyline.
    auto* p = static_cast<const IMPORT_PLINE*>(GetEHead()->first);
    auto* first = static_cast<const IMPORT_BEZIER4*>(p->segs.first);
    auto* last = static_cast<const IMPORT_BEZIER4*>(p->segs.last);
    ASSERT_EQ(first->kind, IK_BEZIER4);
    ASSERT_EQ(last->kind, IK_BEZIER4);
    // A cubic leaves along sp to c1 and arrives along c2 to ep. With the tangent (0,1) at both
    // ends, c1 must lie straight above the start and c2 straight below the end.
    EXPECT_NEAR(first->c1.x, first->sp.x, 1e-9);
    EXPECT_GT(first->c1.y, first->sp.y);
    EXPECT_NEAR(last->c2.x, last->ep.x, 1e-9);
    EXPECT_LT(last->c2.y, last->ep.y);
}

// Four control points give 4 * 10 + 1 = 41 samples, the extra one so that both ends of the curve
// are in the table.
TEST(DxfSplines, RationalSplinesTakeTenSamplesPerControlPointAndOne) {
    const std::vector<IPT> ctrl{{0, 0}, {1, 2}, {3, 2}, {4, 0}};
    // Four equal knots at either end clamp a cubic, so the curve starts and ends on its outer
    // control points whatever the weights are.
    auto t = spline_point_table(ctrl, 3, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 2, 2, 1});
    ASSERT_EQ(t.size(), 41u);
    EXPECT_TRUE(near(t.front(), ctrl.front(), 1e-12));
    EXPECT_TRUE(near(t.back(), ctrl.back(), 1e-12));
    // Without knots: an open uniform vector.
    auto u = spline_point_table(ctrl, 3, {}, {1, 2, 2, 1});
    ASSERT_EQ(u.size(), 41u);
    for (size_t i = 0; i < u.size(); ++i) EXPECT_TRUE(near(u[i], t[i], 1e-12)) << i;
    std::vector<double> x;
    // Five control points of degree 3 need 5 + 3 + 1 = 9 knots. They are whole numbers, so
    // comparing the doubles exactly is sound.
    open_uniform_knots(5, 3, x);
    EXPECT_EQ(x, (std::vector<double>{0, 0, 0, 0, 1, 2, 3, 3, 3}));
}

// ---------------------------------------------------------------------------
// ELLIPSE.

struct EllipseRef {
    // The major axis is a vector from the centre, not a point of the drawing; its length is the
    // major semi-axis.
    IPT c, major;
    // ratio is the minor axis over the major one; start and end are ellipse parameters in radians,
    // not polar angles.
    double ratio, start, end;
    std::vector<IPT> flat;
};

// Works like load_splines: a FLAT line belongs to the ELLIPSE line before it, which must therefore
// come first.
std::vector<EllipseRef> load_ellipses() {
    std::vector<EllipseRef> out;
    std::ifstream in(fixture("ellipses.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string k;
        ls >> k;
        if (k == "ELLIPSE") {
            EllipseRef e;
            ls >> e.c.x >> e.c.y >> e.major.x >> e.major.y >> e.ratio >> e.start >> e.end;
            out.push_back(e);
        } else if (k == "FLAT") {
            out.back().flat = points_of(ls);
        }
    }
    return out;
}

// The same four ellipses are read three ways: as ellipse records, as polylines of arcs and as
// polylines of chords. Record i is matched to fixture entry i each time.
TEST_F(Pavlo, EllipsesAsRecordsArcsOrChords) {
    const auto refs = load_ellipses();
    ASSERT_EQ(refs.size(), 4u);
    // Ellipse records carry ezdxf's fields.
    SetFlagEx(0xFFFFFFFF, 0x1006 | IMPORT_OPT_ELLIPSE_NODES | IMPORT_OPT_FLATTEN_ELLIPSES);
    // Both ellipse options are set for this read, and the records must win over flattening.
    ASSERT_EQ(read(fixture("ellipses_r2018.dxf")), 0) << message();
    auto list = nodes(GetEHead());
    ASSERT_EQ(list.size(), refs.size());
    for (size_t i = 0; i < refs.size(); ++i) {
        ASSERT_EQ(list[i]->kind, IK_ELLIPSE);
        auto* e = static_cast<const IMPORT_ELLIPSE*>(list[i]);
        // Tolerance 0 and EXPECT_EQ on purpose: the fields are to be carried over, not computed,
        // so any rounding is a failure.
        EXPECT_TRUE(near(e->cp, refs[i].c, 0));
        EXPECT_TRUE(near(e->major, refs[i].major, 0));
        EXPECT_EQ(e->ratio, refs[i].ratio);
        EXPECT_EQ(e->start, refs[i].start);
        EXPECT_EQ(e->end, refs[i].end);
    }
    Free();
    for (unsigned options : {0u, static_cast<unsigned>(IMPORT_OPT_FLATTEN_ELLIPSES)}) {
        SCOPED_TRACE(options ? "chords" : "arcs");
        SetFlagEx(0xFFFFFFFF, 0x1006 | options);
        ASSERT_EQ(read(fixture("ellipses_r2018.dxf")), 0) << message();
        list = nodes(GetEHead());
        ASSERT_EQ(list.size(), refs.size());
        for (size_t i = 0; i < refs.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(list[i]->kind, IK_PLINE);
            auto* p = static_cast<const IMPORT_PLINE*>(list[i]);
            const double a = std::hypot(refs[i].major.x, refs[i].major.y);
            // Arcs within 0.6 % of the major semi-axis; chords within the
            // flattening tolerance 0.01.
            const double tol = options ? 0.0101 : 0.006 * a;
            std::vector<Piece> ours;
            collect_node(p, ours);
            // When chords are asked for, each piece must be a line. In the arc pass the expected
            // kind is the piece's own, so no kind is ruled out there.
            for (const auto& g : ours) EXPECT_EQ(g.kind, options ? IK_LINE : g.kind);
            Reference ref;
            RefPrim flat{'P', refs[i].flat, 0, tol};
            ref.prims.push_back(flat);
            ref.samples = refs[i].flat;
            ref.sample_tol.assign(refs[i].flat.size(), tol);
            for (const auto& problem : compare_geometry(ours, ref)) ADD_FAILURE() << problem;
            // The ends of a chord polyline are points of the ellipse itself and must match
            // closely, while arcs merely approximate it and get the full tolerance.
            EXPECT_TRUE(near(p->sp, refs[i].flat.front(), options ? 1e-6 : tol));
            EXPECT_TRUE(near(p->ep, refs[i].flat.back(), options ? 1e-6 : tol));
            // The full ellipse of semi-axes 100 and 50: 223 chords.
            if (i == 0 && options) {
                // The number agrees with a circle of radius 100: a chord that strays 0.01 spans 2
                // * acos(1 - 0.01 / 100), about 0.02828 radians, and a full turn divided by that
                // is 222.1, rounded up to 223.
                EXPECT_EQ(p->segs.no, 223);
            }
        }
        Free();
    }
}

TEST_F(Pavlo, EllipseRules) {
    // The centre is fixed at (5,7). std::to_string keeps six decimals, so 2 * M_PI is written as
    // 6.283185, about 3e-7 short of a full turn, and must still be taken as one. The ratio 0.00005
    // just survives as 0.000050.
    auto ellipse = [](double mx, double my, double ratio, double s, double e) {
        return "0\nELLIPSE\n8\n0\n10\n5\n20\n7\n11\n" + std::to_string(mx) + "\n21\n" + std::to_string(my) + "\n40\n" +
               std::to_string(ratio) + "\n41\n" + std::to_string(s) + "\n42\n" + std::to_string(e) + "\n";
    };
    // Ratio 1 over the whole turn: a circle.
    ASSERT_EQ(read(write("e.dxf", dxf_entities(ellipse(3, 4, 1, 0, 2 * M_PI)))), 0);
    ASSERT_EQ(GetEHead()->no, 1);
    ASSERT_EQ(GetEHead()->first->kind, IK_CIRCLE);
    // The axis (3,4) has length 5, which becomes the radius.
    EXPECT_DOUBLE_EQ(static_cast<const IMPORT_CIRCLE*>(GetEHead()->first)->rad, 5);
    Free();
    // A flat ellipse is one line through its centre.
    ASSERT_EQ(read(write("e.dxf", dxf_entities(ellipse(10, 0, 0.00005, 0, M_PI + 0.5)))), 0);
    auto* p = static_cast<const IMPORT_PLINE*>(GetEHead()->first);
    // The parameter starts at x = 5 + 10 = 15, reaches -5 at half a turn and by M_PI + 0.5 has
    // come back to about -3.8. The line must reach to the farthest point, -5, and not stop where
    // the parameter ends.
    ASSERT_EQ(p->segs.no, 1);
    EXPECT_TRUE(near(p->sp, IPT{15, 7}, 1e-9));
    EXPECT_TRUE(near(p->ep, IPT{-5, 7}, 1e-9));
    Free();
    // Zero axis or ratio: the ellipse is passed over and counted, the read
    // goes on.
    for (const std::string& bad : {ellipse(0, 0, 0.5, 0, 1), ellipse(1, 0, 0, 0, 1)}) {
        // The bad ellipse is written twice so that the count in the message can be told from a
        // fixed 1, and the point after them shows that reading continued.
        EXPECT_EQ(read(write("e.dxf", dxf_entities(bad + bad + "0\nPOINT\n10\n1\n20\n2\n"))), 0);
        ASSERT_EQ(GetEHead()->no, 1);
        EXPECT_EQ(GetEHead()->first->kind, IK_POINT);
        int line = 0;
        std::string m = message(&line);
        // rfind with position 0 tests for a prefix, so whatever the message says after this text
        // is left open.
        EXPECT_EQ(m.rfind("2 個圖元無法讀取，已略過；第一個：橢圓之半徑值錯誤", 0), 0u) << m;
        Free();
    }
    // Tiny ellipses under the chord tolerance still get chords.
    SetFlagEx(0xFFFFFFFF, 0x1006 | IMPORT_OPT_FLATTEN_ELLIPSES);
    ASSERT_EQ(read(write("e.dxf", dxf_entities(ellipse(0.004, 0, 0.5, 0, 2 * M_PI)))), 0);
    ASSERT_EQ(GetEHead()->no, 1);
    // The whole ellipse is 0.008 long, less than the tolerance of 0.01, so the tolerance alone
    // gives no usable chord angle: 1 - 0.01 / 0.004 is -1.5, outside the range of acos. The
    // expected 16 chords keep its shape.
    EXPECT_EQ(static_cast<const IMPORT_PLINE*>(GetEHead()->first)->segs.no, 16);
}

// ---------------------------------------------------------------------------
// RAY and XLINE.

TEST_F(Pavlo, RaysAndXlinesAreClippedToTheBox) {
    // from and to are compared in that order, so a line with its ends swapped fails.
    struct Case {
        const char* entity;
        IPT base, dir, from, to;
    };
    // An XLINE runs from its forward end to its backward one: through (500,500) along (1,1) it
    // goes from (1000,1000) to (0,0). A RAY starts at its base: from (100,100) along (-2,1) it
    // meets x = 0 after 50 steps, at (0,150). In the last case 1000 times (1,1) added to
    // (-500,2000) gives (500,3000).
    const Case cases[] = {
        {"XLINE", {500, 500}, {1, 1}, {1000, 1000}, {0, 0}},
        {"RAY", {500, 500}, {1, 1}, {500, 500}, {1000, 1000}},
        {"XLINE", {2000, 2000}, {1, 0}, {1000, 2000}, {0, 2000}},
        {"XLINE", {300, 100}, {0, -1}, {300, 0}, {300, 1000}},
        {"RAY", {100, 100}, {-2, 1}, {100, 100}, {0, 150}},
        // Missing the box: from the base point 1000 directions on.
        {"XLINE", {-500, 2000}, {1, 1}, {-500, 2000}, {500, 3000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entity) + " " + std::to_string(c.base.x) + "," + std::to_string(c.base.y));
        std::string e = std::string("0\n") + c.entity + "\n8\n0\n10\n" + std::to_string(c.base.x) + "\n20\n" +
                        std::to_string(c.base.y) + "\n11\n" + std::to_string(c.dir.x) + "\n21\n" +
                        std::to_string(c.dir.y) + "\n";
        ASSERT_EQ(read(write("x.dxf", dxf_entities(e))), 0) << message();
        ASSERT_EQ(GetEHead()->no, 1);
        auto* l = static_cast<const IMPORT_LINE*>(GetEHead()->first);
        ASSERT_EQ(l->kind, IK_LINE);
        EXPECT_TRUE(near(l->sp, c.from, 1e-9)) << l->sp.x << "," << l->sp.y;
        EXPECT_TRUE(near(l->ep, c.to, 1e-9)) << l->ep.x << "," << l->ep.y;
        Free();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Splines of every form against ezdxf run now: closed and periodic ones
// (control points repeated round, knots not clamped), rational ones (a
// quarter circle among them), splines given by fit points only with and
// without end tangents.  ezdxf writes the file and prints its flattening of
// each spline; every point of either side lies on the other within 0.1 mm
// (in the drawing's size of 100 to 300 mm), no piece is shorter than the
// resolution, and nothing is drawn towards the origin or a control point.

namespace {

// Adds ten splines, saves them to the path given as argument, then prints one line of x y pairs
// per spline in the order they were added. The test depends on that order and number: it expects
// ten lines and takes index 4 for the quarter circle.
const char kSplineScript[] = R"PY(
import math, sys
import ezdxf
doc = ezdxf.new("R2018", units=4)
msp = doc.modelspace()
ctrl = [(0, 150, 0), (20, 140, 0), (40, 160, 0), (30, 190, 0), (5, 185, 0)]
s = msp.add_spline(); s.set_closed(ctrl, degree=3)
s = msp.add_spline(); s.set_closed_rational([(x + 100, y, z) for x, y, z in ctrl], [1, 3, 1, 0.5, 2], degree=3)
s = msp.add_spline(); s.set_closed([(x + 200, y, z) for x, y, z in ctrl], degree=2)
s = msp.add_spline(); s.set_uniform([(x + 300, y, z) for x, y, z in ctrl], degree=3)
msp.add_rational_spline([(20, 0), (20, 20), (0, 20)], [1, math.sqrt(0.5), 1], degree=2, knots=[0, 0, 0, 1, 1, 1])
msp.add_rational_spline([(50, 0), (60, 30), (90, 40), (120, 0), (150, 20)], [1, 2, 0.5, 3, 1], degree=3)
msp.add_spline([(0, 250), (20, 270), (40, 255), (60, 280), (80, 250)])
s = msp.add_spline([(100, 250), (120, 270), (140, 255), (160, 280)])
s.dxf.start_tangent = (0, 1, 0)
s.dxf.end_tangent = (1, -1, 0)
msp.add_spline([(200, 250), (230, 250), (260, 290)])
msp.add_spline([(300, 250), (310, 262), (325, 240), (333, 251), (360, 255), (380, 230), (390, 260)])
doc.saveas(sys.argv[1])
for e in msp:
    print(" ".join("%.9f %.9f" % (v.x, v.y) for v in e.construction_tool().flattening(0.001, segments=16)))
)PY";

}  // namespace

// Runs the script once, then reads the drawing it saved in both the arc and the cubic form. Line i
// of the output is the reference for record i.
TEST_F(Pavlo, SplinesOfEveryFormLieOnEzdxfsCurve) {
    const std::string script = write("splines.py", kSplineScript);
    const std::string dxf = dir_ + "/every.dxf";
    // The drawing is created by the script and not through write(), so its path is entered in
    // files_ by hand.
    files_.push_back(dxf);
    std::istringstream out(run("/usr/bin/python3 " + script + " " + dxf));
    std::vector<std::vector<IPT>> curves;
    std::string line;
    while (std::getline(out, line)) {
        std::istringstream ls(line);
        curves.push_back(points_of(ls));
    }
    // A script that stops early prints too few curves, and the pairing by index below would then
    // mean nothing.
    ASSERT_EQ(curves.size(), 10u);
    for (unsigned options : {0u, static_cast<unsigned>(IMPORT_OPT_SPLINE_CUBICS)}) {
        SCOPED_TRACE(options ? "cubics" : "arcs");
        SetFlagEx(0xFFFFFFFF, 0x1006 | options);
        ASSERT_EQ(read(dxf), 0) << message();
        auto list = nodes(GetEHead());
        ASSERT_EQ(list.size(), curves.size());
        for (size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(i);
            std::vector<Piece> ours;
            collect_node(list[i], ours);
            ASSERT_FALSE(ours.empty());
            Reference ref;
            RefPrim flat;
            flat.kind = 'P';
            flat.pts = curves[i];
            flat.tol = 0.1;
            ref.prims.push_back(flat);
            ref.samples = curves[i];
            ref.sample_tol.assign(curves[i].size(), 0.1);
            for (const auto& problem : compare_geometry(ours, ref)) ADD_FAILURE() << problem;
            for (const auto& g : ours) {
                double len = 0;
                // Starting from the first sample makes the first step of the loop add nothing.
                IPT prev = piece_samples(g).front();
                for (IPT q : piece_samples(g)) {
                    // The sum of straight steps is never longer than the piece itself, so a piece
                    // that reaches the limit here truly is that long.
                    len += std::hypot(q.x - prev.x, q.y - prev.y);
                    prev = q;
                }
                EXPECT_GE(len, 0.0001) << "a piece of kind " << g.kind << " at " << prev.x << "," << prev.y;
            }
        }
        // The rational quarter circle is a quarter of the circle of radius 20.
        std::vector<Piece> quarter;
        // Weights 1, sqrt(0.5), 1 on the corner points (20,0), (20,20), (0,20) describe an exact
        // circular arc about the origin, so the distance from the origin alone tells whether the
        // weights were honoured.
        collect_node(list[4], quarter);
        for (const auto& g : quarter)
            for (IPT q : piece_samples(g)) EXPECT_NEAR(std::hypot(q.x, q.y), 20, 0.01);
        Free();
    }
}

// Elliptic arcs trimmed by the plug-in, seeded at random, their ends often
// on the joints of the arcs the ellipse is made of: no piece shorter than
// the resolution, the pieces joined end to end, and the length of the
// elliptic arc (summed over fine parameter steps) within 0.1 %.
TEST_F(Pavlo, TrimmedEllipsesLeaveNoTinyPieces) {
    // The seed is fixed, so a failing index can be reproduced by running the test again.
    std::mt19937 rng(91);
    std::uniform_real_distribution<double> size(0.5, 200), ratio(0.05, 1), turn(0, 2 * M_PI);
    std::string body;
    struct E {
        double a, ratio, phi, u0, u1;
    };
    std::vector<E> es;
    for (int i = 0; i < 60; ++i) {
        // Values inside braces are evaluated from left to right, so the three random draws happen
        // in a fixed order.
        E e{size(rng), ratio(rng), turn(rng), 0, 0};
        // Half of the ends on multiples of an eighth turn, where the arcs meet.
        e.u0 = i % 2 ? std::round(turn(rng) / (M_PI / 8)) * (M_PI / 8) : turn(rng);
        // Two of every four ellipses end on a multiple of M_PI / 8, and unless i is divisible by 3
        // they go 1e-13 past it. For i = 1 both ends are on multiples and the end overshoots,
        // which is where a sliver of an arc could be left over.
        e.u1 = i % 4 < 2 ? std::round(turn(rng) / (M_PI / 8)) * (M_PI / 8) + (i % 3 ? 1e-13 : 0) : turn(rng);
        // remainder measures the distance to the nearest whole turn, so nearly empty and nearly
        // full ellipses are both caught and given a sweep of 1 radian. For those, rounding would
        // decide between nothing and a full turn.
        if (std::fabs(std::remainder(e.u1 - e.u0, 2 * M_PI)) < 0.01) e.u1 = e.u0 + 1;
        es.push_back(e);
        std::ostringstream o;
        // Seventeen digits carry a double through text unchanged; with the default of six the
        // 1e-13 offsets would vanish.
        o.precision(17);
        // The centres are 10 apart, so the ellipses overlap, which does no harm as they are
        // compared record by record.
        o << "0\nELLIPSE\n8\n0\n10\n" << 10 * i << "\n20\n0\n11\n" << e.a * std::cos(e.phi) << "\n21\n"
          << e.a * std::sin(e.phi) << "\n40\n" << e.ratio << "\n41\n" << e.u0 << "\n42\n" << e.u1 << "\n";
        body += o.str();
    }
    ASSERT_EQ(read(write("e.dxf", dxf_entities(body))), 0) << message();
    auto list = nodes(GetEHead());
    ASSERT_EQ(list.size(), es.size());
    for (size_t i = 0; i < es.size(); ++i) {
        SCOPED_TRACE(i);
        const E& e = es[i];
        // fmod keeps the sign of its first argument, so an end before the start needs a turn
        // added: from 6 to 1 gives -5, which becomes about 1.283. The arc runs counter-clockwise
        // from start to end.
        double sweep = std::fmod(e.u1 - e.u0, 2 * M_PI);
        if (sweep <= 0) sweep += 2 * M_PI;
        double want = 0;
        const int steps = 20000;
        for (int k = 0; k < steps; ++k) {
            // Midpoint rule: the speed of the ellipse point at the middle of each parameter step,
            // times the width of the step.
            double u = e.u0 + sweep * (k + 0.5) / steps;
            want += std::hypot(e.a * std::sin(u), e.a * e.ratio * std::cos(u)) * sweep / steps;
        }
        ASSERT_EQ(list[i]->kind, IK_PLINE);
        std::vector<Piece> ours;
        collect_node(list[i], ours);
        double got = 0;
        IPT end = ours.front().p[0];
        for (const auto& g : ours) {
            // p[2] is the centre of an arc; for a line r is computed but not used.
            const double r = std::hypot(g.p[0].x - g.p[2].x, g.p[0].y - g.p[2].y);
            const double len = g.kind == IK_LINE ? std::hypot(g.p[1].x - g.p[0].x, g.p[1].y - g.p[0].y)
                                                 : r * std::fabs(arc_sweep(g));
            EXPECT_GE(len, 0.0001) << "piece of kind " << g.kind;
            // end begins as the start of the first piece, so this has meaning from the second
            // piece on: each must start where the one before it stopped.
            EXPECT_TRUE(near(g.p[0], end, 1e-6));
            end = g.p[1];
            got += len;
        }
        // Together with the joint check this shows that no stretch was lost when short pieces were
        // avoided.
        EXPECT_NEAR(got, want, 0.001 * want);
    }
}
