/*
 * Runs the machine set-up dialog on a private copy of the settings, values_. The constructor
 * builds the widgets, fills them from that copy and connects the signals last. From then on a
 * change of model reloads the shared machine_table and its list, a change of table or alignment
 * recomputes the base point, and a change of port kind swaps the port list. Edits of base or size
 * only renew the warning about material off the table. OK checks the numbers and writes everything
 * back to values_ in one step.
 */
#include "output/machsetup_dlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "outkit/portprinter.h"
#include "platform/ports.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"

// Indexed by pos_mode, not by screen order, which is why the ids do not ascend: mode 1, bottom
// left, is 1018.
const int CMachineSetupDlg::kAlignRadios[5] = {1016, 1018, 1017, 1019, 1020};

namespace {

// Gives the widget its numeric id as object name, so it can be looked up by that id, and returns
// it so that creation and naming fit in one expression.
template <class T>
T* named(T* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

// A current index outside the items selects the first one, so a bad stored setting still shows a
// valid choice.
QComboBox* combo(QWidget* parent, int id, std::initializer_list<const char*> items, int current) {
    auto* c = named(new QComboBox(parent), id);
    for (const char* t : items) c->addItem(QString::fromUtf8(t));
    c->setCurrentIndex(current >= 0 && current < c->count() ? current : 0);
    return c;
}

}  // namespace

// The order matters: widgets first, then values, then connections. Filling the lists while the
// handlers were connected would run recomputeBase and replace the stored base point with a
// computed one. Widgets belong to their Qt parents, so nothing here is deleted by hand.
CMachineSetupDlg::CMachineSetupDlg(const MachineSetup& values, int locked, const std::string& folder, QWidget* parent)
    : QDialog(parent), values_(values), locked_(locked), folder_(folder) {
    setObjectName("342");
    setWindowTitle(QString::fromUtf8("設定雕刻機參數"));
    auto* box = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    box->addLayout(columns);

    // Left: the table, the alignment and the material.
    auto* left = new QVBoxLayout;
    columns->addLayout(left);
    left->addWidget(new QLabel(QString::fromUtf8("工作平台:"), this));
    tables_ = named(new QListWidget(this), 1031);
    left->addWidget(tables_);
    auto* align_box = new QGroupBox(this);
    auto* align_lay = new QGridLayout(align_box);
    const char* align_texts[5] = {"左上角", "左下角", "右上角", "右下角", "中心點"};
    // Grid row and column for each mode, so the four corner buttons sit like the corners of the
    // table, with the centre below them.
    const int align_cell[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}};
    auto* align_group = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        align_[i] = named(new QRadioButton(QString::fromUtf8(align_texts[i]), align_box), kAlignRadios[i]);
        align_group->addButton(align_[i], i);
        align_lay->addWidget(align_[i], align_cell[i][0], align_cell[i][1]);
    }
    left->addWidget(align_box);
    auto* nums = new QGridLayout;
    left->addLayout(nums);
    // Adds one labelled X/Y row and stores its two edits in pair. The ids are passed separately
    // because they follow no pattern: the X offset is 1134 and the Y offset 1133.
    auto add_pair = [&](int row, const char* label, QLineEdit** pair, int idx, int idy) {
        nums->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
        pair[0] = named(new QLineEdit(this), idx);
        pair[1] = named(new QLineEdit(this), idy);
        nums->addWidget(new QLabel("X", this), row, 1);
        nums->addWidget(pair[0], row, 2);
        nums->addWidget(new QLabel("Y", this), row, 3);
        nums->addWidget(pair[1], row, 4);
    };
    add_pair(0, "偏置量:", off_, 1134, 1133);
    add_pair(1, "材料位置: 基準點:", base_, 1021, 1136);
    add_pair(2, "材料大小:", size_, 1022, 1023);
    off_table_ = named(new QLabel(this), 1135);
    off_table_->setWordWrap(true);
    off_table_->setStyleSheet("color: #c00000");
    left->addWidget(off_table_);

    // Right: port, unit, post model and serial settings.
    auto* right = new QGridLayout;
    columns->addLayout(right);
    // r is the next free grid row; it advances with the last widget of a row, so a label and its
    // field share one.
    int r = 0;
    right->addWidget(new QLabel(QString::fromUtf8("通訊埠址:"), this), r, 0);
    kind_combo_ = combo(this, 1025, {"序列埠 RS232", "列印埠 LPT", "USB列印埠", "網路印表機"}, 0);
    right->addWidget(kind_combo_, r++, 1);
    port_combo_ = named(new QComboBox(this), 1033);
    right->addWidget(port_combo_, r++, 1);
    right->addWidget(new QLabel(QString::fromUtf8("使用單位:"), this), r, 0);
    unit_ = combo(this, 1024, {"公厘(MM)", "英寸(INCH)"}, values_.unit);
    right->addWidget(unit_, r++, 1);
    right->addWidget(new QLabel(QString::fromUtf8("後處理器型號:"), this), r++, 0);
    model_list_ = named(new QListWidget(this), 1032);
    right->addWidget(model_list_, r++, 0, 1, 2);
    const char* serial_labels[5] = {"傳輸速率:", "字元長度:", "同位檢查:", "停止位元:", "交談模式:"};
    serial_[0] = named(new QComboBox(this), 1026);
    for (const char* t : kBaudTexts) serial_[0]->addItem(QString::fromLatin1(t));
    serial_[0]->setCurrentIndex(values_.baudrate >= 0 && values_.baudrate < 12 ? values_.baudrate : 0);
    serial_[1] = combo(this, 1027, {"7", "8"}, values_.word_length);
    serial_[2] = combo(this, 1028, {"EVEN", "ODD", "NONE"}, values_.parity);
    serial_[3] = combo(this, 1029, {"1", "2"}, values_.stop_bits);
    serial_[4] = combo(this, 1030, {"XON/XOFF", "HARDWARE", "NONE"}, values_.hand_shake);
    for (int i = 0; i < 5; ++i) {
        right->addWidget(new QLabel(QString::fromUtf8(serial_labels[i]), this), r, 0);
        right->addWidget(serial_[i], r++, 1);
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString::fromUtf8("確定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("2");
    box->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CMachineSetupDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CMachineSetupDlg::reject);

    // The values.
    align_[values_.pos_mode >= 0 && values_.pos_mode < 5 ? values_.pos_mode : 0]->setChecked(true);
    // The base point goes through base_point_text, so accept later reads back the text as rounded
    // there, not the full stored value.
    for (int i = 0; i < 2; ++i) {
        off_[i]->setText(edit_text_of(values_.pos_off[i]));
        base_[i]->setText(QString::fromStdString(base_point_text(values_.pos[i])));
        size_[i]->setText(edit_text_of(values_.size[i]));
    }
    fillTables(values_.table_row);
    // model_ follows the selection while initial_model_ keeps the starting row; accept compares
    // the two to see whether the model was changed.
    initial_model_ = model_ = fill_post_models(models_, folder_);
    for (const PostModel& m : models_.items) model_list_->addItem(qs_big5(m.model));
    if (model_list_->count() > 0) model_list_->setCurrentRow(model_);

    // The port: the printers are listed once; the ports table takes in
    // what was plugged in since, so each port shows what it reaches.
    fill_ports_from_system();
    printers_.Fill();
    int number = 0;
    // Needs the printer list filled above, since a bare printer code is completed by looking up
    // the name in it.
    port_from_stored(values_.port, values_.printer_name, printers_.names.items, &kind_, &number);
    values_.port_numbers[kind_] = number;
    kind_combo_->setCurrentIndex(kind_);
    fillPorts(kind_, number);

    // A locked dialog still lets the material, alignment and table be edited; the serial lists are
    // locked by enableSerial.
    if (locked_) {
        for (QWidget* w : {static_cast<QWidget*>(unit_), static_cast<QWidget*>(model_list_),
                           static_cast<QWidget*>(kind_combo_), static_cast<QWidget*>(port_combo_)})
            w->setEnabled(false);
    }
    enableSerial();

    connect(align_group, &QButtonGroup::idClicked, this, [this](int) { recomputeBase(); });
    connect(tables_, &QListWidget::currentRowChanged, this, [this](int) { recomputeBase(); });
    connect(model_list_, &QListWidget::currentRowChanged, this, [this](int row) { modelChanged(row); });
    connect(kind_combo_, &QComboBox::currentIndexChanged, this, [this](int k) { kindChanged(k); });
    // Typing a size leaves the base point where it is; it moves when an alignment is clicked or
    // the table or model changes.
    for (QLineEdit* e : {base_[0], base_[1], size_[0], size_[1]})
        connect(e, &QLineEdit::textChanged, this, [this] { checkOnTable(); });
    // The texts were set before the connections existed, so the first check has to be made by
    // hand.
    checkOnTable();
}

