// What a pocket leaves of its tool's reach is said at its true size.  Six
// drawings read from their files (bands a tool width wide fenced off by
// slots, washers 1e-5 apart, a groove a tool width round an inner plate,
// washers of circles of 360 lines, radial slots a hair wider than the
// tool), each pocketed by both pockets with its settings.  An oracle of its
// own measures what is left: on a raster of a tenth of the radius, the
// points inside the walls that lie in the free disc of a raster point whose
// distance from the walls is the radius (to the raster's reach) and that no
// cutting move comes within the radius of.  Where that is over 1 % of the
// region, the areas the pocket said (regions given up, moves the last look
// took out, area the tool reaches left uncut) add up to it within 20 %, and
// the point said lies in what is left; where nothing is left, no area is
// said at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/offsets.h"
#include "files/wrdfile.h"
#include "platform/encoding.h"
#include "platform/hookguard.h"
#include "platform/msgbox.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/pocket_case.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"
#include "toolpath/pocketguard.h"
#include "toolpath/ringpocket.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag.h"
#include "toolpath/zigzag_pocket.h"

namespace {

std::string leftover_file(const char* name) {
    return std::string(MV_FIXTURES_DIR) + "/leftovers/" + name + ".WRD";
}

// What the oracle finds left, and the region's area.
struct Left {
    double area = 0, region = 0, cell = 0;
    std::vector<uint8_t> left;  // raster points left
    oracle::Grid grid{0, 0, 1, 0, 0};
    bool holds(DPT p, double margin) const {
        const int m = static_cast<int>(std::ceil(margin / cell));
        const int i0 = static_cast<int>(std::floor((p.x - grid.x0) / cell)), j0 = static_cast<int>(std::floor((p.y - grid.y0) / cell));
        for (int j = j0 - m; j <= j0 + m; ++j)
            for (int i = i0 - m; i <= i0 + m; ++i)
                if (i >= 0 && j >= 0 && i < grid.w && j < grid.h && left[static_cast<size_t>(j) * grid.w + i]) return true;
        return false;
    }
};

// The oracle: the walls read from the drawing by their nesting, the path
// from cut_list.
Left oracle_left(double r) {
    const oracle::Boundary walls = oracle::boundary_of(draw_list);
    std::vector<oracle::Boundary> loops;
    std::vector<const ENODE*> drawn;
    for (const ENODE* e = draw_list.first; e; e = e == draw_list.last ? nullptr : e->next) {
        loops.push_back(oracle::boundary_of(e));
        drawn.push_back(e);
    }
    double box[4];
    oracle::bounds(walls, box);
    double cell = r / 10;
    while ((box[2] - box[0]) * (box[3] - box[1]) / (cell * cell) > 3e6) cell *= 1.25;
    const oracle::Grid g{box[0], box[1], cell, static_cast<int>(std::ceil((box[2] - box[0]) / cell)),
                         static_cast<int>(std::ceil((box[3] - box[1]) / cell))};
    const oracle::Region in = oracle::nested(loops, g, &drawn);
    oracle::Boundary path;
    for (const tpcheck::CutPiece& c : tpcheck::cut_pieces(cut_list, prog_origin))
        if (c.z < 0) path.push_back(c.piece);
    const oracle::Distance to_wall(walls);
    std::unique_ptr<oracle::Distance> to_path;
    if (!path.empty()) to_path = std::make_unique<oracle::Distance>(path);
    Left o;
    o.cell = cell;
    o.grid = g;
    o.left.assign(static_cast<size_t>(g.w) * g.h, 0);
    std::vector<double> wall(static_cast<size_t>(g.w) * g.h, -1);
    auto wall_at = [&](int i, int j) {
        double& d = wall[static_cast<size_t>(j) * g.w + i];
        if (d < 0) d = in.at(i, j) ? to_wall(g.centre(i, j), 2 * r) : 0;
        return d;
    };
    // A raster point stands for a centre the tool reaches where its free
    // disc holds the radius, to the half diagonal of a raster cell.
    const double slack = 0.75 * cell;
    const int span = static_cast<int>(std::ceil(r / cell));
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i < g.w; ++i) {
            if (!in.at(i, j)) continue;
            o.region += cell * cell;
            const DPT p = g.centre(i, j);
            if (to_path && (*to_path)(p, 2 * r) <= r + 1e-4) continue;
            bool reached = wall_at(i, j) >= r - slack;
            for (int dj = -span; !reached && dj <= span; ++dj)
                for (int di = -span; !reached && di <= span; ++di) {
                    const int a = i + di, b = j + dj;
                    if (a < 0 || b < 0 || a >= g.w || b >= g.h) continue;
                    const double w = wall_at(a, b);
                    if (w < r - slack) continue;
                    reached = std::hypot(di * cell, dj * cell) <= std::min(w, r);
                }
            if (!reached) continue;
            o.left[static_cast<size_t>(j) * g.w + i] = 1;
            o.area += cell * cell;
        }
    return o;
}

