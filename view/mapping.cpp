#include "view/mapping.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/geom.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/msgbox.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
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

COLORREF pen_color;
int pen_width_px;
int pen_style;
int tool_width_sim;
int os_platform_id;

DPT rb_anchor;
DPT rb_mid;
DPT rb_end;
int rb_drawn;
COLORREF rb_color;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kIntMax = 2147483647.0;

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
    pick_aperture = 8.0 * 1.4142136;
    marker_size = pick_aperture * 0.5;
}

void reset_pen_state() {
    pen_color = 0;
    pen_width_px = 1;
    pen_style = 0;
    tool_width_sim = 0;
    os_platform_id = 2;
}

void reset_rubber_band() {
    rb_anchor = DPT{0.0, 0.0};
    rb_mid = DPT{0.0, 0.0};
    rb_end = DPT{0.0, 0.0};
    rb_drawn = 0;
    rb_color = 0;  // palette colour 0
}

double mm_per_px_hook() { return mm_per_px_x; }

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
    reset_pen_state();
    reset_rubber_band();
    // The geometry core reaches this mapping and these primitives through
    // its hooks: entity pen widths, curve step counts, curve drawing and
    // the point marker.
    set_world_to_dev_len_fn(&world_to_dev_len);
    set_mm_per_px_fn(&mm_per_px_hook);
    set_draw_points_fn(&draw_points_hook);
    set_draw_mark_fn(&draw_mark_hook);
}

const bool registered_ = (reset_mapping_module(), register_reset(&reset_mapping_module));

bool no_dc(const Dc* dc) { return !dc || dc->isNull(); }

int clamp_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= kIntMax) return INT_MAX;
    if (v <= -kIntMax - 1.0) return INT_MIN;
    return static_cast<int>(v);
}

// The rounded device offset of a world distance: clamped to
// +-2147483647, otherwise rounded with the 0.50005 bias.
double dev_offset(double v) {
    if (std::isnan(v)) return 0.0;
    if (v > kIntMax) return kIntMax;
    if (v < -kIntMax) return -kIntMax;
    return std::floor(v + 0.50005);
}

POINT dev_pt(double x, double y) { return POINT{world_to_dev_x(x), world_to_dev_y(y)}; }

// Angle of a vector in [0, 2pi), with the axis directions exact.
double arc_point_angle(double vx, double vy) {
    if (std::fabs(vx) < 0.00001) return vy >= 0.0 ? kPi / 2.0 : 3.0 * kPi / 2.0;
    if (std::fabs(vy) < 0.00001) return vx >= 0.0 ? 0.0 : kPi;
    double a = std::atan2(vy, vx);
    if (a < 0.0) a += 2.0 * kPi;
    return a;
}

// A circle (or the circle of an arc) is out of sight when its box misses
// the view window or when the view window lies wholly inside it.
bool circle_out_of_view(double cx, double cy, double r) {
    if (cx + r < view_left || cx - r > view_right || cy + r < view_bottom || cy - r > view_top) return true;
    const double r2 = r * r;
    auto inside = [&](double x, double y) {
        double dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy < r2;
    };
    return inside(view_left, view_bottom) && inside(view_right, view_bottom) && inside(view_left, view_top) &&
           inside(view_right, view_top);
}

void set_centre_pixel(double cx, double cy, Dc* dc) {
    dc->setPixel(world_to_dev_x(cx), world_to_dev_y(cy), pen_color);
}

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
    const double shift_x = (view_left + (view_right - view_left) * 0.5) - (x0 + (x1 - x0) * 0.5);
    const double shift_y = (view_bottom + (view_top - view_bottom) * 0.5) - (y0 + (y1 - y0) * 0.5);
    view_left -= shift_x;
    view_right -= shift_x;
    view_bottom -= shift_y;
    view_top -= shift_y;
}

