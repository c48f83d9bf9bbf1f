/*
 * Turns the byte strings of a DXF file into 16-bit units and builds text nodes from its text
 * entities. An entity reader gathers group values in a TextGroups until the next group 0;
 * convert_dxf_string then decodes the raw bytes, and make_text hangs the result on the current
 * import target. Code pages go through iconv descriptors kept in globals, while UTF-8 is decoded
 * by hand. The ocs state is shared with the DXF reader, so points are placed first and ocs_reset
 * comes last. Conversions share the descriptors and a static buffer, so calls must not overlap in
 * time.
 */
#include "plugins/pavlo/dxf_text.h"

#include <dirent.h>
#include <iconv.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "plugins/importkit/import_kit.h"
#include "plugins/pavlo/dxf_reader.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;

// One iconv descriptor per direction, opened on first use.
struct Conv {
    const char* from;
    const char* to;
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    bool tried = false;
    // Closes the descriptor, so a Conv must not be copied: both copies would close the same one.
    ~Conv() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    // Converts `n` bytes; the output bytes, empty on failure.
    std::string run(const char* in, size_t n) {
        // A failed open is remembered as well, so a converter the platform lacks is asked for once
        // and later calls return empty.
        if (!tried) {
            tried = true;
            cd = iconv_open(to, from);
        }
        if (cd == reinterpret_cast<iconv_t>(-1)) return {};
        // Puts the descriptor back in its initial state, as a conversion that failed earlier may
        // have left it in the middle of a sequence.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Callers pass a single character of one or two bytes; a result beyond 16 bytes would make
        // iconv fail and the call return empty.
        char buf[16];
        char* ip = const_cast<char*>(in);
        size_t il = n;
        char* op = buf;
        size_t ol = sizeof buf;
        // Success needs the whole input consumed, so a lone lead byte gives an empty string and
        // not a partial result.
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return {};
        return std::string(buf, static_cast<size_t>(op - buf));
    }
};

Conv g_big5_in{"CP950", "UTF-16LE"};
Conv g_sjis_in{"CP932", "UTF-16LE"};
Conv g_gbk_in{"CP936", "UTF-16LE"};
Conv g_uhc_in{"CP949", "UTF-16LE"};
Conv g_big5_out{"UTF-16LE", "CP950"};
char16_t first_unit(const std::string& u16) {
    // The low byte comes first: 2D 4E gives 0x4E2D. The casts keep a byte above 0x7F from
    // sign-extending into the high half. A failed conversion arrives here empty and becomes 0,
    // which callers read as "no character".
    if (u16.size() < 2) return 0;
    return static_cast<char16_t>(static_cast<unsigned char>(u16[0]) | (static_cast<unsigned char>(u16[1]) << 8));
}

// The single-byte Windows code pages a header may name.
Conv g_sbcs_in[] = {{"CP1250", "UTF-16LE"}, {"CP1251", "UTF-16LE"}, {"CP1252", "UTF-16LE"}, {"CP1253", "UTF-16LE"},
                    {"CP1254", "UTF-16LE"}, {"CP1255", "UTF-16LE"}, {"CP1256", "UTF-16LE"}, {"CP1257", "UTF-16LE"},
                    {"CP1258", "UTF-16LE"}, {"CP874", "UTF-16LE"}};

// The UTF-16 unit of one byte of a single-byte code page, 0 when it has none.
char16_t sbcs_to_wide(int cp, unsigned char b) {
    // The index relies on the order of g_sbcs_in: 1253 gives entry 3, 874 the last one. A code
    // page outside the table is read as CP1252, entry 2.
    Conv* c = cp == 874 ? &g_sbcs_in[9] : (cp >= 1250 && cp <= 1258) ? &g_sbcs_in[cp - 1250] : &g_sbcs_in[2];
    const char in = static_cast<char>(b);
    return first_unit(c->run(&in, 1));
}

