/*
 * Moves picked lines of text to a clicked coordinate or fits them between two, and runs the
 * interactive command for it. cmd_shape_spos steps from selection to a point and, in fit mode, to
 * a second one; apply then wraps the geometry in undo, erasing and redrawing. The geometry treats
 * the selected characters sharing a group id as one line, and relies on translate_string_selected
 * clearing a line's selection so that the loops reach the next. align_dir decides which of the two
 * remembered modes and key strings is in force.
 */
#include "text/align.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "commands/editsel.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/reset.h"
#include "text/relayout.h"
#include "text/shapecmds.h"
#include "text/textcfg.h"
#include "text/textstring.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pointinput.h"
#include "view/rubberband.h"

int align_dir = 0;
int align_mode_h = 0;
int align_mode_v = 0;

namespace {

void reset_align_globals() {
    align_dir = 0;
    align_mode_h = 0;
    align_mode_v = 0;
}
// The constant exists for its initialiser, which registers the reset during static initialisation.
const bool registered_ = register_reset(&reset_align_globals);

constexpr uint32_t kDrawMeasure = DRAW_MODE_NORMAL | DRAWF_MEASURE;
constexpr int STR_ZERO_VECTOR = 3005;
constexpr int STR_SECOND_POINT = 2402;
constexpr int STR_ALIGN_H = 3123;
constexpr int STR_ALIGN_V = 3124;
// The position of a letter is the mode number, so R is 2 and F must stay at kModeFit. Reordering
// the letters would change what align_lines does for a typed key.
constexpr char kKeysH[] = "LMRF";
constexpr char kKeysV[] = "TMBF";
constexpr int kModeFit = 3;

bool selected_char_of(const ENODE* e, uint32_t id) {
    return e->type == ET_INSERT && (e->flags & EF_SEL_MASK) == EF_SELECTED && as_insert(e)->group == id;
}

// The n selected characters of the id from f on, in list order.
template <class Fn>
void for_line_chars(INSERT* f, uint32_t id, int n, Fn fn) {
    // k counts matching characters, not list nodes, so other entities between them do not disturb
    // the numbering.
    int k = 0;
    for (ENODE* e = f; e && k < n; e = e->next)
        if (selected_char_of(e, id)) fn(as_insert(e), k++);
}

void measure_line(EHEAD* list, uint32_t id) {
    for (ENODE* e = list->first; e; e = e->next)
        if (selected_char_of(e, id)) measure_entity(e);
}

}  // namespace

// Reads the stored boxes as they are, so a caller that has changed positions or scales must
// measure first. A null list gives the same empty result as a list without matches.
StringBox string_box(EHEAD* list, uint32_t id) {
    StringBox b;
    for (ENODE* e = list ? list->first : nullptr; e; e = e->next) {
        if (!selected_char_of(e, id)) continue;
        INSERT* i = as_insert(e);
        b.min_x = std::fmin(b.min_x, static_cast<double>(i->box[0]));
        b.min_y = std::fmin(b.min_y, static_cast<double>(i->box[1]));
        b.max_x = std::fmax(b.max_x, static_cast<double>(i->box[2]));
        b.max_y = std::fmax(b.max_y, static_cast<double>(i->box[3]));
        if (!b.first) b.first = i;
        b.last = i;
        ++b.count;
    }
    return b;
}

// Because the selection is cleared here, a second call for the same id finds nothing and returns
// 0. Both line loops depend on this to handle a line once.
int translate_string_selected(EHEAD* list, uint32_t id, double dx, double dy, Dc* dc) {
    int n = 0;
    for (ENODE* e = list ? list->first : nullptr; e; e = e->next) {
        if (!selected_char_of(e, id)) continue;
        INSERT* i = as_insert(e);
        i->x += dx;
        i->y += dy;
        i->flags &= ~static_cast<uint32_t>(EF_SEL_MASK);
        measure_entity(i);
        sel_draw_entity(i, kDrawMeasure, dc);
        ++n;
    }
    return n;
}

