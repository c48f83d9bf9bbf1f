// Curves of block definitions placed by references of every scale: a
// SPLINE, an ELLIPSE, an ARC or a CIRCLE in a block, inserted enlarged up
// to a thousand times, unevenly, mirrored, turned and through a second
// block, lies within 0.004 mm of its exact curve carried by the same
// placements.  The exact curves are evaluated here (de Boor's scheme in
// homogeneous coordinates, the ellipse and the circle by their parametric
// forms) and every distance is narrowed on the curve's parameter, so the
// measure adds no chord error of its own at any size.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/pavlo/geometry_check.h"
#include "tests/pavlo/pavlo_host.h"

using namespace pavlo_test;

namespace {

constexpr double kTol = 0.004;

std::string num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// ---------------------------------------------------------------------------
// Placements and exact curves.

// p -> (a c; b d) p + (e, f)
struct Map {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    IPT operator()(IPT p) const { return IPT{a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    Map then(const Map& o) const {  // o after this
        return Map{o.a * a + o.c * b, o.b * a + o.d * b, o.a * c + o.c * d, o.b * c + o.d * d,
                   o.a * e + o.c * f + o.e, o.b * e + o.d * f + o.f};
    }
};

// A block reference: the block's base point goes to `at`, scaled by sx and
// sy, then turned by rot degrees.
struct Ref {
    IPT at{0, 0};
    double sx = 1, sy = 1, rot = 0;
    Map map(IPT base) const {
        const double r = rot * M_PI / 180, cs = std::cos(r), sn = std::sin(r);
        Map m{sx * cs, sx * sn, -sy * sn, sy * cs, 0, 0};
        m.e = at.x - (m.a * base.x + m.c * base.y);
        m.f = at.y - (m.b * base.x + m.d * base.y);
        return m;
    }
    std::string entity(const std::string& name) const {
        return "0\nINSERT\n8\n0\n2\n" + name + "\n10\n" + num(at.x) + "\n20\n" + num(at.y) + "\n30\n0\n41\n" +
               num(sx) + "\n42\n" + num(sy) + "\n43\n1\n50\n" + num(rot) + "\n";
    }
};

// One stretch of an exact curve: its point at t in [t0, t1].
struct Stretch {
    std::function<IPT(double)> at;
    double t0, t1;
};

struct Nurbs {
    int degree = 3;
    std::vector<IPT> ctrl;
    std::vector<double> knots;
    std::vector<double> weights;  // empty: all 1