void set_aperture() {
    const int saved = grid_snap_on;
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
    const double mx = work_area.width * 0.03, my = work_area.height * 0.03;
    view_hist.left[0] = work_area.x - mx;
    view_hist.right[0] = work_area.x + work_area.width + mx;
    view_hist.bottom[0] = work_area.y - my;
    view_hist.top[0] = work_area.y + work_area.height + my;
}

// --- conversions -----------------------------------------------------------

int world_to_dev_x(double x) {
    return clamp_int(static_cast<double>(dev_org_x) + dev_offset((x - view_left) / mm_per_px_x));
}

int world_to_dev_y(double y) {
    return clamp_int(static_cast<double>(dev_org_y) - dev_offset((y - view_bottom) / mm_per_px_y));
}

int world_to_dev_len(double len) {
    double v = len / mm_per_px_x + 0.000005;
    if (std::isnan(v)) return 0;
    if (v > kIntMax) return INT_MAX;
    return clamp_int(std::floor(v + 0.50005));
}

void world_to_dev_pt(DPT p, POINT* out) {
    if (out) *out = dev_pt(p.x, p.y);
}

double grid_round(double v) {
    // The nearest multiple of the step, for steps below 1 mm as well.
    if (!(grid_step > 0.0)) return v;
    return std::round(v / grid_step) * grid_step;
}

static double pointer_round(double v) { return (cursor_kind == 0 && grid_snap_on == 1) ? grid_round(v) : v; }

double dev_to_world_x(int x) {
    return pointer_round((static_cast<double>(x) - dev_org_x) * mm_per_px_x + view_left);
}

double dev_to_world_y(int y) {
    return pointer_round((static_cast<double>(dev_org_y) - y) * mm_per_px_y + view_bottom);
}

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
    const double m = std::fabs(dx) < 0.000001 ? 1e30 : (b.y - a.y) / dx;
    auto take = [&](double x, double y) {
        if (out) *out = DPT{x, y};
        return 1;
    };
    if (p.x <= view_left) {
        double y = (view_left - p.x) * m + p.y;
        if (view_bottom <= y && y <= view_top) return take(view_left, y);
    }
    if (p.x >= view_right) {
        double y = (view_right - p.x) * m + p.y;
        if (view_bottom <= y && y <= view_top) return take(view_right, y);
    }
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
    if (ca & cb) return -1;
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

// --- pen state -------------------------------------------------------------

int set_draw_mode(DRAW_FLAGS flags, Dc* dc) {
    if (no_dc(dc)) return 0;
    int prev = dc->setRop2((flags & DF_XOR) ? R2_NOTXORPEN : R2_COPYPEN);
    pen_style = static_cast<int>(flags & DF_STYLE_MASK);
    pen_width_px = 1;
    pen_color = flags & DF_COLOR_MASK;
    return prev;
}

int set_draw_mode_w(DRAW_FLAGS flags, int width, Dc* dc) {
    int prev = set_draw_mode(flags, dc);
    pen_width_px = width;
    return prev;
}

PenSpec state_pen(bool standalone) {
    PenSpec p;
    p.color = pen_color;
    const int override_style = (pen_style & static_cast<int>(DF_STYLE_MASK)) >> 24;
    if (override_style != 0 || (pen_width_px <= 1 && pen_style == 0)) {
        p.style = override_style;
        p.width = 1;
        return p;
    }
    p.geometric = true;
    p.width = std::max(pen_width_px, 1);
    const int* dashes = nullptr;
    int count = 0;
    if (!ltype_table.IsContinuous(pen_style)) {
        dashes = ltype_table.GetDeviceDashes(pen_style);
        count = ltype_table.GetDashCount(pen_style);
    }
    if (!dashes || count < 2) {
        // The continuous type, and a line type the table does not hold,
        // draw solid.
        p.style = PS_SOLID;
        p.round = standalone && tool_width_sim == 1;
        return p;
    }
    p.style = PS_USERSTYLE;
    p.dashes.assign(dashes, dashes + count);
    return p;
}

// --- primitives ------------------------------------------------------------

