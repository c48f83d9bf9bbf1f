#include "files/import_file.h"
#include "files/import_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/layer.h"
#include "core/messages.h"
#include "core/mtext.h"
#include "files/import_conv.h"
#include "core/plugin.h"
#include "platform/encoding.h"
#include "platform/reset.h"

EHEAD import_list = {0, nullptr, nullptr};
EHEAD import_block_list = {0, nullptr, nullptr};
int dxf_plugin_version = 0;

namespace {

constexpr int kStrEntityBudget = 2961;
constexpr int kStrLayersNumbered = 2963;
constexpr int kStrMTextCut = 2964;
// Bytes of a layer name that the drawing file keeps.
constexpr size_t kStoredLayerNameBytes = 8;

void reset_import_globals() {
    import_lists_free();
    dxf_plugin_version = 0;
}
const bool g_reset_registered = register_reset(&reset_import_globals);

constexpr int kStrNothingIn = 2992;
constexpr int kStrNothingInBecause = 2993;
constexpr int kStrCutShort = 2994;

// A text of the string table with two strings put in.
std::string fill_in(const char* format, const char* a, const char* b = "") {
    std::vector<char> out(std::strlen(format) + std::strlen(a) + std::strlen(b) + 1);
    std::snprintf(out.data(), out.size(), format, a, b);
    return out.data();
}

// The plug-in's text of the last read (Big5; empty when it has none).
template <class Plugin>
std::string reader_text(Plugin& dll) {
    int line = 0;
    const char* text = dll.GetLastError(0, &line);
    return text ? std::string(text) : std::string();
}

// One message for the outcome of an import, naming the file where the
// import kept nothing or stopped: nothing came in (with the reader's reason
// when it gave one), the read stopped after some shapes came in, or the
// reader's warning of a read that came in whole.  A failed read without a
// text of its reader is left to the command's own message.
void tell_outcome(const char* path, int r, int made, const std::string& text, ImportReport& rep) {
    const std::string file = path_text(path ? path : "");
    std::string shown;
    if (made == 0 && (r == 0 || !text.empty())) {
        shown = text.empty() ? fill_in(load_str(kStrNothingIn), file.c_str())
                             : fill_in(load_str(kStrNothingInBecause), file.c_str(), text.c_str());
    } else if (r != 0 && !text.empty()) {
        shown = fill_in(load_str(kStrCutShort), file.c_str(), text.c_str());
    } else if (r == 0) {
        shown = text;
    }
    if (shown.empty()) return;
    if (r == 0 && made > 0)
        plugin_show_text(shown.c_str());
    else
        warn_text(shown.c_str());
    rep.text_shown = true;
}

// The program's message of an import stopped at the shape budget.
std::string budget_text() {
    char text[300];
    std::snprintf(text, sizeof text, load_str(kStrEntityBudget), static_cast<int>(IMPORT_ENTITY_BUDGET));
    return text;
}

// One message for the entities that went on the current layer.
void tell_unmapped(int n) {
    if (n <= 0) return;
    char text[300];
    std::snprintf(text, sizeof text, load_str(2924), n);
    warn_text(text);
}

template <class Plugin>
int import_small(const char* path, EHEAD* target, ImportReport* report) {
    ImportReport local;
    ImportReport& rep = report ? *report : local;
    Plugin dll;
    if (!plugin_load(dll)) return -1;
    const int r = dll.Read(path);
    if (plugin_call_missing(dll, "Read()")) return -1;
    if (r == IMPORT_ERR_TOO_LARGE) {
        // Past the shape budget: the message every import gives for it.
        tell_outcome(path, r, 0, budget_text(), rep);
        return r;
    }
    // After a read that succeeded the plug-in's text, when it has one, is a
    // warning of what the read changed.
    const std::string text = reader_text(dll);
    const int before = target ? target->no : 0;
    if (IMPORT_EHEAD* records = dll.GetEHead()) append_plugin_entities(target, records, ImportLayerMap{});
    tell_outcome(path, r, (target ? target->no : 0) - before, text, rep);
    return r;
}

// The drawing layer state of a plug-in layer: on, off when it is off or
// frozen, locked (which wins) when it is locked.
int drawing_layer_state(uint8_t flags) {
    int state = LAYER_ON;
    if (!(flags & IMPORT_LAYER_ON)) state = LAYER_OFF;
    if (flags & IMPORT_LAYER_FROZEN) state = LAYER_OFF;
    if (flags & IMPORT_LAYER_LOCKED) state = LAYER_LOCK;
    return state;
}

// A layer name as the drawing file keeps it: its first 8 bytes, never
// ending inside a Big5 character.
std::string stored_layer_name(const std::string& name, size_t bytes = kStoredLayerNameBytes) {
    return name.substr(0, big5_prefix_len(name.data(), name.size(), bytes));
}

bool stored_name_taken(const std::string& stored) {
    for (int i = 0; i < layer_table.GetCount(); ++i)
        if (stored_layer_name(layer_table.GetName(i)) == stored) return true;
    return false;
}

// A name for a new layer whose stored name would be that of a layer of the
// drawing (both would come back from the file as one): the stored name
// with a number in its last bytes, "~1", "~2" ..., the first that no layer
// has.  Empty when none is free.
std::string distinct_layer_name(const std::string& name) {
    for (int k = 1; k < 100000; ++k) {
        const std::string suffix = "~" + std::to_string(k);
        const std::string candidate = stored_layer_name(name, kStoredLayerNameBytes - suffix.size()) + suffix;
        if (!stored_name_taken(candidate)) return candidate;
    }
    return {};
}

// The drawing layer of each plug-in layer, "_" and its name: found by that
// exact name, else added.  A layer that would lie past the 256 layers an
// entity can name is not added; its entities go on the current layer.  A
// new layer whose name would be cut to that of another when the drawing is
// saved is numbered instead (counted in *renamed).
void map_layers(const IMPORT_LAYER_TABLE* t, std::vector<int>& map, int* renamed) {
    for (int i = 0; i < t->recs.size; ++i) {
        const IMPORT_LAYER& l = t->recs.data[i];
        std::string name = std::string("_") + (l.name.a ? l.name.a : "");
        int index = layer_table.Find(name.c_str());
        if (index < 0 && layer_table.GetCount() <= 0xFF) {
            if (stored_name_taken(stored_layer_name(name))) {
                const std::string distinct = distinct_layer_name(name);
                if (!distinct.empty()) {
                    name = distinct;
                    ++*renamed;
                }
            }
            const double width = std::fabs(l.width - IMPORT_WIDTH_DEFAULT) < 1e-4 ? 0.0 : l.width;
            index = layer_table.AddFull(name.c_str(), drawing_layer_state(l.state), l.colour == 15 ? 7 : l.colour,
                                        map_dxf_ltype(l.ltype), width, -1);
        }
        map[static_cast<size_t>(i)] = index;
    }
}

}  // namespace

