// Every modal window that opens while the raster-to-vector library runs
// in this process: message boxes are recorded and closed, result dialogs
// recorded and confirmed.  The library runs them with exec() in this
// process's application object, so they are found as the active modal
// widget from a timer of that loop.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <string>
#include <vector>

class ModalWatcher {
public:
    ModalWatcher() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    std::vector<std::string> boxes;   // "caption: text"
    std::vector<std::string> counts;  // 1014 of each result dialog

private:
    void look() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->property("mv_seen").toBool()) return;
        w->setProperty("mv_seen", true);
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
            box->accept();
        } else if (auto* dlg = qobject_cast<QDialog*>(w)) {
            auto* l = dlg->findChild<QLabel*>("1014");
            counts.push_back(l ? l->text().toStdString() : "<none>");
            dlg->accept();
        }
    }
    QTimer timer_;
};
