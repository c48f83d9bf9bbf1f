/*
 * Changes the spacing of picked text in three steps held in cmd_step: select, take a grip, drag
 * the new box. Events enter through cmd_shape_spacing, which passes them to after_selection,
 * take_grip, follow and take_drag; these share the state g, the selection box measured before the
 * drag. A finished drag gives a new box, which either becomes one scaling transform for the base
 * points or, in mode 1, a set of moves for whole strings. The input modes switched off during a
 * drag must be restored on each way out of it, and the command then starts again with a fresh
 * selection.
 */
#include "text/spacing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "commands/editsel.h"
#include "commands/scale.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/reset.h"
#include "text/align.h"
#include "text/shapecmds.h"
#include "text/textstring.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/rubberband.h"
#include "view/workarea.h"

int spacing_mode = 0;

namespace {

void reset_spacing_globals() { spacing_mode = 0; }
// The initialiser registers the reset function while static objects are set up, so the mode
// returns to 0 on a reset without the command having run.
const bool registered_ = register_reset(&reset_spacing_globals);

constexpr int kMaxStrings = 512;
constexpr int STR_WRONG_POSITION = 3007;
constexpr int STR_BY_RATIO = 3121;
constexpr int STR_EQUAL_LINES = 3122;
constexpr int STR_BASE_POINT = 2401;
constexpr int STR_THROUGH_POINT = 2403;
constexpr int STR_REFERENCE = 2406;

bool selected_insert(const ENODE* e) { return e->type == ET_INSERT && (e->flags & EF_SEL_MASK) == EF_SELECTED; }

}  // namespace

int extreme_chars(EHEAD* list, ExtremeChars* out) {
    const INSERT *l = nullptr, *r = nullptr, *lo = nullptr, *hi = nullptr;
    for (ENODE* e = list ? list->first : nullptr; e; e = e->next) {
        if (!selected_insert(e)) continue;
        const INSERT* i = as_insert(e);
        if (!l || i->box[0] < l->box[0]) l = i;
        if (!r || i->box[2] > r->box[2]) r = i;
        if (!lo || i->box[1] < lo->box[1]) lo = i;
        if (!hi || i->box[3] > hi->box[3]) hi = i;
    }
    // The first selected instance fills all four pointers, so testing one of them is enough before
    // the copies are made.
    if (!l) return 0;
    out->left = *l;
    out->right = *r;
    out->low = *lo;
    out->high = *hi;
    return 1;
}

XFORM spacing_ratio_xform(EHEAD* list, int grip, DPT mn, DPT mx, DPT nmn, DPT nmx) {
    ExtremeChars c;
    double sx = 1, sy = 1, ox = 0, oy = 0;
    if (extreme_chars(list, &c)) {
        // One axis: the part of the box outside the outer base points stays,
        // the rest scales.
        auto axis = [](double lo_base, double lo_box, double hi_base, double hi_box, double old_w, double new_w,
                       double* o, double* s) {
            *o = lo_box < lo_base ? lo_base - lo_box : 0.0;
            // The overhang g is the part of the box that belongs to glyphs beyond the outer base
            // points. With base points at 0 and 90 and a box from 0 to 100, g is 10; for a new
            // width of 190 the factor is (190 - 10) / (100 - 10) = 2, so the last base point goes
            // to 180 and its glyph still ends at 190.
            const double g = *o + std::max(0.0, hi_box - hi_base);
            double n = new_w - g;
            // A new box too narrow to hold the overhang would give a zero or negative span and
            // mirror the text, so the whole new width is used instead.
            if (!(n > 0.0001)) n = new_w;
            // When the base points coincide on this axis there is nothing to spread: the factor
            // stays 1 and the division by almost zero is avoided.
            if (old_w - g > 0.0001) *s = n / (old_w - g);
        };
        // Grips 3 and 7 move only in y, so the x factor stays 1; grips 1 and 5 do the same for y
        // below.
        if (grip != 3 && grip != 7)
            axis(c.left.x, c.left.box[0], c.right.x, c.right.box[2], mx.x - mn.x, nmx.x - nmn.x, &ox, &sx);
        if (grip != 1 && grip != 5)
            axis(c.low.y, c.low.box[1], c.high.y, c.high.box[3], mx.y - mn.y, nmx.y - nmn.y, &oy, &sy);
    }
    XFORM x;
    xform_identity(&x);
    // The base point at the lower or left end of the selection goes to the origin, is scaled there
    // and is put back at the same overhang inside the new box.
    xform_translate(-(mn.x + ox), -(mn.y + oy), &x);
    XFORM s{sx, 0, 0, sy, 0, 0};
    xform_concat(&x, &s);
    xform_translate(nmn.x + ox, nmn.y + oy, &x);
    return x;
}

