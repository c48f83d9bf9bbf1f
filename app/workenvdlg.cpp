// Controls of the work-environment dialog by id:
//   1000 ortho            1013 grid shown     1004 grid spacing
//   1014 grid snap        1002 snap spacing   1015 large cross-hair
//   1001 picking marks    1016 polyline direction   1003 parameters locked
//   1024 undo levels (spin 1030)        1026 autosave minutes (spin 1029)
//   1031 curve-to-arc level (spin 1032) 1035 data folder, 1207 "設定..."
//   1018 / 1019 read-out (group 1017)   1021 / 1022 offset corners (group 1020)
//   1066 quick-zoom ratio (spin 1241)   1036 default line width
//   1 OK, 2 Cancel
#include "app/workenvdlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <string>

#include "app/appcfg.h"
#include "app/dlgutil.h"
#include "platform/qt/okcancel.h"
#include "app/envfile.h"
#include "app/gridtoggle.h"
#include "widgets/ipedit.h"
#include "app/mvapp.h"
#include "app/viewlogic.h"
#include "core/bezier_arcs.h"
#include "core/docstate.h"
#include "core/entity.h"
#include "core/grid_snap.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/offset_join.h"
#include "core/pline_util.h"
#include "core/undo.h"
#include "platform/qt/qtbase.h"
#include "view/attrs.h"
#include "view/inputstate.h"
#include "view/confirm.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/viewcfg.h"

namespace {

// For the UTF-8 literals of this dialog; texts from load_str are Big5 and go through qs_big5
// instead.
QString u8(const char* s) { return QString::fromUtf8(s); }

constexpr int kStrGridTooDense = 2481;
constexpr int kStrSnapTooSmall = 2482;
constexpr int kStrPathMissing = 2024;
constexpr int kStrUndoOff = 2485;
constexpr int kStrChooseFolder = 3113;

// 1 when a shown entity outside "*SYS" draws with the default width.
bool default_width_in_use() {
    // The walk ends at the list's count or at a null link, whichever comes first.
    int n = draw_list.no;
    for (const ENODE* e = draw_list.first; e && n > 0; e = e->next, --n) {
        if (layer_state(e->layer) == LAYER_OFF || is_sys_layer(e->layer)) continue;
        // A stored width of -3 is a marker for "use the default width", not a measure; the
        // tolerance allows for rounding in the double.
        if (std::fabs(e->width - (-3.0)) < 0.0001) return true;
    }
    return false;
}

// The id becomes the object name as decimal text, so the ortho box can be found as "1000". edit
// and radio follow the same scheme.
QCheckBox* check(QWidget* parent, int id, const char* text) {
    auto* c = new QCheckBox(u8(text), parent);
    c->setObjectName(QString::number(id));
    return c;
}

QLineEdit* edit(QWidget* parent, int id) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    return e;
}

QRadioButton* radio(QWidget* parent, int id, const char* text) {
    auto* r = new QRadioButton(u8(text), parent);
    r->setObjectName(QString::number(id));
    return r;
}

// An edit with its arrow pair.
QWidget* with_spin(QWidget* parent, QLineEdit* e, int spin_id, int lo, int hi) {
    // The box becomes the parent of both the edit and its arrows, so the caller places one widget
    // in the grid. The limits lo and hi go to the arrows only; typed text is checked in accept.
    auto* box = new QWidget(parent);
    auto* lay = new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    e->setParent(box);
    lay->addWidget(e);
    auto* s = new SpinArrows(e, lo, hi, box);
    s->setObjectName(QString::number(spin_id));
    lay->addWidget(s);
    return box;
}

}  // namespace

// --- values and their application ------------------------------------------------------------

WorkEnvValues work_env_from_settings() {
    // Runs before the dialog is filled, so the ratio shown meets the lower limit of 2 that accept
    // demands.
    if (cfg_zoom_fast_scale <= 1) cfg_zoom_fast_scale = 4;
    WorkEnvValues v;
    v.ortho = ortho_on;
    v.grid_shown = grid_shown;
    v.grid_size = cfg_grid_size;
    v.grid_snap = grid_snap_on;
    v.snap_step = grid_step;
    v.large_cursor = cfg_large_cursor;
    v.blip = cfg_blip_mode;
    v.pnode_dir = cfg_draw_pnode_dir;
    v.params_locked = params_locked;
    v.undo_levels = get_undo_depth();
    v.autosave = cfg_auto_save;
    // The setting is kept as a tolerance and shown as a level; work_env_apply converts it back
    // with arc_level_to_tolerance.
    v.arc_level = tolerance_to_arc_level(curve_fit_tol);
    v.data_folder = cfg_data_path;
    v.polar_readout = polar_readout;
    v.corner_arc = oft_corner_arc;
    v.zoom_fast = cfg_zoom_fast_scale;
    v.default_width = width_table.GetDefault();
    return v;
}

