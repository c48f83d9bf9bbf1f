// Entity transforms in place, the hooks the view installs, the globals of
// the entity services, and the point marker.
#include "core/transform_internal.h"

#include "platform/reset.h"

// The inverted limits stand for an empty box: ordinary coordinates lower the minimum and raise the
// maximum, and well_inside stays false while the limits are inverted.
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

namespace transform_internal {

MmPerPxFn mm_per_px_fn = nullptr;
DrawPointsFn draw_points_fn = nullptr;
DrawMarkFn draw_mark_fn = nullptr;
DimensionBuildFn dim_build_fn = nullptr;
DiagTextFn diag_text_fn = nullptr;
BlipModeFn blip_mode_fn = nullptr;

}  // namespace transform_internal

using namespace transform_internal;

namespace {

// Restores the starting values of the shared state. The installed hooks are left alone, so they
// survive a reset, and so is pt_buf.
void reset_transform_globals() {
    ext_reset();
    copy_limit_on = 0;
    copy_count = 0;
    ref_dir = {1.0, 0.0};
    last_end_pt = {0.0, 0.0};
    cmd_blip = 1;
}

// The constant exists for its initialiser, which registers the reset function during static
// initialisation.
const bool registered_ = register_reset(&reset_transform_globals);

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

// A result of 0 can also mean a null dimension or no installed builder; otherwise the builder's
// own result is passed on.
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
    // The start belongs to the polyline, not to its first segment (for_each_seg begins from it),
    // so mapping the segments alone would leave it behind.
    p->sp = xf(x, p->sp);
    p->ep = xf(x, p->ep);
    for_each_enode(&p->segs, [&](ENODE* s) { xform_enode(s, x, flags); });
    return 0;
}

int xform_dimension(DIMENSION* d, const XFORM* x, int flags) {
    if (!d || !x) return 1;
    const int kind = static_cast<int>((d->flags & EF_DIM_KIND_MASK) >> EF_DIM_KIND_SHIFT);
    // Only kind 4 has its fourth point mapped; for other kinds pts[3] stays as it was.
    const int npts = kind == 4 ? 4 : 3;
    for (int i = 0; i < npts; ++i) d->pts[i] = xf(x, d->pts[i]);
    // Only the linear part is compared with the identity. A plain move has a = d = 1 and b = c = 0
    // and keeps the text, while a quarter turn has a = d = 0 and drops it.
    const bool linear_changes = std::fabs(x->a - 1.0) >= 1e-10 || std::fabs(x->d - 1.0) >= 1e-10 ||
                                std::fabs(x->b) >= 1e-10 || std::fabs(x->c) >= 1e-10;
    if (linear_changes && kind != 7) {
        // The text is made anew from the measurement.
        zfree(d->text);
        // Cleared before the builder runs, since the builder works from the text and must not meet
        // a freed pointer.
        d->text = nullptr;
    }
    if (dim_build_fn) {
        dim_build_fn(d);
    } else {
        // Without the dimension builder the drawn parts follow the points.
        xform_ehead(&d->parts, x, flags, 0.0);
        // The box is derived from the parts, so it is refreshed after they have moved.
        dim_update_box(d);
    }
    return 0;
}

int xform_ehead(EHEAD* list, const XFORM* x, int flags, double angle) {
    // The result here is a count, so 0 means nothing was transformed, whereas xform_enode returns
    // 0 for success.
    if (!list || !x) return 0;
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        xform_enode(e, x, flags);
        if (e->type == ET_INSERT) {
            INSERT* i = as_insert(e);
            // The extra angle comes on top of the instance's own transform; xform_dimension passes
            // 0.0 to add none.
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
        // The whole state field must equal 1; entities in another state are neither moved nor
        // cleared.
        if ((e->flags & EF_SEL_MASK) != 1) return;
        xform_enode(e, x, flags);
        e->flags &= ~static_cast<uint32_t>(EF_SEL_MASK);
        // A stored box may still describe the old position, so it is measured after the transform
        // and before drawing.
        measure_entity(e);
        sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
        ++n;
    });
    return n;
}

void make_place_xform(double x0, double y0, double xscale, double yscale, double slant, double rotation,
                      XFORM* out, int* mirrored) {
    // A null out is allowed for callers that want only the mirror flag.
    if (out) {
        xform_identity(out);
        out->a = xscale;
        out->d = yscale;
        // The shear is multiplied by the y scale so that the lean keeps its angle: with a slant of
        // 45 degrees and a y scale of 2, (0,1) goes to (2,2).
        out->c = std::tan(slant) * yscale;
        xform_rotate(rotation, out);
        xform_translate(x0, y0, out);
    }
    // The placement turns the drawing over, and arcs run the other way
    // round, when its determinant (x scale times y scale) is negative: a
    // negative y scale mirrors as a negative x scale does, and two negative
    // scales are a half turn.  A scale within 1e-8 of zero counts as
    // positive.
    if (mirrored) *mirrored = (xscale < -1e-8) != (yscale < -1e-8) ? 1 : 0;
}

void build_xform(double dx, double dy, double sx, double sy, double angle, XFORM* out) {
    if (!out) return;
    xform_identity(out);
    out->a = sx;
    out->d = sy;
    // Rotating before translating turns the shape about its own origin: with sx 2, a half turn and
    // dx 10, (1,0) goes to (2,0), then (-2,0), then (8,0).
    xform_rotate(angle, out);
    xform_translate(dx, dy, out);
}

int insert_xform(const INSERT* i, XFORM* out) {
    if (!i) return 0;
    int mirrored = 0;
    make_place_xform(i->x, i->y, i->xscale, i->yscale, i->slant, i->angle, out, &mirrored);
    return mirrored;
}

void draw_mark_xy(double x, double y, Dc* dc) {
    if (draw_mark_fn) draw_mark_fn(x, y, dc);
}

void draw_mark_pt(DPT p, Dc* dc) { draw_mark_xy(p.x, p.y, dc); }

void draw_mark_if(double x, double y, Dc* dc) {
    const int blip = blip_mode_fn ? blip_mode_fn() : 1;
    // With the setting at 1, a command switch of 1 or 2 draws and 0 does not; with the setting at
    // 0, only a switch of 2 reaches the required sum.
    if (blip + cmd_blip > 1) draw_mark_xy(x, y, dc);
}
