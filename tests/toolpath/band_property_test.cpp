// Seeded bands the way a sign maker draws a raised plate inside a frame:
// an outline and its inward offset by the program's own offset command,
// the band between them exactly the tool's width, twice it, or a hair
// (1e-9 to 1e-5 mm) wider or narrower than the tool.  The outline is a
// rounded rectangle of typed sizes, an oval of 4 to 64 tangent arcs, or an
// ellipse of the program's ellipse command; the plate holds nothing, or
// one or two holes (circles, rounded rectangles, a circle round a raised
// boss); turned anywhere, out to 2000 mm from the origin, either way round.
// Each drawing goes through the ring pocket and the zigzag pocket (a
// stepover of 10 to 100 %, any hatch angle) and the contour cut with the
// tool inside the outlines and outside them (lead-in methods 0 to 3).
//
// Every result is measured by the suite's oracles, which know nothing of
// how the paths are made: no cutting move nearer a wall than the tool
// radius (exact distances between whole lines and arcs), none on the
// wrong side of the walls, every arc move on its own circle, the area the
// tool centre reaches cut (a raster, for the pockets), every wall touched
// by the tool, or the too-narrow message where something is left.  Only a
// band within a hair of the tool's width may be said too narrow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "core/ellipse.h"
#include "core/entity.h"
#include "core/geom.h"
#include "core/offset.h"
#include "core/offset_join.h"
#include "core/offsets.h"
#include "core/plugin.h"
#include "core/transform.h"
#include "platform/msgbox.h"
#include "tests/support/arc_outline.h"
#include "tests/support/contour_leads.h"
#include "tests/support/pocket_case.h"
#include "tests/support/seeded_pick.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/contour.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"

using tpcheck::Pocket;

