#include "view/clipbuf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/transform.h"
#include "platform/reset.h"

long arc_points_total;
int arc_points_last;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double k2Pi = 2.0 * kPi;

void reset_clipbuf_module() {
    arc_points_total = 0;
    arc_points_last = 0;
}
const bool registered_ = register_reset(&reset_clipbuf_module);

DPT map_pt(const XFORM* x, DPT p) {
    if (!x) return p;
    return DPT{x->a * p.x + x->c * p.y + x->e, x->b * p.x + x->d * p.y + x->f};
}

bool same(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

POINT dev_of(DPT p) { return POINT{world_to_dev_x(p.x), world_to_dev_y(p.y)}; }

// The device corners of the view rectangle.
POINT corner_tl() { return POINT{dev_org_x, dev_top_y}; }
POINT corner_tr() { return POINT{dev_right_x, dev_top_y}; }
POINT corner_bl() { return POINT{dev_org_x, dev_org_y}; }
POINT corner_br() { return POINT{dev_right_x, dev_org_y}; }

// The device corner of a corner region (5, 6, 9, 10).
bool corner_of_region(int code, POINT* out) {
    switch (code) {
    case 5: *out = corner_tr(); return true;
    case 6: *out = corner_br(); return true;
    case 9: *out = corner_tl(); return true;
    case 10: *out = corner_bl(); return true;
    default: return false;
    }
}

bool is_corner_region(int code) { return code == 5 || code == 6 || code == 9 || code == 10; }

void add_merged(ClipPointBuf* b, POINT p) { ptbuf_add_merged(b, p.x, p.y); }

// The corner between two regions that share no side, for a step that
// passes outside the view; false when the table has none.
bool corner_between(int cq, int cp, POINT* out) {
    switch (cq) {
    case 1:
        if (cp & 4) return *out = corner_tr(), true;
        if (cp & 8) return *out = corner_tl(), true;
        return false;
    case 2:
        if (cp & 4) return *out = corner_br(), true;
        if (cp & 8) return *out = corner_bl(), true;
        return false;
    case 4:
        if (cp & 1) return *out = corner_tr(), true;
        if (cp & 2) return *out = corner_br(), true;
        return false;
    case 8:
        if (cp & 1) return *out = corner_tl(), true;
        if (cp & 2) return *out = corner_bl(), true;
        return false;
    case 5:
        if (cp == 2) return *out = corner_br(), true;
        if (cp == 8) return *out = corner_tl(), true;
        return false;
    case 6:
        if (cp == 1) return *out = corner_tr(), true;
        if (cp == 8) return *out = corner_bl(), true;
        return false;
    case 9:
        if (cp == 2) return *out = corner_bl(), true;
        if (cp == 4) return *out = corner_tr(), true;
        return false;
    case 10:
        if (cp == 1) return *out = corner_tl(), true;
        if (cp == 4) return *out = corner_br(), true;
        return false;
    default:
        return false;
    }
}

// A step between opposite corner regions: of the two other corners, the one
// nearer to the line of the step (the lower one on a tie), then the corner
// of the new point.
void add_opposite_corners(ClipPointBuf* b, DPT q, DPT n, int cp) {
    LINE_EQ l;
    if (q.x == n.x && q.y == n.y) return;
    if (!line_eq(q, n, &l)) return;
    const DPT w_tl{view_left, view_top}, w_tr{view_right, view_top};
    const DPT w_bl{view_left, view_bottom}, w_br{view_right, view_bottom};
    // Candidates: (upper, lower) in world and device units.
    DPT up_w, low_w;
    POINT up_d, low_d;
    if (cp == 10 || cp == 5) {  // TR <-> BL: TL against BR
        up_w = w_tl, up_d = corner_tl();
        low_w = w_br, low_d = corner_br();
    } else {  // BR <-> TL: TR against BL
        up_w = w_tr, up_d = corner_tr();
        low_w = w_bl, low_d = corner_bl();
    }
    const double du = pt_line_dist(up_w, l), dl = pt_line_dist(low_w, l);
    add_merged(b, du < dl ? up_d : low_d);
    POINT own;
    if (corner_of_region(cp, &own)) add_merged(b, own);
}

// --- growth ------------------------------------------------------------------

bool grow(ClipPointBuf* b) {
    const long extra = std::max<long>(1024, b->capacity / 4);
    const long cap = static_cast<long>(b->capacity) + extra;
    if (cap > 0x7FFFFFFFL / static_cast<long>(sizeof(POINT))) return false;
    auto* block = static_cast<POINT*>(std::malloc(static_cast<size_t>(cap) * sizeof(POINT)));
    if (!block) return false;
    if (b->count > 0) std::memcpy(block, b->items, static_cast<size_t>(b->count) * sizeof(POINT));
    if (b->items != b->inline_items) std::free(b->items);
    b->items = block;
    b->capacity = static_cast<int>(cap);
    return true;
}

}  // namespace

