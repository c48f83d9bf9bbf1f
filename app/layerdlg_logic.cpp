/*
 * Keeps the drawing's layer table, the current layer and the layer index stored in each entity
 * consistent while layers are edited. The dialog's path runs from open, which copies the
 * non-system layers, through the row edits to apply_layer_dialog, which builds a new table, swaps
 * it in and renumbers entities whose layer moved. finish_layer_command then updates the interface.
 * The watch bar's requests instead change layer_table at once through layer_bar_action. Both paths
 * reach the screen only through g_hooks, whose pointers are tested before each call.
 */
#include "app/layerdlg_logic.h"

#include <algorithm>
#include <cstring>

#include "core/entity.h"
#include "core/messages.h"
#include "core/pickrule.h"
#include "core/selection.h"
#include "core/undo.h"
#include "platform/msgbox.h"
#include "view/attrs.h"

namespace {

// Starts with null pointers, so the logic also runs before hooks are installed.
LayerUiHooks g_hooks;

// Used for erasing when no erase_mode hook is installed: the draw flag with white in the low 24
// bits.
constexpr uint32_t kWhiteEraseMode = DRAWF_DRAW | 0x00FFFFFF;

// The context is an untyped pointer because undo_for_each_list takes this function as a callback;
// it must point to the flag vector. Only the listed entities are marked, not the segments or parts
// inside them.
void mark_list(EHEAD* list, void* ctx) {
    auto& flags = *static_cast<std::vector<uint8_t>*>(ctx);
    if (!list) return;
    ENODE* e = list->first;
    for (int i = 0; e && i < list->no; ++i, e = e->next)
        if (e->layer < flags.size()) flags[e->layer] = 1;
}

struct RenumberCtx {
    const std::vector<int>* map;
    int changed;
};

// Declared ahead because renumber_chain and renumber_one call each other for nested lists.
void renumber_one(ENODE* e, RenumberCtx& c);

// Walks by count: the segment list of a closed polyline may be a ring.
void renumber_chain(EHEAD* list, RenumberCtx& c) {
    if (!list) return;
    ENODE* e = list->first;
    for (int i = 0; e && i < list->no; ++i, e = e->next) renumber_one(e, c);
}

void renumber_one(ENODE* e, RenumberCtx& c) {
    const std::vector<int>& map = *c.map;
    // An index beyond the map is left as it is, but the segments or parts below are still visited.
    if (e->layer < map.size()) {
        int to = map[e->layer];
        if (to != e->layer) {
            e->layer = static_cast<uint8_t>(to);
            ++c.changed;
        }
    }
    if (e->type == ET_PLINE) {
        // Segments are counted with their polyline.
        int keep = c.changed;
        // Restoring the count afterwards makes a polyline with five moved segments count as one
        // entity, not six.
        renumber_chain(&as_pline(e)->segs, c);
        c.changed = keep;
    } else if (e->type == ET_DIMENSION) {
        int keep = c.changed;
        renumber_chain(&as_dim(e)->parts, c);
        c.changed = keep;
    }
}

void renumber_list(EHEAD* list, void* ctx) { renumber_chain(list, *static_cast<RenumberCtx*>(ctx)); }

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

// The record of the old table with that exact name, null when none.
const LayerRec* old_layer(const char* name) {
    int i = layer_table.Find(name);
    return i >= 0 ? layer_table.GetAt(i) : nullptr;
}

// A system layer of the new table: the old record whole when there is one,
// with the state on and the given colour.
void add_system_layer(CLayerTable& t, const char* name, int color) {
    // old_layer reads layer_table, so this works only before apply_layer_dialog swaps in the new
    // table. Copying the whole record keeps its other attributes.
    if (const LayerRec* r = old_layer(name)) {
        LayerRec copy = *r;
        copy.state = LAYER_ON;
        copy.color = static_cast<uint8_t>(color);
        t.AddCopy(copy);
    } else {
        t.Add(name, LAYER_ON, color, 0);
    }
}

bool is_sys_or_b(const std::string& name) { return name == "*SYS" || name == "*B"; }

// A layer locked, made point-only or hidden takes its entities out of the
// selection made while idle, so that no command started afterwards and no
// grip acts on them; the view shows them unselected again.
void drop_protected_at_rest() {
    // The view is invalidated only if something actually left the selection.
    if (drop_protected_selection(&draw_list, nullptr) > 0 && g_hooks.invalidate_view) g_hooks.invalidate_view();
}

}  // namespace

