#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/fontcat.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "tests/support/bytes_check.h"
#include "text/fontfile.h"
#include "text/fontgen.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "text/textcfg.h"
#include "text/textdraw.h"
#include "text/ttfreader.h"

namespace fs = std::filesystem;

namespace {

const char kDejaVuDir[] = "/usr/share/fonts/truetype/dejavu";

std::vector<INSERT*> inserts(EHEAD* h) {
    std::vector<INSERT*> v;
    int n = h->no;
    for (ENODE* e = h->first; e && n > 0; e = e->next, --n)
        if (e->type == ET_INSERT) v.push_back(static_cast<INSERT*>(e));
    return v;
}

std::vector<uint16_t> codes_of(const std::string& utf8) {
    const std::string b = utf8_to_big5(utf8);
    std::vector<uint16_t> c;
    for (size_t i = 0; i < b.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(b[i]);
        if (u >= 0x81 && i + 1 < b.size()) {
            c.push_back(static_cast<uint16_t>((u << 8) | static_cast<unsigned char>(b[i + 1])));
            ++i;
        } else {
            c.push_back(u);
        }
    }
    return c;
}

// Catalogues over the empty own font files of the fixtures (no glyph for
// any code), and DejaVu Sans as an English TrueType entry.
struct Fonts {
    QTemporaryDir work, own;
    EHEAD out;
    Fonts() {
        build_scramble_table(0, font_scramble_table);
        set_folders(work.path().toStdString(), work.path().toStdString());
        set_ttf_font_source({});
        for (const char* n : {"MVNEW.CHP", "MVNEW.ENP"})
            fs::copy_file(fixture_path(std::string("fonts/") + n), own.path().toStdString() + "/" + n);
        init_font_catalogs(own.path().toStdString().c_str());
        ehead_init(&out);
        char_spacing = 0.1;
        eng_char_spacing = 0.2;
    }
    ~Fonts() {
        ehead_free(&out);
        set_folders({}, {});
    }
    // DejaVu Sans as the current English font.
    void use_dejavu() {
        FontCatalog::SetTtfFolder(kDejaVuDir);
        const int n = en_font_catalog.Add(0, ttf_short_name("DejaVuSans.ttf"), "DejaVu Sans", 1, 1, -1, 0,
                                          "DejaVuSans.ttf");
        en_font_catalog.Select(n - 1);
    }
    std::vector<INSERT*> lay(const std::vector<uint16_t>& c, int kerning = 1) {
        layout_text_horizontal(&out, 10, 10, 0, 0, 0.1, 0.2, kerning, c.data(), static_cast<int>(c.size()));
        return inserts(&out);
    }
};

}  // namespace

// Characters without glyphs: the blank rules and cell advances, as x of
// each INSERT (x scale 10, Chinese spacing 0.1, English spacing 0.2).
TEST(Layout, BlanksAndCellsWithoutGlyphs) {
    struct Case {
        const char* text;
        int kerning;
        std::vector<double> x;
    } cases[] = {
        {"中 文", 1, {0, 11, 22}},  // a blank between Chinese characters: a Chinese cell
        {"中 文", 0, {0, 11, 20}},  // without kerning: an English blank
        {"A B", 1, {0, 12, 21}},    // English cell 12, blank 0.7 + 0.2
        {" 中", 1, {0, 11}},         // the run's start counts as Chinese
        {"中 ", 1, {0, 11}},
        {"A 中", 1, {0, 12, 21}},   // after an English character: an English blank
    };
    for (const Case& c : cases) {
        Fonts f;
        const uint32_t group = group_serial;
        std::vector<INSERT*> ins = f.lay(codes_of(c.text), c.kerning);
        ASSERT_EQ(ins.size(), c.x.size()) << c.text;
        for (size_t i = 0; i < ins.size(); ++i) {
            EXPECT_NEAR(ins[i]->x, c.x[i], 1e-9) << c.text << " #" << i;
            EXPECT_EQ(ins[i]->block, default_block()) << c.text;
            EXPECT_EQ(ins[i]->group, group);
        }
        EXPECT_EQ(group_serial, group + 1);
    }
}

