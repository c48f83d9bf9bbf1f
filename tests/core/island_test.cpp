// Island tree: nesting by scan-line parity, crossing shapes, vertices on the
// scan line, windings and flags, flattening, reordering, instances.
#include "core/island.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <vector>

#include "core/entity.h"
#include "core/pline_util.h"
#include "core/transform.h"
#include "core/weld.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"

namespace {

// A closed polygon, measured.
PNODE* poly(EHEAD* h, std::initializer_list<DPT> pts) {
    auto it = pts.begin();
    PNODE* p = new_pline(h, *it, *it);
    for (++it; it != pts.end(); ++it) CREAT_SET_PLINE(p, *it);
    CREAT_SET_PLINE(p, *pts.begin());
    measure_entity(p);
    return p;
}

PNODE* rect(EHEAD* h, double x1, double y1, double x2, double y2) { return new_rect_xy(h, x1, y1, x2, y2); }
PNODE* cw_rect(EHEAD* h, double x1, double y1, double x2, double y2) {
    PNODE* p = new_rect_xy(h, x1, y1, x2, y2);
    reverse_pnode(p);
    return p;
}

void select_all(EHEAD* h) {
    for (ENODE* e = h->first; e; e = e->next) e->flags |= EF_SELECTED;
}

std::vector<ENODE*> sources(const CHEAD& l) {
    std::vector<ENODE*> v;
    for (CONTOUR* c = l.first; c; c = c->next) v.push_back(c->source);
    return v;
}

int winding(const CONTOUR* c) { return static_cast<int>((c->flags & CF_WIND_MASK) >> CF_WIND_SHIFT); }

struct Drawing {
    EHEAD list{};
    CHEAD tree{};
    ~Drawing() {
        free_contour_tree(&tree);
        ehead_free(&list);
    }
    IslandStatus status = ISLAND_OK;
    int build(int keep = 0) {
        select_all(&list);
        return build_island_tree(&list, &tree, 1, keep, &status);
    }
};

// Builds d's tree and checks that shape nests in outline as an island
// (nested) or that both stay at the top.
void expect_nesting(Drawing& d, const PNODE* outline, const PNODE* shape, bool nested) {
    ASSERT_EQ(d.build(), 1);
    const CONTOUR* o = d.tree.first && d.tree.first->source == outline ? d.tree.first : d.tree.last;
    ASSERT_TRUE(o && o->source == outline);
    if (nested) {
        EXPECT_EQ(d.tree.no, 1);
        ASSERT_EQ(o->children.no, 1);
        EXPECT_EQ(o->children.first->source, shape);
        EXPECT_FALSE(o->children.first->flags & CF_OUTER);
    } else {
        EXPECT_EQ(d.tree.no, 2);
        EXPECT_EQ(o->children.no, 0);
    }
}

TEST(IslandTree, RingInSquareInSquare) {
    Drawing d;
    ENODE* ring = new_circle_xy(&d.list, 50, 50, 10);
    PNODE* middle = rect(&d.list, 20, 20, 80, 80);
    PNODE* large = rect(&d.list, 0, 0, 100, 100);
    ASSERT_EQ(d.build(), 1);

    ASSERT_EQ(d.tree.no, 1);
    CONTOUR* outer = d.tree.first;
    EXPECT_EQ(outer->source, large);
    EXPECT_TRUE(outer->flags & CF_OUTER);
    ASSERT_EQ(outer->children.no, 1);
    CONTOUR* island = outer->children.first;
    EXPECT_EQ(island->source, middle);
    EXPECT_FALSE(island->flags & CF_OUTER);
    EXPECT_EQ(island->parent, outer);
    ASSERT_EQ(island->children.no, 1);
    CONTOUR* inner = island->children.first;
    EXPECT_EQ(inner->source, ring);
    EXPECT_TRUE(inner->flags & CF_OUTER);

    // Windings: all three run counter-clockwise, so only the island is
    // against the rule.
    EXPECT_EQ(winding(outer), WIND_CCW);
    EXPECT_EQ(winding(island), WIND_CCW);
    EXPECT_EQ(winding(inner), WIND_CCW);
    EXPECT_FALSE(outer->flags & CF_AGAINST_RULE);
    EXPECT_TRUE(island->flags & CF_AGAINST_RULE);
    EXPECT_FALSE(inner->flags & CF_AGAINST_RULE);
    EXPECT_EQ(outer->outline.no, 0);  // outlines freed without keep

    EXPECT_EQ(flatten_contour_tree(&d.tree), 2);
    EXPECT_EQ(sources(d.tree), (std::vector<ENODE*>{ring, large}));
    EXPECT_EQ(d.tree.last->children.no, 1);
    EXPECT_EQ(d.tree.last->children.first->source, middle);
    EXPECT_EQ(d.tree.last->children.first->children.no, 0);
    EXPECT_EQ(d.tree.first->parent, nullptr);
}

TEST(IslandTree, FlagsAgainstTheRule) {
    Drawing d;
    PNODE* outer_cw = cw_rect(&d.list, 0, 0, 100, 100);
    PNODE* island_cw = cw_rect(&d.list, 10, 10, 40, 40);
    PNODE* island_ccw = rect(&d.list, 60, 10, 90, 40);
    ASSERT_EQ(d.build(), 1);
    ASSERT_EQ(d.tree.no, 1);
    CONTOUR* o = d.tree.first;
    EXPECT_EQ(o->source, outer_cw);
    EXPECT_EQ(winding(o), WIND_CW);
    EXPECT_TRUE(o->flags & CF_AGAINST_RULE);
    ASSERT_EQ(o->children.no, 2);
    for (CONTOUR* k = o->children.first; k; k = k->next) {
        bool ccw = k->source == island_ccw;
        EXPECT_EQ(winding(k), ccw ? WIND_CCW : WIND_CW);
        EXPECT_EQ((k->flags & CF_AGAINST_RULE) != 0, ccw);
    }
    EXPECT_NE(island_cw, nullptr);
}

TEST(IslandTree, CrossingShapesAreNeverNested) {
    Drawing d;
    // An L shape and a square whose box lies in the L's box and whose lowest
    // point lies inside the L by parity; their outlines cross.
    PNODE* el = poly(&d.list, {{0, 0}, {60, 0}, {60, 20}, {20, 20}, {20, 60}, {0, 60}});
    PNODE* sq = rect(&d.list, 10, 10, 30, 30);
    ASSERT_EQ(d.build(), 1);
    EXPECT_EQ(d.tree.no, 2);
    for (CONTOUR* c = d.tree.first; c; c = c->next) {
        EXPECT_TRUE(c->flags & CF_OUTER);
        EXPECT_EQ(c->children.no, 0);
    }
    EXPECT_NE(el, sq);
}

TEST(IslandTree, VertexOnTheScanLine) {
    struct Case {
        const char* name;
        std::vector<DPT> outline;
        bool nested;
    };
    const Case cases[] = {
        // The diamond's side vertices lie on the scan line through the
        // square's bottom: the outline passes there, each counts once.
        {"passing vertex", {{50, 0}, {100, 50}, {50, 100}, {0, 50}}, true},
        // A spike up from the bottom edge touches the scan line at its tip
        // left of the square: it counts nothing.
        {"touching vertex", {{0, 0}, {30, 0}, {35, 50}, {40, 0}, {100, 0}, {100, 100}, {0, 100}}, true},
        // The same spike from the top edge reaching down to the line.
        {"touching from above", {{0, 0}, {100, 0}, {100, 100}, {40, 100}, {35, 50}, {30, 100}, {0, 100}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d;
        PNODE* outer = new_pline(&d.list, c.outline[0], c.outline[0]);
        for (size_t i = 1; i < c.outline.size(); ++i) CREAT_SET_PLINE(outer, c.outline[i]);
        CREAT_SET_PLINE(outer, c.outline[0]);
        measure_entity(outer);
        PNODE* inner = rect(&d.list, 45, 50, 55, 60);
        ASSERT_EQ(d.build(), 1);
        ASSERT_EQ(d.tree.no, c.nested ? 1 : 2);
        if (c.nested) {
            EXPECT_EQ(d.tree.first->source, outer);
            ASSERT_EQ(d.tree.first->children.no, 1);
            EXPECT_EQ(d.tree.first->children.first->source, inner);
        }
    }
}

// An arc of radius 89 that dips 2e-8 below the scan line and meets it a
// hair from its lowest point, its end at most a hair off the line and
// 1.6e-10 off its circle as the offsets leave arc ends; the outline runs on
// along the line and turns up or down.  Where the arc meets the line at so
// low an angle the crossing found from its radius lies 7e-6 or more from
// the end, and was counted besides the vertex (once too often: a region
// split off where a grown letter met the wall, its bottom level with the
// letter's, was taken for a hole in the wall).  The shape right of the dip
// nests only where the outline holds it, each outline run either way.
TEST(IslandTree, ArcMeetingTheScanLineAtALowAngle) {
    struct Case {
        const char* name;
        double lift;                 // the arc's end E = (0, lift)
        std::vector<DPT> before;     // then the arc from S down to E
        std::vector<DPT> after;      // then back to the first point
        bool nested;
    };
    const DPT c{-2e-3, 89.36370884386};
    const double sy = 0.1377;  // S's height
    const Case cases[] = {
        {"in a notch, the line turning up", 0, {{-20, -10}, {-10, -10}, {-10, sy}},
         {{3, 0}, {3, 10}, {40, 10}, {40, 20}, {-20, 20}}, false},
        {"held past a notch", 0, {{-20, -10}, {-10, -10}, {-10, sy}},
         {{3, 0}, {3, 10}, {10, 10}, {10, -5}, {40, -5}, {40, 20}, {-20, 20}}, true},
        {"in a notch, the line turning down", 5e-9, {{-10, 20}, {-10, sy}},
         {{3, 0}, {3, -10}, {10, -10}, {10, 10}, {40, 10}, {40, 20}}, false},
    };
    for (const Case& k : cases)
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.name << (reversed ? ", reversed" : ""));
            const DPT e{0, k.lift};
            const double rs = std::hypot(e.x - c.x, e.y - c.y) - 1.6e-10;
            const double a = std::atan2(sy - c.y, -4.96 - c.x);
            const DPT s{c.x + rs * std::cos(a), c.y + rs * std::sin(a)};
            Drawing d;
            PNODE* outline = new_pline(&d.list, k.before[0], k.before[0]);
            for (size_t i = 1; i < k.before.size(); ++i) CREAT_SET_PLINE(outline, k.before[i]);
            CREAT_SET_PLINE(outline, s);
            CREAT_SET_PARC(outline, ET_ARC_CCW, e, c);
            for (DPT p : k.after) CREAT_SET_PLINE(outline, p);
            CREAT_SET_PLINE(outline, k.before[0]);
            outline->flags |= EF_CLOSED;
            if (reversed) reverse_pnode(outline);
            measure_entity(outline);
            PNODE* shape = rect(&d.list, 20, 0, 25, 5);
            expect_nesting(d, outline, shape, k.nested);
        }
}

// A shape whose outline reaches a hair past its frame's, by less than the
// weld reads as a touch: a letter's dot grown by the tool radius against
// the frame shrunk by it, in a sign drawn a tool width less 1e-5 clear.
// The pocket's region takes the shape out as a hole of the frame's; the
// tree read again from those outlines nests it so, on every side of the
// frame and far from the origin too, where its box in single precision
// lies past the frame's.  A shape crossing the frame plainly stays out.
TEST(IslandTree, AShapeReachingAHairPastItsFrameNestsInIt) {
    struct Case {
        double poke;
        bool nested;
    };
    const Case cases[] = {{2e-6, true}, {9.8e-6, true}, {-9.8e-6, true}, {5e-4, false}};
    for (const Case& k : cases)
        for (int side = 0; side < 4; ++side)
            for (double at : {0.0, 800.0}) {
                SCOPED_TRACE(testing::Message() << k.poke << " past side " << side << " at " << at);
                Drawing d;
                PNODE* outline = rect(&d.list, at, at, at + 10, at + 10);
                // A circle of four arcs of radius 2 with a vertex facing the
                // side, k.poke past it.
                const double dx[4] = {0, 0, -1, 1}, dy[4] = {1, -1, 0, 0};
                const DPT c{at + 5 + dx[side] * (3 + k.poke), at + 5 + dy[side] * (3 + k.poke)};
                const double r = 2;
                const DPT v{c.x + r * dx[side], c.y + r * dy[side]};
                PNODE* shape = new_pline(&d.list, v, v);
                DPT q = v;
                for (int i = 0; i < 4; ++i) {
                    q = DPT{c.x - (q.y - c.y), c.y + (q.x - c.x)};
                    CREAT_SET_PARC(shape, ET_ARC_CCW, q, c);
                }
                shape->flags |= EF_CLOSED;
                measure_entity(shape);
                expect_nesting(d, outline, shape, k.nested);
            }
}

// An outline comes up to the scan line, runs along it for 1.7 and leaves it
// by an arc of radius 32.5 that rises 9e-7 over its top and comes down
// across the line (as a letter grown by the rings met a stroke's
// shoulder).  Where the arc starts a hair above the line, the crossing of
// its circle nearer its start lies a little before the start, off the arc;
// where it starts 1.16e-8 above, just beyond the scan's tolerance, the line
// along the scan line rises less than that over its length.  Either way the
// vertex where the outline passes the line was counted by no segment, and a
// shape in the mouth of the outline, its top on the line, was taken for a
// hole in it.  Each outline run either way; a shape the outline holds on
// the same line nests.
TEST(IslandTree, OutlineLeavingTheScanLineOverALowBump) {
    struct Case {
        const char* name;
        double lift;    // the arc's start (-1.7, lift)
        double x1, x2;  // the shape [x1, x2] x [-1, 0]
        bool nested;
    };
    const Case cases[] = {
        {"arc starting on the line, in the mouth", 1.16e-11, 2, 4, false},
        {"arc starting on the line, held", 1.16e-11, -15, -13, true},
        {"line rising a hair beyond the tolerance, in the mouth", 1.16e-8, 2, 4, false},
        {"line rising a hair beyond the tolerance, held", 1.16e-8, -15, -13, true},
    };
    for (const Case& k : cases)
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.name << (reversed ? ", reversed" : ""));
            const DPT w{-1.7, k.lift};
            const DPT c{-1.7076, 8.9e-7 - 32.54};
            const double r = std::hypot(w.x - c.x, w.y - c.y);
            // The arc's end, left of its top and 0.03 below the line.
            const double a = std::acos(-1.0) - std::asin((-0.03 - c.y) / r);
            const DPT e{c.x + r * std::cos(a), c.y + r * std::sin(a)};
            Drawing d;
            PNODE* outline = new_pline(&d.list, DPT{-20, -20}, DPT{-20, -20});
            for (DPT p : {DPT{40, -20}, DPT{40, -10}, DPT{0, -10}, DPT{0, 0}, w}) CREAT_SET_PLINE(outline, p);
            CREAT_SET_PARC(outline, ET_ARC_CCW, e, c);
            for (DPT p : {DPT{-5, 10}, DPT{40, 10}, DPT{40, 20}, DPT{-20, 20}, DPT{-20, -20}})
                CREAT_SET_PLINE(outline, p);
            outline->flags |= EF_CLOSED;
            if (reversed) reverse_pnode(outline);
            measure_entity(outline);
            PNODE* shape = rect(&d.list, k.x1, -1, k.x2, 0);
            expect_nesting(d, outline, shape, k.nested);
        }
}