int mark_string(EHEAD* list, uint32_t id) {
    int n = 0;
    for (ENODE* e = list ? list->first : nullptr; e; e = e->next) {
        // Instances with codes below 32 are not counted as characters of a string, here and in
        // equal_line_spacing. The count returned covers newly marked ones only.
        if (!selected_insert(e) || as_insert(e)->code < 32 || as_insert(e)->group != id || (e->flags & EF_PICK)) continue;
        e->flags |= EF_PICK;
        ++n;
    }
    return n;
}

void equal_line_spacing(EHEAD* list, int dir, DPT nmn, DPT nmx, Dc* dc) {
    if (!list) return;
    const bool columns = dir == TEXT_DIR_V;
    struct Rec {
        uint32_t id;
        double pos;
    };
    // The records stay in memory, in the order of their positions.
    std::vector<Rec> recs;
    double t = 0;
    for (ENODE* e = list->first; e; e = e->next) {
        // The mark means that the string of this character is already recorded. A mark left over
        // from before the call would therefore drop its string from the spreading.
        if (!selected_insert(e) || as_insert(e)->code < 32 || (e->flags & EF_PICK)) continue;
        if (static_cast<int>(recs.size()) >= kMaxStrings) break;
        const INSERT* i = as_insert(e);
        recs.push_back({i->group, columns ? i->x : i->y});
        t += std::fabs(columns ? i->xscale : i->yscale);
        mark_string(list, i->group);
    }
    // The marks only kept strings from being recorded twice; they must not outlive this pass.
    clear_pick_marks(list);
    std::stable_sort(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) { return a.pos < b.pos; });
    const size_t n = recs.size();
    const double span = columns ? nmx.x - nmn.x : nmx.y - nmn.y;
    // Three lines of height 10 in a box from 0 to 50 leave 50 - 30 = 20, so each of the two gaps
    // is 10 and the lines start at 0, 20 and 40. A box smaller than the sum of the lines gives a
    // negative gap and the lines overlap evenly. A single line gets no gap and goes to the lower
    // or left edge.
    const double gap = n > 1 ? (span - t) / static_cast<double>(n - 1) : 0.0;
    double pen = columns ? nmn.x : nmn.y;
    for (const Rec& r : recs) {
        INSERT* f = nullptr;
        for (ENODE* e = list->first; e && !f; e = e->next)
            if (selected_insert(e) && as_insert(e)->group == r.id && as_insert(e)->code >= 32) f = as_insert(e);
        if (!f) continue;
        const double size = std::fabs(columns ? f->xscale : f->yscale);
        double move = pen - (columns ? f->x : f->y);
        // A mirrored glyph stands on the other side of its base point.
        const double centre = columns ? (static_cast<double>(f->box[0]) + f->box[2]) / 2
                                      : (static_cast<double>(f->box[1]) + f->box[3]) / 2;
        // The base point of such a glyph is at its far edge, so it must land one size further on
        // for the glyph itself to begin at the pen.
        if (centre < (columns ? f->x : f->y)) move += size;
        translate_string_selected(list, r.id, columns ? move : 0.0, columns ? 0.0 : move, dc);
        pen += size + gap;
    }
}

// --- the command --------------------------------------------------------------------

