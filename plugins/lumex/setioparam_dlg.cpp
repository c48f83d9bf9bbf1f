/*
 * Builds the parameter dialog in code and reports how it ended. The constructor fills the controls
 * from the given values, and take() reads them back as one all-or-nothing step. Each button ends
 * the dialog with its own code, so loading or saving a file also closes it, and the caller opens a
 * new one to go on. Radio groups and lists work in positions counted from 0, the same numbers the
 * values structure holds.
 */
#include "plugins/lumex/setioparam_dlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <climits>

#include "outkit/ioparam.h"
#include "platform/ports.h"

namespace {

const char* const kCaption = "傳送參數";

// Returns the widget with its own type, so creating, naming and assigning fit in one expression.
template <class W>
W* named(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

// A group box of radio buttons, their ids in order; the group's ids are
// the positions.
QGroupBox* radio_group(QWidget* parent, int label_id, const char* label, std::initializer_list<std::pair<int, const char*>> radios,
                       QButtonGroup** group, bool across = false) {
    auto* box = named(new QGroupBox(QString::fromUtf8(label), parent), label_id);
    // The cast gives both branches of the conditional one common type.
    QBoxLayout* lay = across ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : new QVBoxLayout(box);
    *group = new QButtonGroup(box);
    int pos = 0;
    for (const auto& [id, text] : radios) {
        auto* r = named(new QRadioButton(QString::fromUtf8(text), box), id);
        (*group)->addButton(r, pos++);
        lay->addWidget(r);
    }
    return box;
}

// A position without a button leaves the group as it is; with nothing checked, take() keeps the
// value the dialog was given.
void check(QButtonGroup* g, int pos) {
    if (QAbstractButton* b = g->button(pos)) b->setChecked(true);
}

// Parsing as long long lets the range test see numbers too big for an int: 2147483648 parses but
// is refused. Empty text fails as well, and *out is written only on success.
bool int_of(QLineEdit* e, int* out) {
    bool ok = false;
    const long long v = e->text().trimmed().toLongLong(&ok);
    if (!ok || v < INT_MIN || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

// The order matters: all controls are created first, then filled, then enabled or greyed, and only
// then are the change signals connected, so filling them does not call enableControls() halfway.
CIoParamDlg::CIoParamDlg(const IoDlgValues& values, const std::string& folder, QWidget* parent)
    : QDialog(parent), values_(values), folder_(folder) {
    setObjectName("129");
    setModal(true);
    setWindowTitle(QString::fromUtf8(kCaption));
    auto* grid = new QGridLayout(this);

    grid->addWidget(radio_group(this, 1266, "碼別", {{1267, "ASCII"}, {1268, "EIA"}, {1269, "ISO"}, {1270, "ISO_CR"}},
                                &code_),
                    0, 0, 2, 1);
    auto* lines = new QGridLayout;
    lines->addWidget(named(new QLabel(QString::fromUtf8("通訊埠"), this), 1272), 0, 0);
    port_ = named(new QComboBox(this), 1300);
    // Each port with the device the ports table gives it.
    for (int i = 1; i <= 16; ++i) port_->addItem(QString::fromStdString(port_with_target("COM" + std::to_string(i))));
    lines->addWidget(port_, 0, 1);
    lines->addWidget(named(new QLabel(QString::fromUtf8("傳輸速率"), this), 1276), 1, 0);
    speed_ = named(new QComboBox(this), 1299);
    // Added in table order, so the list position can index io_param_rates directly when the values
    // are stored.
    for (int rate : io_param_rates) speed_->addItem(QString::asprintf("%d", rate));
    lines->addWidget(speed_, 1, 1);
    grid->addLayout(lines, 0, 1);
    grid->addWidget(radio_group(this, 1278, "同位檢查", {{1279, "偶同位"}, {1280, "奇同位"}, {1281, "無"}}, &parity_), 1, 1);
    grid->addWidget(radio_group(this, 1282, "資料位元", {{1283, "7"}, {1284, "8"}}, &word_, true), 2, 0);
    grid->addWidget(radio_group(this, 1285, "停止位元", {{1286, "1"}, {1287, "2"}}, &stop_, true), 2, 1);
    grid->addWidget(
        radio_group(this, 1288, "交握方式", {{1289, "XOn/XOff"}, {1290, "硬體"}, {1291, "無"}}, &handshake_), 3, 0);
    grid->addWidget(radio_group(this, 1292, "傳送對象", {{1293, "控制器"}, {1294, "打孔機"}, {1295, "其他"}}, &target_),
                    3, 1);

    codes_ = named(new QGroupBox(QString::fromUtf8("XOn/XOff 碼"), this), 1296);
    auto* codes = new QGridLayout(codes_);
    for (int i = 0; i < 4; ++i) {
        dc_label_[i] = named(new QLabel(QString::asprintf("DC%d:", i + 1), this), 1000 + i);
        dc_[i] = named(new QLineEdit(this), 1216 + i);
        // Two label and edit pairs per row: i = 3 goes to row 1, with its label in column 2 and
        // its edit in column 3.
        codes->addWidget(dc_label_[i], i / 2, (i % 2) * 2);
        codes->addWidget(dc_[i], i / 2, (i % 2) * 2 + 1);
    }
    grid->addWidget(codes_, 4, 0, 1, 2);

    auto* numbering = new QHBoxLayout;
    numbering_ = named(new QCheckBox(QString::fromUtf8("輸出序號"), this), 1265);
    inc_label_ = named(new QLabel(QString::fromUtf8("序號增量:"), this), 1154);
    increment_ = named(new QLineEdit(this), 1215);
    numbering->addWidget(numbering_);
    numbering->addWidget(inc_label_);
    numbering->addWidget(increment_);
    grid->addLayout(numbering, 5, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    const std::pair<int, const char*> texts[] = {{1, "確定"}, {2, "取消"}, {3, "載入參數..."}, {4, "儲存參數..."}};
    for (const auto& [id, text] : texts) {
        auto* b = named(new QPushButton(QString::fromUtf8(text), this), id);
        // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
        // then take over the Enter key. Only OK keeps that role.
        b->setAutoDefault(id == 1);
        b->setDefault(id == 1);
        buttons->addWidget(b);
        switch (id) {
        case 1:
            connect(b, &QPushButton::clicked, this, [this] {
                // When an edit holds no integer the dialog stays open with the operator's input
                // intact.
                if (take()) done(IODLG_OK);
            });
            break;
        case 2: connect(b, &QPushButton::clicked, this, [this] { done(IODLG_CANCEL); }); break;
        case 3: connect(b, &QPushButton::clicked, this, [this] { chooseFile(false, IODLG_LOAD); }); break;
        default: connect(b, &QPushButton::clicked, this, [this] { chooseFile(true, IODLG_SAVE); }); break;
        }
    }
    grid->addLayout(buttons, 6, 0, 1, 2);

    check(code_, values_.code);
    port_->setCurrentIndex(values_.port);
    speed_->setCurrentIndex(values_.speed);
    check(parity_, values_.parity);
    check(word_, values_.word);
    check(stop_, values_.stop);
    check(handshake_, values_.handshake);
    check(target_, values_.target);
    numbering_->setChecked(values_.numbering != 0);
    increment_->setText(QString::number(values_.increment));
    for (int i = 0; i < 4; ++i) dc_[i]->setText(QString::number(values_.dc[i]));
    // Needed once by hand, because the signals that trigger it later are not connected yet.
    enableControls();
    connect(numbering_, &QCheckBox::toggled, this, [this] { enableControls(); });
    // One change of radio button emits this twice, for the button going off and the one going on.
    // That does no harm, as enableControls() works from the current state and not from the
    // signal's arguments.
    connect(handshake_, &QButtonGroup::idToggled, this, [this] { enableControls(); });
}

void CIoParamDlg::enableControls() {
    const bool label = numbering_->isChecked();
    inc_label_->setEnabled(label);
    increment_->setEnabled(label);
    // Position 0 is XOn/XOff, the one handshake for which the DC codes can be edited.
    const bool software = handshake_->checkedId() == 0;
    codes_->setEnabled(software);
    for (int i = 0; i < 4; ++i) {
        dc_label_[i]->setEnabled(software);
        dc_[i]->setEnabled(software);
    }
}

// QDialog's own reject() would end with 0, the value that stands for no dialog shown; this gives 2
// instead.
void CIoParamDlg::reject() { done(IODLG_CANCEL); }

// Works on a copy and assigns values_ only after all five edits have parsed, so a failure leaves
// the earlier values whole. The edits are checked even while greyed out.
bool CIoParamDlg::take() {
    IoDlgValues v = values_;
    // checkedId() is -1 when no button of the group is checked; the value passed to the dialog
    // then stands.
    v.code = code_->checkedId() < 0 ? values_.code : code_->checkedId();
    v.port = port_->currentIndex() < 0 ? 0 : port_->currentIndex();
    v.speed = speed_->currentIndex() < 0 ? 6 : speed_->currentIndex();
    v.parity = parity_->checkedId() < 0 ? values_.parity : parity_->checkedId();
    v.word = word_->checkedId() < 0 ? values_.word : word_->checkedId();
    v.stop = stop_->checkedId() < 0 ? values_.stop : stop_->checkedId();
    v.handshake = handshake_->checkedId() < 0 ? values_.handshake : handshake_->checkedId();
    v.target = target_->checkedId() < 0 ? values_.target : target_->checkedId();
    v.numbering = numbering_->isChecked() ? 1 : 0;
    QLineEdit* edits[5] = {increment_, dc_[0], dc_[1], dc_[2], dc_[3]};
    int* fields[5] = {&v.increment, &v.dc[0], &v.dc[1], &v.dc[2], &v.dc[3]};
    // Stops at the first bad edit, shows the box, and puts the focus there with its text selected
    // for retyping.
    for (int i = 0; i < 5; ++i) {
        if (!int_of(edits[i], fields[i])) {
            QApplication::beep();
            QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kCaption),
                            QString::fromUtf8("請輸入整數。"), QMessageBox::Ok, this);
            box.setObjectName("io_param_box");
            box.exec();
            edits[i]->setFocus();
            edits[i]->selectAll();
            return false;
        }
    }
    values_ = v;
    return true;
}

// Dismissing the file dialog returns to the parameter dialog with its edits untouched. The file
// dialog starts in folder_ each time, not in the folder last visited.
void CIoParamDlg::chooseFile(bool save, int button) {
    QFileDialog fd(this, QString::fromUtf8(save ? "儲存傳送參數" : "載入傳送參數"),
                   QString::fromStdString(folder_));
    fd.setObjectName(save ? "save_prm" : "load_prm");
    fd.setOption(QFileDialog::DontUseNativeDialog);
    fd.setNameFilters({QString::fromUtf8("傳送參數檔 (*.PRM *.prm)"), QString::fromUtf8("所有檔案 (*)")});
    // A name typed without an extension gets this one: "mill" becomes "mill.PRM".
    fd.setDefaultSuffix("PRM");
    fd.setOption(QFileDialog::ReadOnly, false);
    if (save) {
        fd.setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile accepts a name that does not exist yet, which saving to a new file needs;
        // loading insists on an existing one.
        fd.setFileMode(QFileDialog::AnyFile);
    } else {
        fd.setAcceptMode(QFileDialog::AcceptOpen);
        fd.setFileMode(QFileDialog::ExistingFile);
    }
    if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty()) return;
    // Only saving needs the edited values. A bad number drops the chosen file and keeps the dialog
    // open, while loading skips the check because the edits are about to be replaced.
    if (save && !take()) return;
    // Set before done(), since the caller reads it once exec() has returned.
    chosen_ = fd.selectedFiles().first().toStdString();
    done(button);
}

// Each call builds a new dialog, so nothing carries over except through the arguments. After
// Cancel or a load, the values returned are the ones passed in, and the chosen file is empty
// unless a load or save ended the dialog.
IoDlgEnd run_io_param_dialog(const IoDlgValues& values, const std::string& folder) {
    IoDlgEnd end;
    // Widgets need a QApplication; the cast gives null both when there is no application object
    // and when it is a plain QCoreApplication. set_io_param() treats the resulting button 0 like
    // Cancel.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return end;
    CIoParamDlg dlg(values, folder);
    end.button = dlg.exec();
    end.values = dlg.values();
    end.chosen = dlg.chosen();
    return end;
}

void io_param_box(const std::string& text) {
    // Without a widget application the text is dropped and the caller simply goes on.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kCaption), QString::fromStdString(text), QMessageBox::Ok);
    box.setObjectName("io_param_box");
    box.exec();
}
