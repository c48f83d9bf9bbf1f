/*
 * Lets the user edit list rows in place, with a line edit and an optional browse button and spin
 * shown over the row. These controls do not touch the list's data; they report keys, clicks and
 * focus losses to their owner through a synchronous notification whose result tells them whether
 * to hide. Both lists, the single-column box and the multi-column control, answer through one
 * shared handler that validates and ends the edit, and both receive posted list commands through
 * the same event routing. An edited index of -1 means that no edit is running, and scrolling ends
 * a running one.
 */
#include "widgets/ipedit.h"

#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

// --- registered messages ---------------------------------------------------------------

QEvent::Type ipc_ctrl_msg_type() {
    // Registered at the first call and kept for the life of the program. The number is handed out
    // at run time, so it has to be asked for here and cannot serve as a case label.
    static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
}

QEvent::Type lce_ctrl_msg_type() {
    static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
}

intptr_t send_ipc_notify(QWidget* owner, IPC_NOTIFY* rec) {
    if (!owner || !rec) return 0;
    // The event can live on the stack because sendEvent returns only after the owner has handled
    // it. Posting it instead would leave both the event and the record dangling.
    IpcNotifyEvent ev(rec);
    QCoreApplication::sendEvent(owner, &ev);
    return ev.result;
}

namespace {

IPC_NOTIFY make_rec(QWidget* from, int code, intptr_t param, QPoint pos) {
    return IPC_NOTIFY{from, code, param, pos.x(), pos.y()};
}

// Both Enter keys map to 13 and ESC to 27; 0 means that the key is not one that ends an edit.
int key_code(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return 13;
    if (key == Qt::Key_Escape) return 27;
    return 0;
}

bool is_arrow(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

// The focus is lost to the window deactivating or to a popup of the control
// itself (its context menu): not a move of the focus elsewhere in the window.
bool focus_moves_away(const QFocusEvent* e) { return e->reason() != Qt::PopupFocusReason; }

// At least 1, so that the button and spin widths derived from it are never zero; ShowAt ignores an
// empty rectangle.
int avg_char_width(const QWidget* w) { return std::max(1, QFontMetrics(w->font()).averageCharWidth()); }

}  // namespace

// --- CInPlaceEdit ----------------------------------------------------------------------

CInPlaceEdit::CInPlaceEdit(QWidget* parent, QWidget* owner) : QLineEdit(parent), owner_(owner) {
    setObjectName("1");
    hide();
}

void CInPlaceEdit::ShowAt(const QRect& r) {
    // Being hidden is the state "not in use": a control already shown is not moved, it must go
    // through Hide first.
    if (!isHidden() || r.isEmpty()) return;
    setGeometry(r);
    show();
    raise();
    setTextMargins(2, 0, 0, 0);
    // Selects what is in the edit now, so the caller has to set the text before showing it.
    selectAll();
    update();
    setFocus(Qt::OtherFocusReason);
}

void CInPlaceEdit::Hide() {
    if (isHidden()) return;
    // Handing the focus to the owner triggers focusOutEvent while the edit is still visible. The
    // flag keeps that from being reported as the user leaving.
    hiding_ = true;
    // The focus is handed over before hiding; otherwise Qt would choose the next widget in the
    // focus chain itself.
    if (owner_) owner_->setFocus(Qt::OtherFocusReason);
    hide();
    hiding_ = false;
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* e) {
    const int k = key_code(e->key());
    if (k) {
        IPC_NOTIFY rec = make_rec(this, IPC_KEY, k, QCursor::pos());
        // The lists normally end the edit inside this call, which already hides the edit; Hide
        // then finds it hidden and returns.
        if (send_ipc_notify(owner_, &rec)) Hide();
        // Enter and ESC are consumed here, otherwise a surrounding dialog could take them as its
        // default button or as cancel.
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void CInPlaceEdit::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QLineEdit::keyReleaseEvent(e);
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* e) {
    if (!hiding_ && !isHidden() && focus_moves_away(e)) {
        // Qt has already switched its focus widget when the focus-out event arrives, so this is
        // the widget gaining the focus, or null when none in the program has it.
        QWidget* to = QApplication::focusWidget();
        IPC_NOTIFY rec = make_rec(this, IPC_FOCUS, reinterpret_cast<intptr_t>(to == this ? nullptr : to),
                                  QCursor::pos());
        if (send_ipc_notify(owner_, &rec)) Hide();
    }
    QLineEdit::focusOutEvent(e);
}

// --- CInPlaceButton --------------------------------------------------------------------

CInPlaceButton::CInPlaceButton(QWidget* parent, QWidget* owner, int id, const QString& caption)
    : QPushButton(caption, parent), owner_(owner), id_(id) {
    setObjectName(QString::number(id));
    // In a dialog an auto-default button would be pressed by Enter.
    setAutoDefault(false);
    hide();
    connect(this, &QPushButton::clicked, this, [this] { onClicked(); });
}

void CInPlaceButton::ShowAt(const QRect& r) {
    if (!isHidden() || r.isEmpty()) return;
    setGeometry(r);
    show();
    raise();
    update();
}

void CInPlaceButton::Hide() {
    if (isHidden()) return;
    hiding_ = true;
    // The focus is handed back only if the button holds it, so hiding the button does not pull it
    // away from another widget.
    if (owner_ && hasFocus()) owner_->setFocus(Qt::OtherFocusReason);
    hide();
    hiding_ = false;
}

void CInPlaceButton::onClicked() {
    // The owner's action may open a dialog that takes the focus. While busy_ is set, focusOutEvent
    // does not report this, so the edit survives until the action returns.
    busy_ = true;
    IPC_NOTIFY rec = make_rec(nullptr, IPC_BUTTON, id_, QCursor::pos());
    last_result_ = send_ipc_notify(owner_, &rec);
    busy_ = false;
}

void CInPlaceButton::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        IPC_NOTIFY rec = make_rec(this, IPC_KEY, 27, QCursor::pos());
        // The result is not needed: for ESC the lists' handler ends the edit, which hides this
        // button as well.
        send_ipc_notify(owner_, &rec);
        e->accept();
        return;
    }
    QPushButton::keyPressEvent(e);
}

