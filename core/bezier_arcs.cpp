// Cubic Bezier curve to a chain of circular arcs.
#include "core/bezier_arcs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/geom.h"
#include "platform/reset.h"

double curve_fit_tol = 0.015;
double bez_coef[8] = {};

namespace {

void bezier_arcs_reset() {
    curve_fit_tol = 0.015;
    std::fill(std::begin(bez_coef), std::end(bez_coef), 0.0);
}
const bool registered_ = register_reset(&bezier_arcs_reset);

// Six degrees: end normals closer than this mark a nearly straight curve,
// whose search starts at the middle of the parameter range.
constexpr double kFlatTurn = 0.10471975511965977;
// The deviation test samples the curve every 0.025 of the parameter.
constexpr double kSampleStep = 0.025;
// Shortest arc, in parameter units, unless it ends the stretch.
constexpr double kMinSpan = 0.05;
// Resolution of the inflection parameters.
constexpr double kInflectionRes = 0.0001;

// The polynomial coefficients of one cubic (bez_coef order), evaluated as
// bezier4_point_at and bezier4_deriv_at do: the fitting works on its own
// copy rather than reading the module's state through calls at every point.
struct Coef {
    double k[8];
    DPT point(double t) const {
        return DPT{((k[0] * t + k[1]) * t + k[2]) * t + k[3], ((k[4] * t + k[5]) * t + k[6]) * t + k[7]};
    }
    DPT deriv(double t) const {
        return DPT{(3.0 * k[0] * t + 2.0 * k[1]) * t + k[2], (3.0 * k[4] * t + 2.0 * k[5]) * t + k[6]};
    }
};

void set_coef(double* k, DPT p0, DPT c1, DPT c2, DPT p3) {
    auto set = [](double* k, double p0, double c1, double c2, double p3) {
        double k1 = 3.0 * (c1 - p0);
        double k2 = 3.0 * (c2 - c1) - k1;
        k[0] = p3 - p0 - k1 - k2;
        k[1] = k2;
        k[2] = k1;
        k[3] = p0;
    };
    set(k, p0.x, c1.x, c2.x, p3.x);
    set(k + 4, p0.y, c1.y, c2.y, p3.y);
}

double turn_change(const double* k, double t);

// Normal line of the cubic at t: through P(t), perpendicular to D(t);
// vertical when D(t) is horizontal.
LINE_EQ normal_at(const Coef& q, double t) {
    DPT p = q.point(t);
    DPT d = q.deriv(t);
    LINE_EQ l{1.0, 0.0, -p.x};
    if (std::fabs(d.y) >= GEOM_DEGEN_EPS) line_eq_normal(d.x, d.y, p.x, p.y, &l);
    return l;
}

// Where one conversion sends its pieces, the relative tolerance it keeps
// and the cubic it fits.
struct Fit {
    const ArcChainSink& sink;
    double tol;
    Coef q;
};

void list_line(DPT a, DPT b, void* ctx) { new_line(static_cast<EHEAD*>(ctx), a, b); }
void list_arc(int kind, DPT a, DPT b, DPT c, void* ctx) { new_arc(static_cast<EHEAD*>(ctx), kind, a, b, c); }

// The arc through P(t0), P((t0 + t1) / 2) and P(t1); a line when these
// three points are collinear.
void span_arc(const Fit& f, double t0, double t1) {
    DPT a = f.q.point(t0);
    DPT m = f.q.point((t0 + t1) * 0.5);
    DPT b = f.q.point(t1);
    DPT c;
    int turn = arc_by_3pts(a, m, b, &c);
    if (turn == 0)
        f.sink.line(a, b, f.sink.ctx);
    else
        f.sink.arc(turn, a, b, c, f.sink.ctx);
}

// The curve's points at u = m, m - kSampleStep, ... down to just above s,
// kept by the first test over (s, m] for the second over the same span.
struct Samples {
    static constexpr int kCap = 64;
    DPT p[kCap];
    bool whole = false;  // every point of the span is in p
};

// Does the curve over (s, m] stay within the tolerance of the circle about o
// of radius r0?  A point's squared distance from o well inside the band
// the relative test lets through, or well outside it, settles the test
// without the root and the quotient: the margins (a billionth) dwarf their
// rounding; the points near the band's edges take the test itself.  The
// points come from *kept when it holds the span's, and are kept there
// otherwise.
bool span_fits(const Fit& f, double s, double m, DPT o, double r0, Samples* kept) {
    const Coef q = f.q;
    const double tol = f.tol;
    const bool banded = tol > 1e-6 && tol < 0.5;
    const double keep = (1 - tol) * (1 - tol), r02 = r0 * r0;
    const double fit_lo = r02 * keep * (1 + 1e-9), fit_hi = r02 / keep * (1 - 1e-9);
    const double out_lo = r02 * keep * (1 - 1e-9), out_hi = r02 / keep * (1 + 1e-9);
    const bool reuse = kept->whole;
    int k = 0;
    for (double u = m; u > s; u -= kSampleStep, ++k) {
        DPT p;
        if (reuse) {
            p = kept->p[k];
        } else {
            p = q.point(u);
            if (k < Samples::kCap) kept->p[k] = p;
        }
        if (banded) {
            const double s2 = pt_dist_sq(p, o);
            if (s2 >= fit_lo && s2 <= fit_hi) continue;
            if (s2 < out_lo || s2 > out_hi) return false;
        }
        double r = pt_dist(p, o);
        double hi = std::max(r, r0), lo = std::min(r, r0);
        if ((hi - lo) / hi > tol) return false;
    }
    if (!reuse) kept->whole = k <= Samples::kCap;
    return true;
}

// The same test against the circle of the arc that span_arc would append for
// [s, m].  The centre of the two normals alone can lie so far away that any
// shape passes the relative test (a hairpin whose end tangents are almost
// opposite), while the appended arc runs through three curve points.
bool span_arc_fits(const Fit& f, double s, double m, Samples* kept) {
    DPT a = f.q.point(s);
    DPT c;
    if (arc_by_3pts(a, f.q.point((s + m) * 0.5), f.q.point(m), &c) == 0) return true;
    return span_fits(f, s, m, c, pt_dist(a, c), kept);
}

// Covers the stretch [s, T], over which the curve turns one way, with arcs.
void fit_span(const Fit& f, double s, double T) {
    double a = s, b = T, m = T;
    if (std::fabs(s) < GEOM_SAME_PT_EPS && std::fabs(T - 1.0) < GEOM_SAME_PT_EPS &&
        std::fabs(vec_turn_angle(f.q.deriv(0.0), f.q.deriv(1.0))) < kFlatTurn)
        m = 0.5;
    LINE_EQ ns = normal_at(f.q, s);
    DPT ps = f.q.point(s);
    for (;;) {
        DPT o;
        bool accept = false;
        bool have_centre = line_line_cross(ns, normal_at(f.q, m), &o) != 0;
        double r0 = have_centre ? pt_dist(ps, o) : 0.0;
        if (!have_centre || r0 < GEOM_SAME_PT_EPS) {
            b = m;
            if (m - a < kSampleStep) {
                // No usable centre: one arc over the rest of the stretch.
                if (s < T) span_arc(f, s, T);
                return;
            }
            m = (m + a) * 0.5;
            continue;
        }
        Samples samples;
        if (span_fits(f, s, m, o, r0, &samples) && span_arc_fits(f, s, m, &samples)) {
            a = m;
            if (b - m <= 0.01)
                accept = true;
            else
                m = (m + b) * 0.5;
        } else {
            if (m - a <= kSampleStep)
                accept = true;
            else {
                b = m;
                m = (m + a) * 0.5;
            }
        }
        if (!accept) continue;

        if (T - a < kMinSpan) a = T;  // a short rest joins this arc
        if (a == s) a = std::min(s + kMinSpan, T);
        span_arc(f, s, a);
        s = a;
        if (s >= T) return;
        b = T;
        m = std::min(std::max((s + T) * 0.5, s + kMinSpan), T);
        ns = normal_at(f.q, s);
        ps = f.q.point(s);
    }
}

}  // namespace

