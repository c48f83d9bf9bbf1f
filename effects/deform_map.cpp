/*
 * Moves points and whole entities from a source box into a deformed frame. A point is scaled to
 * box coordinates and then placed either by a weighted sum of 4 or 12 frame nodes or, in
 * perspective, by crossing two lines. Entities pass through map_entity, where arcs, circles and
 * lines that would bend are first rewritten as cubics in temporary polylines, whose end and
 * control points are then mapped one by one. The map must be filled in beforehand: its kind before
 * deform_set_box, its nodes before deform_perspective_prepare. Mapping itself does not change it.
 */
#include "effects/deform_map.h"

#include <cmath>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/transform.h"

namespace {

constexpr double kThird = 1.0 / 3.0;
constexpr double kTwoThirds = 2.0 / 3.0;
// A bent line longer than this (in the 2 x 2 box) is cut into pieces.
constexpr double kLongLine = 0.3833333333333333;
// Cubics with a longer chord are halved, twice above the second bound.
constexpr double kHalveOnce = 0.575;
constexpr double kHalveTwice = 1.15;
// Pieces per radian of an arc: one per started 1.618 rad.
constexpr double kPiecesPerRad = 0.6180774489005643;

DPT lerp(DPT a, DPT b, double t) { return DPT{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Measures in units of the box sizes, so the piece bounds above do not depend on the drawing's
// scale: 50 along x with box_hx 100 gives 0.5.
double norm_len(const DEFORM_MAP& m, DPT s, DPT e) { return std::hypot((s.x - e.x) / m.box_hx, (s.y - e.y) / m.box_hy); }

DPT mapped(const DEFORM_MAP& m, DPT p) {
    deform_map_point(m, &p);
    return p;
}

// Accepts null, because callers pass the result of a segment creation or the last segment of a
// possibly empty polyline straight in. Flags outside the joint mask are kept.
void set_joint(ENODE* seg, uint32_t kind) {
    if (seg) seg->flags = (seg->flags & ~EF_NODE_KIND_MASK) | (kind & EF_NODE_KIND_MASK);
}
constexpr uint32_t kSmooth = 0x40;

// How a line of the frame's shapes is treated: 0 kept straight, else the
// number of cubic pieces it becomes (1: the line becomes one cubic).
int line_pieces(const DEFORM_MAP& m, DPT s, DPT e) {
    if (m.node_count == 4 || m.curve_mask == 0) return 0;
    // A horizontal line stays straight unless mask bit 1 or 4 is set, a vertical one unless bit 2
    // or 8 is set. A slanted line meets both conditions, so a single set bit is enough to bend it.
    const bool across_x = (m.curve_mask & 5) != 0 || std::fabs(s.y - e.y) >= 1e-4;
    const bool across_y = (m.curve_mask & 10) != 0 || std::fabs(s.x - e.x) >= 1e-4;
    if (!across_x || !across_y) return 0;
    const double len = norm_len(m, s, e);
    // Works out as 1 + trunc(3 * len - 0.5): length 1 gives 3 pieces, length 2 gives 6. Just above
    // kLongLine the result is still 1.
    if (len > kLongLine) return 1 - static_cast<int>(std::trunc((len - 1.0 / 6.0) * -3.0));
    return 1;
}

// The depth counts halvings, not pieces: depth 1 gives two cubics, depth 2 gives four.
int halving_depth(const DEFORM_MAP& m, bool subdiv, DPT s, DPT e) {
    if (!subdiv) return 0;
    const double chord = norm_len(m, s, e);
    if (chord > kHalveTwice) return 2;
    if (chord > kHalveOnce) return 1;
    return 0;
}

PNODE* temp_pline(DPT start) { return new_pline(nullptr, start, start); }

void map_pline_segs(const DEFORM_MAP& m, const PNODE* src, PNODE* out, bool subdiv);

// A mapped cubic segment from the unmapped start s appended to out.
void append_cubic(const DEFORM_MAP& m, DPT s, DPT e, DPT c1, DPT c2, uint32_t joint, PNODE* out, bool subdiv) {
    const int depth = halving_depth(m, subdiv, s, e);
    if (depth > 0) {
        PNODE* t = temp_pline(s);
        if (!t) return;
        subdivide_cubic(s, e, c1, c2, depth, t);
        // The cut ends where the uncut segment ended, so its last piece takes over the source
        // joint; subdivide_cubic has marked the inner ones.
        set_joint(t->segs.last, joint);
        // Passing false keeps the pieces from being measured and halved again, which ends the
        // recursion.
        map_pline_segs(m, t, out, false);
        free_enode(t);
        return;
    }
    // The control points are mapped like ordinary points. Under a bending map this only
    // approximates the true image of the curve, which is why long cubics are halved first.
    set_joint(CREAT_SET_PBEZ4(out, mapped(m, e), mapped(m, c1), mapped(m, c2)), joint);
}

void map_pline_segs(const DEFORM_MAP& m, const PNODE* src, PNODE* out, bool subdiv) {
    DPT start = src->sp;
    // Sets the start only while out is empty; nested calls that bring in the pieces of a later
    // segment append to what is there.
    if (out->segs.no == 0) {
        out->sp = mapped(m, start);
        out->ep = out->sp;
    }
    const ENODE* s = src->segs.first;
    for (int i = 0; s && i < src->segs.no; ++i, s = s->next) {
        // A segment stores its end but not its start, so the unmapped end is carried along as the
        // next start. Taking the start from out would give a point that is already mapped.
        const DPT end = as_seg(s)->ep;
        const uint32_t joint = s->flags & EF_NODE_KIND_MASK;
        auto sink = seg_sink(
            [&](DPT sp, DPT ep) {
                const int n = line_pieces(m, sp, ep);
                if (n == 0) {
                    set_joint(CREAT_SET_PLINE(out, mapped(m, ep)), joint);
                } else if (n > 1) {
                    PNODE* t = temp_pline(sp);
                    if (t) {
                        line_to_cubics(sp, ep, n, t);
                        set_joint(t->segs.last, joint);
                        // The pieces arrive here as cubics with halving off, so each is mapped
                        // once and goes straight to append_cubic's last step.
                        map_pline_segs(m, t, out, false);
                        free_enode(t);
                    }
                } else {
                    append_cubic(m, sp, ep, lerp(sp, ep, kThird), lerp(sp, ep, kTwoThirds), joint, out, subdiv);
                }
            },
            [&](int type, DPT sp, DPT ep, DPT cp) {
                PNODE* t = temp_pline(sp);
                if (t) {
                    arc_to_cubics(type, sp, ep, cp, t);
                    set_joint(t->segs.last, joint);
                    // Unlike the line pieces, arc pieces keep subdiv: their number depends on the
                    // angle alone, so a piece of a large arc can still be too long.
                    map_pline_segs(m, t, out, subdiv);
                    free_enode(t);
                }
            },
            [&](DPT sp, DPT ep, DPT cp) {
                DPT c1, c2;
                bezier3_to_bezier4(sp, ep, cp, &c1, &c2);
                append_cubic(m, sp, ep, c1, c2, joint, out, subdiv);
            },
            [&](DPT sp, DPT ep, DPT cp, DPT cp2) { append_cubic(m, sp, ep, cp, cp2, joint, out, subdiv); });
        entity_ops(s->type).trace(s, start, sink);
        start = end;
    }
}

// A new polyline in out with the attributes of src (a source entity),
// holding the mapped segments of the polyline p.
PNODE* map_into_pline(const DEFORM_MAP& m, const ENODE* src, int16_t fill, const PNODE* p, EHEAD* out, bool subdiv) {
    const DPT ms = mapped(m, p->sp);
    PNODE* np = new_pline(out, ms, ms);
    if (!np) return nullptr;
    copy_attribs(np, src);
    // The fill comes from the caller because src need not be a polyline: lines, arcs and curves
    // pass -1, circles and polylines their own value.
    np->fill = fill;
    map_pline_segs(m, p, np, subdiv);
    // Measured last, once the segments are in place.
    measure_entity(np);
    return np;
}

int map_entity(const DEFORM_MAP& m, const ENODE* e, EHEAD* out, bool subdiv);

// An entity that keeps its type, with its points moved.
void add_moved(const DEFORM_MAP& m, SNODE c, int npts, EHEAD* out) {
    // The order matters for npts: 1 moves just sp, 2 both ends, 4 the control points as well. The
    // copy c was taken by value, so the source entity stays as it was.
    DPT* pts[4] = {&c.sp, &c.ep, &c.cp, &c.cp2};
    for (int i = 0; i < npts; ++i) deform_map_point(m, pts[i]);
    copy_enode(out, &c);
}

// A short cubic stays a single entity; one that needs halving becomes a polyline with the
// attributes of c.
void map_cubic_entity(const DEFORM_MAP& m, SNODE c, EHEAD* out, bool subdiv) {
    const int depth = halving_depth(m, subdiv, c.sp, c.ep);
    if (depth > 0) {
        PNODE* t = temp_pline(c.sp);
        if (!t) return;
        subdivide_cubic(c.sp, c.ep, c.cp, c.cp2, depth, t);
        map_into_pline(m, &c, -1, t, out, false);
        free_enode(t);
        return;
    }
    add_moved(m, c, 4, out);
}

int map_entity(const DEFORM_MAP& m, const ENODE* e, EHEAD* out, bool subdiv) {
    if (!e) return 0;
    // Lines and arcs by the curves that follow them, curves as four-point
    // curves; each in pieces where the map bends it.
    auto sink = seg_sink(
        [&](DPT, DPT) {
            // Copying the whole node keeps the entity's other fields while its type and points are
            // replaced.
            SNODE c = *as_seg(e);
            const int n = line_pieces(m, c.sp, c.ep);
            if (n == 0) {
                add_moved(m, c, 2, out);
            } else if (n > 1) {
                PNODE* t = temp_pline(c.sp);
                if (t) {
                    line_to_cubics(c.sp, c.ep, n, t);
                    map_into_pline(m, e, -1, t, out, false);
                    free_enode(t);
                }
            } else {
                // Control points at the thirds describe the same straight line, which the map can
                // then bend. One piece means a length of at most about 0.5, below kHalveOnce, so
                // no halving follows.
                c.type = ET_BEZIER4;
                c.cp = lerp(c.sp, c.ep, kThird);
                c.cp2 = lerp(c.sp, c.ep, kTwoThirds);
                map_cubic_entity(m, c, out, subdiv);
            }
        },
        [&](int type, DPT sp, DPT ep, DPT cp) {
            PNODE* t = temp_pline(sp);
            if (!t) return;
            arc_to_cubics(type, sp, ep, cp, t);
            // An arc with a radius below 1e-8 yields no cubics; the test keeps an empty polyline
            // out of the result.
            if (t->segs.no > 0) map_into_pline(m, e, -1, t, out, subdiv);
            free_enode(t);
        },
        [&](DPT, DPT, DPT) {
            SNODE c = *as_seg(e);
            DPT c1, c2;
            bezier3_to_bezier4(c.sp, c.ep, c.cp, &c1, &c2);
            c.type = ET_BEZIER4;
            c.cp = c1;
            c.cp2 = c2;
            map_cubic_entity(m, c, out, subdiv);
        },
        [&](DPT, DPT, DPT, DPT) { map_cubic_entity(m, *as_seg(e), out, subdiv); });
    // A 1 means the entity was handled, not that something was added to out.
    if (trace_entity(e, sink)) return 1;
    switch (e->type) {
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        PNODE* t = temp_pline(c->cp);
        if (!t) return 1;
        circle_to_cubics(c->cp, c->rad, t);
        if (t->segs.no > 0) map_into_pline(m, e, c->fill, t, out, subdiv);
        free_enode(t);
        return 1;
    }
    case ET_POINT: add_moved(m, *as_seg(e), 1, out); return 1;
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        map_into_pline(m, e, p->fill, p, out, subdiv);
        return 1;
    }
    // Other types are copied unmoved.
    default: copy_enode(out, e); return 1;
    }
}

}  // namespace

