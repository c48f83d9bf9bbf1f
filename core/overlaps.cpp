#include "core/overlaps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/entity_ops.h"
#include "core/pline_util.h"

namespace {

// The entities of a pointer list in list order (the same entity may appear
// more than once; each appearance is a position of its own).
std::vector<ENODE*> list_items(SELLIST* l) {
    std::vector<ENODE*> v;
    if (!l) return v;
    for (SELBLOCK* b = l->first; b; b = b->next)
        for (int i = 0; i < b->used; ++i)
            if (b->item[i]) v.push_back(b->item[i]);
    return v;
}

void unselect(const std::vector<ENODE*>& items) {
    for (ENODE* e : items) e->flags &= ~EF_SEL_MASK;
}

void mark(ENODE* e) { e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED; }

// Halves first, so that no finite coordinates overflow.
DPT mid(DPT a, DPT b) { return DPT{a.x * 0.5 + b.x * 0.5, a.y * 0.5 + b.y * 0.5}; }

// Which entities compare_entity_geometry can find alike: circles only with
// circles, polylines only with polylines, the simple shapes among
// themselves; 0 for the types it never matches.
int family(const ENODE* e) {
    if (e->type == ET_CIRCLE) return 1;
    if (e->type == ET_PLINE) return 2;
    return is_segment_type(e->type) || e->type == ET_POINT ? 3 : 0;
}

// The reference point of an entity: two entities compare_entity_geometry
// finds alike (forwards or backwards) have reference points closer than its
// tolerance, since each is a mean of end points that pair off within it.
// False when the point is not finite (such an entity matches nothing).
bool ref_point(const ENODE* e, DPT* out) {
    switch (e->type) {
    case ET_CIRCLE: *out = as_circle(e)->cp; break;
    case ET_POINT: *out = as_seg(e)->sp; break;
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        // Alike polylines pair their segments off one by one (in order or
        // from the other end), so the means of the segment middles agree.
        double sx = 0.0, sy = 0.0;
        const int n = p->segs.no;
        const ENODE* s = p->segs.first;
        for (int i = 0; i < n && s; ++i, s = s->next) {
            const DPT m = mid(as_seg(s)->sp, as_seg(s)->ep);
            sx += m.x / n;
            sy += m.y / n;
        }
        // Polylines without segments are all alike: one point for all.
        *out = n > 0 ? DPT{sx, sy} : DPT{0.0, 0.0};
        break;
    }
    default: *out = mid(as_seg(e)->sp, as_seg(e)->ep); break;
    }
    return std::isfinite(out->x) && std::isfinite(out->y);
}

struct Keyed {
    int64_t cx, cy;
    int fam;
    bool ok;
};

uint64_t cell_hash(int64_t cx, int64_t cy, int fam) {
    uint64_t h = static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(cy) + 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    return h * 31u + static_cast<uint64_t>(fam);
}

}  // namespace

int mark_duplicates_pairwise(SELLIST* l) {
    const std::vector<ENODE*> items = list_items(l);
    if (items.empty()) return 0;
    unselect(items);
    int n = 0;
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j)
            if (compare_entity_geometry(items[i], items[j]) != 0) {
                mark(items[i]);
                ++n;
                break;
            }
    return n;
}

