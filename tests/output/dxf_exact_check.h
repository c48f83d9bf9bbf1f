// What a DXF drawing came in as, and what its engraving cuts, held against
// ezdxf's exact reading of the file: each side as chains of points in
// millimetres, fine enough that a chord keeps within 0.0005 mm of its
// piece, and the farthest any point of one side lies from the other.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/cutrec.h"
#include "core/entity.h"
#include "core/layer.h"
#include "core/transform.h"

namespace dxf_exact {

using Chain = std::vector<DPT>;

// How far a point of one side may lie from the other, in millimetres.
constexpr double kTol = 0.005;
// Pieces under this size across, in millimetres, are dropped by the import.
constexpr double kDropMm = 0.0001;
// The chords the chains are made of keep this close to their pieces.
constexpr double kSag = 0.0005;

inline const char* const kNoEzdxf = "python3-ezdxf is not installed (/usr/bin/python3 cannot import ezdxf)";

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline int run_status(const std::string& cmd) {
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// ezdxf's pieces of each file (tests/pavlo/ezdxf_measure.py, every piece
// as points in millimetres), or an empty list and the reason.
inline std::vector<std::vector<Chain>> ezdxf_pieces(const std::vector<std::string>& files, const std::string& dir,
                                                    std::string* why) {
    if (run_status("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0) {
        *why = kNoEzdxf;
        return {};
    }
    std::string fixtures = MV_FIXTURES_DIR;  // <source>/tests/fixtures
    const std::string script = fixtures.substr(0, fixtures.size() - std::string("fixtures").size()) +
                               "pavlo/ezdxf_measure.py";
    std::string cmd = "EZDXF_MEASURE_POINTS=1 /usr/bin/python3 " + quoted(script) + " " + quoted(dir + "/ezdxf");
    for (const std::string& f : files) cmd += " " + quoted(f);
    cmd += " >" + quoted(dir + "/ezdxf.log") + " 2>&1";
    if (run_status(cmd) != 0) {
        *why = "ezdxf_measure.py failed";
        return {};
    }
    std::vector<std::vector<Chain>> out;
    for (size_t i = 0; i < files.size(); ++i) {
        std::ifstream in(dir + "/ezdxf/" + std::to_string(i) + ".txt");
        std::string line;
        std::vector<Chain> chains;
        bool ok = false;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string k;
            ls >> k;
            if (k == "STATUS") {
                std::string v;
                ls >> v;
                ok = v == "ok";
                if (!ok) *why = files[i] + ": " + line;
            } else if (k == "PTS") {
                Chain c;
                DPT p;
                while (ls >> p.x >> p.y) c.push_back(p);
                chains.push_back(c);
            }
        }
        if (!ok) return {};
        out.push_back(chains);
    }
    return out;
}

inline DPT apply(const XFORM& m, DPT p) { return DPT{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f}; }

// The larger factor by which the map stretches a length.
inline double stretch(const XFORM& m) {
    const double s = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d, det = m.a * m.d - m.b * m.c;
    return std::sqrt((s + std::sqrt(std::max(0.0, s * s - 4 * det * det))) / 2);
}

// The arc about c from a0 turning by sweep (signed), radius r, through m.
inline Chain arc_chain(const XFORM& m, DPT c, double r, double a0, double sweep) {
    const double big = r * stretch(m);
    const double step = big > kSag ? 2 * std::acos(1 - kSag / big) : M_PI / 8;
    const int n = std::min(2000000, std::max(8, static_cast<int>(std::ceil(std::fabs(sweep) / step))));
    Chain out;
    for (int i = 0; i <= n; ++i) {
        const double a = a0 + sweep * i / n;
        out.push_back(apply(m, DPT{c.x + r * std::cos(a), c.y + r * std::sin(a)}));
    }
    return out;
}

inline double sweep_of(bool cw, DPT s, DPT e, DPT c, double* a0) {
    *a0 = std::atan2(s.y - c.y, s.x - c.x);
    const double a1 = std::atan2(e.y - c.y, e.x - c.x);
    double sw = a1 - *a0;
    if (cw) {
        while (sw >= 0) sw -= 2 * M_PI;
    } else {
        while (sw <= 0) sw += 2 * M_PI;
    }
    return sw;
}

// A curve of the four points (a three-point curve raised), through m,
// with chords no longer than its control polygon allows for kSag.
inline Chain bezier_chain(const XFORM& m, DPT p0, DPT c1, DPT c2, DPT p3) {
    p0 = apply(m, p0), c1 = apply(m, c1), c2 = apply(m, c2), p3 = apply(m, p3);
    // The second differences bound how far a chord strays: 3/4 of the
    // largest, times the step squared.
    const double dd = std::max(std::hypot(p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y),
                               std::hypot(c1.x - 2 * c2.x + p3.x, c1.y - 2 * c2.y + p3.y));
    const int n = std::min(2000000, std::max(8, static_cast<int>(std::ceil(std::sqrt(6 * dd / (8 * kSag))))));
    Chain out;
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n, u = 1 - t;
        const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        out.push_back(DPT{b0 * p0.x + b1 * c1.x + b2 * c2.x + b3 * p3.x, b0 * p0.y + b1 * c1.y + b2 * c2.y + b3 * p3.y});
    }
    return out;
}

inline DPT lerp23(DPT a, DPT b) { return DPT{a.x + 2.0 / 3 * (b.x - a.x), a.y + 2.0 / 3 * (b.y - a.y)}; }

// One drawing entity through m, its instances walked down to their members.
inline void entity_chains(const ENODE* e, const XFORM& m, int depth, std::vector<Chain>& out) {
    if (layer_table.GetState(e->layer) == LAYER_OFF) return;
    switch (e->type) {
    case ET_LINE: out.push_back({apply(m, as_seg(e)->sp), apply(m, as_seg(e)->ep)}); break;
    case ET_ARC_CW:
    case ET_ARC_CCW: {
        const SNODE* s = as_seg(e);
        double a0;
        const double sw = sweep_of(e->type == ET_ARC_CW, s->sp, s->ep, s->cp, &a0);
        out.push_back(arc_chain(m, s->cp, std::hypot(s->sp.x - s->cp.x, s->sp.y - s->cp.y), a0, sw));
        break;
    }
    case ET_CIRCLE: out.push_back(arc_chain(m, as_circle(e)->cp, as_circle(e)->rad, 0, 2 * M_PI)); break;
    case ET_BEZIER3: {
        const SNODE* s = as_seg(e);
        out.push_back(bezier_chain(m, s->sp, lerp23(s->sp, s->cp), lerp23(s->ep, s->cp), s->ep));
        break;
    }
    case ET_BEZIER4: {
        const SNODE* s = as_seg(e);
        out.push_back(bezier_chain(m, s->sp, s->cp, s->cp2, s->ep));
        break;
    }
    case ET_PLINE:
        for (const ENODE* s = as_pline(e)->segs.first; s; s = s->next) entity_chains(s, m, depth, out);
        break;
    case ET_INSERT: {
        const INSERT* i = as_insert(e);
        const BLOCK* b = resolve_block(i->block);
        if (!b || b == default_block() || depth > 16) break;
        XFORM inner;
        insert_xform(i, &inner);
        xform_concat(&inner, &m);
        for (const ENODE* s = b->members.first; s; s = s->next) entity_chains(s, inner, depth + 1, out);
        break;
    }
    default:
        break;
    }
}

inline std::vector<Chain> drawing_pieces(const EHEAD* list) {
    std::vector<Chain> out;
    const XFORM same{1, 0, 0, 1, 0, 0};
    for (const ENODE* e = list->first; e; e = e->next) entity_chains(e, same, 0, out);
    return out;
}

// The cutting motions of a cut list.
inline std::vector<Chain> cut_pieces(const CUTHEAD& list) {
    std::vector<Chain> out;
    const XFORM same{1, 0, 0, 1, 0, 0};
    for (const CUTNODE* n = list.first; n; n = n->next) {
        const CutSeg& g = n->d.seg;
        switch (n->kind()) {
        case CT_LINE: out.push_back({g.from, g.to}); break;
        case CT_ARC_CW:
        case CT_ARC_CCW: {
            double a0;
            const double sw = sweep_of(n->kind() == CT_ARC_CW, g.from, g.to, g.c1, &a0);
            out.push_back(arc_chain(same, g.c1, std::hypot(g.from.x - g.c1.x, g.from.y - g.c1.y), a0, sw));
            break;
        }
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW: {
            const CutCircle& c = n->d.circle;
            out.push_back(arc_chain(same, c.centre, c.radius, 0, 2 * M_PI));
            break;
        }
        case CT_BEZIER3: out.push_back(bezier_chain(same, g.from, lerp23(g.from, g.c1), lerp23(g.to, g.c1), g.to)); break;
        case CT_BEZIER4: out.push_back(bezier_chain(same, g.from, g.c1, g.c2, g.to)); break;
        default: break;
        }
    }
    return out;
}

// Segments by the cells of a grid of 0.5 mm they reach.
struct Grid {
    static constexpr double kCell = 0.5;
    std::map<std::pair<long, long>, std::vector<std::pair<DPT, DPT>>> cells;
    static long cell(double v) { return static_cast<long>(std::floor(v / kCell)); }
    void add(DPT a, DPT b) {
        for (long i = cell(std::min(a.x, b.x)); i <= cell(std::max(a.x, b.x)); ++i)
            for (long j = cell(std::min(a.y, b.y)); j <= cell(std::max(a.y, b.y)); ++j) cells[{i, j}].emplace_back(a, b);
    }
    void add(const Chain& c) {
        for (size_t i = 1; i < c.size(); ++i) add(c[i - 1], c[i]);
        if (c.size() == 1) add(c[0], c[0]);
    }
    // The distance to the nearest segment; anything past a cell counts as
    // a cell.
    double distance(DPT p) const {
        double best = kCell;
        for (long i = cell(p.x) - 1; i <= cell(p.x) + 1; ++i)
            for (long j = cell(p.y) - 1; j <= cell(p.y) + 1; ++j) {
                auto it = cells.find({i, j});
                if (it == cells.end()) continue;
                for (const auto& [a, b] : it->second) {
                    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
                    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
                    t = std::clamp(t, 0.0, 1.0);
                    best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
                }
            }
        return best;
    }
};

struct Gap {
    double ours_off = 0, theirs_off = 0;
    DPT ours_at{0, 0}, theirs_at{0, 0};
};

inline bool under_drop(const Chain& c) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (DPT p : c) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    return x1 - x0 < kDropMm && y1 - y0 < kDropMm;
}