// --- points ----------------------------------------------------------------------

void deform_set_box(DEFORM_MAP* m, const DeformBox& b) {
    // Perspective measures from the lower corner in full sizes, giving 0 to 1 across the box; the
    // node elements measure from the centre in half sizes, giving -1 to 1. Both sizes are later
    // divisors and must not be zero.
    if (m->kind == DEFORM_PERSPECTIVE) {
        m->box_cx = b.x0;
        m->box_cy = b.y0;
        m->box_hx = b.x1 - b.x0;
        m->box_hy = b.y1 - b.y0;
    } else {
        m->box_cx = (b.x0 + b.x1) / 2;
        m->box_cy = (b.y0 + b.y1) / 2;
        m->box_hx = (b.x1 - b.x0) / 2;
        m->box_hy = (b.y1 - b.y0) / 2;
    }
}

void deform_perspective_prepare(DEFORM_MAP* m) {
    const DPT* p = m->nodes;
    // Nodes 0 to 3 run round the frame, so 0-1 faces 3-2 and 0-3 faces 1-2. Parallel sides have no
    // crossing, and the cleared flag makes map_perspective use the side's direction instead.
    m->vp_bt_valid = line_line_cross_pts(p[0], p[1], p[3], p[2], &m->vp_bt) != 0;
    m->vp_lr_valid = line_line_cross_pts(p[0], p[3], p[1], p[2], &m->vp_lr) != 0;
}

