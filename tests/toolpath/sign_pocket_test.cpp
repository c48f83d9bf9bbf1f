// Pockets of shop signs: rows and blocks of letters raised in a frame, in
// Latin and Chinese fonts, cleared by both pockets.  Every cutting move is
// measured exactly against the frame and the letters (no tool centre nearer
// than the tool radius), the area the tool reaches is checked on a raster,
// and where area is left the too-narrow message must say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/island.h"
#include "core/offsets.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "platform/msgbox.h"
#include "tests/support/pocket_case.h"
#include "tests/support/seeded_pick.h"
#include "tests/support/shop_sign.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"
#include "toolpath/ringpocket.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag_pocket.h"

using tpcheck::Pocket;

namespace {

constexpr double kPi = 3.14159265358979323846;

using Outcome = tpcheck::PocketRun;

// The selected drawing pocketed with one tool of diameter dia, stepover
// ratio of it, hatch angle in degrees; measured against the drawing's
// walls read by nesting, on a raster of cell when cell > 0.
Outcome pocket(Pocket kind, double dia, double ratio, double angle_deg, double cell) {
    return tpcheck::pocket_drawing(kind, dia, ratio, angle_deg * kPi / 180, cell);
}

std::string summary(const Outcome& o) {
    char b[240];
    std::snprintf(b, sizeof b, "result %d, %d too close (nearest %.7f), %d outside, %d of %d reachable uncut, message %d",
                  o.result, o.rep.too_close, o.rep.min_wall, o.rep.outside, o.rep.uncovered, o.rep.reachable, o.narrow);
    std::string t = b;
    for (size_t k = 0; k < o.rep.bad.size() && k < 4; ++k)
        if (o.rep.bad[k].find("ring piece") == std::string::npos) t += "\n  " + o.rep.bad[k];
    return t;
}

using SignPocket = tpcheck::PocketCase;

}  // namespace

// Rows of letters in a frame, hatched at angles where the rows of the
// zigzag ran through letters: no move may come nearer a letter or the
// frame than the tool's radius, in either pocket.  "Koala" in a frame one
// tool width and 1e-5 clear lost its 'o' in the offset (see
// OffsetOfALetterTouchingItsFrameKeepsEveryCorner) and the rows ran
// through the letter; in 35 characters of AR PL UMing a row passed a hair
// above a vertex where a stroke's outline ran straight down, lost that
// crossing and another, and ran through five characters.
TEST_F(SignPocket, ZigzagRowsKeepOutOfRaisedLetters) {
    const std::u32string row40 = U"EabcdeghmoqsBDPRMORVANEabcdeghmoqsBDPRMO";
    std::u32string chinese;
    const std::u32string pool = U"招牌木雕刻字店鋪金銀龍鳳福壽喜財門口茶館飯廳書局藥行酒樓中華民國臺灣";
    for (int i = 0; i < 35; ++i) chinese += pool[static_cast<size_t>(i * 7) % pool.size()];
    struct Case {
        const char* font;
        std::u32string text;
        double h, clear, corner, dia, ratio, angle;
    };
    const Case cases[] = {
        {"DejaVu Sans Bold", row40, 10, 5, 2, 1, 0.45, 0},
        {"DejaVu Sans Bold", row40, 10, 5, 2, 1, 0.30, 0},
        {"DejaVu Sans Bold", row40, 10, 5, 2, 1, 0.50, 0},
        {"AR PL UMing", chinese.substr(0, 20), 10, 5, 2, 1, 0.45, 0},
        {"AR PL UMing", chinese, 10, 5, 2, 1, 0.45, 0},
        {"DejaVu Serif", U"Koala", 50, 0.8 + 1e-5, 0, 0.8, 0.45, 90},
    };
    for (const Case& k : cases) {
        sign::Layout s;
        s.font = k.font;
        s.text = k.text;
        s.height = k.h;
        s.gap = 2;
        s.origin = {0, -64};
        s.clear = k.clear;
        s.corner = k.corner;
        if (!sign::font_named(k.font)) GTEST_SKIP() << k.font << " is not installed";
        for (Pocket kind : {Pocket::Zigzag, Pocket::Ring}) {
            ehead_free(&draw_list);
            ASSERT_TRUE(sign::draw(&draw_list, s));
            const Outcome o = pocket(kind, k.dia, k.ratio, k.angle, 0);
            SCOPED_TRACE(std::string(tpcheck::name_of(kind)) + " of " + sign::describe(s));
            EXPECT_EQ(o.result, 0) << summary(o);
            EXPECT_EQ(o.rep.too_close, 0) << summary(o);
            EXPECT_EQ(o.rep.outside, 0) << summary(o);
        }
    }
}

