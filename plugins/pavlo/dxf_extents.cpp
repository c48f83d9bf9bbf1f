// Extents of the imported entities, for files whose header gives none, and
// the box of every polyline, from one walk over the entity list.
#include "plugins/pavlo/dxf_extents.h"

#include <cmath>

#include "core/curve_box.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/pavlo/dxf_mtext.h"
#include "plugins/pavlo/dxf_reader.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

struct Acc {
    double x0, y0, x1, y1;
};

Acc g_acc{1e30, 1e30, -1e30, -1e30};
// The ring of saved accumulators that lets a polyline take its own box in
// the middle of the walk.
Acc g_ring[4];
int g_ring_top = 0;   // slot of the newest save
int g_ring_count = 0;

IPT apply(const DxfXform& m, IPT p) { return IPT{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f}; }

DxfXform compose(const DxfXform& outer, const DxfXform& inner) {
    DxfXform r;
    r.a = outer.a * inner.a + outer.c * inner.b;
    r.b = outer.b * inner.a + outer.d * inner.b;
    r.c = outer.a * inner.c + outer.c * inner.d;
    r.d = outer.b * inner.c + outer.d * inner.d;
    r.e = outer.a * inner.e + outer.c * inner.f + outer.e;
    r.f = outer.b * inner.e + outer.d * inner.f + outer.f;
    return r;
}

const DxfXform kIdentity{1, 0, 0, 1, 0, 0};

void push() {
    g_ring_top = (g_ring_top + 1) % 4;
    g_ring[g_ring_top] = g_acc;
    if (g_ring_count < 4) ++g_ring_count;
}

void pop_merge() {
    if (g_ring_count == 0) return;
    const Acc& a = g_ring[g_ring_top];
    g_ring_top = (g_ring_top + 3) % 4;
    --g_ring_count;
    g_acc.x0 = std::fmin(g_acc.x0, a.x0);
    g_acc.y0 = std::fmin(g_acc.y0, a.y0);
    g_acc.x1 = std::fmax(g_acc.x1, a.x1);
    g_acc.y1 = std::fmax(g_acc.y1, a.y1);
}

void add_pt(IPT p) { dxf_ext_add_xy(p.x, p.y); }

// The points of the curve c + cos t u + sin t v (the image of a circle or
// an ellipse under an affine map: itself an ellipse) where x or y is
// extreme, for t from t0 round by sweep (0 to a whole turn).  x' is
// -u.x sin t + v.x cos t, zero at t = atan2(v.x, u.x) and half a turn on,
// and y likewise: four angles, worked out in closed form whatever the
// curve's size, each added where the sweep passes it.  The ends of the
// sweep are the caller's.
void add_turn_extremes(IPT c, IPT u, IPT v, double t0, double sweep) {
    const double base[2] = {std::atan2(v.x, u.x), std::atan2(v.y, u.y)};
    for (const double b : base) {
        for (const double t : {b, b + kTwoPi / 2}) {
            double d = std::fmod(t - t0, kTwoPi);
            if (d < 0) d += kTwoPi;
            if (d > sweep) continue;
            const double a = t0 + d;
            add_pt(IPT{c.x + u.x * std::cos(a) + v.x * std::sin(a), c.y + u.y * std::cos(a) + v.y * std::sin(a)});
        }
    }
}

// Ends of an arc and the quadrant extremes its sweep passes.
void add_arc(int kind, IPT s, IPT e, IPT c) {
    add_pt(s);
    add_pt(e);
    double r = std::hypot(s.x - c.x, s.y - c.y);
    if (r < 1e-12) return;
    double a0 = std::atan2(s.y - c.y, s.x - c.x);
    double a1 = std::atan2(e.y - c.y, e.x - c.x);
    if (kind == IK_ARC_CW) std::swap(a0, a1);
    // Counter-clockwise from a0 to a1.
    while (a1 <= a0) a1 += kTwoPi;
    for (int q = -4; q <= 8; ++q) {
        double t = q * (kTwoPi / 4);
        if (t > a0 && t < a1) dxf_ext_add_xy(c.x + r * std::cos(t), c.y + r * std::sin(t));
    }
}