namespace {

enum SpacingStep { SP_SELECT = 0, SP_GRIP = 1, SP_DRAG = 2 };

struct SpacingState {
    DPT mn{}, mx{};      // the selection box
    int grip = -1;
    DPT fixed{};         // the fixed point of the drag
    bool grips_shown = false;
    int saved_polar = 0, saved_ortho = 0;
};
SpacingState g;

uint32_t grips_flags() { return (hl_color & 0xFFFFFF) | 0xA000000u; }

void show_grips(Dc* dc) {
    draw_box_grips(g.mn, g.mx, grips_flags(), dc);
    g.grips_shown = true;
}

// Painting the grips in the background colour also wipes the drawing under them, so the outline
// and the centre are redrawn with a margin of twice the marker size. The flag makes a second call
// harmless.
void erase_grips(Dc* dc) {
    if (!g.grips_shown) return;
    draw_box_grips(g.mn, g.mx, bg_erase_mode(), dc);
    const double m = 2 * marker_size;
    redraw_box_outline(g.mn, g.mx, m, dc);
    const DPT c{(g.mn.x + g.mx.x) / 2, (g.mn.y + g.mx.y) / 2};
    redraw_world_rect({c.x - m, c.y - m}, {c.x + m, c.y + m}, dc);
    g.grips_shown = false;
}

void mode_prompt() { prompt(spacing_mode == 0 ? STR_BY_RATIO : STR_EQUAL_LINES); }

void ask_grip(Dc* dc) {
    base_pt_set = 0;
    input_point(CMD_START, dc);
}

void ask_drag(Dc* dc) {
    base_pt = g.fixed;
    base_pt_set = 1;
    input_point(CMD_START, dc);
}

void after_selection(Dc* dc) {
    if (count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    double x0, y0, x1, y1;
    ext_of_selected(&draw_list, &x0, &y0, &x1, &y1);
    // A box without width or height can't be dragged to a new proportion, so the selection is
    // asked for again; cmd_step is still SP_SELECT at this point.
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) {
        reprompt_beep();
        select_input(CMD_SELECT, dc);
        return;
    }
    g.mn = DPT{x0, y0};
    g.mx = DPT{x1, y1};
    show_grips(dc);
    mode_prompt();
    cmd_step = SP_GRIP;
    ask_grip(dc);
}

bool grip_allowed(int grip) {
    if (grip < 0) return false;
    if (spacing_mode == 0) return true;
    // Equal spacing works along one axis only: columns are spread in x and take the grips 1 and 5,
    // lines are spread in y and take 3 and 7. The centre grip 8 serves both.
    if (align_dir == TEXT_DIR_V) return grip == 1 || grip == 5 || grip == 8;
    return grip == 3 || grip == 7 || grip == 8;
}

// The dragged point held on the grip's axis; for the centre grip the fixed
// point moves with it.
void constrain(DPT* c, DPT* f) {
    *f = g.fixed;
    if (g.grip == 1 || g.grip == 5) c->y = g.mx.y;
    if (g.grip == 3 || g.grip == 7) c->x = g.mx.x;
    // The opposite corner mirrors the dragged point about the centre. For a box (0, 0)-(100, 40)
    // dragged to (120, 50) it becomes (-20, -10), so the box grows equally on both sides. With
    // equal spacing the axis across the lines is then put back to its old extent.
    if (g.grip == 8) {
        *f = DPT{g.mn.x + g.mx.x - c->x, g.mn.y + g.mx.y - c->y};
        if (spacing_mode == 1) {
            if (align_dir == TEXT_DIR_V) {
                f->y = g.mn.y;
                c->y = g.mx.y;
            } else {
                f->x = g.mn.x;
                c->x = g.mx.x;
            }
        }
    }
}

// Rejects a drag that has crossed the fixed point, which would turn the box over. A grip held on
// one axis still passes both tests through the corner at which constrain keeps its other
// coordinate.
bool on_grip_side(DPT p, DPT f) {
    switch (g.grip) {
    case 0: return p.x < f.x && p.y < f.y;
    case 1:
    case 2: return p.x < f.x && p.y > f.y;
    case 6:
    case 7: return p.x > f.x && p.y < f.y;
    default: return p.x > f.x && p.y > f.y;
    }
}

void restore_input_modes() {
    polar_readout = g.saved_polar;
    ortho_on = g.saved_ortho;
}

void take_grip(Dc* dc) {
    const int grip = hit_box_grip(g.mn, g.mx, input_pt);
    if (!grip_allowed(grip)) {
        reprompt_beep();
        ask_grip(dc);
        return;
    }
    g.grip = grip;
    g.fixed = grip == 8 ? DPT{(g.mn.x + g.mx.x) / 2, (g.mn.y + g.mx.y) / 2} : box_grip_fixed_point(grip, g.mn, g.mx);
    ref_pt = g.fixed;
    rb_anchor = g.fixed;
    rb_end = g.fixed;
    rb_drawn = 0;
    // The modes are saved before they are cleared, and only here; restore_input_modes relies on
    // these values.
    g.saved_polar = polar_readout;
    g.saved_ortho = ortho_on;
    polar_readout = 0;
    ortho_on = 0;
    prompt(STR_REFERENCE);
    cmd_step = SP_DRAG;
    ask_drag(dc);
}

void follow(Dc* dc) {
    DPT c, f;
    cur_input_point(&c);
    constrain(&c, &f);
    rubber_rect_erase(dc);
    rb_anchor = f;
    rb_end = c;
    rubber_rect_draw(dc);
}

void take_drag(Dc* dc) {
    DPT p = input_pt, f;
    constrain(&p, &f);
    // A rejected point leaves the drag running, so the rectangle and the changed input modes stay
    // as they are.
    if (!on_grip_side(p, f)) {
        error_id(STR_WRONG_POSITION);
        ask_drag(dc);
        return;
    }
    rubber_rect_erase(dc);
    restore_input_modes();
    const DPT nmn{std::min(f.x, p.x), std::min(f.y, p.y)}, nmx{std::max(f.x, p.x), std::max(f.y, p.y)};
    erase_grips(dc);
    // The undo step and the old area are both taken before anything moves: afterwards the former
    // positions could no longer be saved or redrawn.
    undo_save_selected_step(&draw_list);
    Dc* d = dc_unless_filled(dc);
    const EBOX area = selected_area();
    if (d) draw_selected(&draw_list, bg_erase_mode(), d);
    if (spacing_mode == 1) {
        equal_line_spacing(&draw_list, align_dir, nmn, nmx, d);
        unselect_draw(&draw_list, DRAW_MODE_NORMAL | DRAWF_MEASURE, d);
    } else {
        const XFORM x = spacing_ratio_xform(&draw_list, g.grip, g.mn, g.mx, nmn, nmx);
        sel_set_fill_xform(&draw_list, &x, 0, d, 1);
    }
    redraw_area(area, d);
    // Starting over resets g, so the next round measures its own box.
    cmd_dispatch(CMD_START, dc);
}

void take_key(Dc* dc) {
    const char* t = typed_text;
    while (*t == ' ' || *t == '\t') ++t;
    // The cast keeps a byte above 127 from reaching toupper as a negative value, which is
    // undefined. An empty line beeps like a wrong key, and the mode stays.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*t)));
    if (c == 'R')
        spacing_mode = 1;
    else if (c == 'S')
        spacing_mode = 0;
    else
        beep_error();
    mode_prompt();
    ask_grip(dc);
}

}  // namespace

