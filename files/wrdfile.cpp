// The drawing file writer; the reader is in wrdread.cpp.
#include "files/wrdfile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/coord_limit.h"
#include "core/entity_ops.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "plugins/import_records.h"
#include "platform/bytes.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/reset.h"

const char kWrdHeaderText[] = "#ZEMRAK TECHNOLOGY CO., LTD     FONT V201";
const char kWrd120HeaderText[] = "#ZEMRAK TECHNOLOGY CO., LTD     FONT V120";

namespace {

constexpr int kStrCannotOpen = 2021;
constexpr int kStrWriteError = 2025;
constexpr int kStrReadError = 2026;
constexpr int kStrFormatError = 2027;
constexpr int kStrNoMemory = 2003;
constexpr int kStrErrorTitle = 2001;
constexpr int kStrShapeBudget = 2961;
constexpr int kStrGroupCycle = 2941;

double g_own_dim_scale = 1.0;
DrawingFileHooks g_hooks;
int g_left_out = 0;  // shapes the last build of a file's bytes left out

void reset_drawing_files() {
    g_hooks = DrawingFileHooks{};
    g_own_dim_scale = 1.0;
}
const bool registered_ = register_reset(&reset_drawing_files);

bool is_sys_layer(int layer) { return layer_table.IsSys(layer) != 0; }

uint16_t file_kind(uint8_t type);

bool stores_members(const BLOCK* b) { return (b->flags & BLOCK_FLAG_GROUP) || b->code < 32; }

// What one save knows: the layout it writes (the current one, or version
// 120 without widths, line types, fill indexes and dimensions) and the
// BLOCKs it writes with their numbers in the file.
struct Saver {
    // What the save knows of a BLOCK of block_list (one the map does not
    // hold is no BLOCK of the file): one look-up per INSERT finds it all.
    struct BlockInfo {
        uint32_t number = 0;  // its number in the file; 0 when not written
        int8_t shows = -1;    // a member written: 1, none: 0, not yet known: -1
        bool used = false;    // a stored INSERT reaches it
    };
    ByteWriter& w;
    const bool v120;
    std::unordered_map<const BLOCK*, BlockInfo> info;
    // The layers whose entities stay out of the file ("*SYS" and numbers
    // the layer table does not hold), by layer number: looked up once per
    // save rather than by name at every entity.
    bool sys_layer[256] = {};
    bool too_long = false;
    // Shapes left out for numbers no drawing file holds.
    int left_out = 0;

    Saver(ByteWriter& out, bool version120) : w(out), v120(version120) {
        for (int i = 0; i < 256; ++i) sys_layer[i] = is_sys_layer(i);
    }

    void pt(DPT p) {
        w.f64(p.x);
        w.f64(p.y);
    }
    // A length or count written as 0 and patched when its value is known.
    size_t hole32() {
        const size_t at = w.pos();
        w.u32(0);
        return at;
    }
    void patch32(size_t at, uint32_t v) {
        const size_t end = w.size();
        w.seek(at);
        w.u32(v);
        w.seek(end);
    }
    void patch16(size_t at, size_t v) {
        if (v > 0xFFFF) {
            // A longer section cannot be stored: its length field is 16 bits.
            too_long = true;
            return;
        }
        const size_t end = w.size();
        w.seek(at);
        w.u16(static_cast<uint16_t>(v));
        w.seek(end);
    }

