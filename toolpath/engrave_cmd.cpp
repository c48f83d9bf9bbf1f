/*
 * Runs the single-tool engraving command as a handler called once per event, and wires the
 * toolpath commands to the dispatcher. Between events the state lives in globals: the pick list,
 * the selection set, and the pass mode and direction that the typed keys change and the prompt
 * shows. Enter copies the picks to the selection set, has cut_selection_single append their path
 * to the cut list, and ends the command. Installing also fills the dialog pointers, which
 * uninstalling sets back to null.
 */
#include "toolpath/engrave_cmd.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "platform/encoding.h"
#include "platform/hookguard.h"
#include "toolpath/contour.h"
#include "toolpath/contour_cmd.h"
#include "toolpath/contour_dlg.h"
#include "toolpath/cutdraw.h"
#include "toolpath/cutedit_cmd.h"
#include "toolpath/cutparam.h"
#include "toolpath/cutparam_dlg.h"
#include "toolpath/cutpath.h"
#include "toolpath/cutselect.h"
#include "toolpath/engrave.h"
#include "toolpath/ringpocket.h"
#include "toolpath/ringpocket_cmd.h"
#include "toolpath/ringpocket_dlg.h"
#include "toolpath/sim.h"
#include "toolpath/simdlg.h"
#include "toolpath/spoon.h"
#include "toolpath/spoon_cmd.h"
#include "toolpath/spoon_dlg.h"
#include "toolpath/vcarve_cmd.h"
#include "toolpath/vcarve_dlg.h"
#include "toolpath/vcarve_run.h"
#include "toolpath/zigzag_cmd.h"
#include "toolpath/zigzag_dlg.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"

namespace {

constexpr int STR_WORKING = 4004;

// Types the command picks: lines, arcs, circles, points, both curves,
// polylines and instances, without blank characters.
constexpr int kPickTypes = 0x237f;

// The texts of the selection prompt (Big5, made once).
struct PromptWords {
    std::string select, shorter, drawing_dir, back_forth, single;
};
const PromptWords& words() {
    // Built on the first call, so the conversion does not run during static initialisation.
    static const PromptWords w{utf8_to_big5("選取圖形"), utf8_to_big5("較短路徑(S)"), utf8_to_big5("建圖方向(O)"),
                               utf8_to_big5("來回切(2)"), utf8_to_big5("單次切(1)")};
    return w;
}

// In Big5 a Chinese character takes two bytes, so the longest prompt, with all three choices, is 8
// + 2 + 11 + 2 + 11 + 1 + 9 = 44 bytes and the terminator.
char g_prompt[160];

// The selection prompt: the current choice in angle brackets.
void build_select_prompt() {
    const PromptWords& w = words();
    // There and back offers no choice of direction: run() forces the shorter path in this mode,
    // and the O and S keys are ignored.
    if (single_pass_mode == 1)
        std::snprintf(g_prompt, sizeof g_prompt, "%s <%s>/%s", w.select.c_str(), w.back_forth.c_str(),
                      w.single.c_str());
    else if (single_shorter_path)
        std::snprintf(g_prompt, sizeof g_prompt, "%s <%s>/%s/%s", w.select.c_str(), w.shorter.c_str(),
                      w.drawing_dir.c_str(), w.back_forth.c_str());
    else
        std::snprintf(g_prompt, sizeof g_prompt, "%s %s/<%s>/%s", w.select.c_str(), w.shorter.c_str(),
                      w.drawing_dir.c_str(), w.back_forth.c_str());
    set_select_prompt_text(g_prompt);
}

// The picked entities, in pick order, become the selection set.
void picks_to_sel_set() {
    pick_list_compact();
    sel_clear(&sel_set);
    for (ENODE* e = pick_list_next(nullptr); e; e = pick_list_next(e)) sel_add(&sel_set, e);
}

// The common end of the command. Only a successful cut passes redraw as false; cancelling, an
// empty selection and a failed cut pass true.
void finish(Dc* dc, bool redraw) {
    if (redraw)
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    else
        unselect_all(&draw_list);
    sel_clear(&pick_list);
    end_command_nodc();
}

void run(Dc* dc) {
    picks_to_sel_set();
    if (!sel_not_empty(&sel_set)) {
        finish(dc, true);
        return;
    }
    checkpoint_cut_list(1, dc);
    flush_cut_modal();
    // The cutting routines take their depth from cut_z, so it must be set before
    // cut_selection_single runs.
    cut_z = z_cut_depth;
    prompt(STR_WORKING);
    int r;
    {
        // The there-and-back mode takes the shorter path for this run
        // alone; the operator's choice is back however the run ends.
        const HookGuard<int> shorter(single_shorter_path, single_pass_mode == 1 ? 1 : single_shorter_path);
        r = cut_selection_single(dc);
    }
    sel_clear(&sel_set);
    // A non-zero result means that cutting stopped at the first shape that failed, such as a
    // polyline without segments or a glyph that could not be read; the shapes after it were not
    // cut.
    if (r != 0) {
        checkpoint_cut_list(0, dc);
        finish(dc, true);
    } else {
        add_rapid_z(z_rapid);
        finish(dc, false);
    }
}

}  // namespace

