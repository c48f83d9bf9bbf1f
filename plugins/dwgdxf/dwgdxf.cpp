// The drawing converter: binary DXF in, ASCII DXF out.  DWG drawings are
// refused with a message: no DWG reader is available to this system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "plugins/dwgdxf/bindxf.h"
#include "plugins/dwgdxf/dwgdxf.h"
#include "plugins/exports.h"
#include "plugins/mv_export.h"

namespace {

void set_message(char16_t* msg, const std::string& text) {
    if (!msg) return;
    size_t n = 0;
    for (; n < text.size() && n + 1 < static_cast<size_t>(kConverterMessageSize); ++n)
        msg[n] = static_cast<unsigned char>(text[n]);
    msg[n] = 0;
}

// The path as bytes; false when it holds a character beyond ASCII.
bool ascii_path(const char16_t* w, std::string& out) {
    out.clear();
    if (!w) return false;
    for (; *w; ++w) {
        if (*w >= 0x80) return false;
        out += static_cast<char>(*w);
    }
    return !out.empty();
}

// The largest drawing converted: its ASCII text is about twice its size,
// and both are held at once.
constexpr off_t kMaxDrawingBytes = off_t{64} << 20;

// Reads the whole file; false when it cannot be read, or (with *too_large
// set) when it is larger than kMaxDrawingBytes, found from its size before
// anything is read.
bool read_all(const std::string& path, std::string& data, bool* too_large) {
    *too_large = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > kMaxDrawingBytes) {
        *too_large = true;
        ::close(fd);
        return false;
    }
    data.clear();
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
        if (static_cast<off_t>(data.size()) > kMaxDrawingBytes) {
            // It grew while it was read.
            *too_large = true;
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

bool write_all(const std::string& path, const std::string& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

MV_EXPORT int ConvertFileU(const char16_t* in, const char16_t* out, int /*mode*/, char16_t* message) {
    std::string src, dst;
    if (!ascii_path(in, src) || !ascii_path(out, dst)) {
        set_message(message, "libdwgdxf.so: the file names must be ASCII");
        return 0;
    }
    std::string data;
    bool too_large = false;
    if (!read_all(src, data, &too_large)) {
        set_message(message, too_large ? "libdwgdxf.so: the drawing is larger than 64 MB: " + src
                                       : "libdwgdxf.so: cannot read " + src);
        return 0;
    }
    if (!is_binary_dxf(data)) {
        if (data.size() >= 6 && data.compare(0, 2, "AC") == 0)
            set_message(message, "libdwgdxf.so: DWG drawings cannot be converted here; save the drawing as DXF");
        else
            set_message(message, "libdwgdxf.so: not a binary DXF or DWG file");
        return 0;
    }
    std::string ascii, why;
    if (!binary_dxf_to_ascii(data, ascii, why)) {
        set_message(message, "libdwgdxf.so: " + why);
        return 0;
    }
    if (!write_all(dst, ascii)) {
        set_message(message, "libdwgdxf.so: cannot write " + dst);
        return 0;
    }
    return 1;
}

MV_EXPORT_CHECK(ConvertFileU, ConvertFileU_fn);
