// Seeded plates with holes carved by the corner lift: a round or a
// rectangular plate with a row of two to six holes (circles, squares, squares
// turned on a corner, rounded squares, slots lying and standing, D shapes,
// polygons of 5 to 12 sides, keyholes and washers: a round hole with an
// island in it, a disc, a diamond or a polygon, against the hole's wall or
// round its middle), each hole apart from the next and the end ones (and on
// a rectangle the tallest) from the rim by a designed gap: touching (0),
// 1e-7, 1e-6, 1e-5 or an ordinary distance.  Sizes typed to a thousandth of
// a millimetre, the shapes the program's own entities (a round hole a circle
// or a closed polyline of two half arcs, as drawings hold them), turned by
// the program's transform and moved out to 2000 mm.
//
// Each plate is carved with a 90 or a 60 degree tool 1.5 or 3 deep, inward,
// one pass, no overcut, its flat bottoms cleared by rings and by rows.
// Every move below the surface is judged exactly against the drawn walls
// (tests/support/vcarve_check.h): inside the plate, outside every hole (in
// an island where there is one), and no nearer a wall than the cone's
// reach at its depth, less the carving's chord tolerance.  Nothing is
// taken out of the path by a last look, and nothing is said of moves
// taken out.
//
// MV_VCARVE_PLATES sets how many plates, MV_VCARVE_FROM the first one's
// number (to run a failing plate again by itself).
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/transform.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/msg_said.h"
#include "tests/support/pocket_case.h"
#include "tests/support/seeded_pick.h"
#include "tests/support/toolpath_pocket.h"
#include "tests/support/vcarve_check.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_clear.h"
#include "toolpath/vcarve_run.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The message that tells of moves a last look took out of the path.
constexpr int kMovesTakenOut = 4094;

enum class Kind { Circle, Square, Diamond, Rounded, Slot, D, Polygon, Keyhole, Washer };
const char* const kKindNames[] = {"circle", "square", "diamond", "rounded square", "slot",
                                  "D",      "polygon", "keyhole", "washer"};
enum class Island { Middle, Disc, Diamond, Polygon };
const char* const kIslandNames[] = {"disc round its middle", "disc", "diamond", "polygon"};

// A hole of the row, its centre on the x axis.
struct Hole {
    Kind kind = Kind::Circle;
    double cx = 0;
    double left = 0, right = 0;  // from the centre to its leftmost and rightmost points, on the axis
    double top = 0;              // from the axis to its highest point (as far to its lowest)
    double r = 0;                // radius: circle, D, keyhole, washer; polygon's corners
    double a = 0;                // square's half side, diamond's half diagonal, slot's half length between
                                 // its ends' centres, D's flat from the centre, keyhole's neck length
    double w = 0;                // slot's and keyhole neck's half width, rounded square's corner
    int n = 0;                   // polygon's sides
    double phase = 0;            // polygon's first corner
    int dir = 1;                 // D's flat, keyhole's neck: to the right (1) or left (-1)
    bool upright = false;        // a standing slot
    bool arcs = false;           // a round hole drawn as a polyline of two half arcs
    Island island = Island::Middle;
    double gap = 0;              // the island's from the hole's wall
    double turn = 0;             // the island's direction from the middle
    double ri = 0;               // the island disc's radius
    int in = 0;                  // the island polygon's sides
    // Round on the side (1 right, -1 left) where it may touch a round rim
    // from inside.
    bool round_on(int side) const {
        switch (kind) {
        case Kind::Circle:
        case Kind::Washer:
        case Kind::Keyhole: return true;
        case Kind::Slot: return !upright;
        case Kind::D: return side != dir;
        default: return false;
        }
    }
};

struct Plate {
    int index = 0;
    bool round = false;
    bool rim_arcs = false;
    DPT rim_at{0, 0};
    double R = 0;                    // a round rim's radius
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // a rectangle's sides
    double gl = 0, gr = 0, gb = 0, gt = 0;  // the designed gaps to the rim (-1: none designed)
    std::vector<Hole> holes;
    std::vector<double> gaps;        // between each hole and the next
    double turn = 0;                 // degrees
    DPT at{0, 0};
    double tip = 90, depth = 1.5, clear_step = 1.5;
};

double designed_gap(seeded::Rng& rng) {
    static const double kGaps[] = {0, 1e-7, 1e-6, 1e-5};
    const int k = seeded::pick_int(rng, 0, 5);
    return k < 4 ? kGaps[k] : seeded::pick_on_grid(rng, 0.05, 3, 3);
}

