// The contour cut's offset outlines held against the selected shapes.
#include "toolpath/contour_band.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/geom.h"
#include "core/offset.h"
#include "core/offsets.h"
#include "core/transform.h"
#include "toolpath/islandattach.h"
#include "toolpath/partgap.h"

namespace {

// How much nearer than the distance an outline of the welded offset may
// come to a shape: the weld's crossings are worked out to a rounding.  A
// band a hair narrower than the tool gives outlines 1e-5 nearer the far
// wall than the distance, which must go.
constexpr double kWeldTol = 1e-6;
// The same for an outline's own offset taken where the weld left nothing:
// the offsets of lines and arcs keep their sources' directions and
// centres, exactly the distance away but for roundings.
constexpr double kOwnTol = 1e-7;
// An outline of the weld no wider than this on the whole (twice its area
// over its length) is a sliver: what the weld makes of two offsets a
// rounding apart.
constexpr double kThin = 1e-4;
// The outlines of a region with holes this much shorter than its walls
// (on the whole) may have lost where two offsets ran together.
constexpr double kShort = 0.75;

using partgap::arc_part;
using partgap::Box;
using partgap::circle_part;
using partgap::line_part;
using partgap::Part;
using partgap::part_gap;

void add_piece(int type, DPT sp, DPT ep, DPT cp, void* ctx) {
    auto* out = static_cast<std::vector<Part>*>(ctx);
    if (type == ET_LINE)
        out->push_back(line_part(sp, ep));
    else if (type == ET_ARC_CW || type == ET_ARC_CCW)
        out->push_back(arc_part(type, sp, ep, cp));
}

// The lines and arcs of a shape, curves as the arcs the offsets are made
// of; false for a shape of another kind.
bool read_parts(const ENODE* s, std::vector<Part>* out) {
    if (!s) return false;
    if (s->type == ET_CIRCLE) {
        const CNODE* k = as_circle(s);
        out->push_back(circle_part(k->cp, k->rad));
        return true;
    }
    if (s->type != ET_PLINE) return false;
    return pnode_pieces_a(as_pline(s), &add_piece, out) == 0;
}

using Walls = partgap::WallGrid;

// Whether every part of the shape keeps need from the walls; false for a
// shape that cannot be read.
bool shape_keeps(const ENODE* s, const Walls& walls, double need) {
    std::vector<Part> parts;
    if (!read_parts(s, &parts) || parts.empty()) return false;
    for (const Part& p : parts)
        if (!walls.keeps(p, need)) return false;
    return true;
}

// A point of a shape's outline.
bool probe_of(const ENODE* s, DPT* out) {
    if (s->type == ET_CIRCLE) {
        const CNODE* k = as_circle(s);
        *out = DPT{k->cp.x + k->rad, k->cp.y};
        return true;
    }
    if (s->type != ET_PLINE || as_pline(s)->segs.no == 0) return false;
    *out = as_seg(as_pline(s)->segs.first)->sp;
    return true;
}

// The parts of the tree's shapes, and the length of each shape.
void collect_walls(CHEAD* level, std::vector<Part>* out, std::unordered_map<const CONTOUR*, double>* lengths) {
    for (CONTOUR* c = level ? level->first : nullptr; c; c = c->next) {
        const size_t from = out->size();
        read_parts(c->source, out);
        double l = 0;
        for (size_t k = from; k < out->size(); ++k) {
            const Part& m = (*out)[k];
            l += m.type == ET_LINE ? pt_dist(m.sp, m.ep) : std::fabs(m.sweep) * m.r;
        }
        (*lengths)[c] = l;
        collect_walls(&c->children, out, lengths);
    }
}

// The tree's contours read for points.
class Nesting {
public:
    explicit Nesting(CHEAD* tree) : tree_(tree) {}
    // The deepest contour whose shape holds p, null where none does.
    CONTOUR* holding(DPT p) {
        CONTOUR* found = nullptr;
        for (CHEAD* level = tree_; level;) {
            CONTOUR* in = nullptr;
            for (CONTOUR* c = level->first; c && !in; c = c->next)
                if (p.x >= c->min_x - 1e-3 && p.x <= c->max_x + 1e-3 && p.y >= c->min_y - 1e-3 &&
                    p.y <= c->max_y + 1e-3 && outline(c).contains(p))
                    in = c;
            if (!in) break;
            found = in;
            level = &in->children;
        }
        return found;
    }

private:
    const ShapeOutline& outline(const CONTOUR* c) {
        auto& o = outlines_[c];
        if (!o) o = std::make_unique<ShapeOutline>(c->source);
        return *o;
    }
    CHEAD* tree_;
    std::unordered_map<const CONTOUR*, std::unique_ptr<ShapeOutline>> outlines_;
};

// The area (by its sign, counter-clockwise positive) and the length of a
// closed chain of parts.
void area_and_length(const std::vector<Part>& parts, double* area, double* length) {
    double a = 0, l = 0;
    for (const Part& m : parts) {
        if (m.type == ET_LINE) {
            a += 0.5 * (m.sp.x * m.ep.y - m.sp.y * m.ep.x);
            l += pt_dist(m.sp, m.ep);
            continue;
        }
        if (m.type == ET_CIRCLE) {
            a += GEOM_PI * m.r * m.r;
            l += GEOM_2PI * m.r;
            continue;
        }
        a += 0.5 * (m.sp.x * m.ep.y - m.sp.y * m.ep.x);
        a += 0.5 * m.r * m.r * (m.sweep - (m.sweep > 0 ? 1 : -1) * std::sin(std::fabs(m.sweep)));
        l += std::fabs(m.sweep) * m.r;
    }
    *area = a;
    *length = l;
}

// A contour's own offset by d into its region (shrunk) or away from it
// (grown), appended to out.
void own_offset(EHEAD* out, const CONTOUR* c, bool shrink, double d) {
    const ENODE* s = c->source;
    if (!s) return;
    if (s->type == ET_CIRCLE) {
        const CNODE* k = as_circle(s);
        const double r = shrink ? k->rad - d : k->rad + d;
        if (r > 1e-6) {
            CNODE* n = new_circle(out, k->cp, r);
            if (n) copy_attribs(n, s);
        }
        return;
    }
    if (s->type != ET_PLINE) return;
    const PNODE* p = as_pline(s);
    const int wind = static_cast<int>((c->flags & CF_WIND_MASK) >> CF_WIND_SHIFT);
    bool ccw = wind == WIND_CCW;
    if (wind != WIND_CCW && wind != WIND_CW) {
        std::vector<Part> parts;
        double a = 0, l = 0;
        if (read_parts(s, &parts)) area_and_length(parts, &a, &l);
        ccw = a >= 0;
    }
    // The left of a counter-clockwise outline is its inside.
    offset_entity(out, p, shrink == ccw ? OFT_LEFT : OFT_RIGHT, d, nullptr);
}

}  // namespace

