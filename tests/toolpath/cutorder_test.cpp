// The cut ordering of ring trees and the island attachment: the entry,
// return and merge rules at their limits, the link search, the contour
// distances, where islands go, and the direction of a contour tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/island.h"
#include "core/transform.h"
#include "tests/support/toolpath_check.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"
#include "toolpath/islandattach.h"
#include "toolpath/tooltable.h"

namespace {

std::vector<const CUTNODE*> records() {
    std::vector<const CUTNODE*> v;
    int i = 0;
    for (const CUTNODE* n = cut_list.first; n && i < cut_list.no; n = n->next, ++i) v.push_back(n);
    return v;
}

int count_kind(uint32_t k) {
    int n = 0;
    for (const CUTNODE* r : records()) n += r->kind() == k;
    return n;
}

// A contour that owns its shape (a circle or a closed polygon).
CONTOUR* owned_contour(CHEAD* list, ENODE* shape, int level, bool outer, int wind = WIND_CCW) {
    CONTOUR* c = new_contour(list);
    contour_from_shape(c, shape);
    ehead_free(&c->outline);
    ehead_init(&c->outline);
    c->flags |= CF_OWNS_SOURCE | (outer ? CF_OUTER : 0u) | (static_cast<uint32_t>(wind) << CF_WIND_SHIFT);
    set_contour_level(c, level);
    return c;
}

ENODE* circle(double cx, double cy, double r) { return new_circle_xy(nullptr, cx, cy, r); }

ENODE* polygon(std::vector<DPT> pts) {
    PNODE* p = new_pline_at(nullptr, pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) CREAT_SET_PLINE(p, pts[i]);
    CREAT_SET_PLINE(p, pts[0]);
    p->flags |= EF_CLOSED;
    return p;
}

class CutOrder : public ::testing::Test {
protected:
    void SetUp() override {
        free_cut_list(&cut_list);
        prog_origin = {0, 0, 10};
        z_rapid = 5;
        z_cut_depth = -1;
        cut_z = -1;
        reset_cut_state();
        contour_step = 1.0;
        cut_link_guard = nullptr;
    }
    void TearDown() override {
        free_chead(&tree);
        free_cut_list(&cut_list);
    }
    // The tool down at p.
    void tool_down_at(DPT p) {
        add_rapid_z(z_rapid);
        add_rapid_xy(p, nullptr);
        add_feed_z(cut_z);
    }
    CHEAD tree{0, nullptr, nullptr};
};

}  // namespace

