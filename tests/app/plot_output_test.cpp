// Plotting as a new user does it: a rectangle and a circle in a fresh home,
// File > Output to a file, a window larger than the 300 mm medium.  The
// prompts after the settings dialog (which takes the focus from the view),
// the clicks that give the corners, and what each job mode does with the
// shapes the medium cannot take, read back from the HPGL written (through
// hp2xx where it is installed).
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/transform.h"
#include "output/machquery.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotcmd.h"
#include "output/plotjob.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "started_frame.h"
#include "tests/support/pty_machine.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/rubberband.h"

namespace {

namespace fs = std::filesystem;

// The drawing: a rectangle inside the medium, a circle beyond its 300 mm.
constexpr double kCircleX = 550, kCircleY = 250, kCircleR = 60;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The points an absolute HPGL stream reaches with the pen down, in steps.
std::vector<std::pair<long, long>> pen_down_points(const std::string& hpgl) {
    std::vector<std::pair<long, long>> pts;
    bool down = false;
    std::stringstream in(hpgl);
    std::string cmd;
    while (std::getline(in, cmd, ';')) {
        if (cmd == "PD") down = true;
        if (cmd == "PU") down = false;
        long x, y;
        if (down && std::sscanf(cmd.c_str(), "PA%ld,%ld", &x, &y) == 2) pts.push_back({x, y});
    }
    return pts;
}

bool have_hp2xx() { return std::system("command -v hp2xx >/dev/null 2>&1") == 0; }

// hp2xx's coordinate range of a file, in steps; false when it complained.
bool hp2xx_range(const std::string& file, const std::string& dir, double r[4], std::string* log) {
    const std::string out = dir + "/hp2xx.log";
    const std::string cmd = "hp2xx -m hpgl -f /dev/null '" + file + "' >'" + out + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    *log = read_all(out);
    fs::remove(out);
    if (log->find("HPGL command(s) ignored: 0") == std::string::npos) return false;
    const size_t at = log->find("Coordinate range:");
    return at != std::string::npos &&
           std::sscanf(log->c_str() + at, "Coordinate range: (%lf, %lf) ... (%lf, %lf)", &r[0], &r[1], &r[2], &r[3]) ==
               4;
}

class NewUserPlot : public StartedFrame {
protected:
    void SetUp() override {
        StartedFrame::SetUp();
        out_dir_ = home_path_ + "/plots";
        ASSERT_TRUE(fs::create_directory(out_dir_));
        out_ = out_dir_ + "/job.plt";
        plot_model = 0;
        plot_unit = 0;
        media_size = 300;
        cfg_plot_height = 500;
        new_rect_xy(&draw_list, 20, 20, 200, 150);
        new_circle_xy(&draw_list, kCircleX, kCircleY, kCircleR);
        measure_ehead(&draw_list);
        set_view_window(-50, -50, 750, 550);
        view_->invalidate();
        frame_->activateWindow();
        view_->setFocus();
        settle();
    }
    void TearDown() override {
        set_modal_hook(nullptr);
        StartedFrame::TearDown();
    }
    // The output settings dialog answered like an operator: the range radio,
    // "write a file" with the job's file name, OK.  The dialog holds the
    // focus while it is open, as it does on the screen.
    void answer_settings(int range_radio) {
        set_modal_hook([this, range_radio](QDialog& dlg) {
            dlg.activateWindow();
            dlg_ctl<QRadioButton>(&dlg, range_radio)->setFocus();
            QApplication::processEvents();
            if (dlg.objectName() != "257") return int(QDialog::Rejected);
            dlg_ctl<QRadioButton>(&dlg, range_radio)->click();
            dlg_ctl<QRadioButton>(&dlg, 1024)->click();
            dlg_ctl<QLineEdit>(&dlg, 1138)->setText(QString::fromStdString(out_));
            dlg_ctl<QPushButton>(&dlg, 1)->click();
            return dlg.result();
        });
    }
    std::string prompt_line() const { return prompt_text; }
    bool prompt_shows(int id) const { return prompt_line().find(load_str(id)) != std::string::npos; }
    std::vector<std::string> out_files() const {
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(out_dir_)) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }
    std::string out_dir_, out_;
};