void CInPlaceButton::focusOutEvent(QFocusEvent* e) {
    if (!hiding_ && !busy_ && !isHidden() && focus_moves_away(e)) {
        IPC_NOTIFY rec = make_rec(nullptr, IPC_FOCUS, reinterpret_cast<intptr_t>(QApplication::focusWidget()),
                                  QCursor::pos());
        if (send_ipc_notify(owner_, &rec)) Hide();
    }
    QPushButton::focusOutEvent(e);
}

// --- CInPlaceSpin ----------------------------------------------------------------------

CInPlaceSpin::CInPlaceSpin(QWidget* parent, QWidget* owner, int id)
    : QWidget(parent), owner_(owner), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    setObjectName(QString::number(id));
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        // Holding an arrow down repeats its clicked signal, and with it deltaPos.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::ClickFocus);
        // The focus sits on the arrows and not on this widget, so their focus losses are caught by
        // a filter.
        b->installEventFilter(this);
    }
    connect(up_, &QToolButton::clicked, this, [this] { emit deltaPos(-1); });
    connect(down_, &QToolButton::clicked, this, [this] { emit deltaPos(1); });
    hide();
}

void CInPlaceSpin::ShowAt(const QRect& r) {
    if (!isHidden() || r.isEmpty()) return;
    setGeometry(r);
    show();
    raise();
    update();
}

void CInPlaceSpin::Hide() {
    if (isHidden()) return;
    hiding_ = true;
    if (owner_ && isAncestorOf(QApplication::focusWidget())) owner_->setFocus(Qt::OtherFocusReason);
    hide();
    hiding_ = false;
}

void CInPlaceSpin::resizeEvent(QResizeEvent*) {
    // With an odd height the lower arrow takes the extra pixel: 17 gives 8 and 9.
    const int h = height() / 2;
    up_->setGeometry(0, 0, width(), h);
    down_->setGeometry(0, h, width(), height() - h);
}

bool CInPlaceSpin::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::FocusOut && !hiding_ && !isHidden() &&
        focus_moves_away(static_cast<QFocusEvent*>(e))) {
        QWidget* to = QApplication::focusWidget();
        // A move from one arrow to the other stays inside the spin and is not reported.
        if (!isAncestorOf(to)) {
            IPC_NOTIFY rec = make_rec(nullptr, IPC_FOCUS, reinterpret_cast<intptr_t>(to), QCursor::pos());
            if (send_ipc_notify(owner_, &rec)) Hide();
        }
    }
    return QWidget::eventFilter(o, e);
}

// --- what both in-place lists do with their list commands and editor ---------------

