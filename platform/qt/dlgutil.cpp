/*
 * Helpers for dialogs: running them modally, placing controls, turning numbers into edit text and
 * checking what the user typed. A check trims the field's text, parses it strictly, then tests the
 * range if it has one; a failure shows a warning, puts the user back in the field and returns
 * false, so the caller can keep the dialog open. The modal hook is the one piece of shared state:
 * while set, it replaces the normal event loop of every dialog run through here.
 */
#include "platform/qt/dlgutil.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/msgbox.h"
#include "platform/qt/qtbase.h"
#include "platform/reset.h"

namespace {

ModalHook g_modal_hook;

void dlgutil_reset() { g_modal_hook = nullptr; }
const bool registered_ = register_reset(&dlgutil_reset);

// The message box comes first, so that focus and selection land on the field once the box has been
// shown and the next keystroke replaces the bad text.
void framework_message(QLineEdit* edit, const QString& text) {
    MsgBoxRequest r;
    r.title = "Morvane";
    r.text = big5_of(text);
    r.icon = MB_ICON_WARNING;
    show_msg_box(r);
    if (edit) {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
    }
}

QString trimmed_text(QLineEdit* edit) { return edit ? edit->text().trimmed() : QString(); }

bool parse_int(const QString& t, int* out) {
    const std::string s = t.toStdString();
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a stale ERANGE would reject a good
    // number.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    // Trailing characters fail, so "12a" is no number. The INT_MIN and INT_MAX tests matter where
    // long is wider than int.
    if (end == s.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

bool parse_double(const QString& t, double* out) {
    const std::string s = t.toStdString();
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // strtod accepts "nan" and "inf". A NaN would slip through the range test in ddv_double, as
    // both its comparisons are false.
    if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

QString bound_text(double v) {
    char buf[64];
    // Six significant digits, for messages only: 1234567 shows as 1.23457e+06, while the check
    // uses the full value.
    std::snprintf(buf, sizeof buf, "%g", v);
    return QString::fromLatin1(buf);
}

}  // namespace

void set_modal_hook(ModalHook hook) { g_modal_hook = std::move(hook); }

int run_modal(QDialog& dlg) {
    if (g_modal_hook) {
        dlg.setModal(true);
        dlg.show();
        // show() does not block, so the hook must drive the dialog itself; its return value stands
        // in for the result of exec().
        const int r = g_modal_hook(dlg);
        dlg.hide();
        return r;
    }
    return dlg.exec();
}

QRect du(int x, int y, int w, int h) { return QRect(x * 2, y * 2, w * 2, h * 2); }

QPushButton* make_button(QWidget* parent, int id, const char* text, const QRect& r, bool def) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    // The decimal id is the object name, so the button can be looked up by it.
    b->setObjectName(QString::number(id));
    b->setGeometry(r);
    b->setDefault(def);
    b->setAutoDefault(def);
    return b;
}

QString edit_text_of(int v) { return QString::number(v); }

QString edit_text_of(double v) {
    char buf[64];
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 appears as 0.3.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return QString::fromLatin1(buf);
}

QString ddv_int_message() { return QString::fromUtf8("請輸入整數。"); }
QString ddv_double_message() { return QString::fromUtf8("請輸入數字。"); }
QString ddv_int_range_message(int lo, int hi) {
    return QString::fromUtf8("請輸入介於 %1 和 %2 之間的整數。").arg(lo).arg(hi);
}
QString ddv_double_range_message(double lo, double hi) {
    return QString::fromUtf8("請輸入介於 %1 和 %2 之間的數字。").arg(bound_text(lo), bound_text(hi));
}

// Both bounds are allowed values. *out is written only on success, and may be null when only the
// check is wanted.
bool ddv_int(QLineEdit* edit, int lo, int hi, int* out) {
    int v = 0;
    if (!parse_int(trimmed_text(edit), &v)) {
        framework_message(edit, ddv_int_message());
        return false;
    }
    if (v < lo || v > hi) {
        framework_message(edit, ddv_int_range_message(lo, hi));
        return false;
    }
    if (out) *out = v;
    return true;
}

bool ddx_double(QLineEdit* edit, double* out) {
    double v = 0.0;
    if (!parse_double(trimmed_text(edit), &v)) {
        framework_message(edit, ddv_double_message());
        return false;
    }
    if (out) *out = v;
    return true;
}

bool ddv_double(QLineEdit* edit, double lo, double hi, double* out) {
    double v = 0.0;
    if (!parse_double(trimmed_text(edit), &v)) {
        framework_message(edit, ddv_double_message());
        return false;
    }
    if (v < lo || v > hi) {
        framework_message(edit, ddv_double_range_message(lo, hi));
        return false;
    }
    if (out) *out = v;
    return true;
}

// --- SpinArrows --------------------------------------------------------------------------

SpinArrows::SpinArrows(QLineEdit* buddy, int lo, int hi, QWidget* parent)
    : QWidget(parent), buddy_(buddy), lo_(lo), hi_(hi) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    up_->setAutoRepeat(true);
    up_->setFixedSize(16, 11);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    down_->setAutoRepeat(true);
    down_->setFixedSize(16, 11);
    lay->addWidget(up_);
    lay->addWidget(down_);
    connect(up_, &QToolButton::clicked, this, [this] { step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
}

void SpinArrows::step(int delta) {
    if (!buddy_) return;
    int v = lo_;
    // Empty or unreadable text counts as the lower bound: with a range of 1 to 10, up then gives 2
    // and down stays at 1. A typed 50 is pulled back to 10 by either arrow.
    if (!parse_int(buddy_->text().trimmed(), &v)) v = lo_;
    v = std::clamp(v + delta, lo_, hi_);
    buddy_->setText(QString::number(v));
}
