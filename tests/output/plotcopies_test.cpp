// Copies of a single plot that the sheet cannot take.  The operator asks for
// more copies than fit on the sheet: before a byte goes out the job says how
// many fit and how many were asked for; Yes plots those that fit, No plots
// nothing.  The same to a file, to the plotter on a serial line and through
// the printer queue of its port (邊割邊排), and over seeded drawings, scales,
// turns, borders, gaps, sheets and copy counts against a count of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "output/machquery.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotcmd.h"
#include "output/plotjob.h"
#include "platform/msgbox.h"
#include "tests/support/cups_server.h"
#include "tests/support/env_guard.h"
#include "tests/support/pty_machine.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What an HPGL stream draws: the number of pen-down strokes and every point
// the pen touches while down (a stroke's start included), in steps.
struct Drawn {
    int strokes = 0;
    std::vector<std::pair<long, long>> points;
};

Drawn drawn(const std::string& hpgl) {
    Drawn d;
    bool down = false;
    long at_x = 0, at_y = 0;
    bool at_known = false;
    std::stringstream in(hpgl);
    std::string cmd;
    while (std::getline(in, cmd, ';')) {
        if (cmd == "PD") {
            down = true;
            ++d.strokes;
            if (at_known) d.points.push_back({at_x, at_y});
        }
        if (cmd == "PU") down = false;
        long x, y;
        if (std::sscanf(cmd.c_str(), "PA%ld,%ld", &x, &y) == 2) {
            at_x = x, at_y = y, at_known = true;
            if (down) d.points.push_back({x, y});
        }
    }
    return d;
}

// The question's text for `asked` copies of which `placed` fit: the area
// named is the part of the clip area from the plotter's origin on, the
// whole of it where the origin is its corner.
std::string copies_question(int asked, int placed) {
    char area[160];
    std::snprintf(area, sizeof area, "(%.2f,%.2f)-(%.2f,%.2f)", hard_clip[0] < 0 ? 0.0 : hard_clip[0],
                  hard_clip[1] < 0 ? 0.0 : hard_clip[1], hard_clip[2], hard_clip[3]);
    char text[600];
    std::snprintf(text, sizeof text, load_str(2768), asked, area, placed, asked - placed, placed);
    return text;
}

class PlotCopies : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mv-plotcopies.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        cfg_plot_hand_shake = 2;
        cfg_plot_quality = 0;
        cfg_divide_len = 1;
        cfg_plot_speed = 0;
        cfg_plot_end_pos = 0;
        cfg_plot_sort = 0;
        plot_model = 0;
        plot_unit = 0;
        plot_way = 2;
        plot_path = dir_ + "/out.plt";
    }
    void TearDown() override {
        set_msg_box_handler(nullptr);
        install_msg_capture();
        ehead_free(&draw_list);
        std::filesystem::remove_all(dir_);
    }
    void sheet(double w, double h) {
        media_size = w;
        cfg_plot_height = h;
        hard_clip[0] = hard_clip[1] = 0;
        hard_clip[2] = w;
        hard_clip[3] = h;
    }
    // A plotter whose origin lies inside its clip area, as one reporting
    // (-8000,-6000,8000,6000) at 40 steps a millimetre, or any plotter
    // when its sheet could not be asked and the sheet is taken as centred.
    void centred(double x0, double y0, double x1, double y1) {
        media_size = x1 - x0;
        cfg_plot_height = y1 - y0;
        hard_clip[0] = x0;
        hard_clip[1] = y0;
        hard_clip[2] = x1;
        hard_clip[3] = y1;
    }
    // A rectangle 40 x 30 with a circle inside, all marked.
    void badge() {
        new_rect_xy(&draw_list, 10, 10, 50, 40);
        new_circle_xy(&draw_list, 30, 25, 10);
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= EF_SELECTED;
        measure_ehead(&draw_list);
    }
    std::string dir_;
};

