/*
 * Checks the two shared tables: ltype_table, which holds dash patterns in millimetres and their
 * lengths in device units, and width_table, a sorted list of pen widths with a current entry and a
 * default. In a pattern a positive length is a pen dash, a negative one a gap and zero a dot; the
 * device lengths are positive and follow SetScale and SetBaseScale. The cases change these tables
 * without putting them back, while many count on the starting contents, so the tables must be
 * reset between cases.
 */
#include "core/linetype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/encoding.h"

namespace {

// Copies the device lengths out for comparison with a literal. A null pointer becomes an empty
// vector, so an index without dashes fails the comparison instead of being read through.
std::vector<int> device_dashes(int index) {
    const int* d = ltype_table.GetDeviceDashes(index);
    if (!d) return {};
    return std::vector<int>(d, d + ltype_table.GetDashCount(index));
}

// The same for the millimetre lengths, which keep their signs.
std::vector<double> mm_dashes(int index) {
    const double* d = ltype_table.GetDashes(index);
    if (!d) return {};
    return std::vector<double>(d, d + ltype_table.GetDashCount(index));
}

// --- line types -------------------------------------------------------------

TEST(LineTypeTable, BuiltinSet) {
    struct Row {
        const char* name;
        const char* description;
        std::vector<double> dashes;
    };
    const Row rows[] = {
        {"連續線", "連續線____________________", {1.0}},
        {"虛線", "虛線__ __ __ __ __ __ __", {12.7, -6.35}},
        {"中心線", "中心線____ _ ____ _ ____ _", {31.75, -6.35, 6.35, -6.35}},
        {"邊界線", "邊界線__ __ . __ __ .", {12.7, -6.35, 12.7, -6.35, 0, -6.35}},
        {"點線", "點線. . . . . . . . . .", {0, -6.35}},
        {"分割線", "分割線____ . . ____ . .", {12.7, -6.35, 0, -6.35, 0, -6.35}},
        {"隱藏線", "隱藏線__ __ __ __ __ __ __", {6.35, -3.175}},
        {"虛點線", "虛點線__ __ __ __ __ __ __", {12.7, -6.35, 0, -6.35}},
    };
    ASSERT_EQ(ltype_table.GetCount(), 8);
    for (int i = 0; i < 8; ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(std::string(ltype_table.GetName(i)), utf8_to_big5(r.name)) << i;
        EXPECT_EQ(std::string(ltype_table.GetDescription(i)), utf8_to_big5(r.description)) << i;
        EXPECT_EQ(mm_dashes(i), r.dashes) << i;
    }
    EXPECT_EQ(ltype_table.IsContinuous(0), 1);
    EXPECT_EQ(ltype_table.IsContinuous(1), 0);
    // The longest single length of the whole table, here the centre line's first dash.
    EXPECT_DOUBLE_EQ(ltype_table.GetLongest(), 31.75);

    // Index 8 is the first free one; 255 and 254 are named but not entries.
    EXPECT_EQ(ltype_table.GetName(8), nullptr);
    EXPECT_EQ(std::string(ltype_table.GetName(255)), utf8_to_big5("由層決定"));
    EXPECT_STREQ(ltype_table.GetName(254), "BYBLOCK");
    EXPECT_EQ(std::string(ltype_table.GetDescription(255)), utf8_to_big5("由層決定"));
    EXPECT_EQ(ltype_table.GetDescription(254), nullptr);

    char buf[8] = "junk";
    // Index 8 has no name, and the buffer must be emptied rather than keep "junk".
    ltype_table.GetName(8, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    ltype_table.GetName(1, buf, 3);  // "虛線" cut to 2 bytes: one whole character
    EXPECT_EQ(std::string(buf), utf8_to_big5("虛"));
    ltype_table.GetDescription(-1, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
}

TEST(LineTypeTable, OutOfRangeIndexIsSafe) {
    // 254 and 255 have names but no dashes, so a name is no proof that an index has a pattern.
    for (int bad : {-1, 8, 100, 253, 254, 255, 1000}) {
        EXPECT_EQ(ltype_table.GetDashes(bad), nullptr) << bad;
        EXPECT_EQ(ltype_table.GetDashCount(bad), 0) << bad;
        EXPECT_EQ(ltype_table.GetDeviceDashes(bad), nullptr) << bad;
    }
}

TEST(LineTypeTable, DeviceDashesFollowScale) {
    struct Case {
        double mm_per_px;
        int index;
        std::vector<int> want;
    };
    const double capped = 32767 / 31.75;  // the centre line's 31.75 is the longest
    // The capped scale is about 1032.03, and 1032.03 * 6.35 = 6553.4 rounds to 6553.
    const int gap_capped = static_cast<int>(std::floor(capped * 6.35 + 0.5));
    // The scale is 1 / mm_per_px. At 0.01 it is 100, so 12.7 gives 1270; at 1.0 the lengths 12.7
    // and 6.35 round to 13 and 6. At 100.0 even 31.75 becomes 0.3175, which would round to 0 and
    // is raised to 1. At 0.0001 the scale of 10000 would take 31.75 past 32767, so the cap
    // applies.
    const Case cases[] = {
        {0.01, 1, {1270, 635}},
        {0.01, 4, {1, 635}},  // the dot becomes one device unit
        {0.01, 0, {32767}},   // continuous at every scale
        {1.0, 1, {13, 6}},
        {1.0, 4, {1, 6}},
        {100.0, 2, {1, 1, 1, 1}},
        {0.0001, 2, {32767, gap_capped, gap_capped, gap_capped}},
        {0.0001, 4, {1, gap_capped}},
        {0.0001, 0, {32767}},
    };
    for (const Case& c : cases) {
        // SetScale ignores a change that is too small, so each row starts from a reset table and
        // not from the scale of the row before.
        ltype_table.Reset();
        ltype_table.SetScale(c.mm_per_px);
        EXPECT_EQ(device_dashes(c.index), c.want) << c.mm_per_px << " type " << c.index;
    }
    ltype_table.SetScale(0.0001);
    EXPECT_DOUBLE_EQ(ltype_table.GetCurrentScale(), capped);
}

TEST(LineTypeTable, SetScaleIgnoresTinyValuesAndSmallChanges) {
    // 5000.45 mm rounds to 5000 at scale 1 and to 5001 at scale 1.00009:
    // the device dash shows whether it was recomputed.
    const double d[] = {5000.45, -1.0};
    const int idx = ltype_table.Add("T", "T", 2, d);
    ASSERT_EQ(idx, 8);
    // No scale has been set yet: Add itself works out the device lengths at the current scale of
    // 1.
    EXPECT_EQ(device_dashes(idx), (std::vector<int>{5000, 1}));

    ltype_table.SetScale(1e-9);  // no scale at all
    EXPECT_DOUBLE_EQ(ltype_table.GetCurrentScale(), 1.0);

    ltype_table.SetScale(1.0 / 1.00009);  // change below 1e-4
    EXPECT_DOUBLE_EQ(ltype_table.GetCurrentScale(), 1.0);
    EXPECT_EQ(device_dashes(idx), (std::vector<int>{5000, 1}));

    // A change of about 2e-4 is large enough: 5000.45 * 1.0002 = 5001.45, which rounds to 5001.
    ltype_table.SetScale(1.0 / 1.0002);
    // Compared with a tolerance because the scale passes through two divisions, 1 / (1 / 1.0002).
    EXPECT_NEAR(ltype_table.GetCurrentScale(), 1.0002, 1e-12);
    EXPECT_EQ(device_dashes(idx), (std::vector<int>{5001, 1}));
}

TEST(LineTypeTable, BaseFactorMultipliesTheScale) {
    ltype_table.SetBaseScale(2.0);
    ltype_table.SetBaseScale(1e-7);  // ignored
    EXPECT_DOUBLE_EQ(ltype_table.GetBaseScale(), 2.0);
    ltype_table.SetScale(0.01);
    // The base factor 2 times the scale 100 gives 200, so 12.7 becomes 2540 and 6.35 becomes 1270.
    EXPECT_EQ(device_dashes(1), (std::vector<int>{2540, 1270}));
}

TEST(LineTypeTable, DeviceDashNeverExceedsCapAfterTableChanges) {
    // The scale was capped for the built-in longest dash; a longer type added
    // afterwards must not give a pen dash beyond the cap.
    ltype_table.SetScale(0.0001);
    const double d[] = {100.0, -1.0};
    const int idx = ltype_table.Add("long", "long", 2, d);
    ASSERT_GE(idx, 0);
    // The scale stays near 1032, at which 100 mm would be about 103203 units, so each length is
    // limited on its own as well as through the scale.
    EXPECT_EQ(device_dashes(idx)[0], 32767);
}

TEST(LineTypeTable, AddFormsAndLimits) {
    // Empties the table so that the new entries count from index 0.
    ltype_table.RemoveAll();
    const double one[] = {5.0};
    const double nan_dash[] = {std::numeric_limits<double>::quiet_NaN(), -2.0};
    EXPECT_EQ(ltype_table.Add("c1", "d", 1, one), 0);       // one dash: continuous form
    EXPECT_EQ(ltype_table.Add("c2", "d", 4, nullptr), 1);   // no array: continuous form
    EXPECT_EQ(ltype_table.Add(nullptr, nullptr, 2, nan_dash), 2);
    for (int i : {0, 1}) {
        // The continuous form drops the length passed in: the 5.0 of the first entry is stored as
        // 1.0.
        EXPECT_EQ(mm_dashes(i), (std::vector<double>{1.0})) << i;
        EXPECT_EQ(device_dashes(i), (std::vector<int>{32767})) << i;
    }
    EXPECT_STREQ(ltype_table.GetName(2), "");
    EXPECT_EQ(device_dashes(2), (std::vector<int>{1, 2}));  // a length that is no number is a dot
    // The longest length comes from the gap of -2.0, taken without its sign; the NaN does not
    // count.
    EXPECT_DOUBLE_EQ(ltype_table.GetLongest(), 2.0);

    // Names and descriptions keep at most 31 bytes, whole characters only.
    const std::string long_name(40, 'N');
    std::string big5;
    for (int i = 0; i < 16; ++i) big5 += utf8_to_big5("層");  // 32 bytes
    const int a = ltype_table.Add(long_name.c_str(), big5.c_str(), 0, nullptr);
    EXPECT_EQ(std::string(ltype_table.GetName(a)), long_name.substr(0, 31));
    // The 31st byte would be the first half of the sixteenth character, so only fifteen
    // characters, 30 bytes, remain.
    EXPECT_EQ(std::string(ltype_table.GetDescription(a)), big5.substr(0, 30));

    // The capacity grows by 12; at most 254 types.
    EXPECT_EQ(ltype_table.GetCapacity(), 12);
    while (ltype_table.GetCount() < 13) ltype_table.AddContinuous();
    // The thirteenth entry no longer fits in 12 and brings the next step of 12.
    EXPECT_EQ(ltype_table.GetCapacity(), 24);
    while (ltype_table.GetCount() < 254) ASSERT_GE(ltype_table.AddContinuous(), 0);
    // A full table refuses the entry with -1 and keeps its count. The highest index is then 253,
    // which leaves 254 and 255 to the names that are not entries.
    EXPECT_EQ(ltype_table.Add("x", "x", 0, nullptr), -1);
    EXPECT_EQ(ltype_table.GetCount(), 254);
    EXPECT_STREQ(ltype_table.GetName(254), "BYBLOCK");
}

TEST(LineTypeTable, RemoveAllMarksReplacedOnlyWhenNotEmpty) {
    for (int i = 0; i < 10; ++i) ltype_table.AddContinuous();  // 18 entries: capacity 24
    ltype_table.RemoveAll();
    EXPECT_TRUE(ltype_table.IsReplaced());
    EXPECT_EQ(ltype_table.GetCount(), 0);
    EXPECT_EQ(ltype_table.GetLongest(), 0.0);
    EXPECT_EQ(ltype_table.GetCapacity(), 24);  // the capacity stays
    EXPECT_EQ(ltype_table.GetDashes(0), nullptr);

    // With the mark cleared and the table already empty, a second RemoveAll must not set it again.
    ltype_table.ClearReplaced();
    ltype_table.RemoveAll();
    EXPECT_FALSE(ltype_table.IsReplaced());

    // Refilling after a replaced table gives the built-in set again.
    ltype_table.SetBaseScale(3.0);
    // Reset restores more than the entries: it clears the mark and returns both scales to 1.
    ltype_table.Reset();
    EXPECT_FALSE(ltype_table.IsReplaced());
    EXPECT_EQ(ltype_table.GetCount(), 8);
    EXPECT_EQ(ltype_table.GetBaseScale(), 1.0);
    EXPECT_EQ(ltype_table.GetCurrentScale(), 1.0);
}

// --- line widths --------------------------------------------------------------

TEST(LineWidthTable, StartingEntries) {
    // The first two entries are negative values that are not widths; FormatTexts shows how they
    // print. Real widths start at index 3 in rising order.
    const std::vector<double> want = {-2,  -1,  0,   0.05, 0.10, 0.15, 0.20, 0.25, 0.30, 0.35, 0.40, 0.45, 0.50, 0.6,
                                      0.7, 0.8, 0.9, 1.0,  1.2,  1.4,  1.6,  1.8,  2.0,  2.5,  3.0,  3.5,  4.0};
    ASSERT_EQ(width_table.GetCount(), 27);
    for (int i = 0; i < 27; ++i) EXPECT_EQ(width_table.GetAt(i), want[static_cast<size_t>(i)]) << i;
    // An index out of range gives 0.0, the same as entry 2, so the value alone does not reveal a
    // bad index.
    EXPECT_EQ(width_table.GetAt(27), 0.0);
    EXPECT_EQ(width_table.GetAt(-1), 0.0);
    EXPECT_EQ(width_table.GetCurrentIndex(), 2);
    EXPECT_EQ(width_table.GetCurrent(), 0.0);
    EXPECT_EQ(width_table.GetDefault(), 0.0);
    EXPECT_EQ(width_table.GetFirstWidth(), 0.0);
}

TEST(LineWidthTable, AddAndFind) {
    struct Case {
        double width;
        int result;
        int count_after;
    };
    // Add returns 0 for a new width, the index of a width already present, or -2 when it refuses.
    // The rows build on each other: 0.33 is inserted first and then found at index 9. A difference
    // of 5e-9 counts as equal, and 1e-8 is too small to be a width.
    const Case cases[] = {
        {0.05, 3, 27},
        {0.05 + 5e-9, 3, 27},
        {0.0, -2, 27},
        {1e-8, -2, 27},
        {-1.0, -2, 27},
        {std::numeric_limits<double>::quiet_NaN(), -2, 27},
        {std::numeric_limits<double>::infinity(), -2, 27},
        {0.33, 0, 28},
        {0.33, 9, 28},
        {0.01, 0, 29},
        {7.5, 0, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(width_table.Add(c.width), c.result) << c.width;
        EXPECT_EQ(width_table.GetCount(), c.count_after) << c.width;
    }
    // 0.01 went first among the real widths, 0.33 between 0.30 and 0.35,
    // 7.5 last.
    EXPECT_EQ(width_table.GetAt(3), 0.01);
    EXPECT_EQ(width_table.GetAt(9), 0.30);
    EXPECT_EQ(width_table.GetAt(10), 0.33);
    EXPECT_EQ(width_table.GetAt(11), 0.35);
    EXPECT_EQ(width_table.GetAt(29), 7.5);
    for (int i = 3; i + 1 < width_table.GetCount(); ++i) EXPECT_LT(width_table.GetAt(i), width_table.GetAt(i + 1));

    // An unknown width gives 2, the index of the 0 entry, and not a negative number.
    EXPECT_EQ(width_table.Find(0.123), 2);
    EXPECT_EQ(width_table.Find(-2), 0);
    EXPECT_EQ(width_table.Find(-1), 1);
    // 0.33 was at index 9 until 0.01 was inserted before it.
    EXPECT_EQ(width_table.Find(0.33), 10);

    // Growing past the first 40 entries works.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(width_table.Add(10.0 + i), 0);
    // The 30 entries from above and 15 new ones; the last is 10 + 14 = 24.
    EXPECT_EQ(width_table.GetCount(), 45);
    EXPECT_EQ(width_table.GetAt(44), 24.0);
}

TEST(LineWidthTable, SelectAndCurrentIndexFollowsInsertions) {
    width_table.Select(8);
    EXPECT_EQ(width_table.GetCurrentIndex(), 8);
    EXPECT_EQ(width_table.GetCurrent(), 0.30);

    // An insertion before the current entry keeps the index on 0.30.
    width_table.Add(0.12);
    // 0.12 goes in at index 5, so 0.30 moves from 8 to 9 and the current index must move with it.
    EXPECT_EQ(width_table.GetCurrentIndex(), 9);
    EXPECT_EQ(width_table.GetAt(width_table.GetCurrentIndex()), 0.30);
    width_table.Add(3.3);  // after it: no change
    EXPECT_EQ(width_table.GetCurrentIndex(), 9);

    width_table.Select(99);
    // Selecting an index out of range does not keep the old choice but falls back to entry 2,
    // width 0.
    EXPECT_EQ(width_table.GetCurrentIndex(), 2);
    EXPECT_EQ(width_table.GetCurrent(), 0.0);
}

// The hook is a plain function without arguments, so its count has to live in a global, which the
// test sets to 0 before use.
int g_redraws = 0;
void count_redraw() { ++g_redraws; }

TEST(LineWidthTable, SetDefaultRedrawsOnRealChange) {
    g_redraws = 0;
    set_width_redraw_hook(&count_redraw);
    struct Case {
        double width;
        double default_after;
        int redraws_after;
    };
    // The rows run in order and the redraw count adds up. A change of 5e-5 is dropped, so the
    // default stays exactly 0.25, while 2e-4 is stored and redraws once. A NaN changes nothing.
    const Case cases[] = {
        {-0.5, 0.0, 0},  // negative becomes 0: no change
        {0.25, 0.25, 1},
        {0.25 + 5e-5, 0.25, 1},
        {0.2502, 0.2502, 2},
        {std::numeric_limits<double>::quiet_NaN(), 0.2502, 2},
    };
    for (const Case& c : cases) {
        width_table.SetDefault(c.width);
        EXPECT_EQ(width_table.GetDefault(), c.default_after) << c.width;
        EXPECT_EQ(g_redraws, c.redraws_after) << c.width;
    }
}

TEST(LineWidthTable, FormatTexts) {
    width_table.SetDefault(0.25);
    struct Case {
        double width;
        std::string want;
    };
    // Values near -3 print the default width in brackets and values near -1 a fixed text; -2 and
    // -2.5 print nothing. Widths have at most two decimals and at least one, so 0.123 gives "0.12"
    // and 1.0 keeps its zero. Values too large to be a width print as "0.0".
    const Case cases[] = {
        {-3.0, utf8_to_big5("預設值") + "(0.25)"},
        {-2.9999, utf8_to_big5("預設值") + "(0.25)"},
        {-2.0, ""},
        {-2.5, ""},
        {-1.0, utf8_to_big5("由層")},
        {-0.9999, utf8_to_big5("由層")},
        {0.25, "0.25"},
        {0.5, "0.5"},
        {1.0, "1.0"},
        {0.0, "0.0"},
        {0.123, "0.12"},
        {1e10, "0.0"},
        {1e300, "0.0"},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(std::string(width_table.Format(out, sizeof out, c.width)), c.want) << c.width;
    }

    // A huge default width prints as 0 too.
    width_table.SetDefault(1e200);
    // Written in full, 1e200 has 201 digits before the point, far more than this buffer holds, so
    // the default in brackets needs the same size limit as a plain width.
    char out[64];
    EXPECT_EQ(std::string(width_table.Format(out, sizeof out, -3.0)), utf8_to_big5("預設值") + "(0.0)");
}

}  // namespace