namespace {

constexpr double kRad = GEOM_PI / 180;

enum class Kind { Rounded, Oval, Ellipse };
enum class Width { Tool, Twice, Wider, Narrower };
enum class Op { Ring, Zigzag, Inside, Outside };

const char* name_of(Kind k) {
    switch (k) {
    case Kind::Rounded: return "rounded rectangle";
    case Kind::Oval: return "oval of tangent arcs";
    default: return "ellipse of the ellipse command";
    }
}
const char* name_of(Op o) {
    switch (o) {
    case Op::Ring: return "ring pocket";
    case Op::Zigzag: return "zigzag pocket";
    case Op::Inside: return "contour cut inside";
    default: return "contour cut outside";
    }
}

// A hole in the plate, in the outline's own frame (before it is turned and
// moved): a circle, a rounded rectangle, or a circle round a raised boss.
struct Hole {
    int kind = 0;  // 0 circle, 1 rounded rectangle, 2 circle with a boss
    DPT at{0, 0};
    double r = 0;             // circle's radius
    double hw = 0, hh = 0, rc = 0;  // rectangle's half sizes and corner
    double boss = 0;          // the boss's radius
};

struct BandJob {
    int index = 0;
    Kind kind = Kind::Rounded;
    double a = 1, b = 1;  // half sizes, a along the outline's own x
    double corner = 0;    // the rounded rectangle's corner
    arcs::OvalStyle oval;
    double turn = 0;  // degrees
    DPT at{0, 0};
    bool back = false;
    double dia = 1;
    Width width = Width::Tool;
    double hair = 0;
    double band = 1;
    std::vector<Hole> holes;
    double ratio = 0.5, hatch = 0;
    int method = 0;  // the contour cut's lead-in method
};

bool ellipse_missing() {
#ifdef MV_PLUGIN_DIR
    return false;
#else
    return true;
#endif
}

// The radii of the oval's quarter, rising from the end of the long axis
// to the end of the short one as a power gamma, no smaller than a third of
// the ellipse's at the long end; where the chain cannot reach the short
// axis so, the sweeps at the long end widen and the radii crowd towards
// the short end.  An ellipse where no chain does.
void settle_radii(BandJob* j, double gamma) {
    const size_t n = j->oval.sweeps.size();
    arcs::Outline probe;
    for (int tries = 0; tries <= 60; ++tries) {
        j->oval.weights.assign(n, 0);
        for (size_t i = 0; i < n; ++i) j->oval.weights[i] = std::pow(static_cast<double>(i) / (n - 1), gamma);
        if (arcs::oval_arcs(j->a, j->b, j->oval, 0.3 * j->b * j->b / j->a, &probe)) return;
        gamma *= 1.15;
        j->oval.sweeps[0] *= 1.2;
    }
    j->kind = ellipse_missing() ? Kind::Rounded : Kind::Ellipse;
    if (j->kind == Kind::Rounded) j->corner = j->b / 2;
}

BandJob random_job(int index) {
    seeded::Rng rng(static_cast<unsigned>(7919 * index + 20261217));
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    BandJob j;
    j.index = index;
    switch (seeded::pick_int(rng, 0, 2)) {
    case 0: j.kind = Kind::Rounded; break;
    case 1: j.kind = Kind::Oval; break;
    default: j.kind = ellipse_missing() ? Kind::Oval : Kind::Ellipse; break;
    }
    // Sizes typed to a thousandth: 20 to 400 mm long, a third of that to
    // as wide.
    const double W = seeded::pick_on_grid(rng, 20, 400, 3);
    const double H = std::max(8.0, std::round(W * uni(0.3, 1.0) * 1000) / 1000);
    j.a = W / 2;
    j.b = H / 2;
    if (j.kind == Kind::Rounded) j.corner = seeded::pick_on_grid(rng, 0.5, 0.9 * j.b, 3);
    if (j.kind == Kind::Oval) {
        static const int counts[] = {4, 8, 8, 16, 16, 32, 32, 64};
        const int n = counts[seeded::pick_int(rng, 0, 7)];
        j.oval.joined = n == 4 || seeded::pick_int(rng, 0, 1) == 1;
        const int per_quarter = j.oval.joined ? n / 4 + 1 : n / 4;
        j.oval.sweeps.assign(per_quarter, 1.0);
        if (seeded::pick_int(rng, 0, 2) > 0)
            for (double& s : j.oval.sweeps) s = seeded::pick_on_grid(rng, 0.3, 1.7, 2);
        settle_radii(&j, uni(0.6, 2.5));
    }
    j.turn = seeded::pick_int(rng, 0, 3) == 0 ? 90.0 * seeded::pick_int(rng, 0, 3) : seeded::pick_on_grid(rng, 0, 360, 3);
    switch (seeded::pick_int(rng, 0, 2)) {
    case 0: j.at = {0, 0}; break;
    case 1: j.at = {seeded::pick_on_grid(rng, -50, 50, 2), seeded::pick_on_grid(rng, -50, 50, 2)}; break;
    default: j.at = {seeded::pick_on_grid(rng, -2000, 2000, 2), seeded::pick_on_grid(rng, -2000, 2000, 2)}; break;
    }
    j.back = seeded::pick_int(rng, 0, 1) == 1;
    // A tool of 3 to 18 % of the short half axis, to a tenth of a micrometre.
    j.dia = std::max(0.05, std::round(j.b * uni(0.03, 0.18) * 1e4) / 1e4);
    switch (seeded::pick_int(rng, 0, 5)) {
    case 0: j.width = Width::Tool; break;
    case 1:
    case 2: j.width = Width::Twice; break;
    case 3:
    case 4: j.width = Width::Wider; break;
    default: j.width = Width::Narrower; break;
    }
    j.hair = std::pow(10.0, uni(-9, -5));
    j.band = j.width == Width::Tool     ? j.dia
             : j.width == Width::Twice  ? 2 * j.dia
             : j.width == Width::Wider  ? j.dia + j.hair
                                        : j.dia - j.hair;
    // Holes in the plate: room for them keeps three tools from the plate's
    // edge; the room across the plate is about the short half axis less
    // the band.
    const double room = j.b - j.band - 3 * j.dia;
    const int holes = seeded::pick_int(rng, 0, 2);
    for (int k = 0; k < holes && room > 2 * j.dia; ++k) {
        Hole h;
        h.kind = seeded::pick_int(rng, 0, 2);
        const double size = room * uni(0.3, 0.8) / (holes == 2 ? 2 : 1);
        if (holes == 2) h.at = {(k == 0 ? -1 : 1) * std::max(0.0, j.a - j.band - 3 * j.dia - size) * uni(0.2, 0.6), 0};
        h.r = std::round(size * 1000) / 1000;
        h.hw = h.r;
        h.hh = std::round(size * uni(0.5, 1) * 1000) / 1000;
        h.rc = std::round(std::min(h.hw, h.hh) * uni(0.1, 0.9) * 1000) / 1000;
        // A boss no narrower than the tool: its outline bounds a free
        // region of the outside cut (the cut's nesting takes it for a hole
        // in the hole), which the tool could not enter, rightly said too
        // narrow, were the boss smaller than the tool's radius.
        h.boss = std::max(std::round(h.r * uni(0.1, 0.4) * 1000) / 1000, std::ceil(j.dia * 1000) / 1000);
        if (h.kind == 2 && h.r - h.boss < 3 * j.dia) h.kind = 0;
        if (h.r < j.dia || h.hh < j.dia) continue;
        j.holes.push_back(h);
    }
    // Two holes keep three tools apart, or the second goes.
    if (j.holes.size() == 2 && std::fabs(j.holes[1].at.x - j.holes[0].at.x) - j.holes[0].r - j.holes[1].r < 3 * j.dia)
        j.holes.pop_back();
    j.ratio = seeded::pick_on_grid(rng, 0.1, 1.0, 3);
    j.hatch = seeded::pick_on_grid(rng, 0, 180, 3);
    j.method = seeded::pick_int(rng, 0, 3);
    return j;
}

std::string describe(const BandJob& j) {
    char b[900];
    std::string style;
    if (j.kind == Kind::Rounded) {
        std::snprintf(b, sizeof b, ", corner %.17g", j.corner);
        style = b;
    } else if (j.kind == Kind::Oval) {
        style = j.oval.joined ? ", halves joined, sweeps" : ", halves apart, sweeps";
        for (double s : j.oval.sweeps) std::snprintf(b, sizeof b, " %.17g", s), style += b;
    }
    static const char* widths[] = {"the tool's width", "twice the tool's width", "a hair wider than the tool",
                                   "a hair narrower than the tool"};
    std::string holes;
    for (const Hole& h : j.holes) {
        if (h.kind == 1)
            std::snprintf(b, sizeof b, "; hole: rounded rectangle %.17g x %.17g corner %.17g at %.17g, %.17g", 2 * h.hw,
                          2 * h.hh, h.rc, h.at.x, h.at.y);
        else
            std::snprintf(b, sizeof b, "; hole: circle r %.17g%s at %.17g, %.17g", h.r, h.kind == 2 ? " round a boss" : "",
                          h.at.x, h.at.y);
        holes += b;
        if (h.kind == 2) std::snprintf(b, sizeof b, " r %.17g", h.boss), holes += b;
    }
    std::snprintf(b, sizeof b,
                  "drawing %d: %s %.17g x %.17g%s, turned %.17g, at %.17g, %.17g%s; band %.17g (%s, hair %.3g); tool "
                  "%.17g, stepover %.17g, angle %.17g, lead-in method %d%s",
                  j.index, name_of(j.kind), 2 * j.a, 2 * j.b, style.c_str(), j.turn, j.at.x, j.at.y,
                  j.back ? ", clockwise" : "", j.band, widths[static_cast<int>(j.width)], j.hair, j.dia, j.ratio,
                  j.hatch, j.method, holes.c_str());
    return b;
}

// A closed polyline of lines and arcs, as typed.
PNODE* rounded_rect(EHEAD* list, DPT c, double hw, double hh, double rc, bool back) {
    struct Step {
        int type;
        DPT to, c;
    };
    const double x0 = c.x - hw, x1 = c.x + hw, y0 = c.y - hh, y1 = c.y + hh;
    const DPT start{x0 + rc, y0};
    std::vector<Step> s = {
        {ET_LINE, {x1 - rc, y0}, {}},          {ET_ARC_CCW, {x1, y0 + rc}, {x1 - rc, y0 + rc}},
        {ET_LINE, {x1, y1 - rc}, {}},          {ET_ARC_CCW, {x1 - rc, y1}, {x1 - rc, y1 - rc}},
        {ET_LINE, {x0 + rc, y1}, {}},          {ET_ARC_CCW, {x0, y1 - rc}, {x0 + rc, y1 - rc}},
        {ET_LINE, {x0, y0 + rc}, {}},          {ET_ARC_CCW, {x0 + rc, y0}, {x0 + rc, y0 + rc}},
    };
    PNODE* p = new_pline_at(list, start);
    if (!back) {
        for (const Step& k : s) k.type == ET_LINE ? CREAT_SET_PLINE(p, k.to) : CREAT_SET_PARC(p, k.type, k.to, k.c);
    } else {
        // The same steps backwards: each ends where the one before began.
        for (size_t i = s.size(); i-- > 0;) {
            const DPT to = i == 0 ? start : s[i - 1].to;
            s[i].type == ET_LINE ? CREAT_SET_PLINE(p, to) : CREAT_SET_PARC(p, ET_ARC_CW, to, s[i].c);
        }
    }
    p->flags |= EF_CLOSED;
    return p;
}

void measure_all(EHEAD* list) {
    for (ENODE* e = list->first; e; e = e == list->last ? nullptr : e->next) measure_entity(e);
}

// The job drawn into draw_list: the outline, its offset inward by the band
// (offset_entity), the holes.  False with *why when it cannot be drawn.
bool draw_band(const BandJob& j, std::string* why) {
    ehead_free(&draw_list);
    EHEAD own;  // drawn about the origin, then turned and moved
    ehead_init(&own);
    PNODE* outer = nullptr;
    if (j.kind == Kind::Rounded) {
        outer = rounded_rect(&own, {0, 0}, j.a, j.b, j.corner, j.back);
    } else if (j.kind == Kind::Oval) {
        arcs::Outline o;
        if (!arcs::oval_arcs(j.a, j.b, j.oval, 0.3 * j.b * j.b / j.a, &o)) {
            *why = "the oval could not be made";
            return false;
        }
        if (j.back) o = arcs::placed(o, 0, {0, 0}, true);
        outer = arcs::draw_outline(&own, o);
    }
    for (const Hole& h : j.holes) {
        if (h.kind == 1) {
            rounded_rect(&own, h.at, h.hw, h.hh, h.rc, false);
        } else {
            new_circle_xy(&own, h.at.x, h.at.y, h.r);
            if (h.kind == 2) new_circle_xy(&own, h.at.x, h.at.y, h.boss);
        }
    }
    measure_all(&own);
    XFORM x;
    build_xform(j.at.x, j.at.y, 1, 1, j.turn * kRad, &x);
    xform_ehead(&own, &x, 0, 0.0);
    measure_all(&own);
    if (j.kind == Kind::Ellipse) {
        outer = ellipse_to_arc_pnode(&draw_list, j.at.x, j.at.y, j.a, j.b, j.turn * kRad, nullptr);
        if (!outer) {
            ehead_free(&own);
            *why = "the ellipse could not be made";
            return false;
        }
        if (j.back) {
            arcs::Outline o;
            arcs::outline_of(outer, &o);
            ehead_free(&draw_list);
            outer = arcs::draw_outline(&draw_list, arcs::placed(o, 0, {0, 0}, true));
        }
    } else {
        // The outline first, the holes after the offset.
        outer = as_pline(own.first);
        ehead_unlink(&own, own.first);
        ehead_append(&draw_list, outer);
    }
    // Inward: the left of a counter-clockwise outline.
    const double area = oracle::signed_area(oracle::boundary_of(outer));
    EHEAD off;
    ehead_init(&off);
    offset_entity(&off, outer, area > 0 ? OFT_LEFT : OFT_RIGHT, j.band, nullptr);
    // The plate: the largest of what the offset gives.
    ENODE* plate = nullptr;
    double best = 0;
    for (ENODE* e = off.first; e; e = e == off.last ? nullptr : e->next) {
        const double a = std::fabs(oracle::signed_area(oracle::boundary_of(e)));
        if (a > best) best = a, plate = e;
    }
    if (!plate || off.no != 1) {
        char b[80];
        std::snprintf(b, sizeof b, "the offset gave %d outlines", off.no);
        *why = b;
        ehead_free(&off);
        ehead_free(&own);
        return false;
    }
    ehead_unlink(&off, plate);
    ehead_append(&draw_list, plate);
    ehead_free(&off);
    ehead_splice(&draw_list, &own);
    measure_all(&draw_list);
    // The holes keep three tools clear of the plate's edge.
    if (!j.holes.empty()) {
        const oracle::Distance edge(oracle::boundary_of(plate));
        int i = 0;
        for (const ENODE* e = draw_list.first; e; e = e == draw_list.last ? nullptr : e->next, ++i) {
            if (i < 2) continue;
            for (const oracle::Piece& p : oracle::boundary_of(e))
                if (edge.to_piece(p, 3 * j.dia) < 3 * j.dia) {
                    *why = "a hole comes near the plate's edge";
                    return false;
                }
        }
    }
    return true;
}

// A band within a hair of the tool's width may be said too narrow.
bool hair_band(const BandJob& j) { return j.width != Width::Twice; }

struct Outcome {
    std::string faults;
    int narrow = -1;
};

void add(std::string* t, const char* fmt, double a = 0, double b = 0, double c = 0) {
    char buf[300];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    *t += "; ";
    *t += buf;
}

// The points of the walls the tool can touch (its centre on the free
// side, keeping the radius less keep from every wall) that no cutting move
// touches: every outline's unless the message came, then the holes' alone
// (the band may be left).
void walls_touched(const BandJob& j, int narrow, bool free_in_material, double keep, std::string* t) {
    const double r = j.dia / 2;
    const leadcheck::Parts parts(draw_list);
    int i = 0;
    for (const ENODE* e = draw_list.first; e; e = e == draw_list.last ? nullptr : e->next, ++i) {
        if (narrow >= 1 && i < 2) continue;
        const auto [missed, n] = leadcheck::unreached(e, cut_list, prog_origin, z_work_plane, r, parts,
                                                      free_in_material, keep, std::max(0.05, r / 4));
        if (missed > 0) add(t, "%g of %g points of outline %g the tool can touch left untouched", missed, n, i);
    }
}

// One pocket, measured.
Outcome run_pocket(const BandJob& j, Pocket kind) {
    Outcome o;
    double box[4];
    oracle::bounds(oracle::boundary_of(draw_list), box);
    const double cell = std::max(j.dia / 4, std::sqrt((box[2] - box[0]) * (box[3] - box[1]) / 1e6));
    const tpcheck::PocketRun p =
        tpcheck::pocket_drawing(kind, j.dia, j.ratio, j.hatch * kRad, cell, std::max(0.005, 0.005 * j.dia));
    o.narrow = p.narrow;
    std::string& t = o.faults;
    // A groove within a hair of the tool's width: the reach is found to a
    // hair (1.5e-5 mm).
    const double keep = j.dia / 2 - (hair_band(j) ? 1.5e-5 : 1e-6);
    if (p.rep.outside > 0 || p.rep.min_wall < keep)
        add(&t, "cut %.3g into the part (%g too close, %g outside)", keep - p.rep.min_wall, p.rep.too_close,
            p.rep.outside);
    if (p.off.count > 0) add(&t, "%g arc moves off their circle, by %.3g", p.off.count, p.off.worst);
    if (p.rep.uncovered_deep > 0)
        add(&t, "%g of %g reachable points uncut where the tool enters", p.rep.uncovered_deep, p.rep.reachable);
    else if (p.rep.uncovered > 0 && p.narrow < 1 && !p.refused)
        add(&t, "%g of %g reachable points left without a word", p.rep.uncovered, p.rep.reachable);
    if (p.narrow >= 0 && !hair_band(j)) add(&t, "said %g too narrow", p.narrow);
    if (p.result != 0 && p.narrow < 1 && !p.refused) add(&t, "result %g", p.result);
    if (!p.refused) walls_touched(j, p.narrow, true, j.dia / 2 - keep, &t);
    return o;
}

// One contour cut, the tool inside the outlines or outside them, 3 mm deep
// in one pass, a lead of 2 mm.
Outcome run_contour(const BandJob& j, bool inside) {
    Outcome o;
    free_cut_list(&cut_list);
    reset_cut_state();
    msg_capture().clear();
    tpcheck::select_drawing();
    tpcheck::use_one_tool(j.dia);
    const double r = j.dia / 2;
    z_work_plane = 0;
    z_cut_depth = -3;
    contour_multi_on = 0;
    contour_cut_allowance = 0;
    contour_cut_reverse = inside ? 1 : 0;
    cfg_cut_in_method = j.method;
    cfg_cut_in_len = 2 / r;
    cfg_over_cut_len = 0;
    cfg_cut_end_speed_down = 0;
    cfg_cut_end_len = 0;
    contour_end_lift_on = 0;
    cut_in_cir_angle = kCutInAngleOff;
    const int rc = contour_cut_build(&draw_list, nullptr);
    o.narrow = tpcheck::narrow_count();
    std::string& t = o.faults;
    const leadcheck::Parts parts(draw_list);
    const leadcheck::CutReport m = leadcheck::check_cuts(parts, cut_list, {prog_origin.x, prog_origin.y}, r, inside, 1e-6);
    for (const std::string& f : m.faults) t += "; " + f;
    tpcheck::Levels lv{z_rapid, z_cut_depth, prog_origin};
    const std::vector<std::string> bad = tpcheck::general(cut_list, lv);
    for (size_t k = 0; k < bad.size() && k < 3; ++k) t += "; " + bad[k];
    const tpcheck::OffCircle off = tpcheck::arcs_off_their_circle(cut_list, prog_origin, 1e-6);
    if (off.count > 0) add(&t, "%g arc moves off their circle, by %.3g", off.count, off.worst);
    if (o.narrow >= 0 && !(inside && hair_band(j))) add(&t, "said %g too narrow", o.narrow);
    if (rc != 0 && o.narrow < 1) add(&t, "result %g", rc);
    // A band narrower than the tool by more than the roundings: nothing
    // of it can be cut, and the operator must hear of it.
    if (inside && j.width == Width::Narrower && j.hair > 2e-6 && o.narrow < 1) add(&t, "the band not said too narrow");
    walls_touched(j, o.narrow, inside, 1e-6, &t);
    return o;
}

Outcome run_op(const BandJob& j, Op op) {
    switch (op) {
    case Op::Ring: return run_pocket(j, Pocket::Ring);
    case Op::Zigzag: return run_pocket(j, Pocket::Zigzag);
    case Op::Inside: return run_contour(j, true);
    default: return run_contour(j, false);
    }
}

class BandProperty : public tpcheck::PocketCase {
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
        contour_cut_reverse = 0;
        cfg_cut_in_method = 0;
        z_work_plane = 0;
    }
    std::string folder_;
};

