// Random drawings pushed through trim, extend, fillet, chamfer, break and
// join, driven through the dispatcher as an operator would, with undo.
// After every edit the drawing must still be sound: every arc (also every
// arc segment of a polyline) ends on its own circle, polylines are chained,
// a closed polyline's ends meet, no polyline is shorter than the closing
// tolerance or a closed one-segment dot; and an undo gives back the drawing
// exactly as it was.  Besides, measured by geometry of the test's own:
// every end a trim cuts lies on the entity it cut and on a boundary (a
// curve boundary by the lines that stand for it), also where a boundary
// lies a hair from touching a curve; a chamfer, fillet or join leaves a
// closed polyline closed; and a rounding put into a polyline goes on the
// way the segments beside it go (no arc turning back into a cusp).  The
// drawings hold lines, arcs, circles, curves, polylines, outlines drawn
// piece by piece and straight-sided plates with nested cut-outs.
//
// MV_EDIT_PROPERTY_EDITS raises the number of edits (the suite runs a
// thousand), MV_EDIT_PROPERTY_SEED changes the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/fillet.h"
#include "commands/join.h"
#include "commands/split.h"
#include "commands/trim.h"
#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/msgbox.h"
#include "tests/commands/draw_fixture.h"
#include "tests/commands/entity_fixture.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

using EditProperty = DrawCmd;

// Ends closer than this meet; a polyline shorter than it is a dot.
constexpr double kClosingTolerance = 1e-4;

bool is_arc(int t) { return t == ET_ARC_CW || t == ET_ARC_CCW; }
bool is_curve(int t) { return t == ET_BEZIER3 || t == ET_BEZIER4; }

long env_long(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// --- the drawing as text, exact to the last bit ---------------------------------------------

void put(std::ostringstream& o, DPT p) {
    char b[96];
    std::snprintf(b, sizeof b, " (%a,%a)", p.x, p.y);
    o << b;
}

void dump_entity(std::ostringstream& o, const ENODE* e) {
    constexpr uint32_t kTransient = EF_SEL_MASK | EF_PICK | EF_PICK2 | EF_UNDO_MARK | EF_UNDO_MARK2;
    o << "id " << e->id << " type " << int(e->type) << " layer " << int(e->layer) << " colour " << int(e->color)
      << " ltype " << int(e->ltype) << " width " << e->width << " flags " << (e->flags & ~kTransient);
    switch (e->type) {
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        put(o, c->cp);
        char b[48];
        std::snprintf(b, sizeof b, " r %a", c->rad);
        o << b;
        break;
    }
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        put(o, p->sp);
        put(o, p->ep);
        o << " segs " << p->segs.no << "\n";
        // A segment's stored start repeats the end before it (checked on
        // its own); its other fields are compared bit for bit.
        for (const ENODE* s = p->segs.first; s; s = s->next) {
            SNODE g = *as_seg(s);
            g.sp = DPT{};
            o << "    ";
            dump_entity(o, &g);
        }
        return;
    }
    default: {
        const SNODE* g = as_seg(e);
        put(o, g->sp);
        put(o, g->ep);
        if (is_arc(e->type) || is_curve(e->type)) put(o, g->cp);
        if (e->type == ET_BEZIER4) put(o, g->cp2);
        break;
    }
    }
    o << "\n";
}

std::string dump_drawing() {
    std::ostringstream o;
    o << draw_list.no << " entities\n";
    for (const ENODE* e = draw_list.first; e; e = e->next) dump_entity(o, e);
    return o.str();
}

// --- the soundness checks --------------------------------------------------------------------

std::string arc_fault(const char* what, int type, DPT sp, DPT ep, DPT cp) {
    (void)type;
    const double r0 = pt_dist(sp, cp), r1 = pt_dist(ep, cp);
    if (std::isfinite(r0) && std::isfinite(r1) && std::fabs(r0 - r1) <= 1e-6) return {};
    char b[160];
    std::snprintf(b, sizeof b, "%s starts %.9g from its centre and ends %.9g from it", what, r0, r1);
    return b;
}

