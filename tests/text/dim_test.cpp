/*
 * Checks dimensions on three levels: the bare geometry layout_dimension puts into a DIM_LAYOUT,
 * the DIMENSION record that new_dimension fills with parts and text, and the interactive commands
 * fed with clicks, moves and typed lines. The geometry tests need no setting, while tests that
 * build text or run commands use DimCmd, which supplies fonts. The command tests work on shared
 * globals: input goes in through CmdDriver, progress is read from cmd_step, cur_cmd, dim_pts and
 * dim_text_buf, and the finished record is read from draw_list. The order of the inputs is
 * therefore part of what is tested. The last two tests compare canvas pixels to show that previews
 * leave no trace.
 */
#include "text/dim.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/dimcfg.h"
#include "core/fontcat.h"
#include "core/gbswitch.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/files.h"
#include "platform/qt/dc.h"
#include "tests/commands/draw_fixture.h"
#include "text/dimcmds.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "view/viewdraw.h"
#include "view/viewinput.h"
#include "view/workarea.h"

namespace {

// The drawing-command setting with the own fonts the build generated as the
// current English and Chinese fonts, in a working folder of the test's own.
class DimCmd : public DrawCmd {
protected:
    // The order counts: the base setting comes first, the font files are copied before
    // init_font_catalogs is given their folder, and the current fonts are selected by name once
    // the catalogues exist. Without the two fonts a dimension would have no glyphs for its text.
    void SetUp() override {
        DrawCmd::SetUp();
        install_dimension_commands();
        ASSERT_TRUE(dir_.isValid());
        const std::string work = dir_.path().toStdString();
        set_folders(work, work);
        std::filesystem::create_directories(work + "/fonts");
        for (const char* f : {"MVSANS.ENP", "MVMING.CHP"})
            std::filesystem::copy_file(std::string(MV_STAGED_DATA_DIR) + "/" + f, work + "/fonts/" + f);
        build_scramble_table(0, font_scramble_table);
        init_font_catalogs((work + "/fonts").c_str());
        ch_font_catalog.Select(ch_font_catalog.FindByName("MVMING"));
        en_font_catalog.Select(en_font_catalog.FindByName("MVSANS"));
    }
    // The folder settings are emptied here because dir_ deletes its folder when the fixture object
    // goes, after TearDown. Left set, they would name a folder that no longer exists.
    void TearDown() override {
        DrawCmd::TearDown();
        set_folders({}, {});
    }
    QTemporaryDir dir_;
};

constexpr double kPi = 3.14159265358979323846;

// An expected line. The ends are ordered: a is compared with the start point and b with the end
// point, so a line drawn the other way round fails.
struct Seg {
    DPT a, b;
};
// An expected arrow: its tip and some point on the side where its body lies. Just the direction to
// that point counts, not its distance.
struct Arrow {
    DPT tip, toward;
};

::testing::AssertionResult same_dir(DPT tip, DPT toward, DPT want_tip, DPT want_toward) {
    // A wrong tip returns the failed comparison itself, so its message reaches the test output.
    // The directions are looked at once the tips agree.
    if (!near_pt(tip, want_tip, 1e-9)) return near_pt(tip, want_tip, 1e-9);
    DPT u, v;
    // Both directions are brought to length 1 before they are compared. From the tip (0, 10), the
    // points (-6, 10) and (-1, 10) both give (-1, 0) and count as the same arrow.
    unit_vec(toward.x - tip.x, toward.y - tip.y, &u);
    unit_vec(want_toward.x - want_tip.x, want_toward.y - want_tip.y, &v);
    return near_pt(u, v, 1e-9);
}

// One row per kind: the points, and the parts worked out by hand with the
// default settings (arrow 3, text 8, offsets 2).
TEST(DimLayout, EachKindGivesItsHandComputedParts) {
    // The text stands 2.4 off its line. For an angle this is added to the arc radius: radius 5
    // puts the text at distance 7.4 from the vertex, and c45, the sine and cosine of 45 degrees,
    // splits that into x and y.
    const double gap = 0.3 * 8.0;
    const double c45 = std::sqrt(0.5);
    // The first row by hand: the extension lines start 2 above the origins and pass the dimension
    // line at y = 10 by 2, so they run from y = 2 to 12. The span of 9 is short, so the line grows
    // by two arrow lengths, 6, at both ends, from x = -6 to 15, and the arrow bodies lie outside
    // the span. The text sits over the middle, x = 4.5.
    struct Case {
        const char* what;
        int kind;
        std::vector<DPT> pts;
        // Lines and arrows are listed in the order the layout must produce them, since they are
        // compared by index. In the leader rows the landing is one arrow length, 3: with the text
        // at x = 20 it starts at 17, and with the text at -20 it starts at -23.
        std::vector<Seg> lines;
        std::vector<Arrow> arrows;
        int arc_dir;  // 0: no arc
        // The arc's radius is the distance from the vertex to the fourth point: (-3, -4) gives 5,
        // so the arc runs from (5, 0) to (0, 5). Legs picked at 10 are drawn inwards to 3, which
        // is 2 inside the arc; legs picked at 2 are drawn outwards to 6, which is 2 beyond an arc
        // of radius 4.
        DIM_ARC arc;
        DPT text_pos;
        double text_angle;
        uint32_t align;
        // A length in drawing units, or radians for an angle. A leader measures nothing and gives
        // 0.
        double value;
    } cases[] = {
        {"short horizontal: lengthened by 2a, arrows point in", DIM_HORZ, {{0, 0}, {9, 0}, {0, 10}},
         {{{0, 2}, {0, 12}}, {{9, 2}, {9, 12}}, {{-6, 10}, {15, 10}}},
         {{{0, 10}, {-6, 10}}, {{9, 10}, {15, 10}}}, 0, {}, {4.5, 10 + gap}, 0.0, 0, 9.0},
        {"horizontal with origins on both sides of its line", DIM_HORZ, {{0, 20}, {20, 0}, {5, 10}},
         {{{0, 18}, {0, 8}}, {{20, 2}, {20, 12}}, {{0, 10}, {20, 10}}},
         {{{0, 10}, {20, 10}}, {{20, 10}, {0, 10}}}, 0, {}, {10, 10 + gap}, 0.0, 0, 20.0},
        {"horizontal line through its second origin: no gaps", DIM_HORZ, {{0, -5}, {20, 0}, {20, 0}},
         {{{0, -5}, {0, 0}}, {{20, 0}, {20, 0}}, {{0, 0}, {20, 0}}},
         {{{0, 0}, {20, 0}}, {{20, 0}, {0, 0}}}, 0, {}, {10, gap}, 0.0, 0, 20.0},
        {"vertical reads upwards", DIM_VERT, {{0, 0}, {0, 20}, {10, 5}},
         {{{2, 0}, {12, 0}}, {{2, 20}, {12, 20}}, {{10, 0}, {10, 20}}},
         {{{10, 0}, {10, 20}}, {{10, 20}, {10, 0}}}, 0, {}, {10 - gap, 10}, kPi / 2, 0, 20.0},
        {"aligned drawn right to left reads left to right", DIM_ALIGN, {{20, 0}, {0, 0}, {0, 10}},
         {{{20, 2}, {20, 12}}, {{0, 2}, {0, 12}}, {{20, 10}, {0, 10}}},
         {{{20, 10}, {0, 10}}, {{0, 10}, {20, 10}}}, 0, {}, {10, 10 + gap}, 0.0, 0, 20.0},
        {"aligned vertical downwards reads at -90 degrees", DIM_ALIGN, {{0, 20}, {0, 0}, {-10, 0}},
         {{{-2, 20}, {-12, 20}}, {{-2, 0}, {-12, 0}}, {{-10, 20}, {-10, 0}}},
         {{{-10, 20}, {-10, 0}}, {{-10, 0}, {-10, 20}}}, 0, {}, {-10 + gap, 10}, -kPi / 2, 0, 20.0},
        {"angle with P3 in the larger angle arcs the smaller", DIM_ANGLE, {{0, 0}, {10, 0}, {0, 10}, {-3, -4}},
         {{{10, 0}, {3, 0}}, {{0, 10}, {0, 3}}},
         {{{5, 0}, {5, 3}}, {{0, 5}, {3, 5}}}, ET_ARC_CCW, {{5, 0}, {0, 5}, {0, 0}},
         {7.4 * c45, 7.4 * c45}, -kPi / 4, 0, kPi / 2},
        {"clockwise angle, legs inside the arc", DIM_ANGLE, {{0, 0}, {0, 2}, {2, 0}, {4, 0}},
         {{{0, 2}, {0, 6}}, {{2, 0}, {6, 0}}},
         {{{0, 4}, {3, 4}}, {{4, 0}, {4, 3}}}, ET_ARC_CW, {{0, 4}, {4, 0}, {0, 0}},
         {6.4 * c45, 6.4 * c45}, -kPi / 4, 0, kPi / 2},
        {"radius with the text point outside", DIM_RADIUS, {{0, 0}, {5, 0}, {10, 0}},
         {{{0, 0}, {10, 0}}}, {{{5, 0}, {10, 0}}}, 0, {}, {10, gap}, 0.0, 0, 5.0},
        {"radius with the text point inside", DIM_RADIUS, {{0, 0}, {-5, 0}, {-2, 0}},
         {{{-5, 0}, {-2, 0}}}, {{{-5, 0}, {-2, 0}}}, 0, {}, {-2, gap}, 0.0, 0, 5.0},
        {"diameter outside: a line through both arrows", DIM_DIAMETER, {{-5, 0}, {5, 0}, {10, 0}},
         {{{-11, 0}, {10, 0}}}, {{{-5, 0}, {-11, 0}}, {{5, 0}, {10, 0}}}, 0, {}, {10, gap}, 0.0, 0, 10.0},
        {"diameter inside: one arrow", DIM_DIAMETER, {{-5, 0}, {5, 0}, {1, 0}},
         {{{5, 0}, {1, 0}}}, {{{5, 0}, {1, 0}}}, 0, {}, {1, gap}, 0.0, 0, 10.0},
        {"leader with a landing from the left", DIM_LEADER, {{0, 0}, {10, 10}, {20, 15}},
         {{{0, 0}, {10, 10}}, {{10, 10}, {17, 15}}, {{17, 15}, {20, 15}}},
         {{{0, 0}, {10, 10}}}, 0, {}, {20, 15}, 0.0, 1, 0.0},
        {"leader to the left still lands from the left", DIM_LEADER, {{0, 0}, {-10, 10}, {-20, 15}},
         {{{0, 0}, {-10, 10}}, {{-10, 10}, {-23, 15}}, {{-23, 15}, {-20, 15}}},
         {{{0, 0}, {-10, 10}}}, 0, {}, {-20, 15}, 0.0, 1, 0.0},
        {"leader with a level second segment has no landing", DIM_LEADER, {{0, 0}, {10, 10}, {20, 10}},
         {{{0, 0}, {10, 10}}, {{10, 10}, {20, 10}}}, {{{0, 0}, {10, 10}}}, 0, {}, {20, 10}, 0.0, 1, 0.0},
        {"leader of one slanted segment gets a landing", DIM_LEADER, {{0, 0}, {10, 10}, {10, 10}},
         {{{0, 0}, {7, 10}}, {{7, 10}, {10, 10}}}, {{{0, 0}, {7, 10}}}, 0, {}, {10, 10}, 0.0, 1, 0.0},
        {"leader of one level segment", DIM_LEADER, {{0, 0}, {10, 0}, {10, 0}},
         {{{0, 0}, {10, 0}}}, {{{0, 0}, {10, 0}}}, 0, {}, {10, 0}, 0.0, 1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The kinds take three or four points but the array has four, so the ones a row does not
        // give stay (0, 0).
        DPT pts[4] = {};
        for (size_t i = 0; i < c.pts.size(); ++i) pts[i] = c.pts[i];
        DIM_LAYOUT l;
        dim_reset(&l);
        ASSERT_EQ(layout_dimension(&l, c.kind, pts), c.kind);
        // The count is asserted, not just expected, because the loop below runs to l.line_count
        // and would read past the end of c.lines if the layout made more. The arrow count is
        // treated the same way.
        ASSERT_EQ(l.line_count, static_cast<int>(c.lines.size()));
        for (int i = 0; i < l.line_count; ++i) {
            EXPECT_TRUE(near_pt(l.lines[i].sp, c.lines[i].a)) << "line " << i;
            EXPECT_TRUE(near_pt(l.lines[i].ep, c.lines[i].b)) << "line " << i;
        }
        ASSERT_EQ(l.arrow_count, static_cast<int>(c.arrows.size()));
        for (int i = 0; i < l.arrow_count; ++i)
            EXPECT_TRUE(same_dir(l.arrows[i].tip, l.arrows[i].toward, c.arrows[i].tip, c.arrows[i].toward))
                << "arrow " << i;
        EXPECT_EQ(l.arc_count, c.arc_dir ? 1 : 0);
        // The arc's direction and points are compared only for rows that expect an arc; for the
        // others a count of 0 is enough.
        if (c.arc_dir) {
            EXPECT_EQ(l.arc_dir, c.arc_dir);
            EXPECT_TRUE(near_pt(l.arcs[0].sp, c.arc.sp));
            EXPECT_TRUE(near_pt(l.arcs[0].ep, c.arc.ep));
            EXPECT_TRUE(near_pt(l.arcs[0].cp, c.arc.cp));
        }
        EXPECT_TRUE(near_pt(l.text_pos, c.text_pos));
        EXPECT_NEAR(l.text_angle, c.text_angle, 1e-12);
        EXPECT_EQ(l.text_align, c.align);
        EXPECT_NEAR(l.value, c.value, 1e-12);
    }
}

// layout_dimension accepts a command id in place of a kind and returns the kind it used: 34021
// gives 1 and 34029 gives 7. Both calls get the same points, so their part counts and text points
// must agree.
TEST(DimLayout, CommandIdsAreAliasesOfTheKinds) {
    const DPT pts[4] = {{0, 0}, {10, 0}, {0, 10}, {5, 5}};
    const int ids[][2] = {{34021, 1}, {34022, 2}, {34023, 3}, {34024, 4}, {34025, 5}, {34026, 6}, {34029, 7}};
    for (const auto& id : ids) {
        DIM_LAYOUT a, b;
        dim_reset(&a);
        dim_reset(&b);
        EXPECT_EQ(layout_dimension(&a, id[0], pts), id[1]);
        layout_dimension(&b, id[1], pts);
        EXPECT_EQ(a.line_count, b.line_count) << id[0];
        EXPECT_EQ(a.arrow_count, b.arrow_count) << id[0];
        EXPECT_TRUE(near_pt(a.text_pos, b.text_pos)) << id[0];
    }
    // Values next to the accepted ones: 0 and 8 lie around the kinds, 34027 and 34028 in the gap
    // between 34026 and 34029, and 34030 past the end. They must return 0 and leave the layout as
    // empty as dim_reset made it.
    for (int other : {0, 8, 34027, 34028, 34030}) {
        DIM_LAYOUT l;
        dim_reset(&l);
        EXPECT_EQ(layout_dimension(&l, other, pts), 0) << other;
        EXPECT_EQ(l.line_count + l.arrow_count + l.arc_count, 0) << other;
    }
}

// Every coordinate of every part.
std::vector<double> part_coords(const DIMENSION* d) {
    std::vector<double> v;
    for (const ENODE* e = d->parts.first; e; e = e->next) {
        // Straight lines give their cp as well as arcs, so that field has to be finite for them
        // too.
        if (e->type == ET_LINE || e->type == ET_ARC_CW || e->type == ET_ARC_CCW) {
            const SNODE* s = as_seg(e);
            for (double x : {s->sp.x, s->sp.y, s->ep.x, s->ep.y, s->cp.x, s->cp.y}) v.push_back(x);
        } else if (e->type == ET_PLINE) {
            // A polyline, such as an arrow triangle, keeps its segments in a list of its own, so
            // the coordinates are one level further down.
            for (const ENODE* s = as_pline(e)->segs.first; s; s = s->next)
                for (double x : {as_seg(s)->sp.x, as_seg(s)->sp.y, as_seg(s)->ep.x, as_seg(s)->ep.y}) v.push_back(x);
        } else if (e->type == ET_INSERT) {
            v.push_back(as_insert(e)->x);
            v.push_back(as_insert(e)->y);
            v.push_back(as_insert(e)->angle);
        }
    }
    // The box is taken last. It is stored as float, but widening to double keeps a NaN or an
    // infinity, so the caller's isfinite test still sees it.
    for (float b : d->box) v.push_back(b);
    return v;
}

using DimBuild = DimCmd;

// A dimension's ends of the dimension line coincide (picked from a vertical
// line, or points typed twice): the parts stay finite.
TEST_F(DimBuild, CoincidingPointsGiveNoNan) {
    // These points leave a direction with length zero, where scaling to a unit vector would divide
    // by zero. For DIM_HORZ both origins have x = 5, so the dimension line has no length; the
    // second DIM_ALIGN row has proper origins 5 apart, but its third point lies on the second one,
    // so the offset is zero.
    struct Case {
        int kind;
        std::vector<DPT> pts;
    } cases[] = {
        {DIM_HORZ, {{5, 0}, {5, 10}, {5, 20}}},   {DIM_VERT, {{0, 5}, {10, 5}, {20, 5}}},
        {DIM_ALIGN, {{1, 1}, {1, 1}, {1, 1}}},    {DIM_ALIGN, {{0, 0}, {3, 4}, {3, 4}}},
        {DIM_ANGLE, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}}, {DIM_RADIUS, {{2, 2}, {2, 2}, {2, 2}}},
        {DIM_DIAMETER, {{2, 2}, {2, 2}, {2, 2}}}, {DIM_LEADER, {{1, 1}, {1, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        DPT pts[4] = {};
        for (size_t i = 0; i < c.pts.size(); ++i) pts[i] = c.pts[i];
        // With no list given the record belongs to the test, which frees it at the end of the
        // round. A leader has no default text, so it gets "X" to have its text part built as well.
        DIMENSION* d = new_dimension(nullptr, c.kind, pts, c.kind == DIM_LEADER ? "X" : nullptr);
        ASSERT_NE(d, nullptr);
        for (double x : part_coords(d)) EXPECT_TRUE(std::isfinite(x)) << "kind " << c.kind;
        free_enode(d);
    }
}

// The record and its parts after new_dimension: the flag word, the default
// text, the parts in order on layer "*B" in colour 254, the arrow triangle
// and the text centred on its point.
TEST_F(DimBuild, HorizontalDimensionHasItsPartsInOrder) {
    // A current colour other than 254 shows that the record takes the current colour while its
    // parts do not.
    cur_color = 5;
    const DPT pts[3] = {{0, 0}, {9, 0}, {0, 10}};
    DIMENSION* d = new_dimension(&draw_list, DIM_HORZ, pts, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(draw_list.last, d);
    EXPECT_EQ(d->type, ET_DIMENSION);
    // The kind sits from bit 16 upwards, so DIM_HORZ, which is 1, accounts for 0x010000 of this
    // word.
    EXPECT_EQ(d->flags, 0x010100u);
    EXPECT_EQ(d->color, 5);
    EXPECT_EQ(d->ltype, 0);
    ASSERT_NE(d->text, nullptr);
    EXPECT_STREQ(d->text, "9.0");
    std::vector<int> types;
    for (const ENODE* e = d->parts.first; e; e = e->next) {
        types.push_back(e->type);
        EXPECT_EQ(e->layer, find_layer("*B"));
        EXPECT_EQ(e->color, 254);
        EXPECT_EQ(e->ltype, 0);
        EXPECT_EQ(e->width, 0.0f);
    }
    // Two extension lines, the dimension line, two arrows, then one insert for each of the
    // characters "9", "." and "0". The pointer steps below rely on this order.
    EXPECT_EQ(types, (std::vector<int>{ET_LINE, ET_LINE, ET_LINE, ET_PLINE, ET_PLINE, ET_INSERT, ET_INSERT, ET_INSERT}));
    // The first arrow: tip (0, 10), body toward (-6, 10), half width 0.5.
    const PNODE* arrow = as_pline(d->parts.first->next->next->next);
    EXPECT_EQ(arrow->fill, -2);
    EXPECT_NE(arrow->flags & 0x200u, 0u);
    std::vector<DPT> corners;
    for (const ENODE* s = arrow->segs.first; s; s = s->next) corners.push_back(as_seg(s)->ep);
    // The triangle is closed: three segments start at the tip and the last one ends there again.
    // With arrow length 3 the base lies at x = -3, and the half width puts its corners at y = 9.5
    // and 10.5.
    ASSERT_EQ(corners.size(), 3u);
    EXPECT_TRUE(near_pt(arrow->sp, {0, 10}));
    EXPECT_TRUE(near_pt(corners[0], {-3, 9.5}));
    EXPECT_TRUE(near_pt(corners[1], {-3, 10.5}));
    EXPECT_TRUE(near_pt(corners[2], {0, 10}));
    // The text is centred on (4.5, 12.4) at the dimension text size.
    EHEAD alone;
    // The same text is laid out alone to learn its width and where its first glyph starts. The
    // difference between the two first glyphs is how far the string was shifted; half the width
    // added to it must give 4.5, the middle of 0 and 9. The height is 10 + 2.4. The helper list
    // can go once both numbers are copied.
    ehead_init(&alone);
    dim_text_to_list(&alone, "9.0");
    const double width = text_end_x(&alone);
    const double first_x = as_insert(alone.first)->x;
    ehead_free(&alone);
    const INSERT* first = as_insert(d->parts.last->prev->prev);
    EXPECT_NEAR(first->x - first_x + width / 2.0, 4.5, 1e-6);
    EXPECT_NEAR(first->y, 12.4, 1e-6);
    EXPECT_FLOAT_EQ(first->yscale, 8.0f);
    // Its box covers the parts.
    EXPECT_LE(d->box[0], -6.0f);
    EXPECT_GE(d->box[2], 15.0f);
}

// The default texts: decimals of lengths and angles, the radius and
// diameter prefixes, and none for a leader.
TEST_F(DimBuild, DefaultTextsFollowTheKindAndDecimals) {
    // The digit settings are upper limits: with 2 digits 12.5 stays "12.5", but one decimal is
    // kept, so 12 becomes "12.0". The last digit is rounded, 1.23456 to "1.235" with 3 digits.
    // Angles are written in degrees: the leg to (-10, 1) stands at 180 - 5.71 = 174.29, which is
    // "174.3" with 1 digit.
    struct Case {
        int kind;
        std::vector<DPT> pts;
        int len_dig, ang_dig;
        // The diameter text is written as two adjoining literals because a hex escape runs on over
        // following hex digits: joined, \x58 would swallow the 10 of "10.0".
        std::string text;
    } cases[] = {
        {DIM_HORZ, {{0, 0}, {12.5, 3}, {0, 10}}, 2, 3, "12.5"},
        {DIM_HORZ, {{0, 0}, {12, 3}, {0, 10}}, 2, 3, "12.0"},
        {DIM_VERT, {{0, 0}, {1, 1.23456}, {5, 0}}, 3, 3, "1.235"},
        {DIM_ALIGN, {{0, 0}, {3, 4}, {3, 4}}, 2, 3, "5.0"},
        {DIM_ANGLE, {{0, 0}, {10, 0}, {10, 10}, {5, 0}}, 2, 3, "45.0"},
        {DIM_ANGLE, {{0, 0}, {10, 0}, {-10, 1}, {5, 0}}, 2, 1, "174.3"},
        {DIM_RADIUS, {{0, 0}, {5, 0}, {10, 0}}, 2, 3, "R5.0"},
        {DIM_DIAMETER, {{-5, 0}, {5, 0}, {10, 0}}, 2, 3, "\xA3\x58" "10.0"},
    };
    for (const Case& c : cases) {
        cfg_dim_dig_of_len = c.len_dig;
        cfg_dim_dig_of_ang = c.ang_dig;
        DPT pts[4] = {};
        for (size_t i = 0; i < c.pts.size(); ++i) pts[i] = c.pts[i];
        DIMENSION* d = new_dimension(nullptr, c.kind, pts, nullptr);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->text, nullptr) << c.kind;
        EXPECT_EQ(std::string(d->text), c.text) << c.kind;
        free_enode(d);
    }
    const DPT lp[3] = {{0, 0}, {5, 5}, {9, 5}};
    DIMENSION* leader = new_dimension(nullptr, DIM_LEADER, lp, nullptr);
    EXPECT_EQ(leader->text, nullptr);
    // No text also means no character inserts among the parts, just the leader's lines and arrow.
    for (const ENODE* e = leader->parts.first; e; e = e->next) EXPECT_NE(e->type, ET_INSERT);
    free_enode(leader);
}

// The radius and diameter lines run on under their centred text by half its
// width.
TEST_F(DimBuild, RadialLineRunsUnderTheText) {
    for (int kind : {DIM_RADIUS, DIM_DIAMETER}) {
        // The first point is the centre for a radius and the opposite end for a diameter. The text
        // point x = 10 lies outside the circle in both cases, so the line runs outwards and must
        // end at 10 plus half the text width.
        const DPT pts[3] = {{kind == DIM_RADIUS ? 0.0 : -5.0, 0}, {5, 0}, {10, 0}};
        DIMENSION* d = new_dimension(nullptr, kind, pts, "R5");
        EHEAD alone;
        ehead_init(&alone);
        dim_text_to_list(&alone, "R5");
        const double width = text_end_x(&alone);
        ehead_free(&alone);
        // With a width of 0 the check below would also accept a line that stops at the text point,
        // so the width has to be positive for it to mean something.
        ASSERT_GT(width, 0.0);
        ASSERT_EQ(d->parts.first->type, ET_LINE);
        EXPECT_NEAR(as_seg(d->parts.first)->ep.x, 10.0 + width / 2.0, 1e-9) << kind;
        free_enode(d);
    }
}

// Switches GB mode on for as long as the object lives. An empty gb2.dat in the loaded folder is
// enough, and it is closed before Load looks there. The destructor clears the switch, so the mode
// does not reach later tests even when an assertion leaves the test early.
struct GbModeOn {
    QTemporaryDir dir;
    GbModeOn() {
        std::FILE* f = std::fopen((dir.path().toStdString() + "/gb2.dat").c_str(), "wb");
        if (f) std::fclose(f);
        gb_big5_switch.Load(dir.path().toStdString());
    }
    ~GbModeOn() { gb_big5_switch.Clear(); }
};

// In GB mode the diameter sign is the GB2312 code of the Big5 phi.
TEST_F(DimBuild, DiameterSignFollowsGbMode) {
    // The sign is exactly two bytes with no terminating zero, which is why the strings below are
    // built with an explicit length.
    char sign[2];
    dim_diameter_sign(sign);
    EXPECT_EQ(std::string(sign, 2), "\xA3\x58");
    GbModeOn gb;
    ASSERT_EQ(gb_big5_switch.IsOn(), 1);
    dim_diameter_sign(sign);
    EXPECT_EQ(std::string(sign, 2), "\xA6\xB5");
    const DPT pts[3] = {{-5, 0}, {5, 0}, {10, 0}};
    DIMENSION* d = new_dimension(nullptr, DIM_DIAMETER, pts, nullptr);
    EXPECT_EQ(std::string(d->text), "\xA6\xB5" "10.0");
    free_enode(d);
}

// dimension_value works from the flag word and the points alone; the records here have no parts
// and no text. It gives an angle in degrees, unlike the layout's radians: from the vertex (1, 1)
// the legs to (2, 1) and (1, 0) give 90. Horizontal and vertical take the distance along one axis,
// so (1, 1) and (-4, 9) give 5 and 8.
TEST(DimValue, MeasuresByKind) {
    struct Case {
        int kind;
        std::vector<DPT> pts;
        double value;
    } cases[] = {
        {DIM_HORZ, {{1, 1}, {-4, 9}, {0, 0}}, 5},     {DIM_VERT, {{1, 1}, {-4, 9}, {0, 0}}, 8},
        {DIM_ALIGN, {{0, 0}, {3, 4}, {0, 0}}, 5},     {DIM_RADIUS, {{0, 0}, {0, -2}, {9, 9}}, 2},
        {DIM_DIAMETER, {{0, 0}, {6, 8}, {9, 9}}, 10}, {DIM_ANGLE, {{1, 1}, {2, 1}, {1, 0}, {0, 0}}, 90},
        {DIM_LEADER, {{0, 0}, {6, 8}, {9, 9}}, 0},
    };
    for (const Case& c : cases) {
        DIMENSION d{};
        d.type = ET_DIMENSION;
        d.flags = static_cast<uint32_t>(c.kind) << 16;
        for (size_t i = 0; i < c.pts.size(); ++i) d.pts[i] = c.pts[i];
        // Starting at -1 shows that the leader's 0 is really written and not just left over.
        double out = -1;
        dimension_value(&d, &out);
        EXPECT_NEAR(out, c.value, 1e-9) << c.kind;
    }
}

// Transforms go through the drawing model's hook: a rotation measures the
// text again and rebuilds the parts; a move keeps a typed text.
TEST_F(DimBuild, RotationMeasuresAgainAndMoveKeepsTypedText) {
    const DPT pts[3] = {{0, 0}, {10, 0}, {0, 10}};
    DIMENSION* d = new_dimension(&draw_list, DIM_HORZ, pts, "ABC");
    XFORM move;
    xform_identity(&move);
    // The parts must move with the points: the third point goes from (0, 10) to (5, 17), and the
    // first extension line, which starts 2 above its origin, from (0, 2) to (5, 9).
    xform_translate(5, 7, &move);
    xform_dimension(d, &move, 0);
    EXPECT_STREQ(d->text, "ABC");
    EXPECT_TRUE(near_pt(d->pts[2], {5, 17}));
    EXPECT_TRUE(near_pt(as_seg(d->parts.first)->sp, {5, 9}));

    XFORM turn;
    xform_identity(&turn);
    // After a turn of 30 degrees the origins, 10 apart, are 10 * cos 30 = 8.66 apart in x, which
    // is what a horizontal dimension measures. The typed "ABC" gives way to that number.
    xform_rotate(kPi / 6, &turn);
    xform_dimension(d, &turn, 0);
    ASSERT_NE(d->text, nullptr);
    char want[32];
    format_real(want, sizeof want, 2, std::fabs(d->pts[1].x - d->pts[0].x));
    EXPECT_STREQ(d->text, want);
    EXPECT_STREQ(d->text, "8.66");
    // The first extension line is rebuilt vertical from the new first origin.
    const SNODE* ext1 = as_seg(d->parts.first);
    EXPECT_NEAR(ext1->sp.x, d->pts[0].x, 1e-9);
    EXPECT_NEAR(ext1->ep.x, d->pts[0].x, 1e-9);
    // Four inserts for "8.66" show that the old three characters were replaced and not added to.
    int chars = 0;
    for (const ENODE* e = d->parts.first; e; e = e->next) chars += e->type == ET_INSERT;
    EXPECT_EQ(chars, 4);
}

// --- the commands ------------------------------------------------------------------------

DIMENSION* last_dim() {
    // Searches from the end of the drawing, so the newest dimension is found even when other
    // entities follow it. Gives null when there is none, which the callers that assert on it rely
    // on.
    for (ENODE* e = draw_list.last; e; e = e->prev)
        if (e->type == ET_DIMENSION) return as_dim(e);
    return nullptr;
}

// A horizontal dimension picked from a circle measures its diameter; the
// dimension line starts through the circle's right end and then follows the
// cursor's height.
TEST_F(DimCmd, HorizontalPickedOnACircleMeasuresItsDiameter) {
    new_circle(&draw_list, DPT{0, 0}, 5);
    CmdDriver d;
    ASSERT_EQ(d.start(ID_DIM_HORZ), 0);
    // An empty line in place of the first origin switches to picking an entity. The one click on
    // the circle then supplies both origins, so the command goes straight to step 2.
    d.enter("");
    d.click(0, 5);
    EXPECT_EQ(cmd_step, 2);
    EXPECT_TRUE(near_pt(dim_pts[0], {-5, 0}));
    EXPECT_TRUE(near_pt(dim_pts[1], {5, 0}));
    EXPECT_TRUE(near_pt(dim_pts[2], {5, 0}));
    EXPECT_STREQ(dim_text_buf, "10.0");
    // For a horizontal dimension the typed x has no effect: the third point keeps x = 5 from the
    // second origin and takes just y = 12.
    d.enter("3,12");
    DIMENSION* dim = last_dim();
    ASSERT_NE(dim, nullptr);
    EXPECT_EQ(dim_kind(dim), DIM_HORZ);
    EXPECT_STREQ(dim->text, "10.0");
    EXPECT_TRUE(near_pt(dim->pts[2], {5, 12}, 1e-6));
    EXPECT_EQ(cur_cmd, ID_DIM_HORZ);  // repeats
    EXPECT_EQ(draw_list.first->flags & (EF_PICK | EF_PICK2), 0u);
}

// A typed text replaces the number of that dimension only; a text typed for
// an origin beeps.
TEST_F(DimCmd, TypedTextReplacesTheNumberOfOneDimension) {
    CmdDriver d;
    d.start(ID_DIM_ALIGN);
    // At the first origin "abc" is no point, so the command beeps and stays at step 0. The same
    // kind of input after both origins, "ABC" below, is taken as the text.
    d.enter("abc");
    EXPECT_EQ(d.messages().beeps.size(), 1u);
    EXPECT_EQ(cmd_step, 0);
    d.enter("0,0");
    d.enter("0,20");
    d.enter("ABC");
    // The point is carried onto the perpendicular through the second origin: (10, 10) lies 10 to
    // the right of the line from (0, 0) to (0, 20), so (10, 20) is stored.
    d.enter("10,10");
    ASSERT_EQ(draw_list.no, 1);
    EXPECT_STREQ(last_dim()->text, "ABC");
    EXPECT_TRUE(near_pt(last_dim()->pts[2], {10, 20}, 1e-6));
    d.enter("0,-20");
    d.enter("30,-20");
    d.enter("10,-10");
    ASSERT_EQ(draw_list.no, 2);
    EXPECT_STREQ(last_dim()->text, "30.0");
    EXPECT_EQ(dim_kind(last_dim()), DIM_ALIGN);
}

// Radius and diameter: the typed number carries its prefix; the text point
// takes P1 on the circle toward it.
TEST_F(DimCmd, RadiusAndDiameterCarryTheirSign) {
    struct Case {
        int id;
        const char* typed;
        std::string text;
        DPT p0, p1;
    } cases[] = {
        {ID_DIM_RAD, "5", "R5", {10, 0}, {10, 4}},
        {ID_DIM_RAD, "", "R4.0", {10, 0}, {10, 4}},
        {ID_DIM_DIA, "10", "\xA3\x58" "10", {10, -4}, {10, 4}},
        {ID_DIM_DIA, "", "\xA3\x58" "8.0", {10, -4}, {10, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ehead_free(&draw_list);
        // The upper half of a circle of radius 4 around (10, 0). The text point (10, 10) lies
        // straight above the centre, so P1 is (10, 4), and the diameter's other end is opposite at
        // (10, -4).
        new_arc(&draw_list, ET_ARC_CCW, DPT{14, 0}, DPT{6, 0}, DPT{10, 0});
        CmdDriver d;
        d.start(c.id);
        d.click(10, 4);
        EXPECT_EQ(cmd_step, 1);
        // Rows without typed text send nothing here, so the measured value stays. A typed number
        // wins over the measurement: "5" gives "R5" although the radius is 4.
        if (*c.typed) d.enter(c.typed);
        d.enter("10,10");
        DIMENSION* dim = last_dim();
        ASSERT_NE(dim, nullptr);
        EXPECT_EQ(std::string(dim->text), c.text);
        EXPECT_TRUE(near_pt(dim->pts[0], c.p0, 1e-6));
        EXPECT_TRUE(near_pt(dim->pts[1], c.p1, 1e-6));
        EXPECT_TRUE(near_pt(dim->pts[2], {10, 10}, 1e-6));
        d.esc();
    }
}

// Baseline dimensions step down by the base height, always down, from the
// base's first origin; continued ones start at the last end on the same
// line.
TEST_F(DimCmd, BaselineStepsDownAndContinuedChains) {
    const DPT base_pts[3] = {{0, 0}, {10, 0}, {10, 20}};
    new_dimension(&draw_list, DIM_HORZ, base_pts, nullptr);
    CmdDriver d;
    d.start(ID_DIM_BASE);
    // The base line is at y = 20 and the step is 10, so the new lines lie at y = 10 and 0. The
    // typed points give the second origins; their own heights, 0 and 5, do not move the lines.
    d.enter("30,0");
    d.enter("40,5");
    ASSERT_EQ(draw_list.no, 3);
    const DIMENSION* b1 = as_dim(draw_list.first->next);
    const DIMENSION* b2 = as_dim(draw_list.last);
    EXPECT_TRUE(near_pt(b1->pts[0], {0, 0}));
    EXPECT_TRUE(near_pt(b1->pts[2], {30, 10}));
    EXPECT_STREQ(b1->text, "30.0");
    EXPECT_TRUE(near_pt(b2->pts[0], {0, 0}));
    EXPECT_TRUE(near_pt(b2->pts[2], {40, 0}));
    EXPECT_STREQ(b2->text, "40.0");
    d.enter();
    EXPECT_EQ(cur_cmd, 0);

    // The chain starts from the newest dimension, whose second origin is (40, 5) and whose line is
    // at y = 0. The texts are the gaps between neighbours: 55 - 40 = 15, then 60 - 55 = 5.
    d.start(ID_DIM_CONT);
    d.enter("55,0");
    d.enter("60,0");
    ASSERT_EQ(draw_list.no, 5);
    const DIMENSION* c1 = as_dim(draw_list.last->prev);
    const DIMENSION* c2 = as_dim(draw_list.last);
    EXPECT_TRUE(near_pt(c1->pts[0], {40, 5}));
    EXPECT_TRUE(near_pt(c1->pts[2], {40, 0}));
    EXPECT_STREQ(c1->text, "15.0");
    EXPECT_TRUE(near_pt(c2->pts[0], {55, 0}));
    EXPECT_STREQ(c2->text, "5.0");
}

// The base is the last dimension of kinds 1-4 on a shown layer; none gives
// message 2643 with a beep and the command ends.
TEST_F(DimCmd, BaselineWithoutBaseBeepsAndEnds) {
    const DPT lin[3] = {{0, 0}, {10, 0}, {10, 20}};
    const DPT rad[3] = {{0, 0}, {5, 0}, {10, 0}};
    struct Case {
        const char* what;
        bool linear_hidden;
        bool found;
    } cases[] = {{"radius only after a hidden linear", true, false}, {"shown linear before a radius", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ehead_free(&draw_list);
        DIMENSION* l = new_dimension(&draw_list, DIM_HORZ, lin, nullptr);
        l->layer = 1;
        set_layer_state(1, c.linear_hidden ? 0 : 1);
        // The radius and the leader come after the linear dimension in both rows, so the search
        // has to pass over them. Whether it then finds a base depends on the layer of the linear
        // one.
        new_dimension(&draw_list, DIM_RADIUS, rad, nullptr);
        new_dimension(&draw_list, DIM_LEADER, rad, "X");
        EXPECT_EQ(find_last_dimension(&draw_list), c.found ? l : nullptr);
        CmdDriver d;
        // Emptied so that the count below covers this row's start of the command and no earlier
        // beep.
        d.messages().clear();
        d.start(ID_DIM_BASE);
        EXPECT_EQ(d.messages().beeps.size(), c.found ? 0u : 1u);
        EXPECT_EQ(cur_cmd, c.found ? ID_DIM_BASE : 0);
        bool shown = false;
        for (const std::string& line : d.prompts()) shown |= line.find(b5("無法找到尺寸基準線")) != std::string::npos;
        EXPECT_EQ(shown, !c.found);
        d.esc();
        // The layer state is global and has to be put back, or later users of layer 1 would find
        // it hidden.
        set_layer_state(1, 1);
    }
}

// Angles: two parallel lines give message 2647 and the second line is asked
// for again; a crossing line gives the vertex and the far ends.
TEST_F(DimCmd, AngleFromTwoLines) {
    new_line(&draw_list, DPT{0, 0}, DPT{20, 0});
    new_line(&draw_list, DPT{0, 10}, DPT{20, 10});
    new_line(&draw_list, DPT{2, 2}, DPT{10, 10});
    CmdDriver d;
    d.start(ID_DIM_ANGULAR);
    d.click(15, 0);
    EXPECT_EQ(cmd_step, 5);
    // Parallel lines have no crossing and so no vertex. The command keeps the first line and stays
    // at step 5, so one more click is enough.
    d.click(15, 10);
    EXPECT_EQ(d.messages().beeps.size(), 1u);
    EXPECT_EQ(cmd_step, 5);
    // The third line starts at (2, 2), so the vertex (0, 0) is found on its extension. The legs
    // run to the ends farther from the vertex, (20, 0) and (10, 10), which gives 45 degrees.
    d.click(6, 6);
    EXPECT_EQ(cmd_step, 4);
    EXPECT_TRUE(near_pt(dim_pts[0], {0, 0}, 1e-9));
    EXPECT_TRUE(near_pt(dim_pts[1], {20, 0}));
    EXPECT_TRUE(near_pt(dim_pts[2], {10, 10}));
    EXPECT_STREQ(dim_text_buf, "45.0");
    d.enter("8,1");
    DIMENSION* dim = last_dim();
    ASSERT_NE(dim, nullptr);
    EXPECT_EQ(dim_kind(dim), DIM_ANGLE);
    EXPECT_TRUE(near_pt(dim->pts[3], {8, 1}, 1e-6));
    EXPECT_STREQ(dim->text, "45.0");
}

// An arc of more than a half turn is dimensioned by the smaller angle.
TEST_F(DimCmd, AngleOfAnArcTakesTheSmallerAngle) {
    new_arc(&draw_list, ET_ARC_CCW, DPT{10, 0}, DPT{0, -10}, DPT{0, 0});  // 270 degrees
    CmdDriver d;
    d.start(ID_DIM_ANGULAR);
    d.click(-10, 0);
    EXPECT_EQ(cmd_step, 4);
    EXPECT_STREQ(dim_text_buf, "90.0");
    d.enter("20,20");
    ASSERT_NE(last_dim(), nullptr);
    // The layout is worked out again from the stored points, which shows that they alone lead to
    // the 90 degree arc. Its radius is the distance of the typed point (20, 20) from the centre.
    DIM_LAYOUT l;
    dim_reset(&l);
    layout_dimension(&l, DIM_ANGLE, last_dim()->pts);
    EXPECT_NEAR(l.value, kPi / 2, 1e-12);
    EXPECT_NEAR(pt_dist(l.arcs[0].sp, {0, 0}), pt_dist({20, 20}, {0, 0}), 1e-6);
}

// A leader is made with the typed text; an empty text makes none and ends
// the command.
TEST_F(DimCmd, LeaderNeedsItsText) {
    CmdDriver d;
    d.start(ID_DIM_LEADER);
    d.enter("0,0");
    d.enter("10,10");
    d.enter("20,15");
    // Once the three points are given, the next line is taken as text even when it reads like a
    // coordinate.
    d.enter("1,2");
    ASSERT_EQ(draw_list.no, 1);
    EXPECT_STREQ(last_dim()->text, "1,2");
    EXPECT_EQ(dim_kind(last_dim()), DIM_LEADER);
    EXPECT_EQ(cur_cmd, ID_DIM_LEADER);
    d.enter("0,0");
    d.enter("10,0");
    // An empty third point repeats the second one. The empty line after it is the text, and with
    // no text nothing is added to the drawing.
    d.enter("");  // no second segment
    EXPECT_TRUE(near_pt(dim_pts[2], {10, 0}, 1e-6));
    d.enter("");
    EXPECT_EQ(draw_list.no, 1);
    EXPECT_EQ(cur_cmd, 0);
}

// The exclusive-or previews leave nothing behind: after moves in each step
// and ESC the canvas is as after the same clicks and ESC without a move.
TEST_F(DimCmd, PreviewsEraseThemselves) {
    struct Case {
        int id;
        std::vector<DPT> clicks;
    } cases[] = {
        {ID_DIM_HORZ, {{0, 0}}},       {ID_DIM_HORZ, {{0, 0}, {20, 5}}}, {ID_DIM_VERT, {{0, 0}, {5, 20}}},
        {ID_DIM_ALIGN, {{0, 0}, {15, 15}}}, {ID_DIM_LEADER, {{0, 0}}},  {ID_DIM_LEADER, {{0, 0}, {10, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The same clicks and ESC without moves leave only the point
        // markers of the clicks.
        QImage still;
        {
            CmdDriver d;
            d.start(c.id);
            for (DPT p : c.clicks) d.click(p.x, p.y);
            d.esc();
            // A copy of the pixels is kept, since this driver ends with the block and the second
            // run draws on a new one.
            still = d.canvas().copy();
        }
        CmdDriver d;
        d.start(c.id);
        for (DPT p : c.clicks) d.click(p.x, p.y);
        d.move(12, 17);
        // The first move has to show something, or the equality at the end would also hold for a
        // command without a preview. The later moves must erase the preview before them by drawing
        // it a second time.
        EXPECT_NE(d.canvas(), still);
        d.move(-7, 22);
        d.move(30, -10);
        d.esc();
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(d.canvas(), still);
    }
}

// A view change in the middle of a dimension: the view scrolls (the command
// is suspended and takes its preview or rubber line off), is painted afresh
// and hands the command the repaint.  The canvas is then a full redraw, and
// the command goes on to the same dimension as without the interruption,
// leaving nothing behind on the screen.
TEST_F(DimCmd, SuspendAndRepaintMidCommandChangeNothing) {
    // No markers at the given points: they are no part of the drawing and a
    // full redraw does not show them.
    set_blip_mode_fn(+[] { return 0; });
    // Takes the marker setting back when the test is left, also by a failed ASSERT, which returns
    // from the middle of the function.
    struct Unhook {
        ~Unhook() { set_blip_mode_fn(nullptr); }
    } unhook;
    // Steps are typed texts ending with Enter, or "@x,y" for a click at a
    // drawing point.
    struct Case {
        const char* what;
        int id;
        std::vector<std::string> before;  // the steps before the interruption
        DPT cursor;                       // where the cursor rests meanwhile
        bool preview;                     // something follows the cursor there
        std::vector<std::string> after;
    } cases[] = {
        {"aligned, between the origins", ID_DIM_ALIGN, {"0,0"}, {15, 15}, true, {"20,10", "5,15"}},
        {"horizontal, placing the dimension line", ID_DIM_HORZ, {"0,0", "20,5"}, {10, 12}, true, {"10,12"}},
        {"angle, the rubber line from the vertex", ID_DIM_ANGULAR, {"", "0,0"}, {10, 3}, true, {"10,0", "0,10", "6,6"}},
        {"angle, the second leg", ID_DIM_ANGULAR, {"", "0,0", "10,0"}, {3, 10}, true, {"0,10", "6,6"}},
        {"radius, waiting for the pick", ID_DIM_RAD, {}, {10, 4}, false, {"@10,4", "10,10"}},
        {"diameter, placing the text", ID_DIM_DIA, {"@10,4"}, {12, 12}, true, {"10,10"}},
        {"leader, the text point", ID_DIM_LEADER, {"0,0", "10,10"}, {20, 12}, true, {"20,15", "NOTE"}},
    };
    // A step such as "@10,4" becomes a click, as needed to pick the arc; other steps are typed,
    // and an empty one is Enter alone. Both numbers must be read for the click to be made.
    auto step = [](CmdDriver& d, const std::string& s) {
        double x, y;
        if (!s.empty() && s[0] == '@' && std::sscanf(s.c_str() + 1, "%lf,%lf", &x, &y) == 2)
            d.click(x, y);
        else
            d.enter(s);
    };
    // Pixels of the canvas that differ from a full redraw of the drawing.
    auto off_full_redraw = [](const QImage& canvas) {
        // The comparison image has the canvas's size and format, so pixels can be compared
        // directly. It is drawn with the view in force at the call, so after a scroll it shows the
        // scrolled drawing.
        QImage full(canvas.size(), canvas.format());
        full.fill(to_qcolor(bg_color));
        Dc dc(&full, Dc::Canvas);
        redraw_all(&dc);
        int n = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) n += canvas.pixel(x, y) != full.pixel(x, y);
        return n;
    };
    // Holds copies of the result, because the drawing and the dimension in it are freed at the
    // start of the next run.
    struct Made {
        int kind;
        DPT pts[4];
        std::string text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Made> made;
        // The straight run comes first and is the reference, made[0]; the interrupted one is
        // made[1].
        for (const bool interrupted : {false, true}) {
            SCOPED_TRACE(interrupted ? "interrupted" : "straight");
            ehead_free(&draw_list);
            new_arc(&draw_list, ET_ARC_CCW, DPT{14, 0}, DPT{6, 0}, DPT{10, 0});
            // Set again for each run, since the interrupted one scrolls the view and the next run
            // must start from the same picture.
            set_view_window(-20, -20, 60, 40);
            CmdDriver d;
            d.canvas().fill(to_qcolor(bg_color));
            redraw_all(d.dc());
            ASSERT_EQ(d.start(c.id), 0);
            for (const std::string& s : c.before) step(d, s);
            d.move(c.cursor.x, c.cursor.y);
            const int at_step = cmd_step;
            if (interrupted) {
                // Before the interruption the canvas differs from a full redraw exactly when
                // something follows the cursor. The radius row, still waiting for its pick, must
                // show no difference.
                EXPECT_EQ(off_full_redraw(d.canvas()) > 0, c.preview);
                view_on_scrolled(40, -30, d.dc());
                EXPECT_EQ(cmd_suspended, SUSPEND_DONE);
                // The canvas is wiped after the command has been suspended and has taken its
                // preview off. Drawing the exclusive-or preview on a wiped canvas would show it
                // instead of erasing it.
                d.canvas().fill(to_qcolor(bg_color));
                view_on_draw(d.dc());
                EXPECT_EQ(cmd_suspended, 0);
                EXPECT_EQ(cur_cmd, c.id);
                EXPECT_EQ(cmd_step, at_step);
                // The resumed command does not redraw its preview by itself, so the canvas equals
                // a full redraw. The move that follows brings the preview back before the
                // remaining steps are given.
                EXPECT_EQ(off_full_redraw(d.canvas()), 0);
                d.move(c.cursor.x, c.cursor.y);
            }
            for (const std::string& s : c.after) step(d, s);
            EXPECT_EQ(cur_cmd, c.id) << "the command repeats";
            d.esc();
            EXPECT_EQ(cur_cmd, 0);
            EXPECT_EQ(off_full_redraw(d.canvas()), 0) << "something left behind";
            DIMENSION* dim = last_dim();
            ASSERT_NE(dim, nullptr);
            Made m{dim_kind(dim), {}, dim->text};
            for (int i = 0; i < 4; ++i) m.pts[i] = dim->pts[i];
            made.push_back(m);
        }
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[1].kind, made[0].kind);
        EXPECT_EQ(made[1].text, made[0].text);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(near_pt(made[1].pts[i], made[0].pts[i], 1e-9)) << "point " << i;
    }
}

}  // namespace
