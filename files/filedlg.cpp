/*
 * Builds the Qt file dialogs and adds rows to two of them: the open dialog shows a file's remark
 * and preview, the save dialog an editable remark that leaves through a temporary file. A
 * selection signal loads the remark, and cur_path_ keeps the same file from being read twice. The
 * chosen filter, as a 1-based index, decides which of these controls work. Both constructors
 * create their widgets and apply the first filter before connecting signals, because the handlers
 * use those widgets.
 */
#include "files/filedlg.h"

#include <strings.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <cstdio>
#include <filesystem>

#include "files/preview.h"
#include "files/remark.h"
#include "platform/files.h"
#include "platform/qt/dc.h"
#include "platform/qt/qtbase.h"

namespace {

constexpr int kPreviewW = 240;
constexpr int kPreviewH = 180;
constexpr int kPreviewInset = 4;

// The 1-based index of the name filter the dialog shows.
int index_of(const QFileDialog& d, const std::vector<FileFilter>& filters) {
    // The dialog only gives back the filter's text, so it is matched against the text
    // qt_name_filter builds again. Both sides must come from that function; text that matches none
    // counts as filter 1.
    const QString shown = d.selectedNameFilter().trimmed();
    for (size_t i = 0; i < filters.size(); ++i)
        if (qt_name_filter(filters[i]).trimmed() == shown) return static_cast<int>(i) + 1;
    return 1;
}

void setup(QFileDialog& d, const QString& title, const QString& folder, const std::vector<FileFilter>& filters,
           int index) {
    // Qt's own dialog is required: a native one has no widget layout for add_row to extend.
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    d.setWindowTitle(title);
    if (!folder.isEmpty()) d.setDirectory(folder);
    QStringList names;
    for (const FileFilter& f : filters) names << qt_name_filter(f);
    d.setNameFilters(names);
    // An index outside 1 to the number of filters leaves Qt's own choice standing.
    if (index >= 1 && index <= names.size()) d.selectNameFilter(names[index - 1]);
}

// A row below the dialog's own controls.
void add_row(QFileDialog& d, QWidget* w) {
    auto* grid = qobject_cast<QGridLayout*>(d.layout());
    // rowCount() is the first free row, and the widget spans every column the dialog has.
    if (grid) grid->addWidget(w, grid->rowCount(), 0, 1, grid->columnCount());
}

bool is_wildcard(const QString& s) { return s.contains('*') || s.contains('?'); }

bool same_path(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// A name of the path below its root that starts with a dot ("." and ".."
// aside): the folder is hidden from the operator's file browsing.
bool in_hidden_folder(const std::filesystem::path& p) {
    // One hidden parent is enough: /home/u/.cache/plans counts as hidden because of .cache.
    for (const std::filesystem::path& part : p) {
        const std::string name = part.string();
        if (name.size() > 1 && name[0] == '.' && name != "..") return true;
    }
    return false;
}

// A folder a dialog may open in: it exists and is not hidden.
bool shown_folder(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    // Made absolute first, so that a relative folder is also judged by the folders above it. The
    // error_code overloads make an unreadable path a plain "no" instead of an exception.
    const std::filesystem::path p = std::filesystem::absolute(folder, ec).lexically_normal();
    return !ec && std::filesystem::is_directory(p, ec) && !in_hidden_folder(p);
}

}  // namespace

// Tries the last used folder, then the drawing's folder, then home, which is returned without a
// check. A drawing name without a folder has an empty parent path, which shown_folder turns down.
std::string file_dialog_start_folder(const std::string& last_used, const std::string& drawing,
                                     const std::string& home) {
    if (shown_folder(last_used)) return last_used;
    const std::string own = drawing.empty() ? std::string() : std::filesystem::path(drawing).parent_path().string();
    if (shown_folder(own)) return own;
    return home;
}

QString qt_name_filter(const FileFilter& f) {
    QStringList pats;
    for (const QString& p : f.patterns) {
        pats << p;
        // A pattern *.DXF is listed as "*.DXF *.dxf"; one already in lower case is listed once.
        if (p.toLower() != p) pats << p.toLower();
    }
    return f.label + " (" + pats.join(' ') + ")";
}

// --- open ---------------------------------------------------------------------------------

CPreviewFileDialog::CPreviewFileDialog(const QString& title, const QString& folder,
                                       const std::vector<FileFilter>& filters, int filter_index, int preview_on,
                                       QWidget* parent)
    : QFileDialog(parent), filters_(filters) {
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setup(*this, title, folder, filters, filter_index);

    auto* box = new QWidget(this);
    auto* row = new QGridLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    check_ = new QCheckBox(QString::fromUtf8("預視圖檔"), box);
    check_->setObjectName("1073");
    check_->setChecked(preview_on != 0);
    auto* label = new QLabel(QString::fromUtf8("檔案說明:"), box);
    label->setObjectName("1072");
    combo_ = new QComboBox(box);
    combo_->setObjectName("1075");
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picture_ = new QLabel(box);
    picture_->setObjectName("1074");
    picture_->setFixedSize(kPreviewW, kPreviewH);
    picture_->setFrameShape(QFrame::Box);
    row->addWidget(check_, 0, 0);
    row->addWidget(label, 1, 0);
    row->addWidget(combo_, 1, 1);
    row->addWidget(picture_, 0, 2, 2, 1);
    row->setColumnStretch(1, 1);
    add_row(*this, box);

    canvas_ = QImage(kPreviewW, kPreviewH, QImage::Format_RGB32);
    // The filter was selected in setup, before any signal was connected, so its effects are
    // applied by hand here. This has to precede repaintPreview, which draws according to kind_.
    filterChanged(filterIndex());
    repaintPreview();

    connect(this, &QFileDialog::currentChanged, this, [this](const QString& p) { selectionChanged(p); });
    connect(this, &QFileDialog::filterSelected, this, [this](const QString&) { filterChanged(filterIndex()); });
    connect(check_, &QCheckBox::toggled, this, [this](bool on) { previewToggled(on); });
}

int CPreviewFileDialog::filterIndex() const { return index_of(*this, filters_); }
int CPreviewFileDialog::previewOn() const { return check_->isChecked() ? 1 : 0; }

void CPreviewFileDialog::filterChanged(int index) {
    // Filters come in pairs of one kind: indexes 1 and 2 give kind 0, 3 and 4 give kind 1. The
    // combo is enabled for kind 0 alone, the kind whose remark selectionChanged reads.
    kind_ = (index - 1) / 2;
    combo_->setEnabled(index == 1 || index == 2);
}

void CPreviewFileDialog::selectionChanged(const QString& path) {
    // A pattern is not a file; forgetting the path lets the same file be read again when it is
    // next selected.
    if (is_wildcard(path)) {
        combo_->clear();
        cur_path_.clear();
        return;
    }
    const std::string p = path.toStdString();
    // Folders and missing files leave the last file's remark and preview in place.
    if (same_path(p, cur_path_) || !is_regular_file_path(p)) return;
    combo_->clear();
    cur_path_ = p;
    ++reads_;
    if (kind_ == 0) {
        for (const std::string& line : read_file_remark(p.c_str(), REMARK_SHOWN_LINE)) combo_->addItem(qs_big5(line));
        if (combo_->count() > 0) combo_->setCurrentIndex(0);
    }
    // With the preview off, cur_path_ is still set, so ticking the box later draws this file.
    if (previewOn()) repaintPreview();
}

// The argument is not needed: the check box already holds its new state when toggled arrives, and
// repaintPreview asks it.
void CPreviewFileDialog::previewToggled(bool) { repaintPreview(); }

void CPreviewFileDialog::repaintPreview() {
    {
        // The inner block ends the Dc's life before canvas_ is copied into the pixmap.
        Dc dc(&canvas_);
        // With the inset of 4 this is the area from (4, 4) to (236, 176).
        const RECT r{kPreviewInset, kPreviewInset, kPreviewW - kPreviewInset, kPreviewH - kPreviewInset};
        if (previewOn() && !cur_path_.empty()) draw_file_preview(kind_, cur_path_.c_str(), &r, &dc);
        else draw_file_preview(kind_, "", &r, &dc);  // clears the rectangle
    }
    picture_->setPixmap(QPixmap::fromImage(canvas_));
}

// --- save ------------------------------------------------------------------------------------

CRemarkFileDialog::CRemarkFileDialog(const QString& title, const QString& folder,
                                     const std::vector<FileFilter>& filters, int filter_index,
                                     std::vector<int> remark_allowed, const QString& proposed, QWidget* parent)
    : QFileDialog(parent), filters_(filters), remark_allowed_(std::move(remark_allowed)) {
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptSave);
    // Keeps Qt's question before an existing file is overwritten.
    setOption(QFileDialog::DontConfirmOverwrite, false);
    setup(*this, title, folder, filters, filter_index);
    if (!proposed.isEmpty()) selectFile(proposed);

