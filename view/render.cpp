#include "view/render.h"

#include <QPoint>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/island.h"
#include "core/layer.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "view/penscope.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/clipbuf.h"
#include "view/entity_view_ops.h"

// --- module state ------------------------------------------------------------
int fill_display;
EHEAD drag_list;
ENODE* drag_next;
int drag_drawn;
XFORM drag_xform;
int drag_mirrored;
int kept_outlines = 1;

namespace {

constexpr uint32_t kFillAlways = 0x200;     // polyline: fill shown even with fills off, no direction marks
constexpr uint32_t kBlockOrdered = 0x4000;  // definition: members put in outer/island order
constexpr int kMaxNesting = 16;             // instances inside instances, at most

RenderFlagFn break_fn = nullptr;
RenderFlagFn pnode_dir_fn = nullptr;
EHEAD* drag_cur = &drag_list;  // the list the drag image steps through
int nesting = 0;               // depth of nested instances being drawn

void reset_render_module() {
    fill_display = 0;
    ehead_free(&drag_list);
    ehead_init(&drag_list);
    drag_cur = &drag_list;
    drag_next = nullptr;
    drag_drawn = 0;
    xform_identity(&drag_xform);
    drag_mirrored = 0;
    kept_outlines = 1;
    nesting = 0;
    // The drawing model draws through this renderer.
    set_entity_draw_fn(&draw_entity);
}

const bool registered_ = (xform_identity(&drag_xform), register_reset(&reset_render_module));

bool no_dc(const Dc* dc) { return !dc || dc->isNull(); }

// A printer reporting plotter technology gets outlines only.
bool plotter(const Dc* dc) { return dc && dc->isPrinting() && dc->isPlotter(); }

bool hidden(const ENODE* e) { return layer_state(e->layer) == LAYER_OFF; }
bool sys_layer(const ENODE* e) { return is_sys_layer(e->layer) == 1; }

DPT xf(const XFORM* x, DPT p) {
    if (!x) return p;
    return DPT{x->a * p.x + x->c * p.y + x->e, x->b * p.x + x->d * p.y + x->f};
}

POINT dev(DPT p) { return POINT{world_to_dev_x(p.x), world_to_dev_y(p.y)}; }

bool box_misses_view(const float* box) {
    return box[0] > view_right || box[2] < view_left || box[1] > view_top || box[3] < view_bottom;
}

// The circle's box misses the view window.
bool circle_box_outside(double cx, double cy, double r) {
    return cx + r < view_left || cx - r > view_right || cy + r < view_bottom || cy - r > view_top;
}

// The view window lies wholly inside the circle.
bool circle_contains_view(double cx, double cy, double r) {
    const double r2 = r * r;
    auto inside = [&](double x, double y) {
        const double dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy < r2;
    };
    return inside(view_left, view_bottom) && inside(view_right, view_bottom) && inside(view_left, view_top) &&
           inside(view_right, view_top);
}

int entity_fill_index(const ENODE* e) {
    switch (e->type) {
    case ET_CIRCLE: return as_circle(e)->fill;
    case ET_PLINE: return as_pline(e)->fill;
    case ET_INSERT: return as_insert(e)->fill;
    default: return -1;
    }
}

// The entity lies wholly outside the view window and drawing it would leave
// everything as it was, save its pen state: polylines, instances and
// dimensions whose box misses the view, lines with both ends beyond one
// edge, circles and arcs whose circle's box misses it.  False when unsure.
bool out_of_view(const ENODE* e) {
    switch (e->type) {
    case ET_PLINE: return box_misses_view(as_pline(e)->box);
    case ET_INSERT: return box_misses_view(as_insert(e)->box);
    case ET_DIMENSION: return box_misses_view(as_dim(e)->box);
    case ET_CIRCLE: return circle_box_outside(as_circle(e)->cp.x, as_circle(e)->cp.y, as_circle(e)->rad);
    default: break;
    }
    bool out = false;
    auto sink = seg_sink(
        [&](DPT a, DPT b) {
            out = (a.x < view_left && b.x < view_left) || (a.x > view_right && b.x > view_right) ||
                  (a.y < view_bottom && b.y < view_bottom) || (a.y > view_top && b.y > view_top);
        },
        [&](int, DPT, DPT ep, DPT cp) {
            // |dx| + |dy|, a little grown, is never below the radius the arc
            // is drawn with.
            const double r = (std::fabs(ep.x - cp.x) + std::fabs(ep.y - cp.y)) * (1.0 + 1e-9);
            out = std::isfinite(r) && circle_box_outside(cp.x, cp.y, r);
        },
        [](DPT, DPT, DPT) {}, [](DPT, DPT, DPT, DPT) {});
    trace_entity(e, sink);
    return out;
}

// Setting the entity's pen state replaces all of the pen state (the raster
// operation, colour, style and width) whatever came before.
bool sets_whole_pen(const ENODE* e, DRAW_FLAGS flags) { return !(flags & DF_OWN_COLOR) || e->color != 254; }

int sel_state(const ENODE* e) { return static_cast<int>(e->flags & EF_SEL_MASK); }
void set_sel_state(ENODE* e, int s) { e->flags = (e->flags & ~EF_SEL_MASK) | static_cast<uint32_t>(s); }
int shape_role(const ENODE* e) { return static_cast<int>((e->flags & EF_NODE_KIND_MASK) >> EF_NODE_KIND_SHIFT); }

// Scratch points handed to the device context.
std::vector<QPoint>& qpoints(const POINT* pts, int n) {
    static std::vector<QPoint> v;
    v.resize(static_cast<size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = QPoint(pts[i].x, pts[i].y);
    return v;
}

// Selects the outline pen and a brush; puts the previous ones back when it
// goes out of scope.
class PenScope {
public:
    PenScope(Dc* dc, bool active, const BrushSpec& brush) : dc_(active ? dc : nullptr) {
        if (!dc_) return;
        old_pen_ = dc_->setPen(state_pen(false));
        old_brush_ = dc_->setBrush(brush);
    }
    ~PenScope() {
        if (!dc_) return;
        dc_->setBrush(old_brush_);
        dc_->setPen(old_pen_);
    }
    PenScope(const PenScope&) = delete;
    PenScope& operator=(const PenScope&) = delete;

private:
    Dc* dc_;
    PenSpec old_pen_;
    BrushSpec old_brush_;
};

class WideScope {
public:
    WideScope() { wide_pen_view_save(&rec_); }
    ~WideScope() { wide_pen_view_restore(&rec_); }
    WideScope(const WideScope&) = delete;
    WideScope& operator=(const WideScope&) = delete;

private:
    WidePenView rec_;
};

class NestScope {
public:
    NestScope() { ++nesting; }
    ~NestScope() { --nesting; }
    NestScope(const NestScope&) = delete;
    NestScope& operator=(const NestScope&) = delete;
    static bool too_deep() { return nesting >= kMaxNesting; }
};

// Chord callbacks of the arc walk.
struct ChordCtx {
    DPT prev;
    Dc* dc;
    bool own_pen;
    bool prev_known = false;  // prev_dev is prev's device point
    POINT prev_dev{0, 0};
    DevMapper map{};
};

void chord_cb(void* ctx, DPT p) {
    auto* c = static_cast<ChordCtx*>(ctx);
    if (c->own_pen) {
        // In the pen the arc selected once (StatePenScope), each chord as
        // draw_line_pen draws it; a chord that ended unclipped hands its
        // device point on to the next.
        DPT a, b;
        const int rc = clip_segment(c->prev, p, &a, &b);
        const bool known = c->prev_known;
        c->prev_known = false;
        if (rc >= 0) {
            const POINT q0 = rc == 0 && known ? c->prev_dev : c->map.pt(a);
            const POINT q1 = c->map.pt(b);
            c->dc->moveTo(q0.x, q0.y);
            c->dc->lineTo(q1.x, q1.y);
            if (rc == 0) {
                c->prev_dev = q1;
                c->prev_known = true;
            }
        }
    } else {
        draw_line_cur(c->prev.x, c->prev.y, p.x, p.y, c->dc);
    }
    c->prev = p;
}

// The arc through a transform, chord by chord (Algorithms of the
// transformed arcs): the walk spends its chords on the visible part only.
int arc_xform(int type, DPT s, DPT e, DPT m, const XFORM* x, DRAW_FLAGS flags, Dc* dc, bool own_pen) {
    const double r = pt_dist(s, m);
    if (r < 1e-8) return 0;
    if (std::fabs(e.x - m.x) < 1e-8 && std::fabs(e.y - m.y) < 1e-8) return 0;
    if (flags & DF_MEASURE) {
        if (x)
            ext_add_arc_xform(type, s, e, m, x);
        else
            ext_add_arc_xy(type == ET_ARC_CW ? ET_ARC_CW : ET_ARC_CCW, s, e, m);
    }
    if ((flags & DF_DRAW) && !no_dc(dc)) {
        const double sweep = xform_arc_sweep(type, s, e, m);
        ChordCtx ctx{xf(x, s), dc, own_pen};
        // Chords in their own pen: selected once for the whole arc.
        StatePenScope pen(own_pen ? dc : nullptr);
        walk_arc_view(s, e, m, sweep, x, xform_arc_chords(r, sweep, x), true, true, &chord_cb, &ctx);
    }
    return 0;
}

// --- instances drawn from a kept outline ----------------------------------------
//
// Text is a few definitions placed thousands of times at one size and angle.
// Within one walk of a list, the chord points of a definition's members
// mapped through the linear part of an instance's transform are worked out
// once per definition and linear part, and each instance only moves them to
// its insertion point: a point is the linear part's sum plus the offset, the
// very sum the member walk takes, so the chord counts and points are those of
// the walk and so are the pixels.  Each point is mapped to the device once,
// by multiplication, and chords that stay on one device point are not drawn.
// Only an instance whose chords and arcs' circles lie wholly inside the view
// is drawn so, in a thin solid pen where moves between chords change
// nothing; every other draws member by member.

struct OutlineKey {
    const BLOCK* block;
    double a, b, c, d, mm, unit;
    bool operator==(const OutlineKey& o) const {
        return block == o.block && a == o.a && b == o.b && c == o.c && d == o.d && mm == o.mm && unit == o.unit;
    }
};

struct OutlineKeyHash {
    size_t operator()(const OutlineKey& k) const {
        uint64_t h = reinterpret_cast<uintptr_t>(k.block);
        for (double v : {k.a, k.b, k.c, k.d, k.mm, k.unit}) {
            // Zeros of either sign are one key.
            const double w = v + 0.0;
            uint64_t bits;
            std::memcpy(&bits, &w, sizeof bits);
            h = (h ^ bits) * 0x100000001b3ULL;
            h ^= h >> 29;
        }
        return static_cast<size_t>(h);
    }
};

struct KeptOutline {
    bool usable = false;
    std::vector<DPT> pts;   // chord points relative to the insertion point
    std::vector<int> runs;  // points of each run of chords
    std::vector<uint8_t> layers;
    // Box of the points and of the arcs' whole circles, relative.
    double lo_x = 0.0, lo_y = 0.0, hi_x = 0.0, hi_y = 0.0;
};

struct OutlineCache {
    int depth = 0;  // nested walks of lists
    std::unordered_map<OutlineKey, KeptOutline, OutlineKeyHash> kept;
};

thread_local OutlineCache outline_cache;

// Open while a list is walked: the definitions cannot change meanwhile, and
// what is kept is dropped when the outermost walk ends.
class OutlineSession {
public:
    OutlineSession() { ++outline_cache.depth; }
    ~OutlineSession() {
        if (--outline_cache.depth == 0 && !outline_cache.kept.empty()) outline_cache.kept.clear();
    }
    OutlineSession(const OutlineSession&) = delete;
    OutlineSession& operator=(const OutlineSession&) = delete;
};

class OutlineBuilder {
public:
    OutlineBuilder(KeptOutline* out, const XFORM* lin, DRAW_FLAGS flags) : out_(out), lin_(lin), flags_(flags) {}

    void run_begin(DPT p) {
        out_->pts.push_back(p);
        out_->runs.push_back(1);
        box(p.x, p.y, p.x, p.y);
    }
    void add(DPT p) {
        out_->pts.push_back(p);
        ++out_->runs.back();
        box(p.x, p.y, p.x, p.y);
    }
    static void add_cb(void* ctx, DPT p) { static_cast<OutlineBuilder*>(ctx)->add(p); }

    void line(DPT s, DPT e) {
        run_begin(xf(lin_, s));
        add(xf(lin_, e));
    }
    // The arc as arc_xform walks it, its circle's box kept so that the walk
    // with the view would find it wholly inside.
    void arc(int type, DPT s, DPT e, DPT m) {
        const double r = pt_dist(s, m);
        if (r < 1e-8) return;
        if (std::fabs(e.x - m.x) < 1e-8 && std::fabs(e.y - m.y) < 1e-8) return;
        const double sweep = xform_arc_sweep(type, s, e, m);
        run_begin(xf(lin_, s));
        walk_arc_view(s, e, m, sweep, lin_, xform_arc_chords(r, sweep, lin_), true, false, &add_cb, this);
        const DPT c = xf(lin_, m);
        const double rx = r * std::hypot(lin_->a, lin_->c), ry = r * std::hypot(lin_->b, lin_->d);
        box(c.x - rx, c.y - ry, c.x + rx, c.y + ry);
    }
    void curve(const ENODE* e) {
        const int n = entity_ops(e->type).flatten(e, as_seg(e)->sp, lin_, flags_, pt_buf);
        if (n < 2) return;
        run_begin(pt_buf[0]);
        for (int i = 1; i < n; ++i) add(pt_buf[i]);
    }
    // One member or polyline segment of a kind the outline holds.
    void segment(const ENODE* e) {
        auto sink = seg_sink([&](DPT sp, DPT ep) { line(sp, ep); },
                             [&](int type, DPT sp, DPT ep, DPT cp) { arc(type, sp, ep, cp); },
                             [&](DPT, DPT, DPT) { curve(e); }, [&](DPT, DPT, DPT, DPT) { curve(e); });
        trace_entity(e, sink);
    }
    void member(const ENODE* e) {
        if (e->type == ET_CIRCLE) {
            const CNODE* c = as_circle(e);
            const DPT rim{c->cp.x + c->rad, c->cp.y};
            arc(ET_ARC_CCW, rim, rim, c->cp);
        } else if (e->type == ET_PLINE) {
            const PNODE* p = as_pline(e);
            const ENODE* s = p->segs.first;
            for (int i = 0; s && i < p->segs.no; ++i, s = s->next) segment(s);
        } else {
            segment(e);
        }
    }

private:
    void box(double x0, double y0, double x1, double y1) {
        if (first_) {
            out_->lo_x = x0, out_->lo_y = y0, out_->hi_x = x1, out_->hi_y = y1;
            first_ = false;
            return;
        }
        out_->lo_x = std::min(out_->lo_x, x0), out_->lo_y = std::min(out_->lo_y, y0);
        out_->hi_x = std::max(out_->hi_x, x1), out_->hi_y = std::max(out_->hi_y, y1);
    }

    KeptOutline* out_;
    const XFORM* lin_;
    DRAW_FLAGS flags_;
    bool first_ = true;
};

const KeptOutline& kept_outline(const BLOCK* b, const XFORM* x, DRAW_FLAGS flags) {
    const OutlineKey key{b, x->a, x->b, x->c, x->d, mm_per_px_x, flatten_unit()};
    auto [it, fresh] = outline_cache.kept.try_emplace(key);
    KeptOutline& k = it->second;
    if (!fresh) return k;
    // Members in the instance's pen, of the kinds the outline holds.
    auto holds = [](const ENODE* s) {
        return s->type == ET_LINE || s->type == ET_ARC_CW || s->type == ET_ARC_CCW || s->type == ET_BEZIER3 ||
               s->type == ET_BEZIER4;
    };
    const ENODE* m = b->members.first;
    for (int i = 0; m && i < b->members.no; ++i, m = m->next) {
        if (m->color != 254) return k;
        if (m->type == ET_PLINE) {
            const ENODE* s = as_pline(m)->segs.first;
            for (int j = 0; s && j < as_pline(m)->segs.no; ++j, s = s->next)
                if (!holds(s)) return k;
        } else if (m->type != ET_CIRCLE && !holds(m)) {
            return k;
        }
        if (std::find(k.layers.begin(), k.layers.end(), m->layer) == k.layers.end()) k.layers.push_back(m->layer);
    }
    const XFORM lin{x->a, x->b, x->c, x->d, 0.0, 0.0};
    OutlineBuilder build(&k, &lin, flags);
    m = b->members.first;
    for (int i = 0; m && i < b->members.no; ++i, m = m->next) build.member(m);
    k.usable = true;
    return k;
}

// World to device for points inside the view: the results of
// world_to_dev_x and world_to_dev_y, by a multiply with the scale's
// reciprocal wherever the product cannot round to another device unit (as
// DevMapper), with no clamping (a point in view maps well inside the int
// range) and the view read once.
class InViewMapper {
public:
    InViewMapper()
        : left_(view_left), bottom_(view_bottom), ix_(1.0 / mm_per_px_x), iy_(1.0 / mm_per_px_y),
          org_x_(dev_org_x), org_y_(dev_org_y) {}
    [[gnu::always_inline]] POINT pt(double wx, double wy) const {
        POINT r;
        const double tx = (wx - left_) * ix_ + 0.50005;
        const double fx = static_cast<double>(static_cast<int>(tx));  // tx > 0 inside the view
        r.x = tx - fx > 1e-6 && tx - fx < 1.0 - 1e-6 ? org_x_ + static_cast<int>(fx) : world_to_dev_x(wx);
        const double ty = (wy - bottom_) * iy_ + 0.50005;
        const double fy = static_cast<double>(static_cast<int>(ty));
        r.y = ty - fy > 1e-6 && ty - fy < 1.0 - 1e-6 ? org_y_ - static_cast<int>(fy) : world_to_dev_y(wy);
        return r;
    }

private:
    double left_, bottom_, ix_, iy_;
    int org_x_, org_y_;
};

// Draws the instance's members from the kept outline; false when it has to
// be drawn member by member.
bool draw_kept_outline(const INSERT* ins, const BLOCK* b, const XFORM* x, DRAW_FLAGS flags, Dc* dc) {
    if (!kept_outlines || outline_cache.depth <= 0 || no_dc(dc) || !(flags & DF_OWN_COLOR) || (flags & DF_MEASURE))
        return false;
    if (pen_width_px > 1 || pen_style != 0) return false;
    // An instance at the view's edges is clipped member by member: nothing is
    // kept for it.
    const float* box = ins->box;
    if (!(box[0] > view_left && box[2] < view_right && box[1] > view_bottom && box[3] < view_top)) return false;
    if (b->members.no <= 0 || !b->members.first) return false;
    const KeptOutline& k = kept_outline(b, x, flags);
    if (!k.usable) return false;
    for (uint8_t l : k.layers)
        if (layer_state(l) == LAYER_OFF) return false;
    // Wholly inside the view, with room for the rounding of the walk's own
    // test of the arcs' circles against the view's edges.
    const double tol = 1e-7 * (1.0 + std::max({std::fabs(view_left), std::fabs(view_right), std::fabs(view_bottom),
                                              std::fabs(view_top)}));
    if (!(k.lo_x + x->e > view_left + tol && k.hi_x + x->e < view_right - tol && k.lo_y + x->f > view_bottom + tol &&
          k.hi_y + x->f < view_top - tol))
        return false;
    if (k.pts.empty()) return true;
    PenScope pen(dc, true, dc->brush());
    const InViewMapper map;
    const double ox = x->e, oy = x->f;
    const DPT* p = k.pts.data();
    POINT last{0, 0};
    for (int n : k.runs) {
        POINT a = map.pt(p[0].x + ox, p[0].y + oy);
        for (int i = 1; i < n; ++i) {
            const POINT q = map.pt(p[i].x + ox, p[i].y + oy);
            if (q.x == a.x && q.y == a.y) continue;
            if (dc->currentPos() != QPoint(a.x, a.y)) dc->moveTo(a.x, a.y);
            dc->lineTo(q.x, q.y);
            a = q;
        }
        last = a;
        p += n;
    }
    // Where the walk member by member would have left the pen.
    if (dc->currentPos() != QPoint(last.x, last.y)) dc->moveTo(last.x, last.y);
    return true;
}

// Draws a list of device points as one polygon: the closing repeat of the
// first point is left out, the device context closes the figure.
void draw_ring(const ClipPointBuf& b, Dc* dc) {
    int n = b.count;
    if (n > 1 && b.items[n - 1].x == b.items[0].x && b.items[n - 1].y == b.items[0].y) --n;
    if (n < 1) return;
    std::vector<QPoint>& q = qpoints(b.items, n);
    dc->polygon(q.data(), n);
}

}  // namespace

// --- hooks ---------------------------------------------------------------------

void set_render_break_fn(RenderFlagFn fn) { break_fn = fn; }
void set_pnode_dir_fn(RenderFlagFn fn) { pnode_dir_fn = fn; }
int render_break_requested() { return break_fn ? break_fn() : 0; }
int pnode_dir_shown() { return pnode_dir_fn ? pnode_dir_fn() : 1; }

// --- entry points --------------------------------------------------------------

int set_entity_pen(ENODE* e, DRAW_FLAGS flags, Dc* dc) {
    if (!e) return 0;
    if (flags == DF_MEASURE || no_dc(dc)) return e->type < ET_PLINE ? -1 : 0;
    if (flags & DF_OWN_COLOR) {
        // The default colour keeps the pen of the previous call: members of
        // an instance and parts of a dimension draw in their owner's pen.
        if (e->color == 254) return 0;
        set_draw_mode(color_palette[entity_color(e)] | (flags & (DF_XOR | DF_STYLE_MASK)), dc);
        if (!(flags & DF_STYLE_MASK)) {
            pen_style = entity_ltype(e);
            pen_width_px = entity_width_px(e);
        }
        return 0;
    }
    set_draw_mode(flags & (DF_COLOR_MASK | DF_XOR | DF_STYLE_MASK), dc);
    if (pen_style != 0) return 0;  // a style override draws at width 1
    pen_width_px = entity_width_px(e);
    return 0;
}

int is_closed_shape(const ENODE* e) {
    if (!e) return 0;
    if (e->type == ET_CIRCLE) return 1;
    return e->type == ET_PLINE && (e->flags & EF_CLOSED) ? 1 : 0;
}

int draw_entity(ENODE* e, DRAW_FLAGS flags, Dc* dc, int force) {
    if (!e) return -1;
    if (no_dc(dc)) flags &= ~DF_DRAW;
    if (hidden(e)) {
        if (flags & DF_MEASURE)
            flags = DF_MEASURE;
        else if (!force)
            return 0;
    }
    if (set_entity_pen(e, flags, dc) < 0) return 0;
    const bool measure = (flags & DF_MEASURE) != 0;
    const DRAW_FLAGS draw_flags = flags & ~DF_MEASURE;
    const bool drawing = (flags & DF_DRAW) != 0;

    entity_view_ops(e->type).draw(e, DrawCall{flags, draw_flags, dc, force, measure, drawing});
    return 1;
}

int draw_ehead(EHEAD* list, DRAW_FLAGS flags, Dc* dc) {
    if (!list) return 1;
    if (no_dc(dc)) flags &= ~DF_DRAW;
    // While drawing only, an entity that lies wholly outside the view would
    // select its pen state and draw nothing: its pen state is set only when
    // it matters, before an entity that draws in the pen it leaves (the
    // default colour) and at the end, so the state after every entity that
    // draws is as if each had been walked in full.
    const bool skip_unseen = (flags & DF_DRAW) && !(flags & DF_MEASURE);
    OutlineSession kept;
    ENODE* unset = nullptr;  // the last entity skipped, its pen state not set
    ENODE* n = list->first;
    for (int i = 0; n && i < list->no; ++i) {
        ENODE* next = n->next;
        // The walk waits on each entity's memory: the next one is fetched
        // while this one is looked at.
        __builtin_prefetch(next);
        if (skip_unseen && !hidden(n) && out_of_view(n)) {
            // One in the default colour keeps the pen state it finds.
            if (sets_whole_pen(n, flags)) unset = n;
        } else {
            // A hidden entity leaves the pen state alone.
            if (unset && !hidden(n)) {
                if (!sets_whole_pen(n, flags)) set_entity_pen(unset, flags, dc);
                unset = nullptr;
            }
            draw_entity(n, flags, dc, 0);
        }
        if (!(flags & DF_MEASURE) && render_break_requested()) break;
        n = next;
    }
    if (unset) set_entity_pen(unset, flags, dc);
    return 0;
}

int draw_entity_xform(ENODE* e, const XFORM* x, DRAW_FLAGS flags, Dc* dc, int force) {
    if (!e) return 0;
    if (hidden(e)) {
        if (flags & DF_MEASURE)
            flags = DF_MEASURE;
        else if (!force)
            return 0;
    }
    set_entity_pen(e, flags, dc);
    // Extents exactly, arcs by their extreme points.
    if ((flags & DF_MEASURE) && e->type != ET_DIMENSION) ext_add_enode_xform(e, x);
    const DRAW_FLAGS df = flags & ~DF_MEASURE;
    if (!(df & DF_DRAW) || no_dc(dc)) return 1;
    entity_view_ops(e->type).draw_xform(e, x, df, dc);
    return 1;
}

int draw_insert_members(EHEAD* members, const XFORM* x, DRAW_FLAGS flags, Dc* dc, int force) {
    if (!members) return 1;
    ENODE* m = members->first;
    for (int i = 0; m && i < members->no; ++i, m = m->next) draw_entity_xform(m, x, flags, dc, force);
    return 0;
}

// --- drawing with the selected pen -------------------------------------------------

// The device point moved inside the int range far enough that the h-pixel
// arms of a mark around it cannot overflow.
static POINT room_for_mark(POINT p, int h) {
    auto in = [h](int v) { return std::clamp(v, INT_MIN + h, INT_MAX - h); };
    return POINT{in(p.x), in(p.y)};
}

int draw_cross_cur(double x, double y, Dc* dc) {
    if (no_dc(dc)) return 0;
    const int h = dc->physicalWidthMm() <= 640 ? 3 : 5;
    // A point clamped to the int range still needs room for the arms.
    const POINT p = room_for_mark(dev(DPT{x, y}), h);
    dc->moveTo(p.x - h, p.y);
    dc->lineTo(p.x + h, p.y);
    dc->moveTo(p.x, p.y - h);
    dc->lineTo(p.x, p.y + h);
    return 1;
}

int draw_line_cur(double x1, double y1, double x2, double y2, Dc* dc) {
    if (no_dc(dc)) return 0;
    DPT a, b;
    if (clip_segment(DPT{x1, y1}, DPT{x2, y2}, &a, &b) < 0) return 0;
    const POINT p = dev(a), q = dev(b);
    // A segment that goes on from where the last one ended keeps the dash
    // pattern running.
    if (dc->currentPos() != QPoint(p.x, p.y)) dc->moveTo(p.x, p.y);
    dc->lineTo(q.x, q.y);
    return 1;
}

int draw_arc_cur(DPT s, DPT e, DPT m, int dir, Dc* dc) {
    if (no_dc(dc)) return 0;
    const double r = pt_dist(m, e);
    if (circle_box_outside(m.x, m.y, r) || circle_contains_view(m.x, m.y, r)) return 0;
    const int big_b = world_to_dev_len(r);
    if (big_b < 1) {
        const POINT c = dev(m);
        dc->setPixel(c.x, c.y, pen_color);
        return 1;
    }
    if (big_b == 1) {
        draw_line_pen(s.x, s.y, e.x, e.y, dc);
        return 0;
    }
    double sweep = 0.0;
    arc_chords(s.x, s.y, e.x, e.y, m.x, m.y, dir, &sweep);
    ChordCtx ctx{s, dc, false};
    walk_arc_view(s, e, m, sweep, nullptr, plain_arc_chords(r, sweep), false, true, &chord_cb, &ctx);
    return 1;
}

int draw_polyline_cur(int n, const DPT* pts, Dc* dc) {
    if (n < 2 || !pts) return n;
    int r = 0;
    for (int i = 1; i < n; ++i) r = draw_line_cur(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y, dc);
    return r;
}

int draw_arc_xform_cur(int type, DPT s, DPT e, DPT m, const XFORM* x, DRAW_FLAGS flags, Dc* dc) {
    return arc_xform(type, s, e, m, x, flags, dc, false);
}

int xform_arc_points(int type, DPT s, DPT e, DPT m, const XFORM* x, DRAW_FLAGS flags, Dc* dc) {
    return arc_xform(type, s, e, m, x, flags, dc, true);
}

int draw_enode_cur(const ENODE* e, DRAW_FLAGS flags, Dc* dc) {
    if (!e) return 1;
    const bool draw = (flags & DF_DRAW) && !no_dc(dc);
    const bool measure = (flags & DF_MEASURE) != 0;
    entity_view_ops(e->type).draw_cur(e, CurCall{flags, dc, draw, measure});
    return 1;
}

int draw_enode_xform_cur(const ENODE* e, const XFORM* x, DRAW_FLAGS flags, Dc* dc) {
    if (!e) return 0;
    const bool draw = (flags & DF_DRAW) && !no_dc(dc);
    const bool measure = (flags & DF_MEASURE) != 0;
    entity_view_ops(e->type).draw_xform_cur(e, x, CurCall{flags, dc, draw, measure});
    return 1;
}

// --- outlines and fills --------------------------------------------------------------

int draw_pline_pen(const PNODE* p, DRAW_FLAGS flags, Dc* dc) {
    if (!p) return 0;
    PenScope pen(dc, !no_dc(dc) && (flags & DF_DRAW), dc ? dc->brush() : BrushSpec::hollow());
    if (flags & DF_MEASURE) ext_add_pt(p->sp);
    draw_enode_cur(p, flags, dc);
    return 1;
}

int draw_pnode_xform(const PNODE* p, const XFORM* x, DRAW_FLAGS flags, Dc* dc) {
    if (!p) return 0;
    if (flags & DF_MEASURE) ext_add_pt(xf(x, p->sp));
    PenScope pen(dc, !no_dc(dc) && (flags & DF_DRAW), dc ? dc->brush() : BrushSpec::hollow());
    draw_enode_xform_cur(p, x, flags, dc);
    return 1;
}

int draw_pnode_poly(const PNODE* p, DRAW_FLAGS flags, Dc* dc) {
    if (!p || p->type != ET_PLINE) return 0;
    WideScope wide;
    const bool draw = !no_dc(dc) && (flags & DF_DRAW);
    const bool closed = (p->flags & EF_CLOSED) != 0;
    const bool filled = p->fill != -1 && (fill_display == 1 || (p->flags & kFillAlways)) && closed;
    PenScope pen(dc, draw, filled ? BrushSpec::solid(fill_color(p)) : BrushSpec::hollow());
    ClipPointBuf buf;
    ptbuf_add_pline(&buf, p, flags, PT_CLIP);
    if (draw) {
        if (closed) {
            draw_ring(buf, dc);
        } else if (buf.count > 0) {
            std::vector<QPoint>& q = qpoints(buf.items, buf.count);
            dc->polyline(q.data(), buf.count);
        }
    }
    const int n = buf.count;
    ptbuf_free(&buf);
    return n;
}

int fill_circle(const CNODE* c, Dc* dc) {
    if (!c || no_dc(dc)) return 0;
    WideScope wide;
    const double r = c->rad;
    const DPT m = c->cp;
    if (circle_box_outside(m.x, m.y, r)) return 0;
    const int u = world_to_dev_len(r);
    if (u < 1) {
        const POINT d = dev(m);
        dc->setPixel(d.x, d.y, pen_color);
        return 1;
    }
    PenScope pen(dc, true, c->fill != -1 ? BrushSpec::solid(fill_color(c)) : BrushSpec::hollow());
    if (circle_contains_view(m.x, m.y, r)) {
        // The view lies inside the disc: it is all fill, and the outline is
        // out of sight.
        if (c->fill != -1) {
            const QPoint rect[4] = {{dev_org_x, dev_top_y}, {dev_right_x, dev_top_y}, {dev_right_x, dev_org_y},
                                    {dev_org_x, dev_org_y}};
            PenSpec none;
            none.style = PS_NULL;
            PenSpec old = dc->setPen(none);
            dc->polygon(rect, 4);
            dc->setPen(old);
        }
        return 1;
    }
    ClipPointBuf buf;
    const DPT rim{m.x + r, m.y};
    clip_path_to_view(&buf, rim.x, rim.y, PT_START | PT_CLIP);
    if (u >= 3) {
        ptbuf_add_arc(&buf, ET_ARC_CCW, rim, rim, m, DF_DRAW, PT_CLIP);
    } else {
        clip_path_to_view(&buf, m.x, m.y + r, PT_CLIP);
        clip_path_to_view(&buf, m.x - r, m.y, PT_CLIP);
        clip_path_to_view(&buf, m.x, m.y - r, PT_CLIP);
        clip_path_to_view(&buf, rim.x, rim.y, PT_CLIP);
    }
    draw_ring(buf, dc);
    ptbuf_free(&buf);
    return 1;
}

int draw_insert_filled(INSERT* i, const XFORM* x, DRAW_FLAGS flags, Dc* dc) {
    if (!i || i->type != ET_INSERT) return 0;
    EHEAD members;
    get_block_shapes(i->block, &members);
    if (!members.first || members.no <= 0) return 0;
    WideScope wide;
    select_all_raw(&members);  // state 1: not drawn yet
    const bool draw = !no_dc(dc);
    PenScope pen(dc, draw, i->fill == -1 ? BrushSpec::hollow() : BrushSpec::solid(fill_color(i)));

    std::vector<int> rings;  // grows past any count of islands
    ClipPointBuf buf;
    ENODE* m = members.first;
    int k = 0;
    while (m && k < members.no) {
        if (!(sel_state(m) == 1 && shape_role(m) == 1 && is_closed_shape(m))) {
            m = m->next;
            ++k;
            continue;
        }
        // An outer contour opens a group with the islands that follow it.
        set_sel_state(m, 0);
        ptbuf_init(&buf);
        rings.clear();
        bool skip = fill_box_outside(m, x) != 0;
        if (!skip) {
            ptbuf_add_closed_xform(&buf, m, x, DF_DRAW);
            rings.push_back(buf.count);
            skip = ring_degenerate(buf.items, buf.count) != 0;
        }
        m = m->next;
        ++k;
        while (m && k < members.no && sel_state(m) == 1 && shape_role(m) == 2 && is_closed_shape(m)) {
            set_sel_state(m, 0);
            if (!skip && !fill_box_outside(m, x)) {
                const int start = buf.count;
                ptbuf_add_closed_xform(&buf, m, x, DF_DRAW);
                if (ring_degenerate(buf.items + start, buf.count - start))
                    buf.count = start;
                else
                    rings.push_back(buf.count - start);
            }
            m = m->next;
            ++k;
        }
        if (!skip && draw && buf.count > 0) {
            std::vector<QPoint>& q = qpoints(buf.items, buf.count);
            dc->polyPolygon(q.data(), rings.data(), static_cast<int>(rings.size()));
        }
        ptbuf_free(&buf);
    }
    // Open shapes, and closed ones that are neither outer nor island: their
    // outlines in the selected pen.
    m = members.first;
    for (k = 0; m && k < members.no; ++k, m = m->next) {
        if (sel_state(m) != 1) continue;
        set_sel_state(m, 0);
        if (draw) draw_enode_xform_cur(m, x, flags, dc);
    }
    return 1;
}

COLORREF fill_color(const ENODE* e) {
    if (!e || (e->type != ET_CIRCLE && e->type != ET_PLINE && e->type != ET_INSERT)) return pen_color;
    const int fill = entity_fill_index(e);
    if (fill == -2) return pen_color;
    if (fill == -3) return color_palette[usable_color_index(layer_color(e->layer))];
    return color_palette[usable_color_index(fill)];
}

int fill_box_outside(const ENODE* e, const XFORM* x) {
    if (!e) return 0;
    double x0, y0, x1, y1;
    if (e->type == ET_CIRCLE) {
        const CNODE* c = as_circle(e);
        x0 = c->cp.x - c->rad, y0 = c->cp.y - c->rad, x1 = c->cp.x + c->rad, y1 = c->cp.y + c->rad;
    } else if (e->type == ET_PLINE && (e->flags & EF_CLOSED)) {
        const float* b = as_pline(e)->box;
        x0 = b[0], y0 = b[1], x1 = b[2], y1 = b[3];
    } else {
        return 0;
    }
    const DPT corners[4] = {xf(x, DPT{x0, y0}), xf(x, DPT{x1, y0}), xf(x, DPT{x1, y1}), xf(x, DPT{x0, y1})};
    double lo_x = corners[0].x, hi_x = lo_x, lo_y = corners[0].y, hi_y = lo_y;
    for (const DPT& p : corners) {
        lo_x = std::min(lo_x, p.x), hi_x = std::max(hi_x, p.x);
        lo_y = std::min(lo_y, p.y), hi_y = std::max(hi_y, p.y);
    }
    return hi_x < view_left || lo_x > view_right || hi_y < view_bottom || lo_y > view_top ? 1 : 0;
}

int ring_degenerate(const POINT* pts, int n) {
    if (!pts || n <= 1) return 1;
    bool same_x = true, same_y = true;
    for (int i = 1; i < n; ++i) {
        if (pts[i].x != pts[0].x) same_x = false;
        if (pts[i].y != pts[0].y) same_y = false;
    }
    if (same_x && (pts[0].x == dev_org_x || pts[0].x == dev_right_x)) return 1;
    if (same_y && (pts[0].y == dev_top_y || pts[0].y == dev_org_y)) return 1;
    return 0;
}

void wide_pen_view_save(WidePenView* rec) {
    if (!rec) return;
    rec->saved = 0;
    if (pen_width_px < 2) return;
    rec->saved = 1;
    rec->width = pen_width_px;
    rec->dev[0] = dev_org_x, rec->dev[1] = dev_top_y, rec->dev[2] = dev_right_x, rec->dev[3] = dev_org_y;
    rec->view[0] = view_left, rec->view[1] = view_bottom, rec->view[2] = view_right, rec->view[3] = view_top;
    const int a = pen_width_px + 1;
    dev_org_x -= a;
    dev_top_y -= a;
    dev_right_x += a;
    dev_org_y += a;
    view_left -= a * mm_per_px_x;
    view_right += a * mm_per_px_x;
    view_bottom -= a * mm_per_px_y;
    view_top += a * mm_per_px_y;
}

void wide_pen_view_restore(const WidePenView* rec) {
    if (!rec || !rec->saved) return;
    pen_width_px = rec->width;
    dev_org_x = rec->dev[0], dev_top_y = rec->dev[1], dev_right_x = rec->dev[2], dev_org_y = rec->dev[3];
    view_left = rec->view[0], view_bottom = rec->view[1], view_right = rec->view[2], view_top = rec->view[3];
}

// --- drag image -------------------------------------------------------------------------

int drag_image_init(EHEAD* source, EHEAD* drag) {
    if (!source || !drag) return 0;
    ehead_free(drag);
    ehead_init(drag);
    copy_selected_limited(source, drag);
    drag_cur = drag;
    drag_next = drag->first;
    drag_drawn = 0;
    xform_identity(&drag_xform);
    drag_mirrored = 0;
    return 1;
}

int drag_image_step(DRAW_FLAGS flags, Dc* dc) {
    if (no_dc(dc) || !drag_cur) return drag_drawn;
    if (drag_drawn < drag_cur->no && drag_next) {
        set_draw_mode_w(flags, 1, dc);
        drag_draw_entity(drag_next, dc);
        drag_next = drag_next->next;
        ++drag_drawn;
    }
    return drag_drawn;
}

int drag_image_erase(DRAW_FLAGS flags, Dc* dc) {
    if (!drag_cur) return 0;
    if (!no_dc(dc)) {
        set_draw_mode(flags, dc);
        drag_draw_first(drag_cur, drag_drawn, dc);
    }
    drag_next = drag_cur->first;
    drag_drawn = 0;
    return 1;
}

int drag_draw_first(EHEAD* list, int n, Dc* dc) {
    if (!list) return 0;
    ENODE* e = list->first;
    int i = 0;
    for (; e && i < n && i < list->no; ++i, e = e->next) drag_draw_entity(e, dc);
    return i;
}

int drag_draw_entity(const ENODE* e, Dc* dc) {
    if (!e || no_dc(dc)) return 0;
    return entity_view_ops(e->type).drag(e, &drag_xform, drag_mirrored, dc);
}

// --- the rows of the entity view table -------------------------------------------------

namespace {

// Own pen.

void line_draw(ENODE* e, const DrawCall& c) { draw_line(as_seg(e)->sp, as_seg(e)->ep, c.dc); }

void arc_draw(ENODE* e, const DrawCall& c) {
    draw_arc(as_seg(e)->sp, as_seg(e)->ep, as_seg(e)->cp, 3 - e->type, c.dc);
}

void circle_draw(ENODE* e, const DrawCall& c) {
    CNODE* ci = as_circle(e);
    if (fill_display == 1 && ci->fill != -1 && c.drawing && !sys_layer(e) && !no_dc(c.dc) && !plotter(c.dc))
        fill_circle(ci, c.dc);
    else
        draw_circle(ci->cp, ci->rad, c.dc);
}

void point_draw(ENODE* e, const DrawCall& c) { draw_cross_pt(as_seg(e)->sp, c.dc); }

void bezier3_draw(ENODE* e, const DrawCall& c) {
    const SNODE* s = as_seg(e);
    draw_points(bezier3_points(s->sp, s->ep, s->cp, pt_buf), pt_buf, c.dc);
}

void bezier4_draw(ENODE* e, const DrawCall& c) {
    const SNODE* s = as_seg(e);
    draw_bezier4(s->sp, s->ep, s->cp, s->cp2, c.dc);
}

void pline_draw(ENODE* e, const DrawCall& c) {
    PNODE* p = as_pline(e);
    if (!c.measure && box_misses_view(p->box)) return;
    // Measuring refreshes the closed bit and the box from the geometry.
    if (c.measure) measure_entity(p);
    if (!c.drawing) return;
    const bool closed = (p->flags & EF_CLOSED) != 0;
    const bool fill_shown = p->fill != -1 && (fill_display == 1 || (p->flags & kFillAlways)) && closed;
    if (!sys_layer(e) && !plotter(c.dc) && (pen_width_px > 1 || fill_shown))
        draw_pnode_poly(p, c.draw_flags, c.dc);
    else
        draw_pline_pen(p, c.draw_flags, c.dc);
    if (pnode_dir_shown() == 1 && !(p->flags & kFillAlways) && !sys_layer(e)) draw_pline_dir(p, c.dc);
}

void insert_draw(ENODE* e, const DrawCall& c) {
    INSERT* ins = as_insert(e);
    if (!c.measure && box_misses_view(ins->box)) return;
    // An instance whose definition cannot be resolved keeps its box.
    if (c.measure) measure_entity(ins);
    if (!c.drawing) return;
    XFORM x;
    insert_xform(ins, &x);
    DRAW_FLAGS df = c.draw_flags;
    if (fill_display == 1 && ins->fill != -1 && !sys_layer(e) && !plotter(c.dc)) {
        BLOCK* b = resolve_block(ins->block);
        if (b && !(b->flags & kBlockOrdered)) {
            b->flags |= kBlockOrdered;
            EHEAD members;
            get_block_shapes(b, &members);
            if (orient_islands(&members, 0, 0) == 1) b->members = members;
        }
        draw_insert_filled(ins, &x, df, c.dc);
        df &= ~DF_DRAW;  // outlines and fills are done
    }
    if (df & DF_DRAW) {
        BLOCK* b = resolve_block(ins->block);
        if (b && !draw_kept_outline(ins, b, &x, df, c.dc)) draw_insert_members(&b->members, &x, df, c.dc, c.force);
    }
}

void dim_draw(ENODE* e, const DrawCall& c) {
    DIMENSION* d = as_dim(e);
    if (!c.measure && box_misses_view(d->box)) return;
    if (c.measure) measure_entity(d);
    if (!c.drawing) return;
    const int saved = fill_display;
    fill_display = 0;
    draw_ehead(&d->parts, c.draw_flags, c.dc);
    fill_display = saved;
}

// Own pen, placed by a transform.

void line_draw_xform(ENODE* e, const XFORM* x, DRAW_FLAGS, Dc* dc) {
    const DPT a = xf(x, as_seg(e)->sp), b = xf(x, as_seg(e)->ep);
    draw_line_pen(a.x, a.y, b.x, b.y, dc);
}

void arc_draw_xform(ENODE* e, const XFORM* x, DRAW_FLAGS df, Dc* dc) {
    xform_arc_points(e->type, as_seg(e)->sp, as_seg(e)->ep, as_seg(e)->cp, x, df, dc);
}

void circle_draw_xform(ENODE* e, const XFORM* x, DRAW_FLAGS df, Dc* dc) {
    const CNODE* c = as_circle(e);
    const DPT rim{c->cp.x + c->rad, c->cp.y};
    xform_arc_points(ET_ARC_CCW, rim, rim, c->cp, x, df, dc);
}

void point_draw_xform(ENODE* e, const XFORM* x, DRAW_FLAGS, Dc* dc) {
    const DPT p = xf(x, as_seg(e)->sp);
    draw_cross_marker(p.x, p.y, dc);
}

void curve_draw_xform(ENODE* e, const XFORM* x, DRAW_FLAGS df, Dc* dc) {
    draw_points(entity_ops(e->type).flatten(e, as_seg(e)->sp, x, df, pt_buf), pt_buf, dc);
}

void pline_draw_xform(ENODE* e, const XFORM* x, DRAW_FLAGS df, Dc* dc) { draw_pnode_xform(as_pline(e), x, df, dc); }

void insert_draw_xform(ENODE* e, const XFORM* x, DRAW_FLAGS df, Dc* dc) {
    if (NestScope::too_deep()) return;
    const INSERT* ins = as_insert(e);
    BLOCK* b = resolve_block(ins->block);
    if (!b) return;
    XFORM m;
    insert_xform(ins, &m);
    if (x) xform_concat(&m, x);
    NestScope nest;
    draw_insert_members(&b->members, &m, df, dc, 0);
}

// Selected pen.

void line_draw_cur(const ENODE* e, const CurCall& c) {
    const SNODE* g = as_seg(e);
    if (c.draw) draw_line_cur(g->sp.x, g->sp.y, g->ep.x, g->ep.y, c.dc);
    if (c.measure) ext_add_pt(g->ep);
}

void arc_draw_cur(const ENODE* e, const CurCall& c) {
    const SNODE* g = as_seg(e);
    if (c.draw) draw_arc_cur(g->sp, g->ep, g->cp, 3 - e->type, c.dc);
    if (c.measure) ext_add_arc(e);
}

void circle_draw_cur(const ENODE* e, const CurCall& c) {
    const CNODE* ci = as_circle(e);
    const DPT rim{ci->cp.x + ci->rad, ci->cp.y};
    if (c.draw) draw_arc_cur(rim, rim, ci->cp, 0, c.dc);
    if (c.measure) ext_add_circle_xy(ci->cp.x, ci->cp.y, ci->rad);
}

void point_draw_cur(const ENODE* e, const CurCall& c) {
    const SNODE* g = as_seg(e);
    if (c.draw) draw_cross_cur(g->sp.x, g->sp.y, c.dc);
    if (c.measure) ext_add_pt(g->sp);
}

void curve_cur(int n, const CurCall& c) {
    if (c.draw) draw_polyline_cur(n, pt_buf, c.dc);
    if (c.measure && n > 1) ext_add_pts(n - 1, pt_buf + 1);
}

void curve_draw_cur(const ENODE* e, const CurCall& c) {
    curve_cur(entity_ops(e->type).flatten(e, as_seg(e)->sp, nullptr, c.flags, pt_buf), c);
}

void pline_draw_cur(const ENODE* e, const CurCall& c) {
    const PNODE* p = as_pline(e);
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) draw_enode_cur(s, c.flags, c.dc);
}

// Selected pen, placed by a transform.

void line_draw_xform_cur(const ENODE* e, const XFORM* x, const CurCall& c) {
    const SNODE* g = as_seg(e);
    const DPT a = xf(x, g->sp), b = xf(x, g->ep);
    if (c.draw) draw_line_cur(a.x, a.y, b.x, b.y, c.dc);
    if (c.measure) ext_add_seg(a, b);
}

void arc_draw_xform_cur(const ENODE* e, const XFORM* x, const CurCall& c) {
    const SNODE* g = as_seg(e);
    draw_arc_xform_cur(e->type, g->sp, g->ep, g->cp, x, c.flags, c.dc);
}

void circle_draw_xform_cur(const ENODE* e, const XFORM* x, const CurCall& c) {
    const CNODE* ci = as_circle(e);
    const DPT rim{ci->cp.x + ci->rad, ci->cp.y};
    draw_arc_xform_cur(ET_ARC_CCW, rim, rim, ci->cp, x, c.flags, c.dc);
}

void point_draw_xform_cur(const ENODE* e, const XFORM* x, const CurCall& c) {
    const DPT p = xf(x, as_seg(e)->sp);
    if (c.draw) draw_cross_cur(p.x, p.y, c.dc);
    if (c.measure) ext_add_pt(p);
}

void curve_draw_xform_cur(const ENODE* e, const XFORM* x, const CurCall& c) {
    curve_cur(entity_ops(e->type).flatten(e, as_seg(e)->sp, x, c.flags, pt_buf), c);
}

void pline_draw_xform_cur(const ENODE* e, const XFORM* x, const CurCall& c) {
    const PNODE* p = as_pline(e);
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) draw_enode_xform_cur(s, x, c.flags, c.dc);
}