// --- storage -----------------------------------------------------------------

ClipPointBuf::~ClipPointBuf() {
    if (items && items != inline_items) std::free(items);
}

void ptbuf_init(ClipPointBuf* b) {
    if (!b) return;
    b->count = 0;
    b->run_start = 0;
    b->items = b->inline_items;
    b->capacity = PTBUF_INLINE;
    b->last_code = 0;
    b->last_pt = DPT{0.0, 0.0};
}

void ptbuf_free(ClipPointBuf* b) {
    if (!b) return;
    if (b->items && b->items != b->inline_items) std::free(b->items);
    ptbuf_init(b);
}

int ptbuf_push(ClipPointBuf* b, int x, int y) {
    if (!b) return 0;
    if (!b->items) ptbuf_init(b);
    if (b->count >= b->capacity && !grow(b)) return b->count;
    b->items[b->count++] = POINT{x, y};
    return b->count;
}

int ptbuf_add_merged(ClipPointBuf* b, int x, int y) {
    if (!b) return 0;
    if (b->count <= 0 || b->count <= b->run_start) return ptbuf_push(b, x, y);
    const POINT n{x, y};
    POINT& last = b->items[b->count - 1];
    if (same(n, last)) return b->count;
    if (b->count - b->run_start >= 2) {
        const POINT prev = b->items[b->count - 2];
        if (prev.x == last.x && n.x == last.x) {
            if (same(n, prev))
                --b->count;
            else
                last.y = n.y;
            return b->count;
        }
        if (prev.y == last.y && prev.x != last.x && n.y == last.y) {
            if (same(n, prev))
                --b->count;
            else
                last.x = n.x;
            return b->count;
        }
    }
    return ptbuf_push(b, x, y);
}

// --- clipping ----------------------------------------------------------------

int view_region_code(DPT p) {
    int c = 0;
    if (p.x < view_left) c |= 8;
    if (p.x > view_right) c |= 4;
    if (p.y < view_bottom) c |= 2;
    if (p.y > view_top) c |= 1;
    return c;
}

namespace {
DPT clamp_to_view(int code, DPT p) {
    if (code & 8) p.x = view_left;
    if (code & 4) p.x = view_right;
    if (code & 1) p.y = view_top;
    if (code & 2) p.y = view_bottom;
    return p;
}
}  // namespace

void ptbuf_clamp_dev(int code, DPT p, POINT* out) {
    if (!out) return;
    *out = dev_of(clamp_to_view(code, p));
}

