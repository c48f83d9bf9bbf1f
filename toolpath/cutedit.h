// Editing the toolpath after it was built: the record classes the editing
// commands share, marking and removing a range of records (step back and
// delete path), the range a delete removes, what one path of cut_list is
// (its first and last cutting record, whether it is closed between a
// plunge and a lift), the entry point a click chooses on a closed path,
// and the rotation that makes a closed path start there.
//
// User-interface thread only.
#pragma once

#include "toolpath/cutpath.h"

class Dc;

// --- record classes -----------------------------------------------------------------
// Cutting motions: lines, arcs, circles, curves and 3-D lines.
int is_cut_motion(const CUTNODE* n);
// Breaks between paths: rapid XY, rapid Z, 3-D rapid.
int is_cut_break(const CUTNODE* n);
// Records with geometry: motions 0-7, circles, Z moves and 3-D lines.
int is_cut_geom(const CUTNODE* n);
// Start and end point of a motion in the plane (a circle starts and ends
// at its from point, a drill at its to point).
DPT cut_rec_from(const CUTNODE* n);
DPT cut_rec_to(const CUTNODE* n);

// --- ranges --------------------------------------------------------------------------
// Range marks of first and last from bit 0 of mark, the member mark of
// every record from first to last (following next) from its low two bits.
void mark_cut_range(CUTNODE* first, CUTNODE* last, int mark);
// Unlinks and frees every record whose member mark is exactly 1; the
// number removed (0 for a null list).
int remove_marked_cut_nodes(CUTHEAD* list);
// The record that opens the last path of the list: the nearest rapid XY,
// drill or circle record from the end; null when there is none.
CUTNODE* last_path_opening(const CUTHEAD* list);

// --- deleting paths -------------------------------------------------------------------
// The rapid XY record that leads into the path of *node: *node stays when
// it is a rapid (1) or no cutting motion (0); else the nearest rapid before
// it replaces it (1), unless the program origin or the head of the list
// comes first (0, *node unchanged).
int cut_path_lead_rapid(CUTNODE** node);
// The range two picks remove: records a and b (either order) after
// cut_path_lead_rapid; x_on_move is 1 when that pick hit the move into a
// drill rather than its point.  0 with the range, 1 for a lone drill or a
// rapid between rapids, -1 refused after message 4202 (a single record
// that is no rapid) or 4201 (a rapid between other records).
int delete_cut_range(CUTNODE* a, int a_on_move, CUTNODE* b, int b_on_move, CUTNODE** first, CUTNODE** last);

// --- one path ---------------------------------------------------------------------------
// The nearest geometry record before / after n (n itself excluded).
CUTNODE* prev_cut_geom(const CUTNODE* n);
CUTNODE* next_cut_geom(const CUTNODE* n);
// The first record of kind 0 or 20 after n.
CUTNODE* next_cut_break(const CUTNODE* n);
// First and last cutting motion of the path holding node: a run of
// records between two breaks that begins and ends with a cutting motion.
// Null when node lies in no such run (a break, the head or the end of the
// list, or a list closed into a ring, comes first).
CUTNODE* cut_path_first(CUTNODE* node);
CUTNODE* cut_path_last(CUTNODE* node);
// 1 when the path of node is closed (a single circle, or its ends within
// 0.0001) with a plunge before it and a lift after it; -1 when such a path
// is open; 0 when node lies in no path with a plunge and a lift.
int check_closed_cut_path(const CUTHEAD* list, CUTNODE* node);
// 1 when first is reached from node by prev and last by next (a null last
// counts as reached).
int node_in_cut_range(const CUTNODE* node, const CUTNODE* first, const CUTNODE* last);

// How the entry of a closed path is chosen on a record.
enum : int { ENTRY_END = 0, ENTRY_MIDDLE = 1, ENTRY_NEAREST = 2 };
// The record at which the path first..last is to start and the entry point
// (out) for a click at cursor on node; null when none.
CUTNODE* cut_entry_point(CUTNODE* first, CUTNODE* last, CUTNODE* node, DPT cursor, int choice, DPT* out);

// --- rotation ---------------------------------------------------------------------------
// 1 when a and b can become one record: lines turning by less than 0.01
// rad, arcs about one centre (0.01) with equal radii (0.01).
int cut_nodes_continue(const CUTNODE* a, const CUTNODE* b);
// The end deceleration (a 113 record) and the lift before the end (a 21
// record) of the path first..last: 1 found (value, length from it to the
// end, record), 0 none or the path not closed within 0.01, -1 when a
// motion other than a line or an arc lies between.
int find_end_feed_record(CUTNODE* first, CUTNODE* last, double* value, double* dist, CUTNODE** rec);
int find_end_lift_record(CUTNODE* first, CUTNODE* last, double* value, double* dist, CUTNODE** rec);
