// The contour cut: depth passes and the allowance, loops at the tool radius
// on the right side of every shape in the set directions with holes first,
// the entry (angle, lead-in arcs, overcut, slow-down, lead-out, blocked
// entries), the command and its dialog, and the cutting-parameter and tool
// table dialogs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/offset_join.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/profile.h"
#include "tests/support/case_profile.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/glyph_outline.h"
#include "tests/support/toolpath_check.h"
#include "toolpath/contour.h"
#include "toolpath/contour_cmd.h"
#include "toolpath/contour_dlg.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutparam.h"
#include "toolpath/cutparam_dlg.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/tooltable.h"
#include "view/cmdids.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A loop of cutting records between two rapids, with the depth it runs at.
struct PathRun {
    std::vector<tpcheck::CutPiece> pieces;
    DPT entry;  // where the tool went down
};

double piece_len(const tpcheck::CutPiece& p) { return oracle::piece_length(p.piece); }

// Whether p lies inside the closed loop (its pieces densified).
bool in_loop(const oracle::Boundary& loop, DPT p) {
    const std::vector<DPT> pts = oracle::densify(loop, 0.02);
    bool in = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++)
        if ((pts[i].y > p.y) != (pts[j].y > p.y) &&
            p.x < (pts[j].x - pts[i].x) * (p.y - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x)
            in = !in;
    return in;
}

// How many of the other loops hold the loop.
int nesting(const std::vector<oracle::Boundary>& loops, const oracle::Boundary& loop) {
    int n = 0;
    const DPT p = oracle::piece_point(loop.front(), 0.5);
    for (const auto& other : loops) {
        const DPT q = oracle::piece_point(other.front(), 0.5);
        const bool same = other.size() == loop.size() && q.x == p.x && q.y == p.y;
        if (!same && in_loop(other, p)) ++n;
    }
    return n;
}

class ContourCut : public ::testing::Test {
protected:
    void SetUp() override {
        // Tool 1: 2 mm (radius 1); tool 2: 1 mm; tool 3: a V tool.
        tool_table.LoadText("[MM]\n1/2/100/50/18000/\n2/1/200/80/12000/\n3/3.175/300/90/15000/60\n");
        init_block_list();
        cur_tool = 1;
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_work_plane = 0;
        z_cut_depth = -3;
        oft_corner_arc = 1;
        cut_in_cir_angle = kCutInAngleOff;
        install_toolpath_commands();
        reset_cut_state();
    }
    void TearDown() override {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
    }
    static void select_all() {
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
    }
    static int build() {
        select_all();
        return contour_cut_build(&draw_list, nullptr);
    }
    // The depths the tool is fed down to, in order.
    static std::vector<double> plunges() {
        std::vector<double> z;
        int i = 0;
        for (const CUTNODE* n = cut_list.first; n && i < cut_list.no; n = n->next, ++i)
            if (n->kind() == CT_FEED_Z) z.push_back(n->d.value);
        return z;
    }
    // The cutting records grouped from one XY rapid to the next.
    static std::vector<PathRun> runs() {
        std::vector<PathRun> out;
        DPT3 at = prog_origin;
        double z = at.z;
        int i = 0;
        for (const CUTNODE* n = cut_list.first; n && i < cut_list.no; n = n->next, ++i) {
            const int k = static_cast<int>(n->kind());
            if (k == CT_RAPID) {
                out.push_back(PathRun{{}, n->d.seg.to});
                continue;
            }
            if (k == CT_RAPID_Z || k == CT_FEED_Z) {
                z = n->d.value;
                continue;
            }
            if (out.empty()) continue;
            if (k == CT_LINE) out.back().pieces.push_back({k, {1, n->d.seg.from, n->d.seg.to, {}}, {}, z});
            if (k == CT_ARC_CW || k == CT_ARC_CCW)
                out.back().pieces.push_back({k, {k, n->d.seg.from, n->d.seg.to, n->d.seg.c1}, {}, z});
        }
        return out;
    }
    // The pieces of a run cut at a depth.
    static std::vector<tpcheck::CutPiece> at_depth(const PathRun& r, double z) {
        std::vector<tpcheck::CutPiece> out;
        for (const auto& p : r.pieces)
            if (std::fabs(p.z - z) < 1e-9) out.push_back(p);
        return out;
    }
    static double length(const std::vector<tpcheck::CutPiece>& ps) {
        double l = 0;
        for (const auto& p : ps) l += piece_len(p);
        return l;
    }
    // The pieces of the final-depth loop of a run, without the lead-in that
    // starts it (the first piece when a lead is on).
    static oracle::Boundary loop_of(const PathRun& r, bool has_lead) {
        oracle::Boundary b;
        const auto ps = at_depth(r, z_cut_depth);
        for (size_t i = has_lead ? 1 : 0; i < ps.size(); ++i) b.push_back(ps[i].piece);
        return b;
    }
};

