// The offset of a closed path taken from its offset region, and the check
// that tells whether the walk of the offset engine (core/offset.h) got it
// right.
//
// The offset region of a closed path at a distance d to one side is the
// band of points within d of the path on that side (corners on the outside
// of a turn rounded by arcs about the vertex, or made sharp or squared by
// the same rules as the corner joins), added to the shape when the side is
// its outside and taken from it when the side is its inside.  Its boundary
// is what a cutter following the offset may run along: never closer than d
// to the path.
//
// The engine walks the path once and settles the loops it forms locally;
// where its result crosses itself, comes closer than d to the path, or had
// to bridge or reverse a piece, the boundary is made here instead: every
// segment's untrimmed offset and every corner piece are cut at their
// crossings, the parts that lie inside the band are thrown away, and the
// rest is chained into closed loops.
#pragma once

#include <vector>

#include "core/entity.h"

// One segment of the path: 1 line, 2 clockwise or 3 counter-clockwise arc
// from sp to ep about cp.
struct OFT_SRC {
    int kind;
    DPT sp;
    DPT ep;
    DPT cp;
};

// A part of the offset of segment seg of the path that the walk gave up: a
// line (kind 1) from a to b, or an arc of kind 2 or 3 from a to b about c.
struct OFT_RUN {
    int seg;
    int kind;
    DPT a;
    DPT b;
    DPT c;
};

// Whether the lines and arcs of result (one closed chain) form a sound
// offset of the closed path src at dist: no two pieces cross or meet except
// consecutive ones at their shared end, no piece comes closer than dist to
// the path, every point of inside_band (points of offset pieces the walk
// gave up) does lie closer than dist to the path, and so does every run of
// runs_in_band (parts of offset pieces the walk gave up) along its whole
// length, but for parts within the tolerance of the band's edge and 0.0001
// long in all.  A run that holds a part of the region's boundary (a lens of
// the region the walk cut off, found however short it is past that) makes
// the result unsound.
bool oft_result_sound(const std::vector<OFT_SRC>& src, double dist, const EHEAD& result,
                      const std::vector<DPT>& inside_band, const std::vector<OFT_RUN>& runs_in_band = {});

// The cheaper check for a walk that never gave a piece up: the chain closes
// and no two pieces cross or meet except consecutive ones at their shared
// end.
bool oft_result_simple(const std::vector<OFT_SRC>& src, double dist, const EHEAD& result);

// oft_result_simple, and that no piece of result comes closer than dist to
// the path, measured exactly along every piece (a join that cut across an
// arc of the path leaves a result that is simple but bites into the
// shape); the pieces of result worked out once for both.
bool oft_result_clean(const std::vector<OFT_SRC>& src, double dist, const EHEAD& result);

// Appends the boundary of the offset region of the closed path src at dist
// on side to out, as closed loops of lines and arcs, each running in the
// path's direction.  corner_arcs chooses the corners as the corner joins do.
// Nothing is appended where the offset vanishes.  Throws std::bad_alloc
// when memory runs out.
void oft_region_boundary(const std::vector<OFT_SRC>& src, int side, double dist, int corner_arcs, EHEAD* out);
