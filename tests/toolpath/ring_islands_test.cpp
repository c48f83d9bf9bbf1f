// Islands of both pockets where shops put them: islands a hair from a frame
// with square or tiny rounded corners.  Every pocket is measured with the
// pocket checker against the drawn walls: no tool-centre point nearer a
// wall or an island than the tool radius, none inside an island, and every
// point the tool can reach covered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "tests/support/seeded_pick.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/narrow.h"
#include "toolpath/ringpocket.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag_pocket.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using tpcheck::Pocket;

// A closed rectangle from (x0, y0) to (x1, y1), its corners arcs of radius
// rc (square where rc is 0), appended to draw_list.
void add_frame(double x0, double y0, double x1, double y1, double rc) {
    if (rc <= 0) {
        tpcheck::draw(tpcheck::rect(x0, y0, x1, y1));
        return;
    }
    PNODE* p = new_pline_at(&draw_list, {x0 + rc, y0});
    CREAT_SET_PLINE(p, {x1 - rc, y0});
    CREAT_SET_PARC(p, ET_ARC_CCW, {x1, y0 + rc}, {x1 - rc, y0 + rc});
    CREAT_SET_PLINE(p, {x1, y1 - rc});
    CREAT_SET_PARC(p, ET_ARC_CCW, {x1 - rc, y1}, {x1 - rc, y1 - rc});
    CREAT_SET_PLINE(p, {x0 + rc, y1});
    CREAT_SET_PARC(p, ET_ARC_CCW, {x0, y1 - rc}, {x0 + rc, y1 - rc});
    CREAT_SET_PLINE(p, {x0, y0 + rc});
    CREAT_SET_PARC(p, ET_ARC_CCW, {x0 + rc, y0}, {x0 + rc, y0 + rc});
    p->flags |= EF_CLOSED;
    measure_entity(p);
}

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class RingIslands : public ::testing::Test {
protected:
    void SetUp() override {
        init_block_list();
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_cut_depth = -0.5;
        oft_corner_arc = 1;
        install_toolpath_commands();
        reset_cut_state();
    }
    void TearDown() override {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
    }

    struct Outcome {
        tpcheck::PocketReport rep;
        int res = 0;
        int narrow = 0;  // too-narrow messages
        std::string said;  // every message
    };
    // One pocket of what draw_list holds with a tool of diameter dia.
    Outcome run(Pocket kind, double dia, double ratio, double angle_deg, double cell) {
        free_cut_list(&cut_list);
        reset_cut_state();
        tpcheck::use_one_tool(dia);
        tpcheck::select_drawing();
        Outcome o;
        msg_capture().clear();
        o.res = tpcheck::run_pocket(kind, ratio, ratio * dia, angle_deg * kPi / 180);
        for (const auto& bx : msg_capture().boxes) {
            o.said += big5_to_utf8(bx.text) + ";";
            if (big5_to_utf8(bx.text).find("太窄") != std::string::npos) ++o.narrow;
        }
        const double r = dia / 2;
        const tpcheck::PocketShape shape{oracle::boundary_of(draw_list), r, ratio * dia, {}, cell};
        o.rep = tpcheck::check_pocket(cut_list, prog_origin, shape);
        return o;
    }
};

// A circle of radius 5 inside a square frame drawn round its box and grown
// by a hair on every side, the frame's corners square or arcs as small as
// the hair: both pockets clear the four corners and never enter the
// circle.  Where the corners' radius was at least the gap and at most
// about 5e-4, a line through the circle's lowest point crossed the frame
// nowhere (or once too often), the circle stayed a shape of its own and
// both pockets cleared it, the ring pocket 1.5 mm inside it.
TEST_F(RingIslands, ACircleAHairFromAFrameWithTinyCornersStaysAnIsland) {
    struct Case {
        double gap, rc;
    };
    const Case cases[] = {{5e-6, 5e-6}, {5e-6, 1e-5}, {1e-5, 1e-5}, {1e-5, 1e-4}, {2e-5, 5e-5},
                          {5e-5, 1e-4}, {5e-5, 5e-4}, {1e-5, 0},    {1e-4, 1e-4}, {1e-3, 1e-3}};
    for (DPT at : {DPT{5, 5}, DPT{1994.38, -1987.25}})
        for (const Case& k : cases)
            for (Pocket kind : {Pocket::Ring, Pocket::Zigzag}) {
                SCOPED_TRACE(testing::Message() << tpcheck::name_of(kind) << " of a circle at " << at.x << ", " << at.y
                                                << ", frame " << k.gap << " clear, corners " << k.rc);
                ehead_free(&draw_list);
                add_frame(at.x - 5 - k.gap, at.y - 5 - k.gap, at.x + 5 + k.gap, at.y + 5 + k.gap, k.rc);
                tpcheck::draw(tpcheck::circle(at.x, at.y, 5));
                const Outcome o = run(kind, 1, 0.5, 0, 0.05);
                EXPECT_EQ(o.res, 0);
                EXPECT_EQ(o.rep.too_close, 0);
                EXPECT_EQ(o.rep.outside, 0);
                EXPECT_GE(o.rep.min_wall, 0.5 - 1e-6);
                EXPECT_EQ(o.rep.uncovered, 0) << o.said;
                EXPECT_GT(o.rep.reachable, 0);
                for (const auto& b : o.rep.bad)
                    if (b.find("ring piece") == std::string::npos) ADD_FAILURE() << b;
            }
}

