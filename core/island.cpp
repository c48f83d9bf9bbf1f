// Island tree of nested contours: collection, scan-line nesting, windings,
// flattening and the reordering of entity lists by outer shapes and islands.
#include "core/island.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/bezier_arcs.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/pline_util.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/weld.h"
#include "platform/reset.h"

namespace {

SCAN_ENTRY scan_fixed[SCAN_FIXED];

constexpr double kScanEps = 1e-8;  // scan line comparisons
constexpr double kTurnBackSine = 0.05;  // sine of a turn within 3 degrees of turning back
constexpr double kRunsBack = 1e-6;      // an outline this near its own lowest point runs back along itself

void island_reset() { scan_buf_free(); }

}  // namespace

SCAN_ENTRY* scan_buf = scan_fixed;
int scan_buf_size = SCAN_FIXED;

namespace {

const bool registered_ = register_reset(&island_reset);

// ---------------------------------------------------------------------------
// Walking lists and trees.

template <class F>
void for_each_seg(const EHEAD* h, F f) {
    ENODE* e = h->first;
    for (int i = 0; e && i < h->no; ++i, e = e->next) f(e);
}

// Every contour of a tree, depth first, parents before children.
template <class F>
void for_each_contour(CHEAD* list, F&& f) {
    for (CONTOUR* c = list->first; c; c = c->next) {
        f(c);
        for_each_contour(&c->children, f);
    }
}

void chead_append(CHEAD* h, CONTOUR* c) {
    c->next = nullptr;
    c->prev = h->last;
    if (h->last)
        h->last->next = c;
    else
        h->first = c;
    h->last = c;
    ++h->no;
}

// How far a box's edge may lie past the box of a contour that holds it: by
// the hair the weld reads as a touch (it puts a vertex within 1e-5 of the
// other outline onto it, and either outline's may be moved), and by the
// single precision the boxes are kept in.
double box_hair(float v) { return 2.1e-5 + 1.2e-7 * std::fabs(static_cast<double>(v)); }

bool box_contains(const CONTOUR* e, const CONTOUR* n) {
    return e->min_x <= n->min_x + box_hair(n->min_x) && e->min_y <= n->min_y + box_hair(n->min_y) &&
           e->max_x >= n->max_x - box_hair(n->max_x) && e->max_y >= n->max_y - box_hair(n->max_y);
}

bool is_descendant(const CONTOUR* c, const CONTOUR* ancestor) {
    for (const CONTOUR* p = c; p; p = p->parent)
        if (p == ancestor) return true;
    return false;
}

bool is_closed_shape(const ENODE* e) {
    return e->type == ET_CIRCLE || (e->type == ET_PLINE && (e->flags & EF_CLOSED));
}

// ---------------------------------------------------------------------------
// Outlines.

// The outline of a closed shape as separate lines, arcs and circles.  0 when
// done, -1 when memory ran out.
int make_outline(EHEAD* out, const ENODE* shape) {
    ehead_init(out);
    if (shape->type == ET_CIRCLE) {
        const CNODE* c = as_circle(shape);
        return new_circle(out, c->cp, c->rad) ? 0 : -1;
    }
    if (shape->type != ET_PLINE) return 0;
    if (pnode2ehead_a(out, as_pline(shape)) != 0) {
        ehead_free(out);
        return -1;
    }
    return 0;
}

// Whether a point of an arc's circle lies on the arc: on the arc's side of
// its chord.  The cross product is weighed against the vectors' size
// however small they are: the sign test of the kernel leaves tiny vectors
// unscaled, so on an arc of radius 5e-6 every point of its circle seemed
// to lie on it and a line through a frame's corner of that radius crossed
// it once too often.
bool arc_holds(const SNODE* a, DPT q) {
    const double ax = a->sp.x - q.x, ay = a->sp.y - q.y, bx = a->ep.x - q.x, by = a->ep.y - q.y;
    const double sum = std::fabs(ax) + std::fabs(ay) + std::fabs(bx) + std::fabs(by);
    int s = 0;
    if (sum >= GEOM_NORM_SUM) {
        s = cross_sign(ax, ay, bx, by);
    } else if (sum > 0) {
        const double p = (ax * by - ay * bx) / sum;
        s = p > GEOM_SIGN_EPS ? 1 : p < -GEOM_SIGN_EPS ? -1 : 0;
    }
    return a->type == ET_ARC_CW ? s >= 0 : s <= 0;
}

// Lowest (sign -1) or highest (sign +1) point of an outline.
int extreme_point(const CONTOUR* c, int sign, DPT* pt, ENODE** seg) {
    double best_y = sign < 0 ? 1e30 : -1e30, best_x = 1e30;
    ENODE* best_seg = nullptr;
    DPT best{};
    auto take = [&](DPT q, ENODE* s) {
        bool better = sign < 0 ? q.y < best_y : q.y > best_y;
        if (better || (std::fabs(q.y - best_y) <= kScanEps && q.x < best_x)) {
            best_y = q.y;
            best_x = q.x;
            best = q;
            best_seg = s;
        }
    };
    for_each_seg(&c->outline, [&](ENODE* e) {
        if (e->type == ET_CIRCLE) {
            const CNODE* k = as_circle(e);
            take(DPT{k->cp.x, k->cp.y + sign * k->rad}, e);
            return;
        }
        // A line by its start (its end starts the next); an arc by its
        // start and the top or bottom of its circle when it passes there.
        auto sink = seg_sink([&](DPT sp, DPT) { take(sp, e); },
                             [&](int, DPT sp, DPT, DPT cp) {
                                 take(sp, e);
                                 double r = pt_dist(sp, cp);
                                 if (r >= kScanEps) {
                                     DPT q{cp.x, cp.y + sign * r};
                                     if (arc_holds(as_seg(e), q)) take(q, e);
                                 }
                             },
                             [](DPT, DPT, DPT) {}, [](DPT, DPT, DPT, DPT) {});
        trace_entity(e, sink);
    });
    if (!best_seg) return 0;
    if (pt) *pt = best;
    if (seg) *seg = best_seg;
    return 1;
}

// The segment before s in an outline ring (the last one when the outline
// is not linked into a ring).
const ENODE* ring_prev(const EHEAD* h, const ENODE* s) { return s->prev ? s->prev : h->last; }

// ---------------------------------------------------------------------------
// Scan-line crossings.

// Whether the vertex at the start of seg, on the scan line y, is a true
// crossing of it for a path leaving it in the vertical direction dy.  The
// side the path comes from is read going back along it: lines that run on
// the line (their start within kScanEps of it) are passed over, however
// they rise; a line that starts off it came from the side of that start,
// however flat (a line rising 8e-9 from 1.02e-8 below the line: the
// segment before it ends off the line and counts its own crossings, so
// its way in at its end says nothing of the side); an arc ends on the line
// and came from the side its tangent there comes from.
int scan_dy_flips(const EHEAD* ring, const ENODE* seg, double y, double dy) {
    if (ring->no == 1) {
        const SNODE* s = as_seg(seg);
        return pt_dist(s->sp, s->ep) <= 1e-6 ? 1 : 0;
    }
    double back = 0.0;
    const ENODE* e = ring_prev(ring, seg);
    for (int guard = 0; e && e != seg && guard < ring->no; ++guard, e = ring_prev(ring, e)) {
        const SNODE* g = as_seg(e);
        if (e->type == ET_LINE) {
            if (std::fabs(g->sp.y - y) <= kScanEps) continue;
            back = g->sp.y - y;
            break;
        }
        if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW) {
            double rx = g->ep.x - g->cp.x;
            if (std::fabs(rx) >= 1e-6)
                back = e->type == ET_ARC_CCW ? -rx : rx;  // y of the tangent at the end, reversed
            else
                back = -(g->ep.y - g->cp.y);
            break;
        }
    }
    if (!e || e == seg || back == 0.0) return 0;
    return back * dy < 0.0 ? 1 : 0;
}

// Where the line y meets a circle: 2 crossings, 1 where it touches the
// top or bottom (within kScanEps), 0 where it passes by.  Measured along y
// rather than by the square of the half-chord: a band on that square takes
// every line through an arc of radius 1e-4 or less for a touch at the
// centre's x, and a frame whose corners are such arcs was crossed nowhere
// on a line through its corners, so an island a hair inside it was left
// at the top level.
int scan_circle_cross(DPT cp, double r, double y, DPT pts[2]) {
    const double dy = std::fabs(y - cp.y);
    if (dy > r + kScanEps) return 0;
    if (dy >= r - kScanEps) {
        pts[0] = DPT{cp.x, y};
        return 1;
    }
    const double h = std::sqrt((r - dy) * (r + dy));
    pts[0] = DPT{cp.x + h, y};
    pts[1] = DPT{cp.x - h, y};
    return 2;
}

