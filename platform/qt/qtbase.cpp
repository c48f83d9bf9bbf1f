/*
 * Connects the program's text, message box, beep and locale needs to Qt. Message requests become
 * QMessageBox calls, passed through the GuiCaller when a worker asks, with the button pressed
 * mapped back to an ID_ value. The translation set-up installs a catalogue, a small translator for
 * its gaps and an event filter that gives file dialogs their own list model, which formats sizes
 * through file_size_text. Guarded pointers hold the box owner and the installed objects, so a
 * deleted one reads as null.
 */
#include "platform/qt/qtbase.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <clocale>
#include <cstring>

#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/guicall.h"

namespace {
QPointer<QWidget> g_owner;
}

QString qs_big5(std::string_view big5) { return QString::fromStdString(big5_to_utf8(big5)); }

std::string big5_of(const QString& s) { return utf8_to_big5(s.toStdString()); }

// The length is passed along because a string_view need not end in a zero byte.
QString qs_path(std::string_view native) { return QString::fromUtf8(native.data(), static_cast<qsizetype>(native.size())); }

std::string path_of(const QString& s) { return s.toUtf8().toStdString(); }

void set_msg_box_owner(QWidget* owner) { g_owner = owner; }

namespace {

// Must run on the user-interface thread, as it creates a widget; exec blocks until the user
// answers. An icon or button set not listed falls back to Critical or to a single OK button.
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
    // Only a request for the second button is acted on; otherwise QMessageBox picks the default
    // itself. The second button depends on the set: Cancel in the OK, No and Retry pairs, No after
    // Yes, and Retry between Abort and Ignore.
    if (r.default_button == 2) {
        if (r.buttons == MB_OKCANCEL_ || r.buttons == MB_NOCANCEL_ || r.buttons == MB_RETRYCANCEL_)
            box.setDefaultButton(QMessageBox::Cancel);
        if (r.buttons == MB_YESNOCANCEL_ || r.buttons == MB_YESNO_) box.setDefaultButton(QMessageBox::No);
        if (r.buttons == MB_ABORTRETRYIGNORE_) box.setDefaultButton(QMessageBox::Retry);
    }
    // Blocks the program's other windows even when there is no owner.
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
        // A worker must not take this branch. The user-interface thread must, and so does a
        // request made while no GuiCaller exists.
        if (!gui || QThread::currentThread() == gui->thread()) return qt_msg_box(r);
        int answer = ID_CANCEL;
        // Capturing r and answer by reference works because call returns only after the lambda has
        // run.
        gui->call([&] { answer = qt_msg_box(r); });
        return answer;
    });
    // Qt has no tone of a given frequency; the system bell stands for it.
    set_beep_handler([](int, int) { QApplication::beep(); });
}

namespace {

// Texts of Qt's file dialogs that its zh_TW catalogue misses (Qt moved them
// to a context of a new name, which the catalogue does not know yet).
class QtGapTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    // A QTranslator with no file loaded counts as empty; the texts here come from code, so it has
    // to say otherwise.
    bool isEmpty() const override { return false; }
    // A null string means no translation, which lets Qt go on to the next translator or the source
    // text.
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (std::strcmp(context, "QAbstractFileIconProvider") != 0 && std::strcmp(context, "QFileSystemModel") != 0)
            return {};
        static const struct {
            const char* source;
            const char* text;
        } kTexts[] = {
            {"Folder", "資料夾"}, {"File Folder", "資料夾"}, {"Drive", "磁碟機"}, {"File", "檔案"},
            {"%1 File", "%1 檔案"}, {"Alias", "捷徑"}, {"Shortcut", "捷徑"},
        };
        for (const auto& t : kTexts)
            if (std::strcmp(source, t.source) == 0) return QString::fromUtf8(t.text);
        return {};
    }
};

// The sizes and dates of a file dialog's list as a Chinese program shows
// them: Qt writes them in the system's locale ("4.88 KiB", "16 Dec 2026"),
// whatever the program's language.
class ChineseFileListModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // In QFileSystemModel column 1 is the size and column 3 the modification date. Only their
    // display text is replaced; other roles and columns pass through. The index belongs to this
    // proxy, so it is mapped to the source before the file system model is asked. Folders show no
    // size.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && (index.column() == 1 || index.column() == 3)) {
            if (const auto* fs = qobject_cast<QFileSystemModel*>(sourceModel())) {
                const QModelIndex src = mapToSource(index);
                if (index.column() == 3) return fs->lastModified(src).toString(QStringLiteral("yyyy/MM/dd HH:mm"));
                if (fs->isDir(src)) return QString();
                return file_size_text(fs->size(src));
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Every file dialog of the program takes the Chinese list before it is
// first shown.
class FileDialogWatcher : public QObject {
public:
    using QObject::QObject;
    // Qt sends Polish before a widget is first shown. A dialog that already has a proxy model
    // keeps it, which also makes a repeated Polish harmless. Returning false lets the event go on
    // to its receiver.
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() == QEvent::Polish)
            if (auto* d = qobject_cast<QFileDialog*>(obj); d && !d->proxyModel())
                d->setProxyModel(new ChineseFileListModel(d));
        return false;
    }
};

QPointer<QTranslator> g_qt_translator;
QPointer<QTranslator> g_gap_translator;
QPointer<QObject> g_dialog_watcher;

}  // namespace

// Divides by 1024 until the value is below 1024 or PB is reached, then keeps about three digits:
// 5000 bytes give 4.88 KB, 20480 give 20.0 KB and 150000 give 146 KB.
QString file_size_text(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QString::fromUtf8(" 位元組");
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
    double v = static_cast<double>(bytes) / 1024.0;
    int u = 0;
    while (v >= 1024.0 && u < 4) {
        v /= 1024.0;
        ++u;
    }
    return QString::number(v, 'f', v < 10 ? 2 : v < 100 ? 1 : 0) + QLatin1Char(' ') + QLatin1String(kUnits[u]);
}

QTranslator* install_qt_translations() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    // Traditional Chinese is the program's language whatever the system's:
    // the standard dialogs' texts, the MIME type names of the file lists.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::Taiwan));
    // Installed before the catalogue. Qt asks the translator installed last first, so on a first
    // run the catalogue's own texts win and this one fills what is left.
    if (!g_gap_translator) {
        g_gap_translator = new QtGapTranslator(app);
        QCoreApplication::installTranslator(g_gap_translator);
    }
    if (!g_dialog_watcher) {
        g_dialog_watcher = new FileDialogWatcher(app);
        app->installEventFilter(g_dialog_watcher);
    }
    // Null again once the translator was deleted, so a later call loads the file anew, while a
    // repeated call returns the one in place.
    if (g_qt_translator) return g_qt_translator;
    auto* t = new QTranslator(app);
    if (!t->load(QStringLiteral("qtbase_zh_TW"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(t)) {
        // Only the catalogue is given up here; the default locale, the gap translator and the
        // dialog watcher stay in effect.
        delete t;
        return nullptr;
    }
    g_qt_translator = t;
    return t;
}

// Under a locale with a decimal comma, C functions such as strtod would stop at the point in "0.5"
// and read 0.
void fix_numeric_locale() { std::setlocale(LC_NUMERIC, "C"); }