    IPT at(size_t s, double t) const {
        const size_t p = static_cast<size_t>(degree);
        double X[12], Y[12], W[12];
        for (size_t j = 0; j <= p; ++j) {
            const size_t i = s - p + j;
            W[j] = weights.empty() ? 1.0 : weights[i];
            X[j] = ctrl[i].x * W[j];
            Y[j] = ctrl[i].y * W[j];
        }
        for (size_t r = 1; r <= p; ++r)
            for (size_t j = p; j >= r; --j) {
                const size_t i = s - p + j;
                const double den = knots[i + p + 1 - r] - knots[i];
                const double a = den > 0 ? (t - knots[i]) / den : 0;
                X[j] = (1 - a) * X[j - 1] + a * X[j];
                Y[j] = (1 - a) * Y[j - 1] + a * Y[j];
                W[j] = (1 - a) * W[j - 1] + a * W[j];
            }
        return IPT{X[p] / W[p], Y[p] / W[p]};
    }
    std::vector<Stretch> stretches(const Map& m) const {
        std::vector<Stretch> out;
        for (size_t s = static_cast<size_t>(degree); s < ctrl.size(); ++s)
            if (knots[s] < knots[s + 1]) out.push_back({[this, s, m](double t) { return m(at(s, t)); }, knots[s], knots[s + 1]});
        return out;
    }
    std::string entity() const {
        std::string e = "0\nSPLINE\n8\n0\n70\n8\n71\n" + std::to_string(degree) + "\n72\n" +
                        std::to_string(knots.size()) + "\n73\n" + std::to_string(ctrl.size()) + "\n74\n0\n";
        for (double k : knots) e += "40\n" + num(k) + "\n";
        for (double w : weights) e += "41\n" + num(w) + "\n";
        for (IPT p : ctrl) e += "10\n" + num(p.x) + "\n20\n" + num(p.y) + "\n30\n0\n";
        return e;
    }
};

std::vector<double> clamped_knots(int n, int degree) {
    std::vector<double> k(static_cast<size_t>(degree) + 1, 0.0);
    for (int i = 1; i < n - degree; ++i) k.push_back(i);
    k.insert(k.end(), static_cast<size_t>(degree) + 1, static_cast<double>(n - degree));
    return k;
}

// The curve a block holds: its entity and its exact stretches.
struct Curve {
    std::string what;
    std::string entity;
    std::function<std::vector<Stretch>(const Map&)> exact;
};

Curve spline_curve(const Nurbs& s) {
    auto keep = std::make_shared<Nurbs>(s);
    return {"spline of degree " + std::to_string(s.degree), s.entity(),
            [keep](const Map& m) { return keep->stretches(m); }};
}

// An ELLIPSE of the file (extrusion up): centre, major axis, ratio and
// parameters.
Curve ellipse_curve(IPT c, IPT major, double ratio, double u0, double u1) {
    std::string e = "0\nELLIPSE\n8\n0\n10\n" + num(c.x) + "\n20\n" + num(c.y) + "\n30\n0\n11\n" + num(major.x) +
                    "\n21\n" + num(major.y) + "\n31\n0\n40\n" + num(ratio) + "\n41\n" + num(u0) + "\n42\n" + num(u1) +
                    "\n";
    while (u1 <= u0) u1 += 2 * M_PI;
    const IPT minor{-major.y * ratio, major.x * ratio};
    return {"ellipse of ratio " + num(ratio), e, [=](const Map& m) {
                return std::vector<Stretch>{{[=](double u) {
                                                 return m(IPT{c.x + major.x * std::cos(u) + minor.x * std::sin(u),
                                                              c.y + major.y * std::cos(u) + minor.y * std::sin(u)});
                                             },
                                             u0, u1}};
            }};
}

// An ARC (angles in degrees, counter-clockwise), or a CIRCLE for a sweep
// of 360.
Curve arc_curve(IPT c, double r, double a0, double sweep) {
    const bool circle = sweep >= 360;
    std::string e = std::string(circle ? "0\nCIRCLE\n" : "0\nARC\n") + "8\n0\n10\n" + num(c.x) + "\n20\n" + num(c.y) +
                    "\n30\n0\n40\n" + num(r) + "\n";
    if (!circle) e += "50\n" + num(a0) + "\n51\n" + num(a0 + sweep) + "\n";
    const double t0 = a0 * M_PI / 180, t1 = (a0 + std::min(sweep, 360.0)) * M_PI / 180;
    return {circle ? "circle" : "arc", e, [=](const Map& m) {
                return std::vector<Stretch>{
                    {[=](double t) { return m(IPT{c.x + r * std::cos(t), c.y + r * std::sin(t)}); }, t0, t1}};
            }};
}

// ---------------------------------------------------------------------------
// Measuring.

struct Box {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    void add(IPT p) { x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y); }
    double gap(IPT p) const {
        const double dx = std::max({x0 - p.x, 0.0, p.x - x1}), dy = std::max({y0 - p.y, 0.0, p.y - y1});
        return std::hypot(dx, dy);
    }
};

// A stretch with its samples at even steps of the parameter and their box
// (widened by the largest step between samples, which holds the curve
// between them).
struct Sampled {
    Stretch s;
    std::vector<IPT> pts;
    Box box;
};

Sampled sample(const Stretch& s, int n) {
    Sampled out{s, {}, {}};
    double step = 0;
    for (int i = 0; i <= n; ++i) {
        out.pts.push_back(s.at(s.t0 + (s.t1 - s.t0) * i / n));
        out.box.add(out.pts.back());
        if (i) step = std::max(step, std::hypot(out.pts[i].x - out.pts[i - 1].x, out.pts[i].y - out.pts[i - 1].y));
    }
    out.box.x0 -= step, out.box.y0 -= step, out.box.x1 += step, out.box.y1 += step;
    return out;
}

// Smallest distance from p to the stretch: every stretch between samples
// whose nearer end lies less than the longer of its neighbouring chords
// beyond the best distance so far is narrowed by golden sections on the
// parameter (a closed curve's ends are one point, and a curve may pass p
// more than once).
double nearest_on(const Sampled& c, IPT p) {
    auto d = [&](double t) {
        const IPT q = c.s.at(t);
        return std::hypot(q.x - p.x, q.y - p.y);
    };
    const int n = static_cast<int>(c.pts.size()) - 1;
    thread_local std::vector<double> ds, chord;
    ds.assign(static_cast<size_t>(n) + 1, 0.0);
    chord.assign(static_cast<size_t>(n) + 2, 0.0);
    double bd = 1e300;
    for (int i = 0; i <= n; ++i) {
        bd = std::min(bd, ds[i] = std::hypot(c.pts[i].x - p.x, c.pts[i].y - p.y));
        if (i) chord[i] = std::hypot(c.pts[i].x - c.pts[i - 1].x, c.pts[i].y - c.pts[i - 1].y);
    }
    const double a = c.s.t0, b = c.s.t1, g = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i <= n; ++i) {
        if (ds[i] - std::max(chord[i], chord[i + 1]) >= bd) continue;
        double lo = a + (b - a) * std::max(0, i - 1) / n, hi = a + (b - a) * std::min(n, i + 1) / n;
        double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo), f1 = d(x1), f2 = d(x2);
        for (int it = 0; it < 40; ++it) {
            if (f1 < f2) {
                hi = x2, x2 = x1, f2 = f1, x1 = hi - g * (hi - lo), f1 = d(x1);
            } else {
                lo = x1, x1 = x2, f1 = f2, x2 = lo + g * (hi - lo), f2 = d(x2);
            }
        }
        bd = std::min({bd, f1, f2});
    }
    return bd;
}

