// Random contours of arcs for the posts' tests, each piece kept with the
// path it was made to cut: pieces far below any output grid, arcs a hair
// short of a whole turn, whole turns stored with equal ends or with ends a
// rounding apart (as older lists hold them), ordinary arcs, lines and
// circles entered from a point on them.  The made path is the oracle: a
// post's written program, read back by a reader of its own, must cut it and
// nothing else.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/kovrin/cutlist_fixture.h"

namespace arcs {

constexpr double kPi = 3.14159265358979323846;

// A piece of a path: a line from a to b, or an arc about c of radius r
// starting at angle a0 through the signed sweep (negative clockwise).
struct Piece {
    bool line = false;
    DPT a{}, b{}, c{};
    double r = 0, a0 = 0, sweep = 0;
};

inline Piece line_piece(DPT a, DPT b) {
    Piece p;
    p.line = true;
    p.a = a;
    p.b = b;
    return p;
}

inline Piece arc_piece(DPT c, double r, double a0, double sweep) {
    Piece p;
    p.c = c;
    p.r = r;
    p.a0 = a0;
    p.sweep = sweep;
    p.a = {c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
    p.b = {c.x + r * std::cos(a0 + sweep), c.y + r * std::sin(a0 + sweep)};
    return p;
}

inline double norm_angle(double a) {
    a = std::fmod(a, 2 * kPi);
    return a < 0 ? a + 2 * kPi : a;
}

inline double distance(const Piece& p, DPT q) {
    if (p.line) {
        const double dx = p.b.x - p.a.x, dy = p.b.y - p.a.y, l2 = dx * dx + dy * dy;
        const double t = l2 > 0 ? std::clamp(((q.x - p.a.x) * dx + (q.y - p.a.y) * dy) / l2, 0.0, 1.0) : 0.0;
        return std::hypot(q.x - p.a.x - t * dx, q.y - p.a.y - t * dy);
    }
    const double ends = std::min(std::hypot(q.x - p.a.x, q.y - p.a.y), std::hypot(q.x - p.b.x, q.y - p.b.y));
    // The angle of q measured from the start in the arc's direction.
    const double at = std::atan2(q.y - p.c.y, q.x - p.c.x);
    const double along = p.sweep >= 0 ? norm_angle(at - p.a0) : norm_angle(p.a0 - at);
    if (along <= std::fabs(p.sweep)) return std::min(ends, std::fabs(std::hypot(q.x - p.c.x, q.y - p.c.y) - p.r));
    return ends;
}

inline std::vector<DPT> samples(const Piece& p, double step) {
    std::vector<DPT> out;
    if (p.line) {
        const int n = std::max(1, static_cast<int>(std::hypot(p.b.x - p.a.x, p.b.y - p.a.y) / step));
        for (int i = 0; i <= n; ++i)
            out.push_back({p.a.x + (p.b.x - p.a.x) * i / n, p.a.y + (p.b.y - p.a.y) * i / n});
        return out;
    }
    const int n = std::max(2, static_cast<int>(std::fabs(p.sweep) * p.r / step));
    for (int i = 0; i <= n; ++i) {
        const double a = p.a0 + p.sweep * i / n;
        out.push_back({p.c.x + p.r * std::cos(a), p.c.y + p.r * std::sin(a)});
    }
    return out;
}

// The farthest a sample of one path lies from the other path, and where.
struct Gap {
    double d = 0;
    DPT at{};
};
inline Gap one_way(const std::vector<Piece>& from, const std::vector<Piece>& to, double step = 0.02) {
    Gap worst;
    for (const Piece& p : from)
        for (const DPT& q : samples(p, step)) {
            double best = 1e30;
            for (const Piece& o : to) best = std::min(best, distance(o, q));
            if (best > worst.d) worst = {best, q};
        }
    return worst;
}

// A point a given number of units in the last place away from v.
inline double ulps_off(double v, int n) {
    for (int i = 0; i < n; ++i) v = std::nextafter(v, n > 0 ? 1e300 : -1e300);
    return v;
}

// One random job: `contours` contours, each a rapid to a start, a plunge,
// one to four pieces and a lift, inside the box (x0, y0)-(x1, y1) with room
// for circles of radius up to 20.  The made path goes to want.
struct Made {
    std::vector<Piece> want;
    std::vector<std::string> kinds;  // what each piece was made as, for messages
};

inline Made random_job(std::mt19937& rng, CutListFixture& l, int contours, double x0 = 50, double y0 = 50,
                       double x1 = 250, double y1 = 150) {
    std::uniform_real_distribution<double> ux(x0, x1), uy(y0, y1), unit(0, 1), turn(0, 2 * kPi);
    std::uniform_int_distribution<int> pieces(1, 4), kind(0, 7);
    Made m;
    l.origin(0, 0, 10);
    l.tool(1);
    l.speed(12000);
    l.feed(600);
    l.plunge_feed(200);
    l.z_rapid(5);
    l.z_plunge(1);
    for (int k = 0; k < contours; ++k) {
        DPT p{ux(rng), uy(rng)};
        l.up(5);
        l.rapid(p.x, p.y);
        l.down(-1);
        const int n = pieces(rng);
        for (int i = 0; i < n; ++i) {
            const int what = kind(rng);
            const double r = 0.5 + 19.5 * unit(rng) * unit(rng);
            const double dir = unit(rng) < 0.5 ? -1.0 : 1.0;  // clockwise or counter-clockwise
            const uint32_t type = dir < 0 ? CT_ARC_CW : CT_ARC_CCW;
            // The centre lies at r from the tool, towards the middle of the box.
            double toward = turn(rng);
            DPT c{p.x + r * std::cos(toward), p.y + r * std::sin(toward)};
            const double a0 = std::atan2(p.y - c.y, p.x - c.x);
            // Arc lengths from 1e-9 to 1e-3 mm: below every grid.
            const double tiny = std::pow(10.0, -9 + 6 * unit(rng));
            switch (what) {
            case 0: {  // a piece below the grid
                const Piece a = arc_piece(c, r, a0, dir * tiny / r);
                l.arc(type, a.b, c);
                m.want.push_back(a);
                m.kinds.push_back("tiny arc");
                p = a.b;
                break;
            }
            case 1: {  // a hair short of a whole turn
                const Piece a = arc_piece(c, r, a0, dir * (2 * kPi - tiny / r));
                l.arc(type, a.b, c);
                m.want.push_back(a);
                m.kinds.push_back("nearly whole arc");
                p = a.b;
                break;
            }
            case 2:  // a whole turn, its end on its start
                l.arc(type, p, c);
                m.want.push_back(arc_piece(c, r, a0, dir * 2 * kPi));
                m.kinds.push_back("whole turn");
                break;
            case 3: {  // a whole turn whose ends differ in the last bits
                const DPT e{ulps_off(p.x, static_cast<int>(unit(rng) * 8) - 4),
                            ulps_off(p.y, static_cast<int>(unit(rng) * 8) - 4)};
                l.arc(type, e, c);
                m.want.push_back(arc_piece(c, r, a0, dir * 2 * kPi));
                m.kinds.push_back("whole turn, ends a rounding apart");
                p = e;
                break;
            }
            case 4: {  // an ordinary arc
                const Piece a = arc_piece(c, r, a0, dir * (0.2 + 5 * unit(rng)));
                l.arc(type, a.b, c);
                m.want.push_back(a);
                m.kinds.push_back("arc");
                p = a.b;
                break;
            }
            case 5: {  // a line
                const double len = 0.5 + 10 * unit(rng), a = turn(rng);
                const DPT e{p.x + len * std::cos(a), p.y + len * std::sin(a)};
                l.line(e.x, e.y);
                m.want.push_back(line_piece(p, e));
                m.kinds.push_back("line");
                p = e;
                break;
            }
            default: {  // a circle entered where the tool stands on it
                const uint32_t ct = what == 6 ? (dir < 0 ? CT_CIRCLE_CW : CT_CIRCLE_CCW) : CT_CIRCLE;
                l.circle(ct, c, std::hypot(p.x - c.x, p.y - c.y));
                m.want.push_back(arc_piece(c, r, a0, (ct == CT_CIRCLE_CW ? -1 : 1) * 2 * kPi));
                m.kinds.push_back("circle");
                break;
            }
            }
            // Keep the next piece's room inside the box.
            if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1) break;
        }
        l.up(5);
    }
    return m;
}

}  // namespace arcs
