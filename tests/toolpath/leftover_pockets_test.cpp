// Pockets of slotted plates, washers and grooves read from their drawing
// files, run with the settings the operator used, where a pocket once left
// area the tool reaches without a word, gave up what the other pocket
// cuts, or made moves through holes that the last look then took out.
// Every cutting move is measured exactly against the walls (no nearer than
// the tool radius, less the 1.5e-5 a band within a hair of the tool's
// width allows); the area the tool's discs reach inside the walls is
// measured on a raster (tests/support/reach_left.h) and must be cut to a
// thousandth.  Nothing is taken out by the last look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "files/wrdfile.h"
#include "tests/support/pocket_case.h"
#include "tests/support/reach_left.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/cutpath.h"
#include "toolpath/ringpocket.h"
#include "toolpath/zigzag_pocket.h"

using tpcheck::Pocket;

namespace {

std::string leftover_file(const char* name) { return std::string(MV_FIXTURES_DIR) + "/leftovers/" + name + ".WRD"; }

struct Job {
    const char* file;
    Pocket kind;
    double dia;
    double ratio;  // stepover as a share of the tool (the zigzag's in mm is ratio x dia)
    double angle;  // zigzag: degrees
};

struct Outcome {
    int result = 0;
    tpcheck::PocketReport rep;
    tpcheck::ReachLeft left;
    int narrow = -1, guard = -1, given_up = -1;
    int guard_moves = 0;
};

std::string describe(const Job& j, const Outcome& o) {
    char buf[600];
    std::snprintf(buf, sizeof buf,
                  "%s, %s: result %d, %d too close (nearest wall %.9g, radius %.9g), %d outside; %d of %d reachable "
                  "points left (%.4f %%, %.4g of %.4g mm2), the first at (%.6f, %.6f); messages: narrow %d, taken "
                  "out %d (%d moves), given up %d",
                  j.file, tpcheck::name_of(j.kind), o.result, o.rep.too_close, o.rep.min_wall, j.dia / 2,
                  o.rep.outside, o.left.left, o.left.reachable, 100 * o.left.share(), o.left.left_area(),
                  o.left.reach_area(), o.left.first_left.x, o.left.first_left.y, o.narrow, o.guard, o.guard_moves,
                  o.given_up);
    std::string t = buf;
    for (size_t k = 0; k < o.rep.bad.size() && k < 4; ++k) t += "\n  " + o.rep.bad[k];
    return t;
}

class LeftoverPockets : public tpcheck::PocketCase {
protected:
    bool read(const char* name) {
        ehead_free(&draw_list);
        return load_wrd_file(leftover_file(name).c_str(), nullptr) == WRD_LOAD_DONE && draw_list.no > 0;
    }

    Outcome pocket(const Job& j) {
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        tpcheck::select_drawing();
        tpcheck::use_one_tool(j.dia);
        Outcome o;
        o.result = tpcheck::run_pocket(j.kind, j.ratio, j.ratio * j.dia, j.angle * 0.017453292519943295);
        o.guard_moves = j.kind == Pocket::Ring ? ring_report.guard_moves : zigzag_guard_moves;
        std::vector<oracle::Boundary> loops;
        EBOX box;
        for (const ENODE* e = draw_list.first; e; e = e == draw_list.last ? nullptr : e->next) {
            loops.push_back(oracle::boundary_of(e));
            box.add(entity_box(e, 16));
        }
        tpcheck::PocketShape shape{oracle::boundary_of(draw_list), j.dia / 2, j.ratio * j.dia, {}, 0};
        o.rep = tpcheck::check_pocket(cut_list, prog_origin, shape, loops);
        oracle::Boundary cuts;
        for (const auto& c : tpcheck::cut_pieces(cut_list, prog_origin))
            if (c.z < prog_origin.z && (c.kind == CT_LINE || c.kind == CT_ARC_CW || c.kind == CT_ARC_CCW ||
                                        c.kind == CT_CIRCLE || c.kind == CT_CIRCLE_CW || c.kind == CT_CIRCLE_CCW))
                cuts.push_back(c.piece);
        // A tenth of the tool, or about two million cells over the drawing.
        const double cell =
            std::max(j.dia / 10, std::sqrt((box.max_x - box.min_x) * (box.max_y - box.min_y) / 2e6));
        o.left = tpcheck::reach_left(loops, cuts, j.dia / 2, cell);
        o.narrow = tpcheck::narrow_count();
        o.guard = tpcheck::path_guard_said().count;
        o.given_up = tpcheck::given_up_said().count;
        return o;
    }
};

}  // namespace

