// Small helpers on polylines and segments shared with the drawing commands.
#include "core/pline_util.h"

#include <cmath>
#include <utility>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/tangent.h"

namespace {

bool is_pline(const PNODE* p) { return p && p->type == ET_PLINE; }

// The radius vector turned a quarter turn: left for a counter-clockwise arc
// (the direction of travel), right otherwise; as a unit vector.
void arc_tangent_dir(double dx, double dy, int type, DPT* out) {
    DPT n;
    perp_vec(dx, dy, type == ET_ARC_CCW ? 1 : 2, &n);
    unit_vec(n.x, n.y, out);
}

}  // namespace

int reverse_pnode(PNODE* p) {
    if (!is_pline(p)) return 0;
    std::swap(p->sp, p->ep);
    ENODE* s = p->segs.first;
    const int n = p->segs.no;
    for (int i = 0; i < n && s; ++i) {
        ENODE* next = s->next;
        entity_ops(s->type).reverse(s);
        std::swap(s->prev, s->next);
        s = next;
    }
    std::swap(p->segs.first, p->segs.last);
    return n;
}

void pnode_seg_start_dir(const PNODE* p, const ENODE* seg, DPT* out) {
    if (!is_pline(p) || !seg || !out) return;
    DPT start;
    seg_start_pt(p, seg, &start);
    const SNODE* g = as_seg(seg);
    switch (seg->type) {
    case ET_LINE:
        unit_vec(start.x - g->ep.x, start.y - g->ep.y, out);
        break;
    case ET_ARC_CW:
    case ET_ARC_CCW:
        // Against the direction of travel.
        arc_tangent_dir(start.x - g->cp.x, start.y - g->cp.y, 5 - seg->type, out);
        break;
    case ET_BEZIER3:
    case ET_BEZIER4:
        unit_vec(start.x - g->cp.x, start.y - g->cp.y, out);
        break;
    default:
        break;
    }
}

void pnode_seg_end_dir(const PNODE* p, const ENODE* seg, DPT* out) {
    if (!is_pline(p) || !seg || !out) return;
    const SNODE* g = as_seg(seg);
    switch (seg->type) {
    case ET_LINE: {
        DPT start;
        seg_start_pt(p, seg, &start);
        unit_vec(g->ep.x - start.x, g->ep.y - start.y, out);
        break;
    }
    case ET_ARC_CW:
    case ET_ARC_CCW:
        arc_tangent_dir(g->ep.x - g->cp.x, g->ep.y - g->cp.y, seg->type, out);
        break;
    case ET_BEZIER3:
        unit_vec(g->ep.x - g->cp.x, g->ep.y - g->cp.y, out);
        break;
    case ET_BEZIER4:
        unit_vec(g->ep.x - g->cp2.x, g->ep.y - g->cp2.y, out);
        break;
    default:
        break;
    }
}

int perp_foot_on_line(DPT p, DPT a, DPT b, DPT* out) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    if (std::fabs(dx) < 1e-8 && std::fabs(dy) < 1e-8) return 0;
    const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    if (out) *out = DPT{a.x + t * dx, a.y + t * dy};
    return 1;
}

int perp_point_on_segment(double x, double y, const ENODE* e, DPT ref, DPT* out) {
    return perp_point_segment(DPT{x, y}, e, ref, out);
}

int arc_level_to_tolerance(int level, double* out) {
    if (level < 1 || level > 100) return 0;
    if (out) *out = level * 0.001;
    return level;
}

int tolerance_to_arc_level(double tolerance) { return static_cast<int>(tolerance * 1000.0 + 0.5); }