// A letter 'o' made arcs in a frame one tool width and a hair clear of its
// curves' box: the arcs reach some 0.007 mm past that box, so offset by
// the tool radius the letter crosses the frame's offset by a hair beside
// its outermost vertices, which lie within 1e-5 of it; the frame's region
// splits into its four corners and the letter's counter is a region of
// its own: five outlines, wherever the frame's outline starts.  Gaps of
// 1e-5, 5e-6 and 0 lost one to three corners (the one where the frame
// starts among them), 2e-5 and 1e-4 kept them all: a vertex within 1e-5 of
// the frame's offset was snapped onto it and read as passing through it,
// though its arcs only touched it there.
TEST_F(SignPocket, OffsetOfALetterTouchingItsFrameKeepsEveryCorner) {
    if (!sign::font_named("DejaVu Serif")) GTEST_SKIP() << "DejaVu Serif is not installed";
    for (double gap : {1e-4, 2e-5, 1e-5, 5e-6, 0.0})
        for (int start = 0; start < 5; ++start) {
            ehead_free(&draw_list);
            sign::Layout s;
            s.font = "DejaVu Serif";
            s.text = U"o";
            s.height = 50;
            s.clear = 0.8 + gap;
            // The frame as drawn round the curves' own box.
            sign::Drawn dr;
            s.arcs = false;
            ASSERT_TRUE(sign::draw(&draw_list, s, &dr));
            ehead_free(&draw_list);
            s.arcs = true;
            sign::Drawn made;
            ASSERT_TRUE(sign::draw(&draw_list, s, &made));
            // The frame drawn again from one of its corners or the middle
            // of its top edge.
            ENODE* f = draw_list.last;
            ehead_unlink(&draw_list, f);
            free_enode(f);
            const double* b = dr.frame;
            const DPT ring[] = {{b[0], b[1]}, {b[2], b[1]}, {b[2], b[3]}, {(b[0] + b[2]) / 2, b[3]}, {b[0], b[3]}};
            const int n = 5;
            PNODE* p = new_pline_at(&draw_list, ring[start]);
            for (int k = 1; k <= n; ++k) CREAT_SET_PLINE(p, ring[(start + k) % n]);
            p->flags |= EF_CLOSED;
            measure_entity(p);
            tpcheck::select_drawing();
            CHEAD tree;
            IslandStatus st = ISLAND_OK;
            ASSERT_GT(build_island_tree(&draw_list, &tree, 1, 0, &st), 0);
            EHEAD out;
            ehead_init(&out);
            offset_contour_set(&out, &tree, -0.4, 1, nullptr);
            EXPECT_EQ(out.no, 5) << "gap " << gap << ", frame started at its point " << start;
            ehead_free(&out);
            free_chead(&tree);
        }
}