namespace {

// The list's own controls, passed along so that the shared handler can recognise focus moves
// within the editor. They are not owned.
struct EditorControls {
    QWidget* edit;
    QWidget* button;
    QWidget* spin;
};

// ESC cancels the edit (the list still sees the cancelled text); any other
// key ends it, keeping the text when the list accepts it.  The browse
// button runs the list's button action.  The focus leaving for anything but
// the editor's own controls ends the edit as a key would.
template <class List>
intptr_t on_editor_notify(List& list, IPC_NOTIFY* rec, int edited, EditorControls c) {
    switch (rec->code) {
    case IPC_KEY:
        if (rec->param == 27) {
            // The result is ignored for ESC; the second argument 1 tells the list that the edit is
            // being cancelled.
            list.ValidateEdit(edited, 1);
            list.EndEdit(1);
        } else {
            // EndEdit takes a cancel flag, hence the negation: ValidateEdit answering 1 gives 0
            // and the text is stored, answering 0 gives 1 and it is dropped.
            list.EndEdit(!list.ValidateEdit(edited, 0));
        }
        return 1;
    case IPC_BUTTON:
        list.OnEditButton(edited);
        // 0 leaves the controls on screen, so the edit goes on after the button's action.
        return 0;
    case IPC_FOCUS: {
        auto* to = reinterpret_cast<QWidget*>(rec->param);
        // A null target, the focus having left the program's widgets, fails this test and ends the
        // edit too. Returning 0 keeps the control that lost the focus visible.
        if (to && (to == c.edit || to == c.button || to == c.spin || (c.spin && c.spin->isAncestorOf(to)))) return 0;
        list.EndEdit(!list.ValidateEdit(edited, 0));
        return 1;
    }
    default:
        return 1;
    }
}

// A list command or an editor notification posted to the list reaches its
// handler; false for every other event.
template <class List>
bool route_list_event(List& list, QEvent* e) {
    if (e->type() == lce_ctrl_msg_type()) {
        list.OnListCommand(static_cast<ListCmdEvent*>(e)->command);
        return true;
    }
    if (e->type() == ipc_ctrl_msg_type()) {
        auto* ev = static_cast<IpcNotifyEvent*>(e);
        // The answer travels back in the event, where send_ipc_notify reads it once sendEvent
        // returns.
        ev->result = list.OnCtrlNotify(ev->record);
        return true;
    }
    return false;
}

// The two lists' ways to count, swap and choose their rows.
int row_count(CIPEListBox& l) { return l.count(); }
int row_count(CIPEListCtrl& l) { return l.rowCount(); }
void swap_rows(CIPEListBox& l, int a, int b) { l.SwapItems(a, b); }
void swap_rows(CIPEListCtrl& l, int a, int b) { l.SwapRows(a, b); }
void make_current(CIPEListBox& l, int i) { l.setCurrentRow(i); }
void make_current(CIPEListCtrl& l, int i) { l.SetCurrentRow(i); }

// Moves row i one place up (step -1) or down (step 1) by exchanging it with
// its neighbour, which becomes the current row.  Its new index, or -1 when
// there is no neighbour on that side.
template <class List>
int move_item(List& list, int i, int step) {
    // Row 0 moved up gives j = -1 and is refused, as is the last row moved down, where j equals n.
    const int n = row_count(list), j = i + step;
    if (i < 0 || i >= n || j < 0 || j >= n) return -1;
    swap_rows(list, i, j);
    make_current(list, j);
    return j;
}

}  // namespace

// --- CIPEListBox -----------------------------------------------------------------------

namespace {

// Items 8 pixels in from the left; a selected item on the highlight with a
// focus frame; rows as high as the font's text and leading.
class ListBoxDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        p->save();
        const bool selected = opt.state & QStyle::State_Selected;
        const QPalette& pal = opt.palette;
        p->fillRect(opt.rect, pal.color(selected ? QPalette::Highlight : QPalette::Base));
        p->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        QRect tr = opt.rect.adjusted(8, 0, 0, 0);
        p->drawText(tr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, index.data().toString());
        if (selected) {
            QPen dotted(pal.color(QPalette::HighlightedText), 1, Qt::DotLine);
            p->setPen(dotted);
            p->setBrush(Qt::NoBrush);
            // A one-pixel outline drawn by drawRect reaches one pixel beyond the rectangle's size,
            // so it is shrunk to stay inside the row.
            p->drawRect(opt.rect.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        const QFontMetrics fm(opt.font);
        QSize s = QStyledItemDelegate::sizeHint(opt, index);
        s.setHeight(fm.height() + fm.leading());
        return s;
    }
};

}  // namespace

CIPEListBox::CIPEListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt's own item editors are switched off, so that the in-place edit is the only way to edit.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setItemDelegate(new ListBoxDelegate(this));
    setDragDropMode(QAbstractItemView::NoDragDrop);
    const int w = avg_char_width(this);
    spin_w_ = 2 * w;
    button_w_ = 4 * w;
    // The parent is the viewport, so the row rectangles can be used as they are; the owner is the
    // list, which gets the notifications.
    edit_ = new CInPlaceEdit(viewport(), this);
    spin_ = new CInPlaceSpin(viewport(), this, 3);
    button_ = new CInPlaceButton(viewport(), this, 2, caption_);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onVScroll(); });
}

// The three controls are children of the viewport, and Qt deletes them with it.
CIPEListBox::~CIPEListBox() = default;

void CIPEListBox::setInPlaceStyle(int style) { style_ = style; }