// Which of a circle's two crossings with a scan line (by scan_circle_cross)
// an end of an arc on that line is.
int nearer_crossing(const DPT pts[2], DPT end) {
    return std::fabs(pts[0].x - end.x) <= std::fabs(pts[1].x - end.x) ? 0 : 1;
}

// Crossings of the line y with one outline, handed to emit(x); emit
// returns false to stop (no room left).
template <class Emit>
void ring_crossings(const EHEAD* ring, double y, Emit&& emit) {
    ENODE* e = ring->first;
    bool full = false;  // emit asked to stop
    auto put = [&](double x) {
        if (!emit(x)) full = true;
        return !full;
    };
    // A line or an arc crossing the scan line; a vertex on it counts only
    // where the path goes on across.
    auto sink = seg_sink(
        [&](DPT sp, DPT ep) {
            if (std::fabs(ep.y - y) <= kScanEps) return;
            if (sp.y < y - kScanEps && ep.y < y - kScanEps) return;
            if (sp.y > y + kScanEps && ep.y > y + kScanEps) return;
            if (std::fabs(sp.y - y) > kScanEps) {
                // The ends lie either side, each further than kScanEps.  A
                // long line may rise by that little over its length (its
                // equation's slope below kScanEps): it crosses all the same.
                LINE_EQ l;
                if (line_eq(sp, ep, &l) && std::fabs(l.a) >= kScanEps)
                    put((-l.c - l.b * y) / l.a);
                else
                    put(sp.x + (ep.x - sp.x) * ((y - sp.y) / (ep.y - sp.y)));
            } else if (scan_dy_flips(ring, e, y, ep.y - sp.y)) {
                // Leaving the line from its start, however flat: where such
                // a line ends a hair further off the line than kScanEps the
                // next segment starts off it and takes the vertex for none
                // of its own.
                put(sp.x);
            }
        },
        [&](int type, DPT sp, DPT ep, DPT cp) {
            const SNODE* a = as_seg(e);
            double r = pt_dist(sp, cp);
            if (r < GEOM_SIGN_EPS) return;
            DPT pts[2];
            int n = scan_circle_cross(cp, r, y, pts);
            if (n == 1) {
                if (pt_dist(pts[0], sp) <= kScanEps && scan_dy_flips(ring, e, y, cp.y - sp.y)) put(pts[0].x);
                return;
            }
            // Both ends off the line: it crosses the line once where they
            // lie either side of it, else twice or not at all.  The point-on-
            // arc test has a band: an arc of small sweep that comes steeply
            // to an end a hair short of the line (1.02e-8, beyond kScanEps)
            // has the crossing of its circle a hair beyond that end inside
            // the band, and it was counted besides the vertex where the
            // outline, run on along the line, left it.  So the ends' sides
            // decide how many; which, where the test holds both or neither
            // of the two, the one nearer the arc's middle.
            if (n == 2 && std::fabs(sp.y - y) > kScanEps && std::fabs(ep.y - y) > kScanEps) {
                const bool held[2] = {arc_holds(a, pts[0]), arc_holds(a, pts[1])};
                if ((sp.y > y) == (ep.y > y)) {
                    if (held[0] && held[1] && put(pts[0].x)) put(pts[1].x);
                    return;
                }
                int k = held[0] ? 0 : 1;
                if (held[0] == held[1]) {
                    double sw = arc_sweep(type, sp, ep, cp);
                    if (sw == 0.0) sw = GEOM_2PI;
                    const double mid = std::atan2(sp.y - cp.y, sp.x - cp.x) + (type == ET_ARC_CW ? -0.5 : 0.5) * sw;
                    auto off_mid = [&](DPT q) {
                        return std::fabs(std::remainder(std::atan2(q.y - cp.y, q.x - cp.x) - mid, GEOM_2PI));
                    };
                    k = off_mid(pts[0]) <= off_mid(pts[1]) ? 0 : 1;
                }
                put(pts[k].x);
                return;
            }
            // An end on the scan line is the one of the two crossings
            // nearer it.  Where the arc meets the line at a low angle that
            // crossing, found from the radius at the start, may lie much
            // further from the end than kScanEps: an end a hair off its
            // circle (1e-10, as the offsets leave them) moves it by the
            // hair times the radius over the half-chord (7e-6 for an arc
            // of radius 89 dipping 2e-8 below the line), and it was
            // counted as a crossing besides the vertex.  Where both ends
            // are nearer the same crossing their distances alone decide.
            // The same hair may put the crossing an end stands for a little
            // beyond that end, off the arc (an arc leaving the line a hair
            // above it and rising on over its top before it comes down
            // across it): it stands for the vertex all the same.
            const int k_sp = std::fabs(sp.y - y) <= kScanEps ? nearer_crossing(pts, sp) : -1;
            const int k_ep = std::fabs(ep.y - y) <= kScanEps ? nearer_crossing(pts, ep) : -1;
            const bool by_ends = k_sp != k_ep;
            for (int k = 0; k < n; ++k) {
                DPT q = pts[k];
                if (!(by_ends && k == k_sp) && !arc_holds(a, q)) continue;
                if (pt_dist(q, ep) <= kScanEps) continue;
                if (pt_dist(q, sp) <= kScanEps) {
                    DPT t;
                    arc_tangent(type, sp, cp, &t);
                    if (!scan_dy_flips(ring, e, y, t.y)) continue;
                } else if (by_ends && k == k_ep) {
                    continue;  // the vertex, counted by the next segment
                } else if (by_ends && k == k_sp) {
                    DPT t;
                    arc_tangent(type, sp, cp, &t);
                    if (scan_dy_flips(ring, e, y, t.y) && !put(sp.x)) return;
                    continue;
                }
                if (!put(q.x)) return;
            }
        },
        [](DPT, DPT, DPT) {}, [](DPT, DPT, DPT, DPT) {});
    for (int i = 0; e && i < ring->no && !full; ++i, e = e->next) {
        if (e->type == ET_CIRCLE) {
            const CNODE* c = as_circle(e);
            DPT p[2];
            if (scan_circle_cross(c->cp, c->rad, y, p) == 2 && put(p[0].x)) put(p[1].x);
            continue;
        }
        trace_entity(e, sink);
    }
}

bool scan_buf_grow(int extra) {
    int size = scan_buf_size + extra;
    SCAN_ENTRY* p = new (std::nothrow) SCAN_ENTRY[static_cast<size_t>(size)];
    if (!p) return false;
    std::copy(scan_buf, scan_buf + scan_buf_size, p);
    if (scan_buf != scan_fixed) delete[] scan_buf;
    scan_buf = p;
    scan_buf_size = size;
    return true;
}

void sort_entries(SCAN_ENTRY* v, int n) {
    std::sort(v, v + n, [](const SCAN_ENTRY& a, const SCAN_ENTRY& b) { return a.x < b.x; });
}

// scan_find_enclosing on any array of entries.
CONTOUR* enclosing_in(SCAN_ENTRY* v, int n, double x) {
    if (n <= 1) return nullptr;
    sort_entries(v, n);
    const float fx = static_cast<float>(x);
    int i = 0;
    while (i < n && v[i].x <= fx) ++i;
    if (i % 2 == 0) return nullptr;
    if (i == 1) return v[0].c;
    bool removed = true;
    while (removed) {
        removed = false;
        for (int k = 0; k + 1 < i;) {
            if (v[k].c == v[k + 1].c) {
                std::copy(v + k + 2, v + n, v + k);
                n -= 2;
                i -= 2;
                removed = true;
            } else {
                ++k;
            }
        }
    }
    return i > 0 ? v[i - 1].c : nullptr;
}