    auto* box = new QWidget(this);
    auto* row = new QGridLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QString::fromUtf8("檔案說明:"), box);
    label->setObjectName("1190");
    edit_ = new QPlainTextEdit(box);
    edit_->setObjectName("1191");
    edit_->setFixedHeight(80);
    row->addWidget(label, 0, 0, Qt::AlignTop);
    row->addWidget(edit_, 0, 1);
    row->setColumnStretch(1, 1);
    add_row(*this, box);

    // A pending remark (the one of the drawing being saved) fills the edit,
    // whole lines only, up to the edit's limit; the file is then used up.
    const std::string pending = resolve_path_ci(working_folder(), "~~rem");
    std::string text;
    if (read_file_bytes_max(pending, text, kDataFileMaxBytes, nullptr)) {
        QString shown;
        int total = 0;
        for (const std::string& line : split_remark_lines(text, 160)) {
            // Each line after the first costs two bytes more, the CR LF that done() writes between
            // lines: lines of 10 and 20 bytes count as 32. The first line that does not fit ends
            // the filling, even if a later one would.
            const int add = static_cast<int>(line.size()) + (total > 0 ? 2 : 0);
            if (total + add > REMARK_EDIT_MAX) break;
            if (total > 0) shown += '\n';
            shown += qs_big5(line);
            total += add;
        }
        edit_->setPlainText(shown);
        // Removed once shown, so that the next save dialog does not offer this remark for another
        // drawing.
        std::remove(pending.c_str());
        remark_temp_path(2, nullptr);
    }
    filterChanged(filterIndex());

    connect(this, &QFileDialog::currentChanged, this, [this](const QString& p) { selectionChanged(p); });
    connect(this, &QFileDialog::filterSelected, this, [this](const QString&) { filterChanged(filterIndex()); });
}

