// Plain copies, and the exploding and transforming copies of entities.
#include "core/transform_internal.h"

using namespace transform_internal;

namespace {

// The tolerance of the open DistortedArcFit on this thread; 0 for none.
thread_local double arc_fit_tol = 0.0;

// Arcs and circles whose radius lands under this make no pieces, nor arcs
// whose end lands this near their centre (in the units of the drawing).
constexpr double kLeastLandedRadius = 1e-8;
constexpr double kLeastLandedEnd = 1e-5;

// The largest factor by which x stretches a length: the larger singular
// value of its linear part.
double largest_stretch(const XFORM* x) {
    const double s = x->a * x->a + x->b * x->b + x->c * x->c + x->d * x->d;
    const double det = x->a * x->d - x->b * x->c;
    return std::sqrt((s + std::sqrt(std::max(0.0, s * s - 4 * det * det))) / 2);
}

// The number of equal pieces of an arc of the given sweep whose
// three-point curves (control point where the end tangents meet) keep
// within tol of a circle of radius r.  Such a curve runs outside the arc,
// farthest at its middle, by r (1 - cos(h/2))^2 / (2 cos(h/2)) for a piece
// of h, that is 2 r sin^4(h/4) / cos(h/2).
int pieces_within(double sweep, double r, double tol) {
    if (!(r > tol) || !(sweep > 0) || !std::isfinite(r)) return 1;
    constexpr int kMaxPieces = 4096;
    auto gap = [r](double h) {
        const double s = std::sin(h / 4);
        return 2 * r * s * s * s * s / std::cos(h / 2);
    };
    // From the first-order estimate h = 2 (8 tol / r)^(1/4) upwards.
    int n = std::max(1, static_cast<int>(sweep / (2 * std::pow(8 * tol / r, 0.25))));
    while (n < kMaxPieces && gap(sweep / n) > tol) ++n;
    return std::min(n, kMaxPieces);
}

}  // namespace

DistortedArcFit::DistortedArcFit(double tol) : outer_(arc_fit_tol) { arc_fit_tol = tol > 0 ? tol : 0.0; }
DistortedArcFit::~DistortedArcFit() { arc_fit_tol = outer_; }

// ---------------------------------------------------------------------------
// Plain copies.

namespace {

// The start point of a stand-alone entity (none for circles).
DPT own_start(const ENODE* e) {
    DPT sp{};
    entity_ops(e->type).ends(e, &sp, nullptr);
    return sp;
}

// A fresh record of the type of src with its attributes, flags and stored
// box; its contents are the caller's to fill.
template <class T>
T* copy_head(const T* src, int type) {
    if (!src || src->type != type) return nullptr;
    T* c = zalloc_rec<T>();
    if (!c) return nullptr;
    c->type = static_cast<uint8_t>(type);
    copy_attribs_flags(c, src);
    std::memcpy(c->box, src->box, sizeof c->box);
    return c;
}

}  // namespace

ENODE* copy_enode(EHEAD* list, const ENODE* e) {
    if (!e) return nullptr;
    const EntityOps& ops = entity_ops(e->type);
    if (!ops.copy) return nullptr;
    ENODE* c = ops.copy(e);
    if (c && list) ehead_append(list, c);
    return c;
}

PNODE* copy_pline(const PNODE* p) {
    PNODE* c = copy_head(p, ET_PLINE);
    if (!c) return nullptr;
    c->sp = p->sp;
    c->ep = p->sp;
    c->fill = p->fill;
    bool ok = true;
    for_each_enode(&p->segs, [&](ENODE* s) {
        if (!ok) return;
        const EntityOps& ops = entity_ops(s->type);
        if (!ops.append) return;
        ENODE* made = ops.append(c, s, nullptr, 0);
        if (!made) {
            ok = false;
            return;
        }
        // The copy keeps the kinds of the nodes between curves.
        made->flags = (made->flags & ~EF_NODE_KIND_MASK) | (s->flags & EF_NODE_KIND_MASK);
    });
    if (!ok) {
        free_enode(c);
        return nullptr;
    }
    return c;
}

