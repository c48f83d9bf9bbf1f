// TrueType reader: reads a .TTF file, or one face of a .TTC collection,
// straight from disk: the face name and the font class (Chinese, English or
// symbol), the character map, the outlines of single glyphs, glyph boxes and
// format-0 kerning pairs.
//
// Every table is read through the bounded byte reader (big-endian), and
// every offset and count is checked against the table and the file, so a
// truncated or garbled font gives an error code and never a read past the
// end.  Composite glyphs are outlined by FreeType (the system's text path).
//
// Codes are the system's character codes: single bytes below 0x80, two-byte
// codes (lead byte high) in the ANSI code page, which is 950 (Big5), or 936
// (GB2312) in GB mode.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using TtfPointFn = std::function<void(double x, double y)>;
// A cubic Bezier from the current point: first control, second control, end.
using TtfCurveFn = std::function<void(double x1, double y1, double x2, double y2, double x3, double y3)>;

// The character map the reader chose, and the font class it gives.
struct TtfCmapChoice {
    uint16_t platform = 0;
    uint16_t encoding = 0;
    uint32_t offset = 0;  // of the subtable, from the start of the cmap table
    uint16_t format = 0;
    uint16_t language = 0;  // of the name record that decided
    uint16_t font_class = 0;  // 0 English, 1 Chinese, 2 symbol
};

// Results of DrawGlyph.
enum TtfDrawResult {
    TTF_DRAWN = 1,
    TTF_EMPTY = 0,
    TTF_NOT_OPEN = -1,
    TTF_OUT_OF_BOUNDS = -2,  // more than four points far outside the font box
    TTF_NO_MEMORY = -3,
    TTF_BAD_GLYPH = -4,      // the glyph's record lies outside its table or is cut short
    TTF_BAD_INDEX = -5,      // glyph index at or above the glyph count
    TTF_NO_PATH = -10,       // the composite glyph could not be outlined
};

class TtfReader {
public:
    // A reader of a plain font file.
    TtfReader();
    // A reader of one face of a collection: the face index and the byte
    // offset of the face's table directory.
    TtfReader(int face_index, uint32_t dir_offset);
    ~TtfReader();
    TtfReader(const TtfReader&) = delete;
    TtfReader& operator=(const TtfReader&) = delete;

    // Stores the path, opens, and on success keeps the three callbacks.
    int OpenWithCallbacks(const std::string& path, TtfPointFn move_to, TtfPointFn line_to, TtfCurveFn curve_to);
    // Opens the font: face name and character map, table directory, head,
    // maxp, the chosen cmap subtable and the kerning pairs.  0; -2 when the
    // file cannot be opened; -3 when a table is bad or missing (cmap, head,
    // maxp, loca and glyf must exist) or no character map was chosen.
    int Open(const std::string& path);
    // Closes the file (the tables stay loaded); 1 when one was open.
    int Close();

    // Output units per em: x scale = width / em, y scale = height / em.
    void SetSize(double width, double height);

    // Glyph index of a character code; 0 = none.
    unsigned GlyphIndex(unsigned code);
    // Glyph index of a Unicode code point of the Basic Multilingual Plane
    // (no code page conversion); 0 when the font's character map is not a
    // Unicode map or lacks the character.
    unsigned UnicodeGlyphIndex(uint32_t code_point);
    // Emits the outline of a character through the callbacks (see
    // TtfDrawResult).
    int DrawGlyph(unsigned code);
    // The same for a glyph index.
    int DrawGlyphIndex(unsigned glyph);
    // The glyph header box times the scales; 1 when the glyph has contours,
    // 0 for no file, no glyph or an empty glyph.  Null pointers are skipped.
    int GlyphBox(unsigned code, double* x_min, double* y_min, double* x_max, double* y_max);

    int HasKerning() const;
    // The kerning of a pair of codes in em units; 0 when not listed.
    double GetKerning(unsigned left, unsigned right);

