// The last look at a pocket's path against its walls.
#include "toolpath/pocketguard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/reset.h"
#include "toolpath/cutpath.h"
#include "toolpath/islandattach.h"
#include "toolpath/partgap.h"

void (*path_guard_test_hook)() = nullptr;

namespace {

constexpr int STR_PATH_GUARD = 4094;
constexpr int STR_GIVEN_UP = 4095;
// A move is halved this many times at most while its pieces are sorted
// into those that keep clear and those that do not.
constexpr int kHalvings = 10;

void reset_path_guard() { path_guard_test_hook = nullptr; }
const bool registered_ = register_reset(&reset_path_guard);

using partgap::arc_part;
using partgap::Box;
using partgap::circle_part;
using partgap::line_part;
using partgap::Part;

void add_piece(int type, DPT sp, DPT ep, DPT cp, void* ctx) {
    auto* out = static_cast<std::vector<Part>*>(ctx);
    if (type == ET_LINE)
        out->push_back(line_part(sp, ep));
    else if (type == ET_ARC_CW || type == ET_ARC_CCW)
        out->push_back(arc_part(type, sp, ep, cp));
}

// The lines and arcs of a shape, curves as the arcs the offsets are made of.
void read_parts(const ENODE* s, std::vector<Part>* out) {
    if (!s) return;
    if (s->type == ET_CIRCLE) {
        const CNODE* k = as_circle(s);
        out->push_back(circle_part(k->cp, k->rad));
    } else if (s->type == ET_PLINE) {
        out->reserve(out->size() + static_cast<size_t>(std::max(as_pline(s)->segs.no, 0)));
        pnode_pieces_a(as_pline(s), &add_piece, out);
    }
}

// A free region: an outer outline less its holes.
struct Region {
    int outer = -1;
    std::vector<int> holes;
};

bool same_xy(DPT a, DPT b) { return std::fabs(a.x - b.x) <= 1e-9 && std::fabs(a.y - b.y) <= 1e-9; }

}  // namespace

struct PathGuard::Impl {
    double r = 0, width = 0;
    // The walls' outlines, each holding what it reads of its shape: the
    // pocket may free the shapes before the look is taken.
    std::vector<ShapeOutline> outlines;
    std::vector<Region> regions;
    // Every outline's pieces, and the side its free side lies on.
    std::vector<std::vector<Part>> pieces;
    std::vector<int> sides;
    std::unique_ptr<partgap::WallGrid> walls;
    PathGuardReport rep;

    void add_level(const CHEAD* level, std::vector<const ENODE*>* order) {
        for (const CONTOUR* c = level ? level->first : nullptr; c; c = c->next) {
            if (c->source && (c->flags & CF_OUTER)) {
                Region g;
                g.outer = static_cast<int>(order->size());
                order->push_back(c->source);
                for (const CONTOUR* h = c->children.first; h; h = h->next)
                    if (h->source && !(h->flags & CF_OUTER)) {
                        g.holes.push_back(static_cast<int>(order->size()));
                        order->push_back(h->source);
                    }
                regions.push_back(std::move(g));
            }
            add_level(&c->children, order);
        }
    }

    // Whether p lies in one of the free regions.
    bool free_at(DPT p) const {
        for (const Region& g : regions) {
            const ShapeOutline& o = outlines[static_cast<size_t>(g.outer)];
            const double* b = o.box();
            if (p.x < b[0] || p.x > b[2] || p.y < b[1] || p.y > b[3] || !o.contains(p)) continue;
            bool in_hole = false;
            for (int h : g.holes) {
                const ShapeOutline& k = outlines[static_cast<size_t>(h)];
                const double* hb = k.box();
                if (p.x >= hb[0] && p.x <= hb[2] && p.y >= hb[1] && p.y <= hb[3] && k.contains(p)) {
                    in_hole = true;
                    break;
                }
            }
            if (!in_hole) return true;
        }
        return false;
    }

