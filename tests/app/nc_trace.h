// The pieces a path is made of and a reader of NC programs of its own, for
// the tests that read back what the G-code post wrote: a piece (point, line
// or arc) with its distance to a point, a grid for nearest-piece queries,
// the largest distance from one path to another, the cutting pieces of the
// cut path list, and a G-code reader written from what a controller does
// with the words, not from the post.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/geom.h"
#include "toolpath/cutpath.h"

namespace nctrace {

constexpr double kPi = 3.14159265358979323846;

// One piece of a path in the plane: a point, a line or an arc (centre,
// radius, start angle and signed sweep, counter-clockwise positive).
struct Piece {
    enum Kind { kPoint, kLine, kArc } kind = kPoint;
    DPT a{}, b{};
    DPT c{};
    double r = 0, a0 = 0, sweep = 0;

    double length() const {
        if (kind == kLine) return std::hypot(b.x - a.x, b.y - a.y);
        if (kind == kArc) return std::fabs(sweep) * r;
        return 0;
    }
    DPT at(double t) const {
        if (kind == kLine) return DPT{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        if (kind == kArc) {
            const double ang = a0 + sweep * t;
            return DPT{c.x + r * std::cos(ang), c.y + r * std::sin(ang)};
        }
        return a;
    }
    // Distance from a point to the piece.
    double distance(DPT p) const {
        if (kind == kLine) {
            const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
            double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
        }
        if (kind == kArc) {
            // On the arc's sweep: the radial distance; else the nearer end.
            double ang = std::atan2(p.y - c.y, p.x - c.x) - a0;
            if (sweep < 0) ang = -ang;
            ang = std::fmod(ang, 2 * kPi);
            if (ang < 0) ang += 2 * kPi;
            if (ang <= std::fabs(sweep) + 1e-12) return std::fabs(std::hypot(p.x - c.x, p.y - c.y) - r);
            const DPT e0 = at(0), e1 = at(1);
            return std::min(std::hypot(p.x - e0.x, p.y - e0.y), std::hypot(p.x - e1.x, p.y - e1.y));
        }
        return std::hypot(p.x - a.x, p.y - a.y);
    }
    void box(double* x0, double* y0, double* x1, double* y1) const {
        if (kind == kArc) {
            // The ends and the points due east, north, west and south of
            // the centre that the sweep passes: an arc of a large radius
            // that bends little keeps a small box.
            const DPT e0 = at(0), e1 = at(1);
            *x0 = std::min(e0.x, e1.x), *y0 = std::min(e0.y, e1.y);
            *x1 = std::max(e0.x, e1.x), *y1 = std::max(e0.y, e1.y);
            const double lo = sweep < 0 ? a0 + sweep : a0, hi = sweep < 0 ? a0 : a0 + sweep;
            for (int k = static_cast<int>(std::ceil(lo / (kPi / 2))); k * (kPi / 2) <= hi; ++k) {
                const int q = ((k % 4) + 4) % 4;
                if (q == 0) *x1 = c.x + r;
                if (q == 1) *y1 = c.y + r;
                if (q == 2) *x0 = c.x - r;
                if (q == 3) *y0 = c.y - r;
            }
            return;
        }
        *x0 = std::min(a.x, b.x), *y0 = std::min(a.y, b.y);
        *x1 = std::max(a.x, b.x), *y1 = std::max(a.y, b.y);
        if (kind == kPoint) *x1 = *x0, *y1 = *y0;
    }
};

inline Piece line_piece(DPT a, DPT b) {
    Piece p;
    p.kind = Piece::kLine;
    p.a = a, p.b = b;
    return p;
}

// An arc from a to b about c; a whole turn when a and b meet.
inline Piece arc_piece(DPT a, DPT b, DPT c, bool clockwise) {
    Piece p;
    p.kind = Piece::kArc;
    p.a = a, p.b = b, p.c = c;
    p.r = std::hypot(a.x - c.x, a.y - c.y);
    p.a0 = std::atan2(a.y - c.y, a.x - c.x);
    double a1 = std::atan2(b.y - c.y, b.x - c.x);
    if (std::hypot(b.x - a.x, b.y - a.y) < 1e-9) {
        p.sweep = clockwise ? -2 * kPi : 2 * kPi;
    } else if (clockwise) {
        while (a1 >= p.a0) a1 -= 2 * kPi;
        p.sweep = a1 - p.a0;
    } else {
        while (a1 <= p.a0) a1 += 2 * kPi;
        p.sweep = a1 - p.a0;
    }
    return p;
}

// Nearest-piece queries through a grid of square cells.
class PieceIndex {
public:
    explicit PieceIndex(const std::vector<Piece>& pieces, double cell = 2.0) : pieces_(pieces), cell_(cell) {
        for (size_t i = 0; i < pieces.size(); ++i) {
            double x0, y0, x1, y1;
            pieces[i].box(&x0, &y0, &x1, &y1);
            for (long gx = key(x0); gx <= key(x1); ++gx)
                for (long gy = key(y0); gy <= key(y1); ++gy) cells_[{gx, gy}].push_back(i);
        }
    }
    // The distance to the nearest piece, when one lies within reach (else
    // a large number).
    double nearest(DPT p, double reach) const {
        double best = 1e30;
        for (long gx = key(p.x - reach); gx <= key(p.x + reach); ++gx)
            for (long gy = key(p.y - reach); gy <= key(p.y + reach); ++gy) {
                const auto it = cells_.find({gx, gy});
                if (it == cells_.end()) continue;
                for (size_t i : it->second) best = std::min(best, pieces_[i].distance(p));
            }
        return best;
    }

private:
    long key(double v) const { return static_cast<long>(std::floor(v / cell_)); }
    const std::vector<Piece>& pieces_;
    double cell_;
    std::map<std::pair<long, long>, std::vector<size_t>> cells_;
};

// The largest distance from a point of `from` (sampled every 0.05 mm and at
// every end) to the nearest piece of `to`, and where it is.
inline double worst_distance(const std::vector<Piece>& from, const std::vector<Piece>& to, DPT* where) {
    const PieceIndex index(to);
    double worst = 0;
    for (const Piece& p : from) {
        const int n = std::max(1, static_cast<int>(std::ceil(p.length() / 0.05)));
        for (int i = 0; i <= n; ++i) {
            const DPT q = p.at(static_cast<double>(i) / n);
            const double d = index.nearest(q, 0.5);
            if (d > worst) worst = d, *where = q;
        }
    }
    return worst;
}

// The cutting pieces of the cut path list, as the program computed them
// (rapids and Z moves left out).
inline std::vector<Piece> computed_path(const CUTHEAD& list) {
    std::vector<Piece> out;
    for (const CUTNODE* n = list.first; n; n = n->next) {
        switch (n->kind()) {
        case CT_LINE: out.push_back(line_piece(n->d.seg.from, n->d.seg.to)); break;
        case CT_ARC_CW:
        case CT_ARC_CCW:
            out.push_back(arc_piece(n->d.seg.from, n->d.seg.to, n->d.seg.c1, n->kind() == CT_ARC_CW));
            break;
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW: {
            Piece p;
            p.kind = Piece::kArc;
            p.c = n->d.circle.centre;
            p.r = n->d.circle.radius;
            p.sweep = 2 * kPi;
            out.push_back(p);
            break;
        }
        case CT_LINE3D:
            out.push_back(line_piece(DPT{n->d.line3d.from.x, n->d.line3d.from.y},
                                     DPT{n->d.line3d.to.x, n->d.line3d.to.y}));
            break;
        case CT_DRILL: {
            Piece p;
            p.a = p.b = n->d.drill.to;
            out.push_back(p);
            break;
        }
        default: break;
        }
    }
    return out;
}

// A reader of the NC program of its own, written from what a G-code
// controller does with the words, not from the post: the modal state line
// by line, every move in millimetres, and the faults a controller or the
// work would suffer.
class NcRetrace {
public:
    NcRetrace(double safe_z, double deepest_z, DPT3 start) : safe_z_(safe_z), deepest_z_(deepest_z) {
        x_ = start.x, y_ = start.y, z_ = start.z;
    }

