// The plot commands as the program runs them: the quick commands through
// the view's menu road to a plotter on a pseudo-terminal and to the printer
// queue of a port, the plot command with its selection, settings dialog and
// window corners through the command driver, the result messages, and the
// settings dialogs driven by their control ids.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <cmath>
#include <deque>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "app/compose.h"
#include "app/viewcmds.h"
#include "core/docstate.h"
#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "output/install.h"
#include "output/machquery.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotcmd.h"
#include "output/plotjob.h"
#include "output/plotset_dlg.h"
#include "output/plotsetup.h"
#include "output/plotsetup_dlg.h"
#include "output/userplot.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/ports.h"
#include "platform/qt/dlgutil.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/env_guard.h"
#include "tests/support/cups_server.h"
#include "tests/support/pty_machine.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/rubberband.h"

namespace {

const std::string kPlotFixtures = std::string(MV_FIXTURES_DIR) + "/plot";

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares with a golden file (rewritten with MV_UPDATE_GOLDENS set).
void expect_golden(const std::string& got, const std::string& name) {
    const std::string golden = kPlotFixtures + "/" + name;
    if (getenv("MV_UPDATE_GOLDENS")) std::ofstream(golden, std::ios::binary) << got;
    EXPECT_EQ(got, read_all(golden));
}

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

struct ModalGuard {
    explicit ModalGuard(ModalHook h) { set_modal_hook(std::move(h)); }
    ~ModalGuard() { set_modal_hook(nullptr); }
};

// Clicks a dialog's OK and gives its result.
int press_ok(QDialog& d) {
    dlg_ctl<QPushButton>(&d, 1)->click();
    return d.result();
}

class PlotCmd : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mv-plotcmd.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        install_app();
        install_output();
        cfg_plot_hand_shake = 2;
        cfg_plot_quality = 0;
        cfg_divide_len = 1;
        cfg_plot_speed = 0;
        cfg_plot_end_pos = 0;
        plot_model = 0;
        plot_unit = 0;
        media_size = 400;
        cfg_plot_height = 300;
    }
    void TearDown() override {
        ehead_free(&draw_list);
        std::filesystem::remove_all(dir_);
    }
    // A line, a circle and a rectangle; a point, which is never plotted.
    void make_drawing() {
        new_line_xy(&draw_list, 10, 10, 60, 10);
        new_circle_xy(&draw_list, 50, 60, 15);
        new_rect_xy(&draw_list, 100, 20, 150, 80);
        new_point_xy(&draw_list, 5, 5);
        measure_ehead(&draw_list);
    }
    std::string dir_;
};

