// Seeded DXF drawings a hundred metres from the origin (and at it), written
// here in millimetres, centimetres, metres or inches: lines, arcs, circles,
// bulged polylines, ellipses, splines and texts, at the top and in blocks
// placed at scales, turned and mirrored, nested, with base points and
// contents far out.  Each is read through the real DXF plug-in as the import
// command reads it, engraved along its shapes and posted through the real
// G-code post with the shipped table.  The program is read back and held
// against the test's own reading of the drawing's numbers: every cutting
// move lies within 0.01 mm of a drawn piece and every drawn piece within
// 0.01 mm of a cutting move, and the extents are the pieces' box within
// 0.01 mm.  Texts are held against the same text read and cut at the
// origin, moved out.  MV_FAR_DXF_RUNS sets the number of drawings.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/plugin.h"
#include "core/transform.h"
#include "files/import_file.h"
#include "platform/files.h"
#include "platform/reset.h"
#include "plugins/exports.h"
#include "plugins/post_param.h"
#include "tests/support/own_fonts.h"
#include "tests/support/plugin_boxes.h"
#include "tests/support/plugin_host.h"
#include "tests/support/post_plugin.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct P {
    double x, y;
};

// (x, y) -> (a x + c y + e, b x + d y + f).
struct Aff {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    P of(P p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // This map after `inner`.
    Aff after(const Aff& in) const {
        return {a * in.a + c * in.b, b * in.a + d * in.b, a * in.c + c * in.d, b * in.c + d * in.d,
                a * in.e + c * in.f + e, b * in.e + d * in.f + f};
    }
    double stretch() const { return std::sqrt(std::fabs(a * d - b * c)); }
};

std::string num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

std::string pt(int code, P p) {
    return " " + std::to_string(code) + "\n" + num(p.x) + "\n " + std::to_string(code + 10) + "\n" + num(p.y) +
           "\n";
}

using Chain = std::vector<P>;

// The cutting moves of an NC program (at depth, from a point at depth) as
// chains of points along them: straight moves as their two ends, arcs at
// steps of a thousandth of a turn or finer.
std::vector<Chain> cutting_moves(const std::string& nc) {
    std::vector<Chain> out;
    int motion = -1;
    double x = 0, y = 0, z = 10;
    size_t at = 0;
    while (at < nc.size()) {
        size_t end = nc.find('\n', at);
        if (end == std::string::npos) end = nc.size();
        const std::string line = nc.substr(at, end - at);
        at = end + 1;
        auto [w, moves, nx, ny, nz] = nc_step(line, motion, x, y, z);
        if (moves && motion >= 1 && nz < 0 && z < 0 && (nx != x || ny != y || motion >= 2)) {
            Chain c{{x, y}};
            if (motion >= 2) {
                const double cx = x + (w.count('I') ? w['I'] : 0), cy = y + (w.count('J') ? w['J'] : 0);
                const double r = std::hypot(x - cx, y - cy);
                const double a0 = std::atan2(y - cy, x - cx), a1 = std::atan2(ny - cy, nx - cx);
                double sweep = motion == 3 ? a1 - a0 : a0 - a1;
                while (sweep <= 1e-12) sweep += 2 * kPi;
                const int n = std::max(8, static_cast<int>(sweep * r / 0.01));
                for (int q = 1; q < n; ++q) {
                    const double a = a0 + (motion == 3 ? 1 : -1) * sweep * q / n;
                    c.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
                }
            }
            c.push_back({nx, ny});
            out.push_back(std::move(c));
        }
        x = nx, y = ny, z = nz;
    }
    return out;
}

// Segments of chains in a grid of cells 0.25 mm wide about (ox, oy), long
// segments cut into pieces a cell long: the distance from a point to the
// nearest segment, exact when under 0.25 mm.
class Near {
public:
    Near(double ox, double oy) : ox_(ox), oy_(oy) {}
    void add(const std::vector<Chain>& chains) {
        for (const Chain& c : chains) {
            for (size_t i = 0; i + 1 < c.size(); ++i) {
                const P a = c[i], b = c[i + 1];
                const int n = std::max(1, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / kCell) + 1);
                P prev = a;
                for (int k = 1; k <= n; ++k) {
                    const P q = k == n ? b : P{a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n};
                    put(prev, q);
                    prev = q;
                }
            }
            if (c.size() == 1) put(c[0], c[0]);
        }
    }
    double dist(P p) const {
        double best = kCell;
        const long cx = cell(p.x - ox_), cy = cell(p.y - oy_);
        for (long i = cx - 1; i <= cx + 1; ++i)
            for (long j = cy - 1; j <= cy + 1; ++j) {
                const auto it = cells_.find(key(i, j));
                if (it == cells_.end()) continue;
                for (int s : it->second) best = std::min(best, seg_dist(p, segs_[s].first, segs_[s].second));
            }
        return best;
    }
    bool empty() const { return segs_.empty(); }

private:
    static constexpr double kCell = 0.25;
    static long cell(double v) { return static_cast<long>(std::floor(v / kCell)); }
    static long long key(long i, long j) { return (static_cast<long long>(i) << 32) ^ (j & 0xffffffffLL); }
    static double seg_dist(P p, P a, P b) {
        // Measured from a, so far out the differences stay exact.
        const double dx = b.x - a.x, dy = b.y - a.y, px = p.x - a.x, py = p.y - a.y;
        const double l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? (px * dx + py * dy) / l2 : 0;
        t = std::max(0.0, std::min(1.0, t));
        return std::hypot(px - t * dx, py - t * dy);
    }
    void put(P a, P b) {
        const int s = static_cast<int>(segs_.size());
        segs_.push_back({a, b});
        const long i0 = cell(std::min(a.x, b.x) - ox_), i1 = cell(std::max(a.x, b.x) - ox_);
        const long j0 = cell(std::min(a.y, b.y) - oy_), j1 = cell(std::max(a.y, b.y) - oy_);
        for (long i = i0; i <= i1; ++i)
            for (long j = j0; j <= j1; ++j) cells_[key(i, j)].push_back(s);
    }
    double ox_, oy_;
    std::vector<std::pair<P, P>> segs_;
    std::unordered_map<long long, std::vector<int>> cells_;
};

