#include "toolpath/zigzag.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/geom.h"
#include "core/messages.h"
#include "platform/reset.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"

int (*zigzag_esc_poll)() = nullptr;
ZigzagReport zigzag_report{};

namespace {

constexpr int STR_POCKET_FAULT = 4020;
constexpr double kOff = 1e-6;    // a point this far from the line lies above or below it
constexpr double kOn = 0.0001;   // a point this near the line lies on it
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

void reset_zigzag() {
    zigzag_esc_poll = nullptr;
    zigzag_report = ZigzagReport{};
}
const bool registered_ = register_reset(&reset_zigzag);

// One piece of an outline: a line, an arc (2 clockwise, 3 counter-
// clockwise) or a whole circle (4), going round in the loop's winding.
struct Seg {
    int type;
    DPT sp, ep, cp;
    double r;
    double len;
    double pos;  // length along the loop to its start
    double ylo, yhi;
};

// A point where a loop's run up or down may turn: the start of a piece,
// and on an arc or circle its highest and lowest points.  The loop runs
// from each to the next only upwards or only downwards, along piece seg
// (on an arc, on the side of its centre that half names).
struct Turn {
    DPT p;
    int seg;
    int half;    // arcs: 1 right of the centre, -1 left; 0 for a line
    bool apex;   // the top or bottom of a round piece, not a vertex
};

struct Loop {
    std::vector<Seg> s;
    std::vector<Turn> turns;
    bool open = false;  // the outline does not come back to its start: its last turn is its end
    double len = 0;
    double ylo = 0, yhi = 0;
    int wind = 3;     // circles: the way round
    bool gone = false;  // lies wholly below the lines reached
};

double norm_angle(double a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a;
}

// Angle swept from a to b going in direction dir (2 clockwise, 3 counter-
// clockwise), in [0, 2 pi).
double sweep_from(double a, double b, int dir) { return dir == 3 ? norm_angle(b - a) : norm_angle(a - b); }

double arc_sweep_of(const Seg& g) {
    const double a0 = std::atan2(g.sp.y - g.cp.y, g.sp.x - g.cp.x);
    const double a1 = std::atan2(g.ep.y - g.cp.y, g.ep.x - g.cp.x);
    double sw = sweep_from(a0, a1, g.type);
    if (sw < 1e-12) sw = kTwoPi;
    return sw;
}

// Whether the angle lies on the arc from a0 sweeping sw in dir.
bool angle_on(double a0, double sw, int dir, double a) { return sweep_from(a0, a, dir) <= sw + 1e-12; }

// The y range of the part of an arc (or circle) from angle a0 sweeping sw.
void arc_y_range(DPT c, double r, double a0, double sw, int dir, double* lo, double* hi) {
    const double a1 = dir == 3 ? a0 + sw : a0 - sw;
    const double y0 = c.y + r * std::sin(a0), y1 = c.y + r * std::sin(a1);
    *lo = std::min(y0, y1);
    *hi = std::max(y0, y1);
    if (angle_on(a0, sw, dir, kPi / 2)) *hi = c.y + r;
    if (angle_on(a0, sw, dir, 3 * kPi / 2)) *lo = c.y - r;
}

double angle_of(DPT p, DPT c) { return std::atan2(p.y - c.y, p.x - c.x); }

// Direction of travel round a circle seg of a loop.
int seg_dir(const Seg& g, const Loop& l) { return g.type == 4 ? l.wind : g.type; }

void finish_seg(Seg* g, const Loop& l) {
    if (g->type == 1) {
        g->len = pt_dist(g->sp, g->ep);
        g->ylo = std::min(g->sp.y, g->ep.y);
        g->yhi = std::max(g->sp.y, g->ep.y);
        return;
    }
    if (g->type == 4) {
        g->len = kTwoPi * g->r;
        g->ylo = g->cp.y - g->r;
        g->yhi = g->cp.y + g->r;
        return;
    }
    const double sw = arc_sweep_of(*g);
    g->len = sw * g->r;
    arc_y_range(g->cp, g->r, angle_of(g->sp, g->cp), sw, g->type, &g->ylo, &g->yhi);
    (void)l;
}

// The turns of a loop (see Turn): each piece's start, and the highest and
// lowest points of a round piece that lie within it.
void add_turns(Loop* l) {
    l->turns.clear();
    for (size_t k = 0; k < l->s.size(); ++k) {
        const Seg& g = l->s[k];
        const int seg = static_cast<int>(k);
        if (g.type == 1) {
            l->turns.push_back({g.sp, seg, 0, false});
            continue;
        }
        const int dir = seg_dir(g, *l);
        const double a0 = g.type == 4 ? 0.0 : angle_of(g.sp, g.cp);
        const double sw = g.type == 4 ? kTwoPi : arc_sweep_of(g);
        // Sweeps from the start to the top and to the bottom, those within
        // the piece in order.
        double at[2] = {sweep_from(a0, kPi / 2, dir), sweep_from(a0, 3 * kPi / 2, dir)};
        if (at[1] < at[0]) std::swap(at[0], at[1]);
        double from = 0.0;
        DPT p = g.sp;
        auto half_of = [&](double s0, double s1) {
            const double mid = dir == 3 ? a0 + 0.5 * (s0 + s1) : a0 - 0.5 * (s0 + s1);
            return std::cos(mid) >= 0 ? 1 : -1;
        };
        bool apex = false;
        for (double to : at) {
            if (!(to > 1e-12 && to < sw - 1e-12)) continue;
            l->turns.push_back({p, seg, half_of(from, to), apex});
            apex = true;
            const double a = dir == 3 ? a0 + to : a0 - to;
            p = {g.cp.x + g.r * std::cos(a), g.cp.y + g.r * std::sin(a)};
            from = to;
        }
        l->turns.push_back({p, seg, half_of(from, sw), apex});
    }
    // An outline that stops short of its start (a fault of what made it)
    // ends at its last point: nothing runs from there back to the start.
    const Seg& last = l->s.back();
    l->open = last.type != 4 && pt_dist(last.ep, l->s.front().sp) > kOn;
    if (l->open) l->turns.push_back({last.ep, static_cast<int>(l->s.size() - 1), l->turns.back().half, false});
}

bool loop_from_shape(const ENODE* e, int wind, Loop* out) {
    out->s.clear();
    out->wind = wind == WIND_CW ? 2 : 3;
    if (!e) return false;
    if (e->type == ET_CIRCLE) {
        const CNODE* c = as_circle(e);
        if (c->rad <= 0) return false;
        Seg g{4, {c->cp.x + c->rad, c->cp.y}, {c->cp.x + c->rad, c->cp.y}, c->cp, c->rad, 0, 0, 0, 0};
        finish_seg(&g, *out);
        out->s.push_back(g);
    } else if (e->type == ET_PLINE) {
        const PNODE* p = as_pline(e);
        const ENODE* n = p->segs.first;
        for (int i = 0; n && i < p->segs.no; ++i, n = n->next) {
            const SNODE* sn = as_seg(n);
            Seg g{};
            g.sp = sn->sp;
            g.ep = sn->ep;
            if ((n->type == ET_ARC_CW || n->type == ET_ARC_CCW) && pt_dist(sn->sp, sn->ep) > 1e-9) {
                g.type = n->type;
                g.cp = sn->cp;
                g.r = pt_dist(sn->sp, sn->cp);
            } else {
                g.type = 1;
            }
            finish_seg(&g, *out);
            if (g.len <= 1e-12) continue;
            out->s.push_back(g);
        }
    }
    if (out->s.empty()) return false;
    double pos = 0;
    out->ylo = std::numeric_limits<double>::max();
    out->yhi = -out->ylo;
    for (Seg& g : out->s) {
        g.pos = pos;
        pos += g.len;
        out->ylo = std::min(out->ylo, g.ylo);
        out->yhi = std::max(out->yhi, g.yhi);
    }
    out->len = pos;
    add_turns(out);
    return true;
}

// Loop 0 the outer contour, then its islands.
std::vector<Loop> loops_of(CONTOUR* outer) {
    std::vector<Loop> loops;
    Loop l;
    if (loop_from_shape(outer->source, contour_wind(outer), &l)) loops.push_back(l);
    else return loops;
    for (CONTOUR* i = outer->children.first; i; i = i->next)
        if (loop_from_shape(i->source, contour_wind(i), &l)) loops.push_back(l);
    return loops;
}

struct Crossing {
    double x, y;
    int loop, seg;
};

// Where line y meets the run of a loop from turn j to the next, which rises
// or falls all the way: on a line by its slope, on an arc on its own
// circle.  Only for a run that reaches y.
Crossing run_crossing(const Loop& l, int li, size_t j, double y) {
    const Turn& a = l.turns[j];
    const Turn& b = l.turns[j + 1 == l.turns.size() ? 0 : j + 1];
    const Seg& g = l.s[static_cast<size_t>(a.seg)];
    if (g.type == 1) {
        const double dy = b.p.y - a.p.y;
        const double t = dy != 0 ? std::clamp((y - a.p.y) / dy, 0.0, 1.0) : 0.0;
        return {a.p.x + t * (b.p.x - a.p.x), y, li, a.seg};
    }
    const double h = y - g.cp.y;
    const double w = std::sqrt(std::max(0.0, g.r * g.r - h * h));
    return {g.cp.x + a.half * w, y, li, a.seg};
}

// Crossings of line y with one loop appended to out.  Each turn of the
// loop lies above the line, below it, or on it (within kOn); the loop
// crosses the line once on each run from a turn on one side straight to a
// turn on the other, and once where it passes the line through turns on it
// from one side to the other, none where it comes back to the side it came
// from.  So every loop meets every line an even number of times, and
// neighbouring pieces never both take or both leave a point near their
// common vertex.  A passage through turns on the line is placed where the
// last of its runs that reaches the line meets it, so that it lies on the
// loop.
void loop_crossings(const Loop& l, int li, double y, std::vector<Crossing>* out) {
    const size_t n = l.turns.size();
    // A vertex within kOn of the line lies on it; the top or bottom of an
    // arc only within kOff: an arc that reaches further past the line
    // crosses it twice (a row a hair past an island's lowest point runs
    // into it, nearer the island than the tool's radius).
    auto side = [&](size_t i) {
        const double v = l.turns[i].p.y;
        const double on = l.turns[i].apex ? kOff : kOn;
        return v > y + on ? 1 : v < y - on ? -1 : 0;
    };
    size_t start = n;
    for (size_t i = 0; i < n && start == n; ++i)
        if (side(i) != 0) start = i;
    if (start == n) return;  // the whole loop lies on the line
    auto reaches = [&](size_t j) {
        const double y0 = l.turns[j].p.y, y1 = l.turns[j + 1 == n ? 0 : j + 1].p.y;
        return (y0 - y) * (y1 - y) <= 0.0;
    };
    int last = side(start);
    size_t last_off = start;  // the last turn off the line
    // Round the loop back to the first turn off the line; an open outline
    // only from there to its end.  prev is the turn before i.
    const size_t steps = l.open ? n - 1 - start : n;
    size_t prev = start;
    for (size_t c = 1; c <= steps; ++c) {
        const size_t i = prev + 1 == n ? 0 : prev + 1;
        const int s = side(i);
        if (s == 0) {
            prev = i;
            continue;
        }
        if (s == last && prev != last_off) {
            // Back to the side it came from through turns on the line: where
            // one of them lies past the line by more than kOff (the top of a
            // hole of many short sides, its neighbours within kOn below it)
            // the loop reaches over the line and crosses it twice, on the
            // first run from the last turn off the line that reaches it and
            // on the last run back.
            double past = 0;
            for (size_t j = last_off + 1 == n ? 0 : last_off + 1; j != i; j = j + 1 == n ? 0 : j + 1)
                past = std::max(past, last * (y - l.turns[j].p.y));
            if (past > kOff) {
                for (size_t j = last_off;; j = j + 1 == n ? 0 : j + 1)
                    if (reaches(j) || j == prev) {
                        out->push_back(run_crossing(l, li, j, y));
                        break;
                    }
                for (size_t j = prev;; j = j == 0 ? n - 1 : j - 1)
                    if (j == last_off || reaches(j)) {
                        out->push_back(run_crossing(l, li, j, y));
                        break;
                    }
            }
        }
        if (s != last) {
            // The runs from the last turn off the line to this one pass
            // from one side to the other, so one of them reaches the
            // line: the last such, nearest where the loop leaves it.
            for (size_t j = prev;; j = j == 0 ? n - 1 : j - 1) {
                if (j == last_off || reaches(j)) {
                    out->push_back(run_crossing(l, li, j, y));
                    break;
                }
            }
        }
        last = s;
        last_off = i;
        prev = i;
    }
}

// Where a point on a piece lies along the loop.
double pos_on(const Loop& l, int seg, DPT p) {
    const Seg& g = l.s[static_cast<size_t>(seg)];
    if (g.type == 1) return g.pos + std::min(pt_dist(g.sp, p), g.len);
    const int dir = seg_dir(g, l);
    double sw = sweep_from(angle_of(g.sp, g.cp), angle_of(p, g.cp), dir);
    if (g.type != 4 && sw * g.r > g.len + 1e-9) sw = sw > kPi + g.len / g.r / 2 ? 0 : g.len / g.r;
    return g.pos + sw * g.r;
}

struct Pt {
    DPT p;
    int loop, seg;
};
Pt pt_of(const Crossing& c) { return {{c.x, c.y}, c.loop, c.seg}; }

struct Span {
    Crossing l, r;
};

struct Strip {
    int top = 0;     // 0 open, 1 capped above, 2 ended otherwise
    int bottom = 2;  // 1 capped below, 2 not
    double first_y = 0, last_y = 0;
    std::vector<Span> spans;
};

class Core {
public:
    Core(CONTOUR* outer, double s, const XFORM* back, Dc* dc) : outer_(outer), s_(s), back_(back), dc_(dc) {
        loops_ = loops_of(outer);
    }

