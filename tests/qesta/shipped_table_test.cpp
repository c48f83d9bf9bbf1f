// The HPGL post model the program ships ("Tbl/HPGL-ENG.DRV" of the program
// folder) read by the post's reader, and a square and a half circle at two
// depths written with it: every command in the table's language, arcs as
// arc commands, every position inside the material in output units.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/qesta/qesta_fixture.h"

namespace {

std::string shipped_hpgl_table() {
    std::string bytes;
    EXPECT_TRUE(read_file_bytes(find_file_ci(MV_STAGED_DATA_DIR, "Tbl/HPGL-ENG.DRV"), bytes));
    return bytes;
}

// The commands of the output, each without its terminator.
std::vector<std::string> commands_of(const std::string& text) {
    std::vector<std::string> v;
    size_t at = 0;
    for (size_t semi = text.find(';'); semi != std::string::npos; semi = text.find(';', at)) {
        v.push_back(text.substr(at, semi - at));
        at = semi + 1;
    }
    EXPECT_EQ(at, text.size()) << "the output ends with a whole command";
    return v;
}

using ShippedHpglTable = QestaTest;

}  // namespace

TEST_F(ShippedHpglTable, TheReaderTakesItWithFortyUnitsAndNativeArcs) {
    ASSERT_EQ(load_hpgl_post_table_bytes(shipped_hpgl_table()), HPGL_TABLE_OK) << hpgl_table_error();
    EXPECT_DOUBLE_EQ(hpgl_table.ux, 40);
    EXPECT_DOUBLE_EQ(hpgl_table.uy, 40);
    EXPECT_DOUBLE_EQ(hpgl_table.uz, 40);
    EXPECT_EQ(hpgl_table.native_arcs, 1);
    EXPECT_EQ(hpgl_table.Text(HK_TERM), ";");
    EXPECT_EQ(hpgl_table.Text(HK_END), "PU;SP0;");
    EXPECT_EQ(hpgl_table.SpeedLayout(), 0);
}

TEST_F(ShippedHpglTable, ASquareAndAnArcAtTwoDepthsStayInTheMaterial) {
    table(shipped_hpgl_table());
    list_.origin(0, 0, 10);
    list_.tool(1);
    list_.speed(18000);
    list_.feed(600);
    list_.plunge_feed(200);
    list_.z_rapid(5);
    list_.z_plunge(2);
    for (double depth : {-0.5, -1.0}) {
        list_.up(5);
        list_.rapid(10, 10);
        list_.down(depth);
        list_.line(50, 10);
        list_.line(50, 50);
        list_.line(10, 50);
        list_.line(10, 10);
        list_.up(5);
        list_.rapid(60, 30);
        list_.down(depth);
        list_.arc(CT_ARC_CW, {90, 30}, {75, 30});
    }
    list_.up(5);
    param_.mode = 0;
    param_.end_pos = 2;
    param_.mat_w = 100;
    param_.mat_h = 80;
    const std::string got = output();
    if (const char* dump = std::getenv("MV_QESTA_DUMP")) std::ofstream(std::string(dump) + "/shipped.plt", std::ios::binary) << got;
    const std::vector<std::string> cmds = commands_of(got);
    ASSERT_GE(cmds.size(), 4u);
    EXPECT_EQ(cmds[0], "IN");
    EXPECT_EQ(cmds[1], "PA");
    EXPECT_EQ(cmds[cmds.size() - 2], "PU");
    EXPECT_EQ(cmds.back(), "SP0");
    int arcs = 0, down = 0;
    for (const std::string& c : cmds) {
        const std::string op = c.substr(0, 2);
        EXPECT_TRUE(op == "IN" || op == "PA" || op == "PU" || op == "PD" || op == "AA" || op == "SP") << c;
        if (op == "AA") ++arcs;
        if (op != "PD" && op != "PU") continue;
        if (c.size() == 2) continue;
        // X, Y and Z in units of 1/40 mm.
        long x = 0, y = 0, z = 0;
        ASSERT_EQ(std::sscanf(c.c_str() + 2, "%ld,%ld,%ld", &x, &y, &z), 3) << c;
        EXPECT_TRUE(x >= 0 && x <= 100 * 40 && y >= 0 && y <= 80 * 40) << c;
        if (op == "PD") {
            ++down;
            EXPECT_TRUE(z <= 2 * 40 && z >= -40) << "a cut above the plunge height or deeper than 1 mm: " << c;
        } else {
            EXPECT_GE(z, 0) << "a pen-up move below the top: " << c;
        }
    }
    EXPECT_GE(arcs, 2) << got;
    EXPECT_GE(down, 8) << got;
}
