// What command tests build their drawings from: entities left as a command
// leaves what it makes, and polylines through a list of nodes.
#pragma once

#include <vector>

#include "core/entity.h"
#include "core/transform.h"
#include "core/undo.h"

// An entity measured, stamped with a new id and undo serial, as a command
// leaves what it adds.
template <class T>
T* stamped(T* e) {
    measure_entity(e);
    stamp_new(e);
    undo_next_serial();
    return e;
}

// A polyline of line segments through pts, closed back to the first node
// when asked.
inline PNODE* pline_of(EHEAD* h, std::vector<DPT> pts, bool closed = false) {
    PNODE* p = new_pline_xy(h, pts[0].x, pts[0].y, pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i) CREAT_SET_PLINE(p, pts[i]);
    if (closed) {
        CREAT_SET_PLINE(p, pts[0]);
        p->flags |= EF_CLOSED;
    }
    return p;
}
