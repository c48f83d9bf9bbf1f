#include "plugins/kovrin/postdlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <chrono>

#include "platform/encoding.h"

CPostDlg::CPostDlg(QWidget* parent, PostThreadArgs* args) : QDialog(parent), args_(args) {
    setObjectName("377");
    setModal(true);
    setWindowTitle(QString::fromUtf8("後處理"));
    if (args_) {
        args_->dlg = this;
        if (!args_->title.empty()) setWindowTitle(QString::fromStdString(big5_to_utf8(args_->title)));
    }
    current_post_dialog.store(nullptr);

    auto* grid = new QGridLayout(this);
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName("1160");
    edit_->setReadOnly(true);
    edit_->setMinimumSize(390, 190);
    grid->addWidget(edit_, 0, 0, 1, 3);
    display_box_ = new QCheckBox(QString::fromUtf8("顯示NC碼"), this);
    display_box_->setObjectName("1288");
    grid->addWidget(display_box_, 1, 0);
    cancel_ = new QPushButton(QString::fromUtf8("取消"), this);
    cancel_->setObjectName("2");
    cancel_->setAutoDefault(false);
    grid->addWidget(cancel_, 1, 1, Qt::AlignHCenter);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(display_box_, &QCheckBox::toggled, this, [this](bool on) {
        display.store(on ? 1 : 0);
        // Dots on the current row: the next NC line starts a row of its own.
        if (text_.Dots() > 0) PostNc(POSTNC_BREAK, {});
    });
}

CPostDlg::~CPostDlg() {
    // A dialog torn down before its worker ended asks it to stop.
    if (worker_.joinable()) {
        if (!worker_done.load()) state.store(3);
        worker_.join();
    }
    PostDialogLink* self = this;
    current_post_dialog.compare_exchange_strong(self, nullptr);
}

void CPostDlg::showEvent(QShowEvent* e) {
    display_box_->setChecked(display.load() != 0);
    QDialog::showEvent(e);
    if (!first_paint_) return;
    first_paint_ = false;
    current_post_dialog.store(this);
    if (!args_) return;
    if (!start_post_worker(&worker_, [this] { post_thread_proc(args_); })) {
        // Without a thread the job is refused: nothing is written, and the
        // dialog ends at once with the critical result, its flags set as a
        // finished worker leaves them.
        args_->no_thread = true;
        args_->result = -10;
        state.store(-10);
        job_over.store(1);
        worker_done.store(1);
        worker_finished.store(1);
        PostClose();
    }
}

void CPostDlg::PostNc(int sub, const std::string& data) {
    QMetaObject::invokeMethod(
        this,
        [this, sub, data] {
            text_.Apply(sub, data);
            if (!refresh_queued_) {
                refresh_queued_ = true;
                QTimer::singleShot(0, this, [this] { Refresh(); });
            }
        },
        Qt::QueuedConnection);
}

void CPostDlg::Refresh() {
    refresh_queued_ = false;
    QString shown = QString::fromStdString(big5_to_utf8(text_.Text()));
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    edit_->setPlainText(shown);
    edit_->verticalScrollBar()->setValue(edit_->verticalScrollBar()->maximum());
}

void CPostDlg::DisableCancel() {
    QMetaObject::invokeMethod(this, [this] { cancel_->setEnabled(false); }, Qt::QueuedConnection);
}

void CPostDlg::PostClose() {
    QMetaObject::invokeMethod(this, [this] { reject(); }, Qt::QueuedConnection);
}

void CPostDlg::End() {
    PostDialogLink* self = this;
    current_post_dialog.compare_exchange_strong(self, nullptr);
    QDialog::done(state.load());
}

void CPostDlg::reject() {
    if (worker_done.load()) {
        End();
        return;
    }
    // While the job runs the cancel is only recorded: the worker sees it at
    // its next poll, ends the program there and then closes the dialog.  A
    // job that has already returned is not turned into an interrupted one:
    // its output is closed, and Escape or the close box in the pause that
    // shows its last lines only cuts the pause short.
    if (!job_over.load())
        state.store(3);
    else
        pause_cut.store(1);
}

void CPostDlg::closeEvent(QCloseEvent* e) {
    e->ignore();
    reject();
}

bool CPostDlg::WaitFinished(int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool in_time = true;
    while (!worker_finished.load()) {
        if (std::chrono::steady_clock::now() >= until) {
            in_time = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (worker_.joinable()) {
        if (!in_time) state.store(3);
        worker_.join();
    }
    return in_time;
}
