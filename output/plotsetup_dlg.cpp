/*
 * Builds and runs two modal dialogs: the plotter set-up (model, port, serial line, unit, speed,
 * plot area) and the output settings (model, speed, pen, pen force). Each constructor fills its
 * controls from the global configuration, and accept() checks the edits before it keeps any
 * result. The set-up dialog's accept() writes the port, serial and unit globals itself, while
 * model, speed and size wait in members until the runner applies them. The output dialog leaves
 * every global to its runner. Both runners return 1 on OK and -1 on Cancel, and pass the dialog's
 * own driver list to take_plotter_choice so that rows and files match.
 */
#include "output/plotsetup_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/docstate.h"
#include "core/messages.h"
#include "outkit/portprinter.h"
#include "output/machsetup.h"
#include "output/outcfg.h"
#include "output/plotlang.h"
#include "output/plotset_dlg.h"
#include "output/userplot.h"
#include "platform/ports.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"
#include "platform/reset.h"
#include "view/workarea.h"

// The pen shown for built-in models; a loaded definition shows user_plotter.start_pen instead.
int plot_pen_no = 1;
// The last chosen position in the port list for each port kind, indexed by the kind.
int plotter_port_numbers[4] = {0, 0, 0, 0};

namespace {

void reset_plotter_setup() {
    plot_pen_no = 1;
    for (int& n : plotter_port_numbers) n = 0;
}
// The variable exists for its initializer, which registers the reset function during static
// initialization.
const bool registered_ = register_reset(&reset_plotter_setup);

QString u8(const char* s) { return QString::fromUtf8(s); }

template <class W>
W* named(W* w, int id) {
    // The id becomes the object name, which findChild can look up later, as COutputPlotterDlg does
    // with "1122".
    w->setObjectName(QString::number(id));
    return w;
}

QComboBox* combo(QWidget* parent, int id, std::initializer_list<const char*> items, int current) {
    auto* c = named(new QComboBox(parent), id);
    for (const char* s : items) c->addItem(u8(s));
    // A stored setting outside the list falls back to the first entry instead of leaving the box
    // without a selection.
    c->setCurrentIndex(current >= 0 && current < c->count() ? current : 0);
    return c;
}

// The built-in models, then the definitions by title.
QListWidget* model_list(QWidget* parent, const std::vector<PlotDriverEntry>& drivers, int current) {
    auto* l = named(new QListWidget(parent), 1111);
    for (int i = 0; i < 10; ++i) l->addItem(QString::fromLatin1(plot_model_names[i]));
    for (const auto& d : drivers) l->addItem(qs_big5(d.title));
    // Rows 0 to 9 are the built-in models, so row 10 is drivers[0]; the rest of the dialog code
    // relies on this offset.
    l->setCurrentRow(plotter_list_selection(plot_model, current));
    return l;
}

void add_ok_cancel(QDialog* d, QBoxLayout* box) {
    auto* buttons = new QDialogButtonBox(d);
    QPushButton* ok = named(buttons->addButton(u8("確定"), QDialogButtonBox::AcceptRole), 1);
    ok->setDefault(true);
    named(buttons->addButton(u8("取消"), QDialogButtonBox::RejectRole), 2);
    box->addWidget(buttons);
    // QDialog::accept is virtual, so this connection reaches the accept() override of the dialog
    // passed in, with its checks.
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
}

// The arrows of a plot-area edit: the value stepped by its size.
QWidget* area_arrows(QWidget* parent, QLineEdit* edit, int id) {
    auto* w = named(new QWidget(parent), id);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    for (int delta : {-1, 1}) {
        // The two buttons take ids derived from the pair's id: 1195 gives 11951 for up and 11952
        // for down.
        auto* b = named(new QToolButton(w), id * 10 + (delta < 0 ? 1 : 2));
        b->setArrowType(delta < 0 ? Qt::UpArrow : Qt::DownArrow);
        row->addWidget(b);
        QObject::connect(b, &QToolButton::clicked, w, [edit, delta] {
            // Text that is not a number reads as 0, from which either arrow leads to the minimum
            // of 0.01.
            const double v = edit->text().trimmed().toDouble();
            edit->setText(QString::asprintf("%.2f", plot_area_step(v, delta)));
        });
    }
    return w;
}

}  // namespace

// ---- plotter set-up (255) -----------------------------------------------------

