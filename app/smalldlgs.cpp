/*
 * Asks the user for small settings and texts through modal dialogs built in code, and moves
 * windows or shows messages for other commands. In most dialogs the caller fills public fields,
 * the first show runs InitDialog to carry them into the controls, and accept reads the controls
 * back before closing. The run functions create the dialog on the stack, so its fields are copied
 * out only after run_modal reports Accepted. Fonts, line types, widths and colours are passed as
 * indexes into global tables, so list rows must keep the order of those tables. Other modules are
 * reached through one shared set of hooks, which has to be wired before the font and
 * cutting-parameter buttons do anything.
 */
#include "app/smalldlgs.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/attrbar_logic.h"
#include "app/dlgutil.h"
#include "commands/dimcfg.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "platform/files.h"
#include "platform/qt/dc.h"
#include "platform/qt/qtbase.h"
#include "text/textcfg.h"
#include "text/textlines.h"
#include "toolpath/cutpath.h"
#include "view/attrs.h"

namespace {

// For the UTF-8 literals of this file only; texts from callers, catalogues and tables are Big5 and
// go through qs_big5 instead.
QString u8(const char* s) { return QString::fromUtf8(s); }

// OK "確認" and Cancel "取消" at the bottom right.
void add_ok_cancel(QDialog* dlg, QBoxLayout* lay, const char* ok_text = "確認", const char* cancel_text = "取消") {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // A null ok_text leaves the dialog with the closing button alone, as the function-key list
    // wants.
    if (ok_text) {
        auto* ok = new QPushButton(u8(ok_text), dlg);
        ok->setObjectName("1");
        ok->setDefault(true);
        // accept is virtual, so the click reaches the override of the dialog passed in, where its
        // controls are read back.
        QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
        row->addWidget(ok);
    }
    auto* cancel = new QPushButton(u8(cancel_text), dlg);
    cancel->setObjectName("2");
    // Without this, Cancel would become the default button while it has the focus, and Enter would
    // then cancel instead of confirming.
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    row->addWidget(cancel);
    lay->addLayout(row);
}

// Copies a Big5 text into a buffer of capacity bytes (the last a zero),
// never splitting a two-byte character.
void copy_big5(char* buf, int capacity, const std::string& s) {
    if (!buf || capacity <= 0) return;
    // One byte is kept back for the zero: with capacity 4 and two two-byte characters the limit is
    // 3, the prefix is 2 bytes and the zero goes to buf[2].
    const size_t n = big5_prefix_len(s.c_str(), s.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
}

QWidget* find_main_window() {
    // A wired hook has the last word: even when it returns null, the top-level windows are not
    // searched.
    if (small_dlg_hooks().main_window) return small_dlg_hooks().main_window();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w)) return w;
    return nullptr;
}

// The number of CFKeyHelpDlg objects alive, raised by the constructor and lowered by the
// destructor; it counts from construction, not from the moment the window shows.
int g_fkey_open = 0;

}  // namespace

// The static inside the function is built on the first call, so hooks can be wired from any
// start-up code whatever its order. The returned reference is the one shared instance, and writing
// its members is how the wiring is done.
SmallDlgHooks& small_dlg_hooks() {
    static SmallDlgHooks h;
    return h;
}

// --- function keys -----------------------------------------------------------------

const char* CFKeyHelpDlg::KeyText(int n) {
    static const char* const kTexts[12] = {"副指令",       "設定字型參數", "快速細部觀察",     "前次視窗",
                                           "極限觀察",     "",             "網格功能  開/關", "正交功能  開/關",
                                           "鎖點功能  開/關", "",          "游標更改",         ""};
    // Key numbers start at 1 and the table at 0; a number outside 1..12 gives an empty text, never
    // null.
    return n >= 1 && n <= 12 ? kTexts[n - 1] : "";
}

CFKeyHelpDlg::CFKeyHelpDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("295");
    setWindowTitle(u8("功能鍵顯示"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int n = 1; n <= 12; ++n) {
        grid->addWidget(new QLabel(QStringLiteral("F%1").arg(n), this), n - 1, 0);
        auto* t = new QLabel(u8(KeyText(n)), this);
        // Only the text label carries the name F1..F12; the key label beside it stays unnamed, so
        // a search by name finds the text.
        t->setObjectName(QStringLiteral("F%1").arg(n));
        grid->addWidget(t, n - 1, 1);
    }
    top->addLayout(grid);
    add_ok_cancel(this, top, nullptr, "離開");
    ++g_fkey_open;
}