// Distance from p to the nearest stretch of a side, the stretch nearest
// the last point asked about tried first.
double side_distance(const std::vector<Sampled>& side, IPT p, size_t* hint) {
    double best = nearest_on(side[*hint], p);
    for (size_t k = 0; k < side.size(); ++k)
        if (k != *hint && side[k].box.gap(p) < best) {
            const double v = nearest_on(side[k], p);
            if (v < best) best = v, *hint = k;
        }
    return best;
}

// The piece of the plug-in as a function on [0, 1].
Stretch piece_stretch(const Piece& g) {
    switch (g.kind) {
    case IK_LINE: return {[g](double t) { return IPT{g.p[0].x + t * (g.p[1].x - g.p[0].x), g.p[0].y + t * (g.p[1].y - g.p[0].y)}; }, 0, 1};
    case IK_CIRCLE:
        return {[g](double t) { return IPT{g.p[0].x + g.r * std::cos(2 * M_PI * t), g.p[0].y + g.r * std::sin(2 * M_PI * t)}; }, 0, 1};
    case IK_ARC_CW:
    case IK_ARC_CCW: {
        const double r = std::hypot(g.p[0].x - g.p[2].x, g.p[0].y - g.p[2].y);
        const double a0 = std::atan2(g.p[0].y - g.p[2].y, g.p[0].x - g.p[2].x), sw = arc_sweep(g);
        return {[g, r, a0, sw](double t) { return IPT{g.p[2].x + r * std::cos(a0 + t * sw), g.p[2].y + r * std::sin(a0 + t * sw)}; }, 0, 1};
    }
    default: return {[g](double t) { return bez_at(g, t); }, 0, 1};
    }
}

// The largest distance of a point of either side from the other side.
double worst_gap(const std::vector<Piece>& ours, const std::vector<Stretch>& exact) {
    if (ours.empty() || exact.empty()) return 1e300;
    std::vector<Sampled> theirs, mine;
    for (const Stretch& s : exact) theirs.push_back(sample(s, 256));
    for (const Piece& g : ours) mine.push_back(sample(piece_stretch(g), 32));
    double worst = 0;
    size_t hint = 0;
    for (const Sampled& g : mine)
        for (size_t i = 0; i < g.pts.size(); i += 4) worst = std::max(worst, side_distance(theirs, g.pts[i], &hint));
    hint = 0;
    for (const Sampled& s : theirs)
        for (IPT p : s.pts) worst = std::max(worst, side_distance(mine, p, &hint));
    return worst;
}

std::string dxf_file(const std::string& blocks, const std::string& entities) {
    return "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + blocks +
           "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

std::string block(const std::string& name, IPT base, const std::string& body) {
    return "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n0\n10\n" + num(base.x) + "\n20\n" + num(base.y) + "\n30\n0\n3\n" +
           name + "\n" + body + "0\nENDBLK\n8\n0\n";
}

class BlockScale : public Pavlo {
protected:
    // The pieces of everything read, curves as cubics or as arcs.
    std::vector<Piece> read_pieces(const std::string& text, bool cubics) {
        SetFlagEx(0xFFFFFFFF, 0x1006 | (cubics ? IMPORT_OPT_SPLINE_CUBICS : 0u));
        std::vector<Piece> out;
        EXPECT_EQ(read(write("b.dxf", text)), 0) << message();
        collect_pieces(GetEHead(), out);
        Free();
        return out;
    }
};

}  // namespace

// A block of a spline and an elliptic arc referenced at scale 1 and at
// scale 50 (and unevenly, mirrored, at 50 and -20): every copy of both
// curves keeps within 0.004 mm of the exact curve.  Fitted once for ten
// times at most, the copy at 50 strayed five times as far.
TEST_F(BlockScale, LogoEnlargedFiftyTimesKeepsToItsCurves) {
    Nurbs s;
    s.ctrl = {{0, 0}, {4, 9}, {11, 10}, {15, 2}, {21, -3}, {26, 6}, {30, 1}};
    s.knots = clamped_knots(7, 3);
    const Curve curves[] = {spline_curve(s), ellipse_curve(IPT{15, 20}, IPT{12, 3}, 0.45, 0.4, 5.1)};
    const IPT base{5, 5};
    std::string body;
    for (const Curve& c : curves) body += c.entity;
    const Ref refs[][2] = {
        {{{0, 0}, 1, 1, 0}, {{1000, 0}, 50, 50, 0}},
        {{{0, 0}, 1, 1, 0}, {{1000, 0}, 50, -20, 30}},
    };
    for (const auto& pair : refs)
        for (bool cubics : {false, true}) {
            SCOPED_TRACE(std::string(cubics ? "cubics" : "arcs") + ", second reference " + num(pair[1].sx) + " by " +
                         num(pair[1].sy));
            const std::string text =
                dxf_file(block("LOGO", base, body), pair[0].entity("LOGO") + pair[1].entity("LOGO"));
            std::vector<Piece> ours = read_pieces(text, cubics);
            ASSERT_FALSE(ours.empty());
            // The two copies lie far apart: x below 500 is the first.
            for (int k = 0; k < 2; ++k) {
                std::vector<Piece> copy;
                for (const Piece& g : ours)
                    if ((g.p[0].x < 500) == (k == 0)) copy.push_back(g);
                std::vector<Stretch> exact;
                for (const Curve& c : curves)
                    for (const Stretch& st : c.exact(pair[k].map(base))) exact.push_back(st);
                EXPECT_LE(worst_gap(copy, exact), kTol) << "reference " << k;
            }
        }
}

