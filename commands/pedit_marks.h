// Moving many nodes and control points of one or more polylines by one
// vector (33315), and the node marks it works with.
//
// Marks live in bits 16-19 of a segment's flag word: 16 its start point,
// 17 its end point, 18 its first control point (an arc's centre, a
// three-point curve's control point), 19 its second control point
// (four-point curves).  A node is marked when the end bit of the segment
// before it and the start bit of the segment after it are set.  A segment
// with both ends marked moves rigidly; an arc with one end marked keeps its
// sweep angle.  Moving clears the marks.
//
// The marking and moving functions are public: the contour operations'
// envelope effect marks and moves nodes the same way.
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include "core/entity.h"

class Dc;

constexpr int NODE_MARK_SHIFT = 16;
constexpr uint32_t NODE_MARK_MASK = 0xFF0000;  // the mark byte; bits 20-23 stay 0
constexpr int NODE_MARK_START = 1;
constexpr int NODE_MARK_END = 2;
constexpr int NODE_MARK_CONTROL1 = 4;
constexpr int NODE_MARK_CONTROL2 = 8;

constexpr int STR_PEDIT_WINDOW2 = 2624;

// The mark bits of a segment (0-15).
int seg_node_marks(const ENODE* s);

// Marks (or, for unmark_, clears) the points of p strictly inside the
// window c1-c2 (widened by 1e-8).  1 when a mark changed, else 0 (also for
// a null or non-polyline entity).
int mark_pnode_nodes_in_window(ENODE* p, DPT c1, DPT c2, Dc* dc);
int unmark_pnode_nodes_in_window(ENODE* p, DPT c1, DPT c2, Dc* dc);
// Marks (pick_add 1) or clears (pick_add 0) the range between two picks
// (node or segment index with part 0 node, 1 first and 2 second control
// point).  1 done, -1 when segment node1 does not exist, 0 for a null or
// non-polyline entity.
int mark_pnode_node_range(ENODE* p, int node1, int part1, int node2, int part2, Dc* dc);
// A segment left with neither end marked loses its marks (unmark mode); one
// with both ends marked gets all four bits (mark mode).  Drawn after.
void settle_seg_marks(PNODE* p, int seg, Dc* dc);
// The points of segment seg as plain squares: mode 0 those not marked (in
// the node display's colours), mode 1 the marked ones (colour 7).
void draw_seg_node_marks(PNODE* p, int seg, int mode, Dc* dc);
void draw_pnode_node_marks(PNODE* p, Dc* dc);
void pnode_clear_node_marks(PNODE* p);

// Moves the marked points by (dx, dy) and clears the marks.
void move_marked_pnode_nodes(PNODE* p, double dx, double dy);
// A free copy of every marked segment (from the previous segment's end to
// its end, with its mark byte) appended to list.  0, or -1 for a null
// argument, a non-polyline or a copy that could not be made.
int copy_marked_pnode_segments(EHEAD* list, PNODE* p);

// The same over the selected polylines of a list.
int find_selected_pnode_node(EHEAD* list, DPT pt, PNODE** pline, int* part);
int mark_window_selected(EHEAD* list, DPT c1, DPT c2, Dc* dc);
void move_marked_selected(EHEAD* list, double dx, double dy);
void draw_selected_node_marks(EHEAD* list, Dc* dc);
void draw_selected_pnode_edit(EHEAD* list, uint32_t color, Dc* dc);
void clear_selected_node_marks(EHEAD* list);

// The drag image of the marked points: copies in drag, drawn one by one
// with their marked points moved by drag_xform.
int build_node_drag(EHEAD* list, EHEAD* drag);
void draw_node_drag_entity(const ENODE* copy, Dc* dc);
void draw_node_drag(EHEAD* drag, int count, Dc* dc);
void node_drag_erase(uint32_t flags, Dc* dc);
void node_drag_step(uint32_t flags, Dc* dc);

int cmd_pline_move_nodes(int event, Dc* dc);