int mark_duplicates(SELLIST* l) {
    const std::vector<ENODE*> items = list_items(l);
    if (items.empty()) return 0;
    unselect(items);
    const size_t count = items.size();

    // Reference points, and the largest coordinate and segment count: the
    // cell must be wider than the comparison's tolerance plus what rounding
    // can add to a mean of that many coordinates of that size.
    std::vector<DPT> refs(count);
    std::vector<bool> finite(count);
    double big = 0.0;
    int most_segs = 1;
    for (size_t i = 0; i < count; ++i) {
        finite[i] = family(items[i]) != 0 && ref_point(items[i], &refs[i]);
        if (!finite[i]) continue;
        big = std::max({big, std::fabs(refs[i].x), std::fabs(refs[i].y)});
        if (items[i]->type == ET_PLINE) most_segs = std::max(most_segs, as_pline(items[i])->segs.no);
    }
    const double margin =
        1e-4 + 64.0 * std::numeric_limits<double>::epsilon() * big * (static_cast<double>(most_segs) + 2.0);
    const double cell = std::max(1e-3, 10.0 * margin);
    // A match lies in a neighbouring cell only when the point is nearer
    // than the margin to the border between them (twice it, for the
    // rounding of the cell arithmetic); most points need their own cell
    // alone.
    const double near_border = 2.0 * margin;
    // Cell numbers are clamped to a range an int64 holds (the cell grows
    // with the coordinates, so they never reach it).
    static constexpr double kClamp = 4.0e18;
    auto cell_of = [cell](double v) {
        const double c = std::floor(v / cell);
        return static_cast<int64_t>(std::clamp(c, -kClamp, kClamp));
    };

    std::vector<Keyed> keys(count);
    for (size_t i = 0; i < count; ++i)
        keys[i] = finite[i] ? Keyed{cell_of(refs[i].x), cell_of(refs[i].y), family(items[i]), true}
                            : Keyed{0, 0, 0, false};

    // An open-addressing table of the occupied cells: each slot holds the
    // latest entity of its cell plus one (0: empty), the earlier ones of
    // the cell follow through next, latest first.
    size_t cap = 16;
    while (cap < 2 * count) cap <<= 1;
    std::vector<uint32_t> table(cap, 0);
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    std::vector<uint32_t> next(count, kNone);
    auto same_cell = [&](size_t j, int64_t cx, int64_t cy, int fam) {
        return keys[j].cx == cx && keys[j].cy == cy && keys[j].fam == fam;
    };
    auto find_slot = [&](int64_t cx, int64_t cy, int fam) -> uint32_t& {
        size_t h = cell_hash(cx, cy, fam) & (cap - 1);
        while (table[h] != 0 && !same_cell(table[h] - 1, cx, cy, fam)) h = (h + 1) & (cap - 1);
        return table[h];
    };
    for (size_t i = 0; i < count; ++i) {
        if (!keys[i].ok) continue;
        uint32_t& head = find_slot(keys[i].cx, keys[i].cy, keys[i].fam);
        next[i] = head == 0 ? kNone : head - 1;
        head = static_cast<uint32_t>(i) + 1;
    }

    int n = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!keys[i].ok) continue;
        // Any later position that matches will do, as in the pairwise rule:
        // only whether one exists counts.
        bool found = false;
        const double fx = refs[i].x - static_cast<double>(keys[i].cx) * cell;
        const double fy = refs[i].y - static_cast<double>(keys[i].cy) * cell;
        const int x0 = fx < near_border ? -1 : 0, x1 = fx > cell - near_border ? 1 : 0;
        const int y0 = fy < near_border ? -1 : 0, y1 = fy > cell - near_border ? 1 : 0;
        for (int dx = x0; dx <= x1 && !found; ++dx)
            for (int dy = y0; dy <= y1 && !found; ++dy) {
                const uint32_t head = find_slot(keys[i].cx + dx, keys[i].cy + dy, keys[i].fam);
                if (head == 0) continue;
                // Latest first: the later positions come before i.
                for (uint32_t j = head - 1; j != kNone && j > i && !found; j = next[j])
                    if (compare_entity_geometry(items[i], items[j]) != 0) found = true;
            }
        if (found) {
            mark(items[i]);
            ++n;
        }
    }
    return n;
}

int pline_fit_circle(const PNODE* p, DPT* centre, double* radius) {
    if (!p || p->type != ET_PLINE || p->segs.no <= 0 || !p->segs.first) return 0;
    DPT c{};
    double r = 0.0;
    if (p->segs.no == 1) {
        const SNODE* s = as_seg(p->segs.first);
        DPT start;
        seg_start_pt(p, s, &start);
        if (s->type == ET_LINE) {
            c = mid(start, s->ep);
            r = std::hypot(s->ep.x - start.x, s->ep.y - start.y) * 0.5;
        } else {
            c = s->cp;
            r = std::hypot(s->ep.x - c.x, s->ep.y - c.y);
        }
    } else {
        // The nodes: the start and the ends of the first n - 1 segments,
        // where n counts one more for an open polyline (its end is a node of
        // its own; a closed one's end repeats its start).
        const int n = p->segs.no + ((p->flags & EF_CLOSED) ? 0 : 1);
        std::vector<DPT> nodes;
        nodes.reserve(static_cast<size_t>(n));
        nodes.push_back(p->sp);
        const ENODE* s = p->segs.first;
        for (int i = 0; i < n - 1 && s; ++i, s = s->next) nodes.push_back(as_seg(s)->ep);
        for (const DPT& q : nodes) {
            c.x += q.x;
            c.y += q.y;
        }
        c.x /= static_cast<double>(nodes.size());
        c.y /= static_cast<double>(nodes.size());
        for (const DPT& q : nodes) r += std::hypot(q.x - c.x, q.y - c.y);
        r /= static_cast<double>(nodes.size());
    }
    if (centre) *centre = c;
    if (radius) *radius = r;
    return 1;
}

int polylines_to_circles(EHEAD* out, SELLIST* sel) {
    if (!out) return 0;
    for (ENODE* e : list_items(sel)) {
        if (e->type != ET_PLINE) continue;
        DPT c;
        double r;
        if (pline_fit_circle(as_pline(e), &c, &r) != 1) continue;
        CNODE* k = new_circle(out, c, r);
        if (!k) break;
        k->layer = e->layer;
        k->color = e->color;
    }
    return out->no;
}
