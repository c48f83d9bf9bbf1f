// The isometric simulation: the toolpath in three dimensions over the
// drawing laid flat at height 0, in the projected coordinates as world
// coordinates of the view.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/transform.h"
#include "toolpath/cutdraw.h"
#include "toolpath/sim.h"
#include "toolpath/sim_internal.h"
#include "toolpath/tooltable.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/primitives.h"
#include "view/render.h"
#include "view/view_hist.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
// The 3-D rapid some lists carry: a move to the record's to point.
constexpr uint32_t kRapid3d = 30;
// Block members nested deeper than this are not drawn (a damaged drawing
// may refer a block to itself).
constexpr int kMaxNesting = 32;

// Shorthand for the playback state shared with the plane view; changes made through it here are
// seen by the panel and the replay code too.
SimState& S() { return sim_state; }

double xy_len(DPT a, DPT b) { return pt_dist(a, b); }

// The length in space, for the moves that change x, y and z at once; the level moves use xy_len.
double len3(const DPT3& a, const DPT3& b) {
    return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
}

}  // namespace

// The chord count grows with the radius in pixels and with the sweep in whole degrees. With r = 40
// and 0.5 mm per pixel the radius is 80 pixels, so a full turn gets 80 / 4 + 24 = 44 chords and a
// quarter turn 44 * 90 / 360 = 11. A clockwise sweep is negative and labs drops its sign. The
// result is at least 1, which iso_arc_to needs because it divides by it.
long iso_arc_segments(double r, double sweep) {
    const double unit = mm_per_px_x > 0 ? mm_per_px_x : 1.0;
    const double rd = r / unit;
    // The limit is tested before the cast, since converting a double beyond the range of long is
    // undefined.
    const long r_dev = rd < 1e9 ? static_cast<long>(rd) : 1000000000L;
    const long deg = std::lround(sweep * 180.0 / kPi);
    long n = std::labs((r_dev / 4 + 24) * deg / 360);
    return std::clamp(n, 1L, 100000L);
}