// An outline comes to the scan line by a steep arc of radius 246.6 whose
// end V stops 1.02e-8 short of the line, just beyond the scan's tolerance,
// runs on along the line to W, 2.1e-9 off it, and leaves it by an arc of
// radius 94.9 that rises 2.5e-6 over its top and comes down across it.
// The steep arc's sweep is so small that the crossing of its circle a hair
// beyond V passed the point-on-arc test, and was counted besides the
// vertex at W, which stands for the passing; where the arc came down to V
// from above, crossing the line a hair before V, the vertex at W was taken
// as reached from above, past the line V W, and the passing there lost.
// The line crosses such an outline four times, run either way; a shape in
// the outline's mouth, its top on the line, stays outside (the ring
// pocket's fourth level of 花 in a frame, WenQuanYi Zen Hei, took the
// region beside the letter for a hole in the background).
TEST(IslandTree, OutlineReachingTheScanLineAHairBeyondItsTolerance) {
    const double r2 = 246.6144, r4 = 94.90925;
    const DPT v{0, -1.02e-8}, w{-4.98, -2.1e-9};
    const double th = std::atan2(-5.896, 246.54), sweep = 0.0154;
    const DPT c4{w.x - 0.0218, w.y - std::sqrt(r4 * r4 - 0.0218 * 0.0218)};
    const DPT e4{c4.x - 5.17, c4.y + std::sqrt(r4 * r4 - 5.17 * 5.17)};
    for (bool from_above : {false, true}) {
        // The steep arc, mirrored about V's height when it comes from above.
        const double m = from_above ? -1 : 1;
        const DPT c2{v.x - r2 * std::cos(th), v.y - m * r2 * std::sin(th)};
        const DPT s2{c2.x + r2 * std::cos(th - sweep), c2.y + m * r2 * std::sin(th - sweep)};
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(testing::Message() << (from_above ? "from above" : "from below")
                                            << (reversed ? ", reversed" : ""));
            // From below: a C whose mouth opens to the right between the
            // heights -10 and 10; from above: a box whose left side is the
            // outline's passing.
            auto draw = [&](EHEAD* list) {
                const std::vector<DPT> head = from_above ? std::vector<DPT>{{40, 10}, {s2.x, 10}}
                                                         : std::vector<DPT>{{-20, -20}, {40, -20}, {40, -10}, {s2.x, -10}};
                const std::vector<DPT> tail =
                    from_above ? std::vector<DPT>{{e4.x - 1, -10}, {40, -10}, {40, 10}}
                               : std::vector<DPT>{{e4.x - 1, 10}, {40, 10}, {40, 20}, {-20, 20}, {-20, -20}};
                PNODE* p = new_pline(list, head[0], head[0]);
                for (size_t i = 1; i < head.size(); ++i) CREAT_SET_PLINE(p, head[i]);
                CREAT_SET_PLINE(p, s2);
                CREAT_SET_PARC(p, from_above ? ET_ARC_CW : ET_ARC_CCW, v, c2);
                CREAT_SET_PLINE(p, w);
                CREAT_SET_PARC(p, ET_ARC_CCW, e4, c4);
                for (DPT q : tail) CREAT_SET_PLINE(p, q);
                p->flags |= EF_CLOSED;
                if (reversed) reverse_pnode(p);
                measure_entity(p);
                return p;
            };
            {
                Drawing alone;
                draw(&alone.list);
                ASSERT_EQ(alone.build(1), 1);
                int count = 0;
                ASSERT_TRUE(scan_ring_crossings(&alone.tree.first->outline, 0.0, alone.tree.first, &count));
                std::vector<double> xs;
                for (int i = 0; i < count; ++i) xs.push_back(scan_buf[i].x);
                std::sort(xs.begin(), xs.end());
                const std::vector<double> want = from_above ? std::vector<double>{-5.0236, w.x, 0, 40}
                                                            : std::vector<double>{-20, -10.18, -5.0236, w.x};
                EXPECT_EQ(xs.size(), want.size());
                for (size_t i = 0; i < xs.size() && i < want.size(); ++i) EXPECT_NEAR(xs[i], want[i], 0.01) << i;
            }
            if (from_above) continue;
            // In the mouth, and in the outline's material.
            for (bool in_mouth : {true, false}) {
                Drawing d;
                PNODE* outline = draw(&d.list);
                PNODE* shape = in_mouth ? rect(&d.list, 2, -1, 4, 0) : rect(&d.list, -15, -1, -13, 0);
                expect_nesting(d, outline, shape, !in_mouth);
            }
        }
    }
}

