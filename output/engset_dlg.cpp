/*
 * Builds the three dialogs that set up an engraving job and writes their answers back on OK.
 * run_output_settings() shows the main dialog, whose plate button opens the multi-plate or the
 * long-plate dialog for the chosen mode. Those two write straight into the shared plate_layout, so
 * their OK stands even if the main dialog is then cancelled. Controls are mostly not kept as
 * members but found again by the id in their object name. Each accept() reads and checks its
 * fields into locals first and stores them only when nothing was refused.
 */
#include "output/engset_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "core/docstate.h"
#include "core/geom.h"
#include "core/messages.h"
#include "outkit/passtable.h"
#include "outkit/platelayout.h"
#include "output/engset.h"
#include "output/outcfg.h"
#include "output/outform.h"
#include "output/resetcut_dlg.h"
#include "platform/qt/dlgutil.h"

namespace {

// The id becomes the object name, which is how the accept methods find the field again; a changed
// id must be changed in the lookups too.
QLineEdit* edit(QWidget* parent, int id, const QString& text = QString()) {
    return named(new QLineEdit(text, parent), id);
}

// Index i of each array belongs to pass row i, counted from 0. The numbers are not evenly spaced:
// the spindle ids skip 1109, which is the field of the largest plate count, so an id can't be
// computed from the row.
const int kCountRadios[4] = {1091, 1096, 1101, 1106};
const int kPauseChecks[4] = {1090, 1095, 1100, 1105};
const int kDepthEdits[4] = {1087, 1092, 1097, 1102};
const int kFeedEdits[4] = {1088, 1093, 1098, 1103};
const int kPlungeEdits[4] = {1089, 1094, 1099, 1104};
const int kSpindleEdits[4] = {1108, 1110, 1111, 1112};

}  // namespace

// ---- multi-plate (344) --------------------------------------------------------

