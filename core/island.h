// Island tree of nested contours.
//
// The closed shapes of an entity list (circles and closed polylines, and
// optionally those inside character and group instances) become CONTOUR
// records, nested by scan-line parity into a tree of outer contours (solid
// boundaries) with their islands (holes) as children; an outer contour that
// lies inside an island hangs below that island.  Pocketing, the contour
// effects, the glyph writer and the renderer use these trees.
//
// The crossing buffer scan_buf and the sorting array are module state: one
// tree is built at a time, in the user-interface thread.
#pragma once

#include <cstdint>

#include "core/entity.h"

struct CONTOUR;

// A list of contours, shaped like an EHEAD.
struct CHEAD {
    int no;
    CONTOUR* first;
    CONTOUR* last;
};

struct CONTOUR {
    CONTOUR* prev;
    CONTOUR* next;
    uint32_t flags;
    EHEAD outline;  // copies of the shape's segments (lines, arcs, circles), a ring while the tree is built
    CHEAD children; // contours nested directly in this one
    float min_x, min_y, max_x, max_y;
    float low_x;    // x of the lowest point, cached by the toolpath ordering (flag CF_LOW_CACHED)
    ENODE* source;  // the shape the contour was made from
    CONTOUR* parent;
    CHEAD islands;  // the toolpath ordering's trees: the holes of a ring, kept out of its children
};

// CONTOUR flag bits.
enum : uint32_t {
    CF_WIND_MASK = 0xC0,        // bits 6-7: winding, 2 clockwise, 3 counter-clockwise, 0 undecided
    CF_WIND_SHIFT = 6,
    CF_OWNS_SOURCE = 0x200,     // the source is a temporary copy the tree frees
    CF_OUTER = 0x4000,          // outer contour (a solid boundary); clear for an island
    CF_DONE = 0x8000,           // done mark of the toolpath ordering
    CF_PENDING = 0x10000,
    CF_AGAINST_RULE = 0x20000,  // outer running clockwise, or island counter-clockwise
    CF_LOW_CACHED = 0x40000,
    CF_ATTACH_MASK = 0xC00,     // bits 10-11: attachment mark of the toolpath ordering
    CF_ATTACH_MOVE = 0x400,     // mark 01: to be moved under its recorded parent
    CF_LEVEL_SHIFT = 20,        // bits 20-31: level number of the toolpath ordering
};

// Winding codes.
constexpr int WIND_CW = 2;
constexpr int WIND_CCW = 3;

// ENODE marks that orient_islands sets (bits 6 and 7 of the flag word).
constexpr uint32_t EF_OUTER_SHAPE = 0x40;
constexpr uint32_t EF_ISLAND_SHAPE = 0x80;

// One crossing of a scan line with an outline.  x stays single precision.
struct SCAN_ENTRY {
    float x;
    CONTOUR* c;
};
constexpr int SCAN_FIXED = 512;
extern SCAN_ENTRY* scan_buf;  // the fixed 512 entries, or a heap block
extern int scan_buf_size;     // entries usable in scan_buf

// ---------------------------------------------------------------------------
// Building.

// What a build has to tell the operator.  The tree never shows a message
// itself; its caller passes the status to report_island_status
// (core/island_report.h), which shows the message that belongs to it.
enum IslandStatus : int {
    ISLAND_OK = 0,
    ISLAND_NO_SHAPES,   // no closed shape to build from (message 2041)
    ISLAND_NO_MEMORY,   // memory ran out; the result is empty
    ISLAND_SCAN_SHORT,  // the crossing buffer could not grow: the nesting may be wrong
    ISLAND_TEXT_UNREAD, // a character with ink gave no closed outline (message 2931)
};

