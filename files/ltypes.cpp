/*
 * Carries line-type indexes from a replaced table to the live ltype_table by way of names. A
 * snapshot of the old table turns a held index back into a name, the name is looked up in the live
 * table, and a definition not found there is appended from the snapshot. The snapshot has to be
 * taken before the table changes, because the old indexes mean nothing without it.
 */
#include "files/ltypes.h"

#include <strings.h>

#include "core/layer.h"
#include "core/linetype.h"

namespace {

LineTypeDef def_of(CLineTypeTable& t, int i) {
    LineTypeDef d;
    d.name = t.GetName(i);
    d.description = t.GetDescription(i);
    const double* p = t.GetDashes(i);
    if (p) d.dashes.assign(p, p + t.GetDashCount(i));
    return d;
}

int add_def(const LineTypeDef& d) {
    return ltype_table.Add(d.name.c_str(), d.description.c_str(), static_cast<int>(d.dashes.size()),
                           d.dashes.data());
}

// If the type at old index 3 now sits at 5, then 3 becomes 5. A type that can be neither found nor
// added falls back to 0.
int index_for(const std::vector<LineTypeDef>& old, int t) {
    if (t < 0 || t >= CLineTypeTable::kByBlock) return t;
    // An index the old table did not have was drawn continuous: it stays so.
    if (t >= static_cast<int>(old.size())) return 0;
    int i = find_line_type(old[t].name.c_str());
    if (i < 0) i = add_def(old[t]);
    return i < 0 ? 0 : i;
}

// Run once per list and table change: a second run would read the new indexes as old ones.
// Instances are not followed, since their definitions are reached through block_list.
void remap_list(const std::vector<LineTypeDef>& old, EHEAD* list) {
    ENODE* e = list->first;
    for (int n = list->no; e && n > 0; --n, e = e->next) {
        e->ltype = static_cast<uint8_t>(index_for(old, e->ltype));
        if (e->type == ET_PLINE) remap_list(old, &as_pline(e)->segs);
        if (e->type == ET_DIMENSION) remap_list(old, &as_dim(e)->parts);
        if (e->type == ET_BLOCK) remap_list(old, &as_block(e)->members);
    }
}

}  // namespace

std::vector<LineTypeDef> snapshot_line_types() {
    std::vector<LineTypeDef> v;
    for (int i = 0; i < ltype_table.GetCount(); ++i) v.push_back(def_of(ltype_table, i));
    return v;
}

int find_line_type(const char* name) {
    for (int i = 0; i < ltype_table.GetCount(); ++i)
        if (strcasecmp(ltype_table.GetName(i), name) == 0) return i;
    return -1;
}

void remap_ltypes_by_name(const std::vector<LineTypeDef>& old, EHEAD* list, bool whole) {
    if (list) remap_list(old, list);
    if (whole) {
        remap_list(old, &block_list);
        for (int i = 0; i < layer_table.GetCount(); ++i) {
            LayerRec* rec = layer_table.GetAt(i);
            if (rec) rec->ltype = static_cast<uint8_t>(index_for(old, rec->ltype));
        }
    }
    cur_ltype = index_for(old, cur_ltype);
}

// Loaded types A, X, B with built-ins A, B give the table A, B, X, so index 1 becomes 2 and index
// 2 becomes 1.
void add_builtin_line_types() {
    const std::vector<LineTypeDef> loaded = snapshot_line_types();
    CLineTypeTable builtins;
    builtins.AddBuiltins();
    std::vector<bool> used(loaded.size(), false);
    ltype_table.RemoveAll();
    for (int b = 0; b < builtins.GetCount(); ++b) {
        const LineTypeDef def = def_of(builtins, b);
        int own = -1;
        for (size_t i = 0; i < loaded.size() && own < 0; ++i)
            if (!used[i] && strcasecmp(loaded[i].name.c_str(), def.name.c_str()) == 0) own = static_cast<int>(i);
        if (own >= 0) used[own] = true;
        add_def(own >= 0 ? loaded[own] : def);
    }
    // A second loaded type with a name already placed is not appended; its entities move to the
    // first by name.
    for (size_t i = 0; i < loaded.size(); ++i)
        if (!used[i] && find_line_type(loaded[i].name.c_str()) < 0) add_def(loaded[i]);
    remap_ltypes_by_name(loaded, &draw_list, true);
}
