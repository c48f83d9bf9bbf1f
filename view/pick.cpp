/*
 * Finds the entity nearest to a point and marks the entities a window takes in. pick_entity first
 * tries the entity the snap already found, then walks the list, drops entities by layer, type,
 * selection state and box, and hands the rest to the hit test of their type. A hit test writes
 * hit_work, and pick_keep_nearest copies that into pick_hit when it is nearer, so each hit has to
 * be consumed before the next test overwrites it. Members of an instance are mapped into drawing
 * coordinates first and then go through the same tests.
 */
#include "view/pick.h"

#include <algorithm>
#include <cmath>

#include "core/geom.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/pickrule.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/reset.h"
#include "core/entity_ops.h"
#include "view/entity_view_ops.h"
#include "view/mapping.h"
#include "view/pointinput.h"

int pick_any_state;
double pick_best_dist;
thread_local double pick_hit_dist;
thread_local HIT_REC hit_work;
HIT_REC pick_hit;

namespace {

constexpr double kFar = 1e30;
constexpr double kArcStep = GEOM_PI / 36.0;  // 5 degrees
constexpr int kCurveBoxPts = 7;

void reset_pick() {
    pick_locked_ok = 0;
    pick_any_state = 0;
    pick_best_dist = kFar;
    pick_hit_dist = 0.0;
    hit_work = HIT_REC{};
    pick_hit = HIT_REC{};
}
const bool registered_ = register_reset(&reset_pick);

// A fresh hit in hit_work: distance, pick point and accepted point; the
// caller fills the primitive.
HIT_PRIM& begin_hit(DPT p, double dist, DPT accepted) {
    // The whole record is cleared, so part and sub of an earlier hit cannot survive into this one.
    // Callers that set them therefore do so after the hit test.
    hit_work = HIT_REC{};
    hit_work.dist = dist;
    hit_work.cursor = p;
    hit_work.pt = accepted;
    pick_hit_dist = dist;
    return hit_work.prim;
}

template <class F>
void for_each_in(EHEAD* list, F f) {
    // The walk ends at the count or at a null link, whichever comes first. The next link is read
    // before f runs, so f may change the links of its entity; f returns false to stop early.
    if (!list) return;
    ENODE* e = list->first;
    for (int i = 0; i < list->no && e; ++i) {
        ENODE* next = e->next;
        if (!f(e)) return;
        e = next;
    }
}

// The one layer rule of every pick (core/pickrule.h).
bool layer_shown_for_pick(int layer) { return layer_takes_picks(layer) == 1; }

bool type_passes(int type) { return (entity_type_bit(type) & pick_type_mask) != 0; }

// The selection state decides which entities a pick may take.
bool state_fits(const ENODE* e) {
    // While picks add, everything but a fully selected entity is accepted; while they remove, an
    // entity needs at least one selection bit.
    if (pick_any_state) return true;
    const uint32_t st = e->flags & EF_SEL_MASK;
    return pick_add ? st != EF_SELECTED : st != 0;
}

void set_pick_mark(ENODE* e) { e->flags = (e->flags | EF_PICK) & ~static_cast<uint32_t>(EF_PICK2); }

bool in_fbox(DPT p, const float* box, double tol) { return pt_in_box_tol(p, box[0], box[1], box[2], box[3], tol) == 1; }

DPT xf(const XFORM* x, DPT p) {
    DPT out;
    xform_apply_pt(p, x, &out);
    return out;
}

// A mirroring placement turns the running direction of an arc round, so clockwise and
// counterclockwise change places.
int swapped_arc(int type) { return type == ET_ARC_CW ? ET_ARC_CCW : ET_ARC_CW; }

// The types that carry the polyline on: the next segment starts at their end point. Points and
// circles leave the start where it is.
bool advances(int type) {
    return type == ET_LINE || type == ET_ARC_CW || type == ET_ARC_CCW || type == ET_BEZIER3 || type == ET_BEZIER4;
}

// One segment of a polyline from its start point, placed by x when given.
// Points and circles are never hit.
int pick_segment(DPT p, const ENODE* s, DPT start, const XFORM* x, int mirrored, int distorted, double tol) {
    // A segment stores only its end point, so the caller has to pass the running start. The scale
    // is given as 1.0 because no circle gets this far.
    if (!advances(s->type)) return 0;
    return entity_view_ops(s->type).pick(p, s, start, x, mirrored, distorted, 1.0, tol);
}

// The start point of a stand-alone entity (a point its place).
DPT own_start(const ENODE* e) {
    DPT sp{};
    entity_ops(e->type).ends(e, &sp, nullptr);
    return sp;
}

// The first segment hit of a polyline placed by x (an instance member);
// the segment becomes the hit's sub and the polyline its part.
int pick_member_pline(DPT p, PNODE* pl, const XFORM* x, int mirrored, int distorted, double tol) {
    // The start moves on after a miss too, since the next segment hangs on this one's end point.
    // The walk stops at the first hit, which need not be the nearest segment.
    DPT start = pl->sp;
    int hit = 0;
    for_each_in(&pl->segs, [&](ENODE* s) {
        if (pick_segment(p, s, start, x, mirrored, distorted, tol)) {
            hit_work.part = pl;
            hit_work.sub = s;
            hit = 1;
            return false;
        }
        if (advances(s->type)) start = as_seg(s)->ep;
        return true;
    });
    return hit;
}

// Every segment of a polyline against the nearest hit so far; a taken hit
// records the segment as sub.  part_of is the polyline's own part slot
// (a dimension's part polyline), null for a drawing polyline.
int pick_pline_segments(DPT p, PNODE* pl, ENODE* owner, bool check_seg_types, bool as_part, double tol) {
    DPT start = pl->sp;
    int taken = 0;
    for_each_in(&pl->segs, [&](ENODE* s) {
        // A segment of a type that is filtered out is not tested but still moves the start, or the
        // following segments would be tested from the wrong point.
        const bool allowed = !check_seg_types || type_passes(s->type);
        if (allowed && pick_segment(p, s, start, nullptr, 0, 0, tol)) {
            if (as_part) hit_work.part = pl;
            if (pick_keep_nearest(p, hit_work.dist, owner)) {
                // Written after pick_keep_nearest, which replaces pick_hit with hit_work, where
                // sub is still null. The owner is recorded as the entity, so a hit on a segment
                // picks the whole polyline or dimension.
                pick_hit.sub = s;
                taken = 1;
            }
        }
        if (advances(s->type)) start = as_seg(s)->ep;
        return true;
    });
    return taken;
}

// The members of an instance through its placement.
int pick_insert_members(DPT p, INSERT* ins, double tol) {
    // An instance whose definition cannot be resolved is never hit.
    BLOCK* b = resolve_block(ins->block);
    if (!b) return 0;
    XFORM x;
    const int mirrored = insert_xform(ins, &x);
    const int distorted = (ins->flags & EF_DISTORTED) ? 1 : 0;
    return pick_members(p, &b->members, &x, mirrored, distorted, tol);
}

// The snap search's entity, when it may be picked: 1 picked, 0 the pick
// ends without a search, -1 search the list instead.
int pick_from_snap() {
    ENODE* e = snap_hit.ent;
    if (!e) return -1;
    // The snap also finds shapes of locked and point-only layers; those are
    // left to the search, which passes them over.
    if (!layer_shown_for_pick(e->layer) || !type_passes(e->type)) return -1;
    // The snapped entity passes the layer and type filters but has the wrong selection state, so
    // the pick ends with nothing instead of taking a neighbour.
    if (!state_fits(e)) return 0;
    // The snap landed on a segment of an unwanted type; the list search may still find a wanted
    // segment of this or another polyline.
    if (e->type == ET_PLINE && (pick_type_mask & PICK_SEG_TYPES) && snap_hit.sub && !type_passes(snap_hit.sub->type))
        return -1;
    pick_hit = snap_hit;
    set_pick_mark(e);
    return 1;
}

}  // namespace

