#include "commands/pfillet.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "commands/cmdconv.h"
#include "commands/editsel.h"
#include "commands/fillet.h"
#include "commands/split.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "view/dispatch.h"

namespace {

constexpr double SAME_SQ = 1e-8;

DPT sub(DPT a, DPT b) { return DPT{a.x - b.x, a.y - b.y}; }
bool is_arc(int type) { return type == ET_ARC_CW || type == ET_ARC_CCW; }
bool is_curve(int type) { return type == ET_BEZIER3 || type == ET_BEZIER4; }
bool advances(int type) { return type == ET_LINE || is_arc(type) || is_curve(type); }

DPT toward(DPT p, DPT z, double r) {
    DPT out;
    pt_toward(p, z, r, &out);
    return out;
}

DPT seg_start(const PNODE* p, const ENODE* s) {
    DPT out = p->sp;
    seg_start_pt(p, s, &out);
    return out;
}

// The start field of every segment from the polyline's start and the
// previous ends, and the polyline's end from its last segment.
void settle_ends(PNODE* p) {
    DPT start = p->sp;
    ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) {
        if (!advances(s->type)) continue;
        as_seg(s)->sp = start;
        start = as_seg(s)->ep;
    }
    if (p->segs.no > 0) p->ep = start;
}

// Deletes every segment whose end lies on its start.
void drop_empty_segments(PNODE* p) {
    ENODE* s = p->segs.first;
    for (int i = 0, n = p->segs.no; s && i < n; ++i) {
        ENODE* next = s->next;
        if (advances(s->type) && pt_dist_sq(seg_start(p, s), as_seg(s)->ep) <= SAME_SQ) pline_delete_seg(p, s);
        s = next;
    }
}

// The crossing the segment solvers take as the corner: of two crossings the
// one nearer to m (the second only when strictly nearer).
DPT nearer_of(int n, DPT a, DPT b, DPT m) {
    if (n >= 2 && pt_dist_sq(b, m) < pt_dist_sq(a, m)) return b;
    return a;
}

bool arc_radius(const HIT_PRIM& c, DPT* z, double* r) {
    *z = c.cp;
    *r = pt_dist(c.sp, c.cp);
    return *r > 1e-8;
}

// An arc segment of the corner rounding inserted before seg.
void insert_corner_arc(PNODE* p, ENODE* before, int type, DPT e, DPT f, DPT m) {
    SNODE* arc = new_arc(nullptr, type, e, f, m);
    if (arc) pline_insert_seg(p, before, arc);
}

// Where a circle about m rounding the corner of a line and an arc touches
// them: the foot of m on the line, and the point of the arc's circle
// towards m (the line's touching point when m is the arc's centre).  The
// corner is the crossing of line and circle nearer to m; when they do not
// cross, the foot of the centre on the line, or with corner_on_arc the
// circle's point towards that foot.  False for an arc of no radius or a
// line of no length.
struct LineArcTouch {
    DPT on_line, on_arc, corner;
};
bool line_arc_touch(const HIT_PRIM& line, const HIT_PRIM& arc, DPT m, bool corner_on_arc, LineArcTouch* out) {
    DPT z;
    double r;
    LINE_EQ l;
    if (!arc_radius(arc, &z, &r) || !line_eq(line.sp, line.ep, &l)) return false;
    DPT a, b;
    const int n = line_circle_cross(l, z, r, &a, &b);
    if (n > 0) {
        out->corner = nearer_of(n, a, b, m);
    } else {
        DPT foot;
        foot_pt(z, l, &foot);
        out->corner = corner_on_arc ? toward(foot, z, r) : foot;
    }
    foot_pt(m, l, &out->on_line);
    out->on_arc = out->on_line;
    if (std::fabs(m.x - z.x) > 1e-5 || std::fabs(m.y - z.y) > 1e-5)
        fillet_touch_point(z, r, m, pt_dist(m, out->on_line), &out->on_arc);
    return true;
}

