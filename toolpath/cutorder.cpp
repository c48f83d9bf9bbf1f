/*
 * Turns trees of nested rings into the moves of one toolpath. The callers first set levels,
 * parents and directions, then cut_chead walks the list and cut_contour_tree handles one ring: it
 * finds the start nearest the tool, links the children to points along the ring, sorts them by
 * position and cuts the ring in stretches, going down into a child at each link. The shared
 * cut_pos ties the steps together, since each search starts where the last move ended. CF_DONE
 * marks what has been cut, so that later visits pass over it and cut_done0_chead can pick up what
 * is left.
 */
#include "toolpath/cutorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/geom.h"
#include "core/messages.h"
#include "core/pline_util.h"
#include "core/transform.h"
#include "platform/reset.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"

// The distance limits are multiples of this step: 1.2 ends the search for a link, 1.5 is the
// longest straight move to a ring, 2.4 the longest straight way back to the parent.
double contour_step = 1.0;
CutLinkGuard cut_link_guard = nullptr;

namespace {

bool g_merge_on = false;

// Drops the link guard too, so that a guard set for one run does not judge the links of another.
void reset_cut_order() {
    contour_step = 1.0;
    cut_link_guard = nullptr;
    g_merge_on = false;
}
// The value is not read; the initialiser is there to register the reset while the statics are set
// up.
const bool registered_ = register_reset(&reset_cut_order);

// Closed means flagged so, or with ends that meet within 1e-8. A polyline without segments does
// not count as closed, so the searches that ask here can rely on a first segment.
bool is_closed_pline(const ENODE* e) {
    if (!e || e->type != ET_PLINE) return false;
    const PNODE* p = as_pline(e);
    if (p->segs.no <= 0 || !p->segs.first) return false;
    return (e->flags & EF_CLOSED) || pt_dist(p->sp, p->ep) <= 1e-8;
}

bool link_clear(DPT a, DPT b) { return !cut_link_guard || cut_link_guard(a, b); }

// A winding other than WIND_CW, an undetermined one included, goes counter-clockwise.
int arc_dir_of(int wind) { return wind == WIND_CW ? CT_ARC_CW : CT_ARC_CCW; }

// Angle from a to b about c going round in direction dir, in [0, 2 pi).
double sweep_between(DPT c, DPT a, DPT b, int dir) {
    // The difference of two atan2 values lies between -2 pi and 2 pi and is brought into one turn.
    // From 170 to -170 degrees it is -340, which becomes 20 going counter-clockwise; clockwise the
    // sign turns first and 340 stays.
    double s = std::atan2(b.y - c.y, b.x - c.x) - std::atan2(a.y - c.y, a.x - c.x);
    if (dir == CT_ARC_CW) s = -s;
    while (s < 0) s += GEOM_2PI;
    while (s >= GEOM_2PI) s -= GEOM_2PI;
    return s;
}

DPT circle_nearest(const CNODE* k, DPT p) {
    DPT out;
    pt_toward(p, k->cp, k->rad, &out);
    return out;
}

DPT seg_start(const ENODE* s) { return as_seg(s)->sp; }

// Other segment types count as length 0, so they add nothing to a position along the ring.
double seg_length(const ENODE* s) {
    const SNODE* g = as_seg(s);
    if (s->type == ET_LINE) return pt_dist(g->sp, g->ep);
    if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) return arc_len(s->type, g->sp, g->ep, g->cp);
    return 0.0;
}

// The walk ends at segs.last and not at a null next, so the head decides where the polyline stops.
ENODE* next_seg(const PNODE* p, const ENODE* s) { return s == p->segs.last ? nullptr : s->next; }

// Cuts from cut_pos to p with a straight move when the tool is down near it
// and the move is clear, else with a lift, a rapid and a plunge.
void move_to_ring(DPT p, bool lift, Dc* dc) {
    // The guard is asked only about a straight move; a link that fails it turns into a lift.
    if (!lift && !link_clear(DPT{cut_pos.x, cut_pos.y}, p)) lift = true;
    if (lift) {
        add_rapid_z(z_rapid);
        rapid_to_merge(p, dc);
        plunge_to(cut_z);
    } else {
        add_cut_line(p, dc);
    }
}

