// The corner-lift carving of plates with holes: a hole that touches the rim
// or another hole leaves no material between them to carve.  Drawings read
// from their files, carved with a 90 degree tool 1.5 deep and their flat
// bottoms cleared by rings 1.5 apart, every move below the surface judged
// exactly against the drawn walls: inside the plate and no nearer a wall
// than the cone's reach at its depth, less the carving's chord tolerance.
// The carving's own last look at its moves finds nothing to take out.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/transform.h"
#include "files/wrdfile.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/pocket_case.h"
#include "tests/support/record_bytes.h"
#include "tests/support/seeded_pick.h"
#include "tests/support/toolpath_pocket.h"
#include "tests/support/vcarve_check.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_clear.h"
#include "toolpath/vcarve_guard.h"
#include "toolpath/vcarve_run.h"

constexpr double kPi = 3.14159265358979323846;

namespace {

// The tip angle the run's dialog is answered with.
double g_tip = 90;

std::string vcarve_file(const char* name) { return std::string(MV_FIXTURES_DIR) + "/vcarve/" + name + ".WRD"; }

class VCarvePlates : public tpcheck::PocketCase {
protected:
    void SetUp() override {
        PocketCase::SetUp();
        z_work_plane = 0;
        cut_feed = 100;
        cut_plunge_feed = 50;
        tool_table.LoadText("[MM]\n1/6/100/50/18000/90/\n");
        cur_tool = 1;
        set_folders(program_, work_.path().toStdString());
    }
    void TearDown() override {
        lift_dialog_runner = nullptr;
        set_folders(program_, kept_work_);
        PocketCase::TearDown();
    }
    // The run's settings: 90 degrees, 1.5 deep, one pass, inward, no
    // overcut, the flat bottoms cleared by rings (2) or rows (1) 1.5 apart.
    static int carve(int clear_mode, double tip = 90, double depth = 1.5) {
        tpcheck::select_drawing();
        g_tip = tip;
        lift_tip_angle = tip;
        lift_max_depth = depth;
        lift_clear_mode = clear_mode;
        lift_clear_step = 1.5;
        lift_multi_on = 0;
        lift_multi_step = 0;
        lift_angle_by_length = 0;
        lift_outward = 0;
        lift_overcut_on = 0;
        lift_twice = 0;
        lift_dialog_runner = [](LiftDialogValues& v) {
            v.tip_angle = g_tip;
            return 1;
        };
        return run_corner_lift(&draw_list, nullptr);
    }
    // The ring clearing writes its trace list into the working folder:
    // each case has its own.
    QTemporaryDir work_;
    std::string program_ = program_folder();
    std::string kept_work_ = working_folder();
};

}  // namespace

