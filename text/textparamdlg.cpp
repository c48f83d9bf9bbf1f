/*
 * Lets the operator edit the text settings and pick the two fonts, with live samples. The
 * constructor only builds the widgets; InitDialog fills them once, when the dialog is first shown.
 * While the operator types, leaving a size or spacing field recalculates its partners, and kept_
 * holds the text to fall back on. Accepting checks everything in a copy before it writes the
 * settings, but a new font folder is scanned into the shared catalogs at once, so reject has to
 * scan the old one again.
 */
#include "text/textparamdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>
#include <initializer_list>

#include "core/docstate.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/gbswitch.h"
#include "core/messages.h"
#include "platform/qt/dc.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"
#include "text/fontchoosedlg.h"
#include "text/glyphpreview.h"
#include "text/symboldlg.h"
#include "text/textcfg.h"
#include "text/ttfreader.h"
#include "widgets/buttonstrip.h"

namespace {

// These numbers serve as the widgets' object names and as the keys of edits_ and kept_.
// eventFilter turns a name back into its number and InitDialog finds widgets by it, so each must
// be unique within the dialog.
enum : int {
    kIdChList = 1037,
    kIdChArea = 1038,
    kIdEnList = 1040,
    kIdEnArea = 1041,
    kIdPath = 1043,
    kIdHeight = 1045,
    kIdWidth = 1047,
    kIdWidthPct = 1048,
    kIdFrame = 1050,
    kIdRotation = 1063,
    kIdSlant = 1065,
    kIdChSpaceMm = 1067,
    kIdChSpacePct = 1068,
    kIdEnSpaceMm = 1071,
    kIdEnSpacePct = 1072,
    kIdLineSpaceMm = 1075,
    kIdLineSpacePct = 1076,
    kIdDivide = 1077,
    kIdFrameGrow = 1079,
    kIdHLine = 1080,
    kIdVLine = 1082,
    kIdEnEdit = 1085,
    kIdEngCenter = 1086,
    kIdFolderLabel = 1087,
    kIdKerning = 1095,
    kIdEngPercent = 1097,
    kIdDivideLabel = 1098,
    kIdChEdit = 1099,
    kIdDivideSpin = 1196,
    kIdFrameSpin = 1197,
    kIdFolderBtn = 1206,
};
constexpr int kStrFolderTip = 6001;
constexpr int kSampleSize = 96;
constexpr int kSampleInset = 4;
// Kept as Big5; InitDialog converts it when the GB switch is on.
constexpr unsigned kSampleChBig5 = 0xA672;
// The sample limits count bytes after conversion by ansi_of, not characters: the Chinese field
// takes one double-byte character or two single-byte ones.
constexpr int kChSampleBytes = 2;
constexpr int kEnSampleBytes = 1;

// The fields that eventFilter watches. A field added here also needs its own case in OnKillFocus,
// otherwise leaving it changes nothing.
constexpr int kLinked[] = {kIdHeight,      kIdWidthPct,   kIdWidth,        kIdChSpaceMm,   kIdChSpacePct,
                           kIdEnSpaceMm,   kIdEnSpacePct, kIdLineSpaceMm,  kIdLineSpacePct};

QString u8(const char* s) { return QString::fromUtf8(s); }

std::string ansi_of(const QString& s) { return ttf_utf8_to_ansi(s.toStdString()); }
// Turns bytes of the current code page into display text: with the switch on they are GB and pass
// through Big5 first. The buffer is sized for short samples, not for long strings.
QString qs_ansi(const std::string& bytes) {
    if (!gb_big5_switch.IsOn()) return qs_big5(bytes);
    char big5[64];
    gb_big5_switch.GbToBig5String(bytes.c_str(), big5, sizeof big5);
    return qs_big5(big5);
}

bool same_folder_nocase(const std::string& a, const std::string& b) {
    return font_name_casecmp(a.c_str(), b.c_str()) == 0;
}

QString four_decimals(double v) {
    char buf[64];
    format_real(buf, sizeof buf, 4, v);
    return QString::fromLatin1(buf);
}

// Packs the first character into one number, lead byte high: 0xA4 0x40 gives 0xA440, and a lead
// byte alone gives 0xA400. English samples, and Chinese ones whose first byte is 160 or less, use
// that byte alone; empty text gives 0.
int sample_code(const std::string& b, bool chinese) {
    if (b.empty()) return 0;
    const unsigned lead = static_cast<unsigned char>(b[0]);
    if (!chinese || lead <= 160) return static_cast<int>(lead);
    const unsigned trail = b.size() > 1 ? static_cast<unsigned char>(b[1]) : 0;
    return static_cast<int>(lead * 256 + trail);
}

// Up and down arrows beside an edit whose number they step.
class StepArrows : public QWidget {
public:
    // The id goes both into the object name and into the two click handlers, so OnSpin can tell
    // which number to step. Disabling this widget by its name disables both of its buttons with
    // it.
    StepArrows(int id, CTextParamDlg* dlg, QWidget* parent) : QWidget(parent) {
        setObjectName(QString::number(id));
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        auto* up = new QToolButton(this);
        up->setArrowType(Qt::UpArrow);
        up->setObjectName("up");
        auto* down = new QToolButton(this);
        down->setArrowType(Qt::DownArrow);
        down->setObjectName("down");
        box->addWidget(up);
        box->addWidget(down);
        QObject::connect(up, &QToolButton::clicked, this, [dlg, id] { dlg->OnSpin(id, 1); });
        QObject::connect(down, &QToolButton::clicked, this, [dlg, id] { dlg->OnSpin(id, -1); });
    }
};

}  // namespace

