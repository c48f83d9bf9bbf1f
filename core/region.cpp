// Region algebra on pieces (outer boundary with holes) through the weld of
// two outlines.  See core/region.h.
#include "core/region.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/transform.h"
#include "core/weld.h"
#include "platform/reset.h"

namespace region {

bool (*weld_fails_test_hook)() = nullptr;

namespace {

constexpr double kBoxTol = 1e-9;
// How far an outline the weld found not crossing another may still reach
// past it: the weld puts a vertex within 1e-5 of the other outline onto it,
// and either outline's may be moved.
constexpr double kSnapReach = 2e-5 + 1e-6;

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Walks the segments of a polyline with their start points.
template <class F>
void walk_segs(const PNODE* p, F f) {
    DPT start = p->sp;
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) {
        f(s, start);
        start = as_seg(s)->ep;
    }
}

void grow(double* b, DPT q) {
    b[0] = std::min(b[0], q.x);
    b[1] = std::min(b[1], q.y);
    b[2] = std::max(b[2], q.x);
    b[3] = std::max(b[3], q.y);
}

int g_unsound = 0;

void reset_weld_hook() { weld_fails_test_hook = nullptr; }
const bool registered_ = register_reset(&reset_weld_hook);

// Weld of two outlines; the closed results go to out.  1 when the outlines
// were cut, else 0 (out untouched).  Where the weld could not be made (the
// outlines cross but a piece could not be placed), the failure is counted
// (see unsound_welds) and 0 given: what the operation then makes is not
// to be trusted, and the caller that watches the count drops it.
int weld(const Loop& a, const Loop& b, int mode, std::vector<Loop>& out) {
    EHEAD res;
    ehead_init(&res);
    int r = weld_fails_test_hook && weld_fails_test_hook() ? -1 : weld_two_outlines(&res, a.shape(), b.shape(), mode);
    if (r <= 0) {
        if (r == -1) ++g_unsound;
        ehead_free(&res);
        return 0;
    }
    for (ENODE* e = res.first; e;) {
        ENODE* next = e == res.last ? nullptr : e->next;
        ehead_unlink(&res, e);
        if (e->type == ET_PLINE && (e->flags & EF_CLOSED) && as_pline(e)->segs.no > 0) {
            Loop l(e);
            // Slivers the kernel may leave where outlines run together.
            const double* b = l.box();
            if ((b[2] - b[0]) * (b[3] - b[1]) > 1e-6 || l.area() > 1e-12) out.push_back(std::move(l));
        } else {
            free_enode(e);
        }
        e = next;
    }
    return 1;
}

// a minus b, the larger outline first in the kernel (its cost follows the
// segments of the first outline that come near the second).
int weld_minus(const Loop& a, const Loop& b, std::vector<Loop>& out) {
    return a.size() >= b.size() ? weld(a, b, WELD_XOR, out) : weld(b, a, WELD_CUT, out);
}
int weld_and(const Loop& a, const Loop& b, std::vector<Loop>& out) {
    return a.size() >= b.size() ? weld(a, b, WELD_AND, out) : weld(b, a, WELD_AND, out);
}
int weld_or(const Loop& a, const Loop& b, std::vector<Loop>& out) {
    return a.size() >= b.size() ? weld(a, b, WELD_OR, out) : weld(b, a, WELD_OR, out);
}

bool box_inside(const double* a, const double* b, double tol = kBoxTol) {
    return a[0] >= b[0] - tol && a[1] >= b[1] - tol && a[2] <= b[2] + tol && a[3] <= b[3] + tol;
}

// Whether a lies inside b, the two not crossing, where a's box reaches past
// b's by no more than the weld's snapping: a vertex of a that near b was put
// onto it, so a may touch b from inside with a hair of it outside.  The
// probes of a are counted, and most of them decide: those in the hair lie
// outside.  1 inside, 0 not, -1 every probe on b.
int loop_inside_snapped(const Loop& a, const Loop& b) {
    int in = 0, out = 0;
    for (DPT q : a.probe_points()) {
        const int n = b.ray_count(q.x, q.y);
        if (n >= 0) ++((n & 1) ? in : out);
    }
    if (in + out == 0) return -1;
    return in > out ? 1 : 0;
}

// Whether a, not crossing b, lies inside it: 1, 0, or -1 when every probe
// of a lies on b.  Where a's box lies inside b's the first probe off b
// tells; where it reaches past by no more than the weld's snapping, most
// of them do.
int loop_within(const Loop& a, const Loop& b) {
    if (box_inside(a.box(), b.box())) return loop_inside(a, b);
    if (box_inside(a.box(), b.box(), kSnapReach)) return loop_inside_snapped(a, b);
    return 0;
}

// Relation of two outlines that the weld found not crossing.
Rel relate_apart(const Loop& a, const Loop& b) {
    if (!boxes_overlap(a.box(), b.box())) return Rel::Apart;
    const int in = loop_within(a, b);
    if (in == 1) return Rel::FirstInside;
    if (in < 0) {
        // Every probe lies on b: the outlines run together; the larger one
        // holds the other.
        return a.area() <= b.area() ? Rel::FirstInside : Rel::SecondInside;
    }
    if (loop_within(b, a) == 1) return Rel::SecondInside;
    return Rel::Apart;
}

std::vector<Loop> copies(const std::vector<Loop>& v) {
    std::vector<Loop> out;
    out.reserve(v.size());
    for (const Loop& l : v) out.push_back(l.copy());
    return out;
}

// Simple closed outlines that share no area, minus holes that do not cross
// one another: the holes that cross an outline carve it; the others become
// holes of the outline around them; an outline inside a hole goes.
Region carve(std::vector<Loop> solids, std::vector<Loop> holes) {
    Region ps;
    for (Loop& s : solids) ps.push_back(Piece{std::move(s), {}});
    std::vector<Loop> inner;
    for (Loop& h : holes) {
        bool carved = false;
        const size_t n = ps.size();
        std::vector<char> gone(n, 0);
        for (size_t i = 0; i < n; ++i) {
            if (!boxes_overlap(ps[i].outer.box(), h.box())) continue;
            std::vector<Loop> res;
            if (weld_minus(ps[i].outer, h, res)) {
                carved = true;
                gone[i] = 1;
                for (Loop& l : res) ps.push_back(Piece{std::move(l), {}});
                continue;
            }
            Rel r = relate_apart(ps[i].outer, h);
            if (r == Rel::FirstInside) gone[i] = 1;
        }
        Region kept;
        kept.reserve(ps.size());
        for (size_t i = 0; i < ps.size(); ++i)
            if (i >= n || !gone[i]) kept.push_back(std::move(ps[i]));
        ps = std::move(kept);
        if (!carved) inner.push_back(std::move(h));
    }
    for (Loop& h : inner) {
        for (Piece& p : ps) {
            if (loop_within(h, p.outer) != 0) {
                p.holes.push_back(std::move(h));
                break;
            }
        }
    }
    return ps;
}

}  // namespace