    bool writes(const ENODE* e) const;
    bool keeps(const ENODE* e);
    void settings();
    void layers();
    void ltypes();
    void blocks();
    void list(const EHEAD* h);
    bool entity(const ENODE* e);
    void head(uint16_t kind, const ENODE* e);
    void pline(const PNODE* p);
    void insert(const INSERT* i);
    void dimension(const DIMENSION* d);
    void block(const BLOCK* b, uint32_t number);
};

void Saver::settings() {
    w.u16(WRD_SEC_SETTINGS);
    if (v120) {
        // Version 120 keeps no settings: the section is empty.
        w.u16(WRD_SEC_END);
        return;
    }
    w.u16(40);
    w.u16(3);
    const double dim_scale = g_hooks.dim_scale ? *g_hooks.dim_scale : g_own_dim_scale;
    const struct {
        uint16_t id;
        double v;
    } items[] = {{WRD_SET_WIDTH, width_table.GetDefault()},
                 {WRD_SET_DIM_SCALE, dim_scale},
                 {WRD_SET_LTYPE_BASE, ltype_table.GetBaseScale()}};
    for (const auto& it : items) {
        w.u16(it.id);
        w.u16(8);
        w.f64(it.v);
    }
    w.u16(WRD_SEC_END);
}

void Saver::layers() {
    w.u16(WRD_SEC_LAYERS);
    if (v120) {
        // No length field; 12-byte records without line type or width.
        const int n = layer_table.GetCount();
        w.u16(static_cast<uint16_t>(n));
        for (int i = 0; i < n; ++i) {
            const LayerRec& rec = *layer_table.GetAt(i);
            w.big5_field(rec.name, LayerFileRec::kNameBytes);
            w.u8(rec.state);
            w.u8(rec.color);
            w.u8(0);
        }
        w.u16(WRD_SEC_END);
        return;
    }
    const size_t len_at = w.pos();
    w.u16(0);
    const int n = layer_table.GetCount();
    w.u16(static_cast<uint16_t>(n));
    for (int i = 0; i < n; ++i) layer_rec_write(w, *layer_table.GetAt(i));
    w.u16(WRD_SEC_END);
    patch16(len_at, w.size() - len_at - 2);
}

void Saver::ltypes() {
    w.u16(WRD_SEC_LTYPES);
    const size_t len_at = w.pos();
    w.u16(0);
    const int n = ltype_table.GetCount();
    w.u16(static_cast<uint16_t>(n));
    for (int i = 0; i < n; ++i) {
        w.big5_field(ltype_table.GetName(i), 32);
        w.big5_field(ltype_table.GetDescription(i), 32);
        // The continuous line (fewer than two dashes) stores none.
        int d = ltype_table.GetDashCount(i);
        if (d < 2) d = 0;
        if (d > WRD_MAX_DASHES) d = WRD_MAX_DASHES;
        const double* dashes = ltype_table.GetDashes(i);
        w.u16(static_cast<uint16_t>(d));
        for (int k = 0; k < d; ++k) w.f64(dashes[k]);
    }
    w.u16(WRD_SEC_END);
    patch16(len_at, w.size() - len_at - 2);
}

// Whether an entity is written: not on a "*SYS" layer and of a kind the
// layout holds.
// Whether every number that places a shape is one the drawing holds: the
// reader drops a shape with a coordinate, radius or scale that is not
// finite or lies past kDrawingNumberMax, so written it would be lost at the
// next open without a word.
bool holdable(const ENODE* e) {
    auto ok = [](DPT p) { return drawing_number_ok(p.x) && drawing_number_ok(p.y); };
    switch (e->type) {
    case ET_POINT: return ok(as_seg(e)->sp);
    case ET_LINE: return ok(as_seg(e)->sp) && ok(as_seg(e)->ep);
    case ET_ARC_CW:
    case ET_ARC_CCW:
    case ET_BEZIER3: return ok(as_seg(e)->sp) && ok(as_seg(e)->ep) && ok(as_seg(e)->cp);
    case ET_BEZIER4: return ok(as_seg(e)->sp) && ok(as_seg(e)->ep) && ok(as_seg(e)->cp) && ok(as_seg(e)->cp2);
    case ET_CIRCLE: return ok(as_circle(e)->cp) && drawing_number_ok(as_circle(e)->rad);
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        if (!ok(p->sp) || !ok(p->ep)) return false;
        // A segment is written by its end and its control points.
        const ENODE* s = p->segs.first;
        for (int i = 0; s && i < p->segs.no; ++i, s = s->next) {
            if (!is_segment_type(s->type)) continue;
            const SNODE* g = as_seg(s);
            const bool curved = s->type == ET_ARC_CW || s->type == ET_ARC_CCW || s->type == ET_BEZIER3 ||
                                s->type == ET_BEZIER4;
            if (!ok(g->ep) || (curved && !ok(g->cp)) || (s->type == ET_BEZIER4 && !ok(g->cp2))) return false;
        }
        return true;
    }
    case ET_INSERT: {
        const INSERT* i = as_insert(e);
        return ok(DPT{i->x, i->y}) && drawing_number_ok(i->xscale) && drawing_number_ok(i->yscale);
    }
    case ET_DIMENSION: {
        for (const DPT& q : as_dim(e)->pts)
            if (!ok(q)) return false;
        return true;
    }
    default: return true;
    }
}

bool Saver::writes(const ENODE* e) const {
    return !sys_layer[e->layer] && file_kind(e->type) != 0 && !(v120 && e->type == ET_DIMENSION) && holdable(e);
}