// Pairs with the increment at the end of the constructor; fkey_help_open relies on the two staying
// balanced.
CFKeyHelpDlg::~CFKeyHelpDlg() { --g_fkey_open; }

int fkey_help_open() { return g_fkey_open > 0 ? 1 : 0; }

// The dialog is a local object, so the open count falls again as soon as this function returns.
void run_fkey_help(QWidget* parent) {
    CFKeyHelpDlg dlg(parent);
    run_modal(dlg);
}

// --- clear ---------------------------------------------------------------------------

CClearDlg::CClearDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("285");
    setWindowTitle(u8("清除"));
    auto* top = new QVBoxLayout(this);
    drawing_ = new QCheckBox(u8("清除圖形"), this);
    drawing_->setObjectName("1236");
    cuts_ = new QCheckBox(u8("清除切割路徑"), this);
    cuts_->setObjectName("1237");
    top->addWidget(drawing_);
    top->addWidget(cuts_);
    add_ok_cancel(this, top);
}

// Has no run-once guard, unlike the other InitDialog methods here: each show sets the boxes again
// from the fields.
void CClearDlg::InitDialog() {
    drawing_->setChecked(clear_drawing != 0);
    cuts_->setChecked(clear_cut_paths != 0);
    cuts_->setEnabled(no_cut_paths == 0);
}

void CClearDlg::showEvent(QShowEvent* e) {
    InitDialog();
    QDialog::showEvent(e);
}

void CClearDlg::accept() {
    clear_drawing = drawing_->isChecked() ? 1 : 0;
    // A disabled box can still be ticked. With clear_cut_paths 1 and no_cut_paths 1 it shows
    // ticked and grey, and the enabled test makes the result 0.
    clear_cut_paths = cuts_->isChecked() && cuts_->isEnabled() ? 1 : 0;
    QDialog::accept();
}

// --- dimension settings ---------------------------------------------------------------

namespace {

struct DimField {
    int id;
    const char* label;
};
// The order is a contract with InitDialog and accept, which go by position: rows 0..4 are the real
// numbers in the order of their arrays, row 5 the length decimals and row 6 the angle decimals.
const DimField kDimFields[7] = {
    {1262, "箭頭尺寸:"},       {1078, "文字高度:"},       {1081, "延伸線原點偏移:"},
    {1082, "尺寸線以上偏移:"}, {1083, "連續標示尺寸線增量:"}, {1079, "長度的小數點位數:"},
    {1080, "角度的小數點位數:"},
};

QString font_display_name(const FontCatalog& cat, int index) {
    char buf[80];
    cat.CopyDisplayName(index, buf, sizeof buf);
    return qs_big5(buf);
}

}  // namespace

CDimSetDlg::CDimSetDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("333");
    setWindowTitle(u8("設定標註尺寸參數"));
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (int i = 0; i < 7; ++i) {
        edits_[i] = new QLineEdit(this);
        edits_[i]->setObjectName(QString::number(kDimFields[i].id));
        form->addRow(u8(kDimFields[i].label), edits_[i]);
    }
    ch_name_ = new QLineEdit(this);
    ch_name_->setObjectName("1270");
    // The names only mirror the indexes in values; they change through OnChooseFont, and accept
    // does not read them.
    ch_name_->setReadOnly(true);
    en_name_ = new QLineEdit(this);
    en_name_->setObjectName("1272");
    en_name_->setReadOnly(true);
    form->addRow(u8("中文字型:"), ch_name_);
    form->addRow(u8("英文字型:"), en_name_);
    top->addLayout(form);
    auto* fonts = new QPushButton(u8("選取字型"), this);
    fonts->setObjectName("3");
    fonts->setAutoDefault(false);
    connect(fonts, &QPushButton::clicked, this, &CDimSetDlg::OnChooseFont);
    top->addWidget(fonts);
    add_ok_cancel(this, top);
}

void CDimSetDlg::ShowFontNames() {
    ch_name_->setText(font_display_name(ch_font_catalog, values.ch_font));
    en_name_->setText(font_display_name(en_font_catalog, values.en_font));
}