// A four-point curve by its exact box: its ends and the points where a
// coordinate turns (points at steps along it fell short of an extreme
// between two steps).  An affine map takes the curve to the curve of the
// mapped control points.
void add_bezier4(const DxfXform* m, IPT p0, IPT c1, IPT c2, IPT p3) {
    if (m) {
        p0 = apply(*m, p0);
        c1 = apply(*m, c1);
        c2 = apply(*m, c2);
        p3 = apply(*m, p3);
    }
    add_pt(p0);
    add_pt(p3);
    const double x[4] = {p0.x, c1.x, c2.x, p3.x}, y[4] = {p0.y, c1.y, c2.y, p3.y};
    double px[4], py[4];
    for (int k = cubic_turn_points(x, y, px, py); k-- > 0;) dxf_ext_add_xy(px[k], py[k]);
}

// A three-point curve (start, end, control) as the four-point curve it is.
void add_bezier3(const DxfXform* m, IPT p0, IPT p2, IPT q) {
    const IPT c1{p0.x + 2.0 / 3 * (q.x - p0.x), p0.y + 2.0 / 3 * (q.y - p0.y)};
    const IPT c2{p2.x + 2.0 / 3 * (q.x - p2.x), p2.y + 2.0 / 3 * (q.y - p2.y)};
    add_bezier4(m, p0, c1, c2, p2);
}

// A layer the program will hide: off or frozen, unless locked (a locked
// layer is shown, whatever else it is), as the import makes its layers.
bool layer_hidden(int layer) {
    if (layer == -1) layer = get_cur_layer();
    const IMPORT_LAYER* r = layer_at(layer);
    if (!r || (r->state & IMPORT_LAYER_LOCKED)) return false;
    return !(r->state & IMPORT_LAYER_ON) || (r->state & IMPORT_LAYER_FROZEN);
}

const IMPORT_BLOCK* find_block(const IMPORT_STR& name) {
    IMPORT_EHEAD* h = import_block_head();
    IMPORT_NODE* n = h->first;
    for (int i = 0; n && i < h->no; ++i, n = n->next) {
        auto* b = static_cast<const IMPORT_BLOCK*>(n);
        if (istr_equal(b->name.w, name.w)) return b;
    }
    return nullptr;
}

void kind_extents(const IMPORT_NODE* n);
void ellipse_extents_xform(const IMPORT_ELLIPSE* el, const DxfXform* m);

int g_depth = 0;  // nesting of block references being walked

void insert_extents(const IMPORT_INSERT* in, const DxfXform* outer) {
    const IMPORT_BLOCK* b = find_block(in->name);
    if (!b || g_depth >= 16) return;
    DxfXform m = make_place_xform(in->pt, in->xscale, in->yscale, 0, in->rot);
    // Members are placed relative to the block's base point.
    m.e -= m.a * b->base.x + m.c * b->base.y;
    m.f -= m.b * b->base.x + m.d * b->base.y;
    // A reference with rows and columns places copies moved by its column
    // and row spacings, turned with it and not scaled: the copies' boxes
    // reach furthest at the four corners of the grid, which are measured.
    const int cols = in->cols > 1 && in->colsp != 0 && std::isfinite(in->colsp) ? in->cols : 1;
    const int rows = in->rows > 1 && in->rowsp != 0 && std::isfinite(in->rowsp) ? in->rows : 1;
    const double cr = std::cos(in->rot), sr = std::sin(in->rot);
    ++g_depth;
    for (const int i : {0, rows - 1}) {
        for (const int j : {0, cols - 1}) {
            const double u = j * in->colsp, v = i * in->rowsp;
            DxfXform c = m;
            c.e += cr * u - sr * v;
            c.f += sr * u + cr * v;
            if (outer) c = compose(*outer, c);
            const IMPORT_NODE* g = b->members.first;
            for (int k = 0; g && k < b->members.no; ++k, g = g->next)
                if (!layer_hidden(g->layer) && !dxf_placed_under(g, c, kDxfResolution)) node_extents_xform(g, c);
            if (cols == 1) break;
        }
        if (rows == 1) break;
    }
    --g_depth;
}

