// The drawing file reader: every version below 210, into an empty drawing
// (the file's tables replace the drawing's) or merged into one that holds
// the operator's shapes.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/coord_limit.h"
#include "core/docstate.h"
#include "core/fontcat.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/measure_run.h"
#include "core/messages.h"
#include "core/recpool.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "plugins/import_records.h"
#include "files/ltypes.h"
#include "files/wrdfile.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "text/fontfile.h"
#include "text/glyphcache.h"
#include "text/layout.h"

namespace {

constexpr int kStrFontMissing = 3001;
constexpr int kStrFontReplaced = 3009;
constexpr int kStrDropped = 3010;
constexpr unsigned kChineseFirst = 0xA140;
constexpr double kTiny = 1e-8;
// Instances inside instances, at most: what the program measures, draws and
// copies.  A file nesting its groups deeper is refused.
constexpr int kMaxNesting = 32;
// Shape counts saturate here: groups placing groups twice over 62 levels
// would overflow any integer.
constexpr long long kManyShapes = 1LL << 60;
long long add_shapes(long long a, long long b) { return std::min(a + b, kManyShapes); }

bool finite_coord(double v) { return drawing_number_ok(v); }
bool finite_pt(DPT p) { return finite_coord(p.x) && finite_coord(p.y); }
bool same_pt(DPT a, DPT b) { return std::fabs(a.x - b.x) <= kTiny && std::fabs(a.y - b.y) <= kTiny; }

// An own-format font file kept open between the glyph BLOCKs of one
// catalogue.
struct OpenFont {
    std::string path;
    int fd = -1;
    void close() {
        if (fd >= 0) ::close(fd);
        if (font_fd == fd) font_fd = -1;
        fd = -1;
        path.clear();
    }
    ~OpenFont() { close(); }
};

struct Loader {
    std::string_view all;  // the file's bytes
    ByteReader r;
    int version = 0;
    bool merge = false;
    int old_blocks = 0;            // BLOCKs of the drawing before the load (merging)
    BLOCK* reading = nullptr;      // the BLOCK whose members are being read
    bool too_deep = false;         // a group nested beyond kMaxNesting levels
    std::vector<BLOCK*> blocks;    // block_list by position, as it grows
    // The file's definitions take the positions file_first .. file_end - 1
    // of `blocks` (file_end from the section's count, before they are read).
    size_t file_first = 0, file_end = 0;
    // What a group of the file holds: the shapes of its own members (a
    // polyline with its segments, an instance of a glyph or of no
    // definition of the file as one) and its instances of the file's other
    // definitions, with their positions.  An instance of a definition
    // stored after its group places the default BLOCK until the section is
    // read and settle_groups finds no cycle.
    struct Group {
        long long own = 0;
        std::vector<std::pair<INSERT*, size_t>> places;
        int levels = 0;          // 1 + the levels of the instances it holds
        long long shapes = 0;    // shapes one instance of it draws
        uint8_t state = 0;       // walking: 1 open, 2 done
    };
    std::unordered_map<size_t, Group> groups;
    Group* reading_group = nullptr;
    // Shapes one instance of a group of the file draws, once settled.
    std::unordered_map<const BLOCK*, long long> group_shapes;
    // The shape budget of the read: what the drawing's instances draw may
    // exceed the file's own records (members and instances) by the
    // import's budget, no more.
    long long own_records = 0;
    long long placed_shapes = 0;
    int dropped = 0;
    int dropped_by_kind[11] = {};
    int foreign_layers = 0;        // entities put on layer "0" for want of their layer
    std::vector<std::string> reported[2];
    OpenFont fonts[2];
    GlyphCacheRun glyph_cache;
    // The glyph definitions whose members are a copy of a kept glyph's
    // shapes, with the shapes' number: measuring finds their boxes by it.
    std::unordered_map<const BLOCK*, uint64_t> kept_shapes;
    // The file of each catalogue's fonts, found once per read (finding one
    // looks through its folder for the name in any case).
    std::unordered_map<int, std::string> font_paths[2];
    bool font_open_failed = false;
    int zero_layer = 0;
    bool entities_seen = false;
    // An INSERT of a BLOCK without shapes was put in the entities read
    // since the drawing's list was last looked through for them.
    bool shapeless_inserts = false;
    // A detached read: the document's settings and line types stay, nothing
    // is shown and the undo history is left alone.
    bool quiet = false;
    // A record of a kind no record has was met where bytes were left: from
    // there on the records cannot be told apart.  Where it was.
    bool damaged = false;
    size_t damage_at = 0;
    // Characters and groups whose definition number names none the file
    // holds (nor the default one): they place the default BLOCK, which
    // draws nothing, and the file is damaged there.  How many, and where
    // the first one's record starts.
    int lost_refs = 0;
    size_t first_lost_at = 0;

    explicit Loader(std::string_view bytes) : all(bytes), r(bytes) {}

    // The record whose kind was just read is of no kind the file holds.
    int damage() {
        if (!damaged) {
            damaged = true;
            damage_at = r.pos() >= 2 ? r.pos() - 2 : r.pos();
        }
        return WRD_LOAD_DAMAGED;
    }
    // Reads a mark the layout puts here (a list's or section's tag or end,
    // a definition's kind): 0 when it stands there, a short read, or damage
    // where another value stands.  A count, a kind or a length that lost a
    // bit leaves the reading out of step with the records, and the first
    // mark met says so; read on, the records' bytes would be taken for the
    // sections' tags until one looked like the file's end.
    int mark(uint16_t want) {
        const uint16_t got = r.u16();
        if (!r.ok()) return WRD_LOAD_SHORT;
        return got == want ? 0 : damage();
    }