// A letter whose curves are kept as drawn, its outline turned for the
// cutting direction: the pocket made arcs of the turned copy's curves
// from their other end, other arcs than the drawing's own, and the ring
// pocket ran 0.2 mm nearer the letter than the tool radius beside a frame
// less than a tool width clear of it (雕 of Noto Serif CJK, 71 mm high).
// Both pockets keep the radius from the letter as drawn.
TEST_F(SignPocket, TurnedLettersKeepTheirCurvesArcs) {
    if (!sign::font_named("Noto Serif CJK")) GTEST_SKIP() << "Noto Serif CJK is not installed";
    sign::Layout s;
    s.font = "Noto Serif CJK";
    s.text = U"雕";
    s.height = 71.0918164;
    s.origin = {-689.654464, -151.216272};
    s.clear = 1.63814507;
    s.corner = 0;
    s.arcs = false;
    for (Pocket kind : {Pocket::Zigzag, Pocket::Ring}) {
        ehead_free(&draw_list);
        ASSERT_TRUE(sign::draw(&draw_list, s));
        const double dia = 4.59853318;
        const Outcome o = pocket(kind, dia, 0.757732449, 116.324561, 0);
        SCOPED_TRACE(tpcheck::name_of(kind));
        EXPECT_EQ(o.rep.too_close, 0) << summary(o);
        EXPECT_GE(o.rep.min_wall, dia / 2 - 1e-6) << summary(o);
        EXPECT_EQ(o.rep.outside, 0) << summary(o);
    }
}

// Letters whose curves are kept as drawn, in a frame a hair clear of the
// curves: the arcs the pocket makes of a rounded stroke bulge past the
// curve by up to the fit's share of its radius, across the frame.  The
// letter was then not nested in the frame, and both pockets cut it as a
// region of its own.  As drawn the letters lie inside, and both pockets
// keep the tool's radius from them, cutting the background or saying it
// is too narrow.  In the two rows of WenQuanYi Zen Hei the second ring of
// the background lost a region: where a letter grown by the rings met the
// frame's, the middle of its 口 split off, its bottom level with another
// stroke's whose ring meets it at a low angle, and the island tree took
// the region for a hole in the background, leaving its middle uncut.  In
// the rows of 南牙心喜新 a slot of 新 split off so beside a run of the
// background's first ring along its top that rose a hair over its length.
TEST_F(SignPocket, LettersOfCurvesAHairInsideTheirFrameStayRaised) {
    struct Case {
        const char* font;
        const char32_t* text;
        double height, gap, x, y, clear, corner;
        double dia, ratio, angle;
        int per_row = 0;
        double row_gap = 2;
    };
    const Case cases[] = {
        {"DejaVu Sans Bold", U"gljQaJHN", 4.06703127, 0.310554872, 0.41378438, -2.17072154, 0.000105582387,
         0.000351941288, 0.730005426, 0.443518031, 168.67262},
        {"DejaVu Serif", U"n9", 4.17706793, 0.0871598798, -474.81818, 484.025038, 0.000232707166, 0, 0.101804462,
         0.798545489, 72.5893714},
        {"WenQuanYi Zen Hei", U"水", 85.7331169, 5.9697054, -0.97247164, 4.13321975, 3.36021765e-05, 0.000112007255,
         2.12033607, 0.127765937, 170.956165},
        {"WenQuanYi Zen Hei", U"雕包竹器和汽", 48.4407137, 2.340326, 653.35127, -386.472681, 9.19996678e-05,
         0.000168270883, 3.08605563, 0.382075874, 6.991, 3, 4.71363025},
        {"WenQuanYi Zen Hei", U"南牙心喜新", 16.4696629, 0.513733983, 4.3587033, -0.211787957, 0.846124077,
         0.00554882746, 0.846134077, 0.200913355, 164.099657, 2, 0.858484011},
    };
    for (const Case& k : cases) {
        if (!sign::font_named(k.font)) continue;
        sign::Layout s;
        s.font = k.font;
        s.text = k.text;
        s.height = k.height;
        s.gap = k.gap;
        s.per_row = k.per_row;
        s.row_gap = k.row_gap;
        s.origin = {k.x, k.y};
        s.clear = k.clear;
        s.corner = k.corner;
        s.arcs = false;
        for (Pocket kind : {Pocket::Zigzag, Pocket::Ring}) {
            SCOPED_TRACE(testing::Message() << k.font << ", " << tpcheck::name_of(kind));
            ehead_free(&draw_list);
            sign::Drawn dr;
            ASSERT_TRUE(sign::draw(&draw_list, s, &dr));
            const double area = (dr.frame[2] - dr.frame[0]) * (dr.frame[3] - dr.frame[1]);
            const Outcome o = pocket(kind, k.dia, k.ratio, k.angle, std::max(k.dia / 10, std::sqrt(area / 1e6)));
            EXPECT_EQ(o.rep.outside, 0) << summary(o);
            EXPECT_GE(o.rep.min_wall, k.dia / 2 - 1.5e-5) << summary(o);
            if (o.rep.uncovered > 0) {
                EXPECT_GE(o.narrow, 1) << summary(o);
            }
        }
    }
}