void CIPEListBox::setDraggingEnabled(bool on) {
    dragging_ = on;
    setDragDropMode(on ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

void CIPEListBox::setItemData(int i, const QVariant& v) {
    if (QListWidgetItem* it = item(i)) it->setData(Qt::UserRole, v);
}

QVariant CIPEListBox::itemData(int i) const {
    const QListWidgetItem* it = item(i);
    return it ? it->data(Qt::UserRole) : QVariant();
}

void CIPEListBox::BeginEdit(int index, int min_width) {
    // A second call during an edit does nothing; the running edit has to end first.
    if (!editing_ || edited_ >= 0 || !edit_) return;
    const int n = count();
    // With three rows, -1 edits row 2, while 3 is out of range and adds an empty row 3 to edit. In
    // an empty list -1 stays -1 and adds the first row.
    if (index == -1) index = n - 1;
    if (index < 0 || index >= n) {
        addItem(QString());
        index = count() - 1;
    }
    QListWidgetItem* it = item(index);
    // Scrolling and the row change come before edited_ is set: a scroll calls onVScroll, which
    // would end the edit at once if it already counted as running.
    scrollToItem(it);
    setCurrentRow(index);
    last_ = edited_ = index;

    QRect rect = visualItemRect(it);
    if (rect.left() < 0) rect.moveLeft(0);
    if (rect.width() < min_width) rect.setWidth(min_width);
    rect.setLeft(rect.left() + 1);
    const int cut = ((style_ & IPE_SPIN) ? spin_w_ : 0) + ((style_ & IPE_BUTTON) ? button_w_ : 0);
    // The controls share the row's width. For a row 100 wide at x 0 and a character width of 6,
    // the edit starts at 1 with 99 - 12 - 24 = 63, the spin follows at 64 and the button at 76,
    // ending at 100.
    rect.setWidth(std::max(1, rect.width() - cut));
    rect.adjust(0, -2, 0, 2);
    edit_->setText(it->text());
    edit_->ShowAt(rect);
    int x = rect.x() + rect.width();
    if (style_ & IPE_SPIN) {
        spin_->ShowAt(QRect(x, rect.top() - 2, spin_w_, rect.height() + 4));
        x += spin_w_;
    }
    if (style_ & IPE_BUTTON) button_->ShowAt(QRect(x, rect.top() - 2, button_w_, rect.height() + 4));
}

// count() is one past the last row, which makes BeginEdit add an empty item.
void CIPEListBox::BeginNewEdit() { BeginEdit(count(), 0); }

int CIPEListBox::CanEdit(int) { return 1; }

int CIPEListBox::ValidateEdit(int, int) { return 1; }

void CIPEListBox::EndEdit(int cancel) {
    // Hiding the edit gives the focus to the list. If an arrow of the spin had it, the spin
    // reports the loss and the handler calls EndEdit again from within this call.
    if (ending_) return;
    ending_ = true;
    edit_->Hide();
    button_->Hide();
    spin_->Hide();
    const QString text = edit_->text();
    const int index = edited_;
    // Cleared before the list is changed, so later calls see no running edit; the row is kept in
    // index.
    edited_ = -1;
    if (index >= 0 && index < count()) {
        // An empty text removes the row, even on cancel, so a new row left blank does not stay. A
        // cancelled non-empty text leaves the item as it was.
        if (text.isEmpty()) {
            delete takeItem(index);
        } else if (!cancel) {
            ReplaceText(index, text);
            setCurrentRow(index);
        }
    }
    viewport()->update();
    ending_ = false;
}

void CIPEListBox::OnEditButton(int) {}

intptr_t CIPEListBox::OnCtrlNotify(IPC_NOTIFY* rec) {
    return on_editor_notify(*this, rec, edited_, {edit_, button_, spin_});
}

int CIPEListBox::OnListCommand(int command) {
    // With editing switched off, only the new command passes, and BeginEdit then refuses it, so
    // the current row is returned unchanged.
    if (!editing_ && command != LCE_NEW) return 0;
    QList<QListWidgetItem*> sel = selectedItems();
    const int s = sel.isEmpty() ? -1 : row(sel.first());
    switch (command) {
    case LCE_NEW:
        BeginNewEdit();
        return currentRow();
    case LCE_DELETE: {
        if (s < 0) return -1;
        delete takeItem(s);
        const int n = count();
        // The row that moves up into the gap is selected next. Deleting row 4 of five leaves n = 4
        // and selects 3; deleting the only row returns 0 with nothing to select.
        const int next = s < n ? s : (n > 0 ? n - 1 : 0);
        if (n > 0) setCurrentRow(next);
        return next;
    }
    case LCE_MOVEUP:
        return s < 0 ? -1 : MoveUp(s);
    case LCE_MOVEDOWN:
        return s < 0 ? -1 : MoveDown(s);
    default:
        return 0;
    }
}

void CIPEListBox::ReplaceText(int i, const QString& text) {
    if (QListWidgetItem* it = item(i)) it->setText(text);
}

// Exchanges text and user data only. The item objects keep their places, so a pointer to an item
// refers to the row and not to its former contents.
void CIPEListBox::SwapItems(int a, int b) {
    QListWidgetItem* x = item(a);
    QListWidgetItem* y = item(b);
    if (!x || !y) return;
    const QString tx = x->text();
    const QVariant dx = x->data(Qt::UserRole);
    x->setText(y->text());
    x->setData(Qt::UserRole, y->data(Qt::UserRole));
    y->setText(tx);
    y->setData(Qt::UserRole, dx);
}

int CIPEListBox::MoveUp(int i) { return move_item(*this, i, -1); }

int CIPEListBox::MoveDown(int i) { return move_item(*this, i, 1); }

void CIPEListBox::SetEditText(const QString& text) {
    if (!edit_ || edit_->isHidden()) return;
    edit_->setText(text);
    edit_->setFocus(Qt::OtherFocusReason);
}

bool CIPEListBox::event(QEvent* e) { return route_list_event(*this, e) || QListWidget::event(e); }

void CIPEListBox::mousePressEvent(QMouseEvent* e) {
    // Remembers the clicked row, -1 for the empty area, for F2 and Delete. It is set before the
    // base class can run handlers.
    last_ = indexAt(e->position().toPoint()).row();
    QListWidget::mousePressEvent(e);
}

void CIPEListBox::mouseDoubleClickEvent(QMouseEvent* e) {
    QListWidget::mouseDoubleClickEvent(e);
    if (!editing_) return;
    const int i = indexAt(e->position().toPoint()).row();
    if (i >= 0 && CanEdit(i)) BeginEdit(i, 0);
}

void CIPEListBox::keyPressEvent(QKeyEvent* e) {
    if ((e->modifiers() & Qt::AltModifier) && is_arrow(e->key())) {
        // Alt with an arrow moves the selected row only while dragging is enabled, but the key is
        // consumed in either case.
        if (dragging_) {
            QList<QListWidgetItem*> sel = selectedItems();
            const int s = sel.isEmpty() ? -1 : row(sel.first());
            if (s >= 0) {
                if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Left)
                    MoveUp(s);
                else
                    MoveDown(s);
            }
        }
        e->accept();
        return;
    }
    QListWidget::keyPressEvent(e);
    if (e->key() == Qt::Key_F2) {
        // F2 and Delete act on the row last clicked or edited, which need not be the current one
        // after moving with the arrow keys. The range check covers rows removed since.
        if (editing_ && last_ >= 0 && last_ < count() && CanEdit(last_)) BeginEdit(last_, 0);
    } else if (e->key() == Qt::Key_Delete) {
        if (last_ >= 0 && last_ < count()) delete takeItem(last_);
    }
}

void CIPEListBox::onVScroll() {
    // Scrolling stores the typed text without asking ValidateEdit.
    if (edited_ >= 0) EndEdit(0);
}

void CIPEListBox::startDrag(Qt::DropActions actions) {
    // Moving rows during an edit would make edited_ point at a different item, so drags and drops
    // are refused meanwhile.
    if (edited_ >= 0 || !dragging_) return;
    QListWidget::startDrag(actions);
}

void CIPEListBox::dropEvent(QDropEvent* e) {
    if (edited_ >= 0 || !dragging_) {
        e->ignore();
        return;
    }
    QListWidget::dropEvent(e);
}

// --- CIPEListCtrl ----------------------------------------------------------------------

CIPEListCtrl::CIPEListCtrl(QWidget* parent) : QTreeWidget(parent) {
    // The tree serves as a flat table: all rows are top-level items, with no branches to draw or
    // expand.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    const int w = avg_char_width(this);
    spin_w_ = 2 * w;
    button_w_ = 4 * w;
    createControls();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
        // Keeps current_ in step when Qt moves the current item by mouse or keyboard; -1 when
        // there is none.
        current_ = cur ? indexOfTopLevelItem(cur) : -1;
    });
}

