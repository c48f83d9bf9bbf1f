#include "toolpath/cutedit.h"

#include <cmath>

#include "core/geom.h"
#include "core/messages.h"

namespace {

constexpr int STR_RAPID_NOT_DELETED = 4201;
constexpr int STR_PATH_NOT_DELETED = 4202;
constexpr uint32_t kRapid3d = 30;  // a 3-D rapid move: a break like the others

bool is_circle(const CUTNODE* n) {
    const uint32_t k = n->kind();
    return k == CT_CIRCLE || k == CT_CIRCLE_CW || k == CT_CIRCLE_CCW;
}
bool is_rapid(const CUTNODE* n) { return n && n->kind() == CT_RAPID; }
bool is_arc(const CUTNODE* n) { return n->kind() == CT_ARC_CW || n->kind() == CT_ARC_CCW; }

// Within tol in x and in y.
bool near_xy(DPT a, DPT b, double tol) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

// The nearest point of a line or an arc to p as a pick with an unlimited
// aperture finds it: the foot on the record, else its start; false for a
// record too short to measure.
bool nearest_on_record(const CUTNODE* n, DPT p, DPT* out) {
    const CutSeg& s = n->d.seg;
    if (n->kind() == CT_LINE) {
        if (pt_dist(s.from, s.to) <= GEOM_DEGEN_EPS) return false;
        DPT foot;
        if (foot_pt_line2(p, s.from, s.to, &foot) && on_seg(foot, s.from, s.to) != 0)
            *out = foot;
        else
            *out = s.from;
        return true;
    }
    const double r = pt_dist(s.from, s.c1);
    if (r < GEOM_DEGEN_EPS) return false;
    const double dc = pt_dist(p, s.c1);
    if (std::fabs(p.x - s.c1.x) + std::fabs(p.y - s.c1.y) <= GEOM_DEGEN_EPS) return false;
    const DPT proj{s.c1.x + (p.x - s.c1.x) * r / dc, s.c1.y + (p.y - s.c1.y) * r / dc};
    *out = on_arc(proj, static_cast<int>(n->kind()), s.from, s.to) != 0 ? proj : s.from;
    return true;
}

// The end search of the rotation: from last back towards first (first not
// visited) for a record of the wanted kind, summing the lengths between.
int find_end_record(CUTNODE* first, CUTNODE* last, uint32_t kind, double* value, double* dist, CUTNODE** rec) {
    if (!first || !last) return 0;
    if (!near_xy(cut_rec_from(first), cut_rec_to(last), 0.01)) return 0;
    double len = 0;
    CUTNODE* n = last;
    do {
        const uint32_t k = n->kind();
        if (is_cut_break(n)) return 0;
        if (!is_cut_motion(n)) {
            if (k == kind) {
                if (value) *value = n->d.value;
                if (dist) *dist = len;
                if (rec) *rec = n;
                return 1;
            }
        } else if (k == CT_LINE) {
            len += pt_dist(n->d.seg.from, n->d.seg.to);
        } else if (is_arc(n)) {
            len += arc_len(static_cast<int>(k), n->d.seg.from, n->d.seg.to, n->d.seg.c1);
        } else {
            return -1;
        }
        n = n->prev;
    } while (n && n != first && n != last);
    return 0;
}

}  // namespace

// --- record classes ---------------------------------------------------------------------

int is_cut_motion(const CUTNODE* n) {
    if (!n) return 0;
    switch (n->kind()) {
    case CT_LINE:
    case CT_ARC_CW:
    case CT_ARC_CCW:
    case CT_CIRCLE:
    case CT_BEZIER3:
    case CT_BEZIER4:
    case CT_CIRCLE_CW:
    case CT_CIRCLE_CCW:
    case CT_LINE3D: return 1;
    default: return 0;
    }
}

int is_cut_break(const CUTNODE* n) {
    if (!n) return 0;
    const uint32_t k = n->kind();
    return k == CT_RAPID || k == CT_RAPID_Z || k == kRapid3d ? 1 : 0;
}

int is_cut_geom(const CUTNODE* n) {
    if (!n) return 0;
    const uint32_t k = n->kind();
    return k <= CT_BEZIER4 || k == CT_CIRCLE_CW || k == CT_CIRCLE_CCW || k == CT_RAPID_Z || k == CT_FEED_Z ||
                   k == CT_LINE3D
               ? 1
               : 0;
}

DPT cut_rec_from(const CUTNODE* n) {
    if (!n) return DPT{0, 0};
    if (is_circle(n)) return n->d.circle.from;
    if (n->kind() == CT_DRILL) return n->d.drill.from;
    if (n->kind() == CT_LINE3D) return DPT{n->d.line3d.from.x, n->d.line3d.from.y};
    return n->d.seg.from;
}

DPT cut_rec_to(const CUTNODE* n) {
    if (!n) return DPT{0, 0};
    if (is_circle(n)) return n->d.circle.from;
    if (n->kind() == CT_DRILL) return n->d.drill.to;
    if (n->kind() == CT_LINE3D) return DPT{n->d.line3d.to.x, n->d.line3d.to.y};
    return n->d.seg.to;
}

