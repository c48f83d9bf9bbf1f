// Measuring many entities in a row (a drawing being read).
#pragma once

#include "core/entity.h"

// Measures the entities of a long run (a drawing being read) as
// measure_entity does.  The characters of a text share a definition's size
// and angle: the extents of a definition's members placed by the linear
// part of an instance's transform are worked out once per definition and
// linear part, and each instance's box is that box moved to its insertion
// point (the very sums measuring takes).  Definitions holding instances or
// dimensions, and definitions with nothing to measure, are measured member
// by member.  The definitions and the view scale must not change while the
// run lives.
class MeasureRun {
public:
    MeasureRun();
    ~MeasureRun();
    MeasureRun(const MeasureRun&) = delete;
    MeasureRun& operator=(const MeasureRun&) = delete;
    // As measure_entity.
    int measure(ENODE* e);

private:
    struct Cache;
    Cache* cache_;
};