// The first fault of the drawing, empty when it is sound.
std::string drawing_fault() {
    int index = 0;
    for (const ENODE* e = draw_list.first; e; e = e->next, ++index) {
        std::string f;
        const std::string at = "entity " + std::to_string(index) + ": ";
        if (is_arc(e->type)) {
            f = arc_fault("the arc", e->type, as_seg(e)->sp, as_seg(e)->ep, as_seg(e)->cp);
        } else if (e->type == ET_PLINE) {
            const PNODE* p = as_pline(e);
            if (p->segs.no < 1) return at + "a polyline without segments";
            double length = 0;
            DPT prev = p->sp;
            int i = 0;
            for (const ENODE* s = p->segs.first; s; s = s->next, ++i) {
                const SNODE* g = as_seg(s);
                if (pt_dist(g->sp, prev) > 1e-6) {
                    char b[160];
                    std::snprintf(b, sizeof b, "segment %d starts %.9g away from the end before it", i,
                                  pt_dist(g->sp, prev));
                    return at + b;
                }
                if (is_arc(s->type)) {
                    f = arc_fault(("arc segment " + std::to_string(i)).c_str(), s->type, prev, g->ep, g->cp);
                    if (!f.empty()) return at + f;
                    length += arc_len(s->type, prev, g->ep, g->cp);
                } else {
                    length += pt_dist(prev, g->ep);
                }
                prev = g->ep;
            }
            if (i != p->segs.no) return at + "the segment count is not the number of segments";
            if (pt_dist(p->ep, prev) > 1e-6) return at + "the polyline's end is not its last segment's end";
            if (length < kClosingTolerance) {
                char b[96];
                std::snprintf(b, sizeof b, "a polyline %.3g long", length);
                return at + b;
            }
            if ((p->flags & EF_CLOSED) && p->segs.no == 1 && !is_arc(p->segs.first->type))
                return at + "a closed polyline of one segment";
            if ((p->flags & EF_CLOSED) && pt_dist(p->sp, p->ep) > 1e-6) {
                char b[128];
                std::snprintf(b, sizeof b, "a closed polyline whose ends lie %.9g apart", pt_dist(p->sp, p->ep));
                return at + b;
            }
        }
        if (!f.empty()) return at + f;
    }
    return {};
}

// --- geometry of the test's own ---------------------------------------------------------------

// One line, arc, circle or curve: of a drawing entity or a polyline segment.
struct Prim {
    int type = 0;
    DPT sp{}, ep{}, cp{}, cp2{};
    double rad = 0;
};

std::vector<Prim> prims_of(const ENODE* e) {
    std::vector<Prim> v;
    if (e->type == ET_PLINE) {
        const PNODE* p = as_pline(e);
        DPT at = p->sp;
        for (const ENODE* s = p->segs.first; s; s = s->next) {
            const SNODE* g = as_seg(s);
            v.push_back({s->type, at, g->ep, g->cp, g->cp2, 0});
            at = g->ep;
        }
    } else if (e->type == ET_CIRCLE) {
        v.push_back({ET_CIRCLE, {}, {}, as_circle(e)->cp, {}, as_circle(e)->rad});
    } else if (e->type == ET_LINE || is_arc(e->type) || is_curve(e->type)) {
        const SNODE* g = as_seg(e);
        v.push_back({e->type, g->sp, g->ep, g->cp, g->cp2, 0});
    }
    return v;
}

double angle_from(DPT c, DPT q) { return std::atan2(q.y - c.y, q.x - c.x); }

// The counter-clockwise angle from a to b in [0, 2 pi).
double ccw_angle(double a, double b) {
    double d = std::fmod(b - a, 2 * M_PI);
    if (d < 0) d += 2 * M_PI;
    return d;
}

// A point of a curve by its control points (Bernstein form).
DPT bezier_at(const Prim& k, double t) {
    const double u = 1 - t;
    if (k.type == ET_BEZIER3)
        return DPT{u * u * k.sp.x + 2 * u * t * k.cp.x + t * t * k.ep.x,
                   u * u * k.sp.y + 2 * u * t * k.cp.y + t * t * k.ep.y};
    return DPT{u * u * u * k.sp.x + 3 * u * u * t * k.cp.x + 3 * u * t * t * k.cp2.x + t * t * t * k.ep.x,
               u * u * u * k.sp.y + 3 * u * u * t * k.cp.y + 3 * u * t * t * k.cp2.y + t * t * t * k.ep.y};
}

// The distance from q to a curve: 2000 samples, each sample nearer than
// both its neighbours narrowed by thirds between them (a curve that loops
// can pass near q more than once), the nearest of all.
double curve_dist(const Prim& k, DPT q) {
    auto d = [&](double t) { return pt_dist(bezier_at(k, t), q); };
    constexpr int kSamples = 2000;
    std::vector<double> v(kSamples + 1);
    for (int i = 0; i <= kSamples; ++i) v[i] = d(double(i) / kSamples);
    double best = *std::min_element(v.begin(), v.end());
    for (int i = 0; i <= kSamples; ++i) {
        if ((i > 0 && v[i - 1] < v[i]) || (i < kSamples && v[i + 1] < v[i])) continue;
        double lo = std::max(0, i - 1) / double(kSamples), hi = std::min(kSamples, i + 1) / double(kSamples);
        for (int j = 0; j < 100; ++j) {
            const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
            if (d(m1) < d(m2))
                hi = m2;
            else
                lo = m1;
        }
        best = std::min(best, d((lo + hi) / 2));
    }
    return best;
}