// Visits islands and children before the contour itself. The next pointer is read after f has run,
// so f must not free or unlink the contour it gets.
template <class F>
void for_each_tree(CHEAD* list, F&& f) {
    for (CONTOUR* c = list ? list->first : nullptr; c; c = c->next) {
        for_each_tree(&c->islands, f);
        for_each_tree(&c->children, f);
        f(c);
    }
}

}  // namespace

// --- levels and flags --------------------------------------------------------------

void set_chead_level(CHEAD* list, int level) {
    // Children at any depth get the same level as the list, not one more per depth. Islands keep
    // theirs.
    for (CONTOUR* c = list ? list->first : nullptr; c; c = c->next) {
        set_contour_level(c, level);
        set_chead_level(&c->children, level);
    }
}

void set_chead_parents(CHEAD* list, CONTOUR* parent) {
    for (CONTOUR* c = list ? list->first : nullptr; c; c = c->next) {
        c->parent = parent;
        set_chead_parents(&c->children, c);
    }
}

// The mask with 3 keeps the value inside its two bits, so that it cannot spill into the flags
// above. Polylines keep their bits, which have to agree with the order of their segments.
void set_circle_winding(CHEAD* list, int winding) {
    for (CONTOUR* c = list ? list->first : nullptr; c; c = c->next) {
        if (c->source && c->source->type == ET_CIRCLE)
            c->flags = (c->flags & ~CF_WIND_MASK) | ((static_cast<uint32_t>(winding) & 3u) << CF_WIND_SHIFT);
        set_circle_winding(&c->children, winding);
    }
}

// Writes the head alone. The contour keeps its next pointer, and the walks here run until next is
// null, so a contour with followers in another list brings them along.
CHEAD* chead_single(CHEAD* head, CONTOUR* c) {
    if (!head) return nullptr;
    head->no = c ? 1 : 0;
    head->first = head->last = c;
    return head;
}

int free_chead(CHEAD* list) {
    if (!list) return 0;
    free_contour_tree(list);
    return 1;
}

int clear_chead_done_flag(CHEAD* list) {
    if (!list) return 0;
    bool found = false;
    for_each_tree(list, [&](CONTOUR* c) {
        if (c->flags & CF_DONE) found = true;
        c->flags &= ~CF_DONE;
    });
    // Shown after the walk, so the bits are already cleared when the box appears, and one box
    // stands for any number of contours.
    if (found) error_box(load_str(2984));
    return 1;
}

// --- directions --------------------------------------------------------------------

