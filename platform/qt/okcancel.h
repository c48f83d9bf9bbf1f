// The OK and Cancel buttons most settings dialogs end with.
#pragma once

class QBoxLayout;
class QDialog;

// The dialog's OK button (id 1, the default, text ok_text in UTF-8) and
// Cancel button (id 2), right-aligned in a row added to layout, wired to
// the dialog's accept and reject.
void add_ok_cancel_row(QDialog* dlg, QBoxLayout* layout, const char* ok_text = "確認");
