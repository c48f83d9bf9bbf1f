// The zigzag pocket: crossing rules of the scan lines, the hatch of a
// rectangle at two angles, the checker on a U, a plate with islands,
// letters and a region bounded by arcs, the strip of the U's far arm,
// failures that leave the path as it was, finishing passes and the command.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/island.h"
#include "core/messages.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/support/case_profile.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/glyph_outline.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "tests/support/toolpath_zigzag.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag.h"
#include "toolpath/zigzag_dlg.h"
#include "toolpath/zigzag_pocket.h"
#include "view/cmdids.h"

namespace fs = std::filesystem;

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr double kPi = 3.14159265358979323846;

PNODE* polygon(EHEAD* list, std::initializer_list<DPT> pts) {
    auto it = pts.begin();
    PNODE* p = new_pline_at(list, *it);
    for (++it; it != pts.end(); ++it) CREAT_SET_PLINE(p, *it);
    CREAT_SET_PLINE(p, *pts.begin());
    p->flags |= EF_CLOSED;
    measure_entity(p);
    return p;
}

void select_all() {
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
}

class Zigzag : public ::testing::Test {
protected:
    void SetUp() override {
        tool_table.LoadText("[MM]\n1/2/100/50/18000/\n2/1/200/80/12000/\n3/0.5/300/90/15000/\n");
        init_block_list();
        cur_tool = 1;
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_cut_depth = -0.5;
        pocket_angle = 0;
        pocket_finish_passes = 0;
        pocket_finish_allowance = 0;
        oft_corner_arc = 1;  // offsets round the corners: exactly d from the walls
        install_toolpath_commands();
        reset_cut_state();
    }
    void TearDown() override {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
    }
    // The path measured against the walls of the drawing: general
    // invariants, clearance, coverage (when cell > 0) and the hatch.
    void expect_sound(double d, double s, double angle, double cell, tpcheck::ZigzagReport* zr = nullptr) {
        for (const auto& b : tpcheck::general(cut_list, {z_rapid, z_cut_depth, prog_origin, true})) ADD_FAILURE() << b;
        const auto walls = oracle::boundary_of(draw_list);
        const auto rep = tpcheck::check_pocket(cut_list, prog_origin, {walls, d, s, {}, cell});
        for (const auto& b : rep.bad)
            if (b.find("ring piece") == std::string::npos) ADD_FAILURE() << b;
        EXPECT_EQ(rep.too_close, 0);
        EXPECT_EQ(rep.outside, 0);
        EXPECT_EQ(rep.uncovered, 0);
        if (cell > 0) {
            EXPECT_GT(rep.reachable, 1000);
        }
        const auto z = tpcheck::check_zigzag(cut_list, prog_origin, {walls, d, s, angle});
        for (const auto& b : z.bad) ADD_FAILURE() << b;
        EXPECT_EQ(z.not_parallel, 0);
        EXPECT_EQ(z.bad_spacing, 0);
        EXPECT_EQ(z.cut_twice, 0);
        EXPECT_EQ(z.missed, 0);
        EXPECT_GT(z.fills.size(), 3u);
        if (zr) *zr = z;
    }
};

}  // namespace

// From 89 degrees on the hatch is turned by pi - a, below by -a.
TEST_F(Zigzag, HatchTurnFollowsTheAngle) {
    const struct {
        double deg, turn;
    } cases[] = {{0, 0}, {30, -kPi / 6}, {88.9, -88.9 * kPi / 180}, {89, kPi - 89 * kPi / 180}, {120, kPi / 3}};
    for (const auto& c : cases) EXPECT_NEAR(zigzag_hatch_turn(c.deg * kPi / 180), c.turn, 1e-12) << c.deg;
}