// The areas said: regions given up, moves taken out, reach left uncut;
// count: how many of those were said.
struct Said {
    double area = 0;
    int count = 0;
    std::vector<DPT> at;
};
Said said_areas() {
    Said s;
    for (const auto& b : msg_capture().boxes) {
        const std::string t = big5_to_utf8(b.text);
        if (t.find("平方公釐") == std::string::npos) continue;
        const size_t a = t.find("約 "), x = t.find("X "), y = t.find("Y ");
        if (a == std::string::npos || x == std::string::npos || y == std::string::npos) continue;
        s.area += std::atof(t.c_str() + a + 4);
        s.at.push_back(DPT{std::atof(t.c_str() + x + 2), std::atof(t.c_str() + y + 2)});
        ++s.count;
    }
    return s;
}

class LeftoverSaid : public tpcheck::PocketCase {};

// The oracle's word on what was said: over 1 % of the region left, the
// areas said add up to it within 20 % and the first point said lies in it;
// less than 0.05 % left, no area said at all.
void expect_said_as_left(const Left& left, const Said& said) {
    ASSERT_GT(left.region, 0);
    const double share = left.area / left.region;
    if (share > 0.01) {
        EXPECT_GE(said.count, 1) << left.area << " mm2 left unsaid";
        EXPECT_NEAR(said.area, left.area, 0.2 * left.area);
        if (!said.at.empty()) {
            EXPECT_TRUE(left.holds(said.at.front(), 2 * left.cell)) << said.at.front().x << ", " << said.at.front().y;
        }
    } else if (share < 5e-4) {
        EXPECT_EQ(said.count, 0) << "said " << said.area << " mm2 where " << left.area << " is left";
    }
}

// A row forced across the hole of the plate below, in place of the
// zigzag's own rows or after the ring pocket's rings.
void force_row() {
    add_cut_segment({3, 20}, {57, 20}, nullptr);
    add_rapid_z(z_rapid);
}
int only_forced_row(CONTOUR*, double, double, const XFORM*, Dc*) {
    force_row();
    return ZIG_OK;
}

// Every ring's offset from the second level on fails, and every offset
// past the first ring with it: those rings are given up.
int failing_offset(CONTOUR* ring, double d, EHEAD* shapes) {
    if (contour_level(ring) >= 2 || d > tool_radius(cur_tool) + 1e-9) return -1;
    CONTOUR* prev = ring->prev;
    CONTOUR* next = ring->next;
    ring->prev = ring->next = nullptr;
    CHEAD one;
    chead_single(&one, ring);
    const int r = offset_contour_set(shapes, &one, -d, 1, nullptr);
    ring->prev = prev;
    ring->next = next;
    return r;
}

}  // namespace

