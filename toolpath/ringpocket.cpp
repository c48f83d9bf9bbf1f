#include "toolpath/ringpocket.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "core/bezier_arcs.h"
#include "core/geom.h"
#include "core/island_report.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/offsets.h"
#include "core/recpool.h"
#include "platform/hookguard.h"
#include "platform/reset.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"
#include "toolpath/islandattach.h"
#include "toolpath/narrow.h"
#include "toolpath/leftover.h"
#include "toolpath/pocketguard.h"
#include "toolpath/tooltable.h"

double ring_stepover_ratio = 0.5;
int ring_retry_narrow = 0;
int ring_reuse_outlines = 1;
int ring_skip_thin = 1;
int ring_thin_fast = 1;
int ring_pocket_near = 1;
int (*ring_esc_poll)() = nullptr;
int (*ring_offset_test_hook)(CONTOUR* ring, double d, EHEAD* shapes) = nullptr;
RingPocketReport ring_report{};
RingDialogRunner ring_dialog_runner = nullptr;

namespace {

constexpr int STR_WORKING = 4004;
constexpr int STR_STEP_TOO_SMALL = 4028;
constexpr int STR_NARROW_UNCUT = 4092;
constexpr int STR_USER_BREAK = 2008;
constexpr int kMaxLevel = 1000;
// A shape is pocketed only where the tool has this much room beyond its
// diameter: one whose first ring, moved half of it further in, leaves
// nothing is too narrow.  Slots and rings within it of the tool diameter
// are so decided alike, whatever the rounding of their offsets (a ring a
// hair wider than the tool shrinks to two circles a hair apart, which the
// nesting may take for one and pocket across the island).
constexpr double kNarrowRoom = 1e-5;

int g_level = 1;

// Rings given up where their offset came out unsound and the whole pocket
// gave nothing for them: what the tool leaves inside each.
GivenUp g_given_up;

void reset_ring_pocket() {
    ring_stepover_ratio = 0.5;
    ring_retry_narrow = 0;
    ring_reuse_outlines = 1;
    ring_skip_thin = 1;
    ring_thin_fast = 1;
    ring_pocket_near = 1;
    ring_esc_poll = nullptr;
    ring_offset_test_hook = nullptr;
    ring_report = RingPocketReport{};
    ring_dialog_runner = nullptr;
    g_level = 1;
}
const bool registered_ = register_reset(&reset_ring_pocket);

double clamp_ratio(double r) {
    if (r >= 1.0) return 1.0;
    if (r <= 0.1) return 0.1;
    return r;
}

// The ring with its islands (its children) offset inwards by d into
// shapes.  The ring is taken out of its list for the call.  The offset's
// answer: -1 when a weld of it could not be made (nothing in shapes).
int offset_ring(CONTOUR* ring, double d, EHEAD* shapes) {
    if (ring_offset_test_hook) return ring_offset_test_hook(ring, d, shapes);
    CONTOUR* prev = ring->prev;
    CONTOUR* next = ring->next;
    ring->prev = ring->next = nullptr;
    CHEAD one;
    chead_single(&one, ring);
    const int r = offset_contour_set(shapes, &one, -d, 1, nullptr);
    ring->prev = prev;
    ring->next = next;
    return r;
}

// A point on a shape's outline.
bool point_on_shape(const ENODE* s, DPT* out) {
    if (!s) return false;
    if (s->type == ET_CIRCLE) {
        *out = DPT{as_circle(s)->cp.x + as_circle(s)->rad, as_circle(s)->cp.y};
        return true;
    }
    if (s->type != ET_PLINE || as_pline(s)->segs.no == 0) return false;
    *out = as_pline(s)->sp;
    return true;
}

// Points spread along a shape's outline, at most about kProbes of them:
// segment starts and the middles of arcs (a circle by four points).
constexpr int kProbes = 32;
void probe_points(const ENODE* s, std::vector<DPT>* out) {
    out->clear();
    if (!s) return;
    if (s->type == ET_CIRCLE) {
        const CNODE* c = as_circle(s);
        for (DPT u : {DPT{1, 0}, DPT{0, 1}, DPT{-1, 0}, DPT{0, -1}})
            out->push_back(DPT{c->cp.x + u.x * c->rad, c->cp.y + u.y * c->rad});
        return;
    }
    if (s->type != ET_PLINE) return;
    const PNODE* p = as_pline(s);
    const int stride = std::max(1, (p->segs.no + kProbes - 1) / kProbes);
    const ENODE* e = p->segs.first;
    for (int i = 0; e && i < p->segs.no; ++i, e = e->next) {
        if (i % stride != 0) continue;
        const SNODE* g = as_seg(e);
        out->push_back(g->sp);
        // The middle of an arc whose ends meet is not taken: a sweep read
        // as zero there would put it across the circle.
        DPT mid;
        if ((e->type == ET_ARC_CW || e->type == ET_ARC_CCW) && arc_sweep(e->type, g->sp, g->ep, g->cp) != 0 &&
            arc_mid_pt(e->type, g->sp, g->ep, g->cp, &mid, nullptr))
            out->push_back(mid);
    }
}

// The new shapes of a level for the even-odd point test.  A ring with many
// islands gives many new shapes, and every point would be tested against
// each: the shapes go into a grid by their boxes, and a point asks only
// those of its cell whose box holds it (a shape answers no for a point
// outside its box), so the answers are those of testing all.
class ShapeGrid {
public:
    void build(const EHEAD* shapes) {
        outlines_.clear();
        outlines_.reserve(static_cast<size_t>(std::max(shapes->no, 0)));
        for (const ENODE* e = shapes->first; e; e = e->next) outlines_.emplace_back(e);
        x0_ = y0_ = 1e300;
        double x1 = -1e300, y1 = -1e300;
        for (const ShapeOutline& o : outlines_) {
            const double* b = o.box();
            if (!(b[0] <= b[2] && b[1] <= b[3])) continue;
            x0_ = std::min(x0_, b[0]);
            y0_ = std::min(y0_, b[1]);
            x1 = std::max(x1, b[2]);
            y1 = std::max(y1, b[3]);
        }
        nx_ = ny_ = 1;
        if (x0_ > x1) {
            cell_start_.assign(2, 0);
            items_.clear();
            return;
        }
        // About one shape a cell, at most kMaxSide cells a side.
        const double n = static_cast<double>(outlines_.size());
        const double w = std::max(x1 - x0_, 1e-9), h = std::max(y1 - y0_, 1e-9);
        const double side = std::sqrt(w * h / n);
        nx_ = std::clamp(static_cast<int>(w / side), 1, kMaxSide);
        ny_ = std::clamp(static_cast<int>(h / side), 1, kMaxSide);
        sx_ = nx_ / w;
        sy_ = ny_ / h;
        cell_start_.assign(static_cast<size_t>(nx_) * static_cast<size_t>(ny_) + 1, 0);
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                for (size_t c = 1; c < cell_start_.size(); ++c) cell_start_[c] += cell_start_[c - 1];
                items_.resize(static_cast<size_t>(cell_start_.back()));
                fill_.assign(cell_start_.begin(), cell_start_.end() - 1);
            }
            for (size_t k = 0; k < outlines_.size(); ++k) {
                const double* b = outlines_[k].box();
                if (!(b[0] <= b[2] && b[1] <= b[3])) continue;
                const int i0 = col(b[0]), i1 = col(b[2]), j0 = row(b[1]), j1 = row(b[3]);
                for (int j = j0; j <= j1; ++j)
                    for (int i = i0; i <= i1; ++i) {
                        const size_t c = static_cast<size_t>(j) * static_cast<size_t>(nx_) + static_cast<size_t>(i);
                        if (pass == 0)
                            ++cell_start_[c + 1];
                        else
                            items_[static_cast<size_t>(fill_[c]++)] = static_cast<int>(k);
                    }
            }
        }
    }
    // Even-odd over every shape.
    bool inside(DPT p) const {
        if (!(p.x >= x0_ && p.y >= y0_)) return false;
        const int i = col(p.x), j = row(p.y);
        const size_t c = static_cast<size_t>(j) * static_cast<size_t>(nx_) + static_cast<size_t>(i);
        int in = 0;
        for (int m = cell_start_[c]; m < cell_start_[c + 1]; ++m) {
            const ShapeOutline& o = outlines_[static_cast<size_t>(items_[static_cast<size_t>(m)])];
            const double* b = o.box();
            if (p.x < b[0] || p.x > b[2] || p.y < b[1] || p.y > b[3]) continue;
            in ^= o.contains(p) ? 1 : 0;
        }
        return in != 0;
    }

private:
    static constexpr int kMaxSide = 1024;
    // Cells by position, clamped to the grid: a box and a point inside it
    // fall on a common cell.
    int col(double x) const { return std::clamp(static_cast<int>(std::floor((x - x0_) * sx_)), 0, nx_ - 1); }
    int row(double y) const { return std::clamp(static_cast<int>(std::floor((y - y0_) * sy_)), 0, ny_ - 1); }
    std::vector<ShapeOutline> outlines_;
    double x0_ = 0, y0_ = 0, sx_ = 1, sy_ = 1;
    int nx_ = 1, ny_ = 1;
    std::vector<int> cell_start_, items_, fill_;
};

ShapeGrid g_new_shapes;

// Whether the offset of a ring (with its islands as its children) is
// sound: the new shapes lie strictly inside the ring's region, so no point
// of the ring's outline nor of an island's may lie inside them.  Outlines
// that touch or run together where the region pinches (an island resting
// on a wall, its grown outline running along the shrunk wall) can make the
// weld give a region that spans an island; points spread along every
// outline catch it, where one point per outline missed an island whose
// probe point lay on the far side of the wall's offset.
bool offset_consistent(CONTOUR* ring, const EHEAD* shapes) {
    // Each new shape's outline is read once for all the points.
    if (ring_reuse_outlines) g_new_shapes.build(shapes);
    auto inside_new = [&](DPT p) {
        if (ring_reuse_outlines) return g_new_shapes.inside(p);
        int in = 0;
        for (const ENODE* e = shapes->first; e; e = e->next) in ^= point_in_closed_shape(e, p);
        return in != 0;
    };
    std::vector<DPT> probes;
    auto clear_of = [&](const ENODE* s) {
        probe_points(s, &probes);
        for (DPT p : probes)
            if (inside_new(p)) return false;
        return true;
    };
    if (!clear_of(ring->source)) return false;
    for (CONTOUR* i = ring->children.first; i; i = i->next)
        if (!clear_of(i->source)) return false;
    return true;
}

