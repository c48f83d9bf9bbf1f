/*
 * Draws lines, circles, arcs, rectangles and marks on a Dc from world coordinates, using the
 * shared pen state such as pen_color, pen_style and pen_width_px. Lines are clipped in world units
 * and only then turned into device points. Circles and arcs are first tested against the view
 * window, and their device radius then decides between a single pixel, a crude shape, a native
 * ellipse and a run of chords. Markers, arrow heads and polyline direction marks are built from
 * the line and rectangle routines. draw_line_pen selects its pen itself, while draw_line_selected
 * uses whatever pen the Dc holds, so its callers here open a StatePenScope first.
 */
#include "view/primitives.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/layer.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "view/penscope.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

bool no_dc(const Dc* dc) { return !dc || dc->isNull(); }

POINT dev_pt(double x, double y) { return POINT{world_to_dev_x(x), world_to_dev_y(y)}; }

// Angle of a vector in [0, 2pi), with the axis directions exact.
double arc_point_angle(double vx, double vy) {
    // The tolerance is in world units and is tested on x first, so a zero vector gives pi/2. For
    // example, (0, -5) gives 3pi/2 exactly, without rounding from atan2.
    if (std::fabs(vx) < 0.00001) return vy >= 0.0 ? kPi / 2.0 : 3.0 * kPi / 2.0;
    if (std::fabs(vy) < 0.00001) return vx >= 0.0 ? 0.0 : kPi;
    double a = std::atan2(vy, vx);
    if (a < 0.0) a += 2.0 * kPi;
    return a;
}

// A circle (or the circle of an arc) is out of sight when its box misses
// the view window or when the view window lies wholly inside it.
bool circle_out_of_view(double cx, double cy, double r) {
    // Only strict misses count, so a circle whose box just touches the window edge is still drawn.
    if (cx + r < view_left || cx - r > view_right || cy + r < view_bottom || cy - r > view_top) return true;
    const double r2 = r * r;
    auto inside = [&](double x, double y) {
        double dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy < r2;
    };
    // A disc is convex, so with all four corners strictly inside it the whole window is inside and
    // the curve cannot cross it.
    return inside(view_left, view_bottom) && inside(view_right, view_bottom) && inside(view_left, view_top) &&
           inside(view_right, view_top);
}

void set_centre_pixel(double cx, double cy, Dc* dc) {
    dc->setPixel(world_to_dev_x(cx), world_to_dev_y(cy), pen_color);
}

}  // namespace

// --- primitives ------------------------------------------------------------

int draw_line_pen(double x1, double y1, double x2, double y2, Dc* dc) {
    if (no_dc(dc)) return 0;
    DPT a{x1, y1}, b{x2, y2};
    // A negative result means nothing of the segment is visible; otherwise a and b now hold the
    // visible part.
    if (clip_segment(a, b, &a, &b) < 0) return 0;
    const POINT p1 = dev_pt(a.x, a.y), p2 = dev_pt(b.x, b.y);
    const PenSpec pen = state_pen(true);
    if (dc->pen() == pen) {
        // Already selected (lines in a row, chords of an arc): nothing to
        // select and put back.
        dc->moveTo(p1.x, p1.y);
        dc->lineTo(p2.x, p2.y);
        return 1;
    }
    PenSpec old = dc->setPen(pen);
    dc->moveTo(p1.x, p1.y);
    dc->lineTo(p2.x, p2.y);
    dc->setPen(old);
    return 1;
}

// The caller must have selected the pen. Nothing is selected or restored here, which keeps runs of
// lines cheap.
int draw_line_selected(double x1, double y1, double x2, double y2, Dc* dc) {
    if (no_dc(dc)) return 0;
    DPT a{x1, y1}, b{x2, y2};
    if (clip_segment(a, b, &a, &b) < 0) return 0;
    const POINT p1 = dev_pt(a.x, a.y), p2 = dev_pt(b.x, b.y);
    dc->moveTo(p1.x, p1.y);
    dc->lineTo(p2.x, p2.y);
    return 1;
}

// As above, but the points are converted through the caller's map, which is shared by a run of
// lines.
int draw_line_selected(double x1, double y1, double x2, double y2, Dc* dc, DevMapper& map) {
    if (no_dc(dc)) return 0;
    DPT a{x1, y1}, b{x2, y2};
    if (clip_segment(a, b, &a, &b) < 0) return 0;
    const POINT p1 = map.pt(a), p2 = map.pt(b);
    dc->moveTo(p1.x, p1.y);
    dc->lineTo(p2.x, p2.y);
    return 1;
}

int draw_circle_pen(double cx, double cy, double r, Dc* dc) {
    if (no_dc(dc)) return 0;
    if (circle_out_of_view(cx, cy, r)) return 0;
    // The device radius picks the method: below 1 a pixel, 1 or 2 a diamond, larger an ellipse or,
    // failing that, chords.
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
    // The native ellipse is used only for a box of at most 4800 device units a side with every
    // edge within 16382 of the origin. Anything larger or farther away goes to the chord routine,
    // which can clip.
    if (std::labs(long{right} - left) <= 4800 && std::labs(long{bottom} - top) <= 4800 && small(left) && small(top) &&
        small(right) && small(bottom)) {
        PenSpec old = dc->setPen(state_pen(true));
        BrushSpec old_brush = dc->setBrush(BrushSpec::hollow());
        dc->ellipse(left, top, right, bottom);
        dc->setBrush(old_brush);
        dc->setPen(old);
        return 1;
    }
    // Start and end are the same point, which arc_chords turns into a full turn.
    return draw_arc_pen(cx - r, cy, cx - r, cy, cx, cy, 0, dc);
}

