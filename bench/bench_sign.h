// What the text benches share: the own fonts the build generated as the
// current Chinese and English fonts, and a shop sign of own-font characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/transform.h"
#include "tests/support/own_fonts.h"
#include "text/layout.h"

// MV Ming and MV Sans from the staged program folder, selected.
inline void use_own_fonts() { use_own_fonts(MV_STAGED_DATA_DIR); }

// n characters of the given height, Chinese and Latin in turn, in rows of
// per_row, selected and measured, appended to draw_list.
inline void build_sign(int n, double height, int per_row) {
    use_own_fonts();
    std::vector<uint16_t> chinese;
    for (unsigned c = 0xA440; chinese.size() < 200; ++c) {
        const unsigned lo = c & 0xFF;
        if (lo < 0x40 || (lo > 0x7E && lo < 0xA1) || lo == 0xFF) continue;
        chinese.push_back(static_cast<uint16_t>(c));
    }
    const std::string latin = "MORVANESIGNWORKS2026ENGRAVING0123456789ABCDHJKLPQTUXYZ";
    for (int row = 0; row * per_row < n; ++row) {
        std::vector<uint16_t> codes;
        for (int j = 0; j < per_row && row * per_row + j < n; ++j) {
            const int k = row * per_row + j;
            codes.push_back(j % 2 ? static_cast<uint16_t>(latin[static_cast<size_t>(k) % latin.size()])
                                  : chinese[static_cast<size_t>(k * 7) % chinese.size()]);
        }
        EHEAD laid;
        ehead_init(&laid);
        layout_text_horizontal(&laid, height, height, 0.0, 0.0, 0.1, 0.1, 1, codes.data(),
                               static_cast<int>(codes.size()));
        for (ENODE* e = laid.first; e; e = e->next) {
            INSERT* i = as_insert(e);
            i->y -= row * height * 1.4;
            e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
            measure_entity(i);
        }
        ehead_splice(&draw_list, &laid);
    }
}
