// The corner-lift carving of one contour: the two regions that need no
// tracing (a lone circle and a circular ring), the element tables of the
// others, and the writing of the traced paths into cut_list.
#include <algorithm>
#include <cmath>

#include "core/geom.h"
#include "core/offsets.h"
#include "toolpath/cutorder.h"
#include "toolpath/islandattach.h"
#include "toolpath/pocketguard.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_guard.h"
#include "toolpath/vcarve_sites.h"
#include "toolpath/vcarve_walk.h"

VcReport vc_last;
GivenUp lift_bottoms_given_up;
bool (*lift_bottoms_test_hook)(const CONTOUR* c) = nullptr;

namespace {

bool same_xy(DPT3 a, DPT3 b, double tol) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }
bool same_xyz(DPT3 a, DPT3 b, double tol) { return same_xy(a, b, tol) && std::fabs(a.z - b.z) <= tol; }

double tan_half() { return std::tan(lift_tip_angle * GEOM_PI / 360.0); }

void rise(Dc* dc) {
    (void)dc;
    add_rapid_z(z_rapid);
}

// A full circle at the maximum depth, entered at its point towards the tool.
void flat_circle(DPT centre, double r, Dc* dc) {
    DPT start{centre.x + r, centre.y};
    const double d = pt_dist(DPT{cut_pos.x, cut_pos.y}, centre);
    if (d > 1e-6) start = DPT{centre.x + r * (cut_pos.x - centre.x) / d, centre.y + r * (cut_pos.y - centre.y) / d};
    cut_z = z_work_plane - lift_max_depth;
    approach_point(start, dc);
    add_cut_circle(CT_CIRCLE_CCW, centre, r, dc);
    new_circle(&lift_path_list, centre, r);
}

// The tool goes down at a point to the depth z and rises.
void plunge_at(DPT p, double z, Dc* dc) {
    add_rapid_z(z_rapid);
    add_rapid_xy(p, dc);
    add_feed_z(z);
    rise(dc);
}

// A closed path starts at the lifted corner nearest to the reference point
// (the junction of two lines whose first one ends at the apex height), or
// else after the piece ending nearest to it.
void order_closed_paths(std::vector<LiftPath>& paths) {
    DPT ref{cut_pos.x, cut_pos.y};
    const double apex_z = z_work_plane + (lift_overcut_on ? lift_overcut_height : 0.0);
    for (LiftPath& p : paths) {
        if (p.pieces.empty()) continue;
        p.closed = same_xyz(p.pieces.front().a, p.pieces.back().b, 1e-8);
        if (p.closed) {
            const int n = static_cast<int>(p.pieces.size());
            int best = -1;
            double bd = 1e300;
            for (int i = 0; i < n; ++i) {
                const LiftPiece& a = p.pieces[i];
                const LiftPiece& b = p.pieces[(i + 1) % n];
                if (a.kind != 1 || b.kind != 1 || std::fabs(a.b.z - apex_z) > 1e-6) continue;
                const double d = pt_dist(DPT{a.b.x, a.b.y}, ref);
                if (d < bd) {
                    bd = d;
                    best = (i + 1) % n;
                }
            }
            if (best < 0)
                for (int i = 0; i < n; ++i) {
                    const double d = pt_dist(DPT{p.pieces[i].b.x, p.pieces[i].b.y}, ref);
                    if (d < bd) {
                        bd = d;
                        best = (i + 1) % n;
                    }
                }
            std::rotate(p.pieces.begin(), p.pieces.begin() + best, p.pieces.end());
        }
        ref = DPT{p.pieces.front().a.x, p.pieces.front().a.y};
    }
}

void emit_region_paths(const std::vector<LiftPath>& paths, Dc* dc) {
    cut_z = z_work_plane - lift_max_depth;
    for (const LiftPath& p : paths) {
        for (const LiftPiece& k : p.pieces) {
            if (!same_xyz(k.a, cut_pos, 1e-6 - 1e-12) || !(std::fabs(k.a.z - cut_pos.z) < 1e-6)) {
                if (!same_xy(k.a, cut_pos, 1e-6 - 1e-12)) {
                    add_rapid_z(z_rapid);
                    add_rapid_xy(DPT{k.a.x, k.a.y}, dc);
                }
                add_feed_z(k.a.z);
            }
            if (k.kind == 1)
                add_line3d(k.b, dc);
            else
                add_cut_arc(k.kind, DPT{k.a.x, k.a.y}, DPT{k.b.x, k.b.y}, k.c, dc);
        }
        add_rapid_z(z_rapid);
    }
    add_rapid_z(z_rapid);
}

bool is_circle_shape(const CONTOUR* c) { return c && c->source && c->source->type == ET_CIRCLE; }

}  // namespace

