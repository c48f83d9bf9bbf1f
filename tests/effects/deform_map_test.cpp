// The deform mapping: points carried by the 4- and 12-node elements, the
// perspective and the split elements, and whole entities carried through
// them (lines bent into cubic pieces, arcs and circles as cubic chains,
// long cubics halved).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/entity.h"
#include "core/transform.h"
#include "effects/deform_frames.h"
#include "effects/deform_map.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct List {
    EHEAD h;
    List() { ehead_init(&h); }
    ~List() { ehead_free(&h); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
};

DPT bez(DPT p0, DPT p1, DPT p2, DPT p3, double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return DPT{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

DEFORM_MAP element_map(const DeformBox& b, int nodes, const DPT corners[4]) {
    DEFORM_MAP m;
    m.node_count = nodes;
    if (nodes == 12)
        nodes12_from_corners(corners, m.nodes);
    else
        for (int i = 0; i < 4; ++i) m.nodes[i] = corners[i];
    deform_set_box(&m, b);
    return m;
}

// The projective map of the unit square onto the quadrilateral q (corners
// counter-clockwise from the image of (0, 0)), from the eight equations of
// its corners.
struct Homography {
    double h[8];
    explicit Homography(const DPT q[4]) {
        const double src[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        double a[8][9] = {};
        for (int i = 0; i < 4; ++i) {
            const double s = src[i][0], t = src[i][1];
            double* r1 = a[2 * i];
            double* r2 = a[2 * i + 1];
            const double x = q[i].x, y = q[i].y;
            const double row1[9] = {s, t, 1, 0, 0, 0, -s * x, -t * x, x};
            const double row2[9] = {0, 0, 0, s, t, 1, -s * y, -t * y, y};
            for (int k = 0; k < 9; ++k) {
                r1[k] = row1[k];
                r2[k] = row2[k];
            }
        }
        for (int c = 0; c < 8; ++c) {
            int p = c;
            for (int r = c + 1; r < 8; ++r)
                if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
            for (int k = 0; k < 9; ++k) std::swap(a[c][k], a[p][k]);
            for (int r = 0; r < 8; ++r) {
                if (r == c) continue;
                const double f = a[r][c] / a[c][c];
                for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
            }
        }
        for (int c = 0; c < 8; ++c) h[c] = a[c][8] / a[c][c];
    }
    DPT operator()(double s, double t) const {
        const double w = h[6] * s + h[7] * t + 1;
        return DPT{(h[0] * s + h[1] * t + h[2]) / w, (h[3] * s + h[4] * t + h[5]) / w};
    }
};

// Distance of a cubic segment's points from a circle, worst relative to r.
double worst_radial(DPT start, const SNODE* s, DPT c, double r) {
    double worst = 0;
    for (int i = 0; i <= 64; ++i) {
        const DPT p = bez(start, s->cp, s->cp2, s->ep, i / 64.0);
        worst = std::max(worst, std::fabs(std::hypot(p.x - c.x, p.y - c.y) - r) / r);
    }
    return worst;
}

TEST(DeformPoints, IdentityFramesMapTheBoxToItself) {
    const DeformBox box{3, -2, 17, 9};
    const DPT corners[4] = {{3, -2}, {17, -2}, {17, 9}, {3, 9}};
    for (int nodes : {4, 12}) {
        SCOPED_TRACE(nodes);
        const DEFORM_MAP m = element_map(box, nodes, corners);
        for (int i = 0; i < 50; ++i)
            for (int j = 0; j < 50; ++j) {
                const DPT p{3 + 14.0 * i / 49, -2 + 11.0 * j / 49};
                DPT q = p;
                deform_map_point(m, &q);
                ASSERT_NEAR(q.x, p.x, 1e-12);
                ASSERT_NEAR(q.y, p.y, 1e-12);
            }
    }
}

// A frame side given as a cubic's points at t = 1/3 and 2/3 is that cubic:
// the box's bottom edge lands on the curve, the other straight sides stay.
TEST(DeformPoints, CubicSideIsReproduced) {
    const DPT s{0, 0}, c1{3, 4}, c2{7, -3}, e{10, 0};
    PNODE* loop = new_pline(nullptr, s, s);
    CREAT_SET_PBEZ4(loop, e, c1, c2);
    CREAT_SET_PBEZ4(loop, DPT{10, 10}, DPT{10, 10.0 / 3}, DPT{10, 20.0 / 3});
    CREAT_SET_PBEZ4(loop, DPT{0, 10}, DPT{20.0 / 3, 10}, DPT{10.0 / 3, 10});
    CREAT_SET_PBEZ4(loop, s, DPT{0, 20.0 / 3}, DPT{0, 10.0 / 3});
    DEFORM_MAP m;
    m.node_count = 12;
    nodes_from_curve_loop(loop, m.nodes);
    free_enode(loop);
    deform_set_box(&m, DeformBox{0, 0, 10, 10});
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0;
        DPT bottom{10 * t, 0}, right{10, 10 * t};
        deform_map_point(m, &bottom);
        deform_map_point(m, &right);
        const DPT want = bez(s, c1, c2, e, t);
        EXPECT_NEAR(bottom.x, want.x, 1e-9);
        EXPECT_NEAR(bottom.y, want.y, 1e-9);
        EXPECT_NEAR(right.x, 10, 1e-9);
        EXPECT_NEAR(right.y, 10 * t, 1e-9);
    }
}

// Mode 2 is the projective map fixed by the four corners; on a
// parallelogram (no vanishing points) it is affine.
TEST(DeformPoints, PerspectiveIsTheHomographyOfTheCorners) {
    const DeformBox box{2, 1, 12, 7};
    struct Case {
        const char* name;
        DPT q[4];
    } cases[] = {
        {"trapezoid", {{0, 0}, {20, 0}, {14, 9}, {6, 9}}},
        {"convex quadrilateral", {{1, -2}, {18, 1}, {15, 12}, {-3, 8}}},
        {"parallelogram", {{0, 0}, {10, 2}, {13, 8}, {3, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DEFORM_MAP m;
        m.kind = DEFORM_PERSPECTIVE;
        for (int i = 0; i < 4; ++i) m.nodes[i] = c.q[i];
        deform_perspective_prepare(&m);
        deform_set_box(&m, box);
        const Homography h(c.q);
        for (int i = 0; i <= 10; ++i)
            for (int j = 0; j <= 10; ++j) {
                DPT p{2.0 + i, 1 + 0.6 * j};
                deform_map_point(m, &p);
                const DPT want = h(i / 10.0, j / 10.0);
                ASSERT_NEAR(p.x, want.x, 1e-9) << i << "," << j;
                ASSERT_NEAR(p.y, want.y, 1e-9) << i << "," << j;
            }
    }
    DEFORM_MAP m;
    m.kind = DEFORM_PERSPECTIVE;
    const DPT par[4] = {{0, 0}, {10, 2}, {13, 8}, {3, 6}};
    for (int i = 0; i < 4; ++i) m.nodes[i] = par[i];
    deform_perspective_prepare(&m);
    EXPECT_FALSE(m.vp_bt_valid);
    EXPECT_FALSE(m.vp_lr_valid);
}

// Split bit 0: the left half takes the points of the centre line, which
// land on its own right side.
TEST(DeformPoints, CentreLineBelongsToTheLeftHalf) {
    DEFORM_MAP m;
    m.split = 1;
    const DPT left[4] = {{0, 0}, {6, 0}, {6.5, 10}, {0, 10}};
    const DPT right[4] = {{5, 0}, {10, 0}, {10, 10}, {5, 10}};
    for (int i = 0; i < 4; ++i) {
        m.split_nodes[0][i] = left[i];
        m.split_nodes[1][i] = right[i];
    }
    deform_set_box(&m, DeformBox{0, 0, 10, 10});
    DPT p{5, 5};
    deform_map_point(m, &p);
    EXPECT_NEAR(p.x, 6.25, 1e-12);
    EXPECT_NEAR(p.y, 5, 1e-12);
    DPT q{5.0001, 5};
    deform_map_point(m, &q);
    EXPECT_NEAR(q.x, 5.0001, 1e-9);
}

// --- entities ---------------------------------------------------------------------

// The identity frame of 12 (or 4) nodes over the box (0, 0)-(20, 10) with
// the given curved sides.
DEFORM_MAP curved_identity(uint8_t mask, int nodes = 12) {
    const DPT corners[4] = {{0, 0}, {20, 0}, {20, 10}, {0, 10}};
    DEFORM_MAP m = element_map(DeformBox{0, 0, 20, 10}, nodes, corners);
    m.curve_mask = mask;
    return m;
}

// Lines: straight in the four-node frames and along uncurved sides, one
// cubic up to a normalised length of 0.38333, else 1 + floor(3 L - 0.5)
// pieces.
TEST(DeformEntities, LinesBendOnlyWhereTheFrameCurves) {
    struct Case {
        const char* name;
        int nodes;
        uint8_t mask;
        DPT s, e;
        int type;  // of the result
        int pieces;
    } cases[] = {
        {"four nodes, diagonal", 4, 0xFF, {1, 1}, {19, 9}, ET_LINE, 0},
        {"straight top and bottom, horizontal", 12, 10, {1, 5}, {19, 5}, ET_LINE, 0},
        {"straight sides, vertical", 12, 5, {4, 1}, {4, 9}, ET_LINE, 0},
        {"no curved side", 12, 0, {1, 1}, {19, 9}, ET_LINE, 0},
        {"length 0.3833", 12, 0xFF, {1, 5}, {4.833, 5}, ET_BEZIER4, 0},
        {"length 1", 12, 0xFF, {1, 5}, {11, 5}, ET_PLINE, 3},
        {"length 2", 12, 0xFF, {0, 5}, {20, 5}, ET_PLINE, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DEFORM_MAP m = curved_identity(c.mask, c.nodes);
        List src, out;
        SNODE* l = new_line(&src.h, c.s, c.e);
        l->color = 5;
        ASSERT_EQ(deform_map_list(m, &src.h, &out.h), 1);
        const ENODE* r = out.h.first;
        ASSERT_EQ(r->type, c.type);
        EXPECT_EQ(r->color, 5);
        if (c.type == ET_PLINE) {
            const PNODE* p = as_pline(r);
            EXPECT_EQ(p->segs.no, c.pieces);
            EXPECT_NEAR(as_seg(p->segs.last)->ep.x, c.e.x, 1e-12);
        } else {
            EXPECT_NEAR(as_seg(r)->sp.x, c.s.x, 1e-12);
            EXPECT_NEAR(as_seg(r)->ep.x, c.e.x, 1e-12);
        }
    }
}

// A circle becomes four cubic quarters from its rightmost point with smooth
// joints; through the identity the quarters stay on the circle.
TEST(DeformEntities, CircleBecomesFourSmoothQuarters) {
    List src, out;
    new_circle_xy(&src.h, 10, 5, 3);
    const DEFORM_MAP m = curved_identity(0xFF);
    deform_map_list(m, &src.h, &out.h);
    ASSERT_EQ(out.h.no, 1);
    ASSERT_EQ(out.h.first->type, ET_PLINE);
    const PNODE* p = as_pline(out.h.first);
    ASSERT_EQ(p->segs.no, 4);
    EXPECT_NEAR(p->sp.x, 13, 1e-12);
    EXPECT_NEAR(p->sp.y, 5, 1e-12);
    DPT start = p->sp;
    for (const ENODE* s = p->segs.first; s; s = s == p->segs.last ? nullptr : s->next) {
        EXPECT_EQ(s->type, ET_BEZIER4);
        EXPECT_EQ(s->flags & EF_NODE_KIND_MASK, 0x40u);
        EXPECT_LT(worst_radial(start, as_seg(s), DPT{10, 5}, 3), 3e-4);
        start = as_seg(s)->ep;
    }
    EXPECT_NEAR(start.x, 13, 1e-9);
    EXPECT_NEAR(start.y, 5, 1e-9);
}

// Arcs of every sweep, either way round, stay within 4e-4 r of the arc
// through the identity; pieces turn by at most 1.618 rad.
TEST(DeformEntities, ArcsBecomeCloseCubicChains) {
    const DPT c{10, 5};
    const double r = 4;
    for (int type : {ET_ARC_CCW, ET_ARC_CW}) {
        for (double deg : {10.0, 60.0, 90.0, 92.0, 150.0, 200.0, 300.0, 359.0}) {
            SCOPED_TRACE(::testing::Message() << "type " << type << " sweep " << deg);
            const double a0 = 0.3, a1 = type == ET_ARC_CCW ? a0 + deg * kPi / 180 : a0 - deg * kPi / 180;
            const DPT s{c.x + r * std::cos(a0), c.y + r * std::sin(a0)}, e{c.x + r * std::cos(a1), c.y + r * std::sin(a1)};
            List src, out;
            new_arc(&src.h, type, s, e, c);
            deform_map_list(curved_identity(0xFF), &src.h, &out.h);
            ASSERT_EQ(out.h.no, 1);
            const PNODE* p = as_pline(out.h.first);
            EXPECT_EQ(p->segs.no, static_cast<int>(deg * kPi / 180 * 0.6180774489005643) + 1);
            DPT start = p->sp;
            for (const ENODE* g = p->segs.first; g; g = g == p->segs.last ? nullptr : g->next) {
                EXPECT_LT(worst_radial(start, as_seg(g), c, r), 4e-4);
                // The chain turns the arc's way: each piece's midpoint lies on
                // the arc's side of its chord.
                const SNODE* q = as_seg(g);
                const DPT m = bez(start, q->cp, q->cp2, q->ep, 0.5);
                const double turn = (q->ep.x - start.x) * (m.y - start.y) - (q->ep.y - start.y) * (m.x - start.x);
                EXPECT_EQ(turn < 0, type == ET_ARC_CCW);
                start = q->ep;
            }
            EXPECT_NEAR(start.x, e.x, 1e-12);
            EXPECT_NEAR(start.y, e.y, 1e-12);
        }
    }
}

// Long cubics are halved (chord above 0.575) or quartered (above 1.15)
// while subdividing; otherwise they stay one curve.
TEST(DeformEntities, LongCubicsAreHalved) {
    struct Case {
        double chord;  // normalised
        bool subdivide;
        int pieces;  // 0: a single curve
    } cases[] = {{0.5, true, 0}, {0.6, true, 2}, {1.2, true, 4}, {1.2, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.chord << (c.subdivide ? " subdivided" : ""));
        DEFORM_MAP m = curved_identity(0xFF);
        m.subdivide_curves = c.subdivide;
        const double len = c.chord * 10;
        List src, out;
        new_bezier4(&src.h, DPT{2, 3}, DPT{2 + len, 3}, DPT{3, 7}, DPT{1 + len, 7});
        deform_map_list(m, &src.h, &out.h);
        ASSERT_EQ(out.h.no, 1);
        if (c.pieces == 0) {
            EXPECT_EQ(out.h.first->type, ET_BEZIER4);
            continue;
        }
        ASSERT_EQ(out.h.first->type, ET_PLINE);
        const PNODE* p = as_pline(out.h.first);
        EXPECT_EQ(p->segs.no, c.pieces);
        // The pieces are the same curve: the middle joint is its point at 0.5.
        const ENODE* half = pline_nth_seg(const_cast<PNODE*>(p), c.pieces / 2 - 1);
        const DPT want = bez(DPT{2, 3}, DPT{3, 7}, DPT{1 + len, 7}, DPT{2 + len, 3}, 0.5);
        EXPECT_NEAR(as_seg(half)->ep.x, want.x, 1e-12);
        EXPECT_NEAR(as_seg(half)->ep.y, want.y, 1e-12);
    }
}

// Points move with the frame; dimensions pass unchanged.
TEST(DeformEntities, PointsMoveDimensionsStay) {
    const DPT corners[4] = {{0, 0}, {40, 0}, {30, 10}, {10, 10}};
    const DEFORM_MAP m = element_map(DeformBox{0, 0, 20, 10}, 4, corners);
    List src, out;
    new_point(&src.h, DPT{10, 10});
    DIMENSION* d = zalloc_rec<DIMENSION>();
    d->type = ET_DIMENSION;
    d->pts[0] = DPT{1, 1};
    d->pts[1] = DPT{9, 1};
    d->pts[2] = DPT{5, 4};
    ehead_init(&d->parts);
    ehead_append(&src.h, d);
    deform_map_list(m, &src.h, &out.h);
    ASSERT_EQ(out.h.no, 2);
    ASSERT_EQ(out.h.first->type, ET_POINT);
    EXPECT_NEAR(as_seg(out.h.first)->sp.x, 20, 1e-12);
    EXPECT_NEAR(as_seg(out.h.first)->sp.y, 10, 1e-12);
    ASSERT_EQ(out.h.last->type, ET_DIMENSION);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(as_dim(out.h.last)->pts[i].x, d->pts[i].x);
        EXPECT_EQ(as_dim(out.h.last)->pts[i].y, d->pts[i].y);
    }
}

// A polyline of lines, an arc and a cubic keeps its joints through the
// mapping: every mapped segment starts where the one before it ends.
TEST(DeformEntities, PolylinesStayConnected) {
    PNODE* p = new_pline(nullptr, DPT{0, 0}, DPT{0, 0});
    CREAT_SET_PLINE(p, DPT{20, 0});
    CREAT_SET_PARC(p, ET_ARC_CCW, DPT{20, 10}, DPT{20, 5});
    CREAT_SET_PBEZ4(p, DPT{0, 10}, DPT{14, 14}, DPT{6, 6});
    CREAT_SET_PLINE(p, DPT{0, 0});
    p->flags |= EF_CLOSED;
    List src, out;
    ehead_append(&src.h, p);
    DEFORM_MAP m = curved_identity(0xFF);
    m.nodes[1] = DPT{7, -3};
    m.nodes[2] = DPT{13, -3};
    m.subdivide_curves = true;
    deform_map_list(m, &src.h, &out.h);
    ASSERT_EQ(out.h.no, 1);
    const PNODE* r = as_pline(out.h.first);
    EXPECT_GT(r->segs.no, 4);
    DPT at = r->sp;
    for (const ENODE* s = r->segs.first; s; s = s == r->segs.last ? nullptr : s->next) {
        EXPECT_NEAR(as_seg(s)->sp.x, at.x, 1e-12);
        EXPECT_NEAR(as_seg(s)->sp.y, at.y, 1e-12);
        at = as_seg(s)->ep;
    }
    EXPECT_NEAR(at.x, r->sp.x, 1e-12);
    EXPECT_NEAR(at.y, r->sp.y, 1e-12);
    EXPECT_TRUE(r->flags & EF_CLOSED);
    // The bottom is bent down by the frame: its middle sits below y = 0.
    EXPECT_LT(r->box[1], -1.0f);
}

}  // namespace