TEST(IslandTree, ShapeInTheMouthOfACStaysOuter) {
    Drawing d;
    PNODE* c = poly(&d.list, {{0, 0}, {60, 0}, {60, 20}, {20, 20}, {20, 40}, {60, 40}, {60, 60}, {0, 60}});
    PNODE* mouth = rect(&d.list, 30, 25, 50, 35);
    PNODE* material = rect(&d.list, 5, 5, 15, 15);
    ASSERT_EQ(d.build(), 1);
    ASSERT_EQ(d.tree.no, 2);
    CONTOUR* cc = d.tree.first->source == c ? d.tree.first : d.tree.last;
    CONTOUR* mc = d.tree.first->source == mouth ? d.tree.first : d.tree.last;
    EXPECT_EQ(cc->source, c);
    EXPECT_EQ(mc->source, mouth);
    EXPECT_TRUE(mc->flags & CF_OUTER);
    ASSERT_EQ(cc->children.no, 1);
    EXPECT_EQ(cc->children.first->source, material);
}

TEST(IslandTree, IslandsSortedByHeightThenLeftToRight) {
    Drawing d;
    rect(&d.list, 0, 0, 100, 100);
    // Three rows; inside a row the boxes overlap in height.
    PNODE* a = rect(&d.list, 70, 70, 80, 80);
    PNODE* b = rect(&d.list, 10, 72, 20, 82);
    PNODE* c = rect(&d.list, 40, 40, 50, 50);
    PNODE* e = rect(&d.list, 10, 10, 20, 20);
    PNODE* f = rect(&d.list, 80, 12, 90, 18);
    ASSERT_EQ(d.build(), 1);
    ASSERT_EQ(d.tree.no, 1);
    EXPECT_EQ(sources(d.tree.first->children), (std::vector<ENODE*>{b, a, c, e, f}));
}

