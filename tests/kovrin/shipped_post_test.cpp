// The G-code post table the program ships (the default "TVIX-MV.DRV" and its
// copy among the post models) read by the post's own reader, and a job laid
// out by the toolpath builders posted through the real libkovrin.so with it:
// the NC program is compared with its golden file and checked for what a
// machine relies on (spindle running before the first cut, every cutting
// move inside the material, arcs whose centre fits both ends, the end code).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "plugins/exports.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/symtab.h"
#include "plugins/post_param.h"
#include "tests/support/plugin_boxes.h"
#include "tests/support/bytes_check.h"
#include "tests/support/plugin_host.h"
#include "toolpath/cutpath.h"

namespace {

std::string shipped(const std::string& rel) {
    std::string bytes;
    EXPECT_TRUE(read_file_bytes(find_file_ci(MV_STAGED_DATA_DIR, rel), bytes)) << rel;
    return bytes;
}


// The material of the job: 100 x 80 mm, 3 mm thick, its top at Z 0.
constexpr double kMatW = 100, kMatH = 80, kMatT = 3;

// A square and a half circle cut at -0.5 and then at -1.0 by the builders
// of the engraving commands: one tool, the origin 10 mm above the top, rapid
// height 5, rapid-plunge height 2, feed 600, plunge feed 200, spindle 18000.
void square_and_arc_job() {
    cur_tool = 1;
    cut_spindle = 18000;
    cut_feed = 600;
    cut_plunge_feed = 200;
    prog_origin = {0, 0, 10};
    z_rapid = 5;
    z_rapid_plunge = 2;
    free_cut_list(&cut_list);
    reset_cut_state();
    for (double depth : {-0.5, -1.0}) {
        cut_z = depth;
        const DPT sq[] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 10}};
        for (int i = 0; i < 4; ++i) add_cut_segment(sq[i], sq[i + 1], nullptr);
        add_cut_arc(CT_ARC_CW, DPT{60, 30}, DPT{90, 30}, DPT{75, 30}, nullptr);
    }
    add_rapid_z(z_rapid);
}

// The words of one NC line by letter ("G1X10.0" gives G 1, X 10.0);
// comments in parentheses are dropped.  Letters given twice keep the last.
std::map<char, double> words_of(const std::string& line) {
    std::map<char, double> w;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '(') {
            const size_t close = line.find(')', i);
            i = close == std::string::npos ? line.size() : close + 1;
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // A number: optional sign, digits and one point (never read as
        // hexadecimal, "G0X10" is G 0 and X 10).
        size_t j = i + 1;
        if (j < line.size() && (line[j] == '-' || line[j] == '+')) ++j;
        while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == '.')) ++j;
        if (j > i + 1) w[c] = std::atof(line.substr(i + 1, j - i - 1).c_str());
        i = j;
    }
    return w;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            v.push_back(text.substr(at));
            break;
        }
        v.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return v;
}

class ShippedGcodePost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString();
        old_config_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
        ASSERT_TRUE(atomic_write_file(folder_ + "/TVIX-MV.DRV", shipped("TVIX-MV.DRV")));
        ASSERT_TRUE(host_.load("kovrin.dll")) << host_.error();
        mv_post_ = host_.sym<DllPost_MvPost_fn>("DllPost_MvPost");
        last_error_ = host_.sym<DllPost_GetLastError_fn>("DllPost_GetLastError");
        ASSERT_NE(mv_post_, nullptr);
        ASSERT_NE(last_error_, nullptr);
        param_.record_size = sizeof(POST_PARAM);
        param_.dest = 1;
        param_.title = "NC";
        param_.user_folder = folder_.c_str();
        out_path_ = folder_ + "/O1234.NC";
        param_.out_path = out_path_.c_str();
        param_.prog_name = "1234";
        param_.divide_len = 0.01;
    }
    void TearDown() override {
        free_cut_list(&cut_list);
        if (old_config_.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", old_config_.c_str(), 1);
    }
    // Posts cut_list; the NC program written.  The texts of the message
    // boxes shown go to *boxes, else none may show.
    std::string post(std::vector<std::string>* shown = nullptr) {
        param_.cut_list = &cut_list;
        PluginBoxes boxes;
        int code = 0;
        EXPECT_EQ(mv_post_(&param_), 0) << last_error_(0, &code);
        if (shown)
            *shown = boxes.texts;
        else {
            EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
        }
        std::string nc;
        EXPECT_TRUE(read_file_bytes(out_path_, nc));
        return nc;
    }

    QTemporaryDir dir_;
    std::string folder_, old_config_, out_path_;
    PluginHost host_;
    DllPost_MvPost_fn mv_post_ = nullptr;
    DllPost_GetLastError_fn last_error_ = nullptr;
    POST_PARAM param_{};
};