int clip_path_to_view(ClipPointBuf* b, double x, double y, int pflags) {
    if (!b) return 0;
    const DPT n{x, y};
    if (!(pflags & PT_CLIP)) {
        const POINT d = b->dev.pt(n);
        return ptbuf_push(b, d.x, d.y);
    }
    const int cp = view_region_code(n);
    if (pflags & PT_START) {
        b->run_start = b->count;
        b->last_pt = n;
        b->last_code = cp;
        const POINT d = b->dev.pt(clamp_to_view(cp, n));
        return ptbuf_push(b, d.x, d.y);
    }
    const DPT q = b->last_pt;
    const int cq = b->last_code;
    b->last_pt = n;
    b->last_code = cp;

    if (cq == 0 && cp == 0) {
        const POINT d = b->dev.pt(n);
        return ptbuf_push(b, d.x, d.y);
    }
    POINT d;
    if (cq & cp) {
        // The step runs wholly beyond one edge.
        if (corner_of_region(cq, &d)) add_merged(b, d);
        d = b->dev.pt(clamp_to_view(cp, n));
        add_merged(b, d);
        return b->count;
    }
    // Where the step enters and leaves the view.
    DPT a = q, e = n;
    bool found = true;
    if (cq != 0) found = clip_to_edge(q, q, n, &a) > 0;
    if (found && cp != 0) found = clip_to_edge(n, q, n, &e) > 0;
    if (found) {
        add_merged(b, b->dev.pt(a));
        add_merged(b, b->dev.pt(e));
        if (cp != 0) {
            d = b->dev.pt(clamp_to_view(cp, n));
            add_merged(b, d);
        }
        return b->count;
    }
    // The step passes outside the view between regions with no common side.
    if (cq + cp == 15 && is_corner_region(cq)) {
        add_opposite_corners(b, q, n, cp);
        return b->count;
    }
    if (corner_between(cq, cp, &d)) add_merged(b, d);
    d = b->dev.pt(clamp_to_view(cp, n));
    add_merged(b, d);
    return b->count;
}

// --- arc flattening ------------------------------------------------------------

double plain_arc_chords(double r, double sweep) {
    const double mm = mm_per_px_x > 1e-300 ? mm_per_px_x : 1e-300;
    const int big_b = world_to_dev_len(r);
    const double per_chord = k2Pi / (r / mm * 0.5 + 12.0);
    double n = std::fabs(std::trunc(sweep / per_chord));
    if (!(n >= 1.0)) return 1.0;
    n = std::min(n, std::trunc(std::fabs(sweep) * big_b * 0.954929658551372));
    return n < 1.0 ? 1.0 : n;
}

double xform_arc_chords(double r, double sweep, const XFORM* x) {
    const double mm = mm_per_px_x > 1e-300 ? mm_per_px_x : 1e-300;
    // The larger of the scales along the two axes, so that a stretched
    // circle gets the chords of its long side.
    double s = 1.0;
    if (x) s = std::max(std::hypot(x->a, x->b), std::hypot(x->c, x->d));
    const double step = k2Pi / (s * r / mm + 24.0);
    double n = std::fabs(std::trunc(sweep / step));
    // No more chords than device units along the arc: a glyph's arc a pixel
    // or two long needs no dozen chords.
    const double along = std::trunc(std::fabs(sweep) * s * r / mm);
    if (n > along) n = std::max(1.0, along);
    return std::isfinite(n) ? n : 1e18;
}

double xform_arc_sweep(int type, DPT s, DPT e, DPT m) {
    const double ae0 = std::atan2(e.y - m.y, e.x - m.x);
    const double as0 = std::atan2(s.y - m.y, s.x - m.x);
    double as = as0, ae = ae0;
    if (type == ET_ARC_CW) {
        if (!(as > ae)) as += k2Pi;
    } else {
        if (!(as < ae)) ae += k2Pi;
    }
    return ae - as;
}

