/*
 * Finds the point that a cursor position snaps to among the entities captured in a scene.
 * autosnap_find drives it: it tries the crossing of the two nearest hits first, then has
 * snap_search run a Searcher over the entities, and picks between the two results. Entities are
 * reduced to primitives, so whole entities and polyline segments go through the same hit and
 * candidate code, reached by type through the table rows filled at the end. Progress lives in the
 * SnapSearch passed along: its mode, best distance and hit must be set before snap_search runs.
 * Hit tests report through hit_work, which has to be copied before the next test.
 */
#include "view/snapsearch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/pline_util.h"
#include "core/tangent.h"
#include "core/transform.h"
#include "platform/reset.h"
#include "view/entity_view_ops.h"
#include "view/mapping.h"
#include "view/pointinput.h"

// snap_scene_capture copies this value into the scene, and the search reads that copy, so a change
// here takes effect with the next capture.
uint32_t line_snap_mask = LINE_SNAP_MASK_DEFAULT;

namespace {

// Stands for "nothing found yet" in the distance fields. A real distance must stay below it,
// because several tests compare with it to tell whether there was a hit.
constexpr double kFar = 1e30;

void reset_snap_search() { line_snap_mask = LINE_SNAP_MASK_DEFAULT; }
// Exists for its initialiser, which registers the reset function during static initialisation; the
// value itself is not read here.
const bool registered_ = register_reset(&reset_snap_search);

// Masks of the entity types: the bits for which the type is searched, and
// the bits tried once the entity's hit test passed.
constexpr uint32_t kArcMask = 0x3BB;
// The wider arc and circle masks have bit 0 in addition to the hit bits. The centre is handled
// apart in prim, because it can be found without touching the outline.
constexpr uint32_t kArcHitBits = 0x3BA;
constexpr uint32_t kCircleMask = 0x3A9;
constexpr uint32_t kCircleHitBits = 0x3A8;
constexpr uint32_t kPointMask = 0x60;
constexpr uint32_t kCurveMask = 0x3A;
constexpr uint32_t kPlineMask = 0x3BB;

bool is_arc(int t) { return t == ET_ARC_CW || t == ET_ARC_CCW; }
bool is_curve(int t) { return t == ET_BEZIER3 || t == ET_BEZIER4; }
// Tells whether a polyline segment moves the running start point to its own ep. Other types leave
// the start where it was.
bool advances(int t) { return t == ET_LINE || is_arc(t) || is_curve(t); }

// A cheap rejection by the stored box, widened by the tolerance, before the members or segments
// are walked.
bool in_fbox(DPT p, const float* box, double tol) { return pt_in_box_tol(p, box[0], box[1], box[2], box[3], tol) == 1; }

// The primitive of a whole entity (its own start point).
HIT_PRIM own_prim(const ENODE* e) {
    // The start has to be fetched first because the row functions for lines, arcs and curves take
    // it from the caller and not from the record.
    DPT start{};
    entity_ops(e->type).ends(e, &start, nullptr);
    return snap_prim_of(e, start, e);
}

// A stand-alone entity record of a primitive, for the core's per-entity
// geometry (tangent and perpendicular points).
struct PrimNode {
    // The pointer that node returns refers to these members, so the PrimNode must outlive its use.
    // Only type and geometry are filled in; the node belongs to no list.
    SNODE seg{};
    CNODE circle{};
    const ENODE* node(const HIT_PRIM& g) {
        if (g.type == ET_CIRCLE) {
            circle.type = ET_CIRCLE;
            circle.cp = g.cp;
            circle.rad = g.rad;
            return &circle;
        }
        seg.type = g.type;
        seg.sp = g.sp;
        seg.ep = g.ep;
        seg.cp = g.cp;
        seg.cp2 = g.cp2;
        return &seg;
    }
};

// --- candidates ---------------------------------------------------------------------

class Searcher {
public:
    // Holds references to the search and its scene, so both must outlive it. The best distance
    // stays in the SnapSearch and carries over from one entity to the next.
    Searcher(SnapSearch& s, DPT p) : s_(s), sc_(*s.scene), p_(p), ap_(sc_.aperture) {}

