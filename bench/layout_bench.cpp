// Laying out 255 Chinese codes from the Ming TrueType face and from the
// shipped own Chinese font made from it (range(0): 0 TrueType, 1 own font):
// the first run loads every glyph BLOCK, a second run while they live
// shares them.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/entity.h"
#include "core/fontcat.h"
#include "text/fontscramble.h"
#include "text/layout.h"

namespace {

std::vector<uint16_t> chinese_codes() {
    std::vector<uint16_t> codes;
    for (unsigned c = 0xA440; codes.size() < 255; ++c) {
        const unsigned lo = c & 0xFF;
        if (lo < 0x40 || (lo > 0x7E && lo < 0xA1) || lo == 0xFF) continue;
        codes.push_back(static_cast<uint16_t>(c));
    }
    return codes;
}

void use_ming(int own) {
    init_block_list();
    ch_font_catalog.RemoveAll();
    build_scramble_table(0, font_scramble_table);
    if (own) {
        FontCatalog::SetFontFolder(MV_STAGED_DATA_DIR);
        ch_font_catalog.Add(1, "MVMING", "MV Ming", 0, 0, -1, 0);
    } else {
        FontCatalog::SetTtfFolder("/usr/share/fonts/truetype/arphic-bsmi00lp");
        ch_font_catalog.Add(0, "bsmi00lp", "Ming", 1, 1, -1, 0);
    }
    ch_font_catalog.Select(0);
}

int lay(EHEAD* out, const std::vector<uint16_t>& codes) {
    return layout_text_horizontal(out, 10, 10, 0, 0, 0.1, 0.2, 1, codes.data(), static_cast<int>(codes.size()));
}

// Every run loads its glyphs: the BLOCKs die with the run's INSERTs.
void BM_LayoutLoading(benchmark::State& state) {
    use_ming(static_cast<int>(state.range(0)));
    const std::vector<uint16_t> codes = chinese_codes();
    EHEAD out;
    ehead_init(&out);
    for (auto _ : state) {
        lay(&out, codes);
        ehead_free(&out);
    }
    // Every code laid out with a glyph of its own (not the default BLOCK).
    lay(&out, codes);
    int glyphs = 0;
    for (ENODE* e = out.first; e; e = e->next)
        glyphs += e->type == ET_INSERT && static_cast<INSERT*>(e)->block != default_block();
    state.counters["glyphs"] = glyphs;
    ehead_free(&out);
}
BENCHMARK(BM_LayoutLoading)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A first run keeps the BLOCKs alive; every further run finds them.
void BM_LayoutCached(benchmark::State& state) {
    use_ming(static_cast<int>(state.range(0)));
    const std::vector<uint16_t> codes = chinese_codes();
    EHEAD keep, out;
    ehead_init(&keep);
    ehead_init(&out);
    lay(&keep, codes);
    for (auto _ : state) {
        lay(&out, codes);
        ehead_free(&out);
    }
    ehead_free(&keep);
}
BENCHMARK(BM_LayoutCached)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