CIPEListCtrl::~CIPEListCtrl() = default;

void CIPEListCtrl::createControls() {
    edit_ = new CInPlaceEdit(viewport(), this);
    edit_->setFont(font());
    spin_ = new CInPlaceSpin(viewport(), this, 3);
    connect(spin_, &CInPlaceSpin::deltaPos, this, [this](int d) { OnSpinDelta(d); });
    button_ = new CInPlaceButton(viewport(), this, 2, caption_);
}

// The pointers are set to null because EndEdit, BeginEdit and SetEditText test them. Deleting a
// child also removes it from its Qt parent.
void CIPEListCtrl::destroyControls() {
    delete edit_;
    delete spin_;
    delete button_;
    edit_ = nullptr;
    spin_ = nullptr;
    button_ = nullptr;
}

void CIPEListCtrl::SetInPlaceStyle(int style) {
    if (style == style_) return;
    // The edit ends, keeping its text, before its controls are deleted. A style change must not
    // come from inside a notification of one of these controls, since the sender would be
    // destroyed while its method is still running.
    if (edited_row_ >= 0) EndEdit(0);
    destroyControls();
    style_ = style;
    createControls();
}

void CIPEListCtrl::setDropEnabled(bool on) {
    drop_ = on;
    setAcceptDrops(on);
    viewport()->setAcceptDrops(on);
}

void CIPEListCtrl::setImages(const QList<QPixmap>& images) {
    images_ = images;
    // Setting each row's number again fetches its picture from the new list. A row that never had
    // a number gets 0 by this.
    for (int r = 0; r < rowCount(); ++r) SetRowImage(r, GetRowImage(r));
}

QString CIPEListCtrl::cellText(int row, int column) const {
    const QTreeWidgetItem* it = topLevelItem(row);
    return it ? it->text(column) : QString();
}

void CIPEListCtrl::setCellText(int row, int column, const QString& text) {
    if (QTreeWidgetItem* it = topLevelItem(row)) it->setText(column, text);
}

QVariant CIPEListCtrl::rowData(int row) const {
    const QTreeWidgetItem* it = topLevelItem(row);
    return it ? it->data(0, DataRole) : QVariant();
}

void CIPEListCtrl::setRowData(int row, const QVariant& v) {
    if (QTreeWidgetItem* it = topLevelItem(row)) it->setData(0, DataRole, v);
}

// The column comes from the header and the height from the item, both in viewport coordinates;
// after scrolling sideways the left edge can be negative.
QRect CIPEListCtrl::cellRect(int row, int column) const {
    QTreeWidgetItem* it = topLevelItem(row);
    if (!it) return {};
    const QRect r = visualItemRect(it);
    return QRect(header()->sectionViewportPosition(column), r.top(), header()->sectionSize(column), r.height());
}

