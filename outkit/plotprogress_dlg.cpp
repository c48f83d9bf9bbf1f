/*
 * Shows a job's count and elapsed time in a modal dialog and runs the worker in a thread started
 * at the first show. Updates from the worker are posted to the dialog's thread through the
 * GuiCaller, while call_ui waits there for an answer. Button, window close and the worker's own
 * end all go through close_request, and end() closes the dialog once the worker is done.
 */
#include "outkit/plotprogress_dlg.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <utility>

#include "platform/qt/guicall.h"

namespace {

QLabel* add_label(QGridLayout* grid, QWidget* parent, const char* id, const char* text, int row, int col) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(id);
    grid->addWidget(l, row, col);
    return l;
}

}  // namespace

CPlotProgressDlg::CPlotProgressDlg(PlotWorkerFn worker, void* user, QWidget* owner)
    : QDialog(owner), PlotProgress(worker, user, owner) {
    setObjectName("268");
    setWindowTitle(QString::fromUtf8("繪圖輸出"));
    setModal(true);
    caller_ = new GuiCaller(this);

    auto* grid = new QGridLayout(this);
    add_label(grid, this, "1189", "已完成  :", 0, 0);
    count_label_ = add_label(grid, this, "1190", "0", 0, 1);
    add_label(grid, this, "1191", "向量", 0, 2);
    add_label(grid, this, "1004", "使用時間:", 1, 0);
    time_label_ = add_label(grid, this, "1001", "00:00:00", 1, 1);
    cancel_ = new QPushButton(QString::fromUtf8("放棄"), this);
    cancel_->setObjectName("2");
    // Otherwise Enter could press the button and cancel the job.
    cancel_->setAutoDefault(false);
    grid->addWidget(cancel_, 2, 0, 1, 3, Qt::AlignHCenter);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });

    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

CPlotProgressDlg::~CPlotProgressDlg() {
    // Normally the worker is done before the dialog ends; a dialog torn down
    // early asks it to stop and waits for it.
    PlotProgress::result.store(kPlotCancel);
    // Destroying a std::thread that is still joinable would terminate the program.
    if (worker_.joinable()) worker_.join();
}

void CPlotProgressDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A dialog shown again must not start a second worker.
    if (!first_paint_) return;
    first_paint_ = false;
    // Set before the thread starts, so the worker's first step already finds this dialog.
    running_plot_progress.store(this);
    worker_ = std::thread([this] { run_worker(); });
    if (timer_enabled_) timer_.start();
}

void CPlotProgressDlg::end() {
    timer_.stop();
    // The base version is named because this class's done would ask close_request and come back
    // here.
    QDialog::done(PlotProgress::result.load());
}

void CPlotProgressDlg::done(int r) {
    // Ends only through the close request: while the worker runs, the
    // request asks it to stop.
    if (close_request())
        end();
    else
        (void)r;
}

void CPlotProgressDlg::reject() {
    if (cancel()) end();
}

void CPlotProgressDlg::closeEvent(QCloseEvent* e) {
    // Keeps Qt from closing the window itself; end() does it when allowed.
    e->ignore();
    if (close_request()) end();
}

void CPlotProgressDlg::show_count(long count) {
    latest_count_.store(count);
    if (count_queued_.exchange(true)) return;
    caller_->post([this] {
        // Cleared before the count is read, so a count stored later queues a new call and is not
        // lost.
        count_queued_.store(false);
        count_label_->setText(QString::number(latest_count_.load()));
    });
}

void CPlotProgressDlg::show_time(int64_t key, long seconds) {
    auto apply = [this, key, seconds] {
        if (key <= shown_key_) return;  // a later time is shown already
        shown_key_ = key;
        time_label_->setText(QString::fromStdString(time_text(seconds)));
    };
    if (QThread::currentThread() == thread())
        apply();
    else
        caller_->post(apply);
}

int CPlotProgressDlg::call_ui(const std::function<int()>& fn) {
    int answer = 0;
    caller_->call([&] { answer = fn(); });
    return answer;
}

void CPlotProgressDlg::post_ui(std::function<void()> fn) { caller_->post(std::move(fn)); }

void CPlotProgressDlg::post_close(int) {
    caller_->post([this] {
        if (close_request()) end();
    });
}