void kind_extents(const IMPORT_NODE* n) {
    switch (n->kind) {
    case IK_LINE: {
        auto* l = static_cast<const IMPORT_LINE*>(n);
        add_pt(l->sp);
        add_pt(l->ep);
        break;
    }
    case IK_ARC_CW:
    case IK_ARC_CCW: {
        auto* a = static_cast<const IMPORT_ARC*>(n);
        add_arc(n->kind, a->sp, a->ep, a->cp);
        break;
    }
    case IK_CIRCLE: {
        auto* c = static_cast<const IMPORT_CIRCLE*>(n);
        dxf_ext_add_xy(c->cp.x - c->rad, c->cp.y - c->rad);
        dxf_ext_add_xy(c->cp.x + c->rad, c->cp.y + c->rad);
        break;
    }
    case IK_POINT: add_pt(static_cast<const IMPORT_POINT*>(n)->pt); break;
    case IK_ELLIPSE: ellipse_extents_xform(static_cast<const IMPORT_ELLIPSE*>(n), nullptr); break;
    case IK_BEZIER3: {
        auto* q = static_cast<const IMPORT_BEZIER3*>(n);
        add_bezier3(nullptr, q->sp, q->ep, q->cp);
        break;
    }
    case IK_BEZIER4: {
        auto* c = static_cast<const IMPORT_BEZIER4*>(n);
        add_bezier4(nullptr, c->sp, c->c1, c->c2, c->ep);
        break;
    }
    case IK_PLINE: {
        auto* p = static_cast<const IMPORT_PLINE*>(n);
        add_pt(p->sp);
        const IMPORT_NODE* g = p->segs.first;
        for (int i = 0; g && i < p->segs.no; ++i, g = g->next) kind_extents(g);
        break;
    }
    default:
        break;
    }
}

}  // namespace

void dxf_ext_reset() { g_acc = Acc{1e30, 1e30, -1e30, -1e30}; }

bool dxf_placed_under(const IMPORT_NODE* n, const DxfXform& m, double size) {
    // Texts and references are measured by what they hold; a point has no
    // size to measure and stays.
    if (n->kind == IK_INSERT || n->kind == IK_TEXT || n->kind == IK_MTEXT || n->kind == IK_POINT) return false;
    const Acc keep = g_acc;
    dxf_ext_reset();
    node_extents_xform(n, m);
    const Acc own = g_acc;
    g_acc = keep;
    return own.x0 <= own.x1 && own.x1 - own.x0 < size && own.y1 - own.y0 < size;
}

void dxf_ext_add_xy(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    g_acc.x0 = std::fmin(g_acc.x0, x);
    g_acc.y0 = std::fmin(g_acc.y0, y);
    g_acc.x1 = std::fmax(g_acc.x1, x);
    g_acc.y1 = std::fmax(g_acc.y1, y);
}

void dxf_ext_get(double e[4]) {
    e[0] = g_acc.x0;
    e[1] = g_acc.y0;
    e[2] = g_acc.x1;
    e[3] = g_acc.y1;
}

DxfXform make_place_xform(IPT at, double sx, double sy, double slant, double rot) {
    // Scale, slant along x, then rotation, then the move.
    double cr = std::cos(rot), sr = std::sin(rot), t = std::tan(slant);
    DxfXform m;
    m.a = sx * cr;
    m.b = sx * sr;
    m.c = sy * (t * cr - sr);
    m.d = sy * (t * sr + cr);
    m.e = at.x;
    m.f = at.y;
    return m;
}

