/*
 * Shows the layers that are not system layers as a three-column list in a dock window and turns
 * mouse clicks into layer actions. The list changes only its own rows and passes each action to
 * notify_, which the constructor sets to layer_bar_action. A row carries its state in ImageRole
 * and its colour and layer index packed in DataRole; Refill builds these from layer_table and
 * WatchDelegate paints from them. Column widths come from the profile at construction and go back
 * to it at destruction.
 */
#include "app/layerbar.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstdio>

#include "widgets/ipedit.h"
#include "app/layerdlg.h"
#include "core/messages.h"
#include "platform/msgbox.h"
#include "platform/qt/dc.h"
#include "platform/qt/profile.h"
#include "platform/qt/qtbase.h"
#include "view/attrs.h"

namespace {

constexpr int kDefaultWidths[3] = {20, 64, 30};

// Draws the rows: the state picture, the name (on the highlight for the
// focused row) and the colour swatch.
class WatchDelegate : public QStyledItemDelegate {
public:
    explicit WatchDelegate(CLayerWatchList* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        p->save();
        const QRect r = opt.rect;
        const QPalette& pal = opt.palette;
        const QColor bg = pal.color(QPalette::Base);
        p->fillRect(r, bg);
        const int row = index.row();
        const bool focused = list_->currentIndex().isValid() && list_->currentIndex().row() == row;
        switch (index.column()) {
        case 0: {
            const QPixmap pm = layer_state_pixmap(list_->GetRowState(row));
            // A picture lower than the row is centred, so 16 pixels in a row of 20 start 2 down; a
            // higher one is pinned to the top.
            const int y = pm.height() < r.height() ? r.top() + (r.height() - pm.height()) / 2 : r.top();
            p->drawPixmap(r.left() + 1, y, pm);
            break;
        }
        case 1: {
            QColor text = pal.color(QPalette::Text);
            if (focused) {
                p->fillRect(QRect(r.left() + 2, r.top(), std::max(0, r.width() - 3), r.height()),
                            pal.color(QPalette::Highlight));
                // The text colour is inverted to stand out on the highlight: black (0, 0, 0)
                // becomes white (255, 255, 255).
                text = QColor(255 - text.red(), 255 - text.green(), 255 - text.blue());
            }
            p->setPen(text);
            const int th = list_->textHeight();
            const int y = r.top() + std::max(0, (r.height() - th) / 2);
            const QString name = index.data().toString().left(254);
            p->drawText(QRect(r.left() + 4, y, std::max(0, r.width() - 4), th), Qt::AlignLeft | Qt::AlignTop, name);
            break;
        }
        case 2: {
            const int colour = static_cast<int>(list_->rowData(row) >> 16) & 0xFF;
            const int left = r.left() + 2, top = r.top() + 1;
            const int right = r.left() + r.width() - 1, bottom = r.top() + r.height() - 2;
            // The column can be dragged down to nothing, so a cell without room is skipped before
            // drawRect would get a zero or negative size.
            if (right - left >= 2 && bottom - top >= 2) {
                p->setPen(QPen(Qt::black, 1));
                p->setBrush(to_qcolor(color_palette[colour]));
                p->drawRect(left, top, right - left - 1, bottom - top - 1);
            }
            break;
        }
        default:
            break;
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(opt, index);
        s.setHeight(std::max(16, QFontMetrics(opt.font).height() + 2));
        return s;
    }

private:
    CLayerWatchList* list_;
};

}  // namespace

QStringList layer_watch_headings() {
    static const char* const kDefaults[3] = {"狀態", "名稱", "顏色"};
    // The string holds the headings separated by newlines. A missing or empty part takes its
    // default, so the result has three entries whatever the string contains.
    const QStringList parts = qs_big5(load_str(2476)).split('\n');
    QStringList out;
    for (int i = 0; i < 3; ++i)
        out << (i < parts.size() && !parts[i].isEmpty() ? parts[i] : QString::fromUtf8(kDefaults[i]));
    return out;
}

void layer_watch_widths(int out[3]) {
    // The defaults go in first and are replaced only when all three numbers can be read: "20,64"
    // changes nothing, while "-5,64,30" gives 0, 64 and 30.
    std::copy(std::begin(kDefaultWidths), std::end(kDefaultWidths), out);
    const std::string s = profile_get_string("Settings", "LayerWatchBarWidth");
    int w[3];
    if (std::sscanf(s.c_str(), "%d,%d,%d", &w[0], &w[1], &w[2]) == 3)
        for (int i = 0; i < 3; ++i) out[i] = std::max(0, w[i]);
}

// --- CLayerWatchList -------------------------------------------------------------------

CLayerWatchList::CLayerWatchList(QWidget* parent) : QTreeWidget(parent), notify_(&layer_bar_action) {
    setObjectName("1");
    setFont(QApplication::font());
    th_ = QFontMetrics(font()).height();
    setColumnCount(3);
    setHeaderLabels(layer_watch_headings());
    int w[3];
    layer_watch_widths(w);
    header()->setStretchLastSection(false);
    // Without this the header's own minimum would widen a narrow stored width.
    header()->setMinimumSectionSize(0);
    // The status column is never narrower than its heading.
    const int margin = header()->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header());
    w[0] = std::max(w[0], header()->fontMetrics().horizontalAdvance(headerItem()->text(0)) + 2 * margin + 4);
    for (int i = 0; i < 3; ++i) header()->resizeSection(i, w[i]);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setItemDelegate(new WatchDelegate(this));
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { onSelectionChanged(); });
}