int draw_line_pen(double x1, double y1, double x2, double y2, Dc* dc) {
    if (no_dc(dc)) return 0;
    DPT a{x1, y1}, b{x2, y2};
    if (clip_segment(a, b, &a, &b) < 0) return 0;
    const POINT p1 = dev_pt(a.x, a.y), p2 = dev_pt(b.x, b.y);
    PenSpec old = dc->setPen(state_pen(true));
    dc->moveTo(p1.x, p1.y);
    dc->lineTo(p2.x, p2.y);
    dc->setPen(old);
    return 1;
}

int draw_circle_pen(double cx, double cy, double r, Dc* dc) {
    if (no_dc(dc)) return 0;
    if (circle_out_of_view(cx, cy, r)) return 0;
    const int u = world_to_dev_len(r);
    if (u < 1) {
        set_centre_pixel(cx, cy, dc);
        return 1;
    }
    if (u < 3) {
        // A small diamond through the four quadrant points.
        const POINT q[5] = {dev_pt(cx + r, cy), dev_pt(cx, cy + r), dev_pt(cx - r, cy), dev_pt(cx, cy - r),
                            dev_pt(cx + r, cy)};
        QPoint pts[5];
        for (int i = 0; i < 5; ++i) pts[i] = QPoint(q[i].x, q[i].y);
        PenSpec old = dc->setPen(PenSpec::cosmetic(PS_SOLID, pen_color));
        dc->polyline(pts, 5);
        dc->setPen(old);
        return 1;
    }
    const int left = world_to_dev_x(cx - r), top = world_to_dev_y(cy + r);
    const int right = world_to_dev_x(cx + r), bottom = world_to_dev_y(cy - r);
    auto small = [](long v) { return std::labs(v) < 16383; };
    if (std::labs(long{right} - left) <= 4800 && std::labs(long{bottom} - top) <= 4800 && small(left) && small(top) &&
        small(right) && small(bottom)) {
        PenSpec old = dc->setPen(state_pen(true));
        BrushSpec old_brush = dc->setBrush(BrushSpec::hollow());
        dc->ellipse(left, top, right, bottom);
        dc->setBrush(old_brush);
        dc->setPen(old);
        return 1;
    }
    return draw_arc_pen(cx - r, cy, cx - r, cy, cx, cy, 0, dc);
}

int arc_chords(double sx, double sy, double ex, double ey, double cx, double cy, int dir, double* sweep_out) {
    const double r = std::hypot(ex - cx, ey - cy);
    const int big_b = world_to_dev_len(r);
    double a0 = arc_point_angle(sx - cx, sy - cy);
    double a1 = arc_point_angle(ex - cx, ey - cy);
    double sweep;
    if (dir == 0) {
        if (a0 >= a1 - 1e-8) a1 += 2.0 * kPi;
        sweep = a1 - a0;
    } else {
        if (a0 <= a1 + 1e-8) a0 += 2.0 * kPi;
        sweep = a1 - a0;
    }
    if (sweep_out) *sweep_out = sweep;
    // (device radius / 2 + 12) chords for a full circle, at most 6 per
    // device unit of radius and never more than 720.
    const double per_chord = 2.0 * kPi / (r / mm_per_px_x * 0.5 + 12.0);
    double nd = std::fabs(std::trunc(sweep / per_chord));
    if (!(nd >= 1.0)) return 1;
    nd = std::min(nd, std::trunc(std::fabs(sweep) * big_b * 0.954929658551372));
    const int n = static_cast<int>(std::min(nd, 720.0));
    return n < 1 ? 1 : n;
}