namespace {

// Takes a line when the walk meets its first selected character and moves the whole group at once;
// the others are then unselected and skipped. Modes 0 to 2 are expected: fitting goes through
// fit_lines, and another number would act as 2.
void align_lines(EHEAD* list, double at, int mode, bool in_x, Dc* dc) {
    if (!list) return;
    for (ENODE* e = list->first; e; e = e->next) {
        if ((e->flags & EF_SEL_MASK) != EF_SELECTED || !is_text_char(e)) continue;
        const uint32_t id = as_insert(e)->group;
        const StringBox b = string_box(list, id);
        if (b.count == 0) continue;
        // The shift from the line's own edge or middle to the target. With a box from 10 to 30 and
        // at = 50, mode 0 gives 40 in x, mode 1 gives 50 - 20 = 30 and mode 2 gives 20. In y, mode
        // 0 starts from max_y, since the top is the larger coordinate.
        double d;
        if (in_x)
            d = mode == 0 ? at - b.min_x : mode == 1 ? at - (b.min_x + b.max_x) / 2 : at - b.max_x;
        else
            d = mode == 0 ? at - b.max_y : mode == 1 ? at - (b.min_y + b.max_y) / 2 : at - b.min_y;
        // The nodes the move leaves unselected: their bits follow the mode.
        int k = 0;
        // This has to run before the move, which clears the selection that selected_char_of tests.
        for (ENODE* n = b.first; n && k < b.count; n = n->next) {
            if (!selected_char_of(n, id)) continue;
            if (in_x) set_char_align(n, mode);
            ++k;
        }
        translate_string_selected(list, id, in_x ? d : 0.0, in_x ? 0.0 : d, dc);
    }
}

// Lays a line out afresh, then widens its gaps or scales it, and finally shifts it to start at lo
// or, for a column, to hang from hi. The loop asks for the first selected character again after
// each line, so each pass must clear some selection or it would not end.
void fit_lines(EHEAD* list, double lo, double hi, bool in_x, Dc* dc) {
    if (!list) return;
    if (lo > hi) std::swap(lo, hi);
    for (INSERT* c = first_selected_char(list); c; c = first_selected_char(list)) {
        const uint32_t id = c->group;
        if (in_x) {
            relayout_string_horizontal(list, c, char_spacing, eng_char_spacing, cfg_sentence_fix_space, text_width, 0);
        } else {
            // Converts the spacing from a share of text_width to a share of text_height: 0.2 with
            // width 6 and height 4 becomes 0.3. A height near zero gives 0 instead of a division
            // by it.
            const double s = text_height > 1e-12 ? char_spacing * text_width / text_height : 0.0;
            relayout_string_vertical(list, c, s);
        }
        // string_box reads stored boxes, so they are brought up to date with the new layout first.
        measure_line(list, id);
        StringBox b = string_box(list, id);
        if (b.count == 0) {  // not a character of a string: left alone
            // Without this, first_selected_char would return the same character again and the loop
            // would not end.
            c->flags &= ~static_cast<uint32_t>(EF_SEL_MASK);
            continue;
        }
        if (in_x) set_char_align(c, kModeFit);
        const double w = in_x ? b.max_x - b.min_x : b.max_y - b.min_y;
        // The available length over the present one. A line of 0.01 or less takes 1, which avoids
        // dividing by almost nothing.
        const double r = w > 0.01 ? (hi - lo) / w : 1.0;
        if (w <= 0.01 || r >= 1.0) {
            // Spread: the glyphs stay, the gaps open evenly.
            const double gap = b.count > 1 ? (hi - lo - w) / (b.count - 1) : 0.0;
            // With lo = 0, hi = 100, a width of 70 and four characters, the gap grows by 30 / 3 =
            // 10 and the shifts are 0, 10, 20 and 30. A single character gets no gap and is just
            // placed at the start.
            for_line_chars(b.first, id, b.count, [&](INSERT* i, int k) {
                if (in_x) {
                    i->x += k * gap;
                    set_char_align(i, kModeFit);
                } else {
                    // A column reads downwards, so later characters go towards smaller y.
                    i->y -= k * gap;
                }
                measure_entity(i);
            });
        } else {
            // Compress about 0 along the axis.
            for_line_chars(b.first, id, b.count, [&](INSERT* i, int) {
                // Positions and glyph widths shrink by the same factor: 200 fitted into 100 gives
                // r = 0.5. Scaling about 0 also displaces the line as a whole, which the final
                // translation makes up for.
                if (in_x) {
                    i->x *= r;
                    i->xscale = static_cast<float>(i->xscale * r);
                    set_char_align(i, kModeFit);
                } else {
                    i->y *= r;
                    i->yscale = static_cast<float>(i->yscale * r);
                }
                insert_check_shape(i);
                measure_entity(i);
            });
        }
        // The boxes have changed, so the line is gathered again. The final shift starts from the
        // first character in list order, not from the smallest edge.
        b = string_box(list, id);
        if (in_x)
            translate_string_selected(list, id, lo - b.first->box[0], 0.0, dc);
        else
            translate_string_selected(list, id, 0.0, hi - b.first->box[3], dc);
    }
}

}  // namespace