// Shapes that enclose no area go (tangent touches leave such loops), and
// circle pairs that bound nothing.
void drop_degenerate(EHEAD* shapes) { drop_degenerate_shapes(shapes, kNarrowRoom); }

// Polylines whose cached box was never measured (all zero) are measured:
// the offsets keep only what lies inside a shape's box.
void measure_sources(CHEAD* list) {
    for (CONTOUR* c = list->first; c; c = c->next) {
        if (c->source && c->source->type == ET_PLINE) {
            const float* b = as_pline(c->source)->box;
            if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) measure_entity(c->source);
        }
        measure_sources(&c->children);
    }
}

// The drawn polylines of a tree registered for their curves' conversion.
void register_sources(const CHEAD* list, CurveReuse* reuse) {
    for (const CONTOUR* c = list->first; c; c = c->next) {
        if (c->source && c->source->type == ET_PLINE) reuse->add(as_pline(c->source));
        register_sources(&c->children, reuse);
    }
}

CONTOUR* g_pocket = nullptr;  // the selected shape whose rings are being built
double g_wall = 0;            // distance from the walls of the rings of the list being built

// A copy of a shape (circle or polyline) equal to it field by field.
ENODE* clone_shape(const ENODE* e) {
    if (e->type == ET_CIRCLE) {
        CNODE* c = new_circle(nullptr, DPT{0, 0}, 0);
        if (c) ent_assign(c, e);
        return c;
    }
    if (e->type != ET_PLINE) return nullptr;
    PNODE* c = new_pline(nullptr, DPT{0, 0}, DPT{0, 0});
    if (!c) return nullptr;
    ent_assign(c, e);
    ehead_init(&c->segs);
    const PNODE* p = as_pline(e);
    const ENODE* g = p->segs.first;
    for (int i = 0; g && i < p->segs.no; ++i, g = g->next) {
        SNODE* s = new_line(nullptr, DPT{0, 0}, DPT{0, 0});
        if (!s) {
            free_enode(c);
            return nullptr;
        }
        ent_assign(s, g);
        ehead_append(&c->segs, s);
    }
    return c;
}

// The whole pocket's offsets made so far for the pocket being built, by
// distance: its rings that end at the same distance from the walls ask for
// the same one.
struct PocketOffset {
    double dist;
    EHEAD shapes;  // degenerate loops dropped
};
std::vector<PocketOffset> g_pocket_offsets;
const CONTOUR* g_offsets_of = nullptr;

void forget_pocket_offsets() {
    for (PocketOffset& k : g_pocket_offsets) ehead_free(&k.shapes);
    g_pocket_offsets.clear();
    g_offsets_of = nullptr;
}

// The pocket p offset by dist into shapes (empty on entry), degenerate
// loops dropped; made once per pocket and distance while outlines are
// reused.
void pocket_offset(CONTOUR* p, double dist, EHEAD* shapes) {
    auto make = [&](EHEAD* out) {
        std::swap(p->children, p->islands);
        offset_ring(p, dist, out);
        std::swap(p->children, p->islands);
        drop_degenerate(out);
    };
    if (!ring_reuse_outlines) {
        make(shapes);
        return;
    }
    if (g_offsets_of != p) {
        forget_pocket_offsets();
        g_offsets_of = p;
    }
    const PocketOffset* kept = nullptr;
    for (const PocketOffset& k : g_pocket_offsets)
        if (k.dist == dist) kept = &k;
    if (!kept) {
        PocketOffset k{dist, {0, nullptr, nullptr}};
        make(&k.shapes);
        g_pocket_offsets.push_back(k);
        kept = &g_pocket_offsets.back();
    }
    for (const ENODE* e = kept->shapes.first; e; e = e->next)
        if (ENODE* c = clone_shape(e)) ehead_append(shapes, c);
}

// Whether the pocket p offset by dist may hold a shape in the ring: one of
// the shapes of the pocket's outline offset with only the islands that
// come within reach of the ring's box, 1.5 dist of it, reaches into the
// ring's outline.  Whether a point lies in the offset by dist goes by what
// lies within dist of it, so inside the box that offset and the whole
// pocket's are the same region, and the whole pocket's has a shape in the
// ring only where this one has one there.  True where the islands within
// reach are most of the pocket's (nothing worth sparing).
bool pocket_near_ring(CONTOUR* p, const CONTOUR* ring, double dist) {
    if (ring->min_x == 0 && ring->min_y == 0 && ring->max_x == 0 && ring->max_y == 0) return true;
    const double reach = 1.5 * dist;
    std::vector<CONTOUR*> all, near;
    for (CONTOUR* i = p->islands.first; i; i = i->next) {
        all.push_back(i);
        // A contour whose box was never measured counts as near.
        const bool unmeasured = i->min_x == 0 && i->min_y == 0 && i->max_x == 0 && i->max_y == 0;
        if (unmeasured || !(i->min_x - reach > ring->max_x || i->max_x + reach < ring->min_x ||
                            i->min_y - reach > ring->max_y || i->max_y + reach < ring->min_y))
            near.push_back(i);
    }
    if (near.size() * 2 > all.size() || static_cast<int>(all.size()) != p->islands.no) return true;
    // The islands within reach, in their order, stand in for all of them
    // while the offset is made; the list is put back as it was.
    const CHEAD kept = p->islands;
    CHEAD some{0, nullptr, nullptr};
    for (CONTOUR* i : near) {
        i->prev = some.last;
        i->next = nullptr;
        if (some.last)
            some.last->next = i;
        else
            some.first = i;
        some.last = i;
        ++some.no;
    }
    EHEAD out;
    ehead_init(&out);
    const CHEAD rings = p->children;
    p->children = some;
    chead_init(&p->islands);
    offset_ring(p, dist, &out);
    p->children = rings;
    p->islands = kept;
    for (size_t k = 0; k < all.size(); ++k) {
        all[k]->prev = k > 0 ? all[k - 1] : nullptr;
        all[k]->next = k + 1 < all.size() ? all[k + 1] : nullptr;
    }
    drop_degenerate(&out);
    // A shape the whole pocket's offset keeps for the ring lies in the
    // ring, and so does the same outline here (its points may start
    // elsewhere along it): any of the points spread along a shape near the
    // ring's box inside the ring's outline counts.
    const ShapeOutline within(ring->source);
    const double m = 0.05 * dist;
    std::vector<DPT> pts;
    bool found = false;
    for (const ENODE* e = out.first; e && !found; e = e->next) {
        const ShapeOutline o(e);
        const double* b = o.box();
        if (!(b[0] <= b[2]) || b[0] > ring->max_x + m || b[2] < ring->min_x - m || b[1] > ring->max_y + m ||
            b[3] < ring->min_y - m)
            continue;
        probe_points(e, &pts);
        DPT at;
        if (point_on_shape(e, &at)) pts.push_back(at);
        for (DPT q : pts)
            if (within.contains(q)) found = true;
    }
    ehead_free(&out);
    return found;
}

