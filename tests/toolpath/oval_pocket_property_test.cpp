// Seeded ovals and ellipses of arcs, alone and as frames round a line of
// text, through both pockets.  Three families of outline:
//   - ellipses of biarcs (1 to 8 spans a quarter, 8 to 64 arcs), mirror
//     halves meeting at the axis ends;
//   - ellipses as the program's ellipse command makes them (16 arcs from
//     the geometry library, about their own centre and angle);
//   - ovals of 4 to 64 arcs meeting with a common tangent (the four-centre
//     oval and its many-centre kin), the halves on the axes kept apart or
//     joined into one arc;
// 1 to 600 mm long, turned anywhere, at the origin and out to 2000 mm,
// either way round, as computed, as a file of 17 significant digits holds
// them (the centres worked out again from the bulges) or rounded as a
// DXF writer rounds them (vertices to 4 to 10 decimals, bulges to 10 to 17
// digits).  Framed, the oval is fitted round a line of letters raised as
// islands, from 1e-5 mm to several mm clear of their nearest point (a tool
// width clear among them), turned with it.
//
// Every pocket is measured by the suite's oracle: no cutting move nearer a
// wall than the tool radius, or outside the region; every arc move's ends
// on its own circle; the area the tool centre reaches (a raster) cut, or
// the too-narrow message given; alone, where the tool fits by
// construction, never said to be too narrow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/ellipse.h"
#include "core/entity.h"
#include "core/geom.h"
#include "core/offset_join.h"
#include "core/plugin.h"
#include "core/transform.h"
#include "platform/msgbox.h"
#include "tests/support/arc_outline.h"
#include "tests/support/pocket_case.h"
#include "tests/support/seeded_pick.h"
#include "tests/support/shop_sign.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"

using tpcheck::Pocket;