// Depth passes: the pass plan of the settings and the depths of a real cut.
TEST_F(ContourCut, PassesReachTheDepthExactly) {
    struct Case {
        const char* name;
        int multi;
        double step, allowance, depth;
        std::vector<double> rough;  // roughing depths (at the radius plus the allowance)
        std::vector<double> exact;  // depths at the exact radius
        int multi_after;
    };
    const Case cases[] = {
        {"one pass", 0, 1, 0, -3, {}, {-3}, 0},
        {"increment 1", 1, 1, 0, -3, {}, {-1, -2, -3}, 1},
        {"negative increment", 1, -1, 0, -3, {}, {-1, -2, -3}, 1},
        {"increment 0.7", 1, 0.7, 0, -2, {}, {-0.7, -1.4, -2}, 1},
        {"allowance 0.2", 1, 1, 0.2, -3, {-1, -2}, {-3}, 1},
        {"depth an increment above", 1, 1, 0, 1, {}, {1}, 0},
        {"depth above by less", 1, 1, 0, 0.5, {}, {0.5}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        free_cut_list(&cut_list);
        reset_cut_state();
        ehead_free(&draw_list);
        new_circle_xy(&draw_list, 30, 30, 10);
        contour_multi_on = k.multi;
        contour_pass_step = k.step;
        contour_cut_allowance = k.allowance;
        z_cut_depth = k.depth;
        ASSERT_EQ(build(), 0);
        EXPECT_EQ(contour_multi_on, k.multi_after);
        EXPECT_EQ(contour_dialog_values().multi_on, k.multi_after);
        std::vector<double> want = k.rough;
        want.insert(want.end(), k.exact.begin(), k.exact.end());
        const auto got = plunges();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
        EXPECT_EQ(got.back(), k.depth);  // exactly
        // Every loop at its pass runs at the radius (plus the allowance on
        // the roughing passes) from the circle.
        for (const auto& p : tpcheck::cut_pieces(cut_list, prog_origin)) {
            if (p.kind != CT_ARC_CW && p.kind != CT_ARC_CCW) continue;
            const bool rough = std::find_if(k.rough.begin(), k.rough.end(), [&](double z) {
                                   return std::fabs(z - p.z) < 1e-9;
                               }) != k.rough.end();
            EXPECT_NEAR(std::hypot(p.piece.a.x - 30, p.piece.a.y - 30), rough ? 11.2 : 11, 1e-9) << p.z;
        }
        for (const auto& b : tpcheck::general(cut_list, {z_rapid, got.back(), prog_origin, true}))
            if (got.size() == 1) ADD_FAILURE() << b;
    }
}

// An increment too small for 9999 passes gives exactly 10000 passes of a
// ten-thousandth of the depth.
TEST_F(ContourCut, TinyIncrementGivesTenThousandPasses) {
    new_circle_xy(&draw_list, 0, 0, 2);
    contour_multi_on = 1;
    contour_pass_step = 1e-6;
    const ContourPassPlan plan = plan_contour_passes();
    EXPECT_EQ(plan.count, 10000);
    EXPECT_DOUBLE_EQ(plan.step, -3 * 0.0001);
    ASSERT_EQ(build(), 0);
    const auto z = plunges();
    ASSERT_EQ(z.size(), 10000u);
    EXPECT_NEAR(z[0], -0.0003, 1e-15);
    EXPECT_NEAR(z[4999], -1.5, 1e-9);
    EXPECT_EQ(z.back(), -3.0);
}

// Loops: exactly the tool radius (plus the allowance) from the shapes,
// outside outer shapes and inside holes (the other way round reversed), in
// the set directions, each hole before the shape around it.
TEST_F(ContourCut, LoopsRunAtTheRadiusOnTheRightSideHolesFirst) {
    struct Case {
        const char* name;
        bool letters;
        int reverse;
        int profile_dir, island_dir;
        double allowance;
    };
    const Case cases[] = {
        {"plate", false, 0, 2, 3, 0},        {"plate reversed", false, 1, 2, 3, 0},
        {"plate ccw/cw", false, 0, 3, 2, 0}, {"plate allowance", false, 0, 2, 3, 0.2},
        {"letters", true, 0, 2, 3, 0},       {"letters reversed", true, 1, 3, 2, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        free_cut_list(&cut_list);
        reset_cut_state();
        ehead_free(&draw_list);
        if (k.letters) {
            ASSERT_TRUE(add_glyph(&draw_list, kDejaVu, 'B', 25, 0, 0));
            ASSERT_TRUE(add_glyph(&draw_list, kDejaVu, '8', 25, 25, 0));
            ASSERT_TRUE(add_glyph(&draw_list, kDejaVu, '@', 25, 50, 0));
        } else {
            new_rect_xy(&draw_list, 0, 0, 40, 30);
            new_circle_xy(&draw_list, 10, 15, 5);
            new_rect_xy(&draw_list, 22, 6, 34, 24);
            new_circle_xy(&draw_list, 60, 15, 8);
        }
        const oracle::Boundary shapes = oracle::boundary_of(draw_list);
        const oracle::Distance dist(shapes);
        contour_cut_reverse = k.reverse;
        cfg_profile_dir = k.profile_dir;
        cfg_island_dir = k.island_dir;
        contour_multi_on = k.allowance > 0;
        contour_pass_step = 1.5;
        contour_cut_allowance = k.allowance;
        ASSERT_EQ(build(), 0);
        const auto all = runs();
        ASSERT_FALSE(all.empty());
        // The region of the shapes on a raster, to tell the sides.
        double box[4];
        oracle::bounds(shapes, box);
        const auto grid = oracle::Grid::covering(box[0], box[1], box[2], box[3], 5, 400000);
        const oracle::Region region = oracle::even_odd(shapes, grid);
        auto inside = [&](DPT p) {
            const int i = static_cast<int>((p.x - grid.x0) / grid.cell), j = static_cast<int>((p.y - grid.y0) / grid.cell);
            return i >= 0 && j >= 0 && i < grid.w && j < grid.h && region.at(i, j);
        };
        std::vector<oracle::Boundary> loops;
        for (const PathRun& r : all)
            if (!loop_of(r, false).empty()) loops.push_back(loop_of(r, false));
        int outer_seen = 0;
        std::vector<double> outer_boxes;  // boxes of the outer loops cut so far
        for (const PathRun& r : all) {
            for (const auto& p : r.pieces) {
                const bool rough = std::fabs(p.z - z_cut_depth) > 1e-9;
                const double want = 1 + (rough ? k.allowance : 0);
                for (DPT q : tpcheck::densify(p, 0.05)) {
                    EXPECT_NEAR(dist(q), want, 1e-6) << q.x << "," << q.y;
                    // Sides: the tool runs in the free space, or reversed in
                    // the material; points within a pixel of the walls are
                    // not looked at.
                    if (dist(q) > 2 * grid.cell) { EXPECT_EQ(inside(q), k.reverse == 1) << q.x << "," << q.y; }
                }
            }
            const oracle::Boundary loop = loop_of(r, false);
            if (loop.empty()) continue;
            bool closed = false;
            oracle::loops_of(loop, 1e-6, &closed);
            EXPECT_TRUE(closed);
            const double area = oracle::signed_area(loop);
            double lb[4];
            oracle::bounds(loop, lb);
            // Outer loops lie inside an even number of the other loops,
            // holes' loops inside an odd number.
            const bool outer_loop = nesting(loops, loop) % 2 == 0;
            const int want_dir = outer_loop ? k.profile_dir : k.island_dir;
            const bool cw = area < 0;
            EXPECT_EQ(cw, (want_dir == 2) != (k.reverse == 1))
                << "area " << area << " box " << lb[0] << "," << lb[1] << "," << lb[2] << "," << lb[3] << " outer " << outer_loop;
            // A hole comes before the shape around it: no outer loop cut
            // earlier encloses it.
            if (!outer_loop) {
                for (size_t o = 0; o + 3 < outer_boxes.size(); o += 4)
                    EXPECT_FALSE(outer_boxes[o] <= lb[0] && outer_boxes[o + 1] <= lb[1] &&
                                 outer_boxes[o + 2] >= lb[2] && outer_boxes[o + 3] >= lb[3])
                        << "hole after its shape";
            } else {
                ++outer_seen;
                outer_boxes.insert(outer_boxes.end(), lb, lb + 4);
            }
        }
        EXPECT_GT(outer_seen, 0);
        EXPECT_EQ(contour_report.plunged, 0);
    }
}

// The entry: the restricted angle on a circle, a rectangle (sharp or
// rounded corners) and the ellipse-like shapes; a quarter-arc lead of one
// radius tangent at the start; the lead-out exit mirrored about the arc's
// centre.
TEST_F(ContourCut, EntriesAtTheAngleWithTangentLeads) {
    struct Case {
        const char* name;
        // 0 circle r 10 at (30, 30); 1 rectangle (10,10)-(50,30); 2 plate
        // (0,0)-(60,60) with that circle as a hole (its loop comes first); 3
        // that circle drawn as a polyline of 16 arcs
        int shape;
        int corner_arc;
        int angle;
        int mode;
        DPT start;  // where the loop starts
        int reverse = 0;
    };
    const Case cases[] = {
        {"circle 90", 0, 1, 90, CUTIN_ARC, {30, 41}},
        {"circle 0", 0, 1, 0, CUTIN_ARC_OUT, {41, 30}},
        {"circle 270 plunge", 0, 1, 270, CUTIN_PLUNGE, {30, 19}},
        {"rectangle 180", 1, 0, 180, CUTIN_ARC, {9, 20}},
        {"rounded rectangle 180", 1, 1, 180, CUTIN_LINE, {9, 20}},
        {"rectangle 90", 1, 0, 90, CUTIN_ARC_OUT, {30, 31}},
        {"hole 90", 2, 1, 90, CUTIN_ARC, {30, 39}},
        {"hole 180 reversed", 2, 1, 180, CUTIN_ARC_OUT, {19, 30}, 1},
        {"circle 0 reversed", 0, 1, 0, CUTIN_ARC, {39, 30}, 1},
        {"sixteen arcs 180", 3, 1, 180, CUTIN_ARC, {19, 30}},
        {"corner plunge", 1, 1, static_cast<int>(0x80000000u), CUTIN_CORNER, {9, 9}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        free_cut_list(&cut_list);
        reset_cut_state();
        ehead_free(&draw_list);
        if (k.shape == 0 || k.shape == 2) new_circle_xy(&draw_list, 30, 30, 10);
        if (k.shape == 1) new_rect_xy(&draw_list, 10, 10, 50, 30);
        if (k.shape == 2) new_rect_xy(&draw_list, 0, 0, 60, 60);
        if (k.shape == 3) {
            PNODE* p = new_pline_at(&draw_list, {40, 30});
            for (int i = 1; i <= 16; ++i)
                CREAT_SET_PARC(p, ET_ARC_CCW, {30 + 10 * std::cos(i * kPi / 8), 30 + 10 * std::sin(i * kPi / 8)}, {30, 30});
            p->flags |= EF_CLOSED;
        }
        oft_corner_arc = k.corner_arc;
        contour_cut_reverse = k.reverse;
        cut_in_cir_angle = k.angle;
        cfg_cut_in_method = k.mode;
        cfg_cut_in_len = 1;
        ASSERT_EQ(build(), 0);
        const auto all = runs();
        ASSERT_EQ(all.size(), k.shape == 2 ? 2u : 1u);
        const bool lead = k.mode >= CUTIN_LINE && k.mode <= CUTIN_ARC_OUT;
        const auto ps = at_depth(all[0], -3);
        ASSERT_GE(ps.size(), lead ? 2u : 1u);
        const auto& first = ps[lead ? 1 : 0];
        EXPECT_NEAR(first.piece.a.x, k.start.x, 1e-9);
        EXPECT_NEAR(first.piece.a.y, k.start.y, 1e-9);
        if (!lead) {
            EXPECT_NEAR(all[0].entry.x, k.start.x, 1e-9);
            continue;
        }
        const auto& in = ps[0];
        if (k.mode == CUTIN_LINE) {
            EXPECT_EQ(in.kind, CT_LINE);
            EXPECT_NEAR(piece_len(in), 1, 1e-9);
        } else {
            // A quarter arc of radius 1 ending at the start, tangent there.
            ASSERT_TRUE(in.kind == CT_ARC_CW || in.kind == CT_ARC_CCW);
            EXPECT_NEAR(std::hypot(in.piece.a.x - in.piece.c.x, in.piece.a.y - in.piece.c.y), 1, 1e-9);
            EXPECT_NEAR(std::fabs(oracle::piece_sweep(in.piece)), kPi / 2, 1e-9);
            const DPT t_in = tpcheck::direction(in, 1), t_loop = tpcheck::direction(first, 0);
            EXPECT_NEAR(t_in.x * t_loop.x + t_in.y * t_loop.y, 1, 1e-6);
        }
        if (k.mode == CUTIN_ARC_OUT) {
            // The lead-out leaves from where the loop closed, about the lead
            // arc's centre, to the entry mirrored there: X = 2 O - E.
            const auto& out = ps.back();
            ASSERT_TRUE(out.kind == CT_ARC_CW || out.kind == CT_ARC_CCW);
            EXPECT_NEAR(out.piece.c.x, in.piece.c.x, 1e-9);
            EXPECT_NEAR(out.piece.c.y, in.piece.c.y, 1e-9);
            EXPECT_NEAR(out.piece.b.x, 2 * in.piece.c.x - in.piece.a.x, 1e-9);
            EXPECT_NEAR(out.piece.b.y, 2 * in.piece.c.y - in.piece.a.y, 1e-9);
            EXPECT_EQ(out.kind, in.kind);
        }
    }
}

// Overcut and the end part, measured along the path of the last pass:
// overcut 2 with a slow-down of 5 at 30 % slows down 5 before the end, 2
// past the start, and the next contour gets its feed back; overcut -1 stops
// 1 short of the start; a lifted end part rises first.
TEST_F(ContourCut, OvercutAndEndPartAlongThePath) {
    struct Case {
        const char* name;
        double over, end_len;
        int slow, rate, lift;
        double full_len_delta;  // last pass length minus the loop length
        double slow_len;        // length cut after the slow feed record (0: none)
    };
    const Case cases[] = {
        {"overcut 2 slow 5", 2, 5, 1, 30, 0, 2, 5},
        {"overcut -1", -1, 0, 0, 30, 0, -1, 0},
        {"overcut -1, slow 1 ignored", -1, 1, 1, 30, 0, -1, 0},
        {"overcut -1, slow 3", -1, 3, 1, 50, 0, -1, 3},
        {"lift 4", 0, 4, 0, 30, 1, 0, 0},
        {"slow at 100 %", 1, 2, 1, 100, 0, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        free_cut_list(&cut_list);
        reset_cut_state();
        ehead_free(&draw_list);
        new_circle_xy(&draw_list, 20, 20, 10);
        new_rect_xy(&draw_list, 40, 10, 60, 30);
        cfg_over_cut_len = k.over;
        cfg_cut_end_len = k.end_len;
        cfg_cut_end_speed_down = k.slow;
        cfg_cut_end_speed_down_rate = k.rate;
        contour_end_lift_on = k.lift;
        contour_end_lift_z = -0.5;
        cut_feed = 100;
        ASSERT_EQ(build(), 0);
        // Per contour: the length cut at the depth (and at the lift), and
        // after a slow feed record.
        struct Seen {
            double cut = 0, after_slow = 0;
            bool slowed = false;
            double feed_before = -1;
        };
        std::vector<Seen> seen;
        double z = 0, feed = cut_feed;
        int i = 0;
        for (const CUTNODE* n = cut_list.first; n && i < cut_list.no; n = n->next, ++i) {
            const int kd = static_cast<int>(n->kind());
            if (kd == CT_RAPID) {
                seen.push_back(Seen{});
                seen.back().feed_before = feed;
            } else if (kd == CT_FEED) {
                feed = n->d.value;
                if (!seen.empty() && std::fabs(feed - cut_feed) > 1e-9) {
                    EXPECT_DOUBLE_EQ(feed, cut_feed * k.rate * 0.01);
                    seen.back().slowed = true;
                }
            } else if (kd == CT_RAPID_Z || kd == CT_FEED_Z) {
                z = n->d.value;
                if (kd == CT_FEED_Z && k.lift && std::fabs(z - -0.5) < 1e-12) seen.back().slowed = true;
            } else if (kd == CT_LINE || kd == CT_ARC_CW || kd == CT_ARC_CCW) {
                tpcheck::CutPiece p{kd, {kd == CT_LINE ? 1 : kd, n->d.seg.from, n->d.seg.to, n->d.seg.c1}, {}, z};
                seen.back().cut += piece_len(p);
                if (seen.back().slowed) seen.back().after_slow += piece_len(p);
            }
        }
        ASSERT_EQ(seen.size(), 2u);
        const double loops[2] = {2 * kPi * 11, 2 * (22 + 22) - 8 + 2 * kPi};
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(seen[c].cut, loops[c] + k.full_len_delta, 1e-6) << c;
            const bool ends = k.slow_len > 0 || k.lift;
            EXPECT_EQ(seen[c].slowed, ends) << c;
            if (k.slow_len > 0) { EXPECT_NEAR(seen[c].after_slow, k.slow_len, 1e-6) << c; }
            if (k.lift) { EXPECT_NEAR(seen[c].after_slow, k.end_len, 1e-6) << c; }
        }
        // The second contour starts with the feed restored.
        EXPECT_DOUBLE_EQ(seen[1].feed_before, cut_feed);
    }
}

// Every entry and lead-out exit keeps a tool radius from every selected
// shape (letters close together, arc leads in and out, leads of three
// radii); a hole too small for any lead, even a shortened one, is plunged
// into directly, with message 4021 told once for the run, and the rest is
// cut with leads.
TEST_F(ContourCut, EntriesKeepClearOfEveryShape) {
    ASSERT_TRUE(add_glyph(&draw_list, kDejaVu, 'B', 20, 0, 0));
    ASSERT_TRUE(add_glyph(&draw_list, kDejaVu, 'M', 20, 14.5, 0));
    ASSERT_TRUE(add_glyph(&draw_list, kDejaVu, 'e', 20, 32, 0));
    new_rect_xy(&draw_list, 0, -40, 40, -10);
    new_rect_xy(&draw_list, 10, -30, 12.2, -27.8);  // a hole of 2.2 mm: its loop is 0.2 mm wide
    cfg_cut_in_method = CUTIN_ARC_OUT;
    cfg_cut_in_len = 2.5;
    cfg_over_cut_len = 1;
    msg_capture().clear();
    ASSERT_EQ(build(), 0);
    const oracle::Distance dist(oracle::boundary_of(draw_list));
    int leads = 0;
    bool small_hole_plunged = false;
    for (const PathRun& r : runs()) {
        EXPECT_GE(dist(r.entry), 1 - 1e-6) << r.entry.x << "," << r.entry.y;
        if (r.pieces.empty()) continue;
        const auto& last = r.pieces.back();
        EXPECT_GE(dist(last.piece.b), 1 - 1e-6);
        if (dist(r.entry) > 1 + 1e-6) ++leads;
        if (r.entry.x > 10 && r.entry.x < 12.2 && r.entry.y > -30 && r.entry.y < -27.8) {
            EXPECT_NEAR(dist(r.entry), 1, 1e-6);
            small_hole_plunged = true;
        }
    }
    EXPECT_TRUE(small_hole_plunged);
    // The letters' own counters are too tight for leads of 2.5 radii too;
    // every outer shape gets its lead.
    EXPECT_GE(contour_report.plunged, 1);
    EXPECT_GE(leads, 4);
    EXPECT_EQ(leads, contour_report.contours - contour_report.plunged);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5("無法找到適當切入點,切入模式改為直接切入"));
}

// A ring open through a slot narrower than two tools: the loop runs
// through the slot round the inner disc, but no entry is made on the disc
// (beyond the slot), although the tool stands at its centre.
TEST_F(ContourCut, NoEntryBeyondANarrowSlot) {
    const double yo = 1.5, xo = std::sqrt(400 - yo * yo), xi = std::sqrt(100 - yo * yo);
    PNODE* p = new_pline_at(&draw_list, {30 + xo, 30 + yo});
    CREAT_SET_PARC(p, ET_ARC_CCW, {30 + xo, 30 - yo}, {30, 30});
    CREAT_SET_PLINE(p, {30 + xi, 30 - yo});
    CREAT_SET_PARC(p, ET_ARC_CW, {30 + xi, 30 + yo}, {30, 30});
    CREAT_SET_PLINE(p, {30 + xo, 30 + yo});
    p->flags |= EF_CLOSED;
    prog_origin = {30, 30, 20};
    free_cut_list(&cut_list);
    reset_cut_state();
    cfg_cut_in_method = CUTIN_ARC;
    cfg_cut_in_len = 1;
    ASSERT_EQ(build(), 0);
    const auto all = runs();
    ASSERT_EQ(all.size(), 1u);
    // The loop reaches into the disc ...
    double nearest = 1e9;
    for (const auto& pc : all[0].pieces)
        for (DPT q : tpcheck::densify(pc, 0.1)) nearest = std::min(nearest, std::hypot(q.x - 30, q.y - 30));
    EXPECT_NEAR(nearest, 9, 1e-6);
    // ... but the tool does not enter there.
    EXPECT_GT(std::hypot(all[0].entry.x - 30, all[0].entry.y - 30), 10.5);
    EXPECT_EQ(contour_report.plunged, 0);
}

// Walking along a contour both ways, round the ring's end.
TEST_F(ContourCut, WalkingAlongShapes) {
    PNODE* p = new_rect_xy(&draw_list, 0, 0, 10, 5);
    ENODE* first = p->segs.first;
    ENODE* seg = nullptr;
    struct Step {
        double len;
        DPT at;
    };
    const DPT start = as_seg(first)->sp;
    // The rectangle's own direction from its start, whichever it is.
    const DPT second = as_seg(first)->ep;
    for (const Step& s : {Step{0, start}, Step{pline_length(p), start}, Step{-pline_length(p), start},
                          Step{pt_dist(start, second), second}, Step{2 * pline_length(p) + 0.5, {}}}) {
        const DPT q = walk_pline(p, first, start, s.len, &seg);
        if (s.len == 2 * pline_length(p) + 0.5) {
            const DPT back = walk_pline(p, seg, q, -0.5, &seg);
            EXPECT_NEAR(back.x, start.x, 1e-9);
            EXPECT_NEAR(back.y, start.y, 1e-9);
            continue;
        }
        EXPECT_NEAR(q.x, s.at.x, 1e-9) << s.len;
        EXPECT_NEAR(q.y, s.at.y, 1e-9) << s.len;
    }
    CNODE* c = new_circle_xy(&draw_list, 0, 0, 2);
    const DPT top = walk_circle(DPT{2, 0}, c, 3, kPi);  // a quarter turn anticlockwise
    EXPECT_NEAR(top.x, 0, 1e-12);
    EXPECT_NEAR(top.y, 2, 1e-12);
    const DPT bottom = walk_circle(DPT{2, 0}, c, 2, kPi);
    EXPECT_NEAR(bottom.y, -2, 1e-12);
}

// The command: the title "輪廓切割" in the prompts; Cancel of the dialog
// appends nothing and the selection starts again; OK cuts; ESC ends.  The
// entry-angle restriction comes from the profile and goes back when the
// dialog changed it.
TEST_F(ContourCut, CommandCutsTheSelectionAndStartsOver) {
    const CaseProfile profile;
    set_menu_text_lookup([](int id, std::string& out) {
        if (id != ID_MVCUT_CONTOUR) return false;
        out = utf8_to_big5("輪廓切割");
        return true;
    });
    struct Unhook {
        ~Unhook() { set_menu_text_lookup(nullptr); }
    } unhook;
    profile_write_int("Settings", "CutInCirAngle", 180);
    cut_in_cir_angle = -1;
    new_circle_xy(&draw_list, 30, 30, 10);
    static int answer;
    static int shown;
    shown = 0;
    contour_dialog_runner = [](ContourDialogValues& v) {
        ++shown;
        EXPECT_EQ(v.angle_on, 1);
        EXPECT_EQ(v.angle_index, 2);
        v.angle_index = 1;
        return answer;
    };
    CmdDriver drv;
    ASSERT_EQ(drv.start(ID_MVCUT_CONTOUR), 0);
    EXPECT_EQ(big5_to_utf8(drv.prompt()).rfind("輪廓切割", 0), 0u) << big5_to_utf8(drv.prompt());
    const std::string before = tpcheck::dump(cut_list);
    drv.click(40, 30);
    answer = -1;
    drv.right_button();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(tpcheck::dump(cut_list), before);
    EXPECT_EQ(cur_cmd, ID_MVCUT_CONTOUR);
    EXPECT_EQ(cut_in_cir_angle, 180);

    drv.click(40, 30);
    answer = 1;
    drv.right_button();
    EXPECT_EQ(shown, 2);
    EXPECT_NE(tpcheck::dump(cut_list), before);
    EXPECT_EQ(cut_in_cir_angle, 90);
    EXPECT_EQ(profile_get_int("Settings", "CutInCirAngle", 0), 90);
    EXPECT_EQ(cur_cmd, ID_MVCUT_CONTOUR);
    for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
    // Nothing selected: Enter ends the command.
    drv.enter();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(shown, 2);
}

// Dialog 389 as a window: filled from the settings, the lead length only
// for the lead modes, the spin range, the set-tool button showing a depth
// the cutting-parameter dialog changed, everything stored after OK.
TEST_F(ContourCut, DialogShowsAndStoresTheSettings) {
    cfg_profile_dir = 3;
    cfg_island_dir = 2;
    cfg_cut_in_method = CUTIN_PLUNGE;
    cut_in_cir_angle = static_cast<int>(0x80000000u | 270u);
    contour_multi_on = 1;
    contour_pass_step = 0.5;
    cut_param_runner = [](CutParamValues& v) {
        v.z_cut_depth = -2.25;
        return 1;
    };
    set_modal_hook([](QDialog& dlg) {
        auto edit = [&](int id) { return dlg.findChild<QLineEdit*>(QString::number(id)); };
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("輪廓切割"));
        EXPECT_TRUE(dlg.findChild<QRadioButton*>("1129")->isChecked());
        EXPECT_TRUE(dlg.findChild<QRadioButton*>("1225")->isChecked());
        EXPECT_FALSE(dlg.findChild<QCheckBox*>("1266")->isChecked());
        EXPECT_EQ(dlg.findChild<QComboBox*>("1165")->currentIndex(), 3);
        EXPECT_TRUE(dlg.findChild<QCheckBox*>("1264")->isChecked());
        EXPECT_EQ(edit(1260)->text(), "-3");
        auto* modes = dlg.findChild<QComboBox*>("1164");
        EXPECT_EQ(modes->count(), 5);
        EXPECT_FALSE(edit(1259)->isEnabled());
        modes->setCurrentIndex(2);
        EXPECT_TRUE(edit(1259)->isEnabled());
        modes->setCurrentIndex(4);
        EXPECT_FALSE(edit(1259)->isEnabled());
        modes->setCurrentIndex(3);
        auto* spin = dlg.findChild<SpinArrows*>("1254");
        EXPECT_EQ(spin->lower(), 1);
        EXPECT_EQ(spin->upper(), 100);
        dlg.findChild<QPushButton*>("1130")->click();
        EXPECT_EQ(edit(1260)->text(), "-2.2500");
        edit(1248)->setText("1.5");
        edit(1253)->setText("101");  // beyond the spin's range: refused
        dlg.accept();
        EXPECT_EQ(dlg.result(), 0);
        edit(1253)->setText("40");
        dlg.findChild<QCheckBox*>("1266")->setChecked(true);
        dlg.findChild<QComboBox*>("1165")->setCurrentIndex(1);
        dlg.findChild<QRadioButton*>("1128")->setChecked(true);
        dlg.findChild<QCheckBox*>("1127")->setChecked(true);
        dlg.accept();
        return dlg.result();
    });
    ContourDialogValues v = contour_dialog_values();
    ASSERT_EQ(contour_dialog_qt(v), 1);
    contour_dialog_apply(v);
    EXPECT_EQ(cfg_profile_dir, 2);
    EXPECT_EQ(cfg_island_dir, 2);
    EXPECT_EQ(contour_cut_reverse, 1);
    EXPECT_EQ(cfg_cut_in_method, CUTIN_ARC_OUT);
    EXPECT_EQ(cfg_over_cut_len, 1.5);
    EXPECT_EQ(cfg_cut_end_speed_down_rate, 40);
    EXPECT_EQ(cut_in_cir_angle, 90);
    EXPECT_EQ(z_cut_depth, -2.25);
}

// Dialog 130: a feed change alone updates the path's trailing feed record;
// the spindle speed is rounded; the origin is locked while the path holds
// moves, and on an empty path a new origin restarts the program there.
TEST_F(ContourCut, CuttingParametersSettleIntoThePath) {
    const CaseProfile profile;
    // An empty path: a new origin starts the program there.
    set_modal_hook([](QDialog& dlg) {
        auto edit = [&](int id) { return dlg.findChild<QLineEdit*>(QString::number(id)); };
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("切削參數"));
        auto* tools = dlg.findChild<QTreeWidget*>("1238");
        EXPECT_EQ(tools->topLevelItemCount(), 3);
        EXPECT_EQ(tools->columnCount(), 6);
        EXPECT_TRUE(edit(1228)->isEnabled());
        tools->setCurrentItem(tools->topLevelItem(2));
        EXPECT_EQ(edit(1227)->text(), "3");
        EXPECT_EQ(edit(1253)->text().toDouble(), 60.0);
        edit(1227)->setText("1");
        edit(1228)->setText("5");
        edit(1230)->setText("6");
        edit(1239)->setText("25");
        dlg.accept();
        return dlg.result();
    });
    ASSERT_EQ(cut_param_dialog(), 1);
    EXPECT_EQ(prog_origin.x, 5);
    EXPECT_EQ(prog_origin.z, 25);
    EXPECT_EQ(cut_pos.x, 5);
    EXPECT_EQ(cut_pos.y, 6);
    ASSERT_NE(cut_list.first, nullptr);
    EXPECT_EQ(cut_list.first->kind(), CT_ORIGIN);
    EXPECT_EQ(cut_list.first->d.origin.y, 6);
    EXPECT_EQ(has_cut_moves(), 0);

    // A path ending in a feed record: the feed alone changes that record;
    // 12000.6 becomes 12001 in the spindle record written after it.
    new_circle_xy(&draw_list, 30, 30, 10);
    ASSERT_EQ(build(), 0);
    add_modal_real(CT_FEED, cut_feed);
    const int count = cut_list.no;
    set_modal_hook([](QDialog& dlg) {
        auto edit = [&](int id) { return dlg.findChild<QLineEdit*>(QString::number(id)); };
        EXPECT_FALSE(edit(1228)->isEnabled());
        EXPECT_FALSE(edit(1239)->isEnabled());
        edit(1242)->setText("321");
        edit(1228)->setText("99");  // locked: no effect
        dlg.accept();
        return dlg.result();
    });
    ASSERT_EQ(cut_param_dialog(), 1);
    EXPECT_EQ(cut_list.no, count);
    EXPECT_EQ(cut_list.last->kind(), CT_FEED);
    EXPECT_EQ(cut_list.last->d.value, 321);
    EXPECT_EQ(prog_origin.x, 5);
    EXPECT_EQ(cut_pending, 0u);
    set_modal_hook([](QDialog& dlg) {
        dlg.findChild<QLineEdit*>("1244")->setText("12000.6");
        dlg.accept();
        return dlg.result();
    });
    ASSERT_EQ(cut_param_dialog(), 1);
    EXPECT_EQ(cut_spindle, 12001);
    flush_cut_modal();
    EXPECT_EQ(cut_list.last->kind(), CT_SPINDLE);
    EXPECT_EQ(cut_list.last->d.value, 12001);
    // A tool beyond the table: 4018, the dialog stays.
    set_modal_hook([](QDialog& dlg) {
        dlg.findChild<QLineEdit*>("1227")->setText("4");
        msg_capture().clear();
        dlg.accept();
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_EQ(msg_capture().boxes.size(), 1u);
        dlg.reject();
        return dlg.result();
    });
    EXPECT_EQ(cut_param_dialog(), -1);
    EXPECT_EQ(cur_tool, 1);
}