void bezier4_set_coef(DPT p0, DPT c1, DPT c2, DPT p3) { set_coef(bez_coef, p0, c1, c2, p3); }

DPT bezier4_point_at(double t) {
    const double* k = bez_coef;
    return DPT{((k[0] * t + k[1]) * t + k[2]) * t + k[3], ((k[4] * t + k[5]) * t + k[6]) * t + k[7]};
}

DPT bezier4_deriv_at(double t) {
    const double* k = bez_coef;
    return DPT{(3.0 * k[0] * t + 2.0 * k[1]) * t + k[2], (3.0 * k[4] * t + 2.0 * k[5]) * t + k[6]};
}

double bezier4_turn_change(double t) { return turn_change(bez_coef, t); }

namespace {

double turn_change(const double* k, double t) {
    // The curve turns left where f(u) = D(u) x D'(u) is positive; f is the
    // quadratic A u^2 + B u + C.  Its simple roots are the inflections.
    auto cross = [](double ax, double ay, double bx, double by) { return ax * by - ay * bx; };
    double a = 6.0 * cross(k[1], k[5], k[0], k[4]);
    double b = 6.0 * cross(k[2], k[6], k[0], k[4]);
    double c = 2.0 * cross(k[2], k[6], k[1], k[5]);
    double scale = std::fabs(a) + std::fabs(b) + std::fabs(c);
    if (!(scale > 0.0)) return 1.0;  // straight: no turn at all
    double roots[2];
    int n = 0;
    if (std::fabs(a) <= 1e-12 * scale) {
        if (std::fabs(b) > 1e-12 * scale) roots[n++] = -c / b;
    } else {
        double disc = b * b - 4.0 * a * c;
        if (disc > 0.0) {
            double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
            double r1 = q / a, r2 = c / q;
            if (r1 > r2) std::swap(r1, r2);
            // Two changes closer than the search resolution are a wiggle of
            // the zero band, not a change of direction.
            if (r2 - r1 >= kInflectionRes) {
                roots[n++] = r1;
                roots[n++] = r2;
            }
        }
    }
    for (int i = 0; i < n; i++)
        if (roots[i] > t + kInflectionRes && roots[i] < 1.0 - kInflectionRes) return roots[i];
    return 1.0;
}

}  // namespace