// 32807 to the plotter on COM2: the golden stream arrives; the job's own
// settings (no rotation, border or copies, the port way) leave the
// operator's as they were.  32808 sends the same bytes through the printer
// queue of COM2 and leaves "PlotTo" as it was.
TEST_F(PlotCmd, QuickCommandsPlotEverythingAndKeepTheSettings) {
    make_drawing();
    CmdDriver d;
    PtyMachine plotter;
    ASSERT_TRUE(plotter.ok()) << plotter.error();
    plotter.map_as("COM2");
    cur_port = 101;
    plot_way = 2;
    plot_rotate = 1;
    plot_border = 1;
    plot_copies = 3;
    bool enabled = false;
    ASSERT_TRUE(view_cmd_update(ID_FILE_PLOT_QUICK, &enabled, nullptr));
    ASSERT_TRUE(enabled);
    // The job goes to the port: the way is the port's while it runs.
    plot_way = 0;
    EXPECT_EQ(view_cmd_handle(ID_FILE_PLOT_QUICK, d.dc()), 1);
    // The job ends with the pen put away.
    std::string got;
    while (got.size() < 6 || got.compare(got.size() - 6, 6, "PU;SP;") != 0) {
        const std::string more = plotter.take_until(';');
        if (more.empty()) break;
        got += more;
    }
    expect_golden(got, "quick_model0.plt");
    const std::string golden = read_all(kPlotFixtures + "/quick_model0.plt");
    EXPECT_EQ(plot_rotate, 1);
    EXPECT_EQ(plot_border, 1);
    EXPECT_EQ(plot_copies, 3);
    EXPECT_EQ(plot_way, 0);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(last_cmd, 0);
    EXPECT_TRUE(msg_capture().boxes.empty());
    for (const ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->flags & EF_SEL_MASK, 0);
    // The point is not plotted: nothing at (5, 5).
    EXPECT_EQ(got.find("PA200,200;"), std::string::npos);

    // 32808: the queue printing to COM2's device.
    CupsServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    server.use();
    RawListener queue_end;
    ASSERT_TRUE(queue_end.ok());
    EnvGuard ports("MORVANE_PORTS", "COM2=" + queue_end.uri());
    ASSERT_TRUE(server.add_raw_queue("Cutter", queue_end.uri())) << server.error();
    plot_way = 0;
    EXPECT_EQ(view_cmd_handle(ID_FILE_PLOT_SPOOLER, d.dc()), 1);
    std::string job;
    ASSERT_TRUE(queue_end.take_job(&job));
    EXPECT_EQ(job, golden);
    EXPECT_EQ(plot_way, 0);
    EXPECT_TRUE(msg_capture().boxes.empty());
}

// 32806: "A" selects everything; the settings dialog, answered by its
// control ids, chooses the whole sheet and a file.
TEST_F(PlotCmd, PlotCommandWholeSheetToAFile) {
    make_drawing();
    CmdDriver d;
    const std::string out = dir_ + "/sheet.plt";
    int dialogs = 0;
    ModalGuard hook([&](QDialog& dlg) {
        ++dialogs;
        EXPECT_EQ(dlg.objectName(), "257");
        dlg_ctl<QRadioButton>(&dlg, 1019)->click();
        dlg_ctl<QRadioButton>(&dlg, 1024)->click();
        EXPECT_TRUE(dlg_ctl<QLineEdit>(&dlg, 1138)->isEnabled());
        dlg_ctl<QLineEdit>(&dlg, 1138)->setText(QString::fromStdString(out));
        return press_ok(dlg);
    });
    ASSERT_EQ(d.start(ID_FILE_PLOT), 0);
    EXPECT_EQ(d.prompt().find(load_str(2751)) != std::string::npos, true) << d.prompt();
    d.enter("A");
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(plot_range, 1);
    EXPECT_EQ(plot_way, 2);
    EXPECT_EQ(plot_path, out);
    expect_golden(read_all(out), "sheet_model0.plt");
    EXPECT_TRUE(msg_capture().boxes.empty());
    for (const ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->flags & EF_SEL_MASK, 0);
}

// The window range: two typed corners plot only that window; ESC at the
// second corner erases the rubber rectangle and ends the command.
TEST_F(PlotCmd, PlotCommandWindowCornersAndEsc) {
    make_drawing();
    CmdDriver d;
    const std::string out = dir_ + "/window.plt";
    ModalGuard hook([&](QDialog& dlg) {
        dlg_ctl<QRadioButton>(&dlg, 1018)->click();
        dlg_ctl<QRadioButton>(&dlg, 1024)->click();
        dlg_ctl<QLineEdit>(&dlg, 1138)->setText(QString::fromStdString(out));
        return press_ok(dlg);
    });
    ASSERT_EQ(d.start(ID_FILE_PLOT), 0);
    d.enter("");
    EXPECT_NE(d.prompt().find(load_str(2401)), std::string::npos) << d.prompt();
    d.enter("90,0");
    EXPECT_NE(d.prompt().find(load_str(2402)), std::string::npos) << d.prompt();
    d.enter("200,100");
    EXPECT_EQ(cur_cmd, 0);
    // Only the rectangle lies in the window: its corners relative to the
    // window's corner (90, 0), 40 steps per millimetre.
    // The extents start at y 10, above the window's corner (90, 0): the
    // rectangle (100, 20)-(150, 80) lands at (10, 10)-(60, 70).
    const std::set<std::pair<long, long>> rect{{400, 400}, {2400, 400}, {2400, 2800}, {400, 2800}};
    EXPECT_EQ(pen_down_points(read_all(out)), rect);

    // ESC with the rubber rectangle shown.
    ASSERT_EQ(d.start(ID_FILE_PLOT), 0);
    d.enter("A");
    d.enter("90,0");
    const QImage before = d.canvas().copy();
    d.move(300, 250);
    EXPECT_EQ(rb_drawn, 1);
    EXPECT_NE(d.canvas(), before);
    d.esc();
    EXPECT_EQ(rb_drawn, 0);
    EXPECT_EQ(d.canvas(), before);
    EXPECT_EQ(cur_cmd, 0);
}

