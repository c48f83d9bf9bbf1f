// The builders of cut_list: dropped moves, the origin case after a reset,
// circle kinds, the checkpoint (also across a tool change), and the general
// invariants of a built path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/geom.h"
#include "tests/support/toolpath_check.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"

namespace {

std::vector<uint32_t> kinds_from(int start) {
    std::vector<uint32_t> v;
    int i = 0;
    for (CUTNODE* n = cut_list.first; n && i < cut_list.no; n = n->next, ++i)
        if (i >= start) v.push_back(n->kind());
    return v;
}

class Builders : public ::testing::Test {
protected:
    void SetUp() override {
        tool_table.LoadText("[MM]\n1/3/100/50/18000/\n2/6/200/80/12000/\n");
        prog_origin = {0, 0, 10};
        z_rapid = 5;
        z_cut_depth = -1;
        cut_z = -1;
    }
    int after_reset() {
        reset_cut_state();
        return cut_list.no;
    }
};

}  // namespace

// Each case starts from a reset; the records after the reset are compared.
TEST_F(Builders, EdgeCasesAfterReset) {
    struct Case {
        const char* name;
        double home_z;
        void (*build)();
        std::vector<uint32_t> added;
    };
    const Case cases[] = {
        {"rapid to the origin right after a reset is kept", 10, [] { add_rapid_xy(0, 0, nullptr); }, {CT_RAPID}},
        {"a second rapid to the same point is dropped", 10,
         [] {
             add_rapid_xy(0, 0, nullptr);
             add_rapid_xy(0, 0, nullptr);
         },
         {CT_RAPID}},
        {"rapid to the tool's own point away from the origin is dropped", 10,
         [] {
             add_rapid_xy(3, 4, nullptr);
             add_rapid_xy(3, 4 + 5e-7, nullptr);
         },
         {CT_RAPID}},
        {"rapid Z after a reset is dropped while HomeZ is above it", 10, [] { add_rapid_z(5); }, {}},
        {"rapid Z after a reset is dropped while HomeZ equals it", 5, [] { add_rapid_z(5); }, {}},
        {"rapid Z above HomeZ after a reset is recorded", 2, [] { add_rapid_z(5); }, {CT_RAPID_Z}},
        {"first approach: rapid XY and plunge only", 10, [] { approach_point({7, 8}, nullptr); },
         {CT_RAPID, CT_FEED_Z}},
        {"first approach below the rapid height lifts first", 1, [] { approach_point({7, 8}, nullptr); },
         {CT_RAPID_Z, CT_RAPID, CT_FEED_Z}},
        {"approach of the origin itself after a reset", 10, [] { approach_point({0, 0}, nullptr); },
         {CT_RAPID, CT_FEED_Z}},
        {"approach where the tool stands: plunge only", 10,
         [] {
             approach_point({7, 8}, nullptr);
             add_rapid_z(5);
             approach_point({7, 8}, nullptr);
         },
         {CT_RAPID, CT_FEED_Z, CT_RAPID_Z, CT_FEED_Z}},
        {"line of zero length is dropped", 10,
         [] {
             approach_point({1, 1}, nullptr);
             add_cut_line(1 + 5e-7, 1, nullptr);
             add_cut_segment({2, 2}, {2, 2 + 1e-7}, nullptr);
         },
         {CT_RAPID, CT_FEED_Z}},
        {"feed Z to the same depth is dropped", 10,
         [] {
             add_feed_z(-1);
             add_feed_z(-1);
         },
         {CT_FEED_Z}},
        {"drill point where the tool stands is dropped", 10,
         [] {
             add_drill_point(0, 0, 10, nullptr);
             add_drill_point(4, 0, -1, nullptr);
         },
         {CT_DRILL}},
        {"3-D line to the tool's own point is dropped", 10,
         [] {
             add_line3d(0, 0, 10, nullptr);
             add_line3d(1, 0, 9, nullptr);
         },
         {CT_LINE3D}},
        {"circle kinds: 2 gives 12, 3 and 7 give 13, 4 stays", 10,
         [] {
             add_cut_circle(2, {0, 0}, 1, nullptr);
             add_cut_circle(3, {0, 0}, 1, nullptr);
             add_cut_circle(7, {0, 0}, 1, nullptr);
             add_cut_circle(4, {0, 0}, 1, nullptr);
             add_cut_circle(12, {0, 0}, 1, nullptr);
         },
         {CT_CIRCLE_CW, CT_CIRCLE_CCW, CT_CIRCLE_CCW, CT_CIRCLE, CT_CIRCLE_CW}},
        {"curves and arcs approach their start", 10,
         [] {
             add_cut_arc(2, {1, 0}, {-1, 0}, {0, 0}, nullptr);
             add_cut_bezier3({-1, 0}, {3, 0}, {1, 5}, nullptr);
             add_cut_bezier4({9, 9}, {3, 0}, {1, 5}, {2, 2}, nullptr);
         },
         {CT_RAPID, CT_FEED_Z, CT_ARC_CW, CT_BEZIER3, CT_RAPID_Z, CT_RAPID, CT_FEED_Z, CT_BEZIER4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        free_cut_list(&cut_list);
        prog_origin = {0, 0, c.home_z};
        const int start = after_reset();
        c.build();
        EXPECT_EQ(kinds_from(start), c.added);
    }
}

TEST_F(Builders, RecordsCarryTheirPointsAndMoveTheTool) {
    reset_cut_state();
    cut_mode_bits = 2;
    add_cut_segment({1, 1}, {4, 5}, nullptr);
    const CUTNODE* line = cut_list.last;
    ASSERT_EQ(line->kind(), CT_LINE);
    EXPECT_EQ((line->type & CUT_MODE_MASK) >> CUT_MODE_SHIFT, 2u);
    EXPECT_DOUBLE_EQ(line->d.seg.from.x, 1);
    EXPECT_DOUBLE_EQ(line->d.seg.to.y, 5);
    EXPECT_DOUBLE_EQ(cut_pos.x, 4);
    EXPECT_DOUBLE_EQ(cut_pos.z, -1);

    // A compensated circle: side in bits 20-21, the drawn radius by side and kind.
    add_cut_circle(13, 1, {4, 0}, 5, 0.5, nullptr);
    EXPECT_EQ((cut_list.last->type & CUT_MODE_MASK) >> CUT_MODE_SHIFT, 1u);
    EXPECT_DOUBLE_EQ(cut_list.last->d.circle.drawn_radius, 4.5);
    add_cut_circle(12, 1, {4, 0}, 5, 0.5, nullptr);
    EXPECT_DOUBLE_EQ(cut_list.last->d.circle.drawn_radius, 5.5);
    add_cut_circle(13, 2, {4, 0}, 5, 0.5, nullptr);
    EXPECT_DOUBLE_EQ(cut_list.last->d.circle.drawn_radius, 5.5);
    EXPECT_DOUBLE_EQ(cut_pos.x, 4);
    EXPECT_DOUBLE_EQ(cut_pos.y, 5);

    add_drill_point(7, 7, -3, nullptr);
    EXPECT_DOUBLE_EQ(cut_list.last->d.drill.z, -3);
    EXPECT_DOUBLE_EQ(cut_pos.z, -1);  // the drill leaves the tool height

    // The constructors: appended or free-standing, the tool stays.
    const DPT3 before = cut_pos;
    const int n = cut_list.no;
    CUTNODE* free_line = make_cut_line(nullptr, {0, 0}, {1, 1});
    ASSERT_NE(free_line, nullptr);
    EXPECT_EQ(cut_list.no, n);
    free_cut_node(free_line);
    CUTNODE* arc = make_cut_arc(&cut_list, 3, {1, 0}, {0, 1}, {0, 0});
    EXPECT_EQ(arc->kind(), CT_ARC_CCW);
    EXPECT_EQ((arc->type & CUT_MODE_MASK) >> CUT_MODE_SHIFT, 2u);
    EXPECT_EQ(make_modal_real(&cut_list, CT_FEED, 77)->d.value, 77);
    EXPECT_EQ(cut_list.no, n + 2);
    EXPECT_EQ(cut_pos.x, before.x);
    EXPECT_EQ(cut_pos.y, before.y);
}

// Arcs whose ends meet within the tolerance: an arc record with equal ends
// is a whole turn to every reader of the list, so the builder settles what
// such an arc is and stores a whole turn with its end exactly on its start.
TEST_F(Builders, ArcsWhoseEndsMeetAreWholeTurnsOrNoArcs) {
    const double r = 3.671;
    const DPT c{0, 3.029}, bottom{0, -0.642};
    // A point along the circle from the bottom by an arc length (positive
    // counter-clockwise).
    auto along = [&](double len) {
        const double a = -1.5707963267948966 + len / r;
        return DPT{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    };
    struct Case {
        const char* name;
        int dir;
        DPT sp, ep;
        DPT tool;                // where the tool stands, down at cut_z
        uint32_t kind;           // the motion recorded, 0 for none
        bool end_on_start;       // an arc's end is exactly its start
    };
    const DPT off = {bottom.x + 4e-7, bottom.y};  // within the tolerance of the bottom
    const Case cases[] = {
        {"an ellipse piece 8e-12 long is no arc", 2, bottom, along(-8e-12), bottom, 0, false},
        {"a piece of 5e-7 is no arc", 3, bottom, along(5e-7), bottom, 0, false},
        {"a whole turn from a tool a hair off its start ends where it began", 3, bottom, bottom, off, CT_ARC_CCW, true},
        {"a turn 5e-7 short of whole is a whole turn", 3, bottom, along(-5e-7), bottom, CT_ARC_CCW, true},
        {"a clockwise turn 5e-7 short of whole is a whole turn", 2, bottom, along(5e-7), bottom, CT_ARC_CW, true},
        {"an arc 2e-6 long stays an arc", 3, bottom, along(2e-6), bottom, CT_ARC_CCW, false},
        {"a quarter stays a quarter", 2, bottom, DPT{-r, 3.029}, bottom, CT_ARC_CW, false},
        {"an arc about its own start is a line", 3, bottom, DPT{1, -0.642}, bottom, CT_LINE, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        reset_cut_state();
        cut_pos = {k.tool.x, k.tool.y, cut_z};
        const int n = cut_list.no;
        const DPT centre = k.kind == CT_LINE ? k.sp : c;
        add_cut_arc(k.dir, k.sp, k.ep, centre, nullptr);
        std::vector<uint32_t> added = kinds_from(n);
        ASSERT_EQ(added.size(), k.kind ? 1u : 0u);
        if (!k.kind) continue;
        const CUTNODE* a = cut_list.last;
        EXPECT_EQ(a->kind(), k.kind);
        EXPECT_EQ(a->d.seg.from.x, k.tool.x);
        EXPECT_EQ(a->d.seg.from.y, k.tool.y);
        if (k.end_on_start) {
            EXPECT_EQ(a->d.seg.to.x, a->d.seg.from.x);
            EXPECT_EQ(a->d.seg.to.y, a->d.seg.from.y);
        } else {
            EXPECT_EQ(a->d.seg.to.x, k.ep.x);
            EXPECT_EQ(a->d.seg.to.y, k.ep.y);
        }
        free_cut_list(&cut_list);
    }
}

// An arc begun where the approach left the tool, a hair (under the
// tolerance) off the arc's own start: the record runs from the tool's
// position, so its centre has to lie equally far from that start and the
// end, or the move is no circle (a controller working the radius out at each
// end finds two), and the move still has to follow the arc asked for.  Long
// flat arcs, where the hair tips the centre most, a half turn and a quarter
// far out; the hair across and along the arc.
TEST_F(Builders, AnArcFromAToolAHairOffItsStartKeepsToOneCircle) {
    struct Case {
        const char* name;
        int dir;
        DPT c;
        double r, a0, a1;  // the arc's circle and its end angles
        DPT hair;          // the tool's offset from the arc's start
    };
    const Case cases[] = {
        {"a flat arc of radius 122, hair across", 3, {40, -80}, 122, 1.0, 1.0001, {7e-7, 7e-7}},
        {"a flat clockwise arc, hair along", 2, {-3, 5}, 122, 2.0, 1.9999, {-9e-7, 4e-7}},
        {"a half turn of radius 2.5", 3, {1700, 1700}, 2.5, 0, 3.14159, {9.9e-7, 0}},
        {"a quarter far out", 2, {-1e5, 1e5}, 10, 1.5, 0.2, {-9.5e-7, -9.5e-7}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        reset_cut_state();
        const DPT sp{k.c.x + k.r * std::cos(k.a0), k.c.y + k.r * std::sin(k.a0)};
        const DPT ep{k.c.x + k.r * std::cos(k.a1), k.c.y + k.r * std::sin(k.a1)};
        const DPT tool{sp.x + k.hair.x, sp.y + k.hair.y};
        cut_pos = {tool.x, tool.y, cut_z};
        add_cut_arc(k.dir, sp, ep, k.c, nullptr);
        const CUTNODE* a = cut_list.last;
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->kind(), static_cast<uint32_t>(k.dir == 2 ? CT_ARC_CW : CT_ARC_CCW));
        EXPECT_EQ(a->d.seg.from.x, tool.x);
        EXPECT_EQ(a->d.seg.from.y, tool.y);
        EXPECT_EQ(a->d.seg.to.x, ep.x);
        EXPECT_EQ(a->d.seg.to.y, ep.y);
        const DPT c = a->d.seg.c1;
        const double r0 = pt_dist(a->d.seg.from, c), r1 = pt_dist(a->d.seg.to, c);
        EXPECT_NEAR(r0, r1, 1e-9);
        // The recorded move, walked in its own direction, stays on the arc
        // asked for.
        const double b0 = std::atan2(a->d.seg.from.y - c.y, a->d.seg.from.x - c.x);
        double sweep = std::atan2(ep.y - c.y, ep.x - c.x) - b0;
        if (k.dir == 2) sweep = -sweep;
        while (sweep < 0) sweep += 6.283185307179586;
        double worst = 0;
        for (int i = 0; i <= 64; ++i) {
            const double b = b0 + (k.dir == 2 ? -1 : 1) * sweep * i / 64;
            const DPT q{c.x + r0 * std::cos(b), c.y + r0 * std::sin(b)};
            worst = std::max(worst, std::fabs(pt_dist(q, k.c) - k.r));
        }
        EXPECT_LT(worst, 2e-6);
        EXPECT_NEAR(sweep, std::fabs(k.a1 - k.a0), 1e-5);
        free_cut_list(&cut_list);
    }
}

TEST_F(Builders, CheckpointRestoresTheListAndTheState) {
    // A checkpoint taken on an empty list: the restore removes every record.
    checkpoint_cut_list(1, nullptr);
    reset_cut_state();
    approach_point({3, 3}, nullptr);
    add_cut_line(5, 5, nullptr);
    ASSERT_GT(cut_list.no, 0);
    checkpoint_cut_list(0, nullptr);
    EXPECT_EQ(cut_list.no, 0);
    EXPECT_EQ(cut_list.first, nullptr);
    EXPECT_EQ(cut_list.last, nullptr);

    // Saved after some records: the list and the tool position come back.
    reset_cut_state();
    approach_point({3, 3}, nullptr);
    add_cut_line(5, 5, nullptr);
    const std::string before = tpcheck::dump(cut_list);
    const DPT3 pos = cut_pos;
    checkpoint_cut_list(1, nullptr);
    add_rapid_z(z_rapid);
    approach_point({9, 9}, nullptr);
    add_cut_line(1, 9, nullptr);
    checkpoint_cut_list(0, nullptr);
    EXPECT_EQ(tpcheck::dump(cut_list), before);
    EXPECT_EQ(cut_pos.x, pos.x);
    EXPECT_EQ(cut_pos.z, pos.z);
    // The slot is empty now: a second restore changes nothing.
    add_cut_line(2, 2, nullptr);
    const std::string later = tpcheck::dump(cut_list);
    checkpoint_cut_list(0, nullptr);
    EXPECT_EQ(tpcheck::dump(cut_list), later);
}

// A list ending in modal records, then a tool change: the flush after the
// checkpoint deletes the records the saved end pointed at; the restore must
// bring back their copies and the pending tool change.
TEST_F(Builders, CheckpointAcrossToolChangeKeepsTrailingModalsByValue) {
    reset_cut_state();
    approach_point({1, 1}, nullptr);
    add_cut_line(2, 1, nullptr);
    add_modal_real(CT_FEED, 33);
    add_modal_real(CT_Z_RAPID, 6);
    add_modal_real(CT_Z_CUT, -2);
    cur_tool = 2;
    mark_tool_change();
    const uint32_t pending = cut_pending;
    const std::string before = tpcheck::dump(cut_list);

    checkpoint_cut_list(1, nullptr);
    flush_cut_modal();  // deletes 113, 120, 121 and writes the tool change
    EXPECT_NE(tpcheck::dump(cut_list), before);
    EXPECT_EQ(cut_pending, 0u);
    approach_point({4, 4}, nullptr);
    add_cut_line(6, 4, nullptr);
    checkpoint_cut_list(0, nullptr);

    EXPECT_EQ(tpcheck::dump(cut_list), before);
    EXPECT_EQ(cut_pending, pending);
    EXPECT_NE(cut_pending & CUT_PEND_TOOL_MASK, 0u);
    // The list is whole: walking it both ways meets every record once.
    int n = 0;
    for (CUTNODE* c = cut_list.last; c; c = c->prev) ++n;
    EXPECT_EQ(n, cut_list.no);
    EXPECT_EQ(cut_list.last->kind(), CT_Z_CUT);
    EXPECT_EQ(cut_list.last->next, nullptr);

    // The pending change is written again by the next flush.
    flush_cut_modal();
    EXPECT_EQ(kinds_from(cut_list.no - 6), (std::vector<uint32_t>{CT_TOOL, CT_SPINDLE, CT_FEED, CT_PLUNGE_FEED,
                                                                  CT_Z_RAPID, CT_Z_CUT}));
}

// A value updated in place by the flush after the save is rolled back too.
TEST_F(Builders, CheckpointRollsBackInPlaceUpdates) {
    reset_cut_state();
    approach_point({1, 1}, nullptr);
    add_modal_real(CT_FEED, 33);
    const std::string before = tpcheck::dump(cut_list);
    checkpoint_cut_list(1, nullptr);
    cut_feed = 99;
    mark_modal_pending(CT_FEED);
    flush_cut_modal();
    EXPECT_EQ(cut_list.last->d.value, 99);
    checkpoint_cut_list(0, nullptr);
    EXPECT_EQ(tpcheck::dump(cut_list), before);
}

TEST_F(Builders, BuiltPathKeepsTheGeneralInvariants) {
    prog_origin = {0, 0, 2};  // below the rapid height: the first rapid is lifted
    reset_cut_state();
    approach_point({5, 0}, nullptr);
    add_cut_line(5, 5, nullptr);
    add_cut_arc(3, {5, 5}, {-5, 5}, {0, 5}, nullptr);
    add_cut_segment({10, 10}, {12, 10}, nullptr);
    add_rapid_z(z_rapid);
    add_drill_point(20, 20, -1, nullptr);
    add_cut_bezier4({0, 30}, {10, 30}, {3, 33}, {7, 27}, nullptr);
    const auto bad = tpcheck::general(cut_list, {z_rapid, cut_z, prog_origin, false});
    for (const auto& b : bad) ADD_FAILURE() << b;

    EXPECT_TRUE(bad.empty());

    // The checker itself: a cut that does not start at the tool, a plunge
    // elsewhere and a rapid below the rapid height (which also starts where
    // the builders stood, not at the end of the stray cut) are each reported.
    make_cut_line(&cut_list, {50, 50}, {51, 50});
    EXPECT_EQ(tpcheck::general(cut_list, {z_rapid, cut_z, prog_origin, false}).size(), 1u);
    add_feed_z(-4);
    add_rapid_xy(0, 0, nullptr);
    EXPECT_EQ(tpcheck::general(cut_list, {z_rapid, cut_z, prog_origin, false}).size(), 4u);
}

TEST_F(Builders, ZigzagNodesNormalsAndBytes) {
    ZIGHEAD<ZIGNODE> a;
    ZIGHEAD<ZIGPAIR> b;
    add_zig_node(&a, {1, 2, 3});
    add_zig_node(&a, {4, 5, 6});
    add_zig_pair(&b, {1, 1, 1}, {2, 2, 2});
    EXPECT_EQ(a.no, 2);
    EXPECT_EQ(a.last->prev, a.first);
    EXPECT_DOUBLE_EQ(a.last->pt.z, 6);
    EXPECT_DOUBLE_EQ(b.first->b.x, 2);
    free_zig_list(&a);
    free_zig_list(&b);
    EXPECT_EQ(a.no, 0);
    EXPECT_EQ(add_zig_node(nullptr, {}), nullptr);

    DPT nrm;
    EXPECT_EQ(segment_normal(2, {10, 0}, {0, 0}, &nrm), 1);  // along +x: right is -y
    EXPECT_DOUBLE_EQ(nrm.y, -1);
    segment_normal(3, {10, 0}, {0, 0}, &nrm);
    EXPECT_DOUBLE_EQ(nrm.y, 1);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(fd_putc(0x1ff, fds[1]), 0x1ff);
    EXPECT_EQ(fd_getc(fds[0]), 0xff);
    close(fds[1]);
    EXPECT_EQ(fd_getc(fds[0]), -1);
    close(fds[0]);
    EXPECT_EQ(fd_putc('a', -1), -1);
}