int draw_arc_pen(double sx, double sy, double ex, double ey, double cx, double cy, int dir, Dc* dc) {
    if (no_dc(dc)) return 0;
    const double r = std::hypot(ex - cx, ey - cy);
    if (circle_out_of_view(cx, cy, r)) return 0;
    const int big_b = world_to_dev_len(r);
    if (big_b <= 1) {
        set_centre_pixel(cx, cy, dc);
        return 1;
    }
    if (big_b == 2) {
        draw_line_pen(sx, sy, ex, ey, dc);
        return 0;
    }
    double sweep = 0.0;
    const long n = arc_chords(sx, sy, ex, ey, cx, cy, dir, &sweep);
    const double step = sweep / static_cast<double>(n);
    const double c = std::cos(step), s = std::sin(step);

    PenSpec old = dc->setPen(state_pen(true));
    const POINT ps = dev_pt(sx, sy), pe = dev_pt(ex, ey);
    auto small = [](long v) { return std::labs(v) <= 16383; };
    // Far-away end points are clipped chord by chord in world units so that
    // the device never sees coordinates it cannot rasterise.
    const bool direct = big_b <= 16383 && small(ps.x) && small(ps.y) && small(pe.x) && small(pe.y);
    dc->moveTo(ps.x, ps.y);
    DPT prev{sx, sy};
    bool at_prev = true;
    for (long i = 1; i <= n; ++i) {
        DPT next;
        if (i == n) {
            next = DPT{ex, ey};
        } else {
            const double dx = prev.x - cx, dy = prev.y - cy;
            next = DPT{cx + dx * c - dy * s, cy + dx * s + dy * c};
        }
        if (direct) {
            const POINT q = dev_pt(next.x, next.y);
            dc->lineTo(q.x, q.y);
        } else {
            DPT a, b;
            const int rc = clip_segment(prev, next, &a, &b);
            if (rc == 1) {
                const POINT qa = dev_pt(a.x, a.y), qb = dev_pt(b.x, b.y);
                dc->moveTo(qa.x, qa.y);
                dc->lineTo(qb.x, qb.y);
                at_prev = b.x == next.x && b.y == next.y;
            } else if (rc == 0) {
                if (!at_prev) {
                    const POINT qa = dev_pt(prev.x, prev.y);
                    dc->moveTo(qa.x, qa.y);
                }
                const POINT q = dev_pt(next.x, next.y);
                dc->lineTo(q.x, q.y);
                at_prev = true;
            } else {
                at_prev = false;
            }
        }
        prev = next;
    }
    dc->setPen(old);
    return 1;
}

int draw_rect_world(double x1, double y1, double x2, double y2, Dc* dc) {
    if (no_dc(dc)) return 0;
    const int style = (pen_style & static_cast<int>(DF_STYLE_MASK)) >> 24;
    PenSpec old = dc->setPen(PenSpec::cosmetic(style, pen_color));
    BrushSpec old_brush = dc->setBrush(BrushSpec::hollow());
    dc->rectangle(world_to_dev_x(x1), world_to_dev_y(y1), world_to_dev_x(x2), world_to_dev_y(y2));
    dc->setBrush(old_brush);
    dc->setPen(old);
    return 1;
}

// The device point moved inside the int range far enough that the h-pixel
// arms of a mark around it cannot overflow.
static POINT room_for_mark(POINT p, int h) {
    auto in = [h](int v) { return std::clamp(v, INT_MIN + h, INT_MAX - h); };
    return POINT{in(p.x), in(p.y)};
}

int draw_cross_marker(double x, double y, Dc* dc) {
    if (no_dc(dc)) return 0;
    const int saved = grid_snap_on;
    grid_snap_on = 0;
    const int h = dc->physicalWidthMm() <= 640 ? 3 : 5;
    // A point clamped to the int range still needs room for the arms.
    const POINT p = room_for_mark(dev_pt(x, y), h);
    PenSpec old = dc->setPen(PenSpec::cosmetic(PS_SOLID, pen_color));
    dc->moveTo(p.x - h, p.y);
    dc->lineTo(p.x + h, p.y);
    dc->moveTo(p.x, p.y - h);
    dc->lineTo(p.x, p.y + h);
    dc->setPen(old);
    grid_snap_on = saved;
    return 1;
}

