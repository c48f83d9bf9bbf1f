// Entity transforms, copies, extents and flattening, end tangents and
// midpoints, polyline explosion, editable tests, attribute copies, Bezier
// circle and arc recognition, and the point marker.
#include "core/transform.h"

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
#include "platform/reset.h"

double ext_min_x = 1e30;
double ext_min_y = 1e30;
double ext_max_x = -1e30;
double ext_max_y = -1e30;
int copy_limit_on = 0;
int copy_count = 0;
DPT ref_dir = {1.0, 0.0};
DPT last_end_pt = {0.0, 0.0};
thread_local DPT pt_buf[PT_BUF_SIZE];
int cmd_blip = 1;

namespace {

MmPerPxFn mm_per_px_fn = nullptr;
DrawPointsFn draw_points_fn = nullptr;
DrawMarkFn draw_mark_fn = nullptr;
DimensionBuildFn dim_build_fn = nullptr;
DiagTextFn diag_text_fn = nullptr;
BlipModeFn blip_mode_fn = nullptr;

void reset_transform_globals() {
    ext_reset();
    copy_limit_on = 0;
    copy_count = 0;
    ref_dir = {1.0, 0.0};
    last_end_pt = {0.0, 0.0};
    cmd_blip = 1;
}

const bool registered_ = register_reset(&reset_transform_globals);

constexpr double kPi = 3.14159265358979323846;
constexpr double k2Pi = 2.0 * kPi;
constexpr double kHalfPi = kPi / 2.0;
constexpr uint32_t kNodeKind = EF_NODE_KIND_MASK;
constexpr int kMaxNesting = 32;  // nested instances measured or copied at most this deep

DPT xf(const XFORM* x, DPT p) {
    DPT out;
    xform_apply_pt(p, x, &out);
    return out;
}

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

bool layer_shown(const ENODE* e) { return layer_table.GetState(e->layer) != LAYER_OFF; }
bool layer_sys(const ENODE* e) { return layer_table.IsSys(e->layer) == 1; }
bool editable(const ENODE* e) { return layer_shown(e) && !layer_sys(e); }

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
void take_current_attribs(ENODE* e) {
    e->layer = static_cast<uint8_t>(cur_layer);
    e->color = static_cast<uint8_t>(cur_color);
    e->ltype = static_cast<uint8_t>(cur_ltype);
    e->width = static_cast<float>(width_table.GetCurrent());
    set_fill_index(e, cur_fill);
}

bool limit_reached() { return copy_limit_on == 1 && copy_count >= COPY_LIMIT; }

BLOCK* definition_of(const INSERT* i) { return resolve_block(i->block); }

// Frees the entities appended to a list after `mark` (the last node before
// they were added; null when the list was empty).
void free_appended(EHEAD* h, ENODE* mark) {
    while (h->last && h->last != mark) {
        ENODE* e = h->last;
        ehead_unlink(h, e);
        free_enode(e);
    }
}

// Drops a linked or unlinked polyline that could not be completed.
void discard(EHEAD* h, ENODE* e) {
    if (h && (e->prev || e->next || h->first == e)) ehead_unlink(h, e);
    free_enode(e);
}

}  // namespace

// ---------------------------------------------------------------------------
// Hooks.

void set_mm_per_px_fn(MmPerPxFn fn) { mm_per_px_fn = fn; }
double view_mm_per_px_x() { return mm_per_px_fn ? mm_per_px_fn() : 0.0; }
void set_draw_points_fn(DrawPointsFn fn) { draw_points_fn = fn; }
void set_draw_mark_fn(DrawMarkFn fn) { draw_mark_fn = fn; }
void set_dimension_build_fn(DimensionBuildFn fn) { dim_build_fn = fn; }
void set_diag_text_fn(DiagTextFn fn) { diag_text_fn = fn; }
void set_blip_mode_fn(BlipModeFn fn) { blip_mode_fn = fn; }

int rebuild_dimension(DIMENSION* d) {
    if (!d) return 0;
    return dim_build_fn ? dim_build_fn(d) : 0;
}

// ---------------------------------------------------------------------------
// Transforms.

int xform_enode(ENODE* e, const XFORM* x, int flags) {
    if (!e || !x) return 1;
    entity_ops(e->type).xform(e, x, flags);
    return 0;
}

int xform_pline(PNODE* p, const XFORM* x, int flags) {
    if (!p || !x) return 1;
    p->sp = xf(x, p->sp);
    p->ep = xf(x, p->ep);
    for_each_enode(&p->segs, [&](ENODE* s) { xform_enode(s, x, flags); });
    return 0;
}

int xform_dimension(DIMENSION* d, const XFORM* x, int flags) {
    if (!d || !x) return 1;
    const int kind = static_cast<int>((d->flags & EF_DIM_KIND_MASK) >> EF_DIM_KIND_SHIFT);
    const int npts = kind == 4 ? 4 : 3;
    for (int i = 0; i < npts; ++i) d->pts[i] = xf(x, d->pts[i]);
    const bool linear_changes = std::fabs(x->a - 1.0) >= 1e-10 || std::fabs(x->d - 1.0) >= 1e-10 ||
                                std::fabs(x->b) >= 1e-10 || std::fabs(x->c) >= 1e-10;
    if (linear_changes && kind != 7) {
        // The text is made anew from the measurement.
        zfree(d->text);
        d->text = nullptr;
    }
    if (dim_build_fn) {
        dim_build_fn(d);
    } else {
        // Without the dimension builder the drawn parts follow the points.
        xform_ehead(&d->parts, x, flags, 0.0);
        dim_update_box(d);
    }
    return 0;
}

int xform_ehead(EHEAD* list, const XFORM* x, int flags, double angle) {
    if (!list || !x) return 0;
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        xform_enode(e, x, flags);
        if (e->type == ET_INSERT) {
            INSERT* i = as_insert(e);
            i->angle = static_cast<float>(i->angle + angle);
            insert_norm_angle(i);
        }
        ++n;
    });
    return n;
}

int xform_selected(EHEAD* list, const XFORM* x, int flags, Dc* dc) {
    if (!list || !x) return 0;
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if ((e->flags & EF_SEL_MASK) != 1) return;
        xform_enode(e, x, flags);
        e->flags &= ~static_cast<uint32_t>(EF_SEL_MASK);
        measure_entity(e);
        sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
        ++n;
    });
    return n;
}

void make_place_xform(double x0, double y0, double xscale, double yscale, double slant, double rotation,
                      XFORM* out, int* mirrored) {
    if (out) {
        xform_identity(out);
        out->a = xscale;
        out->d = yscale;
        out->c = std::tan(slant) * yscale;
        xform_rotate(rotation, out);
        xform_translate(x0, y0, out);
    }
    if (mirrored) *mirrored = xscale < -1e-8 ? 1 : 0;
}

int insert_xform(const INSERT* i, XFORM* out) {
    if (!i) return 0;
    int mirrored = 0;
    make_place_xform(i->x, i->y, i->xscale, i->yscale, i->slant, i->angle, out, &mirrored);
    return mirrored;
}

