/*
 * Passes key presses that land on a non-editing control of the main window to the view, so that a
 * waiting command gets its typed input. The application-wide filter checks the focus, the window,
 * the kind of control and the waiting state before the key itself, then sends the view a copy and
 * swallows the original.
 */
#include "app/keyroute.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include "app/viewlogic.h"
#include "core/messages.h"

namespace {

// Controls that take typed text themselves.
bool is_edit_control(const QWidget* w) {
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(w);
    return combo && combo->isEditable();
}

// Keys of the prompt line: printable characters, Enter, Backspace, ESC.
bool is_prompt_key(const QKeyEvent* k) {
    switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Escape:
        return true;
    default:
        break;
    }
    // Characters typed with Ctrl, Alt or Meta stay with the focus widget as shortcuts; the four
    // keys above are taken with any modifier.
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString t = k->text();
    return !t.isEmpty() && t.at(0).isPrint();
}

class TypedKeyRouter : public QObject {
public:
    TypedKeyRouter(QWidget* frame, QWidget* view) : QObject(frame), frame_(frame), view_(view) {}

    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !frame_ || !view_) return false;
        // Only the first delivery, to the focus widget itself.
        QWidget* focus = QApplication::focusWidget();
        if (obj != focus || !focus || focus->window() != frame_) return false;
        if (focus == view_ || view_->isAncestorOf(focus) || is_edit_control(focus)) return false;
        if (cur_cmd == 0 || prompt_kind == 0) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (!is_prompt_key(k)) return false;
        QKeyEvent copy(QEvent::KeyPress, k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), k->count());
        // The copy passes through this same filter, but its receiver is the view and not the focus
        // widget, so it is not rerouted again.
        QCoreApplication::sendEvent(view_, &copy);
        return true;
    }

private:
    // QPointer turns null when its widget is deleted, which the first test in eventFilter catches.
    QPointer<QWidget> frame_;
    QPointer<QWidget> view_;
};

}  // namespace

void install_typed_key_router(QWidget* frame, QWidget* view) {
    if (qApp) qApp->installEventFilter(new TypedKeyRouter(frame, view));
}