// Vertices on a scan line: where the outline turns back it counts no
// crossing, where it passes straight on one; circles and arcs touched
// count none.  A vertex within 1e-4 of the line counts as on it, whichever
// side of the line it lies and whatever the pieces beside it are: a line a
// hair above a vertex where the outline passes straight down lost that
// crossing (the piece before left the vertex to the piece after, which
// lay wholly below the line), and a row of the zigzag then ran from one
// wall through the letters to the next crossing further on.
TEST_F(Zigzag, ScanLinesCountVerticesByHowTheOutlinePasses) {
    // The left wall of the last shape: an arc bulging left from (0, 4)
    // down to (0, 0) round (1.5, 2).
    auto arc_x = [](double y) { return 1.5 - std::sqrt(6.25 - (y - 2) * (y - 2)); };
    const struct Case {
        const char* name;
        double y;
        std::vector<double> xs;
    } cases[] = {
        {"triangle top", 10, {}},
        {"triangle bottom edge", 0, {}},
        {"triangle middle", 5, {2.5, 7.5}},
        {"side vertex", 4, {0, 10}},  // the pentagon's left side bends at (0, 4)
        {"side vertex a hair below the line", 4 + 2.7e-5, {0, 10}},
        {"side vertex a hair above the line", 4 - 2.7e-5, {0, 10}},
        {"side vertex a hair further below", 4 + 9e-5, {0, 10}},
        {"circle touched", 16, {}},
        {"circle cut", 14, {20 - std::sqrt(12.0), 20 + std::sqrt(12.0)}},
        // A line a hair above the circle's lowest point cuts it: a row
        // there taken for a touch ran into an island 4e-5 nearer than the
        // tool's radius.
        {"circle cut a hair above its bottom", 8 + 3.8e-5,
         {20 - std::sqrt(16 - (4 - 3.8e-5) * (4 - 3.8e-5)), 20 + std::sqrt(16 - (4 - 3.8e-5) * (4 - 3.8e-5))}},
        {"arc side, vertex on the line", 4, {0, 10}},
        {"arc side, vertex a hair below", 4 + 2.7e-5, {0, 10}},
        {"arc side, vertex a hair above", 4 - 2.7e-5, {arc_x(4 - 2.7e-5), 10}},
        {"arc side, vertex a hair above the band", 4 - 2e-4, {arc_x(4 - 2e-4), 10}},
        // The right side rises to (10, 4 + 5e-5), steps right a hair higher
        // and rises on: it meets the line on its way up to the step.
        {"jog a hair above the line", 4, {0, 10}},
    };
    CHEAD tri, pent, circ, arcside;
    auto tree_of = [](EHEAD* src, CHEAD* out) {
        for (ENODE* e = src->first; e; e = e->next) e->flags |= EF_SELECTED;
        return build_island_tree(src, out, 0, 0);
    };
    EHEAD a, b, c;
    ehead_init(&a);
    ehead_init(&b);
    ehead_init(&c);
    polygon(&a, {{0, 0}, {10, 0}, {5, 10}});
    polygon(&b, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {-0.0, 4}});  // straight-on vertex at (0, 4)
    new_circle_xy(&c, 20, 12, 4);
    ASSERT_GT(tree_of(&a, &tri), 0);
    ASSERT_GT(tree_of(&b, &pent), 0);
    ASSERT_GT(tree_of(&c, &circ), 0);
    EHEAD d;
    ehead_init(&d);
    PNODE* as = new_pline_at(&d, {0, 0});
    for (DPT q : {DPT{10, 0}, DPT{10, 10}, DPT{0, 10}, DPT{0, 4}}) CREAT_SET_PLINE(as, q);
    CREAT_SET_PARC(as, ET_ARC_CCW, {0, 0}, {1.5, 2});
    as->flags |= EF_CLOSED;
    measure_entity(as);
    ASSERT_GT(tree_of(&d, &arcside), 0);
    EHEAD j;
    ehead_init(&j);
    polygon(&j, {{0, 0}, {10, 0}, {10, 4 + 5e-5}, {11, 4 + 6e-5}, {11, 10}, {0, 10}});
    CHEAD jog;
    ASSERT_GT(tree_of(&j, &jog), 0);
    auto xs_of = [](CHEAD* t, double y) {
        std::vector<double> out;
        for (DPT p : zigzag_line_crossings(t->first, y)) out.push_back(p.x);
        return out;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<double> got;
        const std::string n = k.name;
        if (n.rfind("triangle", 0) == 0) got = xs_of(&tri, k.y);
        else if (n.rfind("side vertex", 0) == 0) got = xs_of(&pent, k.y);
        else if (n.rfind("arc side", 0) == 0) got = xs_of(&arcside, k.y);
        else if (n.rfind("jog", 0) == 0) got = xs_of(&jog, k.y);
        else got = xs_of(&circ, k.y);
        ASSERT_EQ(got.size(), k.xs.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], k.xs[i], 1e-9);
    }
    // A stadium (two half circles): a line through the top of its arcs
    // touches them and the straight top edge: nothing; below, two.
    EHEAD st;
    ehead_init(&st);
    PNODE* p = new_pline_at(&st, {0, 0});
    CREAT_SET_PLINE(p, {20, 0});
    CREAT_SET_PARC(p, ET_ARC_CCW, {20, 10}, {20, 5});
    CREAT_SET_PLINE(p, {0, 10});
    CREAT_SET_PARC(p, ET_ARC_CCW, {0, 0}, {0, 5});
    p->flags |= EF_CLOSED;
    measure_entity(p);
    CHEAD sta;
    ASSERT_GT(tree_of(&st, &sta), 0);
    EXPECT_TRUE(xs_of(&sta, 10).empty());
    EXPECT_TRUE(xs_of(&sta, 0).empty());
    const auto mid = xs_of(&sta, 5);
    ASSERT_EQ(mid.size(), 2u);
    EXPECT_NEAR(mid[0], -5, 1e-9);
    EXPECT_NEAR(mid[1], 25, 1e-9);
    for (CHEAD* t : {&tri, &pent, &circ, &sta, &arcside, &jog}) free_chead(t);
    for (EHEAD* e : {&a, &b, &c, &st, &d, &j}) ehead_free(e);
}

