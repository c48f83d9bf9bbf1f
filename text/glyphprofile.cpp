/*
 * Measures how far a glyph's ink reaches to the left and right on a series of horizontal scan
 * lines, for use in kerning. glyph_profile moves the line upward, scan_crossings gathers the x
 * positions where selected entities meet it, and the outermost two become 16-bit values relative
 * to the cell. Entities are broken down into straight pieces, arcs and circles, whose rules all
 * add to one Crossings. The cell is taken from the glyph_cell globals, so these must be set before
 * a profile is made.
 */
#include "text/glyphprofile.h"

#include <cmath>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/transform.h"
#include "platform/reset.h"

double glyph_cell_origin_x = 0.0;
double glyph_cell_origin_y = 0.0;
double glyph_cell_width = 100.0;
double glyph_cell_height = 100.0;

namespace {

// The variable exists so that the registration runs during static initialisation. The values in
// the function repeat the initial ones above and must be changed together with them.
const bool g_reset_registered = register_reset([] {
    glyph_cell_origin_x = 0.0;
    glyph_cell_origin_y = 0.0;
    glyph_cell_width = 100.0;
    glyph_cell_height = 100.0;
});

constexpr double kBand = 1e-6;

// Crossings of one scan line, collected without allocation.
struct Crossings {
    double* out;
    int n = 0;
    // Tested between entities only; within one entity add itself drops what no longer fits, so the
    // array is never overrun.
    bool full() const { return n >= SCAN_CROSSINGS_MAX; }
    void add(double x) {
        if (n < SCAN_CROSSINGS_MAX) out[n++] = x;
    }
};

// The crossing of the straight piece p-q with the line at y.
void segment_rule(Crossings& c, DPT p, DPT q, double y) {
    // These two tests drop a piece lying wholly below or wholly above the line, with a small band
    // of tolerance so that an end just touching it still counts.
    if (!(p.y >= y - kBand || q.y >= y - kBand)) return;
    if (!(p.y <= y + kBand || q.y <= y + kBand)) return;
    LINE_EQ l;
    if (!line_eq(p, q, &l)) return;
    if (std::fabs(l.a) < GEOM_DEGEN_EPS) return;  // a horizontal piece
    // An end on the line gives its own x without a division. Two pieces joined there both report
    // it, which does no harm since only the smallest and largest x are used.
    if (std::fabs(p.y - y) < kBand) c.add(p.x);
    else if (std::fabs(q.y - y) < kBand) c.add(q.x);
    else c.add((-l.c - l.b * y) / l.a);
}

void polyline_rule(Crossings& c, int n, const DPT* pts, double y) {
    for (int i = 0; i + 1 < n; ++i) segment_rule(c, pts[i], pts[i + 1], y);
}

void circle_rule(Crossings& c, DPT centre, double r, double y) {
    // At the very top or bottom the circle is touched at a single point, and rounding could make
    // the general crossing miss it, so the centre's x is taken directly.
    if ((y >= centre.y - r - kBand && y <= centre.y - r) || (y >= centre.y + r && y <= centre.y + r + kBand)) {
        c.add(centre.x);
        return;
    }
    DPT a, b;
    int n = line_circle_cross(LINE_EQ{0.0, 1.0, -y}, centre, r, &a, &b);
    if (n > 0) c.add(a.x);
    if (n > 1) c.add(b.x);
}

void arc_rule(Crossings& c, int type, DPT sp, DPT ep, DPT centre, double y) {
    double r = pt_dist(sp, centre);
    if (!(centre.y - r <= y + kBand && centre.y + r >= y - kBand)) return;
    if (y >= centre.y - r - kBand && y <= centre.y - r) {
        // The full circle touches the line here, but the point counts only if the arc actually
        // passes through it.
        if (on_arc(DPT{centre.x, centre.y - r}, type, sp, ep)) c.add(centre.x);
        return;
    }
    if (y >= centre.y + r && y <= centre.y + r + kBand) {
        if (on_arc(DPT{centre.x, centre.y + r}, type, sp, ep)) c.add(centre.x);
        return;
    }
    DPT pts[2];
    int n = line_circle_cross(LINE_EQ{0.0, 1.0, -y}, centre, r, &pts[0], &pts[1]);
    for (int i = 0; i < n; ++i)
        if (on_arc(pts[i], type, sp, ep)) c.add(pts[i].x);
}

// A line, arc or curve from start (a segment of a polyline, or an entity).
void piece_rule(Crossings& c, const ENODE* e, DPT start, double y) {
    auto sink = seg_sink([&](DPT sp, DPT ep) { segment_rule(c, sp, ep, y); },
                         [&](int type, DPT sp, DPT ep, DPT cp) { arc_rule(c, type, sp, ep, cp, y); },
                         [&](DPT sp, DPT ep, DPT cp) {
                             // The curve is flattened into the shared pt_buf and scanned at once;
                             // the next curve overwrites those points.
                             polyline_rule(c, eval_bezier3(36, sp, ep, cp, pt_buf), pt_buf, y);
                         },
                         [&](DPT sp, DPT ep, DPT cp, DPT cp2) {
                             polyline_rule(c, bezier4_eval(36, sp, ep, cp, cp2, pt_buf), pt_buf, y);
                         });
    entity_ops(e->type).trace(e, start, sink);
}

void entity_rule(Crossings& c, const ENODE* e, double y) {
    if (is_segment_type(e->type)) {
        piece_rule(c, e, as_seg(e)->sp, y);
        return;
    }
    switch (e->type) {
    case ET_POINT: {
        DPT p = as_seg(e)->sp;
        // A point has no height, so it is scanned as a short upright stroke reaching d above and
        // below it: about 2.51 each way in a cell 100 high.
        double d = glyph_cell_height * 0.025125628140703515;
        segment_rule(c, DPT{p.x, p.y - d}, DPT{p.x, p.y + d}, y);
        break;
    }
    case ET_CIRCLE:
        circle_rule(c, as_circle(e)->cp, as_circle(e)->rad, y);
        break;
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        float fy = static_cast<float>(y);
        // A quick refusal by the polyline's stored box, its lower and upper y, before any segment
        // is traced.
        if (!(p->box[1] <= fy + static_cast<float>(kBand) && fy - static_cast<float>(kBand) <= p->box[3])) break;
        DPT start = p->sp;
        const ENODE* seg = p->segs.first;
        for (int i = 0; i < p->segs.no && seg; ++i, seg = seg->next) {
            piece_rule(c, seg, start, y);
            // Each segment starts where the one before it ended, so the end is carried along,
            // beginning with the polyline's own start point.
            start = as_seg(seg)->ep;
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace

int16_t glyph_profile_value(double x) {
    // The cell's width is 10000 units: with origin 0 and width 100, x = 25 gives 2500.
    double v = std::trunc((x - glyph_cell_origin_x) * 10000.0 / glyph_cell_width + 0.5);
    // The limits are applied before the cast, since converting a double outside the range of
    // int16_t is undefined. The negated test lets NaN in here too.
    if (!(v > -32768.0)) return v != v ? 0 : -32768;  // NaN gives 0
    if (v > 32767.0) return 32767;
    return static_cast<int16_t>(v);
}

// With n = 0 the results stay inside out, 1e30 and -1e30, so glyph_profile calls this only for a
// line with crossings.
void min_max_of(int n, const double* v, double* min_out, double* max_out) {
    *min_out = 1e30;
    *max_out = -1e30;
    for (int i = 0; i < n; ++i) {
        if (v[i] < *min_out) *min_out = v[i];
        if (v[i] > *max_out) *max_out = v[i];
    }
}

// Needs room for SCAN_CROSSINGS_MAX values in out. They come in entity order, not sorted, and
// entities without a selection flag are passed over.
int scan_crossings(double* out, const EHEAD* list, double y) {
    Crossings c{out};
    if (!list) return 0;
    const ENODE* e = list->first;
    for (int i = 0; i < list->no && e && !c.full(); ++i, e = e->next) {
        if (e->flags & EF_SEL_MASK) entity_rule(c, e, y);
    }
    return c.n;
}

void glyph_profile(int16_t* left, int16_t* right, const EHEAD* list, int lines, unsigned code) {
    if (!left || !right || lines <= 0) return;
    thread_local double xs[SCAN_CROSSINGS_MAX];
    int half = lines / 2;
    // The lines span two cell heights, starting half a cell below the origin: 200 lines over a
    // height of 100 are 1 apart and run from -50 to 149. A single line makes half 0, hence the
    // guard.
    double step = half > 0 ? glyph_cell_height / half : glyph_cell_height;
    double y = glyph_cell_origin_y - glyph_cell_height / 2.0;

    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    ext_of_selected(list, &min_x, &min_y, &max_x, &max_y);
    int16_t lo = glyph_profile_value(min_x);
    int16_t hi = glyph_profile_value(max_x);

    int first_ink = -1, last_ink = -1;
    for (int i = 0; i < lines; ++i, y += step) {
        int n = scan_crossings(xs, list, y);
        if (n > 0) {
            double mn, mx;
            min_max_of(n, xs, &mn, &mx);
            left[i] = glyph_profile_value(mn);
            right[i] = glyph_profile_value(mx);
            if (first_ink < 0) first_ink = i;
            last_ink = i;
        } else {
            left[i] = hi;  // an empty line never limits kerning
            right[i] = lo;
        }
    }
    if (code != 45 || first_ink < 0) return;
    // A hyphen is widened to a band of at least 8 lines, so a thin stroke
    // still keeps its neighbours at a distance.
    int b = first_ink > 0 ? first_ink - 1 : 0;
    int e = last_ink + 1 < lines ? last_ink + 1 : 0;
    int n = e - b - 1;
    if (n >= 8) return;
    int below = (8 - n) / 2;
    int above = 8 - below - n;
    for (int k = 0, i = b; k < below && i >= 0; ++k, --i) {
        // The reverse of an empty line: an added line claims the full width of the glyph's ink.
        left[i] = lo;
        right[i] = hi;
    }
    for (int k = 0, i = e; k < above && i < lines; ++k, ++i) {
        left[i] = lo;
        right[i] = hi;
    }
}
