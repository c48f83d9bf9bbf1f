/*
 * Plays the far end of a serial line on a pseudo-terminal: a reader thread collects what the
 * program writes, while the test waits for it, answers it or closes the line. Under lock_ the
 * thread adds each read to got_ for the take calls, to seen_ for trigger matching and, with a
 * responder set, to pending_ for cutting into lines. It then wakes the waiting takes and sends
 * replies with lock_ released. A byte in the stop_ pipe ends the thread, which is joined before
 * the test's side closes the master.
 */
#include "tests/support/pty_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

// Only a guard against a hang; no test depends on its length.
constexpr auto kSafetyLimit = std::chrono::seconds(20);

}  // namespace

PtyMachine::PtyMachine() {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        error_ = std::string("posix_openpt: ") + std::strerror(errno);
        if (m >= 0) ::close(m);
        return;
    }
    const char* name = ptsname(m);
    device_ = name ? name : "";
    slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) {
        error_ = std::string("slave or pipe: ") + std::strerror(errno);
        ::close(m);
        return;
    }
    // Raw until the program sets the line up, so nothing is echoed back.
    termios t;
    if (tcgetattr(slave_, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
    }
    // Set only when everything before it worked, so after a failure ok() sees -1. It must come
    // before the thread starts, because reader() copies the descriptor into its poll set once.
    master_ = m;
    thread_ = std::thread([this] { reader(); });
}

void PtyMachine::hang_up() {
    if (thread_.joinable()) {
        char c = 0;
        (void)!::write(stop_[1], &c, 1);
        thread_.join();
    }
    // The exchange hands the descriptor to one closer only: if the reader already closed the line
    // at its hang-up point, this gets -1 and closes nothing.
    const int m = master_.exchange(-1);
    if (m >= 0) ::close(m);
}

void PtyMachine::hang_up_at(size_t n) {
    std::lock_guard<std::mutex> g(lock_);
    // Zero means not asked, so 0 is stored as 1 and acts on the first byte. The count is tested as
    // bytes arrive, so a point already passed acts with the next read.
    hang_up_at_ = n > 0 ? n : 1;
}

void PtyMachine::xoff_at(size_t n, std::string xoff) {
    std::lock_guard<std::mutex> g(lock_);
    xoff_at_ = n > 0 ? n : 1;
    xoff_ = std::move(xoff);
}

size_t PtyMachine::total() const {
    std::lock_guard<std::mutex> g(lock_);
    return total_;
}

PtyMachine::~PtyMachine() {
    if (thread_.joinable()) {
        char c = 0;
        (void)!::write(stop_[1], &c, 1);
        thread_.join();
    }
    for (int fd : {master_.load(), slave_, stop_[0], stop_[1]})
        if (fd >= 0) ::close(fd);
    if (mapped_) {
        if (had_map_)
            setenv("MORVANE_PORTS", old_map_.c_str(), 1);
        else
            unsetenv("MORVANE_PORTS");
    }
}

void PtyMachine::map_as(const std::string& port) {
    const char* old = getenv("MORVANE_PORTS");
    // Only the first call keeps the earlier value, so the destructor undoes several mappings at
    // once; had_map_ tells an unset variable from an empty one.
    if (!mapped_) {
        had_map_ = old != nullptr;
        old_map_ = old ? old : "";
        mapped_ = true;
    }
    // The new entry first, so that it wins over an earlier one of the name.
    std::string map = port + "=" + device_;
    if (old && *old) map += ";" + std::string(old);
    setenv("MORVANE_PORTS", map.c_str(), 1);
}

bool PtyMachine::send(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void PtyMachine::answer(std::string trigger, std::string reply) {
    std::lock_guard<std::mutex> g(lock_);
    seen_.clear();
    answers_.emplace_back(std::move(trigger), std::move(reply));
}

void PtyMachine::reader() {
    pollfd fds[2] = {{master_.load(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    char buf[4096];
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the line, so a stop is obeyed even while bytes keep coming.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents & (POLLERR | POLLNVAL)) return;
            continue;
        }
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EIO) continue;  // no one on the line for the moment
            return;
        }
        std::vector<std::string> replies;
        std::vector<std::string> lines;
        Responder responder;
        bool hang = false;
        {
            std::lock_guard<std::mutex> g(lock_);
            total_ += static_cast<size_t>(n);
            if (xoff_at_ != 0 && total_ >= xoff_at_) {
                xoff_at_ = 0;
                replies.push_back(xoff_);
            }
            hang = hang_up_at_ != 0 && total_ >= hang_up_at_;
            if (responder_) {
                // Copied so that it can run after lock_ is released; a responder may then call
                // methods that take the lock.
                responder = responder_;
                pending_.append(buf, static_cast<size_t>(n));
                // One read can hold several lines or part of one: with ; as the end, A;B;C gives A
                // and B, and C waits for its own end.
                for (size_t at; (at = pending_.find(respond_end_)) != std::string::npos;) {
                    lines.push_back(pending_.substr(0, at));
                    pending_.erase(0, at + 1);
                }
            }
            got_.append(buf, static_cast<size_t>(n));
            seen_.append(buf, static_cast<size_t>(n));
            for (const auto& [trigger, reply] : answers_) {
                size_t at = seen_.find(trigger);
                if (at != std::string::npos) {
                    replies.push_back(reply);
                    // Drops everything through the trigger, so one arrival is not answered twice:
                    // with trigger OK, xxOKyy leaves yy. What stays lets a trigger split over two
                    // reads still match.
                    seen_.erase(0, at + trigger.size());
                }
            }
        }
        if (hang) {
            // The line goes away with whatever the program still had in
            // flight: what arrived stays taken.
            const int m = master_.exchange(-1);
            ::close(m);
            arrived_.notify_all();
            return;
        }
        arrived_.notify_all();
        for (const auto& r : replies) send(r);
        for (const auto& l : lines) send(responder(l));
    }
}

void PtyMachine::respond(char end, Responder fn) {
    std::lock_guard<std::mutex> g(lock_);
    respond_end_ = end;
    responder_ = std::move(fn);
    pending_.clear();
}

std::string PtyMachine::take(size_t n) {
    std::unique_lock<std::mutex> g(lock_);
    arrived_.wait_for(g, kSafetyLimit, [&] { return got_.size() >= n; });
    std::string out = got_.substr(0, n);
    got_.erase(0, out.size());
    return out;
}

std::string PtyMachine::take_until(char end) {
    std::unique_lock<std::mutex> g(lock_);
    arrived_.wait_for(g, kSafetyLimit, [&] { return got_.find(end) != std::string::npos; });
    size_t at = got_.find(end);
    // With end x, ABxCD gives ABx and leaves CD for the next take. If the limit passes without
    // end, all that arrived is taken.
    std::string out = got_.substr(0, at == std::string::npos ? got_.size() : at + 1);
    got_.erase(0, out.size());
    return out;
}

std::string PtyMachine::take_now() {
    std::lock_guard<std::mutex> g(lock_);
    std::string out;
    out.swap(got_);
    return out;
}

termios PtyMachine::attrs() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
}