// No setting is read here; the fields stay empty until InitDialog runs. Every edit must be entered
// in edits_, because edit() finds them only there.
CTextParamDlg::CTextParamDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(u8("設定字型參數"));
    auto* top = new QVBoxLayout(this);

    // Fonts and samples.
    auto* fonts = new QGridLayout;
    top->addLayout(fonts);
    // Builds one font column from top to bottom: label, list, sample text, sample picture. The
    // list and canvas pointers are handed back through the arguments, since DrawSamples and
    // FillList need them later.
    auto column = [&](int col, const char* label, int list_id, int edit_id, int area_id, CFontListBox** list,
                      SymbolCanvas** canvas) {
        fonts->addWidget(new QLabel(u8(label), this), 0, col);
        *list = new CFontListBox(this);
        (*list)->setObjectName(QString::number(list_id));
        fonts->addWidget(*list, 1, col);
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(edit_id));
        edits_[edit_id] = e;
        fonts->addWidget(e, 2, col);
        *canvas = new SymbolCanvas(kSampleSize, kSampleSize, this);
        (*canvas)->setObjectName(QString::number(area_id));
        fonts->addWidget(*canvas, 3, col, Qt::AlignHCenter);
    };
    column(0, "中文字型:", kIdChList, kIdChEdit, kIdChArea, &ch_list_, &ch_canvas_);
    column(1, "英文字型:", kIdEnList, kIdEnEdit, kIdEnArea, &en_list_, &en_canvas_);

    // Numbers.
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    int row = 0;
    // row is captured by reference, so the widgets land on whatever row is current; the caller
    // moves on to the next row once the line is complete.
    auto add_edit = [&](int id, int col) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        edits_[id] = e;
        grid->addWidget(e, row, col);
        return e;
    };
    // An id is given only where the label must be found again, as for the division length, which
    // can be greyed out.
    auto label = [&](const char* text, int id = -1) {
        auto* l = new QLabel(u8(text), this);
        if (id >= 0) l->setObjectName(QString::number(id));
        grid->addWidget(l, row, 0);
        return l;
    };
    label("字型高度:");
    add_edit(kIdHeight, 1);
    ++row;
    label("字型寬度:");
    add_edit(kIdWidthPct, 1);
    grid->addWidget(new QLabel("%", this), row, 2);
    add_edit(kIdWidth, 3);
    grid->addWidget(new QLabel("mm", this), row, 4);
    ++row;
    label("旋轉角度:");
    add_edit(kIdRotation, 1);
    ++row;
    label("傾斜角度:");
    add_edit(kIdSlant, 1);
    ++row;
    const struct {
        const char* text;
        int pct, mm;
    } spacings[] = {{"中文字距:", kIdChSpacePct, kIdChSpaceMm},
                    {"英文字距:", kIdEnSpacePct, kIdEnSpaceMm},
                    {"字型行距:", kIdLineSpacePct, kIdLineSpaceMm}};
    for (const auto& s : spacings) {
        label(s.text);
        add_edit(s.pct, 1);
        grid->addWidget(new QLabel("%", this), row, 2);
        add_edit(s.mm, 3);
        grid->addWidget(new QLabel("mm", this), row, 4);
        ++row;
    }
    label("英文字比例(%):");
    add_edit(kIdEngPercent, 1);
    ++row;
    label("框值加大:");
    add_edit(kIdFrameGrow, 1);
    grid->addWidget(new StepArrows(kIdFrameSpin, this, this), row, 2);
    ++row;
    label("分割長度:", kIdDivideLabel);
    add_edit(kIdDivide, 1);
    grid->addWidget(new StepArrows(kIdDivideSpin, this, this), row, 2);
    ++row;
    // Unlike add_edit, this moves on to the next row itself. The order of the items is part of the
    // data: accept stores the index as the setting's value, so items may not be reordered.
    auto combo = [&](const char* text, int id, std::initializer_list<const char*> items) {
        label(text);
        auto* c = new QComboBox(this);
        c->setObjectName(QString::number(id));
        for (const char* item : items) c->addItem(u8(item));
        grid->addWidget(c, row, 1, 1, 3);
        ++row;
        return c;
    };
    frame_ = combo("自動加框:", kIdFrame, {"不要", "依實際尺寸", "依字型寬高"});
    hline_ = combo("橫排換行:", kIdHLine, {"換行向下", "換行向上"});
    vline_ = combo("直排換行:", kIdVLine, {"換行向右", "換行向左"});
    eng_center_ = new QCheckBox(u8("英文字高調中"), this);
    eng_center_->setObjectName(QString::number(kIdEngCenter));
    kerning_ = new QCheckBox(u8("調距處理"), this);
    kerning_->setObjectName(QString::number(kIdKerning));
    grid->addWidget(eng_center_, row, 0, 1, 2);
    grid->addWidget(kerning_, row, 2, 1, 3);
    ++row;

    // Folder.
    auto* folder = new QHBoxLayout;
    auto* folder_label = new QLabel(u8("字型檔路徑:"), this);
    folder_label->setObjectName(QString::number(kIdFolderLabel));
    folder->addWidget(folder_label);
    auto* path = new QLineEdit(this);
    path->setObjectName(QString::number(kIdPath));
    // The path changes only through the folder button, because a new folder also needs its fonts
    // scanned.
    path->setReadOnly(true);
    path->setToolTip(qs_big5(load_str(kStrFolderTip)));
    edits_[kIdPath] = path;
    folder->addWidget(path, 1);
    folder_btn_ = new QPushButton("...", this);
    folder_btn_->setObjectName(QString::number(kIdFolderBtn));
    // Buttons in a QDialog are auto-default; without this, Enter with the focus here would open
    // the folder dialog instead of pressing OK.
    folder_btn_->setAutoDefault(false);
    folder->addWidget(folder_btn_);
    top->addLayout(folder);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(u8("確定"), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(u8("取消"), this);
    cancel->setObjectName("2");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    top->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &CTextParamDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CTextParamDlg::reject);
    connect(folder_btn_, &QPushButton::clicked, this, &CTextParamDlg::OnChangeFolder);
    connect(ch_list_, &QListWidget::currentRowChanged, this, &CTextParamDlg::OnChFontSelected);
    connect(en_list_, &QListWidget::currentRowChanged, this, &CTextParamDlg::OnEnFontSelected);
    for (int id : {kIdChEdit, kIdEnEdit}) {
        // textEdited reports only the operator's typing, not setText, so putting the old text back
        // does not call this handler again. Text over the byte limit is replaced by the last text
        // that fitted, and the samples stay as they are.
        connect(edit(id), &QLineEdit::textEdited, this, [this, id](const QString& text) {
            const int limit = id == kIdChEdit ? kChSampleBytes : kEnSampleBytes;
            if (ansi_of(text).size() > static_cast<size_t>(limit)) {
                edit(id)->setText(kept_[id]);
                return;
            }
            kept_[id] = text;
            DrawSamples();
        });
    }
    for (int id : kLinked) edit(id)->installEventFilter(this);
}

