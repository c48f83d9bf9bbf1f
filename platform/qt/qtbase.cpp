#include "platform/qt/qtbase.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <clocale>

#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/guicall.h"

namespace {
QPointer<QWidget> g_owner;
}

QString qs_big5(std::string_view big5) { return QString::fromStdString(big5_to_utf8(big5)); }

std::string big5_of(const QString& s) { return utf8_to_big5(s.toStdString()); }

QString qs_path(std::string_view native) { return QString::fromUtf8(native.data(), static_cast<qsizetype>(native.size())); }

std::string path_of(const QString& s) { return s.toUtf8().toStdString(); }

void set_msg_box_owner(QWidget* owner) { g_owner = owner; }

namespace {

int qt_msg_box(const MsgBoxRequest& r) {
    QMessageBox::Icon icon = QMessageBox::Critical;
    switch (r.icon) {
    case MB_ICON_QUESTION: icon = QMessageBox::Question; break;
    case MB_ICON_WARNING: icon = QMessageBox::Warning; break;
    case MB_ICON_INFO: icon = QMessageBox::Information; break;
    default: break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (r.buttons) {
    case MB_OKCANCEL_: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case MB_ABORTRETRYIGNORE_: buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore; break;
    case MB_YESNOCANCEL_: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case MB_YESNO_: buttons = QMessageBox::Yes | QMessageBox::No; break;
    case MB_RETRYCANCEL_: buttons = QMessageBox::Retry | QMessageBox::Cancel; break;
    case MB_NOCANCEL_: buttons = QMessageBox::No | QMessageBox::Cancel; break;
    default: break;
    }
    QMessageBox box(icon, QString::fromStdString(shown_utf8(r.title)), QString::fromStdString(shown_utf8(r.text)), buttons,
                    g_owner.data());
    if (r.default_button == 2) {
        if (r.buttons == MB_OKCANCEL_ || r.buttons == MB_NOCANCEL_ || r.buttons == MB_RETRYCANCEL_)
            box.setDefaultButton(QMessageBox::Cancel);
        if (r.buttons == MB_YESNOCANCEL_ || r.buttons == MB_YESNO_) box.setDefaultButton(QMessageBox::No);
        if (r.buttons == MB_ABORTRETRYIGNORE_) box.setDefaultButton(QMessageBox::Retry);
    }
    box.setWindowModality(Qt::ApplicationModal);
    switch (box.exec()) {
    case QMessageBox::Ok: return static_cast<int>(ID_OK);
    case QMessageBox::Yes: return static_cast<int>(ID_YES);
    case QMessageBox::No: return static_cast<int>(ID_NO);
    case QMessageBox::Abort: return static_cast<int>(ID_ABORT);
    case QMessageBox::Retry: return static_cast<int>(ID_RETRY);
    case QMessageBox::Ignore: return static_cast<int>(ID_IGNORE);
    default: return static_cast<int>(ID_CANCEL);
    }
}

}  // namespace

void install_qt_msg_handlers() {
    // Boxes asked by worker threads (a plot job's questions) are shown on
    // the user-interface thread; the worker waits for the answer.
    install_gui_thread_caller();
    set_msg_box_handler([](const MsgBoxRequest& r) {
        GuiCaller* gui = gui_thread_caller();
        if (!gui || QThread::currentThread() == gui->thread()) return qt_msg_box(r);
        int answer = ID_CANCEL;
        gui->call([&] { answer = qt_msg_box(r); });
        return answer;
    });
    // Qt has no tone of a given frequency; the system bell stands for it.
    set_beep_handler([](int, int) { QApplication::beep(); });
}

QTranslator* install_qt_translations() {
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QStringLiteral("qtbase_zh_TW"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(t)) {
        delete t;
        return nullptr;
    }
    return t;
}

void fix_numeric_locale() { std::setlocale(LC_NUMERIC, "C"); }