// A rectangle at 0 and 30 degrees: fill lines along the angle, one
// stepover apart, cut in alternating directions; the links between them
// run along the sides on the roughing offset.
TEST_F(Zigzag, RectangleIsHatchedAlongTheAngle) {
    for (double deg : {0.0, 30.0}) {
        SCOPED_TRACE(deg);
        SetUp();
        polygon(&draw_list, {{0, 0}, {40, 0}, {40, 25}, {0, 25}});
        select_all();
        pocket_angle = deg * kPi / 180;
        pocket_stepover = 0.8;
        ASSERT_EQ(build_zigzag_pocket(&draw_list, nullptr), ZIGPOCKET_OK);
        tpcheck::ZigzagReport z;
        expect_sound(1, 0.8, pocket_angle, 0.05, &z);
        ASSERT_GT(z.levels.size(), 5u);
        for (size_t i = 1; i < z.levels.size(); ++i) EXPECT_NEAR(z.levels[i] - z.levels[i - 1], 0.8, 1e-9);
        const DPT u{std::cos(pocket_angle), std::sin(pocket_angle)};
        // One fill line per level, each the reverse of the one before.
        EXPECT_EQ(z.fills.size(), z.levels.size());
        for (size_t i = 1; i < z.fills.size(); ++i) {
            const double a = (z.fills[i - 1].to.x - z.fills[i - 1].from.x) * u.x + (z.fills[i - 1].to.y - z.fills[i - 1].from.y) * u.y;
            const double b = (z.fills[i].to.x - z.fills[i].from.x) * u.x + (z.fills[i].to.y - z.fills[i].from.y) * u.y;
            EXPECT_LT(a * b, 0) << i;
        }
        // Every other cutting line lies on the roughing offset.
        oracle::Distance wall(oracle::boundary_of(draw_list));
        int links = 0;
        for (const auto& cp : tpcheck::cut_pieces(cut_list, prog_origin)) {
            const DPT m = oracle::piece_point(cp.piece, 0.5);
            if (wall(m) > 1 + 1e-6) continue;
            ++links;
            for (double t : {0.0, 0.5, 1.0}) EXPECT_NEAR(wall(oracle::piece_point(cp.piece, t)), 1, 1e-6);
        }
        EXPECT_GT(links, static_cast<int>(z.levels.size()));
        TearDown();
    }
}

