// The GB switch: the file "gb2.dat" (its presence switches GB mode on, its
// bytes are read and not used) and the conversions it then makes of the
// texts of drawings and names.  The first byte: whether the file is there
// and how many of the next bytes it holds; the next the size of the
// conversions' output; the rest is the text (up to a zero byte) and, from
// its last two bytes, a character code.  What any input must give: the
// mode the file's presence says; output within its size, zero-ended, never
// ending in half a two-byte character, its length the result; texts
// unchanged with the mode off; the same output converted in place as into
// another buffer; codes of two bytes, zero, or two single bytes unchanged.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/gbswitch.h"
#include "fuzz/harness.h"

namespace {

// The output ends where it should: a walk of its characters from the start
// (a byte from 0x81 leads two) ends exactly at its end.
bool whole_characters(const char* s, size_t n) {
    size_t i = 0;
    while (i < n) i += static_cast<unsigned char>(s[i]) >= 0x81 ? 2 : 1;
    return i == n;
}

void check_string(bool on, const std::string& src, int size, bool to_big5) {
    std::vector<char> dst(static_cast<size_t>(size) + 8, '\x7f');
    const int n = to_big5 ? gb_big5_switch.GbToBig5String(src.c_str(), dst.data(), size)
                          : gb_big5_switch.Big5ToGbString(src.c_str(), dst.data(), size);
    for (size_t i = static_cast<size_t>(size); i < dst.size(); ++i)
        fuzz_check(dst[i] == '\x7f', "written past the output's size");
    const size_t len = std::strlen(dst.data());
    fuzz_check(len < static_cast<size_t>(size), "output not zero-ended within its size");
    if (!on) {
        fuzz_check(n == 0, "a conversion with the mode off");
        fuzz_check(std::string(dst.data()) == src.substr(0, std::min(src.size(), size_t(size) - 1)),
                   "a text changed with the mode off");
        return;
    }
    fuzz_check(n >= 0 && static_cast<size_t>(n) == len, "the result is not the output's length");
    fuzz_check(whole_characters(dst.data(), len), "output ending in half a character", dst.data());
    // Converted in place, in a buffer of the same size.
    std::vector<char> same(std::max(src.size() + 1, static_cast<size_t>(size)), '\0');
    std::memcpy(same.data(), src.c_str(), src.size() + 1);
    const int m = to_big5 ? gb_big5_switch.GbToBig5String(same.data(), same.data(), size)
                          : gb_big5_switch.Big5ToGbString(same.data(), same.data(), size);
    fuzz_check(m == n && std::strcmp(same.data(), dst.data()) == 0, "in place gives another output");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    if (size < 2) return 0;
    const bool present = data[0] & 1;
    const size_t file_bytes = std::min<size_t>((data[0] >> 1) & 7, size - 2);
    const int out_size = 1 + data[1] * 3;
    const std::string folder = fuzz_dir() + "/gb";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    if (present)
        fuzz_write((data[0] & 0x10) ? "gb/GB2.DAT" : "gb/gb2.dat",
                   std::string(reinterpret_cast<const char*>(data + 2), file_bytes));
    const int on = gb_big5_switch.Load(folder);
    fuzz_check(on == (present ? 1 : 0), "GB mode differs from the file's presence");

    const std::string rest(reinterpret_cast<const char*>(data + 2 + file_bytes), size - 2 - file_bytes);
    const std::string text = rest.substr(0, rest.find('\0'));
    check_string(on, text, out_size, false);
    check_string(on, text, out_size, true);

    if (rest.size() >= 2) {
        const unsigned code = (static_cast<unsigned char>(rest[rest.size() - 2]) << 8) |
                              static_cast<unsigned char>(rest.back());
        for (unsigned c : {gb_big5_switch.GbToBig5Code(code), gb_big5_switch.Big5ToGbCode(code)}) {
            if (!on || code < 0x100) {
                fuzz_check(c == code, "a code changed with the mode off or of one byte");
                continue;
            }
            // A double-byte code, none, or two single bytes passed on as
            // they came.
            fuzz_check(c == 0 || (c >= 0x8100 && c <= 0xFFFF) || (code < 0x8100 && c == code),
                       "a converted code of no two-byte character", std::to_string(c));
        }
    }
    gb_big5_switch.Clear();
    return 0;
}
