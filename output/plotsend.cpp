#include "output/plotsend.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/bezier_arcs.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/transform.h"
#include "outkit/plotprogress.h"
#include "output/cutmods.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotlang.h"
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

DPT unit(DPT v) {
    const double d = std::hypot(v.x, v.y);
    return d < 1e-12 ? DPT{0, 0} : DPT{v.x / d, v.y / d};
}

// The direction from the first of the points q that differs from p to p.
DPT away_from(DPT p, std::initializer_list<DPT> q) {
    for (const DPT& c : q) {
        const DPT u = unit(DPT{p.x - c.x, p.y - c.y});
        if (u.x != 0 || u.y != 0) return u;
    }
    return DPT{0, 0};
}

// Direction of travel of an arc at a point of it.
DPT arc_tangent(int kind, DPT p, DPT cp) {
    const DPT u = unit(DPT{p.x - cp.x, p.y - cp.y});
    return kind == ET_ARC_CCW ? DPT{-u.y, u.x} : DPT{u.y, -u.x};
}

// Sends the pieces of a path inside one half-cut group.
template <class Fn>
int in_group(DPT start, Fn&& send) {
    int previous = 0;
    int r = halfcut_group_enter(start, &previous);
    if (r == 0) r = send();
    halfcut_group_leave(previous);
    return r;
}

// A four-point curve, with straight extensions of head and tail length off
// its end control points (0: none).
int send_curve4(DPT p0, DPT c1, DPT c2, DPT p3, double head = 0, double tail = 0) {
    const auto& st = plot_job_state();
    const DPT hd = away_from(p0, {c1, c2, p3}), td = away_from(p3, {c2, c1, p0});
    const DPT hs{p0.x + hd.x * head, p0.y + hd.y * head}, te{p3.x + td.x * tail, p3.y + td.y * tail};
    int r = 0;
    Box b;
    for (int i = 0; i <= 8; ++i) b.add(bez_at(p0, c1, c2, p3, i / 8.0));
    const bool points_cmd = plot_model == 4 || (plot_language == PLANG_USER && st.has_points_cmd);
    const bool cubic_cmd = plot_language == PLANG_USER && st.has_cubic_cmd;
    if (b.inside_window() && (points_cmd || cubic_cmd)) {
        if (head > 0 && (r = plot_line(hs.x, hs.y, p0.x, p0.y))) return r;
        // Half-cut: a curve longer than what remains of the phase goes out
        // as chords.
        bool as_command = true;
        if (halfcut_active()) {
            r = halfcut_path_start(p0);
            if (r == 0) r = halfcut_check();
            if (r) return r;
            as_command = !halfcut_active() || halfcut_take_command(bez_len4(p0, c1, c2, p3), false);
        }
        if (as_command) {
            if (halfcut_lifted())
                r = plot_move(p0.x, p0.y, p3.x, p3.y);
            else
                r = points_cmd ? plot_curve_pts(p0, c1, c2, p3) : plot_bezier_user(p0, c1, c2, p3);
            if (r == 0 && tail > 0) r = plot_line(p3.x, p3.y, te.x, te.y);
            return r;
        }
        head = 0;  // already sent
    } else if (plot_arc_commands_on() && st.curves_as_arcs) {
        EHEAD arcs{};
        bezier4_to_arcs(&arcs, p0, c1, c2, p3);
        // The extensions join the arc list as lines: a line piece is
        // lengthened in place, an arc gets a tangent line.
        if (head > 0 && arcs.first) {
            SNODE* f = as_seg(arcs.first);
            if (arcs.first->type == ET_LINE) {
                const DPT u = unit(DPT{f->sp.x - f->ep.x, f->sp.y - f->ep.y});
                f->sp = DPT{f->sp.x + u.x * head, f->sp.y + u.y * head};
            } else {
                const DPT t = arc_tangent(arcs.first->type, f->sp, f->cp);
                r = plot_line(f->sp.x - t.x * head, f->sp.y - t.y * head, f->sp.x, f->sp.y);
            }
        }
        SNODE* tail_line = nullptr;
        DPT tail_from{}, tail_to{};
        if (tail > 0 && arcs.last) {
            SNODE* l = as_seg(arcs.last);
            if (arcs.last->type == ET_LINE) {
                const DPT u = unit(DPT{l->ep.x - l->sp.x, l->ep.y - l->sp.y});
                l->ep = DPT{l->ep.x + u.x * tail, l->ep.y + u.y * tail};
            } else {
                const DPT t = arc_tangent(arcs.last->type, l->ep, l->cp);
                tail_line = l;
                tail_from = l->ep;
                tail_to = DPT{l->ep.x + t.x * tail, l->ep.y + t.y * tail};
            }
        }
        if (r == 0 && arcs.first)
            r = in_group(as_seg(arcs.first)->sp, [&] {
                int res = 0;
                for (ENODE* e = arcs.first; e && res == 0; e = e->next) {
                    const SNODE* s = as_seg(e);
                    res = e->type == ET_LINE ? plot_line(s->sp.x, s->sp.y, s->ep.x, s->ep.y)
                                             : send_arc(e->type, s->sp, s->ep, s->cp);
                }
                if (res == 0 && tail_line) res = plot_line(tail_from.x, tail_from.y, tail_to.x, tail_to.y);
                return res;
            });
        ehead_free(&arcs);
        return r;
    }
    const double len = bez_len4(p0, c1, c2, p3);
    const double c = update_chord_step(len);
    const int n = std::max(8, static_cast<int>(len / c * plot_scale_job));
    return in_group(head > 0 ? hs : p0, [&] {
        int res = head > 0 ? plot_line(hs.x, hs.y, p0.x, p0.y) : 0;
        DPT prev = p0;
        for (int i = 1; i <= n && res == 0; ++i) {
            const DPT p = bez_at(p0, c1, c2, p3, static_cast<double>(i) / n);
            res = plot_line(prev.x, prev.y, p.x, p.y);
            prev = p;
        }
        if (res == 0 && tail > 0) res = plot_line(p3.x, p3.y, te.x, te.y);
        return res;
    });
}

