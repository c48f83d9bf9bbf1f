/*
 * Runs the polygon command as a chain of steps held in cmd_step: cmd_draw_polygon sends clicks to
 * on_point and typed answers to on_enter. Both lead to take_shape_point, which turns the stored
 * first point and the new one into vertices, adds them to the drawing as a closed polyline and
 * asks for the next centre. The geometry is in the three polygon_by functions, two of which work
 * out a centre or vertex and leave the rest to polygon_by_vertex. The steps share g, whose points
 * also serve to take the preview off the screen, so the preview must be erased before new vertices
 * are computed.
 */
#include "commands/polygon.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "commands/cmdconv.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pen.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/promptline.h"
#include "view/rubberband.h"
#include "view/typed.h"

int polygon_sides = 4;

namespace {

constexpr int STR_SIDES = 2281;
constexpr int STR_SIDE_OR_CENTRE = 2282;
constexpr int STR_INSCRIBED_OR_CIRCUMSCRIBED = 2283;
constexpr int STR_SIDE_FIRST = 2284;
constexpr int STR_SIDE_SECOND = 2285;
constexpr int STR_ENTER_RADIUS = 2286;
constexpr int STR_ZERO_VECTOR = 2287;

constexpr double kPi = 3.14159265358979323846;
// This limit holds for typed radii; a clicked point has to be at least DEGENERATE away from the
// first point.
constexpr double MIN_TYPED_RADIUS = 0.01;
constexpr double DEGENERATE = 1e-8;

struct PolygonState {
    DPT first{};  // the centre, or the first end of a side
    // A polygon of n sides needs n + 1 points because the first is repeated at the end: 319 for
    // the largest count, within the 320 held here.
    DPT pts[POLYGON_MAX_SIDES + 2]{};
    int shown = 0;  // sides of the preview on the screen
    // 1 while polar_before holds the user's polar_readout setting, which has to be put back.
    int polar_saved = 0;
    int polar_before = 0;
};
PolygonState g;

void reset_polygon_cmd() {
    polygon_sides = 4;
    g = PolygonState{};
}
const bool registered_ = register_reset(&reset_polygon_cmd);

// Drawn in XOR mode, so drawing the same points a second time removes them. n is the number of
// sides, hence n + 1 points.
void draw_preview(int n, Dc* dc) {
    if (n <= 0) return;
    set_draw_mode(DF_XOR + rb_color, dc);
    draw_points(n + 1, g.pts, dc);
}

// Must run while g.pts still holds the points that were drawn. Setting shown to 0 makes a second
// call do nothing instead of drawing the polygon again.
void preview_erase(Dc* dc) {
    draw_preview(g.shown, dc);
    g.shown = 0;
}

void preview_show(Dc* dc) {
    if (!dc || dc->isNull()) return;
    g.shown = polygon_sides;
    draw_preview(g.shown, dc);
}

void force_polar() {
    // The setting is saved on the first call alone. A second call before restore_polar would
    // otherwise save the forced 1 and lose the user's value.
    if (!g.polar_saved) {
        g.polar_before = polar_readout;
        g.polar_saved = 1;
    }
    polar_readout = 1;
}
void restore_polar() {
    if (!g.polar_saved) return;
    polar_readout = g.polar_before;
    g.polar_saved = 0;
}

bool radius_step() { return cmd_step == POLYGON_STEP_INSCRIBED || cmd_step == POLYGON_STEP_CIRCUMSCRIBED; }

// The vertices for point p at the current step; 1, or -1 when degenerate.
int vertices_for(DPT p) {
    switch (cmd_step) {
    case POLYGON_STEP_INSCRIBED:
        return polygon_by_vertex(polygon_sides, g.first, p, g.pts);
    case POLYGON_STEP_CIRCUMSCRIBED:
        return polygon_by_side_middle(polygon_sides, g.first, p, g.pts);
    default:
        return polygon_by_side(polygon_sides, g.first, p, g.pts);
    }
}

// The polyline of the n + 1 points; null when a side cannot be made.
PNODE* pline_from_points(int n, const DPT* pts) {
    PNODE* p = new_pline_at(&draw_list, pts[0]);
    if (!p) return nullptr;
    for (int i = 1; i <= n; ++i) {
        // A side that cannot be made gives up the whole polyline: it is taken out of draw_list
        // before it is freed, so the list keeps no pointer to it.
        if (!CREAT_SET_PLINE(p, pts[i])) {
            ehead_unlink(&draw_list, p);
            free_enode(p);
            return nullptr;
        }
    }
    // The polyline's end and the last segment's end are both set to the start point, so the
    // outline closes exactly. Measuring comes last, when the ends are final.
    p->ep = p->sp;
    as_seg(p->segs.last)->ep = p->sp;
    measure_entity(p);
    return p;
}

void ask_centre(Dc* dc) {
    cmd_blip = 2;
    cmd_step = POLYGON_STEP_CENTRE;
    prompt(STR_SIDE_OR_CENTRE);
    input_point(CMD_START, dc);
}

void erase_all(Dc* dc) {
    preview_erase(dc);
    rubber_line_erase(dc);
}

// A point at a radius or second-end step.
void take_shape_point(DPT p, Dc* dc) {
    erase_all(dc);
    // A degenerate point changes neither the step nor g.first. The user gets the message and picks
    // again from the same first point, with the polar readout still forced at a radius step.
    if (vertices_for(p) < 0) {
        error_id(STR_ZERO_VECTOR);
        set_prompt(prompt_text);
        base_pt = g.first;
        base_pt_set = 1;
        input_point(CMD_START, dc);
        return;
    }
    restore_polar();
    // When the polyline could not be made nothing is added, and the command still goes on to the
    // next centre.
    if (PNODE* pl = pline_from_points(polygon_sides, g.pts)) cmd_add_entity(pl, dc, DRAW_NORMAL_EXT);
    ask_centre(dc);
}

// The first non-blank character of the typed text, upper-cased; 0 for none.
int keyword() { return peek_upper(typed_text); }

// The typed count of sides: 1 with *n, 0 when the text is no count.
int typed_count(int* n) {
    const char* s = typed_text;
    while (*s == ' ' || *s == '\t') ++s;
    if (!*s) {
        *n = polygon_sides;
        return 1;
    }
    // A result of -2 is taken as text that is not a value, and the count is refused.
    if (typed_value(s, nullptr) == -2) return 0;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // The whole text has to be used up apart from blanks: "6 " gives 6, while "6x" stops at the x
    // and is refused. So are 2 and 319, which lie outside 3 to 318, and numbers too big for a
    // long, which set errno.
    if (errno || !end || *end || v < 3 || v > POLYGON_MAX_SIDES) return 0;
    *n = static_cast<int>(v);
    return 1;
}

void start_radius(int step, Dc* dc) {
    cmd_step = step;
    prompt(STR_ENTER_RADIUS);
    input_point(CMD_START, dc);
    base_pt = g.first;
    rb_anchor = g.first;
    rb_drawn = 0;
    base_pt_set = 1;
    // The radius is picked with the polar readout on; restore_polar undoes this once a polygon is
    // accepted or the command ends or is suspended.
    force_polar();
    g.shown = 0;
}

void on_enter(Dc* dc) {
    switch (cmd_step) {
    case POLYGON_STEP_SIDES: {
        int n = 0;
        if (!typed_count(&n)) {
            reprompt_beep();
            return;
        }
        // Stored only once the text has passed, so a refused answer keeps the old default.
        polygon_sides = n;
        ask_centre(dc);
        return;
    }
    case POLYGON_STEP_CENTRE:
        if (keyword() == 'E') {
            cmd_step = POLYGON_STEP_SIDE_FIRST;
            prompt(STR_SIDE_FIRST);
        } else {
            reprompt_beep();
        }
        input_point(CMD_START, dc);
        return;
    case POLYGON_STEP_KIND: {
        const int k = keyword();
        // An empty answer counts as I.
        if (k == 0 || k == 'I')
            start_radius(POLYGON_STEP_INSCRIBED, dc);
        else if (k == 'C')
            start_radius(POLYGON_STEP_CIRCUMSCRIBED, dc);
        else
            reprompt_beep();
        return;
    }
    case POLYGON_STEP_INSCRIBED:
    case POLYGON_STEP_CIRCUMSCRIBED: {
        char* end = nullptr;
        const double r = std::strtod(typed_text, &end);
        // The text must give strtod something to read, and the value must be finite, which keeps
        // out "inf" and "nan".
        const bool number = typed_value(typed_text, nullptr) != -2 && end && end != typed_text && std::isfinite(r);
        if (!number || r < MIN_TYPED_RADIUS) {
            reprompt_beep();
            base_pt_set = 1;
            input_point(CMD_START, dc);
            return;
        }
        // The vertex or side middle that puts a side level at the bottom.
        const double n = polygon_sides;
        // With 4 sides and radius 10 about (0, 0), the inscribed case takes the vertex at 45 - 90
        // = -45 degrees, about (7.07, -7.07), so the bottom side lies at y = -7.07. The
        // circumscribed case takes the side middle (0, -10), and the bottom side lies at y = -10.
        const DPT p = cmd_step == POLYGON_STEP_INSCRIBED
                          ? DPT{g.first.x + r * std::cos(kPi / n - kPi / 2), g.first.y + r * std::sin(kPi / n - kPi / 2)}
                          : DPT{g.first.x, g.first.y - r};
        take_shape_point(p, dc);
        return;
    }
    default:
        reprompt_beep();
        input_point(CMD_START, dc);
        return;
    }
}

void on_point(Dc* dc) {
    if (hit_is_pending(snap_hit)) {
        reprompt_beep();
        input_point(CMD_START, dc);
        return;
    }
    const DPT p = input_pt;
    switch (cmd_step) {
    case POLYGON_STEP_CENTRE:
        g.first = p;
        ref_pt = p;
        cmd_blip = 1;
        prompt(STR_INSCRIBED_OR_CIRCUMSCRIBED);
        cmd_step = POLYGON_STEP_KIND;  // the answer is typed
        return;
    case POLYGON_STEP_SIDE_FIRST:
        // The first end is stored as g.first too, so the later steps and the repaint treat it just
        // like a centre.
        g.first = p;
        ref_pt = p;
        base_pt = p;
        rb_anchor = p;
        base_pt_set = 1;
        g.shown = 0;
        prompt(STR_SIDE_SECOND);
        cmd_step = POLYGON_STEP_SIDE_SECOND;
        input_point(CMD_START, dc);
        return;
    case POLYGON_STEP_INSCRIBED:
    case POLYGON_STEP_CIRCUMSCRIBED:
    case POLYGON_STEP_SIDE_SECOND:
        take_shape_point(p, dc);
        return;
    default:
        return;
    }
}

void end_polygon(Dc* dc) {
    // The preview and the rubber line come off before the command's state is given up.
    erase_all(dc);
    restore_polar();
    end_command_nodc();
}

}  // namespace