int unsound_welds() { return g_unsound; }
void clear_unsound_welds() { g_unsound = 0; }

// ---------------------------------------------------------------------------
// Loop.

Loop::Loop(ENODE* shape) : shape_(shape) { measure(); }

Loop::~Loop() {
    if (has_flat_) ehead_free(&flat_);
    if (shape_) free_enode(shape_);
}

Loop::Loop(Loop&& o) noexcept { *this = std::move(o); }

Loop& Loop::operator=(Loop&& o) noexcept {
    if (this == &o) return *this;
    if (has_flat_) ehead_free(&flat_);
    if (shape_) free_enode(shape_);
    shape_ = std::exchange(o.shape_, nullptr);
    std::copy(o.box_, o.box_ + 4, box_);
    size_ = o.size_;
    flat_ = o.flat_;
    has_flat_ = std::exchange(o.has_flat_, false);
    copied_ = std::exchange(o.copied_, false);
    ehead_init(&o.flat_);
    return *this;
}

Loop Loop::copy() const {
    ENODE* c = copy_enode(nullptr, shape_);
    if (c) c->flags &= ~(EF_SEL_MASK | EF_PARKED);
    Loop l(c);
    l.copied_ = c != nullptr;
    return l;
}

void Loop::settle() {
    // What the loop worked out about itself stays: its flat copy holds
    // what a new copy's would, and the area comes out the same from either.
    if (!copied_) *this = copy();
}

