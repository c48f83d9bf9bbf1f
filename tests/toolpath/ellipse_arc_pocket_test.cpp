// Pockets of ellipses and ovals drawn as arcs, as drawing programs and DXF
// exports write them: each quarter of the ellipse split into spans, each
// span a biarc (two arcs meeting with a common tangent and matching the
// ellipse's points and tangents at the span's ends), the first quarter
// mirrored into the others, so that arcs mirror each other across the
// axes.  Every cutting move is measured exactly against the drawn outline,
// the uncut area by a raster of where the tool centre may go, every arc
// move against its own circle, and the too-narrow message against what
// the tool truly reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/support/seeded_pick.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/ringpocket.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag_pocket.h"

using tpcheck::Pocket;

namespace {

constexpr double kHalfPi = 1.57079632679489661923;

DPT add(DPT a, DPT b) { return {a.x + b.x, a.y + b.y}; }
DPT sub(DPT a, DPT b) { return {a.x - b.x, a.y - b.y}; }
DPT mul(double s, DPT a) { return {s * a.x, s * a.y}; }
double dot(DPT a, DPT b) { return a.x * b.x + a.y * b.y; }

// One arc of an outline: from the previous end to `to` about `c`.
struct Arc {
    int type;  // ET_ARC_CCW or ET_ARC_CW
    DPT to, c;
};
struct Outline {
    DPT start;
    std::vector<Arc> arcs;
};

// The arc leaving p along the unit tangent t that ends at q (false when q
// lies on the tangent line).
bool arc_from_tangent(DPT p, DPT t, DPT q, Arc* out) {
    const DPT n{-t.y, t.x};
    const DPT d = sub(q, p);
    const double den = 2 * dot(n, d);
    if (std::fabs(den) < 1e-14) return false;
    const double s = dot(d, d) / den;  // signed radius, positive with the centre on the left
    *out = Arc{s > 0 ? ET_ARC_CCW : ET_ARC_CW, q, add(p, mul(s, n))};
    return true;
}

// The biarc from (p0, t0) to (p1, t1) with tangent lengths d0 and
// d1 = ratio d0 whose tangent segments and the segment between their ends
// have one length; the joint divides that segment d0 : d1.
bool biarc(DPT p0, DPT t0, DPT p1, DPT t1, double ratio, Arc* a1, Arc* a2) {
    const DPT v = sub(p1, p0), w = add(t0, mul(ratio, t1));
    const double qa = dot(w, w) - (1 + ratio) * (1 + ratio), qb = -2 * dot(v, w), qc = dot(v, v);
    double d0;
    if (std::fabs(qa) < 1e-14) {
        if (std::fabs(qb) < 1e-14) return false;
        d0 = -qc / qb;
    } else {
        const double disc = qb * qb - 4 * qa * qc;
        if (disc < 0) return false;
        d0 = (-qb - std::sqrt(disc)) / (2 * qa);
        if (d0 <= 0) d0 = (-qb + std::sqrt(disc)) / (2 * qa);
    }
    if (!(d0 > 0)) return false;
    const double d1 = ratio * d0;
    const DPT q0 = add(p0, mul(d0, t0)), q1 = sub(p1, mul(d1, t1));
    const DPT joint = mul(1 / (d0 + d1), add(mul(d1, q0), mul(d0, q1)));
    if (!arc_from_tangent(p0, t0, joint, a1)) return false;
    Arc back;
    if (!arc_from_tangent(p1, mul(-1, t1), joint, &back)) return false;
    *a2 = Arc{back.type == ET_ARC_CCW ? ET_ARC_CW : ET_ARC_CCW, p1, back.c};
    return true;
}

// How the quarter is split and the biarcs shaped.
struct EllipseStyle {
    int spans = 1;           // spans per quarter, each a biarc
    bool by_angle = false;   // split at equal polar angles, else at equal parameter steps
    double ratio = 1;        // tangent length ratio of every biarc
};

// The ellipse of half axes a (along x) and b about the origin, counter-
// clockwise from (a, 0): the first quarter as biarcs, mirrored across the
// y axis for the second and across the x axis for the lower half.
bool ellipse_arcs(double a, double b, const EllipseStyle& st, Outline* out) {
    std::vector<double> us;
    for (int k = 0; k <= st.spans; ++k) {
        const double f = kHalfPi * k / st.spans;
        if (st.by_angle && k > 0 && k < st.spans)
            us.push_back(std::atan2(a * std::sin(f), b * std::cos(f)));  // the point at polar angle f
        else
            us.push_back(f);
    }
    auto pt = [&](double u) { return DPT{a * std::cos(u), b * std::sin(u)}; };
    auto tan = [&](double u) {
        const DPT t{-a * std::sin(u), b * std::cos(u)};
        return mul(1 / std::hypot(t.x, t.y), t);
    };
    std::vector<Arc> q;  // first quarter, from (a, 0) to (0, b)
    for (int k = 0; k < st.spans; ++k) {
        Arc a1, a2;
        if (!biarc(pt(us[k]), tan(us[k]), pt(us[k + 1]), tan(us[k + 1]), st.ratio, &a1, &a2)) return false;
        q.push_back(a1);
        q.push_back(a2);
    }
    // Exact axis points: the ends of the quarter lie on the axes.
    q.back().to = DPT{0, b};
    out->start = DPT{a, 0};
    out->arcs = q;
    // Second quarter: the first mirrored across the y axis, walked back.
    const size_t n = q.size();
    for (size_t i = n; i-- > 0;) {
        const DPT to = i > 0 ? q[i - 1].to : DPT{a, 0};
        out->arcs.push_back(Arc{q[i].type, {-to.x, to.y}, {-q[i].c.x, q[i].c.y}});
    }
    // Lower half: the upper half mirrored across the x axis, walked back.
    const std::vector<Arc> upper = out->arcs;
    for (size_t i = upper.size(); i-- > 0;) {
        const DPT to = i > 0 ? upper[i - 1].to : DPT{a, 0};
        out->arcs.push_back(Arc{upper[i].type, {to.x, -to.y}, {upper[i].c.x, -upper[i].c.y}});
    }
    return true;
}

// The outline turned by angle (radians) about the origin and moved to at;
// reversed when back (clockwise).
Outline placed(const Outline& o, double angle, DPT at, bool back) {
    const double cs = std::cos(angle), sn = std::sin(angle);
    auto tr = [&](DPT p) { return DPT{p.x * cs - p.y * sn + at.x, p.x * sn + p.y * cs + at.y}; };
    Outline r{tr(o.start), {}};
    for (const Arc& g : o.arcs) r.arcs.push_back(Arc{g.type, tr(g.to), tr(g.c)});
    if (!back) return r;
    Outline b{r.arcs.back().to, {}};
    for (size_t i = r.arcs.size(); i-- > 0;) {
        const DPT to = i > 0 ? r.arcs[i - 1].to : r.start;
        b.arcs.push_back(Arc{r.arcs[i].type == ET_ARC_CCW ? ET_ARC_CW : ET_ARC_CCW, to, r.arcs[i].c});
    }
    return b;
}

// The outline as a file keeps it: vertices rounded to `places` decimals,
// each arc by its bulge (the tangent of a quarter of its sweep) rounded to
// `digits` significant digits, the centre worked out again from them.
Outline as_written(const Outline& o, int places, int digits) {
    const double q = std::pow(10.0, places);
    auto rd = [&](DPT p) { return DPT{std::round(p.x * q) / q, std::round(p.y * q) / q}; };
    Outline r{rd(o.start), {}};
    DPT from = o.start, rfrom = r.start;
    for (const Arc& g : o.arcs) {
        const double a0 = std::atan2(from.y - g.c.y, from.x - g.c.x), a1 = std::atan2(g.to.y - g.c.y, g.to.x - g.c.x);
        double sw = a1 - a0;
        if (g.type == ET_ARC_CCW) {
            while (sw <= 0) sw += 2 * GEOM_PI;
        } else {
            while (sw >= 0) sw -= 2 * GEOM_PI;
        }
        double k = std::tan(sw / 4);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*g", digits, k);
        k = std::atof(buf);
        const DPT a = rfrom, b = rd(g.to);
        const double dx = b.x - a.x, dy = b.y - a.y, f = (1 - k * k) / (4 * k);
        r.arcs.push_back(Arc{k > 0 ? ET_ARC_CCW : ET_ARC_CW, b, {(a.x + b.x) / 2 - f * dy, (a.y + b.y) / 2 + f * dx}});
        from = g.to;
        rfrom = b;
    }
    r.arcs.back().to = r.start;
    return r;
}

void draw_outline(const Outline& o) {
    PNODE* p = new_pline_at(&draw_list, o.start);
    for (const Arc& g : o.arcs) CREAT_SET_PARC(p, g.type, g.to, g.c);
    p->flags |= EF_CLOSED;
    measure_entity(p);
}

// The count a shown too-narrow message gives, -1 when none was shown.
int narrow_count() {
    for (const auto& b : msg_capture().boxes) {
        const std::string t = big5_to_utf8(b.text);
        if (t.find("個圖形太窄") == std::string::npos) continue;
        int n = -1;
        std::sscanf(t.c_str(), "有 %d", &n);
        return n;
    }
    return -1;
}

// Arc moves whose start and end lie at different distances from their
// centre (the move leaves its own circle), and the largest difference.
struct OffCircle {
    int count = 0;
    double worst = 0;
    DPT at{0, 0};
};
OffCircle arcs_off_their_circle(double tol) {
    OffCircle o;
    for (const auto& c : tpcheck::cut_pieces(cut_list, prog_origin)) {
        if (c.piece.kind != 2 && c.piece.kind != 3) continue;
        const double d = std::fabs(std::hypot(c.piece.a.x - c.piece.c.x, c.piece.a.y - c.piece.c.y) -
                                   std::hypot(c.piece.b.x - c.piece.c.x, c.piece.b.y - c.piece.c.y));
        if (d > tol) ++o.count;
        if (d > o.worst) o.worst = d, o.at = c.piece.a;
    }
    return o;
}

struct Outcome {
    int result = 0;
    tpcheck::PocketReport rep;
    OffCircle off;
    int narrow = -1;
    size_t boxes = 0;
    double share() const { return rep.reachable ? static_cast<double>(rep.uncovered) / rep.reachable : 0; }
};

Outcome pocket(Pocket kind, double dia, double ratio, double angle, double cell) {
    free_cut_list(&cut_list);
    reset_cut_state();
    msg_capture().clear();
    tpcheck::select_drawing();
    tpcheck::use_one_tool(dia);
    Outcome o;
    o.result = tpcheck::run_pocket(kind, ratio, ratio * dia, angle);
    tpcheck::PocketShape shape{oracle::boundary_of(draw_list), dia / 2, ratio * dia, {}, cell};
    o.rep = tpcheck::check_pocket(cut_list, prog_origin, shape);
    o.off = arcs_off_their_circle(1e-6);
    o.narrow = narrow_count();
    o.boxes = msg_capture().boxes.size();
    return o;
}

class EllipseArcPocket : public ::testing::Test {
protected:
    void SetUp() override {
        init_block_list();
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_cut_depth = -0.5;
        oft_corner_arc = 1;
        reset_cut_state();
        msg_capture().clear();
    }
    void TearDown() override {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
    }
};

std::string describe(const Outcome& o) {
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "result %d, %d too close (min wall %.6g), %d outside, %d of %d reachable uncut (gap %.4g), %d arcs off "
                  "their circle (worst %.3g at %.4f,%.4f), message %d, %zu boxes, %.1f mm cut",
                  o.result, o.rep.too_close, o.rep.min_wall, o.rep.outside, o.rep.uncovered, o.rep.reachable,
                  o.rep.worst_gap, o.off.count, o.off.worst, o.off.at.x, o.off.at.y, o.narrow, o.boxes, o.rep.length);
    return buf;
}

}  // namespace