// The distance from q to a primitive.
double prim_dist(const Prim& k, DPT q) {
    switch (k.type) {
    case ET_LINE: {
        const double dx = k.ep.x - k.sp.x, dy = k.ep.y - k.sp.y, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((q.x - k.sp.x) * dx + (q.y - k.sp.y) * dy) / l2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        return pt_dist(q, DPT{k.sp.x + t * dx, k.sp.y + t * dy});
    }
    case ET_ARC_CW:
    case ET_ARC_CCW: {
        const double r = pt_dist(k.sp, k.cp);
        double a0 = angle_from(k.cp, k.sp), a1 = angle_from(k.cp, k.ep), aq = angle_from(k.cp, q);
        if (k.type == ET_ARC_CW) std::swap(a0, a1);
        if (ccw_angle(a0, aq) <= ccw_angle(a0, a1)) return std::fabs(pt_dist(q, k.cp) - r);
        return std::min(pt_dist(q, k.sp), pt_dist(q, k.ep));
    }
    case ET_CIRCLE:
        return std::fabs(pt_dist(q, k.cp) - k.rad);
    case ET_BEZIER3:
    case ET_BEZIER4:
        return curve_dist(k, q);
    default:
        return 1e300;
    }
}

double dist_to(const std::vector<Prim>& v, DPT q) {
    double d = 1e300;
    for (const Prim& k : v) d = std::min(d, prim_dist(k, q));
    return d;
}

// A boundary as it cuts: a curve (or a curve segment) by the lines that
// stand for it.
std::vector<Prim> as_boundary(const std::vector<Prim>& v) {
    std::vector<Prim> out;
    for (const Prim& k : v) {
        if (!is_curve(k.type)) {
            out.push_back(k);
            continue;
        }
        SNODE c{};
        c.type = static_cast<uint8_t>(k.type);
        c.sp = k.sp, c.ep = k.ep, c.cp = k.cp, c.cp2 = k.cp2;
        EHEAD lines{};
        ehead_init(&lines);
        flatten_curve_lines(&lines, &c);
        for (const ENODE* l = lines.first; l; l = l->next)
            out.push_back({ET_LINE, as_seg(l)->sp, as_seg(l)->ep, {}, {}, 0});
        ehead_free(&lines);
    }
    return out;
}

// The way a segment goes at its start (at_end: at its end), unit length;
// zero for a segment of no length.
DPT way_of(int type, DPT sp, DPT ep, DPT cp, bool at_end) {
    DPT v{ep.x - sp.x, ep.y - sp.y};
    if (is_arc(type)) {
        const DPT q = at_end ? ep : sp;
        v = type == ET_ARC_CCW ? DPT{-(q.y - cp.y), q.x - cp.x} : DPT{q.y - cp.y, -(q.x - cp.x)};
    }
    const double n = std::hypot(v.x, v.y);
    return n > 1e-12 ? DPT{v.x / n, v.y / n} : DPT{};
}

// How much the checks saw, for the report.
struct Seen {
    long cut_ends = 0, curve_cut_ends = 0, near_tangent_trims = 0, closed_kept = 0, roundings = 0, joins = 0;
};
Seen seen;

// What the test keeps of the drawing before an edit.
struct Snapshot {
    std::map<int, std::vector<Prim>> prims;    // by id
    std::map<int, std::pair<DPT, DPT>> ends;   // open entities' ends
    std::set<int> closed;                      // closed polylines
    std::map<int, std::set<std::string>> arcs; // arc segments of polylines, by arc_key
};

// An arc segment by its turn and centre: a segment cut short keeps them, a
// rounding put in has a centre of its own.
std::string arc_key(const ENODE* s) {
    char b[128];
    std::snprintf(b, sizeof b, "%d %a %a", int(s->type), as_seg(s)->cp.x, as_seg(s)->cp.y);
    return b;
}

Snapshot snapshot() {
    Snapshot sn;
    for (const ENODE* e = draw_list.first; e; e = e->next) {
        sn.prims[e->id] = prims_of(e);
        if (e->type == ET_PLINE) {
            const PNODE* p = as_pline(e);
            sn.ends[e->id] = {p->sp, p->ep};
            if (p->flags & EF_CLOSED) sn.closed.insert(e->id);
            for (const ENODE* s = p->segs.first; s; s = s->next)
                if (is_arc(s->type)) sn.arcs[e->id].insert(arc_key(s));
        } else if (e->type != ET_CIRCLE && e->type != ET_POINT) {
            sn.ends[e->id] = {as_seg(e)->sp, as_seg(e)->ep};
        }
    }
    return sn;
}

