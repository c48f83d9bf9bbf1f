#include "text/fontfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "core/fontcat.h"
#include "core/gbswitch.h"
#include "core/geom.h"
#include "core/island.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/reset.h"
#include "text/fontscramble.h"

int font_fd = -1;
GlyphTrailer glyph_trailer;

namespace {

const bool g_reset_registered = register_reset([] {
    font_fd = -1;
    glyph_trailer = GlyphTrailer{};
});

// --- walking a stream -----------------------------------------------------------------

// The bytes of a record's data after its opcode; -1 for an unknown opcode.
constexpr int data_size_of(int opcode) {
    switch (opcode) {
    case GLYPH_START_101:
    case GLYPH_START_ISLAND:
    case GLYPH_START_OUTER:
    case GLYPH_START_104:
    case GLYPH_LINE:
        return 4;
    case GLYPH_ARC_CW:
    case GLYPH_ARC_CCW:
        return 6;
    case GLYPH_CIRCLE:
        return 2;
    case GLYPH_POINT:
        return 0;
    case GLYPH_BEZIER3:
        return 8;
    case GLYPH_BEZIER4:
    case GLYPH_BEZIER4_SMOOTH:
    case GLYPH_BEZIER4_SYMMETRIC:
        return 12;
    case GLYPH_TRAILER:
        return GLYPH_TRAILER_SIZE;
    case GLYPH_END:
        return 0;
    default:
        return -1;
    }
}

// How far a record moves the scramble counter.
constexpr int step_of(int opcode) {
    switch (opcode) {
    case GLYPH_START_101:
    case GLYPH_START_ISLAND:
    case GLYPH_START_OUTER:
    case GLYPH_START_104:
        return 4;
    case GLYPH_LINE:
        return 5;
    case GLYPH_ARC_CW:
    case GLYPH_ARC_CCW:
        return 6;
    case GLYPH_CIRCLE:
        return 3;
    case GLYPH_POINT:
        return 0;
    case GLYPH_BEZIER3:
    case GLYPH_BEZIER4:
    case GLYPH_BEZIER4_SMOOTH:
    case GLYPH_BEZIER4_SYMMETRIC:
        return 9;
    case GLYPH_TRAILER:
        return GLYPH_TRAILER_SIZE;
    case GLYPH_END:
        return 0;
    default:
        return -1;
    }
}

// Both of them for every opcode byte, looked up once a record: a first read
// of a text-heavy drawing walks each glyph's records twice, tens of
// thousands of them.
struct OpSizes {
    int16_t data[256];
    int16_t step[256];
};
constexpr OpSizes kOpSizes = [] {
    OpSizes t{};
    for (int op = 0; op < 256; ++op) {
        t.data[op] = static_cast<int16_t>(data_size_of(op));
        t.step[op] = static_cast<int16_t>(step_of(op));
    }
    return t;
}();

enum WalkResult { WALK_RECORD = 1, WALK_END = 0, WALK_BAD_OPCODE = -1, WALK_SHORT = -2 };

struct GlyphRecord {
    int op = 0;
    size_t pos = 0;   // offset of the opcode byte in the stream
    int counter = 0;  // scramble counter at the opcode byte
    int16_t v[6] = {};
    GlyphTrailer trailer;
};

// One record after another from the bytes of a stream, descrambled.
class GlyphWalker {
public:
    GlyphWalker(const uint8_t* data, size_t size, bool scrambled, int counter)
        : r_(data, size), scrambled_(scrambled), counter_(counter & 0xFF) {}

