/*
 * Checks the environment settings on their way from the global variables through the dialog and
 * back. work_env_from_settings() gathers the globals into a WorkEnvValues, CEnvironmentDlg checks
 * the typed text in accept(), and work_env_apply() writes the values back, with a message where
 * one cannot be used. work_env_settings_cmd() joins these steps into the command. The globals
 * outlive a case, so the fixture and the cases set those they depend on first. Message boxes are
 * captured instead of shown, and the cases recognise them by their text.
 */
#include "app/workenvdlg.h"
#include "core/docstate.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cstring>

#include "app/appcfg.h"
#include "app/dlgutil.h"
#include "app/envfile.h"
#include "app/gridtoggle.h"
#include "app/mvapp.h"
#include "app/viewlogic.h"
#include "core/bezier_arcs.h"
#include "core/entity.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/offset_join.h"
#include "core/undo.h"
#include "platform/msgbox.h"
#include "platform/qt/dc.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/rubberband.h"
#include "view/pointinput.h"
#include "view/viewcfg.h"

namespace {

// Stands in for the view and counts the repaint requests, so a case can tell whether a setting
// asked for one.
struct CountingHost : ViewHost {
    int invalidated = 0;
    void invalidate() override { ++invalidated; }
};

// Turns the captured boxes back into message ids by comparing their text, in the order shown. A
// box with any other text is left out, so an empty result means none of these four, not that no
// box came up.
std::vector<int> box_ids() {
    std::vector<int> ids;
    for (const auto& b : msg_capture().boxes)
        for (int id : {2481, 2482, 2024, 2485})
            if (b.text == load_str(id)) ids.push_back(id);
    return ids;
}

struct WorkEnv : ::testing::Test {
    QTemporaryDir dir;
    CountingHost host;
    void SetUp() override {
        set_view_host(&host);
        cfg_data_path = dir.path().toStdString();
        std::snprintf(work_dir, sizeof work_dir, "%s", cfg_data_path.c_str());
        cfg_grid_size = 10.0;
        grid_step = 5.0;
        cfg_zoom_fast_scale = 4;
    }
    // The host is a member of the fixture and dies with it, so the global pointer is withdrawn
    // here. The clock is put back for the case that replaces it.
    void TearDown() override {
        set_view_host(nullptr);
        set_minute_clock(nullptr);
    }
};

TEST_F(WorkEnv, UndoZeroAsksAndCancelKeepsTheDialogOpen) {
    CEnvironmentDlg dlg;
    dlg.values = work_env_from_settings();
    dlg.show();
    dlg_ctl<QLineEdit>(&dlg, 1024)->setText("0");
    // The answer is queued before accept() asks for it and serves one box only; the second
    // accept() finds the queue empty.
    msg_capture().answers.push_back(ID_CANCEL);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    ASSERT_EQ(box_ids(), (std::vector<int>{2485}));
    EXPECT_EQ(msg_capture().boxes[0].buttons, MB_OKCANCEL_);
    // The second of the two buttons, Cancel, is the default.
    EXPECT_EQ(msg_capture().boxes[0].default_button, 2);
    dlg.accept();  // answered OK this time
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.values.undo_levels, 0);
}

TEST_F(WorkEnv, RangeChecksRefuseAndStoredZoomRatioShowsAsFour) {
    cfg_zoom_fast_scale = 1;
    const WorkEnvValues v = work_env_from_settings();
    EXPECT_EQ(v.zoom_fast, 4);
    // Reading the settings also repairs them: the stored ratio 1 becomes 4 in the global as well
    // as in the returned values.
    EXPECT_EQ(cfg_zoom_fast_scale, 4);
    struct Case {
        int id;
        const char* text;
        bool ok;
    };
    // Each row changes one field of values that are otherwise accepted, so a refusal can only come
    // from that field. The pairs sit on the limits: 9999 passes in field 1026 and 10000 does not.
    // A refusal shows exactly one box.
    for (const Case& c : std::vector<Case>{{1066, "1", false},
                                           {1066, "99", true},
                                           {1024, "100", false},
                                           {1026, "9999", true},
                                           {1026, "10000", false},
                                           {1031, "0", false},
                                           {1036, "9999.9", true},
                                           {1036, "-0.1", false},
                                           {1004, "abc", false}}) {
        msg_capture().clear();
        CEnvironmentDlg dlg;
        dlg.values = v;
        dlg.show();
        dlg_ctl<QLineEdit>(&dlg, c.id)->setText(c.text);
        dlg.accept();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.ok) << c.id << " " << c.text;
        EXPECT_EQ(msg_capture().boxes.size(), c.ok ? 0u : 1u) << c.id << " " << c.text;
    }
}

