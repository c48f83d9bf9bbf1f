// Numbers in the edits of the output dialogs, read as the framework reads
// them: blanks around the number are allowed, anything else is a format
// error; an error or a value out of range shows the framework's message,
// puts the focus on the edit with its text selected and gives false.
#pragma once

#include <QString>

class QLineEdit;

// The text an edit shows for a number: up to 15 significant digits.
QString number_text(double v);
// A double; false (after the message) when the text is no number.
bool read_number(QLineEdit* edit, double* out);
// A double within lo..hi.
bool read_number_in(QLineEdit* edit, double lo, double hi, double* out);