int hit_prim_doubles(const HIT_PRIM& p, double* out) {
    // Takes the doubles when the caller passes null and only wants their number.
    double scratch[8];
    return entity_view_ops(p.type).prim_doubles(p, out ? out : scratch);
}

int pt_in_box_tol(DPT p, double min_x, double min_y, double max_x, double max_y, double tol) {
    return (p.x >= min_x - tol && p.x <= max_x + tol && p.y >= min_y - tol && p.y <= max_y + tol) ? 1 : 0;
}

// The filter bits apply only to polylines and instances. With PICK_ONLY_CLOSED an open polyline is
// skipped, with PICK_ONLY_OPEN a closed one.
int window_skip(const ENODE* e) {
    if (!e) return 0;
    if (e->type == ET_PLINE) {
        const bool closed = (e->flags & EF_CLOSED) != 0;
        if ((pick_type_mask & PICK_ONLY_CLOSED) && !closed) return 1;
        if ((pick_type_mask & PICK_ONLY_OPEN) && closed) return 1;
    } else if (e->type == ET_INSERT && (pick_type_mask & PICK_NO_BLANK)) {
        BLOCK* b = resolve_block(as_insert(e)->block);
        if (b && b == default_block()) return 1;
    }
    return 0;
}

int pick_keep_nearest(DPT p, double dist, ENODE* e) {
    (void)p;
    // Strictly nearer, so of two entities at the same distance the earlier in the list stays.
    // Written as a negation, the test also turns away a distance that is not a number.
    if (!(dist < pick_best_dist)) return 0;
    pick_best_dist = dist;
    if (e) {
        // The attributes come from the entity that owns the hit, not from the segment or member
        // that was touched.
        hit_work.prim.layer = e->layer;
        hit_work.prim.color = e->color;
        hit_work.prim.ltype = e->ltype;
        hit_work.prim.width = e->width;
    }
    pick_hit = hit_work;
    pick_hit.ent = e;
    return 1;
}