// Whether the ring's region (inside its outline, outside its islands)
// holds no point as far as d from its outlines, shown with a margin: no
// point lies as far as r = kThin d from them (less where the coordinates'
// rounding asks for more, see reach_for).  By a grid over its box: every
// point of the box lies within half a cell's diagonal of a cell's centre,
// so a region whose cell centres inside it all lie nearer than r less
// that half-diagonal to an outline keeps every point nearer than r.  (A
// point of the region in a cell whose centre lies outside it is within
// the half-diagonal of an outline: the way to the centre crosses one.)
// Cells whose centres fall short are split into quarters, and those
// again, as far as kSplits halvings, then kMoreSplits more within a budget
// of kMoreBudget splits for the region.
//
// Why a region so shown has no level by d, whatever the offsets' own
// rounding (offset_level leaves out both the ring's offset and the look
// into the pocket on it):
// - The ring's offset.  Every outline's offset comes either from a walk
//   whose result is checked to keep d - tol from that outline (tol =
//   1e-10 of the coordinates' size plus 1e-9 d), from the boundary of the
//   offset region, whose parts are offsets of the outline's pieces kept
//   only where no nearer than d - tol to it, or from a circle's radius;
//   splitting at crossings, dropping close pieces and cutting the grown
//   islands out of the shrunk outline only take parts away.  A point
//   inside the shrunk outline and outside the grown islands is then
//   d - tol from every outline: the way from it to an outline crosses
//   that outline's offset.  So a shape of the result lies in the region
//   only where the region holds a point d - tol from its outlines.  (One
//   enclosing an outline fails offset_consistent; one wholly outside the
//   region, which an inward offset does not give, is no matter of the
//   region's width.)
// - The look into the pocket.  Inward offsets compose: each level's
//   outline lies on offsets of the pieces of the level before, so no
//   point of the ring's outlines lies further than the ring's wall (the
//   steps taken so far, narrower retried ones included) from the
//   pocket's, but for rounding far below 1e-7 of the coordinates' size.
//   A point of the region, nearer than r to the ring's outlines, lies
//   nearer than r + wall + that rounding to the pocket's; the pocket's
//   offset by wall + d keeps wall + d - tol from them.  So no shape of it
//   has its probe point inside the ring.
// Both hold while d - r is more than the tolerances and the rounding:
// 0.005 d, thousands of times them for any tool, and reach_for keeps at
// least 1e-7 of the coordinates' size and the distances besides.  false
// when unsure: an outline with curves or an arc whose ends meet, a grid
// too large, a centre inside too far out.
class ThinRegion {
public:
    // The share of d a region's points must all lie nearer than.
    static constexpr double kThin = 0.995;
    // The distance the proof shows no point reaches: kThin d, or less
    // where d is so small against size (the largest coordinate of the
    // pocket, the wall and d) that d - kThin d would not stand well above
    // the offsets' tolerances.
    static double reach_for(double d, double size) { return std::min(kThin * d, d - 1e-7 * (1 + size + d)); }
    // size: as reach_for takes it, beside the ring's own coordinates.
    bool thinner_than(const CONTOUR* ring, double d, double size) {
        elems_.clear();
        if (!add_shape(ring->source)) return false;
        for (const CONTOUR* i = ring->children.first; i; i = i->next)
            if (!add_shape(i->source)) return false;
        if (elems_.empty() || !(d > 0)) return false;
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const Elem& e : elems_) {
            x0 = std::min(x0, e.x0);
            y0 = std::min(y0, e.y0);
            x1 = std::max(x1, e.x1);
            y1 = std::max(y1, e.y1);
        }
        size = std::max({size, std::fabs(x0), std::fabs(y0), std::fabs(x1), std::fabs(y1)});
        r_ = reach_for(d, size);
        if (!(r_ > 0.5 * d)) return false;
        more_left_ = kMoreBudget;
        const double h = d / 4;
        const double t = r_ - h * 0.7072;
        const double nxd = std::ceil((x1 - x0) / h), nyd = std::ceil((y1 - y0) / h);
        if (!(nxd * nyd <= kMaxCells)) return false;
        if (ring_thin_fast && holds_far_point(x0, y0, x1, y1, r_)) return false;
        const int nx = std::max(1, static_cast<int>(nxd)), ny = std::max(1, static_cast<int>(nyd));
        // The cells whose centres lie inside the region, row by row
        // (even-odd along the row's line), are marked 1; only they are
        // measured against the outlines, and become 2 once one is near
        // enough.  Every one must end covered.
        cells_.assign(static_cast<size_t>(nx) * static_cast<size_t>(ny), 0);
        auto centre = [&](int i, int j) { return DPT{x0 + (i + 0.5) * h, y0 + (j + 0.5) * h}; };
        // Each row asks only the elements whose heights reach it (a row
        // more either side for rounding); the crossings are sorted, so
        // their order of finding does not matter.
        row_start_.assign(static_cast<size_t>(ny) + 1, 0);
        auto rows_of = [&](const Elem& e, int* j0, int* j1) {
            *j0 = std::max(0, static_cast<int>(std::floor((e.y0 - y0) / h - 0.5)) - 1);
            *j1 = std::min(ny - 1, static_cast<int>(std::ceil((e.y1 - y0) / h - 0.5)) + 1);
        };
        for (const Elem& e : elems_) {
            int j0, j1;
            rows_of(e, &j0, &j1);
            for (int j = j0; j <= j1; ++j) ++row_start_[static_cast<size_t>(j) + 1];
        }
        for (size_t j = 1; j < row_start_.size(); ++j) row_start_[j] += row_start_[j - 1];
        row_items_.resize(static_cast<size_t>(row_start_.back()));
        row_fill_.assign(row_start_.begin(), row_start_.end() - 1);
        for (size_t k = 0; k < elems_.size(); ++k) {
            int j0, j1;
            rows_of(elems_[k], &j0, &j1);
            for (int j = j0; j <= j1; ++j) row_items_[static_cast<size_t>(row_fill_[static_cast<size_t>(j)]++)] = static_cast<int>(k);
        }
        size_t open = 0;  // cells marked 1
        // The middles of the runs inside as wide as twice t: only there
        // can a cell's centre lie t from the crossings either side.
        probes_.clear();
        for (int j = 0; j < ny; ++j) {
            char* row = &cells_[static_cast<size_t>(j) * nx];
            const double y = y0 + (j + 0.5) * h;
            xs_.clear();
            auto put = [&](double x, double slack) { xs_.push_back(Cross{x, slack}); };
            for (int m = row_start_[static_cast<size_t>(j)]; m < row_start_[static_cast<size_t>(j) + 1]; ++m)
                crossings(elems_[static_cast<size_t>(row_items_[static_cast<size_t>(m)])], y, put);
            std::sort(xs_.begin(), xs_.end(), [](const Cross& a, const Cross& b) { return a.x < b.x; });
            // The runs come in order of x: one shares at most its first
            // cell with the run before (where both crossings between them
            // fall on that cell's centre), and marks only from after that
            // run's last.
            int last = -1;
            for (size_t k = 0; k + 1 < xs_.size(); k += 2) {
                const Cross& l = xs_[k];
                const Cross& r = xs_[k + 1];
                const int i0 = std::max(0, static_cast<int>(std::ceil((l.x - x0) / h - 0.5)));
                const int i1 = std::min(nx - 1, static_cast<int>(std::floor((r.x - x0) / h - 0.5)));
                // A cell whose centre lies nearer than t to the crossing
                // either side, less thrice the crossing's slack, lies
                // nearer than t to that crossing's element, well within the
                // cells that element is measured against: it is marked
                // covered at once, as measuring would mark it.  Cells up
                // to cl and from cr on.
                int cl = i0 - 1, cr = i1 + 1;
                if (ring_thin_fast && l.slack >= 0)
                    cl = std::min(i1, static_cast<int>(std::ceil((l.x + t - 3 * l.slack - x0) / h - 0.5)) - 1);
                if (ring_thin_fast && r.slack >= 0)
                    cr = std::max(i0, static_cast<int>(std::floor((r.x - t + 3 * r.slack - x0) / h - 0.5)) + 1);
                const int from = std::max(i0, last + 1);
                if (from <= i1) {
                    const int mid0 = std::max(from, cl + 1), mid1 = std::min(i1, cr - 1);
                    for (int i = from; i <= i1; ++i) row[i] = 2;
                    for (int i = mid0; i <= mid1; ++i) row[i] = 1;
                    if (mid0 <= mid1) open += static_cast<size_t>(mid1 - mid0 + 1);
                    last = i1;
                }
                if (i0 <= i1 && r.x - l.x >= 2 * t) {
                    const int i = i0 + (i1 - i0) / 2;
                    const double xc = x0 + (i + 0.5) * h;
                    probes_.push_back(Probe{i, j, std::min(xc - l.x, r.x - xc)});
                }
            }
        }
        if (open == 0) return true;
        grid_ = Grid{x0, y0, h, t, nx, ny};
        // A cell inside that no element comes near keeps its mark through
        // the measuring below, and the answer is no where its quarters
        // hold a point far enough: one such cell settles it before every
        // element is measured against its cells.  The likeliest are the
        // middles of wide runs whose column runs as far up and down; the
        // outline crosses the column within a cell past the last marked
        // one.  A cell whose quarters are clear counts as covered, as the
        // search of the cells left would find.
        if (ring_thin_fast && !probes_.empty()) {
            const int reach = static_cast<int>(std::ceil(t / h)) + 1;
            auto marked = [&](int i, int j) { return cells_[static_cast<size_t>(j) * nx + i] != 0; };
            for (Probe& p : probes_) {
                int up = 0, down = 0;
                while (up < reach && p.j + up + 1 < ny && marked(p.i, p.j + up + 1)) ++up;
                while (down < reach && p.j - down - 1 >= 0 && marked(p.i, p.j - down - 1)) ++down;
                p.room = std::min(p.room, (std::min(up, down) + 1) * h);
            }
            const size_t tries = std::min<size_t>(probes_.size(), kProbeTries);
            std::partial_sort(probes_.begin(), probes_.begin() + static_cast<long>(tries), probes_.end(),
                              [](const Probe& a, const Probe& b) { return a.room > b.room; });
            for (size_t k = 0; k < tries && probes_[k].room >= t; ++k) {
                const Probe& p = probes_[k];
                char& c = cells_[static_cast<size_t>(p.j) * nx + p.i];
                if (c != 1 || covered(p.i, p.j)) continue;
                if (!quarters_clear(centre(p.i, p.j), h, 0)) return false;
                c = 2;
                if (--open == 0) return true;
            }
        }
        for (const Elem& e : elems_) {
            const Reach r = reach_of(e);
            for (int j = r.j0; j <= r.j1; ++j) {
                int a, b;
                if (!row_reach(e, r, j, &a, &b)) continue;
                // Only the open cells of the stretch are measured: each is
                // found a run of bytes at a time, in the order a walk
                // through every cell would meet them.
                char* row = &cells_[static_cast<size_t>(j) * nx];
                char* const end = row + b + 1;
                for (char* at = row + a; (at = static_cast<char*>(std::memchr(at, 1, static_cast<size_t>(end - at)))); ++at) {
                    if (closer_than(e, centre(static_cast<int>(at - row), j), t)) {
                        *at = 2;
                        if (--open == 0) return true;
                    }
                }
            }
        }
        // The cells left open, found a run of bytes at a time.
        const char* all = cells_.data();
        const size_t n = cells_.size();
        for (const char* at = all; (at = static_cast<const char*>(std::memchr(at, 1, n - (at - all)))); ++at) {
            const size_t k = static_cast<size_t>(at - all);
            const int i = static_cast<int>(k % static_cast<size_t>(nx)), j = static_cast<int>(k / static_cast<size_t>(nx));
            if (!quarters_clear(centre(i, j), h, 0)) return false;
        }
        return true;
    }

    // Whether the even-odd region of the shapes holds a point further
    // than d from all of them, found along a few rows (false when unsure:
    // curves, or no such point found).
    bool shapes_hold_far_point(const EHEAD* shapes, double d) {
        elems_.clear();
        for (const ENODE* e = shapes->first; e; e = e->next)
            if (!add_shape(e)) return false;
        if (elems_.empty()) return false;
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const Elem& e : elems_) {
            x0 = std::min(x0, e.x0);
            y0 = std::min(y0, e.y0);
            x1 = std::max(x1, e.x1);
            y1 = std::max(y1, e.y1);
        }
        return holds_far_point(x0, y0, x1, y1, d);
    }

