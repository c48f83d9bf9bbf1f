/*
 * Lays a string of characters along a line, arc, circle, curve or polyline, and runs the command
 * that picks the string and the figure. The string is first made straight and horizontal, so that
 * x serves as distance along the figure and y as height over the base line. arrange_on_figure
 * optionally stretches the string, takes its Frame, and passes it to the placing function for the
 * figure. These functions read the straight boxes while overwriting positions, so measuring waits
 * until the end. Curves and polylines go through a Path of straight and circular parts.
 */
#include "text/arrange.h"

#include <cctype>
#include <cmath>
#include <vector>

#include "commands/editsel.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "text/align.h"
#include "text/relayout.h"
#include "text/shapecmds.h"
#include "text/textcfg.h"
#include "text/textstring.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pick.h"

namespace {

constexpr uint32_t kDrawMeasure = DRAW_MODE_NORMAL | DRAWF_MEASURE;
constexpr int kMaskInserts = 1 << (ET_INSERT - 1);  // 512
// The margin lets a pick exactly level with the centre on its left, at angle pi, count as the
// upper half.
constexpr double kLowerHalf = 3.1415936535897933;    // pi + 1e-6
constexpr int STR_SELECT_FIGURE = 3108;

bool selected_insert(const ENODE* e) { return e->type == ET_INSERT && (e->flags & EF_SEL_MASK) == EF_SELECTED; }

double angle_of(DPT p, DPT c) { return vec_angle_2pi(p.x - c.x, p.y - c.y); }

// fmod keeps the sign of its argument, so a negative rest is lifted by one turn: -pi/2 becomes 3
// pi/2.
double norm_2pi(double a) {
    a = std::fmod(a, GEOM_2PI);
    if (a < 0) a += GEOM_2PI;
    return a;
}

double box_mid_x(const INSERT* i) { return (static_cast<double>(i->box[0]) + i->box[2]) / 2; }

// The frame of the string: its box, its count, its first node and base y.
struct Frame {
    double min_x = 0, max_x = 0, y0 = 0, ys = 0;
    int n = 0;
    INSERT* first = nullptr;
    INSERT* last = nullptr;
};

// The base line is that of c0; other characters keep their height difference to it. It has to be
// taken before placing, which overwrites x and y.
Frame take_frame(EHEAD* list, INSERT* c0) {
    Frame f;
    const StringBox b = string_box(list, c0->group);
    f.min_x = b.min_x;
    f.max_x = b.max_x;
    f.n = b.count;
    f.first = b.first;
    f.last = b.last;
    f.y0 = c0->y;
    f.ys = std::fabs(c0->yscale);
    return f;
}

void measure_selected(EHEAD* list) {
    for (ENODE* e = list->first; e; e = e->next)
        if ((e->flags & EF_SEL_MASK) == EF_SELECTED) measure_entity(e);
}

// --- paths measured by arc length ---------------------------------------------------

// A part of a path: straight from p to q, or an arc about k from p.
struct PathPart {
    bool arc = false;
    DPT p{}, q{};
    DPT k{};
    double s1 = 1;  // +1 counter-clockwise, -1 clockwise
    double len = 0;
};

// The parts follow each other in reading order and len is the sum of their lengths. The end
// directions serve characters that run off either end.
struct Path {
    std::vector<PathPart> parts;
    DPT start{}, end{};
    double start_dir = 0, end_dir = 0;  // angles of the tangents at the ends
    double len = 0;
    bool closed = false;
};

void add_straight(Path& path, DPT p, DPT q) {
    const double l = pt_dist(p, q);
    // Parts without length are dropped, so path_point can divide by the length of a stored part.
    if (l <= 0) return;
    path.parts.push_back(PathPart{false, p, q, {}, 1, l});
    path.len += l;
}

void add_flattened(Path& path, const DPT* pts, int n) {
    for (int i = 1; i < n; ++i) add_straight(path, pts[i - 1], pts[i]);
}

void add_curve(Path& path, const ENODE* s, DPT sp) {
    DPT buf[PT_BUF_SIZE];
    const SNODE* c = as_seg(s);
    int n;
    if (s->type == ET_BEZIER3)
        n = eval_bezier3(bezier3_steps(sp, c->ep, c->cp), sp, c->ep, c->cp, buf);
    else
        n = bezier4_eval(bezier4_steps(sp, c->ep, c->cp, c->cp2), sp, c->ep, c->cp, c->cp2, buf);
    add_flattened(path, buf, n);
}

// The direction of a segment at its start (at_end 0) or its end (1).
double seg_dir(const ENODE* s, DPT sp, int at_end) {
    const SNODE* c = as_seg(s);
    switch (s->type) {
    case ET_ARC_CW:
    case ET_ARC_CCW: {
        // A tangent is square to the radius, a quarter turn ahead for counter-clockwise arcs and
        // behind for clockwise ones. A counter-clockwise arc starting at angle 0 therefore sets
        // off at 90 degrees.
        const double a = angle_of(at_end ? c->ep : sp, c->cp);
        return s->type == ET_ARC_CW ? a - GEOM_PI / 2 : a + GEOM_PI / 2;
    }
    case ET_BEZIER3:
        // A Bezier curve leaves its start towards the first control point and reaches its end from
        // the last one.
        return at_end ? vec_angle(c->ep.x - c->cp.x, c->ep.y - c->cp.y) : vec_angle(c->cp.x - sp.x, c->cp.y - sp.y);
    case ET_BEZIER4:
        return at_end ? vec_angle(c->ep.x - c->cp2.x, c->ep.y - c->cp2.y) : vec_angle(c->cp.x - sp.x, c->cp.y - sp.y);
    default:
        return vec_angle(c->ep.x - sp.x, c->ep.y - sp.y);
    }
}

void add_segment(Path& path, const ENODE* s, DPT sp) {
    // The trace decides which callback runs. Lines and arcs are stored exactly; the curve
    // callbacks ignore their arguments and flatten s itself.
    auto sink = seg_sink([&](DPT a, DPT b) { add_straight(path, a, b); },
                         [&](int type, DPT a, DPT b, DPT cp) {
                             const double l = arc_len(type, a, b, cp);
                             if (l > 0) {
                                 path.parts.push_back(PathPart{true, a, b, cp, type == ET_ARC_CCW ? 1.0 : -1.0, l});
                                 path.len += l;
                             }
                         },
                         [&](DPT, DPT, DPT) { add_curve(path, s, sp); },
                         [&](DPT, DPT, DPT, DPT) { add_curve(path, s, sp); });
    entity_ops(s->type).trace(s, sp, sink);
}

// The path of a curve or a polyline; false for other figures.
bool build_path(const ENODE* fig, Path* out) {
    Path path;
    if (fig->type == ET_BEZIER3 || fig->type == ET_BEZIER4) {
        const SNODE* c = as_seg(fig);
        add_curve(path, fig, c->sp);
        path.start = c->sp;
        path.end = c->ep;
        path.start_dir = seg_dir(fig, c->sp, 0);
        path.end_dir = seg_dir(fig, c->sp, 1);
    } else if (fig->type == ET_PLINE) {
        const PNODE* p = as_pline(fig);
        const ENODE* s = p->segs.first;
        const ENODE* last = nullptr;
        DPT last_sp{};
        for (int i = 0; i < p->segs.no && s; ++i, s = s->next) {
            // Circles inside a polyline add nothing to the path. A polyline holding nothing else
            // leaves last null and is refused below.
            if (s->type == ET_CIRCLE) continue;
            DPT sp;
            seg_start_pt(p, s, &sp);
            if (!last) path.start_dir = seg_dir(s, sp, 0);
            add_segment(path, s, sp);
            last = s;
            last_sp = sp;
        }
        if (!last) return false;
        path.end_dir = seg_dir(last, last_sp, 1);
        path.start = p->sp;
        path.end = p->ep;
        path.closed = (p->flags & EF_CLOSED) != 0;
    } else {
        return false;
    }
    *out = std::move(path);
    return true;
}

// The point at arc length t (0 <= t <= len).
DPT path_point(const Path& path, double t) {
    double c = 0;
    for (const PathPart& pc : path.parts) {
        // An end shared by two parts belongs to the earlier one. On an arc of radius 10, a
        // distance of 5 past its start turns the angle by 5 / 10 = 0.5 radians.
        if (t <= c + pc.len) {
            const double d = t - c;
            if (!pc.arc) return DPT{pc.p.x + (pc.q.x - pc.p.x) * d / pc.len, pc.p.y + (pc.q.y - pc.p.y) * d / pc.len};
            const double j = pt_dist(pc.p, pc.k), phi = angle_of(pc.p, pc.k) + pc.s1 * d / j;
            return DPT{pc.k.x + j * std::cos(phi), pc.k.y + j * std::sin(phi)};
        }
        c += pc.len;
    }
    // Reached when t lies past the summed lengths, for instance by rounding.
    return path.end;
}

// One character placed at arc length t of its box centre, h its half
// width, v its height over the base line.
void place_on_path(const Path& path, INSERT* ch, double t, double h, double v) {
    auto along_tangent = [&](DPT at, double theta, double d) {
        // Goes d along the tangent and v square to it on the left, which is up for text reading
        // that way. The tangent's angle is added to the character's own.
        ch->x = at.x + d * std::cos(theta) + v * std::cos(theta + GEOM_PI / 2);
        ch->y = at.y + d * std::sin(theta) + v * std::sin(theta + GEOM_PI / 2);
        ch->angle = static_cast<float>(ch->angle + theta);
    };
    if (t < 0) {
        // Text longer than the path can start before it. t - h is then negative and leads
        // backwards along the start tangent.
        along_tangent(path.start, path.start_dir, t - h);
        return;
    }
    double c = 0;
    for (const PathPart& pc : path.parts) {
        // t is the place of the box centre, while x belongs to the left side, hence the step back
        // by h in both branches.
        if (t < c + pc.len) {
            if (!pc.arc) {
                const double theta = vec_angle(pc.q.x - pc.p.x, pc.q.y - pc.p.y);
                along_tangent(pc.p, theta, t - c - h);
            } else {
                const double j = pt_dist(pc.p, pc.k);
                const double phi = angle_of(pc.p, pc.k) + pc.s1 * (t - c) / j;
                // Seen along a counter-clockwise arc, up points to the centre, so height shortens
                // the radius; on a clockwise arc it lengthens it. With j = 10 and v = 1 this gives
                // 9 and 11.
                const double rho = j - pc.s1 * v;
                // Back by half the width against the reading direction.
                ch->x = pc.k.x + rho * std::cos(phi) + h * pc.s1 * std::sin(phi);
                ch->y = pc.k.y + rho * std::sin(phi) - h * pc.s1 * std::cos(phi);
                // The turn makes a character upright at the top of a clockwise arc, where phi is
                // pi/2, and at the bottom of a counter-clockwise one, where phi is 3 pi/2.
                ch->angle = static_cast<float>(ch->angle + phi + (pc.s1 < 0 ? -GEOM_PI / 2 : -3 * GEOM_PI / 2));
            }
            return;
        }
        c += pc.len;
    }
    // At or beyond the end: along the end tangent.
    along_tangent(path.end, path.end_dir, t - path.len - h);
}

// The length of a figure; closed figures are marked.
double figure_length(const ENODE* fig, DPT pick, double ys, bool* closed) {
    *closed = false;
    if (fig->type == ET_CIRCLE) {
        *closed = true;
        const CNODE* c = as_circle(fig);
        const double l = GEOM_2PI * c->rad;
        // A pick on the centre has no direction and counts as the top, as in on_circle.
        const double phi = pt_dist_sq(pick, c->cp) <= 1e-6 ? GEOM_PI / 2 : angle_of(pick, c->cp);
        return phi >= kLowerHalf ? l + ys : l;
    }
    // Lines and arcs by their own length; curves and polylines by the path
    // the characters follow.
    double len = 0;
    // Stays true unless the trace reports a line or an arc, which then supply the length
    // themselves.
    bool by_path = true;
    auto own = [&] {
        len = entity_ops(fig->type).length(fig, as_seg(fig)->sp);
        by_path = false;
    };
    auto sink = seg_sink([&](DPT, DPT) { own(); }, [&](int, DPT, DPT, DPT) { own(); }, [](DPT, DPT, DPT) {},
                         [](DPT, DPT, DPT, DPT) {});
    trace_entity(fig, sink);
    if (!by_path) return len;
    Path path;
    if (!build_path(fig, &path)) return 0;
    *closed = path.closed;
    return path.len;
}

// Stretches or compresses the string to the length of the figure.
void fill_to_figure(EHEAD* list, const ENODE* fig, DPT pick, INSERT* c0) {
    const Frame f = take_frame(list, c0);
    bool closed = false;
    const double l = figure_length(fig, pick, f.ys, &closed);
    double w = f.max_x - f.min_x;
    // On a closed figure the last character also needs a gap before the first, so one average gap
    // is added. Five glyphs of 16 in a width of 100 leave 20 / 4 = 5, making w 105.
    if (closed && f.n > 1) w += (w - glyph_width_sum(f.n, f.first)) / (f.n - 1);
    const uint32_t id = c0->group;
    // Collected once, so that the spreading can address the characters by number and reach the
    // last one directly.
    std::vector<INSERT*> nodes;
    for (ENODE* e = f.first; e && static_cast<int>(nodes.size()) < f.n; e = e->next)
        if (selected_insert(e) && as_insert(e)->group == id) nodes.push_back(as_insert(e));
    double r = w > 0.01 ? l / w : 1;
    if (w <= 0.01 || r >= 1) {
        if (!closed && f.n > 1) {
            const INSERT* last = nodes.back();
            const double wl = static_cast<double>(last->box[2]) - last->box[0];
            // On an open figure the last glyph must end at l, so its own width is left out of the
            // stretching. With w = 100, a last glyph of 20 and l = 180, r is 160 / 80 = 2 and the
            // glyph moves from 80 to 160. The test avoids dividing by almost nothing.
            if (std::fabs(w - wl) > 0.01) r = (l - wl) / (w - wl);
        }
        // Opens the gaps without widening glyphs. The first character is the fixed point, so the
        // loop starts at 1.
        for (size_t k = 1; k < nodes.size(); ++k) nodes[k]->x = f.min_x + (nodes[k]->x - f.min_x) * r;
    } else {
        for (INSERT* i : nodes) {
            // Scaling about 0 displaces the whole string, which does no harm because placing uses
            // differences from a frame taken afterwards.
            i->x *= r;
            i->xscale = static_cast<float>(i->xscale * r);
            insert_check_shape(i);
        }
    }
    // The caller takes a new Frame from these boxes.
    measure_selected(list);
}

template <class Place>
void for_selected(EHEAD* list, Place place) {
    for (ENODE* e = list->first; e; e = e->next)
        if (selected_insert(e)) place(as_insert(e));
}

int on_line(EHEAD* list, const SNODE* ln, DPT pick, int fill, const Frame& f) {
    const DPT s = ln->sp, e = ln->ep;
    const double th = std::atan2(e.y - s.y, e.x - s.x), w = f.max_x - f.min_x;
    const DPT m{(s.x + e.x) / 2, (s.y + e.y) / 2};
    const DPT d{std::cos(th), std::sin(th)};
    DPT a = s;
    // Filled text begins at the start of the line. Otherwise the pick chooses an anchor: on a line
    // from 0 to 100, a string 30 wide begins at 0 for the start, at 70 for the end and at 35 for
    // the middle.
    if (!fill) {
        const int k = nearest_of_three(pick, s, e, m);
        if (k == 2) a = DPT{e.x - w * d.x, e.y - w * d.y};
        if (k == 3) a = DPT{m.x - w / 2 * d.x, m.y - w / 2 * d.y};
    }
    for_selected(list, [&](INSERT* i) {
        // u and v are the place in the straight string, turned by th and set down at a.
        const double u = i->x - f.min_x, v = i->y - f.y0;
        i->x = a.x + u * d.x + v * std::cos(th + GEOM_PI / 2);
        i->y = a.y + u * d.y + v * std::sin(th + GEOM_PI / 2);
        i->angle = static_cast<float>(i->angle + th);
    });
    return 1;
}

// Characters round a centre k from the angle phi0, s1 the reading sense.
void round_centre(EHEAD* list, DPT k, double r, double phi0, double s1, double origin, const Frame& f) {
    for_selected(list, [&](INSERT* i) {
        const double v = i->y - f.y0;
        const double phi = phi0 + s1 * (i->x - origin) / r, rho = r - s1 * v;
        // The position follows the character's x, but its tilt is taken at the box centre, so that
        // the glyph leans evenly over the curve. The box still holds the straight layout at this
        // point.
        const double phic = phi0 + s1 * (box_mid_x(i) - origin) / r;
        i->x = k.x + rho * std::cos(phi);
        i->y = k.y + rho * std::sin(phi);
        i->angle = static_cast<float>(i->angle + phic + (s1 < 0 ? -GEOM_PI / 2 : -3 * GEOM_PI / 2));
    });
}

int on_arc(EHEAD* list, const SNODE* arc, DPT pick, int fill, const Frame& f) {
    const double s1 = arc->type == ET_ARC_CCW ? 1.0 : -1.0;
    const double j = pt_dist(arc->sp, arc->cp), w = f.max_x - f.min_x;
    if (j * j <= 1e-8) return 0;
    DPT mid{};
    arc_mid_pt(arc->type, arc->sp, arc->ep, arc->cp, &mid, nullptr);
    double phi0 = angle_of(arc->sp, arc->cp);
    if (!fill) {
        const int k = nearest_of_three(pick, arc->sp, arc->ep, mid);
        // To end at the arc's end the string starts w / j radians before it, against the reading
        // sense: a width of 5 on radius 10 is 0.5. The middle takes half of that.
        if (k == 2) phi0 = angle_of(arc->ep, arc->cp) - s1 * w / j;
        if (k == 3) phi0 = angle_of(mid, arc->cp) - s1 * (w / 2) / j;
    }
    round_centre(list, arc->cp, j, norm_2pi(phi0), s1, f.min_x, f);
    return 1;
}

int on_circle(EHEAD* list, const CNODE* c, DPT pick, const Frame& f) {
    const double phi0 = pt_dist_sq(pick, c->cp) <= 1e-6 ? GEOM_PI / 2 : angle_of(pick, c->cp);
    // The upper half reads clockwise with the base line on the circle. The lower half reads
    // counter-clockwise with the base line further out by the character height: with radius 10 and
    // height 2 it lies at 12, and a point 2 above it touches the circle at 10.
    double r = c->rad, s1 = -1;
    if (phi0 >= kLowerHalf) {
        s1 = 1;
        r += f.ys;
    }
    if (!(r > 0)) return 0;
    // The middle of the string is the origin, so the text is centred on the picked direction.
    round_centre(list, c->cp, r, phi0, s1, (f.min_x + f.max_x) / 2, f);
    return 1;
}

int on_path(EHEAD* list, const ENODE* fig, DPT pick, int fill, const Frame& f) {
    Path path;
    if (!build_path(fig, &path) || path.parts.empty()) return 0;
    const double l = path.len, w = f.max_x - f.min_x;
    // The arc length at which the string begins. For text longer than the path it can be negative:
    // l = 50 and w = 60 anchored at the end give -10, and the first characters follow the start
    // tangent.
    double a0 = 0;
    if (!fill) {
        const int k = nearest_of_three(pick, path.start, path.end, path_point(path, l / 2));
        if (k == 2) a0 = l - w;
        if (k == 3) a0 = (l - w) / 2;
    }
    for_selected(list, [&](INSERT* i) {
        const double t = box_mid_x(i) - f.min_x + a0;
        const double h = (static_cast<double>(i->box[2]) - i->box[0]) / 2;
        place_on_path(path, i, t, h, i->y - f.y0);
    });
    return 1;
}

}  // namespace

