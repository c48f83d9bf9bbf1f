/*
 * Keeps the answers about the drawing and walks the entities again only when something they depend
 * on has moved. Each request takes a stamp of the entity list, undo serial, next id, layers and a
 * generation counter, and compares it with the stamp of the kept answers. A change the stamp
 * cannot see has to be reported, which moves the generation.
 */
#include "app/editsummary.h"

#include <cstdint>

#include "core/entity.h"
#include "core/layer.h"
#include "core/undo.h"
#include "platform/reset.h"

namespace {

// g_generation starts at 1 and only rises, so a default Stamp, with generation 0, equals no
// current one and the next request walks the list.
struct Stamp {
    const ENODE* first = nullptr;
    const ENODE* last = nullptr;
    int count = -1;
    int serial = 0;
    int next_id = 0;
    uint64_t layers = 0;
    uint64_t generation = 0;
    bool operator==(const Stamp&) const = default;
};

EditSummary g_summary;
Stamp g_stamp;
uint64_t g_generation = 1;

// The layers' count, states and system marks folded into one number.
uint64_t layer_signature() {
    uint64_t h = 1469598103934665603ull;
    // The result depends on the order of the values, so two layers that swap their states also
    // change it.
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    const int n = layer_table.GetCount();
    mix(static_cast<uint64_t>(n));
    for (int i = 0; i < n; ++i) {
        mix(static_cast<uint64_t>(layer_table.GetState(i)));
        mix(static_cast<uint64_t>(layer_table.IsSys(i)));
    }
    return h;
}

Stamp current_stamp() {
    Stamp s;
    s.first = draw_list.first;
    s.last = draw_list.last;
    s.count = draw_list.no;
    s.serial = undo_serial;
    s.next_id = next_entity_id;
    s.layers = layer_signature();
    s.generation = g_generation;
    return s;
}

void reset_edit_summary() {
    g_summary = EditSummary{};
    g_stamp = Stamp{};
    ++g_generation;
}
const bool registered_ = register_reset(&reset_edit_summary);

}  // namespace

const EditSummary& edit_summary() {
    const Stamp now = current_stamp();
    if (now == g_stamp) return g_summary;
    g_stamp = now;
    // One walk answers all five (has_editable, has_editable_insert,
    // has_editable_pline, has_editable_closed, has_unlocked), and stops
    // once every answer is yes.
    EditSummary s;
    const ENODE* e = draw_list.first;
    for (int i = 0; e && i < draw_list.no; ++i, e = e->next) {
        if (layer_table.IsSys(e->layer) == 1) continue;
        s.unlocked = true;
        if (layer_table.GetState(e->layer) == LAYER_OFF) continue;
        s.editable = true;
        if (e->type == ET_INSERT) s.insert = true;
        if (e->type == ET_PLINE) s.pline = true;
        if (e->type == ET_CIRCLE || (e->type == ET_PLINE && (e->flags & EF_CLOSED))) s.closed = true;
        // These three are set only after unlocked and editable, so they alone decide the early
        // end.
        if (s.insert && s.pline && s.closed) break;
    }
    g_summary = s;
    return g_summary;
}

void edit_summary_changed() { ++g_generation; }
