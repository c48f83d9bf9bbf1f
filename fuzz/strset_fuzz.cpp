// The translated string set: every text taken is valid UTF-8 under a number
// of 1-65535, and the set read from a file equals the one read from bytes.
#include <string>
#include <string_view>

#include "fuzz/harness.h"
#include "platform/strset.h"

namespace {

bool utf8_ok(const std::string& s) {
    // Decodes with the standard's rules, independently of the reader's check.
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        unsigned cp = n == 1 ? c : c & (0x7Fu >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t >> 6) != 2) return false;
            cp = (cp << 6) | (t & 0x3Fu);
        }
        const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    StringSet from_bytes;
    parse_string_set(bytes, from_bytes);
    for (const auto& [id, text] : from_bytes.texts) {
        fuzz_check(id >= 1 && id <= 65535, "number out of range", std::to_string(id));
        fuzz_check(utf8_ok(text), "text is not UTF-8", text);
        fuzz_check(text.find('\0') == std::string::npos, "text holds a NUL");
    }
    StringSet from_file;
    const bool ok = read_string_set(fuzz_write("QX40RES.STR", bytes), from_file);
    fuzz_check(ok == !from_bytes.texts.empty(), "file and bytes disagree on taking the set");
    fuzz_check(from_file.texts == from_bytes.texts, "file and bytes give different texts");
    return 0;
}
