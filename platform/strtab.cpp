/*
 * Finds a text by number, first in the loaded set and then by binary search in a sorted copy of
 * the built-in table. A counter goes up when the set is replaced or emptied, so a caller that
 * compares it can tell that texts may have changed.
 */
#include "platform/strtab.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/reset.h"
#include "platform/strset.h"

namespace {

struct StrEntry {
    int id;
    const char* text;
};

const StrEntry kStrings[] = {
#include "platform/strings/core.inc"
#include "platform/strings/view.inc"
#include "platform/strings/app.inc"
#include "platform/strings/text.inc"
#include "platform/strings/files.inc"
#include "platform/strings/toolpath.inc"
#include "platform/strings/output.inc"
#include "platform/strings/edit.inc"
#include "platform/strings/effects.inc"
};

const std::vector<StrEntry>& sorted_table() {
    static const std::vector<StrEntry> table = [] {
        std::vector<StrEntry> t(std::begin(kStrings), std::end(kStrings));
        // Stable, so of entries sharing a number the first in include order is the one the lookup
        // finds.
        std::stable_sort(t.begin(), t.end(), [](const StrEntry& a, const StrEntry& b) { return a.id < b.id; });
        return t;
    }();
    return table;
}

// The translated set: loaded at start-up before any other thread runs, or
// by a test, and only read afterwards.
StringSet g_set;
std::atomic<unsigned> g_generation{0};

void reset_string_set() {
    if (g_set.texts.empty()) return;
    g_set.texts.clear();
    ++g_generation;
}
const bool registered_ = register_reset(&reset_string_set);

}  // namespace

bool load_string_set(const std::string& path) {
    StringSet set;
    const bool ok = read_string_set(path, set);
    // A failed read leaves the new set empty: swapping it in drops an earlier translation, while
    // with none loaded nothing changes and the counter stays.
    if (ok || !g_set.texts.empty()) {
        g_set = std::move(set);
        ++g_generation;
    }
    return ok;
}

unsigned str_table_generation() { return g_generation.load(); }

// A pointer into the loaded set lasts only until the next load or reset replaces the texts.
const char* str_utf8(int id) {
    if (const char* s = g_set.find(id)) return s;
    const auto& t = sorted_table();
    auto it = std::lower_bound(t.begin(), t.end(), id, [](const StrEntry& e, int v) { return e.id < v; });
    if (it == t.end() || it->id != id) return nullptr;
    return it->text;
}

std::vector<int> str_table_ids() {
    std::vector<int> ids;
    // Built-in numbers only, in include order and with any repeats.
    for (const auto& e : kStrings) ids.push_back(e.id);
    return ids;
}
