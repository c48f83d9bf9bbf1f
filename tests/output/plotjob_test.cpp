#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "outkit/plotprogress.h"
#include "outkit/plotprogress_dlg.h"
#include "outkit/serial.h"
#include "output/machquery.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotjob.h"
#include "output/plotlang.h"
#include "output/userplot.h"
#include "platform/msgbox.h"
#include "tests/support/pty_machine.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool have_hp2xx() { return std::system("command -v hp2xx >/dev/null 2>&1") == 0; }

// The points an absolute HPGL stream reaches with the pen down, in steps.
std::set<std::pair<long, long>> pen_down_points(const std::string& hpgl) {
    std::set<std::pair<long, long>> pts;
    bool down = false;
    std::stringstream in(hpgl);
    std::string cmd;
    while (std::getline(in, cmd, ';')) {
        if (cmd == "PD") down = true;
        if (cmd == "PU") down = false;
        long x, y;
        if (down && std::sscanf(cmd.c_str(), "PA%ld,%ld", &x, &y) == 2) pts.insert({x, y});
    }
    return pts;
}

// hp2xx's coordinate range of a file, in steps; false when it complained.
bool hp2xx_range(const std::string& file, const std::string& dir, double r[4], std::string* log) {
    const std::string out = dir + "/hp2xx.log";
    const std::string cmd = "hp2xx -m hpgl -f /dev/null '" + file + "' >'" + out + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    *log = read_all(out);
    if (log->find("HPGL command(s) ignored: 0") == std::string::npos) return false;
    const size_t at = log->find("Coordinate range:");
    return at != std::string::npos &&
           std::sscanf(log->c_str() + at, "Coordinate range: (%lf, %lf) ... (%lf, %lf)", &r[0], &r[1], &r[2], &r[3]) ==
               4;
}

void mark_all(EHEAD* list) {
    for (ENODE* e = list->first; e; e = e->next) e->flags |= 1;
    measure_ehead(list);
}

class PlotJob : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mv-plotjob.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        cfg_plot_hand_shake = 2;
        cfg_plot_quality = 0;
        cfg_divide_len = 1;
        cfg_plot_speed = 0;
        cfg_plot_end_pos = 0;
        plot_way = 2;
        plot_model = 0;
        plot_path = dir_ + "/out.plt";
    }
    void TearDown() override {
        ehead_free(&draw_list);
        std::filesystem::remove_all(dir_);
    }
    void clip(double x0, double y0, double x1, double y1) {
        hard_clip[0] = x0;
        hard_clip[1] = y0;
        hard_clip[2] = x1;
        hard_clip[3] = y1;
    }
    // The output files of a job in order: out.plt, out.001, ...
    std::vector<std::string> outputs() const {
        std::vector<std::string> files;
        if (std::filesystem::exists(dir_ + "/out.plt")) files.push_back(dir_ + "/out.plt");
        for (int k = 1;; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "/out.%03d", k);
            if (!std::filesystem::exists(dir_ + name)) break;
            files.push_back(dir_ + name);
        }
        return files;
    }
    std::string all_output() const {
        std::string s;
        for (const auto& f : outputs()) s += read_all(f);
        return s;
    }
    void write_drv(const std::string& extra) {
        const std::string path = dir_ + "/pages.drv";
        std::ofstream(path, std::ios::binary) << "ZEMRAK-UNIVERSAL-PLOT /Page cutter/\n"
                                                 "(1) init : \"IN;\"\n(2) init : \"IN;\"\n(3) end : \"@;\"\n"
                                                 "(10) draw : \"D\"\n(11) move : \"M\"\n(12) up : \"U;\"\n"
                                                 "(13) down : \"N;\"\n(20) separator : \",\"\n(21) end : \";\"\n"
                                                 "(100) steps per mm : 20\n"
                                              << extra << "(END)\n";
        ASSERT_EQ(read_user_plotter(path), 0);
    }
    std::string dir_;
};