// ---------------------------------------------------------------------------

std::vector<uint8_t> layers_in_use(const CLayerTable& t) {
    std::vector<uint8_t> flags(static_cast<size_t>(std::max(0, t.GetCount())), 0);
    int zero = t.Find("0");
    // Marks "0" even when no entity lies on it, which keeps the dialog from deleting it.
    if (zero >= 0) flags[zero] = 1;
    mark_list(&draw_list, &flags);
    // Entities held for undo count too: undoing could bring one back after its layer had been
    // deleted.
    undo_for_each_list(&mark_list, &flags);
    return flags;
}

// Looks up each old index once, so layers can trade places: with {0, 2, 1}, an entity on 1 goes to
// 2 and one on 2 goes to 1. A second call with the same map would move them again.
int renumber_entity_layers(const std::vector<int>& map) {
    RenumberCtx c{&map, 0};
    renumber_chain(&draw_list, c);
    undo_for_each_list(&renumber_list, &c);
    return c.changed;
}

int clean_layer_name(std::string& name) {
    size_t b = 0;
    while (b < name.size() && is_blank(name[b])) ++b;
    name.erase(0, b);
    // Leading blanks are removed before the cut so that they use none of the 8 bytes, and trailing
    // ones after it because the cut may expose one. "  LAYER12 X" becomes "LAYER12 X", then
    // "LAYER12 " and finally "LAYER12". The name is altered even when 0 is returned.
    name.resize(big5_prefix_len(name.c_str(), name.size(), LAYER_NAME_MAX));
    while (!name.empty() && is_blank(name.back())) name.pop_back();
    if (name.empty()) return 0;
    // Testing single bytes is enough, since neither a blank nor a tab can be the second byte of a
    // Big5 character.
    for (char ch : name)
        if (is_blank(ch)) return 0;
    return 1;
}

// ---------------------------------------------------------------------------

void LayerDlgModel::open() {
    work.RemoveAll();
    row_map.clear();
    // Indexed by layer_table, not by working row; row_map leads from one to the other.
    in_use = layers_in_use(layer_table);
    for (int i = 0; i < layer_table.GetCount(); ++i) {
        if (layer_table.IsSystem(i) == 1) continue;
        work.AddCopy(*layer_table.GetAt(i));
        // Layers "0", "*SYS", "*B", "WALL" give the rows "0" and "WALL" with row_map {0, 3}.
        row_map.push_back(i);
    }
    current = 0;
    std::string cur_name;
    if (layer_table.IsValid(cur_layer)) {
        cur_name = layer_table.GetAt(cur_layer)->name;
        // Searched by name because skipped system layers shift the row numbers. If the current
        // layer is a system layer or invalid, row 0 stays current.
        int row = work.Find(cur_name.c_str());
        if (row >= 0) current = row;
    }
    chosen_color = 0;
    changed = false;
}

int LayerDlgModel::row_in_use(int row) const {
    if (row < 0 || row >= static_cast<int>(row_map.size())) return 0;
    int i = row_map[row];
    // A new row has index -1 and therefore reports 0.
    return i >= 0 && i < static_cast<int>(in_use.size()) && in_use[i] ? 1 : 0;
}

int LayerDlgModel::cycle_state(int row) {
    if (!work.IsValid(row)) return -1;
    int s = work.NextState(row);
    work.SetState(row, s);
    // A step to locked or point does not set the flag, but neither does it clear one set earlier.
    if (s == LAYER_OFF || s == LAYER_ON) changed = true;
    return s;
}

int LayerDlgModel::set_row_color(int row) {
    if (!work.IsValid(row)) return 0;
    work.SetColor(row, chosen_color);
    changed = true;
    return 1;
}

int LayerDlgModel::set_current(int row) {
    if (!work.IsValid(row)) return 0;
    current = row;
    return 1;
}

int LayerDlgModel::add_layer(std::string& name) {
    if (!clean_layer_name(name)) {
        error_box(load_str(2471));
        return 0;
    }
    // The system layers are not listed but their names are taken all the same.
    int old = layer_table.Find(name.c_str());
    // System names are looked up in layer_table because open left them out of work.
    if (work.Exists(name.c_str()) || (old >= 0 && layer_table.IsSystem(old) == 1)) {
        error_id(2472);
        return -1;
    }
    work.Add(name.c_str(), LAYER_ON, chosen_color, 0);
    // row_map must grow and shrink together with work, or the in-use test would look at the wrong
    // layer.
    row_map.push_back(-1);
    return 1;
}

