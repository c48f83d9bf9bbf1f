// Weld of two outlines: the nine modes against a reference boolean of the
// densely flattened shapes, the crossing test, curve keeping, ray counts.
#include "core/weld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/offset.h"
#include "core/offset_join.h"
#include "core/offsets.h"
#include "core/transform.h"
#include "core/pline_util.h"
#include "tests/core/weld_oracle.h"
#include "tests/support/seeded_pick.h"

namespace {

using Poly = std::vector<DPT>;

// ---------------------------------------------------------------------------
// Reference: areas of booleans of flattened polygons by exact scan-line
// integration in x and the midpoint rule in y.

Poly flatten_circle(DPT c, double r, int n) {
    Poly p;
    for (int i = 0; i < n; ++i) {
        double a = 2.0 * GEOM_PI * i / n;
        p.push_back(DPT{c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return p;
}

// A closed polyline as a polygon through its vertices, its arcs cut into
// per_turn pieces a whole turn; a circle as per_turn points.
Poly flatten_entity(const ENODE* e, int per_turn = 8192) {
    if (e->type == ET_CIRCLE) return flatten_circle(as_circle(e)->cp, as_circle(e)->rad, per_turn);
    Poly p;
    const PNODE* pl = as_pline(e);
    DPT cur = pl->sp;
    const ENODE* s = pl->segs.first;
    for (int i = 0; i < pl->segs.no; ++i, s = s->next) {
        const SNODE* g = as_seg(s);
        p.push_back(cur);
        if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) {
            double sw = arc_sweep(s->type, cur, g->ep, g->cp);
            double r = pt_dist(cur, g->cp);
            double a0 = std::atan2(cur.y - g->cp.y, cur.x - g->cp.x);
            int n = std::max(2, static_cast<int>(sw / (2.0 * GEOM_PI) * per_turn));
            for (int k = 1; k < n; ++k) {
                double a = a0 + (s->type == ET_ARC_CCW ? 1 : -1) * sw * k / n;
                p.push_back(DPT{g->cp.x + r * std::cos(a), g->cp.y + r * std::sin(a)});
            }
        }
        cur = g->ep;
    }
    return p;
}

using Op = std::function<bool(bool, bool)>;

double boolean_area(const Poly& a, const Poly& b, const Op& op) {
    // The width of a shape jumps only at horizontal edges: integrate between
    // those heights so that no strip straddles a jump.
    std::vector<double> breaks;
    for (const Poly* p : {&a, &b})
        for (size_t i = 0; i < p->size(); ++i)
            if ((*p)[i].y == (*p)[(i + 1) % p->size()].y) breaks.push_back((*p)[i].y);
    double y0 = 1e30, y1 = -1e30;
    for (const Poly* p : {&a, &b})
        for (const DPT& q : *p) {
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
    breaks.push_back(y0);
    breaks.push_back(y1);
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    std::vector<double> yc, hs;  // strip centres and widths, ascending
    for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        int n = std::max(1, static_cast<int>(40000 * (breaks[i + 1] - breaks[i]) / (y1 - y0)));
        double h = (breaks[i + 1] - breaks[i]) / n;
        for (int k = 0; k < n; ++k) {
            yc.push_back(breaks[i] + (k + 0.5) * h);
            hs.push_back(h);
        }
    }
    // Crossing abscissae per strip, tagged with their polygon.
    std::vector<std::vector<std::pair<double, int>>> xs(yc.size());
    for (int which = 0; which < 2; ++which) {
        const Poly& p = which == 0 ? a : b;
        for (size_t i = 0; i < p.size(); ++i) {
            DPT s = p[i], e = p[(i + 1) % p.size()];
            if (s.y == e.y) continue;
            double lo = std::min(s.y, e.y), hi = std::max(s.y, e.y);
            for (size_t k = std::lower_bound(yc.begin(), yc.end(), lo) - yc.begin(); k < yc.size() && yc[k] < hi; ++k)
                xs[k].push_back({s.x + (yc[k] - s.y) * (e.x - s.x) / (e.y - s.y), which});
        }
    }
    double area = 0.0;
    for (size_t k = 0; k < xs.size(); ++k) {
        auto& row = xs[k];
        std::sort(row.begin(), row.end());
        bool in[2] = {false, false};
        for (size_t i = 0; i + 1 < row.size(); ++i) {
            in[row[i].second] = !in[row[i].second];
            if (op(in[0], in[1])) area += (row[i + 1].first - row[i].first) * hs[k];
        }
    }
    return area;
}

// Signed area of a polyline of lines and arcs.
double pline_area(const PNODE* p) {
    double a = 0.0;
    DPT cur = p->sp;
    const ENODE* s = p->segs.first;
    for (int i = 0; i < p->segs.no; ++i, s = s->next) {
        const SNODE* g = as_seg(s);
        a += 0.5 * (cur.x * g->ep.y - g->ep.x * cur.y);
        if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) {
            double t = arc_sweep(s->type, cur, g->ep, g->cp);
            double r = pt_dist(cur, g->cp);
            a += (s->type == ET_ARC_CCW ? 0.5 : -0.5) * r * r * (t - std::sin(t));
        }
        cur = g->ep;
    }
    return a;
}

struct Fixture {
    EHEAD shapes{};
    ENODE* a = nullptr;
    ENODE* b = nullptr;
    ~Fixture() { ehead_free(&shapes); }
};

ENODE* circle(EHEAD* h, double x, double y, double r) { return new_circle_xy(h, x, y, r); }
ENODE* rect(EHEAD* h, double x1, double y1, double x2, double y2) { return new_rect_xy(h, x1, y1, x2, y2); }
ENODE* cw_rect(EHEAD* h, double x1, double y1, double x2, double y2) {
    PNODE* p = new_rect_xy(h, x1, y1, x2, y2);
    reverse_pnode(p);
    return p;
}

// A closed polygon through the points, in the list.
ENODE* poly(EHEAD* h, std::initializer_list<DPT> pts) {
    auto it = pts.begin();
    PNODE* p = new_pline(h, *it, *it);
    for (++it; it != pts.end(); ++it) CREAT_SET_PLINE(p, *it);
    CREAT_SET_PLINE(p, *pts.begin());
    return p;
}

struct PairCase {
    const char* name;
    std::function<void(Fixture&)> make;
};

const std::vector<PairCase>& crossing_pairs() {
    static const std::vector<PairCase> cases = {
        {"two overlapping circles",
         [](Fixture& f) {
             f.a = circle(&f.shapes, 0, 0, 10);
             f.b = circle(&f.shapes, 12, 0, 10);
         }},
        {"circle over a square corner",
         [](Fixture& f) {
             f.a = rect(&f.shapes, 0, 0, 20, 20);
             f.b = circle(&f.shapes, 20, 20, 7);
         }},
        {"squares sharing part of an edge",
         [](Fixture& f) {
             f.a = rect(&f.shapes, 0, 0, 20, 20);
             f.b = rect(&f.shapes, 20, 5, 30, 15);
         }},
        {"squares sharing a whole edge, one clockwise",
         [](Fixture& f) {
             f.a = rect(&f.shapes, 0, 0, 10, 10);
             f.b = cw_rect(&f.shapes, 10, 0, 25, 10);
         }},
        {"clockwise square crossing a circle",
         [](Fixture& f) {
             f.a = cw_rect(&f.shapes, -4, -20, 4, 20);
             f.b = circle(&f.shapes, 0, 0, 10);
         }},
        {"triangles running together the opposite way, each starting inside the overlap",
         [](Fixture& f) {
             f.a = poly(&f.shapes, {{120, 38}, {-208, 52}, {94, 112}});
             f.b = poly(&f.shapes, {{107, 75}, {81, 149}, {109, -125}, {149, 31}});
         }},
        {"triangle and quadrangle running together the opposite way",
         [](Fixture& f) {
             f.a = poly(&f.shapes, {{-152, -376}, {-212, -244}, {216, 272}});
             f.b = poly(&f.shapes, {{-417, -185}, {-197, -277}, {-137, -409}, {351, -101}});
         }},
        {"squares running together the same way",
         [](Fixture& f) {
             f.a = rect(&f.shapes, 0, 0, 20, 20);
             f.b = rect(&f.shapes, 10, 0, 30, 10);
         }},
        {"triangles starting at a shared vertex",
         [](Fixture& f) {
             f.a = poly(&f.shapes, {{5, 1}, {0, 3}, {3, -1}});
             f.b = poly(&f.shapes, {{5, 1}, {2, -6}, {1, 4}});
         }},
    };
    return cases;
}

// What each mode gives, as the areas of its parts.
struct ModeCase {
    int mode;
    std::vector<Op> parts;
};

const Op kUnion = [](bool a, bool b) { return a || b; };
const Op kInter = [](bool a, bool b) { return a && b; };
const Op kAminusB = [](bool a, bool b) { return a && !b; };
const Op kBminusA = [](bool a, bool b) { return b && !a; };

const std::vector<ModeCase> kModes = {
    {WELD_OR, {kUnion}},
    {WELD_AND, {kInter}},
    {WELD_XOR, {kAminusB}},
    {WELD_OR2, {kUnion, kInter}},
    {WELD_XOR2, {kAminusB, kBminusA}},
    {WELD_CUT, {kBminusA}},
    {WELD_CUT_XOR, {kAminusB}},
    {WELD_CUT_AND, {kInter}},
    {WELD_CUT_CUT2, {kBminusA, kInter}},
};

TEST(WeldTest, NineModesMatchReferenceBooleanArea) {
    for (const PairCase& c : crossing_pairs()) {
        Fixture f;
        c.make(f);
        Poly pa = flatten_entity(f.a), pb = flatten_entity(f.b);
        for (const ModeCase& m : kModes) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(m.mode));
            double want = 0.0;
            for (const Op& op : m.parts) want += boolean_area(pa, pb, op);
            EHEAD res{};
            ASSERT_EQ(weld_two_outlines(&res, f.a, f.b, m.mode), 1);
            double got = 0.0;
            for (ENODE* e = res.first; e; e = e->next) {
                ASSERT_EQ(e->type, ET_PLINE);
                EXPECT_TRUE(e->flags & EF_CLOSED);
                got += std::fabs(pline_area(as_pline(e)));
            }
            EXPECT_NEAR(got, want, 1e-3);
            ehead_free(&res);
        }
    }
}

TEST(WeldTest, EveryModeGivesClosedOutlinesThatNeverCrossAndBoundItsRegion) {
    for (const PairCase& c : crossing_pairs()) {
        for (bool swapped : {false, true}) {
            Fixture f;
            c.make(f);
            if (swapped) std::swap(f.a, f.b);
            for (const ModeCase& m : kModes) {
                EHEAD res{};
                ASSERT_EQ(weld_two_outlines(&res, f.a, f.b, m.mode), 1) << c.name;
                EXPECT_TRUE(weld_sound(f.a, f.b, m.mode, res)) << c.name << (swapped ? ", swapped" : "") << ", mode " << m.mode;
                ehead_free(&res);
            }
        }
    }
}

TEST(WeldTest, OverlappingCirclesGiveTwoArcOutlines) {
    Fixture f;
    f.a = circle(&f.shapes, 0, 0, 10);
    f.b = circle(&f.shapes, 12, 0, 10);
    for (int mode : {WELD_OR, WELD_AND}) {
        EHEAD res{};
        ASSERT_EQ(weld_two_outlines(&res, f.a, f.b, mode), 1);
        ASSERT_EQ(res.no, 1);
        const PNODE* p = as_pline(res.first);
        EXPECT_EQ(p->segs.no, 2);
        for (const ENODE* s = p->segs.first; s; s = s->next) EXPECT_TRUE(s->type == ET_ARC_CW || s->type == ET_ARC_CCW);
        ehead_free(&res);
    }
    // The union and the intersection, and both differences: two outlines each.
    for (int mode : {WELD_OR2, WELD_XOR2, WELD_CUT_CUT2}) {
        EHEAD res{};
        ASSERT_EQ(weld_two_outlines(&res, f.a, f.b, mode), 1);
        EXPECT_EQ(res.no, 2) << mode;
        ehead_free(&res);
    }
}

