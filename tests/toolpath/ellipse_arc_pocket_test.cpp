// Pockets of ellipses and ovals drawn as arcs, as drawing programs and DXF
// exports write them: each quarter of the ellipse split into spans, each
// span a biarc (two arcs meeting with a common tangent and matching the
// ellipse's points and tangents at the span's ends), the first quarter
// mirrored into the others, so that arcs mirror each other across the
// axes.  Every cutting move is measured exactly against the drawn outline,
// the uncut area by a raster of where the tool centre may go, every arc
// move against its own circle, and the too-narrow message against what
// the tool truly reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "platform/msgbox.h"
#include "tests/support/arc_outline.h"
#include "tests/support/pocket_case.h"
#include "tests/support/seeded_pick.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/ringpocket.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag_pocket.h"

using tpcheck::Pocket;

namespace {

struct Outcome {
    int result = 0;
    tpcheck::PocketReport rep;
    tpcheck::OffCircle off;
    int narrow = -1;
    size_t boxes = 0;
    double share() const { return rep.reachable ? static_cast<double>(rep.uncovered) / rep.reachable : 0; }
};

Outcome pocket(Pocket kind, double dia, double ratio, double angle, double cell) {
    free_cut_list(&cut_list);
    reset_cut_state();
    msg_capture().clear();
    tpcheck::select_drawing();
    tpcheck::use_one_tool(dia);
    Outcome o;
    o.result = tpcheck::run_pocket(kind, ratio, ratio * dia, angle);
    tpcheck::PocketShape shape{oracle::boundary_of(draw_list), dia / 2, ratio * dia, {}, cell};
    o.rep = tpcheck::check_pocket(cut_list, prog_origin, shape);
    o.off = tpcheck::arcs_off_their_circle(cut_list, prog_origin, 1e-6);
    o.narrow = tpcheck::narrow_count();
    o.boxes = msg_capture().boxes.size();
    return o;
}

using EllipseArcPocket = tpcheck::PocketCase;

std::string describe(const Outcome& o) {
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "result %d, %d too close (min wall %.6g), %d outside, %d of %d reachable uncut (gap %.4g), %d arcs off "
                  "their circle (worst %.3g at %.4f,%.4f), message %d, %zu boxes, %.1f mm cut",
                  o.result, o.rep.too_close, o.rep.min_wall, o.rep.outside, o.rep.uncovered, o.rep.reachable,
                  o.rep.worst_gap, o.off.count, o.off.worst, o.off.at.x, o.off.at.y, o.narrow, o.boxes, o.rep.length);
    return buf;
}

}  // namespace

namespace {

// A drawn ellipse: its size, how its quarters are made arcs, where it
// lies, and, for one as a file holds it, the decimals of its vertices and
// the digits of its bulges (0: as computed).
struct Drawn {
    double W, H;
    arcs::EllipseStyle st;
    double turn;  // degrees
    DPT at;
    bool back;
    int places, digits;
};

void draw_ellipse(const Drawn& k) {
    arcs::Outline e;
    ASSERT_TRUE(arcs::ellipse_arcs(k.W / 2, k.H / 2, k.st, &e));
    e = arcs::placed(e, k.turn * GEOM_PI / 180, k.at, k.back);
    if (k.places > 0) e = arcs::as_written(e, k.places, k.digits);
    arcs::draw_outline(&draw_list, e);
}

std::string what(const Drawn& k, Pocket kind, double dia, double ratio, double hatch) {
    char buf[400];
    char written[64] = "";
    if (k.places) std::snprintf(written, sizeof written, ", as written (%d places, %d digits)", k.places, k.digits);
    std::snprintf(buf, sizeof buf, "%.17g x %.17g, %d spans a quarter%s, ratio %.17g, turned %.17g, at %.17g, %.17g%s%s, tool %.17g, "
                  "stepover %.17g, angle %.17g, %s",
                  k.W, k.H, k.st.spans, k.st.by_angle ? " by angle" : "", k.st.ratio, k.turn, k.at.x, k.at.y,
                  k.back ? ", clockwise" : "", written, dia, ratio, hatch, tpcheck::name_of(kind));
    return buf;
}

// Cleared: no cut nearer a wall than the tool radius or outside, every
// arc on its own circle, all the tool reaches cut, nothing said.
void expect_cleared(const Outcome& o, double dia) {
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.narrow, -1) << "said too narrow where the tool enters";
    EXPECT_EQ(o.rep.too_close, 0) << "nearest wall " << o.rep.min_wall;
    EXPECT_EQ(o.rep.outside, 0);
    EXPECT_EQ(o.off.count, 0) << "arc moves off their circle, by " << o.off.worst << " at " << o.off.at.x << ", " << o.off.at.y;
    EXPECT_GT(o.rep.reachable, 0);
    EXPECT_LE(o.share(), 0.001) << o.rep.uncovered << " of " << o.rep.reachable << " reachable points uncut";
    EXPECT_LT(o.rep.worst_gap, 0.05 * dia);
}

}  // namespace

