// The view mapping: which rectangle of the drawing, in millimetres with y
// upwards, is shown in which rectangle of the device, in device units with y
// downwards; the conversions between the two with grid rounding of pointer
// input; clipping of world segments to the view window.
//
// The pen state is in view/pen.h, the drawing primitives in
// view/primitives.h, the rubber bands in view/rubberband.h and the
// confirmation boxes in view/confirm.h.
#pragma once

#include "core/entity.h"
#include "platform/devtypes.h"

// --- view mapping ----------------------------------------------------------
extern double view_left, view_bottom, view_right, view_top;  // the world rectangle shown
extern double mm_per_px_x, mm_per_px_y;                      // world units per device unit
extern double px_aspect;                                     // device unit height over width
extern int view_dev_w, view_dev_h;                           // device size used for fitting
// The device rectangle of the view window: left, top, right, bottom.
// dev_org_x is the device x of view_left, dev_org_y the device y of
// view_bottom.
extern int dev_org_x, dev_top_y, dev_right_x, dev_org_y;

// Grid rounding of pointer input.
extern double grid_step;
extern int grid_snap_on;
extern int cursor_kind;         // grid rounding applies to kind 0 (cross-hair) only
extern int grid_keep_decimals;  // kept for the settings; always 0

// Pick aperture: the world length of the diagonal of an 8-unit square, and
// half of it for node and grip markers.
extern double pick_aperture;
extern double marker_size;

// --- mapping ---------------------------------------------------------------
void set_view_fit(double x0, double y0, double x1, double y1);
void center_view_on(double x0, double y0, double x1, double y1);
void set_aperture();
void set_view_window(double x0, double y0, double x1, double y1);
void reset_view_hist();

// --- conversions -----------------------------------------------------------
// World to device: every point of a redraw comes through these, so they are
// inline.  A world distance becomes a device offset rounded with a 0.50005
// bias and clamped to +-2147483647; the results are clamped to the int
// range.
namespace mapping_detail {
constexpr double kIntMax = 2147483647.0;
inline int clamp_int(double v) {
    if (v != v) return 0;
    if (v >= kIntMax) return 2147483647;
    if (v <= -kIntMax - 1.0) return -2147483647 - 1;
    return static_cast<int>(v);
}
// floor() of a value well inside the 64-bit range, without the library call.
inline double floor_near(double v) {
    const double t = static_cast<double>(static_cast<long long>(v));
    return t > v ? t - 1.0 : t;
}
inline double dev_offset(double v) {
    if (v != v) return 0.0;
    if (v > kIntMax) return kIntMax;
    if (v < -kIntMax) return -kIntMax;
    return floor_near(v + 0.50005);
}
}  // namespace mapping_detail

inline int world_to_dev_x(double x) {
    using namespace mapping_detail;
    return clamp_int(static_cast<double>(dev_org_x) + dev_offset((x - view_left) / mm_per_px_x));
}
inline int world_to_dev_y(double y) {
    using namespace mapping_detail;
    return clamp_int(static_cast<double>(dev_org_y) - dev_offset((y - view_bottom) / mm_per_px_y));
}
inline int world_to_dev_len(double len) {
    using namespace mapping_detail;
    const double v = len / mm_per_px_x + 0.000005;
    if (v != v) return 0;
    if (v > kIntMax) return 2147483647;
    if (v < -1e18) return -2147483647 - 1;  // far below the int range either way
    return clamp_int(floor_near(v + 0.50005));
}
inline void world_to_dev_pt(DPT p, POINT* out) {
    if (out) *out = POINT{world_to_dev_x(p.x), world_to_dev_y(p.y)};
}

// World to device for a run of points (a polyline, the chords of an arc):
// the very results of world_to_dev_x and world_to_dev_y, with a multiply by
// the scale's reciprocal in place of the division wherever the product
// cannot round to another device unit (it lies within 5e-7 of the
// quotient, and the rounding point is more than 1e-6 away); elsewhere the
// quotient is taken.  The reciprocals follow the scales as they change.
class DevMapper {
public:
    int x(double wx) {
        refresh();
        return mapping_detail::clamp_int(static_cast<double>(dev_org_x) + offset(wx - view_left, mm_per_px_x, ix_));
    }
    int y(double wy) {
        refresh();
        return mapping_detail::clamp_int(static_cast<double>(dev_org_y) - offset(wy - view_bottom, mm_per_px_y, iy_));
    }
    POINT pt(DPT p) { return POINT{x(p.x), y(p.y)}; }

private:
    void refresh() {
        // A NaN scale never compares equal: the quotient is taken then.
        if (mx_ == mm_per_px_x && my_ == mm_per_px_y) return;
        mx_ = mm_per_px_x, my_ = mm_per_px_y;
        ix_ = 1.0 / mx_, iy_ = 1.0 / my_;
    }
    int map_x(double wx) const {
        return mapping_detail::clamp_int(static_cast<double>(dev_org_x) + offset(wx - view_left, mx_, ix_));
    }
    int map_y(double wy) const {
        return mapping_detail::clamp_int(static_cast<double>(dev_org_y) - offset(wy - view_bottom, my_, iy_));
    }
    static double offset(double d, double m, double inv) {
        const double q = d * inv;
        if (q < 1e9 && q > -1e9) {
            const double t = q + 0.50005;
            const double f = mapping_detail::floor_near(t);
            if (t - f > 1e-6 && t - f < 1.0 - 1e-6) return f;
        }
        return mapping_detail::dev_offset(d / m);
    }
    double mx_ = __builtin_nan(""), my_ = __builtin_nan("");
    double ix_ = 0.0, iy_ = 0.0;
};
// Device to world; rounded to the grid while grid snap is on and the cursor
// is the cross-hair.
double dev_to_world_x(int x);
double dev_to_world_y(int y);
double dev_to_world_len(int len);
void dev_to_world_xy(int x, int y, double* wx, double* wy);
void dev_to_world_pt(int x, int y, DPT* out);
// The nearest multiple of grid_step (no rounding for a step of 0 or less).
double grid_round(double v);
// Orthogonal constraint about (x, y): p moves onto the vertical line through
// x when its vertical displacement is the larger, else onto the horizontal
// line through y.
void ortho_point(double x, double y, DPT* p);

// --- clipping --------------------------------------------------------------
int clip_to_edge(DPT p, DPT a, DPT b, DPT* out);
// 0 both inside (unchanged), 1 clipped into a_out/b_out, -1 nothing visible.
int clip_segment(DPT a, DPT b, DPT* a_out, DPT* b_out);