ENODE* Loop::release() {
    if (has_flat_) ehead_free(&flat_);
    has_flat_ = false;
    return std::exchange(shape_, nullptr);
}

void Loop::measure() {
    box_[0] = box_[1] = 1e300;
    box_[2] = box_[3] = -1e300;
    size_ = 0;
    if (!shape_) return;
    if (shape_->type == ET_CIRCLE) {
        const CNODE* c = as_circle(shape_);
        box_[0] = c->cp.x - c->rad;
        box_[1] = c->cp.y - c->rad;
        box_[2] = c->cp.x + c->rad;
        box_[3] = c->cp.y + c->rad;
        size_ = 1;
        return;
    }
    if (shape_->type != ET_PLINE) return;
    const PNODE* p = as_pline(shape_);
    grow(box_, p->sp);
    walk_segs(p, [&](const ENODE* s, DPT start) {
        const SNODE* g = as_seg(s);
        ++size_;
        grow(box_, g->ep);
        switch (s->type) {
        case ET_ARC_CW:
        case ET_ARC_CCW: {
            EBOX b;
            arc_box(s->type, start, g->ep, g->cp, &b);
            if (!b.empty()) {
                grow(box_, DPT{b.min_x, b.min_y});
                grow(box_, DPT{b.max_x, b.max_y});
            }
            break;
        }
        case ET_BEZIER3: grow(box_, g->cp); break;
        case ET_BEZIER4:
            grow(box_, g->cp);
            grow(box_, g->cp2);
            break;
        default: break;
        }
    });
}

const EHEAD& Loop::flat() const {
    if (!has_flat_) {
        ehead_init(&flat_);
        if (shape_ && shape_->type == ET_CIRCLE) {
            new_circle(&flat_, as_circle(shape_)->cp, as_circle(shape_)->rad);
        } else if (shape_ && shape_->type == ET_PLINE) {
            if (pnode2ehead_a(&flat_, as_pline(shape_)) != 0) ehead_free(&flat_);
        }
        has_flat_ = true;
    }
    return flat_;
}

double Loop::area() const {
    // A polyline of lines and arcs alone is summed over its own segments:
    // they are what its flat copy would hold.  One with curves, or with a
    // line of no length (which the flat copy leaves out), is summed over
    // the flat copy.
    if (shape_ && shape_->type == ET_PLINE && !has_flat_) {
        const PNODE* p = as_pline(shape_);
        bool plain = true;
        walk_segs(p, [&](const ENODE* s, DPT start) {
            if (s->type == ET_LINE) {
                const DPT ep = as_seg(s)->ep;
                if (std::fabs(start.x - ep.x) < 1e-6 && std::fabs(start.y - ep.y) < 1e-6) plain = false;
            } else if (s->type != ET_ARC_CW && s->type != ET_ARC_CCW) {
                plain = false;
            }
        });
        if (plain) {
            double a = 0.0;
            walk_segs(p, [&](const ENODE* e, DPT start) {
                const SNODE* s = as_seg(e);
                a += 0.5 * cross(start.x, start.y, s->ep.x, s->ep.y);
                if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW) {
                    double t = arc_sweep(e->type, start, s->ep, s->cp);
                    if (t == 0.0 && pt_dist(start, s->ep) < GEOM_SAME_PT_EPS) t = GEOM_2PI;
                    double r = pt_dist(start, s->cp);
                    a += (e->type == ET_ARC_CCW ? 0.5 : -0.5) * r * r * (t - std::sin(t));
                }
            });
            return std::fabs(a);
        }
    }
    if (shape_ && shape_->type == ET_CIRCLE) {
        const double r = as_circle(shape_)->rad;
        return GEOM_PI * r * r;
    }
    const EHEAD& f = flat();
    double a = 0.0;
    const ENODE* e = f.first;
    for (int i = 0; e && i < f.no; ++i, e = e->next) {
        if (e->type == ET_CIRCLE) {
            a += GEOM_PI * as_circle(e)->rad * as_circle(e)->rad;
            continue;
        }
        const SNODE* s = as_seg(e);
        a += 0.5 * cross(s->sp.x, s->sp.y, s->ep.x, s->ep.y);
        if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW) {
            double t = arc_sweep(e->type, s->sp, s->ep, s->cp);
            if (t == 0.0 && pt_dist(s->sp, s->ep) < GEOM_SAME_PT_EPS) t = GEOM_2PI;
            double r = pt_dist(s->sp, s->cp);
            a += (e->type == ET_ARC_CCW ? 0.5 : -0.5) * r * r * (t - std::sin(t));
        }
    }
    return std::fabs(a);
}

