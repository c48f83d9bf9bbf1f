/*
 * Draws the records of a cut path and measures them. A walk passes each record to draw_cut_node,
 * which picks the pen, draws when drawing is on, adds to the sums when summing is on, and moves
 * the shared state (position, tool, width, armed arrow) on for the next record. Records must
 * therefore be walked in list order, since a plunge or tool change affects what follows. Full
 * redraws, newly appended records and erasing all go through that function, while cut_path_stats
 * measures a list without touching the walk state.
 */
#include "toolpath/cutdraw.h"

#include <algorithm>
#include <cmath>

#include "core/geom.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "toolpath/cutcfg.h"
#include "toolpath/tooltable.h"
#include "view/attrs.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/primitives.h"
#include "view/workarea.h"

namespace {

constexpr double kEps = 1e-6;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegToRad = 0.017453292519943295;
constexpr int kMinMarkPx = 6;  // the smallest arrow or mark on the screen

CutDrawState g_state;
// Decoded again from cfg_draw_clf_flag at the start of a list walk, a new record or an erase, so a
// changed setting takes effect at the next of these.
ClfDrawSwitches g_sw;

void reset_cut_draw() { g_state = CutDrawState{}; }
const bool registered_ = register_reset(&reset_cut_draw);

bool has_dc(const Dc* dc) { return dc && !dc->isNull(); }

COLORREF rapid_colour() { return color_palette[2]; }
COLORREF cut_colour() { return color_palette[4]; }
// The index comes from a setting, so it is clamped to keep a value outside 0..15 from reading past
// those palette entries.
COLORREF arrow_colour() { return color_palette[std::clamp(cfg_clf_array_color, 0, 15)]; }

// The pen of a record.
void set_cut_pen(const CUTNODE* n, uint32_t flags, Dc* dc) {
    // With the re-link flag alone the walk just corrects start points, so the pen is left as it
    // was.
    if (!has_dc(dc) || flags == CUT_DRAW_RELINK) return;
    const uint32_t keep = flags & (DF_STYLE_MASK | DF_XOR);
    // Without type colours the flags themselves carry the colour. Erasing relies on this: it
    // passes the background colour, and rapids, cuts and drills alike are drawn in it.
    if (!(flags & CUT_DRAW_TYPE_COLOURS)) {
        set_draw_mode(flags & (DF_COLOR_MASK | DF_STYLE_MASK | DF_XOR), dc);
        return;
    }
    switch (n->kind()) {
    case CT_RAPID: set_draw_mode(rapid_colour() | keep, dc); break;
    case CT_DRILL: set_draw_mode(rapid_colour() | keep | DF_DOT_OVERRIDE, dc); break;
    default: {
        int w = 1;
        // With width simulation on, a cut is drawn as wide as the tool at the current depth, but
        // at least one pixel. Rapids and drill moves do not take this width.
        if (tool_width_sim == 1) w = std::max(1, world_to_dev_len(g_state.width));
        set_draw_mode_w(cut_colour() | keep, w, dc);
        break;
    }
    }
}

// The arrow and mark pen: the arrow colour, width 1 (the XOR bit stays).
double mark_size(Dc* dc) {
    double s = g_state.width;
    // On the screen a narrow tool at a small zoom would give an arrow too small to see, so the
    // size is held at kMinMarkPx pixels, converted to world units. A print keeps the true tool
    // width.
    if (!dc->isPrinting()) s = std::max(s, dev_to_world_len(kMinMarkPx));
    return s;
}

void draw_arrow(DPT at, DPT dir, uint32_t flags, Dc* dc) {
    // The pen lives in globals that set_draw_mode overwrites, so they are saved here and put back
    // at the end. A drill record draws its cross after its arrow, and needs its own pen values
    // again by then.
    const int saved_w = pen_width_px;
    const COLORREF saved_c = pen_color;
    const int saved_s = pen_style;
    set_draw_mode((arrow_colour() & DF_COLOR_MASK) | (flags & DF_XOR), dc);
    // The head's tip lies half its size past the middle, so that the arrow
    // sits on the middle of the piece.
    const double s = mark_size(dc);
    draw_arrow_head(DPT{at.x + dir.x * s / 2, at.y + dir.y * s / 2}, dir, s, dc);
    pen_width_px = saved_w;
    pen_color = saved_c;
    pen_style = saved_s;
}

void draw_plunge_mark(DPT at, uint32_t flags, Dc* dc) {
    const int saved_w = pen_width_px;
    const COLORREF saved_c = pen_color;
    const int saved_s = pen_style;
    set_draw_mode((arrow_colour() & DF_COLOR_MASK) | (flags & DF_XOR), dc);
    // The half side is taken at 45 degrees, so the four ends of the cross lie on the tool's
    // circle. A width of 2.4 gives h = 0.849, and each end is 1.2 from the centre.
    double h = std::cos(0.7853981633974485) * g_state.width / 2;
    if (!dc->isPrinting()) h = std::max(h, dev_to_world_len(kMinMarkPx) / 2);
    draw_line_pen(at.x - h, at.y - h, at.x + h, at.y + h, dc);
    draw_line_pen(at.x - h, at.y + h, at.x + h, at.y - h, dc);
    pen_width_px = saved_w;
    pen_color = saved_c;
    pen_style = saved_s;
}

double seg_len(DPT a, DPT b) { return pt_dist(a, b); }

// Signed sweep of an arc record (negative clockwise), start == end a full turn.
double signed_sweep(int type, DPT sp, DPT ep, DPT cp) {
    // atan2 gives angles within one turn, so the plain difference may have the wrong sign for the
    // direction; the loops add or take off whole turns until it fits. From (1,0) to (0,1) about
    // the origin the difference is +90 degrees: counter-clockwise keeps it, clockwise turns it
    // into -270. Equal ends give 0, which kEps pushes on to a full turn.
    double a0 = std::atan2(sp.y - cp.y, sp.x - cp.x);
    double a1 = std::atan2(ep.y - cp.y, ep.x - cp.x);
    double s = a1 - a0;
    if (type == CT_ARC_CCW) {
        while (s <= kEps) s += kTwoPi;
    } else {
        while (s >= -kEps) s -= kTwoPi;
    }
    if (std::fabs(s) > kTwoPi + kEps) s = std::fmod(s, kTwoPi);
    return s;
}

// Returns the point halfway along the sweep and sets dir to the unit tangent in the direction of
// travel. Counter-clockwise from (1,0) to (0,1) about the origin gives the point (0.707, 0.707)
// and the direction (-0.707, 0.707); a clockwise arc takes the opposite sign.
DPT arc_mid_dir(int type, DPT sp, DPT ep, DPT cp, DPT* dir) {
    const double r = pt_dist(sp, cp);
    const double a = std::atan2(sp.y - cp.y, sp.x - cp.x) + signed_sweep(type, sp, ep, cp) / 2;
    const DPT m{cp.x + r * std::cos(a), cp.y + r * std::sin(a)};
    const double sgn = type == CT_ARC_CCW ? 1.0 : -1.0;
    *dir = DPT{-std::sin(a) * sgn, std::cos(a) * sgn};
    return m;
}

// A start arrow on the piece when armed and asked for.
void start_arrow(DPT mid, DPT dir, uint32_t flags, Dc* dc) {
    if (g_state.drawing && g_sw.start_arrow && g_state.arrow_armed) {
        draw_arrow(mid, dir, flags, dc);
        // Disarming after the first arrow leaves one arrow for each plunge, on the first piece cut
        // after it.
        g_state.arrow_armed = false;
    }
}

// Width of the cut a pointed tool leaves at height z: twice the depth below the work plane times
// the tangent of the half angle. With a 90 degree tool 1.5 below the plane this is 2 * 1 * 1.5 =
// 3. The angle must be in radians.
double v_width_at(double z) { return 2 * std::fabs(std::tan(g_state.angle / 2) * (z_work_plane - z)); }

void recompute_width() {
    // An angle of practically zero means a tool with straight sides, whose cut is as wide as its
    // diameter at any depth.
    if (g_state.angle <= 0.0001)
        g_state.width = tool_diameter(g_state.tool);
    else
        g_state.width = v_width_at(g_state.pos.z);
}

// Flattens the curve into out and returns the number of points. Drawing, extents and lengths all
// use these same points, so a curve's length is the sum of its chords.
int bezier_pts(const CUTNODE* n, DPT* out) {
    const CutSeg& s = n->d.seg;
    if (n->kind() == CT_BEZIER3) return bezier3_points(s.from, s.to, s.c1, out);
    return bezier4_points(s.from, s.to, s.c1, s.c2, out);
}

// A record that carries an attachment and a cut mode shows the attachment
// instead of its own geometry: the corner piece (when it has one) from its
// start to the segment's start, in the cut pen, then the segment drawn and
// summed as a record of its kind, so that arrows, sums and the re-linking of
// a rapid work as for any record.  Returns false when the record shows its
// own geometry.
bool draw_attachment(CUTNODE* n, uint32_t flags, Dc* dc) {
    if (!n->attach || n->kind() > CT_ARC_CCW || !(n->type & CUT_MODE_MASK)) return false;
    auto* a = static_cast<CutAttachment*>(n->attach);
    const bool draw = g_state.drawing && has_dc(dc);
    const int ck = a->corner_kind;
    const bool corner = ck == 1 || ck == 2 || ck == 3 || ck == 12 || ck == 13;
    if (corner) {
        CUTNODE pen{};
        // The corner piece is a cut even when the segment after it is a rapid, so a dummy line
        // record selects the cut pen. The segment picks its own pen when it is drawn below.
        pen.type = CT_LINE;
        set_cut_pen(&pen, flags, dc);
        auto piece = [&](DPT p, DPT q) {
            if (draw) draw_line(p, q, dc);
            if (g_state.summing) {
                ext_add_seg(p, q);
                g_state.cut_len += seg_len(p, q);
            }
        };
        // Kind 1 is a straight piece; 2 and 3 are arcs with corner[0] as the centre; 12 goes
        // through one corner point and 13 through two. None of them uses up the start arrow, which
        // stays armed for the segment.
        switch (ck) {
        case 1: piece(a->corner_from, a->seg_from); break;
        case 2:
        case 3:
            if (draw) draw_arc(a->corner_from, a->seg_from, a->corner[0], ck == 2 ? 1 : 0, dc);
            if (g_state.summing) {
                ext_add_arc_xy(ck, a->corner_from, a->seg_from, a->corner[0]);
                g_state.cut_len += arc_len(ck, a->corner_from, a->seg_from, a->corner[0]);
            }
            break;
        case 12:
            piece(a->corner_from, a->corner[0]);
            piece(a->corner[0], a->seg_from);
            break;
        default:
            piece(a->corner_from, a->corner[0]);
            piece(a->corner[0], a->corner[1]);
            piece(a->corner[1], a->seg_from);
            break;
        }
        // The position moves to the end of the corner, so a rapid segment that is re-linked finds
        // its start already matching.
        g_state.pos.x = a->seg_from.x, g_state.pos.y = a->seg_from.y;
    }
    // The temporary record has neither an attachment nor a cut mode, so the nested draw_cut_node
    // call shows its own geometry and the recursion stops there. A seg_kind outside 1..3 is walked
    // as a rapid.
    CUTNODE seg{};
    seg.type = a->seg_kind >= 1 && a->seg_kind <= 3 ? static_cast<uint32_t>(a->seg_kind) : static_cast<uint32_t>(CT_RAPID);
    seg.d.seg.from = a->seg_from;
    seg.d.seg.to = a->seg_to;
    seg.d.seg.c1 = a->seg_centre;
    draw_cut_node(&seg, flags, dc);
    a->seg_from = seg.d.seg.from;  // a re-linked rapid keeps its new start
    return true;
}

}  // namespace