int CIPEListCtrl::CanEdit(int) { return 1; }

int CIPEListCtrl::ValidateEdit(int, int) { return 1; }

void CIPEListCtrl::OnEditButton(int) {
    CFolderBrowser b(this, browse_title_);
    // SetEditText works only while the edit is visible, which the button's busy_ flag ensures
    // during the dialog. A cancelled dialog leaves the text alone.
    if (b.Browse()) SetEditText(b.GetPath());
}

int CIPEListCtrl::InsertText(int index, const QString& text) {
    // FindText answers -2 for an empty text, so blank rows never count as duplicates.
    if (!(flags_ & IPE_DUPLICATES) && FindText(text) >= 0) return -1;
    const int n = rowCount();
    if (index < 0 || index > n) index = n;
    auto* it = new QTreeWidgetItem;
    it->setText(0, text);
    insertTopLevelItem(index, it);
    return index;
}

intptr_t CIPEListCtrl::OnCtrlNotify(IPC_NOTIFY* rec) {
    return on_editor_notify(*this, rec, edited_row_, {edit_, button_, spin_});
}

int CIPEListCtrl::OnListCommand(int command) {
    if (!editing_ && command != LCE_NEW) return 0;
    switch (command) {
    // The new row is only appended and no editor opens, unlike in the list box.
    case LCE_NEW: return AppendRow();
    case LCE_DELETE: return current_ >= 0 ? DeleteRow(current_) : 0;
    case LCE_MOVEUP: return current_ >= 0 ? MoveUp(current_) : 0;
    case LCE_MOVEDOWN: return current_ >= 0 ? MoveDown(current_) : 0;
    default: return 0;
    }
}

// Compares the first column without regard to case. -1 means not found, -2 that there was nothing
// to look for.
int CIPEListCtrl::FindText(const QString& text) {
    if (text.isEmpty()) return -2;
    for (int r = 0; r < rowCount(); ++r)
        if (text.compare(topLevelItem(r)->text(0), Qt::CaseInsensitive) == 0) return r;
    return -1;
}

int CIPEListCtrl::DeleteRow(int row) {
    if (row < 0 || row >= rowCount()) return 0;
    // The edit is cancelled first, since the row numbers shift and the edited row may be the one
    // that goes.
    if (edited_row_ >= 0) EndEdit(1);
    int cur = current_;
    {
        // Qt moves its own current item while the row goes; the list's
        // current row follows the rule below instead.
        const QSignalBlocker block(this);
        delete takeTopLevelItem(row);
        clearSelection();
    }
    const int n = rowCount();
    // The current index stays, so the following row may take its place. With three rows and row 2
    // current, a deletion leaves n = 2 and makes row 1 current; deleting the only row gives -1.
    if (cur >= n) cur = cur - 1;
    if (cur >= 0)
        SetCurrentRow(cur);
    else
        current_ = -1;
    return 1;
}

void CIPEListCtrl::SwapRows(int a, int b) {
    QTreeWidgetItem* x = topLevelItem(a);
    QTreeWidgetItem* y = topLevelItem(b);
    if (!x || !y || a == b) return;
    for (int c = 0; c < columnCount(); ++c) {
        const QString t = x->text(c);
        x->setText(c, y->text(c));
        y->setText(c, t);
    }
    const QVariant d = x->data(0, DataRole);
    x->setData(0, DataRole, y->data(0, DataRole));
    y->setData(0, DataRole, d);
    const int ia = GetRowImage(a);
    // Going through SetRowImage moves the picture together with its number.
    SetRowImage(a, GetRowImage(b));
    SetRowImage(b, ia);
}

int CIPEListCtrl::MoveUp(int row) { return move_item(*this, row, -1); }

int CIPEListCtrl::MoveDown(int row) { return move_item(*this, row, 1); }

int CIPEListCtrl::AddFile(int index, const QString& path) {
    const QFileInfo fi(path);
    // A broken link does not exist but is still a link, so it passes here and fails with -1 once
    // its target is looked up.
    if (!fi.exists() && !fi.isSymLink()) return -2;
    // isDir follows links, hence the second test: a folder given directly is refused with -3,
    // while a link to a folder goes on to the IPE_FOLDERS check.
    if (fi.isDir() && !fi.isSymLink()) return -3;
    QString p = path;
    if (fi.isSymLink()) {
        const QString target = fi.symLinkTarget();
        // From here on the list works with the link's target, and that path is what gets stored.
        if (!target.isEmpty()) p = target;
    }
    const QFileInfo ti(p);
    if (!ti.exists()) return -1;
    if (ti.isDir()) {
        if (!(flags_ & IPE_FOLDERS)) return -1;
    } else if (ti.isFile()) {
        if (!(flags_ & IPE_FILES)) return -1;
    } else {
        return -1;
    }
    const bool was_empty = rowCount() == 0;
    int r;
    // With IPE_CALLBACK the callback decides and InsertText is not called, so the duplicate check
    // there does not apply either.
    if (flags_ & IPE_CALLBACK)
        r = add_cb_ ? add_cb_(p, this, index) : -1;
    else
        r = InsertText(index, p);
    if (was_empty && r >= 0 && rowCount() > 0) SetCurrentRow(0);
    return r;
}