// The contours of a tree bucketed by a grid over their boxes, so that the
// contours whose box may contain a given box are found without walking the
// whole tree.  A box that covers many cells goes to a list checked always.
// Boxes do not change while a tree is nested, only the structure does.
class ContourIndex {
public:
    explicit ContourIndex(CHEAD* tree) {
        std::vector<CONTOUR*> all;
        for_each_contour(tree, [&](CONTOUR* c) { all.push_back(c); });
        if (all.empty()) return;
        double x1 = -1e300, y1 = -1e300;
        x0_ = y0_ = 1e300;
        for (const CONTOUR* c : all) {
            x0_ = std::min(x0_, static_cast<double>(c->min_x));
            y0_ = std::min(y0_, static_cast<double>(c->min_y));
            x1 = std::max(x1, static_cast<double>(c->max_x));
            y1 = std::max(y1, static_cast<double>(c->max_y));
        }
        g_ = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(all.size()))));
        cw_ = x1 > x0_ ? (x1 - x0_) / g_ : 1.0;
        ch_ = y1 > y0_ ? (y1 - y0_) / g_ : 1.0;
        cells_.resize(static_cast<size_t>(g_) * static_cast<size_t>(g_));
        for (CONTOUR* c : all) {
            // Over the box and the hair a contour it holds may reach past it.
            const int i0 = col(c->min_x - box_hair(c->min_x)), i1 = col(c->max_x + box_hair(c->max_x));
            const int j0 = row(c->min_y - box_hair(c->min_y)), j1 = row(c->max_y + box_hair(c->max_y));
            if (static_cast<long>(i1 - i0 + 1) * (j1 - j0 + 1) > kBigCells) {
                big_.push_back(c);
                continue;
            }
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i) cells_[static_cast<size_t>(j) * g_ + i].push_back(c);
        }
    }

    // Calls f for every contour whose box contains n's box, n excluded.
    template <class F>
    void for_containers(const CONTOUR* n, F&& f) const {
        if (cells_.empty()) return;
        auto visit = [&](CONTOUR* c) {
            if (c != n && box_contains(c, n)) f(c);
        };
        for (CONTOUR* c : big_) visit(c);
        for (CONTOUR* c : cells_[static_cast<size_t>(row(n->min_y)) * g_ + col(n->min_x)]) visit(c);
    }

private:
    static constexpr long kBigCells = 64;
    int col(double x) const { return cell(x, x0_, cw_); }
    int row(double y) const { return cell(y, y0_, ch_); }
    int cell(double v, double v0, double w) const {
        double k = std::floor((v - v0) / w);
        if (!(k >= 0.0)) return 0;
        return k >= g_ ? g_ - 1 : static_cast<int>(k);
    }
    double x0_ = 0.0, y0_ = 0.0, cw_ = 1.0, ch_ = 1.0;
    int g_ = 0;
    std::vector<std::vector<CONTOUR*>> cells_;
    std::vector<CONTOUR*> big_;
};

// The box of an outline's own segments, arcs by their extreme points.  A
// contour's box is its shape's, measured on the curves as drawn, and the
// arcs its curves are made of reach past it by up to what the fit allows.
EBOX outline_box(const EHEAD* outline) {
    EBOX box;
    for_each_seg(outline, [&](ENODE* e) {
        if (e->type == ET_LINE) {
            const SNODE* s = as_seg(e);
            box.add(s->sp);
            box.add(s->ep);
        } else if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW) {
            const SNODE* s = as_seg(e);
            EBOX a;
            arc_box(e->type, s->sp, s->ep, s->cp, &a);
            box.add(a);
        } else if (e->type == ET_CIRCLE) {
            const CNODE* k = as_circle(e);
            box.add(DPT{k->cp.x - k->rad, k->cp.y - k->rad});
            box.add(DPT{k->cp.x + k->rad, k->cp.y + k->rad});
        }
    });
    return box;
}

// Whether some segment of c's outline reaches into the box of n's outline
// (nb, by outline_box): only then can the two outlines cross.
bool outline_reaches_box(const CONTOUR* c, const EBOX& nb) {
    const double x0 = nb.min_x - 1e-4, y0 = nb.min_y - 1e-4, x1 = nb.max_x + 1e-4, y1 = nb.max_y + 1e-4;
    bool hit = false;
    for_each_seg(&c->outline, [&](ENODE* e) {
        if (hit) return;
        double b[4];
        if (e->type == ET_LINE) {
            const SNODE* s = as_seg(e);
            b[0] = std::min(s->sp.x, s->ep.x);
            b[1] = std::min(s->sp.y, s->ep.y);
            b[2] = std::max(s->sp.x, s->ep.x);
            b[3] = std::max(s->sp.y, s->ep.y);
        } else if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW) {
            const SNODE* s = as_seg(e);
            double r = pt_dist(s->sp, s->cp);
            b[0] = s->cp.x - r, b[1] = s->cp.y - r, b[2] = s->cp.x + r, b[3] = s->cp.y + r;
        } else if (e->type == ET_CIRCLE) {
            const CNODE* k = as_circle(e);
            b[0] = k->cp.x - k->rad, b[1] = k->cp.y - k->rad, b[2] = k->cp.x + k->rad, b[3] = k->cp.y + k->rad;
        } else {
            return;
        }
        hit = b[0] <= x1 && b[2] >= x0 && b[1] <= y1 && b[3] >= y0;
    });
    return hit;
}

// ---------------------------------------------------------------------------
// Shapes that touch.  The scan-line parity cannot tell where a shape lies
// when its test point lies on another outline (a circle resting on the
// bottom wall, an island sharing a wall), and the crossing test of the weld
// counts a touch as a crossing.  These helpers decide by the pieces of the
// shape's outline between the points where it meets the other outline.

constexpr double kTouch = 1e-6;  // a point this near an outline lies on it

// One segment of an outline with a parameter t in [0, 1] along it.
struct Walk {
    int type = 0;  // ET_LINE, ET_ARC_CW, ET_ARC_CCW or ET_CIRCLE
    DPT sp{}, ep{}, cp{};
    double r = 0, sweep = 0;
    double box[4] = {0, 0, 0, 0};

    static bool of(const ENODE* e, Walk* w) {
        w->type = e->type;
        if (e->type == ET_CIRCLE) {
            const CNODE* k = as_circle(e);
            w->cp = k->cp;
            w->r = k->rad;
            w->sp = w->ep = DPT{k->cp.x + k->rad, k->cp.y};
            w->sweep = GEOM_2PI;
        } else if (e->type == ET_LINE || e->type == ET_ARC_CW || e->type == ET_ARC_CCW) {
            const SNODE* s = as_seg(e);
            w->sp = s->sp;
            w->ep = s->ep;
            w->cp = s->cp;
            if (e->type != ET_LINE) {
                w->r = pt_dist(s->sp, s->cp);
                w->sweep = arc_sweep(e->type, s->sp, s->ep, s->cp);
                if (w->sweep == 0.0 && pt_dist(s->sp, s->ep) < GEOM_SAME_PT_EPS) w->sweep = GEOM_2PI;
            }
        } else {
            return false;
        }
        if (w->type == ET_LINE) {
            w->box[0] = std::min(w->sp.x, w->ep.x);
            w->box[1] = std::min(w->sp.y, w->ep.y);
            w->box[2] = std::max(w->sp.x, w->ep.x);
            w->box[3] = std::max(w->sp.y, w->ep.y);
        } else {
            w->box[0] = w->cp.x - w->r;
            w->box[1] = w->cp.y - w->r;
            w->box[2] = w->cp.x + w->r;
            w->box[3] = w->cp.y + w->r;
        }
        return w->type == ET_LINE ? pt_dist(w->sp, w->ep) > 0.0 : w->r > GEOM_SIGN_EPS && w->sweep > 0.0;
    }
    bool round() const { return type != ET_LINE; }
    double turn() const { return type == ET_ARC_CW ? -1.0 : 1.0; }
    double start_angle() const { return std::atan2(sp.y - cp.y, sp.x - cp.x); }