CTextParamDlg::~CTextParamDlg() = default;

// Gives nullptr for an unknown id, but the callers use the result unchecked, so they may pass only
// ids the constructor has entered.
QLineEdit* CTextParamDlg::edit(int id) const {
    auto it = edits_.find(id);
    return it == edits_.end() ? nullptr : it->second;
}

// For calculated values: the new text is remembered as well, so a later Undo returns to it and not
// to the value from before the calculation.
void CTextParamDlg::SetNumber(int id, double v) {
    edit(id)->setText(four_decimals(v));
    Remember(id);
}

// Unreadable or empty text counts as 0, which the size checks in OnKillFocus then refuse like a
// typed zero.
double CTextParamDlg::Number(int id) const {
    bool ok = false;
    const double v = edit(id)->text().trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

void CTextParamDlg::Remember(int id) { kept_[id] = edit(id)->text(); }

// Goes back to the text kept when the field got the focus, or to the one last calculated or
// accepted for it.
void CTextParamDlg::Undo(int id) { edit(id)->setText(kept_[id]); }

void CTextParamDlg::FillList(CFontListBox* list, int cat_type, int row) {
    const FontCatalog* cat = cat_type == FONT_CAT_CH ? &ch_font_catalog : &en_font_catalog;
    // The blocker keeps clear() and setCurrentRow() from reaching the selection handlers, which
    // would change ch_index or en_index and draw half-way through. Callers therefore set the index
    // and draw the samples themselves.
    const QSignalBlocker block(list);
    list->clear();
    list->setCatalog(cat);
    for (int i = 0; i < cat->GetCount(); ++i) list->addItem(qs_big5(cat->GetDisplayName(i)));
    list->setCurrentRow(row);
}

// Redraws both samples from the current indexes, the shared catalogs and the sample texts, so it
// must run after a change to any of them. The glyph area is the 96 pixel square less 4 on each
// side, from 4 to 92.
void CTextParamDlg::DrawSamples() {
    const RECT r{kSampleInset, kSampleInset, kSampleSize - kSampleInset, kSampleSize - kSampleInset};
    struct Sample {
        SymbolCanvas* canvas;
        int id;
        bool chinese;
    } samples[] = {{ch_canvas_, kIdChEdit, true}, {en_canvas_, kIdEnEdit, false}};
    for (const Sample& s : samples) {
        QImage& img = s.canvas->image();
        {
            // The Dc lives only inside this block, so drawing on the image has ended before the
            // canvas is asked to repaint.
            Dc dc(&img);
            dc.fillSolidRect(img.rect(), colorref_of(palette().color(QPalette::Window)));
            const int code = sample_code(ansi_of(edit(s.id)->text()), s.chinese);
            if (s.chinese)
                preview_ch_glyph(&dc, &ch_font_catalog, ch_index, r, code, 0);
            else
                preview_en_glyph(&dc, &en_font_catalog, en_index, r, code, 0);
        }
        s.canvas->update();
    }
}

void CTextParamDlg::InitDialog() {
    // Both showEvent and cmd_text_params call this. Without the guard, a second call would
    // overwrite what the operator entered with the settings.
    if (inited_) return;
    inited_ = true;
    text_params_load(&values);
    // The folder to return to on cancel; values.path itself follows the operator's choice.
    path_orig = values.path;
    ch_index = ch_font_catalog.GetCurrent();
    en_index = en_font_catalog.GetCurrent();
    FillList(ch_list_, FONT_CAT_CH, ch_index);
    FillList(en_list_, FONT_CAT_EN, en_index);
    // The sample is split high byte first, in the code page that qs_ansi expects for the same
    // switch position.
    const unsigned sample = gb_big5_switch.IsOn() ? gb_big5_switch.Big5ToGbCode(kSampleChBig5) : kSampleChBig5;
    const std::string ch_bytes{static_cast<char>(sample >> 8), static_cast<char>(sample & 0xFF)};
    edit(kIdChEdit)->setText(qs_ansi(ch_bytes));
    edit(kIdEnEdit)->setText("A");
    const std::pair<int, double> numbers[] = {
        {kIdDivide, values.divide_len},       {kIdFrameGrow, values.frame_grow},
        {kIdHeight, values.height},           {kIdWidth, values.width},
        {kIdRotation, values.rotation},       {kIdSlant, values.slant},
        {kIdChSpacePct, values.ch_space_pct}, {kIdChSpaceMm, values.ch_space_mm},
        {kIdEnSpacePct, values.en_space_pct}, {kIdEnSpaceMm, values.en_space_mm},
        {kIdLineSpacePct, values.line_space_pct}, {kIdLineSpaceMm, values.line_space_mm},
        {kIdWidthPct, values.width_percent},
    };
    // Both members of a linked pair come straight from the loaded values, with nothing
    // recalculated, so opening the dialog does not move a number through rounding.
    for (const auto& [id, v] : numbers) edit(id)->setText(edit_text_of(v));
    edit(kIdEngPercent)->setText(edit_text_of(values.eng_percent));
    edit(kIdPath)->setText(QString::fromStdString(values.path));
    eng_center_->setChecked(values.eng_center != 0);
    kerning_->setChecked(values.kerning != 0);
    // A setting outside 0 to 2 has no item and shows as the first one; OK then stores 0.
    frame_->setCurrentIndex(values.add_boundary >= 0 && values.add_boundary <= 2 ? values.add_boundary : 0);
    hline_->setCurrentIndex(values.hline_item);
    vline_->setCurrentIndex(values.vline_item);
    // setText does not emit textEdited, so the first fallback texts are recorded here, after all
    // fields are filled.
    for (const auto& [id, e] : edits_) kept_[id] = e->text();
    // A lock takes away the font folder and the division length, labels and arrows included;
    // everything else can still be edited.
    if (params_locked == 1) {
        for (int id : {kIdFolderLabel, kIdPath, kIdFolderBtn, kIdDivideLabel, kIdDivide, kIdDivideSpin})
            if (QWidget* w = findChild<QWidget*>(QString::number(id))) w->setEnabled(false);
    }
    // Comes last, since it needs the indexes and both sample texts.
    DrawSamples();
}

void CTextParamDlg::showEvent(QShowEvent* e) {
    // Filled before the base class handles the event, so the dialog first appears with its values.
    InitDialog();
    QDialog::showEvent(e);
}

// Installed on the kLinked fields only. Getting the focus records the text for Undo, losing it
// starts the recalculation. The event is always passed on, so the edit still reacts to it in the
// usual way.
bool CTextParamDlg::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
        const int id = o->objectName().toInt();
        if (e->type() == QEvent::FocusIn)
            Remember(id);
        else
            OnKillFocus(id);
    }
    return QDialog::eventFilter(o, e);
}

