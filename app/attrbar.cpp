// The attribute bar's widgets: the eight lists, their row pictures, and the
// frame operations that fill them and react to choices.
#include "app/attrbar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "core/entity.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "platform/qt/dc.h"
#include "platform/qt/qtbase.h"
#include "view/attrs.h"

namespace {

// Left to right, with their widths in dialog units (template 173).
struct BarSlot {
    int id;
    int width_du;
};
constexpr BarSlot kSlots[] = {{ATTR_LAYER, 48},   {ATTR_COLOR, 48},   {ATTR_FILL, 48},  {ATTR_CH_FONT, 54},
                              {ATTR_EN_FONT, 54}, {ATTR_SYM_FONT, 54}, {ATTR_LTYPE, 44}, {ATTR_WIDTH, 44}};

// An index into combos_ by id value, not by place on the bar, so the ids from ATTR_LAYER to
// ATTR_SYM_FONT must stay consecutive. Other ids give -1, which Combo turns into null.
int slot_of(int id) { return (id >= ATTR_LAYER && id <= ATTR_SYM_FONT) ? id - ATTR_LAYER : -1; }

// Never under 16 pixels, the height of the layer state picture.
int item_height(const QFont& f) { return std::max(QFontMetrics(f).height() + 2, 16); }

// A swatch: one-pixel black frame, the palette colour inside.
void draw_swatch(QPainter* p, const QRect& r, int colour) {
    if (r.width() < 3 || r.height() < 3) return;
    p->setPen(Qt::black);
    // The mask keeps the index within 256 palette entries.
    p->setBrush(to_qcolor(color_palette[colour & 0xFF]));
    // With a one-pixel pen drawRect reaches one pixel past the rectangle on the right and bottom,
    // hence the shrinking.
    p->drawRect(r.adjusted(0, 0, -1, -1));
}

// The delegates below paint their swatches themselves. This icon serves the closed box, which Qt
// draws from the current item's icon and text.
QIcon swatch_icon(int colour) {
    QPixmap pm(16, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    draw_swatch(&p, pm.rect(), colour);
    return QIcon(pm);
}

// The common frame of a row: the highlight part from hl_left to hl_right
// when the row is selected, the background elsewhere; returns the text
// colour to use.
QColor row_frame(QPainter* p, const QStyleOptionViewItem& opt, int hl_left, int hl_right) {
    const QRect r = opt.rect;
    // The whole row is cleared first, so the part outside the highlight, where the picture goes,
    // keeps the normal background.
    p->fillRect(r, opt.palette.base());
    if (opt.state & QStyle::State_Selected) {
        p->fillRect(QRect(QPoint(hl_left, r.top()), QPoint(hl_right, r.bottom())), opt.palette.highlight());
        return opt.palette.highlightedText().color();
    }
    return opt.palette.text().color();
}

int text_y(const QStyleOptionViewItem& opt) {
    const int h = QFontMetrics(opt.font).height();
    // A font taller than the row starts at the top instead of above it.
    return opt.rect.top() + std::max(0, (opt.rect.height() - h) / 2);
}

void draw_text_at(QPainter* p, const QStyleOptionViewItem& opt, int x, const QString& s, const QColor& c) {
    p->setPen(c);
    const QFontMetrics fm(opt.font);
    p->drawText(QRect(x, text_y(opt), opt.rect.right() - x, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, s);
}

// The 16 x 16 picture of a layer state.
void draw_layer_state(QPainter* p, int x, int y, int state) {
    p->save();
    // Keeps the small shapes on whole pixels; the restore at the end brings back the caller's
    // setting along with its pen and brush.
    p->setRenderHint(QPainter::Antialiasing, false);
    switch (state) {
    case LAYER_OFF:
        p->setPen(Qt::darkGray);
        p->setBrush(Qt::lightGray);
        p->drawEllipse(x + 3, y + 2, 9, 9);
        p->drawRect(x + 5, y + 11, 5, 3);
        break;
    case LAYER_LOCK:
        p->setPen(Qt::black);
        p->setBrush(QColor(200, 160, 0));
        p->drawRect(x + 3, y + 7, 10, 7);
        p->setBrush(Qt::NoBrush);
        // Qt counts angles in sixteenths of a degree, so this is the upper half of the ellipse,
        // the bow of the padlock.
        p->drawArc(x + 5, y + 2, 6, 10, 0, 180 * 16);
        break;
    case LAYER_POINT:
        p->setPen(Qt::black);
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(x + 3, y + 3, 9, 9);
        p->setBrush(Qt::black);
        p->drawEllipse(x + 6, y + 6, 3, 3);
        break;
    // Any other state is drawn as a lit lamp, in the same outline as the unlit one.
    default:
        p->setPen(QColor(128, 96, 0));
        p->setBrush(QColor(255, 230, 0));
        p->drawEllipse(x + 3, y + 2, 9, 9);
        p->setBrush(Qt::gray);
        p->drawRect(x + 5, y + 11, 5, 3);
        break;
    }
    p->restore();
}

}  // namespace

// --- row pictures -----------------------------------------------------------------

QSize CLayerComboDelegate::sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const {
    return QSize(QStyledItemDelegate::sizeHint(opt, index).width() + 40, item_height(opt.font));
}

void CLayerComboDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const {
    if (index.row() < 0) return;
    const int layer = index.data(Qt::UserRole).toInt();
    const int ih = item_height(opt.font);
    const QRect r = opt.rect;
    // The columns follow from the row height. At 16 the state picture takes 0 to 15, the swatch 16
    // to 29, the highlight starts at 32 and the text at 34. The extra 40 in sizeHint pays for this
    // space.
    const int text_x = r.left() + ih + 18;
    p->save();
    const QColor tc = row_frame(p, opt, text_x - 2, r.right());
    const int y = r.height() > 16 ? r.top() + (r.height() - 16) / 2 : r.top();
    draw_layer_state(p, r.left(), y, layer_state(layer));
    draw_swatch(p, QRect(QPoint(r.left() + 16, r.top() + 1), QPoint(r.left() + ih + 13, r.bottom() - 1)),
                layer_color(layer));
    draw_text_at(p, opt, text_x, index.data(Qt::DisplayRole).toString(), tc);
    p->restore();
}

QSize CColorComboDelegate::sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const {
    return QSize(QStyledItemDelegate::sizeHint(opt, index).width() + 40, item_height(opt.font));
}

void CColorComboDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const {
    if (index.row() < 0) return;
    const int data = index.data(Qt::UserRole).toInt();
    const QRect r = opt.rect;
    p->save();
    // Item data has two ranges: below 256 it is a palette index, from 256 up the number of a
    // message string, which is loaded here instead of using the item's text.
    if (data >= 256) {
        // A string row (by layer, no fill ...): highlighted whole.
        const QColor tc = row_frame(p, opt, r.left(), r.right());
        draw_text_at(p, opt, r.left() + 2, qs_big5(load_str(data)), tc);
    } else {
        const int w = QFontMetrics(opt.font).averageCharWidth();
        // Leaves three average characters for the number, enough for 255. With a width of 7 the
        // swatch starts 27 pixels in and the highlight stops at 25.
        const int sx = r.left() + 3 * w + 6;
        const QColor tc = row_frame(p, opt, r.left(), sx - 2);
        draw_text_at(p, opt, r.left() + 2, QString::number(data), tc);
        draw_swatch(p, QRect(QPoint(sx, r.top() + 1), QPoint(r.right() - 2, r.bottom() - 1)), data);
    }
    p->restore();
}

QSize CFontComboDelegate::sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const {
    return QSize(QStyledItemDelegate::sizeHint(opt, index).width() + 24, item_height(opt.font));
}

void CFontComboDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const {
    const int row = index.row();
    if (row < 0 || !model_) return;
    const QRect r = opt.rect;
    p->save();
    // The model decides by row what is drawn: negative for the separator, 1 or 2 for TrueType,
    // anything else for an own font file. The rows of the list must therefore match those of the
    // model.
    const int kind = model_->GetItemTtfKind(row);
    if (kind < 0) {
        // The separator between the recently used fonts and the catalogue.
        p->fillRect(r, opt.palette.base());
        QPen pen(opt.palette.text().color());
        pen.setStyle(Qt::DashLine);
        pen.setWidth(1);
        p->setPen(pen);
        const int y = r.top() + r.height() / 2;
        p->drawLine(r.left() + 4, y, r.right() - 4, y);
        p->restore();
        return;
    }
    const int text_x = r.left() + 19;
    QColor tc = row_frame(p, opt, text_x - 2, r.right());
    // The picture: a TrueType font or an own font file.
    const int y = r.height() > 16 ? r.top() + (r.height() - 16) / 2 : r.top();
    const bool ttf = kind == 1 || kind == 2;
    p->setPen(ttf ? QColor(0, 0, 160) : QColor(160, 0, 0));
    p->setBrush(Qt::NoBrush);
    p->drawRect(r.left() + 3, y + 2, 12, 12);
    QFont f = opt.font;
    f.setBold(true);
    p->setFont(f);
    p->drawText(QRect(r.left() + 3, y + 2, 13, 13), Qt::AlignCenter, ttf ? QStringLiteral("T") : QStringLiteral("F"));
    // The bold face was for the letter in the box; the name is drawn in the row's own font.
    p->setFont(opt.font);
    // Recently used fonts are green, except on the selected row, which keeps the highlight's text
    // colour.
    if (model_->IsMruItem(row) && !(opt.state & QStyle::State_Selected)) tc = QColor(0, 128, 0);
    draw_text_at(p, opt, text_x, index.data(Qt::DisplayRole).toString(), tc);
    p->restore();
}

// --- the lists ---------------------------------------------------------------------------

CAttrCombo::CAttrCombo(int id, QWidget* parent) : QComboBox(parent), id_(id) {
    setObjectName(QString::number(id));
    if (id == ATTR_WIDTH) {
        setEditable(true);
        // Typed text must not become a row by itself; OnWidthTyped settles what happens to it.
        setInsertPolicy(QComboBox::NoInsert);
        lineEdit()->installEventFilter(this);
        // textEdited comes from the user's typing, not from setText, so refreshing the field from
        // code does not mark it as edited.
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] { edit_pending_ = true; });
    }
}