// Polygon corners: n of them on radius r round c, the first at phase.
std::vector<DPT> corners(DPT c, double r, int n, double phase) {
    std::vector<DPT> v;
    for (int k = 0; k < n; ++k) {
        const double t = phase + 2 * kPi * k / n;
        v.push_back(DPT{c.x + r * std::cos(t), c.y + r * std::sin(t)});
    }
    return v;
}

Hole pick_hole(seeded::Rng& rng) {
    Hole h;
    h.kind = static_cast<Kind>(seeded::pick_int(rng, 0, 8));
    switch (h.kind) {
    case Kind::Circle:
        h.r = seeded::pick_on_grid(rng, 0.5, 8, 3);
        h.arcs = seeded::pick_int(rng, 0, 2) == 0;
        h.left = h.right = h.top = h.r;
        break;
    case Kind::Square:
    case Kind::Diamond:
        h.a = seeded::pick_on_grid(rng, 0.5, 7, 3);
        h.left = h.right = h.top = h.a;
        break;
    case Kind::Rounded:
        h.a = seeded::pick_on_grid(rng, 1, 7, 3);
        h.w = seeded::pick_on_grid(rng, 0.05, 0.9, 2) * h.a;
        h.w = std::round(h.w * 1e3) / 1e3;
        h.left = h.right = h.top = h.a;
        break;
    case Kind::Slot:
        h.w = seeded::pick_on_grid(rng, 0.5, 4, 3);
        h.a = seeded::pick_on_grid(rng, 0.5, 8, 3);
        h.upright = seeded::pick_int(rng, 0, 2) == 0;
        h.left = h.right = h.upright ? h.w : h.a + h.w;
        h.top = h.upright ? h.a + h.w : h.w;
        break;
    case Kind::D:
        h.r = seeded::pick_on_grid(rng, 1, 8, 3);
        h.a = std::round(seeded::pick_on_grid(rng, 0.2, 0.8, 2) * h.r * 1e3) / 1e3;
        h.dir = seeded::pick_int(rng, 0, 1) ? 1 : -1;
        h.right = h.dir > 0 ? h.a : h.r;
        h.left = h.dir > 0 ? h.r : h.a;
        h.top = h.r;
        break;
    case Kind::Polygon: {
        h.r = seeded::pick_on_grid(rng, 1, 8, 3);
        h.n = seeded::pick_int(rng, 5, 12);
        h.phase = seeded::pick_int(rng, 0, 1) ? 0 : kPi / h.n;
        double lo = 0, hi = 0, top = 0;
        for (DPT p : corners({0, 0}, h.r, h.n, h.phase)) {
            lo = std::min(lo, p.x);
            hi = std::max(hi, p.x);
            top = std::max(top, std::fabs(p.y));
        }
        h.left = -lo, h.right = hi, h.top = top;
        break;
    }
    case Kind::Keyhole:
        h.r = seeded::pick_on_grid(rng, 1.5, 7, 3);
        h.w = std::round(seeded::pick_on_grid(rng, 0.2, 0.6, 2) * h.r * 1e3) / 1e3;
        h.a = seeded::pick_on_grid(rng, 0.5, 8, 3);
        h.dir = seeded::pick_int(rng, 0, 1) ? 1 : -1;
        {
            const double s = std::sqrt(h.r * h.r - h.w * h.w);
            (h.dir > 0 ? h.right : h.left) = s + h.a + h.w;
            (h.dir > 0 ? h.left : h.right) = h.r;
        }
        h.top = h.r;
        break;
    case Kind::Washer:
        h.r = seeded::pick_on_grid(rng, 2, 9, 3);
        h.arcs = seeded::pick_int(rng, 0, 2) == 0;
        h.island = static_cast<Island>(seeded::pick_int(rng, 0, 3));
        do h.gap = designed_gap(rng);
        while (h.island == Island::Middle && h.gap == 0);
        if (h.gap > 0.4 * h.r) h.gap = std::round(0.4 * h.r * 1e3) / 1e3;
        h.turn = seeded::pick_int(rng, 0, 1) ? 0.5 * kPi * seeded::pick_int(rng, 0, 3)
                                             : seeded::pick_on_grid(rng, 0, 360, 3) * kPi / 180;
        h.ri = std::round(seeded::pick_on_grid(rng, 0.3, 0.55, 2) * h.r * 1e3) / 1e3;
        h.in = seeded::pick_int(rng, 5, 8);
        h.left = h.right = h.top = h.r;
        break;
    }
    return h;
}