int orient_contour_tree(CHEAD* tree, void*, int reverse) {
    for (CONTOUR* c = tree ? tree->first : nullptr; c; c = c->next) {
        orient_contour_tree(&c->children, nullptr, reverse);
        // The wanted direction hangs on CF_OUTER alone, not on how deep the contour lies.
        const int want = (c->flags & CF_OUTER) ? cfg_profile_dir : cfg_island_dir;
        ENODE* src = c->source;
        if (!src) continue;
        if (src->type == ET_CIRCLE) {
            // A circle has no segments to turn, so its direction lives in the winding bits and
            // writing them is enough.
            const int w = reverse == 1 ? (want == WIND_CW ? WIND_CCW : WIND_CW) : want;
            c->flags = (c->flags & ~CF_WIND_MASK) | (static_cast<uint32_t>(w) << CF_WIND_SHIFT);
            continue;
        }
        if (src->type != ET_PLINE) continue;
        const int wind = contour_wind(c);
        // Without a known winding there is nothing to compare, and the polyline stays as it is.
        if (wind != WIND_CW && wind != WIND_CCW) continue;
        // With clockwise wanted, a counter-clockwise ring turns when reverse is 0 and stays when
        // it is 1; a clockwise ring does the opposite. Either way a second call with the same
        // arguments changes nothing.
        const bool turn = reverse == 1 ? wind == want : wind != want;
        if (!turn) continue;
        if (!(c->flags & CF_OWNS_SOURCE)) {
            // The drawing keeps its own direction: the contour turns a copy.
            // Its curves are made arcs first, as the drawing's own outline
            // makes them: a curve fitted from its other end gets other arcs,
            // and the toolpath would keep its distance from walls that are
            // not the ones cut and measured (up to 0.2 mm on a large letter).
            ENODE* copy = nullptr;
            if (pline_has_curves(as_pline(src))) {
                EHEAD arcs;
                ehead_init(&arcs);
                if (pnode2ehead_a(&arcs, as_pline(src)) == 0 && arcs.no > 0) {
                    if (PNODE* made = pline_from_ehead(&arcs)) {
                        copy_attribs(made, src);
                        // The closed flag must come over with the rest: restart_ring_at leaves a
                        // polyline without it alone.
                        made->flags = src->flags;
                        measure_entity(made);
                        copy = made;
                    }
                }
                ehead_free(&arcs);
            }
            // Reached when there are no curves or making the arcs failed; then the segments are
            // copied as they are.
            if (!copy) copy = copy_enode(nullptr, src);
            if (!copy) continue;
            // From here on the contour owns its source, so free_chead frees the copy with it and a
            // later call turns the copy in place.
            c->source = copy;
            c->flags |= CF_OWNS_SOURCE;
        } else if (pline_has_curves(as_pline(src))) {
            // A copy the contour owns (the outline of a character or a
            // group, placed where it stands) has its curves made arcs in
            // place before it turns, for the same reason: the arcs are
            // those the other cuts and the drawing get from it.
            PNODE* own = as_pline(src);
            EHEAD arcs;
            ehead_init(&arcs);
            if (pnode2ehead_a(&arcs, own) == 0 && arcs.no > 0) {
                // The curves move to a local head and the polyline's list is emptied before the
                // splice, so that the arcs replace the curves instead of following them. The old
                // segments are freed once the new ones are in place.
                EHEAD curves = own->segs;
                ehead_init(&own->segs);
                ehead_splice(&own->segs, &arcs);
                own->ep = as_seg(own->segs.last)->ep;
                ehead_free(&curves);
                measure_entity(own);
            }
            ehead_free(&arcs);
        }
        reverse_pnode(as_pline(c->source));
        const int other = wind == WIND_CW ? WIND_CCW : WIND_CW;
        // contour_wind reads these bits and not the geometry, so they must swap together with the
        // segments. Left as they were, the next call would take the ring for unturned and turn it
        // back.
        c->flags = (c->flags & ~CF_WIND_MASK) | (static_cast<uint32_t>(other) << CF_WIND_SHIFT);
        c->flags ^= CF_AGAINST_RULE;
    }
    return 0;
}

// --- rapid merging -----------------------------------------------------------------

void allow_rapid_merge() { g_merge_on = true; }

void rapid_to_merge(DPT p, Dc* dc) {
    CUTNODE* last = cut_list.last;
    if (g_merge_on && last && last->kind() == CT_RAPID) {
        CutDrawHooks& hooks = cut_draw_hooks();
        // The old line is erased before its end moves, while the record still holds what was
        // drawn.
        if (dc && hooks.erase) hooks.erase(last, 1, dc);
        if (pt_dist(last->d.seg.from, p) < 1e-6) {
            // The merged rapid would go nowhere: it goes.
            cut_delete(&cut_list, last);
        } else {
            // A rapid from (0,0) to (10,0) followed by a target of (30,5) becomes one rapid from
            // (0,0) to (30,5), without the stop at (10,0).
            last->d.seg.to = p;
            if (dc && hooks.draw_new) hooks.draw_new(last, dc);
        }
        // No add function runs on this path, so the position has to be set by hand, also when the
        // record was deleted.
        cut_pos.x = p.x;
        cut_pos.y = p.y;
        return;
    }
    add_rapid_xy(p, dc);
}