int walk_arc_view(DPT s, DPT e, DPT m, double sweep, const XFORM* x, double chords, bool exact_end, bool view,
                  ArcPointFn fn, void* ctx) {
    const double vx = s.x - m.x, vy = s.y - m.y;
    const double total = std::fabs(sweep);
    const double sign = sweep < 0.0 ? -1.0 : 1.0;
    int emitted = 0;
    // The turn to the arc's end (sign * total is the sweep exactly) is
    // needed by the last piece and the end check: worked out once.
    double end_c = 0.0, end_s = 0.0;
    bool end_known = false;
    auto turn = [&](double u, double* c, double* sn) {
        if (u == total) {
            if (!end_known) {
                end_c = std::cos(sweep), end_s = std::sin(sweep);
                end_known = true;
            }
            *c = end_c, *sn = end_s;
            return;
        }
        const double t = sign * u;
        *c = std::cos(t), *sn = std::sin(t);
    };
    auto at = [&](double u) {
        double c, sn;
        turn(u, &c, &sn);
        return map_pt(x, DPT{m.x + vx * c - vy * sn, m.y + vx * sn + vy * c});
    };
    auto emit_point = [&](DPT p) {
        fn(ctx, p);
        ++emitted;
    };
    if (!(total > 0.0) || !std::isfinite(total) || !std::isfinite(chords)) {
        arc_points_last = 0;
        return 0;
    }

    // Cut the sweep where the arc crosses the lines of the view's edges:
    // between two cuts the arc stays in one region around the view.
    double cuts[18];
    int nc = 0;
    // Whether the arc's circle stays clear of all four edge lines, and then
    // whether it lies inside the view: every point of the arc is where its
    // centre is.  The margin keeps far from where the points' rounding
    // could fall on the other side of a line.
    bool all_clear = view;
    bool clear_inside = true;
    if (view) {
        const XFORM id{1, 0, 0, 1, 0, 0};
        const XFORM& t = x ? *x : id;
        // Coordinate k of the mapped point at turn u is
        // A cos(sign u) + B sin(sign u) + base.
        struct Axis {
            double p, q, o;  // row of the transform for that coordinate
            double lo, hi;   // the two edge lines
        };
        const Axis axes[2] = {{t.a, t.c, t.e, view_left, view_right}, {t.b, t.d, t.f, view_bottom, view_top}};
        for (const Axis& ax : axes) {
            const double a = ax.p * vx + ax.q * vy;
            const double bb = -ax.p * vy + ax.q * vx;
            const double base = ax.p * m.x + ax.q * m.y + ax.o;
            const double rho = std::hypot(a, bb);
            if (!(rho > 0.0)) {
                all_clear = false;
                continue;
            }
            // The arc's circle crosses neither edge line (its box lies
            // between them, or beyond one): no cuts, and no angles to find.
            const double c_lo = (ax.lo - base) / rho, c_hi = (ax.hi - base) / rho;
            if (!(std::fabs(c_lo) <= 1.0) && !(std::fabs(c_hi) <= 1.0)) {
                const double margin =
                    rho + 1e-9 * (std::fabs(base) + rho + std::fabs(ax.lo) + std::fabs(ax.hi));
                if (!(std::fabs(ax.lo - base) > margin && std::fabs(ax.hi - base) > margin))
                    all_clear = false;
                else if (!(ax.lo < base && base < ax.hi))
                    clear_inside = false;
                continue;
            }
            all_clear = false;
            const double phi = std::atan2(bb, a);
            for (double c : {c_lo, c_hi}) {
                if (!(std::fabs(c) <= 1.0)) continue;
                const double d = std::acos(c);
                for (double th : {phi + d, phi - d}) {
                    double u = std::fmod(sign * th, k2Pi);
                    if (u < 0.0) u += k2Pi;
                    if (u > 1e-12 && u < total - 1e-12) cuts[nc++] = u;
                }
            }
        }
        std::sort(cuts, cuts + nc);
    }
    cuts[nc++] = total;

    // Which pieces are visible, and how many chords they may have.
    bool inside[18];
    double inside_len = 0.0;
    int n_inside = 0, n_outside = 0;
    double u0 = 0.0;
    for (int i = 0; i < nc; ++i) {
        const double u1 = cuts[i];
        if (all_clear && nc == 1)
            inside[i] = clear_inside;
        else
            inside[i] = !view || view_region_code(at(0.5 * (u0 + u1))) == 0;
        if (inside[i]) {
            inside_len += u1 - u0;
            ++n_inside;
        } else {
            ++n_outside;
        }
        u0 = u1;
    }
    const double budget = std::max(1.0, double(ARC_MAX_CHORDS - 2 * n_outside - n_inside - (exact_end ? 1 : 0)));
    double density = chords / total;  // chords per radian of sweep
    if (inside_len > 0.0 && density * inside_len > budget) density = budget / inside_len;

    u0 = 0.0;
    for (int i = 0; i < nc; ++i) {
        const double u1 = cuts[i];
        const double len = u1 - u0;
        if (inside[i]) {
            int k = static_cast<int>(std::ceil(density * len - 1e-6));
            if (k < 1) k = 1;
            // Turn the previous point step by step, starting exactly at the
            // piece's start.
            const double step = sign * len / k;
            const double c = std::cos(step), sn = std::sin(step);
            // At the start the turn is +-0: cosine 1, sine the turn itself.
            const double t0 = sign * u0;
            const double c0 = u0 == 0.0 ? 1.0 : std::cos(t0), s0 = u0 == 0.0 ? t0 : std::sin(t0);
            double px = vx * c0 - vy * s0;
            double py = vx * s0 + vy * c0;
            for (int j = 1; j < k; ++j) {
                const double nx = px * c - py * sn, ny = px * sn + py * c;
                px = nx;
                py = ny;
                emit_point(map_pt(x, DPT{m.x + px, m.y + py}));
            }
            emit_point(at(u1));
        } else {
            emit_point(at(0.5 * (u0 + u1)));
            emit_point(at(u1));
        }
        u0 = u1;
    }
    if (exact_end) {
        double c, sn;
        turn(total, &c, &sn);
        const double ex = m.x + vx * c - vy * sn;
        const double ey = m.y + vx * sn + vy * c;
        // The distance is at least the larger coordinate difference and at
        // most 1.5 times it: the root is taken only in between.
        const double dx = std::fabs(ex - e.x), dy = std::fabs(ey - e.y), big = std::max(dx, dy);
        const bool plain = std::isfinite(dx) && std::isfinite(dy) && (big >= 2e-8 || big < 0.5e-8);
        const bool apart = plain ? big >= 2e-8 : std::hypot(dx, dy) >= 1e-8;
        if (apart) emit_point(map_pt(x, e));
    }
    arc_points_last = emitted;
    arc_points_total += emitted;
    return emitted;
}

