// Flattening three- and four-point curves into points.
#include "core/transform_internal.h"

using namespace transform_internal;

// ---------------------------------------------------------------------------
// Flattening and curve points.

double flatten_unit() {
    // The lower bound keeps the divisor in steps_of above zero; a NaN scale fails the comparison
    // and gets 1e-8 as well.
    const double m = view_mm_per_px_x();
    return m > 1e-8 ? 20.0 * m : 1e-8;
}

namespace {

int steps_of(double len, int extra) {
    double v = len / flatten_unit();
    // Written as a negation so that NaN is caught too; converting NaN or a huge double to int
    // would be undefined.
    if (!(v < 1e6)) v = 1e6;  // the evaluators clamp far below this
    return static_cast<int>(v) + extra;
}

}  // namespace

int bezier3_steps(DPT sp, DPT ep, DPT cp) { return steps_of(pt_dist(sp, cp) + pt_dist(cp, ep), 4); }

int bezier4_steps(DPT sp, DPT ep, DPT cp, DPT cp2) {
    return steps_of(pt_dist(sp, cp) + pt_dist(cp, cp2) + pt_dist(cp2, ep), 6);
}

// Works inwards from both ends: a pass steps 1/f along the two control legs, then pulls the
// control point in for the next pass. The count is made even so that the halves meet at out[e]: n
// = 7 gives d = 8, e = 4 and 9 points. out needs room for up to 99.
int eval_bezier3(int n, DPT sp, DPT ep, DPT cp, DPT* out) {
    int d = n + (n % 2 != 0 ? 1 : 0);
    d = std::clamp(d, 4, 98);
    DPT p0 = sp, p1 = cp, p2 = ep;
    out[0] = p0;
    out[d] = p2;
    const int e = d / 2;
    double f = e;
    for (int i = 1; i <= e - 1; ++i) {
        const double a = 1.0 / f;
        const double b = (f - 1.0) / f;
        out[i] = DPT{p0.x + (p1.x - p0.x) * a, p0.y + (p1.y - p0.y) * a};
        out[d - i] = DPT{p2.x + (p1.x - p2.x) * a, p2.y + (p1.y - p2.y) * a};
        if (i < e - 1) {
            DPT q0{p0.x + (p1.x - p0.x) * b, p0.y + (p1.y - p0.y) * b};
            DPT q2{p2.x + (p1.x - p2.x) * b, p2.y + (p1.y - p2.y) * b};
            p1 = DPT{(q0.x + q2.x) / 2.0, (q0.y + q2.y) / 2.0};
        }
        p0 = out[i];
        p2 = out[d - i];
        f -= 1.0;
    }
    out[e] = DPT{(p0.x + 2.0 * p1.x + p2.x) / 4.0, (p0.y + 2.0 * p1.y + p2.y) / 4.0};
    return d + 1;
}

int bezier3_points(DPT sp, DPT ep, DPT cp, DPT* out) { return eval_bezier3(bezier3_steps(sp, ep, cp), sp, ep, cp, out); }

int bezier3_points_min20(DPT sp, DPT ep, DPT cp, DPT* out, uint32_t flags) {
    int n = bezier3_steps(sp, ep, cp);
    if ((flags & DRAWF_MEASURE) && n < 20) n = 20;
    return eval_bezier3(n, sp, ep, cp, out);
}

// Writes at most 100 points. The ends are stored again after sampling, so they equal sp and ep
// exactly, free of rounding.
int bezier4_eval(int n, DPT sp, DPT ep, DPT cp, DPT cp2, DPT* out) {
    n = std::clamp(n, 3, 99);
    for (int i = 0; i <= n; ++i) out[i] = bezier4_sample(i, n, sp, ep, cp, cp2);
    out[0] = sp;
    out[n] = ep;
    return n + 1;
}

int bezier4_points(DPT sp, DPT ep, DPT cp, DPT cp2, DPT* out) {
    return bezier4_eval(bezier4_steps(sp, ep, cp, cp2), sp, ep, cp, cp2, out);
}

int bezier4_points_min20(DPT sp, DPT ep, DPT cp, DPT cp2, DPT* out, uint32_t flags) {
    int n = bezier4_steps(sp, ep, cp, cp2);
    if ((flags & DRAWF_MEASURE) && n < 20) n = 20;
    return bezier4_eval(n, sp, ep, cp, cp2, out);
}

int draw_points(int n, const DPT* pts, Dc* dc) {
    // Too few points or a null array returns n without drawing, whereas an unset draw function
    // returns 0.
    if (n < 2 || !pts) return n;
    return draw_points_fn ? draw_points_fn(n, pts, dc) : 0;
}

// Overwrites the shared pt_buf, so points left there by an earlier call are lost.
int draw_bezier4(DPT sp, DPT ep, DPT cp, DPT cp2, Dc* dc) {
    int n = bezier4_points(sp, ep, cp, cp2, pt_buf);
    return draw_points(n, pt_buf, dc);
}

// Raises the degree without changing the curve: each new control point lies two thirds of the way
// from its end to cp, so sp.x = 0 and cp.x = 3 give c1->x = 2. Either output may be null.
void bezier3_to_bezier4(DPT sp, DPT ep, DPT cp, DPT* c1, DPT* c2) {
    if (c1) *c1 = DPT{sp.x + 2.0 / 3.0 * (cp.x - sp.x), sp.y + 2.0 / 3.0 * (cp.y - sp.y)};
    if (c2) *c2 = DPT{ep.x + 2.0 / 3.0 * (cp.x - ep.x), ep.y + 2.0 / 3.0 * (cp.y - ep.y)};
}