namespace {

// A drawn ellipse: its size, how its quarters are made arcs, where it
// lies, and, for one as a file holds it, the decimals of its vertices and
// the digits of its bulges (0: as computed).
struct Drawn {
    double W, H;
    EllipseStyle st;
    double turn;  // degrees
    DPT at;
    bool back;
    int places, digits;
};

void draw_ellipse(const Drawn& k) {
    Outline e;
    ASSERT_TRUE(ellipse_arcs(k.W / 2, k.H / 2, k.st, &e));
    e = placed(e, k.turn * GEOM_PI / 180, k.at, k.back);
    if (k.places > 0) e = as_written(e, k.places, k.digits);
    draw_outline(e);
}

std::string what(const Drawn& k, Pocket kind, double dia, double ratio, double hatch) {
    char buf[400];
    char written[64] = "";
    if (k.places) std::snprintf(written, sizeof written, ", as written (%d places, %d digits)", k.places, k.digits);
    std::snprintf(buf, sizeof buf, "%.17g x %.17g, %d spans a quarter%s, ratio %.17g, turned %.17g, at %.17g, %.17g%s%s, tool %.17g, "
                  "stepover %.17g, angle %.17g, %s",
                  k.W, k.H, k.st.spans, k.st.by_angle ? " by angle" : "", k.st.ratio, k.turn, k.at.x, k.at.y,
                  k.back ? ", clockwise" : "", written, dia, ratio, hatch, tpcheck::name_of(kind));
    return buf;
}

// Cleared: no cut nearer a wall than the tool radius or outside, every
// arc on its own circle, all the tool reaches cut, nothing said.
void expect_cleared(const Outcome& o, double dia) {
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.narrow, -1) << "said too narrow where the tool enters";
    EXPECT_EQ(o.rep.too_close, 0) << "nearest wall " << o.rep.min_wall;
    EXPECT_EQ(o.rep.outside, 0);
    EXPECT_EQ(o.off.count, 0) << "arc moves off their circle, by " << o.off.worst << " at " << o.off.at.x << ", " << o.off.at.y;
    EXPECT_GT(o.rep.reachable, 0);
    EXPECT_LE(o.share(), 0.001) << o.rep.uncovered << " of " << o.rep.reachable << " reachable points uncut";
    EXPECT_LT(o.rep.worst_gap, 0.05 * dia);
}

}  // namespace

