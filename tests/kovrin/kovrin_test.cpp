// The G-code post's building blocks: number formats (also under a locale
// whose decimal mark is a comma), the line list, the template tokenizer and
// the symbol table.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "plugins/kovrin/linelist.h"
#include "plugins/kovrin/numfmt.h"
#include "plugins/kovrin/symtab.h"
#include "plugins/kovrin/tokens.h"

namespace {

// Switches the whole process to a locale for the scope; restores the old one.
class ScopedLocale {
public:
    // The name setlocale returns may be overwritten by the next setlocale call, so it is copied
    // into old_ before the body switches.
    explicit ScopedLocale(const char* name) : old_(std::setlocale(LC_ALL, nullptr)) {
        // A null result means the locale is not installed; the current one then stays in force,
        // and the destructor merely sets it again.
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_;
};

struct RealCase {
    const char* format;
    double value;
    const char* want;
};

// The digits before the point are a minimum: "9.1" still writes all ten integer digits of
// 1234567890.5. Those after it are a maximum unless a 0 follows: with "5.3", 0.0004 rounds to
// 0.000 and is cut back to "0.0", while "5.30" keeps "12.500". A leading 0 pads the integer part,
// with the sign outside the count, so "04.3" turns -1.5 into "-0001.5". Halves round away from
// zero: 12.5 gives "13", not the even 12.
const RealCase kRealCases[] = {
    {"5.3", 12.5, "12.5"},
    {"5.3", 3, "3.0"},
    {"5.3", 0.0004, "0.0"},
    {"5.30", 12.5, "12.500"},
    {"05.30", 12.5, "00012.500"},
    {"05.3", 0.0004, "00000.0"},
    {"+4.3", -0.25, "-0.25"},
    {"+4.3", 2, "+2.0"},
    {" 4.3", 2, " 2.0"},
    {"-4.3", 2, "2.0"},
    {"4", 12.5, "13"},
    {"4", 12.4, "12"},
    {"4.", 12.5, "13."},
    {"9.1", 1234567890.5, "1234567890.5"},
    {"9.3", 1000000000.0, "1000000000.0"},
    {".3", 0.5, "0.5"},
    // A negative number keeps its minus whatever the sign character: the
    // machine would otherwise go to the mirrored point.
    {"4.3", -1.5, "-1.5"},
    {"#4.3", -2, "-2.0"},
    {"#4.3", 2, "+2.0"},
    {"04.3", -1.5, "-0001.5"},
};

void check_real_formats() {
    for (const RealCase& c : kRealCases) {
        NUM_FORMAT f;
        // A fatal failure leaves only this helper; the calling test still goes on to the integer
        // formats.
        ASSERT_EQ(parse_real_format(c.format, &f), 0) << c.format;
        // The old text shows that the writer replaces the string instead of appending to it.
        std::string out = "old";
        EXPECT_EQ(write_real_num(f, c.value, &out), 0);
        EXPECT_EQ(out, c.want) << "format \"" << c.format << "\" value " << c.value;
    }
    for (const char* bad : {"X5.3", "", "a", "+x"}) {
        NUM_FORMAT f;
        EXPECT_EQ(parse_real_format(bad, &f), -1) << bad;
    }
}

struct IntCase {
    const char* format;
    int value;
    const char* want;
};

void check_int_formats() {
    // The width is a minimum here too, and the minus is not counted in it: "03" gives "1234" and
    // "-007". '#' puts a plus even on zero.
    const IntCase cases[] = {
        {"03", 7, "007"}, {"03", 1234, "1234"}, {"+3", 7, "+7"}, {"3", -7, "-7"}, {"03", -7, "-007"}, {"#2", 0, "+0"},
    };
    for (const IntCase& c : cases) {
        NUM_FORMAT f;
        ASSERT_EQ(parse_int_format(c.format, &f), 0);
        std::string out;
        write_int_num(f, c.value, &out);
        EXPECT_EQ(out, c.want) << "format \"" << c.format << "\" value " << c.value;
    }
    // No digits: the digits keep their value; 0 digits write nothing.
    NUM_FORMAT f;
    f.int_digits = 4;
    // The sign is taken although no digit follows it, and the width set beforehand stays at 4.
    parse_int_format("+", &f);
    EXPECT_EQ(f.int_digits, 4);
    EXPECT_EQ(f.sign, '+');
    f.int_digits = 0;
    std::string out = "kept";
    write_int_num(f, 12, &out);
    EXPECT_EQ(out, "kept");
}

}  // namespace

TEST(NumberFormats, RealAndIntegerFormats) {
    check_real_formats();
    check_int_formats();
}

TEST(NumberFormats, ALocaleWithADecimalCommaChangesNothing) {
    ScopedLocale de("de_DE.UTF-8");
    // The skip returns from the test, and the destructor of de still puts the old locale back.
    if (!de.ok()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    check_real_formats();
    check_int_formats();
}

TEST(LineList, AddTextSplitsAtLineEndsAndTrims) {
    CLineList l;
    l.skip_empty = 0;
    // The empty piece between the two \n adds no line even with skip_empty off, so the count is 3
    // and not 4.
    EXPECT_EQ(l.AddText("a\r\nb\n\nc"), 3);
    ASSERT_EQ(l.GetCount(), 3);
    EXPECT_STREQ(l.GetAt(0), "a");
    EXPECT_STREQ(l.GetAt(1), "b");
    EXPECT_STREQ(l.GetAt(2), "c");

    CLineList t;
    // A lone \r ends a line as well. The piece of blanks and a tab becomes empty by trimming and
    // is then dropped.
    EXPECT_EQ(t.AddText("x   \r  y\t\n \t \nz"), 3) << "a blank line is dropped with skip empty on";
    EXPECT_STREQ(t.GetAt(0), "x");
    EXPECT_STREQ(t.GetAt(1), "y");
    EXPECT_STREQ(t.GetAt(2), "z");

    CLineList keep;
    keep.trim_left = keep.trim_right = 0;
    keep.skip_empty = 0;
    // The line end is cut off even with both trims off; the blanks around x stay.
    EXPECT_EQ(keep.AddLine(" x \r\n"), 1);
    EXPECT_STREQ(keep.GetAt(0), " x ");
    EXPECT_EQ(keep.AddLine(""), 0);
    // With trimming off the tab is content, so it counts as a line where the empty string did not.
    EXPECT_EQ(keep.AddLine("\t"), 1);
}

TEST(LineList, CursorAndAssign) {
    CLineList l;
    l.AddText("one\ntwo\nthree");
    EXPECT_STREQ(l.Next(), "one");
    EXPECT_STREQ(l.Next(), "two");
    EXPECT_STREQ(l.Next(), "three");
    EXPECT_EQ(l.Next(), nullptr);
    EXPECT_EQ(l.Seek(1), 1);
    EXPECT_STREQ(l.Next(), "two");
    EXPECT_EQ(l.Seek(3), 0);
    EXPECT_EQ(CLineList().Next(), nullptr);

    CLineList other;
    other.Append("  padded  ");
    other.Append("");
    other.Append("b");
    l.Assign(other);
    EXPECT_EQ(l.cursor, 0);
    ASSERT_EQ(l.GetCount(), 2);
    EXPECT_STREQ(l.GetAt(0), "padded");
    EXPECT_STREQ(l.GetAt(1), "b");
    // Assigning a list to itself must keep its lines; clearing the target before copying would
    // lose both.
    l.Assign(l);
    EXPECT_EQ(l.GetCount(), 2);
}

TEST(PostPoint, SettersLeaveWhatTheyAreNotGiven) {
    CPostPoint p;
    EXPECT_EQ(p.GetX() + p.GetY() + p.GetZ(), 0.0);
    const double x = 1, z = 3;
    // A null pointer leaves its coordinate as it was, here Y at 0.
    p.Set(&x, nullptr, &z);
    EXPECT_EQ(p.GetX(), 1);
    EXPECT_EQ(p.GetY(), 0);
    EXPECT_EQ(p.GetZ(), 3);
    p.Set2(5, 6);
    EXPECT_EQ(p.GetZ(), 3);
}

namespace {

std::vector<std::string> cut(const std::string& text, std::vector<int>* results = nullptr) {
    std::vector<std::string> out;
    std::string tok;
    // The first call hands over the text and the later ones pass null to go on in it. The
    // tokenizer keeps the position itself, so one line must be finished before another is begun,
    // and the text must outlive the loop.
    for (int r = tokenize_line(text.c_str(), &tok); r != 0; r = tokenize_line(nullptr, &tok)) {
        out.push_back(tok);
        if (results) results->push_back(r);
    }
    return out;
}

}  // namespace

TEST(Tokenizer, CutsTemplateLines) {
    const std::string long_word(300, 'w');
    // Blanks, tabs, commas and line ends separate tokens and yield none. ":=" and "!=" stay whole,
    // but "<>" comes out as two tokens. A quoted token keeps its outer quotes, and a backslash is
    // dropped while the character after it stays. A token holds at most 255 characters, so 300 are
    // cut into 255 and 45.
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    } cases[]{
        {"#X10", {"#X10"}},
        {"a:=b+1", {"a", ":=", "b", "+", "1"}},
        {"x<>0", {"x", "<", ">", "0"}},
        {"x!=1 y>=2,z==3", {"x", "!=", "1", "y", ">=", "2", "z", "==", "3"}},
        {"  G0\tX,Y\r", {"G0", "X", "Y"}},
        {"f(a)*{b}/c^d-e", {"f", "(", "a", ")", "*", "{", "b", "}", "/", "c", "^", "d", "-", "e"}},
        {"\"G0 X, +1\" next", {"\"G0 X, +1\"", "next"}},
        {"\"say \\\"hi\\\"\"", {"\"say \"hi\"\""}},
        {"ab\"cd\"", {"ab", "\"cd\""}},
        {"a\\b", {"ab"}},
        {"one\ntwo", {"one", "two"}},
        {long_word, {std::string(255, 'w'), std::string(45, 'w')}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(cut(c.text), c.tokens) << c.text;

    std::vector<int> results;
    cut("\"q q\" w", &results);
    // The result tells a quoted token (1) from a plain one (2); 0 ends the line.
    EXPECT_EQ(results, (std::vector<int>{1, 2}));
}

TEST(Tokenizer, ClassifiesTokensAgainstTheSymbolTable) {
    // The table is shared by the whole process, so each test that uses it starts by resetting it.
    symbol_table.Init();
    POST_VALUE v;
    v.kind = PV_REAL;
    v.v.d = 2.5;
    ASSERT_GE(symbol_table.SetVariable("depth", v), 0);

    TokenList list;
    EXPECT_EQ(list.AddLineTokens("#X10 $x \"a b\" Value value depth + := ( 12"), 10);
    // An empty line adds no tokens but still its own end mark, hence the two TOK_EOL in a row
    // below.
    EXPECT_EQ(list.AddLineTokens(""), 0);
    // A leading '#' gives force 1 and '$' force 2, and the mark is taken off the text, as are the
    // quotes of "a b".
    struct Want {
        int kind;
        int force;
        const char* text;
    } want[]{
        {TOK_OTHER, 1, "X10"}, {400, 2, "x"},          {TOK_QUOTED, 0, "a b"}, {1101, 0, "Value"},
        {TOK_OTHER, 0, "value"}, {TOK_VARIABLE, 0, "depth"}, {TOK_ARITH, 0, "+"}, {900, 0, ":="},
        {901, 0, "("}, {TOK_OTHER, 0, "12"}, {TOK_EOL, 0, ""}, {TOK_EOL, 0, ""}, {TOK_NONE, 0, ""},
    };
    for (const Want& w : want) {
        int force = -1;
        std::string text;
        // Peeking must not move the cursor, or the Read after it would return the next entry.
        EXPECT_EQ(list.PeekKind(), w.kind) << w.text;
        EXPECT_EQ(list.Read(&force, &text), w.kind) << w.text;
        EXPECT_EQ(text, w.text);
        if (w.kind > 0) {
            EXPECT_EQ(force, w.force) << w.text;
        }
    }
    list.Back(3);
    // Ten tokens and two end marks make 12 entries. The read past the end did not advance the
    // cursor, so three back from 12 is 9, the token "12".
    EXPECT_EQ(list.Cursor(), 9);
    list.SetCursor(0);
    EXPECT_EQ(list.PeekKind(), TOK_OTHER);
}

TEST(SymbolTable, ReservedWordsAndVariables) {
    symbol_table.Init();
    const auto& r = symbol_table.ReservedWords();
    // Fatal, because the indexes below reach up to 112.
    ASSERT_EQ(r.size(), 113u);
    EXPECT_EQ(r[0].name, "tool_define");
    EXPECT_EQ(r[97].name, "stEraseDuplicate");
    EXPECT_EQ(r[97].id, 2000);
    EXPECT_EQ(r[98].name, "if");
    EXPECT_EQ(r[112].name, "==");
    EXPECT_EQ(symbol_table.FindReserved("Value"), 1101);
    EXPECT_EQ(symbol_table.FindReserved("value"), 0);
    EXPECT_EQ(symbol_table.FindReserved("<>"), 324);

    POST_VALUE v;
    v.kind = PV_INT;
    v.v.i = 3;
    EXPECT_EQ(symbol_table.SetVariable("tool", v), -1) << "a reserved name is no variable";
    EXPECT_NE(post_last_message().find("[tool]"), std::string::npos);
    EXPECT_EQ(symbol_table.FindVariable("tool"), -1);

    const int a = symbol_table.SetVariable("count", v);
    ASSERT_GE(a, 0);
    std::string text = "G54";
    POST_VALUE t;
    t.kind = PV_TEXT;
    t.v.s = text.c_str();
    const int b = symbol_table.SetVariable("work", t);
    ASSERT_GE(b, 0);
    text = "changed";  // the table keeps its own copy
    // Forty more entries make the table grow, after which "work" and "count" must still be found
    // with their values.
    for (int i = 0; i < 40; ++i) symbol_table.SetVariable(("v" + std::to_string(i)).c_str(), v);
    // t points into text, which now reads "changed"; the entry turns from an integer into a text
    // at the same index.
    EXPECT_EQ(symbol_table.SetVariable("count", t), a) << "replacing keeps the entry";

    POST_VALUE out;
    EXPECT_EQ(symbol_table.Lookup("work", &out), PV_TEXT);
    EXPECT_STREQ(out.v.s, "G54");
    EXPECT_EQ(symbol_table.Lookup("count", &out), PV_TEXT);
    EXPECT_STREQ(out.v.s, "changed");
    EXPECT_EQ(symbol_table.Lookup("tool", &out), PV_RESERVED);
    EXPECT_EQ(out.v.id, 301);
    EXPECT_EQ(symbol_table.Lookup("nothing", &out), -1);
    // A failed lookup also clears the kind, which still held PV_RESERVED from the lookup of
    // "tool".
    EXPECT_EQ(out.kind, PV_NONE);
    t.v.s = nullptr;
    // A text value with a null pointer is refused.
    EXPECT_EQ(symbol_table.SetVariable("empty", t), -1);
}
