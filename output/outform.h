// The parts the engraving and the plot output settings dialogs share: the
// row of where the job goes (machine, cutting as it is laid out, a file),
// the rows of arc level, split length with its step arrows and where the
// head goes at the end, and the OK/Cancel foot.  Each control carries its
// dialog's own id as its object name.
#pragma once

#include <functional>

class QBoxLayout;
class QComboBox;
class QDialog;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QString;
class QWidget;

QString u8(const char* text);

// Names a control by its id.
QWidget* name_control(QWidget* w, int id);
template <class W>
W* named(W* w, int id) {
    name_control(w, id);
    return w;
}

// OK (1) and Cancel (2) at the foot of a dialog, with an optional extra
// button beside them.
void add_ok_cancel(QDialog* d, QBoxLayout* box, QPushButton* extra = nullptr);

// Three radio buttons in one group, ids first_id, first_id + 1 and
// first_id + 2, each calling follow when it changes.
void add_radio_row(QWidget* owner, QBoxLayout* row, const char* const captions[3], int first_id, QRadioButton* out[3],
                   const std::function<void()>& follow);
// The index of the checked button of n (0 when none is).
int checked_index(QRadioButton* const* buttons, int n);

struct OutputFormIds {
    int quality;  // the arc level list
    int divide;   // the split length
    int arrows;   // its arrows; the up and down buttons are arrows * 10 + 1 and + 2
    int end_pos;  // where the head goes at the end
};
struct OutputFormRows {
    QComboBox* quality = nullptr;
    QLineEdit* divide = nullptr;
    QComboBox* end_pos = nullptr;
};
// Adds the arc level, split length and end position rows to grid from row
// on, filled from the values given; returns the row after them.  The
// arrows step the split length by 0.01, down to 0.01.
int add_output_form_rows(QWidget* owner, QGridLayout* grid, int row, const OutputFormIds& ids, int quality,
                         double divide, int end_pos, OutputFormRows* out);