// ---------------------------------------------------------------------------
// Plain copies.

namespace {

template <class T>
T* raw_copy(const ENODE* e) {
    T* c = zalloc_rec<T>();
    if (!c) return nullptr;
    ent_assign(c, e);
    return c;
}

}  // namespace

ENODE* copy_enode(EHEAD* list, const ENODE* e) {
    if (!e) return nullptr;
    ENODE* c = nullptr;
    switch (e->type) {
    case ET_LINE:
    case ET_ARC_CW:
    case ET_ARC_CCW:
    case ET_POINT:
    case ET_BEZIER3:
    case ET_BEZIER4:
        c = raw_copy<SNODE>(e);
        break;
    case ET_CIRCLE:
        c = raw_copy<CNODE>(e);
        break;
    case ET_PLINE:
        c = copy_pline(as_pline(e));
        break;
    case ET_INSERT: {
        INSERT* i = raw_copy<INSERT>(e);
        if (i) {
            BLOCK* b = resolve_block(i->block);
            if (b) addref_block(b);
        }
        c = i;
        break;
    }
    case ET_DIMENSION:
        c = copy_dimension(as_dim(e));
        break;
    default:
        return nullptr;
    }
    if (c && list) ehead_append(list, c);
    return c;
}

PNODE* copy_pline(const PNODE* p) {
    if (!p || p->type != ET_PLINE) return nullptr;
    PNODE* c = zalloc_rec<PNODE>();
    if (!c) return nullptr;
    c->type = ET_PLINE;
    copy_attribs_flags(c, p);
    c->sp = p->sp;
    c->ep = p->sp;
    std::memcpy(c->box, p->box, sizeof c->box);
    c->fill = p->fill;
    bool ok = true;
    for_each_enode(&p->segs, [&](ENODE* s) {
        if (!ok) return;
        const SNODE* g = as_seg(s);
        SNODE* n = nullptr;
        switch (s->type) {
        case ET_LINE: n = CREAT_SET_PLINE(c, g->ep); break;
        case ET_ARC_CW:
        case ET_ARC_CCW: n = CREAT_SET_PARC(c, s->type, g->ep, g->cp); break;
        case ET_BEZIER3: n = CREAT_SET_PBEZ3(c, g->ep, g->cp); break;
        case ET_BEZIER4:
            n = CREAT_SET_PBEZ4(c, g->ep, g->cp, g->cp2);
            if (n) n->flags = (n->flags & ~kNodeKind) | (s->flags & kNodeKind);
            break;
        default: return;
        }
        if (!n) ok = false;
    });
    if (!ok) {
        free_enode(c);
        return nullptr;
    }
    return c;
}

DIMENSION* copy_dimension(const DIMENSION* d) {
    if (!d || d->type != ET_DIMENSION) return nullptr;
    DIMENSION* c = zalloc_rec<DIMENSION>();
    if (!c) return nullptr;
    c->type = ET_DIMENSION;
    copy_attribs_flags(c, d);
    std::memcpy(c->pts, d->pts, sizeof c->pts);
    std::memcpy(c->box, d->box, sizeof c->box);
    if (d->text) {
        size_t n = std::strlen(d->text) + 1;
        c->text = static_cast<char*>(zalloc(static_cast<long>(n)));
        if (!c->text) {
            free_enode(c);
            return nullptr;
        }
        std::memcpy(c->text, d->text, n);
    }
    if (copy_ehead(&c->parts, &d->parts) < 0) {
        free_enode(c);
        return nullptr;
    }
    rebuild_dimension(c);
    return c;
}

int copy_ehead(EHEAD* dst, const EHEAD* src) {
    if (!dst || !src) return 0;
    int result = src->no;
    for_each_enode(src, [&](ENODE* e) {
        if (result < 0) return;
        if (!copy_enode(dst, e)) result = -1;
    });
    return result;
}

int copy_pline_segs(EHEAD* dst, const PNODE* p) {
    if (!p || p->type != ET_PLINE) return 0;
    return copy_ehead(dst, &p->segs);
}

int count_selected(const EHEAD* list) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if ((e->flags & EF_SEL_MASK) == 1) ++n;
    });
    return n;
}

// ---------------------------------------------------------------------------
// Exploding and transforming copies.

int copy_selected_exploded(EHEAD* list, EHEAD* out) {
    copy_count = 0;
    if (!list) return 0;
    int stopped = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (stopped || (e->flags & EF_SEL_MASK) != 1) return;
        copy_exploded_enode(e, out);
        if (limit_reached()) stopped = 1;
    });
    return stopped;
}

int copy_selected_limited(EHEAD* list, EHEAD* out) {
    copy_limit_on = 1;
    return copy_selected_exploded(list, out);
}

namespace {

int copy_exploded_depth(ENODE* e, EHEAD* out, int depth);

int xform_copy_ehead_depth(const EHEAD* list, const XFORM* x, int flags, int distorted, EHEAD* out, int depth);

int xform_copy_enode_depth(ENODE* e, const XFORM* x, int flags, int distorted, EHEAD* out, int depth);

}  // namespace

int copy_exploded_enode(ENODE* e, EHEAD* out) { return copy_exploded_depth(e, out, 0); }

int copy_dimension_parts(DIMENSION* d, EHEAD* out) {
    if (!d || !out) return -1;
    int result = 0;
    for_each_enode(&d->parts, [&](ENODE* part) {
        if (result != 0 || limit_reached()) return;
        if (copy_limit_on == 1) {
            if (copy_exploded_enode(part, out) == -1) result = -1;
        } else {
            ENODE* c = copy_enode(out, part);
            if (!c) {
                result = -1;
                return;
            }
            copy_attribs(c, d);
            ++copy_count;
        }
    });
    return result;
}

namespace {

int copy_exploded_depth(ENODE* e, EHEAD* out, int depth) {
    if (!e || !out) return -1;
    if (!layer_shown(e)) return 0;
    AttrScope attrs(e);
    switch (e->type) {
    case ET_LINE:
    case ET_ARC_CW:
    case ET_ARC_CCW:
    case ET_POINT:
    case ET_BEZIER3:
    case ET_BEZIER4: {
        const SNODE* s = as_seg(e);
        SNODE* n = nullptr;
        switch (e->type) {
        case ET_LINE: n = new_line(out, s->sp, s->ep); break;
        case ET_POINT: n = new_point(out, s->sp); break;
        case ET_BEZIER3: n = new_bezier3(out, s->sp, s->ep, s->cp); break;
        case ET_BEZIER4: n = new_bezier4(out, s->sp, s->ep, s->cp, s->cp2); break;
        default: n = new_arc(out, e->type, s->sp, s->ep, s->cp); break;
        }
        if (!n) return -1;
        ++copy_count;
        return 0;
    }
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        CNODE* n = new_circle(out, c->cp, c->rad);
        if (!n) return -1;
        n->flags = (n->flags & ~kNodeKind) | (e->flags & kNodeKind);
        ++copy_count;
        return 0;
    }
    case ET_PLINE: {
        int r = copy_pline_segs(out, as_pline(e));
        if (r < 0) return -1;
        copy_count += r;
        return 0;
    }
    case ET_INSERT: {
        INSERT* i = as_insert(e);
        BLOCK* b = definition_of(i);
        if (!b) return -2;
        if (depth >= kMaxNesting) return 0;
        XFORM x;
        int mirrored = insert_xform(i, &x);
        int distorted = (e->flags & EF_DISTORTED) ? 1 : 0;
        int r = xform_copy_ehead_depth(&b->members, &x, mirrored, distorted, out, depth + 1);
        return r < 0 ? -1 : 0;
    }
    case ET_DIMENSION:
        return copy_dimension_parts(as_dim(e), out) < 0 ? -1 : 0;
    default:
        return 0;
    }
}