// Shows or hides the warning for material reaching beyond the selected table. It only informs and
// does not block OK. With no valid table row the text stays empty and the label is hidden.
void CMachineSetupDlg::checkOnTable() {
    const int row = tables_->currentRow();
    QString text;
    if (row >= 0 && row < machine_table.count) {
        auto typed = [](QLineEdit* e) { return e->text().trimmed().toDouble(); };
        const double tw = machine_table.rows[row].width, th = machine_table.rows[row].height;
        const double x0 = typed(base_[0]), y0 = typed(base_[1]);
        const double x1 = x0 + typed(size_[0]), y1 = y0 + typed(size_[1]);
        // The tolerance scales with the table, so rounding at an edge raises no warning: 600 x 400
        // gives 0.0006. A base x of 500 with width 120 ends at 620 and does warn.
        const double e = 1e-6 * std::max({1.0, tw, th});
        // Taking the smaller and larger of both ends keeps the test right while a negative size is
        // being typed.
        if (std::min(x0, x1) < -e || std::min(y0, y1) < -e || std::max(x0, x1) > tw + e || std::max(y0, y1) > th + e) {
            auto num = [](double v) { return QString::number(v, 'f', 2); };
            text = QString::fromUtf8("材料範圍 (%1,%2)-(%3,%4) 不全在工作平台 (0,0)-(%5,%6) 上:平台外的部分無法雕刻,"
                                     "輸出時會先詢問。")
                       .arg(num(std::min(x0, x1)), num(std::min(y0, y1)), num(std::max(x0, x1)),
                            num(std::max(y0, y1)), num(tw), num(th));
        }
    }
    off_table_->setText(text);
    off_table_->setVisible(!text.isEmpty());
}