// The way chosen in the settings dialog is the way of the next start: with
// 寫入檔案 chosen and the program closed, the environment file holds PlotTo=2
// and the dialog opens on 寫入檔案 again after a restart, and likewise for
// the other two ways.
TEST_F(NewUserPlot, TheChosenWayOfThePlotSurvivesARestart) {
    const int radios[3] = {1022, 1023, 1024};  // 繪圖機, 邊割邊排, 寫入檔案
    for (const int way : {2, 1, 0, 2}) {
        SCOPED_TRACE(way);
        set_modal_hook([&](QDialog& dlg) {
            if (dlg.objectName() != "257") return int(QDialog::Rejected);
            dlg_ctl<QRadioButton>(&dlg, 1018)->click();
            dlg_ctl<QRadioButton>(&dlg, radios[way])->click();
            dlg_ctl<QLineEdit>(&dlg, 1138)->setText(QString::fromStdString(out_));
            dlg_ctl<QPushButton>(&dlg, 1)->click();
            return dlg.result();
        });
        command(ID_FILE_PLOT);
        type("A");  // every shape; the settings dialog follows
        EXPECT_EQ(plot_way, way);
        key(Qt::Key_Escape);
        set_modal_hook(nullptr);
        stop();
        std::string env;
        ASSERT_TRUE(read_file_bytes(working_folder() + "/MORVANE.ENV", env));
        EXPECT_NE(env.find("\r\nPlotTo=" + std::to_string(way) + "\r\n"), std::string::npos);
        plot_way = way == 0 ? 1 : 0;
        start();
        EXPECT_EQ(plot_way, way);
        // The shapes drawn again in the new run.
        new_rect_xy(&draw_list, 20, 20, 200, 150);
        measure_ehead(&draw_list);
        settle();
        // The dialog shows the way kept.
        int shown = -1;
        set_modal_hook([&](QDialog& dlg) {
            if (dlg.objectName() != "257") return int(QDialog::Rejected);
            for (int w = 0; w < 3; ++w)
                if (dlg_ctl<QRadioButton>(&dlg, radios[w])->isChecked()) shown = w;
            return int(QDialog::Rejected);
        });
        command(ID_FILE_PLOT);
        type("A");
        set_modal_hook(nullptr);
        if (cur_cmd) key(Qt::Key_Escape);
        EXPECT_EQ(shown, way);
    }
}