namespace {

// Start and end angles of an arc about centre in the direction of dir (2
// clockwise): a full turn when the end is the start.
double arc_sweep_from(int dir, DPT from, DPT to, DPT centre, double* a1_out) {
    // atan2 stays within half a turn either side of zero, so one added turn is enough to put the
    // angles in order. Clockwise from 0 to 90 degrees the start becomes 360 and the sweep 90 - 360
    // = -270; counter-clockwise from 90 to 0 the end becomes 360 and the sweep is 270. The sign of
    // the result thus carries the direction.
    double a1 = std::atan2(from.y - centre.y, from.x - centre.x);
    double a2 = std::atan2(to.y - centre.y, to.x - centre.x);
    if (dir == 2) {
        if (!(a1 > a2)) a1 += kTwoPi;
    } else if (!(a2 > a1)) {
        a2 += kTwoPi;
    }
    *a1_out = a1;
    return a2 - a1;
}

void iso_draw_list(EHEAD* list, const XFORM* x, int depth, Dc* dc);

void iso_line(DPT p, DPT q, Dc* dc) {
    iso_move_to(p.x, p.y, 0);
    iso_line_to(q.x, q.y, 0, dc);
}

// The points are computed on the arc in its own coordinates and only then sent through x, so a
// mirroring or unevenly scaling transform needs no change of direction or radius here.
void iso_draw_arc(int dir, DPT start, DPT end, DPT centre, const XFORM* x, Dc* dc) {
    const double r = pt_dist(start, centre);
    // Without a radius, or with the end on the centre, there is no angle to measure, and nothing
    // is drawn.
    if (r < 1e-8 || (std::fabs(end.x - centre.x) < 1e-8 && std::fabs(end.y - centre.y) < 1e-8)) return;
    double a1;
    const double sweep = arc_sweep_from(dir, start, end, centre, &a1);
    const double scale = std::sqrt(x->a * x->a + x->b * x->b);
    const double unit = mm_per_px_x > 0 ? mm_per_px_x : 1.0;
    // One turn is split by the radius in pixels after scaling, plus 24: r = 10, scale 2 and 0.5 mm
    // per pixel give 40 + 24 = 64 steps. The 24 keeps tiny arcs round and the divisor above zero.
    double step = kTwoPi / (r * scale / unit + 24);
    if (sweep < 0) step = -step;
    const long n = std::clamp(static_cast<long>(sweep / step), 0L, 100000L);
    DPT p;
    xform_apply_pt(start, x, &p);
    iso_move_to(p.x, p.y, 0);
    for (long k = 1; k <= n; ++k) {
        const double a = a1 + k * step;
        xform_apply_pt(DPT{centre.x + r * std::cos(a), centre.y + r * std::sin(a)}, x, &p);
        iso_line_to(p.x, p.y, 0, dc);
    }
    // The count n is cut down to a whole number, so a last piece shorter than a step may remain;
    // this line closes it exactly at the end point.
    xform_apply_pt(end, x, &p);
    iso_line_to(p.x, p.y, 0, dc);
}

// An affine transform of a Bezier curve equals the curve of its transformed control points, so
// four points are mapped instead of each sample. A curve with one control point is first raised to
// the form with two. The sum flag is 0 because curves of the drawing must not add to the cut
// length.
void iso_curve_xform(const SNODE* s, const XFORM* x, Dc* dc) {
    DPT p0, p1, c1, c2;
    if (s->type == ET_BEZIER3) {
        bezier3_to_bezier4(s->sp, s->ep, s->cp, &c1, &c2);
    } else {
        c1 = s->cp;
        c2 = s->cp2;
    }
    xform_apply_pt(s->sp, x, &p0);
    xform_apply_pt(s->ep, x, &p1);
    xform_apply_pt(c1, x, &c1);
    xform_apply_pt(c2, x, &c2);
    iso_curve_to(p0, p1, c1, c2, 0, 0, dc);
}

// One entity of a polyline or a block through x.  Points get their cross
// marker at the projected point, like everything else at height 0.
void iso_draw_entity(ENODE* e, const XFORM* x, int depth, Dc* dc) {
    // The curve handlers ignore their arguments and read the control points from the entity
    // itself. What trace_entity handles ends here; the switch below sees the remaining types.
    auto sink = seg_sink(
        [&](DPT sp, DPT ep) {
            DPT p, q;
            xform_apply_pt(sp, x, &p);
            xform_apply_pt(ep, x, &q);
            iso_line(p, q, dc);
        },
        [&](int type, DPT sp, DPT ep, DPT cp) { iso_draw_arc(type, sp, ep, cp, x, dc); },
        [&](DPT, DPT, DPT) { iso_curve_xform(as_seg(e), x, dc); },
        [&](DPT, DPT, DPT, DPT) { iso_curve_xform(as_seg(e), x, dc); });
    if (trace_entity(e, sink)) return;
    switch (e->type) {
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        // Start and end are the same point on the right of the circle, which arc_sweep_from turns
        // into a full counter-clockwise turn.
        const DPT p{c->cp.x + c->rad, c->cp.y};
        iso_draw_arc(3, p, p, c->cp, x, dc);
        break;
    }
    case ET_POINT: {
        DPT p;
        xform_apply_pt(as_seg(e)->sp, x, &p);
        double px, py;
        // The marker is drawn in projected coordinates directly, so the pen position in the
        // playback state is left as it was.
        iso_project(p.x, p.y, 0, &px, &py);
        draw_cross_marker(px, py, dc);
        break;
    }
    case ET_PLINE: iso_draw_list(&as_pline(e)->segs, x, depth + 1, dc); break;
    case ET_INSERT: {
        XFORM t;
        // The members need the placement of this insert combined with the transform it is itself
        // drawn through, so nested blocks accumulate their placements level by level.
        insert_xform(as_insert(e), &t);
        xform_concat(&t, x);
        EHEAD members;
        get_block_shapes(as_insert(e)->block, &members);
        iso_draw_list(&members, &t, depth + 1, dc);
        break;
    }
    default: break;
    }
}

