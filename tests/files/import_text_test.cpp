// Texts of imported DXF drawings: the codes of their characters and escapes,
// and their layout and placement with DejaVu Sans (fonts-dejavu-core) as the
// English font.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/fontcat.h"
#include "core/messages.h"
#include "core/mtext.h"
#include "core/transform.h"
#include "files/import_file.h"
#include "files/import_text.h"
#include "core/plugin.h"
#include "platform/msgbox.h"

namespace {

const char kDejaVuDir[] = "/usr/share/fonts/truetype/dejavu";

std::vector<uint16_t> single(const std::u16string& s, bool* stacked = nullptr) {
    uint16_t codes[kImportTextMax];
    bool st = false;
    const int n = single_text_codes(s.data(), static_cast<int>(s.size()), codes, &st);
    if (stacked) *stacked = st;
    return std::vector<uint16_t>(codes, codes + n);
}

std::vector<uint16_t> run_codes(const std::string& s, int wrap = -1, size_t* stop = nullptr) {
    uint16_t codes[kImportTextMax];
    int n = 0;
    bool stacked = false, dbcs = false;
    const size_t at = dxf_text_to_codes(s, wrap, kImportTextMax, codes, &n, &stacked, &dbcs);
    if (stop) *stop = at;
    return std::vector<uint16_t>(codes, codes + n);
}

std::vector<uint16_t> ascii(const std::string& s) { return std::vector<uint16_t>(s.begin(), s.end()); }

std::vector<INSERT*> inserts(const EHEAD& h) {
    std::vector<INSERT*> v;
    int n = 0;
    for (ENODE* e = h.first; e && n < h.no; e = e->next, ++n)
        if (e->type == ET_INSERT) v.push_back(as_insert(e));
    return v;
}

struct Box {
    double x0, x1, y0, y1;
};
Box extents(const EHEAD& h) {
    Box b{};
    text_extents(&h, &b.x0, &b.x1, &b.y0, &b.y1);
    return b;
}

class ImportText : public testing::Test {
protected:
    void SetUp() override {
        FontCatalog::SetTtfFolder(kDejaVuDir);
        const int n = en_font_catalog.Add(0, ttf_short_name("DejaVuSans.ttf"), "DejaVu Sans", 1, 1, -1, 0,
                                          "DejaVuSans.ttf");
        en_font_catalog.Select(n - 1);
        ehead_init(&out);
    }
    void TearDown() override { ehead_free(&out); }

    // A single-line text record over the units (kept alive by the test).
    IMPORT_TEXT text(const std::u16string& units, double h) {
        IMPORT_TEXT t{};
        t.kind = IK_TEXT;
        t.height = h;
        t.wfactor = 1.0;
        t.chars = const_cast<char16_t*>(units.c_str());
        t.count = static_cast<int>(units.size());
        t.tflags = 256;
        return t;
    }
    EHEAD out;
};

}  // namespace

TEST(ImportTextCodes, SingleLineCharactersAndEscapes) {
    struct Case {
        std::u16string in;
        std::vector<uint16_t> want;
    };
    const Case cases[] = {
        {u"%%d", {0xA258}},
        {u"%%D", {0xA258}},
        {u"%%%", {'%'}},
        {u"%%c%%p", {0xA1ED, 0xA1D3}},
        {u"%%x", ascii("%%x")},
        {u"\\U+4E2D", {0xA4A4}},
        {u"\\U+00B0\\U+2205\\U+00B1", {0xA258, 0xA1ED, 0xA1D3}},
        {u"\\U+0041", ascii("\\U+0041")},  // a plain letter is no Big5 code: the backslash stays
        {u"\\U+12", ascii("\\U+12")},
        {u"\\M+5D6D0", {0xA4A4}},
        {u"\\M+1D6D0", ascii("\\M+1D6D0")},
        {u"A\xA4A4", {'A', 0xA4A4}},  // units that are double-byte codes pass
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in.begin(), c.in.end()));
        EXPECT_EQ(single(c.in), c.want);
    }
    bool stacked = false;
    EXPECT_EQ(single(u"1\\S1^2;x", &stacked), ascii("1\\S1^2;x"));
    EXPECT_TRUE(stacked);
    EXPECT_EQ(single(std::u16string(3000, u'a')).size(), static_cast<size_t>(kImportTextMax));
}