namespace {

constexpr double kRad = GEOM_PI / 180;

enum class Family { Biarcs, Command, Centres };

const char* name_of(Family f) {
    switch (f) {
    case Family::Biarcs: return "ellipse of biarcs";
    case Family::Command: return "ellipse of the ellipse command";
    default: return "oval of tangent arcs";
    }
}

// One oval as drawn: its family and shape, half axes at scale 1, where it
// lies and how a file holds it.
struct OvalSpec {
    Family family = Family::Biarcs;
    double a = 1, b = 1;  // half axes, a along the turned x axis
    arcs::EllipseStyle st;
    arcs::OvalStyle oval;
    double gamma = 1;  // how the radii of the oval's quarter rise
    double turn = 0;   // degrees
    DPT at{0, 0};
    bool back = false;
    int places = 0, digits = 0;  // digits 0: as computed; places 0: vertices of 17 digits
};

// The geometry library is missing (the ellipse command's family cannot be
// drawn).
bool command_missing() {
#ifdef MV_PLUGIN_DIR
    return false;
#else
    return true;
#endif
}

// The outline of the oval with its half axes scaled.
bool make_outline(const OvalSpec& k, double scale, arcs::Outline* out) {
    arcs::Outline o;
    const double a = scale * k.a, b = scale * k.b;
    switch (k.family) {
    case Family::Biarcs:
        if (!arcs::ellipse_arcs(a, b, k.st, &o)) return false;
        o = arcs::placed(o, k.turn * kRad, k.at, k.back);
        break;
    case Family::Centres:
        // Made with the long axis along x, turned a quarter more when it
        // is b.
        if (!arcs::oval_arcs(std::max(a, b), std::min(a, b), k.oval, 1e-12 * std::min(a, b), &o)) return false;
        o = arcs::placed(o, (k.turn + (a < b ? 90 : 0)) * kRad, k.at, k.back);
        break;
    case Family::Command: {
        PNODE* p = ellipse_to_arc_pnode(nullptr, k.at.x, k.at.y, a, b, k.turn * kRad, nullptr);
        if (!p) return false;
        const bool ok = arcs::outline_of(p, &o);
        free_enode(p);
        if (!ok) return false;
        if (k.back) o = arcs::placed(o, 0, {0, 0}, true);
        break;
    }
    }
    if (k.digits > 0) o = arcs::as_written(o, k.places, k.digits);
    *out = o;
    return true;
}

std::string describe(const OvalSpec& k, double scale) {
    char b[600];
    std::string style;
    if (k.family == Family::Biarcs) {
        std::snprintf(b, sizeof b, ", %d spans a quarter%s, ratio %.17g", k.st.spans, k.st.by_angle ? " by angle" : "",
                      k.st.ratio);
        style = b;
    } else if (k.family == Family::Centres) {
        style = k.oval.joined ? ", halves joined, sweeps" : ", halves apart, sweeps";
        for (double s : k.oval.sweeps) std::snprintf(b, sizeof b, " %.17g", s), style += b;
        style += ", radii at";
        for (double w : k.oval.weights) std::snprintf(b, sizeof b, " %.17g", w), style += b;
    }
    char form[80] = ", as computed";
    if (k.digits > 0 && k.places == 0)
        std::snprintf(form, sizeof form, ", as written (17 digits, bulges %d)", k.digits);
    if (k.digits > 0 && k.places > 0)
        std::snprintf(form, sizeof form, ", as written (%d places, bulges %d digits)", k.places, k.digits);
    std::snprintf(b, sizeof b, "%s %.17g x %.17g%s, turned %.17g, at %.17g, %.17g%s%s", name_of(k.family),
                  2 * scale * k.a, 2 * scale * k.b, style.c_str(), k.turn, k.at.x, k.at.y, k.back ? ", clockwise" : "",
                  form);
    return b;
}

// One seeded drawing with its tool and pocket settings.
struct OvalJob {
    OvalSpec oval;
    double scale = 1;
    bool framed = false;
    sign::Layout text;
    double clear = 0;  // wanted distance of the frame from the letters
    double dia = 1, ratio = 0.5, hatch = 0;
};

// The radii of an oval of tangent arcs: where the radii of the quarter lie
// between the first and the last (rising as a power gamma), no smaller
// than a third of the ellipse's at the long axis' end; where the chain
// cannot reach the short axis so, the sweeps at the long end widen and the
// radii crowd towards the short end.  An ellipse of biarcs where no chain
// does.
void settle_radii(OvalSpec* k) {
    if (k->family != Family::Centres) return;
    const double lo = std::min(k->a, k->b), hi = std::max(k->a, k->b);
    const size_t n = k->oval.sweeps.size();
    arcs::Outline probe;
    for (int tries = 0;; ++tries) {
        k->oval.weights.assign(n, 0);
        for (size_t i = 0; i < n; ++i) k->oval.weights[i] = std::pow(static_cast<double>(i) / (n - 1), k->gamma);
        if (arcs::oval_arcs(hi, lo, k->oval, 0.3 * lo * lo / hi, &probe)) return;
        if (tries == 60) {
            k->family = Family::Biarcs;
            return;
        }
        k->gamma *= 1.15;
        k->oval.sweeps[0] *= 1.2;
    }
}

// A shape for the oval of half axes a, b, picked from rng.
void pick_shape(seeded::Rng& rng, OvalSpec* k) {
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    switch (seeded::pick_int(rng, 0, 2)) {
    case 0: k->family = Family::Biarcs; break;
    case 1: k->family = command_missing() ? Family::Biarcs : Family::Command; break;
    default: k->family = Family::Centres; break;
    }
    k->st.spans = seeded::pick_int(rng, 1, 8);
    k->st.by_angle = seeded::pick_int(rng, 0, 1) == 1;
    k->st.ratio = seeded::pick_int(rng, 0, 1) ? 1.0 : seeded::pick_on_grid(rng, 0.8, 1.25, 2);
    // 4, 8, 16, 32 or 64 arcs in all; the four-centre oval only joined.
    static const int counts[] = {4, 8, 8, 16, 16, 32, 32, 64};
    const int n = counts[seeded::pick_int(rng, 0, 7)];
    k->oval.joined = n == 4 || seeded::pick_int(rng, 0, 1) == 1;
    const int per_quarter = k->oval.joined ? n / 4 + 1 : n / 4;
    const bool even = seeded::pick_int(rng, 0, 2) == 0;
    k->oval.sweeps.assign(per_quarter, 1.0);
    if (!even)
        for (double& s : k->oval.sweeps) s = seeded::pick_on_grid(rng, 0.3, 1.7, 2);
    k->gamma = uni(0.6, 2.5);
    settle_radii(k);
}

// How a file holds the outline: as computed, 17 digits, or rounded.
void pick_form(seeded::Rng& rng, OvalSpec* k) {
    switch (seeded::pick_int(rng, 0, 2)) {
    case 0: break;
    case 1: k->digits = 17; break;
    default:
        k->places = seeded::pick_int(rng, 4, 10);
        k->digits = seeded::pick_int(rng, 10, 17);
        break;
    }
}

DPT far_or_near(seeded::Rng& rng) {
    switch (seeded::pick_int(rng, 0, 3)) {
    case 0: return {0, 0};
    case 1: return {seeded::pick_on_grid(rng, -2000, 2000, 2), 0};
    case 2: return {0, seeded::pick_on_grid(rng, -2000, 2000, 2)};
    default: return {seeded::pick_on_grid(rng, -2000, 2000, 2), seeded::pick_on_grid(rng, -2000, 2000, 2)};
    }
}

OvalJob random_job(int index) {
    seeded::Rng rng(static_cast<unsigned>(104729 * index + 17));
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto logu = [&](double lo, double hi) { return std::exp(uni(std::log(lo), std::log(hi))); };
    OvalJob j;
    j.framed = !sign::installed_fonts().empty() && seeded::pick_int(rng, 0, 9) < 4;
    j.oval.turn =
        seeded::pick_int(rng, 0, 3) == 0 ? 90.0 * seeded::pick_int(rng, 0, 2) : seeded::pick_on_grid(rng, 0, 180, 3);
    j.oval.back = seeded::pick_int(rng, 0, 1) == 1;
    j.ratio = seeded::pick_on_grid(rng, 0.1, 0.95, 3);
    j.hatch = seeded::pick_on_grid(rng, 0, 180, 3);
    if (!j.framed) {
        const double W = std::round(std::pow(600.0, uni(0, 1)) * 1000) / 1000;
        const double H = std::round(W * seeded::pick_on_grid(rng, 0.1, 0.95, 3) * 1000) / 1000;
        j.oval.a = W / 2;
        j.oval.b = H / 2;
        j.oval.at = far_or_near(rng);
        if (seeded::pick_int(rng, 0, 2) == 0) {
            // An end of an axis (rather than the centre) on that point, as
            // drawings put the lowest point of an oval at the origin.
            const double t = j.oval.turn * kRad;
            const DPT end = seeded::pick_int(rng, 0, 1) ? DPT{0, -j.oval.b} : DPT{-j.oval.a, 0};
            j.oval.at.x -= end.x * std::cos(t) - end.y * std::sin(t);
            j.oval.at.y -= end.x * std::sin(t) + end.y * std::cos(t);
        }
        pick_shape(rng, &j.oval);
        pick_form(rng, &j.oval);
        // A tool from a sixtieth of the length (the raster stays small) to
        // nine tenths of the width.
        const double dia = std::max(W / 60, H * uni(0.02, 0.9));
        j.dia = std::round(std::min(dia, 0.9 * H) * 1e4) / 1e4;
        return j;
    }
    j.text = sign::random_layout(rng, 8);
    j.text.origin = seeded::pick_int(rng, 0, 1) ? DPT{uni(-5, 5), uni(-5, 5)} : DPT{uni(-2000, 2000), uni(-2000, 2000)};
    j.dia = std::clamp(j.text.height * logu(0.01, 0.25), 0.05, 12.0);
    const double r = uni(0, 1);
    if (r < 0.08) j.clear = j.dia + 1e-5;
    else if (r < 0.12) j.clear = j.dia - 1e-5;
    else if (r < 0.16) j.clear = j.dia;
    else j.clear = r < 0.35 ? logu(1e-5, 1e-3) : logu(1e-3, 8);
    // The oval's shape: an ellipse through the corners of the letters' box,
    // a little wider or taller; its size is fitted to the letters later.
    j.oval.a = uni(1.0, 1.3);
    j.oval.b = uni(1.0, 1.3);
    pick_shape(rng, &j.oval);
    pick_form(rng, &j.oval);
    return j;
}

// The letters' points that can lie nearest a convex frame round them: the
// corners of the hull of points along their outlines.
std::vector<DPT> hull(std::vector<DPT> p) {
    std::sort(p.begin(), p.end(), [](DPT u, DPT v) { return u.x < v.x || (u.x == v.x && u.y < v.y); });
    if (p.size() < 3) return p;
    auto cross = [](DPT o, DPT a, DPT b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<DPT> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    h.resize(k - 1);
    return h;
}

// Signed distance of the nearest of pts inside the outline (negative when
// one lies outside).
double clearance(const arcs::Outline& o, const std::vector<DPT>& pts) {
    oracle::Distance d(arcs::pieces_of(o));
    double best = 1e300;
    for (DPT p : pts) {
        const double v = d(p);
        best = std::min(best, arcs::inside(o, p) ? v : -v);
    }
    return best;
}

// The scale of the oval that keeps pts `want` clear, found by halving.
double fit_scale(const OvalSpec& k, const std::vector<DPT>& pts, double want) {
    auto f = [&](double s) {
        arcs::Outline o;
        return make_outline(k, s, &o) ? clearance(o, pts) : -1e300;
    };
    double hi = 1;
    for (int i = 0; i < 400 && f(hi) < want; ++i) hi *= 1.25;
    double lo = hi;
    for (int i = 0; i < 400 && f(lo) >= want; ++i) lo /= 1.25;
    for (int i = 0; i < 200 && hi - lo > 1e-15 * hi; ++i) {
        const double mid = (lo + hi) / 2;
        (f(mid) >= want ? hi : lo) = mid;
    }
    return hi;
}

// The letters of the job drawn into draw_list, turned with the oval, and
// the oval fitted round them and drawn; false when the letters cannot be
// drawn or kept inside the oval.  The frame's exact distance from the
// letters in *clear.
bool draw_framed(OvalJob& j, double* clear) {
    sign::Drawn dr;
    if (!sign::draw(&draw_list, j.text, &dr)) return false;
    // The rectangle the generator draws round them goes.
    ENODE* f = draw_list.last;
    ehead_unlink(&draw_list, f);
    free_enode(f);
    const DPT c{(dr.box[0] + dr.box[2]) / 2, (dr.box[1] + dr.box[3]) / 2};
    const double hw = (dr.box[2] - dr.box[0]) / 2, hh = (dr.box[3] - dr.box[1]) / 2;
    if (j.oval.turn != 0) {
        // Turned about the middle of the letters' box.
        const double cs = std::cos(j.oval.turn * kRad), sn = std::sin(j.oval.turn * kRad);
        XFORM x;
        build_xform(c.x - (c.x * cs - c.y * sn), c.y - (c.x * sn + c.y * cs), 1, 1, j.oval.turn * kRad, &x);
        xform_ehead(&draw_list, &x, 0, 0.0);
        for (ENODE* e = draw_list.first; e; e = e == draw_list.last ? nullptr : e->next) measure_entity(e);
    }
    j.oval.at = c;
    // Half axes at scale 1 through the box corners (a circle's half for a
    // box of no width or height).
    const double w = std::max(hw, 0.05 * hh), h = std::max(hh, 0.05 * hw);
    j.oval.a *= std::sqrt(2.0) * w;
    j.oval.b *= std::sqrt(2.0) * h;
    settle_radii(&j.oval);
    const oracle::Boundary letters = oracle::boundary_of(draw_list);
    const std::vector<DPT> pts = hull(oracle::densify(letters, std::max(1e-3, j.text.height / 400)));
    // The frame's exact distance from the letters at a scale (-1 where a
    // letter lies outside or crosses it).
    auto exact = [&](double s) {
        arcs::Outline o;
        if (!make_outline(j.oval, s, &o)) return -1.0;
        for (DPT p : pts)
            if (!arcs::inside(o, p)) return -1.0;
        oracle::Distance d(arcs::pieces_of(o));
        double e = std::fabs(clearance(o, pts)) + 1;
        for (const oracle::Piece& p : letters) e = std::min(e, d.to_piece(p, e));
        return e > 0 ? e : -1.0;
    };
    // Fitted to the corners of the letters' hull, sampled; then grown and
    // halved again until the letters' own pieces keep the clearance (the
    // arcs of a letter bulge between the samples).
    double lo = fit_scale(j.oval, pts, j.clear), hi = lo;
    for (double step = 1e-9; exact(hi) < j.clear && step < 1; step *= 2) hi = lo * (1 + step);
    for (int i = 0; i < 100 && hi - lo > 1e-15 * hi; ++i) {
        const double mid = (lo + hi) / 2;
        (exact(mid) >= j.clear ? hi : lo) = mid;
    }
    j.scale = hi;
    *clear = exact(hi);
    arcs::Outline o;
    if (*clear <= 0 || !make_outline(j.oval, j.scale, &o)) return false;
    arcs::draw_outline(&draw_list, o);
    return true;
}

// What is wrong with one pocket, empty when nothing is.
std::string faults(const OvalJob& j, const tpcheck::PocketRun& o) {
    std::string t;
    char b[200];
    // A frame a tool width clear of a letter to a hair leaves a groove
    // where the cut may keep 1.5e-5 less than the radius.
    const bool groove = j.framed && std::fabs(j.clear - j.dia) <= 2e-5;
    const double keep = j.dia / 2 - (groove ? 1.5e-5 : 1e-6);
    if (o.rep.outside > 0 || o.rep.min_wall < keep) {
        std::snprintf(b, sizeof b, "; cut %.7g into the part (%d too close, %d outside)", keep - o.rep.min_wall,
                      o.rep.too_close, o.rep.outside);
        t += b;
    }
    if (o.off.count > 0) {
        std::snprintf(b, sizeof b, "; %d arc moves off their circle, by %.3g at (%.6f, %.6f)", o.off.count, o.off.worst,
                      o.off.at.x, o.off.at.y);
        t += b;
    }
    if (o.rep.uncovered_deep > 0) {
        std::snprintf(b, sizeof b, "; %d of %d reachable points uncut where the tool enters (%.3f %%, message %d)",
                      o.rep.uncovered_deep, o.rep.reachable, 100.0 * o.rep.uncovered_deep / o.rep.reachable, o.narrow);
        t += b;
    } else if (o.rep.uncovered > 0 && o.narrow < 1 && !o.refused) {
        std::snprintf(b, sizeof b, "; %d of %d reachable points left without a word", o.rep.uncovered, o.rep.reachable);
        t += b;
    }
    if (!j.framed) {
        // Alone, the tool fits by construction: nothing is too narrow.
        if (o.narrow >= 0) {
            std::snprintf(b, sizeof b, "; said %d too narrow where the tool enters", o.narrow);
            t += b;
        }
        if (o.result != 0 && !o.refused) {
            std::snprintf(b, sizeof b, "; result %d", o.result);
            t += b;
        }
        if (o.rep.reachable == 0) t += "; no reachable point on the raster";
    }
    return t.empty() ? t : t.substr(2);
}

class OvalPocket : public tpcheck::PocketCase {
protected:
    void SetUp() override {
        tpcheck::PocketCase::SetUp();
        folder_ = plugin_folder();
#ifdef MV_PLUGIN_DIR
        set_plugin_folder(MV_PLUGIN_DIR);
#endif
    }
    void TearDown() override {
        tpcheck::PocketCase::TearDown();
        set_plugin_folder(folder_);
    }
    std::string folder_;
};

// One seeded drawing through one pocket: drawn into draw_list, pocketed and
// measured.  What is wrong, empty when nothing is; *drawn false (and
// nothing run) when the letters of a framed drawing cannot be drawn or
// framed; *what describes the drawing.
std::string run_drawing(int i, Pocket kind, bool* drawn, std::string* what) {
    OvalJob j = random_job(i);
    ehead_free(&draw_list);
    double clear = 0, cell = 0;
    *drawn = true;
    if (j.framed) {
        OvalJob framed = j;
        if (!draw_framed(framed, &clear)) {
            *drawn = false;
            return {};
        }
        char b[120];
        std::snprintf(b, sizeof b, ", round the letters %.9g clear (%.9g wanted)", clear, j.clear);
        *what = describe(framed.oval, framed.scale) + b + "; " + sign::describe(framed.text);
        double box[4];
        oracle::bounds(oracle::boundary_of(draw_list), box);
        cell = std::max(j.dia / 10, std::sqrt((box[2] - box[0]) * (box[3] - box[1]) / 1e6));
    } else {
        arcs::Outline o;
        if (!make_outline(j.oval, 1, &o)) {
            *what = describe(j.oval, 1);
            return "the outline could not be made";
        }
        arcs::draw_outline(&draw_list, o);
        *what = describe(j.oval, 1);
        // Cells of a third of the tool, or a sixth of the room it
        // leaves across.
        cell = std::min(j.dia / 3, (2 * std::min(j.oval.a, j.oval.b) - j.dia) / 6);
    }
    // Uncut points deeper than a sliver past the tool radius lie where the
    // tool truly enters.
    const tpcheck::PocketRun o =
        tpcheck::pocket_drawing(kind, j.dia, j.ratio, j.hatch * kRad, cell, std::max(0.005, 0.005 * j.dia));
    const std::string bad = faults(j, o);
    if (bad.empty()) return bad;
    char head[200];
    std::snprintf(head, sizeof head, "drawing %d, %s, tool %.9g, stepover %.9g, angle %.9g: ", i, tpcheck::name_of(kind),
                  j.dia, j.ratio, j.hatch);
    return head + bad;
}

bool is_framed(int i) { return random_job(i).framed; }

}  // namespace

// Seeded ovals and ellipses (see the head of this file), each through both
// pockets with a stepover of 10 to 95 % of the tool and a hatch angle of 0
// to 180 degrees; alone, tools from a sixtieth of the length to nine
// tenths of the width; framed, tools of 1 to 25 % of the letters' height.
// MV_OVAL_POCKET_RUNS drawings from MV_OVAL_POCKET_FIRST (by default
// drawings 6 and 7: an ellipse alone and an oval framing a letter, a few
// seconds); with MV_OVAL_POCKET_QUIET=1 each failure is one line and the
// count is checked at the end.
//
// Run by hand over drawings 0-1999 (4,000 pockets), a few hundred drawings
// a process.
TEST_F(OvalPocket, SeededOvalsKeepClearAndCutOrSay) {
    const int runs = seeded::env_count("MV_OVAL_POCKET_RUNS", 2);
    const int first = seeded::env_count("MV_OVAL_POCKET_FIRST", 6);
    const bool quiet = seeded::env_count("MV_OVAL_POCKET_QUIET", 0) != 0;
    int failed = 0, pockets = 0, framed = 0, skipped = 0;
    for (int i = first; i < first + runs; ++i) {
        const bool in_frame = is_framed(i);
        for (Pocket kind : {Pocket::Zigzag, Pocket::Ring}) {
            bool drawn = true;
            std::string what;
            const std::string bad = run_drawing(i, kind, &drawn, &what);
            if (!drawn) {
                ++skipped;
                break;
            }
            ++pockets;
            framed += in_frame && kind == Pocket::Zigzag;
            if (bad.empty()) continue;
            ++failed;
            if (quiet)
                std::printf("FAIL %s; %s\n", bad.c_str(), what.c_str());
            else
                ADD_FAILURE() << bad << "\n  " << what;
        }
    }
    std::printf("%d pockets of %d drawings (%d framed, %d whose letters could not be drawn or framed): %d failed\n",
                pockets, runs, framed, skipped, failed);
    if (quiet) {
        EXPECT_EQ(failed, 0);
    }
}

// Drawings of the seeded run that once failed, each through the pocket it
// failed in.  Ring pockets of ovals framing letters that left the region
// between the frame and a letter uncut without a word: the offset region's
// boundary broke where two arcs of a ring meet almost straight on, an end
// of one a rounding off its circle (347, 544, 745, 862, 1844).  Ring
// pockets whose arc moves ran 1e-6 to 3e-5 off their circles: a small arc
// of a ring joined a wide one across a short chord, and the crossing of
// their circles was taken as a touch at the chord's middle (89, 1081, 1276,
// 1496).  Pockets of ovals framing letters that cut a few micrometres
// nearer a letter than the tool radius where the frame's offset passed a
// vertex of the letter's offset a hair away: the weld moved that vertex
// onto the frame's offset, shifting the letter's offset sideways (105,
// 801); where the offsets of three parts of a letter crossed within a
// rounding of one point, and the point kept for them lay off the arc
// leaving it (1711).
TEST_F(OvalPocket, DrawingsThatOnceFailed) {
    const struct {
        int drawing;
        Pocket kind;
    } rows[] = {
        {347, Pocket::Ring}, {544, Pocket::Ring}, {745, Pocket::Ring}, {862, Pocket::Ring}, {1844, Pocket::Ring},
        {89, Pocket::Ring},  {1081, Pocket::Ring}, {1276, Pocket::Ring}, {1496, Pocket::Ring},
        {105, Pocket::Ring}, {801, Pocket::Zigzag}, {1711, Pocket::Ring},
    };
    for (const auto& r : rows) {
        bool drawn = true;
        std::string what;
        const std::string bad = run_drawing(r.drawing, r.kind, &drawn, &what);
        if (!drawn) {
            ADD_FAILURE() << "drawing " << r.drawing << " could not be drawn: " << what;
            continue;
        }
        EXPECT_EQ(bad, "") << what;
    }
}