namespace {

double log_uniform(std::mt19937& rng, double lo, double hi) {
    return std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(rng));
}

// A reference whose larger axis scale lies between 0.01 and `most`: a
// third of them uneven (the other axis 0.2 to 5 times the one), a quarter
// of each axis mirrored.
Ref random_ref(std::mt19937& rng, double most) {
    std::uniform_real_distribution<double> u(0, 1);
    Ref r;
    r.at = IPT{u(rng) * 200 - 100, u(rng) * 200 - 100};
    r.rot = u(rng) < 0.2 ? 0 : u(rng) * 360;
    double sx = log_uniform(rng, 0.01, most), sy = sx;
    if (u(rng) < 1.0 / 3) {
        sy = sx * log_uniform(rng, 0.2, 5);
        if (sy > most) {
            sx *= most / sy;
            sy = most;
        }
    }
    r.sx = u(rng) < 0.25 ? -sx : sx;
    r.sy = u(rng) < 0.25 ? -sy : sy;
    return r;
}

// A curve of a block of size up to 50 about the origin.
Curve random_curve(std::mt19937& rng, int kind) {
    std::uniform_real_distribution<double> u(0, 1);
    const double size = log_uniform(rng, 1, 50);
    auto pt = [&]() { return IPT{(u(rng) * 2 - 1) * size, (u(rng) * 2 - 1) * size}; };
    switch (kind) {
    case 0: {
        Nurbs s;
        s.degree = 2 + static_cast<int>(rng() % 3);
        const int n = s.degree + 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) s.ctrl.push_back(pt());
        s.knots = clamped_knots(n, s.degree);
        if (u(rng) < 0.3)
            for (int i = 0; i < n; ++i) s.weights.push_back(log_uniform(rng, 0.5, 2));
        return spline_curve(s);
    }
    case 1: {
        const double a = size * (0.2 + 0.8 * u(rng)), phi = u(rng) * 2 * M_PI;
        const double u0 = u(rng) * 2 * M_PI, u1 = u(rng) < 0.3 ? u0 + 2 * M_PI : u(rng) * 2 * M_PI;
        return ellipse_curve(pt(), IPT{a * std::cos(phi), a * std::sin(phi)}, 0.1 + 0.9 * u(rng), u0, u1);
    }
    case 2: return arc_curve(pt(), size * (0.1 + 0.9 * u(rng)), u(rng) * 360, 5 + u(rng) * 350);
    default: return arc_curve(pt(), size * (0.1 + 0.9 * u(rng)), 0, 360);
    }
}

}  // namespace

// Seeded blocks of one curve (splines of degree 2 to 4, rational ones too,
// elliptic arcs and whole ellipses, arcs and circles), placed by a
// reference straight from the drawing or through a second block, at
// scales of 0.01 to 1000 (their product too), uneven, mirrored and turned;
// half of them also placed at scale 1 far off.  Every copy, read with the
// curves as arcs or as cubics, lies within 0.004 mm of the curve carried
// through the same placements.  MV_BLOCK_SCALE_RUNS sets the count (24 by
// default).
TEST_F(BlockScale, SeededCurvesInBlocksKeepToTheirCurvesAtEveryScale) {
    int runs = 24;
    if (const char* e = std::getenv("MV_BLOCK_SCALE_RUNS")) runs = std::max(1, std::atoi(e));
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<double> u(0, 1);
    const IPT far{1e9, 1e9};
    for (int run = 0; run < runs; ++run) {
        const Curve curve = random_curve(rng, run % 7 == 6 ? 3 : run % 3);
        const IPT inner_base{u(rng) * 20 - 10, u(rng) * 20 - 10}, outer_base{u(rng) * 20 - 10, u(rng) * 20 - 10};
        const bool nested = u(rng) < 0.5, second = u(rng) < 0.5, cubics = u(rng) < 0.5;
        const Ref first = random_ref(rng, 1000);
        Map place = first.map(inner_base);
        std::string blocks = block("INNER", inner_base, curve.entity), entities;
        std::string trace = curve.what + ", reference " + num(first.sx) + " by " + num(first.sy) + " at " +
                            num(first.rot) + " degrees";
        if (nested) {
            const Ref outer = random_ref(rng, 1000 / std::max(std::fabs(first.sx), std::fabs(first.sy)));
            blocks += block("OUTER", outer_base, first.entity("INNER"));
            entities += outer.entity("OUTER");
            place = place.then(outer.map(outer_base));
            trace += ", in a block placed " + num(outer.sx) + " by " + num(outer.sy) + " at " + num(outer.rot);
        } else {
            entities += first.entity("INNER");
        }
        const Ref plain{far, 1, 1, 0};
        if (second) entities += plain.entity("INNER");
        SCOPED_TRACE("run " + std::to_string(run) + ": " + trace + (cubics ? ", cubics" : ", arcs"));
        const std::vector<Piece> ours = read_pieces(dxf_file(blocks, entities), cubics);
        std::vector<Piece> copies[2];
        for (const Piece& g : ours) copies[g.p[0].x > far.x / 2 ? 1 : 0].push_back(g);
        EXPECT_LE(worst_gap(copies[0], curve.exact(place)), kTol);
        if (second) {
            EXPECT_LE(worst_gap(copies[1], curve.exact(plain.map(inner_base))), kTol);
        }
    }
}