// The message of each result, and the file error of a job whose file
// cannot be opened.
TEST_F(PlotCmd, ResultMessages) {
    plot_path = "/no/such/folder/x.plt";
    const std::map<int, int> cases = {{0, 0}, {3, 2008}, {-1, 2021}, {-2, 2021}, {-3, 0},
                                      {-4, 2042}, {-5, 2025}, {-10, 0}};
    for (const auto& [code, id] : cases) {
        SCOPED_TRACE(code);
        msg_capture().clear();
        plot_result_message(code);
        if (id == 0) {
            EXPECT_TRUE(msg_capture().boxes.empty());
            continue;
        }
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text.rfind(load_str(id), 0), 0u) << msg_capture().boxes[0].text;
        if (id == 2021) {
            EXPECT_NE(msg_capture().boxes[0].text.find("x.plt"), std::string::npos);
        }
    }
    // A real job to a file that cannot be made.
    make_drawing();
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= 1;
    msg_capture().clear();
    plot_way = 2;
    EXPECT_EQ(run_plot_job(3, 0, 0, 100, 100, 1.0), -1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(msg_capture().boxes[0].text.find("x.plt"), std::string::npos);
}

// The range pages: a second scale number of 0 is refused on the sheet and
// window pages and gives scale 1 on the tile page; the tile page refuses an
// overlap that leaves no tile.
TEST_F(PlotCmd, RangePagesReadTheirScale) {
    const struct Case {
        int page, scale_a, scale_b;
        const char* b;
        bool accepted;
        double scale;
    } cases[] = {
        {PLOT_PAGE_SHEET, 1140, 1141, "0", false, 7},
        {PLOT_PAGE_WINDOW, 1149, 1150, "0", false, 7},
        {PLOT_PAGE_TILES, 1159, 1161, "0", true, 1.0},
        {PLOT_PAGE_SHEET, 1140, 1141, "4", true, 0.5},
        {PLOT_PAGE_TILES, 1159, 1161, "4", true, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        msg_capture().clear();
        plot_scale = 7;
        CPlotRangePage p(c.page);
        dlg_ctl<QLineEdit>(&p, c.scale_a)->setText("2");
        dlg_ctl<QLineEdit>(&p, c.scale_b)->setText(c.b);
        p.accept();
        EXPECT_EQ(p.result() == QDialog::Accepted, c.accepted);
        EXPECT_DOUBLE_EQ(plot_scale, c.scale);
        EXPECT_EQ(msg_capture().boxes.empty(), c.accepted);
    }
    // Tiles of a 400 x 300 sheet with gap 10: an overlap of 300 leaves none.
    msg_capture().clear();
    CPlotRangePage tiles(PLOT_PAGE_TILES);
    dlg_ctl<QLineEdit>(&tiles, 1167)->setText("10");
    dlg_ctl<QLineEdit>(&tiles, 1148)->setText("300");
    tiles.accept();
    EXPECT_NE(tiles.result(), QDialog::Accepted);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2758));
    dlg_ctl<QLineEdit>(&tiles, 1148)->setText("20");
    tiles.accept();
    EXPECT_EQ(tiles.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(cfg_plot_panel_overlay, 20);
}