// The worst distance of the points of `from` from the segments of `to`, and
// where it is.
struct Worst {
    double d = 0;
    P at{0, 0};
};
Worst worst_off(const std::vector<Chain>& from, const Near& to) {
    Worst w;
    for (const Chain& c : from)
        for (size_t i = 0; i < c.size(); ++i) {
            // Along each segment too, at steps of 0.05 mm.
            const P a = c[i];
            const P b = i + 1 < c.size() ? c[i + 1] : a;
            const int n = std::max(1, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 0.05));
            for (int k = 0; k < n; ++k) {
                const P q{a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n};
                const double d = to.dist(q);
                if (d > w.d) w = {d, q};
            }
            if (i + 1 == c.size()) {
                const double d = to.dist(a);
                if (d > w.d) w = {d, a};
            }
        }
    return w;
}

// One seeded drawing: its DXF text and the test's own reading of it, every
// piece as a chain of points in millimetres at most 0.01 mm apart.
struct FarDrawing {
    int insunits = 4;
    double u = 1;  // millimetres a drawing unit
    std::string blocks, entities;
    std::vector<Chain> pieces;
    bool has_text = false;
    std::string what;

    std::string dxf() const {
        return "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1024\n  9\n$INSUNITS\n 70\n" +
               std::to_string(insunits) + "\n  0\nENDSEC\n  0\nSECTION\n  2\nBLOCKS\n" + blocks +
               "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n" + entities + "  0\nENDSEC\n  0\nEOF\n";
    }
};