DPT nearest_on_circle(DPT c, double r) {
    const DPT pen = pen_or_origin();
    const double d = std::hypot(pen.x - c.x, pen.y - c.y);
    if (d < 1e-12) return DPT{c.x + r, c.y};
    return DPT{c.x + r * (pen.x - c.x) / d, c.y + r * (pen.y - c.y) / d};
}

int send_circle_body(DPT c, double r);

// A circle from the point nearest the pen; with a tail the knife runs on
// past that point by its length.
int send_circle(DPT c, double r, double tail = 0) {
    if (r < 0.00001) return 0;
    if (tail <= 0) return send_circle_body(c, r);
    const DPT np = nearest_on_circle(c, r);
    return in_group(np, [&] {
        int res = send_circle_body(c, r);
        const double a = std::atan2(np.y - c.y, np.x - c.x) + std::min(tail / r, 1.9 * M_PI);
        if (res == 0) res = send_arc(ET_ARC_CCW, np, DPT{c.x + r * std::cos(a), c.y + r * std::sin(a)}, c);
        return res;
    });
}

int send_circle_body(DPT c, double r) {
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
    int res = 0;
    auto sink = seg_sink([&](DPT sp, DPT ep) { res = plot_line(sp.x, sp.y, ep.x, ep.y); },
                         [&](int type, DPT sp, DPT ep, DPT cp) { res = send_arc(type, sp, ep, cp); },
                         [&](DPT sp, DPT ep, DPT cp) {
                             DPT c1, c2;
                             bezier3_to_bezier4(sp, ep, cp, &c1, &c2);
                             res = send_curve4(sp, c1, c2, ep);
                         },
                         [&](DPT sp, DPT ep, DPT cp, DPT cp2) { res = send_curve4(sp, cp, cp2, ep); });
    trace_entity(e, sink);
    return res;
}