    int next(GlyphRecord& rec) {
        rec.pos = r_.pos();
        rec.counter = counter_;
        uint8_t raw = r_.u8();
        if (!r_.ok()) return WALK_SHORT;
        rec.op = scrambled_ ? static_cast<uint8_t>(raw - font_scramble_table[counter_]) : raw;
        if (rec.op == GLYPH_END) return WALK_END;
        int n = kOpSizes.data[rec.op];
        if (n < 0) return WALK_BAD_OPCODE;
        // The record's bytes are checked as a whole and read in place, each
        // value descrambled as it is put together: a first read of a
        // text-heavy drawing builds tens of thousands of records.
        const uint8_t* data = r_.fields(static_cast<size_t>(n)).view(static_cast<size_t>(n)).data();
        if (!r_.ok()) return WALK_SHORT;
        if (rec.op == GLYPH_TRAILER) {
            for (int k = 0; k < 41; ++k) rec.trailer.left[k] = value(data, k);
            for (int k = 0; k < 41; ++k) rec.trailer.right[k] = value(data, 41 + k);
        } else {
            for (int k = 0; k < n / 2; ++k) rec.v[k] = value(data, k);
        }
        counter_ = (counter_ + kOpSizes.step[rec.op]) & 0xFF;
        return WALK_RECORD;
    }
    // As next, for the walk's end alone: the opcode and the record's length,
    // its values left unread.
    int skip() {
        const uint8_t raw = r_.u8();
        if (!r_.ok()) return WALK_SHORT;
        const uint8_t op = scrambled_ ? static_cast<uint8_t>(raw - font_scramble_table[counter_]) : raw;
        if (op == GLYPH_END) return WALK_END;
        const int n = kOpSizes.data[op];
        if (n < 0) return WALK_BAD_OPCODE;
        r_.fields(static_cast<size_t>(n));  // passed over, checked as skip checks
        if (!r_.ok()) return WALK_SHORT;
        counter_ = (counter_ + kOpSizes.step[op]) & 0xFF;
        return WALK_RECORD;
    }
    size_t pos() const { return r_.pos(); }
    int counter() const { return counter_; }

private:
    static_assert(GLYPH_TRAILER_SIZE == 2 * (41 + 41), "a trailer is 41 values either side");
    // The k-th little-endian value of a record's data, descrambled from the
    // counter at its first byte as descramble_bytes does.
    int16_t value(const uint8_t* data, int k) const {
        uint8_t lo = data[2 * k], hi = data[2 * k + 1];
        if (scrambled_) {
            lo = static_cast<uint8_t>(lo - font_scramble_table[(counter_ + 2 * k) & 0xFF]);
            hi = static_cast<uint8_t>(hi - font_scramble_table[(counter_ + 2 * k + 1) & 0xFF]);
        }
        return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
    }

    ByteReader r_;
    bool scrambled_;
    int counter_;
};

// The bytes of the stream at fd's position: read in growing pieces until
// the walk meets the end byte or an unknown opcode, the file ends, or the
// bound is reached.  start receives the position, walk (when given) how the
// walk over the loaded bytes ended (WALK_END for a whole stream).
// As load_stream, for the stream at byte start of fd.
bool load_stream_at(int fd, bool scrambled, std::vector<uint8_t>& buf, off_t start, int* walk) {
    buf.clear();
    if (fd < 0 || start < 0) return false;
    // Most glyphs' streams are a few hundred bytes: a first piece of 1 KB
    // holds nearly all of them whole, and the pieces grow fourfold from
    // there for the few that go on.
    size_t want = 1024;
    for (;;) {
        buf.resize(want);
        long got = read_at_most(fd, buf.data(), want, start);
        if (got < 0) {
            buf.clear();
            return false;
        }
        buf.resize(static_cast<size_t>(got));
        GlyphWalker w(buf.data(), buf.size(), scrambled, static_cast<int>(start & 0xFF));
        int r;
        while ((r = w.skip()) == WALK_RECORD) {
        }
        if (r != WALK_SHORT || static_cast<size_t>(got) < want || want >= static_cast<size_t>(GLYPH_STREAM_MAX)) {
            if (walk) *walk = r;
            return true;
        }
        want = std::min(want * 4, static_cast<size_t>(GLYPH_STREAM_MAX));
    }
}

bool load_stream(int fd, bool scrambled, std::vector<uint8_t>& buf, off_t* start, int* walk = nullptr) {
    buf.clear();
    if (fd < 0) return false;
    *start = lseek(fd, 0, SEEK_CUR);
    if (*start < 0) return false;
    return load_stream_at(fd, scrambled, buf, *start, walk);
}

std::vector<uint8_t>& stream_buffer() {
    thread_local std::vector<uint8_t> buf;
    return buf;
}

void set_position(int fd, off_t pos) {
    if (fd >= 0) lseek(fd, pos, SEEK_SET);
}

DPT cell_pt(int16_t x, int16_t y) { return DPT{x / 10000.0, y / 10000.0}; }

void format_error_boxes() {
    error_id(3002);
    error_box(load_str(2982));
}

// --- building entities ---------------------------------------------------------------

// The entities of one stream, gathered as read_glyph_entities describes.
class GlyphBuilder {
public:
    explicit GlyphBuilder(EHEAD* out) : out_(out) { pline_init(&w_); }
    ~GlyphBuilder() { pline_free_segs(&w_); }