// References no shop draws: scales of 1e12 and 1e-12, 0, a million nested
// in a million, and a spline and an ellipse of a block placed so.  Each
// read ends, with the pieces of a curve bounded (a scale too large for the
// tolerance gets the finest fitting there is, which is fine), and a scale
// that is no number, or past what the drawing holds, ends the read with
// its message.
TEST_F(BlockScale, AbsurdScalesEndWithBoundedPieces) {
    Nurbs s;
    s.ctrl = {{0, 0}, {4, 9}, {11, 10}, {15, 2}, {21, -3}, {26, 6}, {30, 1}};
    s.knots = clamped_knots(7, 3);
    const std::string body = spline_curve(s).entity + ellipse_curve(IPT{15, 20}, IPT{12, 3}, 0.45, 0.4, 5.1).entity +
                             arc_curve(IPT{5, 5}, 7, 10, 200).entity + arc_curve(IPT{-5, 5}, 3, 0, 360).entity;
    const std::string inner = block("INNER", IPT{0, 0}, body);
    struct Case {
        const char* what;
        std::string blocks, entities;
    };
    const Case cases[] = {
        {"1e12", inner, Ref{{0, 0}, 1e12, 1e12, 0}.entity("INNER")},
        {"1e12 by 1", inner, Ref{{0, 0}, 1e12, 1, 0}.entity("INNER")},
        {"1e-12", inner, Ref{{0, 0}, 1e-12, -1e-12, 30}.entity("INNER")},
        {"0", inner, Ref{{0, 0}, 0, 0, 0}.entity("INNER")},
        {"0 by 50", inner, Ref{{0, 0}, 0, 50, 0}.entity("INNER")},
        {"1e6 in 1e6", inner + block("OUTER", IPT{0, 0}, Ref{{0, 0}, 1e6, 1e6, 0}.entity("INNER")),
         Ref{{0, 0}, 1e6, -1e6, 0}.entity("OUTER")},
    };
    for (const Case& c : cases)
        for (bool cubics : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (cubics ? ", cubics" : ", arcs"));
            const std::vector<Piece> ours = read_pieces(dxf_file(c.blocks, c.entities), cubics);
            EXPECT_LT(ours.size(), 200000u);
        }
    // Scales the drawing cannot hold end the read the same way, and so do
    // scales whose product takes the copies past what it holds.
    for (const char* bad : {"nan", "inf", "1e400", "1e300"}) {
        SCOPED_TRACE(bad);
        const std::string text =
            dxf_file(inner, "0\nINSERT\n8\n0\n2\nINNER\n10\n0\n20\n0\n30\n0\n41\n" + std::string(bad) + "\n42\n1\n");
        SetFlagEx(0xFFFFFFFF, 0x1006);
        EXPECT_NE(read(write("bad.dxf", text)), 0);
        EXPECT_FALSE(message().empty());
        Free();
    }
    const std::string nested = dxf_file(inner + block("OUTER", IPT{0, 0}, Ref{{0, 0}, 1e14, 1e14, 0}.entity("INNER")),
                                        Ref{{0, 0}, 1e14, 1e14, 0}.entity("OUTER"));
    EXPECT_EQ(read(write("nested.dxf", nested)), IMPORT_ERR_NUMBER);
    EXPECT_FALSE(message().empty());
    EXPECT_EQ(GetEHead()->no, 0);
    Free();
}

