/*
 * Shows the tracing's progress, its result and its errors in Qt windows. `begin` opens a progress
 * dialog that does not block, `percent` and `tick` update it from inside the running tracing,
 * `end` destroys it, and `result` then runs a modal summary. Since the tracing holds the thread,
 * each update paints and handles events itself. The modal hook is one setting shared by the whole
 * program, and the message handlers take effect once rtv_install_qt_messages has been called.
 */
#include "dorvik/rtvdlg.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "platform/encoding.h"
#include "platform/msgbox.h"

namespace {

// The hook is created on first use, so it can be set before this file's own static objects would
// be ready.
RtvModalHook& modal_hook() {
    static RtvModalHook hook;
    return hook;
}

QLabel* label(QWidget* parent, const char* text, int id = 0) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    // The number becomes the object name, by which a widget can be looked up; 0 leaves the label
    // unnamed.
    if (id) l->setObjectName(QString::number(id));
    return l;
}

}  // namespace

void rtv_set_modal_hook(RtvModalHook hook) { modal_hook() = std::move(hook); }

int rtv_run_modal(QDialog& dlg) {
    // With a hook set, the dialog is shown but exec() is not entered: the hook decides when it is
    // done, and its return value stands for the dialog's result.
    if (modal_hook()) {
        dlg.show();
        const int r = modal_hook()(dlg);
        dlg.hide();
        return r;
    }
    return dlg.exec();
}

CRtvProgressDlg::CRtvProgressDlg(QWidget* parent, Clock::time_point start) : QDialog(parent), start_(start) {
    setObjectName("130");
    setModal(false);
    setWindowTitle(QString::fromUtf8("向量化..."));
    auto* grid = new QGridLayout(this);
    grid->addWidget(label(this, "處理時間", 1004), 0, 0);
    time_ = label(this, "00:00:00", 1001);
    grid->addWidget(time_, 0, 1);
    grid->addWidget(label(this, "完成百分比", 1003), 1, 0);
    auto* row = new QHBoxLayout;
    percent_ = label(this, "0", 1002);
    row->addWidget(percent_);
    row->addWidget(label(this, "%"));
    row->addStretch();
    grid->addLayout(row, 1, 1);
}

void CRtvProgressDlg::SetPercent(int pct) {
    percent_->setText(QString::number(pct));
    Repaint();
}

void CRtvProgressDlg::UpdateTime(Clock::time_point now) {
    const long s = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
    if (s >= 1) time_->setText(QString::fromStdString(format_hms(s)));
    Repaint();
}

void CRtvProgressDlg::Repaint() {
    // While the dialog is hidden no events are handled either.
    if (!isVisible()) return;
    // repaint() draws at once, whereas update() would wait for an event loop that the tracing does
    // not return to.
    repaint();
    // Paint and timer events, but no clicks or keys while the image is traced.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

CRtvResultDlg::CRtvResultDlg(QWidget* parent, const RtvSummary& s) : QDialog(parent) {
    setObjectName("131");
    setModal(true);
    setWindowTitle(QString::fromUtf8("向量化"));
    auto* grid = new QGridLayout(this);
    const char* names[5] = {"影像檔案", "向量化時間", "資料重整時間", "總共處理時間", "總共向量數目"};
    const QString values[5] = {QString::fromStdString(path_text(s.image)),
                               QString::fromStdString(format_hms(s.trace_seconds)),
                               QString::fromStdString(format_hms(s.join_seconds)),
                               QString::fromStdString(format_hms(s.total_seconds)), QString::number(s.count)};
    for (int i = 0; i < 5; ++i) {
        // Names take the ids 1005 to 1009 and values 1010 to 1014, so row 2 holds 1007 and 1012.
        // Both arrays must keep the same order.
        grid->addWidget(label(this, names[i], 1005 + i), i, 0);
        auto* v = new QLabel(values[i], this);
        v->setObjectName(QString::number(1010 + i));
        grid->addWidget(v, i, 1);
    }
    auto* ok = new QPushButton(QString::fromUtf8("確認"), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    grid->addWidget(ok, 5, 0, 1, 2, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

QtRtvProgress::QtRtvProgress() = default;
QtRtvProgress::~QtRtvProgress() = default;

void QtRtvProgress::begin() {
    dlg_ = std::make_unique<CRtvProgressDlg>(QApplication::activeWindow());
    dlg_->show();
    // show() alone may leave the window unpainted until events are handled, so it is painted
    // before the tracing goes on.
    dlg_->Repaint();
}

void QtRtvProgress::percent(int pct) {
    // Calls before `begin` or after `end` find no dialog and do nothing.
    if (dlg_) dlg_->SetPercent(pct);
}

void QtRtvProgress::tick() {
    if (dlg_) dlg_->UpdateTime();
}

void QtRtvProgress::end() { dlg_.reset(); }

void QtRtvProgress::result(const RtvSummary& s) {
    CRtvResultDlg dlg(QApplication::activeWindow(), s);
    rtv_run_modal(dlg);
}

void rtv_install_qt_messages() {
    set_msg_box_handler([](const MsgBoxRequest& req) {
        // Title and text arrive in Big5 and are converted to UTF-8 for QString.
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(big5_to_utf8(req.title)),
                        QString::fromStdString(big5_to_utf8(req.text)), QMessageBox::Ok, QApplication::activeWindow());
        box.setObjectName("rtv_error_box");
        box.exec();
        // OK is returned however the box was closed.
        return int(ID_OK);
    });
    // Both numbers are ignored, as Qt's beep takes no arguments.
    set_beep_handler([](int, int) { QApplication::beep(); });
}