// Runs once, so showing the dialog again does not overwrite what was typed. The caller must
// therefore set values before the first show.
void CDimSetDlg::InitDialog() {
    if (inited_) return;
    inited_ = true;
    const double d[5] = {values.arrow_size, values.text_height, values.ext_offset, values.above_offset,
                         values.baseline_inc};
    for (int i = 0; i < 5; ++i) edits_[i]->setText(edit_text_of(d[i]));
    edits_[5]->setText(edit_text_of(values.len_decimals));
    edits_[6]->setText(edit_text_of(values.ang_decimals));
    ShowFontNames();
}

void CDimSetDlg::showEvent(QShowEvent* e) {
    InitDialog();
    QDialog::showEvent(e);
}

void CDimSetDlg::OnChooseFont() {
    auto fn = small_dlg_hooks().choose_fonts;
    if (!fn) return;
    // The hook works on copies, so a choice that does not end with 1 leaves both indexes as they
    // were.
    int ch = values.ch_font, en = values.en_font;
    if (fn(&ch, &en, 1, 0, this) != 1) return;
    // The new fonts go into the dialog's values at once, but reach the caller only if the whole
    // dialog is confirmed.
    values.ch_font = ch;
    values.en_font = en;
    ShowFontNames();
}

void CDimSetDlg::accept() {
    // The edits are read into a copy that already holds the chosen fonts. A field that fails its
    // check returns before QDialog::accept, so the dialog stays open and values is not left half
    // updated.
    DimSetValues v = values;
    double* d[5] = {&v.arrow_size, &v.text_height, &v.ext_offset, &v.above_offset, &v.baseline_inc};
    for (int i = 0; i < 5; ++i)
        if (!ddv_double(edits_[i], 0.01, 9999.0, d[i])) return;
    if (!ddv_int(edits_[5], 0, 10, &v.len_decimals)) return;
    if (!ddv_int(edits_[6], 0, 10, &v.ang_decimals)) return;
    values = v;
    QDialog::accept();
}

int run_dim_set_dialog(DimSetValues& v, QWidget* parent) {
    CDimSetDlg dlg(parent);
    dlg.values = v;
    // On Cancel v is not touched, although fonts may already have changed inside dlg.values.
    if (run_modal(dlg) != QDialog::Accepted) return 0;
    v = dlg.values;
    return 1;
}

namespace {
// The catalogue row of a font base name; 0 when the name is not there.
int font_row(const FontCatalog& cat, const std::string& name) {
    const int i = cat.FindByName(name.c_str());
    return i < 0 ? 0 : i;
}
}  // namespace

// Carries the global settings into a DimSetValues, runs the dialog on it and writes everything
// back only after OK. A new setting needs a line in both halves.
int cmd_dim_settings(QWidget* parent) {
    DimSetValues v;
    v.ang_decimals = cfg_dim_dig_of_ang;
    v.len_decimals = cfg_dim_dig_of_len;
    v.baseline_inc = cfg_dim_base_height;
    v.arrow_size = cfg_dim_array_size;
    v.above_offset = cfg_dim_offset_above;
    v.ext_offset = cfg_dim_offset_orig;
    v.text_height = cfg_dim_text_size;
    v.ch_font = font_row(ch_font_catalog, cfg_dim_ch_font);
    v.en_font = font_row(en_font_catalog, cfg_dim_eng_font);
    if (!run_dim_set_dialog(v, parent)) return 2;
    cfg_dim_dig_of_ang = v.ang_decimals;
    cfg_dim_dig_of_len = v.len_decimals;
    cfg_dim_base_height = v.baseline_inc;
    cfg_dim_array_size = v.arrow_size;
    cfg_dim_offset_above = v.above_offset;
    cfg_dim_offset_orig = v.ext_offset;
    cfg_dim_text_size = v.text_height;
    // The settings keep font names while the dialog works with rows, so the rows are turned back
    // into names here. A name not found on entry stood as row 0, and OK stores that row's name
    // unless another font was chosen.
    ch_font_catalog.GetFileNameStr(v.ch_font, cfg_dim_ch_font);
    en_font_catalog.GetFileNameStr(v.en_font, cfg_dim_eng_font);
    return 1;
}

// --- fill colour ----------------------------------------------------------------------

