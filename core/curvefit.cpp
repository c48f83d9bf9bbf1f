/*
 * Fits a chain of points with cubic Beziers. End tangents are taken from the chain, then a stack
 * of index ranges is worked off: each range gets chord-length parameters, a least-squares cubic
 * and a check of its worst point. A cubic that is close enough goes to the output function;
 * otherwise the range is split at that worst point and both halves are fitted in turn. The last
 * function is such an output function, which appends the cubics to a polyline given as its
 * parameter or held in fit_pline.
 */
#include "core/curvefit.h"

#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "platform/reset.h"

namespace {

// Chains whose chord length is at most this are treated as one point.
constexpr double kZeroLength = 1e-12;
// Newton steps with a smaller denominator are skipped.
constexpr double kNewtonMinDenominator = 1e-12;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;

DPT v_sub(DPT a, DPT b) { return {a.x - b.x, a.y - b.y}; }
DPT v_add(DPT a, DPT b) { return {a.x + b.x, a.y + b.y}; }
DPT v_mul(DPT a, double k) { return {a.x * k, a.y * k}; }
DPT v_neg(DPT a) { return {-a.x, -a.y}; }
double v_dot(DPT a, DPT b) { return a.x * b.x + a.y * b.y; }
double v_len(DPT a) { return std::sqrt(a.x * a.x + a.y * a.y); }
double v_dist(DPT a, DPT b) { return v_len(v_sub(a, b)); }

// Unit vector; a zero vector stays unchanged.
DPT v_unit(DPT a) {
    double l = v_len(a);
    return l != 0.0 ? DPT{a.x / l, a.y / l} : a;
}

// The vector scaled to length len; a zero vector stays unchanged.
DPT v_scale_to(DPT a, double len) {
    double l = v_len(a);
    return l != 0.0 ? DPT{a.x * len / l, a.y * len / l} : a;
}

double b0(double u) { double t = 1.0 - u; return t * t * t; }
double b1(double u) { double t = 1.0 - u; return 3.0 * u * t * t; }
double b2(double u) { double t = 1.0 - u; return 3.0 * u * u * t; }
double b3(double u) { return u * u * u; }

// Points first to last, both included. t1 and t2 are the unit tangents at the two ends, both
// pointing into the range, so t2 runs against the point order.
struct Range {
    int first;
    int last;
    DPT t1;
    DPT t2;
};

// Done also covers a range with nothing to draw; Abandoned means memory ran out for this range.
enum class Step { Done, Split, Abandoned };

// Fits one range: outputs a cubic (or nothing for a range without length),
// or asks for a split into *left and *right.
Step fit_one(const DPT* pts, const Range& r, double error, FIT_OUTPUT_FN out, void* param, int* count,
             Range* left, Range* right) {
    const int first = r.first;
    const int last = r.last;
    if (last <= first) return Step::Done;

    if (last - first == 1) {
        double chord = v_dist(pts[last], pts[first]);
        if (chord <= kZeroLength) return Step::Done;
        // Two points leave no interior point to fit, so the handles are a third of the chord: a
        // chord of 3 gives handles of 1.
        double d = chord / 3.0;
        DPT bez[4] = {pts[first], v_add(pts[first], v_mul(r.t1, d)), v_add(pts[last], v_mul(r.t2, d)), pts[last]};
        out(3, bez, param);
        ++*count;
        return Step::Done;
    }

    std::vector<double> u;
    std::vector<double> u2;
    try {
        u.resize(static_cast<size_t>(last - first + 1));
        u2.resize(u.size());
    } catch (const std::bad_alloc&) {
        out_of_memory_box();
        return Step::Abandoned;
    }

    double total = fit_bezier_chord_params(pts, first, last, u.data());
    if (total <= kZeroLength) return Step::Done;  // every point coincides: nothing to draw

    DPT bez[4];
    int split = 0;
    fit_bezier_generate(pts, first, last, u.data(), r.t1, r.t2, bez);
    double err = fit_bezier_max_error(pts, first, last, bez, u.data(), &split);
    // Both sides are squared distances: to keep within 0.1 the caller passes 0.01.
    if (err < error) {
        out(3, bez, param);
        ++*count;
        return Step::Done;
    }

    if (err < error * error) {
        for (int pass = 0; pass < 4; ++pass) {
            // Each pass moves the parameters towards the curve's nearest points and fits again
            // with them; the swap below makes them the start of the next pass.
            fit_bezier_reparam(pts, first, last, u.data(), bez, u2.data());
            fit_bezier_generate(pts, first, last, u2.data(), r.t1, r.t2, bez);
            err = fit_bezier_max_error(pts, first, last, bez, u2.data(), &split);
            if (err < error) {
                out(3, bez, param);
                ++*count;
                return Step::Done;
            }
            u.swap(u2);
        }
    }

    // With finite points the split lies strictly between first and last, so both neighbours exist
    // and each half is shorter than the whole, which ends the splitting.
    const int s = split;
    DPT back = v_sub(pts[s], pts[s + 1]);
    DPT before = v_sub(pts[s - 1], pts[s]);
    double turn = std::fabs(std::atan2(back.y, back.x) - std::atan2(before.y, before.x));
    // Angles of 170 and -170 degrees differ by 340, but the turn is 20.
    if (turn > kPi) turn = 2.0 * kPi - turn;

    // Up to a right angle the halves share one tangent, reversed for the right half, so the joint
    // is smooth. A sharper turn is kept as a corner, each half aiming at its own neighbour; on a
    // full reversal the shared tangent would have no length.
    if (turn <= kHalfPi) {
        DPT tc = fit_bezier_center_tangent(pts, s);
        *left = {first, s, r.t1, tc};
        *right = {s, last, v_neg(tc), r.t2};
    } else {
        *left = {first, s, r.t1, v_unit(v_sub(pts[s - 1], pts[s]))};
        *right = {s, last, v_unit(v_sub(pts[s + 1], pts[s])), r.t2};
    }
    return Step::Split;
}

}  // namespace