    double need() const { return r - kPathGuardTol; }
    bool keeps(const Part& p) const { return !(need() > 0) || walls->keeps(p, need()); }
    // What is kept of a move cut back keeps the radius to the roundings
    // of the pockets' own offsets.
    bool keeps_closely(const Part& p) const { return !(r - 1e-6 > 0) || walls->keeps(p, r - 1e-6); }

    // The pieces [t0, t1] of m that keep clear of the walls.
    void clear_pieces(const Part& m, double t0, double t1, int depth, std::vector<std::pair<double, double>>* out) const {
        if (keeps_closely(partgap::part_piece(m, t0, t1))) {
            if (!out->empty() && out->back().second == t0)
                out->back().second = t1;
            else
                out->emplace_back(t0, t1);
            return;
        }
        if (depth >= kHalvings) return;
        const double mid = 0.5 * (t0 + t1);
        clear_pieces(m, t0, mid, depth + 1, out);
        clear_pieces(m, mid, t1, depth + 1, out);
    }

    // Points along a move that goes (or is cut back), for what it leaves.
    void mark(const std::vector<Part>& parts) {
        for (const Part& p : parts) {
            const double l = partgap::part_length(p);
            const int n = std::max(1, static_cast<int>(std::ceil(l / std::max(r, 1e-3))));
            for (int i = 0; i <= n; ++i) rep.along.push_back(partgap::part_point(p, static_cast<double>(i) / n));
        }
    }

    void taken(double length, DPT at, int moves) {
        if (rep.moves == 0) rep.at = at;
        rep.moves += moves;
        rep.length += length;
        rep.area += length * width;
    }
};