void CAttrCombo::showPopup() {
    // Used once, at the first opening. The minimum width set on the view stays, so the value is
    // cleared.
    if (extra_width > 0) {
        view()->setMinimumWidth(width() + extra_width);
        extra_width = 0;
    }
    // The font lists are measured again only after their model reports a change, which saves
    // measuring each name at every opening. It has to happen before the base class shows the list.
    if (FontComboMru* m = font_model_of(id_); m && m->changed) {
        const QFontMetrics fm(view()->font());
        int widest = 0;
        // The 19 pixels are the picture column of CFontComboDelegate::paint.
        for (int i = 0; i < count(); ++i) widest = std::max(widest, fm.horizontalAdvance(itemText(i)) + 19);
        const int want = widest + style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                         2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 20;
        const int now = view()->minimumWidth();
        // A list up to 10 pixels too wide is left alone. For a wanted width of 200, 205 stays,
        // while 190 and 215 both become 200.
        if (now < want || now > want + 10) view()->setMinimumWidth(want);
        m->changed = 0;
    }
    QComboBox::showPopup();
}

void CAttrCombo::hidePopup() {
    QComboBox::hidePopup();
    // The hook may be unset, so it is tested before the call.
    if (attr_bar_hooks().focus_main) attr_bar_hooks().focus_main();
}

