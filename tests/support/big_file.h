// Big input files for the tests of the readers' size limits: sparse files
// made at once that take no disk, and the process's peak memory to check
// that a reader did not take them in whole.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

// A file of `size` bytes that starts with `head` and holds zero bytes
// after it (a hole: nothing is written).
inline bool make_sparse_file(const std::string& path, const std::string& head, uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
              ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

// The peak resident memory of the process so far, in bytes.
inline uint64_t peak_rss_bytes() {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<uint64_t>(u.ru_maxrss) * 1024u;
}

// Two gigabytes: the size of the hostile files.
inline constexpr uint64_t kTwoGigabytes = 2ull << 30;

// One of the process's memory figures from /proc/self/status ("VmRSS:",
// "VmHWM:"), in bytes; 0 when it cannot be read.
inline uint64_t proc_status_bytes(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    unsigned long long kb = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) {
            std::sscanf(line + n, "%llu", &kb);
            break;
        }
    std::fclose(f);
    return static_cast<uint64_t>(kb) * 1024u;
}

// What a call did in a child process of its own.
struct ChildRun {
    bool finished = false;   // the child ended normally and reported
    int result = 0;          // what the call returned
    uint64_t peak_growth = 0;  // the child's peak memory beyond what it started with
};

// Runs `call` in a forked child, so that a reader that takes a hostile file
// in whole costs the test nothing but the measure: the child's peak resident
// memory is reset at the start (where the kernel allows), and its growth
// reported with the call's result.  With `watchdog_seconds` the child is
// ended after that long (a hang, not a speed measure: it is far beyond
// what the call takes), and the run reports it unfinished.
inline ChildRun run_in_child(const std::function<int()>& call, unsigned watchdog_seconds = 0) {
    ChildRun run;
    int fds[2];
    if (::pipe(fds) != 0) return run;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return run;
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (watchdog_seconds > 0) ::alarm(watchdog_seconds);
        // "5" resets the peak to the memory held now.
        if (const int c = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC); c >= 0) {
            (void)!::write(c, "5", 1);
            ::close(c);
        }
        const uint64_t start = proc_status_bytes("VmHWM:");
        ChildRun out;
        out.result = call();
        const uint64_t peak = proc_status_bytes("VmHWM:");
        out.peak_growth = peak > start ? peak - start : 0;
        out.finished = true;
        (void)!::write(fds[1], &out, sizeof out);
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildRun got;
    const bool read_all = ::read(fds[0], &got, sizeof got) == static_cast<ssize_t>(sizeof got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (read_all && WIFEXITED(status) && WEXITSTATUS(status) == 0) run = got;
    return run;
}

// The most memory a reader may take for a file of any size.
inline constexpr uint64_t kReaderMemoryBound = 200ull << 20;