    // Searches one list entity; true when it yielded a candidate.
    bool entity(ENODE* e) {
        if (e->type == ET_PLINE) return pline(as_pline(e));
        if (e->type == ET_INSERT) return insert(as_insert(e));
        // Definitions, dimensions and other types are never searched.
        const HIT_PRIM g = own_prim(e);
        // prim returns true only when it stored a candidate. The owner fields below are therefore
        // written only on an improvement, and an earlier, nearer hit keeps its own entity.
        if (g.type == 0 || !prim(g)) return false;
        s_.hit.ent = e;
        s_.hit.sub = nullptr;
        s_.hit.part = nullptr;
        s_.hit.prim = g;
        return true;
    }

private:
    // A candidate point of the bit being tried, kept when strictly nearer.
    bool keep(DPT pt, uint32_t bit) {
        // The distance runs from the cursor to the snap point, not to the entity. For a cursor at
        // (0,0) and an end at (3,4) it is 5; if best is already 5 the new point is refused, so the
        // first of two equals stays. The negated test also refuses a distance that is not a
        // number.
        const double d = pt_dist(pt, p_);
        if (!(d < s_.best)) return false;
        s_.best = d;
        s_.hit.pt = pt;
        s_.hit.kind = static_cast<int16_t>(bit);
        s_.hit.dist = d;
        return true;
    }

    // The hit's own nearest point as a candidate of bit (Perpend and
    // Tangent without a base point).
    bool keep_hit_point(const HIT_REC& h, uint32_t bit) {
        // Uses the distance measured by the hit test, under the same strict rule as keep.
        if (!(h.dist < s_.best)) return false;
        s_.best = h.dist;
        s_.hit.pt = h.pt;
        s_.hit.kind = static_cast<int16_t>(bit);
        s_.hit.dist = h.dist;
        return true;
    }

    // Nearest yields only while the search has no other candidate: every
    // candidate comes from an entity within the aperture, and nearest
    // points are what is left when nothing else lies there.
    bool nearest(const HIT_REC& h) {
        // The best distance starts at kFar and drops with the first stored candidate, so this test
        // fails from then on. Callers try Nearest after the other bits of a primitive for that
        // reason.
        if (!(s_.best > ap_ && s_.best >= kFar)) return false;
        return keep_hit_point(h, SNAP_NEAREST);
    }

    bool perpend(const HIT_PRIM& g, const HIT_REC& h) {
        if (!sc_.base_pt_set) return keep_hit_point(h, SNAP_PERPEND);
        // With a base point the candidate is the computed foot, which competes by its own distance
        // from the cursor. When no foot can be computed there is no candidate, and the hit point
        // is not used in its place.
        PrimNode n;
        DPT q;
        return perp_point_segment(sc_.base_pt, n.node(g), p_, &q) ? keep(q, SNAP_PERPEND) : false;
    }

    bool tangent(const HIT_PRIM& g, const HIT_REC& h) {
        if (!sc_.base_pt_set) return keep_hit_point(h, SNAP_TANGENT);
        PrimNode n;
        DPT q;
        return tangent_point_segment_snap(sc_.base_pt, n.node(g), p_, &q) ? keep(q, SNAP_TANGENT) : false;
    }

    bool quadrants(DPT c, double r, int type, DPT sp, DPT ep) {
        // A vanishing radius would put all four points on the centre.
        if (r < GEOM_DEGEN_EPS) return false;
        bool got = false;
        // For centre (10,10) and radius 5 these are (15,10), (5,10), (10,15) and (10,5). A circle
        // offers all four; an arc offers those that on_arc finds on its sweep.
        const DPT q[4] = {{c.x + r, c.y}, {c.x - r, c.y}, {c.x, c.y + r}, {c.x, c.y - r}};
        for (const DPT& pt : q)
            if (type == ET_CIRCLE || on_arc(pt, type, sp, ep) > 0) got |= keep(pt, SNAP_QUADRANT);
        return got;
    }

    // Centre first when it lies strictly within the aperture; true when
    // tried (whatever came of it).
    bool centre_first(DPT c, bool* got) {
        // Runs before the outline's hit test because the centre may be far from the outline. With
        // radius 50, aperture 5 and the cursor 2 from the centre, the outline is 48 away and would
        // miss, yet the centre is still offered. The return value says "tried"; got says whether
        // it was kept.
        if (!(s_.mode & SNAP_CENTER) || !(pt_dist(c, p_) < ap_)) return false;
        *got |= keep(c, SNAP_CENTER);
        return true;
    }