// --- hit tests -------------------------------------------------------------------

int pick_line(DPT p, DPT sp, DPT ep, double tol) {
    // A segment without length has no direction to build a line equation from.
    if (pt_dist(sp, ep) <= GEOM_DEGEN_EPS) return 0;
    LINE_EQ l;
    if (!line_eq(sp, ep, &l)) return 0;
    // Distance to the endless line; whether the point lies beside the segment itself is settled
    // below. For (0,0)-(10,0), tolerance 1 and the point (10.5,0.2), the foot (10.5,0) lies past
    // the end, but the end is about 0.54 away, so (10,0) is accepted. The recorded distance stays
    // 0.2, the one to the line.
    const double d = pt_line_dist(p, l);
    if (!(d <= tol)) return 0;
    DPT accepted;
    DPT foot;
    if (foot_pt(p, l, &foot) && on_seg(foot, sp, ep) != 0)
        accepted = foot;
    else if (pt_dist(p, sp) < tol)
        accepted = sp;
    else if (pt_dist(p, ep) < tol)
        accepted = ep;
    else
        return 0;
    HIT_PRIM& g = begin_hit(p, d, accepted);
    g.type = ET_LINE;
    g.sp = sp;
    g.ep = ep;
    return 1;
}

int pick_arc(DPT p, int type, DPT sp, DPT ep, DPT cp, double tol) {
    // The radius is taken from the start point alone; the end point only bounds the arc.
    const double r = pt_dist(sp, cp);
    if (r < GEOM_DEGEN_EPS) return 0;
    const double dc = pt_dist(p, cp);
    const double d = std::fabs(dc - r);
    if (!(d <= tol)) return 0;
    // At the centre there is no direction to project along, and the division by dc below would
    // fail.
    if (std::fabs(p.x - cp.x) + std::fabs(p.y - cp.y) <= GEOM_DEGEN_EPS) return 0;
    // The point pushed radially onto the circle. With centre (0,0), radius 5 and the point
    // (3.3,4.4), dc is 5.5, the distance 0.5 and the projection (3,4).
    const DPT proj{cp.x + (p.x - cp.x) * r / dc, cp.y + (p.y - cp.y) * r / dc};
    DPT accepted;
    if (on_arc(proj, type, sp, ep) != 0)
        accepted = proj;
    else if (pt_dist(p, sp) < tol)
        accepted = sp;
    else if (pt_dist(p, ep) < tol)
        accepted = ep;
    else
        return 0;
    HIT_PRIM& g = begin_hit(p, d, accepted);
    g.type = static_cast<uint8_t>(type);
    g.sp = sp;
    g.ep = ep;
    g.cp = cp;
    return 1;
}

