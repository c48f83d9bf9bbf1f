// What the polyline edit commands (33301-33316) share: taking the
// polyline, numbering, picking and showing its nodes and control points,
// the node kinds, and the common handling of their events.
//
// Nodes of a polyline of n segments: node 0 is its start point, node i
// (1 <= i <= n) the end of segment i - 1; segment i runs from node i to
// node i + 1.  On a closed polyline node n lies on node 0, and a pick there
// gives node 0.  A four-point curve segment i has a first control point
// (attached to node i) and a second one (attached to node i + 1).
//
// Node kinds: bits 6-7 of segment i's flag word hold the kind of node
// i + 1: 0 cusp, 0x40 smooth, 0x80 symmetric; node 0 of a closed polyline
// takes the last segment's kind.
//
// Steps of an edit command: 0 the polyline is picked (or a preselection
// taken), 1 the first node, 2 the second node, 3 and 4 points of the
// command's own.  After each change the command goes back to step 1 on the
// same polyline.  pedit_pline outlives the command: another edit command
// started while one runs past step 0 carries on with it.
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "platform/devtypes.h"
#include "view/pen.h"

class Dc;

enum PeditStep : int {
    PEDIT_STEP_PLINE = 0,
    PEDIT_STEP_NODE1 = 1,
    PEDIT_STEP_NODE2 = 2,
    PEDIT_STEP_POINT = 3,
    PEDIT_STEP_POINT2 = 4,
};

// Prompts of the edit commands.
constexpr int STR_PEDIT_NODE1 = 2601;
constexpr int STR_PEDIT_NODE2 = 2602;
constexpr int STR_PEDIT_ARC_MANUAL = 2603;  // 2603 + pedit_arc_auto
constexpr int STR_PEDIT_ARC_POINT = 2605;
constexpr int STR_PEDIT_CONTROL = 2606;
constexpr int STR_PEDIT_BREAK_NODE = 2607;
constexpr int STR_PEDIT_NEW_START = 2608;
constexpr int STR_PEDIT_NOT_CLOSED = 2609;
constexpr int STR_PEDIT_NOT_CONSECUTIVE = 2610;
constexpr int STR_PEDIT_CONTROL1 = 2611;
constexpr int STR_PEDIT_CONTROL2 = 2612;
constexpr int STR_PEDIT_INSERT_POINT = 2613;
constexpr int STR_PEDIT_TITLE = 2614;

constexpr int PICK_MASK_PLINE = 256;
constexpr int PICK_MASK_CLOSED_PLINE = 0x1100;

// Node kinds in a segment's flag word.
constexpr uint32_t NODE_KIND_SMOOTH = 0x40;
constexpr uint32_t NODE_KIND_SYMMETRIC = 0x80;

// --- state --------------------------------------------------------------------
extern PNODE* pedit_pline;  // the polyline being edited
extern int pedit_node1;     // the first node picked
extern int pedit_node2;     // the second node picked
extern int pedit_arc_auto;  // arc mode of 33302/33303: 0 manual, 1 automatic
extern int pedit_swapped;   // 33305: the node picked second has the lower index
// The highlighted part (segments from..to), -1 when none is shown.
extern int pedit_hl_from;
extern int pedit_hl_to;

// pedit_pline when it is still a polyline of draw_list (undo, erase and
// other commands may have taken it out), else null.
PNODE* pedit_live_pline();

// --- starting and taking the polyline ---------------------------------------------
// A polyline edit command chosen while another one runs past its first
// step: 33302 and 33303 switch into each other keeping the picks (only the
// title in the prompt changes); any other pair ends the running command and
// starts the new one on the same polyline.  2 when the new command took the
// polyline at once, else 1.
int start_pline_edit(int id, Dc* dc);
// cmd_name = "多重線編修(<menu title>)".
void pedit_set_title();
// The CMD_START of the edit commands: 1 when the only preselected polyline
// (the last one picked) is taken, 0 when polyline picking was started.
int pedit_begin(Dc* dc);
// Takes pick_hit's entity (pedit_show).
void pedit_take_pick(Dc* dc);
// Takes e when it is a polyline: node display, cross-hair, the first
// prompt, point input, step 1.  Returns the polyline, or null (and
// pedit_pline null) for anything else.
PNODE* pedit_show(ENODE* e, Dc* dc);
// The first prompt of the running command.
int pedit_first_prompt();
// The first node pick at input_pt; a pick off the nodes on another
// polyline switches to that one, anything else beeps.
void pedit_pick_node1(Dc* dc);
// Ends the work on the polyline: node display off, the polyline drawn
// normally.
void pedit_release(Dc* dc);

