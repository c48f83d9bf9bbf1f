// The walls' grid the pockets' last look and the contour cut measure their
// moves with: whether a move keeps a distance from every wall, against the
// geometry oracle's brute-force distances.  The moves are drawn as the
// pockets make them (offsets of a wall by exactly the distance asked, arcs
// about a wall's end, long slanted rows across many walls) and asked about
// a hair either side of the distance they keep; each piece's box is held
// against points all along it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/seeded_pick.h"
#include "toolpath/partgap.h"

namespace {

// One piece both ways: as the grid reads it and as the oracle does.
struct Both {
    partgap::Part part;
    oracle::Piece piece;
};

Both line_of(DPT a, DPT b) { return {partgap::line_part(a, b), oracle::Piece{1, a, b, {0, 0}}}; }

// An arc about c from the angle a0 through the signed sweep sw, its ends
// worked out as the offsets work out theirs.
Both arc_of(DPT c, double r, double a0, double sw) {
    const DPT sp{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
    const DPT ep{c.x + r * std::cos(a0 + sw), c.y + r * std::sin(a0 + sw)};
    const int type = sw > 0 ? ET_ARC_CCW : ET_ARC_CW;
    return {partgap::arc_part(type, sp, ep, c), oracle::Piece{sw > 0 ? 3 : 2, sp, ep, c}};
}

Both circle_of(DPT c, double r) {
    return {partgap::circle_part(c, r), oracle::Piece{4, DPT{c.x + r, c.y}, DPT{c.x + r, c.y}, c}};
}

double pick(seeded::Rng& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// A plate of walls somewhere far from the origin or near it: lines and
// arcs of every size and turn, circles.
std::vector<Both> walls_of(seeded::Rng& rng, DPT at, double size) {
    std::vector<Both> w;
    const int n = seeded::pick_int(rng, 3, 40);
    for (int k = 0; k < n; ++k) {
        const DPT p{at.x + pick(rng, 0, size), at.y + pick(rng, 0, size)};
        switch (seeded::pick_int(rng, 0, 3)) {
        case 0: w.push_back(line_of(p, DPT{p.x + pick(rng, -size / 3, size / 3), p.y + pick(rng, -size / 3, size / 3)})); break;
        case 1:
        case 2: {
            const double sw = pick(rng, 0.01, 6.2) * (seeded::pick_int(rng, 0, 1) ? 1 : -1);
            w.push_back(arc_of(p, pick(rng, 0.05, size / 4), pick(rng, -3.14, 3.14), sw));
            break;
        }
        default: w.push_back(circle_of(p, pick(rng, 0.05, size / 6))); break;
        }
    }
    return w;
}

// A move a pocket would make near wall w, keeping d from it.
Both move_near(seeded::Rng& rng, const Both& w, double d, double size) {
    const partgap::Part& m = w.part;
    switch (seeded::pick_int(rng, 0, 5)) {
    case 0:
        if (m.type != ET_LINE) {
            // The offset of the arc or circle, on either side.
            const double r = m.r + (seeded::pick_int(rng, 0, 1) || m.r <= d ? d : -d);
            if (m.type == ET_CIRCLE) return circle_of(m.c, r);
            return arc_of(m.c, r, std::atan2(m.sp.y - m.c.y, m.sp.x - m.c.x), m.sweep);
        }
        [[fallthrough]];
    case 1: {
        if (m.type == ET_LINE) {
            // The line's offset, on either side.
            const double len = pt_dist(m.sp, m.ep);
            if (len > 0) {
                const double s = seeded::pick_int(rng, 0, 1) ? d : -d;
                const DPT n{-(m.ep.y - m.sp.y) / len * s, (m.ep.x - m.sp.x) / len * s};
                return line_of(DPT{m.sp.x + n.x, m.sp.y + n.y}, DPT{m.ep.x + n.x, m.ep.y + n.y});
            }
        }
        [[fallthrough]];
    }
    case 2: {
        // The corner arc about a wall's end.
        const DPT c = m.type == ET_CIRCLE ? DPT{m.c.x + m.r, m.c.y} : m.ep;
        return arc_of(c, d, pick(rng, -3.14, 3.14), pick(rng, 0.05, 3.1) * (seeded::pick_int(rng, 0, 1) ? 1 : -1));
    }
    case 3: {
        // A long slanted row from a wall's end.
        const DPT a = m.sp;
        const double ang = pick(rng, -3.14, 3.14), len = pick(rng, 0.5, size * 1.5);
        return line_of(a, DPT{a.x + len * std::cos(ang), a.y + len * std::sin(ang)});
    }
    case 4:
        if (m.type == ET_LINE) {
            // A link running on along the line of a wall's side, beyond
            // its end by d: the lines meet nowhere.
            const double len = pt_dist(m.sp, m.ep);
            if (len > 0) {
                const DPT u{(m.ep.x - m.sp.x) / len, (m.ep.y - m.sp.y) / len};
                const double l = pick(rng, 0.1, size);
                return line_of(DPT{m.ep.x + d * u.x, m.ep.y + d * u.y}, DPT{m.ep.x + (d + l) * u.x, m.ep.y + (d + l) * u.y});
            }
        }
        [[fallthrough]];
    default: {
        const DPT p{m.c.x + pick(rng, -size / 4, size / 4), m.c.y + pick(rng, -size / 4, size / 4)};
        return arc_of(p, pick(rng, 0.01, size / 3), pick(rng, -3.14, 3.14), pick(rng, -6.2, 6.2));
    }
    }
}

std::string describe(const Both& b) {
    char s[300];
    std::snprintf(s, sizeof s, "kind %d (%.17g, %.17g) -> (%.17g, %.17g) about (%.17g, %.17g)", b.piece.kind,
                  b.piece.a.x, b.piece.a.y, b.piece.b.x, b.piece.b.y, b.piece.c.x, b.piece.c.y);
    return s;
}

// Runs of MV_WALL_RUNS plates (by default 300), each with some forty
// moves asked about a hair inside and outside the distance they keep.
TEST(WallGrid, KeepsAMoveClearExactlyWhereTheOracleMeasuresItClear) {
    const int runs = seeded::env_count("MV_WALL_RUNS", 300);
    int asked = 0, near_tie = 0;
    for (int run = 0; run < runs; ++run) {
        seeded::Rng rng(static_cast<unsigned>(0x5eed + run));
        const double size = pick(rng, 2, 200);
        const DPT at = seeded::pick_int(rng, 0, 2) ? DPT{pick(rng, -5000, 5000), pick(rng, -5000, 5000)} : DPT{0, 0};
        const std::vector<Both> walls = walls_of(rng, at, size);
        std::vector<partgap::Part> parts;
        oracle::Boundary pieces;
        for (const Both& w : walls) {
            parts.push_back(w.part);
            pieces.push_back(w.piece);
        }
        const partgap::WallGrid grid(parts);
        for (int k = 0; k < 40; ++k) {
            const Both& w = walls[static_cast<size_t>(seeded::pick_int(rng, 0, static_cast<int>(walls.size()) - 1))];
            const double d = pick(rng, 0.05, size / 5);
            const Both mv = move_near(rng, w, d, size);
            double gap = 1e300;
            for (const oracle::Piece& p : pieces) gap = std::min(gap, oracle::piece_distance(mv.piece, p));
            // A tie within the roundings of the two readings is either way.
            const double tie = 1e-9 * (1 + std::fabs(at.x) + std::fabs(at.y) + size);
            for (double need : {d - 2e-5, d + 2e-5, gap - 3 * tie, gap + 3 * tie, 0.5 * gap}) {
                if (!(need > 0)) continue;
                if (std::fabs(gap - need) <= tie) {
                    ++near_tie;
                    continue;
                }
                ++asked;
                const bool keeps = grid.keeps(mv.part, need);
                ASSERT_EQ(keeps, gap >= need) << "run " << run << ", move " << k << ": nearest wall " << gap
                                              << ", asked " << need << "\n  " << describe(mv);
                bool below = false;
                for (const partgap::Part& p : parts) below = below || partgap::gap_below(mv.part, p, need);
                ASSERT_EQ(below, gap < need) << "run " << run << ", move " << k << "\n  " << describe(mv);
            }
        }
    }
    std::printf("%d questions over %d plates, %d ties left either way\n", asked, runs, near_tie);
}

// Every point of a line, an arc or a circle lies in its box: arcs whose
// ends sit on an axis or a hair past it, arcs of almost a whole turn and
// slivers, far from the origin and near it.
TEST(WallGrid, EveryPieceLiesInItsBox) {
    seeded::Rng rng(0xb0c5);
    const double axis[] = {0, GEOM_PI / 2, GEOM_PI, -GEOM_PI / 2};
    for (int k = 0; k < 4000; ++k) {
        const DPT c = seeded::pick_int(rng, 0, 1) ? DPT{pick(rng, -1e5, 1e5), pick(rng, -1e5, 1e5)} : DPT{0, 0};
        const double r = pick(rng, 1e-3, 500);
        double a0 = pick(rng, -3.14, 3.14), sw = pick(rng, -6.28, 6.28);
        switch (k % 4) {
        case 0: a0 = axis[k / 4 % 4] + (seeded::pick_int(rng, 0, 2) - 1) * 1e-12; break;
        case 1: sw = (sw > 0 ? 1 : -1) * (GEOM_2PI - pick(rng, 1e-9, 1e-3)); break;
        case 2: sw = (sw > 0 ? 1 : -1) * pick(rng, 1e-6, 1e-2); break;
        default: break;
        }
        const Both b = k % 9 == 0 ? circle_of(c, r) : arc_of(c, r, a0, sw);
        const partgap::Box& box = b.part.box;
        for (const DPT& p : oracle::densify(b.piece, r * 1e-3 + 1e-6))
            ASSERT_TRUE(box.holds(p)) << "case " << k << ": (" << p.x << ", " << p.y << ") outside its box\n  "
                                      << describe(b);
    }
}

}  // namespace