DIMENSION* copy_dimension(const DIMENSION* d) {
    DIMENSION* c = copy_head(d, ET_DIMENSION);
    if (!c) return nullptr;
    std::memcpy(c->pts, d->pts, sizeof c->pts);
    if (d->text) {
        size_t n = std::strlen(d->text) + 1;
        c->text = static_cast<char*>(zalloc(static_cast<long>(n)));
        if (!c->text) {
            free_enode(c);
            return nullptr;
        }
        std::memcpy(c->text, d->text, n);
    }
    if (copy_ehead(&c->parts, &d->parts) < 0) {
        free_enode(c);
        return nullptr;
    }
    rebuild_dimension(c);
    return c;
}

int copy_ehead(EHEAD* dst, const EHEAD* src) {
    if (!dst || !src) return 0;
    int result = src->no;
    for_each_enode(src, [&](ENODE* e) {
        if (result < 0) return;
        if (!copy_enode(dst, e)) result = -1;
    });
    return result;
}

int copy_pline_segs(EHEAD* dst, const PNODE* p) {
    if (!p || p->type != ET_PLINE) return 0;
    return copy_ehead(dst, &p->segs);
}

int count_selected(const EHEAD* list) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if ((e->flags & EF_SEL_MASK) == 1) ++n;
    });
    return n;
}

// ---------------------------------------------------------------------------
// Exploding and transforming copies.

int copy_selected_exploded(EHEAD* list, EHEAD* out) {
    copy_count = 0;
    if (!list) return 0;
    int stopped = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (stopped || (e->flags & EF_SEL_MASK) != 1) return;
        copy_exploded_enode(e, out);
        if (limit_reached()) stopped = 1;
    });
    return stopped;
}

namespace {

// copy_limit_on is 1 while one lives: the exploding and transforming copies
// then make what a drag image wants (they stop at COPY_LIMIT entities, a
// polyline falls into its loose segments, a glyph's outline marked as an
// island is left out).  Nothing after the drag image's copy may see that
// mode: a copy the drawing, a cut path or an effect is made from reads each
// closed outline whole, so the value found is put back however the copy
// ends.
class CopyLimit {
public:
    CopyLimit() : outer_(copy_limit_on) { copy_limit_on = 1; }
    ~CopyLimit() { copy_limit_on = outer_; }
    CopyLimit(const CopyLimit&) = delete;
    CopyLimit& operator=(const CopyLimit&) = delete;

private:
    int outer_;
};

}  // namespace

int copy_selected_limited(EHEAD* list, EHEAD* out) {
    const CopyLimit limit;
    return copy_selected_exploded(list, out);
}

namespace {

int copy_exploded_depth(ENODE* e, EHEAD* out, int depth);

int xform_copy_ehead_depth(const EHEAD* list, const XFORM* x, int flags, int distorted, EHEAD* out, int depth);

int xform_copy_enode_depth(ENODE* e, const XFORM* x, int flags, int distorted, EHEAD* out, int depth);

}  // namespace

int copy_exploded_enode(ENODE* e, EHEAD* out) { return copy_exploded_depth(e, out, 0); }

int copy_dimension_parts(DIMENSION* d, EHEAD* out) {
    if (!d || !out) return -1;
    int result = 0;
    for_each_enode(&d->parts, [&](ENODE* part) {
        if (result != 0 || limit_reached()) return;
        if (copy_limit_on == 1) {
            if (copy_exploded_enode(part, out) == -1) result = -1;
        } else {
            ENODE* c = copy_enode(out, part);
            if (!c) {
                result = -1;
                return;
            }
            copy_attribs(c, d);
            ++copy_count;
        }
    });
    return result;
}

const EHEAD* definition_shapes(const BLOCK* b) {
    if (!b || b == default_block()) return nullptr;
    return &b->members;
}

EHEAD* definition_shapes(BLOCK* b) {
    if (!b || b == default_block()) return nullptr;
    return &b->members;
}