// The settings dialog: the half-cut dialog closed with its turn-off button
// clears 1003 and keeps the values; without a force command 1169 is ticked
// and disabled; the split length's arrows stop at 0.01; fit disables the
// range page button.
TEST_F(PlotCmd, SettingsDialogSwitchesAndArrows) {
    cfg_half_cut_process = 1;
    cfg_normal_cut_length = 10;
    cfg_half_cut_length = 2;
    cfg_half_cut_null = 0;
    bool lift_checked = false, lift_enabled = true;
    ModalGuard hook([&](QDialog& dlg) {
        EXPECT_EQ(dlg.objectName(), "262");
        auto* lift = dlg_ctl<QCheckBox>(&dlg, 1169);
        lift_checked = lift->isChecked();
        lift_enabled = lift->isEnabled();
        dlg_ctl<QLineEdit>(&dlg, 1005)->setText("99");
        dlg_ctl<QPushButton>(&dlg, 8)->click();
        return dlg.result();
    });
    CPlotSetDlg dlg(0, 0, 0, dir_ + "/a.plt");
    auto* half = dlg_ctl<QCheckBox>(&dlg, 1003);
    ASSERT_TRUE(half->isChecked());
    ASSERT_TRUE(dlg_ctl<QPushButton>(&dlg, 5)->isEnabled());
    dlg_ctl<QPushButton>(&dlg, 5)->click();
    EXPECT_TRUE(lift_checked);
    EXPECT_FALSE(lift_enabled);
    EXPECT_FALSE(half->isChecked());
    EXPECT_FALSE(dlg_ctl<QPushButton>(&dlg, 5)->isEnabled());
    EXPECT_DOUBLE_EQ(cfg_normal_cut_length, 10);
    EXPECT_DOUBLE_EQ(cfg_half_cut_length, 2);

    auto* divide = dlg_ctl<QLineEdit>(&dlg, 1137);
    auto* down = dlg.findChild<QToolButton*>("11952");
    auto* up = dlg.findChild<QToolButton*>("11951");
    divide->setText("0.03");
    for (int i = 0; i < 5; ++i) down->click();
    EXPECT_EQ(divide->text(), "0.01");
    up->click();
    EXPECT_EQ(divide->text(), "0.02");

    dlg_ctl<QRadioButton>(&dlg, 1021)->click();
    EXPECT_FALSE(dlg_ctl<QPushButton>(&dlg, 4)->isEnabled());
    dlg_ctl<QRadioButton>(&dlg, 1020)->click();
    EXPECT_TRUE(dlg_ctl<QPushButton>(&dlg, 4)->isEnabled());
    // Writing to a file without a name keeps the dialog open.
    dlg_ctl<QRadioButton>(&dlg, 1024)->click();
    dlg_ctl<QLineEdit>(&dlg, 1138)->clear();
    dlg.accept();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    dlg_ctl<QLineEdit>(&dlg, 1138)->setText("b.plt");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.range, 2);
    EXPECT_EQ(dlg.way, 2);
    EXPECT_EQ(cfg_half_cut_process, 0);
}