int draw_line(DPT s, DPT e, Dc* dc) { return draw_line_pen(s.x, s.y, e.x, e.y, dc); }
int draw_circle(DPT c, double r, Dc* dc) { return draw_circle_pen(c.x, c.y, r, dc); }
int draw_arc(DPT s, DPT e, DPT c, int dir, Dc* dc) { return draw_arc_pen(s.x, s.y, e.x, e.y, c.x, c.y, dir, dc); }
int draw_cross_pt(DPT p, Dc* dc) { return draw_cross_marker(p.x, p.y, dc); }

int fill_rect_dev(int left, int right, int top, int bottom, DRAW_FLAGS flags, Dc* dc) {
    if (no_dc(dc)) return 0;
    dc->setRop2((flags & DF_XOR) ? R2_NOTXORPEN : R2_COPYPEN);
    const COLORREF c = flags & DF_COLOR_MASK;
    PenSpec old = dc->setPen(PenSpec::cosmetic(PS_SOLID, c));
    BrushSpec old_brush = dc->setBrush(BrushSpec::solid(c));
    dc->rectangle(left, top, right, bottom);
    dc->setBrush(old_brush);
    dc->setPen(old);
    return 1;
}

// --- markers, arrows and direction marks ------------------------------------

int draw_marker(DPT p, double s, int square_only, Dc* dc) {
    if (no_dc(dc)) return 0;
    draw_rect_world(p.x - s, p.y - s, p.x + s, p.y + s, dc);
    if (square_only) return square_only;
    const double t = 2.0 * s;
    draw_line_pen(p.x - t, p.y - t, p.x + t, p.y + t, dc);
    return draw_line_pen(p.x - t, p.y + t, p.x + t, p.y - t, dc);
}

int draw_half_marker(DPT p, int square_only, Dc* dc) { return draw_marker(p, marker_size / 2.0, square_only, dc); }

int draw_square_marker(DPT p, double s, Dc* dc) { return draw_marker(p, s, 1, dc); }

int draw_marker_color(DPT p, DRAW_FLAGS flags, Dc* dc) {
    set_draw_mode_w(flags, 1, dc);
    return draw_square_marker(p, marker_size, dc);
}

int draw_square_color(DPT p, DRAW_FLAGS flags, double s, Dc* dc) {
    set_draw_mode_w(flags, 1, dc);
    return draw_square_marker(p, s, dc);
}

int draw_half_marker_color(DPT p, DRAW_FLAGS flags, int square_only, Dc* dc) {
    set_draw_mode_w(flags, 1, dc);
    return draw_half_marker(p, square_only, dc);
}

int draw_arrow_head(DPT tip, DPT dir, double size, Dc* dc) {
    if (no_dc(dc)) return 0;
    const DPT perp{-dir.y, dir.x};
    const DPT base{tip.x - size * dir.x, tip.y - size * dir.y};
    const double h = size / 2.0;
    const DPT w1{base.x + h * perp.x, base.y + h * perp.y};
    const DPT w2{base.x - h * perp.x, base.y - h * perp.y};
    draw_line_pen(w1.x, w1.y, tip.x, tip.y, dc);
    draw_line_pen(tip.x, tip.y, w2.x, w2.y, dc);
    return 1;
}

int draw_pline_dir(const ENODE* e, Dc* dc) {
    if (!e || e->type != ET_PLINE) return 0;
    const PNODE* p = as_pline(e);
    if (layer_table.GetState(e->layer) == LAYER_OFF) return 0;
    if (p->segs.no <= 0 || !p->segs.first) return 0;
    if (no_dc(dc)) return 0;
    const int saved_width = pen_width_px;
    pen_width_px = 1;
    const double h = marker_size / 2.0;
    draw_line_pen(p->sp.x - h, p->sp.y - h, p->sp.x + h, p->sp.y + h, dc);
    draw_line_pen(p->sp.x - h, p->sp.y + h, p->sp.x + h, p->sp.y - h, dc);
    if (e->flags & EF_CLOSED) {
        DPT mid{0.0, 0.0}, dir{0.0, 0.0};
        entity_mid_dir(p->segs.first, &mid, &dir);
        draw_arrow_head(mid, dir, marker_size, dc);
    }
    pen_width_px = saved_width;
    return 1;
}