bool CAttrCombo::eventFilter(QObject* o, QEvent* e) {
    if (id_ == ATTR_WIDTH && o == lineEdit()) {
        if (e->type() == QEvent::FocusIn) {
            // A new visit starts clean, so leaving the field without typing changes no width.
            edit_pending_ = false;
        } else if (e->type() == QEvent::FocusOut) {
            if (edit_pending_) {
                // Cleared before the call, because OnWidthTyped gives the focus away and a further
                // focus-out event must not take the same text twice.
                edit_pending_ = false;
                if (auto* bar = qobject_cast<CAttrBar*>(parentWidget())) bar->OnWidthTyped();
            }
        } else if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && edit_pending_) {
                // Enter leaves the field, which takes the typed width.
                edit_pending_ = false;
                if (auto* bar = qobject_cast<CAttrBar*>(parentWidget())) bar->OnWidthTyped();
                // The key is used up here. Enter with nothing typed goes on to the combo box.
                return true;
            }
        }
    }
    return QComboBox::eventFilter(o, e);
}

// --- the bar ---------------------------------------------------------------------------------

CAttrBar::CAttrBar(QWidget* parent) : QToolBar(parent) {
    setObjectName("173");
    setWindowTitle(qs_big5(load_str(5001)));
    setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    // A horizontal dialog unit is a quarter of the average width of the
    // Latin letters (the font's own average counts its wide Chinese glyphs).
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Adding 26, half of the 52 letters, rounds to the nearest pixel. An advance of 364 gives 7,
    // and a list of 48 units is then 48 * 7 / 4 = 84 pixels wide.
    const int avg = std::max(4, (QFontMetrics(font()).horizontalAdvance(letters) + 26) / 52);
    for (const BarSlot& s : kSlots) {
        auto* c = new CAttrCombo(s.id, this);
        // The width in dialog units includes the drop-down button.
        c->setFixedWidth(s.width_du * avg / 4);
        // A list of its own (not the style's menu, which grows to hold every
        // row): at most 20 rows, so it never gets taller than the screen.
        c->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
        c->setMaxVisibleItems(20);
        // The line type and width lists keep Qt's own row drawing.
        switch (s.id) {
        case ATTR_LAYER: c->setItemDelegate(new CLayerComboDelegate(c)); break;
        case ATTR_COLOR:
        case ATTR_FILL: c->setItemDelegate(new CColorComboDelegate(c)); break;
        case ATTR_CH_FONT:
        case ATTR_EN_FONT:
        case ATTR_SYM_FONT: c->setItemDelegate(new CFontComboDelegate(font_model_of(s.id), c)); break;
        default: break;
        }
        // Extra room for the opened list, taken up by the first showPopup.
        switch (s.id) {
        case ATTR_LAYER:
        case ATTR_COLOR:
        case ATTR_FILL: c->extra_width = 50; break;
        case ATTR_LTYPE:
        case ATTR_WIDTH: c->extra_width = 100; break;
        default: break;
        }
        combos_[slot_of(s.id)] = c;
        addWidget(c);
        const int id = s.id;
        // activated is sent for a choice by the user, also when the current row is picked again,
        // and not when code changes the index.
        connect(c, &QComboBox::activated, this, [this, id](int row) { OnChoose(id, row); });
        UpdateTooltip(id);
    }
}