// A sheet 100 x 70 with a gap of 5 takes two rows ((5 + 70 - 0) / 35) of a
// 40 x 30 badge in two columns (the third would end at 130): four of ten.
// The operator is asked once, No the default; No opens no file, Yes writes
// the four that fit, each whole on the sheet.  Asked for four, nothing is
// asked and four are written.
TEST_F(PlotCopies, FewerFitThanAskedAsksFirstAndPlotsThoseThatFit) {
    sheet(100, 70);
    cfg_plot_paper_gap = 5;
    badge();
    plot_copies = 1;
    ASSERT_EQ(run_plot_job(1, 10, 10, 110, 80, 1.0), 0);
    const int one = drawn(read_all(plot_path)).strokes;
    ASSERT_GT(one, 0);
    std::filesystem::remove(plot_path);

    for (const int answer : {ID_NO, ID_YES}) {
        SCOPED_TRACE(answer);
        msg_capture().clear();
        msg_capture().answers = {answer};
        plot_copies = 10;
        const int code = run_plot_job(1, 10, 10, 110, 80, 1.0);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        const MsgBoxRequest& q = msg_capture().boxes[0];
        EXPECT_EQ(q.text, copies_question(10, 4));
        EXPECT_EQ(q.buttons, MB_YESNO_);
        EXPECT_EQ(q.default_button, 2) << "nothing goes out unless the operator says so";
        if (answer == ID_NO) {
            EXPECT_NE(code, 0);
            EXPECT_FALSE(std::filesystem::exists(plot_path)) << "No writes nothing";
            continue;
        }
        EXPECT_EQ(code, 0);
        const Drawn d = drawn(read_all(plot_path));
        EXPECT_EQ(d.strokes, 4 * one);
        for (const auto& p : d.points) {
            EXPECT_GE(p.first, 0);
            EXPECT_LE(p.first, 100 * 40);
            EXPECT_GE(p.second, 0);
            EXPECT_LE(p.second, 70 * 40);
        }
        EXPECT_EQ(plot_copies, 10) << "the operator's setting stays";
    }
    std::filesystem::remove(plot_path);
    msg_capture().clear();
    plot_copies = 4;
    ASSERT_EQ(run_plot_job(1, 10, 10, 110, 80, 1.0), 0);
    EXPECT_TRUE(msg_capture().boxes.empty());
    EXPECT_EQ(drawn(read_all(plot_path)).strokes, 4 * one);
}

// The plotter on a serial line and the printer queue of its port (邊割邊排)
// ask the same question before the channel opens: No sends the plotter and
// the queue nothing, Yes sends the four copies that fit, the same bytes the
// file receives.
TEST_F(PlotCopies, PortAndQueueAskBeforeTheFirstByte) {
    sheet(100, 70);
    cfg_plot_paper_gap = 5;
    badge();
    plot_copies = 10;
    msg_capture().answers = {ID_YES};
    ASSERT_EQ(run_plot_job(1, 10, 10, 110, 80, 1.0), 0);
    const std::string file_bytes = read_all(plot_path);
    ASSERT_FALSE(file_bytes.empty());

    PtyMachine plotter;
    ASSERT_TRUE(plotter.ok()) << plotter.error();
    plotter.map_as("COM2");
    cur_port = 101;
    for (const int answer : {ID_NO, ID_YES}) {
        SCOPED_TRACE(answer);
        plot_way = 0;
        msg_capture().clear();
        msg_capture().answers = {answer};
        const int code = run_plot_job(1, 10, 10, 110, 80, 1.0);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text, copies_question(10, 4));
        if (answer == ID_NO) {
            EXPECT_NE(code, 0);
            // The job ended before its worker: the line was never opened.
            EXPECT_EQ(plotter.take_now(), "");
            continue;
        }
        EXPECT_EQ(code, 0);
        std::string got;
        while (got.size() < file_bytes.size()) {
            const std::string more = plotter.take_until(';');
            if (more.empty()) break;
            got += more;
        }
        EXPECT_EQ(got, file_bytes);
    }

    CupsServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    server.use();
    RawListener queue_end;
    ASSERT_TRUE(queue_end.ok());
    EnvGuard ports("MORVANE_PORTS", "COM2=" + queue_end.uri());
    ASSERT_TRUE(server.add_raw_queue("Cutter", queue_end.uri())) << server.error();
    for (const int answer : {ID_NO, ID_YES}) {
        SCOPED_TRACE(answer);
        plot_way = 1;
        msg_capture().clear();
        msg_capture().answers = {answer};
        const int code = run_plot_job(1, 10, 10, 110, 80, 1.0);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text, copies_question(10, 4));
        EXPECT_EQ(code == 0, answer == ID_YES);
    }
    // One job reached the queue's printer, the one answered Yes.
    std::string job;
    ASSERT_TRUE(queue_end.take_job(&job));
    EXPECT_EQ(job, file_bytes);
    EXPECT_EQ(queue_end.jobs_waiting(), 0u);
}

