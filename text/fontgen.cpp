#include "text/fontgen.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/entity.h"
#include "core/transform.h"
#include "platform/bytes.h"
#include "text/fontfile.h"
#include "text/fontscramble.h"
#include "text/glyphprofile.h"
#include "text/layout.h"
#include "text/ttfreader.h"

namespace {

// Puts the entities (cell units) into an empty draw_list, scaled into the
// glyph cell and selected, runs fn, and gives the drawing back.
template <class Fn>
int with_cell_drawing(EHEAD* ents, Fn fn) {
    EHEAD saved = draw_list;
    ehead_init(&draw_list);
    XFORM x;
    xform_identity(&x);
    x.a = glyph_cell_width;
    x.d = glyph_cell_height;
    x.e = glyph_cell_origin_x;
    x.f = glyph_cell_origin_y;
    while (ENODE* e = ents->first) {
        ehead_unlink(ents, e);
        xform_enode(e, &x, 0);
        e->flags |= EF_SELECTED;
        ehead_append(&draw_list, e);
    }
    const int r = fn();
    ehead_free(&draw_list);
    draw_list = saved;
    return r;
}

}  // namespace

int store_cell_glyph(EHEAD* ents, const char* path, int font_class, unsigned code) {
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    uint8_t key = 0;
    const bool key_read = ::pread(fd, &key, 1, FONT_KEY_OFFSET) == 1;
    const uint32_t slot = font_class == FONT_CLASS_CHINESE ? dbcs_index_slot(code) : sbcs_index_slot(code);
    const int saved_fd = font_fd;
    font_fd = fd;
    uint32_t offset = 0;
    const int kind = font_class == FONT_CLASS_ENGLISH ? GLYPH_KIND_ENGLISH : 0;
    int r = with_cell_drawing(ents, [&] { return write_drawing_glyph(1, kind, code, &offset); });
    font_fd = saved_fd;
    if (r > 0) {
        // The index entry after the whole glyph is written.
        uint8_t entry[4];
        ByteWriter w(entry, sizeof entry);
        w.u32(offset);
        scramble_index_entry(entry, slot, key, font_scramble_table);
        if (!key_read || slot == 0 || ::pwrite(fd, entry, 4, slot) != 4) r = -1;
    }
    ::close(fd);
    if (r > 0) {
        update_font_length(path);
        return 1;
    }
    return r;
}

int make_font_from_ttf(const char* path, int font_class, const char* display_name, const std::string& ttf_path,
                       int face_index, int dir_offset, const std::vector<unsigned>& codes, uint32_t seed,
                       const FontDate& date, FontGenReport* report) {
    FontGenReport rep;
    {
        TtfReader probe = face_index >= 0 ? TtfReader(face_index, static_cast<uint32_t>(dir_offset)) : TtfReader();
        if (probe.Open(ttf_path) != 0) return -1;
    }
    FontRandom rnd(seed);
    uint8_t header[FONT_HEADER_SIZE];
    build_font_header(header, font_class, path, display_name, rnd, date);
    const int made = font_class == FONT_CLASS_CHINESE  ? write_chinese_font_file(path, header, rnd)
                     : font_class == FONT_CLASS_SYMBOL ? write_symbol_font_file(path, header)
                                                       : write_english_font_file(path, header, rnd);
    if (made != 0) return -1;
    for (unsigned code : codes) {
        EHEAD ents;
        ehead_init(&ents);
        if (load_ttf_glyph(&ents, ttf_path, code, face_index, dir_offset, 1) <= 0 || ents.no == 0) {
            ehead_free(&ents);
            ++rep.missing;
            continue;
        }
        const int r = store_cell_glyph(&ents, path, font_class, code);
        ehead_free(&ents);
        if (r > 0)
            ++rep.stored;
        else
            ++rep.refused;
    }
    if (report) *report = rep;
    return 0;
}
