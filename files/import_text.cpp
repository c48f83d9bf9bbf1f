/*
 * Decodes the text of imported DXF records into Big5 codes, lays the codes out as character
 * INSERTs around the origin, and moves the measured result onto the record's point before splicing
 * it into the caller's list. A single-line text goes through single_text_codes and one transform;
 * a multi-line text is split into runs by MTextParser, laid out run by run, gathered into lines
 * and then moved as a whole. The plug-in and drawing versions steer the decoding and the run
 * sizes, so they must be set before a conversion starts. Font selections, drawing colour, pen and
 * font descriptor are globals that are borrowed here and put back. Symbol glyphs become BLOCKs of
 * import_block_list, and codes cut from long runs are counted until mtext_cuts_reset.
 */
#include "files/import_text.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/even_scale.h"
#include "core/fontcat.h"
#include "core/layer.h"
#include "core/mtext.h"
#include "core/transform.h"
#include "files/import_file.h"
#include "platform/encoding.h"
#include "platform/reset.h"
#include "text/fontfile.h"
#include "text/layout.h"

namespace {

// Big5 codes with the lead byte in the high half. The escapes for these three signs are answered
// from here, without asking iconv.
constexpr uint16_t kDegree = 0xA258;
constexpr uint16_t kDiameter = 0xA1ED;
constexpr uint16_t kPlusMinus = 0xA1D3;
// "%%%" is the escaped percent sign: the sign itself, as it was typed (the
// full-width sign is another character, wider in every font).
constexpr uint16_t kPercent = '%';
constexpr uint16_t kWideBlank = 0xA140;
constexpr double kSpacing = 0.2;  // character spacing of imported texts
// In text heights: how far the upper part of a stack is raised and, in the forms that lower it,
// the lower part dropped.
constexpr double kStackShift = 0.7;

// One code through iconv into code page 950; '?' when it does not convert.
uint16_t to_big5(const char* from, const std::string& in) {
    iconv_t cd = iconv_open("CP950", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return '?';
    char out[8] = {};
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out;
    size_t dst_left = sizeof out;
    const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    const size_t n = sizeof out - dst_left;
    // The whole input must be used up and give one or two bytes. A partial conversion or a longer
    // result also becomes '?', so the caller gets a single code in all cases.
    if (r == static_cast<size_t>(-1) || src_left != 0 || n == 0 || n > 2) return '?';
    const auto* b = reinterpret_cast<const unsigned char*>(out);
    // The lead byte goes into the high half: the bytes A2 58 give 0xA258, while a single byte
    // keeps its value.
    return n == 2 ? static_cast<uint16_t>((b[0] << 8) | b[1]) : b[0];
}

// The reverse of the packing in to_big5, lead byte first. A code up to 0xFF gives one byte, so
// 0x41 is passed to iconv as "A" without a zero byte before it.
std::string two_bytes(uint16_t code) {
    std::string s;
    if (code > 0xFF) s += static_cast<char>(code >> 8);
    s += static_cast<char>(code & 0xFF);
    return s;
}

int hex_digit(unsigned c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Four hexadecimal digits at s[0..3]; -1 when they are not.
template <class Unit>
long hex4(const Unit* s, size_t left) {
    // The count of units left is checked before any is read, so a text that ends inside an escape
    // is answered with -1. "00B0" gives 176.
    if (left < 4) return -1;
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hex_digit(static_cast<unsigned>(s[i]));
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// A converted escape is taken when it gives a Big5 code or "?".
bool accepted(uint16_t code) { return code != 0 && (is_big5_code(code) || code == '?'); }

// v comes from hex4 and is not negative. Zero or a character without a Big5 form comes back as
// '?', which accepted() takes, so such an escape is used up and shows as "?".
uint16_t unicode_escape(long v) {
    if (v == 0xB0) return kDegree;
    if (v == 0x2205) return kDiameter;
    if (v == 0xB1) return kPlusMinus;
    return unicode_to_big5(static_cast<uint32_t>(v));
}

int lower(unsigned c) { return (c >= 'A' && c <= 'Z') ? static_cast<int>(c - 'A' + 'a') : static_cast<int>(c); }

// The code of "%%c", "%%d", "%%p" (either case) after the two percent signs;
// 0 for another letter.
uint16_t percent_code(unsigned c) {
    switch (lower(c)) {
    case 'c': return kDiameter;
    case 'd': return kDegree;
    case 'p': return kPlusMinus;
    default: return 0;
    }
}

bool is_blank_code(unsigned c) { return c == ' ' || c == '\t' || c == kWideBlank; }

// The walk stops at the count of the list as well as at a null link. The pointers belong to the
// list and are dead once it is freed; a null list gives an empty vector.
std::vector<INSERT*> inserts_of(const EHEAD* h) {
    std::vector<INSERT*> v;
    int n = 0;
    for (ENODE* e = h ? h->first : nullptr; e && n < h->no; e = e->next, ++n)
        if (e->type == ET_INSERT) v.push_back(as_insert(e));
    return v;
}

// The right edge of a laid-out list: the largest right of its INSERTs' boxes.
double right_edge(const EHEAD* h) {
    double x0, x1, y0, y1;
    text_extents(h, &x0, &x1, &y0, &y1);
    return x1;
}

// Where the text goes on after a laid-out piece: behind a last blank by the
// height, else 0.2 heights behind the measured right edge.
double next_x(const EHEAD* piece, double fallback, double h) {
    // With height 2, a last blank at x 3 sends the text on to 5, measured from the blank's own
    // position; a last letter whose right edge is 3.8 sends it on to 4.2. A piece without
    // characters gives back the fallback.
    const std::vector<INSERT*> ins = inserts_of(piece);
    if (ins.empty()) return fallback;
    const INSERT* last = ins.back();
    if (last->code == ' ' || last->code == kWideBlank) return last->x + h;
    return right_edge(piece) + kSpacing * h;
}

void move_list(EHEAD* h, double dx, double dy) {
    if (std::fabs(dx) < 1e-12 && std::fabs(dy) < 1e-12) return;
    XFORM m;
    xform_identity(&m);
    xform_translate(dx, dy, &m);
    xform_ehead(h, &m, 0, 0.0);
    measure_ehead(h);
}

// One piece of codes laid out at (x, y) into out.  Returns where the text
// goes on after it; *right receives the piece's right edge.
double lay_piece(EHEAD* out, const uint16_t* codes, int n, double x, double y, double w, double h, double slant,
                 double* right) {
    // The piece is laid out at the origin and moved to (x, y) before it is measured, so both
    // results are positions in the line. They must be read before the splice, which hands the
    // characters over to out.
    EHEAD piece;
    ehead_init(&piece);
    if (n > 0) layout_text_horizontal(&piece, w, h, slant, 0.0, kSpacing, kSpacing, 1, codes, n);
    measure_ehead(&piece);
    move_list(&piece, x, y);
    const double after = next_x(&piece, x, h);
    *right = piece.no > 0 ? right_edge(&piece) : x;
    ehead_splice(out, &piece);
    return after;
}

// Codes with stacked fractions, piece by piece: "\S" up to a separator
// raised, the separator up to ";" lowered from the same x; the text goes on
// at the farthest x reached.
void lay_stacked(EHEAD* out, const uint16_t* c, int n, double w, double h, double slant, const char* separators,
                 double up, double down) {
    // x is the pen along the line. Each round lays out the plain codes before the next "\S" and
    // then one stack, and i always moves past that "\S", so the loop ends.
    double x = 0;
    int i = 0;
    // The zero test is needed because strchr also finds the closing zero of its string; the limit
    // of 0x80 keeps two-byte codes from being cut down to a char.
    auto is_sep = [&](uint16_t u) { return u < 0x80 && u && std::strchr(separators, u) != nullptr; };
    while (i < n) {
        int j = i;
        while (j < n && !(c[j] == '\\' && j + 1 < n && c[j + 1] == 'S')) ++j;
        double right = x;
        if (j > i) x = lay_piece(out, c + i, j - i, x, 0.0, w, h, slant, &right);
        if (j >= n) break;
        // The raised piece: after "\S" (blanks at its start skipped) up to
        // the separator; the lowered one up to ";".
        int k = j + 2;
        while (k < n && is_blank_code(c[k])) ++k;
        // A ";" ends the search too: a stack without a separator has a raised part and nothing
        // below it.
        int sep = k;
        while (sep < n && !is_sep(c[sep]) && c[sep] != ';') ++sep;
        int end = sep;
        if (end < n && is_sep(c[end])) ++end;
        int low = end;
        while (low < n && is_blank_code(c[low])) ++low;
        int semi = low;
        while (semi < n && c[semi] != ';') ++semi;
        // Both parts start from this x. With h 10 and shifts of 0.7 the upper part stands at y 7
        // and the lower one at y -7, and the wider of the two decides where the text goes on.
        const double start = x;
        double r1 = start, r2 = start;
        const double a = lay_piece(out, c + k, sep - k, start, up * h, w, h, slant, &r1);
        const double b = sep < n && is_sep(c[sep]) ? lay_piece(out, c + low, semi - low, start, -down * h, w, h, slant, &r2)
                                                   : start;
        x = std::max({a, b, r1, r2});
        // Without a closing ";" the stack takes all the codes that are left.
        i = semi < n ? semi + 1 : n;
    }
}

// The current catalogue selections, put back on destruction.
struct CatalogSelections {
    // Read when the object is made, so it must stand before select_font is called. The destructor
    // then undoes the selection on every way out of the scope.
    int ch = ch_font_catalog.GetCurrent(), en = en_font_catalog.GetCurrent(), sym = sym_font_catalog.GetCurrent();
    ~CatalogSelections() {
        ch_font_catalog.Select(ch);
        en_font_catalog.Select(en);
        sym_font_catalog.Select(sym);
    }
};

// The current drawing colour, put back on destruction.
struct ColorGuard {
    int color = cur_color;
    ~ColorGuard() { cur_color = color; }
};

// Selects the TrueType font of that display name in the first catalogue
// holding one; the catalogue, or null.
FontCatalog* select_font(const std::string& name) {
    for (FontCatalog* cat : {&ch_font_catalog, &en_font_catalog, &sym_font_catalog}) {
        for (int i = 0; i < cat->GetCount(); ++i) {
            if (cat->GetTtfKind(i) != 0 && name == cat->GetDisplayName(i)) {
                // The selection is a lasting side effect that the layout relies on; the caller
                // holds a CatalogSelections to undo it.
                cat->Select(i);
                return cat;
            }
        }
    }
    return nullptr;
}

// A laid-out line becomes a column: its characters again, one below the
// other from y 0, at the first character's size.
void relayout_vertical(EHEAD* line) {
    std::vector<INSERT*> ins = inserts_of(line);
    if (ins.empty()) return;
    std::vector<uint16_t> codes;
    // Codes and sizes are copied out first, because the INSERT pointers die when the line is freed
    // below. The scale is taken without its sign, so a mirrored character gives a positive width.
    for (const INSERT* i : ins) codes.push_back(i->code);
    const double w = std::fabs(ins[0]->xscale), h = ins[0]->yscale, slant = ins[0]->slant;
    EHEAD column;
    ehead_init(&column);
    layout_text_vertical(&column, w, h, slant, 0.0, kSpacing, codes.data(), static_cast<int>(codes.size()));
    ehead_free(line);
    ehead_init(line);
    ehead_splice(line, &column);
}

// To be called after a character's scales have changed: the flag is set for a slant or for uneven
// scales and cleared otherwise, so a stale one does not stay.
void renew_distortion(INSERT* ins) {
    if (std::fabs(ins->slant) > 1e-8 || scales_uneven(ins->xscale, ins->yscale))
        ins->flags |= EF_DISTORTED;
    else
        ins->flags &= ~static_cast<uint32_t>(EF_DISTORTED);
}

}  // namespace

// --- codes -------------------------------------------------------------------------

bool is_big5_code(uint32_t code) {
    // The lead byte must lie in A1 to FE and the second in 40 to 7E or A1 to FE: 0xA140 passes,
    // 0xA17F does not, and neither does a one-byte code.
    const uint32_t lo = code & 0xFF;
    return code > 0xA0FF && code < 0xFF00 && ((lo >= 0x40 && lo <= 0x7E) || (lo >= 0xA1 && lo <= 0xFE));
}

uint16_t unicode_to_big5(uint32_t code) {
    if (code == 0 || code > 0x10FFFF) return '?';
    std::string utf8;
    append_utf8(utf8, static_cast<char32_t>(code));
    return to_big5("UTF-8", utf8);
}

uint16_t gb_to_big5(uint16_t code) { return to_big5("GBK", two_bytes(code)); }

uint16_t sjis_to_big5(uint16_t code) { return to_big5("SHIFT_JIS", two_bytes(code)); }

// Needs three readable bytes at b. E2 88 85 gives 0x2000 + 0x200 + 5 = 0x2205, the diameter sign.
// The marker bits are not tested in this sum; iconv gets the bytes as they are and a malformed
// sequence ends as '?'.
uint16_t utf8_to_big5(const unsigned char* b) {
    const uint32_t u = ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
    if (u == 0xB0) return kDegree;
    if (u == 0x2205) return kDiameter;
    if (u == 0xB1) return kPlusMinus;
    return to_big5("UTF-8", std::string(reinterpret_cast<const char*>(b), 3));
}

// The codes array must have room for kImportTextMax entries. Units outside an escape are copied as
// they are, without conversion. Null units or a negative count give 0 codes.
int single_text_codes(const char16_t* units, int count, uint16_t* codes, bool* stacked) {
    if (stacked) *stacked = false;
    const int n = std::min(std::max(count, 0), kImportTextMax);
    int out = 0;
    auto put = [&](unsigned c) {
        if (out < kImportTextMax) codes[out++] = static_cast<uint16_t>(c);
    };
    for (int i = 0; units && i < n;) {
        const unsigned u = units[i];
        const size_t left = static_cast<size_t>(n - i);
        // Three percent signs are tested before the letters, so "%%%d" gives a percent sign and a
        // "d", not a degree sign.
        if (u == '%' && left >= 3 && units[i + 1] == '%') {
            if (units[i + 2] == '%') {
                put(kPercent);
                i += 3;
                continue;
            }
            if (const uint16_t c = percent_code(units[i + 2])) {
                put(c);
                i += 3;
                continue;
            }
            put('%');  // the first percent sign; the second starts anew
            ++i;
            continue;
        }
        // "\U+" and four digits are seven units. "\U+00B0" gives 0xA258. When the digits are bad
        // or the result is a plain ASCII code, as for "\U+0041", just the backslash is put and the
        // rest follows as typed.
        if (u == '\\' && left >= 7 && units[i + 1] == 'U' && units[i + 2] == '+') {
            const long v = hex4(units + i + 3, left - 3);
            const uint16_t c = v >= 0 ? unicode_escape(v) : 0;
            if (accepted(c)) {
                put(c);
                i += 7;
                continue;
            }
            put('\\');
            ++i;
            continue;
        }
        // The same rule for the eight units of "\M+5" and four digits, which hold a GBK code.
        if (u == '\\' && left >= 8 && units[i + 1] == 'M' && units[i + 2] == '+' && units[i + 3] == '5') {
            const long v = hex4(units + i + 4, left - 4);
            const uint16_t c = v >= 0 ? gb_to_big5(static_cast<uint16_t>(v)) : 0;
            if (accepted(c)) {
                put(c);
                i += 8;
                continue;
            }
            put('\\');
            ++i;
            continue;
        }
        // A stack is copied with its "\S" and ";" because lay_stacked looks for both. Escapes
        // inside it are not converted, and without a ";" the rest of the text is copied.
        if (u == '\\' && left >= 2 && units[i + 1] == 'S') {
            if (stacked) *stacked = true;
            while (i < n) {
                put(units[i]);
                if (units[i++] == ';') break;
            }
            continue;
        }
        put(u);
        ++i;
    }
    return out;
}

// Returns the number of bytes used, so that a caller can go on with the rest; *count receives the
// number of codes, which is a different figure. Reading stops at the capacity, at the wrap width
// or at a zero byte. A wrap of 0 or less means no wrapping.
size_t dxf_text_to_codes(const std::string& text, int wrap, int capacity, uint16_t* codes, int* count,
                         bool* stacked, bool* dbcs) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    capacity = std::min(capacity, kImportTextMax);
    int out = 0;
    // The state just behind the last blank, in codes and in bytes. The two must be kept in step,
    // since the wrap goes back to both; -1 means no blank so far.
    int last_blank_out = -1;
    size_t last_blank_pos = 0;
    if (stacked) *stacked = false;
    if (dbcs) *dbcs = false;
    auto room = [&](int k) { return out + k <= capacity; };
    auto put = [&](unsigned c) {
        if (room(1)) codes[out++] = static_cast<uint16_t>(c);
    };
    size_t i = 0;
    while (i < n && s[i] && room(1)) {
        // With wrap 5, "ab cdef" has given "ab cd" when this is reached. It goes back to 3 codes
        // and 3 bytes, so the line is "ab " and the next one starts at "cdef". A line without a
        // blank is cut at the width.
        if (wrap > 0 && out >= wrap) {
            if (last_blank_out >= 0) {
                out = last_blank_out;
                i = last_blank_pos;
            }
            break;
        }
        const unsigned c = s[i];
        const size_t left = n - i;
        if (c == ' ') {
            put(' ');
            ++i;
            last_blank_out = out;
            last_blank_pos = i;
            continue;
        }
        if (c == '\t') {
            // A tab becomes four blanks or, when fewer than four places are free, none; it is used
            // up either way.
            if (room(4))
                for (int k = 0; k < 4; ++k) put(' ');
            ++i;
            last_blank_out = out;
            last_blank_pos = i;
            continue;
        }
        // Must come before the two-byte test: E0 to EF are lead bytes in Big5 as well, and the
        // drawing version decides which reading holds.
        if (dxf_acad_version > 20 && c >= 0xE0 && c <= 0xEF && left >= 3 && s[i + 1] && s[i + 2]) {
            put(utf8_to_big5(s + i));
            if (dbcs) *dbcs = true;
            i += 3;
            continue;
        }
        // The pair is taken as a Big5 code as it stands, without a range check. The test for a
        // zero second byte keeps the end of the text from being swallowed.
        if (c > 0xA0 && left >= 2 && s[i + 1]) {
            put((c << 8) | s[i + 1]);
            if (dbcs) *dbcs = true;
            i += 2;
            continue;
        }
        // Control bytes, the bytes 80 to A0 and a high byte without a partner give no code, though
        // they count as used.
        if (c < '!' || c > 0x7F) {
            ++i;
            continue;
        }
        if (c == '%' && left >= 3 && s[i + 1] == '%') {
            if (const uint16_t code = percent_code(s[i + 2])) {
                put(code);
                i += 3;
                continue;
            }
        }
        if (c == '\\' && left >= 2 && s[i + 1] == 'S') {
            if (stacked) *stacked = true;
            while (i < n && s[i]) {
                put(s[i]);
                if (s[i++] == ';') break;
            }
            continue;
        }
        if (c == '\\' && left >= 7 && s[i + 1] == 'U' && s[i + 2] == '+') {
            const long v = hex4(s + i + 3, left - 3);
            const uint16_t code = v >= 0 ? unicode_escape(v) : 0;
            if (accepted(code)) {
                put(code);
                i += 7;
                continue;
            }
            put('\\');
            ++i;
            continue;
        }
        // Reading s[i + 1] at the last byte is allowed because the data of a std::string ends in a
        // zero byte.
        if (c == '\\' && s[i + 1] == 'M') {
            // "\M+n" and four hexadecimal digits: eight characters.
            if (left < 8 || s[i + 2] != '+' || s[i + 3] < '0' || s[i + 3] > '9') {
                put('\\');
                ++i;
                continue;
            }
            const long v = hex4(s + i + 4, left - 4);
            uint16_t code = 0;
            if (v > 0) {
                // The digit names the character set: 1 is Shift-JIS, 2 is Big5 already, 5 is GBK.
                // Another digit leaves the code 0, and the eight characters are then put as typed.
                switch (s[i + 3]) {
                case '1': code = sjis_to_big5(static_cast<uint16_t>(v)); break;
                case '2': code = static_cast<uint16_t>(v); break;
                case '5': code = gb_to_big5(static_cast<uint16_t>(v)); break;
                default: break;
                }
            }
            if (code && (s[i + 3] == '2' || accepted(code))) {
                put(code);
                if (dbcs && code > 0xFF) *dbcs = true;
            } else {
                for (int k = 0; k < 8; ++k) put(s[i + k]);
            }
            i += 8;
            continue;
        }
        put(c);
        ++i;
    }
    if (count) *count = out;
    return i;
}

// The results go out as min x, max x, min y, max y, whereas a box holds min x, min y, max x, max
// y. Characters are measured here, so the caller need not do it, and entities other than INSERTs
// do not count. All four are 0 when nothing could be measured.
void text_extents(const EHEAD* list, double* min_x, double* max_x, double* min_y, double* max_y) {
    bool any = false;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (INSERT* ins : inserts_of(list)) {
        measure_entity(ins);
        if (ins->box[2] < ins->box[0]) continue;  // nothing to measure
        if (!any) {
            x0 = ins->box[0], y0 = ins->box[1], x1 = ins->box[2], y1 = ins->box[3];
            any = true;
        } else {
            x0 = std::min<double>(x0, ins->box[0]);
            y0 = std::min<double>(y0, ins->box[1]);
            x1 = std::max<double>(x1, ins->box[2]);
            y1 = std::max<double>(y1, ins->box[3]);
        }
    }
    *min_x = x0, *max_x = x1, *min_y = y0, *max_y = y1;
}

// The height of a capital of the font that lays out Latin letters, per unit
// of the height the layout is given: a DXF text's height is the height of
// its capitals, so its characters are laid out that much larger.  1 when
// the font has no measurable capital.
double cap_height_ratio() {
    // The trial layout moves the global pen, which is put back below so that probing leaves no
    // trace on the next layout.
    const double pen = layout_end_pen;
    const uint16_t cap = 'H';
    EHEAD probe;
    ehead_init(&probe);
    layout_text_horizontal(&probe, 1.0, 1.0, 0.0, 0.0, kSpacing, kSpacing, 1, &cap, 1);
    measure_ehead(&probe);
    double x0, x1, y0, y1;
    text_extents(&probe, &x0, &x1, &y0, &y1);
    ehead_free(&probe);
    layout_end_pen = pen;
    // Counted from the baseline, or from the foot of the letter when that stands higher. A capital
    // reaching from 0 to 0.7 gives 0.7, so a text of height 7 is laid out at 10.
    const double k = y1 - std::max(0.0, y0);
    // The callers divide by this value, so one near 0 or implausibly large is replaced by 1.
    return k > 0.05 && k <= 2.0 ? k : 1.0;
}

// Finds where the layout puts the first character of a text that starts at the origin by laying
// out that one character. The probe is freed and the pen and group number are restored. The answer
// is (0, 0) when the layout makes no INSERT.
DPT text_start_offset(uint16_t first_code, double w, double h, double slant) {
    const double pen = layout_end_pen;
    const uint32_t serial = group_serial;
    EHEAD probe;
    ehead_init(&probe);
    layout_text_horizontal(&probe, w, h, slant, 0.0, kSpacing, kSpacing, 1, &first_code, 1);
    DPT at{0, 0};
    if (probe.first && probe.first->type == ET_INSERT) at = DPT{as_insert(probe.first)->x, as_insert(probe.first)->y};
    ehead_free(&probe);
    layout_end_pen = pen;
    group_serial = serial;
    return at;
}

// --- single-line texts -------------------------------------------------------------

int convert_dxf_text(EHEAD* target, const IMPORT_TEXT* t, double scale) {
    if (!t) return 0;
    double h = t->height / cap_height_ratio();
    // A negative width factor (a block reference with a negative x scale
    // leaves one on its texts) is the text mirrored in x about its point:
    // laid out with the factor's size and mirrored as a backward text, so
    // every character, Latin or Chinese, stands where the mirror puts it.
    const bool backward_factor = t->wfactor < 0;
    // With h 10 and a factor of -0.8 the width is 8, and the sign survives in backward_factor
    // alone.
    double w = h * std::fabs(t->wfactor);
    // A scale within one percent of 1 is left out, so rounding in it does not alter the sizes.
    if (std::fabs(scale - 1.0) > 0.01) {
        h *= scale;
        w *= scale;
    }
    uint16_t codes[kImportTextMax];
    bool stacked = false;
    const int n = single_text_codes(t->chars, t->count, codes, &stacked);
    if (n <= 0) return 0;
    const bool vertical = (t->tflags & 0x400) != 0;

    EHEAD list;
    ehead_init(&list);
    // The vertical test comes first, so a column is never split into a raised and a lowered part.
    if (vertical)
        layout_text_vertical(&list, w, h, t->oblique, 0.0, kSpacing, codes, n);
    else if (!stacked)
        layout_text_horizontal(&list, w, h, t->oblique, 0.0, kSpacing, kSpacing, 1, codes, n);
    else
        lay_stacked(&list, codes, n, w, h, t->oblique, "^", kStackShift, kStackShift);
    measure_ehead(&list);
    double x0, x1, y0, y1;
    text_extents(&list, &x0, &x1, &y0, &y1);

    const int hj = t->hjust, vj = t->vjust;
    // The second alignment point is the reference for centred, right and middle texts, and for the
    // other kinds once a vertical alignment is given. A plain left text uses the first point.
    const bool second = hj == 1 || hj == 2 || hj == 4 || ((hj == 0 || hj == 3 || hj == 5) && vj != 0);
    const DPT ref = second ? DPT{t->align2.x, t->align2.y} : DPT{t->align1.x, t->align1.y};
    // The anchor in the text's own frame, before mirroring and rotation. A centred text with its
    // right edge at 30 has its anchor at x 15; the left edge is taken as 0.
    DPT off{0, 0};
    if (hj == 1 || hj == 4) off.x = x1 / 2;
    if (hj == 2) off.x = x1;
    if (vertical) {
        if (vj == 1) off.y = y0;
        if (vj == 2) off.y = (y0 + y1) / 2;
        if (vj == 3) off.y = y1;
    } else {
        if (hj == 4 || vj == 2) off.y = y1 / 2;
        if (vj == 3) off.y = y1;
    }
    // These two kinds fill the distance between the alignment points: 50 over a laid-out length of
    // 40 gives 1.25. Kind 3 scales the height along with the width; kind 5 stretches x alone, so
    // the distortion flag has to be renewed. The length test guards the division.
    if ((hj == 3 || hj == 5) && x1 > 1e-9) {
        const double f = std::hypot(t->align2.x - t->align1.x, t->align2.y - t->align1.y) / x1;
        for (INSERT* ins : inserts_of(&list)) {
            ins->x *= f;
            ins->xscale = static_cast<float>(ins->xscale * f);
            if (hj == 3) {
                ins->y *= f;
                ins->yscale = static_cast<float>(ins->yscale * f);
            }
            renew_distortion(ins);
        }
    }

    // A backward text whose width factor is negative is mirrored twice in x, which cancels out.
    const bool mx = ((t->genflags & 2) != 0) != backward_factor, my = (t->genflags & 4) != 0;
    XFORM m;
    xform_identity(&m);
    if (mx) xform_mirror_y(&m);  // x -> -x
    if (my) xform_mirror_x(&m);  // y -> -y
    xform_rotate(t->rot, &m);
    DPT moved;
    // The anchor is sent through the mirroring and rotation first. Adding ref minus that point to
    // the transform then lands the anchor on ref, whatever the angle.
    xform_apply_pt(off, &m, &moved);
    xform_translate(ref.x - moved.x, ref.y - moved.y, &m);
    xform_ehead(&list, &m, mx != my ? 1 : 0, t->rot);
    for (INSERT* ins : inserts_of(&list)) {
        // One mirror reverses the characters, which the negative x scale and slant express. Two
        // mirrors amount to a half turn, so the signs stay.
        if (mx != my) {
            ins->xscale = -ins->xscale;
            ins->slant = -ins->slant;
        }
        // A mirror in y is made of a half turn, with the negated x scale when it is the only
        // mirror. For a rotation r and a character angle r this gives r - pi.
        if (my) ins->angle = static_cast<float>(2 * t->rot - ins->angle - M_PI);
    }
    measure_ehead(&list);
    ehead_splice(target, &list);
    return 0;
}

// --- symbol fonts --------------------------------------------------------------------

int layout_symbol_run(int catalogue_index, const std::string& text, double height, EHEAD* out) {
    // Takes the text byte by byte, without decoding, and makes one BLOCK and one INSERT for each
    // glyph found. Returns the number of INSERTs, 0 for a bad index or a font file that does not
    // open.
    FontCatalog& cat = sym_font_catalog;
    if (!out || catalogue_index < 0 || catalogue_index >= cat.GetCount()) return 0;
    const std::string path = cat.GetPathBuf(catalogue_index);
    const std::string name = std::string(cat.GetFileName(catalogue_index)).substr(0, 9);
    const int ttf = cat.GetTtfKind(catalogue_index);
    const int scrambled = cat.IsScrambled(catalogue_index);
    int face = -1, dir = 0;
    cat.GetTtfInfo(catalogue_index, &face, &dir);
    int fd = -1;
    if (ttf == 0) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
    }
    // The glyph readers are not given a descriptor: font_fd is pointed at this font for the run
    // and put back afterwards, before the file is closed.
    const int saved_fd = font_fd;
    int made = 0;
    double x = 0;
    for (unsigned char byte : text) {
        EHEAD glyph;
        ehead_init(&glyph);
        int arcs = 0;
        bool ok = false;
        if (ttf != 0) {
            ok = load_ttf_glyph(&glyph, path, byte, face, dir, 1) > 0;
        } else {
            font_fd = fd;
            // An index entry of 0 means the font has no such glyph; the byte then leaves a gap.
            const uint32_t offset = read_sbcs_index_entry(byte, scrambled);
            if (offset > 0 && lseek(fd, offset, SEEK_SET) >= 0) {
                arcs = read_glyph_entities_attr(&glyph, scrambled);
                ok = arcs >= 0;
            }
        }
        if (ok && glyph.no > 0) {
            // The block goes into import_block_list while its INSERT goes into out and points at
            // it, so the block list must live as long as the INSERTs do. A repeated byte gets a
            // block of its own.
            BLOCK* b = new_block(&import_block_list);
            INSERT* ins = b ? new_insert(out, x, 0.0, height, height, 0.0, 0.0) : nullptr;
            if (!ins) {
                // The glyph still belongs to this loop here, so it is freed before the run stops;
                // the characters already made are kept.
                ehead_free(&glyph);
                break;
            }
            ehead_splice(&b->members, &glyph);
            b->code = byte;
            std::memset(b->font, 0, sizeof b->font);
            std::memcpy(b->font, name.data(), std::min(name.size(), sizeof b->font - 1));
            ins->code = byte;
            ins->group = group_serial;
            ins->block = b;
            if (arcs > 0) ins->flags |= EF_HAS_ARCS;
            // The INSERT counts as one user of its block.
            addref_block(b);
            measure_entity(ins);
            ++made;
        } else {
            ehead_free(&glyph);
        }
        // A fixed pitch of one height, also for a byte without a glyph: at height 5 the third byte
        // stands at x 10.
        x += height;
    }
    font_fd = saved_fd;
    if (fd >= 0) ::close(fd);
    return made;
}

// --- multi-line texts ----------------------------------------------------------------

namespace {
// Gathers over all runs since the last mtext_cuts_reset, so the reset must come before the
// conversions whose cuts are to be told.
MTextCuts g_mtext_cuts;
const bool mtext_cuts_registered_ = register_reset(&mtext_cuts_reset);

// The codes the text from `at` on would have given.
long long codes_after(const std::string& text, size_t at) {
    // Decodes the rest in portions of up to kImportTextMax codes and adds up their numbers; the
    // codes themselves are thrown away.
    std::vector<uint16_t> codes(kImportTextMax);
    long long total = 0;
    while (at < text.size()) {
        int k = 0;
        const size_t used = dxf_text_to_codes(text.substr(at), -1, kImportTextMax, codes.data(), &k, nullptr, nullptr);
        total += k;
        // A zero byte at the front uses up nothing, and the loop would not end without this test.
        if (used == 0) break;
        at += used;
    }
    return total;
}
}  // namespace

void mtext_cuts_reset() { g_mtext_cuts = MTextCuts{}; }
const MTextCuts& mtext_cuts() { return g_mtext_cuts; }

// Returns the number of decoded codes, not of INSERTs; whether something was drawn shows in out.
// Fonts and colour are chosen for this run and restored on return.
int layout_mtext_run(const MTextRun& run, double x, double y, EHEAD* out) {
    if (run.text.empty()) return 0;
    CatalogSelections catalogs;
    ColorGuard color;
    double h = run.height;
    double w = h;
    double slant = 0;
    // Width factor and slant are heeded from this plug-in version on; before it characters are as
    // wide as high and upright. A factor outside 0.01 to 100000 also leaves the width at the
    // height.
    if (dxf_plugin_version >= 0x447) {
        if (run.width_factor >= 0.01 && run.width_factor <= 100000) w = run.width_factor * h;
        slant = run.oblique;
    }
    // A run that names a font file selects nothing and is laid out with the catalogue selections
    // in force.
    const FontCatalog* font = (run.flags & MTextRun::kFileFont) ? nullptr : select_font(run.font);
    // 255 keeps the current colour. Other values are reduced to their low eight bits, so 263
    // becomes 7.
    if (run.colour != 255) cur_color = run.colour == 254 ? 254 : (run.colour & 0xFF);
    // The run's height is the height of its capitals in the font chosen.
    if (font != &sym_font_catalog) {
        // Has to follow select_font, since the ratio is that of the font now selected. Symbol runs
        // keep the height as given.
        const double k = cap_height_ratio();
        h /= k;
        w /= k;
    }

    uint16_t codes[kImportTextMax];
    int n = 0;
    bool stacked = false, dbcs = false;
    const size_t used = dxf_text_to_codes(run.text, -1, kImportTextMax, codes, &n, &stacked, &dbcs);
    // Symbol runs are drawn from the bytes of the text and not from codes, so the room of the
    // codes array does not cut them.
    if (font != &sym_font_catalog && used < run.text.size()) {
        // Codes past the room of one run are cut.
        const long long lost = codes_after(run.text, used);
        // The bytes left over may give no codes at all, control bytes for instance, and then
        // nothing counts as cut.
        if (lost > 0) {
            ++g_mtext_cuts.runs;
            g_mtext_cuts.codes += lost;
        }
    }
    EHEAD list;
    ehead_init(&list);
    if (font == &sym_font_catalog) {
        layout_symbol_run(sym_font_catalog.GetCurrent(), run.text, h, &list);
    } else if (run.flags & MTextRun::kStacked) {
        // With the 0x10 bit the parts stand 0.7 heights above and below the line. Without it the
        // lower part stays on the baseline and the upper one is raised by 1.4.
        const bool line = (run.flags & 0x10) != 0;
        lay_stacked(&list, codes, n, w, h, slant, "#/^", line ? kStackShift : 2 * kStackShift,
                    line ? kStackShift : 0.0);
    } else if (n > 0) {
        layout_text_horizontal(&list, w, h, slant, 0.0, kSpacing, kSpacing, 1, codes, n);
    }
    measure_ehead(&list);
    move_list(&list, x, y);
    ehead_splice(out, &list);
    return n;
}

int convert_dxf_mtext(EHEAD* target, const IMPORT_MTEXT* t, double scale) {
    if (!t || !t->contents.a || !*t->contents.a) return 0;
    double h = t->height;
    if (std::fabs(scale - 1.0) > 0.01) h *= scale;
    // The record's colour as the DXF path reads it (15 is 7).
    MTextParser parser(t->contents.a, t->colour == 15 ? 7 : t->colour, h);
    parser.Parse();

    // Attachments count row by row from the top left: 6 gives column 2 and row 1, right and
    // middle. A value outside 1 to 9 is read as top left.
    const int attach = t->attach >= 1 && t->attach <= 9 ? t->attach : 1;
    const int column = (attach - 1) % 3;  // 0 left, 1 centre, 2 right
    const int row = (attach - 1) / 3;     // 0 top, 1 middle, 2 bottom
    const double spacing = t->linespacing > 0 ? t->linespacing : 1.0;

    EHEAD all;
    ehead_init(&all);
    EHEAD line;
    ehead_init(&line);
    double x = 0, line_top = 0, line_bottom = 0, first_h = 0, offset = 0;
    bool line_started = false;
    double first_top = 0, first_bottom = 0, advances = 0;
    int line_no = 0;

    const bool vertical = t->direction == 3;
    double vertical_right = 0;  // right edge of the last vertical line
    // Finishes the gathered line: places it, gives it a group of its own, hands it to all and
    // makes ready for the next one. The line's top and bottom must be final by now, since they set
    // the advance.
    auto end_line = [&] {
        if (vertical) relayout_vertical(&line);
        measure_ehead(&line);
        double adv = 0;
        if (line_no > 0) {
            // The first line advances nothing and keeps its baseline at 0. A later line from 0 to
            // 10 with spacing 1 advances 10 * 1.5 = 15, downwards for rows and to the right for
            // columns.
            adv = (line_top - line_bottom) * (spacing + 0.5);
            offset += vertical ? adv : -adv;
            advances += adv;
        } else {
            first_top = line_top;
            first_bottom = line_bottom;
        }
        if (vertical) {
            move_list(&line, offset, 0.0);
            if (line.no > 0) vertical_right = right_edge(&line);
        } else {
            const double right = right_edge(&line);
            // Each row is aligned by its own right edge: one 40 wide moves by -20 when centred and
            // by -40 when right-aligned. The anchor's x is therefore 0 for rows.
            const double shift = column == 1 ? -right / 2 : column == 2 ? -right : 0.0;
            move_list(&line, shift, line_no > 0 ? offset : 0.0);
        }
        for (INSERT* ins : inserts_of(&line)) ins->group = group_serial;
        ++group_serial;
        ehead_splice(&all, &line);
        ++line_no;
        x = 0;
        line_started = false;
    };

    for (const MTextRun& run : parser.Runs()) {
        const double rh = run.height;
        double y = 0;
        if (!line_started) {
            first_h = rh;
            line_top = 0;
            line_bottom = 0;
        } else if (run.flags & 0x10) {
            // Centres a run of another size on the first run of its line: height 4 beside 10 is
            // raised by 3.
            y = -(rh - first_h) / 2;
        }
        // The room a run takes above and below the baseline, for the line advance. The stack
        // figures follow from the shifts in layout_mtext_run, 0.7 + 1 and 1.4 + 1, so the two
        // places must change together.
        double top = rh, bottom = 0;
        if (run.flags & MTextRun::kStacked) {
            if (run.flags & 0x10) {
                bottom = -0.7 * rh;
                top = 1.7 * rh;
            } else {
                top = 2.4 * rh;
            }
        }
        // An empty run does not start a line, so the next run with text still sets the line's
        // first height.
        if (!run.text.empty()) {
            line_top = line_started ? std::max(line_top, top) : top;
            line_bottom = line_started ? std::min(line_bottom, bottom) : bottom;
            line_started = true;
        }
        EHEAD piece;
        ehead_init(&piece);
        const double start = x;
        layout_mtext_run(run, x, y, &piece);
        if (piece.no > 0) {
            // The last character of a stack may belong to its shorter part, so next_x would be
            // misled; the right edge of the whole piece is used instead.
            x = (run.flags & MTextRun::kStacked) ? right_edge(&piece) + kSpacing * rh : next_x(&piece, x, rh);
            const double end = right_edge(&piece);
            double px0, px1, py0, py1;
            text_extents(&piece, &px0, &px1, &py0, &py1);
            ColorGuard color;
            // layout_mtext_run has put the colour back by now, so the run's colour is set again
            // for the lines drawn over and under it.
            if (run.colour != 255) cur_color = run.colour == 254 ? 254 : (run.colour & 0xFF);
            if (run.flags & MTextRun::kOverline) new_line(&piece, DPT{start, py1 + 0.2 * rh}, DPT{end, py1 + 0.2 * rh});
            if (run.flags & MTextRun::kUnderline)
                new_line(&piece, DPT{start, py0 - 0.2 * rh}, DPT{end, py0 - 0.2 * rh});
        }
        ehead_splice(&line, &piece);
        if (run.flags & MTextRun::kLineEnd) end_line();
    }
    // The last line may come without a line end mark and is finished here; the loop would
    // otherwise leave it out of all.
    if (line.no > 0) end_line();
    if (all.no == 0) return 0;

    // The anchor by the attachment row, then rotation, mirroring and the
    // move onto the insertion point.
    const double bottom = std::min(first_bottom, 0.0) - advances;
    double ax = 0, ay = first_top;
    if (vertical) {
        // Columns run down from y 0: the anchor is the left edge, the
        // middle or the right edge of their accumulated width.
        ay = 0;
        if (column == 1) ax = vertical_right / 2;
        if (column == 2) ax = vertical_right;
    } else {
        // For two rows of height 10 with an advance of 15 the text reaches from 10 down to -15:
        // the bottom anchor is -15 and the middle one -2.5.
        if (row == 2) ay = bottom;
        if (row == 1) ay = (first_top + bottom) / 2;
    }
    const bool mirrored = t->mirrored == 1;
    // Mirroring x after a rotation reverses its sense, so the angle is negated beforehand and the
    // text ends up at the record's own angle.
    const double rot = mirrored ? -t->rot : t->rot;
    XFORM m;
    xform_identity(&m);
    // The order matters: the anchor goes to the origin first so that rotation and mirroring leave
    // it in place, and the last step carries it onto the insertion point.
    xform_translate(-ax, -ay, &m);
    xform_rotate(rot, &m);
    if (mirrored) xform_mirror_y(&m);
    xform_translate(t->pt.x, t->pt.y, &m);
    xform_ehead(&all, &m, mirrored ? 1 : 0, rot);
    // The characters carry scale, slant and angle of their own, and a mirror turns the sign of all
    // three.
    if (mirrored) {
        for (INSERT* ins : inserts_of(&all)) {
            ins->xscale = -ins->xscale;
            ins->slant = -ins->slant;
            ins->angle = -ins->angle;
        }
    }
    measure_ehead(&all);
    ehead_splice(target, &all);
    return 0;
}