TEST(ImportTextCodes, MultiLineRunBytes) {
    struct Case {
        std::string in;
        int version;
        std::vector<uint16_t> want;
    };
    const Case cases[] = {
        {"\\M+2A4A4", 15, {0xA4A4}},
        {"\\M+5D6D0", 15, {0xA4A4}},
        {"\\M+9ABCD", 15, ascii("\\M+9ABCD")},  // an unknown code page: all eight characters
        {"\\M+20000", 15, ascii("\\M+20000")},  // the value 0
        {"\\M5D6D0", 15, ascii("\\M5D6D0")},    // no "+": only the backslash, then the rest
        {"a\tb", 15, ascii("a    b")},
        {"a\x01\x80" "b", 15, ascii("ab")},
        {"%%d%%%", 15, {0xA258, '%', '%', '%'}},
        {"\\U+4E2D", 15, {0xA4A4}},
        {"\xA4\xA4", 15, {0xA4A4}},
        {"\xE4\xB8\xAD", 21, {0xA4A4}},  // UTF-8 only above version 20
        {"\xE2\x88\x85", 21, {0xA1ED}},
        {"\xE4\xB8\xAD", 15, {0xE4B8}},  // else a double-byte pair, the third byte dropped
        {"1\\S1^2;", 15, ascii("1\\S1^2;")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        dxf_acad_version = c.version;
        EXPECT_EQ(run_codes(c.in), c.want);
    }
    dxf_acad_version = 12;
    size_t stop = 0;
    EXPECT_EQ(run_codes("abc def ghi", 6, &stop), ascii("abc "));
    EXPECT_EQ(stop, 4u);
}

// A DXF text's height is the height of its capitals: with DejaVu Sans,
// whose capitals are 0.729 of its size, the characters of a text of height
// 10 are laid out at 10 / 0.729 and an "H" stands 10 tall; so in a
// multi-line text.
TEST_F(ImportText, HeightIsTheHeightOfCapitals) {
    EXPECT_NEAR(cap_height_ratio(), 0.729, 0.001);
    const std::u16string units = u"HE";
    IMPORT_TEXT t = text(units, 10);
    convert_dxf_text(&out, &t, 1.0);
    Box b = extents(out);
    EXPECT_NEAR(b.y1 - b.y0, 10, 0.01);
    ehead_free(&out);

    std::string contents = "HE\\P{\\H2.5;EH}";
    IMPORT_MTEXT m{};
    m.kind = IK_MTEXT;
    m.colour = 255;
    m.height = 10;
    m.pt = {0, 0};
    m.linespacing = 1;
    m.attach = 1;
    m.contents.a = contents.data();
    convert_dxf_mtext(&out, &m, 1.0);
    const std::vector<INSERT*> ins = inserts(out);
    ASSERT_EQ(ins.size(), 4u);
    for (size_t i = 0; i < ins.size(); ++i) {
        measure_entity(ins[i]);
        const double h = ins[i]->box[3] - ins[i]->box[1];
        EXPECT_NEAR(h, i < 2 ? 10 : 2.5, 0.01) << i;
    }
}

// "1\S1^2;": the first 1, then the second 1 raised and the 2 lowered by 0.7
// times the size of the characters, both from one x.
TEST_F(ImportText, StackedFractionRaisedAndLoweredFromOneX) {
    const std::u16string units = u"1\\S1^2;";
    IMPORT_TEXT t = text(units, 10);
    convert_dxf_text(&out, &t, 1.0);
    const double size = 10 / cap_height_ratio();
    const std::vector<INSERT*> ins = inserts(out);
    ASSERT_EQ(ins.size(), 3u);
    EXPECT_EQ(ins[0]->code, '1');
    EXPECT_NEAR(ins[0]->y, 0, 1e-9);
    EXPECT_NEAR(ins[1]->y, 0.7 * size, 1e-9);
    EXPECT_NEAR(ins[2]->y, -0.7 * size, 1e-9);
    EXPECT_EQ(ins[2]->code, '2');
    EXPECT_NEAR(ins[1]->x, ins[2]->x, 1e-9);
    EXPECT_GT(ins[1]->x, ins[0]->x);
}

// Fit stretches x only, aligned x and y, to the distance of the two points.
TEST_F(ImportText, FitAndAlignedBetweenTwoPoints) {
    const std::u16string units = u"HIH";
    IMPORT_TEXT plain = text(units, 10);
    convert_dxf_text(&out, &plain, 1.0);
    const double natural = extents(out).x1;
    ASSERT_GT(natural, 1);
    ehead_free(&out);
    for (int hj : {5, 3}) {
        SCOPED_TRACE(hj);
        IMPORT_TEXT t = text(units, 10);
        t.hjust = hj;
        t.align1 = {20, 5};
        t.align2 = {120, 5};
        convert_dxf_text(&out, &t, 1.0);
        const double f = 100 / natural;
        const double size = 10 / cap_height_ratio();
        for (INSERT* i : inserts(out)) {
            EXPECT_NEAR(i->xscale, size * f, 1e-4);
            EXPECT_NEAR(i->yscale, hj == 3 ? size * f : size, 1e-4);
        }
        EXPECT_NEAR(extents(out).x1, 120, 1e-3);
        EXPECT_NEAR(inserts(out)[0]->x, 20, 1e-9);
        ehead_free(&out);
    }
}

// Vertical justification 3 with horizontal 0: placed by the second point,
// the top of its glyphs on it; a rotation turns the text about that point.
TEST_F(ImportText, TopJustifiedByTheSecondPoint) {
    const std::u16string units = u"HH";
    for (double rot : {0.0, M_PI / 2}) {
        SCOPED_TRACE(rot);
        IMPORT_TEXT t = text(units, 10);
        t.vjust = 3;
        t.align1 = {0, 0};
        t.align2 = {30, 40};
        t.rot = rot;
        convert_dxf_text(&out, &t, 1.0);
        const Box b = extents(out);
        const INSERT* first = inserts(out)[0];
        if (rot == 0.0) {
            EXPECT_NEAR(b.y1, 40, 1e-3);
            EXPECT_NEAR(first->x, 30, 1e-9);
        } else {
            EXPECT_NEAR(b.x0, 30, 1e-3);  // the top now faces left
            EXPECT_NEAR(first->y, 40, 1e-9);
            EXPECT_NEAR(first->angle, M_PI / 2, 1e-6);
        }
        ehead_free(&out);
    }
}

// Mirrored in x: the characters run leftwards from the insertion point and
// each glyph is mirrored.
TEST_F(ImportText, MirroredTextRunsBackwards) {
    const std::u16string units = u"HI";
    IMPORT_TEXT t = text(units, 10);
    t.genflags = 2;
    t.align1 = {50, 0};
    convert_dxf_text(&out, &t, 1.0);
    const std::vector<INSERT*> ins = inserts(out);
    ASSERT_EQ(ins.size(), 2u);
    EXPECT_NEAR(ins[0]->x, 50, 1e-9);
    EXPECT_LT(ins[1]->x, ins[0]->x);
    EXPECT_LT(ins[0]->xscale, 0);
    EXPECT_LE(extents(out).x1, 50 + 1e-6);
}

// Attachment 5 centres the text on its insertion point both ways: the line
// from its start to its right edge, and from its base line to its height.
TEST_F(ImportText, MultiLineAttachmentFiveCentred) {
    std::string contents = "ABC";
    IMPORT_MTEXT m{};
    m.kind = IK_MTEXT;
    m.colour = 255;
    m.height = 10;
    m.pt = {50, 50};
    m.linespacing = 1;
    m.attach = 5;
    m.contents.a = contents.data();
    convert_dxf_mtext(&out, &m, 1.0);
    const std::vector<INSERT*> ins = inserts(out);
    ASSERT_EQ(ins.size(), 3u);
    for (const INSERT* i : ins) EXPECT_NEAR(i->y, 45, 1e-9);
    EXPECT_NEAR((ins[0]->x + extents(out).x1) / 2, 50, 1e-6);

    // Two lines: the second below the first by 1.5 line heights.
    ehead_free(&out);
    contents = "AB\\PCD";
    m.attach = 1;
    convert_dxf_mtext(&out, &m, 1.0);
    const std::vector<INSERT*> two = inserts(out);
    ASSERT_EQ(two.size(), 4u);
    EXPECT_NEAR(two[0]->y, 40, 1e-9);
    EXPECT_NEAR(two[2]->y, 25, 1e-9);
    EXPECT_NEAR(two[2]->x, 50, 1e-9);
    EXPECT_NE(two[0]->group, two[2]->group);
    EXPECT_EQ(two[0]->group, two[1]->group);

    ehead_free(&out);
    contents.clear();
    convert_dxf_mtext(&out, &m, 1.0);
    EXPECT_EQ(out.no, 0);
}

// A run in a symbol font: one INSERT per byte with a glyph, a height apart,
// each with a glyph BLOCK of its own in import_block_list.
TEST_F(ImportText, SymbolFontRunMakesGlyphBlocks) {
    sym_font_catalog.Add(0, ttf_short_name("DejaVuSans.ttf"), "Other", 1, 1, -1, 0, "DejaVuSans.ttf");
    sym_font_catalog.Add(0, ttf_short_name("DejaVuSans.ttf"), "Dingbat Test", 1, 1, -1, 0, "DejaVuSans.ttf");
    MTextRun run(3, 4.0);
    run.flags &= ~MTextRun::kFileFont;
    run.font = "Dingbat Test";
    run.text = "A B";
    EXPECT_EQ(layout_mtext_run(run, 10, 20, &out), 3);
    const std::vector<INSERT*> ins = inserts(out);
    ASSERT_EQ(ins.size(), 2u);  // the blank has no glyph
    EXPECT_NEAR(ins[0]->x, 10, 1e-9);
    EXPECT_NEAR(ins[1]->x, 18, 1e-9);
    EXPECT_NEAR(ins[1]->y, 20, 1e-9);
    EXPECT_EQ(ins[1]->code, 'B');
    EXPECT_FLOAT_EQ(ins[1]->yscale, 4);
    EXPECT_EQ(ins[1]->color, 3);
    EXPECT_EQ(import_block_list.no, 2);
    EXPECT_EQ(ins[1]->block, as_block(import_block_list.last));
    EXPECT_EQ(as_block(import_block_list.last)->code, 'B');
    EXPECT_EQ(sym_font_catalog.GetCurrent(), 0) << "the catalogue selection is put back";
    block_list_free(&out);
    ehead_init(&out);
    import_lists_free();
}

// Drawn top to bottom: each line a column going down from the insertion
// point, the next column to the right by 1.5 line heights.
TEST_F(ImportText, MultiLineTopToBottomColumns) {
    std::string contents = "AB\\PCD";
    IMPORT_MTEXT m{};
    m.kind = IK_MTEXT;
    m.colour = 255;
    m.height = 10;
    m.pt = {50, 50};
    m.linespacing = 1;
    m.attach = 1;
    m.direction = 3;
    m.contents.a = contents.data();
    convert_dxf_mtext(&out, &m, 1.0);
    const std::vector<INSERT*> ins = inserts(out);
    ASSERT_EQ(ins.size(), 4u);
    EXPECT_NEAR(ins[0]->x, 50, 1e-9);
    EXPECT_NEAR(ins[1]->x, 50, 1e-9);
    EXPECT_LT(ins[1]->y, ins[0]->y);
    EXPECT_LT(ins[0]->y, 50);
    EXPECT_NEAR(ins[2]->x, 65, 1e-9);
    EXPECT_NEAR(ins[2]->y, ins[0]->y, 1e-9);
}

// A multi-line text of 5,000 characters in one run, through the DXF
// plug-in: the run keeps its first 1024 characters, as the layout holds no
// more, and the import says once how many runs were cut and what they lost.
TEST_F(ImportText, LongMultiLineRunCutWithOneMessage) {
    set_plugin_folder(MV_PLUGIN_DIR);
    char tmpl[] = "/tmp/mv_mtext_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/long.dxf";
    std::string letters;
    for (int i = 0; i < 5000; ++i) letters += static_cast<char>('A' + i % 26);
    {
        std::ofstream f(path, std::ios::binary);
        f << "0\nSECTION\n2\nENTITIES\n";
        for (int run = 0; run < 2; ++run) {
            f << "0\nMTEXT\n8\n0\n10\n0\n20\n" << run * 100 << "\n40\n5\n71\n1\n";
            // The contents in chunks of 250 (group 3) and the last (group 1).
            const std::string text = run == 0 ? letters : "SHORT";
            size_t at = 0;
            for (; text.size() - at > 250; at += 250) f << "3\n" << text.substr(at, 250) << "\n";
            f << "1\n" << text.substr(at) << "\n";
        }
        f << "0\nENDSEC\n0\nEOF\n";
    }
    msg_capture().clear();
    double ext[4] = {};
    ASSERT_EQ(ImportDxf(path.c_str(), &ext[0], &ext[1], &ext[2], &ext[3], nullptr), 0);
    std::string laid;
    for (const INSERT* i : inserts(import_list)) laid += static_cast<char>(i->code);
    EXPECT_EQ(laid, letters.substr(0, kImportTextMax) + "SHORT");
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    char want[300];
    std::snprintf(want, sizeof want, load_str(2964), 1, kImportTextMax, 5000LL - kImportTextMax);
    EXPECT_EQ(msg_capture().boxes[0].text, want);
    import_lists_free();
    std::filesystem::remove_all(tmpl);
}
