// CFontChooseDlg (189): one font of the Chinese and one of the English
// catalogue, each chosen from its list with a live sample glyph.  When the
// caller allows it, another font folder can be chosen: both lists are
// rescanned from it at once; OK initialises every catalogue from the new
// folder and Cancel puts back the catalogues of the folder it opened with.
//
// The sample edits hold the system's texts (Big5, or GB2312 in GB mode):
// the Chinese one at most 2 bytes, the English one 1 byte.  Every control's
// id is its object name.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class CFontListBox;
class QLineEdit;
class QPushButton;
class SymbolCanvas;

class CFontChooseDlg : public QDialog {
public:
    static constexpr int kDialogId = 189;
    static constexpr int kChSampleBytes = 2;
    static constexpr int kEnSampleBytes = 1;

    explicit CFontChooseDlg(QWidget* parent = nullptr);
    ~CFontChooseDlg() override;

    // Set by the caller before DoModal.
    int rescan_mode = 0;  // 1: the font folder may be changed
    int path_locked = 1;  // in rescan mode the folder button is enabled only when 0
    // The chosen rows of the two catalogues: in before DoModal, out after OK.
    int ch_index = -1;
    int en_index = -1;
    // The samples (system text bytes).
    std::string en_sample = "A";
    std::string ch_sample;
    // The font folder shown, and the one the dialog opened with.
    std::string path;
    std::string path_orig;
    // The Chinese code drawn last (-1 none yet).
    int ch_code = -1;

    // Runs the dialog (through the modal seam): 1 after OK, 2 after Cancel.
    int DoModal();
    void InitDialog();
    void accept() override;

    // The actions of the controls (also reached by tests through them).
    void OnChFontSelected(int row);
    void OnEnFontSelected(int row);
    void OnChangeFolder();
    // The code an edit holds: Chinese from its two bytes (a first byte of
    // 160 or less is a single-byte code), English its byte; 0 when empty.
    int ChSampleCode() const;
    int EnSampleCode() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    int DrawChSample(int code);
    int DrawEnSample(int code);
    void OnChSampleEdited(const QString& text);
    void OnEnSampleEdited(const QString& text);
    void FillList(CFontListBox* list, int cat_type, int row);
    void SetEditBytes(QLineEdit* edit, const std::string& bytes);
    void Remember();
    void Restore(const std::string& folder);

    bool inited_ = false;
    bool guard_ = false;  // the dialog's own edit updates
    CFontListBox* ch_list_;
    CFontListBox* en_list_;
    QLineEdit* ch_edit_;
    QLineEdit* en_edit_;
    QLineEdit* path_edit_;
    QPushButton* folder_btn_;
    SymbolCanvas* ch_canvas_;
    SymbolCanvas* en_canvas_;
    QString ch_prev_text_, en_prev_text_;
    // Remembered in rescan mode: the file names of the current and the
    // new-glyph entries of the Chinese, English and symbol catalogues.
    std::string kept_names_[3][2];
};

// The change-font command's run: both indexes in and, after OK, out.
// 1 after OK, -1 after Cancel.
int run_font_choose_dlg(int* ch_index, int* en_index, QWidget* parent = nullptr);
// The font choice of the dimension settings: allow_folder sets the rescan
// mode, lock the folder lock.  1 after OK (indexes written), else 0.
int choose_fonts_dialog(int* ch_index, int* en_index, int allow_folder, int lock, QWidget* parent);

// The folder browser of the folder button, starting at a folder; 1 with the
// chosen folder in *out.  Tests replace it (null: the system's browser).
using FontFolderBrowseFn = int (*)(const std::string& start, std::string* out);
void set_font_choose_browser(FontFolderBrowseFn fn);
// What refills the main window's font lists after the catalogues were
// initialised again (null: nothing).
void set_font_combo_refill(void (*fn)());
// Browses for a font folder through the installed browser (or the
// system's); 1 with the chosen folder in *out.
int browse_font_folder(QWidget* owner, const std::string& start, std::string* out);
// Refills the main window's font lists through the installed refill.
void refill_font_combos();
