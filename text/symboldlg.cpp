/*
 * Lets the user choose a character code of a font from an edit field, a grid of thumbnails or a
 * font list, with a magnifier over the grid. A choice goes through PaintPreview, which draws the
 * glyph and sets code; the edit field is then brought into line through SetEditText. Drawing goes
 * into the image of a SymbolCanvas, and the canvas only copies it to the screen. InitDialog needs
 * the kind, font and code set beforehand, and accept closes the dialog only if TakeData succeeds.
 * The insert dialog adds size, angle and arrangement settings by overriding InitDialog and
 * TakeData.
 */
#include "text/symboldlg.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/entity.h"
#include "core/fontcat.h"
#include "core/gbswitch.h"
#include "platform/qt/dc.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/profile.h"
#include "platform/qt/qtbase.h"
#include "text/fontfile.h"
#include "text/glyphpreview.h"

namespace {

constexpr int kInset = 4;
// The pointer must rest this long on a cell before the magnifier opens; each move starts the wait
// again.
constexpr int kMagDelayMs = 150;
constexpr int kMagSlack = 10;
constexpr int kPreviewSize = 168;

enum : int {
    IDC_FONT_COMBO = 1315,
    IDC_CODE_EDIT = 1085,
    IDC_CODE_SPIN = 1032,
    IDC_PREVIEW = 1084,
    IDC_GRID = 1086,
    IDC_GRID_SCROLL = 1317,
    IDC_MAG_SLIDER = 1324,
    IDC_ARRANGE = 1316,
    IDC_SIZE_GIVEN = 1321,
    IDC_FIXED_RATIO = 1322,
    IDC_HEIGHT = 1089,
    IDC_HEIGHT_SPIN = 1035,
    IDC_WIDTH = 1087,
    IDC_WIDTH_SPIN = 1036,
    IDC_ANGLE_GIVEN = 1323,
    IDC_SLANT = 1088,
    IDC_SLANT_SPIN = 1033,
    IDC_ROTATION = 1090,
    IDC_ROTATION_SPIN = 1034,
};

// The numeric id becomes the object name, so a control can be looked up by its number.
void name(QWidget* w, int id) { w->setObjectName(QString::number(id)); }

COLORREF pal(const QWidget* w, QPalette::ColorRole role) { return colorref_of(w->palette().color(role)); }

// A raised 3D frame: light top and left, shadow bottom and right.
void frame3d(Dc& dc, const QRect& r, COLORREF light, COLORREF shadow) {
    dc.fillSolidRect(QRect(r.left(), r.top(), r.width(), 1), light);
    dc.fillSolidRect(QRect(r.left(), r.top(), 1, r.height()), light);
    dc.fillSolidRect(QRect(r.left(), r.bottom(), r.width(), 1), shadow);
    dc.fillSolidRect(QRect(r.right(), r.top(), 1, r.height()), shadow);
}

// The right and bottom of a QRect are its last pixels, those of a RECT lie one beyond. A QRect at
// 0 with width 10 has right 9 and gives 10 here.
RECT rect_of(const QRect& r) { return RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }

// The pair of arrows beside an edit; up gives a delta of -1 as the
// operating system's arrows do.
QWidget* make_arrows(QWidget* parent, int id, std::function<void(int)> step) {
    auto* w = new QWidget(parent);
    name(w, id);
    auto* lay = new QVBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* up = new QToolButton(w);
    up->setArrowType(Qt::UpArrow);
    up->setAutoRepeat(true);
    up->setFixedSize(16, 11);
    up->setObjectName("up");
    auto* down = new QToolButton(w);
    down->setArrowType(Qt::DownArrow);
    down->setAutoRepeat(true);
    down->setFixedSize(16, 11);
    down->setObjectName("down");
    lay->addWidget(up);
    lay->addWidget(down);
    // The callers subtract the delta or pass it on, so the -1 of the up arrow raises a value.
    // Auto-repeat sends clicked again and again while the button is held.
    QObject::connect(up, &QToolButton::clicked, w, [step] { step(-1); });
    QObject::connect(down, &QToolButton::clicked, w, [step] { step(1); });
    return w;
}

// The font combo: its dropped list is as wide as the widest name and 20
// pixels, changed only when it is narrower or more than 10 pixels wider.
class FontCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override {
        int widest = 0;
        for (int i = 0; i < count(); ++i) widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)));
        const int want = widest + 20, now = view()->minimumWidth();
        // For names up to 180 pixels wide the list wants 200: a minimum of 195 is raised and one
        // of 211 is lowered, while 205 is left alone.
        if (now < want || now > want + 10) view()->setMinimumWidth(want);
        QComboBox::showPopup();
    }
};