// Entering a ring: a straight step-over up to exactly 1.5 steps away, a
// lift beyond, and always a lift into an outer ring of level 2 or with the
// tool not at the pass depth.
TEST_F(CutOrder, EntryIntoARingIsStraightUpToOneAndAHalfSteps) {
    struct Case {
        const char* name;
        double gap;  // from the tool to the ring's nearest point
        int level;
        bool outer;
        bool tool_down;
        bool lift;
    };
    const Case cases[] = {
        {"exactly 1.5 steps", 1.5, 3, true, true, false},
        {"a little farther", 1.5 + 1e-6, 3, true, true, true},
        {"an island ring close by", 0.5, 3, false, true, false},
        {"outer ring of level 2", 0.5, 2, true, true, true},
        {"tool above the work", 0.5, 3, true, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        if (k.tool_down)
            tool_down_at({0, 0});
        else
            add_rapid_xy(0, 0, nullptr);
        const int before = cut_list.no;
        CONTOUR* c = owned_contour(&tree, circle(k.gap + 2.0, 0, 2.0), k.level, k.outer);
        ASSERT_EQ(cut_contour(c, nullptr), 0);
        EXPECT_TRUE(c->flags & CF_DONE);
        std::vector<uint32_t> kinds;
        for (size_t i = static_cast<size_t>(before); i < records().size(); ++i) kinds.push_back(records()[i]->kind());
        if (k.lift) {
            EXPECT_EQ(kinds, (std::vector<uint32_t>{CT_RAPID_Z, CT_RAPID, CT_FEED_Z, CT_ARC_CCW}));
        } else {
            EXPECT_EQ(kinds, (std::vector<uint32_t>{CT_LINE, CT_ARC_CCW}));
        }
        const CUTNODE* arc = cut_list.last;
        EXPECT_NEAR(arc->d.seg.from.x, k.gap, 1e-12);
        EXPECT_EQ(arc->d.seg.from.x, arc->d.seg.to.x);
        free_chead(&tree);
    }
}

// Back from an inner ring: a straight cut when the tool ends within 2.4
// steps of the link point, a lift and a rapid when farther.
TEST_F(CutOrder, ReturnToTheParentIsStraightWithinTwoPointFourSteps) {
    struct Case {
        double child_r;  // the parent has radius 8
        bool straight;
    };
    for (const Case& k : {Case{5.625, true}, Case{5.5, false}}) {
        SCOPED_TRACE(k.child_r);
        SetUp();
        tool_down_at({0, -8});
        CONTOUR* p = owned_contour(&tree, circle(0, 0, 8), 3, true);
        CONTOUR* ch = owned_contour(&p->children, circle(0, 0, k.child_r), 4, true);
        const int before = cut_list.no;
        cut_contour_tree(p, nullptr);
        EXPECT_TRUE(p->flags & CF_DONE);
        EXPECT_TRUE(ch->flags & CF_DONE);
        // After the child's circle: the way back to (0, -8).
        const auto rs = records();
        size_t i = static_cast<size_t>(before);
        while (i < rs.size() && !(rs[i]->kind() == CT_ARC_CCW && std::fabs(rs[i]->d.seg.from.y + k.child_r) < 1e-9)) ++i;
        ASSERT_LT(i + 1, rs.size());
        if (k.straight) {
            EXPECT_EQ(rs[i + 1]->kind(), CT_LINE);
            EXPECT_NEAR(rs[i + 1]->d.seg.to.y, -8, 1e-12);
        } else {
            EXPECT_EQ(rs[i + 1]->kind(), CT_RAPID_Z);
            EXPECT_EQ(rs[i + 2]->kind(), CT_RAPID);
        }
        EXPECT_TRUE(tpcheck::general(cut_list, {z_rapid, cut_z, prog_origin}).empty());
        free_chead(&tree);
    }
}

// Waiting above the outline and going on to the first ring is one rapid.
TEST_F(CutOrder, TwoRapidsAtTheSafeHeightBecomeOne) {
    CONTOUR* outline = owned_contour(&tree, circle(20, 0, 10), 1, true);
    CONTOUR* ring = owned_contour(&outline->children, circle(20, 0, 9), 2, true);
    tool_down_at({0, 0});
    const int rapids_before = count_kind(CT_RAPID);
    cut_chead(&tree, nullptr);
    EXPECT_TRUE(ring->flags & CF_DONE);
    EXPECT_FALSE(outline->flags & CF_DONE);
    ASSERT_EQ(count_kind(CT_RAPID) - rapids_before, 1);
    const CUTNODE* last_rapid = nullptr;
    for (const CUTNODE* r : records())
        if (r->kind() == CT_RAPID) last_rapid = r;
    EXPECT_NEAR(last_rapid->d.seg.from.x, 0, 1e-12);
    EXPECT_NEAR(last_rapid->d.seg.to.x, 11, 1e-12);
    EXPECT_EQ(count_kind(CT_ARC_CCW), 1);
    EXPECT_TRUE(tpcheck::general(cut_list, {z_rapid, cut_z, prog_origin}).empty());
}

// A circle ring with one child is cut from its start to the link point,
// then once completely from where the tool came back.
TEST_F(CutOrder, ACircleWithOneChildIsCutTwice) {
    tool_down_at({0, -12});
    CONTOUR* p = owned_contour(&tree, circle(0, 0, 10), 3, true, WIND_CW);
    owned_contour(&p->children, polygon({{5, 5}, {-5, 5}, {-5, -5}, {5, -5}}), 4, true);
    cut_contour_tree(p, nullptr);
    std::vector<const CUTNODE*> on_parent;
    for (const CUTNODE* r : records())
        if (r->kind() == CT_ARC_CW && std::fabs(std::hypot(r->d.seg.from.x, r->d.seg.from.y) - 10) < 1e-9)
            on_parent.push_back(r);
    ASSERT_EQ(on_parent.size(), 2u);
    EXPECT_NEAR(on_parent[0]->d.seg.from.y, -10, 1e-12);
    const DPT link{10 / std::sqrt(2.0), 10 / std::sqrt(2.0)};
    EXPECT_NEAR(on_parent[0]->d.seg.to.x, link.x, 1e-9);
    EXPECT_NEAR(on_parent[0]->d.seg.to.y, link.y, 1e-9);
    EXPECT_NEAR(on_parent[1]->d.seg.from.x, link.x, 1e-9);
    EXPECT_EQ(on_parent[1]->d.seg.from.x, on_parent[1]->d.seg.to.x);
    EXPECT_EQ(on_parent[1]->d.seg.from.y, on_parent[1]->d.seg.to.y);
    EXPECT_EQ(count_kind(CT_LINE), 4);  // the square, once
    EXPECT_TRUE(tpcheck::general(cut_list, {z_rapid, cut_z, prog_origin}).empty());
}

// The link search between polylines stops at the first pair within 1.2
// steps even when a later pair is nearer.
TEST(CutOrderLinks, SearchStopsAtTheFirstPairWithinOnePointTwoSteps) {
    struct Case {
        double step;
        DPT parent_pt, child_pt;
        double position;
    };
    const Case cases[] = {
        {1.0, {0, 0}, {0.5, 1.0}, 0.0},    // 1.118 <= 1.2: stops at once
        {0.5, {10, 0}, {9.6, 0.3}, 10.0},  // 1.118 > 0.6: goes on to the nearer pair
    };
    ENODE* parent = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    ENODE* child = polygon({{0.5, 1.0}, {9.6, 0.3}, {5, 5}});
    cut_pos = {50, 50, 0};
    for (const Case& k : cases) {
        contour_step = k.step;
        ENODE *ps, *cs;
        DPT pp, cp;
        double pos;
        ASSERT_EQ(search_nearest_entry(parent, child, &ps, &cs, &pp, &cp, &pos), 1);
        EXPECT_EQ(pp.x, k.parent_pt.x);
        EXPECT_EQ(pp.y, k.parent_pt.y);
        EXPECT_EQ(cp.x, k.child_pt.x);
        EXPECT_EQ(cp.y, k.child_pt.y);
        EXPECT_DOUBLE_EQ(pos, k.position);
        EXPECT_EQ(as_seg(ps)->sp.x, k.parent_pt.x);
        EXPECT_EQ(cut_pos.x, 50);
    }
    free_enode(parent);
    free_enode(child);
    contour_step = 1.0;
}

// A closed polyline restarted at a segment keeps its ring of segments.
TEST(CutOrderLinks, RestartingARingKeepsEverySegmentInOrder) {
    ENODE* p = polygon({{0, 0}, {4, 0}, {4, 3}, {0, 3}});
    PNODE* pl = as_pline(p);
    ENODE* third = pline_nth_seg(pl, 2);
    restart_ring_at(p, third);
    EXPECT_EQ(pl->segs.first, third);
    EXPECT_EQ(pl->sp.x, 4);
    EXPECT_EQ(pl->sp.y, 3);
    EXPECT_EQ(pl->ep.x, 4);
    std::vector<DPT> starts;
    for (ENODE* s = pl->segs.first; s; s = s->next) starts.push_back(as_seg(s)->sp);
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_EQ(starts[1].x, 0);
    EXPECT_EQ(starts[1].y, 3);
    EXPECT_EQ(starts[3].x, 4);
    EXPECT_EQ(starts[3].y, 0);
    EXPECT_EQ(as_seg(pl->segs.last)->ep.x, 4);
    EXPECT_EQ(as_seg(pl->segs.last)->ep.y, 3);
    free_enode(p);
}

// Open polylines and other shapes are refused with an error box.
TEST(CutOrderLinks, OpenPolylinesAreRefused) {
    PNODE* open = new_pline_at(nullptr, {0, 0});
    CREAT_SET_PLINE(open, {5, 0});
    ENODE* seg = nullptr;
    DPT pt;
    EXPECT_EQ(search_nearest_spt(open, &seg, &pt, nullptr), -1);
    ENODE* line = new_line_xy(nullptr, 0, 0, 1, 1);
    EXPECT_EQ(search_nearest_spt(line, &seg, &pt, nullptr), -1);
    free_enode(open);
    free_enode(line);
}

TEST(IslandAttach, ContourDistances) {
    struct Case {
        const char* name;
        ENODE* a;
        ENODE* b;
        double limit;
        double expect;
    };
    const Case cases[] = {
        {"concentric radii 5 and 3", circle(0, 0, 5), circle(0, 0, 3), 0.1, 2},
        {"radii 2 and 3, centres 10 apart", circle(0, 0, 2), circle(10, 0, 3), 3, 5},
        {"boxes 2.2 limits apart", polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), polygon({{3.2, 0}, {4, 0}, {4, 1}, {3.2, 1}}),
         1, 10},
        {"boxes 2 limits apart", polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), polygon({{3, 0}, {4, 0}, {4, 1}, {3, 1}}), 1, 2},
        {"square round a circle", polygon({{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}), circle(0, 0, 3), 0.1, 2},
        {"circle inside a diamond", polygon({{0, -6}, {6, 0}, {0, 6}, {-6, 0}}), circle(0, 0, 3), 0.1,
         6 / std::sqrt(2.0) - 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CHEAD list{0, nullptr, nullptr};
        CONTOUR* a = owned_contour(&list, k.a, 3, true);
        CONTOUR* b = owned_contour(&list, k.b, 3, false);
        EXPECT_NEAR(contour_distance(a, b, k.limit), k.expect, 1e-12);
        EXPECT_NEAR(contour_distance(b, a, k.limit), k.expect, 1e-12);
        free_chead(&list);
    }
}

// Outlines that keep their curves (drawn shapes reach the island checks
// as they are): a circle of radius 5 made of four cubic curves, and a
// quadratic-curved lens.  Distances and point tests count the curves,
// within the chords' 1e-4; the answers are worked out from points spread
// densely along the curves.
TEST(IslandAttach, OutlinesWithCurvesCountTheirCurves) {
    const double k = 5 * 0.5522847498;
    auto curved_circle = [&] {
        PNODE* p = new_pline_at(nullptr, {5, 0});
        CREAT_SET_PBEZ4(p, {0, 5}, {5, k}, {k, 5});
        CREAT_SET_PBEZ4(p, {-5, 0}, {-k, 5}, {-5, k});
        CREAT_SET_PBEZ4(p, {0, -5}, {-5, -k}, {-k, -5});
        CREAT_SET_PBEZ4(p, {5, 0}, {k, -5}, {5, -k});
        p->flags |= EF_CLOSED;
        measure_entity(p);
        return p;
    };
    auto lens = [] {
        PNODE* p = new_pline_at(nullptr, {0, 0});
        CREAT_SET_PBEZ3(p, {10, 0}, {5, 4});
        CREAT_SET_PBEZ3(p, {0, 0}, {5, -4});
        p->flags |= EF_CLOSED;
        measure_entity(p);
        return p;
    };
    // Densely sampled curve points: the oracle for distances.
    auto nearest = [](const PNODE* p, DPT q) {
        double best = 1e300;
        const ENODE* e = p->segs.first;
        for (int i = 0; e && i < p->segs.no; ++i, e = e->next) {
            const SNODE* g = as_seg(e);
            for (int s = 0; s <= 20000; ++s) {
                const double t = s / 20000.0, u = 1 - t;
                DPT b;
                if (e->type == ET_BEZIER4)
                    b = DPT{u * u * u * g->sp.x + 3 * u * u * t * g->cp.x + 3 * u * t * t * g->cp2.x + t * t * t * g->ep.x,
                            u * u * u * g->sp.y + 3 * u * u * t * g->cp.y + 3 * u * t * t * g->cp2.y + t * t * t * g->ep.y};
                else
                    b = DPT{u * u * g->sp.x + 2 * u * t * g->cp.x + t * t * g->ep.x,
                            u * u * g->sp.y + 2 * u * t * g->cp.y + t * t * g->ep.y};
                best = std::min(best, std::hypot(b.x - q.x, b.y - q.y));
            }
        }
        return best;
    };
    struct Case {
        const char* name;
        bool lens;
        DPT circle_at;  // a circle of radius 1 beside or inside the outline
        DPT inside;     // points inside and outside the outline near its curves
        DPT outside;
    };
    const Case cases[] = {
        {"circle of curves, a circle outside", false, {8, 0}, {4.99, 0}, {5.01, 0}},
        {"circle of curves, a circle inside", false, {2.5, 2.5}, {0, -4.99}, {3.6, 3.6}},
        {"lens, a circle above", true, {5, 4}, {5, 1.9}, {5, 2.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHEAD list{0, nullptr, nullptr};
        PNODE* shape = c.lens ? lens() : curved_circle();
        CONTOUR* a = owned_contour(&list, shape, 3, true);
        CONTOUR* b = owned_contour(&list, circle(c.circle_at.x, c.circle_at.y, 1), 3, false);
        const double expect = std::fabs(nearest(shape, c.circle_at) - 1);
        EXPECT_NEAR(contour_distance(a, b, 0.99 * expect), expect, 2e-4);
        EXPECT_NEAR(contour_distance(b, a, 0.99 * expect), expect, 2e-4);
        EXPECT_EQ(point_in_closed_shape(shape, c.inside), 1);
        EXPECT_EQ(point_in_closed_shape(shape, c.outside), 0);
        free_chead(&list);
    }
}

// Element against element: exact where the elements face each other
// between their ends.
TEST(IslandAttach, SegmentDistances) {
    struct Case {
        const char* name;
        ENODE* a;
        ENODE* b;
        double expect;
    };
    const Case cases[] = {
        {"line below an arc's bulge", new_line_xy(nullptr, -5, 0, 5, 0),
         new_arc_xy(nullptr, ET_ARC_CCW, -2, 3, 2, 3, 0, 3), 1},
        {"line end to a line", new_line_xy(nullptr, 0, 0, 4, 0), new_line_xy(nullptr, 6, -3, 6, 3), 2},
        {"facing arcs", new_arc_xy(nullptr, ET_ARC_CW, -1, 1, 1, 1, 0, 0),
         new_arc_xy(nullptr, ET_ARC_CCW, -1, 3, 1, 3, 0, 4), 4 - 2 * std::sqrt(2.0)},
        {"circle beside a line", new_line_xy(nullptr, -5, 0, 5, 0), circle(0, 4, 1), 3},
        {"two circles", circle(0, 0, 1), circle(0, 0.5, 3), 1.5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_NEAR(segment_distance(k.a, k.b), k.expect, 1e-12);
        EXPECT_NEAR(segment_distance(k.b, k.a), k.expect, 1e-12);
        free_enode(k.a);
        free_enode(k.b);
    }
}

// Where an island goes: under the ring close round it, under the inner
// ring close to it, inside an island of an inner ring, or nowhere.
TEST(IslandAttach, IslandsHangUnderTheRingsNearThem) {
    contour_step = 1.0;
    struct Case {
        const char* name;
        double island_r;     // an island circle about (0, 0)
        bool inner_ring;     // the ring holds an inner ring of radius 20 - 1
        bool inner_island;   // the inner ring holds an island of radius island_r + 1
        const char* expect;  // "ring", "inner", "inner island", "left out"
    };
    const Case cases[] = {
        {"close to the ring", 19.2, false, false, "ring"},
        {"far from every ring", 5, false, false, "left out"},
        {"far from the ring, close to the inner ring", 18.2, true, false, "inner"},
        {"inside an island of the inner ring", 5, true, true, "inner island"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CHEAD list{0, nullptr, nullptr}, out{0, nullptr, nullptr};
        CONTOUR* ring = owned_contour(&list, circle(0, 0, 20), 3, true);
        CONTOUR* isl = owned_contour(&ring->islands, circle(0, 0, k.island_r), 3, false);
        CONTOUR* inner = nullptr;
        CONTOUR* inner_isl = nullptr;
        if (k.inner_ring) inner = owned_contour(&ring->children, circle(0, 0, 19), 4, true);
        if (k.inner_island) inner_isl = owned_contour(&inner->islands, circle(0, 0, k.island_r + 1), 4, false);
        attach_islands(&list, &out);
        EXPECT_EQ(ring->islands.no, 0);
        const std::string where = out.first == isl                                     ? "left out"
                                  : inner_isl && inner_isl->children.first == isl      ? "inner island"
                                  : inner && inner->children.first == isl              ? "inner"
                                  : ring->children.last == isl                         ? "ring"
                                                                                       : "?";
        EXPECT_EQ(where, k.expect);
        if (inner_isl) {
            EXPECT_EQ(inner->islands.no, 0);
        }
        free_chead(&list);
        free_chead(&out);
    }
}

// A ring inside an island's box and close to it goes under the island
// once the islands are in the tree, but never under its own child.
TEST(IslandAttach, RingsCloseInsideAnIslandsBoxGoUnderIt) {
    contour_step = 1.0;
    for (bool side_ring : {true, false}) {
        SCOPED_TRACE(side_ring ? "another ring takes the island" : "the island would go under the ring itself");
        CHEAD list{0, nullptr, nullptr};
        CONTOUR* ring = owned_contour(&list, polygon({{-30, -30}, {30, -30}, {30, 30}, {-30, 30}}), 3, true);
        // A U-shaped island whose notch holds a small ring.
        CONTOUR* u = owned_contour(
            &ring->islands, polygon({{-10, -10}, {10, -10}, {10, 10}, {5, 10}, {5, -5}, {-5, -5}, {-5, 10}, {-10, 10}}),
            3, false);
        CONTOUR* big = owned_contour(&ring->children, polygon({{-29, -29}, {29, -29}, {29, 29}, {-29, 29}}), 4, true);
        CONTOUR* side = side_ring ? owned_contour(&ring->children, polygon({{11, -10}, {20, -10}, {20, 10}, {11, 10}}), 4, true)
                                  : nullptr;
        CONTOUR* notch = owned_contour(&ring->children, polygon({{-4, -4}, {4, -4}, {4, 9}, {-4, 9}}), 4, true);
        attach_rings_to_islands(ring);
        EXPECT_EQ(ring->children.last, notch);
        EXPECT_EQ(notch->flags & CF_ATTACH_MASK, CF_ATTACH_MOVE);
        EXPECT_EQ(big->flags & CF_ATTACH_MASK, 0u);
        attach_islands(&list, nullptr);
        reattach_flagged_contours(&list);
        EXPECT_EQ(notch->flags & CF_ATTACH_MASK, 0u);
        if (side_ring) {
            ASSERT_EQ(u->parent, side);
            EXPECT_EQ(u->children.first, notch);
            EXPECT_EQ(ring->children.no, 2);
        } else {
            ASSERT_EQ(u->parent, notch);
            EXPECT_EQ(ring->children.last, notch);
            EXPECT_EQ(u->children.no, 0);
        }
        free_chead(&list);
    }
}

// Directions of a tree: outer contours and islands each towards their
// setting, or away from it; the drawing's own polylines are never turned.
TEST(ContourDirections, TreeIsTurnedTowardsTheSettings) {
    struct Case {
        int profile, island, reverse;
        int outer_wind, hole_wind, circle_wind;
    };
    const Case cases[] = {
        {WIND_CW, WIND_CCW, 0, WIND_CW, WIND_CCW, WIND_CCW},
        {WIND_CW, WIND_CCW, 1, WIND_CCW, WIND_CW, WIND_CW},
        {WIND_CCW, WIND_CCW, 0, WIND_CCW, WIND_CCW, WIND_CCW},
    };
    const int saved_p = cfg_profile_dir, saved_i = cfg_island_dir;
    for (const Case& k : cases) {
        cfg_profile_dir = k.profile;
        cfg_island_dir = k.island;
        EHEAD shapes;
        ehead_init(&shapes);
        PNODE* outer = new_rect_xy(&shapes, 0, 0, 40, 20);
        PNODE* hole = new_rect_xy(&shapes, 5, 5, 15, 15);
        new_circle_xy(&shapes, 30, 10, 3);
        const DPT hole_second = as_seg(hole->segs.first)->ep;
        for (ENODE* e = shapes.first; e; e = e->next) e->flags |= EF_SELECTED;
        CHEAD t;
        ASSERT_EQ(build_island_tree(&shapes, &t, 0, 0), 1);
        orient_contour_tree(&t, nullptr, k.reverse);
        CONTOUR* o = t.first;
        ASSERT_TRUE(o && o->source);
        EXPECT_EQ(contour_wind(o), k.outer_wind);
        int holes = 0;
        for (CONTOUR* c = o->children.first; c; c = c->next) {
            if (c->source->type == ET_CIRCLE) {
                EXPECT_EQ(contour_wind(c), k.circle_wind);
            } else {
                ++holes;
                EXPECT_EQ(contour_wind(c), k.hole_wind);
                // The contour's copy runs the wanted way round.
                double area = 0;
                for (ENODE* e = as_pline(c->source)->segs.first; e; e = e->next)
                    area += as_seg(e)->sp.x * as_seg(e)->ep.y - as_seg(e)->ep.x * as_seg(e)->sp.y;
                EXPECT_EQ(area > 0 ? WIND_CCW : WIND_CW, k.hole_wind);
            }
        }
        EXPECT_EQ(holes, 1);
        EXPECT_EQ(as_seg(hole->segs.first)->ep.x, hole_second.x);
        EXPECT_EQ(as_seg(hole->segs.first)->ep.y, hole_second.y);
        (void)outer;
        free_contour_tree(&t);
        ehead_free(&shapes);
    }
    cfg_profile_dir = saved_p;
    cfg_island_dir = saved_i;
}
