/*
 * Turns the text of a dialog edit into a double, or warns the user and returns to the edit. The
 * checks are stacked: form first, then range, so a failed read shows one message. The result is
 * written only after the checks pass, so the caller's value survives a failure.
 */
#include "output/dlgnum.h"

#include <QLineEdit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/msgbox.h"
#include "platform/qt/qtbase.h"

namespace {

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

bool parse(QLineEdit* edit, double* out) {
    const std::string s = edit ? edit->text().trimmed().toStdString() : std::string();
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The whole text must be used up: "12.5" passes, "12mm" stops at the m. The finite test
    // refuses "inf", "nan" and overflow such as 1e999.
    if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

QString bound_text(double v) {
    char buf[64];
    // Six significant digits, for the message only; the comparison uses the full bound.
    std::snprintf(buf, sizeof buf, "%g", v);
    return QString::fromLatin1(buf);
}

}  // namespace

QString number_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return QString::fromLatin1(buf);
}

bool read_number(QLineEdit* edit, double* out) {
    double v = 0;
    if (!parse(edit, &v)) {
        framework_message(edit, QString::fromUtf8("請輸入數字。"));
        return false;
    }
    *out = v;
    return true;
}

bool read_number_in(QLineEdit* edit, double lo, double hi, double* out) {
    double v = 0;
    if (!read_number(edit, &v)) return false;
    if (v < lo || v > hi) {
        framework_message(edit, QString::fromUtf8("請輸入介於 %1 和 %2 之間的數字。").arg(bound_text(lo), bound_text(hi)));
        return false;
    }
    *out = v;
    return true;
}
