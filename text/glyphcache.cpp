#include "text/glyphcache.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/gbswitch.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/measure_run.h"
#include "core/recpool.h"
#include "core/transform.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/hookguard.h"
#include "text/fontfile.h"
#include "text/fontscramble.h"

namespace {

// Past this many records kept, the cache starts again empty: a session
// that reads many large fonts does not keep them all.
constexpr size_t kMaxKeptRecords = 150000;

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    struct timespec mtime {};
    struct timespec ctime {};
    bool operator==(const FileId& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct Glyph {
    EHEAD shapes{};
    // The shapes' number for measuring them (measure_shapes_number): one
    // for each glyph kept, never given again, so a glyph read anew (its
    // font changed) is never taken for the one it replaces.
    uint64_t number = 0;
    int result = 0;
    bool trailer_met = false;
    GlyphTrailer trailer{};
};

// What a kept glyph was read under: the file, and what else its shapes
// depend on.
struct FontKept {
    FileId id;
    int gb = 0;
    uint8_t table[256] = {};
    size_t records = 0;
    // By the view scale the outlines were measured at (its bits), then by
    // index slot, index and scramble.
    std::unordered_map<uint64_t, std::unordered_map<uint64_t, Glyph>> glyphs;
};

struct Cache {
    bool enabled = true;
    size_t records = 0;
    std::unordered_map<std::string, FontKept> fonts;
};

Cache& cache() {
    // Never destroyed: the kept records stay reachable to the end.
    static Cache* c = new Cache;
    return *c;
}

void free_glyphs(FontKept& f) {
    for (auto& [scale, at_scale] : f.glyphs) {
        (void)scale;
        for (auto& [key, g] : at_scale) {
            (void)key;
            ehead_free(&g.shapes);
        }
    }
    f.glyphs.clear();
    Cache& c = cache();
    c.records -= std::min(c.records, f.records);
    f.records = 0;
}

// Records a glyph may hold: each one stands alone but for a polyline's
// segments.
bool plain_shape(uint8_t type) { return type >= ET_LINE && type <= ET_BEZIER4; }

bool keepable(const EHEAD* list) {
    for (const ENODE* e = list->first; e; e = e->next) {
        if (plain_shape(e->type)) continue;
        if (e->type != ET_PLINE) return false;
        for (const ENODE* s = as_pline(e)->segs.first; s; s = s->next)
            if (!plain_shape(s->type)) return false;
    }
    return true;
}

size_t count_records(const EHEAD* list) {
    size_t n = 0;
    for (const ENODE* e = list->first; e; e = e->next) {
        ++n;
        if (e->type == ET_PLINE) n += static_cast<size_t>(as_pline(e)->segs.no);
    }
    return n;
}

// The slabs the kept copies are filled into, one filler a thread: the
// copies stay beyond the read, apart from its slabs, and a first read of
// many glyphs keeps tens of thousands of them.
RecordSlabFiller& kept_filler() {
    thread_local RecordSlabFiller filler;
    return filler;
}

// A byte copy of e's record, from the kept slabs when keep, else as zalloc
// gives it (the copy overwrites every byte: the block is not zero-filled
// first).
ENODE* copy_record(const ENODE* e, bool keep) {
    const int size = entity_size_table[e->type];
    void* at = keep ? kept_filler().take_unfilled(static_cast<size_t>(size)) : nullptr;
    ENODE* c = static_cast<ENODE*>(at ? at : alloc_unfilled(size));
    if (!c) return nullptr;
    // Most of a glyph's records are lines and curves: their copy is of a
    // size known here, a few wide moves, where a copy of a size known only
    // when it runs goes through the library's general copy.
    if (size == static_cast<int>(sizeof(SNODE)))
        std::memcpy(static_cast<void*>(c), e, sizeof(SNODE));
    else
        std::memcpy(static_cast<void*>(c), e, static_cast<size_t>(size));
    c->prev = c->next = nullptr;
    return c;
}

// Byte copies of the records of src appended to dst (to be kept: from the
// kept slabs); false (dst freed) when memory runs out.
bool copy_shapes(EHEAD* dst, const EHEAD* src, bool keep = false) {
    for (const ENODE* e = src->first; e; e = e->next) {
        ENODE* c = copy_record(e, keep);
        if (!c) {
            ehead_free(dst);
            return false;
        }
        if (e->type == ET_PLINE) {
            PNODE* p = as_pline(c);
            ehead_init(&p->segs);
            for (const ENODE* s = as_pline(e)->segs.first; s; s = s->next) {
                ENODE* cs = copy_record(s, keep);
                if (!cs) {
                    free_enode(p);
                    ehead_free(dst);
                    return false;
                }
                ehead_append(&p->segs, cs);
            }
        }
        ehead_append(dst, c);
    }
    return true;
}

// The attributes read_glyph_entities_attr gives every record it makes.
void stamp(EHEAD* list) {
    const int b_layer = layer_table.Find("*B");
    const uint8_t layer = static_cast<uint8_t>(b_layer >= 0 ? b_layer : 0);
    const float width = static_cast<float>(width_table.GetCurrent());
    auto one = [&](ENODE* e) {
        e->layer = layer;
        e->color = 254;
        e->ltype = 254;
        e->width = width;
    };
    for (ENODE* e = list->first; e; e = e->next) {
        one(e);
        if (e->type == ET_CIRCLE) as_circle(e)->fill = cur_fill;
        if (e->type == ET_PLINE) {
            as_pline(e)->fill = cur_fill;
            for (ENODE* s = as_pline(e)->segs.first; s; s = s->next) one(s);
        }
    }
}

// A trailer no glyph carries: whether a read met one shows by its change.
GlyphTrailer unmet_trailer() {
    GlyphTrailer t;
    for (int16_t& v : t.left) v = INT16_MIN;
    for (int16_t& v : t.right) v = INT16_MIN + 1;
    return t;
}

bool same_trailer(const GlyphTrailer& a, const GlyphTrailer& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

namespace {

constexpr uint32_t kIndexBlock = 4096;

}  // namespace

uint32_t GlyphCacheRun::index_entry(Checked& ck, int fd, uint32_t slot, int scrambled) {
    // (A slot is a multiple of four: its entry lies within one block.)
    if (fd <= 0 || slot == 0) return 0;
    const uint32_t base = slot - slot % kIndexBlock;
    auto block = ck.index.find(base);
    if (block == ck.index.end()) {
        std::vector<uint8_t> bytes(kIndexBlock);
        const long got = read_at_most(fd, bytes.data(), bytes.size(), static_cast<off_t>(base));
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        block = ck.index.emplace(base, std::move(bytes)).first;
    }
    if (block->second.size() < slot - base + 4) return 0;
    uint8_t entry[4];
    std::memcpy(entry, block->second.data() + (slot - base), 4);
    if (scrambled) {
        if (ck.key == -1) {
            uint8_t key = 0;
            ck.key = read_at_most(fd, &key, 1, FONT_KEY_OFFSET) == 1 ? key : -2;
        }
        if (ck.key < 0) return 0;
        descramble_index_entry(entry, slot, static_cast<uint8_t>(ck.key), font_scramble_table);
    }
    return ByteReader(entry, 4).u32();
}

int GlyphCacheRun::own_glyph(EHEAD* out, int fd, const std::string& path, unsigned code, bool dbcs, int scrambled,
                             uint64_t* shapes) {
    if (shapes) *shapes = 0;
    auto read_file = [&]() {
        const HookGuard<int> reading(font_fd, fd);
        const uint32_t at = dbcs ? read_dbcs_index_entry(code, scrambled) : read_sbcs_index_entry(code, scrambled);
        int r = 0;
        if (at > 0 && ::lseek(fd, static_cast<off_t>(at), SEEK_SET) >= 0) {
            r = read_glyph_entities_attr(out, scrambled);
            if (r < 0) ehead_free(out);
        }
        return r;
    };
    Cache& c = cache();
    if (!c.enabled || fd < 0 || out->no != 0) return read_file();

    // The file's identity and what the shapes depend on, once per read.
    auto seen = checked_.find(path);
    if (seen == checked_.end()) {
        Checked ck;
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            ck.ok = true;
            FileId id;
            id.dev = st.st_dev;
            id.ino = st.st_ino;
            id.size = st.st_size;
            id.mtime = st.st_mtim;
            id.ctime = st.st_ctim;
            FontKept& f = c.fonts[path];
            const int gb = gb_big5_switch.IsOn();
            if (!(f.id == id) || f.gb != gb || std::memcmp(f.table, font_scramble_table, sizeof f.table) != 0) {
                free_glyphs(f);
                f.id = id;
                f.gb = gb;
                std::memcpy(f.table, font_scramble_table, sizeof f.table);
            }
        }
        seen = checked_.emplace(path, ck).first;
    }
    if (!seen->second.ok) return read_file();

    // The index slot stands for the code (after the GB mode's mapping).
    const unsigned looked = dbcs && gb_big5_switch.IsOn() ? gb_big5_switch.GbToBig5Code(code) : code;
    const uint32_t slot = dbcs ? dbcs_index_slot(looked) : sbcs_index_slot(looked);
    const uint64_t key = (static_cast<uint64_t>(slot) << 2) | (dbcs ? 2u : 0u) | (scrambled ? 1u : 0u);
    const double scale = view_mm_per_px_x() + 0.0;
    uint64_t scale_bits = 0;
    std::memcpy(&scale_bits, &scale, sizeof scale_bits);
    FontKept& f = c.fonts[path];
    auto& at_scale = f.glyphs[scale_bits];
    auto hit = at_scale.find(key);
    if (hit != at_scale.end()) {
        if (!copy_shapes(out, &hit->second.shapes)) return read_file();
        stamp(out);
        if (shapes) *shapes = hit->second.number;
        if (hit->second.trailer_met) glyph_trailer = hit->second.trailer;
        return hit->second.result;
    }

    // Read as read_file reads it, the index from the run's copy and the
    // stream by position: a first read of a text-heavy drawing reads
    // hundreds of glyphs, each with a handful of calls into the system.
    const GlyphTrailer before = glyph_trailer;
    const GlyphTrailer unmet = unmet_trailer();
    glyph_trailer = unmet;
    int r = 0;
    if (const uint32_t at = index_entry(seen->second, fd, slot, scrambled); at > 0) {
        r = read_glyph_entities_attr_at(out, fd, static_cast<off_t>(at), scrambled);
        if (r < 0) ehead_free(out);
    }
    Glyph g;
    g.trailer_met = !same_trailer(glyph_trailer, unmet);
    if (g.trailer_met)
        g.trailer = glyph_trailer;
    else
        glyph_trailer = before;
    if (r < 0 || !keepable(out)) return r;
    const size_t n = count_records(out);
    if (c.records + n > kMaxKeptRecords) {
        // The fonts stay known; their glyphs are read again.
        for (auto& [p, kept] : c.fonts) {
            (void)p;
            free_glyphs(kept);
        }
    }
    {
        // Kept beyond the read: not from its slabs (a record the kept
        // slabs cannot give comes from the heap).
        RecordBulkPause heap;
        if (!copy_shapes(&g.shapes, out, true)) return r;
    }
    g.result = r;
    g.number = measure_shapes_number();
    // out holds the very records just copied.
    if (shapes) *shapes = g.number;
    c.records += n;
    f.records += n;
    f.glyphs[scale_bits].emplace(key, std::move(g));
    return r;
}

void set_glyph_cache_enabled(bool on) { cache().enabled = on; }

bool glyph_cache_enabled() { return cache().enabled; }

void glyph_cache_clear() {
    // The boxes measured from the kept glyphs go with them.
    measure_kept_boxes_clear();
    Cache& c = cache();
    for (auto& [path, f] : c.fonts) {
        (void)path;
        free_glyphs(f);
    }
    c.fonts.clear();
    c.records = 0;
}

size_t glyph_cache_size() {
    size_t n = 0;
    for (const auto& [path, f] : cache().fonts) {
        (void)path;
        for (const auto& [scale, at_scale] : f.glyphs) {
            (void)scale;
            n += at_scale.size();
        }
    }
    return n;
}
