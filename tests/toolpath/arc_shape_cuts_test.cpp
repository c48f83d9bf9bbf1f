// Pockets and the inside contour of a shape of arcs whose inward offsets
// came out empty: the quadrilateral (-5.1,2.1 b0.8) (-2.2,-0.9 b0.6)
// (-2.0,-4.5) (2.0,-3.3), whose two arcs meet head-on at (-2.2,-0.9) and
// cross again 3.5e-3 on.  The ring pocket called it too narrow, the zigzag
// pocket said "沒有圖形資料" and the inside contour cut returned -2.  Each
// cut is run through its entry point and measured against the drawn
// outline: the pocket checker for cuts nearer the wall than the tool radius
// or outside the shape and for points the tool centre reaches but no cut
// comes near, and the contour's loop for its distance from the outline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/core/shapes_for_tests.h"
#include "tests/support/contour_leads.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/contour.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/ringpocket.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag_pocket.h"

namespace {

const std::vector<shapes::Vtx> kHeadOn = {{-5.1, 2.1, 0.8}, {-2.2, -0.9, 0.6}, {-2.0, -4.5, 0}, {2.0, -3.3, 0}};

class ArcShapeCuts : public ::testing::Test {
protected:
    void SetUp() override {
        init_block_list();
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_work_plane = 0;
        z_cut_depth = -0.5;
        oft_corner_arc = 1;
        cut_in_cir_angle = kCutInAngleOff;
        install_toolpath_commands();
        reset_cut_state();
        msg_capture().clear();
    }
    void TearDown() override {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
    }
    static void start(double dia) {
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        tpcheck::use_one_tool(dia);
        ehead_free(&draw_list);
        PNODE* p = shapes::bulged(kHeadOn);
        measure_entity(p);
        ehead_append(&draw_list, p);
        tpcheck::select_drawing();
    }
    // The texts of the boxes the run showed.
    static std::string boxes() {
        std::string t;
        for (const auto& b : msg_capture().boxes) t += big5_to_utf8(b.text) + "; ";
        return t;
    }
};

// Both pockets with tools of 0.2 to 2 mm (inward offsets of 0.1 to 1, the
// distances at which the offset was lost): each cuts, says nothing, stays a
// tool radius inside the outline and leaves no point the tool centre
// reaches farther than the radius from its path.
TEST_F(ArcShapeCuts, PocketsClearTheShapeWhereItsArcsMeetHeadOn) {
    for (double dia : {0.2, 0.6, 1.2, 2.0})
        for (tpcheck::Pocket kind : {tpcheck::Pocket::Ring, tpcheck::Pocket::Zigzag}) {
            SCOPED_TRACE(std::string(tpcheck::name_of(kind)) + ", tool " + std::to_string(dia));
            start(dia);
            EXPECT_EQ(tpcheck::run_pocket(kind, 0.5, 0.5 * dia), 0);
            EXPECT_EQ(boxes(), "");
            const oracle::Boundary walls = oracle::boundary_of(draw_list);
            const tpcheck::PocketShape shape{walls, dia / 2, 0.5 * dia, {}, dia / 8};
            const auto rep = tpcheck::check_pocket(cut_list, prog_origin, shape, 1000000);
            EXPECT_GT(rep.length, 0);
            EXPECT_EQ(rep.too_close, 0);
            EXPECT_EQ(rep.outside, 0);
            EXPECT_GT(rep.reachable, 0);
            EXPECT_EQ(rep.uncovered, 0) << "of " << rep.reachable;
        }
}

// The inside contour cut: one loop a tool radius inside the outline, every
// point of it at the radius from the outline and within the shape.
TEST_F(ArcShapeCuts, InsideContourRunsARadiusInsideTheOutline) {
    for (double dia : {0.2, 0.6, 1.2, 2.0}) {
        SCOPED_TRACE("tool " + std::to_string(dia));
        start(dia);
        contour_cut_reverse = 1;
        contour_multi_on = 0;
        contour_cut_allowance = 0;
        cfg_cut_in_method = CUTIN_PLUNGE;
        ASSERT_EQ(contour_cut_build(&draw_list, nullptr), 0) << boxes();
        const leadcheck::Parts shape(draw_list);
        const double r = dia / 2;
        double length = 0;
        for (const auto& p : tpcheck::cut_pieces(cut_list, prog_origin)) {
            length += oracle::piece_length(p.piece);
            for (DPT q : tpcheck::densify(p, 0.02)) {
                EXPECT_NEAR(shape.distance(q), r, 1e-6) << q.x << "," << q.y;
                EXPECT_TRUE(shape.in_material(q)) << q.x << "," << q.y;
            }
        }
        EXPECT_GT(length, 0);
    }
}

}  // namespace