    // One primitive by its type.
    bool prim(const HIT_PRIM& g) {
        const uint32_t m = s_.mode;
        bool got = false;
        switch (g.type) {
        case ET_LINE: {
            // Lines take their mask from the scene, unlike the other types with their fixed masks,
            // so it can be changed at run time.
            if (!(m & sc_.line_snap_mask) || !snap_hit_prim(p_, g, ap_)) return false;
            // A copy, because hit_work is a shared record that the next successful hit test
            // overwrites.
            const HIT_REC h = hit_work;
            if (m & SNAP_END) {
                got |= keep(g.sp, SNAP_END);
                got |= keep(g.ep, SNAP_END);
            }
            if (m & SNAP_MIDDLE) {
                DPT mid;
                mid_pt(g.sp, g.ep, &mid, nullptr);
                got |= keep(mid, SNAP_MIDDLE);
            }
            if (m & SNAP_PERPEND) got |= perpend(g, h);
            if (m & SNAP_NEAREST) got |= nearest(h);
            return got;
        }
        case ET_ARC_CW:
        case ET_ARC_CCW:
        case ET_CIRCLE: {
            const bool circle = g.type == ET_CIRCLE;
            if (!(m & (circle ? kCircleMask : kArcMask))) return false;
            const bool centre_tried = centre_first(g.cp, &got);
            // Returns got and not false: the centre may already have been stored, and the caller
            // must then fill in the owner.
            if (!snap_hit_prim(p_, g, ap_)) return got;
            const HIT_REC h = hit_work;
            uint32_t bits = m & (circle ? kCircleHitBits : kArcHitBits);
            // Once the outline is hit, a centre outside the aperture is offered too. A centre
            // tried above is not offered again.
            if ((m & SNAP_CENTER) && !centre_tried) bits |= SNAP_CENTER;
            if (bits & SNAP_CENTER) got |= keep(g.cp, SNAP_CENTER);
            if (!circle && (bits & SNAP_END)) {
                got |= keep(g.sp, SNAP_END);
                got |= keep(g.ep, SNAP_END);
            }
            if (!circle && (bits & SNAP_MIDDLE)) {
                DPT mid;
                // An arc whose middle cannot be computed gives no Middle candidate; the other bits
                // are still tried.
                if (arc_mid_pt(g.type, g.sp, g.ep, g.cp, &mid, nullptr)) got |= keep(mid, SNAP_MIDDLE);
            }
            if (bits & SNAP_PERPEND) got |= perpend(g, h);
            // The radius of an arc is measured from its start to its centre, because seg_prim_of
            // does not set rad.
            if (bits & SNAP_QUADRANT)
                got |= quadrants(g.cp, circle ? g.rad : pt_dist(g.sp, g.cp), g.type, g.sp, g.ep);
            if (bits & SNAP_TANGENT) got |= tangent(g, h);
            if (bits & SNAP_NEAREST) got |= nearest(h);
            return got;
        }
        case ET_POINT:
            if (!(m & kPointMask) || !snap_hit_prim(p_, g, ap_)) return false;
            // Uses keep and not nearest, so a point entity competes by distance even when there is
            // already another candidate.
            if (m & SNAP_NEAREST) got |= keep(g.sp, SNAP_NEAREST);
            if (m & SNAP_NODE) got |= keep(g.sp, SNAP_NODE);
            return got;
        case ET_BEZIER3:
        case ET_BEZIER4: {
            if (!(m & kCurveMask) || !snap_hit_prim(p_, g, ap_)) return false;
            const HIT_REC h = hit_work;
            if (m & SNAP_END) {
                got |= keep(g.sp, SNAP_END);
                got |= keep(g.ep, SNAP_END);
            }
            if (m & SNAP_MIDDLE) {
                // The midpoint routine wants four control points. A four-point curve supplies cp
                // and cp2 as they are; a three-point curve is first converted, which replaces
                // both.
                DPT c1 = g.cp, c2 = g.cp2, mid;
                if (g.type == ET_BEZIER3) bezier3_to_bezier4(g.sp, g.ep, g.cp, &c1, &c2);
                bezier4_mid_pt(g.sp, c1, c2, g.ep, &mid, nullptr);
                got |= keep(mid, SNAP_MIDDLE);
            }
            if (m & SNAP_NEAREST) got |= nearest(h);
            return got;
        }
        default:
            return false;
        }
    }

