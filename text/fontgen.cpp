#include "text/fontgen.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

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
        // The island tree and the extents read the boxes of the shapes.
        measure_entity(e);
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
    const bool symbol = font_class == FONT_CLASS_SYMBOL;
    if (symbol && (code < 1 || code > 256)) {
        ::close(fd);
        return -1;
    }
    const uint32_t slot = font_class == FONT_CLASS_CHINESE ? dbcs_index_slot(code)
                          : symbol                         ? sbcs_index_slot(code - 1)
                                                           : sbcs_index_slot(code);
    const int saved_fd = font_fd;
    font_fd = fd;
    uint32_t offset = 0;
    const int kind = font_class == FONT_CLASS_ENGLISH ? GLYPH_KIND_ENGLISH : symbol ? 2 : 0;
    int16_t box[4] = {};
    int r = with_cell_drawing(ents, [&] {
        double x0, y0, x1, y1;
        if (symbol && ext_of_selected(&draw_list, &x0, &y0, &x1, &y1) > 0) {
            const long v[4] = {glyph_cell_value_x(x0), glyph_cell_value_y(y0), glyph_cell_value_x(x1),
                               glyph_cell_value_y(y1)};
            for (int i = 0; i < 4; ++i) box[i] = static_cast<int16_t>(std::clamp(v[i], -32768L, 32767L));
        }
        return write_drawing_glyph(1, kind, symbol ? 0 : code, &offset);
    });
    font_fd = saved_fd;
    if (r > 0) {
        // The index entry after the whole glyph is written.
        uint8_t entry[4];
        ByteWriter w(entry, sizeof entry);
        w.u32(offset);
        scramble_index_entry(entry, slot, key, font_scramble_table);
        if (!key_read || slot == 0 || ::pwrite(fd, entry, 4, slot) != 4) r = -1;
        if (r > 0 && symbol && update_symbol_box(fd, static_cast<int>(code), box, 1) != 0) r = -1;
    }
    ::close(fd);
    if (r > 0) {
        update_font_length(path);
        return 1;
    }
    return r;
}

namespace {

// A new file of the class with the header made from the seed and date.
int make_empty_font(const char* path, int font_class, const char* display_name, uint32_t seed,
                    const FontDate& date) {
    FontRandom rnd(seed);
    uint8_t header[FONT_HEADER_SIZE];
    build_font_header(header, font_class, path, display_name, rnd, date);
    return font_class == FONT_CLASS_CHINESE  ? write_chinese_font_file(path, header, rnd)
           : font_class == FONT_CLASS_SYMBOL ? write_symbol_font_file(path, header)
                                             : write_english_font_file(path, header, rnd);
}

bool ttf_opens(const std::string& ttf_path, int face_index, int dir_offset) {
    TtfReader probe = face_index >= 0 ? TtfReader(face_index, static_cast<uint32_t>(dir_offset)) : TtfReader();
    return probe.Open(ttf_path) == 0;
}

}  // namespace

int make_font_from_ttf(const char* path, int font_class, const char* display_name, const std::string& ttf_path,
                       int face_index, int dir_offset, const std::vector<unsigned>& codes, uint32_t seed,
                       const FontDate& date, FontGenReport* report) {
    FontGenReport rep;
    if (!ttf_opens(ttf_path, face_index, dir_offset)) return -1;
    if (make_empty_font(path, font_class, display_name, seed, date) != 0) return -1;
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
        if (r > 0) {
            ++rep.stored;
        } else {
            ++rep.refused;
            rep.refused_codes.push_back(code);
        }
    }
    if (report) *report = rep;
    return 0;
}

int make_symbol_font_from_ttf(const char* path, const char* display_name, const std::string& ttf_path,
                              int face_index, int dir_offset, const std::vector<uint32_t>& code_points, int count,
                              uint32_t seed, const FontDate& date, FontGenReport* report) {
    FontGenReport rep;
    if (!ttf_opens(ttf_path, face_index, dir_offset)) return -1;
    if (make_empty_font(path, FONT_CLASS_SYMBOL, display_name, seed, date) != 0) return -1;
    count = std::clamp(count, 0, 256);
    for (uint32_t cp : code_points) {
        if (rep.stored >= count) break;
        EHEAD ents;
        ehead_init(&ents);
        if (load_ttf_unicode_glyph(&ents, ttf_path, cp, face_index, dir_offset, 1) <= 0 || ents.no == 0) {
            ehead_free(&ents);
            ++rep.missing;
            continue;
        }
        const int r = store_cell_glyph(&ents, path, FONT_CLASS_SYMBOL, static_cast<unsigned>(rep.stored + 1));
        ehead_free(&ents);
        if (r > 0) {
            ++rep.stored;
        } else {
            ++rep.refused;
            rep.refused_codes.push_back(cp);
        }
    }
    if (report) *report = rep;
    return 0;
}
