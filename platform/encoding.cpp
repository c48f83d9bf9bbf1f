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
        // Invalid or incomplete sequence: emit '?' and skip the bytes that
        // belong to it (a lead byte and the continuation bytes after it in
        // UTF-8, a lead byte and a trail byte in Big5), and nothing after
        // them: a stray byte costs one '?', never the letter that follows.
        if (dst_left == 0) {
            size_t used = static_cast<size_t>(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dst_left = out.size() - used;
        }
        *dst++ = '?';
        --dst_left;
        size_t skip = 1;
        const unsigned char c = static_cast<unsigned char>(*src);
        if (std::string_view(from) == "UTF-8") {
            const size_t n = c >= 0xF8 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            while (skip < n && skip < src_left && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) ++skip;
        } else if (big5_lead(c) && src_left >= 2) {
            const unsigned char t = static_cast<unsigned char>(src[1]);
            if ((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE)) skip = 2;
        }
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

namespace {

// The code point of the UTF-8 sequence at s[i] and its length; 0 length for
// a byte that starts no valid sequence.
char32_t utf8_at(std::string_view s, size_t i, size_t* len) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    *len = 0;
    if (n == 0 || i + n > s.size()) return 0;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *len = n;
    return cp;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string path_text(std::string_view native) {
    // Runs of characters Big5 holds convert together; each character it
    // lacks becomes a reference.  Bytes that are no UTF-8 at all (a name
    // from an older system) are converted byte by byte as before.
    std::string out, run;
    for (size_t i = 0; i < native.size();) {
        size_t len = 0;
        const char32_t cp = utf8_at(native, i, &len);
        if (len == 0) {
            run += native[i++];
            continue;
        }
        const std::string_view ch = native.substr(i, len);
        i += len;
        if (cp == '&' && i < native.size() && native[i] == '#') {
            // A name's own "&#" is written with its '&' as a reference, so
            // it never reads as one where the message is shown.
            run += "&#38;";
            continue;
        }
        if (cp < 0x80) {
            run += ch;
            continue;
        }
        // Big5 holds the character when it converts to Big5 and back to
        // itself: a character the conversion drops without a trace (the
        // tag characters) or turns into another one takes a reference too.
        const std::string b = convert(ch, "CP950", "UTF-8");
        if (!b.empty() && b.find('?') == std::string::npos && convert(b, "UTF-8", "CP950") == ch) {
            run += ch;
            continue;
        }
        out += utf8_to_big5(run);
        run.clear();
        out += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
    }
    out += utf8_to_big5(run);
    return out;
}

std::string shown_utf8(std::string_view big5) {
    const std::string text = big5_to_utf8(big5);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "&#") == 0) {
            size_t j = i + 2;
            unsigned long cp = 0;
            while (j < text.size() && j - i < 10 && text[j] >= '0' && text[j] <= '9') cp = cp * 10 + (text[j++] - '0');
            const bool beyond_ascii = cp >= 0xA0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
            if (j > i + 2 && j < text.size() && text[j] == ';' && (beyond_ascii || cp == '&')) {
                append_utf8(out, static_cast<char32_t>(cp));
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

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