double bezier4_next_inflection(const double* coef, double t) {
    if (coef) std::memcpy(bez_coef, coef, sizeof bez_coef);
    return bezier4_turn_change(t);
}

// The cubics fitted while a CurveArcMemo is open: each key's pieces are a
// run of the pieces list.  The keys are found by open addressing: a power
// of two of places, at most half of them taken, each holding a key's hash
// and its entry (0 for none); a key is looked for from the place its hash
// gives onwards, to the first empty one.  A run of thousands of glyphs
// keeps tens of thousands of cubics, and a node per key made every look a
// chase through memory.
struct CurveArcMemo::Table {
    struct Key {
        uint64_t w[9];
        bool operator==(const Key& o) const { return std::memcmp(w, o.w, sizeof w) == 0; }
    };
    static uint64_t hash_of(const Key& k) {
        uint64_t h = 0x9e3779b97f4a7c15ull;
        for (uint64_t v : k.w) {
            h ^= v;
            h *= 0xff51afd7ed558ccdull;
            h ^= h >> 32;
        }
        return h;
    }
    struct Piece {
        int kind;  // 0 for a line, else the arc's kind
        DPT a, b, c;
    };
    struct Run {
        uint32_t first, count;
        int result;
    };
    struct Entry {
        Key key;
        uint64_t hash;
        Run run;
    };
    struct Place {
        uint64_t hash;
        uint32_t entry;  // index in entries plus one; 0 when empty
    };
    std::vector<Entry> entries;
    std::vector<Place> places;
    std::vector<Piece> pieces;

