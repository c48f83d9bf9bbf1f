/*
 * Shows the dialogs that ask how a drawing is to be plotted and stores the answers in the shared
 * plot settings. run_plot_settings opens the main settings dialog, whose buttons open the range,
 * half-cut and over-cut pages on top of it. Each accept() parses its number fields into locals
 * before it writes a setting, so a refused entry keeps the dialog open and the settings as they
 * were. Range, way, border and file name travel back through members of the main dialog; the rest
 * goes straight to globals. Controls are found again by numeric id, so an id must match where a
 * control is made and where it is read.
 */
#include "output/plotset_dlg.h"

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
#include <cstdio>

#include "core/docstate.h"
#include "core/geom.h"
#include "core/messages.h"
#include "output/outcfg.h"
#include "output/outform.h"
#include "output/plotjob.h"
#include "output/userplot.h"
#include "platform/qt/dlgutil.h"

// Stays null until other code sets it; the plotter setup button tests it first and does nothing
// while it is null.
int (*plot_setup_dialog_runner)() = nullptr;

namespace {

// The scale a : b of the pages: each between 0.00001 and 10^10 where the
// page checks the range; a / b when both exceed 0.000001, else 1.
bool read_scale(QLineEdit* a, QLineEdit* b, bool check_b, double* scale) {
    double va = 1, vb = 1;
    if (!ddv_double(a, 0.00001, 1e10, &va)) return false;
    // Without check_b the second number gets no range check, so a zero or negative one can reach
    // the division guard below, which then gives 1. With valid entries 1 : 2 gives 0.5 and 3 : 1
    // gives 3.
    if (check_b ? !ddv_double(b, 0.00001, 1e10, &vb) : !ddx_double(b, &vb)) return false;
    *scale = (va > 0.000001 && vb > 0.000001) ? va / vb : 1.0;
    return true;
}

}  // namespace

// ---- range pages ------------------------------------------------------------

namespace {

// The controls of one range page. An id of 0 means the page lacks that control: the constructor
// does not build it and accept() leaves its setting alone. The scale, rotate and gap ids are used
// without that test, so they must be non-zero on every page.
struct PageIds {
    const char* title;
    int scale_a, scale_b, reset_origin, rotate, pause, copies, copies_spin, gap, overlap, largest, equal;
    // The limit accept() applies to a typed number of copies. It is wider than the 1 to 999 given
    // to the spin arrows.
    int copies_max;
};
// A page value other than sheet or window falls to the tile table. The tables are static, so the
// returned reference stays valid after the call. Their initializers are positional and must follow
// the field order of PageIds.
const PageIds& page_ids(int page) {
    static const PageIds sheet{"設定整頁輸出", 1140, 1141, 1142, 1143, 0, 1145, 1223, 1147, 0, 0, 0, 999999};
    static const PageIds window{"設定視窗選取輸出", 1149, 1150, 0, 1151, 0, 1153, 1224, 1155, 0, 0, 0, 99999};
    static const PageIds tiles{"分頁輸出設定", 1159, 1161, 1162, 1163, 1144, 0, 0, 1167, 1148, 1165, 1166, 0};
    return page == PLOT_PAGE_SHEET ? sheet : page == PLOT_PAGE_WINDOW ? window : tiles;
}

}  // namespace