// Whether an entity of the drawing's own list is written. A reader drops
// the drawing's INSERTs of BLOCKs without shapes, so an INSERT of a BLOCK
// that stores its members but has none written would not come back: it is
// left out as well. (Member lists keep their INSERTs whatever they show.)
bool Saver::keeps(const ENODE* e) {
    if (!writes(e)) return false;
    if (e->type != ET_INSERT) return true;
    const BLOCK* b = as_insert(e)->block;
    // One this file does not hold is written as the default BLOCK.
    if (!b || !stores_members(b)) return true;
    const auto it = info.find(b);
    if (it == info.end()) return true;
    if (it->second.shows >= 0) return it->second.shows != 0;
    bool any = false;
    const ENODE* m = b->members.first;
    for (int i = 0; m && i < b->members.no && !any; ++i, m = m->next) any = writes(m);
    it->second.shows = any ? 1 : 0;
    return any;
}

void Saver::blocks() {
    // The BLOCKs written are those the stored INSERTs reach, directly or
    // through the member lists of the group BLOCKs they reach.  The counts
    // of the drawing are not touched: the save changes nothing in memory.
    std::vector<const BLOCK*> order;
    {
        info.reserve(static_cast<size_t>(std::max(block_list.no, 0)));
        const ENODE* n = block_list.first;
        for (int i = 0; n && i < block_list.no; ++i, n = n->next) {
            if (i == 0) continue;  // the default BLOCK is never written
            if (info.emplace(as_block(n), BlockInfo{}).second) order.push_back(as_block(n));
        }
    }
    std::vector<const EHEAD*> todo{&draw_list};
    while (!todo.empty()) {
        const EHEAD* h = todo.back();
        todo.pop_back();
        const ENODE* e = h->first;
        for (int i = 0; e && i < h->no; ++i, e = e->next) {
            if (e->type != ET_INSERT || !(h == &draw_list ? keeps(e) : writes(e))) continue;
            const BLOCK* b = as_insert(e)->block;
            const auto it = info.find(b);
            if (it == info.end() || it->second.used) continue;
            it->second.used = true;
            if (stores_members(b)) todo.push_back(&b->members);
        }
    }
    uint32_t next_number = 2;
    for (const BLOCK* b : order) {
        BlockInfo& bi = info[b];
        if (bi.used) bi.number = next_number++;
    }

    w.u16(WRD_SEC_BLOCKS);
    const size_t count_at = hole32();
    uint32_t written = 0;
    for (const BLOCK* b : order) {
        const uint32_t number = info[b].number;
        if (!number) continue;
        block(b, number);
        ++written;
    }
    w.u16(WRD_SEC_END);
    if (written > 0) patch32(count_at, written);
}

void Saver::block(const BLOCK* b, uint32_t number) {
    w.u16(WRD_BLOCK_KIND);
    w.u8(b->layer);
    w.u8(b->color);
    w.u8(v120 ? 0 : b->ltype);
    w.u8((b->flags & BLOCK_FLAG_GROUP) ? 1 : 0);
    w.zeros(3);
    w.zeros(16);
    w.u32(number);
    w.u16(b->code);
    w.padded(std::string_view(b->font, strnlen(b->font, sizeof b->font)), WRD_FONT_NAME_BYTES);
    w.u32(0);
    if (stores_members(b)) list(&b->members);
    w.u16(WRD_BLOCK_END);
}

void Saver::list(const EHEAD* h) {
    w.u16(WRD_LIST_BEGIN);
    const size_t count_at = hole32();
    uint32_t n = 0;
    const ENODE* e = h->first;
    for (int i = 0; e && i < h->no; ++i, e = e->next) {
        if (!(h == &draw_list ? keeps(e) : writes(e))) {
            if (!sys_layer[e->layer] && file_kind(e->type) != 0 && !holdable(e)) ++left_out;
            continue;
        }
        if (entity(e)) ++n;
    }
    w.u16(WRD_LIST_END);
    patch32(count_at, n);
}

// The kind of an entity in the file; 0 for a type no file holds.
uint16_t file_kind(uint8_t type) {
    switch (type) {
    case ET_LINE: return 1;
    case ET_ARC_CW: return 2;
    case ET_ARC_CCW: return 3;
    case ET_CIRCLE: return 4;
    case ET_POINT: return 5;
    case ET_BEZIER3: return 6;
    case ET_PLINE: return 7;
    case ET_INSERT: return 8;
    case ET_BEZIER4: return 9;
    case ET_DIMENSION: return 10;
    default: return 0;
    }
}

