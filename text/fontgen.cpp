#include "text/fontgen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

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

namespace {

// The stored (descrambled) index entry of a Chinese code in an open file.
bool read_dbcs_entry(int fd, unsigned code, uint8_t key, uint32_t* value) {
    const uint32_t slot = dbcs_index_slot(code);
    uint8_t entry[4];
    if (slot == 0 || !read_exactly_at(fd, entry, 4, slot)) return false;
    descramble_index_entry(entry, slot, key, font_scramble_table);
    *value = ByteReader(entry, 4).u32();
    return true;
}

// The report of a part, as a child hands it to the parent: the three
// counts, then the refused codes.
bool write_report(const std::string& path, const FontGenReport& r) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "%d %d %d\n", r.stored, r.missing, r.refused);
    for (unsigned c : r.refused_codes) std::fprintf(f, "%u\n", c);
    return std::fclose(f) == 0;
}

bool read_report(const std::string& path, FontGenReport* r) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    FontGenReport part;
    bool ok = std::fscanf(f, "%d %d %d", &part.stored, &part.missing, &part.refused) == 3;
    for (unsigned c; ok && std::fscanf(f, "%u", &c) == 1;) part.refused_codes.push_back(c);
    std::fclose(f);
    if (!ok) return false;
    r->stored += part.stored;
    r->missing += part.missing;
    r->refused += part.refused;
    r->refused_codes.insert(r->refused_codes.end(), part.refused_codes.begin(), part.refused_codes.end());
    return true;
}

// A scrambled glyph stream written at a file offset whose low byte was
// `from`, scrambled again as it is written at one whose low byte is `to`:
// every record's opcode and data bytes are scrambled from a counter that
// starts at the low byte of the stream's offset.  False when the stream is
// no sequence of records ending in the end mark.
bool rescramble_glyph_stream(std::vector<uint8_t>& s, int from, int to) {
    if (from == to) return true;
    int a = from, b = to;
    size_t i = 0;
    while (i < s.size()) {
        const int op = static_cast<uint8_t>(s[i] - font_scramble_table[a & 0xFF]);
        const int size = glyph_record_data_size(op), step = glyph_record_step(op);
        if (size < 0 || step < 0 || i + 1 + static_cast<size_t>(size) > s.size()) return false;
        s[i] = static_cast<uint8_t>(op + font_scramble_table[b & 0xFF]);
        descramble_bytes(s.data() + i + 1, a & 0xFF, font_scramble_table, size);
        scramble_bytes(s.data() + i + 1, b & 0xFF, font_scramble_table, size);
        i += 1 + static_cast<size_t>(size);
        if (op == GLYPH_END) return i == s.size();
        a = (a + step) & 0xFFFF;
        b = (b + step) & 0xFFFF;
    }
    return false;
}

// Appends the glyph streams of a part file (written for `codes`, in their
// order) to the file at fd, pointing the index slots at them.  The streams
// are scrambled again for their new offsets, so the file gets the bytes it
// would have had from one process.
bool append_part(int fd, off_t* end, const std::string& part, const std::vector<unsigned>& codes, uint8_t key) {
    const int pfd = open(part.c_str(), O_RDONLY | O_CLOEXEC);
    if (pfd < 0) return false;
    struct stat st {};
    uint8_t part_key = 0;
    bool ok = fstat(pfd, &st) == 0 && read_exactly_at(pfd, &part_key, 1, FONT_KEY_OFFSET);
    // Every stored glyph of the part with its offset; the part's glyphs lie
    // one after the other, so each ends where the next begins.
    std::vector<std::pair<uint32_t, unsigned>> glyphs;
    for (size_t i = 0; ok && i < codes.size(); ++i) {
        uint32_t at = 0;
        ok = read_dbcs_entry(pfd, codes[i], part_key, &at);
        if (ok && at != 0) glyphs.emplace_back(at, codes[i]);
    }
    std::sort(glyphs.begin(), glyphs.end());
    std::vector<uint8_t> buf;
    for (size_t i = 0; ok && i < glyphs.size(); ++i) {
        const uint32_t from = glyphs[i].first;
        const uint64_t to = i + 1 < glyphs.size() ? glyphs[i + 1].first : static_cast<uint64_t>(st.st_size);
        ok = to > from && to <= static_cast<uint64_t>(st.st_size);
        if (!ok) break;
        buf.resize(static_cast<size_t>(to - from));
        ok = read_exactly_at(pfd, buf.data(), buf.size(), from) &&
             rescramble_glyph_stream(buf, static_cast<int>(from & 0xFF), static_cast<int>(*end & 0xFF)) &&
             write_exactly_at(fd, buf.data(), buf.size(), *end) && *end + static_cast<off_t>(buf.size()) <= 0xFFFFFFFFll;
        if (!ok) break;
        const uint32_t slot = dbcs_index_slot(glyphs[i].second);
        uint8_t entry[4];
        ByteWriter(entry, 4).u32(static_cast<uint32_t>(*end));
        scramble_index_entry(entry, slot, key, font_scramble_table);
        ok = write_exactly_at(fd, entry, 4, slot);
        *end += static_cast<off_t>(buf.size());
    }
    close(pfd);
    return ok;
}

}  // namespace

