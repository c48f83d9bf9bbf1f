// Clean-up commands of the Edit menu, for imported drawings above all:
// delete overlapping lines (33221) removes the picked entities that lie
// exactly on top of a later picked one, and recognise circles (33220)
// replaces each picked polyline by the circle fitted to it
// (core/overlaps.h).  Both act once on the selection (a preselection at
// once) and end; each change is one undo step.
#pragma once

class Dc;

constexpr int PICK_MASK_OVERLAPS = 383;  // types 1-7 and 9
constexpr int PICK_MASK_PLINES = 256;    // polylines

int delete_overlaps_cmd(int event, Dc* dc);
int cmd_recognize_circles(int event, Dc* dc);
