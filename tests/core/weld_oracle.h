// What a weld of two closed outlines must give, from the geometry oracle:
// closed outlines flagged closed, none crossing itself or another (touching
// at a vertex is allowed), whose even-odd region is the boolean the mode
// names.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/entity.h"
#include "core/weld.h"
#include "tests/support/geom_oracle.h"

// The even-odd region each mode's outlines bound, from "in the first" and
// "in the second".
inline bool weld_mode_region(int mode, bool a, bool b) {
    switch (mode) {
    case WELD_OR: return a || b;
    case WELD_AND:
    case WELD_CUT_AND: return a && b;
    case WELD_XOR:
    case WELD_CUT_XOR: return a && !b;
    case WELD_OR2:  // the union and the intersection
    case WELD_XOR2: return a != b;  // both differences
    case WELD_CUT: return b && !a;
    case WELD_CUT_CUT2: return b;  // the second less the first, and their overlap
    default: return false;
    }
}

inline ::testing::AssertionResult weld_sound(const ENODE* first, const ENODE* second, int mode, const EHEAD& res) {
    std::vector<oracle::Boundary> loops;
    oracle::Boundary all;
    const ENODE* e = res.first;
    for (int i = 0; e && i < res.no; ++i, e = e->next) {
        if (e->type != ET_PLINE) return ::testing::AssertionFailure() << "outline " << i << " is no polyline";
        const PNODE* p = as_pline(e);
        if (!(p->flags & EF_CLOSED)) return ::testing::AssertionFailure() << "outline " << i << " is not flagged closed";
        if (std::hypot(p->ep.x - p->sp.x, p->ep.y - p->sp.y) > 1e-6)
            return ::testing::AssertionFailure() << "outline " << i << " does not come back to its start";
        oracle::Boundary b = oracle::boundary_of(e);
        loops.push_back(b);
        oracle::append(all, b);
    }
    int i, j, l1, l2;
    DPT at;
    if (oracle::find_proper_crossing(all, &i, &j, &at, 1e-7))
        return ::testing::AssertionFailure() << "pieces cross at (" << at.x << ", " << at.y << ")";
    if (oracle::find_vertex_crossing(loops, &at, &l1, &l2))
        return ::testing::AssertionFailure() << "outlines " << l1 << " and " << l2 << " cross at the vertex (" << at.x
                                             << ", " << at.y << ")";
    // The region.
    oracle::Boundary a = oracle::boundary_of(first), b = oracle::boundary_of(second);
    oracle::Boundary ab = a;
    oracle::append(ab, b);
    double box[4];
    oracle::bounds(ab, box);
    oracle::Grid g = oracle::Grid::covering(box[0], box[1], box[2], box[3], 1, 120000);
    oracle::Region ra = oracle::even_odd(a, g), rb = oracle::even_odd(b, g), rr = oracle::even_odd(all, g);
    oracle::Distance near(ab);
    int wrong = 0;
    DPT where{};
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            bool want = weld_mode_region(mode, ra.at(x, y), rb.at(x, y));
            if (want == rr.at(x, y)) continue;
            if (near(g.centre(x, y)) <= 1.5 * g.cell) continue;
            if (wrong++ == 0) where = g.centre(x, y);
        }
    if (wrong)
        return ::testing::AssertionFailure() << wrong << " pixels outside the region of the mode, the first at (" << where.x
                                             << ", " << where.y << ")";
    return ::testing::AssertionSuccess();
}
