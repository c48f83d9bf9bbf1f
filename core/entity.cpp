// Entity records and lists of the drawing model: the globals, the list and
// polyline operations, raw copies, constructors and freeing.
#include "core/entity.h"

#include <cmath>
#include <cstring>

#include "core/even_scale.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "platform/reset.h"

// Builds, links, edits and frees the shape records of the drawing model, and holds its lists and
// current attributes. Constructors take a zero-filled record, stamp it with the current
// attributes, fill in the geometry and append it to a list if one is given. The polyline calls sit
// on the same list operations and also keep the polyline's own start and end points in step with
// its segments. Freeing runs the other way: owned parts first, then the hook, then the record. A
// list may be open or closed into a ring, so walks are bounded by a node count, not just by a null
// link.
EHEAD draw_list = {0, nullptr, nullptr};
EHEAD block_list = {0, nullptr, nullptr};
int cur_layer = 0;
int cur_color = 255;  // by layer
int cur_ltype = 0;
int16_t cur_fill = -1;
uint32_t group_serial = 1;

namespace {

// Types without a record of their own: the links, serial and id only.
constexpr int kHeadOnly = static_cast<int>(offsetof(ENODE, type));
constexpr int kSeg = static_cast<int>(sizeof(SNODE));

}  // namespace

// Bytes that a raw copy moves for each type code, so the entries must stay in code order and match
// the record structs. A kHeadOnly copy stops just before the type field and leaves the target's
// type, attributes and flags as they were.
const int entity_size_table[ET_MAX_CODE + 1] = {
    kHeadOnly,                          // 0
    kSeg,                               // 1 line
    kSeg,                               // 2 clockwise arc
    kSeg,                               // 3 counter-clockwise arc
    static_cast<int>(sizeof(CNODE)),    // 4 circle
    kSeg,                               // 5 point
    kSeg,                               // 6 three-point curve
    kSeg,                               // 7 four-point curve
    kHeadOnly,                          // 8
    static_cast<int>(sizeof(PNODE)),    // 9 polyline
    static_cast<int>(sizeof(INSERT)),   // 10 instance
    static_cast<int>(sizeof(DIMENSION)),// 11 dimension
    kHeadOnly, kHeadOnly, kHeadOnly, kHeadOnly,  // 12-15
    static_cast<int>(sizeof(BLOCK)),    // 16 definition
    kHeadOnly, kHeadOnly, kHeadOnly, kHeadOnly, kHeadOnly,  // 17-21
};

