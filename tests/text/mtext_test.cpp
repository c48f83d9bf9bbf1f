// MTEXT formatting codes split into runs.

#include "core/mtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/reset.h"

namespace {

// Set on the run a line ends after, and the end of the text counts as one, so the last run of each
// expected list carries it. A run followed by more text on the same line must not have it.
constexpr unsigned kEnd = MTextRun::kLineEnd;
// Part of the starting state: \F with a file name keeps the flag, \f with a usable name clears it,
// and the closing brace brings it back.
constexpr unsigned kFile = MTextRun::kFileFont;

// Expected fields of one run. The defaults equal the state the parser starts in, so a row names
// only what its codes change.
struct WantRun {
    std::string text;
    unsigned flags;
    double height;
    // Empty stands for the default font, also after a \f whose description is unknown.
    std::string font = "";
    // An index of the program, not the number in the text: \C1 is expected as 12.
    int colour = 5;
    // A trailing x multiplies the current factor instead of replacing it: \W2 and then \W1.5x give
    // 3.0.
    double width = 1.0;
    // In radians, while \Q takes degrees: \Q30 gives about 0.5236.
    double oblique = 0;
};

struct Case {
    const char* name;
    std::string input;
    std::vector<WantRun> runs;
    // 12 is read as double-byte and 30 as single-byte, which decides whether a backslash after a
    // high byte is a trail byte or starts a code.
    int code_page = 12;
};

// Parser made with colour 5 and height 2.5.
std::vector<Case> cases() {
    // Codes with no text between them leave no run of their own, but a line end or the end of the
    // text with nothing before it gives an empty run, as in "{\\Pa}b" and "".
    return {
        {"plain", "abc", {{"abc", kFile | kEnd, 2.5}}},
        {"font and bold inside braces",
         "{\\fArial|b1;Big} small",
         {{"Big", MTextRun::kBold, 2.5, "Arial"}, {" small", kFile | kEnd, 2.5}}},
        {"unknown font description is the default", "{\\f????;x}", {{"x", kFile | kEnd, 2.5}}},
        {"font file", "{\\Ftxt.shx;x}y", {{"x", kFile, 2.5, "txt.shx"}, {"y", kFile | kEnd, 2.5}}},
        {"height factor", "\\H2x;A", {{"A", kFile | kEnd, 5.0}}},
        {"height", "\\H5;A", {{"A", kFile | kEnd, 5.0}}},
        {"zero height changes nothing", "\\H0;A", {{"A", kFile | kEnd, 2.5}}},
        {"paragraph", "1\\P2", {{"1", kFile | kEnd, 2.5}, {"2", kFile | kEnd, 2.5}}},
        {"caret J is a line end", "1^J2", {{"1", kFile | kEnd, 2.5}, {"2", kFile | kEnd, 2.5}}},
        {"caret j is a star", "a^jb", {{"a*b", kFile | kEnd, 2.5}}},
        // Indents and tab stops go with their arguments.
        {"paragraph indents", "a\\pxi-3,l5,t2;b\\pi1", {{"ab", kFile | kEnd, 2.5}}},
        {"stack with slash is text", "\\S1/2;", {{"1/2", kFile | kEnd, 2.5}}},
        {"stack with hash is text", "\\S1#2;", {{"1/2", kFile | kEnd, 2.5}}},
        {"stack with caret is stacked", "\\S1^2;", {{"\\S1^2;", kFile | MTextRun::kStacked | kEnd, 2.5}}},
        {"colour", "\\C1;R", {{"R", kFile | kEnd, 2.5, "", 12}}},
        {"unknown code stays", "a\\~b", {{"a\\~b", kFile | kEnd, 2.5}}},
        {"escaped characters", "\\\\\\{x\\}", {{"\\{x}", kFile | kEnd, 2.5}}},
        {"unicode code stays", "\\U+4E2Dz", {{"\\U+4E2Dz", kFile | kEnd, 2.5}}},
        {"width, oblique and tracking",
         "{\\W0.5;\\Q30;\\T2;a}b",
         {{"a", kFile, 2.5, "", 5, 0.5, 30 * 0.017453292519943295}, {"b", kFile | kEnd, 2.5}}},
        {"width factor", "{\\W2;\\W1.5x;a}", {{"a", kFile | kEnd, 2.5, "", 5, 3.0}}},
        {"underline, overline and middle inside braces",
         "{\\L\\O\\A1;a\\l\\o\\A0;b}",
         {{"a", kFile | MTextRun::kUnderline | MTextRun::kOverline | MTextRun::kMiddle, 2.5},
          {"b", kFile | kEnd, 2.5}}},
        {"closing brace at depth 0 is text", "a}b", {{"a}b", kFile | kEnd, 2.5}}},
        {"empty text", "", {{"", kFile | kEnd, 2.5}}},
        // Brace levels keep their own saved height.
        {"nested heights",
         "{\\H2;a{\\H3;b}c}d",
         {{"a", kFile, 2.0}, {"b", kFile, 3.0}, {"c", kFile, 2.0}, {"d", kFile | kEnd, 2.5}}},
        // The text before a trailing backslash is kept.
        {"trailing backslash", "ab\\", {{"ab", kFile | kEnd, 2.5}}},
        // A line end marks the run before it only.
        {"line end inside braces",
         "{\\Pa}b",
         {{"", kFile | kEnd, 2.5}, {"a", kFile, 2.5}, {"b", kFile | kEnd, 2.5}}},
        {"line end inside braces after a run",
         "{a\\Pb\\Pc}",
         {{"a", kFile | kEnd, 2.5}, {"b", kFile | kEnd, 2.5}, {"c", kFile | kEnd, 2.5}}},
        // A Big5 character whose trail byte is a backslash stays one
        // character when the file's code page is a double-byte one.
        {"double-byte trail backslash",
         "\xB3\x5C\\Pz",
         {{"\xB3\x5C", kFile | kEnd, 2.5}, {"z", kFile | kEnd, 2.5}},
         12},
        {"single-byte code page",
         "\xB3\\Pz",
         {{"\xB3", kFile | kEnd, 2.5}, {"z", kFile | kEnd, 2.5}},
         30},
        {"double-byte font name", "{\\f\xB7\x7C;a}", {{"a", kEnd, 2.5, "\xB7\x7C"}}},
    };
}

TEST(MText, RunsOfFormattedText) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Colour and height must match the defaults of WantRun and the 2.5 in the rows.
        MTextParser p(c.input, 5, 2.5, c.code_page);
        ASSERT_EQ(p.Parse(), 1);
        // Must be an assertion that stops the test: the loop below indexes c.runs by the parser's
        // count.
        ASSERT_EQ(p.RunCount(), static_cast<int>(c.runs.size()));
        for (int i = 0; i < p.RunCount(); ++i) {
            SCOPED_TRACE(i);
            const MTextRun& r = *p.GetRun(i);
            const WantRun& e = c.runs[static_cast<size_t>(i)];
            EXPECT_EQ(r.text, e.text);
            EXPECT_EQ(r.flags, e.flags);
            EXPECT_DOUBLE_EQ(r.height, e.height);
            EXPECT_EQ(r.font, e.font);
            EXPECT_EQ(r.colour, e.colour);
            EXPECT_DOUBLE_EQ(r.width_factor, e.width);
            EXPECT_DOUBLE_EQ(r.oblique, e.oblique);
        }
        EXPECT_EQ(p.GetRun(-1), nullptr);
        EXPECT_EQ(p.GetRun(p.RunCount()), nullptr);
    }
}

