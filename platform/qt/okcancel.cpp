/*
 * Builds a dialog's closing button row, with object names that let code find each button by its
 * id.
 */
#include "platform/qt/okcancel.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

void add_ok_cancel_row(QDialog* dlg, QBoxLayout* layout, const char* ok_text) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = new QPushButton(QString::fromUtf8(ok_text), dlg);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), dlg);
    cancel->setObjectName("2");
    // Otherwise Cancel would become the default while it has the focus, and Enter would press it.
    cancel->setAutoDefault(false);
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
}