namespace {

EnodeFreeHook free_hook = nullptr;

// The hook runs while the record is still readable. Whatever the record owns must already have
// been freed, since only the record itself goes here.
void free_record(ENODE* e) {
    if (free_hook) free_hook(e);
    zfree(e);
}

// False for an empty list. A single node forms a ring when both its links point to itself.
bool is_ring(const EHEAD* h) {
    return h->first && h->last && h->first->prev == h->last && h->last->next == h->first;
}

// The list operations work on open lists; a list that is closed into a ring
// is opened for the operation and closed again afterwards, so it stays a
// valid ring.
class RingGuard {
public:
    // The ring state is taken once, before the operation changes any link, because the test would
    // no longer hold halfway through.
    explicit RingGuard(EHEAD* h) : h_(h), ring_(is_ring(h)) {
        if (ring_) ehead_open_ring(h_);
    }
    // Runs after the operation has set first, last and the count, so the ring is closed around the
    // new end nodes.
    ~RingGuard() {
        if (ring_) ehead_close_ring(h_);
    }
    RingGuard(const RingGuard&) = delete;
    RingGuard& operator=(const RingGuard&) = delete;

private:
    EHEAD* h_;
    bool ring_;
};

// Declared ahead because it and free_parts call each other: a polyline, dimension or definition
// holds a list whose nodes may have parts of their own.
void free_list_nodes(EHEAD* h, bool release_defs);

// Frees what an entity owns, not the record itself.  release_defs is false
// while all definitions are being freed together, when an instance must not
// touch the definition list any more.
void free_parts(ENODE* e, bool release_defs) {
    switch (e->type) {
    case ET_PLINE:
        free_list_nodes(&as_pline(e)->segs, release_defs);
        break;
    case ET_INSERT:
        if (release_defs) release_block(as_insert(e)->block);
        // Cleared so that the free hook, which sees the record next, finds no pointer to a
        // definition that may be gone.
        as_insert(e)->block = nullptr;
        break;
    case ET_DIMENSION: {
        DIMENSION* d = as_dim(e);
        free_list_nodes(&d->parts, release_defs);
        zfree(d->text);
        d->text = nullptr;
        break;
    }
    case ET_BLOCK:
        free_list_nodes(&as_block(e)->members, release_defs);
        break;
    default:
        break;
    }
}

void free_list_nodes(EHEAD* h, bool release_defs) {
    // Detach the chain first: freeing a part may reach the definition list,
    // and the list is consistent (empty) whatever happens below.
    ENODE* n = h->first;
    // The count ends the walk. In a ring the last node leads back to the first, which has been
    // freed by then, so waiting for null would read freed memory.
    int count = h->no;
    ehead_init(h);
    for (int i = 0; n && i < count; ++i) {
        // Read before the node is freed, as its links go with it.
        ENODE* next = n->next;
        free_parts(n, release_defs);
        free_record(n);
        n = next;
    }
}

// The attributes are kept in one byte each, so the current values must lie in 0..255; 256 would be
// stored as 0.
void stamp_attrs(ENODE* e, uint8_t type) {
    e->type = type;
    e->layer = static_cast<uint8_t>(cur_layer);
    e->color = static_cast<uint8_t>(cur_color);
    e->ltype = static_cast<uint8_t>(cur_ltype);
    e->width = static_cast<float>(width_table.GetCurrent());
}

template <class T>
T* make(uint8_t type) {
    // Zero-filled, so links, flags, reference counts and any geometry a constructor does not set
    // start at zero or null.
    T* r = zalloc_rec<T>();
    if (!r) return nullptr;
    stamp_attrs(r, type);
    return r;
}

template <class T>
T* link(EHEAD* h, T* r) {
    // Without a list the record is still returned, unlinked, and the caller then owns it.
    if (r && h) ehead_append(h, r);
    return r;
}

bool is_pline(const PNODE* p) { return p && p->type == ET_PLINE; }

}  // namespace

// There is one hook at a time; a second call replaces the first.
void set_enode_free_hook(EnodeFreeHook fn) { free_hook = fn; }

// ---------------------------------------------------------------------------
// List operations.

ENODE* ent_link(ENODE* a, ENODE* b) {
    // Either side may be null, in which case only the other one's link is set.
    if (a) a->next = b;
    if (b) b->prev = a;
    return a;
}

EHEAD* ehead_init(EHEAD* h) {
    if (!h) return h;
    h->no = 0;
    h->first = nullptr;
    h->last = nullptr;
    return h;
}

// Takes n as it is and overwrites its links, so n must not be in another list. Returns 1, or -1
// when an argument is null.
int ehead_append(EHEAD* h, ENODE* n) {
    if (!h || !n) return -1;
    RingGuard ring(h);
    n->next = nullptr;
    if (!h->first) {
        n->prev = nullptr;
        h->first = n;
        // An empty list restarts its count here, so a stale number in the header does not carry
        // over.
        h->no = 0;
    } else {
        ent_link(h->last, n);
    }
    h->last = n;
    ++h->no;
    return 1;
}

int ehead_prepend(EHEAD* h, ENODE* n) {
    if (!h || !n) return -1;
    RingGuard ring(h);
    n->prev = nullptr;
    if (!h->first) {
        n->next = nullptr;
        h->last = n;
        h->no = 0;
    } else {
        ent_link(n, h->first);
    }
    h->first = n;
    ++h->no;
    return 1;
}

// A null before means append, unlike pline_insert_seg, where it means prepend. That before belongs
// to h is not checked.
int ehead_insert_before(EHEAD* h, ENODE* before, ENODE* n) {
    if (!h || !n) return -1;
    if (!h->first || !before) return ehead_append(h, n);
    if (before == h->first) return ehead_prepend(h, n);
    RingGuard ring(h);
    // Before is not the first node here, so its prev is a real neighbour. That link must be used
    // before the next line overwrites it.
    ent_link(before->prev, n);
    ent_link(n, before);
    ++h->no;
    return 1;
}