void CIPEListCtrl::OnSpinDelta(int) {}

void CIPEListCtrl::BeginEdit(int row, int column, int min_width) {
    if (!editing_ || edited_row_ >= 0 || !edit_) return;
    // -1 means the current row. Other rows out of range are ignored; no row is added here.
    if (row == -1) row = current_;
    if (row < 0 || row >= rowCount()) return;
    column = std::max(0, std::min(column, columnCount() - 1));
    scrollToItem(topLevelItem(row));
    // Must stay before edited_row_ is set, because a scroll caused by it or the line above would
    // end the edit through onScroll.
    SetCurrentRow(row);
    edited_row_ = row;
    edited_col_ = column;

    QRect rect = cellRect(row, column);
    if (rect.left() < 0) rect.moveLeft(0);
    if (rect.width() < min_width) rect.setWidth(min_width);
    rect.setLeft(rect.left() + 3);
    const int extra = ((style_ & IPE_SPIN) ? spin_w_ : 0) + ((style_ & IPE_BUTTON) ? button_w_ : 0);
    const int client_right = viewport()->width();
    const int over = rect.x() + rect.width() + extra - client_right;
    // The button and spin stand to the right of the cell, so the group is shifted left if it would
    // cross the edge. Edit at 83, 97 wide, 24 for the button, viewport 200: over is 4, the shift
    // 6, and the button ends at 198. If the shift would pass the left edge, nothing moves.
    if (over > 0 && rect.left() - (over + 2) >= 0) rect.translate(-(over + 2), 0);
    rect.adjust(0, -2, 0, 2);
    edit_->setText(cellText(row, column));
    edit_->ShowAt(rect);
    int x = rect.x() + rect.width();
    if (style_ & IPE_SPIN) {
        spin_->ShowAt(QRect(x, rect.top() - 2, spin_w_, rect.height() + 4));
        x += spin_w_;
    }
    if (style_ & IPE_BUTTON) button_->ShowAt(QRect(x, rect.top() - 2, button_w_, rect.height() + 4));
}

void CIPEListCtrl::EndEdit(int cancel) {
    if (ending_) return;
    ending_ = true;
    if (edit_) edit_->Hide();
    if (button_) button_->Hide();
    if (spin_) spin_->Hide();
    const QString text = edit_ ? edit_->text() : QString();
    const int row = edited_row_;
    edited_row_ = -1;
    // An empty text leaves both the cell and the row as they were.
    if (!text.isEmpty() && !cancel && row >= 0 && row < rowCount()) {
        setCellText(row, edited_col_, text);
        SetCurrentRow(row);
    }
    viewport()->update();
    ending_ = false;
}

void CIPEListCtrl::SetCurrentRow(int row) {
    const int n = rowCount();
    // A row past the end becomes the last one, and in an empty list -1, for which Qt's current
    // item is left alone.
    if (row >= n) row = n - 1;
    current_ = row;
    if (row >= 0) {
        QTreeWidgetItem* it = topLevelItem(row);
        setCurrentItem(it);
        it->setSelected(true);
    }
    // Written again because setCurrentItem emits a signal whose handlers may have changed it.
    current_ = row;
}

int CIPEListCtrl::GetEditState(QString* text, int* row, int* column) const {
    if (!edit_ || edited_row_ < 0) return 0;
    if (text) *text = edit_->text();
    if (row) *row = edited_row_;
    if (column) *column = edited_col_;
    return 1;
}

void CIPEListCtrl::SetEditText(const QString& text) {
    if (!edit_ || edit_->isHidden()) return;
    edit_->setText(text);
    edit_->setFocus(Qt::OtherFocusReason);
}

// -1 stands for no such row and 0 for a row without a number, so 0 is the default picture.
int CIPEListCtrl::GetRowImage(int row) const {
    if (row == -1) row = current_;
    const QTreeWidgetItem* it = row >= 0 ? topLevelItem(row) : nullptr;
    if (!it) return -1;
    const QVariant v = it->data(0, ImageRole);
    return v.isValid() ? v.toInt() : 0;
}

int CIPEListCtrl::SetRowImage(int row, int image) {
    if (row == -1) row = current_;
    QTreeWidgetItem* it = row >= 0 ? topLevelItem(row) : nullptr;
    if (!it) return -1;
    // The number is stored even when images_ has no such picture; a later setImages can then
    // supply it.
    it->setData(0, ImageRole, image);
    if (image >= 0 && image < images_.size())
        it->setData(0, Qt::DecorationRole, images_[image]);
    else
        it->setData(0, Qt::DecorationRole, QVariant());
    return image;
}

int CIPEListCtrl::AppendRow() {
    auto* it = new QTreeWidgetItem;
    addTopLevelItem(it);
    if (hasImages()) SetRowImage(rowCount() - 1, 0);
    return rowCount() - 1;
}