int pick_circle(DPT p, DPT cp, double rad, double tol) {
    const double dc = pt_dist(p, cp);
    const double d = std::fabs(dc - rad);
    if (!(d <= tol)) return 0;
    DPT accepted;
    // Reached only when the radius is within the tolerance. Every point of the circle is then
    // equally near, so the one at angle zero is taken, which also avoids dividing by zero.
    if (dc <= GEOM_TANGENT_EPS)
        accepted = DPT{cp.x + rad, cp.y};
    else
        accepted = DPT{cp.x + (p.x - cp.x) * rad / dc, cp.y + (p.y - cp.y) * rad / dc};
    HIT_PRIM& g = begin_hit(p, d, accepted);
    g.type = ET_CIRCLE;
    g.cp = cp;
    g.rad = rad;
    return 1;
}

int pick_point(DPT p, DPT pos, double tol) {
    const double d = pt_dist(p, pos);
    if (!(d <= tol)) return 0;
    // The accepted point is the cursor itself; the place of the point entity goes into the
    // primitive as sp.
    HIT_PRIM& g = begin_hit(p, d, p);
    g.type = ET_POINT;
    g.sp = pos;
    return 1;
}

int curve3_box_hit(DPT p, DPT sp, DPT ep, DPT cp, double tol) {
    DPT pts[kCurveBoxPts + 1];
    // A cheap test before the curve is flattened: a box round a few points on the curve, grown by
    // tol. The array has one element more than the number of points meant.
    const int n = eval_bezier3(kCurveBoxPts - 1, sp, ep, cp, pts);
    double x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, pts[i].x);
        x1 = std::max(x1, pts[i].x);
        y0 = std::min(y0, pts[i].y);
        y1 = std::max(y1, pts[i].y);
    }
    return pt_in_box_tol(p, x0, y0, x1, y1, tol);
}

int curve4_box_hit(DPT p, DPT sp, DPT ep, DPT cp, DPT cp2, double tol) {
    DPT pts[kCurveBoxPts + 1];
    // The same box test as curve3_box_hit, with the second control point.
    const int n = bezier4_eval(kCurveBoxPts - 1, sp, ep, cp, cp2, pts);
    double x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, pts[i].x);
        x1 = std::max(x1, pts[i].x);
        y0 = std::min(y0, pts[i].y);
        y1 = std::max(y1, pts[i].y);
    }
    return pt_in_box_tol(p, x0, y0, x1, y1, tol);
}

namespace {

// The chords of a flattened curve; the first chord hit ends the test.
int pick_chords(DPT p, int n, const DPT* pts, double tol) {
    // Fewer than two points make no chord and so no hit. The primitive left in hit_work is the
    // chord that was hit, an ET_LINE, not the curve.
    for (int i = 1; i < n; ++i)
        if (pick_line(p, pts[i - 1], pts[i], tol)) return 1;
    return 0;
}

}  // namespace

int pick_bezier3(DPT p, DPT sp, DPT ep, DPT cp, double tol) {
    if (!curve3_box_hit(p, sp, ep, cp, tol)) return 0;
    // The flattened points go into the shared pt_buf, so they have to be tested before anything
    // else flattens a curve.
    const int n = bezier3_points(sp, ep, cp, pt_buf);
    return pick_chords(p, n, pt_buf, tol);
}

int pick_bezier4(DPT p, DPT sp, DPT ep, DPT cp, DPT cp2, double tol) {
    if (!curve4_box_hit(p, sp, ep, cp, cp2, tol)) return 0;
    const int n = bezier4_points(sp, ep, cp, cp2, pt_buf);
    if (n < 2) return 0;
    return pick_chords(p, n, pt_buf, tol);
}