// Each weight is 1 at its own corner and 0 at the other three, and the four add up to 1. At the
// centre each is 0.25.
void shape_fn_bilinear4(double xi, double eta, double w[4]) {
    w[0] = (1 - xi) * (1 - eta) * 0.25;
    w[1] = (1 + xi) * (1 - eta) * 0.25;
    w[2] = (1 + xi) * (1 + eta) * 0.25;
    w[3] = (1 - xi) * (1 + eta) * 0.25;
}

// Corners are nodes 0, 3, 6 and 9, with the side nodes at plus and minus one third between them,
// counter-clockwise from (-1, -1). Each weight is 1 at its own node and 0 at the others: at (-1,
// -1) f is 8 and w[0] = 2 * 2 * 8 / 32 = 1, while at (-1/3, -1) f is 0 and w[1] = 0.25 * 2 * 2 =
// 1.
void shape_fn_serendipity12(double xi, double eta, double w[12]) {
    const double f = 9 * (xi * xi + eta * eta) - 10;
    w[0] = (1 - xi) * (1 - eta) * f * 0.03125;
    w[3] = (1 + xi) * (1 - eta) * f * 0.03125;
    w[6] = (1 + xi) * (1 + eta) * f * 0.03125;
    w[9] = (1 - xi) * (1 + eta) * f * 0.03125;
    const double sx = (1 - xi * xi) * 0.28125, sy = (1 - eta * eta) * 0.28125;
    w[1] = sx * (1 - 3 * xi) * (1 - eta);
    w[2] = sx * (1 + 3 * xi) * (1 - eta);
    w[4] = sy * (1 - 3 * eta) * (1 + xi);
    w[5] = sy * (1 + 3 * eta) * (1 + xi);
    w[7] = sx * (1 + 3 * xi) * (1 + eta);
    w[8] = sx * (1 - 3 * xi) * (1 + eta);
    w[10] = sy * (1 + 3 * eta) * (1 - xi);
    w[11] = sy * (1 - 3 * eta) * (1 - xi);
}

