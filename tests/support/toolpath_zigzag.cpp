/*
 * Sorts the straight cutting records of a zigzag path into fill lines, returns and links, then
 * checks the fill lines against the hatch. The first pass collects the fills with their level, the
 * second reduces the levels to a rising list and checks their spacing, and the third walks along
 * each level to find points cut twice or not at all. The later passes rest on the fills of the
 * first, so a line left out there, such as one that is not parallel, shows up later as uncut
 * points if nothing else covers them.
 */
#include "tests/support/toolpath_zigzag.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tests/support/toolpath_check.h"

namespace tpcheck {

namespace {

// Counts every call but writes a text for the first five only.
void note(ZigzagReport& rep, int& counter, const char* what, DPT at, double value) {
    if (counter++ < 5) {
        char buf[200];
        std::snprintf(buf, sizeof buf, "%s at (%.6f, %.6f): %.9g", what, at.x, at.y, value);
        rep.bad.push_back(buf);
    }
}

}  // namespace

ZigzagReport check_zigzag(const CUTHEAD& list, DPT3 start, const ZigzagRegion& rg) {
    ZigzagReport rep;
    oracle::Distance wall(rg.walls);
    double wb[4];
    oracle::bounds(rg.walls, wb);
    const oracle::Grid g = oracle::Grid::covering(wb[0], wb[1], wb[2], wb[3], 1.0, 4000000);
    const oracle::Region region = oracle::even_odd(rg.walls, g);
    auto inside = [&](DPT p) {
        const int i = static_cast<int>(std::floor((p.x - g.x0) / g.cell));
        const int j = static_cast<int>(std::floor((p.y - g.y0) / g.cell));
        return i >= 0 && j >= 0 && i < g.w && j < g.h && region.at(i, j);
    };
    // u runs along the hatch and n across it, so a point equals along * u + level * n. At angle 0
    // along is x and level is y.
    const DPT u{std::cos(rg.angle), std::sin(rg.angle)};
    const DPT n{-u.y, u.x};
    auto along = [&](DPT p) { return p.x * u.x + p.y * u.y; };
    auto level = [&](DPT p) { return p.x * n.x + p.y * n.y; };

    int n_par = 0, n_sp = 0, n_twice = 0, n_miss = 0;
    const ZigzagFill* last_fill = nullptr;  // the fill line of the record before
    const auto pieces = cut_pieces(list, start);
    // last_fill points into rep.fills, so the vector must not reallocate while it grows. One piece
    // adds at most one fill, which makes this reserve enough.
    rep.fills.reserve(pieces.size());
    for (const CutPiece& cp : pieces) {
        if (cp.kind != CT_LINE) {
            last_fill = nullptr;
            continue;
        }
        const DPT a = cp.piece.a, b = cp.piece.b;
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (len < 1e-9) continue;
        DPT m{(a.x + b.x) / 2, (a.y + b.y) / 2};
        bool off = false;
        // One sample off the offset makes the line a fill line. m then holds the last such sample,
        // as the place to report.
        for (DPT q : densify(cp, 0.05))
            if (wall(q) > rg.d + 1e-6) off = true, m = q;
        if (!off) {  // on the offset: a link or an outline
            last_fill = nullptr;
            continue;
        }
        // Divided by the length, this is the sine of the angle between line and hatch. Its size
        // alone is tested, so both directions of travel pass.
        const double cross = ((b.x - a.x) * u.y - (b.y - a.y) * u.x) / len;
        if (std::fabs(cross) > 1e-9) {
            note(rep, n_par, "fill line not parallel to the hatch", m, cross);
            continue;
        }
        const double lv = (level(a) + level(b)) / 2;
        // Straight back over the line just cut (to reach the outline at its
        // start): the material is gone already, nothing is cut twice.
        if (last_fill && std::fabs(last_fill->level - lv) <= 1e-7) {
            // After a fill from 0 to 10 along the hatch, a line from 10 to 4 is a return: it runs
            // the other way, starts where the fill ended and stays within it. A line from 10 to 12
            // fails the test and becomes a fill of its own.
            const double f0 = along(last_fill->from), f1 = along(last_fill->to);
            const double p0 = std::min(f0, f1), p1 = std::max(f0, f1);
            const double ta = along(a), tb = along(b);
            const bool back = (along(last_fill->to) - along(last_fill->from)) * (tb - ta) < 0;
            if (back && std::fabs(ta - along(last_fill->to)) <= 1e-6 && tb >= p0 - 1e-6 && tb <= p1 + 1e-6) {
                ++rep.returns;
                // Only one return is granted per fill; another pass over the same span is recorded
                // as a fill and then found as a double cut.
                last_fill = nullptr;
                continue;
            }
        }
        rep.fills.push_back({a, b, lv, rep.fills.size()});
        last_fill = &rep.fills.back();
    }
    rep.not_parallel = n_par;

    std::vector<double> lv;
    for (const auto& f : rep.fills) lv.push_back(f.level);
    std::sort(lv.begin(), lv.end());
    // Sorted values within 1e-7 of the last kept level count as the same level.
    for (double v : lv)
        if (rep.levels.empty() || v - rep.levels.back() > 1e-7) rep.levels.push_back(v);
    for (size_t i = 1; i < rep.levels.size(); ++i) {
        const double gap = rep.levels[i] - rep.levels[i - 1];
        // k is the number of retry steps the gap falls short of s. With s = 2 a gap of 1.8 gives 2
        // and passes, while 1.85 gives 1.5 and is noted.
        const double k = (rg.s - gap) / (0.05 * rg.s);
        if (gap > rg.s + 1e-9 || std::fabs(k - std::round(k)) > 1e-6)
            note(rep, n_sp, "levels not one stepover apart", DPT{0, rep.levels[i]}, gap);
    }
    rep.bad_spacing = n_sp;

    // Every level sampled along its length.
    const double lo = std::min({along({wb[0], wb[1]}), along({wb[2], wb[1]}), along({wb[0], wb[3]}), along({wb[2], wb[3]})});
    const double hi = std::max({along({wb[0], wb[1]}), along({wb[2], wb[1]}), along({wb[0], wb[3]}), along({wb[2], wb[3]})});
    for (double v : rep.levels) {
        std::vector<std::pair<double, double>> iv;
        for (const auto& f : rep.fills)
            if (std::fabs(f.level - v) <= 1e-7) iv.emplace_back(std::min(along(f.from), along(f.to)), std::max(along(f.from), along(f.to)));
        std::sort(iv.begin(), iv.end());
        size_t first = 0;  // intervals before it end left of t
        // t only rises, so intervals that end before it can be passed for good.
        for (double t = lo; t <= hi; t += 0.01) {
            const DPT p{t * u.x + v * n.x, t * u.y + v * n.y};
            while (first < iv.size() && iv[first].second < t) ++first;
            int hits = 0;
            for (size_t k = first; k < iv.size() && iv[k].first < t; ++k)
                if (t > iv[k].first + 1e-6 && t < iv[k].second - 1e-6) ++hits;
            // Samples within 1e-6 of an interval's end do not count as hits, so two spans that
            // merely meet are not taken for a double cut.
            if (hits > 1) note(rep, n_twice, "point of a level cut twice", p, hits);
            if (hits == 0 && inside(p) && wall(p) > rg.d + 1e-4) note(rep, n_miss, "point of a level not cut", p, 0);
        }
    }
    rep.cut_twice = n_twice;
    rep.missed = n_miss;
    return rep;
}

}  // namespace tpcheck
