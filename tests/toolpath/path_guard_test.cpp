// The last look the pockets take at their path: a move forced into the
// walls (through the zigzag's core hook and the look's own test hook, the
// way a wrong offset would hand it on) is cut back to the pieces that keep
// the tool's radius from every wall, or left out whole where it lies in a
// hole; the operator is told once how many moves went, about how much area
// stays uncut and where.  Sound pockets are left as they are, without a
// word.  Every path is measured by the pocket checker against the drawn
// walls.  The V-carve's clearings of its flat bottoms take the same look,
// keeping their moves inside the bottoms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/geom.h"
#include "platform/hookguard.h"
#include "platform/msgbox.h"
#include "tests/support/pocket_case.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/cutpath.h"
#include "toolpath/pocketguard.h"
#include "toolpath/ringpocket.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_clear.h"
#include "toolpath/zigzag.h"
#include "toolpath/zigzag_pocket.h"

namespace {

using tpcheck::circle;
using tpcheck::draw;
using tpcheck::Pocket;
using tpcheck::rect;

// A plate 60 x 40 with a hole r 6 in its middle; a tool of 2 mm.
void draw_plate() {
    draw(rect(0, 0, 60, 40));
    draw(circle(30, 20, 6));
}

// The forced moves: a row straight through the hole, or a plunge inside
// the hole with a short line there.
enum class Forced { Across, InHole };

void force(Forced f) {
    if (f == Forced::Across)
        add_cut_segment({3, 20}, {57, 20}, nullptr);
    else
        add_cut_segment({29, 19}, {31, 19}, nullptr);
    add_rapid_z(z_rapid);
}

Forced g_forced = Forced::Across;

int core_then_forced(CONTOUR* outer, double y_max, double stepover, const XFORM* back, Dc* dc) {
    const int r = zigzag_pocket_core(outer, y_max, stepover, back, dc);
    force(g_forced);
    return r;
}

void ring_then_forced() { force(g_forced); }

// The cutting lines along y = 20 (the forced row's pieces), as x spans.
std::vector<std::pair<double, double>> row_pieces() {
    std::vector<std::pair<double, double>> out;
    for (const CUTNODE* n = cut_list.first; n; n = n->next)
        if (n->kind() == CT_LINE && n->d.seg.from.y == 20 && n->d.seg.to.y == 20)
            out.emplace_back(std::min(n->d.seg.from.x, n->d.seg.to.x), std::max(n->d.seg.from.x, n->d.seg.to.x));
    return out;
}

class PathGuardCase : public tpcheck::PocketCase {};

struct ForcedCase {
    Pocket pocket;
    Forced forced;
};

}  // namespace

// Both pockets with a move forced through the hole and with a plunge
// forced inside it, after a whole pocket: nothing of either is kept within
// the tool's radius of a wall or inside the hole, the row is cut back to
// its two ends (they keep clear of the walls), and the look counts one
// move gone (in the hole, the plunge and the line).  The pocket's own
// passes cut all the tool reaches, so nothing is left and nothing is said
// (what a move taken out leaves is said with the area measured left).
TEST_F(PathGuardCase, MovesForcedIntoTheWallsAreCutBackAndSaid) {
    const ForcedCase cases[] = {
        {Pocket::Zigzag, Forced::Across},
        {Pocket::Zigzag, Forced::InHole},
        {Pocket::Ring, Forced::Across},
        {Pocket::Ring, Forced::InHole},
    };
    for (const ForcedCase& c : cases) {
        SCOPED_TRACE(std::string(tpcheck::name_of(c.pocket)) + (c.forced == Forced::Across ? ", across" : ", in the hole"));
        ehead_free(&draw_list);
        draw_plate();
        g_forced = c.forced;
        const HookGuard<ZigzagCoreFn> core(zigzag_core_fn, &core_then_forced);
        const HookGuard<void (*)()> hook(path_guard_test_hook, c.pocket == Pocket::Ring ? &ring_then_forced : nullptr);
        const tpcheck::PocketRun p = tpcheck::pocket_drawing(c.pocket, 2, 0.5, 0, 0);
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(p.rep.too_close, 0) << p.rep.bad.size();
        EXPECT_EQ(p.rep.outside, 0);
        EXPECT_GE(p.rep.min_wall, 1 - kPathGuardTol);
        // The row is one move; in the hole, the plunge and the line.
        EXPECT_EQ(c.pocket == Pocket::Ring ? ring_report.guard_moves : zigzag_guard_moves,
                  c.forced == Forced::Across ? 1 : 2);
        EXPECT_EQ(tpcheck::path_guard_said().count, -1);
        EXPECT_TRUE(msg_capture().boxes.empty());
        if (c.forced == Forced::Across) {
            // 14 mm between x 23 and 37 goes, the rest of the row stays (to
            // the thousandth the halving finds the ends to).
            const auto rows = row_pieces();
            bool left = false, right = false;
            for (const auto& [a, b] : rows) {
                left = left || (a <= 3 + 1e-9 && b > 22.9);
                right = right || (b >= 57 - 1e-9 && a < 37.1);
            }
            EXPECT_TRUE(left && right) << rows.size() << " pieces";
        } else {
            // The short line in the hole goes whole.
            for (const tpcheck::CutPiece& piece : tpcheck::cut_pieces(cut_list, prog_origin))
                EXPECT_FALSE(piece.piece.a.y == 19 && piece.piece.b.y == 19 &&
                             std::min(piece.piece.a.x, piece.piece.b.x) > 28 &&
                             std::max(piece.piece.a.x, piece.piece.b.x) < 32)
                    << piece.piece.a.x;
        }
        const tpcheck::OffCircle off = tpcheck::arcs_off_their_circle(cut_list, prog_origin, 1e-6);
        EXPECT_EQ(off.count, 0);
    }
}