// What a machine relies on, followed through the program with the
// controller's modal state: it starts and ends with "%", ends with M30, cuts
// only with the spindle running and with a feed, every cutting move inside
// the material and below the plunge height, every rapid above the top,
// arcs whose centre is as far from both ends, the spindle stopped and the
// tool back at the origin at the end.
void expect_sound_program(const std::string& nc) {
    const std::vector<std::string> lines = lines_of(nc);
    ASSERT_GE(lines.size(), 4u) << nc;
    EXPECT_EQ(lines.front(), "%");
    EXPECT_EQ(lines[lines.size() - 2], "M30");
    EXPECT_EQ(lines.back(), "%");
    EXPECT_EQ(nc.substr(nc.size() - 2), "\r\n");

    // The machine's modal state line by line.
    int motion = -1;
    bool spindle = false;
    double x = 0, y = 0, z = 10;
    int cuts = 0, arcs = 0;
    for (const std::string& line : lines) {
        std::map<char, double> w = words_of(line);
        if (w.count('M')) {
            const int m = static_cast<int>(w['M']);
            if (m == 3) spindle = true;
            if (m == 5) spindle = false;
        }
        if (w.count('G')) {
            const int g = static_cast<int>(w['G']);
            if (g >= 0 && g <= 3) motion = g;
        }
        const double nx = w.count('X') ? w['X'] : x, ny = w.count('Y') ? w['Y'] : y;
        const double nz = w.count('Z') ? w['Z'] : z;
        const bool moves = w.count('X') || w.count('Y') || w.count('Z');
        if (moves && motion >= 1) {
            ++cuts;
            EXPECT_TRUE(spindle) << "a cut with the spindle stopped: " << line;
            EXPECT_TRUE(w.count('F') || cuts > 1) << "the first cut has its feed: " << line;
            for (double v : {x, nx}) EXPECT_TRUE(v >= 0 && v <= kMatW) << line;
            for (double v : {y, ny}) EXPECT_TRUE(v >= 0 && v <= kMatH) << line;
            EXPECT_TRUE(nz <= 2 + 1e-9 && nz >= -kMatT) << "a cut above the plunge height or through the material: "
                                                        << line;
            if (motion >= 2) {
                ++arcs;
                const double cx = x + (w.count('I') ? w['I'] : 0), cy = y + (w.count('J') ? w['J'] : 0);
                EXPECT_NEAR(std::hypot(x - cx, y - cy), std::hypot(nx - cx, ny - cy), 0.002) << line;
            }
        }
        if (motion == 0 && moves) {
            EXPECT_GE(nz, 0) << "a rapid move below the top of the material: " << line;
        }
        x = nx;
        y = ny;
        z = nz;
    }
    EXPECT_GT(arcs, 0) << "the arcs are written as arcs";
    EXPECT_GT(cuts, 0);
    EXPECT_FALSE(spindle) << "the spindle is stopped at the end";
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_NEAR(y, 0, 1e-9);
    EXPECT_NEAR(z, 10, 1e-9) << "the program ends back at the origin";
}

}  // namespace

TEST(ShippedGcodeTable, TheDefaultAndItsModelCopyAreOneTableTheReaderTakes) {
    const std::string table = shipped("TVIX-MV.DRV");
    EXPECT_EQ(shipped("Tbl/GCODE-MM.DRV"), table) << "the model of the default post table";
    std::string fields[4];
    ASSERT_EQ(parse_table_header(table.substr(0, table.find('\n')).c_str(), fields), 0);
    EXPECT_EQ(fields[2], "kovrin.dll");  // fields 1-4 of the header

    symbol_table.Init();
    post_table.Reset();
    ASSERT_EQ(load_post_table(find_file_ci(MV_STAGED_DATA_DIR, "TVIX-MV.DRV").c_str()), POST_TABLE_OK)
        << post_table_error();
    // Millimetres by default, inches when the machine is set to inches;
    // arcs written as arcs with centres relative to their start.
    EXPECT_EQ(post_table.Text(313), "G21");
    EXPECT_EQ(post_table.Text(312), "G20");
    EXPECT_EQ(post_table.arc_form, 0);
    EXPECT_GT(post_table.k1002, 1000);
    for (int s : {1, 2, 3, 4, 5, 10, 11, 12, 15})
        EXPECT_GT(post_table.sections[s].GetCount(), 0) << "section " << s;
}

TEST_F(ShippedGcodePost, ASquareAndAnArcAtTwoDepthsGiveTheGoldenProgram) {
    square_and_arc_job();
    const std::string nc = post();
    if (const char* dump = std::getenv("MV_KOVRIN_DUMP")) atomic_write_file(std::string(dump) + "/square_arc.nc", nc);
    EXPECT_TRUE(same_bytes_as_file(std::vector<uint8_t>(nc.begin(), nc.end()),
                                   fixture_path("kovrin/shipped/square_arc.nc")));

    expect_sound_program(nc);
}