    // Each returns false when memory ran out.
    bool start(int op, int16_t x, int16_t y) {
        if (!finish()) return false;
        s_x_ = p_x_ = x;
        s_y_ = p_y_ = y;
        w_.sp = w_.ep = cell_pt(x, y);
        w_.flags &= ~(EF_OUTER_SHAPE | EF_ISLAND_SHAPE);
        w_.flags |= (op == GLYPH_START_101 || op == GLYPH_START_OUTER) ? EF_OUTER_SHAPE : EF_ISLAND_SHAPE;
        return true;
    }
    bool at_current(int16_t x, int16_t y) const { return x == p_x_ && y == p_y_; }
    bool line(int16_t x, int16_t y) {
        SNODE* s = add_seg(ET_LINE);
        if (!s) return false;
        s->ep = cell_pt(x, y);
        w_.ep = s->ep;
        move(x, y);
        return true;
    }
    bool arc(int op, int16_t x, int16_t y, int16_t a) {
        if (a == 0) return line(x, y);
        DPT p = cell_pt(p_x_, p_y_), q = cell_pt(x, y), centre;
        int type = op == GLYPH_ARC_CW ? ET_ARC_CW : ET_ARC_CCW;
        bool found;
        if (a == GLYPH_HALF_CIRCLE || a == -GLYPH_HALF_CIRCLE) {
            centre = DPT{(p.x + q.x) * 0.5, (p.y + q.y) * 0.5};
            found = true;
        } else {
            found = arc_center_by_sweep(p, q, a * 0.00025, &centre) != 0;
        }
        if (!found) return line(x, y);
        SNODE* s = add_seg(static_cast<uint8_t>(type));
        if (!s) return false;
        s->ep = w_.ep = q;
        s->cp = centre;
        has_arcs = true;
        move(x, y);
        return true;
    }
    bool bezier3(const int16_t* v) {
        SNODE* s = add_seg(ET_BEZIER3);
        if (!s) return false;
        s->ep = w_.ep = cell_pt(v[0], v[1]);
        s->cp = cell_pt(v[2], v[3]);
        move(v[0], v[1]);
        return true;
    }
    bool bezier4(const int16_t* v) {
        SNODE* s = add_seg(ET_BEZIER4);
        if (!s) return false;
        s->ep = w_.ep = cell_pt(v[0], v[1]);
        s->cp = cell_pt(v[2], v[3]);
        s->cp2 = cell_pt(v[4], v[5]);
        move(v[0], v[1]);
        return true;
    }
    bool circle(int16_t r) {
        CNODE* c = new_circle(out_, w_.sp, r / 10000.0);
        if (!c) return false;
        c->flags |= w_.flags & (EF_OUTER_SHAPE | EF_ISLAND_SHAPE);
        reinit();
        has_arcs = true;
        return true;
    }
    bool point() {
        if (!new_point(out_, w_.sp)) return false;
        reinit();
        return true;
    }
    // Hands the working polyline over: one segment becomes an entity of its
    // own, more become a polyline.
    bool finish() {
        if (w_.segs.no == 1) {
            ENODE* copy = copy_enode(out_, w_.segs.first);
            pline_free_segs(&w_);
            reinit();
            return copy != nullptr;
        }
        if (w_.segs.no >= 2) {
            PNODE* p = new_pline(out_, w_.sp, cell_pt(p_x_, p_y_));
            if (!p) return false;
            p->segs = w_.segs;
            ehead_init(&w_.segs);
            p->flags = (p->flags & ~(EF_OUTER_SHAPE | EF_ISLAND_SHAPE)) | (w_.flags & (EF_OUTER_SHAPE | EF_ISLAND_SHAPE));
            if (s_x_ == p_x_ && s_y_ == p_y_) p->flags |= EF_CLOSED;
            measure_entity(p);
        }
        reinit();
        return true;
    }