    const Run* find(const Key& k, uint64_t h) const {
        if (places.empty()) return nullptr;
        const size_t mask = places.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const Place& p = places[i];
            if (p.entry == 0) return nullptr;
            if (p.hash == h && entries[p.entry - 1].key == k) return &entries[p.entry - 1].run;
        }
    }
    // A key not yet kept.
    void add(const Key& k, uint64_t h, const Run& run) {
        entries.push_back(Entry{k, h, run});
        if (entries.size() * 2 > places.size()) {
            places.assign(std::max<size_t>(1024, places.size() * 2), Place{0, 0});
            for (size_t e = 0; e < entries.size(); ++e) place(entries[e].hash, static_cast<uint32_t>(e + 1));
        } else {
            place(h, static_cast<uint32_t>(entries.size()));
        }
    }
    void place(uint64_t h, uint32_t entry) {
        const size_t mask = places.size() - 1;
        size_t i = h & mask;
        while (places[i].entry != 0) i = (i + 1) & mask;
        places[i] = Place{h, entry};
    }
};

namespace {

thread_local CurveArcMemo::Table* open_memo = nullptr;
constexpr size_t kMemoPieces = size_t{1} << 20;

int fit_cubic(const ArcChainSink& sink, double tol, DPT p0, DPT c1, DPT c2, DPT p3);

// A sink that hands each piece on and appends it to the memo's list.
struct Keeping {
    const ArcChainSink& to;
    std::vector<CurveArcMemo::Table::Piece>& pieces;
};
void keep_line(DPT a, DPT b, void* ctx) {
    Keeping* k = static_cast<Keeping*>(ctx);
    k->pieces.push_back({0, a, b, DPT{0, 0}});
    k->to.line(a, b, k->to.ctx);
}
void keep_arc(int kind, DPT a, DPT b, DPT c, void* ctx) {
    Keeping* k = static_cast<Keeping*>(ctx);
    k->pieces.push_back({kind, a, b, c});
    k->to.arc(kind, a, b, c, k->to.ctx);
}

}  // namespace

CurveArcMemo::CurveArcMemo() : table_(new Table), outer_(open_memo) { open_memo = table_; }

CurveArcMemo::~CurveArcMemo() {
    open_memo = outer_;
    delete table_;
}

int bezier4_to_arcs_to(const ArcChainSink& sink, double tol, DPT p0, DPT c1, DPT c2, DPT p3) {
    CurveArcMemo::Table* memo = open_memo;
    if (!memo) return fit_cubic(sink, tol, p0, c1, c2, p3);
    CurveArcMemo::Table::Key key;
    const double v[9] = {p0.x, p0.y, c1.x, c1.y, c2.x, c2.y, p3.x, p3.y, tol};
    std::memcpy(key.w, v, sizeof v);
    const uint64_t hash = CurveArcMemo::Table::hash_of(key);
    if (const CurveArcMemo::Table::Run* kept = memo->find(key, hash)) {
        const CurveArcMemo::Table::Run run = *kept;
        for (uint32_t i = run.first; i < run.first + run.count; ++i) {
            const CurveArcMemo::Table::Piece& p = memo->pieces[i];
            if (p.kind == 0)
                sink.line(p.a, p.b, sink.ctx);
            else
                sink.arc(p.kind, p.a, p.b, p.c, sink.ctx);
        }
        // A fitted cubic (not one taken as a line) is left current.
        if (run.result != 1) set_coef(bez_coef, p0, c1, c2, p3);
        return run.result;
    }
    if (memo->pieces.size() >= kMemoPieces) return fit_cubic(sink, tol, p0, c1, c2, p3);
    const size_t first = memo->pieces.size();
    Keeping keeping{sink, memo->pieces};
    const ArcChainSink kept{keep_line, keep_arc, &keeping};
    const int result = fit_cubic(kept, tol, p0, c1, c2, p3);
    memo->add(key, hash,
              CurveArcMemo::Table::Run{static_cast<uint32_t>(first), static_cast<uint32_t>(memo->pieces.size() - first),
                                       result});
    return result;
}

