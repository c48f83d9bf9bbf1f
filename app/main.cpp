// Morvane: start-up of the program.
#include <QApplication>

#include "app/mainframe.h"
#include "app/mvapp.h"
#include "platform/files.h"
#include "platform/qt/qtbase.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Zemrak");
    QApplication::setApplicationName("Morvane");
    fix_numeric_locale();
    install_qt_msg_handlers();
    install_qt_translations();
    init_folders(argc > 0 ? argv[0] : "morvane");
    QApplication::setFont(mv_ui_font());

    CMvApp the_app_object;
    if (!the_app_object.InitInstance(argc, argv)) return 1;
    const int code = app.exec();
    the_app_object.ExitInstance();
    return code;
}
