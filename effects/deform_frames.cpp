/*
 * Holds the geometry of the deform frames. Typically an init function lays a frame's points round
 * the shapes' box, a pick function finds the handle near a position, a move function works out the
 * frame for a dragged handle, and a prepare function turns the frame into the node table of a
 * DEFORM_MAP. A move starts from the frame saved before the drag, so successive mouse positions do
 * not add up; when it refuses, it returns 0 with the saved frame in out. Points that follow from
 * others, such as side midpoints and meeting points, are recomputed at the end of a move.
 */
#include "effects/deform_frames.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/geom.h"
#include "core/transform.h"

namespace {

DPT mid(DPT a, DPT b) { return DPT{(a.x + b.x) / 2, (a.y + b.y) / 2}; }
DPT mid_at(DPT a, DPT b, double t) { return DPT{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
DPT add(DPT a, DPT d) { return DPT{a.x + d.x, a.y + d.y}; }
DPT sub(DPT a, DPT b) { return DPT{a.x - b.x, a.y - b.y}; }

// The angle between the side direction s, turned to point along d, and d.
double along_angle(DPT s, DPT d) {
    // Flipping a side that points against the drag keeps the angle between 0 and a quarter turn,
    // so the comparison depends on the side's slope and not on its sense.
    if (s.x * d.x + s.y * d.y < 0) s = DPT{-s.x, -s.y};
    return std::atan2(std::fabs(s.x * d.y - s.y * d.x), s.x * d.x + s.y * d.y);
}

// Of the neighbours a (preferred on a tie) and b of the corner c, the one
// whose side runs closest to the drag d.
int pick_neighbour(const DPT* p, int c, int a, int b, DPT d) {
    return along_angle(sub(p[b], p[c]), d) < along_angle(sub(p[a], p[c]), d) ? b : a;
}

// Corner h of a frame whose corners are count apart (1 or 2) dragged to q:
// with a modifier the drag is made orthogonal and the neighbour corner
// whose side runs closest to it moves along (mirrored with Shift).  The
// neighbour moved, or -1.
int move_corner(const DPT* s, DPT* p, int h, int count, DPT q, int mods) {
    int n = -1;
    if (mods) {
        // The ring has 4 points when corners are adjacent and 8 when side points lie between them.
        // Corner 0 with count 2 has the neighbours 6 and 2. If corner 0 of an upright box is
        // dragged 3 to the right, the neighbour along the bottom moves by (3, 0), or by (-3, 0)
        // with Shift.
        const int m = 4 * count;
        q = ortho_point(s[h], q);
        DPT d = sub(q, s[h]);
        n = pick_neighbour(s, h, (h + m - count) % m, (h + count) % m, d);
        if (mods & DEFORM_SHIFT) d = DPT{-d.x, -d.y};
        p[n] = add(s[n], d);
    }
    p[h] = q;
    return n;
}

// The box's corners counter-clockwise from (min x, min y) into p[0],
// p[step], p[2 step], p[3 step].
void box_corners(const DeformBox& b, int step, DPT* p) {
    p[0] = DPT{b.x0, b.y0};
    p[step] = DPT{b.x1, b.y0};
    p[2 * step] = DPT{b.x1, b.y1};
    p[3 * step] = DPT{b.x0, b.y1};
}

// The crossing of line a-b with line c-d into *out; false when parallel.
bool cross(DPT a, DPT b, DPT c, DPT d, DPT* out) { return line_line_cross_pts(a, b, c, d, out) != 0; }

}  // namespace

// Keeps the larger component of the move and drops the other, the horizontal one winning a tie:
// from (0, 0), (5, 3) becomes (5, 0).
DPT ortho_point(DPT base, DPT q) {
    if (std::fabs(q.x - base.x) >= std::fabs(q.y - base.y)) return DPT{q.x, base.y};
    return DPT{base.x, q.y};
}

// The turns at the four corners must have one common sign. Three corners in line or a side of no
// length give 0 and fail. The sign handed out tells which way round the corners run; quad_move
// uses it to decide on which side of an edge a point lies.
bool quad_convex(const DPT* p, int* sign) {
    int s = 0;
    for (int i = 0; i < 4; ++i) {
        const DPT a = p[i], b = p[(i + 1) % 4], c = p[(i + 2) % 4];
        const int t = cross_sign(b.x - a.x, b.y - a.y, c.x - b.x, c.y - b.y);
        if (t == 0 || (s != 0 && t != s)) return false;
        s = t;
    }
    if (sign) *sign = s;
    return true;
}

DeformFrame quad_frame_init(const DeformBox& b) {
    DeformFrame f{};
    box_corners(b, 1, f.p);
    quad_frame_update(&f);
    return f;
}

// Points 4-7 are the side midpoints, 8 is where the left and right sides meet and 9 where the
// bottom and top sides meet. The bits are cleared first because 8 and 9 mean something only while
// their bit is set; parallel sides, or a frame that is not convex, leave them off.
void quad_frame_update(DeformFrame* f) {
    DPT* p = f->p;
    for (int i = 0; i < 4; ++i) p[4 + i] = mid(p[i], p[(i + 1) % 4]);
    f->bits &= ~(QUAD_VP_LR | QUAD_VP_BT);
    if (!quad_convex(p, nullptr)) return;
    if (cross(p[0], p[3], p[1], p[2], &p[8])) f->bits |= QUAD_VP_LR;
    if (cross(p[0], p[1], p[3], p[2], &p[9])) f->bits |= QUAD_VP_BT;
}

// The first point within reach wins, so corners come before side midpoints and the meeting points
// come last. A distance equal to tol is a miss.
int quad_pick(const DeformFrame& f, DPT q, double tol) {
    for (int i = 0; i < 8; ++i)
        if (pt_dist(f.p[i], q) < tol) return i;
    if ((f.bits & QUAD_VP_LR) && pt_dist(f.p[8], q) < tol) return 8;
    if ((f.bits & QUAD_VP_BT) && pt_dist(f.p[9], q) < tol) return 9;
    return -1;
}

int quad_move(const DeformFrame& saved, int h, DPT q, DPT ref, int mods, bool perspective, DeformFrame* out) {
    *out = saved;
    DPT* p = out->p;
    const DPT* s = saved.p;
    if (h >= 0 && h < 4) {
        move_corner(s, p, h, 1, q, mods);
    } else if (h >= 4 && h < 8) {
        // A side handle carries the two corners of its side by the drag measured from ref: handle
        // 4 moves corners 0 and 1, handle 7 moves 3 and 0. The modifiers have no effect here.
        const DPT d = sub(q, ref);
        const int a = h - 4, b = (h - 3) % 4;
        p[a] = add(s[a], d);
        p[b] = add(s[b], d);
    } else if (h == 8 || h == 9) {
        int sign = 0;
        if (!quad_convex(s, &sign)) return 0;
        bool ok = false;
        if (h == 8) {
            // The side that q lies beyond gives way: its corners slide along its own line until
            // the left and right sides point at q. With bottom corners (0, 0) and (10, 0), the top
            // side on y = 10 and q at (5, 20), the top corners become (2.5, 10) and (7.5, 10). If
            // q is beyond neither side, ok stays false and the move is refused.
            if (cross_sign(q.x - s[2].x, q.y - s[2].y, s[3].x - s[2].x, s[3].y - s[2].y) == sign)
                ok = cross(s[0], q, s[2], s[3], &p[3]) && cross(s[1], q, s[2], s[3], &p[2]);
            else if (cross_sign(q.x - s[0].x, q.y - s[0].y, s[1].x - s[0].x, s[1].y - s[0].y) == sign)
                ok = cross(s[3], q, s[0], s[1], &p[0]) && cross(s[2], q, s[0], s[1], &p[1]);
        } else {
            // The same for the bottom and top sides: the left or right side gives way, depending
            // on which of them q lies beyond.
            if (cross_sign(q.x - s[3].x, q.y - s[3].y, s[0].x - s[3].x, s[0].y - s[3].y) == sign)
                ok = cross(s[1], q, s[0], s[3], &p[0]) && cross(s[2], q, s[0], s[3], &p[3]);
            else if (cross_sign(q.x - s[1].x, q.y - s[1].y, s[2].x - s[1].x, s[2].y - s[1].y) == sign)
                ok = cross(s[0], q, s[1], s[2], &p[1]) && cross(s[3], q, s[1], s[2], &p[2]);
        }
        if (!ok || !quad_convex(p, nullptr)) {
            *out = saved;
            return 0;
        }
    } else {
        return 0;
    }
    quad_frame_update(out);
    // The perspective map needs a convex frame; the other map accepts any. The update before this
    // test overwrote the derived points of out, so they are recomputed after going back.
    if (perspective && !quad_convex(out->p, nullptr)) {
        *out = saved;
        quad_frame_update(out);
        return 0;
    }
    return 1;
}

void quad_prepare_map(const DeformFrame& f, bool perspective, DEFORM_MAP* m) {
    m->kind = perspective ? DEFORM_PERSPECTIVE : DEFORM_ELEMENT;
    m->node_count = 4;
    m->curve_mask = 0;
    m->split = 0;
    m->subdivide_curves = false;
    for (int i = 0; i < 4; ++i) m->nodes[i] = f.p[i];
    // Must come after the nodes are set, since the preparation works from m.
    if (perspective) deform_perspective_prepare(m);
}

// --- six sides (modes 3 and 4) -------------------------------------------------------

DeformFrame hexa_frame_init(const DeformBox& b) {
    // Even points are the corners and odd ones lie on the sides. Both direction bits are set until
    // hexa_choose_split drops one; the later functions look at HEXA_VERTICAL alone, so the choice
    // has to be made before they are called.
    DeformFrame f{};
    DPT* p = f.p;
    box_corners(b, 2, p);
    for (int i = 1; i < 8; i += 2) p[i] = mid(p[i - 1], p[(i + 1) % 8]);
    f.bits = HEXA_VERTICAL | HEXA_HORIZONTAL;
    return f;
}

// Points 1 and 5 lie on the bottom and top, so picking one means an upright split line; 3 and 7
// mean a level one. Another handle returns 0 and changes nothing.
int hexa_choose_split(DeformFrame* f, int h) {
    if (h == 1 || h == 5) {
        f->bits &= ~HEXA_HORIZONTAL;
        return 1;
    }
    if (h == 3 || h == 7) {
        f->bits &= ~HEXA_VERTICAL;
        return 1;
    }
    return 0;
}

int hexa_place_split(const DeformFrame& saved, const DeformBox& b, DPT q, DeformFrame* out) {
    *out = saved;
    DPT* p = out->p;
    if (saved.bits & HEXA_VERTICAL) {
        // The line must lie strictly inside the box, or one half would have no width and half1_h
        // or half2_h would be 0. split_at stays a coordinate of the box, even when the split's
        // ends are dragged later.
        if (!(b.x0 < q.x && q.x < b.x1)) return 0;
        p[1].x = p[5].x = out->split_at = q.x;
    } else {
        if (!(b.y0 < q.y && q.y < b.y1)) return 0;
        p[3].y = p[7].y = out->split_at = q.y;
    }
    return 1;
}

namespace {

// Here point 8 belongs to the first half (left or lower) and 9 to the second: each is where the
// two sides of that half running away from the split line meet. The QUAD_VP bits are reused to
// mark which of them exist.
void hexa_vanishing(DeformFrame* f) {
    DPT* p = f->p;
    f->bits &= ~(QUAD_VP_LR | QUAD_VP_BT);
    const bool v = f->bits & HEXA_VERTICAL;
    if (v ? cross(p[1], p[0], p[5], p[6], &p[8]) : cross(p[3], p[2], p[7], p[0], &p[8])) f->bits |= QUAD_VP_LR;
    if (v ? cross(p[1], p[2], p[5], p[4], &p[9]) : cross(p[3], p[4], p[7], p[6], &p[9])) f->bits |= QUAD_VP_BT;
}

bool same_way(DPT a0, DPT a1, DPT b0, DPT b1) {
    return dot_sign(a1.x - a0.x, a1.y - a0.y, b1.x - b0.x, b1.y - b0.y) >= 0;
}

// Rows (horizontal split) or columns (vertical) keep their direction.
bool hexa_rows_kept(const DeformFrame& f, const DeformFrame& s) {
    // The pairs facing each other across the frame: left side, split and right side for an upright
    // split, bottom, split and top for a level one. A pair turned by more than a quarter turn from
    // its saved direction rejects the move; exactly a quarter turn passes.
    const int rows[2][3][2] = {{{0, 6}, {1, 5}, {2, 4}}, {{0, 2}, {7, 3}, {6, 4}}};
    for (const auto& r : rows[(f.bits & HEXA_VERTICAL) ? 0 : 1])
        if (!same_way(f.p[r[0]], f.p[r[1]], s.p[r[0]], s.p[r[1]])) return false;
    return true;
}

}  // namespace

void hexa_frame_update(DeformFrame* f) {
    DPT* p = f->p;
    // Only the points off the split line are midpoints. The split's own ends were placed by the
    // operator and must not be overwritten.
    if (f->bits & HEXA_VERTICAL) {
        p[7] = mid(p[0], p[6]);
        p[3] = mid(p[2], p[4]);
    } else {
        p[1] = mid(p[0], p[2]);
        p[5] = mid(p[4], p[6]);
    }
    hexa_vanishing(f);
}

int hexa_move(const DeformFrame& saved, int h, DPT q, int mods, DeformFrame* out) {
    *out = saved;
    const DPT* s = saved.p;
    DPT* p = out->p;
    const bool vertical = saved.bits & HEXA_VERTICAL;
    const bool split_end = vertical ? (h == 1 || h == 5) : (h == 3 || h == 7);
    if (h == 0 || h == 2 || h == 4 || h == 6) {
        move_corner(s, p, h, 2, q, mods);
    } else if (split_end) {
        // An end of the split line moves orthogonally even without a modifier. The other end is 6
        // - h for the pair 1 and 5, and 10 - h for the pair 3 and 7.
        q = ortho_point(s[h], q);
        p[h] = q;
        if (mods) {
            DPT d = sub(q, s[h]);
            if (mods & DEFORM_SHIFT) d = DPT{-d.x, -d.y};
            const int o = (h == 1 || h == 5) ? 6 - h : 10 - h;
            p[o] = add(s[o], d);
        }
    } else if (h == 1 || h == 3 || h == 5 || h == 7) {
        // A side off the split line moves as a whole with its two corners; a modifier makes the
        // drag orthogonal and moves the opposite side too, mirrored with Shift.
        if (mods) q = ortho_point(s[h], q);
        const DPT d = sub(q, s[h]);
        p[h] = q;
        p[h - 1] = add(s[h - 1], d);
        p[(h + 1) % 8] = add(s[(h + 1) % 8], d);
        if (mods) {
            const DPT d2 = (mods & DEFORM_SHIFT) ? DPT{-d.x, -d.y} : d;
            const int o = (h == 1 || h == 5) ? 6 - h : 10 - h;
            p[o - 1] = add(s[o - 1], d2);
            p[(o + 1) % 8] = add(s[(o + 1) % 8], d2);
        }
    } else if (h == 8 || h == 9) {
        bool ok;
        if (vertical) {
            // The split stays put and the two outer corners of the half slide along their own side
            // until the half's sides point at q.
            ok = h == 8 ? cross(s[1], q, s[0], s[6], &p[0]) && cross(s[5], q, s[0], s[6], &p[6])
                        : cross(s[1], q, s[2], s[4], &p[2]) && cross(s[5], q, s[2], s[4], &p[4]);
        } else {
            ok = h == 8 ? cross(s[3], q, s[0], s[2], &p[2]) && cross(s[7], q, s[0], s[2], &p[0])
                        : cross(s[3], q, s[4], s[6], &p[4]) && cross(s[7], q, s[4], s[6], &p[6]);
        }
        if (!ok) {
            *out = saved;
            return 0;
        }
        p[h] = q;
    } else {
        return 0;
    }
    // Tested before the update, which is possible because the compared pairs are corners and split
    // ends, not derived midpoints.
    if (!hexa_rows_kept(*out, saved)) {
        *out = saved;
        return 0;
    }
    hexa_frame_update(out);
    return 1;
}

// Divides a-b at the fraction t as seen in perspective toward v, or evenly when v is null. With a
// = (0, 0), b = (3, 0) and v = (6, 0), t = 1/3 gives l = (2, 0) and k = 1 - 2 * 3 / 3 / 4 = 0.5,
// the point (1.5, 0); t = 2/3 gives k = 0.8. The steps 1.5, 0.9 and 0.6 shrink toward v, while t =
// 0 and t = 1 still give a and b.
DPT persp_divide(DPT a, DPT b, const DPT* v, double t) {
    double k = t;
    if (v) {
        const DPT l = mid_at(a, b, 1 - t);
        const double dl = pt_dist(*v, l);
        if (dl > 0) k = 1 - pt_dist(a, l) * pt_dist(*v, b) / pt_dist(a, b) / dl;
    }
    return mid_at(a, b, k);
}

namespace {

// Interior nodes of a 12-node table with the corners K0, K3, K6, K9 set:
// at the thirds, or (perspective) divided in perspective toward where the
// opposite sides meet.
void half_nodes(DPT* n, bool persp) {
    DPT v;
    // The table runs round the half: bottom 0-3, right 3-6, top 6-9 from right to left, left 9-0.
    // Parallel sides do not meet, so they fall back to even thirds even in perspective.
    const bool bt = persp && cross(n[0], n[3], n[9], n[6], &v);
    for (int i = 1; i <= 2; ++i) {
        n[i] = persp_divide(n[0], n[3], bt ? &v : nullptr, i / 3.0);
        n[9 - i] = persp_divide(n[9], n[6], bt ? &v : nullptr, i / 3.0);
    }
    DPT w;
    const bool lr = persp && cross(n[0], n[9], n[3], n[6], &w);
    for (int i = 1; i <= 2; ++i) {
        n[12 - i] = persp_divide(n[0], n[9], lr ? &w : nullptr, i / 3.0);
        n[3 + i] = persp_divide(n[3], n[6], lr ? &w : nullptr, i / 3.0);
    }
}

}  // namespace

void hexa_prepare_map(const DeformFrame& f, const DeformBox& b, bool persp, DEFORM_MAP* m) {
    const DPT* p = f.p;
    const bool vertical = f.bits & HEXA_VERTICAL;
    m->kind = DEFORM_SIX_SIDES;
    m->node_count = 12;
    m->curve_mask = 0;
    m->subdivide_curves = false;
    m->split = vertical ? 1 : 2;
    m->split_at = f.split_at;
    const int corners[2][2][4] = {{{0, 1, 5, 6}, {1, 2, 4, 5}}, {{0, 2, 3, 7}, {7, 3, 4, 6}}};
    for (int t = 0; t < 2; ++t) {
        DPT* n = m->split_nodes[t];
        // Picks the four corners of each half in ring order: with an upright split the left half
        // is 0, 1, 5, 6 and the right half 1, 2, 4, 5.
        for (int k = 0; k < 4; ++k) n[3 * k] = p[corners[vertical ? 0 : 1][t][k]];
        half_nodes(n, persp);
    }
    // The halves share the split side: the second takes its nodes from the
    // first, so that shapes cut at the split line meet again on it.
    DPT* first = m->split_nodes[0];
    DPT* second = m->split_nodes[1];
    if (vertical) {
        // The indices run against each other because the shared side goes up in the first half's
        // ring and down in the second's. In perspective the halves may have different meeting
        // points, so dividing the side twice could give different nodes.
        second[11] = first[4];
        second[10] = first[5];
    } else {
        second[1] = first[8];
        second[2] = first[7];
    }
    const double lo = vertical ? b.x0 : b.y0, hi = vertical ? b.x1 : b.y1;
    // Centre and half length of each half along the split axis. A box from 0 to 10 split at 4
    // gives centre 2 and half length 2, then centre 7 and half length 3.
    m->half1_c = (f.split_at + lo) / 2;
    m->half1_h = (f.split_at - lo) / 2;
    m->half2_c = (hi + f.split_at) / 2;
    m->half2_h = (hi - f.split_at) / 2;
}

// --- arc sides and cones (modes 5 and 8) -------------------------------------------

namespace {

// The corners of side k: P[2k] and P[2k + 2].
int side_start(int k) { return 2 * k; }
int side_end(int k) { return (2 * k + 2) % 8; }

// The centre of an arc side through its three points.
bool side_centre(const DeformFrame& f, int k, DPT* c) {
    return f.kind[k] != 0 && arc_by_3pts(f.p[side_start(k)], f.p[2 * k + 1], f.p[side_end(k)], c) != 0;
}

// The foot of q on the bisector of the chord a-b; q itself when a and b
// coincide.
DPT on_bisector(DPT a, DPT b, DPT q) {
    const DPT m = mid(a, b);
    LINE_EQ l;
    DPT out = q;
    if (pt_dist(a, b) > 0 && line_eq_dir(m.x, m.y, -(b.y - a.y), b.x - a.x, &l)) foot_pt(q, l, &out);
    return out;
}

// Bends side k by moving its side point from its saved place by d: an arc
// through the corners and the new point, at most a half circle.  The side's
// kind (0 when the three points are in line).
int bend_side(const DeformFrame& saved, DeformFrame* f, int k, DPT d) {
    // The corners come from f but the side point from saved, so d is the whole move since the drag
    // began. p[9] receives the centre of the side bent last, which the fan functions rely on.
    const int a = side_start(k), b = side_end(k), s = 2 * k + 1;
    const DPT n = add(saved.p[s], d);
    DPT c;
    const int kind = arc_by_3pts(f->p[a], n, f->p[b], &c);
    f->kind[k] = kind;
    const DPT m = mid(f->p[a], f->p[b]);
    if (kind == 0) {
        f->p[s] = m;
        return 0;
    }
    const double half = pt_dist(f->p[a], m);
    // Beyond half the chord from its midpoint the arc would exceed a half circle, so the point is
    // pulled back. For the chord (0, 0)-(10, 0), a point at (5, -8) becomes (5, -5) with the
    // centre at (5, 0).
    if (pt_dist(n, m) > half) {
        pt_toward(n, m, half, &f->p[s]);
        f->p[9] = m;
    } else {
        f->p[s] = n;
        f->p[9] = c;
    }
    return kind;
}

// An arc side whose corners moved keeps its bulge height and direction,
// as a minor arc.
void refit_side(const DeformFrame& saved, DeformFrame* f, int k) {
    DPT z;
    if (!side_centre(saved, k, &z)) return;
    const int kind = saved.kind[k];
    const DPT sa = saved.p[side_start(k)], sb = saved.p[side_end(k)];
    const double r = pt_dist(sa, z);
    // The height of the bulge over the chord. With radius 5 and chord 8 the cosine of half the
    // sweep is 0.6, so h is 2.
    const double h = (1 - std::cos(arc_sweep(kind, sa, sb, z) / 2)) * r;
    const DPT a = f->p[side_start(k)], b = f->p[side_end(k)];
    const DPT m = mid(a, b);
    DPT c = m;
    // If the new chord is too short to carry the bulge as a minor arc, c stays at the chord's
    // midpoint and the side becomes a half circle.
    if (pt_dist(m, a) > h) {
        DPT u;
        unit_vec(-(b.y - a.y), b.x - a.x, &u);
        const DPT apex{m.x + h * u.x, m.y + h * u.y};
        if (!arc_by_3pts(a, apex, b, &c)) return;
        // The apex was put on one side of the chord without regard to the arc's direction. If the
        // saved direction would take the long way round, mirroring the centre across the chord
        // gives the minor arc on the other side.
        if (arc_sweep(kind, a, b, c) >= 3.141592663589793) c = DPT{2 * m.x - c.x, 2 * m.y - c.y};
    }
    f->kind[k] = kind;
    arc_mid_pt(kind, a, b, c, &f->p[2 * k + 1], nullptr);
}

// Straight sides get their chord midpoints.
void side_points(DeformFrame* f) {
    for (int k = 0; k < 4; ++k)
        if (f->kind[k] == 0) f->p[2 * k + 1] = mid(f->p[side_start(k)], f->p[side_end(k)]);
}

int opposite_side_point(int s) { return s == 1 ? 5 : s == 5 ? 1 : s == 3 ? 7 : 3; }

}  // namespace

DeformFrame arcframe_init(const DeformBox& b) {
    DeformFrame f{};
    box_corners(b, 2, f.p);
    side_points(&f);
    return f;
}

int arcframe_pick(const DeformFrame& f, DPT q, double tol) {
    for (int i = 0; i < 8; ++i)
        if (pt_dist(f.p[i], q) < tol) return i;
    return -1;
}

// Corners drag their two sides along, side points either bend their side or shift it. mask
// collects, one bit a side, those whose corners moved; their arcs are refitted once the corners
// are all in place.
int arcframe_move(const DeformFrame& saved, int h, DPT q, int mods, bool cone, DeformFrame* out) {
    *out = saved;
    const DPT* s = saved.p;
    DPT* p = out->p;
    unsigned mask = 0;
    // Corner c starts side c / 2 and ends the one before it, so corner 0 belongs to sides 0 and 3.
    auto corner_sides = [](int c) { return (1u << (c / 2)) | (1u << ((c / 2 + 3) % 4)); };
    const bool both = (mods & DEFORM_SHIFT) && (mods & DEFORM_CTRL);
    if (h >= 0 && h < 8 && h % 2 == 0) {
        mask |= corner_sides(h);
        const int n = move_corner(s, p, h, 2, q, mods);
        if (n >= 0) mask |= corner_sides(n);
    } else if (h >= 0 && h < 8) {
        const int k = h / 2;
        bool bend = !both;
        if (bend && cone) {
            // A cone keeps its arcs on one pair of opposite sides. A straight side is bent only
            // when its opposite is an arc or the other pair is straight too; otherwise the drag
            // shifts it.
            const bool own_pair_arc = saved.kind[k] != 0 || saved.kind[(k + 2) % 4] != 0;
            const bool other_pair_arc = saved.kind[(k + 1) % 4] != 0 || saved.kind[(k + 3) % 4] != 0;
            bend = own_pair_arc || !other_pair_arc;
        }
        if (bend) {
            const DPT d = sub(on_bisector(s[side_start(k)], s[side_end(k)], q), s[h]);
            bend_side(saved, out, k, d);
            if (mods) {
                const int o = opposite_side_point(h);
                // The opposite side follows by the same vector with Ctrl and by the reversed one
                // with Shift. Both keys together do not get here, as they make the drag a shift of
                // the side.
                bend_side(saved, out, o / 2, (mods & DEFORM_CTRL) && !(mods & DEFORM_SHIFT) ? d : DPT{-d.x, -d.y});
            }
        } else {
            const DPT d = sub(q, s[h]);
            p[h] = q;
            p[side_start(k)] = add(s[side_start(k)], d);
            p[side_end(k)] = add(s[side_end(k)], d);
            mask |= corner_sides(side_start(k)) | corner_sides(side_end(k));
        }
    } else {
        return 0;
    }
    for (int k = 0; k < 4; ++k)
        if ((mask & (1u << k)) && saved.kind[k] != 0) refit_side(saved, out, k);
    side_points(out);
    return 1;
}

namespace {

// Nodes 3k + 1 and 3k + 2 of an arc side at the thirds of its sweep.
void arc_third_points(int kind, DPT a, DPT b, DPT c, DPT* n1, DPT* n2) {
    const double r = pt_dist(a, c);
    // Without a usable radius the straight thirds that arcframe_nodes put in beforehand stay.
    if (r < 1e-10) return;
    double sweep = arc_sweep(kind, a, b, c);
    // A clockwise arc runs through falling angles. A quarter circle puts its nodes at 30 and 60
    // degrees from a.
    if (kind == ET_ARC_CW) sweep = -sweep;
    const double a0 = std::atan2(a.y - c.y, a.x - c.x);
    *n1 = DPT{c.x + r * std::cos(a0 + sweep / 3), c.y + r * std::sin(a0 + sweep / 3)};
    *n2 = DPT{c.x + r * std::cos(a0 + 2 * sweep / 3), c.y + r * std::sin(a0 + 2 * sweep / 3)};
}

// Respaces the nodes of the straight pair of sides when the other pair has an arc. With any other
// mix, or when the straight sides are parallel, the nodes stay as arcframe_nodes left them. The
// division runs from n[3] and n[6] or from n[3] and n[0], which is why n[2] takes the first third
// and n[1] the second.
void persp_nodes(const int kind[4], DPT* n) {
    DPT v;
    if (kind[0] == 0 && kind[2] == 0 && (kind[1] != 0 || kind[3] != 0)) {
        if (!cross(n[0], n[3], n[9], n[6], &v)) return;
        const DPT a = n[3], b = n[0], c = n[6], d = n[9];
        n[2] = persp_divide(a, b, &v, 1.0 / 3);
        n[1] = persp_divide(a, b, &v, 2.0 / 3);
        n[7] = persp_divide(c, d, &v, 1.0 / 3);
        n[8] = persp_divide(c, d, &v, 2.0 / 3);
    } else if (kind[1] == 0 && kind[3] == 0 && (kind[0] != 0 || kind[2] != 0)) {
        if (!cross(n[0], n[9], n[3], n[6], &v)) return;
        const DPT a = n[3], b = n[6], c = n[0], d = n[9];
        n[4] = persp_divide(a, b, &v, 1.0 / 3);
        n[5] = persp_divide(a, b, &v, 2.0 / 3);
        n[11] = persp_divide(c, d, &v, 1.0 / 3);
        n[10] = persp_divide(c, d, &v, 2.0 / 3);
    }
}

}  // namespace

void arcframe_nodes(const DeformFrame& f, DPT out[12]) {
    for (int k = 0; k < 4; ++k) {
        const DPT a = f.p[side_start(k)], b = f.p[side_end(k)];
        out[3 * k] = a;
        out[3 * k + 1] = mid_at(a, b, 1.0 / 3);
        out[3 * k + 2] = mid_at(a, b, 2.0 / 3);
        DPT c;
        if (side_centre(f, k, &c)) arc_third_points(f.kind[k], a, b, c, &out[3 * k + 1], &out[3 * k + 2]);
    }
}

void arcframe_prepare_map(const DeformFrame& f, bool persp, DEFORM_MAP* m) {
    m->kind = DEFORM_ELEMENT;
    m->node_count = 12;
    m->split = 0;
    m->subdivide_curves = false;
    // Bit k stands for side k and is cleared when that side is straight: if only side 0 is an arc
    // the mask becomes 0xF1.
    m->curve_mask = 0xFF;
    for (int k = 0; k < 4; ++k)
        if (f.kind[k] == 0) m->curve_mask &= static_cast<uint8_t>(~(1u << k));
    arcframe_nodes(f, m->nodes);
    if (persp) persp_nodes(f.kind, m->nodes);
}

// --- fans (modes 6 and 7) -------------------------------------------------------------

namespace {

bool any_arc(const DeformFrame& f) { return f.kind[0] != 0 || f.kind[1] != 0 || f.kind[2] != 0 || f.kind[3] != 0; }

int refuse(const DeformFrame& saved, DeformFrame* out) {
    *out = saved;
    return 0;
}

// The centre went over to the other side of the fan: every arc turns the
// other way round.
void deform_flip_arcs(DeformFrame* f) {
    // The codes of the two arc directions add up to 5, so 5 - kind gives the other one.
    for (int k = 0; k < 4; ++k)
        if (f->kind[k] != 0) f->kind[k] = 5 - f->kind[k];
}

// Radial sides get their chord midpoints, arcs their mid-sweep points about
// the fan's centre.
void fan_side_points(DeformFrame* f) {
    side_points(f);
    // Needs p[9] to be the current centre, so it has to run after the centre and the corners are
    // final.
    for (int k = 0; k < 4; ++k)
        if (f->kind[k] != 0) arc_mid_pt(f->kind[k], f->p[side_start(k)], f->p[side_end(k)], f->p[9], &f->p[2 * k + 1], nullptr);
}

// The first bend of side point k: the opposite side point follows by d,
// the opposite side becomes the concentric arc through it and its corners
// go onto the rays from the centre through the bent side's corners.  false
// when the centre would lie on or between the two arcs.
bool deform_fan_first_bend(const DeformFrame& saved, DeformFrame* f, int k, DPT d) {
    const int o = opposite_side_point(k);
    DPT* p = f->p;
    p[o] = add(saved.p[o], d);
    const DPT z = p[9];
    if (on_seg(z, p[k], p[o]) != 0) return false;
    // The ring runs along the two arcs in opposite senses, so the far side takes the other
    // direction, and the start of the bent side lines up with the end of the far one.
    f->kind[o / 2] = 5 - f->kind[k / 2];
    const double r2 = pt_dist(p[o], z);
    pt_toward(p[side_start(k / 2)], z, r2, &p[side_end(o / 2)]);
    pt_toward(p[side_end(k / 2)], z, r2, &p[side_start(o / 2)]);
    return true;
}

// Arc side point k moved from its saved place by d: the arc's radius
// follows and its corners slide along their rays from the centre.  false
// when the point would reach or cross the centre.
bool deform_fan_radius(const DeformFrame& saved, DeformFrame* f, int k, DPT d) {
    const DPT c = saved.p[9];
    const DPT n = add(saved.p[k], d);
    if (dot_sign(sub(saved.p[k], c), sub(n, c)) <= 0) return false;
    const double r = pt_dist(n, c);
    if (r < 1e-8) return false;
    f->p[k] = n;
    const int a = side_start(k / 2), b = side_end(k / 2);
    // The corners are taken from the saved frame and keep their rays, so the arc's sweep does not
    // change with its radius.
    pt_toward(saved.p[a], c, r, &f->p[a]);
    pt_toward(saved.p[b], c, r, &f->p[b]);
    return true;
}

// The radial side of side point k turned about the centre to point toward
// q (its side point keeps its radius); with a modifier the other radial
// side turns by the same angle, mirrored with Shift.  The corners then go
// onto the rays through the radial side points at the radii of the arcs.
void fan_turn(DeformFrame* f, int k, DPT q, int mods) {
    DPT* p = f->p;
    const DPT c = p[9];
    const bool bottom_top = k == 1 || k == 5;  // the bottom and top sides are the radial ones
    const double r = pt_dist(p[bottom_top ? 1 : 3], c);
    const DPT before = p[k];
    pt_toward(q, c, r, &p[k]);
    if (mods) {
        const DPT u = sub(before, c), v = sub(p[k], c);
        // The signed angle from the old to the new direction, counter-clockwise positive, so the
        // other side can turn by the same amount.
        double turn = std::atan2(u.x * v.y - u.y * v.x, u.x * v.x + u.y * v.y);
        if (mods & DEFORM_SHIFT) turn = -turn;
        const int o = bottom_top ? 6 - k : 10 - k;
        const DPT w = sub(p[o], c);
        const DPT t{c.x + w.x * std::cos(turn) - w.y * std::sin(turn), c.y + w.x * std::sin(turn) + w.y * std::cos(turn)};
        pt_toward(t, c, r, &p[o]);
    }
    if (bottom_top) {
        // The arcs' own side points were not moved by the turn, so their distances from the centre
        // still give the radii for the corners.
        const double r_right = pt_dist(p[3], c), r_left = pt_dist(p[7], c);
        pt_toward(p[1], c, r_right, &p[2]);
        pt_toward(p[5], c, r_right, &p[4]);
        pt_toward(p[1], c, r_left, &p[0]);
        pt_toward(p[5], c, r_left, &p[6]);
    } else {
        const double r_top = pt_dist(p[5], c), r_bottom = pt_dist(p[1], c);
        pt_toward(p[3], c, r_top, &p[4]);
        pt_toward(p[7], c, r_top, &p[6]);
        pt_toward(p[3], c, r_bottom, &p[2]);
        pt_toward(p[7], c, r_bottom, &p[0]);
    }
}

}  // namespace

// Corners are not handles of a fan, as they follow from the rays and radii. The centre can be
// picked only once a side has been bent, because p[9] holds nothing useful before that.
int deform_fan_pick(const DeformFrame& f, DPT q, double tol) {
    for (int i : {1, 3, 5, 7})
        if (pt_dist(f.p[i], q) < tol) return i;
    if (any_arc(f) && pt_dist(f.p[9], q) < tol) return 9;
    return -1;
}

int deform_fan_move(const DeformFrame& saved, int h, DPT q, DPT ref, int mods, DeformFrame* out) {
    *out = saved;
    const DPT* s = saved.p;
    if (h == 9) {
        if (!any_arc(saved)) return 0;
        // The centre slides on the bisector of the arcs; between the two
        // arcs it would turn the frame inside out.
        const bool arcs_bt = saved.kind[0] != 0;
        const int inner = arcs_bt ? 1 : 3, outer = arcs_bt ? 5 : 7;
        q = arcs_bt ? on_bisector(s[0], s[2], q) : on_bisector(s[2], s[4], q);
        if (on_seg(q, s[inner], s[outer]) != 0) return refuse(saved, out);
        // If the new centre lies on the other side of the inner arc's point, the arcs bulge the
        // other way and have to change direction.
        if (dot_sign(sub(s[inner], s[9]), sub(s[inner], q)) == -1) deform_flip_arcs(out);
        out->p[9] = q;
        // Given its saved place as target the side point does not turn; the call is made for its
        // last step, which puts the four corners on the rays from the new centre.
        fan_turn(out, arcs_bt ? 3 : 1, s[arcs_bt ? 3 : 1], 0);
        fan_side_points(out);
        return 1;
    }
    if (h < 1 || h > 7 || h % 2 == 0) return 0;
    const int k = h / 2;
    // Arc sides, and any side of a frame that is still straight, are bent or resized; the
    // remaining radial sides are turned.
    if (saved.kind[k] != 0 || !any_arc(saved)) {
        const DPT d = sub(on_bisector(s[side_start(k)], s[side_end(k)], q), ref);
        if (saved.kind[k] == 0) {
            // The order matters: bend_side stores the centre and the side's direction that
            // deform_fan_first_bend reads.
            if (bend_side(saved, out, k, d) == 0 || !deform_fan_first_bend(saved, out, h, d)) return refuse(saved, out);
        } else {
            if (!deform_fan_radius(saved, out, h, d)) return refuse(saved, out);
            if (mods && !deform_fan_radius(saved, out, opposite_side_point(h), (mods & DEFORM_SHIFT) ? DPT{-d.x, -d.y} : d))
                return refuse(saved, out);
        }
    } else {
        fan_turn(out, h, q, mods);
    }
    fan_side_points(out);
    return 1;
}

void deform_fan_map(const DeformFrame& f, bool persp, DEFORM_MAP* m) {
    arcframe_prepare_map(f, persp, m);
    m->subdivide_curves = true;
    const DPT* p = f.p;
    const int* kind = f.kind;
    int split = 0;
    // An arc sweeping a half turn or more makes the map use two halves: 1 splits it into left and
    // right, 2 into lower and upper. The table for the whole frame is filled in m->nodes either
    // way.
    if (kind[0] != 0 && arc_sweep(kind[0], p[0], p[2], p[9]) >= M_PI)
        split = 1;
    else if (kind[0] == 0 && kind[1] != 0 && arc_sweep(kind[1], p[2], p[4], p[9]) >= M_PI)
        split = 2;
    if (split == 0) return;
    // Two eight-point frames cut at the mid-sweep points of the long arcs,
    // their inner sides straight.
    auto half_arc = [&](int k, DPT a, DPT b) {
        // The chord's midpoint is the value kept if no mid-sweep point is found.
        DPT r = mid(a, b);
        arc_mid_pt(k, a, b, p[9], &r, nullptr);
        return r;
    };
    DeformFrame h[2] = {f, f};
    if (split == 1) {
        // The mid-sweep points of both arcs become corners of both halves, in the same ring order
        // as the whole frame. A 240 degree arc is thus carried by two of 120 degrees.
        const DPT left[8] = {p[0], half_arc(kind[0], p[0], p[1]), p[1], mid(p[1], p[5]),
                             p[5], half_arc(kind[2], p[5], p[6]), p[6], p[7]};
        const DPT right[8] = {p[1], half_arc(kind[0], p[1], p[2]), p[2], p[3],
                              p[4], half_arc(kind[2], p[4], p[5]), p[5], mid(p[5], p[1])};
        std::copy(left, left + 8, h[0].p);
        std::copy(right, right + 8, h[1].p);
        h[0].kind[1] = 0;
        h[1].kind[3] = 0;
    } else {
        const DPT lower[8] = {p[0], p[1], p[2], half_arc(kind[1], p[2], p[3]),
                              p[3], mid(p[3], p[7]), p[7], half_arc(kind[3], p[7], p[0])};
        const DPT upper[8] = {p[7], mid(p[7], p[3]), p[3], half_arc(kind[1], p[3], p[4]),
                              p[4], p[5], p[6], half_arc(kind[3], p[6], p[7])};
        std::copy(lower, lower + 8, h[0].p);
        std::copy(upper, upper + 8, h[1].p);
        h[0].kind[2] = 0;
        h[1].kind[0] = 0;
    }
    for (int i = 0; i < 2; ++i) {
        arcframe_nodes(h[i], m->split_nodes[i]);
        if (persp) persp_nodes(h[i].kind, m->split_nodes[i]);
    }
    // Set last, because arcframe_prepare_map reset it to 0.
    m->split = split;
}

// --- ellipse (modes 9 and 10) -------------------------------------------------------

void ellipse_frame_set(DeformFrame* f, DPT c, double rx, double ry) {
    f->p[0] = c;
    f->p[1] = DPT{c.x + rx, c.y};
    f->p[2] = DPT{c.x, c.y + ry};
    f->p[3] = DPT{c.x - rx, c.y};
    f->p[4] = DPT{c.x, c.y - ry};
}

DeformFrame ellipse_frame_init(const DeformBox& b, bool circle) {
    DeformFrame f{};
    double rx = (b.x1 - b.x0) / 2, ry = (b.y1 - b.y0) / 2;
    if (circle) {
        // A circle takes the larger half extent: a box of 10 by 4 gets radius 5.
        if (std::fabs(ry) > std::fabs(rx)) rx = ry;
        ry = rx;
    }
    ellipse_frame_set(&f, DPT{(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}, rx, ry);
    return f;
}

int ellipse_pick(const DeformFrame& f, DPT q, double tol) {
    for (int i = 0; i < 5; ++i)
        if (pt_dist(f.p[i], q) < tol) return i;
    return -1;
}

int ellipse_move(const DeformFrame& saved, int h, DPT q, bool circle, DeformFrame* out) {
    *out = saved;
    const DPT c0 = saved.p[0];
    DPT c = c0;
    // The radii are not stored but read back from points 1 and 2. Dragging the centre keeps them,
    // and dragging a rim point keeps the centre.
    double rx = saved.p[1].x - c0.x, ry = saved.p[2].y - c0.y;
    if (h == 0) {
        c = q;
    } else if (h == 1 || h == 3) {
        // The absolute value keeps the frame from being mirrored when the handle crosses the
        // centre.
        rx = std::fabs(q.x - c0.x);
        if (circle) ry = rx;
    } else if (h == 2 || h == 4) {
        ry = std::fabs(q.y - c0.y);
        if (circle) rx = ry;
    } else {
        return 0;
    }
    // Written as a negated comparison so that a NaN is refused as well as a radius near zero.
    if (!(std::fabs(rx) >= 1e-8) || !(std::fabs(ry) >= 1e-8)) return 0;
    ellipse_frame_set(out, c, rx, ry);
    return 1;
}

void ellipse_prepare_map(const DeformFrame& f, DEFORM_MAP* m) {
    m->kind = DEFORM_ELEMENT;
    m->node_count = 12;
    m->curve_mask = 0x0F;
    m->split = 0;
    m->subdivide_curves = false;
    PNODE loop{};
    make_unit_circle_pline(&loop);
    XFORM x, place{f.p[1].x - f.p[0].x, 0, 0, f.p[2].y - f.p[0].y, f.p[0].x, f.p[0].y};
    xform_identity(&x);
    xform_rotate(-2.356194490192345, &x);
    // The unit circle is turned by -135 degrees before it is stretched to the radii and moved;
    // turning it afterwards would tilt the ellipse.
    xform_concat(&x, &place);
    xform_pline(&loop, &x, 0);
    nodes_from_curve_loop(&loop, m->nodes);
    // loop itself lives on the stack, so only its segments are freed.
    pline_free_segs(&loop);
}

// --- wave (mode 11) -----------------------------------------------------------------

namespace {

struct WaveParams {
    double w, phase0, phase1, a_bl, a_br, a_tl, a_tr;
};

// Reads the wave from the handles. Point 15 gives the phase at the left edge, one full turn over
// the frame's width; point 16 gives the phase gained across the frame, two full turns at full
// width. The amplitudes are the heights of points 8-14 off their corners and may be negative. The
// width must not be 0, which wave_move ensures when a side is dragged.
WaveParams wave_params(const DPT* p) {
    WaveParams v;
    v.w = p[2].x - p[0].x;
    v.phase0 = 2 * GEOM_PI * (p[15].x - p[0].x) / v.w;
    v.phase1 = v.phase0 + 12.566370614359172 * (p[16].x - p[0].x) / v.w;
    v.a_bl = p[0].y - p[8].y;
    v.a_br = p[2].y - p[10].y;
    v.a_tl = p[14].y - p[6].y;
    v.a_tr = p[12].y - p[4].y;
    return v;
}

}  // namespace

// Adds a sine to the straight edge a-b, with amplitude and phase both running linearly along it.
// From (0, 0) to (8, 0) with amplitude 2 and phase 0 to one full turn, t = 1/4 gives (2, 2).
DPT wave_point(DPT a, DPT b, double amp_a, double amp_b, double phase0, double phase1, double t) {
    return DPT{a.x + (b.x - a.x) * t,
               a.y + (b.y - a.y) * t + (amp_a + (amp_b - amp_a) * t) * std::sin(phase0 + (phase1 - phase0) * t)};
}

namespace {

// The 12-node table of a wave element: bottom edge a-b and top edge ta-tb
// sampled at the thirds, straight sides at the thirds.  amp: bottom left,
// bottom right, top left, top right.
void wave_element(DPT a, DPT b, DPT ta, DPT tb, const double amp[4], double phase0, double phase1, DPT out[12]) {
    for (int i = 0; i < 4; ++i) {
        const double t = i / 3.0;
        out[i] = wave_point(a, b, amp[0], amp[1], phase0, phase1, t);
        // The top edge is computed left to right but stored from node 9 down to 6, as the ring
        // runs back along it.
        out[9 - i] = wave_point(ta, tb, amp[2], amp[3], phase0, phase1, t);
    }
    out[4] = mid_at(out[3], out[6], 1.0 / 3);
    out[5] = mid_at(out[3], out[6], 2.0 / 3);
    out[10] = mid_at(out[9], out[0], 1.0 / 3);
    out[11] = mid_at(out[9], out[0], 2.0 / 3);
}

}  // namespace

void wave_midpoints(DeformFrame* f) {
    DPT* p = f->p;
    p[1] = mid(p[0], p[2]);
    p[3] = mid(p[2], p[4]);
    p[5] = mid(p[4], p[6]);
    p[7] = mid(p[6], p[0]);
    p[9] = mid(p[8], p[10]);
    p[13] = mid(p[12], p[14]);
}

DeformFrame wave_frame_init(const DeformBox& b) {
    DeformFrame f{};
    DPT* p = f.p;
    const double h = b.y1 - b.y0;
    box_corners(b, 2, p);
    p[8] = DPT{b.x0, b.y0 - h / 4};
    p[10] = DPT{b.x1, b.y0 - h / 4};
    p[12] = DPT{b.x1, b.y1 + h / 4};
    p[14] = DPT{b.x0, b.y1 + h / 4};
    // Has to run before point 16 is set, which takes its x from p[1]. With 16 at the middle and 15
    // at the left edge the frame starts with one full wave from phase 0.
    wave_midpoints(&f);
    p[15] = DPT{b.x0, b.y0 - h / 2};
    p[16] = DPT{p[1].x, b.y0 - h / 2};
    return f;
}

int wave_pick(const DeformFrame& f, DPT q, double tol) {
    int first = -1;
    for (int i = 0; i <= 16; ++i) {
        if (i == 11 || !(pt_dist(f.p[i], q) < tol)) continue;
        // When two handles overlap the later one wins. An amplitude point pulled down onto its
        // corner can therefore still be picked and pulled out again.
        if (first >= 0) return i;
        first = i;
    }
    return first;
}

namespace {

// The amplitude point of each corner.
int amp_of(int corner) { return corner + 8; }
// The other corner of the same vertical side.
int vertical_partner(int corner) { return corner == 0 ? 6 : corner == 6 ? 0 : corner == 2 ? 4 : 2; }

void wave_corner(const DPT* s, DPT* p, int k, double dy, int mods) {
    p[k].y = s[k].y + dy;
    // The amplitude point moves with its corner, so the amplitude itself does not change.
    p[amp_of(k)].y = s[amp_of(k)].y + dy;
    if (!mods) return;
    const double d2 = (mods & DEFORM_CTRL) ? dy : -dy;
    const int o = vertical_partner(k);
    p[o].y = s[o].y + d2;
    p[amp_of(o)].y = s[amp_of(o)].y + d2;
}

}  // namespace

int wave_move(const DeformFrame& saved, int h, DPT q, int mods, DeformFrame* out) {
    *out = saved;
    const DPT* s = saved.p;
    DPT* p = out->p;
    switch (h) {
    case 0:
    case 2:
    case 4:
    case 6: wave_corner(s, p, h, q.y - s[h].y, mods); break;
    case 1:
    case 5: {
        const double dy = q.y - s[h].y;
        const int a = h == 1 ? 0 : 4, b = h == 1 ? 2 : 6;
        // With a modifier each corner also moves its partner on the same vertical side, so
        // together the two calls shift the whole opposite edge.
        wave_corner(s, p, a, dy, mods);
        wave_corner(s, p, b, dy, mods);
        break;
    }
    case 3:
    case 7: {
        const double dx = q.x - s[h].x;
        // Refuses a width of 0.0001 or less, because the phases are computed by dividing by it.
        if (h == 3 ? s[3].x + dx <= s[0].x + 0.0001 : s[2].x - 0.0001 <= s[7].x + dx) return 0;
        const int moved[2][4] = {{2, 4, 10, 12}, {0, 6, 8, 14}};
        for (int i : moved[h == 3 ? 0 : 1]) p[i].x = s[i].x + dx;
        const double w0 = s[2].x - s[0].x, w1 = p[2].x - p[0].x;
        // The phase handles keep their share of the width, so the wave stretches with the frame.
        // If the width grows from 8 to 16, a handle 2 from the left edge goes to 4.
        for (int i : {15, 16}) p[i].x = p[0].x + (s[i].x - s[0].x) / w0 * w1;
        break;
    }
    case 8:
    case 10:
    case 12:
    case 14: {
        const double dy = q.y - s[h].y;
        p[h].y = q.y;
        if (mods) {
            const int o = h == 8 ? 14 : h == 14 ? 8 : h == 10 ? 12 : 10;
            p[o].y = s[o].y + ((mods & DEFORM_SHIFT) ? -dy : dy);
        }
        break;
    }
    case 9:
    case 13: {
        const double dy = q.y - s[h].y;
        const int row[2][3] = {{8, 9, 10}, {12, 13, 14}};
        const int r = h == 9 ? 0 : 1;
        for (int i : row[r]) p[i].y = s[i].y + dy;
        if (mods) {
            const double d2 = (mods & DEFORM_SHIFT) ? -dy : dy;
            for (int i : row[1 - r]) p[i].y = s[i].y + d2;
        }
        break;
    }
    case 15: {
        double x = q.x;
        const double w = s[2].x - s[0].x;
        if (x < s[0].x) {
            x = s[0].x;
        } else if (x > s[2].x) {
            x = s[2].x;
        } else if (mods & DEFORM_CTRL) {
            // With Ctrl the phase goes in steps of a 24th of the width, 15 degrees each. At width
            // 24 an offset of 5.2 gives 5 and one of 5.9 gives 6.
            x = s[0].x + w * std::floor(24.5 * (x - s[0].x) / w) * 0.041666666666666664;
        }
        p[15].x = x;
        break;
    }
    case 16: {
        double x = q.x;
        // The lower bound, a sixteenth of the width, leaves at least an eighth of a wave across
        // the frame.
        const double lo = s[6].x + 0.0625 * (s[4].x - s[6].x), w = s[2].x - s[0].x;
        if (x < lo) {
            x = lo;
        } else if (x > s[4].x) {
            x = s[4].x;
        } else if (mods & DEFORM_CTRL) {
            // Steps of a 48th of the width, again 15 degrees, as the whole width stands for two
            // turns here.
            x = s[0].x + w * std::floor(48.5 * (x - s[0].x) / w) * 0.020833333333333332;
        }
        p[16].x = x;
        break;
    }
    default: return 0;
    }
    wave_midpoints(out);
    return 1;
}

int wave_outline(const DeformFrame& f, DPT out[51]) {
    const DPT* p = f.p;
    const WaveParams v = wave_params(p);
    for (int i = 0; i <= 24; ++i) {
        out[i] = wave_point(p[0], p[2], v.a_bl, v.a_br, v.phase0, v.phase1, i / 24.0);
        // The top edge is walked right to left, so that the 25 points of each edge and the
        // repeated first point form a closed outline.
        out[25 + i] = wave_point(p[6], p[4], v.a_tl, v.a_tr, v.phase0, v.phase1, 1 - i / 24.0);
    }
    out[50] = out[0];
    return 51;
}

void wave_prepare_map(const DeformFrame& f, DEFORM_MAP* m) {
    const DPT* p = f.p;
    const WaveParams v = wave_params(p);
    m->kind = DEFORM_ELEMENT;
    m->node_count = 12;
    // Bits 0 and 2: the bottom and top edges are curves, the upright sides straight.
    m->curve_mask = 5;
    m->subdivide_curves = true;
    const double all[4] = {v.a_bl, v.a_br, v.a_tl, v.a_tr};
    wave_element(p[0], p[2], p[6], p[4], all, v.phase0, v.phase1, m->nodes);
    m->split = 0;
    // Beyond a third of the width the phase gains more than 240 degrees, which puts the nodes at
    // the thirds over 80 degrees apart. The frame is then carried by a left and a right half.
    if (p[16].x - p[0].x > v.w * 0.3333333333333333) {
        m->split = 1;
        const DPT mb = mid(p[0], p[2]), mt = mid(p[6], p[4]);
        // Both halves use the mean phase and mean amplitudes at the middle, so they compute the
        // same end nodes there and join without a gap.
        const double half = (v.phase0 + v.phase1) / 2;
        const double left[4] = {v.a_bl, (v.a_bl + v.a_br) / 2, v.a_tl, (v.a_tl + v.a_tr) / 2};
        const double right[4] = {left[1], v.a_br, left[3], v.a_tr};
        wave_element(p[0], mb, p[6], mt, left, v.phase0, half, m->split_nodes[0]);
        wave_element(mb, p[2], mt, p[4], right, half, v.phase1, m->split_nodes[1]);
    }
}