TEST(IslandTree, ManyContoursUseTheHeap) {
    Drawing d;
    rect(&d.list, 0, 0, 1000, 1000);
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 20; ++j) new_circle_xy(&d.list, 20 + 30 * i, 20 + 40 * j, 5);
    ASSERT_EQ(d.build(), 1);
    ASSERT_EQ(d.tree.no, 1);
    EXPECT_EQ(d.tree.first->children.no, 600);
    // Rows from the top, each left to right.
    const CONTOUR* k = d.tree.first->children.first;
    EXPECT_FLOAT_EQ(k->max_y, 20 + 40 * 19 + 5);
    EXPECT_FLOAT_EQ(k->min_x, 15);
    EXPECT_FLOAT_EQ(k->next->min_x, 45);
    EXPECT_EQ(scan_buf_size, SCAN_FIXED);  // released after the build

    EXPECT_EQ(scan_buf_alloc(100), SCAN_FIXED);
    EXPECT_EQ(scan_buf_alloc(129), 516);
    EXPECT_EQ(scan_buf_size, 516);
    scan_buf_free();
    EXPECT_EQ(scan_buf_size, SCAN_FIXED);
}

TEST(IslandTree, NoClosedShape) {
    Drawing d;
    new_line_xy(&d.list, 0, 0, 10, 10);
    PNODE* open = new_pline_xy(&d.list, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(open, 5, 0);
    EXPECT_EQ(d.build(), 0);
    // The kernel only reports; the caller shows the message
    // (tests/core/island_report_test.cpp).
    EXPECT_EQ(d.status, ISLAND_NO_SHAPES);
    EXPECT_TRUE(msg_capture().boxes.empty());
    EXPECT_EQ(d.tree.no, 0);

    ENODE* first = d.list.first;
    EXPECT_EQ(orient_islands(&d.list, 3, 2), 0);
    EXPECT_EQ(d.list.first, first);
    EXPECT_EQ(d.list.no, 2);
}

TEST(IslandTree, OrientIslandsReordersAndTurns) {
    EHEAD list{};
    ENODE* line = new_line_xy(&list, 0, 0, 5, 5);
    PNODE* middle = rect(&list, 20, 20, 80, 80);  // island, counter-clockwise
    ENODE* ring = new_circle_xy(&list, 50, 50, 10);
    PNODE* large = cw_rect(&list, 0, 0, 100, 100);  // outer, clockwise
    line->flags |= EF_SELECTED;
    ASSERT_EQ(orient_islands(&list, WIND_CCW, WIND_CW), 1);
    std::vector<ENODE*> order;
    for (ENODE* e = list.first; e; e = e->next) order.push_back(e);
    EXPECT_EQ(order, (std::vector<ENODE*>{ring, large, middle, line}));
    EXPECT_EQ(ring->flags & EF_NODE_KIND_MASK, EF_OUTER_SHAPE);
    EXPECT_EQ(large->flags & EF_NODE_KIND_MASK, EF_OUTER_SHAPE);
    EXPECT_EQ(middle->flags & EF_NODE_KIND_MASK, EF_ISLAND_SHAPE);
    // Both polylines turned and their direction recorded.
    EXPECT_EQ((large->flags & EF_WINDING_MASK) >> EF_WINDING_SHIFT, 3u);
    EXPECT_EQ((middle->flags & EF_WINDING_MASK) >> EF_WINDING_SHIFT, 2u);
    EXPECT_EQ(as_seg(large->segs.first)->ep.x, 100);  // (0,0) -> (100,0): counter-clockwise again
    for (ENODE* e : order) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);

    // Built again, nothing is against the rule any more.
    CHEAD tree;
    select_all(&list);
    ASSERT_EQ(build_island_tree(&list, &tree, 0, 0), 1);
    for (CONTOUR* c = tree.first; c; c = c->next) {
        EXPECT_FALSE(c->flags & CF_AGAINST_RULE);
        for (CONTOUR* k = c->children.first; k; k = k->next) EXPECT_FALSE(k->flags & CF_AGAINST_RULE);
    }
    free_contour_tree(&tree);
    ehead_free(&list);
}

TEST(IslandTree, OrientSelectedIslandsCountsReversedPolylines) {
    EHEAD list{};
    cw_rect(&list, 0, 0, 100, 100);     // outer, against the rule
    rect(&list, 10, 10, 40, 40);        // island, against the rule
    cw_rect(&list, 60, 10, 90, 40);     // island, fine
    rect(&list, 200, 0, 300, 100);      // outer, fine
    new_circle_xy(&list, 250, 50, 20);  // island circle: never reversed
    EXPECT_EQ(orient_selected_islands(&list, WIND_CCW, WIND_CW), 2);
    EXPECT_EQ(orient_selected_islands(&list, WIND_CCW, WIND_CW), 0);
    ehead_free(&list);
}

TEST(IslandTree, InstancesExpandIntoOwnedCopies) {
    BLOCK* b = new_block(&block_list);
    b->refs = 1;
    rect(&b->members, 0, 0, 10, 10);
    new_circle_xy(&b->members, 5, 5, 2);
    new_line_xy(&b->members, 0, 0, 3, 3);
    Drawing d;
    INSERT* ins = new_insert(&d.list, 100, 0, 1, 1, 0, 0);
    ins->block = b;
    addref_block(b);
    ASSERT_EQ(d.build(), 1);
    ASSERT_EQ(d.tree.no, 1);
    CONTOUR* o = d.tree.first;
    EXPECT_TRUE(o->flags & CF_OWNS_SOURCE);
    EXPECT_FLOAT_EQ(o->min_x, 100);
    EXPECT_FLOAT_EQ(o->max_x, 110);
    ASSERT_EQ(o->children.no, 1);
    EXPECT_TRUE(o->children.first->flags & CF_OWNS_SOURCE);
    EXPECT_EQ(o->children.first->source->type, ET_CIRCLE);
    EXPECT_EQ(d.list.no, 1);  // the drawing is untouched

    // Without expansion the instance gives nothing.
    CHEAD none;
    EXPECT_EQ(build_island_tree(&d.list, &none, 0, 0), 0);
}

TEST(IslandTree, KeptOutlinesAndRayCountOverTheTree) {
    Drawing d;
    rect(&d.list, 0, 0, 100, 100);
    new_circle_xy(&d.list, 50, 50, 10);
    ASSERT_EQ(d.build(1), 1);
    CONTOUR* o = d.tree.first;
    EXPECT_EQ(o->outline.no, 4);
    EXPECT_EQ(o->outline.last->next, o->outline.first);  // still a ring

    EXPECT_EQ(tree_ray_count(&d.tree, 50, 45, 1) % 2, 0);  // inside the hole
    EXPECT_EQ(tree_ray_count(&d.tree, 50, 30, 1) % 2, 1);  // in the material
    EXPECT_LT(tree_ray_count(&d.tree, 50, 60, 1), 0);      // on the circle

    free_contour_outlines(&d.tree);
    EXPECT_EQ(o->outline.no, 0);
    EXPECT_EQ(tree_ray_count(&d.tree, 50, 30, 1) % 2, 1);  // outlines made again from the sources
}