// A nested instance (a glyph inside a group): its members in the selected
// pen through both transforms.
void insert_draw_xform_cur(const ENODE* e, const XFORM* x, const CurCall& c) {
    if (NestScope::too_deep()) return;
    const INSERT* ins = as_insert(e);
    BLOCK* b = resolve_block(ins->block);
    if (!b) return;
    XFORM m;
    insert_xform(ins, &m);
    if (x) xform_concat(&m, x);
    NestScope nest;
    const ENODE* s = b->members.first;
    for (int i = 0; s && i < b->members.no; ++i, s = s->next) {
        if (!hidden(s)) draw_enode_xform_cur(s, &m, c.flags, c.dc);
    }
}

// Drag images.

int line_drag(const ENODE* e, const XFORM* x, int, Dc* dc) {
    const SNODE* g = as_seg(e);
    const DPT a = xf(x, g->sp), b = xf(x, g->ep);
    return draw_line_pen(a.x, a.y, b.x, b.y, dc);
}

int arc_drag(const ENODE* e, const XFORM* x, int mirrored, Dc* dc) {
    const SNODE* g = as_seg(e);
    const DPT s = xf(x, g->sp), t = xf(x, g->ep), c = xf(x, g->cp);
    const int type = (mirrored & 1) ? 5 - e->type : e->type;
    return draw_arc_pen(s.x, s.y, t.x, t.y, c.x, c.y, 3 - type, dc);
}