// The tree of the selected closed shapes of source.  expand = 1 also takes
// the closed shapes inside instances (as owned copies); keep = 1 leaves the
// outline copies in the contours.  Returns 1 when contours were made; 0
// when there is no closed shape; -1 when memory ran out (the result is then
// empty).  status, when given, receives what the caller should report;
// ISLAND_TEXT_UNREAD, when a character taken gave no closed outline, comes
// with whatever was built of the rest: a command that must not cut through
// letters it cannot see refuses then.
int build_island_tree(EHEAD* source, CHEAD* result, int expand, int keep, IslandStatus* status = nullptr);
// One contour per closed shape of source (those with a selection state
// when selected_only is set, all otherwise; shapes taken with selected_only
// clear are copies from an instance and become owned).  1 when any contour
// was made, 0 when none, -1 on an allocation failure (result freed).  With
// expand, unread (when given) counts the characters with ink that gave no
// closed outline (a glyph of open strokes, or one whose copy came apart).
int collect_contours(EHEAD* source, CHEAD* result, int expand, int selected_only, int* unread = nullptr);
// Fills a contour from a circle or closed polyline: outline ring, box,
// source.  1 when done, 0 for another type, -1 when memory ran out.
int contour_from_shape(CONTOUR* c, ENODE* shape);
// Nests a flat list into the tree and sorts the islands; returns the number
// of top-level contours.  A contour is never nested below a contour whose
// outline crosses its own.  short_buf, when given, is set when the crossing
// buffer could not grow and the nesting may be wrong.
int nest_contours(CHEAD* list, bool* short_buf = nullptr);
// Winding bits and the against-the-rule flag on every contour of the tree.
void mark_contour_dirs(CHEAD* list);
// Winding of a contour's outline: 2, 3, or 0 when undecided.
int contour_winding(const CONTOUR* c);
// Replaces the tree by the flat list of its outer contours, each keeping
// its islands; deeper contours come before those enclosing them.  Returns
// the new count.
int flatten_contour_tree(CHEAD* list);
// Sorts a list of islands: greatest max y first, then runs of overlapping
// height by min x.
void sort_islands(CHEAD* list);

// Reorders a list so that each outer closed shape is followed by its
// islands, reversing polylines to the wanted directions (2 or 3; 0 leaves
// them).  1 when it reordered, 0 when the list held no closed shape (the
// list is then untouched).
int orient_islands(EHEAD* list, int outer_dir, int island_dir);
// Selects every entity of the list, builds the tree with instances
// expanded and reverses each top-level outer polyline whose winding differs
// from outer_dir and each of its islands that differs from island_dir.
// Returns the number reversed; status as for build_island_tree.
int orient_selected_islands(EHEAD* list, int outer_dir, int island_dir, IslandStatus* status = nullptr);

// ---------------------------------------------------------------------------
// Freeing.
void free_contour_tree(CHEAD* list);
void free_contour_outlines(CHEAD* list);
void free_contour_sources(CHEAD* list);
void free_outline_enode(ENODE* e);

// ---------------------------------------------------------------------------
// Tree editing used by the toolpath ordering.
CHEAD* chead_init(CHEAD* h);
CONTOUR* new_contour(CHEAD* list);
int contour_unlink(CHEAD* list, CONTOUR* c);
int contour_add_child(CONTOUR* child, CONTOUR* parent);
// Lowest (highest) point of the outline: smallest (greatest) y, ties within
// 1e-8 to the smaller x.  1 with the point and its segment, 0 when the
// outline has no line, arc or circle.
int contour_lowest_point(const CONTOUR* c, DPT* pt, ENODE** seg);
int contour_highest_point(const CONTOUR* c, DPT* pt, ENODE** seg);

// ---------------------------------------------------------------------------
// Scan lines.

// Makes room for 4 n crossings; returns the usable entry count, 0 when no
// memory could be had.
int scan_buf_alloc(int n);
void scan_buf_free();
// Appends the crossings of the line y with one outline ring to scan_buf at
// *count, tagged with c.  Returns false when scan_buf could not grow and
// crossings were left out.
bool scan_ring_crossings(const EHEAD* ring, double y, CONTOUR* c, int* count);
// The contour that directly encloses the point at x on the scan line, from
// the first n entries of scan_buf (sorted by the call); null when none.
CONTOUR* scan_find_enclosing(int n, double x);
// The island whose inside holds the point, from the first n entries.
CONTOUR* scan_find_island(int n, double x, double y);

// Crossings of the horizontal line y with every contour of a tree whose y
// range holds y (and, when left_only, whose min x lies left of x), summed;
// a contour without an outline gets one from its source.  Negative when
// the point lies on an outline.
int tree_ray_count(CHEAD* tree, double y, double x, int left_only);