TEST(WeldTest, SharedEdgeUnionIsOneOutline) {
    Fixture f;
    f.a = rect(&f.shapes, 0, 0, 20, 20);
    f.b = rect(&f.shapes, 20, 5, 30, 15);
    EHEAD res{};
    ASSERT_EQ(weld_two_outlines(&res, f.a, f.b, WELD_OR), 1);
    ASSERT_EQ(res.no, 1);
    EXPECT_NEAR(std::fabs(pline_area(as_pline(res.first))), 500.0, 1e-9);
    ehead_free(&res);
}

TEST(WeldTest, NoCrossingCasesGiveZeroAndNothing) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> make;
    };
    const Case cases[] = {
        {"corner touch", [](Fixture& f) { f.a = rect(&f.shapes, 0, 0, 10, 10); f.b = rect(&f.shapes, 10, 10, 20, 20); }},
        {"corner on an edge",
         [](Fixture& f) {
             f.a = rect(&f.shapes, 0, 0, 10, 10);
             PNODE* d = new_pline_xy(&f.shapes, 10, 5, 10, 5);
             CREAT_SET_PLINE_XY(d, 15, 0);
             CREAT_SET_PLINE_XY(d, 20, 5);
             CREAT_SET_PLINE_XY(d, 15, 10);
             CREAT_SET_PLINE_XY(d, 10, 5);
             d->flags |= EF_CLOSED;
             f.b = d;
         }},
        {"square inside a circle", [](Fixture& f) { f.a = circle(&f.shapes, 0, 0, 10); f.b = rect(&f.shapes, -3, -3, 3, 3); }},
        {"circle inside a square", [](Fixture& f) { f.a = rect(&f.shapes, -20, -20, 20, 20); f.b = circle(&f.shapes, 1, 2, 5); }},
        {"circles touching outside", [](Fixture& f) { f.a = circle(&f.shapes, 0, 0, 5); f.b = circle(&f.shapes, 10, 0, 5); }},
        {"circles touching inside", [](Fixture& f) { f.a = circle(&f.shapes, 0, 0, 5); f.b = circle(&f.shapes, 2, 0, 3); }},
        {"disjoint boxes", [](Fixture& f) { f.a = circle(&f.shapes, 0, 0, 5); f.b = rect(&f.shapes, 20, 20, 30, 30); }},
        {"not a closed shape", [](Fixture& f) { f.a = circle(&f.shapes, 0, 0, 5); f.b = new_line_xy(&f.shapes, -9, 0, 9, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.make(f);
        EXPECT_EQ(weld_outlines_cross(f.a, f.b), 0);
        EXPECT_EQ(weld_outlines_cross(f.b, f.a), 0);
        for (int mode = 1; mode <= 9; ++mode) {
            EHEAD res{};
            EXPECT_EQ(weld_two_outlines(&res, f.a, f.b, mode), 0);
            EXPECT_EQ(res.no, 0);
        }
    }
    EHEAD res{};
    Fixture f;
    f.a = circle(&f.shapes, 0, 0, 5);
    EXPECT_EQ(weld_two_outlines(&res, f.a, nullptr, WELD_OR), 0);
    EXPECT_EQ(weld_two_outlines(nullptr, f.a, f.a, WELD_OR), 0);
}

TEST(WeldTest, CrossingTestSeesRealPassages) {
    for (const PairCase& c : crossing_pairs()) {
        Fixture f;
        c.make(f);
        EXPECT_EQ(weld_outlines_cross(f.a, f.b), 1) << c.name;
        EXPECT_EQ(weld_outlines_cross(f.b, f.a), 1) << c.name;
    }
}

TEST(WeldTest, UnknownModeCutsButOutputsNothing) {
    Fixture f;
    f.a = circle(&f.shapes, 0, 0, 10);
    f.b = circle(&f.shapes, 12, 0, 10);
    EHEAD res{};
    EXPECT_EQ(weld_two_outlines(&res, f.a, f.b, 0), 1);
    EXPECT_EQ(res.no, 0);
}

// A square whose top edge is a curve, bulging upwards.
PNODE* curved_square(EHEAD* h) {
    PNODE* p = new_pline_xy(h, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 20, 0);
    CREAT_SET_PLINE_XY(p, 20, 20);
    CREAT_SET_PBEZ4_XY(p, 0, 20, 15, 28, 5, 24);
    CREAT_SET_PLINE_XY(p, 0, 0);
    p->flags |= EF_CLOSED;
    return p;
}

int count_type(const EHEAD& res, int type) {
    int n = 0;
    for (const ENODE* e = res.first; e; e = e->next)
        for (const ENODE* s = as_pline(e)->segs.first; s; s = s->next) n += s->type == type;
    return n;
}

TEST(WeldTest, UncutCurveComesBackOnlyWhileCurvesAreKept) {
    Fixture f;
    f.a = curved_square(&f.shapes);
    f.b = circle(&f.shapes, 20, 0, 5);  // cuts the bottom corner, far from the curve
    EHEAD res{};
    ASSERT_EQ(weld_two_outlines(&res, f.a, f.b, WELD_OR), 1);
    EXPECT_EQ(count_type(res, ET_BEZIER4), 0);
    ehead_free(&res);

    weld_scratch_open();
    ASSERT_EQ(weld_two_outlines(&res, f.a, f.b, WELD_OR), 1);
    ASSERT_EQ(count_type(res, ET_BEZIER4), 1);
    for (const ENODE* s = as_pline(res.first)->segs.first; s; s = s->next) {
        if (s->type != ET_BEZIER4) continue;
        const SNODE* g = as_seg(s);
        // Whatever direction the result runs, the same control points.
        bool fwd = g->sp.x == 20 && g->ep.x == 0;
        EXPECT_EQ(fwd ? g->cp.x : g->cp2.x, 15);
        EXPECT_EQ(fwd ? g->cp2.x : g->cp.x, 5);
    }
    ehead_free(&res);

    // A circle over the curve cuts it: its arcs stay.
    Fixture g;
    g.a = curved_square(&g.shapes);
    g.b = circle(&g.shapes, 10, 22, 3);
    ASSERT_EQ(weld_two_outlines(&res, g.a, g.b, WELD_OR), 1);
    EXPECT_EQ(count_type(res, ET_BEZIER4), 0);
    ehead_free(&res);
    weld_scratch_close();
    EXPECT_EQ(weld_scratch_is_open(), 0);
}

TEST(WeldTest, RayCountPassesVerticesAndFlagsPointsOnTheOutline) {
    EHEAD diamond{};
    new_line_xy(&diamond, 0, -1, 1, 0);
    new_line_xy(&diamond, 1, 0, 0, 1);
    new_line_xy(&diamond, 0, 1, -1, 0);
    new_line_xy(&diamond, -1, 0, 0, -1);
    ehead_close_ring(&diamond);
    struct Case {
        double x, y;
        int left_only;
        int want;
    } cases[] = {
        {0.0, 0.0, 1, 1},    // the line passes the vertex at (-1, 0): once
        {5.0, 0.0, 1, 2},    // both side vertices passed
        {5.0, 1.0, 1, 0},    // touches the top vertex: even
        {0.2, 0.3, 0, 2},    // whole line
        {0.5, 0.5, 1, -1},   // on the outline, nothing counted left of it
        {0.5, -0.5, 1, -1},  // on the outline
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outline_ray_count(&diamond, c.y, c.x, c.left_only), c.want) << c.x << "," << c.y;
        EXPECT_EQ(outline_passes_through(&diamond, c.y, c.x), c.want < 0 ? 1 : 0) << c.x << "," << c.y;
    }
    ehead_open_ring(&diamond);
    ehead_free(&diamond);

    EHEAD ring{};
    new_circle_xy(&ring, 0, 0, 2);
    EXPECT_EQ(outline_ray_count(&ring, 0.0, 0.0, 1), 1);
    EXPECT_EQ(outline_ray_count(&ring, 2.0, 5.0, 1), 0);  // tangent at the top
    EXPECT_LT(outline_ray_count(&ring, 0.0, 2.0, 1), 0);
    EXPECT_EQ(outline_passes_through(&ring, 0.0, 0.0), 0);
    EXPECT_EQ(outline_passes_through(&ring, 0.0, 2.0), 1);
    EXPECT_EQ(outline_passes_through(&ring, 2.0, 0.0), 1);
    ehead_free(&ring);
}

// A half disc: the point on the arc's circle beyond its sweep is off the
// outline, and a point on the arc or on the chord is on it, as the ray
// count flags them.
TEST(WeldTest, PointOnOutlineAgreesWithTheRayCount) {
    EHEAD half{};
    new_arc_xy(&half, ET_ARC_CCW, 2, 0, -2, 0, 0, 0);
    new_line_xy(&half, -2, 0, 2, 0);
    ehead_close_ring(&half);
    const DPT pts[] = {{0, 2}, {0, -2}, {1.0, 0.0}, {0.0, 1.0}, {std::sqrt(2.0), std::sqrt(2.0)}, {3, 0}, {0, 2.5}};
    const int want[] = {1, 0, 1, 0, 1, 0, 0};
    for (size_t k = 0; k < std::size(pts); ++k) {
        const DPT p = pts[k];
        EXPECT_EQ(outline_passes_through(&half, p.y, p.x), want[k]) << p.x << "," << p.y;
        EXPECT_EQ(outline_ray_count(&half, p.y, p.x, 1) < 0 ? 1 : 0, want[k]) << p.x << "," << p.y;
    }
    EXPECT_EQ(outline_passes_through(nullptr, 0.0, 0.0), 0);
    ehead_open_ring(&half);
    ehead_free(&half);
}

TEST(WeldTest, RemoveRingNodeKeepsTheRingClosed) {
    EHEAD h{};
    ENODE* a = new_line_xy(&h, 0, 0, 1, 0);
    ENODE* b = new_line_xy(&h, 1, 0, 1, 1);
    ENODE* c = new_line_xy(&h, 1, 1, 0, 0);
    ehead_close_ring(&h);
    EXPECT_EQ(remove_ring_node(&h, a), 1);
    EXPECT_EQ(h.no, 2);
    EXPECT_EQ(h.first, b);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->prev, c);
    EXPECT_EQ(remove_ring_node(&h, nullptr), 0);
    EXPECT_EQ(remove_ring_node(nullptr, b), 0);
    ehead_open_ring(&h);
    ehead_free(&h);
}


// ---------------------------------------------------------------------------
// Outlines that nearly touch: a vertex of one a hair off the other's edge.

// Two squares side by side sharing a whole edge: they make one outline,
// and their overlap, which has no area, makes none.
TEST(WeldTest, SquaresSharingAnEdgeUniteAndShareNoArea) {
    for (bool cw : {false, true}) {
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(std::string(cw ? "one clockwise" : "both counter-clockwise") + (swapped ? ", swapped" : ""));
            Fixture f;
            f.a = rect(&f.shapes, 0, 0, 10, 10);
            f.b = cw ? cw_rect(&f.shapes, 10, 0, 20, 10) : rect(&f.shapes, 10, 0, 20, 10);
            if (swapped) std::swap(f.a, f.b);
            EHEAD res{};
            weld_two_outlines(&res, f.a, f.b, WELD_OR);
            ASSERT_EQ(res.no, 1);
            EXPECT_NEAR(std::fabs(pline_area(as_pline(res.first))), 200.0, 1e-9);
            ehead_free(&res);
            for (int mode : {WELD_AND, WELD_CUT_AND}) {
                weld_two_outlines(&res, f.a, f.b, mode);
                EXPECT_EQ(res.no, 0) << "mode " << mode;
                ehead_free(&res);
            }
            // Each less the other is itself.
            weld_two_outlines(&res, f.a, f.b, WELD_XOR);
            double got = 0;
            for (ENODE* e = res.first; e; e = e->next) got += std::fabs(pline_area(as_pline(e)));
            EXPECT_NEAR(got, 100.0, 1e-9);
            ehead_free(&res);
        }
    }
}

