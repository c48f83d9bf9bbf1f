// Parameters, angle and line tests, progress steps, the band reader and
// the chain store of the raster-to-vector library.
#include "dorvik/rtvcore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <unordered_map>

RtvParams rtv_params(int method, int level, int line_mode) {
    static const int run[4] = {4, 6, 8, 10};
    static const int tol[4] = {2, 2, 3, 4};
    static const int ang_out[4] = {3, 4, 4, 4};
    static const int ang_cl[4] = {6, 7, 7, 7};
    // Out-of-range levels fold to 3 before any table is indexed, so the four-entry tables cannot
    // be overrun.
    const int l = level >= 0 && level <= 2 ? level : 3;
    RtvParams p;
    p.method = method == 1 ? 1 : 0;
    p.level = l;
    p.line_mode = line_mode;
    p.run_length = run[l];
    p.line_tol = tol[l];
    p.angle_tol = p.method == 1 ? ang_cl[l] : ang_out[l];
    p.line_tol2 = p.method == 1 ? 2 : 1;
    // This has to come after the table values, which it replaces. A line_tol of 1 (tested with <)
    // and a line_tol2 of 0 (tested with <=) both make rtv_collinear demand an exact hit.
    if (p.method == 0 && line_mode != 1) {
        p.line_tol = 1;
        p.line_tol2 = 0;
    }
    p.mid_run = p.run_length / 2 + 1;
    return p;
}

// --- angles -------------------------------------------------------------------------
const int* rtv_tangent_table() {
    static const struct Table {
        int t[91];
        Table() {
            t[0] = 0;
            for (int i = 1; i < 90; ++i) t[i] = static_cast<int>(std::tan(i * M_PI / 180.0) * 100.0 + 0.5555555);
            // The tangent has no finite value at 90 degrees. 9999 stays above entry 89 (5729), so
            // the table keeps rising and can be searched by halving.
            t[90] = 9999;
        }
    } table;
    return table.t;
}

int find_angle_by_tangent(int v) {
    const int* t = rtv_tangent_table();
    // The tolerance widens with the slope because the table's steps do: entries 45 and 46 are 100
    // and 104, while entries 88 and 89 lie thousands apart.
    const int tol = v <= 82 ? 2 : v <= 118 ? 3 : v <= 172 ? 4 : v <= 273 ? 7 : v <= 566 ? 16 : 64;
    int lo = 0, hi = 90;
    for (;;) {
        const int mid = (lo + hi) / 2;
        // The first entry within the tolerance wins, even if a neighbour is closer. 100 stops at
        // once at entry 45; 103 is 3 away from it, not under 3, so the search goes on and ends at
        // 46.
        if (std::abs(v - t[mid]) < tol) return mid;
        if (v < t[mid])
            hi = mid - 1;
        else
            lo = mid + 1;
        if (lo >= hi) return std::clamp(lo, 0, 90);
    }
}

int segment_angle(int x1, int y1, int x2, int y2) {
    long dx = long(x2) - x1, dy = long(y2) - y1;
    // Tall segments are scaled to 320 rows with the slope kept, sign included: (10, -640) becomes
    // (-5, 320), and both give -6400. The cut division can bring dx to 0, so the test for a
    // vertical line must come after this step.
    if (dx != 0 && std::labs(dy) > 320) {
        dx = dx * 320 / dy;
        dy = 320;
    }
    if (dx == 0) return dy <= 0 ? -90 : 90;
    if (dy == 0) return 0;
    const long f = dy * 100 / dx;
    // The cap keeps the cast to int in range; a slope that steep ends at 90 degrees anyway.
    const int a = find_angle_by_tangent(static_cast<int>(std::min(std::labs(f), 1000000L)));
    return f <= 0 ? -a : a;
}

int angle_difference(int a, int b) {
    // Lines have no direction, so -90 and 90 are the same angle. Differences of 174 and more are
    // folded for that reason: 88 and -88 differ by 176, which gives 4.
    const int d = std::abs(a - b);
    return d < 174 ? d : 180 - d;
}