int keep_contour_offsets_clear(EHEAD* offset, CHEAD* tree, int reverse, double d) {
    if (!offset || !tree || !(d > 0)) return 0;
    std::vector<Part> wall_parts;
    std::unordered_map<const CONTOUR*, double> wall_length;
    collect_walls(tree, &wall_parts, &wall_length);
    const Walls walls(std::move(wall_parts));
    Nesting nest(tree);
    // The free region a point lies in: the deepest contour holding it, when
    // that bounds the free side (a part when reversed, a hole otherwise).
    auto free_region = [&](DPT p, bool* free_side) {
        CONTOUR* c = nest.holding(p);
        const bool material = c && (c->flags & CF_OUTER);
        *free_side = material == (reverse == 1);
        return c;
    };
    // The outlines the weld gave a region: how many, how many of them are
    // slivers (no wider on the whole than kThin, twice the area over the
    // length) or parts of a loop (open), and their length.
    struct Held {
        int count = 0, thin = 0;
        double length = 0;
    };
    std::unordered_map<const CONTOUR*, Held> held;
    std::unordered_map<const CONTOUR*, int> dropped;
    std::vector<Part> parts;
    for (ENODE* e = offset->first; e;) {
        ENODE* next = e == offset->last ? nullptr : e->next;
        DPT p;
        bool free_side = false;
        CONTOUR* region = probe_of(e, &p) ? free_region(p, &free_side) : nullptr;
        parts.clear();
        bool keeps = free_side && read_parts(e, &parts) && !parts.empty();
        for (size_t k = 0; keeps && k < parts.size(); ++k) keeps = walls.keeps(parts[k], d - kWeldTol);
        if (keeps) {
            Held& h = held[region];
            ++h.count;
            double a = 0, l = 0;
            area_and_length(parts, &a, &l);
            if (2 * std::fabs(a) < kThin * l || pt_dist(parts.front().sp, parts.back().ep) > 1e-6) ++h.thin;
            h.length += l;
        } else {
            if (free_side) ++dropped[region];
            ehead_unlink(offset, e);
            free_enode(e);
        }
        e = next;
    }
    // What the weld gave a region, freed.
    auto drop_region = [&](const CONTOUR* c) {
        for (ENODE* w = offset->first; w;) {
            ENODE* wn = w == offset->last ? nullptr : w->next;
            DPT q;
            bool s = false;
            if (probe_of(w, &q) && free_region(q, &s) == c) {
                ehead_unlink(offset, w);
                free_enode(w);
            }
            w = wn;
        }
    };
    auto take = [&](ENODE* e) {
        e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
        measure_entity(e);
        ehead_append(offset, e);
    };
    // The free regions of the tree left without an outline, or with one
    // dropped: their own outlines' offsets, where they keep clear.
    int narrow = 0;
    std::vector<CONTOUR*> stack;
    for (CONTOUR* c = tree->first; c; c = c->next) stack.push_back(c);
    while (!stack.empty()) {
        CONTOUR* c = stack.back();
        stack.pop_back();
        int walls_of_region = 1;
        for (CONTOUR* h = c->children.first; h; h = h->next) stack.push_back(h), ++walls_of_region;
        const bool material = (c->flags & CF_OUTER) != 0;
        if (material != (reverse == 1)) continue;
        const auto hit = held.find(c);
        EHEAD own;
        ehead_init(&own);
        if (hit != held.end() && !dropped.count(c)) {
            // Where a region's walls lie the tool's width apart, or a hair
            // more or less, their offsets lie within a rounding of each
            // other all along, and the weld makes of them slivers, parts of
            // loops, or only the small loops at the corners where the
            // offsets part: the band is left almost all uncut.  Such outlines, or outlines much shorter
            // than the walls of a region with holes, are put to the proof:
            // where the region's own outlines' offsets all keep clear of
            // every wall, they are the offset whole (offsets that keep the
            // distance from every wall cannot cross) and go instead; where
            // they do not and all the weld gave are slivers or parts, the
            // region is too narrow for the tool.
            const Held& h = hit->second;
            double walls_len = wall_length[c];
            for (const CONTOUR* k = c->children.first; k; k = k->next) walls_len += wall_length[k];
            if (h.thin == 0 && (walls_of_region == 1 || h.length >= kShort * walls_len)) continue;
            own_offset(&own, c, true, d);
            for (const CONTOUR* k = c->children.first; k; k = k->next) own_offset(&own, k, false, d);
            bool whole = own.no > 0;
            for (ENODE* e = own.first; e && whole; e = e == own.last ? nullptr : e->next) {
                DPT p;
                bool free_side = false;
                whole = probe_of(e, &p) && free_region(p, &free_side) == c && free_side &&
                        shape_keeps(e, walls, d - kWeldTol);
            }
            if (whole) {
                drop_region(c);
                while (ENODE* e = own.first) {
                    ehead_unlink(&own, e);
                    take(e);
                }
            } else if (h.thin == h.count) {
                drop_region(c);
                ++narrow;
            }
            ehead_free(&own);
            continue;
        }
        own_offset(&own, c, true, d);
        for (const CONTOUR* h = c->children.first; h; h = h->next) own_offset(&own, h, false, d);
        int kept = 0;
        for (ENODE* e = own.first; e;) {
            ENODE* next = e == own.last ? nullptr : e->next;
            ehead_unlink(&own, e);
            DPT p;
            bool free_side = false;
            if (probe_of(e, &p) && free_region(p, &free_side) == c && free_side && shape_keeps(e, walls, d - kOwnTol)) {
                ++kept;
                if (held.count(c)) {
                    // Instead of what the weld gave for the region.
                    drop_region(c);
                    held.erase(c);
                }
                take(e);
            } else {
                free_enode(e);
            }
            e = next;
        }
        ehead_free(&own);
        if (kept == 0 && !held.count(c)) ++narrow;
    }
    return narrow;
}