// --- rubber bands ----------------------------------------------------------
// A band is drawn and erased in exclusive-or mode with a one-unit pen in
// rb_color; drawing the same band a second time removes it.  Without a
// device context nothing is drawn and rb_drawn is left alone, so a later
// erase never paints a band that is not on the screen.

namespace {

int band_line(Dc* dc) {
    set_draw_mode(DF_XOR + rb_color, dc);
    return draw_line(rb_anchor, rb_end, dc);
}

int band_2lines(Dc* dc) {
    set_draw_mode(DF_XOR + rb_color, dc);
    draw_line(rb_anchor, rb_mid, dc);
    return draw_line(rb_mid, rb_end, dc);
}

int band_rect(Dc* dc) {
    set_draw_mode(DF_XOR + rb_color, dc);
    return draw_rect_world(rb_anchor.x, rb_anchor.y, rb_end.x, rb_end.y, dc);
}

}  // namespace

int rubber_line_draw(Dc* dc) {
    if (no_dc(dc)) return 0;
    int r = band_line(dc);
    rb_drawn = 1;
    return r;
}

int rubber_line_erase(Dc* dc) {
    if (no_dc(dc) || rb_drawn != 1) return 0;
    int r = band_line(dc);
    rb_drawn = 0;
    return r;
}

int rubber_2lines_draw(Dc* dc) {
    if (no_dc(dc)) return 0;
    int r = band_2lines(dc);
    rb_drawn = 1;
    return r;
}

int rubber_2lines_erase(Dc* dc) {
    if (no_dc(dc) || rb_drawn != 1) return 0;
    int r = band_2lines(dc);
    rb_drawn = 0;
    return r;
}

int rubber_rect_draw(Dc* dc) {
    if (no_dc(dc)) return 0;
    int r = band_rect(dc);
    rb_drawn = 1;
    return r;
}

int rubber_rect_erase(Dc* dc) {
    if (no_dc(dc) || rb_drawn != 1) return 0;
    band_rect(dc);
    rb_drawn = 0;
    return 0;
}

int draw_xor_crosshair(POINT p, Dc* dc) {
    if (no_dc(dc)) return 0;
    const QRect c = dc->clientRect();
    dc->setRop2(R2_NOTXORPEN);
    PenSpec old = dc->setPen(PenSpec::cosmetic(PS_SOLID, rb_color));
    dc->moveTo(c.left(), p.y);
    dc->lineTo(c.left() + c.width(), p.y);
    dc->moveTo(p.x, c.top());
    dc->lineTo(p.x, c.top() + c.height());
    dc->setPen(old);
    return 1;
}

// --- confirmation boxes ----------------------------------------------------

namespace {

int ask_box(const char* caption, const char* text, int kind, int buttons, int first_id, int second_id) {
    beep_error();
    MsgBoxRequest r;
    r.title = caption ? caption : "";
    r.text = text ? text : "";
    r.icon = MB_ICON_QUESTION;
    r.buttons = buttons;
    r.modal_task = true;
    r.default_button = kind == 2 ? 2 : 1;
    const int answer = show_msg_box(r);
    if (answer == first_id) return 1;
    if (answer == second_id) return 2;
    return -1;
}

}  // namespace

int ask_yes_no_cancel(const char* caption, const char* text, int kind) {
    return ask_box(caption, text, kind, MB_YESNOCANCEL_, ID_YES, ID_NO);
}

int ask_ok_cancel(const char* caption, const char* text, int kind) {
    return ask_box(caption, text, kind, MB_OKCANCEL_, ID_OK, ID_CANCEL);
}

int ask_no_cancel(const char* caption, const char* text) {
    return ask_box(caption, text, 2, MB_NOCANCEL_, ID_NO, ID_CANCEL) == 1 ? 2 : -1;
}
