// MTEXT through the DXF plug-in: kept as one multiline record or exploded
// into lines, against ezdxf's plain text of the same files and the rules of
// the format codes on hand-made files.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "tests/pavlo/pavlo_host.h"

using namespace pavlo_test;

namespace {

std::string dxf_entities(const std::string& entities, const std::string& version = "AC1024") {
    return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n" + version + "\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
           "0\nENDSEC\n0\nEOF\n";
}

std::string mtext(const std::string& contents, const std::string& extra = "") {
    return "0\nMTEXT\n8\n0\n10\n100\n20\n50\n40\n2\n" + extra + "1\n" + contents + "\n";
}

std::vector<const IMPORT_TEXT*> texts(const IMPORT_EHEAD* h) {
    std::vector<const IMPORT_TEXT*> out;
    for (const IMPORT_NODE* n = h->first; n; n = n->next)
        if (n->kind == IK_TEXT) out.push_back(static_cast<const IMPORT_TEXT*>(n));
    return out;
}

// Characters of a byte caller's text: ASCII units as they are.
std::string chars_of(const IMPORT_TEXT* t) {
    std::string s;
    for (int i = 0; i < t->count; ++i) s += static_cast<char>(t->chars[i]);
    return s;
}

std::string font_of(const IMPORT_TEXT* t) { return t->font.a ? t->font.a : ""; }

TEST_F(Pavlo, MultilineTextRules) {
    SetFlagEx(0xFFFFFFFF, 0x1004);  // explode: option bit 1 clear
    struct Line {
        std::string text;
        double dy;       // offset from the first line's y
        double height;
        std::string font;
    };
    struct Case {
        const char* what;
        std::string contents;
        std::vector<Line> lines;
    };
    const double pitch = 1.5 * 2;  // (spacing 1 + 0.5) x height 2
    const Case cases[] = {
        {"font in braces, then none", "{\\fArial;AB}\\PCD", {{"AB", 0, 2, "Arial"}, {"CD", -pitch, 2, ""}}},
        {"height doubled inside braces", "{\\H2x;AB}", {{"AB", 0, 4, ""}}},
        {"depth 0 keeps the height, loses bold and font", "\\fArial|b1;\\H2x;AB", {{"AB", 0, 4, ""}}},
        {"stacked fractions", "1\\S1#2;", {{"11/2", 0, 2, ""}}},
        {"empty paragraphs leave no gap", "A\\P\\PB", {{"A", 0, 2, ""}, {"B", -pitch, 2, ""}}},
        // One saved format per brace depth.
        {"nested braces", "{\\H2x;{\\H3x;A\\P}B\\P}C",
         {{"A", 0, 12, ""}, {"B", -1.5 * 4, 4, ""}, {"C", -1.5 * 4 - 1.5 * 2, 2, ""}}},
        // The text before a trailing backslash is kept.
        {"trailing backslash", "AB\\", {{"AB", 0, 2, ""}}},
        // \p drops its arguments up to the semicolon.
        {"paragraph indents", "x\\pxi2,t4;y", {{"xy", 0, 2, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read(write("m.dxf", dxf_entities(mtext(c.contents)))), 0) << message();
        auto t = texts(GetEHead());
        ASSERT_EQ(t.size(), c.lines.size());
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(chars_of(t[i]), c.lines[i].text);
            EXPECT_NEAR(t[i]->align1.y - t[0]->align1.y, c.lines[i].dy, 1e-12) << i;
            EXPECT_NEAR(t[i]->height, c.lines[i].height, 1e-12) << i;
            EXPECT_EQ(font_of(t[i]), c.lines[i].font) << i;
            EXPECT_EQ(t[i]->tflags & 1, 0) << i;
        }
        Free();
    }
}

TEST_F(Pavlo, MultilineTextPlacementAndStyles) {
    SetFlagEx(0xFFFFFFFF, 0x1004);
    // Attachment 5 (middle centre), two lines of height 2, spacing 1: the
    // block is centred on the insertion point, by = (-3 + 2) / 2.
    ASSERT_EQ(read(write("m.dxf", dxf_entities(mtext("A\\PB", "71\n5\n")))), 0) << message();
    auto t = texts(GetEHead());
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[0]->align1.y, 50.5, 1e-12);
    EXPECT_NEAR(t[1]->align1.y, 47.5, 1e-12);
    EXPECT_EQ(t[0]->hjust, 1);
    EXPECT_EQ(t[0]->vjust, 0);
    Free();
    // Top left: the first baseline one height below; rotated by 90 degrees
    // the lines step along +x.
    ASSERT_EQ(read(write("m.dxf", dxf_entities(mtext("A\\PB", "50\n90\n")))), 0) << message();
    t = texts(GetEHead());
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[0]->align1.x, 102, 1e-12);
    EXPECT_NEAR(t[0]->align1.y, 50, 1e-12);
    EXPECT_NEAR(t[1]->align1.x, 105, 1e-12);
    EXPECT_NEAR(t[0]->rot, M_PI / 2, 1e-12);
    Free();
    // Majorities: bold, underline; the oblique and width of the last run;
    // \Q0 leaves the angle, \Q200 is ignored.
    ASSERT_EQ(read(write("m.dxf", dxf_entities(mtext("{\\fArial|b1;\\LBOLD}x\\W0.5;\\Q15;y")))), 0) << message();
    t = texts(GetEHead());
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(chars_of(t[0]), "BOLDxy");
    EXPECT_EQ(t[0]->tflags & 0xF, 0x5);
    EXPECT_EQ(font_of(t[0]), "Arial");
    EXPECT_NEAR(t[0]->wfactor, 0.5, 1e-12);
    EXPECT_NEAR(t[0]->oblique, 15 * M_PI / 180, 1e-12);
    Free();
    for (const char* q : {"\\Q0;", "\\Q200;"}) {
        ASSERT_EQ(read(write("m.dxf", dxf_entities(mtext(std::string("\\Q10;a") + q + "b")))), 0);
        t = texts(GetEHead());
        ASSERT_EQ(t.size(), 1u);
        EXPECT_NEAR(t[0]->oblique, 10 * M_PI / 180, 1e-12) << q;
        Free();
    }
}