// Two copies the seeded plots found off the sheet.  A turned copy taller
// than the sheet (a bar 80 long on a sheet 60 high) keeps the part the
// window takes, from the sheet's foot to its top: lifted by its whole
// height it ran 20 past the top.  A window starting inside the drawing with
// a border: the border goes round the part the window keeps, a gap outside
// the sheet's origin, where it went round the whole drawing 45 off the
// sheet.
TEST_F(PlotCopies, TurnedAndBorderedCopiesStayOnTheSheet) {
    auto range = [](const Drawn& d, long r[4]) {
        r[0] = r[1] = 1L << 40;
        r[2] = r[3] = -(1L << 40);
        for (const auto& p : d.points) {
            r[0] = std::min(r[0], p.first), r[1] = std::min(r[1], p.second);
            r[2] = std::max(r[2], p.first), r[3] = std::max(r[3], p.second);
        }
    };
    sheet(100, 60);
    new_rect_xy(&draw_list, 0, 0, 80, 10);
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= EF_SELECTED;
    measure_ehead(&draw_list);
    plot_rotate = 1;
    plot_copies = 1;
    ASSERT_EQ(plot_single(0, 0, 60, 100, 1.0), 0);
    long r[4];
    range(drawn(read_all(plot_path)), r);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[3], 60 * 40);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[2], 10 * 40);

    ehead_free(&draw_list);
    sheet(300, 200);
    new_rect_xy(&draw_list, 0, 0, 100, 50);
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= EF_SELECTED;
    measure_ehead(&draw_list);
    plot_rotate = 0;
    plot_border = 1;
    cfg_plot_paper_gap = 5;
    ASSERT_EQ(plot_single(40, 0, 340, 200, 1.0), 0);
    range(drawn(read_all(plot_path)), r);
    EXPECT_EQ(r[0], -5 * 40);
    EXPECT_EQ(r[1], -5 * 40);
    EXPECT_EQ(r[2], 65 * 40);
    EXPECT_EQ(r[3], 55 * 40);
}