namespace {

// An instance of the default definition makes nothing (definition_shapes).
int copy_exploded_depth(ENODE* e, EHEAD* out, int depth) {
    if (!e || !out) return -1;
    if (!layer_shown(e)) return 0;
    AttrScope attrs(e);
    switch (e->type) {
    case ET_PLINE: {
        int r = copy_pline_segs(out, as_pline(e));
        if (r < 0) return -1;
        copy_count += r;
        return 0;
    }
    case ET_INSERT: {
        INSERT* i = as_insert(e);
        BLOCK* b = definition_of(i);
        if (!b) return -2;
        const EHEAD* shapes = definition_shapes(b);
        if (depth >= kMaxNesting || !shapes) return 0;
        XFORM x;
        int mirrored = insert_xform(i, &x);
        int distorted = (e->flags & EF_DISTORTED) ? 1 : 0;
        int r = xform_copy_ehead_depth(shapes, &x, mirrored, distorted, out, depth + 1);
        return r < 0 ? -1 : 0;
    }
    case ET_DIMENSION:
        return copy_dimension_parts(as_dim(e), out) < 0 ? -1 : 0;
    default:
        break;
    }
    const EntityOps& ops = entity_ops(e->type);
    if (!ops.make) return 0;
    if (!ops.make(out, e, own_start(e), nullptr, 0)) return -1;
    ++copy_count;
    return 0;
}

int xform_copy_ehead_depth(const EHEAD* list, const XFORM* x, int flags, int distorted, EHEAD* out, int depth) {
    if (!list) return 0;
    int result = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (result != 0 || !layer_shown(e)) return;
        result = xform_copy_enode_depth(e, x, flags, distorted, out, depth);
        if (result == 0 && copy_limit_on == 1 && copy_count > COPY_LIMIT - 1) result = 1;
    });
    return result;
}

// Finishes a polyline made by a copy: its box from its geometry.
void finish_pline(PNODE* p) { measure_entity(p); }

int xform_copy_enode_depth(ENODE* e, const XFORM* x, int flags, int distorted, EHEAD* out, int depth) {
    if (!e || !x || !out) return -1;
    switch (e->type) {
    case ET_ARC_CW:
    case ET_ARC_CCW: {
        // A transform that does not keep circles circular turns an arc into
        // pieces.
        if (!distorted) break;
        const SNODE* s = as_seg(e);
        if (copy_limit_on == 1) {
            int n = xform_arc_into(out, e->type, s->sp, s->ep, s->cp, 0, x);
            if (n < 0) return -1;
            copy_count += n;
            return 0;
        }
        PNODE* p = new_pline(nullptr, xf(x, s->sp), xf(x, s->sp));
        if (!p) return -1;
        int n = xform_arc_into(p, e->type, s->sp, s->ep, s->cp, 1, x);
        if (n <= 0) {
            free_enode(p);
            return n < 0 ? -1 : 0;
        }
        finish_pline(p);
        ehead_append(out, p);
        copy_count += n;
        return 0;
    }
    case ET_CIRCLE: {
        if (!distorted) break;
        const CNODE* c = as_circle(e);
        DPT rim{c->cp.x + c->rad, c->cp.y};
        if (copy_limit_on == 1) {
            int n = xform_arc_into(out, ET_ARC_CCW, rim, rim, c->cp, 0, x);
            if (n < 0) return -1;
            copy_count += n;
            return 0;
        }
        PNODE* p = nullptr;
        if (arc_fit_tol > 0) {
            // Curves close enough to the ellipse, from the rim point.
            p = new_pline(nullptr, xf(x, rim), xf(x, rim));
            if (!p) return -1;
            const int n = xform_arc_into(p, ET_ARC_CCW, rim, rim, c->cp, 1, x);
            if (n <= 0) {
                free_enode(p);
                return n < 0 ? -1 : 0;
            }
        } else {
            p = zalloc_rec<PNODE>();
            if (!p) return -1;
            if (circle_to_pline_xform(p, c->cp, c->rad, x) != 1) {
                free_enode(p);
                return 0;
            }
        }
        p->flags = (p->flags & ~kNodeKind) | (e->flags & kNodeKind) | EF_CLOSED;
        p->fill = cur_fill;
        finish_pline(p);
        ehead_append(out, p);
        ++copy_count;
        return 0;
    }
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        if (copy_limit_on == 1) {
            if (((e->flags & kNodeKind) >> EF_NODE_KIND_SHIFT) == 2) return 0;  // island
            return xform_copy_segments(out, p, x, flags, distorted) == 0 ? 0 : (limit_reached() ? 0 : -1);
        }
        PNODE* c = nullptr;
        if (distorted) {
            c = xform_copy_pline(out, p, x, flags, distorted);
            if (!c) return -1;
        } else {
            c = as_pline(copy_enode(nullptr, e));
            if (!c) return -1;
            xform_pline(c, x, flags);
            ehead_append(out, c);
        }
        take_current_attribs(c);
        finish_pline(c);
        copy_count += c->segs.no;
        return 0;
    }
    case ET_INSERT: {
        INSERT* i = as_insert(e);
        BLOCK* b = definition_of(i);
        if (!b) return -2;
        const EHEAD* shapes = definition_shapes(b);
        if (depth >= kMaxNesting || !shapes) return 0;
        XFORM m;
        int mirrored = insert_xform(i, &m);
        xform_concat(&m, x);
        int dist = distorted + ((e->flags & EF_DISTORTED) ? 1 : 0);
        return xform_copy_ehead_depth(shapes, &m, mirrored + flags, dist, out, depth + 1);
    }
    default:
        break;
    }
    const EntityOps& ops = entity_ops(e->type);
    if (!ops.make) return 0;
    if (!ops.make(out, e, own_start(e), x, flags)) return -1;
    ++copy_count;
    return 0;
}

}  // namespace

