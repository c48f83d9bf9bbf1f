/*
 * Turns binary DXF into text in one pass over the bytes. Each turn of the loop reads a group code,
 * writes it on a line of its own and lets kind_of decide how the value is read and printed. Most
 * reads go unchecked where they stand: the loop tests the reader once per group and on failure
 * drops all the text written so far. The pass ends after the EOF group or where the bytes run out.
 */
#include "plugins/dwgdxf/bindxf.h"

#include <cinttypes>
#include <cstdio>

#include "platform/bytes.h"

namespace {

enum class Kind { String, Double, Int16, Int32, Int64, Byte, Chunk };

bool in(int code, int lo, int hi) { return code >= lo && code <= hi; }

// Groups carry no type of their own, so a wrong kind here would put every later group out of step.
// Code 40 gives a double, 70 a 16-bit integer, 1004 a chunk, and a code outside the ranges, such
// as 8, a string.
Kind kind_of(int code) {
    if (in(code, 10, 59) || in(code, 110, 149) || in(code, 210, 239) || in(code, 460, 469) || in(code, 1010, 1059))
        return Kind::Double;
    if (in(code, 60, 79) || in(code, 170, 179) || in(code, 270, 289) || in(code, 370, 389) || in(code, 400, 409) ||
        in(code, 1060, 1070))
        return Kind::Int16;
    if (in(code, 90, 99) || in(code, 420, 429) || in(code, 440, 459) || code == 1071) return Kind::Int32;
    if (in(code, 160, 169)) return Kind::Int64;
    if (in(code, 290, 299)) return Kind::Byte;
    if (in(code, 310, 319) || code == 1004) return Kind::Chunk;
    return Kind::String;
}

void put_code(std::string& out, int code) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%3d\n", code);
    out.append(buf, static_cast<size_t>(n));
}

void put_number(std::string& out, const char* fmt, auto v) {
    // The longest value, a double such as -1.7976931348623157e+308, takes 24 characters, so 40
    // hold every kind.
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, fmt, v);
    out.append(buf, static_cast<size_t>(n));
    out += '\n';
}

}  // namespace

bool is_binary_dxf(std::string_view head) { return head.substr(0, 18) == kBinaryDxfSignature.substr(0, 18); }

bool binary_dxf_to_ascii(std::string_view data, std::string& out, std::string& why) {
    out.clear();
    if (data.size() < kBinaryDxfSignature.size() || data.substr(0, kBinaryDxfSignature.size()) != kBinaryDxfSignature) {
        why = "不是二進位 DXF 檔案";
        return false;
    }
    ByteReader r(data);
    r.skip(kBinaryDxfSignature.size());
    // The first group is code 0 of a non-empty name: a zero byte right
    // after the first zero means codes of two bytes.
    const bool wide_codes = data.size() > 23 && data[22] == 0 && data[23] == 0;
    out.reserve(data.size() * 2);
    while (!r.at_end()) {
        const size_t at = r.pos();
        int code;
        if (wide_codes) {
            code = r.i16();
        } else {
            code = r.u8();
            // Bytes FF 10 04 give code 1040.
            if (code == 255) code = r.i16();
        }
        put_code(out, code);
        switch (kind_of(code)) {
        case Kind::Double: put_number(out, "%.17g", r.f64()); break;
        case Kind::Int16: put_number(out, "%d", static_cast<int>(r.i16())); break;
        case Kind::Int32: put_number(out, "%" PRId32, r.i32()); break;
        case Kind::Int64: put_number(out, "%" PRId64, r.i64()); break;
        case Kind::Byte: put_number(out, "%d", static_cast<int>(r.u8())); break;
        case Kind::Chunk: {
            // The length is one byte, so a chunk has at most 255 bytes, or 510 hex digits.
            size_t n = r.u8();
            auto bytes = r.view(n);
            static const char hex[] = "0123456789ABCDEF";
            for (uint8_t b : bytes) {
                out += hex[b >> 4];
                out += hex[b & 15];
            }
            out += '\n';
            break;
        }
        case Kind::String: {
            // A string ends at its zero byte; a line end inside it would
            // split the pair, so it stops the conversion.
            for (;;) {
                uint8_t c = r.u8();
                // The reader is tested as well, for bytes that end before the zero.
                if (!r.ok() || c == 0) break;
                if (c == '\n' || c == '\r') {
                    r.fail();
                    break;
                }
                out += static_cast<char>(c);
            }
            out += '\n';
            break;
        }
        }
        if (!r.ok()) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "二進位 DXF 檔在第 %zu 位元組損壞(群組始於第 %zu 位元組)",
                          r.error_offset(), at);
            why = buf;
            out.clear();
            return false;
        }
        // Nothing may follow the end of the file.
        if (code == 0 && out.size() >= 5 && std::string_view(out).substr(out.size() - 5) == "\nEOF\n") break;
    }
    // Also reached when the bytes end right after a whole group, without an EOF group.
    return true;
}
