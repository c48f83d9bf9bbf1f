// The progress dialog of a plot or cut job ("繪圖輸出"): run modally by the
// job runner; its end code is the job's result.  The worker thread starts
// when the dialog is first shown; it never touches the widgets, its texts
// and its close request reach them through the dialog's GuiCaller.
#pragma once

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <thread>

#include "outkit/plotprogress.h"

class QLabel;
class QPushButton;
class GuiCaller;

class CPlotProgressDlg : public QDialog, public PlotProgress {
public:
    CPlotProgressDlg(PlotWorkerFn worker, void* user, QWidget* owner);
    ~CPlotProgressDlg() override;

    // Calls from the worker that must run on the dialog's thread (questions
    // and message boxes a job asks while it runs).
    GuiCaller& gui() { return *caller_; }

    int call_ui(const std::function<int()>& fn) override;
    void post_ui(std::function<void()> fn) override;

    void reject() override;
    void done(int r) override;

    // Without the timer the elapsed time changes only when the worker
    // polls or counts.  Set before the dialog is shown.
    void set_timer_enabled(bool on) { timer_enabled_ = on; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

    void show_count(long count) override;
    void show_time(int64_t key, long seconds) override;
    void post_close(int code) override;

private:
    void end();

    QLabel* count_label_ = nullptr;  // 1190
    QLabel* time_label_ = nullptr;   // 1001
    QPushButton* cancel_ = nullptr;  // 2
    GuiCaller* caller_ = nullptr;
    QTimer timer_;
    std::thread worker_;
    bool first_paint_ = true;
    bool timer_enabled_ = true;
    // The latest count, and whether its showing is queued already: a
    // worker counting fast queues one call, not one per vector.
    std::atomic<long> latest_count_{0};
    std::atomic<bool> count_queued_{false};
    int64_t shown_key_ = -1;  // the time shown (dialog's thread only)
};
