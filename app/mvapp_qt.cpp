// The Qt side of the application: CMvApp builds the frame, sets the title
// and drives the idle calls from the event loop; the About box.
#include <QAbstractEventDispatcher>
#include <cctype>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/envfile.h"
#include "app/filesvc.h"
#include "app/mainframe.h"
#include "app/mvapp.h"
#include "app/mvview.h"
#include "app/startargs.h"
#include "app/tipdlg.h"
#include "core/docstate.h"
#include "core/messages.h"
#include "outkit/portprinter.h"
#include "platform/files.h"
#include "platform/qt/qtbase.h"
#include "text/ttflist.h"

CMvApp* the_app;

namespace {

const char* handoff_doc_name() { return doc_name.c_str(); }
void handoff_clear_modified() { drawing_modified = 0; }
void handoff_close() {
    if (main_frame) QMetaObject::invokeMethod(main_frame, "close", Qt::QueuedConnection);
}
void handoff_set_title(const char* name) { set_title_doc(name); }

}  // namespace

CMvApp::CMvApp() { the_app = this; }

CMvApp::~CMvApp() {
    frame_.reset();
    if (the_app == this) the_app = nullptr;
}

bool CMvApp::InitInstance(int argc, char** argv) {
    set_process_args(argc, argv);
    process_args_.assign(argv, argv + argc);
    // Qt's own dialogs (file dialogs, standard buttons) speak the
    // program's language.
    install_qt_translations();
    // A translated string set in the working folder stands in for the
    // built-in texts before any menu or message is made from them.
    load_translated_texts();
    recent_files.Load();
    // The ports table: written at the first start, and every start gives
    // the ports it does not name the serial and printer devices plugged in
    // since.
    fill_ports_from_system();

    // The window starts maximized when the environment file asks for it.
    std::string maximize;
    const bool maximized = read_env_value(env_file_path().c_str(), "Setting", "WindowMaximize", &maximize) == 1 &&
                           std::atoi(maximize.c_str()) == 1;

    HandoffServices hs;
    hs.save_drawing = &save_clf_file;
    hs.save_old_drawing = &save_cpf_file;
    hs.doc_name = &handoff_doc_name;
    hs.clear_modified = &handoff_clear_modified;
    hs.close_main_window = &handoff_close;
    hs.set_title_doc = &handoff_set_title;
    set_handoff_services(hs);

    // The installed TrueType fonts are listed before the main window exists;
    // the font catalogues take them in on the first idle call.
    init_ttf_fonts();

    frame_ = std::make_unique<CMainFrame>();
    if (!frame_->create()) return false;

    app_title = "Morvane";
    set_title_doc("");
    // Files dropped anywhere on the main window open (the view takes its own).
    frame_->setAcceptDrops(true);
    if (maximized)
        frame_->showMaximized();
    else
        frame_->show();
    frame_->view()->initialUpdate();
    frame_->view()->setFocus(Qt::OtherFocusReason);

    // Every time the event loop has nothing left to do is one idle call.
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance()) {
        QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, frame_.get(), [this] { OnIdle(0); });
    }
    ShowTipAtStartup();
    return true;
}

int CMvApp::OnIdle(long count) {
    // A message box inside the idle work runs a loop of its own.
    if (in_idle_) return 0;
    in_idle_ = true;
    app_idle(count);
    in_idle_ = false;
    return 0;
}

int CMvApp::ExitInstance() {
    frame_.reset();
    return 0;
}

void CMvApp::ShowTipAtStartup() {
    // "-nologo" (or "/nologo") on the command line suppresses the start-up
    // dialogs, as it suppresses the framework's logo.
    for (const std::string& a : process_args_) {
        std::string l = a;
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (l == "-nologo" || l == "/nologo") return;
    }
    if (frame_) show_tip_at_startup(frame_.get());
}

void CMvApp::OnAppAbout(QWidget* parent) {
    QDialog dlg(parent);
    dlg.setObjectName("100");
    dlg.setWindowTitle(QString::fromUtf8("關於本版"));
    auto* lay = new QVBoxLayout(&dlg);
    lay->addWidget(new QLabel(QString::fromUtf8("切割雕刻系統:"), &dlg));
    auto* version = new QLabel(QString::fromStdString(about_version_line()), &dlg);
    version->setObjectName("1227");
    lay->addWidget(version);
    // The link opens the folder of the program's data.
    auto* link = new QPushButton(qs_path(program_folder()), &dlg);
    link->setObjectName("1291");
    link->setFlat(true);
    QObject::connect(link, &QPushButton::clicked, &dlg, [] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(qs_path(program_folder())));
    });
    lay->addWidget(link);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    lay->addWidget(buttons);
    dlg.exec();
}