PathGuard::PathGuard(const CHEAD* tree, double r, double width) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.r = std::max(0.0, r);
    m.width = width;
    std::vector<const ENODE*> order;
    m.add_level(tree, &order);
    m.outlines.reserve(order.size());
    for (const ENODE* s : order) m.outlines.emplace_back(s);
    // Regions may overlap (letters whose outlines cross, which the
    // pockets take together as the font does), and so may the holes of
    // one.  Where a wall lies inside another region or another hole of
    // its own, which way the pockets take the overlap is theirs to say:
    // the outlines that overlap are not held as walls (the moves near
    // them are still held to the free side).  The outlines whose boxes
    // meet each outline's, by a sweep along x.
    const size_t ns = order.size();
    std::vector<int> region_of(ns, -1);
    for (size_t g = 0; g < m.regions.size(); ++g) {
        region_of[static_cast<size_t>(m.regions[g].outer)] = static_cast<int>(g);
        for (int h : m.regions[g].holes) region_of[static_cast<size_t>(h)] = static_cast<int>(g);
    }
    std::vector<std::vector<int>> near(ns);
    {
        std::vector<int> by_x(ns);
        for (size_t k = 0; k < ns; ++k) by_x[k] = static_cast<int>(k);
        auto box = [&](int k) { return m.outlines[static_cast<size_t>(k)].box(); };
        std::sort(by_x.begin(), by_x.end(), [&](int a, int b) { return box(a)[0] < box(b)[0]; });
        for (size_t i = 0; i < ns; ++i) {
            const double* a = box(by_x[i]);
            if (a[0] > a[2]) continue;
            for (size_t j = i + 1; j < ns && box(by_x[j])[0] <= a[2]; ++j) {
                const double* b = box(by_x[j]);
                if (b[1] > a[3] || b[3] < a[1]) continue;
                near[static_cast<size_t>(by_x[i])].push_back(by_x[j]);
                near[static_cast<size_t>(by_x[j])].push_back(by_x[i]);
            }
        }
    }
    auto holds = [&](int g, DPT p) {
        const Region& rg = m.regions[static_cast<size_t>(g)];
        if (!m.outlines[static_cast<size_t>(rg.outer)].contains(p)) return false;
        for (int h : rg.holes)
            if (m.outlines[static_cast<size_t>(h)].contains(p)) return false;
        return true;
    };
    std::vector<std::vector<Part>>& of = m.pieces;
    of.resize(ns);
    for (size_t k = 0; k < ns; ++k) read_parts(order[k], &of[k]);
    // Each outline's way round by its area (twice over, counter-clockwise
    // positive), turned to the side of its region.
    m.sides.assign(ns, 1);
    for (size_t k = 0; k < ns; ++k) {
        double area = 0;
        for (const Part& p : of[k]) {
            if (p.type == ET_CIRCLE) {
                area += GEOM_2PI * p.r * p.r;
                continue;
            }
            area += p.sp.x * p.ep.y - p.sp.y * p.ep.x;
            if (p.type != ET_LINE) area += p.r * p.r * (p.sweep - std::sin(p.sweep));
        }
        const bool outer = region_of[k] >= 0 && m.regions[static_cast<size_t>(region_of[k])].outer == static_cast<int>(k);
        m.sides[k] = (area >= 0 ? 1 : -1) * (outer ? 1 : -1);
    }
    auto boxes_meet = [](const Box& a, const Box& b) { return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1; };
    // Each outline's pieces' boxes together: a piece whose box meets one
    // of another outline's pieces' boxes meets this one.
    std::vector<Box> reach(ns);
    for (size_t k = 0; k < ns; ++k)
        for (const Part& q : of[k]) {
            reach[k].add(q.box.x0, q.box.y0);
            reach[k].add(q.box.x1, q.box.y1);
        }
    std::vector<size_t> near_a, near_b;
    std::vector<Part> parts;
    size_t total = 0;
    for (const std::vector<Part>& o : of) total += o.size();
    parts.reserve(total);
    for (size_t k = 0; k < ns; ++k) {
        const int g = region_of[k];
        bool overlaps = false;
        for (int j : near[k]) {
            if (overlaps) break;
            // Another region, or another hole of its own region.
            const int o = region_of[static_cast<size_t>(j)];
            const bool hole = m.regions[static_cast<size_t>(o)].outer != j;
            const bool own_hole = region_of[k] == o && hole && m.regions[static_cast<size_t>(g)].outer != static_cast<int>(k);
            if (o == g && !own_hole) continue;
            if (o != g && hole) continue;
            // Their outlines cross, or one holds a point of the other.
            const std::vector<Part>& a = of[k];
            const std::vector<Part>& b = of[static_cast<size_t>(j)];
            if (a.empty() || b.empty()) continue;
            const ShapeOutline& oj = m.outlines[static_cast<size_t>(j)];
            const ShapeOutline& ok = m.outlines[k];
            const DPT pa = a[0].type == ET_CIRCLE ? DPT{a[0].c.x + a[0].r, a[0].c.y} : a[0].sp;
            const DPT pb = b[0].type == ET_CIRCLE ? DPT{b[0].c.x + b[0].r, b[0].c.y} : b[0].sp;
            overlaps = (o == g ? oj.contains(pa) || ok.contains(pb) : holds(o, pa));
            if (overlaps) break;
            near_a.clear();
            near_b.clear();
            for (size_t x = 0; x < a.size(); ++x)
                if (boxes_meet(a[x].box, reach[static_cast<size_t>(j)])) near_a.push_back(x);
            for (size_t y = 0; !near_a.empty() && y < b.size(); ++y)
                if (boxes_meet(b[y].box, reach[k])) near_b.push_back(y);
            for (size_t i = 0; !overlaps && i < near_a.size(); ++i)
                for (size_t y = 0, x = near_a[i]; !overlaps && y < near_b.size(); ++y)
                    overlaps = boxes_meet(a[x].box, b[near_b[y]].box) && partgap::part_gap(a[x], b[near_b[y]]) <= 1e-9;
        }
        if (!overlaps) parts.insert(parts.end(), of[k].begin(), of[k].end());
    }
    m.walls = std::make_unique<partgap::WallGrid>(std::move(parts));
}

PathGuard::~PathGuard() = default;

const PathGuardReport& PathGuard::report() const { return impl_->rep; }

const std::vector<std::vector<Part>>& PathGuard::outline_pieces() const { return impl_->pieces; }

const std::vector<int>& PathGuard::outline_sides() const { return impl_->sides; }

