// The corner-lift carving command and run: the records of a line of letters
// against the walls, the outward mode's grouping, depth passes, ESC, dialog
// 341, and the clearing of flat bottoms (back and forth, rings with their
// trace list, a group shape).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/island.h"
#include "core/messages.h"
#include "core/entity_ops.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/profile.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/glyph_outline.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "tests/support/vcarve_check.h"
#include "text/layout.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_clear.h"
#include "toolpath/vcarve_dlg.h"
#include "toolpath/vcarve_run.h"
#include "toolpath/zigzag.h"
#include "toolpath/zigzag_pocket.h"
#include "view/cmdids.h"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kUming[] = "/usr/share/fonts/truetype/arphic/uming.ttc";

PNODE* polygon(EHEAD* list, std::initializer_list<DPT> pts) {
    auto it = pts.begin();
    PNODE* p = new_pline_at(list, *it);
    for (++it; it != pts.end(); ++it) CREAT_SET_PLINE(p, *it);
    CREAT_SET_PLINE(p, *pts.begin());
    p->flags |= EF_CLOSED;
    measure_entity(p);
    return p;
}
PNODE* rect(EHEAD* list, double x0, double y0, double x1, double y1) {
    return polygon(list, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

void select_all() {
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The profile and the working folder of a case, in its own temporary
// folder; both come back afterwards.
struct CaseFolders {
    QTemporaryDir cfg;
    QTemporaryDir work;
    std::string program = program_folder();
    std::string kept_work = working_folder();
    CaseFolders() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, cfg.path());
        set_folders(program, work.path().toStdString());
    }
    ~CaseFolders() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        set_folders(program, kept_work);
    }
    std::string trace() const { return work.path().toStdString() + "/pocket.lst"; }
};

class CornerLift : public ::testing::Test {
protected:
    void SetUp() override {
        tool_table.LoadText("[MM]\n1/2/100/50/18000/90/\n2/6/200/80/12000/60/\n");
        init_block_list();
        cur_tool = 1;
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_work_plane = 0;
        z_cut_depth = -0.5;
        install_toolpath_commands();
        lift_dialog_runner = nullptr;
        reset_cut_state();
    }
    void TearDown() override {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
    }
    // Every run writes its trace into this case's own working folder.
    CaseFolders folders_;
    // The run's parameters as the dialog would confirm them.
    static void params(double angle, double depth, int clear_mode = 0, double clear_step = 1) {
        lift_tip_angle = angle;
        lift_max_depth = depth;
        lift_clear_mode = clear_mode;
        lift_clear_step = clear_step;
        lift_multi_on = 0;
        lift_multi_step = 0;
        lift_angle_by_length = 0;
        lift_outward = 0;
        lift_overcut_on = 0;
        lift_twice = 0;
        // The dialog shows the tool's angle: keep the table's tool at it.
        lift_dialog_runner = [](LiftDialogValues& v) {
            v.tip_angle = lift_tip_angle;
            return 1;
        };
    }
    // Every record at or below the surface against the walls the carving
    // saw: the cone within the walls, and (below the maximum depth, off the
    // flats) touching them; against the drawn letters, never past them by
    // more than the resolution.
    static void expect_no_gouge(const vcheck::Carved& walls, double* worst_depth) {
        vcheck::Carved c;
        c.walls = walls.walls;
        c.boundary = walls.boundary;
        c.outline = walls.outline;
        c.paths = vcheck::paths_of_records(cut_list, prog_origin);
        ASSERT_FALSE(c.paths.empty());
        const auto bad = vcheck::gouges(c, 0.05, 1e-4);
        EXPECT_TRUE(bad.empty()) << bad.size() << " faults, first: " << (bad.empty() ? "" : bad[0]);
        const oracle::Distance dist(c.walls);
        const double T = std::tan(lift_tip_angle * GEOM_PI / 360);
        double worst = 0;
        for (const LiftPath& p : c.paths)
            for (const LiftPiece& k : p.pieces) {
                if (k.flat) continue;
                LiftPath one;
                one.pieces.assign(1, k);
                for (const vcheck::P3& q : vcheck::densify(one, 0.05))
                    if (q.z < z_work_plane - 1e-9) worst = std::max(worst, std::fabs((z_work_plane - q.z) * T - dist(q.p)));
            }
        *worst_depth = worst;
    }
};