// --- ranges --------------------------------------------------------------------------------

void mark_cut_range(CUTNODE* first, CUTNODE* last, int mark) {
    if (!first || !last) return;
    const uint32_t bit = static_cast<uint32_t>(mark) & 1u;
    first->type = (first->type & ~CUT_RANGE_START) | (bit ? CUT_RANGE_START : 0u);
    last->type = (last->type & ~CUT_RANGE_END) | (bit ? CUT_RANGE_END : 0u);
    const uint32_t member = (static_cast<uint32_t>(mark) & 3u) << 8;
    for (CUTNODE* n = first; n; n = n->next) {
        n->type = (n->type & ~CUT_RANGE_MEMBER_MASK) | member;
        if (n == last) break;
    }
}

int remove_marked_cut_nodes(CUTHEAD* list) {
    if (!list) return 0;
    int removed = 0;
    const int count = list->no;
    CUTNODE* n = list->first;
    for (int i = 0; n && i < count; ++i) {
        CUTNODE* next = n->next;
        if ((n->type & CUT_RANGE_MEMBER_MASK) == 0x100) {
            cut_delete(list, n);
            ++removed;
        }
        n = next;
    }
    return removed;
}

CUTNODE* last_path_opening(const CUTHEAD* list) {
    if (!list) return nullptr;
    for (CUTNODE* n = list->last; n; n = n->prev) {
        const uint32_t k = n->kind();
        if (k == CT_RAPID || k == CT_DRILL || is_circle(n)) return n;
    }
    return nullptr;
}

// --- deleting paths -------------------------------------------------------------------------

int cut_path_lead_rapid(CUTNODE** node) {
    if (!node || !*node) return 0;
    if (is_rapid(*node)) return 1;
    if (!is_cut_motion(*node)) return 0;
    for (CUTNODE* p = (*node)->prev; p; p = p->prev) {
        const uint32_t k = p->kind();
        if (k == CT_ORIGIN || k == 93) return 0;
        if (k == CT_RAPID) {
            *node = p;
            return 1;
        }
    }
    return 0;
}

int delete_cut_range(CUTNODE* a, int a_on_move, CUTNODE* b, int b_on_move, CUTNODE** first, CUTNODE** last) {
    if (!a || !b || !first || !last) return -1;
    if (cut_node_order(a, b) == -1) {
        CUTNODE* t = a;
        a = b;
        b = t;
        b_on_move = a_on_move;
    }
    CUTNODE* p = a;
    CUTNODE* q = b;
    if (p != q) {
        *first = p;
        if (is_drill_node(q) && b_on_move) {
            *last = q->prev;
        } else if (is_rapid(q)) {
            CUTNODE* m = q;
            while (m && is_rapid(m) && m != p) m = m->prev;
            *last = m;
        } else {
            *last = q;
        }
        return 0;
    }
    *first = *last = p;
    if (is_drill_node(p)) return 1;
    if (!is_rapid(p)) {
        error_id(STR_PATH_NOT_DELETED);
        return -1;
    }
    if (is_rapid(p->prev) || is_rapid(p->next)) return 1;
    error_id(STR_RAPID_NOT_DELETED);
    return -1;
}

// --- one path ----------------------------------------------------------------------------------

CUTNODE* prev_cut_geom(const CUTNODE* n) {
    for (CUTNODE* p = n ? n->prev : nullptr; p && p != n; p = p->prev)
        if (is_cut_geom(p)) return p;
    return nullptr;
}

CUTNODE* next_cut_geom(const CUTNODE* n) {
    for (CUTNODE* p = n ? n->next : nullptr; p && p != n; p = p->next)
        if (is_cut_geom(p)) return p;
    return nullptr;
}

CUTNODE* next_cut_break(const CUTNODE* n) {
    for (CUTNODE* p = n ? n->next : nullptr; p && p != n; p = p->next)
        if (p->kind() == CT_RAPID || p->kind() == CT_RAPID_Z) return p;
    return nullptr;
}

CUTNODE* cut_path_first(CUTNODE* node) {
    CUTNODE* p = node;
    while (p) {
        if (is_cut_break(p)) return nullptr;
        if (is_cut_motion(p) && !is_cut_motion(p->prev)) {
            // A break before any other cutting motion opens the path at p.
            CUTNODE* q = p->prev;
            while (q && q != node && !is_cut_break(q) && !is_cut_motion(q)) q = q->prev;
            if (!q || q == node) return nullptr;
            if (is_cut_break(q)) return p;
            p = q;
            continue;
        }
        p = p->prev;
        if (p == node) return nullptr;
    }
    return nullptr;
}

CUTNODE* cut_path_last(CUTNODE* node) {
    CUTNODE* p = node;
    while (p) {
        if (is_cut_break(p)) return nullptr;
        if (is_cut_motion(p) && !is_cut_motion(p->next)) {
            CUTNODE* q = p->next;
            while (q && q != node && !is_cut_break(q) && !is_cut_motion(q)) q = q->next;
            if (!q || q == node) return nullptr;
            if (is_cut_break(q)) return p;
            p = q;
            continue;
        }
        p = p->next;
        if (p == node) return nullptr;
    }
    return nullptr;
}

