// Big input files for the tests of the readers' size limits: sparse files
// made at once that take no disk, and the process's peak memory to check
// that a reader did not take them in whole.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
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