// The user plotter definitions of the program folder: listed by title once
// each, taken by copying over the loaded definition, the loaded one taken
// without a copy.
TEST_F(PlotCmd, PlotterDefinitionsListedAndTaken) {
    auto drv = [&](const char* name, const char* title, const char* extra = "") {
        std::ofstream(dir_ + "/" + name, std::ios::binary)
            << "ZEMRAK-UNIVERSAL-PLOT /1/" << title << "/\n(2) init : \"IN;\"\n" << extra << "(END)\n";
    };
    drv("TVIX-PLT.DRV", "Beta cutter");
    drv("pltb.drv", "Beta cutter");
    drv("plta.drv", "Zeta plotter");
    drv("PLTC.DRV", "Alpha cutter", "(30) force : \"FS\"\n");
    std::ofstream(dir_ + "/pltx.drv") << "no marker\n";
    drv("other.drv", "Other");
    ASSERT_EQ(read_user_plotter(dir_ + "/TVIX-PLT.DRV"), 0);
    std::vector<PlotDriverEntry> list;
    int current = -1;
    ASSERT_EQ(list_plotter_drivers(dir_, &list, &current), 3);
    EXPECT_EQ(list[0].title, "Alpha cutter");
    EXPECT_EQ(list[1].title, "Beta cutter");
    EXPECT_EQ(list[1].file, "TVIX-PLT.DRV");
    EXPECT_EQ(list[2].title, "Zeta plotter");
    EXPECT_EQ(current, 2);
    EXPECT_EQ(plotter_list_selection(10, current), 11);
    EXPECT_EQ(plotter_list_selection(3, current), 3);
    EXPECT_EQ(plotter_list_selection(10, 0), 0);

    plot_model = 2;
    ASSERT_EQ(take_plotter_choice(dir_, list, 10), 0);
    EXPECT_EQ(read_all(dir_ + "/TVIX-PLT.DRV"), read_all(dir_ + "/PLTC.DRV"));
    EXPECT_EQ(plot_model, 10);
    EXPECT_EQ(user_plotter.title, "Alpha cutter");
    // The loaded definition again: nothing is copied.
    ASSERT_EQ(list_plotter_drivers(dir_, &list, &current), 3);
    EXPECT_EQ(current, 1);
    drv("PLTC.DRV", "Alpha cutter", "(3) end : \"@;\"\n");
    const std::string loaded = read_all(dir_ + "/TVIX-PLT.DRV");
    plot_model = 0;
    ASSERT_EQ(take_plotter_choice(dir_, list, 10), 0);
    EXPECT_EQ(read_all(dir_ + "/TVIX-PLT.DRV"), loaded);
    EXPECT_EQ(plot_model, 10);
    ASSERT_EQ(take_plotter_choice(dir_, list, 4), 0);
    EXPECT_EQ(plot_model, 4);
}

// The plot-area arrows step by the size of the value.
TEST_F(PlotCmd, PlotAreaArrowSteps) {
    const struct {
        double v;
        int delta;
        double next;
    } cases[] = {{350, -1, 350.1}, {350, 1, 349.9}, {35000, -1, 35010}, {150000, 1, 149900},
                 {5, -1, 5.01},    {0.05, 1, 0.04}, {0.02, 1, 0.01},    {0.01, 3, 0.01}};
    for (const auto& c : cases) EXPECT_NEAR(plot_area_step(c.v, c.delta), c.next, 1e-9) << c.v << " " << c.delta;
}