void import_lists_free() {
    // The INSERTs of import_list point into import_block_list: both go
    // without releasing anything.
    block_list_free(&import_list);
    block_list_free(&import_block_list);
    ehead_init(&import_list);
    ehead_init(&import_block_list);
}

int ImportDxf(const char* path, double* min_x, double* min_y, double* max_x, double* max_y, ImportReport* report) {
    ImportReport local;
    ImportReport& rep = report ? *report : local;
    PavloPlugin dll("Pavlo.dll");
    if (!plugin_load(dll)) return -1;
    // Block references kept as references, MTEXT and text escapes kept,
    // quadratic curves kept.
    dll.SetFlagEx(0xFFFFFFFFu, IMPORT_OPT_KEEP_INSERTS | IMPORT_OPT_KEEP_MTEXT | IMPORT_OPT_KEEP_ESCAPES |
                                   IMPORT_OPT_KEEP_QUADRATIC);
    const int r = dll.Read(path, min_x, min_y, max_x, max_y);
    if (plugin_call_missing(dll, "Read()")) return -1;
    // A read that passed over entities it could not read says so too, in
    // the one message of the import's outcome.
    const std::string text = reader_text(dll);

    const unsigned version = dll.GetVersion();
    if (dll.call_status == PLUGIN_OK) {
        if ((version & 0xFFu) > 0) dxf_acad_version = static_cast<int>(version & 0xFFu);
        if ((version >> 16) > 0) dxf_plugin_version = static_cast<int>(version >> 16);
    }

    IMPORT_EHEAD* records = dll.GetEHead();
    if (!records) {
        tell_outcome(path, r, 0, text, rep);
        return r;
    }

    const IMPORT_LAYER_TABLE* table = dll.GetLayer();
    std::vector<int> map;
    ImportLayerMap layers;
    layers.unmapped = &rep.unmapped;
    if (table && table->recs.data && table->recs.size >= 1) {
        try {
            map.assign(static_cast<size_t>(table->recs.size), -1);
            int renamed = 0;
            map_layers(table, map, &renamed);
            if (renamed > 0) {
                char text[300];
                std::snprintf(text, sizeof text, load_str(kStrLayersNumbered), renamed,
                              static_cast<int>(kStoredLayerNameBytes));
                warn_text(text);
            }
            layers.count = table->recs.size;
            layers.map = map.data();
        } catch (const std::bad_alloc&) {
            // Every entity then goes on the current layer.
            out_of_memory_box();
            layers.count = -1;
            layers.map = nullptr;
        }
    }

    import_lists_free();
    mtext_cuts_reset();
    if (append_dxf_entities_keep_blocks(&import_list, &import_block_list, records, dll.GetBlockHead(), table,
                                        layers) == IMPORT_ERR_TOO_LARGE) {
        // Copies of blocks past the entity budget: nothing is kept.
        import_lists_free();
        tell_outcome(path, IMPORT_ERR_TOO_LARGE, 0, budget_text(), rep);
        return IMPORT_ERR_TOO_LARGE;
    }
    tell_outcome(path, r, import_list.no, text, rep);
    tell_unmapped(rep.unmapped);
    if (mtext_cuts().runs > 0) {
        char text[300];
        std::snprintf(text, sizeof text, load_str(kStrMTextCut), mtext_cuts().runs, kImportTextMax,
                      mtext_cuts().codes);
        warn_text(text);
    }
    return r;
}

int import_iges(const char* path, EHEAD* target, ImportReport* report) {
    return import_small<TrobelPlugin>(path, target, report);
}
int import_hpgl(const char* path, EHEAD* target, ImportReport* report) {
    return import_small<OstrelPlugin>(path, target, report);
}
int import_nc(const char* path, EHEAD* target, ImportReport* report) {
    return import_small<VardoPlugin>(path, target, report);
}
int import_ai(const char* path, EHEAD* target, ImportReport* report) {
    return import_small<NuvicPlugin>(path, target, report);
}