// Dialog 131: with a path, Add works but Replace and Delete do not;
// without one, deleting the last row selects the new last; OK writes a
// tool file that loads back equal; the column widths are kept.
TEST_F(ContourCut, ToolTableDialogEditsAndSavesTheTable) {
    const CaseProfile profile;
    QTemporaryDir data;
    struct Restore {
        char saved[260];
        Restore() { std::memcpy(saved, data_dir, sizeof saved); }
        ~Restore() { std::memcpy(data_dir, saved, sizeof saved); }
    } restore;
    std::snprintf(data_dir, sizeof data_dir, "%s", data.path().toUtf8().constData());
    {
        std::ofstream lib(data.filePath("morvane.dat").toStdString());
        lib << "[MM]\n1/6/500/150/16000/\n2/0.8/90/30/24000/30\n";
    }
    // With a path: adding only.
    new_circle_xy(&draw_list, 30, 30, 10);
    ASSERT_EQ(build(), 0);
    set_modal_hook([](QDialog& dlg) {
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("選擇刀具庫"));
        auto* table = dlg.findChild<QTreeWidget*>("1264");
        auto* lib = dlg.findChild<QTreeWidget*>("1263");
        EXPECT_EQ(lib->topLevelItemCount(), 2);
        EXPECT_EQ(lib->headerItem()->text(0), QString::fromUtf8("序號"));
        EXPECT_FALSE(dlg.findChild<QPushButton*>("1221")->isEnabled());
        EXPECT_FALSE(dlg.findChild<QPushButton*>("1222")->isEnabled());
        lib->setCurrentItem(lib->topLevelItem(1));
        EXPECT_EQ(dlg.findChild<QLineEdit*>("1223")->text(), "0.8");
        dlg.findChild<QPushButton*>("1227")->click();
        EXPECT_EQ(table->topLevelItemCount(), 4);
        EXPECT_EQ(table->topLevelItem(3)->text(0), "4");
        EXPECT_EQ(table->topLevelItem(3)->text(5), "30.");
        table->setColumnWidth(1, 77);
        dlg.reject();
        return dlg.result();
    });
    EXPECT_EQ(tool_library_dialog(), -1);
    EXPECT_EQ(tool_table.GetCount(CToolTable::LIST_MM), 3);  // Cancel keeps the table
    EXPECT_EQ(profile_get_string("Settings", "ToolListWidth").substr(0, 6), "40,77,");

    // Without a path: delete the last row, replace one, add one, OK.
    free_cut_list(&cut_list);
    reset_cut_state();
    set_modal_hook([](QDialog& dlg) {
        auto* table = dlg.findChild<QTreeWidget*>("1264");
        EXPECT_EQ(table->columnWidth(1), 77);
        auto* del = dlg.findChild<QPushButton*>("1222");
        EXPECT_TRUE(del->isEnabled());
        table->setCurrentItem(table->topLevelItem(2));
        del->click();
        EXPECT_EQ(table->topLevelItemCount(), 2);
        EXPECT_TRUE(table->topLevelItem(1)->isSelected());
        table->setCurrentItem(table->topLevelItem(0));
        dlg.findChild<QLineEdit*>("1223")->setText("2.5");
        dlg.findChild<QPushButton*>("1221")->click();
        EXPECT_EQ(table->topLevelItem(0)->text(1), "2.5");
        dlg.findChild<QLineEdit*>("1224")->setText("123456789");
        dlg.findChild<QPushButton*>("1227")->click();
        EXPECT_EQ(table->topLevelItemCount(), 3);
        dlg.accept();
        return dlg.result();
    });
    EXPECT_EQ(tool_library_dialog(), 1);
    ASSERT_EQ(tool_table.GetCount(CToolTable::LIST_MM), 3);
    EXPECT_EQ(tool_table.GetAt(0, 0)->diameter, 2.5);
    EXPECT_EQ(tool_table.GetAt(0, 2)->feed, 123456789);
    EXPECT_EQ(cfg_tool_dia, 2.5);
    CToolTable back;
    ASSERT_TRUE(back.Load(data.filePath("morvane.tol").toStdString()));
    ASSERT_EQ(back.GetCount(0), 3);
    for (int i = 0; i < 3; ++i) {
        const TOOLREC* a = back.GetAt(0, i);
        const TOOLREC* b = tool_table.GetAt(0, i);
        EXPECT_EQ(a->number, i + 1);
        EXPECT_DOUBLE_EQ(a->diameter, b->diameter);
        EXPECT_DOUBLE_EQ(a->feed, b->feed);
        EXPECT_DOUBLE_EQ(a->plunge_feed, b->plunge_feed);
        EXPECT_DOUBLE_EQ(a->spindle, b->spindle);
        EXPECT_DOUBLE_EQ(a->angle, b->angle);
    }
}

}  // namespace
