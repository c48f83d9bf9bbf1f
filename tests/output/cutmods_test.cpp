// Over-cut and half-cut as they reach the plotter: the streams are read back
// as the pen's path (strokes with the knife down, runs between force
// commands) and compared with the geometry the job asked for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/transform.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotlang.h"
#include "output/plotsend.h"
#include "output/userplot.h"

namespace {

const std::string kPlotFixtures = std::string(MV_FIXTURES_DIR) + "/plot";

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The pen's travel read back from an HPGL stream ("PU", "PD", "PAx,y") or
// a user-language stream of tests/fixtures/plot/user_force.drv ("U", "N",
// "Mx y", "Dx y", "Fn", "Acx cy sweep"), in millimetres.
struct PenPath {
    struct Run {
        char kind;  // 'D' cut, 'M' travelled with the knife up
        int force;
        double len;
    };
    std::vector<Run> runs;  // consecutive pieces of one kind and force merged
    std::vector<std::vector<DPT>> strokes;
    int arc_commands = 0;
};

PenPath read_pen_path(const std::string& stream, double steps_per_mm) {
    PenPath path;
    DPT at{0, 0};
    bool down = false, known = false;
    int force = 0;
    auto go = [&](DPT p, bool cut) {
        const double len = known ? std::hypot(p.x - at.x, p.y - at.y) : 0;
        known = true;
        if (cut) {
            if (path.strokes.empty() || path.strokes.back().empty()) path.strokes.push_back({at});
            path.strokes.back().push_back(p);
        } else if (!path.strokes.empty() && !path.strokes.back().empty()) {
            path.strokes.emplace_back();
        }
        const char kind = cut ? 'D' : 'M';
        if (len > 1e-9) {
            if (!path.runs.empty() && path.runs.back().kind == kind && path.runs.back().force == force)
                path.runs.back().len += len;
            else
                path.runs.push_back(PenPath::Run{kind, force, len});
        }
        at = p;
    };
    std::stringstream in(stream);
    std::string cmd;
    while (std::getline(in, cmd, ';')) {
        if (cmd == "PU" || cmd == "U") down = false;
        if (cmd == "PD" || cmd == "N") down = true;
        double x, y, sweep;
        if (std::sscanf(cmd.c_str(), "PA%lf,%lf", &x, &y) == 2) go(DPT{x / steps_per_mm, y / steps_per_mm}, down);
        if (cmd.size() > 1 && (cmd[0] == 'M' || cmd[0] == 'D') &&
            std::sscanf(cmd.c_str() + 1, "%lf %lf", &x, &y) == 2)
            go(DPT{x / steps_per_mm, y / steps_per_mm}, cmd[0] == 'D');
        if (cmd.size() > 1 && cmd[0] == 'F') force = std::atoi(cmd.c_str() + 1);
        if (cmd.size() > 1 && cmd[0] == 'A' && std::sscanf(cmd.c_str() + 1, "%lf %lf %lf", &x, &y, &sweep) == 3) {
            ++path.arc_commands;
            const DPT c{x / steps_per_mm, y / steps_per_mm};
            const double r = std::hypot(at.x - c.x, at.y - c.y);
            const double a = std::atan2(at.y - c.y, at.x - c.x) + sweep * M_PI / 180;
            const DPT end{c.x + r * std::cos(a), c.y + r * std::sin(a)};
            const double extra = std::fabs(sweep) * M_PI / 180 * r - std::hypot(end.x - at.x, end.y - at.y);
            go(end, true);
            path.runs.back().len += extra;
        }
    }
    return path;
}

std::string runs_text(const std::vector<PenPath::Run>& runs) {
    std::string s;
    char buf[64];
    for (const auto& r : runs) {
        std::snprintf(buf, sizeof buf, "%c%d:%g ", r.kind, r.force, std::round(r.len * 100) / 100);
        s += buf;
    }
    return s;
}

class CutMods : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mv-cutmods.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        reset_output_settings();
        cfg_plot_hand_shake = 2;
        cfg_plot_speed = 0;
        cfg_divide_len = 1;
    }
    void TearDown() override {
        free_user_plotter();
        reset_output_settings();
        std::filesystem::remove_all(dir_);
    }
    std::string plot(int model, EHEAD* list) {
        for (ENODE* e = list->first; e; e = e->next) e->flags |= 1;
        measure_ehead(list);
        plot_way = 2;
        plot_path = dir_ + "/m" + std::to_string(model) + ".plt";
        plot_model = model;
        EXPECT_EQ(plot_open(), PLOT_OK);
        plot_job_init(model, -1000, -1000, 1000, 1000, 1);
        EXPECT_EQ(plot_entities(list), 0);
        plot_command(PCMD_END, 0);
        plot_close(0);
        return read_all(plot_path);
    }
    std::string dir_;
};

