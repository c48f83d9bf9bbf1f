// Playback of the toolpath: the simulation panel driven through its real
// controls, the plane and isometric playback through the dispatcher with
// the panel's events, a fake clock for the dwell, and pixels read back from
// the canvas.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <cmath>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutdraw.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/sim.h"
#include "toolpath/simdlg.h"
#include "toolpath/tooltable.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/viewdraw.h"

namespace {

// A w x h device showing the world from (x0, y0) at mm millimetres per unit.
void set_device(int w, int h, double mm, double x0 = 0, double y0 = 0) {
    view_dev_w = w;
    view_dev_h = h;
    dev_org_x = 0;
    dev_top_y = 0;
    dev_right_x = w;
    dev_org_y = h;
    set_view_window(x0, y0, x0 + w * mm, y0 + h * mm);
}

QRgb rgb_of(int palette) { return to_qcolor(color_palette[palette]).rgb(); }

int64_t g_now = 0;
int64_t fake_clock() { return g_now; }

int g_main_activated = 0;

CToolSimDlg* panel() { return dynamic_cast<CToolSimDlg*>(sim_dialog); }

template <class T>
T* ctl(const char* name) {
    return panel() ? panel()->findChild<T*>(name) : nullptr;
}

std::string label(int id) {
    auto* l = ctl<QLabel>(std::to_string(id).c_str());
    return l ? l->text().toStdString() : std::string("<none>");
}

int boxes_with(int id) {
    int n = 0;
    for (const MsgBoxRequest& b : msg_capture().boxes) n += b.text == load_str(id);
    return n;
}

// Message boxes answered by a function (restored to the capture sink when
// it goes).
struct BoxHook {
    explicit BoxHook(MsgBoxHandler h) { set_msg_box_handler(std::move(h)); }
    ~BoxHook() { install_msg_capture(); }
};

class Sim : public ::testing::Test {
protected:
    void SetUp() override {
        // Tool 1: flat 2 mm; tool 2: a 90 degree V tool of 6 mm; tool 3: flat 0.3 mm.
        tool_table.LoadText("[MM]\n1/2/100/50/18000/\n2/6/200/80/12000/90/\n3/0.3/100/50/18000/\n");
        cur_tool = 1;
        prog_origin = {0, 0, 10};
        z_rapid = 5;
        z_work_plane = 0;
        z_cut_depth = -1;
        cut_z = -1;
        cfg_draw_clf_flag = 0;
        set_device(800, 600, 0.1);
        install_toolpath_commands();
        sim_panel_hooks().activate_main = [] { ++g_main_activated; };
        g_main_activated = 0;
        g_now = 100000;
        set_sim_clock(&fake_clock);
        reset_cut_state();
    }
    void TearDown() override {
        if (cur_cmd) d_.esc();
        sim_panel_hooks() = SimPanelHooks{};
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        free_cut_list(&cut_list);
    }

    // Steps with "next step" until the command ends; the count of steps.
    int step_to_end(int limit = 1000) {
        int n = 0;
        while (cur_cmd && n < limit) {
            ctl<QPushButton>("3")->click();
            ++n;
        }
        return n;
    }

    // Every record kind the builders make, on tool 1.
    static void every_kind() {
        add_cut_segment({10, 10}, {30, 10}, nullptr);
        add_cut_arc(2, {30, 10}, {40, 20}, {40, 10}, nullptr);
        add_cut_arc(3, {40, 20}, {50, 10}, {50, 20}, nullptr);
        add_cut_circle(4, {20, 40}, 5, nullptr);
        add_cut_circle(12, {40, 40}, 4, nullptr);
        add_cut_circle(13, {60, 40}, 3, nullptr);
        add_drill_point(70, 10, -2, nullptr);
        add_cut_bezier3({10, 50}, {30, 50}, {20, 60}, nullptr);
        add_cut_bezier4({30, 50}, {50, 52}, {35, 60}, {45, 40}, nullptr);
        add_line3d(60, 55, -2, nullptr);
        add_rapid_z(z_rapid);
        add_cut_segment({5, 5}, {8, 5}, nullptr);
        add_rapid_z(z_rapid);
    }

