/*
 * Swaps selected curves for arcs, first as a command and below that as a walk over a list. A
 * usable preselection, Enter or a middle click leads to convert, which hands the drawing to
 * convert_curves_to_arcs, redraws the old area and closes the command. Keyword C goes through
 * ask_level, which changes the shared curve_fit_tol and starts the selection over. Each
 * replacement is built in a temporary list, put in front of the old entity, and only then does the
 * old one move into the undo step.
 */
#include "commands/curvearcs.h"

#include <cstdio>
#include <cstdlib>

#include "commands/editsel.h"
#include "core/bezier_arcs.h"
#include "core/messages.h"
#include "core/pline_util.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "view/dispatch.h"
#include "view/inputstate.h"

namespace {

constexpr uint32_t DRAW_MEASURED = DRAWF_DRAW | DRAWF_MEASURE | DRAWF_OWN_COLOR;

// The replacement of a curve: its single piece, or a polyline of its arcs.
ENODE* curve_replacement(const ENODE* e) {
    EHEAD pieces;
    ehead_init(&pieces);
    curve_to_arcs(&pieces, e);
    ENODE* r = nullptr;
    if (pieces.no == 1) {
        r = pieces.first;
        // Taken out of the list first, so that freeing the list below leaves the returned node
        // alone.
        ehead_unlink(&pieces, r);
    } else if (pieces.no > 1) {
        r = pline_from_ehead(&pieces);
    }
    ehead_free(&pieces);
    return r;
}

// A polyline of the segments of p with its curves turned into arcs.
ENODE* pline_replacement(const PNODE* p) {
    EHEAD pieces;
    ehead_init(&pieces);
    pnode2ehead_a(&pieces, p);
    PNODE* r = pline_from_ehead(&pieces);
    ehead_free(&pieces);
    // Only the segments go through the piece list, so the fill is carried over from p by hand.
    if (r) r->fill = p->fill;
    return r;
}

void start_selection(Dc* dc);

// The area is measured first because the old entities leave the list. When d is null the view has
// been invalidated, and redraw_area returns at once.
void convert(Dc* dc) {
    Dc* d = dc_unless_filled(dc);
    // The replacements lie where the curves were.
    const EBOX area = selected_area();
    convert_curves_to_arcs(&draw_list, d);
    redraw_area(area, d);
    sel_clear(&pick_list);
    end_command_nodc();
}

void start_selection(Dc* dc) {
    if (sel_filter_types_draw(&pick_list, 1, CURVE_ARCS_PICK_MASK, highlight_mode(), dc) > 0) {
        sel_clear(&pick_list);
        convert(dc);
        return;
    }
    sel_clear(&pick_list);
    set_select_prompt_fmt(STR_CURVE_ARCS_SELECT, tolerance_to_arc_level(curve_fit_tol));
    select_input(CMD_SELECT, dc);
}

// Keyword C: the level asked in the input box.
void ask_level(Dc* dc) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", tolerance_to_arc_level(curve_fit_tol));
    CurveArcsHooks& h = curve_arcs_hooks();
    // Without an installed box, or on any answer but 1, the tolerance stays as it was and
    // selecting goes on.
    if (!h.input_box || h.input_box(load_str(STR_CURVE_ARCS_LEVEL), buf, sizeof buf) != 1) {
        select_input(CMD_SELECT, dc);
        return;
    }
    // Text without a leading number comes out of atoi as 0 and is left to check_pct_default15.
    const int level = check_pct_default15(std::atoi(buf));
    arc_level_to_tolerance(level, &curve_fit_tol);
    start_selection(dc);
}

}  // namespace

CurveArcsHooks& curve_arcs_hooks() {
    static CurveArcsHooks hooks;
    return hooks;
}

int convert_curves_to_arcs(EHEAD* list, Dc* dc) {
    // Nothing selected changes nothing and records no step.
    if (!list || !has_selected(list)) return 0;
    int n = 0;
    undo_begin();
    ENODE* e = list->first;
    for (int i = 0, count = list->no; e && i < count; ++i) {
        // Read before e can leave the list. With A, B, C and only B replaced, r goes in before B,
        // B goes out and the walk continues at C, so r is not visited itself.
        ENODE* next = e->next;
        if (!(e->flags & EF_SEL_MASK)) {
            e = next;
            continue;
        }
        ENODE* r = nullptr;
        if (e->type == ET_BEZIER3 || e->type == ET_BEZIER4) {
            sel_draw_entity(e, bg_erase_mode(), dc);
            r = curve_replacement(e);
        } else if (e->type == ET_PLINE) {
            sel_draw_entity(e, bg_erase_mode(), dc);
            // A polyline without curves leaves r null; the branch below then draws again what the
            // line above erased.
            if (pline_has_curves(as_pline(e))) r = pline_replacement(as_pline(e));
        } else {
            e = next;
            continue;
        }
        if (!r) {
            // Nothing to replace it with: it stays as it was, unselected.
            e->flags &= ~EF_SEL_MASK;
            sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
            e = next;
            continue;
        }
        // e gives r its attributes and marks its place, so it must stay in the list until both are
        // done.
        copy_attribs(r, e);
        stamp_as_copy(r, e);
        ehead_insert_before(list, e, r);
        sel_draw_entity(r, DRAW_MEASURED, dc);
        undo_delete_enode(list, e);
        ++n;
        e = next;
    }
    // Also reached with n at 0, when the selection held just polylines without curves.
    undo_next_serial();
    return n;
}

int cmd_curve_to_arcs(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(1);
        set_cmd_name();
        pick_type_mask = CURVE_ARCS_PICK_MASK;
        start_selection(dc);
        return 0;
    case WM_LBUTTONDOWN:
        apply_picks_hl(&draw_list, dc);
        return 0;
    case CMD_ENTER: {
        const int key = peek_upper(typed_text);
        if (key == 0) {
            convert(dc);
        } else if (key == 'C') {
            ask_level(dc);
        } else {
            reprompt_beep();
        }
        return 0;
    }
    case WM_MBUTTONDOWN:
        convert(dc);
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
        end_command(dc);
        return 0;
    case CMD_SUSPEND:
        select_input(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        select_input(CMD_REPAINT, dc);
        return 0;
    default:
        return 0;
    }
}