// The chain of a curve given by its points at a parameter from 0 to 1, in
// steps of at most 0.01 mm where drawn.
template <class F>
Chain sample(const Aff& to_mm, F at) {
    double len = 0;
    P prev = to_mm.of(at(0.0));
    for (int i = 1; i <= 256; ++i) {
        const P q = to_mm.of(at(i / 256.0));
        len += std::hypot(q.x - prev.x, q.y - prev.y);
        prev = q;
    }
    const int n = std::max(256, std::min(400000, static_cast<int>(len / 0.01) + 1));
    Chain c;
    c.reserve(n + 1);
    for (int i = 0; i <= n; ++i) c.push_back(to_mm.of(at(static_cast<double>(i) / n)));
    return c;
}

// de Boor's scheme for a B-spline of degree p with knots k at t.
P de_boor(const std::vector<P>& ctrl, const std::vector<double>& k, int p, double t) {
    const int n = static_cast<int>(ctrl.size());
    int s = p;
    while (s < n - 1 && t >= k[s + 1]) ++s;
    std::vector<P> d(ctrl.begin() + (s - p), ctrl.begin() + s + 1);
    for (int r = 1; r <= p; ++r)
        for (int j = p; j >= r; --j) {
            const int i = j + s - p;
            const double den = k[i + p - r + 1] - k[i];
            const double al = den > 0 ? (t - k[i]) / den : 0;
            // Measured from the earlier point: far out the blend stays exact.
            d[j] = {d[j - 1].x + al * (d[j].x - d[j - 1].x), d[j - 1].y + al * (d[j].y - d[j - 1].y)};
        }
    return d[p];
}

class Generator {
public:
    Generator(unsigned seed, bool texts) : rng_(seed), texts_(texts) {}

    // The drawing of this seed with its shapes about (ox, oy) millimetres.
    FarDrawing make(double ox, double oy) {
        const struct {
            int code;
            double mm;
            const char* name;
        } units[] = {{4, 1, "mm"}, {5, 10, "cm"}, {6, 1000, "m"}, {1, 25.4, "inch"}};
        const auto& un = units[rng_() % 4];
        FarDrawing d;
        d.insunits = un.code;
        d.u = un.mm;
        d.what = std::string("in ") + un.name;
        const Aff top{un.mm, 0, 0, un.mm, 0, 0};
        // Shapes at the top, in a 200 mm field about (ox, oy).
        const int n_top = 2 + static_cast<int>(rng_() % 4);
        for (int i = 0; i < n_top; ++i) {
            const P at{(ox + field()) / un.mm, (oy + field()) / un.mm};
            d.entities += shape(top, at, d, "0");
        }
        // Blocks, each placed once or twice.
        const int n_blocks = 1 + static_cast<int>(rng_() % 3);
        for (int b = 0; b < n_blocks; ++b) place_block(d, top, ox, oy, b);
        return d;
    }

private:
    double uni() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
    double log_between(double lo, double hi) { return lo * std::pow(hi / lo, uni()); }
    double field() { return (uni() - 0.5) * 200; }

    // A block of shapes about its base point (at the origin, or far out),
    // or far from it, placed far out at a scale, turned, maybe mirrored,
    // maybe through a second block.
    void place_block(FarDrawing& d, const Aff& top, double ox, double oy, int b) {
        const std::string name = "B" + std::to_string(b);
        const double s = log_between(0.05, 20) * (rng_() % 5 == 0 ? -1 : 1);
        const double sy = std::fabs(s);
        const double rot = rng_() % 3 == 0 ? 0 : uni() * 360;
        const int where = static_cast<int>(rng_() % 3);  // 0 near the base, 1 contents far, 2 base far
        const double k = d.u * sy;                          // millimetres a block unit where placed
        P base{0, 0};
        if (where == 2) base = {(ox + field()) / k, (oy + field()) / k};
        P centre = base;  // where the contents lie in the block
        if (where == 1) centre = {(uni() - 0.5) * 2e5 / k, (uni() - 0.5) * 2e5 / k};
        // The placing: the base point to the insertion point, scaled and
        // turned; the insertion point set so the contents land about
        // (ox, oy) + field.
        const double cr = std::cos(rot * kPi / 180), sr = std::sin(rot * kPi / 180);
        Aff ins{s * cr, s * sr, -sy * sr, sy * cr, 0, 0};
        const P target{(ox + field()) / d.u, (oy + field()) / d.u};
        const P moved = ins.of({centre.x - base.x, centre.y - base.y});
        P at{target.x - moved.x, target.y - moved.y};
        if (where != 1) at = target;
        Aff place = ins;
        place.e = at.x - (ins.a * base.x + ins.c * base.y);
        place.f = at.y - (ins.b * base.x + ins.d * base.y);
        const Aff to_mm = top.after(place);
        std::string members;
        const int n = 2 + static_cast<int>(rng_() % 4);
        for (int i = 0; i < n; ++i) {
            const P c{centre.x + field() * 0.2 / k, centre.y + field() * 0.2 / k};
            members += shape(to_mm, c, d, "0");
        }
        d.blocks += block(name, base, members);
        d.entities += insert(name, at, s, sy, rot);
        d.what += ", block " + name + " at " + num(s) + " turned " + num(rot) + " kind " + std::to_string(where);
    }