int Loop::ray_count(double x, double y) const { return outline_ray_count(&flat(), y, x, 1); }

std::vector<DPT> Loop::probe_points() const {
    std::vector<DPT> pts;
    if (!shape_) return pts;
    if (shape_->type == ET_CIRCLE) {
        const CNODE* c = as_circle(shape_);
        for (int k = 0; k < 4; ++k) {
            double a = 0.3 + k * GEOM_PI / 2;
            pts.push_back(DPT{c->cp.x + c->rad * std::cos(a), c->cp.y + c->rad * std::sin(a)});
        }
        return pts;
    }
    walk_segs(as_pline(shape_), [&](const ENODE* s, DPT start) {
        if (pts.size() >= 12) return;
        if (!is_segment_type(s->type)) return;
        // The middle of the segment; an arc without one (a zero radius) by
        // the middle of its chord.
        const SNODE g = seg_with_start(s, start);
        DPT m{}, dir{};
        if (!entity_ops(s->type).mid_dir(&g, &m, &dir)) mid_pt(start, g.ep, &m, nullptr);
        pts.push_back(m);
        pts.push_back(start);
    });
    return pts;
}

Piece Piece::copy() const { return Piece{outer.copy(), copies(holes)}; }

// ---------------------------------------------------------------------------

bool boxes_overlap(const double* a, const double* b) {
    return !(a[2] < b[0] - kBoxTol || b[2] < a[0] - kBoxTol || a[3] < b[1] - kBoxTol || b[3] < a[1] - kBoxTol);
}

int loop_inside(const Loop& a, const Loop& b) {
    for (DPT q : a.probe_points()) {
        int n = b.ray_count(q.x, q.y);
        if (n >= 0) return n & 1;
    }
    return -1;
}

Rel relate(const Loop& a, const Loop& b) {
    if (!boxes_overlap(a.box(), b.box())) return Rel::Apart;
    if (weld_outlines_cross(a.shape(), b.shape())) return Rel::Cross;
    return relate_apart(a, b);
}

