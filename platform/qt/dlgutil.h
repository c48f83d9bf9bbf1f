// Small pieces shared by the settings dialogs: running a dialog modally
// through one seam (tests replace it and drive the dialog by its controls'
// object names), the framework's exchange and validation of numbers typed
// into edits (with its range messages), and the arrow pair that steps the
// integer of a neighbouring edit.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QDialog;
class QLineEdit;
class QPushButton;
class QRect;
class QToolButton;

// Runs the dialog modally and returns its result (QDialog::Accepted 1 or
// Rejected 0).  A hook installed by a test runs instead of exec(): it gets
// the dialog after it was shown, drives it and returns the result.  The
// hook is cleared between test cases.
using ModalHook = std::function<int(QDialog&)>;
void set_modal_hook(ModalHook hook);
int run_modal(QDialog& dlg);

// The child widget of a dialog whose object name is the control id.
template <class T>
T* dlg_ctl(QWidget* dlg, int id) {
    return dlg ? dlg->findChild<T*>(QString::number(id)) : nullptr;
}

// --- dialogs placed in dialog units ----------------------------------------------
// A rectangle given in dialog units, in pixels (about two pixels per unit).
QRect du(int x, int y, int w, int h);
// A push button with the UTF-8 text, the control id as its object name,
// placed at r; def makes it the dialog's default button.
QPushButton* make_button(QWidget* parent, int id, const char* text, const QRect& r, bool def = false);

// --- number exchange -----------------------------------------------------------
// The text an edit shows for a number: an integer as such, a double with up
// to 15 significant digits and no trailing zeros.
QString edit_text_of(int v);
QString edit_text_of(double v);

// Reading an edit as the framework does: blanks around the number are
// allowed, anything else is a format error.  On an error, or a value outside
// lo..hi, the framework's message is shown, the edit takes the focus with
// its text selected, and false is returned (*out unchanged).
bool ddv_int(QLineEdit* edit, int lo, int hi, int* out);
bool ddv_double(QLineEdit* edit, double lo, double hi, double* out);
// A double without a range.
bool ddx_double(QLineEdit* edit, double* out);

// The framework's messages (UTF-8).
QString ddv_int_message();
QString ddv_double_message();
QString ddv_int_range_message(int lo, int hi);
QString ddv_double_range_message(double lo, double hi);

// --- the arrow pair of an edit ---------------------------------------------------
// Up adds one to the integer in the edit, down takes one off, kept within
// lo..hi (a text that is no number counts as lo).
class SpinArrows : public QWidget {
public:
    SpinArrows(QLineEdit* buddy, int lo, int hi, QWidget* parent = nullptr);
    void step(int delta);
    int lower() const { return lo_; }
    int upper() const { return hi_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

private:
    QLineEdit* buddy_;
    int lo_;
    int hi_;
    QToolButton* up_;
    QToolButton* down_;
};