// --- nodes --------------------------------------------------------------------------
// The node within marker_size of pt, the start point first, then the
// segment ends in order (the lowest index wins).  -1 none, -2 null
// polyline, -3 not a polyline.
int find_pnode_node(const PNODE* p, DPT pt);
// The same, then the control points of the four-point curves, segment by
// segment (first, then second).  The node index (part 0) or the segment
// index with part 1 or 2; -1, -2, -3 as above.
int find_pnode_node_at(const PNODE* p, DPT pt, int* part);
// The point of node i: node 0 the start, node i the end of segment i - 1,
// the polyline's end point when there is no such segment.
void pnode_node_pt(const PNODE* p, int i, DPT* out);
// The unit vector of v turned a quarter turn left for type 3, right
// otherwise.
void arc_tangent_dir(DPT v, int type, DPT* out);
// The centre of an arc whose ends move from old_sp/old_ep to new_sp/new_ep
// keeping its sweep angle and direction.  The type (2 or 3), 0 for any
// other type.
int arc_center_keep_sweep(int type, DPT old_sp, DPT old_ep, DPT old_cp, DPT new_sp, DPT new_ep, DPT* out);
// Clears the kinds of the nodes at both ends of segment i (bits 6-7 of
// segment i and of the one before it; for segment 0 of a closed polyline
// the last segment).
void pnode_clear_end_kinds(PNODE* p, int i);

// --- drawing ------------------------------------------------------------------------
COLORREF highlight_color();
// The node display: unless color is bg_color the segments in the edit
// colours, then the node markers in color (a square with a cross at the
// start, squares at the segment ends) and the handles of the four-point
// curves.  With bg_color it erases the markers and handles.
void draw_pnode_edit(PNODE* p, COLORREF color, Dc* dc);
// Every segment in copy mode: lines in line_edit_color, arcs in the
// highlight colour, curves in curve_edit_color.
void draw_pnode_segs_edit(PNODE* p, Dc* dc);
// Segments from..to: with highlight | 0xa000000 they are erased and drawn
// dotted in the highlight colour; with DRAW_MODE_NORMAL in the edit
// colours; with other flags in the colour and style the flags give.
void draw_pnode_part(PNODE* p, int from, int to, DRAW_FLAGS flags, Dc* dc);
void draw_pnode_seg(PNODE* p, ENODE* seg, DRAW_FLAGS flags, Dc* dc);
// The handles of the four-point curves among segments from..to: dotted
// lines from the nodes to their control points and a square at each
// control point (curve_edit_color when its node has a kind, else
// line_edit_color); erased with bg_color | DF_DRAW.
void draw_pnode_handles(PNODE* p, int from, int to, DRAW_FLAGS flags, Dc* dc);
// The handles of the segments either side of segment i drawn again.
void redraw_node_neighbours(PNODE* p, int i, Dc* dc);

// The edit commands' curve preview: count + 1 points of edit_preview_pts
// in exclusive-or (-1 stands for 24); erasing draws it again.
constexpr int EDIT_PREVIEW_CAP = 100;
extern DPT edit_preview_pts[EDIT_PREVIEW_CAP];
extern int edit_preview_count;
void draw_edit_curve_preview(int count, Dc* dc);
void erase_edit_curve_preview(Dc* dc);

// --- common event handling -------------------------------------------------------------
// What a command adds to the common handling: taking its drag images off
// the screen (before Enter, ESC, cancel and suspension).
struct PeditHooks {
    void (*erase_drag)(Dc* dc) = nullptr;
};
// Handles the events every edit command handles alike: CMD_START, 513 at
// steps 0 and 1, Enter and 519, ESC, cancel, suspension and repaint.
// 1 when the event was handled.
int pedit_common_event(int event, Dc* dc, const PeditHooks& hooks);
// Back to step 1 with the first prompt after a change or Enter.
void pedit_restart_nodes(Dc* dc);
// The highlighted part drawn normally again (when one is shown).
void pedit_unhighlight(Dc* dc);
void pedit_highlight(int from, int to, Dc* dc);

// The world point under the cursor (no snap).
DPT pedit_cursor_pt();