// The references of the drawing are found by a search of the file's bytes:
// a logo block referenced at 50 after some 256 KB of lines, the INSERT
// moved a byte at a time across the end of the reader's buffer, with line
// ends of LF and of CR LF, and a layer and a text named INSERT before it
// (which are no references).  The copy at 50 keeps to its curves in every
// file.
TEST_F(BlockScale, ReferencesFoundAcrossTheReadersBuffer) {
    Nurbs s;
    s.ctrl = {{0, 0}, {4, 9}, {11, 10}, {15, 2}, {21, -3}, {26, 6}, {30, 1}};
    s.knots = clamped_knots(7, 3);
    const Curve curve = spline_curve(s);
    const Ref big{{0, 0}, 50, 50, 0};
    std::vector<Stretch> exact = curve.exact(big.map(IPT{0, 0}));
    const std::string decoys = "0\nLINE\n8\nINSERT\n10\n1e6\n20\n1e6\n11\n1e6\n21\n1.000001e6\n"
                               "0\nTEXT\n8\n0\n1\nINSERT\n10\n1e6\n20\n1e6\n40\n1\n41\n900\n";
    auto file_text = [&](bool crlf, size_t pad) {
        std::string entities = "0\nLINE\n8\n0\n999\n" + std::string(pad, 'x') + "\n10\n1e6\n20\n1e6\n11\n1e6\n21\n2e6\n";
        for (int i = 0; i < 5000; ++i) entities += "0\nLINE\n8\n0\n10\n1e6\n20\n1e6\n11\n1e6\n21\n2e6\n";
        std::string text = dxf_file(block("LOGO", IPT{0, 0}, curve.entity), entities + decoys + big.entity("LOGO"));
        if (!crlf) return text;
        std::string t;
        for (char c : text) t += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return t;
    };
    constexpr size_t kBuffer = 1u << 18;
    for (bool crlf : {false, true})
        for (int end = -16; end <= 4; end += 2) {
            // The reference's name line starts `end` bytes before the end
            // of the first buffer (after it for a positive `end`).
            const std::string probe = file_text(crlf, 0);
            const size_t at = probe.rfind(crlf ? "\r\nINSERT\r\n" : "\nINSERT\n") + (crlf ? 2 : 1);
            ASSERT_LT(at + 16, kBuffer);
            const size_t pad = static_cast<size_t>(static_cast<long>(kBuffer - at) + end);
            SCOPED_TRACE(std::string(crlf ? "CR LF" : "LF") + ", the name " + std::to_string(end) +
                         " bytes from the buffer's end");
            const std::string text = file_text(crlf, pad);
            ASSERT_EQ(text.compare(static_cast<size_t>(static_cast<long>(kBuffer) + end), 6, "INSERT"), 0);
            const std::vector<Piece> ours = read_pieces(text, false);
            std::vector<Piece> copy;
            for (const Piece& g : ours)
                if (g.p[0].x < 5e5) copy.push_back(g);
            EXPECT_LE(worst_gap(copy, exact), kTol);
        }
}

namespace {

// ---------------------------------------------------------------------------
// Chains of blocks placed unevenly at every level.

// A reference with rows and columns: every cell the block's base point
// placed at `at` moved by the cell's spacings turned with the reference
// (not scaled).
struct GridRef {
    Ref ref;
    int cols = 1, rows = 1;
    double colsp = 0, rowsp = 0;
    std::vector<Map> cells(IPT base) const {
        std::vector<Map> out;
        const double r = ref.rot * M_PI / 180, cs = std::cos(r), sn = std::sin(r);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                Ref c = ref;
                const double u = j * colsp, v = i * rowsp;
                c.at = IPT{ref.at.x + cs * u - sn * v, ref.at.y + sn * u + cs * v};
                out.push_back(c.map(base));
            }
        return out;
    }
    std::string entity(const std::string& name) const {
        std::string e = ref.entity(name);
        if (cols > 1 || rows > 1)
            e += "70\n" + std::to_string(cols) + "\n71\n" + std::to_string(rows) + "\n44\n" + num(colsp) + "\n45\n" +
                 num(rowsp) + "\n";
        return e;
    }
};

Curve line_curve(IPT a, IPT b) {
    const std::string e = "0\nLINE\n8\n0\n10\n" + num(a.x) + "\n20\n" + num(a.y) + "\n30\n0\n11\n" + num(b.x) +
                          "\n21\n" + num(b.y) + "\n31\n0\n";
    return {"line", e, [=](const Map& m) {
                return std::vector<Stretch>{
                    {[=](double t) { return m(IPT{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}); }, 0, 1}};
            }};
}

// The larger and the smaller factor by which a map stretches a length.
std::pair<double, double> stretches_of(const Map& m) {
    const double s = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d, det = m.a * m.d - m.b * m.c;
    const double root = std::sqrt(std::max(0.0, s * s - 4 * det * det));
    return {std::sqrt((s + root) / 2), std::sqrt(std::max(0.0, (s - root) / 2))};
}

// The box of an exact piece where it lands, from 4096 steps along it.
Box landed_box(const std::vector<Stretch>& st) {
    Box b;
    for (const Stretch& s : st)
        for (int i = 0; i <= 4096; ++i) b.add(s.at(s.t0 + (s.t1 - s.t0) * i / 4096));
    return b;
}

struct NestCase {
    std::string text;
    std::string trace;
    // Every copy of every piece, with its exact curve where it lands.
    std::vector<std::vector<Stretch>> pieces;
    int kept = 0;  // copies of pieces the reader keeps (1e-4 mm and more across)
};

// $INSUNITS codes and their millimetres.
constexpr std::pair<int, double> kUnits[] = {{4, 1}, {1, 25.4}, {5, 10}, {9, 0.0254}, {6, 1000}};

