// 2-D affine transforms.  The rows (a, b), (c, d) and (e, f) are the images
// of the x axis, the y axis and the origin; appending a linear map applies it
// to each row as to a point, so the appended map acts after the existing one.
#include <cmath>

#include "core/entity.h"

void xform_identity(XFORM* m) { *m = XFORM{1, 0, 0, 1, 0, 0}; }

void xform_copy(XFORM* dst, const XFORM* src) { *dst = *src; }

void xform_translate(double dx, double dy, XFORM* m) {
    m->e += dx;
    m->f += dy;
}

namespace {

// Applies the linear map (x, y) -> (p x + q y, r x + s y) to every row.
void append_linear(double p, double q, double r, double s, XFORM* m) {
    auto row = [&](double& x, double& y) {
        double nx = p * x + q * y;
        double ny = r * x + s * y;
        x = nx;
        y = ny;
    };
    row(m->a, m->b);
    row(m->c, m->d);
    row(m->e, m->f);
}

}  // namespace

void xform_rotate(double angle, XFORM* m) {
    double c = std::cos(angle), s = std::sin(angle);
    append_linear(c, -s, s, c, m);
}

void xform_rotate_about(double x, double y, double angle, XFORM* m) {
    xform_translate(-x, -y, m);
    xform_rotate(angle, m);
    xform_translate(x, y, m);
}

void xform_mirror_x(XFORM* m) { append_linear(1, 0, 0, -1, m); }

void xform_mirror_y(XFORM* m) { append_linear(-1, 0, 0, 1, m); }

void xform_mirror_line(double a, double b, double c, XFORM* m) {
    if (std::fabs(a) + std::fabs(b) < 1e-10) return;
    double angle = std::atan2(a, -b);  // direction (-b, a) of the line
    double px, py;
    if (std::fabs(b) <= std::fabs(a)) {
        px = -c / a;
        py = 0;
    } else {
        px = 0;
        py = -c / b;
    }
    xform_translate(-px, -py, m);
    xform_rotate(-angle, m);
    xform_mirror_x(m);
    xform_rotate(angle, m);
    xform_translate(px, py, m);
}

void xform_concat(XFORM* m, const XFORM* n) {
    append_linear(n->a, n->c, n->b, n->d, m);
    m->e += n->e;
    m->f += n->f;
}

void xform_scale(double s, XFORM* m) { append_linear(s, 0, 0, s, m); }

void xform_apply_pt(DPT p, const XFORM* m, DPT* out) { xform_apply(p.x, p.y, m, out); }

void xform_apply(double x, double y, const XFORM* m, DPT* out) {
    double nx = m->a * x + m->c * y + m->e;
    double ny = m->b * x + m->d * y + m->f;
    out->x = nx;
    out->y = ny;
}