private:
    static constexpr double kMaxCells = 1 << 16;
    // Whether a point of the region lies further than r from every
    // outline, found before any grid is made: the middles of the widest
    // runs inside along a few rows across the box, each measured against
    // every element.  Such a point is as far as r from the outlines but
    // for a margin far past rounding, so the grid could never show the
    // region thin; where none of these points is that far, the grid
    // decides.
    bool holds_far_point(double x0, double y0, double x1, double y1, double r) {
        if (!(x1 - x0 > 2 * r && y1 - y0 > 2 * r)) return false;
        const double scale = std::max(std::max(std::fabs(x0), std::fabs(x1)), std::max(std::fabs(y0), std::fabs(y1)));
        const double far = r + 1e-6 * (1 + r) + 1e-9 * scale;
        // Rows at least 1.5 r apart from r above the box's bottom to r
        // below its top, at most kFarRows of them.
        const int rows = std::clamp(static_cast<int>((y1 - y0 - 2 * r) / (1.5 * r)) + 1, 1, kFarRows);
        const double step = (y1 - y0 - 2 * r) / rows;
        far_.clear();
        for (int k = 0; k < rows; ++k) {
            const double y = y0 + r + (k + 0.5) * step;
            right_.clear();
            for (const Elem& e : elems_) crossings(e, y, [&](double x, double) { right_.push_back(x); });
            std::sort(right_.begin(), right_.end());
            for (size_t m = 0; m + 1 < right_.size(); m += 2) {
                const double w = right_[m + 1] - right_[m];
                if (w > 2 * far) far_.push_back(Far{DPT{0.5 * (right_[m] + right_[m + 1]), y}, w});
            }
        }
        if (far_.empty()) return false;
        const size_t tries = std::min<size_t>(far_.size(), kFarTries);
        std::partial_sort(far_.begin(), far_.begin() + static_cast<long>(tries), far_.end(),
                          [](const Far& a, const Far& b) { return a.width > b.width; });
        for (size_t k = 0; k < tries; ++k) {
            const DPT q = far_[k].at;
            bool near = false;
            for (const Elem& e : elems_)
                if (q.x > e.x0 - far && q.x < e.x1 + far && q.y > e.y0 - far && q.y < e.y1 + far &&
                    closer_than(e, q, far)) {
                    near = true;
                    break;
                }
            if (!near && inside(q)) return true;
        }
        return false;
    }
    struct Far {
        DPT at;
        double width;
    };
    static constexpr int kFarRows = 8;
    static constexpr size_t kFarTries = 3;
    std::vector<Far> far_;
    // The distance the region's points are shown to keep under.
    double r_ = 0;
    // Halvings every cell may take, and kMoreSplits more for at most
    // kMoreBudget cells of the region: a region whose farthest point lies
    // a few thousandths of d short of r needs quarters that small only
    // along its middle, while one whose farthest point lies just beyond r
    // would split all along its middle for nothing.
    static constexpr int kSplits = 4;
    static constexpr int kMoreSplits = 2;
    static constexpr int kMoreBudget = 2048;
    int more_left_ = 0;
    // A cell of side h about c whose centre is inside the region and not
    // near enough an outline, depth halvings below the grid: each of its
    // four quarters holds no point as far as r when its centre lies nearer
    // than r less its half-diagonal to an outline, or lies outside the
    // region (the way from any point of the region to it crosses an
    // outline), or when its own quarters do.  The same proof as the
    // grid's, on finer cells where the coarse one fell short.
    bool quarters_clear(DPT c, double h, int depth) {
        if (depth >= kSplits + kMoreSplits) return false;
        if (depth >= kSplits && more_left_-- <= 0) return false;
        const double q = h / 4, t = r_ - (h / 2) * 0.7072;
        for (DPT u : {DPT{-1, -1}, DPT{1, -1}, DPT{-1, 1}, DPT{1, 1}}) {
            const DPT m{c.x + u.x * q, c.y + u.y * q};
            bool near = false;
            for (const Elem& e : elems_)
                if (m.x > e.x0 - t && m.x < e.x1 + t && m.y > e.y0 - t && m.y < e.y1 + t && closer_than(e, m, t)) {
                    near = true;
                    break;
                }
            if (near || !inside(m)) continue;
            if (!quarters_clear(m, h / 2, depth + 1)) return false;
        }
        return true;
    }
    // Even-odd along the line through q's height: crossings right of q.
    bool inside(DPT q) {
        right_.clear();
        for (const Elem& e : elems_) crossings(e, q.y, [&](double x, double) { right_.push_back(x); });
        int n = 0;
        for (double x : right_) n += x > q.x;
        return (n & 1) != 0;
    }
    struct Elem {
        int type;  // ET_LINE, ET_ARC_CW, ET_ARC_CCW, ET_CIRCLE
        DPT sp, ep, c;
        double r;
        double x0, y0, x1, y1;
        // An arc's circle's top and bottom points lie inside it (past its
        // ends): the pieces the crossings go by.
        bool has_top = false, has_bottom = false;
        // An arc's end lies on its circle (the start does by the radius).
        bool on_circle = true;
        // An arc's or circle's pieces that rise or fall only, from height
        // ay to by on the circle's side side (+1 right, -1 left), their
        // crossings kept within x from lo to hi.
        int pieces = 0;
        struct Piece {
            double ay, by, side, lo, hi;
        } piece[3] = {};
    };
    using Piece = Elem::Piece;
    bool add_shape(const ENODE* s) {
        if (!s) return false;
        if (s->type == ET_CIRCLE) {
            const CNODE* c = as_circle(s);
            elems_.push_back(Elem{ET_CIRCLE, c->cp, c->cp, c->cp, c->rad, c->cp.x - c->rad, c->cp.y - c->rad,
                                  c->cp.x + c->rad, c->cp.y + c->rad, false, false});
            make_pieces(&elems_.back());
            return true;
        }
        if (s->type != ET_PLINE) return false;
        const PNODE* p = as_pline(s);
        const ENODE* e = p->segs.first;
        for (int i = 0; e && i < p->segs.no; ++i, e = e->next) {
            const SNODE* g = as_seg(e);
            if (e->type == ET_LINE) {
                elems_.push_back(Elem{ET_LINE, g->sp, g->ep, g->cp, 0, std::min(g->sp.x, g->ep.x),
                                      std::min(g->sp.y, g->ep.y), std::max(g->sp.x, g->ep.x),
                                      std::max(g->sp.y, g->ep.y), false, false});
            } else if ((e->type == ET_ARC_CW || e->type == ET_ARC_CCW) && pt_dist(g->sp, g->ep) > 1e-9) {
                // The box of the arc's ends and of the points of its circle
                // furthest along each axis that lie on it (arcs of large
                // radius are common where curves became arcs).
                const double r = pt_dist(g->sp, g->cp);
                Elem m{e->type, g->sp, g->ep, g->cp, r, std::min(g->sp.x, g->ep.x), std::min(g->sp.y, g->ep.y),
                       std::max(g->sp.x, g->ep.x), std::max(g->sp.y, g->ep.y), false, false};
                // The circle's top and bottom are asked once for both.
                const DPT top{g->cp.x, g->cp.y + r}, bottom{g->cp.x, g->cp.y - r};
                const int at_top = on_arc(top, e->type, g->sp, g->ep);
                const int at_bottom = on_arc(bottom, e->type, g->sp, g->ep);
                m.has_top = at_top == 3;
                m.has_bottom = at_bottom == 3;
                for (DPT u : {DPT{1, 0}, DPT{0, 1}, DPT{-1, 0}, DPT{0, -1}}) {
                    const DPT q{g->cp.x + u.x * r, g->cp.y + u.y * r};
                    const int at = u.y > 0 ? at_top : u.y < 0 ? at_bottom : on_arc(q, e->type, g->sp, g->ep);
                    if (at == 0) continue;
                    m.x0 = std::min(m.x0, q.x);
                    m.y0 = std::min(m.y0, q.y);
                    m.x1 = std::max(m.x1, q.x);
                    m.y1 = std::max(m.y1, q.y);
                }
                m.on_circle = std::fabs(pt_dist(g->ep, g->cp) - r) <= 1e-9 * (1 + r);
                make_pieces(&m);
                elems_.push_back(m);
            } else {
                return false;
            }
        }
        return true;
    }
    // Where the line at height y crosses an element, appended to xs.  Each
    // piece rising or falling from a to b counts when a.y > y differs from
    // b.y > y, as in an even-odd point test: pieces meeting at an end count
    // once between them.  Arcs and circles go by their pieces between the
    // points furthest up and down, made once per element.  Each crossing
    // x goes to put(x, slack): the point (x, y) lies on the element but
    // for less than slack, or slack is -1 when unsure (a crossing kept
    // within its piece's reach, an arc whose end is off its circle).  A
    // line's crossing strays by the rounding of its sums; an arc's near
    // its circle's top or bottom by the root of the rounding of a square.
    template <class Put>
    static void crossings(const Elem& e, double y, Put&& put) {
        if (y < e.y0 || y > e.y1) return;
        if (e.type == ET_LINE) {
            if ((e.sp.y > y) != (e.ep.y > y)) {
                const double x = e.sp.x + (e.ep.x - e.sp.x) * (y - e.sp.y) / (e.ep.y - e.sp.y);
                put(x, 1e-9 * (1 + std::fabs(x) + std::fabs(y) + std::fabs(e.sp.x) + std::fabs(e.ep.x)));
            }
            return;
        }
        for (int k = 0; k < e.pieces; ++k) {
            const Piece& p = e.piece[k];
            if ((p.ay > y) == (p.by > y)) continue;
            const double dy = y - e.c.y;
            const double x = e.c.x + p.side * std::sqrt(std::max(0.0, e.r * e.r - dy * dy));
            const double kept = std::clamp(x, p.lo, p.hi);
            put(kept, kept == x && e.on_circle
                          ? 1e-9 * (1 + std::fabs(x) + std::fabs(y) + std::fabs(e.c.x) + std::fabs(e.c.y)) + 1e-7 * e.r
                          : -1.0);
        }
    }
    // A crossing of a row: its x and slack, as crossings gives them.
    struct Cross {
        double x, slack;
    };

    // An arc's or circle's pieces.  The crossing is kept within a piece's
    // reach in x: that of its ends, and out to the circle's side where the
    // piece passes the centre's height (a half circle from top to bottom,
    // whose ends both lie on the centre's vertical, reaches a radius out).
    static void make_pieces(Elem* m) {
        const Elem& e = *m;
        const DPT top{e.c.x, e.c.y + e.r}, bottom{e.c.x, e.c.y - e.r};
        m->pieces = 0;
        auto piece = [&](DPT a, DPT b, double side) {
            double lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
            if ((a.y > e.c.y) != (b.y > e.c.y)) {
                if (side > 0) hi = std::max(hi, e.c.x + e.r);
                else lo = std::min(lo, e.c.x - e.r);
            }
            m->piece[m->pieces++] = Piece{a.y, b.y, side, lo, hi};
        };
        if (e.type == ET_CIRCLE) {
            piece(bottom, top, 1);
            piece(top, bottom, -1);
            return;
        }
        // The arc's ends and its top and bottom points where on it, in the
        // order of travel: the pieces between them rise or fall only.
        DPT pts[4];
        int n = 0;
        pts[n++] = e.sp;
        const bool has_top = e.has_top, has_bottom = e.has_bottom;
        if (has_top && has_bottom) {
            // Travel meets the one first whose side of the centre the start lies on.
            const bool top_first = (e.sp.x > e.c.x) == (e.type == ET_ARC_CCW);
            pts[n++] = top_first ? top : bottom;
            pts[n++] = top_first ? bottom : top;
        } else if (has_top) {
            pts[n++] = top;
        } else if (has_bottom) {
            pts[n++] = bottom;
        }
        pts[n++] = e.ep;
        for (int k = 0; k + 1 < n; ++k) {
            const DPT a = pts[k], b = pts[k + 1];
            // The piece's side of the centre, by the way of travel: a
            // piece that only rises or falls runs up on the right of the
            // centre counter-clockwise and down on it clockwise.  Never by
            // where its ends lie: the ends of a half circle from its bottom
            // to its top lie on the centre's vertical, each side of it by
            // rounding alone, and a half circle read on the wrong side
            // made the region seem a sliver between its two sides.
            const double side = (b.y > a.y) == (e.type == ET_ARC_CCW) ? 1 : -1;
            piece(a, b, side);
        }
    }
    // Whether q lies closer than t to an element, by squared distances and
    // without angles: a point of an arc's circle lies on the arc when it
    // is on the arc's side of the chord, so the radial point is tested
    // only where the circle itself comes close enough.
    static bool closer_than(const Elem& e, DPT q, double t) {
        const double t2 = t * t;
        auto near_end = [&](DPT p) {
            const double dx = q.x - p.x, dy = q.y - p.y;
            return dx * dx + dy * dy < t2;
        };
        if (e.type == ET_LINE) {
            const double ex = e.ep.x - e.sp.x, ey = e.ep.y - e.sp.y;
            const double qx = q.x - e.sp.x, qy = q.y - e.sp.y;
            const double l2 = ex * ex + ey * ey;
            const double u = qx * ex + qy * ey;
            if (l2 > 0 && u > 0 && u < l2) {
                const double c = qx * ey - qy * ex;
                return c * c < t2 * l2;
            }
            return near_end(e.sp) || near_end(e.ep);
        }
        const double m = pt_dist(q, e.c);
        if (!(std::fabs(m - e.r) < t)) return false;  // the circle itself is no nearer
        if (e.type == ET_CIRCLE) return true;
        if (m > 1e-12) {
            const double k = e.r / m;
            const DPT f{e.c.x + (q.x - e.c.x) * k, e.c.y + (q.y - e.c.y) * k};
            // The foot lies on the arc when on its side of the chord or at
            // an end, as on_arc tells; the side test comes first, so the
            // ends' distances are measured only for feet off that side.
            const int m_side = cross_sign(e.sp.x - f.x, e.sp.y - f.y, e.ep.x - f.x, e.ep.y - f.y);
            if ((e.type == ET_ARC_CCW ? -m_side : m_side) >= 0 || pt_dist(f, e.sp) <= GEOM_SAME_PT_EPS ||
                pt_dist(f, e.ep) <= GEOM_SAME_PT_EPS)
                return true;
        }
        return near_end(e.sp) || near_end(e.ep);
    }

    // The grid: cells of side h from (x0, y0), nx by ny; t the distance
    // a cell's centre must come within.
    struct Grid {
        double x0, y0, h, t;
        int nx, ny;
    } grid_{};
    // The cells an element is measured against: rows j0 to j1, columns
    // i0 to i1 (its box widened by t).
    struct Reach {
        int i0, i1, j0, j1;
    };
    Reach reach_of(const Elem& e) const {
        const Grid& g = grid_;
        return Reach{std::max(0, static_cast<int>(std::floor((e.x0 - g.t - g.x0) / g.h - 0.5))),
                     std::min(g.nx - 1, static_cast<int>(std::ceil((e.x1 + g.t - g.x0) / g.h - 0.5))),
                     std::max(0, static_cast<int>(std::floor((e.y0 - g.t - g.y0) / g.h - 0.5))),
                     std::min(g.ny - 1, static_cast<int>(std::ceil((e.y1 + g.t - g.y0) / g.h - 0.5)))};
    }
    // The columns a to b of row j an element is measured against; false
    // when none.  A line's cells in the row: a point closer than t to it
    // is closer than t in x and in y to the line's nearest point, which
    // lies on the part of the line within t of the row's height (a cell
    // more either side for rounding).
    bool row_reach(const Elem& e, const Reach& r, int j, int* a, int* b) const {
        const Grid& g = grid_;
        *a = r.i0;
        *b = r.i1;
        if (e.type == ET_LINE && e.ep.y != e.sp.y) {
            const double yc = g.y0 + (j + 0.5) * g.h;
            const double dy = e.ep.y - e.sp.y;
            double u0 = (yc - g.t - e.sp.y) / dy, u1 = (yc + g.t - e.sp.y) / dy;
            if (u0 > u1) std::swap(u0, u1);
            u0 = std::max(u0, 0.0);
            u1 = std::min(u1, 1.0);
            if (u0 > u1) return false;
            const double xa = e.sp.x + (e.ep.x - e.sp.x) * u0, xb = e.sp.x + (e.ep.x - e.sp.x) * u1;
            *a = std::max(*a, static_cast<int>(std::floor((std::min(xa, xb) - g.t - g.x0) / g.h - 0.5)) - 1);
            *b = std::min(*b, static_cast<int>(std::ceil((std::max(xa, xb) + g.t - g.x0) / g.h - 0.5)) + 1);
        }
        return *a <= *b;
    }
    // A cell to try first: the room about its centre to the outlines
    // across its row and up and down its column.
    struct Probe {
        int i, j;
        double room;
    };
    static constexpr size_t kProbeTries = 3;
    std::vector<Probe> probes_;
    // Whether the measuring of the cells finds cell (i, j) near an
    // element: the same cells against the same elements.
    bool covered(int i, int j) const {
        const Grid& g = grid_;
        const DPT c{g.x0 + (i + 0.5) * g.h, g.y0 + (j + 0.5) * g.h};
        for (const Elem& e : elems_) {
            const Reach r = reach_of(e);
            if (j < r.j0 || j > r.j1 || i < r.i0 || i > r.i1) continue;
            int a, b;
            if (row_reach(e, r, j, &a, &b) && i >= a && i <= b && closer_than(e, c, g.t)) return true;
        }
        return false;
    }

    std::vector<Elem> elems_;
    std::vector<char> cells_;
    std::vector<Cross> xs_;
    std::vector<double> right_;
    // The elements by grid rows: row j holds row_items_[row_start_[j]] up
    // to row_items_[row_start_[j + 1]].
    std::vector<int> row_start_, row_items_, row_fill_;
};