// A chain of two to five blocks, each placing the next: every reference's
// scales log-uniform from 1e-6 to 1e5 and unequal (a fifth of the levels
// with both under 1e-5), either mirrored, turned, its block's base point
// near or far off, some with a grid of cells; the product kept between
// 1e-7 and 1e7.  Each block holds a line, an arc and a circle (sometimes
// an elliptic arc) sized to land 0.001 to 30 mm across, an eighth of them
// under 4e-5 mm, which the reader drops.
NestCase nested_case(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    const auto [unit_code, unit_mm] = kUnits[rng() % 5];
    const int depth = 2 + static_cast<int>(rng() % 4);
    NestCase out;
    out.trace = "unit " + std::to_string(unit_code);
    // The copies of the level above (the cells of the grids on the way),
    // the chain's largest scale, the parent's base point and size.
    std::vector<Map> above{Map{unit_mm, 0, 0, unit_mm, 0, 0}};
    double reach = 1;
    int grids = 0;
    IPT parent_base{0, 0};
    double parent_size = 100 / unit_mm;
    std::vector<std::string> bodies;
    std::vector<std::pair<IPT, GridRef>> placed;
    for (int level = 0; level < depth; ++level) {
        GridRef g;
        const double lo = std::max(1e-6, 1e-7 / reach), hi = std::min(1e5, 1e7 / reach);
        double big, small;
        if (u(rng) < 0.2 && lo < 1e-5) {
            big = log_uniform(rng, lo, std::min(1e-5, hi));
            small = big * log_uniform(rng, 0.2, 0.9);
        } else {
            big = log_uniform(rng, lo, hi);
            small = big * (u(rng) < 0.3 ? log_uniform(rng, 1e-3, 0.1) : log_uniform(rng, 0.1, 0.95));
            small = std::max(small, 1e-6 * (1 + u(rng)));
            if (small >= big) big = small * 1.5;
        }
        const double most = big;
        if (u(rng) < 0.5) std::swap(big, small);
        g.ref.sx = u(rng) < 0.3 ? -big : big;
        g.ref.sy = u(rng) < 0.3 ? -small : small;
        g.ref.rot = u(rng) < 0.2 ? 90 * static_cast<int>(rng() % 4) : u(rng) * 360;
        g.ref.at = IPT{parent_base.x + (u(rng) - 0.5) * parent_size, parent_base.y + (u(rng) - 0.5) * parent_size};
        reach *= most;
        const double sigma = stretches_of(g.ref.map(IPT{0, 0}).then(above[0])).first;
        const double size = log_uniform(rng, 0.05, 30) / sigma;
        const IPT base = u(rng) < 0.3 ? IPT{(u(rng) - 0.5) * 2e3 * size, (u(rng) - 0.5) * 2e3 * size}
                                      : IPT{(u(rng) - 0.5) * 4 * size, (u(rng) - 0.5) * 4 * size};
        if (grids < 2 && u(rng) < 0.25) {
            ++grids;
            g.cols = 1 + static_cast<int>(rng() % 3);
            g.rows = g.cols == 1 ? 2 : 1 + static_cast<int>(rng() % 2);
            g.colsp = (u(rng) < 0.5 ? -3 : 3) * size * most * (1 + u(rng));
            g.rowsp = (u(rng) < 0.5 ? -3 : 3) * size * most * (1 + u(rng));
        }
        const std::string name = "N" + std::to_string(level + 1);
        out.trace += "; " + name + " placed " + num(g.ref.sx) + " by " + num(g.ref.sy) + " at " + num(g.ref.rot) +
                     (g.cols * g.rows > 1 ? " in " + std::to_string(g.cols) + " x " + std::to_string(g.rows) + " cells"
                                          : std::string()) +
                     ", base " + num(base.x) + "," + num(base.y);
        // The copies of this block: every cell after every copy above.
        std::vector<Map> here;
        for (const Map& cell : g.cells(base))
            for (const Map& a : above) here.push_back(cell.then(a));
        // Its pieces about its base point, apart from one another, each
        // clear of the size the reader drops (they may go either way there).
        auto at = [&](double k) { return IPT{base.x + k * size * std::cos(k), base.y + k * size * std::sin(1.7 * k)}; };
        std::string body;
        for (int kind = 0; kind < 4; ++kind) {
            if (kind == 3 && u(rng) < 0.7) break;
            for (int attempt = 0; attempt < 50; ++attempt) {
                const double t = (u(rng) < 0.125 ? log_uniform(rng, 1e-6, 4e-5) : log_uniform(rng, 1e-3, 30)) / sigma;
                Curve c;
                if (kind == 0) {
                    const IPT p = at(1);
                    const double d = u(rng) * 6.3;
                    c = line_curve(p, IPT{p.x + t * std::cos(d), p.y + t * std::sin(d)});
                } else if (kind == 1) {
                    c = arc_curve(at(2), t / 2, u(rng) * 360, 5 + u(rng) * 340);
                } else if (kind == 2) {
                    c = arc_curve(at(3), t / 2, 0, 360);
                } else {
                    const double phi = u(rng) * 2 * M_PI;
                    c = ellipse_curve(at(4), IPT{t / 2 * std::cos(phi), t / 2 * std::sin(phi)}, 0.2 + 0.7 * u(rng),
                                      u(rng) * 6, u(rng) * 6);
                }
                std::vector<std::vector<Stretch>> copies;
                double across = 0;
                for (const Map& m : here) {
                    copies.push_back(c.exact(m));
                    const Box b = landed_box(copies.back());
                    across = std::max({across, b.x1 - b.x0, b.y1 - b.y0});
                }
                if (across >= 4e-5 && across < 2e-4) continue;
                body += c.entity;
                for (auto& st : copies) {
                    if (across >= 2e-4) ++out.kept;
                    out.pieces.push_back(std::move(st));
                }
                break;
            }
        }
        bodies.push_back(body);
        placed.emplace_back(base, g);
        above = std::move(here);
        parent_base = base;
        parent_size = size;
    }
    std::string blocks;
    for (int level = 0; level < depth; ++level) {
        std::string body = bodies[static_cast<size_t>(level)];
        if (level + 1 < depth) body += placed[static_cast<size_t>(level) + 1].second.entity("N" + std::to_string(level + 2));
        blocks += block("N" + std::to_string(level + 1), placed[static_cast<size_t>(level)].first, body);
    }
    const std::string entities = placed[0].second.entity("N1");
    out.text = "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n" + std::to_string(unit_code) +
               "\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
               entities + "0\nENDSEC\n0\nEOF\n";
    return out;
}

}  // namespace