int LayerDlgModel::delete_current() {
    if (!work.IsValid(current) || row_in_use(current)) return 0;
    if (current < static_cast<int>(row_map.size())) row_map.erase(row_map.begin() + current);
    work.Delete(current);
    // Deleting row 3 of rows 0..3 makes row 2 current. With no rows left, current is 0, which is
    // then not a valid row.
    if (current >= work.GetCount()) current = std::max(0, work.GetCount() - 1);
    return 1;
}

// ---------------------------------------------------------------------------

int apply_layer_dialog(const LayerDlgModel& m) {
    const CLayerTable& w = m.work;
    CLayerTable nt;
    // Decides where the system layers go: directly after a leading "0", otherwise behind all the
    // working rows. Rows "0", "A", "B" become "0", "*SYS", "*B", "A", "B".
    const bool zero_first = w.GetCount() > 0 && w.GetAt(0)->name == "0";
    for (int r = 0; r < w.GetCount(); ++r) {
        nt.AddCopy(*w.GetAt(r));
        if (r == 0 && zero_first) {
            add_system_layer(nt, "*SYS", 1);
            add_system_layer(nt, "*B", default_color);
        }
    }
    if (!zero_first) {
        // An empty working copy still yields a layer "0", taken from the old table if it has one.
        if (nt.GetCount() == 0) {
            if (const LayerRec* z = old_layer("0")) {
                LayerRec copy = *z;
                copy.state = LAYER_ON;
                copy.color = static_cast<uint8_t>(default_color);
                nt.AddCopy(copy);
            } else {
                nt.Add("0", LAYER_ON, default_color, 0);
            }
        }
        add_system_layer(nt, "*SYS", 1);
        add_system_layer(nt, "*B", default_color);
    }
    // Other system layers (brought in with imported drawings) are kept whole
    // at the end, so that their entities keep their layer.
    for (int i = 0; i < layer_table.GetCount(); ++i) {
        const LayerRec* r = layer_table.GetAt(i);
        if (layer_table.IsSystem(i) == 1 && !is_sys_or_b(r->name) && !nt.Exists(r->name.c_str())) nt.AddCopy(*r);
    }

    const int old_count = layer_table.GetCount();
    std::vector<int> map(static_cast<size_t>(old_count), 0);
    bool renumber = false;
    for (int i = 0; i < old_count; ++i) {
        int j = nt.Find(layer_table.GetAt(i)->name.c_str());
        // Maps old indexes to new ones by name; a name that is gone maps to 0. If unused "A" is
        // deleted from "0", "*SYS", "*B", "A", "B", then "B" moves from 4 to 3.
        map[i] = j >= 0 ? j : 0;
        // Walking the drawing and the undo lists is needed only if a layer that holds entities has
        // moved.
        if (map[i] != i && i < static_cast<int>(m.in_use.size()) && m.in_use[i]) renumber = true;
    }

    // Remembered by name, since a working row number is not an index in the new table.
    std::string cur_name = w.IsValid(m.current) ? w.GetAt(m.current)->name : std::string();
    std::swap(layer_table, nt);
    if (renumber) renumber_entity_layers(map);

    int cur = cur_name.empty() ? -1 : layer_table.Find(cur_name.c_str());
    // If the current name is not found, "0" is tried, then the first non-system layer, and finally
    // index 0.
    if (cur < 0) cur = layer_table.Find("0");
    if (cur < 0) {
        cur = 0;
        for (int i = 0; i < layer_table.GetCount(); ++i)
            if (layer_table.IsSystem(i) != 1) {
                cur = i;
                break;
            }
    }
    // The table's current layer and cur_layer are set together so that they agree.
    layer_table.SetCurrent(cur);
    cur_layer = cur;
    return cur;
}

// ---------------------------------------------------------------------------

void set_layer_ui_hooks(const LayerUiHooks& hooks) { g_hooks = hooks; }

const LayerUiHooks& layer_ui_hooks() { return g_hooks; }