    // The segments of a polyline, each searched as an entity of its type.
    bool pline(PNODE* pl) {
        if (!(s_.mode & kPlineMask) || !in_fbox(p_, pl->box, ap_)) return false;
        bool got = false;
        // A segment record gives its end, and its start is the end of the one before. From sp
        // (0,0) with ends (4,0) and (4,3), the second segment is searched as (4,0) to (4,3).
        DPT start = pl->sp;
        ENODE* sg = pl->segs.first;
        for (int i = 0; i < pl->segs.no && sg; ++i, sg = sg->next) {
            // Returning false is enough even if a segment has already changed the hit, because
            // snap_search discards its result once the scene is stopped.
            if (sc_.stopped()) return false;
            const HIT_PRIM g = snap_prim_of(sg, start, pl);
            if (prim(g)) {
                // The polyline is recorded as the entity and the segment as its sub. This is
                // rewritten for each segment that improves the best distance, so it matches the
                // stored point.
                s_.hit.ent = pl;
                s_.hit.sub = sg;
                s_.hit.part = nullptr;
                s_.hit.prim = g;
                got = true;
            }
            if (advances(sg->type)) start = as_seg(sg)->ep;
        }
        return got;
    }

    // An instance snaps to its base point when one of its members passes
    // the hit test, whatever the distance of that point.
    bool insert(INSERT* ins) {
        if (!(s_.mode & SNAP_INSERT) || !in_fbox(p_, ins->box, ap_)) return false;
        BLOCK* b = resolve_block(ins->block);
        if (!b) return false;
        XFORM x;
        const int mirrored = insert_xform(ins, &x);
        const int distorted = (ins->flags & EF_DISTORTED) ? 1 : 0;
        // The members are tested through the instance's transform. A hit leaves its details in
        // hit_work and pick_hit_dist, which are read below before another test can replace them.
        if (!pick_members(p_, &b->members, &x, mirrored, distorted, ap_)) return false;
        s_.hit = hit_work;
        s_.hit.kind = SNAP_INSERT;
        s_.hit.pt = DPT{ins->x, ins->y};
        s_.hit.ent = ins;
        // The distance kept is that of the member that was hit, not that of the base point, so
        // later candidates must be nearer than this member.
        s_.best = pick_hit_dist;
        s_.hit.dist = pick_hit_dist;
        return true;
    }

    SnapSearch& s_;
    const SnapScene& sc_;
    DPT p_;
    double ap_;
};

// Keeps the two nearest hits of the intersection search.
void isect_keep_pair(SnapSearch& s, const HIT_REC& h) {
    // Keeps the pair ordered by distance. With 1 and 3 stored, a hit at 2 replaces the 3; a hit at
    // 0.5 instead moves the 1 to second place and drops the 3. A tie with the nearest goes to
    // second place.
    if (h.dist > s.isect_second.dist) return;
    if (!(h.dist < s.isect_near.dist)) {
        s.isect_second = h;
        return;
    }
    s.isect_second = s.isect_near;
    s.isect_near = h;
}

// The hit of one primitive for the intersection search.
void offer_prim(SnapSearch& s, DPT p, const HIT_PRIM& g, ENODE* ent, ENODE* sub) {
    // The hit test knows only the primitive, so the entity and segment are added to the copy
    // before it is ranked.
    if (!snap_hit_prim(p, g, s.scene->aperture)) return;
    HIT_REC h = hit_work;
    h.ent = ent;
    h.sub = sub;
    h.part = nullptr;
    isect_keep_pair(s, h);
}

// A single crossing at the shared vertex of two neighbouring segments of
// one polyline is no intersection when End snaps there anyway, or when the
// polyline runs straight on.  True when the point is to be dropped.
bool pline_joint_dropped(const SnapSearch& s, DPT pt) {
    // The pair may be in either order along the polyline, so both neighbour relations are tried,
    // and the earlier and later segments are named from the result.
    const HIT_REC& a = s.isect_near;
    const HIT_REC& b = s.isect_second;
    if (!a.ent || a.ent != b.ent || a.ent->type != ET_PLINE || !a.sub || !b.sub) return false;
    const PNODE* pl = as_pline(a.ent);
    const ENODE* earlier;
    const ENODE* later;
    DPT vertex;
    if (a.sub->next == b.sub) {
        earlier = a.sub;
        later = b.sub;
        vertex = as_seg(a.sub)->ep;
    } else if (a.sub->prev == b.sub) {
        earlier = b.sub;
        later = a.sub;
        seg_start_pt(pl, a.sub, &vertex);
    } else {
        return false;
    }
    // Neighbours can also cross away from their shared vertex, such as an arc that comes back over
    // the line before it. That crossing is genuine and is kept.
    if (!(pt_dist(pt, vertex) <= GEOM_SAME_PT_EPS)) return false;
    if (s.mode & SNAP_END) return true;
    DPT d1{1.0, 0.0}, d2{1.0, 0.0};
    pnode_seg_end_dir(pl, earlier, &d1);
    pnode_seg_start_dir(pl, later, &d2);
    // A zero cross product means parallel directions: (1,0) followed by (1,0) is dropped, while
    // (1,0) followed by (0,1) is a real corner and stays.
    return cross_sign(d1, d2) == 0;
}

}  // namespace