QString number_text(double v, int decimals) {
    char buf[64];
    format_real(buf, sizeof buf, decimals, v);
    return QString::fromLatin1(buf);
}

}  // namespace

// --- SymbolCanvas ---------------------------------------------------------------------------

SymbolCanvas::SymbolCanvas(int w, int h, QWidget* parent)
    : QWidget(parent), image_(w, h, QImage::Format_RGB32) {
    setFixedSize(w, h);
    // Without tracking, Qt reports moves only while a button is down, and the magnifier would not
    // notice a hovering pointer.
    setMouseTracking(true);
    image_.fill(palette().color(QPalette::Window));
}

// Nothing is computed here, so whoever changes the image must call update() for the change to
// show.
void SymbolCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image_);
}
void SymbolCanvas::mousePressEvent(QMouseEvent* e) {
    if (on_press) on_press(e);
}
void SymbolCanvas::mouseDoubleClickEvent(QMouseEvent* e) {
    if (on_double) on_double(e);
}
void SymbolCanvas::mouseMoveEvent(QMouseEvent* e) {
    if (on_move) on_move(e);
}
void SymbolCanvas::wheelEvent(QWheelEvent* e) {
    if (on_wheel) on_wheel(e);
}
void SymbolCanvas::leaveEvent(QEvent*) {
    if (on_leave) on_leave();
}

// --- CSymbolDlg -----------------------------------------------------------------------------

CSymbolDlg::CSymbolDlg(int dialog_id, QWidget* parent) : QDialog(parent), dialog_id_(dialog_id) {
    // The magnifier is square and its size outlives the dialog: it is read here and written back
    // by the destructor, whether the dialog was accepted or cancelled.
    mag_w = mag_h = sym_mag_size(profile_get_int("Settings", "DragPreviewSize", 144));
    hover_timer_.setSingleShot(true);
    connect(&hover_timer_, &QTimer::timeout, this, [this] { HoverTimeout(); });

    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    top->addLayout(row);

    auto* left = new QVBoxLayout;
    row->addLayout(left);
    font_combo_ = new FontCombo(this);
    name(font_combo_, IDC_FONT_COMBO);
    font_combo_->setMaxVisibleItems(7);
    left->addWidget(font_combo_);
    auto* code_row = new QHBoxLayout;
    code_edit_ = new QLineEdit(this);
    name(code_edit_, IDC_CODE_EDIT);
    code_edit_->setMaxLength(6);
    code_row->addWidget(code_edit_);
    code_row->addWidget(make_arrows(this, IDC_CODE_SPIN, [this](int d) { SpinCode(d); }));
    left->addLayout(code_row);
    preview_canvas_ = new SymbolCanvas(kPreviewSize, kPreviewSize, this);
    name(preview_canvas_, IDC_PREVIEW);
    left->addWidget(preview_canvas_);
    left->addWidget(new QLabel(QString::fromUtf8(dialog_id == kDialogInsert ? "預視尺寸:" : "預視視窗尺寸:"), this));
    slider_ = new QSlider(Qt::Horizontal, this);
    name(slider_, IDC_MAG_SLIDER);
    slider_->setRange(0, 100);
    slider_->setTickInterval(10);
    slider_->setTickPosition(QSlider::TicksBelow);
    left->addWidget(slider_);
    left->addStretch(1);

    // The canvas is larger than its cells by the inset on each side; gridRect takes the same inset
    // off again, so the two must change together.
    grid_canvas_ = new SymbolCanvas(kGridColumns * cell_w + 2 * kInset, kGridRows * cell_h + 2 * kInset, this);
    name(grid_canvas_, IDC_GRID);
    row->addWidget(grid_canvas_);
    // The scroll bar stands at the grid's right edge, as high as the grid.
    scroll_ = new QScrollBar(Qt::Vertical, this);
    name(scroll_, IDC_GRID_SCROLL);
    scroll_->setFixedHeight(grid_canvas_->height());
    row->addWidget(scroll_, 0, Qt::AlignTop);
    row->setSpacing(0);

    settings_box_ = new QWidget(this);
    top->addWidget(settings_box_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QString::fromUtf8("確定"), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    cancel->setObjectName("2");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    top->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

    // The activated signal comes from a choice by the user, not from setting the index in code, so
    // filling the list does not count as a font change.
    connect(font_combo_, qOverload<int>(&QComboBox::activated), this, [this](int r) { OnFontChanged(r); });
    // textChanged also fires when code sets the text. SetEditText suppresses the reaction, while
    // OnGridPress sets the text directly because it wants it.
    connect(code_edit_, &QLineEdit::textChanged, this, [this] { OnCodeEdited(); });
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int v) {
        // Nothing is redrawn for a row already shown. Otherwise the magnifier is closed first, as
        // its cell belongs to the old first row.
        if (v == grid_.first_row) return;
        HideMag();
        grid_.first_row = v;
        PaintGrid();
    });
    // While the knob is dragged only a sample square is shown; the new size is taken when it is
    // released.
    connect(slider_, &QSlider::sliderMoved, this, [this](int pos) { OnSliderMoved(pos); });
    connect(slider_, &QSlider::sliderReleased, this, [this] { OnSliderReleased(); });
    connect(slider_, &QSlider::valueChanged, this, [this](int pos) {
        // Keys and clicks on the groove change the size at once.
        if (!slider_->isSliderDown()) mag_w = mag_h = sym_slider_size(pos, cell_w, gridRect().width());
    });
    grid_canvas_->on_press = [this](QMouseEvent* e) { OnGridPress(e, false); };
    grid_canvas_->on_double = [this](QMouseEvent* e) { OnGridPress(e, true); };
    grid_canvas_->on_move = [this](QMouseEvent* e) { OnGridMove(e->position().toPoint().x(), e->position().toPoint().y()); };
    grid_canvas_->on_wheel = [this](QWheelEvent* e) { OnGridWheel(e->angleDelta().y()); };
    grid_canvas_->on_leave = [this] {
        HideMag();
        // Forgetting the last cell lets the magnifier open again on the same cell when the pointer
        // comes back.
        hover_last = hover_pending = -1;
    };
    SetCodeRange(-1);
}

