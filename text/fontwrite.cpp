/*
 * Encodes drawing outlines as glyph records, appends them to the open font file, patches single
 * fields of existing files and builds new empty ones. For a drawing, the contour tree is walked
 * islands first, each contour becomes records in a memory buffer, and only a complete glyph is
 * written at the end of font_fd. One scramble counter runs through all records of a glyph, so they
 * must be encoded in file order. font_scramble_table must be filled before anything scrambled is
 * read or written. New files take a finished header first, because the key byte for scrambling
 * their blocks is read from it.
 */
#include "text/fontwrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "core/gbswitch.h"
#include "core/geom.h"
#include "core/island_report.h"
#include "core/messages.h"
#include "core/pline_util.h"
#include "core/transform.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "text/fontfile.h"
#include "text/fontscramble.h"
#include "text/glyphcache.h"
#include "text/glyphprofile.h"

namespace {

bool fits_i16(long v) { return v >= -32768 && v <= 32767; }

// Scales a coordinate to ten-thousandths of the cell: 5 above the origin in a cell of 20000 gives
// 2.5 and so 3, and 5 below gives -3. The bounds test is written negated because a NaN fails both
// comparisons and must take the refusal path before the cast to long.
long cell_value(double v, double origin, double size) {
    // To the nearest value, halves away from zero: values below the cell's
    // origin (descenders) round as those above it do.
    double r = std::round((v - origin) * 10000.0 / size);
    if (!(r > -1e9 && r < 1e9)) return 1L << 40;  // NaN or huge: refused by the range check
    return static_cast<long>(r);
}

}  // namespace

// Builds the record in a local buffer so that w receives it whole. The buffer holds the opcode and
// at most six 16-bit values, so n must not exceed 6, and the values must already have passed
// fits_i16 because the cast here would cut them silently.
void put_glyph_record(ByteWriter& w, int op, const long* vals, int n, int* counter, int scrambled) {
    uint8_t buf[1 + 2 * 6];
    ByteWriter rec(buf, sizeof buf);
    rec.u8(static_cast<uint8_t>(op));
    for (int i = 0; i < n; ++i) rec.i16(static_cast<int16_t>(vals[i]));
    if (scrambled) {
        // The opcode and the first value byte both use the table entry at the counter. Scrambling
        // the record as one run would shift every value byte by one entry.
        buf[0] = static_cast<uint8_t>(buf[0] + font_scramble_table[*counter & 0xFF]);
        scramble_bytes(buf + 1, *counter & 0xFF, font_scramble_table, 2 * n);
    }
    // The counter moves by the opcode's step even when nothing is scrambled.
    w.bytes(buf, 1 + 2 * static_cast<size_t>(n));
    *counter = (*counter + glyph_record_step(op)) & 0xFFFF;
}

namespace {

void put_record(ByteWriter& w, int op, const long* vals, int n, int* counter, int scrambled) {
    put_glyph_record(w, op, vals, n, counter, scrambled);
}

// A point in cell values, held wider than 16 bits so that an oversized value can still be
// recognised before it is written.
struct CellPt {
    long x, y;
    bool operator==(const CellPt& o) const { return x == o.x && y == o.y; }
};

CellPt cell_of(DPT p) { return {glyph_cell_value_x(p.x), glyph_cell_value_y(p.y)}; }
bool fits(CellPt p) { return fits_i16(p.x) && fits_i16(p.y); }

}  // namespace

