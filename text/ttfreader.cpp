/*
 * Reads one face of a TrueType file: its name and class, character map, kerning pairs and glyph
 * outlines, which go out through move, line and curve callbacks. Open must succeed first. It finds
 * the tables, lets ReadFaceName choose the name record and the character map that belongs to it,
 * then loads that map and the kerning. Drawing a code runs GlyphIndex, map_code and glyph_range in
 * turn, then draw_simple for plain outlines or draw_composite, through FreeType, for composed
 * ones. Both paths share the scales, the current point and, for class 1 fonts, the shift by the
 * font box.
 */
#include "text/ttfreader.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "core/gbswitch.h"
#include "platform/bytes.h"
#include "platform/files.h"

// --- the file ----------------------------------------------------------------

// The open font file: reads are bounded by its size, so a table that claims
// to lie past the end is refused before anything is read.  It owns its
// descriptor and closes it when it goes, on every path out of a read.
struct TtfReader::FileBytes {
    int fd = -1;
    uint64_t size = 0;

    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() { close(); }

    // A descriptor still held is closed first, so one object can serve one file after another.
    // Only a regular file is taken, because the bounds checks rest on the size that fstat reports.
    bool open(const std::string& path) {
        close();
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close();
            return false;
        }
        size = static_cast<uint64_t>(st.st_size);
        return true;
    }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        size = 0;
    }
    // Written as a subtraction so that offset + n cannot overflow. With size 100, offset 90 and n
    // 20, the test is 20 <= 10 and fails; the first half keeps size - offset from wrapping below
    // zero.
    bool within(uint64_t offset, uint64_t n) const { return offset <= size && n <= size - offset; }
    // Reads n bytes at offset into out; false when they are not all there.
    bool read(uint64_t offset, size_t n, std::vector<uint8_t>& out) const {
        out.clear();
        if (fd < 0 || !within(offset, n)) return false;
        out.resize(n);
        if (!read_exactly_at(fd, out.data(), n, static_cast<int64_t>(offset))) {
            out.clear();
            return false;
        }
        return true;
    }
};

namespace {

// Packs four letters with the first in the top byte, the order in which a big-endian read of a
// table tag yields them: "cmap" becomes 0x636D6170. The array size of 5 admits only literals of
// four characters.
constexpr uint32_t tag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

// Converts one code of the ANSI code page (1 or 2 bytes) to a Unicode code
// point through the descriptor; 0 when it does not convert.
uint32_t ansi_to_unicode(iconv_t cd, const char* bytes, size_t n) {
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    // A call with null buffers returns the descriptor to its initial state, so nothing left from
    // an earlier failed code affects this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[2];
    std::memcpy(in, bytes, n);
    char* src = in;
    size_t left = n;
    uint32_t out[2] = {0, 0};
    char* dst = reinterpret_cast<char*>(out);
    size_t dleft = sizeof out;
    // All input bytes must be used up, so a lead byte without its trail byte counts as not
    // converted. The next test catches a call that succeeded but wrote nothing.
    if (iconv(cd, &src, &left, &dst, &dleft) == static_cast<size_t>(-1) || left != 0) return 0;
    if (dleft == sizeof out) return 0;
    return out[0];
}

// The distance, in scaled output units and on each axis alone, up to which two points count as the
// same for emit_line and emit_curve.
constexpr double kSkip = 0.0001;

// FreeType is initialised once for the run (the user-interface thread is
// the only reader of fonts).
FT_Library ft_library() {
    // The static is set on the first call only. A failed start is remembered as null, and
    // draw_composite then answers TTF_NO_PATH for the rest of the run.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

}  // namespace

// Follows the current GB switch on each call, so texts converted before and after a change of mode
// can be in different code pages.
const char* ttf_ansi_code_page() { return gb_big5_switch.IsOn() ? "CP936" : "CP950"; }

// Converts character by character, so one that the code page lacks costs a single '?' and the rest
// of the text survives. ASCII is copied without iconv and comes through even if the descriptor
// could not be opened. The text ends at the first zero character.
std::string ttf_unicode_to_ansi(const std::u32string& text) {
    std::string out;
    iconv_t cd = iconv_open(ttf_ansi_code_page(), "UTF-32LE");
    for (char32_t c : text) {
        if (c == 0) break;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        char buf[8];
        bool ok = false;
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            uint32_t w = static_cast<uint32_t>(c);
            char* src = reinterpret_cast<char*>(&w);
            size_t left = 4;
            char* dst = buf;
            size_t dleft = sizeof buf;
            ok = iconv(cd, &src, &left, &dst, &dleft) != static_cast<size_t>(-1) && left == 0;
            if (ok) out.append(buf, sizeof buf - dleft);
        }
        if (!ok) out += '?';
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    return out;
}

// The lead byte gives the length n, and 0x3F >> (n - 1) masks off its marker bits: 0x1F, 0x0F or
// 0x07 for 2, 3 or 4 bytes. E4 B8 AD starts with 4, becomes 0x138 and then 0x4E2D. A stray
// continuation byte yields U+FFFD, and a sequence cut off by the end yields one U+FFFD and stops.
std::string ttf_utf8_to_ansi(const std::string& utf8) {
    std::u32string u;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        uint32_t cp = n == 1 ? (c < 0x80 ? c : 0xFFFD) : (c & (0x3F >> (n - 1)));
        if (static_cast<size_t>(n) > utf8.size() - i) {
            u += U'\uFFFD';
            break;
        }
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        u += static_cast<char32_t>(cp);
        i += static_cast<size_t>(n);
    }
    return ttf_unicode_to_ansi(u);
}

// --- construction ------------------------------------------------------------

TtfReader::TtfReader() = default;

// Both values must name the same face of a collection: dir_offset is where read_directory finds
// that face's table directory, while face_index is what draw_composite hands to FreeType.
TtfReader::TtfReader(int face_index, uint32_t dir_offset) : face_index_(face_index), dir_offset_(dir_offset) {}

