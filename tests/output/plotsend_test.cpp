#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// The pen's path over a user-language stream ("M", "D" and "A" with centre
// and whole-degree sweep, space separated, ";" terminated): every point
// reached with the pen down, and the arc commands.
struct UserPath {
    struct Arc {
        DPT from, centre, to;
        int sweep;
    };
    std::vector<DPT> reached;
    std::vector<Arc> arcs;
};

UserPath read_user_path(const std::string& stream) {
    UserPath path;
    DPT at{0, 0};
    std::stringstream in(stream);
    std::string cmd;
    while (std::getline(in, cmd, ';')) {
        if (cmd.empty()) continue;
        std::istringstream args(cmd.substr(1));
        if (cmd[0] == 'M' || cmd[0] == 'D') {
            args >> at.x >> at.y;
            if (cmd[0] == 'D') path.reached.push_back(at);
        } else if (cmd[0] == 'A') {
            UserPath::Arc a{};
            a.from = at;
            args >> a.centre.x >> a.centre.y >> a.sweep;
            const double rs = std::hypot(at.x - a.centre.x, at.y - a.centre.y);
            const double end = std::atan2(at.y - a.centre.y, at.x - a.centre.x) + a.sweep * M_PI / 180;
            at = DPT{std::round(a.centre.x + rs * std::cos(end)), std::round(a.centre.y + rs * std::sin(end))};
            a.to = at;
            path.arcs.push_back(a);
            path.reached.push_back(at);
        }
    }
    return path;
}

// An arc or a circle of a member placed rotated, or scaled unevenly so that
// it becomes an ellipse arc, plotted on the user model whose definition turns
// curves into arcs (item 203).  The ellipse arc goes out as pieces of at most
// 40 degrees of the member's circle, each as arc commands that stay on the
// ellipse.
TEST_F(PlotSend, DistortedInstanceArcGoesOutAsArcPieces) {
    struct Case {
        const char* definition;
        double xscale, yscale;
        double sweep;  // degrees from the member's x axis; 360: a circle
        int pieces;    // 0: chords; 1: one arc command
        const char* golden;
    };
    const Case cases[] = {
        {"user_arcs.drv", 1, 1, 130, 1, nullptr},                        // rotated only
        {"user_arcs.drv", 2, 1, 130, 4, "model10_arcs.plt"},             // 4 pieces of 32.5
        {"user_arcs.drv", -1.5, 1, 130, 4, "model10_arcs_mirrored.plt"},  // mirrored as well
        {"user_arcs.drv", 2, 1, 360, 10, nullptr},                       // a circle: 10 of 36
        {"user.drv", 2, 1, 130, 0, nullptr},                             // without item 203
    };
    const double radius = 20;
    const bool update = getenv("MV_UPDATE_GOLDENS") != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.definition) + " " + std::to_string(c.xscale) + " " + std::to_string(c.sweep));
        ASSERT_EQ(read_user_plotter(kPlotFixtures + "/" + c.definition), 0);
        EHEAD list{};
        BLOCK* group = new_block(&block_list);
        group->flags |= BLOCK_FLAG_GROUP;
        if (c.sweep == 360)
            new_circle_xy(&group->members, 0, 0, radius);
        else
            new_arc_xy(&group->members, ET_ARC_CCW, radius, 0, radius * std::cos(c.sweep * M_PI / 180),
                       radius * std::sin(c.sweep * M_PI / 180), 0, 0);
        INSERT* ins = new_insert(&list, 100, 100, c.xscale, c.yscale, 0, M_PI / 6);
        ins->block = resolve_addref_block(group);
        ins->flags |= 1;
        measure_ehead(&list);
        const std::string got = plot(10, &list);
        if (c.golden) {
            const std::string golden = kPlotFixtures + "/" + c.golden;
            if (update) std::ofstream(golden, std::ios::binary) << got;
            EXPECT_EQ(got, read_all(golden));
        }
        // Member coordinates to steps, and back to the member's angle in
        // [-1, 359) degrees.
        XFORM place;
        insert_xform(ins, &place);
        const XFORM& s = plot_xform;
        const XFORM m{s.a * place.a + s.c * place.b, s.b * place.a + s.d * place.b,
                      s.a * place.c + s.c * place.d, s.b * place.c + s.d * place.d,
                      s.a * place.e + s.c * place.f + s.e, s.b * place.e + s.d * place.f + s.f};
        const double det = m.a * m.d - m.b * m.c;
        auto member_angle = [&](DPT p) {
            const double x = p.x - m.e, y = p.y - m.f;
            double a = std::atan2((-m.b * x + m.a * y) / det, (m.d * x - m.c * y) / det) * 180 / M_PI;
            while (a < -1) a += 360;
            while (a >= 359) a -= 360;
            return a;
        };
        std::vector<DPT> ellipse;
        for (int i = 0; i <= 36000; ++i) {
            const double a = c.sweep * i / 36000 * M_PI / 180;
            const double x = radius * std::cos(a), y = radius * std::sin(a);
            ellipse.push_back(DPT{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f});
        }
        const UserPath path = read_user_path(got);
        ASSERT_FALSE(path.reached.empty()) << got;
        for (const DPT& p : path.reached) {
            double best = 1e30;
            for (const DPT& q : ellipse) best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
            EXPECT_LE(best, 1.0) << p.x << "," << p.y << "\n" << got;
        }
        if (c.pieces == 0) {
            EXPECT_TRUE(path.arcs.empty()) << got;
        } else if (c.pieces == 1) {
            ASSERT_EQ(path.arcs.size(), 1u) << got;
            EXPECT_NEAR(path.arcs[0].sweep, c.sweep, 1);
        } else {
            // Every piece boundary is reached, and no arc command crosses one.
            const double piece = c.sweep / c.pieces;
            EXPECT_LE(piece, 40.0);
            for (int k = 1; k < c.pieces; ++k) {
                bool hit = false;
                for (const DPT& p : path.reached) hit = hit || std::fabs(member_angle(p) - k * piece) < 0.3;
                EXPECT_TRUE(hit) << "boundary " << k << "\n" << got;
            }
            ASSERT_GE(path.arcs.size(), static_cast<size_t>(c.pieces)) << got;
            for (const UserPath::Arc& a : path.arcs) {
                const double from = member_angle(a.from);
                double span = member_angle(a.to) - from;
                if (span < -1) span += 360;
                const int k = static_cast<int>(std::floor((from + 0.3) / piece));
                EXPECT_LE(from + span, (k + 1) * piece + 0.3) << from << " " << span;
                EXPECT_LE(std::abs(a.sweep), 40) << a.sweep;
            }
        }
        ehead_free(&list);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// References turned over: what the plotter draws against the drawing.

