#include "toolpath/engrave.h"

#include <cmath>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/selection.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/hookguard.h"
#include "platform/reset.h"
#include "toolpath/cutpath.h"

int single_pass_mode = 0;
int single_shorter_path = 1;

namespace {

void reset_engrave_state() {
    single_pass_mode = 0;
    single_shorter_path = 1;
}
const bool registered_ = register_reset(&reset_engrave_state);

// Instances inside definitions nest; a definition that contains itself
// stops here.
constexpr int kMaxNesting = 16;
constexpr int STR_GLYPH_UNREAD = 2932;
int g_depth = 0;

DPT tool_xy() { return DPT{cut_pos.x, cut_pos.y}; }

// The end strictly nearer to the tool than the start, with the shorter path on.
bool start_from_end(DPT sp, DPT ep) {
    if (!single_shorter_path) return false;
    const DPT t = tool_xy();
    return pt_dist_sq(ep, t) < pt_dist_sq(sp, t);
}

// One segment-like piece (a line, an arc or a curve, standalone or of a
// polyline) cut from its start (forward) or from its end (backward); the
// tool is expected at the piece's first point, or it is approached.
void cut_piece(const ENODE* s, DPT sp, bool forward, Dc* dc) {
    if (!is_segment_type(s->type)) return;
    SNODE g = seg_with_start(s, sp);
    if (!forward) entity_ops(g.type).reverse(&g);
    auto sink = seg_sink([&](DPT from, DPT to) { add_cut_segment(from, to, dc); },
                         [&](int dir, DPT from, DPT to, DPT cp) { add_cut_arc(dir, from, to, cp, dc); },
                         [&](DPT from, DPT to, DPT cp) { add_cut_bezier3(from, to, cp, dc); },
                         [&](DPT from, DPT to, DPT cp, DPT cp2) { add_cut_bezier4(from, to, cp, cp2, dc); });
    entity_ops(g.type).trace(&g, g.sp, sink);
}

// A standalone line, arc or curve: once, or there and back.
void cut_open_piece(const ENODE* e, Dc* dc) {
    const SNODE* g = as_seg(e);
    const bool backward = start_from_end(g->sp, g->ep);
    cut_piece(e, g->sp, !backward, dc);
    if (single_pass_mode == 1) cut_piece(e, g->sp, backward, dc);
}

void cut_circle(const CNODE* c, Dc* dc) {
    DPT start;
    pt_toward(tool_xy(), c->cp, c->rad, &start);
    if (pt_dist(start, tool_xy()) > 0.0001) {
        add_rapid_z(z_rapid);
        add_rapid_xy(start.x, start.y, dc);
    }
    add_feed_z(cut_z);
    // A tool that stays down a hair off the circle cuts its way onto it, so
    // that the circle starts where the tool stands.
    add_cut_line(start.x, start.y, dc);
    if (c->rad >= 1e-6) {
        add_cut_circle(CT_CIRCLE_CCW, c->cp, c->rad, dc);
        if (single_pass_mode == 1) add_cut_circle(CT_CIRCLE_CW, c->cp, c->rad, dc);
    }
}

// The segments of a polyline in order, with their start points.
struct Seg {
    const ENODE* s;
    DPT sp;
};

int segments_of(const PNODE* p, Seg* out, int cap) {
    int n = 0;
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no && n < cap; ++i, s = s->next) {
        DPT sp;
        seg_start_pt(p, s, &sp);
        out[n++] = Seg{s, sp};
    }
    return n;
}

// Forward pass over segments [first, first + count) wrapping around, or
// backward pass from segment `first` down, wrapping.
void forward_pass(const Seg* segs, int n, int first, Dc* dc) {
    for (int k = 0; k < n; ++k) {
        const Seg& g = segs[(first + k) % n];
        cut_piece(g.s, g.sp, true, dc);
    }
}
void backward_pass(const Seg* segs, int n, int first, Dc* dc) {
    for (int k = 0; k < n; ++k) {
        const Seg& g = segs[((first - k) % n + n) % n];
        cut_piece(g.s, g.sp, false, dc);
    }
}