    bool has_arcs = false;

private:
    // A zeroed segment of the given type appended to the working polyline,
    // starting at its end, with the attributes the working polyline was
    // stamped with (those of the moment, as the general segment makers
    // stamp them); the caller sets its end (and the polyline's) and any
    // control points.  The working polyline's segments never form a ring,
    // and a glyph makes thousands of segments, so the general makers'
    // checks and the look-up of the current attributes are left out.
    SNODE* add_seg(uint8_t type) {
        SNODE* s = zalloc_rec<SNODE>();
        if (!s) return nullptr;
        s->type = type;
        s->layer = w_.layer;
        s->color = w_.color;
        s->ltype = w_.ltype;
        s->width = w_.width;
        s->sp = w_.segs.no > 0 ? w_.ep : w_.sp;
        s->prev = w_.segs.last;
        if (w_.segs.last)
            w_.segs.last->next = s;
        else
            w_.segs.first = s;
        w_.segs.last = s;
        ++w_.segs.no;
        return s;
    }
    void move(int16_t x, int16_t y) {
        p_x_ = x;
        p_y_ = y;
    }
    // An empty working polyline that keeps its start and contour kind.
    void reinit() {
        pline_free_segs(&w_);
        DPT sp = w_.sp;
        uint32_t kind = w_.flags & (EF_OUTER_SHAPE | EF_ISLAND_SHAPE);
        pline_init(&w_);
        w_.sp = w_.ep = sp;
        w_.flags |= kind;
    }

    EHEAD* out_;
    PNODE w_;
    int16_t s_x_ = 0, s_y_ = 0, p_x_ = 0, p_y_ = 0;
};

}  // namespace

int glyph_record_data_size(int opcode) { return data_size_of(opcode); }

int glyph_record_step(int opcode) { return step_of(opcode); }

// --- index ---------------------------------------------------------------------------

uint32_t dbcs_index_slot(unsigned code) {
    unsigned hi = (code >> 8) & 0xFF, lo = code & 0xFF;
    if (code > 0xFFFF || hi < 0xA1 || hi > 0xFE) return 0;
    bool trail_ok = (lo >= 0x40 && lo <= 0x7E) || (lo >= 0xA1 && lo <= 0xFE);
    if (!trail_ok) return 0;
    unsigned number = (hi - 0xA1) * 157 + (lo < 0x80 ? lo - 0x40 : lo - 0x62);
    return FONT_INDEX_OFFSET + 4 * number;
}

uint32_t sbcs_index_slot(unsigned code) { return FONT_INDEX_OFFSET + 4 * (code > 255 ? 255 : code); }

namespace {

void index_entry_run(uint8_t* entry, uint32_t slot_offset, uint8_t key, const uint8_t* table, int sign) {
    unsigned p = ((slot_offset >> 8) & 63) + ((slot_offset >> 2) & 63);
    unsigned k = (key + table[p]) & 0xFF;
    for (int i = 0; i < 4; ++i) {
        entry[i] = static_cast<uint8_t>(entry[i] + sign * table[k]);
        k = (k + p) & 0xFF;
    }
}

uint32_t read_index_entry(uint32_t slot, int scrambled) {
    if (font_fd <= 0 || slot == 0) return 0;
    uint8_t entry[4];
    if (read_at_most(font_fd, entry, 4, slot) != 4) return 0;
    if (scrambled) {
        uint8_t key;
        if (read_at_most(font_fd, &key, 1, FONT_KEY_OFFSET) != 1) return 0;
        descramble_index_entry(entry, slot, key, font_scramble_table);
    }
    return ByteReader(entry, 4).u32();
}

}  // namespace

