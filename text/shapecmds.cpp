/*
 * Runs the text commands that lay out whole strings again, change fonts or replace one character,
 * and binds these and the other Shape commands to their ids. Each start goes through
 * text_select_prologue: with characters already selected the command widens them and applies
 * itself at once, otherwise it waits in the selection prompt for Enter. After a change the command
 * dispatches CMD_START to itself, ready for the next selection. Replacing a character is the
 * exception: it takes a single character, remembered in g_word_char, and waits for a key instead
 * of Enter.
 */
#include "text/shapecmds.h"

#include "commands/editsel.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "text/align.h"
#include "text/anglecmd.h"
#include "text/arrange.h"
#include "text/chglyph.h"
#include "text/defstring.h"
#include "text/fontchoosedlg.h"
#include "text/relayout.h"
#include "text/reverse.h"
#include "text/sizecmd.h"
#include "text/spacing.h"
#include "text/textstring.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/promptline.h"
#include "view/workarea.h"

namespace {

constexpr int kPickMaskInserts = 1 << (ET_INSERT - 1);  // 512

// Enter on a selection of whole strings: nothing selected ends the
// command; else one undo step, the strings laid out again, and the command
// starts again.
void relayout_and_restart(Dc* dc, void (*relayout)(EHEAD*, Dc*)) {
    if (count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    // Saved while the characters are still selected and in their old places, as the layout moves
    // and unselects them.
    undo_save_selected_step(&draw_list);
    sel_set_fill(&draw_list, 0);
    relayout(&draw_list, dc_unless_filled(dc));
    cmd_dispatch(CMD_START, dc);
}

// The whole-string commands: their selection and what Enter does.
int whole_string_command(int event, Dc* dc, void (*relayout)(EHEAD*, Dc*)) {
    // The commands sharing this handler differ only in relayout. The event is passed on unless it
    // is CMD_START, so picking, suspending and repainting are left to selection_step_event.
    switch (event) {
    case CMD_START:
        // A result of 0 needs no further step, because the prologue has started the prompt itself.
        if (text_select_prologue(dc) > 0) {
            selection_to_picks(&draw_list);
            pick_whole_strings(&draw_list, dc);
            relayout_and_restart(dc, relayout);
        }
        return 0;
    default:
        if (selection_step_event(event, dc, &pick_whole_strings, &end_command) == 1) relayout_and_restart(dc, relayout);
        return 0;
    }
}

// Enter on the change-font selection: the font chooser, one undo step and
// the new glyphs, then the command starts again.
void change_font_and_restart(Dc* dc) {
    if (count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    // Local copies seeded with the current fonts, so the chooser's answer applies to this
    // selection and is not written back to the catalogs here.
    int ch = ch_font_catalog.GetCurrent(), en = en_font_catalog.GetCurrent();
    const int r = run_font_choose_dlg(&ch, &en);
    // Erased whatever the answer, and before the glyphs change, since erasing needs the old
    // shapes. When the chooser is cancelled the unchanged characters are simply drawn again below,
    // without an undo step.
    draw_selected(&draw_list, bg_erase_mode(), dc);
    if (r == 1) {
        undo_save_selected_step(&draw_list);
        change_font_selected(&draw_list, ch, en);
    }
    sel_set_fill(&draw_list, 0);
    unselect_draw(&draw_list, DRAW_MODE_NORMAL | DRAWF_MEASURE, dc_unless_filled(dc));
    cmd_dispatch(CMD_START, dc);
}

// Points into the drawing's list without owning the node; set only while a key is awaited, and
// null otherwise.
INSERT* g_word_char = nullptr;  // the character 33002 changes

// The picked character waits for the key that replaces it.
void word_take_char(INSERT* ch, Dc* dc) {
    // The character is highlighted but not selected while it waits, so it has to be redrawn by
    // hand on leaving or repainting.
    ch->flags &= ~EF_SEL_MASK;
    sel_draw_entity(ch, highlight_mode(), dc);
    text_entry_mode = 1;
    // Drops a half-entered double-byte code, which would otherwise be joined to the next key.
    dbcs_lead = 0;
    g_word_char = ch;
    prompt(3104);
    cmd_step = 1;
}

void word_leave(Dc* dc) {
    text_entry_mode = 0;
    // Only a waiting character is highlighted; in the selection step this function just resets the
    // state.
    if (cmd_step == 1 && g_word_char) sel_draw_entity(g_word_char, DRAW_MODE_NORMAL, dc);
    g_word_char = nullptr;
}

}  // namespace

int text_select_prologue(Dc* dc) {
    reset_cmd_state1();
    set_cmd_name();
    // Set before select_input, so that the prompt accepts the same type as the filter.
    pick_type_mask = kPickMaskInserts;
    const int kept = sel_filter_types(&pick_list, 1, kPickMaskInserts, dc);
    if (kept <= 0) {
        select_input(CMD_START, dc);
        return 0;
    }
    // The kept characters stay selected in draw_list, where the callers turn them into picks.
    // Clearing this list stops a restarted command from finding them again.
    sel_clear(&pick_list);
    return kept;
}

int cmd_shape_reset(int event, Dc* dc) { return whole_string_command(event, dc, &relayout_selected_horizontal); }

int cmd_shape_vert_align(int event, Dc* dc) { return whole_string_command(event, dc, &relayout_selected_vertical); }

int cmd_shape_font(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        if (text_select_prologue(dc) > 0) {
            selection_to_picks(&draw_list);
            pick_chars_font(&draw_list, dc);
            change_font_and_restart(dc);
        }
        return 0;
    default:
        if (selection_step_event(event, dc, &pick_chars_font, &end_command) == 1) change_font_and_restart(dc);
        return 0;
    }
}

int cmd_shape_word(int event, Dc* dc) {
    switch (event) {
    case CMD_START: {
        g_word_char = nullptr;
        cmd_step = 0;
        const int kept = text_select_prologue(dc);
        if (kept <= 0) return 0;
        // Only one preselected character can be replaced directly, because one typed key supplies
        // one glyph.
        INSERT* one = kept == 1 ? first_selected_char(&draw_list) : nullptr;
        if (one) {
            one->flags &= ~EF_SEL_MASK;
            word_take_char(one, dc);
            return 0;
        }
        // Several (or no character among them): dropped without drawing,
        // and one pick is asked for.
        unselect_all(&draw_list);
        sel_window_ok = 0;
        select_input(CMD_START, dc);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (cmd_step == 0) {
            int none = 0;
            INSERT* ch = first_picked_char(&draw_list, &none);
            // A click that finds no character leaves the step at 0, so the operator can simply
            // pick again.
            if (!none && ch) word_take_char(ch, dc);
        }
        return 0;
    case WM_CHAR: {
        if (cmd_step != 1 || !g_word_char) return 0;
        INSERT* ch = g_word_char;
        // Keeps the low 16 bits, so a double-byte code that arrived sign-extended is restored:
        // -24159 becomes 0xA1A1.
        const unsigned c = static_cast<unsigned>(typed_char) & 0xFFFF;
        // Control codes such as 13 or 27 are no characters to place: the old glyph is drawn
        // normally again and the command ends.
        if (c < 32) {
            word_leave(dc);
            end_command_nodc();
            return 0;
        }
        // Undo and erasing both need the old glyph, so they come before the exchange.
        undo_save_enode_step(ch);
        Dc* draw_dc = dc_unless_filled(dc);
        sel_draw_entity(ch, bg_erase_mode(), draw_dc);
        change_char_glyph(ch, c);
        sel_set_clear();
        sel_set_one(ch);
        sel_draw_entity(ch, DRAW_MODE_NORMAL | DRAWF_MEASURE, draw_dc);
        // Measured separately as well, so the box fits the new glyph even when draw_dc is null.
        measure_entity(ch);
        // Does not go through word_leave, which would draw the character a second time.
        text_entry_mode = 0;
        g_word_char = nullptr;
        cmd_dispatch(CMD_START, dc);
        return 0;
    }
    case CMD_CANCEL:
    case WM_MBUTTONDOWN:
    // Enter leaves the command here, since only a typed character completes it.
    case CMD_ENTER:
    case CMD_ESC:
        word_leave(dc);
        end_command_nodc();
        return 0;
    // While a key is awaited there is no prompt to suspend, and the character stays remembered.
    case CMD_SUSPEND:
        if (cmd_step == 0) select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        if (cmd_step == 0) select_input(event, dc);
        else if (g_word_char) sel_draw_entity(g_word_char, highlight_mode(), dc);
        return 0;
    default:
        return 0;
    }
}

// Commands with sub-modes are registered under their main id only; their handlers receive that
// same id as an event when another sub-mode is chosen during the command.
void install_shape_commands() {
    register_cmd_handler(ID_SHAPE_FONT, &cmd_shape_font);
    register_cmd_handler(ID_SHAPE_WORD, &cmd_shape_word);
    register_cmd_handler(ID_SHAPE_SIZE, &cmd_shape_size);
    register_cmd_handler(ID_SHAPE_ANGLE, &cmd_shape_angle);
    register_cmd_handler(ID_SHAPE_DEFINE_STRING, &cmd_shape_define_string);
    register_cmd_handler(ID_SHAPE_RESET, &cmd_shape_reset);
    register_cmd_handler(ID_SHAPE_VERT_ALIGN, &cmd_shape_vert_align);
    register_cmd_handler(ID_SHAPE_SPOS, &cmd_shape_spos);
    register_cmd_handler(ID_SHAPE_SPACING, &cmd_shape_spacing);
    register_cmd_handler(ID_SHAPE_MOVE_STRING, &cmd_shape_move_string);
    register_cmd_handler(ID_SHAPE_REVERSE, &cmd_shape_reverse);
    register_cmd_handler(ID_SHAPE_LAYOUT, &cmd_shape_layout);
}