// Rebuilds the list from machine_table, selecting row or, when that is out of range, the first
// entry.
void CMachineSetupDlg::fillTables(int row) {
    // Clearing and selecting would otherwise emit currentRowChanged and recompute the base point;
    // callers that want this call recomputeBase themselves.
    const QSignalBlocker quiet(tables_);
    tables_->clear();
    for (int i = 0; i < machine_table.count; ++i) tables_->addItem(qs_big5(machine_table.rows[i].name));
    if (row < 0 || row >= tables_->count()) row = 0;
    if (tables_->count() > 0) tables_->setCurrentRow(row);
}

// Refills the port list so that a row's index is the port number, or the queue's position for
// printers. A number outside the list selects row 0.
void CMachineSetupDlg::fillPorts(int kind, int number) {
    port_combo_->clear();
    if (kind == PORT_PRINTER) {
        for (const std::string& n : printers_.names.items) port_combo_->addItem(QString::fromStdString(n));
        // No queue at all: the list says so, as a port that reaches nothing
        // does; the word is never taken as a queue name.
        if (printers_.names.items.empty()) port_combo_->addItem(QString::fromUtf8("無"));
        // The stored printer name wins over number, because a queue's position can change between
        // runs; number serves only when the name is not found.
        const int by_name = printers_.names.FindNoCase(values_.printer_name.c_str());
        number = by_name >= 0 ? by_name : number;
    } else {
        for (int i = 0; i < port_kind_max[kind]; ++i)
            port_combo_->addItem(QString::fromStdString(port_with_target(CPortCode::Format(kind, i))));
    }
    if (port_combo_->count() > 0) port_combo_->setCurrentIndex(number >= 0 && number < port_combo_->count() ? number : 0);
}

void CMachineSetupDlg::enableSerial() {
    for (QComboBox* c : serial_) c->setEnabled(!locked_ && kind_ == PORT_SERIAL);
}

// Puts the material at the checked alignment on the selected table. For a 600 x 400 table and 300
// x 300 material, top left gives base (0, 100). Without a valid table the base point stays and
// only the warning is renewed.
void CMachineSetupDlg::recomputeBase() {
    const int row = tables_->currentRow();
    if (row < 0 || row >= machine_table.count) {
        checkOnTable();
        return;
    }
    int mode = 0;
    for (int i = 0; i < 5; ++i)
        if (align_[i]->isChecked()) mode = i;
    // The material size and offsets as typed (a text that is no number counts 0).
    auto typed = [](QLineEdit* e) { return e->text().trimmed().toDouble(); };
    const double off[2] = {typed(off_[0]), typed(off_[1])};
    double out[2];
    material_base_point(mode, machine_table.rows[row].width, machine_table.rows[row].height, typed(size_[0]),
                        typed(size_[1]), off, out);
    for (int i = 0; i < 2; ++i) base_[i]->setText(QString::fromStdString(base_point_text(out[i])));
    // Setting an edit to the text it already holds emits no textChanged. At bottom left the base
    // stays 0, 0 when the table changes, so the check against the new table needs this call.
    checkOnTable();
}

