// What every drawing command shares: the hits of its first and second input,
// the draw modes it creates and changes entities with, the making of one
// entity as one undo step, the default start point of the chaining commands
// and the rubber line that follows the cursor.
//
// The commands keep their progress in cmd_step (view/dispatch.h) and in
// records of their own; one command runs at a time, so all of it is plain
// global state of the user-interface thread.  ref_dir and last_end_pt (the
// end direction and end point of the last line, curve or arc made) live in
// core/transform.h and are set with set_ref_vector.
#pragma once

#include <cstdint>

#include "view/pick.h"

class Dc;

// The hits of the first and the second input of a creation command: a copy
// of snap_hit after a point, of pick_hit after an entity pick.  A command
// may rewrite the element copy in them (e.g. an arc into its circle).
extern HIT_REC first_hit;
extern HIT_REC second_hit;

// Draw modes of created and changed entities: own colour; own colour and
// counted in the extents.
constexpr uint32_t DRAW_NORMAL = 0x28000000;
constexpr uint32_t DRAW_NORMAL_EXT = 0x38000000;

// Two line ends closer than this (squared distance) make no line.
constexpr double LINE_END_MIN_DIST_SQ = 1e-8;

// 1 when the hit's point can only be constructed once the other end is
// known (taken with the Perpend or Tangent object snap).
int hit_is_pending(const HIT_REC& h);
// A hit with no snap and no element, at p (cursor and point).
HIT_REC plain_hit_at(DPT p);
// The hit a click would take now: the auto-snap candidate when one is
// shown, else a plain hit at cur_input_point.
HIT_REC trial_hit();

// Appends nothing itself: stamps an entity the command has just appended to
// draw_list with the undo serial and a new id, records it as one undo step
// of its own and draws it with flags.  Returns 1, or 0 for a null entity.
int cmd_add_entity(ENODE* e, Dc* dc, uint32_t flags = DRAW_NORMAL);

// 1 when the event asks a command waiting for its start point to take the
// default start point last_end_pt: a middle click, or an Enter whose typed
// text is empty (blanks only).
int wants_default_start(int event);

// 1 when both coordinates of a and b differ by less than 1e-5: the check
// of the creation commands for a repeated input point.
int pt_repeated(DPT a, DPT b);

// Copies string id into input_label, the label of the next distance or
// angle input (view/inputstate.h).
void set_value_label(int id);

// Opens a command's mode menu at the cursor (F1).  1 when it opened; 0 when
// no popup service is installed or the menu has no items.
int popup_cmd_menu(int menu_id);

// The cursor in drawing units, with neither snap nor ortho applied.
DPT raw_cursor_point();

// The first pick of a command that picks two elements (chamfer, fillet):
// the pick mask and the step are set; a single preselected element of the
// mask that usable accepts goes on as the first pick through take_first,
// else the first pick is asked for with the prompt string first_prompt.
struct FirstPick {
    int mask;
    int step;
    int first_prompt;
    bool (*usable)(const HIT_REC& h);
    void (*take_first)(Dc* dc);
};
void start_first_pick(const FirstPick& f, Dc* dc);

// Moves the rubber line's cursor end: erases it, sets the end and draws it
// again from rb_anchor.
void rubber_line_to(DPT end, Dc* dc);
