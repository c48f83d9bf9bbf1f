// The process's open file descriptors, for the tests that check a long run
// of reads leaves none behind, and a scoped lower limit on them so that a
// reader that forgets to close its file runs out within a short test.
#pragma once

#include <dirent.h>
#include <sys/resource.h>

#include <cstdlib>
#include <set>
#include <string>

// The number of descriptors the process holds open now (the entries of
// /proc/self/fd, less the one the listing itself holds); -1 when it cannot
// be listed.
inline int open_descriptor_count() {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    int n = 0;
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n - 1;
}

// Lowers the soft limit on open descriptors so that exactly `headroom`
// more can be opened than are open now, and puts the old limit back when
// it goes.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(int headroom) {
        ok_ = ::getrlimit(RLIMIT_NOFILE, &old_) == 0;
        if (!ok_) return;
        // Descriptors are handed out lowest first and the limit bounds their
        // numbers: it goes at the free number after the first `headroom`
        // free ones (holes below the highest open one count).
        std::set<int> open;
        if (!open_set(open)) {
            ok_ = false;
            return;
        }
        int fd = 0;
        for (int free = 0;; ++fd) {
            if (open.count(fd)) continue;
            if (free == headroom) break;
            ++free;
        }
        rlimit lower = old_;
        lower.rlim_cur = static_cast<rlim_t>(fd);
        if (lower.rlim_cur > old_.rlim_cur) lower.rlim_cur = old_.rlim_cur;
        ok_ = ::setrlimit(RLIMIT_NOFILE, &lower) == 0;
    }
    ~ScopedDescriptorLimit() {
        if (ok_) ::setrlimit(RLIMIT_NOFILE, &old_);
    }
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;
    bool ok() const { return ok_; }

private:
    // The descriptors open now, less the listing's own.
    static bool open_set(std::set<int>& out) {
        DIR* d = ::opendir("/proc/self/fd");
        if (!d) return false;
        const int own = ::dirfd(d);
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const int fd = std::atoi(e->d_name);
            if (fd != own) out.insert(fd);
        }
        ::closedir(d);
        return true;
    }
    rlimit old_{};
    bool ok_ = false;
};

// A count of rounds for a long run: the environment variable `name` when it
// holds a positive number, else `fallback`.
inline int rounds_from_env(const char* name, int fallback) {
    const char* v = std::getenv(name);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}
