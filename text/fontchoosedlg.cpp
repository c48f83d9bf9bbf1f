/*
 * Runs a modal dialog that picks one Chinese and one English font from the global font catalogues,
 * each with a one-character sample drawn beside its list. A chosen row or an edited sample becomes
 * a character code, the preview draws it into a canvas image, and the code really drawn goes back
 * into the edit. The caller sets the indexes and modes after construction, and InitDialog fills
 * the widgets from them on first show. Changing the folder rescans the live catalogues while the
 * dialog is open, so DoModal rebuilds them afterwards from the folder that holds, the new one or
 * the original.
 */
#include "text/fontchoosedlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/fontcat.h"
#include "core/gbswitch.h"
#include "core/messages.h"
#include "platform/qt/dc.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"
#include "platform/reset.h"
#include "text/glyphpreview.h"
#include "text/symboldlg.h"
#include "text/ttfreader.h"
#include "widgets/buttonstrip.h"
#include "widgets/ipedit.h"

namespace {

// The ids serve as object names in decimal, such as "1037" for the Chinese list.
constexpr int kIdChList = 1037;
constexpr int kIdChArea = 1038;
constexpr int kIdEnList = 1040;
constexpr int kIdEnArea = 1041;
constexpr int kIdPath = 1043;
constexpr int kIdEnEdit = 1085;
constexpr int kIdChEdit = 1099;
constexpr int kIdFolderBtn = 1206;
constexpr int kStrFolderTitle = 3113;
constexpr int kStrFolderTip = 6002;
constexpr int kSampleSize = 96;
constexpr int kSampleInset = 4;
constexpr unsigned kSampleChBig5 = 0xA672;

// Null means that browse_font_folder falls back to default_browser.
FontFolderBrowseFn g_browser = nullptr;
void (*g_refill)() = nullptr;

void reset_font_choose() { g_browser = nullptr; }
const bool registered_ = register_reset(&reset_font_choose);

// System text bytes (Big5, or GB2312 in GB mode) and the Qt texts.
QString qs_ansi(const std::string& bytes) {
    // qs_big5 decodes only Big5, so in GB mode the bytes are converted to Big5 first.
    if (!gb_big5_switch.IsOn()) return qs_big5(bytes);
    char big5[1100];
    gb_big5_switch.GbToBig5String(bytes.c_str(), big5, sizeof big5);
    return qs_big5(big5);
}
std::string ansi_of(const QString& s) { return ttf_utf8_to_ansi(s.toStdString()); }

// Splits a code into bytes, high byte first: 0xA672 gives A6 72, 0x41 gives the single byte 41,
// and 0 gives an empty string. ChSampleCode puts such bytes together again.
std::string code_bytes(int code) {
    std::string b;
    if (code > 0xFF) b += static_cast<char>((code >> 8) & 0xFF);
    if (code > 0) b += static_cast<char>(code & 0xFF);
    return b;
}

bool same_folder_nocase(const std::string& a, const std::string& b) { return font_name_casecmp(a.c_str(), b.c_str()) == 0; }

// Any type that is neither Chinese nor English gives the symbol catalogue, so the result is never
// null.
FontCatalog* catalog_of(int type) {
    return type == FONT_CAT_CH ? &ch_font_catalog : type == FONT_CAT_EN ? &en_font_catalog : &sym_font_catalog;
}

// Writes to out only when a folder was chosen and 1 is returned; on 0 the caller's string is
// untouched.
int default_browser(QWidget* owner, const std::string& start, std::string* out) {
    CFolderBrowser fb(owner, qs_big5(load_str(kStrFolderTitle)));
    if (fb.Browse(QString::fromStdString(start)) != 1) return 0;
    *out = fb.GetPath().toStdString();
    return 1;
}

// The inset leaves a margin on each side: with 96 and 4 the glyph area runs from 4 to 92 both
// ways.
RECT sample_rect() { return RECT{kSampleInset, kSampleInset, kSampleSize - kSampleInset, kSampleSize - kSampleInset}; }

}  // namespace

