// What an engraving job reaches before it goes to a post: the cut path
// against the material and the machine's table.  The HPGL post clips its
// moves to the material and the G-code post writes them as they are, so a
// path past either would spoil the work or run the machine past its
// travel without a word; the question names the shapes (and the runs of
// the path no shape accounts for) before a byte is written.
#pragma once

#include <string>
#include <vector>

#include "core/cutrec.h"
#include "core/entity.h"

// A rectangle a job must stay inside: x0, y0, x1, y1.
struct OutLimit {
    enum Kind { kMaterial, kTable } kind = kMaterial;
    double r[4] = {0, 0, 0, 0};
};

// The box of one motion record of a cut path (its start and end, the
// quadrant points an arc passes, a full circle's square, points along a
// curve); false for records that do not move in the plane (Z, modal
// values, the program origin) and for rapid moves.
bool cut_record_box(const CUTNODE* n, double box[4]);

// The runs of a cut path: the motions between two rapid moves in the
// plane, each with its box.
struct CutRun {
    double box[4];
};
std::vector<CutRun> cut_runs(const CUTHEAD& list);

// A shape of the drawing whose cut path goes past a limit, or (e null) a
// run of the path no such shape accounts for; limits holds bit k for
// limits[k].
struct PastLimit {
    const ENODE* e = nullptr;
    double box[4] = {0, 0, 0, 0};
    unsigned limits = 0;
};
// A run goes past a limit when its box reaches beyond it; it names every
// shape on a shown layer (the system layer's work frame and points aside)
// whose own box also reaches beyond that limit and overlaps the run's.
// Shapes in drawing order, then the runs with the limits no named shape
// accounts for (a shape past the material does not account for its run
// going past the table too), so every limit the path passes is named.
std::vector<PastLimit> engrave_past_limits(const CUTHEAD& path, const EHEAD& drawing,
                                           const std::vector<OutLimit>& limits);

// The question naming what goes past (up to eight, then their number):
// clipped, the post cuts it off at the limit; otherwise the post writes the
// moves as they are.  Big5.
std::string engrave_limits_text(const std::vector<OutLimit>& limits, const std::vector<PastLimit>& past,
                                bool clipped);

// The check of a job before its post is called: the material (base point
// and size) and, when table is given, the table (from the origin).
// Nothing past: true without a word; otherwise the Yes/No question (No the
// default), true only for Yes.
bool engrave_limits_ok(const CUTHEAD& path, const EHEAD& drawing, const double base[2], const double size[2],
                       const double table[2], bool clipped);