int pick_arc_xform(DPT p, int type, DPT sp, DPT ep, DPT cp, const XFORM* x, double tol) {
    if (!x) return 0;
    const double r = pt_dist(sp, cp);
    if (r < GEOM_DEGEN_EPS) return 0;
    const double a0 = std::atan2(sp.y - cp.y, sp.x - cp.x);
    const double a1 = std::atan2(ep.y - cp.y, ep.x - cp.x);
    // Brought into one turn because atan2 jumps at 180 degrees: counterclockwise from 170 to -170
    // degrees gives -340, and adding 360 makes it 20.
    double sweep = type == ET_ARC_CW ? a0 - a1 : a1 - a0;
    while (sweep < 0.0) sweep += GEOM_2PI;
    while (sweep > GEOM_2PI) sweep -= GEOM_2PI;
    // Start and end in one place mean a full turn, which is how circle_pick passes a distorted
    // circle.
    if (type == ET_CIRCLE || sweep <= GEOM_SIGN_EPS) sweep = GEOM_2PI;
    // At least four chords, so a short arc keeps its bend: a sweep of 10 degrees is tested as four
    // chords of 2.5.
    const int n = std::max(4, static_cast<int>(sweep / kArcStep));
    const double step = (type == ET_ARC_CW ? -sweep : sweep) / n;
    DPT prev = xf(x, sp);
    for (int i = 1; i <= n; ++i) {
        const double a = a0 + step * i;
        // The point is worked out on the true circle and only then mapped, because the mapped arc
        // is in general part of an ellipse with no single radius. As with the curves, a hit leaves
        // a chord in hit_work.
        const DPT cur = xf(x, DPT{cp.x + r * std::cos(a), cp.y + r * std::sin(a)});
        if (pick_line(p, prev, cur, tol)) return 1;
        prev = cur;
    }
    return 0;
}

int pick_members(DPT p, EHEAD* members, const XFORM* x, int mirrored, int distorted, double tol) {
    if (!members || !x) return 0;
    // Lengths of a transform that keeps circles circular scale by this.
    const double scale = std::sqrt(std::fabs(x->a * x->d - x->b * x->c));
    int hit = 0;
    for_each_in(members, [&](ENODE* m) {
        // Only switched-off layers are passed over here. The type mask and the selection state are
        // asked of the instance, not of its members.
        if (layer_table.GetState(m->layer) == LAYER_OFF) return true;
        if (m->type == ET_PLINE) {
            if (!pick_member_pline(p, as_pline(m), x, mirrored, distorted, tol)) return true;
            hit = 1;
            return false;  // sub and part set by the segment walk
        }
        // Nested instances and other types are not tested.
        const int h = entity_view_ops(m->type).pick(p, m, own_start(m), x, mirrored, distorted, scale, tol);
        if (h) {
            // Set after the test, which has cleared the record.
            hit_work.sub = m;
            hit = 1;
            return false;
        }
        return true;
    });
    return hit;
}

// Each part is measured against the nearest hit so far, and the dimension is recorded as the
// entity. taken gathers the results, so a later part that is farther away does not undo an earlier
// success.
int pick_dimension(DPT p, DIMENSION* d, double tol) {
    if (!d) return 0;
    int taken = 0;
    for_each_in(&d->parts, [&](ENODE* part) {
        if (part->type == ET_PLINE) {
            PNODE* pl = as_pline(part);
            if (in_fbox(p, pl->box, tol)) taken |= pick_pline_segments(p, pl, d, false, true, tol);
        } else if (part->type == ET_INSERT) {
            INSERT* ins = as_insert(part);
            if (in_fbox(p, ins->box, tol) && pick_insert_members(p, ins, tol)) {
                // Replaces the member that pick_members recorded: for a dimension, sub is the
                // instance among its parts.
                hit_work.sub = ins;
                taken |= pick_keep_nearest(p, hit_work.dist, d);
            }
        } else if (entity_view_ops(part->type).pick(p, part, own_start(part), nullptr, 0, 0, 1.0, tol)) {
            taken |= pick_keep_nearest(p, hit_work.dist, d);
        }
        return true;
    });
    return taken;
}