// Half-cut 10/2 on the user model with a force command: the runs between
// force commands, cut or travelled with the knife up.
TEST_F(CutMods, HalfCutRunsBetweenForceCommands) {
    struct Case {
        const char* name;
        int null_cut;
        int normal, half;  // pressures
        std::function<void(EHEAD*)> make;
        const char* runs;
    };
    const auto line30 = [](EHEAD* l) { new_line_xy(l, 10, 10, 40, 10); };
    const Case cases[] = {
        {"a line of 30 away from the pen", 0, 50, 20, line30, "D50:5 D20:2 D50:10 D20:2 D50:10 D20:1 "},
        {"half stretches with the knife up", 1, 50, 20, line30, "D50:5 M50:2 D50:10 M50:2 D50:10 M50:1 "},
        {"equal pressures switch it off", 0, 20, 20, line30, "D20:30 "},
        {"a polyline's phase runs on over its corners", 0, 50, 20,
         [](EHEAD* l) {
             PNODE* p = new_pline_at(l, DPT{10, 10});
             CREAT_SET_PLINE_XY(p, 14, 10);
             CREAT_SET_PLINE_XY(p, 14, 16);
             CREAT_SET_PLINE_XY(p, 34, 16);
         },
         "D50:5 D20:2 D50:10 D20:2 D50:10 D20:1 "},
        {"a path from the pen continues the phase, one away restarts it", 0, 50, 20,
         [](EHEAD* l) {
             new_line_xy(l, 10, 10, 40, 10);
             new_line_xy(l, 40, 10, 40, 40);
             new_line_xy(l, 100, 100, 130, 100);
         },
         "D50:5 D20:2 D50:10 D20:2 D50:10 D20:2 D50:10 D20:2 D50:10 D20:2 D50:5 M50:84.85 D50:5 D20:2 D50:10 D20:2 "
         "D50:10 D20:1 "},
    };
    ASSERT_EQ(read_user_plotter(kPlotFixtures + "/user_force.drv"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cfg_half_cut_process = 1;
        cfg_normal_cut_length = 10;
        cfg_half_cut_length = 2;
        cfg_half_cut_null = c.null_cut;
        cfg_normal_cut_pressure = c.normal;
        cfg_half_cut_pressure = c.half;
        EHEAD list{};
        c.make(&list);
        const std::string out = plot(10, &list);
        PenPath path = read_pen_path(out, 20);
        // From the first cut on (the way to the start is travel).
        while (!path.runs.empty() && path.runs.front().kind == 'M') path.runs.erase(path.runs.begin());
        EXPECT_EQ(runs_text(path.runs), c.runs) << out;
        ehead_free(&list);
    }
}

// With half-cut an arc shorter than what remains of the phase stays one arc
// command; a longer one goes out as chords cut in stretches.
TEST_F(CutMods, HalfCutArcCommandOrChords) {
    ASSERT_EQ(read_user_plotter(kPlotFixtures + "/user_force.drv"), 0);
    struct Case {
        double r;
        int arc_commands;
    };
    for (const Case c : {Case{10, 1}, Case{20, 0}}) {
        SCOPED_TRACE(c.r);
        cfg_half_cut_process = 1;
        cfg_normal_cut_length = 40;  // 20 remain after the restart
        cfg_half_cut_length = 4;
        cfg_normal_cut_pressure = 50;
        cfg_half_cut_pressure = 20;
        EHEAD list{};
        new_arc_xy(&list, ET_ARC_CCW, 100 + c.r, 100, 100, 100 + c.r, 100, 100);
        const PenPath path = read_pen_path(plot(10, &list), 20);
        EXPECT_EQ(path.arc_commands, c.arc_commands);
        double cut = 0;
        for (const auto& r : path.runs)
            if (r.kind == 'D') cut += r.len;
        EXPECT_NEAR(cut, M_PI / 2 * c.r, 0.2);
        // The long one is cut in a normal stretch of 20 (less the tolerance
        // of 0.8 at a chord's end), then a half one.
        if (c.arc_commands == 0) {
            ASSERT_GE(path.runs.size(), 3u) << runs_text(path.runs);
            EXPECT_NEAR(path.runs[0].len, 20, 0.8) << runs_text(path.runs);
            EXPECT_EQ(path.runs[1].force, 20) << runs_text(path.runs);
            EXPECT_NEAR(path.runs[1].len, 4, 0.8) << runs_text(path.runs);
        }
        ehead_free(&list);
    }
}

TEST_F(CutMods, OverCutOffWhenBothLengthsAreZero) {
    EHEAD list{};
    new_line_xy(&list, 10, 10, 20, 10);
    struct Case {
        double head, tail;
        int process_after;
    };
    for (const Case c : {Case{0, 0, 0}, Case{0, 2, 1}, Case{1, 0, 1}}) {
        cfg_over_cut_process = 1;
        cfg_over_cut_len_head = c.head;
        cfg_over_cut_len_tail = c.tail;
        plot(0, &list);
        EXPECT_EQ(cfg_over_cut_process, c.process_after) << c.head << " " << c.tail;
    }
    ehead_free(&list);
}

// Over-cut head 1 and tail 2 on every kind of path, on the HPGL model (40
// steps per millimetre, arcs as chords): where the knife goes down first
// and where it comes up last.
TEST_F(CutMods, OverCutExtendsEveryKindOfPath) {
    const double a0 = -0.1, a1 = M_PI / 2 + 0.2;  // the arc's ends, 1/10 and 2/10 rad beyond
    const double c0 = 225 * M_PI / 180;            // the circle from the point nearest the pen
    struct Case {
        const char* name;
        std::function<void(EHEAD*)> make;
        DPT first, last;
        size_t points;  // 0: not checked
    };
    const Case cases[] = {
        {"open line", [](EHEAD* l) { new_line_xy(l, 10, 10, 20, 10); }, {9, 10}, {22, 10}, 2},
        {"arc: lengths become angles", [](EHEAD* l) { new_arc_xy(l, ET_ARC_CCW, 60, 50, 50, 60, 50, 50); },
         {50 + 10 * std::cos(a0), 50 + 10 * std::sin(a0)}, {50 + 10 * std::cos(a1), 50 + 10 * std::sin(a1)}, 0},
        {"circle: only a tail", [](EHEAD* l) { new_circle_xy(l, 50, 50, 10); },
         {50 + 10 * std::cos(c0), 50 + 10 * std::sin(c0)}, {50 + 10 * std::cos(c0 + 0.2), 50 + 10 * std::sin(c0 + 0.2)}, 0},
        {"curve: straight lines off its end controls",
         [](EHEAD* l) { new_bezier4_xy(l, 0, 0, 10, 0, 0, 10, 10, 10); }, {0, -1}, {10, -2}, 0},
        {"open polyline: head on the first segment, tail on the last",
         [](EHEAD* l) {
             PNODE* p = new_pline_at(l, DPT{0, 0});
             CREAT_SET_PLINE_XY(p, 10, 0);
             CREAT_SET_PLINE_XY(p, 10, 10);
         },
         {-1, 0}, {10, 12}, 3},
        // A closed square: no head; it starts mid-side nearest the pen (the
        // origin: the left side's middle is 51 away, the bottom's 60) and
        // its last line ends 2 past that middle.
        {"closed square", [](EHEAD* l) { new_rect_xy(l, 10, 0, 110, 100); }, {10, 50}, {10, -1}, 6},
    };
    cfg_over_cut_process = 1;
    cfg_over_cut_len_head = 1;
    cfg_over_cut_len_tail = 2;
    cfg_not_close_over_cut_head = 1;
    cfg_not_close_over_cut_tail = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EHEAD list{};
        c.make(&list);
        const std::string out = plot(0, &list);
        const PenPath path = read_pen_path(out, 40);
        ASSERT_EQ(path.strokes.size(), 1u) << out;
        const std::vector<DPT>& s = path.strokes[0];
        EXPECT_NEAR(s.front().x, c.first.x, 0.03) << out;
        EXPECT_NEAR(s.front().y, c.first.y, 0.03) << out;
        if (c.last.y == -1) {
            // 2 past the start along the side it started on.
            EXPECT_NEAR(s.back().x, 10, 0.03) << out;
            EXPECT_NEAR(std::fabs(s.back().y - 50), 2, 0.03) << out;
        } else {
            EXPECT_NEAR(s.back().x, c.last.x, 0.03) << out;
            EXPECT_NEAR(s.back().y, c.last.y, 0.03) << out;
        }
        if (c.points) { EXPECT_EQ(s.size(), c.points) << out; }
        ehead_free(&list);
    }
}

