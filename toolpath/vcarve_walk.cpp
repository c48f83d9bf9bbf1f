#include "toolpath/vcarve_walk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "core/geom.h"
#include "core/tancentres.h"

namespace vc {

namespace {

double dot(DPT a, DPT b) { return a.x * b.x + a.y * b.y; }
double cross(DPT a, DPT b) { return a.x * b.y - a.y * b.x; }
DPT sub(DPT a, DPT b) { return DPT{a.x - b.x, a.y - b.y}; }
DPT add(DPT a, DPT b) { return DPT{a.x + b.x, a.y + b.y}; }
DPT scale(DPT a, double t) { return DPT{a.x * t, a.y * t}; }
DPT unit(DPT a) {
    const double l = std::hypot(a.x, a.y);
    return l > 0 ? DPT{a.x / l, a.y / l} : DPT{1, 0};
}
DPT perp(DPT a) { return DPT{-a.y, a.x}; }   // left normal
DPT rot_cw(DPT a) { return DPT{a.y, -a.x}; }  // right normal

// Clockwise angle from a to b in [0, 2 pi).
double cw_angle(DPT a, DPT b) {
    double t = std::atan2(cross(b, a), dot(a, b));
    if (t < 0) t += 2 * GEOM_PI;
    return t;
}

enum NodeKind { NK_VERTEX, NK_CAP, NK_CORNER };

struct Node {
    DPT c;
    double r;
    int kind;
    int corner = -1;         // the segment whose start corner this is (NK_CORNER)
    std::vector<int> edges;  // incident edges
    std::vector<DPT> dirs;   // direction in which each leaves the node
};

enum EdgeKind { EK_MEDIAL, EK_FLAT };

struct Edge {
    int n0, n1;
    int kind;
    int x, y;  // the two sites of a medial edge; x the site of a flat edge
    bool used = false;
};

struct Event {
    DPT c;
    double r;
    double param;
    int kind;  // NK_*
    int corner;
    int third;
    bool ok = false;
};

struct Pending {
    int node;
    int kind;
    int x, y;
    DPT dir;
};

struct Touch {
    int site;
    DPT foot;
    double angle;
};

// The tracer's tables, kept from one region to the next and emptied
// between them rather than given back: a carving run traces one region per
// contour, and taking every table and every node's lists afresh from the
// heap for each made the time of a long run on a heap the program had not
// used yet grow faster than its size.
struct Tables {
    std::vector<Node> nodes;  // the nodes of the region being traced come first
    std::vector<Edge> edges;
    std::vector<Pending> queue;
    std::unordered_map<int64_t, std::vector<int>> grid;
    std::vector<unsigned> stamp;
    std::vector<int> cand, segs;
    std::vector<Touch> touches;
    std::vector<double> gangle;
};

Tables& tables() {
    static Tables t;
    return t;
}

// The nodes of the region: slots of the kept table, each keeping the room
// of its lists for the next region.
class NodeList {
public:
    explicit NodeList(std::vector<Node>& slots) : slots_(slots) {}
    void push(DPT c, double r, int kind, int corner) {
        if (n_ == slots_.size()) slots_.emplace_back();
        Node& k = slots_[n_++];
        k.c = c;
        k.r = r;
        k.kind = kind;
        k.corner = corner;
        k.edges.clear();
        k.dirs.clear();
    }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    Node& operator[](size_t i) { return slots_[i]; }
    const Node& operator[](size_t i) const { return slots_[i]; }

private:
    std::vector<Node>& slots_;
    size_t n_ = 0;
};

class Tracer {
public:
    Tracer(Region& rg, const SegIndex& ix, VcReport* rep, Tables& tb)
        : rg_(rg), ix_(ix), rep_(rep), nodes_(tb.nodes), edges_(tb.edges), queue_(tb.queue), grid_(tb.grid),
          stamp_(tb.stamp), cand_(tb.cand), segs_(tb.segs), touches_(tb.touches), gangle_(tb.gangle) {
        edges_.clear();
        queue_.clear();
        grid_.clear();
        cand_.clear();
        segs_.clear();
        stamp_.assign(2 * rg.S(), 0);
    }

    int run(std::vector<LiftPath>* out);

private:
    Region& rg_;
    const SegIndex& ix_;
    VcReport* rep_;
    NodeList nodes_;
    std::vector<Edge>& edges_;
    std::vector<Pending>& queue_;
    std::unordered_map<int64_t, std::vector<int>>& grid_;
    std::vector<unsigned>& stamp_;
    unsigned tick_ = 0;
    std::vector<int>& cand_;
    std::vector<int>& segs_;
    std::vector<Touch>& touches_;
    std::vector<double>& gangle_;
    int steps_ = 0;
    int limit_ = 0;
    bool stopped_ = false;

    // --- nodes and edges
    int64_t cell_key(long ix, long iy) const { return (static_cast<int64_t>(ix) << 32) ^ (iy & 0xffffffff); }
    int find_node(DPT c) const;
    int add_node(DPT c, double r, int kind, int corner);
    void out_edges(int n);
    bool reached_back(int n, DPT d, int from, int kind) const;
    bool travelled(const Pending& p) const;
    int add_edge(int n0, int n1, int kind, int x, int y, DPT d0, DPT d1);
    DPT arrival_dir(const Edge& e, int at) const;
    DPT flat_dir(int site, DPT c) const;
    bool member_ok(int site, DPT foot, DPT c, double r, DPT g) const;
    // True when the point site is an end corner of the segment site: the two
    // have no bisector of their own.
    bool own_corner(int point, int s) const {
        if (!rg_.is_point(point) || rg_.is_point(s)) return false;
        const int k = rg_.seg_of(point);
        return k == s || k == rg_.next(s);
    }