// The converter is released here and not in Close, since it depends on the code page rather than
// on the font and is kept from one Open to the next.
TtfReader::~TtfReader() {
    Close();
    if (conv_) iconv_close(static_cast<iconv_t>(conv_));
}

// Drops whatever was derived from the last font, so that Open starts clean. Resetting loca_loaded_
// matters because glyph_range would otherwise never load the next font's offsets, and opened_ = 0
// keeps the drawing methods shut until Open has run to its end. Scales and callbacks are left
// alone.
void TtfReader::free_tables() {
    fmt0_.clear();
    sub_keys_.clear();
    sub_headers_.clear();
    end_codes_.clear();
    start_codes_.clear();
    deltas_.clear();
    range_offsets_.clear();
    glyph_ids_.clear();
    first_code_ = 0;
    pairs_.clear();
    loca_offsets_.clear();
    loca_loaded_ = false;
    ends_sorted_ = false;
    cmap_ = loca_ = glyf_ = head_ = maxp_ = name_ = kern_ = Table{};
    glyph_count_ = 0;
    opened_ = 0;
}

// Closes only the descriptor and returns 1 if one was open. The loaded maps and pairs stay, so
// glyph lookup and kerning still answer, while drawing and GlyphBox need the file and refuse.
int TtfReader::Close() {
    if (!file_ || file_->fd < 0) return 0;
    file_->close();
    return 1;
}

// The scales turn font units into output units: a width of 24 with an em of 1024 gives 24 / 1024 =
// 0.0234375 per unit. They depend on em_, so the size is kept for Open to apply again to the next
// font.
void TtfReader::SetSize(double width, double height) {
    out_width_ = width;
    out_height_ = height;
    x_scale_ = width / em_;
    y_scale_ = height / em_;
}

int TtfReader::OpenWithCallbacks(const std::string& path, TtfPointFn move_to, TtfPointFn line_to,
                                 TtfCurveFn curve_to) {
    // The callbacks are replaced only after a successful open; on failure the former ones stay in
    // place.
    int r = Open(path);
    if (r == 0) {
        move_to_ = std::move(move_to);
        line_to_ = std::move(line_to);
        curve_to_ = std::move(curve_to);
    }
    return r;
}

// --- table directory ---------------------------------------------------------

int TtfReader::read_directory(FileBytes& f) {
    // Fills the table slots from the 12-byte header and the 16-byte records behind it. The
    // directory starts at dir_offset_, but the table offsets count from the start of the file,
    // also in a collection. Slots are not cleared here, so callers must empty them first.
    std::vector<uint8_t> hdr;
    if (!f.read(dir_offset_, 12, hdr)) return -3;
    ByteReader r(hdr.data(), hdr.size());
    r.u32be();  // sfnt version
    const uint16_t count = r.u16be();
    if (count == 0xFFFF) return -2;
    std::vector<uint8_t> recs;
    if (!f.read(uint64_t(dir_offset_) + 12, size_t(count) * 16, recs)) return -3;
    ByteReader t(recs.data(), recs.size());
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t tg = t.u32be();
        t.u32be();  // checksum
        Table e;
        e.offset = t.u32be();
        e.length = t.u32be();
        // A table that does not lie inside the file is as good as missing.
        e.present = f.within(e.offset, e.length);
        Table* slot = tg == tag("cmap")   ? &cmap_
                      : tg == tag("loca") ? &loca_
                      : tg == tag("glyf") ? &glyf_
                      : tg == tag("head") ? &head_
                      : tg == tag("maxp") ? &maxp_
                      : tg == tag("name") ? &name_
                      : tg == tag("kern") ? &kern_
                                          : nullptr;
        // The first record that lies inside the file wins. A later one with the same tag counts
        // only if the earlier ones pointed outside the file.
        if (slot && !slot->present) *slot = e;
    }
    return 0;
}

// The format of the cmap subtable for (platform, encoding), preferring
// format 4 among several; -1 when none.
int TtfReader::find_cmap(FileBytes& f, uint16_t platform, uint16_t encoding, uint32_t* offset) {
    std::vector<uint8_t> hdr;
    if (!cmap_.present || !f.read(cmap_.offset, std::min<uint32_t>(cmap_.length, 4), hdr) || hdr.size() < 4)
        return -1;
    ByteReader h(hdr.data(), hdr.size());
    h.u16be();
    const uint16_t n = h.u16be();
    std::vector<uint8_t> recs;
    // The whole record array must fit the table's own length, not just the file; the sum is made
    // in 64 bits so it cannot wrap.
    if (uint64_t(4) + uint64_t(n) * 8 > cmap_.length || !f.read(uint64_t(cmap_.offset) + 4, size_t(n) * 8, recs))
        return -1;
    ByteReader r(recs.data(), recs.size());
    int found = -1;
    for (unsigned i = 0; i < n; ++i) {
        const uint16_t p = r.u16be(), e = r.u16be();
        const uint32_t off = r.u32be();
        if (p != platform || e != encoding) continue;
        std::vector<uint8_t> fm;
        // Subtable offsets count from the start of the cmap table. A record that points outside it
        // is passed over, and the search goes on with the next.
        if (uint64_t(off) + 2 > cmap_.length || !f.read(uint64_t(cmap_.offset) + off, 2, fm)) continue;
        const int format = (fm[0] << 8) | fm[1];
        // The first match is kept unless a format 4 turns up later: formats 6 then 4 give 4, and 4
        // then 6 stay at 4.
        if (found < 0 || (format == 4 && found != 4)) {
            found = format;
            *offset = off;
        }
    }
    return found;
}

// --- face name and character map ---------------------------------------------

int TtfReader::ReadFaceName(const std::string& path, std::string* name, TtfCmapChoice* choice) {
    // The overload below reads at most 256 bytes of the stored name, and its text is never longer
    // than that, so 257 leaves room for the closing zero.
    char buf[257];
    int r = ReadFaceName(path, buf, sizeof buf, choice);
    if (name) *name = r >= 0 ? std::string(buf) : std::string();
    return r;
}