namespace {

// The pen-down path of an absolute HPGL stream ("PU", "PD", "PA x,y" and
// "AA cx,cy,sweep" in degrees, counter-clockwise positive), in steps, as
// points along each stroke every step or so.
std::vector<DPT> hpgl_ink(const std::string& stream) {
    std::vector<DPT> ink;
    DPT at{0, 0};
    bool down = false;
    std::stringstream in(stream);
    std::string cmd;
    auto stroke = [&](DPT to) {
        const int n = std::max(1, static_cast<int>(std::hypot(to.x - at.x, to.y - at.y)));
        for (int i = 0; i <= n; ++i) ink.push_back(DPT{at.x + (to.x - at.x) * i / n, at.y + (to.y - at.y) * i / n});
    };
    while (std::getline(in, cmd, ';')) {
        const size_t k = cmd.find_first_of("PA");
        if (k == std::string::npos || k + 2 > cmd.size()) continue;
        const std::string op = cmd.substr(k, 2);
        std::string args = cmd.substr(k + 2);
        for (char& c : args)
            if (c == ',') c = ' ';
        std::istringstream a(args);
        if (op == "PU") {
            down = false;
        } else if (op == "PD") {
            down = true;
        } else if (op == "PA") {
            DPT to;
            while (a >> to.x >> to.y) {
                if (down) stroke(to);
                at = to;
            }
        } else if (op == "AA") {
            DPT c;
            double sweep = 0;
            a >> c.x >> c.y >> sweep;
            const double r = std::hypot(at.x - c.x, at.y - c.y), a0 = std::atan2(at.y - c.y, at.x - c.x);
            const int n = std::max(4, static_cast<int>(std::fabs(sweep) * M_PI / 180 * r));
            for (int i = 0; i <= n; ++i) {
                const double t = a0 + sweep * M_PI / 180 * i / n;
                const DPT p{c.x + r * std::cos(t), c.y + r * std::sin(t)};
                if (down) ink.push_back(p);
                if (i == n) at = p;
            }
        }
    }
    return ink;
}

// A placement worked out here: scale, then turn, then move.
struct Place {
    double x, y, xs, ys, angle;
    DPT apply(DPT p) const {
        const double u = xs * p.x, v = ys * p.y, c = std::cos(angle), s = std::sin(angle);
        return DPT{x + c * u - s * v, y + s * u + c * v};
    }
};

// The drawing's own points of a member, sampled every hundredth of a unit
// along it, through the placements (innermost first).
void member_points(const ENODE* e, const std::vector<Place>& places, std::vector<DPT>* out) {
    auto put = [&](DPT p) {
        for (const Place& pl : places) p = pl.apply(p);
        out->push_back(p);
    };
    auto arc = [&](DPT c, double r, double a0, double sweep) {
        const int n = std::max(8, static_cast<int>(std::fabs(sweep) * r * 100));
        for (int i = 0; i <= n; ++i) put(DPT{c.x + r * std::cos(a0 + sweep * i / n), c.y + r * std::sin(a0 + sweep * i / n)});
    };
    if (e->type == ET_LINE) {
        const SNODE* s = as_seg(e);
        const int n = std::max(2, static_cast<int>(std::hypot(s->ep.x - s->sp.x, s->ep.y - s->sp.y) * 100));
        for (int i = 0; i <= n; ++i)
            put(DPT{s->sp.x + (s->ep.x - s->sp.x) * i / n, s->sp.y + (s->ep.y - s->sp.y) * i / n});
    } else if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW) {
        const SNODE* s = as_seg(e);
        const double r = std::hypot(s->sp.x - s->cp.x, s->sp.y - s->cp.y);
        const double a0 = std::atan2(s->sp.y - s->cp.y, s->sp.x - s->cp.x);
        double sweep = std::atan2(s->ep.y - s->cp.y, s->ep.x - s->cp.x) - a0;
        if (e->type == ET_ARC_CCW)
            while (sweep <= 0) sweep += 2 * M_PI;
        else
            while (sweep >= 0) sweep -= 2 * M_PI;
        arc(s->cp, r, a0, sweep);
    } else if (e->type == ET_CIRCLE) {
        arc(as_circle(e)->cp, as_circle(e)->rad, 0, 2 * M_PI);
    }
}