// After the settings dialog the command asks for the base point, a click
// gives it, the rubber rectangle follows the cursor, and the second corner
// ends the window.  The circle lies beyond the medium: the operator is told
// before anything is sent and, answering No, nothing is written; answering
// Yes writes the shapes the medium takes.
TEST_F(NewUserPlot, WindowPromptsClicksAndTheShapesThatDoNotFit) {
    for (const int answer : {ID_NO, ID_YES}) {
        SCOPED_TRACE(answer);
        answer_settings(1018);
        command(ID_FILE_PLOT);
        EXPECT_TRUE(prompt_shows(2751)) << prompt_line();
        type("A");
        // The window system gives the frame and its view the focus back
        // once the dialog has closed.
        frame_->activateWindow();
        view_->setFocus();
        settle();
        EXPECT_TRUE(view_->hasFocus());
        EXPECT_EQ(cur_cmd, ID_FILE_PLOT);
        EXPECT_TRUE(prompt_shows(2401)) << prompt_line();
        EXPECT_FALSE(prompt_shows(2751)) << prompt_line();
        // The first click is the base point.
        click(DPT{0, 0});
        EXPECT_TRUE(prompt_shows(2402)) << prompt_line();
        const QImage before = canvas().copy();
        move(DPT{400, 300});
        EXPECT_EQ(rb_drawn, 1);
        EXPECT_NE(canvas(), before) << "the rubber rectangle is on the screen";
        msg_capture().clear();
        msg_capture().answers = {answer};
        type("700,500");
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(rb_drawn, 0);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        const MsgBoxRequest& box = msg_capture().boxes[0];
        EXPECT_EQ(box.buttons, MB_YESNO_);
        EXPECT_EQ(box.default_button, 2) << "No unless the operator says so";
        // The circle is named with its extents; the rectangle fits.
        const std::string circle = std::string(load_str(2664)) + " (490.00,190.00)-(610.00,310.00)";
        EXPECT_NE(box.text.find(circle), std::string::npos) << box.text;
        EXPECT_EQ(box.text.find("(20.00,20.00)-(200.00,150.00)"), std::string::npos) << box.text;
        if (answer == ID_NO) {
            EXPECT_TRUE(out_files().empty()) << "nothing is written unless the operator goes on";
            continue;
        }
        ASSERT_EQ(out_files(), std::vector<std::string>{out_});
        const auto pts = pen_down_points(read_all(out_));
        ASSERT_FALSE(pts.empty());
        long max_x = 0;
        for (const auto& p : pts) max_x = std::max(max_x, p.first);
        EXPECT_LE(max_x, 300 * 40) << "the operator chose to cut at the medium";
        EXPECT_GE(max_x, 180 * 40) << "the rectangle is there";
    }
}

// A window the operator picks smaller than the medium, (0,0)-(160,100):
// a circle on its right side and the rectangle reaching past its top and
// right would be cut in two.  They are named in the one question before
// anything is sent (the circle outside the window is not: the operator
// left it out); No writes no file, Yes writes the halves inside the
// window.
TEST_F(NewUserPlot, AChosenWindowThatCutsShapesAsksFirst) {
    new_circle_xy(&draw_list, 160, 50, 30);
    measure_ehead(&draw_list);
    for (const int answer : {ID_NO, ID_YES}) {
        SCOPED_TRACE(answer);
        answer_settings(1018);
        command(ID_FILE_PLOT);
        type("A");
        frame_->activateWindow();
        view_->setFocus();
        settle();
        type("0,0");
        msg_capture().clear();
        msg_capture().answers = {answer};
        type("160,100");
        EXPECT_EQ(cur_cmd, 0);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        const MsgBoxRequest& box = msg_capture().boxes[0];
        EXPECT_EQ(box.buttons, MB_YESNO_);
        EXPECT_EQ(box.default_button, 2);
        char head[200];
        std::snprintf(head, sizeof head, load_str(2775), "(0.00,0.00)-(160.00,100.00)", "");
        EXPECT_EQ(box.text.rfind(std::string(head).substr(0, std::string(head).find('\n')), 0), 0u) << box.text;
        EXPECT_NE(box.text.find(std::string(load_str(2664)) + " (130.00,20.00)-(190.00,80.00)"), std::string::npos)
            << box.text;
        EXPECT_NE(box.text.find("(20.00,20.00)-(200.00,150.00)"), std::string::npos) << box.text;
        EXPECT_EQ(box.text.find("(490.00,190.00)-(610.00,310.00)"), std::string::npos) << box.text;
        if (answer == ID_NO) {
            EXPECT_TRUE(out_files().empty()) << "nothing is written unless the operator goes on";
            continue;
        }
        ASSERT_EQ(out_files(), std::vector<std::string>{out_});
        const auto pts = pen_down_points(read_all(out_));
        ASSERT_FALSE(pts.empty());
        long max_x = 0, max_y = 0;
        for (const auto& p : pts) max_x = std::max(max_x, p.first), max_y = std::max(max_y, p.second);
        // The shapes' lower left corner (20, 20) goes to the sheet's origin.
        EXPECT_LE(max_x, (160 - 20) * 40 + 1) << "cut at the window, as the operator agreed";
        EXPECT_LE(max_y, (100 - 20) * 40 + 1);
        EXPECT_GE(max_x, (159 - 20) * 40) << "the circle's left half is there";
    }
}

