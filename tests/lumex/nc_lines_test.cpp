// The lines of an NC file as the sender takes them from the file, read a
// block at a time: the same lines whatever the block size.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "plugins/lumex/dnctx.h"

namespace {

// Feeds a text to NcLineReader in blocks of a given size and collects the lines until next returns
// false. Each table case runs with several block sizes and must give the same list, so no result
// may depend on where a block ends.
std::vector<std::string> lines_of(const std::string& text, size_t block) {
    std::istringstream in(text);
    NcLineReader r(in, block);
    std::vector<std::string> v;
    std::string line;
    while (r.next(&line)) v.push_back(line);
    return v;
}

TEST(NcLines, LineEndsPiecesAndEndMark) {
    // 255 characters is the longest piece. With one more, the first piece comes without a line end
    // and the rest follows as "Y\n".
    const std::string x255(255, 'X');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"CR LF, CR and LF", "G0\r\nG1\rG2\nG3", {"G0\n", "G1\n", "G2\n", "G3\n"}},
        {"empty lines kept", "\n\r\n\r", {"\n", "\n", "\n"}},
        {"end mark ends the text", "G0\n\x1aG1\n", {"G0\n"}},
        {"end mark after a line without end", "G0\x1a", {"G0\n"}},
        {"line of 255 with its end", x255 + "\r\nG1\n", {x255 + "\n", "G1\n"}},
        {"line of 256 in two pieces", x255 + "Y\n", {x255, "Y\n"}},
        {"line of 510", x255 + x255 + "\n", {x255, x255 + "\n"}},
        {"last line of exactly 255", x255, {x255}},
        {"a CR splits from its LF across pieces", x255 + "\r\n", {x255 + "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Block 1 parts every CR from its LF, while 65536 takes each text in one read.
        for (size_t block : {size_t{1}, size_t{2}, size_t{7}, size_t{256}, size_t{65536}})
            EXPECT_EQ(lines_of(c.text, block), c.want) << "block " << block;
    }
}

}  // namespace