// --- picking -----------------------------------------------------------------------

int pick_entity(EHEAD* list, double x, double y) {
    if (!list) return 0;
    // Both 1 and 0 are final answers; only -1 goes on to the search.
    const int from_snap = pick_from_snap();
    if (from_snap >= 0) return from_snap;

    const DPT p{x, y};
    const double tol = marker_size;
    // Cleared with the best distance before the search, so a miss leaves a record with no entity
    // but with the cursor position filled in.
    pick_hit = HIT_REC{};
    pick_best_dist = kFar;
    pick_hit.cursor = p;
    pick_hit.pt = p;

    for_each_in(list, [&](ENODE* e) {
        if (!layer_shown_for_pick(e->layer) || !type_passes(e->type) || layer_table.IsSys(e->layer) == 1 ||
            !state_fits(e))
            return true;
        switch (e->type) {
        case ET_PLINE: {
            PNODE* pl = as_pline(e);
            // The closed, open and blank filters count only while picks add, so they never keep an
            // entity from being removed from the selection.
            if (pick_add && window_skip(e)) return true;
            if (in_fbox(p, pl->box, tol)) pick_pline_segments(p, pl, e, (pick_type_mask & PICK_SEG_TYPES) != 0, false, tol);
            return true;
        }
        case ET_INSERT: {
            INSERT* ins = as_insert(e);
            if (!in_fbox(p, ins->box, tol)) return true;
            if (pick_add && window_skip(e)) return true;
            if (pick_insert_members(p, ins, tol)) pick_keep_nearest(p, hit_work.dist, e);
            return true;
        }
        case ET_DIMENSION:
            // pick_dimension has already kept its nearest part, so nothing is kept here.
            if (in_fbox(p, as_dim(e)->box, tol)) pick_dimension(p, as_dim(e), tol);
            return true;
        default:
            break;
        }
        if (entity_view_ops(e->type).pick(p, e, own_start(e), nullptr, 0, 0, 1.0, tol))
            pick_keep_nearest(p, hit_work.dist, e);
        return true;
    });

    if (!pick_hit.ent) return 0;
    // Marked only after the whole walk, so entities that were nearest for a while stay unmarked.
    set_pick_mark(pick_hit.ent);
    return 1;
}

int window_select(EHEAD* list, double x1, double y1, double x2, double y2) {
    if (!list) return 0;
    // Read before the corners are sorted, which loses the direction. Both coordinates have to
    // fall: (10,10) to (0,0) crosses, while (10,0) to (0,10) is a plain window.
    const bool crossing = x2 < x1 && y2 < y1;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    int count = 0;
    for_each_in(list, [&](ENODE* e) {
        if (!layer_shown_for_pick(e->layer) || !type_passes(e->type) || layer_table.IsSys(e->layer) != 0) return true;
        if (pick_add && window_skip(e)) return true;
        // The ext_ values are globals that gather extents, so they are emptied for each entity;
        // without that its box would include those before it.
        ext_reset();
        ext_add_enode(e);
        // Both tests compare boxes, not shapes. A crossing window takes an entity whose box
        // overlaps it, even if no line of the entity runs through the window.
        const bool in = crossing ? (ext_max_x >= x1 && ext_min_x <= x2 && ext_max_y >= y1 && ext_min_y <= y2)
                                 : (ext_min_x >= x1 && ext_max_x <= x2 && ext_min_y >= y1 && ext_max_y <= y2);
        if (in) {
            set_pick_mark(e);
            ++count;
        }
        return true;
    });
    return count;
}

void install_pick_filters() { set_window_skip_fn(&window_skip); }

// --- the rows of the entity view table ----------------------------------------------

