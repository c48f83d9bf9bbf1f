// The chain store: joining open chains end to end, the record codes, and
// the angle table the joining measures with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dorvik/rtvcore.h"
#include "tests/dorvik/rtv_fixture.h"

namespace {

// Puts a header in front of the store's raw records so the ordinary reader can parse them. It
// checks with EXPECT because the ASSERT macros cannot be used in a function that returns a value.
OrgFile records_of(const RtvOutput& out) {
    std::vector<uint8_t> bytes = org_header_bytes({});
    bytes.insert(bytes.end(), out.records().begin(), out.records().end());
    OrgFile f;
    EXPECT_EQ(read_org_bytes(bytes, &f), OrgRead::ok);
    return f;
}

// Two chains whose ends lie 3 apart are joined (in X, in Y, either way
// round); 4 apart they stay two polylines.
TEST(RtvChains, EndsThreeApartJoinFourApartDoNot) {
    struct Case {
        int dx, dy;
        bool reversed;
        size_t polylines;
    };
    // The gap is judged on each axis separately: (3, 3) is about 4.24 away in a straight line and
    // still joins, while (3, 4) fails because of its y alone.
    for (const Case c : {Case{3, 0, false, 1}, Case{3, 3, true, 1}, Case{0, -3, true, 1}, Case{4, 0, false, 2},
                         Case{3, 4, false, 2}, Case{-4, 0, true, 2}}) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << (c.reversed ? " reversed" : ""));
        RtvOutput out(1.0, 0.5, 500, 3, 7, false, 20000);
        out.open({{10, 10}, {50, 12}, {100, 10}});
        std::vector<RtvPt> second{{100 + c.dx, 10 + c.dy}, {150, 40}, {200, 40}};
        // Turning the second chain round puts its near end last, so the join has to match two
        // tails and reverse one of the chains.
        if (c.reversed) std::reverse(second.begin(), second.end());
        out.open(second);
        // The base progress class can be used as it is wherever the reports do not matter.
        RtvProgress quiet;
        out.join_and_write(quiet);
        const OrgFile f = records_of(out);
        const std::vector<Polyline> lines = polylines_of(f);
        EXPECT_EQ(lines.size(), c.polylines);
        for (const OrgRecord& r : f.records) EXPECT_TRUE(r.code == ORG_OPEN_FIRST || r.code == ORG_OPEN_NEXT);
        // A continuing record must start exactly where the one before ended, so a joined gap of up
        // to 3 may not show up as a break in the written polyline.
        for (size_t i = 1; i < f.records.size(); ++i)
            if (f.records[i].code == ORG_OPEN_NEXT) {
                EXPECT_EQ(f.records[i].x1, f.records[i - 1].x2);
                EXPECT_EQ(f.records[i].y1, f.records[i - 1].y2);
            }
    }
}

// Chains that meet head to tail all round close into one closed polyline.
TEST(RtvChains, ChainsClosingARingAreWrittenClosed) {
    RtvOutput out(1.0, 0, 100, 1, 4, true, 20000);
    // The chains are stored out of order: the first ends at (10, 5) where the third starts, the
    // third ends at (0, 10) where the second starts, and that one returns to (0, 0). Together they
    // outline a square of 10 by 10.
    out.open({{0, 0}, {10, 0}, {10, 5}});
    out.open({{0, 10}, {0, 0}});
    out.open({{10, 5}, {10, 10}, {0, 10}});
    RtvProgress quiet;
    out.join_and_write(quiet);
    const std::vector<Polyline> lines = polylines_of(records_of(out));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].closed);
    EXPECT_EQ(lines[0].pts.size(), 4u);  // the straight joint at (10, 5) is merged
    EXPECT_DOUBLE_EQ(std::fabs(lines[0].area()), 100.0);
}

TEST(RtvChains, AnglesFromTheTangentTable) {
    // Entries are a hundred times the tangent plus 0.556, cut to an integer. At 89 degrees that is
    // 5728.996 + 0.556, cut to 5729; at 90, where the tangent has no value, 9999 takes its place.
    const int* t = rtv_tangent_table();
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[1], 2);     // 1.745 + 0.556
    EXPECT_EQ(t[45], 100);  // 100.0 + 0.556, cut
    EXPECT_EQ(t[89], 5729);
    EXPECT_EQ(t[90], 9999);
    struct Case {
        int x1, y1, x2, y2, deg;
    };
    // For (100, 58) the slope is 58 in hundredths, which matches the entry for 30 degrees: 57.7 +
    // 0.556, cut. For (1, 1000) it is 100000, beyond the whole table, and the answer is 90.
    for (const Case c : {Case{0, 0, 10, 0, 0}, Case{0, 0, 0, 10, 90}, Case{0, 0, 0, -10, -90},
                         Case{0, 0, 10, 10, 45}, Case{0, 0, 10, -10, -45}, Case{0, 0, 1, 1000, 90},
                         Case{0, 0, 100, 58, 30}}) {
        EXPECT_EQ(segment_angle(c.x1, c.y1, c.x2, c.y2), c.deg) << c.x2 << "," << c.y2;
    }
    // Directions are compared as undirected lines: -89 and 89 are 178 apart as numbers, but 180 -
    // 178 = 2 degrees apart as lines.
    EXPECT_EQ(angle_difference(-89, 89), 2);
    EXPECT_EQ(angle_difference(10, 14), 4);
}

TEST(RtvChains, LevelsAndModesGiveTheirParameters) {
    struct Case {
        int method, level, mode;
        int run, tol, tol2, angle, mid;
    };
    // The first three numbers are the input, the other five the expected parameters. Levels 7 and
    // -1 are included to show that such values still give a usable set, with a run length of 10
    // and a mid run of 6 under either method.
    for (const Case c : {Case{0, 0, 1, 4, 2, 1, 3, 3}, Case{0, 1, 1, 6, 2, 1, 4, 4}, Case{0, 2, 0, 8, 1, 0, 4, 5},
                         Case{0, 7, 1, 10, 4, 1, 4, 6}, Case{1, 0, 0, 4, 2, 2, 6, 3}, Case{1, -1, 1, 10, 4, 2, 7, 6}}) {
        const RtvParams p = rtv_params(c.method, c.level, c.mode);
        EXPECT_EQ(p.run_length, c.run);
        EXPECT_EQ(p.line_tol, c.tol);
        EXPECT_EQ(p.line_tol2, c.tol2);
        EXPECT_EQ(p.angle_tol, c.angle);
        EXPECT_EQ(p.mid_run, c.mid);
    }
}

TEST(RtvChains, FormatHms) {
    // 3725 is 1 * 3600 + 2 * 60 + 5.
    EXPECT_EQ(format_hms(3725), "01:02:05");
    EXPECT_EQ(format_hms(0), "00:00:00");
    EXPECT_EQ(format_hms(59), "00:00:59");
    // Hours are neither wrapped at a day nor cut to two digits.
    EXPECT_EQ(format_hms(100 * 3600 + 1), "100:00:01");
}

}  // namespace