void extract_bottom_outlines(const std::vector<LiftPath>& paths, EHEAD* out) {
    const double zf = z_work_plane - lift_max_depth;
    struct Chain {
        std::vector<LiftPiece> p;
        bool closed = false;
    };
    std::vector<Chain> chains;
    for (const LiftPath& path : paths) {
        Chain cur;
        auto flush = [&]() {
            if (!cur.p.empty()) chains.push_back(std::move(cur));
            cur = Chain{};
        };
        for (const LiftPiece& k : path.pieces) {
            if (!k.flat || (k.kind == 1 && (std::fabs(k.a.z - zf) > 1e-6 || std::fabs(k.b.z - zf) > 1e-6))) continue;
            if (!cur.p.empty() && !same_xy(cur.p.back().b, k.a, 1e-4)) flush();
            cur.p.push_back(k);
            if (same_xy(cur.p.front().a, k.b, 1e-4)) {
                cur.closed = true;
                flush();
            }
        }
        flush();
    }
    auto reversed = [](std::vector<LiftPiece> v) {
        std::reverse(v.begin(), v.end());
        for (LiftPiece& k : v) {
            std::swap(k.a, k.b);
            if (k.kind != 1) k.kind = 5 - k.kind;
        }
        return v;
    };
    // Open chains joined end to end.
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t i = 0; i < chains.size() && !changed; ++i) {
            if (chains[i].closed) continue;
            for (size_t j = 0; j < chains.size() && !changed; ++j) {
                if (i == j || chains[j].closed) continue;
                auto& a = chains[i].p;
                const auto& b = chains[j].p;
                std::vector<LiftPiece> add;
                bool front = false;
                if (same_xy(a.back().b, b.front().a, 1e-4)) add = b;
                else if (same_xy(a.back().b, b.back().b, 1e-4)) add = reversed(b);
                else if (same_xy(a.front().a, b.back().b, 1e-4)) add = b, front = true;
                else if (same_xy(a.front().a, b.front().a, 1e-4)) add = reversed(b), front = true;
                else continue;
                if (front) a.insert(a.begin(), add.begin(), add.end());
                else a.insert(a.end(), add.begin(), add.end());
                chains.erase(chains.begin() + static_cast<long>(j));
                if (same_xy(chains[i < j ? i : i - 1].p.front().a, chains[i < j ? i : i - 1].p.back().b, 1e-4))
                    chains[i < j ? i : i - 1].closed = true;
                changed = true;
            }
        }
    }
    for (const Chain& c : chains) {
        PNODE* pl = new_pline_at(out, DPT{c.p.front().a.x, c.p.front().a.y});
        if (!pl) return;
        for (const LiftPiece& k : c.p) {
            if (k.kind == 1)
                CREAT_SET_PLINE(pl, DPT{k.b.x, k.b.y});
            else
                CREAT_SET_PARC(pl, k.kind, DPT{k.b.x, k.b.y}, k.c);
        }
        if (c.closed) pl->flags |= EF_CLOSED;
    }
}

namespace {

bool all_closed(const EHEAD* list) {
    for (const ENODE* e = list->first; e; e = e->next)
        if (e->type == ET_PLINE && !(e->flags & EF_CLOSED)) return false;
    return true;
}

// The flat bottoms of a carved contour into lift_path_list.  Where bottoms
// touch (walls exactly twice the maximum radius apart), a run of flat
// bottom serves two outlines but is cut once, and a touch at a point
// leaves no flat piece at all: the chained pieces stay open there.  The
// bottoms are then the walls' own offset by the maximum radius.  Where
// that fails too, the contour's bottoms are given up (nothing is cleared
// in it) and counted for the operator: an open outline would let the
// clearing run through the hole it bounds.
void gather_bottoms(CONTOUR* c, const std::vector<LiftPath>& paths) {
    const bool refused = lift_bottoms_test_hook && lift_bottoms_test_hook(c);
    EHEAD chained;
    ehead_init(&chained);
    extract_bottom_outlines(paths, &chained);
    if (!refused && all_closed(&chained)) {
        ehead_splice(&lift_path_list, &chained);
        return;
    }
    ehead_free(&chained);
    EHEAD offset;
    ehead_init(&offset);
    int res = -1;
    if (!refused && !(c->flags & CF_LIFT_WRAP) && c->source) {
        CONTOUR* prev = c->prev;
        CONTOUR* next = c->next;
        c->prev = c->next = nullptr;
        CHEAD one;
        chead_single(&one, c);
        res = offset_contour_set(&offset, &one, -lift_max_radius, 1, nullptr);
        c->prev = prev;
        c->next = next;
    }
    if (res == 1) {
        for (ENODE* e = offset.first; e;) {
            ENODE* nx = e->next;
            const bool gone = e->type == ET_PLINE ? contour_is_degenerate(as_pline(e))
                                                  : e->type != ET_CIRCLE || !(as_circle(e)->rad > 1e-6);
            if (gone) {
                ehead_unlink(&offset, e);
                free_enode(e);
            }
            e = nx;
        }
        drop_coincident_circles(&offset, 1e-5);
        if (all_closed(&offset)) {
            ehead_splice(&lift_path_list, &offset);
            return;
        }
    }
    ehead_free(&offset);
    DPT at{0, 0};
    const double area = area_beyond_reach(c, lift_max_radius, &at);
    lift_bottoms_given_up.add(area, at);
}

}  // namespace

