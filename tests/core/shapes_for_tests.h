// Outlines for the tests of the geometry kernels: polygons whose edges may
// bulge into arcs, jagged and star rings, and seeded random bulged polygons.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "core/entity.h"

namespace shapes {

constexpr double kPi = 3.14159265358979323846;

// A vertex and the bulge of the edge leaving it (0 straight; b > 0 a
// counter-clockwise arc sweeping 4 atan b).
struct Vtx {
    double x, y, b = 0;
};

// The closed polyline through the vertices, back to the first.
inline PNODE* bulged(const std::vector<Vtx>& vs) {
    PNODE* p = new_pline(nullptr, DPT{vs[0].x, vs[0].y}, DPT{vs[0].x, vs[0].y});
    for (size_t i = 0; i < vs.size(); ++i) {
        DPT a{vs[i].x, vs[i].y};
        const Vtx& n = vs[(i + 1) % vs.size()];
        DPT q{n.x, n.y};
        double b = vs[i].b;
        if (b == 0) {
            CREAT_SET_PLINE(p, q);
            continue;
        }
        double cx = q.x - a.x, cy = q.y - a.y, c = std::hypot(cx, cy);
        double h = c * (1 - b * b) / (4 * b);  // centre from the chord's middle, to its left
        DPT cp{(a.x + q.x) / 2 - cy / c * h, (a.y + q.y) / 2 + cx / c * h};
        CREAT_SET_PARC(p, b > 0 ? ET_ARC_CCW : ET_ARC_CW, q, cp);
    }
    p->flags |= EF_CLOSED;
    return p;
}

// The same vertices starting at vertex k.
inline std::vector<Vtx> rotated(const std::vector<Vtx>& vs, size_t k) {
    std::vector<Vtx> r(vs.begin() + static_cast<long>(k), vs.end());
    r.insert(r.end(), vs.begin(), vs.begin() + static_cast<long>(k));
    return r;
}

// A ring of n vertices at radius r0 plus a random jump of up to amp.
inline std::vector<Vtx> jagged_ring(int n, unsigned seed, double r0, double amp) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jump(0.0, amp);
    std::vector<Vtx> v;
    for (int i = 0; i < n; ++i) {
        double a = 2 * kPi * i / n, r = r0 + jump(rng);
        v.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return v;
}

// A star of n vertices alternating between an outer and an inner radius,
// both a little random.
inline std::vector<Vtx> star_ring(int n, unsigned seed, double r_out, double r_in) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> wobble(0.9, 1.1);
    std::vector<Vtx> v;
    for (int i = 0; i < n; ++i) {
        double a = 2 * kPi * i / n, r = (i % 2 ? r_in : r_out) * wobble(rng);
        v.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return v;
}

// A star-shaped polygon of n vertices at random angles and radii, some of
// whose edges bulge.
inline std::vector<Vtx> random_bulged(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(0, 2 * kPi), radius(15, 60), bulge(-0.35, 0.35), coin(0, 1);
    std::vector<double> as;
    for (int i = 0; i < n; ++i) as.push_back(angle(rng));
    std::sort(as.begin(), as.end());
    std::vector<Vtx> v;
    for (double a : as) {
        double r = radius(rng);
        v.push_back({r * std::cos(a), r * std::sin(a), coin(rng) < 0.5 ? bulge(rng) : 0.0});
    }
    return v;
}

}  // namespace shapes
