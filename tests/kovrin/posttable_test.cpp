// The post table reader: header, keys with their value forms and limits,
// sections with comments and continuation lines, definition blocks, and a
// text naming the line and the reason for every failure.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/encoding.h"
#include "plugins/kovrin/expr.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/symtab.h"

namespace {

const char* const kHeader = "Post table/ZEMRAK-UNIVERSAL-MORVANE-V1.0/Model 3020/kovrin.dll/TBL3020.DEF\n";

// A valid table around the given body lines.
std::string table(const std::string& body) { return std::string(kHeader) + "(103)X word: \"X\"\n" + body; }

// The reader fills the globals post_table and symbol_table, so the tests share them and each
// starts from SetUp. Tests that load several independent tables call SetUp again themselves
// between loads.
class PostTableTest : public ::testing::Test {
protected:
    // first_seq and seq_step are cleared by hand because a load keeps the values it finds unless
    // keys 800 and 801 replace them. Without this, numbers set by one test would show up in the
    // next.
    void SetUp() override {
        symbol_table.Init();
        post_table.first_seq = 0;
        post_table.seq_step = 0;
        post_table.Reset();
    }
    // Writes the bytes into a file of a fresh folder; its path.
    std::string file_with(const std::string& bytes) {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/mv-posttable-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        // An EXPECT, since the ASSERT forms return without a value and do not compile in a
        // function that returns a string.
        EXPECT_NE(dir, nullptr);
        dir_ = dir ? dir : "";
        const std::string path = dir_ + "/TVIX-MV.DRV";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    // The file goes first because rmdir removes an empty folder only. Calling this twice does no
    // harm: the second time both calls find nothing and their results are not looked at.
    void TearDown() override {
        if (!dir_.empty()) {
            unlink((dir_ + "/TVIX-MV.DRV").c_str());
            rmdir(dir_.c_str());
        }
    }
    // The folder of the latest file_with call, empty while none was made. It holds one folder, so
    // a test that writes several files calls TearDown between them.
    std::string dir_;
};

// One table text and what loading it must give. The error part is UTF-8 and is searched for
// anywhere in the converted message; for a table that loads it is not used, as the message must
// then be empty.
struct LoadCase {
    const char* what;
    std::string text;
    int result;
    const char* error;  // part of the error text (line and reason)
};

}  // namespace

TEST_F(PostTableTest, KeysLimitsAndFailuresAsATable) {
    // Limits are tested in pairs on both sides: key 301 takes 19 characters and refuses 20, key
    // 203 takes the 9 of "+05.30000" and refuses the 10 of "+05.300000".
    const std::string twenty(20, 'G'), nineteen(19, 'G');
    const LoadCase cases[] = {
        {"no key 103", std::string(kHeader) + "(104)Y: \"Y\"\n(1)start: \"%\"\n", POST_TABLE_FORMAT,
         "第 3 行: 缺少代碼 103"},
        {"key 301 of 19 characters", table("(301)rapid: \"" + nineteen + "\"\n"), POST_TABLE_OK, ""},
        {"key 301 of 20 characters", table("(301)rapid: \"" + twenty + "\"\n"), POST_TABLE_FORMAT,
         "第 3 行: 代碼 301 有 20 個字元,最多只能有 19 個"},
        {"key 203 of 9 characters", table("(203)coords: \"+05.30000\"\n"), POST_TABLE_OK, ""},
        {"key 203 of 10 characters", table("(203)coords: \"+05.300000\"\n"), POST_TABLE_FORMAT,
         "代碼 203 有 10 個字元,最多只能有 9 個"},
        {"key 508 = 3", table("\n(508)numbers: 3 ; every line\n"), POST_TABLE_FORMAT, "第 4 行: 代碼 508"},
        {"key 501 neither Y nor N", table("(501)modal: maybe\n"), POST_TABLE_FORMAT, "第 3 行: 代碼 501"},
        {"key 501 empty", table("(501)modal:\n"), POST_TABLE_FORMAT, "代碼 501"},
        {"key 505 lower case", table("(505)arcs: r\n"), POST_TABLE_OK, ""},
        {"key 505 other", table("(505)arcs: X\n"), POST_TABLE_FORMAT, "代碼 505"},
        {"key 506 other", table("(506)split: 4\n"), POST_TABLE_FORMAT, "代碼 506"},
        {"key 504 = 2", table("(504)incremental: 2\n"), POST_TABLE_FORMAT, "代碼 504"},
        {"header of three fields", "Post/ZEMRAK-UNIVERSAL-MORVANE/Model/kovrin.dll\n(103)X: \"X\"\n",
         POST_TABLE_FORMAT, "第 1 行: 標頭行"},
        {"header field of 40 characters", "/" + std::string(40, 'A') + "/m/p/t\n(103)X: \"X\"\n", POST_TABLE_FORMAT,
         "第 1 行:"},
        {"empty file", "", POST_TABLE_FORMAT, "第 1 行: 缺少標頭行"},
        {"reserved name in a block", table("(0)block: depth := 2\n x := 1\n"), POST_TABLE_FORMAT,
         "第 4 行: 與保留字[x]重複，請修改"},
        {"variable defined twice", table("(0): twice := 1\n(0): twice := 2\n"), POST_TABLE_FORMAT,
         "第 4 行: 與保留字[:=]重複"},
        {"broken expression in a block", table("(0): a := 1x\n"), POST_TABLE_FORMAT, "第 3 行: \"a := 1x\" 不是正確的運算式"},
        {"no := in a block", table("(0): a 1\n"), POST_TABLE_FORMAT, "第 3 行: \"a\" 之後沒有 \":=\""},
        {"a table with only comments and sections", table("; remarks\n(1)start: \"%\" ; a comment\n"),
         POST_TABLE_OK, ""},
    };
    for (const LoadCase& c : cases) {
        // The framework runs SetUp once for the whole test, not per case. Names defined by one
        // case, such as depth, would otherwise still be in the symbol table for the next, where
        // defining a name again is a failure.
        SetUp();
        EXPECT_EQ(load_post_table_bytes(c.text), c.result) << c.what;
        if (c.result == POST_TABLE_OK) {
            // The second case loads right after a failed one, so this also shows that an old
            // message does not outlive a good load.
            EXPECT_EQ(post_table_error(), "") << c.what;
        } else {
            // The failure is Big5, the encoding of the plug-in's texts.
            const std::string read = big5_to_utf8(post_table_error());
            // rfind from position 0 can match at the start only, which makes this a prefix test.
            // The file name stands there even though the table came from memory.
            EXPECT_EQ(read.rfind("TVIX-MV.DRV 第 ", 0), 0u) << c.what << ": " << read;
            EXPECT_NE(read.find(c.error), std::string::npos) << c.what << ": " << read;
        }
    }
}

TEST_F(PostTableTest, ValuesOfEveryForm) {
    // The odd values each show a rule: 509 reads 20 and drops the words after it, 1002 has no
    // number and becomes 0, 1001 may be negative, and the unknown key 125 is passed over without
    // failing the load.
    const std::string text = table(
        "(104)Y: \"Y\"   ; kept after the quotes\n"
        "(111)F: ; \"no\" a semicolon before the quote empties the value\n"
        "(203)coords: \"+4.3\"\n"
        "(501)modal: y\n"
        "(502)modal coordinates: N\n"
        "(505)arcs: A\n"
        "(506)split: Q\n"
        "(507)angle: 90\n"
        "(508)numbers: 1\n"
        "(509)h offset: 20 extra\n"
        "(750)a: 30\n(751)b: 150\n(752)c: 0.5\n(753)d: 0.5\n"
        "(754)e: 0\n(755)f: 0\n(756)g: -1\n(700)A: Y\n(701)B: Y\n(702)end: Y\n"
        "(800)first: -1\n(801)step: 0\n"
        "(1000)chord: 0.000000001\n(1001)low: -500\n(1002)high: abc\n"
        "(125)not a key: 7\n");
    // Set after SetUp, which clears both, and before the load, which must leave them alone when
    // the table's own values are refused.
    post_table.first_seq = 10;  // from the link settings
    post_table.seq_step = 5;
    ASSERT_EQ(load_post_table_bytes(text), POST_TABLE_OK) << post_table_error();
    const PostTable& t = post_table;
    EXPECT_EQ(t.Text(103), "X");
    EXPECT_EQ(t.Text(104), "Y");
    EXPECT_EQ(t.Text(111), "");
    EXPECT_EQ(t.Text(203), "+4.3");
    EXPECT_EQ(t.modal_codes, 1);
    EXPECT_EQ(t.modal_coords, 0);
    EXPECT_EQ(t.arc_form, 2);
    EXPECT_EQ(t.arc_split, 2);
    // The table gives the angle in degrees and k507 holds radians: 90 becomes pi / 2.
    EXPECT_NEAR(t.k507, 3.14159265358979 / 2, 1e-12);
    EXPECT_EQ(t.seq_mode, 1);
    EXPECT_EQ(t.h_offset, 20);
    // Action A needs both its switch, key 700, and a real angle range, here 30 to 150. Action B
    // has its switch on too, but its range 0 to 0 turns it off.
    EXPECT_EQ(t.corner_a, 1);
    EXPECT_EQ(t.corner_b, 0) << "both angles of action B are 0";
    EXPECT_EQ(t.contour_end, 1);
    EXPECT_EQ(t.corner[6], 0.0) << "a negative shortening is 0";
    EXPECT_EQ(t.first_seq, 10) << "800 = -1 is ignored";
    EXPECT_EQ(t.seq_step, 5) << "801 = 0 is ignored";
    EXPECT_EQ(t.k1000, 0.0) << "below 0.00000001";
    EXPECT_EQ(t.k1001, -500.0);
    EXPECT_EQ(t.k1002, 0.0);

    // Loaded on top of the first table without SetUp, so the old 10, 5 and 1 have to be replaced.
    // A first number of 0 is accepted where -1 was ignored, and the range 0 to 0 beats the Y of
    // key 700.
    ASSERT_EQ(load_post_table_bytes(table("(800)first: 0\n(801)step: 2\n(750)a: 0\n(751)b: 0\n(700)A: Y\n")),
              POST_TABLE_OK);
    EXPECT_EQ(post_table.first_seq, 0);
    EXPECT_EQ(post_table.seq_step, 2);
    EXPECT_EQ(post_table.corner_a, 0) << "an empty angle range switches action A off";
}

TEST_F(PostTableTest, SectionsCommentsAndContinuationLines) {
    // Lines that do not open a section belong to the one before. This holds for " (0)" as well:
    // the leading blank makes it a continuation line, so it is dropped together with section 18.
    const std::string text = table(
        "(1)start: \"%\"\n"
        "  , \"O1000\" ; remark\n"
        "\"(TEXT;KEPT)\" setup ; cut here\n"
        "\"a\\\"b;c\"\n"
        "; a comment line\n"
        "\n"
        "(10)rapid: rapidmove x y\n"
        "(12)cw arc: cutarc x y i j\n"
        "(13)circle:\n"
        "(1)start again: \"G90\"\n"
        "(18)not read: \"G18\"\n"
        "   \"dropped with it\"\n"
        " (0) not a block either\n"
        "(3)end: \"M30\"\n");
    ASSERT_EQ(load_post_table_bytes(text), POST_TABLE_OK) << post_table_error();
    const CLineList& s1 = post_table.sections[1];
    // Three continuation lines follow "%", and the second section 1 adds one: 1 + 3 + 1 = 5. The
    // comment line and the empty line add nothing.
    ASSERT_EQ(s1.GetCount(), 5);
    EXPECT_STREQ(s1.GetAt(0), "\"%\"");
    EXPECT_STREQ(s1.GetAt(1), "\"O1000\"");
    EXPECT_STREQ(s1.GetAt(2), "\"(TEXT;KEPT)\" setup") << "a \";\" inside quotes is kept";
    EXPECT_STREQ(s1.GetAt(3), "\"a\\\"b;c\"") << "an escaped quote does not end the quoted text";
    EXPECT_STREQ(s1.GetAt(4), "\"G90\"") << "a section number met twice appends";
    EXPECT_EQ(post_table.sections[18].GetCount(), 0);
    EXPECT_EQ(post_table.sections[13].GetCount(), 0);
    // Empty sections take their partner's lines.
    ASSERT_EQ(post_table.sections[15].GetCount(), 1);
    EXPECT_STREQ(post_table.sections[15].GetAt(0), "cutarc x y i j");
    // Section 2 has all five lines of section 1, including "G90" from its second part, so the copy
    // is made after the whole table is read.
    ASSERT_EQ(post_table.sections[2].GetCount(), 5);
    ASSERT_EQ(post_table.sections[4].GetCount(), 1);
    EXPECT_EQ(post_table.sections[16].GetCount(), 0) << "13 is empty too";
}

TEST_F(PostTableTest, SectionNumbersOfLines) {
    // Three kinds of answer: the number of a section head, 0 for a line that opens none, and -1
    // for a head whose number cannot be used, such as "(1a)" or one too large. Blanks, tabs and
    // commas before the bracket are skipped, except that "(0)" opens a definition block in the
    // first column only.
    const struct {
        const char* line;
        int n;
    } cases[] = {
        {"(0)", kDefinitionBlock},   {"(0) x := 1", kDefinitionBlock},
        {" (0)", 0},                 {"(12)arc", 12},
        {" \t,(12)", 12},            {"(12 )", 12},
        {"(1,", 1},                  {"(;12)", 0},
        {"; (12)", 0},               {"(1a)", -1},
        {"(a)", -1},                 {"\"(12)\"", 0},
        {"G0 (12)", 0},              {"()", 0},
        {"(99999999999999)", -1},    {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(get_section_number(c.line), c.n) << c.line;
}

TEST_F(PostTableTest, DefinitionBlocksMakeVariablesForExpressions) {
    // Definitions are worked out in order, so a line may use the names above it: a = 6, b = 6 + 1
    // = 7, c = 6 * 7 - 2 = 40. The brackets inside the quoted label are plain text and open no
    // section.
    const std::string text = table(
        "(0)definitions: a := 2*3\n"
        "  label := \"G54 (WORK)\"\n"
        "\tb := (a + 1) \n"
        "   c := a*b - 2\n");
    ASSERT_EQ(load_post_table_bytes(text), POST_TABLE_OK) << post_table_error();
    POST_VALUE v;
    ASSERT_EQ(symbol_table.Lookup("label", &v), PV_TEXT);
    EXPECT_STREQ(v.v.s, "G54 (WORK)");
    ASSERT_EQ(eval_expression("a+b+c", &v), 1);
    EXPECT_EQ(v.kind, PV_INT);
    EXPECT_EQ(v.v.i, 6 + 7 + 40);
    // The expected value is 0, the answer for an expression that cannot be evaluated, against 1
    // for success above.
    EXPECT_EQ(eval_expression("label+1", &v), 1 - 1) << "a text variable is no operand";
}

TEST_F(PostTableTest, FilesWithLfAndCrLfAndMissingFiles) {
    const std::string lf = table("(0): depth := 1.5\n(1)start: \"%\"\n(12)arc: cutarc\n");
    // The same table with a carriage return before each newline; one left on a line would break
    // the exact comparisons below.
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    for (const std::string& bytes : {lf, crlf}) {
        SetUp();
        const std::string path = file_with(bytes);
        ASSERT_EQ(load_post_table(path.c_str()), POST_TABLE_OK) << post_table_error();
        ASSERT_EQ(post_table.sections[1].GetCount(), 1);
        EXPECT_STREQ(post_table.sections[1].GetAt(0), "\"%\"");
        EXPECT_STREQ(post_table.sections[15].GetAt(0), "cutarc");
        POST_VALUE v;
        ASSERT_EQ(symbol_table.Lookup("depth", &v), PV_REAL);
        EXPECT_EQ(v.v.d, 1.5);
        // Removes this round's folder before the next file_with overwrites dir_.
        TearDown();
    }
    // A file that cannot be opened has a result of its own, apart from a format error, so a caller
    // can tell the two apart without a message.
    EXPECT_EQ(load_post_table("/nonexistent/TVIX-MV.DRV"), POST_TABLE_UNREADABLE);
    EXPECT_EQ(post_table_error(), "") << "a missing table says nothing";
}

TEST_F(PostTableTest, LongLinesAreReadInPiecesOf255) {
    // A continuation line of 300 characters becomes two template lines.
    const std::string text = table("(1)start: \"%\"\n" + std::string(300, 'A') + "\n");
    ASSERT_EQ(load_post_table_bytes(text), POST_TABLE_OK);
    ASSERT_EQ(post_table.sections[1].GetCount(), 3);
    // The cut loses no character: 255 + 45 = 300.
    EXPECT_EQ(std::string(post_table.sections[1].GetAt(1)), std::string(255, 'A'));
    EXPECT_EQ(std::string(post_table.sections[1].GetAt(2)), std::string(45, 'A'));
}

TEST_F(PostTableTest, AShippedStyleTableLoads) {
    const std::string path = std::string(MV_FIXTURES_DIR) + "/kovrin/TVIX-MV.DRV";
    ASSERT_EQ(load_post_table(path.c_str()), POST_TABLE_OK) << post_table_error();
    EXPECT_EQ(post_table.Text(203), "+4.3");
    EXPECT_EQ(post_table.arc_split, 2);
    // SetUp left 0 here, so the 10 comes from the table itself.
    EXPECT_EQ(post_table.first_seq, 10);
    EXPECT_EQ(post_table.k1002, 9999.0);
    EXPECT_EQ(post_table.sections[1].GetCount(), 4);
    EXPECT_EQ(post_table.sections[2].GetCount(), 4) << "section 2 takes section 1";
    EXPECT_EQ(post_table.sections[3].GetCount(), 3);
    EXPECT_STREQ(post_table.sections[15].GetAt(0), "n cutarc x y i j feedrate");
    POST_VALUE v;
    ASSERT_EQ(symbol_table.Lookup("depth", &v), PV_REAL);
    EXPECT_EQ(v.v.d, 10.0);
    ASSERT_EQ(symbol_table.Lookup("label", &v), PV_TEXT);
    // Quotes protect a semicolon in a definition just as they do in a section line.
    EXPECT_STREQ(v.v.s, "WORK ; ONE");
}