namespace {

// A cutting move in the plane as parts (a circle as one whole arc), and
// its ends; false for a record that is not one.
bool move_parts(const CUTNODE* n, std::vector<Part>* out, bool* curve) {
    out->clear();
    *curve = false;
    const CUTDATA& d = n->d;
    switch (n->kind()) {
    case CT_LINE: out->push_back(line_part(d.seg.from, d.seg.to)); return true;
    case CT_ARC_CW:
    case CT_ARC_CCW:
        out->push_back(arc_part(n->kind() == CT_ARC_CW ? ET_ARC_CW : ET_ARC_CCW, d.seg.from, d.seg.to, d.seg.c1));
        return true;
    case CT_CIRCLE:
    case CT_CIRCLE_CW:
    case CT_CIRCLE_CCW:
        out->push_back(arc_part(n->kind() == CT_CIRCLE_CW ? ET_ARC_CW : ET_ARC_CCW, d.circle.from, d.circle.from,
                                d.circle.centre));
        return true;
    case CT_LINE3D:
        *curve = true;
        out->push_back(line_part(DPT{d.line3d.from.x, d.line3d.from.y}, DPT{d.line3d.to.x, d.line3d.to.y}));
        return true;
    case CT_BEZIER3:
    case CT_BEZIER4: {
        // Its chords, taken or left out whole.
        *curve = true;
        DPT prev = d.seg.from;
        const int n_chords = 64;
        for (int i = 1; i <= n_chords; ++i) {
            const double t = static_cast<double>(i) / n_chords, s = 1 - t;
            DPT q;
            if (n->kind() == CT_BEZIER3) {
                q = DPT{s * s * d.seg.from.x + 2 * s * t * d.seg.c1.x + t * t * d.seg.to.x,
                        s * s * d.seg.from.y + 2 * s * t * d.seg.c1.y + t * t * d.seg.to.y};
            } else {
                q = DPT{s * s * s * d.seg.from.x + 3 * s * s * t * d.seg.c1.x + 3 * s * t * t * d.seg.c2.x + t * t * t * d.seg.to.x,
                        s * s * s * d.seg.from.y + 3 * s * s * t * d.seg.c1.y + 3 * s * t * t * d.seg.c2.y + t * t * t * d.seg.to.y};
            }
            out->push_back(line_part(prev, q));
            prev = q;
        }
        return true;
    }
    default: return false;
    }
}

DPT move_end(const CUTNODE* n) {
    switch (n->kind()) {
    case CT_CIRCLE:
    case CT_CIRCLE_CW:
    case CT_CIRCLE_CCW: return n->d.circle.from;
    case CT_LINE3D: return DPT{n->d.line3d.to.x, n->d.line3d.to.y};
    default: return n->d.seg.to;
    }
}

DPT move_start(const CUTNODE* n) {
    switch (n->kind()) {
    case CT_CIRCLE:
    case CT_CIRCLE_CW:
    case CT_CIRCLE_CCW: return n->d.circle.from;
    case CT_LINE3D: return DPT{n->d.line3d.from.x, n->d.line3d.from.y};
    default: return n->d.seg.from;
    }
}

double parts_length(const std::vector<Part>& parts) {
    double l = 0;
    for (const Part& p : parts) l += partgap::part_length(p);
    return l;
}

}  // namespace