// Moves all nodes of src to the end of dst without copying them, and leaves src empty. Returns
// src, or null when an argument is missing.
EHEAD* ehead_splice(EHEAD* dst, EHEAD* src) {
    if (!dst || !src) return nullptr;
    if (dst == src || !src->first) return src;
    {
        RingGuard ring(dst);
        // If src stayed a ring, its last node would still lead back to its own first node, in the
        // middle of the joined list.
        ehead_open_ring(src);
        if (!dst->first) {
            *dst = *src;
        } else {
            ent_link(dst->last, src->first);
            dst->last = src->last;
            dst->no += src->no;
        }
    }
    ehead_init(src);
    return src;
}

// Returns 0 when done and -1 when refused. Membership is checked only for a list of one node; in a
// longer list n must really belong to h. The record itself is not freed.
int ehead_unlink(EHEAD* h, ENODE* n) {
    if (!h || !n) return -1;
    if (h->no <= 1 || h->first == h->last) {
        // A list of one node or none is simply emptied; a node that is not
        // its member leaves it alone.
        if (h->first && h->first != n) return -1;
        ehead_init(h);
    } else {
        RingGuard ring(h);
        if (n == h->first) {
            h->first = n->next;
            h->first->prev = nullptr;
        } else if (n == h->last) {
            h->last = n->prev;
            h->last->next = nullptr;
        } else {
            ent_link(n->prev, n->next);
        }
        --h->no;
    }
    // Done after the ring has been closed again, when n is no longer part of it, so this cannot
    // break the list.
    n->prev = nullptr;
    n->next = nullptr;
    return 0;
}

// Frees the record but not its parts; a polyline's segments, for example, have to be freed
// beforehand, as new_rect does.
void ehead_delete(EHEAD* h, ENODE* n) {
    if (ehead_unlink(h, n) == 0) free_record(n);
}

int ehead_free(EHEAD* h) {
    if (!h) return 1;
    // Definitions are freed together, whatever their counts.
    if (h == &block_list) return block_list_free(h);
    free_list_nodes(h, true);
    return 0;
}

int ehead_free_list(EHEAD* h) { return ehead_free(h); }

// Returns 2 when the ring was closed and 0 when there was nothing to close.
int ehead_close_ring(EHEAD* h) {
    if (!h || !h->first || !h->last || h->no <= 0) return 0;
    h->last->next = h->first;
    h->first->prev = h->last;
    return 2;
}

void ehead_open_ring(EHEAD* h) {
    if (!h) return;
    if (h->first) h->first->prev = nullptr;
    if (h->last) h->last->next = nullptr;
}

int block_list_free(EHEAD* h) {
    if (!h) return 1;
    // Instances inside the definitions do not release anything: every
    // definition of the list goes anyway.
    free_list_nodes(h, false);
    return 0;
}

// The counterpart of ehead_delete: it frees the parts too but does not unlink, so neighbours in a
// list would be left pointing at freed memory.
void free_enode(ENODE* e) {
    if (!e) return;
    free_parts(e, true);
    free_record(e);
}

// ---------------------------------------------------------------------------
// Polyline operations.

void pline_init(PNODE* p) {
    if (!p) return;
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    stamp_attrs(p, ET_PLINE);
    p->fill = -1;  // an empty working polyline is not filled
}

int pline_add_seg(PNODE* p, ENODE* s) {
    if (!p || !s) return 0;
    // Must be read before the append, which raises the count.
    bool was_empty = p->segs.no == 0;
    int r = ehead_append(&p->segs, s);
    if (was_empty) p->sp = as_seg(s)->sp;
    p->ep = as_seg(s)->ep;
    return r;
}