// A second Parse has to start from the initial state and replace the runs; appending would double
// the count, and a height left over from the braces would show in b.
TEST(MText, ParsingTwiceGivesTheSameRuns) {
    MTextParser p("{\\H2;a}\\Pb", 1, 1.0, 12);
    p.Parse();
    // A copy, since a reference would compare the second result with itself.
    const std::vector<MTextRun> first = p.Runs();
    p.Parse();
    ASSERT_EQ(p.RunCount(), static_cast<int>(first.size()));
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(p.Runs()[i].text, first[i].text);
        EXPECT_EQ(p.Runs()[i].height, first[i].height);
        EXPECT_EQ(p.Runs()[i].flags, first[i].flags);
    }
}

// Runs the tokenizer alone at brace depth 1, the third argument, where bars and colons separate
// codes. On and off pairs such as \L and \l share one token type and differ in the text, "1" or
// "0".
TEST(MText, TokensOfEveryCode) {
    const std::string text = "\\fA;\\FB;\\S1^2;|b1;|i0;\\L\\l\\O\\o\\A1;\\Ax;\\P^J\\H2x;\\C3;\\W1;\\Q5;\\T1;|c1;|p1;:t";
    const std::vector<std::pair<int, std::string>> want = {
        {MT_FONT_DESC, "A"}, {MT_FONT_FILE, "B"}, {MT_STACK, "\\S1^2;"}, {MT_BOLD, "1"}, {MT_ITALIC, "0"},
        {MT_UNDERLINE, "1"}, {MT_UNDERLINE, "0"}, {MT_OVERLINE, "1"}, {MT_OVERLINE, "0"}, {MT_ALIGN, "1"},
        {MT_ALIGN, "x"}, {MT_PARAGRAPH, ""}, {MT_PARAGRAPH, ""}, {MT_HEIGHT, "2x"}, {MT_COLOUR, "3"},
        {MT_WIDTH, "1"}, {MT_OBLIQUE, "5"}, {MT_TRACKING, "1"}, {MT_CODEPAGE, "1"}, {MT_PITCH, "1"},
        {MT_COLON, ""}, {MT_TEXT, "t"}, {MT_END, ""},
    };
    MTextParser p("", 0, 1.0, 12);
    std::string tok;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        // A text pointer starts a new text; null goes on from where the last call stopped.
        EXPECT_EQ(p.NextToken(i == 0 ? &text : nullptr, tok, 1), want[i].first);
        EXPECT_EQ(tok, want[i].second);
    }
    // A colon at depth 0 is text; a trailing bar or backslash ends the text.
    const std::string colon = ":a|";
    // The same parser takes a new text after MT_END. Here the final bar stays in the text because
    // other characters precede it.
    EXPECT_EQ(p.NextToken(&colon, tok, 0), MT_TEXT);
    EXPECT_EQ(tok, ":a|");
    const std::string bar = "|";
    EXPECT_EQ(p.NextToken(&bar, tok, 0), MT_TRAILING);
}