void plunge_to(double z) {
    // Once the tool goes down, the rapid before it leads to a cut and its end must stay, so
    // merging stops here until allow_rapid_merge is called again.
    g_merge_on = false;
    add_feed_z(z);
}

// --- rings -------------------------------------------------------------------------

int ring_entry_bounded = 1;

// When there is no segment, start and dist are left unwritten, so the caller must test the result
// before using them.
ENODE* nearest_pline_start(const PNODE* p, DPT at, DPT* start, double* dist) {
    ENODE* best = nullptr;
    double bd = 1e300;
    DPT bp{0, 0};
    for (ENODE* s = p ? p->segs.first : nullptr; s; s = next_seg(p, s)) {
        const DPT q = seg_start(s);
        const double d = pt_dist(q, at);
        if (d < bd) {
            bd = d;
            bp = q;
            best = s;
        }
    }
    if (best) {
        if (start) *start = bp;
        if (dist) *dist = bd;
    }
    return best;
}

// Measures from cut_pos, so the answer changes with each move. Any of the three outputs may be
// null, and on -1 none is written. A null shape ends in the error box for other shapes.
int search_nearest_spt(ENODE* shape, ENODE** seg, DPT* pt, double* dist) {
    const DPT at{cut_pos.x, cut_pos.y};
    if (shape && shape->type == ET_CIRCLE) {
        const DPT q = circle_nearest(as_circle(shape), at);
        if (seg) *seg = shape;
        if (pt) *pt = q;
        if (dist) *dist = pt_dist(q, at);
        return 1;
    }
    if (shape && shape->type == ET_PLINE) {
        if (!is_closed_pline(shape)) {
            error_box(load_str(2985));
            return -1;
        }
        DPT q;
        double d;
        ENODE* s = nearest_pline_start(as_pline(shape), at, &q, &d);
        if (!s) return -1;
        if (seg) *seg = s;
        if (pt) *pt = q;
        if (dist) *dist = d;
        return 1;
    }
    error_box(load_str(2986));
    return -1;
}

