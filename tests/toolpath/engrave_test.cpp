// Single-tool engraving through the real dispatcher: shapes picked with the
// test driver, Enter, and the resulting cut_list measured against the
// shapes with the toolpath checker and the geometry oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/bezier_arcs.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/toolpath_check.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/tooltable.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/mapping.h"

namespace {

using oracle::Boundary;
using oracle::Piece;

constexpr double kOn = 1e-6;

// A source shape with the point the test clicks to pick it and its pieces
// as the oracle sees them (curves are checked by their control points).
struct Source {
    ENODE* e;
    DPT pick;
    Boundary pieces;
};

DPT tangent(const Piece& p, DPT q) {
    if (p.kind == 1) {
        const double l = std::hypot(p.b.x - p.a.x, p.b.y - p.a.y);
        return {(p.b.x - p.a.x) / l, (p.b.y - p.a.y) / l};
    }
    const double dx = q.x - p.c.x, dy = q.y - p.c.y, l = std::hypot(dx, dy);
    // Kind 2 clockwise; 3 and the full circle (4) counter-clockwise.
    return p.kind == 2 ? DPT{dy / l, -dx / l} : DPT{-dy / l, dx / l};
}

class Engrave : public ::testing::Test {
protected:
    void SetUp() override {
        tool_table.LoadText("[MM]\n1/3/100/50/18000/\n2/6/200/80/12000/60/\n");
        init_block_list();
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_cut_depth = -0.5;
        install_toolpath_commands();
        reset_cut_state();
    }

    Source add(ENODE* e, DPT pick) {
        Source s{e, pick, oracle::boundary_of(e)};
        sources_.push_back(s);
        return s;
    }

    // Picks every source in order and presses Enter; returns the records
    // the run added.
    void run_on(const std::vector<Source>& srcs) {
        ASSERT_EQ(drv_.start(ID_MVCUT_SINGLE), 0);
        for (const Source& s : srcs) drv_.click(s.pick.x, s.pick.y);
        drv_.enter();
        EXPECT_EQ(cur_cmd, 0);
    }

    std::vector<tpcheck::CutPiece> pieces() const { return tpcheck::cut_pieces(cut_list, prog_origin); }

    // Every cutting record lies on one of the sources at cut_z.
    void expect_on_sources(const std::vector<Source>& srcs) {
        Boundary all;
        for (const Source& s : srcs) oracle::append(all, s.pieces);
        oracle::Distance dist(all);
        for (const auto& c : pieces()) {
            EXPECT_NEAR(c.z, z_cut_depth, kOn);
            if (c.kind == CT_BEZIER3 || c.kind == CT_BEZIER4) continue;  // by control points elsewhere
            for (DPT q : tpcheck::densify(c, 0.05)) {
                const double d = dist(q);
                if (d > kOn) {
                    ADD_FAILURE() << "cut record of kind " << c.kind << " off its source by " << d << " at " << q.x
                                  << ", " << q.y;
                    break;
                }
            }
        }
    }

    // Each piece of each source is cut forwards f and backwards b times
    // (sampled inside the piece, where no other piece passes).
    void expect_coverage(const std::vector<Source>& srcs, bool twice) {
        const auto cuts = pieces();
        for (const Source& s : srcs) {
            for (const Piece& p : s.pieces) {
                for (double t : {0.17, 0.41, 0.66, 0.93}) {
                    const DPT q = oracle::piece_point(p, t);
                    const DPT ts = tangent(p, q);
                    int fwd = 0, back = 0;
                    for (const auto& c : cuts) {
                        if (c.kind == CT_BEZIER3 || c.kind == CT_BEZIER4) continue;
                        if (oracle::distance(c.piece, q) > kOn) continue;
                        const DPT tc = tangent(c.piece, q);
                        (tc.x * ts.x + tc.y * ts.y > 0 ? fwd : back)++;
                    }
                    if (twice) {
                        EXPECT_EQ(fwd, 1) << "piece of kind " << p.kind << " at t " << t;
                        EXPECT_EQ(back, 1) << "piece of kind " << p.kind << " at t " << t;
                    } else {
                        EXPECT_EQ(fwd + back, 1) << "piece of kind " << p.kind << " at t " << t;
                    }
                }
            }
        }
    }