CSymbolDlg::~CSymbolDlg() { profile_write_int("Settings", "DragPreviewSize", mag_w); }

// The kind and its limits are set together because the later range tests rely on range_low
// matching code_kind. Set only one of them and codes would be clamped to the limits of another
// kind.
void CSymbolDlg::SetCodeRange(int kind) {
    code_kind = kind;
    const SymCodeRange r = sym_code_range(kind);
    range_low = r.low;
    range_high = r.high;
}

int CSymbolDlg::ChineseKind() { return gb_big5_switch.IsOn() ? SYM_KIND_GB : SYM_KIND_BIG5; }

QRect CSymbolDlg::gridRect() const {
    return grid_canvas_->rect().adjusted(kInset, kInset, -kInset, -kInset);
}

// --- codes and their texts ------------------------------------------------------------------

QString CSymbolDlg::CodeToText(int c) const {
    // For the two Chinese kinds a code here is a cell number, not a character code. It is turned
    // into the two-byte code, converted from GB when the switch is on, and decoded as Big5 with
    // the high byte first. The other kinds show the number itself.
    if (code_kind != SYM_KIND_BIG5 && code_kind != SYM_KIND_GB) return QString::number(c);
    unsigned v = sym_cell_to_code(code_kind, c);
    if (gb_big5_switch.IsOn()) v = gb_big5_switch.GbToBig5Code(v);
    const char bytes[2] = {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    return qs_big5(std::string_view(bytes, 2));
}

int CSymbolDlg::TextToCode(const QString& t) const {
    if (code_kind != SYM_KIND_BIG5 && code_kind != SYM_KIND_GB) {
        bool ok = false;
        const int v = t.trimmed().toInt(&ok);
        // Text that is no number gives 0, which OnCodeEdited takes as the lowest code. Chinese
        // text that can't be read gives -1 instead, which it ignores.
        return ok ? v : 0;
    }
    const std::string b = big5_of(t);
    // Both bytes of a character are needed, and a lead byte below 0xA1 rules out plain ASCII. The
    // bytes A4 and 40 make 0xA440; further characters in the field have no effect.
    if (b.size() < 2 || static_cast<unsigned char>(b[0]) < 0xA1) return -1;
    unsigned v = static_cast<unsigned>(static_cast<unsigned char>(b[0]) << 8 | static_cast<unsigned char>(b[1]));
    if (gb_big5_switch.IsOn()) v = gb_big5_switch.Big5ToGbCode(v);
    return sym_code_to_cell(code_kind, v);
}

QString CSymbolDlg::Caption(int c) const {
    char buf[32];
    switch (code_kind) {
    case SYM_KIND_SYMBOL: std::snprintf(buf, sizeof buf, "%d", c); return QString::fromLatin1(buf);
    case SYM_KIND_ENGLISH:
        std::snprintf(buf, sizeof buf, "%c(%d)", c, c);
        return QString::fromLatin1(buf);
    case SYM_KIND_BIG5:
    case SYM_KIND_GB: {
        // English code 65 reads "A(65)". For Chinese the hexadecimal number is the code in the
        // font's own set, while the character before it may have been converted for display.
        const unsigned v = sym_cell_to_code(code_kind, c);
        std::snprintf(buf, sizeof buf, "(%4X)", v);
        return CodeToText(c) + QString::fromLatin1(buf);
    }
    default: return QString::number(c);
    }
}

void CSymbolDlg::SetEditText(const QString& t) {
    // setText emits textChanged at once, so the flag has to be up during the call. Otherwise
    // OnCodeEdited would treat the dialog's own text as typed and draw the preview again.
    editing_ = true;
    code_edit_->setText(t);
    editing_ = false;
}

// --- drawing --------------------------------------------------------------------------------

int CSymbolDlg::DrawThumb(Dc* dc, const RECT& r, int c, int exact) {
    switch (code_kind) {
    case SYM_KIND_SYMBOL: return draw_symbol_preview(dc, catalog, font_index, r, c, exact);
    case SYM_KIND_ENGLISH: return preview_en_glyph(dc, catalog, font_index, r, c, exact);
    case SYM_KIND_BIG5:
    case SYM_KIND_GB: {
        // The Chinese preview works with character codes, so the cell number is converted on the
        // way in and the code drawn is converted back on the way out. A result of 0 means that
        // nothing was drawn.
        const int drawn = preview_ch_glyph(dc, catalog, font_index, r, static_cast<int>(sym_cell_to_code(code_kind, c)), exact);
        return drawn > 0 ? sym_code_to_cell(code_kind, static_cast<unsigned>(drawn)) : 0;
    }
    default: return 0;
    }
}

void CSymbolDlg::PaintPreview(int c, bool blank) {
    QImage& img = preview_canvas_->image();
    {
        Dc dc(&img);
        const QRect all = img.rect();
        dc.fillSolidRect(all, pal(this, QPalette::Window));
        frame3d(dc, all.adjusted(0, 0, -1, -1), pal(this, QPalette::Light), pal(this, QPalette::Dark));
        const QRect inner = all.adjusted(kInset, kInset, -kInset, -kInset);
        // A blank preview leaves code untouched, so clearing the field does not lose the current
        // choice.
        if (blank || font_index < 0 || c < range_low) {
            dc.fillSolidRect(inner, pal(this, QPalette::Window));
        } else {
            const int drawn = DrawThumb(&dc, rect_of(inner), c, keep_empty);
            // The glyph drawn may have another code than the one asked for, and code follows the
            // drawing. Callers that show the number afterwards therefore read code, not their own
            // argument.
            code = drawn > 0 ? drawn : c;
        }
    }
    preview_canvas_->update();
}

void CSymbolDlg::SetupScroll() {
    const QRect g = gridRect();
    grid_ = sym_grid_layout(g.width(), g.height(), cell_w, cell_h, code, range_low, last_code);
    // Changing the range or value would emit valueChanged and paint the grid in the middle of the
    // setup. The callers run PaintGrid themselves afterwards.
    QSignalBlocker block(scroll_);
    scroll_->setEnabled(grid_.scrollable && last_code > 0);
    scroll_->setRange(0, grid_.scroll_max);
    // Paging moves one row less than is visible, so a row of the old page stays in sight; with a
    // single visible row it still moves by one.
    scroll_->setPageStep(std::max(1, grid_.visible_rows - 1));
    scroll_->setSingleStep(1);
    scroll_->setValue(grid_.first_row);
}

void CSymbolDlg::PaintGrid() {
    // The pixels saved under the magnifier belong to the old grid. Kept, they would be pasted over
    // the new cells by the next RestoreSaved.
    saved_ = QPixmap();
    hover_shown = -1;
    QImage& img = grid_canvas_->image();
    {
        Dc dc(&img);
        const QRect all = img.rect();
        dc.fillSolidRect(all, pal(this, QPalette::Light));
        frame3d(dc, all.adjusted(0, 0, -1, -1), pal(this, QPalette::Dark), pal(this, QPalette::Light));
        const QRect g = gridRect();
        if (grid_.total_rows > 0 && font_index >= 0) {
            const int first = CellCode(0);
            for (int row = 0; row < grid_.visible_rows; ++row)
                for (int col = 0; col < grid_.columns; ++col) {
                    const int c = first + row * grid_.columns + col;
                    // This leaves only the inner loop, but the codes keep growing, so each later
                    // row stops at its first cell too.
                    if (c > last_code) break;
                    const QRect cell(g.left() + col * cell_w, g.top() + row * cell_h, cell_w, cell_h);
                    frame3d(dc, cell.adjusted(0, 0, -1, -1), pal(this, QPalette::Light), pal(this, QPalette::Dark));
                    DrawThumb(&dc, rect_of(cell.adjusted(3, 3, -3, -3)), c, 1);
                }
        }
    }
    grid_canvas_->update();
}

// --- initialisation and data ----------------------------------------------------------------

void CSymbolDlg::FillFonts() {
    QSignalBlocker block(font_combo_);
    font_combo_->clear();
    if (!catalog) return;
    // Row i of the list is font i of the catalog; OnFontChanged relies on this when it takes the
    // row as font_index.
    for (int i = 0; i < catalog->GetCount(); ++i) font_combo_->addItem(qs_big5(catalog->GetDisplayName(i)));
    font_combo_->setCurrentIndex(font_index);
}

void CSymbolDlg::InitDialog() {
    if (!title.empty()) setWindowTitle(qs_big5(title));
    FillFonts();
    {
        // Unblocked, setValue would run the valueChanged handler and replace the stored magnifier
        // size by the one computed back from the slider position.
        QSignalBlocker block(slider_);
        slider_->setValue(sym_slider_pos(mag_w, cell_w, gridRect().width()));
    }
    // The text given by the caller stands only when there is no valid font and code; otherwise the
    // current code replaces it.
    SetEditText(code_text);
    // The first paint: the current code's glyph, the grid around it.
    if (font_index >= 0 && code > 0) {
        PaintPreview(code, false);
        SetEditText(CodeToText(code));
    } else {
        PaintPreview(0, true);
    }
    // The font is asked for its number of symbols only when the list is limited to existing ones.
    // last_code must be known before SetupScroll, and the preview comes earlier because it may
    // change code, around which the grid is laid out.
    const int count = code_kind == SYM_KIND_SYMBOL && !all_codes ? symbol_font_count(font_index) : 0;
    last_code = sym_last_code(code_kind, all_codes, count);
    SetupScroll();
    PaintGrid();
}

int CSymbolDlg::DoModal() {
    InitDialog();
    return run_modal(*this) == QDialog::Accepted ? kSymDlgOk : kSymDlgCancel;
}

bool CSymbolDlg::TakeData() {
    code_text = code_edit_->text();
    return true;
}

void CSymbolDlg::accept() {
    // A failed check keeps the dialog open. The call reaches the override of a derived dialog, so
    // its fields are checked before anything closes.
    if (!TakeData()) return;
    HideMag();
    QDialog::accept();
}

void CSymbolDlg::reject() {
    HideMag();
    QDialog::reject();
}

bool CSymbolDlg::event(QEvent* e) {
    // The magnifier is painted into the grid and would stay there when another window takes over,
    // since no further move arrives to remove it.
    if (e->type() == QEvent::WindowDeactivate) HideMag();
    return QDialog::event(e);
}

// --- choosing a code ------------------------------------------------------------------------

void CSymbolDlg::OnCodeEdited() {
    if (editing_) return;
    const QString t = code_edit_->text();
    if (t.trimmed().isEmpty()) {
        PaintPreview(0, true);
        return;
    }
    const int typed = TextToCode(t);
    if (typed < 0 || typed == code) return;
    // Typing 999 with a last code of 200 previews 200, and since code then differs from the typed
    // number the field is rewritten as 200. A typed 0 or unreadable number leads to the lowest
    // code.
    const int a = typed > 0 ? std::min(typed, last_code) : range_low;
    PaintPreview(a, false);
    if (code != typed) SetEditText(CodeToText(code));
}

void CSymbolDlg::SpinCode(int delta) {
    const int now = TextToCode(code_edit_->text());
    // With 5 in the field the up arrow sends -1 and gives 6. Unreadable Chinese text counts as -1,
    // so a step from there is clamped to range_low; at a limit nothing is redrawn.
    int c = now - delta;
    if (c < range_low) c = range_low;
    if (c > last_code) c = last_code;
    if (c == now) return;
    PaintPreview(c, false);
    SetEditText(CodeToText(c));
}

void CSymbolDlg::OnFontChanged(int row) {
    if (row < 0) return;
    HideMag();
    font_index = row;
    const int count = code_kind == SYM_KIND_SYMBOL && !all_codes ? symbol_font_count(font_index) : 0;
    // The new font may hold fewer symbols, so the limit is renewed before the code is clamped: 150
    // in the field becomes 120 when the font ends there. The scroll bar comes after the preview
    // because its layout uses the resulting code.
    last_code = sym_last_code(code_kind, all_codes, count);
    PaintPreview(0, true);
    int c = TextToCode(code_edit_->text());
    if (c > last_code) c = last_code;
    if (c < range_low) c = range_low;
    PaintPreview(c, false);
    SetEditText(CodeToText(code));
    SetupScroll();
    PaintGrid();
    code_edit_->setFocus();
}

void CSymbolDlg::OnGridPress(QMouseEvent* e, bool dbl) {
    if (e->button() != Qt::LeftButton) return;
    HideMag();
    const QPoint p = e->position().toPoint() - gridRect().topLeft();
    const QRect g = gridRect();
    const int cell = sym_grid_hit(grid_, g.width(), g.height(), cell_w, cell_h, p.x(), p.y(), range_low, last_code);
    if (cell < 0) return;
    const int c = CellCode(cell);
    // The plain setText is intended: it runs OnCodeEdited, which draws the preview and sets code.
    code_edit_->setText(CodeToText(c));
    if (dbl) {
        // The preview may have settled on another code, so a double click puts the code of the
        // cell itself back before the dialog closes.
        code = c;
        accept();
    }
}

void CSymbolDlg::OnGridWheel(int delta) {
    HideMag();
    // Turning the wheel towards the user gives a negative delta and moves one row down, whatever
    // its size. The repaint comes from the valueChanged handler of the scroll bar.
    const int row = sym_grid_scroll(grid_, delta <= 0 ? 1 : -1);
    if (scroll_->isEnabled()) scroll_->setValue(row);
}

// --- the magnifier --------------------------------------------------------------------------

void CSymbolDlg::OnGridMove(int x, int y) {
    const QRect g = gridRect();
    const int b = sym_grid_hit(grid_, g.width(), g.height(), cell_w, cell_h, x - g.left(), y - g.top(), range_low,
                               last_code);
    // Small movements on the magnified cell keep the picture steady. A larger one closes it, and
    // as HideMag remembers the cell in hover_last, it does not reopen there until the pointer has
    // visited another cell or left the grid.
    if (b >= 0 && b == hover_shown && std::abs(x - hover_x_) <= kMagSlack && std::abs(y - hover_y_) <= kMagSlack) return;
    HideMag();
    if (b < 0) {
        hover_last = hover_pending = -1;
        return;
    }
    if (b != hover_last && CellCode(b) <= last_code) {
        hover_x_ = x;
        hover_y_ = y;
        hover_pending = b;
        // Starting a running timer begins the delay anew, so the magnifier opens only where the
        // pointer comes to rest.
        hover_timer_.start(kMagDelayMs);
    }
}

void CSymbolDlg::HoverTimeout() {
    hover_timer_.stop();
    // The busy flag keeps a second timeout from saving and painting while the first is still at
    // work.
    if (hover_busy_ || hover_pending < 0) return;
    hover_busy_ = true;
    const int b = hover_pending;
    const QRect g = gridRect();
    QImage& img = grid_canvas_->image();
    const int cx = g.left() + (b % grid_.columns) * cell_w, cy = g.top() + (b / grid_.columns) * cell_h;
    // Centres the magnifier on its cell: for a cell 40 wide at 200 and a size of 144 the left edge
    // is 200 - 52 = 148, and both centres lie at 220. The lines below push it back inside the
    // grid; if it doesn't fit, the left and top edges win.
    int left = std::max(0, cx - (mag_w - cell_w + 1) / 2);
    int top = std::max(0, cy - (mag_h - cell_h + 1) / 2);
    left = std::max(0, std::min(left, g.right() - 2 - mag_w));
    top = std::max(0, std::min(top, img.height() - 4 - mag_h));
    mag_rect_ = QRect(left, top, mag_w, mag_h).intersected(img.rect());
    {
        Dc dc(&img);
        // The pixels must be saved before the first fill, as they are the only means of bringing
        // the cells back without drawing the glyphs again.
        saved_ = QPixmap::fromImage(dc.saveBits(mag_rect_));
        saved_rect_ = mag_rect_;
        dc.fillSolidRect(mag_rect_, pal(this, QPalette::Light));
        dc.frameRect(mag_rect_, pal(this, QPalette::Shadow));
        dc.frameRect(mag_rect_.adjusted(1, 1, -1, -1), pal(this, QPalette::Shadow));
        frame3d(dc, mag_rect_.adjusted(2, 2, -3, -3), pal(this, QPalette::Light), pal(this, QPalette::Dark));
        DrawThumb(&dc, rect_of(mag_rect_.adjusted(5, 5, -5, -5)), CellCode(b), 1);
    }
    {
        // Qt allows one active painter on an image at a time, so the Dc above is closed before
        // this one opens. The caption comes last and lies over the glyph.
        QPainter p(&img);
        p.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        p.setPen(palette().color(QPalette::Highlight));
        p.drawText(mag_rect_.topLeft() + QPoint(2, 2 + p.fontMetrics().ascent()), Caption(CellCode(b)));
    }
    grid_canvas_->update();
    hover_shown = b;
    hover_busy_ = false;
}

void CSymbolDlg::RestoreSaved() {
    if (saved_.isNull()) return;
    {
        QPainter p(&grid_canvas_->image());
        p.drawPixmap(saved_rect_.topLeft(), saved_);
    }
    // Dropping the pixmap makes a second call do nothing, so callers need not know whether
    // anything was saved.
    saved_ = QPixmap();
    grid_canvas_->update();
}

void CSymbolDlg::HideMag() {
    // Stopping the timer also cancels a magnifier that is still waiting to open. Whatever changes
    // the grid or the dialog calls this first, so saved pixels go back to the picture they came
    // from.
    hover_timer_.stop();
    if (hover_shown >= 0) {
        RestoreSaved();
        hover_last = hover_shown;
    }
    hover_shown = -1;
    mag_rect_ = QRect();
}

void CSymbolDlg::OnSliderMoved(int pos) {
    HideMag();
    // HideMag restores pixels only while a magnifier is shown, so this second call is what removes
    // the sample square of the previous slider position.
    RestoreSaved();
    const QRect g = gridRect();
    QImage& img = grid_canvas_->image();
    const int s = sym_slider_size(pos, cell_w, g.width());
    const QPoint c = g.center();
    int left = std::max(0, c.x() - s / 2), top = std::max(0, c.y() - s / 2);
    top = std::max(0, std::min(top, img.height() - 4 - s));
    const QRect square(left, top, s, s);
    // The saved area includes the margin around the square, as the margin is painted too; cut to
    // the image, it can be put back exactly.
    const QRect area = square.adjusted(-5, -5, 5, 5).intersected(img.rect());
    {
        Dc dc(&img);
        saved_ = QPixmap::fromImage(dc.saveBits(area));
        saved_rect_ = area;
        dc.fillSolidRect(area, pal(this, QPalette::Light));
        dc.frameRect(area, pal(this, QPalette::Shadow));
        dc.frameRect(square, rgb_color(255, 0, 0));
    }
    grid_canvas_->update();
}

void CSymbolDlg::OnSliderReleased() {
    RestoreSaved();
    // The size is read from the final position after the sample square has gone, and the next
    // magnifier uses it.
    mag_w = mag_h = sym_slider_size(slider_->value(), cell_w, gridRect().width());
}

// --- CSymbolInsertDlg -------------------------------------------------------------------------

CSymbolInsertDlg::CSymbolInsertDlg(QWidget* parent) : CSymbolDlg(kDialogInsert, parent) {
    setWindowTitle(QString::fromUtf8("符號花邊"));
    auto* lay = new QGridLayout(settings_box_);
    lay->setContentsMargins(0, 0, 0, 0);
    auto edit = [this](int id) {
        auto* e = new QLineEdit(settings_box_);
        name(e, id);
        return e;
    };
    auto check = [this](int id, const char* text) {
        auto* c = new QCheckBox(QString::fromUtf8(text), settings_box_);
        name(c, id);
        return c;
    };
    lay->addWidget(new QLabel(QString::fromUtf8("排列方式:"), settings_box_), 0, 0);
    arrange_combo_ = new QComboBox(settings_box_);
    name(arrange_combo_, IDC_ARRANGE);
    for (const char* t : {"單個排列", "四個角落", "四個邊線中間"}) arrange_combo_->addItem(QString::fromUtf8(t));
    lay->addWidget(arrange_combo_, 0, 1, 1, 3);

    size_check_ = check(IDC_SIZE_GIVEN, "指定大小");
    ratio_check_ = check(IDC_FIXED_RATIO, "固定寬高");
    lay->addWidget(size_check_, 1, 0);
    lay->addWidget(ratio_check_, 1, 1);
    height_edit_ = edit(IDC_HEIGHT);
    width_edit_ = edit(IDC_WIDTH);
    height_spin_ = make_arrows(settings_box_, IDC_HEIGHT_SPIN, [this](int d) { SpinHeight(d); });
    width_spin_ = make_arrows(settings_box_, IDC_WIDTH_SPIN, [this](int d) { SpinWidth(d); });
    lay->addWidget(new QLabel(QString::fromUtf8("字型高度:"), settings_box_), 2, 0);
    lay->addWidget(height_edit_, 2, 1);
    lay->addWidget(height_spin_, 2, 2);
    lay->addWidget(new QLabel(QString::fromUtf8("字型寬度:"), settings_box_), 3, 0);
    lay->addWidget(width_edit_, 3, 1);
    lay->addWidget(width_spin_, 3, 2);

    angle_check_ = check(IDC_ANGLE_GIVEN, "指定角度");
    lay->addWidget(angle_check_, 1, 4);
    slant_edit_ = edit(IDC_SLANT);
    rotation_edit_ = edit(IDC_ROTATION);
    slant_spin_ = make_arrows(settings_box_, IDC_SLANT_SPIN, [this](int d) { SpinSlant(d); });
    rotation_spin_ = make_arrows(settings_box_, IDC_ROTATION_SPIN, [this](int d) { SpinRotation(d); });
    lay->addWidget(new QLabel(QString::fromUtf8("傾斜角度:"), settings_box_), 2, 4);
    lay->addWidget(slant_edit_, 2, 5);
    lay->addWidget(slant_spin_, 2, 6);
    lay->addWidget(new QLabel(QString::fromUtf8("旋轉角度:"), settings_box_), 3, 4);
    lay->addWidget(rotation_edit_, 3, 5);
    lay->addWidget(rotation_spin_, 3, 6);

    connect(arrange_combo_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) { arrange = i; });
    connect(size_check_, &QCheckBox::toggled, this, [this](bool on) {
        size_given = on;
        ApplyRules();
    });
    connect(ratio_check_, &QCheckBox::toggled, this, [this](bool on) {
        fixed_ratio = on;
        // The width field is locked while the ratio is fixed, so it takes the height at the moment
        // the box is ticked.
        if (on) width_edit_->setText(height_edit_->text());
        ApplyRules();
    });
    connect(angle_check_, &QCheckBox::toggled, this, [this](bool on) {
        angle_given = on;
        ApplyRules();
    });
}