void Saver::head(uint16_t kind, const ENODE* e) {
    w.u16(kind);
    w.u8(e->layer);
    w.u8(e->color);
    if (v120) {
        w.u8(0);  // neither line type nor width
        return;
    }
    w.u8(e->ltype);
    w.f32(e->width);
}

bool Saver::entity(const ENODE* e) {
    const uint16_t kind = file_kind(e->type);
    if (!kind || (v120 && e->type == ET_DIMENSION)) return false;
    head(kind, e);
    const SNODE* s = as_seg(e);
    switch (e->type) {
    case ET_LINE:
        pt(s->sp);
        pt(s->ep);
        break;
    case ET_ARC_CW:
    case ET_ARC_CCW:
    case ET_BEZIER3:
        pt(s->sp);
        pt(s->ep);
        pt(s->cp);
        break;
    case ET_POINT:
        pt(s->sp);
        break;
    case ET_BEZIER4:
        pt(s->sp);
        pt(s->ep);
        pt(s->cp);
        pt(s->cp2);
        break;
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        w.u8(static_cast<uint8_t>(c->flags & EF_NODE_KIND_MASK));
        w.u8(0);
        if (!v120) w.i16(c->fill);
        pt(c->cp);
        w.f64(c->rad);
        break;
    }
    case ET_PLINE: pline(as_pline(e)); break;
    case ET_INSERT: insert(as_insert(e)); break;
    case ET_DIMENSION: dimension(as_dim(e)); break;
    default: break;
    }
    return true;
}

void Saver::pline(const PNODE* p) {
    // A segment is stored with the kind of the entity it would be alone.
    auto seg_kind = [](uint8_t t) -> uint16_t { return is_segment_type(t) ? file_kind(t) : 0; };
    uint32_t count = 0;
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next)
        if (seg_kind(s->type)) ++count;
    w.u32(count);
    pt(p->sp);
    pt(p->ep);
    w.u8((p->flags & EF_CLOSED) ? 1 : 0);
    w.u8(static_cast<uint8_t>(p->flags & EF_NODE_KIND_MASK));
    w.u8((p->flags & EF_HAS_ARCS) ? 1 : 0);
    w.u8(0);
    if (!v120) w.i16(p->fill);
    for (float v : p->box) w.f32(v);
    s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) {
        const uint16_t kind = seg_kind(s->type);
        if (!kind) continue;
        const SNODE* g = as_seg(s);
        uint8_t flag = 0;
        if (kind == 1) flag = static_cast<uint8_t>(((s->flags & 0x100) ? 1 : 0) | ((s->flags & 0x200) ? 2 : 0));
        if (kind == 9) flag = static_cast<uint8_t>(s->flags & EF_NODE_KIND_MASK);
        w.u16(kind);
        w.u8(flag);
        w.u8(0);
        pt(g->ep);
        if (kind == 2 || kind == 3 || kind == 6 || kind == 9) pt(g->cp);
        if (kind == 9) pt(g->cp2);
    }
    w.u16(WRD_PLINE_END);
}

void Saver::insert(const INSERT* i) {
    w.u8((i->flags & EF_DISTORTED) ? 1 : 0);
    w.u8((i->flags & EF_HAS_ARCS) ? 1 : 0);
    // Version 120 keeps no winding and no fill index.
    w.u8(v120 ? 0 : static_cast<uint8_t>((i->flags & EF_WINDING_MASK) >> 8));
    w.u8(0);
    if (!v120) w.i16(i->fill);
    w.f64(i->x);
    w.f64(i->y);
    // 1 names the default BLOCK, and stands for any BLOCK this file does not hold.
    const auto it = info.find(i->block);
    w.u32(it != info.end() && it->second.number ? it->second.number : 1);
    w.u32(i->group);
    w.u16(i->code);
    w.f32(i->xscale);
    w.f32(i->yscale);
    w.f32(i->slant);
    w.f32(i->angle);
    for (float v : i->box) w.f32(v);
}

