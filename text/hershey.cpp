#include "text/hershey.h"

#include <cctype>

namespace {

// The text without line breaks inside records: a record's pairs may be
// continued on the next line.
std::string strip_breaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r') out += c;
    return out;
}

// A coordinate letter: printable ASCII, its value an offset from 'R'.
bool is_letter(char c) { return c >= ' ' && c <= '~'; }

bool digits_or_blanks(const std::string& s) {
    bool any = false;
    for (char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c))) any = true;
        else if (c != ' ') return false;
    }
    return any;
}

}  // namespace

bool parse_hershey(const std::string& text, std::vector<HersheyGlyph>* out) {
    const std::string s = strip_breaks(text);
    size_t pos = 0;
    while (pos < s.size()) {
        if (s.size() - pos < 8) {
            // Trailing blanks end the file.
            for (size_t i = pos; i < s.size(); ++i)
                if (s[i] != ' ') return false;
            return true;
        }
        const std::string count_text = s.substr(pos + 5, 3);
        if (!digits_or_blanks(s.substr(pos, 5)) || !digits_or_blanks(count_text)) return false;
        const int pairs = std::stoi(count_text);
        if (pairs < 1 || s.size() - pos - 8 < static_cast<size_t>(2 * pairs)) return false;
        const char* p = s.data() + pos + 8;
        // The edges are letters like the coordinates: any other byte would
        // shift every point of the glyph far out of its cell.
        if (!is_letter(p[0]) || !is_letter(p[1])) return false;
        HersheyGlyph g;
        g.left = p[0] - 'R';
        g.right = p[1] - 'R';
        std::vector<HersheyPoint> run;
        for (int i = 1; i < pairs; ++i) {
            const char a = p[2 * i], b = p[2 * i + 1];
            if (a == ' ' && b == 'R') {
                if (!run.empty()) g.strokes.push_back(run);
                run.clear();
                continue;
            }
            if (!is_letter(a) || !is_letter(b)) return false;
            run.push_back(HersheyPoint{a - 'R', b - 'R'});
        }
        if (!run.empty()) g.strokes.push_back(run);
        out->push_back(std::move(g));
        pos += 8 + 2 * static_cast<size_t>(pairs);
    }
    return true;
}
