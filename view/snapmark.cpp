/*
 * Draws snap marks, their helper lines and arcs and the tracked points, and keeps the list of
 * acquired points. Figures are drawn in an exclusive-or raster mode, so there is no erase
 * function: drawing the same figure again removes it, provided that its data, the view mapping and
 * the background are unchanged. The tracked points therefore live in two lists, acquired for the
 * current state and drawn for what is on the screen, and track_points_redraw moves from one to the
 * other. draw_mark puts a whole mark together from these figures according to its kind.
 */
#include "view/snapmark.h"

#include <cmath>

#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/primitives.h"
#include "view/rubberband.h"
#include "view/snapcmd.h"

SNAP_MARK cur_mark;
TRACK_POINTS track_points;

// Indexed by geometry type. The entries count doubles, not points, so a figure of two points has
// 4.
const int mark_geom_doubles[11] = {0, 4, 6, 6, 3, 2, 6, 6, 0, 0, 0};

namespace {

// A COLORREF holds red in its low byte and blue in its third, so 0xFF0000 is blue and 0x00FFFF
// yellow.
constexpr COLORREF kMarkerBlue = 0xFF0000;
constexpr COLORREF kYellow = 0x00FFFF;
constexpr COLORREF kBlack = 0;
constexpr int kDotOverride = 0x2000000;

MarkBackgroundFn g_background = nullptr;

void reset_marks() {
    cur_mark = SNAP_MARK{};
    track_points = TRACK_POINTS{};
}
const bool registered_ = register_reset(&reset_marks);

bool no_dc(const Dc* dc) { return !dc || dc->isNull(); }

// The mask drops the top byte, which is not part of the colour.
bool black_background() { return (mark_background() & 0xFFFFFF) == 0; }

// Selects a pen, a hollow brush and a raster mode for one figure and puts
// the previous ones back when it goes.
class XorPen {
public:
    // dc is used without a null test, so callers return on no_dc before they create one of these.
    XorPen(Dc* dc, const PenSpec& pen, int rop) : dc_(dc) {
        old_rop_ = dc_->setRop2(rop);
        old_pen_ = dc_->setPen(pen);
        old_brush_ = dc_->setBrush(BrushSpec::hollow());
    }
    ~XorPen() {
        dc_->setBrush(old_brush_);
        dc_->setPen(old_pen_);
        dc_->setRop2(old_rop_);
    }
    // A copy would put the old pen, brush and mode back a second time, possibly in the middle of
    // another figure.
    XorPen(const XorPen&) = delete;
    XorPen& operator=(const XorPen&) = delete;

private:
    Dc* dc_;
    int old_rop_ = R2_COPYPEN;
    PenSpec old_pen_;
    BrushSpec old_brush_;
};

// Both modes undo themselves when repeated, and each shows the pen's own colour on its background.
// On black, 0 ^ 0x00FFFF is 0x00FFFF; on white, ~(0xFFFFFF ^ 0xFF0000) is 0xFF0000 in 24 bits.
int mark_rop() { return black_background() ? R2_XORPEN : R2_NOTXORPEN; }

void seg(Dc* dc, int x1, int y1, int x2, int y2) {
    dc->moveTo(x1, y1);
    dc->lineTo(x2, y2);
}

void poly(Dc* dc, std::initializer_list<QPoint> pts, bool closed) {
    std::vector<QPoint> v(pts);
    if (closed)
        dc->polygon(v.data(), static_cast<int>(v.size()));
    else
        dc->polyline(v.data(), static_cast<int>(v.size()));
}

// Point i takes doubles 2i and 2i + 1, so point 2 reads g[4] and g[5] and an arc needs six
// doubles.
DPT geom_pt(const double* g, int i) { return DPT{g[2 * i], g[2 * i + 1]}; }

}  // namespace

int mark_geom_count(int type) { return type >= 0 && type <= 10 ? mark_geom_doubles[type] : 0; }

void set_mark_background_fn(MarkBackgroundFn fn) { g_background = fn; }

COLORREF mark_background() { return g_background ? g_background() : rgb_color(255, 255, 255); }

// --- drawing ---------------------------------------------------------------------

