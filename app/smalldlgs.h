// Small modal dialogs that other commands run to ask for one setting or one
// text, and three window services:
//   CFKeyHelpDlg    295 the function-key list
//   CClearDlg       285 what "clear" removes (drawing, cut paths)
//   CDimSetDlg      333 the dimension settings
//   CFillColorDlg   332 the fill colour (same as the outline, none, a colour)
//   CLineTypeDlg    330 a line type
//   CLineWidthDlg   331 a line width
//   CTextListDlg    188 lines of text written to a file
//   CInputDlg       191 one line of text
// The caller sets a dialog's values before running it and reads them after
// OK; Cancel leaves the caller's values alone.  Controls carry their ids as
// object names ("1" OK, "2" Cancel).
//
// Texts crossing these functions are the system's Big5 bytes.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QSize>
#include <string>
#include <vector>

#include "app/colordlg.h"
#include "view/cmdids.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;

// --- hooks to dialogs and windows of other modules ---------------------------------
// Null members: the font choice and the cutting parameters are not offered
// (the button does nothing); the status text and the main window are looked
// up among the application's top-level windows.  Wiring, not state: the
// reset between tests leaves them alone.
struct SmallDlgHooks {
    // The font-choice dialog on two catalogue indexes (in and out);
    // allow_folder: the font folder may be changed; mode: its second mode
    // value.  1 after OK.
    int (*choose_fonts)(int* ch_index, int* en_index, int allow_folder, int mode, QWidget* parent) = nullptr;
    // The cutting-parameters dialog; -1 when cancelled.
    int (*cut_param_dialog)() = nullptr;
    // The message pane of the main window (Big5 text).
    void (*status_text)(const char* big5) = nullptr;
    // The main window.
    QWidget* (*main_window)() = nullptr;
};
SmallDlgHooks& small_dlg_hooks();

// --- function keys -----------------------------------------------------------------
class CFKeyHelpDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFKeyHelpDlg(QWidget* parent = nullptr);
    ~CFKeyHelpDlg() override;
    // The text shown beside F1..F12 (UTF-8; empty for F6, F10, F12).
    static const char* KeyText(int n);
};
// 1 while the function-key list is open: the frame swallows command 32809
// (ID_FILE_IMAGE) and its update request then.
int fkey_help_open();
// Command 33514.
void run_fkey_help(QWidget* parent = nullptr);

// --- clear ---------------------------------------------------------------------------
class CClearDlg : public QDialog {
    Q_OBJECT
public:
    explicit CClearDlg(QWidget* parent = nullptr);
    int no_cut_paths = 0;     // set by the caller: 1237 disabled
    int clear_cut_paths = 0;  // 1237 "清除切割路徑"
    int clear_drawing = 0;    // 1236 "清除圖形"
    void InitDialog();
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QCheckBox* drawing_;
    QCheckBox* cuts_;
};

// --- dimension settings ---------------------------------------------------------------
struct DimSetValues {
    double arrow_size = 0.0;
    double text_height = 0.0;
    double ext_offset = 0.0;    // extension-line origin offset
    double above_offset = 0.0;  // offset above the dimension line
    double baseline_inc = 0.0;  // baseline increment
    int len_decimals = 0;
    int ang_decimals = 0;
    int ch_font = 0;            // index into ch_font_catalog
    int en_font = 0;            // index into en_font_catalog
};

class CDimSetDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDimSetDlg(QWidget* parent = nullptr);
    DimSetValues values;
    void InitDialog();
    // Button 3: the font choice.
    void OnChooseFont();
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ShowFontNames();
    bool inited_ = false;
    QLineEdit* edits_[7] = {};
    QLineEdit* ch_name_;
    QLineEdit* en_name_;
};
// Runs the dialog on the values; 1 after OK (values updated), 0 after Cancel.
int run_dim_set_dialog(DimSetValues& v, QWidget* parent = nullptr);
// Command 34030: the dialog on the [Dimension] settings (the fonts by their
// rows in the catalogues, row 0 for a name not there).  OK stores the seven
// numbers and the base names of the chosen fonts and returns 1; Cancel
// changes nothing and returns 2.  Dimensions already made keep their parts.
int cmd_dim_settings(QWidget* parent = nullptr);

