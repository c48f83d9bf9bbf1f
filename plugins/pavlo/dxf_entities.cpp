// The simple entities of a DXF file: LINE, 3DLINE, ARC, CIRCLE, POINT,
// SOLID and TRACE from the group values the entity loop collects, and the
// two polyline forms, POLYLINE with its VERTEX records and LWPOLYLINE.
//
// The readers keep the last point reached, because the program joins and
// orders cut paths by their ends: an arc that ends where the previous
// entity ended is turned round so that it continues it.
#include <cmath>

#include "plugins/importkit/import_kit.h"
#include "plugins/pavlo/dxf_reader.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kPi = 3.141592653589793;

bool near(IPT a, IPT b, double tol) { return std::hypot(a.x - b.x, a.y - b.y) < tol; }

// The counter-clockwise sweep from one angle to another in degrees, within
// [0, 360]: equal angles sweep nothing, angles a whole number of turns apart
// (0 and 360) a whole turn.
double arc_sweep_degrees(double a0, double a1) {
    if (!std::isfinite(a0) || !std::isfinite(a1) || std::fabs(a1 - a0) <= 1e-12) return 0;
    double d = std::fmod(a1 - a0, 360.0);
    if (d < 0) d += 360;
    if (d <= 1e-12 || d >= 360 - 1e-12) return 360;
    return d;
}

IPT ocs_pt(double x, double y, bool reset) {
    IPT p;
    ocs_apply(x, y, &p.x, &p.y, reset);
    return p;
}

void mirror_segment(IMPORT_NODE* g) {
    switch (g->kind) {
    case IK_LINE: {
        auto* l = static_cast<IMPORT_LINE*>(g);
        l->sp.x = -l->sp.x;
        l->ep.x = -l->ep.x;
        break;
    }
    case IK_ARC_CW:
    case IK_ARC_CCW: {
        auto* a = static_cast<IMPORT_ARC*>(g);
        a->sp.x = -a->sp.x;
        a->ep.x = -a->ep.x;
        a->cp.x = -a->cp.x;
        a->kind = static_cast<uint8_t>(a->kind == IK_ARC_CW ? IK_ARC_CCW : IK_ARC_CW);
        break;
    }
    default:
        break;
    }
}

// Mirrors a polyline about the y axis in place: x negated, arcs reversed.
void mirror_pline(IMPORT_PLINE* p) {
    p->sp.x = -p->sp.x;
    p->ep.x = -p->ep.x;
    IMPORT_NODE* g = p->segs.first;
    for (int i = 0; g && i < p->segs.no; ++i, g = g->next) mirror_segment(g);
}

// Removes a polyline from the target list and frees it.
void drop_pline(IMPORT_PLINE* p) {
    if (IMPORT_EHEAD* h = import_target()) ehead_unlink(h, p);
    import_free_node(p);
}

// The vertex chain shared by POLYLINE and LWPOLYLINE.
struct VertexChain {
    IMPORT_PLINE* p = nullptr;
    int state = 2;       // 2 first vertex, 3 straight next, 4 arc next
    double saved = 0;    // included angle of the arc leaving the last vertex
    IPT last{0, 0};
    bool closed = false;
    IPT first{0, 0};
    // The vertex being read.
    IPT v{0, 0};
    double bulge = 0;
    bool has_bulge = false;
    bool skip = false;

    void set_bulge(double b) {
        has_bulge = std::fabs(b) > 1e-5;
        bulge = has_bulge ? b : 0;
    }

    // A segment from the last point to `to`: straight, or an arc turning
    // through `angle`.  0, 4 (no centre) or 10.
    int add(IPT to, bool arc, double angle) {
        if (p->segs.no == 0) p->sp = p->ep = last;
        if (!near(to, last, dxf_resolution())) {
            if (arc) {
                IPT c;
                int kind;
                if (!arc_center_by_angle(last, to, angle, &c, &kind)) return IMPORT_ERR_BULGE_CENTRE;
                if (!pline_add_arc(p, kind, to, c)) return IMPORT_ERR_MEMORY;
            } else if (!pline_add_line(p, to)) {
                return IMPORT_ERR_MEMORY;
            }
        }
        last = to;
        return 0;
    }

    // Completes the vertex just read.
    int complete() {
        if (skip) {
            skip = false;
            return 0;
        }
        int r = 0;
        if (state == 2) {
            last = v;
            state = 3;
        } else if (state == 3) {
            r = add(v, false, 0);
        } else {
            r = add(v, true, saved);
            state = 3;
        }
        if (r) return r;
        if (has_bulge) {
            saved = 4 * std::atan(bulge);
            state = 4;
        }
        return 0;
    }