// The end of copy 1 and the start of copy 2 moved to their touching points
// t1 and t2, and the corner given back, when the rounding fits; else
// message 2546.
int take_touch(bool fits, HIT_PRIM* c1, DPT t1, HIT_PRIM* c2, DPT t2, DPT corner, DPT* x) {
    if (!fits) {
        error_id(STR_FILLET_TOO_LARGE);
        return 0;
    }
    c1->ep = t1;
    c2->sp = t2;
    *x = corner;
    return 1;
}

}  // namespace

void ChangeArea::add(const ENODE* e) {
    if (e) box.add(entity_box(e, CURVE_STEPS_ADAPTIVE));
}

void ChangeArea::redraw(Dc* dc) const { redraw_area(box, dc); }

Dc* dc_for_entity(ENODE* e, Dc* dc) {
    CmdHooks& h = cmd_hooks();
    if (e && h.fill_display && h.fill_display() == 1 && has_fill(e)) {
        if (h.invalidate_view) h.invalidate_view();
        return nullptr;
    }
    return dc;
}

int find_seg_index(const PNODE* p, int type, DPT start, DPT end, DPT centre) {
    if (!p || type == ET_CIRCLE || type == ET_POINT) return -1;
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) {
        if (s->type != type) continue;
        const SNODE* g = as_seg(s);
        if (pt_dist_sq(seg_start(p, s), start) > SAME_SQ || pt_dist_sq(g->ep, end) > SAME_SQ) continue;
        if ((is_arc(type) || is_curve(type)) && pt_dist_sq(g->cp, centre) > SAME_SQ) continue;
        return i;
    }
    return -1;
}

int fillet_closing_corner(int d, const HIT_REC& h1, const HIT_REC& h2) {
    if (h1.prim.type != ET_LINE || h2.prim.type != ET_LINE) return -1;
    DPT x;
    if (!line_line_cross_pts(h1.prim.sp, h1.prim.ep, h2.prim.sp, h2.prim.ep, &x)) return -2;
    const double to_start = pt_dist_sq(x, h1.prim.sp), to_end = pt_dist_sq(x, h1.prim.ep);
    if (d > 0) return to_start <= to_end ? 1 : 0;
    if (d < 0) return to_end < to_start ? 1 : 0;
    return 0;
}

int pline_seg_relation(const PNODE* p, const HIT_REC& h1, const HIT_REC& h2, SegPair* out) {
    const int i1 = find_seg_index(p, h1.prim.type, h1.prim.sp, h1.prim.ep, h1.prim.cp);
    const int i2 = find_seg_index(p, h2.prim.type, h2.prim.sp, h2.prim.ep, h2.prim.cp);
    if (i1 < 0 || i2 < 0) return -1;
    const int d = i2 - i1, n = p->segs.no, last = n - 1;
    int rel = -1;
    bool swap = d < 0;
    if (std::abs(d) == 1) rel = 0;
    if (std::abs(d) == 2) rel = 1;
    auto is_pair = [&](int a, int b) { return (i1 == a && i2 == b) || (i1 == b && i2 == a); };
    // The picks ordered as the relation's table has them.
    auto take = [&](int r, int first) {
        rel = r;
        swap = i1 != first;
    };
    const bool closed = (p->flags & EF_CLOSED) != 0;
    if (n == 3 && std::abs(d) == 2) {
        if (fillet_closing_corner(d, h1, h2) > 0) {
            rel = 5;
            swap = !swap;
        }
    } else if (n >= 4 && closed) {
        if (is_pair(last, 0)) {
            take(2, last);
        } else if (is_pair(last, 1) || is_pair(last - 1, 0)) {
            const bool across_first = is_pair(last, 1);
            const int r = across_first ? 3 : 4;
            const int first = across_first ? last : last - 1;
            if (n == 4) {
                // One segment lies between the picks on either side: the
                // side their lines meet on decides.
                const int c = fillet_closing_corner(d, h1, h2);
                if (c < 0) return -2;
                if (c == 1) take(r, first);
            } else {
                take(r, first);
            }
        }
    } else if (n >= 4 && is_pair(last, 0)) {
        take(5, last);
    }
    if (rel < 0) return -3;
    out->i1 = i1;
    out->i2 = i2;
    out->swap = swap;
    return rel;
}

