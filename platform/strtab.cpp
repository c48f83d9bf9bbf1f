#include "platform/strtab.h"

#include <algorithm>
#include <vector>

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
        std::stable_sort(t.begin(), t.end(), [](const StrEntry& a, const StrEntry& b) { return a.id < b.id; });
        return t;
    }();
    return table;
}

}  // namespace

const char* str_utf8(int id) {
    const auto& t = sorted_table();
    auto it = std::lower_bound(t.begin(), t.end(), id, [](const StrEntry& e, int v) { return e.id < v; });
    if (it == t.end() || it->id != id) return nullptr;
    return it->text;
}

std::vector<int> str_table_ids() {
    std::vector<int> ids;
    for (const auto& e : kStrings) ids.push_back(e.id);
    return ids;
}