// --- shapes ----------------------------------------------------------------

namespace {

struct AddCtx {
    ClipPointBuf* b;
    int pflags;
};

void add_point_cb(void* ctx, DPT p) {
    auto* c = static_cast<AddCtx*>(ctx);
    clip_path_to_view(c->b, p.x, p.y, c->pflags);
}

}  // namespace

int ptbuf_add_points(ClipPointBuf* b, int n, const DPT* pts, int pflags, int measure) {
    if (!b) return 0;
    if (!pts) return b->count;
    for (int i = 0; i < n; ++i) {
        clip_path_to_view(b, pts[i].x, pts[i].y, pflags);
        if (measure) ext_add_pt(pts[i]);
    }
    return b->count;
}

int ptbuf_add_arc(ClipPointBuf* b, int type, DPT s, DPT e, DPT m, DRAW_FLAGS flags, int pflags) {
    if (!b) return 0;
    const double r = pt_dist(m, e);
    const int big_b = world_to_dev_len(r);
    if (big_b < 1) return b->count;
    if (big_b < 2) return clip_path_to_view(b, e.x, e.y, pflags);
    if (flags & DF_MEASURE) ext_add_arc_xy(type == ET_ARC_CCW ? ET_ARC_CCW : ET_ARC_CW, s, e, m);
    if (flags & DF_DRAW) {
        double sweep = 0.0;
        arc_chords(s.x, s.y, e.x, e.y, m.x, m.y, type == ET_ARC_CCW ? 0 : 1, &sweep);
        AddCtx ctx{b, pflags & ~PT_START};
        walk_arc_view(s, e, m, sweep, nullptr, plain_arc_chords(r, sweep), false, (pflags & PT_CLIP) != 0,
                      &add_point_cb, &ctx);
    }
    return b->count;
}

