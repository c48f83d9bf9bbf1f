#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/entity.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/transform.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotlang.h"
#include "output/plotsend.h"
#include "output/userplot.h"
#include "tests/support/pty_machine.h"

namespace {

const std::string kPlotFixtures = std::string(MV_FIXTURES_DIR) + "/plot";

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every kind of entity the plot sends: a line, arcs both ways, a circle, a
// three-point and a four-point curve, a polyline with an arc segment and a
// rotated, mirrored instance of a group of a line and an arc.
void make_drawing(EHEAD* list) {
    new_line_xy(list, 10, 10, 60, 10);
    new_arc_xy(list, ET_ARC_CCW, 100, 10, 80, 30, 80, 10);
    new_arc_xy(list, ET_ARC_CW, 120, 30, 140, 10, 140, 30);
    new_circle_xy(list, 50, 60, 15);
    new_bezier3_xy(list, 10, 100, 60, 100, 35, 130);
    new_bezier4_xy(list, 80, 100, 140, 100, 90, 140, 130, 60);
    PNODE* p = new_pline_at(list, DPT{10, 150});
    CREAT_SET_PLINE_XY(p, 50, 150);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 70, 170, 50, 170);
    CREAT_SET_PLINE_XY(p, 70, 190);
    BLOCK* group = new_block(&block_list);
    group->flags |= BLOCK_FLAG_GROUP;
    new_line_xy(&group->members, 0, 0, 10, 0);
    new_arc_xy(&group->members, ET_ARC_CCW, 10, 0, 0, 10, 0, 0);
    INSERT* ins = new_insert(list, 120, 160, -1.5, 1.5, 0, M_PI / 6);
    ins->block = resolve_addref_block(group);
    for (ENODE* e = list->first; e; e = e->next) e->flags |= 1;
    measure_ehead(list);
}

class PlotSend : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mv-plotsend.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        cfg_plot_hand_shake = 2;
        cfg_plot_quality = 0;
        cfg_divide_len = 1;
        cfg_plot_speed = 0;
    }
    void TearDown() override {
        ehead_free(&draw_list);
        std::filesystem::remove_all(dir_);
    }
    // Plots the list as the model to a file and returns the bytes.
    std::string plot(int model, EHEAD* list, double x0 = -1000, double y0 = -1000, double x1 = 1000,
                     double y1 = 1000) {
        plot_way = 2;
        plot_path = dir_ + "/m" + std::to_string(model) + ".plt";
        plot_model = model;
        EXPECT_EQ(plot_open(), PLOT_OK);
        plot_job_init(model, x0, y0, x1, y1, 1);
        EXPECT_EQ(plot_entities(list), 0);
        plot_command(PCMD_END, 0);
        plot_close(0);
        return read_all(plot_path);
    }
    std::string dir_;
};

TEST_F(PlotSend, EveryModelGivesItsGoldenStream) {
    ASSERT_EQ(read_user_plotter(kPlotFixtures + "/user.drv"), 0);
    make_drawing(&draw_list);
    const bool update = getenv("MV_UPDATE_GOLDENS") != nullptr;
    for (int model = 0; model <= 10; ++model) {
        SCOPED_TRACE(model);
        const std::string got = plot(model, &draw_list);
        const std::string golden = kPlotFixtures + "/model" + std::to_string(model) + ".plt";
        if (update) std::ofstream(golden, std::ios::binary) << got;
        EXPECT_EQ(got, read_all(golden));
    }
}

// The same stream through a serial port to the plotter on COM2.
TEST_F(PlotSend, GoldenStreamArrivesAtTheSerialPlotter) {
    PtyMachine machine;
    ASSERT_TRUE(machine.ok()) << machine.error();
    machine.map_as("COM2");
    make_drawing(&draw_list);
    const std::string golden = read_all(kPlotFixtures + "/model0.plt");
    cur_port = 101;
    plot_way = 0;
    plot_model = 0;
    ASSERT_EQ(plot_open(), PLOT_OK);
    std::string got;
    std::thread plotter([&] { got = machine.take(golden.size()); });
    plot_job_init(0, -1000, -1000, 1000, 1000, 1);
    EXPECT_EQ(plot_entities(&draw_list), 0);
    plot_command(PCMD_END, 0);
    plotter.join();
    plot_close(0);
    EXPECT_EQ(got, golden);
}