// Seeded chains of two to five blocks, each placing the next with unequal
// scales from 1e-6 to 1e5 (both under 1e-5 on a fifth of the levels),
// mirrored and turned, base points near and far off, some references with
// grids of cells, in millimetres, inches, centimetres, mils and metres;
// every block holds a line, an arc, a circle and sometimes an elliptic arc
// landing 0.001 to 30 mm across, or under 4e-5 mm.  Each drawing is read
// (none refused), every piece of 2e-4 mm and more across where it lands
// comes in as one record (none lost, the smaller ones dropped), every point
// of the records lies within 0.004 mm of the exact pieces carried through
// every level (none bent) and every point of those kept within 0.004 mm of
// the records.  MV_UNEVEN_NEST_RUNS sets the count (16 by default).
TEST_F(BlockScale, SeededUnevenNestsKeepEveryPieceWhereItLands) {
    int runs = 16;
    if (const char* e = std::getenv("MV_UNEVEN_NEST_RUNS")) runs = std::max(1, std::atoi(e));
    std::mt19937 rng(20261218);
    int failed = 0;
    for (int run = 0; run < runs; ++run) {
        const NestCase c = nested_case(rng);
        SCOPED_TRACE("run " + std::to_string(run) + ": " + c.trace);
        SetFlagEx(0xFFFFFFFF, 0x1006);
        const int r = read(write("nest.dxf", c.text));
        EXPECT_EQ(r, 0) << message();
        int records = 0;
        std::vector<Piece> ours;
        const IMPORT_NODE* n = GetEHead()->first;
        for (int i = 0; n && i < GetEHead()->no; ++i, n = n->next) {
            const size_t before = ours.size();
            collect_node(n, ours);
            if (ours.size() > before) ++records;
        }
        Free();
        EXPECT_EQ(records, c.kept) << "records of pieces 2e-4 mm and more across";
        std::vector<Stretch> all, kept;
        for (const auto& p : c.pieces) {
            const Box b = landed_box(p);
            for (const Stretch& s : p) {
                all.push_back(s);
                if (std::max(b.x1 - b.x0, b.y1 - b.y0) >= 2e-4) kept.push_back(s);
            }
        }
        // Ours against every exact piece, the kept ones against ours.
        std::vector<Sampled> exact_all, exact_kept, mine;
        for (const Stretch& s : all) exact_all.push_back(sample(s, 256));
        for (const Stretch& s : kept) exact_kept.push_back(sample(s, 256));
        for (const Piece& g : ours) mine.push_back(sample(piece_stretch(g), 32));
        double bent = 0, lost = 0, lost_size = 0;
        IPT bent_at{0, 0}, lost_at{0, 0};
        size_t hint = 0;
        if (!exact_all.empty())
            for (const Sampled& g : mine)
                for (size_t i = 0; i < g.pts.size(); i += 4) {
                    const double d = side_distance(exact_all, g.pts[i], &hint);
                    if (d > bent) bent = d, bent_at = g.pts[i];
                }
        hint = 0;
        if (!mine.empty()) {
            for (const Sampled& s : exact_kept)
                for (IPT p : s.pts) {
                    const double d = side_distance(mine, p, &hint);
                    if (d > lost) {
                        lost = d, lost_at = p;
                        lost_size = std::max(s.box.x1 - s.box.x0, s.box.y1 - s.box.y0);
                    }
                }
        } else if (!exact_kept.empty()) {
            lost = 1e300;
        }
        EXPECT_LE(bent, kTol) << "a point of a record off the exact pieces, at " << bent_at.x << ", " << bent_at.y;
        EXPECT_LE(lost, kTol) << "a point of an exact piece about " << lost_size << " mm across off the records, at "
                              << lost_at.x << ", " << lost_at.y;
        if (r != 0 || records != c.kept || bent > kTol || lost > kTol) ++failed;
    }
    std::printf("uneven nests: %d drawings read, %d wrong\n", runs, failed);
}