// A row of letters in a frame one tool width and a hair clear of their ink
// box: the frame's region offset by the radius (and the hair) holds the
// letters that touch the frame's offset as bays of its outline, and where
// one rests on the frame's bottom a curve of the letter's offset ends on
// the frame's and dips a hair below it.  The island tree took the lowest
// point, on that curve, for the outline's and the outline for clockwise,
// so the next ring was offset outward: the rings ran inside three letters
// to within 0.002 of their walls, and the frame's region beyond its first
// ring was left uncut (43 % of what the tool reaches).  Both pockets keep
// the radius from the letters and clear the region.
TEST_F(SignPocket, RowOfLettersRestingOnTheFrameOffsetIsClearedRoundThem) {
    if (!sign::font_named("Noto Serif CJK")) GTEST_SKIP() << "Noto Serif CJK is not installed";
    sign::Layout s;
    s.font = "Noto Serif CJK";
    s.text = U"北咖理館醫業中工電汽維";
    s.height = 10.8238915;
    s.gap = 1.61682777;
    s.origin = {366.30128, 636.6205};
    s.clear = 0.836450127;  // the tool's width and 1e-5
    s.corner = 0;
    s.arcs = false;
    const double dia = 0.836440127;
    for (Pocket kind : {Pocket::Zigzag, Pocket::Ring}) {
        SCOPED_TRACE(tpcheck::name_of(kind));
        ehead_free(&draw_list);
        ASSERT_TRUE(sign::draw(&draw_list, s));
        const Outcome o = pocket(kind, dia, 0.498115421, 110.224263, 0.0836);
        EXPECT_EQ(o.rep.outside, 0) << summary(o);
        EXPECT_GE(o.rep.min_wall, dia / 2 - 1.5e-5) << summary(o);
        EXPECT_LT(o.share(), 0.001) << summary(o);
    }
}