// A disc r 25 with a round hole r 5 at (20, 0) touching the rim at (25, 0)
// once had its third record carve from the touching point 1.5 mm into the
// hole at the full depth; a generated disc r 25.8 with holes of several
// kinds, one touching the rim, had flat runs at the full depth off the
// disc.  The same disc with the hole 1e-6 off the rim was always right.
TEST_F(VCarvePlates, HolesTouchingTheRimLeaveNothingToCarveBetween) {
    const struct {
        const char* file;
    } cases[] = {
        {"disc-r25-hole-r5-touching-the-rim"},
        {"disc-r25-hole-r5-1e-6-from-the-rim"},
        {"disc-r25.8-holes-one-touching-the-rim"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        ASSERT_EQ(load_wrd_file(vcarve_file(c.file).c_str(), nullptr), WRD_LOAD_DONE);
        ASSERT_GT(draw_list.no, 1);
        const oracle::Boundary walls = oracle::boundary_of(draw_list);
        ASSERT_EQ(carve(2), 0);
        const vcheck::ConeJudgement j = vcheck::judge_cones(cut_list, prog_origin, walls, lift_chord_tol());
        EXPECT_GT(j.moves, 100);
        EXPECT_EQ(j.outside, 0) << j.what;
        EXPECT_EQ(j.near, 0) << j.what << " (worst " << j.worst << ")";
        EXPECT_EQ(lift_clear_guard_moves, 0);
        EXPECT_EQ(tpcheck::path_guard_said().count, -1)
            << "at " << tpcheck::path_guard_said().at.x << ", " << tpcheck::path_guard_said().at.y;
        // The last look at the carving's own moves finds nothing: every
        // record is the one written without it.
        EXPECT_EQ(lift_carve_guard.moves, 0) << "at " << lift_carve_guard.at.x << ", " << lift_carve_guard.at.y;
        const std::string looked = tpcheck::record_bytes(cut_list);
        free_cut_list(&cut_list);
        reset_cut_state();
        lift_carve_guard_test_hook = [](std::vector<LiftPath>*) { return false; };
        ASSERT_EQ(carve(2), 0);
        lift_carve_guard_test_hook = nullptr;
        EXPECT_TRUE(tpcheck::record_bytes(cut_list) == looked);
    }
}

// A washer: a disc r 12 with a round hole r 4.186 about (2, 0.5) holding a
// disc island a hair inside it, the ring between far thinner than the
// carving's resolution, carved with a 60 degree tool 3 deep.  The hole and
// the island touched at every vertex of their chords and the joined
// outline ran a jog a hair long across the ring at each, a sharp corner
// the walk lifted the tool out of: it plunged from the ring to the full
// depth 1.26 mm nearer the walls than the cone reaches, and off the plate.
// The island is carved too: the island tree once read it as running along
// the hole and nested it beside the hole, a second hole of the plate, and
// nothing was cut in it.  Near the origin and far out and turned.
TEST_F(VCarvePlates, AnIslandAHairInsideItsRoundHoleLeavesTheRingAWall) {
    const struct {
        double gap;
        double turn;  // degrees
        DPT at;
    } cases[] = {
        {1e-7, 0, {0, 0}},     {1e-6, 0, {0, 0}},     {1e-5, 0, {0, 0}},
        {1e-7, 37.5, {1627.467, -868.351}}, {1e-6, 278.868, {-1999.5, 1873.25}}, {1e-5, 117.982, {1306.596, -817.033}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "island " << c.gap << " inside the hole, turned " << c.turn << ", moved "
                                        << c.at.x << ", " << c.at.y);
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        new_circle(&draw_list, DPT{0, 0}, 12);
        new_circle(&draw_list, DPT{2, 0.5}, 4.186);
        new_circle(&draw_list, DPT{2, 0.5}, 4.186 - c.gap);
        for (ENODE* e = draw_list.first; e; e = e->next) measure_entity(e);
        XFORM x;
        build_xform(c.at.x, c.at.y, 1, 1, c.turn * kPi / 180, &x);
        xform_ehead(&draw_list, &x, 0, 0.0);
        for (ENODE* e = draw_list.first; e; e = e->next) measure_entity(e);
        const oracle::Boundary walls = oracle::boundary_of(draw_list);
        const CNODE* island = as_circle(draw_list.last);
        for (int mode : {2, 1}) {
            SCOPED_TRACE(mode == 2 ? "cleared by rings" : "cleared by rows");
            free_cut_list(&cut_list);
            reset_cut_state();
            ASSERT_EQ(carve(mode, 60, 3), 0);
            const vcheck::ConeJudgement j = vcheck::judge_cones(cut_list, prog_origin, walls, lift_chord_tol());
            EXPECT_GT(j.moves, 100);
            EXPECT_EQ(j.outside, 0) << j.what;
            EXPECT_EQ(j.near, 0) << j.what << " (worst " << j.worst << ")";
            EXPECT_EQ(lift_clear_guard_moves, 0);
            // Points cut in the island, off its wall.
            long in_island = 0;
            for (const LiftPath& p : vcheck::paths_of_records(cut_list, prog_origin))
                for (const vcheck::P3& q : vcheck::densify(p, 0.1))
                    in_island += q.z < z_work_plane - 1e-6 && pt_dist(q.p, island->cp) < island->rad - 0.01;
            EXPECT_GT(in_island, 100) << "the island is not carved";
        }
    }
}