    // The Z travel of a list: lifts to the moves, plunges to the cuts.
    static void z_travel(double* move, double* cut) {
        double z = 0;
        *move = *cut = 0;
        for (CUTNODE* n = cut_list.first; n; n = n->next) {
            switch (n->kind()) {
            case CT_ORIGIN: z = n->d.origin.z; break;
            case CT_RAPID_Z: *move += std::fabs(z - n->d.value), z = n->d.value; break;
            case CT_FEED_Z: *cut += std::fabs(z - n->d.value), z = n->d.value; break;
            case CT_LINE3D: z = n->d.line3d.to.z; break;
            default: break;
            }
        }
    }

    CmdDriver d_;
};

}  // namespace

// --- the panel ---------------------------------------------------------------------------------

TEST_F(Sim, PanelModesSpinAndCancel) {
    every_kind();
    ASSERT_EQ(d_.start(ID_MVCUT_SIMU2D), 0);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->windowTitle().toStdString(), "刀徑模擬");
    // Single step: "next step" enabled, no timer.
    EXPECT_EQ(panel()->step_mode(), 1);
    EXPECT_TRUE(ctl<QRadioButton>("1125")->isChecked());
    EXPECT_TRUE(ctl<QPushButton>("3")->isEnabled());
    EXPECT_FALSE(ctl<QPushButton>("4")->isVisible());
    EXPECT_FALSE(panel()->timer().isActive());
    EXPECT_EQ(ctl<QLineEdit>("1111")->text().toStdString(), "300");

    // Continuous: the button goes, the main window takes the focus, the
    // timer runs at the dwell.
    ctl<QRadioButton>("1124")->click();
    EXPECT_EQ(panel()->step_mode(), 0);
    EXPECT_EQ(sim_no_wait, 0);
    EXPECT_FALSE(ctl<QPushButton>("3")->isEnabled());
    EXPECT_FALSE(ctl<QPushButton>("4")->isEnabled());
    EXPECT_EQ(g_main_activated, 1);
    EXPECT_TRUE(panel()->timer().isActive());
    EXPECT_EQ(panel()->timer().interval(), 300);
    EXPECT_EQ(panel()->timer().objectName().toStdString(), "34523");
    // Back to single step: the timer stops.
    ctl<QRadioButton>("1125")->click();
    EXPECT_EQ(sim_no_wait, 1);
    EXPECT_TRUE(ctl<QPushButton>("3")->isEnabled());
    EXPECT_FALSE(panel()->timer().isActive());

    const struct {
        const char* from;
        const char* arrow;
        const char* want;
    } spins[] = {{"300", "up", "310"}, {"999995", "up", "999999"}, {"5", "down", "0"}, {"12", "up", "22"}};
    for (const auto& c : spins) {
        ctl<QLineEdit>("1111")->setText(c.from);
        ctl<QToolButton>(c.arrow)->click();
        EXPECT_EQ(ctl<QLineEdit>("1111")->text().toStdString(), c.want) << c.from << " " << c.arrow;
        EXPECT_EQ(std::to_string(panel()->dwell()), c.want);
    }
    // The arrow keys in the edit spin as well.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(ctl<QLineEdit>("1111"), &up);
    EXPECT_EQ(panel()->dwell(), 32);

    // ESC in continuous play: message 2008 and the command ends; the dwell
    // is kept.
    ctl<QRadioButton>("1124")->click();
    ASSERT_EQ(sim_no_wait, 0);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panel(), &esc);
    EXPECT_EQ(boxes_with(2008), 1);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(sim_dialog, nullptr);
    EXPECT_EQ(sim_saved_dwell, 32);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The next start keeps the dwell and plays in the new panel's single
    // step; the close box ends it the same way.
    ASSERT_EQ(d_.start(ID_MVCUT_SIMU2D), 0);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(ctl<QLineEdit>("1111")->text().toStdString(), "32");
    EXPECT_EQ(panel()->step_mode(), 1);
    EXPECT_EQ(sim_no_wait, 1);
    panel()->close();
    EXPECT_EQ(boxes_with(2008), 2);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(sim_dialog, nullptr);
}

