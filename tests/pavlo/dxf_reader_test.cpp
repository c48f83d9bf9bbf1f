// The routines of the DXF reader that the entity readers share: group
// codes, colour numbers, line-type names, line weights, version names, the
// extrusion transform and the line reader.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include "platform/reset.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/pavlo/dxf_extents.h"
#include "plugins/pavlo/dxf_reader.h"
#include "plugins/pavlo/dxf_text.h"
#include "plugins/pavlo/dxf_xform.h"
#include "plugins/pavlo/dxf_fit.h"

namespace {

// Registration is a side effect of initialising this constant, so the callback is in place before
// the test bodies run. It resets the import kit first and the DXF load state second.
const bool registered = register_reset([] {
    import_kit_reset();
    dxf_reset_load_state();
});

// Both parsers read the longest numeric prefix after leading blanks and an optional sign, and give
// 0 when there is none. They differ on overflow: a group code stops at INT_MAX or INT_MIN, while a
// double too large for its type, such as 1e999, becomes 0 and not infinity.
TEST(DxfReader, GroupCodesAndNumbers) {
    const struct {
        const char* line;
        int code;
    } codes[] = {
        {"  0", 0},       {"10", 10},   {" 370", 370},  {"-1", -1},     {"+5", 5},         {"ABC", 0},  {"", 0},
        {"12abc", 12},    {"\t 8", 8},  {"999999999999999999999999999999", INT_MAX},
        {"-999999999999999999999999999999", INT_MIN},
    };
    for (const auto& c : codes) EXPECT_EQ(dxf_group_code(c.line), c.code) << c.line;
    const struct {
        const char* v;
        double d;
    } nums[] = {{"1.5", 1.5}, {"  -2.25", -2.25}, {"+3", 3}, {".5", 0.5}, {"1e3", 1000}, {"abc", 0}, {"", 0},
                {"7.5xyz", 7.5}, {"1e999", 0}};
    // Exact comparison is right here, because each expected value, such as -2.25 or 7.5, has an
    // exact binary form.
    for (const auto& n : nums) EXPECT_EQ(dxf_double(n.v), n.d) << n.v;
}

// The sign of a colour number is dropped before mapping, so -3 gives the same result as 3. INT_MIN
// has no positive counterpart in an int and ends at INT_MAX in both modes. In plain mode 1 to 7
// are renumbered and 0 becomes 254; in raw mode they stay as they are.
TEST(DxfReader, ColourNumbers) {
    const struct {
        int n, plain, raw;
    } cases[] = {
        {0, 254, 0},     {1, 12, 1},     {2, 14, 2},   {3, 10, 3},     {4, 11, 4},     {5, 9, 5},
        {6, 13, 6},      {7, 15, 7},     {8, 8, 8},    {255, 255, 7},  {256, 255, 255}, {-3, 10, 3},
        {-256, 255, 255}, {INT_MIN, INT_MAX, INT_MAX},
    };
    // The plain pass must come before the flag is set below, since the flag changes what the same
    // inputs give.
    for (const auto& c : cases) EXPECT_EQ(map_dxf_color(c.n), c.plain) << c.n;
    // The text form skips blanks and then uses the same mapping: 5 becomes 9, as in the table.
    EXPECT_EQ(dxf_color_index(" \t5"), 9);
    import_set_flag_ex(IMPORT_OPT_RAW_COLOURS, IMPORT_OPT_RAW_COLOURS);
    // With the flag on, 1 stays 1 where it was 12, and 255 becomes 7. 256 gives 255 either way.
    for (const auto& c : cases) EXPECT_EQ(map_dxf_color(c.n), c.raw) << c.n;
}

// Names need not be in upper case, and a size suffix is ignored, so DOT2 is DOT and HIDDENX2 has
// an index of its own family. DASHDOT must get 7 and not the index of DASHED or DOT, so the order
// or exactness of matching matters. CONT is too short for Continuous and falls to 253, as do
// unknown and empty names.
TEST(DxfReader, LineTypeNamesAndWeights) {
    const struct {
        const char* name;
        int index;
    } types[] = {
        {"ByLayer", 255}, {"BYBLOCK", 254}, {"Continuous", 0}, {"SOLID", 0},   {"dashed", 1},  {"CENTER2", 2},
        {"BORDER", 3},    {"DOT2", 4},      {"DOT", 4},        {"DIVIDE", 5},  {"HIDDENX2", 6}, {"DASHDOT", 7},
        {"PHANTOM", 8},   {"MYLINE", 253},  {"CONT", 253},     {"", 253},
    };
    for (const auto& t : types) EXPECT_EQ(dxf_line_type_index(t.name), t.index) << t.name;
    const struct {
        const char* v;
        double w;
    } weights[] = {{"-1", -1}, {"-2", -2}, {"-3", -3}, {"0", 0}, {"-4", 0}, {"35", 0.35}, {"211", 2.11}, {"x", 0}};
    // Weights are hundredths, so 35 gives 0.35, while -1, -2 and -3 pass through as special values
    // and other negatives give 0. The comparison allows a few units of rounding because 0.35 has
    // no exact binary form.
    for (const auto& w : weights) EXPECT_DOUBLE_EQ(dxf_line_weight(w.v), w.w) << w.v;
}

// The last two digits pick the version code, and the letters in front do not matter: XY1019 gives
// 18. Several versions share a code: AC1009 and AC1010 both give 12, and 1024, 1027 and 1032 all
// give 24.
TEST(DxfReader, VersionNamesAndHexDigits) {
    const struct {
        const char* v;
        int current, code;
    } vers[] = {
        {"AC1009", 5, 12}, {"AC1015", 5, 15}, {"AC1024", 5, 24}, {"AC1027", 5, 24}, {"AC1032", 5, 24},
        {"AC1010", 5, 12}, {"AC1003", 5, 5},  {"AC1004", 5, 9},  {"AC", 5, 5},       {"XY1019", 5, 18},
    };
    for (const auto& v : vers) EXPECT_EQ(dxf_version_of(v.v, v.current), v.code) << v.v;
    EXPECT_EQ(hex4_value(u"4E2D"), 0x4E2D);
    EXPECT_EQ(hex4_value(u"00ff"), 0xFF);
    // Valid input of four digits gives 0 to 0xFFFF, so a negative result can't be mistaken for a
    // value. Both a bad digit and a string that is too short give one.
    EXPECT_LT(hex4_value(u"12G4"), 0);
    EXPECT_LT(hex4_value(u"12"), 0);
    char16_t buf[4];
    // Each byte becomes one unit with no decoding, and 0xA4 must not be sign-extended. The room of
    // 4 includes the terminator, so of the five bytes three are stored and 3 is returned.
    EXPECT_EQ(dxf_to_wide("\xA4\xA4xyz", buf, 4), 3);
    EXPECT_EQ(buf[0], 0xA4);
    EXPECT_EQ(buf[3], 0);
}

// State 1 leaves points alone and state 2 mirrors them. State 0 stands both for a direction not
// yet complete and for a tilted one such as (0.5, 0, -1), which is not applied. Small values count
// as zero: x and y of 1e-7 still allow the mirror, but a z of -1e-7 is not negative enough to
// cause it.
TEST(DxfReader, ExtrusionMirrorsOnlyTheNegativeZAxis) {
    const struct {
        double x, y, z;
        int state;
    } cases[] = {{0, 0, 1, 1}, {0, 0, -1, 2}, {1e-7, -1e-7, -1, 2}, {0.5, 0, -1, 0}, {0, 0, -1e-7, 1}};
    for (const auto& c : cases) {
        ocs_reset();
        ocs_set(0, c.x);
        ocs_set(1, c.y);
        EXPECT_EQ(dxf().ocs.state, 0);  // not all three given yet
        ocs_set(2, c.z);
        EXPECT_EQ(dxf().ocs.state, c.state);
        double x, y;
        // The mirror negates x and keeps y, so (3, 4) becomes (-3, 4), and the return value tells
        // whether it was applied. Passing false keeps the state for the checks that follow.
        EXPECT_EQ(ocs_apply(3, 4, &x, &y, false), c.state == 2 ? 1 : 0);
        EXPECT_EQ(x, c.state == 2 ? -3 : 3);
        EXPECT_EQ(y, 4);
        // A mirror reverses the sense of rotation, so the arc kind must be swapped along with the
        // points. This has to be asked while the state still holds.
        EXPECT_EQ(ocs_arc_kind(IK_ARC_CW), c.state == 2 ? IK_ARC_CCW : IK_ARC_CW);
        // Passing true clears the extrusion after use, so it can't carry over to a later point.
        ocs_apply(3, 4, &x, &y, true);
        EXPECT_EQ(dxf().ocs.state, 0);
    }
}

// The choice goes by name first: layer "0", then "SYSTEM", then index 0. Only an empty table gets
// a layer added.
TEST(DxfReader, DefaultLayerIndex) {
    EXPECT_EQ(default_layer_index(), 0);  // adds "0" to the empty table
    EXPECT_EQ(layer_count(), 1);
    layer_table_clear();
    layer_add_named("A");
    layer_add_named("SYSTEM");
    EXPECT_EQ(default_layer_index(), 1);
    layer_add_named("0");
    // "0" wins although it was added after "SYSTEM", so position in the table does not decide.
    EXPECT_EQ(default_layer_index(), 2);
    layer_table_clear();
    layer_add_named("A");
    EXPECT_EQ(default_layer_index(), 0);
    // Falling back to the first layer must not add a "0" to a table that already has entries.
    EXPECT_EQ(layer_count(), 1);
}

// Line ends, long lines across the read buffer, set-backs.
TEST(DxfReader, LineReaderSplitsJoinsAndSeeks) {
    // mkstemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/dxfline-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string big(700000, 'x');  // longer than the read buffer
    // The different last character makes a lost or repeated tail show up in the comparison of
    // contents.
    big[699999] = 'y';
    // The text mixes CR LF, bare LF, an empty line, a lone CR inside a line and a last line with
    // no line end. Only a CR directly before LF belongs to the line end, so "c\rd" stays one line.
    std::string text = "a\r\n\nb\n" + big + "\r\nc\rd\nlast";
    // The temporary stream is flushed and closed at the end of this statement, before the reader
    // opens the file. Binary mode keeps the line ends as written.
    std::ofstream(tmpl, std::ios::binary) << text;

    DxfFile f;
    ASSERT_TRUE(f.open(tmpl));
    std::vector<std::string> lines;
    std::vector<off_t> at;
    std::string_view line;
    for (;;) {
        // The position is taken before each read, so at[i] is where lines[i] starts. The failed
        // last read leaves one extra entry in at.
        at.push_back(f.tell());
        if (!f.next(line)) break;
        // The view is copied into a string of its own, so the later checks don't depend on storage
        // that the reader may reuse.
        lines.emplace_back(line);
    }
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "b");
    EXPECT_EQ(lines[3], big);
    EXPECT_EQ(lines[4], "c\rd");
    EXPECT_EQ(lines[5], "last");
    // Back to the line after the long one, and back to the start.
    ASSERT_TRUE(f.seek(at[4]));
    ASSERT_TRUE(f.next(line));
    EXPECT_EQ(line, "c\rd");
    // Line "b" starts at byte 4, after three bytes for "a" with its CR LF and one for the empty
    // line. This goes back over the whole long line, which is then read and joined a second time.
    ASSERT_TRUE(f.seek(at[2]));
    ASSERT_TRUE(f.next(line));
    EXPECT_EQ(line, "b");
    ASSERT_TRUE(f.next(line));
    EXPECT_EQ(line.size(), big.size());
    f.close();
    EXPECT_FALSE(f.open(std::string(tmpl) + ".none"));
    unlink(tmpl);
}

}  // namespace