int cut_pline(const PNODE* p, Dc* dc) {
    const int count = p->segs.no;
    if (count <= 0 || !p->segs.first) return -1;
    Seg* segs = static_cast<Seg*>(zalloc(static_cast<long>(sizeof(Seg)) * count));
    if (!segs) return -1;
    const int n = segments_of(p, segs, count);
    if (n <= 0) {
        zfree(segs);
        return -1;
    }
    if (p->flags & EF_CLOSED) {
        // The vertex nearest the tool: the start point, then the end of
        // every segment (ties keep the earlier vertex).  Vertex k is where
        // segment k begins (the end of the last one is the start again).
        const DPT t = tool_xy();
        int best = 0;
        double best_d = pt_dist_sq(p->sp, t);
        for (int k = 0; k < n; ++k) {
            const double d = pt_dist_sq(as_seg(segs[k].s)->ep, t);
            if (d < best_d) {
                best_d = d;
                best = (k + 1) % n;
            }
        }
        forward_pass(segs, n, best, dc);
        if (single_pass_mode == 1) backward_pass(segs, n, (best - 1 + n) % n, dc);
    } else {
        if (start_from_end(p->sp, p->ep)) {
            backward_pass(segs, n, n - 1, dc);
            if (single_pass_mode == 1) forward_pass(segs, n, 0, dc);
        } else {
            forward_pass(segs, n, 0, dc);
            if (single_pass_mode == 1) backward_pass(segs, n, n - 1, dc);
        }
    }
    zfree(segs);
    return 0;
}

int cut_insert(INSERT* ins, Dc* dc) {
    if (g_depth >= kMaxNesting) return 0;
    // A blank character has no ink: cutting its definition's point would
    // drill a hole where the text has a space.
    EHEAD* shapes = definition_shapes(resolve_block(ins->block));
    if (!shapes) return 0;
    EHEAD tmp;
    ehead_init(&tmp);
    XFORM m;
    const int mirrored = insert_xform(ins, &m);
    const int distorted = (ins->flags & EF_DISTORTED) ? 1 : 0;
    int r = 0;
    // Arcs and circles of a stretched or slanted reference become curves
    // that keep to the true ellipse well inside the machine's resolution.
    const DistortedArcFit fit(kCutArcFit);
    if (xform_copy_ehead(shapes, &m, mirrored, distorted, &tmp) >= 0) {
        int left = tmp.no;
        for (ENODE* e = tmp.first; e && left > 0; e = e->next, --left) e->flags |= EF_SELECTED;
        const HookGuard depth(g_depth, g_depth + 1);
        r = cut_entity_list(&tmp, dc);
    } else {
        // A glyph that cannot be read is not passed over as a blank: the
        // engraving would leave its letter out without a word.
        error_id(STR_GLYPH_UNREAD);
        r = -1;
    }
    ehead_free(&tmp);
    return r;
}

}  // namespace

int cut_entity_single(ENODE* e, Dc* dc) {
    if (!e) return -1;
    if (is_segment_type(e->type)) {
        cut_open_piece(e, dc);
        return 0;
    }
    switch (e->type) {
    case ET_CIRCLE: cut_circle(as_circle(e), dc); return 0;
    case ET_POINT:
        add_rapid_z(z_rapid);
        add_drill_point(as_seg(e)->sp.x, as_seg(e)->sp.y, cut_z, dc);
        return 0;
    case ET_PLINE: return cut_pline(as_pline(e), dc);
    case ET_INSERT: return cut_insert(as_insert(e), dc);
    default: return 0;
    }
}

int cut_entity_list(EHEAD* list, Dc* dc) {
    if (!list) return 0;
    int r = 0;
    int left = list->no;
    for (ENODE* e = list->first; e && left > 0 && r == 0; e = e->next, --left)
        if (e->flags & EF_SEL_MASK) r = cut_entity_single(e, dc);
    add_rapid_z(z_rapid);
    return r;
}

int cut_selection_single(Dc* dc) {
    if (!sel_not_empty(&sel_set)) return -1;
    int r = 0;
    for (ENODE* e = sel_next(&sel_set, nullptr); e && r == 0; e = sel_next(&sel_set, e)) r = cut_entity_single(e, dc);
    add_rapid_z(z_rapid);
    return r;
}
