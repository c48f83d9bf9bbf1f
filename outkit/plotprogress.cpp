/*
 * Holds what a job's worker thread and its dialog share: the vector count, the elapsed time, the
 * done flag and the result. The worker reports through the free functions, which reach the running
 * job's object through running_plot_progress, and it learns of a cancel from the value step or
 * poll returns. Its end goes through finish, which posts a close that close_request then grants.
 */
#include "outkit/plotprogress.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/reset.h"

std::atomic<PlotProgress*> running_plot_progress{nullptr};
std::atomic<int> tour_cancel{0};

namespace {

int64_t steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<ProgressClock> g_clock{&steady_ms};

int64_t now_ms() { return g_clock.load()(); }

// Keys of shown times: the reset count above, the seconds below.
int64_t time_key(int64_t epoch, long seconds) { return (epoch << 32) | static_cast<uint32_t>(seconds); }

}  // namespace

ProgressClock set_progress_clock(ProgressClock clock) { return g_clock.exchange(clock ? clock : &steady_ms); }

PlotProgress::PlotProgress(PlotWorkerFn worker, void* user, void* owner) : worker_(worker) {
    // The block points at this object's own flags, so it is valid only as long as the object
    // lives.
    param = PlotWorkerParam{&done, &result, user, this, owner};
    start_ms_ = now_ms();
}

PlotProgress::~PlotProgress() {
    PlotProgress* self = this;
    // Clears the pointer only if it still names this object, so another job's entry survives.
    running_plot_progress.compare_exchange_strong(self, nullptr);
}

void PlotProgress::run_worker() {
    if (worker_) worker_(&param);
}

std::string PlotProgress::time_text(long seconds) {
    if (seconds < 0) seconds = 0;
    char buf[32];
    // 3725 seconds give 01:02:05.
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buf;
}

void PlotProgress::refresh_time() {
    int64_t key;
    long seconds;
    {
        std::lock_guard<std::mutex> g(clock_lock_);
        seconds = static_cast<long>((now_ms() - start_ms_) / 1000);
        // The epoch fills the upper half, so second 0 after the first reset, 4294967296, outranks
        // every second before it.
        key = time_key(epoch_, seconds);
    }
    // Shown only when the second changed; one thread wins each new second.
    int64_t old = shown_key_.load();
    // A failed exchange reloads old; the loop ends once another thread has shown this second or a
    // later one.
    while (key > old) {
        if (shown_key_.compare_exchange_weak(old, key)) {
            show_time(key, seconds);
            return;
        }
    }
}

int PlotProgress::step() {
    const long n = count_.fetch_add(1) + 1;
    show_count(n);
    refresh_time();
    return result.load();
}

int PlotProgress::poll() {
    refresh_time();
    return result.load();
}

void PlotProgress::reset() {
    count_.store(0);
    show_count(0);
    {
        std::lock_guard<std::mutex> g(clock_lock_);
        start_ms_ = now_ms();
        ++epoch_;
    }
    refresh_time();
}

void PlotProgress::tick() { refresh_time(); }

void PlotProgress::finish(int code) {
    // Must be set before post_close, or close_request would take the job's own end for a cancel.
    done.store(1);
    if (code != 0) {
        int expected = 0;
        result.compare_exchange_strong(expected, code);  // a Cancel asked meanwhile stays
    }
    post_close(code);
}

bool PlotProgress::close_request() {
    if (done.load()) {
        PlotProgress* self = this;
        running_plot_progress.compare_exchange_strong(self, nullptr);
        return true;
    }
    result.store(kPlotCancel);
    return false;
}

bool PlotProgress::cancel() {
    const bool end = close_request();
    // Set whether or not the worker is done.
    tour_cancel.store(kPlotCancel);
    return end;
}

int PlotProgress::call_ui(const std::function<int()>& fn) { return fn(); }

void PlotProgress::post_ui(std::function<void()> fn) { fn(); }

int plot_progress_call_ui(const std::function<int()>& fn) {
    PlotProgress* p = running_plot_progress.load();
    return p ? p->call_ui(fn) : fn();
}

void plot_progress_post_ui(std::function<void()> fn) {
    if (PlotProgress* p = running_plot_progress.load())
        p->post_ui(std::move(fn));
    else
        fn();
}

int plot_progress_step() {
    PlotProgress* p = running_plot_progress.load();
    return p ? p->step() : 0;
}

int plot_progress_poll() {
    PlotProgress* p = running_plot_progress.load();
    return p ? p->poll() : 0;
}

void plot_progress_reset() {
    if (PlotProgress* p = running_plot_progress.load()) p->reset();
}

namespace {

void reset_plot_progress() {
    running_plot_progress.store(nullptr);
    tour_cancel.store(0);
}
const bool registered_ = register_reset(&reset_plot_progress);

}  // namespace
