// The plug-in layer table.  Beside the table the program reads, the plug-in
// keeps an index from names to the first record of that name, so that files
// with many layers and entities look their layers up in constant time.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/importkit/import_kit.h"

namespace {

IMPORT_LAYER_TABLE g_table{0, -1, {nullptr, 0, 0, 10}, {nullptr}};
std::unordered_map<std::u16string, int>* g_index = nullptr;  // owned; built on first use
bool g_index_dirty = false;
int g_ansi_done = 0;  // layers whose names were already rewritten for a byte caller

std::unordered_map<std::u16string, int>& index_map() {
    if (!g_index) g_index = new std::unordered_map<std::u16string, int>();
    return *g_index;
}

// The wide names of the records, kept apart from the records so that names
// rewritten for a byte caller still match the names of a later file.
std::vector<std::u16string>* g_names = nullptr;

std::vector<std::u16string>& names() {
    if (!g_names) g_names = new std::vector<std::u16string>();
    return *g_names;
}

void rebuild_index() {
    auto& m = index_map();
    m.clear();
    auto& nm = names();
    for (int i = 0; i < static_cast<int>(nm.size()); ++i)
        if (!nm[i].empty()) m.emplace(nm[i], i);
    g_index_dirty = false;
}

bool grow() {
    IMPORT_LAYER_ARRAY& a = g_table.recs;
    if (a.size < a.alloc) return true;
    int step = a.grow;
    if (step <= 0) step = std::clamp(a.size / 8, 4, 1024);
    // A table of many layers grows by its own size at least, so adding
    // layers does not copy the array over and over.
    step = std::max(step, a.size);
    long want = static_cast<long>(a.alloc) + step;
    if (want > 0x7FFFFFFF / static_cast<long>(sizeof(IMPORT_LAYER))) return false;
    auto* p = static_cast<IMPORT_LAYER*>(std::realloc(a.data, static_cast<size_t>(want) * sizeof(IMPORT_LAYER)));
    if (!p) return false;
    a.data = p;
    a.alloc = static_cast<int32_t>(want);
    return true;
}

IMPORT_LAYER* rec(int index) {
    if (index == -1) index = g_table.current;
    if (index < 0 || index >= g_table.recs.size) return nullptr;
    return &g_table.recs.data[index];
}

int resolve(int index) { return index == -1 ? g_table.current : index; }

}  // namespace

IMPORT_LAYER_TABLE* import_layer_table() { return &g_table; }
int layer_count() { return g_table.recs.size; }

const IMPORT_LAYER* layer_at(int index) {
    if (index < 0 || index >= g_table.recs.size) return nullptr;
    return &g_table.recs.data[index];
}

int layer_add() {
    if (!grow()) return -1;
    IMPORT_LAYER& r = g_table.recs.data[g_table.recs.size];
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.state = IMPORT_LAYER_ON;
    r.minus1 = -1;
    names().emplace_back();
    ++g_table.added;
    return g_table.recs.size++;
}

int layer_add_named_w(const char16_t* name) {
    int i = layer_add();
    if (i >= 0) layer_set_name(i, name);
    return i;
}

int layer_add_named(std::string_view bytes) {
    char16_t* w = istr_widen(bytes);
    if (!w) return -1;
    int i = layer_add_named_w(w);
    import_release(w);
    return i;
}

void layer_set_name(int index, const char16_t* name) {
    index = resolve(index);
    IMPORT_LAYER* r = rec(index);
    if (!r) return;
    char16_t* copy = name && *name ? istr_dup(name) : nullptr;
    if (name && *name && !copy) return;
    istr_free(&r->name);
    r->name.w = copy;
    auto& nm = names();
    auto& m = index_map();
    std::u16string& old = nm[static_cast<size_t>(index)];
    if (!old.empty()) {
        auto it = m.find(old);
        if (it != m.end() && it->second == index) g_index_dirty = true;
    }
    old = copy ? std::u16string(copy) : std::u16string();
    if (!g_index_dirty && !old.empty()) {
        auto [it, fresh] = m.emplace(old, index);
        if (!fresh && it->second > index) it->second = index;
    }
}