// Whether a byte begins a two-byte character of a double-byte code page.
bool dbcs_lead(int cp, unsigned char c) {
    // The gap from 0xA0 to 0xDF is left out because Shift-JIS keeps its one-byte half-width
    // katakana there; convert_dxf_string handles those itself.
    if (cp == CP_SJIS) return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    return c >= 0x81 && c <= 0xFE;
}

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Value of four hexadecimal digits at `p`, -1 when one is not.
int hex4_at(std::string_view in, size_t p) {
    // Fewer than four characters left counts as no number, so an escape cut off by the end of the
    // string is refused.
    if (p + 4 > in.size()) return -1;
    int v = 0;
    for (size_t k = 0; k < 4; ++k) {
        int d = hex_digit(static_cast<unsigned char>(in[p + k]));
        if (d < 0) return -1;
        // "2205" runs through 2, 34 and 544 to 8709, which is 0x2205. Four digits reach at most
        // 0xFFFF, so -1 cannot be a value.
        v = v * 16 + d;
    }
    return v;
}

// The special characters: %%d, %%p, %%c, %%% (and their \U+ forms).
struct Special {
    // convert_dxf_string takes this unit for a wide caller and the other one for Big5 output,
    // without going through iconv.
    char16_t wide;
    uint16_t big5;
};
constexpr Special kDegree{0x00B0, 0xA258};
constexpr Special kPlusMinus{0x00B1, 0xA1D3};
constexpr Special kDiameter{0x222E, 0xA1ED};
// "%%%" is the escaped percent sign itself, not its full-width form.
constexpr Special kPercent{0x0025, 0x0025};

}  // namespace