// --- primitives ---------------------------------------------------------------------------

HIT_PRIM snap_prim_of(const ENODE* e, DPT start, const ENODE* attrs) {
    HIT_PRIM g;
    if (!e) return g;
    g.type = e->type;
    // The attributes come from the owner and not from e, so a polyline's segment carries the
    // polyline's layer, colour, line type and width.
    if (attrs) {
        g.layer = attrs->layer;
        g.color = attrs->color;
        g.ltype = attrs->ltype;
        g.width = attrs->width;
    }
    // Type 0 marks an entity that has no primitive; Searcher::entity skips it.
    if (!entity_view_ops(e->type).prim_of(e, start, &g)) g.type = 0;
    return g;
}

int snap_hit_prim(DPT p, const HIT_PRIM& g, double tol) {
    const int h = entity_view_ops(g.type).hit_prim(p, g, tol);
    // The hit functions record point and distance; the primitive is added here so that later steps
    // can intersect it. It is set on a hit only.
    if (h) hit_work.prim = g;
    return h;
}

int snap_cross_prims(const HIT_PRIM& a0, const HIT_PRIM& b0, DPT* out1, DPT* out2) {
    // Ordering the two by type number leaves half of the pairs to handle. Circle with line, for
    // example, becomes line with circle. Pairs without a case, such as those with a curve, return
    // 0.
    const bool swap = a0.type > b0.type;
    const HIT_PRIM& a = swap ? b0 : a0;
    const HIT_PRIM& b = swap ? a0 : b0;
    DPT tmp1, tmp2;
    // Callers may pass null for a point they do not need; the crossing routines still get a place
    // to write.
    if (!out1) out1 = &tmp1;
    if (!out2) out2 = &tmp2;
    if (a.type == ET_LINE) {
        if (b.type == ET_LINE) return seg_seg_cross(a.sp, a.ep, b.sp, b.ep, out1);
        if (is_arc(b.type)) return seg_arc_cross(a.sp, a.ep, b.type, b.sp, b.ep, b.cp, out1, out2);
        if (b.type == ET_CIRCLE) return seg_circle_cross(a.sp, a.ep, b.cp, b.rad, out1, out2);
        return 0;
    }
    if (is_arc(a.type)) {
        if (is_arc(b.type)) return arc_arc_cross(a.type, a.sp, a.ep, a.cp, b.type, b.sp, b.ep, b.cp, out1, out2);
        if (b.type == ET_CIRCLE) return arc_circle_cross(a.type, a.sp, a.ep, a.cp, b.cp, b.rad, out1, out2);
        return 0;
    }
    if (a.type == ET_CIRCLE && b.type == ET_CIRCLE) return circle_circle_cross(a.cp, a.rad, b.cp, b.rad, out1, out2);
    return 0;
}