int pfillet_line_line(HIT_PRIM* c1, HIT_PRIM* c2, DPT m, DPT* x) {
    LINE_EQ l1, l2;
    if (!line_eq(c1->sp, c1->ep, &l1) || !line_eq(c2->sp, c2->ep, &l2)) return 0;
    if (!line_line_cross(l1, l2, x)) {
        error_id(STR_LINES_PARALLEL);
        return 0;
    }
    DPT t1, t2;
    foot_pt(m, l1, &t1);
    foot_pt(m, l2, &t2);
    const bool fits =
        dot_sign(sub(c1->ep, c1->sp), sub(t1, c1->sp)) > 0 && dot_sign(sub(c2->ep, c2->sp), sub(c2->ep, t2)) > 0;
    return take_touch(fits, c1, t1, c2, t2, *x, x);
}

int pfillet_line_arc(HIT_PRIM* c1, HIT_PRIM* c2, DPT m, DPT* x) {
    LineArcTouch t;
    if (!line_arc_touch(*c1, *c2, m, false, &t)) return 0;
    // The line ends at the corner: its touching point lies ahead of its start.
    return take_touch(dot_sign(sub(c1->ep, c1->sp), sub(t.on_line, c1->sp)) > 0, c1, t.on_line, c2, t.on_arc, t.corner,
                      x);
}

int pfillet_arc_line(HIT_PRIM* c1, HIT_PRIM* c2, DPT m, DPT* x) {
    LineArcTouch t;
    if (!line_arc_touch(*c2, *c1, m, true, &t)) return 0;
    // The line starts at the corner: its touching point lies before its end.
    return take_touch(dot_sign(sub(c2->ep, c2->sp), sub(c2->ep, t.on_line)) > 0, c1, t.on_arc, c2, t.on_line, t.corner,
                      x);
}

int pfillet_arc_arc(HIT_PRIM* c1, HIT_PRIM* c2, DPT m, DPT* x, double r) {
    DPT z1, z2;
    double r1, r2;
    if (!arc_radius(*c1, &z1, &r1) || !arc_radius(*c2, &z2, &r2)) return 0;
    DPT a, b;
    const int n = circle_circle_cross(z1, r1, z2, r2, &a, &b);
    *x = n > 0 ? nearer_of(n, a, b, m) : toward(z2, z1, r1);
    DPT t1, t2;
    if (!fillet_touch_point(z1, r1, m, r, &t1) || !fillet_touch_point(z2, r2, m, r, &t2)) return 0;
    c1->ep = t1;
    c2->sp = t2;
    return 1;
}

namespace {

// Where the circle about x of radius rho meets a segment copy on the given
// side of x (before: between its start and x; else between x and its end).
bool notch_end(const HIT_PRIM& c, DPT x, double rho, bool before, DPT* out) {
    if (c.type == ET_LINE) {
        DPT u;
        if (!unit_dir(c.sp, c.ep, &u)) return false;
        const double along = before ? (x.x - c.sp.x) * u.x + (x.y - c.sp.y) * u.y
                                    : (c.ep.x - x.x) * u.x + (c.ep.y - x.y) * u.y;
        if (along <= rho) return false;
        *out = before ? DPT{x.x - rho * u.x, x.y - rho * u.y} : DPT{x.x + rho * u.x, x.y + rho * u.y};
        return true;
    }
    if (!is_arc(c.type)) return false;
    const double big_r = pt_dist(c.sp, c.cp);
    if (big_r <= 1e-8) return false;
    DPT a, b;
    const int n = circle_circle_cross(c.cp, big_r, x, rho, &a, &b);
    if (n < 2) return false;
    // The corner lies on the arc's circle; of the two points the circle
    // about it cuts, the one between the segment's kept end and the corner.
    const DPT from = before ? c.sp : x;
    const DPT to = before ? x : c.ep;
    const double whole = arc_sweep(c.type, from, to, c.cp);
    for (DPT q : {a, b}) {
        const double part = arc_sweep(c.type, from, q, c.cp);
        if (part > 1e-12 && part < whole - 1e-12) {
            // Exactly on the arc's own circle.
            pt_toward(q, c.cp, big_r, out);
            return true;
        }
    }
    return false;
}

}  // namespace