CMultiPlateDlg::CMultiPlateDlg(CPassTable* bound, QWidget* parent) : QDialog(parent), bound_(bound) {
    setObjectName("344");
    setWindowTitle(u8("多版輸出"));
    PlateLayout& pl = plate_layout;
    // A negative result is shown as 0, both here and in recomputeMax().
    const int max = pl.FillMulti(0, pl.area_x, pl.area_y, pl.area_w, pl.area_h);
    // A stored count of 0 means none was chosen yet, and the dialog then proposes as many plates
    // as fit: with room for 12 it shows 12, while a stored 5 stays 5 whatever fits.
    const int copies = pl.copies == 0 ? std::max(0, max) : pl.copies;
    auto* box = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(u8("雕刻版數:"), this), 0, 0);
    QLineEdit* copies_edit = edit(this, 1080, edit_text_of(copies));
    grid->addWidget(copies_edit, 0, 1);
    grid->addWidget(named(new SpinArrows(copies_edit, 1, 9999, this), 1107), 0, 2);
    grid->addWidget(new QLabel(u8("材料尺寸:"), this), 1, 0);
    grid->addWidget(edit(this, 1081, edit_text_of(pl.area_w)), 1, 1);
    grid->addWidget(edit(this, 1079, edit_text_of(pl.area_h)), 1, 2);
    grid->addWidget(new QLabel(u8("材料邊界:"), this), 2, 0);
    grid->addWidget(edit(this, 1082, edit_text_of(pl.area_x)), 2, 1);
    grid->addWidget(edit(this, 1083, edit_text_of(pl.area_y)), 2, 2);
    grid->addWidget(new QLabel(u8("最大可刻板數:"), this), 3, 0);
    grid->addWidget(edit(this, 1109, edit_text_of(std::max(0, max))), 3, 1);
    box->addLayout(grid);
    auto* which = new QHBoxLayout;
    auto* all = named(new QRadioButton(u8("全部版面輸出"), this), 1084);
    auto* sel = named(new QRadioButton(u8("選取版面輸出"), this), 1085);
    (pl.multi_selected ? sel : all)->setChecked(true);
    which->addWidget(all);
    which->addWidget(sel);
    box->addLayout(which);
    lines_ = named(new QCheckBox(u8("刻畫邊界線"), this), 1086);
    lines_->setChecked(pl.bound_lines_cfg != 0);
    box->addWidget(lines_);
    auto* rows = new QGridLayout;
    const char* heads[6] = {"深度次數", "暫停", "切削深度", "XY速率", "Z速率", "主軸轉速"};
    for (int c = 0; c < 6; ++c) rows->addWidget(new QLabel(u8(heads[c]), this), 0, c);
    auto* group = new QButtonGroup(this);
    // The table counts passes from 1 and the radios from 0, so a count of 3 checks index 2, the
    // radio labelled 3. Without a table, or with a count outside 1 to 4, the first radio is taken.
    int index = bound_ ? bound_->count - 1 : 0;
    if (index < 0 || index > 3) index = 0;
    for (int i = 0; i < 4; ++i) {
        count_[i] = named(new QRadioButton(QString::number(i + 1), this), kCountRadios[i]);
        group->addButton(count_[i], i);
        auto* pause = named(new QCheckBox(this), kPauseChecks[i]);
        // Without a table the row starts unchecked and with zeros.
        pause->setChecked(bound_ && bound_->GetPause(i));
        rows->addWidget(count_[i], i + 1, 0);
        rows->addWidget(pause, i + 1, 1);
        rows->addWidget(edit(this, kDepthEdits[i], edit_text_of(bound_ ? bound_->GetDepth(i) : 0.0)), i + 1, 2);
        rows->addWidget(edit(this, kFeedEdits[i], edit_text_of(bound_ ? bound_->GetFeed(i) : 0.0)), i + 1, 3);
        rows->addWidget(edit(this, kPlungeEdits[i], edit_text_of(bound_ ? bound_->GetPlungeFeed(i) : 0.0)), i + 1, 4);
        rows->addWidget(edit(this, kSpindleEdits[i], edit_text_of(bound_ ? bound_->GetSpindle(i) : 0.0)), i + 1, 5);
        // Qt emits clicked for the user's clicks but not for setChecked(), so the constructor has
        // to call enableRows() itself at its end.
        connect(count_[i], &QRadioButton::clicked, this, [this] { enableRows(); });
    }
    count_[index]->setChecked(true);
    box->addLayout(rows);
    add_ok_cancel(this, box);
    connect(lines_, &QCheckBox::clicked, this, [this] { enableRows(); });
    // Connected after the fields are filled, so filling them does not recompute. The result field
    // 1109 is not in the list, so writing to it cannot start another round.
    for (int id : {1079, 1081, 1082, 1083})
        connect(dlg_ctl<QLineEdit>(this, id), &QLineEdit::textChanged, this, [this] { recomputeMax(); });
    enableRows();
}

// The checked radio gives the number of passes n, and the rows below n can be edited: radio 3
// opens rows 0 to 2 and greys row 3. With the boundary lines off n is 0 and everything is greyed,
// but the checked radio and the typed values stay for when the lines are switched on again.
void CMultiPlateDlg::enableRows() {
    const bool on = lines_->isChecked();
    int n = 0;
    for (int i = 0; i < 4; ++i)
        if (count_[i]->isChecked()) n = i + 1;
    if (!on) n = 0;
    for (int i = 0; i < 4; ++i) {
        count_[i]->setEnabled(on);
        for (const int* ids : {kPauseChecks, kDepthEdits, kFeedEdits, kPlungeEdits, kSpindleEdits})
            findChild<QWidget*>(QString::number(ids[i]))->setEnabled(n >= i + 1);
    }
}

void CMultiPlateDlg::recomputeMax() {
    // Text that is not a number counts as 0, so a half-typed value gives a passing result instead
    // of an error; accept() does the real checking.
    auto typed = [this](int id) { return dlg_ctl<QLineEdit>(this, id)->text().trimmed().toDouble(); };
    // The arguments run x, y, width, height, which is not the order of the ids.
    const int max = plate_layout.FillMulti(0, typed(1082), typed(1083), typed(1081), typed(1079));
    dlg_ctl<QLineEdit>(this, 1109)->setText(QString::number(std::max(0, max)));
}