int xform_copy_ehead_depth(const EHEAD* list, const XFORM* x, int flags, int distorted, EHEAD* out, int depth) {
    if (!list) return 0;
    int result = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (result != 0 || !layer_shown(e)) return;
        result = xform_copy_enode_depth(e, x, flags, distorted, out, depth);
        if (result == 0 && copy_limit_on == 1 && copy_count > COPY_LIMIT - 1) result = 1;
    });
    return result;
}

// Finishes a polyline made by a copy: its box from its geometry.
void finish_pline(PNODE* p) { measure_entity(p); }

int xform_copy_enode_depth(ENODE* e, const XFORM* x, int flags, int distorted, EHEAD* out, int depth) {
    if (!e || !x || !out) return -1;
    switch (e->type) {
    case ET_LINE:
    case ET_POINT:
    case ET_BEZIER3:
    case ET_BEZIER4: {
        const SNODE* s = as_seg(e);
        SNODE* n = nullptr;
        switch (e->type) {
        case ET_LINE: n = new_line(out, xf(x, s->sp), xf(x, s->ep)); break;
        case ET_POINT: n = new_point(out, xf(x, s->sp)); break;
        case ET_BEZIER3: n = new_bezier3(out, xf(x, s->sp), xf(x, s->ep), xf(x, s->cp)); break;
        default: n = new_bezier4(out, xf(x, s->sp), xf(x, s->ep), xf(x, s->cp), xf(x, s->cp2)); break;
        }
        if (!n) return -1;
        ++copy_count;
        return 0;
    }
    case ET_ARC_CW:
    case ET_ARC_CCW: {
        const SNODE* s = as_seg(e);
        if (!distorted) {
            int type = (flags & 1) ? 5 - e->type : e->type;
            if (!new_arc(out, type, xf(x, s->sp), xf(x, s->ep), xf(x, s->cp))) return -1;
            ++copy_count;
            return 0;
        }
        if (copy_limit_on == 1) {
            int n = xform_arc_into(out, e->type, s->sp, s->ep, s->cp, 0, x);
            if (n < 0) return -1;
            copy_count += n;
            return 0;
        }
        PNODE* p = new_pline(nullptr, xf(x, s->sp), xf(x, s->sp));
        if (!p) return -1;
        int n = xform_arc_into(p, e->type, s->sp, s->ep, s->cp, 1, x);
        if (n <= 0) {
            free_enode(p);
            return n < 0 ? -1 : 0;
        }
        finish_pline(p);
        ehead_append(out, p);
        copy_count += n;
        return 0;
    }
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        if (!distorted) {
            DPT centre = xf(x, c->cp);
            DPT rim = xf(x, DPT{c->cp.x + c->rad, c->cp.y});
            CNODE* n = new_circle(out, centre, pt_dist(centre, rim));
            if (!n) return -1;
            n->flags = (n->flags & ~kNodeKind) | (e->flags & kNodeKind);
            ++copy_count;
            return 0;
        }
        DPT rim{c->cp.x + c->rad, c->cp.y};
        if (copy_limit_on == 1) {
            int n = xform_arc_into(out, ET_ARC_CCW, rim, rim, c->cp, 0, x);
            if (n < 0) return -1;
            copy_count += n;
            return 0;
        }
        PNODE* p = zalloc_rec<PNODE>();
        if (!p) return -1;
        if (circle_to_pline_xform(p, c->cp, c->rad, x) != 1) {
            free_enode(p);
            return 0;
        }
        p->flags = (p->flags & ~kNodeKind) | (e->flags & kNodeKind) | EF_CLOSED;
        p->fill = cur_fill;
        finish_pline(p);
        ehead_append(out, p);
        ++copy_count;
        return 0;
    }
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        if (copy_limit_on == 1) {
            if (((e->flags & kNodeKind) >> EF_NODE_KIND_SHIFT) == 2) return 0;  // island
            return xform_copy_segments(out, p, x, flags, distorted) == 0 ? 0 : (limit_reached() ? 0 : -1);
        }
        PNODE* c = nullptr;
        if (distorted) {
            c = xform_copy_pline(out, p, x, flags, distorted);
            if (!c) return -1;
        } else {
            c = as_pline(copy_enode(nullptr, e));
            if (!c) return -1;
            xform_pline(c, x, flags);
            ehead_append(out, c);
        }
        take_current_attribs(c);
        finish_pline(c);
        copy_count += c->segs.no;
        return 0;
    }
    case ET_INSERT: {
        INSERT* i = as_insert(e);
        BLOCK* b = definition_of(i);
        if (!b) return -2;
        if (depth >= kMaxNesting) return 0;
        XFORM m;
        int mirrored = insert_xform(i, &m);
        xform_concat(&m, x);
        int dist = distorted + ((e->flags & EF_DISTORTED) ? 1 : 0);
        return xform_copy_ehead_depth(&b->members, &m, mirrored + flags, dist, out, depth + 1);
    }
    default:
        return 0;
    }
}

}  // namespace

int xform_copy_ehead(EHEAD* list, const XFORM* x, int flags, int distorted, EHEAD* out) {
    return xform_copy_ehead_depth(list, x, flags, distorted, out, 0);
}

int xform_copy_enode(ENODE* e, const XFORM* x, int flags, int distorted, EHEAD* out) {
    return xform_copy_enode_depth(e, x, flags, distorted, out, 0);
}