    // --- searches
    void add_cand(int site);
    void neighbour_cands(int site);
    bool medial_axis(int x, int y, DPT* D) const;
    Event next_medial(int w, int x, int y, DPT g);
    Event next_flat(int w, int site);
    void process(const Pending& p);
    bool step();

    // --- paths
    friend class PathWriter;
};

int Tracer::find_node(DPT c) const {
    const double cs = 1e-4;
    const long ix = static_cast<long>(std::floor(c.x / cs)), iy = static_cast<long>(std::floor(c.y / cs));
    for (long dx = -1; dx <= 1; ++dx)
        for (long dy = -1; dy <= 1; ++dy) {
            auto it = grid_.find(cell_key(ix + dx, iy + dy));
            if (it == grid_.end()) continue;
            for (int n : it->second)
                if (pt_dist(nodes_[n].c, c) <= 1e-6) return n;
        }
    return -1;
}

int Tracer::add_node(DPT c, double r, int kind, int corner) {
    nodes_.push(c, r, kind, corner);
    const int id = static_cast<int>(nodes_.size()) - 1;
    const double cs = 1e-4;
    grid_[cell_key(static_cast<long>(std::floor(c.x / cs)), static_cast<long>(std::floor(c.y / cs)))].push_back(id);
    return id;
}

// True when a branch at k leaves or arrives in direction d and is not
// another branch: any but a flat one is; a flat one is where other(edge)
// says it is not another.  Flat runs along different sites may meet a node
// in one direction (a bottom's run tangent to the run of the bottom it
// touches), and are branches of their own.
template <class Other>
bool dir_taken(const Node& k, const std::vector<Edge>& edges, DPT d, int kind, Other other) {
    for (size_t i = 0; i < k.dirs.size(); ++i) {
        if (!(std::fabs(k.dirs[i].x - d.x) <= 1e-5 && std::fabs(k.dirs[i].y - d.y) <= 1e-5)) continue;
        const int e = k.edges[i];
        if (e < 0 || kind != EK_FLAT) return true;
        const Edge& g = edges[static_cast<size_t>(e)];
        if (g.kind != EK_FLAT || !other(g)) return true;
    }
    return false;
}

// True when the pending branch leaves its node where a branch already
// travelled leaves or arrives: a flat one, where that is a flat run along
// the same site.
bool Tracer::travelled(const Pending& p) const {
    return dir_taken(nodes_[p.node], edges_, p.dir, p.kind, [&](const Edge& g) { return g.x != p.x; });
}

// True when a branch of the kind arriving at n in direction d from the
// node from was already travelled from n's side: a flat one, where that
// flat run links the same two nodes.  Where two flat bottoms meet on one
// line (walls twice the maximum radius apart), one bottom's run ends at
// the node another's run leaves along that line, a branch of its own.
bool Tracer::reached_back(int n, DPT d, int from, int kind) const {
    return dir_taken(nodes_[n], edges_, d, kind, [&](const Edge& g) { return g.n0 != from && g.n1 != from; });
}

int Tracer::add_edge(int n0, int n1, int kind, int x, int y, DPT d0, DPT d1) {
    Edge e;
    e.n0 = n0;
    e.n1 = n1;
    e.kind = kind;
    e.x = x;
    e.y = y;
    edges_.push_back(e);
    const int id = static_cast<int>(edges_.size()) - 1;
    nodes_[n0].edges.push_back(id);
    nodes_[n0].dirs.push_back(d0);
    nodes_[n1].edges.push_back(id);
    nodes_[n1].dirs.push_back(d1);
    return id;
}

// The direction in which a flat run along the site leaves c, with the flat
// bottom on its left.
DPT Tracer::flat_dir(int site, DPT c) const {
    if (!rg_.is_point(site)) return rg_.seg[site].u;
    return rot_cw(unit(sub(c, rg_.corner(rg_.seg_of(site)))));
}

bool Tracer::member_ok(int site, DPT foot, DPT c, double r, DPT g) const {
    const double tol = 1e-9 * (1 + r);
    if (rg_.is_point(site)) {
        const int so = rg_.seg_of(site), si = rg_.prev(so);
        const DPT v = sub(c, rg_.corner(so));
        const double cin = dot(v, rg_.seg[si].u), cout = dot(v, rg_.seg[so].u);
        return (cin > tol || dot(g, rg_.seg[si].u) >= 0) && (cout < -tol || dot(g, rg_.seg[so].u) <= 0);
    }
    // A segment touched at an end only where the centre stands on the end's
    // normal and moves in over the segment.
    (void)foot;
    const Seg& s = rg_.seg[site];
    const double t = dot(sub(c, s.a), s.u);
    const double band = 1e-7 * (1 + r);
    if (t < -band || t > s.len + band) return false;
    if (t <= band) return dot(g, s.u) > 1e-12;
    if (t >= s.len - band) return dot(g, s.u) < -1e-12;
    return true;
}

// Queues the branches leaving a node: between each two neighbouring touch
// points of its circle a bisector leaves into the gap; on the maximum
// radius only those going down, and the flat runs along the sites touched.
void Tracer::out_edges(int n) {
    const Node& nd = nodes_[n];
    if (nd.kind == NK_CORNER) return;
    segs_.clear();
    ix_.within(nd.c, nd.r + 1e-6, &segs_);
    std::vector<Touch>& t = touches_;
    t.clear();
    ++tick_;
    auto push = [&](int site, DPT f) {
        if (stamp_[site] == tick_) return;
        stamp_[site] = tick_;
        t.push_back(Touch{site, f, std::atan2(f.y - nd.c.y, f.x - nd.c.x)});
    };
    for (int s : segs_) {
        DPT f;
        rg_.dist(s, nd.c, &f);
        push(s, f);
        const double at = dot(sub(f, rg_.seg[s].a), rg_.seg[s].u);
        if (at <= 1e-9 && rg_.cls(s) == CORNER_CONCAVE) push(rg_.S() + s, rg_.seg[s].a);
        const int nx = rg_.next(s);
        if (at >= rg_.seg[s].len - 1e-9 && rg_.cls(nx) == CORNER_CONCAVE) push(rg_.S() + nx, rg_.seg[nx].a);
    }
    if (rep_ && nd.kind == NK_VERTEX) {
        rep_->vertex.push_back(nd.c);
        rep_->vertex_r.push_back(nd.r);
        std::vector<int> sites;
        for (const Touch& k : t) sites.push_back(rg_.is_point(k.site) ? -(rg_.seg_of(k.site) + 1) : k.site);
        rep_->vertex_sites.push_back(sites);
    }
    std::sort(t.begin(), t.end(), [](const Touch& a, const Touch& b) { return a.angle < b.angle; });
    // Groups of touches at one foot point.
    std::vector<std::vector<int>> groups;
    std::vector<double>& gangle = gangle_;
    gangle.clear();
    for (int i = 0; i < static_cast<int>(t.size()); ++i) {
        if (!groups.empty() && pt_dist(t[groups.back().front()].foot, t[i].foot) <= 1e-7 * (1 + nd.r)) {
            groups.back().push_back(i);
            continue;
        }
        groups.push_back({i});
        gangle.push_back(t[i].angle);
    }
    if (groups.size() > 1 && pt_dist(t[groups.front().front()].foot, t[groups.back().front()].foot) <= 1e-7 * (1 + nd.r)) {
        for (int i : groups.back()) groups.front().push_back(i);
        groups.pop_back();
        gangle.pop_back();
    }
    const int G = static_cast<int>(groups.size());
    const bool cap = nd.kind == NK_CAP;
    if (G >= 2) {
        for (int i = 0; i < G; ++i) {
            const int j = (i + 1) % G;
            double gap = gangle[j] - gangle[i];
            if (gap <= 0) gap += 2 * GEOM_PI;
            if (gap < 1e-9) continue;
            if (cap && gap >= GEOM_PI - 1e-7) continue;
            const double mid = gangle[i] + gap / 2;
            const DPT g{std::cos(mid), std::sin(mid)};
            auto member = [&](const std::vector<int>& grp) {
                int pick = -1;
                for (int k : grp)
                    if (member_ok(t[k].site, t[k].foot, nd.c, nd.r, g) &&
                        (pick < 0 || (rg_.is_point(t[pick].site) && !rg_.is_point(t[k].site))))
                        pick = k;
                return pick < 0 ? -1 : t[pick].site;
            };
            const int a = member(groups[i]), b = member(groups[j]);
            if (a < 0 || b < 0 || a == b || own_corner(a, b) || own_corner(b, a)) continue;
            queue_.push_back(Pending{n, EK_MEDIAL, a, b, g});
        }
    }
    if (!cap) return;
    for (const Touch& k : t) {
        const DPT d = flat_dir(k.site, nd.c);
        bool ok = true;
        if (rg_.is_point(k.site)) {
            const int so = rg_.seg_of(k.site);
            ok = dot(sub(nd.c, rg_.corner(so)), rg_.seg[so].u) < -1e-9 * (1 + nd.r);
        } else {
            const Seg& s = rg_.seg[k.site];
            const double at = dot(sub(k.foot, s.a), s.u);
            ok = at < s.len - 1e-9 && std::fabs(dot(sub(nd.c, s.a), s.n) - nd.r) <= 1e-6;
        }
        for (const Touch& o : t)
            if (ok && o.site != k.site && dot(sub(nd.c, o.foot), d) < -1e-9 * (1 + nd.r)) ok = false;
        if (ok) queue_.push_back(Pending{n, EK_FLAT, k.site, -1, d});
    }
}

void Tracer::add_cand(int site) {
    if (stamp_[site] == tick_) return;
    stamp_[site] = tick_;
    cand_.push_back(site);
}

// A site, its neighbouring segments and their concave corners.
void Tracer::neighbour_cands(int site) {
    int s = rg_.seg_of(site);
    for (int k = 0; k < 2; ++k) s = rg_.prev(s);
    for (int k = 0; k < 5; ++k) {
        add_cand(s);
        if (rg_.cls(s) == CORNER_CONCAVE) add_cand(rg_.S() + s);
        s = rg_.next(s);
    }
}

// The direction along which the bisector of two sites is measured: the
// bisector itself where it is straight, the segment for a parabola.
bool Tracer::medial_axis(int x, int y, DPT* D) const {
    const bool px = rg_.is_point(x), py = rg_.is_point(y);
    if (!px && !py) {
        const DPT d = sub(rg_.seg[x].n, rg_.seg[y].n);
        if (std::hypot(d.x, d.y) < 1e-9) return false;
        *D = unit(perp(d));
    } else if (px && py) {
        const DPT d = sub(rg_.corner(rg_.seg_of(y)), rg_.corner(rg_.seg_of(x)));
        if (std::hypot(d.x, d.y) < 1e-12) return false;
        *D = unit(perp(d));
    } else {
        *D = rg_.seg[px ? y : x].u;
    }
    return true;
}

Event Tracer::next_medial(int w, int x, int y, DPT g) {
    Event best;
    DPT D;
    if (!medial_axis(x, y, &D)) return best;
    const double gd = dot(g, D);
    if (std::fabs(gd) < 1e-12) return best;
    const double sg = gd > 0 ? 1.0 : -1.0;
    const DPT W = nodes_[w].c;
    const double rw = nodes_[w].r;
    const double p0 = dot(D, W);
    auto consider = [&](DPT c, double r, int kind, int corner, int third) {
        const double p = dot(D, c);
        if (!(sg * (p - p0) > 1e-10) || pt_dist(c, W) <= 1e-7) return;
        if (best.ok && !(sg * (p - best.param) < 0)) return;
        best = Event{c, r, p, kind, corner, third, true};
    };
    // The maximum radius and the shared corner.
    DPT caps[TAN_MAX_CENTRES];
    const int nc = radius_points(rg_, x, y, rg_.R, caps);
    for (int i = 0; i < nc; ++i) consider(caps[i], rg_.R, NK_CAP, -1, -1);
    if (!rg_.is_point(x) && !rg_.is_point(y)) {
        int k = -1;
        if (y == rg_.next(x)) k = y;
        if (x == rg_.next(y)) k = x;
        if (k >= 0 && rg_.cls(k) != CORNER_CONCAVE) consider(rg_.corner(k), 0, NK_CORNER, k, -1);
    }
    Circ circ[8];
    auto try_cands = [&](size_t from) {
        for (size_t i = from; i < cand_.size(); ++i) {
            const int c = cand_[i];
            if (c == x || c == y) continue;
            const int n = tangent_circles(rg_, x, y, c, circ);
            for (int k = 0; k < n; ++k) consider(circ[k].c, circ[k].r, NK_VERTEX, -1, c);
        }
    };
    // The neighbours first: they bound the search box of the rest.
    ++tick_;
    cand_.clear();
    neighbour_cands(x);
    neighbour_cands(y);
    try_cands(0);
    double box[4];
    if (best.ok) {
        box[0] = std::min(W.x - rw, best.c.x - best.r) - 1e-6;
        box[1] = std::min(W.y - rw, best.c.y - best.r) - 1e-6;
        box[2] = std::max(W.x + rw, best.c.x + best.r) + 1e-6;
        box[3] = std::max(W.y + rw, best.c.y + best.r) + 1e-6;
    } else {
        for (int i = 0; i < 4; ++i) box[i] = rg_.box[i] + (i < 2 ? -1 : 1);
    }
    segs_.clear();
    ix_.in_box(box, &segs_);
    const size_t from = cand_.size();
    for (int s : segs_) {
        add_cand(s);
        if (rg_.cls(s) == CORNER_CONCAVE) add_cand(rg_.S() + s);
        const int nx = rg_.next(s);
        if (rg_.cls(nx) == CORNER_CONCAVE) add_cand(rg_.S() + nx);
    }
    try_cands(from);
    // A circle still crossed by a segment: that segment's circles come
    // earlier.
    for (int round = 0; round < 8 && best.ok && best.kind != NK_CORNER; ++round) {
        const int skip[3] = {x, y, best.third};
        const int b = circle_blocker(rg_, ix_, Circ{best.c, best.r}, skip, best.third >= 0 ? 3 : 2);
        if (b < 0) break;
        const size_t at = cand_.size();
        add_cand(b);
        if (rg_.cls(b) == CORNER_CONCAVE) add_cand(rg_.S() + b);
        if (rg_.cls(rg_.next(b)) == CORNER_CONCAVE) add_cand(rg_.S() + rg_.next(b));
        if (at == cand_.size()) break;
        try_cands(at);
    }
    return best;
}

Event Tracer::next_flat(int w, int site) {
    Event best;
    const DPT W = nodes_[w].c;
    const double R = rg_.R;
    double box[4];
    double p0, pend;
    DPT end;
    int end_site_next = -1;
    if (rg_.is_point(site)) {
        const int so = rg_.seg_of(site);
        const DPT p = rg_.corner(so);
        const DPT v0 = sub(W, p);
        p0 = 0;
        pend = cw_angle(v0, rg_.seg[so].n);
        end = add(p, scale(rg_.seg[so].n, R));
        box[0] = p.x - 2 * R;
        box[1] = p.y - 2 * R;
        box[2] = p.x + 2 * R;
        box[3] = p.y + 2 * R;
        auto param = [&](DPT c) { return cw_angle(v0, sub(c, p)); };
        DPT pts[TAN_MAX_CENTRES];
        ++tick_;
        cand_.clear();
        segs_.clear();
        ix_.in_box(box, &segs_);
        for (int s : segs_) {
            add_cand(s);
            if (rg_.cls(s) == CORNER_CONCAVE) add_cand(rg_.S() + s);
        }
        for (int c : cand_) {
            if (c == site) continue;
            const int n = radius_points(rg_, site, c, R, pts);
            for (int k = 0; k < n; ++k) {
                const double t = param(pts[k]);
                if (t <= 1e-9 || t > pend + 1e-9 || pt_dist(pts[k], W) <= 1e-7) continue;
                if (best.ok && t >= best.param) continue;
                best = Event{pts[k], R, t, NK_CAP, -1, c, true};
            }
        }
        if (!best.ok || best.param > pend) best = Event{end, R, pend, NK_CAP, -1, so, true};
        return best;
    }
    const Seg& s = rg_.seg[site];
    p0 = dot(sub(W, s.a), s.u);
    pend = s.len;
    end = add(s.b, scale(s.n, R));
    end_site_next = rg_.next(site);
    box[0] = std::min(W.x, end.x) - R - 1e-6;
    box[1] = std::min(W.y, end.y) - R - 1e-6;
    box[2] = std::max(W.x, end.x) + R + 1e-6;
    box[3] = std::max(W.y, end.y) + R + 1e-6;
    DPT pts[TAN_MAX_CENTRES];
    ++tick_;
    cand_.clear();
    segs_.clear();
    ix_.in_box(box, &segs_);
    for (int q : segs_) {
        add_cand(q);
        if (rg_.cls(q) == CORNER_CONCAVE) add_cand(rg_.S() + q);
        if (rg_.cls(rg_.next(q)) == CORNER_CONCAVE) add_cand(rg_.S() + rg_.next(q));
    }
    for (int c : cand_) {
        if (c == site) continue;
        const int n = radius_points(rg_, site, c, R, pts);
        for (int k = 0; k < n; ++k) {
            const double t = dot(sub(pts[k], s.a), s.u);
            if (t <= p0 + 1e-9 || pt_dist(pts[k], W) <= 1e-7) continue;
            if (best.ok && t >= best.param) continue;
            best = Event{pts[k], R, t, NK_CAP, -1, c, true};
        }
    }
    if (!best.ok) best = Event{end, R, pend, NK_CAP, -1, rg_.S() + end_site_next, true};
    return best;
}

DPT Tracer::arrival_dir(const Edge& e, int at) const {
    const int from = e.n0 == at ? e.n1 : e.n0;
    const DPT A = nodes_[at].c, B = nodes_[from].c;
    if (e.kind == EK_FLAT) {
        // Back along the run.
        const DPT d = flat_dir(e.x, A);
        return DPT{-d.x, -d.y};
    }
    const bool parabola = rg_.is_point(e.x) != rg_.is_point(e.y);
    if (!parabola || nodes_[at].r < 1e-9) return unit(sub(B, A));
    DPT fx, fy;
    rg_.dist(e.x, A, &fx);
    rg_.dist(e.y, A, &fy);
    DPT d = unit(perp(sub(fy, fx)));
    if (dot(d, sub(B, A)) < 0) d = DPT{-d.x, -d.y};
    return d;
}

bool Tracer::step() {
    ++steps_;
    if (steps_ % 256 == 0 && lift_esc_poll && lift_esc_poll()) {
        stopped_ = true;
        return false;
    }
    return steps_ < limit_;
}

void Tracer::process(const Pending& p) {
    if (travelled(p)) return;
    if (!step()) return;
    Event ev = p.kind == EK_MEDIAL ? next_medial(p.node, p.x, p.y, p.dir) : next_flat(p.node, p.x);
    if (!ev.ok) return;
    int n = find_node(ev.c);
    const bool fresh = n < 0;
    if (fresh) n = add_node(ev.c, ev.r, ev.kind, ev.corner);
    if (n == p.node) return;
    Edge tmp;
    tmp.n0 = p.node;
    tmp.n1 = n;
    tmp.kind = p.kind;
    tmp.x = p.x;
    tmp.y = p.y;
    const DPT d1 = arrival_dir(tmp, n);
    if (!fresh && reached_back(n, d1, p.node, p.kind)) {
        // Reached from its other end already: only the departure is new.
        nodes_[p.node].dirs.push_back(p.dir);
        nodes_[p.node].edges.push_back(-1);
        return;
    }
    add_edge(p.node, n, p.kind, p.x, p.y, p.dir, d1);
    if (fresh) out_edges(n);
}

// --- paths -----------------------------------------------------------------------------

class PathWriter {
public:
    PathWriter(Tracer& t, std::vector<LiftPath>* out) : t_(t), rg_(t.rg_), out_(out) {}
    void run();
    // Every branch still unused, from the nodes that are no corner.
    void write_unreached();

private:
    Tracer& t_;
    Region& rg_;
    std::vector<LiftPath>* out_;
    LiftPath cur_;
    bool open_ = false;
    DPT3 pos_{};
    double z_flat_ = 0;