    // The first rapid from the origin runs at the origin's height, which is
    // above the rapid height here.
    void expect_general() {
        for (const auto& b : tpcheck::general(cut_list, {z_rapid, z_cut_depth, prog_origin, true}))
            ADD_FAILURE() << b;
    }

    CmdDriver drv_;
    std::vector<Source> sources_;
};

BLOCK* sample_block() {
    BLOCK* b = new_block(&block_list);
    b->flags |= BLOCK_FLAG_GROUP;
    new_line(&b->members, {0, 0}, {20, 0});
    new_arc(&b->members, ET_ARC_CCW, {20, 0}, {0, 0}, {10, 0});
    new_circle(&b->members, {10, -15}, 4);
    return b;
}

INSERT* place(BLOCK* b, double x, double y, double xs, double slant) {
    INSERT* i = new_insert(&draw_list, x, y, xs, 1.0, slant, 0.0);
    i->block = b;
    addref_block(b);
    i->fill = -1;
    if (slant != 0) i->flags |= EF_DISTORTED;
    measure_entity(i);
    return i;
}

}  // namespace

// Shapes of every kind, picked in order; every mode of the command.
TEST_F(Engrave, EveryKindIsCutOnItsSourceOnceOrThereAndBack) {
    EHEAD expect;  // what the instances place, written out by hand
    ehead_init(&expect);
    std::vector<Source> plain;
    plain.push_back(add(new_line(&draw_list, {20, 20}, {80, 20}), {50, 20}));
    plain.push_back(add(new_arc(&draw_list, ET_ARC_CW, {170, 30}, {130, 30}, {150, 30}), {150, 10}));
    plain.push_back(add(new_arc(&draw_list, ET_ARC_CCW, {240, 30}, {200, 30}, {220, 30}), {220, 50}));
    plain.push_back(add(new_circle(&draw_list, {300, 30}, 15), {315, 30}));
    ENODE* point = new_point(&draw_list, {360, 30});
    SNODE* b3 = new_bezier3(&draw_list, {20, 100}, {80, 100}, {50, 140});
    SNODE* b4 = new_bezier4(&draw_list, {120, 100}, {180, 100}, {130, 140}, {170, 60});
    PNODE* open = new_pline_at(&draw_list, {220, 100});
    CREAT_SET_PLINE(open, {260, 100});
    CREAT_SET_PARC(open, ET_ARC_CCW, {300, 100}, {280, 100});
    CREAT_SET_PLINE(open, {300, 140});
    measure_entity(open);
    plain.push_back(add(open, {240, 100}));
    PNODE* ring = new_rect_xy(&draw_list, 340, 80, 400, 130);
    measure_entity(ring);
    ASSERT_TRUE(ring->flags & EF_CLOSED);
    plain.push_back(add(ring, {370, 80}));
    BLOCK* blk = sample_block();
    INSERT* mirrored = place(blk, 60, 200, -1.0, 0.0);
    new_line(&expect, {60, 200}, {40, 200});
    new_arc(&expect, ET_ARC_CW, {40, 200}, {60, 200}, {50, 200});
    new_circle(&expect, {50, 185}, 4);
    Source mir{mirrored, {45, 200}, oracle::boundary_of(expect)};
    plain.push_back(mir);
    const double slant = 0.3;
    INSERT* slanted = place(blk, 150, 200, 1.0, slant);
    // The shear keeps the instance's line; its arc and circle become curves.
    EHEAD slanted_line;
    ehead_init(&slanted_line);
    new_line(&slanted_line, {150, 200}, {170, 200});
    plain.push_back(Source{slanted, {160, 200}, oracle::boundary_of(slanted_line)});

    std::vector<Source> picks = plain;
    picks.push_back(Source{point, {360, 30}, {}});
    picks.push_back(Source{b3, {50, 120}, {}});
    picks.push_back(Source{b4, {150, 100}, {}});

    struct Mode {
        const char* name;
        const char* keys;
        bool twice;
    };
    const Mode modes[] = {{"one pass, nearer end", "S", false},
                          {"one pass, drawing direction", "O", false},
                          {"there and back", "2", true}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        free_cut_list(&cut_list);
        reset_cut_state();
        ASSERT_EQ(drv_.start(ID_MVCUT_SINGLE), 0);
        drv_.type(m.keys);
        for (const Source& s : picks) drv_.click(s.pick.x, s.pick.y);
        drv_.enter();
        EXPECT_EQ(cur_cmd, 0);
        // There and back forces the nearer end for its run only.
        EXPECT_EQ(single_shorter_path, std::string(m.keys) == "S" ? 1 : 0);

        expect_general();
        expect_on_sources(plain);
        expect_coverage(plain, m.twice);

        // The point: one drill record at the pass depth.
        int drills = 0;
        for (CUTNODE* n = cut_list.first; n; n = n->next)
            if (n->kind() == CT_DRILL) {
                ++drills;
                EXPECT_EQ(n->d.drill.to.x, 360);
                EXPECT_EQ(n->d.drill.z, z_cut_depth);
            }
        EXPECT_EQ(drills, 1);

        // Curves: the standalone ones exactly (reversed with their controls
        // swapped), the slanted instance's arcs and circle within the fit
        // tolerance of the sheared circles.
        int b3_fwd = 0, b3_back = 0, b4_fwd = 0, b4_back = 0, sheared = 0;
        const double k = std::tan(slant);
        for (const auto& c : pieces()) {
            if (c.kind != CT_BEZIER3 && c.kind != CT_BEZIER4) continue;
            auto same = [](DPT a, DPT b) { return std::fabs(a.x - b.x) < kOn && std::fabs(a.y - b.y) < kOn; };
            if (c.kind == CT_BEZIER3 && same(c.piece.c, b3->cp)) {
                if (same(c.piece.a, b3->sp) && same(c.piece.b, b3->ep)) ++b3_fwd;
                else if (same(c.piece.a, b3->ep) && same(c.piece.b, b3->sp)) ++b3_back;
                else ADD_FAILURE() << "quadratic curve moved";
                continue;
            }
            if (c.kind == CT_BEZIER4 && same(c.piece.a, b4->sp) && same(c.piece.b, b4->ep) && same(c.piece.c, b4->cp) &&
                same(c.c2, b4->cp2)) {
                ++b4_fwd;
                continue;
            }
            if (c.kind == CT_BEZIER4 && same(c.piece.a, b4->ep) && same(c.piece.b, b4->sp) && same(c.piece.c, b4->cp2) &&
                same(c.c2, b4->cp)) {
                ++b4_back;
                continue;
            }
            // Back through the shear: on the circle of radius 10 about
            // (10, 0) or of radius 4 about (10, -15).
            ++sheared;
            for (DPT q : tpcheck::densify(c, 0.05)) {
                const double y = q.y - 200, x = q.x - 150 - k * y;
                const double d1 = std::fabs(std::hypot(x - 10, y) / 10 - 1);
                const double d2 = std::fabs(std::hypot(x - 10, y + 15) / 4 - 1);
                ASSERT_LE(std::min(d1, d2), curve_fit_tol) << q.x << ", " << q.y;
            }
        }
        EXPECT_GT(sheared, 0);
        if (m.twice) {
            EXPECT_EQ(b3_fwd, 1);
            EXPECT_EQ(b3_back, 1);
            EXPECT_EQ(b4_fwd, 1);
            EXPECT_EQ(b4_back, 1);
        } else {
            EXPECT_EQ(b3_fwd + b3_back, 1);
            EXPECT_EQ(b4_fwd + b4_back, 1);
        }
        // The run ends lifted to the rapid height.
        EXPECT_EQ(cut_list.last->kind(), CT_RAPID_Z);
        EXPECT_EQ(cut_pos.z, z_rapid);
        // Nothing stays selected.
        for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
    }
    ehead_free(&expect);
    ehead_free(&slanted_line);
}

