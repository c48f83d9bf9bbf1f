// The post table of the HPGL post: every key read as the plotter language
// needs it, the header check, the renumbering block and the escapes.
#include <gtest/gtest.h>

#include <string>

#include "platform/encoding.h"
#include "plugins/qesta/hpgltable.h"
#include "tests/qesta/qesta_fixture.h"

namespace {

class HpglTableTest : public ::testing::Test {
protected:
    void SetUp() override { hpgl_table = HpglTable{}; }
    int load(const std::string& body) { return load_hpgl_post_table_bytes(kQestaHeader + body); }
    const HpglTable& t() const { return hpgl_table; }
};

TEST_F(HpglTableTest, UnitsPerMillimetre) {
    struct Case {
        const char* body;
        double x, y, z;
    };
    const Case cases[] = {
        {"(100) : 40\n", 40, 40, 100},                    // X and Y
        {"(102) : 20\n(100) : 40\n", 40, 20, 100},        // Y given first stays
        {"(100) : 40\n(102) : 20\n", 40, 20, 100},
        {"(100) : 0.05\n(101) : -0.1\n", 40, 40, 40},     // 0.1 or less gives 40
        {"(100) : -40\n(101) : 25.4\n", -40, -40, 25.4},  // a mirrored axis
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        hpgl_table = HpglTable{};
        ASSERT_EQ(load(c.body), HPGL_TABLE_OK);
        EXPECT_DOUBLE_EQ(t().ux, c.x);
        EXPECT_DOUBLE_EQ(t().uy, c.y);
        EXPECT_DOUBLE_EQ(t().uz, c.z);
    }
}

TEST_F(HpglTableTest, NumbersAndSwitches) {
    struct Case {
        const char* body;
        int HpglTable::*field;
        int want;
    };
    const Case cases[] = {
        {"(403) : 5\n", &HpglTable::speed_decimals, 3},
        {"(403) : -2\n", &HpglTable::speed_decimals, 0},
        {"(405) : 2\n", &HpglTable::spindle_decimals, 2},
        {"(200) : 1\n", &HpglTable::relative, 1},
        {"(200) : 2\n", &HpglTable::relative, 0},   // a 0/1 switch: only 1 is on
        {"(200) : yes\n", &HpglTable::relative, 0},
        {"(404) : 2\n", &HpglTable::extra_when, 2},
        {"(404) : 3\n", &HpglTable::extra_when, 0},
        {"(406) : 1 ; speeds after the rapid\n", &HpglTable::speeds_after_rapid, 1},
        {"(502)\t:\t1\n", &HpglTable::origin_xy_only, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_EQ(load(c.body), HPGL_TABLE_OK);
        EXPECT_EQ(t().*c.field, c.want);
    }
    ASSERT_EQ(load("(600) : 5000\n(520) : 2.5\n(700) : 5, -2.5\n"), HPGL_TABLE_OK);
    EXPECT_EQ(t().arc_limit, 5000);
    EXPECT_DOUBLE_EQ(t().rapid_speed, 2.5);
    EXPECT_DOUBLE_EQ(t().off_x, 5);
    EXPECT_DOUBLE_EQ(t().off_y, -2.5);
    // Both numbers of the offset are required.
    ASSERT_EQ(load("(700) : 5\n"), HPGL_TABLE_OK);
    EXPECT_DOUBLE_EQ(t().off_x, 0);
    EXPECT_DOUBLE_EQ(t().off_y, 0);
}

TEST_F(HpglTableTest, QuotedStringsAndEscapes) {
    struct Case {
        const char* value;
        const char* want;
    };
    const Case cases[] = {
        {" \";\"", ";"},
        {"\"\\015\\012\"", "\r\n"},
        {"\"\\x1B.@;\\x1b\"", "\x1b.@;\x1b"},
        {"\"\\n\\\"\"", "n\""},            // any other character stands for itself
        {",\t\"PU\" trailing", "PU"},
        {"\"\\1011\"", "A1"},              // three octal digits at most
        {"PU", ""},                        // not quoted: no value
        {"\"\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(load(std::string("(11) up :") + c.value + "\n"), HPGL_TABLE_OK);
        EXPECT_EQ(t().Text(HK_UP_MOVE), c.want);
    }
    // The last non-empty value of a key given twice stands.
    ASSERT_EQ(load("(21) : \";\"\n(21) : \"\"\n(10) : \"PA\"\n(10) : \"PD\"\n"), HPGL_TABLE_OK);
    EXPECT_EQ(t().Text(HK_TERM), ";");
    EXPECT_EQ(t().Text(HK_DOWN_MOVE), "PD");
}

TEST_F(HpglTableTest, SpeedLayout) {
    struct Case {
        const char* body;
        int layout;
    };
    const Case cases[] = {
        {"(15) : \"VS\"\n(300) : \"VS\"\n(500) : 0\n", 1},  // one combined command
        {"(15) : \"VS\"\n(300) : \"VS\"\n(500) : 1\n", 2},  // switched
        {"(15) : \"VS\"\n(300) : \"VZ\"\n(500) : 1\n", 0},
        {"(500) : 1\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_EQ(load(c.body), HPGL_TABLE_OK);
        EXPECT_EQ(t().SpeedLayout(), c.layout);
    }
}

TEST_F(HpglTableTest, ToolRenumberingBlock) {
    ASSERT_EQ(load("(0)\n; tools 3 to 5 are one\n  tool_redefine=3-5,1\ntool_redefine=7,2\n(307) tool : \"SP\"\n"),
              HPGL_TABLE_OK);
    const int want[] = {0, 1, 2, 1, 1, 1, 6, 2, 8};
    for (int tool = 0; tool <= 8; ++tool) EXPECT_EQ(t().MapTool(tool), want[tool]) << tool;
    // The line after the block is read as a line of its own.
    EXPECT_EQ(t().Text(HK_TOOL), "SP");
    // A number of 0 or less ends the whole file.
    ASSERT_EQ(load("(0)\ntool_redefine=0,4\n(10) : \"PD\"\n"), HPGL_TABLE_OK);
    EXPECT_EQ(t().Text(HK_DOWN_MOVE), "");
    EXPECT_EQ(t().MapTool(4), 4);
}

TEST_F(HpglTableTest, EndOfReadingAndForeignFiles) {
    // Parentheses holding anything but digits end the table.
    ASSERT_EQ(load("(10) : \"PD\"\n(1x) : \"?\"\n(11) : \"PU\"\n"), HPGL_TABLE_OK);
    EXPECT_EQ(t().Text(HK_DOWN_MOVE), "PD");
    EXPECT_EQ(t().Text(HK_UP_MOVE), "");
    // A later read starts from empty strings and switches; the units stay.
    ASSERT_EQ(load("(100) : 25\n(200) : 1\n(21) : \";\"\n"), HPGL_TABLE_OK);
    EXPECT_EQ(load_hpgl_post_table_bytes("/SOMEONE-ELSE/x/y/z\n(21) : \";\"\n(100) : 10\n"), HPGL_TABLE_UNUSABLE);
    EXPECT_NE(big5_to_utf8(hpgl_table_error()).find("標頭行"), std::string::npos);
    EXPECT_EQ(t().Text(HK_TERM), "");
    EXPECT_EQ(t().relative, 0);
    EXPECT_DOUBLE_EQ(t().ux, 25);
    EXPECT_EQ(load_hpgl_post_table("/nonexistent/TVIX-MV.DRV"), HPGL_TABLE_UNUSABLE);
    EXPECT_NE(big5_to_utf8(hpgl_table_error()).find("無法讀取"), std::string::npos);
    EXPECT_DOUBLE_EQ(t().ux, 25);
}

}  // namespace