int TtfReader::ReadFaceName(const std::string& path, char* buf, int size, TtfCmapChoice* choice) {
    // Returns the font class (0, 1 or 2), or a negative value on failure. The file is opened
    // through a local FileBytes, so a font this reader already has open keeps its descriptor. The
    // text is empty on every failure.
    if (buf && size > 0) buf[0] = '\0';
    FileBytes f;
    if (!f.open(path)) return -1;
    // The tables found here are only for this read: keep the reader's own.
    const Table saved[7] = {cmap_, loca_, glyf_, head_, maxp_, name_, kern_};
    cmap_ = loca_ = glyf_ = head_ = maxp_ = name_ = kern_ = Table{};
    // Puts the tables back only when a font is open. When Open itself calls, opened_ is still 0
    // and the slots keep what was just found. Every return after this point has to go through it.
    auto restore = [&] {
        if (opened_) {
            cmap_ = saved[0], loca_ = saved[1], glyf_ = saved[2], head_ = saved[3];
            maxp_ = saved[4], name_ = saved[5], kern_ = saved[6];
        }
    };
    if (read_directory(f) != 0) {
        restore();
        return -3;
    }
    std::vector<uint8_t> nt;
    if (!name_.present || !f.read(name_.offset, name_.length, nt)) {
        restore();
        return -1;
    }
    ByteReader r(nt.data(), nt.size());
    r.u16be();  // format
    const uint16_t count = r.u16be();
    const uint16_t storage = r.u16be();
    struct Rec {
        uint16_t platform, encoding, language, length, offset;
    };
    std::vector<Rec> recs;
    for (unsigned i = 0; i < count && r.ok(); ++i) {
        Rec rec;
        rec.platform = r.u16be();
        rec.encoding = r.u16be();
        rec.language = r.u16be();
        const uint16_t id = r.u16be();
        rec.length = r.u16be();
        rec.offset = r.u16be();
        // Name id 4 is the full font name; the other names are ignored. The ok test keeps a record
        // cut off by the end of the table from being taken.
        if (r.ok() && id == 4) recs.push_back(rec);
    }
    if (!r.ok()) {
        restore();
        return -3;
    }
    struct Cand {
        uint16_t platform, encoding, language, cls;
    };
    // Candidates in order of preference, as platform, encoding, language and the class they give.
    // Chinese names come first and give class 1, a symbol font gives 2, the others 0. The outer
    // loop below runs over this list, so its order beats the order in the file: a font with
    // Windows Unicode names in both 0x0409 and 0x0804 is taken by the 0x0804 one and gets class 1.
    std::vector<Cand> cands = {{3, 1, 0x0404, 1}, {3, 1, 0x0804, 1}};
    if (gb_big5_switch.IsOn())
        cands.push_back({3, 3, 0x0804, 1});
    else
        cands.push_back({3, 4, 0x0404, 1});
    cands.insert(cands.end(), {{3, 1, 0x0409, 0}, {1, 0, 0, 0}, {3, 0, 0x0409, 2}, {3, 1, 0x042A, 0}});

    const Rec* chosen = nullptr;
    TtfCmapChoice ch;
    for (const Cand& c : cands) {
        for (const Rec& rec : recs) {
            if (rec.platform != c.platform || rec.encoding != c.encoding || rec.language != c.language) continue;
            uint32_t off = 0;
            // A name counts only if the font also has a character map for the same platform and
            // encoding, because this choice decides which map load_cmap loads.
            const int format = find_cmap(f, rec.platform, rec.encoding, &off);
            if (format < 0) continue;
            chosen = &rec;
            ch.platform = rec.platform;
            ch.encoding = rec.encoding;
            ch.offset = off;
            ch.format = static_cast<uint16_t>(format);
            ch.language = c.language;
            ch.font_class = c.cls;
            break;
        }
        if (chosen) break;
    }
    if (!chosen) {
        restore();
        return -1;
    }
    // A font chosen by its Macintosh name is still classed as a symbol font when it carries a
    // Windows symbol map. Only the class changes; the Macintosh map stays the one in use.
    if (ch.platform == 1 && ch.encoding == 0) {
        uint32_t off = 0;
        if (find_cmap(f, 3, 0, &off) >= 0) ch.font_class = 2;
    }
    // The name's bytes, cut to the storage that exists.
    std::string text;
    {
        // The string's place is the storage offset plus its own offset, both within the name
        // table. If that lies past the end, the length becomes 0 and the name is empty, but the
        // font class is still returned.
        const size_t at = size_t(storage) + chosen->offset;
        size_t len = std::min<size_t>(chosen->length, 256);
        if (at < nt.size()) len = std::min(len, nt.size() - at);
        else len = 0;
        const uint8_t* p = nt.data() + (len ? at : 0);
        // Encoding 1 among the candidates is always Windows Unicode, stored as big-endian 16-bit
        // units. The other encodings are taken byte by byte without their zero bytes, so 00 41
        // becomes the single byte 41.
        if (chosen->encoding == 1) {
            std::u32string u;
            for (size_t i = 0; i + 1 < len; i += 2) {
                uint32_t c = (uint32_t(p[i]) << 8) | p[i + 1];
                if (c >= 0xD800 && c < 0xDC00 && i + 3 < len) {
                    uint32_t d = (uint32_t(p[i + 2]) << 8) | p[i + 3];
                    if (d >= 0xDC00 && d < 0xE000) {
                        // Joins a surrogate pair into one code point: D840 DC0B gives 0x10000 +
                        // (0x40 << 10) + 0x0B = 0x2000B. The second unit is then skipped.
                        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                        i += 2;
                    }
                }
                if (c == 0) break;
                u += static_cast<char32_t>(c);
            }
            text = ttf_unicode_to_ansi(u);
        } else {
            for (size_t i = 0; i < len; ++i)
                if (p[i]) text += static_cast<char>(p[i]);
        }
    }
    if (buf && size > 0) {
        size_t n = std::min(text.size(), size_t(size - 1));
        std::memcpy(buf, text.data(), n);
        buf[n] = '\0';
    }
    if (choice) *choice = ch;
    restore();
    return ch.font_class;
}

