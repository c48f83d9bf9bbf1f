// The deform (envelope) mapping: a point given in the coordinates of a
// reference box (the extents of the shapes being bent) is carried onto a
// frame by a 4-node (bilinear) or 12-node (cubic serendipity) quadrilateral
// element, by a true perspective of the box onto a quadrilateral, or by two
// element halves side by side.  Whole entities are carried by moving their
// points: lines keep their ends (and are cut into short cubic pieces where
// the frame bends them), arcs and circles become chains of cubic curves,
// cubics move their four control points (halved first when long), polylines
// are mapped segment by segment.
//
// No drawing and no Qt: the mapped entities are made into a list, which
// the command draws as a preview or splices into the drawing.
#pragma once

#include <cstdint>

#include "core/entity.h"

// How deform_map_point reads the node tables.
enum : int {
    DEFORM_ELEMENT = 0,      // one element over the box, or its halves / quarters (split bits)
    DEFORM_PERSPECTIVE = 1,  // corners 0-3 of nodes, true perspective (box: minimum corner, full size)
    DEFORM_SIX_SIDES = 2,    // two 12-node halves at split_at (split 1 vertical, 2 horizontal)
};

struct DEFORM_MAP {
    int kind = DEFORM_ELEMENT;
    int node_count = 4;   // 4 or 12
    DPT nodes[12] = {};   // counter-clockwise from the box's lower-left corner
    DPT split_nodes[4][12] = {};
    double box_cx = 0, box_cy = 0, box_hx = 1, box_hy = 1;
    // DEFORM_ELEMENT: bit 0 left and right halves, bit 1 lower and upper.
    // DEFORM_SIX_SIDES: 1 a vertical split line, 2 a horizontal one.
    int split = 0;
    double split_at = 0;
    double half1_c = 0, half1_h = 1;  // lower (left) half along the split axis
    double half2_c = 0, half2_h = 1;  // upper (right) half
    // Bit 0 the bottom side of the frame is curved, 1 right, 2 top, 3 left;
    // 0: lines are never bent.
    uint8_t curve_mask = 0;
    bool subdivide_curves = false;  // long cubics are halved before mapping
    DPT vp_bt{}, vp_lr{};           // perspective: crossings of bottom/top and left/right sides
    bool vp_bt_valid = false, vp_lr_valid = false;
};

// The reference box: min x, min y, max x, max y.
struct DeformBox {
    double x0, y0, x1, y1;
};

// Box fields from the reference box: centre and half sizes, or (for the
// perspective) the minimum corner and the full sizes.
void deform_set_box(DEFORM_MAP* m, const DeformBox& b);
// The perspective's crossings of the frame sides from nodes 0-3.
void deform_perspective_prepare(DEFORM_MAP* m);

// Weights of the two elements at natural coordinates (xi, eta) in [-1, 1].
void shape_fn_bilinear4(double xi, double eta, double w[4]);
void shape_fn_serendipity12(double xi, double eta, double w[12]);
// The element point at (xi, eta) of a table of node_count nodes.
DPT deform_eval_nodes(const DEFORM_MAP& m, double xi, double eta, const DPT* table);
// Maps one point in place.
void deform_map_point(const DEFORM_MAP& m, DPT* p);

// A 12-node table from a polyline of four cubic segments: per segment its
// start and its points at t = 1/3 and 2/3.  Nodes of missing segments keep
// their values.
void nodes_from_curve_loop(const PNODE* p, DPT out[12]);
// The nodes of a 12-node table with straight sides through four corners
// (counter-clockwise from lower-left): side nodes at the thirds.
void nodes12_from_corners(const DPT c[4], DPT out[12]);

// --- entities --------------------------------------------------------------------
// Control points of a cubic piece of an arc from start to end about centre
// (the piece turns by less than a half circle): on the tangents at
// (4/3) r tan(phi / 4), phi the piece's sweep.  1, or 0 when start or end
// lies on the centre.
int arc_piece_ctrl(DPT start, DPT end, DPT centre, DPT* c1, DPT* c2);
// An arc (type 2 clockwise, 3 counter-clockwise) as cubic pieces of equal
// sweep, one per started 1.618 rad (a quarter circle one piece, a full
// circle four), appended to out from its current end (out's start set when
// it has no segments); interior joints smooth.  0 done (nothing for a
// radius below 1e-8 or an end on the centre), 1 when a segment could not be
// made.
int arc_to_cubics(int type, DPT start, DPT end, DPT centre, PNODE* out);
// A circle as four counter-clockwise quarters from its rightmost point, all
// joints smooth; the number of segments made.
int circle_to_cubics(DPT centre, double r, PNODE* out);
// A line as n (at least 1) straight cubic pieces; joints smooth but the
// last.  0, or 1 when a segment could not be made.
int line_to_cubics(DPT start, DPT end, int n, PNODE* out);
// A cubic halved depth times (de Casteljau at t = 0.5), the pieces appended
// to out.  1, or -1 when a segment could not be made.
int subdivide_cubic(DPT start, DPT end, DPT c1, DPT c2, int depth, PNODE* out);

// Maps one entity into out (new entities with the source's attributes):
// lines, points and cubics keep their type, arcs and circles become
// polylines of cubics, polylines are mapped segment by segment, other types
// (dimensions, instances) are copied unchanged.  1, or 0 for a null entity.
int deform_map_entity(const DEFORM_MAP& m, const ENODE* e, EHEAD* out);
// Every entity of src (src unchanged) into out.  Returns the number of
// entities made.
int deform_map_list(const DEFORM_MAP& m, const EHEAD* src, EHEAD* out);