int circle_drag(const ENODE* e, const XFORM* x, int, Dc* dc) {
    const CNODE* c = as_circle(e);
    const DPT m = xf(x, c->cp);
    const DPT rim = xf(x, DPT{c->cp.x + c->rad, c->cp.y});
    return draw_circle_pen(m.x, m.y, pt_dist(m, rim), dc);
}

int point_drag(const ENODE* e, const XFORM* x, int, Dc* dc) {
    const DPT p = xf(x, as_seg(e)->sp);
    return draw_cross_marker(p.x, p.y, dc);
}

int bezier3_drag(const ENODE* e, const XFORM* x, int, Dc* dc) {
    const SNODE* g = as_seg(e);
    DPT pts[10];
    const int n = eval_bezier3(8, xf(x, g->sp), xf(x, g->ep), xf(x, g->cp), pts);
    return draw_points(n, pts, dc);
}

int bezier4_drag(const ENODE* e, const XFORM* x, int, Dc* dc) {
    const SNODE* g = as_seg(e);
    DPT pts[10];
    const int n = bezier4_eval(9, xf(x, g->sp), xf(x, g->ep), xf(x, g->cp), xf(x, g->cp2), pts);
    return draw_points(n, pts, dc);
}

int pline_drag(const ENODE* e, const XFORM*, int, Dc* dc) {
    const PNODE* p = as_pline(e);
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) drag_draw_entity(s, dc);
    return 1;
}

}  // namespace