int cmd_mvcut_single(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(1);
        set_cmd_name();
        pick_type_mask = kPickTypes;
        take_cut_preselection(dc);
        build_select_prompt();
        select_input(CMD_SELECT, dc);
        return 0;
    case WM_CHAR: {
        // The mask keeps the value within 0 to 255, since toupper is undefined for negative values
        // other than EOF.
        const int key = std::toupper(typed_char & 0xFF);
        bool changed = false;
        // Only 1 acts here, and single_shorter_path is left alone. After O, 2 and 1 the command is
        // back to one pass in the drawing direction.
        if (single_pass_mode == 1) {
            if (key == '1') {
                single_pass_mode = 0;
                changed = true;
            }
        } else if (key == '1' || key == '2') {
            single_pass_mode = key == '2' ? 1 : 0;
            changed = true;
        } else if (key == 'O' || key == 'S') {
            single_shorter_path = key == 'S' ? 1 : 0;
            changed = true;
        }
        if (changed) build_select_prompt();
        // Selection restarts after every typed character, even one that changed nothing.
        restart_select(dc);
        return 0;
    }
    case WM_LBUTTONDOWN:
        apply_picks_logged_hl(&draw_list, dc);
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        finish(dc, true);
        return 0;
    case CMD_SUSPEND:
        select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT: select_input(event, dc); return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN: run(dc); return 0;
    default: return 0;
    }
}

void install_toolpath_commands() {
    install_cut_drawing();
    register_cmd_handler(ID_MVCUT_SINGLE, &cmd_mvcut_single);
    register_cmd_handler(ID_MVCUT_ISLAND, &cmd_mvcut_island);
    register_cmd_handler(ID_MVCUT_POCKET, &cmd_mvcut_pocket);
    register_cmd_handler(ID_MVCUT_CONTOUR, &cmd_mvcut_contour);
    register_cmd_handler(ID_MVCUT_3D, &cmd_mvcut_3d);
    register_cmd_handler(ID_MVCUT_SPAN, &cmd_mvcut_span);
    install_cut_edit_commands();
    register_cmd_handler(ID_MVCUT_SIMU2D, &cmd_mvcut_simu2d);
    register_cmd_handler(ID_MVCUT_SIMU3D, &cmd_mvcut_simu3d);
    // Each pointer set from here on has its null assignment in uninstall_toolpath_commands; a new
    // one needs both.
    sim_panel_factory = &make_sim_dialog_qt;
    ring_dialog_runner = &ring_dialog_qt;
    zigzag_dialog_runner = &zigzag_dialog_qt;
    contour_dialog_runner = &contour_dialog_qt;
    cut_param_runner = &cut_param_dialog_qt;
    lift_dialog_runner = &lift_dialog_qt;
    spoon_dialog_runner = &spoon_dialog_qt;
}

void uninstall_toolpath_commands() {
    cut_draw_hooks() = CutDrawHooks{};
    set_cut_path_state_handler(nullptr);
    sim_panel_factory = nullptr;
    ring_dialog_runner = nullptr;
    zigzag_dialog_runner = nullptr;
    contour_dialog_runner = nullptr;
    cut_param_runner = nullptr;
    lift_dialog_runner = nullptr;
    spoon_dialog_runner = nullptr;
}
