// The last look at the corner-lift carving's own moves: moves forced into a
// hole, off the plate or too near a wall at their depth are cut back to
// what keeps clear or left out, and the operator is told once how many went,
// about how much area and where; sound carvings keep every record.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/pocket_case.h"
#include "tests/support/record_bytes.h"
#include "tests/support/toolpath_pocket.h"
#include "tests/support/vcarve_check.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_guard.h"
#include "toolpath/vcarve_run.h"

namespace {

PNODE* square(EHEAD* list, DPT lo, DPT hi) {
    const std::vector<DPT> pts = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
    PNODE* p = new_pline_at(list, pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) CREAT_SET_PLINE(p, pts[i]);
    CREAT_SET_PLINE(p, pts[0]);
    p->flags |= EF_CLOSED;
    const EBOX b = entity_box_walked(p, 16);
    p->box[0] = static_cast<float>(b.min_x);
    p->box[1] = static_cast<float>(b.min_y);
    p->box[2] = static_cast<float>(b.max_x);
    p->box[3] = static_cast<float>(b.max_y);
    return p;
}

// How many messages 4094 were shown.
int guard_messages() {
    int n = 0;
    for (const auto& b : msg_capture().boxes)
        if (big5_to_utf8(b.text).find("段切割路徑會切入圖形") != std::string::npos) ++n;
    return n;
}

// The moves a case forces into the carving of the plate, added as paths of
// their own.
std::vector<LiftPath> forced;

bool add_forced(std::vector<LiftPath>* paths) {
    paths->insert(paths->end(), forced.begin(), forced.end());
    return true;
}

bool no_look(std::vector<LiftPath>*) { return false; }

LiftPath one_line(DPT3 a, DPT3 b) {
    LiftPath p;
    p.pieces.push_back(LiftPiece{1, a, b, DPT{0, 0}, false});
    return p;
}

// A plate 40 by 40 with a square hole from 15 to 25, carved with a 90
// degree tool 1.5 deep (the cone's reach at a depth is the depth).
class VCarveGuard : public tpcheck::PocketCase {
protected:
    void SetUp() override {
        PocketCase::SetUp();
        z_work_plane = 0;
        tool_table.LoadText("[MM]\n1/6/100/50/18000/90/\n");
        cur_tool = 1;
        set_folders(program_, work_.path().toStdString());
        forced.clear();
    }
    void TearDown() override {
        set_folders(program_, kept_work_);
        forced.clear();
        PocketCase::TearDown();
    }
    static void plate() {
        square(&draw_list, {0, 0}, {40, 40});
        square(&draw_list, {15, 15}, {25, 25});
    }
    static int carve(int passes = 0) {
        tpcheck::select_drawing();
        lift_tip_angle = 90;
        lift_max_depth = 1.5;
        lift_clear_mode = 0;
        lift_multi_on = passes > 0 ? 1 : 0;
        lift_multi_step = passes > 0 ? 1.5 / passes : 0;
        lift_angle_by_length = 0;
        lift_outward = 0;
        lift_overcut_on = 0;
        lift_twice = 0;
        lift_dialog_runner = [](LiftDialogValues& v) {
            v.tip_angle = 90;
            return 1;
        };
        return run_corner_lift(&draw_list, nullptr);
    }
    QTemporaryDir work_;
    std::string program_ = program_folder();
    std::string kept_work_ = working_folder();
};

}  // namespace

