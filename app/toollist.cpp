/*
 * Edits numeric tool values in place and stops an invalid text when the edit would end. Two free
 * functions hold the rules by column, one judging a text and one stepping it, and the list calls
 * them on notifications and spin moves. A double click opens the editor; a key or a change of
 * focus then passes the check before the base class handles it, and a refused text ends the edit
 * with a warning. Column 0 holds positions, so deleting a row renumbers while swapping two rows
 * leaves that column alone.
 */
#include "app/toollist.h"

#include <QMouseEvent>
#include <QKeyEvent>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/messages.h"
#include "platform/msgbox.h"
#include "toolpath/tooltable.h"

namespace {

// The whole text as a number (blanks around it allowed).
bool parse_real(const QString& text, double* out) {
    const std::string s = text.trimmed().toStdString();
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    // "12abc" fails because parsing stops at the "a", and "1e999" fails on ERANGE. "inf" and "nan"
    // parse to the end without an error, so only the finite test refuses them. A failure leaves
    // *out untouched.
    if (end == s.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool parse_int(const QString& text, long* out) {
    const std::string s = text.trimmed().toStdString();
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end != '\0' || errno == ERANGE) return false;
    *out = v;
    return true;
}

// The number at the start of the text, 0 when there is none (as the edit's
// number is read for a spin step).
double leading_real(const QString& text) { return std::atof(text.trimmed().toStdString().c_str()); }

QString fixed_text(int decimals, double v) { return QString::fromStdString(format_fixed(decimals, v)); }

}  // namespace

int tool_cell_valid(int column, const QString& text) {
    double v = 0;
    long n = 0;
    switch (column) {
    case 1: case 2: case 3: return parse_real(text, &v) && v > 0 ? 1 : 0;
    case 4: return parse_int(text, &n) && n >= 0 ? 1 : 0;
    case 5: return parse_real(text, &v) && v > -1e-8 ? 1 : 0;
    default: return 1;
    }
}

QString tool_cell_step(int column, const QString& text, int delta) {
    const bool up = delta <= 0;
    const double v = leading_real(text);
    switch (column) {
    case 1: {
        const double nv = up ? v + 0.1 : v - 0.1;
        // A step below 0.01 is dropped: 0.1 stepped down would give 0, so 0.1 stays, rewritten
        // with three decimals.
        return fixed_text(3, nv >= 0.01 ? nv : v);
    }
    case 2: case 3: {
        const double nv = up ? v + 1 : v - 1;
        return fixed_text(2, nv >= 0.01 ? nv : v);
    }
    case 4: {
        const long n = std::atol(text.trimmed().toStdString().c_str());
        // The whole delta counts here, so -3 adds 3, while the other columns use only its sign.
        // From 1 with delta 1 the result is 0, which is not above 0, and 1 stays.
        const long nn = n - delta;
        return QString::number(nn > 0 ? nn : n);
    }
    case 5: {
        const double nv = up ? v + 1 : v - 1;
        return fixed_text(3, nv >= -1e-8 ? nv : v);
    }
    default:
        return QString();
    }
}

CToolListCtrl::CToolListCtrl(QWidget* parent) : CIPEListCtrl(parent) {}

int CToolListCtrl::ValidateEdit(int, int cancel) {
    if (cancel) return 1;
    QString text;
    int row = -1, col = 0;
    if (!GetEditState(&text, &row, &col)) return 1;
    return tool_cell_valid(col, text);
}

void CToolListCtrl::OnEditButton(int) {}

intptr_t CToolListCtrl::OnCtrlNotify(IPC_NOTIFY* rec) {
    bool ends = false;
    // Key 27 is exempt from the check, so the base class gets it even while the text is invalid.
    if (rec->code == IPC_KEY && rec->param != 27) ends = true;
    if (rec->code == IPC_FOCUS) {
        auto* to = reinterpret_cast<QWidget*>(rec->param);
        ends = !(to && (to == edit() || to == button() || to == spin() || (spin() && spin()->isAncestorOf(to))));
    }
    if (ends && editedRow() >= 0 && !ValidateEdit(editedRow(), 0)) {
        // The edit ends before the box opens. Were it still open, the box taking the focus could
        // bring another focus notification and a second check of the same text.
        EndEdit(1);
        MsgBoxRequest r;
        r.text = load_str(2012);
        r.icon = MB_ICON_WARNING;
        r.buttons = MB_OK_;
        show_msg_box(r);
        return 1;
    }
    return CIPEListCtrl::OnCtrlNotify(rec);
}

int CToolListCtrl::OnListCommand(int command) {
    if (!editingEnabled() && command != LCE_NEW) return 0;
    if (command == LCE_NEW) {
        postParentCommand(ID_TOOLLIST_NEW);
        // The command is only posted, so this count does not include a row the parent adds in
        // response.
        return rowCount();
    }
    return CIPEListCtrl::OnListCommand(command);
}

int CToolListCtrl::FindText(const QString& text) { return text.isEmpty() ? -2 : -1; }

void CToolListCtrl::Renumber(int from) {
    for (int r = std::max(0, from); r < rowCount(); ++r) setCellText(r, 0, QString::number(r + 1));
}

int CToolListCtrl::DeleteRow(int row) {
    if (row < 0 || row >= rowCount()) return 0;
    // Every row after the deleted one moves up: number them all from there,
    // also when the current row lies further down.
    const int from = currentRow() >= 0 ? std::min(row, currentRow()) : row;
    // The start row is fixed before this call, which may move the current row; renumbering follows
    // it so that rowCount() is the new count.
    const int r = CIPEListCtrl::DeleteRow(row);
    Renumber(from);
    return r;
}

void CToolListCtrl::SwapRows(int a, int b) {
    QTreeWidgetItem* x = topLevelItem(a);
    QTreeWidgetItem* y = topLevelItem(b);
    if (!x || !y || a == b) return;
    // Starts at 1 because column 0 numbers the position, not the tool.
    for (int c = 1; c < columnCount(); ++c) {
        const QString t = x->text(c);
        x->setText(c, y->text(c));
        y->setText(c, t);
    }
    const QVariant d = rowData(a);
    setRowData(a, rowData(b));
    setRowData(b, d);
    const int ia = GetRowImage(a);
    SetRowImage(a, GetRowImage(b));
    SetRowImage(b, ia);
}

void CToolListCtrl::OnSpinDelta(int delta) {
    QString text;
    int row = -1, col = 0;
    if (!GetEditState(&text, &row, &col) || !edit() || edit()->isHidden()) return;
    if (col < 1 || col > 5) return;
    SetEditText(tool_cell_step(col, text, delta));
}

void CToolListCtrl::DeleteAll() {
    rowCounter = 0;
    // The edit has to end while its row still exists, since clear() destroys the items.
    if (editedRow() >= 0) EndEdit(1);
    clear();
    SetCurrentRow(-1);
}

void CToolListCtrl::mousePressEvent(QMouseEvent* e) {
    int row = -1;
    if (editingEnabled() && e->button() == Qt::LeftButton && hitRowImage(e->position().toPoint(), &row)) {
        SetRowImage(row, GetRowImage(row) == 1 ? 0 : 1);
        e->accept();
        return;
    }
    CIPEListCtrl::mousePressEvent(e);
}

void CToolListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    int col = 0;
    const int row = list_cell_hit_test(this, e->position().toPoint(), &col);
    if (row >= 0 && col == 0) return;
    if (row >= 0 && col >= 1 && col <= 5 && editingEnabled()) {
        SetInPlaceStyle(IPE_SPIN);
        if (CanEdit(row)) BeginEdit(row, col, 0);
        return;
    }
    CIPEListCtrl::mouseDoubleClickEvent(e);
}

void CToolListCtrl::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Delete && !editingEnabled()) {
        e->accept();
        return;
    }
    CIPEListCtrl::keyPressEvent(e);
}