// ---------------------------------------------------------------------------
// Maps of block placement.

namespace {

// The angle t is in radians and runs counter-clockwise with y up: r = 2 and t = pi / 2 give the
// point 2 above o.
IPT at_angle(IPT o, double r, double t) { return IPT{o.x + r * std::cos(t), o.y + r * std::sin(t)}; }

// Points along the segments of a polyline (curves sampled).
std::vector<IPT> sample(const IMPORT_PLINE* p) {
    std::vector<IPT> out;
    const IMPORT_NODE* g = p->segs.first;
    // The walk ends at the stored count or at the end of the chain, whichever comes first.
    for (int i = 0; g && i < p->segs.no; ++i, g = g->next) {
        // Both ends are included, giving 33 points for each cubic or arc, and joints appear twice.
        // The size of the result therefore depends only on the number of such segments; other
        // kinds add no points.
        for (int k = 0; k <= 32; ++k) {
            double t = k / 32.0, u = 1 - t;
            if (g->kind == IK_BEZIER4) {
                auto* c = static_cast<const IMPORT_BEZIER4*>(g);
                // These are the Bernstein weights of a cubic. They add up to 1, so t = 0 gives the
                // start point and t = 1 the end point.
                double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
                out.push_back(IPT{b0 * c->sp.x + b1 * c->c1.x + b2 * c->c2.x + b3 * c->ep.x,
                                  b0 * c->sp.y + b1 * c->c1.y + b2 * c->c2.y + b3 * c->ep.y});
            } else if (g->kind == IK_ARC_CW || g->kind == IK_ARC_CCW) {
                auto* a = static_cast<const IMPORT_ARC*>(g);
                double r = std::hypot(a->sp.x - a->cp.x, a->sp.y - a->cp.y);
                double a0 = std::atan2(a->sp.y - a->cp.y, a->sp.x - a->cp.x);
                double a1 = std::atan2(a->ep.y - a->cp.y, a->ep.x - a->cp.x);
                // atan2 gives angles from -pi to pi, so a sweep across the negative x axis must be
                // unwrapped. From 170 to -170 degrees counter-clockwise, the end becomes 190 and
                // the sweep 20 degrees instead of -340.
                if (g->kind == IK_ARC_CCW && a1 < a0) a1 += 2 * M_PI;
                if (g->kind == IK_ARC_CW && a1 > a0) a1 -= 2 * M_PI;
                out.push_back(at_angle(a->cp, r, a0 + t * (a1 - a0)));
            }
        }
    }
    return out;
}

// Largest distance from the samples to the curve given densely.
double deviation(const std::vector<IPT>& got, const std::vector<IPT>& exact) {
    // The measure goes one way: each sample must lie near the exact curve, but parts of the curve
    // without samples are not noticed. No samples at all give 0.
    double worst = 0;
    for (IPT p : got) {
        double best = 1e300;
        // The distance is to the nearest given point, not to the curve between points, so half the
        // spacing of the exact points can add to the result.
        for (IPT q : exact) best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
        worst = std::max(worst, best);
    }
    return worst;
}

double largest_scale(const DxfXform& m) {
    // Largest singular value of the 2 x 2 part.
    double p = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d;
    // For scales s1 and s2, p is s1² + s2² and det is s1 s2 up to sign, which makes s1² the larger
    // root of a quadratic. Scales 2 and 1 give p = 5 and det = 2, then (5 + 3) / 2 = 4, so the
    // result is 2.
    double det = m.a * m.d - m.b * m.c;
    // With equal scales the inner difference is zero and rounding can push it just below, so it is
    // clamped before the root.
    return std::sqrt((p + std::sqrt(std::max(0.0, p * p - 4 * det * det))) / 2);
}

}  // namespace

