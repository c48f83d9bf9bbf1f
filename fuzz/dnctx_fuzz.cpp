// The NC file as the DNC sender reads it: the first byte chooses the size
// of the blocks the file is read in, the rest is the file.  What any file
// must give: the same lines whatever the block size; lines of at most 255
// characters with at most one line end, at their end; and, put together,
// the file's text up to its first 0x1A with every CR LF, CR and LF made
// one LF and a line end after a last line that had none.
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "plugins/lumex/dnctx.h"

namespace {

std::vector<std::string> read_lines(const std::string& text, size_t block) {
    std::istringstream in(text);
    NcLineReader reader(in, block);
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(&line)) {
        fuzz_check(lines.size() <= text.size(), "more lines than bytes");
        lines.push_back(line);
    }
    fuzz_check(!reader.next(&line) && line.empty(), "a line after the end of the text");
    return lines;
}

// The text as the lines must give it back.
std::string expected_text(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size() && text[i] != '\x1a'; ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out.push_back('\n');
        } else {
            out.push_back(text[i]);
        }
    }
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    if (size < 1) return 0;
    const size_t block = 1 + data[0] % 32;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::vector<std::string> whole = read_lines(text, 65536);
    const std::vector<std::string> blocks = read_lines(text, block);
    fuzz_check(whole == blocks, "the lines differ with the block size the file is read in");

    std::string joined;
    for (const std::string& l : whole) {
        fuzz_check(!l.empty(), "an empty line handed out");
        const bool ended = l.back() == '\n';
        fuzz_check(l.size() - (ended ? 1 : 0) <= NcLineReader::kNcLineMax, "a line longer than 255 characters",
                   std::to_string(l.size()));
        fuzz_check(l.find('\n') == l.size() - 1 || l.find('\n') == std::string::npos, "a line end inside a line");
        fuzz_check(l.find('\r') == std::string::npos && l.find('\x1a') == std::string::npos,
                   "a carriage return or end mark inside a line");
        // A piece without its line end is a whole 255 characters.
        if (!ended) fuzz_check(l.size() == NcLineReader::kNcLineMax, "a short piece without a line end");
        joined += l;
    }
    const std::string want = expected_text(text);
    // A last line cut at exactly 255 characters keeps no line end of its own.
    const bool cut_end = !whole.empty() && whole.back().back() != '\n';
    fuzz_check(joined == want || (cut_end && joined + "\n" == want), "the lines do not give back the file's text",
               joined);
    return 0;
}