int xform_copy_ehead(EHEAD* list, const XFORM* x, int flags, int distorted, EHEAD* out) {
    return xform_copy_ehead_depth(list, x, flags, distorted, out, 0);
}

int xform_copy_enode(ENODE* e, const XFORM* x, int flags, int distorted, EHEAD* out) {
    return xform_copy_enode_depth(e, x, flags, distorted, out, 0);
}

PNODE* xform_copy_pline(EHEAD* out, const PNODE* p, const XFORM* x, int flags, int distorted) {
    if (!p || p->type != ET_PLINE || !x) return nullptr;
    PNODE* c = zalloc_rec<PNODE>();
    if (!c) return nullptr;
    c->type = ET_PLINE;
    copy_attribs_flags(c, p);
    c->fill = p->fill;
    c->sp = xf(x, p->sp);
    c->ep = c->sp;
    if (out) ehead_append(out, c);
    bool ok = true;
    for_each_seg(p, [&](const ENODE* s, DPT start) {
        if (!ok) return;
        if (distorted && (s->type == ET_ARC_CW || s->type == ET_ARC_CCW)) {
            ok = xform_arc_into(c, s->type, start, as_seg(s)->ep, as_seg(s)->cp, 1, x) >= 0;
            return;
        }
        const EntityOps& ops = entity_ops(s->type);
        if (ops.append) ok = ops.append(c, s, x, flags) != nullptr;
    });
    if (!ok) {
        discard(out, c);
        return nullptr;
    }
    c->flags = (c->flags & ~static_cast<uint32_t>(EF_CLOSED)) | (p->flags & EF_CLOSED);
    return c;
}

int xform_copy_segments(EHEAD* out, const PNODE* p, const XFORM* x, int flags, int distorted) {
    if (!out || !p || p->type != ET_PLINE || !x) return -1;
    int result = 0;
    for_each_seg(p, [&](const ENODE* s, DPT start) {
        if (result != 0) return;
        if (limit_reached()) {
            result = 1;
            return;
        }
        if (distorted && (s->type == ET_ARC_CW || s->type == ET_ARC_CCW)) {
            int k = xform_arc_into(out, s->type, start, as_seg(s)->ep, as_seg(s)->cp, 0, x);
            if (k < 0) result = -1;
            else copy_count += k;
            return;
        }
        // Only polyline segments are copied.
        const EntityOps& ops = entity_ops(s->type);
        if (!ops.append) return;
        ENODE* n = ops.make(out, s, start, x, flags);
        if (!n) {
            result = -1;
            return;
        }
        ++copy_count;
    });
    return result;
}