// The scale always opens as 1 : 1 and the copies as 1, not at the values last stored, so pressing
// OK on untouched fields sets plot_scale back to 1. Rotation, pause, page size, gap and overlap do
// open at their current settings.
CPlotRangePage::CPlotRangePage(int page, QWidget* parent) : QDialog(parent), page_(page) {
    const PageIds& ids = page_ids(page);
    setObjectName(QString::number(page));
    setWindowTitle(u8(ids.title));
    auto* box = new QVBoxLayout(this);
    auto* scale = new QHBoxLayout;
    scale->addWidget(new QLabel(u8("輸出比例:"), this));
    scale->addWidget(named(new QLineEdit(QStringLiteral("1"), this), ids.scale_a));
    scale->addWidget(new QLabel(QStringLiteral(":"), this));
    scale->addWidget(named(new QLineEdit(QStringLiteral("1"), this), ids.scale_b));
    box->addLayout(scale);
    // Opens unticked whatever plot_place_on_screen holds; accept() then stores the state of the
    // box there.
    if (ids.reset_origin) box->addWidget(add_check(ids.reset_origin, "重設輸出原點", 0));
    box->addWidget(add_check(ids.rotate, "旋轉90度", plot_rotate));
    if (ids.pause) box->addWidget(add_check(ids.pause, "輸出前暫停", plot_tile_pause));
    if (ids.largest) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(u8("每頁大小:"), this));
        auto* group = new QButtonGroup(this);
        auto* largest = named(new QRadioButton(u8("最大範圍"), this), ids.largest);
        auto* equal = named(new QRadioButton(u8("均分每頁"), this), ids.equal);
        group->addButton(largest);
        group->addButton(equal);
        (plot_tile_equal ? equal : largest)->setChecked(true);
        row->addWidget(largest);
        row->addWidget(equal);
        box->addLayout(row);
    }
    auto* grid = new QGridLayout;
    // Counts only the rows really built, so a missing control leaves no hole: the sheet page has
    // copies in row 0 and gap in row 1, the tile page has gap in row 0 and overlap in row 1.
    int row = 0;
    if (ids.copies) {
        grid->addWidget(new QLabel(u8("輸出數量:"), this), row, 0);
        QLineEdit* copies = add_edit(ids.copies, QStringLiteral("1"));
        grid->addWidget(copies, row, 1);
        grid->addWidget(named(new SpinArrows(copies, 1, 999, this), ids.copies_spin), row++, 2);
    }
    grid->addWidget(new QLabel(u8("每頁間距:"), this), row, 0);
    grid->addWidget(add_edit(ids.gap, edit_text_of(cfg_plot_paper_gap)), row++, 1);
    if (ids.overlap) {
        grid->addWidget(new QLabel(u8("重疊長度:"), this), row, 0);
        grid->addWidget(add_edit(ids.overlap, edit_text_of(cfg_plot_panel_overlay)), row++, 1);
    }
    box->addLayout(grid);
    add_ok_cancel(this, box);
}

QLineEdit* CPlotRangePage::add_edit(int id, const QString& text) { return named(new QLineEdit(text, this), id); }

QCheckBox* CPlotRangePage::add_check(int id, const char* caption, int value) {
    auto* c = named(new QCheckBox(u8(caption), this), id);
    c->setChecked(value != 0);
    return c;
}

// The checks run in the order of the fields, and each failure returns before QDialog::accept(),
// which leaves the dialog open.
void CPlotRangePage::accept() {
    const PageIds& ids = page_ids(page_);
    double scale = 1, gap = 0, overlap = 0;
    int copies = 1;
    // Only the tile page leaves its second scale number unchecked.
    if (!read_scale(dlg_ctl<QLineEdit>(this, ids.scale_a), dlg_ctl<QLineEdit>(this, ids.scale_b),
                    page_ != PLOT_PAGE_TILES, &scale))
        return;
    if (ids.copies && !ddv_int(dlg_ctl<QLineEdit>(this, ids.copies), 1, ids.copies_max, &copies)) return;
    if (!ddx_double(dlg_ctl<QLineEdit>(this, ids.gap), &gap)) return;
    if (ids.overlap && !ddx_double(dlg_ctl<QLineEdit>(this, ids.overlap), &overlap)) return;
    // Read ahead of the other boxes because the tile size check below depends on the rotation.
    const int rotate = dlg_ctl<QCheckBox>(this, ids.rotate)->isChecked() ? 1 : 0;
    // An overlap that leaves no tile would never end the tiling.
    if (page_ == PLOT_PAGE_TILES && plot_check_tile_sizes(media_size, cfg_plot_height, gap, overlap, rotate, 0) != 0)
        return;
    // Nothing below can fail, so the settings change together or not at all.
    plot_scale = scale;
    plot_rotate = rotate;
    cfg_plot_paper_gap = gap;
    if (ids.reset_origin) plot_place_on_screen = dlg_ctl<QCheckBox>(this, ids.reset_origin)->isChecked() ? 1 : 0;
    if (ids.copies) plot_copies = copies;
    if (ids.pause) plot_tile_pause = dlg_ctl<QCheckBox>(this, ids.pause)->isChecked() ? 1 : 0;
    // The two size buttons exclude each other, so reading this one is enough: unticked means the
    // largest size.
    if (ids.equal) plot_tile_equal = dlg_ctl<QRadioButton>(this, ids.equal)->isChecked() ? 1 : 0;
    if (ids.overlap) cfg_plot_panel_overlay = overlap;
    QDialog::accept();
}

