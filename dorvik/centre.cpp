// Centre-line tracing: each band is thinned to a skeleton one pixel wide
// by four erase tables, the skeleton's ends and branchings are marked as
// nodes, and its branches are followed from pixel to pixel, with vertices
// on pixel positions.
//
// A band owns the pixel rows [o, o + n) and keeps kMargin rows of the image
// on either side, so the thinning near its borders sees what lies beyond
// them.  Only the owned rows are traced: a line crossing a border ends
// there in both bands and the two chains are joined after the last band.
#include <algorithm>
#include <cstring>

#include "dorvik/rtvcore.h"

namespace {

constexpr int kMargin = 8;

// Directions 1..8: up-right, right, down-right, down, down-left, left,
// up-left, up (row and column steps).
constexpr int kRowStep[9] = {0, -1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kColStep[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};

struct EraseTable {
    bool erase[256] = {};
    EraseTable(std::initializer_list<int> idx) {
        for (int i : idx) erase[i] = true;
    }
};

const EraseTable& table(int k) {
    static const EraseTable t1{0,   3,   6,   7,   9,   10,  11,  14,  15,  18,  19,  20,  22,  23,  40,  41,
                               42,  43,  46,  47,  72,  80,  96,  104, 105, 144, 146, 147, 148, 150, 151, 192,
                               208, 212, 214, 215, 224, 232, 233, 240, 244, 246, 247, 248, 249, 252, 253};
    static const EraseTable t2{0,   3,   6,   7,   9,   10,  11,  15,  18,  20,  22,  23,  31,  40,  41,  43,
                               47,  63,  72,  73,  80,  84,  96,  104, 105, 107, 111, 112, 116, 144, 148, 150,
                               151, 159, 191, 192, 200, 201, 208, 212, 224, 232, 233, 235, 239, 240, 244};
    static const EraseTable t3{26, 42, 73, 74, 75, 79, 84, 86, 87, 106, 146, 210, 234, 242};
    static const EraseTable t4{14, 19, 27, 30, 59, 88, 112, 120, 121, 158, 200, 216, 220, 234, 242};
    switch (k) {
        case 1: return t1;
        case 2: return t2;
        case 3: return t3;
        default: return t4;
    }
}

struct Px {
    int j, x;
};

class Grid {
public:
    Grid(uint8_t* p, int stride, int rows) : p_(p), stride_(stride), rows_(rows) {}
    // Row j of the buffer, column x (0 = leftmost pixel); outside is white.
    int at(int j, int x) const {
        if (j < 0 || j >= rows_ || x < -1 || x >= (stride_ - 2) * 8) return 0;
        return (p_[size_t(j) * stride_ + 1 + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
    void clear(int j, int x) { p_[size_t(j) * stride_ + 1 + (x >> 3)] &= uint8_t(~(0x80 >> (x & 7))); }
    void set(int j, int x) { p_[size_t(j) * stride_ + 1 + (x >> 3)] |= uint8_t(0x80 >> (x & 7)); }
    uint8_t* row(int j) { return p_ + size_t(j) * stride_; }
    // The neighbourhood index of a pixel inside the blank border (rows 1 to
    // rows - 2): bit 7 up-left, 6 left, 5 down-left, 4 up, 3 down,
    // 2 up-right, 1 right, 0 down-right.
    int index(int j, int x) const {
        const uint8_t* r = p_ + size_t(j) * stride_ + 1;
        auto bit = [](const uint8_t* row, int c) { return (row[c >> 3] >> (7 - (c & 7))) & 1; };
        const uint8_t* u = r - stride_;
        const uint8_t* d = r + stride_;
        return bit(u, x - 1) << 7 | bit(r, x - 1) << 6 | bit(d, x - 1) << 5 | bit(u, x) << 4 | bit(d, x) << 3 |
               bit(u, x + 1) << 2 | bit(r, x + 1) << 1 | bit(d, x + 1);
    }
    int stride() const { return stride_; }
    int rows() const { return rows_; }

private:
    uint8_t* p_;
    int stride_, rows_;
};

template <class F>
void for_black(Grid& g, int j0, int j1, F f) {
    const int bytes = g.stride() - 2;
    for (int j = j0; j < j1; ++j) {
        const uint8_t* r = g.row(j) + 1;
        for (int b = 0; b < bytes; ++b) {
            uint8_t v = r[b];
            while (v) {
                const int p = 31 - __builtin_clz(unsigned(v));
                v &= uint8_t(~(1u << p));
                f(j, b * 8 + (7 - p));
            }
        }
    }
}

// One thinning pass with an erase table over the candidates (the black
// pixels that have a white neighbour: a pixel whose eight neighbours are
// all black is never erased).  Every candidate's index is read before any
// pixel is erased, as from a copy of the band.  The erased pixels' black
// neighbours join the candidates.  Returns the number erased.
long thin_pass(Grid& img, Grid& seen, std::vector<Px>& cand, std::vector<Px>& erase, const EraseTable& t) {
    erase.clear();
    for (const Px& c : cand)
        if (t.erase[img.index(c.j, c.x)]) erase.push_back(c);
    if (erase.empty()) return 0;
    for (const Px& e : erase) img.clear(e.j, e.x);
    size_t keep = 0;
    for (const Px& c : cand)
        if (img.at(c.j, c.x)) cand[keep++] = c;
        else seen.clear(c.j, c.x);
    cand.resize(keep);
    for (const Px& e : erase)
        for (int d = 1; d <= 8; ++d) {
            const int j = e.j + kRowStep[d], x = e.x + kColStep[d];
            if (j < 1 || j >= img.rows() - 1 || !img.at(j, x) || seen.at(j, x)) continue;
            seen.set(j, x);
            cand.push_back({j, x});
        }
    return static_cast<long>(erase.size());
}

void thin_band(Grid& img, Grid& seen, RtvProgress& progress) {
    std::memset(seen.row(0), 0, size_t(seen.stride()) * seen.rows());
    std::vector<Px> cand, erase;
    for_black(img, 1, img.rows() - 1, [&](int j, int x) {
        if (img.index(j, x) == 255) return;
        seen.set(j, x);
        cand.push_back({j, x});
    });
    for (int phase = 0; phase < 2; ++phase) {
        const int a = phase == 0 ? 1 : 3;
        int idle = 0;
        for (int k = 0; idle < 2; k ^= 1) {
            if (thin_pass(img, seen, cand, erase, table(a + k)) > 0) {
                idle = 0;
                progress.tick();
            } else {
                ++idle;
            }
        }
    }
}

class SkeletonTracer {
public:
    SkeletonTracer(Grid& img, Grid& node, int first_row, const RtvParams& prm, const RtvLimits& lim,
                   RtvOutput& out)
        : img_(img), node_(node), first_row_(first_row), prm_(prm), max_points_(std::max(lim.max_points, 2)),
          out_(out) {}

    void mark_nodes(int j0, int j1) {
        std::memset(node_.row(0), 0, size_t(node_.stride()) * node_.rows());
        for_black(img_, j0, j1, [&](int j, int x) {
            int ring[8];
            for (int d = 1; d <= 8; ++d) ring[d - 1] = img_.at(j + kRowStep[d], x + kColStep[d]);
            int changes = 0;
            for (int i = 0; i < 8; ++i) changes += ring[i] != ring[(i + 1) % 8];
            if (changes == 0)
                img_.clear(j, x);
            else if (changes == 2 || changes >= 6 || (changes == 4 && ring[1] && ring[2] && ring[3]))
                node_.set(j, x);
        });
    }

    void trace(int j0, int j1) {
        for_black(img_, j0, j1, [&](int j, int x) {
            if (!img_.at(j, x)) return;  // erased by an earlier branch
            Around a = around(j, x);
            img_.clear(j, x);
            node_.clear(j, x);
            if (a.branches.empty()) return;
            start_ = {x, j};
            open_ = false;
            for (size_t b = 0; b < a.branches.size(); ++b) follow(a.branches[b], b == 0);
            finish(false);
        });
    }

private:
    struct Around {
        std::vector<int> nodes;     // directions of neighbouring nodes
        std::vector<int> branches;  // directions of black neighbours that are not nodes
    };
    Around around(int j, int x) const {
        Around a;
        for (int d = 1; d <= 8; ++d) {
            const int jj = j + kRowStep[d], xx = x + kColStep[d];
            if (!img_.at(jj, xx)) continue;
            (node_.at(jj, xx) ? a.nodes : a.branches).push_back(d);
        }
        return a;
    }
    RtvPt image_point(RtvPt p) const { return {p.x, p.y + first_row_}; }

    static bool passed_over(int d, int nd) {
        switch (d) {
            case 2: return nd == 4 || nd == 5;
            case 3: return nd == 6 || nd == 8;
            case 4: return nd == 1 || nd == 2 || nd == 6;
            case 5: return nd == 2;
            default: return true;
        }
    }

    void follow(int d, bool first_branch) {
        first_point_ = true;
        first_branch_ = first_branch;
        RtvPt cur = start_;
        if (first_branch || !open_) prime(start_);
        bool first_step = true;
        bool ended = false;
        RtvPt last = cur;
        while (!ended) {
            const RtvPt run_start = cur;
            RtvPt mid = cur;
            int k = 0;
            while (k < prm_.run_length && !ended) {
                cur = {cur.x + kColStep[d], cur.y + kRowStep[d]};
                ++k;
                if (k == prm_.mid_run) mid = cur;
                Around a = around(cur.y, cur.x);
                int node_dir = 0;
                for (int nd : a.nodes)
                    if (!first_step || !passed_over(d, nd)) {
                        node_dir = nd;
                        break;
                    }
                first_step = false;
                if (node_dir) {
                    img_.clear(cur.y, cur.x);
                    node_.clear(cur.y, cur.x);
                    last = {cur.x + kColStep[node_dir], cur.y + kRowStep[node_dir]};
                    ended = true;
                } else if (a.branches.empty()) {
                    img_.clear(cur.y, cur.x);
                    last = cur;
                    ended = true;
                } else {
                    img_.clear(cur.y, cur.x);
                    int best = a.branches[0];
                    for (int nb : a.branches)
                        if (std::abs(nb - d) < std::abs(best - d)) best = nb;
                    d = best;
                }
            }
            if (k == prm_.run_length && !ended) {
                const bool bend = (mid.x < std::min(run_start.x, cur.x) || mid.x > std::max(run_start.x, cur.x)) ||
                                  (mid.y < std::min(run_start.y, cur.y) || mid.y > std::max(run_start.y, cur.y));
                if (bend) {
                    run_point(run_start, true);
                    store(mid);
                    store(cur);
                } else if (prm_.line_mode != 1 || !have_prev_ ||
                           !rtv_collinear(prev_, run_start, cur, prm_.line_tol, prm_.line_tol2)) {
                    run_point(run_start, true);
                } else {
                    run_point(run_start, false);
                }
            } else {
                // A run cut short by the branch's end.
                run_point(run_start, prm_.line_mode != 1 || !have_prev_ ||
                                         !rtv_collinear(prev_, run_start, last, prm_.line_tol, prm_.line_tol2));
            }
        }
        store(last);
    }

    // The start of a run: the branch's own start pixel is the polyline's
    // start, not a point of the branch.
    void run_point(RtvPt p, bool keep) {
        if (p == start_ || !keep) return;
        store(p);
    }

    void store(RtvPt p) {
        if (first_point_) {
            first_point_ = false;
            if (first_branch_ || !open_) {
                begin(p);
                return;
            }
            if (p == pts_.back() && began_at_start_) {
                pts_.push_back(start_);
                finish(true);
                return;
            }
            finish(false);
            begin(p);
            return;
        }
        if (!open_) {
            pts_.assign({start_});
            open_ = true;
            began_at_start_ = true;
        }
        if (p == pts_.back()) return;
        if (static_cast<int>(pts_.size()) >= max_points_) {
            const RtvPt last = pts_.back();
            finish(false);
            pts_.assign({last});
            open_ = true;
            began_at_start_ = false;
        }
        pts_.push_back(p);
        prev_ = p;
        have_prev_ = true;
    }

    void begin(RtvPt p) {
        pts_.assign({start_});
        open_ = true;
        began_at_start_ = true;
        if (!(p == start_)) pts_.push_back(p);
        prev_ = p;
        have_prev_ = true;
    }

    // Before a branch's first point the polyline's last point is where the
    // collinearity of its runs is measured from.
    void prime(RtvPt p) {
        prev_ = p;
        have_prev_ = true;
    }

    void finish(bool closed) {
        if (!open_) return;
        open_ = false;
        have_prev_ = false;
        std::vector<RtvPt> pts;
        pts.reserve(pts_.size());
        for (const RtvPt& p : pts_) pts.push_back(image_point(p));
        pts_.clear();
        if (closed) {
            if (pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
            out_.closed(pts);
        } else if (pts.size() >= 2) {
            out_.open(std::move(pts));
        }
    }

    Grid& img_;
    Grid& node_;
    int first_row_;
    const RtvParams& prm_;
    int max_points_;
    RtvOutput& out_;
    RtvPt start_;
    std::vector<RtvPt> pts_;
    bool open_ = false;
    bool began_at_start_ = false;
    bool first_point_ = true;
    bool first_branch_ = true;
    RtvPt prev_;
    bool have_prev_ = false;
};

}  // namespace

bool rtv_trace_centre_lines(RtvImage& img, const RtvParams& prm, const RtvLimits& lim, RtvOutput& out,
                            RtvSteps& steps, RtvProgress& progress) {
    const size_t stride = static_cast<size_t>(img.stride());
    const int height = img.height();
    const int pad = 2 * kMargin + 2;
    // Three buffers of a band: the image rows as read, the thinned band and
    // the node marks (also the copy a thinning pass reads).
    const size_t want = stride * (static_cast<size_t>(height) + pad);
    const size_t s = std::min(lim.band_bytes, want);
    const int rows = static_cast<int>(s / stride);
    const int n = rows - pad;
    if (n < 1) return false;
    std::vector<uint8_t> raw(size_t(rows) * stride, 0), work(raw.size(), 0), node(raw.size(), 0);
    Grid g_work(work.data(), static_cast<int>(stride), rows);
    Grid g_node(node.data(), static_cast<int>(stride), rows);

    // Buffer row j holds image row o - kMargin - 1 + j; rows 0 and rows - 1
    // stay blank.
    auto read_rows = [&](int j0, int o) {
        for (int j = j0; j < rows - 1; ++j) {
            const int r = o - kMargin - 1 + j;
            uint8_t* dst = raw.data() + size_t(j) * stride;
            if (r < 0) {
                std::memset(dst, 0, stride);
                continue;
            }
            if (r < height) steps.add(1);
            img.read_row(dst);
        }
        std::memset(raw.data() + size_t(rows - 1) * stride, 0, stride);
    };
    read_rows(0, 0);
    for (int o = 0;;) {
        std::memcpy(work.data(), raw.data(), raw.size());
        std::memset(work.data(), 0, stride);
        thin_band(g_work, g_node, progress);
        // Only the owned rows are traced.
        const int j0 = kMargin + 1, j1 = kMargin + 1 + n;
        std::memset(work.data(), 0, size_t(j0) * stride);
        std::memset(work.data() + size_t(j1) * stride, 0, size_t(rows - j1) * stride);
        SkeletonTracer t(g_work, g_node, o - kMargin - 1, prm, lim, out);
        t.mark_nodes(j0, j1);
        t.trace(j0, j1);
        steps.add(std::min(n, std::max(0, height - o)));
        progress.tick();
        if (o + n >= height) break;
        // The next band starts with the last rows of this one, as read.
        const int keep = pad - 1;  // rows o + n - kMargin - 1 .. o + n + kMargin - 1
        std::memmove(raw.data(), raw.data() + size_t(rows - 1 - keep) * stride, size_t(keep) * stride);
        o += n;
        read_rows(keep, o);
        if (img.data_ended()) {
            bool blank = true;
            for (uint8_t b : raw) blank = blank && b == 0;
            if (blank) break;
        }
    }
    steps.add(2L * height);
    return true;
}