int make_chinese_font_parallel(const char* path, const char* display_name, const std::string& ttf_path,
                               const std::vector<unsigned>& codes, uint32_t seed, const FontDate& date, int jobs,
                               FontGenReport* report) {
    jobs = std::clamp(jobs, 1, 64);
    if (jobs == 1 || codes.size() < 2 * static_cast<size_t>(jobs))
        return make_font_from_ttf(path, FONT_CLASS_CHINESE, display_name, ttf_path, -1, 0, codes, seed, date, report);
    if (!ttf_opens(ttf_path, -1, 0)) return -1;
    // Each child writes the glyphs of one run of codes into a part file of
    // its own beside the target; the parent then moves their streams, in
    // code order, into a new file made from the same seed and date, which
    // gives the bytes one process writing every code would.
    const std::string base = path;
    std::vector<std::vector<unsigned>> runs(static_cast<size_t>(jobs));
    for (size_t i = 0; i < codes.size(); ++i) runs[i * static_cast<size_t>(jobs) / codes.size()].push_back(codes[i]);
    std::vector<pid_t> children;
    std::fflush(nullptr);
    for (int k = 0; k < jobs; ++k) {
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string part = base + ".part" + std::to_string(k);
            FontGenReport rep;
            const int r = make_font_from_ttf(part.c_str(), FONT_CLASS_CHINESE, display_name, ttf_path, -1, 0,
                                             runs[static_cast<size_t>(k)], seed, date, &rep);
            _exit(r == 0 && write_report(part + ".rep", rep) ? 0 : 1);
        }
        if (pid < 0) break;
        children.push_back(pid);
    }
    bool ok = children.size() == static_cast<size_t>(jobs);
    for (pid_t pid : children) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    FontGenReport rep;
    ok = ok && make_empty_font(path, FONT_CLASS_CHINESE, display_name, seed, date) == 0;
    if (ok) {
        const int fd = open(path, O_RDWR | O_CLOEXEC);
        uint8_t key = 0;
        struct stat st {};
        ok = fd >= 0 && fstat(fd, &st) == 0 && read_exactly_at(fd, &key, 1, FONT_KEY_OFFSET);
        off_t end = st.st_size;
        for (int k = 0; ok && k < jobs; ++k) {
            const std::string part = base + ".part" + std::to_string(k);
            ok = read_report(part + ".rep", &rep) && append_part(fd, &end, part, runs[static_cast<size_t>(k)], key);
        }
        if (fd >= 0 && close(fd) != 0) ok = false;
        ok = ok && update_font_length(path) == 0;
    }
    for (int k = 0; k < jobs; ++k) {
        const std::string part = base + ".part" + std::to_string(k);
        std::remove(part.c_str());
        std::remove((part + ".rep").c_str());
    }
    if (!ok) return -1;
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
