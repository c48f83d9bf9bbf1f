// Outline tracing: the borders of the black areas, band by band, as
// polylines on pixel corners.
//
// A border is followed along the cracks between black and white pixels,
// black on the right-hand side, so a traced outline encloses exactly its
// pixels; where two black pixels touch only at a corner the border turns
// to keep them together (black areas are 8-connected).  Vertices are the
// corners where the border turns; straight and stair-step runs are merged
// into segments that stay within a tolerance of every corner they replace.
//
// A band owns the pixel rows [o, o + n) and the horizontal crack lines
// o .. o + n - 1; one row above and one below are kept in the buffer as
// context.  Borders that cross the band's top or bottom line become open
// chains ending exactly on that line; the chains of neighbouring bands meet
// there and are joined after the last band.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "dorvik/rtvcore.h"

namespace {

enum Dir { E = 0, S = 1, W = 2, N = 3 };
constexpr int kDx[4] = {1, 0, -1, 0};
constexpr int kDy[4] = {0, 1, 0, -1};

// Merges the corners of a traced border into segments: from an anchor the
// segment reaches as far as a direction exists that passes within `tol`
// of every corner on the way.  The first and last points are kept.
std::vector<RtvPt> simplify(const std::vector<RtvPt>& p, double tol) {
    std::vector<RtvPt> out;
    if (p.size() <= 2) return p;
    out.push_back(p[0]);
    size_t a = 0;
    size_t i = 1;
    double lo = -INFINITY, hi = INFINITY, ref = 0;
    bool have_ref = false;
    while (i < p.size()) {
        const double dx = p[i].x - p[a].x, dy = p[i].y - p[a].y;
        const double d = std::hypot(dx, dy);
        bool fits = true;
        double th = 0;
        if (d > tol) {
            th = std::atan2(dy, dx);
            if (!have_ref) {
                ref = th;
                have_ref = true;
            }
            // Near the reference so the window never wraps.
            while (th - ref > M_PI) th -= 2 * M_PI;
            while (th - ref < -M_PI) th += 2 * M_PI;
            fits = th >= lo && th <= hi;
        }
        if (!fits && i - 1 > a) {
            a = i - 1;
            out.push_back(p[a]);
            lo = -INFINITY;
            hi = INFINITY;
            have_ref = false;
            continue;
        }
        if (d > tol) {
            const double half = std::asin(std::min(1.0, tol / d));
            lo = std::max(lo, th - half);
            hi = std::min(hi, th + half);
        }
        ++i;
    }
    if (!(out.back() == p.back())) out.push_back(p.back());
    return out;
}

// Segments longer than `run` are divided so that a vertex stands about
// every run (kept for the caller's curve fitting).
std::vector<RtvPt> subdivide(const std::vector<RtvPt>& p, int run) {
    if (p.size() < 2 || run <= 0) return p;
    std::vector<RtvPt> out;
    out.push_back(p[0]);
    for (size_t i = 1; i < p.size(); ++i) {
        const RtvPt a = p[i - 1], b = p[i];
        const double len = std::hypot(double(b.x - a.x), double(b.y - a.y));
        const int parts = static_cast<int>(std::floor(len / run));
        for (int k = 1; k < parts; ++k) {
            const double t = double(k) / parts;
            out.push_back({static_cast<int32_t>(std::lround(a.x + (b.x - a.x) * t)),
                           static_cast<int32_t>(std::lround(a.y + (b.y - a.y) * t))});
        }
        out.push_back(b);
    }
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

class BandTracer {
public:
    BandTracer(const uint8_t* img, uint8_t* mark, int stride, int width, const RtvParams& prm, RtvOutput& out)
        : img_(img), mark_(mark), stride_(stride), width_(width), prm_(prm), out_(out) {
        tol_ = prm.line_mode == 1 ? 0.25 * prm.line_tol + 0.25 : 0.75;
    }

    // `last`: the band holds the image's last row, so it also owns the line
    // below it (nothing lies beyond).
    void trace(int o, int n, bool last) {
        o_ = o;
        n_ = n;
        last_ = last;
        // Borders entering from the band above: a crack going down in row o - 1.
        for (int x = 0; x <= width_; ++x)
            if (px(o - 1, x - 1) && !px(o - 1, x)) follow({x, o}, S, false);
        // Borders entering from the band below: a crack going up in row o + n - 1.
        if (!last)
            for (int x = 0; x <= width_; ++x)
                if (px(o + n - 1, x) && !px(o + n - 1, x - 1)) follow({x, o + n}, N, true);
        // Closed borders: each holds a top edge of a black pixel (white above).
        const int bytes = stride_ - 2;
        for (int y = o; y < o + n; ++y) {
            const uint8_t* cur = row(y) + 1;
            const uint8_t* up = row(y - 1) + 1;
            const uint8_t* mk = mark_ + size_t(y - o + 1) * stride_ + 1;
            for (int b = 0; b < bytes; ++b) {
                uint8_t v = cur[b] & ~up[b] & ~mk[b];
                while (v) {
                    const int bit = 7 - (31 - __builtin_clz(unsigned(v)));
                    v &= static_cast<uint8_t>(~(0x80 >> bit));
                    if (mk[b] & (0x80 >> bit)) continue;
                    loop({b * 8 + bit, y});
                }
            }
        }
    }

private:
    const uint8_t* row(int y) const { return img_ + size_t(y - o_ + 1) * stride_; }
    int px(int y, int x) const {
        if (x < 0 || x >= width_) return 0;
        return (row(y)[1 + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
    void mark_top(int y, int x) { mark_[size_t(y - o_ + 1) * stride_ + 1 + (x >> 3)] |= uint8_t(0x80 >> (x & 7)); }

    // The direction after arriving at v moving in d.
    int turn(RtvPt v, int d) const {
        int al, ar;
        switch (d) {
            case E: al = px(v.y - 1, v.x); ar = px(v.y, v.x); break;
            case S: al = px(v.y, v.x); ar = px(v.y, v.x - 1); break;
            case W: al = px(v.y, v.x - 1); ar = px(v.y - 1, v.x - 1); break;
            default: al = px(v.y - 1, v.x - 1); ar = px(v.y - 1, v.x); break;
        }
        if (al) return (d + 3) & 3;
        if (ar) return d;
        return (d + 1) & 3;
    }
    bool owned(RtvPt v, int d) const {
        switch (d) {
            case E:
            case W: return v.y >= o_ && (v.y < o_ + n_ || (last_ && v.y == o_ + n_));
            case S: return v.y < o_ + n_;
            default: return v.y - 1 >= o_;
        }
    }

    // An open border from an entry on the band's top (arriving down) or
    // bottom line (leaving up) to its exit.
    void follow(RtvPt v, int d, bool leaving) {
        pts_.clear();
        pts_.push_back(v);
        if (!leaving) d = turn(v, d);
        for (;;) {
            if (!owned(v, d)) break;
            if (d == E) mark_top(v.y, v.x);
            v = {v.x + kDx[d], v.y + kDy[d]};
            const int nd = turn(v, d);
            if (nd != d) pts_.push_back(v);
            d = nd;
        }
        if (!(pts_.back() == v)) pts_.push_back(v);
        out_.open(finish(simplify(pts_, tol_)));
    }

    // A closed border from the top edge of the pixel at v.
    void loop(RtvPt start) {
        pts_.clear();
        RtvPt v = start;
        int d = E;
        for (;;) {
            if (!owned(v, d)) return;  // not a closed border after all
            if (d == E) mark_top(v.y, v.x);
            v = {v.x + kDx[d], v.y + kDy[d]};
            const int nd = turn(v, d);
            if (nd != d) pts_.push_back(v);
            d = nd;
            if (v == start && d == E) break;
        }
        // Start at a corner: the last corner pushed is where the loop turned
        // last; rotate so the first point is a corner and close on it.
        if (pts_.size() < 3) return;
        std::vector<RtvPt> ring = pts_;
        ring.push_back(ring.front());
        std::vector<RtvPt> s = finish(simplify(ring, tol_));
        if (s.size() > 1 && s.front() == s.back()) s.pop_back();
        out_.closed(s);
    }

    std::vector<RtvPt> finish(std::vector<RtvPt> p) const {
        return prm_.line_mode == 1 ? p : subdivide(p, prm_.run_length);
    }

    const uint8_t* img_;
    uint8_t* mark_;
    int stride_, width_;
    const RtvParams& prm_;
    RtvOutput& out_;
    double tol_;
    int o_ = 0, n_ = 0;
    bool last_ = false;
    std::vector<RtvPt> pts_;
};

bool band_blank(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

bool rtv_trace_outlines(RtvImage& img, const RtvParams& prm, const RtvLimits& lim, RtvOutput& out, RtvSteps& steps,
                        RtvProgress& progress) {
    const size_t stride = static_cast<size_t>(img.stride());
    const size_t want = stride * (static_cast<size_t>(img.height()) + 2);
    const size_t s = std::min(lim.band_bytes, want);
    const int rows = static_cast<int>(s / stride);
    if (rows < 3) return false;
    const int n = rows - 2;  // rows owned by a band
    std::vector<uint8_t> band(size_t(rows) * stride, 0);
    std::vector<uint8_t> mark(size_t(rows) * stride, 0);
    BandTracer tracer(band.data(), mark.data(), static_cast<int>(stride), img.width(), prm, out);

    const int height = img.height();
    // Buffer row j holds image row o - 1 + j.
    for (int j = 1; j < rows; ++j) {
        if (j - 1 < height) steps.add(1);
        img.read_row(band.data() + size_t(j) * stride);
    }
    int o = 0;
    for (;;) {
        std::fill(mark.begin(), mark.end(), 0);
        tracer.trace(o, n, o + n >= height);
        steps.add(std::min(n, std::max(0, height - o)));
        progress.tick();
        if (o + n >= height) break;
        std::memmove(band.data(), band.data() + size_t(n) * stride, 2 * stride);
        for (int j = 2; j < rows; ++j) {
            if (o + n + j - 1 < height) steps.add(1);
            img.read_row(band.data() + size_t(j) * stride);
        }
        o += n;
        // Past the end of a cut file every row is white: once a whole band
        // is blank nothing is left to trace.
        if (img.data_ended() && band_blank(band.data(), band.size())) break;
    }
    steps.add(2L * height);
    return true;
}