// Only builds and connects the widgets. Nothing here may depend on ch_index, en_index, rescan_mode
// or path_locked, because the callers set these after the constructor has returned.
CFontChooseDlg::CFontChooseDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(QString::fromUtf8("選擇中英文字體"));
    const unsigned sample = gb_big5_switch.IsOn() ? gb_big5_switch.Big5ToGbCode(kSampleChBig5) : kSampleChBig5;
    ch_sample = code_bytes(static_cast<int>(sample));

    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    // Takes the addresses of the member pointers, so one body builds both columns and still fills
    // the right members.
    auto column = [&](int col, const char* label, int list_id, int edit_id, int area_id, CFontListBox** list,
                      QLineEdit** edit, SymbolCanvas** canvas) {
        grid->addWidget(new QLabel(QString::fromUtf8(label), this), 0, col);
        *list = new CFontListBox(this);
        (*list)->setObjectName(QString::number(list_id));
        grid->addWidget(*list, 1, col);
        *edit = new QLineEdit(this);
        (*edit)->setObjectName(QString::number(edit_id));
        grid->addWidget(*edit, 2, col);
        *canvas = new SymbolCanvas(kSampleSize, kSampleSize, this);
        (*canvas)->setObjectName(QString::number(area_id));
        grid->addWidget(*canvas, 3, col, Qt::AlignHCenter);
    };
    column(0, "中文字型:", kIdChList, kIdChEdit, kIdChArea, &ch_list_, &ch_edit_, &ch_canvas_);
    column(1, "英文字型:", kIdEnList, kIdEnEdit, kIdEnArea, &en_list_, &en_edit_, &en_canvas_);

    auto* folder = new QHBoxLayout;
    folder->addWidget(new QLabel(QString::fromUtf8("字型檔路徑:"), this));
    path_edit_ = new QLineEdit(this);
    path_edit_->setObjectName(QString::number(kIdPath));
    path_edit_->setEnabled(false);
    path_edit_->setToolTip(qs_big5(load_str(kStrFolderTip)));
    folder->addWidget(path_edit_, 1);
    folder_btn_ = new QPushButton(QString::fromUtf8("設定..."), this);
    folder_btn_->setObjectName(QString::number(kIdFolderBtn));
    folder->addWidget(folder_btn_);
    top->addLayout(folder);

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

    connect(ok, &QPushButton::clicked, this, &CFontChooseDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CFontChooseDlg::reject);
    connect(folder_btn_, &QPushButton::clicked, this, &CFontChooseDlg::OnChangeFolder);
    connect(ch_list_, &QListWidget::currentRowChanged, this, &CFontChooseDlg::OnChFontSelected);
    connect(en_list_, &QListWidget::currentRowChanged, this, &CFontChooseDlg::OnEnFontSelected);
    // textEdited fires for the operator's typing but not for setText, so the texts written by
    // SetEditBytes do not come back through these slots.
    connect(ch_edit_, &QLineEdit::textEdited, this, &CFontChooseDlg::OnChSampleEdited);
    connect(en_edit_, &QLineEdit::textEdited, this, &CFontChooseDlg::OnEnSampleEdited);
}

CFontChooseDlg::~CFontChooseDlg() = default;

// The guard keeps the row signals of clearing and selecting from reaching the selection slots,
// which would overwrite the index and redraw. The caller therefore sets the index and draws the
// sample itself. The guard ends as false whatever it was before, so this must not be called from
// inside a guarded stretch.
void CFontChooseDlg::FillList(CFontListBox* list, int cat_type, int row) {
    const FontCatalog* cat = catalog_of(cat_type);
    guard_ = true;
    list->clear();
    list->setCatalog(cat);
    for (int i = 0; i < cat->GetCount(); ++i) list->addItem(qs_big5(cat->GetDisplayName(i)));
    list->setCurrentRow(row);
    guard_ = false;
}

// Also records the text as the last accepted one, to which a rejected edit returns. The guard gets
// its earlier value back, so the call may be nested in a guarded stretch.
void CFontChooseDlg::SetEditBytes(QLineEdit* edit, const std::string& bytes) {
    const bool g = guard_;
    guard_ = true;
    edit->setText(qs_ansi(bytes));
    (edit == ch_edit_ ? ch_prev_text_ : en_prev_text_) = edit->text();
    guard_ = g;
}

// Keeps file names and not indexes, because a rescan can give the same font another index. An
// empty name marks a catalogue that had no entries, and Restore then chooses nothing for it.
void CFontChooseDlg::Remember() {
    for (int t = 0; t < 3; ++t) {
        FontCatalog* cat = catalog_of(t);
        kept_names_[t][0] = cat->GetCount() > 0 ? cat->GetFileName(cat->GetCurrent()) : "";
        kept_names_[t][1] = cat->GetCount() > 0 ? cat->GetFileName(cat->GetNewIndex()) : "";
    }
}

// Every catalogue initialised from the folder, with the remembered current
// and new-glyph entries chosen again by file name, and the main window's
// font lists refilled.
void CFontChooseDlg::Restore(const std::string& folder) {
    init_font_catalogs(folder.c_str());
    for (int t = 0; t < 3; ++t) {
        FontCatalog* cat = catalog_of(t);
        const int cur = kept_names_[t][0].empty() ? -1 : cat->FindByName(kept_names_[t][0].c_str());
        const int nw = kept_names_[t][1].empty() ? -1 : cat->FindByName(kept_names_[t][1].c_str());
        // A font that the folder does not have gives a negative index and is skipped, which leaves
        // the choice that the initialisation made.
        if (cur >= 0) cat->Select(cur);
        if (nw >= 0) cat->SetNewIndex(nw);
    }
    if (g_refill) g_refill();
}

