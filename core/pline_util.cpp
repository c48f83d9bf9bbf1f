// Small helpers on polylines and segments shared with the drawing commands.
#include "core/pline_util.h"

#include <cmath>
#include <utility>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/tangent.h"

namespace {

bool is_pline(const PNODE* p) { return p && p->type == ET_PLINE; }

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
    entity_ops(seg->type).out_dir(seg, start, 1, out);
}

void pnode_seg_end_dir(const PNODE* p, const ENODE* seg, DPT* out) {
    if (!is_pline(p) || !seg || !out) return;
    DPT start;
    seg_start_pt(p, seg, &start);
    entity_ops(seg->type).out_dir(seg, start, 2, out);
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