// The checker on pockets of every kind, stepover = tool radius: inside the
// region, clear of the walls by the tool radius, everything the tool can
// reach covered, every span of every scan line cut once.
TEST_F(Zigzag, PocketsKeepClearCoverAndCutEachSpanOnce) {
    struct Case {
        const char* name;
        unsigned code;  // a letter of DejaVu Sans, 0: drawn here
        double deg;
    };
    const Case cases[] = {{"U", 0, 0},  {"plate with two islands", 0, 15}, {"arcs", 0, 0},
                          {"B", 'B', 0}, {"W", 'W', 45},                   {"@", '@', 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        cur_tool = 2;  // radius 0.5
        pocket_stepover = 0.5;
        pocket_angle = k.deg * kPi / 180;
        const std::string n = k.name;
        if (k.code) {
            if (!fs::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
            ASSERT_TRUE(add_glyph(&draw_list, kDejaVu, k.code, 30, 5, 5));
        } else if (n == "U") {
            polygon(&draw_list, {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}});
        } else if (n == "arcs") {
            PNODE* p = new_pline_at(&draw_list, {0, 0});
            CREAT_SET_PARC(p, ET_ARC_CCW, {20, 0}, {10, 10});
            CREAT_SET_PARC(p, ET_ARC_CCW, {20, 12}, {14, 6});
            CREAT_SET_PARC(p, ET_ARC_CCW, {0, 12}, {10, 2});
            CREAT_SET_PARC(p, ET_ARC_CCW, {0, 0}, {6, 6});
            p->flags |= EF_CLOSED;
            measure_entity(p);
            new_circle_xy(&draw_list, 10, 6, 2);
        } else {
            polygon(&draw_list, {{0, 0}, {40, 0}, {40, 20}, {0, 20}});
            new_circle_xy(&draw_list, 10, 10, 4);
            polygon(&draw_list, {{22, 5}, {30, 5}, {30, 15}, {22, 15}});
        }
        select_all();
        ASSERT_EQ(build_zigzag_pocket(&draw_list, nullptr), ZIGPOCKET_OK);
        expect_sound(0.5, 0.5, pocket_angle, 0.02);
        std::printf("%s: %d lines, %d strips, %d spans, %d records\n", k.name, zigzag_report.lines,
                    zigzag_report.strips, zigzag_report.spans, cut_list.no);
        TearDown();
    }
}

// The U's far arm cannot be reached along the outline from the near one:
// it becomes one strip, cut after the zigzag in one run from its lowest
// span, entered at the crossing of that span nearest the tool.
TEST_F(Zigzag, FarArmOfAUIsOneStripEnteredNearest) {
    polygon(&draw_list, {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}});
    select_all();
    pocket_stepover = 1;
    ASSERT_EQ(build_zigzag_pocket(&draw_list, nullptr), ZIGPOCKET_OK);
    EXPECT_EQ(zigzag_report.strips, 1);
    tpcheck::ZigzagReport z;
    expect_sound(1, 1, 0, 0, &z);
    // The arms: fill lines above the inner bottom (y 10 + 1).
    std::vector<tpcheck::ZigzagFill> left, right;
    for (const auto& f : z.fills)
        if (f.level > 11) (f.from.x < 15 ? left : right).push_back(f);
    ASSERT_GT(left.size(), 5u);
    ASSERT_EQ(left.size(), right.size());
    const bool right_is_strip = right.front().order > left.front().order;
    const auto& strip = right_is_strip ? right : left;
    for (size_t i = 1; i < strip.size(); ++i) {
        EXPECT_EQ(strip[i].order, strip[i - 1].order + 1);  // one run
        EXPECT_GT(strip[i].level, strip[i - 1].level);      // upwards
    }
    // Where the tool stood before the strip: the end of the fill line cut
    // before it; the strip starts at the nearer end of its first span.
    const auto& before = z.fills[strip.front().order - 1];
    const DPT a = strip.front().from, b = strip.front().to;
    EXPECT_LE(std::hypot(a.x - before.to.x, a.y - before.to.y), std::hypot(b.x - before.to.x, b.y - before.to.y));
    double lowest = 1e9;
    for (const auto& f : strip) lowest = std::min(lowest, f.level);
    EXPECT_EQ(strip.front().level, lowest);
}

// A region lower than one stepover above its lowest point gets no fill;
// one narrower than twice the offset vanishes in it: message 4092 says the
// shape is too narrow for the tool, no motion.
TEST_F(Zigzag, RegionsTooSmallGetNoFill) {
    polygon(&draw_list, {{0, 0}, {20, 0}, {20, 2.5}, {0, 2.5}});  // 0.5 high after the offset by 1
    select_all();
    pocket_stepover = 1;
    ASSERT_EQ(build_zigzag_pocket(&draw_list, nullptr), ZIGPOCKET_OK);
    EXPECT_EQ(zigzag_report.lines, 0);
    EXPECT_EQ(tpcheck::check_zigzag(cut_list, prog_origin, {oracle::boundary_of(draw_list), 1, 1, 0}).fills.size(), 0u);

    SetUp();
    ehead_free(&draw_list);
    free_cut_list(&cut_list);
    reset_cut_state();
    msg_capture().clear();
    polygon(&draw_list, {{0, 0}, {20, 0}, {20, 1.9}, {0, 1.9}});
    select_all();
    const std::string before = tpcheck::dump(cut_list);
    EXPECT_EQ(build_zigzag_pocket(&draw_list, nullptr), ZIGPOCKET_FAILED);
    EXPECT_EQ(tpcheck::dump(cut_list), before);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5("有 1 個圖形太窄,刀具無法進入,未切割"));
}