ThinRegion g_thin;

// The next level of a ring taken from its whole pocket (the selected shape
// with its islands offset by the ring's distance plus d), keeping what lies
// inside the ring's region.  A ring whose own outline pinches to a point
// (where outlines touched) may give no offset although its region goes on;
// the pocket's own outlines never pinch.  Called only for a ring that the
// thin-region test of offset_level did not find too thin for d: the test
// reads nothing but the ring's outlines and d, so it is not asked again.
//
// The whole pocket's offset is made once per distance, but where the
// islands of a large pocket have grown into one another at that distance
// making it costs far more than all the ring's own offsets; and the rings
// that look there are mostly small and find nothing.  So a ring first
// looks at the pocket's outline offset with only the islands within reach
// of the ring's box (see pocket_near_ring), and the whole pocket is
// offset only where that gives a shape near the ring.
bool level_from_pocket(CONTOUR* ring, double d, EHEAD* shapes) {
    CONTOUR* p = g_pocket;
    if (!p || p == ring) return false;
    if (ring_reuse_outlines && ring_pocket_near && !pocket_near_ring(p, ring, g_wall + d)) {
        ++ring_report.pocket_spared;
        return false;
    }
    pocket_offset(p, g_wall + d, shapes);
    // The ring's and its islands' outlines are read once for all the
    // shapes, when more than one asks.
    std::vector<ShapeOutline> outlines;
    if (ring_reuse_outlines && shapes->no > 1) {
        outlines.emplace_back(ring->source);
        for (CONTOUR* i = ring->children.first; i; i = i->next) outlines.emplace_back(i->source);
    }
    auto inside = [&](size_t k, const ENODE* shape, DPT at) {
        return outlines.empty() ? point_in_closed_shape(shape, at) != 0 : outlines[k].contains(at);
    };
    for (ENODE* e = shapes->first; e;) {
        ENODE* next = e->next;
        DPT at;
        bool keep = point_on_shape(e, &at) && inside(0, ring->source, at);
        size_t k = 1;
        for (CONTOUR* i = ring->children.first; keep && i; i = i->next, ++k)
            if (inside(k, i->source, at)) keep = false;
        if (!keep) {
            ehead_unlink(shapes, e);
            free_enode(e);
        }
        e = next;
    }
    if (shapes->no > 0 && offset_consistent(ring, shapes)) return true;
    ehead_free(shapes);
    ehead_init(shapes);
    return false;
}

// The offset of a ring by d, checked.  When it gives nothing or comes out
// unsound, the level comes from the whole pocket; failing that the rings
// end here.
void offset_level(CONTOUR* ring, double d, EHEAD* shapes) {
    // A region shown to hold no point as far as 0.995 d from its outlines
    // has no offset by d: the ring's own offset keeps to d less its
    // tolerance (1e-10 of the coordinates' size and 1e-9 d) from its
    // outlines, and the pocket's offset by the wall and d as close to that
    // from the pocket's, whose outlines lie within the wall of the ring's
    // (see ThinRegion), so neither leaves a shape inside the region.  The walk, its checks and the look into the
    // pocket that would follow an empty offset are left out, and the level
    // is counted as that look would have counted it.  The size the margin
    // is weighed against: the pocket's largest coordinate and the wall.
    const CONTOUR* box = g_pocket ? g_pocket : ring;
    const double size = std::max({std::fabs(box->min_x), std::fabs(box->min_y), std::fabs(box->max_x),
                                  std::fabs(box->max_y)}) + g_wall;
    if (ring_skip_thin && g_thin.thinner_than(ring, d, size)) {
        if (g_pocket && g_pocket != ring) ++ring_report.thin_skipped;
        return;
    }
    const int made = offset_ring(ring, d, shapes);
    drop_degenerate(shapes);
    if (shapes->no > 0 && offset_consistent(ring, shapes)) return;
    // An offset whose weld failed is unsound, not empty.
    bool unsound = shapes->no > 0 || made < 0;
    if (unsound) {
        ehead_free(shapes);
        ehead_init(shapes);
        if (level_from_pocket(ring, d, shapes)) {
            ++ring_report.from_pocket;
            return;
        }
        ++ring_report.unsound;
        DPT at;
        const double left = area_left_inside(ring, g_level == 2 ? 2 * d : tool_radius(cur_tool), &at);
        if (left > 0) g_given_up.add(left, at);
        return;
    }
    if (level_from_pocket(ring, d, shapes)) {
        ++ring_report.from_pocket;
        return;
    }
}