// The drawings of the given indices, each through one cut, without a fault.
void drawings_pass(std::initializer_list<int> indices, Op op) {
    for (int index : indices) {
        const BandJob j = random_job(index);
        SCOPED_TRACE(describe(j));
        std::string why;
        ASSERT_TRUE(draw_band(j, &why)) << why;
        EXPECT_EQ(run_op(j, op).faults, "");
    }
}

}  // namespace

// MV_BAND_RUNS drawings from MV_BAND_FIRST (by default drawings 0-23, each
// through the four cuts); with MV_BAND_QUIET=1 each failure is one line and
// the count is checked at the end.  MV_BAND_OPS picks the cuts by their
// initials (R ring, Z zigzag, I inside, O outside; all by default).
//
// Run by hand over drawings 0-1999 (8,000 cuts), a few hundred drawings a
// process.
TEST_F(BandProperty, SeededBandsKeepOffTheWallsAndCutOrSay) {
    const int runs = seeded::env_count("MV_BAND_RUNS", 24);
    const int first = seeded::env_count("MV_BAND_FIRST", 0);
    const bool quiet = seeded::env_count("MV_BAND_QUIET", 0) != 0;
    const char* pick = std::getenv("MV_BAND_OPS");
    const std::string ops_text = pick && *pick ? pick : "RZIO";
    int failed = 0, cuts = 0, drawn = 0, said = 0;
    for (int i = first; i < first + runs; ++i) {
        const BandJob j = random_job(i);
        std::string why;
        if (!draw_band(j, &why)) {
            ADD_FAILURE() << describe(j) << ": " << why;
            ++failed;
            continue;
        }
        ++drawn;
        for (Op op : {Op::Ring, Op::Zigzag, Op::Inside, Op::Outside}) {
            if (ops_text.find("RZIO"[static_cast<int>(op)]) == std::string::npos) continue;
            ++cuts;
            const Outcome o = run_op(j, op);
            said += o.narrow >= 1;
            if (o.faults.empty()) continue;
            ++failed;
            const std::string line = std::string(name_of(op)) + ": " + o.faults.substr(2);
            if (quiet)
                std::printf("FAIL %s\n  %s\n", line.c_str(), describe(j).c_str());
            else
                ADD_FAILURE() << line << "\n  " << describe(j);
        }
    }
    std::printf("%d cuts of %d drawings (%d drawn), %d said too narrow: %d failed\n", cuts, runs, drawn, said, failed);
    if (quiet) {
        EXPECT_EQ(failed, 0);
    }
}

