// Allocation, constructors, polyline appenders, copies and release of the
// import records.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/even_scale.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "plugins/importkit/import_kit.h"

namespace {

// Creates, copies, edits and frees the import records. Constructors go through alloc_rec, which
// takes a unit of the read's budget and then allocates; finish links the record into a list when
// one is given, otherwise the caller owns it. Polyline appenders make a segment without a list and
// hang it on the polyline's own. import_free_node releases a record by its kind and recurses into
// owned lists. The budget counters and the fit target are shared globals, so import_budget_reset
// has to come before a read and set_fit_target before fit_segment_cb.
int g_fail_after = 0;  // tests: allocations left before one fails (0: off)
// Records made by the read that runs, against the import's entity budget.
long long g_made = 0;
long long g_budget = IMPORT_ENTITY_BUDGET;
IMPORT_PLINE* g_fit_target = nullptr;

// With the counter at 3, two allocations pass and the third fails; the counter is then 0, which
// switches the test off again, so arming it gives a single failure.
bool fail_now() {
    if (g_fail_after <= 0) return false;
    return --g_fail_after == 0;
}

void report_out_of_memory() {
    platform_beep(440, 150);
    MsgBoxRequest r;
    r.title = utf8_to_big5("錯誤");
    r.text = utf8_to_big5("記憶體不足");
    r.icon = MB_ICON_ERROR;
    r.modal_task = true;
    show_msg_box(r);
}

// The budget is taken before the memory, so a refused record returns null without a message, and a
// failed allocation still uses up its unit. The zeroed block gives null links and empty lists, so
// constructors need not set them.
template <class T>
T* alloc_rec(int kind, bool report) {
    if (!import_budget_take()) return nullptr;
    void* p = report ? import_alloc(sizeof(T)) : import_alloc_quiet(sizeof(T));
    auto* n = static_cast<T*>(p);
    if (n) {
        n->kind = static_cast<uint8_t>(kind);
        stamp_attribs(n);
    }
    return n;
}

IMPORT_NODE* finish(IMPORT_EHEAD* h, IMPORT_NODE* n) {
    if (n && h) ehead_append(h, n);
    return n;
}

double dist(IPT a, IPT b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

void* import_alloc_quiet(size_t size) {
    if (fail_now()) return nullptr;
    return std::calloc(1, size ? size : 1);
}

void* import_alloc(size_t size) {
    void* p = import_alloc_quiet(size);
    if (!p) report_out_of_memory();
    return p;
}

void import_release(void* p) { std::free(p); }

void import_fail_alloc_after(int n) { g_fail_after = n < 0 ? 0 : n; }

// With a budget of 3, three calls succeed and leave the count at 3; the fourth sets it to 4 and
// fails. That step past the budget is what makes import_budget_spent true, so a read that uses
// exactly its budget still passes.
bool import_budget_take() {
    if (g_made >= g_budget) {
        g_made = g_budget + 1;  // spent: stays so until the next read
        return false;
    }
    ++g_made;
    return true;
}

bool import_budget_spent() { return g_made > g_budget; }

long long import_budget_limit() { return g_budget; }

void import_budget_exceed() { g_made = g_budget + 1; }

void import_budget_reset(long long budget) {
    g_made = 0;
    g_budget = budget;
}

// Covers the struct alone, not the strings or lists it points to. A result of 0 tells
// node_copy_body that the kind has no record to copy.
size_t import_record_size(int kind) {
    switch (kind) {
    case IK_LINE: return sizeof(IMPORT_LINE);
    case IK_ARC_CW:
    case IK_ARC_CCW: return sizeof(IMPORT_ARC);
    case IK_CIRCLE: return sizeof(IMPORT_CIRCLE);
    case IK_POINT: return sizeof(IMPORT_POINT);
    case IK_BEZIER3: return sizeof(IMPORT_BEZIER3);
    case IK_BEZIER4: return sizeof(IMPORT_BEZIER4);
    case IK_ELLIPSE: return sizeof(IMPORT_ELLIPSE);
    case IK_PLINE: return sizeof(IMPORT_PLINE);
    case IK_INSERT: return sizeof(IMPORT_INSERT);
    case IK_RESERVED: return sizeof(IMPORT_RESERVED);
    case IK_TEXT: return sizeof(IMPORT_TEXT);
    case IK_MTEXT: return sizeof(IMPORT_MTEXT);
    case IK_BLOCK: return sizeof(IMPORT_BLOCK);
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Constructors.

IMPORT_POINT* import_new_point(IMPORT_EHEAD* h, IPT p) {
    auto* n = alloc_rec<IMPORT_POINT>(IK_POINT, true);
    if (n) n->pt = p;
    return static_cast<IMPORT_POINT*>(finish(h, n));
}

IMPORT_LINE* import_new_line(IMPORT_EHEAD* h, IPT sp, IPT ep) {
    auto* n = alloc_rec<IMPORT_LINE>(IK_LINE, true);
    if (n) {
        n->sp = sp;
        n->ep = ep;
    }
    return static_cast<IMPORT_LINE*>(finish(h, n));
}

IMPORT_ARC* import_new_arc(IMPORT_EHEAD* h, int kind, IPT sp, IPT ep, IPT cp) {
    auto* n = alloc_rec<IMPORT_ARC>(kind, true);
    if (n) {
        n->sp = sp;
        n->ep = ep;
        n->cp = cp;
    }
    return static_cast<IMPORT_ARC*>(finish(h, n));
}

IMPORT_CIRCLE* import_new_circle(IMPORT_EHEAD* h, IPT cp, double rad) {
    auto* n = alloc_rec<IMPORT_CIRCLE>(IK_CIRCLE, true);
    if (n) {
        n->cp = cp;
        n->rad = rad;
        n->fill = get_cur_fill();
    }
    return static_cast<IMPORT_CIRCLE*>(finish(h, n));
}

IMPORT_ELLIPSE* import_new_ellipse(IMPORT_EHEAD* h, IPT cp, IPT major, double ratio, double start, double end) {
    auto* n = alloc_rec<IMPORT_ELLIPSE>(IK_ELLIPSE, true);
    if (n) {
        n->cp = cp;
        n->major = major;
        n->ratio = ratio;
        n->start = start;
        n->end = end;
        n->fill = get_cur_fill();
    }
    return static_cast<IMPORT_ELLIPSE*>(finish(h, n));
}

// Raises a quadratic curve to the cubic of the same shape: each cubic control lies two thirds of
// the way from its end point to the control q. With p0 (0,0), p2 (6,0) and q (3,3), c1 comes out
// at (2,2) and c2 at (4,2), up to rounding.
void bezier3_to_bezier4(IPT p0, IPT p2, IPT q, IPT* c1, IPT* c2) {
    const double k = 0.6666666666666666;
    c1->x = p0.x + k * (q.x - p0.x);
    c1->y = p0.y + k * (q.y - p0.y);
    c2->x = p2.x + k * (q.x - p2.x);
    c2->y = p2.y + k * (q.y - p2.y);
}

// The import option decides the kind of record made, so the result is a plain IMPORT_NODE; check
// its kind before casting it. Either way one unit of the budget is used.
IMPORT_NODE* import_new_bezier3(IMPORT_EHEAD* h, IPT p0, IPT p2, IPT q) {
    if (import_option(IMPORT_OPT_KEEP_QUADRATIC)) {
        auto* n = alloc_rec<IMPORT_BEZIER3>(IK_BEZIER3, true);
        if (n) {
            n->sp = p0;
            n->ep = p2;
            n->cp = q;
        }
        return finish(h, n);
    }
    IPT c1, c2;
    bezier3_to_bezier4(p0, p2, q, &c1, &c2);
    return import_new_bezier4(h, p0, p2, c1, c2);
}

IMPORT_BEZIER4* import_new_bezier4(IMPORT_EHEAD* h, IPT sp, IPT ep, IPT c1, IPT c2) {
    auto* n = alloc_rec<IMPORT_BEZIER4>(IK_BEZIER4, true);
    if (n) {
        n->sp = sp;
        n->ep = ep;
        n->c1 = c1;
        n->c2 = c2;
    }
    return static_cast<IMPORT_BEZIER4*>(finish(h, n));
}

IMPORT_PLINE* import_new_pline(IMPORT_EHEAD* h, IPT sp, IPT ep) {
    auto* n = alloc_rec<IMPORT_PLINE>(IK_PLINE, true);
    if (n) {
        n->sp = sp;
        n->ep = ep;
        n->fill = get_cur_fill();
    }
    return static_cast<IMPORT_PLINE*>(finish(h, n));
}

IMPORT_PLINE* import_new_pline_at(IMPORT_EHEAD* h, IPT p) { return import_new_pline(h, p, p); }

IMPORT_PLINE* import_new_rect(IMPORT_EHEAD* h, IPT a, IPT b) {
    // Built outside h, so a side that cannot be made leaves h untouched and the partial polyline
    // is freed with the sides it already has.
    IMPORT_PLINE* p = import_new_pline(nullptr, a, a);
    if (!p) return nullptr;
    // From a (0,0) and b (4,2) the sides run to (4,0), (4,2), (0,2) and back to (0,0). The last
    // ends on a itself, so INF_CLOSED can be set below without measuring the gap.
    if (!pline_add_line(p, IPT{b.x, a.y}) || !pline_add_line(p, b) || !pline_add_line(p, IPT{a.x, b.y}) ||
        !pline_add_line(p, a)) {
        import_free_node(p);
        return nullptr;
    }
    p->box[0] = static_cast<float>(std::fmin(a.x, b.x));
    p->box[1] = static_cast<float>(std::fmin(a.y, b.y));
    p->box[2] = static_cast<float>(std::fmax(a.x, b.x));
    p->box[3] = static_cast<float>(std::fmax(a.y, b.y));
    p->flags |= INF_CLOSED;
    return static_cast<IMPORT_PLINE*>(finish(h, p));
}

IMPORT_INSERT* import_new_insert(IMPORT_EHEAD* h, double x, double y, double xscale, double yscale, double rot) {
    // Allocated quietly, as the text and block records below are: when memory runs out the caller
    // gets null and no message box, unlike with the geometry constructors.
    auto* n = alloc_rec<IMPORT_INSERT>(IK_INSERT, false);
    if (!n) return nullptr;
    n->pt = IPT{x, y};
    n->xscale = xscale;
    n->yscale = yscale;
    n->rot = rot;
    n->cols = 1;
    n->rows = 1;
    if (scales_uneven(xscale, yscale))
        n->flags |= INF_UNEVEN_SCALE;
    else
        n->flags &= ~INF_UNEVEN_SCALE;
    return static_cast<IMPORT_INSERT*>(finish(h, n));
}

IMPORT_TEXT* import_new_text(IMPORT_EHEAD* h, double height, double wfactor, IPT align1, double rot, double oblique) {
    auto* n = alloc_rec<IMPORT_TEXT>(IK_TEXT, false);
    if (!n) return nullptr;
    n->height = height;
    n->wfactor = wfactor;
    n->oblique = oblique;
    n->rot = rot;
    n->align1 = align1;
    n->align2 = align1;
    n->tflags = 256;
    return static_cast<IMPORT_TEXT*>(finish(h, n));
}

IMPORT_MTEXT* import_new_mtext(IMPORT_EHEAD* h, const char16_t* contents, double height, IPT pt, double rot,
                               double refwidth) {
    auto* n = alloc_rec<IMPORT_MTEXT>(IK_MTEXT, false);
    if (!n) return nullptr;
    if (contents && *contents) {
        n->contents.w = istr_dup(contents);
        if (!n->contents.w) {
            import_release(n);
            return nullptr;
        }
    }
    n->height = height;
    n->pt = pt;
    n->rot = rot;
    n->refwidth = refwidth;
    n->linespacing = 1.0;
    n->attach = 1;
    n->direction = 1;
    n->lsstyle = 1;
    n->wfactor = 1.0;
    n->oblique = 0.0;
    return static_cast<IMPORT_MTEXT*>(finish(h, n));
}

IMPORT_BLOCK* import_new_block(IMPORT_EHEAD* h) {
    auto* n = alloc_rec<IMPORT_BLOCK>(IK_BLOCK, false);
    if (!n) return nullptr;
    n->width = 0;
    n->flags = 0;
    return static_cast<IMPORT_BLOCK*>(finish(h, n));
}

IMPORT_POINT* import_new_point_xy(IMPORT_EHEAD* h, double x, double y) { return import_new_point(h, IPT{x, y}); }
IMPORT_LINE* import_new_line_xy(IMPORT_EHEAD* h, double x1, double y1, double x2, double y2) {
    return import_new_line(h, IPT{x1, y1}, IPT{x2, y2});
}
IMPORT_ARC* import_new_arc_xy(IMPORT_EHEAD* h, int kind, double sx, double sy, double ex, double ey, double cx,
                              double cy) {
    return import_new_arc(h, kind, IPT{sx, sy}, IPT{ex, ey}, IPT{cx, cy});
}
IMPORT_CIRCLE* import_new_circle_xy(IMPORT_EHEAD* h, double cx, double cy, double rad) {
    return import_new_circle(h, IPT{cx, cy}, rad);
}
IMPORT_NODE* import_new_bezier3_xy(IMPORT_EHEAD* h, double x0, double y0, double x2, double y2, double qx, double qy) {
    return import_new_bezier3(h, IPT{x0, y0}, IPT{x2, y2}, IPT{qx, qy});
}
IMPORT_BEZIER4* import_new_bezier4_xy(IMPORT_EHEAD* h, double sx, double sy, double ex, double ey, double c1x,
                                      double c1y, double c2x, double c2y) {
    return import_new_bezier4(h, IPT{sx, sy}, IPT{ex, ey}, IPT{c1x, c1y}, IPT{c2x, c2y});
}
IMPORT_PLINE* import_new_pline_xy(IMPORT_EHEAD* h, double sx, double sy, double ex, double ey) {
    return import_new_pline(h, IPT{sx, sy}, IPT{ex, ey});
}
IMPORT_PLINE* import_new_rect_xy(IMPORT_EHEAD* h, double x1, double y1, double x2, double y2) {
    return import_new_rect(h, IPT{x1, y1}, IPT{x2, y2});
}

// ---------------------------------------------------------------------------
// Polylines.

namespace {

// While there are no segments only sp counts: import_new_pline may have been given a different ep,
// and the first segment must still start at sp.
IPT pline_cur_end(const IMPORT_PLINE* p) { return p->segs.no > 0 ? p->ep : p->sp; }

IPT seg_start(const IMPORT_NODE* s) {
    switch (s->kind) {
    case IK_LINE: return static_cast<const IMPORT_LINE*>(s)->sp;
    case IK_ARC_CW:
    case IK_ARC_CCW: return static_cast<const IMPORT_ARC*>(s)->sp;
    case IK_BEZIER3: return static_cast<const IMPORT_BEZIER3*>(s)->sp;
    case IK_BEZIER4: return static_cast<const IMPORT_BEZIER4*>(s)->sp;
    default: return IPT{0, 0};
    }
}

IPT seg_end(const IMPORT_NODE* s) {
    switch (s->kind) {
    case IK_LINE: return static_cast<const IMPORT_LINE*>(s)->ep;
    case IK_ARC_CW:
    case IK_ARC_CCW: return static_cast<const IMPORT_ARC*>(s)->ep;
    case IK_BEZIER3: return static_cast<const IMPORT_BEZIER3*>(s)->ep;
    case IK_BEZIER4: return static_cast<const IMPORT_BEZIER4*>(s)->ep;
    default: return IPT{0, 0};
    }
}

IMPORT_NODE* add_made(IMPORT_PLINE* p, IMPORT_NODE* seg) {
    if (!seg) return nullptr;
    pline_append_segment(p, seg);
    return seg;
}

}  // namespace

// Hands seg over to the polyline, which frees it from then on. The first segment also sets sp, so
// the count has to be read before ehead_append raises it. A later segment's start is not compared
// with the old end; the caller keeps the chain joined.
int pline_append_segment(IMPORT_PLINE* p, IMPORT_NODE* seg) {
    if (!p || !seg) return -1;
    if (p->segs.no == 0) p->sp = seg_start(seg);
    p->ep = seg_end(seg);
    return ehead_append(&p->segs, seg);
}

IMPORT_NODE* pline_add_line(IMPORT_PLINE* p, IPT to) {
    if (!p) return nullptr;
    return add_made(p, import_new_line(nullptr, pline_cur_end(p), to));
}

IMPORT_NODE* pline_add_arc(IMPORT_PLINE* p, int kind, IPT to, IPT centre) {
    if (!p) return nullptr;
    return add_made(p, import_new_arc(nullptr, kind, pline_cur_end(p), to, centre));
}

IMPORT_NODE* pline_add_bezier3(IMPORT_PLINE* p, IPT to, IPT control) {
    if (!p) return nullptr;
    return add_made(p, import_new_bezier3(nullptr, pline_cur_end(p), to, control));
}

IMPORT_NODE* pline_add_bezier4(IMPORT_PLINE* p, IPT to, IPT c1, IPT c2) {
    if (!p) return nullptr;
    return add_made(p, import_new_bezier4(nullptr, pline_cur_end(p), to, c1, c2));
}

// For (0,0)-(4,0)-(4,2), removing the first segment makes sp (4,0) and removing the last makes ep
// (4,0); taking one from the middle leaves both ends as they are. The segment is unlinked, not
// freed, so the caller owns it afterwards.
int pline_remove_segment(IMPORT_PLINE* p, IMPORT_NODE* seg) {
    if (!p || !seg) return -1;
    if (p->segs.no > 1) {
        if (seg == p->segs.first)
            p->sp = seg_end(seg);
        else if (seg == p->segs.last)
            p->ep = seg_start(seg);
    } else {
        p->ep = p->sp;
    }
    ehead_unlink(&p->segs, seg);
    return 0;
}

// Wipes the whole record, with its links and segment list, and frees nothing. Release or move the
// segments first, and save prev and next if the polyline stays in a list, as pline_join does.
void pline_reset(IMPORT_PLINE* p) {
    if (!p) return;
    std::memset(static_cast<void*>(p), 0, sizeof(IMPORT_PLINE));
    p->kind = IK_PLINE;
    stamp_attribs(p);
}

// Moves the segments of source to the end of target and leaves source as an empty polyline. No
// segment is added to bridge a gap between the two.
int pline_join(IMPORT_PLINE* target, IMPORT_PLINE* source) {
    if (!target || !source) return -1;
    if (source->segs.no > 0) {
        if (target->segs.no > 0) {
            target->ep = source->ep;
            ehead_splice(&target->segs, &source->segs);
            pline_update_closed(target);
        } else {
            // An empty target takes over the whole body of source, attributes and fill included,
            // but must keep its own links or its list would break.
            IMPORT_NODE* prev = target->prev;
            IMPORT_NODE* next = target->next;
            std::memcpy(static_cast<void*>(target), source, sizeof(IMPORT_PLINE));
            target->prev = prev;
            target->next = next;
            // After the copy both heads point at the same segments. Without this,
            // pline_free_segments below would free those that target now owns.
            ehead_init(&source->segs);
        }
    }
    // The source keeps its place in its list; its segments moved over.
    IMPORT_NODE* prev = source->prev;
    IMPORT_NODE* next = source->next;
    pline_free_segments(source);
    pline_reset(source);
    source->prev = prev;
    source->next = next;
    return 0;
}

int pline_free_segments(IMPORT_NODE* n) {
    if (!n || n->kind != IK_PLINE) return 1;
    auto* p = static_cast<IMPORT_PLINE*>(n);
    IMPORT_NODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i) {
        IMPORT_NODE* next = s->next;
        import_free_node(s);
        s = next;
    }
    ehead_init(&p->segs);
    return 0;
}

int pline_update_closed(IMPORT_PLINE* p) {
    if (!p || p->segs.no == 0) return 0;
    // The gap is a plain distance. With a gap of 1e-6 the polyline stays open here, whereas
    // small_update_closed compares the squared distance with the same 1e-8 and would call it
    // closed.
    if (dist(p->sp, p->ep) <= 1e-8) {
        p->flags |= INF_CLOSED;
        return 1;
    }
    p->flags &= ~INF_CLOSED;
    return 0;
}

// A shallow copy: kind, attributes and pointers all come over, so both records then refer to the
// same strings and lists, and just one of them may release them. The target's block has to be at
// least as large as a record of the source's kind.
void node_copy_body(IMPORT_NODE* target, const IMPORT_NODE* source) {
    if (!target || !source || source->kind > IK_BLOCK) return;
    size_t size = import_record_size(source->kind);
    if (!size) return;
    IMPORT_NODE* prev = target->prev;
    IMPORT_NODE* next = target->next;
    std::memcpy(static_cast<void*>(target), source, size);
    target->prev = prev;
    target->next = next;
}

// Kept in a global because fit_segment_cb receives only a kind and points. The polyline is not
// owned; pass null before it is freed, and the callback then returns 0.
void set_fit_target(IMPORT_PLINE* p) { g_fit_target = p; }

// Kind 3 brings four points: start, two controls and end. Another kind adds no segment but still
// returns 1. Once the polyline has segments, pts[0] serves the angle test alone, as the new
// segment starts at the polyline's current end.
int fit_segment_cb(int kind, const IPT* pts) {
    IMPORT_PLINE* p = g_fit_target;
    if (!p) return 0;
    if (p->segs.no == 0) p->sp = p->ep = pts[0];
    if (kind == 3) {
        double a1 = std::atan2(pts[1].y - pts[0].y, pts[1].x - pts[0].x);
        double a2 = std::atan2(pts[3].y - pts[2].y, pts[3].x - pts[2].x);
        double d = std::fabs(a2 - a1);
        // atan2 jumps at the half turn, so directions 3.14 and -3.14 differ by 6.28 though they
        // nearly agree; the wrap gives about 0.003.
        if (d > M_PI) d = 2 * M_PI - d;
        // The limit is half a degree in radians. Below it the directions at the two ends count as
        // equal and a straight line replaces the curve.
        if (d >= 0.00872664625997165)
            pline_add_bezier4(p, pts[3], pts[1], pts[2]);
        else
            pline_add_line(p, pts[3]);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Copies.

void import_copy_attribs(IMPORT_NODE* target, const IMPORT_NODE* source) {
    if (!target || !source) return;
    target->layer = source->layer;
    target->colour = source->colour;
    target->ltype = source->ltype;
    target->width = source->width;
}

void import_copy_attribs_flags(IMPORT_NODE* target, const IMPORT_NODE* source) {
    import_copy_attribs(target, source);
    if (target && source) target->flags = source->flags;
}

void import_set_layer_colour(IMPORT_NODE* n, int layer, int colour) {
    if (!n || n->kind < 1 || n->kind > IK_BLOCK) return;
    n->layer = layer;
    // Keeps the low eight bits: a colour of 256 is stored as 0.
    n->colour = static_cast<uint8_t>(colour);
}

// Copies a record with its strings and segments and links it into h last, so a failed copy does
// not show up there. IK_INSERT, IK_RESERVED and IK_BLOCK give null, just as a failure does.
IMPORT_NODE* import_copy_node(IMPORT_EHEAD* h, const IMPORT_NODE* n) {
    if (!n) return nullptr;
    switch (n->kind) {
    case IK_LINE:
    case IK_ARC_CW:
    case IK_ARC_CCW:
    case IK_CIRCLE:
    case IK_POINT:
    case IK_BEZIER3:
    case IK_BEZIER4:
    case IK_ELLIPSE: {
        size_t size = import_record_size(n->kind);
        if (!import_budget_take()) return nullptr;
        auto* c = static_cast<IMPORT_NODE*>(import_alloc(size));
        if (!c) return nullptr;
        std::memcpy(static_cast<void*>(c), n, size);
        c->prev = c->next = nullptr;
        return finish(h, c);
    }
    case IK_PLINE: {
        const auto* s = static_cast<const IMPORT_PLINE*>(n);
        IMPORT_PLINE* c = import_new_pline_at(nullptr, s->sp);
        if (!c) return nullptr;
        import_copy_attribs_flags(c, s);
        std::memcpy(c->box, s->box, sizeof c->box);
        c->fill = s->fill;
        const IMPORT_NODE* g = s->segs.first;
        // Rebuilt through the appenders, so each segment starts where the copy ends, not at its
        // stored start, and takes its own budget unit: a polyline of five segments uses six. An
        // IK_BEZIER3 segment turns cubic when IMPORT_OPT_KEEP_QUADRATIC is off.
        for (int i = 0; g && i < s->segs.no; ++i, g = g->next) {
            IMPORT_NODE* made = nullptr;
            switch (g->kind) {
            case IK_LINE: made = pline_add_line(c, static_cast<const IMPORT_LINE*>(g)->ep); break;
            case IK_ARC_CW:
            case IK_ARC_CCW: {
                const auto* a = static_cast<const IMPORT_ARC*>(g);
                made = pline_add_arc(c, g->kind, a->ep, a->cp);
                break;
            }
            case IK_BEZIER3: {
                const auto* q = static_cast<const IMPORT_BEZIER3*>(g);
                made = pline_add_bezier3(c, q->ep, q->cp);
                break;
            }
            case IK_BEZIER4: {
                const auto* b = static_cast<const IMPORT_BEZIER4*>(g);
                made = pline_add_bezier4(c, b->ep, b->c1, b->c2);
                // The appender makes a fresh segment, so these marks have to be carried over by
                // hand; its other flag bits stay as made.
                if (made) made->flags = (made->flags & ~INF_CUBIC_MARKS) | (g->flags & INF_CUBIC_MARKS);
                break;
            }
            default:
                continue;
            }
            if (!made) {
                import_free_node(c);
                return nullptr;
            }
        }
        return finish(h, c);
    }
    case IK_TEXT: {
        const auto* s = static_cast<const IMPORT_TEXT*>(n);
        if (!import_budget_take()) return nullptr;
        auto* c = static_cast<IMPORT_TEXT*>(import_alloc_quiet(sizeof(IMPORT_TEXT)));
        if (!c) return nullptr;
        std::memcpy(static_cast<void*>(c), s, sizeof(IMPORT_TEXT));
        c->prev = c->next = nullptr;
        // The pointers copied from the source are cleared first. If a later step fails,
        // import_free_node(c) would otherwise free strings the source still uses.
        c->chars = nullptr;
        c->style.w = c->font.w = nullptr;
        bool ok = true;
        if (s->chars && s->count > 0) {
            // One extra char16_t, left zero by the allocation, ends the text: a count of 3 takes 8
            // bytes, of which 6 are copied.
            c->chars = static_cast<char16_t*>(import_alloc_quiet((static_cast<size_t>(s->count) + 1) * 2));
            if (c->chars)
                std::memcpy(c->chars, s->chars, static_cast<size_t>(s->count) * 2);
            else
                ok = false;
        }
        if (s->style.w && !(c->style.w = istr_dup(s->style.w))) ok = false;
        if (s->font.w && !(c->font.w = istr_dup(s->font.w))) ok = false;
        if (!ok) {
            import_free_node(c);
            return nullptr;
        }
        c->tflags = s->tflags & (0x7 | 0x100 | 0x200);
        return finish(h, c);
    }
    case IK_MTEXT: {
        const auto* s = static_cast<const IMPORT_MTEXT*>(n);
        if (!import_budget_take()) return nullptr;
        auto* c = static_cast<IMPORT_MTEXT*>(import_alloc_quiet(sizeof(IMPORT_MTEXT)));
        if (!c) return nullptr;
        std::memcpy(static_cast<void*>(c), s, sizeof(IMPORT_MTEXT));
        c->prev = c->next = nullptr;
        c->contents.w = c->style.w = nullptr;
        c->mirrored = 0;
        std::memset(c->zero, 0, sizeof c->zero);
        bool ok = true;
        if (s->contents.w && !(c->contents.w = istr_dup(s->contents.w))) ok = false;
        if (s->style.w && !(c->style.w = istr_dup(s->style.w))) ok = false;
        if (!ok) {
            import_free_node(c);
            return nullptr;
        }
        return finish(h, c);
    }
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Release.

void import_free_node(IMPORT_NODE* n) {
    // Frees what the record owns by its kind, then the record. It does not unlink n, so take it
    // out of its list first, as ehead_delete does, or drop the whole list, as import_free_list
    // does.
    if (!n) return;
    switch (n->kind) {
    case IK_PLINE:
        pline_free_segments(n);
        break;
    case IK_INSERT:
        istr_free(&static_cast<IMPORT_INSERT*>(n)->name);
        break;
    case IK_RESERVED: {
        auto* r = static_cast<IMPORT_RESERVED*>(n);
        import_free_list(&r->list);
        istr_free(&r->name);
        break;
    }
    case IK_TEXT: {
        auto* t = static_cast<IMPORT_TEXT*>(n);
        import_release(t->chars);
        t->chars = nullptr;
        istr_free(&t->style);
        istr_free(&t->font);
        break;
    }
    case IK_MTEXT: {
        auto* m = static_cast<IMPORT_MTEXT*>(n);
        istr_free(&m->contents);
        istr_free(&m->style);
        break;
    }
    case IK_BLOCK: {
        auto* b = static_cast<IMPORT_BLOCK*>(n);
        import_free_list(&b->members);
        istr_free(&b->name);
        break;
    }
    default:
        // Kinds 1-8 own nothing; a record of an unknown kind is freed bare.
        break;
    }
    import_release(n);
}

// Frees the nodes but not the head, which may sit inside another record, as a block's members do.
// The walk stops at a null link or at the count, whichever comes first, and the head is left
// empty, ready for use again.
int import_free_list(IMPORT_EHEAD* h) {
    if (!h) return 1;
    IMPORT_NODE* n = h->first;
    for (int i = 0; n && i < h->no; ++i) {
        IMPORT_NODE* next = n->next;
        import_free_node(n);
        n = next;
    }
    ehead_init(h);
    return 0;
}