namespace {

int fit_cubic(const ArcChainSink& sink, double tol, DPT p0, DPT c1, DPT c2, DPT p3) {
    LINE_EQ l;
    if (line_eq(p0, p3, &l) && pt_line_dist(c1, l) < 0.0001 && pt_line_dist(c2, l) < 0.0001) {
        sink.line(p0, p3, sink.ctx);
        return 1;
    }
    Fit f{sink, tol, {}};
    set_coef(f.q.k, p0, c1, c2, p3);
    // The conversion leaves its cubic as the current one.
    std::memcpy(bez_coef, f.q.k, sizeof bez_coef);
    double t0 = 0.0;
    for (;;) {
        double t1 = turn_change(f.q.k, t0);
        fit_span(f, t0, t1);
        if (t1 >= 1.0) return 2;
        t0 = t1;
    }
}

}  // namespace

namespace {

double seg_dist(DPT p, DPT a, DPT b) {
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return pt_dist(p, DPT{a.x + t * dx, a.y + t * dy});
}

// Covers [s, e] of a stretch that turns one way with arcs through three
// points of the curve (or lines), halving a piece until every point of the
// curve sampled along it lies within tol of it.  Against an arc the samples
// must also run round its centre one way, from the arc's start to its end,
// in steps of at most an eighth of a turn: nearness to the circle alone
// says nothing where the radius is near the tolerance, and a curve that
// turned sharply and came back (near a cusp) kept within tol of the circle
// of a tiny arc that went round the far side of its centre, a loop off the
// curve by twice its radius.
void fit_span_within(const ArcChainSink& sink, const Coef& q, double tol, double s, double e, int depth) {
    const DPT a = q.point(s), m = q.point((s + e) * 0.5), b = q.point(e);
    DPT c{};
    const int turn = arc_by_3pts(a, m, b, &c);
    const double r = turn ? pt_dist(a, c) : 0.0;
    // Nearness first: it is cheap and turns most pieces down.  Against an
    // arc the samples are kept as offsets from its centre, for the checks
    // of their way round it below.
    bool fits = true;
    DPT p[16];
    if (turn) {
        // A squared distance from the centre clear of the band's by a
        // billionth settles a sample without the root (the margin dwarfs
        // the rounding of either reading); those near its edges take the
        // test itself.
        const double inner = r > tol ? (r - tol) * (r - tol) : 0.0, outer = (r + tol) * (r + tol);
        const double fit_lo = inner * (1 + 1e-9), fit_hi = outer * (1 - 1e-9);
        const double out_lo = inner * (1 - 1e-9), out_hi = outer * (1 + 1e-9);
        for (int k = 1; k < 16 && fits; ++k) {
            const DPT pk = k == 8 ? m : q.point(s + (e - s) * k / 16.0);
            p[k] = DPT{pk.x - c.x, pk.y - c.y};
            if (k == 8) continue;
            const double d2 = p[k].x * p[k].x + p[k].y * p[k].y;
            if (d2 >= fit_lo && d2 <= fit_hi) continue;
            fits = d2 >= out_lo && d2 <= out_hi && std::fabs(vec_len(p[k].x, p[k].y) - r) <= tol;
        }
    } else {
        for (int k = 1; k < 16 && fits; ++k) {
            if (k == 8) continue;
            fits = seg_dist(q.point(s + (e - s) * k / 16.0), a, b) <= tol;
        }
    }
    // The common case first, without arctangents: each step from one
    // sample to the next (the start first, the end last) turns forward
    // round the centre by less than a sixteenth of a turn, read off the
    // cross and dot products (the tangent of a sixteenth of a turn is
    // 0.41421356..., the bound a hair below it).  The samples then run
    // forward from the start to the end, the whole less than a turn, in
    // steps well under an eighth of a turn: the reading by angles below
    // would pass the piece too, with room to spare over its rounding.
    bool forward = turn != 0 && fits;
    if (forward) {
        const double dir = turn == 2 ? -1.0 : 1.0;
        DPT w0{a.x - c.x, a.y - c.y};
        const DPT wb{b.x - c.x, b.y - c.y};
        for (int k = 1; k <= 16 && forward; ++k) {
            const DPT w1 = k == 16 ? wb : p[k];
            const double cross = dir * (w0.x * w1.y - w0.y * w1.x), dot = w0.x * w1.x + w0.y * w1.y;
            forward = cross >= 0 && dot > 0 && cross < dot * 0.4142135;
            w0 = w1;
        }
    }
    if (turn && fits && !forward) {
        // Angles round the centre in the arc's direction from its start;
        // those past the end count from the nearer of its ends.  Each is
        // read against the start's direction, one arctangent a point.
        constexpr double kTwoPi = 6.283185307179586476925;
        const double dir = turn == 2 ? -1.0 : 1.0;
        const double ux = a.x - c.x, uy = a.y - c.y;
        auto around = [&](DPT w) {
            const double vx = w.x, vy = w.y;
            const double v = dir * std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
            return v < 0 ? v + kTwoPi : v;
        };
        const double sweep = around(DPT{b.x - c.x, b.y - c.y}), beyond = sweep + (kTwoPi - sweep) / 2;
        // A step back round the centre no longer than a tenth of the
        // tolerance along the arc is rounding.
        const double slack = 0.1 * tol / r;
        // Nor may the samples leap round the centre: a curve that ran close
        // by a small arc's centre turned through a wide angle between two
        // samples while the arc went round at its radius.
        constexpr double kLeap = 0.7853981633974483;
        double reached = 0, last = 0;
        for (int k = 1; k < 16 && fits; ++k) {
            double v = around(p[k]);
            if (v > beyond) v -= kTwoPi;
            fits = v >= reached - slack && v <= sweep + slack && v - last <= kLeap;
            reached = std::max(reached, v);
            last = v;
        }
        if (fits) fits = sweep - last <= kLeap;
    }
    if (!fits && depth < 30 && e - s > 1e-9) {
        fit_span_within(sink, q, tol, s, (s + e) * 0.5, depth + 1);
        fit_span_within(sink, q, tol, (s + e) * 0.5, e, depth + 1);
        return;
    }
    if (turn)
        sink.arc(turn, a, b, c, sink.ctx);
    else
        sink.line(a, b, sink.ctx);
}

}  // namespace

