/*
 * Draws the simple shapes of the previews with one shared pen. set_preview_pen stores its colour
 * and style in two globals; the primitives then map world coordinates to device units, select that
 * pen for their own duration and put the earlier one back. Curves become a few chords, the Bezier
 * by way of the polyline, which hands its segments to preview_line one by one.
 */
#include "text/preview.h"

#include <climits>
#include <cmath>

#include "core/geom.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/mapping.h"
#include "view/snapmark.h"

COLORREF preview_pen_color = 0;
int preview_pen_style = PS_SOLID;

namespace {

const bool g_reset_registered = register_reset([] {
    preview_pen_color = 0;
    preview_pen_style = PS_SOLID;
});

bool drawable(Dc* dc) { return dc && !dc->isNull(); }

// The preview pen, for the time of one primitive.
class PreviewPen {
public:
    explicit PreviewPen(Dc* dc) : dc_(dc), old_(dc->setPen(PenSpec::cosmetic(preview_pen_style, preview_pen_color))) {}
    ~PreviewPen() { dc_->setPen(old_); }

private:
    Dc* dc_;
    PenSpec old_;
};

void dev_line(Dc* dc, int x1, int y1, int x2, int y2) {
    dc->moveTo(x1, y1);
    dc->lineTo(x2, y2);
}

// An axis direction within 1e-5 is taken exactly.
double snapped_angle(double dx, double dy) {
    double a = std::atan2(dy, dx);
    if (a < 0) a += GEOM_2PI;
    // Rounding noise around 0 would otherwise split equal directions: an angle of -1e-9 first
    // becomes almost 2 pi, then snaps to 0, so preview_arc sees a start and an end there as equal.
    for (double axis : {0.0, GEOM_PI / 2, GEOM_PI, 1.5 * GEOM_PI, GEOM_2PI})
        if (std::fabs(a - axis) < 1e-5) a = axis == GEOM_2PI ? 0.0 : axis;
    return a;
}

}  // namespace

void set_preview_pen(uint32_t packed) {
    preview_pen_color = packed & 0xFFFFFF;
    preview_pen_style = static_cast<int>((packed >> 24) & 7);
}

void fill_preview_background(const RECT* r, Dc* dc) {
    if (!r || !drawable(dc)) return;
    // QRect includes its bottom-right corner, hence + 1 and not + 2: left 10 and right 20 paint
    // columns 8 to 21, which is 2 beyond columns 10 to 19 on each side.
    dc->fillSolidRect(QRect(QPoint(r->left - 2, r->top - 2), QPoint(r->right + 1, r->bottom + 1)), mark_background());
}

void preview_line(double x1, double y1, double x2, double y2, Dc* dc) {
    if (!drawable(dc)) return;
    PreviewPen pen(dc);
    dev_line(dc, world_to_dev_x(x1), world_to_dev_y(y1), world_to_dev_x(x2), world_to_dev_y(y2));
}

void preview_point(double x, double y, Dc* dc) {
    if (!drawable(dc)) return;
    PreviewPen pen(dc);
    int px = world_to_dev_x(x), py = world_to_dev_y(y);
    dev_line(dc, px - 1, py, px + 1, py);
    dev_line(dc, px, py - 1, px, py + 1);
}

void preview_circle(double cx, double cy, double r, Dc* dc) {
    if (!drawable(dc)) return;
    PreviewPen pen(dc);
    int x = world_to_dev_x(cx), y = world_to_dev_y(cy);
    int rp = world_to_dev_len(std::fabs(r));
    if (rp < 2) {
        dc->setPixel(x, y, preview_pen_color);
    } else if (rp >= 3 && rp <= 16383) {
        BrushSpec old = dc->setBrush(BrushSpec::hollow());
        dc->ellipse(x - rp, y - rp, x + rp, y + rp);
        dc->setBrush(old);
    } else {
        const QPoint pts[5] = {{x + rp, y}, {x, y - rp}, {x - rp, y}, {x, y + rp}, {x + rp, y}};
        dc->polyline(pts, 5);
    }
}

void preview_arc(DPT start, DPT end, DPT centre, int clockwise, Dc* dc) {
    if (!drawable(dc)) return;
    int rp = world_to_dev_len(pt_dist(start, centre));
    if (rp < 2) {
        dc->setPixel(world_to_dev_x(centre.x), world_to_dev_y(centre.y), preview_pen_color);
        return;
    }
    if (rp == INT_MAX) {
        preview_line(start.x, start.y, end.x, end.y, dc);
        return;
    }
    // The angles only decide the sweep; the chords start from the unsnapped vector, and the end
    // point's distance from the centre plays no part.
    double a0 = snapped_angle(start.x - centre.x, start.y - centre.y);
    double a1 = snapped_angle(end.x - centre.x, end.y - centre.y);
    double sweep;
    if (std::fabs(a1 - a0) < 1e-8) {
        sweep = GEOM_2PI;  // start on the end: a full turn
    } else {
        sweep = clockwise ? a0 - a1 : a1 - a0;
        if (sweep < 0) sweep += GEOM_2PI;
    }
    // The chord count grows with sweep and radius and is held to 1 to 10: a quarter turn at 10
    // units gives 17 / 4, cut to 4, well below the second limit of 15.
    int n = static_cast<int>(sweep * (rp / 2.0 + 12.0) / GEOM_2PI);
    n = std::min(n, static_cast<int>(sweep * rp * 3.0 / GEOM_PI));
    n = std::max(1, std::min(n, 10));
    double step = (clockwise ? -sweep : sweep) / n;
    double c = std::cos(step), s = std::sin(step);
    double vx = start.x - centre.x, vy = start.y - centre.y;
    PreviewPen pen(dc);
    dc->moveTo(world_to_dev_x(start.x), world_to_dev_y(start.y));
    // Each step turns the radius vector by the same angle, so sine and cosine are computed once;
    // nx and ny both come from the old vector before it is replaced.
    for (int i = 0; i < n; ++i) {
        double nx = vx * c - vy * s, ny = vx * s + vy * c;
        vx = nx;
        vy = ny;
        dc->lineTo(world_to_dev_x(centre.x + vx), world_to_dev_y(centre.y + vy));
    }
}

void preview_polyline(int n, const DPT* pts, Dc* dc) {
    if (!pts) return;
    for (int i = 0; i + 1 < n; ++i) preview_line(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, dc);
}

void preview_bezier4(DPT start, DPT end, DPT c1, DPT c2, Dc* dc) {
    if (!drawable(dc)) return;
    double legs = pt_dist(start, c1) + pt_dist(c1, c2) + pt_dist(c2, end);
    double five = 5.0 * mm_per_px_x;
    // n is one per five pixels of the control polygon plus 2, at most 12: legs of 32 pixels give 6
    // + 2 = 8. The 1e6 bound comes before the cast, so a huge length cannot overflow int.
    int n = (five > 0 ? static_cast<int>(std::min(legs / five, 1e6)) : 0) + 2;
    n = std::min(n, 12);
    DPT pts[16];
    int count = bezier4_eval(n, start, end, c1, c2, pts);
    preview_polyline(count, pts, dc);
}
