// The DXF import plug-in: the bytes as a DXF file, read through the
// plug-in's exports as the program calls them, once by a byte caller and
// once by a wide caller, each time from the state of a freshly loaded
// plug-in.  What any read must leave: lists whose counts and links agree,
// polylines whose segments are lines, arcs and curves, texts within their
// length and terminated, layers inside the table, a known result code with
// a message, finite extents; and both callers get the same result and the
// same records.  Binary files go through the drawing converter, which the
// harness has beside it as the plug-in has in its folder.
#include <dlfcn.h>

#include <cmath>
#include <string>

#include "fuzz/harness.h"
#include "plugins/import_records.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/pavlo/dxf_convert.h"
#include "plugins/pavlo/dxf_reader.h"

extern "C" {
int Pavlo_Read(const void* path, double* minx, double* miny, double* maxx, double* maxy);
IMPORT_EHEAD* Pavlo_GetEHead();
IMPORT_EHEAD* Pavlo_GetBlockHead();
IMPORT_LAYER_TABLE* Pavlo_GetLayer();
unsigned Pavlo_SetFlagEx(unsigned mask, unsigned value);
int Pavlo_Free();
const void* Pavlo_GetLastError(int flag, int* line);
}

namespace {

struct Shape {
    int result = 0;
    int line = 0;
    std::string kinds;  // kind of every record, nested lists in brackets
};

void check_list(const IMPORT_EHEAD* h, int layers, Shape& s, int depth);

void check_node(const IMPORT_NODE* n, int layers, Shape& s, int depth) {
    fuzz_check(n->kind >= IK_LINE && n->kind <= IK_BLOCK, "record of an unknown kind", std::to_string(n->kind));
    fuzz_check(n->layer == 0 || (n->layer >= 0 && n->layer < layers), "record on a layer outside the table",
               std::to_string(n->layer));
    s.kinds += static_cast<char>('A' + n->kind);
    switch (n->kind) {
    case IK_PLINE: {
        const auto* p = static_cast<const IMPORT_PLINE*>(n);
        for (const IMPORT_NODE* g = p->segs.first; g; g = g->next)
            fuzz_check(g->kind == IK_LINE || g->kind == IK_ARC_CW || g->kind == IK_ARC_CCW || g->kind == IK_BEZIER3 ||
                           g->kind == IK_BEZIER4,
                       "polyline segment of a kind a polyline cannot hold", std::to_string(g->kind));
        check_list(&p->segs, layers, s, depth + 1);
        break;
    }
    case IK_TEXT: {
        const auto* t = static_cast<const IMPORT_TEXT*>(n);
        fuzz_check(t->count > 0 && t->count <= 1023 && t->chars && t->chars[t->count] == 0,
                   "text without its characters or longer than its limit", std::to_string(t->count));
        break;
    }
    case IK_BLOCK:
        check_list(&static_cast<const IMPORT_BLOCK*>(n)->members, layers, s, depth + 1);
        break;
    default:
        break;
    }
}

void check_list(const IMPORT_EHEAD* h, int layers, Shape& s, int depth) {
    fuzz_check(depth < 64, "lists nested too deeply");
    s.kinds += '[';
    int count = 0;
    const IMPORT_NODE* prev = nullptr;
    for (const IMPORT_NODE* n = h->first; n; prev = n, n = n->next) {
        fuzz_check(++count <= h->no, "list longer than its count", std::to_string(h->no));
        fuzz_check(n->prev == prev, "list links disagree");
        check_node(n, layers, s, depth);
    }
    fuzz_check(count == h->no, "list shorter than its count", std::to_string(count) + " of " + std::to_string(h->no));
    fuzz_check(h->last == prev, "list head's last record is not the last one");
    s.kinds += ']';
}

Shape read_as(const std::string& path, bool wide) {
    Pavlo_SetFlagEx(0xFFFFFFFFu, 0x1006u | (wide ? IMPORT_OPT_WIDE : 0u));
    const std::u16string wpath(path.begin(), path.end());
    double e[4] = {0, 0, 0, 0};
    Shape s;
    s.result = Pavlo_Read(wide ? static_cast<const void*>(wpath.c_str()) : path.c_str(), &e[0], &e[1], &e[2], &e[3]);
    const bool known = (s.result >= IMPORT_OK && s.result <= IMPORT_ERR_RTEXT_FILE) || s.result == IMPORT_ERR_MEMORY ||
                       s.result == IMPORT_ERR_LEADER_VERTICES || s.result == IMPORT_ERR_LEADER_ORDER ||
                       s.result == IMPORT_ERR_CONVERTER || s.result == IMPORT_ERR_CRITICAL ||
                       s.result == IMPORT_ERR_TOO_LARGE || s.result == IMPORT_ERR_NUMBER;
    fuzz_check(known, "unknown result code", std::to_string(s.result));
    fuzz_check(s.result != IMPORT_ERR_OPEN, "the written file did not open");
    const void* msg = Pavlo_GetLastError(0, &s.line);
    if (s.result != IMPORT_OK) fuzz_check(msg != nullptr, "a failed read without a message");
    // Binary files go through the drawing converter beside the plug-in.
    if (s.result == IMPORT_ERR_CONVERTER)
        fuzz_check(dxf_converter_message().find("Error loading library") == std::string::npos &&
                       dxf_converter_message().find("entry point") == std::string::npos,
                   "the drawing converter beside the plug-in could not be used", dxf_converter_message());
    if (s.result == IMPORT_ERR_NUMBER)
        fuzz_check(Pavlo_GetEHead()->no == 0 && Pavlo_GetBlockHead()->no == 0, "a refused read kept records");
    if (s.result == IMPORT_OK) {
        // Every number handed on is one the drawing can hold.
        fuzz_check(import_results_holdable(), "a record holds a number the drawing cannot hold");
        for (double v : e) fuzz_check(std::isfinite(v), "extents not finite");
        const bool empty = e[0] == 1e30 && e[1] == 1e30 && e[2] == -1e30 && e[3] == -1e30;
        fuzz_check(empty || (e[0] <= e[2] && e[1] <= e[3]), "extents with the minimum above the maximum");
    }
    const int layers = Pavlo_GetLayer()->recs.size;
    fuzz_check(layers >= 0 && layers <= Pavlo_GetLayer()->recs.alloc, "layer table larger than its array");
    check_list(Pavlo_GetEHead(), layers, s, 0);
    check_list(Pavlo_GetBlockHead(), layers, s, 0);
    Pavlo_Free();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    // The converter is loaded and freed by every read of a binary file; one
    // reference held for the whole run keeps its code (and the fuzzer's
    // counters in it) mapped between reads.
    static void* const converter = dlopen(dxf_converter_path().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    fuzz_check(converter != nullptr, "no drawing converter beside the harness", dxf_converter_path());
    const std::string path = fuzz_write("in.dxf", std::string(reinterpret_cast<const char*>(data), size));
    Shape shapes[2];
    for (int wide = 0; wide < 2; ++wide) {
        // The state of a freshly loaded plug-in.
        import_kit_reset();
        dxf_reset_load_state();
        shapes[wide] = read_as(path, wide == 1);
    }
    fuzz_check(shapes[0].result == shapes[1].result && shapes[0].line == shapes[1].line,
               "byte and wide callers got different results",
               std::to_string(shapes[0].result) + " " + std::to_string(shapes[1].result));
    fuzz_check(shapes[0].kinds == shapes[1].kinds, "byte and wide callers got different records",
               shapes[0].kinds + " / " + shapes[1].kinds);
    import_kit_reset();
    dxf_reset_load_state();
    return 0;
}