TEST(Layout, StringCapsScaleAndMissingFile) {
    Fonts f;
    std::string many(300, 'A');
    many += "\xA4";  // a lead byte at the end is dropped
    layout_text_horizontal_str(&f.out, 10, 10, 0, 0, 0.1, 0.2, 1, many.c_str());
    EXPECT_EQ(inserts(&f.out).size(), 255u);
    layout_text_horizontal_str(&f.out, 10, 10, 0, 0, 0.1, 0.2, 1, "A\x01\xA4");
    EXPECT_EQ(inserts(&f.out).size(), 1u);

    eng_scale = 0.8;
    eng_adjust_height = 1;
    std::vector<INSERT*> ins = f.lay(codes_of("A中"));
    ASSERT_EQ(ins.size(), 2u);
    EXPECT_FLOAT_EQ(ins[0]->yscale, 8.0f);
    EXPECT_NEAR(ins[0]->y, 1.0, 1e-9);  // raised by 10 % of the line height
    EXPECT_FLOAT_EQ(ins[1]->yscale, 10.0f);
    eng_scale = 1.0;
    eng_adjust_height = 0;

    // An English font file that is gone: 3001, and the Chinese character
    // before it stays.
    fs::remove(f.own.path().toStdString() + "/MVNEW.ENP");
    msg_capture().clear();
    ins = f.lay(codes_of("中A文"));
    EXPECT_EQ(ins.size(), 1u);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), "字型檔案不存在");
}

TEST(Layout, TrueTypeKerningAndSharedBlocks) {
    Fonts f;
    f.use_dejavu();
    TtfReader r;
    ASSERT_EQ(r.Open(std::string(kDejaVuDir) + "/DejaVuSans.ttf"), 0);
    double a_right = 0;
    ASSERT_EQ(r.GlyphBox('A', nullptr, nullptr, &a_right, nullptr), 1);

    const int blocks_before = block_list.no;
    std::vector<INSERT*> ins = f.lay(codes_of("AVA"));
    ASSERT_EQ(ins.size(), 3u);
    EXPECT_NE(ins[0]->block, default_block());
    EXPECT_EQ(ins[0]->block, ins[2]->block);  // one BLOCK per (font, code)
    EXPECT_EQ(ins[0]->block->refs, 2u);
    EXPECT_EQ(block_list.no, blocks_before + 2);
    EXPECT_STREQ(ins[0]->block->font, ttf_short_name("DejaVuSans.ttf").c_str());
    EXPECT_NEAR(ins[0]->x, 0.0, 1e-9);
    // V: after A's ink, English spacing, then the kern pair (-131/2048 em).
    EXPECT_NEAR(ins[1]->x, 10 * a_right + 10 * 0.2 - 10 * 131.0 / 2048, 1e-6);
    EXPECT_EQ(ins[0]->group, ins[2]->group);

    // The Chinese spacing after a Chinese character gives way to the
    // English one: 11 - 1 + 2, then the spacing before a kerned character.
    ins = f.lay(codes_of("中A"));
    ASSERT_EQ(ins.size(), 2u);
    EXPECT_NEAR(ins[1]->x, 11 - 1 + 2 + 2, 1e-9);
    EXPECT_GT(text_end_x(&f.out), ins[1]->x);
}

TEST(Layout, TrueTypeGlyphsAsNestedPolylines) {
    EHEAD out;
    ehead_init(&out);
    const std::string path = std::string(kDejaVuDir) + "/DejaVuSans.ttf";
    ASSERT_EQ(load_ttf_glyph(&out, path, 'A', -1, 0, 1), 1);
    ASSERT_EQ(out.no, 2);
    double x0, y0, x1, y1;
    ASSERT_EQ(ext_of_ehead(&out, &x0, &y0, &x1, &y1, 1), 1);
    TtfReader r;
    ASSERT_EQ(r.Open(path), 0);
    double b[4];
    r.GlyphBox('A', &b[0], &b[1], &b[2], &b[3]);
    EXPECT_NEAR(x0, b[0], 1e-9);
    EXPECT_NEAR(y1, b[3], 1e-9);
    for (ENODE* e = out.first; e; e = e->next) {
        EXPECT_EQ(e->type, ET_PLINE);
        EXPECT_TRUE(e->flags & EF_CLOSED);
        EXPECT_EQ(e->color, 254);
    }
    EXPECT_EQ(load_ttf_glyph(&out, path, 0xA4A4, -1, 0, 1), 0);  // 中: no glyph in DejaVu
    EXPECT_EQ(out.no, 0);
    EXPECT_EQ(load_ttf_glyph(&out, path + ".gone", 'A', -1, 0, 1), -2);
    ehead_free(&out);
    EXPECT_NEAR(ttf_pair_kerning(path, 'A', 'V', -1, 0), -131.0 / 2048, 1e-12);
}

// --- own fonts made from DejaVu Sans ------------------------------------------

