/*
 * Converts character codes and strings between code pages 936 and 950 with iconv, going through
 * UTF-32, as long as the global switch object is on. Load decides the mode, and the conversion
 * methods check it on every call, so anything converted before Load runs comes back as it was.
 * Single codes are converted strictly and fail as a whole, while strings get a '?' for each bad
 * character; both share one conversion loop.
 */
#include "core/gbswitch.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/reset.h"

GbBig5Switch gb_big5_switch;

namespace {

constexpr const char* CP_GB = "CP936";
constexpr const char* CP_BIG5 = "CP950";
constexpr size_t MAX_CHARS = 512;

void reset_gb_switch() { gb_big5_switch.Clear(); }
// Defined after gb_big5_switch, so the object exists before the hook that clears it is registered.
const bool registered_ = register_reset(&reset_gb_switch);

// Converts one code-page string into another through UTF-32, at most
// MAX_CHARS characters.  Unconvertible characters become '?' (or make the
// whole conversion fail when strict).  Returns false when the converter
// cannot be opened or, strict, a character fails.
bool convert(const std::string& in, const char* from, const char* to, bool strict, std::string* out) {
    out->clear();
    // Naming the byte order keeps iconv from putting a byte order mark in front, which would fill
    // the four-byte buffer below.
    iconv_t dec = iconv_open("UTF-32LE", from);
    if (dec == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_t enc = iconv_open(to, "UTF-32LE");
    if (enc == reinterpret_cast<iconv_t>(-1)) {
        iconv_close(dec);
        return false;
    }
    bool ok = true;
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    size_t chars = 0;
    while (left > 0 && chars < MAX_CHARS) {
        // One character at a time, so an unmappable one is replaced alone.
        char wide[4];
        char* w = wide;
        size_t wleft = sizeof wide;
        size_t r = iconv(dec, &src, &left, &w, &wleft);
        // E2BIG is the normal case here: wide holds one character, so iconv stops after each one
        // while more input remains.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            if (strict) {
                ok = false;
                break;
            }
            out->push_back('?');
            // A high lead byte takes its trail byte with it, so decoding resumes on a character
            // boundary; a lone last byte is skipped singly.
            size_t skip = static_cast<unsigned char>(*src) >= 0x81 && left >= 2 ? 2 : 1;
            src += skip;
            left -= skip;
            ++chars;
            continue;
        }
        if (w == wide) break;  // nothing decoded (incomplete input)
        ++chars;
        char* wsrc = wide;
        size_t wlen = static_cast<size_t>(w - wide);
        char mb[8];
        char* m = mb;
        size_t mleft = sizeof mb;
        // The character has already been taken from src, so a failure here needs no skipping.
        if (iconv(enc, &wsrc, &wlen, &m, &mleft) == static_cast<size_t>(-1)) {
            if (strict) {
                ok = false;
                break;
            }
            out->push_back('?');
            continue;
        }
        out->append(mb, static_cast<size_t>(m - mb));
    }
    iconv_close(dec);
    iconv_close(enc);
    return ok;
}

unsigned convert_code(unsigned code, const char* from, const char* to) {
    if (code < 0x100) return code;
    const char in[2] = {static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
    std::string out;
    // Strict mode makes an unmappable code give 0 instead of the code of '?'.
    if (!convert(std::string(in, 2), from, to, true, &out) || out.size() != 2) return 0;
    return (static_cast<unsigned char>(out[0]) << 8) | static_cast<unsigned char>(out[1]);
}

int convert_string(bool on, const char* src, char* dst, int size, const char* from, const char* to) {
    if (!dst || size <= 0) return 0;
    if (!src) src = "";
    if (!on) {
        if (src != dst) {
            std::strncpy(dst, src, static_cast<size_t>(size) - 1);
            dst[size - 1] = '\0';
        }
        return 0;
    }
    // The result is built apart from dst, so src and dst may be the same buffer.
    std::string out;
    convert(src, from, to, false, &out);
    size_t n = out.size() < static_cast<size_t>(size) ? out.size() : static_cast<size_t>(size) - 1;
    // Never cut a two-byte character in half.
    if (n < out.size()) {
        // Walks whole characters up to n. With two double-byte characters and size 4, n is 3, i
        // goes 2 then 4, and n drops to 2.
        size_t i = 0;
        while (i < n) i += static_cast<unsigned char>(out[i]) >= 0x81 ? 2 : 1;
        if (i > n) n -= 1;
    }
    std::memmove(dst, out.data(), n);
    dst[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace

GbBig5Switch::~GbBig5Switch() {
    delete[] buf_;
    buf_ = nullptr;
    state_ = -1;
}

void GbBig5Switch::Clear() {
    delete[] buf_;
    buf_ = nullptr;
    state_ = 0;
}

int GbBig5Switch::Load(const std::string& folder) {
    // Clearing first means that every failure below leaves GB mode off.
    Clear();
    std::string path = find_file_ci(folder, "gb2.dat");
    if (path.empty()) return 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    buf_ = new char[6]();
    std::fread(buf_, 1, 4, f);  // a short file still switches GB mode on
    // Unlike a short file, a read error leaves the mode off.
    if (std::ferror(f)) {
        delete[] buf_;
        buf_ = nullptr;
    } else {
        state_ = 2;
    }
    std::fclose(f);
    return IsOn();
}

unsigned GbBig5Switch::GbToBig5Code(unsigned code) const {
    return IsOn() ? convert_code(code, CP_GB, CP_BIG5) : code;
}

unsigned GbBig5Switch::Big5ToGbCode(unsigned code) const {
    return IsOn() ? convert_code(code, CP_BIG5, CP_GB) : code;
}

int GbBig5Switch::Big5ToGbString(const char* src, char* dst, int size) const {
    return convert_string(IsOn(), src, dst, size, CP_BIG5, CP_GB);
}

int GbBig5Switch::GbToBig5String(const char* src, char* dst, int size) const {
    return convert_string(IsOn(), src, dst, size, CP_GB, CP_BIG5);
}

int init_gb_big5_switch() { return gb_big5_switch.Load(working_folder()); }
