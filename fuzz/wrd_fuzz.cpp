// The drawing file (.WRD) and the cut-path sections of the .CLF file, read
// from memory into an empty drawing the way the program opens them.  What a
// read accepts writes, reads back and writes again to the same bytes (but
// for the date of the save), and every INSERT points into block_list.
#include <string>
#include <string_view>

#include "core/entity.h"
#include "core/layer.h"
#include "files/clffile.h"
#include "files/wrdfile.h"
#include "fuzz/harness.h"
#include "toolpath/cutpath.h"

namespace {

void empty_drawing() {
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    block_list_free(&block_list);
    ehead_init(&block_list);
    init_block_list();
    layer_table_init_default(layer_table);
    free_cut_list(&cut_list);
}

void check_inserts(const EHEAD& h, int depth) {
    for (ENODE* e = h.first; e; e = e->next) {
        if (e->type != ET_INSERT) continue;
        BLOCK* b = resolve_block(as_insert(e)->block);
        fuzz_check(b && block_index(b) >= 0, "an INSERT points outside block_list");
        fuzz_check(b->refs > 0, "a used BLOCK has no reference");
        if (depth < 4) check_inserts(b->members, depth + 1);
    }
}

std::string unstamped(std::string s) {
    if (s.size() >= WRD_STAMP_OFFSET + WRD_STAMP_SIZE) s.replace(WRD_STAMP_OFFSET, WRD_STAMP_SIZE, WRD_STAMP_SIZE, '\0');
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    empty_drawing();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const int r = read_wrd_bytes(bytes, nullptr);
    check_inserts(draw_list, 0);
    if (r == WRD_LOAD_DONE) read_clf_sections(bytes);
    if (r != WRD_LOAD_DONE) return 0;

    std::string first;
    if (build_wrd_bytes(first) != 0) return 0;  // a table too long for its section
    empty_drawing();
    fuzz_check(read_wrd_bytes(first, nullptr) == WRD_LOAD_DONE, "a written drawing does not read back");
    check_inserts(draw_list, 0);
    std::string second;
    fuzz_check(build_wrd_bytes(second) == 0, "a drawing read back does not write");
    fuzz_check(unstamped(first) == unstamped(second), "write, read and write changed the bytes");
    return 0;
}