// The polyline's start always moves to the new segment's start; its end changes only if there were
// no segments before.
int pline_prepend_seg(PNODE* p, ENODE* s) {
    if (!p || !s) return 0;
    bool was_empty = p->segs.no == 0;
    int r = ehead_prepend(&p->segs, s);
    p->sp = as_seg(s)->sp;
    if (was_empty) p->ep = as_seg(s)->ep;
    return r;
}

// A null before puts s at the front.
int pline_insert_seg(PNODE* p, ENODE* before, ENODE* s) {
    if (!p || !s) return 0;
    if (!before || p->segs.no == 0) return pline_prepend_seg(p, s);
    if (before == p->segs.first) p->sp = as_seg(s)->sp;
    // The following segment is made to start where s ends. With a segment from (4,0) to (9,0),
    // inserting one from (4,0) to (6,2) before it makes it run from (6,2) to (9,0). The polyline's
    // end stays, as s never becomes the last segment.
    as_seg(before)->sp = as_seg(s)->ep;
    return ehead_insert_before(&p->segs, before, s);
}

// Adjusts the polyline's ends from s before unlinking it. Removing a middle segment changes
// neither the ends nor the neighbouring segments' points.
int pline_remove_seg(PNODE* p, ENODE* s) {
    if (!p || !s) return -1;
    if (p->segs.no <= 1) {
        // With its only segment gone the polyline is empty, which is recorded as end equal to
        // start.
        p->ep = p->sp;
    } else if (s == p->segs.first) {
        p->sp = as_seg(s)->ep;
    } else if (s == p->segs.last) {
        p->ep = as_seg(s)->sp;
    }
    return ehead_unlink(&p->segs, s);
}

int pline_delete_seg(PNODE* p, ENODE* s) {
    int r = pline_remove_seg(p, s);
    if (r == 0) free_record(s);
    return r;
}

int pline_free_segs(PNODE* p) {
    if (!is_pline(p)) return 1;
    free_list_nodes(&p->segs, true);
    return 0;
}

int pline_join(PNODE* a, PNODE* b) {
    if (!a || !b || a == b) return 0;
    if (b->segs.no > 0) {
        if (a->segs.no == 0) {
            // The copied header now points to b's segments, so for a moment both polylines refer
            // to the same chain. The pline_init below ends that by making b forget it without
            // freeing anything.
            ent_assign(a, b);  // a keeps its links, id and serial
        } else {
            // The gap between the two polylines is not bridged: b's first segment keeps its own
            // start point.
            a->ep = b->ep;
            ehead_splice(&a->segs, &b->segs);
            pline_update_closed(a);
        }
    }
    // b is emptied; it keeps its place in whatever list it is linked into.
    ENODE* prev = b->prev;
    ENODE* next = b->next;
    // Also gives b the current attributes and clears its id, serial and flags; only the two links
    // are put back.
    pline_init(b);
    b->prev = prev;
    b->next = next;
    return 1;
}

// n counts from 0; null is returned when it is out of range.
ENODE* pline_nth_seg(PNODE* p, int n) {
    if (!is_pline(p) || n < 0 || n >= p->segs.no) return nullptr;
    ENODE* s = p->segs.first;
    for (int i = 0; s && i < n; ++i) s = s->next;
    return s;
}

ENODE* pline_prev_seg(PNODE* p, ENODE* s) {
    // The first segment is tested explicitly because in a ring its prev is the last segment, not
    // null.
    if (!is_pline(p) || !s || s == p->segs.first) return nullptr;
    return s->prev;
}

// Takes the start from the end of the preceding segment, not from the segment's own sp. In a ring
// the first segment still gets the polyline's start.
void seg_start_pt(const PNODE* p, const ENODE* s, DPT* out) {
    if (!p || !s || !out) return;
    if (s == p->segs.first || !s->prev)
        *out = p->sp;
    else
        *out = as_seg(s->prev)->ep;
}

// Only the two Bezier types count as curves; arcs do not.
int pline_has_curves(const PNODE* p) {
    if (!p) return 0;
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next)
        if (s->type == ET_BEZIER3 || s->type == ET_BEZIER4) return 1;
    return 0;
}

int pline_is_ring(const PNODE* p) {
    if (!p || !p->segs.first || !p->segs.last) return 0;
    return p->segs.first->prev && p->segs.last->next ? 1 : 0;
}