DPT deform_eval_nodes(const DEFORM_MAP& m, double xi, double eta, const DPT* table) {
    double w[12];
    // A node_count other than 12 is treated as 4, so table needs at least that many points.
    const int n = m.node_count == 12 ? 12 : 4;
    if (n == 12)
        shape_fn_serendipity12(xi, eta, w);
    else
        shape_fn_bilinear4(xi, eta, w);
    DPT r{0, 0};
    for (int i = 0; i < n; ++i) {
        r.x += w[i] * table[i].x;
        r.y += w[i] * table[i].y;
    }
    return r;
}

namespace {

// The point dividing A -> B at t in the perspective with vanishing point V
// of the line (t measured from A).
DPT persp_point(DPT a, DPT b, double t, const DPT* v) {
    double k = t;
    if (v) {
        const DPT l = lerp(a, b, 1 - t);
        const double dl = pt_dist(*v, l);
        // Both ends stay fixed and the points between crowd toward v. With a at 0, b at 1, v at 3
        // and t = 0.5, l is 0.5 and k = 1 - 0.5 * 2 / 1 / 2.5 = 0.6.
        if (dl > 0) k = 1 - pt_dist(a, l) * pt_dist(*v, b) / pt_dist(a, b) / dl;
    }
    return lerp(a, b, k);
}

void map_perspective(const DEFORM_MAP& m, DPT* p) {
    const double s = (p->x - m.box_cx) / m.box_hx;
    const double t = (p->y - m.box_cy) / m.box_hy;
    const DPT* q = m.nodes;
    // b lies on side 0-1 and e on side 0-3. The result is where the line from b toward the left
    // and right sides' vanishing point meets the line from e toward the other one.
    const DPT b = persp_point(q[0], q[1], s, m.vp_bt_valid ? &m.vp_bt : nullptr);
    const DPT e = persp_point(q[0], q[3], t, m.vp_lr_valid ? &m.vp_lr : nullptr);
    LINE_EQ l1, l2;
    const bool ok1 = m.vp_lr_valid ? line_eq(b, m.vp_lr, &l1) != 0
                                   : line_eq_dir(b.x, b.y, q[3].x - q[0].x, q[3].y - q[0].y, &l1) != 0;
    const bool ok2 = m.vp_bt_valid ? line_eq(e, m.vp_bt, &l2) != 0
                                   : line_eq_dir(e.x, e.y, q[1].x - q[0].x, q[1].y - q[0].y, &l2) != 0;
    DPT x;
    // When a line cannot be formed or the two do not cross, the point keeps its source position.
    if (ok1 && ok2 && line_line_cross(l1, l2, &x)) *p = x;
}

}  // namespace