// Glyphs whose outlines overlap (the two halves of 飯 in WenQuanYi Zen Hei
// overlap where they meet): the font fills the overlap, and both pockets
// keep out of it as out of the rest of the letter.  The checker reads the
// region by nesting, where the overlap is solid; read even-odd it would be
// a hole, and the fixture shows it is one there.
TEST_F(SignPocket, OverlappingOutlinesOfAGlyphStaySolid) {
    if (!sign::font_named("WenQuanYi Zen Hei")) GTEST_SKIP() << "WenQuanYi Zen Hei is not installed";
    sign::Layout s;
    s.font = "WenQuanYi Zen Hei";
    s.text = U"飯";
    s.height = 20;
    s.clear = 1;
    s.corner = 0.5;
    s.arcs = false;
    {
        ASSERT_TRUE(sign::draw(&draw_list, s));
        std::vector<oracle::Boundary> loops;
        for (const ENODE* e = draw_list.first; e; e = e == draw_list.last ? nullptr : e->next)
            loops.push_back(oracle::boundary_of(e));
        const oracle::Boundary all = oracle::boundary_of(draw_list);
        double b[4];
        oracle::bounds(all, b);
        const oracle::Grid g = oracle::Grid::covering(b[0], b[1], b[2], b[3], 1.0, 250000);
        const oracle::Region eo = oracle::even_odd(all, g), solid = oracle::nested(loops, g);
        int overlap = 0, other = 0;
        for (int j = 0; j < g.h; ++j)
            for (int i = 0; i < g.w; ++i) {
                overlap += eo.at(i, j) && !solid.at(i, j);
                other += !eo.at(i, j) && solid.at(i, j);
            }
        EXPECT_GT(overlap, 100);
        EXPECT_EQ(other, 0);
    }
    for (Pocket kind : {Pocket::Zigzag, Pocket::Ring}) {
        SCOPED_TRACE(tpcheck::name_of(kind));
        ehead_free(&draw_list);
        ASSERT_TRUE(sign::draw(&draw_list, s));
        const Outcome o = pocket(kind, 0.4, 0.45, 30, 0.05);
        EXPECT_EQ(o.rep.outside, 0) << summary(o);
        EXPECT_GE(o.rep.min_wall, 0.2 - 1e-6) << summary(o);
        if (o.rep.uncovered > 0) {
            EXPECT_GE(o.narrow, 1) << summary(o);
        }
    }
}

// A band of rounded rectangles a hair wider than the tool round a circle
// pocket: the circle is cleared, and the band is cut along its middle or
// said to be too narrow, never left in silence, by both pockets; the band
// alone the same.
TEST_F(SignPocket, BandAHairWiderThanTheToolIsCutOrSaid) {
    const double dia = 0.3, w = 0.30001;
    struct Case {
        bool circle;
        double x, y;
        double ratio;
        double angle;
    };
    const Case cases[] = {{true, 0, 0, 0.5, 0},   {false, 0, 0, 0.5, 0},   {true, 0, 0, 0.45, 30},
                          {true, 137.3, -52.1, 0.3, 0}, {true, 0, 0, 0.5, 90}};
    for (const Case& k : cases) {
        for (Pocket kind : {Pocket::Zigzag, Pocket::Ring}) {
            ehead_free(&draw_list);
            sign::add_frame(&draw_list, k.x, k.y, k.x + 20, k.y + 12, 2);
            sign::add_frame(&draw_list, k.x + w, k.y + w, k.x + 20 - w, k.y + 12 - w, 2 - w);
            if (k.circle) new_circle_xy(&draw_list, k.x + 10, k.y + 6, 4);
            const Outcome o = pocket(kind, dia, k.ratio, k.angle, 0.01);
            char what[160];
            std::snprintf(what, sizeof what, "%s of the band at (%g,%g)%s, stepover %g, angle %g", tpcheck::name_of(kind),
                          k.x, k.y, k.circle ? " round a circle" : "", k.ratio, k.angle);
            SCOPED_TRACE(what);
            EXPECT_EQ(o.rep.too_close, 0) << summary(o);
            EXPECT_EQ(o.rep.outside, 0) << summary(o);
            EXPECT_GE(o.rep.min_wall, dia / 2 - 1.5e-5) << summary(o);
            // Uncut area only with the message.
            if (o.share() > 0.001) {
                EXPECT_GE(o.narrow, 1) << summary(o);
            }
            if (k.circle) {
                EXPECT_EQ(o.result, 0) << summary(o);
            }
        }
    }
}