// Plain flags are assigned directly, while grid, snap, ortho and undo depth go through functions
// that act on the change. A failed part is reported with error_id and does not stop the parts
// after it, so the result is 1 even then.
int work_env_apply(const WorkEnvValues& v, Dc* dc) {
    // Autosave: an interval switched on counts from now.
    const int old_autosave = cfg_auto_save;
    cfg_auto_save = v.autosave;
    // Going from 10 to 20 minutes leaves the clock running, while 0 to 10 or 10 to 0 resets it.
    // The old interval is saved above because the setting has already been overwritten here.
    if (old_autosave <= 0 || v.autosave <= 0) reset_autosave_clock();

    // Grid dots.
    bind_grid_settings();
    int r = 0;
    // Compares on/off states, not raw numbers, so any two non-zero values count as equal. With the
    // state unchanged only the spacing is set; otherwise the display is toggled, and the order of
    // toggle and assignment differs by direction.
    if ((v.grid_shown != 0) == (grid_shown != 0)) {
        r = set_grid_size(v.grid_size, dc);
    } else if (grid_shown) {
        toggle_grid_display(dc);  // off, erasing the dots at the old spacing
        cfg_grid_size = v.grid_size;
    } else {
        // When switching on, the new spacing is stored before the toggle so that the dots are
        // drawn with it.
        cfg_grid_size = v.grid_size;
        r = toggle_grid_display(dc);
    }
    if (r < 0) error_id(kStrGridTooDense);

    // Grid snap.
    if ((v.grid_snap != 0) == (grid_snap_on != 0)) {
        // r is assigned in both branches, so a grid error from above cannot be reported again as a
        // snap error.
        r = set_snap_step(v.snap_step);
    } else {
        // Stored before the toggle, so that snap is switched on with the new step. When snap is
        // switched off, the step is still remembered.
        grid_step = v.snap_step;
        r = toggle_grid_snap();
    }
    if (r < 0) error_id(kStrSnapTooSmall);

    // toggle_ortho flips the state, so it may be called only when the wanted state differs from
    // the current one.
    if ((v.ortho != 0) != (ortho_on != 0)) toggle_ortho();

    cfg_blip_mode = v.blip;
    cfg_draw_pnode_dir = v.pnode_dir;
    params_locked = v.params_locked;
    polar_readout = v.polar_readout;
    oft_corner_arc = v.corner_arc;

    // Skipped when the depth is unchanged, so an OK without that edit does not touch the undo
    // store.
    if (v.undo_levels != get_undo_depth()) set_undo_depth(v.undo_levels);
    arc_level_to_tolerance(v.arc_level, &curve_fit_tol);

    // A difference below 0.0001 counts as no change: 0.25 to 0.25004 keeps the old width, 0.25 to
    // 0.3 stores the new one.
    if (std::fabs(v.default_width - width_table.GetDefault()) >= 0.0001) {
        if (default_width_in_use()) view_host().invalidate();
        width_table.SetDefault(v.default_width);
    }

    if (dir_exists(v.data_folder.c_str())) {
        cfg_data_path = v.data_folder;
        // Leaves one byte of work_dir for the terminator and cuts at a whole Big5 character, so n
        // can be one less than the room available. cfg_data_path keeps the full name.
        const size_t n = big5_prefix_len(v.data_folder.c_str(), v.data_folder.size(), sizeof work_dir - 1);
        std::memcpy(work_dir, v.data_folder.data(), n);
        // memcpy copies no terminator, so it is added here, directly after the n copied bytes.
        work_dir[n] = '\0';
    } else {
        error_id(kStrPathMissing);
    }

    cfg_large_cursor = v.large_cursor;
    cfg_zoom_fast_scale = v.zoom_fast;
    return 1;
}

// --- the dialog ---------------------------------------------------------------------------------

