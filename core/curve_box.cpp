/*
 * Finds where a cubic's x or y stops rising or falling, by solving the quadratic derivative of
 * each coordinate, and evaluates the curve there. Together with the curve's ends, these points
 * bound it exactly.
 */
#include "core/curve_box.h"

#include <cmath>

int cubic_turns(double v0, double v1, double v2, double v3, double t[2]) {
    const double d0 = v1 - v0, d1 = v2 - v1, d2 = v3 - v2;
    // The derivative divided by 3, in powers of t. Values 0, 1, 1, 0 give a = 0, b = -2, c = 1, so
    // the turn is at t = 0.5.
    const double a = d0 - 2.0 * d1 + d2, b = 2.0 * (d1 - d0), c = d0;
    int n = 0;
    auto keep = [&](double r) {
        if (r > 0.0 && r < 1.0) t[n++] = r;
    };
    const double scale = std::fabs(a) + std::fabs(b) + std::fabs(c);
    if (!(scale > 0.0) || !std::isfinite(scale)) return 0;
    // Relative to the other coefficients a is nothing, and dividing by it would blow up; the
    // equation is solved as linear.
    if (std::fabs(a) <= 1e-12 * scale) {
        if (b != 0.0) keep(-c / b);
        return n;
    }
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0) return 0;
    // The root of the larger size first, the other from their product: no
    // cancellation between b and the root of the discriminant.
    const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
    keep(q / a);
    if (q != 0.0) keep(c / q);
    return n;
}

int cubic_turn_points(const double x[4], const double y[4], double px[4], double py[4]) {
    double t[4];
    int n = cubic_turns(x[0], x[1], x[2], x[3], t);
    // The roots for y follow those for x, at most two each, which fills t[4] at worst.
    n += cubic_turns(y[0], y[1], y[2], y[3], t + n);
    for (int k = 0; k < n; ++k) {
        const double u = 1.0 - t[k];
        const double b0 = u * u * u, b1 = 3.0 * u * u * t[k], b2 = 3.0 * u * t[k] * t[k], b3 = t[k] * t[k] * t[k];
        px[k] = b0 * x[0] + b1 * x[1] + b2 * x[2] + b3 * x[3];
        py[k] = b0 * y[0] + b1 * y[1] + b2 * y[2] + b3 * y[3];
    }
    return n;
}
