// The last look at the corner-lift carving's own moves.
#include "toolpath/vcarve_guard.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/bezier_arcs.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/transform.h"
#include "platform/reset.h"
#include "toolpath/cutpath.h"
#include "toolpath/partgap.h"

PathGuardReport lift_carve_guard;
bool (*lift_carve_guard_test_hook)(std::vector<LiftPath>* paths) = nullptr;

namespace {

using partgap::arc_part;
using partgap::Box;
using partgap::circle_part;
using partgap::line_part;
using partgap::Part;

// A move is halved this many times at most while its pieces are sorted
// into those that keep clear and those that do not.
constexpr int kHalvings = 10;
// Moves read together against the walls gathered once for them.
constexpr size_t kRun = 128;

void reset_carve_guard() {
    lift_carve_guard = PathGuardReport{};
    lift_carve_guard_test_hook = nullptr;
}
const bool registered_ = register_reset(&reset_carve_guard);

// --- the walls ----------------------------------------------------------------------

// The lines and arcs of a shape as drawn, its curves as arcs within
// kCarveGuardCurveStray of them.
void read_shape(const ENODE* s, std::vector<Part>* out, bool* curved) {
    if (!s) return;
    if (s->type == ET_CIRCLE) {
        const CNODE* k = as_circle(s);
        if (k->rad > 0) out->push_back(circle_part(k->cp, k->rad));
        return;
    }
    if (s->type != ET_PLINE) return;
    const PNODE* p = as_pline(s);
    auto line = [out](DPT a, DPT b) {
        if (a.x != b.x || a.y != b.y) out->push_back(line_part(a, b));
    };
    auto arc = [out, &line](int type, DPT a, DPT b, DPT c) {
        if (pt_dist(a, c) <= 1e-8)
            line(a, b);
        else
            out->push_back(arc_part(type, a, b, c));
    };
    struct Ctx {
        decltype(line)* l;
        decltype(arc)* a;
    } ctx{&line, &arc};
    const ArcChainSink arcs{[](DPT a, DPT b, void* c) { (*static_cast<Ctx*>(c)->l)(a, b); },
                            [](int kind, DPT a, DPT b, DPT cp, void* c) {
                                (*static_cast<Ctx*>(c)->a)(kind == 2 ? ET_ARC_CW : ET_ARC_CCW, a, b, cp);
                            },
                            &ctx};
    auto sink = seg_sink([&](DPT a, DPT b) { line(a, b); }, [&](int type, DPT a, DPT b, DPT c) { arc(type, a, b, c); },
                         [&](DPT a, DPT b, DPT cp) {
                             *curved = true;
                             DPT c1, c2;
                             bezier3_to_bezier4(a, b, cp, &c1, &c2);
                             bezier4_to_arcs_within(arcs, kCarveGuardCurveStray, a, c1, c2, b);
                         },
                         [&](DPT a, DPT b, DPT cp, DPT cp2) {
                             *curved = true;
                             bezier4_to_arcs_within(arcs, kCarveGuardCurveStray, a, cp, cp2, b);
                         });
    DPT at = p->sp;
    for (const ENODE* e = p->segs.first; e; e = e->next) {
        entity_ops(e->type).trace(e, at, sink);
        at = as_seg(e)->ep;
        if (e == p->segs.last) break;
    }
    // A closed polyline whose last point stops short of its first.
    if (at.x != p->sp.x || at.y != p->sp.y) line(at, p->sp);
}

// A wall near a run of moves, with the circle round its box.
// A wall near a run of moves, with its distance d from a point p: from the
// run's middle at first, then from the middle of the last move that
// measured it.
struct Near {
    double d;
    DPT p;
    const Part* w;
    bool sp_joined;  // the wall before it on its outline ends at its start
    // A line whose end or side the last move came near: the next move is
    // measured against it at once (its d and p stay as they were: still
    // true, if older).
    bool tight;
    // A line's direction, its length squared, one over its length and one
    // over its length squared (0 for an arc or circle).
    DPT u;
    double L2, inv, inv2;
    DPT s;  // a line's start
};

// Walls that follow each other along an outline, taken together in the
// grid: a look passes over most of them by one look at their box.
constexpr int kGroup = 2;
struct Group {
    Box box;
    int first, count;
};

// The walls of one contour in groups sorted into a grid of about as many
// cells as groups, with the outlines that tell the material side.  Kept
// from one contour to the next (a run looks at many): its tables keep
// their room.
struct Walls {
    std::vector<Part> parts;
    // Whether the wall before each on its outline ends exactly at its
    // start: that wall's measure holds the point.
    std::vector<uint8_t> sp_joined;
    std::vector<Group> groups;
    bool curved = false;  // some walls are arcs read off curves
    Box ext;
    double inv_cell = 1;
    int nx = 0, ny = 0;
    std::vector<int> start, items;
    std::vector<unsigned> seen;
    unsigned tick = 0;
    // Whether the walls hold the contour's own outline (a wrapping
    // contour's material reaches out past its holes without one).
    bool has_outer = false;
    std::vector<int> scratch;

    int cell_at(double v, double lo, int n) const {
        const double f = (v - lo) * inv_cell;
        if (!(f > 0)) return 0;
        return f >= n ? n - 1 : static_cast<int>(f);
    }

    void build(const CONTOUR* c) {
        parts.clear();
        sp_joined.clear();
        curved = false;
        // Each outline's walls in groups of their own.
        groups.clear();
        auto read = [&](const ENODE* shape) {
            const int first = static_cast<int>(parts.size());
            read_shape(shape, &parts, &curved);
            const int end = static_cast<int>(parts.size());
            sp_joined.resize(parts.size(), 0);
            for (int k = first; k < end; ++k) {
                const Part& w = parts[static_cast<size_t>(k)];
                const Part& before = parts[static_cast<size_t>(k > first ? k - 1 : end - 1)];
                sp_joined[static_cast<size_t>(k)] =
                    end - first > 1 && w.type != ET_CIRCLE && before.type != ET_CIRCLE && before.ep.x == w.sp.x && before.ep.y == w.sp.y;
            }
            for (int g = first; g < end; g += kGroup) {
                Group gr{Box{}, g, std::min(kGroup, end - g)};
                for (int k = g; k < g + gr.count; ++k) {
                    gr.box.add(parts[static_cast<size_t>(k)].box.x0, parts[static_cast<size_t>(k)].box.y0);
                    gr.box.add(parts[static_cast<size_t>(k)].box.x1, parts[static_cast<size_t>(k)].box.y1);
                }
                groups.push_back(gr);
            }
        };
        has_outer = false;
        if (!(c->flags & CF_LIFT_WRAP)) {
            read(c->source);
            has_outer = c->source != nullptr;
        }
        for (const CONTOUR* k = c->children.first; k; k = k->next) read(k->source);
        ext = Box{};
        for (const Group& g : groups) {
            ext.add(g.box.x0, g.box.y0);
            ext.add(g.box.x1, g.box.y1);
        }
        nx = ny = 0;
        if (groups.empty()) return;
        const double w = std::max(ext.x1 - ext.x0, 1e-9), h = std::max(ext.y1 - ext.y0, 1e-9);
        const double cell = std::max(std::sqrt(w * h / static_cast<double>(groups.size())), std::max(w, h) / 1024);
        inv_cell = 1 / cell;
        nx = std::max(1, static_cast<int>(std::ceil(w * inv_cell)));
        ny = std::max(1, static_cast<int>(std::ceil(h * inv_cell)));
        start.assign(static_cast<size_t>(nx) * ny + 1, 0);
        auto each = [&](auto f) {
            for (size_t k = 0; k < groups.size(); ++k) {
                const Box& b = groups[k].box;
                const int i0 = cell_at(b.x0, ext.x0, nx), i1 = cell_at(b.x1, ext.x0, nx);
                const int j0 = cell_at(b.y0, ext.y0, ny), j1 = cell_at(b.y1, ext.y0, ny);
                for (int j = j0; j <= j1; ++j)
                    for (int i = i0; i <= i1; ++i) f(static_cast<size_t>(j) * nx + i, static_cast<int>(k));
            }
        };
        each([&](size_t cl, int) { ++start[cl + 1]; });
        for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
        items.resize(static_cast<size_t>(start.back()));
        std::vector<int>& fill = scratch;
        fill.assign(start.begin(), start.end() - 1);
        each([&](size_t cl, int k) { items[static_cast<size_t>(fill[cl]++)] = k; });
        seen.assign(groups.size(), 0);
        tick = 0;
    }