// The over-cut stream of the HPGL model against its golden, read by hp2xx
// without an ignored command, the range grown by the extensions.
TEST_F(CutMods, OverCutGoldenReadByAnIndependentInterpreter) {
    EHEAD list{};
    new_line_xy(&list, 0, 10, 20, 10);  // the leftmost: its head reaches x = -1
    new_rect_xy(&list, 30, 0, 80, 50);
    new_arc_xy(&list, ET_ARC_CW, 100, 20, 120, 0, 100, 0);
    new_circle_xy(&list, 50, 80, 10);
    new_bezier4_xy(&list, 90, 60, 120, 60, 90, 90, 120, 90);
    cfg_over_cut_process = 1;
    cfg_over_cut_len_head = 1;
    cfg_over_cut_len_tail = 2;
    cfg_not_close_over_cut_head = 1;
    cfg_not_close_over_cut_tail = 1;
    const std::string got = plot(0, &list);
    const std::string golden = kPlotFixtures + "/overcut_model0.plt";
    if (getenv("MV_UPDATE_GOLDENS")) std::ofstream(golden, std::ios::binary) << got;
    EXPECT_EQ(got, read_all(golden));
    if (std::system("command -v hp2xx >/dev/null 2>&1") != 0) GTEST_SKIP() << "hp2xx is not installed";
    const std::string log = dir_ + "/hp2xx.log";
    const std::string cmd = "hp2xx -m hpgl -f /dev/null '" + plot_path + "' >'" + log + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string text = read_all(log);
    EXPECT_NE(text.find("HPGL command(s) ignored: 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Unexpected event(s):  0"), std::string::npos) << text;
    const size_t at = text.find("Coordinate range:");
    ASSERT_NE(at, std::string::npos) << text;
    double x0, y0, x1, y1;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "Coordinate range: (%lf, %lf) ... (%lf, %lf)", &x0, &y0, &x1, &y1), 4);
    double ex0, ey0, ex1, ey1;
    ASSERT_EQ(plot_extents(&list, &ex0, &ey0, &ex1, &ey1), 0);
    EXPECT_NEAR(x0, (ex0 - 1) * 40, 2);                   // the line's head
    EXPECT_NEAR(y0, (ey0 + 20 * std::sin(-0.1)) * 40, 2);  // the clockwise arc's tail, 2/20 rad past y = 0
    EXPECT_NEAR(x1, ex1 * 40, 2);
    EXPECT_NEAR(y1, ey1 * 40, 2);
    ehead_free(&list);
}

}  // namespace