int pfillet_arc_notch(HIT_PRIM* c1, HIT_PRIM* c2, DPT x, DPT m, double r) {
    const double rho = std::fabs(r);
    DPT p1, p2;
    const double to_m = pt_dist(m, x);
    if (to_m < 1e-8 || !notch_end(*c1, x, rho, true, &p1) || !notch_end(*c2, x, rho, false, &p2)) {
        error_id(STR_FILLET_TOO_LARGE);
        return 0;
    }
    // The notch passes the point of its circle towards the rounding centre.
    const DPT q{x.x + rho * (m.x - x.x) / to_m, x.y + rho * (m.y - x.y) / to_m};
    int type = ET_ARC_CCW;
    if (arc_sweep(type, p1, q, x) >= arc_sweep(type, p1, p2, x)) type = ET_ARC_CW;
    c1->ep = p1;
    c2->sp = p2;
    return type;
}

namespace {

// The way a segment copy goes at its end (at_end) or its start; zero for a
// line of no length.
DPT seg_way(const HIT_PRIM& c, bool at_end) {
    if (is_arc(c.type)) {
        const DPT q = sub(at_end ? c.ep : c.sp, c.cp);
        return c.type == ET_ARC_CCW ? DPT{-q.y, q.x} : DPT{q.y, -q.x};
    }
    return sub(c.ep, c.sp);
}

// The way an arc of the given turn about m goes at the point q of it.
DPT arc_way(int type, DPT q, DPT m) {
    const DPT v = sub(q, m);
    return type == ET_ARC_CCW ? DPT{-v.y, v.x} : DPT{v.y, -v.x};
}

double dot(DPT a, DPT b) { return a.x * b.x + a.y * b.y; }

// Whether the rounding arc of the given turn about m goes on the way the
// first segment goes at its end and the second at its start.  An arc that
// turns back against either would put a cusp into the path: a rounding
// picked on the side the polyline's direction cannot keep (its touching
// points on the far side of the corner), or that of segments that hardly
// turn picked on the side they turn away from.
bool rounding_goes_on(const HIT_PRIM& c1, const HIT_PRIM& c2, int type, DPT m) {
    return dot(seg_way(c1, true), arc_way(type, c1.ep, m)) >= 0 &&
           dot(arc_way(type, c2.sp, m), seg_way(c2, false)) >= 0;
}

}  // namespace