void Saver::dimension(const DIMENSION* d) {
    const size_t len = d->text ? std::min<size_t>(std::strlen(d->text), 255) : 0;
    w.u8(static_cast<uint8_t>((d->flags & EF_DIM_KIND_MASK) >> EF_DIM_KIND_SHIFT));
    w.u8(static_cast<uint8_t>((d->flags >> 8) & 0x0F));
    w.u8(0);
    w.u8(static_cast<uint8_t>(len));
    w.zeros(4);
    for (const DPT& p : d->pts) pt(p);
    w.zeros(32);
    w.zeros(16);
    w.u32(0);
    if (len) w.bytes(d->text, len);
}

}  // namespace

DrawingFileHooks& drawing_file_hooks() { return g_hooks; }

void make_header_stamp(long long t, uint8_t out[WRD_STAMP_SIZE]) {
    std::memset(out, 0, WRD_STAMP_SIZE);
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    const int year = tm.tm_year + 1900;
    const uint16_t date = static_cast<uint16_t>(((std::max(year, 1980) - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    const uint16_t time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    const uint32_t secs = static_cast<uint32_t>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
    // The value is scrambled with bytes of a small generator seeded from the
    // time of day.
    uint32_t seed = secs * 2654435761u + 1;
    uint32_t value = (static_cast<uint32_t>(date) << 16) | time;
    uint8_t v[4];
    for (int k = 0; k < 4; ++k) {
        seed = seed * 1103515245u + 12345u;
        v[k] = static_cast<uint8_t>((value >> (8 * k)) + (seed >> 16));
    }
    ByteWriter w(out, WRD_STAMP_SIZE);
    w.u8(1);
    w.u8(16);
    w.u16(date);
    w.u16(time);
    w.bytes(v, 4);
    w.u16(static_cast<uint16_t>(year));
    w.u16(static_cast<uint16_t>(secs / 2));
    w.zeros(2);
}

namespace {

// The bytes of a save are written into one buffer sized up front and kept
// for the next save.  Grown by doubling from nothing, the buffer of a large
// drawing was copied and cleared over again at every doubling, and under
// the C library's own allocator settings each larger buffer was a fresh
// mapping whose every page faulted: saving a 100k-entity drawing took
// longer than opening it.  The first save sizes the buffer from the
// drawing's entities; later saves of the session find it ready.  A buffer
// beyond kSaveRoomKept is given back after its save.
constexpr size_t kSaveRoomKept = 64u << 20;
// Bytes an entity takes in the file, about: a line 39, a glyph's INSERT
// some 60, a polyline more by its segments.
constexpr size_t kSaveBytesPerEntity = 80;

std::vector<uint8_t>& save_room() {
    thread_local std::vector<uint8_t> room;
    return room;
}

size_t save_size_guess() {
    size_t entities = static_cast<size_t>(std::max(draw_list.no, 0));
    const ENODE* b = block_list.first;
    for (int i = 0; b && i < block_list.no; ++i, b = b->next)
        entities += static_cast<size_t>(std::max(as_block(b)->members.no, 0)) + 1;
    return 64 * 1024 + entities * kSaveBytesPerEntity;
}

int build_bytes(std::string& out, bool v120) {
    std::vector<uint8_t>& room = save_room();
    const size_t guess = save_size_guess();
    if (room.size() < guess) room = std::vector<uint8_t>(std::min(guess, kSaveRoomKept));
    ByteWriter w(std::move(room));
    // The buffer goes back for the next save however this one ends.
    struct GiveBack {
        ByteWriter& w;
        std::vector<uint8_t>& room;
        ~GiveBack() {
            room = w.release_room();
            if (room.size() > kSaveRoomKept) room = std::vector<uint8_t>();
        }
    } give_back{w, room};
    Saver s(w, v120);
    uint8_t header[WRD_HEADER_SIZE] = {};
    if (v120) {
        // The text alone: no stamp, no section offsets.
        std::memcpy(header, kWrd120HeaderText, sizeof kWrd120HeaderText);
    } else {
        std::memcpy(header, kWrdHeaderText, sizeof kWrdHeaderText);
        make_header_stamp(static_cast<long long>(std::time(nullptr)), header + WRD_STAMP_OFFSET);
    }
    w.bytes(header, sizeof header);
    s.settings();
    s.layers();
    if (!v120) s.ltypes();
    s.blocks();
    w.u16(WRD_SEC_ENTITIES);
    s.list(&draw_list);
    w.u16(WRD_SEC_END);
    w.u16(WRD_FILE_END);
    g_left_out = s.left_out;
    if (s.too_long || !w.ok()) return WRD_SAVE_WRITE_ERROR;
    const std::span<const uint8_t> bytes = w.data();
    out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return 0;
}

// The save of either layout: the prompt, the bytes, the file written
// through a temporary file in its folder.
int save_file(const char* path, bool v120) {
    if (!path || !*path) return -1;
    char text[600];
    std::snprintf(text, sizeof text, "%s %s", cmd_name, path);
    prompt(text);
    std::string bytes;
    int r = build_bytes(bytes, v120);
    if (r != 0)
        file_error(kStrWriteError, path);
    else
        r = write_drawing_file(path, bytes, WRD_SAVE_WRITE_ERROR);
    set_prompt("");
    if (r == 0) report_wrd_left_out(path);
    return r;
}

}  // namespace

int build_wrd_bytes(std::string& out) { return build_bytes(out, false); }

int wrd_left_out() { return g_left_out; }

void report_wrd_left_out(const char* path) {
    if (g_left_out <= 0) return;
    // Everything else is in the file; the shapes left out stay in the
    // drawing, where the operator can still see and mend them.
    const std::string text = utf8_to_big5("檔案 \"") + path_text(path ? path : "") +
                             utf8_to_big5("\" 已存檔,但有 " + std::to_string(g_left_out) +
                                          " 個圖形的座標不是有效的數字或超出圖面範圍,沒有存入檔案");
    warn_text(text.c_str());
}
int build_wrd120_bytes(std::string& out) { return build_bytes(out, true); }

int write_drawing_file(const char* path, const std::string& data, int write_error) {
    const std::string p = path ? path : "";
    const bool ok = !p.empty() && (g_hooks.write_file ? g_hooks.write_file(p, data) : atomic_write_file(p, data));
    if (ok) return 0;
    // A folder that takes no new file, or a file protected from writing:
    // the file cannot be opened for writing at all.
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path parent = fs::path(p).parent_path();
    if (parent.empty()) parent = ".";
    if (p.empty() || !fs::is_directory(parent, ec) || ::access(parent.c_str(), W_OK) != 0 || is_write_protected(p)) {
        file_error(kStrCannotOpen, path ? path : "");
        return -1;
    }
    file_error(kStrWriteError, path);
    return write_error;
}

int save_wrd_file(const char* path) { return save_file(path, false); }
int save_wrd120_file(const char* path) { return save_file(path, true); }

void report_wrd_load_error(const char* path, int result) {
    const char* p = path ? path : "";
    switch (result) {
    case WRD_LOAD_CANNOT_OPEN: file_error(kStrCannotOpen, p); break;
    case WRD_LOAD_SHORT: file_error(kStrReadError, p); break;
    case WRD_LOAD_NO_MEMORY:
        // A file refused from its size says so, and which file.
        if (file_larger_than(p, WRD_MAX_FILE_BYTES))
            file_too_large_error(p, WRD_MAX_FILE_BYTES);
        else
            error_id(kStrNoMemory);
        break;
    case WRD_LOAD_NOT_WRD:
    case WRD_LOAD_TOO_NEW: file_error(kStrFormatError, p); break;
    case WRD_LOAD_TOO_MANY: {
        // The import's message of its shape budget, and the file.
        char text[300];
        std::snprintf(text, sizeof text, load_str(kStrShapeBudget), static_cast<int>(IMPORT_ENTITY_BUDGET));
        const std::string shown = std::string(text) + " \"" + path_text(p) + "\"";
        msg_box_beep(load_str(kStrErrorTitle), shown.c_str());
        break;
    }
    case WRD_LOAD_GROUP_CYCLE: file_error(kStrGroupCycle, p); break;
    case WRD_LOAD_DAMAGED: {
        // What was read stays in the drawing: the operator is told the file
        // is damaged and how much of it he has.
        const WrdDamage d = wrd_last_damage();
        // Damage that is only characters or groups naming definitions the
        // file does not hold says how many lost their shapes.
        const std::string lost = d.lost_refs > 0 ? " 個圖形," + std::to_string(d.lost_refs) +
                                                       " 個字元或群組所用的定義不在檔案內,它們的圖形沒有讀出"
                                                 : " 個圖形,損壞的部分沒有讀出";
        const std::string text = utf8_to_big5("檔案 \"") + path_text(p) +
                                 utf8_to_big5("\" 已損壞:讀出了 " + std::to_string(d.shapes) + lost);
        warn_text(text.c_str());
        break;
    }
    default: break;
    }
}