void iso_draw_list(EHEAD* list, const XFORM* x, int depth, Dc* dc) {
    if (!list || depth > kMaxNesting) return;
    int i = 0;
    // The walk ends at the count as well as at a null link, so a head that covers just the first
    // part of a longer chain draws just that part.
    for (ENODE* e = list->first; e && i < list->no; e = e->next, ++i) iso_draw_entity(e, x, depth, dc);
}

}  // namespace

// Ten units along x land at (7.07, -4.08), along y at (7.07, 4.08) and along z at (0, 8.17). All
// three axes shrink by the same factor of about 0.816, which is what makes the view isometric.
void iso_project(double x, double y, double z, double* px, double* py) {
    *px = (x + y) * 0.707107;
    *py = (y - x) * 0.408248 + z * 0.816597;
}

// Sets the pen without drawing. The projected point and the point in space must change together:
// lines start from the first, while heights and lengths are taken from the second.
void iso_move_to(double x, double y, double z) {
    iso_project(x, y, z, &S().proj.x, &S().proj.y);
    S().pos = DPT3{x, y, z};
}

void iso_line_to(double x, double y, double z, Dc* dc) {
    DPT q;
    iso_project(x, y, z, &q.x, &q.y);
    draw_line_pen(S().proj.x, S().proj.y, q.x, q.y, dc);
    S().proj = q;
    S().pos = DPT3{x, y, z};
}

// The arc starts at the pen, not at a start point from the record, and stays at height z
// throughout. When the radius is zero or the end lies on the centre it returns with the pen
// unmoved.
void iso_arc_to(int dir, DPT end, DPT centre, double z, Dc* dc) {
    const DPT from{S().pos.x, S().pos.y};
    const double r = pt_dist(from, centre);
    if (r < 1e-8 || std::fabs(end.x - centre.x) + std::fabs(end.y - centre.y) < 1e-6) return;
    double a1;
    const double sweep = arc_sweep_from(dir, from, end, centre, &a1);
    const long n = iso_arc_segments(r, sweep);
    // The chords stop one short of n and the last goes to the given end, so rounding in the sine
    // and cosine does not shift the start of the next move.
    for (long k = 1; k < n; ++k) {
        const double a = a1 + sweep * k / n;
        iso_line_to(centre.x + r * std::cos(a), centre.y + r * std::sin(a), z, dc);
    }
    iso_line_to(end.x, end.y, z, dc);
}

void iso_curve_to(DPT start, DPT end, DPT c1, DPT c2, double z, int sum, Dc* dc) {
    const int k = bezier4_points(start, end, c1, c2, pt_buf);
    // The points are copied out of the shared buffer before drawing, so nothing called while
    // drawing can change them under the loop. A negative count is taken as none.
    const std::vector<DPT> pts(pt_buf, pt_buf + std::max(k, 0));
    if (!pts.empty()) {
        iso_move_to(pts[0].x, pts[0].y, z);
        for (size_t i = 1; i < pts.size(); ++i) {
            iso_line_to(pts[i].x, pts[i].y, z, dc);
            if (sum) S().cut_len += xy_len(pts[i - 1], pts[i]);
        }
    }
    // The pen ends at the exact end point, also when no points were made or the last one was
    // slightly off.
    iso_move_to(end.x, end.y, z);
}