    // f(group) for every group whose box meets b grown by m, each once,
    // until f answers true; whether one did.
    template <class F>
    bool any_group_near(const Box& b, double m, F f) {
        if (groups.empty()) return false;
        const double qx0 = b.x0 - m, qx1 = b.x1 + m, qy0 = b.y0 - m, qy1 = b.y1 + m;
        if (qx0 > ext.x1 || qx1 < ext.x0 || qy0 > ext.y1 || qy1 < ext.y0) return false;
        const int i0 = cell_at(qx0, ext.x0, nx), i1 = cell_at(qx1, ext.x0, nx);
        const int j0 = cell_at(qy0, ext.y0, ny), j1 = cell_at(qy1, ext.y0, ny);
        const bool one_cell = i0 == i1 && j0 == j1;
        if (!one_cell && ++tick == 0) {
            std::fill(seen.begin(), seen.end(), 0u);
            tick = 1;
        }
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const size_t cl = static_cast<size_t>(j) * nx + i;
                for (int at = start[cl]; at < start[cl + 1]; ++at) {
                    const size_t k = static_cast<size_t>(items[static_cast<size_t>(at)]);
                    const Box& wb = groups[k].box;
                    if ((wb.x0 > qx1) | (wb.x1 < qx0) | (wb.y0 > qy1) | (wb.y1 < qy0)) continue;
                    if (!one_cell) {
                        if (seen[k] == tick) continue;
                        seen[k] = tick;
                    }
                    if (f(groups[k])) return true;
                }
            }
        return false;
    }

    // f(wall) for every wall whose box meets b grown by m, until f answers
    // true; whether one did.
    template <class F>
    bool any_near(const Box& b, double m, F f) {
        const double qx0 = b.x0 - m, qx1 = b.x1 + m, qy0 = b.y0 - m, qy1 = b.y1 + m;
        return any_group_near(b, m, [&](const Group& g) {
            for (int k = g.first; k < g.first + g.count; ++k) {
                const Box& wb = parts[static_cast<size_t>(k)].box;
                if ((wb.x0 > qx1) | (wb.x1 < qx0) | (wb.y0 > qy1) | (wb.y1 < qy0)) continue;
                if (f(parts[static_cast<size_t>(k)])) return true;
            }
            return false;
        });
    }

    // Whether p lies on the material side: inside the outline (where the
    // contour has one) and outside every hole, read even-odd from the walls
    // the ray from p straight up (or down, where that leaves the grid
    // sooner) crosses.  An arc counts as its chord, and once more where p
    // lies between the chord and the arc; a circle where p lies within it.
    // Points on a wall are taken a hair to its right, so every chord end
    // is counted on one side only.
    bool material_at(DPT p) {
        if (groups.empty()) return !has_outer;
        const bool up = p.y >= 0.5 * (ext.y0 + ext.y1);
        if (p.x < ext.x0 || p.x > ext.x1 || (up ? p.y > ext.y1 : p.y < ext.y0)) return !has_outer;
        const int i = cell_at(p.x, ext.x0, nx), jp = cell_at(p.y, ext.y0, ny);
        if (++tick == 0) {
            std::fill(seen.begin(), seen.end(), 0u);
            tick = 1;
        }
        bool odd = false;
        // Whether the chord from a to b spans p's x; if so, whether the ray
        // crosses it (then p lies below it for a ray going up, above it
        // for one going down).
        auto chord = [&](DPT a, DPT b, bool* crosses) {
            if ((a.x > p.x) == (b.x > p.x)) return false;
            const double y = a.y + (p.x - a.x) * (b.y - a.y) / (b.x - a.x);
            *crosses = up ? y > p.y : y < p.y;
            if (*crosses) odd = !odd;
            return true;
        };
        for (int j = jp; up ? j < ny : j >= 0; j += up ? 1 : -1) {
            const size_t cl = static_cast<size_t>(j) * nx + i;
            for (int at = start[cl]; at < start[cl + 1]; ++at) {
                const size_t g = static_cast<size_t>(items[static_cast<size_t>(at)]);
                if (seen[g] == tick) continue;
                seen[g] = tick;
                const Box& gb = groups[g].box;
                if (gb.x0 > p.x || gb.x1 < p.x || (up ? gb.y1 < p.y : gb.y0 > p.y)) continue;
                for (int k = groups[g].first; k < groups[g].first + groups[g].count; ++k) {
                    const Part& w = parts[static_cast<size_t>(k)];
                    if (w.box.x0 > p.x || w.box.x1 < p.x || (up ? w.box.y1 < p.y : w.box.y0 > p.y)) continue;
                    if (w.type == ET_CIRCLE) {
                        if (pow2(p.x - w.c.x) + pow2(p.y - w.c.y) < w.r * w.r) odd = !odd;
                        continue;
                    }
                    bool crosses = false;
                    const bool spans = chord(w.sp, w.ep, &crosses);
                    if (w.type == ET_LINE || !(pow2(p.x - w.c.x) + pow2(p.y - w.c.y) < w.r * w.r)) continue;
                    // A counter-clockwise arc bulges to the right of its
                    // chord, a clockwise one to the left.  Where the chord
                    // spans p's x, p's side is read from the crossing just
                    // counted, so a point on the chord is taken alike by both.
                    bool right;
                    if (spans) {
                        const bool above = up ? !crosses : crosses;
                        right = above == (w.ep.x < w.sp.x);
                    } else {
                        // On the chord's line (a chord straight up or down
                        // through p), p a hair to the right of it.
                        const double cr = (w.ep.x - w.sp.x) * (p.y - w.sp.y) - (w.ep.y - w.sp.y) * (p.x - w.sp.x);
                        right = cr < 0 || (cr == 0 && w.ep.y > w.sp.y);
                    }
                    if (right == (w.sweep > 0)) odd = !odd;
                }
            }
        }
        return odd == has_outer;
    }
    static double pow2(double v) { return v * v; }
};

// --- one move against one wall -------------------------------------------------------

// Where the direction v from an arc's centre lies against its sweep.
[[gnu::always_inline]] inline int arc_side(const Part& w, DPT v) {
    return w.sweep > 0 ? partgap::sweep_side(w.us, w.ue, w.sweep, v) : partgap::sweep_side(w.ue, w.us, -w.sweep, v);
}

// The distance from q to a wall, as partgap::point_gap measures it, read
// here without a call where the direction from an arc's centre lies
// clearly within its sweep or clearly outside it.
inline double gap_to(const Part& w, DPT q) {
    if (w.type == ET_LINE) {
        const double dx = w.ep.x - w.sp.x, dy = w.ep.y - w.sp.y, ll = dx * dx + dy * dy;
        double t = ll > 0 ? ((q.x - w.sp.x) * dx + (q.y - w.sp.y) * dy) / ll : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = q.x - (w.sp.x + t * dx), ey = q.y - (w.sp.y + t * dy);
        return std::sqrt(ex * ex + ey * ey);
    }
    const DPT v{q.x - w.c.x, q.y - w.c.y};
    const double dc = std::sqrt(v.x * v.x + v.y * v.y);
    if (w.type == ET_CIRCLE) return std::fabs(dc - w.r);
    const int side = arc_side(w, v);
    if (side > 0 && dc > 1e-300) return std::fabs(dc - w.r);
    if (side < 0) {
        const double a = (q.x - w.sp.x) * (q.x - w.sp.x) + (q.y - w.sp.y) * (q.y - w.sp.y);
        const double b = (q.x - w.ep.x) * (q.x - w.ep.x) + (q.y - w.ep.y) * (q.y - w.ep.y);
        return std::sqrt(std::min(a, b));
    }
    return partgap::point_gap(w, q);
}

// gap_to for a wall near a run, a line's direction read from it.
inline double gap_near(const Near& k, DPT q) {
    if (!(k.L2 > 0)) return gap_to(*k.w, q);
    const Part& w = *k.w;
    const double t = std::clamp(((q.x - w.sp.x) * k.u.x + (q.y - w.sp.y) * k.u.y) * k.inv2, 0.0, 1.0);
    const double ex = q.x - (w.sp.x + t * k.u.x), ey = q.y - (w.sp.y + t * k.u.y);
    return std::sqrt(ex * ex + ey * ey);
}

