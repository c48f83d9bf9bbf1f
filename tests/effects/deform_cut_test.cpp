// Cutting the shapes of the six-sided deform frames at the split line:
// every piece afterwards lies on one side, shapes ending on the line or
// touching it near an end stay whole, a horizontal line is cut through a
// quarter turn of the list and back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/transform.h"
#include "effects/deform_cut.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct List {
    EHEAD h;
    List() { ehead_init(&h); }
    ~List() { ehead_free(&h); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
};

std::vector<ENODE*> items(const EHEAD& h) {
    std::vector<ENODE*> v;
    for (ENODE* e = h.first; e; e = e == h.last ? nullptr : e->next) v.push_back(e);
    return v;
}

// Every segment of a polyline on one side of x = c (within tol), and the
// segments joined end to start.
bool sides_kept(const PNODE* p, double c, double tol) {
    DPT start = p->sp;
    for (const ENODE* s = p->segs.first; s; s = s == p->segs.last ? nullptr : s->next) {
        const SNODE* g = as_seg(s);
        if (std::fabs(g->sp.x - start.x) > 1e-9 || std::fabs(g->sp.y - start.y) > 1e-9) return false;
        double lo = std::min(start.x, g->ep.x), hi = std::max(start.x, g->ep.x);
        if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) {
            for (int i = 1; i < 16; ++i) {
                DPT m;
                const double sw = arc_sweep(s->type, start, g->ep, g->cp) * i / 16;
                const double a = std::atan2(start.y - g->cp.y, start.x - g->cp.x) + (s->type == ET_ARC_CCW ? sw : -sw);
                const double r = pt_dist(start, g->cp);
                m = DPT{g->cp.x + r * std::cos(a), g->cp.y + r * std::sin(a)};
                lo = std::min(lo, m.x);
                hi = std::max(hi, m.x);
            }
        }
        if (lo < c - tol && hi > c + tol) return false;
        start = g->ep;
    }
    return true;
}

TEST(DeformCut, CircleOnTheLineBecomesTwoHalves) {
    List l;
    CNODE* c = new_circle_xy(&l.h, 5, 3, 2);
    c->color = 9;
    deform_cut_at_split(true, 5, &l.h);
    std::vector<ENODE*> v = items(l.h);
    ASSERT_EQ(v.size(), 2u);
    for (ENODE* e : v) {
        ASSERT_EQ(e->type, ET_ARC_CCW);
        EXPECT_EQ(e->color, 9);
        const SNODE* a = as_seg(e);
        EXPECT_NEAR(a->sp.x, 5, 1e-12);
        EXPECT_NEAR(a->ep.x, 5, 1e-12);
        EXPECT_NEAR(arc_sweep(ET_ARC_CCW, a->sp, a->ep, a->cp), kPi, 1e-9);
    }
    EXPECT_NEAR(as_seg(v[0])->ep.y, as_seg(v[1])->sp.y, 1e-12);
}