TEST_F(WorkEnv, SpinArrowsStayInTheirRange) {
    CEnvironmentDlg dlg;
    dlg.values = work_env_from_settings();
    dlg.show();
    // The arrows stop at 999 although the same field accepts 9999 when typed. From 998 the first
    // step gives 999 and the second changes nothing; text that is no number ends at 0 after a step
    // down.
    auto* spin = dlg_ctl<SpinArrows>(&dlg, 1029);  // autosave: 0..999
    QLineEdit* e = dlg_ctl<QLineEdit>(&dlg, 1026);
    e->setText("998");
    spin->step(1);
    spin->step(1);
    EXPECT_EQ(e->text(), "999");
    e->setText("x");
    spin->step(-1);
    EXPECT_EQ(e->text(), "0");
}

TEST_F(WorkEnv, GridTooDenseShows2481AndStaysOff) {
    // At 1 mm per pixel the spacing in millimetres is also the spacing in pixels, so 2.5 is too
    // dense. The size is stored all the same; only the display stays off.
    mm_per_px_x = 1.0;
    WorkEnvValues v = work_env_from_settings();
    v.grid_shown = 1;
    v.grid_size = 2.5;  // under three pixels
    work_env_apply(v, nullptr);
    EXPECT_EQ(box_ids(), (std::vector<int>{2481}));
    EXPECT_EQ(grid_shown, 0);
    EXPECT_EQ(cfg_grid_size, 2.5);

    // Shown already: a spacing too small switches it off with the message.
    msg_capture().clear();
    // Exactly three pixels is still allowed.
    v.grid_size = 3.0;
    work_env_apply(v, nullptr);
    EXPECT_TRUE(box_ids().empty());
    EXPECT_EQ(grid_shown, 1);
    v.grid_size = 1.0;
    work_env_apply(v, nullptr);
    EXPECT_EQ(box_ids(), (std::vector<int>{2481}));
    EXPECT_EQ(grid_shown, 0);
}

TEST_F(WorkEnv, GridDotsFollowTheNewSpacingOnTheCanvas) {
    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    Dc dc(&img);
    // One drawing unit is one pixel, with y = 0 at the lower edge. Dots at x = 100 or y = 0 would
    // land on pixel 100, just outside the image.
    dev_org_x = 0;
    dev_org_y = 100;
    view_left = view_bottom = 0;
    view_right = view_top = 100;
    rb_color = rgb_color(255, 0, 0);
    // Counts pure red pixels; on the white image only grid dots have that colour.
    auto dots = [&] {
        int n = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) n += img.pixel(x, y) == qRgb(255, 0, 0);
        return n;
    };
    WorkEnvValues v = work_env_from_settings();
    v.grid_shown = 1;
    v.grid_size = 20;
    work_env_apply(v, &dc);
    EXPECT_EQ(dots(), 5 * 5);  // x 0..80, y 20..100
    v.grid_size = 25;
    work_env_apply(v, &dc);
    // The old dots have to be erased as well. Both grids share only the dot at x 0, y 100, so
    // leftovers would give 25 + 16 - 1 = 40 instead of 16.
    EXPECT_EQ(dots(), 4 * 4);
    v.grid_shown = 0;
    work_env_apply(v, &dc);
    EXPECT_EQ(dots(), 0);
}

TEST_F(WorkEnv, SnapBelowOnePixelShows2482AndStaysOff) {
    // At 2 mm per pixel a step of 1.0 is half a pixel and is refused, while 4.0 is two pixels and
    // is taken. The refused step is stored even so.
    mm_per_px_x = 2.0;
    WorkEnvValues v = work_env_from_settings();
    v.grid_snap = 1;
    v.snap_step = 1.0;
    work_env_apply(v, nullptr);
    EXPECT_EQ(box_ids(), (std::vector<int>{2482}));
    EXPECT_EQ(grid_snap_on, 0);
    EXPECT_EQ(grid_step, 1.0);
    msg_capture().clear();
    v.snap_step = 4.0;
    work_env_apply(v, nullptr);
    EXPECT_TRUE(box_ids().empty());
    EXPECT_EQ(grid_snap_on, 1);
}

TEST_F(WorkEnv, MissingFolderShows2024AndKeepsTheOldOne) {
    // A copy, because a successful change overwrites cfg_data_path. That global and work_dir must
    // move together or not at all.
    const std::string old = cfg_data_path;
    WorkEnvValues v = work_env_from_settings();
    v.data_folder = old + "/missing";
    work_env_apply(v, nullptr);
    EXPECT_EQ(box_ids(), (std::vector<int>{2024}));
    EXPECT_EQ(cfg_data_path, old);
    EXPECT_EQ(std::string(work_dir), old);

    msg_capture().clear();
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    v.data_folder = old + "/sub";
    work_env_apply(v, nullptr);
    EXPECT_TRUE(box_ids().empty());
    EXPECT_EQ(cfg_data_path, v.data_folder);
    EXPECT_EQ(std::string(work_dir), v.data_folder);
}

