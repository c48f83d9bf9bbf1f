/*
 * Shows a modal list of the local printers and returns the name picked. The constructor fills the
 * list and preselects a row, and accept stores the selected name before closing, so chosen() is
 * read after exec returns. pick_printer makes sure the dialog runs on the interface thread and
 * turns the outcome into 1 or 2.
 */
#include "outkit/printpick_dlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "outkit/portcode.h"
#include "platform/qt/guicall.h"

CPrinterPickDlg::CPrinterPickDlg(const std::string& current, QWidget* parent) : QDialog(parent) {
    setObjectName("408");
    setWindowTitle(QString::fromUtf8("選擇印表機"));
    auto* box = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName("1326");
    box->addWidget(list_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString::fromUtf8("確定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("2");
    box->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPrinterPickDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPrinterPickDlg::reject);
    // Going through accept, as OK does, stores the name before the dialog closes.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });

    CPrinterList printers;
    // If the print service refuses, Fill shows its error box here, before the dialog appears, and
    // the list stays empty.
    printers.Fill();
    for (const std::string& n : printers.names.items) list_->addItem(QString::fromStdString(n));
    const int at = printers.names.FindNoCase(current.c_str());
    if (list_->count() > 0) list_->setCurrentRow(at >= 0 ? at : 0);
}

void CPrinterPickDlg::accept() {
    const QListWidgetItem* item = list_->currentItem();
    // An empty list has no current item; OK then gives an empty name and pick_printer still
    // returns 1.
    chosen_ = item ? item->text().toStdString() : std::string();
    QDialog::accept();
}

int pick_printer(const std::string& current, std::string* out) {
    auto run = [&] {
        CPrinterPickDlg dlg(current, QApplication::activeWindow());
        if (dlg.exec() != QDialog::Accepted) return 2;
        if (out) *out = dlg.chosen();
        return 1;
    };
    GuiCaller* gui = gui_thread_caller();
    if (!gui || QThread::currentThread() == gui->thread()) return run();
    // A worker asks: the dialog is shown on the interface thread.
    int result = 2;
    // The lambda writes to locals of this function by reference, so call must not return before it
    // has run.
    gui->call([&] { result = run(); });
    return result;
}