// Seeded plots of random lines, circles and arcs (concentric ones among
// them) through random windows the operator picks on random media.  The
// test follows each shape at fine steps: a shape with a part inside the
// window whose points reach past the window the job sends (the window cut
// down to the medium) is named with its extents in the one question, and
// no other shape is; No writes no file, Yes writes it; a job that cuts
// nothing asks nothing.  MV_PLOT_LIMIT_JOBS sets the number of jobs
// (default 60).
TEST_F(NewUserPlot, EveryShapeTheWindowOrTheMediumCutsIsNamedAndNoWritesNothing) {
    const char* jobs_env = std::getenv("MV_PLOT_LIMIT_JOBS");
    const int jobs = jobs_env ? std::atoi(jobs_env) : 60;
    std::mt19937 rng(1131);
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    plot_way = 2;
    plot_path = out_;
    plot_scale = 1;
    plot_rotate = 0;
    plot_copies = 1;
    plot_border = 0;
    int asked = 0, silent = 0, skipped = 0;
    for (int job = 0; job < jobs; ++job) {
        SCOPED_TRACE("job " + std::to_string(job));
        ehead_free(&draw_list);
        const double mw = uni(50, 400), mh = uni(50, 400);
        media_size = mw;
        cfg_plot_height = mh;
        hard_clip[0] = hard_clip[1] = 0;
        hard_clip[2] = mw;
        hard_clip[3] = mh;
        const double x0 = uni(-20, 300), y0 = uni(-20, 300);
        const double chosen[4] = {x0, y0, x0 + uni(10, 400), y0 + uni(10, 400)};
        const double sent[4] = {x0, y0, std::min(chosen[2], x0 + mw), std::min(chosen[3], y0 + mh)};
        // Each shape as points at fine steps, and its extents from them.
        struct Shape {
            std::vector<DPT> pts;
            double box[4];
        };
        std::vector<Shape> shapes;
        const int n = 1 + pick(6);
        DPT last_c{0, 0};
        for (int i = 0; i < n; ++i) {
            const int kind = pick(3);
            const DPT c = (i > 0 && pick(3) == 0) ? last_c : DPT{uni(-50, 450), uni(-50, 450)};
            last_c = c;
            const double r = uni(2, 120), t0 = uni(0, 2 * M_PI), sweep = uni(0.2, 2 * M_PI - 0.2);
            Shape s;
            constexpr int kSteps = 8000;
            if (kind == 0) {
                const DPT b{c.x + r * std::cos(t0), c.y + r * std::sin(t0)};
                new_line(&draw_list, c, b);
                for (int k = 0; k <= kSteps; ++k)
                    s.pts.push_back(DPT{c.x + (b.x - c.x) * k / kSteps, c.y + (b.y - c.y) * k / kSteps});
            } else {
                const double span = kind == 1 ? 2 * M_PI : sweep;
                if (kind == 1)
                    new_circle(&draw_list, c, r);
                else
                    new_arc(&draw_list, ET_ARC_CCW, DPT{c.x + r * std::cos(t0), c.y + r * std::sin(t0)},
                            DPT{c.x + r * std::cos(t0 + sweep), c.y + r * std::sin(t0 + sweep)}, c);
                for (int k = 0; k <= kSteps; ++k)
                    s.pts.push_back(DPT{c.x + r * std::cos(t0 + span * k / kSteps), c.y + r * std::sin(t0 + span * k / kSteps)});
            }
            s.box[0] = s.box[1] = 1e300;
            s.box[2] = s.box[3] = -1e300;
            for (const DPT& p : s.pts) {
                s.box[0] = std::min(s.box[0], p.x), s.box[1] = std::min(s.box[1], p.y);
                s.box[2] = std::max(s.box[2], p.x), s.box[3] = std::max(s.box[3], p.y);
            }
            shapes.push_back(s);
        }
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= EF_SELECTED;
        measure_ehead(&draw_list);
        // How deep inside a rectangle a point lies (negative outside).
        auto depth = [](DPT p, const double r[4]) {
            return std::min({p.x - r[0], p.y - r[1], r[2] - p.x, r[3] - p.y});
        };
        bool unclear = false;
        int sendable = 0;
        std::vector<int> want;
        for (size_t i = 0; i < shapes.size(); ++i) {
            double in_chosen = -1e300, in_sent = -1e300, out_sent = -1e300;
            for (const DPT& p : shapes[i].pts) {
                in_chosen = std::max(in_chosen, depth(p, chosen));
                in_sent = std::max(in_sent, depth(p, sent));
                out_sent = std::max(out_sent, -depth(p, sent));
            }
            for (double d : {in_chosen, in_sent, out_sent})
                if (std::fabs(d) < 1e-3) unclear = true;
            // Near an edge, a step may pass a crossing the exact shape
            // makes: only shapes clear of the edges by the step are asked.
            if (std::fabs(in_chosen) < 0.2 || std::fabs(in_sent) < 0.2 || std::fabs(out_sent) < 0.2) unclear = true;
            sendable += in_sent > 0;
            if (in_chosen > 0 && out_sent > 0) want.push_back(static_cast<int>(i));
        }
        for (const auto& f : out_files()) fs::remove(f);
        if (unclear || sendable == 0) {
            ++skipped;
            continue;
        }
        const int answer = job % 3 == 0 ? ID_YES : ID_NO;
        msg_capture().clear();
        msg_capture().answers = {answer};
        run_plot_job(1, chosen[0], chosen[1], chosen[2], chosen[3], 1.0, 1);
        if (want.empty()) {
            ++silent;
            EXPECT_TRUE(msg_capture().boxes.empty()) << msg_capture().boxes[0].text;
            EXPECT_EQ(out_files(), std::vector<std::string>{out_});
            continue;
        }
        ++asked;
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        const MsgBoxRequest& q = msg_capture().boxes[0];
        EXPECT_EQ(q.buttons, MB_YESNO_);
        EXPECT_EQ(q.default_button, 2);
        std::vector<std::array<double, 4>> named;
        std::istringstream lines(q.text);
        std::string line;
        while (std::getline(lines, line)) {
            std::array<double, 4> b{};
            const size_t at = line.rfind(" (");
            if (line.rfind("  ", 0) == 0 && at != std::string::npos &&
                std::sscanf(line.c_str() + at, " (%lf,%lf)-(%lf,%lf)", &b[0], &b[1], &b[2], &b[3]) == 4)
                named.push_back(b);
        }
        for (int i : want) {
            auto hit = std::find_if(named.begin(), named.end(), [&](const std::array<double, 4>& b) {
                for (int k = 0; k < 4; ++k)
                    if (std::fabs(b[k] - shapes[i].box[k]) > 0.02) return false;
                return true;
            });
            if (hit == named.end()) {
                ADD_FAILURE() << "shape " << i << " is cut and not named: " << q.text;
                continue;
            }
            named.erase(hit);
        }
        EXPECT_TRUE(named.empty()) << "named and not cut: " << q.text;
        if (answer == ID_NO) {
            EXPECT_TRUE(out_files().empty()) << "No writes nothing";
        } else {
            EXPECT_EQ(out_files(), std::vector<std::string>{out_});
        }
    }
    std::printf("plot windows: %d jobs, %d asked, %d silent, %d skipped\n", jobs, asked, silent, skipped);
    EXPECT_GT(asked, jobs / 4);
    EXPECT_GT(silent, 0);
}