// The tile grid: counts, overlap between neighbours and the layout checks.
TEST_F(PlotJob, TileGridCountsAndRefusals) {
    const struct Case {
        const char* name;
        double width, height, clip_w, clip_h, gap, overlap, scale;
        int rotate, continuous, equal;
        int code, nx, ny;
    } cases[] = {
        // (20 + 1000 - 20 - 0.0001) / (590 - 20) = 1.75: two tiles across.
        {"wide drawing", 1000, 100, 600, 400, 10, 20, 1, 0, 0, 0, 0, 2, 1},
        {"three across", 1500, 300, 600, 400, 10, 20, 1, 0, 0, 0, 0, 3, 1},
        {"continuous has no overlap", 1000, 100, 600, 400, 10, 20, 1, 0, 1, 0, 0, 2, 1},
        {"equal tiles", 1000, 500, 600, 400, 10, 20, 1, 0, 0, 1, 0, 2, 2},
        {"half scale fits one", 1000, 100, 600, 400, 10, 20, 0.5, 0, 0, 0, 0, 1, 1},
        {"rotated exchanges the sides", 1000, 100, 600, 400, 10, 20, 1, 1, 0, 0, 0, 3, 1},
        {"exactly one tile", 560, 100, 600, 400, 10, 0, 1, 0, 0, 0, 0, 1, 1},
        {"overlap as large as the tile", 1000, 100, 600, 400, 10, 400, 1, 0, 0, 0, -3, 0, 0},
        {"negative overlap", 1000, 100, 600, 400, 10, -1, 1, 0, 0, 0, -3, 0, 0},
        {"gap beyond the clip", 1000, 100, 600, 400, 600, 0, 1, 0, 0, 0, -3, 0, 0},
        {"no overlap number", 1000, 100, 600, 400, 10, NAN, 1, 0, 0, 0, -3, 0, 0},
        {"scale zero", 1000, 100, 600, 400, 10, 20, 0, 0, 0, 0, -3, 0, 0},
        {"overlap leaving a hair", 1000, 100, 600, 400, 10, 589.9999999, 1, 0, 0, 0, -3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double area[4] = {0, 0, c.clip_w, c.clip_h};
        TileGrid g;
        const int code = plot_tile_grid(0, 0, c.width, c.height, area, c.scale, c.rotate, c.continuous, c.equal, c.gap,
                                        c.overlap, &g);
        ASSERT_EQ(code, c.code);
        if (code != 0) continue;
        EXPECT_EQ(g.nx, c.nx);
        EXPECT_EQ(g.ny, c.ny);
        // The tiles cover the drawing and the gap round it; neighbours share
        // the overlap; no tile is larger than the tile area.
        const double ov = c.continuous ? 0 : c.overlap;
        double tw = c.clip_w - c.gap, th = c.clip_h;
        if (c.rotate) std::swap(tw, th);
        for (int iy = 0; iy < g.ny; ++iy)
            for (int ix = 0; ix < g.nx; ++ix) {
                double w[4], right[4], up[4];
                g.window(ix, iy, w);
                EXPECT_LE((w[2] - w[0]) * c.scale, tw + 1e-6);
                EXPECT_LE((w[3] - w[1]) * c.scale, th + 1e-6);
                if (ix + 1 < g.nx) {
                    g.window(ix + 1, iy, right);
                    EXPECT_NEAR((w[2] - right[0]) * c.scale, ov, 1e-9);
                }
                if (iy + 1 < g.ny) {
                    g.window(ix, iy + 1, up);
                    EXPECT_NEAR((w[3] - up[1]) * c.scale, ov, 1e-9);
                }
            }
        double first[4], last[4];
        g.window(0, 0, first);
        g.window(g.nx - 1, g.ny - 1, last);
        EXPECT_NEAR(first[0], -c.gap / c.scale, 1e-9);
        EXPECT_NEAR(last[2], c.width + c.gap / c.scale, 1e-3);
        EXPECT_LE(last[0], last[2]);
        if (c.equal) { EXPECT_NEAR(first[2] - first[0], last[2] - last[0], 1e-3); }
    }
    // The check the settings page and the job runner call shows its message.
    EXPECT_EQ(plot_check_tile_sizes(600, 400, 10, 20, 0, 0), 0);
    EXPECT_TRUE(msg_capture().boxes.empty());
    EXPECT_EQ(plot_check_tile_sizes(600, 400, 10, 590, 0, 0), -3);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2758));
    EXPECT_EQ(plot_check_tile_sizes(600, 400, 10, 590, 0, 1), 0);  // continuous pages do not overlap
}

