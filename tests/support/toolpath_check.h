// The toolpath checker: what every toolpath generator's tests use to look at
// cut_list.
//   - dump: a text form of a list, one record a line, for comparing a list
//     with itself before and after an operation;
//   - general: the invariants every generated path keeps (each motion starts
//     where the tool stands, no record of zero length, XY rapids at the rapid
//     height, plunges to the pass depth);
//   - cut pieces: the cutting records with the height they are cut at, as
//     pieces of the geometry oracle, to measure them against their source
//     with the oracle's exact distances, densifier and raster.
#pragma once

#include <string>
#include <vector>

#include "tests/support/geom_oracle.h"
#include "tests/support/record_bytes.h"
#include "toolpath/cutpath.h"

namespace tpcheck {

// One record a line: kind, then its payload (%.9g).
std::string dump(const CUTHEAD& list);

struct Levels {
    double z_rapid;   // every XY rapid runs at this height
    double cut_z;     // every plunge goes to this depth
    DPT3 origin;      // where the tool stands at the head of the list
    bool origin_rapid_at_home = true;  // the first rapid may run at the origin's height
};
// The broken invariants, one text each (empty when the list is sound).
std::vector<std::string> general(const CUTHEAD& list, const Levels& lv);

// A cutting record: lines, arcs and circles as oracle pieces; the two curve
// kinds by their control points (kind 6 or 7, points a = from, b = to,
// c = first control, c2 = second).
struct CutPiece {
    int kind;   // the record's kind
    oracle::Piece piece;
    DPT c2;
    double z;   // the tool's height while it cuts
};
std::vector<CutPiece> cut_pieces(const CUTHEAD& list, DPT3 start);

// Points of a cutting record no farther apart than step (curves by their
// Bezier form).
std::vector<DPT> densify(const CutPiece& c, double step);
// The unit direction of travel of a cutting record at parameter t.
DPT direction(const CutPiece& c, double t);
DPT point(const CutPiece& c, double t);

}  // namespace tpcheck