void deform_map_point(const DEFORM_MAP& m, DPT* p) {
    if (m.kind == DEFORM_PERSPECTIVE) {
        map_perspective(m, p);
        return;
    }
    double xi, eta;
    const DPT* table = m.nodes;
    if (m.kind == DEFORM_SIX_SIDES) {
        if (m.split == 2) {
            xi = (p->x - m.box_cx) / m.box_hx;
            // A point exactly on the split line belongs to the first half. Each half has its own
            // centre and half size, so it spans -1 to 1 by itself.
            const bool low = p->y <= m.split_at;
            eta = low ? (p->y - m.half1_c) / m.half1_h : (p->y - m.half2_c) / m.half2_h;
            table = m.split_nodes[low ? 0 : 1];
        } else {
            const bool left = p->x <= m.split_at;
            xi = left ? (p->x - m.half1_c) / m.half1_h : (p->x - m.half2_c) / m.half2_h;
            eta = (p->y - m.box_cy) / m.box_hy;
            table = m.split_nodes[left ? 0 : 1];
        }
        *p = deform_eval_nodes(m, xi, eta, table);
        return;
    }
    xi = (p->x - m.box_cx) / m.box_hx;
    eta = (p->y - m.box_cy) / m.box_hy;
    // Bit 1 halves the box in x, bit 2 in y, and each half is stretched back to -1 to 1: xi 0.5
    // becomes 0, the middle of the right half, and xi 0 becomes 1, the right edge of the left
    // half.
    if (m.split != 0) {
        int index = 0;
        if (m.split & 1) {
            if (xi > 0) {
                xi = 2 * xi - 1;
                index = 1;
            } else {
                xi = 2 * xi + 1;
            }
        }
        if (m.split & 2) {
            if (eta > 0) {
                eta = 2 * eta - 1;
                // With both splits the tables run lower left, lower right, upper left, upper
                // right; with the y split alone the upper half is table 1.
                index += (m.split & 1) ? 2 : 1;
            } else {
                eta = 2 * eta + 1;
            }
        }
        table = m.split_nodes[index];
    }
    *p = deform_eval_nodes(m, xi, eta, table);
}