bool rtv_collinear(RtvPt p, RtvPt q, RtvPt n, int line_tol, int line_tol2) {
    // Vertical and horizontal lines are handled first, which also keeps the divisions below from
    // dividing by zero.
    if (p.x == q.x) return std::abs(n.x - q.x) < line_tol;
    if (p.y == q.y) return std::abs(n.y - q.y) < line_tol;
    // N may not fall back towards P: its distance from P must reach that of Q, less 2 in y and
    // less 1 in x. With P (0,0) and Q (10,4), an N at x = 8 is refused.
    if (std::abs(n.y - p.y) + 2 < std::abs(q.y - p.y) || std::abs(n.x - p.x) + 1 < std::abs(q.x - p.x)) return false;
    if (std::abs(q.y - p.y) < std::abs(q.x - p.x)) {
        // Extends P-Q to N's column and compares rows. P (0,0), Q (10,4) and N (12,5) give 4.8,
        // cut to 4, one row off: accepted with line_tol 2, refused with 1.
        double y = double(q.y - p.y) * (n.x - q.x) / (q.x - p.x) + q.y;
        // When the cut value is not below N's row, 0.8 is added before cutting again. For positive
        // rows a fraction of 0.2 or more then counts as the next row: with N at row 4, 4.1 stays 4
        // and 4.3 becomes 5.
        if (std::trunc(y) >= n.y) y += 0.8;
        return std::abs(n.y - std::trunc(y)) < line_tol;
    }
    // Steep lines are compared by column at N's row, and here the limit itself still passes (<=),
    // unlike the tests with line_tol.
    double x = double(n.y - q.y) * (q.x - p.x) / (q.y - p.y) + q.x;
    if (std::trunc(x) >= n.x) x += 0.8;
    return std::abs(n.x - std::trunc(x)) <= line_tol2;
}

std::string format_hms(long seconds) {
    if (seconds < 0) seconds = 0;
    // Hours are not wrapped at 24 or 100, so the text can grow wider than eight characters; 3725
    // seconds gives 01:02:05.
    const long h = seconds / 3600;
    const long m = (seconds - h * 3600) / 60;
    const long s = seconds - h * 3600 - m * 60;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", h, m, s);
    return buf;
}

// --- progress steps ----------------------------------------------------------------------
void RtvSteps::add(long n) {
    // Clamping to the total keeps the percentage at 100 or less even if callers add too many
    // steps. The total is at least 1, so the division holds.
    done_ = std::min(done_ + n, total_);
    const int pct = static_cast<int>(done_ * 100 / total_);
    // The window is told only when the whole percentage changes, because each call may repaint it.
    if (pct != shown_) {
        shown_ = pct;
        p_.percent(pct);
    }
}

void RtvSteps::restart(long total) {
    total_ = total > 0 ? total : 1;
    done_ = 0;
    shown_ = 0;
    p_.percent(0);
}

// --- image rows ----------------------------------------------------------------------------
RtvImage::RtvImage(PcxRowDecoder& dec, const PcxHeader& h) : dec_(dec) {
    bpl_ = h.bytes_per_line;
    stride_ = bpl_ + 2;
    // A header may claim more pixels than its row bytes hold; the smaller value keeps pixel
    // positions inside the row.
    width_ = std::min(h.width(), bpl_ * 8);
    height_ = h.height();
    if (width_ > 0) {
        last_byte_ = (width_ - 1) / 8;
        // A width of 13 gives last byte 1 with 5 pixels and the mask 0xF8; a width of 16 gives 8
        // pixels and 0xFF.
        const int bits = width_ - last_byte_ * 8;  // 1..8 pixels of the last byte
        last_mask_ = static_cast<uint8_t>(0xFF << (8 - bits));
    }
}

bool RtvImage::read_row(uint8_t* dst) {
    // The whole stride is cleared, so the blank bytes on either side stay white and rows past the
    // end need no further work.
    std::fill(dst, dst + stride_, 0);
    if (rows_read_ < height_ && !ended_) {
        // A row the data end in keeps what was decoded; the rest is white.
        if (!dec_.row(dst + 1, bpl_, true)) ended_ = true;
        uint8_t* px = dst + 1;
        if (width_ > 0) {
            // Padding bits after the last pixel can be set in the file and would otherwise be
            // traced as black.
            px[last_byte_] &= last_mask_;
            std::fill(px + last_byte_ + 1, px + bpl_, 0);
        } else {
            std::fill(px, px + bpl_, 0);
        }
    }
    // Rows past the image's end are counted too, so rows_read() can exceed height().
    ++rows_read_;
    return !ended_;
}

