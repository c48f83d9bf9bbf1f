// Helpers shared by the files of the entity services declared in
// core/transform.h (transforms, copies, extents, flattening, directions,
// editable tests, curve shapes).  Not for use elsewhere.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bezier_arcs.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"

namespace transform_internal {

// The hooks the view installs (see core/transform.h).
extern MmPerPxFn mm_per_px_fn;
extern DrawPointsFn draw_points_fn;
extern DrawMarkFn draw_mark_fn;
extern DimensionBuildFn dim_build_fn;
extern DiagTextFn diag_text_fn;
extern BlipModeFn blip_mode_fn;

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double k2Pi = 2.0 * kPi;
inline constexpr double kHalfPi = kPi / 2.0;
inline constexpr uint32_t kNodeKind = EF_NODE_KIND_MASK;
inline constexpr int kMaxNesting = 32;  // nested instances measured or copied at most this deep

// As xform_apply_pt, the same sums in the same order, inline: measuring
// places every point of every glyph through it.
inline DPT xf(const XFORM* x, DPT p) {
    const double nx = x->a * p.x + x->c * p.y + x->e;
    const double ny = x->b * p.x + x->d * p.y + x->f;
    return DPT{nx, ny};
}

// Whether the control points of a four-point curve lie well inside the
// extents so far: the curve's points lie within their box (give or take
// their rounding), so measuring the curve adds nothing.
// One coordinate's control values v0..v3 of a curve well inside the
// extents lo..hi of that coordinate so far.
inline bool axis_well_inside(double v0, double v1, double v2, double v3, double lo, double hi) {
    const double a = std::min(std::min(v0, v1), std::min(v2, v3));
    const double b = std::max(std::max(v0, v1), std::max(v2, v3));
    const double margin = 1e-9 * std::max(std::fabs(a), std::fabs(b));
    return a - margin > lo && b + margin < hi;
}

inline bool well_inside(DPT sp, DPT ep, DPT cp, DPT cp2) {
    return axis_well_inside(sp.x, ep.x, cp.x, cp2.x, ext_min_x, ext_max_x) &&
           axis_well_inside(sp.y, ep.y, cp.y, cp2.y, ext_min_y, ext_max_y);
}

// The weights of a four-point curve's start, control points and end at
// step i of n equal steps.
struct Bezier4Weights {
    double b0, b1, b2, b3;
};
inline Bezier4Weights bezier4_weights(int i, int n) {
    const double t = static_cast<double>(i) / n;
    const double u = 1.0 - t;
    return Bezier4Weights{u * u * u, 3.0 * u * u * t, 3.0 * u * t * t, t * t * t};
}

// The point of a four-point curve with the weights w.
inline DPT bezier4_point(const Bezier4Weights& w, DPT sp, DPT ep, DPT cp, DPT cp2) {
    return DPT{w.b0 * sp.x + w.b1 * cp.x + w.b2 * cp2.x + w.b3 * ep.x,
               w.b0 * sp.y + w.b1 * cp.y + w.b2 * cp2.y + w.b3 * ep.y};
}

// Point i of a four-point curve evaluated at n equal steps (0 < i < n; the
// ends are the curve's own end points), as bezier4_eval computes it.
inline DPT bezier4_sample(int i, int n, DPT sp, DPT ep, DPT cp, DPT cp2) {
    return bezier4_point(bezier4_weights(i, n), sp, ep, cp, cp2);
}

// Adds to the extents the points from index `first` on of a placed
// four-point curve flattened for measuring (bezier4_points_min20 with
// DRAWF_MEASURE): the same extremes, from only the points that can hold
// them.
void ext_add_bezier4_measured(DPT sp, DPT ep, DPT cp, DPT cp2, int first);

template <class F>
void for_each_enode(const EHEAD* h, F f) {
    if (!h) return;
    ENODE* e = h->first;
    const int count = h->no;
    for (int i = 0; i < count && e; ++i) {
        ENODE* next = e->next;
        f(e);
        e = next;
    }
}

// The first entity of the list for which pred holds, or null; the walk stops
// there (the menus ask this of the whole drawing at every idle update).
template <class P>
ENODE* find_enode(const EHEAD* h, P pred) {
    if (!h) return nullptr;
    ENODE* e = h->first;
    for (int i = 0; i < h->no && e; ++i, e = e->next)
        if (pred(e)) return e;
    return nullptr;
}

// Walks the segments of a polyline with the start of each (the previous
// segment's end, the polyline's start for the first).
template <class F>
void for_each_seg(const PNODE* p, F f) {
    DPT start = p->sp;
    const ENODE* s = p->segs.first;
    for (int i = 0; i < p->segs.no && s; ++i, s = s->next) {
        f(s, start);
        if (s->type != ET_CIRCLE) start = as_seg(s)->ep;
    }
}

inline bool layer_shown(const ENODE* e) { return layer_table.GetState(e->layer) != LAYER_OFF; }
inline bool layer_sys(const ENODE* e) { return layer_table.IsSys(e->layer) == 1; }
inline bool editable(const ENODE* e) { return layer_shown(e) && !layer_sys(e); }

// Makes an entity's attributes current for the lifetime of the scope (what
// the attribute stack of the view does for one level).
class AttrScope {
public:
    explicit AttrScope(const ENODE* e)
        : layer_(cur_layer),
          color_(cur_color),
          ltype_(cur_ltype),
          width_index_(width_table.GetCurrentIndex()),
          fill_(cur_fill),
          table_layer_(layer_table.GetCurrent()) {
        cur_layer = e->layer;
        layer_table.SetCurrent(e->layer);
        cur_color = e->color;
        cur_ltype = e->ltype;
        width_table.Select(width_table.Find(e->width));
        int fill = -1;
        get_fill_index(e, &fill);
        cur_fill = static_cast<int16_t>(fill);
    }
    ~AttrScope() {
        cur_layer = layer_;
        layer_table.SetCurrent(table_layer_);
        cur_color = color_;
        cur_ltype = ltype_;
        width_table.Select(width_index_);
        cur_fill = fill_;
    }
    AttrScope(const AttrScope&) = delete;
    AttrScope& operator=(const AttrScope&) = delete;

private:
    int layer_, color_, ltype_, width_index_;
    int16_t fill_;
    int table_layer_;
};

// The current attributes on an entity made by a copy.
inline void take_current_attribs(ENODE* e) {
    e->layer = static_cast<uint8_t>(cur_layer);
    e->color = static_cast<uint8_t>(cur_color);
    e->ltype = static_cast<uint8_t>(cur_ltype);
    e->width = static_cast<float>(width_table.GetCurrent());
    set_fill_index(e, cur_fill);
}

inline bool limit_reached() { return copy_limit_on == 1 && copy_count >= COPY_LIMIT; }

inline BLOCK* definition_of(const INSERT* i) { return resolve_block(i->block); }

// Frees the entities appended to a list after `mark` (the last node before
// they were added; null when the list was empty).
inline void free_appended(EHEAD* h, ENODE* mark) {
    while (h->last && h->last != mark) {
        ENODE* e = h->last;
        ehead_unlink(h, e);
        free_enode(e);
    }
}

// Drops a linked or unlinked polyline that could not be completed.
inline void discard(EHEAD* h, ENODE* e) {
    if (h && (e->prev || e->next || h->first == e)) ehead_unlink(h, e);
    free_enode(e);
}

}  // namespace transform_internal
