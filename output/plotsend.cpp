#include "output/plotsend.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/bezier_arcs.h"
#include "core/layer.h"
#include "core/transform.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotlang.h"
#include "output/plotprogress.h"
#include "output/userplot.h"

namespace {

bool layer_shown(int layer) { return layer_table.GetState(layer) != LAYER_OFF; }

bool in_window(double x, double y) {
    return x >= plot_win[0] && x <= plot_win[2] && y >= plot_win[1] && y <= plot_win[3];
}

struct Box {
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    void add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    void add(DPT p) { add(p.x, p.y); }
    bool inside_window() const { return in_window(x0, y0) && in_window(x1, y1); }
};

// End points and the quadrant points an arc's sweep passes.
Box arc_box(int kind, DPT sp, DPT ep, DPT cp) {
    Box b;
    b.add(sp);
    b.add(ep);
    const double r = std::hypot(sp.x - cp.x, sp.y - cp.y);
    double a0 = std::atan2(sp.y - cp.y, sp.x - cp.x), a1 = std::atan2(ep.y - cp.y, ep.x - cp.x);
    if (kind == ET_ARC_CW) std::swap(a0, a1);  // the same points, counter-clockwise
    if (a1 <= a0) a1 += 2 * M_PI;
    for (int q = -4; q <= 8; ++q) {
        const double a = q * M_PI / 2;
        if (a > a0 && a < a1) b.add(cp.x + r * std::cos(a), cp.y + r * std::sin(a));
    }
    return b;
}

DPT bez_at(DPT p0, DPT c1, DPT c2, DPT p3, double t) {
    const double ax = 3 * (c1.x - p0.x), ay = 3 * (c1.y - p0.y);
    const double bx = 3 * (c2.x - c1.x) - ax, by = 3 * (c2.y - c1.y) - ay;
    const double dx = p3.x - p0.x - ax - bx, dy = p3.y - p0.y - ay - by;
    return DPT{p0.x + t * (ax + t * (bx + t * dx)), p0.y + t * (ay + t * (by + t * dy))};
}

// Length of the four-chord approximation.
double bez_len4(DPT p0, DPT c1, DPT c2, DPT p3) {
    double len = 0;
    DPT prev = p0;
    for (int i = 1; i <= 4; ++i) {
        const DPT p = bez_at(p0, c1, c2, p3, i / 4.0);
        len += std::hypot(p.x - prev.x, p.y - prev.y);
        prev = p;
    }
    return len;
}

DPT pen_or_origin() {
    const DPT r = plot_job_state().reached;
    return r.x < -1e29 ? DPT{0, 0} : r;
}

int move_to_if_needed(DPT p) {
    int32_t sx, sy, lx, ly;
    to_plot_steps(p.x, p.y, &sx, &sy);
    if (plot_last_sent(&lx, &ly) && lx == sx && ly == sy) return 0;
    const DPT at = pen_or_origin();
    return plot_move(at.x, at.y, p.x, p.y);
}

std::string steps_text(DPT p) {
    int32_t x, y;
    to_plot_steps(p.x, p.y, &x, &y);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%" PRId32 ",%" PRId32, x, y);
    return buf;
}

// Point-list curve: model 4's "ZS" or the user's item 31.
int plot_curve_pts(DPT p0, DPT c1, DPT c2, DPT p3) {
    const double len = bez_len4(p0, c1, c2, p3);
    const double c = update_chord_step(len);
    int n = static_cast<int>(len / c * plot_scale_job / 4);
    n = std::clamp(n, 4, 24);
    int r = move_to_if_needed(p0);
    if (r == 0) r = plot_command(PCMD_PEN_DOWN, 0);
    if (r) return r;
    std::string text = (plot_language == PLANG_USER ? user_text(31) : std::string("ZS")) + steps_text(p0) + ",";
    DPT p = p0;
    for (int i = 1; i <= n; ++i) {
        p = bez_at(p0, c1, c2, p3, static_cast<double>(i) / n);
        text += steps_text(p);
        text += i == n ? plot_terminator() : plot_separator();
    }
    int32_t sx, sy;
    to_plot_steps(p.x, p.y, &sx, &sy);
    plot_set_sent(sx, sy, p);
    return plot_write(text.c_str());
}

// Control-point curve of the user's item 19.
int plot_bezier_user(DPT p0, DPT c1, DPT c2, DPT p3) {
    int r = move_to_if_needed(p0);
    if (r == 0) r = plot_command(PCMD_PEN_DOWN, 0);
    if (r) return r;
    int32_t x0, y0;
    to_plot_steps(p0.x, p0.y, &x0, &y0);
    const bool rel = plot_job_state().relative != 0;
    std::string text = user_text(19);
    char buf[96];
    if (user_plotter.start_point) {
        if (rel)
            std::snprintf(buf, sizeof buf, "0%s0%s", plot_separator(), plot_separator());
        else
            std::snprintf(buf, sizeof buf, "%" PRId32 "%s%" PRId32 "%s", x0, plot_separator(), y0, plot_separator());
        text += buf;
    }
    const DPT pts[3] = {c1, c2, p3};
    for (int i = 0; i < 3; ++i) {
        int32_t x, y;
        to_plot_steps(pts[i].x, pts[i].y, &x, &y);
        if (rel) {
            x -= x0;
            y -= y0;
        }
        std::snprintf(buf, sizeof buf, "%" PRId32 "%s%" PRId32 "%s", x, plot_separator(), y,
                      i == 2 ? plot_terminator() : plot_separator());
        text += buf;
    }
    int32_t ex, ey;
    to_plot_steps(p3.x, p3.y, &ex, &ey);
    plot_set_sent(ex, ey, p3);
    return plot_write(text.c_str());
}

int send_arc(int kind, DPT sp, DPT ep, DPT cp) {
    if (plot_arc_commands_on() && arc_box(kind, sp, ep, cp).inside_window()) return plot_arc(kind, sp, ep, cp);
    return plot_arc_chords(kind, sp, ep, cp);
}

int send_curve4(DPT p0, DPT c1, DPT c2, DPT p3) {
    const auto& st = plot_job_state();
    Box b;
    for (int i = 0; i <= 8; ++i) b.add(bez_at(p0, c1, c2, p3, i / 8.0));
    if (b.inside_window()) {
        if (plot_model == 4 || (plot_language == PLANG_USER && st.has_points_cmd))
            return plot_curve_pts(p0, c1, c2, p3);
        if (plot_language == PLANG_USER && st.has_cubic_cmd) return plot_bezier_user(p0, c1, c2, p3);
    }
    if (plot_arc_commands_on() && st.curves_as_arcs) {
        EHEAD arcs{};
        bezier4_to_arcs(&arcs, p0, c1, c2, p3);
        int r = 0;
        for (ENODE* e = arcs.first; e && r == 0; e = e->next) {
            const SNODE* s = as_seg(e);
            r = e->type == ET_LINE ? plot_line(s->sp.x, s->sp.y, s->ep.x, s->ep.y) : send_arc(e->type, s->sp, s->ep, s->cp);
        }
        ehead_free(&arcs);
        return r;
    }
    const double len = bez_len4(p0, c1, c2, p3);
    const double c = update_chord_step(len);
    const int n = std::max(8, static_cast<int>(len / c * plot_scale_job));
    DPT prev = p0;
    for (int i = 1; i <= n; ++i) {
        const DPT p = bez_at(p0, c1, c2, p3, static_cast<double>(i) / n);
        const int r = plot_line(prev.x, prev.y, p.x, p.y);
        if (r) return r;
        prev = p;
    }
    return 0;
}

DPT nearest_on_circle(DPT c, double r) {
    const DPT pen = pen_or_origin();
    const double d = std::hypot(pen.x - c.x, pen.y - c.y);
    if (d < 1e-12) return DPT{c.x + r, c.y};
    return DPT{c.x + r * (pen.x - c.x) / d, c.y + r * (pen.y - c.y) / d};
}

int send_circle(DPT c, double r) {
    if (r < 0.00001) return 0;
    const bool inside = in_window(c.x - r, c.y - r) && in_window(c.x + r, c.y + r);
    if (!plot_arc_commands_on() || !inside) return plot_circle(c, r);
    const DPT np = nearest_on_circle(c, r);
    const long t = std::labs(plot_job_state().circle_threshold);
    if (plot_language == PLANG_USER && t > 0 && r * plot_steps <= t) {
        if (plot_job_state().circle_threshold < 0) return plot_circle(c, r);
        const DPT opp{2 * c.x - np.x, 2 * c.y - np.y};
        const int res = plot_arc(ET_ARC_CCW, np, opp, c);
        return res ? res : plot_arc(ET_ARC_CCW, opp, np, c);
    }
    return plot_arc(ET_ARC_CCW, np, np, c);
}

int send_segment(const ENODE* e) {
    const SNODE* s = as_seg(e);
    switch (e->type) {
    case ET_LINE:
        return plot_line(s->sp.x, s->sp.y, s->ep.x, s->ep.y);
    case ET_ARC_CW:
    case ET_ARC_CCW:
        return send_arc(e->type, s->sp, s->ep, s->cp);
    case ET_BEZIER3: {
        DPT c1, c2;
        bezier3_to_bezier4(s->sp, s->ep, s->cp, &c1, &c2);
        return send_curve4(s->sp, c1, c2, s->ep);
    }
    case ET_BEZIER4:
        return send_curve4(s->sp, s->cp, s->cp2, s->ep);
    default:
        return 0;
    }
}

bool box_overlaps(const float* box) {
    return box[0] <= plot_win[2] && box[1] <= plot_win[3] && box[2] >= plot_win[0] && box[3] >= plot_win[1];
}

// outer(inner(p)).
XFORM compose(const XFORM& inner, const XFORM& outer) {
    return XFORM{outer.a * inner.a + outer.c * inner.b, outer.b * inner.a + outer.d * inner.b,
                 outer.a * inner.c + outer.c * inner.d, outer.b * inner.c + outer.d * inner.d,
                 outer.a * inner.e + outer.c * inner.f + outer.e, outer.b * inner.e + outer.d * inner.f + outer.f};
}

DPT tx(DPT p, const XFORM* x) {
    DPT o;
    xform_apply_pt(p, x, &o);
    return o;
}

// An arc of a member as chords computed in the member's own coordinates,
// each point mapped through the placement.
int plot_arc_xform(int kind, DPT sp, DPT ep, DPT cp, const XFORM* x) {
    const double r = std::hypot(sp.x - cp.x, sp.y - cp.y);
    if (r < 1e-8) return 0;
    double a0 = std::atan2(sp.y - cp.y, sp.x - cp.x), a1 = std::atan2(ep.y - cp.y, ep.x - cp.x);
    if (kind == ET_ARC_CCW) {
        if (a1 <= a0) a1 += 2 * M_PI;
    } else if (a0 <= a1) {
        a0 += 2 * M_PI;
    }
    const double xscale = std::hypot(x->a, x->b);
    const double c = update_chord_step(r * xscale);
    const double per = c / r / (xscale > 0 ? xscale : 1) / plot_scale_job;
    const double sweep = a1 - a0;
    const int n = static_cast<int>(std::fabs(sweep / per)) + 1;
    DPT prev = tx(sp, x);
    for (int i = 1; i <= n; ++i) {
        const double a = a0 + sweep * i / n;
        const DPT p = tx(DPT{cp.x + r * std::cos(a), cp.y + r * std::sin(a)}, x);
        const int res = plot_line(prev.x, prev.y, p.x, p.y);
        if (res) return res;
        prev = p;
    }
    return 0;
}

// Under a placement with unequal scales or slant a member's arc becomes an
// ellipse arc.  When the plotter takes arc commands and turns curves into
// arcs (item 203), on the languages with that path, the arc goes out as a
// polyline of three-point curves of at most 40 degrees of the member's
// circle each, mapped through the placement; otherwise it is chords.
bool distorted_arcs_as_pieces() {
    return plot_arc_commands_on() && plot_job_state().curves_as_arcs &&
           (plot_language == PLANG_HPGL || plot_language == PLANG_HPGL_REL || plot_language == PLANG_USER);
}

int plot_arc_pieces(int kind, DPT sp, DPT ep, DPT cp, const XFORM* x) {
    PNODE* p = new_pline_xy(nullptr, 0, 0, 0, 0);
    if (!p) return plot_arc_xform(kind, sp, ep, cp, x);
    const int n = xform_arc_into(p, kind, sp, ep, cp, 1, x);
    int r = 0;
    if (n < 0) {
        r = plot_arc_xform(kind, sp, ep, cp, x);
    } else {
        for (const ENODE* s = p->segs.first; s && r == 0; s = s->next) r = send_segment(s);
    }
    free_enode(p);
    return r;
}

int send_segment_xform(const ENODE* e, const XFORM* x, int mirrored, int distorted) {
    const SNODE* s = as_seg(e);
    switch (e->type) {
    case ET_LINE: {
        const DPT a = tx(s->sp, x), b = tx(s->ep, x);
        return plot_line(a.x, a.y, b.x, b.y);
    }
    case ET_ARC_CW:
    case ET_ARC_CCW: {
        int kind = e->type;
        if (mirrored) kind = kind == ET_ARC_CW ? ET_ARC_CCW : ET_ARC_CW;
        const DPT a = tx(s->sp, x), b = tx(s->ep, x), c = tx(s->cp, x);
        if (plot_arc_commands_on() && !distorted && arc_box(kind, a, b, c).inside_window())
            return plot_arc(kind, a, b, c);
        // The pieces are made in the member's own coordinates, so the
        // placement's mirroring turns them without swapping the kind.
        if (distorted && distorted_arcs_as_pieces()) return plot_arc_pieces(e->type, s->sp, s->ep, s->cp, x);
        return plot_arc_xform(e->type, s->sp, s->ep, s->cp, x);
    }
    case ET_BEZIER3: {
        DPT c1, c2;
        bezier3_to_bezier4(s->sp, s->ep, s->cp, &c1, &c2);
        return send_curve4(tx(s->sp, x), tx(c1, x), tx(c2, x), tx(s->ep, x));
    }
    case ET_BEZIER4:
        return send_curve4(tx(s->sp, x), tx(s->cp, x), tx(s->cp2, x), tx(s->ep, x));
    default:
        return 0;
    }
}

}  // namespace

