// The older drawing file (.CPF), read from memory into an empty drawing.
// What a read accepts writes, reads back with as many stored entities and
// writes again to the same bytes.
#include <string>
#include <string_view>

#include "core/entity.h"
#include "core/layer.h"
#include "files/cpffile.h"
#include "fuzz/harness.h"

namespace {

void empty_drawing() {
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    block_list_free(&block_list);
    ehead_init(&block_list);
    init_block_list();
    layer_table_init_default(layer_table);
}

int read_into_drawing(std::string_view bytes) {
    EHEAD fresh;
    ehead_init(&fresh);
    const int r = read_cpf_records(bytes, &fresh, 0, 0);
    for (ENODE* e = fresh.first; e; e = e->next)
        fuzz_check(layer_table.IsValid(e->layer) != 0, "an entity read names a layer the table does not hold");
    ehead_splice(&draw_list, &fresh);
    return r;
}

// Entities a save stores: those outside the "*SYS" layers.
int stored_count() {
    int n = 0;
    for (ENODE* e = draw_list.first; e; e = e->next) n += layer_table.IsSys(e->layer) == 0;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    empty_drawing();
    const int r = read_into_drawing(std::string_view(reinterpret_cast<const char*>(data), size));
    if (r < 0) return 0;

    std::string first;
    fuzz_check(build_cpf_bytes(first, nullptr) == 0, "a drawing read does not write");
    const int entities = stored_count();
    empty_drawing();
    fuzz_check(read_into_drawing(first) == 0, "a written drawing does not read back");
    fuzz_check(stored_count() == entities, "a written drawing reads back with other entities");
    std::string second;
    fuzz_check(build_cpf_bytes(second, nullptr) == 0, "a drawing read back does not write");
    fuzz_check(first == second, "write, read and write changed the bytes");
    return 0;
}
