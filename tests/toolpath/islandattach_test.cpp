// The island checks on outlines of every segment kind: distances between
// an outline and a small circle, and points inside an outline, against a
// dense flattening of the outline of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/island.h"
#include "core/transform.h"
#include "tests/support/dense_outline.h"
#include "toolpath/islandattach.h"

namespace {

// A contour that owns its shape, as the pockets' trees hold them.
CONTOUR* owned_contour(CHEAD* list, ENODE* shape) {
    CONTOUR* c = new_contour(list);
    contour_from_shape(c, shape);
    c->flags |= CF_OWNS_SOURCE;
    return c;
}

// A closed outline about a centre: corners at rising angles and random
// distances, joined by lines, arcs either way round (bulging in or out by
// up to nearly half their chord) and three- and four-point curves whose
// control points stray up to 0.6 of the chord off it.
PNODE* random_outline(std::mt19937& g, int* kinds_seen) {
    std::uniform_real_distribution<double> u(0, 1);
    const DPT centre{40 * u(g) - 20, 40 * u(g) - 20};
    const int n = 3 + static_cast<int>(g() % 6);
    std::vector<double> angle(n);
    for (double& a : angle) a = 2 * 3.14159265358979323846 * u(g);
    std::sort(angle.begin(), angle.end());
    std::vector<DPT> corner;
    for (double a : angle) {
        const double r = 3 + 7 * u(g);
        corner.push_back(DPT{centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
    PNODE* p = new_pline_at(nullptr, corner[0]);
    for (int i = 0; i < n; ++i) {
        const DPT a = corner[i], b = corner[(i + 1) % n];
        const double L = std::hypot(b.x - a.x, b.y - a.y);
        const DPT nl{-(b.y - a.y) / L, (b.x - a.x) / L};  // left normal
        auto off = [&](double t, double h) { return DPT{a.x + t * (b.x - a.x) + h * nl.x, a.y + t * (b.y - a.y) + h * nl.y}; };
        const int kind = static_cast<int>(g() % 4);
        ++kinds_seen[kind];
        switch (kind) {
        case 0: CREAT_SET_PLINE(p, b); break;
        case 1: {
            // An arc of sagitta h to the side s: clockwise when it bulges to
            // the left of its chord.
            const double h = (0.05 + 0.4 * u(g)) * L, s = g() % 2 ? 1.0 : -1.0;
            const double R = (L * L / 4 + h * h) / (2 * h);
            const DPT c = off(0.5, -s * (R - h));
            CREAT_SET_PARC(p, s > 0 ? ET_ARC_CW : ET_ARC_CCW, b, c);
            break;
        }
        case 2: CREAT_SET_PBEZ3(p, b, off(0.2 + 0.6 * u(g), (1.2 * u(g) - 0.6) * L)); break;
        default:
            CREAT_SET_PBEZ4(p, b, off(u(g) / 2, (1.2 * u(g) - 0.6) * L), off(0.5 + u(g) / 2, (1.2 * u(g) - 0.6) * L));
            break;
        }
    }
    p->flags |= EF_CLOSED;
    measure_entity(p);
    return p;
}

// n random outlines, then a circle, half a circle with its diameter, and a
// whole circle as one arc.
std::vector<ENODE*> outline_set(std::mt19937& g, int n, int* kinds_seen) {
    std::vector<ENODE*> shapes;
    for (int k = 0; k < n; ++k) shapes.push_back(random_outline(g, kinds_seen));
    shapes.push_back(new_circle_xy(nullptr, 1, 2, 3));
    PNODE* p = new_pline_at(nullptr, DPT{0, 0});
    CREAT_SET_PARC(p, ET_ARC_CCW, DPT{4, 0}, DPT{2, 0});
    CREAT_SET_PLINE(p, DPT{0, 0});
    p->flags |= EF_CLOSED;
    measure_entity(p);
    shapes.push_back(p);
    PNODE* q = new_pline_at(nullptr, DPT{5, 1});
    CREAT_SET_PARC(q, ET_ARC_CW, DPT{5, 1}, DPT{3, 1});
    q->flags |= EF_CLOSED;
    measure_entity(q);
    shapes.push_back(q);
    return shapes;
}

std::string where(int outline, DPT p) {
    std::ostringstream s;
    s.precision(12);
    s << "outline " << outline << " at (" << p.x << ", " << p.y << ")";
    return s.str();
}

}  // namespace

// 200 seeded outlines of lines, arcs and curves, each asked about points
// spread over its box and points just off its outline (1e-3 to 1 away).
// The distance from the outline to a circle of radius 1e-3 about the point,
// either way round, is the point's distance to the outline less the radius
// within the 1e-4 the curves' chords may stray; a point more than 3e-4 from
// the outline is inside by the even-odd rule exactly when the flattening
// says so, asked once and through an outline read for many points.
TEST(IslandAttach, RandomOutlinesOfEveryKindMeasureAsTheirDenseFlattening) {
    std::mt19937 g(4031);
    std::uniform_real_distribution<double> u(0, 1);
    constexpr double kCircle = 1e-3;
    constexpr double kChordTol = 1e-4;
    int kinds[4] = {0, 0, 0, 0};
    int measured = 0, tested_inside = 0, inside = 0;
    std::vector<std::string> bad;
    auto fault = [&](const std::string& s) {
        if (bad.size() < 12) bad.push_back(s);
    };
    int faults = 0;
    for (int k = 0; k < 200; ++k) {
        CHEAD list{0, nullptr, nullptr};
        PNODE* shape = random_outline(g, kinds);
        CONTOUR* outline = owned_contour(&list, shape);
        const oracle::DenseOutline dense(shape);
        const std::vector<DPT>& pts = dense.points();
        ASSERT_GE(pts.size(), 4u);
        const double* box = dense.box();
        const ShapeOutline read(shape);
        for (int q = 0; q < 40; ++q) {
            DPT p;
            if (q % 2 == 0) {
                p = DPT{box[0] - 3 + (box[2] - box[0] + 6) * u(g), box[1] - 3 + (box[3] - box[1] + 6) * u(g)};
            } else {
                const size_t i = g() % (pts.size() - 1);
                const double t = u(g);
                const DPT on{pts[i].x + t * (pts[i + 1].x - pts[i].x), pts[i].y + t * (pts[i + 1].y - pts[i].y)};
                const double d = std::pow(10.0, -3 + 3 * u(g)), a = 2 * 3.14159265358979323846 * u(g);
                p = DPT{on.x + d * std::cos(a), on.y + d * std::sin(a)};
            }
            const double d = dense.distance(p);
            if (d > 3 * kChordTol) {
                const bool in = dense.inside(p);
                ++tested_inside;
                inside += in;
                if (point_in_closed_shape(shape, p) != (in ? 1 : 0) || read.contains(p) != in) {
                    ++faults;
                    fault(where(k, p) + ": inside is " + (in ? "true" : "false") + ", distance " + std::to_string(d));
                }
            }
            if (d > kCircle + 1e-3) {
                CONTOUR* dot = owned_contour(&list, new_circle_xy(nullptr, p.x, p.y, kCircle));
                // Asked with a limit just below the answer, the scan runs to
                // its end; boxes (the measured ones, which may fall short of
                // a curve's bulge) farther apart than 2.1 limit answer 10
                // limit at once.
                const double limit = 0.99 * (d - kCircle - kChordTol);
                const double far = 2.1 * limit;
                const bool apart = outline->min_x - dot->max_x > far || dot->min_x - outline->max_x > far ||
                                   outline->min_y - dot->max_y > far || dot->min_y - outline->max_y > far;
                const double want = apart ? 10 * limit : d - kCircle;
                for (bool swapped : {false, true}) {
                    const double got = swapped ? contour_distance(dot, outline, limit)
                                               : contour_distance(outline, dot, limit);
                    ++measured;
                    if (!(std::fabs(got - want) <= kChordTol + 2e-6)) {
                        ++faults;
                        fault(where(k, p) + ": distance " + std::to_string(got) + " where the flattening gives " +
                              std::to_string(want));
                    }
                }
            }
        }
        free_contour_tree(&list);
    }
    std::string all;
    for (const std::string& s : bad) all += s + "\n";
    EXPECT_EQ(faults, 0) << all;
    // Every kind came up often, and both answers were asked of many points.
    for (int kind = 0; kind < 4; ++kind) EXPECT_GT(kinds[kind], 200) << "segment kind " << kind;
    EXPECT_GT(measured, 8000);
    EXPECT_GT(inside, 1000);
    EXPECT_GT(tested_inside - inside, 1000);
}

// An outline read for many points answers exactly as the single test does,
// also for points on and a hair off its segments' ends, at their heights
// and beside them, and over circles and outlines of one or two segments
// (a circle's arc and a line back), where it may pass over runs wholly
// left or right of the point without making their points.
TEST(IslandAttach, OutlineReadForManyPointsAnswersAsTheSingleTest) {
    std::mt19937 g(977);
    std::uniform_real_distribution<double> u(0, 1);
    int kinds[4] = {0, 0, 0, 0};
    const std::vector<ENODE*> shapes = outline_set(g, 150, kinds);
    int faults = 0, asked = 0;
    std::vector<std::string> bad;
    for (size_t k = 0; k < shapes.size(); ++k) {
        const ENODE* shape = shapes[k];
        const ShapeOutline read(shape);
        std::vector<DPT> probes;
        const ENODE* e = shape->type == ET_PLINE ? as_pline(shape)->segs.first : nullptr;
        for (int i = 0; e && i < as_pline(shape)->segs.no; ++i, e = e->next) {
            const DPT a = as_seg(e)->sp;
            for (double dx : {0.0, -1e-12, 1e-12, -1e-7, 1e-7, -0.3, 0.3, -5.0, 5.0})
                for (double dy : {0.0, -1e-12, 1e-12, 1e-7}) probes.push_back(DPT{a.x + dx, a.y + dy});
        }
        const float* box = shape->type == ET_PLINE ? as_pline(shape)->box : nullptr;
        const double x0 = box ? box[0] : -3, y0 = box ? box[1] : -2, x1 = box ? box[2] : 5, y1 = box ? box[3] : 6;
        for (int q = 0; q < 200; ++q)
            probes.push_back(DPT{x0 - 1 + (x1 - x0 + 2) * u(g), y0 - 1 + (y1 - y0 + 2) * u(g)});
        for (DPT p : probes) {
            ++asked;
            const bool one = point_in_closed_shape(shape, p) != 0;
            if (read.contains(p) != one) {
                ++faults;
                if (bad.size() < 8) bad.push_back(where(static_cast<int>(k), p));
            }
        }
    }
    for (ENODE* s : shapes) free_enode(s);
    EXPECT_GT(asked, 20000);
    EXPECT_EQ(faults, 0) << [&] {
        std::string s;
        for (const std::string& b : bad) s += b + "\n";
        return s;
    }();
}

// The box an outline read for many points gives bounds every point it may
// call inside: seeded outlines of every segment kind, circles, half a circle
// on its diameter and a whole circle as one arc.  Points spread round the
// box and a hair outside each of its sides are inside by the single test
// only within the box, and the dense flattening of the outline lies in it.
// MV_OUTLINE_BOX_RUNS outlines (150 by default).
TEST(IslandAttach, OutlineBoxHoldsEveryPointInside) {
    const char* env = std::getenv("MV_OUTLINE_BOX_RUNS");
    const int runs = env ? std::max(1, std::atoi(env)) : 150;
    std::mt19937 g(6113);
    std::uniform_real_distribution<double> u(0, 1);
    int kinds[4] = {0, 0, 0, 0};
    const std::vector<ENODE*> shapes = outline_set(g, runs, kinds);
    int faults = 0, outside = 0, inside = 0;
    std::vector<std::string> bad;
    for (size_t k = 0; k < shapes.size(); ++k) {
        const ENODE* shape = shapes[k];
        const ShapeOutline read(shape);
        // An outline of fewer than three points answers false everywhere
        // and has an empty box: the probes then spread over its own.
        const double* b = read.box();
        const bool empty = !(b[0] <= b[2] && b[1] <= b[3]);
        double own[4] = {-3, -2, 5, 6};
        if (shape->type == ET_PLINE)
            for (int i = 0; i < 4; ++i) own[i] = as_pline(shape)->box[i];
        const double* spread = empty ? own : b;
        const double w = std::max(spread[2] - spread[0], 1.0), h = std::max(spread[3] - spread[1], 1.0);
        std::vector<DPT> probes;
        for (int q = 0; q < 300; ++q)
            probes.push_back(DPT{spread[0] - w + 3 * w * u(g), spread[1] - h + 3 * h * u(g)});
        for (double eps : {1e-12, 1e-9, 1e-6})
            for (int q = 0; q < 10; ++q) {
                const double t = u(g);
                probes.push_back(DPT{spread[0] - eps, spread[1] + t * h});
                probes.push_back(DPT{spread[2] + eps, spread[1] + t * h});
                probes.push_back(DPT{spread[0] + t * w, spread[1] - eps});
                probes.push_back(DPT{spread[0] + t * w, spread[3] + eps});
            }
        for (DPT p : probes) {
            const bool in_box = !empty && p.x >= b[0] && p.x <= b[2] && p.y >= b[1] && p.y <= b[3];
            const bool in = point_in_closed_shape(shape, p) != 0;
            inside += in;
            if (!in_box) ++outside;
            if (in && !in_box) {
                ++faults;
                if (bad.size() < 8) bad.push_back(where(static_cast<int>(k), p) + " inside, outside the box");
            }
        }
        if (shape->type == ET_PLINE && !empty) {
            const oracle::DenseOutline dense(shape);
            for (DPT p : dense.points())
                if (!(p.x >= b[0] - 1e-4 && p.x <= b[2] + 1e-4 && p.y >= b[1] - 1e-4 && p.y <= b[3] + 1e-4)) {
                    ++faults;
                    if (bad.size() < 8) bad.push_back(where(static_cast<int>(k), p) + " on the outline, outside the box");
                }
        }
    }
    for (ENODE* s : shapes) free_enode(s);
    std::printf("%zu outlines: %d points outside their boxes, %d inside the outlines\n", shapes.size(), outside, inside);
    EXPECT_GT(outside, 100);
    EXPECT_GT(inside, 100);
    EXPECT_EQ(faults, 0) << [&] {
        std::string s;
        for (const std::string& x : bad) s += x + "\n";
        return s;
    }();
}
