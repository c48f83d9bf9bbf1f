// Shapes and oracle checks shared by the tests of the contour effects:
// letter-like outlines of lines, arcs and cubic curves, island trees of
// shape lists, and the raster regions an offset, a union or a difference
// must bound.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/island.h"
#include "core/transform.h"
#include "tests/support/geom_oracle.h"

namespace fx {

constexpr double kPi = 3.14159265358979323846;

// A list that frees its shapes.
struct List {
    EHEAD h;
    List() { ehead_init(&h); }
    ~List() { ehead_free(&h); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    EHEAD* operator&() { return &h; }
    int no() const { return h.no; }
    ENODE* add(ENODE* e) {
        ehead_append(&h, e);
        return e;
    }
};

// A tree that frees itself.
struct Tree {
    CHEAD h;
    Tree() { chead_init(&h); }
    ~Tree() { free_contour_tree(&h); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    CHEAD* operator&() { return &h; }
};

inline void select_all(EHEAD* l) {
    for (ENODE* e = l->first; e; e = e == l->last ? nullptr : e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
}

// The island tree of every shape of a list (all selected, outlines not kept).
inline void build_tree(EHEAD* l, CHEAD* t) {
    select_all(l);
    ASSERT_GT(build_island_tree(l, t, 0, 0), 0);
    for (ENODE* e = l->first; e; e = e == l->last ? nullptr : e->next) e->flags &= ~EF_SEL_MASK;
}

// Closed polyline through points (lines).
inline PNODE* polygon(const std::vector<DPT>& pts) {
    PNODE* p = new_pline(nullptr, pts[0], pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) CREAT_SET_PLINE(p, pts[i]);
    CREAT_SET_PLINE(p, pts[0]);
    p->flags |= EF_CLOSED;
    measure_entity(p);
    return p;
}

// Letters about 10 mm high at (x, y).
// "D": lines and arcs, with a hole of lines and arcs.
inline void letter_d(EHEAD* l, double x, double y) {
    PNODE* o = new_pline(nullptr, DPT{x, y}, DPT{x, y});
    CREAT_SET_PLINE(o, DPT{x + 4, y});
    CREAT_SET_PARC(o, ET_ARC_CCW, DPT{x + 4, y + 10}, DPT{x + 4, y + 5});
    CREAT_SET_PLINE(o, DPT{x, y + 10});
    CREAT_SET_PLINE(o, DPT{x, y});
    o->flags |= EF_CLOSED;
    measure_entity(o);
    ehead_append(l, o);
    PNODE* h = new_pline(nullptr, DPT{x + 2.5, y + 2.5}, DPT{x + 2.5, y + 2.5});
    CREAT_SET_PLINE(h, DPT{x + 2.5, y + 7.5});
    CREAT_SET_PLINE(h, DPT{x + 4, y + 7.5});
    CREAT_SET_PARC(h, ET_ARC_CW, DPT{x + 4, y + 2.5}, DPT{x + 4, y + 5});
    CREAT_SET_PLINE(h, DPT{x + 2.5, y + 2.5});
    h->flags |= EF_CLOSED;
    measure_entity(h);
    ehead_append(l, h);
}

// An ellipse of four cubic quarters about c, counter-clockwise (cw: the
// other way).
inline PNODE* cubic_ellipse(DPT c, double rx, double ry, bool cw) {
    const double k = 0.5522847498;
    DPT p[4] = {{c.x + rx, c.y}, {c.x, c.y + ry}, {c.x - rx, c.y}, {c.x, c.y - ry}};
    DPT t[4] = {{0, ry}, {-rx, 0}, {0, -ry}, {rx, 0}};  // tangents (scaled) at the quarter points, ccw
    PNODE* e = new_pline(nullptr, p[0], p[0]);
    for (int i = 0; i < 4; ++i) {
        int a = cw ? (4 - i) % 4 : i;
        int b = cw ? (a + 3) % 4 : (a + 1) % 4;
        double s = cw ? -1 : 1;
        DPT c1{p[a].x + s * k * t[a].x, p[a].y + s * k * t[a].y};
        DPT c2{p[b].x - s * k * t[b].x, p[b].y - s * k * t[b].y};
        CREAT_SET_PBEZ4(e, p[b], c1, c2);
    }
    e->flags |= EF_CLOSED;
    measure_entity(e);
    return e;
}

// "O": cubic curves outside and inside.
inline void letter_o(EHEAD* l, double x, double y) {
    ehead_append(l, cubic_ellipse(DPT{x + 4, y + 5}, 4, 5, false));
    ehead_append(l, cubic_ellipse(DPT{x + 4, y + 5}, 1.6, 2.6, true));
}

// "E"-like: lines only, with deep notches.
inline void letter_e(EHEAD* l, double x, double y) {
    ehead_append(l, polygon({{x, y}, {x + 7, y}, {x + 7, y + 2.5}, {x + 2.5, y + 2.5}, {x + 2.5, y + 3.8}, {x + 6, y + 3.8},
                             {x + 6, y + 6.2}, {x + 2.5, y + 6.2}, {x + 2.5, y + 7.5}, {x + 7, y + 7.5}, {x + 7, y + 10},
                             {x, y + 10}}));
}

// ---------------------------------------------------------------------------
// Rasters at a fixed pixel size.

inline oracle::Grid grid_over(const oracle::Boundary& b, double margin, double cell) {
    double box[4];
    oracle::bounds(b, box);
    double x0 = box[0] - margin, y0 = box[1] - margin;
    return oracle::Grid{x0, y0, cell, static_cast<int>(std::ceil((box[2] - box[0] + 2 * margin) / cell)),
                        static_cast<int>(std::ceil((box[3] - box[1] + 2 * margin) / cell))};
}

// Pixels of the source region (even-odd) grown by d (d > 0: every pixel
// within d of the boundary added) or shrunk (d < 0: every pixel within |d|
// taken away).
inline int offset_count(const oracle::Boundary& src, double d, const oracle::Grid& g) {
    oracle::Region in = oracle::even_odd(src, g);
    oracle::Distance dist(src);
    const double ad = std::fabs(d);
    int n = 0;
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i < g.w; ++i) {
            bool s = in.at(i, j);
            if (d > 0 && s) {
                ++n;
                continue;
            }
            if (d < 0 && !s) continue;
            double q = dist(g.centre(i, j), ad + 2 * g.cell);
            if (d > 0 ? q <= ad : q > ad) ++n;
        }
    return n;
}

// Checks a result list: closed polylines or circles, no two outlines
// crossing each other or themselves.  Where outlines meet at a point the
// kernels' same-point tolerance (1e-5) tells a touch from a crossing.
inline ::testing::AssertionResult outlines_sound(const EHEAD& res) {
    std::vector<oracle::Boundary> loops;
    oracle::Boundary all;
    const ENODE* e = res.first;
    for (int i = 0; e && i < res.no; ++i, e = e->next) {
        if (e->type == ET_PLINE) {
            const PNODE* p = as_pline(e);
            if (!(p->flags & EF_CLOSED)) return ::testing::AssertionFailure() << "outline " << i << " is not closed";
        } else if (e->type != ET_CIRCLE) {
            return ::testing::AssertionFailure() << "outline " << i << " is of type " << int(e->type);
        }
        oracle::Boundary b = oracle::boundary_of(e);
        loops.push_back(b);
        oracle::append(all, b);
    }
    int i, j, l1, l2;
    DPT at;
    while (oracle::find_proper_crossing(all, &i, &j, &at, 1e-5)) {
        // Two lines running together (outlines touching along an edge)
        // meet anywhere along their overlap; that is no crossing.
        const oracle::Piece& a = all[static_cast<size_t>(i)];
        const oracle::Piece& b = all[static_cast<size_t>(j)];
        auto off_line = [&](DPT q) {
            double dx = a.b.x - a.a.x, dy = a.b.y - a.a.y;
            return std::fabs((q.x - a.a.x) * dy - (q.y - a.a.y) * dx) / std::hypot(dx, dy);
        };
        if (a.kind == 1 && b.kind == 1 && off_line(b.a) < 1e-5 && off_line(b.b) < 1e-5) {
            all.erase(all.begin() + j);
            continue;
        }
        return ::testing::AssertionFailure() << "pieces cross at (" << at.x << ", " << at.y << ")";
    }
    if (oracle::find_vertex_crossing(loops, &at, &l1, &l2, 1e-5))
        return ::testing::AssertionFailure() << "outlines " << l1 << " and " << l2 << " cross at (" << at.x << ", " << at.y
                                             << ")";
    return ::testing::AssertionSuccess();
}

// Whether two pixel counts agree within a share of the larger (or a few
// pixels along the boundary for tiny regions).
inline ::testing::AssertionResult counts_agree(int got, int want, double share, int slack) {
    double tol = std::max(share * std::max(got, want), static_cast<double>(slack));
    if (std::abs(got - want) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << " pixels, want " << want << " (tolerance " << tol << ")";
}

}  // namespace fx