// The table file is loaded first because fillTables and recomputeBase both read machine_table. The
// old table row is passed on, so the position in the list is kept if the new model has that many
// tables: row 3 of a two-row list becomes 0.
void CMachineSetupDlg::modelChanged(int row) {
    if (row < 0 || row >= models_.GetSize()) return;
    model_ = row;
    std::string table;
    models_.Get(row, nullptr, nullptr, &table);
    load_machine_table(post_model_path(folder_, table));
    fillTables(tables_->currentRow());
    recomputeBase();
}

void CMachineSetupDlg::kindChanged(int kind) {
    if (kind < 0 || kind > 3) return;
    // Must come before kind_ changes and the list is refilled, as the index still belongs to the
    // old kind. Leaving COM at row 2 stores 2 under kind 0, and coming back selects row 2 again.
    values_.port_numbers[kind_] = port_combo_->currentIndex() < 0 ? 0 : port_combo_->currentIndex();
    kind_ = kind;
    enableSerial();
    fillPorts(kind_, values_.port_numbers[kind_]);
}

// Gives the full paths of the model's post and table files. Either output may be null. An unknown
// row returns 0 and writes nothing; an empty path also returns 0, but after the outputs were
// written.
int CMachineSetupDlg::GetPostFiles(int row, std::string* post_file, std::string* table_file) const {
    std::string post, table;
    if (!models_.Get(row, nullptr, nullptr, &table) || !models_.Get(row, &post, nullptr, nullptr)) return 0;
    const std::string p = post_model_path(folder_, post), t = post_model_path(folder_, table);
    if (post_file) *post_file = p;
    if (table_file) *table_file = t;
    return (!p.empty() && !t.empty()) ? 1 : 0;
}

void CMachineSetupDlg::accept() {
    // Work is done on a copy, so a number that fails its check returns with the dialog open and
    // values_ unchanged. The copy also carries over the port numbers kindChanged saved for the
    // other kinds.
    MachineSetup v = values_;
    if (!ddx_double(off_[0], &v.pos_off[0]) || !ddx_double(off_[1], &v.pos_off[1])) return;
    if (!ddx_double(base_[0], &v.pos[0]) || !ddx_double(base_[1], &v.pos[1])) return;
    // The lower limit keeps the size above zero, so material without extent is refused.
    if (!ddv_double(size_[0], 0.0001, 9999.9, &v.size[0]) || !ddv_double(size_[1], 0.0001, 9999.9, &v.size[1]))
        return;
    // A newer copy of the current post table in the model folder replaces it.
    if (!locked_ && model_ == initial_model_) refresh_post_table(folder_);
    v.table_row = tables_->currentRow() < 0 ? 0 : tables_->currentRow();
    for (int i = 0; i < 5; ++i)
        if (align_[i]->isChecked()) v.pos_mode = i;
    v.unit = unit_->currentIndex();
    v.baudrate = serial_[0]->currentIndex();
    v.word_length = serial_[1]->currentIndex();
    v.parity = serial_[2]->currentIndex();
    v.stop_bits = serial_[3]->currentIndex();
    v.hand_shake = serial_[4]->currentIndex();
    const int number = port_combo_->currentIndex() < 0 ? 0 : port_combo_->currentIndex();
    v.port_numbers[kind_] = number;
    // With no queues the list still holds its placeholder at index 0; comparing with the real
    // names, 0 < 0 fails and the previous printer name is kept.
    if (kind_ == PORT_PRINTER && number < printers_.names.GetSize()) v.printer_name = printers_.names.items[number];
    // A printer's code keeps a number the code can hold; its name is what counts.
    v.port = port_to_store(kind_, kind_ == PORT_PRINTER ? std::min(number, port_kind_max[PORT_PRINTER] - 1) : number);
    // Reached only after every check passed; values_ has to be complete before QDialog::accept
    // ends the dialog, since the caller takes the results from it.
    values_ = v;
    QDialog::accept();
}