CAttrCombo* CAttrBar::Combo(int id) const {
    const int i = slot_of(id);
    return i >= 0 ? combos_[i] : nullptr;
}

void CAttrBar::SetRows(CAttrCombo* c, const ComboRows& rows, bool colour_icons) {
    if (!c) return;
    // Clearing and refilling would otherwise send index changes to whoever listens.
    const QSignalBlocker block(c);
    c->clear();
    for (size_t i = 0; i < rows.data.size(); ++i) {
        const int d = rows.data[i];
        QString text = qs_big5(rows.texts[i]);
        // In the colour lists, string rows have data from 256 up and get no swatch.
        if (colour_icons && d < 256)
            c->addItem(swatch_icon(d), text, d);
        else
            c->addItem(text, d);
    }
    c->setCurrentIndex(rows.selected);
}

void CAttrBar::FillLayerCombo(int layer) {
    CAttrCombo* c = Combo(ATTR_LAYER);
    if (!c) return;
    // SetRows does not fit here: the item data is a layer number, and the swatch needs that
    // layer's colour.
    const ComboRows rows = layer_combo_rows(layer);
    {
        const QSignalBlocker block(c);
        c->clear();
        for (size_t i = 0; i < rows.data.size(); ++i)
            c->addItem(swatch_icon(layer_color(rows.data[i])), qs_big5(rows.texts[i]), rows.data[i]);
        c->setCurrentIndex(rows.selected);
    }
    if (attr_bar_hooks().refill_layer_watch) attr_bar_hooks().refill_layer_watch();
}

void CAttrBar::FillColorCombo(int colour) { SetRows(Combo(ATTR_COLOR), color_combo_rows(colour), true); }

void CAttrBar::FillFillCombo(int fill) { SetRows(Combo(ATTR_FILL), fill_combo_rows(fill), true); }

void CAttrBar::FillWidthCombo() {
    CAttrCombo* c = Combo(ATTR_WIDTH);
    const ComboRows rows = width_combo_rows();
    SetRows(c, rows, false);
    // The edit field is set explicitly so that it shows the selected width.
    if (c && rows.selected >= 0) c->lineEdit()->setText(c->itemText(rows.selected));
}

void CAttrBar::FillLineTypeCombo(int index) {
    // Always the NT platform here: the list stays enabled.
    SetRows(Combo(ATTR_LTYPE), ltype_combo_rows(index), false);
}

void CAttrBar::FillFontCombo(int id) {
    FontComboMru* m = font_model_of(id);
    if (!m) return;
    SetRows(Combo(id), font_combo_rows(*m), false);
    UpdateTooltip(id);
}

void CAttrBar::FillFontCombos() {
    for (int id : {ATTR_CH_FONT, ATTR_EN_FONT, ATTR_SYM_FONT}) {
        // The model is rebuilt from its catalogue first, as FillFontCombo takes its rows from the
        // model.
        font_model_reset(*font_model_of(id), *font_catalog_of(id));
        FillFontCombo(id);
    }
}