bool plot_marked(const ENODE* e) { return (e->flags & 1) && !(e->flags & 2) && layer_shown(e->layer); }

int plot_circle(DPT c, double r) {
    if (r < 0.00001) return 0;
    const DPT np = nearest_on_circle(c, r);
    return plot_arc_chords(ET_ARC_CCW, np, np, c);
}

int plot_entity(ENODE* e) {
    int r = 0;
    switch (e->type) {
    case ET_LINE:
    case ET_ARC_CW:
    case ET_ARC_CCW:
    case ET_BEZIER3:
    case ET_BEZIER4:
        r = send_segment(e);
        break;
    case ET_CIRCLE:
        r = send_circle(as_circle(e)->cp, as_circle(e)->rad);
        break;
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        if (box_overlaps(p->box))
            for (const ENODE* s = p->segs.first; s && r == 0; s = s->next) r = send_segment(s);
        break;
    }
    case ET_INSERT: {
        INSERT* ins = as_insert(e);
        if (box_overlaps(ins->box)) {
            EHEAD shapes;
            get_block_shapes(ins->block, &shapes);
            XFORM x;
            const int mirrored = insert_xform(ins, &x);
            r = plot_list_xform(&shapes, &x, mirrored, (e->flags & EF_DISTORTED) ? 1 : 0);
        }
        break;
    }
    default:
        break;
    }
    if (r) return r;
    return plot_progress_step() == PLOT_CANCEL ? PLOT_CANCEL : 0;
}

