// Contour cuts with the tool inside the outlines, on bands read from their
// files (.WRD, every number as the cut received it): an oval and its
// inward offset a hair more or a hair less than the tool's width apart.
// The tool runs along the band, each outline's inside offset, never out of
// it; a band too narrow for the tool is left whole and said so.
//
// The cut is measured exactly: every cutting move (lead, loop, overcut)
// and every point where the tool goes down keeps the tool radius from
// every outline (the oracle's exact distance between whole lines and
// arcs), and lies on the free side of the outlines (inside the band: an
// odd number of crossings of a ray with the drawn lines and arcs).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/offset_join.h"
#include "files/wrdfile.h"
#include "tests/support/contour_leads.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/pocket_case.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/contour.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"

namespace {

std::string drawing(const std::string& name) { return std::string(MV_FIXTURES_DIR) + "/grooves/" + name + ".WRD"; }

// The cut as the operator set it: 3 mm deep in one pass, the tool inside
// the outlines, a lead of 2 mm by the method given, no overcut, no end
// part, no entry angle.
int contour_cut(double dia, int method) {
    free_cut_list(&cut_list);
    reset_cut_state();
    msg_capture().clear();
    tpcheck::select_drawing();
    tpcheck::use_one_tool(dia);
    z_work_plane = 0;
    z_cut_depth = -3;
    contour_multi_on = 0;
    contour_cut_allowance = 0;
    contour_cut_reverse = 1;
    cfg_cut_in_method = method;
    cfg_cut_in_len = 2 / (dia / 2);
    cfg_over_cut_len = 0;
    cfg_cut_end_speed_down = 0;
    cfg_cut_end_len = 0;
    contour_end_lift_on = 0;
    cut_in_cir_angle = kCutInAngleOff;
    return contour_cut_build(&draw_list, nullptr);
}

class ContourBand : public tpcheck::PocketCase {
protected:
    void TearDown() override {
        tpcheck::PocketCase::TearDown();
        contour_cut_reverse = 0;
        cfg_cut_in_method = 0;
    }
};

// An oval of 28 arcs and its inward offset 1e-5 wider than the 2 mm tool:
// the inside cut was one whole circle of radius 122 (a flat side's arc
// made whole) that went down 36 mm outside the oval, with every lead-in
// method.  Both outlines' inside offsets are cut, in the band, and all of
// both walls is touched.  An oval of 10 arcs and its offset 1e-5 narrower
// than the 0.8 mm tool, a circle inside the inner oval: the cut ran a lens
// of arcs through the raised inner oval; the band is left whole and said
// too narrow, the circle is cut inside.
TEST_F(ContourBand, InsideCutsOfBandsKeepInTheBandOrSayTooNarrow) {
    struct Row {
        const char* file;
        double dia;
        bool narrow;  // the band is narrower than the tool
    };
    const Row rows[] = {
        {"oval-28-arcs-150x90-band-1e-5-wider-than-tool-inside-contour-tool2", 2, false},
        {"oval-10-arcs-150x134-band-1e-5-narrower-than-tool-inside-contour-tool0.8", 0.8, true},
    };
    for (const Row& w : rows)
        for (int method : {CUTIN_PLUNGE, CUTIN_LINE, CUTIN_ARC, CUTIN_ARC_OUT}) {
            SCOPED_TRACE(std::string(w.file) + ", lead-in method " + std::to_string(method));
            ehead_free(&draw_list);
            ASSERT_EQ(load_wrd_file(drawing(w.file).c_str(), nullptr), WRD_LOAD_DONE);
            const int rc = contour_cut(w.dia, method);
            const double r = w.dia / 2;
            const leadcheck::Parts parts(draw_list);
            const leadcheck::CutReport m = leadcheck::check_cuts(parts, cut_list, {prog_origin.x, prog_origin.y}, r,
                                                                 true, 1e-6);
            char head[160];
            std::snprintf(head, sizeof head, "result %d, %d cutting moves, %d plunges, nearest %.9g", rc, m.moves,
                          m.plunges, m.nearest);
            SCOPED_TRACE(head);
            EXPECT_EQ(rc, 0);
            for (const std::string& f : m.faults) ADD_FAILURE() << f;
            EXPECT_GT(m.moves, 0);
            tpcheck::Levels lv{5, -3, prog_origin};
            for (const std::string& f : tpcheck::general(cut_list, lv)) ADD_FAILURE() << f;
            if (w.narrow) {
                EXPECT_EQ(tpcheck::narrow_count(), 1) << "the band not said too narrow";
            } else {
                EXPECT_EQ(tpcheck::narrow_count(), -1);
                for (const ENODE* e = draw_list.first; e; e = e == draw_list.last ? nullptr : e->next) {
                    const auto [missed, n] = leadcheck::unreached(e, cut_list, prog_origin, 0, r, parts, true, 1e-6);
                    EXPECT_GT(n, 1000);
                    EXPECT_EQ(missed, 0) << "of " << n << " points along an outline";
                }
            }
        }
}

}  // namespace