// --- output ----------------------------------------------------------------------------------
RtvOutput::RtvOutput(double scale, double shift, int height, int join_tol, int angle_tol, bool drop_tiny_open,
                     int max_points)
    : scale_(scale),
      shift_(shift),
      height_(height),
      join_tol_(join_tol),
      angle_tol_(angle_tol),
      drop_tiny_open_(drop_tiny_open),
      max_points_(std::max(max_points, 2)) {}

namespace {

// An outline around one pixel (clockwise with y down): an isolated pixel,
// which gives nothing.
bool is_single_pixel_outline(const std::vector<RtvPt>& p, bool outline) {
    // Callers pass drop_tiny_open_ as `outline`, so nothing is dropped here when that flag is off.
    if (!outline || p.size() != 4) return false;
    int minx = p[0].x, maxx = p[0].x, miny = p[0].y, maxy = p[0].y;
    long area2 = 0;
    for (size_t i = 0; i < 4; ++i) {
        minx = std::min(minx, p[i].x);
        maxx = std::max(maxx, p[i].x);
        miny = std::min(miny, p[i].y);
        maxy = std::max(maxy, p[i].y);
        const RtvPt& a = p[i];
        const RtvPt& b = p[(i + 1) % 4];
        // Sums twice the signed area. (0,0), (1,0), (1,1), (0,1) gives 2; the same square run the
        // other way gives -2 and is kept.
        area2 += long(a.x) * b.y - long(b.x) * a.y;
    }
    return maxx - minx == 1 && maxy - miny == 1 && area2 > 0;
}

}  // namespace

void RtvOutput::closed(const std::vector<RtvPt>& pts) {
    if (pts.size() <= 2) return;
    if (is_single_pixel_outline(pts, drop_tiny_open_)) return;
    std::vector<RtvPt> ring = pts;
    // write_polyline draws only between neighbouring points, so the first point is repeated to get
    // the closing segment.
    ring.push_back(pts.front());
    write_polyline(ring, true);
}

void RtvOutput::open(std::vector<RtvPt> pts) {
    // Points equal to their predecessor are dropped.
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    if (pts.empty()) return;
    // A chain cut down to one point is still stored and can take part in the joining; left alone,
    // it writes nothing.
    chains_.push_back(std::move(pts));
}

void RtvOutput::write_polyline(const std::vector<RtvPt>& pts, bool closed) {
    if (pts.size() < 2) return;
    const uint8_t first = closed ? ORG_CLOSED_FIRST : ORG_OPEN_FIRST;
    const uint8_t next = closed ? ORG_CLOSED_NEXT : ORG_OPEN_NEXT;
    auto fx = [&](const RtvPt& p) { return static_cast<float>(p.x * scale_ + shift_); };
    // The tracer's y grows downwards and the vector file's upwards: height 100, scale 1, shift 0.5
    // and y 10 give 89.5.
    auto fy = [&](const RtvPt& p) { return static_cast<float>(height_ - (p.y * scale_ + shift_)); };
    // A polyline of more points than a polyline buffer holds is written as
    // several, each starting where the previous one ended.
    size_t in_line = 0;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        OrgRecord r;
        r.code = in_line == 0 ? first : next;
        r.x1 = fx(pts[i]);
        r.y1 = fy(pts[i]);
        r.x2 = fx(pts[i + 1]);
        r.y2 = fy(pts[i + 1]);
        org_put_record(bytes_, r);
        ++segments_;
        // in_line counts segments, and a polyline has one point more than that. With a limit of 3
        // points, a new one starts after every second segment. The constructor's minimum of 2
        // leaves room for at least one segment.
        if (++in_line + 1 >= static_cast<size_t>(max_points_)) in_line = 0;
    }
}

