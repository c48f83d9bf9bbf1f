// The routines of the DXF reader that the entity readers share: group
// codes, colour numbers, line-type names, line weights, version names, the
// extrusion transform and the line reader.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "platform/reset.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/pavlo/dxf_reader.h"

namespace {

const bool registered = register_reset([] {
    import_kit_reset();
    dxf_reset_load_state();
});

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
    for (const auto& n : nums) EXPECT_EQ(dxf_double(n.v), n.d) << n.v;
}

TEST(DxfReader, ColourNumbers) {
    const struct {
        int n, plain, raw;
    } cases[] = {
        {0, 254, 0},     {1, 12, 1},     {2, 14, 2},   {3, 10, 3},     {4, 11, 4},     {5, 9, 5},
        {6, 13, 6},      {7, 15, 7},     {8, 8, 8},    {255, 255, 7},  {256, 255, 255}, {-3, 10, 3},
        {-256, 255, 255}, {INT_MIN, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(map_dxf_color(c.n), c.plain) << c.n;
    EXPECT_EQ(dxf_color_index(" \t5"), 9);
    import_set_flag_ex(IMPORT_OPT_RAW_COLOURS, IMPORT_OPT_RAW_COLOURS);
    for (const auto& c : cases) EXPECT_EQ(map_dxf_color(c.n), c.raw) << c.n;
}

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
    for (const auto& w : weights) EXPECT_DOUBLE_EQ(dxf_line_weight(w.v), w.w) << w.v;
}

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
    EXPECT_LT(hex4_value(u"12G4"), 0);
    EXPECT_LT(hex4_value(u"12"), 0);
    char16_t buf[4];
    EXPECT_EQ(dxf_to_wide("\xA4\xA4xyz", buf, 4), 3);
    EXPECT_EQ(buf[0], 0xA4);
    EXPECT_EQ(buf[3], 0);
}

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
        EXPECT_EQ(ocs_apply(3, 4, &x, &y, false), c.state == 2 ? 1 : 0);
        EXPECT_EQ(x, c.state == 2 ? -3 : 3);
        EXPECT_EQ(y, 4);
        EXPECT_EQ(ocs_arc_kind(IK_ARC_CW), c.state == 2 ? IK_ARC_CCW : IK_ARC_CW);
        ocs_apply(3, 4, &x, &y, true);
        EXPECT_EQ(dxf().ocs.state, 0);
    }
}

TEST(DxfReader, DefaultLayerIndex) {
    EXPECT_EQ(default_layer_index(), 0);  // adds "0" to the empty table
    EXPECT_EQ(layer_count(), 1);
    layer_table_clear();
    layer_add_named("A");
    layer_add_named("SYSTEM");
    EXPECT_EQ(default_layer_index(), 1);
    layer_add_named("0");
    EXPECT_EQ(default_layer_index(), 2);
    layer_table_clear();
    layer_add_named("A");
    EXPECT_EQ(default_layer_index(), 0);
    EXPECT_EQ(layer_count(), 1);
}

// Line ends, long lines across the read buffer, set-backs.
TEST(DxfReader, LineReaderSplitsJoinsAndSeeks) {
    char tmpl[] = "/tmp/dxfline-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string big(700000, 'x');  // longer than the read buffer
    big[699999] = 'y';
    std::string text = "a\r\n\nb\n" + big + "\r\nc\rd\nlast";
    std::ofstream(tmpl, std::ios::binary) << text;

    DxfFile f;
    ASSERT_TRUE(f.open(tmpl));
    std::vector<std::string> lines;
    std::vector<off_t> at;
    std::string_view line;
    for (;;) {
        at.push_back(f.tell());
        if (!f.next(line)) break;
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
