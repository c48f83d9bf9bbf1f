#include "tests/support/vcarve_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/geom.h"
#include "core/island.h"

namespace vcheck {

namespace {

double tan_half() { return std::tan(lift_tip_angle * GEOM_PI / 360.0); }

std::string fmt(const char* f, double a, double b, double c, double d) {
    char buf[200];
    std::snprintf(buf, sizeof buf, f, a, b, c, d);
    return buf;
}

}  // namespace

Carved carve(EHEAD* shapes) {
    Carved out;
    out.boundary = oracle::boundary_of(*shapes);
    for (ENODE* e = shapes->first; e; e = e->next) e->flags |= EF_SELECTED;
    CHEAD tree;
    chead_init(&tree);
    if (build_island_tree(shapes, &tree, 1, 1) <= 0) return out;
    flatten_contour_tree(&tree);
    for (CONTOUR* c = tree.first; c; c = c->next) {
        if (!(c->flags & CF_OUTER)) continue;
        const int r = carve_contour(c, nullptr);
        out.reports.push_back(vc_last);
        for (const VcChain& ch : vc_last.chains)
            for (size_t i = 0; i < ch.pt.size(); ++i)
                out.walls.push_back(oracle::Piece{1, ch.pt[i], ch.pt[(i + 1) % ch.pt.size()], DPT{0, 0}});
        out.paths.insert(out.paths.end(), vc_last.paths.begin(), vc_last.paths.end());
        if (r != 0) {
            out.result = r;
            break;
        }
    }
    free_contour_tree(&tree);
    return out;
}

std::vector<LiftPath> paths_of_records(const CUTHEAD& list, DPT3 start) {
    std::vector<LiftPath> out;
    LiftPath cur;
    auto flush = [&] {
        if (!cur.pieces.empty()) out.push_back(std::move(cur));
        cur = LiftPath{};
    };
    const double zf = z_work_plane - lift_max_depth;
    auto flat = [&](double a, double b) { return std::fabs(a - zf) <= 1e-9 && std::fabs(b - zf) <= 1e-9; };
    DPT3 at = start;
    int i = 0;
    for (const CUTNODE* n = list.first; n && i < list.no; n = n->next, ++i) {
        const CUTDATA& d = n->d;
        switch (n->kind()) {
        case CT_RAPID:
            flush();
            at.x = d.seg.to.x;
            at.y = d.seg.to.y;
            break;
        case CT_RAPID_Z:
            flush();
            at.z = d.value;
            break;
        case CT_FEED_Z: at.z = d.value; break;
        case CT_LINE: {
            const DPT3 b{d.seg.to.x, d.seg.to.y, at.z};
            cur.pieces.push_back(LiftPiece{1, at, b, DPT{0, 0}, flat(at.z, at.z)});
            at = b;
            break;
        }
        case CT_ARC_CW:
        case CT_ARC_CCW: {
            const DPT3 b{d.seg.to.x, d.seg.to.y, at.z};
            cur.pieces.push_back(LiftPiece{static_cast<int>(n->kind()), at, b, d.seg.c1, flat(at.z, at.z)});
            at = b;
            break;
        }
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW: {
            const int kind = n->kind() == CT_CIRCLE_CW ? 2 : 3;
            const DPT c = d.circle.centre;
            const DPT3 p{d.circle.from.x, d.circle.from.y, at.z};
            const DPT3 q{2 * c.x - p.x, 2 * c.y - p.y, at.z};
            cur.pieces.push_back(LiftPiece{kind, p, q, c, flat(at.z, at.z)});
            cur.pieces.push_back(LiftPiece{kind, q, p, c, flat(at.z, at.z)});
            break;
        }
        case CT_LINE3D:
            cur.pieces.push_back(
                LiftPiece{1, d.line3d.from, d.line3d.to, DPT{0, 0}, flat(d.line3d.from.z, d.line3d.to.z)});
            at = d.line3d.to;
            break;
        default: break;
        }
    }
    flush();
    return out;
}

std::vector<P3> densify(const LiftPath& path, double step) {
    std::vector<P3> pts;
    for (const LiftPiece& k : path.pieces) {
        if (k.kind == 1) {
            const double len = std::hypot(k.b.x - k.a.x, k.b.y - k.a.y);
            const int n = std::max(1, static_cast<int>(std::ceil(std::max(len, std::fabs(k.b.z - k.a.z)) / step)));
            for (int i = 0; i <= n; ++i) {
                const double t = static_cast<double>(i) / n;
                pts.push_back(P3{DPT{k.a.x + t * (k.b.x - k.a.x), k.a.y + t * (k.b.y - k.a.y)}, k.a.z + t * (k.b.z - k.a.z)});
            }
        } else {
            const oracle::Piece p{k.kind, DPT{k.a.x, k.a.y}, DPT{k.b.x, k.b.y}, k.c};
            for (DPT q : oracle::densify(p, step)) pts.push_back(P3{q, k.a.z});
        }
    }
    return pts;
}

bool inside(const oracle::Boundary& b, DPT p) {
    // A ray to the right crossing the pieces (arcs as fine chords), with a
    // slightly tilted direction so that it never runs through a vertex.
    int n = 0;
    auto cross_seg = [&](DPT a, DPT c) {
        const double ay = a.y - p.y - 1e-9 * (a.x - p.x), cy = c.y - p.y - 1e-9 * (c.x - p.x);
        if ((ay > 0) == (cy > 0)) return;
        const double t = ay / (ay - cy);
        if (a.x + t * (c.x - a.x) > p.x) ++n;
    };
    for (const oracle::Piece& k : b) {
        if (k.kind == 1) {
            cross_seg(k.a, k.b);
        } else {
            const std::vector<DPT> d = oracle::densify(k, 0.01);
            for (size_t i = 0; i + 1 < d.size(); ++i) cross_seg(d[i], d[i + 1]);
        }
    }
    return n % 2 == 1;
}

std::vector<std::string> gouges(const Carved& c, double step, double tol) {
    std::vector<std::string> bad;
    const oracle::Boundary& walls = c.walls.empty() ? c.boundary : c.walls;
    const oracle::Distance dist(walls);
    const double T = tan_half();
    const double zf = z_work_plane - lift_max_depth;
    for (const LiftPath& path : c.paths) {
        for (const LiftPiece& k : path.pieces) {
            if (k.flat && (std::fabs(k.a.z - zf) > 1e-9 || std::fabs(k.b.z - zf) > 1e-9) && bad.size() < 20)
                bad.push_back(fmt("flat piece off the maximum depth at (%g, %g) z %g %g", k.a.x, k.a.y, k.a.z, k.b.z));
        }
        LiftPath one;
        for (const LiftPiece& k : path.pieces) {
            one.pieces.assign(1, k);
            for (const P3& q : densify(one, step)) {
                if (bad.size() >= 20) return bad;
                const double w = (z_work_plane - q.z) * T;
                if (w <= 1e-9) continue;  // at or above the surface
                const double d = dist(q.p);
                if (!inside(walls, q.p))
                    bad.push_back(fmt("point (%g, %g) outside the region, z %g%s", q.p.x, q.p.y, q.z, 0));
                else if (w > d + tol)
                    bad.push_back(fmt("gouge at (%g, %g): cone radius %g, wall at %g", q.p.x, q.p.y, w, d));
                else if (k.flat && d < lift_max_radius - tol)
                    bad.push_back(fmt("flat piece at (%g, %g) only %g from the walls (R %g)", q.p.x, q.p.y, d,
                                      lift_max_radius));
            }
        }
    }
    return bad;
}

HeightField carve_height(const Carved& c, double cell) {
    double b[4];
    oracle::bounds(c.boundary, b);
    HeightField hf;
    hf.x0 = b[0] - 1;
    hf.y0 = b[1] - 1;
    hf.cell = cell;
    hf.w = static_cast<int>(std::ceil((b[2] - b[0] + 2) / cell));
    hf.h = static_cast<int>(std::ceil((b[3] - b[1] + 2) / cell));
    hf.z.assign(static_cast<size_t>(hf.w) * hf.h, z_work_plane);
    const double T = tan_half();
    for (const LiftPath& path : c.paths)
        for (const P3& q : densify(path, cell)) {
            const double w = (z_work_plane - q.z) * T;
            if (w <= 0) continue;
            const int i0 = std::max(0, static_cast<int>(std::floor((q.p.x - w - hf.x0) / cell)));
            const int i1 = std::min(hf.w - 1, static_cast<int>(std::ceil((q.p.x + w - hf.x0) / cell)));
            const int j0 = std::max(0, static_cast<int>(std::floor((q.p.y - w - hf.y0) / cell)));
            const int j1 = std::min(hf.h - 1, static_cast<int>(std::ceil((q.p.y + w - hf.y0) / cell)));
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i) {
                    const DPT m = hf.centre(i, j);
                    const double r = std::hypot(m.x - q.p.x, m.y - q.p.y);
                    if (r >= w) continue;
                    double& z = hf.z[static_cast<size_t>(j) * hf.w + i];
                    z = std::min(z, q.z + r / T);
                }
        }
    return hf;
}

}  // namespace vcheck