PNODE* xform_copy_pline(EHEAD* out, const PNODE* p, const XFORM* x, int flags, int distorted) {
    if (!p || p->type != ET_PLINE || !x) return nullptr;
    PNODE* c = zalloc_rec<PNODE>();
    if (!c) return nullptr;
    c->type = ET_PLINE;
    copy_attribs_flags(c, p);
    c->fill = p->fill;
    c->sp = xf(x, p->sp);
    c->ep = c->sp;
    if (out) ehead_append(out, c);
    bool ok = true;
    for_each_seg(p, [&](const ENODE* s, DPT start) {
        if (!ok) return;
        const SNODE* g = as_seg(s);
        switch (s->type) {
        case ET_LINE:
            ok = CREAT_SET_PLINE(c, xf(x, g->ep)) != nullptr;
            break;
        case ET_BEZIER3:
            ok = CREAT_SET_PBEZ3(c, xf(x, g->ep), xf(x, g->cp)) != nullptr;
            break;
        case ET_BEZIER4: {
            SNODE* n = CREAT_SET_PBEZ4(c, xf(x, g->ep), xf(x, g->cp), xf(x, g->cp2));
            if (n) n->flags = (n->flags & ~kNodeKind) | (s->flags & kNodeKind);
            ok = n != nullptr;
            break;
        }
        case ET_ARC_CW:
        case ET_ARC_CCW:
            if (distorted) {
                ok = xform_arc_into(c, s->type, start, g->ep, g->cp, 1, x) >= 0;
            } else {
                int type = (flags & 1) ? 5 - s->type : s->type;
                ok = CREAT_SET_PARC(c, type, xf(x, g->ep), xf(x, g->cp)) != nullptr;
            }
            break;
        default:
            break;
        }
    });
    if (!ok) {
        discard(out, c);
        return nullptr;
    }
    c->flags = (c->flags & ~static_cast<uint32_t>(EF_CLOSED)) | (p->flags & EF_CLOSED);
    return c;
}

int xform_copy_segments(EHEAD* out, const PNODE* p, const XFORM* x, int flags, int distorted) {
    if (!out || !p || p->type != ET_PLINE || !x) return -1;
    int result = 0;
    for_each_seg(p, [&](const ENODE* s, DPT start) {
        if (result != 0) return;
        if (limit_reached()) {
            result = 1;
            return;
        }
        const SNODE* g = as_seg(s);
        ENODE* n = nullptr;
        switch (s->type) {
        case ET_LINE: n = new_line(out, xf(x, start), xf(x, g->ep)); break;
        case ET_BEZIER3: n = new_bezier3(out, xf(x, start), xf(x, g->ep), xf(x, g->cp)); break;
        case ET_BEZIER4: n = new_bezier4(out, xf(x, start), xf(x, g->ep), xf(x, g->cp), xf(x, g->cp2)); break;
        case ET_ARC_CW:
        case ET_ARC_CCW:
            if (distorted) {
                int k = xform_arc_into(out, s->type, start, g->ep, g->cp, 0, x);
                if (k < 0) result = -1;
                else copy_count += k;
                return;
            } else {
                int type = (flags & 1) ? 5 - s->type : s->type;
                n = new_arc(out, type, xf(x, start), xf(x, g->ep), xf(x, g->cp));
            }
            break;
        default:
            return;
        }
        if (!n) {
            result = -1;
            return;
        }
        ++copy_count;
    });
    return result;
}

int xform_arc_into(void* target, int type, DPT sp, DPT ep, DPT cp, int mode, const XFORM* x) {
    if (!target || !x) return -1;
    const double r = pt_dist(sp, cp);
    if (r < 1e-8) return 0;
    if (std::fabs(ep.x - cp.x) + std::fabs(ep.y - cp.y) < 1e-5) return 0;
    double a0 = std::atan2(sp.y - cp.y, sp.x - cp.x);
    double a1 = std::atan2(ep.y - cp.y, ep.x - cp.x);
    if (type == ET_ARC_CW) {
        if (a1 >= a0) a0 += k2Pi;
    } else {
        if (a0 >= a1) a1 += k2Pi;
    }
    const int n = 1 + static_cast<int>(std::fabs(a1 - a0) / (40.0 * kPi / 180.0));
    const double step = (a1 - a0) / n;
    // The control point of each piece is where the tangents at its two ends
    // meet: on the bisecting radius at r / cos(step / 2).
    const double reach = r / std::cos(step / 2.0);

    PNODE* p = mode == 1 ? static_cast<PNODE*>(target) : nullptr;
    EHEAD* list = mode == 1 ? nullptr : static_cast<EHEAD*>(target);
    ENODE* mark = list ? list->last : nullptr;
    if (p && p->segs.no == 0) {
        p->sp = xf(x, sp);
        p->ep = p->sp;
        if (std::fabs(sp.x - ep.x) < 1e-6 && std::fabs(sp.y - ep.y) < 1e-6) p->flags |= EF_CLOSED;
    }
    DPT prev = sp;
    for (int i = 0; i < n; ++i) {
        const double a_end = a0 + step * (i + 1);
        const double a_mid = a0 + step * (i + 0.5);
        DPT end = i == n - 1 ? ep : DPT{cp.x + r * std::cos(a_end), cp.y + r * std::sin(a_end)};
        DPT ctl{cp.x + reach * std::cos(a_mid), cp.y + reach * std::sin(a_mid)};
        bool ok;
        if (p)
            ok = CREAT_SET_PBEZ3(p, xf(x, end), xf(x, ctl)) != nullptr;
        else
            ok = new_bezier3(list, xf(x, prev), xf(x, end), xf(x, ctl)) != nullptr;
        if (!ok) {
            if (p) {
                pline_free_segs(p);
                p->ep = p->sp;
            } else {
                free_appended(list, mark);
            }
            return -1;
        }
        prev = end;
    }
    return n;
}

