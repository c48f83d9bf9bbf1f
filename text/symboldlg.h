// The glyph gallery dialogs: CSymbolDlg (391) shows the glyphs of one
// entry of a font catalogue as a scrollable grid of thumbnails with a large
// preview of the current code, the catalogue's fonts in a combo box, a code
// edit with arrows, a hover magnifier and a slider for its size;
// CSymbolInsertDlg (393) adds the arrangement, size and angle settings of
// the symbol border command.
//
// Every control's id is its object name.  The thumbnails and the magnifier
// are drawn into a persistent image of the grid; the pixels under the
// magnifier (or under the slider's size square) are kept in a pixmap and
// put back when it goes.  The magnifier size is the profile's
// Settings/DragPreviewSize, written back when the dialog goes.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/devtypes.h"
#include "text/symgrid.h"

class FontCatalog;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollBar;
class QSlider;

// A static drawn from its own image; mouse input goes to the owner.
class SymbolCanvas : public QWidget {
public:
    SymbolCanvas(int w, int h, QWidget* parent);
    QImage& image() { return image_; }
    std::function<void(QMouseEvent*)> on_press, on_double, on_move;
    std::function<void(QWheelEvent*)> on_wheel;
    std::function<void()> on_leave;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent*) override;

private:
    QImage image_;
};

// Result codes of DoModal.
constexpr int kSymDlgOk = 1;
constexpr int kSymDlgCancel = 2;

class CSymbolDlg : public QDialog {
public:
    static constexpr int kDialogGallery = 391;
    static constexpr int kDialogInsert = 393;
    // The grid shows this many cells across and down.
    static constexpr int kGridColumns = 8;
    static constexpr int kGridRows = 6;

    explicit CSymbolDlg(int dialog_id = kDialogGallery, QWidget* parent = nullptr);
    ~CSymbolDlg() override;

    // The code kind of the grid (SymCodeKind) and its range.
    void SetCodeRange(int kind);
    // The kind of a Chinese font's cells: GB cells in GB mode, else Big5.
    static int ChineseKind();
    // Fills the controls and runs the dialog (through the modal seam):
    // kSymDlgOk or kSymDlgCancel.
    int DoModal();

    // Set by the caller before DoModal; font_index and code read after OK.
    std::string title;  // Big5; replaces the window text when not empty
    int code = 0;       // kinds 0-1 the number, kinds 2-3 the cell index
    int font_index = -1;
    int all_codes = 0;
    int keep_empty = 0;
    FontCatalog* catalog = nullptr;
    QString code_text = QStringLiteral("1");

    // State, read by tests.
    int last_code = 0;
    int range_low = 0, range_high = 254, code_kind = -1;
    const int cell_w = 48, cell_h = 48;
    int mag_w = 144, mag_h = 144;
    int hover_shown = -1, hover_last = -1, hover_pending = -1;
    const SymGridLayout& grid() const { return grid_; }
    // The grid area inside the grid static (inset 4 pixels).
    QRect gridRect() const;
    SymbolCanvas* gridCanvas() const { return grid_canvas_; }
    SymbolCanvas* previewCanvas() const { return preview_canvas_; }
    // The magnifier's rectangle in the grid static while shown.
    QRect magRect() const { return mag_rect_; }
    // The hover delay ran out (the timer's slot).
    void HoverTimeout();
    // One click of the code arrows (-1 up: the next code).
    void SpinCode(int delta);
    // The text the code edit shows for a code, and the code of a text (-1
    // when it has none).
    QString CodeToText(int c) const;
    int TextToCode(const QString& t) const;
    // The caption of the magnifier for a code.
    QString Caption(int c) const;

protected:
    // Builds the common controls; 393 adds its own below them.
    QWidget* settings_box_ = nullptr;
    virtual void InitDialog();
    // The dialog data taken on OK; false keeps the dialog open.
    virtual bool TakeData();
    void accept() override;
    void reject() override;
    bool event(QEvent* e) override;

private:
    void FillFonts();
    void OnFontChanged(int row);
    void OnCodeEdited();
    void SetupScroll();
    void PaintGrid();
    void PaintPreview(int c, bool blank);
    int DrawThumb(class Dc* dc, const RECT& r, int c, int exact);
    int CellCode(int cell) const { return sym_grid_first_code(grid_, range_low) + cell; }
    void OnGridPress(QMouseEvent* e, bool dbl);
    void OnGridMove(int x, int y);
    void OnGridWheel(int delta);
    void HideMag();
    void RestoreSaved();
    void OnSliderMoved(int pos);
    void OnSliderReleased();
    void SetEditText(const QString& t);

    int dialog_id_;
    bool editing_ = false;  // guard against the edit's own updates
    SymGridLayout grid_;
    QComboBox* font_combo_ = nullptr;
    QLineEdit* code_edit_ = nullptr;
    SymbolCanvas* preview_canvas_ = nullptr;
    SymbolCanvas* grid_canvas_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    QSlider* slider_ = nullptr;
    QTimer hover_timer_;
    int hover_x_ = 0, hover_y_ = 0;
    bool hover_busy_ = false;
    QPixmap saved_;        // the pixels under the magnifier or the size square
    QRect saved_rect_;     // where they came from
    QRect mag_rect_;
};

class CSymbolInsertDlg : public CSymbolDlg {
public:
    explicit CSymbolInsertDlg(QWidget* parent = nullptr);

    int arrange = 0;  // 0 single, 1 four corners, 2 middles of the edges
    double slant = 0, rotation = 0;  // degrees
    double height = 1.0;
    int size_given = 0, fixed_ratio = 1;
    double width = 1.0;
    int angle_given = 0;

    // The arrows of the four number edits (-1 up).
    void SpinHeight(int delta);
    void SpinWidth(int delta);
    void SpinSlant(int delta);
    void SpinRotation(int delta);

protected:
    void InitDialog() override;
    bool TakeData() override;

private:
    void ApplyRules();
    void SpinSize(QLineEdit* edit, int delta);
    void SpinAngle(QLineEdit* edit, int delta);

    QComboBox* arrange_combo_ = nullptr;
    QCheckBox* size_check_ = nullptr;
    QCheckBox* ratio_check_ = nullptr;
    QCheckBox* angle_check_ = nullptr;
    QLineEdit* height_edit_ = nullptr;
    QLineEdit* width_edit_ = nullptr;
    QLineEdit* slant_edit_ = nullptr;
    QLineEdit* rotation_edit_ = nullptr;
    QWidget* height_spin_ = nullptr;
    QWidget* width_spin_ = nullptr;
    QWidget* slant_spin_ = nullptr;
    QWidget* rotation_spin_ = nullptr;
};
