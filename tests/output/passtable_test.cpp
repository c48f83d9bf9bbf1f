/*
 * Pins down how a pass table treats its count and its pass indexes, what its setters return and
 * how a pass is written as text. The cases work on tables of their own, except the first and the
 * last, which use the program's two shared tables. The first expects those in their starting
 * state, so whatever runs before it in the same process must leave them reset, as the last one
 * does.
 */
#include <gtest/gtest.h>

#include <string>

#include "outkit/passtable.h"
#include "platform/reset.h"

TEST(PassTable, StartsWithOnePassAndRapidZTen) {
    for (const CPassTable* t : {&ResetCutParam, &MultiEngBound}) {
        EXPECT_EQ(t->count, 1);
        EXPECT_DOUBLE_EQ(t->rapid_z, 10.0);
        for (int i = 0; i < CPassTable::kMaxPasses; ++i) {
            EXPECT_EQ(t->GetPause(i), 0);
            EXPECT_EQ(t->GetDepth(i), 0.0);
            EXPECT_EQ(t->GetSpindle(i), 0.0);
        }
    }
}

TEST(PassTable, SetCountKeepsOneToSixElseOne) {
    const struct {
        int in, out;
    } cases[] = {{0, 1}, {1, 1}, {3, 3}, {6, 6}, {7, 1}, {-2, 1}, {1000, 1}};
    CPassTable t;
    for (const auto& c : cases) {
        // 4 is a result no case expects, so a SetCount that kept the old count on a bad input
        // would fail: 7 must give 1, not 4.
        t.count = 4;
        t.SetCount(c.in);
        EXPECT_EQ(t.count, c.out) << "SetCount(" << c.in << ")";
    }
}

TEST(PassTable, PassIndexOutsideRangeMeansPassZero) {
    CPassTable t;
    t.SetPass(0, 1, -0.5, 100, 50, 18000);
    // The last pass gets another depth than pass 0, so clamping to the nearest pass would show:
    // index 6 must read -0.5, not -3.0.
    t.SetPass(5, 0, -3.0, 80, 40, 12000);
    EXPECT_DOUBLE_EQ(t.GetDepth(-1), -0.5);
    EXPECT_DOUBLE_EQ(t.GetDepth(6), -0.5);
    EXPECT_DOUBLE_EQ(t.GetDepth(5), -3.0);

    // A setter returns the index it really wrote, so 9 comes back as 0.
    EXPECT_EQ(t.SetDepth(9, -2.25), 0);
    EXPECT_DOUBLE_EQ(t.GetDepth(0), -2.25);
    EXPECT_DOUBLE_EQ(t.GetDepth(5), -3.0);  // the last pass is untouched
    EXPECT_EQ(t.SetPass(-4, 0, 1, 2, 3, 4), 0);
    EXPECT_EQ(t.SetPass(3, 1, 1, 2, 3, 4), 3);
    EXPECT_EQ(t.SetFeed(6, 7), 0);
    EXPECT_EQ(t.SetPlungeFeed(2, 7), 2);
    EXPECT_EQ(t.SetSpindle(-1, 7), 0);
    EXPECT_EQ(t.SetPause(12, 1), 0);
}

TEST(PassTable, SetPassStoresAllFiveFields) {
    CPassTable t;
    EXPECT_EQ(t.SetPass(2, 1, -1.5, 120.25, 30.5, 24000), 2);
    EXPECT_EQ(t.GetPause(2), 1);
    EXPECT_DOUBLE_EQ(t.GetDepth(2), -1.5);
    EXPECT_DOUBLE_EQ(t.GetFeed(2), 120.25);
    EXPECT_DOUBLE_EQ(t.GetPlungeFeed(2), 30.5);
    EXPECT_DOUBLE_EQ(t.GetSpindle(2), 24000);
}

TEST(PassTable, FormatIsTheEnvironmentValueForm) {
    CPassTable t;
    std::string s;
    EXPECT_STREQ(t.FormatPass(0, s), "0,0.000000,0.000000,0.000000,0.000000");
    t.SetPass(1, 1, -0.5, 100, 50, 18000);
    // The fields stand in SetPass order with six decimals, and the text is both returned and left
    // in the caller's string.
    EXPECT_STREQ(t.Format(1, s), "1,-0.500000,100.000000,50.000000,18000.000000");
    EXPECT_EQ(s, "1,-0.500000,100.000000,50.000000,18000.000000");
    // Out of range formats pass 0; large values are written whole.
    t.SetPass(0, 0, 0, 0, 0, 1e20);
    t.Format(7, s);
    EXPECT_EQ(s, "0,0.000000,0.000000,0.000000,100000000000000000000.000000");
}

TEST(PassTable, GlobalsReset) {
    ResetCutParam.SetCount(5);
    ResetCutParam.rapid_z = 2;
    MultiEngBound.SetPass(1, 1, 1, 1, 1, 1);
    reset_all_globals();
    EXPECT_EQ(ResetCutParam.count, 1);
    EXPECT_DOUBLE_EQ(ResetCutParam.rapid_z, 10.0);
    EXPECT_EQ(MultiEngBound.GetPause(1), 0);
    EXPECT_EQ(MultiEngBound.GetDepth(1), 0.0);
}
