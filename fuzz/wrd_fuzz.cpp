// The drawing file (.WRD) and the cut-path sections of the .CLF file, read
// from memory into an empty drawing the way the program opens them.  What a
// read accepts writes, reads back with the same entities and writes again
// to a file of the same records, and every INSERT points into block_list.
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

// Entities a save stores: those outside the "*SYS" layers (and in the
// older layout no dimensions), but for an INSERT of a BLOCK that stores its
// members (a group, or a code below 32) with none of them stored: it would
// show nothing when read back, and readers drop such INSERTs.
bool stored(const ENODE* e, bool older) {
    auto kept = [&](const ENODE* x) { return layer_table.IsSys(x->layer) == 0 && !(older && x->type == ET_DIMENSION); };
    if (!kept(e)) return false;
    if (e->type != ET_INSERT) return true;
    BLOCK* b = resolve_block(as_insert(e)->block);
    if (!b || block_index(b) <= 0 || !((b->flags & BLOCK_FLAG_GROUP) || b->code < 32)) return true;
    for (ENODE* m = b->members.first; m; m = m->next)
        if (kept(m)) return true;
    return false;
}

int stored_count(bool older = false) {
    int n = 0;
    for (ENODE* e = draw_list.first; e; e = e->next) n += stored(e, older);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    empty_drawing();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const int r = read_wrd_bytes(bytes, nullptr);
    check_inserts(draw_list, 0);
    if (r == WRD_LOAD_DONE) read_clf_sections(bytes);
    // What a damaged file gave is the operator's drawing as much as a whole
    // file's: it writes and reads back alike.
    if (r != WRD_LOAD_DONE && r != WRD_LOAD_DAMAGED) return 0;

    std::string first;
    if (build_wrd_bytes(first) != 0) return 0;  // a table too long for its section
    const int entities = stored_count();
    empty_drawing();
    fuzz_check(read_wrd_bytes(first, nullptr) == WRD_LOAD_DONE, "a written drawing does not read back");
    fuzz_check(stored_count() == entities, "a written drawing reads back with other entities");
    check_inserts(draw_list, 0);
    std::string second;
    fuzz_check(build_wrd_bytes(second) == 0, "a drawing read back does not write");
    // Every record has the size its kind and counts give, so equal sizes
    // mean the same records.  (The bytes themselves may differ where an arc
    // with a centre far beyond any real drawing is centred again.)
    fuzz_check(first.size() == second.size(), "write, read and write changed the records",
               std::to_string(first.size()) + " / " + std::to_string(second.size()));

    // The older layout keeps every stored entity but the dimensions.
    std::string older;
    fuzz_check(build_wrd120_bytes(older) == 0, "a drawing does not write in the older layout");
    const int kept = stored_count(true);
    empty_drawing();
    fuzz_check(read_wrd_bytes(older, nullptr) == WRD_LOAD_DONE, "the older layout does not read back");
    fuzz_check(stored_count(true) == kept, "the older layout reads back with other entities");
    check_inserts(draw_list, 0);
    std::string again;
    fuzz_check(build_wrd120_bytes(again) == 0 && again.size() == older.size(),
               "write, read and write in the older layout changed the records");
    return 0;
}