// 輸出數量 30 on the whole-sheet page with a gap of 5: the 300 x 500 medium
// takes seven rows ((5 + 500 - 20) / 65) of the 80 x 60 badge in three
// columns (a fourth would end at 355), 21 of the 30.  The operator is asked
// before a byte is written, No the default; No leaves no file, Yes writes
// the 21 copies, every one on the medium.
TEST_F(NewUserPlot, CopiesTheMediumCannotTakeAreAskedAbout) {
    ehead_free(&draw_list);
    new_rect_xy(&draw_list, 20, 20, 100, 80);
    new_circle_xy(&draw_list, 60, 50, 20);
    measure_ehead(&draw_list);
    view_->invalidate();
    settle();
    for (const int answer : {ID_NO, ID_YES}) {
        SCOPED_TRACE(answer);
        set_modal_hook([this](QDialog& dlg) {
            if (dlg.objectName() == "259") {
                dlg_ctl<QLineEdit>(&dlg, 1145)->setText("30");
                dlg_ctl<QLineEdit>(&dlg, 1147)->setText("5");
                dlg_ctl<QPushButton>(&dlg, 1)->click();
                return dlg.result();
            }
            if (dlg.objectName() != "257") return int(QDialog::Rejected);
            dlg_ctl<QRadioButton>(&dlg, 1019)->click();
            dlg_ctl<QRadioButton>(&dlg, 1024)->click();
            dlg_ctl<QLineEdit>(&dlg, 1138)->setText(QString::fromStdString(out_));
            dlg_ctl<QPushButton>(&dlg, 4)->click();
            dlg_ctl<QPushButton>(&dlg, 1)->click();
            return dlg.result();
        });
        msg_capture().clear();
        msg_capture().answers = {answer};
        command(ID_FILE_PLOT);
        type("A");
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(plot_copies, 30);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        const MsgBoxRequest& box = msg_capture().boxes[0];
        char text[600];
        std::snprintf(text, sizeof text, load_str(2768), 30, "(0.00,0.00)-(300.00,500.00)", 21, 9, 21);
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.buttons, MB_YESNO_);
        EXPECT_EQ(box.default_button, 2) << "nothing is written unless the operator says so";
        if (answer == ID_NO) {
            EXPECT_TRUE(out_files().empty()) << "No writes nothing";
            continue;
        }
        ASSERT_EQ(out_files(), std::vector<std::string>{out_});
        // A copy is two strokes, the rectangle and the circle.
        const std::string hpgl = read_all(out_);
        size_t strokes = 0;
        for (size_t at = hpgl.find("PD;"); at != std::string::npos; at = hpgl.find("PD;", at + 1)) ++strokes;
        EXPECT_EQ(strokes, 21u * 2);
        for (const auto& p : pen_down_points(hpgl)) {
            EXPECT_TRUE(p.first >= 0 && p.first <= 300 * 40 && p.second >= 0 && p.second <= 500 * 40)
                << p.first << "," << p.second;
        }
    }
}