// Hands out the walk state itself, so a caller can set drawing and summing before calling
// draw_cut_node record by record. draw_cut_list sets both flags itself and leaves drawing on and
// summing off.
CutDrawState& cut_draw_state() { return g_state; }

double cut_arc_sweep(int type, DPT sp, DPT ep, DPT cp) { return signed_sweep(type, sp, ep, cp); }

// Picks four switches out of the bit word and ignores the other bits. The default 307 is 0x133,
// which has 0x1, 0x2, 0x20 and 0x100 set, so all four switches are on.
ClfDrawSwitches decode_clf_draw_flags(int value) {
    ClfDrawSwitches s;
    s.rapids = (value & 0x1) != 0;
    s.rapid_arrows = (value & 0x2) != 0;
    s.start_arrow = (value & 0x20) != 0;
    s.plunge_marks = (value & 0x100) != 0;
    return s;
}

void draw_cut_node(CUTNODE* n, uint32_t flags, Dc* dc) {
    if (!n) return;
    set_cut_pen(n, flags, dc);
    if (draw_attachment(n, flags, dc)) return;
    const bool draw = g_state.drawing && has_dc(dc);
    CUTDATA& d = n->d;
    DPT3& pos = g_state.pos;
    switch (n->kind()) {
    case CT_RAPID: {
        // Re-linking writes into the record: if the walk stands at (10,0) and the rapid was stored
        // as starting at (0,0), its start becomes (10,0). This happens with drawing off too, and
        // the length summed below is that of the corrected move.
        if ((flags & CUT_DRAW_RELINK) && (std::fabs(d.seg.from.x - pos.x) > kEps || std::fabs(d.seg.from.y - pos.y) > kEps))
            d.seg.from = DPT{pos.x, pos.y};
        if (draw && g_sw.rapids) {
            draw_line(d.seg.from, d.seg.to, dc);
            if (g_sw.rapid_arrows) {
                DPT mid, dir;
                mid_pt(d.seg.from, d.seg.to, &mid, &dir);
                // A move of no length has no direction for an arrow to point in.
                if (pt_dist(d.seg.from, d.seg.to) > kEps) draw_arrow(mid, dir, flags, dc);
            }
        }
        // The position advances even when rapids are hidden, because re-linking and plunge marks
        // further on depend on it.
        pos.x = d.seg.to.x, pos.y = d.seg.to.y;
        if (g_state.summing) g_state.move_len += seg_len(d.seg.from, d.seg.to);
        break;
    }
    case CT_LINE: {
        if (draw) {
            draw_line(d.seg.from, d.seg.to, dc);
            DPT mid, dir;
            mid_pt(d.seg.from, d.seg.to, &mid, &dir);
            start_arrow(mid, dir, flags, dc);
        }
        pos.x = d.seg.to.x, pos.y = d.seg.to.y;
        if (g_state.summing) {
            ext_add_pt(d.seg.to);
            g_state.cut_len += seg_len(d.seg.from, d.seg.to);
        }
        break;
    }
    case CT_ARC_CW:
    case CT_ARC_CCW: {
        const int t = static_cast<int>(n->kind());
        if (draw) {
            draw_arc(d.seg.from, d.seg.to, d.seg.c1, t == CT_ARC_CW ? 1 : 0, dc);
            DPT dir;
            const DPT mid = arc_mid_dir(t, d.seg.from, d.seg.to, d.seg.c1, &dir);
            start_arrow(mid, dir, flags, dc);
        }
        pos.x = d.seg.to.x, pos.y = d.seg.to.y;
        if (g_state.summing) {
            ext_add_arc_xy(t, d.seg.from, d.seg.to, d.seg.c1);
            g_state.cut_len += arc_len(t, d.seg.from, d.seg.to, d.seg.c1);
        }
        break;
    }
    case CT_CIRCLE:
    case CT_CIRCLE_CW:
    case CT_CIRCLE_CCW: {
        if (flags & CUT_DRAW_TYPE_COLOURS) set_cut_pen(n, flags, dc);
        // The path radius is shifted by half the tool width. Side 1 is the left of the travel,
        // which is inside a counter-clockwise circle and outside a clockwise one: radius 20 with
        // width 2.4 gives 18.8 or 21.2. Side 2 is the reverse, and a CT_CIRCLE without direction
        // keeps its radius.
        const uint32_t side = (n->type & CUT_MODE_MASK) >> CUT_MODE_SHIFT;
        const double w = g_state.width / 2;
        double r = d.circle.radius;
        if (side == 1)
            r = n->kind() == CT_CIRCLE_CCW ? r - w : (n->kind() == CT_CIRCLE_CW ? r + w : r);
        else if (side == 2)
            r = n->kind() == CT_CIRCLE_CCW ? r + w : (n->kind() == CT_CIRCLE_CW ? r - w : r);
        if (draw) {
            draw_circle(d.circle.centre, r, dc);
            DPT u;
            const DPT from = d.circle.from;
            // The stored start may lie off the shifted circle, so it serves just as a direction
            // from the centre, and the arrow goes where that ray meets radius r. If no direction
            // can be had, no arrow is drawn and it stays armed.
            if (unit_vec(from.x - d.circle.centre.x, from.y - d.circle.centre.y, &u)) {
                const DPT on{d.circle.centre.x + u.x * r, d.circle.centre.y + u.y * r};
                // The tangent is the radius direction turned by a right angle: at the rightmost
                // point, u = (1,0), clockwise gives (0,-1) and the other kinds give (0,1).
                const DPT dir = n->kind() == CT_CIRCLE_CW ? DPT{u.y, -u.x} : DPT{-u.y, u.x};
                start_arrow(on, dir, flags, dc);
            }
        }
        if (g_state.summing) {
            ext_add_circle(d.circle.centre, r);
            g_state.cut_len += kTwoPi * r;
        }
        break;
    }
    case CT_DRILL: {
        if ((flags & CUT_DRAW_RELINK) &&
            (std::fabs(d.drill.from.x - pos.x) > kEps || std::fabs(d.drill.from.y - pos.y) > kEps))
            d.drill.from = DPT{pos.x, pos.y};
        if (draw) {
            if (g_sw.rapids) {
                draw_line(d.drill.from, d.drill.to, dc);
                if (g_sw.rapid_arrows && pt_dist(d.drill.from, d.drill.to) > kEps) {
                    DPT mid, dir;
                    mid_pt(d.drill.from, d.drill.to, &mid, &dir);
                    draw_arrow(mid, dir, flags, dc);
                }
            }
            // The cross marks the hole itself, so it is drawn even when the rapid lines are
            // switched off.
            draw_cross_pt(d.drill.to, dc);
        }
        pos.x = d.drill.to.x, pos.y = d.drill.to.y;
        if (g_state.summing) {
            ext_add_pt(d.drill.to);
            g_state.move_len += seg_len(d.drill.from, d.drill.to);
            // Index 0 counts drill records with the CUT_DRILL_KIND bit set, index 1 those without
            // it; cut_path_stats counts the same way.
            ++g_state.drills[(n->type & CUT_DRILL_KIND) ? 0 : 1];
        }
        break;
    }
    case CT_BEZIER3:
    case CT_BEZIER4: {
        // The points stand in the shared pt_buf and serve the curve, the arrow and the sums in
        // turn, so nothing in between may refill it.
        DPT* pts = pt_buf;
        const int k = bezier_pts(n, pts);
        if (draw) {
            draw_points(k, pts, dc);
            // Two points are the least that give a direction, and they also keep m - 1 in range: k
            // = 2 gives m = 1, and k = 9 puts the arrow on pts[4], pointing away from pts[3].
            if (k >= 2) {
                const int m = k / 2;
                DPT dir;
                unit_dir(pts[m - 1], pts[m], &dir);
                start_arrow(pts[m], dir, flags, dc);
            }
        }
        pos.x = d.seg.to.x, pos.y = d.seg.to.y;
        if (g_state.summing) {
            ext_add_pts(k, pts);
            for (int i = 1; i < k; ++i) g_state.cut_len += pt_dist(pts[i - 1], pts[i]);
        }
        break;
    }
    case CT_RAPID_Z:
        pos.z = d.value;
        // A rapid Z move drops an arrow that no cut has used, so it cannot turn up on a later
        // piece before the next plunge.
        g_state.arrow_armed = false;
        break;
    case CT_FEED_Z:
        pos.z = d.value;
        // The width must follow the new depth before the mark is drawn, since the mark takes its
        // size from it.
        if (tool_width_sim == 1) recompute_width();
        if (draw && g_sw.plunge_marks) draw_plunge_mark(DPT{pos.x, pos.y}, flags, dc);
        g_state.arrow_armed = true;
        if (g_state.summing) ext_add_xy(pos.x, pos.y);
        break;
    case CT_LINE3D: {
        const DPT3 a = d.line3d.from, b = d.line3d.to;
        if (draw) {
            if (tool_width_sim == 1 && (flags & CUT_DRAW_TYPE_COLOURS)) {
                auto width_px = [](double z) { return std::max(1.0, 2.0 * world_to_dev_len(std::fabs(std::tan(g_state.angle / 2) * (z_work_plane - z)))); };
                if (std::fabs(a.x - b.x) > 0.0001) {
                    // A line drawn in one go has one pen width, but the cut of a pointed tool
                    // widens with depth, so the line is split into short pieces. A length of 5
                    // with a unit of 0.5 gives 10 pieces; the clamp keeps at least one and at most
                    // 10000.
                    const double unit = flatten_unit();
                    const double len = pt_dist(a.x, a.y, b.x, b.y);
                    int pieces = unit > 0 ? static_cast<int>(len / unit) : 1;
                    pieces = std::clamp(pieces, 1, 10000);
                    for (int i = 0; i < pieces; ++i) {
                        const double t0 = static_cast<double>(i) / pieces, t1 = static_cast<double>(i + 1) / pieces;
                        const DPT3 p{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0, a.z + (b.z - a.z) * t0};
                        const DPT3 q{a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1, a.z + (b.z - a.z) * t1};
                        // Each piece takes the width of its narrower end, so the drawing does not
                        // show more material removed than the cut takes there.
                        pen_width_px = static_cast<int>(std::min(width_px(p.z), width_px(q.z)));
                        draw_line(DPT{p.x, p.y}, DPT{q.x, q.y}, dc);
                    }
                    g_state.width = v_width_at(b.z);
                } else {
                    pen_width_px = static_cast<int>(width_px(b.z));
                    draw_line(DPT{a.x, a.y}, DPT{b.x, b.y}, dc);
                }
            } else {
                draw_line(DPT{a.x, a.y}, DPT{b.x, b.y}, dc);
            }
            DPT mid, dir;
            mid_pt(DPT{a.x, a.y}, DPT{b.x, b.y}, &mid, &dir);
            start_arrow(mid, dir, flags, dc);
        }
        pos = b;
        if (g_state.summing) {
            ext_add_seg(DPT{a.x, a.y}, DPT{b.x, b.y});
            // The length includes the depth, while the extents above use just x and y: a move of
            // 3, 4 and 12 adds 13.
            g_state.cut_len += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
        }
        break;
    }
    case CT_ORIGIN: pos = d.origin; break;
    case CT_TOOL:
        // A tool change starts from the full diameter; with width simulation on, the next Z feed
        // replaces it by the width at that depth. The table's angle is in degrees and is turned
        // into radians here for the tangent.
        g_state.tool = d.ivalue;
        g_state.width = tool_diameter(d.ivalue);
        g_state.angle = tool_angle(d.ivalue) * kDegToRad;
        break;
    default: break;
    }
}