CLayerWatchList::~CLayerWatchList() {
    // The header still exists here, since the base class destructor runs only after this body.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d,%d,%d", header()->sectionSize(0), header()->sectionSize(1),
                  header()->sectionSize(2));
    profile_write_string("Settings", "LayerWatchBarWidth", buf);
}

// Without a handler the answer is 0, which the mouse handlers take as a refusal of LBA_CAN_CHANGE,
// so state and colour then stay as they are.
intptr_t CLayerWatchList::send(int action, intptr_t lparam) { return notify_ ? notify_(action, lparam) : 0; }

bool CLayerWatchList::ask(int id) {
    MsgBoxRequest r;
    r.text = load_str(id);
    r.icon = MB_ICON_INFO;
    r.buttons = MB_OKCANCEL_;
    // Anything but Cancel counts as yes. The callers take Cancel as a wish not to see that
    // question again and clear its flag.
    return show_msg_box(r) != ID_CANCEL;
}

void CLayerWatchList::Refill() {
    // clear() and SetCurrentRow can both change the selection; the flag keeps onSelectionChanged
    // from reporting that as the operator's choice.
    refilling_ = true;
    clear();
    current_ = -1;
    int cur_row = -1;
    for (int i = 0; i < layer_table.GetCount(); ++i) {
        // Skipped system layers make row numbers differ from layer indexes: if layer 0 is a system
        // layer, row 0 shows layer 1. Use the index in DataRole, not the row, to reach the table.
        if (layer_table.IsSystem(i) == 1) continue;
        const LayerRec* rec = layer_table.GetAt(i);
        auto* it = new QTreeWidgetItem;
        it->setData(0, ImageRole, static_cast<int>(rec->state));
        // Colour sits above bit 16 and the layer index in the low 16 bits: colour 7 on layer 3 is
        // 0x70003. The index must therefore stay below 65536.
        it->setData(0, DataRole, static_cast<uint>(rec->color) << 16 | static_cast<uint>(i));
        it->setText(1, qs_big5(rec->name));
        addTopLevelItem(it);
        if (i == layer_table.GetCurrent()) cur_row = topLevelItemCount() - 1;
    }
    if (cur_row >= 0) SetCurrentRow(cur_row);
    refilling_ = false;
}

int CLayerWatchList::SetCurrentRow(int row) {
    const int n = rowCount();
    if (n == 0) return current_;
    // Row 9 in a list of 4 becomes row 3. An empty list returned earlier, because clamp needs an
    // upper bound not below the lower one.
    row = std::clamp(row, 0, n - 1);
    if (row != current_) {
        current_ = row;
        QTreeWidgetItem* it = topLevelItem(row);
        setCurrentItem(it);
        it->setSelected(true);
    }
    return current_;
}

int CLayerWatchList::GetRowState(int row) const {
    if (row < 0) row = current_;
    const QTreeWidgetItem* it = row >= 0 ? topLevelItem(row) : nullptr;
    return it ? it->data(0, ImageRole).toInt() : -1;
}

int CLayerWatchList::SetRowState(int row, int state) {
    if (row < 0) row = current_;
    QTreeWidgetItem* it = row >= 0 ? topLevelItem(row) : nullptr;
    if (!it) return -1;
    // Only the row's picture data changes here; the caller has to send LBA_STATE for the layer
    // itself.
    it->setData(0, ImageRole, state);
    return state;
}