    // The closing segment back to the first vertex.
    int close_back() { return add(first, state == 4, saved); }

    void begin_vertex() {
        v = IPT{0, 0};
        bulge = 0;
        has_bulge = false;
    }
};

// Attribute groups of a polyline entity: they set the current attributes
// and the polyline's own.
void pline_attribute(IMPORT_PLINE* p, int code, std::string_view value) {
    DxfState& s = dxf();
    switch (code) {
    case 8:
        dxf_take_layer(value);
        p->layer = get_cur_layer();
        break;
    case 6:
        if (s.layer_found) {
            set_cur_ltype(dxf_line_type_index(value));
            p->ltype = static_cast<uint8_t>(get_cur_ltype());
        }
        break;
    case 62:
        if (s.layer_found) {
            set_cur_colour(dxf_color_index(value));
            p->colour = static_cast<uint8_t>(get_cur_colour());
        }
        break;
    case 370:
        if (s.layer_found) {
            set_cur_width(dxf_line_weight(value));
            p->width = get_cur_width();
        }
        break;
    case 210: ocs_set(0, dxf_double(value)); break;
    case 220: ocs_set(1, dxf_double(value)); break;
    case 230: ocs_set(2, dxf_double(value)); break;
    default:
        break;
    }
}

// Attribute groups inside a vertex: only the current attributes change, so
// the segments made afterwards carry them.
void vertex_attribute(int code, std::string_view value) {
    DxfState& s = dxf();
    switch (code) {
    case 8: dxf_take_layer(value); break;
    case 6:
        if (s.layer_found) set_cur_ltype(dxf_line_type_index(value));
        break;
    case 62:
        if (s.layer_found) set_cur_colour(dxf_color_index(value));
        break;
    case 370:
        if (s.layer_found) set_cur_width(dxf_line_weight(value));
        break;
    default:
        break;
    }
}

// The VERTEX records of a POLYLINE up to and including SEQEND.  Called with
// the first "VERTEX" pair just read.
int read_vertices(IMPORT_PLINE* p, int flags) {
    DxfState& s = dxf();
    VertexChain c;
    c.p = p;
    c.closed = (flags & 1) != 0;
    c.begin_vertex();
    bool first = true;  // the vertex being read is the first
    for (;;) {
        if (!dxf_read_pair()) return IMPORT_ERR_EOF;
        if (s.code == 0) {
            bool vertex = dxf_is(s.value, "VERTEX");
            bool seqend = dxf_is(s.value, "SEQEND");
            if (!vertex && !seqend) continue;
            if (int r = c.complete()) return r;
            if (first && c.closed) c.first = c.last;
            first = false;
            if (vertex) {
                c.begin_vertex();
                continue;
            }
            if (c.closed) {
                if (p->segs.no == 0) {
                    drop_pline(p);
                    return 0;
                }
                if (int r = c.close_back()) return r;
            }
            if (p->segs.no == 0) {
                drop_pline(p);
                return 0;
            }
            pline_update_closed(p);
            if (s.ocs.state == 2) mirror_pline(p);
            return 0;
        }
        switch (s.code) {
        case 10: c.v.x = dxf_double(s.value); break;
        case 20: c.v.y = dxf_double(s.value); break;
        case 42: c.set_bulge(dxf_double(s.value)); break;
        case 70:
            // A frame point of a spline-fitted polyline makes no segment
            // (the first vertex always starts the chain).
            if (!first && (dxf_int(s.value) & 16)) c.skip = true;
            break;
        default:
            vertex_attribute(s.code, s.value);
            break;
        }
    }
}

}  // namespace

bool arc_center_by_angle(IPT a, IPT b, double angle, IPT* centre, int* kind) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double chord = std::hypot(dx, dy);
    // The chain asks only for pieces at least the resolution long, which
    // in a drawing in metres or in a block placed larger may be far below
    // any fixed number of the file's units: any chord the arithmetic holds
    // has its centre.
    if (!(chord > 0) || !std::isfinite(chord) || std::fabs(angle) <= 0.00001 || !std::isfinite(angle)) return false;
    *kind = angle > 0 ? IK_ARC_CCW : IK_ARC_CW;
    IPT mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    if (std::fabs(std::fabs(angle) - kPi) <= 0.00001) {
        *centre = mid;
        return true;
    }
    // The centre lies on the chord's perpendicular bisector, at (chord/2) /
    // tan(angle/2) to the left of the chord's direction: left for a
    // counter-clockwise arc under a half turn, right beyond it, and the
    // other way round for a clockwise one.
    double t = std::tan(angle / 2);
    if (!std::isfinite(t) || std::fabs(t) < 1e-300) return false;
    double off = (chord / 2) / t;
    centre->x = mid.x - dy / chord * off;
    centre->y = mid.y + dx / chord * off;
    return std::isfinite(centre->x) && std::isfinite(centre->y);
}