// ---- half-cut and over-cut ----------------------------------------------------

CHalfCutDlg::CHalfCutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("262");
    setWindowTitle(u8("半切割功能設定"));
    auto* box = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // The captions get ids of their own (9005 to 9008) so that the pressure captions can be greyed
    // together with their fields.
    auto add = [&](int row, const char* caption, int id, const QString& value, int label_id) {
        grid->addWidget(named(new QLabel(u8(caption), this), label_id), row, 0);
        grid->addWidget(named(new QLineEdit(value, this), id), row, 1);
    };
    add(0, "正常切割長度:", 1005, edit_text_of(cfg_normal_cut_length), 9005);
    add(1, "半切割長度:", 1006, edit_text_of(cfg_half_cut_length), 9006);
    add(2, "正常切割刀壓:", 1007, edit_text_of(cfg_normal_cut_pressure), 9007);
    add(3, "半切割刀壓:", 1008, edit_text_of(cfg_half_cut_pressure), 9008);
    box->addLayout(grid);
    auto* lift = named(new QCheckBox(u8("以提刀代替半切割"), this), 1169);
    lift->setChecked(cfg_half_cut_null != 0);
    box->addWidget(lift);
    // A plotter without a force command can only lift the knife.
    const bool force = plot_model >= 10 && !user_text(30).empty();
    // The box is ticked as well as locked: accept() reads its state even when disabled and so
    // stores lifting as the choice. The greyed pressure fields keep their values and are still
    // parsed and stored.
    if (!force) {
        lift->setChecked(true);
        lift->setEnabled(false);
        // The lookup is by QWidget, the common base, because the list mixes edits and labels. The
        // result is used without a null test, so these ids must match those passed to add() above.
        for (int id : {1007, 1008, 9007, 9008}) findChild<QWidget*>(QString::number(id))->setEnabled(false);
    }
    auto* off = named(new QPushButton(u8("關閉半切割功能"), this), 8);
    // Closes with 8, apart from 0 for cancel and 1 for OK, and bypasses accept(), so nothing typed
    // here is stored. The settings dialog answers 8 by unticking its half-cut box.
    connect(off, &QPushButton::clicked, this, [this] { done(8); });
    add_ok_cancel(this, box, off);
}

// The two lengths are read without a range check, while the pressures must be whole numbers from 0
// to 99999. All four are read before the first is stored.
void CHalfCutDlg::accept() {
    double normal = 0, half = 0;
    int np = 0, hp = 0;
    if (!ddx_double(dlg_ctl<QLineEdit>(this, 1005), &normal) || !ddx_double(dlg_ctl<QLineEdit>(this, 1006), &half))
        return;
    if (!ddv_int(dlg_ctl<QLineEdit>(this, 1007), 0, 99999, &np) || !ddv_int(dlg_ctl<QLineEdit>(this, 1008), 0, 99999, &hp))
        return;
    cfg_normal_cut_length = normal;
    cfg_half_cut_length = half;
    cfg_normal_cut_pressure = np;
    cfg_half_cut_pressure = hp;
    cfg_half_cut_null = dlg_ctl<QCheckBox>(this, 1169)->isChecked() ? 1 : 0;
    done(1);
}

// Works like the half-cut dialog: OK stores the values, and the off button closes with 8 and
// stores nothing.
COverCutDlg::COverCutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("263");
    setWindowTitle(u8("過切處理設定"));
    auto* box = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(u8("過切補尾長度:"), this), 0, 0);
    grid->addWidget(named(new QLineEdit(edit_text_of(cfg_over_cut_len_tail), this), 1174), 0, 1);
    grid->addWidget(new QLabel(u8("過切補頭長度:"), this), 1, 0);
    grid->addWidget(named(new QLineEdit(edit_text_of(cfg_over_cut_len_head), this), 1175), 1, 1);
    box->addLayout(grid);
    auto* tail = named(new QCheckBox(u8("未封閉圖形尾端要過切"), this), 1172);
    tail->setChecked(cfg_not_close_over_cut_tail != 0);
    auto* head = named(new QCheckBox(u8("未封閉圖形頭部要過切"), this), 1173);
    head->setChecked(cfg_not_close_over_cut_head != 0);
    box->addWidget(tail);
    box->addWidget(head);
    auto* off = named(new QPushButton(u8("關閉過切功能"), this), 8);
    connect(off, &QPushButton::clicked, this, [this] { done(8); });
    add_ok_cancel(this, box, off);
}