// Where each shape starts: open shapes at the nearer end with "S", in their
// drawing direction with "O" or at equal distances, closed polylines at the
// vertex nearest the tool; there and back ends where it started.
TEST_F(Engrave, StartPointsFollowTheTool) {
    struct Case {
        const char* name;
        const char* keys;
        DPT tool;
        int shape;  // 0 line, 1 open polyline, 2 closed polyline
        DPT first_cut_from;
        DPT ends_at;
    };
    const Case cases[] = {
        {"line, nearer end first", "S", {90, 20}, 0, {80, 20}, {20, 20}},
        {"line, drawing direction", "O", {90, 20}, 0, {20, 20}, {80, 20}},
        {"line, ends equally near", "S", {50, 40}, 0, {20, 20}, {80, 20}},
        {"line there and back from the nearer end", "2", {90, 20}, 0, {80, 20}, {80, 20}},
        {"open polyline, nearer end first", "S", {310, 150}, 1, {300, 140}, {220, 100}},
        {"open polyline, drawing direction", "O", {310, 150}, 1, {220, 100}, {300, 140}},
        {"closed polyline at its third vertex", "S", {400, 130}, 2, {400, 130}, {400, 130}},
        {"closed polyline, nearest vertex", "O", {330, 135}, 2, {340, 130}, {340, 130}},
        {"closed polyline there and back", "2", {400, 130}, 2, {400, 130}, {400, 130}},
    };
    new_line(&draw_list, {20, 20}, {80, 20});
    PNODE* open = new_pline_at(&draw_list, {220, 100});
    CREAT_SET_PLINE(open, {260, 100});
    CREAT_SET_PARC(open, ET_ARC_CCW, {300, 100}, {280, 100});
    CREAT_SET_PLINE(open, {300, 140});
    measure_entity(open);
    PNODE* ring = new_rect_xy(&draw_list, 340, 80, 400, 130);
    measure_entity(ring);
    const DPT picks[3] = {{50, 20}, {240, 100}, {370, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        free_cut_list(&cut_list);
        reset_cut_state();
        single_pass_mode = 0;
        add_rapid_z(z_rapid);
        add_rapid_xy(c.tool.x, c.tool.y, nullptr);
        const int before = cut_list.no;
        ASSERT_EQ(drv_.start(ID_MVCUT_SINGLE), 0);
        drv_.type(c.keys);
        drv_.click(picks[c.shape].x, picks[c.shape].y);
        drv_.enter();
        const CUTNODE* first = nullptr;
        int i = 0;
        for (CUTNODE* n = cut_list.first; n; n = n->next, ++i)
            if (i >= before && n->kind() >= CT_LINE && n->kind() <= CT_ARC_CCW && !first) first = n;
        ASSERT_NE(first, nullptr);
        EXPECT_NEAR(first->d.seg.from.x, c.first_cut_from.x, kOn);
        EXPECT_NEAR(first->d.seg.from.y, c.first_cut_from.y, kOn);
        EXPECT_NEAR(cut_pos.x, c.ends_at.x, kOn);
        EXPECT_NEAR(cut_pos.y, c.ends_at.y, kOn);
        for (const auto& b : tpcheck::general(cut_list, {z_rapid, z_cut_depth, prog_origin, true}))
            ADD_FAILURE() << b;
    }
}

// The mode keys and the prompt: in there-and-back mode O and S change
// nothing; 1 goes back to one pass.
TEST_F(Engrave, ModeKeysAndPrompt) {
    ASSERT_EQ(drv_.start(ID_MVCUT_SINGLE), 0);
    EXPECT_NE(drv_.prompt().find(utf8_to_big5("<較短路徑(S)>")), std::string::npos) << big5_to_utf8(drv_.prompt());
    drv_.type("o");
    EXPECT_EQ(single_shorter_path, 0);
    EXPECT_NE(drv_.prompt().find(utf8_to_big5("<建圖方向(O)>")), std::string::npos) << big5_to_utf8(drv_.prompt());
    drv_.type("2");
    EXPECT_EQ(single_pass_mode, 1);
    const std::string back_forth = drv_.prompt();
    EXPECT_NE(back_forth.find(utf8_to_big5("<來回切(2)>/單次切(1)")), std::string::npos) << big5_to_utf8(back_forth);
    drv_.type("S");
    drv_.type("O");
    drv_.type("2");
    EXPECT_EQ(single_pass_mode, 1);
    EXPECT_EQ(single_shorter_path, 0);
    EXPECT_EQ(drv_.prompt(), back_forth);
    drv_.type("1");
    EXPECT_EQ(single_pass_mode, 0);
    // ESC ends the command without a record.
    const std::string before = tpcheck::dump(cut_list);
    drv_.esc();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(tpcheck::dump(cut_list), before);
    // Enter without a selection ends it too.
    ASSERT_EQ(drv_.start(ID_MVCUT_SINGLE), 0);
    drv_.enter();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(tpcheck::dump(cut_list), before);
}

// A polyline without segments stops the run: the list is as before, also
// when shapes cut before it in the same run had flushed a tool change.
TEST_F(Engrave, PolylineWithoutSegmentsLeavesTheListAsBefore) {
    new_line(&draw_list, {20, 20}, {80, 20});
    PNODE* empty = new_pline_at(&draw_list, {150, 20});
    CREAT_SET_PLINE(empty, {170, 20});
    measure_entity(empty);
    new_line(&draw_list, {200, 20}, {260, 20});
    add_rapid_z(z_rapid);
    add_cut_segment({1, 1}, {5, 5}, nullptr);
    add_modal_real(CT_FEED, 44);
    cur_tool = 2;
    mark_tool_change();
    const std::string before = tpcheck::dump(cut_list);
    const uint32_t pending = cut_pending;
    ASSERT_EQ(drv_.start(ID_MVCUT_SINGLE), 0);
    drv_.click(50, 20);
    drv_.click(160, 20);
    drv_.click(230, 20);
    // The picked polyline loses its only segment before the run.
    pline_free_segs(empty);
    ASSERT_EQ(empty->segs.no, 0);
    drv_.enter();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(tpcheck::dump(cut_list), before);
    EXPECT_EQ(cut_pending, pending);
    for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
}

// Circles: no lift where the tool already stands on the circle; a circle of
// radius 0 records only the approach.
TEST_F(Engrave, CircleEdgeCases) {
    CNODE* c = new_circle(nullptr, {50, 50}, 10);
    add_rapid_z(z_rapid);
    add_rapid_xy(60, 50, nullptr);
    cut_z = z_cut_depth;
    const int n = cut_list.no;
    EXPECT_EQ(cut_entity_single(c, nullptr), 0);
    ASSERT_EQ(cut_list.no, n + 2);
    EXPECT_EQ(cut_list.last->prev->kind(), CT_FEED_Z);
    EXPECT_EQ(cut_list.last->kind(), CT_CIRCLE_CCW);

    CNODE* dot = new_circle(nullptr, {100, 50}, 0);
    const int m = cut_list.no;
    cut_entity_single(dot, nullptr);
    std::vector<uint32_t> added;
    int i = 0;
    for (CUTNODE* r = cut_list.first; r; r = r->next, ++i)
        if (i >= m) added.push_back(r->kind());
    EXPECT_EQ(added, (std::vector<uint32_t>{CT_RAPID_Z, CT_RAPID, CT_FEED_Z}));
    EXPECT_EQ(cut_entity_single(nullptr, nullptr), -1);
    free_enode(c);
    free_enode(dot);
}