// A plotter whose origin is the middle of its sheet: one that reports its
// clip area as (-200,-150)-(200,150) when asked, or any plotter whose sheet
// cannot be asked (no serial line), the configured 300 x 500 then taken as
// centred.  The whole sheet plotted keeps the origin in the middle; the
// plot has the room in front of it.  A frame wider than that room and
// narrower than the clip area ran past the sheet's right edge without a
// word; now it is named before a byte is written, No writes nothing and
// Yes writes what lies within the clip area's x1 and y1.
TEST_F(NewUserPlot, ACentredSheetAsksAboutWhatRunsPastItsEdge) {
    ehead_free(&draw_list);
    new_rect_xy(&draw_list, 0, 0, 260, 100);
    new_circle_xy(&draw_list, 100, 50, 30);
    measure_ehead(&draw_list);
    view_->invalidate();
    settle();
    PtyMachine plotter;
    ASSERT_TRUE(plotter.ok()) << plotter.error();
    plotter.map_as("COM1");
    plotter.answer("OH;", "-8000,-6000,8000,6000\r");
    plot_model = 1;
    struct Case {
        const char* how;
        int port;
        double room_w, room_h;
    };
    const Case cases[] = {
        {"the plotter reports a centred clip area", 100, 200, 150},
        {"no serial line: the configured sheet taken as centred", 200, 150, 250},
    };
    for (const Case& c : cases) {
        cur_port = c.port;
        for (const int answer : {ID_NO, ID_YES}) {
            SCOPED_TRACE(std::string(c.how) + (answer == ID_YES ? ", Yes" : ", No"));
            answer_settings(1019);
            msg_capture().clear();
            const bool asks_sheet = c.port != 100;
            msg_capture().answers = {answer};
            if (asks_sheet) msg_capture().answers.push_front(ID_OK);
            command(ID_FILE_PLOT);
            type("A");
            EXPECT_EQ(cur_cmd, 0);
            if (!asks_sheet) {
                EXPECT_EQ(plotter.take_now(), "OH;");
            }
            ASSERT_EQ(msg_capture().boxes.size(), asks_sheet ? 2u : 1u);
            if (asks_sheet) {
                EXPECT_EQ(msg_capture().boxes[0].text, load_str(2752));
            }
            const MsgBoxRequest& box = msg_capture().boxes.back();
            char window[100], head[300];
            std::snprintf(window, sizeof window, "(0.00,0.00)-(%.2f,%.2f)", c.room_w, c.room_h);
            std::snprintf(head, sizeof head, load_str(2771), window, "");
            EXPECT_EQ(box.text.rfind(std::string(head).substr(0, std::string(head).find('\n')), 0), 0u) << box.text;
            EXPECT_NE(box.text.find("(0.00,0.00)-(260.00,100.00)"), std::string::npos) << box.text;
            EXPECT_EQ(box.text.find("(70.00,20.00)-(130.00,80.00)"), std::string::npos) << "the circle fits";
            EXPECT_EQ(box.default_button, 2);
            if (answer == ID_NO) {
                EXPECT_TRUE(out_files().empty()) << "No writes nothing";
                continue;
            }
            ASSERT_EQ(out_files(), std::vector<std::string>{out_});
            const auto pts = pen_down_points(read_all(out_));
            ASSERT_FALSE(pts.empty());
            long max_x = 0, max_y = 0;
            for (const auto& p : pts) {
                EXPECT_TRUE(p.first >= 0 && p.second >= 0) << p.first << "," << p.second;
                max_x = std::max(max_x, p.first), max_y = std::max(max_y, p.second);
            }
            EXPECT_EQ(max_x, std::lround(c.room_w * 40)) << "the frame cut at the clip area's x1";
            EXPECT_EQ(max_y, 100 * 40);
            fs::remove(out_);
        }
    }
}