// The least of dist(p(t), w) - need(t) for t in [0, 1], p(t) = a + t (b -
// a), need(t) = n0 + t (n1 - n0).  The distance to the wall is the least of
// the distances to its ends, to its line where the foot falls on it, and to
// its circle where the direction from the centre lies in its sweep; each of
// these less the need is convex along the move (the distance from inside a
// circle is concave, least at an end of where it counts), so its least
// value lies at a point found in closed form, or at an end of the stretch
// where it counts.  The distance to the wall itself is measured at each of
// those points: no more than the piece's, and the least of them is the
// least of all.
double least_clearance_at_large(const Part& w, DPT a, DPT b, double n0, double n1);

// What least_clearance answers for a wall whose nearest point all along the
// move is its start, where the wall before it ends (sp_joined): that
// wall's own measure holds the point.  Every wall near a move is measured
// (or shown clear by a bound that holds for all its points), so the point
// is never left out.
constexpr double kCovered = 1e300;

// The least of |p(t) - q| - need(t) along the move: convex, least at an end
// or where the foot of q on the move, moved along as the need's slope asks,
// lies (at an end where the need grows faster than the distance can).
double least_from_point_at_large(DPT q, DPT a, DPT b, double n0, double n1, double off) {
    const DPT d{b.x - a.x, b.y - a.y}, f{a.x - q.x, a.y - q.y};
    const double A = d.x * d.x + d.y * d.y, k = n1 - n0;
    const double fa2 = f.x * f.x + f.y * f.y, fb2 = (b.x - q.x) * (b.x - q.x) + (b.y - q.y) * (b.y - q.y);
    double best = std::min(std::sqrt(fa2) - off - n0, std::sqrt(fb2) - off - n1);
    if (A > 0 && k * k < A) {
        const double half_b = f.x * d.x + f.y * d.y;
        const double h2 = std::max(0.0, fa2 - half_b * half_b / A);
        const double s = k == 0 ? 0.0 : std::fabs(k) * std::sqrt(h2 / (A * (A - k * k)));
        const double t = -half_b / A + (k > 0 ? s : -s);
        if (t > 0 && t < 1) {
            const double px = f.x + t * d.x, py = f.y + t * d.y;
            best = std::min(best, std::sqrt(px * px + py * py) - off - (n0 + t * k));
        }
    }
    return best;
}

// The same where off + need is nowhere below nothing, answered by a value
// of the same sign rather than the least itself: |p(t) - q|^2 - (off +
// need(t))^2 is a quadratic along the move, its least value on [0, 1] at
// an end or at its vertex.  Divided by twice the largest off + need, it
// reads about as the clearance near a touch.
double least_from_point(DPT q, DPT a, DPT b, double n0, double n1, double off) {
    const double m0 = off + n0, m1 = off + n1;
    if (!(m0 >= 0 && m1 >= 0)) return least_from_point_at_large(q, a, b, n0, n1, off);
    const DPT d{b.x - a.x, b.y - a.y}, f{a.x - q.x, a.y - q.y};
    const double k = m1 - m0;
    const double A = d.x * d.x + d.y * d.y - k * k;
    const double B = f.x * d.x + f.y * d.y - m0 * k;
    const double C = f.x * f.x + f.y * f.y - m0 * m0;
    double least = std::min(C, A + 2 * B + C);
    if (A > 0 && B < 0 && B > -A) least = std::min(least, C - B * B / A);
    return least / (2 * std::max(m0, m1) + 1e-300);
}

// The same at once where one piece of the wall is nearest all along the
// move.  A line: where the feet from both ends of the move fall before its
// start (or both past its end) its end is nearest all along; where both
// fall on it and the move keeps to one side, its line (the distance less
// the need is linear along the move, least at an end).  An arc of no more
// than a half turn (or a circle), where no direction from its centre to
// the move passes an end of its sweep: within the sweep its circle is
// nearest, the move wholly inside the circle (concave, least at an end) or
// wholly outside it (convex); outside the sweep its nearer end.  Anything
// else, or too near a border to tell, is measured at large.
double least_clearance(const Part& w, DPT a, DPT b, double n0, double n1, bool sp_joined) {
    if (w.type == ET_LINE) {
        const DPT u{w.ep.x - w.sp.x, w.ep.y - w.sp.y};
        const double L2 = u.x * u.x + u.y * u.y;
        if (L2 > 0) {
            const DPT fa{a.x - w.sp.x, a.y - w.sp.y}, fb{b.x - w.sp.x, b.y - w.sp.y};
            const double pa = fa.x * u.x + fa.y * u.y, pb = fb.x * u.x + fb.y * u.y;
            const double m = 1e-9 * L2;
            // Its start, where the wall before it ends, is measured with
            // that wall.
            if (pa < -m && pb < -m) return sp_joined ? kCovered : least_from_point(w.sp, a, b, n0, n1, 0);
            if (pa > L2 + m && pb > L2 + m) return least_from_point(w.ep, a, b, n0, n1, 0);
            const double ca = fa.x * u.y - fa.y * u.x, cb = fb.x * u.y - fb.y * u.x;
            if (pa > m && pa < L2 - m && pb > m && pb < L2 - m && ((ca > 0 && cb > 0) || (ca < 0 && cb < 0))) {
                const double inv = 1 / std::sqrt(L2);
                return std::min(std::fabs(ca) * inv - n0, std::fabs(cb) * inv - n1);
            }
        }
        return least_clearance_at_large(w, a, b, n0, n1);
    }
    const bool whole = w.type == ET_CIRCLE;
    const DPT f{a.x - w.c.x, a.y - w.c.y}, g{b.x - w.c.x, b.y - w.c.y};
    bool in_sweep = true;
    if (!whole) {
        if (!(std::fabs(w.sweep) <= GEOM_PI)) return least_clearance_at_large(w, a, b, n0, n1);
        const int sa = arc_side(w, f), sb = arc_side(w, g);
        if (sa == 0 || sb == 0 || sa != sb) return least_clearance_at_large(w, a, b, n0, n1);
        in_sweep = sa > 0;
        if (!in_sweep) {
            // Outside the sweep all along only where no direction to the
            // move passes an end of it: the move's directions span less
            // than a half turn, from f to g.
            const double fg = f.x * g.y - f.y * g.x;
            // A move passing by the centre turns its directions over.
            if (std::fabs(fg) <= 1e-9 * (f.x * f.x + f.y * f.y + g.x * g.x + g.y * g.y) && f.x * g.x + f.y * g.y < 0)
                return least_clearance_at_large(w, a, b, n0, n1);
            for (DPT e : {w.us, w.ue}) {
                const double fe = f.x * e.y - f.y * e.x, eg = e.x * g.y - e.y * g.x;
                const bool between = (fg > 0 && fe >= 0 && eg >= 0) || (fg < 0 && fe <= 0 && eg <= 0) ||
                                     (fg == 0 && fe == 0);
                if (between) return least_clearance_at_large(w, a, b, n0, n1);
            }
            const double from_end = least_from_point(w.ep, a, b, n0, n1, 0);
            return sp_joined ? from_end : std::min(least_from_point(w.sp, a, b, n0, n1, 0), from_end);
        }
    }
    const double R2 = w.r * w.r, fa2 = f.x * f.x + f.y * f.y, fb2 = g.x * g.x + g.y * g.y;
    if (fa2 < R2 && fb2 < R2) return std::min(w.r - std::sqrt(fa2) - n0, w.r - std::sqrt(fb2) - n1);
    const DPT d{b.x - a.x, b.y - a.y};
    const double A = d.x * d.x + d.y * d.y;
    const double foot = A > 0 ? std::clamp(-(f.x * d.x + f.y * d.y) / A, 0.0, 1.0) : 0.0;
    const double nx = f.x + foot * d.x, ny = f.y + foot * d.y;
    if (!(fa2 > R2 && fb2 > R2 && nx * nx + ny * ny > R2)) return least_clearance_at_large(w, a, b, n0, n1);
    return least_from_point(w.c, a, b, n0, n1, w.r);
}