int make_unit_circle_pline(PNODE* p) {
    if (!p) return -1;
    pline_init(p);
    p->sp = DPT{1.0, 0.0};
    p->ep = p->sp;
    constexpr double k = 0.552;
    const DPT pts[4][3] = {
        {{0.0, 1.0}, {1.0, k}, {k, 1.0}},
        {{-1.0, 0.0}, {-k, 1.0}, {-1.0, k}},
        {{0.0, -1.0}, {-1.0, -k}, {-k, -1.0}},
        {{1.0, 0.0}, {k, -1.0}, {1.0, -k}},
    };
    for (const auto& q : pts) {
        SNODE* s = CREAT_SET_PBEZ4(p, q[0], q[1], q[2]);
        if (!s) {
            pline_free_segs(p);
            p->ep = p->sp;
            return -1;
        }
        s->flags = (s->flags & ~kNodeKind) | (2u << EF_NODE_KIND_SHIFT);
    }
    p->flags |= EF_CLOSED;
    float box[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    std::memcpy(p->box, box, sizeof box);
    return 1;
}

int circle_to_pline_xform(PNODE* p, DPT centre, double r, const XFORM* x) {
    if (!p || r < 1e-8) return 0;
    if (make_unit_circle_pline(p) != 1) return 0;
    XFORM m;
    xform_identity(&m);
    xform_scale(r, &m);
    xform_translate(centre.x, centre.y, &m);
    if (x) xform_concat(&m, x);
    xform_pline(p, &m, 0);
    return 1;
}

// ---------------------------------------------------------------------------
// Extents.

void ext_reset() {
    ext_min_x = ext_min_y = 1e30;
    ext_max_x = ext_max_y = -1e30;
}

void ext_add_xy(double x, double y) {
    if (x < ext_min_x) ext_min_x = x;
    if (x > ext_max_x) ext_max_x = x;
    if (y < ext_min_y) ext_min_y = y;
    if (y > ext_max_y) ext_max_y = y;
}

void ext_add_pt(DPT p) { ext_add_xy(p.x, p.y); }

void ext_add_pts(int n, const DPT* pts) {
    if (!pts) return;
    for (int i = 0; i < n; ++i) ext_add_xy(pts[i].x, pts[i].y);
}

void ext_add_seg_xy(double x1, double y1, double x2, double y2) {
    ext_add_xy(x1, y1);
    ext_add_xy(x2, y2);
}

void ext_add_seg(DPT p, DPT q) { ext_add_seg_xy(p.x, p.y, q.x, q.y); }

void ext_add_circle_xy(double cx, double cy, double r) {
    ext_add_xy(cx - r, cy - r);
    ext_add_xy(cx + r, cy + r);
}

void ext_add_circle(DPT c, double r) { ext_add_circle_xy(c.x, c.y, r); }

int ext_add_arc_xy(int type, DPT sp, DPT ep, DPT cp) {
    EBOX box;
    const int r = arc_box(type, sp, ep, cp, &box);
    ext_add_box(box);
    return r;
}

int ext_add_arc(const ENODE* arc) {
    if (!arc || (arc->type != ET_ARC_CW && arc->type != ET_ARC_CCW)) return 0;
    const SNODE* s = as_seg(arc);
    return ext_add_arc_xy(arc->type, s->sp, s->ep, s->cp);
}

void ext_add_fbox(const float* box) {
    if (!box) return;
    ext_add_xy(box[0], box[1]);
    ext_add_xy(box[2], box[3]);
}

void ext_add_enode(const ENODE* e) {
    if (!e) return;
    ext_add_box(entity_box(e, 12));
}

void ext_add_box(const EBOX& box) {
    EBOX acc;
    acc.min_x = ext_min_x;
    acc.min_y = ext_min_y;
    acc.max_x = ext_max_x;
    acc.max_y = ext_max_y;
    acc.add(box);
    ext_min_x = acc.min_x;
    ext_min_y = acc.min_y;
    ext_max_x = acc.max_x;
    ext_max_y = acc.max_y;
}

void ext_default_box(double* min_x, double* min_y, double* max_x, double* max_y) {
    if (min_x) *min_x = 0.0;
    if (min_y) *min_y = 0.0;
    if (max_x) *max_x = 1.0;
    if (max_y) *max_y = 1.0;
}

namespace {

void write_ext(double* min_x, double* min_y, double* max_x, double* max_y) {
    if (min_x) *min_x = ext_min_x;
    if (min_y) *min_y = ext_min_y;
    if (max_x) *max_x = ext_max_x;
    if (max_y) *max_y = ext_max_y;
}

void write_default(double* min_x, double* min_y, double* max_x, double* max_y) {
    if (min_x) ext_default_box(min_x, min_y, max_x, max_y);
}

}  // namespace

int ext_of_selected(const EHEAD* list, double* min_x, double* min_y, double* max_x, double* max_y) {
    if (!list || list->no <= 0) {
        write_default(min_x, min_y, max_x, max_y);
        return 0;
    }
    ext_reset();
    for_each_enode(list, [&](ENODE* e) {
        if ((e->flags & EF_SEL_MASK) != 0 && layer_shown(e)) ext_add_enode(e);
    });
    if (ext_min_x >= 1e29 || ext_min_y >= 1e29) {
        write_default(min_x, min_y, max_x, max_y);
        return -1;
    }
    if (min_x) write_ext(min_x, min_y, max_x, max_y);
    return 1;
}

int ext_of_ehead(const EHEAD* list, double* min_x, double* min_y, double* max_x, double* max_y, int reset) {
    if (!list || list->no <= 0) {
        ext_default_box(min_x, min_y, max_x, max_y);
        return 0;
    }
    if (reset) ext_reset();
    for_each_enode(list, [&](ENODE* e) {
        if (layer_shown(e)) ext_add_box(entity_box_walked(e, CURVE_STEPS_ADAPTIVE));
    });
    write_ext(min_x, min_y, max_x, max_y);
    return 1;
}

void ext_to_fbox(float* out) {
    if (!out) return;
    out[0] = static_cast<float>(ext_min_x);
    out[1] = static_cast<float>(ext_min_y);
    out[2] = static_cast<float>(ext_max_x);
    out[3] = static_cast<float>(ext_max_y);
}

// ---------------------------------------------------------------------------
// Measuring.

namespace {

// A polyline segment or simple entity as the measuring walk adds it: a
// line only its end (the start was added before it), curves their points
// after the first.
void measure_seg(const ENODE* s) {
    const SNODE* g = as_seg(s);
    switch (s->type) {
    case ET_LINE:
        ext_add_pt(g->ep);
        break;
    case ET_ARC_CW:
    case ET_ARC_CCW:
        ext_add_arc(s);
        break;
    case ET_CIRCLE:
        ext_add_circle(as_circle(s)->cp, as_circle(s)->rad);
        break;
    case ET_POINT:
        ext_add_pt(g->sp);
        break;
    case ET_BEZIER3: {
        int n = bezier3_points_min20(g->sp, g->ep, g->cp, pt_buf, DRAWF_MEASURE);
        if (n > 1) ext_add_pts(n - 1, pt_buf + 1);
        break;
    }
    case ET_BEZIER4: {
        int n = bezier4_points_min20(g->sp, g->ep, g->cp, g->cp2, pt_buf, DRAWF_MEASURE);
        if (n > 1) ext_add_pts(n - 1, pt_buf + 1);
        break;
    }
    default:
        break;
    }
}

void measure_xform(const ENODE* e, const XFORM* x, int depth);

void measure_seg_xform(const ENODE* s, const XFORM* x) {
    const SNODE* g = as_seg(s);
    switch (s->type) {
    case ET_LINE:
        ext_add_seg(xf(x, g->sp), xf(x, g->ep));
        break;
    case ET_ARC_CW:
    case ET_ARC_CCW:
        ext_add_arc_xform(s->type, g->sp, g->ep, g->cp, x);
        break;
    case ET_BEZIER3: {
        int n = bezier3_points_min20(xf(x, g->sp), xf(x, g->ep), xf(x, g->cp), pt_buf, DRAWF_MEASURE);
        if (n > 1) ext_add_pts(n - 1, pt_buf + 1);
        break;
    }
    case ET_BEZIER4: {
        int n = bezier4_points_min20(xf(x, g->sp), xf(x, g->ep), xf(x, g->cp), xf(x, g->cp2), pt_buf,
                                     DRAWF_MEASURE);
        if (n > 1) ext_add_pts(n - 1, pt_buf + 1);
        break;
    }
    default:
        measure_xform(s, x, kMaxNesting);
        break;
    }
}

void measure_xform(const ENODE* e, const XFORM* x, int depth) {
    switch (e->type) {
    case ET_LINE:
        ext_add_seg(xf(x, as_seg(e)->sp), xf(x, as_seg(e)->ep));
        break;
    case ET_ARC_CW:
    case ET_ARC_CCW:
        ext_add_arc_xform(e->type, as_seg(e)->sp, as_seg(e)->ep, as_seg(e)->cp, x);
        break;
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        DPT rim{c->cp.x + c->rad, c->cp.y};
        ext_add_arc_xform(ET_ARC_CCW, rim, rim, c->cp, x);
        break;
    }
    case ET_POINT:
        ext_add_pt(xf(x, as_seg(e)->sp));
        break;
    case ET_BEZIER3: {
        const SNODE* s = as_seg(e);
        ext_add_pts(bezier3_points_min20(xf(x, s->sp), xf(x, s->ep), xf(x, s->cp), pt_buf, DRAWF_MEASURE),
                    pt_buf);
        break;
    }
    case ET_BEZIER4: {
        const SNODE* s = as_seg(e);
        ext_add_pts(bezier4_points_min20(xf(x, s->sp), xf(x, s->ep), xf(x, s->cp), xf(x, s->cp2), pt_buf,
                                         DRAWF_MEASURE),
                    pt_buf);
        break;
    }
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        ext_add_pt(xf(x, p->sp));
        for_each_enode(&p->segs, [&](ENODE* s) { measure_seg_xform(s, x); });
        break;
    }
    case ET_INSERT: {
        if (depth >= kMaxNesting) break;
        const INSERT* i = as_insert(e);
        BLOCK* b = definition_of(i);
        if (!b) break;
        XFORM m;
        insert_xform(i, &m);
        xform_concat(&m, x);
        for_each_enode(&b->members, [&](ENODE* member) { measure_xform(member, &m, depth + 1); });
        break;
    }
    default:
        break;
    }
}

}  // namespace