// A dwell text that is no number is refused; the mode still switches and
// the old dwell stays.
TEST_F(Sim, InvalidDwellKeepsTheOldOne) {
    every_kind();
    d_.start(ID_MVCUT_SIMU2D);
    ASSERT_NE(panel(), nullptr);
    ctl<QLineEdit>("1111")->setText("12x");
    ctl<QRadioButton>("1124")->click();
    EXPECT_EQ(panel()->step_mode(), 0);
    EXPECT_EQ(panel()->dwell(), 300);
    EXPECT_EQ(panel()->timer().interval(), 300);
    EXPECT_EQ(msg_capture().boxes.size(), 1u);
}

// --- plane playback -----------------------------------------------------------------------

// Stepping every record kind to the end gives the statistics' lengths plus
// the Z travel, the last values on the panel, one end message, and no
// command afterwards.  A repaint half way keeps the lengths.
TEST_F(Sim, PlaneStepsToTheEnd) {
    every_kind();
    double st[6];
    ASSERT_EQ(cut_path_stats(&cut_list, st, nullptr), 1);
    double zmove, zcut;
    z_travel(&zmove, &zcut);
    ASSERT_GT(zmove, 0);
    ASSERT_GT(zcut, 0);

    d_.start(ID_MVCUT_SIMU2D);
    ASSERT_NE(panel(), nullptr);
    // Half way, the view's own repaint plays the shown part again.
    for (int i = 0; i < 8; ++i) ctl<QPushButton>("3")->click();
    ASSERT_EQ(cur_cmd, ID_MVCUT_SIMU2D);
    const SimState before = sim_state;
    ASSERT_GT(before.cut_len, 0);
    view_on_draw(d_.dc());
    EXPECT_EQ(sim_state.cut_len, before.cut_len);
    EXPECT_EQ(sim_state.move_len, before.move_len);
    EXPECT_EQ(sim_state.node, before.node);
    EXPECT_EQ(sim_state.pos.z, before.pos.z);
    EXPECT_EQ(panel()->ready(), 1);

    // The panel as the end message comes.
    std::vector<std::string> shown;
    int ends = 0;
    {
        BoxHook hook([&](const MsgBoxRequest& r) {
            if (r.text == load_str(4033)) {
                ++ends;
                for (int id : {1116, 1117, 1118, 1119, 1120, 1121, 1122, 1123, 1126}) shown.push_back(label(id));
                EXPECT_FALSE(panel()->timer().isActive());
            }
            return ID_OK;
        });
        step_to_end();
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(sim_dialog, nullptr);
    EXPECT_NEAR(sim_state.move_len, st[0] + zmove, 1e-9);
    EXPECT_NEAR(sim_state.cut_len, st[1] + zcut, 1e-9);
    // The last values, as the list has them.
    auto f3 = [](double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.3f", v);
        return std::string(buf);
    };
    double last[3] = {-1, -1, -1};
    int tool = -1;
    for (CUTNODE* n = cut_list.first; n; n = n->next) {
        if (n->kind() == CT_FEED) last[0] = n->d.value;
        if (n->kind() == CT_PLUNGE_FEED) last[1] = n->d.value;
        if (n->kind() == CT_SPINDLE) last[2] = n->d.value;
        if (n->kind() == CT_TOOL) tool = n->d.ivalue;
    }
    const std::vector<std::string> want = {
        f3(8), f3(5), f3(z_rapid), f3(sim_state.move_len), f3(sim_state.cut_len), f3(last[0]), f3(last[1]),
        std::to_string(tool), f3(last[2])};
    EXPECT_EQ(shown, want);
}

// A list of origin and modal records only: the first step runs through all
// of them and ends with the end message, told as news, not as an error.
TEST_F(Sim, ModalRecordsOnlyEndAtTheFirstStep) {
    ASSERT_EQ(has_cut_moves(), 0);
    ASSERT_GT(cut_list.no, 0);
    d_.start(ID_MVCUT_SIMU2D);
    ASSERT_NE(panel(), nullptr);
    ctl<QPushButton>("3")->click();
    EXPECT_EQ(boxes_with(4033), 1);
    for (const MsgBoxRequest& b : msg_capture().boxes)
        if (b.text == load_str(4033)) {
            EXPECT_EQ(b.icon, MB_ICON_INFO) << "the end is no error";
        }
    EXPECT_TRUE(msg_capture().beeps.empty());
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(sim_state.node, nullptr);
    EXPECT_EQ(sim_state.pos.z, 10);  // the origin's height
}

// Continuous play on the fake clock: a tick before the dwell is over shows
// nothing, the next one shows the record; ticks during a replay send
// nothing, and a tick while a step shows its box is dropped.
TEST_F(Sim, DwellOnAFakeClock) {
    add_cut_segment({10, 10}, {30, 10}, nullptr);
    add_cut_line(30, 30, nullptr);
    add_cut_line(10, 30, nullptr);
    sim_saved_dwell = 500;
    d_.start(ID_MVCUT_SIMU2D);
    ASSERT_NE(panel(), nullptr);
    ctl<QRadioButton>("1124")->click();  // the dwell starts now
    ASSERT_EQ(panel()->timer().interval(), 500);
    // The origin and modal records pass at once; the rapid waits.
    g_now += 490;
    panel()->onTimer();
    ASSERT_NE(sim_state.node, nullptr);
    EXPECT_EQ(sim_state.node->kind(), CT_RAPID) << "490 ms: nothing yet";
    EXPECT_EQ(sim_state.move_len, 0);
    g_now += 10;
    panel()->onTimer();
    EXPECT_NEAR(sim_state.move_len, std::sqrt(200.0), 1e-12);
    ASSERT_NE(sim_state.node, nullptr);
    EXPECT_EQ(sim_state.node->kind(), CT_FEED_Z);

    // 490 ms after the last shown record: nothing; then the plunge.
    g_now += 490;
    panel()->onTimer();
    EXPECT_EQ(sim_state.node->kind(), CT_FEED_Z);
    EXPECT_EQ(sim_state.cut_len, 0);
    g_now += 15;
    panel()->onTimer();
    EXPECT_EQ(sim_state.cut_len, 11);  // from the origin's 10 down to -1

    // While a replay draws, ticks send nothing.
    panel()->set_ready(0);
    g_now += 1000;
    CUTNODE* const held = sim_state.node;
    panel()->onTimer();
    EXPECT_EQ(sim_state.node, held);
    panel()->set_ready(1);

    // To the end: the timer is off while the end box shows, and a tick that
    // comes meanwhile changes nothing.
    int ends = 0;
    {
        BoxHook hook([&](const MsgBoxRequest& r) {
            if (r.text == load_str(4033)) {
                ++ends;
                EXPECT_FALSE(panel()->timer().isActive());
                g_now += 1000;
                panel()->onTimer();
            }
            return ID_OK;
        });
        for (int i = 0; i < 50 && cur_cmd; ++i) {
            g_now += 1000;
            panel()->onTimer();
        }
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(cur_cmd, 0);
}

// The 64-bit clock: a dwell across what would be the wrap of a 32-bit
// millisecond counter is measured right.
TEST_F(Sim, DwellAcrossA32BitWrap) {
    SimPace p;
    p.dwell = 500;
    g_now = 0xFFFFFF00LL;
    p.mark();
    g_now = 0xFFFFFF00LL + 499;
    EXPECT_EQ(p.elapsed(), -1);
    g_now = 0x100000000LL + 0x10;  // 272 ms after the mark
    EXPECT_EQ(p.elapsed(), -1);
    g_now = 0xFFFFFF00LL + 500;
    EXPECT_EQ(p.elapsed(), 1);
    EXPECT_EQ(p.last, g_now);
}

// --- pixels of the plane playback ----------------------------------------------------------

namespace {

// The highest and rightmost pixel of a colour in a column / a row.
int top_in_column(const QImage& img, int x, QRgb c) {
    for (int y = 0; y < img.height(); ++y)
        if (img.pixel(x, y) == c) return y;
    return -1;
}
int right_in_row(const QImage& img, int y, QRgb c) {
    for (int x = img.width() - 1; x >= 0; --x)
        if (img.pixel(x, y) == c) return x;
    return -1;
}
// Pixels of a colour more than 2 rows away from row y.
int off_row(const QImage& img, int y, QRgb c) {
    int n = 0;
    for (int yy = 0; yy < img.height(); ++yy)
        if (std::abs(yy - y) > 2)
            for (int x = 0; x < img.width(); ++x) n += img.pixel(x, yy) == c;
    return n;
}

}  // namespace

// A 90 degree V tool 1 mm below the reference height cuts 1 mm wide on each
// side: its circles along a 3-D line at that depth have radius 1 mm.
TEST_F(Sim, VToolCirclesAtTheirDepth) {
    cur_tool = 2;
    reset_cut_state();
    approach_point({10, 30}, nullptr);  // down to the cut depth -1
    add_line3d(60, 30, -1, nullptr);
    add_rapid_z(z_rapid);
    d_.start(ID_MVCUT_SIMU2D);
    step_to_end();
    const QImage& img = d_.canvas();
    const QRgb cut = rgb_of(4);
    const int ex = world_to_dev_x(60), ey = world_to_dev_y(30);
    EXPECT_NEAR(ey - top_in_column(img, ex, cut), 10, 1);
    EXPECT_NEAR(right_in_row(img, ey, cut) - ex, 10, 1);
    EXPECT_GT(off_row(img, ey, cut), 0);
}

// A tool under 2 device units shows no circles; zoomed in before the start
// it does.  Rapids are drawn in palette colour 2, cuts in colour 4.
TEST_F(Sim, ToolWidthByZoomAndColours) {
    cur_tool = 3;  // radius 0.15 mm: 1.5 units at 0.1 mm a unit
    reset_cut_state();
    add_cut_segment({10, 15}, {30, 15}, nullptr);
    add_rapid_z(z_rapid);
    const QRgb cut = rgb_of(4), rapid = rgb_of(2);

    d_.start(ID_MVCUT_SIMU2D);
    step_to_end();
    const int y = world_to_dev_y(15);
    EXPECT_EQ(d_.canvas().pixel(world_to_dev_x(20), y), cut);
    EXPECT_EQ(off_row(d_.canvas(), y, cut), 0);
    // The rapid from the origin to the start of the line.
    EXPECT_EQ(d_.canvas().pixel(world_to_dev_x(2.5), world_to_dev_y(3.75)), rapid);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    d_.canvas().fill(Qt::white);
    set_device(800, 600, 0.05);  // radius 3 units
    d_.start(ID_MVCUT_SIMU2D);
    step_to_end();
    EXPECT_GT(off_row(d_.canvas(), world_to_dev_y(15), cut), 0);
}

// The plane playback paints what the moves cut.  Pockets cleared by the
// ring and the zigzag pocket (a ring round an island, a square, a frame
// round a square island; passes a little and much less than a tool apart)
// are played to the end: every pixel whose centre the tool's disc passes
// over by more than a pixel and a half is painted (no white pinholes
// between passes or at the joints, where the floor is cut clean), and no
// pixel farther than that beyond the tool's reach shows the cut colour.  The
// distances are the oracle's, to the cutting records themselves.
TEST_F(Sim, PlanePlaybackPaintsWhatTheMovesCut) {
    using tpcheck::Pocket;
    const struct Case {
        const char* what;
        std::vector<tpcheck::Shape> shapes;
        double dia;
        Pocket kind;
        double ratio, step, angle;
    } cases[] = {
        {"ring pocket round an island", {tpcheck::circle(10, 7.5, 6.5), tpcheck::circle(10, 7.5, 2)}, 1.2, Pocket::Ring,
         0.6, 0, 0},
        {"ring pocket in a square, wide passes", {tpcheck::rect(2, 2, 18, 13)}, 1.0, Pocket::Ring, 0.95, 0, 0},
        {"zigzag in a frame round an island", {tpcheck::rect(1.5, 1.5, 18.5, 13.5), tpcheck::rect(7, 5, 13, 10)}, 1.6,
         Pocket::Zigzag, 0, 1.5, 0.5},
    };
    const QRgb cut = rgb_of(4), white = QColor(Qt::white).rgb();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        free_cut_list(&cut_list);
        ehead_free(&draw_list);
        set_device(400, 300, 0.05);  // 20 x 15 mm
        d_.canvas().fill(Qt::white);
        tpcheck::use_one_tool(c.dia);
        for (const tpcheck::Shape& sh : c.shapes) tpcheck::draw(sh);
        tpcheck::select_drawing();
        reset_cut_state();
        ASSERT_EQ(tpcheck::run_pocket(c.kind, c.ratio, c.step, c.angle), 0);
        const DPT3 start{prog_origin.x, prog_origin.y, prog_origin.z};
        oracle::Boundary moves;
        for (const tpcheck::CutPiece& p : tpcheck::cut_pieces(cut_list, start)) {
            if (p.kind == CT_BEZIER3 || p.kind == CT_BEZIER4) {
                const std::vector<DPT> pts = tpcheck::densify(p, 0.005);
                for (size_t i = 1; i < pts.size(); ++i) moves.push_back(oracle::Piece{1, pts[i - 1], pts[i], {}});
            } else {
                moves.push_back(p.piece);
            }
        }
        ASSERT_GT(moves.size(), 4u);
        d_.start(ID_MVCUT_SIMU2D);
        step_to_end(100000);
        ASSERT_EQ(cur_cmd, 0);

        const oracle::Distance dist(moves);
        const double px = mm_per_px_x, r = c.dia / 2;
        const QImage& img = d_.canvas();
        int cleared = 0, pinholes = 0, spilled = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const DPT p{view_left + (x - dev_org_x) * px, view_bottom + (dev_org_y - y) * px};
                const double d = dist(p, r + 3 * px);
                const bool painted = img.pixel(x, y) == cut;
                if (d <= r - 1.5 * px) {
                    ++cleared;
                    // The rapids and the marks of the tool's place are
                    // drawn over the cut floor in their own colours: only
                    // the untouched background is material left.
                    if (img.pixel(x, y) == white) {
                        if (pinholes < 5) ADD_FAILURE() << "pinhole at (" << p.x << ", " << p.y << "), " << d << " from the path";
                        ++pinholes;
                    }
                } else if (d > r + 1.5 * px && painted) {
                    if (spilled < 5) ADD_FAILURE() << "painted at (" << p.x << ", " << p.y << "), " << d << " from the path";
                    ++spilled;
                }
            }
        }
        EXPECT_GT(cleared, 10000);
        EXPECT_EQ(pinholes, 0) << "of " << cleared;
        EXPECT_EQ(spilled, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ehead_free(&draw_list);
}

// --- isometric playback -------------------------------------------------------------------

TEST_F(Sim, IsometricProjection) {
    const struct {
        double x, y, z, px, py;
    } cases[] = {{10, 10, 0, 14.14214, 0}, {0, 0, 1, 0, 0.816597}, {10, 0, 0, 7.07107, -4.08248}, {0, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        double px, py;
        iso_project(c.x, c.y, c.z, &px, &py);
        EXPECT_NEAR(px, c.px, 1e-9) << c.x << "," << c.y << "," << c.z;
        EXPECT_NEAR(py, c.py, 1e-9) << c.x << "," << c.y << "," << c.z;
    }
}

// A drill from 5 to -2 adds 7 to the cut length; a plunge from 5 to -1 with
// a rapid-plunge height of 1 is drawn in the rapid colour down to 1 and in
// the cut colour below.
TEST_F(Sim, IsometricDrillAndPlunge) {
    prog_origin = {0, 0, 5};
    z_rapid_plunge = 1;
    reset_cut_state();
    add_drill_point(20, 20, -2, nullptr);
    add_rapid_xy(40, 20, nullptr);
    add_feed_z(-1);
    add_cut_line(80, 20, nullptr);
    add_cut_line(80, 80, nullptr);
    add_cut_line(0, 80, nullptr);
    add_rapid_z(5);
    d_.start(ID_MVCUT_SIMU3D);
    ASSERT_EQ(cur_cmd, ID_MVCUT_SIMU3D);
    ASSERT_NE(panel(), nullptr);

    // Up to and with the drill.
    CUTNODE* drill = nullptr;
    for (CUTNODE* n = cut_list.first; n; n = n->next)
        if (n->kind() == CT_DRILL) drill = n;
    ASSERT_NE(drill, nullptr);
    for (int i = 0; i < 20 && sim_state.node && sim_state.node != drill->next; ++i) ctl<QPushButton>("3")->click();
    ASSERT_EQ(sim_state.node, drill->next);
    EXPECT_NEAR(sim_state.cut_len, 7, 1e-12);
    EXPECT_EQ(sim_state.pos.z, 5);

    // The pixels while the isometric view is still shown (at the end box).
    const QImage& img = d_.canvas();
    auto pixel_at = [&](double x, double y, double z) {
        double px, py;
        iso_project(x, y, z, &px, &py);
        const QPoint p(world_to_dev_x(px), world_to_dev_y(py));
        return img.rect().contains(p) ? img.pixel(p) : 0u;
    };
    const QRgb cut = rgb_of(4), rapid = rgb_of(2);
    int ends = 0;
    BoxHook hook([&](const MsgBoxRequest& r) {
        if (r.text != load_str(4033)) return ID_OK;
        ++ends;
        for (double z : {4.5, 3.0, 1.5}) EXPECT_EQ(pixel_at(40, 20, z), rapid) << z;
        for (double z : {0.5, -0.5}) EXPECT_EQ(pixel_at(40, 20, z), cut) << z;
        // The drill's cut straight down.
        for (double z : {3.0, 0.0, -1.5}) EXPECT_EQ(pixel_at(20, 20, z), cut) << z;
        return ID_OK;
    });
    step_to_end();
    EXPECT_EQ(ends, 1);
}

// The drawing under the isometric toolpath shows the layers the plan view
// shows: a line on a layer switched off is not drawn.
TEST_F(Sim, IsometricDrawingLeavesHiddenLayersOut) {
    const int hidden = layer_add("HID", LAYER_OFF, 1, 0);
    ASSERT_GE(hidden, 0);
    new_line_xy(&draw_list, 0, 40, 60, 40);
    const int saved_layer = cur_layer;
    cur_layer = hidden;
    new_line_xy(&draw_list, 0, 70, 60, 70);
    cur_layer = saved_layer;
    // Around both lines, so the fitted view shows them.
    add_cut_segment({0, 0}, {60, 0}, nullptr);
    add_cut_line(60, 80, nullptr);
    d_.start(ID_MVCUT_SIMU3D);
    ASSERT_EQ(cur_cmd, ID_MVCUT_SIMU3D);
    QImage& img = d_.canvas();
    const QRgb background = qRgb(255, 255, 255);
    img.fill(background);
    // What the view's paint asks of the running command.
    d_.send(CMD_REPAINT);
    auto drawn_near = [&](double x, double y) {
        double px, py;
        iso_project(x, y, 0, &px, &py);
        const QPoint p(world_to_dev_x(px), world_to_dev_y(py));
        EXPECT_TRUE(img.rect().adjusted(1, 1, -1, -1).contains(p)) << x << "," << y;
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (img.rect().contains(p + QPoint(dx, dy)) && img.pixel(p + QPoint(dx, dy)) != background) ++n;
        return n;
    };
    EXPECT_GT(drawn_near(30, 40), 0);
    EXPECT_EQ(drawn_near(30, 70), 0);
    d_.esc();
}

// The drawing under the isometric toolpath shows every block reference,
// whichever way its scales turn it: a block of one line from (0,0) to
// (10,0) placed as it is, mirrored in x, mirrored in y and turned half
// round by two negative scales.
TEST_F(Sim, IsometricDrawingShowsEveryReference) {
    BLOCK* b = new_block(&block_list);
    new_line_xy(&b->members, 0, 0, 10, 0);
    struct Case {
        double x, y, xs, ys;
    };
    const Case cases[] = {{10, 20, 1, 1}, {40, 20, -1, 1}, {10, 50, 1, -1}, {40, 50, -1, -1}};
    for (const Case& c : cases) {
        INSERT* i = new_insert(&draw_list, c.x, c.y, c.xs, c.ys, 0, 0);
        i->block = b;
        addref_block(b);
        measure_entity(i);
    }
    add_cut_segment({0, 0}, {60, 0}, nullptr);
    add_cut_line(60, 80, nullptr);
    d_.start(ID_MVCUT_SIMU3D);
    ASSERT_EQ(cur_cmd, ID_MVCUT_SIMU3D);
    QImage& img = d_.canvas();
    const QRgb background = qRgb(255, 255, 255);
    img.fill(background);
    d_.send(CMD_REPAINT);
    for (const Case& c : cases) {
        // The middle of the placed line.
        const double x = c.x + 5 * c.xs, y = c.y;
        double px, py;
        iso_project(x, y, 0, &px, &py);
        const QPoint p(world_to_dev_x(px), world_to_dev_y(py));
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (img.rect().contains(p + QPoint(dx, dy)) && img.pixel(p + QPoint(dx, dy)) != background) ++n;
        EXPECT_GT(n, 0) << "the reference scaled " << c.xs << " by " << c.ys;
    }
    d_.esc();
}

// Projected arcs get at least 24 segments a turn, more when larger on the
// screen; a full circle closes where it started.
TEST_F(Sim, IsometricCircleSegments) {
    const double turn = 6.283185307179586;
    long last = 0;
    for (double r : {1e-3, 0.5, 5.0, 50.0, 500.0}) {
        const long n = iso_arc_segments(r, turn);
        EXPECT_GE(n, 24) << r;
        EXPECT_GE(n, last) << r;
        last = n;
        iso_move_to(r, 0, 0);
        iso_arc_to(3, DPT{r, 0}, DPT{0, 0}, 0, nullptr);
        double px, py;
        iso_project(r, 0, 0, &px, &py);
        EXPECT_NEAR(sim_state.proj.x, px, 1e-9);
        EXPECT_NEAR(sim_state.proj.y, py, 1e-9);
    }
    EXPECT_GT(iso_arc_segments(500.0, turn), 24 * 10);
    // A quarter turn gets a quarter of them.
    EXPECT_EQ(iso_arc_segments(50.0, turn / 4), iso_arc_segments(50.0, turn) / 4);
}

// Ending the isometric simulation brings back the plan view window exactly;
// a toolpath without moves does not start it.
TEST_F(Sim, IsometricViewComesBack) {
    set_device(800, 600, 0.1, -3.25, 7.5);
    const double l = view_left, b = view_bottom, r = view_right, t = view_top, mx = mm_per_px_x, my = mm_per_px_y;

    EXPECT_EQ(d_.start(ID_MVCUT_SIMU3D), 0);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(sim_dialog, nullptr);
    EXPECT_EQ(view_left, l);

    add_cut_segment({10, 10}, {30, 10}, nullptr);
    add_cut_line(30, 25, nullptr);
    d_.start(ID_MVCUT_SIMU3D);
    ASSERT_EQ(cur_cmd, ID_MVCUT_SIMU3D);
    EXPECT_NE(view_left, l);
    // The projected toolpath with its margin is in the window.
    for (DPT p : {DPT{10, 10}, DPT{30, 10}, DPT{30, 25}}) {
        double px, py;
        iso_project(p.x, p.y, 0, &px, &py);
        EXPECT_GE(px, view_left);
        EXPECT_LE(px, view_right);
        EXPECT_GE(py, view_bottom);
        EXPECT_LE(py, view_top);
    }
    ctl<QPushButton>("3")->click();
    d_.esc();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(view_left, l);
    EXPECT_EQ(view_bottom, b);
    EXPECT_EQ(view_right, r);
    EXPECT_EQ(view_top, t);
    EXPECT_EQ(mm_per_px_x, mx);
    EXPECT_EQ(mm_per_px_y, my);
}