// Tests one given entity and returns its hit for a later crossing. For a polyline this is the
// nearest segment within the aperture. out is written only when 1 is returned.
int snap_hit_for_cross(const SnapScene& sc, DPT p, ENODE* e, HIT_REC* out) {
    if (!e || !sc.layer_shown(e->layer)) return 0;
    if (entity_view_ops(e->type).crosses) {
        if (!snap_hit_prim(p, own_prim(e), sc.aperture)) return 0;
        *out = hit_work;
        out->ent = e;
        out->sub = nullptr;
        out->part = nullptr;
        return 1;
    }
    switch (e->type) {
    case ET_PLINE: {
        PNODE* pl = as_pline(e);
        if (!in_fbox(p, pl->box, sc.aperture)) return 0;
        HIT_REC best;
        best.dist = kFar;
        DPT start = pl->sp;
        ENODE* sg = pl->segs.first;
        for (int i = 0; i < pl->segs.no && sg; ++i, sg = sg->next) {
            // Distance is compared right after each hit, while hit_work still belongs to this
            // segment.
            if (advances(sg->type) && snap_hit_prim(p, snap_prim_of(sg, start, pl), sc.aperture) &&
                hit_work.dist < best.dist) {
                best = hit_work;
                best.ent = pl;
                best.sub = sg;
                best.part = nullptr;
            }
            if (advances(sg->type)) start = as_seg(sg)->ep;
        }
        if (!(best.dist < kFar)) return 0;
        *out = best;
        return 1;
    }
    default:
        return 0;
    }
}

// --- the searches ------------------------------------------------------------------------

SnapScene snap_scene_capture() {
    SnapScene sc;
    // Clamped because a negative count converted to size_t would ask for a huge reservation.
    sc.ents.reserve(static_cast<size_t>(std::max(draw_list.no, 0)));
    ENODE* e = draw_list.first;
    // The scene stores pointers and not copies, so the entities must stay alive and in place while
    // a search uses it. Settings and layer states are copied by value.
    for (int i = 0; i < draw_list.no && e; ++i, e = e->next) sc.ents.push_back(e);
    for (int i = 0; i < 256; ++i) sc.layer_states[i] = static_cast<uint8_t>(layer_table.GetState(i));
    sc.snap_mode = snap_mode;
    sc.base_pt = base_pt;
    sc.base_pt_set = base_pt_set;
    sc.line_snap_mask = line_snap_mask;
    sc.aperture = pick_aperture;
    return sc;
}

int snap_intersection(SnapSearch& s, double x, double y, DPT* out) {
    const SnapScene& sc = *s.scene;
    const DPT p{x, y};
    // Both records are cleared on every call, so that a pair left from an earlier cursor position
    // cannot be crossed.
    s.isect_near = HIT_REC{};
    s.isect_second = HIT_REC{};
    s.isect_near.dist = kFar;
    s.isect_second.dist = kFar;
    for (ENODE* e : sc.ents) {
        if (sc.stopped()) return 0;
        if (!sc.layer_shown(e->layer)) continue;
        if (entity_view_ops(e->type).crosses) {
            offer_prim(s, p, own_prim(e), e, nullptr);
            continue;
        }
        switch (e->type) {
        case ET_PLINE: {
            PNODE* pl = as_pline(e);
            if (!in_fbox(p, pl->box, sc.aperture)) break;
            DPT start = pl->sp;
            ENODE* sg = pl->segs.first;
            for (int i = 0; i < pl->segs.no && sg; ++i, sg = sg->next) {
                if (advances(sg->type)) {
                    offer_prim(s, p, snap_prim_of(sg, start, pl), pl, sg);
                    start = as_seg(sg)->ep;
                }
            }
            break;
        }
        default:
            break;  // points, instances, dimensions and definitions are not intersected
        }
    }
    // A second record still of type 0 means that fewer than two primitives were hit, so there is
    // nothing to cross.
    if (sc.stopped() || s.isect_second.prim.type == 0) return 0;
    // Puts the lower type first, whichever hit was nearer; from here on isect_near is the record
    // that gets the crossing point and is handed out.
    if (s.isect_near.prim.type > s.isect_second.prim.type) std::swap(s.isect_near, s.isect_second);

    DPT p1, p2;
    const int n = snap_cross_prims(s.isect_near.prim, s.isect_second.prim, &p1, &p2);
    if (n < 1) return 0;
    s.isect_near.pt = p1;
    if (n >= 2) {
        s.isect_second.pt = p2;
        // Of two crossings the one closer to the cursor is chosen. With the cursor at (0,0) and
        // crossings at (3,0) and (0,1), the squares are 9 and 1, so the second wins.
        if (pt_dist_sq(p2, s.isect_near.cursor) < pt_dist_sq(p1, s.isect_near.cursor)) s.isect_near.pt = p2;
    }
    if (n == 1 && pline_joint_dropped(s, s.isect_near.pt)) return 0;
    // s.hit is written only on success; a return of 0 leaves it as the caller set it.
    s.hit = s.isect_near;
    if (out) *out = s.hit.pt;
    return n;
}