// The cases put the mirror on sx and keep sy positive. That makes the answer unique: scales (-2,
// 3) turned by pi are the same map as (2, -3) with no turn, so signs on both axes could not be
// recovered.
TEST(DxfXformTest, DecomposeInvertsThePlacement) {
    const struct {
        double sx, sy, slant, rot;
    } cases[] = {{1, 1, 0, 0},          {2, 3, 0, M_PI / 2},   {2, 3, 0, M_PI},      {-2, 3, 0, M_PI},
                 {-1.5, 0.5, 0, 0},     {1.5, 2, 0.3, M_PI},   {0.7, 1.1, -0.4, 1},  {-3, 2, 0.2, M_PI / 2},
                 {4, 4, 0.5, 5.5},      {1, 2, 0.25, 3.0}};
    for (const auto& c : cases) {
        DxfXform m = make_place_xform(IPT{5, -7}, c.sx, c.sy, c.slant, c.rot);
        IPT mv;
        double sx, sy, rot, slant;
        // The results come back as rotation then slant, while make_place_xform takes slant then
        // rotation.
        xform_decompose(m, &mv, &sx, &sy, &rot, &slant);
        SCOPED_TRACE(testing::Message() << c.sx << " " << c.sy << " " << c.slant << " " << c.rot);
        EXPECT_NEAR(mv.x, 5, 1e-12);
        EXPECT_NEAR(mv.y, -7, 1e-12);
        EXPECT_NEAR(sx, c.sx, 1e-9);
        EXPECT_NEAR(sy, c.sy, 1e-9);
        EXPECT_NEAR(slant, c.slant, 1e-9);
        // The remainder folds the difference into -pi to pi, so angles a full turn apart count as
        // equal, such as 5.5 and about -0.78.
        EXPECT_NEAR(std::remainder(rot - c.rot, 2 * M_PI), 0, 1e-9);
    }
}

