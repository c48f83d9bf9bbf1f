// Measuring many entities in a row (a drawing being read).
#pragma once

#include <cstddef>

#include "core/entity.h"

// Measures the entities of a long run (a drawing being read) as
// measure_entity does.  The characters of a text share a definition's size
// and angle: the extents of a definition's members placed by the linear
// part of an instance's transform are worked out once per definition and
// linear part, and each instance's box is that box moved to its insertion
// point (the very sums measuring takes).  Definitions holding instances or
// dimensions, and definitions with nothing to measure, are measured member
// by member.  The definitions and the view scale must not change while the
// run lives.  Boxes of definitions' shapes (lines, arcs, curves, circles,
// points and polylines of them) are kept from one run to the next by the
// shapes' coordinates, the linear part and the flattening unit, so the
// glyphs of the next drawing read are not measured again.
class MeasureRun {
public:
    MeasureRun();
    ~MeasureRun();
    MeasureRun(const MeasureRun&) = delete;
    MeasureRun& operator=(const MeasureRun&) = delete;
    // As measure_entity.
    int measure(ENODE* e);
    // The members of b are the shapes numbered `shapes` by
    // measure_shapes_number (a kept glyph's, copied): its boxes are kept
    // and found by that number, where the shapes' coordinates would be read
    // and compared.  Equal shapes under other numbers are measured apart
    // and give the same boxes.  Given before b is measured; b's members
    // stay as they are while the run lives.
    void same_shapes(const BLOCK* b, uint64_t shapes);

private:
    struct Cache;
    Cache* cache_;
};

// A number no shapes were given before in this process (never 0), for
// shapes that stay as they are from then on (see MeasureRun::same_shapes).
uint64_t measure_shapes_number();

// Forgets the boxes kept from earlier runs (the glyphs they were measured
// from are forgotten too).
void measure_kept_boxes_clear();
// Boxes kept (tests).
size_t measure_kept_boxes_size();