// Instances in a drag image were exploded and dimensions are not shown:
// those rows draw no drag image.
void fill_render_rows(EntityViewOps* rows) {
    auto set = [&](int type, auto draw, auto draw_xform, auto draw_cur, auto draw_xform_cur, auto drag) {
        EntityViewOps& r = rows[type];
        if (draw) r.draw = draw;
        if (draw_xform) r.draw_xform = draw_xform;
        if (draw_cur) r.draw_cur = draw_cur;
        if (draw_xform_cur) r.draw_xform_cur = draw_xform_cur;
        if (drag) r.drag = drag;
    };
    using D = void (*)(ENODE*, const DrawCall&);
    using DX = void (*)(ENODE*, const XFORM*, DRAW_FLAGS, Dc*);
    using C = void (*)(const ENODE*, const CurCall&);
    using CX = void (*)(const ENODE*, const XFORM*, const CurCall&);
    using G = int (*)(const ENODE*, const XFORM*, int, Dc*);
    set(ET_LINE, D{line_draw}, DX{line_draw_xform}, C{line_draw_cur}, CX{line_draw_xform_cur}, G{line_drag});
    for (int t : {ET_ARC_CW, ET_ARC_CCW})
        set(t, D{arc_draw}, DX{arc_draw_xform}, C{arc_draw_cur}, CX{arc_draw_xform_cur}, G{arc_drag});
    set(ET_CIRCLE, D{circle_draw}, DX{circle_draw_xform}, C{circle_draw_cur}, CX{circle_draw_xform_cur},
        G{circle_drag});
    set(ET_POINT, D{point_draw}, DX{point_draw_xform}, C{point_draw_cur}, CX{point_draw_xform_cur}, G{point_drag});
    set(ET_BEZIER3, D{bezier3_draw}, DX{curve_draw_xform}, C{curve_draw_cur}, CX{curve_draw_xform_cur},
        G{bezier3_drag});
    set(ET_BEZIER4, D{bezier4_draw}, DX{curve_draw_xform}, C{curve_draw_cur}, CX{curve_draw_xform_cur},
        G{bezier4_drag});
    set(ET_PLINE, D{pline_draw}, DX{pline_draw_xform}, C{pline_draw_cur}, CX{pline_draw_xform_cur}, G{pline_drag});
    set(ET_INSERT, D{insert_draw}, DX{insert_draw_xform}, C{nullptr}, CX{insert_draw_xform_cur}, G{nullptr});
    set(ET_DIMENSION, D{dim_draw}, DX{nullptr}, C{nullptr}, CX{nullptr}, G{nullptr});
}

// The drawing model draws through this renderer.
void install_render() { set_entity_draw_fn(&draw_entity); }