int fillet_pline_segments(HIT_REC* h1, HIT_REC* h2, double r, DPT m, Dc* dc) {
    if (!h1->ent || h1->ent->type != ET_PLINE || h1->ent != h2->ent) return -1;
    PNODE* p = as_pline(h1->ent);
    SegPair pair;
    const int rel = pline_seg_relation(p, *h1, *h2, &pair);
    if (rel < 0) return rel;
    if ((rel == 0 || rel == 2) && std::fabs(r) < 1e-6) return 0;
    int i1 = pair.i1, i2 = pair.i2;
    if (pair.swap) {
        std::swap(h1, h2);
        std::swap(i1, i2);
    }
    HIT_PRIM* c1 = &h1->prim;
    HIT_PRIM* c2 = &h2->prim;
    const HIT_PRIM o1 = *c1, o2 = *c2;
    DPT x;
    int done;
    if (is_arc(c1->type))
        done = is_arc(c2->type) ? pfillet_arc_arc(c1, c2, m, &x, r) : pfillet_arc_line(c1, c2, m, &x);
    else
        done = is_arc(c2->type) ? pfillet_line_arc(c1, c2, m, &x) : pfillet_line_line(c1, c2, m, &x);
    if (done != 1) return 0;
    // A notch beside an arc: the circle about the corner of the notch's own
    // radius, cut where it meets the two segments (the touching points of
    // the rounding lie at different distances from the corner there).
    int notch_type = 0;
    if (r < -1e-5 && (is_arc(o1.type) || is_arc(o2.type))) {
        *c1 = o1;
        *c2 = o2;
        const DPT corner = (rel == 0 || rel == 2) ? o1.ep : x;
        notch_type = pfillet_arc_notch(c1, c2, corner, m, r);
        if (notch_type == 0) return 0;
        x = corner;
    }
    if (r > 1e-5 && pt_dist_sq(c1->ep, c2->sp) >= SAME_SQ &&
        !rounding_goes_on(*c1, *c2, cross_sign(sub(c1->ep, m), sub(c2->sp, m)) == 1 ? ET_ARC_CCW : ET_ARC_CW, m)) {
        error_id(STR_FILLET_TOO_LARGE);
        return 0;
    }

    undo_save_enode_step(p);
    sel_draw_entity(p, bg_erase_mode(), dc);
    ENODE* s1 = pline_nth_seg(p, i1);
    ENODE* s2 = pline_nth_seg(p, i2);
    if (!s1 || !s2) {
        sel_draw_entity(p, DRAW_NORMAL, dc);
        return -4;
    }
    if (rel == 1) pline_delete_seg(p, s1->next);
    if (rel == 3) pline_delete_seg(p, p->segs.first);
    if (rel == 4) pline_delete_seg(p, p->segs.last);
    if (std::fabs(r) > 1e-5 && pt_dist_sq(c1->ep, c2->sp) >= SAME_SQ) {
        int type = cross_sign(sub(c1->ep, m), sub(c2->sp, m)) == 1 ? ET_ARC_CCW : ET_ARC_CW;
        DPT centre = m;
        if (notch_type != 0) {
            centre = x;
            type = notch_type;
        } else if (r < -1e-5) {
            // A notch: centred on the corner, turning the other way.
            centre = x;
            type = 5 - type;
        }
        insert_corner_arc(p, s2, type, c1->ep, c2->sp, centre);
    }
    if (rel == 5) p->flags |= EF_CLOSED;
    if (rel >= 2) p->sp = p->ep = c1->ep;
    as_seg(s1)->ep = c1->ep;
    if (pt_dist_sq(c1->sp, c1->ep) <= SAME_SQ) pline_delete_seg(p, s1);
    // Before the first segment of a closed polyline the segment leading in
    // is the last one, across the closing node.
    ENODE* before = pline_prev_seg(p, s2);
    if (!before && (p->flags & EF_CLOSED) && p->segs.last != s2) before = p->segs.last;
    if (before) as_seg(before)->ep = c2->sp;
    as_seg(s2)->sp = c2->sp;
    if (s2 == p->segs.first) p->sp = c2->sp;
    if (pt_dist_sq(c2->sp, c2->ep) <= SAME_SQ) pline_delete_seg(p, s2);
    settle_ends(p);
    if (drop_degenerate_pline(p)) {
        // Nothing worth cutting is left: the polyline goes with the edit.
        h1->ent = h2->ent = nullptr;
        return 0;
    }
    measure_entity(p);
    sel_draw_entity(p, DRAW_NORMAL_EXT, dc);
    return 0;
}

int corner_fillet(DPT a, DPT b, DPT q, DPT d, double r, DPT* e, DPT* f, DPT* m) {
    LINE_EQ l1, l2;
    if (!line_eq(a, b, &l1) || !line_eq(q, d, &l2)) return -1;
    DPT x;
    if (!line_line_cross(l1, l2, &x)) return -1;
    DPT u1, u2;
    unit_dir(a, b, &u1);
    unit_dir(q, d, &u2);
    const int s = cross_sign(u1, u2);
    if (s == 0) return -1;
    if (std::fabs(r) < 1e-6) {
        *e = x;
        return 0;
    }
    DPT w1, w2;
    perp_vec(u1.x, u1.y, s == 1 ? 1 : 2, &w1);
    perp_vec(u2.x, u2.y, s == 1 ? 1 : 2, &w2);
    const double ar = std::fabs(r);
    LINE_EQ o1, o2;
    line_eq_by_normal_pt(a.x + ar * w1.x, a.y + ar * w1.y, l1.a, l1.b, &o1);
    line_eq_by_normal_pt(q.x + ar * w2.x, q.y + ar * w2.y, l2.a, l2.b, &o2);
    DPT centre;
    if (!line_line_cross(o1, o2, &centre)) return -1;
    foot_pt(centre, l1, e);
    if (dot_sign(u1, sub(*e, a)) < 0) return -1;
    foot_pt(centre, l2, f);
    if (dot_sign(u2, sub(d, *f)) < 0) return -1;
    int result = s == 1 ? ET_ARC_CCW : ET_ARC_CW;
    *m = centre;
    if (r < -1e-6) {
        *m = x;
        result = 5 - result;
    }
    return result;
}