// --- open --------------------------------------------------------------------

int TtfReader::Open(const std::string& path) {
    // Returns 0 on success, -2 when the file cannot be opened and -3 for failures around that. The
    // path is kept because draw_composite lets FreeType open the file by itself.
    path_ = path;
    if (!file_) file_.reset(new (std::nothrow) FileBytes);
    if (!file_) return -3;
    Close();
    free_tables();
    if (!file_->open(path)) return -2;
    TtfCmapChoice ch;
    std::string name;
    // This has to come before load_cmap, since it fills the choice that says which character map
    // to load and whether the font is class 1.
    const int cls = ReadFaceName(path, &name, &ch);
    // After a failure no half-loaded font may remain: the tables go, the file is closed and the
    // reader is back in its unopened state.
    auto fail = [this] {
        free_tables();
        Close();
        return -3;
    };
    if (cls < 0) return fail();
    face_name_ = name;
    choice_ = ch;
    if (read_directory(*file_) != 0) return fail();
    if (!cmap_.present || !head_.present || !maxp_.present || !loca_.present || !glyf_.present) return fail();

    std::vector<uint8_t> b;
    // From the 54-byte head table come the units per em at 18, the font box at 36 and the format
    // of loca at 50. An em of 0 would make SetSize divide by zero, so it is replaced by 1024, as
    // is 0xFFFF.
    if (head_.length < 54 || !file_->read(head_.offset, 54, b)) return fail();
    {
        ByteReader h(b.data(), b.size());
        h.seek(18);
        uint16_t em = h.u16be();
        em_defaulted_ = em == 0 || em == 0xFFFF;
        em_ = em_defaulted_ ? 1024 : em;
        h.seek(36);
        for (int16_t& v : font_box_) v = h.i16be();
        h.seek(50);
        const int16_t lf = h.i16be();
        if (lf != 0 && lf != 1) return fail();
        loca_long_ = lf;
    }
    // The size itself has not changed, but em_ may have, and the scales must be worked out anew
    // from it.
    SetSize(out_width_, out_height_);
    if (maxp_.length < 6 || !file_->read(maxp_.offset, 6, b)) return fail();
    {
        ByteReader m(b.data(), b.size());
        m.seek(4);
        glyph_count_ = m.u16be();
    }
    // Limits in font units for the points of class 1 glyphs, checked in draw_simple after the
    // shift: with an em of 1024, from -4096 to 5120 on both axes. Up to four points may lie
    // outside before the glyph is refused.
    bound_min_x_ = bound_min_y_ = -4 * em_;
    bound_max_x_ = bound_max_y_ = 5 * em_;
    outside_allowed_ = 4;
    // Without a character map no code can be drawn, so its failure fails the open. Kerning is
    // optional and load_kern reports nothing. opened_ is set last, once all that drawing relies on
    // is there.
    if (load_cmap(*file_) != 0) return fail();
    load_kern(*file_);
    opened_ = 1;
    return 0;
}

int TtfReader::load_cmap(FileBytes& f) {
    const uint64_t at = uint64_t(cmap_.offset) + choice_.offset;
    if (uint64_t(choice_.offset) + 6 > cmap_.length) return -3;
    std::vector<uint8_t> h;
    if (!f.read(at, 6, h)) return -3;
    ByteReader hr(h.data(), h.size());
    hr.u16be();
    uint32_t length = hr.u16be();
    // The subtable ends with the cmap table at the latest.
    const uint32_t room = cmap_.length - choice_.offset;
    if (choice_.format == 4 || choice_.format == 2) {
        // The length stated in the subtable also sizes the glyph array below, so it is capped at
        // what the cmap table still holds.
        length = std::min(length, room);
    } else {
        length = room;  // formats 0 and 6 size themselves
    }
    std::vector<uint8_t> d;
    if (!f.read(at, length, d)) return -3;
    ByteReader r(d.data(), d.size());
    r.skip(6);
    switch (choice_.format) {
    case 0:
        fmt0_.resize(256);
        if (!r.bytes(fmt0_.data(), 256)) return -3;
        return 0;
    case 2: {
        // Format 2 has one key per high byte, stored as eight times the number of its sub-header.
        // The largest key shows how many sub-headers follow: with k = 3 there are four.
        sub_keys_.resize(256);
        unsigned k = 0;
        for (uint16_t& key : sub_keys_) {
            key = r.u16be() / 8;
            k = std::max<unsigned>(k, key);
        }
        sub_headers_.resize(k + 1);
        for (unsigned j = 0; j <= k; ++j) {
            SubHeader& s = sub_headers_[j];
            s.first = r.u16be();
            s.count = r.u16be();
            s.delta = r.i16be();
            // The stored offset counts in bytes from its own field; this turns it into a byte
            // offset from the start of glyph_ids_, which begins after the last sub-header. With k
            // = 3, j = 1 and a stored 20, it is 20 + 8 - 24 - 2 = 2, the second glyph id. map_code
            // does the halving.
            s.range = int32_t(r.u16be()) + 8 * int32_t(j) - 8 * int32_t(k) - 2;
        }
        if (!r.ok()) return -3;
        // What remains after the fixed 526 bytes and 8 for each further sub-header is glyph ids:
        // length 1000 and k = 3 leave (1000 - 24 - 526) / 2 = 225.
        const int64_t n = (int64_t(length) - 8 * int64_t(k) - 526) / 2;
        glyph_ids_.resize(n > 0 ? size_t(n) : 0);
        for (uint16_t& g : glyph_ids_) g = r.u16be();
        return r.ok() ? 0 : -3;
    }
    case 4: {
        // The count is stored doubled. The 6 bytes skipped next are search hints that map_code
        // does without.
        const unsigned segs = r.u16be() / 2;
        r.skip(6);
        end_codes_.resize(segs);
        start_codes_.resize(segs);
        deltas_.resize(segs);
        range_offsets_.resize(segs);
        for (uint16_t& v : end_codes_) v = r.u16be();
        r.u16be();
        for (uint16_t& v : start_codes_) v = r.u16be();
        for (uint16_t& v : deltas_) v = r.u16be();
        for (uint16_t& v : range_offsets_) v = r.u16be();
        if (!r.ok()) return -3;
        // Binary search in map_code is valid only on ascending end codes; a font that breaks that
        // order is scanned from the first segment instead.
        ends_sorted_ = std::is_sorted(end_codes_.begin(), end_codes_.end());
        // 16 bytes of fixed fields and 8 per segment come before the glyph ids: length 60 with 3
        // segments leaves (60 - 24 - 16) / 2 = 10.
        const int64_t n = (int64_t(length) - 8 * int64_t(segs) - 16) / 2;
        glyph_ids_.resize(n > 0 ? size_t(n) : 0);
        for (uint16_t& g : glyph_ids_) g = r.u16be();
        return r.ok() ? 0 : -3;
    }
    case 6: {
        first_code_ = r.u16be();
        const uint16_t n = r.u16be();
        // The count is checked against the bytes left before the array is sized. Entry i is the
        // glyph of first_code_ + i.
        if (!r.ok() || size_t(n) * 2 > r.remaining()) return -3;
        glyph_ids_.resize(n);
        for (uint16_t& g : glyph_ids_) g = r.u16be();
        return r.ok() ? 0 : -3;
    }
    default:
        return -3;
    }
}