// Tiles to out.plt go to out.plt, out.001, out.002, each inside its tile,
// and the owner hears of every further file.
TEST_F(PlotJob, TilesToAFileOneFileEachInsideItsTile) {
    new_rect_xy(&draw_list, 0, 0, 1500, 300);
    new_line_xy(&draw_list, 0, 0, 1500, 300);
    mark_all(&draw_list);
    clip(0, 0, 600, 400);
    cfg_plot_paper_gap = 10;
    cfg_plot_panel_overlay = 20;
    std::strcpy(cmd_name, "PLOT");
    static std::vector<std::string> told;
    told.clear();
    set_plot_owner_handler([](void* owner, int code, const std::string& text) {
        EXPECT_EQ(owner, reinterpret_cast<void*>(0x1234));
        EXPECT_EQ(code, 1056);
        told.push_back(text);
    });
    ASSERT_EQ(plot_tiled(0, 0, 1500, 300, reinterpret_cast<void*>(0x1234), 0), 0);
    const auto files = outputs();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(told, (std::vector<std::string>{"PLOT " + dir_ + "/out.001", "PLOT " + dir_ + "/out.002"}));
    // The first tile starts with the gap: drawing x 0 at 10 mm.
    const auto first = pen_down_points(read_all(files[0]));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.begin()->first, 400);
    if (!have_hp2xx()) GTEST_SKIP() << "hp2xx is not installed";
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        double r[4];
        std::string log;
        ASSERT_TRUE(hp2xx_range(f, dir_, r, &log)) << log;
        // Inside the clip area (40 steps per millimetre); the page advance
        // after a tile moves by the gap beyond the tile's edge.
        EXPECT_GE(r[0], -1);
        EXPECT_GE(r[1], -1);
        EXPECT_LE(r[2], 600 * 40 + 1);
        EXPECT_LE(r[3], 400 * 40 + 1);
        // Every tile holds cut lines reaching across it (the last one is
        // 380 wide).
        EXPECT_GT(r[2] - r[0], 360 * 40);
    }
}