int CRemarkFileDialog::filterIndex() const { return index_of(*this, filters_); }

// The 1-based filter index is used as it is, so filter 1 reads element 1 and the list needs an
// element 0 in front. A filter past the end of the list takes no remark.
bool CRemarkFileDialog::allowed(int index) const {
    return index >= 0 && index < static_cast<int>(remark_allowed_.size()) && remark_allowed_[index] != 0;
}

// Disabling keeps the text, so switching back to a filter with remarks brings it back for editing;
// done() tests the filter again and does not write text from a disabled edit.
void CRemarkFileDialog::filterChanged(int index) { edit_->setEnabled(allowed(index)); }

void CRemarkFileDialog::selectionChanged(const QString& path) {
    if (!allowed(filterIndex())) return;
    if (is_wildcard(path)) {
        cur_path_.clear();
        return;
    }
    const std::string p = path.toStdString();
    if (!is_regular_file_path(p) || same_path(p, cur_path_)) return;
    cur_path_ = p;
    // Picking an existing file replaces whatever was typed with that file's remark, or with
    // nothing when it has none.
    edit_->clear();
    QStringList lines;
    for (const std::string& line : read_file_remark(p.c_str(), REMARK_SHOWN_LINE)) lines << qs_big5(line);
    if (!lines.isEmpty()) edit_->setPlainText(lines.join('\n'));
}

// QDialog passes both accepting and rejecting through here, and the result is not looked at before
// the remark is stored. The temporary file is settled before the base call, so it is ready when
// the dialog reports that it has finished.
void CRemarkFileDialog::done(int result) {
    if (allowed(filterIndex())) {
        char temp[260];
        remark_temp_path(1, temp);
        const QString text = edit_->toPlainText();
        if (text.isEmpty()) {
            // Without this, a remark left by an earlier save would remain in the temporary file.
            std::remove(temp);
        } else {
            std::string out;
            for (const QString& line : text.split('\n')) {
                // An edit line longer than REMARK_SHOWN_LINE becomes several lines in the file,
                // each closed by CR LF.
                for (const std::string& piece : split_remark_lines(big5_of(line), REMARK_SHOWN_LINE)) {
                    out += piece;
                    out += "\r\n";
                }
                if (line.isEmpty()) out += "\r\n";  // an empty line stays one
            }
            atomic_write_file(temp, out);
        }
    }
    QFileDialog::done(result);
}

// --- plain -------------------------------------------------------------------------------------

CPicFileDialog::CPicFileDialog(bool open, const QString& title, const QString& folder,
                               const std::vector<FileFilter>& filters, const QString& proposed, QWidget* parent)
    : QFileDialog(parent) {
    setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setup(*this, title, folder, filters, 1);
    if (!proposed.isEmpty()) selectFile(proposed);
}

void CPicFileDialog::accept() {
    // The base call can return with the dialog still open, for instance after a folder name or a
    // refused overwrite. Hence the test of result() afterwards: chosen_ changes only when a file
    // was really accepted.
    QFileDialog::accept();
    const QStringList files = selectedFiles();
    if (result() == QDialog::Accepted && !files.isEmpty()) chosen_ = files.first().toStdString();
}