// Bands within a hair of the tool's width cut with the tool inside the
// outlines: the welded offset of the two walls, lying within a rounding of
// each other all along, came out as a sliver or a part of a loop that kept
// clear of the walls, so the band was left almost all uncut without a
// word.  Rounded rectangles and ovals of tangent arcs, the band the tool's
// width, 1.4e-9 and 3.5e-6 wider, 9.6e-8 and 7e-7 narrower, near the
// origin and 1900 mm out: each is cut along both walls or said too narrow.
TEST_F(BandProperty, HairBandsCutInsideAreCutAlongTheWallsOrSaidTooNarrow) {
    drawings_pass({133, 141, 156, 185, 886, 1088}, Op::Inside);
}

// Bands exactly the tool's width between an outline turned a quarter or
// half turn and its offset, round a plate with holes centred on the
// outline's axis, pocketed by zigzag: the point tests that tell whether a
// region holds any of the tool's reach counted a hole's offset, level with
// the point where two arcs of the plate meet on that axis, as lying in the
// band, so the groove counted as reached and was neither passed along nor
// said too narrow.  An oval of 8 tangent arcs round a rounded-rectangle
// hole 1700 mm out, and an ellipse of the ellipse command round a circle
// and a rounded rectangle.
TEST_F(BandProperty, ToolWideGroovesRoundPlatesWithHolesOnTheAxisArePocketedByZigzag) {
    drawings_pass({279, 331}, Op::Zigzag);
}