// A plotter reporting a centred clip area (-200,-150)-(200,150) keeps its
// origin in the middle of the sheet, where the window's corner goes: a
// single plot has the 200 x 150 in front of it.  A frame 300 wide (wider
// than that, narrower than the whole clip area) with a circle inside,
// plotted with the sheet as its window, went out without a word and ran
// 100 past the sheet's right edge.  Now the frame is named before a byte
// is sent, No writes nothing, Yes writes what lies in front of the origin:
// the frame cut at the sheet's edge, the circle whole.
TEST_F(PlotCopies, ACentredSheetAsksAboutWhatRunsPastItsEdge) {
    centred(-200, -150, 200, 150);
    plot_model = 1;
    new_rect_xy(&draw_list, 0, 0, 300, 100);
    new_circle_xy(&draw_list, 100, 50, 30);
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= EF_SELECTED;
    measure_ehead(&draw_list);
    plot_copies = 1;
    for (const int answer : {ID_NO, ID_YES}) {
        SCOPED_TRACE(answer);
        msg_capture().clear();
        msg_capture().answers = {answer};
        const int code = run_plot_job(1, 0, 0, 400, 300, 1.0);
        ASSERT_EQ(msg_capture().boxes.size(), 1u) << "the frame runs past the sheet";
        const MsgBoxRequest& q = msg_capture().boxes[0];
        char head[300];
        std::snprintf(head, sizeof head, load_str(2771), "(0.00,0.00)-(200.00,150.00)", "");
        EXPECT_EQ(q.text.rfind(std::string(head).substr(0, std::string(head).find('\n')), 0), 0u) << q.text;
        EXPECT_NE(q.text.find("(0.00,0.00)-(300.00,100.00)"), std::string::npos) << q.text;
        EXPECT_EQ(q.text.find("(70.00,20.00)-(130.00,80.00)"), std::string::npos) << "the circle fits";
        EXPECT_EQ(q.default_button, 2);
        if (answer == ID_NO) {
            EXPECT_NE(code, 0);
            EXPECT_FALSE(std::filesystem::exists(plot_path)) << "No writes nothing";
            continue;
        }
        ASSERT_EQ(code, 0);
        const Drawn d = drawn(read_all(plot_path));
        ASSERT_FALSE(d.points.empty());
        long r[4] = {1L << 40, 1L << 40, -(1L << 40), -(1L << 40)};
        for (const auto& p : d.points) {
            r[0] = std::min(r[0], p.first), r[1] = std::min(r[1], p.second);
            r[2] = std::max(r[2], p.first), r[3] = std::max(r[3], p.second);
        }
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[1], 0);
        EXPECT_EQ(r[2], 200 * 40) << "the frame cut at the sheet's right edge";
        EXPECT_EQ(r[3], 100 * 40);
        EXPECT_EQ(d.strokes, 3) << "the frame in two pieces either side of the cut, the circle";
    }
}

// Copies on a centred sheet (-100,-70)-(100,70) have the 100 x 70 in front
// of the origin: the rows and columns count from it, so ten badges take
// four there as on a sheet of 100 x 70 whose origin is its corner, the
// question names that part of the clip area, and Yes writes the same bytes
// the corner sheet gets.  The rows counted from the whole 140 put four
// badges up a column, the upper two past the sheet's top.  Turned, a bar
// longer than the room is lifted by the room's height, not the clip
// area's, and ends at the sheet's top.
TEST_F(PlotCopies, CopiesOnACentredSheetCountFromTheRoomInFrontOfTheOrigin) {
    cfg_plot_paper_gap = 5;
    badge();
    plot_copies = 10;
    std::string bytes[2];
    for (const int c : {0, 1}) {
        SCOPED_TRACE(c ? "centred" : "corner");
        if (c)
            centred(-100, -70, 100, 70);
        else
            sheet(100, 70);
        msg_capture().clear();
        msg_capture().answers = {ID_YES};
        std::filesystem::remove(plot_path);
        ASSERT_EQ(run_plot_job(1, 10, 10, 10 + media_size, 10 + cfg_plot_height, 1.0), 0);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text, copies_question(10, 4));
        bytes[c] = read_all(plot_path);
        for (const auto& p : drawn(bytes[c]).points) {
            EXPECT_TRUE(p.first >= 0 && p.first <= 100 * 40 && p.second >= 0 && p.second <= 70 * 40)
                << p.first << "," << p.second;
        }
    }
    EXPECT_FALSE(bytes[0].empty());
    EXPECT_EQ(bytes[1], bytes[0]);

    ehead_free(&draw_list);
    centred(-50, -30, 50, 30);
    new_rect_xy(&draw_list, 0, 0, 80, 10);
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= EF_SELECTED;
    measure_ehead(&draw_list);
    plot_rotate = 1;
    plot_copies = 1;
    msg_capture().clear();
    msg_capture().answers = {ID_YES};
    std::filesystem::remove(plot_path);
    ASSERT_EQ(run_plot_job(1, 0, 0, 60, 100, 1.0), 0);
    long lo = 1L << 40, hi = -(1L << 40);
    for (const auto& p : drawn(read_all(plot_path)).points) {
        lo = std::min(lo, p.second), hi = std::max(hi, p.second);
        EXPECT_TRUE(p.first >= 0 && p.first <= 50 * 40) << p.first;
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 30 * 40) << "the turned bar ends at the sheet's top";
}