double least_clearance_at_large(const Part& w, DPT a, DPT b, double n0, double n1) {
    const DPT d{b.x - a.x, b.y - a.y};
    const double A = d.x * d.x + d.y * d.y, k = n1 - n0;
    double best = 1e300;
    auto at = [&](double t) {
        const DPT p{a.x + t * d.x, a.y + t * d.y};
        best = std::min(best, gap_to(w, p) - (n0 + t * k));
    };
    // The ends, then the points within the move (a point found outside
    // it stands for the end it lies beyond, measured already).
    at(0);
    at(1);
    auto eval = [&](double t) {
        if (t > 0 && t < 1) at(t);
    };
    if (!(A > 0)) return best;
    // Where |p(t) - q| - k t is least: the foot of q on the move, moved
    // along by as much as the need's slope asks (none where the need rises
    // faster than the distance can: then at an end).
    auto towards = [&](DPT q) {
        const double fx = a.x - q.x, fy = a.y - q.y, half_b = fx * d.x + fy * d.y;
        const double foot = -half_b / A;
        if (k == 0) {
            eval(foot);
            return;
        }
        if (k * k >= A) return;
        const double h2 = std::max(0.0, fx * fx + fy * fy - half_b * half_b / A);
        const double s = std::fabs(k) * std::sqrt(h2 / (A * (A - k * k)));
        eval(foot + (k > 0 ? s : -s));
    };
    auto cross = [](DPT u, DPT v) { return u.x * v.y - u.y * v.x; };
    if (w.type == ET_LINE) {
        towards(w.sp);
        towards(w.ep);
        const DPT u{w.ep.x - w.sp.x, w.ep.y - w.sp.y};
        const double L2 = u.x * u.x + u.y * u.y;
        if (!(L2 > 0)) return best;
        const DPT f{a.x - w.sp.x, a.y - w.sp.y};
        // Where the foot on the wall's line passes its ends, and where the
        // move crosses the line.
        const double p0 = (f.x * u.x + f.y * u.y) / L2, p1 = (d.x * u.x + d.y * u.y) / L2;
        if (p1 != 0) {
            eval(-p0 / p1);
            eval((1 - p0) / p1);
        }
        const double c0 = cross(f, u), c1 = cross(d, u);
        if (c1 != 0) eval(-c0 / c1);
        return best;
    }
    towards(w.c);
    if (w.type != ET_CIRCLE) {
        towards(w.sp);
        towards(w.ep);
    }
    const DPT f{a.x - w.c.x, a.y - w.c.y};
    const double half_b = f.x * d.x + f.y * d.y, C = f.x * f.x + f.y * f.y - w.r * w.r;
    const double disc = half_b * half_b - A * C;
    if (disc >= 0) {
        const double r = std::sqrt(disc);
        eval((-half_b - r) / A);
        eval((-half_b + r) / A);
    }
    if (w.type != ET_CIRCLE) {
        for (DPT e : {w.us, w.ue}) {
            const double den = cross(d, e);
            if (den != 0) eval(-cross(f, e) / den);
        }
    }
    return best;
}

// The line walls near a run of moves, column by column, so that a point is
// measured against all of them in one straight loop: the distance to each
// line's nearest point, its foot held between the ends.
struct LineWalls {
    // Five columns of `room` each: starts x and y, directions x and y, and
    // one over the length squared.
    std::vector<double> cols;
    size_t n = 0, room = 0;
    double* col(int k) { return cols.data() + static_cast<size_t>(k) * room; }
    const double* col(int k) const { return cols.data() + static_cast<size_t>(k) * room; }
    void clear() { n = 0; }
    void add(DPT s, DPT u, double i2) {
        if (n == room) {
            const size_t more = std::max<size_t>(64, 2 * room);
            std::vector<double> grown(5 * more);
            for (int k = 0; k < 5; ++k) std::copy(col(k), col(k) + n, grown.data() + static_cast<size_t>(k) * more);
            cols.swap(grown);
            room = more;
        }
        col(0)[n] = s.x;
        col(1)[n] = s.y;
        col(2)[n] = u.x;
        col(3)[n] = u.y;
        col(4)[n] = i2;
        ++n;
    }
    // Whether every line lies at least `want` (not below nothing) from p.
    bool clear_of(DPT p, double want) const {
        const double w2 = want * want;
        const double* __restrict xs = col(0);
        const double* __restrict ys = col(1);
        const double* __restrict xu = col(2);
        const double* __restrict yu = col(3);
        const double* __restrict i2 = col(4);
        size_t i = 0;
#if defined(__SSE2__)
        // Two lines at a time.
        const __m128d px = _mm_set1_pd(p.x), py = _mm_set1_pd(p.y), w = _mm_set1_pd(w2);
        const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
        __m128d bad = _mm_setzero_pd();
        for (; i + 2 <= n; i += 2) {
            const __m128d ux2 = _mm_loadu_pd(xu + i), uy2 = _mm_loadu_pd(yu + i);
            const __m128d fx = _mm_sub_pd(px, _mm_loadu_pd(xs + i)), fy = _mm_sub_pd(py, _mm_loadu_pd(ys + i));
            __m128d t = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(fx, ux2), _mm_mul_pd(fy, uy2)), _mm_loadu_pd(i2 + i));
            t = _mm_max_pd(_mm_min_pd(t, one), zero);
            const __m128d ex = _mm_sub_pd(fx, _mm_mul_pd(t, ux2)), ey = _mm_sub_pd(fy, _mm_mul_pd(t, uy2));
            // Not at least w2 (a NaN counts as near).
            bad = _mm_or_pd(bad, _mm_cmpnge_pd(_mm_add_pd(_mm_mul_pd(ex, ex), _mm_mul_pd(ey, ey)), w));
        }
        if (_mm_movemask_pd(bad) != 0) return false;
#endif
        for (; i < n; ++i) {
            const double fx = p.x - xs[i], fy = p.y - ys[i];
            double t = (fx * xu[i] + fy * yu[i]) * i2[i];
            t = t < 1 ? t : 1;
            t = t > 0 ? t : 0;
            const double ex = fx - t * xu[i], ey = fy - t * yu[i];
            if (!(ex * ex + ey * ey >= w2)) return false;
        }
        return true;
    }
};

// --- the look --------------------------------------------------------------------------

// A piece's stretch below the surface in the plane, and what it must keep
// from the walls at its ends (the cone's reach less the tolerance).
struct Below {
    Part m;
    double n0 = 0, n1 = 0;
    bool judged = false;  // false: at or above the surface, or within the tolerance throughout
    // Its middle, the need there, and half its length (for an arc its
    // chord's middle and half the arc's length) and half the need's change
    // together: no point of it lies farther from the middle, nor needs more.
    DPT mid{0, 0};
    double n_mid = 0, half_reach = 0;
    bool settled = false;  // mid, n_mid and half_reach worked out (see settle)
};

// A move of a run as the look first reads it: a line's stretch below the
// surface, its needs and box (an arc read whole, its Below kept beside).
struct Move {
    DPT a, b;
    double n0, n1;
    Box box;
    bool judged, line;
    // A line whose start is the end of the line before it in the run, at
    // the same depth.
    bool chained;
    // The first and the last move of the chain it belongs to (moves each
    // chained to the one before), as places in the run; the last is kept
    // by the first.
    unsigned head, tail;
};

struct Look {
    Walls& walls;
    double T, tol, zs;

    double need_at(double z) const { return (zs - z) * T - tol; }

