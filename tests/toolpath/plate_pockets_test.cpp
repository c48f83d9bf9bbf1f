// The spoon-letter pocket on a plate with holes in a row, read from its
// drawing file, where the offsets of the rim and of the grown holes meet
// exactly: a disc with a round and two square holes whose spoon levels
// reach the grown holes at a level's own offset.  Every cutting move below
// the surface is measured exactly against the drawn walls and the raster
// says what the levels must reach.  The V-carve's clearing of flat bottoms
// by rings on a disc r 81 whose holes stand 3 mm apart and a tool width
// from the rim, carved with a 90 degree tool 1.5 deep and cleared 1.5
// apart, where the bottoms of the holes touch.  And the ring pocket's word
// for a ring it gives up (message 4095): how many, about how much area and
// where, against what the raster finds left.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/offset_join.h"
#include "core/offsets.h"
#include "core/transform.h"
#include "files/wrdfile.h"
#include "platform/files.h"
#include "platform/hookguard.h"
#include "platform/msgbox.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/pocket_case.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "tests/support/vcarve_check.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"
#include "toolpath/ringpocket.h"
#include "toolpath/spoon.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_clear.h"
#include "toolpath/vcarve_run.h"

namespace {

std::string plate_file(const char* name) { return std::string(MV_FIXTURES_DIR) + "/plates/" + name + ".WRD"; }

// The disc with a circle r 1 at (4.25, 0) and 2 x 2 squares at the centre
// and at (-4.25, 0).
const char kDiscOfThreeHoles[] = "disc-r10.25-three-holes-in-a-row-tool1";
// The disc r 81 with holes 48 wide 3 mm apart, the rounded square a tool
// width (6) from the rim.
const char kDiscR81[] = "disc-r81-three-holes-tool-width-from-the-rim-tool6";

class PlatePockets : public tpcheck::PocketCase {
protected:
    void SetUp() override {
        PocketCase::SetUp();
        z_work_plane = 0;
        cut_feed = 100;
        cut_plunge_feed = 50;
        set_folders(program_, work_.path().toStdString());
    }
    void TearDown() override {
        set_folders(program_, kept_work_);
        PocketCase::TearDown();
    }
    bool read(const char* name) {
        ehead_free(&draw_list);
        return load_wrd_file(plate_file(name).c_str(), nullptr) == WRD_LOAD_DONE && draw_list.no > 0;
    }
    // The V-carve's ring clearing writes its trace list into the working
    // folder: each case has its own.
    QTemporaryDir work_;
    std::string program_ = program_folder();
    std::string kept_work_ = working_folder();
};

// The cutting pieces below the surface with whether each is a link: a
// line right before a feed down into the next level.
struct Cut {
    tpcheck::CutPiece piece;
    bool link;
};
std::vector<Cut> cuts_below_surface() {
    std::vector<bool> link;
    for (const CUTNODE* n = cut_list.first; n; n = n->next) {
        const uint32_t k = n->kind();
        if (k == CT_LINE || k == CT_ARC_CW || k == CT_ARC_CCW || k == CT_CIRCLE || k == CT_CIRCLE_CW ||
            k == CT_CIRCLE_CCW || k == CT_BEZIER3 || k == CT_BEZIER4)
            link.push_back(k == CT_LINE && n->next && n->next->kind() == CT_FEED_Z);
    }
    const auto pieces = tpcheck::cut_pieces(cut_list, prog_origin);
    std::vector<Cut> out;
    if (pieces.size() != link.size()) return out;
    for (size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].z < z_work_plane - 1e-9) out.push_back({pieces[i], link[i]});
    return out;
}

// Points of a raster over the walls' box that lie inside the plate (inside
// the rim, outside every hole), with their exact distance to the walls.
struct PlatePoint {
    DPT p;
    double d;
};
std::vector<PlatePoint> plate_raster(const oracle::Boundary& walls, double cell) {
    double box[4];
    oracle::bounds(walls, box);
    const oracle::Grid fine{box[0], box[1], cell, static_cast<int>(std::ceil((box[2] - box[0]) / cell)),
                      static_cast<int>(std::ceil((box[3] - box[1]) / cell))};
    const oracle::Region in = oracle::even_odd(walls, fine);
    const oracle::Distance to_wall(walls);
    std::vector<PlatePoint> out;
    for (int j = 0; j < fine.h; ++j)
        for (int i = 0; i < fine.w; ++i)
            if (in.at(i, j)) out.push_back({fine.centre(i, j), to_wall(fine.centre(i, j))});
    return out;
}

}  // namespace

