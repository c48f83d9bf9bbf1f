// End tangents, midpoints, the reference vector and polylines made of and
// taken apart into separate entities.
#include "core/transform_internal.h"

using namespace transform_internal;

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