int search_nearest_entry(ENODE* parent, ENODE* child, ENODE** parent_seg, ENODE** child_seg, DPT* parent_pt,
                         DPT* child_pt, double* position, int parent_wind) {
    const DPT3 saved = cut_pos;
    const DPT at{cut_pos.x, cut_pos.y};
    const bool pc = parent && parent->type == ET_CIRCLE;
    const bool cc = child && child->type == ET_CIRCLE;
    const bool pp = parent && parent->type == ET_PLINE;
    const bool cp = child && child->type == ET_PLINE;
    // A pair this close is taken at once, even if a nearer one follows: with a step of 5, the
    // first accepted pair no more than 6 apart ends the walk.
    const double stop = 1.2 * contour_step;
    ENODE *ps = nullptr, *cs = nullptr;
    DPT ppt{0, 0}, cpt{0, 0};
    double pos = 0;
    int result = 1;
    if (pc && cc) {
        const CNODE* pk = as_circle(parent);
        ps = parent;
        cs = child;
        // The point nearest the tool is also where positions on a circle start, so a circle in a
        // circle gets position 0. Several such children keep their list order in the later sort.
        ppt = circle_nearest(pk, at);
        cpt = circle_nearest(as_circle(child), ppt);
        pos = 0;
    } else if (pp && (cp || cc)) {
        // Walk the parent's segment starts; the first pair close enough ends
        // the search.
        const PNODE* p = as_pline(parent);
        if (!is_closed_pline(parent)) {
            error_box(load_str(2985));
            cut_pos = saved;
            return -1;
        }
        // The box of the child's segment starts: no start of the child
        // lies nearer a parent start than that box, so a parent start
        // whose distance to it, with a margin for rounding, is not below
        // best / 1.02 takes nothing over, and its child starts are not
        // read.
        double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
        const bool bounded = ring_entry_bounded != 0 && cp;
        if (bounded) {
            const PNODE* k = as_pline(child);
            for (ENODE* t = k->segs.first; t; t = next_seg(k, t)) {
                const DPT q = seg_start(t);
                bx0 = std::min(bx0, q.x);
                by0 = std::min(by0, q.y);
                bx1 = std::max(bx1, q.x);
                by1 = std::max(by1, q.y);
            }
        }
        double best = 1e30, run = 0;
        for (ENODE* s = p->segs.first; s; s = next_seg(p, s)) {
            const DPT q = seg_start(s);
            if (bounded && best < 1e30) {
                // The gap to the box along x, 0 inside it: for a box from 10 to 20 and a start at
                // 4 it is the largest of 6, -16 and 0, so 6.
                const double gx = std::max({bx0 - q.x, q.x - bx1, 0.0});
                const double gy = std::max({by0 - q.y, q.y - by1, 0.0});
                if (std::sqrt(gx * gx + gy * gy) * 1.02 * (1 - 1e-9) >= best) {
                    // A start that is passed over still adds its segment's length; otherwise the
                    // positions after it would come out short and the links would sort wrongly.
                    run += seg_length(s);
                    continue;
                }
            }
            DPT c;
            double f;
            ENODE* k;
            if (cc) {
                c = circle_nearest(as_circle(child), q);
                f = pt_dist(c, q);
                k = child;
            } else {
                k = nearest_pline_start(as_pline(child), q, &c, &f);
            }
            // A new pair must be about 2 percent nearer to take over, so near ties stay with the
            // earlier one. With best at 10, a distance of 9.9 gives 10.098 and is refused, while
            // 9.8 gives 9.996 and is taken.
            if (k && f * 1.02 < best) {
                best = f;
                ps = s;
                cs = k;
                ppt = q;
                cpt = c;
                // The length of this segment is not yet in run, so this is the distance from the
                // ring's first start to the start of s.
                pos = run;
                if (f <= stop) break;
            }
            run += seg_length(s);
        }
    } else if (pc && cp) {
        // A circle round a polyline: walk the child's segment starts.
        const CNODE* pk = as_circle(parent);
        const PNODE* p = as_pline(child);
        double best = 1e30;
        for (ENODE* s = p->segs.first; s; s = next_seg(p, s)) {
            const DPT q = seg_start(s);
            // Here the child's start is fixed and the parent point follows from it, as a circle
            // can be left anywhere along its line.
            const DPT c = circle_nearest(pk, q);
            const double f = pt_dist(c, q);
            if (f * 1.02 < best) {
                best = f;
                ps = parent;
                cs = s;
                ppt = c;
                cpt = q;
                if (f <= stop) break;
            }
        }
    } else {
        error_box(load_str(2986));
        result = -1;
    }
    if (result > 0 && pc) {
        // Along a circle the position is the arc length from its start.
        const CNODE* pk = as_circle(parent);
        const DPT start = circle_nearest(pk, at);
        // On a radius of 10, a point a quarter turn on counter-clockwise has position 15.7; if the
        // parent runs clockwise, the same point comes at 47.1.
        pos = pk->rad * sweep_between(pk->cp, start, ppt, arc_dir_of(parent_wind));
    }
    if (result > 0) {
        if (parent_seg) *parent_seg = ps;
        if (child_seg) *child_seg = cs;
        if (parent_pt) *parent_pt = ppt;
        if (child_pt) *child_pt = cpt;
        if (position) *position = pos;
    }
    cut_pos = saved;
    return result;
}

void restart_ring_at(ENODE* pline, ENODE* seg) {
    if (!pline || !seg || pline->type != ET_PLINE || !(pline->flags & EF_CLOSED)) return;
    PNODE* p = as_pline(pline);
    EHEAD& h = p->segs;
    if (h.no <= 0 || !h.first) return;
    if (seg != h.first) {
        // seg must be one of the polyline's segments.
        ENODE* s = h.first;
        // The count bounds the walk, and a segment that belongs to another polyline leaves the
        // ring untouched.
        for (int i = 0; s && s != seg && i < h.no; ++i) s = next_seg(p, s);
        if (s != seg) return;
        ENODE* before = seg->prev;
        // The list is joined into a loop and opened again before seg: A B C D restarted at C
        // becomes C D A B. The order of travel stays the same.
        h.last->next = h.first;
        h.first->prev = h.last;
        h.first = seg;
        h.last = before;
        seg->prev = nullptr;
        before->next = nullptr;
    }
    // Also done when seg was first already, so that both ends match the first segment exactly.
    p->sp = p->ep = seg_start(seg);
}