// Three characters in a frame a tool width less 1e-5 clear of them, their
// curves made arcs: the top of 高 grown by the tool radius reaches 9.8e-6
// past the frame shrunk by it, near enough for the weld to read a touch.
// The region took that outline for one outside the frame and dropped it,
// and the tree read again from the offsets left it unnested where the
// hatch runs at 0 or 90 degrees: rows ran through the stroke of 高 under
// the dot (a cut 0.03 deep into the letter).  At every angle the zigzag
// rows keep the radius from the letters, less the 1.5e-5 a groove a hair
// narrower than the tool allows.
TEST_F(SignPocket, ZigzagKeepsOutOfALetterTouchingTheFrameByAHair) {
    if (!sign::font_named("AR PL UMing")) GTEST_SKIP() << "AR PL UMing is not installed";
    sign::Layout s;
    s.font = "AR PL UMing";
    s.text = U"書高金";
    s.height = 3.01259844;
    s.gap = 0.172094276;
    s.origin = {-4.08410845, 3.1366025};
    s.clear = 0.0742741753;  // the tool's width less 1e-5
    s.corner = 0.247580584;
    s.arcs = true;
    const double dia = 0.0742841753;
    for (double angle : {0.0, 90.0, 144.660272}) {
        SCOPED_TRACE(testing::Message() << "angle " << angle);
        ehead_free(&draw_list);
        ASSERT_TRUE(sign::draw(&draw_list, s));
        const Outcome o = pocket(Pocket::Zigzag, dia, 0.770631188, angle, 0);
        EXPECT_EQ(o.rep.outside, 0) << summary(o);
        EXPECT_GE(o.rep.min_wall, dia / 2 - 1.5e-5) << summary(o);
    }
}

// Four characters of a Ming face, their curves made arcs, with the ring
// pocket's stepover three quarters of the tool: where a stroke narrows,
// the next level's rings end in tips while the offset by the radius goes on,
// and the material between the tips and the ring lay 0.009 of the radius
// beyond both.  The level steps only the radius where the strip left is
// more than a micron deep.
TEST_F(SignPocket, RingPocketLeavesNoSpotBetweenTheTipsOfTheNextRings) {
    if (!sign::font_named("AR PL Mingti")) GTEST_SKIP() << "AR PL Mingti is not installed";
    sign::Layout s;
    s.font = "AR PL Mingti";
    s.text = U"五高鳳樓";
    s.height = 16.5183652;
    s.gap = 0.702994187;
    s.per_row = 0;
    s.row_gap = 2.2867975;
    s.origin = {776.548823, 392.78666};
    s.clear = 0.0256743651;
    s.corner = 0;
    s.arcs = true;
    const double dia = 0.756945446;
    ehead_free(&draw_list);
    sign::Drawn dr;
    ASSERT_TRUE(sign::draw(&draw_list, s, &dr));
    const double area = (dr.frame[2] - dr.frame[0]) * (dr.frame[3] - dr.frame[1]);
    const Outcome o = pocket(Pocket::Ring, dia, 0.758732058, 72.5440919, std::max(dia / 10, std::sqrt(area / 1e6)));
    EXPECT_EQ(o.rep.outside, 0) << summary(o);
    EXPECT_GE(o.rep.min_wall, dia / 2 - 1.5e-5) << summary(o);
    EXPECT_EQ(o.rep.uncovered, 0) << summary(o);
}

namespace {

// One seeded shop sign with its tool and pocket settings.
struct SignJob {
    sign::Layout layout;
    double dia, ratio, angle;
};

SignJob random_job(int index, int max_chars) {
    std::mt19937 rng(static_cast<unsigned>(7919 * index + 131));
    SignJob j;
    j.layout = sign::random_layout(rng, max_chars);
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto logu = [&](double lo, double hi) { return std::exp(uni(std::log(lo), std::log(hi))); };
    j.dia = std::clamp(j.layout.height * logu(0.01, 0.25), 0.05, 12.0);
    j.ratio = uni(0.10, 0.95);
    j.angle = uni(0, 180);
    // Frames a tool width clear, to a hair, as shops draw them round the
    // lettering for a single pass.
    const double r = uni(0, 1);
    if (r < 0.08) j.layout.clear = j.dia + 1e-5;
    else if (r < 0.12) j.layout.clear = j.dia - 1e-5;
    else if (r < 0.16) j.layout.clear = j.dia;
    if (j.layout.corner > j.layout.clear / 0.3) j.layout.corner = j.layout.clear / 0.3;
    return j;
}

}  // namespace