void arc_extents_xform(int kind, IPT s, IPT e, IPT o, const DxfXform& m) {
    double r = std::hypot(s.x - o.x, s.y - o.y);
    if (r < 1e-8 || (std::fabs(e.x - o.x) < 1e-8 && std::fabs(e.y - o.y) < 1e-8)) return;
    double a0 = std::atan2(s.y - o.y, s.x - o.x);
    double a1 = std::atan2(e.y - o.y, e.x - o.x);
    if (kind == IK_ARC_CW) {
        if (a0 <= a1) a0 += kTwoPi;
    } else if (a1 <= a0) {
        a1 += kTwoPi;
    }
    // The circle's image is o' + cos t (r a, r b) + sin t (r c, r d).
    const IPT c = apply(m, o);
    add_pt(apply(m, s));
    add_pt(apply(m, e));
    add_turn_extremes(c, IPT{r * m.a, r * m.b}, IPT{r * m.c, r * m.d}, std::fmin(a0, a1), std::fabs(a1 - a0));
}

namespace {

void ellipse_extents_xform(const IMPORT_ELLIPSE* el, const DxfXform* m) {
    // The ellipse is cp + cos t M + sin t k M', M' the major axis M turned
    // left and k the ratio, for t from the start parameter round to the end.
    const IPT major = el->major, minor{-el->ratio * el->major.y, el->ratio * el->major.x};
    if (!std::isfinite(el->start) || !std::isfinite(el->end)) return;
    // An end at or before the start runs on round to it; more than a
    // whole turn is a whole turn.
    double sweep = el->end - el->start;
    if (sweep <= 0) sweep = kTwoPi - std::fmod(-sweep, kTwoPi);
    if (sweep > kTwoPi) sweep = kTwoPi;
    const DxfXform& t = m ? *m : kIdentity;
    const IPT c = apply(t, el->cp);
    const IPT u{t.a * major.x + t.c * major.y, t.b * major.x + t.d * major.y};
    const IPT v{t.a * minor.x + t.c * minor.y, t.b * minor.x + t.d * minor.y};
    for (const double p : {el->start, el->start + sweep})
        add_pt(IPT{c.x + u.x * std::cos(p) + v.x * std::sin(p), c.y + u.y * std::cos(p) + v.y * std::sin(p)});
    add_turn_extremes(c, u, v, el->start, sweep);
}

}  // namespace

void node_extents_xform(const IMPORT_NODE* n, const DxfXform& m) {
    switch (n->kind) {
    case IK_LINE: {
        auto* l = static_cast<const IMPORT_LINE*>(n);
        add_pt(apply(m, l->sp));
        add_pt(apply(m, l->ep));
        break;
    }
    case IK_ARC_CW:
    case IK_ARC_CCW: {
        auto* a = static_cast<const IMPORT_ARC*>(n);
        arc_extents_xform(n->kind, a->sp, a->ep, a->cp, m);
        break;
    }
    case IK_CIRCLE: {
        auto* c = static_cast<const IMPORT_CIRCLE*>(n);
        IPT s{c->cp.x + c->rad, c->cp.y};
        arc_extents_xform(IK_ARC_CCW, s, s, c->cp, m);
        break;
    }
    case IK_POINT: add_pt(apply(m, static_cast<const IMPORT_POINT*>(n)->pt)); break;
    case IK_ELLIPSE: ellipse_extents_xform(static_cast<const IMPORT_ELLIPSE*>(n), &m); break;
    case IK_BEZIER3: {
        auto* q = static_cast<const IMPORT_BEZIER3*>(n);
        add_bezier3(&m, q->sp, q->ep, q->cp);
        break;
    }
    case IK_BEZIER4: {
        auto* c = static_cast<const IMPORT_BEZIER4*>(n);
        add_bezier4(&m, c->sp, c->c1, c->c2, c->ep);
        break;
    }
    case IK_PLINE: {
        auto* p = static_cast<const IMPORT_PLINE*>(n);
        add_pt(apply(m, p->sp));
        const IMPORT_NODE* g = p->segs.first;
        for (int i = 0; g && i < p->segs.no; ++i, g = g->next) node_extents_xform(g, m);
        break;
    }
    case IK_INSERT: insert_extents(static_cast<const IMPORT_INSERT*>(n), &m); break;
    case IK_TEXT: text_extents(static_cast<const IMPORT_TEXT*>(n), m); break;
    case IK_MTEXT: mtext_extents(static_cast<const IMPORT_MTEXT*>(n), m); break;
    default:
        break;
    }
}

