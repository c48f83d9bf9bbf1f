// Morvane: start-up of the program.
#include <QApplication>
#include <QMainWindow>
#include <string>

#include "platform/files.h"
#include "platform/qt/qtbase.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Zemrak");
    QApplication::setApplicationName("Morvane");
    fix_numeric_locale();
    install_qt_msg_handlers();
    init_folders(argc > 0 ? argv[0] : "morvane");

    QMainWindow frame;
    frame.setWindowTitle("Morvane - UNTITLE");
    frame.resize(1024, 768);
    set_msg_box_owner(&frame);
    frame.show();
    return app.exec();
}