namespace {

// Chain ends sorted into square cells by position, so that a search near a point looks at nine
// cells instead of every chain. The cell must be larger than the join tolerance, so that an end
// within reach is at most one cell away.
struct EndGrid {
    int cell;
    std::unordered_map<uint64_t, std::vector<int>> map;
    static uint64_t key(long cx, long cy) { return (uint64_t(uint32_t(cx)) << 32) | uint32_t(cy); }
    // Rounds down for negative values too: with cells of 5, -5 to -1 fall in cell -1 and -6 in
    // cell -2. Plain division would put -4 to 4 together in cell 0.
    long c(int v) const { return v >= 0 ? v / cell : -((-v + cell - 1) / cell); }
    void add(RtvPt p, int id) { map[key(c(p.x), c(p.y))].push_back(id); }
    template <class F>
    void around(RtvPt p, F f) const {
        const long cx = c(p.x), cy = c(p.y);
        for (long dy = -1; dy <= 1; ++dy)
            for (long dx = -1; dx <= 1; ++dx) {
                auto it = map.find(key(cx + dx, cy + dy));
                if (it == map.end()) continue;
                // The same id can come up more than once, as both ends of a chain are entered, so
                // f must bear repeated calls.
                for (int id : it->second) f(id);
            }
    }
};

bool near(RtvPt a, RtvPt b, int tol) { return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol; }

// A positive dot product means less than 90 degrees between the two directions. segment_angle
// cannot tell a line from its reverse, so without this test a line doubling back on itself would
// pass as straight.
bool same_way(RtvPt a, RtvPt b, RtvPt c, RtvPt d) {
    return long(b.x - a.x) * (d.x - c.x) + long(b.y - a.y) * (d.y - c.y) > 0;
}

}  // namespace