int nearest_of_three(DPT p, DPT p1, DPT p2, DPT p3) {
    const double d1 = pt_dist_sq(p, p1), d2 = pt_dist_sq(p, p2), d3 = pt_dist_sq(p, p3);
    // The third point must be strictly nearer than both others; a tie between the first two goes
    // to the first.
    if (d3 < d1 && d3 < d2) return 3;
    return d1 <= d2 ? 1 : 2;
}

double glyph_width_sum(int n, const ENODE* first) {
    double sum = 0;
    int k = 0;
    for (const ENODE* e = first; e && k < n; e = e->next, ++k) {
        if (e->type != ET_INSERT) continue;
        const INSERT* i = as_insert(e);
        // Codes from CHAR_CHINESE_FIRST on count with |xscale| instead of the width of their box.
        sum += i->code < CHAR_CHINESE_FIRST ? static_cast<double>(i->box[2]) - i->box[0] : std::fabs(i->xscale);
    }
    return sum;
}

// Prepares what the placing functions assume, a horizontal string with fresh boxes. One turned
// character, or one neighbour not lying in the horizontal direction, is enough to lay the line out
// again; otherwise the positions stay and only the boxes are measured.
int straighten_text_for_layout(EHEAD* list) {
    if (!list) return 0;
    bool relay = false;
    for (ENODE* e = list->first; e && !relay; e = e->next) {
        if (!selected_insert(e) || as_insert(e)->code < 32) continue;
        INSERT* i = as_insert(e);
        if (i->angle >= 1e-6) relay = true;
        INSERT* n = next_string_char(list, i);
        if (n && selected_insert(n) && point_direction(DPT{i->x, i->y}, DPT{n->x, n->y}) != TEXT_DIR_H) relay = true;
    }
    if (relay) {
        INSERT* c0 = first_selected_char(list);
        if (c0)
            relayout_string_horizontal(list, c0, char_spacing, eng_char_spacing, cfg_sentence_fix_space, text_width, 0);
    }
    measure_selected(list);
    return relay ? 1 : 0;
}

