/*
 * Checks the text the plot code produces for each plotter language, along with line clipping, arc
 * output and chord lengths. Most cases call plotted, which opens a plot file, starts a job for one
 * model, runs a body of plot calls, closes the file and returns its bytes for comparison with
 * literal text. Settings travel through globals such as cfg_divide_len and plot_win rather than
 * arguments, so a case has to set them before the call that reads them. Lengths go in as
 * millimetres and come out as whole steps, 40 per millimetre in the HPGL cases.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <cmath>
#include <string>

#include "core/geom.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotlang.h"
#include "output/userplot.h"

namespace {

// A folder of its own for every case.
class PlotLang : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/mv-plotlang.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Cases change this global, so it is put back for each one. The quality and division
        // length are not, and cases that depend on them set them themselves.
        cfg_plot_hand_shake = 2;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // What a job writes to a plot file: init for the model, then body.
    std::string plotted(int model, const std::function<void()>& body, double scale = 1) {
        plot_way = 2;
        plot_path = dir_ + "/out.plt";
        plot_model = model;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_EQ(plot_open(), PLOT_OK);
        plot_job_init(model, -1000, -1000, 1000, 1000, scale);
        body();
        // Closing comes before reading, so that the string holds the complete stream.
        plot_close(0);
        std::ifstream in(plot_path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string write_file(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is handed out.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::string dir_;
};

// Counts matches that do not overlap. The search text must not be empty: the position would then
// never advance and the loop would not end.
size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) ++n;
    return n;
}

TEST_F(PlotLang, InitialisationTextOfEveryBuiltInModel) {
    const struct {
        int model, hand_shake;
        const char* text;
    } cases[] = {
        {0, 0, "\033.(;\033.I;;17:\033.N;19:IN;SC;PU;LT;"},
        {0, 1, "\033.@;1:IN;SC;PU;LT;"},
        {1, 2, "\033.@;1:DF;SC;PU;LT;"},
        {2, 2, "\033.@;1:DF;SC;PU;PR;LT;"},
        {3, 0, "\033.(;\033.I;;17:\033.N;19:IN;SC;PU;LT;"},
        {4, 1, "\033.@;1:IN;SC;PU;LT;ZD0,0.5;ZW5,0.5;"},
        {5, 0, "H\rR0,0\rL0\r"},
        {6, 0, "H\rO0,0\rL0\r"},
        {7, 0, ";:H A L0 ECN U "},
        {8, 0, "H;L0;F0;K0,0;"},
        {9, 1, "H;L0;F0;K0,0;"},
        {11, 0, ""},
    };
    cfg_plot_quality = 0;
    cfg_divide_len = 0.5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // The opening text depends on the handshake as well as the model: model 0 starts with
        // "\033.(" for 0 and "\033.@" for 1. It must be set before plotted starts the job.
        cfg_plot_hand_shake = c.hand_shake;
        EXPECT_EQ(plotted(c.model, [] {}), c.text);
    }
}

TEST_F(PlotLang, LinesMovesAndCommandsPerLanguage) {
    // The rounding rows follow from 40 steps per mm: 0.001 mm is 0.04 steps, which rounds to the
    // start point, so no pen-down follows; -0.0125 mm is -0.5 steps and becomes -1.
    const struct {
        const char* what;
        int model;
        std::function<void()> body;
        const char* out;  // after the initialisation text
    } cases[] = {
        {"absolute HPGL", 0, [] { plot_line(1, 2, 3, 2); }, "PU;PA40,80;PD;PA120,80;"},
        {"relative HPGL from (0, 0)", 2, [] { plot_line(1, 1, 2, 1); plot_line(2, 1, 2, 3); },
         "PU;PR40,40;PD;PR40,0;PR0,80;"},
        {"two pen-ups, one PU", 0, [] { plot_command(PCMD_PEN_UP, 0); plot_command(PCMD_PEN_UP, 0); }, "PU;"},
        {"same pen once, pen 0 never", 0,
         [] { plot_command(PCMD_PEN_SELECT, 2); plot_command(PCMD_PEN_SELECT, 2); plot_command(PCMD_PEN_SELECT, 0); },
         "PU;SP2;"},
        {"DXY steps of 10 per mm", 5, [] { plot_line(1, 2, 3, 2); plot_command(PCMD_END, 0); },
         "M10,20\rD30,20\rJ0\rH\r"},
        {"GP-GL velocity", 6, [] { plot_command(PCMD_VELOCITY, 20); plot_command(PCMD_VELOCITY, 20); }, "!20\r"},
        {"DM/PL", 7, [] { plot_line(0, 0, 1, 0); }, "U0,0 D40,0 "},
        {"CalComp pen and line type", 8,
         [] { plot_pen_setup(3, 1, 0); plot_line(0, 0, 0, 1); },
         "H;F3;L2;K0,0;I;K0,10;"},
        {"a line shorter than a step moves only", 0, [] { plot_line(0, 0, 0.001, 0); }, "PU;PA0,0;"},
        {"halves round away from zero", 0, [] { plot_line(-0.0125, 0.0125, 1, 0); }, "PU;PA-1,1;PD;PA40,0;"},
        {"end position corner", 0, [] { plot_end_move(5, 0, 0, 10, 20); plot_end_move(0, 0, 0, 10, 20); },
         "PU;PA400,800;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty body gives the initialisation text alone, which is then cut off the front of
        // the full stream.
        const std::string init = plotted(c.model, [] {});
        const std::string all = plotted(c.model, c.body);
        // Has to stop the case on failure, since substr below throws if the stream is shorter than
        // the initialisation text.
        ASSERT_EQ(all.compare(0, init.size(), init), 0);
        EXPECT_EQ(all.substr(init.size()), c.out);
    }
}

TEST_F(PlotLang, ClippingToTheWindow) {
    // Order is left, bottom, right, top. clip_line is called without a job here, so the window is
    // set directly.
    plot_win[0] = 0;
    plot_win[1] = 0;
    plot_win[2] = 10;
    plot_win[3] = 10;
    const struct {
        double in[4];
        // 0 means the line is unchanged, 1 that it was cut, and -1 that nothing is left, in which
        // case the output points are not compared. The row from (-5,8) to (8,20) is at y 12.6 when
        // it reaches x 0, already above the window.
        int result;
        double out[4];
    } cases[] = {
        {{1, 1, 9, 9}, 0, {1, 1, 9, 9}},
        {{-5, 5, 5, 5}, 1, {0, 5, 5, 5}},
        {{5, 5, 15, 5}, 1, {5, 5, 10, 5}},
        {{5, -5, 5, 15}, 1, {5, 0, 5, 10}},  // vertical through both edges
        {{-5, -5, 15, 15}, 1, {0, 0, 10, 10}},
        {{-5, 1, -1, 9}, -1, {}},             // both left
        {{-5, 8, 8, 20}, -1, {}},             // passes the corner outside
        {{0, 0, 10, 10}, 0, {0, 0, 10, 10}},  // the border is inside
    };
    for (const auto& c : cases) {
        double out[4] = {};
        EXPECT_EQ(clip_line(c.in, out), c.result) << c.in[0] << "," << c.in[1] << " " << c.in[2] << "," << c.in[3];
        if (c.result >= 0) {
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-12) << i;
        }
    }
    // A line wholly outside leaves the pen up and sends nothing else.
    const std::string init = plotted(0, [] {});
    const std::string all = plotted(0, [] {
        // Set inside the body because plotted passes its own window of -1000 to 1000 to
        // plot_job_init beforehand.
        plot_win[0] = 0, plot_win[1] = 0, plot_win[2] = 10, plot_win[3] = 10;
        plot_clip_on = 1;
        plot_line(-5, 1, -1, 9);
        plot_line(-5, 5, 5, 5);
    });
    // The second line is cut at x 0, so it runs from (0,5) to (5,5), or 0,200 to 200,200 in steps.
    EXPECT_EQ(all.substr(init.size()), "PU;PA0,200;PD;PA200,200;");
}

TEST_F(PlotLang, ArcsAsCommandsOrChords) {
    cfg_plot_quality = 0;
    cfg_divide_len = 0.5;
    const DPT c{0, 0};
    // Model 3: centre and angle for 90 degrees of radius 50 mm (2000 steps).
    std::string out = plotted(3, [&] { plot_arc(3, {50, 0}, {0, 50}, c); });
    EXPECT_EQ(count(out, "AA"), 1u);
    EXPECT_NE(out.find("PU;PA2000,0;PD;AA0,0,90;"), std::string::npos) << out;
    // The same quarter drawn clockwise, kind 2 instead of 3, gives a negative angle.
    out = plotted(3, [&] { plot_arc(2, {0, 50}, {50, 0}, c); });
    EXPECT_NE(out.find("PU;PA0,2000;PD;AA0,0,-90;"), std::string::npos) << out;
    // 2 degrees: chords.
    out = plotted(3, [&] { plot_arc(3, {50, 0}, {50 * std::cos(2 / 57.29577951308232), 50 * std::sin(2 / 57.29577951308232)}, c); });
    // 2 degrees at radius 50 is an arc of about 1.75 mm. At least two PA are expected: the move to
    // the start and one chord.
    EXPECT_EQ(count(out, "AA"), 0u);
    EXPECT_GE(count(out, "PA"), 2u);
    // Model 4: a full circle is one three-point command through the opposite point.
    out = plotted(4, [&] { plot_arc(3, {50, 0}, {50, 0}, c); });
    // Equal start and end points mean a whole turn, not an empty arc.
    EXPECT_EQ(count(out, "ZC"), 1u);
    EXPECT_NE(out.find("ZC-2000,0,2000,0;"), std::string::npos) << out;
    // Quality 0, DivideLen 0.5, r = 10, a quarter: 31 from the quotient plus one.
    out = plotted(0, [&] { plot_arc(3, {10, 0}, {0, 10}, c); });
    // The quarter is 15.7 mm long, and 15.7 / 0.5 gives 31, plus one makes 32 chords. The extra PA
    // is the move to the start.
    EXPECT_EQ(count(out, "PA"), 1u + 32u) << out;
    EXPECT_NE(out.rfind("PA0,400;"), std::string::npos);
    // A division length of 0 still ends.
    cfg_divide_len = 0;
    // What matters is that this call returns; the initialisation text is in the output whatever
    // the arc adds.
    out = plotted(0, [&] { plot_arc(3, {1, 0}, {0, 1}, c); }, 0.000001);
    EXPECT_FALSE(out.empty());
}

TEST_F(PlotLang, QualityChordLengthsByUnit) {
    // Quality 0 takes the chord from cfg_divide_len, with zero and negative values replaced by
    // 1e-6. The other qualities listed ignore the 0.7 and give a fixed length.
    const struct {
        int quality, unit;
        double divide, chord;
    } cases[] = {
        {3, 2, 0.7, 0.5 / 25.4}, {1, 0, 0.7, 0.1}, {5, 1, 0.7, 0.2}, {0, 2, 0.7, 0.7}, {0, 0, 0, 1e-6}, {0, 0, -3, 1e-6},
    };
    for (const auto& c : cases) {
        cfg_plot_quality = c.quality;
        plot_unit = c.unit;
        cfg_divide_len = c.divide;
        EXPECT_DOUBLE_EQ(plot_chord_for_settings(), c.chord) << c.quality << " " << c.unit;
    }
}

TEST_F(PlotLang, UserDefinedLanguageFromItsDefinition) {
    const std::string drv = write_file("TVIX-PLT.DRV",
                                       "ZEMRAK-UNIVERSAL-PLOT /Test cutter/\n"
                                       "(1) init xon : \"IN;\\015\"\n"
                                       "(2) init : \"IN;\"\n"
                                       "(3) end : \"@\"\n"
                                       "(10) draw : \"D\"\n"
                                       "(11) move : \"M\"\n"
                                       "(12) up : \"U;\"\n"
                                       "(13) down : \"N;\"\n"
                                       "(17) arc : \"A\"\n"
                                       "(20) sep : \" \"\n"
                                       "(21) term : \";\"\n"
                                       "(100) steps : 20\n"
                                       "(202) arc mode : 1\n");
    // Model 10 takes its commands from the definition read here, so nothing after this makes sense
    // if reading fails.
    ASSERT_EQ(read_user_plotter(drv), 0);
    // Handshake 0 picks item 1 as the opening text, whose octal \015 arrives as a carriage return.
    cfg_plot_hand_shake = 0;
    const std::string out = plotted(10, [] {
        plot_line(1, 1, 3, 1);
        plot_arc(3, {50, 0}, {0, 50}, {0, 0});
        plot_command(PCMD_END, 0);
    });
    // Item 100 sets 20 steps per mm, so x 3 becomes 60 and radius 50 becomes 1000. Moves, draws
    // and arcs get the separator and terminator of items 20 and 21, while the pen and end texts go
    // out as written. The arc starts away from the line's end, hence the pen-up and move before
    // it.
    EXPECT_EQ(out, "IN;\rU;M20 20;N;D60 20;U;M1000 0;N;A0 0 90;@");
}

}  // namespace