// Islands a hair from a frame drawn round their box, as a shop frames a
// shape: circles, rectangles, triangles and star polygons of 1 to 40 mm,
// turned any way, at the origin or anywhere out to 2000 mm; the frame 5e-6
// to 1e-3 clear of the island's box, its corners square or arcs of 1e-6
// up to the gap or up to 3.4 times it (beyond that a rounded corner cuts
// across the box's corner, where a polygon may have one); a tool of 0.3
// to 3 mm, stepover 10 to 95 %, hatch angle 0 to 180.  Both pockets,
// each checked exactly against the drawn walls: no move inside the island
// or nearer it or the frame than the tool radius, and every point the tool
// can reach covered or the too-narrow message given.  MV_FRAME_HAIR_RUNS drawings
// (12 by default) from MV_FRAME_HAIR_SEED.
TEST_F(RingIslands, IslandsAHairFromTheirFrameStayIslands) {
    const int runs = seeded::env_count("MV_FRAME_HAIR_RUNS", 12);
    const unsigned seed0 = static_cast<unsigned>(seeded::env_count("MV_FRAME_HAIR_SEED", 131));
    int drawings = 0, said = 0;
    for (int run_no = 0; run_no < runs; ++run_no) {
        seeded::Rng g(seed0 + static_cast<unsigned>(run_no));
        auto pick = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); };
        auto pick_log = [&](double lo, double hi) { return std::exp(pick(std::log(lo), std::log(hi))); };
        const DPT at = seeded::pick_int(g, 0, 2) == 0 ? DPT{0, 0} : DPT{pick(-2000, 2000), pick(-2000, 2000)};
        const double size = pick_log(1, 40);
        const int kind = seeded::pick_int(g, 0, 3);
        tpcheck::Shape island;
        char what[200];
        if (kind == 0) {
            island = tpcheck::circle(at.x, at.y, size / 2);
            std::snprintf(what, sizeof what, "circle r %.9g", size / 2);
        } else {
            const int n = kind == 1 ? 4 : kind == 2 ? 3 : 2 * seeded::pick_int(g, 3, 7);
            const double turn = pick(0, 2 * kPi);
            std::vector<DPT> pts;
            for (int i = 0; i < n; ++i) {
                const double rr = kind == 3 && i % 2 ? size / 2 * pick(0.35, 0.7) : size / 2;
                const double a = turn + (kind == 1 ? (i + 0.5) * kPi / 2 : i * 2 * kPi / n);
                pts.push_back({at.x + rr * std::cos(a), at.y + rr * std::sin(a)});
            }
            island = tpcheck::polygon(pts);
            std::snprintf(what, sizeof what, "%d-corner %s, size %.9g turned %.9g", n, kind == 3 ? "star" : "polygon", size, turn);
        }
        const double gap = pick_log(5e-6, 1e-3);
        const int corner = seeded::pick_int(g, 0, 2);
        // A rounded corner passes (rc - gap) sqrt 2 from the box's corner,
        // where a polygon may have a corner: the frame keeps clear of it
        // while that is at most rc, up to rc = 3.41 gap.
        const double rc = corner == 0 ? 0 : corner == 1 ? pick_log(1e-6, gap) : pick_log(1e-6, 3.4 * gap);
        const double dia = pick(0.3, 3), ratio = pick(0.1, 0.95), angle = pick(0, 180);
        ehead_free(&draw_list);
        tpcheck::draw(island);
        Box b;
        ext_of_ehead(&draw_list, &b.x0, &b.y0, &b.x1, &b.y1, 1);
        add_frame(b.x0 - gap, b.y0 - gap, b.x1 + gap, b.y1 + gap, rc);
        for (Pocket kind_p : {Pocket::Ring, Pocket::Zigzag}) {
            SCOPED_TRACE(testing::Message() << "drawing " << seed0 + run_no << ": " << tpcheck::name_of(kind_p) << " of a "
                                            << what << " at " << at.x << ", " << at.y << ", frame " << gap
                                            << " clear, corners " << rc << ", tool " << dia << ", stepover " << ratio
                                            << ", angle " << angle);
            const Outcome o = run(kind_p, dia, ratio, angle, std::max(dia / 8, (b.x1 - b.x0 + b.y1 - b.y0) / 600));
            ++drawings;
            // The zigzag pocket that reaches nothing ends with the message.
            if (o.narrow == 0) {
                EXPECT_EQ(o.res, 0) << o.said;
            }
            EXPECT_EQ(o.rep.too_close, 0);
            EXPECT_EQ(o.rep.outside, 0);
            EXPECT_GE(o.rep.min_wall, dia / 2 - 1e-6);
            if (o.narrow > 0) {
                ++said;
            } else {
                EXPECT_EQ(o.rep.uncovered, 0) << "worst " << o.rep.worst_gap << " of " << o.rep.reachable;
            }
            for (const auto& t : o.rep.bad)
                if (t.find("ring piece") == std::string::npos && (o.narrow == 0 || t.find("not covered") == std::string::npos))
                    ADD_FAILURE() << t;
        }
    }
    std::printf("%d pockets from seed %u, %d with the too-narrow message\n", drawings, seed0, said);
}

}  // namespace