int xform_arc_into(void* target, int type, DPT sp, DPT ep, DPT cp, int mode, const XFORM* x) {
    if (!target || !x) return -1;
    // No radius, or an end with no direction from the centre, where the
    // arc lands: no pieces.  Both are measured through the placement's
    // largest stretch, not in the units of the list: a circle of a
    // micrometre in a definition placed a thousand times larger is a
    // millimetre where it is cut, and one flattened by an uneven placement
    // still has the length of its longer side.
    const double r = pt_dist(sp, cp);
    const double grow = largest_stretch(x);
    if (!std::isfinite(r) || !(r * grow >= kLeastLandedRadius)) return 0;
    if (!((std::fabs(ep.x - cp.x) + std::fabs(ep.y - cp.y)) * grow >= kLeastLandedEnd)) return 0;
    double a0 = std::atan2(sp.y - cp.y, sp.x - cp.x);
    double a1 = std::atan2(ep.y - cp.y, ep.x - cp.x);
    if (type == ET_ARC_CW) {
        if (a1 >= a0) a0 += k2Pi;
    } else {
        if (a0 >= a1) a1 += k2Pi;
    }
    int n = 1 + static_cast<int>(std::fabs(a1 - a0) / (40.0 * kPi / 180.0));
    if (arc_fit_tol > 0) n = std::max(n, pieces_within(std::fabs(a1 - a0), r * largest_stretch(x), arc_fit_tol));
    const double step = (a1 - a0) / n;
    // The control point of each piece is where the tangents at its two ends
    // meet: on the bisecting radius at r / cos(step / 2).
    const double reach = r / std::cos(step / 2.0);

    PNODE* p = mode == 1 ? static_cast<PNODE*>(target) : nullptr;
    EHEAD* list = mode == 1 ? nullptr : static_cast<EHEAD*>(target);
    ENODE* mark = list ? list->last : nullptr;
    if (p && p->segs.no == 0) {
        p->sp = xf(x, sp);
        p->ep = p->sp;
        if (std::fabs(sp.x - ep.x) < 1e-6 && std::fabs(sp.y - ep.y) < 1e-6) p->flags |= EF_CLOSED;
    }
    DPT prev = sp;
    for (int i = 0; i < n; ++i) {
        const double a_end = a0 + step * (i + 1);
        const double a_mid = a0 + step * (i + 0.5);
        DPT end = i == n - 1 ? ep : DPT{cp.x + r * std::cos(a_end), cp.y + r * std::sin(a_end)};
        DPT ctl{cp.x + reach * std::cos(a_mid), cp.y + reach * std::sin(a_mid)};
        bool ok;
        if (p)
            ok = CREAT_SET_PBEZ3(p, xf(x, end), xf(x, ctl)) != nullptr;
        else
            ok = new_bezier3(list, xf(x, prev), xf(x, end), xf(x, ctl)) != nullptr;
        if (!ok) {
            if (p) {
                pline_free_segs(p);
                p->ep = p->sp;
            } else {
                free_appended(list, mark);
            }
            return -1;
        }
        prev = end;
    }
    return n;
}

int make_unit_circle_pline(PNODE* p) {
    if (!p) return -1;
    pline_init(p);
    p->sp = DPT{1.0, 0.0};
    p->ep = p->sp;
    constexpr double k = 0.552;
    const DPT pts[4][3] = {
        {{0.0, 1.0}, {1.0, k}, {k, 1.0}},
        {{-1.0, 0.0}, {-k, 1.0}, {-1.0, k}},
        {{0.0, -1.0}, {-1.0, -k}, {-k, -1.0}},
        {{1.0, 0.0}, {k, -1.0}, {1.0, -k}},
    };
    for (const auto& q : pts) {
        SNODE* s = CREAT_SET_PBEZ4(p, q[0], q[1], q[2]);
        if (!s) {
            pline_free_segs(p);
            p->ep = p->sp;
            return -1;
        }
        s->flags = (s->flags & ~kNodeKind) | (2u << EF_NODE_KIND_SHIFT);
    }
    p->flags |= EF_CLOSED;
    float box[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    std::memcpy(p->box, box, sizeof box);
    return 1;
}

int circle_to_pline_xform(PNODE* p, DPT centre, double r, const XFORM* x) {
    // A circle too small to cut where it lands makes nothing.
    if (!p || !std::isfinite(r) || !(r * (x ? largest_stretch(x) : 1.0) >= kLeastLandedRadius)) return 0;
    if (make_unit_circle_pline(p) != 1) return 0;
    XFORM m;
    xform_identity(&m);
    xform_scale(r, &m);
    xform_translate(centre.x, centre.y, &m);
    if (x) xform_concat(&m, x);
    xform_pline(p, &m, 0);
    return 1;
}