int arrange_on_figure(EHEAD* list, const ENODE* figure, DPT pick, int fill, Dc* dc) {
    if (!list || !figure) return 0;
    INSERT* c0 = first_selected_char(list);
    if (!c0) return 0;
    // The stretching comes before the Frame, which must describe the final width.
    if (fill) fill_to_figure(list, figure, pick, c0);
    const Frame f = take_frame(list, c0);
    // Along a line or an arc, round a circle; along the path of a curve or
    // a polyline.
    int placed = 0;
    bool along_own = false;
    auto sink = seg_sink(
        [&](DPT, DPT) {
            placed = on_line(list, as_seg(figure), pick, fill, f);
            along_own = true;
        },
        [&](int, DPT, DPT, DPT) {
            placed = on_arc(list, as_seg(figure), pick, fill, f);
            along_own = true;
        },
        [](DPT, DPT, DPT) {}, [](DPT, DPT, DPT, DPT) {});
    if (figure->type == ET_CIRCLE) {
        placed = on_circle(list, as_circle(figure), pick, f);
    } else {
        trace_entity(figure, sink);
        // Neither callback ran, so the figure is followed through a Path, if one can be built.
        if (!along_own) placed = on_path(list, figure, pick, fill, f);
    }
    // Runs even when placed is 0, so the characters end up unselected, measured and drawn in that
    // case too. The placing functions add angles, hence the normalising.
    for (ENODE* e = list->first; e; e = e->next) {
        if (!selected_insert(e)) continue;
        INSERT* i = as_insert(e);
        insert_norm_angle(i);
        i->flags &= ~static_cast<uint32_t>(EF_SEL_MASK);
        measure_entity(i);
        sel_draw_entity(i, kDrawMeasure, dc);
    }
    return placed;
}