// Both lengths must be read successfully before anything is stored; the two boxes for open shapes
// cannot fail and are read directly.
void COverCutDlg::accept() {
    double tail = 0, head = 0;
    if (!ddx_double(dlg_ctl<QLineEdit>(this, 1174), &tail) || !ddx_double(dlg_ctl<QLineEdit>(this, 1175), &head))
        return;
    cfg_over_cut_len_tail = tail;
    cfg_over_cut_len_head = head;
    cfg_not_close_over_cut_tail = dlg_ctl<QCheckBox>(this, 1172)->isChecked() ? 1 : 0;
    cfg_not_close_over_cut_head = dlg_ctl<QCheckBox>(this, 1173)->isChecked() ? 1 : 0;
    done(1);
}

// ---- the settings dialog ------------------------------------------------------

CPlotSetDlg::CPlotSetDlg(int range_in, int way_in, int border_in, const std::string& path_in, QWidget* parent)
    : QDialog(parent), range(range_in), way(way_in), border(border_in), path(path_in) {
    setObjectName("257");
    setWindowTitle(u8("繪圖切割輸出設定"));
    auto* box = new QVBoxLayout(this);

    auto* ranges = new QHBoxLayout;
    auto* range_group = new QButtonGroup(this);
    // The position in this list is the range value itself: 0 window, 1 whole sheet, 2 tiles, 3
    // fill. Reordering the captions would change what callers receive.
    const char* range_caps[4] = {"視窗選取輸出", "整頁輸出(含多頁)", "分頁輸出", "充滿全圖"};
    for (int i = 0; i < 4; ++i) {
        range_[i] = named(new QRadioButton(u8(range_caps[i]), this), 1018 + i);
        range_group->addButton(range_[i]);
        ranges->addWidget(range_[i]);
        // A change of choice toggles two buttons, so follow() may run twice; it works from the
        // current state only, so that does no harm.
        connect(range_[i], &QRadioButton::toggled, this, [this] { follow(); });
    }
    page_ = named(new QPushButton(u8("設定..."), this), 4);
    ranges->addWidget(page_);
    box->addLayout(ranges);

    auto* ways = new QHBoxLayout;
    // Here too the position is the stored value; follow() and accept() rely on index 2 being the
    // file choice.
    const char* const way_caps[3] = {"繪圖機", "邊割邊排", "寫入檔案"};
    add_radio_row(this, ways, way_caps, 1022, way_, [this] { follow(); });
    box->addLayout(ways);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(u8("檔案名稱:"), this), 0, 0);
    file_ = named(new QLineEdit(QString::fromStdString(path), this), 1138);
    grid->addWidget(file_, 0, 1);
    browse_ = named(new QPushButton(QStringLiteral("..."), this), 1135);
    grid->addWidget(browse_, 0, 2);
    OutputFormRows rows;
    // The rows start at grid row 1, below the file name, and the controls come back through rows
    // so that accept() can read them.
    add_output_form_rows(this, grid, 1, OutputFormIds{1130, 1137, 1195, 1134}, cfg_plot_quality, cfg_divide_len,
                         cfg_plot_end_pos, &rows);
    quality_ = rows.quality;
    divide_ = rows.divide;
    end_pos_ = rows.end_pos;
    box->addLayout(grid);

    sort_ = named(new QCheckBox(u8("輸出排序"), this), 1002);
    sort_->setChecked(cfg_plot_sort != 0);
    box->addWidget(sort_);
    auto* half_row = new QHBoxLayout;
    half_ = named(new QCheckBox(u8("使用半切割功能"), this), 1003);
    half_->setChecked(cfg_half_cut_process != 0);
    half_set_ = named(new QPushButton(u8("半切割功能設定..."), this), 5);
    half_row->addWidget(half_);
    half_row->addWidget(half_set_);
    box->addLayout(half_row);
    auto* over_row = new QHBoxLayout;
    over_ = named(new QCheckBox(u8("作過切處理"), this), 1004);
    over_->setChecked(cfg_over_cut_process != 0);
    over_set_ = named(new QPushButton(u8("過切處理設定..."), this), 6);
    over_row->addWidget(over_);
    over_row->addWidget(over_set_);
    box->addLayout(over_row);
    border_ = named(new QCheckBox(u8("繪出邊框"), this), 1001);
    border_->setChecked(border != 0);
    box->addWidget(border_);
    auto* setup = named(new QPushButton(u8("設定繪圖機..."), this), 3);
    box->addWidget(setup);
    add_ok_cancel(this, box);

    // Must come after all the controls exist: ticking a button calls follow(), which touches the
    // file, half-cut and over-cut controls. The clamp keeps a bad value inside the array, so -1
    // picks the first button and 7 the last.
    range_[std::clamp(range, 0, 3)]->setChecked(true);
    way_[std::clamp(way, 0, 2)]->setChecked(true);
    connect(half_, &QCheckBox::toggled, this, [this] { follow(); });
    connect(over_, &QCheckBox::toggled, this, [this] { follow(); });
    connect(page_, &QPushButton::clicked, this, [this] {
        const int r = checked_range();
        if (r > 2) return;
        // The button order differs from a plain sheet, window, tile order, hence the explicit
        // mapping. The page stores its own settings on OK, so its result is not needed, and those
        // settings remain even if this dialog is then cancelled.
        CPlotRangePage p(r == 0 ? PLOT_PAGE_WINDOW : r == 1 ? PLOT_PAGE_SHEET : PLOT_PAGE_TILES, this);
        run_modal(p);
    });
    connect(half_set_, &QPushButton::clicked, this, [this] {
        CHalfCutDlg d(this);
        // Unticking the box fires toggled, so follow() greys the button as well. The stored
        // half-cut switch changes only when this dialog is accepted.
        if (run_modal(d) == 8) half_->setChecked(false);
    });
    connect(over_set_, &QPushButton::clicked, this, [this] {
        COverCutDlg d(this);
        if (run_modal(d) == 8) over_->setChecked(false);
    });
    connect(browse_, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, QString(), file_->text(),
                                                       QString::fromUtf8("*.PLT (*.PLT);;所有檔案 (*.*)"));
        // The name is empty when the user cancels the file dialog; the earlier name is then kept.
        if (!f.isEmpty()) file_->setText(f);
    });
    connect(setup, &QPushButton::clicked, this, [] {
        if (plot_setup_dialog_runner) plot_setup_dialog_runner();
    });
    follow();
}

