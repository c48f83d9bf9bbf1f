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
#include "text/glyphstore.h"
#include "text/hershey.h"
#include "platform/files.h"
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

int store_cell_glyph(EHEAD* ents, const char* path, int font_class, unsigned code, int single_line) {
    GlyphStoreRequest req;
    req.path = path;
    req.font_class = font_class;
    req.code = code;
    req.single_line = single_line;
    req.scrambled = 1;
    // The generator writes into a private file that is moved into place
    // only when complete.
    req.sync = false;
    int written = 0;
    const int r = with_cell_drawing(ents, [&] {
        if (!has_selected(&draw_list)) return 0;  // never clears
        const int s = store_drawing_glyph(req, nullptr);
        written = s == 0 ? 1 : s == GLYPH_STORE_NOTHING ? 0 : -1;
        return written;
    });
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

int make_single_line_font(const char* path, const char* display_name, const std::string& hershey_path,
                          const std::string& ttf_path, const std::vector<unsigned>& codes, uint32_t seed,
                          const FontDate& date, FontGenReport* report) {
    FontGenReport rep;
    std::string text;
    std::vector<HersheyGlyph> glyphs;
    if (!read_file_bytes(hershey_path, text) || !parse_hershey(text, &glyphs) || glyphs.size() <= 'H' - 32u)
        return -1;
    // The capital height and base line of the outline font's 'H', in cells.
    double ref_x0 = 0, ref_y0 = 0, ref_x1 = 0, ref_y1 = 0;
    {
        EHEAD ref;
        ehead_init(&ref);
        const bool loaded = ttf_opens(ttf_path, -1, 0) && load_ttf_glyph(&ref, ttf_path, 'H', -1, 0, 1) > 0;
        for (ENODE* e = ref.first; e; e = e->next) {
            measure_entity(e);
            e->flags |= EF_SELECTED;
        }
        const bool measured = loaded && ext_of_selected(&ref, &ref_x0, &ref_y0, &ref_x1, &ref_y1) > 0;
        ehead_free(&ref);
        if (!measured || ref_y1 <= ref_y0) return -1;
    }
    const HersheyGlyph& h = glyphs['H' - 32];
    int top = 1 << 20, bottom = -(1 << 20);
    for (const auto& run : h.strokes)
        for (const HersheyPoint& p : run) {
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
    if (bottom <= top) return -1;
    const double scale = (ref_y1 - ref_y0) / (bottom - top);
    if (make_empty_font(path, FONT_CLASS_ENGLISH, display_name, seed, date) != 0) return -1;
    for (unsigned code : codes) {
        if (code < 32 || code - 32 >= glyphs.size() || glyphs[code - 32].strokes.empty()) {
            ++rep.missing;
            continue;
        }
        const HersheyGlyph& g = glyphs[code - 32];
        EHEAD ents;
        ehead_init(&ents);
        auto cell = [&](HersheyPoint p) {
            return DPT{(p.x - g.left) * scale, ref_y0 + (bottom - p.y) * scale};
        };
        for (const auto& run : g.strokes) {
            if (run.size() == 1) {
                new_point(&ents, cell(run[0]));
                continue;
            }
            PNODE* pl = new_pline_at(&ents, cell(run[0]));
            for (size_t i = 1; pl && i < run.size(); ++i) CREAT_SET_PLINE(pl, cell(run[i]));
        }
        const int r = store_cell_glyph(&ents, path, FONT_CLASS_ENGLISH, code, 1);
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