// Ellipses as a file holds them (vertices to a few decimals, bulges to
// some digits), where the two arcs meeting at the lowest point mirror
// each other and meet with a turn of a hair either way: the island tree
// read that turn for the outline's way round, took a clockwise ellipse
// for a counter-clockwise one and offset it outwards, so both pockets
// said the whole ellipse was too narrow; where it happened to a ring of
// the ring pocket, its rings stopped there without a word.  Now cleared.
TEST_F(EllipseArcPocket, EllipsesWithMirroredArcsAtTheBottomAreCleared) {
    struct Case {
        Drawn k;
        double dia, ratio, hatch;
    };
    const Case cases[] = {
        {{257, 56.54, {4, true, 1}, 0, {-427.5, 400.3}, true, 6, 15}, 6.6, 0.5, 0},
        {{335, 57, {2, false, 1}, 0, {0, 0}, true, 6, 12}, 4.3, 0.635, 72.8},
        {{528, 89, {2, true, 1}, 180, {80.5, -30}, false, 4, 10}, 5, 0.116, 0},
        {{295, 84, {1, false, 1}, 90, {-500, 12}, true, 6, 9}, 4.3, 0.5, 0},
        // The zigzag's offset by the tool radius gave beside the region a
        // loop of no area, which held none of the room and was counted as
        // a region too narrow.
        {{417.834, 320.897, {10, false, 1.06}, 54.068, {-1590.53, 511.83}, false, 4, 10}, 281.0421, 0.197, 116.5},
    };
    for (const Case& c : cases)
        for (Pocket kind : {Pocket::Ring, Pocket::Zigzag}) {
            SCOPED_TRACE(what(c.k, kind, c.dia, c.ratio, c.hatch));
            ehead_free(&draw_list);
            draw_ellipse(c.k);
            // Cells of a third of the tool, or a sixth of the room across.
            const double cell = std::min(c.dia / 3, (c.k.H - c.dia) / 6);
            expect_cleared(pocket(kind, c.dia, c.ratio, c.hatch * GEOM_PI / 180, cell), c.dia);
        }
}

// Where a hatch line meets an arc a hair after its start, the zigzag
// pocket took the start's x at the line's height for the crossing: a
// point off the arc's circle, from which it cut along the arc up to
// 3e-5 mm nearer the wall than the tool's radius.  Ellipses of three and
// two biarcs a quarter, turned, clockwise, as a seeded run found them.
TEST_F(EllipseArcPocket, HatchLinesMeetArcsOnTheirCircle) {
    struct Case {
        Drawn k;
        double dia, ratio, hatch;
    };
    const Case cases[] = {
        {{143, 30.03, {3, true, 1}, 1.0454522219446034 * 180 / GEOM_PI, {212, 266.9}, true, 0, 0}, 5.7, 0.68, 82.7},
        {{282, 64.86, {2, true, 1}, 0.84823001646924423 * 180 / GEOM_PI, {229.4, 472.5}, true, 0, 0}, 5.8, 0.419, 145.8},
    };
    for (const Case& c : cases)
        for (Pocket kind : {Pocket::Zigzag, Pocket::Ring}) {
            SCOPED_TRACE(what(c.k, kind, c.dia, c.ratio, c.hatch));
            ehead_free(&draw_list);
            draw_ellipse(c.k);
            expect_cleared(pocket(kind, c.dia, c.ratio, c.hatch * GEOM_PI / 180, c.dia / 3), c.dia);
        }
}