int pline_close_ring(PNODE* p) { return p ? ehead_close_ring(&p->segs) : 0; }

void pline_open_ring(PNODE* p) {
    if (p) ehead_open_ring(&p->segs);
}

// Returns the earlier state, so a caller can open the ring for a walk and pass the result back to
// restore it. Values of on other than 0 and 1 change nothing; a null polyline gives -1.
int pline_set_ring(PNODE* p, int on) {
    if (!p) return -1;
    int was = pline_is_ring(p);
    if (on == 1)
        pline_close_ring(p);
    else if (on == 0)
        pline_open_ring(p);
    return was;
}

int pline_update_closed(PNODE* p) {
    if (!p || p->segs.no == 0) return 0;
    double dx = p->ep.x - p->sp.x, dy = p->ep.y - p->sp.y;
    // Compares the squared distance, so the ends may lie up to 0.0001 apart. A gap of 0.00005
    // gives 2.5e-9 and counts as closed; 0.001 gives 1e-6 and does not.
    if (dx * dx + dy * dy <= 1e-8) {
        p->flags |= EF_CLOSED;
        return 1;
    }
    p->flags &= ~EF_CLOSED;
    return 0;
}

// ---------------------------------------------------------------------------
// Raw copies.

void ent_copy_raw(ENODE* dst, const ENODE* src) {
    if (!dst || !src || src->type > ET_MAX_CODE) return;
    std::memcpy(static_cast<void*>(dst), src, entity_size_table[src->type]);
}

// As ent_copy_raw, but dst keeps its place in its list, its id and its serial. Whatever dst owned
// is overwritten, not freed. Returns 1 on success, also when both are the same record.
int ent_assign(ENODE* dst, const ENODE* src) {
    if (!dst || !src || src->type > ET_MAX_CODE) return 0;
    if (dst == src) return 1;
    ENODE* prev = dst->prev;
    ENODE* next = dst->next;
    int id = dst->id;
    int serial = dst->serial;
    std::memcpy(static_cast<void*>(dst), src, entity_size_table[src->type]);
    dst->prev = prev;
    dst->next = next;
    dst->id = id;
    dst->serial = serial;
    return 1;
}

// Keeps only the links of dst; its members header is replaced by that of src, so both then share
// one chain of nodes.
void block_assign(BLOCK* dst, const BLOCK* src) {
    if (!dst || !src || dst == src) return;
    ENODE* prev = dst->prev;
    ENODE* next = dst->next;
    *dst = *src;
    dst->prev = prev;
    dst->next = next;
}

// ---------------------------------------------------------------------------
// Constructors.

SNODE* new_point(EHEAD* h, DPT p) {
    SNODE* s = make<SNODE>(ET_POINT);
    if (!s) return nullptr;
    s->sp = p;
    return link(h, s);
}

SNODE* new_line(EHEAD* h, DPT sp, DPT ep) {
    SNODE* s = make<SNODE>(ET_LINE);
    if (!s) return nullptr;
    s->sp = sp;
    s->ep = ep;
    return link(h, s);
}

// The type is stored unchecked; new_bezier3 relies on this to build its curve here.
SNODE* new_arc(EHEAD* h, int type, DPT sp, DPT ep, DPT cp) {
    SNODE* s = make<SNODE>(static_cast<uint8_t>(type));
    if (!s) return nullptr;
    s->sp = sp;
    s->ep = ep;
    s->cp = cp;
    return link(h, s);
}

CNODE* new_circle(EHEAD* h, DPT cp, double rad) {
    CNODE* c = make<CNODE>(ET_CIRCLE);
    if (!c) return nullptr;
    c->cp = cp;
    c->rad = rad;
    c->fill = cur_fill;
    return link(h, c);
}

// A quadratic curve keeps its ends and its control point where an arc keeps
// its ends and centre.
SNODE* new_bezier3(EHEAD* h, DPT sp, DPT ep, DPT cp) { return new_arc(h, ET_BEZIER3, sp, ep, cp); }