// --- the command --------------------------------------------------------------------

namespace {

// The values matter: arrange takes cmd_step - 1 as its fill flag, 0 for LAY_FIGURE and 1 for
// LAY_FILL.
enum LayoutStep { LAY_SELECT = 0, LAY_FIGURE = 1, LAY_FILL = 2 };

void ask_figure(Dc* dc) {
    set_select_prompt(STR_SELECT_FIGURE);
    select_input(CMD_SELECT, dc);
}

void take_string(Dc* dc) {
    // Below 2 the step stays at LAY_SELECT, so that another click can try again.
    if (pick_whole_strings(&draw_list, dc) < 2) return;
    pick_type_mask = PICK_MASK_FIGURES;
    cmd_step = LAY_FIGURE;
}

// The figure: the entity the pick marked, which stays unselected.
ENODE* take_figure() {
    ENODE* fig = nullptr;
    for (ENODE* e = draw_list.first; e; e = e->next) {
        if (!(e->flags & (EF_PICK | EF_PICK2))) continue;
        // Marks are removed from whatever carries them, even after the figure has been found, so
        // that none is left for the next pick.
        e->flags &= ~static_cast<uint32_t>(EF_PICK | EF_PICK2);
        if (!fig && (entity_type_bit(e->type) & PICK_MASK_FIGURES)) fig = e;
    }
    return fig;
}

void arrange(ENODE* fig, Dc* dc) {
    // Copied at the start, before drawing and the restart of the command.
    const DPT pick = pick_hit.cursor;
    const int fill = cmd_step - 1;
    sel_set_fill(&draw_list, 0);
    undo_save_selected_step(&draw_list);
    Dc* d = dc_unless_filled(dc);
    // Taken before the characters move, so that redraw_area can repaint the place they leave.
    const EBOX area = selected_area();
    if (d) draw_selected(&draw_list, bg_erase_mode(), d);
    straighten_text_for_layout(&draw_list);
    arrange_on_figure(&draw_list, fig, pick, fill, d);
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, d);
    redraw_area(area, d);
    cmd_dispatch(CMD_START, dc);
}