// Needs at least one segment and a first below the segment count, which encode_glyph_contour sees
// to. On an out-of-range value the records already put stay in w, so the caller has to discard the
// buffer, as append_glyph_stream does by returning before its write.
int encode_glyph_pline(ByteWriter& w, const PNODE* p, int first, int outer, int* counter, int scrambled) {
    // The start of every segment, walking from the polyline's start.
    const int n = p->segs.no;
    const ENODE* seg = p->segs.first;
    for (int i = 0; i < first; ++i) seg = seg->next;
    DPT start = as_seg(seg)->sp;
    DPT prev_end = start;
    CellPt last = cell_of(start);
    if (!fits(last)) return GLYPH_OUT_OF_RANGE;
    long v[6] = {last.x, last.y};
    put_record(w, outer ? GLYPH_START_OUTER : GLYPH_START_ISLAND, v, 2, counter, scrambled);
    for (int k = 0; k < n; ++k) {
        const SNODE* s = as_seg(seg);
        CellPt e = cell_of(s->ep);
        if (!fits(e)) return GLYPH_OUT_OF_RANGE;
        // Points are compared after rounding, so a segment too short to move the end by one cell
        // value is dropped, and last stays at the point written before it.
        if (!(e == last)) {
            v[0] = e.x;
            v[1] = e.y;
            switch (seg->type) {
            case ET_ARC_CW:
            case ET_ARC_CCW: {
                // The sweep is stored in 1/4000 units, rounded by adding a half: 1.5 becomes
                // 6000.5 and then 6000, stored as -6000 for a clockwise arc. It is measured from
                // the exact end of the previous segment, not from its rounded cell point.
                long angle = static_cast<long>(std::trunc(arc_sweep(seg->type, prev_end, s->ep, s->cp) * 4000.0 + 0.5));
                if (seg->type == ET_ARC_CW) angle = -angle;
                if (!fits_i16(angle)) return GLYPH_OUT_OF_RANGE;
                v[2] = angle;
                // An arc whose sweep rounds to nothing is written as a straight line, with v[2]
                // left out of the record.
                if (angle == 0) put_record(w, GLYPH_LINE, v, 2, counter, scrambled);
                else put_record(w, seg->type == ET_ARC_CW ? GLYPH_ARC_CW : GLYPH_ARC_CCW, v, 3, counter, scrambled);
                break;
            }
            case ET_BEZIER3: {
                // Control points can lie outside the cell range even when both ends fit, so they
                // need their own check.
                CellPt c = cell_of(s->cp);
                if (!fits(c)) return GLYPH_OUT_OF_RANGE;
                v[2] = c.x;
                v[3] = c.y;
                put_record(w, GLYPH_BEZIER3, v, 4, counter, scrambled);
                break;
            }
            case ET_BEZIER4: {
                CellPt c1 = cell_of(s->cp), c2 = cell_of(s->cp2);
                if (!fits(c1) || !fits(c2)) return GLYPH_OUT_OF_RANGE;
                v[2] = c1.x;
                v[3] = c1.y;
                v[4] = c2.x;
                v[5] = c2.y;
                // The node kind at the segment's end: 1 smooth, 2 symmetric.
                int kind = static_cast<int>((seg->flags & EF_NODE_KIND_MASK) >> EF_NODE_KIND_SHIFT);
                // The end point and both control points are laid out alike for all three opcodes;
                // only the opcode carries the node kind.
                int op = kind == 1 ? GLYPH_BEZIER4_SMOOTH : kind == 2 ? GLYPH_BEZIER4_SYMMETRIC : GLYPH_BEZIER4;
                put_record(w, op, v, 6, counter, scrambled);
                break;
            }
            default:
                put_record(w, GLYPH_LINE, v, 2, counter, scrambled);
                break;
            }
            last = e;
        }
        // Updated for dropped segments too, since the next arc's sweep starts at the real end of
        // this one.
        prev_end = s->ep;
        // With five segments and first 3, the order is 3, 4, 0, 1, 2.
        seg = seg == p->segs.last ? p->segs.first : seg->next;  // round the ring
        if (!seg) break;
    }
    return 1;
}

namespace {

// The index of the segment that starts at the polyline's highest vertex
// (of vertices within 0.01 of the same height, the leftmost).
int highest_vertex(const PNODE* p) {
    DPT best = p->sp;
    int best_i = 0;
    const ENODE* seg = p->segs.first;
    for (int i = 0; i < p->segs.no && seg; ++i, seg = seg->next) {
        DPT s = as_seg(seg)->sp;
        if (s.y > best.y || (best.y - s.y < 0.01 && s.x < best.x)) {
            best = s;
            best_i = i;
        }
    }
    return best_i;
}

// Counts the contours at every nesting depth; write_drawing_glyph returns this number on success.
int count_contours(const CHEAD* list) {
    int n = 0;
    const CONTOUR* c = list->first;
    for (int i = 0; i < list->no && c; ++i, c = c->next) n += 1 + count_contours(&c->children);
    return n;
}

}  // namespace