namespace {

// Part of a segment from a to b (both on it).
void cut_piece(const ENODE* s, DPT a, DPT b, Dc* dc) {
    const SNODE* g = as_seg(s);
    if (s->type == ET_LINE) {
        if (std::fabs(a.x - b.x) + std::fabs(a.y - b.y) > 1e-6) add_cut_segment(a, b, dc);
    } else if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) {
        // An arc record whose ends lie within the builders' tolerance would
        // read as a full turn: so short a piece is cut as a line.
        if (pt_dist(a, b) <= 1e-6)
            add_cut_segment(a, b, dc);
        else if (pt_dist(a, b) > 1e-8)
            add_cut_arc(s->type, a, b, g->cp, dc);
    }
}

}  // namespace

// Follows the next pointers, so last must come after first in the list; restarting the ring at the
// wanted segment arranges that.
int cut_ring_span(ENODE* first, DPT start, ENODE* last, DPT end, Dc* dc) {
    if (!first || !last) return -1;
    if (first == last) {
        if (pt_dist(start, end) <= 1e-8) return 0;
        if (first->type == ET_LINE) {
            add_cut_segment(start, end, dc);
        } else if (first->type == ET_CIRCLE) {
            const DPT c = as_circle(first)->cp;
            // The direction comes from the two points and not from a contour's winding; any result
            // but 1 goes clockwise.
            const int dir = cross_sign(DPT{start.x - c.x, start.y - c.y}, DPT{end.x - c.x, end.y - c.y}) == 1
                                ? CT_ARC_CCW
                                : CT_ARC_CW;
            add_cut_arc(dir, start, end, c, dc);
        } else if (first->type == ET_ARC_CW || first->type == ET_ARC_CCW) {
            add_cut_arc(first->type, start, end, as_seg(first)->cp, dc);
        }
    } else {
        cut_piece(first, start, as_seg(first)->ep, dc);
        ENODE* s = first->next;
        for (; s && s != last; s = s->next) cut_piece(s, as_seg(s)->sp, as_seg(s)->ep, dc);
        if (s == last) cut_piece(last, as_seg(last)->sp, end, dc);
    }
    // Set outright, as cut_piece leaves out pieces that are too short and the next search needs
    // the exact end.
    cut_pos.x = end.x;
    cut_pos.y = end.y;
    return 1;
}

int cut_contour(CONTOUR* c, Dc* dc) {
    if (!c || !c->source) return -1;
    ENODE* seg;
    DPT st;
    double d;
    if (search_nearest_spt(c->source, &seg, &st, &d) < 0) return -1;
    // With the tool down and a step of 4, an inner ring 5 away is reached by a straight cut and
    // one 7 away, over the limit of 6, by a lift. An outer ring of level 2 or less gets the lift
    // at any distance, unless the tool already stands on its start.
    const bool down = std::fabs(cut_pos.z - cut_z) <= 0.0001;
    // A tool already down at the start needs no lift, whatever the ring.
    const bool lift = !(down && d < 1e-6) &&
                      (((c->flags & CF_OUTER) && contour_level(c) <= 2) || d > 1.5 * contour_step || !down);
    move_to_ring(st, lift, dc);
    if (c->source->type == ET_CIRCLE) {
        // Start and end are the same point, which stands for a full turn.
        add_cut_arc(arc_dir_of(contour_wind(c)), st, st, as_circle(c->source)->cp, dc);
    } else if (c->source->type == ET_PLINE) {
        PNODE* p = as_pline(c->source);
        restart_ring_at(p, seg);
        cut_ring_span(p->segs.first, p->sp, p->segs.last, p->ep, dc);
    } else {
        error_box(load_str(2983));
        return -1;
    }
    // Set only after the cut; the failing returns above leave the bit clear, so cut_done0_chead
    // finds the ring again.
    c->flags |= CF_DONE;
    return 0;
}