int carve_contour(CONTOUR* c, Dc* dc) {
    vc_last = VcReport{};
    const bool wrap = c && (c->flags & CF_LIFT_WRAP);
    if (!c || (!c->source && !wrap)) return 0;
    const double R = lift_max_radius;
    const double th = tan_half();
    if (!(th > 1e-12) || !(R > 1e-9)) return 0;
    // A lone circle and a circular ring need no tracing.
    if (!wrap && is_circle_shape(c) && c->children.no == 0) {
        const CNODE* k = as_circle(c->source);
        if (k->rad > R)
            flat_circle(k->cp, k->rad - R, dc);
        else
            plunge_at(k->cp, z_work_plane - k->rad / th, dc);
        rise(dc);
        return 0;
    }
    if (!wrap && is_circle_shape(c) && c->children.no == 1 && is_circle_shape(c->children.first)) {
        const CNODE* o = as_circle(c->source);
        const CNODE* i = as_circle(c->children.first->source);
        if (std::fabs(o->cp.x - i->cp.x) <= 1e-6 && std::fabs(o->cp.y - i->cp.y) <= 1e-6) {
            const double h = (o->rad - i->rad) / 2;
            if (h - 0.0001 > R) {
                flat_circle(o->cp, o->rad - R, dc);
                flat_circle(o->cp, i->rad + R, dc);
            } else {
                cut_z = z_work_plane - h / th;
                const double rm = (o->rad + i->rad) / 2;
                approach_point(DPT{o->cp.x + rm, o->cp.y}, dc);
                add_cut_circle(CT_CIRCLE_CCW, o->cp, rm, dc);
            }
            rise(dc);
            return 0;
        }
    }
    // Chains of the contour and its islands.
    std::vector<VcChain>& chains = vc_last.chains;
    lift_seg_step = lift_step_of(c, true);
    if (!wrap) {
        VcChain ch;
        if (!build_chain(c->source, true, lift_seg_step, R, &ch)) return 0;
        chains.push_back(std::move(ch));
    }
    for (CONTOUR* k = c->children.first; k; k = k->next) {
        VcChain ic;
        if (k->source && build_chain(k->source, false, lift_step_of(k, false), R, &ic)) chains.push_back(std::move(ic));
    }
    if (chains.empty()) return 0;
    join_touching_chains(&chains, R);
    // The region and its index keep their tables' room from one contour to
    // the next (a run carves many).
    static vc::Region rg;
    rg.seg.clear();
    rg.state.clear();
    rg.R = R;
    rg.box[0] = rg.box[1] = 1e300;
    rg.box[2] = rg.box[3] = -1e300;
    for (size_t l = 0; l < chains.size(); ++l) {
        const VcChain& h = chains[l];
        const int first = rg.S(), n = static_cast<int>(h.pt.size());
        for (int i = 0; i < n; ++i) {
            vc::Seg s;
            s.a = h.pt[i];
            s.b = h.pt[(i + 1) % n];
            s.len = pt_dist(s.a, s.b);
            unit_dir(s.a, s.b, &s.u);
            s.n = DPT{-s.u.y, s.u.x};
            s.loop = static_cast<int>(l);
            s.first = first;
            s.count = n;
            rg.seg.push_back(s);
            rg.state.push_back(h.cls[i]);
            rg.box[0] = std::min(rg.box[0], s.a.x);
            rg.box[1] = std::min(rg.box[1], s.a.y);
            rg.box[2] = std::max(rg.box[2], s.a.x);
            rg.box[3] = std::max(rg.box[3], s.a.y);
        }
    }
    static vc::SegIndex ix;
    ix.build(rg);
    std::vector<LiftPath>& paths = vc_last.paths;
    const int res = vc::trace_region(rg, ix, &paths, &vc_last);
    vc_last.result = res;
    if (res != 0) return res;
    order_closed_paths(paths);
    // The carving's own moves get a last look before they are kept (the
    // spoon pocket borrows only the flat-bottom outlines).
    if (lift_corners_on) guard_carved_paths(c, &paths);
    emit_region_paths(paths, dc);
    if (lift_clear_mode != 0) gather_bottoms(c, paths);
    return 0;
}
