// The last look the pockets take at their path: a move forced into the
// walls (through the zigzag's core hook and the look's own test hook, the
// way a wrong offset would hand it on) is cut back to the pieces that keep
// the tool's radius from every wall, or left out whole where it lies in a
// hole; the operator is told once how many moves went, about how much area
// stays uncut and where.  Sound pockets are left as they are, without a
// word.  Every path is measured by the pocket checker against the drawn
// walls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/geom.h"
#include "platform/hookguard.h"
#include "platform/msgbox.h"
#include "tests/support/pocket_case.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/cutpath.h"
#include "toolpath/pocketguard.h"
#include "toolpath/ringpocket.h"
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
// forced inside it: nothing of either is kept within the tool's radius of
// a wall or inside the hole, the row is cut back to its two ends (they keep
// clear of the walls), and one message says one move went, with about the
// area the tool would have cut (the length taken out by the tool's width)
// and where.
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
        const tpcheck::SaidLeft said = tpcheck::path_guard_said();
        // The row is one move; in the hole, the plunge and the line.
        ASSERT_EQ(said.count, c.forced == Forced::Across ? 1 : 2);
        if (c.forced == Forced::Across) {
            // 14 mm between x 23 and 37 goes, the rest of the row stays (to
            // the thousandth the halving finds the ends to).
            EXPECT_NEAR(said.area, 28, 0.5);
            EXPECT_NEAR(said.at.x, 3, 1e-3);
            EXPECT_NEAR(said.at.y, 20, 1e-3);
            const auto rows = row_pieces();
            bool left = false, right = false;
            for (const auto& [a, b] : rows) {
                left = left || (a <= 3 + 1e-9 && b > 22.9);
                right = right || (b >= 57 - 1e-9 && a < 37.1);
            }
            EXPECT_TRUE(left && right) << rows.size() << " pieces";
        } else {
            // The short line in the hole and its plunge go whole: the
            // line's length by the tool's width, and the tool's disc.
            EXPECT_NEAR(said.area, 4 + GEOM_PI, 0.01);
            EXPECT_NEAR(said.at.x, 29, 1e-3);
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