TEST_F(WorkEnv, SettingsTakeTheDialogValues) {
    // A fixed clock makes the restart visible: autosave goes from 0 to 10, so the last minute must
    // jump from 1 to 5000.
    set_minute_clock([] { return 5000; });
    cfg_auto_save = 0;
    autosave_last_minute = 1;
    WorkEnvValues v = work_env_from_settings();
    v.ortho = 1;
    v.blip = 0;
    v.pnode_dir = 1;
    v.params_locked = 1;
    v.polar_readout = 1;
    v.corner_arc = 1;
    v.undo_levels = 7;
    v.arc_level = 15;
    v.autosave = 10;
    v.large_cursor = 1;
    v.zoom_fast = 6;
    work_env_apply(v, nullptr);
    EXPECT_EQ(ortho_on, 1);
    EXPECT_EQ(cfg_blip_mode, 0);
    EXPECT_EQ(cfg_draw_pnode_dir, 1);
    EXPECT_EQ(params_locked, 1);
    EXPECT_EQ(polar_readout, 1);
    EXPECT_EQ(oft_corner_arc, 1);
    EXPECT_EQ(get_undo_depth(), 7);
    // The dialog's level counts thousandths: 15 is kept as 0.015 and read back as 15 below.
    EXPECT_DOUBLE_EQ(curve_fit_tol, 0.015);
    EXPECT_EQ(cfg_auto_save, 10);
    EXPECT_EQ(autosave_last_minute, 5000);  // switched on: counts from now
    EXPECT_EQ(cfg_large_cursor, 1);
    EXPECT_EQ(cfg_zoom_fast_scale, 6);
    EXPECT_TRUE(box_ids().empty());
    // The dialog shows them back.
    const WorkEnvValues w = work_env_from_settings();
    EXPECT_EQ(w.arc_level, 15);
    EXPECT_EQ(w.undo_levels, 7);
}

TEST_F(WorkEnv, DefaultWidthRepaintsOnlyWhenAShownEntityUsesIt) {
    SNODE* s = new_line_xy(&draw_list, 0, 0, 1, 1);
    s->layer = 0;
    // A width of its own, so a new default does not alter how this line looks.
    s->width = 0.5f;
    WorkEnvValues v = work_env_from_settings();
    v.default_width = width_table.GetDefault() + 0.2;
    work_env_apply(v, nullptr);
    EXPECT_EQ(host.invalidated, 0);
    EXPECT_DOUBLE_EQ(width_table.GetDefault(), v.default_width);

    // With this negative width the line takes the default width. Its layer is off, though, so
    // there is still nothing to repaint.
    s->width = -3.0f;
    layer_table.SetState(0, LAYER_OFF);
    v.default_width += 0.2;
    work_env_apply(v, nullptr);
    EXPECT_EQ(host.invalidated, 0);  // its layer is off

    layer_table.SetState(0, LAYER_ON);
    v.default_width += 0.2;
    work_env_apply(v, nullptr);
    EXPECT_EQ(host.invalidated, 1);
    // So small a difference counts as equal, and the repaint count stays at 1.
    v.default_width += 0.00005;  // no change
    work_env_apply(v, nullptr);
    EXPECT_EQ(host.invalidated, 1);
}

TEST_F(WorkEnv, CommandCancelChangesNothingOkApplies) {
    ortho_on = 0;
    set_modal_hook([](QDialog& d) {
        dlg_ctl<QCheckBox>(&d, 1000)->setChecked(true);
        dlg_ctl<QLineEdit>(&d, 1066)->setText("9");
        d.reject();
        return d.result();
    });
    // The command answers 2 for Cancel and 1 for OK, whereas the dialog's own result for Cancel is
    // 0. Both fields were edited before reject(), so the checks below show that nothing typed
    // leaks into the settings.
    EXPECT_EQ(work_env_settings_cmd(nullptr), 2);
    EXPECT_EQ(ortho_on, 0);
    EXPECT_EQ(cfg_zoom_fast_scale, 4);
    set_modal_hook([](QDialog& d) {
        dlg_ctl<QCheckBox>(&d, 1000)->setChecked(true);
        dlg_ctl<QLineEdit>(&d, 1066)->setText("9");
        dlg_ctl<QRadioButton>(&d, 1022)->setChecked(true);
        d.accept();
        return d.result();
    });
    EXPECT_EQ(work_env_settings_cmd(nullptr), 1);
    EXPECT_EQ(ortho_on, 1);
    EXPECT_EQ(cfg_zoom_fast_scale, 9);
    EXPECT_EQ(oft_corner_arc, 1);
    EXPECT_TRUE(box_ids().empty());
}

}  // namespace