void iso_draw_drawing(EHEAD* list, Dc* dc) {
    if (!list) return;
    XFORM id;
    xform_identity(&id);
    int i = 0;
    for (ENODE* e = list->first; e && i < list->no; e = e->next, ++i) {
        // Layers switched off stay hidden here as in the plan view.
        if (layer_state(e->layer) == LAYER_OFF) continue;
        set_entity_pen(e, DF_DRAW | DF_OWN_COLOR, dc);
        // Points and dimensions of the drawing itself are not drawn.
        if (e->type == ET_POINT || e->type == ET_DIMENSION) continue;
        // The filter above looks at the top level alone: a point inside a block or a polyline
        // still reaches iso_draw_entity and gets its marker.
        iso_draw_entity(e, &id, 0, dc);
    }
}

// Plays one record: 1 when it was drawn, 0 when it merely changed state or was null, -1 when the
// wait was broken off before drawing. sim_step_iso and sim_replay_iso hand this function to the
// shared step and replay code.
int sim_node_iso(CUTNODE* n, int no_wait, Dc* dc) {
    if (!n) return 0;
    SimState& s = S();
    const uint32_t kind = n->kind();
    switch (kind) {
    case CT_ORIGIN:
        iso_move_to(n->d.origin.x, n->d.origin.y, n->d.origin.z);
        sim_show_state();
        // The origin's height is the starting value for the rapid part of a plunge, until a
        // CT_Z_RAPID_PLUNGE record replaces it.
        s.rapid_plunge_z = n->d.origin.z;
        return 0;
    case CT_TOOL:
        s.tool = n->d.ivalue;
        sim_show_tool(s.tool);
        s.tool_r = tool_radius(s.tool);
        return 0;
    case CT_Z_RAPID_PLUNGE: s.rapid_plunge_z = n->d.value; return 0;
    // The kinds listed here leave the switch and go on to the wait and the drawing below. A new
    // kind of move has to be entered in both switches, or it ends in the default as a modal
    // record.
    case CT_RAPID:
    case CT_LINE:
    case CT_ARC_CW:
    case CT_ARC_CCW:
    case CT_CIRCLE:
    case CT_CIRCLE_CW:
    case CT_CIRCLE_CCW:
    case CT_DRILL:
    case CT_BEZIER3:
    case CT_BEZIER4:
    case CT_RAPID_Z:
    case CT_FEED_Z:
    case kRapid3d:
    case CT_LINE3D: break;
    default: sim_modal_record(n); return 0;
    }

    // The wait comes before any change, so a record broken off with -1 leaves the pen and the sums
    // untouched.
    if (sim_wait_dwell(no_wait) == -1) return -1;
    const CUTDATA& d = n->d;
    // Height and position are copied now because iso_line_to overwrites them in the state, and
    // later lines still need the values from before the move.
    const double z = s.pos.z;
    const DPT at{s.pos.x, s.pos.y};
    switch (kind) {
    case CT_RAPID:
        sim_rapid_pen(dc);
        iso_line_to(d.seg.to.x, d.seg.to.y, z, dc);
        s.move_len += xy_len(d.seg.from, d.seg.to);
        break;
    case CT_LINE:
        sim_cut_pen(dc);
        iso_line_to(d.seg.to.x, d.seg.to.y, z, dc);
        s.cut_len += xy_len(d.seg.from, d.seg.to);
        break;
    case CT_ARC_CW:
    case CT_ARC_CCW: {
        const int t = static_cast<int>(kind);
        sim_cut_pen(dc);
        iso_arc_to(t, d.seg.to, d.seg.c1, z, dc);
        // The sweep is signed by direction, so its absolute value is taken: a quarter turn at
        // radius 10 adds 1.571 * 10 = 15.7.
        s.cut_len += std::fabs(cut_arc_sweep(t, d.seg.from, d.seg.to, d.seg.c1)) * pt_dist(d.seg.from, d.seg.c1);
        break;
    }
    case CT_CIRCLE:
    case CT_CIRCLE_CW:
    case CT_CIRCLE_CCW:
        sim_cut_pen(dc);
        // The end is the pen's own position, which gives a full turn. The length below comes from
        // the radius in the record, not from the distance of the pen to the centre.
        iso_arc_to(kind == CT_CIRCLE_CW ? 2 : 3, at, d.circle.centre, z, dc);
        s.cut_len += kTwoPi * d.circle.drawn_radius;
        break;
    case CT_DRILL:
        sim_rapid_pen(dc);
        // The hole is approached at the current height and then cut straight down. From z = 5 to a
        // depth of -10 the cut length grows by 15; the way back up is not counted.
        iso_line_to(d.drill.to.x, d.drill.to.y, z, dc);
        sim_cut_pen(dc);
        iso_line_to(d.drill.to.x, d.drill.to.y, d.drill.z, dc);
        // Back up to the height of the approach, without a line.
        iso_move_to(d.drill.to.x, d.drill.to.y, z);
        s.move_len += xy_len(d.drill.from, d.drill.to);
        s.cut_len += std::fabs(d.drill.z - z);
        break;
    case CT_BEZIER3: {
        DPT c1, c2;
        bezier3_to_bezier4(d.seg.from, d.seg.to, d.seg.c1, &c1, &c2);
        sim_cut_pen(dc);
        iso_curve_to(at, d.seg.to, c1, c2, z, 1, dc);
        break;
    }
    case CT_BEZIER4:
        sim_cut_pen(dc);
        iso_curve_to(at, d.seg.to, d.seg.c1, d.seg.c2, z, 1, dc);
        break;
    case CT_RAPID_Z:
        s.move_len += std::fabs(d.value - z);
        sim_rapid_pen(dc);
        iso_line_to(at.x, at.y, d.value, dc);
        break;
    case CT_FEED_Z:
        // With the pen at 20, a rapid-plunge height of 2 and a target of -3, the line from 20 to 2
        // has the rapid pen and the one from 2 to -3 the cut pen. The whole 23 counts as cut
        // length.
        s.cut_len += std::fabs(d.value - z);
        // Down to the rapid-plunge height the plunge runs at rapid speed.
        if (s.rapid_plunge_z < z && d.value < s.rapid_plunge_z) {
            sim_rapid_pen(dc);
            iso_line_to(at.x, at.y, s.rapid_plunge_z, dc);
        }
        sim_cut_pen(dc);
        iso_line_to(at.x, at.y, d.value, dc);
        break;
    case kRapid3d:
        // This must be measured before the line is drawn, since iso_line_to moves s.pos to the
        // target and the length would become zero. CT_LINE3D can measure afterwards because it
        // uses the record's own start.
        s.move_len += len3(s.pos, d.line3d.to);
        sim_rapid_pen(dc);
        iso_line_to(d.line3d.to.x, d.line3d.to.y, d.line3d.to.z, dc);
        break;
    case CT_LINE3D:
        sim_cut_pen(dc);
        iso_line_to(d.line3d.to.x, d.line3d.to.y, d.line3d.to.z, dc);
        s.cut_len += len3(d.line3d.from, d.line3d.to);
        break;
    default: break;
    }
    sim_show_state();
    return 1;
}

