/*
 * Rounds the chains to integer segments, has Boost build their Voronoi diagram, and turns its
 * inner edges into sampled branches in mm. The segments, their ends in mm and the corner classes
 * share one index, so a cell's source index leads back to its wall. The inside test and the
 * distances use the same rounded points as the diagram, so they agree with it.
 */
#include "tests/support/medial_ref.h"

#include <boost/polygon/voronoi.hpp>
#include <cmath>

#include "tests/support/vcarve_check.h"

namespace medref {

namespace {

// Integer units per mm: 12.34567 mm becomes 123457, which reads back as 12.3457.
constexpr double kScale = 1e4;

struct ISeg {
    boost::polygon::point_data<long> a, b;
};

}  // namespace
}  // namespace medref

namespace boost::polygon {
template <>
struct geometry_concept<medref::ISeg> {
    typedef segment_concept type;
};
template <>
struct segment_traits<medref::ISeg> {
    typedef long coordinate_type;
    typedef point_data<long> point_type;
    static point_type get(const medref::ISeg& s, direction_1d dir) { return dir.to_int() ? s.b : s.a; }
};
}  // namespace boost::polygon

namespace medref {

Axis medial_axis(const std::vector<VcChain>& chains, double step) {
    using namespace boost::polygon;
    std::vector<ISeg> segs;
    std::vector<DPT> sa, sb;  // the rounded segments in mm
    std::vector<int> cls_a, cls_b;
    oracle::Boundary walls;
    for (const VcChain& ch : chains) {
        const size_t n = ch.pt.size();
        for (size_t i = 0; i < n; ++i) {
            const DPT a = ch.pt[i], b = ch.pt[(i + 1) % n];
            ISeg s;
            s.a = point_data<long>(std::lround(a.x * kScale), std::lround(a.y * kScale));
            s.b = point_data<long>(std::lround(b.x * kScale), std::lround(b.y * kScale));
            segs.push_back(s);
            sa.push_back(DPT{s.a.x() / kScale, s.a.y() / kScale});
            sb.push_back(DPT{s.b.x() / kScale, s.b.y() / kScale});
            cls_a.push_back(ch.cls[i]);
            cls_b.push_back(ch.cls[(i + 1) % n]);
            walls.push_back(oracle::Piece{1, sa.back(), sb.back(), DPT{0, 0}});
        }
    }
    voronoi_diagram<double> vd;
    construct_voronoi(segs.begin(), segs.end(), &vd);
    const oracle::Distance dist(walls);
    Axis out;
    auto to_mm = [](const voronoi_vertex<double>* v) { return DPT{v->x() / kScale, v->y() / kScale}; };
    // Looking at segment starts is enough: the chains wrap around, so each corner starts a
    // segment.
    auto blunt_corner = [&](DPT p) {
        for (size_t i = 0; i < sa.size(); ++i)
            if (std::hypot(p.x - sa[i].x, p.y - sa[i].y) <= 1e-6)
                return cls_a[i] == CORNER_CONVEX || cls_a[i] == CORNER_STRAIGHT;
        return false;
    };
    for (const auto& v : vd.vertices()) {
        const DPT p = to_mm(&v);
        // The distance test drops vertices lying on a wall, such as those at corners.
        if (vcheck::inside(walls, p) && dist(p) > 1e-6) out.vertices.push_back(p);
    }
    for (const auto& e : vd.edges()) {
        // Each edge is stored as two opposite halves, and comparing addresses keeps one of them.
        // Secondary edges, between a segment and its own end, and infinite ones are passed over.
        if (!e.is_primary() || !e.is_finite() || &e > e.twin()) continue;
        const DPT p0 = to_mm(e.vertex0()), p1 = to_mm(e.vertex1());
        const DPT mid{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
        Branch br;
        br.into_blunt_corner = blunt_corner(p0) || blunt_corner(p1);
        if (!e.is_curved()) {
            if (!vcheck::inside(walls, mid) && dist(mid) > 1e-6) continue;
            const double len = std::hypot(p1.x - p0.x, p1.y - p0.y);
            // A length of 1 at step 0.3 gives 4 intervals of 0.25; a very short edge still gets
            // both ends.
            const int n = std::max(1, static_cast<int>(std::ceil(len / step)));
            for (int i = 0; i <= n; ++i) {
                const DPT q{p0.x + (p1.x - p0.x) * i / n, p0.y + (p1.y - p0.y) * i / n};
                br.pts.push_back(Sample{q, dist(q)});
            }
        } else {
            // A parabola between a point and a segment: centres over the
            // feet on the segment, equally far from the point.
            const auto* c1 = e.cell();
            const auto* c2 = e.twin()->cell();
            const auto* pc = c1->contains_point() ? c1 : c2;
            const auto* sc = c1->contains_point() ? c2 : c1;
            // A point cell's source index names the segment it is an end of, and the category
            // tells which end.
            const ISeg& ps = segs[pc->source_index()];
            const point_data<long> pp =
                pc->source_category() == SOURCE_CATEGORY_SEGMENT_START_POINT ? ps.a : ps.b;
            const DPT P{pp.x() / kScale, pp.y() / kScale};
            const DPT A = sa[sc->source_index()], B = sb[sc->source_index()];
            const double len = std::hypot(B.x - A.x, B.y - A.y);
            const DPT u{(B.x - A.x) / len, (B.y - A.y) / len};
            DPT nrm{-u.y, u.x};
            const double hp = (P.x - A.x) * nrm.x + (P.y - A.y) * nrm.y;
            if (hp < 0) nrm = DPT{-nrm.x, -nrm.y};
            const double e_h = std::fabs(hp);
            const double fp = (P.x - A.x) * u.x + (P.y - A.y) * u.y;
            const double f0 = (p0.x - A.x) * u.x + (p0.y - A.y) * u.y, f1 = (p1.x - A.x) * u.x + (p1.y - A.y) * u.y;
            // The height h over foot f where the wall and P are equally far: h^2 = (f - fp)^2 + (h
            // - e_h)^2. With e_h = 2 and a foot 2 away from fp, h = (4 + 4) / 4 = 2.
            auto at = [&](double f) {
                const double h = ((f - fp) * (f - fp) + e_h * e_h) / (2 * e_h);
                return DPT{A.x + f * u.x + h * nrm.x, A.y + f * u.y + h * nrm.y};
            };
            const DPT m = at((f0 + f1) / 2);
            // With e_h zero the division leaves m without finite coordinates, so the height is
            // tested before m is used.
            if (!(e_h > 1e-9) || !vcheck::inside(walls, m)) continue;
            const int n = std::max(2, static_cast<int>(std::ceil(std::hypot(p1.x - p0.x, p1.y - p0.y) / step)) * 4);
            for (int i = 0; i <= n; ++i) {
                // The ends are the vertices themselves, not recomputed, so branches that meet
                // share the same point.
                const DPT q = i == 0 ? p0 : i == n ? p1 : at(f0 + (f1 - f0) * i / n);
                br.pts.push_back(Sample{q, dist(q)});
            }
        }
        out.branches.push_back(std::move(br));
    }
    return out;
}

}  // namespace medref