    // Opens the file itself, reads the face name into buf (zero-ended, at
    // most size - 1 bytes, in the ANSI code page) and picks the character
    // map.  Returns the font class (0, 1, 2); -1 when the file cannot be
    // opened or no candidate name matches a character map; -3 for a bad
    // table directory or name table.
    int ReadFaceName(const std::string& path, char* buf, int size, TtfCmapChoice* choice);
    int ReadFaceName(const std::string& path, std::string* name, TtfCmapChoice* choice = nullptr);

    // What Open read.
    const std::string& FaceName() const { return face_name_; }
    const TtfCmapChoice& Choice() const { return choice_; }
    int FontClass() const { return opened_ ? choice_.font_class : -1; }
    int UnitsPerEm() const { return em_; }
    int GlyphCount() const { return glyph_count_; }
    int IsOpen() const { return opened_; }
    int LastResult() const { return last_result_; }

    struct Pair {
        uint32_t key;
        int16_t value;
    };

private:
    struct Table {
        uint32_t offset = 0;
        uint32_t length = 0;
        bool present = false;
    };
    struct FileBytes;

    void free_tables();
    int read_directory(FileBytes& f);
    int load_cmap(FileBytes& f);
    void load_kern(FileBytes& f);
    unsigned map_code(unsigned code);
    int find_cmap(FileBytes& f, uint16_t platform, uint16_t encoding, uint32_t* offset);
    int glyph_range(unsigned glyph, uint32_t* start, uint32_t* end);
    int draw_simple(const std::vector<uint8_t>& data);
    int draw_composite(unsigned glyph);
    void emit_line(double x, double y);
    void emit_curve(double x1, double y1, double x2, double y2, double x3, double y3);

    std::string path_;
    std::unique_ptr<FileBytes> file_;  // the open font, closed when it goes
    std::string face_name_;
    double x_scale_ = 1.0 / 1024, y_scale_ = 1.0 / 1024;
    double out_height_ = 1.0, out_width_ = 1.0;
    int opened_ = 0;
    TtfCmapChoice choice_;

    // The chosen subtable.
    std::vector<uint8_t> fmt0_;
    std::vector<uint16_t> sub_keys_;  // format 2, already divided by 8
    struct SubHeader {
        uint16_t first, count;
        int16_t delta;
        int32_t range;  // byte offset into the glyph index array
    };
    std::vector<SubHeader> sub_headers_;
    std::vector<uint16_t> end_codes_, start_codes_, deltas_, range_offsets_;  // format 4
    uint16_t first_code_ = 0;                                               // format 6
    std::vector<uint16_t> glyph_ids_;  // glyph index array (formats 2, 4, 6)

    Table cmap_, loca_, glyf_, head_, maxp_, name_, kern_;
    std::vector<Pair> pairs_;
    int em_ = 1024;
    bool em_defaulted_ = false;
    int32_t bound_min_x_ = 0, bound_min_y_ = 0, bound_max_x_ = 0, bound_max_y_ = 0;
    int outside_allowed_ = 4;
    int16_t font_box_[4] = {};
    int glyph_count_ = 0;
    int loca_long_ = 1;

    double cur_x_ = 0, cur_y_ = 0;
    TtfPointFn move_to_, line_to_;
    TtfCurveFn curve_to_;
    int last_result_ = 0;
    // Read once on the first glyph: the glyph offsets into glyf.
    std::vector<uint32_t> loca_offsets_;
    bool loca_loaded_ = false;
    bool ends_sorted_ = false;  // format 4 end codes ascend: binary search
    // Buffers of the current glyph, kept between glyphs.
    std::vector<uint8_t> glyph_data_, flags_;
    std::vector<int32_t> xs_, ys_;
    int face_index_ = -1;
    uint32_t dir_offset_ = 0;
    void* conv_ = nullptr;  // iconv descriptor code page -> UTF-32 (lazily opened)
};

// The "ANSI code page" of the system's texts: "CP950", or "CP936" in GB mode.
const char* ttf_ansi_code_page();
// A Unicode text (code points) in the ANSI code page; characters it lacks
// become '?'.
std::string ttf_unicode_to_ansi(const std::u32string& text);
// UTF-8 to the ANSI code page ('?' for what it lacks).
std::string ttf_utf8_to_ansi(const std::string& utf8);