// Seeded ellipses as arcs: 1 to 16 biarcs a quarter (tangent ratios 1 or
// 0.8 to 1.25, split by parameter or by angle), 1 to 600 mm long and a
// tenth to nine tenths as wide, turned anywhere from 0 to 180 degrees, at
// the origin, on an axis or out to 2000 mm, either way round, as computed
// or as a file holds them; a tool that enters (up to nine tenths of the
// width); stepovers 10 to 95 %, hatch angles 0 to 180; both pockets.  Each
// is cleared as above.  MV_ELLIPSE_POCKET_RUNS drawings (4 by default),
// those from MV_ELLIPSE_POCKET_FIRST pocketed.
TEST_F(EllipseArcPocket, SeededEllipsesAreCleared) {
    const int runs = seeded::env_count("MV_ELLIPSE_POCKET_RUNS", 4);
    // Drawings before MV_ELLIPSE_POCKET_FIRST are drawn from the generator
    // but not pocketed, to rerun one the trace names.
    const int first = seeded::env_count("MV_ELLIPSE_POCKET_FIRST", 0);
    seeded::Rng rng(20261216);
    int cleared = 0;
    for (int n = 0; n < runs; ++n) {
        Drawn k{};
        k.W = std::round(std::pow(600.0, std::uniform_real_distribution<double>(0, 1)(rng)) * 1000) / 1000;
        k.H = std::round(k.W * seeded::pick_on_grid(rng, 0.1, 0.9, 3) * 1000) / 1000;
        k.st.spans = seeded::pick_int(rng, 1, 16);
        k.st.by_angle = seeded::pick_int(rng, 0, 1) == 1;
        k.st.ratio = seeded::pick_int(rng, 0, 1) ? 1.0 : seeded::pick_on_grid(rng, 0.8, 1.25, 2);
        k.turn = seeded::pick_int(rng, 0, 3) == 0 ? 90.0 * seeded::pick_int(rng, 0, 2) : seeded::pick_on_grid(rng, 0, 180, 3);
        switch (seeded::pick_int(rng, 0, 3)) {
        case 0: k.at = {0, 0}; break;
        case 1: k.at = {seeded::pick_on_grid(rng, -2000, 2000, 2), 0}; break;
        case 2: k.at = {0, seeded::pick_on_grid(rng, -2000, 2000, 2)}; break;
        default: k.at = {seeded::pick_on_grid(rng, -2000, 2000, 2), seeded::pick_on_grid(rng, -2000, 2000, 2)}; break;
        }
        k.back = seeded::pick_int(rng, 0, 1) == 1;
        if (seeded::pick_int(rng, 0, 1)) {
            k.places = seeded::pick_int(rng, 4, 10);
            k.digits = seeded::pick_int(rng, 10, 17);
        }
        // A tool from a sixtieth of the length (the raster stays small) to
        // nine tenths of the width.
        double dia = std::max(k.W / 60, k.H * std::uniform_real_distribution<double>(0.02, 0.9)(rng));
        dia = std::round(std::min(dia, 0.9 * k.H) * 1e4) / 1e4;
        const double ratio = seeded::pick_on_grid(rng, 0.1, 0.95, 3), hatch = seeded::pick_on_grid(rng, 0, 180, 1);
        if (n < first) continue;
        for (Pocket kind : {Pocket::Ring, Pocket::Zigzag}) {
            SCOPED_TRACE("drawing " + std::to_string(n) + ": " + what(k, kind, dia, ratio, hatch));
            ehead_free(&draw_list);
            draw_ellipse(k);
            // A raster fine enough for what the tool reaches: cells of a
            // third of the tool, or a sixth of the room it leaves across.
            const Outcome o = pocket(kind, dia, ratio, hatch * GEOM_PI / 180, std::min(dia / 3, (k.H - dia) / 6));
            expect_cleared(o, dia);
            if (o.result == 0 && o.narrow == -1 && o.rep.too_close == 0 && o.rep.outside == 0 && o.off.count == 0 &&
                o.rep.reachable > 0 && o.share() <= 0.001)
                ++cleared;
        }
    }
    std::printf("%d drawings, %d pockets cleared\n", runs, cleared);
}
