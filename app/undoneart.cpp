#include "app/undoneart.h"

#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/entity.h"
#include "core/undo.h"
#include "platform/reset.h"

namespace {

// Id ranges [first, end) of the opened files' shapes.
std::vector<std::pair<int, int>> g_opened;
// Ids of opened shapes an undo took out.
std::set<int> g_lost;

void reset_undone_art() {
    g_opened.clear();
    g_lost.clear();
}
const bool registered_ = register_reset(&reset_undone_art);

bool opened_id(int id) {
    for (const auto& [first, end] : g_opened)
        if (id >= first && id < end) return true;
    return false;
}

std::unordered_set<int> drawing_ids() {
    std::unordered_set<int> ids;
    ids.reserve(static_cast<size_t>(draw_list.no));
    const ENODE* e = draw_list.first;
    for (int i = 0; e && i < draw_list.no; ++i, e = e->next) ids.insert(e->id);
    return ids;
}

}  // namespace

void undone_art_opened(int first_id, int end_id) {
    if (end_id > first_id) g_opened.emplace_back(first_id, end_id);
}

void undone_art_forget() { reset_undone_art(); }

void undone_art_after_undo() {
    if (g_opened.empty()) return;
    std::vector<int> taken;
    const ENODE* e = redo_list_head() ? redo_list_head()->first : nullptr;
    for (int i = 0, n = redo_list_head() ? redo_list_head()->no : 0; e && i < n; ++i, e = e->next)
        if (e->id != 0 && opened_id(e->id)) taken.push_back(e->id);
    if (taken.empty()) return;
    // A changed shape leaves its displaced state in the redo list while it
    // stays in the drawing: only shapes the drawing no longer holds are lost.
    const std::unordered_set<int> live = drawing_ids();
    for (const int id : taken)
        if (!live.count(id)) g_lost.insert(id);
}

void undone_art_after_redo() {
    if (g_lost.empty()) return;
    const std::unordered_set<int> live = drawing_ids();
    for (auto it = g_lost.begin(); it != g_lost.end();) it = live.count(*it) ? g_lost.erase(it) : std::next(it);
}

bool undone_art_lost() { return !g_lost.empty(); }
