// The translated string set: its lines, what it replaces in the string
// table, and what a missing or hostile file leaves.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <map>
#include <string>

#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/reset.h"
#include "platform/strset.h"
#include "platform/strtab.h"

namespace {

using namespace std::string_literals;

// The bytes are a std::string so that a case can carry a NUL. The wanted map is the whole result:
// an entry too many fails as surely as one missing.
struct LinesCase {
    const char* name;
    std::string bytes;
    std::map<int, std::string> want;
};

TEST(StringSet, LinesTakenAndPassedOver) {
    // The byte order mark is a literal of its own, or its last hex escape would swallow the digits
    // of 5002. The invalid UTF-8 case needs the s suffix, since a plain literal would end at the
    // NUL in "9=a". In the escapes case the unknown \q keeps its backslash.
    const LinesCase cases[] = {
        {"plain", "2023=File not found\n2027=Bad file format\n", {{2023, "File not found"}, {2027, "Bad file format"}}},
        {"bom, crlf, no final newline", "\xEF\xBB\xBF" "5002=檔案\r\n110=x", {{5002, "檔案"}, {110, "x"}}},
        {"comments and blanks", "; note\n# note\n\n7=a\n", {{7, "a"}}},
        {"escapes", "9=a\\nb\\tc\\\\d\\q\n", {{9, "a\nb\tc\\d\\q"}}},
        {"text with '=' and an empty text", "3=a=b\n4=\n", {{3, "a=b"}, {4, ""}}},
        {"later line wins", "5=one\n5=two\n", {{5, "two"}}},
        {"bad numbers", "0=z\n65536=z\n-1=z\n1a=z\n=z\n123456=z\nnoequals\n 8=z\n", {}},
        {"invalid UTF-8 and NUL", "6=\xC0\xAF\n7=\xED\xA0\x80\n8=ab\xE6\x96\n9=a\0b\n10=ok\n"s, {{10, "ok"}}},
        {"largest number", "65535=last\n", {{65535, "last"}}},
    };
    for (const LinesCase& c : cases) {
        StringSet set;
        parse_string_set(c.bytes, set);
        // Copied into an ordered map so that the comparison does not depend on how the set keeps
        // its texts.
        const std::map<int, std::string> got(set.texts.begin(), set.texts.end());
        EXPECT_EQ(got, c.want) << c.name;
    }
}

class StringSetFile : public ::testing::Test {
protected:
    // A loaded set lives in global state and would otherwise reach into the next test.
    void TearDown() override { reset_all_globals(); }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string p = dir_.path().toStdString() + "/" + name;
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    QTemporaryDir dir_;
};

// The text of a message box the program shows for a string number.
std::string shown(int id) {
    // Emptied first, so that a box left by an earlier call cannot pass for this one's.
    msg_capture().boxes.clear();
    error_id(id);
    return msg_capture().boxes.empty() ? std::string() : msg_capture().boxes.back().text;
}

TEST_F(StringSetFile, ReplacesOnlyItsTextsUntilTheReset) {
    const std::string builtin_2027 = str_utf8(2027);
    const std::string builtin_2023 = str_utf8(2023);
    // Shown (and kept converted to Big5) before the set is loaded.
    EXPECT_EQ(shown(2027), utf8_to_big5(builtin_2027));
    ASSERT_TRUE(load_string_set(write("MV40RES.STR", "2027=檔案格式不對\n")));
    EXPECT_STREQ(str_utf8(2027), "檔案格式不對");
    EXPECT_EQ(str_utf8(2023), builtin_2023);
    // The conversion kept from the first showing has to be dropped by the load, or this box would
    // still carry the built-in text.
    EXPECT_EQ(shown(2027), utf8_to_big5("檔案格式不對"));
    EXPECT_EQ(shown(2023), utf8_to_big5(builtin_2023));
    reset_all_globals();
    EXPECT_EQ(str_utf8(2027), builtin_2027);
    EXPECT_EQ(shown(2027), utf8_to_big5(builtin_2027));
}

TEST_F(StringSetFile, MissingEmptyOrOversizedFilesLeaveTheBuiltInTexts) {
    const std::string builtin = str_utf8(2027);
    EXPECT_FALSE(load_string_set(dir_.path().toStdString() + "/none.str"));
    EXPECT_FALSE(load_string_set(""));
    EXPECT_FALSE(load_string_set(dir_.path().toStdString()));  // a folder
    // A readable file without one usable line counts as a failure too.
    EXPECT_FALSE(load_string_set(write("empty.str", "; nothing\n")));
    std::string big = "2027=x\n";
    // One byte over the limit, with a valid first line: the size alone must refuse it.
    big.resize(kStringSetMaxBytes + 1, 'y');
    EXPECT_FALSE(load_string_set(write("big.str", big)));
    EXPECT_EQ(str_utf8(2027), builtin);
    // A good set, then one that cannot be read: the built-in texts again, not
    // the earlier set.
    ASSERT_TRUE(load_string_set(write("good.str", "2027=x\n")));
    EXPECT_FALSE(load_string_set(dir_.path().toStdString() + "/none.str"));
    EXPECT_EQ(str_utf8(2027), builtin);
}

}  // namespace