// Grows one line at a time: starts with the first unused chain, attaches chains at either end
// until none is near, then closes, drops or writes the result. Each chain is used once and counts
// as one progress step.
void RtvOutput::join_and_write(RtvProgress& progress) {
    RtvSteps steps(progress, static_cast<long>(chains_.size()));
    steps.restart(static_cast<long>(chains_.size()));
    const int n = static_cast<int>(chains_.size());
    std::vector<char> used(n, 0);
    // One more than the tolerance satisfies the grid's reach and avoids a cell size of 0 when the
    // tolerance is 0.
    EndGrid grid{join_tol_ + 1, {}};
    for (int i = 0; i < n; ++i) {
        grid.add(chains_[i].front(), i);
        grid.add(chains_[i].back(), i);
    }
    // The first unused chain, in list order, with an end near `tail` or
    // `head`; one meeting an end exactly comes first.
    auto find = [&](RtvPt tail, RtvPt head, int* how) {
        int best = -1, best_exact = -1;
        auto look = [&](int id) {
            // Chains stay in the grid after use, so this check is what prevents one from being
            // joined twice, or a line from being joined to itself.
            if (used[id]) return;
            const RtvPt s = chains_[id].front(), e = chains_[id].back();
            const bool any = near(s, tail, join_tol_) || near(e, tail, join_tol_) || near(s, head, join_tol_) ||
                             near(e, head, join_tol_);
            if (!any) return;
            if (best < 0 || id < best) best = id;
            if (s == tail || e == tail || s == head || e == head)
                if (best_exact < 0 || id < best_exact) best_exact = id;
        };
        grid.around(tail, look);
        grid.around(head, look);
        const int id = best_exact >= 0 ? best_exact : best;
        if (id < 0) return -1;
        const RtvPt s = chains_[id].front(), e = chains_[id].back();
        const bool exact = id == best_exact;
        // For an exact pick only an equal end counts; otherwise its other end, merely near the
        // tail, could be chosen and the chain attached the wrong way round.
        auto fits = [&](RtvPt a, RtvPt b) { return exact ? a == b : near(a, b, join_tol_); };
        *how = fits(s, tail) ? 0 : fits(e, tail) ? 1 : fits(s, head) ? 2 : 3;
        return id;
    };

    for (int first = 0; first < n; ++first) {
        if (used[first]) continue;
        used[first] = 1;
        std::deque<RtvPt> line(chains_[first].begin(), chains_[first].end());
        int joined = 1;
        long segs = static_cast<long>(chains_[first].size()) - 1;
        steps.add(1);
        for (;;) {
            int how = 0;
            const int id = find(line.back(), line.front(), &how);
            if (id < 0) break;
            used[id] = 1;
            ++joined;
            steps.add(1);
            std::vector<RtvPt> c = chains_[id];
            segs += static_cast<long>(c.size()) - 1;
            // After this, c[0] meets the tail (how 0 and 1) or c's last point meets the head (how
            // 2 and 3), so the code below handles one direction for each side.
            if (how == 1 || how == 2) std::reverse(c.begin(), c.end());
            if (how <= 1) {
                // At the tail: a straight continuation across a band border
                // makes one segment.
                if (line.size() >= 2 && c.size() >= 2) {
                    const RtvPt a = line[line.size() - 2], b = line.back();
                    const RtvPt c0 = c[0], c1 = c[1];
                    if (same_way(a, b, c0, c1) && angle_difference(segment_angle(a.x, a.y, b.x, b.y),
                                                                    segment_angle(c0.x, c0.y, c1.x, c1.y)) <
                                                       angle_tol_) {
                        // Both meeting points go, leaving one segment from a to c1: (0,0)-(10,0)
                        // and (10,0)-(20,0) become (0,0)-(20,0).
                        line.pop_back();
                        c.erase(c.begin());
                    }
                }
                // A shared point is kept once. Ends that are only near both stay, and the segment
                // between them bridges the gap.
                size_t from = !c.empty() && !line.empty() && c.front() == line.back() ? 1 : 0;
                line.insert(line.end(), c.begin() + from, c.end());
            } else {
                // At the head: the chain runs into it.
                if (line.size() >= 2 && c.size() >= 2) {
                    const RtvPt a = line[1], b = line.front();
                    // The mirror of the tail case: travel runs c1, c0, b, a, so same_way takes the
                    // points in that order.
                    const RtvPt c0 = c[c.size() - 1], c1 = c[c.size() - 2];
                    if (same_way(c1, c0, b, a) && angle_difference(segment_angle(a.x, a.y, b.x, b.y),
                                                                    segment_angle(c0.x, c0.y, c1.x, c1.y)) <
                                                       angle_tol_) {
                        line.pop_front();
                        c.pop_back();
                    }
                }
                size_t to = !c.empty() && !line.empty() && c.back() == line.front() ? c.size() - 1 : c.size();
                line.insert(line.begin(), c.begin(), c.begin() + to);
            }
        }
        std::vector<RtvPt> pts(line.begin(), line.end());
        bool closed = pts.size() > 1 && pts.front() == pts.back();
        if (!closed && drop_tiny_open_) {
            // Leftovers of one or two chains with at most two segments are dropped in this mode.
            // segs counts the segments before straight ones were merged.
            if (joined <= 2 && segs <= 2) continue;
            const RtvPt h = pts.front(), t = pts.back();
            // A small gap is closed with an extra segment: ends (10,10) and (13,12) are joined,
            // (10,10) and (10,13) are not.
            if (std::abs(h.x - t.x) <= 3 && std::abs(h.y - t.y) < 3) {
                pts.push_back(h);
                closed = true;
            }
        }
        if (closed) {
            // Takes off the repeated point so that the tests below see each corner once; it is put
            // back before writing.
            pts.pop_back();
            // The point where the ring closed is a chain's end: drop it when
            // the line runs straight on through it.
            if (pts.size() > 3) {
                const RtvPt a = pts.back(), b = pts.front(), c = pts[1];
                if (same_way(a, b, b, c) &&
                    angle_difference(segment_angle(a.x, a.y, b.x, b.y), segment_angle(b.x, b.y, c.x, c.y)) < angle_tol_)
                    pts.erase(pts.begin());
            }
            // Dropping the seam can reveal a one-pixel square that had an extra point, so the test
            // runs after it.
            if (pts.size() <= 2 || is_single_pixel_outline(pts, drop_tiny_open_)) continue;
            pts.push_back(pts.front());
            write_polyline(pts, true);
            continue;
        }
        write_polyline(pts, false);
    }
    // The chains are spent; a second call would find none and add no records.
    chains_.clear();
}
