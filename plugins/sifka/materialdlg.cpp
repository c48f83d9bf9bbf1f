/*
 * Shows the materials found in one folder next to a thickness field and keeps the operator's
 * choice in name_ and thickness_ for the caller to read once the dialog ends with 1. The
 * constructor builds the widgets, then Fill loads the list and marks the starting entry. Later row
 * changes reach name_ through Chosen, while the thickness text is only parsed on OK. Compiling
 * runs through the message boxes of BoxUi and then fills the list again, so new materials appear
 * at once.
 */
#include "plugins/sifka/materialdlg.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace {

// The compiler's question and errors as message boxes over the dialog.
class BoxUi : public KbfCompileUi {
public:
    explicit BoxUi(QWidget* parent) : parent_(parent) {}
    bool AskReplace(const std::string& text) override {
        QMessageBox box(QMessageBox::Question, sifka_string(11), QString::fromStdString(text),
                        QMessageBox::Ok | QMessageBox::Cancel, parent_);
        // Closing the box or pressing Cancel counts as a refusal.
        return box.exec() == QMessageBox::Ok;
    }
    void Error(const std::string& text) override {
        QMessageBox box(QMessageBox::Critical, sifka_string(5), QString::fromStdString(text), QMessageBox::Ok, parent_);
        box.exec();
    }

private:
    QWidget* parent_;
};

const char* const kTxtFilter = "TXT 文字檔 (*.txt)";

// The thickness as a decimal number, whatever the locale; false when the
// text is none.
bool parse_thickness(const std::string& text, double* v) {
    // Blanks at both ends and one leading plus are dropped first, because from_chars accepts
    // neither.
    const char* b = text.c_str();
    while (*b == ' ') ++b;
    const char* e = b + std::strlen(b);
    while (e > b && e[-1] == ' ') --e;
    if (*b == '+') ++b;
    const auto r = std::from_chars(b, e, *v);
    // The number must reach the end of the text: " +2.5 " gives 2.5, but "2,5" stops at the comma
    // and is refused.
    return r.ec == std::errc() && r.ptr == e && b != e;
}

// Gives the shortest text that reads back as the same double, with a point in any locale, so
// parse_thickness returns an untouched value unchanged. to_chars writes no terminator, hence the
// explicit length.
QString number_text(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

}  // namespace

CMaterialDlg::CMaterialDlg(QWidget* parent, double thickness, const std::string& name,
                           const std::string& program_folder)
    : QDialog(parent), folder_(sifka_material_folder(program_folder)), thickness_(thickness), name_(name) {
    setObjectName("142");
    setWindowTitle(QString::fromUtf8("材料"));
    setModal(true);
    list_ = new QListWidget(this);
    list_->setObjectName("1077");
    list_->setSortingEnabled(true);
    auto* label = new QLabel(QString::fromUtf8("厚度"), this);
    label->setObjectName("1078");
    edit_ = new QLineEdit(number_text(thickness), this);
    edit_->setObjectName("1079");
    auto* ok = new QPushButton(QString::fromUtf8("確定"), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    cancel->setObjectName("2");
    auto* edit_txt = new QPushButton(QString::fromUtf8("編輯 &TXT..."), this);
    edit_txt->setObjectName("3");
    auto* compile = new QPushButton(QString::fromUtf8("編譯 &KBF..."), this);
    compile->setObjectName("4");

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edit_);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {ok, cancel, edit_txt, compile}) buttons->addWidget(b);
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(list_);
    left->addLayout(row);
    // Built on the dialog itself, this becomes its layout and takes ownership of the nested ones;
    // the widgets are children of the dialog and go with it.
    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &CMaterialDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CMaterialDlg::reject);
    connect(edit_txt, &QPushButton::clicked, this, &CMaterialDlg::EditTxt);
    connect(compile, &QPushButton::clicked, this, &CMaterialDlg::CompileKbf);
    // Connected before the first Fill, which is harmless only because Fill blocks the list's
    // signals.
    connect(list_, &QListWidget::currentRowChanged, this, &CMaterialDlg::Chosen);
    Fill(name);
}

void CMaterialDlg::Fill(const std::string& select) {
    // Without the block, clearing and filling would call Chosen and overwrite name_. A saved name
    // whose file is gone therefore stays in name_ until a row is chosen or OK is pressed.
    list_->blockSignals(true);
    list_->clear();
    for (const Material& m : scan_kbf_folder(folder_)) list_->addItem(QString::fromStdString(m.name));
    std::vector<std::string> names;
    // The names are read back from the widget because it sorts its items; an index into the folder
    // scan would point to the wrong row.
    for (int i = 0; i < list_->count(); ++i) names.push_back(list_->item(i)->text().toStdString());
    // An empty name selects nothing.
    const int at = select.empty() ? -1 : find_material_prefix(names, select);
    list_->setCurrentRow(at);
    if (at < 0) list_->clearSelection();
    list_->blockSignals(false);
}

// The material is the text of the selected entry; none selected, none.
void CMaterialDlg::Chosen() {
    QListWidgetItem* item = list_->currentItem();
    // An item can be current without being selected, so both are checked.
    name_ = item && item->isSelected() ? item->text().toStdString() : std::string();
}

// A text that is no number keeps the dialog open and leaves thickness_ as it was.
void CMaterialDlg::accept() {
    double v = 0;
    if (!parse_thickness(edit_->text().toStdString(), &v)) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), QString::fromUtf8("請輸入數字。"), QMessageBox::Ok, this);
        box.exec();
        edit_->setFocus();
        return;
    }
    thickness_ = v;
    // Read again here since deselecting an entry need not change the current row, and then no
    // signal has updated name_.
    Chosen();
    done(1);
}

// Escape and closing the window come here too. DllSifka_Main takes any result other than 1 as a
// cancel.
void CMaterialDlg::reject() { done(2); }

void CMaterialDlg::EditTxt() {
    const QString path =
        QFileDialog::getOpenFileName(this, QString::fromUtf8("編輯"), QString::fromStdString(folder_),
                                     QString::fromUtf8(kTxtFilter), nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) return;
    std::string error, shown = path.toStdString();
    if (!is_regular_file_path(shown) || ::access(shown.c_str(), R_OK) != 0) {
        error = errno == EACCES ? "沒有讀取這個檔案的權限" : "找不到檔案";
    } else if (start_editor(shown, &error) < 0) {
        // When the editor fails to start, the message names the editor's program instead of the
        // source.
        shown = editor_command().front();
    } else {
        return;
    }
    const std::string text = error + "\n       \"" + shown + "\"";
    QMessageBox box(QMessageBox::Critical, sifka_string(5), QString::fromStdString(text), QMessageBox::Ok, this);
    box.exec();
}

void CMaterialDlg::CompileKbf() {
    const QStringList chosen = QFileDialog::getOpenFileNames(this, QString::fromUtf8("編譯"), QString::fromStdString(folder_),
                                                             QString::fromUtf8(kTxtFilter), nullptr, QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty()) return;
    std::vector<std::string> files;
    for (const QString& f : chosen) files.push_back(f.toStdString());
    BoxUi ui(this);
    const CompileBatch b = compile_sources(files, ui);
    // Nothing was compiled, so the list is still right and no closing message is due.
    if (b.compiled == 0) return;
    Fill(b.first_name);
    // Fill kept the list silent, so name_ has to be brought in line with the new selection by
    // hand.
    Chosen();
    QMessageBox box(QMessageBox::Information, QString::fromUtf8("編譯"), QString::fromStdString(b.Summary()), QMessageBox::Ok, this);
    box.exec();
}