// What one random edit was, for the checks.
struct Edit {
    std::string what;
    int kind = 0;                    // the command's id
    std::vector<int> bounds;    // trim: the ids of the boundaries
    double radius = 0;               // fillet
};

// The first fault of a trim: an end of a piece (other than the cut
// entity's own ends) off the entity it was cut from or off every boundary.
std::string trim_fault(const Snapshot& before, const Edit& ed) {
    std::set<int> now;
    for (const ENODE* e = draw_list.first; e; e = e->next) now.insert(e->id);
    std::vector<int> gone;
    for (const auto& [id, v] : before.prims)
        if (!now.count(id)) gone.push_back(id);
    if (gone.size() != 1) return gone.empty() ? "" : "a trim took " + std::to_string(gone.size()) + " entities";
    const int cut = gone[0];
    const std::vector<Prim>& own = before.prims.at(cut);
    std::vector<Prim> bounds;
    for (int b : ed.bounds)
        if (b != cut && before.prims.count(b)) {
            const auto v = as_boundary(before.prims.at(b));
            bounds.insert(bounds.end(), v.begin(), v.end());
        }
    for (const ENODE* e = draw_list.first; e; e = e->next) {
        if (before.prims.count(e->id)) continue;
        DPT ends[2];
        if (e->type == ET_PLINE) {
            ends[0] = as_pline(e)->sp, ends[1] = as_pline(e)->ep;
        } else if (e->type != ET_CIRCLE && e->type != ET_POINT) {
            ends[0] = as_seg(e)->sp, ends[1] = as_seg(e)->ep;
        } else {
            continue;
        }
        for (DPT q : ends) {
            auto it = before.ends.find(cut);
            if (it != before.ends.end() &&
                (pt_dist(q, it->second.first) <= 1e-9 || pt_dist(q, it->second.second) <= 1e-9))
                continue;
            const double on_own = dist_to(own, q), on_bound = dist_to(bounds, q);
            ++seen.cut_ends;
            if (std::any_of(own.begin(), own.end(), [](const Prim& k) { return is_curve(k.type); }))
                ++seen.curve_cut_ends;
            if (on_own > 1e-6 || on_bound > 1e-6) {
                char b[200];
                std::snprintf(b, sizeof b,
                              "a cut end (%.9g,%.9g) lies %.3g from the entity cut and %.3g from the boundaries", q.x,
                              q.y, on_own, on_bound);
                return b;
            }
        }
    }
    return {};
}

// The first fault of a chamfer, fillet or join on polylines: a closed one
// left open, or an arc put in that turns back against a segment beside it.
std::string pline_edit_fault(const Snapshot& before, const Edit& ed) {
    for (const ENODE* e = draw_list.first; e; e = e->next) {
        if (e->type != ET_PLINE) continue;
        const PNODE* p = as_pline(e);
        if (before.closed.count(e->id)) {
            if (!(p->flags & EF_CLOSED)) return "a closed polyline left open";
            ++seen.closed_kept;
        }
        if (ed.kind != ID_EDIT_FILLET || !(ed.radius > 1e-5) || !before.prims.count(e->id)) continue;
        const auto known = before.arcs.count(e->id) ? before.arcs.at(e->id) : std::set<std::string>{};
        std::vector<Prim> v = prims_of(e);
        std::vector<const ENODE*> segs;
        for (const ENODE* s = p->segs.first; s; s = s->next) segs.push_back(s);
        const bool closed = (p->flags & EF_CLOSED) != 0;
        const int n = static_cast<int>(v.size());
        for (int i = 0; i < n; ++i) {
            if (!is_arc(v[i].type) || known.count(arc_key(segs[i]))) continue;
            ++seen.roundings;
            const DPT arc_in = way_of(v[i].type, v[i].sp, v[i].ep, v[i].cp, false);
            const DPT arc_out = way_of(v[i].type, v[i].sp, v[i].ep, v[i].cp, true);
            const int prev = i > 0 ? i - 1 : (closed ? n - 1 : -1);
            const int next = i + 1 < n ? i + 1 : (closed ? 0 : -1);
            if (prev >= 0 && prev != i) {
                const DPT w = way_of(v[prev].type, v[prev].sp, v[prev].ep, v[prev].cp, true);
                if (w.x * arc_in.x + w.y * arc_in.y < 0)
                    return "the rounding at segment " + std::to_string(i) + " turns back against the segment before it";
            }
            if (next >= 0 && next != i) {
                const DPT w = way_of(v[next].type, v[next].sp, v[next].ep, v[next].cp, false);
                if (w.x * arc_out.x + w.y * arc_out.y < 0)
                    return "the rounding at segment " + std::to_string(i) + " turns back against the segment after it";
            }
        }
    }
    return {};
}