void CAttrBar::FillAll() {
    // The table's current layer is brought into line before the layer rows are built. The fonts
    // are not covered here; FillFontCombos fills them.
    layer_table.SetCurrent(cur_layer);
    FillLayerCombo(cur_layer);
    FillColorCombo(cur_color);
    FillFillCombo(cur_fill);
    FillWidthCombo();
    FillLineTypeCombo(cur_ltype);
}

void CAttrBar::OnSelectMessage(int wparam, int lparam) {
    const int row = lparam & 0xFFFF;
    if (wparam == ATTR_LAYER || wparam == ATTR_COLOR) {
        if (CAttrCombo* c = Combo(wparam)) {
            const QSignalBlocker block(c);
            // A row past the end, such as 0xFFFF, leaves nothing selected.
            c->setCurrentIndex(row < c->count() ? row : -1);
        }
    } else if (wparam == ATTR_SYM_FONT) {
        // The symbol font choice lives in the model, so the model is changed and the list rebuilt
        // from it.
        sym_font_combo_mru.SelectItem(row);
        FillFontCombo(ATTR_SYM_FONT);
    }
}

void CAttrBar::OnRefillMessage(int wparam, int lparam) {
    // The value arrives as 16 bits, so for the layer list 0xFFFF stands for -1.
    const int v = lparam & 0xFFFF;
    if (wparam == ATTR_LAYER)
        FillLayerCombo(v == 0xFFFF ? -1 : v);
    else if (wparam == ATTR_LTYPE)
        FillLineTypeCombo(v);
}

void CAttrBar::OnChoose(int id, int row) {
    CAttrCombo* c = Combo(id);
    if (!c || row < 0) return;
    if (font_model_of(id)) {
        // A successful choice rebuilds the rows from the model. Otherwise the list goes back to
        // the model's current row.
        if (attr_choose_font(id, row)) {
            FillFontCombo(id);
        } else {
            const QSignalBlocker block(c);
            c->setCurrentIndex(font_model_of(id)->GetCurrentRow());
        }
        ReturnFocus();
        return;
    }
    const int data = c->itemData(row).toInt();
    const int result = attr_choose(id, row, data);
    // ATTR_SET_CURRENT means the picked row may stay. After any other result the row is worked out
    // again from the current attributes.
    if (result != ATTR_SET_CURRENT) {
        // The list shows the current attribute again.
        int cur = -1;
        switch (id) {
        case ATTR_LAYER: cur = c->findData(cur_layer); break;
        // Colour 255 is on row 0 and the others one row below their number, so colour 7 is on row
        // 8. Fills start two rows down. Both must match the order of the row builders.
        case ATTR_COLOR: cur = cur_color == 255 ? 0 : cur_color + 1; break;
        case ATTR_FILL: cur = cur_fill + 2; break;
        case ATTR_LTYPE: cur = cur_ltype; break;
        case ATTR_WIDTH: cur = width_table.GetCurrentIndex(); break;
        default: break;
        }
        const QSignalBlocker block(c);
        c->setCurrentIndex(cur >= 0 && cur < c->count() ? cur : -1);
        if (id == ATTR_WIDTH && cur >= 0 && cur < c->count()) c->lineEdit()->setText(c->itemText(cur));
    } else if (id == ATTR_WIDTH) {
        // The edit field is set to the text of the accepted row.
        c->lineEdit()->setText(c->itemText(row));
    }
    ReturnFocus();
}

void CAttrBar::OnWidthTyped() {
    CAttrCombo* c = Combo(ATTR_WIDTH);
    if (!c) return;
    const std::string text = big5_of(c->lineEdit()->text()).substr(0, 254);
    const TypedWidth tw = attr_typed_width(text.c_str());
    // Refill means the rows have to be rebuilt; otherwise the typed width belongs to the row
    // returned, and a row outside the list selects nothing.
    if (tw.refill) {
        FillWidthCombo();
    } else {
        const QSignalBlocker block(c);
        c->setCurrentIndex(tw.row < c->count() ? tw.row : -1);
        if (tw.row >= 0 && tw.row < c->count()) c->lineEdit()->setText(c->itemText(tw.row));
    }
    ReturnFocus();
}

void CAttrBar::ReturnFocus() {
    if (attr_bar_hooks().focus_main) attr_bar_hooks().focus_main();
}

void CAttrBar::UpdateTooltip(int id) {
    CAttrCombo* c = Combo(id);
    if (!c) return;
    c->setToolTip(qs_big5(attr_tooltip(id)));
    std::string s = load_str(id);
    // The status tip is the first line of the string. Without a line break find returns npos and
    // the whole string is used.
    c->setStatusTip(qs_big5(s.substr(0, s.find('\n'))));
}