// Returns the number of chords for an arc, at least 1 and at most 720, and stores the signed sweep
// if asked. The radius is taken from the end point, not the start.
int arc_chords(double sx, double sy, double ex, double ey, double cx, double cy, int dir, double* sweep_out) {
    const double r = std::hypot(ex - cx, ey - cy);
    const int big_b = world_to_dev_len(r);
    double a0 = arc_point_angle(sx - cx, sy - cy);
    double a1 = arc_point_angle(ex - cx, ey - cy);
    double sweep;
    // Direction 0 runs counter-clockwise with a positive sweep, any other value clockwise with a
    // negative one. From 270 to 90 degrees with dir 0, the end becomes 450 and the sweep +180.
    // Equal angles, within 1e-8, give a full turn rather than nothing.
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
    // For a radius of 100 pixels a full circle is 100 * 0.5 + 12 = 62 chords, so a quarter arc
    // gives 15.5, truncated to 15.
    double nd = std::fabs(std::trunc(sweep / per_chord));
    // Written as a negated test so that a NaN also returns 1 and never reaches the cast to int.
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
    // Each point is the previous one rotated by the same step about the centre, so sine and cosine
    // are needed only once per arc.
    const double c = std::cos(step), s = std::sin(step);

    PenSpec old = dc->setPen(state_pen(true));
    const POINT ps = dev_pt(sx, sy), pe = dev_pt(ex, ey);
    auto small = [](long v) { return std::labs(v) <= 16383; };
    // Far-away end points are clipped chord by chord in world units so that
    // the device never sees coordinates it cannot rasterise.
    const bool direct = big_b <= 16383 && small(ps.x) && small(ps.y) && small(pe.x) && small(pe.y);
    dc->moveTo(ps.x, ps.y);
    // prev is the end of the last chord in world units; at_prev tells whether the Dc's current
    // position is there. It starts true because of the moveTo just above.
    DPT prev{sx, sy};
    bool at_prev = true;
    for (long i = 1; i <= n; ++i) {
        DPT next;
        if (i == n) {
            // The last chord ends on the given end point itself, so rounding gathered over the
            // rotations leaves no gap.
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
            // The chord was trimmed, so it is drawn from its own visible start. If its far end was
            // cut off, the Dc position is not at next and the following visible chord has to move
            // first.
            if (rc == 1) {
                const POINT qa = dev_pt(a.x, a.y), qb = dev_pt(b.x, b.y);
                dc->moveTo(qa.x, qa.y);
                dc->lineTo(qb.x, qb.y);
                at_prev = b.x == next.x && b.y == next.y;
            } else if (rc == 0) {
                // A wholly visible chord continues the current path, and moves only when the one
                // before it ended elsewhere or was not drawn.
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
    // The line style is held in the DF_STYLE_MASK bits of pen_style, from bit 24 up. The corners
    // are not clipped to the view here.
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
    // The point is converted with grid_snap_on at 0. The old value must be put back before
    // returning, so add no early return in between.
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

// Takes device coordinates in the order left, right, top, bottom, unlike dc->rectangle. With
// DF_XOR, a second identical call restores the pixels. The raster operation stays set in the Dc
// afterwards; pen and brush are put back.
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

// The draw mode set from flags is not put back here, so it stays in force for later drawing.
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

// Draws an open V whose length and width are both size, provided dir is a unit vector. With tip
// (10, 0), dir (1, 0) and size 4, the wings start at (6, 2) and (6, -2).
int draw_arrow_head(DPT tip, DPT dir, double size, Dc* dc) {
    if (no_dc(dc)) return 0;
    const DPT perp{-dir.y, dir.x};
    const DPT base{tip.x - size * dir.x, tip.y - size * dir.y};
    const double h = size / 2.0;
    const DPT w1{base.x + h * perp.x, base.y + h * perp.y};
    const DPT w2{base.x - h * perp.x, base.y - h * perp.y};
    StatePenScope pen(dc);
    DevMapper map;
    draw_line_selected(w1.x, w1.y, tip.x, tip.y, dc, map);
    draw_line_selected(tip.x, tip.y, w2.x, w2.y, dc, map);
    return 1;
}

// Marks the start point of a polyline with a diagonal cross and, if it is closed, puts an arrow
// head on its first segment. Returns 0 for null, other entity types, a layer that is off, no
// segments or no Dc.
int draw_pline_dir(const ENODE* e, Dc* dc) {
    if (!e || e->type != ET_PLINE) return 0;
    const PNODE* p = as_pline(e);
    if (layer_table.GetState(e->layer) == LAYER_OFF) return 0;
    if (p->segs.no <= 0 || !p->segs.first) return 0;
    if (no_dc(dc)) return 0;
    const int saved_width = pen_width_px;
    // Set before the pen scopes open so that the marks are drawn one pixel wide whatever the
    // current width. Every return after this point must restore it.
    pen_width_px = 1;
    const double h = marker_size / 2.0;
    {
        // The enclosing block ends this pen scope before draw_arrow_head opens its own.
        StatePenScope pen(dc);
        DevMapper map;
        draw_line_selected(p->sp.x - h, p->sp.y - h, p->sp.x + h, p->sp.y + h, dc, map);
        draw_line_selected(p->sp.x - h, p->sp.y + h, p->sp.x + h, p->sp.y - h, dc, map);
    }
    if (e->flags & EF_CLOSED) {
        DPT mid{0.0, 0.0}, dir{0.0, 0.0};
        entity_mid_dir(p->segs.first, &mid, &dir);
        draw_arrow_head(mid, dir, marker_size, dc);
    }
    pen_width_px = saved_width;
    return 1;
}