TEST(DxfXformTest, RandomMapsAgainstTheExactImage) {
    reset_all_globals();
    // A fixed seed repeats the same rounds on each run of a build, so a failure can be reproduced.
    std::mt19937 rng(48);
    std::uniform_real_distribution<double> u(-3, 3), ang(0, 2 * M_PI), sc(0.3, 3);
    IMPORT_EHEAD out{};
    for (int round = 0; round < 60; ++round) {
        // A similarity (with a mirror every other round) and a distorting map.
        double s = sc(rng), r = ang(rng);
        bool mir = round % 2;
        // A negative x scale of the same size mirrors the map but keeps it a similarity, so arcs
        // stay arcs.
        DxfXform sim = make_place_xform(IPT{u(rng), u(rng)}, mir ? -s : s, s, 0, r);
        DxfXform dis = make_place_xform(IPT{u(rng), u(rng)}, sc(rng), sc(rng), u(rng) / 6, ang(rng));
        IPT o{u(rng), u(rng)};
        double rad = sc(rng);
        // The sweep lies between 0.2 and about 5.85 radians, so the arc is never empty and never a
        // full turn.
        double a0 = ang(rng), a1 = a0 + 0.2 + ang(rng) * 0.9;
        // With no list given, these nodes belong to the test, which frees them one by one at the
        // end of the round.
        IMPORT_ARC* arc = import_new_arc(nullptr, IK_ARC_CCW, at_angle(o, rad, a0), at_angle(o, rad, a1), o);
        IMPORT_LINE* line = import_new_line(nullptr, IPT{u(rng), u(rng)}, IPT{u(rng), u(rng)});
        IMPORT_POINT* pt = import_new_point(nullptr, IPT{u(rng), u(rng)});
        IMPORT_CIRCLE* circ = import_new_circle(nullptr, o, rad);
        ASSERT_TRUE(arc && line && pt && circ);

        // The order line, point, arc fixes the chain that the checks below walk from out.first.
        // The two flags describe the map, mirrored and distorting, and must agree with it.
        ASSERT_EQ(transform_node(line, sim, mir, false, &out), 0);
        ASSERT_EQ(transform_node(pt, sim, mir, false, &out), 0);
        ASSERT_EQ(transform_node(arc, sim, mir, false, &out), 0);
        auto* l = static_cast<IMPORT_LINE*>(out.first);
        IPT e1 = xform_apply(sim, line->sp), e2 = xform_apply(sim, line->ep);
        EXPECT_NEAR(l->sp.x, e1.x, 1e-9);
        EXPECT_NEAR(l->ep.y, e2.y, 1e-9);
        auto* p = static_cast<IMPORT_POINT*>(l->next);
        EXPECT_NEAR(p->pt.x, xform_apply(sim, pt->pt).x, 1e-9);
        auto* a = static_cast<IMPORT_ARC*>(p->next);
        // The mirror swaps the arc's direction while its points are simply mapped, so the same
        // part of the circle is kept.
        EXPECT_EQ(a->kind, mir ? IK_ARC_CW : IK_ARC_CCW);
        IPT cp = xform_apply(sim, o);
        EXPECT_NEAR(a->cp.x, cp.x, 1e-9);
        EXPECT_NEAR(a->cp.y, cp.y, 1e-9);
        EXPECT_NEAR(std::hypot(a->sp.x - cp.x, a->sp.y - cp.y), s * rad, 1e-9);
        // The list is emptied so that out.first is the distorted arc in the next part.
        import_free_list(&out);

        // Distorted arc and circle: curves close to the exact image.
        ASSERT_EQ(transform_node(arc, dis, false, true, &out), 0);
        ASSERT_EQ(transform_node(circ, dis, false, true, &out), 0);
        auto* pa = static_cast<IMPORT_PLINE*>(out.first);
        auto* pc = static_cast<IMPORT_PLINE*>(pa->next);
        ASSERT_EQ(pa->kind, IK_PLINE);
        ASSERT_EQ(pc->kind, IK_PLINE);
        EXPECT_TRUE(pc->flags & INF_CLOSED);
        std::vector<IPT> exact_arc, exact_circle;
        for (int k = 0; k <= 20000; ++k) {
            exact_arc.push_back(xform_apply(dis, at_angle(o, rad, a0 + (a1 - a0) * k / 20000)));
            exact_circle.push_back(xform_apply(dis, at_angle(o, rad, 2 * M_PI * k / 20000)));
        }
        // The error bounds are fractions of the largest radius after mapping, so they suit small
        // and large cases alike. Neighbouring exact circle points can lie 2 pi / 20000 of it
        // apart, so the spacing alone can use about 0.00016 of the circle's 0.0003.
        double big = largest_scale(dis) * rad;
        EXPECT_LE(deviation(sample(pa), exact_arc), 0.002 * big);
        EXPECT_LE(deviation(sample(pc), exact_circle), 0.0003 * big);
        import_free_list(&out);
        // transform_node appends new nodes and leaves its sources with the caller, so they can be
        // mapped twice and still have to be freed here.
        for (IMPORT_NODE* n : {static_cast<IMPORT_NODE*>(arc), static_cast<IMPORT_NODE*>(line),
                               static_cast<IMPORT_NODE*>(pt), static_cast<IMPORT_NODE*>(circ)})
            import_free_node(n);
    }
}