void mtext_extents(const IMPORT_MTEXT* t, const DxfXform& m) {
    // A kept multiline text measures as the lines it would explode into.
    IMPORT_EHEAD lines;
    ehead_init(&lines);
    explode_mtext(t, &lines);
    for (const IMPORT_NODE* n = lines.first; n; n = n->next) text_extents(static_cast<const IMPORT_TEXT*>(n), m);
    import_free_list(&lines);
}

void text_extents(const IMPORT_TEXT* t, const DxfXform& m) {
    double h = t->height;
    double len = t->count * h * t->wfactor;
    if (!(t->tflags & 0x200)) len *= 0.75;
    IPT anchor = t->align1;
    if (t->hjust == 1 || t->hjust == 2 || t->hjust == 4) anchor = t->align2;
    if (t->hjust == 3 || t->hjust == 5) {
        double d = std::hypot(t->align2.x - t->align1.x, t->align2.y - t->align1.y);
        if (t->hjust == 3 && len > 1e-12) h *= d / len;
        len = d;
    }
    IPT shift{0, 0};
    if (t->hjust == 1) shift.x = -len / 2;
    else if (t->hjust == 2) shift.x = -len;
    else if (t->hjust == 4) {
        shift = IPT{-len / 2, -h / 2};
        double up = t->rot + kTwoPi / 4;
        anchor.x += h / 2 * std::cos(up);
        anchor.y += h / 2 * std::sin(up);
    }
    DxfXform place = make_place_xform(anchor, 1, 1, 0, t->rot);
    place.e += place.a * shift.x + place.c * shift.y;
    place.f += place.b * shift.x + place.d * shift.y;
    DxfXform full = compose(m, place);
    const IPT c[4] = {{0, 0}, {len, 0}, {len, h}, {0, h}};
    for (const IPT& p : c) add_pt(apply(full, p));
}

void node_extents(IMPORT_NODE* n) {
    if (layer_hidden(n->layer)) return;
    switch (n->kind) {
    case IK_PLINE: {
        auto* p = static_cast<IMPORT_PLINE*>(n);
        push();
        dxf_ext_reset();
        pline_update_closed(p);
        kind_extents(p);
        p->box[0] = static_cast<float>(g_acc.x0);
        p->box[1] = static_cast<float>(g_acc.y0);
        p->box[2] = static_cast<float>(g_acc.x1);
        p->box[3] = static_cast<float>(g_acc.y1);
        pop_merge();
        break;
    }
    case IK_INSERT: insert_extents(static_cast<const IMPORT_INSERT*>(n), nullptr); break;
    case IK_TEXT: text_extents(static_cast<const IMPORT_TEXT*>(n), kIdentity); break;
    case IK_MTEXT: mtext_extents(static_cast<const IMPORT_MTEXT*>(n), kIdentity); break;
    default: kind_extents(n); break;
    }
}

int extents_walk(IMPORT_EHEAD* h) {
    if (!h) return 1;
    g_ring_count = 0;
    IMPORT_NODE* n = h->first;
    for (int i = 0; n && i < h->no; ++i, n = n->next) node_extents(n);
    return 0;
}