void layer_set_state(int index, int value) {
    IMPORT_LAYER* r = rec(index);
    if (!r) return;
    if (value == 0)
        r->state &= static_cast<uint8_t>(~IMPORT_LAYER_ON);
    else
        r->state |= static_cast<uint8_t>(value);
}

void layer_set_colour(int index, int colour) {
    if (IMPORT_LAYER* r = rec(index)) r->colour = static_cast<uint8_t>(colour);
}

void layer_set_ltype(int index, int ltype) {
    if (IMPORT_LAYER* r = rec(index)) r->ltype = static_cast<uint8_t>(ltype);
}

void layer_set_width(int index, double width) {
    if (IMPORT_LAYER* r = rec(index)) r->width = width;
}

void layer_set_slot(int index, int slot, int value) {
    IMPORT_LAYER* r = rec(index);
    if (!r || slot < 0 || slot > 5) return;
    r->slot[slot] = static_cast<uint8_t>(value);
}

int layer_set_current(int index) {
    if (index < 0 || index >= g_table.recs.size) return 0;
    g_table.current = index;
    return index;
}

int layer_find(const char16_t* name, size_t len) {
    if (!name || len == 0 || g_table.recs.size == 0) return -1;
    if (g_index_dirty) rebuild_index();
    auto& m = index_map();
    auto it = m.find(std::u16string(name, len));
    return it == m.end() ? -1 : it->second;
}

int layer_find_bytes(std::string_view bytes) {
    if (bytes.empty() || g_table.recs.size == 0) return -1;
    if (g_index_dirty) rebuild_index();
    // Names are widened byte for byte; one key buffer serves every lookup.
    static std::u16string key;
    if (IstrWidenFn w = istr_widener()) {
        w(bytes, key);
    } else {
        key.resize(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) key[i] = static_cast<unsigned char>(bytes[i]);
    }
    auto& m = index_map();
    auto it = m.find(key);
    return it == m.end() ? -1 : it->second;
}

void layer_drop_last() {
    IMPORT_LAYER_ARRAY& a = g_table.recs;
    if (a.size <= 0) return;
    int last = a.size - 1;
    auto& nm = names();
    auto& m = index_map();
    if (!nm.back().empty()) {
        auto it = m.find(nm.back());
        if (it != m.end() && it->second == last) g_index_dirty = true;
    }
    nm.pop_back();
    istr_free(&a.data[last].name);
    --a.size;
    --g_table.added;
    if (g_table.current >= a.size) g_table.current = a.size > 0 ? a.size - 1 : -1;
    if (g_ansi_done > a.size) g_ansi_done = a.size;
}

void layer_names_to_ansi() {
    for (int i = g_ansi_done; i < g_table.recs.size; ++i) istr_to_ansi_inplace(&g_table.recs.data[i].name);
    g_ansi_done = g_table.recs.size;
}

void layer_names_to_wide() {
    // From the last narrowed record down, so that the first g_ansi_done
    // records are still the narrowed ones should a copy fail.
    auto& nm = names();
    if (g_ansi_done > g_table.recs.size) g_ansi_done = g_table.recs.size;
    while (g_ansi_done > 0) {
        const int i = g_ansi_done - 1;
        const std::u16string& w = nm[static_cast<size_t>(i)];
        char16_t* copy = nullptr;
        if (!w.empty() && !(copy = istr_dup(w.c_str()))) return;
        istr_free(&g_table.recs.data[i].name);
        g_table.recs.data[i].name.w = copy;
        g_ansi_done = i;
    }
}

void layer_table_clear() {
    for (int i = 0; i < g_table.recs.size; ++i) istr_free(&g_table.recs.data[i].name);
    std::free(g_table.recs.data);
    istr_free(&g_table.defname);
    g_table = IMPORT_LAYER_TABLE{0, -1, {nullptr, 0, 0, 10}, {nullptr}};
    delete g_index;
    g_index = nullptr;
    delete g_names;
    g_names = nullptr;
    g_index_dirty = false;
    g_ansi_done = 0;
}