long glyph_cell_value_x(double x) { return cell_value(x, glyph_cell_origin_x, glyph_cell_width); }
long glyph_cell_value_y(double y) { return cell_value(y, glyph_cell_origin_y, glyph_cell_height); }

// A contour with no source, or one that is neither a circle nor a polyline with segments, writes
// no records and still returns 1, so the rest of the glyph goes on.
int encode_glyph_contour(ByteWriter& w, CONTOUR* c, int* counter, int scrambled) {
    ENODE* src = c ? c->source : nullptr;
    if (!src) return 1;
    const int outer = (c->flags & CF_OUTER) != 0;
    if (src->type == ET_CIRCLE) {
        const CNODE* circle = as_circle(src);
        CellPt centre = cell_of(circle->cp);
        // The radius is scaled by the cell width alone: 50 in a cell 1000 wide gives 500. It stays
        // a double until the range check, which also refuses a NaN, and that check comes before
        // the start record so that no circle is left half encoded.
        double rv = std::trunc(circle->rad * 10000.0 / glyph_cell_width + 0.5);
        if (!fits(centre) || !(rv >= -32768 && rv <= 32767)) return GLYPH_OUT_OF_RANGE;
        long v[2] = {centre.x, centre.y};
        put_record(w, outer ? GLYPH_START_OUTER : GLYPH_START_ISLAND, v, 2, counter, scrambled);
        v[0] = static_cast<long>(rv);
        put_record(w, GLYPH_CIRCLE, v, 1, counter, scrambled);
        return 1;
    }
    if (src->type != ET_PLINE || as_pline(src)->segs.no == 0) return 1;
    // A shape that winds against the rule (outer contours counter-clockwise,
    // islands clockwise) is written from a reversed copy; the drawing's own
    // polyline is never changed.
    PNODE* copy = nullptr;
    const PNODE* p = as_pline(src);
    if (c->flags & CF_AGAINST_RULE) {
        copy = copy_pline(p);
        if (!copy) return 1;  // a failed copy writes nothing for this contour
        reverse_pnode(copy);
        p = copy;
    }
    // Only a closed polyline may start elsewhere than at its first segment; an open one would be
    // joined from its end back to its start. The search runs on the reversed copy when there is
    // one, as reversing changes the segment order.
    int first = (p->flags & EF_CLOSED) ? highest_vertex(p) : 0;
    int r = encode_glyph_pline(w, p, first, outer, counter, scrambled);
    // The copy is freed after either result, and p may point into it until here.
    if (copy) free_enode(copy);
    return r;
}

// Children are encoded before their parent at each level, and the first result other than 1 ends
// the whole walk. The counter passes through the recursion, so each record is scrambled from where
// the previous one left it.
int encode_glyph_contours(ByteWriter& w, CHEAD* list, int* counter, int scrambled) {
    if (!list) return 1;
    CONTOUR* c = list->first;
    for (int i = 0; i < list->no && c; ++i, c = c->next) {
        int r = encode_glyph_contours(w, &c->children, counter, scrambled);
        if (r == 1) r = encode_glyph_contour(w, c, counter, scrambled);
        if (r != 1) return r;
    }
    return 1;
}

