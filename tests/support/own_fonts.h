// The own fonts the build stages, MV Ming and MV Sans, set up for a test.
#pragma once

#include <string>

#include "core/fontcat.h"
#include "text/fontscramble.h"

// MV Ming and MV Sans as the only entries of the catalogues, selected.
inline void select_own_font_catalogues() {
    ch_font_catalog.RemoveAll();
    en_font_catalog.RemoveAll();
    ch_font_catalog.Add(1, "MVMING", "MV Ming", 0, 0, -1, 0);
    en_font_catalog.Add(1, "MVSANS", "MV Sans", 0, 0, -1, 0);
    ch_font_catalog.Select(0);
    en_font_catalog.Select(0);
}

// The same, read from folder (the staged program folder unless a test
// copied the font files elsewhere), with the files' scramble table built.
inline void use_own_fonts(const std::string& folder) {
    build_scramble_table(0, font_scramble_table);
    FontCatalog::SetFontFolder(folder);
    select_own_font_catalogues();
}
