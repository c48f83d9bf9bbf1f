/*
 * Builds a save dialog whose file types double as font classes and which carries an extra
 * display-name field, then runs it and hands back the choices. The position of a file type in the
 * filter list is the class number throughout: it picks the extension, the default suffix and the
 * result. Typing in the name field is clipped as it happens, while the file's base name is checked
 * only on OK. The class chosen is kept for the next run when the dialog succeeds.
 */
#include "text/fontfiledlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <filesystem>

#include "core/fontcat.h"
#include "core/messages.h"
#include "platform/files.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"

namespace {

int g_font_class = 0;  // remembered for the whole run

// Indexed by class together with kTypeStrings; both must keep the same order.
const char* const kExts[3] = {"SYP", "ENP", "CHP"};
constexpr int kTypeStrings[3] = {3013, 3012, 3011};

QString filter_of(int i) { return qs_big5(load_str(kTypeStrings[i])) + QStringLiteral("(*.%1)").arg(kExts[i]); }

}  // namespace

QString clip_display_name(const QString& text) {
    QString out;
    for (const QChar c : text) {
        // Surrogate pairs never reach Big5; they are left out.
        if (c.isSurrogate()) continue;
        const QString next = out + c;
        // The whole prefix is encoded each time, so the limit counts bytes: eight two-byte
        // characters fill 16, and a ninth would make 18 and ends the loop.
        if (big5_of(next).size() > 16) break;
        out = next;
    }
    return out;
}

bool font_file_base_ok(const std::string& path) {
    // Only the last extension is dropped, so "A.B.SYP" counts as "A.B"; the length is in bytes.
    const std::string base = std::filesystem::path(to_native_separators(path)).stem().string();
    return !base.empty() && base.size() <= 9;
}

CFontFileDlg::CFontFileDlg(int font_class, const QString& folder, const QString& title, QWidget* parent)
    : QFileDialog(parent), folder_(folder) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::HideNameFilterDetails, false);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setObjectName(QString::number(kDialogTemplate));
    setWindowTitle(title);
    QStringList filters;
    for (int i = 0; i < 3; ++i) filters << filter_of(i);
    setNameFilters(filters);
    const int cls = font_class >= 0 && font_class < 3 ? font_class : 0;
    selectNameFilter(filters[cls]);
    // The filterSelected handler is not connected yet, so the first suffix is set here.
    setDefaultSuffix(QString::fromLatin1(kExts[cls]));
    connect(this, &QFileDialog::filterSelected, this, [this, filters](const QString& f) {
        const int i = static_cast<int>(filters.indexOf(f));
        if (i >= 0) setDefaultSuffix(QString::fromLatin1(kExts[i]));
    });
    if (!folder_.isEmpty()) {
        setDirectory(folder_);
        // The catalogues list the font folder only: the dialog stays there.
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString& dir) {
            if (QDir(dir) != QDir(folder_)) setDirectory(folder_);
        });
    }
    name_edit_ = new QLineEdit(this);
    name_edit_->setObjectName(QString::number(kNameEdit));
    connect(name_edit_, &QLineEdit::textEdited, name_edit_, [this](const QString& t) {
        const QString clipped = clip_display_name(t);
        // setText does not emit textEdited, so this cannot call itself again.
        if (clipped != t) name_edit_->setText(clipped);
    });
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(QString::fromUtf8("名稱:"), this), row, 0);
        grid->addWidget(name_edit_, row, 1, 1, grid->columnCount() - 1);
    }
}

int CFontFileDlg::fontClass() const {
    const int i = static_cast<int>(nameFilters().indexOf(selectedNameFilter()));
    return i >= 0 ? i : 0;
}

std::string CFontFileDlg::path() const {
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::string() : QFile::encodeName(files.first()).toStdString();
}

// Clipped again because text set through nameEdit() bypasses the textEdited handler.
std::string CFontFileDlg::displayName() const { return big5_of(clip_display_name(name_edit_->text())); }

void CFontFileDlg::accept() {
    const std::string p = path();
    // An empty path or a folder goes to the base class, which handles them itself.
    if (!p.empty() && !QFileInfo(QString::fromStdString(p)).isDir() && !font_file_base_ok(p)) {
        // The base name would not fit the font field of glyph definitions.
        beep_error();
        return;
    }
    QFileDialog::accept();
}

int run_font_file_dialog(std::string* path, int* font_class, std::string* display_name) {
    CFontFileDlg dlg(g_font_class, QString::fromStdString(FontCatalog::GetFontFolder()), qs_big5(cmd_name));
    const int r = run_modal(dlg);
    chdir_program();
    // Both failure returns leave the outputs and the remembered class untouched.
    if (r != QDialog::Accepted) return -1;
    const std::string p = dlg.path();
    if (p.empty()) return -1;
    g_font_class = dlg.fontClass();
    *path = p;
    *font_class = g_font_class;
    *display_name = dlg.displayName();
    return 0;
}