// A window holding no shape to send: said so, nothing written.
TEST_F(NewUserPlot, EmptyWindowSendsNothingAndSaysSo) {
    answer_settings(1018);
    command(ID_FILE_PLOT);
    type("A");
    type("220,200");
    type("280,240");
    EXPECT_EQ(cur_cmd, 0);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2772));
    EXPECT_TRUE(out_files().empty());
}

// A drawing whose only shape draws nothing (an instance of an empty
// definition), plotted by its extents as tiles or fitted to the sheet: the
// operator is told there is nothing to send, as for the sheet, and no file
// is written (the tiled plot ended without a word).
TEST_F(NewUserPlot, ExtentsOfADrawingThatDrawsNothingSayNothingToSend) {
    for (const int range : {1020, 1021}) {
        SCOPED_TRACE(range == 1020 ? "tiles" : "fitted to the sheet");
        ehead_free(&draw_list);
        BLOCK* empty = new_block(&block_list);
        INSERT* ins = new_insert(&draw_list, 40, 30, 1, 1, 0, 0);
        ins->block = empty;
        measure_ehead(&draw_list);
        msg_capture().clear();
        answer_settings(range);
        command(ID_FILE_PLOT);
        type("A");
        EXPECT_EQ(cur_cmd, 0);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text, load_str(2772));
        EXPECT_TRUE(out_files().empty());
    }
}