// A round outline: a circle, or a closed polyline of two half arcs from
// the angle `from`.
void draw_round(EHEAD* list, DPT c, double r, bool arcs, double from = 0) {
    if (!arcs) {
        new_circle(list, c, r);
        return;
    }
    const DPT p{c.x + r * std::cos(from), c.y + r * std::sin(from)}, q{2 * c.x - p.x, 2 * c.y - p.y};
    PNODE* pl = new_pline_at(list, p);
    CREAT_SET_PARC(pl, ET_ARC_CCW, q, c);
    CREAT_SET_PARC(pl, ET_ARC_CCW, p, c);
    pl->flags |= EF_CLOSED;
}

void draw_polygon(EHEAD* list, const std::vector<DPT>& pts) {
    PNODE* p = new_pline_at(list, pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) CREAT_SET_PLINE(p, pts[i]);
    CREAT_SET_PLINE(p, pts[0]);
    p->flags |= EF_CLOSED;
}

void draw_hole(EHEAD* list, const Hole& h) {
    const DPT c{h.cx, 0};
    switch (h.kind) {
    case Kind::Circle: draw_round(list, c, h.r, h.arcs, kPi / 2); break;
    case Kind::Square:
        draw_polygon(list, {{c.x - h.a, -h.a}, {c.x + h.a, -h.a}, {c.x + h.a, h.a}, {c.x - h.a, h.a}});
        break;
    case Kind::Diamond: draw_polygon(list, {{c.x + h.a, 0}, {c.x, h.a}, {c.x - h.a, 0}, {c.x, -h.a}}); break;
    case Kind::Rounded: {
        const double a = h.a, rc = h.w, x0 = c.x - a, x1 = c.x + a, y0 = -a, y1 = a;
        PNODE* p = new_pline_at(list, DPT{x0 + rc, y0});
        CREAT_SET_PLINE(p, (DPT{x1 - rc, y0}));
        CREAT_SET_PARC(p, ET_ARC_CCW, (DPT{x1, y0 + rc}), (DPT{x1 - rc, y0 + rc}));
        CREAT_SET_PLINE(p, (DPT{x1, y1 - rc}));
        CREAT_SET_PARC(p, ET_ARC_CCW, (DPT{x1 - rc, y1}), (DPT{x1 - rc, y1 - rc}));
        CREAT_SET_PLINE(p, (DPT{x0 + rc, y1}));
        CREAT_SET_PARC(p, ET_ARC_CCW, (DPT{x0, y1 - rc}), (DPT{x0 + rc, y1 - rc}));
        CREAT_SET_PLINE(p, (DPT{x0, y0 + rc}));
        CREAT_SET_PARC(p, ET_ARC_CCW, (DPT{x0 + rc, y0}), (DPT{x0 + rc, y0 + rc}));
        p->flags |= EF_CLOSED;
        break;
    }
    case Kind::Slot: {
        // Its ends' centres a and b, half width w; round ends, sides straight.
        const DPT a = h.upright ? DPT{c.x, -h.a} : DPT{c.x - h.a, 0}, b = h.upright ? DPT{c.x, h.a} : DPT{c.x + h.a, 0};
        const DPT n = h.upright ? DPT{-1, 0} : DPT{0, 1};
        const DPT p1{a.x - h.w * n.x, a.y - h.w * n.y}, p2{b.x - h.w * n.x, b.y - h.w * n.y};
        const DPT p3{b.x + h.w * n.x, b.y + h.w * n.y}, p4{a.x + h.w * n.x, a.y + h.w * n.y};
        PNODE* p = new_pline_at(list, p1);
        CREAT_SET_PLINE(p, p2);
        CREAT_SET_PARC(p, ET_ARC_CCW, p3, b);
        CREAT_SET_PLINE(p, p4);
        CREAT_SET_PARC(p, ET_ARC_CCW, p1, a);
        p->flags |= EF_CLOSED;
        break;
    }
    case Kind::D: {
        // The flat at h.a from the centre, the round side an arc about it.
        const double s = std::sqrt(h.r * h.r - h.a * h.a), x = c.x + h.dir * h.a;
        const DPT lo{x, -h.dir * s}, hi{x, h.dir * s};
        PNODE* p = new_pline_at(list, lo);
        CREAT_SET_PLINE(p, hi);
        CREAT_SET_PARC(p, ET_ARC_CCW, lo, c);
        p->flags |= EF_CLOSED;
        break;
    }
    case Kind::Polygon: draw_polygon(list, corners(c, h.r, h.n, h.phase)); break;
    case Kind::Keyhole: {
        // The round hole, its neck of half width w leaving towards dir and
        // ending round.
        const double s = std::sqrt(h.r * h.r - h.w * h.w), L = s + h.a, d = h.dir;
        const int ccw = d > 0 ? ET_ARC_CCW : ET_ARC_CW;
        const DPT jb{c.x + d * s, -h.w}, eb{c.x + d * L, -h.w}, et{c.x + d * L, h.w}, jt{c.x + d * s, h.w};
        PNODE* p = new_pline_at(list, jb);
        CREAT_SET_PLINE(p, eb);
        CREAT_SET_PARC(p, ccw, et, (DPT{c.x + d * L, 0}));
        CREAT_SET_PLINE(p, jt);
        CREAT_SET_PARC(p, ccw, jb, c);
        p->flags |= EF_CLOSED;
        break;
    }
    case Kind::Washer: {
        draw_round(list, c, h.r, h.arcs, h.turn + kPi);
        const DPT u{std::cos(h.turn), std::sin(h.turn)};
        const double reach = h.r - h.gap;
        switch (h.island) {
        case Island::Middle: new_circle(list, c, reach); break;
        case Island::Disc: {
            const double k = reach - h.ri;
            draw_round(list, DPT{c.x + k * u.x, c.y + k * u.y}, h.ri, h.arcs, h.turn);
            break;
        }
        case Island::Diamond: draw_polygon(list, corners(c, reach, 4, h.turn)); break;
        case Island::Polygon: draw_polygon(list, corners(c, reach, h.in, h.turn)); break;
        }
        break;
    }
    }
}