void TtfReader::load_kern(FileBytes& f) {
    // Loads the first subtable of format 0, the plain list of pairs, and stops there. A missing or
    // damaged table leaves pairs_ empty, which HasKerning reports as no kerning.
    std::vector<uint8_t> k;
    if (!kern_.present || !f.read(kern_.offset, kern_.length, k)) return;
    ByteReader r(k.data(), k.size());
    r.u16be();  // version
    const uint16_t n = r.u16be();
    for (unsigned i = 0; i < n && r.ok(); ++i) {
        const size_t start = r.pos();
        r.u16be();  // subtable version
        const uint16_t length = r.u16be();
        const uint16_t coverage = r.u16be();
        if (!r.ok()) return;
        // The high byte of the coverage field is the format, so a value below 256 means format 0.
        if (coverage < 256) {
            const uint16_t count = r.u16be();
            r.skip(6);
            if (!r.ok() || size_t(count) * 6 > r.remaining()) return;
            pairs_.resize(count);
            for (Pair& p : pairs_) {
                const uint16_t left = r.u16be(), right = r.u16be();
                // The left glyph goes in the upper half: glyphs 3 and 5 give 0x00030005. The pairs
                // stay in file order, and GetKerning's binary search needs that order to be
                // ascending by this key.
                p.key = (uint32_t(left) << 16) | right;
                p.value = r.i16be();
            }
            return;
        }
        // The length counts from the start of the subtable and includes its 6-byte header, so a
        // smaller value could not lead on to the next one.
        if (length < 6 || !r.seek(start + length)) return;
    }
}

// --- character codes ---------------------------------------------------------

unsigned TtfReader::GlyphIndex(unsigned code) {
    // With a Windows Unicode map the code is one of the ANSI code page and must become Unicode
    // first: 0xA4A4 in CP950 is looked up as U+4E2D. ASCII is the same in both and goes straight
    // on, as do the codes for any other map, which are used as they come.
    if (choice_.platform == 3 && choice_.encoding == 1 && code > 0) {
        if (code >= 128) {
            if (!conv_) {
                iconv_t cd = iconv_open("UTF-32LE", ttf_ansi_code_page());
                conv_ = cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
            }
            if (!conv_ || code > 0xFFFF) return 0;
            const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
            // A code from 128 to 255 has the lead byte 0, which ends the text.
            if (bytes[0] == 0) return 0;
            // Conversions are remembered per code page for the run.
            static std::vector<uint32_t> cache[2];
            std::vector<uint32_t>& known = cache[gb_big5_switch.IsOn() ? 1 : 0];
            // 0xFFFFFFFF marks a code not tried yet, while 0 records one that does not convert, so
            // failures are not repeated either. The cache is static and shared by all readers.
            if (known.empty()) known.assign(0x10000, 0xFFFFFFFFu);
            uint32_t& u = known[code];
            if (u == 0xFFFFFFFFu) u = ansi_to_unicode(static_cast<iconv_t>(conv_), bytes, 2);
            code = u;
            if (code == 0) return 0;
        }
    }
    return map_code(code);
}

unsigned TtfReader::UnicodeGlyphIndex(uint32_t code_point) {
    // Only a Unicode character map is keyed by code points.
    const bool unicode = choice_.platform == 0 || (choice_.platform == 3 && choice_.encoding == 1);
    // Takes a code point without the ANSI step of GlyphIndex. The map formats loaded here have
    // 16-bit codes, so anything above 0xFFFF has no glyph.
    if (!opened_ || !unicode || code_point == 0 || code_point > 0xFFFF) return 0;
    return map_code(code_point);
}