DPT fit_bezier_left_tangent(const DPT* pts, int end) { return v_unit(v_sub(pts[end + 1], pts[end])); }

// Points back into the chain, so that a positive handle length is the normal case at both ends.
DPT fit_bezier_right_tangent(const DPT* pts, int end) { return v_unit(v_sub(pts[end - 1], pts[end])); }

// Averages the steps on both sides, pointing towards the start of the chain: (0,0), (1,1), (2,0)
// give (-1,0) at the middle point. Needs a neighbour on each side.
DPT fit_bezier_center_tangent(const DPT* pts, int s) {
    DPT v1 = v_sub(pts[s - 1], pts[s]);
    DPT v2 = v_sub(pts[s], pts[s + 1]);
    return v_unit(v_mul(v_add(v1, v2), 0.5));
}

// Distances 1 and 3 between three points give 0, 0.25 and 1. u is indexed from 0 whatever first
// is, and needs last - first + 1 places. A chain without length gets all zeros, and the returned
// total tells the caller so.
double fit_bezier_chord_params(const DPT* pts, int first, int last, double* u) {
    const int n = last - first + 1;
    u[0] = 0.0;
    for (int i = 1; i < n; ++i) u[i] = u[i - 1] + v_dist(pts[first + i], pts[first + i - 1]);
    double total = u[n - 1];
    if (total > kZeroLength) {
        for (int i = 1; i < n; ++i) u[i] /= total;
    } else {
        for (int i = 0; i < n; ++i) u[i] = 0.0;
    }
    return total;
}

// The ends and tangent directions are fixed, so only the two handle lengths are unknown; they come
// from a 2 by 2 least-squares system. t1 and t2 must be unit vectors, as the lengths are applied
// to them directly.
void fit_bezier_generate(const DPT* pts, int first, int last, const double* u, DPT t1, DPT t2, DPT bez[4]) {
    const int n = last - first + 1;
    const DPT p0 = pts[first];
    const DPT p3 = pts[last];
    double c11 = 0.0, c12 = 0.0, c22 = 0.0, x1 = 0.0, x2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double ui = u[i];
        DPT a1 = v_scale_to(t1, b1(ui));
        DPT a2 = v_scale_to(t2, b2(ui));
        c11 += v_dot(a1, a1);
        c12 += v_dot(a1, a2);
        c22 += v_dot(a2, a2);
        // What the handles must still account for: the point less the curve that has both handles
        // at length zero.
        DPT t = v_sub(pts[first + i], v_add(v_mul(p0, b0(ui) + b1(ui)), v_mul(p3, b2(ui) + b3(ui))));
        x1 += v_dot(a1, t);
        x2 += v_dot(a2, t);
    }
    const double c21 = c12;
    double det = c11 * c22 - c21 * c12;
    // Nearly dependent equations would divide by almost nothing.
    if (!(det > 1e-5)) det = 1e-5;
    double al = (x1 * c22 - x2 * c12) / det;
    double ar = (c11 * x2 - c21 * x1) / det;
    // A negative length would turn a handle out of the range, and with three points or fewer the
    // system says little, so long handles are refused too. A third of the chord replaces both.
    if (al < 0.0 || ar < 0.0 || (n <= 3 && (al >= 1.3 || ar >= 1.3))) {
        al = ar = v_dist(p3, p0) / 3.0;
    }
    bez[0] = p0;
    bez[1] = v_add(p0, v_mul(t1, al));
    bez[2] = v_add(p3, v_mul(t2, ar));
    bez[3] = p3;
}

// Repeated interpolation between neighbouring control points, done on a copy so that ctrl stays as
// it is. degree may be 3 at most, the size of tmp.
DPT fit_bezier_eval(int degree, const DPT* ctrl, double t) {
    DPT tmp[4];
    for (int i = 0; i <= degree; ++i) tmp[i] = ctrl[i];
    for (int k = 1; k <= degree; ++k) {
        for (int i = 0; i <= degree - k; ++i) {
            tmp[i].x = (1.0 - t) * tmp[i].x + t * tmp[i + 1].x;
            tmp[i].y = (1.0 - t) * tmp[i].y + t * tmp[i + 1].y;
        }
    }
    return tmp[0];
}