SNODE* new_bezier4(EHEAD* h, DPT sp, DPT ep, DPT cp, DPT cp2) {
    SNODE* s = make<SNODE>(ET_BEZIER4);
    if (!s) return nullptr;
    s->sp = sp;
    s->ep = ep;
    s->cp = cp;
    s->cp2 = cp2;
    return link(h, s);
}

// No segment is created, even when sp and ep differ. The first segment added starts at sp and then
// sets ep.
PNODE* new_pline(EHEAD* h, DPT sp, DPT ep) {
    PNODE* p = make<PNODE>(ET_PLINE);
    if (!p) return nullptr;
    p->sp = sp;
    p->ep = ep;
    p->fill = cur_fill;
    return link(h, p);
}

PNODE* new_pline_at(EHEAD* h, DPT p) { return new_pline(h, p, p); }

PNODE* new_rect(EHEAD* h, DPT c1, DPT c2) {
    PNODE* p = new_pline(h, c1, c1);
    if (!p) return nullptr;
    // The path starts at c1 and returns to it. With c1 = (5,1) and c2 = (2,4) the lines end at
    // (2,1), (2,4), (5,4) and (5,1), and the box below becomes 2, 1, 5, 4.
    const DPT corners[4] = {{c2.x, c1.y}, c2, {c1.x, c2.y}, c1};
    for (const DPT& c : corners) {
        if (!CREAT_SET_PLINE(p, c)) {
            // Segments go first, because neither way of freeing p below frees them.
            pline_free_segs(p);
            if (h)
                ehead_delete(h, p);
            else
                free_record(p);
            return nullptr;
        }
    }
    p->box[0] = static_cast<float>(std::fmin(c1.x, c2.x));
    p->box[1] = static_cast<float>(std::fmin(c1.y, c2.y));
    p->box[2] = static_cast<float>(std::fmax(c1.x, c2.x));
    p->box[3] = static_cast<float>(std::fmax(c1.y, c2.y));
    // Can be set without pline_update_closed, as the last corner is exactly the start point.
    p->flags |= EF_CLOSED;
    return p;
}

// The instance has no definition yet: its block is null until the caller sets it.
INSERT* alloc_insert() {
    INSERT* r = make<INSERT>(ET_INSERT);
    if (r) r->fill = cur_fill;
    return r;
}

INSERT* new_insert(EHEAD* h, double x, double y, double xscale, double yscale, double slant, double angle) {
    INSERT* r = alloc_insert();
    if (!r) return nullptr;
    r->x = x;
    r->y = y;
    r->xscale = static_cast<float>(xscale);
    r->yscale = static_cast<float>(yscale);
    r->slant = static_cast<float>(slant);
    r->angle = static_cast<float>(angle);
    // The same bit means closed on a polyline, so it has to be read together with the type.
    if (std::fabs(slant) > 1e-8 || scales_uneven(xscale, yscale))
        r->flags |= EF_DISTORTED;
    else
        r->flags &= ~EF_DISTORTED;
    return link(h, r);
}

BLOCK* new_block(EHEAD* h) {
    BLOCK* b = make<BLOCK>(ET_BLOCK);
    if (!b) return nullptr;
    // Undoes the current width that make stamped on the record.
    b->width = 0;
    return link(h, b);
}

BLOCK* new_block_from_list(EHEAD* list) {
    if (!list) return nullptr;
    BLOCK* b = new_block(&block_list);
    if (!b) return nullptr;
    b->flags |= BLOCK_FLAG_GROUP;
    // Copies the header only. The nodes now belong to the definition, but list still points at
    // them, and freeing both would free them twice.
    b->members = *list;
    b->refs = 1;
    return b;
}

SNODE* new_point_xy(EHEAD* h, double x, double y) { return new_point(h, DPT{x, y}); }

SNODE* new_line_xy(EHEAD* h, double x1, double y1, double x2, double y2) {
    return new_line(h, DPT{x1, y1}, DPT{x2, y2});
}

SNODE* new_arc_xy(EHEAD* h, int type, double sx, double sy, double ex, double ey, double cx, double cy) {
    return new_arc(h, type, DPT{sx, sy}, DPT{ex, ey}, DPT{cx, cy});
}

