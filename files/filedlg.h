// The file dialogs of the File menu: Qt's own (non-native) file dialog with
// the system's additions below its controls.
//
// CPreviewFileDialog opens drawings: check box 1073 "預視圖檔" switches the
// picture of the selected file (static 1074), combo box 1075 lists the
// lines of its remark (label 1072 "檔案說明:").  CRemarkFileDialog saves
// them: edit 1191 (label 1190 "檔案說明:") shows the remark of a selected
// file and takes the remark to store; on closing its lines go to the
// pending remark file "~~rem", which the writer appends to the saved file.
// CPicFileDialog is the plain dialog of the exports.  Filter indexes count
// from 1, as the system numbers them; controls carry their ids as object
// names.
#pragma once

#include <QFileDialog>
#include <QImage>
#include <QStringList>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;

// One filter: its label and the patterns ("*.CLF").
struct FileFilter {
    QString label;
    QStringList patterns;
};
// The Qt name filter of a row; each pattern also in lower case, since the
// file system tells letter cases apart.
QString qt_name_filter(const FileFilter& f);

class CPreviewFileDialog : public QFileDialog {
public:
    CPreviewFileDialog(const QString& title, const QString& folder, const std::vector<FileFilter>& filters,
                       int filter_index, int preview_on, QWidget* parent = nullptr);
    int filterIndex() const;  // 1-based
    int previewOn() const;
    // The selected file as it stands now ("" when none).
    const std::string& currentPath() const { return cur_path_; }
    // The picture as last drawn.
    const QImage& previewImage() const { return canvas_; }
    // How often a selection read a remark and drew (tests).
    int selectionsRead() const { return reads_; }

    // What the dialog does on its signals, callable directly.
    void selectionChanged(const QString& path);
    void filterChanged(int index);
    void previewToggled(bool on);

private:
    void repaintPreview();
    std::vector<FileFilter> filters_;
    QCheckBox* check_ = nullptr;
    QComboBox* combo_ = nullptr;
    QLabel* picture_ = nullptr;
    QImage canvas_;
    std::string cur_path_;
    int kind_ = 0;
    int reads_ = 0;
};

class CRemarkFileDialog : public QFileDialog {
public:
    // remark_allowed: per 1-based filter index, whether that format stores
    // a remark (index 0 unused).
    CRemarkFileDialog(const QString& title, const QString& folder, const std::vector<FileFilter>& filters,
                      int filter_index, std::vector<int> remark_allowed, const QString& proposed,
                      QWidget* parent = nullptr);
    int filterIndex() const;
    QPlainTextEdit* remarkEdit() const { return edit_; }

    void selectionChanged(const QString& path);
    void filterChanged(int index);
    // Closing: the remark lines go to the pending remark file when the
    // chosen format stores one.
    void done(int result) override;

private:
    bool allowed(int index) const;
    std::vector<FileFilter> filters_;
    std::vector<int> remark_allowed_;
    QPlainTextEdit* edit_ = nullptr;
    std::string cur_path_;
};

class CPicFileDialog : public QFileDialog {
public:
    CPicFileDialog(bool open, const QString& title, const QString& folder, const std::vector<FileFilter>& filters,
                   const QString& proposed, QWidget* parent = nullptr);
    void accept() override;
    // The accepted path, "" until one was accepted.
    const std::string& GetChosenPath() const { return chosen_; }

private:
    std::string chosen_;
};

// The folder a file dialog of drawings starts in: the folder the dialogs
// last used (last_used), else the folder of the drawing's own file
// (drawing, empty for a new drawing), else home.  A folder that does not
// exist or lies in a hidden folder (the per-user data folder the program
// starts with) is passed over: a dialog opens where the operator keeps his
// files.
std::string file_dialog_start_folder(const std::string& last_used, const std::string& drawing,
                                     const std::string& home);

// The longest remark text the save dialog takes from a pending remark.
constexpr int REMARK_EDIT_MAX = 2045;
// Lines of a remark as the dialogs show them: at most 80 bytes each.
constexpr int REMARK_SHOWN_LINE = 80;