int bezier4_to_arcs_within(const ArcChainSink& sink, double tol, DPT p0, DPT c1, DPT c2, DPT p3) {
    LINE_EQ l;
    const double straight = std::min(0.0001, tol);
    if (line_eq(p0, p3, &l) && pt_line_dist(c1, l) < straight && pt_line_dist(c2, l) < straight &&
        seg_dist(c1, p0, p3) < straight && seg_dist(c2, p0, p3) < straight) {
        sink.line(p0, p3, sink.ctx);
        return 1;
    }
    Coef q;
    set_coef(q.k, p0, c1, c2, p3);
    double t0 = 0.0;
    for (;;) {
        const double t1 = turn_change(q.k, t0);
        fit_span_within(sink, q, tol, t0, t1, 0);
        if (t1 >= 1.0) return 2;
        t0 = t1;
    }
}

int bezier4_to_arcs(EHEAD* list, DPT p0, DPT c1, DPT c2, DPT p3) {
    const ArcChainSink sink{list_line, list_arc, list};
    return bezier4_to_arcs_to(sink, curve_fit_tol, p0, c1, c2, p3);
}

int curve_to_arcs(EHEAD* list, const ENODE* e) {
    if (!e) return 0;
    const SNODE* s = as_seg(e);
    if (e->type == ET_BEZIER4) {
        bezier4_to_arcs(list, s->sp, s->cp, s->cp2, s->ep);
        return 1;
    }
    if (e->type == ET_BEZIER3) {
        // Raised to a cubic by the two-thirds rule.
        DPT c1{s->sp.x + 2.0 / 3.0 * (s->cp.x - s->sp.x), s->sp.y + 2.0 / 3.0 * (s->cp.y - s->sp.y)};
        DPT c2{s->ep.x + 2.0 / 3.0 * (s->cp.x - s->ep.x), s->ep.y + 2.0 / 3.0 * (s->cp.y - s->ep.y)};
        bezier4_to_arcs(list, s->sp, c1, c2, s->ep);
        return 1;
    }
    return 0;
}