    void run(const std::string& program) {
        std::istringstream in(program);
        std::string line;
        int no = 0;
        while (std::getline(in, line)) {
            ++no;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            at_ = "line " + std::to_string(no) + " \"" + line + "\"";
            block(line);
        }
        if (!ended_) fault("the program has no M30");
        if (spindle_) fault("the spindle still runs at the end");
    }

    std::vector<std::string> faults;
    std::vector<Piece> cut;  // the cutting moves in the plane
    std::vector<double> cut_z;  // the lowest height of each of them
    std::vector<double> cut_z_from, cut_z_to;  // the heights each begins and ends at
    std::vector<DPT3> plunges;  // where the tool goes straight down, to what height
    int cuts = 0, arcs = 0, tool_changes = 0, xy_rapids = 0;
    std::vector<int> tools;  // every tool put in with M6
    double lowest_z = 1e30;
    // The feed of every cut straight down, of every other cut, and the
    // spindle speed of every cut.
    std::vector<double> plunge_feeds, feeds, speeds;

private:
    void fault(const std::string& what) {
        if (faults.size() < 20) faults.push_back(what + " at " + at_);
    }

    void block(std::string line) {
        // Comments in parentheses are not read; a line of "%" marks the tape.
        for (size_t open = line.find('('); open != std::string::npos; open = line.find('(')) {
            const size_t close = line.find(')', open);
            if (close == std::string::npos) return fault("an open comment");
            line.erase(open, close - open + 1);
        }
        std::map<char, double> w;
        std::vector<int> g, m;
        size_t i = 0;
        while (i < line.size()) {
            const char c = line[i];
            if (c == ' ' || c == '\t' || c == '%') {
                ++i;
                continue;
            }
            if (c < 'A' || c > 'Z') return fault("a character no controller reads");
            size_t j = i + 1;
            if (j < line.size() && (line[j] == '-' || line[j] == '+')) ++j;
            const size_t digits = j;
            while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == '.')) ++j;
            if (j == digits) return fault(std::string("the word ") + c + " without a number");
            const double v = std::strtod(line.substr(i + 1, j - i - 1).c_str(), nullptr);
            if (c == 'G')
                g.push_back(static_cast<int>(std::lround(v)));
            else if (c == 'M')
                m.push_back(static_cast<int>(std::lround(v)));
            else if (w.count(c))
                return fault(std::string("the word ") + c + " twice");
            else
                w[c] = v;
            i = j;
        }
        for (int code : g) {
            switch (code) {
            case 0:
            case 1:
            case 2:
            case 3: motion_ = code; break;
            case 17: plane_xy_ = true; break;
            case 18:
            case 19: plane_xy_ = false; break;
            case 20: scale_ = 25.4; break;
            case 21: scale_ = 1.0; break;
            case 90: absolute_ = true; break;
            case 91: absolute_ = false; break;
            case 94: per_minute_ = true; break;
            case 93: per_minute_ = false; break;
            case 40: break;
            default: fault("G" + std::to_string(code) + " is not expected");
            }
        }
        if (w.count('F')) feed_ = w['F'] * scale_;
        if (w.count('S')) speed_ = w['S'];
        if (w.count('T')) tool_ = static_cast<int>(w['T']);
        for (int code : m) {
            switch (code) {
            case 3:
            case 4: spindle_ = true; break;
            case 5: spindle_ = false; break;
            case 6:
                if (spindle_) fault("a tool change with the spindle running");
                if (z_ < safe_z_ - 1e-6) fault("a tool change below the safe height");
                ++tool_changes;
                tools.push_back(tool_);
                break;
            case 30: ended_ = true; break;
            case 8:
            case 9: break;
            default: fault("M" + std::to_string(code) + " is not expected");
            }
        }
        const bool has_xyz = w.count('X') || w.count('Y') || w.count('Z');
        const bool centre = w.count('I') || w.count('J') || w.count('R');
        if (!has_xyz && !((motion_ == 2 || motion_ == 3) && centre)) return;
        if (motion_ < 0) return fault("a move without a motion code");
        auto target = [&](char c, double cur) {
            if (!w.count(c)) return cur;
            return absolute_ ? w[c] * scale_ : cur + w[c] * scale_;
        };
        const double nx = target('X', x_), ny = target('Y', y_), nz = target('Z', z_);
        const bool xy = std::hypot(nx - x_, ny - y_) > 1e-9;
        lowest_z = std::min(lowest_z, nz);
        if (nz < deepest_z_ - 1e-3) fault("Z below the deepest depth set");
        if (motion_ == 0) {
            if (xy) {
                ++xy_rapids;
                if (z_ < safe_z_ - 1e-6 || nz < safe_z_ - 1e-6) fault("a rapid across the work below the safe height");
            }
        } else {
            ++cuts;
            if (!spindle_) fault("a cut with the spindle stopped");
            if (speed_ < 1000 || speed_ > 60000) fault("a cut at " + std::to_string(speed_) + " rpm");
            if (!per_minute_) fault("a cut with an inverse-time feed");
            if (feed_ < 10 || feed_ > 20000) fault("a cut at a feed of " + std::to_string(feed_) + " mm/min");
            (!xy && nz < z_ - 1e-9 ? plunge_feeds : feeds).push_back(feed_);
            if (!xy && nz < z_ - 1e-9) plunges.push_back(DPT3{nx, ny, nz});
            speeds.push_back(speed_);
            if (motion_ == 1) {
                if (xy) {
                    cut.push_back(line_piece(DPT{x_, y_}, DPT{nx, ny}));
                    cut_z.push_back(std::min(z_, nz));
                    cut_z_from.push_back(z_);
                    cut_z_to.push_back(nz);
                }
            } else {
                if (!plane_xy_) fault("an arc outside the XY plane");
                ++arcs;
                DPT c{};
                if (w.count('R')) {
                    // The centre on the side the direction and the sign give.
                    const double dx = nx - x_, dy = ny - y_, d = std::hypot(dx, dy);
                    const double rr = std::fabs(w['R']) * scale_;
                    if (d < 1e-9 || d > 2 * rr + 1e-6) return fault("an R arc without a centre");
                    const double h = std::sqrt(std::max(0.0, rr * rr - d * d / 4));
                    double side = motion_ == 3 ? 1 : -1;
                    if (w['R'] < 0) side = -side;
                    c = DPT{(x_ + nx) / 2 - side * h * dy / d, (y_ + ny) / 2 + side * h * dx / d};
                } else {
                    c = DPT{x_ + (w.count('I') ? w['I'] * scale_ : 0), y_ + (w.count('J') ? w['J'] * scale_ : 0)};
                }
                // Both ends and the centre's offsets written to 0.001 mm put
                // the radii up to 4 x 0.0007 apart; a controller accepts
                // more.
                const double r0 = std::hypot(x_ - c.x, y_ - c.y), r1 = std::hypot(nx - c.x, ny - c.y);
                if (std::fabs(r0 - r1) > 3e-3) fault("an arc whose ends lie at radii " + std::to_string(r0) + " and " +
                                                     std::to_string(r1));
                cut.push_back(arc_piece(DPT{x_, y_}, DPT{nx, ny}, c, motion_ == 2));
                cut_z.push_back(std::min(z_, nz));
                cut_z_from.push_back(z_);
                cut_z_to.push_back(nz);
            }
        }
        x_ = nx, y_ = ny, z_ = nz;
    }

    double safe_z_, deepest_z_;
    std::string at_;
    double x_ = 0, y_ = 0, z_ = 0;
    int motion_ = -1;
    bool plane_xy_ = false, absolute_ = true, per_minute_ = true, spindle_ = false, ended_ = false;
    double scale_ = 1.0, feed_ = 0, speed_ = 0;
    int tool_ = 0;
};

}  // namespace nctrace