TEST(DxfXformTest, TransformEdgeCases) {
    reset_all_globals();
    IMPORT_EHEAD out{};
    IMPORT_CIRCLE* c = import_new_circle(nullptr, IPT{1, 1}, 2);
    // A uniform scale of 3 keeps the circle a circle: centre (1, 1) goes to (3, 3) and radius 2 to
    // 6.
    ASSERT_EQ(transform_node(c, make_place_xform(IPT{0, 0}, 3, 3, 0, 0), false, false, &out), 0);
    auto* c2 = static_cast<IMPORT_CIRCLE*>(out.first);
    EXPECT_EQ(c2->kind, IK_CIRCLE);
    EXPECT_NEAR(c2->cp.x, 3, 1e-12);
    EXPECT_NEAR(c2->rad, 6, 1e-12);
    import_free_list(&out);

    // The same source circle under unequal scales is an ellipse, which comes out as a closed
    // polyline of four cubics.
    ASSERT_EQ(transform_node(c, make_place_xform(IPT{0, 0}, 2, 1, 0, 0), false, true, &out), 0);
    auto* p = static_cast<IMPORT_PLINE*>(out.first);
    ASSERT_EQ(p->kind, IK_PLINE);
    EXPECT_EQ(p->segs.no, 4);
    EXPECT_EQ(p->segs.first->kind, IK_BEZIER4);
    EXPECT_TRUE(p->flags & INF_CLOSED);
    import_free_list(&out);

    IMPORT_ARC* a = import_new_arc(nullptr, IK_ARC_CCW, IPT{1, 0}, IPT{0, 1}, IPT{0, 0});
    // This negates x and keeps y, so a counter-clockwise arc has to come out clockwise.
    DxfXform mirror_y{-1, 0, 0, 1, 0, 0};
    ASSERT_EQ(transform_node(a, mirror_y, true, false, &out), 0);
    EXPECT_EQ(out.first->kind, IK_ARC_CW);
    import_free_list(&out);

    // A quarter arc under a distorting map: three pieces, cubic.
    ASSERT_EQ(transform_node(a, make_place_xform(IPT{0, 0}, 2, 1, 0, 0), false, true, &out), 0);
    p = static_cast<IMPORT_PLINE*>(out.first);
    EXPECT_EQ(p->segs.no, 3);
    EXPECT_EQ(p->segs.first->kind, IK_BEZIER4);
    import_free_list(&out);

    // A text turns and leans with its block.
    IMPORT_TEXT* t = import_new_text(nullptr, 2, 1, IPT{1, 0}, 0.1, 0);
    ASSERT_EQ(transform_node(t, make_place_xform(IPT{0, 0}, 2, 3, 0.2, M_PI), false, false, &out), 0);
    auto* t2 = static_cast<IMPORT_TEXT*>(out.first);
    EXPECT_NEAR(t2->rot, 0.1 + M_PI, 1e-9);
    EXPECT_NEAR(t2->oblique, 0.2, 1e-9);
    // Height follows the y scale, 2 * 3 = 6, and the width factor takes the ratio of the scales, 2
    // / 3. The width then grows by 6 * 2 / 3 over 2, which is the x scale of 2.
    EXPECT_NEAR(t2->height, 6, 1e-9);
    EXPECT_NEAR(t2->wfactor, 2.0 / 3, 1e-9);
    import_free_list(&out);
    for (IMPORT_NODE* n : {static_cast<IMPORT_NODE*>(c), static_cast<IMPORT_NODE*>(a), static_cast<IMPORT_NODE*>(t)})
        import_free_node(n);
}

TEST(DxfXformTest, EllipseAsSixteenArcs) {
    reset_all_globals();
    const struct {
        double a, b, rot;
    } cases[] = {{2, 1, 0}, {1, 2, 0}, {5, 1, 0.7}, {3, 2.5, 2}};
    for (const auto& c : cases) {
        // Starting from -1 shows that the call really writes the status. The later calls pass
        // null, so the status is optional.
        int st = -1;
        IMPORT_PLINE* p = ellipse_to_arcs(nullptr, IPT{1, 2}, c.a, c.b, c.rot, &st);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(p->segs.no, 16);
        EXPECT_TRUE(p->flags & INF_CLOSED);
        std::vector<IPT> exact;
        for (int k = 0; k < 20000; ++k) {
            double t = 2 * M_PI * k / 20000;
            double x = c.a * std::cos(t), y = c.b * std::sin(t);
            // The point is turned by the ellipse's rotation first and then moved to the centre (1,
            // 2).
            exact.push_back(IPT{1 + x * std::cos(c.rot) - y * std::sin(c.rot), 2 + x * std::sin(c.rot) + y * std::cos(c.rot)});
        }
        EXPECT_LE(deviation(sample(p), exact), 0.006 * std::max(c.a, c.b)) << c.a << " " << c.b;
        import_free_node(p);
    }
    // a = 1, b = 2 is a = 2, b = 1 turned by 90 degrees.
    IMPORT_PLINE* p = ellipse_to_arcs(nullptr, IPT{0, 0}, 1, 2, 0, nullptr);
    IMPORT_PLINE* q = ellipse_to_arcs(nullptr, IPT{0, 0}, 2, 1, M_PI / 2, nullptr);
    auto sp = sample(p), sq = sample(q);
    ASSERT_EQ(sp.size(), sq.size());
    // The samples are compared one by one, so both calls must give the same arcs in the same order
    // from the same starting point, not merely the same shape.
    for (size_t i = 0; i < sp.size(); ++i) EXPECT_TRUE(std::fabs(sp[i].x - sq[i].x) < 1e-9 && std::fabs(sp[i].y - sq[i].y) < 1e-9);
    import_free_node(p);
    import_free_node(q);
}

TEST(DxfExtents, ArcsThroughAPlacementReachTheirTrueExtremes) {
    reset_all_globals();
    // A half circle of radius r from angle 0 to 180 degrees under a scale
    // of k reaches k r at its top, whatever its size: the extreme is found
    // from the placement, not among samples (a stepped walk found the
    // sample nearest 90 degrees, 10 cos(pi / 34) under a scale of 10).
    const struct {
        double scale, r;
    } cases[] = {{10, 1}, {1, 1}, {1, 8}, {0.001, 5000}, {1000, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " radius " << c.r);
        DxfXform m = make_place_xform(IPT{0, 0}, c.scale, c.scale, 0, 0);
        // Extents build up over calls, so without the reset a case would still contain the box of
        // the one before.
        dxf_ext_reset();
        arc_extents_xform(IK_ARC_CCW, IPT{c.r, 0}, IPT{-c.r, 0}, IPT{0, 0}, m);
        double e[4];
        dxf_ext_get(e);
        const double R = c.scale * c.r;
        // The box is in the order least x, least y, greatest x, greatest y. The tolerance grows
        // with R: it is 5e-12 for R = 5 and 5e-6 for R = 5,000,000.
        EXPECT_NEAR(e[0], -R, 1e-12 * R);
        EXPECT_NEAR(e[1], 0, 1e-12 * R);
        EXPECT_NEAR(e[2], R, 1e-12 * R);
        EXPECT_NEAR(e[3], R, 1e-12 * R);
    }
    // A transform too large to be finite adds nothing that is not.
    DxfXform huge = make_place_xform(IPT{0, 0}, 1e300, 1e300, 0, 0);
    dxf_ext_reset();
    // 1e10 times 1e300 is beyond the range of a double, so the mapped points overflow to infinity.
    // They must be left out of the box.
    arc_extents_xform(IK_ARC_CCW, IPT{1e10, 0}, IPT{-1e10, 0}, IPT{0, 0}, huge);
    double e[4];
    dxf_ext_get(e);
    for (double v : e) EXPECT_TRUE(std::isfinite(v));
}

