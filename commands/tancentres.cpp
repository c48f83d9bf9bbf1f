/*
 * Keeps, of the candidate circles, the one whose distances to the three accepted points add up to
 * least; on a tie the lower index wins. Swapping it to index 0 loses no candidate.
 */
#include "commands/tancentres.h"

#include <algorithm>
#include <utility>

int pick_tangent_circle(const HIT_REC& h1, const HIT_REC& h2, const HIT_REC& h3, int count, double* x, double* y,
                        double* r) {
    if (count < 2) return count;
    double best = 1e30;
    int at = 0;
    for (int i = 0; i < count; ++i) {
        const double v = dist_pt_circle(h1.pt, x[i], y[i], r[i]) + dist_pt_circle(h2.pt, x[i], y[i], r[i]) +
                         dist_pt_circle(h3.pt, x[i], y[i], r[i]);
        if (v < best) {
            best = v;
            at = i;
        }
    }
    std::swap(x[0], x[at]);
    std::swap(y[0], y[at]);
    std::swap(r[0], r[at]);
    return 1;
}