int emit_solid(const IPT corner[4]) {
    DxfState& s = dxf();
    IMPORT_PLINE* p = import_new_pline_at(nullptr, corner[0]);
    if (!p) return IMPORT_ERR_MEMORY;
    // P3, P4, P2, each against the corner compared before it.
    const double res = dxf_resolution();
    const int order[3] = {2, 3, 1};
    IPT prev = corner[0];
    IPT last = corner[0];
    for (int k : order) {
        IPT q = corner[k];
        if (std::fabs(q.x - prev.x) >= res || std::fabs(q.y - prev.y) >= res) {
            if (!pline_add_line(p, q)) {
                import_free_node(p);
                return IMPORT_ERR_MEMORY;
            }
            last = q;
        }
        prev = q;
    }
    // The outline closes back to the first corner (unless it is there).
    if (!near(last, corner[0], res) && !pline_add_line(p, corner[0])) {
        import_free_node(p);
        return IMPORT_ERR_MEMORY;
    }
    if (p->segs.no == 0) {
        // All four corners on one place: no outline.
        import_free_node(p);
        return 0;
    }
    p->fill = -2;
    pline_update_closed(p);
    if (IMPORT_EHEAD* h = import_target()) ehead_append(h, p);
    s.last = last;
    return 0;
}

int emit_basic(int kind) {
    DxfState& s = dxf();
    IMPORT_EHEAD* h = import_target();
    switch (kind) {
    case PEND_LINE: {
        IPT a = ocs_pt(s.g10, s.g20, false);
        IPT b = ocs_pt(s.g11, s.g21, true);
        // A line shorter than the resolution where it is drawn is no piece
        // to cut.
        if (near(a, b, dxf_resolution())) return 0;
        if (!import_new_line(h, a, b)) return IMPORT_ERR_MEMORY;
        s.last = b;
        return 0;
    }
    case PEND_POINT: {
        IPT a = ocs_pt(s.g10, s.g20, true);
        if (!import_new_point(h, a)) return IMPORT_ERR_MEMORY;
        s.last = a;
        return 0;
    }
    case PEND_CIRCLE: {
        IPT c = ocs_pt(s.g10, s.g20, true);
        // A circle is measured by its width, as a line by its length: one
        // narrower than the resolution where it is drawn is no shape to cut
        // and widens nothing.
        if (!(2 * std::fabs(s.g40) >= dxf_resolution())) return 0;
        if (!import_new_circle(h, c, s.g40)) return IMPORT_ERR_MEMORY;
        return 0;
    }
    case PEND_ARC: {
        double a0 = s.g50 * kDegToRad, a1 = s.g51 * kDegToRad, r = s.g40;
        IPT c = ocs_pt(s.g10, s.g20, false);
        IPT sp = ocs_pt(s.g10 + r * std::cos(a0), s.g20 + r * std::sin(a0), false);
        IPT ep = ocs_pt(s.g10 + r * std::cos(a1), s.g20 + r * std::sin(a1), false);
        const double res = dxf_resolution();
        if (near(sp, ep, res)) {
            // Ends that meet: an arc of (nearly) a whole turn is the circle
            // it runs round; one of (nearly) no sweep is nothing.
            bool whole = arc_sweep_degrees(s.g50, s.g51) > 180 && 2 * std::fabs(r) >= res;
            IMPORT_CIRCLE* made = whole ? import_new_circle(h, c, std::fabs(r)) : nullptr;
            ocs_reset();
            if (whole && !made) return IMPORT_ERR_MEMORY;
            return 0;
        }
        IMPORT_ARC* made;
        if (near(ep, s.last, res))
            made = import_new_arc(h, ocs_arc_kind(IK_ARC_CW), ep, sp, c);
        else
            made = import_new_arc(h, ocs_arc_kind(IK_ARC_CCW), sp, ep, c);
        ocs_reset();
        if (!made) return IMPORT_ERR_MEMORY;
        s.last = ep;
        return 0;
    }
    case PEND_SOLID: {
        IPT corner[4] = {ocs_pt(s.g10, s.g20, false), ocs_pt(s.g11, s.g21, false), ocs_pt(s.g12, s.g22, false),
                         ocs_pt(s.g13, s.g23, true)};
        return emit_solid(corner);
    }
    default:
        return 0;
    }
}