namespace {

// Cuts along the parent from link a's point to link b's.
void cut_parent_between(CONTOUR* parent, const CONTOUR_LINK& a, const CONTOUR_LINK& b, Dc* dc) {
    if (parent->source->type == ET_CIRCLE) {
        add_cut_arc(arc_dir_of(contour_wind(parent)), a.parent_pt, b.parent_pt, as_circle(parent->source)->cp, dc);
        cut_pos.x = b.parent_pt.x;
        cut_pos.y = b.parent_pt.y;
    } else {
        cut_ring_span(a.parent_seg, a.parent_pt, b.parent_seg, b.parent_pt, dc);
    }
}

// Expects the parent's own start in links[0] and at least one child after it, sorted by position.
// The parent is cut from link to link, each child with all below it is cut at its link, and the
// rest of the parent closes the ring.
void cut_ring_with_children(CONTOUR* parent, std::vector<CONTOUR_LINK>& links, Dc* dc) {
    const CONTOUR_LINK& head = links[0];
    const DPT start = head.parent_pt;
    const double d = pt_dist(DPT{cut_pos.x, cut_pos.y}, start);
    if (cut_pos.z < z_rapid - 0.0001) {
        if (d >= 1e-6) {
            const bool far = ((parent->flags & CF_OUTER) && contour_level(parent) <= 2) ||
                             d > 1.5 * contour_step || !link_clear(DPT{cut_pos.x, cut_pos.y}, start);
            if (far) {
                add_rapid_z(z_rapid);
                add_rapid_xy(start, dc);
            } else {
                plunge_to(cut_z);
                add_cut_line(start, dc);
            }
        }
    } else {
        // The tool stays up here. If the first child hangs on the start point itself, the child's
        // own rapid can replace this one; otherwise the plunge comes before the first stretch of
        // the parent.
        rapid_to_merge(start, dc);
    }
    const size_t n = links.size() - 1;
    for (size_t k = 1; k <= n; ++k) {
        const CONTOUR_LINK& prev = links[k - 1];
        const CONTOUR_LINK& l = links[k];
        // Children that share a parent point need no cut between them, and on a circle an arc
        // between equal points would read as a full turn.
        if (l.parent_seg != prev.parent_seg || pt_dist(l.parent_pt, prev.parent_pt) >= 1e-6) {
            plunge_to(cut_z);
            cut_parent_between(parent, prev, l, dc);
        }
        // The child's start is searched again from cut_pos when it is cut; with child_seg first in
        // the list, it wins a tie.
        restart_ring_at(l.child->source, l.child_seg);
        cut_contour_tree(l.child, dc);
        const DPT here{cut_pos.x, cut_pos.y};
        // The tool must return to the exact point where the parent was left, or the next stretch
        // would not join. With a step of 5 it goes back straight from up to 12 away if the link is
        // clear; otherwise it stays up, and the next cut plunges.
        if (pt_dist(here, l.parent_pt) <= 2.4 * contour_step && link_clear(here, l.parent_pt)) {
            plunge_to(cut_z);
            add_cut_line(l.parent_pt, dc);
        } else {
            add_rapid_z(z_rapid);
            add_rapid_xy(l.parent_pt, dc);
        }
    }
    const CONTOUR_LINK& last = links[n];
    const bool circle = parent->source->type == ET_CIRCLE;
    if (n == 1) {
        // With a single child, the rest of a polyline is cut if part of it is done already. If the
        // child hung on the start, nothing of the ring is cut yet, and cut_contour takes it whole;
        // a circle goes that way too.
        if (pt_dist(last.parent_pt, start) >= 1e-8 && !circle) {
            plunge_to(cut_z);
            PNODE* p = as_pline(parent->source);
            cut_ring_span(last.parent_seg, last.parent_pt, p->segs.last, p->ep, dc);
        } else {
            cut_contour(parent, dc);
        }
    } else {
        plunge_to(cut_z);
        if (circle) {
            // If the children all hung on the start point, this arc has equal ends and makes the
            // whole circle.
            cut_parent_between(parent, last, head, dc);
        } else {
            PNODE* p = as_pline(parent->source);
            if (cut_ring_span(last.parent_seg, last.parent_pt, p->segs.last, p->ep, dc) == 0)
                cut_contour(parent, dc);
        }
    }
    parent->flags |= CF_DONE;
}

}  // namespace