namespace {

// Painting and clicking both use the dialog's Geom, so the cell under the mouse is the cell drawn
// there. The widget keeps no colour of its own.
class FillPaletteArea : public QWidget {
public:
    FillPaletteArea(CFillColorDlg* dlg, QWidget* parent) : QWidget(parent), dlg_(dlg) {}

protected:
    void paintEvent(QPaintEvent*) override { paint_palette_cells(this, dlg_->Geom(), dlg_->colour); }
    void mousePressEvent(QMouseEvent* e) override {
        const QPoint p = e->position().toPoint();
        dlg_->ClickAt(p.x(), p.y());
        QWidget::mousePressEvent(e);
    }

private:
    CFillColorDlg* dlg_;
};

class FillSwatch : public QWidget {
public:
    FillSwatch(CFillColorDlg* dlg, QWidget* parent) : QWidget(parent), dlg_(dlg) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const int c = dlg_->colour;
        // Outside the numbers that can be drawn the swatch stays blank.
        if (c < 0 || c > 254) return;
        QImage img(size(), QImage::Format_RGB32);
        img.fill(to_qcolor(window_bg_color()));
        {
            // The swatch is drawn into an image through a Dc and then copied to the widget; the
            // inner block ends the life of dc before img is painted.
            Dc dc(&img);
            // The swatch rectangle is the control shrunk by one pixel.
            draw_color_swatch(1, 1, width() - 1, height() - 1, c, 1, &dc);
        }
        QPainter(this).drawImage(0, 0, img);
    }

private:
    CFillColorDlg* dlg_;
};

}  // namespace

// For -2 and -1 the colour is only a preselection, offered in case the user switches to the third
// choice. With cur_color 7, fill -2 gives choice 0 and colour 7; fill 12 gives choice 2 and colour
// 12.
void fill_dialog_values(int fill, int* choice, int* colour) {
    int ch = 2, c = fill;
    if (fill == -2 || fill == -1) {
        ch = fill == -2 ? 0 : 1;
        c = cur_color == 255 ? layer_color(layer_table.GetCurrent()) : cur_color;
    }
    if (choice) *choice = ch;
    if (colour) *colour = c;
}

// Reverses fill_dialog_values: for choices 0 and 1 the preselected colour is dropped, and any
// other choice returns the colour itself.
int fill_of_dialog(int choice, int colour) {
    if (choice == 0) return -2;
    if (choice == 1) return -1;
    return colour;
}

int fill_number_choice(const std::string& text) {
    // atoi reads the leading digits and gives 0 when there are none: "12a" chooses 12, an empty
    // text chooses 0, and "254" is out of range and gives -1.
    const int n = std::atoi(text.c_str());
    return n >= 0 && n < PALETTE_PICKABLE ? n : -1;
}

CFillColorDlg::CFillColorDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("332");
    setWindowTitle(u8("選取充滿顏色"));
    setFixedSize(320, 380);
    const char* texts[3] = {"與邊線同色", "不要填色", "選取顏色:"};
    // Radio i stands for choice i, an order InitDialog and accept depend on. The tops come out at
    // 8, 34 and 60, which puts the third radio level with the number edit.
    for (int i = 0; i < 3; ++i) {
        radios_[i] = new QRadioButton(u8(texts[i]), this);
        radios_[i]->setObjectName(QString::number(1257 + i));
        radios_[i]->setGeometry(10, 8 + 26 * i, 120, 24);
    }
    number_ = new QLineEdit(this);
    number_->setObjectName("1077");
    number_->setMaxLength(3);
    number_->setGeometry(134, 60, 50, 24);
    swatch_ = new FillSwatch(this, this);
    swatch_->setObjectName("1007");
    swatch_->setGeometry(194, 56, 116, 30);
    area_ = new FillPaletteArea(this, this);
    area_->setObjectName("1079");
    area_->setGeometry(10, 94, 300, 236);
    auto* ok = new QPushButton(u8("確認"), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    ok->setGeometry(62, 340, 90, 30);
    auto* cancel = new QPushButton(u8("取消"), this);
    cancel->setObjectName("2");
    cancel->setAutoDefault(false);
    cancel->setGeometry(168, 340, 90, 30);
    connect(ok, &QPushButton::clicked, this, &CFillColorDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CFillColorDlg::reject);
    // textChanged also fires for setText, so ChooseColor comes back through OnNumberEdited with
    // the same number. The chain ends there because OnNumberEdited never writes to the edit. It
    // repaints area_ and swatch_, so both must exist before this connection is used.
    connect(number_, &QLineEdit::textChanged, this, &CFillColorDlg::OnNumberEdited);
}