void draw_snap_marker(DPT p, int shape, Dc* dc) {
    if (no_dc(dc)) return;
    // The position is converted once and the figure is laid out in device units around it, so a
    // marker keeps its size at any zoom.
    const int x = world_to_dev_x(p.x);
    const int y = world_to_dev_y(p.y);
    const bool thin = shape == 4 || shape == 512 || shape == 1024;
    const COLORREF color = black_background() ? kYellow : kMarkerBlue;
    XorPen pen(dc, PenSpec::solid(thin ? 1 : 2, color), mark_rop());
    switch (shape) {
    case 1:  // Center
        dc->ellipse(x - 6, y - 6, x + 6, y + 6);
        break;
    case 2:  // End
        dc->rectangle(x - 6, y - 6, x + 6, y + 6);
        break;
    case 4:  // Insert
        poly(dc, {{x - 6, y + 6}, {x, y + 6}, {x, y + 3}, {x + 6, y + 3}, {x + 6, y - 6}, {x, y - 6}, {x, y - 3},
                  {x - 6, y - 3}},
             true);
        break;
    case 8:  // Intersect
        seg(dc, x - 6, y - 6, x + 6, y + 6);
        seg(dc, x - 6, y + 6, x + 6, y - 6);
        break;
    case 16:  // Middle
        poly(dc, {{x - 6, y + 6}, {x + 6, y + 6}, {x, y - 6}}, true);
        break;
    case 32:  // Nearest
        seg(dc, x - 6, y - 6, x + 6, y + 6);
        seg(dc, x - 6, y + 6, x + 6, y - 6);
        seg(dc, x - 6, y + 7, x + 6, y + 7);
        seg(dc, x - 6, y - 7, x + 6, y - 7);
        break;
    case 64:  // Node
        seg(dc, x - 6, y, x + 6, y);
        seg(dc, x, y + 6, x, y + 2);
        seg(dc, x, y - 2, x, y - 6);
        break;
    case 128:  // Perpend
        poly(dc, {{x - 6, y - 6}, {x - 6, y + 6}, {x + 6, y + 6}}, false);
        poly(dc, {{x - 6, y}, {x, y}, {x, y + 4}}, false);
        break;
    case 256:  // Quadrant
        poly(dc, {{x - 6, y}, {x, y + 6}, {x + 6, y}, {x, y - 6}}, true);
        break;
    case 512:  // Tangent
        dc->ellipse(x - 6, y - 6, x + 6, y + 6);
        seg(dc, x - 6, y - 7, x + 6, y - 7);
        break;
    case 1024:  // Extend
        seg(dc, x - 4, y - 4, x + 4, y + 4);
        seg(dc, x + 4, y - 4, x - 4, y + 4);
        break;
    default:
        break;
    }
}

void draw_mark_line(DPT a, DPT b, Dc* dc) {
    if (no_dc(dc)) return;
    DPT ca, cb;
    const int rc = clip_segment(a, b, &ca, &cb);
    // A negative result draws nothing, 0 takes the end points as given, and a positive one uses
    // the clipped points in ca and cb.
    if (rc < 0) return;
    if (rc == 0) {
        ca = a;
        cb = b;
    }
    XorPen pen(dc, PenSpec::cosmetic(PS_DOT, kBlack), mark_rop());
    seg(dc, world_to_dev_x(ca.x), world_to_dev_y(ca.y), world_to_dev_x(cb.x), world_to_dev_y(cb.y));
}

void draw_mark_arc(DPT s, DPT e, DPT c, int clockwise, Dc* dc) {
    if (no_dc(dc)) return;
    // draw_arc_pen has no pen argument and works with the shared pen settings. They are saved here
    // and put back below, or later drawing would inherit this pen.
    const COLORREF saved_color = pen_color;
    const int saved_style = pen_style;
    const int saved_width = pen_width_px;
    pen_color = rb_color;
    pen_style = kDotOverride;
    pen_width_px = 1;
    const int old_rop = dc->setRop2(mark_rop());
    draw_arc_pen(s.x, s.y, e.x, e.y, c.x, c.y, clockwise ? 1 : 0, dc);
    dc->setRop2(old_rop);
    pen_color = saved_color;
    pen_style = saved_style;
    pen_width_px = saved_width;
}

void draw_mark_geom(int geom_type, const double* geom, Dc* dc) {
    if (no_dc(dc) || !geom) return;
    // A type other than a line or an arc draws nothing and is not reported to the caller.
    if (geom_type == ET_LINE)
        draw_mark_line(geom_pt(geom, 0), geom_pt(geom, 1), dc);
    else if (geom_type == ET_ARC_CW || geom_type == ET_ARC_CCW)
        draw_mark_arc(geom_pt(geom, 0), geom_pt(geom, 1), geom_pt(geom, 2), geom_type == ET_ARC_CW, dc);
}

// Returns the kind drawn, -1 without a device context, and -2 for a null mark or a kind outside 1
// to 5.
int draw_mark(const SNAP_MARK* m, Dc* dc) {
    if (no_dc(dc)) return -1;
    if (!m) return -2;
    // Kind 1 is the marker alone and 2 adds the mark's own geometry. Kind 3 also adds the marker
    // of track1, and 4 the geometry of track1 as well. Kind 5 shows both tracks with their
    // geometry but not the mark's own.
    switch (m->kind) {
    case 1:
        break;
    case 2:
        draw_mark_geom(m->geom_type, m->geom, dc);
        break;
    case 3:
        draw_snap_marker(m->track1.pt, m->track1.shape, dc);
        draw_mark_geom(m->geom_type, m->geom, dc);
        break;
    case 4:
        draw_mark_geom(m->geom_type, m->geom, dc);
        draw_snap_marker(m->track1.pt, m->track1.shape, dc);
        draw_mark_geom(m->track1.geom_type, m->track1.geom, dc);
        break;
    case 5:
        draw_snap_marker(m->track1.pt, m->track1.shape, dc);
        draw_mark_geom(m->track1.geom_type, m->track1.geom, dc);
        draw_snap_marker(m->track2.pt, m->track2.shape, dc);
        draw_mark_geom(m->track2.geom_type, m->track2.geom, dc);
        break;
    default:
        // Leaves before the marker below is drawn, so a mark of kind 0 puts nothing on the screen.
        return -2;
    }
    draw_snap_marker(m->pt, m->shape, dc);
    return m->kind;
}