    DPT at(double t) const {
        if (type == ET_LINE) return DPT{sp.x + t * (ep.x - sp.x), sp.y + t * (ep.y - sp.y)};
        const double a = start_angle() + turn() * t * sweep;
        return DPT{cp.x + r * std::cos(a), cp.y + r * std::sin(a)};
    }
    // Parameter of a point on (or near) the segment.
    double param(DPT p) const {
        if (type == ET_LINE) {
            const double dx = ep.x - sp.x, dy = ep.y - sp.y;
            return std::clamp(((p.x - sp.x) * dx + (p.y - sp.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        }
        double a = turn() * (std::atan2(p.y - cp.y, p.x - cp.x) - start_angle());
        a = std::fmod(a, GEOM_2PI);
        if (a < 0) a += GEOM_2PI;
        // Past the end: to the nearer end.
        if (a > sweep) return a - sweep < GEOM_2PI - a ? 1.0 : 0.0;
        return a / sweep;
    }
    double dist(DPT p) const {
        if (type == ET_LINE) {
            const double t = param(p);
            return pt_dist(p, at(t));
        }
        const double t = param(p);
        const double radial = std::fabs(pt_dist(p, cp) - r);
        const DPT q = at(t);
        return std::min(pt_dist(p, q), t > 0.0 && t < 1.0 ? radial : 1e300);
    }
};

bool boxes_meet(const double* a, const double* b, double tol) {
    return a[0] <= b[2] + tol && b[0] <= a[2] + tol && a[1] <= b[3] + tol && b[1] <= a[3] + tol;
}

// Points where two segments meet (crossing or touching).
int meet_points(const Walk& a, const Walk& b, DPT out[2]) {
    auto arc_type = [](const Walk& w) { return w.type == ET_CIRCLE ? 0 : w.type; };
    if (a.type == ET_LINE && b.type == ET_LINE) return seg_seg_cross(a.sp, a.ep, b.sp, b.ep, &out[0]);
    if (a.type == ET_LINE || b.type == ET_LINE) {
        const Walk& l = a.type == ET_LINE ? a : b;
        const Walk& k = a.type == ET_LINE ? b : a;
        if (k.type == ET_CIRCLE) return seg_circle_cross(l.sp, l.ep, k.cp, k.r, &out[0], &out[1]);
        return seg_arc_cross(l.sp, l.ep, k.type, k.sp, k.ep, k.cp, &out[0], &out[1]);
    }
    if (a.type == ET_CIRCLE && b.type == ET_CIRCLE) return circle_circle_cross(a.cp, a.r, b.cp, b.r, &out[0], &out[1]);
    if (a.type == ET_CIRCLE || b.type == ET_CIRCLE) {
        const Walk& c = a.type == ET_CIRCLE ? a : b;
        const Walk& k = a.type == ET_CIRCLE ? b : a;
        return arc_circle_cross(arc_type(k), k.sp, k.ep, k.cp, c.cp, c.r, &out[0], &out[1]);
    }
    return arc_arc_cross(a.type, a.sp, a.ep, a.cp, b.type, b.sp, b.ep, b.cp, &out[0], &out[1]);
}

std::vector<Walk> walks_of(const EHEAD* outline) {
    std::vector<Walk> v;
    for_each_seg(outline, [&](ENODE* e) {
        Walk w;
        if (Walk::of(e, &w)) v.push_back(w);
    });
    return v;
}

enum class Rel { Inside, Outside, Cross, Same };

// The area enclosed by an outline's pieces (unsigned), the points taken
// from ref so that far from the origin it keeps the digits of the shape's
// own size, and into err a bound on its rounding.
double walks_area(const std::vector<Walk>& v, DPT ref, double* err) {
    double a = 0, mag = 0;
    for (const Walk& w : v) {
        if (w.type == ET_CIRCLE) {
            a += GEOM_PI * w.r * w.r;
            mag += GEOM_PI * w.r * w.r;
            continue;
        }
        const double t = 0.5 * ((w.sp.x - ref.x) * (w.ep.y - ref.y) - (w.ep.x - ref.x) * (w.sp.y - ref.y));
        a += t;
        mag += std::fabs(t);
        if (w.round()) {
            const double s = 0.5 * w.r * w.r * (w.sweep - std::sin(w.sweep));
            a += w.turn() * s;
            mag += s;
        }
    }
    *err = 1e-13 * mag;
    return std::fabs(a);
}

// Where n's outline lies against c's: inside (touching or not), outside,
// crossing it, or running wholly along it.  Each piece of n's outline
// between two points where the outlines meet lies wholly on one side (or on
// c's outline), so its middle tells.
// With on > 0, a piece whose middle lies within on of c's outline counts
// as lying on it.
Rel outline_relation(const EHEAD* n, const EHEAD* c, double on = 0) {
    const std::vector<Walk> wn = walks_of(n), wc = walks_of(c);
    int in = 0, out = 0, along = 0;
    std::vector<double> ts;
    for (const Walk& a : wn) {
        ts.assign({0.0, 1.0});
        if (a.type == ET_CIRCLE) ts.push_back(0.5);
        for (const Walk& b : wc) {
            if (!boxes_meet(a.box, b.box, kTouch)) continue;
            DPT pts[2];
            const int k = meet_points(a, b, pts);
            for (int i = 0; i < k; ++i) ts.push_back(a.param(pts[i]));
            // Where the outlines run together the meeting points are the
            // ends of the shared stretch.
            if (b.type != ET_CIRCLE)
                for (DPT v : {b.sp, b.ep})
                    if (a.dist(v) <= kTouch) ts.push_back(a.param(v));
        }
        std::sort(ts.begin(), ts.end());
        for (size_t i = 0; i + 1 < ts.size(); ++i) {
            if (ts[i + 1] - ts[i] <= 1e-12) continue;
            const DPT m = a.at(0.5 * (ts[i] + ts[i + 1]));
            const int r = outline_ray_count(c, m.y, m.x, 1);
            if (r < 0 || (on > 0 && std::any_of(wc.begin(), wc.end(), [&](const Walk& b) { return b.dist(m) <= on; }))) {
                ++along;  // on c's outline
                continue;
            }
            (r % 2 ? in : out)++;
            if (in && out) return Rel::Cross;
        }
    }
    if (in) return Rel::Inside;
    if (out) return Rel::Outside;
    // Every piece lies on c's outline, as far as a point can be told on it:
    // n runs along c all round within a millionth (a disc island a hair
    // inside its round hole) or is c drawn again.  Lying along c and
    // enclosing less than c by more than the rounding, n lies within it; an
    // island read as running along its hole was nested beside the hole, a
    // second hole of the plate, and was never carved or pocketed.
    if (along > 0 && !wc.empty()) {
        const DPT ref = wc.front().sp;
        double en = 0, ec = 0;
        const double an = walks_area(wn, ref, &en), ac = walks_area(wc, ref, &ec);
        if (an < ac - (en + ec)) return Rel::Inside;
    }
    return Rel::Same;
}

// Curves made arcs within this distance of them: well inside the distance
// at which a point lies on an outline, so that an outline drawn a hair
// clear of another is read clear of it.
constexpr double kDrawnFit = 1e-7;

void drawn_line(DPT a, DPT b, void* ctx) {
    if (!new_line(static_cast<EHEAD*>(ctx), a, b)) throw std::bad_alloc();
}
void drawn_arc(int kind, DPT a, DPT b, DPT c, void* ctx) {
    if (!new_arc(static_cast<EHEAD*>(ctx), kind, a, b, c)) throw std::bad_alloc();
}

// The outline of a polyline with curves, its curves made arcs within
// kDrawnFit.  false when the shape holds no curve (its outline is then the
// contour's own) or memory ran out.
bool drawn_outline(EHEAD* out, const ENODE* shape) {
    ehead_init(out);
    if (!shape || shape->type != ET_PLINE || !pline_has_curves(as_pline(shape))) return false;
    const ArcChainSink chain{drawn_line, drawn_arc, out};
    try {
        const PNODE* p = as_pline(shape);
        DPT start = p->sp;
        const ENODE* s = p->segs.first;
        for (int i = 0; i < p->segs.no && s; ++i, s = s->next) {
            auto sink = seg_sink([&](DPT sp, DPT ep) { drawn_line(sp, ep, out); },
                                 [&](int type, DPT sp, DPT ep, DPT cp) { drawn_arc(type, sp, ep, cp, out); },
                                 [&](DPT sp, DPT ep, DPT cp) {
                                     DPT c1, c2;
                                     bezier3_to_bezier4(sp, ep, cp, &c1, &c2);
                                     bezier4_to_arcs_within(chain, kDrawnFit, sp, c1, c2, ep);
                                 },
                                 [&](DPT sp, DPT ep, DPT c1, DPT c2) {
                                     bezier4_to_arcs_within(chain, kDrawnFit, sp, c1, c2, ep);
                                 });
            entity_ops(s->type).trace(s, start, sink);
            if (s->type != ET_CIRCLE) start = as_seg(s)->ep;
        }
    } catch (const std::bad_alloc&) {
        ehead_free(out);
        return false;
    }
    return out->no > 0;
}

// Where n lies against c.  The contours' outlines hold the curves of the
// drawing as arcs of the operator's fit, which stray from a curve by up to
// a share of its radius: a letter drawn a hair inside its frame may cross
// the frame by its arcs.  Where the arcs cross and a shape holds curves,
// the shapes as drawn decide.
Rel contour_relation(const CONTOUR* n, const CONTOUR* c) {
    const Rel by_arcs = outline_relation(&n->outline, &c->outline);
    if (by_arcs != Rel::Cross) return by_arcs;
    EHEAD dn, dc;
    const bool fine_n = drawn_outline(&dn, n->source), fine_c = drawn_outline(&dc, c->source);
    Rel r = by_arcs;
    if (fine_n || fine_c) r = outline_relation(fine_n ? &dn : &n->outline, fine_c ? &dc : &c->outline);
    ehead_free(&dn);
    ehead_free(&dc);
    return r;
}

// Signed area enclosed by an outline (counter-clockwise positive).
double signed_outline_area(const EHEAD* outline) {
    double a = 0;
    for_each_seg(outline, [&](ENODE* e) {
        Walk w;
        if (!Walk::of(e, &w)) return;
        if (w.type == ET_CIRCLE) {
            a += GEOM_PI * w.r * w.r;
            return;
        }
        a += 0.5 * (w.sp.x * w.ep.y - w.ep.x * w.sp.y);
        if (w.round()) a += w.turn() * 0.5 * w.r * w.r * (w.sweep - std::sin(w.sweep));
    });
    return a;
}

// Area enclosed by an outline (unsigned).
double outline_area(const EHEAD* outline) { return std::fabs(signed_outline_area(outline)); }

// Whether a point lies on an outline.
bool on_outline(const CONTOUR* c, DPT p) { return outline_passes_through(&c->outline, p.y, p.x) != 0; }

// The contours whose box contains n's box (islands only when asked), less
// those whose outline crosses n's: a contour is never nested in a shape it
// crosses, and such a shape must not spoil the parity that finds the shape
// that does hold it.  A contour that only touches n from outside goes too
// (it holds no part of n, so the parity stays right without it); one that
// touches n from inside stays, and the contour that holds n is then found
// by the pieces of n's outline rather than by a scan through the touch.
class Candidates {
public:
    Candidates(const ContourIndex& index, CONTOUR* n, bool islands_only) : n_(n) {
        EBOX nb = outline_box(&n->outline);
        nb.add(n->min_x, n->min_y);
        nb.add(n->max_x, n->max_y);
        index.for_containers(n, [&](CONTOUR* c) {
            if (islands_only && (c->flags & CF_OUTER)) return;
            const bool near = outline_reaches_box(c, nb);
            if (near && weld_outlines_cross(n->source, c->source)) {
                // Outlines crossing by no more than the weld's snapping
                // touch: whether the weld finds them crossing turns on the
                // last bits (the same two outlines turned for a hatch
                // crossed where they did not as offset).
                const Rel r = contour_relation(n, c);
                if (r == Rel::Cross && outline_relation(&n->outline, &c->outline, kWeldSnap) == Rel::Inside)
                    snapped_.push_back(c);
                else if (r != Rel::Inside)
                    return;
                touching_ = true;
            } else if (near) {
                snapped_.push_back(c);
            }
            list_.push_back(c);
            if (near) near_.push_back(c);
        });
    }
    // Crossings at y with the candidates' outlines, into scan_buf.
    int scan(double y, bool* short_buf) const {
        int count = 0;
        for (CONTOUR* c : list_)
            if (!scan_ring_crossings(&c->outline, y, c, &count)) *short_buf = true;
        return count;
    }
    bool empty() const { return list_.empty(); }
    // Whether the scan cannot be trusted: n touches a candidate, or the
    // point the scan starts from lies on a candidate's outline.
    bool touching() const {
        if (touching_) return true;
        if (near_.empty()) return false;
        DPT lo, hi;
        const bool has_lo = contour_lowest_point(n_, &lo, nullptr) != 0;
        const bool has_hi = contour_highest_point(n_, &hi, nullptr) != 0;
        for (CONTOUR* c : near_)
            if ((has_lo && on_outline(c, lo)) || (has_hi && on_outline(c, hi))) return true;
        // A point within the weld's snapping of an outline the weld finds
        // not crossing n lies on it as the weld sees them.
        for (CONTOUR* c : snapped_) {
            const std::vector<Walk> wc = walks_of(&c->outline);
            for (const Walk& w : wc)
                if ((has_lo && w.dist(lo) <= kWeldSnap) || (has_hi && w.dist(hi) <= kWeldSnap)) return true;
        }
        return false;
    }
    // The innermost candidate that holds n, by the pieces of n's outline;
    // with odd_only, nothing unless an odd number of them hold n (n lies
    // in solid material rather than in a hole).
    CONTOUR* innermost_holder(bool odd_only) const {
        CONTOUR* best = nullptr;
        double best_area = 0;
        int holders = 0;
        for (CONTOUR* c : list_) {
            Rel rel = contour_relation(n_, c);
            // Outlines the weld finds not crossing once it has put the
            // vertices within its snapping distance of the other outline
            // onto it may still cross by that hair (an offset hole whose
            // corner reaches 3e-6 past its plate's offset, which the weld
            // took for touching it): the pieces of n that near c lie on it.
            if (rel == Rel::Cross && std::find(snapped_.begin(), snapped_.end(), c) != snapped_.end())
                rel = outline_relation(&n_->outline, &c->outline, kWeldSnap);
            if (rel != Rel::Inside) continue;
            ++holders;
            const double a = outline_area(&c->outline);
            if (!best || a < best_area) best = c, best_area = a;
        }
        if (odd_only && holders % 2 == 0) return nullptr;
        return best;
    }

private:
    CONTOUR* n_;
    bool touching_ = false;
    std::vector<CONTOUR*> list_, near_;
    std::vector<CONTOUR*> snapped_;  // near, and not crossing by the weld
};

// ---------------------------------------------------------------------------
// Nesting.

// Whether the first n crossings of the scan buffer cross some outline an
// odd number of times: a closed outline is crossed an even number of times
// by any line, so the scan went wrong there (a side of it running along the
// line, its ends met by pieces whose rounding put them a hair to either
// side), and its parity says nothing.
bool scan_parity_broken(int n) {
    n = std::min(n, scan_buf_size);
    std::vector<std::pair<const CONTOUR*, int>> per;
    for (int k = 0; k < n; ++k) {
        auto it = std::find_if(per.begin(), per.end(), [&](const auto& q) { return q.first == scan_buf[k].c; });
        if (it == per.end())
            per.emplace_back(scan_buf[k].c, 1);
        else
            ++it->second;
    }
    return std::any_of(per.begin(), per.end(), [](const auto& q) { return q.second % 2 != 0; });
}

// Whether one of the first n crossings of the scan buffer lies as near the
// scan's point as the buffer's single precision tells: kept to a unit of
// its last place (3.8e-6 35 mm from the origin), a crossing a hair to the
// right of the point may read left of it or on it, and the parity then
// counts the outline the point lies in as passed (an island whose lowest
// corner comes within that of its hole's wall was read as lying in the
// plate's solid and taken for a hole of the plate).  The pieces of the
// outline must tell then, as where it touches a candidate.
bool scan_blurred(int n, double x) {
    n = std::min(n, scan_buf_size);
    const double blur = 2.0 * std::ldexp(1.0, -24) * std::max(1.0, std::fabs(x)) + 1e-9;
    for (int k = 0; k < n; ++k)
        if (std::fabs(static_cast<double>(scan_buf[k].x) - x) <= blur) return true;
    return false;
}

void nest_pass_islands(CHEAD* list, const ContourIndex& index, bool* short_buf) {
    for (CONTOUR* n = list->first; n;) {
        CONTOUR* next = n->next;
        CONTOUR* e = nullptr;
        DPT p;
        const Candidates cands(index, n, false);
        const bool touching = !cands.empty() && cands.touching();
        // The scan runs through the outline's own lowest (then highest)
        // point, not along its box's edge: the box is kept in single
        // precision and its edge may lie a little beyond the outline, where
        // a candidate a hair outside it (an outline offset a hair from
        // another) is crossed nowhere and the contour stays unnested.
        const bool low = !cands.empty() && !touching && contour_lowest_point(n, &p, nullptr);
        int cnt = low ? cands.scan(p.y, short_buf) : 0;
        bool broken = low && scan_parity_broken(cnt);
        if (touching || (low && scan_blurred(cnt, p.x))) {
            e = cands.innermost_holder(true);
        } else if (low) {
            if (cnt > 0) e = scan_find_enclosing(cnt, p.x);
            // Then through the highest point: the lowest may lie a hair
            // past the outline that holds the contour, where the scan
            // meets none of it.
            if (!e || !box_contains(e, n)) {
                e = nullptr;
                if (contour_highest_point(n, &p, nullptr)) {
                    cnt = cands.scan(p.y, short_buf);
                    broken = broken || scan_parity_broken(cnt);
                    if (scan_blurred(cnt, p.x)) {
                        broken = true;
                    } else {
                        if (cnt > 0) e = scan_find_enclosing(cnt, p.x);
                        if (e && !box_contains(e, n)) e = nullptr;
                    }
                }
            }
            // Where both scans ran along a side of a candidate (the lowest
            // and highest points of a grown hole level with the sides of
            // another grown hole, which the shrunk rim took in), the pieces
            // of the outline tell which candidate holds it.
            if (!e && broken) e = cands.innermost_holder(true);
        }
        // Never below one of its own descendants (two equal boxes).
        if (e && !is_descendant(e, n)) {
            contour_unlink(list, n);
            contour_add_child(n, e);
        }
        n = next;
    }
}

void nest_pass_outers(CHEAD* list, const ContourIndex& index, bool* short_buf) {
    for (CONTOUR* n = list->first; n;) {
        CONTOUR* next = n->next;
        CONTOUR* isl = nullptr;
        DPT p;
        const Candidates cands(index, n, true);
        const bool touching = !cands.empty() && cands.touching();
        // Through the outline's own lowest and highest points, as above.
        const bool low = !cands.empty() && !touching && contour_lowest_point(n, &p, nullptr);
        int cnt = low ? cands.scan(p.y, short_buf) : 0;
        const bool blurred = low && scan_blurred(cnt, p.x);
        if (touching || blurred) {
            isl = cands.innermost_holder(false);
        } else if (cnt > 0) {
            isl = scan_find_island(cnt, p.x, p.y);
        }
        if (!isl && !touching && !blurred && !cands.empty() && contour_highest_point(n, &p, nullptr)) {
            cnt = cands.scan(p.y, short_buf);
            if (scan_blurred(cnt, p.x))
                isl = cands.innermost_holder(false);
            else if (cnt > 0)
                isl = scan_find_island(cnt, p.x, p.y);
        }
        if (isl && !is_descendant(isl, n)) {
            contour_unlink(list, n);
            contour_add_child(n, isl);
        }
        n = next;
    }
}

void flatten_contour_walk(CHEAD* list, CHEAD* out) {
    for (CONTOUR* c = list->first; c;) {
        CONTOUR* next = c->next;
        flatten_contour_walk(&c->children, out);
        if (c->flags & CF_OUTER) {
            contour_unlink(list, c);
            c->parent = nullptr;
            chead_append(out, c);
        }
        c = next;
    }
}

// Direction of travel at the start (end = false) or end of a segment.
DPT seg_dir(const ENODE* s, bool end) {
    const SNODE* g = as_seg(s);
    DPT d{1.0, 0.0};
    if (s->type == ET_LINE)
        unit_dir(g->sp, g->ep, &d);
    else if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW)
        arc_tangent(s->type, end ? g->ep : g->sp, g->cp, &d);
    return d;
}

bool is_arc_type(int t) { return t == ET_ARC_CW || t == ET_ARC_CCW; }

// Moves a source shape to out with its outer/island mark, turned to the
// wanted direction when it is a polyline.
void place_source(EHEAD* list, EHEAD* out, ENODE* src, uint32_t mark, int dir, int winding) {
    if (!src) return;
    ehead_unlink(list, src);
    src->flags = (src->flags & ~EF_NODE_KIND_MASK) | mark;
    if (src->type == ET_PLINE) {
        if (dir != 0 && dir != winding) {
            reverse_pnode(as_pline(src));
            if (winding == WIND_CW || winding == WIND_CCW) winding = dir;
        }
        src->flags = (src->flags & ~EF_WINDING_MASK) | (static_cast<uint32_t>(winding) << EF_WINDING_SHIFT);
    }
    ehead_append(out, src);
}

int winding_of(const CONTOUR* c) { return static_cast<int>((c->flags & CF_WIND_MASK) >> CF_WIND_SHIFT); }

// Whether a definition is a character's glyph with something to draw (a
// blank character's default definition holds a point only).
bool glyph_with_ink(const BLOCK* b) {
    if (!b || b == default_block() || (b->flags & BLOCK_FLAG_GROUP)) return false;
    const ENODE* m = b->members.first;
    for (int left = b->members.no; m && left > 0; m = m->next, --left)
        if (m->type != ET_POINT) return true;
    return false;
}

// The instance's closed shapes, copied through its placement.  A character
// with ink that gives none is counted in unread.
int collect_instance(INSERT* ins, CHEAD* result, int expand, int* unread) {
    BLOCK* b = resolve_block(ins->block);
    if (!b) return 0;
    EHEAD tmp;
    ehead_init(&tmp);
    XFORM m;
    int mirrored = insert_xform(ins, &m);
    int distorted = (ins->flags & EF_DISTORTED) ? 1 : 0;
    // The outlines of a stretched reference keep to its true ellipses.
    const DistortedArcFit fit(kCutArcFit);
    if (xform_copy_ehead(definition_shapes(b), &m, mirrored, distorted, &tmp) == -1) {
        ehead_free(&tmp);
        return -1;
    }
    measure_ehead(&tmp);
    int r = collect_contours(&tmp, result, expand, 0, unread);
    ehead_free(&tmp);
    if (r == 0 && unread && glyph_with_ink(b)) ++*unread;
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// List and tree editing.

CHEAD* chead_init(CHEAD* h) {
    if (h) {
        h->no = 0;
        h->first = nullptr;
        h->last = nullptr;
    }
    return h;
}

CONTOUR* new_contour(CHEAD* list) {
    CONTOUR* c = zalloc_rec<CONTOUR>();
    if (c && list) chead_append(list, c);
    return c;
}

int contour_unlink(CHEAD* list, CONTOUR* c) {
    if (!list || !c) return -1;
    if (c->prev)
        c->prev->next = c->next;
    else if (list->first == c)
        list->first = c->next;
    else
        return -1;  // not a member
    if (c->next)
        c->next->prev = c->prev;
    else
        list->last = c->prev;
    --list->no;
    c->prev = c->next = nullptr;
    return 0;
}

int contour_add_child(CONTOUR* child, CONTOUR* parent) {
    if (!child || !parent) return 0;
    chead_append(&parent->children, child);
    child->parent = parent;
    return 1;
}

int contour_lowest_point(const CONTOUR* c, DPT* pt, ENODE** seg) { return c ? extreme_point(c, -1, pt, seg) : 0; }

int contour_highest_point(const CONTOUR* c, DPT* pt, ENODE** seg) { return c ? extreme_point(c, 1, pt, seg) : 0; }

// ---------------------------------------------------------------------------
// Scan buffer.

int scan_buf_alloc(int n) {
    scan_buf_free();
    long want = 4L * std::max(n, 0);
    if (want <= SCAN_FIXED) return scan_buf_size;
    for (int attempt = 0; attempt < 3; ++attempt, want /= 2) {
        if (want <= SCAN_FIXED) return scan_buf_size;
        SCAN_ENTRY* p = new (std::nothrow) SCAN_ENTRY[static_cast<size_t>(want)];
        if (p) {
            scan_buf = p;
            scan_buf_size = static_cast<int>(want);
            return scan_buf_size;
        }
    }
    return 0;
}

void scan_buf_free() {
    if (scan_buf != scan_fixed) delete[] scan_buf;
    scan_buf = scan_fixed;
    scan_buf_size = SCAN_FIXED;
}

bool scan_ring_crossings(const EHEAD* ring, double y, CONTOUR* c, int* count) {
    if (!ring || !count) return true;
    bool failed = false;
    ring_crossings(ring, y, [&](double x) {
        if (scan_buf_size - *count < 2 && !scan_buf_grow(50)) {
            failed = true;
            if (scan_buf_size - *count < 1) return false;
        }
        scan_buf[*count].x = static_cast<float>(x);
        scan_buf[*count].c = c;
        ++*count;
        return true;
    });
    return !failed;
}

CONTOUR* scan_find_enclosing(int n, double x) { return enclosing_in(scan_buf, std::min(n, scan_buf_size), x); }

CONTOUR* scan_find_island(int n, double x, double y) {
    n = std::min(n, scan_buf_size);
    if (n <= 0) return nullptr;
    sort_entries(scan_buf, n);
    const float fx = static_cast<float>(x);
    int i = 0;
    while (i < n && scan_buf[i].x <= fx) ++i;
    if (i == 1) return scan_buf[0].c;
    std::vector<SCAN_ENTRY> own;
    std::vector<CONTOUR*> tried;
    for (int k = i - 1; k >= 0; --k) {
        CONTOUR* isl = scan_buf[k].c;
        if (std::find(tried.begin(), tried.end(), isl) != tried.end()) continue;
        tried.push_back(isl);
        own.clear();
        ring_crossings(&isl->outline, y, [&](double cx) {
            own.push_back(SCAN_ENTRY{static_cast<float>(cx), isl});
            return true;
        });
        if (enclosing_in(own.data(), static_cast<int>(own.size()), x) == isl) return isl;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Building.

int contour_from_shape(CONTOUR* c, ENODE* shape) {
    if (!c || !shape) return 0;
    if (shape->type != ET_CIRCLE && shape->type != ET_PLINE) return 0;
    c->source = shape;
    if (make_outline(&c->outline, shape) < 0) return -1;
    if (shape->type == ET_CIRCLE) {
        const CNODE* k = as_circle(shape);
        c->min_x = static_cast<float>(k->cp.x - k->rad);
        c->min_y = static_cast<float>(k->cp.y - k->rad);
        c->max_x = static_cast<float>(k->cp.x + k->rad);
        c->max_y = static_cast<float>(k->cp.y + k->rad);
    } else {
        const float* b = as_pline(shape)->box;
        if (b[0] == b[2] && b[1] == b[3] && c->outline.no > 0) {
            // A polyline whose box was never measured: take its outline's.
            ext_reset();
            for_each_seg(&c->outline, [](ENODE* s) { ext_add_enode(s); });
            float fb[4];
            ext_to_fbox(fb);
            c->min_x = fb[0];
            c->min_y = fb[1];
            c->max_x = fb[2];
            c->max_y = fb[3];
        } else {
            c->min_x = b[0];
            c->min_y = b[1];
            c->max_x = b[2];
            c->max_y = b[3];
        }
    }
    ehead_close_ring(&c->outline);
    return 1;
}

int collect_contours(EHEAD* source, CHEAD* result, int expand, int selected_only, int* unread) {
    if (!source || !result) return 0;
    int made = 0;
    ENODE* e = source->first;
    const int count = source->no;
    for (int i = 0; e && i < count; ++i) {
        ENODE* next = e->next;
        if (selected_only && !(e->flags & EF_SEL_MASK)) {
            e = next;
            continue;
        }
        int r = 0;
        if (is_closed_shape(e)) {
            CONTOUR* c = new_contour(result);
            if (!c) {
                r = -1;
            } else {
                if (!selected_only) {
                    // A copy from an instance: the contour owns it.
                    ehead_unlink(source, e);
                    c->source = e;
                    c->flags |= CF_OWNS_SOURCE;
                }
                r = contour_from_shape(c, e);
            }
            if (r > 0) made = 1;
        } else if (e->type == ET_INSERT && expand) {
            r = collect_instance(as_insert(e), result, expand, unread);
            if (r > 0) made = 1;
            if (!selected_only) {
                ehead_unlink(source, e);
                free_enode(e);
            }
        } else if (!selected_only) {
            ehead_unlink(source, e);
            free_enode(e);
        }
        if (r < 0) {
            free_contour_tree(result);
            return -1;
        }
        e = next;
    }
    return made;
}

int build_island_tree(EHEAD* source, CHEAD* result, int expand, int keep, IslandStatus* status) {
    IslandStatus dummy;
    if (!status) status = &dummy;
    *status = ISLAND_OK;
    if (!result) return 0;
    chead_init(result);
    int unread = 0;
    int r = collect_contours(source, result, expand, 1, &unread);
    if (r == 0) {
        *status = unread > 0 ? ISLAND_TEXT_UNREAD : ISLAND_NO_SHAPES;
        return 0;
    }
    if (r < 0) {
        *status = ISLAND_NO_MEMORY;
        return -1;
    }
    if (scan_buf_alloc(result->no) == 0) {
        free_contour_tree(result);
        scan_buf_free();
        *status = ISLAND_NO_MEMORY;
        return -1;
    }
    bool short_buf = false;
    try {
        nest_contours(result, &short_buf);
    } catch (const std::bad_alloc&) {
        free_contour_tree(result);
        scan_buf_free();
        *status = ISLAND_NO_MEMORY;
        return -1;
    }
    if (short_buf) *status = ISLAND_SCAN_SHORT;
    if (unread > 0) *status = ISLAND_TEXT_UNREAD;
    mark_contour_dirs(result);
    if (keep != 1) free_contour_outlines(result);
    scan_buf_free();
    return r;
}

int nest_contours(CHEAD* list, bool* short_buf) {
    bool dummy = false;
    if (!short_buf) short_buf = &dummy;
    if (!list || !list->first) return 0;
    if (list->no == 1) {
        list->first->flags |= CF_OUTER;
        return 1;
    }
    const ContourIndex index(list);
    nest_pass_islands(list, index, short_buf);
    for (CONTOUR* c = list->first; c; c = c->next) {
        c->flags |= CF_OUTER;
        sort_islands(&c->children);
    }
    if (list->no > 1) nest_pass_outers(list, index, short_buf);
    return list->no;
}

void sort_islands(CHEAD* list) {
    if (!list || list->no < 2) return;
    const int n = list->no;
    CONTOUR* fixed[SCAN_FIXED];
    std::vector<CONTOUR*> heap;
    CONTOUR** v = fixed;
    if (n > SCAN_FIXED) {
        heap.resize(static_cast<size_t>(n));
        v = heap.data();
    }
    int k = 0;
    for (CONTOUR* c = list->first; c && k < n; c = c->next) v[k++] = c;
    std::stable_sort(v, v + k, [](const CONTOUR* a, const CONTOUR* b) { return a->max_y > b->max_y; });
    for (int i = 0; i < k;) {
        int j = i + 1;
        while (j < k && v[j]->max_y >= v[i]->min_y) ++j;
        std::stable_sort(v + i, v + j, [](const CONTOUR* a, const CONTOUR* b) { return a->min_x < b->min_x; });
        i = j;
    }
    chead_init(list);
    for (int i = 0; i < k; ++i) chead_append(list, v[i]);
}

namespace {

// Whether a piece of the outline other than s, the piece the lowest point
// low lies on, passes within kRunsBack of low; the piece that meets s
// where low lies (at one of its ends) does not count.
bool runs_back_near(const CONTOUR* c, const ENODE* s, DPT low) {
    const SNODE* g = as_seg(s);
    const ENODE* before = pt_dist(g->sp, low) <= kRunsBack ? ring_prev(&c->outline, s) : nullptr;
    const ENODE* after = pt_dist(g->ep, low) <= kRunsBack ? (s == c->outline.last ? c->outline.first : s->next) : nullptr;
    bool near = false;
    for_each_seg(&c->outline, [&](ENODE* e) {
        if (near || e == s || e == before || e == after) return;
        Walk w;
        if (!Walk::of(e, &w)) return;
        if (w.box[0] > low.x + kRunsBack || w.box[1] > low.y + kRunsBack || w.box[2] < low.x - kRunsBack ||
            w.box[3] < low.y - kRunsBack)
            return;
        near = pt_part_dist(low, w.type, w.sp, w.ep, w.cp, w.r) <= kRunsBack;
    });
    return near;
}

}  // namespace

int contour_winding(const CONTOUR* c) {
    if (!c) return 0;
    DPT low;
    ENODE* s = nullptr;
    if (!contour_lowest_point(c, &low, &s)) return WIND_CCW;
    if (s->type == ET_CIRCLE) return WIND_CCW;
    // An arc whose bottom is its end: the lowest point is the vertex where
    // the next piece starts, and the turn there tells the way round, not
    // the arc's own way (a rounded stem resting on a line, the outline
    // coming down round its corner and leaving along the line the other
    // way).
    if (is_arc_type(s->type) && pt_dist(as_seg(s)->ep, low) <= 1e-4 && pt_dist(as_seg(s)->sp, low) > 1e-4 &&
        c->outline.no > 1)
        s = s == c->outline.last ? c->outline.first : s->next;
    // An arc so small that both its ends lie at the lowest point (a corner
    // rounded by 1e-7) is a vertex: the way round is the turn from the
    // piece before it to the piece after it.  Its own direction at its
    // start is that of the piece before, and the sign of the hair between
    // them was rounding.
    const ENODE* before = nullptr;
    if (is_arc_type(s->type) && c->outline.no > 2 && pt_dist(as_seg(s)->sp, low) <= 1e-4 &&
        pt_dist(as_seg(s)->ep, low) <= 1e-4) {
        before = ring_prev(&c->outline, s);
        s = s == c->outline.last ? c->outline.first : s->next;
    }
    // Where another piece of the outline passes within a hair of its
    // lowest point, the outline runs back along itself there: the weld
    // leaves such a sliver where a letter grown by the tool radius rests
    // on its frame's shrunk outline, the letter's side ending on the
    // frame's and dipping a hair below it.  The lowest point then lies on
    // the sliver's far side, whose turn is the letter's, not the
    // outline's: the outline's area tells.  (Read the wrong way round, a
    // ring of the ring pocket was offset outward: the frame's part fell
    // outside it and went, the letters' parts ran inside the letters.)
    if (runs_back_near(c, s, low)) {
        const double a = signed_outline_area(&c->outline);
        if (a > 0) return WIND_CCW;
        if (a < 0) return WIND_CW;
    }
    if (is_arc_type(s->type) && pt_dist(as_seg(s)->sp, low) > 1e-4) return s->type;
    DPT d = seg_dir(s, false);
    if (s->type == ET_LINE && std::fabs(d.y) < 1e-4) return d.x > 0 ? WIND_CCW : WIND_CW;
    const ENODE* p = before ? before : ring_prev(&c->outline, s);
    DPT e = seg_dir(p, true);
    if (p->type == ET_LINE && std::fabs(e.y) < 1e-4) return e.x > 0 ? WIND_CCW : WIND_CW;
    // Where the outline turns back on itself at its lowest point (a spike
    // whose sides leave along one tangent, or all but), the sign of the
    // turn there is rounding or the way round of a loop a hair wide where
    // the sides cross: the outline's area tells its way round.
    // At its lowest point an outline comes down (or level) and leaves up
    // (or level), so where it goes on the same way (a turn under a right
    // angle) it runs right on a counter-clockwise outline and left on a
    // clockwise one, whatever the turn: the sign of a turn of a hair is
    // rounding there.  Two arcs that mirror each other across the
    // vertical through the point (the bottom of an ellipse drawn as arcs)
    // meet with such a turn of either sign, as the centres a file's
    // rounding left a hair off the axis fall.
    if (dot_sign(e, d) > 0) {
        const double sx = e.x + d.x;
        if (std::fabs(sx) > 1e-4) return sx > 0 ? WIND_CCW : WIND_CW;
    }
    if (dot_sign(e, d) < 0 && std::fabs(e.x * d.y - e.y * d.x) < kTurnBackSine) {
        const double a = signed_outline_area(&c->outline);
        if (a > 0) return WIND_CCW;
        if (a < 0) return WIND_CW;
    }
    int cs = cross_sign(e, d);
    if (cs > 0) return WIND_CCW;
    if (cs < 0) return WIND_CW;
    // Parallel at the lowest point.
    if (is_arc_type(s->type) && s->type == p->type) return s->type;
    if (std::fabs(d.y) < 1e-4 && std::fabs(e.y) < 1e-4) return d.x > 0 ? WIND_CCW : WIND_CW;
    if (dot_sign(e, d) > 0 || c->outline.no == 2) {
        if (is_arc_type(p->type)) return p->type;
        if (is_arc_type(s->type)) return s->type;
    } else {
        if (is_arc_type(p->type)) return 5 - p->type;
        if (is_arc_type(s->type)) return 5 - s->type;
    }
    return 0;
}

void mark_contour_dirs(CHEAD* list) {
    if (!list) return;
    for_each_contour(list, [](CONTOUR* c) {
        uint32_t w = static_cast<uint32_t>(contour_winding(c));
        c->flags = (c->flags & ~(CF_WIND_MASK | CF_AGAINST_RULE)) | (w << CF_WIND_SHIFT);
        uint32_t outer = (c->flags & CF_OUTER) ? 1 : 0;
        if (w + outer == 3) c->flags |= CF_AGAINST_RULE;
    });
}

int flatten_contour_tree(CHEAD* list) {
    if (!list) return 0;
    CHEAD out;
    chead_init(&out);
    flatten_contour_walk(list, &out);
    // Top-level contours that are no outer contour (not made by the
    // nesting) are kept at the end rather than lost.
    while (CONTOUR* c = list->first) {
        contour_unlink(list, c);
        chead_append(&out, c);
    }
    *list = out;
    return list->no;
}

// ---------------------------------------------------------------------------
// Reordering.

int orient_islands(EHEAD* list, int outer_dir, int island_dir) {
    if (!list) return 0;
    bool any = false;
    for_each_seg(list, [&](ENODE* e) { any = any || is_closed_shape(e); });
    if (!any) return 0;
    for_each_seg(list, [](ENODE* e) {
        e->flags = (e->flags & ~EF_SEL_MASK) | (is_closed_shape(e) ? EF_SELECTED : 0u);
    });
    CHEAD tree;
    int r = build_island_tree(list, &tree, 0, 0);
    if (r <= 0) {
        for_each_seg(list, [](ENODE* e) { e->flags &= ~EF_SEL_MASK; });
        return 0;
    }
    flatten_contour_tree(&tree);
    EHEAD out;
    ehead_init(&out);
    for (CONTOUR* c = tree.first; c; c = c->next) {
        place_source(list, &out, c->source, EF_OUTER_SHAPE, outer_dir, winding_of(c));
        for (CONTOUR* k = c->children.first; k; k = k->next)
            place_source(list, &out, k->source, EF_ISLAND_SHAPE, island_dir, winding_of(k));
    }
    ehead_splice(&out, list);
    *list = out;
    for_each_seg(list, [](ENODE* e) { e->flags &= ~EF_SEL_MASK; });
    free_contour_tree(&tree);
    return 1;
}

int orient_selected_islands(EHEAD* list, int outer_dir, int island_dir, IslandStatus* status) {
    if (status) *status = ISLAND_OK;
    if (!list) return 0;
    select_all_raw(list);
    CHEAD tree;
    if (build_island_tree(list, &tree, 1, 0, status) <= 0) return 0;
    int n = 0;
    auto turn = [&](CONTOUR* c, int dir) {
        if (!c->source || c->source->type != ET_PLINE || winding_of(c) == dir) return;
        reverse_pnode(as_pline(c->source));
        ++n;
    };
    for (CONTOUR* c = tree.first; c; c = c->next) {
        if (!(c->flags & CF_OUTER)) continue;
        turn(c, outer_dir);
        for (CONTOUR* k = c->children.first; k; k = k->next) turn(k, island_dir);
    }
    free_contour_tree(&tree);
    return n;
}

// ---------------------------------------------------------------------------
// Freeing.

void free_contour_tree(CHEAD* list) {
    if (!list) return;
    for (CONTOUR* c = list->first; c;) {
        CONTOUR* next = c->next;
        free_contour_tree(&c->children);
        free_contour_tree(&c->islands);
        ehead_free(&c->outline);
        if ((c->flags & CF_OWNS_SOURCE) && c->source) free_enode(c->source);
        zfree(c);
        c = next;
    }
    chead_init(list);
}

void free_contour_outlines(CHEAD* list) {
    if (!list) return;
    for_each_contour(list, [](CONTOUR* c) { ehead_free(&c->outline); });
}

void free_contour_sources(CHEAD* list) {
    if (!list) return;
    for_each_contour(list, [](CONTOUR* c) {
        if (c->source) free_enode(c->source);
        c->source = nullptr;
        c->flags &= ~CF_OWNS_SOURCE;
    });
}

void free_outline_enode(ENODE* e) { free_enode(e); }

int tree_ray_count(CHEAD* tree, double y, double x, int left_only) {
    if (!tree) return 0;
    int total = 0;
    bool on = false;
    bool failed = false;
    for_each_contour(tree, [&](CONTOUR* c) {
        if (failed || y < c->min_y || y > c->max_y) return;
        if (left_only && !(c->min_x < x)) return;
        if (c->outline.no == 0 && c->source) {
            if (make_outline(&c->outline, c->source) < 0) {
                failed = true;
                return;
            }
            ehead_close_ring(&c->outline);
        }
        int r = outline_ray_count(&c->outline, y, x, left_only);
        if (r < 0) {
            on = true;
            total += r == -1 ? 0 : -r;
        } else {
            total += r;
        }
    });
    if (on || failed) return total == 0 ? -1 : -total;
    return total;
}