void PathGuard::check(CUTNODE* after, DPT3 from, Dc* dc) {
    if (path_guard_test_hook) path_guard_test_hook();
    Impl& m = *impl_;
    CUTNODE* first = after ? after->next : cut_list.first;
    if (!first) return;
    // The first look only measures; the path is rebuilt only where
    // something must go.
    struct Verdict {
        CUTNODE* node;
        int what;  // 0 kept, 1 plunge left out, 2 move cut back, 3 move left out whole
        std::vector<Part> parts;                          // cut back: the pieces kept, in order
    };
    std::vector<Verdict> verdicts;
    std::vector<Part> parts;
    std::vector<std::pair<double, double>> pieces;
    double z = from.z;
    DPT at{from.x, from.y};
    bool side_known = false, side_free = true;
    auto side = [&](DPT p) {
        if (!side_known) {
            side_free = m.regions.empty() || m.free_at(p);
            side_known = true;
        }
        return side_free;
    };
    for (CUTNODE* n = first; n; n = n->next) {
        const uint32_t k = n->kind();
        if (k == CT_RAPID_Z || k == CT_FEED_Z) {
            const double to = n->d.value;
            if (to < z && to < z_work_plane) {
                // A plunge into the work: where it goes in, the tool's side
                // is found anew.
                side_known = false;
                const Part p = line_part(at, at);
                if (!m.keeps(p) || !side(at)) {
                    m.rep.along.push_back(at);
                    verdicts.push_back({n, 1, {}});
                    m.taken(0, at, 1);
                    m.rep.area += GEOM_PI * m.r * m.r;
                }
            }
            z = to;
            continue;
        }
        if (k == CT_RAPID) {
            at = n->d.seg.to;
            side_known = false;
            continue;
        }
        bool curve = false;
        if (!move_parts(n, &parts, &curve)) continue;
        const DPT s = move_start(n);
        if (!same_xy(s, at)) side_known = false;
        if (k == CT_LINE3D) z = n->d.line3d.to.z;
        at = move_end(n);
        bool all = side(s);
        for (size_t i = 0; all && i < parts.size(); ++i) all = m.keeps(parts[i]);
        if (all && m.r <= kPathGuardTol && !m.regions.empty()) {
            // Without a radius to keep, each piece's middle shows its side.
            for (size_t i = 0; all && i < parts.size(); ++i) all = m.free_at(partgap::part_point(parts[i], 0.5));
        }
        if (all) continue;
        const double total = parts_length(parts);
        m.mark(parts);
        if (curve || parts.size() != 1) {
            verdicts.push_back({n, 3, {}});
            m.taken(total, s, 1);
            side_known = false;
            continue;
        }
        // Cut back: the pieces that keep clear, each on the free side.
        pieces.clear();
        m.clear_pieces(parts[0], 0, 1, 0, &pieces);
        std::vector<Part> kept;
        double kept_len = 0;
        for (const auto& [t0, t1] : pieces) {
            const Part q = partgap::part_piece(parts[0], t0, t1);
            const DPT mid = partgap::part_point(parts[0], 0.5 * (t0 + t1));
            if (!m.regions.empty() && !m.free_at(mid)) continue;
            if (partgap::part_length(q) <= 1e-9) continue;
            kept_len += partgap::part_length(q);
            kept.push_back(q);
        }
        m.taken(std::max(0.0, total - kept_len), s, 1);
        verdicts.push_back({n, kept.empty() ? 3 : 2, std::move(kept)});
        side_known = false;
    }
    if (verdicts.empty()) return;

    // The path rebuilt: the records after `after` taken off and put back,
    // those that go left out, and the tool lifted over what goes.
    CutDrawHooks& hooks = cut_draw_hooks();
    std::vector<CUTNODE*> nodes;
    for (CUTNODE* n = first; n; n = n->next) nodes.push_back(n);
    for (CUTNODE* n : nodes) cut_unlink(&cut_list, n);
    size_t v = 0;
    at = DPT{from.x, from.y};
    double oz = from.z, zo = from.z;  // the mended path's z and the path's own
    DPT ot{from.x, from.y};           // the mended path's place
    auto put = [&](CUTNODE* n) {
        cut_append(&cut_list, n);
        if (dc && hooks.draw_new) hooks.draw_new(n, dc);
    };
    auto put_z = [&](uint32_t kind, double to) {
        if (CUTNODE* n = new_cut_node(kind)) {
            n->d.value = to;
            cut_append(&cut_list, n);
        }
        oz = to;
    };
    auto put_rapid = [&](DPT to) {
        if (same_xy(ot, to)) return;
        if (CUTNODE* n = new_cut_node(CT_RAPID)) {
            n->d.seg.from = ot;
            n->d.seg.to = to;
            put(n);
        }
        ot = to;
    };
    // The tool brought to p at the path's own depth, over the walls.
    auto reach = [&](DPT p) {
        if (same_xy(ot, p) && oz == zo) return;
        if (!same_xy(ot, p)) {
            if (oz < z_rapid) put_z(CT_RAPID_Z, z_rapid);
            put_rapid(p);
        }
        if (oz != zo) put_z(CT_FEED_Z, zo);
    };
    auto erase = [&](CUTNODE* n) {
        // Drawn while still linked: the erase reads the record alone.
        if (dc && hooks.erase) {
            cut_append(&cut_list, n);
            hooks.erase(n, 1, dc);
            cut_unlink(&cut_list, n);
        }
        free_cut_node(n);
    };
    for (CUTNODE* n : nodes) {
        const uint32_t k = n->kind();
        const Verdict* vd = v < verdicts.size() && verdicts[v].node == n ? &verdicts[v] : nullptr;
        if (vd) ++v;
        if (k == CT_RAPID_Z || k == CT_FEED_Z) {
            const double to = n->d.value;
            zo = to;
            if (vd) {
                erase(n);
                continue;
            }
            if (to < oz && !same_xy(ot, at)) {
                // Going down where the mended path does not stand: it
                // comes down with the next move it keeps.
                free_cut_node(n);
                continue;
            }
            cut_append(&cut_list, n);
            oz = to;
            continue;
        }
        if (k == CT_RAPID) {
            at = n->d.seg.to;
            if (oz < zo) {
                // The path's own rapid runs above the mended tool: lifted first.
                put_z(CT_RAPID_Z, zo);
            }
            n->d.seg.from = ot;
            ot = at;
            cut_append(&cut_list, n);
            continue;
        }
        bool curve = false;
        if (!move_parts(n, &parts, &curve)) {
            cut_append(&cut_list, n);
            continue;
        }
        if (k == CT_LINE3D) zo = n->d.line3d.to.z;
        at = move_end(n);
        if (!vd) {
            reach(move_start(n));
            cut_append(&cut_list, n);
            ot = at;
            oz = zo;
            continue;
        }
        for (const Part& q : vd->parts) {
            reach(q.sp);
            CUTNODE* c = new_cut_node(q.type == ET_LINE ? CT_LINE : q.type == ET_ARC_CW ? CT_ARC_CW : CT_ARC_CCW);
            if (!c) break;
            c->type |= n->type & CUT_MODE_MASK;
            c->d.seg.from = q.sp;
            c->d.seg.to = q.ep;
            c->d.seg.c1 = q.c;
            put(c);
            ot = q.ep;
        }
        erase(n);
    }
    cut_pos.x = ot.x;
    cut_pos.y = ot.y;
    cut_pos.z = oz;
}

