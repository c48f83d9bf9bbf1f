// Morvane: start-up of the program.
#include <QApplication>

#include <cstdlib>

#include "app/mainframe.h"
#include "app/mvapp.h"
#include "platform/files.h"
#include "platform/procsignals.h"
#include "platform/qt/qtbase.h"

int main(int argc, char** argv) {
    // A port, pipe or socket whose other end goes away is a failed write
    // that the writer reports, never the end of the program with the
    // drawing unsaved.
    ignore_broken_pipe_signal();
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Zemrak");
    QApplication::setApplicationName("Morvane");
    fix_numeric_locale();
    install_qt_msg_handlers();
    install_qt_translations();
    init_folders(argc > 0 ? argv[0] : "morvane");
    // The material plug-in's record has no room for a folder: it finds the
    // working folder (its "Kbf" material files) here.  Set once, before
    // any thread of the program reads the environment.
    setenv("MORVANE_PROGRAM_DIR", working_folder().c_str(), 1);
    QApplication::setFont(mv_ui_font());

    CMvApp the_app_object;
    if (!the_app_object.InitInstance(argc, argv)) return 1;
    const int code = app.exec();
    the_app_object.ExitInstance();
    return code;
}