void scramble_index_entry(uint8_t* entry, uint32_t slot_offset, uint8_t key, const uint8_t* table) {
    index_entry_run(entry, slot_offset, key, table, 1);
}

void descramble_index_entry(uint8_t* entry, uint32_t slot_offset, uint8_t key, const uint8_t* table) {
    index_entry_run(entry, slot_offset, key, table, -1);
}

uint32_t read_dbcs_index_entry(unsigned code, int scrambled) {
    if (gb_big5_switch.IsOn()) code = gb_big5_switch.GbToBig5Code(code);
    return read_index_entry(dbcs_index_slot(code), scrambled);
}

uint32_t read_sbcs_index_entry(unsigned code, int scrambled) {
    return read_index_entry(sbcs_index_slot(code), scrambled);
}

// --- glyph streams ----------------------------------------------------------------------

int skip_glyph_stream(int scrambled) {
    std::vector<uint8_t>& buf = stream_buffer();
    off_t start = 0;
    if (!load_stream(font_fd, scrambled != 0, buf, &start)) return -1;
    GlyphWalker w(buf.data(), buf.size(), scrambled != 0, static_cast<int>(start & 0xFF));
    GlyphRecord rec;
    int result = 0;
    for (;;) {
        int r = w.next(rec);
        if (r == WALK_RECORD) {
            if (rec.op == GLYPH_ARC_CW || rec.op == GLYPH_ARC_CCW || rec.op == GLYPH_CIRCLE) result = 1;
            if (rec.op != GLYPH_TRAILER) continue;
            glyph_trailer = rec.trailer;
        } else if (r != WALK_END) {
            result = -1;
        }
        break;
    }
    set_position(font_fd, start + static_cast<off_t>(w.pos()));
    return result;
}

int seek_glyph_trailer(int scrambled) {
    std::vector<uint8_t>& buf = stream_buffer();
    off_t start = 0;
    if (!load_stream(font_fd, scrambled != 0, buf, &start)) return -1;
    GlyphWalker w(buf.data(), buf.size(), scrambled != 0, static_cast<int>(start & 0xFF));
    GlyphRecord rec;
    for (;;) {
        int r = w.next(rec);
        if (r == WALK_RECORD && rec.op != GLYPH_TRAILER) continue;
        if (r == WALK_RECORD) {  // on the trailer's opcode byte
            set_position(font_fd, start + static_cast<off_t>(rec.pos));
            return rec.counter;
        }
        set_position(font_fd, start + static_cast<off_t>(w.pos()));
        if (r == WALK_SHORT) return -1;
        return w.counter();  // behind the end byte or the unknown opcode
    }
}