// The sign is dropped, so -7 and 7 both give 15. 0 and 256 have indices of their own, 1 to 7 are
// remapped, and 42 stays as it is.
TEST(MText, DxfColourNumbers) {
    const std::pair<int, int> table[] = {
        {0, 254}, {256, 255}, {-256, 255}, {-1, 12}, {1, 12}, {2, 14}, {3, 10},
        {4, 11},  {5, 9},     {6, 13},     {7, 15},  {-7, 15}, {42, 42}, {-42, 42},
    };
    for (const auto& [n, want] : table) EXPECT_EQ(dxf_color_to_index(n), want) << n;
}

TEST(MText, DefaultCodePageIsTheImportedFiles) {
    reset_all_globals();
    // Set after the reset, which would put the default back. The parsers below get no code page
    // argument and so depend on this global.
    dxf_acad_version = 30;
    MTextParser single("\xB3\\Pz", 1, 1.0);
    single.Parse();
    // B3 stands alone on a single-byte page, so \P is seen and splits the text.
    EXPECT_EQ(single.RunCount(), 2);
    reset_all_globals();
    MTextParser dbcs("\xB3\\Pz", 1, 1.0);
    dbcs.Parse();
    EXPECT_EQ(dbcs.RunCount(), 1);  // the backslash is the trail byte
}

}  // namespace
