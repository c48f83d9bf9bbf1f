#include "toolpath/cutrotate.h"

#include <cmath>
#include <string>

#include "core/geom.h"
#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/reset.h"
#include "toolpath/cutdraw.h"
#include "toolpath/cutedit.h"
#include "view/pen.h"
#include "view/workarea.h"

CutPieceMaker cut_piece_maker = &make_cut_piece;

namespace {

void reset_rotate() { cut_piece_maker = &make_cut_piece; }
const bool registered_ = register_reset(&reset_rotate);

constexpr double kTwoPi = 6.283185307179586;

void message(const char* utf8) { error_box(utf8_to_big5(utf8).c_str()); }

bool is_circle(const CUTNODE* n) {
    const uint32_t k = n->kind();
    return k == CT_CIRCLE || k == CT_CIRCLE_CW || k == CT_CIRCLE_CCW;
}
bool is_arc(const CUTNODE* n) { return n->kind() == CT_ARC_CW || n->kind() == CT_ARC_CCW; }

void erase(CUTNODE* n, Dc* dc) {
    if (n && dc) draw_cut_node(n, (bg_color & DF_COLOR_MASK) | CUT_DRAW_ON_DC, dc);
}

// The path while it is rewritten: a ring (its last record's next is its
// first) with the records just outside it and its count.  path_first and
// path_last follow the joins; n is the record the path is to start at.
struct Ring {
    CUTHEAD* list;
    CUTNODE* before;  // the record before the path in the list (null: the head)
    CUTNODE* after;   // the record after it (null: the end)
    int count0;       // records of the path when it was closed
    int no;
    CUTNODE* first;
    CUTNODE* last;
    CUTNODE* n;

    void remove(CUTNODE* r) {
        r->prev->next = r->next;
        r->next->prev = r->prev;
        if (first == r) first = r->next;
        if (last == r) last = r->prev;
        if (n == r) n = r->next;
        --no;
        free_cut_node(r);
    }
    void insert_before(CUTNODE* at, CUTNODE* r) {
        r->prev = at->prev;
        r->next = at;
        at->prev->next = r;
        at->prev = r;
        ++no;
    }
    // Joins p and q when they continue each other; the entry record stays.
    void join(CUTNODE* p, CUTNODE* q) {
        if (!p || !q || p == q || !cut_nodes_continue(p, q)) return;
        if (n == p) {
            p->d.seg.to = q->d.seg.to;
            if (last == q) last = p;
            remove(q);
        } else {
            q->d.seg.from = p->d.seg.from;
            if (first == p) first = q;
            remove(p);
        }
    }
    // Takes a record out and joins its neighbours.
    void take_out(CUTNODE* r) {
        CUTNODE* p = r->prev;
        CUTNODE* q = r->next;
        remove(r);
        join(p, q);
    }
    // Opens the ring with at as the path's first record and corrects the
    // list's count.  The lead rapid and the rapid after the path are then
    // aimed at the path's new ends by the caller.
    void open_at(CUTNODE* at) {
        CUTNODE* tail = at->prev;
        if (before)
            before->next = at;
        else
            list->first = at;
        at->prev = before;
        tail->next = after;
        if (after)
            after->prev = tail;
        else
            list->last = tail;
        list->no += no - count0;
        count0 = no;
    }
};

// Splits r at p (p inside it): a piece from r's start to p goes in before
// r and r then starts at p.  False when the piece could not be made.
bool split_record(Ring& g, CUTNODE* r, DPT p) {
    CUTNODE* piece = cut_piece_maker(r, r->d.seg.from, p);
    if (!piece) return false;
    g.insert_before(r, piece);
    r->d.seg.from = p;
    return true;
}

// Puts the end records back at distance D before the end of the path that
// starts at g.n: 1 placed, 0 the path is shorter, -1 the record before the
// start is no cutting motion, -2 a piece could not be made.
int place_end_records(Ring& g, double D, bool feed, double feed_value, bool lift, double lift_z) {
    CUTNODE* s = g.n->prev;
    if (!is_cut_motion(s)) return -1;
    DPT c = cut_rec_to(s);
    double L = 0;
    CUTNODE* r = s;
    for (int i = 0; i < g.no; ++i, r = r->prev) {
        const double before = L;
        const DPT from = r->d.seg.from;
        if (r->kind() == CT_LINE) {
            L += pt_dist(from, c);
        } else if (is_arc(r)) {
            const DPT cp = r->d.seg.c1;
            if (pt_dist(c, from) <= 1e-8)
                L += kTwoPi * pt_dist(from, cp);
            else
                L += arc_len(static_cast<int>(r->kind()), from, c, cp);
        } else {
            continue;
        }
        DPT at;
        if (std::fabs(L - D) <= 1e-6) {
            at = from;
        } else if (L > D) {
            const double t = D - before;
            if (r->kind() == CT_LINE) {
                const double len = pt_dist(from, c);
                at = DPT{c.x + (from.x - c.x) * t / len, c.y + (from.y - c.y) * t / len};
            } else {
                const DPT cp = r->d.seg.c1;
                const double rad = pt_dist(from, cp);
                // Backwards along the arc: against its direction.
                const double a = (r->kind() == CT_ARC_CCW ? -1.0 : 1.0) * t / rad;
                const double ca = std::cos(a), sa = std::sin(a);
                const double dx = c.x - cp.x, dy = c.y - cp.y;
                at = DPT{cp.x + dx * ca - dy * sa, cp.y + dx * sa + dy * ca};
            }
        } else {
            c = from;
            continue;
        }
        if (std::fabs(at.x - from.x) >= 0.0001 || std::fabs(at.y - from.y) >= 0.0001) {
            CUTNODE* piece = cut_piece_maker(r, from, at);
            if (!piece) return -2;
            g.insert_before(r, piece);
            r->d.seg.from = at;
            if (r == g.n) g.n = piece;
        }
        if (feed)
            if (CUTNODE* m = make_modal_real(nullptr, CT_FEED, feed_value)) g.insert_before(r, m);
        if (lift)
            if (CUTNODE* m = make_modal_real(nullptr, CT_FEED_Z, lift_z)) g.insert_before(r, m);
        return 1;
    }
    return 0;
}

// An exit after the rewriting began: the list is whole again, opened at
// the entry record with the changes made so far, and the rapids into and
// out of the path meet its ends, so that the path stays continuous.
int give_up(Ring& g, CUTNODE* lead, CUTNODE* follow, Dc* dc) {
    const DPT start = cut_rec_from(g.n);
    CUTNODE* tail = g.n->prev;
    for (int i = 0; i < g.no && !is_cut_motion(tail); ++i) tail = tail->prev;
    const DPT end = cut_rec_to(tail);
    g.open_at(g.n);
    lead->d.seg.to = start;
    if (follow->kind() == CT_RAPID) follow->d.seg.from = end;
    draw_cut_range(lead, follow, CUT_DRAW_NORMAL, dc);
    return 0;
}

}  // namespace