// Reads up to four segments as the four sides. With fewer, the remaining entries of out stay
// untouched. The end of the fourth segment is not stored, since the loop is taken to close on
// out[0].
void nodes_from_curve_loop(const PNODE* p, DPT out[12]) {
    if (!p) return;
    DPT start = p->sp;
    const ENODE* s = p->segs.first;
    for (int k = 0; s && k < 4 && k < p->segs.no; ++k, s = s->next) {
        const SNODE* g = as_seg(s);
        // This default makes a segment that is not a curve a straight side with evenly spaced
        // nodes.
        DPT c1 = lerp(start, g->ep, kThird), c2 = lerp(start, g->ep, kTwoThirds);
        if (s->type == ET_BEZIER4) {
            c1 = g->cp;
            c2 = g->cp2;
        } else if (s->type == ET_BEZIER3) {
            bezier3_to_bezier4(start, g->ep, g->cp, &c1, &c2);
        }
        // Power basis: P(t) = a t^3 + b t^2 + c t + S.
        const double cx = 3 * (c1.x - start.x), cy = 3 * (c1.y - start.y);
        const double bx = 3 * (c2.x - c1.x) - cx, by = 3 * (c2.y - c1.y) - cy;
        const double ax = g->ep.x - start.x - cx - bx, ay = g->ep.y - start.y - cy - by;
        auto at = [&](double t) { return DPT{((ax * t + bx) * t + cx) * t + start.x, ((ay * t + by) * t + cy) * t + start.y}; };
        out[3 * k] = start;
        // The nodes are points on the curve at parameters 1/3 and 2/3, not its control points,
        // because the 12-node element passes through its nodes.
        out[3 * k + 1] = at(kThird);
        out[3 * k + 2] = at(kTwoThirds);
        start = g->ep;
    }
}

void nodes12_from_corners(const DPT c[4], DPT out[12]) {
    for (int k = 0; k < 4; ++k) {
        const DPT a = c[k], b = c[(k + 1) % 4];
        out[3 * k] = a;
        out[3 * k + 1] = lerp(a, b, kThird);
        out[3 * k + 2] = lerp(a, b, kTwoThirds);
    }
}

// --- entities ----------------------------------------------------------------------

int arc_piece_ctrl(DPT start, DPT end, DPT centre, DPT* c1, DPT* c2) {
    const double r = pt_dist(start, centre);
    if (r < 1e-8 || pt_dist(end, centre) < 1e-8) return 0;
    const double ux = (start.x - centre.x) / r, uy = (start.y - centre.y) / r;
    const double vx = (end.x - centre.x) / r, vy = (end.y - centre.y) / r;
    // The angle is unsigned and at most half a turn, so a longer arc would be taken the short way
    // round. arc_to_cubics keeps its pieces below 1.618 rad.
    const double phi = std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy);
    // The usual handle length for a circular arc: a quarter of radius 1 gives 4/3 * tan(22.5
    // degrees), about 0.5523.
    const double h = 4.0 / 3.0 * r * std::tan(phi / 4);
    // Tangents at both ends, each pointing toward the other end.
    DPT ts{-uy, ux}, te{-vy, vx};
    // Turning the tangent by the chord makes the same code serve both arc directions.
    if (ts.x * (end.x - start.x) + ts.y * (end.y - start.y) < 0) ts = DPT{uy, -ux};
    if (te.x * (start.x - end.x) + te.y * (start.y - end.y) < 0) te = DPT{vy, -vx};
    *c1 = DPT{start.x + h * ts.x, start.y + h * ts.y};
    *c2 = DPT{end.x + h * te.x, end.y + h * te.y};
    return 1;
}