void align_lines_x(EHEAD* list, double x, int mode, Dc* dc) { align_lines(list, x, mode, true, dc); }
void align_lines_y(EHEAD* list, double y, int mode, Dc* dc) { align_lines(list, y, mode, false, dc); }
void fit_lines_x(EHEAD* list, double x0, double x1, Dc* dc) { fit_lines(list, x0, x1, true, dc); }
void fit_lines_y(EHEAD* list, double y0, double y1, Dc* dc) { fit_lines(list, y0, y1, false, dc); }

// --- the command --------------------------------------------------------------------

namespace {

// SPOS_SECOND is reached in fit mode alone.
enum SposStep { SPOS_SELECT = 0, SPOS_POINT = 1, SPOS_SECOND = 2 };

DPT g_first{};  // the first point of the fit

// TEXT_DIR_NONE also gives false, so the horizontal mode applies until a vertical line has been
// picked.
bool vertical() { return align_dir == TEXT_DIR_V; }
// A reference, so that take_key can store the new mode through it.
int& cur_mode() { return vertical() ? align_mode_v : align_mode_h; }
const char* keys() { return vertical() ? kKeysV : kKeysH; }

void mode_prompt() {
    // The letter in brackets is the mode now in force; & 3 keeps the index within the four
    // letters.
    std::snprintf(prompt_text, sizeof prompt_text, "%s %s <%c>: ", cmd_name,
                  load_str(vertical() ? STR_ALIGN_V : STR_ALIGN_H), keys()[cur_mode() & 3]);
    set_prompt(prompt_text);
}

void ask_point(Dc* dc) {
    mode_prompt();
    cmd_step = SPOS_POINT;
    input_point(CMD_START, dc);
}

void after_selection(Dc* dc) {
    if (count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    ask_point(dc);
}

void ask_second(Dc* dc) {
    base_pt = g_first;
    base_pt_set = 1;
    input_point(CMD_START, dc);
}

// The rubber line held along the direction of the lines.
DPT held(DPT p) { return vertical() ? DPT{g_first.x, p.y} : DPT{p.x, g_first.y}; }

// One undo step, the selection erased, the change, the rest drawn; then
// the command starts again.
template <class Change>
void apply(Dc* dc, Change change) {
    // Undo is saved before the coordinates change, and the old image is erased while the
    // characters are still in their old place.
    undo_save_selected_step(&draw_list);
    Dc* d = dc_unless_filled(dc);
    draw_selected(&draw_list, bg_erase_mode(), d);
    sel_set_fill(&draw_list, 0);
    change(d);
    unselect_draw(&draw_list, kDrawMeasure, d);
    cmd_dispatch(CMD_START, dc);
}

// Modes 0 to 2 need one point and are applied at once. Fit mode keeps the point as the anchor of
// the rubber line and the base of the second input.
void take_point(Dc* dc) {
    const DPT p = input_pt;
    if (cur_mode() == kModeFit) {
        g_first = p;
        rb_anchor = p;
        rb_end = p;
        rb_drawn = 0;
        base_pt = p;
        base_pt_set = 1;
        prompt(STR_SECOND_POINT);
        cmd_step = SPOS_SECOND;
        input_point(CMD_START, dc);
        return;
    }
    const int mode = cur_mode();
    const bool v = vertical();
    apply(dc, [&](Dc* d) {
        if (v)
            align_lines_y(&draw_list, p.y, mode, d);
        else
            align_lines_x(&draw_list, p.x, mode, d);
    });
}

void take_second(Dc* dc) {
    rubber_line_erase(dc);
    const DPT p = input_pt;
    const bool v = vertical();
    // Measured along the line direction alone: for horizontal lines (10, 5) and (10.005, 40) are
    // 0.005 apart and are refused, however far apart they lie in y.
    const double along = v ? std::fabs(p.y - g_first.y) : std::fabs(p.x - g_first.x);
    // Negated so that a NaN distance is refused too.
    if (!(along >= 0.01)) {
        error_id(STR_ZERO_VECTOR);
        ask_second(dc);
        return;
    }
    const DPT a = g_first;
    apply(dc, [&](Dc* d) {
        if (v)
            fit_lines_y(&draw_list, a.y, p.y, d);
        else
            fit_lines_x(&draw_list, a.x, p.x, d);
    });
}

// Enter at the mode prompt: the first non-blank typed letter chooses a mode.
void take_key() {
    const char* t = typed_text;
    while (*t == ' ' || *t == '\t') ++t;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*t)));
    // strchr would also match the terminating zero, so an empty line is treated as no match here:
    // it beeps and the mode stays. For horizontal lines "r" gives index 2.
    const char* k = c ? std::strchr(keys(), c) : nullptr;
    if (k)
        cur_mode() = static_cast<int>(k - keys());
    else
        beep_error();
}

}  // namespace

