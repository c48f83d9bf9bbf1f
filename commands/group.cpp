/*
 * Replaces the selected entities by one instance of a new block that holds copies of them. Two
 * commands share the code and differ only in the id or the combine flag passed down. group_handler
 * takes the events, first for the selection and then for a base point, with cmd_step telling the
 * two apart. group_at hands the point to build_group, which makes copies, block and instance
 * before it deletes the originals, and then starts the command over for the next selection.
 */
#include "commands/group.h"

#include <cmath>

#include "commands/cmdconv.h"
#include "commands/editsel.h"
#include "core/island.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pointinput.h"
#include "view/render.h"

namespace {

// 383 is 127 + 256, bits 0-6 and bit 8, so type t is allowed by bit t - 1.
constexpr int GROUP_PICK_MASK = 383;  // types 1-7 and 9: no instances, no dimensions
constexpr int STR_GROUP_BASE = 2473;
constexpr int STR_COMBINE_BASE = 2401;
constexpr uint32_t DRAW_MODE_NEW = DRAW_MODE_NORMAL | DRAWF_MEASURE;  // 0x38000000

enum GroupStep { GROUP_SELECT = 0, GROUP_BASE = 1 };

INSERT* plain_insert(EHEAD* list, double x, double y) { return new_insert(list, x, y, 1.0, 1.0, 0.0, 0.0); }

GroupInsertMaker insert_maker = &plain_insert;
// The lower-left corner of the selection: after_selection sets it, and group_handler uses it when
// the operator accepts the default.
DPT base_default;

void reset_group() {
    insert_maker = &plain_insert;
    base_default = DPT{};
}
const bool registered_ = register_reset(&reset_group);

// Copies of the selected entities of list moved by -base into members; the
// combine's copies take the current attributes of the block layer.
void copy_members(EHEAD* list, DPT base, bool combine, EHEAD* members) {
    // The base point becomes the block's origin: with base (10, 5) a point at (12, 9) is stored as
    // (2, 4), and the instance placed at (10, 5) shows it where it was.
    XFORM t;
    xform_identity(&t);
    xform_translate(-base.x, -base.y, &t);
    // The block layer's attributes: colour and line type by block.
    const int b_layer = find_layer("*B");
    const double width = width_table.GetCurrent();
    const int fill = cur_fill;
    int n = list->no;
    for (ENODE* e = list->first; e && n > 0; e = e->next, --n) {
        if ((e->flags & EF_SEL_MASK) != EF_SELECTED) continue;
        ENODE* c = copy_enode(members, e);
        if (!c) continue;
        xform_enode(c, &t, 0);
        clear_state_bits(c);
        if (combine) {
            // A negative index means there is no such layer; the copies then go on the current
            // one.
            c->layer = static_cast<uint8_t>(b_layer >= 0 ? b_layer : cur_layer);
            c->color = 254;
            c->ltype = 254;
            c->width = static_cast<float>(width);
            set_fill_index(c, fill);
        }
        // Comes after the move and the attribute changes, so that the measurements fit the copy as
        // the block keeps it.
        measure_entity(c);
    }
}

INSERT* build_group(EHEAD* list, double bx, double by, bool combine, Dc* dc) {
    if (!list || count_selected(list) == 0) return nullptr;
    const DPT base{bx, by};
    EHEAD members;
    ehead_init(&members);
    copy_members(list, base, combine, &members);
    // A selection exists here, so an empty list means that no entity could be copied.
    if (members.no == 0) return nullptr;
    if (!combine) {
        // Outer shapes counter-clockwise, their islands clockwise.
        orient_selected_islands(&members, 3, 2);
        clear_state_bits_ehead(&members);
    }
    // On success the members belong to the block and are reached through b->members; only on
    // failure is the local list still to be freed here.
    BLOCK* b = new_block_from_list(&members);
    if (!b) {
        ehead_free(&members);
        return nullptr;
    }
    b->flags |= BLOCK_FLAG_IS_GROUP;
    if (combine) {
        // Each outer shape followed by its islands, so that the group fills
        // as one shape with holes.
        orient_islands(&b->members, 0, 0);
        clear_state_bits_ehead(&b->members);
    }
    INSERT* ins = insert_maker(list, bx, by);
    if (!ins) {
        // Nothing has left the drawing yet: it keeps the selection.
        release_block(b);
        return nullptr;
    }
    // The maker gets only a position, so the block must be attached before the instance is checked
    // and measured.
    ins->block = b;
    insert_check_shape(ins);
    measure_entity(ins);
    // The selected entities leave the drawing into the step that made the
    // instance, so that undo brings them back and takes the group away.
    draw_selected(list, bg_erase_mode(), dc);
    stamp_record(ins);
    undo_delete_selected(list);
    undo_step_set_flag();
    if (dc) sel_draw_entity(ins, DRAW_MODE_NEW, dc);
    return ins;
}

// Declared early because the calls form a ring: cmd_of, command handler, group_handler, group_at,
// restart and back to cmd_of.
int cmd_of(int id, int event, Dc* dc);

void restart(int id, Dc* dc) {
    cmd_step = GROUP_SELECT;
    cmd_of(id, CMD_START, dc);
}

// An empty selection ends the command, which is also how the repetition stops when nothing more is
// picked.
void after_selection(int id, Dc* dc) {
    if (count_selected(&draw_list) == 0) {
        end_command(dc);
        return;
    }
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ext_of_selected(&draw_list, &x0, &y0, &x1, &y1);
    base_default = DPT{x0, y0};
    prompt_pt_default(id == ID_PAINT_COMBINE ? STR_COMBINE_BASE : STR_GROUP_BASE, x0, y0);
    cmd_step = GROUP_BASE;
    input_point(CMD_START, dc);
}

// The result is not looked at: even when no group could be made, the selection is dropped and the
// command starts over.
void group_at(int id, DPT base, Dc* dc) {
    Dc* d = dc_unless_filled(dc);
    if (id == ID_PAINT_COMBINE)
        make_fill_group(&draw_list, base.x, base.y, d);
    else
        make_group(&draw_list, base.x, base.y, d);
    unselect_all(&draw_list);
    sel_set_clear();
    restart(id, dc);
}

int group_handler(int id, int event, Dc* dc) {
    if (event == CMD_START) {
        reset_cmd_state(1);
        set_cmd_name();
        pick_type_mask = GROUP_PICK_MASK;
        // Entities selected beforehand that may be kept skip the picking and lead straight to the
        // base point.
        if (keep_preselection(false, pick_type_mask, dc))
            after_selection(id, dc);
        else
            select_input(CMD_START, dc);
        return 0;
    }
    // While selecting, every event but CMD_START goes to the selection code; a result of 1 means
    // the selection is complete.
    if (cmd_step == GROUP_SELECT) {
        if (selection_step_event(event, dc) == 1) after_selection(id, dc);
        return 0;
    }
    switch (event) {
    case WM_LBUTTONDOWN:
        group_at(id, input_pt, dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        // The corner is taken only when this event asks for the default; otherwise it beeps and
        // waits for a point again.
        if (wants_default_start(event)) {
            group_at(id, base_default, dc);
        } else {
            reprompt_beep();
            input_point(CMD_START, dc);
        }
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        end_command(dc);
        return 0;
    case CMD_SUSPEND:
        input_point(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        input_point(event, dc);
        return 0;
    default:
        return 0;
    }
}

int cmd_of(int id, int event, Dc* dc) { return id == ID_PAINT_COMBINE ? cmd_fill_combine(event, dc) : cmd_group(event, dc); }

}  // namespace

void set_group_insert_maker(GroupInsertMaker fn) { insert_maker = fn ? fn : &plain_insert; }

INSERT* make_group(EHEAD* list, double bx, double by, Dc* dc) { return build_group(list, bx, by, false, dc); }

INSERT* make_fill_group(EHEAD* list, double bx, double by, Dc* dc) { return build_group(list, bx, by, true, dc); }

int cmd_group(int event, Dc* dc) { return group_handler(ID_EDIT_SETBLOCK, event, dc); }

int cmd_fill_combine(int event, Dc* dc) { return group_handler(ID_PAINT_COMBINE, event, dc); }