int CIPEListCtrl::DropFiles(const QStringList& paths, const QPoint& pos) {
    if (edited_row_ >= 0) EndEdit(0);
    QTreeWidgetItem* it = itemAt(pos);
    const int row = it ? indexOfTopLevelItem(it) : -1;
    int added = 0;
    // Each path goes in at the same index. With InsertText, A and B dropped on row 2 end with B at
    // 2 and A at 3; dropped on the empty area, row is -1 and they are appended in order.
    for (const QString& p : paths) {
        if (p.size() > 260) continue;
        if (AddFile(row, p) >= 0) ++added;
    }
    return added;
}

int CIPEListCtrl::hitRowImage(const QPoint& pos, int* row) const {
    if (!hasImages()) return 0;
    QTreeWidgetItem* it = itemAt(pos);
    if (!it) return 0;
    const int r = indexOfTopLevelItem(it);
    const QRect cell = cellRect(r, 0);
    // Without a valid icon size 16 pixels are assumed; 4 more to the right of the icon still count
    // as a hit.
    const int icon_w = iconSize().isValid() && iconSize().width() > 0 ? iconSize().width() : 16;
    if (pos.x() < cell.left() || pos.x() >= cell.left() + icon_w + 4) return 0;
    if (row) *row = r;
    return 1;
}

void CIPEListCtrl::postParentCommand(int id) {
    // The signal goes out from the event loop, after the current handler has finished, and is
    // dropped if the list is destroyed before that.
    QMetaObject::invokeMethod(this, [this, id] { emit parentCommand(id); }, Qt::QueuedConnection);
}

bool CIPEListCtrl::event(QEvent* e) { return route_list_event(*this, e) || QTreeWidget::event(e); }

void CIPEListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!editing_) {
        QTreeWidget::mouseDoubleClickEvent(e);
        return;
    }
    // A double click edits with the plain line edit: style 0 drops the button and spin, and a
    // change of style ends a running edit first.
    SetInPlaceStyle(0);
    int col = 0;
    const int row = list_cell_hit_test(this, e->position().toPoint(), &col);
    if (row >= 0 && CanEdit(row)) BeginEdit(row, col, 0);
}

void CIPEListCtrl::keyPressEvent(QKeyEvent* e) {
    if (editing_ && (e->modifiers() & Qt::AltModifier) && is_arrow(e->key())) {
        if (current_ >= 0) {
            if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Left)
                MoveUp(current_);
            else
                MoveDown(current_);
        }
        e->accept();
        return;
    }
    // Enter and ESC end here, so a dialog around the list does not close on them.
    if (key_code(e->key())) {
        e->accept();
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

void CIPEListCtrl::dragEnterEvent(QDragEnterEvent* e) {
    // Qt delivers no drop unless the drag was accepted on entering. The base class is not called,
    // so its own item dropping stays out of the way.
    if (drop_ && e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

void CIPEListCtrl::dragMoveEvent(QDragMoveEvent* e) {
    if (drop_ && e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

void CIPEListCtrl::dropEvent(QDropEvent* e) {
    if (!drop_ || !e->mimeData()->hasUrls()) {
        e->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) paths << u.toLocalFile();
    DropFiles(paths, e->position().toPoint());
    e->acceptProposedAction();
}

void CIPEListCtrl::onScroll() {
    if (edited_row_ >= 0) EndEdit(0);
}

// --- hit test --------------------------------------------------------------------------

int list_cell_hit_test(QAbstractItemView* list, const QPoint& pos, int* column) {
    if (column) *column = 0;
    if (!list) return -1;
    auto* tree = qobject_cast<QTreeView*>(list);
    if (!tree) return list->indexAt(pos).row();
    QHeaderView* h = tree->header();
    const int height = tree->viewport()->height();
    // A table scrolled 30 pixels to the right starts at x -30. The widths below are added in
    // logical order, so the result holds as long as columns are not rearranged.
    const int left = -h->offset();
    int total = 0;
    for (int j = 0; j < h->count(); ++j) total += h->sectionSize(j);
    for (QModelIndex idx = tree->indexAt(QPoint(0, 0)); idx.isValid(); idx = tree->indexBelow(idx)) {
        const QRect r = tree->visualRect(idx);
        if (r.top() >= height) break;
        if (pos.y() < r.top() || pos.y() > r.bottom()) continue;
        if (pos.x() < left || pos.x() >= left + total) return -1;
        int start = left;
        for (int j = 0; j < h->count(); ++j) {
            const int w = h->sectionSize(j);
            // Both ends count, and the left column is tried first: with two columns of 50 pixels,
            // x 50 belongs to column 0 and 51 to column 1.
            if (pos.x() >= start && pos.x() <= start + w) {
                if (column) *column = j;
                return idx.row();
            }
            start += w;
        }
        return -1;
    }
    return -1;
}

// --- folder chooser --------------------------------------------------------------------

CFolderBrowser::CFolderBrowser(QWidget* owner, const QString& title) : owner_(owner), title_(title.left(259)) {}

int CFolderBrowser::Browse(const QString& initial) {
    const QString dir = QFileDialog::getExistingDirectory(owner_, title_, initial);
    // An empty answer means the dialog was cancelled; path_ keeps its earlier value.
    if (dir.isEmpty()) return 0;
    path_ = dir;
    return 1;
}