// Returns 0 for a code without a glyph, and glyph_range then treats glyph 0 as nothing to draw.
// Each computed index is checked against the loaded array, since it comes from offsets in the
// file.
unsigned TtfReader::map_code(unsigned code) {
    switch (choice_.format) {
    case 0:
        return (code < 256 && fmt0_.size() == 256) ? fmt0_[code] : 0;
    case 2: {
        if (sub_keys_.size() != 256 || code > 0xFFFF) return 0;
        const unsigned hi = code >> 8, lo = code & 0xFF;
        const unsigned key = sub_keys_[hi];
        if (key >= sub_headers_.size()) return 0;
        const SubHeader& s = sub_headers_[key];
        const int64_t index = int64_t(lo) - s.first;
        if (index < 0 || index >= s.count) return 0;
        // The range offset is in bytes and is halved to count glyph ids: low byte 0x45 in a
        // sub-header starting at 0x40 with range 2 gives 5 + 1 = 6.
        const int64_t i = index + s.range / 2;
        // A stored 0 means no glyph and must be caught before the delta is added, which would turn
        // it into some other glyph's number.
        if (i < 0 || i >= int64_t(glyph_ids_.size()) || glyph_ids_[size_t(i)] == 0) return 0;
        return uint16_t(glyph_ids_[size_t(i)] + s.delta);
    }
    case 4: {
        const size_t segs = end_codes_.size();
        size_t first = 0;
        if (ends_sorted_) {
            // The first segment whose end code is not below the code, as the
            // scan below would reach it.
            first = size_t(std::lower_bound(end_codes_.begin(), end_codes_.end(), code) - end_codes_.begin());
        }
        for (size_t s = first; s < segs; ++s) {
            // A segment ending at 0xFFFF is taken as the closing one and ends the search without a
            // glyph.
            if (end_codes_[s] == 0xFFFF) return 0;
            if (end_codes_[s] < code) continue;
            if (code < start_codes_[s]) return 0;
            // The sum is taken modulo 65536, which lets a delta act as a negative number: code
            // 0x41 with delta 0xFFE3 gives 0x10024, cut to glyph 0x24.
            if (range_offsets_[s] == 0) return (code + deltas_[s]) & 0xFFFF;
            // The range offset counts from its own slot, which lies segs - s words before the
            // glyph ids. With 4 segments, s = 2, an offset of 8 and a code 3 past the start, the
            // index is 4 + 3 + 2 - 4 = 5.
            const int64_t i = int64_t(range_offsets_[s] / 2) + int64_t(code - start_codes_[s]) + int64_t(s) -
                              int64_t(segs);
            if (i < 0 || i >= int64_t(glyph_ids_.size()) || glyph_ids_[size_t(i)] == 0) return 0;
            return (glyph_ids_[size_t(i)] + deltas_[s]) & 0xFFFF;
        }
        return 0;
    }
    case 6: {
        const int64_t i = int64_t(code) - first_code_;
        return (i >= 0 && i < int64_t(glyph_ids_.size())) ? glyph_ids_[size_t(i)] : 0;
    }
    default:
        return 0;
    }
}

// --- glyphs ------------------------------------------------------------------

// The glyph's byte range in glyf: 1, 0 for an empty glyph, or an error.
int TtfReader::glyph_range(unsigned glyph, uint32_t* start, uint32_t* end) {
    if (glyph == 0) return 0;
    if (glyph >= unsigned(glyph_count_)) return TTF_BAD_INDEX;
    if (!loca_loaded_) {
        // Set before the read, so a failing read is tried once only; the offsets then stay empty
        // and each glyph number in range gives TTF_BAD_GLYPH.
        loca_loaded_ = true;
        const uint64_t step = loca_long_ ? 4 : 2;
        // There is one entry more than there are glyphs, because a glyph ends where the next
        // begins and the last needs an end too. A shorter table simply yields fewer entries.
        const uint64_t n = std::min<uint64_t>(uint64_t(glyph_count_) + 1, loca_.length / step);
        std::vector<uint8_t> b;
        if (file_->read(loca_.offset, size_t(n * step), b)) {
            ByteReader r(b.data(), b.size());
            loca_offsets_.resize(size_t(n));
            // The short format stores half of each offset, so a stored 150 means byte 300.
            for (uint32_t& o : loca_offsets_) o = loca_long_ ? r.u32be() : uint32_t(r.u16be()) * 2;
        }
    }
    if (size_t(glyph) + 1 >= loca_offsets_.size()) return TTF_BAD_GLYPH;
    const uint32_t a = loca_offsets_[glyph], z = loca_offsets_[glyph + 1];
    // Equal offsets mark a glyph without an outline, such as a blank; that is not an error.
    if (a == z) return 0;
    if (a > z || z > glyf_.length) return TTF_BAD_GLYPH;
    *start = a;
    *end = z;
    return 1;
}

int TtfReader::DrawGlyph(unsigned code) {
    if (!opened_ || !file_ || file_->fd < 0) return last_result_ = TTF_NOT_OPEN;
    return DrawGlyphIndex(GlyphIndex(code));
}

int TtfReader::DrawGlyphIndex(unsigned glyph) {
    if (!opened_ || !file_ || file_->fd < 0) return last_result_ = TTF_NOT_OPEN;
    uint32_t a = 0, z = 0;
    int r = glyph_range(glyph, &a, &z);
    if (r <= 0) return last_result_ = r;
    std::vector<uint8_t>& data = glyph_data_;
    // Ten bytes is the glyph header: the contour count and the four box values. The buffer is a
    // member so that its memory is used again for the next glyph.
    if (z - a < 10 || !file_->read(uint64_t(glyf_.offset) + a, z - a, data)) return last_result_ = TTF_BAD_GLYPH;
    ByteReader h(data.data(), 2);
    const int16_t contours = h.i16be();
    if (contours == 0) return last_result_ = TTF_EMPTY;
    // A negative contour count marks a composite glyph. Zero has been dealt with above, so
    // draw_simple can rely on at least one contour.
    if (contours < 0) return last_result_ = draw_composite(glyph);
    return last_result_ = draw_simple(data);
}

void TtfReader::emit_line(double x, double y) {
    // A line is dropped when both coordinates stay within kSkip of the current point. The current
    // point still moves, because the next segment starts from there.
    if (!(std::fabs(x - cur_x_) <= kSkip && std::fabs(y - cur_y_) <= kSkip) && line_to_) line_to_(x, y);
    cur_x_ = x;
    cur_y_ = y;
}

void TtfReader::emit_curve(double x1, double y1, double x2, double y2, double x3, double y3) {
    // The control points are tested as well as the end, since a curve that returns to its start
    // can still enclose an area.
    const bool skip = std::fabs(x3 - cur_x_) <= kSkip && std::fabs(y3 - cur_y_) <= kSkip &&
                      std::fabs(x1 - cur_x_) <= kSkip && std::fabs(y1 - cur_y_) <= kSkip &&
                      std::fabs(x2 - cur_x_) <= kSkip && std::fabs(y2 - cur_y_) <= kSkip;
    if (!skip && curve_to_) curve_to_(x1, y1, x2, y2, x3, y3);
    cur_x_ = x3;
    cur_y_ = y3;
}

