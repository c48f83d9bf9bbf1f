// Subtraction of nested contour sets, and the services that feed it:
// the selected shapes of a list minus a cutter tree, a tree grown by a
// distance, a transformed copy of a tree.
//
// Contour sets are island trees (core/island.h): letters with holes and
// shapes inside holes are handled as regions, not as single outlines.
#pragma once

#include "core/entity.h"
#include "core/island.h"

class Dc;

// Filter word of weld_with_contours: the low byte is the weld mode.
constexpr int WWC_HOLES = 0x100;         // take holes (contours without CF_OUTER)
constexpr int WWC_OUTERS = 0x200;        // take outer contours
constexpr int WWC_DESCEND = 0x400;       // also the children (0x800 likewise)
constexpr int WWC_DESCEND2 = 0x800;
constexpr int WWC_SKIP_USED = 0x1000;    // skip contours marked CF_DONE
constexpr int WWC_SKIP_PENDING = 0x2000; // skip contours marked CF_PENDING
constexpr int WWC_MARK_USED = 0x4000;    // mark a contour that welded CF_DONE
constexpr int WWC_MARK_PENDING = 0x8000; // mark a contour that welded CF_PENDING

// The target tree's region minus the cutter tree's region, appended to
// result as closed shapes: outer boundaries and holes of what remains.
// Target contours the cutter leaves alone come back as copies of their
// sources (curves intact); cut outlines keep their uncut curves.  Every
// contour of both trees is marked CF_DONE.  Returns 1; 0 when two
// outlines that cross could not be welded where they touch or cross too
// closely (region::unsound_welds grew): nothing is appended; -1 when an
// argument is missing.
int subtract_contour_sets(EHEAD* result, CHEAD* cutter, CHEAD* target, Dc* dc);

// For each contour of the level that passes the filter (not skip), each
// piece that welds with the contour's source (the source first, the piece
// second, in the filter's mode) is replaced in place by the weld's
// pieces.  1 when any contour welded with any piece.
int weld_with_contours(EHEAD* pieces, CHEAD* level, CONTOUR* skip, int filter);

// The selected shapes of list minus the cutter tree, appended to result.
// The cutter's own shapes are expected parked (EF_PARKED) in list.  The
// selected shapes are deleted from list (no undo here); the parked ones
// are selected again, and with delete_cutter = 1 deleted too, otherwise
// unselected.  Both trees are freed.  draw_flags non-zero draws the
// results with those flags (with a device context).  1, 0 when an
// argument is missing, -1 when a weld could not be made (as
// cut_selected_pieces: list unchanged).  The two halves follow, for a
// caller that records the change for undo between them.
int cut_selected_by_tree(EHEAD* result, EHEAD* list, CHEAD* cutter, int delete_cutter, uint32_t draw_flags,
                         Dc* dc);
// The first half: the selected shapes of list minus the cutter tree,
// appended to result; list is not changed (the selected shapes are erased
// from dc).  The cutter tree is freed.  1; 0 when an argument is missing;
// -1 when two outlines that cross could not be welded where they touch or
// cross too closely: nothing is appended and the selected shapes are drawn
// again, selected and parked as they were.
int cut_selected_pieces(EHEAD* result, EHEAD* list, CHEAD* cutter, Dc* dc);
// The second half: the selected shapes deleted and the parked ones
// handled as above; the pieces drawn with draw_flags, unselected and moved
// to result (pieces is empty afterwards).  1, or 0 when an argument is
// missing.
int replace_selected_by_pieces(EHEAD* result, EHEAD* pieces, EHEAD* list, int delete_cutter, uint32_t draw_flags,
                               Dc* dc);

// Replaces the tree by its region grown by distance (welded outward
// offset), each contour owning its new source.  1 when replaced; 0 (tree
// unchanged) when |distance| < 1e-8, the tree is missing or the offset
// gives nothing; -1 (tree unchanged) when the grown outlines could not be
// welded where they touch or cross too closely (region::unsound_welds
// grew).
int grow_contour_tree(CHEAD* tree, double distance, Dc* dc);

// Appends to out a copy of the tree whose sources are transformed copies
// of the old sources (owned by the new contours), with their boxes, the
// outer bits of the old contours and parent as the parent of the level.
// 0, or -1 when a contour cannot be made.
int copy_contour_tree_xform(CHEAD* out, CHEAD* tree, const XFORM* x, CONTOUR* parent);
