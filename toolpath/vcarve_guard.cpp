// The last look at the corner-lift carving's own moves.
#include "toolpath/vcarve_guard.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/bezier_arcs.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/transform.h"
#include "platform/reset.h"
#include "toolpath/cutpath.h"
#include "toolpath/islandattach.h"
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
constexpr size_t kRun = 32;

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

// The walls of one contour sorted into a grid of about as many cells as
// walls, with the outlines that tell the material side.  Kept from one
// contour to the next (a run looks at many): its tables keep their room.
struct Walls {
    std::vector<Part> parts;
    bool curved = false;  // some walls are arcs read off curves
    Box ext;
    double inv_cell = 1;
    int nx = 0, ny = 0;
    std::vector<int> start, items;
    std::vector<unsigned> seen;
    unsigned tick = 0;
    // The material side: inside outer (none for a wrapping contour),
    // outside every hole.  Read the first time a side is asked.
    const CONTOUR* contour = nullptr;
    std::unique_ptr<ShapeOutline> outer;
    std::vector<std::unique_ptr<ShapeOutline>> holes;
    bool sides_read = false;

    int cell_at(double v, double lo, int n) const {
        const double f = (v - lo) * inv_cell;
        if (!(f > 0)) return 0;
        return f >= n ? n - 1 : static_cast<int>(f);
    }

    void build(const CONTOUR* c) {
        parts.clear();
        contour = c;
        outer.reset();
        holes.clear();
        sides_read = false;
        curved = false;
        if (!(c->flags & CF_LIFT_WRAP)) read_shape(c->source, &parts, &curved);
        for (const CONTOUR* k = c->children.first; k; k = k->next) read_shape(k->source, &parts, &curved);
        ext = Box{};
        for (const Part& m : parts) {
            ext.add(m.box.x0, m.box.y0);
            ext.add(m.box.x1, m.box.y1);
        }
        nx = ny = 0;
        if (parts.empty()) return;
        const double w = std::max(ext.x1 - ext.x0, 1e-9), h = std::max(ext.y1 - ext.y0, 1e-9);
        const double cell = std::max(std::sqrt(w * h / static_cast<double>(parts.size())), std::max(w, h) / 1024);
        inv_cell = 1 / cell;
        nx = std::max(1, static_cast<int>(std::ceil(w * inv_cell)));
        ny = std::max(1, static_cast<int>(std::ceil(h * inv_cell)));
        start.assign(static_cast<size_t>(nx) * ny + 1, 0);
        auto each = [&](auto f) {
            for (size_t k = 0; k < parts.size(); ++k) {
                const Box& b = parts[k].box;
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
        seen.assign(parts.size(), 0);
        tick = 0;
    }
    std::vector<int> scratch;

    // f(wall) for every wall whose box meets b grown by m, each once,
    // until f answers true; whether one did.
    template <class F>
    bool any_near(const Box& b, double m, F f) {
        if (parts.empty()) return false;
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
                    const Box& wb = parts[k].box;
                    if ((wb.x0 > qx1) | (wb.x1 < qx0) | (wb.y0 > qy1) | (wb.y1 < qy0)) continue;
                    if (!one_cell) {
                        if (seen[k] == tick) continue;
                        seen[k] = tick;
                    }
                    if (f(parts[k])) return true;
                }
            }
        return false;
    }

    // The walls whose boxes meet b grown by m, into out.
    void gather(const Box& b, double m, std::vector<const Part*>* out) {
        out->clear();
        any_near(b, m, [out](const Part& w) {
            out->push_back(&w);
            return false;
        });
    }

    // Whether p lies on the material side.
    bool material_at(DPT p) {
        if (!sides_read) {
            sides_read = true;
            if (!(contour->flags & CF_LIFT_WRAP) && contour->source)
                outer = std::make_unique<ShapeOutline>(contour->source);
            for (const CONTOUR* k = contour->children.first; k; k = k->next)
                if (k->source) holes.push_back(std::make_unique<ShapeOutline>(k->source));
        }
        auto in = [p](const ShapeOutline& o) {
            const double* b = o.box();
            return p.x >= b[0] && p.x <= b[2] && p.y >= b[1] && p.y <= b[3] && o.contains(p);
        };
        if (outer && !in(*outer)) return false;
        for (const auto& h : holes)
            if (in(*h)) return false;
        return true;
    }
};