TEST(IslandTree, LowestAndHighestPointsAndWinding) {
    Drawing d;
    // A polyline with an arc bulging below its chord.
    PNODE* p = new_pline_xy(&d.list, 0, 0, 0, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 10, 0, 5, 5);  // through (5, 5 - sqrt 50)
    CREAT_SET_PLINE_XY(p, 10, 10);
    CREAT_SET_PLINE_XY(p, 0, 10);
    CREAT_SET_PLINE_XY(p, 0, 0);
    measure_entity(p);
    ASSERT_EQ(d.build(1), 1);
    CONTOUR* c = d.tree.first;
    DPT lo, hi;
    ENODE* seg = nullptr;
    ASSERT_EQ(contour_lowest_point(c, &lo, &seg), 1);
    EXPECT_NEAR(lo.x, 5, 1e-12);
    EXPECT_NEAR(lo.y, 5 - std::sqrt(50.0), 1e-12);
    EXPECT_EQ(seg->type, ET_ARC_CCW);
    ASSERT_EQ(contour_highest_point(c, &hi, nullptr), 1);
    EXPECT_EQ(hi.x, 0);  // (10,10) and (0,10) tie: the smaller x
    EXPECT_EQ(hi.y, 10);
    EXPECT_EQ(contour_winding(c), WIND_CCW);
    reverse_pnode(p);
    CHEAD t2;
    select_all(&d.list);
    ASSERT_EQ(build_island_tree(&d.list, &t2, 0, 1), 1);
    EXPECT_EQ(contour_winding(t2.first), WIND_CW);
    free_contour_tree(&t2);
}

// A spike at the lowest vertex whose two arcs leave it along one tangent,
// both bending the same way (circles of r 10 and r 4 about (10,0) and (4,0)
// through the tip at the origin), closed by a line above: the turn at the
// tip says nothing of the way round, which the outline's area tells.  The
// outline running counter-clockwise (the larger arc coming down into the
// tip) was taken for clockwise.  Turned about the tip and either way round.
TEST(IslandTree, WindingAtASpikeWhoseArcsLeaveAlongOneTangent) {
    for (double turn : {0.0, 0.3, -0.2})
        for (bool ccw : {true, false}) {
            SCOPED_TRACE("turned " + std::to_string(turn) + (ccw ? ", counter-clockwise" : ", clockwise"));
            const double c = std::cos(turn), s = std::sin(turn);
            auto at = [&](double x, double y) { return DPT{x * c - y * s, x * s + y * c}; };
            const DPT tip = at(0, 0), big_end = at(10 - std::sqrt(75.0), 5), small_end = at(2, std::sqrt(12.0));
            const DPT big_c = at(10, 0), small_c = at(4, 0);
            Drawing d;
            PNODE* p;
            if (ccw) {
                p = new_pline_xy(&d.list, small_end.x, small_end.y, small_end.x, small_end.y);
                CREAT_SET_PLINE_XY(p, big_end.x, big_end.y);
                CREAT_SET_PARC_XY(p, ET_ARC_CCW, tip.x, tip.y, big_c.x, big_c.y);
                CREAT_SET_PARC_XY(p, ET_ARC_CW, small_end.x, small_end.y, small_c.x, small_c.y);
            } else {
                p = new_pline_xy(&d.list, big_end.x, big_end.y, big_end.x, big_end.y);
                CREAT_SET_PLINE_XY(p, small_end.x, small_end.y);
                CREAT_SET_PARC_XY(p, ET_ARC_CCW, tip.x, tip.y, small_c.x, small_c.y);
                CREAT_SET_PARC_XY(p, ET_ARC_CW, big_end.x, big_end.y, big_c.x, big_c.y);
            }
            p->flags |= EF_CLOSED;
            measure_entity(p);
            ASSERT_EQ(d.build(1), 1);
            DPT lo;
            ASSERT_EQ(contour_lowest_point(d.tree.first, &lo, nullptr), 1);
            EXPECT_NEAR(lo.x, tip.x, 1e-9);
            EXPECT_NEAR(lo.y, tip.y, 1e-9);
            EXPECT_EQ(contour_winding(d.tree.first), ccw ? WIND_CCW : WIND_CW);
        }
}

// A rectangle 20 by 10 with a bay 4 by 3 up from its bottom edge, whose
// bottom is an arc of radius 400 that runs along the edge and dips a hair
// (dip) below it before ending on it (x = 10 less the half-chord): the
// outline runs back along itself there, as a weld leaves it where a letter
// grown by the tool radius rests on its frame's offset.  The lowest point
// is the arc's bottom, whose turn is the bay's, not the outline's; the
// outline's area tells its way round.  A dip of 1e-9 is within the scan's
// tolerance of the edge, and a vertex of the edge left of the arc's bottom
// met after it would be taken instead: the outline starts where no such
// vertex follows the arc.  Near the origin and out where shop signs are
// drawn, either way round.
TEST(IslandTree, WindingWhereTheOutlineRunsBackAHairBelowItself) {
    for (double dip : {1e-9, 1e-7})
        for (DPT at : {DPT{0, 0}, DPT{404.19, 635.35}})
            for (bool ccw : {true, false}) {
                char what[120];
                std::snprintf(what, sizeof what, "dip %g at (%g, %g), %s", dip, at.x, at.y,
                              ccw ? "counter-clockwise" : "clockwise");
                SCOPED_TRACE(what);
                const double r = 400, cy = r - dip;
                const double half = std::sqrt(2 * r * dip - dip * dip);
                auto p = [&](double x, double y) { return DPT{at.x + x, at.y + y}; };
                // The arc's end, the outline's corners counter-clockwise,
                // and the arc's start where the bay's side comes down.
                const DPT end = p(10 - half, 0), start = p(12, cy - std::sqrt(r * r - 4)), centre = p(10, cy);
                const DPT corners[] = {p(20, 0), p(20, 10), p(0, 10), p(0, 0), p(8, 0), p(8, 3), p(12, 3)};
                Drawing d;
                PNODE* q;
                if (ccw) {
                    q = new_pline_xy(&d.list, end.x, end.y, end.x, end.y);
                    for (DPT c : corners) CREAT_SET_PLINE_XY(q, c.x, c.y);
                    CREAT_SET_PLINE_XY(q, start.x, start.y);
                    CREAT_SET_PARC_XY(q, ET_ARC_CW, end.x, end.y, centre.x, centre.y);
                } else {
                    // From (8, 0) back round to the arc, then up the bay.
                    q = new_pline_xy(&d.list, corners[4].x, corners[4].y, corners[4].x, corners[4].y);
                    for (int k = 3; k >= 0; --k) CREAT_SET_PLINE_XY(q, corners[k].x, corners[k].y);
                    CREAT_SET_PLINE_XY(q, end.x, end.y);
                    CREAT_SET_PARC_XY(q, ET_ARC_CCW, start.x, start.y, centre.x, centre.y);
                    CREAT_SET_PLINE_XY(q, corners[6].x, corners[6].y);
                    CREAT_SET_PLINE_XY(q, corners[5].x, corners[5].y);
                    CREAT_SET_PLINE_XY(q, corners[4].x, corners[4].y);
                }
                q->flags |= EF_CLOSED;
                measure_entity(q);
                ASSERT_EQ(d.build(1), 1);
                DPT lo;
                ASSERT_EQ(contour_lowest_point(d.tree.first, &lo, nullptr), 1);
                EXPECT_NEAR(lo.x, at.x + 10, 1e-9);
                EXPECT_LT(lo.y, at.y);
                EXPECT_EQ(contour_winding(d.tree.first), ccw ? WIND_CCW : WIND_CW);
            }
}