// The farthest point of a hole from p, from its outline densified.
double farthest(const Hole& h, DPT p) {
    EHEAD one;
    ehead_init(&one);
    draw_hole(&one, h);
    double far = 0;
    for (DPT q : oracle::densify(oracle::boundary_of(one), 0.01)) far = std::max(far, std::hypot(q.x - p.x, q.y - p.y));
    ehead_free(&one);
    return far;
}

// Plate k: its holes laid out along the axis the designed gaps apart, its
// rim round them; false when a round rim would cut a hole in the middle.
bool lay_out(seeded::Rng& rng, Plate* j) {
    const int n = seeded::pick_int(rng, 2, 6);
    j->holes.clear();
    j->gaps.clear();
    double x = 0;
    for (int k = 0; k < n; ++k) {
        Hole h = pick_hole(rng);
        if (k > 0) {
            const double g = designed_gap(rng);
            j->gaps.push_back(g);
            x += g;
        }
        h.cx = x + h.left;
        x = h.cx + h.right;
        j->holes.push_back(h);
    }
    const Hole &first = j->holes.front(), &last = j->holes.back();
    const double xl = first.cx - first.left, xr = last.cx + last.right;
    j->round = seeded::pick_int(rng, 0, 1) == 0;
    j->gl = designed_gap(rng);
    j->gr = designed_gap(rng);
    if (j->round) {
        // A disc on the axis through the two ends' outer points, the
        // designed gaps off them where the end holes are round there.
        if (!first.round_on(-1)) j->gl = seeded::pick_on_grid(rng, 0.5, 3, 3);
        if (!last.round_on(1)) j->gr = seeded::pick_on_grid(rng, 0.5, 3, 3);
        j->rim_arcs = seeded::pick_int(rng, 0, 2) == 0;
        j->rim_at = DPT{(xl - j->gl + xr + j->gr) / 2, 0};
        j->R = (xr + j->gr - xl + j->gl) / 2;
        j->gb = j->gt = -1;
        for (size_t k = 0; k < j->holes.size(); ++k) {
            const Hole& h = j->holes[k];
            const bool end_round = (k == 0 && h.round_on(-1)) || (k + 1 == j->holes.size() && h.round_on(1));
            if (end_round) continue;
            if (farthest(h, j->rim_at) > j->R - 0.05) return false;
        }
    } else {
        double top = 0;
        for (const Hole& h : j->holes) top = std::max(top, h.top);
        j->gb = designed_gap(rng);
        j->gt = designed_gap(rng);
        j->x0 = xl - j->gl, j->x1 = xr + j->gr, j->y0 = -top - j->gb, j->y1 = top + j->gt;
    }
    return true;
}