CPlotterSetupDlg::CPlotterSetupDlg(const std::string& folder, int locked, QWidget* parent)
    : QDialog(parent), locked_(locked) {
    setObjectName("255");
    setWindowTitle(u8("設定繪圖機參數"));
    int current = 0;
    list_plotter_drivers(folder, &drivers_, &current);
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(u8("繪圖切割機型號:"), this));
    models_ = model_list(this, drivers_, current);
    box->addWidget(models_);
    auto* grid = new QGridLayout;
    int r = 0;
    grid->addWidget(new QLabel(u8("通訊埠址:"), this), r, 0);
    kind_ = combo(this, 1127, {"序列埠 RS232", "列印埠 LPT", "USB列印埠", "網路印表機"}, 0);
    grid->addWidget(kind_, r, 1);
    number_ = named(new QComboBox(this), 1130);
    grid->addWidget(number_, r++, 2);
    const char* serial_labels[5] = {"傳輸速率:", "字元長度:", "同位檢查:", "停止位元:", "交談模式:"};
    serial_[0] = named(new QComboBox(this), 1112);
    for (const char* t : kBaudTexts) serial_[0]->addItem(QString::fromLatin1(t));
    serial_[0]->setCurrentIndex(cfg_plot_baudrate >= 0 && cfg_plot_baudrate < 12 ? cfg_plot_baudrate : 0);
    serial_[1] = combo(this, 1122, {"7", "8"}, cfg_plot_word_length);
    serial_[2] = combo(this, 1123, {"EVEN", "ODD", "NONE"}, cfg_plot_parity);
    serial_[3] = combo(this, 1124, {"1", "2"}, cfg_plot_stop_bits);
    serial_[4] = combo(this, 1125, {"XON/XOFF", "HARDWARE", "NONE"}, cfg_plot_hand_shake);
    for (int i = 0; i < 5; ++i) {
        grid->addWidget(new QLabel(u8(serial_labels[i]), this), r, 0);
        grid->addWidget(serial_[i], r++, 1);
    }
    grid->addWidget(new QLabel(u8("使用單位:"), this), r, 0);
    unit_ = combo(this, 1126, {"公厘(MM)", "公分(CM)", "英寸(INCH)"}, plot_unit);
    grid->addWidget(unit_, r++, 1);
    grid->addWidget(new QLabel(u8("繪圖速度:"), this), r, 0);
    speed_ = named(new QLineEdit(edit_text_of(cfg_plot_speed), this), 1128);
    grid->addWidget(speed_, r, 1);
    grid->addWidget(named(new SpinArrows(speed_, 0, 9999, this), 1194), r++, 2);
    grid->addWidget(new QLabel(u8("繪圖區域:"), this), r, 0);
    area_[0] = named(new QLineEdit(QString::asprintf("%.2f", media_size), this), 1129);
    area_[1] = named(new QLineEdit(QString::asprintf("%.2f", cfg_plot_height), this), 1132);
    auto* area = new QHBoxLayout;
    area->addWidget(area_[0]);
    area->addWidget(area_arrows(this, area_[0], 1195));
    area->addWidget(new QLabel(QStringLiteral("X"), this));
    area->addWidget(area_[1]);
    area->addWidget(area_arrows(this, area_[1], 1196));
    grid->addLayout(area, r++, 1, 1, 2);
    box->addLayout(grid);
    add_ok_cancel(this, box);

    // The port: the printers are listed once; the ports table takes in
    // what was plugged in since, so each port shows what it reaches.
    fill_ports_from_system();
    printers_.Fill();
    // numbers_ is a working copy of the positions per kind, so Cancel leaves plotter_port_numbers
    // alone. The stored port then overrides the entry of its own kind.
    for (int i = 0; i < 4; ++i) numbers_[i] = plotter_port_numbers[i];
    int number = 0;
    port_from_stored(cur_port, cfg_plot_printer_name, printers_.names.items, &cur_kind_, &number);
    numbers_[cur_kind_] = number;
    kind_->setCurrentIndex(cur_kind_);
    fillPorts(cur_kind_, number);
    // Locked parameters leave the speed and the plot area editable; the model, port, serial and
    // unit controls are disabled.
    if (locked_)
        for (QWidget* w : std::initializer_list<QWidget*>{models_, kind_, number_, unit_}) w->setEnabled(false);
    for (QComboBox* c : serial_) c->setEnabled(!locked_ && cur_kind_ == PORT_SERIAL);
    // Connected last, so that selecting the initial kind above does not run kindChanged while the
    // port list is still unfilled.
    connect(kind_, &QComboBox::currentIndexChanged, this, [this](int k) { kindChanged(k); });
}

