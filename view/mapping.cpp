/*
 * Keeps the view's world rectangle and scales, and does the pointer conversions and clipping that
 * read them. set_view_window is the full path for a new view: the fit sets edges and scales, the
 * centring shifts the edges only, and the aperture is then measured at the new scale. The state is
 * global, so conversions and clipping follow whichever view was set last. Fitting uses view_dev_w
 * and view_dev_h, while conversions use the device origin, which the fit leaves alone.
 */
#include "view/mapping.h"

#include <climits>
#include <cmath>

#include "core/geom.h"
#include "core/linetype.h"
#include "core/transform.h"
#include "platform/reset.h"
#include "view/pen.h"
#include "view/primitives.h"
#include "view/rubberband.h"
#include "view/view_hist.h"

// --- globals ---------------------------------------------------------------
double view_left, view_bottom, view_right, view_top;
double mm_per_px_x, mm_per_px_y;
double px_aspect;
int view_dev_w, view_dev_h;
int dev_org_x, dev_top_y, dev_right_x, dev_org_y;

double grid_step;
int grid_snap_on;
int cursor_kind;
int grid_keep_decimals;

double pick_aperture;
double marker_size;

namespace {


// Starting values: a 640 x 480 device at one millimetre per unit.
void reset_mapping() {
    view_dev_w = 640;
    view_dev_h = 480;
    dev_org_x = 0;
    dev_top_y = 0;
    dev_right_x = 640;
    dev_org_y = 480;
    view_left = 0.0;
    view_bottom = 0.0;
    view_right = 640.0;
    view_top = 480.0;
    mm_per_px_x = 1.0;
    mm_per_px_y = 1.0;
    px_aspect = 1.0;
    grid_step = 0.0;
    grid_snap_on = 0;
    cursor_kind = 0;
    grid_keep_decimals = 0;
    // The same values set_aperture gives at this scale: 8 units times the square root of two,
    // about 11.3 mm, and half of that for markers.
    pick_aperture = 8.0 * 1.4142136;
    marker_size = pick_aperture * 0.5;
}

double mm_per_px_hook() { return mm_per_px_x; }

// Joins consecutive points with n - 1 lines and returns the result of the last one, or 0 for fewer
// than two points.
int draw_points_hook(int n, const DPT* pts, Dc* dc) {
    int r = 0;
    for (int i = 1; i < n; ++i) r = draw_line(pts[i - 1], pts[i], dc);
    return r;
}

void draw_mark_hook(double x, double y, Dc* dc) {
    set_draw_mode(DF_XOR + rb_color, dc);
    draw_cross_marker(x, y, dc);
}

void reset_mapping_module() {
    reset_mapping();
    // The geometry core reaches this mapping and the drawing primitives
    // through its hooks: entity pen widths, curve step counts, curve drawing
    // and the point marker.
    set_world_to_dev_len_fn(&world_to_dev_len);
    set_mm_per_px_fn(&mm_per_px_hook);
    set_draw_points_fn(&draw_points_hook);
    set_draw_mark_fn(&draw_mark_hook);
}

// The comma operator runs the reset once during static initialisation and then registers it for
// later resets, so the mapping has usable scales from the start.
const bool registered_ = (reset_mapping_module(), register_reset(&reset_mapping_module));


// One bit for each side the point lies beyond, so a point left of and above the view gives 9.
// Points exactly on an edge count as inside.
int clip_code(DPT p) {
    int c = 0;
    if (p.x < view_left) c |= 8;
    if (p.x > view_right) c |= 4;
    if (p.y < view_bottom) c |= 2;
    if (p.y > view_top) c |= 1;
    return c;
}

}  // namespace

// --- mapping ---------------------------------------------------------------

void set_view_fit(double x0, double y0, double x1, double y1) {
    if (view_dev_w <= 0 || view_dev_h <= 0) return;
    const double w = view_dev_w, h = view_dev_h;
    const double sx = (x1 - x0) / w;
    const double dy = y1 - y0;
    // The axis needing more millimetres per unit decides the scale, so the whole rectangle fits.
    // On a 640 x 480 device with px_aspect 1, a 1280 x 480 rectangle needs 2 across and 1 up: the
    // width decides, and view_top becomes y0 + 960.
    if (dy / (h * px_aspect) < sx) {
        view_left = x0;
        view_right = x1;
        view_bottom = y0;
        mm_per_px_x = sx;
        view_top = y0 + h * sx * px_aspect;
        mm_per_px_y = (view_top - y0) / h;
    } else {
        view_left = x0;
        view_bottom = y0;
        view_top = y1;
        mm_per_px_y = dy / h;
        view_right = x0 + w * mm_per_px_y / px_aspect;
        mm_per_px_x = (view_right - x0) / w;
    }
    ltype_table.SetScale(mm_per_px_x);
}

void center_view_on(double x0, double y0, double x1, double y1) {
    // The shift is the view's centre minus the rectangle's. A view from 0 to 960 around a
    // rectangle from 0 to 480 moves down by 240, to -240 and 720.
    const double shift_x = (view_left + (view_right - view_left) * 0.5) - (x0 + (x1 - x0) * 0.5);
    const double shift_y = (view_bottom + (view_top - view_bottom) * 0.5) - (y0 + (y1 - y0) * 0.5);
    view_left -= shift_x;
    view_right -= shift_x;
    view_bottom -= shift_y;
    view_top -= shift_y;
}