// Each drawing in the pockets its fault showed in, with the operator's
// settings: a band 1e-5 wider than the tool beside a slot whose round ends
// touch the rim, which the offset for the tool's reach dropped whole (no
// tip of the reach running into it) and which neither pocket cut nor said;
// the end bands exactly a tool width wide of three slots in a row 1e-6
// from the rim, turned and far from the origin; an oval groove exactly a
// tool width wide round an inner plate holding a round plate, whose round
// plate the zigzag gave up where the whole drawing's offset failed.  The
// tool fits everywhere in them: nothing may be said too narrow, given up
// or taken out, and the raster finds the area the tool reaches cut.  The
// ring pocket of the washers, of the washers of 360-line circles and of
// the radial slots beside them, as it cuts them all; the zigzag of the
// washers of 360-line circles in a square turned 45 degrees, whose ring's
// grown corners reach 3e-6 past the square's offset where they touch it.
TEST_F(LeftoverPockets, FixturesAreClearedWhereTheToolReaches) {
    const Job jobs[] = {
        {"plate-72x120-slot-touching-rim-band-tool-width-plus-1e-5-tool12", Pocket::Ring, 12, 0.4, 90},
        {"plate-72x120-slot-touching-rim-band-tool-width-plus-1e-5-tool12", Pocket::Zigzag, 12, 0.4, 90},
        {"plate-three-slots-end-bands-exactly-tool-width-turned-far-tool12", Pocket::Ring, 12, 0.4, 90},
        {"plate-three-slots-end-bands-exactly-tool-width-turned-far-tool12", Pocket::Zigzag, 12, 0.4, 90},
        {"oval-groove-exactly-tool-width-round-a-plate-with-a-circle-tool0.5", Pocket::Zigzag, 0.5, 0.45, 45},
        {"oval-groove-exactly-tool-width-round-a-plate-with-a-circle-tool0.5", Pocket::Ring, 0.5, 0.45, 45},
        {"disc-three-washers-1e-5-apart-tool3.175", Pocket::Ring, 3.175, 0.759375, 32.8},
        {"disc-three-washers-1e-5-apart-tool3.175", Pocket::Zigzag, 3.175, 0.759375, 32.8},
        {"washer-of-360-line-circles-four-deep-tool0.1", Pocket::Ring, 0.1, 0.225, 45},
        {"washer-of-360-line-circles-four-deep-tool0.1", Pocket::Zigzag, 0.1, 0.225, 45},
        {"ten-radial-slots-a-hair-over-tool-width-tool0.1", Pocket::Ring, 0.1, 1, 45},
    };
    for (const Job& j : jobs) {
        ASSERT_TRUE(read(j.file)) << j.file;
        const Outcome o = pocket(j);
        SCOPED_TRACE(describe(j, o));
        EXPECT_EQ(o.result, 0);
        EXPECT_GE(o.rep.min_wall, j.dia / 2 - 1.5e-5);
        EXPECT_EQ(o.rep.outside, 0);
        EXPECT_GT(o.left.reachable, 0);
        EXPECT_LE(o.left.share(), 0.001);
        EXPECT_EQ(o.narrow, -1) << "said too narrow where the tool fits";
        EXPECT_EQ(o.given_up, -1) << "gave a region up";
        EXPECT_EQ(o.guard, -1) << "the last look took moves out";
        EXPECT_EQ(o.guard_moves, 0);
    }
}

// The zigzag of the ten radial slots a hair wider than the tool, their
// ends a hair less than the tool's width from the centre and the rim: the
// slots' grown ends reach 1e-6 past the disc's offset, which the weld took
// for touching as offset and for crossing once turned for the hatch, and
// a slot was cut as a region of its own.  No row is made through a slot
// for the last look to take out.
TEST_F(LeftoverPockets, ZigzagOfRadialSlotsMakesNoMoveThroughASlot) {
    const Job j{"ten-radial-slots-a-hair-over-tool-width-tool0.1", Pocket::Zigzag, 0.1, 1, 45};
    ASSERT_TRUE(read(j.file)) << j.file;
    const Outcome o = pocket(j);
    SCOPED_TRACE(describe(j, o));
    EXPECT_EQ(o.result, 0);
    EXPECT_GE(o.rep.min_wall, j.dia / 2 - 1.5e-5);
    EXPECT_EQ(o.rep.outside, 0);
    EXPECT_LE(o.left.share(), 0.001);
    EXPECT_EQ(o.guard, -1) << "the last look took moves out";
    EXPECT_EQ(o.guard_moves, 0);
}