int cmd_shape_spacing(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        g = SpacingState{};
        align_dir = TEXT_DIR_NONE;
        cmd_step = SP_SELECT;
        if (text_select_prologue(dc) > 0) {
            selection_to_picks(&draw_list);
            pick_string_lines(&draw_list, &align_dir, dc);
            after_selection(dc);
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == SP_SELECT)
            pick_string_lines(&draw_list, &align_dir, dc);
        else if (cmd_step == SP_GRIP)
            take_grip(dc);
        else
            take_drag(dc);
        return 0;
    case CMD_MOVE:
        if (cmd_step == SP_DRAG) follow(dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        if (cmd_step == SP_SELECT) {
            // Enter or the middle button ends the picking. In the later steps Enter carries typed
            // text or repeats the prompt, while the middle button just beeps and the step asks
            // again.
            after_selection(dc);
        } else if (cmd_step == SP_GRIP && event == CMD_ENTER) {
            take_key(dc);
        } else if (cmd_step == SP_DRAG && event == CMD_ENTER) {
            prompt(STR_REFERENCE);
            ask_drag(dc);
        } else {
            reprompt_beep();
            if (cmd_step == SP_GRIP)
                ask_grip(dc);
            else
                ask_drag(dc);
        }
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        // Only the drag step has changed the input modes; restoring them in an earlier step would
        // write the zeros of a fresh g over the user's settings.
        if (cmd_step == SP_DRAG) {
            rubber_rect_erase(dc);
            restore_input_modes();
        }
        if (cmd_step != SP_SELECT) erase_grips(dc);
        end_command(dc);
        return 0;
    case CMD_SUSPEND:
        if (cmd_step == SP_SELECT) {
            select_input(event, dc);
        } else {
            if (cmd_step == SP_DRAG) rubber_rect_erase(dc);
            input_point(event, dc);
        }
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        if (cmd_step == SP_SELECT) {
            select_input(event, dc);
        } else {
            show_grips(dc);
            prompt(cmd_step == SP_GRIP ? STR_BASE_POINT : STR_THROUGH_POINT);
            // After a repaint the rectangle is no longer on the screen, so it is marked as not
            // drawn before input goes on.
            rb_drawn = 0;
            input_point(event, dc);
        }
        return 0;
    default:
        return 0;
    }
}