// Depths of the records that cut at one height over some length (flats).
std::set<long> flat_depths_um(const CUTHEAD& list) {
    std::set<long> out;
    for (const LiftPath& p : vcheck::paths_of_records(list, prog_origin))
        for (const LiftPiece& k : p.pieces)
            if (std::fabs(k.a.z - k.b.z) < 1e-12 && k.a.z < -1e-9 && std::hypot(k.b.x - k.a.x, k.b.y - k.a.y) > 1)
                out.insert(std::lround(k.a.z * 1000));
    return out;
}

// A line of 20 characters 25 mm high: ten Chinese, ten Latin.
void text_line(EHEAD* out) {
    const unsigned big5[] = {0xA4A4, 0xA4E5, 0xA672, 0xB0EA, 0xA4A3, 0xA446, 0xA5D0, 0xA6B3, 0xB971, 0xB8A3};
    const char* latin = "AgR8&bWeQ@";
    for (int i = 0; i < 20; ++i) {
        EHEAD g = {0, nullptr, nullptr};
        const int r = i < 10 ? load_ttf_glyph(&g, kUming, big5[i], 0, 28, 1)
                             : load_ttf_glyph(&g, kDejaVu, static_cast<unsigned char>(latin[i - 10]), -1, 0, 1);
        ASSERT_GT(r, 0) << "character " << i;
        for (ENODE* e = g.first; e; e = e->next) {
            XFORM x;
            xform_identity(&x);
            xform_scale(25, &x);
            xform_translate(25.0 * i, 0, &x);
            xform_enode(e, &x, 0);
            measure_entity(e);
        }
        ehead_splice(out, &g);
    }
}

}  // namespace

// The command on the line of letters (90 degrees, depth 3) through dialog
// 341 driven by its controls: every record keeps the cone inside the walls
// and touches them below the maximum depth; Cancel appends nothing and
// leaves no trace file.
TEST_F(CornerLift, CommandCarvesALineOfLettersWithoutGouge) {
    const CaseFolders& folders = folders_;
    text_line(&draw_list);
    // The walls as the carving prepares them.
    lift_tip_angle = 90;
    lift_max_depth = 3;
    lift_max_radius = 3;
    const vcheck::Carved walls = vcheck::carve(&draw_list);
    ASSERT_EQ(walls.result, 0);
    free_cut_list(&cut_list);
    reset_cut_state();
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags &= ~EF_SEL_MASK;

    lift_dialog_runner = &lift_dialog_qt;
    static bool accept;
    set_modal_hook([](QDialog& d) {
        dlg_ctl<QLineEdit>(&d, 1008)->setText("3");
        dlg_ctl<QLineEdit>(&d, 1245)->setText("90");
        if (!accept) {
            d.reject();
            return int(QDialog::Rejected);
        }
        dlg_ctl<QPushButton>(&d, 1)->click();
        return d.result();
    });
    CmdDriver drv;
    const std::string before = tpcheck::dump(cut_list);
    accept = false;
    ASSERT_EQ(drv.start(ID_MVCUT_3D), 0);
    select_all();
    drv.right_button();
    EXPECT_EQ(tpcheck::dump(cut_list), before);
    EXPECT_FALSE(std::ifstream(folders.trace()).good());
    EXPECT_EQ(cur_cmd, 0);

    accept = true;
    ASSERT_EQ(drv.start(ID_MVCUT_3D), 0);
    select_all();
    drv.right_button();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(lift_max_depth, 3);
    EXPECT_NEAR(lift_max_radius, 3, 1e-12);
    EXPECT_GE(lift_run_report.regions, 20);
    EXPECT_TRUE(std::ifstream(folders.trace()).good());
    for (const auto& b : tpcheck::general(cut_list, {z_rapid, z_cut_depth, prog_origin, true}))
        if (b.find("plunge not to the pass depth") == std::string::npos) ADD_FAILURE() << b;
    double worst = 0;
    expect_no_gouge(walls, &worst);
    EXPECT_LT(worst, 1e-4);
    for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
}