    double z_of(double r) const { return depth_of_radius(r); }
    DPT3 at(int n) const { return DPT3{t_.nodes_[n].c.x, t_.nodes_[n].c.y, z_of(t_.nodes_[n].r)}; }
    void begin(DPT3 p) {
        finish();
        cur_ = LiftPath{};
        open_ = true;
        pos_ = p;
    }
    void finish() {
        if (open_ && !cur_.pieces.empty()) out_->push_back(std::move(cur_));
        cur_ = LiftPath{};
        open_ = false;
    }
    void line_to(DPT3 p, bool flat);
    void arc_to(int dir, DPT3 p, DPT c);
    bool is_leaf(int e) const {
        const Edge& g = t_.edges_[e];
        return t_.nodes_[g.n0].kind == NK_CORNER || t_.nodes_[g.n1].kind == NK_CORNER;
    }
    int other(int e, int n) const { return t_.edges_[e].n0 == n ? t_.edges_[e].n1 : t_.edges_[e].n0; }
    void lifts_at(int n);
    void lift(int n, int corner_node);
    void travel(int e, int from);
    int next_edge(int n) const;
    template <class Eval>
    void sample(double t0, double t1, int n, DPT P, const Seg* L, Eval eval);
    // True when the tool's circle at the maximum radius stays clear of the
    // walls all along the two lines a -> m -> b round the inner corner at
    // the start of segment so (its own two segments lie R off those lines).
    bool corner_lines_free(int so, DPT a, DPT m, DPT b) const {
        const int skip[2] = {so, rg_.prev(so)};
        for (const DPT* q : {&a, &b}) {
            const double len = pt_dist(*q, m);
            const int n = std::max(1, static_cast<int>(std::ceil(64 * len / rg_.R)));
            const double h = len / n;
            // Between samples h apart the distance to a wall drops by at
            // most h / 2 below the nearer sample's.
            for (int i = 0; i <= n; ++i) {
                const DPT x{q->x + (m.x - q->x) * i / n, q->y + (m.y - q->y) * i / n};
                if (t_.ix_.nearest_below(x, rg_.R - 1e-6 + h / 2, skip, 2, nullptr) >= 0) return false;
            }
        }
        return true;
    }
};

void PathWriter::line_to(DPT3 p, bool flat) {
    if (std::fabs(p.x - pos_.x) <= 1e-6 && std::fabs(p.y - pos_.y) <= 1e-6 && std::fabs(p.z - pos_.z) <= 1e-6) return;
    if (flat && !cur_.pieces.empty()) {
        LiftPiece& last = cur_.pieces.back();
        if (last.kind == 1 && last.flat) {
            const DPT u{last.b.x - last.a.x, last.b.y - last.a.y}, v{p.x - last.b.x, p.y - last.b.y};
            const double lu = std::hypot(u.x, u.y), lv = std::hypot(v.x, v.y);
            if (std::fabs(cross(u, v)) <= 1e-9 * lu * lv && dot(u, v) > 0) {
                last.b = p;
                pos_ = p;
                return;
            }
        }
    }
    cur_.pieces.push_back(LiftPiece{1, pos_, p, DPT{0, 0}, flat});
    pos_ = p;
}

void PathWriter::arc_to(int dir, DPT3 p, DPT c) {
    if (std::fabs(p.x - pos_.x) <= 1e-4 && std::fabs(p.y - pos_.y) <= 1e-4 && std::fabs(p.z - pos_.z) <= 1e-4) {
        line_to(p, true);
        return;
    }
    cur_.pieces.push_back(LiftPiece{dir, pos_, p, c, true});
    pos_ = p;
}

void PathWriter::lift(int n, int corner_node) {
    const Node& k = t_.nodes_[corner_node];
    const int s = k.corner;
    if (!lift_corners_on || s < 0 || (rg_.state[s] & ES_LIFTED)) return;
    const DPT3 from = at(n);
    DPT3 apex{k.c.x, k.c.y, z_work_plane};
    if (lift_overcut_on && std::fabs(z_work_plane - from.z) > 1e-6) {
        const double f = (z_work_plane + lift_overcut_height - from.z) / (z_work_plane - from.z);
        apex = DPT3{from.x + f * (k.c.x - from.x), from.y + f * (k.c.y - from.y), z_work_plane + lift_overcut_height};
    }
    line_to(apex, false);
    line_to(from, false);
    rg_.state[s] |= ES_LIFTED;
    if (t_.rep_) t_.rep_->lifted.push_back(k.c);
}

// Corner lifts into the sharp corners around a node; branches into other
// convex corners are not cut.
void PathWriter::lifts_at(int n) {
    for (int e : t_.nodes_[n].edges) {
        if (e < 0 || t_.edges_[e].used || !is_leaf(e)) continue;
        t_.edges_[e].used = true;
        const int k = other(e, n);
        if (t_.nodes_[k].kind != NK_CORNER) continue;
        if (rg_.cls(t_.nodes_[k].corner) == CORNER_SHARP) lift(n, k);
    }
}

int PathWriter::next_edge(int n) const {
    for (int e : t_.nodes_[n].edges)
        if (e >= 0 && !t_.edges_[e].used && !is_leaf(e)) return e;
    return -1;
}

// Cuts an edge from one of its nodes to the other.
void PathWriter::travel(int e, int from) {
    const Edge& g = t_.edges_[e];
    const int to = other(e, from);
    const Node& A = t_.nodes_[from];
    const Node& B = t_.nodes_[to];
    if (g.kind == EK_FLAT) {
        const DPT3 end{B.c.x, B.c.y, z_flat_};
        if (!rg_.is_point(g.x)) {
            line_to(end, true);
            return;
        }
        const DPT P = rg_.corner(rg_.seg_of(g.x));
        // The canonical run is clockwise about the corner.
        const bool forward = g.n0 == from;
        const DPT va = sub(A.c, P), vb = sub(B.c, P);
        const double sweep = forward ? cw_angle(va, vb) : cw_angle(vb, va);
        // A turn of at most 90.1 degrees is cut as two lines meeting where
        // the lines perpendicular to both radii cross, when the tool's
        // circle there is free; not where only the outline is wanted as
        // the walls' offset (the lines run beyond it).
        if (lift_corners_on && sweep <= 1.5725416560468908) {
            const DPT ta = perp(va), tb = perp(vb);
            const double det = cross(ta, tb);
            if (std::fabs(det) > 1e-12) {
                const DPT m = add(A.c, scale(ta, cross(sub(B.c, A.c), tb) / det));
                if (pt_dist(m, P) >= rg_.R - 1e-9 && corner_lines_free(rg_.seg_of(g.x), A.c, m, B.c)) {
                    line_to(DPT3{m.x, m.y, z_flat_}, true);
                    line_to(end, true);
                    return;
                }
            }
        }
        arc_to(forward ? ET_ARC_CW : ET_ARC_CCW, end, P);
        return;
    }
    const bool px = rg_.is_point(g.x), py = rg_.is_point(g.y);
    const DPT3 b = at(to);
    if (!px && !py) {
        line_to(b, false);
        return;
    }
    // Depth follows the distance to a corner point: sampled, and refined
    // where the straight line between samples would cut deeper than the
    // cone may go.
    const int pt_site = px ? g.x : g.y;
    const DPT P = rg_.corner(rg_.seg_of(pt_site));
    if (px && py) {
        const double len = pt_dist(A.c, B.c);
        sample(0, 1, static_cast<int>(std::min(1e5, std::floor(len / cfg_divide_len))) + 1, P, nullptr,
               [&](double t, DPT* q, double* r) {
                   *q = DPT{A.c.x + t * (B.c.x - A.c.x), A.c.y + t * (B.c.y - A.c.y)};
                   *r = pt_dist(*q, P);
               });
        line_to(b, false);
        return;
    }
    // A parabola about the corner point over the segment's line: a centre
    // at the foot f stands h = ((f - fp)^2 + hp^2) / 2 hp above the line, hp
    // being the point's height over the line and fp its foot.  Each side of
    // the vertex is followed by the foot where it runs along the line, by
    // the height where it climbs steeply.
    const Seg& L = rg_.seg[px ? g.y : g.x];
    const double fa = dot(sub(A.c, L.a), L.u), fb = dot(sub(B.c, L.a), L.u);
    const double fp = dot(sub(P, L.a), L.u), hp = dot(sub(P, L.a), L.n);
    if (!(hp > 1e-12)) {
        line_to(b, false);
        return;
    }
    auto by_foot = [&](double f, DPT* q, double* r) {
        const double h = ((f - fp) * (f - fp) + hp * hp) / (2 * hp);
        *q = add(add(L.a, scale(L.u, f)), scale(L.n, h));
        *r = h;
    };
    auto half = [&](double f0, double f1, DPT3 end) {
        const double n_steps = std::floor(std::fabs(f1 - f0) / cfg_divide_len) + 1;
        const int n = static_cast<int>(std::min(1e5, n_steps));
        double h0, h1;
        DPT q;
        by_foot(f0, &q, &h0);
        by_foot(f1, &q, &h1);
        if (std::fabs(f1 - f0) >= std::fabs(h1 - h0)) {
            sample(f0, f1, n, P, &L, by_foot);
        } else {
            const double side = (f0 + f1) / 2 >= fp ? 1.0 : -1.0;
            sample(h0, h1, n, P, &L, [&](double h, DPT* qq, double* r) {
                const double w = std::sqrt(std::max(0.0, 2 * h * hp - hp * hp));
                *qq = add(add(L.a, scale(L.u, fp + side * w)), scale(L.n, h));
                *r = h;
            });
        }
        line_to(end, false);
    };
    if ((fa - fp) * (fb - fp) < 0) {
        DPT v;
        double hv;
        by_foot(fp, &v, &hv);
        half(fa, fp, DPT3{v.x, v.y, z_of(hv)});
        half(fp, fb, b);
    } else {
        half(fa, fb, b);
    }
}

// Lines to the inner samples of a bisector piece with parameter t0 .. t1:
// n equal steps, halved where the chord's middle comes closer to the point
// (and the segment) than the radius between its ends.
template <class Eval>
void PathWriter::sample(double t0, double t1, int n, DPT P, const Seg* L, Eval eval) {
    std::vector<double> ts;
    for (int i = 0; i <= n; ++i) ts.push_back(t0 + (t1 - t0) * i / n);
    for (size_t i = 0; i + 1 < ts.size() && ts.size() < 100000;) {
        DPT q0, q1;
        double r0, r1;
        eval(ts[i], &q0, &r0);
        eval(ts[i + 1], &q1, &r1);
        const DPT m{(q0.x + q1.x) / 2, (q0.y + q1.y) / 2};
        double d = pt_dist(m, P);
        if (L) d = std::min(d, dot(sub(m, L->a), L->n));
        if ((r0 + r1) / 2 - d > 1e-5) {
            ts.insert(ts.begin() + static_cast<long>(i) + 1, (ts[i] + ts[i + 1]) / 2);
            continue;
        }
        ++i;
    }
    for (size_t i = 1; i + 1 < ts.size(); ++i) {
        DPT q;
        double r;
        eval(ts[i], &q, &r);
        line_to(DPT3{q.x, q.y, z_of(r)}, false);
    }
}

void PathWriter::run() {
    z_flat_ = z_work_plane - lift_max_depth;
    auto& nodes = t_.nodes_;
    auto& edges = t_.edges_;
    if (nodes.empty()) return;
    // Node 0 is the start corner; its branch is the first cut, or, where it
    // reaches the maximum radius, a lift from there.  A region without a
    // start corner (islands the material lies all round) is written from
    // its seeds below.
    int start = 0;
    if (nodes[0].kind != NK_CORNER) {
        write_unreached();
        return;
    }
    if (!nodes[0].edges.empty() && nodes[0].edges[0] >= 0) {
        const int e0 = nodes[0].edges[0];
        const int v = other(e0, 0);
        if (nodes[v].kind == NK_CAP && rg_.cls(nodes[0].corner) == CORNER_SHARP) {
            start = v;
            begin(at(v));
        } else {
            begin(at(0));
            edges[e0].used = true;
            travel(e0, 0);
            start = v;
        }
    } else {
        return;
    }
    std::vector<int> seen(nodes.size(), 0);
    if (lift_twice) {
        // Depth first: every branch forth, and back when its end is done.
        struct Frame {
            int node, via;
        };
        std::vector<Frame> st;
        const int first_edge = nodes[0].edges[0];
        const bool entered = edges[first_edge].used;
        st.push_back(Frame{start, -1});
        seen[start] = 1;
        seen[0] = 1;
        lifts_at(start);
        while (!st.empty()) {
            const int n = st.back().node;
            const int e = next_edge(n);
            if (e >= 0) {
                edges[e].used = true;
                const int m = other(e, n);
                travel(e, n);
                if (!seen[m]) {
                    seen[m] = 1;
                    st.push_back(Frame{m, e});
                    lifts_at(m);
                } else {
                    travel(e, m);
                }
                continue;
            }
            const int via = st.back().via;
            st.pop_back();
            if (via >= 0) travel(via, n);
        }
        if (entered) travel(first_edge, start);
        finish();
    } else {
        std::vector<int> pending;
        int n = start;
        lifts_at(n);
        for (;;) {
            const int e = next_edge(n);
            if (e >= 0) {
                edges[e].used = true;
                if (next_edge(n) >= 0) pending.push_back(n);
                const int m = other(e, n);
                travel(e, n);
                n = m;
                lifts_at(n);
                continue;
            }
            int resume = -1;
            while (!pending.empty() && resume < 0) {
                const int p = pending.back();
                pending.pop_back();
                if (next_edge(p) >= 0) resume = p;
            }
            if (resume < 0) break;
            n = resume;
            begin(at(n));
        }
        finish();
    }
    write_unreached();
}

void PathWriter::write_unreached() {
    auto& nodes = t_.nodes_;
    auto& edges = t_.edges_;
    // Branches the walk from the start never reached.
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (t_.nodes_[i].kind == NK_CORNER) continue;
        int e = next_edge(static_cast<int>(i));
        if (e < 0) continue;
        int n = static_cast<int>(i);
        begin(at(n));
        lifts_at(n);
        while ((e = next_edge(n)) >= 0) {
            edges[e].used = true;
            const int m = other(e, n);
            travel(e, n);
            if (lift_twice) travel(e, m);
            else n = m;
            lifts_at(n);
        }
        finish();
    }
}

int Tracer::run(std::vector<LiftPath>* out) {
    const int S = rg_.S();
    if (S < 3) return 0;
    int concave = 0;
    int loops = 0;
    for (int s = 0; s < S; ++s) {
        if (rg_.cls(s) == CORNER_CONCAVE) ++concave;
        if (rg_.seg[s].first == s) ++loops;
    }
    limit_ = 16 * (S + concave + 3 * loops) + 64;
    // The start corner: the chain start of the first loop, or its first
    // convex corner.  A first loop without one (an island round which the
    // material lies all about) leaves the start to the seeds below.
    int k = 0;
    const int n0 = rg_.seg[0].count;
    while (k < n0 && rg_.cls(k) == CORNER_CONCAVE) ++k;
    if (k < n0) {
        const int kp = rg_.prev(k);
        const int first = add_node(rg_.corner(k), 0, NK_CORNER, k);
        queue_.push_back(Pending{first, EK_MEDIAL, kp, k, unit(add(rg_.seg[kp].n, rg_.seg[k].n))});
    }
    // Every other convex corner starts a search of its own when the walk
    // from the first did not reach it.
    size_t next_seed = 0, next_cap_seed = 0;
    for (;;) {
        while (!queue_.empty() && !stopped_ && steps_ < limit_) {
            const Pending p = queue_.back();
            queue_.pop_back();
            process(p);
        }
        if (stopped_ || steps_ >= limit_) break;
        bool seeded = false;
        while (next_seed < static_cast<size_t>(S) && !seeded) {
            const int s = static_cast<int>(next_seed++);
            if (rg_.cls(s) == CORNER_CONCAVE || find_node(rg_.corner(s)) >= 0) continue;
            const int c = add_node(rg_.corner(s), 0, NK_CORNER, s);
            queue_.push_back(Pending{c, EK_MEDIAL, rg_.prev(s), s, unit(add(rg_.seg[rg_.prev(s)].n, rg_.seg[s].n))});
            seeded = true;
        }
        // A flat bottom all round an island (or a wall) that no branch
        // reaches: its run starts where the offset of a segment leaves a
        // concave corner.
        while (next_cap_seed < static_cast<size_t>(S) && !seeded) {
            const int s = static_cast<int>(next_cap_seed++);
            if (rg_.cls(s) != CORNER_CONCAVE) continue;
            const DPT x = add(rg_.corner(s), scale(rg_.seg[s].n, rg_.R));
            if (find_node(x) >= 0) continue;
            const int skip[1] = {s};
            if (circle_blocker(rg_, ix_, Circ{x, rg_.R}, skip, 1) >= 0) continue;
            out_edges(add_node(x, rg_.R, NK_CAP, -1));
            seeded = true;
        }
        if (!seeded) break;
    }
    if (rep_) rep_->steps = steps_;
    if (stopped_) return 3;
    PathWriter w(*this, out);
    w.run();
    return 0;
}

}  // namespace

int trace_region(Region& rg, const SegIndex& ix, std::vector<LiftPath>* out, VcReport* rep) {
    Tracer t(rg, ix, rep, tables());
    return t.run(out);
}

}  // namespace vc