// Worked out afresh from the area's size with its origin at 0,0, which are the coordinates mouse
// presses arrive in.
PaletteGeom CFillColorDlg::Geom() const { return palette_geom(0, 0, area_->width(), area_->height()); }

void CFillColorDlg::InitDialog() {
    if (inited_) return;
    inited_ = true;
    // A choice outside 0..2 checks no radio, and accept then leaves it as it was unless the user
    // picks one.
    if (choice >= 0 && choice < 3) radios_[choice]->setChecked(true);
    ChooseColor(colour);
}

void CFillColorDlg::showEvent(QShowEvent* e) {
    InitDialog();
    QDialog::showEvent(e);
}

void CFillColorDlg::ChooseColor(int n) {
    // The colour is kept even when it cannot be picked by number. A fill of 254 leaves the number
    // edit alone, yet OK still returns 254.
    colour = n;
    if (n >= 0 && n < PALETTE_PICKABLE) {
        number_text = std::to_string(n);
        if (number_->text() != QString::fromStdString(number_text)) number_->setText(QString::fromStdString(number_text));
    }
    area_->update();
    swatch_->update();
}

void CFillColorDlg::ClickAt(int x, int y) {
    const int n = palette_cell_at(Geom(), x, y);
    // A press that hits no cell changes nothing.
    if (n < 0) return;
    // A click changes only the colour, not the radios: while one of the first two is checked, OK
    // still returns -2 or -1.
    ChooseColor(n);
    number_text = std::to_string(n);
    number_->setText(QString::fromStdString(number_text));
}

void CFillColorDlg::OnNumberEdited(const QString& text) {
    // number_text follows the edit even when the number is refused, while colour keeps the last
    // accepted value.
    number_text = big5_of(text);
    const int n = fill_number_choice(number_text);
    if (n < 0) return;
    // Sets the colour directly rather than through ChooseColor, which would rewrite the edit
    // during typing: "05" would turn into "5", and an emptied edit into "0".
    colour = n;
    area_->update();
    swatch_->update();
}

void CFillColorDlg::accept() {
    // Only the choice is read here; colour has been kept current by every click and edit.
    for (int i = 0; i < 3; ++i)
        if (radios_[i]->isChecked()) choice = i;
    QDialog::accept();
}

int run_fill_color_dialog(int* fill, QWidget* parent) {
    if (!fill) return 0;
    CFillColorDlg dlg(parent);
    fill_dialog_values(*fill, &dlg.choice, &dlg.colour);
    if (run_modal(dlg) != QDialog::Accepted) return 0;
    *fill = fill_of_dialog(dlg.choice, dlg.colour);
    return 1;
}

// --- line type and line width -----------------------------------------------------------

CLineTypeDlg::CLineTypeDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("330");
    setWindowTitle(u8("選取線型"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(u8("線型:"), this));
    list_ = new QListWidget(this);
    list_->setObjectName("1250");
    top->addWidget(list_, 1);
    add_ok_cancel(this, top);
    // The double-clicked row is already selected by the press, so accept finds it and returns it.
    connect(list_, &QListWidget::itemDoubleClicked, this, &CLineTypeDlg::accept);
}

void CLineTypeDlg::InitDialog() {
    if (inited_) return;
    inited_ = true;
    list_->clear();
    // One row per table entry in table order, so the row number can serve as the line type index.
    for (int i = 0; i < ltype_table.GetCount(); ++i) list_->addItem(qs_big5(ltype_table.GetDescription(i)));
    if (line_type >= 0 && line_type < list_->count()) list_->setCurrentRow(line_type);
}

void CLineTypeDlg::showEvent(QShowEvent* e) {
    InitDialog();
    QDialog::showEvent(e);
}

void CLineTypeDlg::accept() {
    // A list can have a current item that is not selected, for instance after merely taking the
    // focus, so both are tested before the row counts as chosen.
    line_type = list_->currentItem() && list_->currentItem()->isSelected() ? list_->currentRow() : -1;
    QDialog::accept();
}

int run_line_type_dialog(int ltype, QWidget* parent) {
    CLineTypeDlg dlg(parent);
    dlg.line_type = ltype;
    // -2 keeps Cancel apart from -1, which means OK with no row selected.
    if (run_modal(dlg) != QDialog::Accepted) return -2;
    return dlg.line_type;
}