// A counter-clockwise rectangle with corners rounded by r, in the list.
ENODE* rounded_rect(EHEAD* h, double x1, double y1, double x2, double y2, double r) {
    PNODE* p = new_pline(h, DPT{x1 + r, y1}, DPT{x1 + r, y1});
    CREAT_SET_PLINE(p, DPT{x2 - r, y1});
    CREAT_SET_PARC(p, ET_ARC_CCW, DPT{x2, y1 + r}, DPT{x2 - r, y1 + r});
    CREAT_SET_PLINE(p, DPT{x2, y2 - r});
    CREAT_SET_PARC(p, ET_ARC_CCW, DPT{x2 - r, y2}, DPT{x2 - r, y2 - r});
    CREAT_SET_PLINE(p, DPT{x1 + r, y2});
    CREAT_SET_PARC(p, ET_ARC_CCW, DPT{x1, y2 - r}, DPT{x1 + r, y2 - r});
    CREAT_SET_PLINE(p, DPT{x1, y1 + r});
    CREAT_SET_PARC(p, ET_ARC_CCW, DPT{x1 + r, y1}, DPT{x1 + r, y1 + r});
    p->flags |= EF_CLOSED;
    measure_entity(p);
    return p;
}

// Outlines that run together along a stretch and cross elsewhere (an
// island's offset lying on the wall's offset, with tangent arcs at the ends
// of the stretch): every mode gives the area of the reference in both
// argument orders.  The parity carried round from one decided piece lost
// the region beside the stretch in one order.
TEST(WeldTest, OutlinesRunningTogetherWeldAlikeInBothOrders) {
    const std::vector<PairCase> cases = {
        {"two rounded islands on a wall and across the top",
         [](Fixture& f) {
             f.a = rect(&f.shapes, -11.5, -17.5, 25.5, 14.5);
             EHEAD parts{};
             ENODE* p = rounded_rect(&parts, -7.5, 6.5, 1.5, 15.5, 0.5);
             ENODE* q = rounded_rect(&parts, -11.5, 10.5, -6.5, 13.5, 0.5);
             EHEAD u{};
             ASSERT_EQ(weld_two_outlines(&u, p, q, WELD_OR), 1);
             ASSERT_EQ(u.no, 1);
             ENODE* hole = u.first;
             ehead_unlink(&u, hole);
             ehead_append(&f.shapes, hole);
             f.b = hole;
             ehead_free(&parts);
         }},
        {"polygon along part of a wall and across the top",
         [](Fixture& f) {
             f.a = rect(&f.shapes, 0, 0, 10, 10);
             f.b = poly(&f.shapes, {{0, 4}, {3, 4}, {3, 8}, {5, 8}, {5, 12}, {2, 12}, {2, 6}, {0, 6}});
         }},
    };
    // Each mode and the one that gives the same with the outlines swapped.
    const std::pair<int, int> modes[] = {{WELD_OR, WELD_OR},   {WELD_AND, WELD_AND},         {WELD_XOR, WELD_CUT},
                                         {WELD_CUT, WELD_XOR}, {WELD_CUT_XOR, WELD_CUT},     {WELD_CUT_AND, WELD_AND}};
    for (const PairCase& c : cases) {
        Fixture f;
        c.make(f);
        ASSERT_TRUE(f.a && f.b) << c.name;
        const Poly pa = flatten_entity(f.a), pb = flatten_entity(f.b);
        for (const auto& [mode, swapped_mode] : modes) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            double want = 0.0;
            for (const ModeCase& m : kModes)
                if (m.mode == mode)
                    for (const Op& op : m.parts) want += boolean_area(pa, pb, op);
            double got[2] = {0, 0};
            for (int order = 0; order < 2; ++order) {
                EHEAD res{};
                ASSERT_EQ(order == 0 ? weld_two_outlines(&res, f.a, f.b, mode)
                                     : weld_two_outlines(&res, f.b, f.a, swapped_mode),
                          1);
                for (ENODE* e = res.first; e; e = e->next) {
                    ASSERT_EQ(e->type, ET_PLINE);
                    EXPECT_TRUE(e->flags & EF_CLOSED);
                    got[order] += std::fabs(pline_area(as_pline(e)));
                }
                ehead_free(&res);
            }
            EXPECT_NEAR(got[0], want, 2e-3);
            EXPECT_NEAR(got[1], want, 2e-3);
        }
    }
}

// Exact areas of convex shapes as fine polygons (flatten_entity at 16384
// pieces a turn): the overlap by clipping one by the other, edge by edge.
double poly_area(const Poly& p) {
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const DPT& u = p[i];
        const DPT& v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return 0.5 * a;
}