// Runs once, from showEvent or, if the dialog was never shown, from DoModal, which needs path and
// path_orig set before it compares them.
void CFontChooseDlg::InitDialog() {
    if (inited_) return;
    inited_ = true;
    path = path_orig = FontCatalog::GetFontFolder();
    path_edit_->setText(QString::fromStdString(path));
    // Without rescan mode the folder button is removed altogether; with it, a path_locked of 1
    // leaves the button visible but disabled.
    if (rescan_mode) {
        Remember();
        folder_btn_->setEnabled(path_locked != 1);
    } else {
        delete folder_btn_;
        folder_btn_ = nullptr;
    }
    FillList(ch_list_, FONT_CAT_CH, ch_index);
    FillList(en_list_, FONT_CAT_EN, en_index);
    SetEditBytes(en_edit_, en_sample);
    SetEditBytes(ch_edit_, ch_sample);
    // The samples as the first paint shows them: the Chinese one from the
    // code drawn last (the default glyph at first), the English one from A.
    ch_code = DrawChSample(ch_code);
    DrawEnSample('A');
}

void CFontChooseDlg::showEvent(QShowEvent* e) {
    InitDialog();
    QDialog::showEvent(e);
}

// Returns the code that the preview reports as drawn, which can differ from the one asked for. In
// that case the edit is rewritten to match the picture; a result of 0 or less leaves the edit
// alone.
int CFontChooseDlg::DrawChSample(int code) {
    QImage& img = ch_canvas_->image();
    int drawn;
    {
        // The inner block ends the Dc's life before the canvas is told to repaint from the same
        // image.
        Dc dc(&img);
        dc.fillSolidRect(img.rect(), colorref_of(palette().color(QPalette::Window)));
        drawn = preview_ch_glyph(&dc, &ch_font_catalog, ch_index, sample_rect(), code, 0);
    }
    ch_canvas_->update();
    if (drawn > 0 && drawn != code) SetEditBytes(ch_edit_, code_bytes(drawn));
    return drawn;
}

int CFontChooseDlg::DrawEnSample(int code) {
    QImage& img = en_canvas_->image();
    int drawn;
    {
        Dc dc(&img);
        dc.fillSolidRect(img.rect(), colorref_of(palette().color(QPalette::Window)));
        drawn = preview_en_glyph(&dc, &en_font_catalog, en_index, sample_rect(), code, 0);
    }
    en_canvas_->update();
    if (drawn > 0 && drawn != code) SetEditBytes(en_edit_, code_bytes(drawn));
    return drawn;
}

// The code of the first character, or 0 for an empty edit. A lead byte up to 160 stands alone;
// above that two bytes are joined, so A6 72 gives 166 * 256 + 114 = 42610, which is 0xA672. A
// missing second byte counts as 0.
int CFontChooseDlg::ChSampleCode() const {
    const std::string b = ansi_of(ch_edit_->text());
    if (b.empty()) return 0;
    const unsigned lead = static_cast<unsigned char>(b[0]);
    if (lead <= 160) return static_cast<int>(lead);
    const unsigned trail = b.size() > 1 ? static_cast<unsigned char>(b[1]) : 0;
    return static_cast<int>(lead * 256 + trail);
}

int CFontChooseDlg::EnSampleCode() const {
    const std::string b = ansi_of(en_edit_->text());
    return b.empty() ? 0 : static_cast<unsigned char>(b[0]);
}

void CFontChooseDlg::OnChFontSelected(int row) {
    if (guard_ || row < 0) return;
    ch_index = row;
    const int code = ChSampleCode();
    // With an empty or single-byte sample the new font shows the character drawn last instead.
    ch_code = DrawChSample(code >= 0xA140 ? code : ch_code);
}

void CFontChooseDlg::OnEnFontSelected(int row) {
    if (guard_ || row < 0) return;
    en_index = row;
    DrawEnSample(EnSampleCode());
}

// An edit keeps at most its number of encoded bytes: a change that would
// need more is taken back.
void CFontChooseDlg::OnChSampleEdited(const QString& text) {
    if (guard_) return;
    // The limit counts encoded bytes, not characters, so a double-byte character uses up two.
    if (ansi_of(text).size() > static_cast<size_t>(kChSampleBytes)) {
        SetEditBytes(ch_edit_, ansi_of(ch_prev_text_));
        return;
    }
    ch_prev_text_ = text;
    const int code = ChSampleCode();
    // An empty edit gives 0 and still goes on to the drawing, while a single-byte entry such as A
    // (65) stays in the edit and leaves the picture and ch_code as they were.
    if (code != 0 && code < 0xA140) return;  // not a double-byte character
    ch_code = DrawChSample(code);
}