namespace {

void say_with_area(int id, int count, double a, DPT p) {
    char fmt[200], area[40], x[40], y[40], text[400];
    load_str_into(fmt, sizeof fmt, id);
    format_real(area, sizeof area, 2, a);
    format_real(x, sizeof x, 3, p.x);
    format_real(y, sizeof y, 3, p.y);
    std::snprintf(text, sizeof text, fmt, count, area, x, y);
    warn_text(text);
}

// The area (by its sign) and the length of a shape's outline.
void outline_area(const ENODE* s, double* area, double* length) {
    std::vector<Part> parts;
    read_parts(s, &parts);
    double a = 0, l = 0;
    for (const Part& m : parts) {
        if (m.type == ET_CIRCLE) {
            a += GEOM_PI * m.r * m.r;
            l += GEOM_2PI * m.r;
            continue;
        }
        a += 0.5 * (m.sp.x * m.ep.y - m.sp.y * m.ep.x);
        if (m.type != ET_LINE) a += 0.5 * m.r * m.r * (m.sweep - (m.sweep > 0 ? 1 : -1) * std::sin(std::fabs(m.sweep)));
        l += partgap::part_length(m);
    }
    *area = a;
    *length = l;
}

}  // namespace

void say_path_guard(const PathGuardReport& r) {
    if (r.moves > 0) say_with_area(STR_PATH_GUARD, r.moves, r.area, r.at);
}