char16_t mbcode_to_wide(int cp, uint32_t code) {
    if (code < 0x80) return static_cast<char16_t>(code);
    if (cp == CP_UTF8) {
        unsigned char b[4];
        // The size of the packed code tells how many bytes it holds: 0xE4B8AD has three, whose
        // payload bits 4, 0x38 and 0x2D join to 0x4E2D.
        int n = code > 0xFFFFFF ? 4 : code > 0xFFFF ? 3 : 2;
        for (int k = 0; k < n; ++k) b[k] = static_cast<unsigned char>(code >> (8 * (n - 1 - k)));
        uint32_t u;
        if (n == 2) u = (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu);
        else if (n == 3) u = (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
        else u = (b[0] & 0x07u) << 18 | (b[1] & 0x3Fu) << 12 | (b[2] & 0x3Fu) << 6 | (b[3] & 0x3Fu);
        return static_cast<char16_t>(u & 0xFFFF);
    }
    // The other code pages have at most two bytes to a character, so a larger code cannot convert.
    if (code > 0xFFFF) return 0;
    char b[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    // A code page that is none of the three named here is read as Big5.
    Conv* c = cp == CP_SJIS ? &g_sjis_in : cp == CP_GBK ? &g_gbk_in : cp == CP_UHC ? &g_uhc_in : &g_big5_in;
    return first_unit(c->run(b, 2));
}

uint16_t wide_to_big5(char16_t u) {
    if (u < 0x80) return u;
    // Must agree with kDiameter.big5, so that the character and its escape give the same code.
    if (u == 0x2205) return 0xA1ED;
    // Low byte first, as g_big5_out reads UTF-16LE.
    char b[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    std::string out = g_big5_out.run(b, 2);
    if (out.size() == 1) return static_cast<unsigned char>(out[0]);
    if (out.size() == 2) return static_cast<uint16_t>(static_cast<unsigned char>(out[0]) << 8 | static_cast<unsigned char>(out[1]));
    // Reached when the conversion failed and came back empty.
    return '?';
}

uint16_t gb_to_big5(uint16_t gb) {
    // Goes by way of UTF-16; a failure in either step ends as '?'.
    char16_t u = mbcode_to_wide(CP_GBK, gb);
    return u ? wide_to_big5(u) : '?';
}

bool is_big5_code(uint32_t code) {
    // Leads run from 0xA1 to 0xFE, and trails have a gap between 0x7E and 0xA1: 0xA140 passes,
    // 0xA180 does not.
    if (!(code > 0xA100 && code < 0xFF00)) return false;
    unsigned lo = code & 0xFF;
    return (lo >= 0x40 && lo <= 0x7E) || (lo >= 0xA1 && lo <= 0xFE);
}

bool is_blank_text(const char16_t* units, int len) {
    for (int i = 0; i < len; ++i) {
        // 0xA140 is the full-width space as a Big5 code and 0x3000 the same space in UTF-16, so
        // units of either output can be tested. No units at all count as blank.
        char16_t c = units[i];
        if (c != u'\t' && c != u' ' && c != 0xA140 && c != 0x3000) return false;
    }
    return true;
}

size_t convert_dxf_string(std::string_view in, int maxlen, int cap, char16_t* out, int* len, bool* dbcs,
                          bool no_specials, bool wide) {
    // Cleared before the buffer is checked, so a caller with an unusable buffer still gets a
    // length of 0.
    if (len) *len = 0;
    if (dbcs) *dbcs = false;
    if (!out || cap <= 0) return 0;
    const bool utf8 = dxf_version_code() >= 21;
    // The code page of the bytes: UTF-8 from AC1021 on, else the header's.
    const int cp = utf8 ? CP_UTF8 : dxf_text_codepage();
    // Reads 0 beyond the end, so the look-ahead below needs no bounds checks, and a zero byte
    // inside the string ends it just like its real end.
    auto at = [&](size_t k) -> unsigned char { return k < in.size() ? static_cast<unsigned char>(in[k]) : 0; };
    auto special = [&](const Special& sp) -> char16_t { return wide ? sp.wide : sp.big5; };
    int n = 0;
    // Set only by raw double-byte characters; UTF-8 text and escapes leave it false.
    bool db = false;
    size_t i = 0;
    // The last blank seen, as the output length before it and its input position; -1 while there
    // is none.
    int brk_n = -1;
    size_t brk_i = 0;
    while (at(i) != 0 && n < cap - 1) {
        unsigned char c = at(i);
        if (c == ' ' || c == '\t') {
            brk_n = n;
            brk_i = i;
        }
        if (c == ' ') {
            out[n++] = u' ';
            ++i;
        } else if (c == '\t') {
            // A tab becomes four spaces or, when fewer than four units are free, nothing.
            if (cap - 1 - n >= 4)
                for (int k = 0; k < 4; ++k) out[n++] = u' ';
            ++i;
        } else if (c < 0x21 || c >= 0x80) {
            // A pair of bytes that is a Big5 character, as Big5 (a file of
            // a single-byte code page may hold Big5 texts all the same).
            auto big5_pair = [&](bool need_known) {
                // Callers have checked that a trail byte follows; without one, the step of two
                // would run past the end.
                const uint32_t code = static_cast<uint32_t>(c) << 8 | at(i + 1);
                char16_t u = mbcode_to_wide(CP_BIG5, code);
                // Refuses before anything is written or skipped, so the caller can fall through
                // and read the byte as a Western character.
                if (need_known && (!u || !is_big5_code(code))) return false;
                if (!wide) u = u ? wide_to_big5(u) : '?';
                out[n++] = u ? u : u'?';
                db = true;
                i += 2;
                return true;
            };
            if (cp == CP_UTF8 && c >= 0x80) {
                // The number of bytes that must follow the lead; -1 for a stray continuation byte
                // or an invalid lead.
                int follow = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
                bool ok = follow > 0;
                // A sequence cut short by the end of the string fails here too, because `at` then
                // gives 0.
                for (int k = 1; ok && k <= follow; ++k) ok = at(i + k) >= 0x80;
                if (!ok) {
                    ++i;  // an invalid lead byte is skipped alone
                } else {
                    uint32_t code = 0;
                    for (int k = 0; k <= follow; ++k) code = code << 8 | at(i + k);
                    char16_t u = mbcode_to_wide(CP_UTF8, code);
                    if (!wide && u) u = wide_to_big5(u);
                    // A character that decodes to 0 is dropped, but its bytes are still skipped.
                    if (u) out[n++] = u;
                    i += static_cast<size_t>(follow) + 1;
                }
            } else if (c < 0x80) {
                ++i;  // a control character
            } else if (cp == CP_BIG5) {
                if (c <= 0xA0 || at(i + 1) == 0)
                    ++i;  // no lead byte, or one at the end of the string
                else
                    big5_pair(false);
            } else if (cp == CP_GBK || cp == CP_SJIS || cp == CP_UHC) {
                if (dbcs_lead(cp, c) && at(i + 1) != 0) {
                    char16_t u = mbcode_to_wide(cp, static_cast<uint32_t>(c) << 8 | at(i + 1));
                    if (!wide) u = u ? wide_to_big5(u) : '?';
                    out[n++] = u ? u : u'?';
                    db = true;
                    i += 2;
                } else if (cp == CP_SJIS && c >= 0xA1 && c <= 0xDF) {
                    // A half-width katakana: one byte.
                    const char in1 = static_cast<char>(c);
                    // One byte is given to iconv directly, since mbcode_to_wide would pack it as
                    // the trail of a pair.
                    char16_t u = first_unit(g_sjis_in.run(&in1, 1));
                    if (!wide) u = u ? wide_to_big5(u) : '?';
                    if (u) out[n++] = u;
                    ++i;
                } else {
                    // A byte that can start no character, or a lead byte at the end of the string,
                    // is dropped.
                    ++i;
                }
            } else if (cp == 1252 && c >= 0xA1 && c <= 0xF9 && at(i + 1) != 0 && big5_pair(true)) {
                // A file that claims the Western code page, as Big5 files
                // often do, holding a Big5 character.
            } else {
                char16_t u = sbcs_to_wide(cp, c);
                if (!wide && u) u = wide_to_big5(u);
                if (u) out[n++] = u;
                ++i;
            }
        } else if (!no_specials && c == '\\' && at(i + 1) == 'U' && at(i + 2) == '+') {
            int v = hex4_at(in, i + 3);
            uint32_t u = 0;
            if (v == 0x00B0) u = special(kDegree);
            else if (v == 0x00B1) u = special(kPlusMinus);
            else if (v == 0x2205) u = special(kDiameter);
            else if (v > 0 && wide) u = static_cast<uint32_t>(v);
            else if (v > 0) {
                // Big5 output takes the value only when it gives a two-byte code, or the '?' for a
                // character Big5 lacks.
                uint16_t b = wide_to_big5(static_cast<char16_t>(v));
                if (is_big5_code(b) || b == '?') u = b;
            }
            if (u) {
                out[n++] = static_cast<char16_t>(u);
                i += 7;
            } else {
                // Only the backslash is written; the rest of the refused escape is then read as
                // ordinary characters, so "\U+12" comes out as it stands.
                out[n++] = u'\\';
                ++i;
            }
        } else if (!no_specials && c == '\\' && at(i + 1) == 'M' && at(i + 2) == '+' && at(i + 3) >= '0' &&
                   at(i + 3) <= '9' && at(i + 7) != 0) {
            // The test for a byte at i + 7 has made sure that all eight characters of the escape
            // are present.
            int v = hex4_at(in, i + 4);
            if (v < 0) {
                out[n++] = u'\\';
                ++i;
            } else {
                int which = at(i + 3) - '0';
                int cp = which == 1 ? CP_SJIS : which == 2 ? CP_BIG5 : which == 5 ? CP_GBK : 0;
                uint32_t u = 0;
                if (cp && wide) {
                    u = mbcode_to_wide(cp, static_cast<uint32_t>(v));
                } else if (cp == CP_BIG5) {
                    // The escape already holds a Big5 code, so it passes unconverted.
                    u = static_cast<uint32_t>(v);
                } else if (cp == CP_GBK) {
                    uint16_t b = gb_to_big5(static_cast<uint16_t>(v));
                    if (is_big5_code(b) || b == '?') u = b;
                } else if (cp == CP_SJIS) {
                    char16_t w = mbcode_to_wide(cp, static_cast<uint32_t>(v));
                    u = w ? wide_to_big5(w) : 0;
                }
                if (u) {
                    out[n++] = static_cast<char16_t>(u);
                } else {
                    // An escape with an unhandled digit, or one that does not convert, is copied
                    // out as its eight characters, as far as the buffer has room.
                    for (int k = 0; k < 8 && n < cap - 1; ++k) out[n++] = at(i + k);
                }
                i += 8;
            }
        } else if (!no_specials && c == '%' && at(i + 1) == '%') {
            unsigned char d = at(i + 2);
            const Special* sp = nullptr;
            if (d == 'd' || d == 'D') sp = &kDegree;
            else if (d == 'p' || d == 'P') sp = &kPlusMinus;
            else if (d == 'c' || d == 'C') sp = &kDiameter;
            else if (d == '%') sp = &kPercent;
            if (sp) {
                out[n++] = special(*sp);
                i += 3;
            } else {
                // Writes one percent sign and looks again from the second, so "%%x" comes out
                // unchanged.
                out[n++] = u'%';
                ++i;
            }
        } else {
            out[n++] = c;
            ++i;
        }
        bool full = (maxlen > 0 && n >= maxlen) || n >= cap - 1;
        // Text that ends exactly at the limit is not cut; only remaining input makes the piece
        // fall back to a blank.
        if (full && at(i) != 0) {
            if (brk_n >= 0) {
                // With maxlen 5, "ab cde" fills up after "d", goes back to the blank and yields
                // "ab" with position 3, where "cde" starts. The position always passes at least
                // that blank, so a caller looping over the pieces advances even when one is empty.
                n = brk_n;
                i = brk_i;
                while (at(i) == ' ' || at(i) == '\t') ++i;
            }
            break;
        }
    }
    out[n] = 0;
    if (len) *len = n;
    if (dbcs) *dbcs = db;
    return i;
}

void dxf_widen_name(std::string_view bytes, std::u16string& out) {
    // Printable ASCII without a backslash or percent sign holds nothing to decode and is widened
    // byte by byte.
    bool plain = true;
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || c < 0x20 || c == '\\' || c == '%') {
            plain = false;
            break;
        }
    }
    if (plain) {
        out.resize(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
        return;
    }
    // Kept between calls to spare allocations; the result is copied out before the next call
    // overwrites it.
    static std::vector<char16_t> buf;
    // No byte yields more than four units, which is what a tab gives, so a name is never cut.
    int cap = static_cast<int>(bytes.size()) * 4 + 8;
    buf.resize(static_cast<size_t>(cap));
    int n = 0;
    bool db;
    convert_dxf_string(bytes, -1, cap, buf.data(), &n, &db, false, true);
    out.assign(buf.data(), static_cast<size_t>(n));
}

// ---------------------------------------------------------------------------
// Text entities.

namespace {

// Units in one text, the closing zero included. finish_text keeps only the first piece of a longer
// string, while read_rtext carries on with the rest.
constexpr int kTextCap = 1024;

struct TextGroups {
    // The raw bytes as read; finish_text converts them once the whole entity is known.
    std::string text;
    std::string style;
    IPT a1{0, 0};
    IPT a2{0, 0};
    double height = 1.0;
    double wfactor = 1.0;
    double rot = 0;
    double oblique = 0;
    int gen = 0;
    int hjust = 0;
    int vjust = 0;
};

// Makes a text node of converted units at `a1`; a node that cannot be
// allocated is skipped.
void make_text(const TextGroups& g, IPT a1, IPT a2, const char16_t* units, int n, bool db, bool mirror_rot) {
    // Created outside any list and appended only at the end, so a node whose characters could not
    // be allocated can simply be freed.
    IMPORT_TEXT* t = import_new_text(nullptr, g.height, g.wfactor, a1, g.rot, g.oblique);
    if (!t) return;
    t->genflags = g.gen;
    t->hjust = g.hjust;
    t->vjust = g.vjust;
    t->align2 = a2;
    if (!g.style.empty()) istr_assign(&t->style, g.style);
    t->chars = static_cast<char16_t*>(import_alloc_quiet((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
    if (!t->chars) {
        import_free_node(t);
        return;
    }
    std::memcpy(t->chars, units, static_cast<size_t>(n) * sizeof(char16_t));
    t->count = n;
    if (db) t->tflags |= 0x200;
    // Looks at the ocs state of the current entity, so ocs_reset must not run before this.
    if (mirror_rot && dxf().ocs.state == 2) {
        // The angle is in radians: a turn below 0.01, about 0.57 degrees, keeps its sign.
        if (std::fabs(t->rot) >= 0.01) t->rot = -t->rot;
        // Toggled and not set, so a text that already carries the bit loses it.
        t->genflags ^= 2;
    }
    if (IMPORT_EHEAD* h = import_target()) ehead_append(h, t);
}

// A common group of the text entities; false when the code is not one.
bool text_group(TextGroups& g, int code, std::string_view v, bool attrib) {
    switch (code) {
    case 7: g.style.assign(v); return true;
    // Sets the second point as well, so an entity without groups 11 and 21 has both points equal.
    // Those groups must therefore come after 10 and 20.
    case 10: g.a1.x = g.a2.x = dxf_double(v); return true;
    case 20: g.a1.y = g.a2.y = dxf_double(v); return true;
    case 11: g.a2.x = dxf_double(v); return true;
    case 21: g.a2.y = dxf_double(v); return true;
    case 40: g.height = dxf_double(v); return true;
    case 41: g.wfactor = dxf_double(v); return true;
    case 50: g.rot = dxf_double(v) * kDegToRad; return true;
    case 51: g.oblique = dxf_double(v) * kDegToRad; return true;
    case 71: g.gen = dxf_int(v); return true;
    case 72: {
        int j = dxf_int(v);
        // A value out of range leaves the justification as it was.
        if (j >= 0 && j <= 5) g.hjust = j;
        return true;
    }
    case 8:
        if (attrib) {
            // An attribute on layer "0" keeps the layer of its block
            // reference.
            int zero = layer_find_bytes("0");
            // A layer that is not found is compared as index 0. The group counts as handled even
            // when the layer is not taken.
            int i = layer_find_bytes(v);
            if ((i < 0 ? 0 : i) != zero) dxf_take_layer(v);
            return true;
        }
        return dxf_common_group(code, v);
    default:
        // Layer, line type, colour, weight and extrusion, as every entity.
        return dxf_common_group(code, v);
    }
}

int finish_text(TextGroups& g, bool mirror_rot) {
    // Each way out of this function resets the ocs state, so that it cannot reach the next entity.
    if (import_option(IMPORT_OPT_NO_TEXT) || g.text.empty()) {
        ocs_reset();
        return 0;
    }
    std::vector<char16_t> units(kTextCap);
    int n = 0;
    bool db = false;
    convert_dxf_string(g.text, -1, kTextCap, units.data(), &n, &db, import_option(IMPORT_OPT_KEEP_ESCAPES),
                       import_option(IMPORT_OPT_WIDE));
    // Tested after conversion, as escapes and dropped bytes can turn a non-empty string into a
    // blank one.
    if (n == 0 || is_blank_text(units.data(), n)) {
        ocs_reset();
        return 0;
    }
    IPT a1, a2;
    ocs_apply(g.a1.x, g.a1.y, &a1.x, &a1.y, false);
    ocs_apply(g.a2.x, g.a2.y, &a2.x, &a2.y, false);
    make_text(g, a1, a2, units.data(), n, db, mirror_rot);
    ocs_reset();
    return 0;
}

bool lower_eq(char a, char b) {
    // Folds ASCII letters only; bytes of other characters must match exactly.
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    return a == b;
}

bool same_name_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!lower_eq(a[i], b[i])) return false;
    return true;
}

// The entry of `dir` whose name equals `name` in any case.
std::string find_nocase(const std::string& dir, std::string_view name) {
    DIR* d = opendir(dir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = readdir(d)) {
        // An exact match ends the search; otherwise the first entry that differs only in case is
        // kept.
        if (std::string_view(e->d_name) == name) {
            found = e->d_name;
            break;
        }
        if (found.empty() && same_name_nocase(e->d_name, name)) found = e->d_name;
    }
    closedir(d);
    return found;
}

}  // namespace

std::string rtext_path(const std::string& dir, std::string_view name) {
    std::string n(name);
    for (char& c : n)
        if (c == '\\') c = '/';
    // A leading slash or a drive letter makes the name absolute.
    bool absolute = !n.empty() && (n[0] == '/' || (n.size() >= 2 && n[1] == ':'));
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound includes the end itself, so a last component without a slash after it is still
    // taken; `start` then lands one past the end.
    while (start <= n.size()) {
        size_t e = n.find('/', start);
        if (e == std::string::npos) e = n.size();
        std::string part = n.substr(start, e - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = e + 1;
    }
    if (parts.empty()) return {};
    if (absolute) {
        // "C:\docs\a.txt" is reduced to "a.txt" and looked up in `dir`.
        parts = {parts.back()};
        // A drive letter without a slash, as in "C:a.txt", stays part of the base name and is
        // refused.
        if (parts[0].size() >= 2 && parts[0][1] == ':') return {};
    }
    std::string path = dir.empty() ? "." : dir;
    for (const auto& p : parts) {
        if (p == "..") return {};
        // Each component is replaced by the entry found on disk, so "Sub\A.TXT" can resolve to
        // "sub/a.txt" on a case-sensitive file system.
        std::string entry = find_nocase(path, p);
        if (entry.empty() || entry == "..") return {};
        path += "/" + entry;
    }
    return path;
}

int read_text() {
    DxfState& s = dxf();
    TextGroups g;
    for (;;) {
        // Input that ends inside the entity gives an error and makes no text.
        if (!dxf_read_code()) return IMPORT_ERR_EOF;
        // Stops before the value line of group 0, which names the next entity and is left for the
        // caller.
        if (s.code == 0) break;
        if (!dxf_read_line()) return IMPORT_ERR_EOF;
        if (s.code == 1) g.text.assign(s.value);
        else if (s.code == 73) {
            int j = dxf_int(s.value);
            if (j >= 0 && j <= 3) g.vjust = j;
        } else
            text_group(g, s.code, s.value, false);
    }
    // An unfinished code at the end would otherwise show as two percent signs. "100%%%" becomes
    // "100%", the same text its escape would give.
    if (g.text.size() >= 2 && g.text.compare(g.text.size() - 2, 2, "%%") == 0) g.text.resize(g.text.size() - 2);
    return finish_text(g, true);
}

int read_attdef(int mode) {
    DxfState& s = dxf();
    TextGroups g;
    for (;;) {
        if (!dxf_read_code()) return IMPORT_ERR_EOF;
        if (s.code == 0) break;
        if (!dxf_read_line()) return IMPORT_ERR_EOF;
        // An ATTRIB shows its value, group 1; an ATTDEF shows its tag, group 2.
        if (s.code == 1 && mode == 2) g.text.assign(s.value);
        else if (s.code == 2 && mode == 1) g.text.assign(s.value);
        else if (s.code == 1 || s.code == 2 || s.code == 70 || s.code == 73) continue;
        else if (s.code == 74) {
            int j = dxf_int(s.value);
            // Attributes carry the vertical justification in group 74, where TEXT uses 73.
            if (j >= 0 && j <= 3) g.vjust = j;
        } else
            text_group(g, s.code, s.value, mode == 2);
    }
    return finish_text(g, false);
}

int read_rtext() {
    DxfState& s = dxf();
    TextGroups g;
    std::string file;
    for (;;) {
        if (!dxf_read_code()) return IMPORT_ERR_EOF;
        if (s.code == 0) break;
        if (!dxf_read_line()) return IMPORT_ERR_EOF;
        switch (s.code) {
        case 1: file.assign(s.value); break;
        // Kept out of the TextGroups, as the lines of the file are set with the plain values
        // assigned below.
        case 41: case 51: case 71: case 72: case 11: case 21: case 70: break;
        default: text_group(g, s.code, s.value, false); break;
        }
    }
    // Checked before the file is looked up, so a missing file is no error when texts are not
    // wanted.
    if (import_option(IMPORT_OPT_NO_TEXT)) {
        ocs_reset();
        return 0;
    }
    std::string path = rtext_path(s.dir, file);
    DxfFile f;
    if (path.empty() || !f.open(path)) {
        ocs_reset();
        return IMPORT_ERR_RTEXT_FILE;
    }
    g.wfactor = 1.0;
    g.oblique = 0;
    g.gen = 0;
    g.hjust = 0;
    std::vector<char16_t> units(kTextCap);
    const bool no_spec = import_option(IMPORT_OPT_KEEP_ESCAPES), wide = import_option(IMPORT_OPT_WIDE);
    // The running position stays in the entity's own coordinates; ocs_apply converts it anew for
    // each line.
    IPT at = g.a1;
    std::string_view line;
    while (f.next(line)) {
        std::string_view rest = line;
        do {
            int n = 0;
            bool db = false;
            size_t used = convert_dxf_string(rest, -1, kTextCap, units.data(), &n, &db, no_spec, wide);
            // A line that is empty or starts with a zero byte uses nothing; taking the rest as
            // used ends the inner loop. The upper bound matters because remove_prefix must not go
            // past the end.
            if (used == 0 || used > rest.size()) used = rest.size();
            rest.remove_prefix(used);
            if (n > 0 && !is_blank_text(units.data(), n)) {
                IPT p;
                ocs_apply(at.x, at.y, &p.x, &p.y, false);
                make_text(g, p, p, units.data(), n, db, false);
            }
            // Blank lines move down too, which keeps the spacing of the file: with height 2, each
            // line lies 3 units below the one before.
            at.y -= 1.5 * g.height;
        } while (!rest.empty());
    }
    ocs_reset();
    return 0;
}