// A window inside a frame that no shape crosses sends nothing and says so:
// the frame's box lies over the window, its sides do not, and the job went
// out empty as a success.
TEST_F(PlotCopies, AWindowInsideAFrameSendsNothingAndSaysSo) {
    sheet(100, 100);
    new_rect_xy(&draw_list, 0, 0, 400, 300);
    new_circle_xy(&draw_list, 50, 50, 20);
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= EF_SELECTED;
    measure_ehead(&draw_list);
    EXPECT_NE(run_plot_job(1, 150, 100, 250, 200, 1.0), 0);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2772));
    EXPECT_FALSE(std::filesystem::exists(plot_path));
    // A window the frame's side crosses sends it, after the question
    // naming the shapes the sheet cuts.
    msg_capture().clear();
    msg_capture().answers = {ID_YES};
    EXPECT_EQ(run_plot_job(1, 350, 100, 450, 200, 1.0), 0);
    EXPECT_GT(drawn(read_all(plot_path)).strokes, 0);
}

// Seeded single plots: drawings of nested and neighbouring rectangles and
// circles, windows from their corner, before it or inside it, scales,
// turns, borders, gaps, sheets from 15 mm up and copy counts up to 40.  The
// test works out how many copies fit from the sheet, the gap and the copy's
// size on the sheet (a column holds the copies that fit its height, a
// further column goes out when it ends on the sheet), and checks that the
// question is asked exactly when fewer fit than were asked, with those
// numbers, that the file holds that many copies (its pen-down strokes
// against those of one copy), that No writes nothing and that every point
// drawn lies on the sheet (a border a gap round its copy).  One sheet in
// three has its origin inside the clip area (a plotter reporting a centred
// or an off-centre area), the window the whole clip area's size: there
// the count is made from the part of the clip area in front of the
// origin, and every point lies in that part.
// MV_PLOT_COPY_JOBS sets the number of jobs (60 by default).
TEST_F(PlotCopies, SeededCopiesAgainstTheSheet) {
    const char* env = std::getenv("MV_PLOT_COPY_JOBS");
    const int jobs = env ? std::max(1, std::atoi(env)) : 60;
    std::mt19937 rng(2768);
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // Where the origin lies draws on its own stream, so the other choices
    // of each job stay those of the corner sheets alone.
    std::mt19937 origin_rng(2777);
    static int answer;
    static int copy_questions;
    static bool nothing_to_send;
    static std::string copy_text;
    set_msg_box_handler([](const MsgBoxRequest& r) {
        // The question about the copies gets the job's answer; one about
        // shapes the sheet cuts goes on.
        char head[64];
        std::snprintf(head, sizeof head, "%s", load_str(2768));
        const std::string lead = std::string(head).substr(0, std::string(head).find('%'));
        if (r.text.rfind(lead, 0) == 0) {
            ++copy_questions;
            copy_text = r.text;
            return answer;
        }
        if (r.text == load_str(2772)) nothing_to_send = true;
        return static_cast<int>(ID_YES);
    });
    int asked = 0, all_fit = 0, skipped = 0, said_no = 0, on_centred = 0;
    for (int job = 0; job < jobs; ++job) {
        SCOPED_TRACE("job " + std::to_string(job));
        ehead_free(&draw_list);
        // The drawing: a frame with nested shapes about one centre and
        // neighbours beside it.
        const double bx = uni(-100, 300), by = uni(-100, 300);
        const double w = uni(2, 120), h = uni(2, 120);
        double ex0 = bx, ey0 = by, ex1 = bx + w, ey1 = by + h;
        new_rect_xy(&draw_list, bx, by, bx + w, by + h);
        const int nested = pick(4);
        for (int i = 1; i <= nested; ++i) {
            const double f = 0.45 * i / (nested + 1);
            if (pick(2))
                new_circle_xy(&draw_list, bx + w / 2, by + h / 2, std::min(w, h) * f);
            else
                new_rect_xy(&draw_list, bx + w * f, by + h * f, bx + w * (1 - f), by + h * (1 - f));
        }
        if (pick(2)) {
            // A neighbour to the right: a circle just clear of the frame.
            const double r = uni(1, 30), cx = bx + w + r + uni(0.5, 10), cy = by + uni(0, h);
            new_circle_xy(&draw_list, cx, cy, r);
            ex1 = std::max(ex1, cx + r);
            ey0 = std::min(ey0, cy - r);
            ey1 = std::max(ey1, cy + r);
        }
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= EF_SELECTED;
        measure_ehead(&draw_list);

        const double scale = pick(3) == 0 ? 1.0 : uni(0.2, 3);
        const int rotate = pick(2), border = pick(3) == 0 ? 1 : 0;
        const double g = pick(4) == 0 ? 0.0 : uni(0.5, 20);
        const double cw = pick(4) == 0 ? uni(15, 80) : uni(80, 600);
        const double ch = pick(4) == 0 ? uni(15, 80) : uni(80, 600);
        const int copies = 1 + pick(40);
        // The sheet: its origin at the clip area's corner, or inside it
        // (half way, or anywhere from a fifth to four fifths across).
        const bool mid = std::uniform_int_distribution<int>(0, 2)(origin_rng) == 0;
        const bool half = std::uniform_int_distribution<int>(0, 1)(origin_rng) == 0;
        const double fx = half ? 0.5 : std::uniform_real_distribution<double>(0.2, 0.8)(origin_rng);
        const double fy = half ? 0.5 : std::uniform_real_distribution<double>(0.2, 0.8)(origin_rng);
        // The room in front of the origin, in sheet units.
        const double rw = mid ? cw * (1 - fx) : cw, rh = mid ? ch * (1 - fy) : ch;
        if (mid)
            centred(-cw * fx, -ch * fy, rw, rh);
        else
            sheet(cw, ch);
        cfg_plot_paper_gap = g;
        plot_rotate = rotate;
        plot_border = border;
        plot_scale = scale;
        plot_copies = 1;
        // The window from the drawing's corner, a little before it, or
        // (one job in five) inside it, cutting the drawing.
        const int from = pick(5);
        const double x0 = from == 0 ? ex0 + (ex1 - ex0) * uni(0.05, 0.3) : ex0 - (pick(2) ? 0.0 : uni(0, 30));
        const double y0 = from == 0 ? ey0 + (ey1 - ey0) * uni(0.05, 0.3) : ey0 - (pick(2) ? 0.0 : uni(0, 30));
        const double x1 = x0 + (rotate ? ch : cw) / scale, y1 = y0 + (rotate ? cw : ch) / scale;

        // The oracle.  On the sheet a copy covers cw_ x ch_ (exchanged when
        // turned), its drawing starting ox, oy into the window's corner.
        const double W = scale * (ex1 - ex0), H = scale * (ey1 - ey0);
        const double ox = std::max(0.0, scale * (ex0 - x0)), oy = std::max(0.0, scale * (ey0 - y0));
        const double sw = rotate ? H : W, sh = rotate ? W : H;
        const double sox = rotate ? oy : ox, soy = rotate ? ox : oy;
        const double pitch = border ? 2 * g : g;
        // Copies up a column: those whose pitch fits the height less the
        // offset, the gap before the first counting when there is no
        // border.
        const double rows_exact = ((border ? 0 : g) + rh - soy) / (sh + pitch);
        const int rows = std::max(1, static_cast<int>(std::floor(rows_exact)));
        // Further columns: each must end on the sheet.
        const double cols_exact = (rw - sox - sw) / (sw + pitch);
        const int cols = 1 + std::max(0, static_cast<int>(std::floor(cols_exact)));
        const double near_r = std::fabs(rows_exact - std::round(rows_exact));
        const double near_c = std::fabs(cols_exact - std::round(cols_exact));
        if (near_r < 1e-7 || near_c < 1e-7 || !(sw + pitch > 1e-6) || !(sh + pitch > 1e-6)) {
            ++skipped;
            continue;
        }
        const long fit = std::min<long>(copies, static_cast<long>(rows) * cols);
        if (mid) ++on_centred;

        // One copy's strokes.
        std::filesystem::remove(plot_path);
        answer = ID_YES;
        copy_questions = 0;
        nothing_to_send = false;
        const int single = run_plot_job(1, x0, y0, x1, y1, scale);
        if (single != 0 && nothing_to_send) {
            // A window inside the frame that no shape crosses: said so.
            ++skipped;
            continue;
        }
        ASSERT_EQ(single, 0);
        EXPECT_EQ(copy_questions, 0) << "one copy always fits";
        const int one = drawn(read_all(plot_path)).strokes;
        std::filesystem::remove(plot_path);
        ASSERT_GT(one, 0) << "a job with something to send draws it";

        plot_copies = copies;
        answer = fit < copies && job % 4 == 1 ? ID_NO : ID_YES;
        copy_questions = 0;
        const int code = run_plot_job(1, x0, y0, x1, y1, scale);
        if (fit < copies) {
            ++asked;
            EXPECT_EQ(copy_questions, 1) << copies << " asked, " << fit << " fit";
            EXPECT_EQ(copy_text, copies_question(copies, static_cast<int>(fit)));
            if (answer == ID_NO) {
                ++said_no;
                EXPECT_NE(code, 0);
                EXPECT_FALSE(std::filesystem::exists(plot_path)) << "No writes nothing";
                continue;
            }
        } else {
            ++all_fit;
            EXPECT_EQ(copy_questions, 0) << copies << " asked, " << fit << " fit";
        }
        ASSERT_EQ(code, 0);
        const Drawn d = drawn(read_all(plot_path));
        EXPECT_EQ(d.strokes, fit * one) << copies << " asked, " << fit << " fit, " << one << " strokes each";
        // On the sheet in front of the origin, in steps (a step's rounding
        // allowed); a border lies a gap round its copy.
        const double m = (border ? g : 0) * 40 + 1;
        for (const auto& p : d.points) {
            if (p.first < -m || p.first > rw * 40 + m || p.second < -m || p.second > rh * 40 + m) {
                ADD_FAILURE() << "(" << p.first << "," << p.second << ") off the sheet " << rw * 40 << " x "
                              << rh * 40 << (mid ? " centred" : "") << " rotate " << rotate << " border "
                              << border << " from " << from
                              << " gap " << g << " scale " << scale << " W " << W << " H " << H << " ox " << ox
                              << " oy " << oy << " copies " << copies << " fit " << fit;
                break;
            }
        }
    }
    std::printf("plot copies: %d jobs, %d asked (%d answered No), %d all fit, %d skipped, %d on centred sheets\n",
                jobs, asked, said_no, all_fit, skipped, on_centred);
    EXPECT_GT(asked, jobs / 5);
    EXPECT_GT(all_fit, jobs / 10);
}

}  // namespace
