// Picking records of cut_list with the mouse for the path-editing
// commands: input state 11 shows the command's prompt with the pick cursor
// and, on a click, finds the record nearest to the click within the marker
// size, walking the list as the drawing does (a rapid has no start of its
// own: it starts where the record before it ended).  With a snap mode the
// pick also records an end, middle or nearest point of the record.
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include "core/hitprim.h"
#include "toolpath/cutpath.h"

class Dc;

// A pick of a cut record: the snap bit behind the accepted point (0 none),
// the distance the hit test measured, the click and the accepted point, the
// record, and the geometry hit (prim.type: 1 line, 2 or 3 arc, 4 circle,
// 5 point, 6 or 7 curve; a snap copies the record's geometry).
struct CutHit {
    int16_t kind = 0;
    double dist = 0;
    DPT cursor{};
    DPT pt{};
    CUTNODE* node = nullptr;
    HIT_PRIM prim;
};

extern CutHit cut_pick_hit;         // the record the last pick found
extern CutHit cut_first_hit;        // the first pick of a path-editing command
extern const char* cut_pick_prompt;  // prompt of the state (Big5); null: "選取切割路徑"
extern int cut_snap_mode;           // 0, or the snap bit 2 (end), 16 (middle), 32 (nearest)
extern double cut_best_dist;        // distance of the best record of the running pick
extern double cut_snap_best;        // distance of the best snap candidate

enum : int { CUT_SNAP_END = 2, CUT_SNAP_MIDDLE = 16, CUT_SNAP_NEAREST = 32 };

// The handler of input state 11 (installed with install_toolpath_commands);
// the commands call it with CMD_START and CMD_SELECT to (re)start the pick.
int pick_cut_path_state(int event, Dc* dc);
// The nearest record to cursor: 1 when one was picked (cut_pick_hit filled,
// the record's pick mark set), 0 otherwise.
int pick_cut_node(CUTHEAD* list, DPT cursor);
// Tests one record: 0 when the filter passed it over, else 1.
int hit_test_cut_node(CUTNODE* n, DPT cursor);
// Tests the attachment of a record in place of its geometry; -1 when its
// corner kind is negative.
int hit_test_cut_attachment(CUTNODE* n, DPT cursor);

void clear_cut_snap_mode();
// Ends a path-editing command: snap mode off, the command ended.
void end_cut_edit(Dc* dc);