namespace {

// In all these rows a null x means the geometry is already in drawing coordinates.
int line_pick(DPT p, const ENODE* e, DPT start, const XFORM* x, int, int, double, double tol) {
    const DPT ep = as_seg(e)->ep;
    return x ? pick_line(p, xf(x, start), xf(x, ep), tol) : pick_line(p, start, ep, tol);
}

int arc_pick(DPT p, const ENODE* e, DPT start, const XFORM* x, int mirrored, int distorted, double, double tol) {
    const SNODE* g = as_seg(e);
    if (!x) return pick_arc(p, e->type, start, g->ep, g->cp, tol);
    // The chord test works out the sweep in the definition's own coordinates, so the mirrored flag
    // is needed only in the undistorted case below.
    if (distorted) return pick_arc_xform(p, e->type, start, g->ep, g->cp, x, tol);
    return pick_arc(p, mirrored ? swapped_arc(e->type) : e->type, xf(x, start), xf(x, g->ep), xf(x, g->cp), tol);
}

int circle_pick(DPT p, const ENODE* e, DPT, const XFORM* x, int, int distorted, double scale, double tol) {
    const CNODE* c = as_circle(e);
    if (!x) return pick_circle(p, c->cp, c->rad, tol);
    if (distorted) {
        const DPT s{c->cp.x + c->rad, c->cp.y};
        return pick_arc_xform(p, ET_CIRCLE, s, s, c->cp, x, tol);
    }
    // Without distortion the circle stays a circle, so mapping the centre and scaling the radius
    // is enough.
    return pick_circle(p, xf(x, c->cp), c->rad * scale, tol);
}

int point_pick(DPT p, const ENODE* e, DPT, const XFORM* x, int, int, double, double tol) {
    // Uses the entity's own place; the start passed in is ignored.
    const DPT sp = as_seg(e)->sp;
    return pick_point(p, x ? xf(x, sp) : sp, tol);
}

int bezier3_pick(DPT p, const ENODE* e, DPT start, const XFORM* x, int, int, double, double tol) {
    const SNODE* g = as_seg(e);
    // Mapping the end and control points maps the whole curve, so a distorted placement needs no
    // case of its own.
    return x ? pick_bezier3(p, xf(x, start), xf(x, g->ep), xf(x, g->cp), tol) : pick_bezier3(p, start, g->ep, g->cp, tol);
}

int bezier4_pick(DPT p, const ENODE* e, DPT start, const XFORM* x, int, int, double, double tol) {
    const SNODE* g = as_seg(e);
    return x ? pick_bezier4(p, xf(x, start), xf(x, g->ep), xf(x, g->cp), xf(x, g->cp2), tol)
             : pick_bezier4(p, start, g->ep, g->cp, g->cp2, tol);
}

// The first n doubles of a primitive's points in the order sp, ep, cp, cp2.
template <int N>
int points_doubles(const HIT_PRIM& g, double* out) {
    // N counts doubles, two per point: 4 gives sp and ep, 6 adds cp, 8 adds cp2. The caller needs
    // room for N.
    const double all[8] = {g.sp.x, g.sp.y, g.ep.x, g.ep.y, g.cp.x, g.cp.y, g.cp2.x, g.cp2.y};
    std::copy(all, all + N, out);
    return N;
}

int circle_doubles(const HIT_PRIM& g, double* out) {
    out[0] = g.cp.x;
    out[1] = g.cp.y;
    out[2] = g.rad;
    return 3;
}

}  // namespace

// Fills only the two picking columns of the rows for lines, arcs, circles, points and curves. Rows
// of other types are left as they came.
void fill_pick_rows(EntityViewOps* rows) {
    rows[ET_LINE].pick = line_pick;
    rows[ET_LINE].prim_doubles = points_doubles<4>;
    for (int t : {ET_ARC_CW, ET_ARC_CCW}) {
        rows[t].pick = arc_pick;
        rows[t].prim_doubles = points_doubles<6>;
    }
    rows[ET_CIRCLE].pick = circle_pick;
    rows[ET_CIRCLE].prim_doubles = circle_doubles;
    rows[ET_POINT].pick = point_pick;
    rows[ET_POINT].prim_doubles = points_doubles<2>;
    rows[ET_BEZIER3].pick = bezier3_pick;
    rows[ET_BEZIER3].prim_doubles = points_doubles<6>;
    rows[ET_BEZIER4].pick = bezier4_pick;
    rows[ET_BEZIER4].prim_doubles = points_doubles<8>;
}
