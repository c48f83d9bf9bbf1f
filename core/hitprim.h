// The primitive behind a hit or an element of the tangent-circle solvers.
#pragma once

#include <cstdint>

#include "core/entity.h"

// The primitive behind a hit, as a stand-alone image: the type (1 line,
// 2/3 arc, 4 circle, 5 point, 6/7 curve; 0 none), the attributes of the
// entity it belongs to, and its geometry in the entity's own terms (a line
// sp-ep, an arc sp-ep-cp, a point sp, a three-point curve sp-ep-cp, a
// four-point curve sp-ep-cp-cp2, a circle cp and rad).  A polyline segment
// carries its start point; a curve hit is the chord that was hit; an
// instance member is in world coordinates.
struct HIT_PRIM {
    uint8_t type = 0;
    uint8_t layer = 0;
    uint8_t color = 0;
    uint8_t ltype = 0;
    float width = 0.0f;
    DPT sp{};
    DPT ep{};
    DPT cp{};
    DPT cp2{};
    double rad = 0.0;
};