namespace {

// The fill run on a region whose outline was opened above its bottom
// corners: every line above the opening meets one wall.
int core_on_opened_outline(CONTOUR* outer, double y_max, double s, const XFORM* back, Dc* dc) {
    PNODE* p = as_pline(outer->source);
    // Replace the outline by an open hook: down the left wall, along the
    // bottom, up the right wall to a third of the height, back left.
    EHEAD tmp;
    ehead_init(&tmp);
    const double x0 = outer->min_x, y0 = outer->min_y, x1 = outer->max_x, y1 = outer->max_y;
    PNODE* h = new_pline_at(&tmp, {x0, y1});
    CREAT_SET_PLINE(h, {x0, y0});
    CREAT_SET_PLINE(h, {x1, y0});
    CREAT_SET_PLINE(h, {x1, y0 + (y1 - y0) / 3});
    CREAT_SET_PLINE(h, {x0 + 0.5, y0 + (y1 - y0) / 3});
    outer->source = h;
    const int r = zigzag_pocket_core(outer, y_max, s, back, dc);
    outer->source = p;
    ehead_free(&tmp);
    return r;
}
int core_without_outline(CONTOUR* outer, double y_max, double s, const XFORM* back, Dc* dc) {
    ENODE* src = outer->source;
    outer->source = nullptr;
    const int r = zigzag_pocket_core(outer, y_max, s, back, dc);
    outer->source = src;
    return r;
}

}  // namespace

// Failures of the fill roll the whole run back: 19 odd counts (4020), ESC
// (2008), no lowest point (4027); the path is as it was, byte for byte.
TEST_F(Zigzag, FailuresLeaveThePathAsItWas) {
    struct Case {
        const char* name;
        ZigzagCoreFn core;
        int (*esc)();
        int result;
        const char* message;
    };
    static int polls;
    const Case cases[] = {
        {"odd counts", &core_on_opened_outline, nullptr, ZIGPOCKET_FAILED, "挖模處理嚴重錯誤"},
        {"ESC", &zigzag_pocket_core, [] { return ++polls == 5 ? 1 : 0; }, ZIGPOCKET_INTERRUPTED, "使用者中斷"},
        {"no lowest point", &core_without_outline, nullptr, ZIGPOCKET_NO_START, "無法找到起割點"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        polygon(&draw_list, {{0, 0}, {30, 0}, {30, 20}, {0, 20}});
        select_all();
        pocket_stepover = 1;
        add_rapid_z(z_rapid);
        add_rapid_xy(3, 3, nullptr);
        cut_feed = 321;  // a pending feed the run flushes first
        mark_modal_pending(CT_FEED);
        const std::string before = tpcheck::dump(cut_list);
        msg_capture().clear();
        polls = 0;
        zigzag_core_fn = k.core;
        zigzag_esc_poll = k.esc;
        EXPECT_EQ(build_zigzag_pocket(&draw_list, nullptr), k.result);
        EXPECT_EQ(tpcheck::dump(cut_list), before);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5(k.message));
        EXPECT_DOUBLE_EQ(cut_z, z_cut_depth);
        zigzag_core_fn = &zigzag_pocket_core;
        zigzag_esc_poll = nullptr;
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
    }
}

// More than 1024 crossings on one line: a plate with 520 holes in a row is
// filled like any other.
TEST_F(Zigzag, LinesWithManyCrossingsAreFilled) {
    polygon(&draw_list, {{0, 0}, {530, 0}, {530, 4}, {0, 4}});
    for (int i = 0; i < 520; ++i) new_circle_xy(&draw_list, 5 + i, 2, 0.2);
    select_all();
    cur_tool = 3;  // radius 0.25
    pocket_stepover = 0.25;
    ASSERT_EQ(build_zigzag_pocket(&draw_list, nullptr), ZIGPOCKET_OK);
    EXPECT_GT(zigzag_report.max_crossings, 1024);
    expect_sound(0.25, 0.25, 0, 0);
}