// --- random drawings -------------------------------------------------------------------------

struct Rng {
    std::mt19937 g;
    explicit Rng(unsigned seed) : g(seed) {}
    double uni(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(g); }
    bool chance(double p) { return uni(0, 1) < p; }
    DPT pt() { return DPT{uni(-10, 50), uni(-10, 30)}; }
    DPT near(DPT p, double d) { return DPT{p.x + uni(-d, d), p.y + uni(-d, d)}; }
};

// The centre of an arc from a to b that bulges by h (signed) from the chord.
DPT bulge_centre(DPT a, DPT b, double h) {
    const DPT m{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    return DPT{m.x - dy / len * h, m.y + dx / len * h};
}

void add_random_pline(Rng& r) {
    const bool closed = r.chance(0.35);
    const int n = 2 + r.pick(4);
    DPT at = r.pt();
    PNODE* p = new_pline_at(&draw_list, at);
    const DPT first = at;
    for (int i = 0; i < n; ++i) {
        DPT to = (closed && i == n - 1) ? first : r.near(at, 15);
        if (pt_dist(to, at) < 0.5) to = DPT{at.x + 3, at.y + 1};
        const int kind = r.pick(6);
        if (kind <= 2) {
            CREAT_SET_PLINE(p, to);
        } else if (kind <= 4) {
            const DPT c = bulge_centre(at, to, r.uni(-1.5, 1.5) * pt_dist(at, to));
            CREAT_SET_PARC(p, r.chance(0.5) ? ET_ARC_CW : ET_ARC_CCW, to, c);
        } else {
            CREAT_SET_PBEZ4(p, to, r.near(at, 6), r.near(to, 6));
        }
        at = to;
    }
    if (closed) p->flags |= EF_CLOSED;
    stamped(p);
}

// An outline drawn as separate lines and arcs end to end, closed or not,
// as a part drawn piece by piece (what join chains).
void add_random_chain(Rng& r) {
    const bool closed = r.chance(0.5);
    const int n = 2 + r.pick(4);
    DPT at = r.pt();
    const DPT first = at;
    for (int i = 0; i < n; ++i) {
        DPT to = (closed && i == n - 1) ? first : r.near(at, 15);
        if (pt_dist(to, at) < 0.5) to = DPT{at.x + 3, at.y + 1};
        if (r.chance(0.7)) {
            stamped(new_line(&draw_list, at, to));
        } else {
            const DPT c = bulge_centre(at, to, r.uni(-1.2, 1.2) * pt_dist(at, to));
            stamped(new_arc(&draw_list, r.chance(0.5) ? ET_ARC_CW : ET_ARC_CCW, at, to, c));
        }
        at = to;
    }
}

// A closed outline of 4 to 7 straight sides about a centre, its corners
// jittered, and sometimes a second one nested inside it on the same
// centre (a plate with a cut-out).
void add_random_polygon(Rng& r) {
    const DPT c = r.pt();
    double rad = r.uni(3, 15);
    const int rings = r.chance(0.4) ? 2 : 1;
    for (int k = 0; k < rings; ++k, rad *= r.uni(0.3, 0.7)) {
        const int n = 4 + r.pick(4);
        const double turn = r.uni(0, 2 * M_PI);
        std::vector<DPT> pts;
        for (int i = 0; i < n; ++i) {
            const double a = turn + 2 * M_PI * (i + r.uni(-0.2, 0.2)) / n;
            pts.push_back(DPT{c.x + rad * std::cos(a), c.y + rad * std::sin(a)});
        }
        PNODE* p = new_pline_at(&draw_list, pts[0]);
        for (int i = 1; i < n; ++i) CREAT_SET_PLINE(p, pts[i]);
        CREAT_SET_PLINE(p, pts[0]);
        p->flags |= EF_CLOSED;
        stamped(p);
    }
}

void add_random_entity(Rng& r) {
    switch (r.pick(9)) {
    case 7:
        add_random_chain(r);
        break;
    case 8:
        add_random_polygon(r);
        break;
    case 0:
    case 1: {
        const DPT a = r.pt();
        stamped(new_line(&draw_list, a, r.near(a, 25)));
        break;
    }
    case 2: {
        const DPT a = r.pt(), b = r.near(a, 20);
        if (pt_dist(a, b) < 0.5) break;
        stamped(new_arc(&draw_list, r.chance(0.5) ? ET_ARC_CW : ET_ARC_CCW, a, b,
                        bulge_centre(a, b, r.uni(-1.2, 1.2) * pt_dist(a, b))));
        break;
    }
    case 3:
        stamped(new_circle(&draw_list, r.pt(), r.uni(0.5, 10)));
        break;
    case 4: {
        const DPT a = r.pt(), b = r.near(a, 25);
        if (r.chance(0.5))
            stamped(new_bezier3(&draw_list, a, b, r.near(a, 15)));
        else
            stamped(new_bezier4(&draw_list, a, b, r.near(a, 15), r.near(b, 15)));
        break;
    }
    default:
        add_random_pline(r);
        break;
    }
}

// A point on e (a random parameter), for picking it.
DPT point_on(Rng& r, const ENODE* e) {
    const double t = r.uni(0.05, 0.95);
    switch (e->type) {
    case ET_LINE: {
        const SNODE* g = as_seg(e);
        return DPT{g->sp.x + t * (g->ep.x - g->sp.x), g->sp.y + t * (g->ep.y - g->sp.y)};
    }
    case ET_ARC_CW:
    case ET_ARC_CCW: {
        const SNODE* g = as_seg(e);
        const double sweep = arc_sweep(e->type, g->sp, g->ep, g->cp);
        const double a0 = std::atan2(g->sp.y - g->cp.y, g->sp.x - g->cp.x);
        const double a = a0 + (e->type == ET_ARC_CCW ? 1 : -1) * t * sweep;
        const double rad = pt_dist(g->sp, g->cp);
        return DPT{g->cp.x + rad * std::cos(a), g->cp.y + rad * std::sin(a)};
    }
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        const double a = t * 2 * M_PI;
        return DPT{c->cp.x + c->rad * std::cos(a), c->cp.y + c->rad * std::sin(a)};
    }
    case ET_BEZIER3:
    case ET_BEZIER4: {
        CUBIC_COEFFS k;
        curve_coeffs(e, &k);
        DPT q;
        cubic_point(t, k, &q);
        return q;
    }
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        if (p->segs.no == 0) return p->sp;
        const ENODE* s = pline_nth_seg(const_cast<PNODE*>(p), r.pick(p->segs.no));
        SNODE c = *as_seg(s);
        seg_start_pt(p, s, &c.sp);
        return point_on(r, &c);
    }
    default:
        return DPT{};
    }
}