CLineWidthDlg::CLineWidthDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("331");
    setWindowTitle(u8("選取線寬"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(u8("線寬:"), this));
    list_ = new QListWidget(this);
    list_->setObjectName("1253");
    top->addWidget(list_, 1);
    add_ok_cancel(this, top);
    connect(list_, &QListWidget::itemDoubleClicked, this, &CLineWidthDlg::accept);
}

void CLineWidthDlg::InitDialog() {
    if (inited_) return;
    inited_ = true;
    // The rows must match the order of width_table, because run_line_width_dialog uses the chosen
    // row as an index into it.
    const ComboRows rows = width_combo_rows();
    list_->clear();
    for (const std::string& t : rows.texts) list_->addItem(qs_big5(t));
    if (rows.selected >= 0 && rows.selected < list_->count()) list_->setCurrentRow(rows.selected);
}

void CLineWidthDlg::showEvent(QShowEvent* e) {
    InitDialog();
    QDialog::showEvent(e);
}

void CLineWidthDlg::accept() {
    width_row = list_->currentItem() && list_->currentItem()->isSelected() ? list_->currentRow() : -1;
    QDialog::accept();
}

int run_line_width_dialog(double* width, QWidget* parent) {
    CLineWidthDlg dlg(parent);
    // OK without a selected row counts as Cancel, which also keeps -1 from being used as a table
    // index.
    if (run_modal(dlg) != QDialog::Accepted || dlg.width_row < 0) return 0;
    if (width) *width = width_table.GetAt(dlg.width_row);
    return 1;
}

// --- text list ---------------------------------------------------------------------------

int write_text_list_file(const char* path, const std::vector<std::string>& lines) {
    if (!path || !*path) return -1;
    std::string data;
    for (const std::string& line : lines) {
        // The limit of 200 bytes applies to each line without its CR LF; a longer line is cut, not
        // wrapped.
        data.append(line, 0, big5_prefix_len(line.c_str(), line.size(), 200));
        data += "\r\n";
    }
    if (!atomic_write_file(to_native_separators(path), data)) return -1;
    // The file is written in this case too, holding just one CR LF; only the count is 0. The lines
    // "ab" and "c" give "ab", CR LF, "c", CR LF and the count 2.
    if (lines.size() == 1 && lines[0].empty()) return 0;
    return static_cast<int>(lines.size());
}

CTextListDlg::CTextListDlg(const char* path, QWidget* parent) : QDialog(parent), path_(path ? path : "") {
    setObjectName("188");
    setWindowTitle(u8("輸入中英文字串 (換行請按 CTRL+ENTER)"));
    auto* top = new QVBoxLayout(this);
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName("1056");
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The filter sees key presses before the edit does; otherwise the edit would take Enter as a
    // line break and the dialog could not be confirmed with it.
    edit_->installEventFilter(this);
    top->addWidget(edit_, 1);
    add_ok_cancel(this, top);
}

void CTextListDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    edit_->setFocus(Qt::OtherFocusReason);
}