int sim_step_iso(Dc* dc) { return sim_run_step(&sim_node_iso, dc); }

void sim_replay_iso(CUTHEAD* list, CUTNODE* stop, Dc* dc) { sim_run_replay(&sim_node_iso, list, stop, dc); }

namespace {

// The plan view window kept at the start, to come back to it exactly.
struct KeptView {
    // Tells whether the other fields hold a window; mx and my are its scale in mm per pixel.
    bool valid = false;
    double left, bottom, right, top, mx, my;
};
KeptView g_kept;

// The view window fitted to the projected extents of the toolpath, with a
// tenth of its size around it.
void fit_projected_toolpath() {
    // As used here, st[2] and st[3] are the lower left corner of the path and st[4] and st[5] its
    // width and height. Values that are not finite, negative sizes or huge ones fall back to the
    // pen position, so sim_reset has to run first.
    double st[6];
    double x0 = 0, y0 = 0, w = 0, h = 0;
    if (cut_path_stats(&cut_list, st, nullptr) == 1 && std::isfinite(st[2]) && std::isfinite(st[3]) &&
        std::isfinite(st[4]) && std::isfinite(st[5]) && st[4] >= 0 && st[5] >= 0 && st[4] < 1e12 && st[5] < 1e12) {
        x0 = st[2], y0 = st[3], w = st[4], h = st[5];
    } else {
        x0 = S().pos.x, y0 = S().pos.y;
    }
    // A toolpath at one point (drills, plunges) still gets a window.
    if (w < 1e-6 && h < 1e-6) {
        // The window of 10 by 10 is centred on the point. A path along one axis needs no such
        // help, since the projection spreads it over both directions.
        x0 -= 5, y0 -= 5;
        w = h = 10;
    }
    const double xs[2] = {x0 - 0.1 * w, x0 + w + 0.1 * w};
    const double ys[2] = {y0 - 0.1 * h, y0 + h + 0.1 * h};
    double lo_x = 0, lo_y = 0, hi_x = 0, hi_y = 0;
    // The projection mixes x and y, so all four corners are needed to find the extremes. A path of
    // 100 by 50 from the origin widens to x -10..110 and y -5..55; its projected x then runs from
    // -10.6 to 116.7 and its y from -47 to 26.5.
    bool first = true;
    for (double x : xs)
        for (double y : ys) {
            double px, py;
            iso_project(x, y, 0, &px, &py);
            if (first || px < lo_x) lo_x = px;
            if (first || px > hi_x) hi_x = px;
            if (first || py < lo_y) lo_y = py;
            if (first || py > hi_y) hi_y = py;
            first = false;
        }
    set_view_fit(lo_x, lo_y, hi_x, hi_y);
    set_aperture();
}

// Undoes the push_view of the start. When the popped window is exactly the kept one, its numbers
// and scale are written back directly, so whatever set_view_window derived does not alter the plan
// view.
void restore_plan_view() {
    double l, b, r, t;
    if (!pop_view(&l, &b, &r, &t)) return;
    set_view_window(l, b, r, t);
    if (g_kept.valid && l == g_kept.left && b == g_kept.bottom && r == g_kept.right && t == g_kept.top) {
        view_left = g_kept.left, view_bottom = g_kept.bottom, view_right = g_kept.right, view_top = g_kept.top;
        mm_per_px_x = g_kept.mx, mm_per_px_y = g_kept.my;
        set_aperture();
    }
    g_kept.valid = false;
}

}  // namespace

