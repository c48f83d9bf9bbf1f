// Over-cut and half-cut of a cutting plotter's job.
//
// Over-cut lengthens cut paths past their ends so that the knife separates
// the shape where a closed contour meets itself or an open cut ends.
// Half-cut cuts paths in alternating stretches of normal and reduced force
// (or with the knife up) so that a cut-out stays on its carrier.  Both are
// job state set up when the plot channel opens and consulted by the senders
// of output/plotlang.h and output/plotsend.h.
#pragma once

#include "core/entity.h"

// ---- over-cut -------------------------------------------------------------

// At channel open: both lengths at most 1e-6 switch "OverCutProcess" off
// (the setting itself); flags cleared, the long-segment length computed.
void overcut_prepare();
// Before each entity of a list: head and tail flags from the open-path
// settings, each cleared when its length is at most 1e-6.
void overcut_flags_for_entity();
void overcut_clear_flags();
// The head (tail) extension of the piece being sent, 0 without one; the
// flag is cleared by taking it.
double overcut_take_head();
double overcut_take_tail();
// A polyline's flags: a head only on an open one with the open-path head
// setting, a tail on a closed one or with the open-path tail setting.
void overcut_head_on(const PNODE* p);
void overcut_tail_on(const PNODE* p);
int overcut_on();
double overcut_tail_len();
// Segments of a closed polyline longer than this (3 x the larger length)
// take the start of the path.
double overcut_long_len();

// ---- half-cut -------------------------------------------------------------

// At channel open: active with "HalfCutProcess", both lengths at least
// 0.0001 and either "HalfCutNull" or both pressures above 0.
void halfcut_prepare();
int halfcut_active();
int halfcut_phase();
double halfcut_remaining();
// Phase 0 with half the normal length, then the normal force.
int halfcut_restart();
// To the other phase with its full length, then its force.
int halfcut_toggle();
// Toggles when what remains of the phase is within the tolerance.
int halfcut_check();
// The normal force; equal pressures without "HalfCutNull" switch half-cut
// off first.
int halfcut_normal_force();
// A path starting at p: outside a group, a start more than 0.0001 away from
// the pen restarts the phase.  Write result.
int halfcut_path_start(DPT p);
// The segments of one path share the phase: enter stores the previous
// group flag (after the start check of the path's first point; its write
// result is returned), leave restores it.
int halfcut_group_enter(DPT start, int* previous);
void halfcut_group_leave(int previous);
// A line of length d within the phase: what remains shrinks by d, or
// becomes 0 when no more than the tolerance would be left.
void halfcut_use(double d);
// 1 when the current phase's stretches are travelled with the knife up.
int halfcut_lifted();
// Takes len from what remains of the phase, for an arc or curve command
// shorter than it: 0 when the piece must go out as chords instead.
int halfcut_take_command(double len, bool at_least);
// Around the tile borders: off, and back to the saved state.
void halfcut_suspend();
void halfcut_resume();