void draw_track_points(TRACK_POINTS* t, Dc* dc) {
    if (no_dc(dc) || !t || t->drawn.empty()) return;
    // t->half, and t->color where it is used, must not change while the points are shown, or the
    // second drawing would not cancel the first.
    const COLORREF color = black_background() ? kYellow : t->color;
    XorPen pen(dc, PenSpec::cosmetic(PS_SOLID, color), mark_rop());
    const int h = t->half;
    for (const TRACK_POINT& tp : t->drawn) {
        const int x = world_to_dev_x(tp.pt.x);
        const int y = world_to_dev_y(tp.pt.y);
        seg(dc, x - h, y - h, x + h, y + h);
        seg(dc, x - h, y + h, x + h, y - h);
    }
}

void track_points_redraw(TRACK_POINTS* t, Dc* dc) {
    if (!t || !autosnap_active()) return;
    if (t->shown) {
        // With A drawn and B, A acquired, the first call removes A, the copy brings in B, and the
        // second call draws both.
        draw_track_points(t, dc);
        track_points_copy(t);
        draw_track_points(t, dc);
        t->shown = t->acquired.empty() ? 0 : 1;
    } else {
        // Nothing is on the screen here, so drawing the old copy first would paint it instead of
        // removing it.
        track_points_copy(t);
        draw_track_points(t, dc);
        t->shown = 1;
    }
}

// --- the acquired points --------------------------------------------------------------

int track_point_find_in(const std::vector<TRACK_POINT>& list, DPT pt) {
    // The tolerance holds for each axis separately, and the first match wins.
    for (size_t i = 0; i < list.size(); ++i)
        if (std::fabs(list[i].pt.x - pt.x) <= 1e-6 && std::fabs(list[i].pt.y - pt.y) <= 1e-6)
            return static_cast<int>(i);
    return -1;
}

int track_point_find(const TRACK_POINTS* t, DPT pt) { return t ? track_point_find_in(t->acquired, pt) : -1; }

int track_point_add(TRACK_POINTS* t, int acquired, int geom_type, int shape, DPT pt, const double* geom, ENODE* ent) {
    // A geometry type of 0 is refused, and the result 0 tells the caller that the list is
    // unchanged.
    if (!t || geom_type == 0) return 0;
    const int i = track_point_find(t, pt);
    if (i >= 0) {
        // Adding a point that is already listed takes it out, so one call serves to acquire and to
        // release; -1 reports the release.
        t->acquired.erase(t->acquired.begin() + i);
        return -1;
    }
    TRACK_POINT tp;
    tp.acquired = acquired;
    tp.geom_type = geom_type;
    tp.shape = shape;
    tp.pt = pt;
    // Six doubles are read whatever the type, so the caller's array must hold six even for a line.
    // With a null geom the point keeps its default geometry.
    if (geom)
        for (int k = 0; k < 6; ++k) tp.geom[k] = geom[k];
    // Just the pointer is stored, so the entity has to outlive its entry in the list.
    tp.ent = ent;
    // New points go to the front, so pop_back drops the oldest. One removal is enough because a
    // call adds at most one point.
    t->acquired.insert(t->acquired.begin(), tp);
    if (static_cast<int>(t->acquired.size()) > TRACK_POINTS_MAX) t->acquired.pop_back();
    return 1;
}

void track_points_copy(TRACK_POINTS* t) {
    if (t) t->drawn = t->acquired;
}

void track_points_clear(TRACK_POINTS* t) {
    if (!t) return;
    // This neither draws nor changes shown. Points on the screen must be drawn off before, because
    // their positions are gone afterwards.
    t->acquired.clear();
    t->drawn.clear();
}

int track_arc_end_check(const TRACK_POINT* tp) {
    // -1 means that the question does not apply: no point, not an arc, or a shape other than the
    // End marker.
    if (!tp || (tp->geom_type != ET_ARC_CW && tp->geom_type != ET_ARC_CCW) || tp->shape != 2) return -1;
    // geom[2] and geom[3] are the arc's second point. The result is 1 when the tracked point lies
    // within 0.0001 of it on both axes, otherwise 0.
    return std::fabs(tp->pt.x - tp->geom[2]) <= 0.0001 && std::fabs(tp->pt.y - tp->geom[3]) <= 0.0001 ? 1 : 0;
}