// The plotter parameters command from the menu: the dialog answered by its
// control ids stores USB009 as 308, steps the area and moves the frame; the
// output plotter dialog keeps the pressure off for a built-in model.
TEST_F(PlotCmd, PlotterSetupDialogsByTheirControls) {
    std::strcpy(program_dir, dir_.c_str());
    CmdDriver d;
    cur_port = 100;
    cfg_plot_speed = 10;  // the set-up takes 1 to 99999
    params_locked = 0;
    QString area_after_up;
    ModalGuard hook([&](QDialog& dlg) {
        EXPECT_EQ(dlg.objectName(), "255");
        dlg_ctl<QComboBox>(&dlg, 1127)->setCurrentIndex(2);
        EXPECT_FALSE(dlg_ctl<QComboBox>(&dlg, 1112)->isEnabled());
        dlg_ctl<QComboBox>(&dlg, 1130)->setCurrentIndex(8);
        auto* width = dlg_ctl<QLineEdit>(&dlg, 1129);
        width->setText("350");
        dlg.findChild<QToolButton*>("11951")->click();
        area_after_up = width->text();
        dlg_ctl<QListWidget>(&dlg, 1111)->setCurrentRow(6);
        return press_ok(dlg);
    });
    bool enabled = false;
    ASSERT_TRUE(view_cmd_update(ID_SET_PLOTTER, &enabled, nullptr));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(view_cmd_handle(ID_SET_PLOTTER, d.dc()), 1);
    EXPECT_EQ(area_after_up, "350.10");
    EXPECT_EQ(cur_port, 308);
    EXPECT_EQ(plot_model, 6);
    EXPECT_DOUBLE_EQ(media_size, 350.1);

    plot_model = 3;
    COutputPlotterDlg out(dir_);
    EXPECT_EQ(dlg_ctl<QListWidget>(&out, 1111)->currentRow(), 3);
    EXPECT_FALSE(dlg_ctl<QCheckBox>(&out, 1181)->isEnabled());
    EXPECT_FALSE(dlg_ctl<QLineEdit>(&out, 1130)->isEnabled());
}