// --- one move against one wall -------------------------------------------------------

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
double least_clearance(const Part& w, DPT a, DPT b, double n0, double n1) {
    const DPT d{b.x - a.x, b.y - a.y};
    const double A = d.x * d.x + d.y * d.y, k = n1 - n0;
    double best = 1e300;
    auto at = [&](double t) {
        const DPT p{a.x + t * d.x, a.y + t * d.y};
        best = std::min(best, partgap::point_gap(w, p) - (n0 + t * k));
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
};

struct Look {
    Walls& walls;
    double T, tol, zs;

    double need_at(double z) const { return (zs - z) * T - tol; }

    Below below(const LiftPiece& k) const {
        Below out;
        if (k.kind == 1) {
            DPT3 a = k.a, b = k.b;
            if (a.z >= zs && b.z >= zs) return out;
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
            if (!(std::max(out.n0, out.n1) > 0)) return out;
            out.m = line_part(DPT{a.x, a.y}, DPT{b.x, b.y});
        } else {
            if (k.a.z >= zs) return out;
            out.n0 = out.n1 = need_at(k.a.z);
            if (!(out.n0 > 0)) return out;
            out.m = arc_part(k.kind == 2 ? ET_ARC_CW : ET_ARC_CCW, DPT{k.a.x, k.a.y}, DPT{k.b.x, k.b.y}, k.c);
        }
        out.judged = true;
        out.mid = DPT{0.5 * (out.m.sp.x + out.m.ep.x), 0.5 * (out.m.sp.y + out.m.ep.y)};
        out.n_mid = 0.5 * (out.n0 + out.n1);
        // An arc's points lie no farther from its chord's middle than half
        // its length, as a line's do from its middle.
        const double len = out.m.type == ET_LINE ? std::sqrt(pow2(out.m.ep.x - out.m.sp.x) + pow2(out.m.ep.y - out.m.sp.y))
                                                 : partgap::part_length(out.m);
        out.half_reach = 0.5 * (len + std::fabs(out.n1 - out.n0)) * (1 + 1e-12) + 1e-12;
        return out;
    }

    // Whether the move keeps its need from the wall.  Most walls near a
    // move are shown clear by their distance from its middle: no point of
    // the move lies farther from it than half its length, and the need
    // grows by no more than half its change.  The walls the cone comes
    // near are measured along the move.
    static bool keeps_from(const Below& v, const Part& w, double most) {
        if (w.type != ET_LINE && circle_apart(v.m, w, most)) return true;
        if (partgap::point_gap(w, v.mid) - v.half_reach >= v.n_mid) return true;
        if (v.m.type == ET_LINE && v.n0 != v.n1) return !(least_clearance(w, v.m.sp, v.m.ep, v.n0, v.n1) < 0);
        return !partgap::gap_below(v.m, w, most);
    }

    // Whether a move (a line or an arc) keeps more than need from the
    // whole circle of an arc: then from the arc too.
    static bool circle_apart(const Part& m, const Part& w, double need) {
        const double room = need + 1e-9 * (1 + std::fabs(w.c.x) + std::fabs(w.c.y) + w.r);
        if (m.type != ET_LINE) {
            const double d2 = pow2(m.c.x - w.c.x) + pow2(m.c.y - w.c.y), out = m.r + w.r + room,
                         in = std::fabs(m.r - w.r) - room;
            return d2 > out * out || (in > 0 && d2 < in * in);
        }
        const double dx = m.ep.x - m.sp.x, dy = m.ep.y - m.sp.y, ll = dx * dx + dy * dy;
        double t = ll > 0 ? ((w.c.x - m.sp.x) * dx + (w.c.y - m.sp.y) * dy) / ll : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = w.c.x - (m.sp.x + t * dx), ey = w.c.y - (m.sp.y + t * dy);
        const double near2 = ex * ex + ey * ey;
        const double far2 = std::max(pow2(w.c.x - m.sp.x) + pow2(w.c.y - m.sp.y), pow2(w.c.x - m.ep.x) + pow2(w.c.y - m.ep.y));
        const double out = w.r + room, in = w.r - room;
        return near2 > out * out || (in > 0 && far2 < in * in);
    }

    // Whether the move keeps its need from every wall near it.
    bool keeps(const Below& v) {
        const double most = std::max(v.n0, v.n1);
        return !walls.any_near(v.m.box, most, [&](const Part& w) { return !keeps_from(v, w, most); });
    }

    // The same among the walls gathered for a run of moves round it.
    static bool keeps_among(const Below& v, const std::vector<const Part*>& near) {
        const double most = std::max(v.n0, v.n1);
        const double qx0 = v.m.box.x0 - most, qx1 = v.m.box.x1 + most, qy0 = v.m.box.y0 - most, qy1 = v.m.box.y1 + most;
        for (const Part* w : near) {
            const Box& wb = w->box;
            if ((wb.x0 > qx1) | (wb.x1 < qx0) | (wb.y0 > qy1) | (wb.y1 < qy0)) continue;
            if (!keeps_from(v, *w, most)) return false;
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
    static std::vector<Below> seen;
    static std::vector<const Part*> near;
    // A run spans no more than half the cone's largest reach either way.
    const double span = std::max(0.5 * lift_max_radius, 1e-3);
    int taken = 0;
    for (LiftPath& path : *paths) {
        const size_t n = path.pieces.size();
        verdict.assign(n, KEPT);
        seen.resize(n);
        bool faults = false;
        for (size_t i = 0; i < n; ++i) seen[i] = look.below(path.pieces[i]);
        // Runs of moves that lie together ask the grid once for the walls
        // near them all; each move then reads only those.
        for (size_t i = 0; i < n;) {
            Box run;
            double most = 0;
            size_t j = i;
            for (; j < n && j - i < kRun; ++j) {
                const Below& v = seen[j];
                if (!v.judged) continue;
                Box grown = run;
                grown.add(v.m.box.x0, v.m.box.y0);
                grown.add(v.m.box.x1, v.m.box.y1);
                if (j > i && (grown.x1 - grown.x0 > span || grown.y1 - grown.y0 > span)) break;
                run = grown;
                most = std::max({most, v.n0, v.n1});
            }
            if (!run.empty()) {
                walls.gather(run, most, &near);
                for (size_t q = i; q < j; ++q)
                    if (seen[q].judged && !Look::keeps_among(seen[q], near)) {
                        verdict[q] = FAULT;
                        faults = true;
                    }
            }
            i = j;
        }
        // The side, once for each stretch of pieces that keep clear and
        // run on below the tolerance: no such stretch crosses a wall, so
        // its deepest point shows where all of it lies.
        for (size_t i = 0; i < n;) {
            if (verdict[i] != KEPT || !seen[i].judged) {
                ++i;
                continue;
            }
            size_t j = i;
            size_t deep = i;
            double most = std::max(seen[i].n0, seen[i].n1);
            while (j + 1 < n && verdict[j + 1] == KEPT && seen[j + 1].judged && joined(path.pieces[j], path.pieces[j + 1]) &&
                   look.need_at(path.pieces[j].b.z) > 0) {
                ++j;
                const double m = std::max(seen[j].n0, seen[j].n1);
                if (m > most) {
                    most = m;
                    deep = j;
                }
            }
            if (!walls.material_at(Look::deepest(seen[deep]))) {
                for (size_t q = i; q <= j; ++q) verdict[q] = WRONG_SIDE;
                faults = true;
            }
            i = j + 1;
        }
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
