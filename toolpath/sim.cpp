#include "toolpath/sim.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "toolpath/cutdraw.h"
#include "toolpath/sim_internal.h"
#include "toolpath/tooltable.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/primitives.h"
#include "view/render.h"
#include "view/viewcfg.h"

SimPanel* sim_dialog = nullptr;
SimPanelFactory sim_panel_factory = nullptr;
SimState sim_state;
int sim_no_wait = 1;
int sim_saved_dwell = 300;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfDegToRad = 0.008726646259971648;
constexpr int kMsgSimEnd = 4033;

SimClock g_clock = nullptr;
// A step is running: a step asked for meanwhile (from a nested event loop)
// is dropped.
bool g_stepping = false;

void reset_sim() {
    if (sim_dialog) {
        SimPanel* d = sim_dialog;
        sim_dialog = nullptr;
        d->destroy();
    }
    sim_state = SimState{};
    sim_no_wait = 1;
    sim_saved_dwell = 300;
    g_clock = nullptr;
    g_stepping = false;
}
const bool registered_ = register_reset(&reset_sim);

SimState& S() { return sim_state; }

double len3(const DPT3& a, const DPT3& b) {
    return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
}

}  // namespace

// --- time ----------------------------------------------------------------------

void set_sim_clock(SimClock fn) { g_clock = fn; }