void CSymbolInsertDlg::InitDialog() {
    CSymbolDlg::InitDialog();
    {
        QSignalBlocker b(arrange_combo_);
        // A stored arrangement outside 0 to 2 would select no entry, so it is clamped for display;
        // TakeData later reads the entry from the list.
        arrange_combo_->setCurrentIndex(std::clamp(arrange, 0, 2));
    }
    height_edit_->setText(edit_text_of(height));
    width_edit_->setText(edit_text_of(width));
    slant_edit_->setText(edit_text_of(slant));
    rotation_edit_->setText(edit_text_of(rotation));
    const std::pair<QCheckBox*, int> checks[] = {{size_check_, size_given}, {ratio_check_, fixed_ratio}, {angle_check_, angle_given}};
    for (const auto& [box, v] : checks) {
        // With signals on, ticking the ratio box would copy the height over the width just filled
        // in. The rules are applied once, after all three boxes are set.
        QSignalBlocker b(box);
        box->setChecked(v != 0);
    }
    ApplyRules();
}

void CSymbolInsertDlg::ApplyRules() {
    // The width is free only when a size is given and the ratio is not fixed. Each arrow pair
    // follows its field, as the arrows could otherwise change a locked value.
    const bool size = size_given != 0, free_width = size && !fixed_ratio, angles = angle_given != 0;
    height_edit_->setEnabled(size);
    height_spin_->setEnabled(size);
    width_edit_->setEnabled(free_width);
    width_spin_->setEnabled(free_width);
    ratio_check_->setEnabled(size);
    slant_edit_->setEnabled(angles);
    slant_spin_->setEnabled(angles);
    rotation_edit_->setEnabled(angles);
    rotation_spin_->setEnabled(angles);
}

