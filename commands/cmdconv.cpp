/*
 * Holds the small services the drawing commands share: the two input hits, trial points for
 * previews, and the start of a two-pick command. The state is global and belongs to whichever
 * command is running.
 */
#include "commands/cmdconv.h"

#include <cmath>
#include <cstdio>

#include "core/messages.h"
#include "core/selection.h"
#include "core/undo.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/rubberband.h"
#include "view/pointinput.h"

HIT_REC first_hit;
HIT_REC second_hit;

namespace {
// Registered with the reset service, so that no hit outlives a reset.
void reset_cmdconv() {
    first_hit = HIT_REC{};
    second_hit = HIT_REC{};
}
const bool registered_ = register_reset(&reset_cmdconv);
}  // namespace

int hit_is_pending(const HIT_REC& h) { return (h.kind & (SNAP_PERPEND | SNAP_TANGENT)) != 0 ? 1 : 0; }

HIT_REC plain_hit_at(DPT p) {
    HIT_REC h{};
    h.cursor = p;
    h.pt = p;
    return h;
}

HIT_REC trial_hit() {
    AutoSnapHooks& hooks = autosnap_hooks();
    SnapMarkInfo mark;
    // The hook may not be installed; then the current input point serves.
    if (hooks.read_mark && hooks.read_mark(&mark) == 1) {
        HIT_REC h = mark.hit;
        h.pt = mark.pt;
        return h;
    }
    DPT p;
    cur_input_point(&p);
    return plain_hit_at(p);
}

int cmd_add_entity(ENODE* e, Dc* dc, uint32_t flags) {
    if (!e) return 0;
    stamp_record_draw(e, flags, dc);
    return 1;
}

int wants_default_start(int event) {
    if (event == WM_MBUTTONDOWN) return 1;
    if (event != CMD_ENTER) return 0;
    for (const char* s = typed_text; *s; ++s)
        if (*s != ' ' && *s != '\t') return 0;
    return 1;
}

void rubber_line_to(DPT end, Dc* dc) {
    // The old line goes first, while rb_end still holds its end.
    rubber_line_erase(dc);
    rb_end = end;
    rubber_line_draw(dc);
}

int pt_repeated(DPT a, DPT b) { return std::fabs(a.x - b.x) < 1e-5 && std::fabs(a.y - b.y) < 1e-5 ? 1 : 0; }

void set_value_label(int id) { std::snprintf(input_label, sizeof input_label, "%s", load_str(id)); }

int popup_cmd_menu(int menu_id) {
    // Cleared beforehand so that a 1 left by an earlier menu cannot count as this one opening.
    popup_chosen = 0;
    if (autosnap_hooks().popup_menu) autosnap_hooks().popup_menu(menu_id);
    return popup_chosen == 1 ? 1 : 0;
}

DPT raw_cursor_point() {
    DPT p{};
    dev_to_world_xy(cursor_dev_x, cursor_dev_y, &p.x, &p.y);
    return p;
}

void start_first_pick(const FirstPick& f, Dc* dc) {
    pick_type_mask = f.mask;
    cmd_step = f.step;
    ENODE* only = sel_take_single(&pick_list, 0, f.mask);
    // The preselected entity counts only if pick_hit describes that same entity, because usable
    // judges the hit and not the entity.
    if (only && only == pick_hit.ent && f.usable(pick_hit)) {
        f.take_first(dc);
        return;
    }
    set_select_prompt(f.first_prompt);
    select_input(CMD_SELECT, dc);
}