// The page advance after each tile, by model.
TEST_F(PlotJob, PageAdvanceByModel) {
    new_rect_xy(&draw_list, 0, 0, 1000, 100);
    mark_all(&draw_list);
    clip(0, 0, 600, 400);
    cfg_plot_paper_gap = 10;
    cfg_plot_panel_overlay = 20;
    const struct Case {
        const char* name;
        int model;
        const char* drv_extra;  // null: no user definition
        int continuous;
        std::vector<std::string> expect;  // in order, across the tile files
    } cases[] = {
        {"model 3 gap", 3, nullptr, 0, {"!PG10;", "!PG10;"}},
        {"model 3 continuous", 3, nullptr, 1, {"!PG0;", "!PG0;"}},
        // Back from the lower-right to the lower-left corner (590 and 450
        // millimetres at 20 steps), plus the gap in millimetres.
        {"user advance", 10, "(4) next : \"NP;\"\n(5) feed : \"FD%d;\"\n", 0, {"FD11810;NP;", "FD9010;NP;"}},
        {"user without back move", 10, "(4) next : \"NP;\"\n(5) feed : \"FD%ld;\"\n(205) no back : 1\n", 0,
         {"FD10;NP;", "FD10;NP;"}},
        // Any other model moves the pen the gap beyond the tile's edge.
        {"model 0", 0, nullptr, 0, {"PU;PA23600,0;PA24000,0;"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& f : outputs()) std::filesystem::remove(f);
        if (c.drv_extra) write_drv(c.drv_extra);
        plot_model = c.model;
        ASSERT_EQ(plot_tiled(0, 0, 1000, 100, nullptr, c.continuous), 0);
        const std::string out = all_output();
        size_t at = 0;
        for (const auto& e : c.expect) {
            at = out.find(e, at);
            ASSERT_NE(at, std::string::npos) << e << " in " << out;
            at += e.size();
        }
    }
}

// Copies on the sheet: a column fills up to the rows that fit, then the
// next column starts; a column beyond the clip area is not plotted.
TEST_F(PlotJob, SingleCopiesFillColumnsOfTheSheet) {
    new_rect_xy(&draw_list, 0, 0, 20, 50);
    mark_all(&draw_list);
    cfg_plot_paper_gap = 5;
    using Pts = std::set<std::pair<long, long>>;
    auto rect = [](double x, double y, double w, double h) {
        return Pts{{long(x * 40), long(y * 40)},
                   {long((x + w) * 40), long(y * 40)},
                   {long((x + w) * 40), long((y + h) * 40)},
                   {long(x * 40), long((y + h) * 40)}};
    };
    auto join = [](std::initializer_list<Pts> sets) {
        Pts all;
        for (const auto& s : sets) all.insert(s.begin(), s.end());
        return all;
    };
    const struct Case {
        const char* name;
        double clip_w;
        int copies, rotate;
        Pts expect;
    } cases[] = {
        // rows = (5 + 120) / (5 + 50) = 2: the third copy starts a column.
        {"three copies", 300, 3, 0, join({rect(0, 0, 20, 50), rect(0, 55, 20, 50), rect(25, 0, 20, 50)})},
        // The second column would end at 45, beyond the clip's 40.
        {"clip ends the copies", 40, 5, 0, join({rect(0, 0, 20, 50), rect(0, 55, 20, 50)})},
        // Turned, the shape covers 50 x 20 of the sheet: six fit a column.
        {"turned", 300, 2, 1, join({rect(0, 0, 50, 20), rect(0, 25, 50, 20)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clip(0, 0, c.clip_w, 120);
        plot_copies = c.copies;
        plot_rotate = c.rotate;
        ASSERT_EQ(plot_single(0, 0, 300, 300, 1.0), 0);
        EXPECT_EQ(pen_down_points(read_all(plot_path)), c.expect);
    }
    // Nothing marked: -1 and no output.
    std::filesystem::remove(plot_path);
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags = 0;
    EXPECT_EQ(plot_single(0, 0, 300, 300, 1.0), -1);
    EXPECT_FALSE(std::filesystem::exists(plot_path));
}

// A drawing twice the sheet's width is fitted with 5 % margins on each side.
TEST_F(PlotJob, FittedScaleLeavesTheMargins) {
    media_size = 100;
    cfg_plot_height = 100;
    new_rect_xy(&draw_list, 0, 0, 200, 10);
    mark_all(&draw_list);
    ASSERT_EQ(plot_fitted(), 0);
    EXPECT_DOUBLE_EQ(plot_scale, 100 / (1.1 * 200));
    const auto pts = pen_down_points(read_all(plot_path));
    ASSERT_FALSE(pts.empty());
    long x0 = 1L << 30, x1 = -x0;
    for (const auto& p : pts) {
        x0 = std::min(x0, p.first);
        x1 = std::max(x1, p.first);
    }
    EXPECT_NEAR(x0, 10 * plot_scale * 40, 1);   // the left margin
    EXPECT_NEAR(x1, 210 * plot_scale * 40, 1);  // the sheet's width less the right margin
    // Nothing marked: nothing sent, success.
    std::filesystem::remove(plot_path);
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags = 0;
    EXPECT_EQ(plot_fitted(), 0);
    EXPECT_FALSE(std::filesystem::exists(plot_path));
}

// A tile layout whose overlap is not below the tile size writes nothing.
TEST_F(PlotJob, TiledRefusesAnImpossibleOverlapWithoutOutput) {
    new_rect_xy(&draw_list, 0, 0, 1000, 100);
    mark_all(&draw_list);
    clip(0, 0, 600, 400);
    cfg_plot_paper_gap = 10;
    cfg_plot_panel_overlay = 590;
    EXPECT_EQ(plot_tiled(0, 0, 1000, 100, nullptr, 0), -3);
    EXPECT_TRUE(outputs().empty());
}

// Tiles to the plotter on a serial line with a pause before each: the
// question reaches the message sink on the user-interface thread before the
// tile is sent; Cancel ends the job with 3 and closes the line.
struct PauseJob {
    PtyMachine* machine;
    int code = -99;
};

void pause_worker(PlotWorkerParam* p) {
    auto* job = static_cast<PauseJob*>(p->user);
    job->code = plot_tiled(0, 0, 1500, 300, nullptr, 0);
    p->dialog->finish(job->code);
}

TEST_F(PlotJob, TilePauseAsksOnTheInterfaceThreadAndCancelEndsTheJob) {
    PtyMachine machine;
    ASSERT_TRUE(machine.ok()) << machine.error();
    machine.map_as("COM2");
    new_rect_xy(&draw_list, 0, 0, 1500, 300);
    mark_all(&draw_list);
    clip(0, 0, 600, 400);
    cfg_plot_paper_gap = 10;
    cfg_plot_panel_overlay = 20;
    cur_port = 101;
    plot_way = 0;
    plot_tile_pause = 1;
    struct Asked {
        bool on_gui;
        std::string before;  // what the plotter had received when asked
    };
    static std::vector<Asked> asked;
    static PtyMachine* line;
    asked.clear();
    line = &machine;
    static std::string received;
    received.clear();
    set_msg_box_handler([](const MsgBoxRequest& r) {
        EXPECT_EQ(r.text, load_str(2754));
        // After a tile, its page advance (a move the gap beyond the tile's
        // right edge) is the last thing sent; wait for it to arrive.
        const std::string advance = "PA24000,0;";
        auto advances = [&] {
            size_t n = 0;
            for (size_t at = received.find(advance); at != std::string::npos; at = received.find(advance, at + 1)) ++n;
            return n;
        };
        while (advances() < asked.size()) {
            const std::string more = line->take_until(';');
            if (more.empty()) break;
            received += more;
        }
        received += line->take_now();
        asked.push_back({QThread::currentThread() == qApp->thread(), received});
        return asked.size() < 3 ? static_cast<int>(ID_OK) : static_cast<int>(ID_CANCEL);
    });
    PauseJob job{&machine};
    int end;
    {
        CPlotProgressDlg dlg(&pause_worker, &job, nullptr);
        end = dlg.exec();
    }
    install_msg_capture();
    EXPECT_EQ(job.code, 3);
    EXPECT_EQ(end, 3);
    ASSERT_EQ(asked.size(), 3u);
    for (const Asked& a : asked) EXPECT_TRUE(a.on_gui);
    // Nothing before the first tile; each later question after a whole tile
    // with its page advance, and nothing of the next.
    EXPECT_EQ(asked[0].before, "");
    const std::string tile = "IN;SC;PU;LT;";
    auto count = [&](const std::string& s) {
        size_t n = 0;
        for (size_t at = s.find(tile); at != std::string::npos; at = s.find(tile, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(asked[1].before), 1u) << asked[1].before;
    EXPECT_EQ(count(asked[2].before), 2u) << asked[2].before;
    const std::string rest = machine.take_now();
    EXPECT_EQ(count(rest), 0u) << rest;
    // The line is closed: the port no longer answers.
    EXPECT_EQ(serial_get_byte(1), SERIAL_NOT_OPEN);
}

}  // namespace

namespace {

// What opening the channel asks is asked once, before the job's worker:
// the user plotter's set-up and the printer choice; the open that follows
// asks neither again.
TEST(PlotJobPrepare, QuestionsAskedOnceBeforeTheWorker) {
    static int setups, picks, pick_answer;
    setups = picks = 0;
    plot_channel_hooks().user_setup = [] {
        ++setups;
        return static_cast<int>(ID_OK);
    };
    plot_channel_hooks().pick_printer = [](const std::string&, std::string* chosen) {
        ++picks;
        *chosen = "Gone";
        return pick_answer;
    };
    // A printer code whose printer is missing: Cancel in the choice is -3.
    cur_port = 400;
    plot_way = 0;
    cfg_plot_printer_name = "Missing";
    pick_answer = 2;
    EXPECT_EQ(plot_open_prepare(), -3);
    EXPECT_EQ(picks, 1);
    pick_answer = 1;
    ASSERT_EQ(plot_open_prepare(), 0);
    EXPECT_EQ(picks, 2);
    EXPECT_EQ(cfg_plot_printer_name, "Gone");
    // The open after it does not ask again; the chosen printer is not there.
    EXPECT_EQ(plot_open(), -3);
    EXPECT_EQ(picks, 2);
    plot_close(-3);
    // Without the preparation the open asks itself.
    EXPECT_EQ(plot_open(), -3);
    EXPECT_EQ(picks, 3);
    plot_close(-3);

    // The user model asking once: asked by the preparation only.
    char tmpl[] = "/tmp/mv-plotprep.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::ofstream(dir + "/u.drv") << "ZEMRAK-UNIVERSAL-PLOT /1/Asking/\n(2) init : \"IN;\"\n(210) ask : 1\n(END)\n";
    ASSERT_EQ(read_user_plotter(dir + "/u.drv"), 0);
    plot_model = 10;
    plot_way = 2;
    plot_path = dir + "/out.plt";
    ASSERT_EQ(plot_open_prepare(), 0);
    EXPECT_EQ(setups, 1);
    ASSERT_EQ(plot_open(), 0);
    EXPECT_EQ(setups, 1);
    plot_close(0);
    std::filesystem::remove_all(dir);
}

// The points of a line, circle or arc, sampled along it (an arc from its
// start the way it turns).
std::vector<DPT> sample_shape(const ENODE* e) {
    std::vector<DPT> pts;
    constexpr int kSamples = 1440;
    const double two_pi = 2 * std::acos(-1.0);
    if (e->type == ET_LINE) {
        const SNODE* s = static_cast<const SNODE*>(e);
        for (int i = 0; i <= kSamples; ++i) {
            const double t = static_cast<double>(i) / kSamples;
            pts.push_back(DPT{s->sp.x + (s->ep.x - s->sp.x) * t, s->sp.y + (s->ep.y - s->sp.y) * t});
        }
    } else if (e->type == ET_CIRCLE) {
        const CNODE* c = static_cast<const CNODE*>(e);
        for (int i = 0; i < kSamples; ++i) {
            const double a = two_pi * i / kSamples;
            pts.push_back(DPT{c->cp.x + c->rad * std::cos(a), c->cp.y + c->rad * std::sin(a)});
        }
    } else {
        const SNODE* s = static_cast<const SNODE*>(e);
        const double r = std::hypot(s->sp.x - s->cp.x, s->sp.y - s->cp.y);
        const double a0 = std::atan2(s->sp.y - s->cp.y, s->sp.x - s->cp.x);
        double a1 = std::atan2(s->ep.y - s->cp.y, s->ep.x - s->cp.x);
        if (e->type == ET_ARC_CCW)
            while (a1 <= a0) a1 += two_pi;
        else
            while (a1 >= a0) a1 -= two_pi;
        for (int i = 0; i <= kSamples; ++i) {
            const double a = a0 + (a1 - a0) * i / kSamples;
            pts.push_back(DPT{s->cp.x + r * std::cos(a), s->cp.y + r * std::sin(a)});
        }
    }
    return pts;
}

// Over random drawings of lines, circles and arcs, random windows, sheets,
// scales and turns: a shape is named as cut exactly when a point of it
// (within the operator's window, for a chosen one) lies outside the window
// the job sends, and a shape with a point inside that window counts as
// something to send.  The oracle walks sampled points, not extents.
TEST_F(PlotJob, NamedMisfitsAreTheShapesReachingPastTheSentWindow) {
    std::mt19937 rng(93);
    std::uniform_real_distribution<double> u(0, 1);
    // The samples lie within this of the true outline.
    constexpr double kTol = 0.01;
    int named = 0, fitting = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        ehead_free(&draw_list);
        // Every third job is a small drawing well inside a roomy window on
        // a sheet that takes it, as most real plots are; the others spread
        // large shapes over and past the window.
        const bool roomy = round % 3 == 0;
        const double spread_w = roomy ? 200 : 900, spread_h = roomy ? 150 : 700, lo = roomy ? 0 : -150;
        const int n = 1 + static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) {
            const double r = roomy ? 1 + 20 * u(rng) : 1 + 120 * u(rng);
            const double cx = roomy ? r + (spread_w - 2 * r) * u(rng) : spread_w * u(rng) + lo;
            const double cy = roomy ? r + (spread_h - 2 * r) * u(rng) : spread_h * u(rng) + lo;
            switch (rng() % 3) {
            case 0: new_line_xy(&draw_list, cx, cy, spread_w * u(rng) + lo, spread_h * u(rng) + lo); break;
            case 1: new_circle_xy(&draw_list, cx, cy, r); break;
            default: {
                const double a = 6.283 * u(rng), b = a + 0.2 + 5.8 * u(rng);
                new_arc_xy(&draw_list, rng() % 2 ? ET_ARC_CCW : ET_ARC_CW, cx + r * std::cos(a), cy + r * std::sin(a),
                           cx + r * std::cos(b), cy + r * std::sin(b), cx, cy);
            }
            }
        }
        mark_all(&draw_list);
        if (roomy)
            clip(0, 0, 300 + 200 * u(rng), 300 + 200 * u(rng));
        else
            clip(0, 0, 100 + 400 * u(rng), 100 + 400 * u(rng));
        plot_rotate = static_cast<int>(rng() % 2);
        PlotJobBlock job;
        job.window_chosen = static_cast<int>(rng() % 2);
        if (roomy) {
            job.x0 = -5 - 20 * u(rng);
            job.y0 = -5 - 20 * u(rng);
            job.x1 = spread_w + 5 + 20 * u(rng);
            job.y1 = spread_h + 5 + 20 * u(rng);
            job.scale = 0.5 + 0.5 * u(rng);
        } else {
            job.x0 = 400 * u(rng) - 100;
            job.y0 = 300 * u(rng) - 100;
            job.x1 = job.x0 + 10 + 700 * u(rng);
            job.y1 = job.y0 + 10 + 500 * u(rng);
            job.scale = 0.5 + 1.5 * u(rng);
        }
        const PlotFit fit = plot_single_fit(job);
        // The window sent: the far corner no further than the sheet takes.
        const double cw = hard_clip[2] - hard_clip[0], ch = hard_clip[3] - hard_clip[1];
        const double sw = (plot_rotate ? ch : cw) / job.scale, sh = (plot_rotate ? cw : ch) / job.scale;
        const double w[4] = {job.x0, job.y0, std::min(job.x1, job.x0 + sw), std::min(job.y1, job.y0 + sh)};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(fit.window[k], w[k], 1e-9);
        std::set<const ENODE*> cut;
        for (const PlotMisfit& m : fit.cut) cut.insert(m.e);
        int sendable_at_least = 0;
        for (const ENODE* e = draw_list.first; e; e = e->next) {
            // How far the furthest point lies outside the window sent: of
            // the points well inside the operator's window (strict), and of
            // those near it (loose), so that a sliver of a shape just
            // poking into the operator's window between two samples is
            // judged by neither.
            double strict = -1e300, loose = -1e300, in_chosen = -1e300;
            bool inside = false;
            for (const DPT& p : sample_shape(e)) {
                const double out = std::max({w[0] - p.x, p.x - w[2], w[1] - p.y, p.y - w[3]});
                const double off = job.window_chosen
                                       ? std::max({job.x0 - p.x, p.x - job.x1, job.y0 - p.y, p.y - job.y1})
                                       : -1e300;
                if (off < -kTol) strict = std::max(strict, out);
                if (off < 1) loose = std::max(loose, out);
                inside = inside || (off < -kTol && out < -kTol);
                in_chosen = std::max(in_chosen, -off);
            }
            // A shape across the sides of the operator's window is cut in
            // two by it: named as the medium's cuts are.
            double reach = -1e300;
            for (const DPT& p : sample_shape(e)) reach = std::max(reach, std::max({w[0] - p.x, p.x - w[2], w[1] - p.y, p.y - w[3]}));
            if (job.window_chosen && in_chosen > kTol && reach > kTol) {
                EXPECT_EQ(cut.count(e), 1u) << "a shape across the operator's window";
            }
            if (strict > kTol) {
                EXPECT_EQ(cut.count(e), 1u) << "a shape reaching " << strict << " past the window";
            }
            if (loose < -kTol) {
                EXPECT_EQ(cut.count(e), 0u) << "a shape " << -loose << " inside the window";
            }
            sendable_at_least += inside;
        }
        EXPECT_GE(fit.sendable, sendable_at_least);
        EXPECT_LE(fit.sendable, n);
        named += !fit.cut.empty();
        fitting += fit.cut.empty() && fit.sendable > 0;
    }
    // Both kinds of job came up often.
    EXPECT_GT(named, 20);
    EXPECT_GT(fitting, 20);
}

}  // namespace