// Bands cut with the tool inside the outlines where a loop's arc begins a
// hair (under the tolerance) from where the previous loop ended: the arc was
// recorded from the tool's position about the centre meant for its own
// start, so its two ends lay up to 1.25e-6 apart in radius.
TEST_F(BandProperty, InsideContoursBegunAHairOffTheirStartKeepEachArcOnOneCircle) {
    drawings_pass({883, 1000, 1173, 1207, 1405}, Op::Inside);
}

// --- plates with several holes ------------------------------------------------------
// What a shop cuts every day: a round or rectangular plate with 2 to 6
// holes of mixed kinds (circles, squares, rounded squares, ovals), in a
// row or scattered over a grid, the holes and the rim 1, 1 +- 1e-5, 1.5,
// 2, 3, 4 or 5 tool widths apart, turned, out to 2000 mm from the origin,
// tools of 0.2 to 6 mm, stepovers of 10 to 100 % and hatch angles of 0 to
// 90 degrees.  Sizes are typed to a millionth of a millimetre, the turned
// drawing holds what the program works out.  The ring and the zigzag
// pocket are judged by the same oracles as the bands; the pockets' last
// look at their path (toolpath/pocketguard.h) is counted apart: it should
// never have to take a move out.

namespace {

enum class HoleKind { Circle, Square, Rounded, Oval };

struct PlateHole {
    HoleKind kind = HoleKind::Circle;
    DPT at{0, 0};
    double w = 1;   // width across (an oval's short way)
    double len = 1; // an oval's length along x
    double rc = 0;  // a rounded square's corner
};

struct PlateJob {
    int index = 0;
    bool round = true;
    double R = 10;         // a round plate's radius
    double hw = 10, hh = 5; // a rectangular plate's half sizes
    std::vector<PlateHole> holes;
    bool row = true;
    double gap = 1, rim = 1;  // in tool widths
    double turn = 0;
    DPT at{0, 0};
    double dia = 1;
    double ratio = 0.5, hatch = 0;
};

const double kGaps[] = {1, 1 + 1e-5, 1 - 1e-5, 1.5, 2, 3, 4, 5};

double typed(double v) { return std::round(v * 1e6) / 1e6; }

// Half the hole's size along x and along y.
DPT half_size(const PlateHole& h) {
    const double a = h.kind == HoleKind::Oval ? h.len / 2 : h.w / 2;
    return DPT{a, h.w / 2};
}

// How far the hole reaches from the plate's centre at most.
double reach_from_centre(const PlateHole& h) {
    const DPT s = half_size(h);
    const double cx = std::fabs(h.at.x), cy = std::fabs(h.at.y);
    switch (h.kind) {
    case HoleKind::Circle: return std::hypot(cx, cy) + s.y;
    case HoleKind::Square: return std::hypot(cx + s.x, cy + s.y);
    case HoleKind::Rounded: return std::hypot(cx + s.x - h.rc, cy + s.y - h.rc) + h.rc;
    default: return std::hypot(cx + s.x - s.y, cy) + s.y;
    }
}

PlateJob random_plate(int index) {
    seeded::Rng rng(static_cast<unsigned>(104729 * index + 159));
    PlateJob j;
    j.index = index;
    j.round = seeded::pick_int(rng, 0, 1) == 0;
    j.dia = seeded::pick_on_grid(rng, 0.2, 6, 3);
    const double D = j.dia;
    j.gap = kGaps[seeded::pick_int(rng, 0, 7)];
    j.rim = seeded::pick_int(rng, 0, 2) == 0 ? j.gap : kGaps[seeded::pick_int(rng, 0, 7)];
    j.row = seeded::pick_int(rng, 0, 1) == 0;
    const int n = seeded::pick_int(rng, 2, 6);
    // One width for the holes of a drawing (2 to 8 tool widths), as a
    // plate's fixing holes are.
    const double w = typed(D * seeded::pick_on_grid(rng, 2, 8, 2));
    const double gap = typed(D * j.gap);
    const int cols = j.row ? n : std::max(2, (n + 1) / 2);
    std::vector<DPT> cells;
    for (int k = 0; k < (j.row ? n : 2 * cols); ++k) cells.push_back(DPT{static_cast<double>(k % cols), static_cast<double>(k / cols)});
    // Scattered: the holes on a grid of two rows, some cells left empty.
    while (static_cast<int>(cells.size()) > n) cells.erase(cells.begin() + seeded::pick_int(rng, 0, static_cast<int>(cells.size()) - 1));
    const int rows = j.row ? 1 : 2;
    // Ovals run along x, half again as long as wide; the grid's pitch
    // keeps the gap between the longest holes.
    std::vector<PlateHole> holes;
    for (const DPT& c : cells) {
        PlateHole h;
        h.kind = static_cast<HoleKind>(seeded::pick_int(rng, 0, 3));
        h.w = w;
        h.len = typed(1.5 * w);
        h.rc = typed(w * seeded::pick_on_grid(rng, 0.1, 0.45, 2));
        h.at = c;
        holes.push_back(h);
    }
    const double pitch_x = typed(1.5 * w + gap), pitch_y = typed(w + gap);
    // Each hole centred in its cell; a shorter hole keeps more room.
    for (PlateHole& h : holes) {
        h.at = DPT{typed((h.at.x - (cols - 1) / 2.0) * pitch_x), typed((h.at.y - (rows - 1) / 2.0) * pitch_y)};
        if (h.kind != HoleKind::Oval) h.len = h.w;
    }
    // Holes in a row all of the program's own width (so that the gap is
    // the gap between them): the row's pitch takes the widest next pair.
    if (j.row) {
        double x = 0;
        for (size_t k = 0; k < holes.size(); ++k) {
            const double a = half_size(holes[k]).x;
            if (k > 0) x += half_size(holes[k - 1]).x + gap + a;
            holes[k].at = DPT{typed(x), 0};
        }
        const double mid = typed(x / 2);
        for (PlateHole& h : holes) h.at.x = typed(h.at.x - mid);
    }
    j.holes = holes;
    const double rim = typed(D * j.rim);
    if (j.round) {
        double far = 0;
        for (const PlateHole& h : j.holes) far = std::max(far, reach_from_centre(h));
        j.R = typed(far + rim);
    } else {
        double fx = 0, fy = 0;
        for (const PlateHole& h : j.holes) {
            const DPT s = half_size(h);
            fx = std::max(fx, std::fabs(h.at.x) + s.x);
            fy = std::max(fy, std::fabs(h.at.y) + s.y);
        }
        j.hw = typed(fx + rim);
        j.hh = typed(fy + rim);
    }
    j.turn = seeded::pick_int(rng, 0, 2) == 0 ? 0 : seeded::pick_on_grid(rng, 0, 360, 3);
    switch (seeded::pick_int(rng, 0, 2)) {
    case 0: j.at = {0, 0}; break;
    case 1: j.at = {seeded::pick_on_grid(rng, -50, 50, 3), seeded::pick_on_grid(rng, -50, 50, 3)}; break;
    default: j.at = {seeded::pick_on_grid(rng, -2000, 2000, 3), seeded::pick_on_grid(rng, -2000, 2000, 3)}; break;
    }
    j.ratio = seeded::pick_on_grid(rng, 0.1, 1.0, 2);
    j.hatch = seeded::pick_on_grid(rng, 0, 90, 2);
    return j;
}

std::string describe(const PlateJob& j) {
    static const char* kinds[] = {"circle", "square", "rounded square", "oval"};
    char b[400];
    std::string t;
    if (j.round)
        std::snprintf(b, sizeof b, "plate %d: disc r %.17g", j.index, j.R);
    else
        std::snprintf(b, sizeof b, "plate %d: rectangle %.17g x %.17g", j.index, 2 * j.hw, 2 * j.hh);
    t = b;
    std::snprintf(b, sizeof b, ", turned %.17g, at %.17g, %.17g; holes %s, %.17g tool widths apart, %.17g from the rim; "
                  "tool %.17g, stepover %.17g, angle %.17g", j.turn, j.at.x, j.at.y, j.row ? "in a row" : "scattered",
                  j.gap, j.rim, j.dia, j.ratio, j.hatch);
    t += b;
    for (const PlateHole& h : j.holes) {
        std::snprintf(b, sizeof b, "; %s %.17g x %.17g corner %.17g at %.17g, %.17g", kinds[static_cast<int>(h.kind)],
                      h.kind == HoleKind::Oval ? h.len : h.w, h.w, h.rc, h.at.x, h.at.y);
        t += b;
    }
    return t;
}

// An oval of two half circles and two lines along x.
void draw_oval(EHEAD* list, DPT c, double len, double w) {
    const double r = w / 2, a = len / 2 - r;
    PNODE* p = new_pline_at(list, DPT{c.x - a, c.y - r});
    CREAT_SET_PLINE(p, (DPT{c.x + a, c.y - r}));
    CREAT_SET_PARC(p, ET_ARC_CCW, (DPT{c.x + a, c.y + r}), (DPT{c.x + a, c.y}));
    CREAT_SET_PLINE(p, (DPT{c.x - a, c.y + r}));
    CREAT_SET_PARC(p, ET_ARC_CCW, (DPT{c.x - a, c.y - r}), (DPT{c.x - a, c.y}));
    p->flags |= EF_CLOSED;
}

void draw_plate(const PlateJob& j) {
    ehead_free(&draw_list);
    EHEAD own;
    ehead_init(&own);
    if (j.round)
        new_circle_xy(&own, 0, 0, j.R);
    else
        rounded_rect(&own, {0, 0}, j.hw, j.hh, 0, false);
    for (const PlateHole& h : j.holes) {
        switch (h.kind) {
        case HoleKind::Circle: new_circle_xy(&own, h.at.x, h.at.y, h.w / 2); break;
        case HoleKind::Square: rounded_rect(&own, h.at, h.w / 2, h.w / 2, 0, false); break;
        case HoleKind::Rounded: rounded_rect(&own, h.at, h.w / 2, h.w / 2, h.rc, false); break;
        default: draw_oval(&own, h.at, h.len, h.w); break;
        }
    }
    measure_all(&own);
    if (j.turn != 0 || j.at.x != 0 || j.at.y != 0) {
        XFORM x;
        build_xform(j.at.x, j.at.y, 1, 1, j.turn * kRad, &x);
        xform_ehead(&own, &x, 0, 0.0);
        measure_all(&own);
    }
    ehead_splice(&draw_list, &own);
}

// A gap within a hair of the tool's width: the groove there may be said
// too narrow.
bool hair_gap(double g) { return std::fabs(g - 1) <= 2e-5; }

struct PlateOutcome {
    std::string faults;
    int narrow = -1, guard = -1, given_up = -1;
};

PlateOutcome run_plate_pocket(const PlateJob& j, Pocket kind) {
    PlateOutcome o;
    double box[4];
    oracle::bounds(oracle::boundary_of(draw_list), box);
    const double cell = std::max(j.dia / 4, std::sqrt((box[2] - box[0]) * (box[3] - box[1]) / 4e5));
    const tpcheck::PocketRun p =
        tpcheck::pocket_drawing(kind, j.dia, j.ratio, j.hatch * kRad, cell, std::max(0.005, 0.005 * j.dia));
    o.narrow = p.narrow;
    o.guard = p.guard;
    o.given_up = p.given_up;
    std::string& t = o.faults;
    const bool hair = hair_gap(j.gap) || hair_gap(j.rim);
    const double keep = j.dia / 2 - (hair ? 1.5e-5 : 1e-6);
    if (p.rep.outside > 0 || p.rep.min_wall < keep)
        add(&t, "cut %.3g into the part (%g too close, %g outside)", keep - p.rep.min_wall, p.rep.too_close,
            p.rep.outside);
    if (p.off.count > 0) add(&t, "%g arc moves off their circle, by %.3g", p.off.count, p.off.worst);
    const bool said = p.narrow >= 1 || p.given_up >= 1 || p.guard >= 1;
    if (p.rep.uncovered_deep > 0 && !said)
        add(&t, "%g of %g reachable points uncut where the tool enters", p.rep.uncovered_deep, p.rep.reachable);
    else if (p.rep.uncovered > 0 && !said && !p.refused)
        add(&t, "%g of %g reachable points left without a word", p.rep.uncovered, p.rep.reachable);
    if (p.narrow >= 0 && !hair) add(&t, "said %g too narrow", p.narrow);
    if (p.guard >= 0) add(&t, "the last look took %g moves out", p.guard);
    if (p.result != 0 && !said && !p.refused) add(&t, "result %g", p.result);
    return o;
}

// The plates of the given indices, each through one pocket, without a
// fault and without a move the last look had to take out.
void plates_pass(std::initializer_list<int> indices, Pocket kind) {
    for (int index : indices) {
        const PlateJob j = random_plate(index);
        SCOPED_TRACE(describe(j));
        draw_plate(j);
        EXPECT_EQ(run_plate_pocket(j, kind).faults, "");
    }
}

}  // namespace