// The flat bottoms of the line of letters 1 deep, cleared back and forth
// and by rings: the rows end on the bottoms and the links run along them,
// and the last look of either clearing takes nothing out and says nothing.
TEST_F(CornerLift, ClearingsOfALineOfLettersKeepEveryMove) {
    text_line(&draw_list);
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode == 1 ? "back and forth" : "rings");
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        select_all();
        params(90, 1, mode, 0.4);
        lift_clear_guard_moves = -1;
        ASSERT_EQ(run_corner_lift(&draw_list, nullptr), 0);
        EXPECT_EQ(lift_clear_guard_moves, 0);
        EXPECT_EQ(tpcheck::path_guard_said().count, -1);
        EXPECT_TRUE(msg_capture().boxes.empty());
    }
}

// Outward: the outermost contours whose boxes grown by twice the maximum
// radius touch are carved as one region around them, the others apart;
// the cone never reaches into the shapes.
TEST_F(CornerLift, OutwardGroupsOutermostContoursWhoseGrownBoxesTouch) {
    const struct {
        double gap;
        int wraps;
    } cases[] = {{4.0, 1}, {4.01, 2}, {1.0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
        reset_cut_state();
        rect(&draw_list, 0, 0, 10, 10);
        rect(&draw_list, 10 + c.gap, 0, 20 + c.gap, 10);
        select_all();
        params(90, 1);  // R = 1, boxes grown by 2
        lift_outward = 1;
        ASSERT_EQ(run_corner_lift(&draw_list, nullptr), 0);
        EXPECT_EQ(lift_run_report.wraps, c.wraps);
        EXPECT_EQ(lift_run_report.regions, c.wraps);
        const oracle::Boundary walls = oracle::boundary_of(draw_list);
        const oracle::Distance dist(walls);
        int points = 0;
        for (const LiftPath& p : vcheck::paths_of_records(cut_list, prog_origin)) {
            for (const vcheck::P3& q : vcheck::densify(p, 0.05)) {
                const double w = -q.z;  // 90 degrees
                if (w <= 1e-9) continue;
                ++points;
                ASSERT_FALSE(vcheck::inside(walls, q.p)) << q.p.x << " " << q.p.y;
                ASSERT_LE(w, dist(q.p) + 1e-4) << q.p.x << " " << q.p.y;
            }
        }
        EXPECT_GT(points, 100);
        // Between the two shapes, where they are close, the tool goes
        // down to half the gap.
        if (c.gap < 2) {
            double deepest_between = 0;
            for (const LiftPath& p : vcheck::paths_of_records(cut_list, prog_origin))
                for (const vcheck::P3& q : vcheck::densify(p, 0.05))
                    if (q.p.x > 10 && q.p.x < 10 + c.gap && q.p.y > 1 && q.p.y < 9) deepest_between = std::min(deepest_between, q.z);
            EXPECT_NEAR(deepest_between, -c.gap / 2, 1e-6);
        }
    }
}

// Depth passes: the count and increment, each pass's flat at its own
// depth; more than 9999 passes become 10000 of a ten-thousandth of the
// depth.
TEST_F(CornerLift, DepthPassesStepDownToTheMaximumDepth) {
    const struct {
        double x1, y1, depth, inc;
        int passes;
        double step;
        std::set<long> flats_um;  // checked when not empty
    } cases[] = {
        {30, 10, 2, 3, 1, 0, {-2000}},
        {30, 10, 2, 0.5, 4, 0.5, {-500, -1000, -1500, -2000}},
        {30, 10, 2, -0.5, 4, 0.5, {-500, -1000, -1500, -2000}},
        {30, 10, 2, 0.7, 3, 0.7, {-700, -1400, -2000}},
        {2, 2, 5, 0.0001, 10000, 0.0005, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inc);
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
        reset_cut_state();
        rect(&draw_list, 0, 0, c.x1, c.y1);
        select_all();
        params(90, c.depth);
        lift_multi_on = 1;
        lift_multi_step = c.inc;
        ASSERT_EQ(run_corner_lift(&draw_list, nullptr), 0);
        EXPECT_EQ(lift_run_report.passes, c.passes);
        EXPECT_EQ(lift_run_report.passes_run, c.passes);
        EXPECT_NEAR(lift_run_report.pass_step, c.step, 1e-12);
        EXPECT_EQ(lift_max_depth, c.depth);
        if (!c.flats_um.empty()) { EXPECT_EQ(flat_depths_um(cut_list), c.flats_um); }
        if (c.passes == 10000) {
            // The first pass goes down to its own depth only.
            double first = 0;
            for (const CUTNODE* n = cut_list.first; n; n = n->next) {
                if (n->kind() == CT_LINE3D) first = std::min(first, n->d.line3d.to.z);
                if (n->kind() == CT_RAPID_Z && first < 0) break;
            }
            EXPECT_NEAR(first, -0.0005, 1e-12);
        }
    }
}

// Only the last pass collects flat bottoms: handed over as a group shape
// they are one outline, the walls offset by the full maximum radius; the
// group mode cuts nothing more than carving without clearing.
TEST_F(CornerLift, OnlyTheLastPassCollectsFlatBottoms) {
    rect(&draw_list, 0, 0, 30, 10);
    select_all();
    params(90, 2, 0);
    ASSERT_EQ(run_corner_lift(&draw_list, nullptr), 0);
    const std::string plain = tpcheck::dump(cut_list);
    for (const double inc : {0.0, 0.5}) {
        SCOPED_TRACE(inc);
        free_cut_list(&cut_list);
        reset_cut_state();
        select_all();
        params(90, 2, 3);
        lift_multi_on = inc > 0;
        lift_multi_step = inc;
        const int shapes = draw_list.no;
        ASSERT_EQ(run_corner_lift(&draw_list, nullptr), 0);
        ASSERT_EQ(draw_list.no, shapes + 1);
        ASSERT_EQ(draw_list.last->type, ET_INSERT);
        const INSERT* ins = as_insert(draw_list.last);
        EXPECT_EQ(ins->x, 0);
        EXPECT_EQ(ins->y, 0);
        ASSERT_NE(ins->block, nullptr);
        ASSERT_EQ(ins->block->members.no, 1);
        ENODE* m = ins->block->members.first;
        ASSERT_EQ(m->type, ET_PLINE);
        const EBOX b = entity_box_walked(m, 16);
        EXPECT_NEAR(b.min_x, 2, 1e-6);
        EXPECT_NEAR(b.min_y, 2, 1e-6);
        EXPECT_NEAR(b.max_x, 28, 1e-6);
        EXPECT_NEAR(b.max_y, 8, 1e-6);
        EXPECT_EQ(lift_path_list.no, 0);
        if (inc == 0) { EXPECT_EQ(tpcheck::dump(cut_list), plain); }
        ehead_delete(&draw_list, draw_list.last);
    }
}

// ESC asked per contour and per pass stops 200 passes midway: the path is
// as it was, 2008 is shown, the maximum depth is kept.
TEST_F(CornerLift, EscDuringThePassesRestoresThePath) {
    rect(&draw_list, 0, 0, 6, 4);
    select_all();
    add_rapid_z(z_rapid);
    const std::string before = tpcheck::dump(cut_list);
    params(90, 2);
    lift_multi_on = 1;
    lift_multi_step = 0.01;
    static int polls;
    polls = 0;
    lift_run_esc_poll = [] { return ++polls == 150 ? 1 : 0; };
    EXPECT_EQ(run_corner_lift(&draw_list, nullptr), 3);
    EXPECT_EQ(lift_run_report.passes, 200);
    EXPECT_LT(lift_run_report.passes_run, 200);
    EXPECT_EQ(polls, 150);
    EXPECT_EQ(tpcheck::dump(cut_list), before);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5("使用者中斷"));
    EXPECT_EQ(lift_max_depth, 2);
}