    Below below(const LiftPiece& k) const {
        Below out;
        below_into(k, &out);
        if (out.judged) settle(&out);
        return out;
    }
    // The same written into *out, whose wall is overwritten as far as it is
    // read (a run fills a table of them).
    void below_into(const LiftPiece& k, Below* o) const {
        Below& out = *o;
        out.judged = false;
        if (k.kind == 1) {
            DPT3 a = k.a, b = k.b;
            if (a.z >= zs && b.z >= zs) return;
            if (a.z > zs || b.z > zs) {
                // Only the stretch below the surface.
                const double t = (zs - a.z) / (b.z - a.z);
                const DPT3 s{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), zs};
                if (a.z > zs)
                    a = s;
                else
                    b = s;
            }
            out.n0 = need_at(a.z);
            out.n1 = need_at(b.z);
            if (!(std::max(out.n0, out.n1) > 0)) return;
            // line_part, made here without a call: a run reads many.
            out.m.type = ET_LINE;
            out.m.sp = DPT{a.x, a.y};
            out.m.ep = DPT{b.x, b.y};
            out.m.c = DPT{0, 0};
            out.m.r = out.m.a0 = out.m.sweep = 0;
            out.m.box.x0 = std::min(a.x, b.x);
            out.m.box.x1 = std::max(a.x, b.x);
            out.m.box.y0 = std::min(a.y, b.y);
            out.m.box.y1 = std::max(a.y, b.y);
        } else {
            if (k.a.z >= zs) return;
            out.n0 = out.n1 = need_at(k.a.z);
            if (!(out.n0 > 0)) return;
            out.m = arc_part(k.kind == 2 ? ET_ARC_CW : ET_ARC_CCW, DPT{k.a.x, k.a.y}, DPT{k.b.x, k.b.y}, k.c);
        }
        out.judged = true;
        out.settled = false;
        // A line's middle and reach wait until a wall has to be followed
        // along it (most moves are passed by their ends).
        if (out.m.type != ET_LINE) settle(&out);
    }
    // The move of k as below_into reads it, the whole of it written to
    // *full.  Whether it is judged.
    bool move_of(const LiftPiece& k, Move* o, Below* full) const {
        Move& out = *o;
        out.chained = false;
        below_into(k, full);
        out.judged = full->judged;
        if (!out.judged) return false;
        out.line = full->m.type == ET_LINE;
        out.a = full->m.sp;
        out.b = full->m.ep;
        out.n0 = full->n0;
        out.n1 = full->n1;
        out.box = full->m.box;
        return true;
    }
    static void settle(Below* o) {
        Below& out = *o;
        if (out.settled) return;
        out.settled = true;
        out.mid = DPT{0.5 * (out.m.sp.x + out.m.ep.x), 0.5 * (out.m.sp.y + out.m.ep.y)};
        out.n_mid = 0.5 * (out.n0 + out.n1);
        // An arc's points lie no farther from its chord's middle than half
        // its length, as a line's do from its middle.
        const double len = out.m.type == ET_LINE ? std::sqrt(pow2(out.m.ep.x - out.m.sp.x) + pow2(out.m.ep.y - out.m.sp.y))
                                                 : partgap::part_length(out.m);
        out.half_reach = 0.5 * (len + std::fabs(out.n1 - out.n0)) * (1 + 1e-12) + 1e-12;
    }

    // The move v measured along its length against the wall w, exactly:
    // whether it keeps its need from it.
    static bool keeps_along(const Below& v, const Part& w, bool sp_joined, double most) {
        if (v.m.type == ET_LINE && v.n0 != v.n1) return !(least_clearance(w, v.m.sp, v.m.ep, v.n0, v.n1, sp_joined) < 0);
        return !partgap::gap_below(v.m, w, most);
    }

    // The same where most walls near a move are shown clear by their
    // distance from its middle: no point of the move lies farther from it
    // than half its length, and the need grows by no more than half its
    // change.  The walls the cone comes near are measured along the move.
    static bool keeps_from(const Below& v, const Part& w, bool sp_joined, double most) {
        if (gap_to(w, v.mid) - v.half_reach >= v.n_mid) return true;
        return keeps_along(v, w, sp_joined, most);
    }

    // Whether the move keeps its need from every wall near it.
    bool keeps(const Below& v) {
        const double most = std::max(v.n0, v.n1);
        Box box = v.m.box;
        box.widen();
        return !walls.any_near(box, most, [&](const Part& w) {
            return !keeps_from(v, w, walls.sp_joined[static_cast<size_t>(&w - walls.parts.data())] != 0, most);
        });
    }

    // Whether a straight move from a to b keeps need(t) = n0 + t (n1 - n0)
    // from the line wall k all along, exactly; *end_room: how much more
    // than its need its end keeps.  Along the move the foot's place on the
    // wall's line and the side (the cross product over the length) are
    // straight, so the move falls into stretches where the wall's start,
    // its side or its end is nearest.  Only where the need is above
    // nothing can the wall come too near.  Against a point the square of
    // the distance less the square of the need is a quadratic, least at
    // an end of the stretch or at its vertex; against the side the
    // distance less the need is least at an end of the stretch or where
    // the move crosses the line.  A start where the wall before it ends is
    // measured with that wall.
    static bool line_keeps_line(const Near& k, DPT a, DPT b, double n0, double n1, double* end_room) {
        const double dx = b.x - a.x, dy = b.y - a.y, kk = n1 - n0;
        const double fx = a.x - k.s.x, fy = a.y - k.s.y;
        const double p0 = (fx * k.u.x + fy * k.u.y) * k.inv2, pd = (dx * k.u.x + dy * k.u.y) * k.inv2;
        const double c0 = (fx * k.u.y - fy * k.u.x) * k.inv, cd = (dx * k.u.y - dy * k.u.x) * k.inv;
        {
            const double p1 = p0 + pd;
            const double gx = b.x - k.s.x, gy = b.y - k.s.y;
            const double d1 = p1 <= 0   ? std::sqrt(gx * gx + gy * gy)
                              : p1 >= 1 ? std::sqrt(pow2(gx - k.u.x) + pow2(gy - k.u.y))
                                        : std::fabs(c0 + cd);
            *end_room = d1 - n1;
        }
        // Where the need is above nothing.
        double lo = 0, hi = 1;
        if (kk > 0)
            lo = std::max(lo, -n0 / kk);
        else if (kk < 0)
            hi = std::min(hi, -n0 / kk);
        else if (!(n0 > 0))
            return true;
        if (!(lo < hi)) return true;
        // The stretches between the places where the foot passes the
        // wall's ends.
        double cut[4] = {lo, hi, hi, hi};
        int cuts = 1;
        if (pd != 0) {
            double e0 = -p0 / pd, e1 = (1 - p0) / pd;
            if (e0 > e1) std::swap(e0, e1);
            if (e0 > lo && e0 < hi) cut[cuts++] = e0;
            if (e1 > lo && e1 < hi) cut[cuts++] = e1;
        }
        cut[cuts] = hi;
        const double A = dx * dx + dy * dy - kk * kk;
        for (int c = 0; c < cuts; ++c) {
            const double s0 = cut[c], s1 = cut[c + 1];
            if (!(s1 > s0) && cuts > 1) continue;
            const double pm = p0 + pd * (0.5 * (s0 + s1));
            if (pm < 0 || pm > 1) {
                if (pm < 0 && k.sp_joined) continue;
                // Against the start (or end) q: f = a - q.
                const double qx = pm < 0 ? fx : fx - k.u.x, qy = pm < 0 ? fy : fy - k.u.y;
                const double B = qx * dx + qy * dy - n0 * kk;
                const double C = qx * qx + qy * qy - n0 * n0;
                auto Q = [&](double t) { return (A * t + 2 * B) * t + C; };
                if (Q(s0) < 0 || Q(s1) < 0) return false;
                if (A > 0) {
                    const double t = -B / A;
                    if (t > s0 && t < s1 && Q(t) < 0) return false;
                }
            } else {
                // Against its side.
                auto room = [&](double t) { return std::fabs(c0 + cd * t) - (n0 + kk * t); };
                if (room(s0) < 0 || room(s1) < 0) return false;
                if (cd != 0) {
                    const double t = -c0 / cd;
                    if (t > s0 && t < s1 && room(t) < 0) return false;
                }
            }
        }
        return true;
    }

    // Whether a flat arc m keeps n from the line wall k: 1 it does, 0 it
    // does not, -1 too near a border of the arc's sweep to tell here.  The
    // nearest pair of points lies at an end of the arc (measured against
    // the whole wall), at an end of the wall (against the arc, where the
    // direction from its centre lies in its sweep; elsewhere an end of the
    // arc is nearer), where the two cross, or where the arc's tangent runs
    // along the wall: the arc's points straight across from its centre.
    static int arc_keeps_line(const Part& m, double n, const Near& k) {
        if (!(n > 0)) return 1;
        auto to_wall = [&](DPT p) {
            const double fx = p.x - k.s.x, fy = p.y - k.s.y;
            const double t = std::clamp((fx * k.u.x + fy * k.u.y) * k.inv2, 0.0, 1.0);
            return std::sqrt(pow2(fx - t * k.u.x) + pow2(fy - t * k.u.y));
        };
        if (to_wall(m.sp) < n || to_wall(m.ep) < n) return 0;
        const DPT e{k.s.x + k.u.x, k.s.y + k.u.y};
        for (DPT p : {k.s, e}) {
            const DPT v{p.x - m.c.x, p.y - m.c.y};
            const int side = arc_side(m, v);
            if (side == 0) return -1;
            if (side > 0 && std::fabs(std::sqrt(v.x * v.x + v.y * v.y) - m.r) < n) return 0;
        }
        // Where the wall's line meets the circle.
        const DPT f{k.s.x - m.c.x, k.s.y - m.c.y};
        const double B = f.x * k.u.x + f.y * k.u.y, C = f.x * f.x + f.y * f.y - m.r * m.r;
        const double disc = B * B - k.L2 * C;
        if (disc >= 0) {
            const double root = std::sqrt(disc);
            for (double t : {(-B - root) * k.inv2, (-B + root) * k.inv2}) {
                if (!(t >= 0 && t <= 1)) continue;
                const int side = arc_side(m, DPT{f.x + t * k.u.x, f.y + t * k.u.y});
                if (side == 0) return -1;
                if (side > 0) return 0;
            }
        }
        // The arc's points straight across from its centre.
        const DPT nrm{-k.u.y * k.inv, k.u.x * k.inv};
        for (double sg : {1.0, -1.0}) {
            const DPT v{sg * m.r * nrm.x, sg * m.r * nrm.y};
            const int side = arc_side(m, v);
            if (side == 0) return -1;
            if (side < 0) continue;
            const double qx = m.c.x + v.x - k.s.x, qy = m.c.y + v.y - k.s.y;
            const double t = (qx * k.u.x + qy * k.u.y) * k.inv2;
            if (t > 0 && t < 1 && std::fabs(qx * k.u.y - qy * k.u.x) * k.inv < n) return 0;
        }
        return 1;
    }

    // The same among the walls gathered for a run of moves round it, each
    // with its distance from a point: a wall lies no nearer the move's
    // middle than that distance less the middle's distance from the point.
    // A wall measured anew keeps the move's middle as its point: the next
    // move lies beside it.
    static bool keeps_among(const Below& v, std::vector<Near>* near) {
        const double most = std::max(v.n0, v.n1);
        const double want = v.half_reach + v.n_mid;
        const double n0 = v.n0, n1 = v.n1;
        for (Near& k : *near) {
            if (!k.tight) {
                const double room = k.d - want;
                if (room > 0 && pow2(v.mid.x - k.p.x) + pow2(v.mid.y - k.p.y) < room * room * (1 - 1e-12)) continue;
                k.d = gap_near(k, v.mid);
                k.p = v.mid;
                if (k.d - v.half_reach >= v.n_mid) continue;
            }
            if (v.m.type != ET_LINE && v.m.type != ET_CIRCLE && v.n0 == v.n1 && k.L2 > 0) {
                const int keeps = arc_keeps_line(v.m, v.n0, k);
                if (keeps == 0) return false;
                if (keeps > 0) {
                    k.tight = false;
                    continue;
                }
            }
            if (v.m.type == ET_LINE && k.L2 > 0) {
                double room;
                if (!line_keeps_line(k, v.m.sp, v.m.ep, n0, n1, &room)) return false;
                k.tight = room < 2 * v.half_reach;
                continue;
            }
            k.tight = false;
            if (!keeps_along(v, *k.w, k.sp_joined, most)) return false;
        }
        return true;
    }

    // The deepest point of a judged piece.
    static DPT deepest(const Below& v) {
        if (v.m.type != ET_LINE) return partgap::part_point(v.m, 0.5);
        return v.n0 >= v.n1 ? v.m.sp : v.m.ep;
    }

    // The piece of k from t0 to t1.
    static LiftPiece piece_of(const LiftPiece& k, double t0, double t1) {
        LiftPiece p = k;
        if (k.kind == 1) {
            auto at = [&](double t) {
                return DPT3{k.a.x + t * (k.b.x - k.a.x), k.a.y + t * (k.b.y - k.a.y), k.a.z + t * (k.b.z - k.a.z)};
            };
            p.a = t0 <= 0 ? k.a : at(t0);
            p.b = t1 >= 1 ? k.b : at(t1);
            return p;
        }
        const Part m = arc_part(k.kind == 2 ? ET_ARC_CW : ET_ARC_CCW, DPT{k.a.x, k.a.y}, DPT{k.b.x, k.b.y}, k.c);
        const Part q = partgap::part_piece(m, t0, t1);
        p.a = DPT3{q.sp.x, q.sp.y, k.a.z};
        p.b = DPT3{q.ep.x, q.ep.y, k.a.z};
        if (q.type == ET_LINE) p.kind = 1;
        return p;
    }

    // Whether a piece keeps clear and, where it reaches below the
    // tolerance, lies on the material side.
    bool sound(const LiftPiece& k) {
        const Below v = below(k);
        return !v.judged || (keeps(v) && walls.material_at(deepest(v)));
    }

    // The stretches [t0, t1] of k that are sound.
    void sound_pieces(const LiftPiece& k, double t0, double t1, int depth, std::vector<std::pair<double, double>>* out) {
        if (sound(piece_of(k, t0, t1))) {
            if (!out->empty() && out->back().second == t0)
                out->back().second = t1;
            else
                out->emplace_back(t0, t1);
            return;
        }
        if (depth >= kHalvings) return;
        const double mid = 0.5 * (t0 + t1);
        sound_pieces(k, t0, mid, depth + 1, out);
        sound_pieces(k, mid, t1, depth + 1, out);
    }

    double length_of(const LiftPiece& k) const {
        if (k.kind == 1) return std::sqrt(pow2(k.b.x - k.a.x) + pow2(k.b.y - k.a.y) + pow2(k.b.z - k.a.z));
        return partgap::part_length(
            arc_part(k.kind == 2 ? ET_ARC_CW : ET_ARC_CCW, DPT{k.a.x, k.a.y}, DPT{k.b.x, k.b.y}, k.c));
    }
    static double pow2(double v) { return v * v; }

    // The cone's width at the deepest point of a piece.
    double width_of(const LiftPiece& k) const { return 2 * std::max(0.0, (zs - std::min(k.a.z, k.b.z)) * T); }
};

