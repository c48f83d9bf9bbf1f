// Glyphs of the own font files, built once from the file and kept for the
// session.
//
// Reading a drawing rebuilds every glyph definition it names from the
// installed fonts.  The shapes of a glyph depend only on the font file's
// bytes, the scramble table, the GB mode and the view scale its outlines
// are measured at; each cached glyph is handed out as a fresh copy with the
// attributes the reader would give it now (layer "*B", colour and line
// type 254, the current width and fill).  A font file is known by its
// device, inode, size and modification time, looked at once per read: a
// file changed since its glyphs were kept is read again.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/entity.h"

// One read's use of the cache: each font file's identity is taken once.
class GlyphCacheRun {
public:
    GlyphCacheRun() = default;
    GlyphCacheRun(const GlyphCacheRun&) = delete;
    GlyphCacheRun& operator=(const GlyphCacheRun&) = delete;

    // As looking the code up in the index of the own font file open on fd
    // (the double-byte index when dbcs, else the single-byte one) and,
    // when it has a glyph, read_glyph_entities_attr from there: the
    // glyph's shapes appended to the empty list out, 0 or 1 (arcs) when
    // read or when the font has no glyph for the code (out stays empty),
    // -1 when the stream is damaged (out freed, the reader's messages
    // shown).  Damaged glyphs are not kept.  shapes, when given, is set to
    // the kept glyph's number (measure_shapes_number) when out holds a copy
    // of a kept glyph's shapes, else to 0.
    int own_glyph(EHEAD* out, int fd, const std::string& path, unsigned code, bool dbcs, int scrambled,
                  uint64_t* shapes = nullptr);

private:
    struct Checked {
        bool ok = false;  // the file's identity could be taken
        // The index, a block of 4 096 bytes at a time as read from the
        // file (by the block's offset), and the index key byte (-1 before
        // it is read, -2 when it could not be).
        std::unordered_map<uint32_t, std::vector<uint8_t>> index;
        int key = -1;
    };
    // As read_dbcs_index_entry or read_sbcs_index_entry for the code whose
    // slot is given, from the run's copy of the index of the file on fd.
    uint32_t index_entry(Checked& ck, int fd, uint32_t slot, int scrambled);
    std::unordered_map<std::string, Checked> checked_;
};

// Whether the cache is used (on by default); off, every glyph is read from
// its file as before.  Tests compare both ways.
void set_glyph_cache_enabled(bool on);
bool glyph_cache_enabled();
// Forgets every kept glyph, and the boxes measured from kept glyphs.
void glyph_cache_clear();
// Glyphs kept (tests).
size_t glyph_cache_size();