namespace {

// read_glyph_entities from font_fd's position (at null), or from byte *at
// of fd, read by position, leaving fd's position alone.
int read_glyph_entities_from(EHEAD* out, int scrambled, int fd, const off_t* at) {
    if (!out) return -1;
    std::vector<uint8_t>& buf = stream_buffer();
    off_t start = at ? *at : 0;
    int walk = WALK_SHORT;
    const bool loaded = at ? load_stream_at(fd, scrambled != 0, buf, start, &walk)
                           : load_stream(fd, scrambled != 0, buf, &start, &walk);
    if (!loaded || walk != WALK_END) {
        // A damaged stream builds nothing.
        if (!at && (walk == WALK_BAD_OPCODE || walk == WALK_SHORT)) {
            GlyphWalker skip(buf.data(), buf.size(), scrambled != 0, static_cast<int>(start & 0xFF));
            GlyphRecord rec;
            while (skip.next(rec) == WALK_RECORD) {
            }
            set_position(fd, start + static_cast<off_t>(skip.pos()));
        }
        format_error_boxes();
        return -1;
    }
    GlyphWalker w(buf.data(), buf.size(), scrambled != 0, static_cast<int>(start & 0xFF));
    GlyphBuilder b(out);
    GlyphRecord rec;
    bool memory = true;
    int r = WALK_SHORT;
    while (memory && (r = w.next(rec)) == WALK_RECORD) {
        const int16_t* v = rec.v;
        switch (rec.op) {
        case GLYPH_START_101:
        case GLYPH_START_ISLAND:
        case GLYPH_START_OUTER:
        case GLYPH_START_104:
            memory = b.start(rec.op, v[0], v[1]);
            break;
        case GLYPH_LINE:
            if (!b.at_current(v[0], v[1])) memory = b.line(v[0], v[1]);
            break;
        case GLYPH_ARC_CW:
        case GLYPH_ARC_CCW:
            if (!b.at_current(v[0], v[1])) memory = b.arc(rec.op, v[0], v[1], v[2]);
            break;
        case GLYPH_CIRCLE:
            memory = b.circle(v[0]);
            break;
        case GLYPH_POINT:
            memory = b.point();
            break;
        case GLYPH_BEZIER3:
            if (!b.at_current(v[0], v[1])) memory = b.bezier3(v);
            break;
        case GLYPH_BEZIER4:
        case GLYPH_BEZIER4_SMOOTH:
        case GLYPH_BEZIER4_SYMMETRIC:
            if (!b.at_current(v[0], v[1])) memory = b.bezier4(v);
            break;
        case GLYPH_TRAILER:
            glyph_trailer = rec.trailer;
            break;
        default:
            break;
        }
    }
    if (!at) set_position(fd, start + static_cast<off_t>(w.pos()));
    if (memory && r == WALK_END) memory = b.finish();
    if (!memory) {
        error_box(load_str(2982));
        ehead_free(out);
        return -1;
    }
    if (r != WALK_END) {
        format_error_boxes();
        ehead_free(out);
        return -1;
    }
    return b.has_arcs ? 1 : 0;
}

int read_glyph_entities_attr_from(EHEAD* out, int scrambled, int fd, const off_t* at) {
    int layer = cur_layer, color = cur_color, ltype = cur_ltype;
    int b_layer = layer_table.Find("*B");
    cur_layer = b_layer >= 0 ? b_layer : 0;
    cur_color = 254;
    cur_ltype = 254;
    int r = read_glyph_entities_from(out, scrambled, fd, at);
    cur_layer = layer;
    cur_color = color;
    cur_ltype = ltype;
    return r;
}

}  // namespace

int read_glyph_entities(EHEAD* out, int scrambled) { return read_glyph_entities_from(out, scrambled, font_fd, nullptr); }

int read_glyph_entities_attr(EHEAD* out, int scrambled) {
    return read_glyph_entities_attr_from(out, scrambled, font_fd, nullptr);
}

int read_glyph_entities_attr_at(EHEAD* out, int fd, off_t at, int scrambled) {
    return read_glyph_entities_attr_from(out, scrambled, fd, &at);
}

