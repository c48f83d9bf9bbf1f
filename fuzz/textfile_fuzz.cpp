// Text files imported into the drawing (File/Open, type 3) with the own
// fonts of the program folder: control codes with any numbers and names.
// Every line becomes at most one string with finite placement, and undoing
// every step of the import leaves the drawing as empty as it was.
#include <cmath>
#include <filesystem>
#include <string>

#include "core/entity.h"
#include "core/fontcat.h"
#include "core/undo.h"
#include "fuzz/harness.h"
#include "text/fontscramble.h"
#include "text/textcfg.h"
#include "text/textcmds.h"
#include "text/textfile.h"

namespace {

// The build's own fonts, copied once into this process's folder.
const std::string& font_folder() {
    static const std::string folder = [] {
        const std::string dir = fuzz_dir() + "/fonts";
        std::filesystem::create_directories(dir);
        for (const char* f : {"MVSANS.ENP", "MVMING.CHP"})
            std::filesystem::copy_file(std::string(MV_STAGED_DATA_DIR) + "/" + f, dir + "/" + f,
                                       std::filesystem::copy_options::overwrite_existing);
        return dir;
    }();
    return folder;
}

bool finite_placement(const INSERT* s) {
    return std::isfinite(s->x) && std::isfinite(s->y) && std::isfinite(s->xscale) && std::isfinite(s->yscale) &&
           std::fabs(s->x) <= 1e29 && std::fabs(s->y) <= 1e29;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    build_scramble_table(0, font_scramble_table);
    init_font_catalogs(font_folder().c_str());
    ch_font_catalog.Select(ch_font_catalog.FindByName("MVMING"));
    en_font_catalog.Select(en_font_catalog.FindByName("MVSANS"));
    reset_text_settings();
    text_line_angle = 0;
    text_insert_pt = DPT{0, 0};
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    undo_clear();

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz_write("plates.TXT", bytes);
    fuzz_check(import_text_file(path.c_str(), nullptr) == 0, "a written file does not open");

    size_t lines = 1;
    for (const char c : bytes) lines += c == '\n';
    size_t strings = 0;
    uint32_t last_group = ~0u;
    for (ENODE* e = draw_list.first; e; e = e->next) {
        fuzz_check(e->type == ET_INSERT, "an import added something other than characters");
        const INSERT* s = static_cast<const INSERT*>(e);
        fuzz_check(finite_placement(s), "a character placed beyond the drawing's range");
        if ((s->group & 0xFFFFF) != last_group) ++strings;
        last_group = s->group & 0xFFFFF;
    }
    fuzz_check(strings <= lines, "more strings than lines");

    if (strings <= static_cast<size_t>(get_undo_depth())) {
        while (can_undo()) undo_last(nullptr);
        fuzz_check(draw_list.first == nullptr, "undoing the import leaves characters behind");
    }
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    undo_clear();
    return 0;
}