CNODE* new_circle_xy(EHEAD* h, double cx, double cy, double rad) { return new_circle(h, DPT{cx, cy}, rad); }

SNODE* new_bezier3_xy(EHEAD* h, double sx, double sy, double ex, double ey, double cx, double cy) {
    return new_bezier3(h, DPT{sx, sy}, DPT{ex, ey}, DPT{cx, cy});
}

SNODE* new_bezier4_xy(EHEAD* h, double sx, double sy, double ex, double ey, double c1x, double c1y, double c2x,
                      double c2y) {
    return new_bezier4(h, DPT{sx, sy}, DPT{ex, ey}, DPT{c1x, c1y}, DPT{c2x, c2y});
}

PNODE* new_pline_xy(EHEAD* h, double sx, double sy, double ex, double ey) {
    return new_pline(h, DPT{sx, sy}, DPT{ex, ey});
}

PNODE* new_rect_xy(EHEAD* h, double x1, double y1, double x2, double y2) {
    return new_rect(h, DPT{x1, y1}, DPT{x2, y2});
}

// ---------------------------------------------------------------------------
// Segments appended from the current end of a polyline.

namespace {

// An empty polyline may carry an ep that differs from sp, so the next segment has to start at sp.
DPT pline_end(const PNODE* p) { return p->segs.no > 0 ? p->ep : p->sp; }

// When the allocation failed the polyline stays unchanged and null is passed on.
SNODE* add_or_drop(PNODE* p, SNODE* s) {
    if (s) pline_add_seg(p, s);
    return s;
}

}  // namespace

SNODE* CREAT_SET_PLINE(PNODE* p, DPT end) {
    if (!p) {
        error_box(load_str(2980));  // a polyline without vertices
        return nullptr;
    }
    // Built without a list because pline_add_seg does the linking and moves the polyline's end
    // along with it.
    return add_or_drop(p, new_line(nullptr, pline_end(p), end));
}

SNODE* CREAT_SET_PARC(PNODE* p, int type, DPT end, DPT centre) {
    if (!p) return nullptr;
    return add_or_drop(p, new_arc(nullptr, type, pline_end(p), end, centre));
}

SNODE* CREAT_SET_PBEZ3(PNODE* p, DPT end, DPT control) {
    if (!p) return nullptr;
    return add_or_drop(p, new_bezier3(nullptr, pline_end(p), end, control));
}

SNODE* CREAT_SET_PBEZ4(PNODE* p, DPT end, DPT c1, DPT c2) {
    if (!p) return nullptr;
    return add_or_drop(p, new_bezier4(nullptr, pline_end(p), end, c1, c2));
}

SNODE* CREAT_SET_PLINE_XY(PNODE* p, double x, double y) { return CREAT_SET_PLINE(p, DPT{x, y}); }

SNODE* CREAT_SET_PARC_XY(PNODE* p, int type, double ex, double ey, double cx, double cy) {
    return CREAT_SET_PARC(p, type, DPT{ex, ey}, DPT{cx, cy});
}

SNODE* CREAT_SET_PBEZ3_XY(PNODE* p, double ex, double ey, double cx, double cy) {
    return CREAT_SET_PBEZ3(p, DPT{ex, ey}, DPT{cx, cy});
}

SNODE* CREAT_SET_PBEZ4_XY(PNODE* p, double ex, double ey, double c1x, double c1y, double c2x, double c2y) {
    return CREAT_SET_PBEZ4(p, DPT{ex, ey}, DPT{c1x, c1y}, DPT{c2x, c2y});
}

// ---------------------------------------------------------------------------
// Globals.

void entity_reset_globals() {
    // The drawing goes first: its instances release their definitions, which must still exist at
    // that point.
    ehead_free(&draw_list);
    block_list_free(&block_list);
    cur_layer = 0;
    cur_color = 255;
    cur_ltype = 0;
    cur_fill = -1;
    // Comes last so that it starts from an empty definition list and the default attributes.
    init_block_list();
}

// A static initializer, so the reset function is registered without an explicit call.
static const bool registered_ = register_reset(&entity_reset_globals);