// The same drawing as tiles and fitted to the sheet: every job holds the
// circle, read back through hp2xx.
TEST_F(NewUserPlot, TilesAndFitHoldTheCircle) {
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= EF_SELECTED;
    plot_way = 2;
    plot_path = out_;
    hard_clip[0] = hard_clip[1] = 0;
    hard_clip[2] = media_size;
    hard_clip[3] = cfg_plot_height;
    cfg_plot_paper_gap = 0;
    cfg_plot_panel_overlay = 0;
    plot_scale = 1;

    // Tiles from the origin to the extents' corner: 300 wide, so the
    // circle's left side falls in the second tile and its right side in the
    // third.
    ASSERT_EQ(run_plot_job(2, 0, 0, kCircleX + kCircleR, kCircleY + kCircleR, 1), 0);
    EXPECT_TRUE(msg_capture().boxes.empty());
    const std::vector<std::string> tiles = {out_dir_ + "/job.001", out_dir_ + "/job.002", out_};
    ASSERT_EQ(out_files(), tiles);
    TileGrid grid;
    ASSERT_EQ(plot_tile_grid(0, 0, kCircleX + kCircleR, kCircleY + kCircleR, hard_clip, 1, 0, 0, 0, 0, 0, &grid), 0);
    ASSERT_EQ(grid.nx, 3);
    ASSERT_EQ(grid.ny, 1);
    // Back in drawing units, the tiles' points reach both ends of the
    // circle.
    bool left = false, right = false;
    const std::vector<std::string> in_order = {out_, out_dir_ + "/job.001", out_dir_ + "/job.002"};
    for (int k = 0; k < 3; ++k) {
        double w[4];
        grid.window(k, 0, w);
        for (const auto& p : pen_down_points(read_all(in_order[k]))) {
            const double x = p.first / 40.0 + w[0], y = p.second / 40.0 + w[1];
            left = left || (std::fabs(x - (kCircleX - kCircleR)) < 0.5 && std::fabs(y - kCircleY) < 5);
            right = right || (std::fabs(x - (kCircleX + kCircleR)) < 0.5 && std::fabs(y - kCircleY) < 5);
        }
    }
    EXPECT_TRUE(left);
    EXPECT_TRUE(right);
    if (have_hp2xx()) {
        double r[4];
        std::string log;
        ASSERT_TRUE(hp2xx_range(in_order[2], out_dir_, r, &log)) << log;
        // The last tile starts at x 600: the circle reaches 10 mm into it.
        EXPECT_NEAR(r[2], 10 * 40, 2) << log;
    }
    for (const auto& f : out_files()) fs::remove(f);

    // Fitted: the extents grown by 5 % on each side, scaled to the sheet.
    ASSERT_EQ(run_plot_job(3, 0, 0, 100, 100, 1.0), 0);
    EXPECT_TRUE(msg_capture().boxes.empty());
    ASSERT_EQ(out_files(), std::vector<std::string>{out_});
    const double ex0 = 20, ex1 = kCircleX + kCircleR, ey0 = 20, ey1 = kCircleY + kCircleR;
    const double gx0 = ex0 - (ex1 - ex0) * 0.05, gx1 = ex1 + (ex1 - ex0) * 0.05;
    const double gy0 = ey0 - (ey1 - ey0) * 0.05, gy1 = ey1 + (ey1 - ey0) * 0.05;
    const double scale = std::min(media_size / (gx1 - gx0), cfg_plot_height / (gy1 - gy0));
    long max_x = 0;
    for (const auto& p : pen_down_points(read_all(out_))) max_x = std::max(max_x, p.first);
    EXPECT_NEAR(max_x, (ex1 - gx0) * scale * 40, 2) << "the circle's right end";
    if (have_hp2xx()) {
        double r[4];
        std::string log;
        ASSERT_TRUE(hp2xx_range(out_, out_dir_, r, &log)) << log;
        EXPECT_NEAR(r[2], (ex1 - gx0) * scale * 40, 2) << log;
        EXPECT_LE(r[2], media_size * 40);
    }
}

}  // namespace