void on_click(Dc* dc) {
    if (cmd_step == LAY_SELECT) {
        take_string(dc);
        if (cmd_step == LAY_FIGURE) ask_figure(dc);
        return;
    }
    ENODE* fig = take_figure();
    if (!fig) return;
    arrange(fig, dc);
}

void on_enter(int event, Dc* dc) {
    if (cmd_step == LAY_SELECT && count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    const char* t = typed_text;
    while (*t == ' ' || *t == '\t') ++t;
    // F switches to filling and asks for the figure again; other input beeps and repeats the
    // present step.
    if (cmd_step != LAY_SELECT && event == CMD_ENTER && std::toupper(static_cast<unsigned char>(*t)) == 'F') {
        cmd_step = LAY_FILL;
        ask_figure(dc);
        return;
    }
    reprompt_beep();
    if (cmd_step == LAY_SELECT)
        select_input(CMD_SELECT, dc);
    else
        ask_figure(dc);
}

}  // namespace

int cmd_shape_layout(int event, Dc* dc) {
    switch (event) {
    case CMD_START: {
        reset_cmd_state(0);
        set_cmd_name();
        cmd_step = LAY_SELECT;
        // Set at each start, because the figure step of an earlier run leaves the mask on figures.
        pick_type_mask = kMaskInserts;
        const int kept = sel_filter_types(&pick_list, 1, kMaskInserts, dc);
        sel_clear(&pick_list);
        select_input(CMD_START, dc);
        // One insert selected beforehand stands for the first click. With more, it is not clear
        // which string is meant, so they are unselected and the operator picks.
        if (kept == 1) {
            selection_to_picks(&draw_list);
            on_click(dc);
        } else if (kept > 1) {
            unselect_all(&draw_list);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
        on_click(dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        on_enter(event, dc);
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        end_command(dc);
        return 0;
    case CMD_SUSPEND:
        select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        select_input(event, dc);
        return 0;
    default:
        return 0;
    }
}
