// The writer and the job walk of the HPGL post: commands built from the
// table's strings, coordinates in output units, arcs native or as segments,
// speeds and the three output modes, written to real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/qesta/qesta_fixture.h"
#include "tests/support/bytes_check.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

using HpglWriter = QestaTest;

TEST_F(HpglWriter, PenDownLinesAbsoluteAndRelative) {
    struct Case {
        const char* keys;
        const char* want;
    };
    const Case cases[] = {
        {"", "PD400,0,0;PD400,200,0;"},
        {"(200) relative : 1\n", "PD400,0,0;PD0,200,0;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        table(kPlainTable + c.keys);
        CutListFixture l;
        l.origin(0, 0, 0);
        l.line(10, 0);
        l.line(10, 5);
        param_.cut_list = l.head();
        EXPECT_EQ(output(), c.want);
    }
}

TEST_F(HpglWriter, ArcsNativeOrAsSegments) {
    const std::string arcs = "(17) arc : \"AA\"\n(202) : 1\n";
    // A quarter circle of radius 10 about the origin: native, with the
    // whole-degree sweep; with X and Y units apart by 0.1 % or more it
    // becomes segments.
    table(kPlainTable + arcs);
    list_.origin(0, 0, 0);
    list_.rapid(10, 0);
    list_.arc(CT_ARC_CCW, {0, 10}, {0, 0});
    EXPECT_EQ(output(), "PU400,0,0;AA0,0,90;");
    table(kPlainTable + arcs + "(102) : 39\n");
    const std::string segs = output();
    EXPECT_EQ(segs.find("AA"), std::string::npos) << segs;
    EXPECT_GT(count_of(segs, "PD"), 2);
    EXPECT_NE(segs.find("PD0,390,0;"), std::string::npos) << segs;
    // A clockwise arc whose end the whole degrees miss gets a line to it;
    // mirrored output turns the sweep round.
    table(kPlainTable + arcs + "(204) chord : 1\n");
    CutListFixture l2;
    l2.origin(0, 0, 0);
    l2.rapid(10, 0);
    l2.arc(CT_ARC_CW, {10 * std::cos(-0.5), 10 * std::sin(-0.5)}, {0, 0});
    param_.cut_list = l2.head();
    param_.base_x2 = param_.base_y2 = -50;  // the material window holds the arc
    EXPECT_EQ(output(), "PU400,0,0;AA0,0,-28,3;PD351,-192,0;");
    table(kPlainTable + arcs + "(201) mirror : 1\n");
    param_.table_h = 0;
    EXPECT_EQ(output(), "PU400,0,0;AA0,0,28;PD351,192,0;");
}

// The rule's boundary: Y units that differ from the X units (40) by 0.1 %
// of them or more give segments, by less a native arc.  40 - 39.96 and
// 40.04 - 40 are 0.04 as typed, whatever their binary forms round to.
TEST_F(HpglWriter, UnitsApartByExactlyATenthOfAPercentGiveSegments) {
    const std::string arcs = "(17) arc : \"AA\"\n(202) : 1\n";
    struct Case {
        const char* y_units;
        bool native;
    };
    const Case cases[] = {
        {"40", true},     {"39.97", true},  {"40.03", true},  {"39.96", false},
        {"40.04", false}, {"39.95", false}, {"40.05", false}, {"39.960001", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y_units);
        table(kPlainTable + arcs + "(102) : " + c.y_units + "\n");
        CutListFixture l;
        l.origin(0, 0, 0);
        l.rapid(10, 0);
        l.arc(CT_ARC_CCW, {0, 10}, {0, 0});
        param_.cut_list = l.head();
        const std::string out = output();
        EXPECT_EQ(out.find("AA0,0,90;") != std::string::npos, c.native) << out;
        EXPECT_EQ(out.find("AA") == std::string::npos, !c.native) << out;
    }
}

TEST_F(HpglWriter, ShortArcIsOneLine) {
    table(kPlainTable + "(17) arc : \"AA\"\n(202) : 1\n");
    const double a = 1.5 * kPi / 180;
    list_.origin(0, 0, 0);
    list_.rapid(10, 0);
    list_.arc(CT_ARC_CCW, {10 * std::cos(a), 10 * std::sin(a)}, {0, 0});
    EXPECT_EQ(output(), "PU400,0,0;PD400,10,0;");
}

TEST_F(HpglWriter, ChordTolerance) {
    table(kPlainTable);
    struct Case {
        int level;
        int unit;
        double divide, r, want;
    };
    const Case cases[] = {
        {3, 0, 0.1, 10, 0.5},                       // max(1, 0.1) x 0.5
        {1, 0, 0.1, 0.01, 0.01},                    // max(0.0316, 0.1) x 0.1
        {5, 1, 0.1, 10, 2.0 / 25.4},                // an inch machine
        {0, 0, 0.25, 10, 0.25},                     // the split length
        {0, 0, 0.0, 10, 1e-6},                      // never zero
    };
    for (const Case& c : cases) {
        param_.arc_level = c.level;
        param_.unit = c.unit;
        param_.divide_len = c.divide;
        std::string why;
        ASSERT_EQ(hpgl_prepare(&param_, &why), 0);
        hpgl_walk_reset();
        ASSERT_EQ(open_hpgl_output(), 1);
        ASSERT_EQ(hpgl_begin(), 0);
        EXPECT_NEAR(hpgl_tolerance(c.r), c.want, 1e-12) << c.level;
        close_hpgl_output(0);
    }
}

TEST_F(HpglWriter, NumbersOfSpeeds) {
    struct Case {
        double v;
        int decimals;
        const char* want;
    };
    const Case cases[] = {{600, 1, "600.0"}, {600, 3, "600.0"}, {12.25, 2, "12.25"},
                          {12.5, 3, "12.5"}, {12.5, 0, "13"},   {-2.5, 0, "-3"}};
    for (const Case& c : cases) EXPECT_EQ(hpgl_number(c.v, c.decimals), c.want) << c.v;
}

// An independent HPGL reader takes the output, each coordinate command's Z
// stripped, without an ignored command or an unexpected event, and finds
// the job's extents in plotter units.
TEST_F(HpglWriter, ReadByAnIndependentInterpreter) {
    if (std::system("command -v hp2xx >/dev/null 2>&1") != 0) GTEST_SKIP() << "hp2xx is not installed";
    table(kQestaHeader +
          "(1) : \"IN;PA;\"\n(3) : \"SP0;\\015\\012\"\n(10) : \"PD\"\n(11) : \"PU\"\n(15) : \"VS\"\n(17) : \"AA\"\n"
          "(20) : \",\"\n(21) : \";\"\n(100) : 40\n(202) : 1\n(204) : 1\n(307) : \"SP\"\n");
    list_.origin(0, 0, 5);
    list_.tool(1);
    list_.feed(10);
    list_.z_rapid(5);
    list_.rapid(10, 20);
    list_.down(-1);
    list_.line(90, 20);
    list_.line(90, 60);
    list_.arc(CT_ARC_CCW, {70, 60}, {80, 60});
    list_.line(10, 60);
    list_.line(10, 20);
    list_.up(5);
    list_.rapid(60, 40);
    list_.down(-1);
    list_.circle(CT_CIRCLE, {50, 40}, 10);
    list_.up(5);
    param_.mode = 0;
    param_.end_pos = 2;
    std::string text = output();
    // P[UD]x,y,z; without its z.
    std::string stripped;
    for (size_t i = 0; i < text.size();) {
        const size_t end = text.find(';', i);
        std::string cmd = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (cmd.size() > 2 && cmd[0] == 'P' && (cmd[1] == 'U' || cmd[1] == 'D') &&
            std::count(cmd.begin(), cmd.end(), ',') == 2)
            cmd.resize(cmd.rfind(','));
        stripped += cmd;
        if (end == std::string::npos) break;
        stripped += ';';
        i = end + 1;
    }
    const std::string plt = folder_ + "/stripped.plt", log = folder_ + "/hp2xx.log";
    std::ofstream(plt, std::ios::binary) << stripped;
    const std::string cmd = "hp2xx -m hpgl -f /dev/null '" + plt + "' >'" + log + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string report = read_text(log);
    EXPECT_NE(report.find("HPGL command(s) ignored: 0"), std::string::npos) << report << stripped;
    EXPECT_NE(report.find("Unexpected event(s):  0"), std::string::npos) << report;
    const size_t at = report.find("Coordinate range:");
    ASSERT_NE(at, std::string::npos) << report;
    double x0, y0, x1, y1;
    ASSERT_EQ(std::sscanf(report.c_str() + at, "Coordinate range: (%lf, %lf) ... (%lf, %lf)", &x0, &y0, &x1, &y1), 4);
    EXPECT_NEAR(x0, 10 * 40, 2);
    EXPECT_NEAR(y0, 20 * 40, 2);
    EXPECT_NEAR(x1, 90 * 40, 2);
    EXPECT_NEAR(y1, 70 * 40, 2);
}

// Coordinates that are no numbers end neither in a loop nor in numbers
// out of range.
TEST_F(HpglWriter, NonFiniteCoordinates) {
    table(kPlainTable + "(17) arc : \"AA\"\n(202) : 1\n");
    const double nan = std::nan("");
    list_.origin(0, 0, 0);
    list_.rapid(10, 0);
    list_.arc(CT_ARC_CCW, {0, 10}, {nan, 0});
    list_.seg(CT_BEZIER4, {20, 20}, {nan, 5}, {15, HUGE_VAL});
    list_.line(1e300, -1e300);
    param_.base_x2 = param_.base_y2 = -1e308;
    param_.mat_w = param_.mat_h = HUGE_VAL;
    EXPECT_EQ(run(), 0);
    const std::string out = read_text(out_);
    EXPECT_NE(out.find("PD2147483647,-2147483647,0;"), std::string::npos) << out;
}

}  // namespace
