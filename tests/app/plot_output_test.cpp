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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