int arc_to_cubics(int type, DPT start, DPT end, DPT centre, PNODE* out) {
    const double r = pt_dist(start, centre);
    if (r < 1e-8) return 0;
    // An end at the centre has no direction. Like a tiny radius, this returns 0 with nothing
    // added, so callers look at the segment count.
    if (std::fabs(end.x - centre.x) < 1e-8 && std::fabs(end.y - centre.y) < 1e-8) return 0;
    double a0 = std::atan2(start.y - centre.y, start.x - centre.x);
    double a1 = std::atan2(end.y - centre.y, end.x - centre.x);
    if (type == ET_ARC_CW) {
        // Clockwise must give a negative sweep, counter-clockwise a positive one. Equal angles
        // become a full turn, which circle_to_cubics relies on.
        if (a0 <= a1) a0 += GEOM_2PI;
    } else if (a1 <= a0) {
        a1 += GEOM_2PI;
    }
    const double sweep = a1 - a0;
    // A quarter circle stays one piece (0.97 truncates to 0), a half circle becomes two, and a
    // full circle four (3.88 truncates to 3).
    const int pieces = static_cast<int>(std::trunc(std::fabs(sweep) * kPiecesPerRad)) + 1;
    const double step = sweep / pieces;
    if (out->segs.no == 0) {
        out->sp = start;
        out->ep = start;
    }
    DPT from = start;
    for (int i = 1; i <= pieces; ++i) {
        const double a = a0 + step * i;
        // The last piece ends on the given end itself, so rounding in cos and sin leaves no gap
        // before the next segment.
        const DPT to = i == pieces ? end : DPT{centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
        DPT c1, c2;
        if (!arc_piece_ctrl(from, to, centre, &c1, &c2)) return -1;
        SNODE* s = CREAT_SET_PBEZ4(out, to, c1, c2);
        if (!s) return 1;
        // The last joint is left to the caller, who knows what follows.
        if (i < pieces) set_joint(s, kSmooth);
        from = to;
    }
    return 0;
}

int circle_to_cubics(DPT centre, double r, PNODE* out) {
    const DPT p{centre.x + r, centre.y};
    const int before = out->segs.no;
    arc_to_cubics(ET_ARC_CCW, p, p, centre, out);
    // On a closed circle the last joint meets the first piece, so it is smooth too.
    if (out->segs.no > before) set_joint(out->segs.last, kSmooth);
    return out->segs.no - before;
}

int line_to_cubics(DPT start, DPT end, int n, PNODE* out) {
    if (n < 1) n = 1;
    if (out->segs.no == 0) {
        out->sp = start;
        out->ep = start;
    }
    DPT from = start;
    for (int i = 1; i <= n; ++i) {
        const DPT to = i == n ? end : lerp(start, end, static_cast<double>(i) / n);
        // Controls at the thirds keep each piece straight until its points are mapped.
        SNODE* s = CREAT_SET_PBEZ4(out, to, lerp(from, to, kThird), lerp(from, to, kTwoThirds));
        if (!s) return 1;
        if (i < n) set_joint(s, kSmooth);
        from = to;
    }
    return 0;
}

// Halves the cubic at its middle parameter by repeated midpoints, which leaves its shape
// unchanged, and appends 2 to the power depth pieces in order. Returns 1, or -1 as soon as a
// segment cannot be created.
int subdivide_cubic(DPT start, DPT end, DPT c1, DPT c2, int depth, PNODE* out) {
    if (depth < 1) {
        if (out->segs.no == 0) {
            out->sp = start;
            out->ep = start;
        }
        return CREAT_SET_PBEZ4(out, end, c1, c2) ? 1 : -1;
    }
    const DPT m01 = lerp(start, c1, 0.5), m12 = lerp(c1, c2, 0.5), m23 = lerp(c2, end, 0.5);
    const DPT a = lerp(m01, m12, 0.5), b = lerp(m12, m23, 0.5);
    const DPT mid = lerp(a, b, 0.5);
    if (subdivide_cubic(start, mid, m01, a, depth - 1, out) < 0) return -1;
    // Must come between the two calls, while the last segment is still the one ending at mid.
    set_joint(out->segs.last, kSmooth);
    return subdivide_cubic(mid, end, b, m23, depth - 1, out);
}

int deform_map_entity(const DEFORM_MAP& m, const ENODE* e, EHEAD* out) {
    return map_entity(m, e, out, m.subdivide_curves);
}

int deform_map_list(const DEFORM_MAP& m, const EHEAD* src, EHEAD* out) {
    if (!src || !out) return 0;
    const int before = out->no;
    const ENODE* e = src->first;
    for (int i = 0; e && i < src->no; ++i, e = e->next) deform_map_entity(m, e, out);
    // This can differ from the source count, since a circle of almost no radius, for example, adds
    // nothing.
    return out->no - before;
}
