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

// The message (UTF-8 here) in the UTF-16 the converter's interface hands
// back, cut at the buffer's size.
void set_message(char16_t* msg, const std::string& text) {
    if (!msg) return;
    std::u16string w;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < n && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            w += static_cast<char16_t>(0xD800 + (cp >> 10));
            w += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            w += static_cast<char16_t>(cp);
        }
    }
    size_t n = 0;
    for (; n < w.size() && n + 1 < static_cast<size_t>(kConverterMessageSize); ++n) msg[n] = w[n];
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
        set_message(message, "libdwgdxf.so: 檔名只能使用 ASCII 字元");
        return 0;
    }
    std::string data;
    bool too_large = false;
    if (!read_all(src, data, &too_large)) {
        set_message(message, too_large ? "libdwgdxf.so: 圖檔超過 64 MB 之上限: " + src
                                       : "libdwgdxf.so: 無法讀取 " + src);
        return 0;
    }
    if (!is_binary_dxf(data)) {
        if (data.size() >= 6 && data.compare(0, 2, "AC") == 0)
            set_message(message, "libdwgdxf.so: 無法轉換 DWG 圖檔,請將圖檔另存為 DXF 檔");
        else
            set_message(message, "libdwgdxf.so: 不是二進位 DXF 或 DWG 檔案");
        return 0;
    }
    std::string ascii, why;
    if (!binary_dxf_to_ascii(data, ascii, why)) {
        set_message(message, "libdwgdxf.so: " + why);
        return 0;
    }
    if (!write_all(dst, ascii)) {
        set_message(message, "libdwgdxf.so: 無法寫入 " + dst);
        return 0;
    }
    return 1;
}

MV_EXPORT_CHECK(ConvertFileU, ConvertFileU_fn);