int cmd_shape_spos(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        align_dir = TEXT_DIR_NONE;
        cmd_step = SPOS_SELECT;
        // A selection made beforehand is turned into picks, so it passes through the same line
        // picking as a click and then skips the selection step.
        if (text_select_prologue(dc) > 0) {
            selection_to_picks(&draw_list);
            pick_string_lines(&draw_list, &align_dir, dc);
            after_selection(dc);
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == SPOS_SELECT)
            pick_string_lines(&draw_list, &align_dir, dc);
        else if (cmd_step == SPOS_POINT)
            take_point(dc);
        else
            take_second(dc);
        return 0;
    case CMD_MOVE:
        if (cmd_step == SPOS_SECOND) {
            DPT p;
            cur_input_point(&p);
            // The old line is erased before rb_end takes the new end.
            rubber_line_erase(dc);
            rb_end = held(p);
            rubber_line_draw(dc);
        }
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        if (cmd_step == SPOS_SELECT) {
            after_selection(dc);
        } else if (cmd_step == SPOS_POINT) {
            // A mouse button brings no typed letter, so it just beeps. Either way the point is
            // asked again, with the current mode in the prompt.
            if (event == CMD_ENTER)
                take_key();
            else
                beep_error();
            ask_point(dc);
        } else {
            reprompt_beep();
            ask_second(dc);
        }
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        // The rubber line is drawn in this step alone.
        if (cmd_step == SPOS_SECOND) rubber_line_erase(dc);
        end_command(dc);
        return 0;
    case CMD_SUSPEND:
        if (cmd_step == SPOS_SELECT) {
            select_input(event, dc);
        } else {
            if (cmd_step == SPOS_SECOND) rubber_line_erase(dc);
            input_point(event, dc);
        }
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        if (cmd_step == SPOS_SELECT) {
            select_input(event, dc);
        } else {
            rb_drawn = 0;  // the view was drawn afresh
            input_point(event, dc);
        }
        return 0;
    default:
        return 0;
    }
}