int append_glyph_stream(const GlyphBodyFn& body, int scrambled, int kind, unsigned code, uint32_t* offset) {
    if (font_fd < 0) return GLYPH_WRITE_FAILED;
    off_t end = lseek(font_fd, 0, SEEK_END);
    if (end < 0) {
        error_id(2025);
        return GLYPH_WRITE_FAILED;
    }
    ByteWriter w;
    // The counter starts at the low byte of the glyph's file offset: a glyph at 1300 starts at 20.
    // Its offset alone therefore tells where its scrambling begins, and moving scrambled bytes to
    // an offset with another low byte would make them unreadable.
    int counter = static_cast<int>(end & 0xFF);
    int r = body(w, &counter);
    // Nothing has been written yet, so a refused value leaves the file as it is.
    if (r != 1) return r;
    if (kind == GLYPH_KIND_ENGLISH) {
        int16_t left[GLYPH_PROFILE_LINES], right[GLYPH_PROFILE_LINES];
        glyph_profile(left, right, &draw_list, GLYPH_PROFILE_LINES, code);
        uint8_t buf[1 + GLYPH_TRAILER_SIZE];
        // The trailer is scrambled from the counter as the last record left it; the advance below
        // then places the end byte.
        encode_glyph_trailer(buf, left, right, counter, scrambled);
        w.bytes(buf, sizeof buf);
        counter = (counter + GLYPH_TRAILER_SIZE) & 0xFFFF;
    }
    // The end byte is scrambled with a single table entry, and the cast wraps the sum to one byte.
    w.u8(static_cast<uint8_t>(scrambled ? GLYPH_END + font_scramble_table[counter & 0xFF] : GLYPH_END));
    // Glyph offsets are 32-bit: a file may not grow past 4 GiB.
    if (static_cast<uint64_t>(end) + w.size() > 0xFFFFFFFFull) {
        error_id(2025);
        return GLYPH_WRITE_FAILED;
    }
    std::span<const uint8_t> bytes = w.data();
    if (!w.ok() || !write_exactly_at(font_fd, bytes.data(), bytes.size(), end)) {
        // Whatever part of the glyph reached the file is cut off again.
        [[maybe_unused]] int cut = ftruncate(font_fd, end);
        error_id(2025);
        return GLYPH_WRITE_FAILED;
    }
    lseek(font_fd, 0, SEEK_END);
    // Set only after a complete write, so on failure the caller's value is untouched.
    if (offset) *offset = static_cast<uint32_t>(end);
    return 1;
}

// Uses the same scheme as put_glyph_record: the opcode and the first profile byte share one table
// entry. The counter comes by value here, so the caller has to advance it.
void encode_glyph_trailer(uint8_t* buf, const int16_t* left, const int16_t* right, int counter, int scrambled) {
    ByteWriter t(buf, 1 + GLYPH_TRAILER_SIZE);
    t.u8(GLYPH_TRAILER);
    for (int i = 0; i < GLYPH_PROFILE_LINES; ++i) t.i16(left[i]);
    for (int i = 0; i < GLYPH_PROFILE_LINES; ++i) t.i16(right[i]);
    if (scrambled) {
        buf[0] = static_cast<uint8_t>(buf[0] + font_scramble_table[counter & 0xFF]);
        scramble_bytes(buf + 1, counter & 0xFF, font_scramble_table, GLYPH_TRAILER_SIZE);
    }
}

// The lambda captures by reference, which holds because append_glyph_stream runs the body before
// it returns.
int write_glyph(CHEAD* contours, int scrambled, int kind, unsigned code, uint32_t* offset) {
    return append_glyph_stream(
        [&](ByteWriter& w, int* counter) { return encode_glyph_contours(w, contours, counter, scrambled); }, scrambled,
        kind, code, offset);
}

// The tree is local and is freed on both ways out. An empty tree writes nothing and returns 0, and
// a failed write replaces the contour count with its negative result.
int write_drawing_glyph(int scrambled, int kind, unsigned code, uint32_t* offset) {
    CHEAD tree;
    chead_init(&tree);
    IslandStatus status = ISLAND_OK;
    int r = build_island_tree(&draw_list, &tree, 0, 0, &status);
    report_island_status(status);
    if (r <= 0) {
        free_contour_tree(&tree);
        return r;
    }
    int n = count_contours(&tree);
    if (n > 0) {
        int w = write_glyph(&tree, scrambled, kind, code, offset);
        if (w != 1) n = w;
    }
    free_contour_tree(&tree);
    return n;
}

// Opens without creating, so a missing file gives -1. The cache is cleared once the file is open,
// even if a later step fails.
int update_font_length(const char* path) {
    if (!path) return -1;
    int fd = open(path, O_RDWR);
    if (fd < 0) return -1;
    // Glyphs kept from the file are read again after this change.
    glyph_cache_clear();
    struct stat st {};
    // A larger size would be cut by the 32-bit length field.
    bool ok = fstat(fd, &st) == 0 && st.st_size <= 0xFFFFFFFFll;
    if (ok) {
        uint8_t buf[4];
        ByteWriter w(buf, sizeof buf);
        w.u32(static_cast<uint32_t>(st.st_size));
        ok = write_exactly_at(fd, buf, sizeof buf, FONT_LENGTH_OFFSET);
    }
    // A failed close counts as a failed update, since a write error may be reported only then.
    if (close(fd) != 0) ok = false;
    return ok ? 0 : -1;
}

