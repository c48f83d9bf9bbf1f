// The tangent-circle choice of the circle commands: of the circles that
// touch three picked elements (core/tancentres.h), the one nearest the picks.
#pragma once

#include "core/tancentres.h"
#include "view/pick.h"

// Of count candidates, the circle passing nearest to the accepted points of
// the three hits moved to index 0: 1; the count when it is below 2.
int pick_tangent_circle(const HIT_REC& h1, const HIT_REC& h2, const HIT_REC& h3, int count, double* x, double* y,
                        double* r);