int fillet_pline_all(PNODE* p, double r, Dc* dc) {
    if (!p || p->type != ET_PLINE) return -1;
    undo_save_enode_step(p);
    sel_draw_entity(p, bg_erase_mode(), dc);
    int count = 0;
    DPT e, f, m;
    ENODE* g = p->segs.first;
    while (g && g != p->segs.last) {
        ENODE* h = g->next;
        if (!h) break;
        if (g->type == ET_LINE && h->type == ET_LINE) {
            if (std::fabs(r) > 1e-6) {
                const int t = corner_fillet(seg_start(p, g), as_seg(g)->ep, as_seg(g)->ep, as_seg(h)->ep, r, &e, &f, &m);
                if (t >= 0) {
                    as_seg(g)->ep = e;
                    if (t == 0)
                        as_seg(h)->sp = e;
                    else
                        insert_corner_arc(p, h, t, e, f, m);
                    ++count;
                }
            }
            g = h;
        } else if (g->type == ET_LINE && h != p->segs.last && h->next) {
            // A single segment between two lines: an earlier rounding,
            // replaced by the new one.
            ENODE* k = h->next;
            if (k->type == ET_LINE) {
                const int t = corner_fillet(seg_start(p, g), as_seg(g)->ep, as_seg(h)->ep, as_seg(k)->ep, r, &e, &f, &m);
                if (t >= 0) {
                    as_seg(g)->ep = e;
                    pline_delete_seg(p, h);
                    if (t > 0)
                        insert_corner_arc(p, k, t, e, f, m);
                    else
                        as_seg(k)->sp = e;
                    ++count;
                }
            }
            g = k;
        } else {
            g = h;
        }
    }
    if (p->flags & EF_CLOSED) {
        ENODE* last = p->segs.last;
        ENODE* g1 = p->segs.first;
        if (!last || !g1) return -2;
        ENODE* g2 = g1->next;
        ENODE* l0 = last->prev;
        // The closing corner between line l and line g, the segment
        // `drop` between them deleted first.
        auto finish = [&](ENODE* l, ENODE* g, int t) {
            if (t == 0) {
                p->sp = p->ep = e;
                as_seg(l)->ep = e;
                as_seg(g)->sp = e;
            } else {
                as_seg(g)->sp = f;
                p->sp = f;
                as_seg(l)->ep = e;
                p->ep = e;
                insert_corner_arc(p, g, t, e, f, m);
            }
            ++count;
        };
        const int n = p->segs.no;
        if (last->type == ET_LINE && g1->type == ET_LINE) {
            const int t = corner_fillet(seg_start(p, last), as_seg(last)->ep, p->sp, as_seg(g1)->ep, r, &e, &f, &m);
            if (t >= 0) finish(last, g1, t);
        } else if (n > 3 && last->type == ET_LINE && g1->type != ET_LINE && g2 && g2->type == ET_LINE) {
            const int t =
                corner_fillet(seg_start(p, last), as_seg(last)->ep, seg_start(p, g2), as_seg(g2)->ep, r, &e, &f, &m);
            if (t >= 0) {
                pline_delete_seg(p, g1);
                finish(last, g2, t);
            }
        } else if (n > 3 && l0 && l0 != g1 && l0->type == ET_LINE && g1->type == ET_LINE) {
            const int t = corner_fillet(seg_start(p, l0), as_seg(l0)->ep, p->sp, as_seg(g1)->ep, r, &e, &f, &m);
            if (t >= 0) {
                pline_delete_seg(p, last);
                finish(l0, g1, t);
            }
        }
    }
    if (count >= 1) {
        drop_empty_segments(p);
        settle_ends(p);
        if (drop_degenerate_pline(p)) return count;
        measure_entity(p);
        sel_draw_entity(p, DRAW_NORMAL_EXT, dc);
    } else {
        sel_draw_entity(p, DRAW_NORMAL, dc);
    }
    return count;
}