CUTNODE* make_cut_piece(const CUTNODE* of, DPT from, DPT to) {
    if (!of) return nullptr;
    CUTNODE* p = is_arc(of) ? make_cut_arc(nullptr, static_cast<int>(of->kind()), from, to, of->d.seg.c1)
                            : make_cut_line(nullptr, from, to);
    // A piece keeps the side the record was cut on.
    if (p) p->type = (p->type & ~CUT_MODE_MASK) | (of->type & CUT_MODE_MASK);
    return p;
}

int draw_cut_range(CUTNODE* first, CUTNODE* last, uint32_t flags, Dc* dc) {
    for (CUTNODE* n = first; n; n = n->next) {
        draw_cut_node(n, flags, dc);
        if (n == last) break;
    }
    return 1;
}

int rotate_closed_cut_path(CUTHEAD* list, CUTNODE* n, int choice, DPT pt, CUTNODE* first, CUTNODE* last,
                           Dc* dc) {
    if (!list || !n || !first || !last) return 0;
    CUTNODE* plunge = prev_cut_geom(first);
    CUTNODE* lead = plunge && plunge->kind() == CT_FEED_Z ? prev_cut_geom(plunge) : nullptr;
    CUTNODE* lift = next_cut_break(last);
    if (!lead || lead->kind() != CT_RAPID || !lift || lift->kind() != CT_RAPID_Z) {
        // Nothing changes; the caller erased the path before asking.
        draw_cut_range(first, last, CUT_DRAW_NORMAL, dc);
        return 0;
    }
    CUTNODE* follow = next_cut_break(lift);
    if (!follow) follow = lift;
    erase(lead, dc);
    if (follow != lift) erase(follow, dc);

    int count = 0, curves = 0;
    for (CUTNODE* m = first; m; m = m->next) {
        ++count;
        if (m->kind() == CT_BEZIER3 || m->kind() == CT_BEZIER4) ++curves;
        if (m == last) break;
    }
    Ring g{list, first->prev, last->next, count, count, first, last, n};
    last->next = first;
    first->prev = last;

    double feed_value = 0, feed_dist = 0, lift_z = 0, lift_dist = 0;
    CUTNODE* feed_rec = nullptr;
    CUTNODE* lift_rec = nullptr;
    const bool feed = find_end_feed_record(first, last, &feed_value, &feed_dist, &feed_rec) == 1;
    const bool lifted = find_end_lift_record(first, last, &lift_z, &lift_dist, &lift_rec) == 1;
    if ((feed || lifted) && curves > 0) {
        message("切割路徑有終點減速或終點前提刀動作,且切割路徑含有曲線路徑,無法處理!");
        g.open_at(first);
        draw_cut_range(lead, follow, CUT_DRAW_NORMAL, dc);
        return 0;
    }

    // The end records come out; their neighbours join where they continue.
    const bool together = feed && lifted && std::fabs(feed_dist - lift_dist) <= 0.0001;
    if (together) {
        CUTNODE* p = feed_rec->prev;
        CUTNODE* q = feed_rec->next;
        bool lift_out = false;
        if (p == lift_rec) {
            p = p->prev;
            g.remove(lift_rec);
            lift_out = true;
        } else if (q == lift_rec) {
            q = q->next;
            g.remove(lift_rec);
            lift_out = true;
        }
        g.remove(feed_rec);
        g.join(p, q);
        if (!lift_out) g.take_out(lift_rec);
    } else {
        if (feed) g.take_out(feed_rec);
        if (lifted) g.take_out(lift_rec);
    }

    // The seam.
    bool split = choice == ENTRY_MIDDLE || choice == ENTRY_NEAREST;
    if (g.first == g.last) {
        if (is_circle(g.first)) {
            g.first->d.circle.from = pt;
        } else {
            g.first->d.seg.from = pt;
            g.first->d.seg.to = pt;
        }
        split = false;
    } else if (cut_nodes_continue(g.last, g.first)) {
        if (g.n == g.last) g.n = g.first;
        if ((split && g.n == g.first) || (choice == ENTRY_END && pt_dist_sq(pt, g.first->d.seg.from) <= 1e-6)) {
            g.last->d.seg.to = pt;
            g.first->d.seg.from = pt;
            split = false;
        } else {
            g.first->d.seg.from = g.last->d.seg.from;
            g.remove(g.last);
        }
    }
    // A point at the record's start needs no piece in front of it.
    if (split && pt_dist_sq(pt, g.n->d.seg.from) > 1e-12 && !split_record(g, g.n, pt)) return give_up(g, lead, follow, dc);

    // The end records go back at their distances from the new end.
    struct Put {
        bool feed, lift;
        double d;
    } puts[2];
    int nput = 0;
    const bool put_feed = feed && feed_dist >= 1e-6;
    const bool put_lift = lifted && lift_dist >= 1e-6;
    if (put_feed && put_lift && !(std::fabs(feed_dist - lift_dist) > 0.0001)) {
        puts[nput++] = Put{true, true, feed_dist};
    } else if (put_feed && put_lift) {
        const Put f{true, false, feed_dist}, l{false, true, lift_dist};
        puts[nput++] = feed_dist <= lift_dist ? f : l;
        puts[nput++] = feed_dist <= lift_dist ? l : f;
    } else if (put_feed) {
        puts[nput++] = Put{true, false, feed_dist};
    } else if (put_lift) {
        puts[nput++] = Put{false, true, lift_dist};
    }
    for (int i = 0; i < nput; ++i) {
        const int r = place_end_records(g, puts[i].d, puts[i].feed, feed_value, puts[i].lift, lift_z);
        if (r < 0) {
            if (r == -1) message("發生重大錯誤,請即存檔離開系統");
            return give_up(g, lead, follow, dc);
        }
    }

    g.open_at(g.n);
    lead->d.seg.to = pt;
    if (follow->kind() == CT_RAPID) follow->d.seg.from = pt;
    draw_cut_range(lead, follow, CUT_DRAW_NORMAL, dc);
    return 1;
}