// hp2xx reads the HPGL streams without a complaint and finds the drawing's
// extents (x 40 steps per millimetre).
TEST_F(PlotSend, HpglStreamsReadByAnIndependentInterpreter) {
    if (std::system("command -v hp2xx >/dev/null 2>&1") != 0) GTEST_SKIP() << "hp2xx is not installed";
    make_drawing(&draw_list);
    double ex0, ey0, ex1, ey1;
    ASSERT_EQ(plot_extents(&draw_list, &ex0, &ey0, &ex1, &ey1), 0);
    for (int model : {0, 1, 3}) {
        SCOPED_TRACE(model);
        plot(model, &draw_list);
        const std::string log = dir_ + "/hp2xx.log";
        const std::string cmd = "hp2xx -m hpgl -f /dev/null '" + plot_path + "' >'" + log + "' 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::string text = read_all(log);
        EXPECT_NE(text.find("HPGL command(s) ignored: 0"), std::string::npos) << text;
        const size_t at = text.find("Coordinate range:");
        ASSERT_NE(at, std::string::npos) << text;
        double x0, y0, x1, y1;
        ASSERT_EQ(std::sscanf(text.c_str() + at, "Coordinate range: (%lf, %lf) ... (%lf, %lf)", &x0, &y0, &x1, &y1), 4)
            << text.substr(at, 80);
        EXPECT_NEAR(x0, ex0 * 40, 2);
        EXPECT_NEAR(y0, ey0 * 40, 2);
        EXPECT_NEAR(x1, ex1 * 40, 2);
        EXPECT_NEAR(y1, ey1 * 40, 2);
    }
}

TEST_F(PlotSend, MarksLayersAndTheWindowDecideWhatIsSent) {
    EHEAD list{};
    SNODE* shown = new_line_xy(&list, 0, 0, 10, 0);
    SNODE* unmarked = new_line_xy(&list, 0, 5, 10, 5);
    SNODE* taken = new_line_xy(&list, 0, 6, 10, 6);
    SNODE* hidden = new_line_xy(&list, 0, 7, 10, 7);
    PNODE* outside = new_rect_xy(&list, 500, 500, 600, 600);
    shown->flags |= 1;
    taken->flags |= 3;
    const int layer = layer_table.Add("HIDDEN", LAYER_OFF, 1, 0);
    ASSERT_GE(layer, 0);
    hidden->layer = static_cast<uint8_t>(layer);
    hidden->flags |= 1;
    outside->flags |= 1;
    (void)unmarked;
    measure_ehead(&list);
    // The window holds the line only: the rectangle's box lies outside.
    const std::string all = plot(0, &list, -5, -5, 20, 20);
    const std::string init = "\033.@;1:IN;SC;PU;LT;";
    EXPECT_EQ(all, init + "PU;SP1;LT;PA0,0;PD;PA400,0;PU;SP;");
    // Extents count marked and taken entities on shown layers.
    double x0, y0, x1, y1;
    ASSERT_EQ(plot_extents(&list, &x0, &y0, &x1, &y1), 0);
    EXPECT_DOUBLE_EQ(y1, 600);
    EXPECT_DOUBLE_EQ(x0, 0);
    EHEAD empty{};
    EXPECT_EQ(plot_extents(&empty, &x0, &y0, &x1, &y1), -1);
    ehead_free(&list);
}

TEST_F(PlotSend, CurvesAsChordsOrAsOneCommand) {
    // Quality 0, DivideLen 1: a curve of length 3 at scale 1 is eight chords.
    EHEAD list{};
    new_bezier4_xy(&list, 0, 0, 3, 0, 1, 0, 2, 0)->flags |= 1;
    std::string out = plot(0, &list);
    size_t chords = 0;
    for (size_t p = out.find("PA"); p != std::string::npos; p = out.find("PA", p + 2)) ++chords;
    EXPECT_EQ(chords, 1u + 8u) << out;
    // Model 4: one "ZS" command inside the window.
    out = plot(4, &list);
    EXPECT_NE(out.find("ZS0,0,"), std::string::npos) << out;
    EXPECT_NE(out.find(",120,0;"), std::string::npos) << out;
    ehead_free(&list);
}

}  // namespace