TEST(DxfText, ConversionCases) {
    reset_all_globals();
    const struct {
        const char* in;
        // The version decides how raw bytes are read. The bytes C3 A9 are UTF-8 for one accented
        // letter at 24, but one Big5 character at 15.
        int version;
        // True asks for Unicode output; false asks for double-byte codes with both bytes packed in
        // one unit, such as 0xA4A4.
        bool wide;
        // True leaves the %% codes as plain text.
        bool no_specials;
        // Some expected literals are written in two pieces, as in \xA1ED and 10, because a hex
        // escape would otherwise swallow the digits that follow.
        std::u16string out;
        // This is set only when the input itself holds raw double-byte characters. Characters
        // written as \M+ or \U+ escapes or in UTF-8 don't set it, and neither does a lone lead
        // byte at the end, which is dropped.
        bool dbcs;
    } cases[] = {
        {"25%%d", 15, true, false, u"25\u00B0", false},
        {"25%%D", 15, false, false, u"25\xA258", false},
        {"%%c10", 15, true, false, u"\u222E10", false},
        {"%%c10", 15, false, false, u"\xA1ED" u"10", false},
        {"%%p%%%", 15, true, false, u"\u00B1%", false},
        {"%%p%%%", 15, false, false, u"\xA1D3%", false},
        {"5%%x", 15, true, false, u"5%%x", false},
        {"%%d", 15, true, true, u"%%d", false},
        {"a\tb", 15, true, false, u"a    b", false},
        {"a\x01" "b", 15, true, false, u"ab", false},
        {"\xC3\xA9", 24, true, false, u"\u00E9", false},
        {"\xC3\xA9", 15, true, false, u"\u77C7", true},  // one Big5 character
        {"\\M+2A4A4", 15, false, false, u"\xA4A4", false},
        {"\\M+2A4A4", 15, true, false, u"\u4E2D", false},
        {"\\U+4E2D", 15, true, false, u"\u4E2D", false},
        {"\\U+4E2D", 15, false, false, u"\xA4A4", false},
        {"\\U+00B0", 15, false, false, u"\xA258", false},
        {"\\U+2205", 15, true, false, u"\u222E", false},
        {"\\U+0041", 15, false, false, u"\\U+0041", false},  // outside the double-byte range
        {"\\U+4G2D", 15, true, false, u"\\U+4G2D", false},   // not hexadecimal
        {"\\M+2A4X4", 15, true, false, u"\\M+2A4X4", false},
        {"\xB3\x5C\xA5\x5C", 15, true, false, u"\u8A31\u529F", true},
        {"\xB3\x5C\xA5\x5C", 15, false, false, u"\xB35C\xA55C", true},
        {"\xE8\xA8\xB1", 24, false, false, u"\xB35C", false},
        {"end\xB3", 15, true, false, u"end", false},
    };
    for (const auto& c : cases) {
        // The conversion takes the version from shared state, so it must be set before each call.
        dxf_set_version_code(c.version);
        char16_t out[64];
        int n = -1;
        bool db = false;
        convert_dxf_string(c.in, -1, 64, out, &n, &db, c.no_specials, c.wide);
        EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), c.out) << c.in << " " << c.wide;
        EXPECT_EQ(db, c.dbcs) << c.in;
    }
    // A cut falls back to the last word break and continues after it.
    dxf_set_version_code(15);
    char16_t out[8];
    int n = 0;
    bool db;
    std::string_view in = "ab cd efgh";
    // Eight units leave room for seven characters, "ab cd e", which would split the last word. The
    // output goes back to the blank after "cd", and next is 6, past that blank, so the rest starts
    // at "efgh".
    size_t next = convert_dxf_string(in, -1, 8, out, &n, &db, false, true);
    EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), u"ab cd");
    EXPECT_EQ(in.substr(next), "efgh");
    // The double-byte blank A140 counts as blank, just like a space or a tab.
    EXPECT_TRUE(is_blank_text(u" \t\xA140", 3));
    EXPECT_FALSE(is_blank_text(u" x", 2));
}

// What bezier4_to_arcs_cb hands its sinks: kind 1 for a line.
struct ArcPiece {
    int kind;
    // For a line the centre has no meaning and is set to (0, 0) by the sink.
    IPT sp, ep, cp;
};

std::vector<ArcPiece> arcs_of(IPT p0, IPT c1, IPT c2, IPT p3, double tol, int* res) {
    // The sinks are called in curve order and reach this vector through the context pointer,
    // because they capture nothing. The caller gets the pieces by value and the result code
    // through res.
    std::vector<ArcPiece> out;
    *res = bezier4_to_arcs_cb(
        p0, c1, c2, p3,
        [](IPT a, IPT b, void* ctx) { static_cast<std::vector<ArcPiece>*>(ctx)->push_back({IK_LINE, a, b, {0, 0}}); },
        [](int kind, IPT a, IPT b, IPT c, void* ctx) {
            static_cast<std::vector<ArcPiece>*>(ctx)->push_back({kind, a, b, c});
        },
        &out, tol);
    return out;
}