namespace {

std::vector<uint8_t> file_bytes(const std::string& p) {
    bool ok = false;
    return read_file_bytes(p, &ok);
}

// The profile trailer of a glyph of an own English font.
GlyphTrailer trailer_of(const std::string& path, unsigned code) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    const int saved = font_fd;
    font_fd = fd;
    const uint32_t off = read_sbcs_index_entry(code, 1);
    lseek(fd, off, SEEK_SET);
    glyph_trailer = GlyphTrailer{};
    skip_glyph_stream(1);
    font_fd = saved;
    ::close(fd);
    return glyph_trailer;
}

}  // namespace

TEST(Layout, OwnFontMadeFromDejaVuKernsByProfiles) {
    Fonts f;
    const std::string enp = f.own.path().toStdString() + "/MVSANS.ENP";
    const std::string ttf = std::string(kDejaVuDir) + "/DejaVuSans.ttf";
    const std::vector<unsigned> codes = {'A', 'V', 'T', 'o', '.'};
    FontGenReport rep;
    ASSERT_EQ(make_font_from_ttf(enp.c_str(), FONT_CLASS_ENGLISH, "Sans", ttf, -1, 0, codes, 7, {1, 2, 2026}, &rep), 0);
    EXPECT_EQ(rep.stored, 5);
    EXPECT_EQ(rep.missing + rep.refused, 0);
    // The same arguments give the same bytes.
    const std::string again = f.own.path().toStdString() + "/AGAIN.ENP";
    ASSERT_EQ(make_font_from_ttf(again.c_str(), FONT_CLASS_ENGLISH, "Sans", ttf, -1, 0, codes, 7, {1, 2, 2026}, nullptr), 0);
    std::vector<uint8_t> a = file_bytes(enp), b = file_bytes(again);
    ASSERT_EQ(a.size(), b.size());
    // Only the base name in the header differs.
    for (int i = FONT_BASE_NAME_OFFSET; i < FONT_DISPLAY_NAME_OFFSET; ++i) a[size_t(i)] = b[size_t(i)] = 0;
    EXPECT_TRUE(a == b);

    init_font_catalogs(f.own.path().toStdString().c_str());
    const int sans = en_font_catalog.FindByName("MVSANS");
    ASSERT_GE(sans, 0);
    en_font_catalog.Select(sans);
    std::vector<INSERT*> ins = f.lay(codes_of("AV"));
    ASSERT_EQ(ins.size(), 2u);
    EXPECT_NE(ins[0]->block, default_block());
    EXPECT_NE(ins[1]->block, default_block());
    EXPECT_EQ(ins[0]->group, ins[1]->group);
    EXPECT_STREQ(ins[0]->block->font, "MVSANS");

    const GlyphTrailer ta = trailer_of(enp, 'A'), tv = trailer_of(enp, 'V');
    const double s = 10 * 0.0001;
    // A's ink starts at x = 0: its leftmost slice stands at the pen.
    int left_min = ta.left[0];
    for (int v : ta.left) left_min = std::min(left_min, v);
    EXPECT_NEAR(ins[0]->x + left_min * s, 0.0, 1e-9);
    // The narrowest gap between A's right and V's left profile is the
    // English spacing times the x scale.
    double gap = 1e9;
    for (int k = 0; k < 41; ++k)
        gap = std::min(gap, (ins[1]->x + tv.left[k] * s) - (ins[0]->x + ta.right[k] * s));
    EXPECT_NEAR(gap, 0.2 * 10, 1e-9);
}

TEST(Layout, FramesAndShiftedStrings) {
    Fonts f;
    f.use_dejavu();
    std::vector<INSERT*> ins = f.lay(codes_of("A A"));
    ASSERT_EQ(ins.size(), 3u);
    const uint32_t id = ins[0]->group & 0xFFFFF;

    // A frame 1 unit outside A's ink; the blank gets none.
    add_boundary = 1;
    EXPECT_EQ(add_text_frame(&f.out, 1.0, nullptr), 2);
    ASSERT_EQ(f.out.no, 5);
    ENODE* frame = f.out.last->prev;
    ASSERT_EQ(frame->type, ET_PLINE);
    double x0, y0, x1, y1;
    ASSERT_EQ(ext_of_ehead(&ins[0]->block->members, &x0, &y0, &x1, &y1, 1), 1);
    const float* box = static_cast<PNODE*>(frame)->box;
    EXPECT_NEAR(box[0], ins[0]->x + 10 * x0 - 1, 1e-4);
    EXPECT_NEAR(box[3], 10 * y1 + 1, 1e-4);

    // With add_boundary 2 the ink of A fits the cell: the cell's frame.
    std::vector<INSERT*> one = f.lay(codes_of("A"));
    add_boundary = 2;
    EXPECT_EQ(add_text_frame(&f.out, 1.0, nullptr), 1);
    const float* cell = static_cast<PNODE*>(f.out.last)->box;
    EXPECT_NEAR(cell[0], -1.0, 1e-4);
    EXPECT_NEAR(cell[1], -1.0, 1e-4);
    EXPECT_NEAR(cell[2], 11.0, 1e-4);
    EXPECT_NEAR(cell[3], 11.0, 1e-4);
    add_boundary = 0;

    // Only the strings of the range move.
    std::vector<INSERT*> two = f.lay(codes_of("AB"));
    const uint32_t id2 = two[0]->group & 0xFFFFF;
    EXPECT_NE(id, id2);
    EXPECT_EQ(shift_string_group(id2, id2, &f.out, 5, -2, nullptr), 2);
    EXPECT_NEAR(two[0]->x, 5.0, 1e-9);
    EXPECT_NEAR(two[1]->y, -2.0, 1e-9);
    EXPECT_EQ(shift_string_group(id2 + 1, id2 + 5, &f.out, 5, 0, nullptr), 0);
}

