// The reader of Hershey stroke fonts that fontgen builds the single-line
// font from: glyphs, edges and pen-down runs of well-formed records, records
// continued over lines, and the refusal of malformed ones.
#include "text/hershey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Stroke = std::vector<std::pair<int, int>>;

std::vector<Stroke> runs_of(const HersheyGlyph& g) {
    std::vector<Stroke> v;
    for (const auto& run : g.strokes) {
        Stroke r;
        for (const HersheyPoint& p : run) r.emplace_back(p.x, p.y);
        v.push_back(r);
    }
    return v;
}

// A blank and a letter of three strokes, as one record a line and with the
// letter's record continued on a second line (CR LF breaks).
TEST(Hershey, GlyphsWithTheirEdgesAndPenDownRuns) {
    for (const char* text : {"    1  1JZ\n    2  9I[RFJ[ RRFZ[ RMTWT\n",
                             "    1  1JZ\r\n    2  9I[RFJ[ RRFZ[\r\n RMTWT\r\n"}) {
        SCOPED_TRACE(text);
        std::vector<HersheyGlyph> g;
        ASSERT_TRUE(parse_hershey(text, &g));
        ASSERT_EQ(g.size(), 2u);
        EXPECT_EQ(g[0].left, -8);
        EXPECT_EQ(g[0].right, 8);
        EXPECT_TRUE(g[0].strokes.empty());
        EXPECT_EQ(g[1].left, -9);
        EXPECT_EQ(g[1].right, 9);
        EXPECT_EQ(runs_of(g[1]), (std::vector<Stroke>{{{0, -12}, {-8, 9}}, {{0, -12}, {8, 9}}, {{-5, 2}, {5, 2}}}));
    }
}

// Malformed records end the reading with false; the glyphs before them are
// kept.
TEST(Hershey, MalformedRecordsAreRefused) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        size_t glyphs;
    } cases[] = {
        {"empty text", "", true, 0},
        {"blanks after the last record", "    1  1JZ\n     \n", true, 1},
        {"a single point", "    1  2NVRZ\n", true, 1},
        {"a letter in the number", "    1  1JZ\n   x2  1JZ\n", false, 1},
        {"no number at all", "    1  1JZ\n          \n1", false, 1},
        {"a count of none", "    1  0JZ\n", false, 0},
        {"a count beyond the text", "    1  1JZ\n    2  5JZRF\n", false, 1},
        {"a short tail that is no record", "    1  1JZ\n  x", false, 1},
        {"a control byte as a coordinate", std::string("    1  2JZR\x01\n", 13), false, 0},
        {"a byte above the letters as a coordinate", "    1  2JZ\xC8R\n", false, 0},
        {"a control byte as an edge", std::string("    1  2\x01ZRF\n    2  1JZ\n", 24), false, 0},
        {"a byte above the letters as an edge", "    1  1JZ\n    2  2J\xC8RF\n", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<HersheyGlyph> g;
        EXPECT_EQ(parse_hershey(c.text, &g), c.ok);
        EXPECT_EQ(g.size(), c.glyphs);
    }
}

}  // namespace