// --- fill colour ----------------------------------------------------------------------
class CFillColorDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFillColorDlg(QWidget* parent = nullptr);

    int choice = -1;  // 0 same as the outline, 1 no fill, 2 a colour
    int colour = 0;   // palette number
    std::string number_text;

    void InitDialog();
    // Choosing colour n (the grid, the swatch and the number follow).
    void ChooseColor(int n);
    // A press at a point of the palette area (1079).
    void ClickAt(int x, int y);
    // The number edit (1077) changed.
    void OnNumberEdited(const QString& text);
    PaletteGeom Geom() const;
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool inited_ = false;
    QRadioButton* radios_[3] = {};
    QLineEdit* number_ = nullptr;
    QWidget* area_ = nullptr;
    QWidget* swatch_ = nullptr;
};
// The dialog's choice and colour for a fill value (-2 same as the outline,
// -1 none, else a colour); for -2 and -1 the colour is cur_color, or the
// current layer's colour when cur_color is 255.
void fill_dialog_values(int fill, int* choice, int* colour);
// The fill value of a choice and colour.
int fill_of_dialog(int choice, int colour);
// The colour chosen by the number text: its leading number (0 when none),
// when in 0..253; else -1 (ignored).
int fill_number_choice(const std::string& text);
// Runs the dialog on *fill; 1 after OK (*fill updated), 0 after Cancel.
int run_fill_color_dialog(int* fill, QWidget* parent = nullptr);

// --- line type and line width -----------------------------------------------------------
class CLineTypeDlg : public QDialog {
    Q_OBJECT
public:
    explicit CLineTypeDlg(QWidget* parent = nullptr);
    int line_type = -1;
    void InitDialog();
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool inited_ = false;
    QListWidget* list_;
};
// The selected row after OK (-1 when none), -2 after Cancel.
int run_line_type_dialog(int ltype, QWidget* parent = nullptr);

class CLineWidthDlg : public QDialog {
    Q_OBJECT
public:
    explicit CLineWidthDlg(QWidget* parent = nullptr);
    int width_row = -1;
    void InitDialog();
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool inited_ = false;
    QListWidget* list_;
};
// 1 after OK with a row chosen (*width = the width table's entry of that
// row), 0 otherwise.
int run_line_width_dialog(double* width, QWidget* parent = nullptr);

// --- text list ---------------------------------------------------------------------------
// Writes each line (Big5, at most 200 bytes, never splitting a character)
// followed by CR LF into a new file at path.  The number of lines, 0 for a
// single empty line, -1 when the file cannot be written.
int write_text_list_file(const char* path, const std::vector<std::string>& lines);

class CTextListDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTextListDlg(const char* path, QWidget* parent = nullptr);
    int result_lines = -1;
    QPlainTextEdit* edit() const { return edit_; }
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    std::string path_;
    QPlainTextEdit* edit_;
};
// Runs the dialog: the number of lines written, 0 for a single empty line,
// -1 when cancelled or when the file cannot be created.
int run_text_list_dialog(const char* path, QWidget* parent = nullptr);
// Makes this dialog the one the change-text commands' line source runs.
void install_text_list_source();

// --- one line of text ----------------------------------------------------------------------
class CInputDlg : public QDialog {
    Q_OBJECT
public:
    CInputDlg(const std::string& prompt, const std::string& text, QWidget* parent = nullptr);
    std::string text;  // Big5
    QLineEdit* edit() const { return edit_; }
    void accept() override;

private:
    QLineEdit* edit_;
};
// 1 after OK (the text copied into buf, at most capacity - 1 bytes and a
// zero, never splitting a character), -1 after Cancel.  The edit starts with
// the buffer's text.
int input_text_dialog(const char* prompt, char* buf, int capacity, QWidget* parent = nullptr);
int input_text_dialog_id(int prompt_id, char* buf, int capacity, QWidget* parent = nullptr);

// --- window services -------------------------------------------------------------------------
// The main window's message pane shows the text (Big5).
void set_status_text(const char* text);
// Where a window of the given size goes so that its horizontal centre lies on
// the cursor's x and its top a little above the cursor; left and top at 10
// or more.
QPoint near_cursor_pos(QPoint cursor, QSize size);
void place_near_cursor(QWidget* window);
// Where a window goes to be centred on a rectangle; left and top at 10 or
// more.
QPoint centered_pos(const QRect& on, QSize size);
// Centres the window on the main window's normal-position rectangle; nothing
// without a window or a main window.
void center_on_main_window(QWidget* window);

// The tool button (1130) of the contour-cut dialogs: reads the depth edit
// (1260), runs the cutting parameters and, unless they were cancelled,
// writes z_cut_depth with 4 decimals into the edit when it differs from the
// number read by 0.0001 or more.  Returns the dialog's result.
int contour_tool_button(QLineEdit* depth_edit);