// Sound pockets of plates with holes of several kinds, either pocket at a
// few stepovers and angles: the look takes nothing out and says nothing.
TEST_F(PathGuardCase, SoundPocketsAreLeftAsTheyAreWithoutAWord) {
    struct Case {
        Pocket pocket;
        double dia, ratio, angle;
    };
    const Case cases[] = {
        {Pocket::Ring, 2, 0.5, 0},   {Pocket::Ring, 3, 0.9, 0},     {Pocket::Ring, 0.5, 0.3, 0},
        {Pocket::Zigzag, 2, 0.5, 0}, {Pocket::Zigzag, 3, 0.9, 0.7}, {Pocket::Zigzag, 0.5, 0.3, 1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(tpcheck::name_of(c.pocket)) + ", tool " + std::to_string(c.dia));
        ehead_free(&draw_list);
        draw(circle(0, 0, 40));
        draw(circle(-20, 0, 5));
        draw(rect(5, -6, 17, 6));
        draw(tpcheck::polygon({{0, 20}, {8, 28}, {0, 36}, {-8, 28}}));
        const tpcheck::PocketRun p = tpcheck::pocket_drawing(c.pocket, c.dia, c.ratio, c.angle, std::max(c.dia / 4, 0.4));
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(p.guard, -1);
        EXPECT_EQ(c.pocket == Pocket::Ring ? ring_report.guard_moves : zigzag_guard_moves, 0);
        EXPECT_EQ(p.rep.too_close + p.rep.outside + p.rep.uncovered, 0);
    }
}

// The V-carve's clearings of its flat bottoms, by rings and back and forth:
// the bottoms are outlines of the tool's centre, so the look keeps the
// moves only inside them and out of their holes.  The rows and links of a
// sound clearing end on and run along the bottoms, and the look leaves
// them all without a word.  A row forced across the hole does not stay
// there: nothing is cut in the hole or outside the plate, and one message
// says one move went, with at least the area the row would have cleared in
// the hole (its 12 mm by the clearing's step) and at most the whole row's,
// and where it began.
TEST_F(PathGuardCase, BottomClearingsKeepOutOfTheirHoles) {
    struct Case {
        bool zigzag;
        bool forced;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zigzag ? "back and forth" : "rings") + (c.forced ? ", forced" : ""));
        ehead_free(&draw_list);
        draw_plate();
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        tpcheck::use_one_tool(2);
        z_work_plane = 0;
        lift_max_depth = 2;
        lift_clear_step = 1;
        lift_list_file = nullptr;
        pocket_angle = 0;
        g_forced = Forced::Across;
        const HookGuard<void (*)()> hook(path_guard_test_hook, c.forced ? &ring_then_forced : nullptr);
        const int r = c.zigzag ? clear_bottom_zigzag(&draw_list, nullptr) : clear_bottom_rings(&draw_list, nullptr);
        EXPECT_EQ(r, 0);
        EXPECT_GT(cut_list.no, 40);
        EXPECT_EQ(lift_clear_guard_moves, c.forced ? 1 : 0);
        const tpcheck::SaidLeft said = tpcheck::path_guard_said();
        if (c.forced) {
            ASSERT_EQ(said.count, 1);
            EXPECT_GE(said.area, 12 - 0.2);
            EXPECT_LE(said.area, 54 + 1e-6);
            EXPECT_NEAR(said.at.x, 3, 1e-3);
            EXPECT_NEAR(said.at.y, 20, 1e-3);
        } else {
            EXPECT_EQ(said.count, -1);
            EXPECT_TRUE(msg_capture().boxes.empty());
        }
        int astray = 0;
        for (const tpcheck::CutPiece& p : tpcheck::cut_pieces(cut_list, prog_origin)) {
            if (p.z >= z_work_plane) continue;
            for (DPT q : tpcheck::densify(p, 0.25))
                if (pt_dist(q, DPT{30, 20}) < 6 - 1e-6 || q.x < -1e-6 || q.x > 60 + 1e-6 || q.y < -1e-6 ||
                    q.y > 40 + 1e-6)
                    ++astray;
        }
        EXPECT_EQ(astray, 0);
    }
}
