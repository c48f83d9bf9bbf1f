/*
 * Plain arithmetic on the import options, with no state of its own.
 */
#include "files/aiopts.h"

#include <cmath>

double ai_user_factor_kept(double factor) {
    if (!std::isfinite(factor) || factor <= 1e-8 || factor >= 1e10) return 1.0;
    return factor;
}

int ai_unit_shown(int stored, int plot_unit) {
    // A stored 3 with plot unit 0 gives 1; a stored 0 or 4 is returned as it is.
    if (stored >= 1 && stored <= 3 && plot_unit >= 0 && plot_unit <= 2) return plot_unit + 1;
    return stored;
}

double ai_unit_scale(int unit, double user_factor) {
    switch (unit) {
    // A point is 1/72 inch: 25.4 / 72 = 0.3527777778.
    case AiImportOptions::kMm: return 0.3527777778;
    case AiImportOptions::kCm: return 0.03527777778;
    case AiImportOptions::kInch: return 0.013888888888888888;
    case AiImportOptions::kUser: return user_factor;
    default: return 1.0;
    }
}

bool ai_scales(int unit, double user_factor) {
    return unit >= AiImportOptions::kMm && unit <= AiImportOptions::kUser &&
           std::fabs(ai_unit_scale(unit, user_factor) - 1.0) >= 1e-6;
}
