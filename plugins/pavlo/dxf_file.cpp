#include "plugins/pavlo/dxf_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {
constexpr size_t kBufSize = 1 << 18;
}

bool DxfFile::open(const std::string& path) {
    close();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    fd_ = fd;
    buf_.resize(kBufSize);
    pos_ = end_ = 0;
    buf_off_ = 0;
    eof_ = false;
    too_long_ = false;
    long_.clear();
    return true;
}

void DxfFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::vector<char>().swap(buf_);
    std::string().swap(long_);
    pos_ = end_ = 0;
    buf_off_ = 0;
    eof_ = false;
}

// Moves the unread rest to the front and fills the buffer behind it.
bool DxfFile::refill() {
    if (eof_ || fd_ < 0) return false;
    buf_off_ += static_cast<off_t>(end_);
    pos_ = end_ = 0;
    for (;;) {
        ssize_t n = ::read(fd_, buf_.data(), buf_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        end_ = static_cast<size_t>(n);
        return true;
    }
}

bool DxfFile::next(std::string_view& line) {
    if (fd_ < 0) return false;
    if (pos_ >= end_ && !refill()) return false;
    const char* start = buf_.data() + pos_;
    const void* nl = std::memchr(start, '\n', end_ - pos_);
    if (nl) {
        size_t len = static_cast<size_t>(static_cast<const char*>(nl) - start);
        pos_ += len + 1;
        if (len > 0 && start[len - 1] == '\r') --len;
        line = std::string_view(start, len);
        return true;
    }
    // The line goes on beyond the buffer: join its pieces.
    long_.assign(start, end_ - pos_);
    pos_ = end_;
    while (refill()) {
        const char* s = buf_.data();
        const void* e = std::memchr(s, '\n', end_);
        if (e) {
            size_t len = static_cast<size_t>(static_cast<const char*>(e) - s);
            long_.append(s, len);
            pos_ = len + 1;
            break;
        }
        long_.append(s, end_);
        pos_ = end_;
        if (long_.size() > kDxfMaxLine) {
            // No line end in sight: the read ends here.
            too_long_ = true;
            eof_ = true;
            std::string().swap(long_);
            return false;
        }
    }
    if (!long_.empty() && long_.back() == '\r') long_.pop_back();
    line = long_;
    return true;
}

bool DxfFile::seek(off_t offset) {
    if (fd_ < 0 || offset < 0) return false;
    if (offset >= buf_off_ && offset <= buf_off_ + static_cast<off_t>(end_)) {
        pos_ = static_cast<size_t>(offset - buf_off_);
        return true;
    }
    if (::lseek(fd_, offset, SEEK_SET) < 0) return false;
    buf_off_ = offset;
    pos_ = end_ = 0;
    eof_ = false;
    // refill() adds end_ (0) to buf_off_, keeping the offset.
    return true;
}

namespace {

// Whether a line is a group code 0: blanks, a sign, zeros and blanks.
bool code_zero(const char* b, const char* e) {
    while (b < e && (*b == ' ' || *b == '\t')) ++b;
    if (b < e && (*b == '+' || *b == '-')) ++b;
    bool digit = false;
    while (b < e && *b == '0') ++b, digit = true;
    while (b < e && (*b == ' ' || *b == '\t' || *b == '\r')) ++b;
    return digit && b == e;
}

}  // namespace

bool DxfFile::skip_to(std::string_view word) {
    if (fd_ < 0 || word.empty()) return false;
    const std::string needle = "\n" + std::string(word);
    for (;;) {
        if (pos_ >= end_ && !refill()) return false;
        const char* base = buf_.data();
        // Whether the line at `at` (just after a line end, or at the
        // buffer's start) reads the word and the line before it is a code 0.
        // -1: its end lies beyond the buffer.
        auto fits = [&](size_t at) -> int {
            size_t after = at + word.size();
            if (after > end_ || std::memcmp(base + at, word.data(), word.size()) != 0) return 0;
            if (after < end_ && base[after] == '\r') ++after;
            if (after >= end_) return -1;
            if (base[after] != '\n') return 0;
            if (at == 0) return 1;
            size_t prev = at - 1;
            while (prev > 0 && base[prev - 1] != '\n') --prev;
            if (prev == 0 && buf_off_ > 0) return 1;
            return code_zero(base + prev, base + at - 1) ? 1 : 0;
        };
        if (pos_ == 0) {
            const int f = fits(0);
            if (f > 0) return true;
        }
        size_t from = pos_ > 0 ? pos_ - 1 : 0;
        for (;;) {
            const void* hit = memmem(base + from, end_ - from, needle.data(), needle.size());
            if (!hit) break;
            const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - base) + 1;
            const int f = fits(at);
            if (f > 0) {
                pos_ = at;
                return true;
            }
            if (f < 0) break;  // the last line: read below
            from = at;
        }
        // Nothing whole in the buffer: the last line, which may go on beyond
        // it, is read as a line and looked at.
        const void* last = memrchr(base + pos_, '\n', end_ - pos_);
        if (last) pos_ = static_cast<size_t>(static_cast<const char*>(last) - base) + 1;
        const off_t at = tell();
        std::string_view line;
        if (!next(line)) return false;
        if (line == word) return seek(at);
    }
}