int cmd_mvcut_simu3d(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        // A toolpath without moves has nothing to show: the command does not start.
        if (!has_cut_moves()) {
            cur_cmd = 0;
            return 0;
        }
        reset_cmd_state(0);
        set_cmd_name();
        // The plan view is pushed and copied before the fit replaces it, and the playback is reset
        // before the fit, which may read its position.
        push_view();
        g_kept = KeptView{true, view_left, view_bottom, view_right, view_top, mm_per_px_x, mm_per_px_y};
        sim_reset(&cut_list);
        fit_projected_toolpath();
        sim_open_panel();
        sim_invalidate_view();
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        sim_close_panel();
        end_command(dc);
        restore_plan_view();
        sim_invalidate_view();
        return 0;
    case SIM_EV_MODE: sim_mode_changed(); return 0;
    case SIM_EV_STEP:
        if (sim_dialog) sim_step_iso(dc);
        return 0;
    case CMD_SUSPEND:
        // The isometric view is not left for a view command.
        if (sim_dialog) cmd_suspended = SUSPEND_NO_ANSWER;
        return 0;
    case CMD_REPAINT:
        if (sim_dialog) {
            // The drawing goes first so that the path lies over it. The replay stops at the
            // state's current record, so a repaint brings back the progress so far and not the
            // whole path.
            iso_draw_drawing(&draw_list, dc);
            sim_replay_iso(&cut_list, sim_state.node, dc);
        }
        return 0;
    default: return 0;
    }
}