bool CTextListDlg::eventFilter(QObject* o, QEvent* e) {
    if (o == edit_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Key_Return is the main key and Key_Enter the one on the keypad; both behave alike.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (k->modifiers() & Qt::ControlModifier) {
                edit_->insertPlainText(QStringLiteral("\n"));
            } else {
                accept();
            }
            // Marks the key as handled; if it went on to the edit, it could act a second time.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void CTextListDlg::accept() {
    std::vector<std::string> lines;
    // Each text block of the document is one line, so the breaks entered with Ctrl+Enter separate
    // the strings written.
    for (QTextBlock b = edit_->document()->begin(); b.isValid(); b = b.next()) lines.push_back(big5_of(b.text()));
    if (lines.empty()) lines.emplace_back();
    // The dialog closes even when writing fails; the -1 kept in result_lines is what tells the
    // caller.
    result_lines = write_text_list_file(path_.c_str(), lines);
    QDialog::accept();
}

int run_text_list_dialog(const char* path, QWidget* parent) {
    CTextListDlg dlg(path, parent);
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    return dlg.result_lines;
}

void install_text_list_source() {
    // The lambda takes the path alone and leaves the parent at its null default.
    set_text_list_dialog([](const char* path) { return run_text_list_dialog(path); });
}

// --- one line of text ----------------------------------------------------------------------

CInputDlg::CInputDlg(const std::string& prompt, const std::string& initial, QWidget* parent)
    : QDialog(parent), text(initial) {
    setObjectName("191");
    setWindowTitle(u8("輸入視窗"));
    auto* top = new QVBoxLayout(this);
    auto* label = new QLabel(qs_big5(prompt), this);
    label->setObjectName("1062");
    top->addWidget(label);
    edit_ = new QLineEdit(qs_big5(initial), this);
    edit_->setObjectName("1056");
    top->addWidget(edit_);
    add_ok_cancel(this, top);
}

void CInputDlg::accept() {
    // text held the initial string until now, so it changes only on OK.
    text = big5_of(edit_->text());
    QDialog::accept();
}

int input_text_dialog(const char* prompt, char* buf, int capacity, QWidget* parent) {
    CInputDlg dlg(prompt ? prompt : "", buf ? std::string(buf) : std::string(), parent);
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    // Copies nothing when buf is null or capacity is not positive, yet OK still returns 1. A
    // longer text is cut to fit without notice.
    copy_big5(buf, capacity, dlg.text);
    return 1;
}

int input_text_dialog_id(int prompt_id, char* buf, int capacity, QWidget* parent) {
    // The local string keeps the prompt's bytes alive while the dialog runs on its pointer.
    const std::string prompt = load_str(prompt_id);
    return input_text_dialog(prompt.c_str(), buf, capacity, parent);
}

// --- window services -------------------------------------------------------------------------

void set_status_text(const char* text) {
    if (small_dlg_hooks().status_text) {
        small_dlg_hooks().status_text(text ? text : "");
        return;
    }
    // Without a main window, or when the hook returns one that is not a QMainWindow, the cast
    // gives null and the text is dropped.
    if (auto* mw = qobject_cast<QMainWindow*>(find_main_window())) mw->statusBar()->showMessage(qs_big5(text ? text : ""));
}

QPoint near_cursor_pos(QPoint cursor, QSize size) {
    // The top stands a little above the cursor so that the cursor lands on
    // the upper part of the window.
    const int x = cursor.x() - size.width() / 2;
    const int y = cursor.y() - 10;
    // A 200 by 100 window at cursor (500, 300) goes to (400, 290); at cursor (50, 5) both results
    // are negative and become 10.
    return QPoint(std::max(10, x), std::max(10, y));
}

void place_near_cursor(QWidget* window) {
    if (!window) return;
    // move places the outer frame, so the size is taken with the frame included.
    window->move(near_cursor_pos(QCursor::pos(), window->frameGeometry().size()));
}

QPoint centered_pos(const QRect& on, QSize size) {
    // QRect::center rounds down: an 800 by 600 rectangle at 0,0 has its centre at (399, 299), so a
    // 200 by 100 window goes to (299, 249).
    const QPoint c = on.center();
    return QPoint(std::max(10, c.x() - size.width() / 2), std::max(10, c.y() - size.height() / 2));
}

void center_on_main_window(QWidget* window) {
    if (!window) return;
    QWidget* main = find_main_window();
    // The main window may itself be passed in; it is not centred on itself.
    if (!main || main == window) return;
    // normalGeometry is the rectangle the main window has when neither maximised nor minimised, so
    // its present state does not affect the result.
    window->move(centered_pos(main->normalGeometry(), window->frameGeometry().size()));
}

int contour_tool_button(QLineEdit* depth_edit) {
    // Read before the dialog runs; a text that does not start with a number counts as 0.
    const double before = depth_edit ? std::strtod(depth_edit->text().toStdString().c_str(), nullptr) : 0.0;
    auto fn = small_dlg_hooks().cut_param_dialog;
    // A missing hook looks like a cancelled dialog to the caller.
    if (!fn) return -1;
    const int r = fn();
    // The edit is rewritten only for a difference that shows in 4 decimals, so a typed "2.5" stays
    // as it is while z_cut_depth is 2.5. The comparison is with the edit, not with the earlier
    // z_cut_depth, so a depth that already differed is written even if the dialog left it
    // unchanged.
    if (r != -1 && depth_edit && std::fabs(z_cut_depth - before) >= 0.0001) {
        char buf[64];
        format_real(buf, sizeof buf, 4, z_cut_depth);
        depth_edit->setText(QString::fromLatin1(buf));
    }
    return r;
}