TEST(DxfFit, CubicToArcsThroughSinks) {
    reset_all_globals();
    int res = 0;
    // Controls on the chord: the whole curve is one line.
    auto line = arcs_of({0, 0}, {3, 0.00005}, {7, -0.00009}, {10, 0}, 0, &res);
    // The result is 1 for a curve that is a single line and 2 for one split into pieces. The
    // controls here are off the chord by less than 0.0001, which still counts as straight.
    EXPECT_EQ(res, 1);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].kind, IK_LINE);
    EXPECT_EQ(line[0].ep.x, 10);

    // An S curve: a chain of arcs from end to end, clockwise then
    // counter-clockwise, each arc's ends equally far from its centre.
    const IPT s[4] = {{0, 0}, {10, 10}, {20, -10}, {30, 0}};
    auto chain = arcs_of(s[0], s[1], s[2], s[3], 0, &res);
    EXPECT_EQ(res, 2);
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain.front().kind, IK_ARC_CW);
    EXPECT_EQ(chain.back().kind, IK_ARC_CCW);
    IPT at = s[0];
    for (const ArcPiece& p : chain) {
        // Exact equality requires each piece to reuse the end point of the one before, so no gaps
        // can open along the chain. Only the final end is allowed rounding.
        EXPECT_EQ(p.sp.x, at.x);
        EXPECT_EQ(p.sp.y, at.y);
        at = p.ep;
        if (p.kind != IK_LINE) {
            EXPECT_NEAR(std::hypot(p.sp.x - p.cp.x, p.sp.y - p.cp.y), std::hypot(p.ep.x - p.cp.x, p.ep.y - p.cp.y),
                        1e-9);
        }
    }
    EXPECT_NEAR(at.x, 30, 1e-9);
    EXPECT_NEAR(at.y, 0, 1e-9);

    // The tolerance: 0.015 at first; 1.5 and 0 leave it, 0.01 stays for
    // later calls and gives the pieces of an explicit 0.01.
    const IPT c[4] = {{0, 0}, {50, 100}, {100, -50}, {20, 10}};
    EXPECT_EQ(bezier4_arcs_tol(), 0.015);
    // This count must be taken before the call with 0.01, which changes the stored tolerance for
    // all later calls that pass 0.
    size_t n015 = arcs_of(c[0], c[1], c[2], c[3], 0, &res).size();
    EXPECT_EQ(arcs_of(c[0], c[1], c[2], c[3], 1.5, &res).size(), n015);
    EXPECT_EQ(bezier4_arcs_tol(), 0.015);
    size_t n01 = arcs_of(c[0], c[1], c[2], c[3], 0.01, &res).size();
    EXPECT_GT(n01, n015);
    EXPECT_EQ(bezier4_arcs_tol(), 0.01);
    EXPECT_EQ(arcs_of(c[0], c[1], c[2], c[3], 0, &res).size(), n01);
    // A tolerance of 1.5 is out of range and leaves the stored value, which is now 0.01 and not
    // the initial 0.015.
    EXPECT_EQ(arcs_of(c[0], c[1], c[2], c[3], 1.5, &res).size(), n01);

    // Null sinks drop the pieces; the result stays.
    EXPECT_EQ(bezier4_to_arcs_cb(c[0], c[1], c[2], c[3], nullptr, nullptr, nullptr, 0), 2);
}

TEST(DxfFit, ChunksShareOneTangentAtEachJoint) {
    reset_all_globals();
    using Chunks = std::vector<std::pair<int, int>>;
    // The pairs are first and last point indexes, and neighbours share the joint point. Chunks
    // take 800 steps, but a rest of up to 4 steps stays with the last chunk: 805 points make one
    // chunk to 804, while 806 leave 5 steps for a second.
    EXPECT_EQ(fit_chunks(805), (Chunks{{0, 804}}));
    EXPECT_EQ(fit_chunks(806), (Chunks{{0, 800}, {800, 805}}));
    EXPECT_EQ(fit_chunks(1604), (Chunks{{0, 800}, {800, 1603}}));
    EXPECT_EQ(fit_chunks(1606), (Chunks{{0, 800}, {800, 1600}, {1600, 1605}}));

    // A wavy open line of 1604 points: the cubics on both sides of the joint
    // at point 800 have their control points on one line through it.
    std::vector<IPT> pts;
    // With 1604 points there are exactly two chunks, 0 to 800 and 800 to 1603, so there is one
    // joint to find.
    for (int i = 0; i < 1604; ++i) pts.push_back(IPT{i * 0.05, 3 * std::sin(i * 0.01)});
    IMPORT_PLINE* p = import_new_pline_at(nullptr, pts[0]);
    // The fit adds its cubics to this shared target, so it must be set before the call. It is
    // cleared afterwards so that it doesn't point at a polyline that is freed.
    set_fit_target(p);
    ASSERT_EQ(fit_points_chunked(pts.data(), static_cast<int>(pts.size()), 0.001), 0);
    set_fit_target(nullptr);
    ASSERT_GE(p->segs.no, 2);
    int joints = 0;
    const IMPORT_NODE* g = p->segs.first;
    // The loop stops one segment early, because each step also reads the next one.
    for (int i = 0; g && g->next && i + 1 < p->segs.no; ++i, g = g->next) {
        if (g->kind != IK_BEZIER4 || g->next->kind != IK_BEZIER4) continue;
        auto* a = static_cast<const IMPORT_BEZIER4*>(g);
        auto* b = static_cast<const IMPORT_BEZIER4*>(g->next);
        // A chunk may itself hold several cubics, so only the joint that lies on point 800 is
        // checked.
        if (std::hypot(a->ep.x - pts[800].x, a->ep.y - pts[800].y) > 1e-9) continue;
        // This is the cross product of the directions into and out of the joint. Divided by both
        // lengths it is the sine of the angle between them, so the bound does not depend on the
        // size of the handles.
        double cross = (a->ep.x - a->c2.x) * (b->c1.y - b->sp.y) - (a->ep.y - a->c2.y) * (b->c1.x - b->sp.x);
        double l = std::hypot(a->ep.x - a->c2.x, a->ep.y - a->c2.y) * std::hypot(b->c1.x - b->sp.x, b->c1.y - b->sp.y);
        EXPECT_NEAR(cross / l, 0, 1e-9);
        ++joints;
    }
    // Without this count the test would pass even if no joint had been found and checked.
    EXPECT_EQ(joints, 1);
    import_free_node(p);

    // A closed sequence of 10 points: one fit, opposite tangents at the seam.
    std::vector<IPT> ring;
    for (int i = 0; i <= 9; ++i) ring.push_back(IPT{std::cos(i * 2 * M_PI / 9), std::sin(i * 2 * M_PI / 9)});
    // The sine of 2 pi is not exactly 0 in floating point, so the first point is copied over the
    // last to make the ends equal to the bit.
    ring.back() = ring.front();
    p = import_new_pline_at(nullptr, ring[0]);
    set_fit_target(p);
    ASSERT_EQ(fit_points_chunked(ring.data(), 10, 1e-4), 0);
    set_fit_target(nullptr);
    auto* first = static_cast<const IMPORT_BEZIER4*>(p->segs.first);
    auto* last = static_cast<const IMPORT_BEZIER4*>(p->segs.last);
    ASSERT_EQ(first->kind, IK_BEZIER4);
    ASSERT_EQ(last->kind, IK_BEZIER4);
    // The seam joins the end of the last cubic to the start of the first. The product is not
    // divided by the lengths here, so the bound is absolute, on a ring of radius 1.
    double cross = (last->ep.x - last->c2.x) * (first->c1.y - first->sp.y) -
                   (last->ep.y - last->c2.y) * (first->c1.x - first->sp.x);
    EXPECT_NEAR(cross, 0, 1e-9);
    import_free_node(p);
}