TEST_F(LeftoverSaid, WhatIsLeftIsSaidAtItsTrueSize) {
    const struct {
        const char* file;
        double dia, ratio, angle_deg;
    } rows[] = {
        {"plate-72x120-slot-touching-rim-band-tool-width-plus-1e-5-tool12", 12, 0.4, 90},
        {"plate-three-slots-end-bands-exactly-tool-width-turned-far-tool12", 12, 0.4, 90},
        {"disc-three-washers-1e-5-apart-tool3.175", 3.175, 0.759375, 32.8},
        {"oval-groove-exactly-tool-width-round-a-plate-with-a-circle-tool0.5", 0.5, 0.45, 45},
        {"washer-of-360-line-circles-four-deep-tool0.1", 0.1, 0.225, 45},
        {"ten-radial-slots-a-hair-over-tool-width-tool0.1", 0.1, 1, 45},
    };
    for (const auto& row : rows)
        for (const tpcheck::Pocket kind : {tpcheck::Pocket::Ring, tpcheck::Pocket::Zigzag}) {
            SCOPED_TRACE(testing::Message() << row.file << ", " << tpcheck::name_of(kind));
            ehead_free(&draw_list);
            ASSERT_EQ(load_wrd_file(leftover_file(row.file).c_str(), nullptr), WRD_LOAD_DONE);
            ASSERT_GT(draw_list.no, 0);
            free_cut_list(&cut_list);
            reset_cut_state();
            msg_capture().clear();
            tpcheck::select_drawing();
            tpcheck::use_one_tool(row.dia);
            z_work_plane = 0;
            tpcheck::run_pocket(kind, row.ratio, row.ratio * row.dia, row.angle_deg * M_PI / 180);
            const Left left = oracle_left(row.dia / 2);
            const Said said = said_areas();
            expect_said_as_left(left, said);
            // For the record (--gtest_output): what was said against what is left.
            char what[160];
            std::snprintf(what, sizeof what, "said %.2f (%d) left %.2f of %.2f", said.area, said.count, left.area,
                          left.region);
            RecordProperty(std::string(row.file) + ", " + tpcheck::name_of(kind), what);
        }
}

// A plate 60 x 40 with a hole r 6, tool 2: moves the last look takes out
// and regions given up are said with what is really left.  The zigzag with
// one row forced across the hole in place of its rows (the row cut back to
// its ends, the rest of the plate left but for the band round the walls),
// the ring pocket giving up its rings from the second level, with and
// without such a row after them (the two messages then split what is left
// between them).  And a whole pocket with the row forced after it: the row
// taken out leaves nothing, and nothing is said.
TEST_F(LeftoverSaid, TakenOutAndGivenUpSayWhatIsLeft) {
    const struct {
        tpcheck::Pocket kind;
        bool rows_left_out, give_up, forced;
    } rows[] = {
        {tpcheck::Pocket::Zigzag, true, false, true},
        {tpcheck::Pocket::Ring, false, true, false},
        {tpcheck::Pocket::Ring, false, true, true},
        {tpcheck::Pocket::Ring, false, false, true},
        {tpcheck::Pocket::Zigzag, false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << tpcheck::name_of(row.kind) << (row.rows_left_out ? ", rows left out" : "")
                                        << (row.give_up ? ", rings given up" : "") << (row.forced ? ", row forced" : ""));
        ehead_free(&draw_list);
        tpcheck::draw(tpcheck::rect(0, 0, 60, 40));
        tpcheck::draw(tpcheck::circle(30, 20, 6));
        z_work_plane = 0;
        const bool zig = row.kind == tpcheck::Pocket::Zigzag;
        const HookGuard<ZigzagCoreFn> core(zigzag_core_fn, row.rows_left_out ? &only_forced_row : zigzag_core_fn);
        const HookGuard<void (*)()> after(path_guard_test_hook, row.forced && !row.rows_left_out ? &force_row : nullptr);
        const HookGuard<int (*)(CONTOUR*, double, EHEAD*)> offsets(ring_offset_test_hook,
                                                                   row.give_up ? &failing_offset : nullptr);
        const tpcheck::PocketRun p = tpcheck::pocket_drawing(row.kind, 2, 0.5, 0, 0);
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(p.rep.too_close + p.rep.outside, 0);
        EXPECT_EQ(zig ? zigzag_guard_moves : ring_report.guard_moves, row.forced ? 1 : 0);
        const Left left = oracle_left(1);
        const Said said = said_areas();
        expect_said_as_left(left, said);
        if (row.rows_left_out || row.give_up) {
            EXPECT_GT(left.area / left.region, 0.2);
        } else {
            EXPECT_LT(left.area / left.region, 5e-4);
        }
        EXPECT_EQ(tpcheck::given_up_said().count, row.give_up ? 1 : -1);
        // With rings given up as well, the look's part is what lies along
        // the piece it took out, which may be no more than a hair.
        if (!row.give_up) {
            EXPECT_EQ(tpcheck::path_guard_said().count, row.forced && row.rows_left_out ? 1 : -1);
        }
    }
}