// Ellipses as a file holds them (vertices to a few decimals, bulges to
// some digits), where the two arcs meeting at the lowest point mirror
// each other and meet with a turn of a hair either way: the island tree
// read that turn for the outline's way round, took a clockwise ellipse
// for a counter-clockwise one and offset it outwards, so both pockets
// said the whole ellipse was too narrow; where it happened to a ring of
// the ring pocket, its rings stopped there without a word.  Now cleared.
TEST_F(EllipseArcPocket, EllipsesWithMirroredArcsAtTheBottomAreCleared) {
    struct Case {
        Drawn k;
        double dia, ratio, hatch;
    };
    const Case cases[] = {
        {{257, 56.54, {4, true, 1}, 0, {-427.5, 400.3}, true, 6, 15}, 6.6, 0.5, 0},
        {{335, 57, {2, false, 1}, 0, {0, 0}, true, 6, 12}, 4.3, 0.635, 72.8},
        {{528, 89, {2, true, 1}, 180, {80.5, -30}, false, 4, 10}, 5, 0.116, 0},
        {{295, 84, {1, false, 1}, 90, {-500, 12}, true, 6, 9}, 4.3, 0.5, 0},
        // The zigzag's offset by the tool radius gave beside the region a
        // loop of no area, which held none of the room and was counted as
        // a region too narrow.
        {{417.834, 320.897, {10, false, 1.06}, 54.068, {-1590.53, 511.83}, false, 4, 10}, 281.0421, 0.197, 116.5},
    };
    for (const Case& c : cases)
        for (Pocket kind : {Pocket::Ring, Pocket::Zigzag}) {
            SCOPED_TRACE(what(c.k, kind, c.dia, c.ratio, c.hatch));
            ehead_free(&draw_list);
            draw_ellipse(c.k);
            // Cells of a third of the tool, or a sixth of the room across.
            const double cell = std::min(c.dia / 3, (c.k.H - c.dia) / 6);
            expect_cleared(pocket(kind, c.dia, c.ratio, c.hatch * GEOM_PI / 180, cell), c.dia);
        }
}