// Finishing: two passes with allowance 0.4 cut the outlines at the
// finishing radius + 0.2 and at the finishing radius with the finishing
// tool's values, which the next flush takes back; no passes, no records.
TEST_F(Zigzag, FinishingPassesUseTheFinishingTool) {
    for (int passes : {2, 0}) {
        SCOPED_TRACE(passes);
        SetUp();
        polygon(&draw_list, {{0, 0}, {30, 0}, {30, 20}, {0, 20}});
        new_circle_xy(&draw_list, 15, 10, 3);
        select_all();
        pocket_stepover = 1;
        pocket_finish_passes = passes;
        pocket_finish_allowance = 0.4;
        cfg_finish_tool_no = 3;  // radius 0.25
        cfg_finish_speed = 15000;
        cfg_feedrate_finish = 300;
        cfg_z_feedrate_finish = 90;
        flush_cut_modal();
        const int head = cut_list.no;
        ASSERT_EQ(build_zigzag_pocket(&draw_list, nullptr), ZIGPOCKET_OK);
        // Roughing stays 1.4 from the walls.
        const auto walls = oracle::boundary_of(draw_list);
        oracle::Distance wall(walls);
        std::vector<uint32_t> modal;
        const CUTNODE* tool_rec = nullptr;
        int i = 0;
        for (const CUTNODE* n = cut_list.first; n && i < cut_list.no; n = n->next, ++i)
            if (i >= head && n->kind() >= CT_TOOL && n->kind() <= CT_PLUNGE_FEED) {
                modal.push_back(n->kind());
                if (n->kind() == CT_TOOL) tool_rec = n;
            }
        if (passes == 0) {
            EXPECT_EQ(tool_rec, nullptr);
            for (const auto& cp : tpcheck::cut_pieces(cut_list, prog_origin))
                EXPECT_GE(wall(oracle::piece_point(cp.piece, 0.5)), 1.4 - 1e-6);
            TearDown();
            continue;
        }
        ASSERT_NE(tool_rec, nullptr);
        EXPECT_EQ(modal, (std::vector<uint32_t>{CT_SPINDLE, CT_TOOL, CT_FEED, CT_PLUNGE_FEED}));
        EXPECT_EQ(tool_rec->d.ivalue, 3);
        EXPECT_DOUBLE_EQ(tool_rec->prev->d.value, 15000);
        EXPECT_DOUBLE_EQ(tool_rec->next->d.value, 300);
        EXPECT_DOUBLE_EQ(tool_rec->next->next->d.value, 90);
        // The pieces after the finishing tool: at 0.45 and at 0.25.
        CUTHEAD tail{0, tool_rec->next, cut_list.last};
        for (const CUTNODE* n = tail.first; n; n = n->next) ++tail.no;
        int at45 = 0, at25 = 0;
        for (const auto& cp : tpcheck::cut_pieces(tail, cut_pos)) {
            for (double t : {0.0, 0.5, 1.0}) {
                const double d = wall(oracle::piece_point(cp.piece, t));
                if (std::fabs(d - 0.45) <= 1e-6) ++at45;
                else if (std::fabs(d - 0.25) <= 1e-6) ++at25;
                else ADD_FAILURE() << "finishing piece " << d << " from the walls";
            }
        }
        EXPECT_GT(at45, 0);
        EXPECT_GT(at25, 0);
        // The next command's flush writes the roughing values back.
        const int count = cut_list.no;
        flush_cut_modal();
        std::vector<uint32_t> back;
        const CUTNODE* n = cut_list.first;
        for (int k = 0; n; n = n->next, ++k)
            if (k >= count) back.push_back(n->kind());
        for (uint32_t t : {CT_TOOL, CT_SPINDLE, CT_FEED, CT_PLUNGE_FEED})
            EXPECT_NE(std::find(back.begin(), back.end(), t), back.end()) << t;
        for (n = cut_list.last; n && n->kind() != CT_TOOL; n = n->prev) {
        }
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->d.ivalue, 1);
        TearDown();
    }
}

// The command: Cancel appends nothing and ends
// it, OK cuts the pocket and asks for the next selection.
TEST_F(Zigzag, CommandAsksThenCutsAndStartsOver) {
    polygon(&draw_list, {{0, 0}, {30, 0}, {30, 20}, {0, 20}});
    static int answer;
    static int shown;
    shown = 0;
    zigzag_dialog_runner = [](ZigzagDialogValues& v) {
        ++shown;
        v.angle_deg = 30;
        v.stepover = 0.75;
        return answer;
    };
    CmdDriver drv;
    ASSERT_EQ(drv.start(ID_MVCUT_POCKET), 0);
    const std::string before = tpcheck::dump(cut_list);
    drv.click(0, 10);
    answer = -1;
    drv.right_button();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(tpcheck::dump(cut_list), before);
    EXPECT_EQ(cur_cmd, 0);

    ASSERT_EQ(drv.start(ID_MVCUT_POCKET), 0);
    drv.click(0, 10);
    answer = 1;
    drv.right_button();
    EXPECT_EQ(shown, 2);
    EXPECT_NEAR(pocket_angle, kPi / 6, 1e-12);
    EXPECT_EQ(pocket_stepover, 0.75);
    EXPECT_EQ(cur_cmd, ID_MVCUT_POCKET);
    for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
    expect_sound(1, 0.75, kPi / 6, 0);
    drv.esc();
    EXPECT_EQ(cur_cmd, 0);
}