// One Newton step towards the parameter where the line from p to the curve is square to the
// tangent, using the control points of the first and second derivatives. u comes back unchanged
// when the denominator is too small.
double fit_bezier_newton(const DPT bez[4], DPT p, double u) {
    DPT q1[3];
    for (int i = 0; i < 3; ++i) q1[i] = v_mul(v_sub(bez[i + 1], bez[i]), 3.0);
    DPT q2[2];
    for (int i = 0; i < 2; ++i) q2[i] = v_mul(v_sub(q1[i + 1], q1[i]), 2.0);
    DPT q = fit_bezier_eval(3, bez, u);
    DPT d1 = fit_bezier_eval(2, q1, u);
    DPT d2 = fit_bezier_eval(1, q2, u);
    DPT diff = v_sub(q, p);
    double num = v_dot(diff, d1);
    double den = v_dot(d1, d1) + v_dot(diff, d2);
    if (std::fabs(den) < kNewtonMinDenominator) return u;
    return u - num / den;
}

void fit_bezier_reparam(const DPT* pts, int first, int last, const double* u, const DPT bez[4], double* u_out) {
    for (int i = first; i <= last; ++i) u_out[i - first] = fit_bezier_newton(bez, pts[i], u[i - first]);
}

// Returns the largest squared distance, each point being compared at its own parameter. The ends
// are left out because the cubic passes through them. Among equal errors the later point becomes
// the split.
double fit_bezier_max_error(const DPT* pts, int first, int last, const DPT bez[4], const double* u, int* split) {
    *split = (last - first + 1) / 2;
    double max_err = 0.0;
    for (int i = first + 1; i < last; ++i) {
        DPT d = v_sub(fit_bezier_eval(3, bez, u[i - first]), pts[i]);
        double e = v_dot(d, d);
        if (e >= max_err) {
            max_err = e;
            *split = i;
        }
    }
    return max_err;
}

// Returns the number of cubics handed to out, or -1 when memory ran out; cubics handed over before
// that are not taken back.
int fit_bezier_range(const DPT* pts, int first, int last, DPT t1, DPT t2, double error, FIT_OUTPUT_FN out,
                     void* param) {
    if (!pts || !out || last <= first) return 0;
    int count = 0;
    bool failed = false;
    // Pending ranges, the next one to fit on top; the right half of a split is
    // pushed first so the cubics come out in point order.  An explicit stack
    // keeps very long chains from exhausting the call stack.
    std::vector<Range> pending;
    try {
        pending.push_back({first, last, t1, t2});
        while (!pending.empty()) {
            Range r = pending.back();
            pending.pop_back();
            Range left{}, right{};
            Step st = fit_one(pts, r, error, out, param, &count, &left, &right);
            if (st == Step::Split) {
                pending.push_back(right);
                pending.push_back(left);
            } else if (st == Step::Abandoned) {
                // The other ranges are still fitted and output, though the result will be -1.
                failed = true;
            }
        }
    } catch (const std::bad_alloc&) {
        out_of_memory_box();
        return -1;
    }
    return failed ? -1 : count;
}

int fit_bezier_points(const DPT* pts, int n, double error, FIT_OUTPUT_FN out, void* param) {
    // A single point has no tangent to take: nothing to fit.
    if (!pts || n < 2) return 0;
    DPT t1 = fit_bezier_left_tangent(pts, 0);
    DPT t2 = fit_bezier_right_tangent(pts, n - 1);
    return fit_bezier_range(pts, 0, n - 1, t1, t2, error, out, param);
}

PNODE* fit_pline;

namespace {

void reset_fit_pline() { fit_pline = nullptr; }

// Exists for its initialiser, which registers the reset during static initialisation.
const bool fit_registered_ = register_reset(&reset_fit_pline);

}  // namespace

// Returns 0 only when there is no polyline to append to; pieces of another degree are passed over
// with 1.
int outline_to_pline_cb(int degree, const DPT* pts, void* param) {
    PNODE* p = param ? static_cast<PNODE*>(param) : fit_pline;
    if (!p) return 0;
    if (degree != 3 || !pts) return 1;
    // Only the first cubic sets the start. Later ones add their handles and end, so they must
    // arrive in curve order, as fit_bezier_range delivers them.
    if (p->segs.no == 0) {
        p->sp = pts[0];
        p->ep = pts[0];
    }
    // A curve whose end tangents differ by less than half a degree is a line.
    double a0 = std::atan2(pts[1].y - pts[0].y, pts[1].x - pts[0].x);
    double a1 = std::atan2(pts[3].y - pts[2].y, pts[3].x - pts[2].x);
    double d = std::fabs(a1 - a0);
    if (d > M_PI) d = 2 * M_PI - d;
    if (d >= 0.00872664625997165)
        CREAT_SET_PBEZ4(p, pts[3], pts[1], pts[2]);
    else
        CREAT_SET_PLINE(p, pts[3]);
    return 1;
}