// An arc lengthened by head before its start and tail past its end, in its
// own direction; a sweep of a whole turn or more goes out in pieces.
int send_arc_ext(int kind, DPT sp, DPT ep, DPT cp, double head, double tail) {
    const double r = std::hypot(sp.x - cp.x, sp.y - cp.y);
    if (r < 1e-8 || (head <= 0 && tail <= 0)) return send_arc(kind, sp, ep, cp);
    const double dir = kind == ET_ARC_CCW ? 1 : -1;
    const double a0 = std::atan2(sp.y - cp.y, sp.x - cp.x);
    double sweep = dir * (std::atan2(ep.y - cp.y, ep.x - cp.x) - a0);
    while (sweep <= 1e-12) sweep += 2 * M_PI;
    const double start = a0 - dir * head / r;
    const double total = sweep + (head + tail) / r;
    const int pieces = static_cast<int>(std::ceil(total / (1.5 * M_PI)));
    auto at = [&](double a) { return DPT{cp.x + r * std::cos(a), cp.y + r * std::sin(a)}; };
    return in_group(at(start), [&] {
        int res = 0;
        for (int i = 0; i < pieces && res == 0; ++i)
            res = send_arc(kind, at(start + dir * total * i / pieces), at(start + dir * total * (i + 1) / pieces), cp);
        return res;
    });
}

// A segment of a path with extensions of head and tail length (0: none).
int send_segment_ext(const SNODE& g, double head, double tail) {
    int res = 0;
    auto sink = seg_sink(
        [&](DPT sp, DPT ep) {
            const DPT u = unit(DPT{ep.x - sp.x, ep.y - sp.y});
            res = plot_line(sp.x - u.x * head, sp.y - u.y * head, ep.x + u.x * tail, ep.y + u.y * tail);
        },
        [&](int type, DPT sp, DPT ep, DPT cp) { res = send_arc_ext(type, sp, ep, cp, head, tail); },
        [&](DPT sp, DPT ep, DPT cp) {
            DPT c1, c2;
            bezier3_to_bezier4(sp, ep, cp, &c1, &c2);
            res = send_curve4(sp, c1, c2, ep, head, tail);
        },
        [&](DPT sp, DPT ep, DPT cp, DPT cp2) { res = send_curve4(sp, cp, cp2, ep, head, tail); });
    trace_entity(&g, sink);
    return res;
}

// One piece of a polyline's path: a segment record of its own.
using Piece = SNODE;
Piece piece(int type, DPT sp, DPT ep, DPT cp, DPT cp2) {
    SNODE s{};
    s.type = static_cast<uint8_t>(type);
    s.sp = sp;
    s.ep = ep;
    s.cp = cp;
    s.cp2 = cp2;
    return s;
}

// A polyline's segments in sending order.  A closed one with an extension
// starts where the extension overlaps a straight or gently curved stretch:
// the line or arc segment longer than the long-segment length whose chord
// middle is nearest the pen is split at its middle, the path starting with
// its second half and ending with its first; without one, the path starts
// at the segment whose start is nearest the pen.
std::vector<Piece> pline_pieces(const PNODE* p, bool split_closed) {
    std::vector<Piece> v;
    for (const ENODE* e = p->segs.first; e; e = e->next) {
        const SNODE* s = as_seg(e);
        v.push_back(piece(e->type, s->sp, s->ep, s->cp, s->cp2));
    }
    if (!split_closed || v.empty()) return v;
    const DPT pen = pen_or_origin();
    int best = -1;
    double best_d = 1e300;
    for (size_t i = 0; i < v.size(); ++i) {
        const Piece& s = v[i];
        if (s.type != ET_LINE && s.type != ET_ARC_CW && s.type != ET_ARC_CCW) continue;
        if (std::hypot(s.ep.x - s.sp.x, s.ep.y - s.sp.y) <= overcut_long_len()) continue;
        const double d = std::hypot((s.sp.x + s.ep.x) / 2 - pen.x, (s.sp.y + s.ep.y) / 2 - pen.y);
        if (d < best_d) {
            best_d = d;
            best = static_cast<int>(i);
        }
    }
    std::vector<Piece> out;
    if (best >= 0) {
        const Piece s = v[best];
        DPT m{(s.sp.x + s.ep.x) / 2, (s.sp.y + s.ep.y) / 2};
        if (s.type != ET_LINE) arc_mid_pt(s.type, s.sp, s.ep, s.cp, &m, nullptr);
        out.push_back(piece(s.type, m, s.ep, s.cp, s.cp2));
        for (size_t k = 1; k < v.size(); ++k) out.push_back(v[(best + k) % v.size()]);
        out.push_back(piece(s.type, s.sp, m, s.cp, s.cp2));
        return out;
    }
    size_t first = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (std::hypot(v[i].sp.x - pen.x, v[i].sp.y - pen.y) < std::hypot(v[first].sp.x - pen.x, v[first].sp.y - pen.y))
            first = i;
    for (size_t k = 0; k < v.size(); ++k) out.push_back(v[(first + k) % v.size()]);
    return out;
}