int draw_cut_list(CUTHEAD* list, uint32_t flags, Dc* dc) {
    if (!list) return 0;
    // Without a usable device the walk still runs with drawing off, so positions, re-linking and
    // the tool state are worked out all the same. Position, tool and width are not cleared here;
    // they carry over until an origin or tool record sets them.
    if (!has_dc(dc)) flags &= ~CUT_DRAW_ON_DC;
    g_sw = decode_clf_draw_flags(cfg_draw_clf_flag);
    g_state.drawing = (flags & CUT_DRAW_ON_DC) != 0;
    g_state.summing = false;
    g_state.arrow_armed = false;
    int i = 0;
    // Both the end of the chain and the count in no stop the walk, so nodes linked beyond the
    // count are not shown.
    for (CUTNODE* n = list->first; n && i < list->no; n = n->next, ++i) draw_cut_node(n, flags, dc);
    g_state.drawing = true;
    g_state.summing = false;
    // The end of the walk becomes the builder's position, from which draw_new_record later starts.
    cut_pos = g_state.pos;
    return list->no;
}

// Returns -1 for a null list or one without a motion, and then leaves out, counts and the extents
// as they were. Otherwise it returns 1 with the rapid length, cut length, lower left corner and
// size in out, and the drill counts in counts; either pointer may be null. It measures the
// records' own geometry: attachments are not followed and circles keep their stored radius.
int cut_path_stats(const CUTHEAD* list, double out[6], int counts[2]) {
    if (!list) return -1;
    bool moves = false;
    {
        int i = 0;
        for (const CUTNODE* n = list->first; n && i < list->no; n = n->next, ++i) {
            const uint32_t k = n->kind();
            // An origin lies within the motion range but cuts nothing, so a list holding just
            // origins and modal records counts as empty.
            if (k <= CT_MOTION_LIMIT && k != CT_ORIGIN) moves = true;
        }
    }
    if (!moves) return -1;
    ext_reset();
    double move = 0, cut = 0;
    int drills[2] = {0, 0};
    int i = 0;
    for (const CUTNODE* n = list->first; n && i < list->no; n = n->next, ++i) {
        const CUTDATA& d = n->d;
        switch (n->kind()) {
        // Rapids add to the move length but not to the extents, so the box covers what is cut or
        // drilled and not the way there.
        case CT_RAPID: move += pt_dist(d.seg.from, d.seg.to); break;
        case CT_LINE:
            ext_add_seg(d.seg.from, d.seg.to);
            cut += pt_dist(d.seg.from, d.seg.to);
            break;
        case CT_ARC_CW:
        case CT_ARC_CCW: {
            const int t = static_cast<int>(n->kind());
            ext_add_arc_xy(t, d.seg.from, d.seg.to, d.seg.c1);
            // As drawn: an arc back to its own start is a full turn.
            cut += std::fabs(signed_sweep(t, d.seg.from, d.seg.to, d.seg.c1)) * pt_dist(d.seg.from, d.seg.c1);
            break;
        }
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW:
            ext_add_circle(d.circle.centre, d.circle.radius);
            cut += kTwoPi * d.circle.radius;
            break;
        case CT_DRILL:
            ext_add_pt(d.drill.to);
            move += pt_dist(d.drill.from, d.drill.to);
            ++drills[(n->type & CUT_DRILL_KIND) ? 0 : 1];
            break;
        case CT_BEZIER3:
        case CT_BEZIER4: {
            DPT* pts = pt_buf;
            const int k = bezier_pts(n, pts);
            ext_add_pts(k, pts);
            for (int j = 1; j < k; ++j) cut += pt_dist(pts[j - 1], pts[j]);
            break;
        }
        case CT_LINE3D: {
            const DPT3 a = d.line3d.from, b = d.line3d.to;
            ext_add_seg(DPT{a.x, a.y}, DPT{b.x, b.y});
            cut += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
            break;
        }
        default: break;
        }
    }
    if (out) {
        out[0] = move;
        out[1] = cut;
        out[2] = ext_min_x;
        out[3] = ext_min_y;
        out[4] = ext_max_x - ext_min_x;
        out[5] = ext_max_y - ext_min_y;
    }
    if (counts) {
        counts[0] = drills[0];
        counts[1] = drills[1];
    }
    return 1;
}

