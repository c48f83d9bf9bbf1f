// A serial device's output queue as a real port's driver keeps it, over the
// modem lines of a line control of the test (Lines, a LineControl): the
// bytes not yet sent are set by the test (a pseudo-terminal sends at once
// and keeps none) and `step` of them leave at each look.  Every look at the
// queue and every lowering of a line is logged with the rate then in force
// on the line, so that a test sees in which order the end of an output
// waited for the queue, lowered the lines and put the rate back.
#pragma once

#include <poll.h>
#include <termios.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "outkit/serial.h"

template <class Lines>
class QueuedLines : public Lines {
public:
    std::atomic<int> queue{0};
    std::atomic<int> step{0};
    struct Event {
        char what;  // 'q' a look at the queue, 'l' a line lowered
        int queue;
        speed_t rate;
    };

    int out_queue(int fd, int* bytes) override {
        const int q = queue.load();
        *bytes = q;
        queue = std::max(0, q - step.load());
        record('q', q, fd);
        ++looks_;
        return 0;
    }
    int set_lines(int fd, int bits, bool raise) override {
        if (!raise) record('l', 0, fd);
        return Lines::set_lines(fd, bits, raise);
    }

    std::vector<Event> events() {
        std::lock_guard<std::mutex> g(log_lock_);
        return log_;
    }
    // Forgets the log (not the count of looks).
    void clear() {
        std::lock_guard<std::mutex> g(log_lock_);
        log_.clear();
    }
    // The looks at the queue so far.
    int looks() const { return looks_.load(); }
    // Waits until the queue has been looked at n times in all; false after a
    // generous safety limit, so that a case fails instead of hanging.
    bool looked(int n) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (looks_.load() < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

private:
    void record(char what, int q, int fd) {
        termios t{};
        tcgetattr(fd, &t);
        std::lock_guard<std::mutex> g(log_lock_);
        log_.push_back({what, q, cfgetospeed(&t)});
    }
    std::mutex log_lock_;
    std::vector<Event> log_;
    std::atomic<int> looks_{0};
};

// The same, for a line that hung up taking its queue with it, as on a real
// port: once gone_with_line is set and the other end has hung up, the queue
// can no longer be read (EIO).
template <class Lines>
class QueueGoneWithLine : public QueuedLines<Lines> {
public:
    std::atomic<bool> gone_with_line{false};
    int out_queue(int fd, int* bytes) override {
        pollfd p{fd, POLLIN, 0};
        if (gone_with_line && ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) {
            errno = EIO;
            return -1;
        }
        return QueuedLines<Lines>::out_queue(fd, bytes);
    }
};
