/*
 * Turns the bytes of a text file into numbered strings. A size-limited read feeds a line loop that
 * checks the number, then the text, and only then resolves backslash pairs, so a faulty line costs
 * just itself. Parsing adds to the set it is given; the file reader empties that set first.
 */
#include "platform/strset.h"

#include "platform/files.h"

namespace {

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        unsigned cp;
        // C0 and C1 could only begin overlong two-byte forms, so starting at C2 spares the
        // two-byte case a range check below.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        if (i + static_cast<size_t>(more) >= s.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const auto t = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((t & 0xC0u) != 0x80u) return false;
            cp = (cp << 6) | (t & 0x3Fu);
        }
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

// Works left to right and consumes both characters of a pair, so an escaped backslash followed by
// n gives a backslash and an n, not a line break. An unknown pair or a lone backslash at the end
// is kept as it stands.
std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[i + 1];
            if (n == 'n' || n == 't' || n == '\\') {
                out += n == 'n' ? '\n' : n == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

}  // namespace

const char* StringSet::find(int id) const {
    auto it = texts.find(id);
    return it == texts.end() ? nullptr : it->second.c_str();
}

size_t parse_string_set(std::string_view bytes, StringSet& out) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    size_t taken = 0;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        const size_t eq = line.find('=');
        // At most five characters before the sign keep the number below 100000, so the sum cannot
        // overflow an int; 000007 is passed over for its length.
        if (eq == std::string_view::npos || eq == 0 || eq > 5) continue;
        int id = 0;
        bool digits = true;
        for (size_t i = 0; i < eq; ++i) {
            if (line[i] < '0' || line[i] > '9') {
                digits = false;
                break;
            }
            id = id * 10 + (line[i] - '0');
        }
        if (!digits || id < 1 || id > 65535) continue;
        const std::string_view text = line.substr(eq + 1);
        // find() hands out a C string, which an embedded zero byte would cut short.
        if (text.find('\0') != std::string_view::npos || !valid_utf8(text)) continue;
        // A repeated number replaces its text but still counts again in the result.
        out.texts[id] = unescape(text);
        ++taken;
    }
    return taken;
}

bool read_string_set(const std::string& path, StringSet& out) {
    out.texts.clear();
    std::string bytes;
    bool too_large = false;
    if (path.empty() || !read_file_bytes_max(path, bytes, kStringSetMaxBytes, &too_large)) return false;
    return parse_string_set(bytes, out) > 0;
}