// Rebuilds the port list for one kind and selects an entry. For printers, a queue matching the
// configured name without regard to case takes precedence over the number passed in.
void CPlotterSetupDlg::fillPorts(int kind, int number) {
    number_->clear();
    if (kind == PORT_PRINTER) {
        for (const std::string& n : printers_.names.items) number_->addItem(QString::fromStdString(n));
        // No queue at all: the list says so, as a port that reaches nothing
        // does; the word is never taken as a queue name.
        if (printers_.names.items.empty()) number_->addItem(u8("無"));
        const int by_name = printers_.names.FindNoCase(cfg_plot_printer_name.c_str());
        if (by_name >= 0) number = by_name;
    } else {
        for (int i = 0; i < port_kind_max[kind]; ++i)
            number_->addItem(QString::fromStdString(port_with_target(CPortCode::Format(kind, i))));
    }
    // A position the list no longer has, such as 3 in a list of two ports, selects the first
    // entry.
    if (number_->count() > 0) number_->setCurrentIndex(number >= 0 && number < number_->count() ? number : 0);
}

void CPlotterSetupDlg::kindChanged(int kind) {
    if (kind < 0 || kind > 3) return;
    // The position must be saved under the old kind before cur_kind_ changes and fillPorts clears
    // the list. No selection (-1) is stored as 0, since numbers_ holds list positions.
    numbers_[cur_kind_] = number_->currentIndex() < 0 ? 0 : number_->currentIndex();
    cur_kind_ = kind;
    for (QComboBox* c : serial_) c->setEnabled(!locked_ && cur_kind_ == PORT_SERIAL);
    fillPorts(cur_kind_, numbers_[cur_kind_]);
}

void CPlotterSetupDlg::accept() {
    int sp = 0;
    double w = 0, h = 0;
    // A failed check returns before anything is stored and without calling QDialog::accept(), so
    // the dialog stays open and the configuration is unchanged.
    if (!ddv_int(speed_, 1, 99999, &sp)) return;
    if (!ddv_double(area_[0], 0.0001, 1000000, &w) || !ddv_double(area_[1], 0.0001, 1000000, &h)) return;
    numbers_[cur_kind_] = number_->currentIndex() < 0 ? 0 : number_->currentIndex();
    for (int i = 0; i < 4; ++i) plotter_port_numbers[i] = numbers_[i];
    model_index = models_->currentRow() < 0 ? 0 : models_->currentRow();
    // With locked parameters the port, serial and unit globals keep their values; speed and size
    // are still handed over below.
    if (!locked_) {
        // The test for an empty queue list keeps the placeholder entry from being saved as a
        // printer name.
        if (cur_kind_ == PORT_PRINTER && number_->currentIndex() >= 0 && !printers_.names.items.empty())
            cfg_plot_printer_name = number_->currentText().toStdString();
        port = port_to_store(cur_kind_, numbers_[cur_kind_]);
        cur_port = port;
        cfg_plot_baudrate = serial_[0]->currentIndex();
        cfg_plot_word_length = serial_[1]->currentIndex();
        cfg_plot_parity = serial_[2]->currentIndex();
        cfg_plot_stop_bits = serial_[3]->currentIndex();
        cfg_plot_hand_shake = serial_[4]->currentIndex();
        plot_unit = unit_->currentIndex();
    }
    // These members are read by run_plotter_setup after the dialog closes; it compares the size
    // with the old one before storing it.
    speed = sp;
    width = w;
    height = h;
    QDialog::accept();
}

// ---- output plotter (264) -----------------------------------------------------