// A refused field returns before QDialog::accept(), which keeps the dialog open and leaves the
// layout and the table as they were.
void CMultiPlateDlg::accept() {
    int copies = 0;
    double w = 0, h = 0, bx = 0, by = 0;
    if (!ddv_int(dlg_ctl<QLineEdit>(this, 1080), 1, 99999, &copies)) return;
    if (!ddv_double(dlg_ctl<QLineEdit>(this, 1081), 0.0001, 1000000, &w) ||
        !ddv_double(dlg_ctl<QLineEdit>(this, 1079), 0.0001, 1000000, &h))
        return;
    if (!ddx_double(dlg_ctl<QLineEdit>(this, 1082), &bx) || !ddx_double(dlg_ctl<QLineEdit>(this, 1083), &by)) return;
    // One line per pass, holding depth, XY feed, plunge feed and spindle in the order SetPass()
    // takes them. Greyed rows are read as well, so their values are not lost.
    double pass[4][4];
    for (int i = 0; i < 4; ++i) {
        const int* ids[4] = {kDepthEdits, kFeedEdits, kPlungeEdits, kSpindleEdits};
        for (int k = 0; k < 4; ++k)
            if (!ddx_double(dlg_ctl<QLineEdit>(this, ids[k][i]), &pass[i][k])) return;
    }
    PlateLayout& pl = plate_layout;
    pl.copies = copies;
    pl.area_w = w;
    pl.area_h = h;
    pl.area_x = bx;
    pl.area_y = by;
    pl.multi_selected = dlg_ctl<QRadioButton>(this, 1085)->isChecked() ? 1 : 0;
    pl.bound_lines_cfg = lines_->isChecked() ? 1 : 0;
    pl.bound_lines = pl.bound_lines_cfg;
    if (bound_) {
        int n = 1;
        for (int i = 0; i < 4; ++i)
            if (count_[i]->isChecked()) n = i + 1;
        // The count says how many passes are in use, yet all four are handed to the table, so the
        // rows beyond it keep their numbers for the next time.
        bound_->SetCount(n);
        for (int i = 0; i < 4; ++i)
            bound_->SetPass(i, dlg_ctl<QCheckBox>(this, kPauseChecks[i])->isChecked() ? 1 : 0, pass[i][0], pass[i][1],
                            pass[i][2], pass[i][3]);
    }
    QDialog::accept();
}

// ---- long plate (346) ---------------------------------------------------------

CLongPlateDlg::CLongPlateDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("346");
    setWindowTitle(u8("長版輸出"));
    auto* box = new QVBoxLayout(this);
    // The ids 1087 to 1090 also occur in the multi-plate dialog with other meanings, so a lookup
    // must start from the dialog that owns the control.
    auto* prompt_check = named(new QCheckBox(u8("長版雕刻提示"), this), 1087);
    prompt_check->setChecked(plate_layout.long_prompt != 0);
    box->addWidget(prompt_check);
    auto* all = named(new QRadioButton(u8("全部版面輸出"), this), 1088);
    auto* sel = named(new QRadioButton(u8("選取版面輸出"), this), 1089);
    (plate_layout.long_selected ? sel : all)->setChecked(true);
    box->addWidget(all);
    box->addWidget(sel);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(u8("長版重疊長度:"), this));
    row->addWidget(edit(this, 1090, edit_text_of(plate_layout.overlap)));
    box->addLayout(row);
    add_ok_cancel(this, box);
}

void CLongPlateDlg::accept() {
    double overlap = 0;
    // Read before anything is stored, so a refused overlap leaves the prompt and plate choice
    // unchanged too.
    if (!ddx_double(dlg_ctl<QLineEdit>(this, 1090), &overlap)) return;
    plate_layout.long_prompt = dlg_ctl<QCheckBox>(this, 1087)->isChecked() ? 1 : 0;
    plate_layout.long_selected = dlg_ctl<QRadioButton>(this, 1089)->isChecked() ? 1 : 0;
    plate_layout.overlap = overlap;
    QDialog::accept();
}

