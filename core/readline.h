// Lines of the small text files of the working folder (font name map, skip
// list) read with a cap: a file without line ends costs no more memory
// than one line of the length kept.
#pragma once

#include <algorithm>
#include <istream>
#include <string>

// Reads one line (up to a line feed, which is dropped) keeping at most
// `keep` characters of it; the rest of the line is read and dropped.  False
// at the end of the stream.
inline bool read_line_capped(std::istream& in, size_t keep, std::string* line) {
    line->clear();
    char buf[4096];
    bool any = false;
    for (;;) {
        in.getline(buf, sizeof buf);
        const std::streamsize got = in.gcount();
        if (got == 0 && !in) return any;
        any = true;
        // A full buffer without the line feed sets the fail bit alone.
        const bool full = in.fail() && !in.eof();
        size_t n = static_cast<size_t>(got);
        // gcount counts the line feed when getline reached one.
        if (!full && !in.eof() && n > 0) --n;
        if (line->size() < keep) line->append(buf, std::min(n, keep - line->size()));
        if (!full) return true;
        in.clear();
    }
}