// A tiled job from the runner: the continuous question and the layout
// check are asked before the worker starts; the answer reaches the job.
TEST_F(PlotCmd, TiledJobAsksBeforeItsWorker) {
    new_rect_xy(&draw_list, 0, 0, 700, 100);
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= 1;
    measure_ehead(&draw_list);
    plot_model = 3;
    plot_way = 2;
    plot_path = dir_ + "/tiles.plt";
    hard_clip[0] = hard_clip[1] = 0;
    hard_clip[2] = 400;
    hard_clip[3] = 300;
    cfg_plot_paper_gap = 10;
    cfg_plot_panel_overlay = 20;
    plot_scale = 1;
    msg_capture().answers = {ID_YES};
    EXPECT_EQ(run_plot_job(2, 0, 0, 700, 100, 1), 0);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2755));
    EXPECT_NE(read_all(plot_path).find("!PG0;"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/tiles.001"));

    // An overlap that leaves no tile: the message, no job, nothing written.
    std::filesystem::remove(plot_path);
    msg_capture().clear();
    msg_capture().answers = {ID_NO};
    cfg_plot_panel_overlay = 300;
    EXPECT_EQ(run_plot_job(2, 0, 0, 700, 100, 1), -3);
    ASSERT_EQ(msg_capture().boxes.size(), 2u);
    EXPECT_EQ(msg_capture().boxes[1].text, load_str(2758));
    EXPECT_FALSE(std::filesystem::exists(plot_path));
}

// The whole sheet placed on the drawing: the sheet page's "reset the
// output origin" makes the command drag the sheet, and the point given
// becomes the sheet's origin.
TEST_F(PlotCmd, WholeSheetPlacedOnTheDrawing) {
    make_drawing();
    CmdDriver d;
    const std::string out = dir_ + "/placed.plt";
    std::vector<std::string> shown;
    ModalGuard hook([&](QDialog& dlg) {
        shown.push_back(dlg.objectName().toStdString());
        if (dlg.objectName() == "259") {
            dlg_ctl<QCheckBox>(&dlg, 1142)->setChecked(true);
            return press_ok(dlg);
        }
        dlg_ctl<QRadioButton>(&dlg, 1019)->click();
        dlg_ctl<QRadioButton>(&dlg, 1024)->click();
        dlg_ctl<QLineEdit>(&dlg, 1138)->setText(QString::fromStdString(out));
        dlg_ctl<QPushButton>(&dlg, 4)->click();
        return press_ok(dlg);
    });
    ASSERT_EQ(d.start(ID_FILE_PLOT), 0);
    d.enter("A");
    EXPECT_EQ(shown, (std::vector<std::string>{"257", "259"}));
    EXPECT_EQ(plot_place_on_screen, 1);
    EXPECT_NE(d.prompt().find(load_str(2401)), std::string::npos) << d.prompt();
    d.move(120, 50);
    EXPECT_EQ(rb_drawn, 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    d.enter("90,0");
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(rb_drawn, 0);
    // The sheet from (90, 0): only the rectangle, as in the window case.
    const std::set<std::pair<long, long>> rect{{400, 400}, {2400, 400}, {2400, 2800}, {400, 2800}};
    EXPECT_EQ(pen_down_points(read_all(out)), rect);
}

// The words of another platform that never reach the operator.
void expect_own_words(const std::string& text) {
    for (const char* w : {"GetLastError", "EnumPrinters", "WSC", "LoadLibrary", "OpenPrinter"})
        EXPECT_EQ(text.find(w), std::string::npos) << w << " in " << text;
}

// On a machine without the serial port of the settings (COM2) and without
// any print service: the plotter and machine set-ups list no printers
// without a word; measuring the medium, the quick cut and the cut through
// the printer queue each say once, in the program's words, which port and
// device (or queues) they tried, the queue message naming the port table in
// the working folder; nothing is written anywhere.
TEST_F(PlotCmd, NoPortNoQueueOneClearMessageEach) {
    make_drawing();
    CmdDriver d;
    const std::string tty = dir_ + "/ttyS1";  // never made
    // The folders of a case before may be set or not, or name a folder that
    // is gone: this case names its own and gives the earlier ones back.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    struct Folders {
        std::string program = program_folder(), work = working_folder();
        ~Folders() { set_folders(program, work); }
    } kept;
    set_folders(work.path().toStdString(), work.path().toStdString());
    EnvGuard ports("MORVANE_PORTS", "COM2=" + tty);
    CupsServerScope no_service(dir_ + "/cups.sock");
    cur_port = 101;
    plot_way = 0;
    plot_path = dir_ + "/out.plt";

    for (int id : {ID_SET_PLOTTER, ID_MVCUT_SET_MORVANER}) {
        SCOPED_TRACE(id);
        int shown = 0;
        ModalGuard hook([&](QDialog&) {
            ++shown;
            return int(QDialog::Rejected);
        });
        msg_capture().clear();
        view_cmd_handle(id, d.dc());
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(msg_capture().boxes.empty()) << msg_capture().boxes[0].text;
    }

    const std::string no_port = utf8_to_big5("無法開啟通訊埠 COM2(裝置 " + tty + "):裝置不存在");
    // The plot refuses a port whose device is missing before opening it,
    // with the port-not-ready message naming the port and its device.
    const std::string not_ready = std::string(load_str(2042)) + " [" + utf8_to_big5("COM2: " + tty) + "]";
    const std::string no_queue =
        utf8_to_big5("通訊埠 COM2(裝置 " + tty + ")沒有可用的印表機佇列。\n" +
                     "請在列印服務中新增一個連接到這個裝置的原始資料(RAW)印表機佇列,\n" + "或在連接埠表 " +
                     work.path().toStdString() + "/PORTS.DEF 中加上一行 COM2=printer:佇列名稱,指定這個連接埠使用的佇列。");
    const struct Case {
        int id;
        std::deque<int> answers;
        const std::string& text;
    } cases[] = {
        {ID_SET_CHECKPAPER, {}, no_port},
        {ID_FILE_PLOT_QUICK, {}, not_ready},
        {ID_FILE_PLOT_SPOOLER, {}, no_queue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        msg_capture().clear();
        msg_capture().answers = c.answers;
        bool enabled = false;
        ASSERT_TRUE(view_cmd_update(c.id, &enabled, nullptr));
        ASSERT_TRUE(enabled);
        view_cmd_handle(c.id, d.dc());
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text, c.text);
        expect_own_words(msg_capture().boxes[0].text);
        EXPECT_EQ(cur_cmd, 0);
    }
    EXPECT_EQ(plot_way, 0);
    // Nothing was written: the folder holds no file at all.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
