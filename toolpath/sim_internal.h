// What the plane and the isometric playback share inside the folder.
#pragma once

#include "toolpath/sim.h"

// The simulation pens: palette colour 2 for rapids, 4 for cuts, width 1.
void sim_rapid_pen(Dc* dc);
void sim_cut_pen(Dc* dc);
// The playback state of sim_reset, keeping the next record.
void sim_restart_state();
// Spindle, feeds and the reference Z; 1 when the record was one of them.
int sim_modal_record(CUTNODE* n);
// The step and the replay over a record function of either view.
int sim_run_step(int (*node_fn)(CUTNODE*, int, Dc*), Dc* dc);
void sim_run_replay(int (*node_fn)(CUTNODE*, int, Dc*), CUTHEAD* list, CUTNODE* stop, Dc* dc);
// The panel opened (made when none exists) and activated; false when it
// cannot be made.
bool sim_open_panel();
// The panel's dwell kept, its timer stopped, the panel closed.
void sim_close_panel();
void sim_invalidate_view();
// SIM_EV_MODE: the command takes the panel's step mode.
void sim_mode_changed();