namespace {

void draw_new_record(CUTNODE* n, Dc* dc) {
    g_sw = decode_clf_draw_flags(cfg_draw_clf_flag);
    // The walk stands where the builder stood before this record.
    g_state.pos = cut_pos;
    const bool saved = g_state.drawing;
    g_state.drawing = true;
    // The records the builders append without drawing (Z moves, modal
    // records) since the last motion are walked first, so that plunge marks,
    // the start arrow and the tool's width come out as a full redraw shows
    // them.
    CUTNODE* first = n;
    // Steps back over Z moves and modal records to the last motion. With a rapid, a Z feed and a
    // new line, first ends on the Z feed, which sets the depth and arms the arrow that the line
    // then takes.
    while (first->prev && (first->prev->kind() == CT_RAPID_Z || first->prev->kind() == CT_FEED_Z ||
                           first->prev->kind() >= CT_ORIGIN))
        first = first->prev;
    for (CUTNODE* m = first; m && m != n; m = m->next) draw_cut_node(m, CUT_DRAW_NORMAL, dc);
    // An origin record among those just walked may have moved the position, so x and y go back to
    // the builder's; z keeps the depth the walk reached.
    g_state.pos.x = cut_pos.x;
    g_state.pos.y = cut_pos.y;
    draw_cut_node(n, CUT_DRAW_NORMAL, dc);
    g_state.drawing = saved;
}

// Draws count records from first again in the background colour. They must still be linked and
// alive at this point, as the loop reads each one and its next pointer.
void erase_records(CUTNODE* first, int count, Dc* dc) {
    g_sw = decode_clf_draw_flags(cfg_draw_clf_flag);
    const bool saved = g_state.drawing;
    g_state.drawing = true;
    for (CUTNODE* n = first; n && count > 0; n = n->next, --count)
        draw_cut_node(n, (bg_color & DF_COLOR_MASK) | CUT_DRAW_ON_DC, dc);
    g_state.drawing = saved;
}

void view_drawer(uint32_t flags, Dc* dc) { draw_cut_list(&cut_list, flags, dc); }

}  // namespace

// Connects this drawing to the view and to the path builders. The three functions have internal
// linkage, so other code reaches them through the pointers set here.
void install_cut_drawing() {
    set_cut_list_drawer(&view_drawer);
    cut_draw_hooks().draw_new = &draw_new_record;
    cut_draw_hooks().erase = &erase_records;
}
