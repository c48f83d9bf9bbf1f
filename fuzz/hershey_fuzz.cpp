// Hershey stroke fonts (.jhf), the source fontgen builds the single-line
// font MVLINE.ENP from: the input parsed as fontgen parses the file, every
// glyph checked for what the reader promises, and, when the input holds a
// glyph for 'H', the single-line font written from it as fontgen writes it
// (with the TrueType font the build measures the capital height on).  Like
// fontgen, the harness links no program code.
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "text/fontgen.h"
#include "text/fontscramble.h"
#include "text/hershey.h"

namespace {

// A coordinate is a printable letter taken as an offset from 'R'.
bool letter_value(int v) { return v >= ' ' - 'R' && v <= '~' - 'R'; }

void check_glyphs(const std::string& text, const std::vector<HersheyGlyph>& glyphs) {
    // A record takes 8 characters of number and count and at least the
    // pair of edges.
    fuzz_check(glyphs.size() * 10 <= text.size(), "more glyphs than the text has records");
    for (const HersheyGlyph& g : glyphs) {
        fuzz_check(letter_value(g.left) && letter_value(g.right), "glyph edge is no letter",
                   std::to_string(g.left) + " " + std::to_string(g.right));
        for (const auto& run : g.strokes) {
            fuzz_check(!run.empty(), "empty pen-down run");
            for (const HersheyPoint& p : run)
                fuzz_check(letter_value(p.x) && letter_value(p.y), "point is no letter",
                           std::to_string(p.x) + "," + std::to_string(p.y));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<HersheyGlyph> glyphs;
    const bool parsed = parse_hershey(text, &glyphs);
    check_glyphs(text, glyphs);
    if (!parsed || glyphs.size() <= 'H' - 32u) return 0;

    build_scramble_table(0, font_scramble_table);
    const std::string strokes = fuzz_write("strokes.jhf", text);
    const std::string out = fuzz_dir() + "/MVLINE.ENP";
    // A blank, the reference capital, the first and last printable codes,
    // the last glyph of the input and a code past it.
    const unsigned last = 31u + static_cast<unsigned>(glyphs.size());
    const std::vector<unsigned> codes = {32u, 33u, 'H', 126u, last, last + 1};
    FontGenReport rep;
    const int r = make_single_line_font(out.c_str(), "Fuzz", strokes, MV_FUZZ_TTF, codes, 1, FontDate{1, 1, 2026}, &rep);
    fuzz_check(r == 0 || r == -1, "make_single_line_font gave an unknown result", std::to_string(r));
    if (r == 0)
        fuzz_check(rep.stored + rep.missing + rep.refused == static_cast<int>(codes.size()),
                   "a code is not accounted for");
    return 0;
}