// MV_PLATE_RUNS plates from MV_PLATE_FIRST (by default plates 0-5), each
// through the ring and the zigzag pocket; MV_BAND_QUIET=1 prints each
// failure as one line and checks the count at the end, and MV_BAND_OPS
// picks the pockets (R, Z).  The count of pockets whose last look took a
// move out is printed: each is a fault of the pocket to trace.
//
// Run by hand over plates 0-3199 (6,400 pockets), a few hundred plates a
// process.
TEST_F(BandProperty, SeededPlatesWithHolesKeepOffTheWallsAndCutOrSay) {
    const int runs = seeded::env_count("MV_PLATE_RUNS", 6);
    const int first = seeded::env_count("MV_PLATE_FIRST", 0);
    const bool quiet = seeded::env_count("MV_BAND_QUIET", 0) != 0;
    const char* pick = std::getenv("MV_BAND_OPS");
    const std::string ops_text = pick && *pick ? pick : "RZ";
    int failed = 0, cuts = 0, said = 0, guarded = 0, given_up = 0;
    for (int i = first; i < first + runs; ++i) {
        const PlateJob j = random_plate(i);
        draw_plate(j);
        for (Pocket kind : {Pocket::Ring, Pocket::Zigzag}) {
            if (ops_text.find(kind == Pocket::Ring ? 'R' : 'Z') == std::string::npos) continue;
            ++cuts;
            const PlateOutcome o = run_plate_pocket(j, kind);
            said += o.narrow >= 1;
            guarded += o.guard >= 1;
            given_up += o.given_up >= 1;
            if (o.faults.empty()) continue;
            ++failed;
            const std::string line = std::string(tpcheck::name_of(kind)) + ": " + o.faults.substr(2);
            if (quiet)
                std::printf("FAIL %s\n  %s\n", line.c_str(), describe(j).c_str());
            else
                ADD_FAILURE() << line << "\n  " << describe(j);
        }
    }
    std::printf("%d pockets of %d plates, %d said too narrow, %d said given up, the last look fired on %d: %d failed\n",
                cuts, runs, said, given_up, guarded, failed);
    if (quiet) {
        EXPECT_EQ(failed, 0);
    }
}

