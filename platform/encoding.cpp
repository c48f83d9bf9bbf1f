#include "platform/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace {

std::string convert(std::string_view in, const char* to, const char* from) {
    std::string out;
    if (in.empty()) return out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    while (src_left > 0) {
        size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            size_t used = static_cast<size_t>(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dst_left = out.size() - used;
            continue;
        }
        // Invalid or incomplete sequence: emit '?' and skip one byte (or one
        // UTF-8 character when the input is UTF-8).
        if (dst_left == 0) {
            size_t used = static_cast<size_t>(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dst_left = out.size() - used;
        }
        *dst++ = '?';
        --dst_left;
        size_t skip = 1;
        unsigned char c = static_cast<unsigned char>(*src);
        if (std::string_view(from) == "UTF-8") {
            if (c >= 0xF0) skip = 4;
            else if (c >= 0xE0) skip = 3;
            else if (c >= 0xC0) skip = 2;
        } else if (c >= 0x81 && c <= 0xFE && src_left >= 2) {
            skip = 2;
        }
        if (skip > src_left) skip = src_left;
        src += skip;
        src_left -= skip;
    }
    iconv_close(cd);
    out.resize(static_cast<size_t>(dst - out.data()));
    return out;
}

}  // namespace

std::string big5_to_utf8(std::string_view big5) { return convert(big5, "UTF-8", "CP950"); }

std::string utf8_to_big5(std::string_view utf8) { return convert(utf8, "CP950", "UTF-8"); }

std::string path_text(std::string_view native) { return utf8_to_big5(native); }

size_t big5_prefix_len(const char* s, size_t len, size_t max_bytes) {
    size_t i = 0;
    while (i < len) {
        size_t step = 1;
        if (big5_lead(static_cast<unsigned char>(s[i]))) {
            if (i + 1 >= len) break;  // a lead byte without its trail byte
            step = 2;
        }
        if (i + step > max_bytes) break;
        i += step;
    }
    return i;
}
