// Recognising imported Bezier circles and quarter arcs.
#include "core/transform_internal.h"

using namespace transform_internal;

// Extends both handle lines to their crossing x. For a quarter arc of radius r, that corner lies r
// from each end with a right angle between the two legs, and each handle covers about 0.55 of its
// leg. Returns the arc type or 0; out may be null when only the type is wanted, and is written
// only on success.
int bezier4_is_arc(const ENODE* seg, SNODE* out) {
    if (!seg || seg->type != ET_BEZIER4) return 0;
    const SNODE* s = as_seg(seg);
    DPT x;
    if (!line_line_cross2(s->sp, s->cp, s->cp2, s->ep, &x)) return 0;
    const double d1 = pt_dist(x, s->sp);
    const double d2 = pt_dist(x, s->ep);
    // The negated form also refuses NaN, and the limit keeps zero out of the divisions by d1 and
    // d2 below.
    if (!(d1 > 1e-4) || !(d2 > 1e-4)) return 0;
    const DPT v1{x.x - s->sp.x, x.y - s->sp.y};
    const DPT v2{x.x - s->ep.x, x.y - s->ep.y};
    if (std::fabs(std::fabs(vec_turn_angle(v1, v2)) - kHalfPi) > 0.005) return 0;
    if (std::fabs(d1 - d2) / d2 > 0.005) return 0;
    // The cubic that fits a quarter circle has handles of 4/3 (sqrt 2 - 1) = 0.5523 radii, which
    // falls inside the accepted 0.545 to 0.555.
    if (std::fabs(pt_dist(s->sp, s->cp) / d1 - 0.55) > 0.005) return 0;
    if (std::fabs(pt_dist(s->ep, s->cp2) / d2 - 0.55) > 0.005) return 0;
    const int m = cross_sign(v1, v2);
    if (m == 0) return 0;
    // From (1,0) to (0,1) about the origin the corner is (1,1), so v1 = (0,1) and v2 = (1,0);
    // their cross product is -1, which means counter-clockwise.
    const int type = m == -1 ? ET_ARC_CCW : ET_ARC_CW;
    // The centre: where the normals at both ends meet.
    DPT c;
    const DPT n1{s->sp.x - v1.y, s->sp.y + v1.x};
    const DPT n2{s->ep.x - v2.y, s->ep.y + v2.x};
    if (!line_line_cross2(s->sp, n1, s->ep, n2, &c)) return 0;
    if (out) {
        // The two end distances may differ slightly within the tolerances, so the centre is worked
        // out again for their mean radius; c serves when that fails.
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

// Accepts ten cubics whose ends all lie within 0.5% of one radius and whose handles have the
// proportions of a 36 degree piece. centre and r may be null and are written only on success.
int pline_circle10(const PNODE* p, DPT* centre, double* r) {
    if (!p || p->type != ET_PLINE || p->segs.no != 10) return 0;
    const ENODE* segs[10];
    DPT starts[10];
    int i = 0;
    bool all_cubic = true;
    for_each_seg(p, [&](const ENODE* s, DPT start) {
        // Keeps the two arrays within bounds should the walk yield more than ten segments; the
        // test of i after it catches fewer.
        if (i >= 10) return;
        if (s->type != ET_BEZIER4) all_cubic = false;
        segs[i] = s;
        starts[i] = start;
        ++i;
    });
    if (i != 10 || !all_cubic) return 0;
    DPT c;
    // Piece 5 of ten equal pieces starts half a turn after piece 0, so the middle of those two
    // starts is the centre.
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
        // A 36 degree arc has handles of 4/3 tan 9 = 0.211 radii and a corner tan 18 = 0.325 radii
        // away, a ratio of 0.65; a quadratic raised to a cubic gives exactly 2/3. The 0.02
        // tolerance admits both.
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
    // The first quarter sets the direction and centre that the other three must share; a segment
    // that is no cubic fails here too.
    int type = bezier4_is_arc(s, &arc);
    if (!type) return 0;
    const DPT c = arc.cp;
    const double rad = pt_dist(c, as_seg(s)->sp);
    // The centres may differ by 0.5% of the radius, 0.1 at radius 20; below radius 0.01 the
    // allowance is a fixed 0.005.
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
    // p marks the place in the list, so the circle goes in before p is unlinked and freed. The
    // caller must not use p after this.
    ehead_insert_before(list, p, n);
    ehead_unlink(list, p);
    free_enode(p);
    return n;
}

}  // namespace

// Counts one change for each circle made and one for each segment turned into an arc: four quarter
// cubics forming a circle count 1 with circles set, but 4 with arcs alone.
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
                    // p has been freed, so the arc pass below must not run on it. If the circle
                    // could not be allocated, p is intact and that pass may still convert its
                    // segments.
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