// A region resting on a line where a rounded stem comes down onto it: the
// outline comes down the stem's side and round its corner by an arc whose
// bottom is its end, then leaves along the line the other way (the
// region between a letter grown by the tool radius and its frame's
// offset, where the two touch).  The lowest point is the arc's end, where
// the outline turns right round: the arc's own way says nothing of the
// outline's, the line leaving along the bottom does.  Read the wrong way
// round, the ring pocket offset the region outward and cut rings into the
// letter beside it.  Near the origin and out where shop signs are drawn,
// either way round (the arc ending at the tip, or starting there).
TEST(IslandTree, WindingWhereAnArcEndsAtTheLowestPointAndTheOutlineTurnsBack) {
    for (DPT at : {DPT{0, 0}, DPT{437.502210, 776.0}})
        for (bool ccw : {true, false}) {
            SCOPED_TRACE(std::string(ccw ? "counter-clockwise" : "clockwise") + " at " + std::to_string(at.x));
            auto p = [&](double x, double y) { return DPT{at.x + x, at.y + y}; };
            const DPT tip = p(0, 0), centre = p(0, 1), arc_start = p(1, 1);
            Drawing d;
            PNODE* q;
            if (ccw) {
                // Up the far side, along the top, down the stem, round its
                // corner to the tip, along the bottom.
                q = new_pline_xy(&d.list, p(10, 0).x, p(10, 0).y, p(10, 0).x, p(10, 0).y);
                CREAT_SET_PLINE_XY(q, p(10, 10).x, p(10, 10).y);
                CREAT_SET_PLINE_XY(q, p(1, 10).x, p(1, 10).y);
                CREAT_SET_PLINE_XY(q, arc_start.x, arc_start.y);
                CREAT_SET_PARC_XY(q, ET_ARC_CW, tip.x, tip.y, centre.x, centre.y);
                CREAT_SET_PLINE_XY(q, p(10, 0).x, p(10, 0).y);
            } else {
                // Along the bottom to the tip, round the corner and up the
                // stem, back along the top and down the far side.
                q = new_pline_xy(&d.list, p(10, 10).x, p(10, 10).y, p(10, 10).x, p(10, 10).y);
                CREAT_SET_PLINE_XY(q, p(10, 0).x, p(10, 0).y);
                CREAT_SET_PLINE_XY(q, tip.x, tip.y);
                CREAT_SET_PARC_XY(q, ET_ARC_CCW, arc_start.x, arc_start.y, centre.x, centre.y);
                CREAT_SET_PLINE_XY(q, p(1, 10).x, p(1, 10).y);
                CREAT_SET_PLINE_XY(q, p(10, 10).x, p(10, 10).y);
            }
            q->flags |= EF_CLOSED;
            measure_entity(q);
            ASSERT_EQ(d.build(1), 1);
            DPT lo;
            ASSERT_EQ(contour_lowest_point(d.tree.first, &lo, nullptr), 1);
            EXPECT_NEAR(lo.x, tip.x, 1e-9);
            EXPECT_NEAR(lo.y, tip.y, 1e-9);
            EXPECT_EQ(contour_winding(d.tree.first), ccw ? WIND_CCW : WIND_CW);
        }
}

TEST(IslandTree, ScanFindEnclosingCancelsPairs) {
    CONTOUR a{}, b{}, c{};
    auto fill = [](std::initializer_list<SCAN_ENTRY> v) {
        int n = 0;
        for (const SCAN_ENTRY& e : v) scan_buf[n++] = e;
        return n;
    };
    // Left of x = 5: a b b -> a.
    int n = fill({{4, &b}, {1, &a}, {3, &b}, {9, &a}});
    EXPECT_EQ(scan_find_enclosing(n, 5), &a);
    // Two crossings left: outside.
    n = fill({{1, &a}, {2, &b}, {8, &b}, {9, &a}});
    EXPECT_EQ(scan_find_enclosing(n, 5), nullptr);
    // a b c: nothing cancels, the nearest encloses.
    n = fill({{1, &a}, {2, &b}, {3, &c}, {7, &c}, {8, &b}, {9, &a}});
    EXPECT_EQ(scan_find_enclosing(n, 5), &c);
    // A crossing at the point's own abscissa (as a float) counts as left.
    n = fill({{0.1f, &a}, {9, &a}});
    EXPECT_EQ(scan_find_enclosing(n, 0.1), &a);
    EXPECT_EQ(scan_find_enclosing(1, 5), nullptr);
}

}  // namespace