void set_aperture() {
    const int saved = grid_snap_on;
    // Grid rounding would distort the measured length: at 1 mm per unit with view_left 0 and a 10
    // mm step, units 200 and 208 would become 200 and 210, giving 10 instead of 8.
    grid_snap_on = 0;
    pick_aperture = (dev_to_world_x(208) - dev_to_world_x(200)) * 1.4142136;
    marker_size = pick_aperture * 0.5;
    grid_snap_on = saved;
}

void set_view_window(double x0, double y0, double x1, double y1) {
    set_view_fit(x0, y0, x1, y1);
    center_view_on(x0, y0, x1, y1);
    set_aperture();
}

void reset_view_hist() {
    view_hist.count = 0;
    // Entry 0 becomes the work area with a 3 % margin on each side: a width of 1000 gets 30 left
    // and right. The current view does not move.
    const double mx = work_area.width * 0.03, my = work_area.height * 0.03;
    view_hist.left[0] = work_area.x - mx;
    view_hist.right[0] = work_area.x + work_area.width + mx;
    view_hist.bottom[0] = work_area.y - my;
    view_hist.top[0] = work_area.y + work_area.height + my;
}

// --- conversions -----------------------------------------------------------

double grid_round(double v) {
    // The nearest multiple of the step, for steps below 1 mm as well.
    if (!(grid_step > 0.0)) return v;
    // Halfway values go away from zero: with step 10, 25 becomes 30 and -25 becomes -30.
    return std::round(v / grid_step) * grid_step;
}

static double pointer_round(double v) { return (cursor_kind == 0 && grid_snap_on == 1) ? grid_round(v) : v; }

double dev_to_world_x(int x) {
    return pointer_round((static_cast<double>(x) - dev_org_x) * mm_per_px_x + view_left);
}

double dev_to_world_y(int y) {
    return pointer_round((static_cast<double>(dev_org_y) - y) * mm_per_px_y + view_bottom);
}

// Lengths are rounded too while grid snap applies, so one shorter than half a step becomes 0.
double dev_to_world_len(int len) { return pointer_round(static_cast<double>(len) * mm_per_px_x); }

void dev_to_world_xy(int x, int y, double* wx, double* wy) {
    if (wx) *wx = dev_to_world_x(x);
    if (wy) *wy = dev_to_world_y(y);
}

void dev_to_world_pt(int x, int y, DPT* out) {
    if (out) *out = DPT{dev_to_world_x(x), dev_to_world_y(y)};
}

void ortho_point(double x, double y, DPT* p) {
    if (!p) return;
    if (std::fabs(p->y - y) > std::fabs(p->x - x))
        p->x = x;
    else
        p->y = y;
}

// --- clipping --------------------------------------------------------------

int clip_to_edge(DPT p, DPT a, DPT b, DPT* out) {
    const double dx = b.x - a.x;
    // A vertical segment gets a huge slope instead of a division by zero; dividing by it below
    // leaves x practically unchanged.
    const double m = std::fabs(dx) < 0.000001 ? 1e30 : (b.y - a.y) / dx;
    auto take = [&](double x, double y) {
        if (out) *out = DPT{x, y};
        return 1;
    };
    // p must be the end that lies outside. The side edges are tried first, and a crossing counts
    // only if it falls within the edge's own extent.
    if (p.x <= view_left) {
        double y = (view_left - p.x) * m + p.y;
        if (view_bottom <= y && y <= view_top) return take(view_left, y);
    }
    if (p.x >= view_right) {
        double y = (view_right - p.x) * m + p.y;
        if (view_bottom <= y && y <= view_top) return take(view_right, y);
    }
    // A nearly level line cannot be cut at the top or bottom, and dividing by its slope would blow
    // up.
    if (std::fabs(m) < 0.000001) return -1;
    if (p.y >= view_top) {
        double x = (view_top - p.y) / m + p.x;
        if (view_left <= x && x <= view_right) return take(x, view_top);
    }
    double x = (view_bottom - p.y) / m + p.x;
    if (view_left <= x && x <= view_right) return take(x, view_bottom);
    return -1;
}

int clip_segment(DPT a, DPT b, DPT* a_out, DPT* b_out) {
    const int ca = clip_code(a), cb = clip_code(b);
    // A shared bit means both ends lie beyond the same edge, so nothing can be visible.
    if (ca & cb) return -1;
    // Results are built in copies, so the outputs stay untouched when -1 is returned. In a view of
    // 640 x 480 from the origin, (-100, 100) to (100, 300) has slope 1, and its first end moves to
    // (0, 200).
    DPT ra = a, rb = b;
    if (ca == 0 && cb == 0) {
        if (a_out) *a_out = ra;
        if (b_out) *b_out = rb;
        return 0;
    }
    if (ca != 0 && clip_to_edge(a, a, b, &ra) < 0) return -1;
    if (cb != 0 && clip_to_edge(b, a, b, &rb) < 0) return -1;
    if (a_out) *a_out = ra;
    if (b_out) *b_out = rb;
    return 1;
}
