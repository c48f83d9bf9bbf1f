// TrueType fonts: the input as a font file, read as a plain font and, when
// it starts like a collection, as the first face of one.  Every glyph the
// font claims (up to a bound), the boxes and the kerning are read; what
// comes out must be finite.
#include <cmath>
#include <string>

#include "fuzz/harness.h"
#include "text/ttfreader.h"

namespace {

void check_point(double x, double y) { fuzz_check(std::isfinite(x) && std::isfinite(y), "outline point not finite"); }

void read_font(const std::string& path, int face, uint32_t dir) {
    TtfReader r = face >= 0 ? TtfReader(face, dir) : TtfReader();
    std::string name;
    r.ReadFaceName(path, &name);
    const int opened = r.OpenWithCallbacks(
        path, check_point, check_point,
        [](double a, double b, double c, double d, double e, double f) {
            check_point(a, b);
            check_point(c, d);
            check_point(e, f);
        });
    fuzz_check(opened == 0 || opened == -2 || opened == -3, "Open gave an unknown result");
    if (opened != 0) return;
    r.SetSize(1.0, 1.0);
    const int n = r.GlyphCount() < 64 ? r.GlyphCount() + 1 : 64;
    for (int g = 0; g < n; ++g) {
        const int res = r.DrawGlyphIndex(static_cast<unsigned>(g));
        fuzz_check(res == 1 || res == 0 || res == -2 || res == -3 || res == -4 || res == -5 || res == -10,
                   "DrawGlyph gave an unknown result");
    }
    for (unsigned code : {0x20u, 0x41u, 0x56u, 0xA440u, 0xA672u, 0xFFFFu}) {
        double b[4] = {0, 0, 0, 0};
        r.GlyphBox(code, &b[0], &b[1], &b[2], &b[3]);
        for (double v : b) fuzz_check(std::isfinite(v), "glyph box not finite");
        r.DrawGlyph(code);
        fuzz_check(std::isfinite(r.GetKerning(code, 0x56)), "kerning not finite");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz_write("font.ttf", bytes);
    read_font(path, -1, 0);
    if (size >= 16 && bytes.compare(0, 4, "ttcf") == 0) {
        const uint32_t dir = (uint32_t(data[12]) << 24) | (uint32_t(data[13]) << 16) | (uint32_t(data[14]) << 8) |
                             uint32_t(data[15]);
        read_font(path, 0, dir);
    }
    return 0;
}