int update_symbol_box(int fd, int number, const int16_t* box, int scrambled) {
    if (fd < 0 || number < 1 || number > 256) return -1;
    // The boxes and the count word: the first 2056 bytes of the block.
    constexpr int kLen = SYMBOL_COUNT_OFFSET + 2 - SYMBOL_BOX_OFFSET;
    uint8_t key = 0;
    uint8_t block[kLen];
    // The key byte itself is stored unscrambled; it is the table index at which the block's
    // scrambling starts.
    if (scrambled && pread(fd, &key, 1, FONT_KEY_OFFSET) != 1) return -1;
    size_t got = 0;
    // pread may return fewer bytes than asked for, so reading goes on until the block is full. An
    // interrupted call is repeated, while end of file or another error returns before anything is
    // changed.
    while (got < sizeof block) {
        const ssize_t r = pread(fd, block + got, sizeof block - got, SYMBOL_BOX_OFFSET + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        got += static_cast<size_t>(r);
    }
    if (scrambled) descramble_bytes(block, key, font_scramble_table, kLen);
    uint8_t* count_word = block + (SYMBOL_COUNT_OFFSET - SYMBOL_BOX_OFFSET);
    // Each box takes 8 bytes, so symbol 3 stands at byte 16 of the block.
    ByteWriter w(block + 8 * (number - 1), 8);
    for (int i = 0; i < 4; ++i) w.i16(box ? box[i] : 0);
    const unsigned count = ByteReader(count_word, 2).u16();
    if (box && static_cast<unsigned>(number) > count) ByteWriter(count_word, 2).u16(static_cast<uint16_t>(number));
    // Scrambling again with the same key and start gives every unchanged byte its old stored
    // value.
    if (scrambled) scramble_bytes(block, key, font_scramble_table, kLen);
    return write_exactly_at(fd, block, kLen, SYMBOL_BOX_OFFSET) ? 0 : -1;
}

// --- new files ---------------------------------------------------------------------------

uint8_t FontRandom::next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<uint8_t>(state_ >> 24);
}

uint32_t font_random_seed_now() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint32_t>(ts.tv_sec) ^ static_cast<uint32_t>(ts.tv_nsec);
}

FontDate font_date_now() {
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    // The C library counts months from 0 and years from 1900.
    return FontDate{tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900};
}

// Each 4-byte entry is scrambled by its own file offset, so block_offset must be the place where
// the block will really stand.
void scramble_index_block(uint8_t* block, uint32_t block_offset, uint8_t key, const uint8_t* table) {
    for (int i = 0; i < FONT_INDEX_SLOTS; ++i) scramble_index_entry(block + 4 * i, block_offset + 4 * i, key, table);
}