int plot_entity_xform(const ENODE* e, const XFORM* x, int mirrored, int distorted) {
    switch (e->type) {
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        const DPT cc = tx(c->cp, x), edge = tx(DPT{c->cp.x + c->rad, c->cp.y}, x);
        const double r = std::hypot(edge.x - cc.x, edge.y - cc.y);
        if (!distorted) return send_circle(cc, r);
        const DPT s{c->cp.x + c->rad, c->cp.y};
        if (distorted_arcs_as_pieces()) return plot_arc_pieces(ET_ARC_CCW, s, s, c->cp, x);
        return plot_arc_xform(ET_ARC_CCW, s, s, c->cp, x);
    }
    case ET_PLINE: {
        int r = 0;
        for (const ENODE* s = as_pline(e)->segs.first; s && r == 0; s = s->next)
            r = send_segment_xform(s, x, mirrored, distorted);
        return r;
    }
    case ET_INSERT: {
        const INSERT* ins = as_insert(e);
        EHEAD shapes;
        get_block_shapes(ins->block, &shapes);
        XFORM inner;
        const int m = insert_xform(ins, &inner);
        const XFORM both = compose(inner, *x);
        return plot_list_xform(&shapes, &both, m != mirrored, distorted || (e->flags & EF_DISTORTED));
    }
    default:
        return send_segment_xform(e, x, mirrored, distorted);
    }
}