int snap_search(SnapSearch& s, double x, double y, DPT* out) {
    const SnapScene& sc = *s.scene;
    const DPT p{x, y};
    // Neither best nor hit is reset here, so the caller must prepare both. Candidates have to beat
    // whatever best already holds.
    Searcher searcher(s, p);
    bool found = false;
    for (ENODE* e : sc.ents) {
        if (sc.stopped()) {
            found = false;
            break;
        }
        if (!sc.layer_shown(e->layer)) continue;
        // The compound assignment does not short-circuit, so later entities are still searched
        // after a find and can supply a nearer point.
        found |= searcher.entity(e);
    }
    // Catches a stop that came during the last entity, where the result may be incomplete.
    if (found && sc.stopped()) found = false;
    if (out) *out = found ? s.hit.pt : p;
    return found ? 1 : 0;
}

int autosnap_find(SnapSearch& s, double x, double y, DPT* out) {
    const SnapScene& sc = *s.scene;
    s.hit = HIT_REC{};
    s.hit.cursor = DPT{x, y};
    s.hit.dist = kFar;
    s.mode = sc.snap_mode;
    if (s.mode == 0) return 0;
    // Left at kFar through the intersection search, so an intersection does not shut out the
    // candidates of snap_search or block Nearest.
    s.best = kFar;

    // Intersections first, kept aside.
    bool have_isect = false;
    HIT_REC isect;
    if (s.mode & SNAP_INTERSECT) {
        if (snap_intersection(s, x, y, nullptr) > 0) {
            s.hit.kind = SNAP_INTERSECT;
            // A copy is needed because snap_search below writes its candidates into s.hit.
            isect = s.hit;
            have_isect = true;
        }
    }
    if (sc.stopped()) return 0;
    if (s.mode == SNAP_INTERSECT) {
        if (!have_isect) return 0;
        if (out) *out = s.hit.pt;
        return 1;
    }

    // Perpend and Tangent need a base point; without one they only serve
    // when nothing else is found, as the entity's nearest point.
    const uint32_t all = s.mode;
    // For End and Perpend without a base point, the first pass tries End alone. If it finds
    // nothing, the second pass tries Perpend and takes the entity's nearest point.
    const uint32_t withheld = sc.base_pt_set ? 0u : (all & (SNAP_PERPEND | SNAP_TANGENT));
    s.mode = all & ~withheld;
    int found = snap_search(s, x, y, nullptr);
    if (!found && withheld && !sc.stopped()) {
        // best needs no reset before this pass: the first one stored nothing, so it is still kFar.
        s.mode = withheld;
        found = snap_search(s, x, y, nullptr);
    }
    // The full mode is put back so that the caller does not see the reduced one.
    s.mode = all;
    if (sc.stopped()) return 0;

    // The intersection stands unless the other candidate is strictly nearer
    // (the intersection's distance is that of its nearer entity).
    if (have_isect && (!found || !(s.hit.dist < isect.dist))) {
        s.hit = isect;
        found = 1;
    }
    if (!found) return 0;
    if (out) *out = s.hit.pt;
    return 1;
}

// --- the rows of the entity view table ----------------------------------------------