namespace {

// The union of p and q as unite() makes it.  With take, the outlines
// unite() would copy are handed over from p and q instead, settled to what
// the copies would be, once the union is certain: p and q are left behind
// then.  Without it neither is touched.  A piece grown from many islands
// holds many holes, and copying them all at each union made the grown
// islands of a large pocket quadratic.
bool unite_pieces(Piece& p, Piece& q, Piece* out, bool take) {
    if (!boxes_overlap(p.outer.box(), q.outer.box())) return false;
    Piece u;
    std::vector<Loop> res;
    Loop* outer_of = nullptr;  // the outline the union's outer boundary is, when no weld made it
    if (weld_or(p.outer, q.outer, res)) {
        // The outer boundary holds the others: its box is the largest.
        size_t best = 0;
        double best_area = -1.0;
        for (size_t i = 0; i < res.size(); ++i) {
            const double* b = res[i].box();
            double a = (b[2] - b[0]) * (b[3] - b[1]);
            if (a > best_area * (1 + 1e-12)) {
                best_area = a;
                best = i;
            } else if (a >= best_area * (1 - 1e-12) && res[i].area() > res[best].area()) {
                best = i;
            }
        }
        if (res.empty()) return false;
        u.outer = std::move(res[best]);
        for (size_t i = 0; i < res.size(); ++i)
            if (i != best) u.holes.push_back(std::move(res[i]));
    } else {
        Rel r = relate_apart(q.outer, p.outer);
        const Piece* in = nullptr;
        Piece* around = nullptr;
        if (r == Rel::FirstInside) {
            in = &q;
            around = &p;
        } else if (r == Rel::SecondInside) {
            in = &p;
            around = &q;
        } else {
            return false;
        }
        // An outline lying in a hole of the other piece shares no area.
        for (const Loop& h : around->holes) {
            if (!box_inside(in->outer.box(), h.box(), kSnapReach)) continue;
            if (relate(in->outer, h) == Rel::FirstInside) return false;
        }
        outer_of = &around->outer;
    }
    // Holes: what of each hole the other piece leaves, and where holes of
    // both meet.  A hole left whole is noted, and copied or handed over
    // once every hole has been told.
    struct Told {
        Loop* whole = nullptr;
        std::vector<Loop> parts;
    };
    std::vector<Told> told;
    told.reserve(p.holes.size() + q.holes.size());
    auto minus_outer = [&](Loop& h, const Loop& o) {
        Told t;
        if (!boxes_overlap(h.box(), o.box()))
            t.whole = &h;
        else if (!weld_minus(h, o, t.parts) && relate_apart(h, o) != Rel::FirstInside)
            t.whole = &h;
        told.push_back(std::move(t));
    };
    for (Loop& h : p.holes) minus_outer(h, q.outer);
    for (Loop& h : q.holes) minus_outer(h, p.outer);
    std::vector<Loop> both;
    for (const Loop& hp : p.holes) {
        for (const Loop& hq : q.holes) {
            if (!boxes_overlap(hp.box(), hq.box())) continue;
            std::vector<Loop> r;
            if (weld_and(hp, hq, r)) {
                for (Loop& l : r) both.push_back(std::move(l));
                continue;
            }
            Rel rr = relate_apart(hp, hq);
            if (rr == Rel::FirstInside) both.push_back(hp.copy());
            if (rr == Rel::SecondInside) both.push_back(hq.copy());
        }
    }
    auto hand = [&](Loop& l) {
        if (!take) return l.copy();
        l.settle();
        return std::move(l);
    };
    if (outer_of) u.outer = hand(*outer_of);
    for (Told& t : told) {
        if (t.whole)
            u.holes.push_back(hand(*t.whole));
        else
            for (Loop& l : t.parts) u.holes.push_back(std::move(l));
    }
    for (Loop& l : both) u.holes.push_back(std::move(l));
    *out = std::move(u);
    return true;
}

}  // namespace

bool unite(const Piece& p, const Piece& q, Piece* out) {
    // Left untouched without take.
    return unite_pieces(const_cast<Piece&>(p), const_cast<Piece&>(q), out, false);
}

namespace {

// The pieces left of outer where k and the holes it crossed became the
// one hole u: the kept holes that lie in a gap of u go with the islands
// those gaps hold, the rest stay holes of outer beside u.
void add_merged(Region& out, Loop outer, std::vector<Loop> keep, Piece u) {
    std::vector<Loop> main_holes, island_holes;
    for (Loop& h : keep) {
        bool in_gap = false;
        for (const Loop& g : u.holes) {
            if (loop_within(h, g) == 1) {
                in_gap = true;
                break;
            }
        }
        (in_gap ? island_holes : main_holes).push_back(std::move(h));
    }
    main_holes.push_back(std::move(u.outer));
    out.push_back(Piece{std::move(outer), std::move(main_holes)});
    Region islands = carve(std::move(u.holes), std::move(island_holes));
    for (Piece& q : islands) out.push_back(std::move(q));
}

}  // namespace

Region piece_minus(const Piece& p, const Loop& k) {
    Region out;
    if (!boxes_overlap(p.outer.box(), k.box())) {
        out.push_back(p.copy());
        return out;
    }
    std::vector<Loop> res;
    if (weld_minus(p.outer, k, res)) {
        std::vector<Loop> holes;
        for (const Loop& h : p.holes) {
            if (boxes_overlap(h.box(), k.box()) && relate(h, k) == Rel::FirstInside) continue;
            holes.push_back(h.copy());
        }
        return carve(std::move(res), std::move(holes));
    }
    Rel r = relate_apart(p.outer, k);
    if (r == Rel::FirstInside) return out;  // covered
    if (r == Rel::Apart) {
        out.push_back(p.copy());
        return out;
    }
    // k lies inside the outer boundary.
    std::vector<Loop> keep;
    std::vector<const Loop*> merge;
    for (const Loop& h : p.holes) {
        if (!boxes_overlap(h.box(), k.box())) {
            keep.push_back(h.copy());
            continue;
        }
        Rel rh = relate(h, k);
        if (rh == Rel::Cross) {
            merge.push_back(&h);
        } else if (rh == Rel::SecondInside) {
            out.push_back(p.copy());  // k lies in a hole
            return out;
        } else if (rh == Rel::Apart) {
            keep.push_back(h.copy());
        }
        // A hole inside k goes.
    }
    if (merge.empty()) {
        keep.push_back(k.copy());
        out.push_back(Piece{p.outer.copy(), std::move(keep)});
        return out;
    }
    // k and the holes it crosses become one hole; what they enclose between
    // them stays material.
    Piece u{k.copy(), {}};
    for (const Loop* h : merge) {
        Piece next;
        if (unite(u, Piece{h->copy(), {}}, &next)) u = std::move(next);
    }
    add_merged(out, p.outer.copy(), std::move(keep), std::move(u));
    return out;
}

