// The rotation of a closed path of cut_list to a new entry point: the
// path is closed into a ring, opened again at the entry record (split where
// the entry point lies inside it), and the lead rapid and the rapid after
// the path are aimed at the new point.  An end deceleration and a lift
// before the end keep their distance from the new end.
//
// User-interface thread only.
#pragma once

#include "toolpath/cutpath.h"

class Dc;

// Makes the closed path first..last start at pt on record n (chosen with
// choice): the lead rapid and the next rapid are aimed at pt, a record
// holding pt inside is split, collinear pieces at the old seam are joined,
// and the end deceleration and lift keep their distance from the end.  1
// when rewritten; 0 when the path has no lead rapid, plunge and lift, or
// holds a curve beside an end record (message), or a piece could not be
// made or the end records could not be placed (message): the list is then
// whole, opened at n with the changes made so far and its rapids meeting
// the path's ends.  The path is drawn again (with a device context)
// whatever the result, since records the caller knew may be gone.
int rotate_closed_cut_path(CUTHEAD* list, CUTNODE* n, int choice, DPT pt, CUTNODE* first, CUTNODE* last,
                           Dc* dc);

// Draws the records from first to last (to the end of the list when last
// is not reached) with the given flags; 1.
int draw_cut_range(CUTNODE* first, CUTNODE* last, uint32_t flags, Dc* dc);

// Makes a piece of a record split by the rotation (a line, or an arc of the
// record's direction about its centre); tests replace it to make the split
// fail.  Null when memory runs out.
using CutPieceMaker = CUTNODE* (*)(const CUTNODE* of, DPT from, DPT to);
extern CutPieceMaker cut_piece_maker;
CUTNODE* make_cut_piece(const CUTNODE* of, DPT from, DPT to);