TEST_F(Pavlo, KeptMultilineTextAndLongParagraphs) {
    // Option bit 1: one record with the raw contents.
    SetFlagEx(0xFFFFFFFF, 0x1006);
    ASSERT_EQ(read(write("m.dxf", dxf_entities(mtext("{\\fArial;AB}\\PCD", "71\n5\n")))), 0) << message();
    ASSERT_EQ(GetEHead()->no, 1);
    ASSERT_EQ(GetEHead()->first->kind, IK_MTEXT);
    auto* m = static_cast<const IMPORT_MTEXT*>(GetEHead()->first);
    EXPECT_STREQ(m->contents.a, "{\\fArial;AB}\\PCD");
    EXPECT_EQ(m->attach, 5);
    EXPECT_DOUBLE_EQ(m->height, 2);
    Free();

    SetFlagEx(0xFFFFFFFF, 0x1004);
    const std::string solid(1500, 'x');
    ASSERT_EQ(read(write("m.dxf", dxf_entities(mtext(solid)))), 0);
    auto t = texts(GetEHead());
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0]->count, 1009);
    EXPECT_EQ(t[1]->count, 491);
    Free();
    // With spaces: the cut falls at the last space before the limit and the
    // next line starts at the next character that is not blank.
    std::string words;
    while (words.size() < 1500) words += "abcdefghi ";
    ASSERT_EQ(read(write("m.dxf", dxf_entities(mtext(words)))), 0);
    t = texts(GetEHead());
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0]->count, 999);
    EXPECT_EQ(chars_of(t[0]).back(), 'i');
    EXPECT_EQ(chars_of(t[1]).substr(0, 3), "abc");
}

// The lines ezdxf's plain text gives, in order.
std::vector<std::string> ezdxf_lines() {
    std::vector<std::string> out;
    std::ifstream in(fixture("mtexts.txt"));
    std::string line;
    while (std::getline(in, line)) {
        size_t sp = line.find(' ', 5);
        if (line.rfind("LINE ", 0) == 0 && sp != std::string::npos) out.push_back(line.substr(sp + 1));
    }
    return out;
}

std::string utf8_of(const std::u16string& w) {
    std::string out;
    for (char16_t c : w) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TEST_F(Pavlo, ExplodedLinesEqualEzdxfsPlainText) {
    const auto want = ezdxf_lines();
    ASSERT_EQ(want.size(), 14u);
    // A wide caller reads the UTF-8 file.
    SetFlagEx(0xFFFFFFFF, 0x1004 | IMPORT_OPT_WIDE);
    const std::string path = fixture("mtexts_r2018.dxf");
    const std::u16string wpath(path.begin(), path.end());
    ASSERT_EQ(Read(wpath.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    auto t = texts(GetEHead());
    ASSERT_EQ(t.size(), want.size());
    for (size_t i = 0; i < t.size(); ++i)
        EXPECT_EQ(utf8_of(std::u16string(t[i]->chars, static_cast<size_t>(t[i]->count))), want[i]) << i;
    Free();
    // A byte caller reads the Big5 file: Big5 codes, lead byte high.
    SetFlagEx(0xFFFFFFFF, 0x1004);
    ASSERT_EQ(read(fixture("mtexts_r2000.dxf")), 0) << message();
    t = texts(GetEHead());
    ASSERT_EQ(t.size(), want.size());
    for (size_t i = 0; i < t.size(); ++i) {
        std::string big5;
        for (int k = 0; k < t[i]->count; ++k) {
            char16_t u = t[i]->chars[k];
            if (u > 0xFF) big5 += static_cast<char>(u >> 8);
            big5 += static_cast<char>(u & 0xFF);
        }
        EXPECT_EQ(big5_to_utf8(big5), want[i]) << i;
    }
}

}  // namespace