    static std::string block(const std::string& name, P base, const std::string& members) {
        return "  0\nBLOCK\n  8\n0\n  2\n" + name + "\n 70\n0\n" + pt(10, base) + " 30\n0\n  3\n" + name + "\n" +
               members + "  0\nENDBLK\n  8\n0\n";
    }
    static std::string insert(const std::string& name, P at, double sx, double sy, double rot) {
        return "  0\nINSERT\n  8\n0\n  2\n" + name + "\n" + pt(10, at) + " 30\n0\n 41\n" + num(sx) + "\n 42\n" +
               num(sy) + "\n 50\n" + num(rot) + "\n";
    }

    // One shape about c (in the numbers of its container, which to_mm
    // places in millimetres): 2 to 40 mm across where drawn.
    std::string shape(const Aff& to_mm, P c, FarDrawing& d, const std::string& layer) {
        const double k = to_mm.stretch();
        const double size = log_between(2, 40) / k;
        // Texts alone in the drawing of texts, shapes alone in the other.
        const int kind = texts_ ? 6 : static_cast<int>(rng_() % 6);
        std::string e;
        switch (kind) {
        case 0: {
            const P a{c.x + (uni() - 0.5) * size, c.y + (uni() - 0.5) * size};
            const P b{c.x + (uni() - 0.5) * size, c.y + (uni() - 0.5) * size};
            e = "  0\nLINE\n  8\n" + layer + "\n" + pt(10, a) + pt(11, b);
            d.pieces.push_back(sample(to_mm, [&](double t) { return P{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }));
            break;
        }
        case 1:
        case 2: {
            const double r = size * (0.2 + 0.8 * uni());
            double a0 = 0, a1 = 360;
            if (kind == 1) a0 = uni() * 360, a1 = a0 + 5 + uni() * 350;
            e = kind == 1 ? "  0\nARC\n  8\n" + layer + "\n" + pt(10, c) + " 40\n" + num(r) + "\n 50\n" +
                                num(std::fmod(a0, 360)) + "\n 51\n" + num(std::fmod(a1, 360)) + "\n"
                          : "  0\nCIRCLE\n  8\n" + layer + "\n" + pt(10, c) + " 40\n" + num(r) + "\n";
            d.pieces.push_back(sample(to_mm, [&](double t) {
                    const double a = (a0 + (a1 - a0) * t) * kPi / 180;
                    return P{c.x + r * std::cos(a), c.y + r * std::sin(a)};
                }));
            break;
        }
        case 3: {
            // A polyline of 2 to 6 vertices, half its sides bulged, some
            // nearly flat (a sagitta of a hundredth of a millimetre).
            const int nv = 2 + static_cast<int>(rng_() % 5);
            const bool closed = nv > 2 && rng_() % 2;
            std::vector<P> v;
            std::vector<double> bulge;
            for (int i = 0; i < nv; ++i) {
                v.push_back({c.x + (uni() - 0.5) * size, c.y + (uni() - 0.5) * size});
                double bg = 0;
                if (rng_() % 2) bg = log_between(1e-4, 1.5) * (rng_() % 2 ? 1 : -1);
                bulge.push_back(bg);
            }
            e = "  0\nLWPOLYLINE\n  8\n" + layer + "\n 90\n" + std::to_string(nv) + "\n 70\n" +
                (closed ? "1" : "0") + "\n";
            for (int i = 0; i < nv; ++i) {
                e += pt(10, v[i]);
                if (bulge[i] != 0) e += " 42\n" + num(bulge[i]) + "\n";
            }
            const int sides = closed ? nv : nv - 1;
            for (int i = 0; i < sides; ++i) {
                const P a = v[i], b = v[(i + 1) % nv];
                const double bg = bulge[i];
                if (bg == 0) {
                    d.pieces.push_back(sample(to_mm, [&](double t) { return P{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }));
                    continue;
                }
                // The arc by its chord: the point at a fraction t of the
                // turn 4 atan(bulge), from the chord's middle.
                const double turn = 4 * std::atan(bg);
                const double L = std::hypot(b.x - a.x, b.y - a.y);
                if (L == 0) continue;
                const double nx = -(b.y - a.y) / L, ny = (b.x - a.x) / L;
                const double off = L / 2 * (1 - bg * bg) / (2 * bg);  // the centre from the chord's middle
                const double r = L * (1 + bg * bg) / (4 * std::fabs(bg));
                const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
                const double ccx = mx + nx * off, ccy = my + ny * off;
                const double s0 = std::atan2(a.y - ccy, a.x - ccx);
                d.pieces.push_back(sample(to_mm, [&](double t) {
                    if (t <= 0) return a;
                    if (t >= 1) return b;
                    const double ang = s0 + turn * t;
                    return P{ccx + r * std::cos(ang), ccy + r * std::sin(ang)};
                }));
            }
            break;
        }
        case 4: {
            const double major = size * (0.3 + 0.7 * uni()), th = uni() * 2 * kPi;
            const double ratio = 0.15 + 0.85 * uni();
            const P mj{major * std::cos(th), major * std::sin(th)};
            double t0 = 0, t1 = 2 * kPi;
            if (rng_() % 2) t0 = uni() * 2 * kPi, t1 = t0 + 0.3 + uni() * 5.5;
            e = "  0\nELLIPSE\n  8\n" + layer + "\n" + pt(10, c) + " 30\n0\n" + pt(11, mj) + " 31\n0\n 40\n" +
                num(ratio) + "\n 41\n" + num(std::fmod(t0, 2 * kPi)) + "\n 42\n" +
                num(t1 > 2 * kPi ? t1 - 2 * kPi : t1) + "\n";
                d.pieces.push_back(sample(to_mm, [&](double t) {
                    const double a = t0 + (t1 - t0) * t;
                    return P{c.x + mj.x * std::cos(a) - ratio * mj.y * std::sin(a),
                             c.y + mj.y * std::cos(a) + ratio * mj.x * std::sin(a)};
                }));
            break;
        }
        case 5: {
            // A clamped cubic B-spline of 4 to 8 control points.
            const int n = 4 + static_cast<int>(rng_() % 5);
            std::vector<P> ctrl;
            for (int i = 0; i < n; ++i) ctrl.push_back({c.x + (uni() - 0.5) * size, c.y + (uni() - 0.5) * size});
            std::vector<double> knots;
            for (int i = 0; i < 4; ++i) knots.push_back(0);
            for (int i = 1; i < n - 3; ++i) knots.push_back(static_cast<double>(i) / (n - 3));
            for (int i = 0; i < 4; ++i) knots.push_back(1);
            e = "  0\nSPLINE\n  8\n" + layer + "\n 70\n8\n 71\n3\n 72\n" + std::to_string(knots.size()) + "\n 73\n" +
                std::to_string(n) + "\n 74\n0\n";
            for (double kv : knots) e += " 40\n" + num(kv) + "\n";
            for (const P& p : ctrl) e += pt(10, p) + " 30\n0\n";
                d.pieces.push_back(sample(to_mm, [&](double t) { return de_boor(ctrl, knots, 3, std::min(t, 1.0)); }));
            break;
        }
        default: {
            static const char* const kTexts[] = {"AB12", "Sign 7", "\xE5\xBA\x97\xE9\x9D\xA2", "Oz%",
                                                 "\xE6\x8B\x9B\xE7\x89\x8C 3"};
            const double h = size * (0.15 + 0.35 * uni()), rot = rng_() % 2 ? 0 : uni() * 360;
            e = "  0\nTEXT\n  8\n" + layer + "\n" + pt(10, c) + " 30\n0\n 40\n" + num(h) + "\n  1\n" +
                kTexts[rng_() % 5] + "\n 50\n" + num(rot) + "\n";
            d.has_text = true;
            break;
        }
        }
        return e;
    }

    std::mt19937 rng_;
    bool texts_;
};

int far_runs() {
    const char* v = std::getenv("MV_FAR_DXF_RUNS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 24;
}

class FarDxfPost : public ShippedPostPluginCase {
protected:
    void SetUp() override {
        reset_all_globals();
        ASSERT_NO_FATAL_FAILURE(ShippedPostPluginCase::SetUp());
        set_plugin_folder(MV_PLUGIN_DIR);
        use_own_fonts(MV_STAGED_DATA_DIR);
    }
    void TearDown() override {
        clear();
        reset_all_globals();
        ShippedPostPluginCase::TearDown();
    }
    // An empty drawing as the program starts one: the definition list
    // holds the default definition first.
    void clear() {
        free_cut_list(&cut_list);
        ehead_free(&draw_list);
        ehead_free(&block_list);
        import_lists_free();
        init_block_list();
    }

    // Reads the drawing as the import command does, engraves every shape at
    // -0.5 and posts the job: the import's extents, the drawing's and the
    // cutting moves of the program.
    struct Result {
        double ext[4], drawn[4];
        std::vector<Chain> moves;
    };
    ::testing::AssertionResult run(const FarDrawing& d, Result* out) {
        clear();
        const std::string file = folder_ + "/far.dxf";
        if (!atomic_write_file(file, d.dxf())) return ::testing::AssertionFailure() << "cannot write the drawing";
        const int r = ImportDxf(file.c_str(), &out->ext[0], &out->ext[1], &out->ext[2], &out->ext[3]);
        if (r != 0) return ::testing::AssertionFailure() << "the import failed: " << r;
        ehead_splice(&block_list, &import_block_list);
        ehead_splice(&draw_list, &import_list);
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= EF_SELECTED;
        measure_ehead(&draw_list);
        if (ext_of_ehead(&draw_list, &out->drawn[0], &out->drawn[1], &out->drawn[2], &out->drawn[3], 1) != 1)
            return ::testing::AssertionFailure() << "the drawing has no extents";
        engraving_settings();
        reset_cut_state();
        cut_z = -0.5;
        if (cut_entity_list(&draw_list, nullptr) != 0) return ::testing::AssertionFailure() << "the engraving failed";
        param_.cut_list = &cut_list;
        PluginBoxes boxes;
        int code = 0;
        if (mv_post_(&param_) != 0) return ::testing::AssertionFailure() << "the post failed: " << last_error_(0, &code);
        if (!boxes.texts.empty()) return ::testing::AssertionFailure() << "the post said: " << boxes.texts.front();
        std::string nc;
        if (!read_file_bytes(out_path_, nc)) return ::testing::AssertionFailure() << "no NC program";
        out->moves = cutting_moves(nc);
        return ::testing::AssertionSuccess();
    }
};

std::vector<Chain> moved(const std::vector<Chain>& chains, double dx, double dy) {
    std::vector<Chain> out = chains;
    for (Chain& c : out)
        for (P& p : c) p.x += dx, p.y += dy;
    return out;
}

}  // namespace

// Lines, arcs, circles, bulged polylines, ellipses and splines, at the top
// and in placed blocks, a hundred metres out in each quarter and at the
// origin: every cutting move within 0.01 mm of a drawn piece, every drawn
// piece within 0.01 mm of a cutting move, and the import's and the
// drawing's extents within 0.01 mm of the pieces' box.
TEST_F(FarDxfPost, SeededFarShapesAreCutWhereTheyAreDrawn) {
    const P outs[] = {{0, 0}, {1e5, 1e5}, {-1e5, 1.2e5}, {1.1e5, -9e4}, {-1.05e5, -1.1e5}};
    for (int k = 0; k < far_runs(); ++k) {
        const P o = outs[k % 5];
        Generator g(static_cast<unsigned>(k) * 104729u + 151u, false);
        const FarDrawing d = g.make(o.x, o.y);
        SCOPED_TRACE("seed " + std::to_string(k) + " about (" + num(o.x) + ", " + num(o.y) + ") " + d.what);
        Result r;
        ASSERT_TRUE(run(d, &r));
        ASSERT_FALSE(r.moves.empty());
        double box[4] = {1e300, 1e300, -1e300, -1e300};
        for (const Chain& c : d.pieces)
            for (const P& p : c) {
                box[0] = std::min(box[0], p.x), box[1] = std::min(box[1], p.y);
                box[2] = std::max(box[2], p.x), box[3] = std::max(box[3], p.y);
            }
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(r.ext[k], box[k], 0.01) << "the import's extents, " << k;
            EXPECT_NEAR(r.drawn[k], box[k], 0.01) << "the drawing's extents, " << k;
        }
        Near drawn(o.x, o.y), cut(o.x, o.y);
        drawn.add(d.pieces);
        cut.add(r.moves);
        const Worst off = worst_off(r.moves, drawn), missed = worst_off(d.pieces, cut);
        EXPECT_LE(off.d, 0.01) << "a cutting move off the drawing at (" << num(off.at.x) << ", " << num(off.at.y)
                               << ")";
        EXPECT_LE(missed.d, 0.01) << "a drawn point no move cuts at (" << num(missed.at.x) << ", "
                                  << num(missed.at.y) << ")";
    }
}

// Texts at the top and in placed blocks, a hundred metres out: cut where
// the same texts at the origin are cut, moved out, within 0.01 mm both
// ways, and their extents those of the texts at the origin, moved out.
TEST_F(FarDxfPost, SeededFarTextsAreCutWhereTheSameTextsAtTheOriginAre) {
    const P outs[] = {{1e5, 1e5}, {-1e5, 1.2e5}, {1.1e5, -9e4}};
    for (int k = 0; k < std::max(3, far_runs() / 3); ++k) {
        const P o = outs[k % 3];
        const unsigned seed = static_cast<unsigned>(k) * 7919u + 1511u;
        Generator near_gen(seed, true), far_gen(seed, true);
        const FarDrawing dn = near_gen.make(0, 0), df = far_gen.make(o.x, o.y);
        SCOPED_TRACE("seed " + std::to_string(k) + " about (" + num(o.x) + ", " + num(o.y) + ") " + df.what);
        if (!df.has_text) continue;
        Result rn, rf;
        ASSERT_TRUE(run(dn, &rn));
        ASSERT_TRUE(run(df, &rf));
        ASSERT_FALSE(rn.moves.empty());
        for (int k = 0; k < 4; ++k) {
            const double shift = k % 2 ? o.y : o.x;
            EXPECT_NEAR(rf.ext[k], rn.ext[k] + shift, 0.01) << "the import's extents, " << k;
            EXPECT_NEAR(rf.drawn[k], rn.drawn[k] + shift, 0.01) << "the drawing's extents, " << k;
        }
        const std::vector<Chain> want = moved(rn.moves, o.x, o.y);
        Near at_origin(o.x, o.y), cut(o.x, o.y);
        at_origin.add(want);
        cut.add(rf.moves);
        const Worst off = worst_off(rf.moves, at_origin), missed = worst_off(want, cut);
        EXPECT_LE(off.d, 0.01) << "a cutting move off the text at (" << num(off.at.x) << ", " << num(off.at.y) << ")";
        EXPECT_LE(missed.d, 0.01) << "a stroke no move cuts at (" << num(missed.at.x) << ", " << num(missed.at.y)
                                  << ")";
    }
}