// The unit of the machine set-up chooses the unit code; the numbers are the
// drawing's, unscaled.
TEST_F(ShippedGcodePost, AnInchMachineGetsTheInchCode) {
    square_and_arc_job();
    param_.unit = 1;
    const std::string nc = post();
    EXPECT_NE(nc.find("G17 G20 G90 G94 G40\r\n"), std::string::npos) << nc;
    EXPECT_EQ(nc.find("G21"), std::string::npos) << nc;
}

// A second tool: the spindle stops for the change (T2 M6) and runs again
// before the second tool cuts, also at the same speed; a full circle.
TEST_F(ShippedGcodePost, ASecondToolIsChangedWithTheSpindleStoppedAndCutsWithItRunning) {
    square_and_arc_job();
    cur_tool = 2;
    mark_tool_change();
    flush_cut_modal();  // as a toolpath command does before its moves
    cut_z = -0.5;
    add_cut_segment(DPT{20, 60}, DPT{80, 60}, nullptr);
    add_cut_arc(CT_ARC_CCW, DPT{80, 60}, DPT{80, 60}, DPT{80, 65}, nullptr);
    add_rapid_z(z_rapid);
    const std::string nc = post();
    if (const char* dump = std::getenv("MV_KOVRIN_DUMP")) atomic_write_file(std::string(dump) + "/two_tools.nc", nc);
    expect_sound_program(nc);
    const size_t change = nc.find("T2 M6\r\n");
    ASSERT_NE(change, std::string::npos) << nc;
    EXPECT_NE(nc.rfind("M5\r\n", change), std::string::npos) << "the spindle stops before the change";
    const size_t plunge = nc.find("\r\nG1Z", change);
    ASSERT_NE(plunge, std::string::npos);
    const std::string between = nc.substr(change, plunge - change);
    EXPECT_NE(between.find("M3"), std::string::npos) << "the spindle runs again before the plunge";
    EXPECT_NE(between.find("X20.0Y60.0"), std::string::npos) << "the tool is brought back over its start";
    EXPECT_LT(nc.find("T1 M6\r\n"), nc.find("\r\nG1Z")) << "a job of two tools changes the first one in too";
}

// The material the program ships, as the engraving output names it with
// its defaults ("KBF\\Korvel.kbf" in the working folder, 5 mm thick): it is
// found in the folder a first start seeds, its feed replaces the job's
// cutting feed, small full circles are cut at half of it, and its plunge
// feed (250 at 5 mm) replaces the job's.  Without the material the post
// says so and cuts and plunges at the job's feeds.
TEST_F(ShippedGcodePost, TheShippedMaterialGivesTheCuttingFeedsOfItsThickness) {
    param_.kbf_file = "KBF\\Korvel.kbf";
    param_.thickness = 5;
    square_and_arc_job();
    std::vector<std::string> boxes;
    std::string nc = post(&boxes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("找不到材料檔 \"", 0), 0u) << boxes[0];
    EXPECT_NE(nc.find("\r\nX50.0F600.0\r\n"), std::string::npos) << nc;
    EXPECT_NE(nc.find("G1Z-0.5F200.0\r\n"), std::string::npos) << nc;

    std::filesystem::create_directories(folder_ + "/Kbf");
    ASSERT_TRUE(atomic_write_file(folder_ + "/Kbf/Korvel.kbf", shipped("Kbf/Korvel.kbf")));
    square_and_arc_job();
    cut_z = -0.5;
    add_cut_arc(CT_ARC_CCW, DPT{80, 60}, DPT{80, 60}, DPT{80, 60.5}, nullptr);  // a dot of radius 0.5
    add_rapid_z(z_rapid);
    nc = post();
    if (const char* dump = std::getenv("MV_KOVRIN_DUMP")) atomic_write_file(std::string(dump) + "/korvel.nc", nc);
    expect_sound_program(nc);
    EXPECT_EQ(nc.find("F600.0"), std::string::npos) << nc;
    EXPECT_EQ(nc.find("F200.0"), std::string::npos) << "no plunge at the job's feed: " << nc;
    EXPECT_NE(nc.find("G1Z-0.5F250.0\r\nX50.0F1000.0\r\n"), std::string::npos) << nc;
    EXPECT_NE(nc.find("G1Z-1.0F250.0\r\nX50.0F1000.0\r\n"), std::string::npos) << nc;
    EXPECT_NE(nc.find("G2X75.0Y45.0I15.0F1000.0\r\n"), std::string::npos) << nc;
    EXPECT_NE(nc.find("G1Z-0.5F250.0\r\nG3Y61.0J0.5F500.0\r\n"), std::string::npos) << nc;
}