// ---- engraving output settings (343) ------------------------------------------

COutputSettingsDlg::COutputSettingsDlg(int mode_in, int dest_in, const std::string& file_in, CPassTable* reset,
                                       CPassTable* bound, int var_required, QWidget* parent)
    : QDialog(parent), mode(mode_in), dest(dest_in), file(file_in), reset_(reset), bound_(bound),
      var_required_(var_required) {
    setObjectName("343");
    setWindowTitle(u8("雕刻輸出設定"));
    auto* box = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    auto* reset_check = named(new QCheckBox(u8("重設切削參數"), this), 1060);
    reset_check->setChecked(out_reset_cut != 0);
    top->addWidget(reset_check, 0, 0);
    auto* reset_button = named(new QPushButton(u8("重設..."), this), 1075);
    top->addWidget(reset_button, 0, 1);
    auto* first_pause = named(new QCheckBox(u8("第一刀下刀前暫停"), this), 1061);
    first_pause->setChecked(out_first_cut_pause != 0);
    top->addWidget(first_pause, 1, 0);
    box->addLayout(top);

    auto* modes = new QHBoxLayout;
    const char* const mode_caps[3] = {"單版雕刻", "多版雕刻", "長版雕刻"};
    add_radio_row(this, modes, mode_caps, 1069, mode_, [this] { follow(); });
    auto* plate_button = named(new QPushButton(u8("設定..."), this), 1072);
    modes->addWidget(plate_button);
    modes->addWidget(named(new QPushButton(u8("設定雕刻機..."), this), 1073));
    box->addLayout(modes);

    auto* grid = new QGridLayout;
    int r = 0;
    grid->addWidget(named(new QLabel(u8("變數檔名:"), this), 1167), r, 0);
    // Starts empty on every run, so a required variable file has to be named each time.
    grid->addWidget(edit(this, 1078), r, 1);
    auto* var_button = named(new QPushButton(QStringLiteral("..."), this), 1079);
    grid->addWidget(var_button, r++, 2);
    grid->addWidget(new QLabel(u8("變數序號輸出，材料留邊量:"), this), r, 0);
    grid->addWidget(edit(this, 1081, edit_text_of(cfg_material_margin)), r++, 1);
    auto* dests = new QHBoxLayout;
    const char* const dest_caps[3] = {"雕刻機", "邊割邊排", "寫入檔案"};
    add_radio_row(this, dests, dest_caps, 1065, dest_, [this] { follow(); });
    grid->addLayout(dests, r++, 0, 1, 3);
    grid->addWidget(named(new QLabel(u8("檔案名稱:"), this), 1074), r, 0);
    grid->addWidget(edit(this, 1068, QString::fromStdString(file)), r, 1);
    auto* file_button = named(new QPushButton(QStringLiteral("..."), this), 1076);
    grid->addWidget(file_button, r++, 2);
    auto* fixed = named(new QCheckBox(u8("固定路徑"), this), 1171);
    fixed->setChecked(fixed_out_dir_on != 0);
    grid->addWidget(fixed, r, 0);
    grid->addWidget(edit(this, 1170, QString::fromStdString(fixed_out_dir)), r, 1);
    auto* folder_button = named(new QPushButton(QStringLiteral("..."), this), 1174);
    grid->addWidget(folder_button, r++, 2);
    OutputFormRows rows;
    // accept() reads these shared rows back through the ids 1062, 1063 and 1136.
    r = add_output_form_rows(this, grid, r, OutputFormIds{1062, 1063, 1064, 1136}, cfg_io_quality, cfg_divide_len,
                             cfg_io_end_pos, &rows);
    box->addLayout(grid);
    add_ok_cancel(this, box);

    // The radios are set only after the whole form is built, because follow() reads both radio
    // rows and looks up controls throughout it. Values out of range go to the nearest choice: a
    // mode of 5 checks the third, -1 the first.
    mode_[std::clamp(mode, 0, 2)]->setChecked(true);
    dest_[std::clamp(dest, 0, 2)]->setChecked(true);
    if (!var_required_) {
        findChild<QWidget*>("1167")->setEnabled(false);
        var_button->setEnabled(false);
    }
    connect(reset_check, &QCheckBox::toggled, this, [this] { follow(); });
    connect(reset_button, &QPushButton::clicked, this, [this] {
        CResetCutDlg d(reset_, this);
        run_modal(d);
    });
    // The mode is looked at on the click, not when connecting, so the button always opens the
    // dialog of the current choice. Single plate has none, and follow() greys the button for it.
    connect(plate_button, &QPushButton::clicked, this, [this] {
        if (mode_[1]->isChecked()) {
            CMultiPlateDlg d(bound_, this);
            run_modal(d);
        } else if (mode_[2]->isChecked()) {
            CLongPlateDlg d(this);
            run_modal(d);
        }
    });
    connect(fixed, &QCheckBox::clicked, this, [this, folder_button] {
        // Must come first: it enables the folder button, and click() does nothing on a disabled
        // button. Without it, ticking the box with no folder set would not open the folder
        // chooser.
        follow();
        if (dlg_ctl<QCheckBox>(this, 1171)->isChecked() && dlg_ctl<QLineEdit>(this, 1170)->text().isEmpty())
            folder_button->click();
        // Harmless after the chooser has already applied the folder, since moving a file into the
        // same folder twice gives the same path. If the chooser was cancelled the folder is still
        // empty and the file name stays as it is.
        applyFixed();
    });
    connect(folder_button, &QPushButton::clicked, this, [this] {
        auto* folder = dlg_ctl<QLineEdit>(this, 1170);
        const QString d = QFileDialog::getExistingDirectory(this, QString(), folder->text());
        // Qt returns an empty string when the chooser is cancelled, and the old folder is kept.
        if (d.isEmpty()) return;
        folder->setText(d);
        applyFixed();
    });
    connect(file_button, &QPushButton::clicked, this, [this] {
        auto* f = dlg_ctl<QLineEdit>(this, 1068);
        const QString path = QFileDialog::getSaveFileName(this, QString(), f->text(),
                                                          QString::fromUtf8("*.PLT (*.PLT);;所有檔案 (*.*)"));
        if (path.isEmpty()) return;
        f->setText(path);
        // The fixed folder wins over the one just picked: choosing /tmp/a.PLT with the fixed
        // folder /out leaves /out/a.PLT in the field.
        applyFixed();
    });
    connect(var_button, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                          QString::fromUtf8("*.TXT (*.TXT);;所有檔案 (*.*)"));
        if (!path.isEmpty()) dlg_ctl<QLineEdit>(this, 1078)->setText(path);
    });
    // The values set above emit no clicked signal, so the greying and the fixed folder are brought
    // in line with them once here.
    follow();
    applyFixed();
}