void ext_add_enode_xform(const ENODE* e, const XFORM* x) {
    if (!e || !x) return;
    measure_xform(e, x, 0);
}

void ext_add_arc_xform(int type, DPT sp, DPT ep, DPT cp, const XFORM* x) {
    if (!x) return;
    const double r = pt_dist(sp, cp);
    if (r < 1e-8) return;
    if (std::fabs(ep.x - cp.x) < 1e-8 && std::fabs(ep.y - cp.y) < 1e-8) return;
    double as = std::atan2(sp.y - cp.y, sp.x - cp.x);
    double ae = std::atan2(ep.y - cp.y, ep.x - cp.x);
    if (type == ET_ARC_CW) {
        if (!(as > ae)) as += k2Pi;
    } else {
        if (!(as < ae)) ae += k2Pi;
    }
    const double lo = std::min(as, ae);
    const double hi = std::max(as, ae);
    ext_add_pt(xf(x, sp));
    ext_add_pt(xf(x, ep));
    // The image of the circle is x(t) = e + r (a cos t + c sin t) + ..., so
    // x is extreme where tan t = c / a and y where tan t = d / b.
    const double cand[2] = {std::atan2(x->c, x->a), std::atan2(x->d, x->b)};
    for (double t0 : cand) {
        for (int k = 0; k < 2; ++k) {
            double t = t0 + k * kPi;
            while (t < lo) t += k2Pi;
            while (t >= lo + k2Pi) t -= k2Pi;
            if (t <= hi) ext_add_pt(xf(x, DPT{cp.x + r * std::cos(t), cp.y + r * std::sin(t)}));
        }
    }
}

int measure_entity(ENODE* e) {
    if (!e) return 0;
    switch (e->type) {
    case ET_PLINE: {
        PNODE* p = as_pline(e);
        ext_reset();
        pline_update_closed(p);
        ext_add_pt(p->sp);
        for_each_enode(&p->segs, [&](ENODE* s) { measure_seg(s); });
        ext_to_fbox(p->box);
        return 1;
    }
    case ET_INSERT: {
        INSERT* i = as_insert(e);
        BLOCK* b = definition_of(i);
        if (!b) return 0;  // the box stays as it was
        ext_reset();
        XFORM x;
        insert_xform(i, &x);
        for_each_enode(&b->members, [&](ENODE* m) { measure_xform(m, &x, 1); });
        ext_to_fbox(i->box);
        return 1;
    }
    case ET_DIMENSION: {
        DIMENSION* d = as_dim(e);
        for_each_enode(&d->parts, [&](ENODE* part) { measure_entity(part); });
        dim_update_box(d);
        return 1;
    }
    default:
        return 0;
    }
}

void measure_ehead(EHEAD* list) {
    for_each_enode(list, [&](ENODE* e) { measure_entity(e); });
}

void dim_update_box(DIMENSION* d) {
    if (!d) return;
    ext_reset();
    for_each_enode(&d->parts, [&](ENODE* part) { ext_add_enode(part); });
    if (ext_min_x >= 1e29 || ext_min_y >= 1e29) ext_default_box(&ext_min_x, &ext_min_y, &ext_max_x, &ext_max_y);
    ext_to_fbox(d->box);
}

// ---------------------------------------------------------------------------
// Flattening and curve points.

double flatten_unit() {
    const double m = view_mm_per_px_x();
    return m > 1e-8 ? 20.0 * m : 1e-8;
}

namespace {

int steps_of(double len, int extra) {
    double v = len / flatten_unit();
    if (!(v < 1e6)) v = 1e6;  // the evaluators clamp far below this
    return static_cast<int>(v) + extra;
}

}  // namespace

int bezier3_steps(DPT sp, DPT ep, DPT cp) { return steps_of(pt_dist(sp, cp) + pt_dist(cp, ep), 4); }

int bezier4_steps(DPT sp, DPT ep, DPT cp, DPT cp2) {
    return steps_of(pt_dist(sp, cp) + pt_dist(cp, cp2) + pt_dist(cp2, ep), 6);
}

int eval_bezier3(int n, DPT sp, DPT ep, DPT cp, DPT* out) {
    int d = n + (n % 2 != 0 ? 1 : 0);
    d = std::clamp(d, 4, 98);
    DPT p0 = sp, p1 = cp, p2 = ep;
    out[0] = p0;
    out[d] = p2;
    const int e = d / 2;
    double f = e;
    for (int i = 1; i <= e - 1; ++i) {
        const double a = 1.0 / f;
        const double b = (f - 1.0) / f;
        out[i] = DPT{p0.x + (p1.x - p0.x) * a, p0.y + (p1.y - p0.y) * a};
        out[d - i] = DPT{p2.x + (p1.x - p2.x) * a, p2.y + (p1.y - p2.y) * a};
        if (i < e - 1) {
            DPT q0{p0.x + (p1.x - p0.x) * b, p0.y + (p1.y - p0.y) * b};
            DPT q2{p2.x + (p1.x - p2.x) * b, p2.y + (p1.y - p2.y) * b};
            p1 = DPT{(q0.x + q2.x) / 2.0, (q0.y + q2.y) / 2.0};
        }
        p0 = out[i];
        p2 = out[d - i];
        f -= 1.0;
    }
    out[e] = DPT{(p0.x + 2.0 * p1.x + p2.x) / 4.0, (p0.y + 2.0 * p1.y + p2.y) / 4.0};
    return d + 1;
}