int plot_list_xform(const EHEAD* list, const XFORM* x, int mirrored, int distorted) {
    for (const ENODE* e = list->first; e; e = e->next) {
        if (!layer_shown(e->layer)) continue;
        const int r = plot_entity_xform(e, x, mirrored, distorted);
        if (r) return r;
    }
    return 0;
}

int plot_entities(EHEAD* list) {
    const int pen = plot_job_state().pen_number;
    int r = plot_pen_setup(pen, 0, cfg_plot_speed);
    if (r) return r;
    for (ENODE* e = list->first; e; e = e->next) {
        if (!plot_marked(e)) continue;
        r = plot_entity(e);
        if (r) return r;
    }
    return 0;
}

int plot_extents(const EHEAD* list, double* x0, double* y0, double* x1, double* y1) {
    Box b;
    for (const ENODE* e = list->first; e; e = e->next) {
        if (!(e->flags & 3) || !layer_shown(e->layer)) continue;
        const SNODE* s = as_seg(e);
        switch (e->type) {
        case ET_LINE:
            b.add(s->sp);
            b.add(s->ep);
            break;
        case ET_ARC_CW:
        case ET_ARC_CCW: {
            const Box a = arc_box(e->type, s->sp, s->ep, s->cp);
            b.add(a.x0, a.y0);
            b.add(a.x1, a.y1);
            break;
        }
        case ET_CIRCLE: {
            const CNODE* c = as_circle(e);
            b.add(c->cp.x - c->rad, c->cp.y - c->rad);
            b.add(c->cp.x + c->rad, c->cp.y + c->rad);
            break;
        }
        case ET_BEZIER3:
        case ET_BEZIER4: {
            DPT c1 = s->cp, c2 = s->cp2;
            if (e->type == ET_BEZIER3) bezier3_to_bezier4(s->sp, s->ep, s->cp, &c1, &c2);
            for (int i = 0; i <= 6; ++i) b.add(bez_at(s->sp, c1, c2, s->ep, i / 6.0));
            break;
        }
        case ET_PLINE:
            b.add(as_pline(e)->box[0], as_pline(e)->box[1]);
            b.add(as_pline(e)->box[2], as_pline(e)->box[3]);
            break;
        case ET_INSERT:
            b.add(as_insert(e)->box[0], as_insert(e)->box[1]);
            b.add(as_insert(e)->box[2], as_insert(e)->box[3]);
            break;
        default:
            break;
        }
    }
    if (b.x0 > 1e29) return -1;
    *x0 = b.x0;
    *y0 = b.y0;
    *x1 = b.x1;
    *y1 = b.y1;
    return 0;
}