// Dialog 281 as a window: the angle in degrees and the stepover preset to
// the current tool's radius; a row of the tool list fills the tool, half
// its diameter and its feeds; a tool beyond the table keeps the dialog open
// with 4018; OK hands the fields back and storing them turns the angle
// into radians and marks the changed tool for the path.
TEST_F(Zigzag, DialogFillsFromTheToolListAndStoresTheFields) {
    const CaseProfile profile;
    pocket_angle = kPi / 4;
    pocket_stepover = 0.3;  // not shown: the dialog offers the tool radius
    static int shown;
    shown = 0;
    zigzag_dialog_show_hook = [](ZigzagPocketDialog& dlg) {
        ++shown;
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("往復挖模"));
        auto* tools = dlg.findChild<QTreeWidget*>("1042");
        EXPECT_EQ(tools->topLevelItemCount(), 3);
        auto text = [&](int id) { return dlg.findChild<QLineEdit*>(QString::number(id))->text(); };
        auto set = [&](int id, const char* t) { dlg.findChild<QLineEdit*>(QString::number(id))->setText(t); };
        EXPECT_EQ(text(1262).toDouble(), 45.0);
        EXPECT_EQ(text(1044).toDouble(), 1.0);  // radius of the 2 mm tool
        tools->setCurrentItem(tools->topLevelItem(1));
        EXPECT_EQ(text(1227), "2");
        EXPECT_EQ(text(1044), "0.5");
        EXPECT_EQ(text(1242).toDouble(), 200.0);
        EXPECT_EQ(text(1244), "12000");
        set(1227, "4");
        dlg.accept();
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_EQ(msg_capture().boxes.size(), 1u);
        set(1227, "2");
        set(1262, "30");
        set(1260, "2");
        set(1264, "0.4");
        set(1228, "3");
        dlg.accept();
        return dlg.result();
    };
    ZigzagDialogValues v = zigzag_dialog_values();
    ASSERT_EQ(zigzag_dialog_qt(v), 1);
    EXPECT_EQ(shown, 1);
    cut_pending = 0;
    zigzag_dialog_apply(v);
    EXPECT_EQ(cur_tool, 2);
    EXPECT_NE(cut_pending & CUT_PEND_TOOL_MASK, 0u);
    EXPECT_NE(cut_pending & CUT_PEND_FEED, 0u);
    EXPECT_DOUBLE_EQ(pocket_angle, 30 * 0.017453292519943295);
    EXPECT_DOUBLE_EQ(pocket_stepover, 0.5);
    EXPECT_EQ(pocket_finish_passes, 2);
    EXPECT_DOUBLE_EQ(pocket_finish_allowance, 0.4);
    EXPECT_EQ(cfg_finish_tool_no, 3);
}