    bool v200() const { return version >= 200; }
    bool v110() const { return version >= 110; }
    // A count of records: 32 bits from version 111 on, else a signed 16.
    uint32_t count() {
        if (version > 110) return r.u32();
        const int16_t n = r.i16();
        return n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    DPT pt() {
        DPT p;
        p.x = r.f64();
        p.y = r.f64();
        return p;
    }
    static DPT pt(ByteFields& f) {
        DPT p;
        p.x = f.f64();
        p.y = f.f64();
        return p;
    }
    void drop(int kind) {
        ++dropped;
        if (kind >= 0 && kind <= 10) ++dropped_by_kind[kind];
    }

    struct Head {
        uint8_t layer, color, ltype;
        float width;
    };
    Head head(bool dimension) {
        ByteFields f = r.fields(head_bytes());
        return head(f, dimension);
    }
    // The bytes of an entity's head: layer, colour and line type, then its
    // width from version 200 on.
    size_t head_bytes() const { return v200() ? 7 : 3; }
    Head head(ByteFields& f, bool dimension) const {
        Head h;
        h.layer = f.u8();
        h.color = f.u8();
        h.ltype = f.u8();
        if (v200())
            h.width = f.f32();
        else
            h.width = dimension ? static_cast<float>(width_table.GetCurrent()) : 0.0f;
        if (!std::isfinite(h.width)) h.width = -1.0f;  // by layer
        return h;
    }
    void attrs(ENODE* e, const Head& h) {
        if (merge) {
            e->layer = static_cast<uint8_t>(cur_layer);
            e->ltype = static_cast<uint8_t>(cur_ltype);
            e->color = h.color < 254 ? h.color : static_cast<uint8_t>(cur_color);
        } else {
            e->layer = h.layer;
            if (h.layer >= layer_table.GetCount()) {
                // Kept on layer "0": on no layer every writer would skip it.
                e->layer = static_cast<uint8_t>(zero_layer);
                ++foreign_layers;
            }
            e->color = h.color;
            e->ltype = h.ltype;
        }
        e->width = h.width;
    }

    int settings();
    int layers();
    int ltypes();
    int skip_table(size_t bytes);
    int table_end(size_t start, uint16_t len);
    int blocks_section();
    int settle_groups();
    int list(EHEAD* out);
    int simple(EHEAD* out, int kind);
    int circle(EHEAD* out);
    int pline(EHEAD* out);
    int insert(EHEAD* out);
    int dimension(EHEAD* out);
    bool entities_after_damage(EHEAD* out);
    void rebuild_glyph(BLOCK* b);
    const std::string& font_path(int ci, FontCatalog& cat, int idx) {
        auto it = font_paths[ci].find(idx);
        if (it == font_paths[ci].end()) it = font_paths[ci].emplace(idx, cat.GetPathBuf(idx)).first;
        return it->second;
    }
    void report_dropped();
};

// A table passed over (merged files keep the drawing's tables): its bytes,
// up to and including its end mark, which must stand at their end.
int Loader::skip_table(size_t bytes) {
    if (bytes < 2) return r.ok() ? damage() : WRD_LOAD_SHORT;
    r.skip(bytes - 2);
    return mark(WRD_SEC_END);
}

// A table read from `start` (behind its length) must end in its end mark
// exactly where its length says, from version 200 on.  0, a short read,
// or damage.
int Loader::table_end(size_t start, uint16_t len) {
    if (const int m = mark(WRD_SEC_END); m != 0) return m;
    if (v200() && r.pos() - start != len) return damage();
    return 0;
}

// The drawing's settings are taken only when the table reads whole to its
// end mark.
int Loader::settings() {
    if (!v200()) return mark(WRD_SEC_END);
    const uint16_t len = r.u16();
    if (!r.ok()) return WRD_LOAD_SHORT;
    if (merge || quiet) return skip_table(len);
    const size_t start = r.pos();
    const uint16_t n = r.u16();
    std::vector<std::pair<uint16_t, double>> items;
    for (int i = 0; i < n && r.ok() && r.pos() - start < len; ++i) {
        const uint16_t id = r.u16();
        const uint16_t size = r.u16();
        if (size != 8 || (id != WRD_SET_WIDTH && id != WRD_SET_DIM_SCALE && id != WRD_SET_LTYPE_BASE)) {
            r.skip(size);
            continue;
        }
        const double v = r.f64();
        if (r.ok() && std::isfinite(v)) items.emplace_back(id, v);
    }
    if (!r.ok()) return WRD_LOAD_SHORT;
    if (const int end = table_end(start, len); end != 0) return end;
    for (const auto& [id, v] : items) {
        switch (id) {
        case WRD_SET_WIDTH: width_table.SetDefault(v < 0 ? 0.0 : v); break;
        case WRD_SET_DIM_SCALE:
            if (v >= 1e-6) {
                DrawingFileHooks& hk = drawing_file_hooks();
                if (hk.dim_scale) *hk.dim_scale = v;
            }
            break;
        default: ltype_table.SetBaseScale(v); break;
        }
    }
    return 0;
}

// The file's layers replace the table only when the table reads whole to
// its end mark.
int Loader::layers() {
    if (merge) {
        if (v200()) {
            const uint16_t len = r.u16();
            if (!r.ok()) return WRD_LOAD_SHORT;
            return skip_table(len);
        }
        const uint16_t n = r.u16();
        if (!r.ok()) return WRD_LOAD_SHORT;
        return skip_table(static_cast<size_t>(n) * 12 + 2);
    }
    const uint16_t len = v200() ? r.u16() : 0;
    const size_t start = r.pos();
    const uint16_t n = r.u16();
    std::vector<LayerRec> recs;
    for (int i = 0; i < n && r.ok(); ++i) {
        LayerRec rec;
        if (v200()) {
            if (!layer_rec_read(r, rec)) break;
        } else {
            rec.name = r.big5_field(9);
            rec.state = r.u8();
            rec.color = r.u8();
            rec.ltype = r.u8();
            if (!r.ok()) break;
        }
        recs.push_back(std::move(rec));
    }
    if (!r.ok()) return WRD_LOAD_SHORT;
    if (const int end = table_end(start, len); end != 0) return end;
    const std::string current = layer_table.GetName(-1);
    layer_table.RemoveAll();
    for (const LayerRec& rec : recs) {
        if (layer_table.GetCount() >= 256) break;  // entities keep their layer in one byte
        layer_table.Add(rec.name.c_str(), rec.state, rec.color, rec.ltype);
    }
    if (layer_table.Find("*SYS") < 0) layer_table.Add("*SYS", LAYER_ON, 1, 0);
    if (layer_table.Find("*B") < 0) layer_table.Add("*B", LAYER_ON, 7, 0);
    int cur = layer_table.Find(current.c_str());
    if (cur < 0) cur = layer_table.Find("0");
    if (cur < 0) cur = 0;
    layer_table.SetCurrent(cur);
    cur_layer = cur;
    zero_layer = layer_table.Find("0") >= 0 ? layer_table.Find("0") : cur;
    return 0;
}

// The file's line types replace the table, when the table reads whole to
// its end mark.  What the drawing held before (the work frame) keeps its
// line type by name.
int Loader::ltypes() {
    const uint16_t len = r.u16();
    if (!r.ok()) return WRD_LOAD_SHORT;
    if (merge || quiet) return skip_table(len);
    const size_t start = r.pos();
    const uint16_t n = r.u16();
    std::vector<LineTypeDef> defs;
    for (int i = 0; i < n && r.ok() && r.pos() - start < len; ++i) {
        LineTypeDef def;
        def.name = r.big5_field(32);
        def.description = r.big5_field(32);
        const uint16_t d = r.u16();
        for (int k = 0; k < d && r.ok(); ++k) {
            const double v = r.f64();
            // Dashes beyond what the renderer holds are passed over.
            if (k < WRD_MAX_DASHES) def.dashes.push_back(std::isfinite(v) && std::fabs(v) < 1e6 ? v : 0.0);
        }
        if (r.ok()) defs.push_back(std::move(def));
    }
    if (!r.ok()) return WRD_LOAD_SHORT;
    if (const int end = table_end(start, len); end != 0) return end;
    const std::vector<LineTypeDef> old = snapshot_line_types();
    ltype_table.RemoveAll();
    for (const LineTypeDef& def : defs)
        ltype_table.Add(def.name.c_str(), def.description.c_str(), static_cast<int>(def.dashes.size()),
                        def.dashes.data());
    remap_ltypes_by_name(old, &draw_list, false);
    return 0;
}

int Loader::simple(EHEAD* out, int kind) {
    const int npts = kind == 5 ? 1 : kind == 1 ? 2 : kind == 9 ? 4 : 3;
    ByteFields rec = r.fields(head_bytes() + static_cast<size_t>(npts) * 16);
    const Head h = head(rec, false);
    DPT p[4] = {};
    for (int i = 0; i < npts; ++i) p[i] = pt(rec);
    if (!r.ok()) return WRD_LOAD_SHORT;
    bool bad = false;
    for (int i = 0; i < npts; ++i) bad = bad || !finite_pt(p[i]);
    if (kind != 5 && !bad && same_pt(p[0], p[1])) bad = true;
    if (bad) {
        drop(kind);
        return 0;
    }
    SNODE* s = nullptr;
    switch (kind) {
    case 1: s = new_line(nullptr, p[0], p[1]); break;
    case 2:
    case 3: {
        DPT c = p[2];
        DPT fixed;
        if (arc_recenter(kind, p[0], p[1], p[2], &fixed) > 0) c = fixed;
        s = new_arc(nullptr, kind, p[0], p[1], c);
        break;
    }
    case 5: s = new_point(nullptr, p[0]); break;
    case 6: s = new_bezier3(nullptr, p[0], p[1], p[2]); break;
    default: s = new_bezier4(nullptr, p[0], p[1], p[2], p[3]); break;
    }
    if (!s) return WRD_LOAD_NO_MEMORY;
    attrs(s, h);
    ehead_append(out, s);
    return 0;
}

int Loader::circle(EHEAD* out) {
    ByteFields rec = r.fields(head_bytes() + (v110() ? 2 : 0) + (v200() ? 2 : 0) + 24);
    const Head h = head(rec, false);
    uint8_t flag = 0;
    if (v110()) {
        flag = rec.u8();
        rec.skip(1);
    }
    const int16_t fill = v200() ? rec.i16() : int16_t{-1};
    const DPT c = pt(rec);
    const double rad = rec.f64();
    if (!r.ok()) return WRD_LOAD_SHORT;
    if (!finite_pt(c) || !finite_coord(rad) || !(std::fabs(rad) > kTiny)) {
        drop(4);
        return 0;
    }
    CNODE* e = new_circle(nullptr, c, rad);
    if (!e) return WRD_LOAD_NO_MEMORY;
    attrs(e, h);
    e->flags = (e->flags & ~static_cast<uint32_t>(EF_NODE_KIND_MASK)) | (flag & EF_NODE_KIND_MASK);
    e->fill = fill;
    ehead_append(out, e);
    return 0;
}

int Loader::pline(EHEAD* out) {
    // The fixed part read as one slot: head, count, start and end points,
    // four flag bytes, the fill from version 200 on and the box.
    ByteFields f = r.fields(head_bytes() + (version > 110 ? 4 : 2) + 32 + 4 + (v200() ? 2 : 0) + 16);
    const Head h = head(f, false);
    uint32_t n;
    if (version > 110) {
        n = f.u32();
    } else {
        const int16_t n16 = f.i16();
        n = n16 > 0 ? static_cast<uint32_t>(n16) : 0;
    }
    const DPT sp = pt(f);
    f.skip(16);  // the end point follows from the segments
    const uint8_t closed = f.u8();
    const uint8_t kinds = f.u8();
    const uint8_t arcs = f.u8();
    f.skip(1);
    const int16_t fill = v200() ? f.i16() : int16_t{-1};
    float box[4];
    for (float& v : box) v = f.f32();
    if (!r.ok()) return WRD_LOAD_SHORT;
    bool box_suspect = false;
    for (float v : box) box_suspect = box_suspect || !finite_coord(v);
    bool bad = !finite_pt(sp);

    PNODE* p = new_pline(nullptr, sp, sp);
    if (!p) return WRD_LOAD_NO_MEMORY;
    attrs(p, h);
    p->fill = fill;
    p->flags &= ~static_cast<uint32_t>(EF_CLOSED | EF_NODE_KIND_MASK | EF_HAS_ARCS);
    if (closed) p->flags |= EF_CLOSED;
    p->flags |= kinds & EF_NODE_KIND_MASK;
    if (arcs) p->flags |= EF_HAS_ARCS;
    std::memcpy(p->box, box, sizeof box);
    // New segments take the polyline's attributes.
    const int saved_layer = cur_layer, saved_color = cur_color, saved_ltype = cur_ltype;
    cur_layer = p->layer;
    cur_color = p->color;
    cur_ltype = p->ltype;
    int result = 0;
    const size_t seg_head = v110() ? 4 : 2;
    for (uint32_t i = 0; i < n && result == 0; ++i) {
        ByteFields sh = r.fields(seg_head);
        int kind = sh.u16();
        uint8_t flag = 0;
        if (v110()) flag = sh.u8();
        if (kind >= 21 && kind <= 29) kind -= 20;
        DPT q[3] = {};
        const int npts = kind == 1 ? 1 : (kind == 2 || kind == 3 || kind == 6) ? 2 : kind == 9 ? 3 : 0;
        if (npts == 0) {
            // A segment of a kind no polyline holds (or none read): its size
            // is unknown, so nothing behind it can be read.
            result = r.ok() ? damage() : WRD_LOAD_SHORT;
            break;
        }
        ByteFields sp_fields = r.fields(static_cast<size_t>(npts) * 16);
        for (int k = 0; k < npts; ++k) q[k] = pt(sp_fields);
        if (!r.ok()) {
            result = WRD_LOAD_SHORT;
            break;
        }
        for (int k = 0; k < npts; ++k) bad = bad || !finite_pt(q[k]);
        if (bad) continue;  // the polyline is dropped; the rest is read past
        const bool first = p->segs.no == 0;
        if ((kind == 1 || kind == 2 || kind == 3) && !first && same_pt(q[0], p->ep)) continue;
        SNODE* s = nullptr;
        switch (kind) {
        case 1:
            s = CREAT_SET_PLINE(p, q[0]);
            if (s) s->flags |= ((flag & 1) ? 0x100u : 0u) | ((flag & 2) ? 0x200u : 0u);
            break;
        case 2:
        case 3: {
            DPT c = q[1];
            DPT fixed;
            if (arc_recenter(kind, p->ep, q[0], q[1], &fixed) > 0) c = fixed;
            s = CREAT_SET_PARC(p, kind, q[0], c);
            break;
        }
        case 6: s = CREAT_SET_PBEZ3(p, q[0], q[1]); break;
        default:
            s = CREAT_SET_PBEZ4(p, q[0], q[1], q[2]);
            if (s) s->flags |= flag & EF_NODE_KIND_MASK;
            break;
        }
        if (!s) result = WRD_LOAD_NO_MEMORY;
    }
    cur_layer = saved_layer;
    cur_color = saved_color;
    cur_ltype = saved_ltype;
    if (result == 0) result = mark(WRD_PLINE_END);
    if (result == 0 && !bad && box_suspect) {
        measure_entity(p);
        for (float v : p->box) bad = bad || !finite_coord(v);
    }
    if (bad || result == WRD_LOAD_DAMAGED) {
        // A polyline cut off by damage is no shape of the drawing.
        free_enode(p);
        if (bad) drop(7);
        return result;
    }
    ehead_append(out, p);
    return result;
}

int Loader::insert(EHEAD* out) {
    const size_t record_at = r.pos() >= 2 ? r.pos() - 2 : r.pos();
    // The whole record read as one slot: head, four flag bytes, the fill
    // from version 200 on, base point, BLOCK number, group, code, scales,
    // slant, angle and box.
    ByteFields rec = r.fields(head_bytes() + 4 + (v200() ? 2 : 0) + 16 + 10 + 32);
    const Head h = head(rec, false);
    rec.skip(1);  // distorted: recomputed below
    const uint8_t arcs = rec.u8();
    const uint8_t winding = rec.u8();
    rec.skip(1);
    const int16_t fill = v200() ? rec.i16() : int16_t{-1};
    const DPT base = pt(rec);
    uint32_t number = rec.u32();
    uint32_t group = rec.u32();
    const uint16_t code = rec.u16();
    float f[8];
    for (float& v : f) v = rec.f32();
    if (!r.ok()) return WRD_LOAD_SHORT;
    auto scale_ok = [](float s) { return std::fabs(s) > 1e-10f && std::fabs(s) < 1e29f; };
    if (!finite_pt(base) || !scale_ok(f[0]) || !scale_ok(f[1])) {
        drop(8);
        return 0;
    }
    // The file numbers its definitions from 2 (1 is the default one, never
    // written): a number outside 1 .. count + 1 names a definition the file
    // does not hold.  Its shapes are lost, and that is damage to be said,
    // not a blank character.
    const bool lost = number == 0 || (number >= 2 && size_t{number} - 2 >= file_end - file_first);
    if (lost) {
        if (lost_refs++ == 0) first_lost_at = record_at;
        number = 0;
    }
    if (merge) {
        if (number > 1) number += static_cast<uint32_t>(old_blocks - 1);
        group += group_serial - 1;
    }
    // The definition placed: the one at position number - 1; a number
    // outside the definitions gives the default BLOCK.
    const size_t at = number >= 1 ? size_t{number} - 1 : SIZE_MAX;
    BLOCK* b = at < blocks.size() ? blocks[at] : nullptr;
    bool noted = false;
    if (reading && b == reading) {
        // A group's instance of itself places the default BLOCK, and is
        // counted with the shapes filtered out.
        b = nullptr;
        drop(8);
    } else if (reading && at >= file_first && at < file_end) {
        // An instance of another of the file's definitions is noted for the
        // walk over the groups; one stored after its group waits on the
        // default BLOCK.
        noted = true;
        if (at >= blocks.size()) b = nullptr;
    }
    if (!b) b = default_block();
    if (!reading) {
        // The shapes the drawing's instances draw, against the budget.
        long long shapes = 1;
        if (!group_shapes.empty()) {
            const auto it = group_shapes.find(b);
            if (it != group_shapes.end()) shapes = it->second;
        }
        own_records = add_shapes(own_records, 1);
        placed_shapes = add_shapes(placed_shapes, shapes);
        if (placed_shapes > add_shapes(IMPORT_ENTITY_BUDGET, own_records)) return WRD_LOAD_TOO_MANY;
    }
    INSERT* ins = new_insert(nullptr, base.x, base.y, 1.0, 1.0, 0.0, 0.0);
    if (!ins) return WRD_LOAD_NO_MEMORY;
    attrs(ins, h);
    ins->fill = fill;
    ins->flags &= ~static_cast<uint32_t>(EF_HAS_ARCS | EF_WINDING_MASK);
    if (arcs) ins->flags |= EF_HAS_ARCS;
    ins->flags |= (static_cast<uint32_t>(winding) << 8) & EF_WINDING_MASK;
    ins->code = code;
    ins->xscale = f[0];
    ins->yscale = f[1];
    float slant = std::isfinite(f[2]) && std::fabs(f[2]) < 1e5f ? f[2] : 0.0f;
    slant = static_cast<float>(std::fmod(static_cast<double>(slant), 2 * M_PI));
    if (slant < 0) slant += static_cast<float>(2 * M_PI);
    if (static_cast<double>(slant) >= 2 * M_PI) slant = 0.0f;
    ins->slant = slant;
    ins->angle = std::isfinite(f[3]) ? f[3] : 0.0f;
    insert_norm_angle(ins);
    insert_check_shape(ins);
    for (int k = 0; k < 4; ++k) ins->box[k] = std::isfinite(f[4 + k]) ? f[4 + k] : 0.0f;
    ins->group = group;
    ins->block = b;
    addref_block(b);
    if (reading_group) {
        if (noted)
            reading_group->places.emplace_back(ins, at);
        else
            reading_group->own = add_shapes(reading_group->own, 1);
    }
    if (!reading) {
        const BLOCK* shown = resolve_block(b);
        if (shown && shown->members.no == 0) shapeless_inserts = true;
    }
    ehead_append(out, ins);
    return 0;
}

int Loader::dimension(EHEAD* out) {
    const Head h = head(true);
    const uint8_t kind = r.u8();
    const uint8_t bits = r.u8();
    r.u8();
    const uint8_t len = r.u8();
    r.skip(4);
    DPT p[4];
    for (DPT& q : p) q = pt();
    r.skip(32);
    r.skip(16);
    r.u32();
    const std::span<const uint8_t> text = r.view(len);
    if (!r.ok()) return WRD_LOAD_SHORT;
    bool bad = false;
    for (const DPT& q : p) bad = bad || !finite_pt(q);
    if (bad) {
        drop(10);
        return 0;
    }
    DIMENSION* d = zalloc_rec<DIMENSION>();
    if (!d) return WRD_LOAD_NO_MEMORY;
    d->type = ET_DIMENSION;
    attrs(d, h);
    d->flags = (static_cast<uint32_t>(kind) << EF_DIM_KIND_SHIFT) | (static_cast<uint32_t>(bits & 0x0F) << 8);
    std::copy(std::begin(p), std::end(p), d->pts);
    d->text = static_cast<char*>(zalloc(static_cast<long>(len) + 1));
    if (!d->text) {
        free_enode(d);
        return WRD_LOAD_NO_MEMORY;
    }
    if (len) std::memcpy(d->text, text.data(), len);
    ehead_init(&d->parts);
    rebuild_dimension(d);
    ehead_append(out, d);
    return 0;
}

int Loader::list(EHEAD* out) {
    if (const int tag = mark(WRD_LIST_BEGIN); tag != 0) return tag;
    const uint32_t n = count();
    if (!r.ok()) return WRD_LOAD_SHORT;
    int result = 0;
    for (uint32_t i = 0; i < n && result == 0; ++i) {
        int kind = r.u16();
        if (!r.ok()) return WRD_LOAD_SHORT;
        if (kind >= 21 && kind <= 29) kind -= 20;
        switch (kind) {
        case 1:
        case 2:
        case 3:
        case 5:
        case 6:
        case 9: result = simple(out, kind); break;
        case 4: result = circle(out); break;
        case 7: result = pline(out); break;
        case 8: result = insert(out); break;
        case 10: result = dimension(out); break;
        default: return damage();
        }
    }
    if (result != 0) return result;
    return mark(WRD_LIST_END);
}

// After damage among the definitions the drawing's own shapes are looked
// for behind it: the first place where the entity section's tag and list
// tag stand and the whole list reads up to the section's end mark.  True
// (the shapes appended to out, the reader behind the section) when found.
bool Loader::entities_after_damage(EHEAD* out) {
    const size_t from = r.pos();
    const int dropped_before = dropped, foreign_before = foreign_layers;
    int by_kind_before[11];
    std::copy(std::begin(dropped_by_kind), std::end(dropped_by_kind), by_kind_before);
    const long long own_before = own_records, placed_before = placed_shapes;
    // The definitions read are held while places are tried: the instances
    // of a place that fails go with its list, and the last of a
    // definition's would free it while `blocks` still names it for the next
    // place.  The holds go without freeing anything: a definition no
    // instance uses stays in the list, as after any read.
    std::vector<BLOCK*> held;
    for (BLOCK* b : blocks)
        if (b && b != default_block()) held.push_back(b);
    for (BLOCK* b : held) ++b->refs;
    struct LetGo {
        std::vector<BLOCK*>& held;
        ~LetGo() {
            for (BLOCK* b : held) --b->refs;
        }
    } let_go{held};
    for (size_t p = from; p + 4 <= all.size(); ++p) {
        if (static_cast<uint8_t>(all[p]) != (WRD_SEC_ENTITIES & 0xFF) ||
            static_cast<uint8_t>(all[p + 1]) != (WRD_SEC_ENTITIES >> 8) ||
            static_cast<uint8_t>(all[p + 2]) != (WRD_LIST_BEGIN & 0xFF) ||
            static_cast<uint8_t>(all[p + 3]) != (WRD_LIST_BEGIN >> 8))
            continue;
        r = ByteReader(all);
        r.seek(p + 2);
        EHEAD found;
        ehead_init(&found);
        const bool was_damaged = damaged;
        const size_t was_at = damage_at;
        if (list(&found) == 0 && r.u16() == WRD_SEC_END && r.ok()) {
            ehead_splice(out, &found);
            entities_seen = true;
            return true;
        }
        ehead_free(&found);
        damaged = was_damaged;
        damage_at = was_at;
        dropped = dropped_before;
        foreign_layers = foreign_before;
        std::copy(std::begin(by_kind_before), std::end(by_kind_before), dropped_by_kind);
        own_records = own_before;
        placed_shapes = placed_before;
    }
    r = ByteReader(all);
    r.seek(all.size());
    return false;
}

void Loader::rebuild_glyph(BLOCK* b) {
    const int ci = b->code >= kChineseFirst ? 0 : 1;
    FontCatalog& cat = ci == 0 ? ch_font_catalog : en_font_catalog;
    const std::string name(b->font, strnlen(b->font, sizeof b->font));
    int idx = cat.FindByName(name.c_str());
    if (idx < 0) {
        std::vector<std::string>& seen = reported[ci];
        if (std::find(seen.begin(), seen.end(), name) == seen.end()) {
            const bool like = std::any_of(seen.begin(), seen.end(), [&](const std::string& s) {
                return font_name_casecmp(s.c_str(), name.c_str()) == 0;
            });
            if (!like) {
                seen.push_back(name);
                if (cat.GetCount() > 0) {
                    char text[400];
                    std::snprintf(text, sizeof text, load_str(kStrFontReplaced), name.c_str(),
                                  cat.GetDisplayName(cat.GetCurrent()));
                    if (!quiet) warn_text(text);
                } else if (!quiet) {
                    file_error(kStrFontMissing, name.c_str());
                }
            }
        }
        if (cat.GetCount() > 0) {
            // The glyph comes from the catalogue's current font, under its name.
            idx = cat.GetCurrent();
            std::memset(b->font, 0, sizeof b->font);
            const std::string sub = cat.GetFileName(idx);
            std::memcpy(b->font, sub.data(), std::min(sub.size(), WRD_FONT_NAME_BYTES));
        }
    }
    EHEAD shapes;
    ehead_init(&shapes);
    if (idx >= 0) {
        if (cat.GetTtfKind(idx) != 0) {  // the catalogue: 0 own font file, 1-2 TrueType
            int face = -1, dir = 0;
            cat.GetTtfInfo(idx, &face, &dir);
            const std::string& path = font_path(ci, cat, idx);
            if (load_ttf_glyph(&shapes, path, b->code, face, dir, 1) <= 0) ehead_free(&shapes);
        } else {
            OpenFont& f = fonts[ci];
            const std::string& path = font_path(ci, cat, idx);
            if (f.fd >= 0 && f.path != path) f.close();
            if (f.fd < 0 && !font_open_failed) {
                f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (f.fd >= 0) {
                    f.path = path;
                } else {
                    font_open_failed = true;
                    if (!quiet) file_error(kStrFontMissing, name.c_str());
                }
            }
            // The glyph's shapes: from the session's kept glyphs when the
            // font file is the one they were read from.
            uint64_t number = 0;
            if (f.fd >= 0)
                glyph_cache.own_glyph(&shapes, f.fd, path, b->code, ci == 0, cat.IsScrambled(idx), &number);
            if (number != 0 && shapes.no > 0 && b->members.no == 0) kept_shapes[b] = number;
        }
    }
    if (shapes.no == 0) {
        // No glyph: a single point stands for it.
        SNODE* p = new_point(&shapes, DPT{0, 0});
        if (p) {
            const int glyph_layer = layer_table.Find("*B");
            p->layer = static_cast<uint8_t>(glyph_layer >= 0 ? glyph_layer : 0);
            p->color = 254;
            p->ltype = 254;
        }
    }
    ehead_splice(&b->members, &shapes);
}

int Loader::blocks_section() {
    if (!merge) {
        // The drawing holds nothing of the operator's; an INSERT left on a
        // system layer would point into the freed list.
        ENODE* e = draw_list.first;
        for (int i = draw_list.no; e && i > 0; --i) {
            ENODE* next = e->next;
            if (e->type == ET_INSERT) {
                ehead_unlink(&draw_list, e);
                free_enode(e);
            }
            e = next;
        }
        block_list_free(&block_list);
        kept_shapes.clear();
        ehead_init(&block_list);
        init_block_list();
        blocks.assign(1, default_block());
        groups.clear();
        group_shapes.clear();
    }
    const uint32_t n = count();
    if (!r.ok()) return WRD_LOAD_SHORT;
    file_first = blocks.size();
    file_end = file_first + n;
    int result = 0;
    for (uint32_t i = 0; i < n && result == 0; ++i) {
        // Every definition is of one kind: another is no definition, and
        // its size cannot be told.
        if (const int kind = mark(WRD_BLOCK_KIND); kind != 0) {
            result = kind;
            break;
        }
        BLOCK* b = new_block(&block_list);
        if (!b) {
            result = WRD_LOAD_NO_MEMORY;
            break;
        }
        // (A definition freed before may have left its place to this one.)
        kept_shapes.erase(b);
        blocks.push_back(b);
        ehead_init(&b->members);
        // The rest of the record read as one slot: layer, colour, line type,
        // flags, the code and the font's name.
        ByteFields rec = r.fields(3 + 4 + 20 + 2 + WRD_FONT_NAME_BYTES + 4);
        if (merge) {
            rec.skip(3);
        } else {
            b->layer = rec.u8();
            if (b->layer >= layer_table.GetCount()) b->layer = static_cast<uint8_t>(zero_layer);
            b->color = rec.u8();
            b->ltype = rec.u8();
        }
        const uint8_t flag = rec.u8();
        rec.skip(3 + 20);
        b->code = rec.u16();
        const std::span<const uint8_t> font = rec.view(WRD_FONT_NAME_BYTES);
        if (!r.ok()) {
            result = WRD_LOAD_SHORT;
            break;
        }
        std::memset(b->font, 0, sizeof b->font);
        std::memcpy(b->font, font.data(), strnlen(reinterpret_cast<const char*>(font.data()), font.size()));
        b->flags &= ~BLOCK_FLAG_GROUP;
        if (flag & 1) b->flags |= BLOCK_FLAG_GROUP;
        if ((flag & 1) || b->code < 32) {
            reading = b;
            reading_group = &groups[blocks.size() - 1];
            result = list(&b->members);
            // Its own shapes: every member but the noted instances (and
            // the other instances, counted as they were read).
            Group& g = *reading_group;
            const ENODE* m = b->members.first;
            for (int k = 0; m && k < b->members.no; ++k, m = m->next)
                if (m->type != ET_INSERT)
                    g.own = add_shapes(g.own, 1 + (m->type == ET_PLINE ? as_pline(m)->segs.no : 0));
            own_records = add_shapes(add_shapes(own_records, g.own), static_cast<long long>(g.places.size()));
            reading = nullptr;
            reading_group = nullptr;
        } else {
            rebuild_glyph(b);
        }
        // The INSERTs read later count the uses.
        b->refs = 0;
        if (result == 0) result = mark(WRD_BLOCK_END);
    }
    fonts[0].close();
    fonts[1].close();
    // The groups read, however the section ended, are walked: what stays
    // in memory places no group round a cycle nor deeper than is drawn.
    if (const int settled = settle_groups(); settled != 0) return settled;
    if (result == 0) result = mark(WRD_SEC_END);
    return result;
}

// Walks the file's groups through the instances they hold (depth first,
// without recursion): a group reached again while its own instances are
// being walked closes a cycle.  Otherwise each group gets its levels and
// the shapes an instance of it draws, and the instances waiting on the
// default BLOCK get the definition they name.  A cycle, or a group deeper
// than kMaxNesting levels, turns every noted instance to the default BLOCK
// (nothing of the file is drawn, and nothing in memory loops) and ends the
// read: -6 or -2.
int Loader::settle_groups() {
    bool cycle = false;
    std::vector<std::pair<size_t, size_t>> stack;  // group position, next instance
    for (auto& [start, first] : groups) {
        if (first.state != 0 || cycle) continue;
        first.state = 1;
        stack.assign(1, {start, 0});
        while (!stack.empty() && !cycle) {
            const size_t at = stack.back().first;
            Group& g = groups.find(at)->second;
            size_t& next = stack.back().second;
            if (next < g.places.size()) {
                const size_t target = g.places[next++].second;
                if (target >= blocks.size()) continue;  // never read: stays on the default BLOCK
                const auto it = groups.find(target);
                if (it == groups.end()) continue;  // a glyph
                if (it->second.state == 1) cycle = true;
                if (it->second.state == 0) {
                    it->second.state = 1;
                    stack.emplace_back(target, 0);
                }
                continue;
            }
            // Every instance walked: its levels and shapes.
            int levels = 1;
            long long shapes = g.own;
            for (const auto& [ins, target] : g.places) {
                const auto it = target < blocks.size() ? groups.find(target) : groups.end();
                const int inner = it != groups.end() ? it->second.levels : 1;
                levels = std::max(levels, inner + 1);
                shapes = add_shapes(shapes, it != groups.end() ? it->second.shapes : 1);
            }
            g.levels = levels;
            g.shapes = std::max(shapes, 1LL);
            g.state = 2;
            too_deep = too_deep || levels > kMaxNesting;
            stack.pop_back();
        }
    }
    if (cycle || too_deep) {
        // Every noted instance places the default BLOCK.  The count of the
        // definition it placed goes down without freeing it: the positions
        // in `blocks` stay valid, and the read ends here.
        BLOCK* const fallback = default_block();
        for (auto& [at, g] : groups) {
            for (const auto& [ins, target] : g.places) {
                BLOCK* held = resolve_block(ins->block);
                if (held == fallback) continue;
                if (held && held->refs > 0) --held->refs;
                ins->block = fallback;
                addref_block(fallback);
            }
            g.places.clear();
        }
        return cycle ? WRD_LOAD_GROUP_CYCLE : WRD_LOAD_SHORT;
    }
    for (auto& [at, g] : groups) {
        for (const auto& [ins, target] : g.places) {
            if (target >= blocks.size() || ins->block == blocks[target]) continue;
            release_block(ins->block);
            ins->block = blocks[target];
            addref_block(ins->block);
        }
        if (at < blocks.size() && blocks[at]) group_shapes[blocks[at]] = g.shapes;
    }
    return 0;
}

void Loader::report_dropped() {
    const int total = dropped + foreign_layers;
    if (total <= 0 || quiet) return;
    char text[300];
    std::snprintf(text, sizeof text, load_str(kStrDropped), total);
    warn_text(text);
}

bool user_insert(const ENODE* e) { return e->type == ET_INSERT && layer_table.IsSys(e->layer) == 0; }

// The glyphs a drawing held before a merge: the first glyph definition of
// each font and code among the first `count` definitions (as
// find_glyph_block finds it), and the arcs mark of the drawing's first
// instance of each definition (the mark a new instance of it takes).
class OldGlyphs {
public:
    explicit OldGlyphs(int count) {
        ENODE* n = block_list.first;
        for (int i = 0; n && i < block_list.no && i < count; ++i, n = n->next) {
            BLOCK* b = as_block(n);
            if ((b->flags & BLOCK_FLAG_GROUP) || b->code < 32) continue;
            glyphs_.emplace(key(b->font, b->code), b);  // the first one stays
        }
        ENODE* e = draw_list.first;
        for (int i = 0; e && i < draw_list.no; ++i, e = e->next) {
            if (e->type != ET_INSERT) continue;
            const BLOCK* b = resolve_block(as_insert(e)->block);
            if (b) first_arcs_.emplace(b, (e->flags & EF_HAS_ARCS) != 0);
        }
    }
    BLOCK* glyph(const char* font, unsigned code) const {
        if (code < 32) return nullptr;
        const auto it = glyphs_.find(key(font, code));
        return it != glyphs_.end() ? it->second : nullptr;
    }
    // False when the drawing places the glyph nowhere (only inside groups).
    bool marked_arcs(const BLOCK* b) const {
        const auto it = first_arcs_.find(b);
        return it != first_arcs_.end() && it->second;
    }

private:
    static std::string key(const char* font, unsigned code) {
        std::string k(font ? font : "", font ? strnlen(font, sizeof(BLOCK::font)) : 0);
        k.push_back('\0');
        k.append(std::to_string(code));
        return k;
    }
    std::unordered_map<std::string, BLOCK*> glyphs_;
    std::unordered_map<const BLOCK*, bool> first_arcs_;
};

// The version number of a header: the decimal digits at offset 38.
int header_version(std::string_view bytes) {
    int v = 0;
    for (size_t i = 38; i < bytes.size() && i < 46 && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        v = v * 10 + (bytes[i] - '0');
    return v;
}

}  // namespace

void renumber_groups(EHEAD* list) {
    if (!list) return;
    const size_t limit = list->no < 2400 ? 1279 : 10239;
    std::vector<uint32_t> ids;
    ENODE* e = list->first;
    for (int i = 0; e && i < list->no; ++i, e = e->next) {
        if (!user_insert(e)) continue;
        const uint32_t g = as_insert(e)->group;
        if (std::find(ids.begin(), ids.end(), g) != ids.end()) continue;
        if (ids.size() >= limit) return;
        ids.push_back(g);
    }
    std::sort(ids.begin(), ids.end());
    e = list->first;
    for (int i = 0; e && i < list->no; ++i, e = e->next) {
        if (!user_insert(e)) continue;
        INSERT* ins = as_insert(e);
        ins->group = static_cast<uint32_t>(std::lower_bound(ids.begin(), ids.end(), ins->group) - ids.begin()) + 1;
    }
    group_serial = static_cast<uint32_t>(ids.size()) + 1;
}

namespace {
bool g_detached = false;
WrdDamage g_damage;
}  // namespace

WrdDamage wrd_last_damage() { return g_damage; }

int check_wrd_header(std::string_view bytes) {
    if (bytes.size() < 48 || std::memcmp(bytes.data(), kWrdHeaderText, 4) != 0 ||
        std::memcmp(bytes.data() + 32, "FONT", 4) != 0)
        return WRD_LOAD_NOT_WRD;
    if (header_version(bytes) >= WRD_VERSION_LIMIT) return WRD_LOAD_TOO_NEW;
    return 0;
}

int read_wrd_bytes(std::string_view bytes, Dc* dc) {
    if (const int r = check_wrd_header(bytes); r != 0) return r;
    const int version = header_version(bytes);

    // The records of the drawing come from slabs rather than one by one
    // from the heap; each can still be freed alone.
    RecordBulkScope bulk;
    Loader ld(bytes);
    ld.version = version;
    ld.r.seek(WRD_HEADER_SIZE);
    ld.quiet = g_detached;
    if (!ld.quiet) undo_clear_keep_ids();
    ld.merge = drawing_has_user_entities() != 0;
    if (ld.merge) {
        renumber_groups(&draw_list);
        ld.old_blocks = block_list.no;
    }
    {
        ENODE* b = block_list.first;
        for (int i = 0; b && i < block_list.no; ++i, b = b->next) ld.blocks.push_back(as_block(b));
    }
    {
        const int zero = layer_table.Find("0");
        ld.zero_layer = zero >= 0 ? zero : layer_table.GetCurrent();
    }

    // A file that fails adds nothing: the layer table and the work frame's
    // layer it may replace come back.
    const CLayerTable layers_before = ld.merge ? CLayerTable() : layer_table;
    ENODE* const frame_before = !ld.merge && draw_list.no == 1 ? draw_list.first : nullptr;
    const uint8_t frame_layer_before = frame_before ? frame_before->layer : 0;

    EHEAD fresh;
    ehead_init(&fresh);
    // INSERTs of BLOCKs without shapes show nothing and are dropped.  The
    // list is looked through only when the read met one: a walk of a large
    // drawing's records costs as much as reading them.
    auto drop_shapeless = [&] {
        ENODE* e = ld.shapeless_inserts ? fresh.first : nullptr;
        ld.shapeless_inserts = false;
        for (int i = fresh.no; e && i > 0; --i) {
            ENODE* next = e->next;
            if (e->type == ET_INSERT) {
                BLOCK* b = resolve_block(as_insert(e)->block);
                if (b && b->members.no == 0) {
                    // Its last user goes: a later entity section must not
                    // find the freed BLOCK under its number.
                    if (b->refs <= 1) std::replace(ld.blocks.begin(), ld.blocks.end(), b, static_cast<BLOCK*>(nullptr));
                    ehead_unlink(&fresh, e);
                    free_enode(e);
                    ld.drop(8);
                }
            }
            e = next;
        }
    };
    int result = 0;
    while (result == 0) {
        const uint16_t tag = ld.r.u16();
        if (!ld.r.ok()) {
            result = WRD_LOAD_SHORT;
            break;
        }
        switch (tag) {
        case WRD_SEC_SETTINGS: result = ld.settings(); break;
        case WRD_SEC_LAYERS:
            // A layer table behind the entities would renumber their
            // layers under them: it is read past like a merged file's.
            if (ld.entities_seen) {
                const bool merge = ld.merge;
                ld.merge = true;
                result = ld.layers();
                ld.merge = merge;
                break;
            }
            result = ld.layers();
            if (result == 0 && !ld.merge && draw_list.no == 1 && draw_list.first->type == ET_PLINE &&
                as_pline(draw_list.first)->segs.no == 4) {
                const int sys = layer_table.FindSys();
                if (sys >= 0) draw_list.first->layer = static_cast<uint8_t>(sys);
            }
            break;
        case WRD_SEC_LTYPES: result = ld.ltypes(); break;
        case WRD_SEC_BLOCKS: {
            // The BLOCKs come before the entities that use them: a BLOCK
            // section behind entities would free what they point to.
            if (fresh.no > 0 || ld.entities_seen) {
                result = WRD_LOAD_SHORT;
                break;
            }
            const int rb = ld.blocks_section();
            if (rb == WRD_LOAD_NO_MEMORY) result = rb;
            // Groups nested deeper than anything can draw, or placing each
            // other round a cycle, end the load.
            if (ld.too_deep) result = WRD_LOAD_SHORT;
            if (rb == WRD_LOAD_GROUP_CYCLE) result = rb;
            // A damaged definition: the definitions behind it are lost.
            if (rb == WRD_LOAD_DAMAGED && result == 0) result = WRD_LOAD_DAMAGED;
            break;
        }
        case WRD_SEC_ENTITIES: {
            ld.entities_seen = true;
            const int re = ld.list(&fresh);
            drop_shapeless();
            result = re != 0 ? re : ld.mark(WRD_SEC_END);
            break;
        }
        case WRD_FILE_END: result = WRD_LOAD_DONE; break;
        default:
            // Each section reads its own end mark, so nothing but a
            // section's tag or the file's end stands between sections: any
            // other value is the reading out of step with a damaged file.
            result = ld.damage();
            break;
        }
        if (result == 0 && !ld.r.ok()) result = WRD_LOAD_SHORT;
        // Damage ahead of the drawing's shapes (in a table or among the
        // definitions): the shapes are looked for behind it.
        if (result == WRD_LOAD_DAMAGED && !ld.entities_seen && fresh.no == 0 && ld.entities_after_damage(&fresh))
            drop_shapeless();
    }
    // A damaged file keeps what could be read of it, and says so (the
    // shapes dropped on the way are among what was not read).  A file read
    // whole whose characters or groups name definitions it does not hold
    // is damaged too: it opens with what was read, and the lost references
    // are said as the damage.
    const bool refs_lost_only = result == WRD_LOAD_DONE && ld.lost_refs > 0;
    if (refs_lost_only) result = WRD_LOAD_DAMAGED;
    const bool damaged = result == WRD_LOAD_DAMAGED;
    if (result != WRD_LOAD_DONE && !damaged && !ld.quiet) {
        ehead_free(&fresh);
        if (!ld.merge) {
            layer_table = layers_before;
            if (frame_before) frame_before->layer = frame_layer_before;
            if (drawing_file_hooks().layers_replaced) drawing_file_hooks().layers_replaced();
        }
        if (ltype_table.GetCount() == 0) ltype_table.AddContinuous();
        return result;
    }
    if (!damaged || refs_lost_only) ld.report_dropped();
    if (ltype_table.GetCount() == 0) ltype_table.AddContinuous();

    // Draw (or measure) the new entities.  The many characters of a text at one size and angle are measured
    // from their glyph's box, worked out once.
    // The same walk stamps each (as stamp_ehead would, in the list's order)
    // and finds the largest group number: one pass over the records, each
    // touched while at hand, where separate walks of a large drawing each
    // cost as much as measuring it.  Sharing the drawing's glyphs below
    // changes no entity's stamp, type, layer or group.
    MeasureRun measuring;
    for (const auto& [b, number] : ld.kept_shapes) measuring.same_shapes(b, number);
    uint32_t g = 0;
    int stamped = 0;
    for (ENODE* e = fresh.first; e; e = e->next) {
        measuring.measure(e);
        if (dc) sel_draw_entity(e, 0, dc);
        if (!ld.quiet) {
            stamp_new(e);
            ++stamped;
        }
        if (user_insert(e)) g = std::max(g, as_insert(e)->group);
    }

    if (ld.merge && ld.old_blocks > 1) {
        // Glyphs the drawing had already are shared.  The drawing's glyphs
        // and their first instances are looked up in tables made once: a
        // search of the whole drawing for each character would make merging
        // a text-heavy file into a large drawing take time by the product.
        const OldGlyphs olds(ld.old_blocks);
        for (ENODE* e = fresh.first; e; e = e->next) {
            if (!user_insert(e)) continue;
            INSERT* ins = as_insert(e);
            BLOCK* own = resolve_block(ins->block);
            if (!own || own == default_block()) continue;
            BLOCK* old = olds.glyph(own->font, own->code);
            if (!old || old == own) continue;
            addref_block(old);
            ins->block = old;
            release_block(own);
            if (olds.marked_arcs(old))
                ins->flags |= EF_HAS_ARCS;
            else
                ins->flags &= ~static_cast<uint32_t>(EF_HAS_ARCS);
        }
    }

    if (stamped > 0) undo_record();
    if (g + 1 > 1) group_serial = g + 1;
    if (damaged)
        g_damage = refs_lost_only ? WrdDamage{ld.first_lost_at, fresh.no, ld.lost_refs}
                                  : WrdDamage{ld.damage_at, fresh.no, 0};
    ehead_splice(&draw_list, &fresh);
    if (group_serial >= 0x80000) renumber_groups(&draw_list);
    if (!ld.merge && !ld.quiet && drawing_file_hooks().layers_replaced) drawing_file_hooks().layers_replaced();
    return result;
}

int load_wrd_file(const char* path, Dc* dc) {
    std::string bytes;
    if (!path || !read_file_head(path, WRD_HEADER_SIZE, bytes)) return WRD_LOAD_CANNOT_OPEN;
    // The header is checked before the file is read: no file of another
    // kind, whatever its size, is read whole.
    if (const int r = check_wrd_header(bytes); r != 0) return r;
    bool too_large = false;
    if (!read_file_bytes_max(path, bytes, WRD_MAX_FILE_BYTES, &too_large))
        return too_large ? WRD_LOAD_NO_MEMORY : WRD_LOAD_CANNOT_OPEN;
    char text[600];
    std::snprintf(text, sizeof text, "%s %s", cmd_name, path);
    prompt(text);
    const int r = read_wrd_bytes(bytes, dc);
    set_prompt("");
    return r;
}

// --- detached drawings ----------------------------------------------------------------

namespace {

// What a detached drawing trades with the document while it is read,
// drawn or freed.
struct DocState {
    EHEAD entities{}, blocks{};
    CLayerTable layers;
    uint32_t group = 1;
    int layer = 0, color = 255, ltype = 0;
    int16_t fill = -1;
};

void swap_state(DocState& s) {
    std::swap(draw_list, s.entities);
    std::swap(block_list, s.blocks);
    std::swap(layer_table, s.layers);
    std::swap(group_serial, s.group);
    std::swap(cur_layer, s.layer);
    std::swap(cur_color, s.color);
    std::swap(cur_ltype, s.ltype);
    std::swap(cur_fill, s.fill);
}

}  // namespace

struct DetachedDrawing::State : DocState {};

DetachedDrawing::DetachedDrawing() : state_(new State) {
    ehead_init(&state_->entities);
    ehead_init(&state_->blocks);
}

DetachedDrawing::~DetachedDrawing() {
    clear();
    delete state_;
}

void DetachedDrawing::clear() {
    if (state_->entities.no == 0 && state_->blocks.no == 0) return;
    // The lists are freed as the document's: freeing an instance releases
    // its definition in block_list.
    swap_state(*state_);
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    block_list_free(&block_list);
    ehead_init(&block_list);
    swap_state(*state_);
}

int DetachedDrawing::read(std::string_view bytes) {
    clear();
    state_->layers = CLayerTable();
    layer_table_init_default(state_->layers);
    swap_state(*state_);
    init_block_list();
    g_detached = true;
    const int r = read_wrd_bytes(bytes, nullptr);
    g_detached = false;
    swap_state(*state_);
    return r;
}

void DetachedDrawing::swap_with_document() { swap_state(*state_); }