// The spacings in millimetres of a new width, from their percentages.
void CTextParamDlg::FollowWidth(double width) {
    // The percentages stay and the millimetres follow: 25 % with a new width of 8 gives 2 mm.
    SetNumber(kIdChSpaceMm, Number(kIdChSpacePct) * width * 0.01);
    SetNumber(kIdEnSpaceMm, Number(kIdEnSpacePct) * width * 0.01);
}

// Recalculates the partners of the field just left. Sizes drive the spacings through their
// percentages, while a spacing changes only its own other form. The field's own text is not
// reformatted.
void CTextParamDlg::OnKillFocus(int id) {
    const double h = Number(kIdHeight);
    const double w = Number(kIdWidth);
    // The linked fields divide by the width and the height: a field whose
    // divisor is no size keeps its partner as it is.
    const bool h_ok = h > 1e-8;
    const bool w_ok = w >= 1e-8;
    switch (id) {
    case kIdHeight:
        // A height that is zero, negative or unreadable is put back before anything depends on it.
        if (!h_ok) {
            Undo(id);
            return;
        }
        {
            const double width = Number(kIdWidthPct) * h * 0.01;
            // The ratio is kept when the height changes: 80 % of a height of 10 gives a width of
            // 8, and 50 % line spacing gives 5 mm.
            SetNumber(kIdWidth, width);
            FollowWidth(width);
            SetNumber(kIdLineSpaceMm, Number(kIdLineSpacePct) * h * 0.01);
        }
        break;
    case kIdWidthPct: {
        const double p = Number(kIdWidthPct) * 0.01;
        // Written as a negation so that a NaN, which fails every comparison, is refused too.
        if (!(p >= 1e-8)) {
            Undo(id);
            return;
        }
        SetNumber(kIdWidth, h * p);
        FollowWidth(h * p);
        break;
    }
    case kIdWidth:
        if (!w_ok) {
            Undo(id);
            return;
        }
        // Width 8 with height 10 shows 80 %. Here the height stays and the ratio gives way, the
        // reverse of a change of height.
        if (h_ok) SetNumber(kIdWidthPct, w / h * 100.0);
        FollowWidth(w);
        break;
    case kIdChSpaceMm:
        // Going from millimetres to a percentage divides by the width, hence the check; the way
        // back only multiplies and needs none. 2 mm of a width of 8 is 25 %.
        if (w_ok) SetNumber(kIdChSpacePct, Number(kIdChSpaceMm) / w * 100.0);
        break;
    case kIdChSpacePct: SetNumber(kIdChSpaceMm, w * Number(kIdChSpacePct) * 0.01); break;
    case kIdEnSpaceMm:
        if (w_ok) SetNumber(kIdEnSpacePct, Number(kIdEnSpaceMm) / w * 100.0);
        break;
    case kIdEnSpacePct: SetNumber(kIdEnSpaceMm, w * Number(kIdEnSpacePct) * 0.01); break;
    case kIdLineSpaceMm:
        if (h_ok) SetNumber(kIdLineSpacePct, Number(kIdLineSpaceMm) / h * 100.0);
        break;
    case kIdLineSpacePct: SetNumber(kIdLineSpaceMm, h * Number(kIdLineSpacePct) * 0.01); break;
    default: return;
    }
    // Reached only when the value was accepted, so its text becomes the next one to fall back on;
    // the refused cases return earlier.
    Remember(id);
}