// The next level's shapes built into the ring's children: a flat list of
// outer rings, each holding its islands, oriented like the first level.
void build_next_level(CONTOUR* ring, EHEAD* shapes) {
    select_all(shapes);
    CHEAD t;
    if (build_island_tree(shapes, &t, 0, 0) > 0) {
        own_sources(&t, shapes);
        flatten_contour_tree(&t);
        orient_contour_tree(&t, nullptr, 1);
        ring->children = t;
    }
    ehead_free(shapes);
    ehead_init(shapes);
}

// Whether a straight move keeps the tool clear of the walls: it may not
// cross a first-level ring (those run exactly one tool radius from the
// walls and bound all the tool can reach).  A grid over their elements
// keeps the test local.
class LinkGuard {
public:
    void add_tree(CHEAD* top) {
        // The elements counted first, so that their list is made once.
        size_t n = 0;
        auto count = [&](const ENODE* s) {
            if (s && s->type == ET_CIRCLE) ++n;
            if (s && s->type == ET_PLINE) n += static_cast<size_t>(std::max(as_pline(s)->segs.no, 0));
        };
        for (CONTOUR* outline = top->first; outline; outline = outline->next)
            for (CONTOUR* r = outline->children.first; r; r = r->next) {
                count(r->source);
                for (CONTOUR* i = r->islands.first; i; i = i->next) count(i->source);
            }
        elems_.reserve(elems_.size() + n);
        for (CONTOUR* outline = top->first; outline; outline = outline->next)
            for (CONTOUR* r = outline->children.first; r; r = r->next) {
                add_shape(r->source);
                for (CONTOUR* i = r->islands.first; i; i = i->next) add_shape(i->source);
            }
    }
    void build() {
        if (elems_.empty()) return;
        x0_ = y0_ = 1e300;
        double x1 = -1e300, y1 = -1e300;
        for (const Elem& e : elems_) {
            x0_ = std::min(x0_, e.x0);
            y0_ = std::min(y0_, e.y0);
            x1 = std::max(x1, e.x1);
            y1 = std::max(y1, e.y1);
        }
        const double w = std::max(x1 - x0_, 1e-6), h = std::max(y1 - y0_, 1e-6);
        const double n = static_cast<double>(elems_.size());
        cell_ = std::max(std::sqrt(w * h / n) * 2.0, 1e-3);
        nx_ = std::clamp(static_cast<int>(w / cell_) + 1, 1, 2048);
        ny_ = std::clamp(static_cast<int>(h / cell_) + 1, 1, 2048);
        cell_ = std::max(w / nx_, h / ny_) * (1 + 1e-9);
        // Each cell's elements, in the order of the elements: counted,
        // then placed.
        cell_start_.assign(static_cast<size_t>(nx_) * static_cast<size_t>(ny_) + 1, 0);
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                for (size_t c = 1; c < cell_start_.size(); ++c) cell_start_[c] += cell_start_[c - 1];
                cell_items_.resize(static_cast<size_t>(cell_start_.back()));
                fill_.assign(cell_start_.begin(), cell_start_.end() - 1);
            }
            for (size_t k = 0; k < elems_.size(); ++k) {
                const Elem& e = elems_[k];
                int i0, j0, i1, j1;
                span(e.x0, e.y0, e.x1, e.y1, &i0, &j0, &i1, &j1);
                for (int j = j0; j <= j1; ++j)
                    for (int i = i0; i <= i1; ++i) {
                        const size_t c = static_cast<size_t>(j) * static_cast<size_t>(nx_) + static_cast<size_t>(i);
                        if (pass == 0)
                            ++cell_start_[c + 1];
                        else
                            cell_items_[static_cast<size_t>(fill_[c]++)] = static_cast<int>(k);
                    }
            }
        }
        seen_.assign(elems_.size(), 0);
    }
    bool clear(DPT a, DPT b) {
        if (elems_.empty()) return true;
        if (++tick_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            tick_ = 1;
        }
        // Only the cells the move passes through (widened by a margin for
        // rounding), row by row: a long diagonal link looks at a band of
        // cells, not at its whole box.
        const double lo_y = std::min(a.y, b.y) - kReach, hi_y = std::max(a.y, b.y) + kReach;
        const double lo_x = std::min(a.x, b.x) - kReach, hi_x = std::max(a.x, b.x) + kReach;
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len = std::hypot(dx, dy);
        if (len < 1e-9) return true;
        const bool level = std::fabs(dy) <= 1e-12 * std::max(1.0, std::fabs(dx));
        int i0, j0, i1, j1;
        span(lo_x, lo_y, hi_x, hi_y, &i0, &j0, &i1, &j1);
        for (int j = j0; j <= j1; ++j) {
            int c0 = i0, c1 = i1;
            if (!level) {
                // The move's x over the row's heights, the first and last
                // rows reaching past the grid (the spans there are clamped).
                const double ry0 = std::max(lo_y, j == 0 ? lo_y : y0_ + j * cell_ - kReach);
                const double ry1 = std::min(hi_y, j == ny_ - 1 ? hi_y : y0_ + (j + 1) * cell_ + kReach);
                const double xa = a.x + (ry0 - a.y) * dx / dy, xb = a.x + (ry1 - a.y) * dx / dy;
                const double rx0 = std::max(lo_x, std::min(xa, xb) - kReach);
                const double rx1 = std::min(hi_x, std::max(xa, xb) + kReach);
                if (rx0 > rx1) continue;
                int unused0, unused1;
                span(rx0, ry0, rx1, ry1, &c0, &unused0, &c1, &unused1);
            }
            for (int i = c0; i <= c1; ++i) {
                const size_t c = static_cast<size_t>(j) * static_cast<size_t>(nx_) + static_cast<size_t>(i);
                for (int m = cell_start_[c]; m < cell_start_[c + 1]; ++m) {
                    const int k = cell_items_[static_cast<size_t>(m)];
                    if (seen_[static_cast<size_t>(k)] == tick_) continue;
                    seen_[static_cast<size_t>(k)] = tick_;
                    const Elem& e = elems_[static_cast<size_t>(k)];
                    // A crossing lies in the element's box.
                    if (e.x0 > hi_x || e.x1 < lo_x || e.y0 > hi_y || e.y1 < lo_y) continue;
                    if (crosses(e, a, b, len)) return false;
                }
            }
        }
        return true;
    }

private:
    // A margin round the move for rounding: a crossing it counts lies on
    // the move and on the element (an arc's box is its circle's).
    static constexpr double kReach = 1e-6;
    // How far an arc's crossing may lie outside the arc's own box and still
    // count: the rounding of the crossing and of the end tests is far
    // smaller.
    static constexpr double kArcReach = 1e-3;
    struct Elem {
        int type;
        DPT sp, ep, c;
        double r;
        double x0, y0, x1, y1;
    };
    void add_elem(int type, DPT sp, DPT ep, DPT c, double r) {
        Elem e{type, sp, ep, c, r, 0, 0, 0, 0};
        if (type == ET_LINE) {
            e.x0 = std::min(sp.x, ep.x);
            e.y0 = std::min(sp.y, ep.y);
            e.x1 = std::max(sp.x, ep.x);
            e.y1 = std::max(sp.y, ep.y);
        } else if (type == ET_CIRCLE) {
            e.x0 = c.x - r;
            e.y0 = c.y - r;
            e.x1 = c.x + r;
            e.y1 = c.y + r;
        } else {
            // The box of the arc's ends and of the points of its circle
            // furthest along each axis that lie on it, widened by
            // kArcReach: arcs of large radius are common where curves
            // became arcs, and their circles' boxes would spread them over
            // the grid.  crosses() counts no crossing outside this box.
            e.x0 = std::min(sp.x, ep.x);
            e.y0 = std::min(sp.y, ep.y);
            e.x1 = std::max(sp.x, ep.x);
            e.y1 = std::max(sp.y, ep.y);
            for (DPT u : {DPT{1, 0}, DPT{0, 1}, DPT{-1, 0}, DPT{0, -1}}) {
                const DPT q{c.x + u.x * r, c.y + u.y * r};
                if (on_arc(q, type, sp, ep) == 0) continue;
                e.x0 = std::min(e.x0, q.x);
                e.y0 = std::min(e.y0, q.y);
                e.x1 = std::max(e.x1, q.x);
                e.y1 = std::max(e.y1, q.y);
            }
            e.x0 -= kArcReach;
            e.y0 -= kArcReach;
            e.x1 += kArcReach;
            e.y1 += kArcReach;
        }
        elems_.push_back(e);
    }
    void add_shape(const ENODE* s) {
        if (!s) return;
        if (s->type == ET_CIRCLE) {
            add_elem(ET_CIRCLE, {0, 0}, {0, 0}, as_circle(s)->cp, as_circle(s)->rad);
            return;
        }
        if (s->type != ET_PLINE) return;
        const PNODE* p = as_pline(s);
        const ENODE* e = p->segs.first;
        for (int i = 0; e && i < p->segs.no; ++i, e = e->next) {
            const SNODE* g = as_seg(e);
            if (e->type == ET_LINE)
                add_elem(ET_LINE, g->sp, g->ep, {0, 0}, 0);
            else if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW)
                add_elem(e->type, g->sp, g->ep, g->cp, pt_dist(g->sp, g->cp));
        }
    }
    void span(double ax, double ay, double bx, double by, int* i0, int* j0, int* i1, int* j1) const {
        auto ci = [&](double x) { return std::clamp(static_cast<int>(std::floor((x - x0_) / cell_)), 0, nx_ - 1); };
        auto cj = [&](double y) { return std::clamp(static_cast<int>(std::floor((y - y0_) / cell_)), 0, ny_ - 1); };
        *i0 = ci(ax);
        *i1 = ci(bx);
        *j0 = cj(ay);
        *j1 = cj(by);
    }
    // A crossing strictly between the move's ends (tangent touches do not
    // count: the tool then runs exactly one radius from the wall).
    // len: the move's length, at least 1e-9.
    static bool crosses(const Elem& e, DPT a, DPT b, double len) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double margin = 1e-7 / len;
        if (e.type == ET_LINE) {
            const double ex = e.ep.x - e.sp.x, ey = e.ep.y - e.sp.y;
            const double den = dx * ey - dy * ex;
            if (std::fabs(den) < 1e-15) return false;
            const double t = ((e.sp.x - a.x) * ey - (e.sp.y - a.y) * ex) / den;
            const double u = ((e.sp.x - a.x) * dy - (e.sp.y - a.y) * dx) / den;
            return t > margin && t < 1 - margin && u >= 0 && u <= 1;
        }
        const double fx = a.x - e.c.x, fy = a.y - e.c.y;
        const double A = dx * dx + dy * dy, B = 2 * (fx * dx + fy * dy), C = fx * fx + fy * fy - e.r * e.r;
        const double disc = B * B - 4 * A * C;
        if (disc <= 1e-12 * A * e.r * e.r) return false;
        const double sq = std::sqrt(disc);
        for (double t : {(-B - sq) / (2 * A), (-B + sq) / (2 * A)}) {
            if (!(t > margin && t < 1 - margin)) continue;
            if (e.type == ET_CIRCLE) return true;
            const DPT p{a.x + t * dx, a.y + t * dy};
            if (p.x < e.x0 || p.x > e.x1 || p.y < e.y0 || p.y > e.y1) continue;
            if (on_arc(p, e.type, e.sp, e.ep) != 0) return true;
        }
        return false;
    }

    std::vector<Elem> elems_;
    double x0_ = 0, y0_ = 0, cell_ = 1;
    int nx_ = 1, ny_ = 1;
    std::vector<int> cell_start_, cell_items_, fill_;  // cell c: cell_items_[cell_start_[c]] up to [c + 1]
    std::vector<unsigned> seen_;
    unsigned tick_ = 0;
};