    int run(double y_max);
    void crossings(double y, std::vector<Crossing>* out) {
        out->clear();
        for (size_t i = 0; i < loops_.size(); ++i) {
            Loop& l = loops_[i];
            if (l.gone) continue;
            if (l.yhi < y - kOn) {
                l.gone = true;
                continue;
            }
            if (l.ylo > y + kOn) continue;  // wholly above the line
            loop_crossings(l, static_cast<int>(i), y, out);
        }
    }
    bool empty() const { return loops_.empty(); }

private:
    // --- output through the back transform -----------------------------------
    DPT xf(DPT p) const {
        DPT o;
        xform_apply_pt(p, back_, &o);
        return o;
    }
    void line_to(DPT p) { add_cut_line(xf(p), dc_); }
    void arc_to(int dir, DPT from, DPT to, DPT c) {
        if (pt_dist(from, to) < 0.0001) {
            line_to(to);
            return;
        }
        add_cut_arc(dir, xf(from), xf(to), xf(c), dc_);
    }
    void jump_to(DPT p) {
        add_rapid_z(z_rapid);
        add_rapid_xy(xf(p), dc_);
        add_feed_z(cut_z);
    }

    // --- outline walking ---------------------------------------------------------
    const Loop& loop(int i) const { return loops_[static_cast<size_t>(i)]; }
    // Along a's loop from a to b; a point of another loop is not reached
    // along it (infinite).
    double fwd_len(const Pt& a, const Pt& b) const {
        if (a.loop != b.loop) return std::numeric_limits<double>::infinity();
        const Loop& l = loop(a.loop);
        double d = pos_on(l, b.seg, b.p) - pos_on(l, a.seg, a.p);
        if (d < 0) d += l.len;
        if (d >= l.len) d -= l.len;
        return d;
    }
    // Shorter way round from a to b (same loop): 2 forwards, 3 backwards.
    double bdist(const Pt& a, const Pt& b, int* way) const {
        const double f = fwd_len(a, b);
        if (!std::isfinite(f)) {
            if (way) *way = 2;
            return f;
        }
        const double back = f > 0 ? loop(a.loop).len - f : 0;
        if (f < back) {
            if (way) *way = 2;
            return f;
        }
        if (way) *way = 3;
        return back;
    }
    // Part of piece g from point p to point q going with (fwd) or against it.
    void piece(const Seg& g, const Loop& l, DPT p, DPT q, bool fwd) {
        if (g.type == 1) {
            if (std::fabs(p.x - q.x) + std::fabs(p.y - q.y) >= 1e-6) line_to(q);
            return;
        }
        int dir = seg_dir(g, l);
        if (!fwd) dir = 5 - dir;
        if (pt_dist(p, q) < 0.0001) {
            if (std::fabs(p.x - q.x) + std::fabs(p.y - q.y) >= 1e-6) line_to(q);
            return;
        }
        arc_to(dir, p, q, g.cp);
    }
    // Cuts along the outline from a to b: way 2 forwards, 3 backwards, 1 on
    // their one piece.
    void follow(int way, const Pt& a, const Pt& b) {
        const Loop& l = loop(a.loop);
        const size_t n = l.s.size();
        if (a.seg == b.seg) {
            const Seg& g = l.s[static_cast<size_t>(a.seg)];
            const double pa = pos_on(l, a.seg, a.p), pb = pos_on(l, b.seg, b.p);
            if (g.type == 4) {
                int w = way;
                if (w == 1) bdist(a, b, &w);
                piece(g, l, a.p, b.p, w == 2);
                return;
            }
            if (way == 1 || (way == 2 && pb >= pa) || (way == 3 && pb <= pa)) {
                piece(g, l, a.p, b.p, pb >= pa);
                return;
            }
        }
        if (way == 1) bdist(a, b, &way);
        if (way == 2) {
            size_t k = static_cast<size_t>(a.seg);
            piece(l.s[k], l, a.p, l.s[k].ep, true);
            for (size_t i = 1; i < n; ++i) {
                k = (k + 1) % n;
                if (k == static_cast<size_t>(b.seg)) break;
                piece(l.s[k], l, l.s[k].sp, l.s[k].ep, true);
            }
            piece(l.s[static_cast<size_t>(b.seg)], l, l.s[static_cast<size_t>(b.seg)].sp, b.p, true);
        } else {
            size_t k = static_cast<size_t>(a.seg);
            piece(l.s[k], l, a.p, l.s[k].sp, false);
            for (size_t i = 1; i < n; ++i) {
                k = (k + n - 1) % n;
                if (k == static_cast<size_t>(b.seg)) break;
                piece(l.s[k], l, l.s[k].ep, l.s[k].sp, false);
            }
            piece(l.s[static_cast<size_t>(b.seg)], l, l.s[static_cast<size_t>(b.seg)].ep, b.p, false);
        }
    }
    // y range of the part of a piece from p to q (with or against it).
    void part_range(const Seg& g, const Loop& l, DPT p, DPT q, bool fwd, double* lo, double* hi) const {
        if (g.type == 1) {
            *lo = std::min(p.y, q.y);
            *hi = std::max(p.y, q.y);
            return;
        }
        int dir = seg_dir(g, l);
        if (!fwd) dir = 5 - dir;
        const double a0 = angle_of(p, g.cp);
        arc_y_range(g.cp, g.r, a0, sweep_from(a0, angle_of(q, g.cp), dir), dir, lo, hi);
    }
    // Whether the outline leads from p to t within the band lo..hi going
    // one way: the pieces passed may not leave it.
    bool walk(const Pt& p, const Pt& t, bool fwd, double lo, double hi) const {
        const Loop& l = loop(p.loop);
        const size_t n = l.s.size();
        auto inside = [&](double a, double b) { return a >= lo && b <= hi; };
        double a, b;
        size_t k = static_cast<size_t>(p.seg);
        const Seg& g0 = l.s[k];
        if (k == static_cast<size_t>(t.seg)) {
            const double pp = pos_on(l, p.seg, p.p), pt = pos_on(l, t.seg, t.p);
            if (fwd ? pt >= pp : pt <= pp) {
                part_range(g0, l, p.p, t.p, fwd, &a, &b);
                return inside(a, b);
            }
        }
        part_range(g0, l, p.p, fwd ? g0.ep : g0.sp, fwd, &a, &b);
        if (!inside(a, b)) return false;
        for (size_t i = 1; i <= n; ++i) {
            k = fwd ? (k + 1) % n : (k + n - 1) % n;
            const Seg& g = l.s[k];
            if (k == static_cast<size_t>(t.seg)) {
                part_range(g, l, fwd ? g.sp : g.ep, t.p, fwd, &a, &b);
                return inside(a, b);
            }
            if (!inside(g.ylo, g.yhi)) return false;
        }
        return false;
    }
    // The band connection test: 1 on one piece, 2 forwards, 3 backwards,
    // 0 when the outline leaves the band of one stepover about p.
    int connect(const Pt& p, const Crossing& t) const {
        if (p.loop != t.loop) return 0;
        const double lo = p.p.y - s_ - kOn, hi = p.p.y + s_ + kOn;
        const Pt tp = pt_of(t);
        if (p.seg == t.seg) {
            const Loop& l = loop(p.loop);
            const Seg& g = l.s[static_cast<size_t>(p.seg)];
            if (g.type == 1) return t.y >= lo && t.y <= hi ? 1 : 0;
            int way = 2;
            if (g.type == 4) bdist(p, tp, &way);
            else way = pos_on(l, t.seg, tp.p) >= pos_on(l, p.seg, p.p) ? 2 : 3;
            double a, b;
            part_range(g, l, p.p, tp.p, way == 2, &a, &b);
            return a >= lo && b <= hi ? 1 : 0;
        }
        if (walk(p, tp, true, lo, hi)) return 2;
        if (walk(p, tp, false, lo, hi)) return 3;
        return 0;
    }
    // The leftward connection from the left end of a span to the right
    // crossing of a span further left.  Two points of one circle connect
    // only when the band reaches over the circle's top or under its
    // bottom; way is then the direction round it (2 or 3).
    int connect_left(const Pt& p, const Crossing& t, int* circle_dir) const {
        *circle_dir = 0;
        if (p.loop == t.loop && p.seg == t.seg) {
            const Loop& l = loop(p.loop);
            const Seg& g = l.s[static_cast<size_t>(p.seg)];
            if (g.type == 4) {
                if (!(p.p.y + s_ >= g.cp.y + g.r || p.p.y - s_ <= g.cp.y - g.r)) return 0;
                *circle_dir = (g.cp.y + g.r - p.p.y >= s_ || g.cp.y >= p.p.y) ? 2 : 3;
                // Going under (2) needs the bottom in the band, over (3) the top.
                if (*circle_dir == 2 && !(p.p.y - s_ <= g.cp.y - g.r)) return 0;
                if (*circle_dir == 3 && !(p.p.y + s_ >= g.cp.y + g.r)) return 0;
                return 1;
            }
        }
        return connect(p, t);
    }
    int pair_search(int d, const Pt& p, int* way) const {
        for (size_t i = 0; i < used_.size(); ++i) {
            if (used_[i] || (i < reserved_.size() && reserved_[i])) continue;
            const int w = connect(p, xs_[2 * i + (d == 1 ? 0 : 1)]);
            if (w) {
                if (way) *way = w;
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // --- strips ---------------------------------------------------------------
    // Whether the outline between a span's crossings keeps within the band
    // from lo to hi going one way or the other.
    bool capped(const Span& sp, double lo, double hi) const {
        if (sp.l.loop != sp.r.loop) return false;
        const Pt a = pt_of(sp.l);
        if (sp.l.seg == sp.r.seg) {
            const Loop& l = loop(a.loop);
            const Seg& g = l.s[static_cast<size_t>(a.seg)];
            if (g.type == 1) return true;
            for (bool fwd : {true, false}) {
                double x, y;
                part_range(g, l, a.p, {sp.r.x, sp.r.y}, fwd, &x, &y);
                if (x >= lo && y <= hi) return true;
            }
        }
        return walk(a, pt_of(sp.r), true, lo, hi) || walk(a, pt_of(sp.r), false, lo, hi);
    }
    bool capped_above(const Span& sp) const { return capped(sp, sp.l.y - kOn, sp.l.y + s_ + kOff); }
    bool capped_below(const Span& sp) const { return capped(sp, sp.l.y - s_ - kOff, sp.l.y + kOn); }

    void extend_strips(double y) {
        for (Strip& st : strips_) {
            if (st.top != 0) continue;
            if (std::find(used_.begin(), used_.end(), false) == used_.end()) break;
            const Span& last = st.spans.back();
            int k = pair_search(1, pt_of(last.l), nullptr);
            if (k < 0) k = pair_search(2, pt_of(last.r), nullptr);
            if (k >= 0) {
                used_[static_cast<size_t>(k)] = true;
                st.spans.push_back({xs_[2 * static_cast<size_t>(k)], xs_[2 * static_cast<size_t>(k) + 1]});
                st.last_y = y;
            } else {
                st.top = capped_above(last) ? 1 : 2;
            }
        }
        for (size_t i = 0; i < used_.size(); ++i) {
            if (used_[i]) continue;
            used_[i] = true;
            Strip st;
            st.spans.push_back({xs_[2 * i], xs_[2 * i + 1]});
            st.bottom = capped_below(st.spans[0]) ? 1 : 2;
            st.first_y = st.last_y = y;
            strips_.push_back(std::move(st));
            ++zigzag_report.strips;
        }
    }

    // Strips the zigzag leaves behind on this line: those no free pair
    // continues (the pairs the zigzag and the other strips will take are
    // held back) and that are capped neither below nor above are cut now,
    // from where the zigzag stands, which it then takes up again.
    void close_dead_strips() {
        if (strips_.empty()) return;
        reserved_.assign(used_.size(), false);
        const int z = pair_search(d_, cur_, nullptr);
        if (z < 0) {
            reserved_.clear();
            return;
        }
        reserved_[static_cast<size_t>(z)] = true;
        if (d_ == 2) {
            Pt c = pt_of(xs_[2 * static_cast<size_t>(z)]);
            for (int j = z - 1; j >= 0; --j) {
                const size_t u = static_cast<size_t>(j);
                if (used_[u] || reserved_[u]) continue;
                int cdir = 0;
                if (!connect_left(c, xs_[2 * u + 1], &cdir)) continue;
                reserved_[u] = true;
                c = pt_of(xs_[2 * u]);
            }
        }
        std::vector<Strip> dead;
        for (size_t i = 0; i < strips_.size();) {
            Strip& st = strips_[i];
            if (st.top == 0) {
                const Span& last = st.spans.back();
                int k = pair_search(1, pt_of(last.l), nullptr);
                if (k < 0) k = pair_search(2, pt_of(last.r), nullptr);
                if (k >= 0) {
                    reserved_[static_cast<size_t>(k)] = true;
                } else if (st.bottom != 1 && !capped_above(last)) {
                    dead.push_back(std::move(st));
                    strips_.erase(strips_.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
            }
            ++i;
        }
        reserved_.clear();
        if (dead.empty()) return;
        const Pt stand = cur_, prev = prev_;
        const bool had_prev = have_prev_;
        const int d = d_;
        std::swap(strips_, dead);
        while (!strips_.empty()) {
            Crossing e;
            const int k = choose_a(&e);
            if (k < 0) break;
            take_strip(k, e, true, false);
            ++zigzag_report.closed_early;
        }
        std::swap(strips_, dead);
        jump_to(stand.p);
        cur_ = stand;
        prev_ = prev;
        have_prev_ = had_prev;
        d_ = d;
    }

    // The connection move to a crossing: along the outline when that is
    // short, back along the last span and then along the outline, or lifted.
    void move_to(const Crossing& e, bool end_phase) {
        const Pt ep = pt_of(e);
        const double straight = pt_dist(cur_.p, ep.p);
        int way = 2;
        if (e.loop == cur_.loop && bdist(cur_, ep, &way) <= 1.7 * straight) {
            follow(way, cur_, ep);
        } else if (!end_phase && have_prev_ && e.loop == prev_.loop &&
                   bdist(prev_, ep, &way) <= 1.7 * straight) {
            line_to(prev_.p);
            follow(way, prev_, ep);
        } else {
            jump_to(ep.p);
        }
        cur_ = ep;
        have_prev_ = false;
    }
    // Cuts a strip as a small zigzag, from its first span upwards or from
    // its last downwards, starting on side d (1 left, 2 right) where the
    // tool stands.
    void cut_strip(const Strip& st, bool from_first, int d) {
        const size_t n = st.spans.size();
        for (size_t i = 0; i < n; ++i) {
            const Span& sp = st.spans[from_first ? i : n - 1 - i];
            const Crossing& nearc = d == 1 ? sp.l : sp.r;
            const Crossing& farc = d == 1 ? sp.r : sp.l;
            line_to({farc.x, farc.y});
            ++zigzag_report.spans;
            prev_ = pt_of(nearc);
            have_prev_ = true;
            cur_ = pt_of(farc);
            d = 3 - d;
            if (i + 1 == n) break;
            const Span& nx = st.spans[from_first ? i + 1 : n - 2 - i];
            const Crossing& same = d == 1 ? nx.l : nx.r;   // next span's crossing on this side
            const Crossing& other = d == 1 ? nx.r : nx.l;
            int w;
            if ((w = connect(cur_, same)) != 0) {
                follow(w, cur_, pt_of(same));
                cur_ = pt_of(same);
            } else if ((w = connect(cur_, other)) != 0) {
                follow(w, cur_, pt_of(other));
                cur_ = pt_of(other);
                d = 3 - d;
            } else if ((w = connect(prev_, other)) != 0) {
                line_to(prev_.p);
                follow(w, prev_, pt_of(other));
                cur_ = pt_of(other);
                d = 3 - d;
            } else if ((w = connect(prev_, same)) != 0) {
                line_to(prev_.p);
                follow(w, prev_, pt_of(same));
                cur_ = pt_of(same);
            } else {
                jump_to({same.x, same.y});
                cur_ = pt_of(same);
            }
        }
        d_ = d;
    }
    // Entry during the scan: the nearest first-span crossing of the open
    // strips level with the tool (else of all open strips).
    int choose_a(Crossing* entry) {
        int best = -1;
        double bd = 0;
        bool left = true;
        for (int pass = 0; pass < 2 && best < 0; ++pass) {
            for (size_t i = 0; i < strips_.size(); ++i) {
                const Strip& st = strips_[i];
                if (st.top != 0) continue;
                if (pass == 0 && std::fabs(st.last_y - cur_.p.y) > kOn) continue;
                for (int side = 0; side < 2; ++side) {
                    const Crossing& c = side == 0 ? st.spans[0].l : st.spans[0].r;
                    const double d = pt_dist(cur_.p, {c.x, c.y});
                    if (best < 0 || d < bd) {
                        best = static_cast<int>(i);
                        bd = d;
                        left = side == 0;
                    }
                }
            }
        }
        if (best < 0) return -1;
        const Span& sp = strips_[static_cast<size_t>(best)].spans[0];
        const Crossing& nearest = left ? sp.l : sp.r;
        const Crossing& other = left ? sp.r : sp.l;
        *entry = nearest;
        if (nearest.loop != cur_.loop && other.loop == cur_.loop &&
            1.7 * pt_dist(cur_.p, {other.x, other.y}) >= bdist(cur_, pt_of(other), nullptr))
            *entry = other;
        return best;
    }
    // Entry in the end phase: nearest crossing of the first and last spans
    // of all strips; which end the strip is cut from follows its caps.
    int choose_b(Crossing* entry, bool* from_first) {
        int best = -1;
        int which = 0;
        double bd = 0;
        for (size_t i = 0; i < strips_.size(); ++i) {
            const Strip& st = strips_[i];
            const Crossing* c4[4] = {&st.spans.front().l, &st.spans.front().r, &st.spans.back().l,
                                     &st.spans.back().r};
            for (int j = 0; j < 4; ++j) {
                const double d = pt_dist(cur_.p, {c4[j]->x, c4[j]->y});
                if (best < 0 || d < bd) {
                    best = static_cast<int>(i);
                    bd = d;
                    which = j;
                }
            }
        }
        if (best < 0) return -1;
        const Strip& st = strips_[static_cast<size_t>(best)];
        const Span& last = st.spans.back();
        const bool cond = st.top == 0 && last.l.loop == last.r.loop && capped_above(last);
        bool first = which < 2;
        if (st.bottom == 1 && !(st.top == 1 || cond)) first = false;
        else if (st.bottom != 1 && cond) first = true;
        const Span& sp = first ? st.spans.front() : st.spans.back();
        // The side: the nearer by straight distance, or the one reached
        // along the outline when that is short enough.
        const bool l_near = pt_dist(cur_.p, {sp.l.x, sp.l.y}) <= pt_dist(cur_.p, {sp.r.x, sp.r.y});
        *entry = l_near ? sp.l : sp.r;
        const bool lon = sp.l.loop == cur_.loop, ron = sp.r.loop == cur_.loop;
        auto fits = [&](const Crossing& c) {
            return 1.7 * pt_dist(cur_.p, {c.x, c.y}) >= bdist(cur_, pt_of(c), nullptr);
        };
        if (lon && ron) {
            const bool l_short = bdist(cur_, pt_of(sp.l), nullptr) <= bdist(cur_, pt_of(sp.r), nullptr);
            const Crossing& c = l_short ? sp.l : sp.r;
            if (fits(c)) *entry = c;
        } else if (lon || ron) {
            const Crossing& c = lon ? sp.l : sp.r;
            if (fits(c)) *entry = c;
        }
        *from_first = first;
        return best;
    }
    void take_strip(int k, const Crossing& entry, bool from_first, bool end_phase) {
        const Strip st = strips_[static_cast<size_t>(k)];
        strips_.erase(strips_.begin() + k);
        move_to(entry, end_phase);
        const Span& sp = from_first ? st.spans.front() : st.spans.back();
        cut_strip(st, from_first, entry.x == sp.l.x && entry.loop == sp.l.loop && entry.seg == sp.l.seg ? 1 : 2);
    }

    CONTOUR* outer_;
    double s_;
    const XFORM* back_;
    Dc* dc_;
    std::vector<Loop> loops_;
    std::vector<Crossing> xs_;
    std::vector<bool> used_;
    std::vector<bool> reserved_;  // pairs held back while dead strips are sought
    std::vector<Strip> strips_;
    Pt cur_{}, prev_{};
    bool have_prev_ = false;
    int d_ = 1;
};

int Core::run(double y_max) {
    if (loops_.empty()) return ZIG_NO_LOWEST;
    // The lowest point of the outer contour (ties to the smaller x).
    const Loop& out = loops_[0];
    Pt p0{{0, std::numeric_limits<double>::max()}, 0, 0};
    auto consider = [&](DPT q, int k) {
        if (q.y < p0.p.y - 1e-8 || (std::fabs(q.y - p0.p.y) <= 1e-8 && q.x < p0.p.x)) p0 = {q, 0, k};
    };
    for (size_t k = 0; k < out.s.size(); ++k) {
        const Seg& g = out.s[k];
        if (g.type != 4) consider(g.sp, static_cast<int>(k));
        if (g.type != 1 && std::fabs(g.ylo - (g.cp.y - g.r)) < 1e-12)
            consider({g.cp.x, g.cp.y - g.r}, static_cast<int>(k));
    }
    if (p0.p.y == std::numeric_limits<double>::max()) return ZIG_NO_LOWEST;

    crossings(p0.p.y + s_, &xs_);
    if (xs_.size() % 2 != 0) xs_.clear();
    std::sort(xs_.begin(), xs_.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    used_.assign(xs_.size() / 2, false);
    int k = pair_search(1, p0, nullptr);
    if (k < 0) k = pair_search(2, p0, nullptr);
    if (k < 0) return ZIG_OK;
    {
        const double dl = bdist(p0, pt_of(xs_[2 * static_cast<size_t>(k)]), nullptr);
        const double dr = bdist(p0, pt_of(xs_[2 * static_cast<size_t>(k) + 1]), nullptr);
        d_ = dl >= dr ? 2 : 1;
    }
    for (Loop& l : loops_) l.gone = false;
    approach_point(xf(p0.p), dc_);
    cur_ = p0;
    have_prev_ = false;

    const double y_end = y_max - s_ + 0.01;
    const double retry = 0.05 * s_;
    double y = p0.p.y;
    while (y < y_end) {
        if (zigzag_esc_poll && zigzag_esc_poll()) return ZIG_INTERRUPTED;
        y += s_;
        crossings(y, &xs_);
        for (int odd = 0; xs_.size() % 2 != 0;) {
            ++zigzag_report.retries;
            if (++odd >= 19) {
                error_id(STR_POCKET_FAULT);
                return ZIG_ODD_COUNT;
            }
            y -= retry;
            crossings(y, &xs_);
        }
        ++zigzag_report.lines;
        zigzag_report.max_crossings = std::max(zigzag_report.max_crossings, static_cast<int>(xs_.size()));
        std::sort(xs_.begin(), xs_.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        used_.assign(xs_.size() / 2, false);

        close_dead_strips();
        for (;;) {
            int way = 0;
            const int i = pair_search(d_, cur_, &way);
            if (i >= 0) {
                used_[static_cast<size_t>(i)] = true;
                const Crossing& L = xs_[2 * static_cast<size_t>(i)];
                const Crossing& R = xs_[2 * static_cast<size_t>(i) + 1];
                if (d_ == 1) {
                    follow(way, cur_, pt_of(L));
                    line_to({R.x, R.y});
                    prev_ = pt_of(L);
                    cur_ = pt_of(R);
                    d_ = 2;
                } else {
                    follow(way, cur_, pt_of(R));
                    line_to({L.x, L.y});
                    prev_ = pt_of(R);
                    cur_ = pt_of(L);
                    // Spans further left that the outline reaches within
                    // the band join on, right to left.
                    for (int j = i - 1; j >= 0; --j) {
                        if (used_[static_cast<size_t>(j)]) continue;
                        const Crossing& r2 = xs_[2 * static_cast<size_t>(j) + 1];
                        const Crossing& l2 = xs_[2 * static_cast<size_t>(j)];
                        int cdir = 0;
                        const int w = connect_left(cur_, r2, &cdir);
                        if (!w) continue;
                        used_[static_cast<size_t>(j)] = true;
                        if (cdir) {
                            const Seg& g = loops_[static_cast<size_t>(cur_.loop)].s[static_cast<size_t>(cur_.seg)];
                            arc_to(cdir, cur_.p, {r2.x, r2.y}, g.cp);
                        } else {
                            follow(w, cur_, pt_of(r2));
                        }
                        line_to({l2.x, l2.y});
                        ++zigzag_report.spans;
                        prev_ = pt_of(r2);
                        cur_ = pt_of(l2);
                    }
                    d_ = 1;
                }
                have_prev_ = true;
                ++zigzag_report.spans;
                break;
            }
            Crossing e;
            const int sk = choose_a(&e);
            if (sk < 0) break;
            take_strip(sk, e, true, false);
        }
        extend_strips(y);
    }
    while (!strips_.empty()) {
        if (zigzag_esc_poll && zigzag_esc_poll()) return ZIG_INTERRUPTED;
        Crossing e;
        bool first = true;
        const int sk = choose_b(&e, &first);
        take_strip(sk, e, first, true);
    }
    add_rapid_z(z_rapid);
    return ZIG_OK;
}

}  // namespace

std::vector<DPT> zigzag_line_crossings(CONTOUR* outer, double y) {
    std::vector<DPT> out;
    if (!outer) return out;
    Core core(outer, 1, nullptr, nullptr);
    std::vector<Crossing> xs;
    core.crossings(y, &xs);
    std::sort(xs.begin(), xs.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    for (const Crossing& c : xs) out.push_back({c.x, c.y});
    return out;
}

int zigzag_pocket_core(CONTOUR* outer, double y_max, double stepover, const XFORM* back, Dc* dc) {
    if (!outer || stepover <= 0) return ZIG_NO_LOWEST;
    XFORM id;
    xform_identity(&id);
    Core core(outer, stepover, back ? back : &id, dc);
    return core.run(y_max);
}
