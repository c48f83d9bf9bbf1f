// Outlining 1000 glyphs of the Ming face (Big5 codes from 0xA440 on): the
// TrueType reader against FreeType's unhinted outline of the same glyphs,
// each from an opened font, callbacks counting the elements.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <vector>

#include "text/ttfreader.h"

namespace {

// Times two ways of outlining one list of Big5 codes. The first benchmark passes the codes
// straight to the reader. The second has the reader turn them into glyph indexes before the clock
// starts, then times FreeType loading and walking those glyphs. Both count path callbacks in a
// running total over all iterations.
const char kMing[] = "/usr/share/fonts/truetype/arphic-bsmi00lp/bsmi00lp.ttf";

// Takes codes in order, skipping low bytes outside 0x40-0x7E and 0xA1-0xFE, so 0xA47E is followed
// by 0xA4A1. Each high byte gives 157 codes, so 1000 end at 0xAA79; a large n gets fewer once
// 0xC67F is reached.
std::vector<unsigned> big5_codes(int n) {
    std::vector<unsigned> codes;
    for (unsigned c = 0xA440; static_cast<int>(codes.size()) < n && c < 0xC67F; ++c) {
        const unsigned lo = c & 0xFF;
        if (lo < 0x40 || (lo > 0x7E && lo < 0xA1) || lo == 0xFF) continue;
        codes.push_back(c);
    }
    return codes;
}

void BM_TtfReaderOutline(benchmark::State& state) {
    long elements = 0;
    TtfReader r;
    if (r.OpenWithCallbacks(
            kMing, [&](double, double) { ++elements; }, [&](double, double) { ++elements; },
            [&](double, double, double, double, double, double) { ++elements; }) != 0) {
        state.SkipWithError("font missing");
        return;
    }
    r.SetSize(1.0, 1.0);
    const std::vector<unsigned> codes = big5_codes(1000);
    for (auto _ : state)
        for (unsigned c : codes) benchmark::DoNotOptimize(r.DrawGlyph(c));
    state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_TtfReaderOutline)->Unit(benchmark::kMillisecond);

void BM_FreeTypeOutline(benchmark::State& state) {
    FT_Library lib;
    FT_Face face;
    FT_Init_FreeType(&lib);
    if (FT_New_Face(lib, kMing, 0, &face) != 0) {
        state.SkipWithError("font missing");
        return;
    }
    // The glyph indexes as the reader finds them (Big5 through Unicode).
    TtfReader r;
    r.Open(kMing);
    std::vector<unsigned> glyphs;
    for (unsigned c : big5_codes(1000)) glyphs.push_back(r.GlyphIndex(c));
    long elements = 0;
    // Zeroed shift and delta pass coordinates through unchanged.
    FT_Outline_Funcs f{};
    // The comma yields 0 after counting; a nonzero return would stop the decomposition.
    f.move_to = [](const FT_Vector*, void* u) -> int { return ++*static_cast<long*>(u), 0; };
    f.line_to = [](const FT_Vector*, void* u) -> int { return ++*static_cast<long*>(u), 0; };
    f.conic_to = [](const FT_Vector*, const FT_Vector*, void* u) -> int { return ++*static_cast<long*>(u), 0; };
    f.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void* u) -> int {
        return ++*static_cast<long*>(u), 0;
    };
    // FT_LOAD_NO_SCALE keeps font units, so no size is set on the face.
    for (auto _ : state)
        for (unsigned g : glyphs)
            if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
                FT_Outline_Decompose(&face->glyph->outline, &f, &elements);
    state.counters["elements"] = static_cast<double>(elements);
    // The face goes first, since closing the library also destroys its faces.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeOutline)->Unit(benchmark::kMillisecond);

}  // namespace