// Whether cutting the next level at the stepover would leave a strip
// uncut: the tool on the ring reaches the tool radius r into its region and
// the rings of the next level (their shapes `next`, with all they hold)
// reach r about what they enclose, so material lies beyond both where a
// point of the ring's offset by r (`closer`, its outlines r from the ring's)
// lies further than r from the next level's region.  Where the region is
// wide the two offsets keep the stepover less r apart, under r; where it
// narrows below twice the stepover the next level ends while the offset by
// r goes on.  Points along the outlines of `closer` are measured, about a
// fifth of r apart; one further than r and kStripDepth (or kStripReach r,
// the nearer) from the next level's region tells a strip.  Where a stroke
// narrows, the next level ends in tips and the material between them and
// the ring lies only a little beyond r from both: a bound of 1.5 r would
// leave a spot a few tenths of r was left between the tips in the bottom of
// a bold letter 0.  At 1.05 r a hole left stays under a tenth of the tool's
// diameter across, yet still stood up from the floor (0.009 r beyond both,
// between the tips in a Ming face's stroke); a spot must be under a micron
// deep to be left.
// (A corner of the offset by r lies (c - r) / sin(a / 2) from the next
// level's corner: that keeps within r for corners of 129 degrees or more
// at stepovers up to 95 %; at a sharper one the level steps the radius,
// more rings for that level and none of the corner left.)
class StripProbe {
public:
    static constexpr double kStripReach = 1.05;
    static constexpr double kStripDepth = 1e-3;
    bool leaves_strip(const EHEAD* next, const EHEAD* closer, double r) {
        elems_.clear();
        for (const ENODE* e = next->first; e; e = e->next) add_shape(e);
        outlines_.clear();
        for (const ENODE* e = next->first; e; e = e->next) outlines_.emplace_back(e);
        const double far = r + std::min((kStripReach - 1) * r, kStripDepth), step = 0.2 * r;
        bool found = false;
        auto probe = [&](DPT q) {
            if (found) return;
            for (const Elem& m : elems_)
                if (q.x > m.x0 - far && q.x < m.x1 + far && q.y > m.y0 - far && q.y < m.y1 + far &&
                    dist(m, q) <= far)
                    return;
            int in = 0;
            for (const ShapeOutline& o : outlines_) in ^= o.contains(q) ? 1 : 0;
            if (!in) found = true;
        };
        for (const ENODE* e = closer->first; e && !found; e = e->next) {
            if (e->type == ET_CIRCLE) {
                const CNODE* c = as_circle(e);
                const int n = std::clamp(static_cast<int>(std::ceil(GEOM_2PI * c->rad / step)), 8, 100000);
                for (int k = 0; k < n && !found; ++k) {
                    const double a = GEOM_2PI * k / n;
                    probe(DPT{c->cp.x + c->rad * std::cos(a), c->cp.y + c->rad * std::sin(a)});
                }
                continue;
            }
            if (e->type != ET_PLINE) continue;
            const PNODE* p = as_pline(e);
            const ENODE* g = p->segs.first;
            for (int i = 0; g && i < p->segs.no && !found; ++i, g = g->next) {
                const SNODE* sg = as_seg(g);
                if (g->type == ET_LINE) {
                    const double len = pt_dist(sg->sp, sg->ep);
                    const int n = std::clamp(static_cast<int>(std::ceil(len / step)), 1, 100000);
                    for (int k = 0; k < n && !found; ++k)
                        probe(DPT{sg->sp.x + (sg->ep.x - sg->sp.x) * k / n, sg->sp.y + (sg->ep.y - sg->sp.y) * k / n});
                } else if (g->type == ET_ARC_CW || g->type == ET_ARC_CCW) {
                    const double rad = pt_dist(sg->sp, sg->cp);
                    double sw = std::fabs(arc_sweep(g->type, sg->sp, sg->ep, sg->cp));
                    if (sw == 0) sw = GEOM_2PI;
                    const double a0 = std::atan2(sg->sp.y - sg->cp.y, sg->sp.x - sg->cp.x);
                    const double dir = g->type == ET_ARC_CW ? -1 : 1;
                    const int n = std::clamp(static_cast<int>(std::ceil(sw * rad / step)), 1, 100000);
                    for (int k = 0; k < n && !found; ++k) {
                        const double a = a0 + dir * sw * k / n;
                        probe(DPT{sg->cp.x + rad * std::cos(a), sg->cp.y + rad * std::sin(a)});
                    }
                } else {
                    probe(sg->sp);
                }
            }
        }
        return found;
    }

private:
    struct Elem {
        int type;
        DPT sp, ep, c;
        double r;
        double x0, y0, x1, y1;
    };
    void add_shape(const ENODE* s) {
        if (s->type == ET_CIRCLE) {
            const CNODE* c = as_circle(s);
            elems_.push_back(Elem{ET_CIRCLE, c->cp, c->cp, c->cp, c->rad, c->cp.x - c->rad, c->cp.y - c->rad,
                                  c->cp.x + c->rad, c->cp.y + c->rad});
            return;
        }
        if (s->type != ET_PLINE) return;
        const PNODE* p = as_pline(s);
        const ENODE* e = p->segs.first;
        for (int i = 0; e && i < p->segs.no; ++i, e = e->next) {
            const SNODE* g = as_seg(e);
            if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW) {
                // The box of the arc's circle: a bound is all the probe asks.
                const double r = pt_dist(g->sp, g->cp);
                elems_.push_back(Elem{e->type, g->sp, g->ep, g->cp, r, g->cp.x - r, g->cp.y - r, g->cp.x + r,
                                      g->cp.y + r});
            } else {
                elems_.push_back(Elem{ET_LINE, g->sp, g->ep, g->cp, 0, std::min(g->sp.x, g->ep.x),
                                      std::min(g->sp.y, g->ep.y), std::max(g->sp.x, g->ep.x),
                                      std::max(g->sp.y, g->ep.y)});
            }
        }
    }
    static double dist(const Elem& m, DPT q) { return pt_part_dist(q, m.type, m.sp, m.ep, m.c, m.r); }
    std::vector<Elem> elems_;
    std::vector<ShapeOutline> outlines_;
};

StripProbe g_strips;

// The passes along grooves of the tool's width of the run's shapes, cut
// after their rings.
std::vector<GroovePasses> g_grooves;

LinkGuard* g_guard = nullptr;
bool guard_clear(DPT a, DPT b) { return !g_guard || g_guard->clear(a, b); }

}  // namespace