int check_closed_cut_path(const CUTHEAD* list, CUTNODE* node) {
    if (!list || !node) return 0;
    CUTNODE* first = cut_path_first(node);
    CUTNODE* last = cut_path_last(node);
    if (!first || !last) return 0;
    const CUTNODE* plunge = prev_cut_geom(first);
    const CUTNODE* lift = next_cut_geom(last);
    if (!plunge || plunge->kind() != CT_FEED_Z || !lift || lift->kind() != CT_RAPID_Z) return 0;
    if (first == last && is_circle(first)) return 1;
    return near_xy(cut_rec_from(first), cut_rec_to(last), 0.0001 + 1e-12) ? 1 : -1;
}

int node_in_cut_range(const CUTNODE* node, const CUTNODE* first, const CUTNODE* last) {
    if (!node) return 0;
    bool last_ok = last == nullptr;
    for (const CUTNODE* p = node; p && !last_ok; p = p->next)
        if (p == last) last_ok = true;
    if (!last_ok) return 0;
    for (const CUTNODE* p = node; p; p = p->prev)
        if (p == first) return 1;
    return 0;
}

CUTNODE* cut_entry_point(CUTNODE* first, CUTNODE* last, CUTNODE* node, DPT cursor, int choice, DPT* out) {
    if (!node || !out) return nullptr;
    const uint32_t k = node->kind();
    if (first == node && last == node && is_circle(node)) {
        const CutCircle& c = node->d.circle;
        DPT u;
        if (!unit_vec(cursor.x - c.centre.x, cursor.y - c.centre.y, &u)) u = DPT{1, 0};
        *out = DPT{c.centre.x + u.x * c.drawn_radius, c.centre.y + u.y * c.drawn_radius};
        return node;
    }
    if (k != CT_LINE && k != CT_ARC_CW && k != CT_ARC_CCW && k != CT_BEZIER3 && k != CT_BEZIER4) return nullptr;
    const bool curve = k == CT_BEZIER3 || k == CT_BEZIER4;
    const CutSeg& s = node->d.seg;
    if (choice == ENTRY_MIDDLE) {
        if (curve) return nullptr;
        if (k == CT_LINE) {
            mid_pt(s.from, s.to, out, nullptr);
            return node;
        }
        DPT m;
        if (!arc_mid_pt(static_cast<int>(k), s.from, s.to, s.c1, &m, nullptr)) return nullptr;
        *out = m;
        return node;
    }
    if (choice == ENTRY_NEAREST) {
        if (curve) return nullptr;
        return nearest_on_record(node, cursor, out) ? node : nullptr;
    }
    if (choice != ENTRY_END) return nullptr;
    bool at_start;
    if (k == CT_ARC_CW || k == CT_ARC_CCW) {
        at_start = first == node && last == node;
        if (!at_start) {
            const int t = static_cast<int>(k);
            at_start = arc_sweep(t, s.from, cursor, s.c1) <= arc_sweep(t, cursor, s.to, s.c1);
        }
    } else {
        at_start = pt_dist_sq(cursor, s.from) <= pt_dist_sq(cursor, s.to);
    }
    if (at_start) {
        *out = s.from;
        return node;
    }
    // The next cutting motion of the closed path, its last followed by its first.
    CUTNODE* m = node;
    for (;;) {
        m = m == last ? first : m->next;
        if (!m || m == node) return nullptr;
        if (is_cut_motion(m)) break;
    }
    *out = cut_rec_from(m);
    return m;
}

// --- rotation helpers ------------------------------------------------------------------------

int cut_nodes_continue(const CUTNODE* a, const CUTNODE* b) {
    if (!a || !b || a->kind() != b->kind()) return 0;
    if (a->kind() == CT_LINE) {
        const DPT da{a->d.seg.to.x - a->d.seg.from.x, a->d.seg.to.y - a->d.seg.from.y};
        const DPT db{b->d.seg.to.x - b->d.seg.from.x, b->d.seg.to.y - b->d.seg.from.y};
        double t = vec_turn_angle(da, db);
        if (t > GEOM_PI) t -= 2 * GEOM_PI;
        return std::fabs(t) < 0.01 ? 1 : 0;
    }
    if (is_arc(a)) {
        const DPT c = a->d.seg.c1;
        if (!near_xy(c, b->d.seg.c1, 0.01)) return 0;
        return std::fabs(pt_dist(a->d.seg.from, c) - pt_dist(b->d.seg.from, c)) <= 0.01 ? 1 : 0;
    }
    return 0;
}

int find_end_feed_record(CUTNODE* first, CUTNODE* last, double* value, double* dist, CUTNODE** rec) {
    return find_end_record(first, last, CT_FEED, value, dist, rec);
}

int find_end_lift_record(CUTNODE* first, CUTNODE* last, double* value, double* dist, CUTNODE** rec) {
    return find_end_record(first, last, CT_FEED_Z, value, dist, rec);
}