// The spoon pocket of the disc with three holes, its radius set so that the
// levels of a 45 degree profile (tool 1 mm, stepover 0.5, depth 3: levels
// 0.5 / sqrt 2 apart) reach the grown round hole and the far square's
// grown corner at the eighth level's own offset, 7 x 0.35355339 from the
// walls; and 1e-4 either side of it, and the disc as drawn.  Every level
// outline runs at its summed offset from the walls, every move below the
// surface keeps inside the plate and at least the first level's offset
// from its walls, every point of the plate up to half a raster cell past a
// level's offset lies within that of a cut at the level's depth (its
// distance to the level's outline is the distance past the offset), every
// point past the last depth's first offset lies within a stepover of a cut
// at that depth, and the last look takes nothing out.  Both forms of the
// levels: the region offset, and the corner-lift carving whose flat
// bottoms at a maximum radius of the level's step are that offset of the
// level before, with arcs cut into chords on the region's side (within
// the carving's chord tolerance a level, never nearer the walls); its
// flat runs once turned square round the grown holes' corners and its
// chords of the round hole came nearer than the first level's offset.
TEST_F(PlatePockets, SpoonLevelsKeepTheirOffsetRoundEveryHole) {
    const double touch = 5.25 + 2 * 2.4748737341529168;
    const struct {
        const char* what;
        double radius;
    } rows[] = {
        {"levels touching the grown holes", touch},
        {"1e-4 inside the touch", touch - 1e-4},
        {"1e-4 past the touch", touch + 1e-4},
        {"as drawn", 10.25},
    };
    const struct {
        const char* what;
        int use_mv3d;
    } forms[] = {{"levels by the region offset", 0}, {"levels by the corner-lift carving", 1}};
    for (const auto& form : forms) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            SCOPED_TRACE(form.what);
            ASSERT_TRUE(read(kDiscOfThreeHoles));
            int discs = 0;
            for (ENODE* e = draw_list.first; e; e = e->next)
                if (e->type == ET_CIRCLE && as_circle(e)->rad > 10) {
                    as_circle(e)->rad = row.radius;
                    measure_entity(e);
                    ++discs;
                }
            ASSERT_EQ(discs, 1);
            free_cut_list(&cut_list);
            reset_cut_state();
            msg_capture().clear();
            tpcheck::select_drawing();
            tpcheck::use_one_tool(1);
            span_max_depth = 3;
            span_stepover = 0.5;
            span_first_slow_on = 0;
            span_use_mv3d = form.use_mv3d;
            EHEAD profile;
            ehead_init(&profile);
            new_line(&profile, DPT{0, 0}, DPT{3, -3});
            std::vector<SpanEntry> t;
            const int last = build_span_depth_table(profile.first, 3, 0.5, 0.5, 0, &t);
            ASSERT_GT(last, 2);
            ASSERT_EQ(run_span_pocket(profile.first, nullptr), 0);
            ehead_free(&profile);
            EXPECT_EQ(span_report.guard_moves, 0);
            EXPECT_EQ(tpcheck::path_guard_said().count, -1);

            // The offset from the walls of each level's depth; the last depth
            // repeats with growing offsets, from its first on.
            // The corner-lift form offsets the outline of the level before
            // cut into chords on the region's side, each level within the
            // carving's chord tolerance: a level may lie farther than its
            // offset by as many tolerances as it is levels from the walls,
            // never nearer.
            std::map<long, double> offset_at, slack_at;
            double sum = 0;
            for (int i = 0; i <= last; ++i) {
                sum += t[static_cast<size_t>(i)].offset;
                const long z = std::lround(t[static_cast<size_t>(i)].depth * 1e6);
                offset_at.emplace(z, sum);
                slack_at.emplace(z, form.use_mv3d ? (i + 1) * lift_chord_tol() : 0.0);
            }
            const long last_depth = std::lround(t[static_cast<size_t>(last)].depth * 1e6);
            const double nearest = t[0].offset;

            const oracle::Boundary walls = oracle::boundary_of(draw_list);
            const oracle::Distance to_wall(walls);
            const vcheck::Parity inside(walls);
            const std::vector<Cut> cuts = cuts_below_surface();
            ASSERT_FALSE(cuts.empty());
            int outside = 0, too_near = 0, off_level = 0, no_level = 0;
            double worst_near = 0, worst_off = 0;
            DPT first_bad{0, 0};
            std::map<long, oracle::Boundary> cut_at;
            for (const Cut& c : cuts) {
                const long z = std::lround(c.piece.z * 1e6);
                const auto it = offset_at.find(z);
                if (it == offset_at.end()) {
                    ++no_level;
                    continue;
                }
                if (!c.link) cut_at[z].push_back(c.piece.piece);
                for (DPT p : tpcheck::densify(c.piece, 0.02)) {
                    const double d = to_wall(p);
                    if (!inside(p)) {
                        if (outside++ == 0) first_bad = p;
                        continue;
                    }
                    if (d < nearest - 1e-6) {
                        ++too_near;
                        worst_near = std::max(worst_near, nearest - d);
                    }
                    if (c.link) continue;
                    // A level's outline lies at its offset (farther by no more
                    // than its slack); the last depth's at its first offset or
                    // farther.
                    const double miss = z == last_depth ? std::max(0.0, it->second - d)
                                                        : std::max(it->second - d, d - it->second - slack_at[z]);
                    if (miss > 1e-6) {
                        if (off_level++ == 0 && outside == 0) first_bad = p;
                        worst_off = std::max(worst_off, miss);
                    }
                }
            }
            EXPECT_EQ(no_level, 0) << "cuts at a depth no level has";
            EXPECT_EQ(outside, 0) << "points cut inside a hole or outside the disc, the first at (" << first_bad.x << ", "
                                  << first_bad.y << ")";
            EXPECT_EQ(too_near, 0) << "points nearer the walls than the first level, by up to " << worst_near;
            EXPECT_EQ(off_level, 0) << "points of a level off its offset, by up to " << worst_off << ", the first at ("
                                    << first_bad.x << ", " << first_bad.y << ")";

            // What the levels reach, on a raster of the plate.
            const double cell = 0.05;
            const std::vector<PlatePoint> plate = plate_raster(walls, cell);
            ASSERT_GT(plate.size(), 10000u);
            for (const auto& [z, s] : offset_at) {
                SCOPED_TRACE(testing::Message() << "depth " << z * 1e-6 << ", offset " << s);
                const auto at = cut_at.find(z);
                int want = 0, missed = 0;
                DPT where{0, 0};
                const oracle::Distance* to_cut = nullptr;
                std::unique_ptr<oracle::Distance> dist;
                if (at != cut_at.end()) dist = std::make_unique<oracle::Distance>(at->second), to_cut = dist.get();
                for (const PlatePoint& q : plate) {
                    const bool asked = q.d >= s && (z == last_depth || q.d <= s + cell / 2);
                    if (!asked) continue;
                    ++want;
                    const double reach = (z == last_depth ? 0.5 + 1e-3 : cell / 2 + 1e-6) + slack_at[z];
                    if (!to_cut || (*to_cut)(q.p, 2 * reach) > reach) {
                        if (missed++ == 0) where = q.p;
                    }
                }
                if (want == 0) continue;  // the plate holds no point so far from its walls
                EXPECT_EQ(missed, 0) << "of " << want << " points of the plate left by this depth's cuts, the first at ("
                                     << where.x << ", " << where.y << ")";
            }
        }
    }
}