// Dialog 341: what is enabled follows the angle mode, the clear mode and
// the check boxes; the tool number cannot be changed; the pass keys are
// read once per program run and written after OK; a changed feed is marked
// for the path; the angle from a 2 mm tool 5 long is 22.62 degrees.
TEST_F(CornerLift, DialogEnablesByModeAndKeepsThePassKeys) {
    profile_write_int("Mv3d", "Mv3dZFeedOn", 1);
    profile_write_string("Mv3d", "Mv3dZFeed", "0.250");
    lift_max_depth = 0;  // replaced by the tool's: radius 1 at 90 degrees
    lift_dialog_runner = &lift_dialog_qt;
    static int shown;
    shown = 0;
    set_modal_hook([](QDialog& d) {
        ++shown;
        auto e = [&](int id) { return dlg_ctl<QLineEdit>(&d, id); };
        auto* length = dlg_ctl<QRadioButton>(&d, 1004);
        auto* clear = dlg_ctl<QComboBox>(&d, 1006);
        EXPECT_EQ(d.windowTitle(), QString::fromUtf8("3D挑角"));
        EXPECT_EQ(e(1008)->text(), "1");
        EXPECT_EQ(e(1245)->text(), "90");
        EXPECT_EQ(dlg_ctl<QLabel>(&d, 1009)->text(), "2.");
        EXPECT_FALSE(e(1227)->isEnabled());
        EXPECT_TRUE(dlg_ctl<QCheckBox>(&d, 1177)->isChecked());
        EXPECT_EQ(e(1178)->text(), "0.25");
        EXPECT_TRUE(e(1178)->isEnabled());
        EXPECT_EQ(clear->count(), 4);
        const struct {
            bool by_length;
            int clear;
            bool overcut;
        } states[] = {{false, 0, false}, {true, 1, true}, {false, 2, false}, {true, 3, true}};
        for (const auto& s : states) {
            (s.by_length ? length : dlg_ctl<QRadioButton>(&d, 1003))->click();
            clear->setCurrentIndex(s.clear);
            dlg_ctl<QCheckBox>(&d, 1010)->setChecked(s.overcut);
            EXPECT_EQ(e(1245)->isEnabled(), !s.by_length);
            EXPECT_EQ(e(1246)->isEnabled(), s.by_length);
            EXPECT_EQ(dlg_ctl<QLabel>(&d, 1009)->isEnabled(), s.by_length);
            EXPECT_EQ(e(1247)->isEnabled(), s.clear == 1 || s.clear == 2);
            EXPECT_EQ(e(1011)->isEnabled(), s.overcut);
        }
        // A tip angle out of range keeps the dialog open.
        e(1245)->setText("181");
        dlg_ctl<QPushButton>(&d, 1)->click();
        EXPECT_EQ(d.result(), 0);
        e(1245)->setText("90");
        clear->setCurrentIndex(0);
        dlg_ctl<QCheckBox>(&d, 1010)->setChecked(false);
        e(1246)->setText("5");
        e(1242)->setText("150");
        e(1178)->setText("0.5");
        dlg_ctl<QPushButton>(&d, 1)->click();
        return d.result();
    });
    rect(&draw_list, 0, 0, 6, 4);
    select_all();
    cut_pending = 0;
    ASSERT_EQ(run_corner_lift(&draw_list, nullptr), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(lift_angle_by_length, 1);
    EXPECT_NEAR(lift_tip_angle, 22.619864948040426, 1e-9);
    EXPECT_EQ(cut_feed, 150);
    EXPECT_EQ(lift_run_report.passes, 2);
    EXPECT_EQ(profile_get_int("Mv3d", "Mv3dZFeedOn", 0), 1);
    EXPECT_EQ(profile_get_string("Mv3d", "Mv3dZFeed"), "0.500");
    // The feed record is written with the run.
    bool feed = false;
    for (const CUTNODE* n = cut_list.first; n; n = n->next)
        if (n->kind() == CT_FEED && n->d.value == 150) feed = true;
    EXPECT_TRUE(feed);

    // Not read again in this program run.
    profile_write_string("Mv3d", "Mv3dZFeed", "0.125");
    set_modal_hook([](QDialog& d) {
        EXPECT_EQ(dlg_ctl<QLineEdit>(&d, 1178)->text(), "0.5");
        d.reject();
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(run_corner_lift(&draw_list, nullptr), -1);
    EXPECT_EQ(profile_get_string("Mv3d", "Mv3dZFeed"), "0.125");
}

// A read increment of 0.0001 or less turns the passes off.
TEST_F(CornerLift, ATinyIncrementFromTheProfileTurnsThePassesOff) {
    const struct {
        int on;
        const char* step;
        int want_on;
        double want_step;
    } cases[] = {{1, "0.0001", 0, 0}, {1, "-0.3", 1, -0.3}, {2, "0.3", 0, 0.3}, {1, "x", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        profile_write_int("Mv3d", "Mv3dZFeedOn", c.on);
        profile_write_string("Mv3d", "Mv3dZFeed", c.step);
        lift_multi_on = -1;
        const LiftDialogValues v = lift_dialog_values();
        EXPECT_EQ(v.multi_on, c.want_on);
        EXPECT_EQ(v.multi_step, c.want_step);
    }
}

// Back-and-forth clearing of a 30 x 10 rectangle carved with R 2: the
// hatch runs at the maximum depth inside the bottom outline (2..28,
// 2..8), one step apart.
TEST_F(CornerLift, ZigzagClearingHatchesTheFlatBottom) {
    rect(&draw_list, 0, 0, 30, 10);
    select_all();
    params(90, 2, 0);
    ASSERT_EQ(run_corner_lift(&draw_list, nullptr), 0);
    const int carved = cut_list.no;
    free_cut_list(&cut_list);
    reset_cut_state();
    select_all();
    params(90, 2, 1, 1.5);
    ASSERT_EQ(run_corner_lift(&draw_list, nullptr), 0);
    EXPECT_GT(cut_list.no, carved + 4);
    EXPECT_EQ(pocket_stepover, 1.5);
    std::set<long> ys;
    for (const LiftPath& p : vcheck::paths_of_records(cut_list, prog_origin))
        for (const LiftPiece& k : p.pieces) {
            if (k.kind != 1 || std::fabs(k.a.z - k.b.z) > 1e-12 || std::fabs(k.a.y - k.b.y) > 1e-9) continue;
            if (std::fabs(k.a.z + 2) > 1e-9) continue;
            EXPECT_GE(std::min(k.a.x, k.b.x), 2 - 1e-6);
            EXPECT_LE(std::max(k.a.x, k.b.x), 28 + 1e-6);
            EXPECT_GE(k.a.y, 2 - 1e-6);
            EXPECT_LE(k.a.y, 8 + 1e-6);
            ys.insert(std::lround(k.a.y * 1e6));
        }
    ASSERT_GE(ys.size(), 4u);
    std::vector<long> v(ys.begin(), ys.end());
    for (size_t i = 1; i + 1 < v.size(); ++i) EXPECT_NEAR((v[i] - v[i - 1]) * 1e-6, 1.5, 1e-6) << i;
    EXPECT_EQ(cut_z, z_cut_depth);
}

// The hatch angle turns the bottoms before the scan: from 89 degrees on by
// pi minus the angle, below by minus the angle; the fill gets the turn back.
TEST_F(CornerLift, ZigzagClearingTurnsByTheHatchAngle) {
    const struct {
        double deg, back_deg;
    } cases[] = {{89, -91}, {88, 88}, {0, 0}, {120, -60}};
    static double back_angle;
    zigzag_core_fn = [](CONTOUR*, double, double, const XFORM* back, Dc*) {
        DPT p;
        xform_apply(1, 0, back, &p);
        back_angle = std::atan2(p.y, p.x) * 180 / GEOM_PI;
        return 0;
    };
    for (const auto& c : cases) {
        EHEAD outlines = {0, nullptr, nullptr};
        rect(&outlines, 2, 2, 28, 8);
        pocket_angle = c.deg * GEOM_PI / 180;
        back_angle = 1000;
        EXPECT_EQ(clear_bottom_zigzag(&outlines, nullptr), 0);
        EXPECT_NEAR(back_angle, c.back_deg, 1e-9) << c.deg;
        ehead_free(&outlines);
    }
}

// A failed fill removes the clearing and, in the run, everything carved:
// no start point shows 4027.
TEST_F(CornerLift, ZigzagClearingFailureRemovesTheWholeRun) {
    rect(&draw_list, 0, 0, 30, 10);
    select_all();
    add_rapid_z(z_rapid);
    const std::string before = tpcheck::dump(cut_list);
    params(90, 2, 1, 1);
    zigzag_core_fn = [](CONTOUR*, double, double, const XFORM*, Dc*) { return int(ZIG_NO_LOWEST); };
    EXPECT_EQ(run_corner_lift(&draw_list, nullptr), ZIG_NO_LOWEST);
    EXPECT_EQ(tpcheck::dump(cut_list), before);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5("無法找到起割點"));
}

// Ring clearing: rings one step inside the bottom outline, and the trace
// list "pocket.lst" exactly as its lines are laid out, with a decimal point
// under any locale; a bottom narrower than the step gives an empty first
// level and no ring.
TEST_F(CornerLift, RingClearingWritesTheTraceList) {
    const struct {
        double step;
        const char* locale;
        const char* trace;
        int rings;
    } cases[] = {
        {2, "C",
         "in island_fill_chead no=1\n"
         " ehead no=1\n"
         "    1  pnode   sp=4.00000,4.00000  no=4\n"
         " ehead no=4\n"
         "    1  line    sp=4.00000,4.00000  ep=26.00000,4.00000\n"
         "    2  line    sp=26.00000,4.00000  ep=26.00000,6.00000\n"
         "    3  line    sp=26.00000,6.00000  ep=4.00000,6.00000\n"
         "    4  line    sp=4.00000,6.00000  ep=4.00000,4.00000\n"
         "in island_fill_chead no=1\n"
         " ehead no=0\n",
         1},
        {2, "de_DE.UTF-8", nullptr, 1},
        {4, "C", "in island_fill_chead no=1\n ehead no=0\n", 0},
    };
    std::string first;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.step));
        CaseFolders folders;
        const std::string old = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, c.locale)) GTEST_SKIP() << c.locale << " is not installed";
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
        reset_cut_state();
        rect(&draw_list, 0, 0, 30, 10);
        select_all();
        params(90, 2, 2, c.step);
        const int res = run_corner_lift(&draw_list, nullptr);
        std::setlocale(LC_ALL, old.c_str());
        ASSERT_EQ(res, 0);
        const std::string got = read_file(folders.trace());
        EXPECT_EQ(got, c.trace ? c.trace : cases[0].trace);
        // The rings at the maximum depth inside the bottom: full turns
        // round 4..26 x 4..6.
        int ring_pieces = 0;
        for (const LiftPath& p : vcheck::paths_of_records(cut_list, prog_origin))
            for (const LiftPiece& k : p.pieces)
                if (std::fabs(k.a.z + 2) < 1e-9 && std::fabs(k.b.z + 2) < 1e-9 && k.a.y > 3 && k.a.y < 7 &&
                    k.b.y > 3 && k.b.y < 7 && std::hypot(k.b.x - k.a.x, k.b.y - k.a.y) > 1) {
                    EXPECT_TRUE(std::fabs(k.a.y - 4) < 1e-6 || std::fabs(k.a.y - 6) < 1e-6 || std::fabs(k.a.x - 4) < 1e-6 ||
                                std::fabs(k.a.x - 26) < 1e-6)
                        << k.a.x << " " << k.a.y;
                    ++ring_pieces;
                }
        EXPECT_EQ(ring_pieces > 0, c.rings > 0);
    }
}