// Levels: the counter goes up on entry; each ring of the list is offset
// with its islands inwards (by the tool radius for the first ring inside
// the shapes, by the stepover after that) and what comes out becomes its
// children, built on recursively.  The ring's own islands move to its
// islands list.
int build_ring_levels(CHEAD* list) {
    if (g_level > kMaxLevel) return RING_TOO_DEEP;
    // The pocket offsets kept are those of this generation only.
    const bool top = g_level == 1;
    if (top) forget_pocket_offsets();
    ++g_level;
    ring_report.max_level = std::max(ring_report.max_level, g_level);
    int err = RING_OK;
    if (ring_esc_poll && ring_esc_poll()) err = RING_INTERRUPTED;
    const double dia = tool_diameter(cur_tool);
    cfg_tool_dia = cfg_tool_dia_comp = dia;
    ring_stepover_ratio = clamp_ratio(ring_stepover_ratio);
    for (CONTOUR* ring = list ? list->first : nullptr; ring && err == RING_OK; ring = ring->next) {
        if (g_level == 2) {
            g_pocket = ring;
            g_wall = 0;
        }
        const double c = g_level == 2 ? dia / 2 : ring_stepover_ratio * dia;
        contour_step = c;
        EHEAD shapes;
        ehead_init(&shapes);
        offset_level(ring, c, &shapes);
        if (g_level == 2 && shapes.no > 0 && !ring_retry_narrow &&
            !g_thin.shapes_hold_far_point(&shapes, kNarrowRoom / 2)) {
            EHEAD room;
            ehead_init(&room);
            offset_ring(ring, c + kNarrowRoom / 2, &room);
            drop_degenerate(&room);
            if (room.no == 0) {
                ehead_free(&shapes);
                ehead_init(&shapes);
            }
            ehead_free(&room);
        }
        // A shape whose first ring keeps only part of it, the rest as
        // wide as the tool to a hair, is counted too narrow in part.
        if (g_level == 2 && shapes.no > 0 && !ring_retry_narrow) {
            NarrowTips tips(shapes, c, dia);
            tips.add_contour(ring);
            const bool partly = tips.any_runs_on();
            if (partly) {
                // The reach there ends in tips along walls a hair from the
                // tool's width apart, which the offset finds only to a
                // hair: the first ring keeps that hair further in.
                EHEAD room;
                ehead_init(&room);
                offset_ring(ring, c + kNarrowRoom, &room);
                drop_degenerate(&room);
                if (room.no > 0) std::swap(room, shapes);
                // Where the walls there stand the tool's width apart or a
                // hair more, a pass along the groove's middle cuts what the
                // first ring leaves; the shape is counted where something
                // the tool reaches stays.
                GroovePasses passes = groove_passes(ring, shapes, reach_tips(room.no > 0 ? room : shapes), c, dia);
                if (passes.left) ++ring_report.narrow_partly;
                g_grooves.push_back(std::move(passes));
                ehead_free(&room);
            } else {
                // A band the reach leaves out whole (fenced off by slots
                // touching the rim or each other) shows no tip: its walls
                // tell.  A pass along its middle cuts it where the tool
                // fits; one a hair narrower is counted.
                const BandsBeyondReach bands = bands_beyond_reach(std::vector<CONTOUR*>{ring}, shapes, c, dia);
                if (!bands.fit.empty()) {
                    // Where no pass finds room the walls met the reach's
                    // outline that the offset's cleaning cut short (a
                    // needle of it), not a band.
                    GroovePasses passes = groove_passes(ring, shapes, reach_tips(shapes), c, dia);
                    if (!passes.chains.empty()) {
                        if (passes.left) ++ring_report.narrow_partly;
                        g_grooves.push_back(std::move(passes));
                    }
                } else if (!bands.narrower.empty()) {
                    ++ring_report.narrow_partly;
                }
            }
        }
        // A stepover wider than the tool radius steps only the radius
        // where the next level would leave a strip between this ring and
        // its own rings.
        if (g_level > 2 && shapes.no > 0 && c > dia / 2) {
            EHEAD closer;
            ehead_init(&closer);
            offset_level(ring, dia / 2, &closer);
            if (closer.no > 0 && g_strips.leaves_strip(&shapes, &closer, dia / 2)) {
                ehead_free(&shapes);
                shapes = closer;
                ehead_init(&closer);
                contour_step = dia / 2;
            }
            ehead_free(&closer);
        }
        if (shapes.no == 0 && c > 0) {
            if (g_level == 2 && !ring_retry_narrow) {
                // Any smaller first offset would cut into the walls; a
                // band the tool's width, or a hair wider, is cut by a pass
                // along its middle.
                EHEAD none;
                ehead_init(&none);
                GroovePasses passes = groove_passes(ring, none, {}, c, dia);
                if (passes.left) ++ring_report.narrow_uncut;
                // A region shown to hold room beyond the tool's radius
                // whose offset came out empty was given up, not too
                // narrow: said with what the passes leave of it.
                DPT at;
                if (const double left = passes.left ? 0 : area_beyond_reach(ring, c, &at); left > 0)
                    g_given_up.add(left, at);
                g_grooves.push_back(std::move(passes));
            } else if (g_level == 2 || dia / 2 < c) {
                // Past the first ring a retry only pays when the stepover
                // is wider than the tool radius: otherwise the tool on this
                // ring already reaches everything inside it.
                double s = dia / 2;
                if (s >= c) s = c - 0.01 * dia;
                for (int tries = 0; shapes.no == 0 && s >= 0.0001 && tries < 5; ++tries) {
                    offset_level(ring, s, &shapes);
                    if (shapes.no > 0) contour_step = s;
                    s -= 0.01 * dia;
                }
                if (g_level == 2) ++(shapes.no > 0 ? ring_report.narrow_retried : ring_report.narrow_uncut);
            }
        }
        // The ring's islands step aside; its children list takes the next
        // level.
        ring->islands = ring->children;
        chead_init(&ring->children);
        if (shapes.no > 0) {
            char text[32];
            std::snprintf(text, sizeof text, "Level %d", g_level);
            append_prompt(text);
            build_next_level(ring, &shapes);
            set_chead_level(&ring->children, g_level);
            if (ring->source && ring->source->type == ET_CIRCLE && ring->children.no == 1 &&
                ring->children.first->source && ring->children.first->source->type == ET_CIRCLE)
                set_circle_winding(&ring->children, contour_wind(ring));
            attach_rings_to_islands(ring);
            const double wall = g_wall;
            g_wall = wall + contour_step;
            err = build_ring_levels(&ring->children);
            g_wall = wall;
        }
        ehead_free(&shapes);
    }
    --g_level;
    if (top) forget_pocket_offsets();
    return err;
}

void cut_ring_tree(CHEAD* tree, CHEAD* left_out, Dc* dc) {
    attach_islands(tree, left_out, true);
    reattach_flagged_contours(tree);
    set_chead_parents(tree, nullptr);
    clear_chead_done_flag(tree);
    cut_chead(tree, dc);
    cut_done0_chead(tree, dc);
}

int ring_pocket_run(EHEAD* list, Dc* dc) {
    checkpoint_cut_list(1, dc);
    flush_cut_modal();
    prompt(STR_WORKING);
    cut_z = z_cut_depth;
    ring_report = RingPocketReport{};
    g_grooves.clear();
    g_given_up = GivenUp{};
    CUTNODE* const guard_after = path_guard_anchor();
    const DPT3 guard_from = cut_pos;
    // The shapes and rings of every level come from slabs, the blocks the
    // run frees made again for the records that follow: each level frees
    // most of what it makes, and the run's memory stays that of the rings
    // kept at once.
    RecordBulkScope records(RecordBulkScope::kReuseFreed);
    CHEAD tree;
    IslandStatus status = ISLAND_OK;
    // The drawn outlines' curves are made arcs once for every level, the
    // first time as the island tree reads them.
    std::optional<CurveReuse> reuse;
    // Curves met again as they stand (the island tree's weld reads the
    // outlines it has just converted) are fitted once in the run.
    std::optional<CurveArcMemo> memo;
    if (ring_reuse_outlines) {
        reuse.emplace();
        reuse->adopt(true);
        memo.emplace();
    }
    // Letters it cannot read as outlines are not cut through as if absent.
    const int built = build_island_tree(list, &tree, 1, 0, &status);
    if (built <= 0 || status == ISLAND_TEXT_UNREAD) {
        if (built > 0) free_contour_tree(&tree);
        reuse.reset();
        report_island_status(status);
        checkpoint_cut_list(0, dc);
        return RING_NO_SHAPES;
    }
    if (reuse) reuse->adopt(false);
    measure_sources(&tree);
    orient_contour_tree(&tree, nullptr, 1);
    flatten_contour_tree(&tree);
    if (reuse) register_sources(&tree, &*reuse);
    g_level = 1;
    set_chead_level(&tree, 1);
    ring_report.max_level = 1;
    // The walls every move of the run is held against at the end: the
    // tool's radius from them, or only their free side where shapes too
    // narrow are retried with smaller offsets, as asked.
    const double radius = tool_radius(cur_tool);
    PathGuard path_guard(&tree, ring_retry_narrow ? 0 : radius, 2 * radius);
    // And what the kept path leaves of the tool's reach.
    const LeftoverGauge gauge(path_guard, radius);
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const int err = build_ring_levels(&tree);
    g_pocket = nullptr;
    // The ordering may turn outlines round: the records end here.
    reuse.reset();
    const auto t1 = Clock::now();
    ring_report.build_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    g_level = 1;
    if (err != RING_OK) {
        g_grooves.clear();
        free_chead(&tree);
        if (err == RING_TOO_DEEP)
            error_id(STR_STEP_TOO_SMALL);
        else
            error_id(STR_USER_BREAK);
        checkpoint_cut_list(0, dc);
        return err;
    }
    contour_step = ring_stepover_ratio * tool_diameter(cur_tool);
    CHEAD left_out{0, nullptr, nullptr};
    {
        LinkGuard guard;
        guard.add_tree(&tree);
        guard.build();
        // The guard lives on this run's stack: the links of this run's
        // ordering alone go through it, and it is taken down however the
        // ordering ends, so that no later cut asks a guard that is gone.
        const HookGuard<LinkGuard*> own(g_guard, &guard);
        const HookGuard<CutLinkGuard> links(cut_link_guard, &guard_clear);
        cut_ring_tree(&tree, &left_out, dc);
        for (const GroovePasses& passes : g_grooves) cut_groove_passes(passes, dc);
    }
    g_grooves.clear();
    free_chead(&tree);
    free_chead(&left_out);
    add_rapid_z(z_rapid);
    path_guard.check(guard_after, guard_from, dc);
    ring_report.order_ms = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
    ring_report.guard_moves = path_guard.report().moves;
    ring_report.given_up = g_given_up.count;
    if (ring_report.narrow_uncut + ring_report.narrow_partly > 0) {
        char text[200];
        format_str_id(text, sizeof text, STR_NARROW_UNCUT, ring_report.narrow_uncut + ring_report.narrow_partly);
        warn_text(text);
    }
    say_pocket_leftover(gauge.measure(guard_after, guard_from, &path_guard.report().along), g_given_up,
                        path_guard.report());
    return RING_OK;
}

// --- dialog 339 -------------------------------------------------------------------------

RingDialogValues ring_dialog_values() {
    RingDialogValues v;
    static_cast<CutValues&>(v) = cut_values_now();
    v.stepover = ring_stepover_ratio * tool_diameter(cur_tool);
    return v;
}

int ring_dialog_check(const RingDialogValues& v, int* control) { return cut_values_check(v, control); }

void ring_dialog_apply(const RingDialogValues& v) {
    cut_values_apply(v);
    const double dia = tool_diameter(cur_tool);
    if (dia > 0) ring_stepover_ratio = clamp_ratio(v.stepover / dia);
}

int ring_pocket_dialog() {
    return run_checked_dialog(ring_dialog_runner, ring_dialog_values(), &ring_dialog_check, &ring_dialog_apply);
}