// The largest distance from a point of `from` to the nearest point of `to`
// (1 or more counts as 1: the points of `to` are looked for in the cells of
// a unit grid around each point).
double farthest(const std::vector<DPT>& from, const std::vector<DPT>& to) {
    std::map<std::pair<long, long>, std::vector<DPT>> cells;
    for (const DPT& q : to) cells[{std::lround(std::floor(q.x)), std::lround(std::floor(q.y))}].push_back(q);
    double worst = 0;
    for (const DPT& p : from) {
        double best = 1;
        const long cx = std::lround(std::floor(p.x)), cy = std::lround(std::floor(p.y));
        for (long i = cx - 1; i <= cx + 1; ++i)
            for (long j = cy - 1; j <= cy + 1; ++j) {
                auto it = cells.find({i, j});
                if (it == cells.end()) continue;
                for (const DPT& q : it->second) best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
            }
        worst = std::max(worst, best);
    }
    return worst;
}

// A group of a line and arcs both ways round, as a drawn part holds them.
BLOCK* arcs_group(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-15, 15), r(2, 8), turn(0.3, 5.5);
    BLOCK* group = new_block(&block_list);
    group->flags |= BLOCK_FLAG_GROUP;
    new_line_xy(&group->members, u(rng), u(rng), u(rng), u(rng));
    for (int kind : {ET_ARC_CCW, ET_ARC_CW}) {
        const double cx = u(rng), cy = u(rng), rad = r(rng), a0 = turn(rng), a1 = a0 + turn(rng);
        new_arc_xy(&group->members, kind, cx + rad * std::cos(a0), cy + rad * std::sin(a0), cx + rad * std::cos(a1),
                   cy + rad * std::sin(a1), cx, cy);
    }
    new_circle_xy(&group->members, u(rng), u(rng), r(rng));
    return group;
}

}  // namespace