namespace {

// piece_minus(p, k) where p is not wanted afterwards: its outlines are
// handed on where piece_minus would copy them, settled to what the copy
// would be, so the result is the same.  A piece with many holes loses one
// more hole after another (the islands of a pocket grown out of its
// shrunk outline); copying every hole each time made that quadratic.
Region piece_minus_taking(Piece& p, const Loop& k) {
    Region out;
    auto whole = [&] {
        p.outer.settle();
        for (Loop& h : p.holes) h.settle();
        out.push_back(std::move(p));
        return std::move(out);
    };
    if (!boxes_overlap(p.outer.box(), k.box())) return whole();
    std::vector<Loop> res;
    if (weld_minus(p.outer, k, res)) {
        std::vector<Loop> holes;
        for (Loop& h : p.holes) {
            if (boxes_overlap(h.box(), k.box()) && relate(h, k) == Rel::FirstInside) continue;
            h.settle();
            holes.push_back(std::move(h));
        }
        return carve(std::move(res), std::move(holes));
    }
    Rel r = relate_apart(p.outer, k);
    if (r == Rel::FirstInside) return out;  // covered
    if (r == Rel::Apart) return whole();
    // k lies inside the outer boundary.  Each hole is told first, as
    // piece_minus tells them; none is handed on before all are told.
    enum : char { kKeep, kMerge, kDrop };
    std::vector<char> fate(p.holes.size(), kKeep);
    bool merging = false, dropping = false;
    for (size_t i = 0; i < p.holes.size(); ++i) {
        const Loop& h = p.holes[i];
        if (!boxes_overlap(h.box(), k.box())) continue;
        Rel rh = relate(h, k);
        if (rh == Rel::Cross) {
            fate[i] = kMerge;
            merging = true;
        } else if (rh == Rel::SecondInside) {
            return whole();  // k lies in a hole
        } else if (rh == Rel::FirstInside) {
            fate[i] = kDrop;  // a hole inside k goes
            dropping = true;
        }
    }
    if (!merging) {
        // The holes kept in their order, then k.
        if (dropping) {
            size_t at = 0;
            for (size_t i = 0; i < p.holes.size(); ++i)
                if (fate[i] == kKeep) {
                    if (at != i) p.holes[at] = std::move(p.holes[i]);
                    ++at;
                }
            p.holes.resize(at);
        }
        for (Loop& h : p.holes) h.settle();
        p.holes.push_back(k.copy());
        p.outer.settle();
        out.push_back(std::move(p));
        return out;
    }
    // k and the holes it crosses become one hole; what they enclose between
    // them stays material.
    std::vector<Loop> keep;
    Piece u{k.copy(), {}};
    for (size_t i = 0; i < p.holes.size(); ++i) {
        if (fate[i] == kKeep) {
            p.holes[i].settle();
            keep.push_back(std::move(p.holes[i]));
        } else if (fate[i] == kMerge) {
            Piece next;
            if (unite(u, Piece{p.holes[i].copy(), {}}, &next)) u = std::move(next);
        }
    }
    p.outer.settle();
    add_merged(out, std::move(p.outer), std::move(keep), std::move(u));
    return out;
}

}  // namespace