namespace {

// Every contour of a tree with its ancestors.
void for_each_with_ancestors(CHEAD* list, std::vector<CONTOUR*>& up,
                             const std::function<void(CONTOUR*, const std::vector<CONTOUR*>&)>& f) {
    for (CONTOUR* c = list->first; c; c = c->next) {
        f(c, up);
        up.push_back(c);
        for_each_with_ancestors(&c->children, up, f);
        up.pop_back();
    }
}

TEST(IslandTree, NeverBelowAnOutlineItCrossesInEitherPass) {
    // A square A holds a hole B, which holds an outer contour C (second
    // pass), which holds a hole D.  E straddles D's outline inside C; F
    // straddles both B's and C's outlines; G crosses a circle H that is an
    // island of A.  Each straddling contour nests in the innermost contour
    // that wholly holds it.
    Drawing d;
    PNODE* a = rect(&d.list, 0, 0, 100, 100);
    PNODE* b = rect(&d.list, 20, 20, 80, 80);
    PNODE* c = rect(&d.list, 30, 30, 70, 70);
    PNODE* dd = rect(&d.list, 40, 40, 60, 60);
    PNODE* e = rect(&d.list, 59, 45, 62, 48);
    ENODE* f = new_circle_xy(&d.list, 25, 50, 7);
    ENODE* h = new_circle_xy(&d.list, 90, 10, 2.5);
    PNODE* g = rect(&d.list, 90, 10, 92, 12);
    ASSERT_EQ(d.build(), 1);
    std::map<const ENODE*, const ENODE*> parent;
    std::vector<CONTOUR*> up;
    for_each_with_ancestors(&d.tree, up, [&](CONTOUR* x, const std::vector<CONTOUR*>& anc) {
        parent[x->source] = anc.empty() ? nullptr : anc.back()->source;
        for (CONTOUR* y : anc) EXPECT_EQ(weld_outlines_cross(x->source, y->source), 0);
    });
    EXPECT_EQ(parent[a], nullptr);
    EXPECT_EQ(parent[b], a);
    EXPECT_EQ(parent[c], b);
    EXPECT_EQ(parent[dd], c);
    EXPECT_EQ(parent[e], c);
    EXPECT_EQ(parent[f], a);
    EXPECT_EQ(parent[h], a);
    EXPECT_EQ(parent[g], a);
}


// Shapes that touch their parent along an edge or at a point, on every
// side, nest as if they stood free; shapes touching from outside stay
// apart.  Each case lists, per shape, the index of its parent in the tree
// (-1 at top level) and whether it is an outer contour.
TEST(IslandTree, ShapesTouchingTheirParentNest) {
    struct Shape {
        char kind;  // 'r' rectangle x1 y1 x2 y2, 'c' circle x y r, 'p' polygon
        std::vector<double> v;
        int parent;
        bool outer;
    };
    struct Case {
        const char* name;
        std::vector<Shape> shapes;
    };
    const Shape square{'r', {0, 0, 30, 30}, -1, true};
    const Case cases[] = {
        {"circle on the bottom wall", {square, {'c', {15, 5, 5}, 0, false}}},
        {"circle on the top wall", {square, {'c', {15, 25, 5}, 0, false}}},
        {"circle on the left wall", {square, {'c', {5, 15, 5}, 0, false}}},
        {"circle on the right wall", {square, {'c', {25, 15, 5}, 0, false}}},
        {"island sharing the left wall", {square, {'r', {0, 10, 10, 20}, 0, false}}},
        {"island sharing the right wall", {square, {'r', {20, 10, 30, 20}, 0, false}}},
        {"island sharing the bottom wall", {square, {'r', {10, 0, 20, 10}, 0, false}}},
        {"island sharing the top wall", {square, {'r', {10, 20, 20, 30}, 0, false}}},
        {"island in a corner", {square, {'r', {0, 0, 10, 10}, 0, false}}},
        {"island across the whole height", {square, {'r', {10, 0, 20, 30}, 0, false}}},
        {"diamond standing on the bottom wall", {square, {'p', {15, 0, 20, 5, 15, 10, 10, 5}, 0, false}}},
        {"polygon sharing part of the left wall", {square, {'p', {0, 12, 5, 10, 10, 12, 10, 20, 0, 20}, 0, false}}},
        {"circle outside on the bottom wall", {square, {'c', {15, -5, 5}, -1, true}}},
        {"square outside sharing an edge", {square, {'r', {30, 10, 40, 20}, -1, true}}},
        // In the hole of a larger square: an outer contour below the island.
        {"circle on the wall of an island",
         {{'r', {-10, -10, 40, 40}, -1, true}, {'r', {0, 0, 30, 30}, 0, false}, {'c', {15, 5, 5}, 1, true}}},
        // Resting on an island from outside: an island of the outer square.
        {"circle on an island from outside",
         {square, {'r', {10, 10, 20, 20}, 0, false}, {'c', {15, 8, 2}, 0, false}}},
        {"two islands touching each other",
         {square, {'r', {5, 5, 15, 15}, 0, false}, {'c', {20, 10, 5}, 0, false}}},
        {"islands on the walls and on each other",
         {{'r', {-12, -18, 26, 15}, -1, true},
          {'r', {6, -4.5, 12, 4.5}, 0, false},
          {'r', {-7, 7, 1, 15}, 0, false},
          {'r', {-11, 11, -7, 13}, 0, false},
          {'p', {26, -7, 24, -5, 22, -7, 24, -9}, 0, false}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (int order = 0; order < 2; ++order) {
            SCOPED_TRACE(order ? "listed inner first" : "listed outer first");
            Drawing d;
            std::vector<ENODE*> made(k.shapes.size());
            for (size_t n = 0; n < k.shapes.size(); ++n) {
                const size_t i = order ? k.shapes.size() - 1 - n : n;
                const Shape& s = k.shapes[i];
                if (s.kind == 'r') {
                    made[i] = rect(&d.list, s.v[0], s.v[1], s.v[2], s.v[3]);
                } else if (s.kind == 'c') {
                    made[i] = new_circle_xy(&d.list, s.v[0], s.v[1], s.v[2]);
                } else {
                    PNODE* p = new_pline(&d.list, {s.v[0], s.v[1]}, {s.v[0], s.v[1]});
                    for (size_t j = 2; j + 1 < s.v.size(); j += 2) CREAT_SET_PLINE(p, DPT{s.v[j], s.v[j + 1]});
                    CREAT_SET_PLINE(p, DPT{s.v[0], s.v[1]});
                    measure_entity(p);
                    made[i] = p;
                }
            }
            ASSERT_EQ(d.build(), 1);
            std::map<const ENODE*, const CONTOUR*> node;
            std::vector<CONTOUR*> up;
            for_each_with_ancestors(&d.tree, up, [&](CONTOUR* x, const std::vector<CONTOUR*>&) { node[x->source] = x; });
            for (size_t i = 0; i < k.shapes.size(); ++i) {
                SCOPED_TRACE(i);
                ASSERT_TRUE(node.count(made[i]));
                const CONTOUR* c = node[made[i]];
                const ENODE* parent = c->parent ? c->parent->source : nullptr;
                EXPECT_EQ(parent, k.shapes[i].parent < 0 ? nullptr : made[static_cast<size_t>(k.shapes[i].parent)]);
                EXPECT_EQ((c->flags & CF_OUTER) != 0, k.shapes[i].outer);
            }
        }
    }
}

}  // namespace

namespace {

// A closed outline W x H about (cx, cy), counter-clockwise, its corners
// rounded to radius r (square where r is 0).
PNODE* rounded_rect(EHEAD* h, double cx, double cy, double W, double H, double r) {
    const double x0 = cx - W / 2, x1 = cx + W / 2, y0 = cy - H / 2, y1 = cy + H / 2;
    PNODE* p = new_pline(h, {x0 + r, y0}, {x0 + r, y0});
    CREAT_SET_PLINE(p, DPT{x1 - r, y0});
    if (r > 0) CREAT_SET_PARC(p, ET_ARC_CCW, {x1, y0 + r}, {x1 - r, y0 + r});
    CREAT_SET_PLINE(p, DPT{x1, y1 - r});
    if (r > 0) CREAT_SET_PARC(p, ET_ARC_CCW, {x1 - r, y1}, {x1 - r, y1 - r});
    CREAT_SET_PLINE(p, DPT{x0 + r, y1});
    if (r > 0) CREAT_SET_PARC(p, ET_ARC_CCW, {x0, y1 - r}, {x0 + r, y1 - r});
    CREAT_SET_PLINE(p, DPT{x0, y0 + r});
    if (r > 0) CREAT_SET_PARC(p, ET_ARC_CCW, {x0 + r, y0}, {x0 + r, y0 + r});
    p->flags |= EF_CLOSED;
    measure_entity(p);
    return p;
}

}  // namespace

// Outlines a hair (1e-5) inside one another, as an offset of a groove a
// hair wider than the tool gives them: each nests in the one round it,
// near the origin and out where the boxes, kept in single precision, run
// past the outlines by more than the hair (a hole left at the top level
// becomes a region to pocket, and the tool crosses the island).
TEST(IslandTree, OutlinesAHairInsideOneAnotherNest) {
    struct Case {
        double cx, cy, W, H, r;
    };
    const Case cases[] = {
        {0, -1647.02, 513.10077, 108.3528, 44.569531},  // as an offset of a rounded groove gave them
        {0, 0, 513.10077, 108.3528, 44.569531},
        {1370.04, 0, 200.5, 164.4, 35.72},
        {-1181.86, -757.06, 79.8, 75.8, 0},
        {1900.37, 1900.61, 40.3, 60.7, 0},
        {-1999.99, 3.3, 40.3, 60.7, 10},
    };
    const double hair = 1e-5;
    for (const Case& k : cases)
        for (int order = 0; order < 2; ++order) {
            SCOPED_TRACE(testing::Message() << "at " << k.cx << ", " << k.cy << " corner " << k.r
                                            << (order ? ", listed inner first" : ""));
            Drawing d;
            std::vector<PNODE*> made(3);
            for (int n = 0; n < 3; ++n) {
                const int i = order ? 2 - n : n;
                made[static_cast<size_t>(i)] =
                    rounded_rect(&d.list, k.cx, k.cy, k.W - 2 * i * hair, k.H - 2 * i * hair, k.r > 0 ? k.r - i * hair : 0);
            }
            ASSERT_EQ(d.build(), 1);
            ASSERT_EQ(d.tree.no, 1);
            const CONTOUR* outer = d.tree.first;
            EXPECT_EQ(outer->source, made[0]);
            ASSERT_EQ(outer->children.no, 1);
            const CONTOUR* hole = outer->children.first;
            EXPECT_EQ(hole->source, made[1]);
            EXPECT_FALSE(hole->flags & CF_OUTER);
            ASSERT_EQ(hole->children.no, 1);
            EXPECT_EQ(hole->children.first->source, made[2]);
            EXPECT_TRUE(hole->children.first->flags & CF_OUTER);
        }
}

// A circle a hair inside a frame whose corners are arcs as small as the
// hair (the frame drawn round the circle's box): the circle nests in the
// frame as an island, for gaps from 5e-6 to 1e-3 and corners square or
// rounded to radii from 1e-6 to 1e-3, near the origin and far out.
TEST(IslandTree, ACircleAHairFromAFrameWithTinyCornersNests) {
    for (DPT at : {DPT{5, 5}, DPT{-1503.27, 1999.5}})
        for (double gap : {5e-6, 1e-5, 2e-5, 5e-5, 1e-4, 1e-3})
            for (double rc : {0.0, 1e-6, 5e-6, 1e-5, 5e-5, 1e-4, 5e-4, 1e-3}) {
                SCOPED_TRACE(testing::Message() << "circle at " << at.x << ", " << at.y << ", gap " << gap << ", corners " << rc);
                Drawing d;
                PNODE* frame = rounded_rect(&d.list, at.x, at.y, 10 + 2 * gap, 10 + 2 * gap, rc);
                ENODE* disc = new_circle_xy(&d.list, at.x, at.y, 5);
                EXPECT_EQ(d.build(), 1);
                EXPECT_EQ(d.tree.no, 1);
                if (d.tree.no != 1) continue;
                EXPECT_EQ(d.tree.first->source, frame);
                EXPECT_EQ(d.tree.first->children.no, 1);
                if (d.tree.first->children.no != 1) continue;
                EXPECT_EQ(d.tree.first->children.first->source, disc);
                EXPECT_FALSE(d.tree.first->children.first->flags & CF_OUTER);
            }
}

// A shape whose curve dips a hair above a frame's bottom side: the arcs the
// curve is made of (one arc of radius 27 for the whole curve at the
// program's fit) bulge 0.03 below it, across the frame.  As drawn the shape
// lies inside, so it nests as an island; a frame that truly cuts the curve
// leaves it unnested, as any shape a frame crosses.
TEST(IslandTree, ACurveAHairInsideItsFrameNestsThoughItsArcsCrossIt) {
    const DPT sp{39.717269, -5.662459}, c1{37.261373, -6.611328}, c2{33.968239, -7.057854}, ep{29.837867, -7.002039};
    const double lowest = -7.0066902;  // the curve's lowest point (t = 0.9444)
    struct Case {
        double gap;  // from the curve's lowest point down to the frame
        bool nests;
    };
    for (const Case k : {Case{1e-3, true}, Case{1e-4, true}, Case{1e-5, true}, Case{2e-6, true}, Case{-1e-4, false}})
        for (bool turned : {false, true}) {
            SCOPED_TRACE(testing::Message() << "gap " << k.gap << (turned ? ", shape turned" : ""));
            Drawing d;
            PNODE* frame = rect(&d.list, 20, lowest - k.gap, 50, 10);
            PNODE* shape = new_pline(&d.list, sp, sp);
            CREAT_SET_PBEZ4(shape, ep, c1, c2);
            CREAT_SET_PLINE(shape, DPT{ep.x, 0});
            CREAT_SET_PLINE(shape, DPT{sp.x, 0});
            CREAT_SET_PLINE(shape, sp);
            if (turned) reverse_pnode(shape);
            measure_entity(shape);
            EXPECT_EQ(weld_outlines_cross(shape, frame), 1);  // by the arcs
            expect_nesting(d, frame, shape, k.nests);
        }
}

// A washer: a disc plate r 12 with a round hole r 4.186 about (2, 0.5)
// holding a disc island a hair (1e-7, 1e-6, 1e-5) inside it all round,
// round the hole's middle or against its wall on one side, the hole a
// circle or a polyline of two half arcs.  Every piece of the island's
// outline lies within a millionth of the hole's, where a point counts as
// lying on it: the island was read as running along the hole, not inside
// it, and nested beside it as a second hole of the plate, where nothing
// carved or pocketed it.  It nests in the hole as an island, near the
// origin and far out and turned, listed either way.
TEST(IslandTree, AnIslandAHairInsideItsRoundHoleNestsInIt) {
    constexpr double kPi = 3.14159265358979323846;
    const DPT c{2, 0.5};
    const double r = 4.186;
    struct Place {
        double turn;  // degrees
        DPT at;
    };
    for (const Place at : {Place{0, {0, 0}}, Place{37.5, {1627.467, -868.351}}, Place{278.868, {-1999.5, 1873.25}}})
        for (double gap : {1e-7, 1e-6, 1e-5})
            for (bool middle : {true, false})
                for (bool arcs : {false, true})
                    for (int order = 0; order < 2; ++order) {
                        SCOPED_TRACE(testing::Message()
                                     << "island " << gap << " inside the hole, " << (middle ? "round its middle" : "on its wall")
                                     << (arcs ? ", the hole of two arcs" : "") << (order ? ", listed island first" : "")
                                     << ", turned " << at.turn << ", moved " << at.at.x << ", " << at.at.y);
                        Drawing d;
                        const double ri = middle ? r - gap : 0.45 * r;
                        const DPT ic{middle ? c.x : c.x - (r - gap - ri), c.y};
                        ENODE* made[3] = {};
                        for (int n = 0; n < 3; ++n) {
                            const int i = order ? 2 - n : n;
                            if (i == 0) {
                                made[0] = new_circle_xy(&d.list, 0, 0, 12);
                            } else if (i == 1 && arcs) {
                                PNODE* p = new_pline(&d.list, {c.x + r, c.y}, {c.x + r, c.y});
                                CREAT_SET_PARC(p, ET_ARC_CCW, (DPT{c.x - r, c.y}), c);
                                CREAT_SET_PARC(p, ET_ARC_CCW, (DPT{c.x + r, c.y}), c);
                                p->flags |= EF_CLOSED;
                                measure_entity(p);
                                made[1] = p;
                            } else if (i == 1) {
                                made[1] = new_circle_xy(&d.list, c.x, c.y, r);
                            } else {
                                made[2] = new_circle_xy(&d.list, ic.x, ic.y, ri);
                            }
                        }
                        if (at.turn != 0 || at.at.x != 0 || at.at.y != 0) {
                            XFORM x;
                            build_xform(at.at.x, at.at.y, 1, 1, at.turn * kPi / 180, &x);
                            xform_ehead(&d.list, &x, 0, 0.0);
                            for (ENODE* e = d.list.first; e; e = e->next) measure_entity(e);
                        }
                        ASSERT_EQ(d.build(), 1);
                        EXPECT_EQ(d.tree.no, 1);
                        std::map<const ENODE*, const CONTOUR*> node;
                        std::vector<CONTOUR*> up;
                        for_each_with_ancestors(&d.tree, up, [&](CONTOUR* x, const std::vector<CONTOUR*>&) { node[x->source] = x; });
                        ASSERT_EQ(node.size(), 3u);
                        const CONTOUR* hole = node[made[1]];
                        const CONTOUR* island = node[made[2]];
                        EXPECT_EQ(hole->parent ? hole->parent->source : nullptr, made[0]);
                        EXPECT_FALSE(hole->flags & CF_OUTER);
                        EXPECT_EQ(island->parent ? island->parent->source : nullptr, made[1]) << "the island nests beside the hole";
                        EXPECT_TRUE(island->flags & CF_OUTER);
                    }
}