int read_glyph_xform(int fd, int scrambled, const XFORM* x, uint32_t flags, void* target, GlyphShapeFn draw) {
    std::vector<uint8_t>& buf = stream_buffer();
    off_t start = 0;
    if (!x || !load_stream(fd, scrambled != 0, buf, &start)) return 1;
    // A mirroring transform turns every arc the other way.
    bool mirrored = x->a * x->d - x->b * x->c < 0;
    GlyphWalker w(buf.data(), buf.size(), scrambled != 0, static_cast<int>(start & 0xFF));
    GlyphRecord rec;
    SNODE seg{};
    CNODE circle{};
    int16_t raw_x = 0, raw_y = 0;  // the current point as stored
    DPT cur{0, 0};                 // and transformed
    auto map = [&](int16_t vx, int16_t vy) {
        DPT p;
        xform_apply(vx / 10000.0, vy / 10000.0, x, &p);
        return p;
    };
    auto shape = [&](uint8_t type) {
        seg.type = type;
        seg.sp = cur;
        return &seg;
    };
    while (w.next(rec) == WALK_RECORD) {
        const int16_t* v = rec.v;
        bool drawn = rec.op == GLYPH_LINE || rec.op == GLYPH_ARC_CW || rec.op == GLYPH_ARC_CCW ||
                     rec.op == GLYPH_BEZIER3 || rec.op == GLYPH_BEZIER4 || rec.op == GLYPH_BEZIER4_SMOOTH ||
                     rec.op == GLYPH_BEZIER4_SYMMETRIC;
        if (drawn && v[0] == raw_x && v[1] == raw_y) continue;
        switch (rec.op) {
        case GLYPH_START_101:
        case GLYPH_START_ISLAND:
        case GLYPH_START_OUTER:
        case GLYPH_START_104:
            break;  // the current point moves below
        case GLYPH_LINE: {
            SNODE* s = shape(ET_LINE);
            s->ep = map(v[0], v[1]);
            draw(s, flags, target);
            break;
        }
        case GLYPH_ARC_CW:
        case GLYPH_ARC_CCW: {
            DPT end = map(v[0], v[1]), centre{0, 0};
            double sweep = v[2] * 0.00025;
            if (mirrored) sweep = -sweep;
            int type = v[2] != 0 ? arc_center_by_sweep(cur, end, sweep, &centre) : 0;
            SNODE* s = shape(static_cast<uint8_t>(type ? type : static_cast<int>(ET_LINE)));
            s->ep = end;
            s->cp = centre;
            draw(s, flags, target);
            break;
        }
        case GLYPH_CIRCLE: {
            DPT centre = map(raw_x, raw_y), edge;
            xform_apply(raw_x / 10000.0 + v[0] / 10000.0, raw_y / 10000.0, x, &edge);
            circle.type = ET_CIRCLE;
            circle.cp = cur;
            circle.rad = pt_dist(centre, edge);
            draw(&circle, flags, target);
            break;
        }
        case GLYPH_POINT:
            draw(shape(ET_POINT), flags, target);
            break;
        case GLYPH_BEZIER3: {
            SNODE* s = shape(ET_BEZIER3);
            s->ep = map(v[0], v[1]);
            s->cp = map(v[2], v[3]);
            draw(s, flags, target);
            break;
        }
        case GLYPH_BEZIER4:
        case GLYPH_BEZIER4_SMOOTH:
        case GLYPH_BEZIER4_SYMMETRIC: {
            SNODE* s = shape(ET_BEZIER4);
            s->ep = map(v[0], v[1]);
            s->cp = map(v[2], v[3]);
            s->cp2 = map(v[4], v[5]);
            draw(s, flags, target);
            break;
        }
        default:
            break;  // the trailer
        }
        if (rec.op == GLYPH_TRAILER || rec.op == GLYPH_CIRCLE || rec.op == GLYPH_POINT) continue;
        raw_x = v[0];
        raw_y = v[1];
        cur = map(raw_x, raw_y);
    }
    set_position(fd, start + static_cast<off_t>(w.pos()));
    return 1;
}

// --- symbol fonts ---------------------------------------------------------------------

int symbol_font_count(int catalog_index) {
    if (sym_font_catalog.GetTtfKind(catalog_index) != 0) return 255;
    std::string path;
    sym_font_catalog.GetPath(catalog_index, path);
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    uint8_t key = 0, word[2];
    bool ok = read_at_most(fd, &key, 1, FONT_KEY_OFFSET) == 1 && read_at_most(fd, word, 2, SYMBOL_COUNT_OFFSET) == 2;
    close(fd);
    if (!ok) return 0;
    descramble_bytes(word, key, font_scramble_table, 2);
    unsigned count = ByteReader(word, 2).u16();
    return count < 256 ? static_cast<int>(count) : 255;
}