// Each forced move alone: what goes, what is kept of it, and what the
// operator is told.  The cone reaches the depth round the tool (90
// degrees); the chord tolerance lets it reach that much nearer a wall.
TEST_F(VCarveGuard, MovesIntoAHoleOffThePlateOrTooNearAWallAreCutBackOrLeftOut) {
    const double tol = lift_chord_tol();
    const struct Case {
        const char* name;
        DPT3 a, b;
        double taken;  // length taken out
        DPT at;        // where the first taken point lies
    } cases[] = {
        // At the full depth in the middle of the hole: clear of its walls, on the wrong side.
        {"into the hole", {18, 20, -1.5}, {22, 20, -1.5}, 4, {18, 20}},
        {"off the plate", {-5, 5, -1.5}, {-5, 15, -1.5}, 10, {-5, 5}},
        // Down the plate towards its lower wall: kept while 1.5 - tol off it.
        {"too near the wall", {5, 10, -1.5}, {5, 0.5, -1.5}, 1.5 - 0.5 - tol, {5, 1.5 - tol}},
        // Sloping down towards the left wall: the reach grows as the wall nears,
        // 10 - 9 t against 0.5 + t, kept up to t = (9.5 + tol) / 10.
        {"sloping into the wall", {10, 20, -0.5}, {1, 20, -1.5}, 0, {0, 20}},
        // Across the hole at a depth where the cone crosses its walls.
        {"across the hole", {10, 20, -1}, {30, 20, -1}, 20 - 2 * (5 - 1 + tol), {14 + tol, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        plate();
        forced.assign(1, one_line(c.a, c.b));
        lift_carve_guard_test_hook = &add_forced;
        ASSERT_EQ(carve(), 0);
        lift_carve_guard_test_hook = nullptr;
        const PathGuardReport& r = lift_carve_guard;
        EXPECT_EQ(r.moves, 1);
        double taken = c.taken, at_x = c.at.x;
        if (std::string(c.name) == "sloping into the wall") {
            const double t = (9.5 + tol) / 10;
            taken = (1 - t) * std::sqrt(81.0 + 1.0);
            at_x = 10 - 9 * t;
        }
        // The cut back is found by halving, to a thousandth of the move
        // at each end of what goes.
        const double len = std::sqrt(std::pow(c.b.x - c.a.x, 2) + std::pow(c.b.y - c.a.y, 2) + std::pow(c.b.z - c.a.z, 2));
        EXPECT_NEAR(r.length, taken, len / 500);
        EXPECT_LE(r.length, len + 1e-9);
        EXPECT_NEAR(r.at.x, at_x, len / 1000);
        EXPECT_NEAR(r.at.y, c.at.y, len / 1000);
        EXPECT_EQ(guard_messages(), 1);
        const tpcheck::SaidLeft said = tpcheck::path_guard_said();
        EXPECT_EQ(said.count, 1);
        EXPECT_NEAR(said.at.x, r.at.x, 1e-3);
        EXPECT_NEAR(said.at.y, r.at.y, 1e-3);
        EXPECT_NEAR(said.area, r.area, 0.006);
        EXPECT_GT(said.area, 0);
        // Every move kept is sound against the drawn walls.
        const vcheck::ConeJudgement j = vcheck::judge_cones(cut_list, prog_origin, oracle::boundary_of(draw_list), tol);
        EXPECT_GT(j.moves, 10);
        EXPECT_EQ(j.outside, 0) << j.what;
        EXPECT_EQ(j.near, 0) << j.what << " (worst " << j.worst << ")";
    }
}

// All of them in one run of three depth passes: every pass looks, and the
// operator is told once of all that went.
TEST_F(VCarveGuard, TheOperatorIsToldOnceForTheWholeRun) {
    plate();
    forced = {one_line({18, 20, -1.5}, {22, 20, -1.5}), one_line({-5, 5, -1.5}, {-5, 15, -1.5}),
              one_line({5, 10, -1.5}, {5, 0.5, -1.5})};
    lift_carve_guard_test_hook = &add_forced;
    ASSERT_EQ(carve(3), 0);
    lift_carve_guard_test_hook = nullptr;
    EXPECT_EQ(lift_run_report.passes_run, 3);
    EXPECT_EQ(lift_carve_guard.moves, 9);
    EXPECT_EQ(guard_messages(), 1);
    EXPECT_EQ(tpcheck::path_guard_said().count, 9);
    EXPECT_NEAR(tpcheck::path_guard_said().at.x, 18, 1e-3);
    EXPECT_NEAR(tpcheck::path_guard_said().at.y, 20, 1e-3);
}

// Sound carvings: the plate itself, in one pass and in three, and the
// plate carved outward; the look finds nothing, says nothing, and every
// record is the one the carving wrote without it.
TEST_F(VCarveGuard, SoundCarvingsKeepEveryRecord) {
    for (int outward = 0; outward < 2; ++outward)
        for (int passes : {0, 3}) {
            SCOPED_TRACE(::testing::Message() << "outward " << outward << " passes " << passes);
            std::string bytes[2];
            for (int look = 0; look < 2; ++look) {
                ehead_free(&draw_list);
                free_cut_list(&cut_list);
                reset_cut_state();
                msg_capture().clear();
                plate();
                lift_carve_guard_test_hook = look ? nullptr : &no_look;
                tpcheck::select_drawing();
                lift_tool_length = 5;
                lift_tip_angle = 90;
                lift_max_depth = 1.5;
                lift_clear_mode = 0;
                lift_multi_on = passes > 0 ? 1 : 0;
                lift_multi_step = passes > 0 ? 0.5 : 0;
                lift_angle_by_length = 0;
                lift_outward = outward;
                lift_overcut_on = 0;
                lift_twice = 0;
                lift_dialog_runner = [](LiftDialogValues& v) {
                    v.tip_angle = 90;
                    return 1;
                };
                ASSERT_EQ(run_corner_lift(&draw_list, nullptr), 0);
                bytes[look] = tpcheck::record_bytes(cut_list);
                EXPECT_EQ(lift_carve_guard.moves, 0);
                EXPECT_EQ(guard_messages(), 0);
            }
            EXPECT_GT(bytes[0].size(), 1000u);
            EXPECT_TRUE(bytes[0] == bytes[1]);
        }
    lift_carve_guard_test_hook = nullptr;
}

// Nothing to look at: no paths, paths of no pieces, and a run stopped by
// ESC, which keeps the cut list as it was and tells nothing of the look.
TEST_F(VCarveGuard, EmptyPathsAndAnInterruptedRunAreLeftAlone) {
    plate();
    tpcheck::select_drawing();
    CHEAD tree;
    chead_init(&tree);
    ASSERT_GT(build_island_tree(&draw_list, &tree, 1, 1), 0);
    flatten_contour_tree(&tree);
    lift_tip_angle = 90;
    lift_max_depth = 1.5;
    std::vector<LiftPath> none;
    EXPECT_EQ(guard_carved_paths(tree.first, &none), 0);
    std::vector<LiftPath> empty(3);
    EXPECT_EQ(guard_carved_paths(tree.first, &empty), 0);
    EXPECT_EQ(empty.size(), 3u);
    EXPECT_EQ(guard_carved_paths(nullptr, &empty), 0);
    free_contour_tree(&tree);

    forced.assign(1, one_line({18, 20, -1.5}, {22, 20, -1.5}));
    lift_carve_guard_test_hook = &add_forced;
    lift_run_esc_poll = [] { return 1; };
    const std::string before = tpcheck::record_bytes(cut_list);
    EXPECT_EQ(carve(), 3);
    lift_run_esc_poll = nullptr;
    lift_carve_guard_test_hook = nullptr;
    EXPECT_EQ(tpcheck::record_bytes(cut_list), before);
    EXPECT_EQ(guard_messages(), 0);
}
