// Qt edge of the stand-in layer: conversions between the system's Big5 texts
// and QString, the Qt message box and beep handlers, and the start-up fixes
// that must follow the creation of the application object.
#pragma once

#include <QString>
#include <string_view>

class QTranslator;
class QWidget;

QString qs_big5(std::string_view big5);
std::string big5_of(const QString& s);

// File and folder names (the system's UTF-8 bytes, whatever the locale
// says) to and from the text of a widget.
QString qs_path(std::string_view native);
std::string path_of(const QString& s);

// Message boxes become QMessageBox owned by the main window (when set);
// the beep becomes QApplication::beep().
void install_qt_msg_handlers();
void set_msg_box_owner(QWidget* owner);

// Qt's own texts (standard buttons, standard dialogs) in Traditional
// Chinese, like the rest of the program: installs Qt's zh_TW translation
// from Qt's translations folder (once; again after it was removed and
// deleted), the few texts of the file dialogs that catalogue lacks, zh_TW
// as the default locale, and the file dialogs' lists with sizes and dates
// written as a Chinese program writes them.  Returns the installed
// translator (owned by the application object), null when the translation
// file is not there.
QTranslator* install_qt_translations();
// A file's size as the file dialogs show it: "512 位元組", "4.88 KB".
QString file_size_text(qint64 bytes);

// The numeric locale is fixed to "C" so that numbers in files and on the
// prompt line always use a decimal point.  Call after the application object
// exists (it sets the locale from the environment).
void fix_numeric_locale();