void build_font_header(uint8_t* header, int font_class, const char* path, const char* display_name, FontRandom& rnd,
                       const FontDate& date) {
    ByteWriter w(header, FONT_HEADER_SIZE);
    // Clearing the header first leaves zeros wherever no field is written, such as the kind field
    // of a class that is neither symbol nor English.
    w.zeros(FONT_HEADER_SIZE);
    w.seek(FONT_MAKER_OFFSET);
    w.bytes("#ZEMRAK TECHNOLOGY CO., LTD.", 28);
    w.seek(FONT_MAGIC_OFFSET);
    w.bytes("TVIX-PCH", 8);
    if (font_class == FONT_CLASS_SYMBOL) {
        w.seek(FONT_KIND_OFFSET);
        w.bytes("PSY", 3);
    } else if (font_class == FONT_CLASS_ENGLISH) {
        w.seek(FONT_KIND_OFFSET);
        w.bytes("PEN", 3);
    }
    char text[32];
    std::snprintf(text, sizeof text, "V%1d.%02dA", 1, 0);
    w.seek(FONT_VERSION_OFFSET);
    w.padded(text, 8);
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", date.month % 100, date.day % 100, date.year % 100);
    w.seek(FONT_DATE_OFFSET);
    w.padded(text, 9);

    uint8_t key = rnd.next();
    w.seek(FONT_KEY_OFFSET);
    w.u8(key);

    std::string base = path ? std::filesystem::path(to_native_separators(path)).stem().string() : std::string();
    // The base name may run on into the display name's place, which then
    // takes over; it never reaches the filler.
    w.seek(FONT_BASE_NAME_OFFSET);
    // Must come before the display name is written, as that overwrites the tail of a long base
    // name.
    w.padded(base, FONT_FILLER_OFFSET - FONT_BASE_NAME_OFFSET - 1);
    std::string display = display_name && *display_name ? display_name : base;
    // Only the display name is converted; the base name above keeps the bytes of the path.
    if (gb_big5_switch.IsOn()) {
        char converted[1100];
        gb_big5_switch.GbToBig5String(display.c_str(), converted, sizeof converted);
        display = converted;
    }
    w.seek(FONT_DISPLAY_NAME_OFFSET);
    w.big5_field(display, FONT_DISPLAY_NAME_MAX + 1, FONT_DISPLAY_NAME_MAX);

    w.seek(FONT_FILLER_OFFSET);
    for (int i = FONT_FILLER_OFFSET; i < FONT_HEADER_SIZE; ++i) w.u8(rnd.next());
}

namespace {

// The bytes of a new file after its header, then the length field, written
// through a temporary file: a failure leaves nothing half written.
int write_new_font_file(const char* path, const uint8_t* header, int blocks, bool symbol_block, FontRandom* rnd) {
    ByteWriter w;
    w.bytes(header, FONT_HEADER_SIZE);
    const uint8_t key = header[FONT_KEY_OFFSET];
    for (int b = 0; b < blocks; ++b) {
        uint8_t block[FONT_INDEX_BLOCK_SIZE] = {};
        // The offset differs for each block, so equally empty blocks are still scrambled by their
        // own positions.
        uint32_t at = FONT_INDEX_OFFSET + b * FONT_INDEX_BLOCK_SIZE;
        scramble_index_block(block, at, key, font_scramble_table);
        w.bytes(block, sizeof block);
    }
    if (symbol_block) {
        uint8_t block[SYMBOL_BLOCK_SIZE] = {};
        // Starts at the key byte, as update_symbol_box expects when it reads the block back.
        scramble_bytes(block, key, font_scramble_table, SYMBOL_BLOCK_SIZE);
        w.bytes(block, sizeof block);
    }
    if (rnd) {
        for (int i = 0; i < 32; ++i) w.u8(rnd->next());
    }
    // The size is taken before seeking back, because the length field lies inside the header
    // already written.
    const size_t size = w.size();
    w.seek(FONT_LENGTH_OFFSET);
    w.u32(static_cast<uint32_t>(size));
    if (!path || !*path || !w.ok()) {
        file_error(2021, path ? path : "");  // no name to create
        return -1;
    }
    std::string native = to_native_separators(path);
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(native).parent_path();
    // The error_code form reports a failed lookup as false instead of throwing. An empty folder
    // means a bare file name, which needs no check.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        file_error(2021, path);
        return -1;
    }
    if (!atomic_write_file(native, w.str())) {
        file_error(2025, path);
        return -1;
    }
    return 0;
}

}  // namespace

// Takes no random source, since a symbol file ends with its box block instead of random bytes.
int write_symbol_font_file(const char* path, const uint8_t* header) {
    return write_new_font_file(path, header, 1, true, nullptr);
}

// Pass the generator that built the header, so that the closing bytes continue its sequence.
int write_english_font_file(const char* path, const uint8_t* header, FontRandom& rnd) {
    return write_new_font_file(path, header, 1, false, &rnd);
}

int write_chinese_font_file(const char* path, const uint8_t* header, FontRandom& rnd) {
    return write_new_font_file(path, header, FONT_CHINESE_BLOCKS, false, &rnd);
}