// Each row clears a band as wide as the tool: rows farther apart leave a
// strip between every two of them uncut.  With a 4 mm tool the dialog
// takes a stepover up to 4 mm and the pocket then cuts everything the tool
// reaches; a wider one is refused with message 4093 and the dialog stays
// open (Cancel then cuts nothing).  The tool measured is the one typed in
// the dialog.  The same stepover handed to the pocket
// by another road is refused with the same message, the path left as it
// was.
TEST_F(Zigzag, StepoverWiderThanTheToolIsRefused) {
    struct Case {
        const char* typed;
        const char* tool;  // 1: 4 mm, 2: 1 mm
        bool accepted;
    };
    const Case cases[] = {{"6", "1", false},   {"4.000001", "1", false}, {"4", "1", true},
                          {"3.5", "1", true}, {"1.5", "2", false},      {"1", "2", true}};
    const char* refusal = "進刀量不可大於刀具直徑,否則兩行之間會留下未切割的區域";
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.typed) + " with tool " + k.tool);
        SetUp();
        const CaseProfile profile;
        ASSERT_TRUE(tool_table.LoadText("[MM]\n1/4/100/50/18000/\n2/1/200/80/12000/\n"));
        polygon(&draw_list, {{0, 0}, {60, 0}, {60, 40}, {0, 40}});
        const double stepover = std::stod(k.typed);
        const double r = std::stoi(k.tool) == 1 ? 2 : 0.5;
        static const Case* now;
        static bool took;
        now = &k;
        took = false;
        zigzag_dialog_show_hook = [](ZigzagPocketDialog& dlg) {
            EXPECT_EQ(dlg.findChild<QLineEdit*>("1044")->text().toDouble(), 2.0);  // the tool's radius
            dlg.findChild<QLineEdit*>("1227")->setText(now->tool);
            dlg.findChild<QLineEdit*>("1044")->setText(now->typed);
            dlg.findChild<QPushButton*>("1")->click();
            took = dlg.result() == QDialog::Accepted;
            if (!took) dlg.findChild<QPushButton*>("2")->click();
            return dlg.result();
        };
        msg_capture().clear();
        const std::string before = tpcheck::dump(cut_list);
        {
            CmdDriver drv;
            ASSERT_EQ(drv.start(ID_MVCUT_POCKET), 0);
            drv.click(0, 10);
            drv.right_button();
            EXPECT_EQ(took, k.accepted);
            if (k.accepted) {
                EXPECT_TRUE(msg_capture().boxes.empty());
                EXPECT_EQ(pocket_stepover, stepover);
                expect_sound(r, stepover, 0, 0.1);
            } else {
                EXPECT_EQ(msg_capture().boxes.size(), 1u);
                if (!msg_capture().boxes.empty()) EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5(refusal));
                EXPECT_EQ(tpcheck::dump(cut_list), before);
                EXPECT_EQ(cur_cmd, 0);
            }
            drv.esc();
        }
        zigzag_dialog_show_hook = nullptr;

        // The pocket itself, given the stepover as it stands.
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        select_all();
        cur_tool = std::stoi(k.tool);
        pocket_stepover = stepover;
        const std::string empty = tpcheck::dump(cut_list);
        if (k.accepted) {
            ASSERT_EQ(build_zigzag_pocket(&draw_list, nullptr), ZIGPOCKET_OK);
            EXPECT_TRUE(msg_capture().boxes.empty());
            expect_sound(r, stepover, 0, 0.1);
        } else {
            EXPECT_EQ(build_zigzag_pocket(&draw_list, nullptr), ZIGPOCKET_FAILED);
            EXPECT_EQ(msg_capture().boxes.size(), 1u);
            if (!msg_capture().boxes.empty()) EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5(refusal));
            EXPECT_EQ(tpcheck::dump(cut_list), empty);
            EXPECT_DOUBLE_EQ(cut_z, z_cut_depth);
        }
        TearDown();
    }
}

// A strip that stops growing where the line closes over an island, capped
// neither below nor above, is cut on that very line; the zigzag then takes
// up again where it stood (lift, rapid back, feed down) and climbs on.
TEST_F(Zigzag, StripOpenAtBothEndsIsCutWhereItStops) {
    polygon(&draw_list, {{0, 0}, {40, 0}, {40, 30}, {0, 30}});
    polygon(&draw_list, {{10, 10}, {30, 10}, {30, 21}, {10, 21}});
    select_all();
    pocket_stepover = 1;
    ASSERT_EQ(build_zigzag_pocket(&draw_list, nullptr), ZIGPOCKET_OK);
    EXPECT_EQ(zigzag_report.strips, 1);
    EXPECT_EQ(zigzag_report.closed_early, 1);
    tpcheck::ZigzagReport z;
    expect_sound(1, 1, 0, 0.05, &z);
    // The beside-the-island columns and the lines above the island.
    size_t last_left = 0, first_above = z.fills.size(), first_right = z.fills.size(), last_right = 0;
    for (const auto& f : z.fills) {
        const bool beside = f.level > 9 && f.level < 22 && std::fabs(f.from.x - f.to.x) < 10;
        if (beside && std::min(f.from.x, f.to.x) < 5) last_left = std::max(last_left, f.order);
        if (beside && std::min(f.from.x, f.to.x) > 30) {
            first_right = std::min(first_right, f.order);
            last_right = std::max(last_right, f.order);
        }
        if (f.level > 22) first_above = std::min(first_above, f.order);
    }
    ASSERT_LT(first_right, z.fills.size());
    EXPECT_LT(last_left, first_right);
    EXPECT_LT(last_right, first_above);
    // The rapid back lands where the last left fill line ended.
    const DPT stand = z.fills[last_left].to;
    const CUTNODE* back = nullptr;
    int i = 0;
    int seen = 0;
    for (const CUTNODE* n = cut_list.first; n && i < cut_list.no; n = n->next, ++i)
        if (n->kind() == CT_RAPID && std::hypot(n->d.seg.to.x - stand.x, n->d.seg.to.y - stand.y) < 1e-9) {
            back = n;
            ++seen;
        }
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(back->next->kind(), CT_FEED_Z);
}