namespace {

bool circle_prim_of(const ENODE* e, DPT, HIT_PRIM* g) {
    g->cp = as_circle(e)->cp;
    g->rad = as_circle(e)->rad;
    return true;
}

bool point_prim_of(const ENODE* e, DPT, HIT_PRIM* g) {
    g->sp = as_seg(e)->sp;
    return true;
}

bool seg_prim_of(const ENODE* e, DPT start, HIT_PRIM* g) {
    const SNODE* s = as_seg(e);
    // The stored sp is ignored in favour of the given start, since for a polyline segment the
    // caller tracks where it begins.
    g->sp = start;
    g->ep = s->ep;
    g->cp = s->cp;
    g->cp2 = s->cp2;
    return true;
}

int line_hit(DPT p, const HIT_PRIM& g, double tol) { return pick_line(p, g.sp, g.ep, tol); }
int arc_hit(DPT p, const HIT_PRIM& g, double tol) { return pick_arc(p, g.type, g.sp, g.ep, g.cp, tol); }
int circle_hit(DPT p, const HIT_PRIM& g, double tol) { return pick_circle(p, g.cp, g.rad, tol); }
int point_hit(DPT p, const HIT_PRIM& g, double tol) { return pick_point(p, g.sp, tol); }

// The chords of the flattened curve, each tested as a line; the nearest
// chord hit stands for the curve.
int curve_hit(DPT p, const HIT_PRIM& g, double tol) {
    const bool three = g.type == ET_BEZIER3;
    // The box test avoids flattening a curve that is out of reach.
    if (three ? !curve3_box_hit(p, g.sp, g.ep, g.cp, tol) : !curve4_box_hit(p, g.sp, g.ep, g.cp, g.cp2, tol))
        return 0;
    DPT pts[PT_BUF_SIZE];
    const int n = three ? bezier3_points(g.sp, g.ep, g.cp, pts) : bezier4_points(g.sp, g.ep, g.cp, g.cp2, pts);
    HIT_REC best;
    best.dist = kFar;
    // n points make n - 1 chords, so the loop starts at 1. Each chord hit overwrites hit_work,
    // hence the copy of the nearest.
    for (int i = 1; i < n; ++i)
        if (pick_line(p, pts[i - 1], pts[i], tol) && hit_work.dist < best.dist) best = hit_work;
    if (!(best.dist < kFar)) return 0;
    // The last chord hit need not be the nearest, so both shared results are set back to the best
    // one and agree with each other.
    hit_work = best;
    pick_hit_dist = best.dist;
    return 1;
}

// Coordinates are stored as x, y pairs: index 1 reads d[2] and d[3].
DPT dpt_at(const double* d, int i) { return DPT{d[2 * i], d[2 * i + 1]}; }

// The points of a primitive from the first 2 * N doubles (sp, ep, cp, cp2).
template <int N>
bool points_from_doubles(const double* d, HIT_PRIM* g) {
    // The order of this array fixes the layout of the doubles. N is at most 4, and d must hold 2 *
    // N values: a line with N = 2 reads four, an arc with N = 3 reads six.
    DPT* pts[4] = {&g->sp, &g->ep, &g->cp, &g->cp2};
    for (int i = 0; i < N; ++i) *pts[i] = dpt_at(d, i);
    return true;
}

bool circle_from_doubles(const double* d, HIT_PRIM* g) {
    g->cp = dpt_at(d, 0);
    // A circle uses three doubles: the centre, then the radius.
    g->rad = d[2];
    return true;
}

}  // namespace

// Sets four fields in the rows of the types listed and leaves the rest of the table alone; rows
// must reach the highest of these types. The crosses flag decides whether both intersection
// routines test an entity as a single primitive, which is why a point has it off.
void fill_snap_rows(EntityViewOps* rows) {
    auto set = [&](int type, auto prim_of, auto hit, auto from_doubles, bool crosses) {
        rows[type].prim_of = prim_of;
        rows[type].hit_prim = hit;
        rows[type].prim_from_doubles = from_doubles;
        rows[type].crosses = crosses;
    };
    set(ET_LINE, seg_prim_of, line_hit, points_from_doubles<2>, true);
    set(ET_ARC_CW, seg_prim_of, arc_hit, points_from_doubles<3>, true);
    set(ET_ARC_CCW, seg_prim_of, arc_hit, points_from_doubles<3>, true);
    set(ET_CIRCLE, circle_prim_of, circle_hit, circle_from_doubles, true);
    set(ET_POINT, point_prim_of, point_hit, points_from_doubles<1>, false);
    set(ET_BEZIER3, seg_prim_of, curve_hit, points_from_doubles<3>, true);
    // A mark keeps six doubles: a four-point curve comes back without its
    // second control point.
    set(ET_BEZIER4, seg_prim_of, curve_hit, points_from_doubles<3>, true);
}