Plate plate(int index) {
    seeded::Rng rng(static_cast<unsigned>(15485863u * static_cast<unsigned>(index) + 101));
    Plate j;
    j.index = index;
    // A round rim that would cut a hole in the middle of the row: the
    // row drawn again.
    while (!lay_out(rng, &j)) {
    }
    j.turn = seeded::pick_int(rng, 0, 2) == 0 ? 0 : seeded::pick_on_grid(rng, 0, 360, 3);
    switch (seeded::pick_int(rng, 0, 2)) {
    case 0: break;
    case 1: j.at = {seeded::pick_on_grid(rng, -50, 50, 3), seeded::pick_on_grid(rng, -50, 50, 3)}; break;
    default: j.at = {seeded::pick_on_grid(rng, -2000, 2000, 3), seeded::pick_on_grid(rng, -2000, 2000, 3)}; break;
    }
    j.tip = seeded::pick_int(rng, 0, 1) ? 90 : 60;
    j.depth = seeded::pick_int(rng, 0, 1) ? 1.5 : 3;
    static const double kSteps[] = {0.5, 1, 1.5};
    j.clear_step = kSteps[seeded::pick_int(rng, 0, 2)];
    return j;
}

std::string describe(const Plate& j) {
    char b[400];
    std::string t;
    if (j.round)
        std::snprintf(b, sizeof b, "plate %d: disc r %.17g about (%.17g, 0)%s, gaps to the rim %.17g left, %.17g right",
                      j.index, j.R, j.rim_at.x, j.rim_arcs ? " of two arcs" : "", j.gl, j.gr);
    else
        std::snprintf(b, sizeof b,
                      "plate %d: rectangle (%.17g, %.17g)-(%.17g, %.17g), gaps to the rim %.17g left, %.17g right, "
                      "%.17g below, %.17g above",
                      j.index, j.x0, j.y0, j.x1, j.y1, j.gl, j.gr, j.gb, j.gt);
    t = b;
    std::snprintf(b, sizeof b, "; turned %.17g degrees, moved (%.17g, %.17g); tip %g, depth %g, clearing step %g",
                  j.turn, j.at.x, j.at.y, j.tip, j.depth, j.clear_step);
    t += b;
    for (size_t k = 0; k < j.holes.size(); ++k) {
        const Hole& h = j.holes[k];
        if (k > 0) {
            std::snprintf(b, sizeof b, "; gap %.17g", j.gaps[k - 1]);
            t += b;
        }
        std::snprintf(b, sizeof b, "; %s at %.17g (r %.17g, a %.17g, w %.17g, n %d, dir %d%s%s)", kKindNames[static_cast<int>(h.kind)],
                      h.cx, h.r, h.a, h.w, h.n, h.dir, h.upright ? ", standing" : "", h.arcs ? ", of arcs" : "");
        t += b;
        if (h.kind == Kind::Washer) {
            std::snprintf(b, sizeof b, " with a %s %.17g from its wall, turned %.17g, r %.17g, %d sides",
                          kIslandNames[static_cast<int>(h.island)], h.gap, h.turn, h.ri, h.in);
            t += b;
        }
    }
    return t;
}

// The plate into draw_list: the rim, then the holes, placed by the
// program's transform.
void draw_plate(const Plate& j) {
    if (j.round)
        draw_round(&draw_list, j.rim_at, j.R, j.rim_arcs, kPi / 2);
    else
        draw_polygon(&draw_list, {{j.x0, j.y0}, {j.x1, j.y0}, {j.x1, j.y1}, {j.x0, j.y1}});
    for (const Hole& h : j.holes) draw_hole(&draw_list, h);
    for (ENODE* e = draw_list.first; e; e = e->next) measure_entity(e);
    if (j.turn != 0 || j.at.x != 0 || j.at.y != 0) {
        XFORM x;
        build_xform(j.at.x, j.at.y, 1, 1, j.turn * kPi / 180, &x);
        xform_ehead(&draw_list, &x, 0, 0.0);
        for (ENODE* e = draw_list.first; e; e = e->next) measure_entity(e);
    }
}

// The tip angle the run's dialog is answered with.
double g_tip = 90;