// What the cut leaves whole, and what it cuts.
TEST(DeformCut, ShapesCutOnlyWhereTheyCrossInside) {
    const double c = 5;
    struct Case {
        const char* name;
        ENODE* (*make)();
        int pieces;
    } cases[] = {
        {"line ending on the line", [] { return static_cast<ENODE*>(new_line_xy(nullptr, 0, 0, 5, 2)); }, 1},
        {"line across", [] { return static_cast<ENODE*>(new_line_xy(nullptr, 0, 0, 10, 2)); }, 2},
        {"arc crossing twice", [] { return static_cast<ENODE*>(new_arc_xy(nullptr, ET_ARC_CW, 7, -3, 7, 3, 3, 0)); }, 3},
        {"polyline on one side",
         [] {
             PNODE* p = new_rect_xy(nullptr, 6, 0, 9, 4);
             measure_entity(p);
             return static_cast<ENODE*>(p);
         },
         1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        List l;
        ENODE* e = k.make();
        ehead_append(&l.h, e);
        const int segs = e->type == ET_PLINE ? as_pline(e)->segs.no : 0;
        deform_cut_at_split(true, c, &l.h);
        EXPECT_EQ(l.h.no, k.pieces);
        if (segs) {
            EXPECT_EQ(as_pline(l.h.first)->segs.no, segs);
        }
        if (k.pieces > 1) {
            // The pieces join up, every joint but the ends on the line.
            std::vector<ENODE*> v = items(l.h);
            for (size_t i = 1; i < v.size(); ++i) {
                EXPECT_NEAR(as_seg(v[i - 1])->ep.x, c, 1e-9);
                EXPECT_NEAR(as_seg(v[i])->sp.x, as_seg(v[i - 1])->ep.x, 1e-12);
                EXPECT_NEAR(as_seg(v[i])->sp.y, as_seg(v[i - 1])->ep.y, 1e-12);
            }
        }
    }
}

// The arc reaching x = c within 1e-4 of its end: only its other crossing
// is cut.
TEST(DeformCut, CrossingNearAnArcEndIsLeftOut) {
    List l;
    const double e = 5 * std::cos(kPi / 4);
    new_arc_xy(&l.h, ET_ARC_CCW, 0, -5, e, e, 0, 0);
    deform_cut_at_split(true, e + 0.00005, &l.h);
    ASSERT_EQ(l.h.no, 2);
    EXPECT_LT(as_seg(l.h.first)->ep.y, 0);
}

// Polylines get vertices where they cross, each piece then on one side;
// a cubic segment across the line becomes arcs cut there.
TEST(DeformCut, PolylinesGetVerticesOnTheLine) {
    List l;
    PNODE* rect = new_rect_xy(&l.h, 0, 0, 10, 4);
    measure_entity(rect);
    PNODE* curvy = new_pline(&l.h, DPT{0, 6}, DPT{0, 6});
    CREAT_SET_PBEZ4(curvy, DPT{10, 6}, DPT{3, 10}, DPT{7, 2});
    CREAT_SET_PARC(curvy, ET_ARC_CCW, DPT{0, 6}, DPT{5, 6});
    measure_entity(curvy);
    deform_cut_at_split(true, 5, &l.h);
    ASSERT_EQ(l.h.no, 2);
    EXPECT_EQ(rect->segs.no, 6);
    EXPECT_TRUE(sides_kept(rect, 5, 1e-9));
    EXPECT_TRUE(sides_kept(curvy, 5, 1e-6));

    EXPECT_NEAR(curvy->ep.x, 0, 1e-9);
    EXPECT_NEAR(curvy->ep.y, 6, 1e-9);
}

// A horizontal split: the list is turned a quarter, cut and turned back.
TEST(DeformCut, HorizontalSplitTurnsTheListBack) {
    List l;
    new_line_xy(&l.h, 2, 0, 2, 10);
    new_line_xy(&l.h, 0, 6, 8, 6.5);
    new_arc_xy(&l.h, ET_ARC_CW, 9, 1, 9, 7, 9, 4);
    deform_cut_at_split(false, 4, &l.h);
    std::vector<ENODE*> v = items(l.h);
    ASSERT_EQ(v.size(), 5u);
    const SNODE* a = as_seg(v[0]);
    const SNODE* b = as_seg(v[1]);
    EXPECT_NEAR(a->sp.x, 2, 1e-9);
    EXPECT_NEAR(a->sp.y, 0, 1e-9);
    EXPECT_NEAR(a->ep.x, 2, 1e-9);
    EXPECT_NEAR(a->ep.y, 4, 1e-9);
    EXPECT_NEAR(b->ep.y, 10, 1e-9);
    const SNODE* untouched = as_seg(v[2]);
    EXPECT_NEAR(untouched->sp.x, 0, 1e-9);
    EXPECT_NEAR(untouched->sp.y, 6, 1e-9);
    EXPECT_NEAR(untouched->ep.x, 8, 1e-9);
    EXPECT_NEAR(untouched->ep.y, 6.5, 1e-9);
    // The arc round the left of its centre is cut where it crosses y = 4.
    for (int i = 3; i < 5; ++i) {
        EXPECT_EQ(v[i]->type, ET_ARC_CW);
        EXPECT_NEAR(as_seg(v[i])->cp.x, 9, 1e-9);
        EXPECT_NEAR(as_seg(v[i])->cp.y, 4, 1e-9);
    }
    EXPECT_NEAR(as_seg(v[3])->ep.x, 6, 1e-9);
    EXPECT_NEAR(as_seg(v[3])->ep.y, 4, 1e-9);
    EXPECT_NEAR(as_seg(v[4])->sp.x, 6, 1e-9);
    EXPECT_NEAR(as_seg(v[4])->ep.y, 7, 1e-9);
}

}  // namespace