// Where a hatch line meets an arc a hair after its start, the zigzag
// pocket took the start's x at the line's height for the crossing: a
// point off the arc's circle, from which it cut along the arc up to
// 3e-5 mm nearer the wall than the tool's radius.  Ellipses of three and
// two biarcs a quarter, turned, clockwise, as a seeded run found them.
TEST_F(EllipseArcPocket, HatchLinesMeetArcsOnTheirCircle) {
    struct Case {
        Drawn k;
        double dia, ratio, hatch;
    };
    const Case cases[] = {
        {{143, 30.03, {3, true, 1}, 1.0454522219446034 * 180 / GEOM_PI, {212, 266.9}, true, 0, 0}, 5.7, 0.68, 82.7},
        {{282, 64.86, {2, true, 1}, 0.84823001646924423 * 180 / GEOM_PI, {229.4, 472.5}, true, 0, 0}, 5.8, 0.419, 145.8},
    };
    for (const Case& c : cases)
        for (Pocket kind : {Pocket::Zigzag, Pocket::Ring}) {
            SCOPED_TRACE(what(c.k, kind, c.dia, c.ratio, c.hatch));
            ehead_free(&draw_list);
            draw_ellipse(c.k);
            expect_cleared(pocket(kind, c.dia, c.ratio, c.hatch * GEOM_PI / 180, c.dia / 3), c.dia);
        }
}