TEST(DxfFit, SmoothingOfCubicJoins) {
    reset_all_globals();
    auto make = [](std::initializer_list<std::array<IPT, 3>> segs) {
        IMPORT_PLINE* p = import_new_pline_at(nullptr, IPT{0, 0});
        // Each entry lists two controls and then the end, while the call takes the end first. A
        // segment starts where the previous one ended, beginning at (0, 0).
        for (const auto& s : segs) pline_add_bezier4(p, s[2], s[0], s[1]);
        return p;
    };
    // Two segments: never smoothed.
    IMPORT_PLINE* two = make({{{{1, 1}, {2, 1}, {3, 0}}}, {{{4, 1}, {5, 1}, {6, 0}}}});
    EXPECT_EQ(smooth_cubic_joins(two), 0);
    import_free_node(two);
    // A straight continuation is left alone; a kink of 11 degrees is mended.
    IMPORT_PLINE* p = make({{{{1, 0}, {2, 0}, {3, 0}}}, {{{4, 0}, {5, 0}, {6, 0}}}, {{{7, 0.3}, {8, 0.3}, {9, 0}}}});
    // The result counts the joints changed: the one at (3, 0) is already straight, so only the one
    // at (6, 0) counts.
    EXPECT_EQ(smooth_cubic_joins(p), 1);
    auto* b = static_cast<IMPORT_BEZIER4*>(p->segs.first->next);
    auto* c = static_cast<IMPORT_BEZIER4*>(p->segs.last);
    auto* a = static_cast<IMPORT_BEZIER4*>(p->segs.first);
    // The handles on both sides of the straight joint must keep their exact values, even though
    // the middle segment's other handle is moved.
    EXPECT_EQ(a->c2.x, 2);
    EXPECT_EQ(b->c1.x, 4);
    EXPECT_EQ(b->c1.y, 0);
    double cross = (c->sp.x - b->c2.x) * (c->c1.y - c->sp.y) - (c->sp.y - b->c2.y) * (c->c1.x - c->sp.x);
    EXPECT_NEAR(cross, 0, 1e-9);
    // The distances from the joint stay.
    EXPECT_NEAR(std::hypot(c->c1.x - 6, c->c1.y), std::hypot(1, 0.3), 1e-12);
    EXPECT_NEAR(std::hypot(b->c2.x - 6, b->c2.y), 1, 1e-12);
    // A node that is not a polyline is refused with -1, distinct from 0 for nothing to mend.
    EXPECT_EQ(smooth_cubic_joins(p->segs.first), -1);
    import_free_node(p);
}

namespace {

// Blocks that each hold two references to the block before: level n makes
// 2^(n+1) - 1 lines.  Past the read's expansion budget the read ends as too
// large, and what it made is freed with the results.
TEST(DxfBlocks, NestingPastTheExpansionBudgetEndsAsTooLarge) {
    // DXF text is pairs of lines, a group code and its value. The body must begin with its own 0
    // group and end with a line end, or the pairs would shift.
    auto block = [](const std::string& name, const std::string& body) {
        return "0\nBLOCK\n2\n" + name + "\n10\n0\n20\n0\n" + body + "0\nENDBLK\n";
    };
    auto ref = [](const std::string& name, int x) {
        return "0\nINSERT\n2\n" + name + "\n10\n" + std::to_string(x) + "\n20\n0\n";
    };
    std::string blocks = block("L0", "0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n");
    // Forty doublings give more than 10^12 lines from a file of a few kilobytes, so the read can
    // end in reasonable time only if the budget stops it.
    for (int i = 1; i <= 40; ++i) {
        std::string below = "L" + std::to_string(i - 1);
        blocks += block("L" + std::to_string(i), ref(below, 0) + ref(below, 2));
    }
    const std::string text = "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
                             ref("L40", 0) + "0\nENDSEC\n0\nEOF\n";
    char tmpl[] = "/tmp/dxfblocks-XXXXXX";
    // mkdtemp fills in the name in place and creates the directory.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/nest.dxf";
    std::ofstream(path, std::ios::binary) << text;

    // The second read follows a failed one in the same process, so it also depends on the begin
    // calls clearing what the first left behind.
    for (long long budget : {100000LL, 1000LL}) {
        import_begin_read();
        dxf_begin_read();
        // The budget is written after both begin calls, so nothing they set can replace it.
        dxf().expand_budget = budget;
        ASSERT_TRUE(dxf().file.open(path));
        EXPECT_EQ(dxf_read_sections(), IMPORT_ERR_TOO_LARGE) << budget;
        // The count may pass the budget by up to 2^20 before the read stops, which is still tiny
        // beside the full expansion.
        EXPECT_LE(dxf().expanded, budget + (1LL << 20));
        dxf().file.close();
        // A read that fails still leaves its partial results to the caller, and freeing them must
        // bring the entity count back to 0.
        import_free_results();
        EXPECT_EQ(import_entity_head()->no, 0);
    }
    // The file goes first, since rmdir removes only an empty directory.
    unlink(path.c_str());
    rmdir(tmpl);
}

}  // namespace