class VCarvePlateProperty : public tpcheck::PocketCase {
protected:
    void SetUp() override {
        PocketCase::SetUp();
        z_work_plane = 0;
        cut_feed = 100;
        cut_plunge_feed = 50;
        tool_table.LoadText("[MM]\n1/8/100/50/18000/90/\n");
        cur_tool = 1;
        set_folders(program_, work_.path().toStdString());
    }
    void TearDown() override {
        lift_dialog_runner = nullptr;
        set_folders(program_, kept_work_);
        PocketCase::TearDown();
    }

public:
    // The run over the whole drawing: inward, one pass, no overcut, the
    // flat bottoms cleared by rows (1) or rings (2).
    static int carve(const Plate& j, int clear_mode) {
        tpcheck::select_drawing();
        g_tip = j.tip;
        lift_tip_angle = j.tip;
        lift_max_depth = j.depth;
        lift_clear_mode = clear_mode;
        lift_clear_step = j.clear_step;
        lift_multi_on = 0;
        lift_multi_step = 0;
        lift_angle_by_length = 0;
        lift_outward = 0;
        lift_overcut_on = 0;
        lift_twice = 0;
        lift_dialog_runner = [](LiftDialogValues& v) {
            v.tip_angle = g_tip;
            return 1;
        };
        return run_corner_lift(&draw_list, nullptr);
    }

protected:
    // The ring clearing writes its trace list into the working folder:
    // each case has its own.
    QTemporaryDir work_;
    std::string program_ = program_folder();
    std::string kept_work_ = working_folder();
};

// Plate k carved and judged, cleared by rings and by rows: how many of the
// two carvings failed.
int carve_and_judge(int k, int* runs, long* moves) {
    const Plate j = plate(k);
    int failed = 0;
    for (int mode : {2, 1}) {
        SCOPED_TRACE(testing::Message() << describe(j) << "; cleared by " << (mode == 2 ? "rings" : "rows"));
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        draw_plate(j);
        const oracle::Boundary walls = oracle::boundary_of(draw_list);
        const int result = VCarvePlateProperty::carve(j, mode);
        ++*runs;
        const vcheck::ConeJudgement cut = vcheck::judge_cones(cut_list, prog_origin, walls, lift_chord_tol());
        *moves += cut.moves;
        const int said = said::times_said(kMovesTakenOut);
        failed += result != 0 || cut.moves == 0 || cut.outside != 0 || cut.near != 0 || said != 0 ||
                  lift_clear_guard_moves != 0;
        EXPECT_EQ(result, 0);
        EXPECT_GT(cut.moves, 0) << "nothing carved";
        EXPECT_EQ(cut.outside, 0) << cut.what;
        EXPECT_EQ(cut.near, 0) << cut.what << " (worst " << cut.worst << ")";
        EXPECT_EQ(said, 0) << "moves taken out of the path were said";
        EXPECT_EQ(lift_clear_guard_moves, 0) << "moves taken out of the clearing";
    }
    return failed;
}

}  // namespace

TEST_F(VCarvePlateProperty, EveryMoveOfACarvedPlateKeepsInsideItAndItsConeOffTheWalls) {
    const int plates = seeded::env_count("MV_VCARVE_PLATES", 40);
    const int from = seeded::env_count("MV_VCARVE_FROM", 0);
    int runs = 0, failed = 0, touching = 0;
    long moves = 0;
    for (int k = from; k < from + plates; ++k) {
        const Plate j = plate(k);
        bool touches = j.gl < 1e-5 || j.gr < 1e-5 || (j.gb >= 0 && j.gb < 1e-5) || (j.gt >= 0 && j.gt < 1e-5);
        for (double g : j.gaps) touches = touches || g < 1e-5;
        touching += touches;
        failed += carve_and_judge(k, &runs, &moves);
    }
    std::printf("%d plates from %d (%d with a gap under 1e-5), %d carvings, %ld moves below the surface judged, %d "
                "carvings failed\n",
                plates, from, touching, runs, moves, failed);
}

// Plates that once failed, carved again whatever the run's count.
// 365: a rectangle with a keyhole, a washer (a round hole r 6.745 whose
// disc island lies 1e-7 inside it all round) and a slot, carved 60 degrees
// 1.5 deep; a move between the washer and the top edge came 3.8e-8 nearer
// the wall than the cone's reach less the chord tolerance.
TEST_F(VCarvePlateProperty, PlatesThatOnceFailedKeepInsideAndOffTheWalls) {
    int runs = 0;
    long moves = 0;
    for (int k : {365}) carve_and_judge(k, &runs, &moves);
}