// Seeded ellipses as arcs: 1 to 16 biarcs a quarter (tangent ratios 1 or
// 0.8 to 1.25, split by parameter or by angle), 1 to 600 mm long and a
// tenth to nine tenths as wide, turned anywhere from 0 to 180 degrees, at
// the origin, on an axis or out to 2000 mm, either way round, as computed
// or as a file holds them; a tool that enters (up to nine tenths of the
// width); stepovers 10 to 95 %, hatch angles 0 to 180; both pockets.  Each
// is cleared as above.  MV_ELLIPSE_POCKET_RUNS drawings (4 by default),
// those from MV_ELLIPSE_POCKET_FIRST pocketed.
TEST_F(EllipseArcPocket, SeededEllipsesAreCleared) {
    const int runs = seeded::env_count("MV_ELLIPSE_POCKET_RUNS", 4);
    // Drawings before MV_ELLIPSE_POCKET_FIRST are drawn from the generator
    // but not pocketed, to rerun one the trace names.
    const int first = seeded::env_count("MV_ELLIPSE_POCKET_FIRST", 0);
    seeded::Rng rng(20261216);
    int cleared = 0;
    for (int n = 0; n < runs; ++n) {
        Drawn k{};
        k.W = std::round(std::pow(600.0, std::uniform_real_distribution<double>(0, 1)(rng)) * 1000) / 1000;
        k.H = std::round(k.W * seeded::pick_on_grid(rng, 0.1, 0.9, 3) * 1000) / 1000;
        k.st.spans = seeded::pick_int(rng, 1, 16);
        k.st.by_angle = seeded::pick_int(rng, 0, 1) == 1;
        k.st.ratio = seeded::pick_int(rng, 0, 1) ? 1.0 : seeded::pick_on_grid(rng, 0.8, 1.25, 2);
        k.turn = seeded::pick_int(rng, 0, 3) == 0 ? 90.0 * seeded::pick_int(rng, 0, 2) : seeded::pick_on_grid(rng, 0, 180, 3);
        switch (seeded::pick_int(rng, 0, 3)) {
        case 0: k.at = {0, 0}; break;
        case 1: k.at = {seeded::pick_on_grid(rng, -2000, 2000, 2), 0}; break;
        case 2: k.at = {0, seeded::pick_on_grid(rng, -2000, 2000, 2)}; break;
        default: k.at = {seeded::pick_on_grid(rng, -2000, 2000, 2), seeded::pick_on_grid(rng, -2000, 2000, 2)}; break;
        }
        k.back = seeded::pick_int(rng, 0, 1) == 1;
        if (seeded::pick_int(rng, 0, 1)) {
            k.places = seeded::pick_int(rng, 4, 10);
            k.digits = seeded::pick_int(rng, 10, 17);
        }
        // A tool from a sixtieth of the length (the raster stays small) to
        // nine tenths of the width.
        double dia = std::max(k.W / 60, k.H * std::uniform_real_distribution<double>(0.02, 0.9)(rng));
        dia = std::round(std::min(dia, 0.9 * k.H) * 1e4) / 1e4;
        const double ratio = seeded::pick_on_grid(rng, 0.1, 0.95, 3), hatch = seeded::pick_on_grid(rng, 0, 180, 1);
        if (n < first) continue;
        for (Pocket kind : {Pocket::Ring, Pocket::Zigzag}) {
            SCOPED_TRACE("drawing " + std::to_string(n) + ": " + what(k, kind, dia, ratio, hatch));
            ehead_free(&draw_list);
            draw_ellipse(k);
            // A raster fine enough for what the tool reaches: cells of a
            // third of the tool, or a sixth of the room it leaves across.
            const Outcome o = pocket(kind, dia, ratio, hatch * GEOM_PI / 180, std::min(dia / 3, (k.H - dia) / 6));
            expect_cleared(o, dia);
            if (o.result == 0 && o.narrow == -1 && o.rep.too_close == 0 && o.rep.outside == 0 && o.off.count == 0 &&
                o.rep.reachable > 0 && o.share() <= 0.001)
                ++cleared;
        }
    }
    std::printf("%d drawings, %d pockets cleared\n", runs, cleared);
}
