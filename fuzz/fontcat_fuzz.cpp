// Font catalogue headers: the input as the header of a font file of each
// of the program's own font kinds, and as the skip list of TrueType fonts.
#include <string>

#include "core/fontcat.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string folder = fuzz_dir() + "/fonts";
    for (FontCatalog* cat : {&ch_font_catalog, &en_font_catalog, &sym_font_catalog})
        fuzz_write(std::string("fonts/F") + cat->FontExt(), bytes);
    fuzz_write("work/SkipTtf.Txt", bytes);
    init_font_catalogs(folder.c_str());
    for (FontCatalog* cat : {&ch_font_catalog, &en_font_catalog, &sym_font_catalog}) {
        for (int i = 0; i < cat->GetCount(); ++i) {
            const char* name = cat->GetDisplayName(i);
            fuzz_check(name != nullptr && std::string(name).size() <= 16, "display name longer than its field");
        }
    }
    return 0;
}