// A polyline in one half-cut group, the head extension on its first piece
// and the tail extension on its last.
int send_pline(const PNODE* p) {
    overcut_head_on(p);
    overcut_tail_on(p);
    const double head = overcut_take_head(), tail = overcut_take_tail();
    const ENODE* f = p->segs.first;
    const ENODE* l = p->segs.last;
    const bool closed = f && l && std::hypot(as_seg(f)->sp.x - as_seg(l)->ep.x, as_seg(f)->sp.y - as_seg(l)->ep.y) <= 0.0001;
    const std::vector<Piece> pieces = pline_pieces(p, closed && (head > 0 || tail > 0));
    if (pieces.empty()) return 0;
    return in_group(pieces.front().sp, [&] {
        int r = 0;
        for (size_t i = 0; i < pieces.size() && r == 0; ++i) {
            const Piece& s = pieces[i];
            r = send_segment_ext(s, i == 0 ? head : 0, i + 1 == pieces.size() ? tail : 0);
        }
        return r;
    });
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

// Whether a placement turns the drawing over (a mirror in x or in y, in
// whatever rotation): arcs then run the other way round.  The sign of the
// scales alone does not tell: a mirror in y is a mirror in x turned half
// round.
int reverses(const XFORM& x) { return x.a * x.d - x.b * x.c < 0 ? 1 : 0; }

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
    } else if (p->segs.first) {
        r = in_group(as_seg(p->segs.first)->sp, [&] {
            int res = 0;
            for (const ENODE* s = p->segs.first; s && res == 0; s = s->next) res = send_segment(s);
            return res;
        });
    }
    free_enode(p);
    return r;
}

int send_segment_xform(const ENODE* e, const XFORM* x, int mirrored, int distorted) {
    int res = 0;
    auto sink = seg_sink(
        [&](DPT sp, DPT ep) {
            const DPT a = tx(sp, x), b = tx(ep, x);
            res = plot_line(a.x, a.y, b.x, b.y);
        },
        [&](int type, DPT sp, DPT ep, DPT cp) {
            int kind = type;
            if (mirrored) kind = kind == ET_ARC_CW ? ET_ARC_CCW : ET_ARC_CW;
            const DPT a = tx(sp, x), b = tx(ep, x), c = tx(cp, x);
            if (plot_arc_commands_on() && !distorted && arc_box(kind, a, b, c).inside_window())
                res = plot_arc(kind, a, b, c);
            // The pieces are made in the member's own coordinates, so the
            // placement's mirroring turns them without swapping the kind.
            else if (distorted && distorted_arcs_as_pieces())
                res = plot_arc_pieces(type, sp, ep, cp, x);
            else
                res = plot_arc_xform(type, sp, ep, cp, x);
        },
        [&](DPT sp, DPT ep, DPT cp) {
            DPT c1, c2;
            bezier3_to_bezier4(sp, ep, cp, &c1, &c2);
            res = send_curve4(tx(sp, x), tx(c1, x), tx(c2, x), tx(ep, x));
        },
        [&](DPT sp, DPT ep, DPT cp, DPT cp2) { res = send_curve4(tx(sp, x), tx(cp, x), tx(cp2, x), tx(ep, x)); });
    trace_entity(e, sink);
    return res;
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
    case ET_CIRCLE:
        overcut_clear_flags();
        r = send_circle(as_circle(e)->cp, as_circle(e)->rad, overcut_on() ? overcut_tail_len() : 0);
        break;
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        if (box_overlaps(p->box)) r = send_pline(p);
        break;
    }
    case ET_INSERT: {
        INSERT* ins = as_insert(e);
        if (box_overlaps(ins->box)) {
            EHEAD shapes;
            get_block_shapes(ins->block, &shapes);
            XFORM x;
            insert_xform(ins, &x);
            r = plot_list_xform(&shapes, &x, reverses(x), (e->flags & EF_DISTORTED) ? 1 : 0);
        }
        break;
    }
    default:
        // A line, arc or curve, with the overcut's extensions.
        if (is_segment_type(e->type)) {
            const double head = overcut_take_head(), tail = overcut_take_tail();
            r = send_segment_ext(*as_seg(e), head, tail);
        }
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
        insert_xform(ins, &inner);
        const XFORM both = compose(inner, *x);
        return plot_list_xform(&shapes, &both, reverses(both), distorted || (e->flags & EF_DISTORTED));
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
    for (ENODE* e = list->first; e && r == 0; e = e->next) {
        if (!plot_marked(e)) continue;
        overcut_flags_for_entity();
        r = plot_entity(e);
    }
    overcut_clear_flags();
    return r;
}