uint32_t CLayerWatchList::rowData(int row) const {
    const QTreeWidgetItem* it = row >= 0 ? topLevelItem(row) : nullptr;
    return it ? it->data(0, DataRole).toUInt() : 0;
}

QRect CLayerWatchList::cellRect(int row, int column) const {
    QTreeWidgetItem* it = topLevelItem(row);
    if (!it) return {};
    const QRect r = visualItemRect(it);
    // The header gives the cell's horizontal position in the viewport, so the rectangle stays
    // right when the list is scrolled sideways.
    return QRect(header()->sectionViewportPosition(column), r.top(), header()->sectionSize(column), r.height());
}

void CLayerWatchList::mousePressEvent(QMouseEvent* e) {
    int col = 0;
    const int row = list_cell_hit_test(this, e->position().toPoint(), &col);
    if (row < 0 || e->button() != Qt::LeftButton) {
        QTreeWidget::mousePressEvent(e);
        return;
    }
    switch (col) {
    case 0: {
        if (!send(LBA_CAN_CHANGE, 0)) {
            if (askWhenBusy && !ask(2477)) askWhenBusy = false;
            return;
        }
        const int s = GetRowState(row);
        if (s < 0) {
            QTreeWidget::mousePressEvent(e);
            return;
        }
        // Each click steps the state through 0, 1, 2, 3 and back to 0.
        const int ns = (s + 1) % 4;
        if (askWhenOff && row == current_ && ns == LAYER_OFF && !ask(2478)) askWhenOff = false;
        SetRowState(row, ns);
        // The cell is repainted before LBA_STATE goes out, so the new picture is on screen while
        // the handler works.
        viewport()->repaint(cellRect(row, 0));
        send(LBA_STATE, static_cast<intptr_t>(rowLayer(row)) | static_cast<intptr_t>(ns) << 16);
        return;
    }
    case 1:
        // Selecting a new row here sends LBA_SELECT through onSelectionChanged, so the handler
        // hears of it before the question appears. The base class call below then finds the row
        // already selected.
        SetCurrentRow(row);
        if (askWhenOff && GetRowState(row) == LAYER_OFF && !ask(2478)) askWhenOff = false;
        QTreeWidget::mousePressEvent(e);
        return;
    default:
        return;
    }
}

void CLayerWatchList::mouseDoubleClickEvent(QMouseEvent* e) {
    int col = 0;
    const int row = list_cell_hit_test(this, e->position().toPoint(), &col);
    if (row < 0) {
        QTreeWidget::mouseDoubleClickEvent(e);
        return;
    }
    if (col != 2) return;
    if (!send(LBA_CAN_CHANGE, 0)) {
        if (askWhenBusy && !ask(2477)) askWhenBusy = false;
        return;
    }
    const uint32_t data = rowData(row);
    const intptr_t r = send(LBA_ASK_COLOR, static_cast<intptr_t>(row) | static_cast<intptr_t>(data >> 16) << 16);
    // An answer outside 0 to 253 leaves the row and the layer unchanged.
    if (r < 0 || r > 253) return;
    // Only the colour part is replaced: 0x70003 with answer 5 becomes 0x50003, still layer 3.
    const uint32_t nd = static_cast<uint32_t>(r) << 16 | (data & 0xFFFF);
    topLevelItem(row)->setData(0, DataRole, nd);
    send(LBA_COLOR, static_cast<intptr_t>(nd));
    viewport()->repaint(visualItemRect(topLevelItem(row)));
}

void CLayerWatchList::onSelectionChanged() {
    if (refilling_) return;
    const QList<QTreeWidgetItem*> sel = selectedItems();
    // An emptied selection keeps current_ and sends nothing, so the last chosen layer remains the
    // current row.
    if (sel.isEmpty()) return;
    const int row = indexOfTopLevelItem(sel.first());
    current_ = row;
    if (notify_) send(LBA_SELECT, static_cast<intptr_t>(rowData(row) & 0xFFFF));
}

// --- CLayerWatchBar --------------------------------------------------------------------

CLayerWatchBar::CLayerWatchBar(QWidget* parent)
    : QDockWidget(QString::fromUtf8("層設定視窗"), parent), list_(new CLayerWatchList(this)) {
    // QMainWindow matches docks to a saved layout by object name, so this id must stay the same
    // for such a layout to find the bar.
    setObjectName(QString::number(ID_LAYER_WATCH_BAR));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    setWidget(list_);
}