int64_t sim_now_ms() {
    if (g_clock) return g_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// --- shared pieces ------------------------------------------------------------------

void sim_rapid_pen(Dc* dc) { set_draw_mode(color_palette[2] & DF_COLOR_MASK, dc); }
void sim_cut_pen(Dc* dc) { set_draw_mode(color_palette[4] & DF_COLOR_MASK, dc); }

double sim_v_radius(double z) { return std::fabs((S().work_z - z) * std::tan(S().half_angle)); }

void sim_restart_state() {
    CUTNODE* node = S().node;
    S() = SimState{};
    S().node = node;
    S().tool = 1;
    S().tool_r = tool_radius(1);
}

void sim_reset(CUTHEAD* list) {
    sim_restart_state();
    S().node = list ? list->first : nullptr;
}

void sim_show_value(int control, double value) {
    if (!sim_dialog) return;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    sim_dialog->show_text(control, buf);
}

void sim_show_tool(int number) {
    if (!sim_dialog) return;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.d", number);
    sim_dialog->show_text(1123, buf);
}

void sim_show_state() {
    sim_show_value(1116, S().pos.x);
    sim_show_value(1117, S().pos.y);
    sim_show_value(1118, S().pos.z);
    sim_show_value(1119, S().move_len);
    sim_show_value(1120, S().cut_len);
}

int sim_wait_dwell(int no_wait) {
    if (sim_dialog && no_wait == 0 && sim_dialog->dwell_elapsed() == -1) return -1;
    return 0;
}

int sim_modal_record(CUTNODE* n) {
    switch (n->kind()) {
    case CT_SPINDLE: sim_show_value(1126, n->d.value); return 1;
    case CT_FEED: sim_show_value(1121, n->d.value); return 1;
    case CT_PLUNGE_FEED: sim_show_value(1122, n->d.value); return 1;
    case CT_Z_REFERENCE: S().work_z = n->d.value; return 1;
    default: return 0;
    }
}

void sim_arrow_sized(double size, Dc* dc) { draw_arrow_head(S().arrow_pt, S().arrow_dir, size, dc); }

void sim_arrow(Dc* dc) { sim_arrow_sized(S().vtool ? sim_v_radius(S().pos.z) : S().tool_r, dc); }

// --- the area the tool sweeps --------------------------------------------------------
// What a move cuts is every point within the tool's radius of its path: the
// tool's disc at both ends and the band between.  It is painted filled in
// the cut colour, so the floor of a pocket the passes clear shows as one
// area.  (Circles of the tool's outline a radius apart along the path leave
// pixels between neighbouring passes and at the joints unpainted, which
// look like material left standing.)  Every piece is a polygon whose
// corners lie on or outside the true outline, so the painted area holds
// what is cut up to the rounding of the corners to whole pixels.

namespace {

// Device points of a sweep; empty when it would be drawn nowhere or with
// device numbers the painter cannot take.
struct SweepPoly {
    std::vector<QPoint> pts;
    bool ok = true;
    void add(double x, double y) {
        const double dx = dev_org_x + (x - view_left) / mm_per_px_x;
        const double dy = dev_org_y - (y - view_bottom) / mm_per_px_y;
        if (!(std::fabs(dx) < 1e6 && std::fabs(dy) < 1e6)) {
            ok = false;
            return;
        }
        pts.emplace_back(static_cast<int>(std::lround(dx)), static_cast<int>(std::lround(dy)));
    }
    void add(DPT p) { add(p.x, p.y); }
};

// A world box within reach of the view.
bool box_in_view(double x0, double y0, double x1, double y1) {
    return !(x1 < view_left || x0 > view_right || y1 < view_bottom || y0 > view_top);
}

void fill(const SweepPoly& poly, Dc* dc) {
    if (!poly.ok || poly.pts.size() < 3) return;
    const PenSpec old_pen = dc->setPen(PenSpec::cosmetic(PS_SOLID, pen_color));
    const BrushSpec old_brush = dc->setBrush(BrushSpec::solid(pen_color));
    dc->polygon(poly.pts.data(), static_cast<int>(poly.pts.size()));
    dc->setBrush(old_brush);
    dc->setPen(old_pen);
}

// Corners of a polygon round a circle of r device units whose sides stay
// within a quarter of a unit of it: at least 8, at most 720.
int round_steps(double r_dev, double sweep) {
    const double a = r_dev > 0.25 ? 2.0 * std::acos(std::max(0.0, 1.0 - 0.25 / r_dev)) : kTwoPi / 8;
    const double n = std::ceil(std::fabs(sweep) / std::max(a, 1e-3));
    return static_cast<int>(std::clamp(n, 8.0, 720.0));
}

// The tool's disc at c.
void sweep_disc(DPT c, double r, Dc* dc) {
    if (!(r > 0) || !box_in_view(c.x - r, c.y - r, c.x + r, c.y + r)) return;
    const int n = round_steps(r / mm_per_px_x, kTwoPi);
    // Corners outside the circle by the sagitta, so the sides touch it.
    const double ro = r / std::cos(kTwoPi / n / 2);
    SweepPoly poly;
    for (int k = 0; k < n; ++k) poly.add(c.x + ro * std::cos(kTwoPi * k / n), c.y + ro * std::sin(kTwoPi * k / n));
    fill(poly, dc);
}

// The band a disc sweeps whose radius goes from ra at a to rb at b: the
// hull of the two discs less the discs themselves (drawn apart).
void sweep_band(DPT a, double ra, DPT b, double rb, Dc* dc) {
    const double d = pt_dist(a, b);
    if (!(d > 1e-12) || std::fabs(ra - rb) >= d) return;
    const double rm = std::max(ra, rb);
    if (!box_in_view(std::min(a.x, b.x) - rm, std::min(a.y, b.y) - rm, std::max(a.x, b.x) + rm,
                     std::max(a.y, b.y) + rm))
        return;
    const double ux = (b.x - a.x) / d, uy = (b.y - a.y) / d;
    // The outer tangents touch each disc where its normal w makes the same
    // angle with the axis: w = u (ra - rb) / d +- perp(u) sqrt(1 - ...).
    const double k = (ra - rb) / d, h = std::sqrt(std::max(0.0, 1.0 - k * k));
    const DPT w1{ux * k - uy * h, uy * k + ux * h}, w2{ux * k + uy * h, uy * k - ux * h};
    SweepPoly poly;
    poly.add(a.x + ra * w1.x, a.y + ra * w1.y);
    poly.add(b.x + rb * w1.x, b.y + rb * w1.y);
    poly.add(b.x + rb * w2.x, b.y + rb * w2.y);
    poly.add(a.x + ra * w2.x, a.y + ra * w2.y);
    fill(poly, dc);
}

}  // namespace

void sim_tool_line(DPT from, DPT to, Dc* dc) {
    const double r = S().tool_r;
    sweep_band(from, r, to, r, dc);
    sweep_disc(from, r, dc);
    sweep_disc(to, r, dc);
}

void sim_tool_arc(int dir, DPT from, DPT to, DPT centre, Dc* dc) {
    const double radius = pt_dist(from, centre);
    if (radius < 1e-8) return;
    const double r = S().tool_r;
    auto angle = [&](DPT p) {
        double a = std::atan2(p.y - centre.y, p.x - centre.x);
        if (a < 0) a += kTwoPi;
        return a;
    };
    const double a0 = angle(from), a1 = angle(to);
    double sweep = dir == 2 ? a0 - a1 : a1 - a0;
    if (sweep <= 0) sweep += kTwoPi;
    if (r > 0 && box_in_view(centre.x - radius - r, centre.y - radius - r, centre.x + radius + r,
                             centre.y + radius + r)) {
        // The ring between radius - r and radius + r over the sweep: the
        // outer side on corners outside its circle, the inner side on
        // corners of its own circle (its chords run inside it), down to the
        // centre where the tool covers it.
        const double step_sign = dir == 2 ? -1.0 : 1.0;
        const double outer = radius + r, inner = std::max(0.0, radius - r);
        const int n = round_steps(outer / mm_per_px_x, sweep);
        const double da = sweep / n;
        const double ro = outer / std::cos(da / 2);
        SweepPoly poly;
        poly.add(centre.x + outer * std::cos(a0), centre.y + outer * std::sin(a0));
        for (int k = 0; k < n; ++k) {
            const double a = a0 + step_sign * (k + 0.5) * da;
            poly.add(centre.x + ro * std::cos(a), centre.y + ro * std::sin(a));
        }
        const double ae = a0 + step_sign * sweep;
        poly.add(centre.x + outer * std::cos(ae), centre.y + outer * std::sin(ae));
        if (inner > 0) {
            for (int k = n; k >= 0; --k) {
                const double a = a0 + step_sign * k * da;
                poly.add(centre.x + inner * std::cos(a), centre.y + inner * std::sin(a));
            }
        } else {
            poly.add(centre);
        }
        fill(poly, dc);
    }
    sweep_disc(from, r, dc);
    sweep_disc(to, r, dc);
}

void sim_tool_bezier4(DPT start, DPT end, DPT c1, DPT c2, Dc* dc) {
    const int k = bezier4_points(start, end, c1, c2, pt_buf);
    const std::vector<DPT> pts(pt_buf, pt_buf + std::max(k, 0));
    for (size_t i = 1; i < pts.size(); ++i) sim_tool_line(pts[i - 1], pts[i], dc);
}

void sim_tool_bezier3(DPT start, DPT end, DPT control, Dc* dc) {
    DPT c1, c2;
    bezier3_to_bezier4(start, end, control, &c1, &c2);
    sim_tool_bezier4(start, end, c1, c2, dc);
}

void sim_vtool_line(DPT from, double z1, DPT to, double z2, Dc* dc) {
    // The V radius changes along the line with the depth: the hull of the
    // end discs holds every disc between.
    const double ra = sim_v_radius(z1), rb = sim_v_radius(z2);
    sweep_band(from, ra, to, rb, dc);
    sweep_disc(from, ra, dc);
    sweep_disc(to, rb, dc);
}

// --- plane view -----------------------------------------------------------------------------

namespace {

// The flattened points of a curve record (copied: drawing may reuse the
// shared point buffer).
std::vector<DPT> curve_points(const CUTNODE* n) {
    const CutSeg& s = n->d.seg;
    const int k = n->kind() == CT_BEZIER3 ? bezier3_points(s.from, s.to, s.c1, pt_buf)
                                          : bezier4_points(s.from, s.to, s.c1, s.c2, pt_buf);
    return std::vector<DPT>(pt_buf, pt_buf + std::max(k, 0));
}

double polyline_len(const std::vector<DPT>& pts) {
    double sum = 0;
    for (size_t i = 1; i < pts.size(); ++i) sum += pt_dist(pts[i - 1], pts[i]);
    return sum;
}

void armed_arrow_on_line(DPT a, DPT b, Dc* dc) {
    if (!S().arrow_armed) return;
    mid_pt(a, b, &S().arrow_pt, &S().arrow_dir);
    sim_arrow(dc);
    S().arrow_armed = 0;
}

}  // namespace

int sim_node_plane(CUTNODE* n, int no_wait, Dc* dc) {
    if (!n) return 0;
    SimState& s = S();
    const uint32_t kind = n->kind();
    switch (kind) {
    case CT_ORIGIN:
        s.pos = n->d.origin;
        sim_show_state();
        return 0;
    case CT_TOOL:
        s.tool = n->d.ivalue;
        sim_show_tool(s.tool);
        s.tool_r = tool_radius(s.tool);
        s.vtool = 0;
        if (world_to_dev_len(s.tool_r) < 2) {
            s.show_width = 0;
            return 0;
        }
        s.show_width = 1;
        if (tool_angle(s.tool) > 0.0001) {
            s.vtool = 1;
            s.half_angle = tool_angle(s.tool) * kHalfDegToRad;
        }
        return 0;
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
    case CT_LINE3D: break;
    default: sim_modal_record(n); return 0;
    }

    if (sim_wait_dwell(no_wait) == -1) return -1;
    const CUTDATA& d = n->d;
    switch (kind) {
    case CT_RAPID: {
        sim_rapid_pen(dc);
        draw_line(d.seg.from, d.seg.to, dc);
        s.pos.x = d.seg.to.x, s.pos.y = d.seg.to.y;
        mid_pt(d.seg.from, d.seg.to, &s.arrow_pt, &s.arrow_dir);
        sim_arrow(dc);
        s.arrow_armed = 1;
        if (s.show_width && !s.vtool) draw_circle_pen(d.seg.to.x, d.seg.to.y, s.tool_r, dc);
        s.move_len += pt_dist(d.seg.from, d.seg.to);
        break;
    }
    case CT_LINE:
        sim_cut_pen(dc);
        draw_line(d.seg.from, d.seg.to, dc);
        s.pos.x = d.seg.to.x, s.pos.y = d.seg.to.y;
        armed_arrow_on_line(d.seg.from, d.seg.to, dc);
        if (s.show_width) sim_tool_line(d.seg.from, d.seg.to, dc);
        s.cut_len += pt_dist(d.seg.from, d.seg.to);
        break;
    case CT_ARC_CW:
    case CT_ARC_CCW: {
        const int t = static_cast<int>(kind);
        sim_cut_pen(dc);
        draw_arc(d.seg.from, d.seg.to, d.seg.c1, t == CT_ARC_CW ? 1 : 0, dc);
        if (s.arrow_armed) {
            if (arc_mid_pt(t, d.seg.from, d.seg.to, d.seg.c1, &s.arrow_pt, &s.arrow_dir)) sim_arrow(dc);
            s.arrow_armed = 0;
        }
        if (s.show_width) sim_tool_arc(t, d.seg.from, d.seg.to, d.seg.c1, dc);
        s.pos.x = d.seg.to.x, s.pos.y = d.seg.to.y;
        s.cut_len += std::fabs(cut_arc_sweep(t, d.seg.from, d.seg.to, d.seg.c1)) * pt_dist(d.seg.from, d.seg.c1);
        break;
    }
    case CT_CIRCLE:
    case CT_CIRCLE_CW:
    case CT_CIRCLE_CCW: {
        const DPT c = d.circle.centre;
        const double r = d.circle.drawn_radius;
        const int dir = kind == CT_CIRCLE_CW ? 2 : 3;
        const DPT at{s.pos.x, s.pos.y};
        sim_cut_pen(dc);
        draw_circle(c, r, dc);
        if (s.arrow_armed) {
            DPT u;
            if (unit_vec(c.x - at.x, c.y - at.y, &u)) {
                s.arrow_pt = DPT{c.x + u.x * r, c.y + u.y * r};
                arc_tangent(dir, s.arrow_pt, c, &s.arrow_dir);
                sim_arrow(dc);
            }
            s.arrow_armed = 0;
        }
        if (s.show_width) sim_tool_arc(dir, at, at, c, dc);
        s.cut_len += kTwoPi * r;
        break;
    }
    case CT_DRILL:
        sim_rapid_pen(dc);
        draw_line(d.drill.from, d.drill.to, dc);
        s.pos.x = d.drill.to.x, s.pos.y = d.drill.to.y;
        s.move_len += pt_dist(d.drill.from, d.drill.to);
        break;
    case CT_BEZIER3:
    case CT_BEZIER4: {
        const std::vector<DPT> pts = curve_points(n);
        sim_cut_pen(dc);
        // The curve itself in the cut pen, then its tool circles.
        for (size_t i = 1; i < pts.size(); ++i) draw_line(pts[i - 1], pts[i], dc);
        if (s.show_width) {
            if (kind == CT_BEZIER3)
                sim_tool_bezier3(d.seg.from, d.seg.to, d.seg.c1, dc);
            else
                sim_tool_bezier4(d.seg.from, d.seg.to, d.seg.c1, d.seg.c2, dc);
        }
        // A quadratic curve disarms the arrow; a cubic one leaves it for
        // the next cut.
        if (kind == CT_BEZIER3) s.arrow_armed = 0;
        s.pos.x = d.seg.to.x, s.pos.y = d.seg.to.y;
        s.cut_len += polyline_len(pts);
        break;
    }
    case CT_RAPID_Z:
    case CT_FEED_Z: {
        const double dz = std::fabs(s.pos.z - d.value);
        s.pos.z = d.value;
        (kind == CT_RAPID_Z ? s.move_len : s.cut_len) += dz;
        break;
    }
    case CT_LINE3D: {
        const DPT3 a = d.line3d.from, b = d.line3d.to;
        const DPT a2{a.x, a.y}, b2{b.x, b.y};
        sim_cut_pen(dc);
        draw_line(a2, b2, dc);
        if (s.arrow_armed) {
            mid_pt(a2, b2, &s.arrow_pt, &s.arrow_dir);
            if (s.vtool)
                sim_arrow_sized((sim_v_radius(s.pos.z) + sim_v_radius(b.z)) / 2, dc);
            else
                sim_arrow(dc);
            s.arrow_armed = 0;
        }
        if (s.show_width) {
            if (s.vtool)
                sim_vtool_line(a2, s.pos.z, b2, b.z, dc);
            else
                sim_tool_line(a2, b2, dc);
        }
        s.pos = b;
        s.cut_len += len3(a, b);
        break;
    }
    default: break;
    }
    sim_show_state();
    return 1;
}

int sim_run_step(int (*node_fn)(CUTNODE*, int, Dc*), Dc* dc) {
    if (!sim_state.node || !sim_dialog || g_stepping) return 0;
    g_stepping = true;
    int r = 0;
    do {
        r = node_fn(sim_state.node, sim_no_wait, dc);
        if (r >= 0) sim_state.node = sim_state.node->next;
    } while (r == 0 && sim_state.node);
    if (!sim_state.node) {
        // The timer stops before the box: no tick may come while it is shown.
        if (sim_dialog) sim_dialog->stop_timer();
        info_box(cmd_name, load_str(kMsgSimEnd));
        g_stepping = false;
        cmd_dispatch(CMD_CANCEL, dc);
        return r;
    }
    g_stepping = false;
    return r;
}

int sim_step_plane(Dc* dc) { return sim_run_step(&sim_node_plane, dc); }

void sim_run_replay(int (*node_fn)(CUTNODE*, int, Dc*), CUTHEAD* list, CUTNODE* stop, Dc* dc) {
    if (!list || !sim_dialog) return;
    sim_dialog->set_ready(0);
    // The part shown so far is played again from the start of the list, so
    // that positions and lengths come out as they were.
    sim_restart_state();
    int i = 0;
    for (CUTNODE* n = list->first; n && n != stop && i < list->no; n = n->next, ++i) node_fn(n, 1, dc);
    if (sim_dialog) sim_dialog->set_ready(1);
}

void sim_replay_plane(CUTHEAD* list, CUTNODE* stop, Dc* dc) { sim_run_replay(&sim_node_plane, list, stop, dc); }

// --- the commands ------------------------------------------------------------------------------

bool sim_open_panel() {
    if (!sim_dialog) {
        if (!sim_panel_factory) return false;
        sim_dialog = sim_panel_factory(sim_saved_dwell);
        if (!sim_dialog) return false;
        // A new panel starts in its own step mode, and the command follows it.
        sim_no_wait = sim_dialog->step_mode();
    }
    sim_dialog->activate();
    return true;
}

void sim_close_panel() {
    if (!sim_dialog) return;
    SimPanel* d = sim_dialog;
    sim_saved_dwell = d->dwell();
    d->stop_timer();
    sim_dialog = nullptr;
    d->destroy();
}

void sim_invalidate_view() {
    if (cmd_hooks().invalidate_view) cmd_hooks().invalidate_view();
}

void sim_mode_changed() {
    if (!sim_dialog) return;
    sim_no_wait = sim_dialog->step_mode();
    if (sim_no_wait == 0) {
        sim_dialog->activate_main();
        sim_dialog->mark_time();
    }
}

int cmd_mvcut_simu2d(int event, Dc* dc) {
    switch (event) {
    case CMD_START: {
        reset_cmd_state(0);
        set_cmd_name();
        // The drawing without the direction marks of its polylines.
        const int saved_dir = cfg_draw_pnode_dir;
        cfg_draw_pnode_dir = 0;
        draw_ehead(&draw_list, DF_DRAW | DF_OWN_COLOR, dc);
        cfg_draw_pnode_dir = saved_dir;
        sim_reset(&cut_list);
        sim_open_panel();
        return 0;
    }
    case CMD_CANCEL:
    case CMD_ESC:
        sim_close_panel();
        end_command(dc);
        sim_invalidate_view();
        return 0;
    case SIM_EV_MODE: sim_mode_changed(); return 0;
    case SIM_EV_STEP:
        if (sim_dialog) sim_step_plane(dc);
        return 0;
    case CMD_SUSPEND:
        if (sim_dialog) cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        if (sim_dialog) sim_replay_plane(&cut_list, sim_state.node, dc);
        return 0;
    default: return 0;
    }
}
