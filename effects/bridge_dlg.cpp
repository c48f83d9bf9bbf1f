// Dialog 192 "設定橋切參數": delete the boundary shapes, and the offset
// value the boundary shapes grow by.  Each control's id is its objectName.
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "effects/bridge_cmd.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/okcancel.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

class CBridgeCutDlg : public QDialog {
public:
    // width_ starts as the caller's value, so width() has a valid answer before anything is
    // accepted.
    CBridgeCutDlg(int del, double width) : width_(width) {
        setObjectName("192");
        setWindowTitle(u8("設定橋切參數"));
        auto* top = new QVBoxLayout(this);
        del_ = new QCheckBox(u8("刪除邊界圖形"), this);
        del_->setObjectName("1063");
        del_->setChecked(del != 0);
        top->addWidget(del_);
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(u8("偏置值:"), this);
        label->setObjectName("1065");
        edit_ = new QLineEdit(this);
        edit_->setObjectName("1064");
        edit_->setText(edit_text_of(width));
        row->addWidget(label);
        row->addWidget(edit_);
        top->addLayout(row);
        add_ok_cancel_row(this, top);
    }
    // OK closes the dialog only when ddx_double can read the field. Otherwise the early return
    // keeps it open, and because the number is read into a local copy, width_ still holds the last
    // good value.
    void accept() override {
        double w = width_;
        if (!ddx_double(edit_, &w)) return;
        width_ = w;
        QDialog::accept();
    }
    // Normalises the flag: an incoming 5 checks the box and comes back as 1.
    int del() const { return del_->isChecked() ? 1 : 0; }
    double width() const { return width_; }

private:
    QCheckBox* del_;
    QLineEdit* edit_;
    double width_;
};

}  // namespace

int run_bridge_dlg(int* delete_bounds, double* width) {
    // A null pointer is answered like Cancel before any window is made, since both values are read
    // to fill the controls.
    if (!delete_bounds || !width) return -1;
    CBridgeCutDlg dlg(*delete_bounds, *width);
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    *delete_bounds = dlg.del();
    *width = dlg.width();
    return 1;
}
