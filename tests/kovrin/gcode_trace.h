// A small reader of the NC programs the post writes, for the tests: it
// replays G0, G1, G2 and G3 with X, Y, Z and I, J or R (modal motion,
// coordinates absolute or incremental, arc centres relative to the start or
// absolute) and keeps every move, so a test can compare the path the
// machine would cut with the geometry of the cut path list.
#pragma once

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

struct TracedMove {
    int g = 0;        // 0 rapid, 1 line, 2 clockwise, 3 counter-clockwise
    double x0 = 0, y0 = 0, z0 = 0;
    double x1 = 0, y1 = 0, z1 = 0;
    double cx = 0, cy = 0;  // arcs
};

class GcodeTracer {
public:
    enum ArcForm { kRelative, kRadius, kAbsolute };
    GcodeTracer(bool incremental, ArcForm form) : incremental_(incremental), form_(form) {}
    void start_at(double x, double y, double z) { x_ = x, y_ = y, z_ = z; }

    // Replays a whole program; false with error() at a line it cannot read.
    bool run(const std::string& program) {
        std::istringstream in(program);
        std::string line;
        int no = 0;
        while (std::getline(in, line)) {
            ++no;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!step(line)) {
                error_ = "line " + std::to_string(no) + ": " + line;
                return false;
            }
        }
        return true;
    }
    const std::vector<TracedMove>& moves() const { return moves_; }
    const std::string& error() const { return error_; }

private:
    bool step(const std::string& line) {
        bool has[26] = {};
        double val[26] = {};
        int g_motion = -1;
        for (size_t i = 0; i < line.size();) {
            const char c = line[i];
            if (c == '%' || c == ' ') {
                ++i;
                continue;
            }
            if (c < 'A' || c > 'Z') return false;
            char* end = nullptr;
            const double v = std::strtod(line.c_str() + i + 1, &end);
            if (end == line.c_str() + i + 1) return false;
            i = static_cast<size_t>(end - line.c_str());
            if (c == 'G') {
                if (v >= 0 && v <= 3 && v == std::floor(v)) g_motion = static_cast<int>(v);
                continue;
            }
            has[c - 'A'] = true;
            val[c - 'A'] = v;
        }
        if (g_motion >= 0) motion_ = g_motion;
        const bool hx = has['X' - 'A'], hy = has['Y' - 'A'], hz = has['Z' - 'A'];
        const bool centre = has['I' - 'A'] || has['J' - 'A'] || has['R' - 'A'];
        // An arc without end words ends where it starts: a whole turn.
        if (!hx && !hy && !hz && !((motion_ == 2 || motion_ == 3) && centre)) return true;
        TracedMove m;
        m.g = motion_;
        m.x0 = x_, m.y0 = y_, m.z0 = z_;
        if (hx) x_ = incremental_ ? x_ + val['X' - 'A'] : val['X' - 'A'];
        if (hy) y_ = incremental_ ? y_ + val['Y' - 'A'] : val['Y' - 'A'];
        if (hz) z_ = val['Z' - 'A'];
        m.x1 = x_, m.y1 = y_, m.z1 = z_;
        if (motion_ == 2 || motion_ == 3) {
            if (form_ == kRadius) {
                if (!has['R' - 'A']) return false;
                centre_from_radius(&m, val['R' - 'A']);
            } else {
                const double i = has['I' - 'A'] ? val['I' - 'A'] : (form_ == kAbsolute ? m.x0 : 0);
                const double j = has['J' - 'A'] ? val['J' - 'A'] : (form_ == kAbsolute ? m.y0 : 0);
                m.cx = form_ == kAbsolute ? i : m.x0 + i;
                m.cy = form_ == kAbsolute ? j : m.y0 + j;
            }
        }
        moves_.push_back(m);
        return true;
    }

    // The centre of an arc of radius |r| from start to end, on the side the
    // direction and the sign say (negative: more than half a turn).
    static void centre_from_radius(TracedMove* m, double r) {
        const double dx = m->x1 - m->x0, dy = m->y1 - m->y0;
        const double d = std::hypot(dx, dy);
        const double R = std::fabs(r);
        double h = R * R - d * d / 4;
        h = h > 0 ? std::sqrt(h) : 0;
        // Left of the chord for a counter-clockwise arc under half a turn.
        double side = m->g == 3 ? 1 : -1;
        if (r < 0) side = -side;
        const double mx = (m->x0 + m->x1) / 2, my = (m->y0 + m->y1) / 2;
        m->cx = mx - side * h * dy / d;
        m->cy = my + side * h * dx / d;
    }

    bool incremental_;
    ArcForm form_;
    int motion_ = 0;
    double x_ = 0, y_ = 0, z_ = 0;
    std::vector<TracedMove> moves_;
    std::string error_;
};