CUTNODE* path_guard_anchor() {
    CUTNODE* n = cut_list.last;
    for (int i = 0; n && i < cut_list.no && n->kind() >= CT_MOTION_LIMIT; ++i) n = n->prev;
    return n;
}

void say_given_up(const GivenUp& g) {
    if (g.count > 0) say_with_area(STR_GIVEN_UP, g.count, g.area, g.at);
}

double area_left_inside(const CONTOUR* c, double r, DPT* at) {
    if (!c || !c->source) return 0;
    double a = 0, l = 0;
    outline_area(c->source, &a, &l);
    double left = std::fabs(a) - r * l;
    for (const CONTOUR* h = c->children.first; h; h = h->next) {
        if (!h->source) continue;
        double ha = 0, hl = 0;
        outline_area(h->source, &ha, &hl);
        left -= std::fabs(ha) + r * hl;
    }
    if (at) {
        *at = DPT{c->min_x, c->min_y};
        if (c->source->type == ET_CIRCLE)
            *at = DPT{as_circle(c->source)->cp.x + as_circle(c->source)->rad, as_circle(c->source)->cp.y};
        else if (c->source->type == ET_PLINE)
            *at = as_pline(c->source)->sp;
    }
    return std::max(0.0, left);
}

namespace {

// The length of a loop's walls and the turns they take away from the
// region, the region lying inside the loop (inside) or outside it.
void walls_of_loop(const ENODE* s, bool inside, double* area, double* length, double* away) {
    std::vector<Part> parts;
    read_parts(s, &parts);
    double a = 0, l = 0;
    outline_area(s, &a, &l);
    *area = std::fabs(a);
    *length = l;
    *away = 0;
    if (parts.empty()) return;
    // The region on the left of the way the loop runs: +1, else -1.
    const double side = (a > 0) == inside ? 1 : -1;
    auto tangent = [](const Part& m, bool at_end) {
        if (m.type == ET_LINE) {
            const double dx = m.ep.x - m.sp.x, dy = m.ep.y - m.sp.y, n = std::hypot(dx, dy);
            return n > 0 ? DPT{dx / n, dy / n} : DPT{0, 0};
        }
        const DPT p = at_end ? m.ep : m.sp;
        const double dx = p.x - m.c.x, dy = p.y - m.c.y, n = std::hypot(dx, dy);
        if (!(n > 0)) return DPT{0, 0};
        // Counter-clockwise: the tangent is the radius turned left.
        return m.sweep > 0 ? DPT{-dy / n, dx / n} : DPT{dy / n, -dx / n};
    };
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& m = parts[i];
        if (m.type == ET_CIRCLE) {
            if (!inside) *away += GEOM_2PI;
            continue;
        }
        // An arc whose centre lies away from the region bulges into it.
        if (m.type != ET_LINE && side * m.sweep < 0) *away += std::fabs(m.sweep);
        const DPT t0 = tangent(m, true), t1 = tangent(parts[(i + 1) % parts.size()], false);
        const double turn = std::atan2(t0.x * t1.y - t0.y * t1.x, t0.x * t1.x + t0.y * t1.y);
        if (side * turn < 0) *away += std::fabs(turn);
    }
}

}  // namespace

double area_beyond_reach(const CONTOUR* c, double r, DPT* at) {
    if (!c || !c->source || !(r > 0)) return 0;
    double area = 0, length = 0, away = 0;
    walls_of_loop(c->source, true, &area, &length, &away);
    for (const CONTOUR* h = c->children.first; h; h = h->next) {
        if (!h->source || (h->flags & CF_OUTER)) continue;
        double ha = 0, hl = 0, hw = 0;
        walls_of_loop(h->source, false, &ha, &hl, &hw);
        area -= ha;
        length += hl;
        away += hw;
    }
    // Shown to hold room a little beyond r, the pockets' own margin.
    const double far = r + 1e-4;
    if (!(area > far * length + 0.5 * far * far * away + 1e-9 * area)) return 0;
    area_left_inside(c, 0, at);
    return std::max(0.0, area - 2 * r * length);
}