// Steps the division length by 0.01, never below 0.01, and the frame enlargement by 0.1, never
// below 0. The result is cut to the step's decimals: 0.123 stepped up gives 0.133 and shows 0.13.
// An unreadable field counts from 0.
void CTextParamDlg::OnSpin(int id, int delta) {
    char buf[64];
    if (id == kIdDivideSpin) {
        double v = Number(kIdDivide) + 0.01 * delta;
        if (v < 0.01) v = 0.01;
        std::snprintf(buf, sizeof buf, "%.2f", v);
        edit(kIdDivide)->setText(QString::fromLatin1(buf));
    } else if (id == kIdFrameSpin) {
        double v = Number(kIdFrameGrow) + 0.1 * delta;
        if (v < 0.0) v = 0.0;
        std::snprintf(buf, sizeof buf, "%.1f", v);
        edit(kIdFrameGrow)->setText(QString::fromLatin1(buf));
    }
}

void CTextParamDlg::OnChFontSelected(int row) {
    // A list reports row -1 when it has no current row; the last index is kept then.
    if (row < 0) return;
    ch_index = row;
    DrawSamples();
}

void CTextParamDlg::OnEnFontSelected(int row) {
    if (row < 0) return;
    en_index = row;
    DrawSamples();
}

void CTextParamDlg::OnChangeFolder() {
    const std::string current = edit(kIdPath)->text().toStdString();
    std::string chosen;
    // Cancelling the folder dialog or choosing the path already shown changes nothing.
    if (browse_font_folder(this, current, &chosen) != 1 || chosen == current) return;
    edit(kIdPath)->setText(QString::fromStdString(chosen));
    // The same folder in another spelling of upper and lower case needs no new scan.
    if (same_folder_nocase(chosen, values.path)) return;
    values.path = chosen;
    // Both shared catalogs are refilled now, before OK, so that the lists and samples can show the
    // new fonts. FillList reads these catalogs and has to come after the scans. The old indexes
    // mean nothing in the new folder, so both start again at 0.
    scan_font_catalog(chosen.c_str(), &ch_font_catalog);
    scan_font_catalog(chosen.c_str(), &en_font_catalog);
    ch_index = en_index = 0;
    FillList(ch_list_, FONT_CAT_CH, 0);
    FillList(en_list_, FONT_CAT_EN, 0);
    DrawSamples();
}