void CSymbolInsertDlg::SpinSize(QLineEdit* edit, int delta) {
    // atof reads text without a number as 0, so the step then starts from zero. The result is
    // written with two decimals, and a fixed ratio carries a new height over to the width.
    const double v = sym_size_spin(std::atof(edit->text().toLatin1().constData()), delta);
    edit->setText(number_text(v, 2));
    if (edit == height_edit_ && fixed_ratio) width_edit_->setText(edit->text());
}

void CSymbolInsertDlg::SpinAngle(QLineEdit* edit, int delta) {
    edit->setText(number_text(sym_angle_spin(std::atof(edit->text().toLatin1().constData()), delta), 1));
}

void CSymbolInsertDlg::SpinHeight(int delta) { SpinSize(height_edit_, delta); }
void CSymbolInsertDlg::SpinWidth(int delta) { SpinSize(width_edit_, delta); }
void CSymbolInsertDlg::SpinSlant(int delta) { SpinAngle(slant_edit_, delta); }
void CSymbolInsertDlg::SpinRotation(int delta) { SpinAngle(rotation_edit_, delta); }

bool CSymbolInsertDlg::TakeData() {
    double s = 0, r = 0, h = 0, w = 0;
    // The values go into locals first, and the members change only when all checks have passed, so
    // a refused entry leaves the previous settings whole. The fields are checked even while
    // locked, and the rotation has no limits here.
    if (!ddv_double(slant_edit_, kSymSlantMin, kSymSlantMax, &s)) return false;
    if (!ddx_double(rotation_edit_, &r)) return false;
    if (!ddv_double(height_edit_, kSymSizeMin, kSymSizeMax, &h)) return false;
    if (!ddv_double(width_edit_, kSymSizeMin, kSymSizeMax, &w)) return false;
    // The base class takes its code text only after the fields of this dialog are valid.
    if (!CSymbolDlg::TakeData()) return false;
    arrange = arrange_combo_->currentIndex();
    slant = s;
    rotation = r;
    height = h;
    width = w;
    size_given = size_check_->isChecked();
    fixed_ratio = ratio_check_->isChecked();
    angle_given = angle_check_->isChecked();
    return true;
}