// References mirrored as a drawing program mirrors them (x scale -1 and a
// half turn; y scale -1) and at random scales, signs and turns, some inside
// another reference, plotted with arc commands (model 3) and as chords
// (model 0): every inked point lies on the drawing and every point of the
// drawing is inked, within 0.1 mm.  MV_PLOT_MIRROR_RUNS sets the number of
// random drawings (default 4).
TEST_F(PlotSend, MirroredReferencesPlotWhereTheDrawingHasThem) {
    cfg_divide_len = 0.2;
    const char* env = std::getenv("MV_PLOT_MIRROR_RUNS");
    const int runs = env ? std::max(1, std::atoi(env)) : 4;
    struct Fixed {
        double xs, ys, angle;
    };
    const Fixed fixed[] = {{-1, 1, M_PI}, {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0.5}, {2, -2, 1.2}};
    for (int run = -static_cast<int>(std::size(fixed)); run < runs; ++run) {
        std::mt19937 rng(static_cast<unsigned>(1700 + run));
        std::uniform_real_distribution<double> pos(-300, 300), turn(0, 2 * M_PI), size(0.5, 2.5);
        std::uniform_int_distribution<int> sign(0, 1), quarter(0, 4);
        EHEAD list{};
        std::vector<DPT> drawing;
        const int refs = run < 0 ? 1 : 3;
        for (int k = 0; k < refs; ++k) {
            BLOCK* group = arcs_group(rng);
            Place pl{pos(rng), pos(rng), 1, 1, 0};
            if (run < 0) {
                const Fixed& f = fixed[run + static_cast<int>(std::size(fixed))];
                pl.xs = f.xs, pl.ys = f.ys, pl.angle = f.angle;
            } else {
                const double s = size(rng);
                pl.xs = sign(rng) ? s : -s;
                pl.ys = sign(rng) ? s : -s;
                const int q = quarter(rng);
                pl.angle = q < 4 ? q * M_PI / 2 : turn(rng);
            }
            std::vector<Place> places{pl};
            BLOCK* placed = group;
            if (run >= 0 && k == 2) {
                // The group inside an outer one, itself mirrored in y.
                BLOCK* outer = new_block(&block_list);
                outer->flags |= BLOCK_FLAG_GROUP;
                const Place inner{5, -3, -1.5, 1.5, 0.7};
                INSERT* in = new_insert(&outer->members, inner.x, inner.y, inner.xs, inner.ys, 0, inner.angle);
                in->block = resolve_addref_block(group);
                measure_ehead(&outer->members);
                places.insert(places.begin(), inner);
                placed = outer;
            }
            INSERT* ins = new_insert(&list, pl.x, pl.y, pl.xs, pl.ys, 0, pl.angle);
            ins->block = resolve_addref_block(placed);
            ins->flags |= 1;
            for (const ENODE* e = group->members.first; e; e = e->next) member_points(e, places, &drawing);
        }
        measure_ehead(&list);
        for (int model : {3, 0}) {
            SCOPED_TRACE("drawing " + std::to_string(run) + ", model " + std::to_string(model));
            const std::string got = plot(model, &list);
            std::vector<DPT> ink = hpgl_ink(got);
            ASSERT_FALSE(ink.empty()) << got;
            // Steps back to drawing units.
            const XFORM& m = plot_xform;
            const double det = m.a * m.d - m.b * m.c;
            for (DPT& p : ink) {
                const double x = p.x - m.e, y = p.y - m.f;
                p = DPT{(m.d * x - m.c * y) / det, (-m.b * x + m.a * y) / det};
            }
            EXPECT_LE(farthest(ink, drawing), 0.1) << "ink off the drawing";
            EXPECT_LE(farthest(drawing, ink), 0.1) << "drawing not inked";
        }
        ehead_free(&list);
    }
}
