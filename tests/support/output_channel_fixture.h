// What the tests of an output channel share, whether the program's plot
// output or a post plug-in's writer drives it: the port map for the length
// of a scope, and a job's progress without a window that counts the
// writer's polls, so that a test waits for a writer held back by the line
// without sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "outkit/plotprogress.h"
#include "tests/support/env_guard.h"

// MORVANE_PORTS for the length of a scope.
struct PortsGuard : EnvGuard {
    explicit PortsGuard(const std::string& map) : EnvGuard("MORVANE_PORTS", map) {}
};

// Every poll of the progress reads the clock: this one counts them.
inline std::atomic<int> g_progress_polls{0};
inline int64_t counting_progress_clock() {
    ++g_progress_polls;
    return 0;
}

// The running job's progress for the length of a scope: no window, polls
// counted, and a cancel the test can give.
class QuietProgress : public PlotProgress {
public:
    QuietProgress() : PlotProgress(nullptr, nullptr, nullptr) {
        old_clock_ = set_progress_clock(&counting_progress_clock);
        running_plot_progress.store(this);
    }
    ~QuietProgress() override {
        running_plot_progress.store(nullptr);
        set_progress_clock(old_clock_);
    }

protected:
    void show_count(long) override {}
    void show_time(int64_t, long) override {}
    void post_close(int) override {}

private:
    ProgressClock old_clock_;
};

// Waits (without sleeping) until the writer has polled n more times while
// held back; false after a generous safety limit, so that a broken writer
// fails the test instead of hanging it.
inline bool polls_pass(int n) {
    const int target = g_progress_polls.load() + n;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_progress_polls.load() < target) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}