COutputPlotterDlg::COutputPlotterDlg(const std::string& folder, QWidget* parent) : QDialog(parent), folder_(folder) {
    setObjectName("264");
    setWindowTitle(u8("輸出設定"));
    int current = 0;
    list_plotter_drivers(folder, &drivers_, &current);
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(u8("繪圖切割機型號:"), this));
    models_ = model_list(this, drivers_, current);
    box->addWidget(models_);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(u8("繪圖速度:"), this), 0, 0);
    speed_ = named(new QLineEdit(edit_text_of(cfg_plot_speed), this), 1180);
    grid->addWidget(speed_, 0, 1);
    grid->addWidget(new QLabel(u8("輸出筆號:"), this), 1, 0);
    // The pen comes from the loaded definition when the model is 10 or above, otherwise from
    // plot_pen_no.
    pen_ = named(new QLineEdit(edit_text_of(plot_model > 9 ? user_plotter.start_pen : plot_pen_no), this), 1129);
    grid->addWidget(pen_, 1, 1);
    force_ = named(new QCheckBox(u8("輸出刀壓"), this), 1181);
    grid->addWidget(force_, 2, 0);
    grid->addWidget(named(new QLabel(u8("刀壓:"), this), 1122), 3, 0);
    pressure_ = named(new QLineEdit(edit_text_of(cfg_normal_cut_pressure), this), 1130);
    grid->addWidget(pressure_, 3, 1);
    box->addLayout(grid);
    add_ok_cancel(this, box);
    // The pen force controls are usable only with a user definition whose text 30 is not empty;
    // otherwise the box also starts unticked.
    const bool supported = plot_model > 9 && !user_text(30).empty();
    force_->setChecked(supported && cfg_plot_output_pen_force);
    // The label has no member of its own, so it is found by its object name and must already exist
    // here.
    for (QWidget* w : {static_cast<QWidget*>(force_), findChild<QWidget*>("1122"), static_cast<QWidget*>(pressure_)})
        w->setEnabled(supported);
    connect(models_, &QListWidget::currentRowChanged, this, [this](int row) { modelChanged(row); });
}

// Adapts the controls to the newly selected row without loading the definition: the force command
// is looked up in the listed file itself. Row 10 is drivers_[0], and the size test guards the
// index. Other rows disable the force controls and put the pen back to 1.
void COutputPlotterDlg::modelChanged(int row) {
    bool supported = false;
    if (row >= 10 && row - 10 < static_cast<int>(drivers_.size())) {
        supported = read_plotter_force_cmd(folder_ + "/" + drivers_[row - 10].file, nullptr) == 1;
    } else {
        pen_->setText(QStringLiteral("1"));
    }
    for (QWidget* w : {static_cast<QWidget*>(force_), findChild<QWidget*>("1122"), static_cast<QWidget*>(pressure_)})
        w->setEnabled(supported);
}

void COutputPlotterDlg::accept() {
    // The numbers go straight into members, but the runner reads them only after the dialog was
    // accepted, so a failed check has no effect outside.
    if (!ddv_int(speed_, 0, 9999, &speed) || !ddv_int(pen_, 0, 9999, &pen) || !ddv_int(pressure_, 0, 99999, &pressure))
        return;
    model_index = models_->currentRow() < 0 ? 0 : models_->currentRow();
    force_on = force_->isChecked() ? 1 : 0;
    QDialog::accept();
}

// ---- runners ---------------------------------------------------------------------

int run_plotter_setup(Dc* dc) {
    const std::string folder = program_dir;
    CPlotterSetupDlg dlg(folder, params_locked, QApplication::activeWindow());
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    // A failed copy is reported and leaves the model as it was; the speed and plot area are still
    // applied.
    if (take_plotter_choice(folder, dlg.drivers(), dlg.model_index) != 0) file_error(2025, "TVIX-PLT.DRV");
    cfg_plot_speed = dlg.speed;
    // The edits show two decimals, so an untouched 1200.004 comes back as 1200.00. The tolerance
    // keeps such rounding from counting as a change and resizing the work frame.
    if (std::fabs(dlg.width - media_size) > 0.01 || std::fabs(dlg.height - cfg_plot_height) > 0.01) {
        media_size = dlg.width;
        cfg_plot_height = dlg.height;
        resize_work_frame(0, 0, dlg.width, dlg.height, dc);
    }
    return 1;
}

int run_output_plotter() {
    const std::string folder = program_dir;
    COutputPlotterDlg dlg(folder, QApplication::activeWindow());
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    cfg_plot_speed = dlg.speed;
    plot_pen_no = dlg.pen;
    if (dlg.model_index > 9) {
        if (take_plotter_choice(folder, dlg.drivers(), dlg.model_index) != 0) file_error(2025, "TVIX-PLT.DRV");
        // Set after take_plotter_choice, which may read the definition again; the pen typed in the
        // dialog has to come after that.
        user_plotter.start_pen = dlg.pen;
        // Force and pressure are stored only for user definitions; choosing a built-in model
        // leaves both settings as they were.
        cfg_plot_output_pen_force = dlg.force_on;
        cfg_normal_cut_pressure = dlg.pressure;
    } else {
        plot_model = dlg.model_index;
    }
    return 1;
}

int plotter_param_dialog(Dc* dc) { return run_plotter_setup(dc); }