// Greys what the current choices do not use: the file fields unless writing to a file, the folder
// button unless the fixed folder is ticked as well, the reset button unless resetting is ticked,
// and the plate button for single plate. It changes no values.
void COutputSettingsDlg::follow() {
    const bool to_file = dest_[2]->isChecked();
    for (int id : {1074, 1068, 1076, 1171, 1170}) findChild<QWidget*>(QString::number(id))->setEnabled(to_file);
    findChild<QWidget*>("1174")->setEnabled(to_file && dlg_ctl<QCheckBox>(this, 1171)->isChecked());
    findChild<QWidget*>("1075")->setEnabled(dlg_ctl<QCheckBox>(this, 1060)->isChecked());
    findChild<QWidget*>("1072")->setEnabled(!mode_[0]->isChecked());
}

// Rewrites the shown file name only while writing to a file with the fixed folder ticked. Typing
// into the folder field does not call it, which is why accept() applies the folder once more.
void COutputSettingsDlg::applyFixed() {
    if (!dest_[2]->isChecked() || !dlg_ctl<QCheckBox>(this, 1171)->isChecked()) return;
    auto* f = dlg_ctl<QLineEdit>(this, 1068);
    const std::string folder = dlg_ctl<QLineEdit>(this, 1170)->text().toStdString();
    f->setText(QString::fromStdString(apply_fixed_folder(f->text().toStdString(), folder)));
}

