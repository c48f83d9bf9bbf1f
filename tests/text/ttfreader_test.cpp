/*
 * Checks TtfReader against two kinds of reference: a small generated font whose outlines, kerning
 * and maps are spelled out as literals, and installed fonts whose outlines FreeType decomposes
 * independently. Collect gathers what the reader's callbacks emit into a Path, freetype_path
 * builds the matching Path from FreeType, and same_path compares the two element by element. Both
 * sides must work in font units, so a test calls SetSize with the units per em before it draws for
 * comparison. Further tests patch or cut the generated font's bytes, write them to a temporary
 * directory and check which result Open gives.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/encoding.h"
#include "tests/support/bytes_check.h"
#include "text/ttfreader.h"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kMing[] = "/usr/share/fonts/truetype/arphic-bsmi00lp/bsmi00lp.ttf";
const char kZenHei[] = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
const char kWing[] = "/usr/share/wine/fonts/wingding.ttf";
const char kNotoCff[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// One outline element: 'M' move, 'L' line, 'C' cubic (three points).
struct Seg {
    char op;
    // Moves and lines fill only p[0] and p[1]; a cubic holds its two control points and then its
    // end point. Readers must look at op before going past the first pair.
    double p[6];
};
using Path = std::vector<Seg>;

// Two decimals keep failure messages short, so two paths that differ by less than about 0.005 can
// print alike.
std::string show(const Path& path) {
    std::string s;
    char buf[160];
    for (const Seg& g : path) {
        int n = g.op == 'C' ? 6 : 2;
        std::snprintf(buf, sizeof buf, "%c", g.op);
        s += buf;
        for (int i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, " %.2f", g.p[i]);
            s += buf;
        }
        s += "; ";
    }
    return s;
}

::testing::AssertionResult same_path(const Path& got, const Path& want, double tol) {
    // Comparing the lengths first lets the loop index want with got's positions.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " elements, want " << want.size() << "\n got  "
                                             << show(got) << "\n want " << show(want);
    for (size_t i = 0; i < got.size(); ++i) {
        int n = got[i].op == 'C' ? 6 : 2;
        bool ok = got[i].op == want[i].op;
        // A differing op leaves ok false, so this loop is skipped and coordinates of unlike
        // elements are never compared. The tolerance applies to each coordinate, not to the
        // distance between points.
        for (int k = 0; ok && k < n; ++k) ok = std::fabs(got[i].p[k] - want[i].p[k]) <= tol;
        if (!ok)
            return ::testing::AssertionFailure() << "element " << i << " differs\n got  " << show(got) << "\n want "
                                                 << show(want);
    }
    return ::testing::AssertionSuccess();
}

// A reader whose callbacks collect the outline.
struct Collect {
    Path path;
    TtfReader r;
    Collect() = default;
    Collect(int face, uint32_t off) : r(face, off) {}
    // The callbacks capture this and run later, during the draw calls. A Collect must therefore
    // stay where it is once opened: a copy or a moved object would have its glyphs written into
    // the old one's path.
    int open(const std::string& file) {
        return r.OpenWithCallbacks(
            file, [this](double x, double y) { path.push_back({'M', {x, y}}); },
            [this](double x, double y) { path.push_back({'L', {x, y}}); },
            [this](double a, double b, double c, double d, double e, double f) {
                path.push_back({'C', {a, b, c, d, e, f}});
            });
    }
    Path draw(unsigned code, int* result = nullptr) {
        // The callbacks only append, so without this the glyph drawn before would lead the new
        // path.
        path.clear();
        int res = r.DrawGlyph(code);
        if (result) *result = res;
        return path;
    }
    Path draw_index(unsigned glyph, int* result = nullptr) {
        path.clear();
        int res = r.DrawGlyphIndex(glyph);
        if (result) *result = res;
        return path;
    }
};

// FreeType's unhinted outline of a glyph in font units, conics raised to
// cubics, shifted by (dx, dy); lines of no length (the closing line onto the
// start) are left out, as the reader leaves them out.
Path freetype_path(FT_Face face, unsigned glyph, double dx, double dy) {
    Path out;
    // NO_SCALE keeps the coordinates in whole font units. A glyph that fails to load gives an
    // empty path, which shows up as a length mismatch against any outline the reader drew.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return out;
    struct Ctx {
        Path* out;
        // x and y hold the current point, already shifted. FreeType passes only the new points to
        // each callback, while raising a conic and spotting a line of no length both need the
        // start as well.
        double dx, dy, x, y;
    } ctx{&out, dx, dy, 0, 0};
    FT_Outline_Funcs f{};
    f.move_to = [](const FT_Vector* to, void* u) -> int {
        Ctx* c = static_cast<Ctx*>(u);
        c->x = to->x + c->dx;
        c->y = to->y + c->dy;
        c->out->push_back({'M', {c->x, c->y}});
        return 0;
    };
    f.line_to = [](const FT_Vector* to, void* u) -> int {
        Ctx* c = static_cast<Ctx*>(u);
        double x = to->x + c->dx, y = to->y + c->dy;
        // Only the output is skipped for a line of no length.
        if (std::fabs(x - c->x) > 1e-9 || std::fabs(y - c->y) > 1e-9) c->out->push_back({'L', {x, y}});
        c->x = x;
        c->y = y;
        return 0;
    };
    f.conic_to = [](const FT_Vector* q, const FT_Vector* to, void* u) -> int {
        Ctx* c = static_cast<Ctx*>(u);
        double qx = q->x + c->dx, qy = q->y + c->dy, x = to->x + c->dx, y = to->y + c->dy;
        // A quadratic from P to Q with control q equals the cubic with controls (P + 2q)/3 and (Q
        // + 2q)/3. From (0,0) by (3,3) to (6,0) these are (2,2) and (4,2).
        c->out->push_back({'C', {(c->x + 2 * qx) / 3, (c->y + 2 * qy) / 3, (x + 2 * qx) / 3, (y + 2 * qy) / 3, x, y}});
        c->x = x;
        c->y = y;
        return 0;
    };
    f.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* u) -> int {
        Ctx* c = static_cast<Ctx*>(u);
        double x = to->x + c->dx, y = to->y + c->dy;
        c->out->push_back({'C', {a->x + c->dx, a->y + c->dy, b->x + c->dx, b->y + c->dy, x, y}});
        c->x = x;
        c->y = y;
        return 0;
    };
    // FreeType closes each contour itself, with a line back to the start where the last point is
    // not already there.
    FT_Outline_Decompose(&face->glyph->outline, &f, &ctx);
    // A contour of one point is a move alone, which the reader skips.
    Path kept;
    // A move survives only when a drawing element follows it directly. In M M L the first M goes,
    // and so does an M at the very end.
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i].op != 'M' || (i + 1 < out.size() && out[i + 1].op != 'M')) kept.push_back(out[i]);
    return kept;
}

// Owns a library and one face, so it must not be copied: both copies would free the same handles.
// The face stays null when the font cannot be opened.
struct Ft {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    Ft(const char* path, int index = 0) {
        FT_Init_FreeType(&lib);
        FT_New_Face(lib, path, index, &face);
    }
    ~Ft() {
        // The face goes first, because FT_Done_FreeType destroys the faces its library still holds
        // and the handle would then dangle.
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
};

bool exists(const char* p) { return std::ifstream(p).good(); }

std::string fixture_ttf() { return fixture_path("fonts/mvtest.ttf"); }

// The offset of a table of a font file held in memory (0 when missing).
uint32_t table_offset(const std::vector<uint8_t>& font, const char* tag) {
    ByteReader r(font.data(), font.size());
    // The sfnt header is 12 bytes: a version of 4, the table count, and three search fields of 2
    // bytes each that are skipped below. Each 16-byte record then holds tag, checksum, offset and
    // length.
    r.skip(4);
    uint16_t n = r.u16be();
    r.skip(6);
    for (unsigned i = 0; i < n && r.ok(); ++i) {
        char t[4];
        r.bytes(t, 4);
        r.skip(4);
        uint32_t off = r.u32be();
        r.skip(4);
        if (std::memcmp(t, tag, 4) == 0) return off;
    }
    return 0;
}

// Font files store numbers high byte first. Nothing checks the range, so at + 1 must lie inside
// the buffer.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

std::string write_temp(const QTemporaryDir& dir, const char* name, const std::vector<uint8_t>& bytes) {
    std::string p = dir.path().toStdString() + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the caller opens the path. An existing file of that name is replaced, which lets a
    // loop reuse one name.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
}

}  // namespace

// --- the generated font: outlines by the rules, exactly ----------------------

TEST(TtfReader, GeneratedFontOutlinesFollowTheRules) {
    Collect c;
    ASSERT_EQ(c.open(fixture_ttf()), 0);
    EXPECT_EQ(c.r.FaceName(), "Morvane Test");
    EXPECT_EQ(c.r.FontClass(), 0);
    EXPECT_EQ(c.r.UnitsPerEm(), 1000);
    c.r.SetSize(1000, 1000);  // font units out
    // Tight enough to tell a midpoint truncated to -151 from the exact -151.5, which a tolerance
    // of 0.5 would let pass.
    const double t = 1e-9;
    int res = 0;

    // Two contours of lines, each closed by a line onto its start.
    EXPECT_TRUE(same_path(c.draw('A', &res), {{'M', {0, 0}}, {'L', {600, 0}}, {'L', {300, 700}}, {'L', {0, 0}},
                                               {'M', {200, 100}}, {'L', {300, 400}}, {'L', {400, 100}},
                                               {'L', {200, 100}}},
                          t));
    EXPECT_EQ(res, 1);

    // Off-curve runs: pieces between integer midpoints, raised to cubics;
    // a run left at the end closes onto the first point.
    auto cubic = [](double ax, double ay, double qx, double qy, double bx, double by) {
        return Seg{'C', {(ax + 2 * qx) / 3, (ay + 2 * qy) / 3, (bx + 2 * qx) / 3, (by + 2 * qy) / 3, bx, by}};
    };
    // The joins are the midpoints of neighbouring controls: (100,600) and (500,600) give
    // (300,600), then (500,600) and (500,0) give (500,300). The inner contour ends on (400,200)
    // instead, so it needs a closing line.
    Path o = {{'M', {100, 300}},
              cubic(100, 300, 100, 600, 300, 600),
              cubic(300, 600, 500, 600, 500, 300),
              cubic(500, 300, 500, 0, 300, 0),
              cubic(300, 0, 100, 0, 100, 300),
              {'M', {200, 200}},
              cubic(200, 200, 200, 400, 300, 400),
              cubic(300, 400, 400, 400, 400, 200),
              {'L', {200, 200}}};
    EXPECT_TRUE(same_path(c.draw('O'), o, t));

    // The midpoint of (-101, 301) and (-202, 2) is (-151, 151): sums
    // divided by two, truncated toward zero.
    EXPECT_TRUE(same_path(c.draw('B'),
                          {{'M', {0, 0}}, cubic(0, 0, -101, 301, -151, 151), cubic(-151, 151, -202, 2, -301, 0),
                           {'L', {0, 0}}},
                          t));

    // Only single-point contours: drawn, nothing emitted.
    EXPECT_TRUE(c.draw('.', &res).empty());
    // A result of 1 says that the glyph was found and handled, not that anything was emitted.
    EXPECT_EQ(res, 1);

    // The composite V (A moved 100 right) comes through FreeType.
    Path v = c.draw('V', &res);
    EXPECT_EQ(res, 1);
    EXPECT_TRUE(same_path(v, {{'M', {100, 0}}, {'L', {700, 0}}, {'L', {400, 700}}, {'L', {100, 0}},
                              {'M', {300, 100}}, {'L', {400, 400}}, {'L', {500, 100}}, {'L', {300, 100}}},
                          t));

    // No glyph, an index past the glyph count.
    EXPECT_TRUE(c.draw('Z', &res).empty());
    EXPECT_EQ(res, 0);
    c.draw_index(6, &res);
    EXPECT_EQ(res, TTF_BAD_INDEX);
    // Index 0 is in range, so it gives 0, the same result as a code without a glyph, and not
    // TTF_BAD_INDEX.
    c.draw_index(0, &res);
    EXPECT_EQ(res, 0);
}

TEST(TtfReader, GeneratedFontBoxesAndKerning) {
    TtfReader r;
    ASSERT_EQ(r.Open(fixture_ttf()), 0);
    double x0, y0, x1, y1;
    // Without a SetSize call the box comes in fractions of the em: A is 600 of 1000 units wide,
    // hence 0.6.
    EXPECT_EQ(r.GlyphBox('A', &x0, &y0, &x1, &y1), 1);
    EXPECT_DOUBLE_EQ(x0, 0.0);
    EXPECT_DOUBLE_EQ(x1, 0.6);
    EXPECT_DOUBLE_EQ(y1, 0.7);
    // Any of the four outputs may be null when the caller does not want it.
    EXPECT_EQ(r.GlyphBox('V', nullptr, nullptr, &x1, nullptr), 1);  // composite
    EXPECT_EQ(r.GlyphBox('Z', &x0, &y0, &x1, &y1), 0);

    ASSERT_EQ(r.HasKerning(), 1);
    // Kerning is also per em, -80 units of 1000 here, and depends on the order of the pair: V
    // before A has its own value.
    EXPECT_DOUBLE_EQ(r.GetKerning('A', 'V'), -0.08);
    EXPECT_DOUBLE_EQ(r.GetKerning('V', 'A'), -0.06);
    EXPECT_DOUBLE_EQ(r.GetKerning('A', 'O'), 0.0);
    EXPECT_DOUBLE_EQ(r.GetKerning(0, 'V'), 0.0);
    // Codes from 128 to 255 map nothing in a Unicode-mapped font.
    EXPECT_EQ(r.GlyphIndex(0xC1), 0u);
    EXPECT_EQ(r.Close(), 1);
    EXPECT_EQ(r.Close(), 0);
    EXPECT_EQ(r.DrawGlyph('A'), TTF_NOT_OPEN);
}

// Byte edits of the generated font: the (1,0) name record picks the
// format-6 map; units per em 0 reads as 1024; missing tables fail.
TEST(TtfReader, EditedFontsPickTheirMapsAndFail) {
    QTemporaryDir dir;
    bool ok = false;
    const std::vector<uint8_t> base = read_file_bytes(fixture_ttf(), &ok);
    ASSERT_TRUE(ok);

    {
        std::vector<uint8_t> b = base;
        const uint32_t name = table_offset(b, "name");
        ASSERT_NE(name, 0u);
        ByteReader r(b.data(), b.size());
        // In the name table the record count sits at byte 2 and the records start at byte 6, 12
        // bytes each: platform, encoding, language, name id, length, string offset.
        r.seek(name + 2);
        const uint16_t count = r.u16be();
        int changed = 0;
        for (unsigned i = 0; i < count; ++i) {
            const size_t rec = name + 6 + i * 12;
            r.seek(rec + 6);
            // Name id 4 is the full font name; the other records keep their platform.
            if (r.u16be() != 4) continue;
            // Platform 1 with encoding 0 is Macintosh Roman. Only the record's labels change,
            // while the string it points to stays in UTF-16.
            put16(b, rec, 1);
            put16(b, rec + 2, 0);
            put16(b, rec + 4, 0);
            ++changed;
        }
        // Without a changed record the checks below would be testing the unedited font.
        ASSERT_GT(changed, 0);
        TtfReader t;
        ASSERT_EQ(t.Open(write_temp(dir, "mac.ttf", b)), 0);
        EXPECT_EQ(t.Choice().format, 6);
        EXPECT_EQ(t.FontClass(), 0);
        EXPECT_EQ(t.FaceName(), "Morvane Test");  // the zero bytes of UTF-16 dropped
        // The format-6 map covers one run of codes, so the codes just before and after A and B are
        // tried as well.
        EXPECT_EQ(t.GlyphIndex(0x41), 1u);
        EXPECT_EQ(t.GlyphIndex(0x42), 5u);
        EXPECT_EQ(t.GlyphIndex(0x40), 0u);
        EXPECT_EQ(t.GlyphIndex(0x43), 0u);
    }
    {
        std::vector<uint8_t> b = base;
        // unitsPerEm is the 16-bit field at byte 18 of the head table.
        put16(b, table_offset(b, "head") + 18, 0);
        TtfReader t;
        ASSERT_EQ(t.Open(write_temp(dir, "em0.ttf", b)), 0);
        EXPECT_EQ(t.UnitsPerEm(), 1024);
        double x1 = 0;
        t.GlyphBox('A', nullptr, nullptr, &x1, nullptr);
        EXPECT_DOUBLE_EQ(x1, 600.0 / 1024);
    }
    for (const char* tag : {"cmap", "glyf", "loca", "head", "maxp"}) {
        std::vector<uint8_t> b = base;
        ByteReader r(b.data(), b.size());
        r.seek(4);
        const uint16_t n = r.u16be();
        // Spoiling the first letter of the tag, cmap to xmap for example, hides the table from a
        // lookup by name while every offset and the table count stay valid.
        for (unsigned i = 0; i < n; ++i)
            if (std::memcmp(&b[12 + i * 16], tag, 4) == 0) b[12 + i * 16] = 'x';
        TtfReader t;
        EXPECT_EQ(t.Open(write_temp(dir, "gone.ttf", b)), -3) << tag;
    }
    TtfReader t;
    // A file that cannot be opened gives -2, distinct from the -3 of a file that is there but
    // cannot be used.
    EXPECT_EQ(t.Open(dir.path().toStdString() + "/nothere.ttf"), -2);
}

// Every cut of the generated font opens or fails, and whatever opens draws
// every glyph without reading past what is there.
TEST(TtfReader, EveryCutOfAFontFailsCleanly) {
    QTemporaryDir dir;
    bool ok = false;
    const std::vector<uint8_t> base = read_file_bytes(fixture_ttf(), &ok);
    ASSERT_TRUE(ok);
    int opened = 0;
    for (size_t n = 0; n < base.size(); ++n) {
        std::vector<uint8_t> cut(base.begin(), base.begin() + static_cast<long>(n));
        std::string p = write_temp(dir, "cut.ttf", cut);
        Collect c;
        int r = c.open(p);
        // The cut of length 0 still exists as a file, so it has to give -3 and not -2.
        EXPECT_TRUE(r == 0 || r == -3) << n << ": " << r;
        if (r != 0) continue;
        ++opened;
        // Indices 6 and 7 lie past the font's glyph count, so the range check is exercised on
        // damaged fonts too.
        for (unsigned g = 0; g < 8; ++g) c.draw_index(g);
        for (unsigned code : {'A', 'O', 'B', '.', 'V'}) c.r.GlyphBox(code, nullptr, nullptr, nullptr, nullptr);
    }
    // Only cuts after the last table the reader needs open.
    EXPECT_LT(opened, 100);
}

// --- installed fonts ---------------------------------------------------------

TEST(TtfReader, ClassesOfInstalledFonts) {
    struct Case {
        const char* path;
        // -1 marks a plain font file, opened by a default reader; 0 or more is a face of a
        // collection, whose directory offset has to be read first.
        int face;
        int want_open;
        int want_class;
    } cases[] = {
        {kDejaVu, -1, 0, 0},
        {kMing, -1, 0, 1},
        {kZenHei, 0, 0, 1},
        {kWing, -1, 0, 2},
        {kNotoCff, 0, -3, -1},
    };
    for (const Case& k : cases) {
        // A missing font fails the test instead of skipping it.
        ASSERT_TRUE(exists(k.path)) << k.path << " missing: run scripts/install-deps.sh";
        uint32_t dir = 0;
        if (k.face >= 0) {
            std::ifstream f(k.path, std::ios::binary);
            unsigned char h[16];
            f.read(reinterpret_cast<char*>(h), 16);
            ASSERT_EQ(std::memcmp(h, "ttcf", 4), 0);
            // In a collection header the 32-bit offset of the first face's table directory is at
            // bytes 12 to 15, high byte first: 0, 0, 0, 32 gives 32. This fits face 0 only.
            dir = (uint32_t(h[12]) << 24) | (uint32_t(h[13]) << 16) | (uint32_t(h[14]) << 8) | h[15];
        }
        TtfReader r = k.face >= 0 ? TtfReader(k.face, dir) : TtfReader();
        EXPECT_EQ(r.Open(k.path), k.want_open) << k.path;
        EXPECT_EQ(r.FontClass(), k.want_class) << k.path;
    }
}

TEST(TtfReader, MingFaceNameIsBig5) {
    TtfReader r;
    ASSERT_EQ(r.Open(kMing), 0);
    const std::string& name = r.FaceName();
    ASSERT_FALSE(name.empty());
    // The cast matters where char is signed: a Big5 lead byte would otherwise compare as a
    // negative number.
    EXPECT_GE(static_cast<unsigned char>(name[0]), 0xA1);  // a Chinese name, in Big5
    EXPECT_EQ(big5_to_utf8(name).rfind("文鼎", 0), 0u) << big5_to_utf8(name);
}

TEST(TtfReader, DejaVuMatchesFreeType) {
    Collect c;
    ASSERT_EQ(c.open(kDejaVu), 0);
    const int em = c.r.UnitsPerEm();
    ASSERT_EQ(em, 2048);
    c.r.SetSize(em, em);
    Ft ft(kDejaVu);
    ASSERT_NE(ft.face, nullptr);
    // Printable ASCII without the space, which has no outline to compare.
    for (unsigned code = 33; code < 127; ++code) {
        int res = 0;
        Path got = c.draw(code, &res);
        EXPECT_EQ(res, 1) << code;
        // FreeType looks the code up in its own character map, so a wrong mapping in the reader
        // fails here as well as a wrong outline.
        Path want = freetype_path(ft.face, FT_Get_Char_Index(ft.face, code), 0, 0);
        EXPECT_TRUE(same_path(got, want, 0.5)) << "code " << code;
    }
    // 'A': two contours whose box is the glyph box.
    Path a = c.draw('A');
    int moves = 0;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Seg& s : a) {
        moves += s.op == 'M';
        int n = s.op == 'C' ? 6 : 2;
        for (int k = 0; k < n; k += 2) {
            // Control points count towards this box, so on a curved glyph it could come out larger
            // than the curve itself.
            x0 = std::min(x0, s.p[k]), x1 = std::max(x1, s.p[k]);
            y0 = std::min(y0, s.p[k + 1]), y1 = std::max(y1, s.p[k + 1]);
        }
    }
    EXPECT_EQ(moves, 2);
    double b[4];
    // The box follows SetSize: at a size of one em it comes in font units and can be compared
    // directly with the drawn points.
    ASSERT_EQ(c.r.GlyphBox('A', &b[0], &b[1], &b[2], &b[3]), 1);
    EXPECT_DOUBLE_EQ(b[0], x0);
    EXPECT_DOUBLE_EQ(b[1], y0);
    EXPECT_DOUBLE_EQ(b[2], x1);
    EXPECT_DOUBLE_EQ(b[3], y1);
}

TEST(TtfReader, DejaVuKerning) {
    TtfReader r;
    ASSERT_EQ(r.Open(kDejaVu), 0);
    EXPECT_EQ(r.HasKerning(), 1);
    EXPECT_DOUBLE_EQ(r.GetKerning('A', 'V'), -131.0 / 2048);
    EXPECT_DOUBLE_EQ(r.GetKerning('x', 'x'), 0.0);
    EXPECT_DOUBLE_EQ(r.GetKerning(0xFFFF, 'V'), 0.0);
}

// 200 Big5 codes of the Ming face, after the class-1 shift by the font box
// minimum, against FreeType.
TEST(TtfReader, MingMatchesFreeType) {
    Collect c;
    ASSERT_EQ(c.open(kMing), 0);
    const int em = c.r.UnitsPerEm();
    c.r.SetSize(em, em);
    Ft ft(kMing);
    ASSERT_NE(ft.face, nullptr);
    // If the font box began at y = -40, the reader would draw every point 40 units higher, so
    // FreeType's outline gets the same shift.
    const double dx = -ft.face->bbox.xMin, dy = -ft.face->bbox.yMin;
    int compared = 0;
    for (unsigned code = 0xA440; compared < 200 && code < 0xA5FF; ++code) {
        const unsigned lo = code & 0xFF;
        // Big5 trail bytes run from 0x40 to 0x7E and from 0xA1 to 0xFE, 157 for each lead byte.
        // The 200 codes therefore take all of 0xA4 and end at 0xA56A.
        if (lo < 0x40 || (lo > 0x7E && lo < 0xA1) || lo == 0xFF) continue;
        // The reader's own index is handed to FreeType, so this test compares outlines and does
        // not cross-check the Big5 mapping.
        const unsigned g = c.r.GlyphIndex(code);
        ASSERT_NE(g, 0u) << std::hex << code;
        int res = 0;
        Path got = c.draw(code, &res);
        ASSERT_EQ(res, 1) << std::hex << code;
        EXPECT_TRUE(same_path(got, freetype_path(ft.face, g, dx, dy), 0.5)) << std::hex << code;
        ++compared;
    }
    EXPECT_EQ(compared, 200);
    // 字 is 0xA672 in Big5.
    EXPECT_NE(c.r.GlyphIndex(0xA672), 0u);
    // A lone lead byte is not a character and maps to no glyph.
    EXPECT_EQ(c.r.GlyphIndex(0xA2), 0u);
}

TEST(TtfReader, ZenHeiCompositeIsOutlined) {
    std::ifstream f(kZenHei, std::ios::binary);
    unsigned char h[16];
    f.read(reinterpret_cast<char*>(h), 16);
    const uint32_t dir = (uint32_t(h[12]) << 24) | (uint32_t(h[13]) << 16) | (uint32_t(h[14]) << 8) | h[15];
    Collect c(0, dir);
    ASSERT_EQ(c.open(kZenHei), 0);
    const unsigned g = c.r.GlyphIndex(0xA1D8);
    ASSERT_NE(g, 0u);
    // It is a composite in the file.
    Ft ft(kZenHei);
    // NO_RECURSE makes FreeType report the composite as stored; without it the parts would be
    // merged and the format would read as an outline.
    ASSERT_EQ(FT_Load_Glyph(ft.face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE), 0);
    EXPECT_EQ(ft.face->glyph->format, FT_GLYPH_FORMAT_COMPOSITE);
    int res = 0;
    Path p = c.draw(0xA1D8, &res);
    EXPECT_EQ(res, 1);
    EXPECT_FALSE(p.empty());
    EXPECT_EQ(p.front().op, 'M');
}
