// Lines of the working folder's small text files read with a cap: the line
// ends found wherever they fall against the reading buffer, and only the
// first characters of a line kept.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/readline.h"

namespace {

std::vector<std::string> lines_of(const std::string& text, size_t keep) {
    std::istringstream in(text);
    std::vector<std::string> v;
    std::string line;
    while (read_line_capped(in, keep, &line)) v.push_back(line);
    return v;
}

TEST(ReadLineCapped, LinesKeptUpToTheCap) {
    const std::string a4095(4095, 'a'), a4096(4096, 'a'), a10000(10000, 'a');
    struct Case {
        const char* what;
        std::string text;
        size_t keep;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"empty", "", 255, {}},
        {"lines", "one\ntwo\r\n\nthree", 255, {"one", "two\r", "", "three"}},
        {"last line with its end", "x\n", 255, {"x"}},
        {"line cut", "abcdef\ngh\n", 3, {"abc", "gh"}},
        {"4095 and its end", a4095 + "\nb\n", 5000, {a4095, "b"}},
        {"4096 and its end", a4096 + "\nb\n", 5000, {a4096, "b"}},
        {"4096 at the end", a4096, 5000, {a4096}},
        {"long line cut", a10000 + "\nb", 255, {std::string(255, 'a'), "b"}},
        {"long line kept", a10000 + "\nb", 20000, {a10000, "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lines_of(c.text, c.keep), c.want);
    }
}

}  // namespace