CEnvironmentDlg::CEnvironmentDlg(QWidget* parent) : QDialog(parent) {
    // The constructor only builds the controls. Their contents come from values in InitDialog,
    // which gives the caller time to fill values between construction and showing.
    setObjectName("132");
    setWindowTitle(u8("設定作業環境"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // Only the last widget placed on a line advances row: ortho takes row 0, then the grid box and
    // its spacing share row 1, and the snap pair starts at row 2.
    int row = 0;

    ortho_ = check(this, 1000, "正交");
    grid->addWidget(ortho_, row++, 0);
    grid_ = check(this, 1013, "格點:");
    grid_size_ = edit(this, 1004);
    grid->addWidget(grid_, row, 0);
    grid->addWidget(grid_size_, row++, 1);
    snap_ = check(this, 1014, "鎖點:");
    snap_step_ = edit(this, 1002);
    grid->addWidget(snap_, row, 0);
    grid->addWidget(snap_step_, row++, 1);
    large_cursor_ = check(this, 1015, "大游標");
    blip_ = check(this, 1001, "取點畫十字線");
    pnode_dir_ = check(this, 1016, "畫出多重線方向");
    locked_ = check(this, 1003, "鎖住重要參數");
    grid->addWidget(large_cursor_, row++, 0);
    grid->addWidget(blip_, row++, 0);
    grid->addWidget(pnode_dir_, row++, 0);
    grid->addWidget(locked_, row++, 0);

    undo_ = edit(this, 1024);
    grid->addWidget(new QLabel(u8("復原層數:"), this), row, 0);
    // The arrows get the same 0 to 99 range that accept enforces for typed text.
    grid->addWidget(with_spin(this, undo_, 1030, 0, 99), row++, 1);
    autosave_ = edit(this, 1026);
    grid->addWidget(new QLabel(u8("自動存檔:"), this), row, 0);
    // row is not advanced here because the minutes label still goes into column 2 of the same
    // line.
    grid->addWidget(with_spin(this, autosave_, 1029, 0, 999), row, 1);
    grid->addWidget(new QLabel(u8("分鐘"), this), row++, 2);
    arc_level_ = edit(this, 1031);
    grid->addWidget(new QLabel(u8("曲線轉圓弧等級,建議值<15> (1-100):"), this), row, 0);
    grid->addWidget(with_spin(this, arc_level_, 1032, 1, 100), row++, 1);
    zoom_ = edit(this, 1066);
    grid->addWidget(new QLabel(u8("快速細部觀查倍率:"), this), row, 0);
    grid->addWidget(with_spin(this, zoom_, 1241, 2, 99), row++, 1);
    width_ = edit(this, 1036);
    grid->addWidget(new QLabel(u8("預設線寬:"), this), row, 0);
    grid->addWidget(width_, row++, 1);

    folder_ = edit(this, 1035);
    // The same limit of 259 characters is applied to the start folder in OnBrowse.
    folder_->setMaxLength(259);
    auto* browse = new QPushButton(u8("設定..."), this);
    browse->setObjectName("1207");
    // Push buttons in a QDialog are auto-default, so without this Enter could open the folder
    // chooser instead of confirming the dialog.
    browse->setAutoDefault(false);
    grid->addWidget(new QLabel(u8("檔案目錄:"), this), row, 0);
    grid->addWidget(folder_, row, 1);
    grid->addWidget(browse, row++, 2);
    top->addLayout(grid);

    auto* groups = new QHBoxLayout;
    auto* readout = new QGroupBox(u8("相對座標顯示"), this);
    readout->setObjectName("1017");
    auto* rl = new QVBoxLayout(readout);
    // Radio buttons exclude each other among children of one parent. Creating each pair inside its
    // own group box keeps the read-out choice independent of the corner choice.
    readout_[0] = radio(readout, 1018, "增量座標");
    readout_[1] = radio(readout, 1019, "極座標");
    rl->addWidget(readout_[0]);
    rl->addWidget(readout_[1]);
    auto* corner = new QGroupBox(u8("偏置尖角補"), this);
    corner->setObjectName("1020");
    auto* cl = new QVBoxLayout(corner);
    corner_[0] = radio(corner, 1021, "直線");
    corner_[1] = radio(corner, 1022, "圓角");
    cl->addWidget(corner_[0]);
    cl->addWidget(corner_[1]);
    groups->addWidget(readout);
    groups->addWidget(corner);
    top->addLayout(groups);

    add_ok_cancel_row(this, top);
    connect(browse, &QPushButton::clicked, this, &CEnvironmentDlg::OnBrowse);
}

// Copies values into the controls once. The flag keeps a second call, such as a direct call
// followed by showEvent, from overwriting what has been typed since; changes to values after the
// first call do not reach the controls.
void CEnvironmentDlg::InitDialog() {
    if (inited_) return;
    inited_ = true;
    const WorkEnvValues& v = values;
    ortho_->setChecked(v.ortho != 0);
    grid_->setChecked(v.grid_shown != 0);
    grid_size_->setText(edit_text_of(v.grid_size));
    snap_->setChecked(v.grid_snap != 0);
    snap_step_->setText(edit_text_of(v.snap_step));
    large_cursor_->setChecked(v.large_cursor != 0);
    blip_->setChecked(v.blip != 0);
    pnode_dir_->setChecked(v.pnode_dir != 0);
    locked_->setChecked(v.params_locked != 0);
    undo_->setText(edit_text_of(v.undo_levels));
    autosave_->setText(edit_text_of(v.autosave));
    arc_level_->setText(edit_text_of(v.arc_level));
    folder_->setText(qs_path(v.data_folder));
    // Any value other than 1 selects the first button, so one button of the pair is checked even
    // for an unexpected setting.
    readout_[v.polar_readout == 1 ? 1 : 0]->setChecked(true);
    corner_[v.corner_arc == 1 ? 1 : 0]->setChecked(true);
    zoom_->setText(edit_text_of(v.zoom_fast));
    width_->setText(edit_text_of(v.default_width));
}

void CEnvironmentDlg::showEvent(QShowEvent* e) {
    // Filled before the base class handles the event, so the dialog appears with its contents in
    // place.
    InitDialog();
    QDialog::showEvent(e);
}

void CEnvironmentDlg::OnBrowse() {
    CFolderBrowser browser(this, qs_big5(load_str(kStrChooseFolder)));
    // The edit changes only when the browser reports a choice; Cancel leaves the typed folder.
    // Nothing is applied until OK.
    if (browser.Browse(folder_->text().left(259))) folder_->setText(browser.GetPath());
}

void CEnvironmentDlg::accept() {
    // Works on a copy that replaces values only at the end. An early return therefore leaves
    // values as they were and the dialog open, because QDialog::accept is not reached.
    WorkEnvValues v = values;
    v.ortho = ortho_->isChecked() ? 1 : 0;
    v.grid_shown = grid_->isChecked() ? 1 : 0;
    // No limits are passed for the two spacings; whether they are too fine for the screen is
    // decided later in work_env_apply.
    if (!ddx_double(grid_size_, &v.grid_size)) return;
    v.grid_snap = snap_->isChecked() ? 1 : 0;
    if (!ddx_double(snap_step_, &v.snap_step)) return;
    v.large_cursor = large_cursor_->isChecked() ? 1 : 0;
    v.blip = blip_->isChecked() ? 1 : 0;
    v.pnode_dir = pnode_dir_->isChecked() ? 1 : 0;
    v.params_locked = locked_->isChecked() ? 1 : 0;
    // Out-of-range input ends accept here: an undo depth of 120 exceeds 99, so none of the later
    // controls are read.
    if (!ddv_int(undo_, 0, 99, &v.undo_levels)) return;
    if (!ddv_int(autosave_, 0, 9999, &v.autosave)) return;
    if (!ddv_int(arc_level_, 1, 100, &v.arc_level)) return;
    // Existence is not checked here. work_env_apply tests the folder after the dialog has closed
    // and keeps the old one if it is missing.
    v.data_folder = path_of(folder_->text());
    v.polar_readout = readout_[1]->isChecked() ? 1 : 0;
    v.corner_arc = corner_[1]->isChecked() ? 1 : 0;
    if (!ddv_int(zoom_, 2, 99, &v.zoom_fast)) return;
    if (!ddv_double(width_, 0.0, 9999.9, &v.default_width)) return;
    // Depth 0 needs a confirmation, asked after all the range checks so that the question appears
    // only for otherwise valid input. Any answer but 1 returns to the dialog.
    if (v.undo_levels == 0) {
        // Both texts are copied into strings, so the title does not depend on what the second
        // load_str call does to its storage.
        const std::string title = load_str(2002);
        const std::string text = load_str(kStrUndoOff);
        if (ask_ok_cancel(title.c_str(), text.c_str(), 2) != 1) return;
    }
    values = v;
    QDialog::accept();
}

int work_env_settings_cmd(Dc* dc, QWidget* parent) {
    CEnvironmentDlg dlg(parent);
    // The settings are read afresh for each run of the command, and the dialog itself changes only
    // its own copy.
    dlg.values = work_env_from_settings();
    if (run_modal(dlg) != QDialog::Accepted) return 2;
    // Runs after the dialog has closed; dc is needed only here, for drawing or erasing the grid
    // dots.
    work_env_apply(dlg.values, dc);
    return 1;
}