int bezier3_points(DPT sp, DPT ep, DPT cp, DPT* out) { return eval_bezier3(bezier3_steps(sp, ep, cp), sp, ep, cp, out); }

int bezier3_points_min20(DPT sp, DPT ep, DPT cp, DPT* out, uint32_t flags) {
    int n = bezier3_steps(sp, ep, cp);
    if ((flags & DRAWF_MEASURE) && n < 20) n = 20;
    return eval_bezier3(n, sp, ep, cp, out);
}

int bezier4_eval(int n, DPT sp, DPT ep, DPT cp, DPT cp2, DPT* out) {
    n = std::clamp(n, 3, 99);
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const double u = 1.0 - t;
        const double b0 = u * u * u, b1 = 3.0 * u * u * t, b2 = 3.0 * u * t * t, b3 = t * t * t;
        out[i] = DPT{b0 * sp.x + b1 * cp.x + b2 * cp2.x + b3 * ep.x, b0 * sp.y + b1 * cp.y + b2 * cp2.y + b3 * ep.y};
    }
    out[0] = sp;
    out[n] = ep;
    return n + 1;
}

int bezier4_points(DPT sp, DPT ep, DPT cp, DPT cp2, DPT* out) {
    return bezier4_eval(bezier4_steps(sp, ep, cp, cp2), sp, ep, cp, cp2, out);
}

int bezier4_points_min20(DPT sp, DPT ep, DPT cp, DPT cp2, DPT* out, uint32_t flags) {
    int n = bezier4_steps(sp, ep, cp, cp2);
    if ((flags & DRAWF_MEASURE) && n < 20) n = 20;
    return bezier4_eval(n, sp, ep, cp, cp2, out);
}

int draw_points(int n, const DPT* pts, Dc* dc) {
    if (n < 2 || !pts) return n;
    return draw_points_fn ? draw_points_fn(n, pts, dc) : 0;
}

int draw_bezier4(DPT sp, DPT ep, DPT cp, DPT cp2, Dc* dc) {
    int n = bezier4_points(sp, ep, cp, cp2, pt_buf);
    return draw_points(n, pt_buf, dc);
}

void bezier3_to_bezier4(DPT sp, DPT ep, DPT cp, DPT* c1, DPT* c2) {
    if (c1) *c1 = DPT{sp.x + 2.0 / 3.0 * (cp.x - sp.x), sp.y + 2.0 / 3.0 * (cp.y - sp.y)};
    if (c2) *c2 = DPT{ep.x + 2.0 / 3.0 * (cp.x - ep.x), ep.y + 2.0 / 3.0 * (cp.y - ep.y)};
}

// ---------------------------------------------------------------------------
// Directions, midpoints and polylines.

int end_tangent(const ENODE* e, int which, DPT* dir, DPT* pt) {
    if (!e || !dir || !pt) return -2;
    return entity_ops(e->type).end_tangent(e, which, dir, pt);
}

int entity_mid_dir(const ENODE* e, DPT* pt, DPT* dir) {
    if (!pt || !dir) return 0;
    *pt = DPT{0.0, 0.0};
    *dir = DPT{0.0, 0.0};
    if (!e) return 0;
    return entity_ops(e->type).mid_dir(e, pt, dir);
}

void set_ref_vector(DPT a, DPT b) {
    unit_vec(b.x - a.x, b.y - a.y, &ref_dir);
    last_end_pt = b;
}

PNODE* pline_from_ehead(EHEAD* list) {
    if (!list || list->no <= 0 || !list->first) return nullptr;
    PNODE* p = new_pline(nullptr, as_seg(list->first)->sp, as_seg(list->last)->ep);
    if (!p) return nullptr;
    ehead_splice(&p->segs, list);
    p->ep = as_seg(p->segs.last)->ep;
    measure_entity(p);  // also sets the closed bit
    return p;
}

int pnode2ehead_a(EHEAD* out, const PNODE* p) {
    if (!out) return 1;
    ehead_init(out);
    if (!p || p->type != ET_PLINE) return 0;
    int result = 0;
    for_each_seg(p, [&](const ENODE* s, DPT start) {
        if (result) return;
        const SNODE* g = as_seg(s);
        switch (s->type) {
        case ET_LINE:
            if (std::fabs(start.x - g->ep.x) < 1e-6 && std::fabs(start.y - g->ep.y) < 1e-6) {
                char text[128];
                std::snprintf(text, sizeof text, "pnode2ehead_a(): zero path %.6f,%.6f", start.x, start.y);
                if (diag_text_fn) diag_text_fn(text);
                return;
            }
            if (!new_line(out, start, g->ep)) result = 1;
            break;
        case ET_ARC_CW:
        case ET_ARC_CCW:
            if (!new_arc(out, s->type, start, g->ep, g->cp)) result = 1;
            break;
        case ET_BEZIER3: {
            DPT c1, c2;
            bezier3_to_bezier4(start, g->ep, g->cp, &c1, &c2);
            int before = out->no;
            bezier4_to_arcs(out, start, c1, c2, g->ep);
            if (out->no == before) result = 1;
            break;
        }
        case ET_BEZIER4: {
            int before = out->no;
            bezier4_to_arcs(out, start, g->cp, g->cp2, g->ep);
            if (out->no == before) result = 1;
            break;
        }
        default:
            break;
        }
    });
    return result;
}

// ---------------------------------------------------------------------------
// Editable tests.

int count_editable(const EHEAD* list) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (editable(e)) ++n;
    });
    return n;
}

namespace {

template <class P>
int any_of_list(const EHEAD* list, P pred) {
    int found = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (!found && pred(e)) found = 1;
    });
    return found;
}

}  // namespace

int has_editable(const EHEAD* list) { return any_of_list(list, editable); }

int has_editable_pline(const EHEAD* list) {
    return any_of_list(list, [](const ENODE* e) { return e->type == ET_PLINE && editable(e); });
}

int has_editable_insert(const EHEAD* list) {
    return any_of_list(list, [](const ENODE* e) { return e->type == ET_INSERT && editable(e); });
}

int has_editable_closed(const EHEAD* list) {
    return any_of_list(list, [](const ENODE* e) {
        return editable(e) && (e->type == ET_CIRCLE || (e->type == ET_PLINE && (e->flags & EF_CLOSED)));
    });
}

int has_unlocked(const EHEAD* list) {
    return any_of_list(list, [](const ENODE* e) { return !layer_sys(e); });
}

int has_selected(const EHEAD* list) {
    return any_of_list(list, [](const ENODE* e) { return (e->flags & EF_SEL_MASK) != 0; });
}

// ---------------------------------------------------------------------------
// Other entity services.

void copy_attribs(ENODE* dst, const ENODE* src) {
    if (!dst || !src) return;
    dst->layer = src->layer;
    dst->color = src->color;
    dst->ltype = src->ltype;
    dst->width = src->width;
}

void copy_flags(ENODE* dst, const ENODE* src) {
    if (dst && src) dst->flags = src->flags;
}