// Both counter-clockwise and convex.
Poly clip_convex(Poly subject, const Poly& clip) {
    for (size_t i = 0; i < clip.size() && !subject.empty(); ++i) {
        DPT a = clip[i], b = clip[(i + 1) % clip.size()];
        auto side = [&](DPT q) { return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x); };
        Poly out;
        for (size_t k = 0; k < subject.size(); ++k) {
            DPT p = subject[k], q = subject[(k + 1) % subject.size()];
            double sp = side(p), sq = side(q);
            if (sp >= 0) out.push_back(p);
            if ((sp >= 0) != (sq >= 0)) {
                double t = sp / (sp - sq);
                out.push_back(DPT{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
            }
        }
        subject.swap(out);
    }
    return subject;
}

// A convex outline round c, counter-clockwise, some edges bulging out.
PNODE* random_convex(EHEAD* h, DPT c, double r, std::mt19937& rng, bool arcs) {
    std::uniform_real_distribution<double> angle(0, 2 * GEOM_PI), coin(0, 1), bulge(0.05, 0.4), rad(0.6, 1.0);
    std::uniform_int_distribution<int> count(3, 7);
    std::vector<double> as;
    int n = count(rng);
    for (int i = 0; i < n; ++i) as.push_back(angle(rng));
    std::sort(as.begin(), as.end());
    // A circle's points in angle order make a convex polygon.
    std::vector<DPT> v;
    for (double a : as) v.push_back(DPT{c.x + r * std::cos(a), c.y + r * std::sin(a)});
    PNODE* p = new_pline(h, v[0], v[0]);
    for (size_t i = 0; i < v.size(); ++i) {
        DPT a = v[i], q = v[(i + 1) % v.size()];
        if (!arcs || coin(rng) < 0.5) {
            CREAT_SET_PLINE(p, q);
            continue;
        }
        double b = bulge(rng);
        double cx = q.x - a.x, cy = q.y - a.y, ch = std::hypot(cx, cy);
        double off = ch * (1 - b * b) / (4 * b);
        DPT cp{(a.x + q.x) / 2 - cy / ch * off, (a.y + q.y) / 2 + cx / ch * off};
        CREAT_SET_PARC(p, ET_ARC_CCW, q, cp);
    }
    p->flags |= EF_CLOSED;
    return p;
}

// A point on the outline and the outward normal there.
void point_on(const PNODE* p, std::mt19937& rng, DPT* at, DPT* normal) {
    std::uniform_int_distribution<int> which(0, p->segs.no - 1);
    std::uniform_real_distribution<double> t(0.15, 0.85);
    int k = which(rng);
    DPT cur = p->sp;
    const ENODE* s = p->segs.first;
    for (int i = 0; i < k; ++i, s = s->next) cur = as_seg(s)->ep;
    const SNODE* g = as_seg(s);
    double u = t(rng);
    if (s->type == ET_LINE) {
        *at = DPT{cur.x + u * (g->ep.x - cur.x), cur.y + u * (g->ep.y - cur.y)};
        double l = pt_dist(cur, g->ep);
        *normal = DPT{(g->ep.y - cur.y) / l, -(g->ep.x - cur.x) / l};  // right of travel: outside
        return;
    }
    double sw = arc_sweep(s->type, cur, g->ep, g->cp), r = pt_dist(cur, g->cp);
    double a = std::atan2(cur.y - g->cp.y, cur.x - g->cp.x) + u * sw;
    *normal = DPT{std::cos(a), std::sin(a)};
    *at = DPT{g->cp.x + r * normal->x, g->cp.y + r * normal->y};
}

// The convex hull of the points, counter-clockwise.
std::vector<DPT> hull(std::vector<DPT> pts) {
    std::sort(pts.begin(), pts.end(), [](DPT a, DPT b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<DPT> h(2 * pts.size());
    size_t k = 0;
    auto turn = [](DPT o, DPT a, DPT b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && turn(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
        h[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && turn(h[k - 2], h[k - 1], pts[i - 1]) <= 0) --k;
        h[k++] = pts[i - 1];
    }
    h.resize(k - 1);
    return h;
}

std::string dump(const PNODE* p) {
    std::ostringstream o;
    o.precision(17);
    o << "(" << p->sp.x << ", " << p->sp.y << ")";
    for (const ENODE* s = p->segs.first; s; s = s == p->segs.last ? nullptr : s->next) {
        const SNODE* g = as_seg(s);
        o << (s->type == ET_LINE ? " L" : s->type == ET_ARC_CCW ? " A+" : " A-");
        if (s->type != ET_LINE) o << "[" << g->cp.x << ", " << g->cp.y << "]";
        o << "(" << g->ep.x << ", " << g->ep.y << ")";
    }
    return o.str();
}

TEST(WeldTest, NearlyTouchingOutlinesWeldToTheRightAreaInBothOrders) {
    std::mt19937 rng(87202612u);
    std::uniform_real_distribution<double> expo(-9.0, std::log10(3e-6)), coin(0, 1), ang(0, 2 * GEOM_PI),
        reach(0.3, 1.2);
    int welded = 0, wrong = 0;
    for (int k = 0; k < 150; ++k) {
        Fixture f;
        PNODE* a = random_convex(&f.shapes, DPT{0, 0}, 4, rng, k % 3 != 0);
        DPT at, nrm;
        point_on(a, rng, &at, &nrm);
        double off = coin(rng) < 0.1 ? 0.0 : std::pow(10.0, expo(rng)) * (coin(rng) < 0.5 ? -1 : 1);
        DPT v{at.x + off * nrm.x, at.y + off * nrm.y};
        std::vector<DPT> h;
        for (;;) {
            std::vector<DPT> pts{v};
            for (int i = 0; i < 3; ++i) {
                double t = ang(rng), rr = 4 * reach(rng);
                pts.push_back(DPT{at.x + rr * std::cos(t), at.y + rr * std::sin(t)});
            }
            h = hull(pts);
            bool has_v = false;
            for (DPT q : h) has_v = has_v || (q.x == v.x && q.y == v.y);
            if (has_v && h.size() >= 3) break;
        }
        PNODE* b = new_pline(&f.shapes, h[0], h[0]);
        for (size_t i = 1; i <= h.size(); ++i) CREAT_SET_PLINE(b, h[i % h.size()]);
        b->flags |= EF_CLOSED;

        Poly pa = flatten_entity(a, 16384), pb = flatten_entity(b, 16384);
        double area_a = poly_area(pa), area_b = poly_area(pb), inter = poly_area(clip_convex(pa, pb));
        const struct {
            int mode;
            double want;  // first, second in the order given
            double want_swapped;
        } modes[] = {
            {WELD_OR, area_a + area_b - inter, area_a + area_b - inter},
            {WELD_AND, inter, inter},
            {WELD_XOR, area_a - inter, area_b - inter},
            {WELD_CUT, area_b - inter, area_a - inter},
        };
        for (bool swapped : {false, true}) {
            const ENODE* first = swapped ? static_cast<ENODE*>(b) : static_cast<ENODE*>(a);
            const ENODE* second = swapped ? static_cast<ENODE*>(a) : static_cast<ENODE*>(b);
            for (const auto& m : modes) {
                EHEAD res{};
                int r = weld_two_outlines(&res, first, second, m.mode);
                double want = swapped ? m.want_swapped : m.want;
                std::ostringstream what;
                what << "pair " << k << (swapped ? " swapped" : "") << " mode " << m.mode << " vertex off by " << off;
                if (r == 0) {
                    // Not crossing: one holds the other or they lie apart.
                    bool apart = inter < 1e-3, nested = std::fabs(inter - std::min(area_a, area_b)) < 1e-3;
                    EXPECT_TRUE(apart || nested) << what.str() << ": no weld, overlap " << inter;
                    wrong += !(apart || nested);
                } else {
                    EXPECT_EQ(r, 1) << what.str();
                    double got = 0;
                    for (ENODE* e = res.first; e; e = e->next) {
                        EXPECT_TRUE(e->flags & EF_CLOSED) << what.str();
                        const PNODE* p = as_pline(e);
                        EXPECT_LE(pt_dist(p->sp, p->ep), 1e-6) << what.str();
                        got += std::fabs(pline_area(p));
                    }
                    EXPECT_NEAR(got, want, 2e-3) << what.str();
                    wrong += std::fabs(got - want) > 2e-3;
                    if (std::fabs(got - want) > 2e-3) ADD_FAILURE() << dump(a) << "\n" << dump(b);
                    ++welded;
                }
                ehead_free(&res);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(welded, 600);
}

// An oval drawn as arcs (the offset of a rounded letter) in a frame it
// nearly touches: its outermost vertices lie a hair inside or outside the
// frame's sides or exactly on them, and its arcs, not quite tangent to one
// another there, may bulge a hair past the side beside the vertex.  The
// vertex is snapped onto the side; whether the oval passes through the
// frame there must agree with the crossings found a little further along,
// or the parity of every piece after it is wrong and a corner of the frame
// is lost; and the bit of arc between such a crossing and the vertex,
// shorter than the tolerance pieces are joined by, must join the right way
// round.  Every mode gives the reference area, in both orders, frames
// square to the oval or turned, near the origin or far out.
// MV_OVAL_FRAMES sets the number of ovals and MV_OVAL_SEED the seed.
TEST(WeldTest, OvalsNearlyTouchingTheirFrameWeldToTheRightArea) {
    const char* env = std::getenv("MV_OVAL_FRAMES");
    const char* seed = std::getenv("MV_OVAL_SEED");
    const int count = env && std::atoi(env) > 0 ? std::atoi(env) : 240;
    std::mt19937 rng(seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 4471903u);
    std::uniform_real_distribution<double> unit(0, 1), expo(-9.0, -4.5);
    auto pick_off = [&]() {
        const double c = unit(rng);
        if (c < 0.1) return 0.0;
        if (c < 0.8) return std::pow(10.0, expo(rng)) * (unit(rng) < 0.6 ? 1 : -1);
        return 0.5 + 2.5 * unit(rng);
    };
    int wrong = 0;
    for (int k = 0; k < count; ++k) {
        Fixture f;
        const double ax = 1 + 49 * unit(rng), by = ax * (0.3 + 0.7 * unit(rng));
        const int n = 4 * (2 + static_cast<int>(unit(rng) * 15));  // 8 to 64 arcs
        const double turn = unit(rng) < 0.5 ? 0.0 : 2 * GEOM_PI * unit(rng);
        const double far = unit(rng) < 0.3 ? 1000 * unit(rng) : 0.0;
        const DPT c{far, -far * 0.7};
        const double ct = std::cos(turn), st = std::sin(turn);
        auto place = [&](double x, double y) { return DPT{c.x + x * ct - y * st, c.y + x * st + y * ct}; };
        // The oval: vertices on the ellipse from a chosen phase, each pair
        // joined by a counter-clockwise arc of about the ellipse's radius
        // of curvature half-way between them, as a conversion of curves to
        // arcs leaves it: neighbours not quite tangent.
        const double phase = unit(rng) < 0.3 ? 0.0 : 2 * GEOM_PI * unit(rng) / n;
        std::vector<DPT> v;
        for (int i = 0; i < n; ++i) {
            const double t = phase + 2 * GEOM_PI * i / n;
            v.push_back(DPT{ax * std::cos(t), by * std::sin(t)});
        }
        PNODE* oval = new_pline(&f.shapes, place(v[0].x, v[0].y), place(v[0].x, v[0].y));
        for (int i = 0; i < n; ++i) {
            const DPT a = v[static_cast<size_t>(i)], q = v[static_cast<size_t>((i + 1) % n)];
            const double t = phase + 2 * GEOM_PI * (i + 0.5) / n;
            const double sn = std::sin(t), cs = std::cos(t);
            const double ch = std::hypot(q.x - a.x, q.y - a.y);
            const double bend = 0.8 + 0.45 * unit(rng);
            const double curv_r = std::pow(ax * ax * sn * sn + by * by * cs * cs, 1.5) / (ax * by);
            const double rho = std::max(bend * curv_r, 0.5 * ch * 1.0001);
            const double off = std::sqrt(rho * rho - 0.25 * ch * ch);
            const DPT cp{(a.x + q.x) / 2 - (q.y - a.y) / ch * off, (a.y + q.y) / 2 + (q.x - a.x) / ch * off};
            CREAT_SET_PARC(oval, ET_ARC_CCW, place(q.x, q.y), place(cp.x, cp.y));
        }
        oval->flags |= EF_CLOSED;
        // The frame, each side a chosen distance outside the oval's
        // outermost vertex that way (negative: the vertex lies outside it);
        // the arcs beside the vertex may reach a little further.
        double vb[4] = {1e300, 1e300, -1e300, -1e300};
        for (DPT q : v) {
            vb[0] = std::min(vb[0], q.x);
            vb[1] = std::min(vb[1], q.y);
            vb[2] = std::max(vb[2], q.x);
            vb[3] = std::max(vb[3], q.y);
        }
        const double l = vb[0] - pick_off(), r = vb[2] + pick_off(), b = vb[1] - pick_off(), t = vb[3] + pick_off();
        PNODE* frame = new_pline(&f.shapes, place(l, b), place(l, b));
        for (DPT q : {DPT{r, b}, DPT{r, t}, DPT{l, t}, DPT{l, b}}) CREAT_SET_PLINE(frame, place(q.x, q.y));
        frame->flags |= EF_CLOSED;

        // Reference areas of the flattened shapes; the frame is convex, so
        // clipping the oval by it gives their overlap.
        const Poly po = flatten_entity(oval, 16384), pf = flatten_entity(frame, 16384);
        const double ao = poly_area(po), af = poly_area(pf), both = poly_area(clip_convex(po, pf));
        const struct {
            int mode;
            double want, want_swapped;
        } modes[] = {{WELD_OR, ao + af - both, ao + af - both},
                     {WELD_AND, both, both},
                     {WELD_XOR, ao - both, af - both},
                     {WELD_CUT, af - both, ao - both}};
        for (bool swapped : {false, true}) {
            const ENODE* first = swapped ? static_cast<ENODE*>(frame) : static_cast<ENODE*>(oval);
            const ENODE* second = swapped ? static_cast<ENODE*>(oval) : static_cast<ENODE*>(frame);
            for (const auto& m : modes) {
                const double want = swapped ? m.want_swapped : m.want;
                EHEAD res{};
                const int got_r = weld_two_outlines(&res, first, second, m.mode);
                double got = 0;
                if (got_r == 1) {
                    // Closed outlines only, as the region operations take
                    // them: a sliver a hair wide may be left open.
                    for (ENODE* e = res.first; e; e = e == res.last ? nullptr : e->next)
                        if ((e->flags & EF_CLOSED) && pt_dist(as_pline(e)->sp, as_pline(e)->ep) <= 1e-6)
                            got += std::fabs(pline_area(as_pline(e)));
                } else {
                    // No weld: the outlines do not cross, the oval lies in
                    // its frame, as the caller then takes it.
                    const bool frame_minus_oval = (m.mode == WELD_XOR) == swapped;
                    got = m.mode == WELD_OR ? af : m.mode == WELD_AND ? ao : frame_minus_oval ? af - ao : 0;
                }
                ehead_free(&res);
                const double tol = 1e-3 + 1e-6 * std::fabs(want);
                if (std::fabs(got - want) > tol) {
                    ++wrong;
                    ADD_FAILURE() << "pair " << k << " mode " << m.mode << (swapped ? " swapped" : "") << ": area " << got
                                  << ", want " << want << "; sides " << l - vb[0] << " " << r - vb[2] << " " << b - vb[1] << " "
                                  << t - vb[3] << "\n"
                                  << dump(oval) << "\n"
                                  << dump(frame);
                }
            }
        }
        if (wrong > 3) break;
    }
    EXPECT_EQ(wrong, 0);
}

// An outline that crosses a side of its frame a hair from one of its own
// vertices, too far from the side for the vertex to be snapped onto it:
// the bit of its segment between the vertex and the crossing, shorter
// than the tolerance pieces are joined by, is outline all the same.  Left
// out, it leaves a gap in the ring that the ray from the frame's test
// point may pass through (every piece then taken for the other side), or
// one wider than a chain may close across (the result left open).  Kept,
// it is a piece whose two ends both lie within the joining tolerance of
// the point where the chain arrives: the chain must take it by its nearer
// end, must not see a meeting of pieces there, and a chain it starts is
// not closed until it goes on (a rounded tip closed on itself turns the
// whole circle of its arc).  Every mode, both orders, against the
// reference area and the geometry oracle.
TEST(WeldTest, CrossingsAHairFromAVertexWeldToTheRightArea) {
    // A frame turned 45 degrees: its first side runs from (0, -10) to
    // (10, 0); a point u along that side and w inside it.
    const double s = std::sqrt(0.5);
    auto on_turned = [s](double u, double w) { return DPT{(u - w) * s, -10 + (u + w) * s}; };
    auto turned_frame = [](EHEAD* h) { return poly(h, {{0, -10}, {10, 0}, {0, 10}, {-10, 0}}); };
    // A side leaving a vertex 2e-5 inside the turned frame's first side at
    // 10 degrees to it, crossing it 1.15e-4 further on (under 1e-4 along
    // either axis), then out and back in; mirrored, the side arrives there
    // and the outline starts at the vertex.
    const double t10 = std::tan(10 * GEOM_PI / 180);
    const std::vector<std::pair<double, double>> leaving = {
        {4, 2e-5}, {4 + (2e-5 + 1) / t10, -1}, {11, 3}, {7, 9}, {2, 5}};
    auto outline_in_turned = [&](EHEAD* h, bool mirrored) {
        std::vector<DPT> pts;
        for (const auto& [u, w] : leaving) pts.push_back(on_turned(mirrored ? 10 * std::sqrt(2.0) - u : u, w));
        if (mirrored) std::reverse(pts.begin() + 1, pts.end());  // counter-clockwise again
        PNODE* p = new_pline(h, pts[0], pts[0]);
        for (size_t i = 1; i <= pts.size(); ++i) CREAT_SET_PLINE(p, pts[i % pts.size()]);
        return p;
    };
    const std::vector<PairCase> cases = {
        {"a tip 2e-5 past the side, the frame's test ray through the bit after it",
         [](Fixture& f) {
             f.a = poly(&f.shapes, {{-10.00002, 0.000005}, {0, -6}, {9.99998, 1}, {0, 6}});
             f.b = poly(&f.shapes, {{-10, -5}, {10, -5}, {10, 5}, {-10, 5}});
         }},
        {"a side leaving a vertex a hair inside, crossing 1.15e-4 on",
         [&](Fixture& f) {
             f.a = outline_in_turned(&f.shapes, false);
             f.b = turned_frame(&f.shapes);
         }},
        {"a side crossing 1.15e-4 before the outline's first vertex",
         [&](Fixture& f) {
             f.a = outline_in_turned(&f.shapes, true);
             f.b = turned_frame(&f.shapes);
         }},
        {"a rounded tip 1.06e-5 past the side, crossings 9.4e-5 apart",
         [](Fixture& f) {
             // Two arcs of radius 20 meeting at the tip, each at 13 degrees
             // to the side there and sweeping 12 degrees; lines round the
             // rest.
             const double r = 20, a = 13 * GEOM_PI / 180, sw = 12 * GEOM_PI / 180;
             const DPT tip{-10 - 1.06e-5, 0};
             const DPT c_in{tip.x + r * std::cos(a), -r * std::sin(a)}, c_out{tip.x + r * std::cos(a), r * std::sin(a)};
             const double a_in = std::atan2(tip.y - c_in.y, tip.x - c_in.x) - sw;
             const double a_out = std::atan2(tip.y - c_out.y, tip.x - c_out.x) + sw;
             const DPT from{c_in.x + r * std::cos(a_in), c_in.y + r * std::sin(a_in)};
             const DPT to{c_out.x + r * std::cos(a_out), c_out.y + r * std::sin(a_out)};
             PNODE* p = new_pline(&f.shapes, to, to);
             CREAT_SET_PLINE(p, (DPT{5, -4}));
             CREAT_SET_PLINE(p, (DPT{5, 4}));
             CREAT_SET_PLINE(p, from);
             CREAT_SET_PARC(p, ET_ARC_CCW, tip, c_in);
             CREAT_SET_PARC(p, ET_ARC_CCW, to, c_out);
             p->flags |= EF_CLOSED;
             f.a = p;
             f.b = poly(&f.shapes, {{-10, -5}, {10, -5}, {10, 5}, {-10, 5}});
         }},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.make(f);
        // The frame is convex: clipping the outline by it gives the overlap.
        const Poly pa = flatten_entity(f.a, 16384), pb = flatten_entity(f.b, 16384);
        const double area_a = poly_area(pa), area_b = poly_area(pb), both = poly_area(clip_convex(pa, pb));
        const struct {
            int mode;
            double want, want_swapped;
        } modes[] = {{WELD_OR, area_a + area_b - both, area_a + area_b - both},
                     {WELD_AND, both, both},
                     {WELD_XOR, area_a - both, area_b - both},
                     {WELD_CUT, area_b - both, area_a - both}};
        for (bool swapped : {false, true}) {
            const ENODE* first = swapped ? f.b : f.a;
            const ENODE* second = swapped ? f.a : f.b;
            for (const auto& m : modes) {
                SCOPED_TRACE(::testing::Message() << "mode " << m.mode << (swapped ? " swapped" : ""));
                EHEAD res{};
                ASSERT_EQ(weld_two_outlines(&res, first, second, m.mode), 1);
                double got = 0;
                for (ENODE* e = res.first; e; e = e == res.last ? nullptr : e->next)
                    got += std::fabs(pline_area(as_pline(e)));
                EXPECT_NEAR(got, swapped ? m.want_swapped : m.want, 1e-4);
                EXPECT_TRUE(weld_sound(first, second, m.mode, res));
                ehead_free(&res);
            }
        }
    }
}

// Outlines of hundreds of segments spread over their whole height that
// cross at many points at many heights: every crossing is found and every
// vertex snapped wherever along the other outline it lies, so the
// intersection has the reference area, the other modes the areas that
// follow from it and the outlines' own, in both orders, and the crossing
// test sees them cross.  A union comes out as its outer boundary with the
// gaps it encloses as holes.
TEST(WeldTest, ManySidedOutlinesWeldToTheRightAreaInBothOrders) {
    auto closed = [](EHEAD* h, const std::vector<DPT>& pts) {
        PNODE* p = new_pline(h, pts[0], pts[0]);
        for (size_t i = 1; i <= pts.size(); ++i) CREAT_SET_PLINE(p, pts[i % pts.size()]);
        p->flags |= EF_CLOSED;
        return static_cast<ENODE*>(p);
    };
    // Points round an ellipse (rx by ry, turned by tilt), every other one
    // pulled in to `inner` of the way for a star.
    auto ring = [](int n, double rx, double ry, double tilt, double phase, double inner) {
        std::vector<DPT> pts;
        for (int i = 0; i < n; ++i) {
            double a = phase + 2.0 * GEOM_PI * i / n, k = i % 2 ? inner : 1.0;
            double x = k * rx * std::cos(a), y = k * ry * std::sin(a);
            pts.push_back(DPT{x * std::cos(tilt) - y * std::sin(tilt), x * std::sin(tilt) + y * std::cos(tilt)});
        }
        return pts;
    };
    std::vector<DPT> comb{{0, 0}, {49.5, 0}};
    for (int i = 49; i >= 0; --i) {
        if (i < 49) comb.push_back(DPT{i + 0.5, 2});
        comb.push_back(DPT{i + 0.5, 20});
        comb.push_back(DPT{i + 0.0, 20});
        comb.push_back(DPT{i + 0.0, 2});
    }
    comb.pop_back();
    const struct {
        const char* name;
        std::vector<DPT> a, b;
    } cases[] = {
        {"stars of 60 spikes, the second turned half a spike", ring(120, 10, 10, 0, 0, 0.6),
         ring(120, 10, 10, 0, GEOM_PI / 120, 0.6)},
        {"a 240-gon and a tilted 240-gon ellipse", ring(240, 10, 10, 0, 0, 1.0), ring(240, 13, 6.5, 0.3, 0.01, 1.0)},
        {"a comb of 50 teeth and a slanted bar across them", comb, {{-1, 5}, {51.5, 14}, {51.5, 15.5}, {-1, 6.5}}},
        {"a comb of 50 teeth and the same comb a hair higher and half a tooth over",
         comb,
         [&] {
             std::vector<DPT> c = comb;
             for (DPT& q : c) q = DPT{q.x + 0.25, q.y + 3e-6};
             return c;
         }()},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.a = closed(&f.shapes, c.a);
        f.b = closed(&f.shapes, c.b);
        const double area_a = std::fabs(poly_area(c.a)), area_b = std::fabs(poly_area(c.b));
        const double inter = boolean_area(c.a, c.b, kInter);
        const double uni = area_a + area_b - inter, a_only = area_a - inter, b_only = area_b - inter;
        ASSERT_GT(inter, 1.0) << c.name;
        ASSERT_GT(std::min(a_only, b_only), 1.0) << c.name;
        for (bool swapped : {false, true}) {
            const ENODE* first = swapped ? f.b : f.a;
            const ENODE* second = swapped ? f.a : f.b;
            const double first_only = swapped ? b_only : a_only, second_only = swapped ? a_only : b_only;
            const std::string what = std::string(c.name) + (swapped ? ", swapped" : "");
            EXPECT_EQ(weld_outlines_cross(first, second), 1) << what;
            const struct {
                int mode;
                double want;
            } modes[] = {{WELD_OR, uni}, {WELD_AND, inter}, {WELD_XOR, first_only}, {WELD_CUT, second_only}};
            for (const auto& m : modes) {
                EHEAD res{};
                ASSERT_EQ(weld_two_outlines(&res, first, second, m.mode), 1) << what << ", mode " << m.mode;
                double got = 0.0, largest = 0.0;
                for (ENODE* e = res.first; e; e = e->next) {
                    EXPECT_TRUE(e->flags & EF_CLOSED) << what;
                    const double a = std::fabs(pline_area(as_pline(e)));
                    got += a;
                    largest = std::max(largest, a);
                }
                if (m.mode == WELD_OR) got = 2 * largest - got;
                EXPECT_NEAR(got, m.want, 2e-3) << what << ", mode " << m.mode;
                ehead_free(&res);
            }
        }
    }
}

// Offsets of islands as the pockets grow them (corners rounded by the tool
// radius) where they meet exactly: two rectangles sharing a side, grown by
// the same radius, meet on one corner circle and along one bottom line (the
// outlines pass through each other where a line runs on into an arc
// tangent to it, a point no pair of segments gives as a crossing); an
// island on the wall grown by the tool radius runs along the plate shrunk
// by it.  The modes the pockets unite and cut with give the reference area
// and bound their region on the raster, in both orders.
TEST(WeldTest, GrownIslandsMeetingOnOneArcAndOneLineWeldSoundly) {
    const std::vector<PairCase> cases = {
        {"rectangles sharing a side, grown by 0.5",
         [](Fixture& f) {
             f.a = rounded_rect(&f.shapes, 2.5, 18.5, 9.5, 27.5, 0.5);
             f.b = rounded_rect(&f.shapes, 8.5, 18.5, 17.5, 25.5, 0.5);
         }},
        {"island on the top wall grown by 1, and the plate shrunk by 1",
         [](Fixture& f) {
             f.a = rect(&f.shapes, -4, -2, 16, 39);
             f.b = rounded_rect(&f.shapes, 6, 29, 18, 39, 1);
         }},
    };
    for (const PairCase& c : cases) {
        Fixture f;
        c.make(f);
        // The overlap from the reference; the rest from the exact areas.
        const double area_a = std::fabs(pline_area(as_pline(f.a))), area_b = std::fabs(pline_area(as_pline(f.b)));
        const double inter = boolean_area(flatten_entity(f.a, 1024), flatten_entity(f.b, 1024), kInter);
        for (bool swapped : {false, true}) {
            const ENODE* first = swapped ? f.b : f.a;
            const ENODE* second = swapped ? f.a : f.b;
            const double in_first = swapped ? area_b : area_a, in_second = swapped ? area_a : area_b;
            const struct {
                int mode;
                double want;
            } modes[] = {{WELD_OR, in_first + in_second - inter},
                         {WELD_AND, inter},
                         {WELD_XOR, in_first - inter},
                         {WELD_CUT, in_second - inter}};
            for (const auto& m : modes) {
                SCOPED_TRACE(std::string(c.name) + (swapped ? ", swapped" : "") + ", mode " + std::to_string(m.mode));
                const double want = m.want;
                EHEAD res{};
                EXPECT_EQ(weld_two_outlines(&res, first, second, m.mode), 1);
                double got = 0;
                for (ENODE* e = res.first; e; e = e->next) got += std::fabs(pline_area(as_pline(e)));
                EXPECT_NEAR(got, want, 2e-3);
                if (m.mode == WELD_OR) {
                    EXPECT_EQ(res.no, 1);  // neither union encloses a gap
                }
                EXPECT_TRUE(weld_sound(first, second, m.mode, res));
                ehead_free(&res);
            }
        }
    }
}

// The area a mode's parts cover for two convex polygons (counter-clockwise),
// from their areas and the area of their overlap clipped exactly.
double convex_mode_area(const Poly& a, const Poly& b, const std::vector<Op>& parts) {
    const double inter = std::fabs(poly_area(clip_convex(a, b)));
    const double only_a = std::fabs(poly_area(a)) - inter, only_b = std::fabs(poly_area(b)) - inter;
    double area = 0;
    for (const Op& op : parts) area += (op(true, true) ? inter : 0) + (op(true, false) ? only_a : 0) + (op(false, true) ? only_b : 0);
    return area;
}

// A square lying in the corner of another, sharing two of its edges (and
// one along a whole edge): each mode gives its region whichever shape comes
// first.
TEST(WeldTest, SquareInTheCornerOfAnotherWeldsAlikeInBothOrders) {
    const std::vector<PairCase> cases = {
        {"square in the lower left corner",
         [](Fixture& f) {
             f.a = rect(&f.shapes, 0, 0, 10, 10);
             f.b = rect(&f.shapes, 0, 0, 4, 4);
         }},
        {"square in the upper right corner, clockwise",
         [](Fixture& f) {
             f.a = rect(&f.shapes, 0, 0, 10, 10);
             f.b = cw_rect(&f.shapes, 6, 6, 10, 10);
         }},
        {"clockwise square in the lower right corner of a clockwise one",
         [](Fixture& f) {
             f.a = cw_rect(&f.shapes, 0, 0, 10, 10);
             f.b = cw_rect(&f.shapes, 7, 0, 10, 3);
         }},
        {"square along a whole edge",
         [](Fixture& f) {
             f.a = rect(&f.shapes, 0, 0, 10, 10);
             f.b = rect(&f.shapes, 0, 0, 10, 4);
         }},
    };
    for (const PairCase& c : cases) {
        Fixture f;
        c.make(f);
        Poly pa = flatten_entity(f.a), pb = flatten_entity(f.b);
        if (poly_area(pa) < 0) std::reverse(pa.begin(), pa.end());
        if (poly_area(pb) < 0) std::reverse(pb.begin(), pb.end());
        for (const ModeCase& mc : kModes) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mc.mode));
            for (int order = 0; order < 2; ++order) {
                const ENODE* first = order == 0 ? f.a : f.b;
                const ENODE* second = order == 0 ? f.b : f.a;
                const double want = convex_mode_area(order == 0 ? pa : pb, order == 0 ? pb : pa, mc.parts);
                EHEAD res{};
                EXPECT_EQ(weld_two_outlines(&res, first, second, mc.mode), 1) << "order " << order;
                double got = 0.0;
                for (ENODE* e = res.first; e; e = e->next) got += std::fabs(pline_area(as_pline(e)));
                EXPECT_NEAR(got, want, 1e-6) << "order " << order;
                EXPECT_TRUE(weld_sound(first, second, mc.mode, res)) << "order " << order;
                ehead_free(&res);
            }
        }
    }
}

// Seeded pairs of rectangles that share edges or points: one in a corner of
// the other (two shared edges), one along a wall inside, side by side
// sharing part of an edge, corner to corner, a corner on an edge; either
// way round, starting at any corner, upright or turned.  In every mode each
// order gives the same answer, and where the weld is made, the mode's area.
// MV_WELD_PAIRS sets the number of pairs.
TEST(WeldTest, RectanglesSharingEdgesAndPointsWeldAlikeInBothOrders) {
    const char* env = std::getenv("MV_WELD_PAIRS");
    const int pairs = env && std::atoi(env) > 0 ? std::atoi(env) : 40;
    std::mt19937 rng(1110603u);
    std::uniform_real_distribution<double> u(0, 1);
    auto grid = [&](double lo, double hi) { return lo + 0.5 * std::floor(u(rng) * (hi - lo) * 2); };
    int failed = 0, welded = 0, apart = 0;
    for (int k = 0; k < pairs; ++k) {
        // Rectangles as corner lists in a local frame.
        const double W = grid(4, 20), H = grid(4, 20);
        std::vector<DPT> a = {{0, 0}, {W, 0}, {W, H}, {0, H}}, b;
        const int family = k % 5;
        const double w = grid(1, W - 0.5), h = grid(1, H - 0.5);
        switch (family) {
        case 0: {  // in a corner
            const int c = static_cast<int>(u(rng) * 4);
            double x0 = c == 1 || c == 2 ? W - w : 0, y0 = c >= 2 ? H - h : 0;
            b = {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
            break;
        }
        case 1: {  // along the bottom wall inside
            double x0 = grid(0.5, W - w);
            b = {{x0, 0}, {x0 + w, 0}, {x0 + w, h}, {x0, h}};
            break;
        }
        case 2: {  // side by side, sharing part of the right edge
            double y0 = grid(-h + 0.5, H - 0.5);
            b = {{W, y0}, {W + w, y0}, {W + w, y0 + h}, {W, y0 + h}};
            break;
        }
        case 3:  // corner to corner
            b = {{W, H}, {W + w, H}, {W + w, H + h}, {W, H + h}};
            break;
        default: {  // on the top edge, sharing part of it
            double x0 = grid(0.5, W - 0.5);
            b = {{x0, H}, {x0 + w, H}, {x0 + w, H + h}, {x0, H + h}};
            break;
        }
        }
        const double turn = u(rng) < 0.5 ? 0.0 : u(rng) * 2 * GEOM_PI;
        const DPT at{grid(-50, 50), grid(-50, 50)};
        auto place = [&](std::vector<DPT> v) {
            if (u(rng) < 0.5) std::reverse(v.begin(), v.end());
            std::rotate(v.begin(), v.begin() + static_cast<long>(u(rng) * 4), v.end());
            for (DPT& q : v)
                q = DPT{at.x + q.x * std::cos(turn) - q.y * std::sin(turn), at.y + q.x * std::sin(turn) + q.y * std::cos(turn)};
            return v;
        };
        Fixture f;
        std::vector<DPT> va = place(a), vb = place(b);
        f.a = poly(&f.shapes, {va[0], va[1], va[2], va[3]});
        f.b = poly(&f.shapes, {vb[0], vb[1], vb[2], vb[3]});
        as_pline(f.a)->flags |= EF_CLOSED;
        as_pline(f.b)->flags |= EF_CLOSED;
        Poly pa = flatten_entity(f.a), pb = flatten_entity(f.b);
        if (poly_area(pa) < 0) std::reverse(pa.begin(), pa.end());
        if (poly_area(pb) < 0) std::reverse(pb.begin(), pb.end());
        std::ostringstream what;
        what.precision(17);
        what << "pair " << k << " family " << family << ": " << dump(as_pline(f.a)) << " with " << dump(as_pline(f.b));
        for (const ModeCase& mc : kModes) {
            const int mode = mc.mode;
            int r[2];
            double got[2] = {0, 0}, want[2] = {0, 0};
            bool sound[2] = {true, true};
            for (int order = 0; order < 2; ++order) {
                const ENODE* first = order == 0 ? f.a : f.b;
                const ENODE* second = order == 0 ? f.b : f.a;
                const int m = mode;
                want[order] = convex_mode_area(order == 0 ? pa : pb, order == 0 ? pb : pa, mc.parts);
                EHEAD res{};
                r[order] = weld_two_outlines(&res, first, second, m);
                for (ENODE* e = res.first; e; e = e->next) got[order] += std::fabs(pline_area(as_pline(e)));
                // The raster check of the region for the first pairs; the
                // areas for all.
                if (k < 8) sound[order] = weld_sound(first, second, m, res);
                ehead_free(&res);
            }
            // Rectangles sharing part of an edge are welded; ones that
            // touch at a corner only may be left alone, alike in both orders.
            bool ok = r[0] == r[1] && (r[0] == 1 || (r[0] == 0 && family == 3));
            for (int order = 0; order < 2 && ok; ++order)
                if (r[order] == 1) ok = sound[order] && std::fabs(got[order] - want[order]) <= 1e-6 * W * H;
            if (r[0] == 1)
                ++welded;
            else
                ++apart;
            if (!ok && ++failed <= 10)
                ADD_FAILURE() << what.str() << ", mode " << mode << ": " << r[0] << "/" << r[1] << " areas " << got[0] << "/"
                              << got[1] << " want " << want[0] << "/" << want[1];
        }
    }
    EXPECT_EQ(failed, 0) << "of " << pairs * 9 << " welds, " << welded << " made, " << apart << " left apart";
}

}  // namespace

// A vertex a few micrometres past the other outline, where its path turns
// by a degree at most and crosses that outline once nearby at a clear
// angle, is put where the path crosses: every piece of the weld lies on one
// of the outlines, but for the side beyond the crossing, which moves by the
// slide times the sine of the turn (2e-7 here).  Moved to its foot on the
// other outline, the vertex shifted both its sides by 2.7e-6 to 4.9e-6 (an
// arc, keeping its radius, turned about its far end), and a pocket's
// region, welded from an island's and a frame's offsets, came 5.7e-6
// nearer the island than the tool radius.
TEST(WeldTest, VertexAHairPastAClearPassageStaysOnItsOwnPath) {
    auto along = [](DPT p, double deg, double len) {
        return DPT{p.x + len * std::cos(deg * GEOM_PI / 180), p.y + len * std::sin(deg * GEOM_PI / 180)};
    };
    const std::vector<PairCase> cases = {
        {"sides turning 1 degree at a vertex 6e-6 above the side, crossing it at 30 degrees",
         [&](Fixture& f) {
             const DPT v{0, 5 + 6e-6};
             f.a = poly(&f.shapes, {along(v, 210, 10), v, along(v, 31, 6), {6, -2}});
             f.b = poly(&f.shapes, {{-10, -5}, {10, -5}, {10, 5}, {-10, 5}});
         }},
        {"an arc and a smaller one tangent to it at a vertex 6.3e-6 above the side, crossing it at 25 degrees",
         [&](Fixture& f) {
             // Both turn clockwise; the vertex's tangent runs at 25 degrees.
             const DPT v{0.3, 5 + 6.3e-6};
             const double r1 = 0.5146, r2 = 0.2877;
             const DPT c1 = along(v, 25 - 90, r1), c2 = along(v, 25 - 90, r2);
             const DPT from = along(c1, 115 + 40, r1), to = along(c2, 115 - 60, r2);
             PNODE* p = new_pline(&f.shapes, from, from);
             CREAT_SET_PARC(p, ET_ARC_CW, v, c1);
             CREAT_SET_PARC(p, ET_ARC_CW, to, c2);
             CREAT_SET_PLINE(p, (DPT{0.6, 3}));
             CREAT_SET_PLINE(p, from);
             p->flags |= EF_CLOSED;
             f.a = p;
             f.b = poly(&f.shapes, {{-10, -5}, {10, -5}, {10, 5}, {-10, 5}});
         }},
        {"two arcs meeting 1 degree apart at a vertex 4e-6 outside an arc of radius 70, crossing it at 30 degrees",
         [&](Fixture& f) {
             // The frame: a circle of radius 70 about the origin; the
             // vertex 4e-6 outside it at the top.
             const DPT v{0, 70 + 4e-6};
             const double r = 3;
             const DPT c1 = along(v, 210 - 90, r), c2 = along(v, 211 - 90, r);
             PNODE* p = new_pline(&f.shapes, along(c1, 300 + 45, r), along(c1, 300 + 45, r));
             CREAT_SET_PARC(p, ET_ARC_CW, v, c1);
             CREAT_SET_PARC(p, ET_ARC_CW, along(c2, 301 - 60, r), c2);
             CREAT_SET_PLINE(p, along(c1, 300 + 45, r));
             p->flags |= EF_CLOSED;
             f.a = p;
             f.b = circle(&f.shapes, 0, 0, 70);
         }},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.make(f);
        oracle::Boundary walls = oracle::boundary_of(f.a);
        oracle::append(walls, oracle::boundary_of(f.b));
        const oracle::Distance on(walls);
        for (bool swapped : {false, true}) {
            const ENODE* first = swapped ? f.b : f.a;
            const ENODE* second = swapped ? f.a : f.b;
            for (int mode : {WELD_OR, WELD_AND, WELD_XOR, WELD_CUT}) {
                SCOPED_TRACE(::testing::Message() << "mode " << mode << (swapped ? " swapped" : ""));
                EHEAD res{};
                ASSERT_EQ(weld_two_outlines(&res, first, second, mode), 1);
                EXPECT_TRUE(weld_sound(first, second, mode, res));
                double worst = 0;
                DPT at{};
                for (const oracle::Piece& p : oracle::boundary_of(res))
                    for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
                        const DPT q = oracle::piece_point(p, t);
                        if (on(q) > worst) worst = on(q), at = q;
                    }
                EXPECT_LE(worst, 3e-7) << "a piece leaves both outlines by " << worst << " at (" << at.x << ", " << at.y << ")";
                ehead_free(&res);
            }
        }
    }
}

// Near-coincident outlines, their vertices 1.5e-5 to 3e-5 apart, a hair
// beyond the distance the weld puts a vertex onto the other outline: a
// square and the same square with its vertices moved (all out, all in,
// alternately, each its own way), a circle and polygons close to it (on
// it with chords a hair inside, a hair outside it, alternately), upright
// or turned, at the origin or far out.  The weld's answer must not depend
// on the order of its inputs: the union and the intersection (single and
// together), and the differences both ways, give the same answer either
// way round; where the weld is made, its outlines bound the mode's region
// and its area lies within the perimeter times 3e-5 of what the shapes
// give.  MV_NEAR_PAIRS sets the number of pairs of each kind (4), MV_NEAR_SEED
// the seed.
TEST(WeldTest, NearCoincidentOutlinesWeldAlikeInBothOrders) {
    const char* env = std::getenv("MV_NEAR_PAIRS");
    const int per_kind = env && std::atoi(env) > 0 ? std::atoi(env) : 4;
    const char* seed = std::getenv("MV_NEAR_SEED");
    std::mt19937 rng(seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 5521337u);
    std::uniform_real_distribution<double> u(0, 1);
    auto apart = [&]() { return 1.5e-5 + 1.5e-5 * u(rng); };
    struct Kind {
        const char* name;
        std::function<void(Fixture&, const std::function<DPT(DPT)>&)> make;
    };
    auto polygon = [](EHEAD* h, const std::vector<DPT>& v) {
        PNODE* p = new_pline(h, v[0], v[0]);
        for (size_t i = 1; i <= v.size(); ++i) CREAT_SET_PLINE(p, v[i % v.size()]);
        p->flags |= EF_CLOSED;
        return p;
    };
    // A square of side 10 about the origin, its vertices moved by way(i).
    auto squares = [&](Fixture& f, const std::function<DPT(DPT)>& place, const std::function<DPT(int, DPT)>& move) {
        const DPT c[4] = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
        std::vector<DPT> a, b;
        for (int i = 0; i < 4; ++i) {
            a.push_back(place(c[i]));
            const DPT m = move(i, c[i]);
            b.push_back(place(DPT{c[i].x + m.x, c[i].y + m.y}));
        }
        f.a = polygon(&f.shapes, a);
        f.b = polygon(&f.shapes, b);
    };
    auto diagonal = [&](DPT c, double by) {
        const double l = std::hypot(c.x, c.y);
        return DPT{c.x / l * by, c.y / l * by};
    };
    // A circle of radius rc and a polygon of n vertices at the radius r(i).
    auto round = [&](Fixture& f, const std::function<DPT(DPT)>& place, double rc, int n,
                     const std::function<double(int)>& r) {
        const DPT c = place(DPT{0, 0});
        f.a = new_circle(&f.shapes, c, rc);
        std::vector<DPT> v;
        const double phase = 2 * GEOM_PI * u(rng);
        for (int i = 0; i < n; ++i) {
            const double t = phase + 2 * GEOM_PI * i / n;
            v.push_back(place(DPT{r(i) * std::cos(t), r(i) * std::sin(t)}));
        }
        f.b = polygon(&f.shapes, v);
    };
    const std::vector<Kind> kinds = {
        {"square and the square with every vertex moved out",
         [&](Fixture& f, auto& place) { squares(f, place, [&](int, DPT c) { return diagonal(c, apart()); }); }},
        {"square and the square with every vertex moved in",
         [&](Fixture& f, auto& place) { squares(f, place, [&](int, DPT c) { return diagonal(c, -apart()); }); }},
        {"square and the square with its vertices moved out and in by turns",
         [&](Fixture& f, auto& place) {
             squares(f, place, [&](int i, DPT c) { return diagonal(c, i % 2 ? apart() : -apart()); });
         }},
        {"square and the square with each vertex moved its own way",
         [&](Fixture& f, auto& place) {
             squares(f, place, [&](int, DPT) {
                 const double t = 2 * GEOM_PI * u(rng), by = apart();
                 return DPT{by * std::cos(t), by * std::sin(t)};
             });
         }},
        {"circle and a polygon on it whose chords lie a hair inside",
         [&](Fixture& f, auto& place) { round(f, place, 5, 1024, [](int) { return 5.0; }); }},
        {"circle r 0.1 and a polygon on it whose chords lie a hair inside",
         [&](Fixture& f, auto& place) { round(f, place, 0.1, 160, [](int) { return 0.1; }); }},
        // Crossing at every side, more often than the weld takes crossings
        // on the circle: the weld cannot be made, whichever comes first.
        {"circle and a polygon a hair outside it",
         [&](Fixture& f, auto& place) {
             const double by = apart();
             round(f, place, 5, 720 + 8 * static_cast<int>(40 * u(rng)), [&](int) { return 5.0 + by; });
         }},
        {"circle r 0.2 and a polygon a hair outside it",
         [&](Fixture& f, auto& place) {
             const double by = apart();
             round(f, place, 0.2, 200 + static_cast<int>(50 * u(rng)), [&](int) { return 0.2 + by; });
         }},
        {"circle and a polygon whose vertices lie a hair outside and inside by turns",
         [&](Fixture& f, auto& place) {
             const double by = apart();
             round(f, place, 5, 2048, [&](int i) { return 5.0 + (i % 2 ? by : -by); });
         }},
        {"circle r 0.1 and a polygon whose vertices lie a hair outside and inside by turns",
         [&](Fixture& f, auto& place) {
             const double by = apart();
             round(f, place, 0.1, 200, [&](int i) { return 0.1 + (i % 2 ? by : -by); });
         }},
    };
    int failed = 0, welded = 0;
    for (const Kind& kind : kinds) {
        int answers[3] = {0, 0, 0};  // could not, apart, welded
        for (int k = 0; k < per_kind; ++k) {
            const double turn = k % 2 ? 2 * GEOM_PI * u(rng) : 0.0;
            const DPT at = k % 3 == 2 ? DPT{2000 * u(rng) - 1000, 2000 * u(rng) - 1000} : DPT{0, 0};
            const std::function<DPT(DPT)> place = [&](DPT p) {
                return DPT{at.x + p.x * std::cos(turn) - p.y * std::sin(turn), at.y + p.x * std::sin(turn) + p.y * std::cos(turn)};
            };
            Fixture f;
            kind.make(f, place);
            SCOPED_TRACE(::testing::Message() << kind.name << ", pair " << k << ", turned " << turn << ", at " << at.x << ", "
                                              << at.y);
            double area_a = 0, perimeter = 0;
            for (const oracle::Piece& p : oracle::boundary_of(f.a)) perimeter += oracle::piece_length(p);
            area_a = std::fabs(oracle::signed_area(oracle::boundary_of(f.a)));
            const double tol = perimeter * 3.5e-5;
            // Each mode with the one that gives the same region the other
            // way round.
            const struct {
                int mode, swapped;
                double area;  // about, as a share of the first's area
            } pairs[] = {{WELD_OR, WELD_OR, 1},       {WELD_AND, WELD_AND, 1},  {WELD_OR2, WELD_OR2, 2},
                         {WELD_XOR2, WELD_XOR2, 0},   {WELD_XOR, WELD_CUT, 0},  {WELD_CUT, WELD_XOR, 0}};
            for (const auto& m : pairs) {
                int got[2];
                for (int order = 0; order < 2; ++order) {
                    const ENODE* first = order ? f.b : f.a;
                    const ENODE* second = order ? f.a : f.b;
                    const int mode = order ? m.swapped : m.mode;
                    EHEAD res{};
                    got[order] = weld_two_outlines(&res, first, second, mode);
                    if (got[order] == 1) {
                        ++welded;
                        const ::testing::AssertionResult sound = weld_sound(first, second, mode, res);
                        double area = 0;
                        for (ENODE* e = res.first; e; e = e == res.last ? nullptr : e->next)
                            area += std::fabs(oracle::signed_area(oracle::boundary_of(e)));
                        const bool ok = sound && std::fabs(area - m.area * area_a) <= (m.area > 0 ? m.area : 1) * tol;
                        if (!ok) {
                            ++failed;
                            ADD_FAILURE() << "mode " << mode << (order ? ", the other way round" : "") << ": area " << area
                                          << ", want " << m.area * area_a << " within " << tol << "; " << sound.message()
                                          << (f.b->type == ET_PLINE && as_pline(f.b)->segs.no < 10 ? "\n" + dump(as_pline(f.b)) : "")
                                          << (f.a->type == ET_PLINE ? "\n" + dump(as_pline(f.a)) : "");
                        }
                    }
                    ehead_free(&res);
                }
                if (got[0] != got[1]) {
                    ++failed;
                    ADD_FAILURE() << "mode " << m.mode << " answers " << got[0] << ", mode " << m.swapped
                                  << " the other way round " << got[1];
                }
                for (int g : got)
                    if (g >= -1 && g <= 1) ++answers[g + 1];
            }
        }
        std::printf("%s: %d welded, %d apart, %d could not\n", kind.name, answers[2], answers[1], answers[0]);
    }
    EXPECT_EQ(failed, 0);
    EXPECT_GT(welded, 0);
}

// Outlines crossing by 1e-5, a hair past the distance the weld puts a
// vertex onto the other outline: a rim (a circle or a rectangle) and a hole
// near it (a circle, a square, a rounded square or an oval, 0, 1e-7, 1e-6,
// 1e-5 or an ordinary gap from it) grown by the program's offset through
// the rim by 1e-5 (or a hair more); and two holes side by side
// whose outlines, one or both grown, overlap by as much.  Upright or
// turned, at the origin or far out.  Every mode in both orders: welded in
// both, never declined (the oracle places every such pair), or where they
// cross by the snap distance itself, found not crossing in both; where
// welded, the outlines bound the mode's region, every point
// of them lies on one of the two within the snap, and their areas add up
// to what the pair gives within the perimeter times 3.5e-5.
// MV_CROSSING_PAIRS sets the number of pairs (40), MV_CROSSING_FIRST the
// first.
namespace {

enum class HoleKind { Circle, Square, Rounded, Oval };

struct CrossingPair {
    int index = 0;
    bool two_holes = false;
    bool rect_rim = false;
    HoleKind kind = HoleKind::Circle, other = HoleKind::Circle;
    double gap = 0, by = 1e-5, turn = 0;
    DPT at{0, 0};
    bool both_grown = false;
    std::string text;
};

// A closed polyline through the vertices, counter-clockwise; arcs where
// bulge centres are given.
PNODE* ccw_outline(EHEAD* h, const std::vector<DPT>& v, const std::vector<int>& arc_after, const std::vector<DPT>& centres) {
    PNODE* p = new_pline(h, v[0], v[0]);
    size_t a = 0;
    for (size_t i = 1; i <= v.size(); ++i) {
        const DPT q = v[i % v.size()];
        if (a < arc_after.size() && arc_after[a] == static_cast<int>(i - 1)) {
            CREAT_SET_PARC(p, ET_ARC_CCW, q, centres[a]);
            ++a;
        } else {
            CREAT_SET_PLINE(p, q);
        }
    }
    p->flags |= EF_CLOSED;
    return p;
}

// A hole of the kind about (cx, y0), size its half width, placed.
ENODE* hole_of(EHEAD* h, HoleKind kind, double size, double cx, double y0, const std::function<DPT(DPT)>& place) {
    const double s = size;
    if (kind == HoleKind::Circle) return new_circle(h, place(DPT{cx, y0}), s);
    std::vector<DPT> v;
    std::vector<int> arcs;
    std::vector<DPT> cs;
    if (kind == HoleKind::Square) {
        v = {{cx - s, y0 - s}, {cx + s, y0 - s}, {cx + s, y0 + s}, {cx - s, y0 + s}};
    } else if (kind == HoleKind::Rounded) {
        const double rc = 0.3 * s;
        v = {{cx - s + rc, y0 - s}, {cx + s - rc, y0 - s}, {cx + s, y0 - s + rc}, {cx + s, y0 + s - rc},
             {cx + s - rc, y0 + s}, {cx - s + rc, y0 + s}, {cx - s, y0 + s - rc}, {cx - s, y0 - s + rc}};
        arcs = {1, 3, 5, 7};
        cs = {{cx + s - rc, y0 - s + rc}, {cx + s - rc, y0 + s - rc}, {cx - s + rc, y0 + s - rc}, {cx - s + rc, y0 - s + rc}};
    } else {
        // An oval standing up, its flat sides at x = cx -+ s, its ends
        // half circles.
        const double a = 1.7 * s;
        v = {{cx + s, y0 - a}, {cx + s, y0 + a}, {cx - s, y0 + a}, {cx - s, y0 - a}};
        arcs = {1, 3};
        cs = {{cx, y0 + a}, {cx, y0 - a}};
    }
    for (DPT& q : v) q = place(q);
    for (DPT& q : cs) q = place(q);
    return ccw_outline(h, v, arcs, cs);
}

// The program's offset of a hole grown by d: one closed outline.
ENODE* grown(EHEAD* h, const ENODE* hole, double d) {
    if (hole->type == ET_CIRCLE) return new_circle(h, as_circle(hole)->cp, as_circle(hole)->rad + d);
    EHEAD out;
    ehead_init(&out);
    const int was = oft_corner_arc;
    oft_corner_arc = 1;
    offset_entity(&out, as_pline(hole), OFT_RIGHT, d, nullptr);
    oft_corner_arc = was;
    if (out.no != 1) {
        ehead_free(&out);
        return nullptr;
    }
    ENODE* e = out.first;
    ehead_unlink(&out, e);
    ehead_append(h, e);
    return e;
}

bool crossing_pair(int index, Fixture& f, CrossingPair* j) {
    std::mt19937 rng(static_cast<unsigned>(15485863u * static_cast<unsigned>(index) + 7u));
    std::uniform_real_distribution<double> u(0, 1);
    auto pick = [&](int n) { return static_cast<int>(u(rng) * n) % n; };
    j->index = index;
    static const double gaps[] = {0, 1e-7, 1e-6, 1e-5};
    j->gap = pick(5) < 4 ? gaps[pick(4)] : std::round((0.05 + 2 * u(rng)) * 1e3) / 1e3;
    static const double bys[] = {1e-5, 1e-5, 1e-5, 1.1e-5, 2e-5};
    j->by = bys[pick(5)];
    j->two_holes = pick(3) == 0;
    j->rect_rim = !j->two_holes && pick(3) == 0;
    j->kind = static_cast<HoleKind>(pick(4));
    j->other = static_cast<HoleKind>(pick(4));
    j->both_grown = j->two_holes && pick(2) == 0;
    j->turn = pick(2) ? 2 * GEOM_PI * u(rng) : 0.0;
    j->at = pick(3) == 2 ? DPT{std::round((2000 * u(rng) - 1000) * 1e3) / 1e3, std::round((2000 * u(rng) - 1000) * 1e3) / 1e3}
                         : DPT{0, 0};
    const double turn = j->turn;
    const DPT at = j->at;
    const std::function<DPT(DPT)> place = [=](DPT p) {
        return DPT{at.x + p.x * std::cos(turn) - p.y * std::sin(turn), at.y + p.x * std::sin(turn) + p.y * std::cos(turn)};
    };
    const double size = std::round((0.5 + 4 * u(rng)) * 1e3) / 1e3;
    static const char* names[] = {"circle", "square", "rounded square", "oval"};
    std::ostringstream t;
    t.precision(17);
    EHEAD scratch;
    ehead_init(&scratch);
    if (!j->two_holes) {
        // The rim about the origin, the hole gap from its right.
        const double rim = std::round((size * 3 + 1 + 20 * u(rng)) * 1e3) / 1e3;
        f.a = j->rect_rim ? static_cast<ENODE*>(ccw_outline(&f.shapes, {place({-rim, -rim}), place({rim, -rim}), place({rim, rim}),
                                                                          place({-rim, rim})},
                                                            {}, {}))
                          : static_cast<ENODE*>(new_circle(&f.shapes, place({0, 0}), rim));
        // Its centre on +x where its farthest point from the rim's centre
        // (or its right side, in a square rim) lies gap inside the rim.
        const double far = rim - j->gap, rc = 0.3 * size, a = 1.7 * size;
        double cx = far - size;
        if (!j->rect_rim) {
            if (j->kind == HoleKind::Square) cx = std::sqrt(far * far - size * size) - size;
            if (j->kind == HoleKind::Rounded) cx = std::sqrt((far - rc) * (far - rc) - (size - rc) * (size - rc)) - size + rc;
            if (j->kind == HoleKind::Oval) cx = std::sqrt((far - size) * (far - size) - a * a);
        } else if (j->kind == HoleKind::Oval) {
            cx = far - size;
        }
        const ENODE* hole = hole_of(&scratch, j->kind, size, cx, 0, place);
        f.b = grown(&f.shapes, hole, j->gap + j->by);
        t << (j->rect_rim ? "square rim " : "rim circle r ") << rim << " and a " << names[static_cast<int>(j->kind)] << " hole "
          << size << " " << j->gap << " from it grown by " << j->gap + j->by;
    } else {
        // Two holes gap apart across x = 0, one or both grown.
        const ENODE* left = hole_of(&scratch, j->kind, size, -j->gap / 2 - size, 0, place);
        const double size2 = std::round((0.5 + 4 * u(rng)) * 1e3) / 1e3;
        // Flat sides facing each other meet a little off the axis.
        const double y0 = j->kind != HoleKind::Circle && j->other != HoleKind::Circle ? 0.3 * size : 0;
        const ENODE* right = hole_of(&scratch, j->other, size2, j->gap / 2 + size2, y0, place);
        const double d = j->gap + j->by;
        f.a = j->both_grown ? grown(&f.shapes, left, d / 2) : grown(&f.shapes, left, d);
        f.b = j->both_grown ? grown(&f.shapes, right, d / 2) : copy_enode(&f.shapes, right);
        t << "a " << names[static_cast<int>(j->kind)] << " hole " << size << " and a " << names[static_cast<int>(j->other)]
          << " hole " << size2 << " " << j->gap << " apart, " << (j->both_grown ? "both grown by half of " : "the first grown by ")
          << d;
    }
    ehead_free(&scratch);
    t << ", turned " << turn << ", at " << at.x << ", " << at.y;
    j->text = t.str();
    return f.a && f.b;
}

}  // namespace

namespace {

// Welds pair k in every mode both ways round and judges what comes out;
// the number of modes that went wrong.
int crossing_pair_faults(int k, int* welds, int* declined) {
    int failed = 0;
    Fixture f;
    CrossingPair j;
    if (!crossing_pair(k, f, &j)) {
        ADD_FAILURE() << "pair " << k << ": the offset made no single outline; " << j.text;
        return 1;
    }
    SCOPED_TRACE(::testing::Message() << "pair " << k << ": " << j.text);
    double perimeter = 0;
    for (const ENODE* e : {f.a, f.b})
        for (const oracle::Piece& p : oracle::boundary_of(e)) perimeter += oracle::piece_length(p);
    const double tol = perimeter * 3.5e-5;
    const double area_a = std::fabs(oracle::signed_area(oracle::boundary_of(f.a)));
    const double area_b = std::fabs(oracle::signed_area(oracle::boundary_of(f.b)));
    oracle::Boundary ab = oracle::boundary_of(f.a);
    oracle::append(ab, oracle::boundary_of(f.b));
    const oracle::Distance to_src(ab);
    for (int mode = WELD_OR; mode <= WELD_CUT_CUT2; ++mode) {
        int got[2];
        for (int order = 0; order < 2; ++order) {
            const ENODE* first = order ? f.b : f.a;
            const ENODE* second = order ? f.a : f.b;
            // The areas of the first and the second, and of their
            // overlap: all the hole where it lies in the rim, a hair's
            // sliver where two holes meet.
            const double fa = order ? area_b : area_a, sa = order ? area_a : area_b;
            const double both = j.two_holes ? 0 : area_b;
            const double want[] = {0, fa + sa - both, both, fa - both, fa + sa, fa + sa - 2 * both, sa - both, fa - both, both, sa};
            EHEAD res{};
            got[order] = weld_two_outlines(&res, first, second, mode);
            if (got[order] == 1) {
                ++*welds;
                const ::testing::AssertionResult sound = weld_sound(first, second, mode, res);
                double area = 0, off = 0;
                for (ENODE* e = res.first; e; e = e == res.last ? nullptr : e->next)
                    area += std::fabs(oracle::signed_area(oracle::boundary_of(e)));
                for (DPT p : oracle::densify(oracle::boundary_of(res), 0.02)) off = std::max(off, to_src(p, 1));
                if (!sound || std::fabs(area - want[mode]) > tol || off > 1.05e-5) {
                    ++failed;
                    ADD_FAILURE() << "mode " << mode << (order ? ", the other way round" : "") << ": area " << area << ", want "
                                  << want[mode] << " within " << tol << "; a point " << off << " off both; "
                                  << sound.message();
                }
            } else {
                ++*declined;
            }
            ehead_free(&res);
        }
        // Crossing by no more than the distance the weld puts a vertex
        // onto the other outline, the two may be taken for touching
        // there (no crossing, nothing made) as well as for crossing,
        // but alike in both orders.
        const bool touching_may_do = j.by <= 1e-5 && got[0] == 0 && got[1] == 0;
        if (got[0] != got[1] || (got[0] != 1 && !touching_may_do)) {
            ++failed;
            ADD_FAILURE() << "mode " << mode << " answers " << got[0] << ", the other way round " << got[1];
        }
    }
    return failed;
}

}  // namespace

TEST(WeldTest, OutlinesCrossingByAHairWeldAlikeInBothOrdersInEveryMode) {
    const int runs = seeded::env_count("MV_CROSSING_PAIRS", 40);
    const int first_pair = seeded::env_count("MV_CROSSING_FIRST", 0);
    int failed = 0, welds = 0, declined = 0;
    for (int k = first_pair; k < first_pair + runs; ++k) failed += crossing_pair_faults(k, &welds, &declined);
    std::printf("%d pairs crossing by a hair, %d welds made, %d declined\n", runs, welds, declined);
    EXPECT_EQ(failed, 0);
}

// Pairs of the run above that went wrong at sharp corners crossing by a
// hair, each for its own reason, always run.
TEST(WeldTest, CornersCrossingByAHairWeldAlikeInBothOrders) {
    struct Row {
        int pair;
        const char* what;
    };
    const Row rows[] = {
        // A rim circle r 22.453 and a square hole 1e-5 from it grown by
        // 2e-5, turned: one end of each corner arc crossing the rim was put
        // onto it, the other slid to the same point along the arc, and the
        // arc became one all the way round; one order declined the weld,
        // the other made crossing outlines.
        {60, "corner arc folded onto its own end"},
        // A square rim and a square hole touching it, grown by 1e-5: both
        // ends of the corner arcs put onto the rim 1e-5 apart, the rim cut
        // at one of them only.  Declined one way round.
        {117, "corner arc ends 1e-5 apart on the rim"},
        {665, "corner arc ends 1e-5 apart on the rim, far out"},
        // A rounded square grown by 1e-5 beside a square touching it, turned:
        // welded one way round and found not crossing the other, as the
        // first outline's vertices put onto the second moved the second's
        // sides nearer the first's other vertices, or not.
        {520, "the order of snapping"},
        // A square hole grown by 1.1e-5 beside an oval 1e-6 off: the corner
        // arcs put along the oval's flat side bulged past it, and the two
        // differences crossed by the bulge.
        {301, "arc shared with a line"},
        {898, "arc shared with a line, two squares"},
        // A square rim and a square hole 1e-5 from it grown by 2e-5, turned,
        // far out: the side along the rim put onto it at its end's foot
        // turned the corner arc to cross the rim again 5e-6 on.
        {405, "side along the rim, corner arc crossing it"},
        // A square hole and a rounded square side by side, both grown by
        // 1e-5: the square's bottom and top sides cross the other's flat
        // side 1e-5 from their ends, which lie a hair past the snap off it.
        // Each crossing was taken for one at the end or not by the last bit
        // of how the point was worked out: welded one way round, found not
        // crossing the other.
        {1788, "crossing 1e-5 from a vertex left off the other outline"},
    };
    int welds = 0, declined = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(crossing_pair_faults(r.pair, &welds, &declined), 0);
    }
    EXPECT_EQ(declined, 0);
}