int CPlotSetDlg::checked_range() const { return checked_index(range_, 4); }

// Derives each enabled state afresh from the current choices, so it can be called at any time once
// the controls exist. Disabling a control does not clear it.
void CPlotSetDlg::follow() {
    page_->setEnabled(checked_range() != 3);
    const bool file = way_[2]->isChecked();
    file_->setEnabled(file);
    browse_->setEnabled(file);
    half_set_->setEnabled(half_->isChecked());
    over_set_->setEnabled(over_->isChecked());
}

void CPlotSetDlg::accept() {
    double divide = 0;
    if (!ddv_double(divide_, 0.00001, 100000, &divide)) return;
    const int w = checked_index(way_, 3);
    const QString f = file_->text().trimmed();
    // A file name is required only when writing to a file; for the other ways an empty one is
    // accepted.
    if (w == 2 && f.isEmpty()) {
        file_->setFocus();
        return;
    }
    range = checked_range();
    way = w;
    border = border_->isChecked() ? 1 : 0;
    path = f.toStdString();
    cfg_divide_len = divide;
    // The list index is the stored value, so the order of the entries in these two lists carries
    // meaning.
    cfg_plot_quality = quality_->currentIndex();
    cfg_plot_end_pos = end_pos_->currentIndex();
    cfg_plot_sort = sort_->isChecked() ? 1 : 0;
    cfg_half_cut_process = half_->isChecked() ? 1 : 0;
    cfg_over_cut_process = over_->isChecked() ? 1 : 0;
    QDialog::accept();
}

// Returns 1 on OK and -1 otherwise, in which case the arguments are left unchanged. The file name
// offered comes from the document name, or UNTITLE when there is none, and not from the incoming
// path.
int run_plot_settings(int* range, int* way, int* border, std::string* path) {
    char file[260];
    work_path2(file, doc_name.empty() ? "UNTITLE" : doc_name.c_str(), ".PLT");
    CPlotSetDlg dlg(*range, *way, *border, file);
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    *range = dlg.range;
    *way = dlg.way;
    *border = dlg.border;
    // For the other ways the caller keeps its earlier path, even if the greyed field holds a name.
    if (dlg.way == 2) *path = dlg.path;
    return 1;
}