bool joined(const LiftPiece& a, const LiftPiece& b) {
    if (a.b.x == b.a.x && a.b.y == b.a.y && a.b.z == b.a.z) return true;
    return std::fabs(a.b.x - b.a.x) <= 1e-9 && std::fabs(a.b.y - b.a.y) <= 1e-9 && std::fabs(a.b.z - b.a.z) <= 1e-9;
}

// What each piece of a path came to.
enum : uint8_t { KEPT = 0, FAULT = 1, WRONG_SIDE = 2 };

}  // namespace

int guard_carved_paths(const CONTOUR* c, std::vector<LiftPath>* paths) {
    if (lift_carve_guard_test_hook && !lift_carve_guard_test_hook(paths)) return 0;
    if (!c || !paths || paths->empty()) return 0;
    const double T = std::tan(lift_tip_angle * GEOM_PI / 360.0);
    if (!(T > 0) || !std::isfinite(T)) return 0;
    static Walls walls;
    walls.build(c);
    // The carving's chord tolerance, and the stray of the arcs curves are
    // read with.
    Look look{walls, T, lift_chord_tol() + (walls.curved ? kCarveGuardCurveStray : 0), z_work_plane};
    static std::vector<uint8_t> verdict;
    static Move moves[kRun];
    static Below arcs[kRun];
    static std::vector<Near> near;
    static LineWalls lines;
    static std::vector<size_t> curves;
    // A run's box is no wider nor taller than one and a half times the
    // cone's largest reach.
    const double span = std::max(1.5 * lift_max_radius, 1e-3);
    int taken = 0;
    for (LiftPath& path : *paths) {
        const size_t n = path.pieces.size();
        const LiftPiece* pc = path.pieces.data();
        verdict.assign(n, KEPT);
        bool faults = false;
        // The stretch of pieces that keep clear and run on below the
        // tolerance, read as the pieces are judged: no such stretch crosses
        // a wall, so its deepest point shows the side all of it lies on.
        bool open = false;
        size_t from = 0, deep = 0;
        double deepest_need = 0;
        auto close_stretch = [&](size_t to) {
            if (!open) return;
            open = false;
            const LiftPiece& k = pc[deep];
            DPT at;
            if (k.kind == 1) {
                const DPT a{k.a.x, k.a.y}, b{k.b.x, k.b.y};
                at = k.a.z <= k.b.z ? a : b;
            } else {
                at = Look::deepest(look.below(k));
            }
            if (!walls.material_at(at)) {
                for (size_t q = from; q < to; ++q) verdict[q] = WRONG_SIDE;
                faults = true;
            }
        };
        // Piece q judged and kept: it joins the open stretch or opens one.
        auto keep = [&](size_t q, double need, const Move& v) {
            if (open && (v.chained ? v.n0 > 0 : joined(pc[q - 1], pc[q]) && look.need_at(pc[q - 1].b.z) > 0)) {
                if (need > deepest_need) {
                    deepest_need = need;
                    deep = q;
                }
                return;
            }
            close_stretch(q);
            open = true;
            from = deep = q;
            deepest_need = need;
        };
        // Runs of moves that lie together ask the grid once for the walls
        // near them all; each move then reads only those.
        for (size_t i = 0; i < n;) {
            // The run's box and its largest need.
            double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
            double most = 0;
            size_t j = i;
            const Move* prev = nullptr;  // the move before, where judged
            bool full_run = false;
            for (; j < n && j - i < kRun; ++j) {
                Move& v = moves[j - i];
                const LiftPiece& k = pc[j];
                if (k.kind == 1 && k.a.z < look.zs && k.b.z < look.zs) {
                    // A line wholly below the surface (most are), most of
                    // them starting where the line before ends: that end
                    // is in the box already.
                    const DPT a{k.a.x, k.a.y}, b{k.b.x, k.b.y};
                    const bool chained = prev && prev->line && a.x == prev->b.x && a.y == prev->b.y && k.a.z == pc[j - 1].b.z;
                    v.n0 = chained ? prev->n1 : look.need_at(k.a.z);
                    v.n1 = look.need_at(k.b.z);
                    if (!(v.n0 > 0 || v.n1 > 0)) {
                        v.judged = v.chained = false;
                        prev = nullptr;
                        continue;
                    }
                    v.a = a;
                    v.b = b;
                    v.judged = v.line = true;
                    v.chained = chained;
                    double nx0 = std::min(x0, b.x), nx1 = std::max(x1, b.x), ny0 = std::min(y0, b.y), ny1 = std::max(y1, b.y);
                    if (!chained) {
                        nx0 = std::min(nx0, a.x), nx1 = std::max(nx1, a.x), ny0 = std::min(ny0, a.y), ny1 = std::max(ny1, a.y);
                    }
                    if (j > i && (nx1 - nx0 > span || ny1 - ny0 > span)) break;
                    x0 = nx0, x1 = nx1, y0 = ny0, y1 = ny1;
                    most = std::max(most, v.n1);
                    const unsigned at = static_cast<unsigned>(j - i);
                    if (chained) {
                        v.head = prev->head;
                    } else {
                        most = std::max(most, v.n0);
                        v.head = at;
                    }
                    // The lines that follow it end to start, wholly below
                    // the surface, read in one go.
                    DPT pb = b;
                    double pz = k.b.z, pn1 = v.n1;
                    const unsigned head = v.head;
                    size_t jj = j + 1;
                    for (; jj < n && jj - i < kRun; ++jj) {
                        const LiftPiece& c = pc[jj];
                        if (c.kind != 1 || c.a.x != pb.x || c.a.y != pb.y || c.a.z != pz || !(c.b.z < look.zs)) break;
                        const double n1 = look.need_at(c.b.z);
                        if (!(pn1 > 0 || n1 > 0)) break;
                        const double cx0 = std::min(x0, c.b.x), cx1 = std::max(x1, c.b.x);
                        const double cy0 = std::min(y0, c.b.y), cy1 = std::max(y1, c.b.y);
                        if (cx1 - cx0 > span || cy1 - cy0 > span) {
                            full_run = true;
                            break;
                        }
                        x0 = cx0, x1 = cx1, y0 = cy0, y1 = cy1;
                        most = std::max(most, n1);
                        Move& w = moves[jj - i];
                        w.a = pb;
                        w.b = DPT{c.b.x, c.b.y};
                        w.n0 = pn1;
                        w.n1 = n1;
                        w.judged = w.line = w.chained = true;
                        w.head = head;
                        pb = w.b;
                        pz = c.b.z;
                        pn1 = n1;
                    }
                    moves[head].tail = static_cast<unsigned>(jj - 1 - i);
                    prev = &moves[jj - 1 - i];
                    j = jj - 1;
                    if (full_run) {
                        j = jj;
                        break;
                    }
                    continue;
                }
                if (!look.move_of(k, &v, &arcs[j - i])) {
                    prev = nullptr;
                    continue;
                }
                v.chained = prev && v.line && prev->line && v.a.x == prev->b.x && v.a.y == prev->b.y && v.n0 == prev->n1;
                const double nx0 = std::min(x0, v.box.x0), nx1 = std::max(x1, v.box.x1);
                const double ny0 = std::min(y0, v.box.y0), ny1 = std::max(y1, v.box.y1);
                if (j > i && (nx1 - nx0 > span || ny1 - ny0 > span)) break;
                x0 = nx0, x1 = nx1, y0 = ny0, y1 = ny1;
                most = std::max(most, std::max(v.n0, v.n1));
                v.head = v.chained ? prev->head : static_cast<unsigned>(j - i);
                moves[v.head].tail = static_cast<unsigned>(j - i);
                prev = &v;
            }
            Box run;
            if (x0 <= x1) {
                run.add(x0, y0);
                run.add(x1, y1);
            }
            if (run.empty()) {
                for (size_t q = i; q < j; ++q) close_stretch(q);
                i = j;
                continue;
            }
            run.widen();
            // The walls near the run, each with its distance from the
            // run's middle: no point of the run lies farther from it than
            // half the run's diagonal, so a wall farther than that and the
            // run's largest need is passed over, and each move reads a
            // wall's distance from its own middle from it.
            const DPT at{0.5 * (run.x0 + run.x1), 0.5 * (run.y0 + run.y1)};
            const double rho = 0.5 * std::hypot(run.x1 - run.x0, run.y1 - run.y0) * (1 + 1e-12) + 1e-12;
            // Walls as far as half the tolerance past the largest need (see
            // the short moves below).
            const double sigma = 0.5 * look.tol, reach = most + sigma;
            near.clear();
            lines.clear();
            curves.clear();
            walls.any_near(run, reach, [&](const Part& w) {
                const double d = gap_to(w, at);
                if (d - rho < reach) {
                    const DPT u = w.type == ET_LINE ? DPT{w.ep.x - w.sp.x, w.ep.y - w.sp.y} : DPT{0, 0};
                    const double L2 = u.x * u.x + u.y * u.y;
                    near.push_back(Near{d, at, &w, walls.sp_joined[static_cast<size_t>(&w - walls.parts.data())] != 0, false,
                                        u, L2, L2 > 0 ? 1 / std::sqrt(L2) : 0, L2 > 0 ? 1 / L2 : 0, w.sp});
                    if (L2 > 0)
                        lines.add(w.sp, u, 1 / L2);
                    else
                        curves.push_back(near.size() - 1);
                }
                return false;
            });
            // Whether every wall lies at least `want` (no more than `reach`)
            // from a point of the run: the lines measured all at once, the
            // arcs and circles each shown clear by its distance from the
            // point it was last measured at where that leaves room,
            // measured anew (and keeping the point) where not.
            auto clear_at = [&](DPT p, double want) {
                if (!lines.clear_of(p, want)) return false;
                for (size_t c : curves) {
                    Near& k = near[c];
                    const double room = k.d - want;
                    if (room > 0 && Look::pow2(p.x - k.p.x) + Look::pow2(p.y - k.p.y) < room * room * (1 - 1e-12)) continue;
                    k.d = gap_near(k, p);
                    k.p = p;
                    if (!(k.d >= want)) return false;
                }
                return true;
            };
            // Straight moves by their ends.  The distance to the walls, D,
            // is 1-Lipschitz, and along a chord of length L it bends below
            // the straight line between its values at the chord's ends by
            // no more than L^2 / (8 d) (the distance from each point of a
            // wall at least d away bends by no more than that), d the
            // least D along the chord, no less than the ends' least less
            // half the chord.  Moves joined end to start whose points all
            // lie over the chord from the first start to the last end
            // (their feet on it) are taken together: D at a point p is no
            // less than D at its foot less p's distance from the chord, so
            // where both ends of the chord keep sigma more than their need
            // D keeps, at each joint, the need there interpolated along the
            // chord plus sigma, less the bend and the joint's distance from
            // the chord; that less the need is concave along each move
            // (the need runs straight along it), so where it holds at the
            // joints, it holds all along: the walls need not be followed.
            // A single move has no joint: its ends and the bend.
            auto chain_holds = [&](size_t q, size_t m) {
                const Move& f = moves[q - i];
                const Move& l = moves[q + m - 1 - i];
                const DPT a = f.a, b = l.b;
                const double ux = b.x - a.x, uy = b.y - a.y, L2 = ux * ux + uy * uy;
                const double L = std::sqrt(L2);
                const double d = std::min(f.n0, l.n1) + sigma - 0.5 * L;
                if (!(d > 0) || f.n0 + sigma > reach || l.n1 + sigma > reach) return false;
                const double slack = sigma - L2 / (8 * d) - 1e-12 * (1 + std::fabs(a.x) + std::fabs(a.y) + reach);
                if (!(slack > 0)) return false;
                if (m == 1) return true;
                if (!(L2 > 0)) return false;
                const double inv2 = 1 / L2, inv = 1 / L, dn = l.n1 - f.n0;
                for (size_t r = q + 1; r < q + m; ++r) {
                    const Move& v = moves[r - i];
                    const double fx = v.a.x - a.x, fy = v.a.y - a.y;
                    const double s = (fx * ux + fy * uy) * inv2;
                    if (!(s >= 0 && s <= 1)) return false;
                    if (!(slack + f.n0 + s * dn - v.n0 - std::fabs(fx * uy - fy * ux) * inv > 0)) return false;
                }
                return true;
            };
            // A flat arc by points along it.  Along a curve of curvature
            // k the distance from a point at least d away bends by no more
            // than (1 / d + k) l^2 / 8 below the straight line between its
            // values at the ends of a stretch of length l, so where every
            // point keeps sigma more than the need and sigma is more than
            // that bend, the arc keeps its need all along.  The points are
            // turned on from its start; they stray from the arc by no more
            // than the rounding allowed for.
            auto arc_holds = [&](const Below& A) {
                const Part& m = A.m;
                if ((m.type != ET_ARC_CW && m.type != ET_ARC_CCW) || A.n0 != A.n1 || !(m.r > 0)) return false;
                const double n = A.n0, len = std::fabs(m.sweep) * m.r;
                const double eps = 1e-12 * (1 + std::fabs(m.c.x) + std::fabs(m.c.y) + m.r + reach);
                int k = 1;
                for (;; ++k) {
                    if (k > 64) return false;
                    const double l = len / k, d = n + sigma - 0.5 * l;
                    if (d > 0 && sigma - l * l * (1 / d + 1 / m.r) / 8 > eps) break;
                }
                if (!clear_at(m.sp, n + sigma) || !clear_at(m.ep, n + sigma)) return false;
                const double step = m.sweep / k, cs = std::cos(step), sn = std::sin(step);
                DPT u = m.us;
                for (int t = 1; t < k; ++t) {
                    u = DPT{u.x * cs - u.y * sn, u.x * sn + u.y * cs};
                    if (!clear_at(DPT{m.c.x + m.r * u.x, m.c.y + m.r * u.y}, n + sigma)) return false;
                }
                return true;
            };
            bool have_last = false, last_ok = false;
            DPT last{0, 0};
            size_t hint = kRun;
            for (size_t q = i; q < j;) {
                const Move& v = moves[q - i];
                if (!v.judged) {
                    close_stretch(q);
                    ++q;
                    continue;
                }
                const double need = std::max(v.n0, v.n1);
                if (v.line) {
                    const bool at_a = have_last && last.x == v.a.x && last.y == v.a.y ? last_ok : clear_at(v.a, v.n0 + sigma);
                    have_last = false;
                    if (at_a) {
                        // The lines joined end to start from q, no more
                        // than the hint: as many of them as hold together
                        // (halved till they do).
                        const size_t avail = std::min<size_t>(hint, moves[v.head].tail + 1 - (q - i));
                        size_t m = avail;
                        while (m > 1 && !chain_holds(q, m)) m /= 2;
                        if (m == 1 && !chain_holds(q, 1)) m = 0;
                        if (m < avail)
                            hint = std::max<size_t>(2, m);
                        else if (avail == hint)
                            hint = std::min(2 * hint, kRun);
                        bool done = false;
                        while (m > 0) {
                            const Move& l = moves[q + m - 1 - i];
                            last = l.b;
                            have_last = true;
                            last_ok = clear_at(l.b, l.n1 + sigma);
                            if (last_ok) {
                                keep(q, std::max(v.n0, v.n1), v);
                                // The rest are chained: their starts lie
                                // below the tolerance where the need there
                                // is above nothing.
                                for (size_t r = q + 1; r < q + m; ++r) {
                                    const Move& w = moves[r - i];
                                    const double need = std::max(w.n0, w.n1);
                                    if (open && w.n0 > 0) {
                                        if (need > deepest_need) {
                                            deepest_need = need;
                                            deep = r;
                                        }
                                    } else {
                                        keep(r, need, w);
                                    }
                                }
                                q += m;
                                done = true;
                                break;
                            }
                            // The chain's end comes near a wall: the first
                            // move alone.
                            if (m == 1) break;
                            m = chain_holds(q, 1) ? 1 : 0;
                        }
                        if (done) continue;
                    }
                }
                if (!v.line && arc_holds(arcs[q - i])) {
                    keep(q, need, v);
                    last = arcs[q - i].m.ep;
                    last_ok = have_last = true;
                    ++q;
                    continue;
                }
                Below full = v.line ? look.below(pc[q]) : arcs[q - i];
                Look::settle(&full);
                if (!Look::keeps_among(full, &near)) {
                    verdict[q] = FAULT;
                    faults = true;
                    close_stretch(q);
                } else {
                    keep(q, need, v);
                }
                ++q;
            }
            i = j;
        }
        close_stretch(n);
        if (!faults) continue;

        // The path mended: what is sound of each piece kept, in order.
        std::vector<LiftPiece> kept;
        kept.reserve(n);
        std::vector<std::pair<double, double>> sound;
        for (size_t i = 0; i < n; ++i) {
            const LiftPiece& k = path.pieces[i];
            if (verdict[i] == KEPT) {
                kept.push_back(k);
                continue;
            }
            ++taken;
            sound.clear();
            if (verdict[i] == FAULT) look.sound_pieces(k, 0, 1, 0, &sound);
            double left = 0;
            double first_gone = -1;
            double t = 0;
            for (const auto& [t0, t1] : sound) {
                if (t0 > t && first_gone < 0) first_gone = t;
                const LiftPiece q = Look::piece_of(k, t0, t1);
                const double l = look.length_of(q);
                if (l <= 1e-9) continue;
                left += l;
                kept.push_back(q);
                t = t1;
            }
            if (first_gone < 0) first_gone = t;
            const LiftPiece gone = Look::piece_of(k, first_gone, std::min(1.0, first_gone + 1e-3));
            const double len = std::max(0.0, look.length_of(k) - left);
            PathGuardReport& r = lift_carve_guard;
            if (r.moves == 0) r.at = DPT{gone.a.x, gone.a.y};
            ++r.moves;
            r.length += len;
            r.area += len * look.width_of(k);
        }
        path.pieces = std::move(kept);
        path.closed = false;
    }
    if (taken > 0)
        paths->erase(std::remove_if(paths->begin(), paths->end(), [](const LiftPath& p) { return p.pieces.empty(); }),
                     paths->end());
    return taken;
}