// Plates whose holes lie a tool width to a hair (1e-5) from each other or
// from the rim, and an oval or a rounded hole's end of half a turn in
// reach: where the grown outlines meet, the weld put a vertex a hair off
// such an arc onto it, and the arc kept its radius and swung its centre
// along its chord by the root of the radius times the hair (2e-3 mm on a
// radius of 5 mm for 5e-7).  The ring, or the zigzag's pass round its
// region, came that much nearer the hole than the tool's radius, and the
// pockets' last look took the moves out.
TEST_F(BandProperty, PlatesWithHolesAToolWidthApartToAHairKeepTheRadiusRoundTheirEnds) {
    plates_pass({592, 887}, Pocket::Ring);
    plates_pass({61, 313, 2499}, Pocket::Zigzag);
}

// A disc with square holes in a row, the outer ones near enough the rim
// that the shrunk rim takes them in: at some level the middle holes grown
// by the stepover stand level with the sides the rim runs along round the
// outer ones, and the island tree's scan through their lowest and highest
// points crossed the rim's outline once.  The holes were taken for regions
// of their own, the rings ran through them and were cut inside them, and
// the pockets' last look took 117 moves out.
TEST_F(BandProperty, GrownHolesLevelWithTheSidesRoundTheirNeighboursStayIslands) {
    plates_pass({1171}, Pocket::Ring);
}

// Plates whose ring links run on along the line of a hole's side, beyond
// its end by the tool's radius: the lines meet nowhere, but the signs of
// the products that tell a crossing were rounding on both, the last look
// read the link as crossing the side and took it out.
TEST_F(BandProperty, LinksRunningOnAlongAHolesSideAreNoCrossing) {
    plates_pass({250, 582, 898}, Pocket::Ring);
}