// The V-carve of the disc r 81 (90 degrees, 1.5 deep) with its flat
// bottoms cleared by rings 1.5 apart: the bottoms of the holes 3 mm apart
// meet on the middle of the gaps and those of the rounded square and the
// rim a ring's step from each; 2,557 of 13,303 moves once ran inside the
// holes.  No move below the surface lies inside a hole or outside the disc
// or comes nearer the walls than the cone's radius at its depth (less what
// the carving's chords of the drawn arcs stray, at most 0.013 mm on the
// square's 9.6 mm corners), the flats at the full depth keep 1.5 from the
// walls, every point of the plate 1.5 or more from its walls lies within a
// step of a cut at the full depth, and the last look takes nothing out.
TEST_F(PlatePockets, VCarveRingClearingStaysOutOfTheHoles) {
    const double chords = 0.02;
    ASSERT_TRUE(read(kDiscR81));
    tool_table.LoadText("[MM]\n1/6/100/50/18000/90/\n");
    cur_tool = 1;
    tpcheck::select_drawing();
    lift_tip_angle = 90;
    lift_max_depth = 1.5;
    lift_clear_mode = 2;
    lift_clear_step = 1.5;
    lift_multi_on = 0;
    lift_multi_step = 0;
    lift_angle_by_length = 0;
    lift_outward = 0;
    lift_overcut_on = 0;
    lift_twice = 0;
    lift_dialog_runner = [](LiftDialogValues& v) {
        v.tip_angle = 90;
        return 1;
    };
    ASSERT_EQ(run_corner_lift(&draw_list, nullptr), 0);
    EXPECT_EQ(lift_clear_guard_moves, 0);
    EXPECT_EQ(tpcheck::path_guard_said().count, -1);

    const oracle::Boundary walls = oracle::boundary_of(draw_list);
    const oracle::Distance to_wall(walls);
    const vcheck::Parity inside(walls);
    const double slope = std::tan(lift_tip_angle * GEOM_PI / 360);
    int points = 0, outside = 0, gouged = 0;
    double worst = 0;
    DPT first_out{0, 0}, first_gouge{0, 0};
    oracle::Boundary flats;
    for (const LiftPath& path : vcheck::paths_of_records(cut_list, prog_origin))
        for (const LiftPiece& k : path.pieces) {
            if (k.flat) flats.push_back(oracle::Piece{k.kind, DPT{k.a.x, k.a.y}, DPT{k.b.x, k.b.y}, k.c});
            LiftPath one;
            one.pieces.assign(1, k);
            for (const vcheck::P3& q : vcheck::densify(one, 0.05)) {
                if (q.z >= z_work_plane - 1e-9) continue;
                ++points;
                if (!inside(q.p)) {
                    if (outside++ == 0) first_out = q.p;
                    continue;
                }
                const double cone = (z_work_plane - q.z) * slope;
                const double d = to_wall(q.p, cone + 1);
                if (d < cone - chords) {
                    if (gouged++ == 0) first_gouge = q.p;
                    worst = std::max(worst, cone - d);
                }
            }
        }
    ASSERT_GT(points, 0);
    ASSERT_FALSE(flats.empty());
    EXPECT_EQ(outside, 0) << "of " << points << " points cut below the surface inside a hole or outside the disc, the first at ("
                          << first_out.x << ", " << first_out.y << ")";
    EXPECT_EQ(gouged, 0) << "points nearer the walls than the cone's radius, by up to " << worst << ", the first at ("
                         << first_gouge.x << ", " << first_gouge.y << ")";

    // The flat bottom is cleared: every point of the plate at least the
    // cone's radius at the full depth from its walls lies within a step.
    const oracle::Distance to_flat(flats);
    const double radius = lift_max_depth;  // 90 degrees
    int want = 0, missed = 0;
    DPT where{0, 0};
    for (const PlatePoint& q : plate_raster(walls, 0.25)) {
        if (q.d < radius) continue;
        ++want;
        if (to_flat(q.p, 2 * lift_clear_step) > lift_clear_step + chords && missed++ == 0) where = q.p;
    }
    ASSERT_GT(want, 100000);
    EXPECT_EQ(missed, 0) << "of " << want << " points of the flat bottom left, the first at (" << where.x << ", " << where.y
                         << ")";
}

