// The width line of the draw polyline command: the polyline offset to its
// right, its left or both sides, closed at its ends by caps and joined into
// polylines, replacing the drawn polyline when the command finishes.
//
// While the polyline is drawn, update_width_preview shows the offsets and
// the start cap after every segment added or taken back; commit_pline
// builds the outline (or, with the width line off, records the polyline as
// drawn) as one undo step.  join_parts_to_plines chains loose lines, arcs,
// curves and polylines that meet end to end into polylines; the join marks
// it leaves are cleared with clear_join_marks.
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include "core/entity.h"

class Dc;

// --- settings (kept while the program runs, not stored) ---------------------
// Bit 0: the right offset is on; bit 1: the left offset is on.
constexpr int PLINE_WIDTH_RIGHT = 1;
constexpr int PLINE_WIDTH_LEFT = 2;
extern int pline_width_flags;
// The offset distances; right and left along the direction of travel.
extern double pline_width_right;
extern double pline_width_left;
// End caps: 0 none, 1 straight lines, 2 half circles.
enum : int {
    PLINE_CAP_NONE = 0,
    PLINE_CAP_LINE = 1,
    PLINE_CAP_ROUND = 2,
};
extern int pline_cap_kind;

// --- preview (valid while a polyline is drawn) --------------------------------
extern EHEAD width_preview_right;
extern EHEAD width_preview_left;
// The two ends of the start cap, set when the polyline gets its first
// segment: the start of the first offset of a side that is on, else the
// polyline's start.
extern DPT cap_start_right;
extern DPT cap_start_left;

// Join marks of the flag word, used only while parts are chained.
constexpr uint32_t JOIN_MARK_JOINED = 0x10;
constexpr uint32_t JOIN_MARK_TRIED = 0x20;

// --- the dialog's values ----------------------------------------------------------
struct PlineWidthValues {
    int right_on = 0;
    double right = 0.0;
    int left_on = 0;
    double left = 0.0;
    int cap_kind = PLINE_CAP_LINE;
};
// The values the dialog opens with, from the settings.
PlineWidthValues pline_width_values();
// What OK stores: both distances whatever the boxes say; a side is on when
// its box is checked and its distance is not zero (|d| > 1e-8).
void store_pline_width(const PlineWidthValues& v);

// Runs the width-line dialog (222) on the settings: 1 after OK (stored),
// -1 after Cancel (nothing changed).
int run_pline_width_dlg();

// --- the outline ------------------------------------------------------------------
// Empties the two preview lists (freeing what they hold); the polyline
// command does it when it starts.
void clear_width_preview();
// Draws the preview lists in flags (the repaint of the command).
void draw_width_preview(uint32_t flags, Dc* dc);
// Shows the offsets of p and its start cap after a segment was added or
// taken back: 0 when the width line is off, 1 without caps, 2 with caps.
int update_width_preview(PNODE* p, Dc* dc);
// Finishes the polyline p of list: with the width line off p is recorded
// as one undo step and stays (0); else it is replaced by its outline,
// recorded as one undo step and drawn (1).
int commit_pline(EHEAD* list, PNODE* p, Dc* dc);
// A cap from a to b: kind 1 a line, kind 2 (or more) a half circle about
// their midpoint, clockwise (counter-clockwise with reverse); kind 0
// nothing.  Flags equal to the erase flags (background colour, drawn)
// erase it, any other flags draw it in the current colour.
void draw_width_cap(int kind, DPT a, DPT b, uint32_t flags, int reverse, Dc* dc);
// The flags that erase a drawn shape: the background colour, copy mode.
uint32_t width_erase_flags();

// --- chaining parts into polylines --------------------------------------------------
// Chains the lines, arcs, curves and polylines of parts into polylines of
// at least two segments appended to out; a part that joins with nothing
// is not carried over.  parts keeps its entities (marked).  1 when at least
// one polyline was made, else 0 (also for a null or empty argument).
int join_parts_to_plines(EHEAD* out, EHEAD* parts);
// Grows chain at its end, then at its start, by the unmarked parts whose
// ends meet it (within 1e-6), until it closes or nothing more meets it.
// Returns 0.
int extend_join_chain(PNODE* chain, EHEAD* parts);
// Clears the join marks of the list's entities; returns how many had one
// (0 for a null list).
int clear_join_marks(EHEAD* list);