Region piece_and(const Piece& p, const Loop& k) {
    Region out;
    if (!boxes_overlap(p.outer.box(), k.box())) return out;
    std::vector<Loop> res;
    if (weld_and(p.outer, k, res)) {
        std::vector<Loop> holes;
        for (const Loop& h : p.holes)
            if (boxes_overlap(h.box(), k.box())) holes.push_back(h.copy());
        return carve(std::move(res), std::move(holes));
    }
    Rel r = relate_apart(p.outer, k);
    if (r == Rel::FirstInside) {
        out.push_back(p.copy());
        return out;
    }
    if (r == Rel::Apart) return out;
    std::vector<Loop> holes;
    for (const Loop& h : p.holes) {
        if (!boxes_overlap(h.box(), k.box())) continue;
        Rel rh = relate(h, k);
        if (rh == Rel::SecondInside) return out;  // k lies in a hole
        if (rh == Rel::Cross || rh == Rel::FirstInside) holes.push_back(h.copy());
    }
    std::vector<Loop> solids;
    solids.push_back(k.copy());
    return carve(std::move(solids), std::move(holes));
}

Region piece_minus_piece(const Piece& p, const Piece& q) {
    Region out;
    if (!boxes_overlap(p.outer.box(), q.outer.box())) {
        out.push_back(p.copy());
        return out;
    }
    out = piece_minus(p, q.outer);
    for (const Loop& h : q.holes) {
        Region in = piece_and(p, h);
        for (Piece& x : in) out.push_back(std::move(x));
    }
    return out;
}

int add_union(Region& r, Piece x) {
    int merged = 0;
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < r.size(); ++i) {
            if (!boxes_overlap(r[i].outer.box(), x.outer.box())) continue;
            Piece u;
            // Both are left behind once united.
            if (!unite_pieces(r[i], x, &u, true)) continue;
            x = std::move(u);
            r.erase(r.begin() + static_cast<long>(i));
            ++merged;
            again = true;
            break;
        }
    }
    r.push_back(std::move(x));
    return merged;
}

int tag_root(std::vector<int>& parent, int t) {
    while (parent[static_cast<size_t>(t)] != t) {
        parent[static_cast<size_t>(t)] = parent[static_cast<size_t>(parent[static_cast<size_t>(t)])];
        t = parent[static_cast<size_t>(t)];
    }
    return t;
}

namespace {

void insert_tagged(std::vector<Tagged>& into, Tagged x, std::vector<int>& parent) {
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < into.size(); ++i) {
            if (!boxes_overlap(into[i].piece.outer.box(), x.piece.outer.box())) continue;
            Piece u;
            if (!unite(into[i].piece, x.piece, &u)) continue;
            x.piece = std::move(u);
            int a = tag_root(parent, into[i].tag), b = tag_root(parent, x.tag);
            if (a != b) parent[static_cast<size_t>(a)] = b;
            into.erase(into.begin() + static_cast<long>(i));
            again = true;
            break;
        }
    }
    into.push_back(std::move(x));
}

std::vector<Tagged> unite_range(std::vector<Tagged>& items, size_t lo, size_t hi, std::vector<int>& parent) {
    std::vector<Tagged> out;
    if (hi - lo == 1) {
        out.push_back(std::move(items[lo]));
        return out;
    }
    size_t mid = lo + (hi - lo) / 2;
    std::vector<Tagged> a = unite_range(items, lo, mid, parent);
    std::vector<Tagged> b = unite_range(items, mid, hi, parent);
    if (a.size() < b.size()) std::swap(a, b);
    for (Tagged& x : b) insert_tagged(a, std::move(x), parent);
    return a;
}

// Interleaved bits of two 16-bit numbers.
uint32_t morton(uint32_t x, uint32_t y) {
    auto spread = [](uint32_t v) {
        v &= 0xFFFF;
        v = (v | (v << 8)) & 0x00FF00FF;
        v = (v | (v << 4)) & 0x0F0F0F0F;
        v = (v | (v << 2)) & 0x33333333;
        v = (v | (v << 1)) & 0x55555555;
        return v;
    };
    return spread(x) | (spread(y) << 1);
}

}  // namespace