TEST(Layout, VerticalColumnsAndEnds) {
    Fonts f;
    f.use_dejavu();
    const std::vector<uint16_t> c = codes_of("A中B");
    layout_text_vertical(&f.out, 10, 20, 0, 0, 0.5, c.data(), static_cast<int>(c.size()));
    std::vector<INSERT*> ins = inserts(&f.out);
    ASSERT_EQ(ins.size(), 3u);
    // Each character one own height plus spacing x width lower.
    EXPECT_NEAR(ins[0]->y, -20.0, 1e-9);
    EXPECT_NEAR(ins[1]->y, -20.0 - 25.0, 1e-9);
    EXPECT_NEAR(ins[2]->y, -70.0, 1e-9);
    EXPECT_NEAR(ins[0]->x, 0.0, 1e-9);
    EXPECT_NE(ins[0]->block, default_block());
    EXPECT_EQ(ins[1]->block, default_block());  // the empty Chinese font

    // A column of characters without height (a size typed or imported as
    // 0) stays where it starts instead of going to NaN.
    for (const auto& [w, h] : {std::pair{10.0, 0.0}, std::pair{0.0, 0.0}}) {
        EHEAD col;
        ehead_init(&col);
        layout_text_vertical(&col, w, h, 0, 0, 0.5, c.data(), static_cast<int>(c.size()));
        for (INSERT* i : inserts(&col)) {
            EXPECT_TRUE(std::isfinite(i->x) && std::isfinite(i->y)) << "width " << w;
            EXPECT_NEAR(i->x, 0.0, 1e-9);
        }
        EXPECT_TRUE(std::isfinite(layout_end_pen));
        ehead_free(&col);
    }

    // The end of a run: a Chinese character's cell, an English one's ink.
    std::vector<INSERT*> h = f.lay(codes_of("A中"));
    EXPECT_NEAR(text_end_x(&f.out), h[1]->x + 10, 1e-9);
    h = f.lay(codes_of("中A"));
    measure_entity(h[1]);
    EXPECT_NEAR(text_end_x(&f.out), h[1]->box[2], 1e-4);
    EHEAD empty;
    ehead_init(&empty);
    EXPECT_EQ(text_end_x(&empty), 0.0);
}

// Arcs of a glyph: from another INSERT of its BLOCK, else from the stream.
TEST(Layout, GlyphHasArcsFromInsertOrStream) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/g.bin";
    // Four filler bytes, then an outer contour with a line and an arc.
    const unsigned char stream[] = {0, 0, 0, 0, 103, 0, 0, 0, 0, 1, 0x10, 0x27, 0, 0,
                                    3, 0, 0, 0, 0, 0x1A, 0x31, 255};
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(stream), sizeof stream);
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EHEAD none;
    ehead_init(&none);
    BLOCK* b = new_block(nullptr);
    EXPECT_EQ(glyph_has_arcs(&none, b, nullptr, fd, 4, 0), 1);
    EXPECT_EQ(glyph_has_arcs(&none, b, nullptr, fd, 0, 0), 0);  // no offset
    EXPECT_EQ(glyph_has_arcs(&none, b, nullptr, -1, 4, 0), 0);  // no file
    // An INSERT of the BLOCK decides without reading.
    EHEAD laid;
    ehead_init(&laid);
    INSERT* ins = new_insert(&laid, 0, 0, 1, 1, 0, 0);
    ins->block = b;
    ins->flags &= ~0x200u;
    EXPECT_EQ(glyph_has_arcs(&none, b, &laid, fd, 4, 0), 0);
    ins->block = nullptr;
    ehead_free(&laid);
    free_enode(b);
    ::close(fd);
}