int cut_contour_tree(CONTOUR* c, Dc* dc) {
    if (!c) return 0;
    if (contour_level(c) == 1) {
        // The drawn outline is not cut: the tool goes to it only to start
        // the rings inside it, and to none where it holds none (a shape too
        // narrow for the tool).
        ENODE* seg;
        DPT st;
        if (c->children.no > 0 && c->source && search_nearest_spt(c->source, &seg, &st, nullptr) > 0) {
            add_rapid_z(z_rapid);
            // Lets the first ring's own rapid take over the one to the outline, so the tool need
            // not stop there.
            allow_rapid_merge();
            add_rapid_xy(st, dc);
        }
    } else if (c->flags & CF_DONE) {
        // Cut with everything below it already.
        return 0;
    } else if (c->children.no == 0) {
        cut_contour(c, dc);
    } else if (c->source) {
        ENODE* seg;
        DPT st;
        if (search_nearest_spt(c->source, &seg, &st, nullptr) > 0) {
            // Positions are counted from the first segment, so the ring must start at the tool's
            // entry before the children are measured against it.
            restart_ring_at(c->source, seg);
            std::vector<CONTOUR_LINK> links;
            links.reserve(static_cast<size_t>(c->children.no) + 2);
            links.push_back(CONTOUR_LINK{c, nullptr, seg, nullptr, st, st, 0.0, 0});
            for (CONTOUR* k = c->children.first; k; k = k->next) {
                if ((k->flags & CF_DONE) || !k->source) continue;
                CONTOUR_LINK l{c, k, nullptr, nullptr, {0, 0}, {0, 0}, 0.0, 0};
                if (search_nearest_entry(c->source, k->source, &l.parent_seg, &l.child_seg, &l.parent_pt,
                                         &l.child_pt, &l.position, contour_wind(c)) > 0)
                    links.push_back(l);
            }
            // The sort leaves out the first record, which must remain the parent's start. Being
            // stable, it keeps children with equal positions in list order.
            std::stable_sort(links.begin() + 1, links.end(),
                             [](const CONTOUR_LINK& a, const CONTOUR_LINK& b) { return a.position < b.position; });
            if (links.size() > 1)
                cut_ring_with_children(c, links, dc);
            else
                cut_contour(c, dc);
        }
    }
    // Children cut through a link are marked done and return at once. The loop serves the rings
    // inside a level 1 outline and children that got no link.
    for (CONTOUR* k = c->children.first; k; k = k->next) cut_contour_tree(k, dc);
    return 0;
}

int cut_chead(CHEAD* list, Dc* dc) {
    for (CONTOUR* c = list ? list->first : nullptr; c; c = c->next) cut_contour_tree(c, dc);
    return 0;
}

int cut_done0_chead(CHEAD* list, Dc* dc) {
    int n = 0;
    for (CONTOUR* c = list ? list->first : nullptr; c; c = c->next) {
        // Goes into the islands as well, which cut_contour_tree does not visit. Inner rings come
        // before the one that holds them, each cut alone without links.
        n += cut_done0_chead(&c->children, dc);
        n += cut_done0_chead(&c->islands, dc);
        if (contour_level(c) != 1 && !(c->flags & CF_DONE)) {
            char text[160];
            std::snprintf(text, sizeof text, load_str(2987), contour_level(c));
            status_msg_beep(text);
            // A ring that could not be cut is not counted and keeps its bit clear.
            if (cut_contour(c, dc) == 0) ++n;
        }
    }
    return n;
}