// Every point of ours against theirs and every point of theirs (but of the
// pieces the import drops) against ours; a chord longer than 0.05 mm is
// looked at every 0.05 mm along it.
inline Gap both_ways(const std::vector<Chain>& ours, const std::vector<Chain>& theirs) {
    Grid g_ours, g_theirs;
    for (const Chain& c : ours) g_ours.add(c);
    for (const Chain& c : theirs) g_theirs.add(c);
    auto look = [](const std::vector<Chain>& side, const Grid& other, double* worst, DPT* at, bool skip_small) {
        for (const Chain& c : side) {
            if (skip_small && under_drop(c)) continue;
            for (size_t i = 0; i < c.size(); ++i) {
                const int steps = i == 0 ? 1
                                         : std::max(1, static_cast<int>(std::ceil(std::hypot(c[i].x - c[i - 1].x,
                                                                                             c[i].y - c[i - 1].y) /
                                                                                  0.05)));
                for (int k = i == 0 ? 0 : 1; k <= steps && k < 100000; ++k) {
                    const DPT p = i == 0 ? c[0]
                                         : DPT{c[i - 1].x + (c[i].x - c[i - 1].x) * k / steps,
                                               c[i - 1].y + (c[i].y - c[i - 1].y) * k / steps};
                    const double d = other.distance(p);
                    if (d > *worst) *worst = d, *at = p;
                }
            }
        }
    };
    Gap g;
    look(ours, g_theirs, &g.ours_off, &g.ours_at, false);
    look(theirs, g_ours, &g.theirs_off, &g.theirs_at, true);
    return g;
}

}  // namespace dxf_exact