bool plot_entity_box(const ENODE* e, double box[4]) {
    Box b;
    // Lines by their ends, arcs by their box, curves by their exact box
    // (points along them fell short of an extreme between two of them, and
    // the plot by extents cut the curve there).
    auto curve = [&](DPT sp, DPT ep, DPT c1, DPT c2) {
        EBOX x;
        bezier4_box_exact(sp, c1, c2, ep, &x);
        b.add(x.min_x, x.min_y);
        b.add(x.max_x, x.max_y);
    };
    auto sink = seg_sink(
        [&](DPT sp, DPT ep) {
            b.add(sp);
            b.add(ep);
        },
        [&](int type, DPT sp, DPT ep, DPT cp) {
            const Box a = arc_box(type, sp, ep, cp);
            b.add(a.x0, a.y0);
            b.add(a.x1, a.y1);
        },
        [&](DPT sp, DPT ep, DPT cp) {
            DPT c1, c2;
            bezier3_to_bezier4(sp, ep, cp, &c1, &c2);
            curve(sp, ep, c1, c2);
        },
        curve);
    if (!trace_entity(e, sink)) {
        switch (e->type) {
        case ET_CIRCLE: {
            const CNODE* c = as_circle(e);
            b.add(c->cp.x - c->rad, c->cp.y - c->rad);
            b.add(c->cp.x + c->rad, c->cp.y + c->rad);
            break;
        }
        case ET_PLINE:
        case ET_INSERT: {
            // Worked out from the shapes: the stored boxes take curves
            // from points along them.  An instance's members on hidden
            // layers are not plotted and widen nothing, and a box of
            // nothing drawn (an instance of an empty definition) is no box.
            const EBOX s = entity_box_exact(e);
            if (!(s.min_x <= s.max_x && s.min_y <= s.max_y)) return false;
            b.add(s.min_x, s.min_y);
            b.add(s.max_x, s.max_y);
            break;
        }
        default:
            return false;
        }
    }
    box[0] = b.x0;
    box[1] = b.y0;
    box[2] = b.x1;
    box[3] = b.y1;
    return true;
}

int plot_extents(const EHEAD* list, double* x0, double* y0, double* x1, double* y1) {
    Box b;
    for (const ENODE* e = list->first; e; e = e->next) {
        if (!(e->flags & 3) || !layer_shown(e->layer)) continue;
        double box[4];
        if (!plot_entity_box(e, box)) continue;
        b.add(box[0], box[1]);
        b.add(box[2], box[3]);
    }
    if (b.x0 > 1e29) return -1;
    *x0 = b.x0;
    *y0 = b.y0;
    *x1 = b.x1;
    *y1 = b.y1;
    return 0;
}