// Seeded shop signs (fonts Latin and Chinese, 1 to MV_SIGN_POCKET_CHARS
// characters in rows and blocks, 3 to 100 mm high, frames 1e-5 to 20 mm
// clear with square or rounded corners, curves as drawn or made arcs,
// any angle and stepover), each through both pockets: no move nearer a
// letter or the frame than the tool radius (less 1.5e-5 where they lie a
// tool width apart to a hair), and reachable area left only with the
// too-narrow message.  MV_SIGN_POCKET_RUNS drawings (2 by default), from
// MV_SIGN_POCKET_FIRST; with MV_SIGN_POCKET_QUIET=1 each failure is one
// line and the count is checked at the end.
//
// Run by hand over drawings 0-59, 200-259, 400-459, 600-719 and 1000-2699
// (2,000 drawings, 4,000 pockets) with MV_SIGN_POCKET_QUIET=1, a few
// hundred drawings a process.
TEST_F(SignPocket, SeededShopSignsKeepClearAndCutOrSay) {
    if (sign::installed_fonts().empty()) GTEST_SKIP() << "no font of the sign generator is installed";
    const int runs = seeded::env_count("MV_SIGN_POCKET_RUNS", 2);
    const int first = seeded::env_count("MV_SIGN_POCKET_FIRST", 0);
    const int max_chars = seeded::env_count("MV_SIGN_POCKET_CHARS", 24);
    const bool quiet = seeded::env_count("MV_SIGN_POCKET_QUIET", 0) != 0;
    int failed = 0, gouged = 0, silent = 0, pockets = 0, refused = 0;
    for (int i = first; i < first + runs; ++i) {
        const SignJob j = random_job(i, max_chars);
        for (Pocket kind : {Pocket::Zigzag, Pocket::Ring}) {
            ehead_free(&draw_list);
            sign::Drawn dr;
            if (!sign::draw(&draw_list, j.layout, &dr)) continue;
            // About a million raster points over the frame, never finer
            // than a tenth of the tool.
            const double area = (dr.frame[2] - dr.frame[0]) * (dr.frame[3] - dr.frame[1]);
            const double cell = std::max(j.dia / 10, std::sqrt(area / 1e6));
            const Outcome o = pocket(kind, j.dia, j.ratio, j.angle, cell);
            ++pockets;
            const bool gouge = o.rep.outside > 0 || o.rep.min_wall < j.dia / 2 - 1.5e-5;
            // A stepover so small the rings would pass the levels the pocket
            // builds is refused with a message, nothing cut: said, not left.
            refused += o.refused;
            const bool quiet_left = o.rep.uncovered > 0 && o.narrow < 1 && !o.refused;
            if (!gouge && !quiet_left) continue;
            ++failed;
            gouged += gouge;
            silent += quiet_left;
            char head[200];
            std::snprintf(head, sizeof head, "drawing %d, %s, tool %.9g, stepover %.9g, angle %.9g: ", i,
                          tpcheck::name_of(kind), j.dia, j.ratio, j.angle);
            if (quiet) {
                std::printf("FAIL %s%s, nearest %.7f, %d outside, %d uncut, message %d; %s\n", head, gouge ? "gouge" : "silent",
                            o.rep.min_wall, o.rep.outside, o.rep.uncovered, o.narrow, sign::describe(j.layout).c_str());
            } else {
                ADD_FAILURE() << head << sign::describe(j.layout) << "\n  " << summary(o);
            }
        }
    }
    std::printf("%d pockets of %d drawings: %d failed (%d too near a wall, %d area left in silence), %d refused the "
                "stepover as too small\n",
                pockets, runs, failed, gouged, silent, refused);
    if (quiet) {
        EXPECT_EQ(failed, 0);
    }
}