int polygon_by_vertex(int n, DPT centre, DPT vertex, DPT* out) {
    const double r = pt_dist(centre, vertex);
    // Written as a negated comparison so that a NaN distance is refused as well. Nothing has been
    // written to out by then.
    if (n < 3 || !(r >= DEGENERATE)) return -1;
    const double a0 = std::atan2(vertex.y - centre.y, vertex.x - centre.x);
    out[0] = vertex;
    for (int i = 1; i < n; ++i) {
        // The product is a double before it is divided by n, so no integer division takes place.
        // With 4 sides, centre (0, 0) and vertex (1, 0), the points are (1, 0), (0, 1), (-1, 0),
        // (0, -1) and (1, 0) again.
        const double a = a0 + 2 * kPi * i / n;
        out[i] = DPT{centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
    }
    // Copied, not computed from the angle, so that rounding cannot leave a gap between the last
    // point and the first.
    out[n] = vertex;
    return 1;
}

int polygon_by_side_middle(int n, DPT centre, DPT p, DPT* out) {
    const double d = pt_dist(centre, p);
    if (n < 3 || !(d >= DEGENERATE)) return -1;
    // d is the distance to a side, so the vertices lie further out: for 4 sides and d = 10, r is
    // 10 / cos 45 = 14.14 degrees aside from p. The first vertex is turned back by pi/n, which
    // puts p in the middle of the side from out[0] to out[1].
    const double r = d / std::cos(kPi / n);
    const double a = std::atan2(p.y - centre.y, p.x - centre.x) - kPi / n;
    return polygon_by_vertex(n, centre, DPT{centre.x + r * std::cos(a), centre.y + r * std::sin(a)}, out);
}

int polygon_by_side(int n, DPT a, DPT b, DPT* out) {
    const double s = pt_dist(a, b);
    if (n < 3 || !(s >= DEGENERATE)) return -1;
    // The centre lies at the circumradius from a, at pi/2 - pi/n to the left
    // of the side.
    const double r = s / (2 * std::sin(kPi / n));
    // For 4 sides from (0, 0) to (10, 0), r is 7.07 and t is 90 - 45 = 45 degrees, so the centre
    // is (5, 5). Turning counter-clockwise from a, the next vertex is b.
    const double t = std::atan2(b.y - a.y, b.x - a.x) + kPi / 2 - kPi / n;
    const DPT c{a.x + r * std::cos(t), a.y + r * std::sin(t)};
    return polygon_by_vertex(n, c, a, out);
}

int cmd_draw_polygon(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(0);
        set_cmd_name();
        g.shown = 0;
        prompt_int_default(STR_SIDES, polygon_sides);
        return 0;
    case WM_LBUTTONDOWN:
        on_point(dc);
        return 0;
    // The typed characters are the last typed_len of the line_len characters in prompt_line. They
    // are copied because on_enter takes its answer from typed_text.
    case WM_MBUTTONDOWN:
        // As Enter with the text typed so far.
        std::snprintf(typed_text, sizeof typed_text, "%.*s", typed_len, prompt_line + line_len - typed_len);
        on_enter(dc);
        return 0;
    case CMD_ENTER:
        on_enter(dc);
        return 0;
    case CMD_MOVE:
        if (radius_step()) {
            // The old preview is erased before vertices_for overwrites its points. When the cursor
            // is too close to the centre no new preview is shown.
            erase_all(dc);
            DPT p;
            cur_input_point(&p);
            rubber_line_to(p, dc);
            if (vertices_for(p) > 0) preview_show(dc);
        } else if (cmd_step == POLYGON_STEP_SIDE_SECOND) {
            preview_erase(dc);
            DPT p;
            cur_input_point(&p);
            if (vertices_for(p) > 0) preview_show(dc);
        }
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
        end_polygon(dc);
        return 0;
    case CMD_SUSPEND:
        erase_all(dc);
        restore_polar();
        if (cmd_step != POLYGON_STEP_SIDES && cmd_step != POLYGON_STEP_KIND) input_point(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        // After a repaint the preview and the rubber line are no longer on the screen. They are
        // marked as not drawn, since erasing them by XOR would draw them instead.
        g.shown = 0;
        rb_drawn = 0;
        if (radius_step()) {
            // Suspending has restored the user's polar setting, so a radius step turns the readout
            // on again.
            force_polar();
            base_pt = g.first;
            base_pt_set = 1;
        } else if (cmd_step == POLYGON_STEP_SIDE_SECOND) {
            base_pt = g.first;
            base_pt_set = 1;
        }
        if (cmd_step != POLYGON_STEP_SIDES && cmd_step != POLYGON_STEP_KIND) input_point(CMD_REPAINT, dc);
        return 0;
    default:
        return 0;
    }
}