// Reads the widgets into a copy of values, which also carries the chosen folder along. The first
// field that fails its check ends the call and the dialog stays open.
void CTextParamDlg::accept() {
    // Every field is checked before anything is written: a refused value
    // keeps the dialog open with every setting as it was.
    TextParamValues v = values;
    v.eng_center = eng_center_->isChecked() ? 1 : 0;
    v.kerning = kerning_->isChecked() ? 1 : 0;
    if (!ddv_double(edit(kIdDivide), 0.0001, 1000000.0, &v.divide_len)) return;
    if (!ddv_int(edit(kIdEngPercent), 2, 800, &v.eng_percent)) return;
    if (!ddx_double(edit(kIdFrameGrow), &v.frame_grow)) return;
    // The lower limits of height and width also protect text_params_store, which divides by both.
    if (!ddv_double(edit(kIdHeight), 0.0001, 1000000.0, &v.height)) return;
    if (!ddv_double(edit(kIdWidth), 0.0001, 100000.0, &v.width)) return;
    if (!ddv_double(edit(kIdRotation), -359.99, 359.99, &v.rotation)) return;
    if (!ddv_double(edit(kIdSlant), -359.99, 359.99, &v.slant)) return;
    // Both forms of each spacing have to be readable, though text_params_store uses only the
    // millimetres.
    const std::pair<int, double*> spacing[] = {
        {kIdChSpacePct, &v.ch_space_pct}, {kIdChSpaceMm, &v.ch_space_mm},     {kIdEnSpacePct, &v.en_space_pct},
        {kIdEnSpaceMm, &v.en_space_mm},   {kIdLineSpacePct, &v.line_space_pct}, {kIdLineSpaceMm, &v.line_space_mm},
    };
    for (const auto& [id, out] : spacing)
        if (!ddx_double(edit(id), out)) return;
    // Checked but not used for the ratio, which text_params_store takes from width and height.
    if (!ddv_double(edit(kIdWidthPct), 0.000001, 1000000.0, &v.width_percent)) return;
    v.add_boundary = frame_->currentIndex();
    v.hline_item = hline_->currentIndex();
    v.vline_item = vline_->currentIndex();
    values = v;
    // The rows become the catalogs' selection only here; until now they lived in the lists and the
    // two indexes, which feed the samples.
    ch_font_catalog.Select(ch_list_->currentRow());
    en_font_catalog.Select(en_list_->currentRow());
    text_params_store(values);
    QDialog::accept();
}

void CTextParamDlg::reject() {
    // Undoes the scans of OnChangeFolder. With the lock on, the folder button was disabled and
    // there is nothing to undo.
    if (params_locked != 1 && !same_folder_nocase(values.path, path_orig)) {
        init_font_catalogs(path_orig.c_str());
        // With the old path back in values, cmd_text_params sees no change of folder and does not
        // load the fonts once more.
        values.path = path_orig;
    }
    QDialog::reject();
}

int cmd_text_params(QWidget* parent) {
    // Copied before the dialog runs, because accepting overwrites font_path_text.
    const std::string remembered = font_path_text;
    CTextParamDlg dlg(parent);
    const int r = run_modal(dlg);
    // Has no effect once the dialog has been shown; if it never was, this loads values.path, so
    // the comparison below does not work on an empty path.
    dlg.InitDialog();
    // True only after an accepted change of folder: the catalogs are then set up anew from it.
    if (!same_folder_nocase(dlg.values.path, remembered)) init_font_catalogs(dlg.values.path.c_str());
    // Done after a cancel as well, since the catalogs may have been scanned again meanwhile.
    refill_font_combos();
    return r == QDialog::Accepted ? 1 : 2;
}