// Decodes flags, then x, then y, and only then emits contours, so a damaged glyph is refused
// before any callback runs. The contour count must be positive, as ends.back() needs an entry.
int TtfReader::draw_simple(const std::vector<uint8_t>& data) {
    ByteReader r(data.data(), data.size());
    const int contours = r.i16be();
    r.skip(8);  // the header box
    std::vector<uint16_t> ends(static_cast<size_t>(contours));
    for (uint16_t& e : ends) e = r.u16be();
    const uint16_t ins = r.u16be();
    r.skip(ins);
    if (!r.ok()) return TTF_BAD_GLYPH;
    // The end numbers are point numbers counted from 0, so a last end of 11 means 12 points.
    const size_t npts = size_t(ends.back()) + 1;
    // Every point takes at least one flag byte or a share of a repeat; a
    // count the glyph cannot hold is refused before anything is allocated.
    if (npts > r.remaining() * 256) return TTF_BAD_GLYPH;
    std::vector<uint8_t>& flags = flags_;
    std::vector<int32_t>& xs = xs_;
    std::vector<int32_t>& ys = ys_;
    try {
        flags.resize(npts);
        xs.resize(npts);
        ys.resize(npts);
    } catch (const std::bad_alloc&) {
        return TTF_NO_MEMORY;
    }
    for (size_t i = 0; i < npts && r.ok();) {
        const uint8_t fl = r.u8();
        flags[i++] = fl;
        // Bit 8 says a count follows for repeating this flag: a count of 3 covers four points in
        // all. The limit on i stops a repeat from running past the last point.
        if (fl & 8) {
            unsigned rep = r.u8();
            while (rep-- > 0 && i < npts) flags[i++] = fl;
        }
    }
    int32_t v = 0;
    for (size_t i = 0; i < npts; ++i) {
        const uint8_t fl = flags[i];
        // Coordinates are stored as steps from the previous point. With bit 2 the step is one byte
        // and bit 16 gives its sign; without bit 2, bit 16 means no change, and otherwise a signed
        // 16-bit step follows. Steps of 50 and then -20 put the points at 50 and 30.
        if (fl & 2) {
            const int32_t d = r.u8();
            v += (fl & 16) ? d : -d;
        } else if (!(fl & 16)) {
            v += r.i16be();
        }
        xs[i] = v;
    }
    // The y steps follow after all the x steps and start again from 0, with bits 4 and 32 in the
    // roles of 2 and 16.
    v = 0;
    for (size_t i = 0; i < npts; ++i) {
        const uint8_t fl = flags[i];
        if (fl & 4) {
            const int32_t d = r.u8();
            v += (fl & 32) ? d : -d;
        } else if (!(fl & 32)) {
            v += r.i16be();
        }
        ys[i] = v;
    }
    if (!r.ok()) return TTF_BAD_GLYPH;

    if (choice_.font_class == 1) {
        int outside = 0;
        for (size_t i = 0; i < npts; ++i) {
            // Class 1 fonts are moved so that the lower left corner of the font box becomes the
            // origin; draw_composite applies the same shift through dx and dy.
            xs[i] -= font_box_[0];
            ys[i] -= font_box_[1];
            if (xs[i] < bound_min_x_ || xs[i] > bound_max_x_ || ys[i] < bound_min_y_ || ys[i] > bound_max_y_) {
                if (++outside > outside_allowed_) return TTF_OUT_OF_BOUNDS;
            }
        }
    }

    const double sx = x_scale_, sy = y_scale_;
    struct P {
        int32_t x, y;
    };
    std::vector<P> run;
    size_t p = 0;
    for (int c = 0; c < contours; ++c) {
        const size_t e = ends[size_t(c)];
        // A contour whose end is not below the next one's, or that lies behind the points already
        // used, is left out. p does not move then, so the next contour starts at the same point.
        if (c + 1 < contours && e >= ends[size_t(c) + 1]) continue;
        if (e < p || e >= npts) continue;
        // A contour of one point has no outline to draw, but its point must still be stepped over.
        if (e == p) {
            p = e + 1;
            continue;
        }
        const P first{xs[p], ys[p]};
        cur_x_ = first.x * sx;
        cur_y_ = first.y * sy;
        if (move_to_) move_to_(cur_x_, cur_y_);
        P before = first;
        run.clear();
        // Emits the pending off-curve run ending at the on-curve point end.
        auto flush = [&](P end) {
            const size_t n = run.size();
            for (size_t k = 0; k < n; ++k) {
                // Between two neighbouring off-curve points lies an implied on-curve point at
                // their middle, so each off-curve point makes one quadratic piece from a to b. The
                // halves are whole font units: 3 and 6 give 4.
                const P a = k == 0 ? before : P{(run[k - 1].x + run[k].x) / 2, (run[k - 1].y + run[k].y) / 2};
                const P q = run[k];
                const P b = k + 1 == n ? end : P{(run[k].x + run[k + 1].x) / 2, (run[k].y + run[k + 1].y) / 2};
                // Raises the quadratic piece to an equal cubic, whose control points lie two
                // thirds of the way from each end to q: for a = 0, q = 30 and b = 60 they are 20
                // and 40. The factor 2.0 makes the division one of doubles.
                emit_curve((a.x + 2.0 * q.x) / 3 * sx, (a.y + 2.0 * q.y) / 3 * sy, (b.x + 2.0 * q.x) / 3 * sx,
                           (b.y + 2.0 * q.y) / 3 * sy, b.x * sx, b.y * sy);
            }
            run.clear();
            before = end;
        };
        for (size_t i = p + 1; i <= e; ++i) {
            const P pt{xs[i], ys[i]};
            if (flags[i] & 1) {
                if (run.empty()) {
                    emit_line(pt.x * sx, pt.y * sy);
                    before = pt;
                } else {
                    flush(pt);
                }
            } else {
                run.push_back(pt);
            }
        }
        // Closes the contour back to its first point, with a curve if off-curve points are still
        // waiting and a line otherwise. emit_line drops that line when the outline has already
        // returned there.
        if (!run.empty())
            flush(first);
        else
            emit_line(first.x * sx, first.y * sy);
        p = e + 1;
    }
    return TTF_DRAWN;
}