void CFontChooseDlg::OnEnSampleEdited(const QString& text) {
    if (guard_) return;
    if (ansi_of(text).size() > static_cast<size_t>(kEnSampleBytes)) {
        SetEditBytes(en_edit_, ansi_of(en_prev_text_));
        return;
    }
    en_prev_text_ = text;
    const int code = EnSampleCode();
    // Control codes are not drawn, but 0 from an empty edit is passed on to the preview.
    if (code != 0 && code < 32) return;
    DrawEnSample(code);
}

// Rescans only the Chinese and English catalogues, as these feed the two lists; the symbol
// catalogue follows when Restore initialises all three. In each half the scan must come before
// FillList, which reads the catalogue, and the index must be set before the drawing, which uses
// it.
void CFontChooseDlg::OnChangeFolder() {
    const std::string current = path_edit_->text().toStdString();
    std::string chosen;
    const int ok = browse_font_folder(this, current, &chosen);
    if (ok != 1 || chosen == current) return;
    path_edit_->setText(QString::fromStdString(chosen));
    // A path that differs only in letter case is shown in its new spelling but causes no rescan,
    // and path keeps the old one.
    if (same_folder_nocase(chosen, path)) return;
    path = chosen;
    scan_font_catalog(path.c_str(), &ch_font_catalog);
    ch_index = 0;
    FillList(ch_list_, FONT_CAT_CH, 0);
    const int code = ChSampleCode();
    ch_code = DrawChSample(code >= 0xA140 ? code : ch_code);
    scan_font_catalog(path.c_str(), &en_font_catalog);
    en_index = 0;
    FillList(en_list_, FONT_CAT_EN, 0);
    DrawEnSample(EnSampleCode());
}

void CFontChooseDlg::accept() {
    // currentRow is -1 when no row is selected, for example with an empty list, so the callers can
    // get -1 back.
    ch_index = ch_list_->currentRow();
    en_index = en_list_->currentRow();
    en_sample = ansi_of(en_edit_->text());
    ch_sample = ansi_of(ch_edit_->text());
    QDialog::accept();
}

// Returns 1 for OK and 2 for anything else. After a folder change either way out goes through
// Restore, since the scans replaced the contents of the shared catalogues: OK initialises them
// from the new folder, and cancelling from the original one.
int CFontChooseDlg::DoModal() {
    const int r = run_modal(*this);
    InitDialog();
    const bool changed = rescan_mode && !same_folder_nocase(path, path_orig);
    if (r == QDialog::Accepted) {
        if (changed) Restore(path);
        return 1;
    }
    if (changed) Restore(path_orig);
    return 2;
}

// Returns 1 for OK and -1 otherwise. A null index pointer starts that list with no selection and
// gets nothing back; after a cancel neither index is written.
int run_font_choose_dlg(int* ch_index, int* en_index, QWidget* parent) {
    CFontChooseDlg dlg(parent);
    dlg.ch_index = ch_index ? *ch_index : -1;
    dlg.en_index = en_index ? *en_index : -1;
    if (dlg.DoModal() != 1) return -1;
    if (ch_index) *ch_index = dlg.ch_index;
    if (en_index) *en_index = dlg.en_index;
    return 1;
}

// Unlike run_font_choose_dlg, a cancel returns 0 here, and allow_folder decides whether the folder
// can be changed.
int choose_fonts_dialog(int* ch_index, int* en_index, int allow_folder, int lock, QWidget* parent) {
    CFontChooseDlg dlg(parent);
    dlg.ch_index = ch_index ? *ch_index : -1;
    dlg.en_index = en_index ? *en_index : -1;
    dlg.rescan_mode = allow_folder ? 1 : 0;
    dlg.path_locked = lock;
    if (dlg.DoModal() != 1) return 0;
    if (ch_index) *ch_index = dlg.ch_index;
    if (en_index) *en_index = dlg.en_index;
    return 1;
}

void set_font_choose_browser(FontFolderBrowseFn fn) { g_browser = fn; }
void set_font_combo_refill(void (*fn)()) { g_refill = fn; }

// An installed browser replaces the built-in one entirely and is not given the owner window.
// OnChangeFolder takes only a result of 1 as a choice.
int browse_font_folder(QWidget* owner, const std::string& start, std::string* out) {
    return g_browser ? g_browser(start, out) : default_browser(owner, start, out);
}

void refill_font_combos() {
    if (g_refill) g_refill();
}