int ptbuf_add_arc_xform(ClipPointBuf* b, int type, DPT s, DPT e, DPT m, const XFORM* x, DRAW_FLAGS flags,
                        int pflags) {
    if (!b) return 0;
    const double r = pt_dist(s, m);
    if (r < 1e-8) return b->count;
    if (std::fabs(e.x - m.x) < 1e-8 && std::fabs(e.y - m.y) < 1e-8) return b->count;
    const DPT p = map_pt(x, s);
    if (flags & DF_MEASURE) {
        if (x)
            ext_add_arc_xform(type, s, e, m, x);
        else
            ext_add_arc_xy(type == ET_ARC_CW ? ET_ARC_CW : ET_ARC_CCW, s, e, m);
    }
    if (!(flags & DF_DRAW)) return b->count;
    if (pflags & PT_START) {
        clip_path_to_view(b, p.x, p.y, pflags);
        pflags &= ~PT_START;
    }
    const double sweep = xform_arc_sweep(type, s, e, m);
    AddCtx ctx{b, pflags};
    walk_arc_view(s, e, m, sweep, x, xform_arc_chords(r, sweep, x), true, (pflags & PT_CLIP) != 0, &add_point_cb,
                  &ctx);
    return b->count;
}

namespace {

// Adds the points of a polyline, through x when given.
int add_pline(ClipPointBuf* b, const PNODE* p, const XFORM* x, DRAW_FLAGS flags, int pflags) {
    if (!b) return 0;
    if (!p || p->type != ET_PLINE) return b->count;
    const bool measure = (flags & DF_MEASURE) != 0;
    const DPT sp = map_pt(x, p->sp);
    if (measure) ext_add_pt(sp);
    clip_path_to_view(b, sp.x, sp.y, pflags | PT_START);
    const int seg_flags = pflags & ~PT_START;
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) {
        const SNODE* g = as_seg(s);
        // Lines and curves by their flattened points after the first.
        const int n = entity_ops(s->type).flatten(s, g->sp, x, 0, pt_buf);
        if (n > 1) {
            ptbuf_add_points(b, n - 1, pt_buf + 1, seg_flags, measure);
        } else if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) {
            if (x)
                ptbuf_add_arc_xform(b, s->type, g->sp, g->ep, g->cp, x, flags, seg_flags);
            else
                ptbuf_add_arc(b, s->type, g->sp, g->ep, g->cp, flags, seg_flags);
        }
    }
    return b->count;
}

}  // namespace

int ptbuf_add_pline(ClipPointBuf* b, const PNODE* p, DRAW_FLAGS flags, int pflags) {
    return add_pline(b, p, nullptr, flags, pflags);
}

int ptbuf_add_pline_xform(ClipPointBuf* b, const PNODE* p, const XFORM* x, DRAW_FLAGS flags, int pflags) {
    return add_pline(b, p, x, flags, pflags);
}

int ptbuf_add_closed_xform(ClipPointBuf* b, const ENODE* e, const XFORM* x, DRAW_FLAGS flags) {
    if (!b) return 0;
    if (!e) return b->count;
    if (e->type == ET_CIRCLE) {
        const CNODE* c = as_circle(e);
        const DPT rim{c->cp.x + c->rad, c->cp.y};
        return ptbuf_add_arc_xform(b, ET_ARC_CCW, rim, rim, c->cp, x, flags, PT_START | PT_CLIP);
    }
    if (e->type == ET_PLINE) return ptbuf_add_pline_xform(b, as_pline(e), x, flags, PT_CLIP);
    return b->count;
}
