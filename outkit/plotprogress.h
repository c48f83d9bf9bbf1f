// Progress of a plot or cut job.  Every job runs in a worker thread under a
// modal progress dialog: the dialog starts the worker when it is first
// shown, shows the number of vectors sent and the elapsed time, and carries
// the operator's cancel request to the worker, which polls it after every
// entity and every text or byte it writes.
//
// This is the part the worker and the dialog share, free of Qt: the flags,
// the count and the clock.  Everything both threads touch is atomic or
// guarded; the worker never touches a widget but hands the texts to the
// dialog, which shows them on its own thread (outkit/plotprogress_dlg.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <functional>

class PlotProgress;

// What the worker receives.
struct PlotWorkerParam {
    std::atomic<int>* done;
    std::atomic<int>* result;
    void* user;
    PlotProgress* dialog;
    void* owner;
};
using PlotWorkerFn = void (*)(PlotWorkerParam* param);

// The result asked for by Cancel.
constexpr int kPlotCancel = 3;

// The clock of the elapsed time, in milliseconds; tests install their own.
using ProgressClock = int64_t (*)();
// Installs a clock (null: the steady clock); returns the previous one.
ProgressClock set_progress_clock(ProgressClock clock);

class PlotProgress {
public:
    PlotProgress(PlotWorkerFn worker, void* user, void* owner);
    virtual ~PlotProgress();
    PlotProgress(const PlotProgress&) = delete;
    PlotProgress& operator=(const PlotProgress&) = delete;

    std::atomic<int> done{0};
    std::atomic<int> result{0};
    PlotWorkerParam param{};

    // Worker side.  step counts one vector; both refresh the time and return
    // the result (0, or 3 once Cancel was asked).
    int step();
    int poll();
    // Count 0, start time now, time shown 00:00:00.
    void reset();
    // The worker's end: the done flag, the code into the result unless it is
    // 0 or Cancel was asked already, and the close request.  A job that ends
    // with 3 by itself (the operator cancelled one of its questions) ends
    // cancelled like one stopped by the Cancel button.
    void finish(int code);
    long count() const { return count_.load(); }

    // User-interface side.  The timer refreshes the time.
    void tick();
    // A close request: true when the worker is done (the dialog ends with
    // the result); otherwise Cancel is asked and the dialog stays.
    bool close_request();
    // The Cancel button: a close request that also stops the tour optimiser.
    bool cancel();

    // Runs the worker function with the parameter block (on the worker
    // thread).
    void run_worker();

    // What the worker has done on the user-interface thread: a question it
    // waits for (call_ui returns fn's result), and a message handed over
    // without waiting (post_ui).  Here both run at once on the caller.
    virtual int call_ui(const std::function<int()>& fn);
    virtual void post_ui(std::function<void()> fn);

    // "%02d:%02d:%02d" of the hours, minutes and seconds.
    static std::string time_text(long seconds);

protected:
    // Called from either thread; the dialog shows them on its own.  A time
    // carries its key: texts with a lower key than one shown already are
    // stale (a reset raises the key past every earlier one).
    virtual void show_count(long count) = 0;
    virtual void show_time(int64_t key, long seconds) = 0;
    // The worker's close request, to be handled on the user-interface thread
    // with close_request().
    virtual void post_close(int code) = 0;

private:
    void refresh_time();

    PlotWorkerFn worker_;
    std::atomic<long> count_{0};
    std::mutex clock_lock_;   // start and epoch change together
    int64_t start_ms_ = 0;
    int64_t epoch_ = 0;
    std::atomic<int64_t> shown_key_{-1};
};

// The dialog of the running job; null when none runs.
extern std::atomic<PlotProgress*> running_plot_progress;
// Set to 3 by the dialog's Cancel button; the tour optimiser stops at its
// next check.
extern std::atomic<int> tour_cancel;

// The running dialog's step, poll and reset; 0 (nothing) when none runs.
int plot_progress_step();
int plot_progress_poll();
void plot_progress_reset();
// call_ui and post_ui of the running dialog; without one fn runs at once
// on the calling thread.
int plot_progress_call_ui(const std::function<int()>& fn);
void plot_progress_post_ui(std::function<void()> fn);