int read_polyline() {
    DxfState& s = dxf();
    IMPORT_PLINE* p = import_new_pline_at(import_target(), IPT{0, 0});
    if (!p) return IMPORT_ERR_MEMORY;
    ocs_reset();
    int flags = 0;
    for (;;) {
        if (!dxf_read_pair()) return IMPORT_ERR_EOF;
        if (s.code == 0) {
            if (dxf_is(s.value, "VERTEX")) break;
            // A polyline without vertices ends at its SEQEND.
            if (dxf_is(s.value, "SEQEND")) {
                drop_pline(p);
                ocs_reset();
                return 0;
            }
            continue;
        }
        if (s.code == 70)
            flags = dxf_int(s.value);
        else
            pline_attribute(p, s.code, s.value);
    }
    int r = read_vertices(p, flags);
    ocs_reset();
    return r;
}

int read_lwpolyline() {
    DxfState& s = dxf();
    IMPORT_PLINE* p = import_new_pline_at(import_target(), IPT{0, 0});
    if (!p) return IMPORT_ERR_MEMORY;
    ocs_reset();
    VertexChain c;
    c.p = p;
    bool any = false;      // a vertex has begun
    bool first = true;     // the vertex being read is the first
    double w40 = 0, w41 = 0, prev40 = 0, prev41 = 0;
    double constw = 0;
    bool const_on = false, const_off = false;
    for (;;) {
        if (!dxf_read_code()) return IMPORT_ERR_EOF;
        if (s.code == 0) break;
        if (!dxf_read_line()) return IMPORT_ERR_EOF;
        switch (s.code) {
        case 10:
            if (any) {
                if (int r = c.complete()) return r;
                if (first && c.closed) c.first = c.last;
                first = false;
            }
            any = true;
            c.begin_vertex();
            c.v.x = dxf_double(s.value);
            break;
        case 20: c.v.y = dxf_double(s.value); break;
        case 42: c.set_bulge(dxf_double(s.value)); break;
        case 70: c.closed = (dxf_int(s.value) & 1) != 0; break;
        case 40:
            prev40 = w40;
            w40 = dxf_double(s.value);
            break;
        case 41:
            prev41 = w41;
            w41 = dxf_double(s.value);
            break;
        case 43:
            if (!const_off) {
                double w = dxf_double(s.value);
                if (w <= -1e-8) w = 0;
                constw = w;
                if (std::fabs(w) >= 1e-6) const_on = true;
            }
            break;
        case 370:
            if (s.layer_found) {
                pline_attribute(p, 370, s.value);
                const_on = false;
                const_off = true;
            }
            break;
        default:
            pline_attribute(p, s.code, s.value);
            break;
        }
    }
    if (any) {
        if (int r = c.complete()) return r;
        if (first && c.closed) c.first = c.last;
        if (c.closed)
            if (int r = c.close_back()) return r;
    }
    if (p->segs.no == 0) {
        drop_pline(p);
        return 0;
    }
    pline_update_closed(p);
    if (s.ocs.state == 2) mirror_pline(p);
    if (const_on) {
        // The width is a length of the drawing, in its unit.
        p->width = constw * s.unit_mm;
        return 0;
    }
    // A single straight segment with widths: the quadrilateral it covers,
    // as a SOLID would give it.  Without widths it stays the open line it
    // is (an outline there and back would be cut twice).
    if (p->segs.no == 1 && p->segs.first->kind == IK_LINE &&
        (std::fabs(prev40) > 1e-6 || std::fabs(prev41) > 1e-6)) {
        const auto* l = static_cast<const IMPORT_LINE*>(p->segs.first);
        IPT a = l->sp, b = l->ep;
        double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        IPT n{0, 0};
        if (len > 0) n = IPT{dy / len, -dx / len};
        double w0 = prev40 / 2, w1 = prev41 / 2;
        IPT corner[4] = {{a.x + w0 * n.x, a.y + w0 * n.y},
                         {a.x - w0 * n.x, a.y - w0 * n.y},
                         {b.x + w1 * n.x, b.y + w1 * n.y},
                         {b.x - w1 * n.x, b.y - w1 * n.y}};
        drop_pline(p);
        ocs_reset();
        return emit_solid(corner);
    }
    return 0;
}