void COutputSettingsDlg::accept() {
    const std::string var = dlg_ctl<QLineEdit>(this, 1078)->text().trimmed().toStdString();
    // Tested first, so this message comes before any complaint about the numbers; the focus then
    // goes to the button that picks the file.
    if (var_required_ && var.empty()) {
        error_id(4034);
        findChild<QWidget*>("1079")->setFocus();
        return;
    }
    double margin = 0, divide = 0;
    if (!ddv_double(dlg_ctl<QLineEdit>(this, 1081), 0, 999999, &margin)) return;
    // The lower limit keeps the divide length above zero.
    if (!ddv_double(dlg_ctl<QLineEdit>(this, 1063), 0.00001, 99999, &divide)) return;
    const int d = checked_index(dest_, 3), m = checked_index(mode_, 3);
    std::string f = dlg_ctl<QLineEdit>(this, 1068)->text().trimmed().toStdString();
    const bool fixed_on = dlg_ctl<QCheckBox>(this, 1171)->isChecked();
    const std::string folder = dlg_ctl<QLineEdit>(this, 1170)->text().trimmed().toStdString();
    // The file and its folder matter only for destination 2; for the others they are not checked.
    // An empty file name just keeps the dialog open, without a message.
    if (d == 2) {
        if (f.empty()) return;
        if (fixed_on) {
            std::error_code ec;
            // The error code overload does not throw on a folder that can't be examined. An empty
            // or missing folder gives false and is refused here, before a path is built from it.
            if (!std::filesystem::is_directory(folder, ec)) {
                error_id(2024);
                return;
            }
            f = apply_fixed_folder(f, folder);
        }
    }
    // Nothing below can refuse the input any more, so the settings change all together or not at
    // all.
    out_reset_cut = dlg_ctl<QCheckBox>(this, 1060)->isChecked() ? 1 : 0;
    out_first_cut_pause = dlg_ctl<QCheckBox>(this, 1061)->isChecked() ? 1 : 0;
    cfg_material_margin = margin;
    cfg_divide_len = divide;
    cfg_io_quality = dlg_ctl<QComboBox>(this, 1062)->currentIndex();
    cfg_io_end_pos = dlg_ctl<QComboBox>(this, 1136)->currentIndex();
    fixed_out_dir_on = fixed_on ? 1 : 0;
    // Stored even when the fixed folder is off, so it is offered again when the box is ticked
    // later.
    fixed_out_dir = folder;
    // The job's own answers stay in members, from which run_output_settings() copies them to its
    // caller after OK.
    mode = m;
    dest = d;
    file = f;
    var_file = var;
    QDialog::accept();
}

// The mode and destination pointers are read as the starting choices and must be valid. On Cancel
// none of the caller's values are touched.
int run_output_settings(int* mode, int* dest, std::string* path, CPassTable* reset, CPassTable* bound,
                        int var_required, std::string* var_path) {
    char file[260];
    // The proposed file comes from the document's name, or UNTITLE when it has none; what *path
    // holds on entry is not used.
    work_path2(file, doc_name.empty() ? "UNTITLE" : doc_name.c_str(), ".PLT");
    COutputSettingsDlg dlg(*mode, *dest, file, reset, bound, var_required);
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    *mode = dlg.mode;
    *dest = dlg.dest;
    // For the other destinations the caller's path keeps its old value.
    if (dlg.dest == 2) *path = dlg.file;
    // A variable file typed when none is required is dropped, and var_path may then be null.
    if (var_required && var_path) *var_path = dlg.var_file;
    return 1;
}