namespace {

// The level from which every ring's own offset fails as an unsound weld
// does (-1, nothing), and with it every offset of the whole pocket past its
// first ring, so that nothing makes up for the ring; the drawn outlines'
// first ring and the levels before come from the offset itself.
int g_fail_from = 0;
int failing_offset(CONTOUR* ring, double d, EHEAD* shapes) {
    const int level = contour_level(ring);
    if (level >= g_fail_from || (level <= 1 && d > tool_radius(cur_tool) + 1e-9)) return -1;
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

// A ring pocket of a plate 60 x 40 with a hole r 6 (tool 2, stepover 1)
// whose level comes out unsound where nothing makes up for it: the rings
// before it are cut, nothing nearer a wall than the tool radius, and the
// operator is told once (message 4095) that one region was given up, about
// as much area as the raster finds the tool would reach there and no cut
// reaches (to 1 %), at a point of what is left (beyond the band the last
// ring cut clears, the ring's offset and the tool radius from the walls).
TEST_F(PlatePockets, GivenUpRingIsSaidWithTheAreaLeft) {
    const struct {
        int fail_from;  // the level of the rings whose offset fails
        double ring;    // the given-up ring's offset from the walls
    } rows[] = {{2, 1}, {4, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "offsets of level " << row.fail_from << " on fail");
        ehead_free(&draw_list);
        tpcheck::draw(tpcheck::rect(0, 0, 60, 40));
        tpcheck::draw(tpcheck::circle(30, 20, 6));
        g_fail_from = row.fail_from;
        const HookGuard<int (*)(CONTOUR*, double, EHEAD*)> hook(ring_offset_test_hook, &failing_offset);
        const tpcheck::PocketRun p = tpcheck::pocket_drawing(tpcheck::Pocket::Ring, 2, 0.5, 0, 0.1);
        EXPECT_EQ(p.result, 0);
        EXPECT_GT(p.rep.length, 0);
        EXPECT_EQ(p.rep.too_close, 0);
        EXPECT_EQ(p.rep.outside, 0);
        EXPECT_EQ(ring_report.given_up, 1);
        EXPECT_EQ(p.guard, -1);
        const tpcheck::SaidLeft said = tpcheck::given_up_said();
        ASSERT_EQ(said.count, 1);
        // What is left: the raster points the tool reaches (its centre at
        // least its radius from the walls) that no cut comes near.
        const double left = p.rep.uncovered * 0.1 * 0.1;
        EXPECT_GT(left, 1000);
        EXPECT_NEAR(said.area, left, 0.01 * left);
        const oracle::Distance to_wall(oracle::boundary_of(draw_list));
        EXPECT_GT(to_wall(said.at), row.ring + 1) << said.at.x << ", " << said.at.y;
    }
}

namespace {

// The level from which the corner-lift carving gathers no flat bottoms of
// a contour, neither from its paths nor as the walls' offset.
int g_give_up_from = 0;
bool refuse_bottoms(const CONTOUR* c) { return contour_level(c) >= g_give_up_from; }

}  // namespace

// The spoon-letter pocket in the corner-lift form on a plate 60 x 40 with a
// hole 20 x 10 (tool 1, a 45 degree profile 3 deep, stepover 0.5) whose
// carving gives a level's bottoms up: the levels before it and the given-up
// level itself are cut, none deeper, nothing is taken out by the last look,
// and the operator is told once (message 4095) that one region was given
// up, at a point of the given-up level (at its offset from the walls), with
// about as much area as the raster finds beyond the band the next level
// would clear, the next step on either side of its outline (to 1 %).  The
// region offset never asks the carving and says nothing.
TEST_F(PlatePockets, GivenUpSpoonLevelIsSaidWithTheAreaLeft) {
    const struct {
        int form;
        int give_up_from;  // the level whose bottoms the carving gives up
    } rows[] = {{1, 2}, {1, 4}, {0, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "form " << row.form << ", bottoms of level " << row.give_up_from
                                        << " given up");
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        tpcheck::draw(tpcheck::rect(0, 0, 60, 40));
        tpcheck::draw(tpcheck::rect(20, 15, 40, 25));
        tpcheck::select_drawing();
        tpcheck::use_one_tool(1);
        span_max_depth = 3;
        span_stepover = 0.5;
        span_first_slow_on = 0;
        span_use_mv3d = row.form;
        g_give_up_from = row.give_up_from;
        const HookGuard<bool (*)(const CONTOUR*)> hook(lift_bottoms_test_hook, &refuse_bottoms);
        EHEAD profile;
        ehead_init(&profile);
        new_line(&profile, DPT{0, 0}, DPT{3, -3});
        std::vector<SpanEntry> t;
        const int last = build_span_depth_table(profile.first, 3, 0.5, 0.5, 0, &t);
        ASSERT_GT(last, row.give_up_from);
        ASSERT_EQ(run_span_pocket(profile.first, nullptr), 0);
        ehead_free(&profile);
        EXPECT_EQ(span_report.guard_moves, 0);
        EXPECT_EQ(tpcheck::path_guard_said().count, -1);
        const tpcheck::SaidLeft said = tpcheck::given_up_said();
        double deepest = 0;
        for (const Cut& c : cuts_below_surface()) deepest = std::min(deepest, c.piece.z);
        if (row.form == 0) {
            EXPECT_EQ(span_report.given_up, 0);
            EXPECT_EQ(said.count, -1);
            EXPECT_NEAR(deepest, t[static_cast<size_t>(last)].depth, 1e-9);
            continue;
        }
        EXPECT_EQ(span_report.given_up, 1);
        ASSERT_EQ(said.count, 1);
        // The given-up level is the last cut, at its offset from the walls.
        const size_t k = static_cast<size_t>(row.give_up_from) - 2;
        EXPECT_NEAR(deepest, t[k].depth, 1e-9);
        double offset = 0;
        for (size_t i = 0; i <= k; ++i) offset += t[i].offset;
        const oracle::Boundary walls = oracle::boundary_of(draw_list);
        const oracle::Distance to_wall(walls);
        EXPECT_NEAR(to_wall(said.at), offset, 2e-3) << said.at.x << ", " << said.at.y;
        // What the next level would have left: the plate beyond the band
        // its outline clears, its step on either side.
        const double next = offset + 2 * t[k + 1].offset, cell = 0.1;
        int beyond = 0;
        for (const PlatePoint& q : plate_raster(walls, cell))
            if (q.d >= next) ++beyond;
        const double left = beyond * cell * cell;
        EXPECT_GT(left, 1000);
        EXPECT_NEAR(said.area, left, 0.01 * left);
    }
}

// The spoon-letter pocket of plates whose walls are curves (tool 1, a 45
// degree profile 3 deep, stepover 0.5), in both forms of the levels: a
// plate 40 x 30 with a round hole of four cubic curves, one with a hole of
// four quadratic curves, and a plate whose own outline bulges into it with
// a cubic curve on each side.  The corner-lift carving once cut the curves
// into chords through them, which for a curve bulging into the plate lie
// in the hole or the rim, so that the first level came nearer the walls
// than the tool radius (96 moves taken out by the last look on the cubic
// hole).  The last look takes nothing out.
TEST_F(PlatePockets, SpoonLevelsKeepOffCurvedWalls) {
    const double k = 0.5522847498 * 5;
    const struct {
        const char* what;
        void (*draw)(double k);
    } rows[] = {
        {"round hole of cubic curves",
         [](double k) {
             tpcheck::draw(tpcheck::rect(0, 0, 40, 30));
             PNODE* p = new_pline_at(&draw_list, DPT{25, 15});
             CREAT_SET_PBEZ4(p, DPT{20, 20}, DPT{25, 15 + k}, DPT{20 + k, 20});
             CREAT_SET_PBEZ4(p, DPT{15, 15}, DPT{20 - k, 20}, DPT{15, 15 + k});
             CREAT_SET_PBEZ4(p, DPT{20, 10}, DPT{15, 15 - k}, DPT{20 - k, 10});
             CREAT_SET_PBEZ4(p, DPT{25, 15}, DPT{20 + k, 10}, DPT{25, 15 - k});
             p->flags |= EF_CLOSED;
             measure_entity(p);
         }},
        {"hole of quadratic curves",
         [](double) {
             tpcheck::draw(tpcheck::rect(0, 0, 40, 30));
             PNODE* p = new_pline_at(&draw_list, DPT{26, 15});
             CREAT_SET_PBEZ3(p, DPT{20, 21}, DPT{26, 21});
             CREAT_SET_PBEZ3(p, DPT{14, 15}, DPT{14, 21});
             CREAT_SET_PBEZ3(p, DPT{20, 9}, DPT{14, 9});
             CREAT_SET_PBEZ3(p, DPT{26, 15}, DPT{26, 9});
             p->flags |= EF_CLOSED;
             measure_entity(p);
         }},
        {"outline bulging in",
         [](double) {
             PNODE* p = new_pline_at(&draw_list, DPT{0, 0});
             CREAT_SET_PBEZ4(p, DPT{40, 0}, DPT{13, 4}, DPT{27, 4});
             CREAT_SET_PBEZ4(p, DPT{40, 30}, DPT{36, 10}, DPT{36, 20});
             CREAT_SET_PBEZ4(p, DPT{0, 30}, DPT{27, 26}, DPT{13, 26});
             CREAT_SET_PBEZ4(p, DPT{0, 0}, DPT{4, 20}, DPT{4, 10});
             p->flags |= EF_CLOSED;
             measure_entity(p);
         }},
    };
    for (const auto& row : rows)
        for (const int form : {0, 1}) {
            SCOPED_TRACE(testing::Message() << row.what << ", form " << form);
            ehead_free(&draw_list);
            free_cut_list(&cut_list);
            reset_cut_state();
            msg_capture().clear();
            row.draw(k);
            tpcheck::select_drawing();
            tpcheck::use_one_tool(1);
            span_max_depth = 3;
            span_stepover = 0.5;
            span_first_slow_on = 0;
            span_use_mv3d = form;
            EHEAD profile;
            ehead_init(&profile);
            new_line(&profile, DPT{0, 0}, DPT{3, -3});
            ASSERT_EQ(run_span_pocket(profile.first, nullptr), 0);
            ehead_free(&profile);
            EXPECT_GT(span_report.levels, 5);
            EXPECT_EQ(span_report.guard_moves, 0);
            EXPECT_EQ(tpcheck::path_guard_said().count, -1);
            EXPECT_EQ(tpcheck::given_up_said().count, -1);
        }
}