// A point on the i-th segment of a polyline.
DPT point_on_seg(Rng& r, PNODE* p, int i) {
    const ENODE* s = pline_nth_seg(p, i);
    if (!s) return p->sp;
    SNODE c = *as_seg(s);
    seg_start_pt(p, s, &c.sp);
    return point_on(r, &c);
}

ENODE* random_entity(Rng& r) {
    if (draw_list.no == 0) return nullptr;
    ENODE* e = draw_list.first;
    for (int i = r.pick(draw_list.no); i > 0 && e->next; --i) e = e->next;
    return e;
}

ENODE* entity_by_id(int id) {
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

// Boundaries drawn within a hair of touching a curve of the drawing: the
// curve's id and the boundary's.
std::vector<std::pair<int, int>> near_tangents;

// A line, or a circle on the outer side of the bend, touching a curve of
// the drawing at a random point and moved off it by up to 0.001 either
// way: into the bend it crosses the curve twice close together, out of it
// it misses the curve by a hair.
void add_near_tangent(Rng& r) {
    std::vector<const ENODE*> curves;
    for (const ENODE* e = draw_list.first; e; e = e->next)
        if (is_curve(e->type)) curves.push_back(e);
    if (curves.empty()) return;
    const ENODE* k = curves[r.pick(static_cast<int>(curves.size()))];
    const Prim kp = prims_of(k)[0];
    const double t = r.uni(0.15, 0.85);
    const DPT p = bezier_at(kp, t), a = bezier_at(kp, t - 1e-6), b = bezier_at(kp, t + 1e-6);
    const double len = pt_dist(a, b);
    if (len < 1e-12) return;
    const DPT u{(b.x - a.x) / len, (b.y - a.y) / len};
    // The normal towards the inside of the bend.
    const DPT a2 = bezier_at(kp, t - 0.01), b2 = bezier_at(kp, t + 0.01);
    DPT n{-u.y, u.x};
    if (n.x * ((a2.x + b2.x) / 2 - p.x) + n.y * ((a2.y + b2.y) / 2 - p.y) < 0) n = DPT{u.y, -u.x};
    const double off = r.uni(-1e-3, 1e-3);
    ENODE* bound = nullptr;
    if (r.chance(0.5)) {
        const DPT q{p.x + off * n.x, p.y + off * n.y};
        bound = new_line(&draw_list, DPT{q.x - 15 * u.x, q.y - 15 * u.y}, DPT{q.x + 15 * u.x, q.y + 15 * u.y});
    } else {
        const double rad = r.uni(0.5, 10);
        bound = new_circle(&draw_list, DPT{p.x - (rad - off) * n.x, p.y - (rad - off) * n.y}, rad);
    }
    stamped(bound);
    near_tangents.push_back({k->id, bound->id});
}

std::string fmt_pt(DPT p) {
    char b[64];
    std::snprintf(b, sizeof b, "(%.4f,%.4f)", p.x, p.y);
    return b;
}

// One random edit through the commands: what was done, for the report and
// the checks.
Edit random_edit(Rng& r, CmdDriver& d) {
    Edit ed;
    std::string& what = ed.what;
    auto click_on = [&](ENODE* e) {
        const DPT q = point_on(r, e);
        what += " " + fmt_pt(q);
        d.click(q.x, q.y);
    };
    // Two segments of a polyline that a fillet or chamfer pairs: next to
    // each other, one apart, or at the closing node (in either order).
    auto click_seg_pair = [&](ENODE* a) {
        if (!a || a->type != ET_PLINE || as_pline(a)->segs.no < 2 || !r.chance(0.6)) return false;
        PNODE* p = as_pline(a);
        const int n = p->segs.no;
        int i = r.pick(n), j = 0;
        switch (r.pick(4)) {
        case 0:
            j = (i + 1) % n;
            break;
        case 1:
            j = (i + 2) % n;
            break;
        case 2:
            i = n - 1, j = 0;
            break;
        default:
            i = r.chance(0.5) ? n - 1 : n - 2, j = i == n - 1 ? 1 : 0;
            break;
        }
        if (r.chance(0.5)) std::swap(i, j);
        const DPT q1 = point_on_seg(r, p, i), q2 = point_on_seg(r, p, j);
        what += " segments " + std::to_string(i) + " " + fmt_pt(q1) + " and " + std::to_string(j) + " " + fmt_pt(q2);
        d.click(q1.x, q1.y);
        d.click(q2.x, q2.y);
        return true;
    };
    // One to most boundaries picked, Enter, then the shape to cut or extend.
    auto bounds_then_pick = [&](int most) {
        const int nb = 1 + r.pick(most);
        for (int i = 0; i < nb; ++i)
            if (ENODE* b = random_entity(r)) click_on(b);
        d.enter();
        for (const ENODE* e = draw_list.first; e; e = e->next)
            if ((e->flags & EF_SEL_MASK) == 1) ed.bounds.push_back(e->id);
        what += " pick";
        if (ENODE* e = random_entity(r)) click_on(e);
    };
    switch (r.pick(7)) {
    case 0:
    case 1: {  // trim
        what = "trim bounds";
        ed.kind = ID_EDIT_TRIM;
        d.start(ID_EDIT_TRIM);
        if (!near_tangents.empty() && r.chance(0.5)) {
            // A curve at the boundary drawn a hair from touching it.
            const auto [curve, bound] = near_tangents[r.pick(static_cast<int>(near_tangents.size()))];
            ENODE* k = entity_by_id(curve);
            ENODE* b = entity_by_id(bound);
            if (k && b) {
                what += " near tangent";
                click_on(b);
                d.enter();
                for (const ENODE* e = draw_list.first; e; e = e->next)
                    if ((e->flags & EF_SEL_MASK) == 1) ed.bounds.push_back(e->id);
                what += " pick";
                click_on(k);
                break;
            }
        }
        bounds_then_pick(3);
        break;
    }
    case 2: {  // extend, to boundaries or in single mode
        d.start(ID_EDIT_EXTEND);
        if (r.chance(0.3)) {
            what = "extend single";
            d.enter("S");
            if (ENODE* e = random_entity(r)) click_on(e);
            const DPT ref = r.pt();
            what += " ref " + fmt_pt(ref);
            d.click(ref.x, ref.y);
        } else {
            what = "extend bounds";
            bounds_then_pick(2);
        }
        break;
    }
    case 3: {  // fillet
        static const char* radii[] = {"0", "0.5", "1", "2", "4", "8", "-1", "-2"};
        const char* rad = radii[r.pick(8)];
        what = std::string("fillet r ") + rad;
        ed.kind = ID_EDIT_FILLET;
        ed.radius = std::atof(rad);
        d.start(ID_EDIT_FILLET);
        d.enter("R");
        d.enter(rad);
        ENODE* a = random_entity(r);
        if (a && a->type == ET_PLINE && r.chance(0.3)) {
            // Every corner of the polyline (keyword P).
            what += " every corner";
            d.enter("P");
            click_on(a);
            break;
        }
        if (click_seg_pair(a)) break;
        ENODE* b = r.chance(0.4) ? a : random_entity(r);
        if (a && b) {
            click_on(a);
            click_on(b);
        }
        break;
    }
    case 4: {  // chamfer
        char any[2][32];
        for (char* t : any) std::snprintf(t, 32, "%.3f", r.uni(0.01, 4));
        const char* dists[] = {"0", "0", "0.5", "1", "2", "3", any[0], any[1]};
        const char* d1 = dists[r.pick(8)];
        const char* d2 = dists[r.pick(8)];
        what = std::string("chamfer ") + d1 + "/" + d2;
        ed.kind = ID_EDIT_CHAMFER;
        d.start(ID_EDIT_CHAMFER);
        d.enter("D");
        d.enter(d1);
        d.enter(d2);
        ENODE* a = random_entity(r);
        if (click_seg_pair(a)) break;
        ENODE* b = r.chance(0.5) ? a : random_entity(r);
        if (a && b) {
            click_on(a);
            click_on(b);
        }
        break;
    }
    case 5: {  // join: the chains through the entities picked
        what = "join";
        ed.kind = ID_PEDIT_JOIN;
        join_mode = ID_PEDIT_CHAIN_AUTO;
        d.start(ID_PEDIT_JOIN);
        const int n = 1 + r.pick(4);
        for (int i = 0; i < n; ++i)
            if (ENODE* e = random_entity(r)) click_on(e);
        d.enter();
        break;
    }
    default: {  // break between a pick and a second point
        what = "break";
        d.start(ID_EDIT_BREAK);
        if (ENODE* e = random_entity(r)) {
            click_on(e);
            const DPT q = r.chance(0.7) ? point_on(r, e) : r.pt();
            what += " to " + fmt_pt(q);
            d.click(q.x, q.y);
        }
        break;
    }
    }
    d.esc();
    if (cur_cmd != 0) d.esc();
    return ed;
}

TEST_F(EditProperty, EveryEditKeepsArcsOnTheirCirclesAndUndoesExactly) {
    const long edits = env_long("MV_EDIT_PROPERTY_EDITS", 1000);
    seen = Seen{};
    const unsigned seed = static_cast<unsigned>(env_long("MV_EDIT_PROPERTY_SEED", 90210));
    Rng r(seed);
    CmdDriver d;
    long done = 0, undone = 0, changed = 0;
    int drawing = 0;
    while (done < edits) {
        ++drawing;
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
        d.messages().clear();
        const int count = 3 + r.pick(6);
        for (int i = 0; i < count; ++i) add_random_entity(r);
        near_tangents.clear();
        for (int i = r.pick(3); i > 0; --i) add_near_tangent(r);
        undo_clear_keep_ids();
        const std::string start = dump_drawing();
        ASSERT_EQ(drawing_fault(), "") << "seed " << seed << " drawing " << drawing << "\n" << start;
        for (int step = 0; step < 12 && done < edits; ++step, ++done) {
            const std::string before = dump_drawing();
            const Snapshot kept = snapshot();
            const int serial = undo_serial;
            const Edit ed = random_edit(r, d);
            const std::string& what = ed.what;
            const std::string after = dump_drawing();
            std::string fault = drawing_fault();
            if (fault.empty() && ed.kind == ID_EDIT_TRIM) fault = trim_fault(kept, ed);
            if (fault.empty() && (ed.kind == ID_EDIT_CHAMFER || ed.kind == ID_EDIT_FILLET || ed.kind == ID_PEDIT_JOIN))
                fault = pline_edit_fault(kept, ed);
            ASSERT_EQ(fault, "") << "seed " << seed << " drawing " << drawing << " step " << step << ": " << what
                                 << "\nbefore:\n"
                                 << before << "after:\n"
                                 << after;
            if (after != before) {
                ++changed;
                if (ed.kind == ID_PEDIT_JOIN) ++seen.joins;
                if (ed.kind == ID_EDIT_TRIM && ed.what.find("near tangent") != std::string::npos)
                    ++seen.near_tangent_trims;
            }
            if (undo_serial != serial && r.chance(0.5)) {
                ASSERT_EQ(undo_last(d.dc()), 1) << what;
                ++undone;
                ASSERT_EQ(dump_drawing(), before) << "seed " << seed << " drawing " << drawing << " step " << step
                                                  << ": undo of " << what;
            }
            if (d.messages().boxes.size() > 50) d.messages().clear();
        }
    }
    std::printf("%ld random edits on %d drawings (%ld changed the drawing, %ld undone), seed %u\n", done, drawing,
                changed, undone, seed);
    std::printf("%ld trim cut ends checked (%ld of curves; %ld trims at a near tangent), %ld closed polylines seen "
                "closed after a chamfer, fillet or join, %ld roundings checked, %ld joins\n",
                seen.cut_ends, seen.curve_cut_ends, seen.near_tangent_trims, seen.closed_kept, seen.roundings,
                seen.joins);
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    undo_clear();
}

}  // namespace