// A composite glyph through FreeType: its unhinted outline in font units,
// conics raised to cubics, placed like the simple glyphs of the font.
int TtfReader::draw_composite(unsigned glyph) {
    FT_Library lib = ft_library();
    if (!lib) return TTF_NO_PATH;
    FT_Face face = nullptr;
    // FreeType reads the file by its path and not through file_. The face is opened for this one
    // glyph and released before returning; a negative face index is taken as the first face.
    if (FT_New_Face(lib, path_.c_str(), face_index_ > 0 ? face_index_ : 0, &face) != 0) return TTF_NO_PATH;
    int result = TTF_NO_PATH;
    // FT_LOAD_NO_SCALE gives coordinates in font units, so the reader's own scales apply just as
    // they do in draw_simple.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        struct Ctx {
            TtfReader* self;
            double dx, dy;
            double lx, ly;  // the last point, for raising conics
        } ctx{this, 0, 0, 0, 0};
        if (choice_.font_class == 1) {
            ctx.dx = -font_box_[0];
            ctx.dy = -font_box_[1];
        }
        FT_Outline_Funcs funcs{};
        // FreeType takes plain function pointers, so these functions capture nothing and reach the
        // reader through the context pointer. Returning 0 tells FreeType to go on.
        funcs.move_to = [](const FT_Vector* to, void* u) -> int {
            Ctx* c = static_cast<Ctx*>(u);
            TtfReader* s = c->self;
            c->lx = to->x + c->dx;
            c->ly = to->y + c->dy;
            // The current point is set here directly, since emit_line and emit_curve compare the
            // next segment with it.
            s->cur_x_ = c->lx * s->x_scale_;
            s->cur_y_ = c->ly * s->y_scale_;
            if (s->move_to_) s->move_to_(s->cur_x_, s->cur_y_);
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* u) -> int {
            Ctx* c = static_cast<Ctx*>(u);
            c->lx = to->x + c->dx;
            c->ly = to->y + c->dy;
            c->self->emit_line(c->lx * c->self->x_scale_, c->ly * c->self->y_scale_);
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* q, const FT_Vector* to, void* u) -> int {
            Ctx* c = static_cast<Ctx*>(u);
            TtfReader* s = c->self;
            const double qx = q->x + c->dx, qy = q->y + c->dy, bx = to->x + c->dx, by = to->y + c->dy;
            s->emit_curve((c->lx + 2 * qx) / 3 * s->x_scale_, (c->ly + 2 * qy) / 3 * s->y_scale_,
                          (bx + 2 * qx) / 3 * s->x_scale_, (by + 2 * qy) / 3 * s->y_scale_, bx * s->x_scale_,
                          by * s->y_scale_);
            c->lx = bx;
            c->ly = by;
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) -> int {
            Ctx* c = static_cast<Ctx*>(u);
            TtfReader* s = c->self;
            c->lx = to->x + c->dx;
            c->ly = to->y + c->dy;
            s->emit_curve((c1->x + c->dx) * s->x_scale_, (c1->y + c->dy) * s->y_scale_,
                          (c2->x + c->dx) * s->x_scale_, (c2->y + c->dy) * s->y_scale_, c->lx * s->x_scale_,
                          c->ly * s->y_scale_);
            return 0;
        };
        // Only a complete walk over the outline counts as drawn. On an error part of the outline
        // may already have gone to the callbacks, although the result is TTF_NO_PATH.
        if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &ctx) == 0) result = TTF_DRAWN;
    }
    FT_Done_Face(face);
    return result;
}

int TtfReader::GlyphBox(unsigned code, double* x_min, double* y_min, double* x_max, double* y_max) {
    // Takes the box stored in the glyph header, so only 10 bytes are read and no outline is
    // decoded. It returns 1 when a box was found; otherwise the outputs are left untouched. Each
    // output pointer may be null.
    if (!opened_ || !file_ || file_->fd < 0) return 0;
    uint32_t a = 0, z = 0;
    if (glyph_range(GlyphIndex(code), &a, &z) <= 0) return 0;
    std::vector<uint8_t> b;
    if (z - a < 10 || !file_->read(uint64_t(glyf_.offset) + a, 10, b)) return 0;
    ByteReader r(b.data(), b.size());
    if (r.i16be() == 0) return 0;
    const int16_t x0 = r.i16be(), y0 = r.i16be(), x1 = r.i16be(), y1 = r.i16be();
    if (x_min) *x_min = x0 * x_scale_;
    if (y_min) *y_min = y0 * y_scale_;
    if (x_max) *x_max = x1 * x_scale_;
    if (y_max) *y_max = y1 * y_scale_;
    return 1;
}

int TtfReader::HasKerning() const { return (kern_.present && !pairs_.empty()) ? 1 : 0; }

double TtfReader::GetKerning(unsigned left, unsigned right) {
    // Takes character codes, not glyph numbers, and turns both into glyphs with GlyphIndex. The
    // result is a fraction of the em, independent of SetSize: a stored -100 with an em of 1000
    // gives -0.1. A pair not in the table gives 0.
    if (!HasKerning() || left == 0 || left >= 0xFFFF) return 0.0;
    const uint32_t key = (uint32_t(GlyphIndex(left)) << 16) + GlyphIndex(right);
    auto it = std::lower_bound(pairs_.begin(), pairs_.end(), key, [](const Pair& p, uint32_t k) { return p.key < k; });
    if (it == pairs_.end() || it->key != key) return 0.0;
    return double(it->value) / em_;
}