int redraw_layer_entities(int layer, uint32_t mode) {
    // Collected first so that the hook receives the whole layer in one call, in drawing order.
    std::vector<ENODE*> list;
    ENODE* e = draw_list.first;
    for (int i = 0; e && i < draw_list.no; ++i, e = e->next)
        if (e->layer == layer) list.push_back(e);
    if (list.empty()) return 0;
    if (g_hooks.draw_entities) {
        g_hooks.draw_entities(list.data(), static_cast<int>(list.size()), mode);
    } else {
        for (ENODE* x : list) sel_draw_entity(x, mode, nullptr);
    }
    return static_cast<int>(list.size());
}

void finish_layer_command(int layer, bool changed) {
    // An invalid layer leaves the current one in place; the steps below still run.
    if (layer_table.IsValid(layer)) {
        cur_layer = layer;
        layer_table.SetCurrent(layer);
    }
    drop_protected_at_rest();
    if (g_hooks.refill_layer_box) g_hooks.refill_layer_box();
    if (layer_table.GetState(cur_layer) == LAYER_OFF) warn_id(2484);
    if (changed && g_hooks.invalidate_view) g_hooks.invalidate_view();
}

intptr_t layer_bar_action(int action, intptr_t lparam) {
    // The low 16 bits hold the layer and the next 16 the state or colour: 0x00020005 is layer 5
    // with value 2.
    const int layer = static_cast<int>(lparam & 0xFFFF);
    const int value = static_cast<int>((lparam >> 16) & 0xFFFF);
    switch (action) {
    case LBA_SELECT:
        if (layer_table.IsValid(layer)) {
            cur_layer = layer;
            layer_table.SetCurrent(layer);
        }
        // Refilled even if the layer was invalid and nothing was selected.
        if (g_hooks.refill_layer_box) g_hooks.refill_layer_box();
        return 1;
    case LBA_STATE: {
        if (!layer_table.IsValid(layer)) return 1;
        // Only a change between off and any other state needs drawing. A step such as on to locked
        // leaves mode at 0 and just stores the state.
        const bool shown = layer_table.GetState(layer) != LAYER_OFF;
        uint32_t mode = 0;
        if (shown && value == LAYER_OFF)
            mode = g_hooks.erase_mode ? g_hooks.erase_mode() : kWhiteEraseMode;
        else if (!shown && value != LAYER_OFF)
            mode = DRAW_MODE_NORMAL;
        if (mode == 0) {
            set_layer_state(layer, value);
        } else if (mode == DRAW_MODE_NORMAL) {
            // A layer that comes back is drawn once its state shows it.
            set_layer_state(layer, value);
            redraw_layer_entities(layer, mode);
        } else {
            // A layer that goes is erased while its entities still draw.
            redraw_layer_entities(layer, mode);
            set_layer_state(layer, value);
        }
        // Erasing also takes away what the layer's entities covered, and a
        // layer drawn again lies on top of entities that come after it in
        // the drawing: the whole view is painted afresh in drawing order.
        if (mode != 0 && g_hooks.invalidate_view) g_hooks.invalidate_view();
        // Has to follow the state change, because the new state decides which entities leave the
        // selection.
        drop_protected_at_rest();
        if (layer == cur_layer && g_hooks.repaint_layer_box) g_hooks.repaint_layer_box();
        return 1;
    }
    case LBA_COLOR:
        if (!layer_table.IsValid(layer)) return 1;
        set_layer_color(layer, value);
        // A hidden layer only stores its colour. For a shown one, the view is invalidated only if
        // at least one entity was drawn.
        if (layer_table.GetState(layer) != LAYER_OFF && redraw_layer_entities(layer, DRAW_MODE_NORMAL) > 0 &&
            g_hooks.invalidate_view)
            g_hooks.invalidate_view();
        if (layer == cur_layer && g_hooks.repaint_layer_box) g_hooks.repaint_layer_box();
        return 1;
    case LBA_ASK_COLOR: {
        int c = g_hooks.choose_layer_color ? g_hooks.choose_layer_color(value) : -1;
        // Answers outside 0..253 become -1, the same result as when no hook is installed.
        return c >= 0 && c <= 253 ? c : -1;
    }
    case LBA_CAN_CHANGE:
        // Refuses changes while a command is running, that is, while cur_cmd is not 0.
        return cur_cmd == 0 ? 1 : 0;
    default:
        return 1;
    }
}