void copy_attribs_flags(ENODE* dst, const ENODE* src) {
    copy_attribs(dst, src);
    copy_flags(dst, src);
}

int draw_clear_state_ehead(EHEAD* list, uint32_t mode, Dc* dc) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        sel_draw_entity(e, mode, dc);
        e->flags &= ~0x3Fu;
        ++n;
    });
    return n;
}

int bezier4_is_arc(const ENODE* seg, SNODE* out) {
    if (!seg || seg->type != ET_BEZIER4) return 0;
    const SNODE* s = as_seg(seg);
    DPT x;
    if (!line_line_cross2(s->sp, s->cp, s->cp2, s->ep, &x)) return 0;
    const double d1 = pt_dist(x, s->sp);
    const double d2 = pt_dist(x, s->ep);
    if (!(d1 > 1e-4) || !(d2 > 1e-4)) return 0;
    const DPT v1{x.x - s->sp.x, x.y - s->sp.y};
    const DPT v2{x.x - s->ep.x, x.y - s->ep.y};
    if (std::fabs(std::fabs(vec_turn_angle(v1, v2)) - kHalfPi) > 0.005) return 0;
    if (std::fabs(d1 - d2) / d2 > 0.005) return 0;
    if (std::fabs(pt_dist(s->sp, s->cp) / d1 - 0.55) > 0.005) return 0;
    if (std::fabs(pt_dist(s->ep, s->cp2) / d2 - 0.55) > 0.005) return 0;
    const int m = cross_sign(v1, v2);
    if (m == 0) return 0;
    const int type = m == -1 ? ET_ARC_CCW : ET_ARC_CW;
    // The centre: where the normals at both ends meet.
    DPT c;
    const DPT n1{s->sp.x - v1.y, s->sp.y + v1.x};
    const DPT n2{s->ep.x - v2.y, s->ep.y + v2.x};
    if (!line_line_cross2(s->sp, n1, s->ep, n2, &c)) return 0;
    if (out) {
        const double r = (pt_dist(s->sp, c) + pt_dist(s->ep, c)) / 2.0;
        DPT centre;
        if (!arc_center_from_radius(type, s->sp, s->ep, r, &centre)) centre = c;
        out->type = static_cast<uint8_t>(type);
        out->sp = s->sp;
        out->ep = s->ep;
        out->cp = centre;
        out->cp2 = DPT{0.0, 0.0};
    }
    return type;
}

int pline_circle10(const PNODE* p, DPT* centre, double* r) {
    if (!p || p->type != ET_PLINE || p->segs.no != 10) return 0;
    const ENODE* segs[10];
    DPT starts[10];
    int i = 0;
    bool all_cubic = true;
    for_each_seg(p, [&](const ENODE* s, DPT start) {
        if (i >= 10) return;
        if (s->type != ET_BEZIER4) all_cubic = false;
        segs[i] = s;
        starts[i] = start;
        ++i;
    });
    if (i != 10 || !all_cubic) return 0;
    DPT c;
    mid_pt(starts[0], starts[5], &c, nullptr);
    const double rad = pt_dist(c, starts[0]);
    if (!(rad > 1e-6)) return 0;
    for (int k = 0; k < 10; ++k) {
        const SNODE* g = as_seg(segs[k]);
        if (std::fabs(pt_dist(c, g->ep) - rad) / rad > 0.005) return 0;
    }
    for (int k = 0; k < 10; ++k) {
        const SNODE* g = as_seg(segs[k]);
        DPT x;
        if (!line_line_cross2(starts[k], g->cp, g->cp2, g->ep, &x)) return 0;
        const double dx = pt_dist(starts[k], x);
        if (!(dx > 1e-6)) return 0;
        if (std::fabs(pt_dist(starts[k], g->cp) / dx - 2.0 / 3.0) > 0.02) return 0;
        if (std::fabs(pt_dist(g->ep, g->cp2) / dx - 2.0 / 3.0) > 0.02) return 0;
    }
    if (centre) *centre = c;
    if (r) *r = rad;
    return 1;
}

namespace {

// The four-quarter Bezier circle: 1 with centre and radius.
int pline_circle4(const PNODE* p, DPT* centre, double* r) {
    if (p->segs.no != 4) return 0;
    SNODE arc{};
    const ENODE* s = p->segs.first;
    int type = bezier4_is_arc(s, &arc);
    if (!type) return 0;
    const DPT c = arc.cp;
    const double rad = pt_dist(c, as_seg(s)->sp);
    const double base = rad < 0.01 ? 1.0 : rad;
    if (!(rad > 1e-6)) return 0;
    for (int k = 1; k < 4; ++k) {
        s = s->next;
        if (!s) return 0;
        SNODE a{};
        if (bezier4_is_arc(s, &a) != type) return 0;
        if (std::fabs(a.cp.x - c.x) > 0.005 * base || std::fabs(a.cp.y - c.y) > 0.005 * base) return 0;
    }
    *centre = c;
    *r = rad;
    return 1;
}

// Replaces a polyline of the list by a circle with its head, attributes,
// flags and fill.  Returns the circle, or null (nothing changed) when memory
// runs out.
CNODE* pline_to_circle(EHEAD* list, PNODE* p, DPT c, double r) {
    CNODE* n = zalloc_rec<CNODE>();
    if (!n) return nullptr;
    n->serial = p->serial;
    n->id = p->id;
    n->type = ET_CIRCLE;
    copy_attribs_flags(n, p);
    n->cp = c;
    n->rad = r;
    n->fill = p->fill;
    ehead_insert_before(list, p, n);
    ehead_unlink(list, p);
    free_enode(p);
    return n;
}

}  // namespace

int plines_arcs_from_beziers(EHEAD* list, int circles, int arcs) {
    if (!list) return 0;
    int changes = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (e->type != ET_PLINE) return;
        PNODE* p = as_pline(e);
        if (circles) {
            DPT c;
            double r = 0.0;
            if (pline_circle4(p, &c, &r) || (p->segs.no == 10 && pline_circle10(p, &c, &r))) {
                if (pline_to_circle(list, p, c, r)) {
                    ++changes;
                    return;
                }
            }
        }
        if (arcs) {
            for_each_enode(&p->segs, [&](ENODE* s) {
                SNODE a{};
                if (!bezier4_is_arc(s, &a)) return;
                SNODE* g = as_seg(s);
                g->type = a.type;
                g->sp = a.sp;
                g->ep = a.ep;
                g->cp = a.cp;
                g->cp2 = DPT{0.0, 0.0};
                g->flags &= ~kNodeKind;
                ++changes;
            });
        }
    });
    return changes;
}

void draw_mark_xy(double x, double y, Dc* dc) {
    if (draw_mark_fn) draw_mark_fn(x, y, dc);
}

void draw_mark_pt(DPT p, Dc* dc) { draw_mark_xy(p.x, p.y, dc); }

void draw_mark_if(double x, double y, Dc* dc) {
    const int blip = blip_mode_fn ? blip_mode_fn() : 1;
    if (blip + cmd_blip > 1) draw_mark_xy(x, y, dc);
}