std::vector<Tagged> unite_all(std::vector<Tagged> items, std::vector<int>& parent) {
    if (items.size() < 2) return items;
    double b[4] = {1e300, 1e300, -1e300, -1e300};
    for (const Tagged& t : items) {
        const double* q = t.piece.outer.box();
        b[0] = std::min(b[0], q[0]);
        b[1] = std::min(b[1], q[1]);
        b[2] = std::max(b[2], q[2]);
        b[3] = std::max(b[3], q[3]);
    }
    const double sx = b[2] > b[0] ? 65535.0 / (b[2] - b[0]) : 0.0, sy = b[3] > b[1] ? 65535.0 / (b[3] - b[1]) : 0.0;
    std::vector<std::pair<uint32_t, size_t>> keys;
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const double* q = items[i].piece.outer.box();
        double cx = 0.5 * (q[0] + q[2]), cy = 0.5 * (q[1] + q[3]);
        keys.push_back({morton(static_cast<uint32_t>((cx - b[0]) * sx), static_cast<uint32_t>((cy - b[1]) * sy)), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<Tagged> sorted;
    sorted.reserve(items.size());
    for (const auto& k : keys) sorted.push_back(std::move(items[k.second]));
    return unite_range(sorted, 0, sorted.size(), parent);
}

Region region_minus(const Region& a, const Region& b) {
    Region cur;
    for (const Piece& p : a) cur.push_back(p.copy());
    for (const Piece& q : b) {
        Region next;
        for (Piece& p : cur) {
            if (!boxes_overlap(p.outer.box(), q.outer.box())) {
                next.push_back(std::move(p));
                continue;
            }
            // As piece_minus_piece(p, q), p left behind: what of it lies in
            // q's holes is made first, then p gives its outlines to the rest.
            Region ands;
            for (const Loop& h : q.holes) {
                Region in = piece_and(p, h);
                for (Piece& x : in) ands.push_back(std::move(x));
            }
            Region d = piece_minus_taking(p, q.outer);
            for (Piece& x : d) next.push_back(std::move(x));
            for (Piece& x : ands) next.push_back(std::move(x));
        }
        cur = std::move(next);
    }
    return cur;
}

Region region_and(const Region& a, const Region& b) {
    Region out;
    for (const Piece& p : a) {
        for (const Piece& q : b) {
            if (!boxes_overlap(p.outer.box(), q.outer.box())) continue;
            Region cur = piece_and(p, q.outer);
            for (const Loop& h : q.holes) {
                Region next;
                for (Piece& x : cur) {
                    Region d = piece_minus(x, h);
                    for (Piece& y : d) next.push_back(std::move(y));
                }
                cur = std::move(next);
            }
            for (Piece& x : cur) out.push_back(std::move(x));
        }
    }
    return out;
}

Region region_of_loops(std::vector<Loop> loops) {
    const size_t n = loops.size();
    std::vector<double> area(n);
    for (size_t i = 0; i < n; ++i) area[i] = loops[i].area();
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return area[a] > area[b]; });
    // The parent of each loop: the smallest larger loop holding it.
    std::vector<long> parent(n, -1);
    std::vector<int> depth(n, 0);
    for (size_t oi = 0; oi < n; ++oi) {
        size_t i = order[oi];
        for (size_t oj = oi; oj-- > 0;) {
            size_t j = order[oj];
            if (loop_within(loops[i], loops[j]) == 1) {
                parent[i] = static_cast<long>(j);
                depth[i] = depth[j] + 1;
                break;
            }
        }
    }
    Region out;
    std::vector<long> piece_of(n, -1);
    for (size_t oi = 0; oi < n; ++oi) {
        size_t i = order[oi];
        if (depth[i] % 2 == 0) {
            piece_of[i] = static_cast<long>(out.size());
            out.push_back(Piece{std::move(loops[i]), {}});
        }
    }
    for (size_t oi = 0; oi < n; ++oi) {
        size_t i = order[oi];
        if (depth[i] % 2 == 1) out[static_cast<size_t>(piece_of[static_cast<size_t>(parent[i])])].holes.push_back(std::move(loops[i]));
    }
    return out;
}

void region_to_list(Region& r, EHEAD* out) {
    for (Piece& p : r) {
        if (ENODE* e = p.outer.release()) ehead_append(out, e);
        for (Loop& h : p.holes)
            if (ENODE* e = h.release()) ehead_append(out, e);
    }
    r.clear();
}

bool is_region_shape(const ENODE* e) {
    return e && (e->type == ET_CIRCLE || (e->type == ET_PLINE && (e->flags & EF_CLOSED) && as_pline(e)->segs.no > 0));
}

}  // namespace region
