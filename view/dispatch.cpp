/*
 * Routes view events to the command named by cur_cmd, or to idle picking when that is 0, and moves
 * commands through start, suspension, repeat and end. A table sorted by id describes the commands;
 * a parallel array holds their handlers, which other code registers. Events enter through
 * send_event, which may pass them to the input hook first, or straight through cmd_dispatch.
 * Starting a command cancels the running one before cur_cmd changes; ending one restores the
 * shared resting state and then zeroes cur_cmd. Hooks reach the rest of the view, and an unset
 * hook is skipped or replaced by a default.
 */
#include "view/dispatch.h"

#include <algorithm>
#include <vector>

#include "core/cutrec.h"
#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/qt/profile.h"
#include "platform/reset.h"
#include "view/cmdids.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/rubberband.h"

// Outlives the end of a command, since the repeat functions start from it. It is also the command
// view_command_done returns to, and popup_mode_choice passes a variant id in it.
int last_cmd;
int cmd_step;
// Carries the answer to CMD_SUSPEND back to run_view_command, and afterwards tells
// view_command_done whether there is a command to resume.
int cmd_suspended;
int idle_pick_on = 1;  // on until the environment file says otherwise
int popup_chosen;
// While nonzero, send_event takes a running command's events through the input_point hook instead
// of straight to the handler.
int input_state;
int sel_window_ok;
char typed_text[160];
int typed_char;
int cursor_dev_x;
int cursor_dev_y;

namespace {

// The commands of the program, ascending by id.
const CmdInfo kCmdTable[CMD_TABLE_SIZE] = {
    {ID_FILE_PLOT, "ID_FILE_PLOT", "cmd_file_plot", false},
    {ID_TEXT_DTEXT, "ID_TEXT_DTEXT", "cmd_text_dtext", false},
    {ID_TEXT_HTEXT, nullptr, "cmd_text_htext", false},
    {ID_TEXT_VTEXT, nullptr, "cmd_text_vtext", false},
    {ID_TEXT_ATEXT, nullptr, "cmd_text_atext", false},
    {ID_TEXT_SYMBOL, nullptr, "cmd_symbol_border", false},
    {ID_SHAPE_FONT, "ID_SHAPE_FONT", "cmd_shape_font", true},
    {ID_SHAPE_WORD, "ID_SHAPE_WORD", "cmd_shape_word", true},
    {ID_SHAPE_SIZE, nullptr, "cmd_shape_size", true},
    {ID_SHAPE_ANGLE, "ID_SHAPE_ANGLE", "cmd_shape_angle", true},
    {ID_SHAPE_SPACING, "ID_SHAPE_SPACING", "cmd_shape_spacing", true},
    {ID_SHAPE_DEFINE_STRING, "ID_SHAPE_DEFINE_STRING", "cmd_shape_define_string", true},
    {ID_SHAPE_MOVE_STRING, "ID_SHAPE_MOVE_STRING", "cmd_shape_move_string", true},
    {ID_SHAPE_CENTERING, "ID_SHAPE_CENTERING", "cmd_center_align", true},
    {ID_SHAPE_SPOS, "ID_SHAPE_SPOS", "cmd_shape_spos", true},
    {ID_SHAPE_VERT_ALIGN, "ID_SHAPE_VERT_ALIGN", "cmd_shape_vert_align", true},
    {ID_SHAPE_REVERSE, nullptr, "cmd_shape_reverse", true},
    {ID_SHAPE_LAYOUT, "ID_SHAPE_LAYOUT", "cmd_shape_layout", true},
    {ID_SHAPE_RESET, "ID_SHAPE_RESET", "cmd_shape_reset", true},
    {ID_DRAW_POINT, "ID_DRAW_POINT", "cmd_draw_point", false},
    {ID_DRAW_LINE, "ID_DRAW_LINE", "cmd_draw_line", false},
    {ID_DRAW_ARC, nullptr, "cmd_draw_arc", false},
    {ID_DRAW_CIRCLE, nullptr, "cmd_draw_circle", false},
    {ID_DRAW_ELLIPSE, "ID_DRAW_ELLIPSE", "cmd_draw_ellipse", false},
    {ID_DRAW_BEZIER3, "ID_DRAW_BEZIER3", "cmd_draw_bezier3", false},
    {ID_DRAW_BEZIER4, "ID_DRAW_BEZIER4", "cmd_draw_bezier4", false},
    {ID_DRAW_PLINE, nullptr, "cmd_draw_pline", false},
    {ID_DRAW_POLYGON, "ID_DRAW_POLYGON", "cmd_draw_polygon", false},
    {ID_DRAW_RECTANGLE, "ID_DRAW_RECTANGLE", "cmd_draw_rect", false},
    {ID_DRAW_BOUNDARY, "ID_DRAW_BOUNDARY", "cmd_draw_frame", false},
    {ID_EDIT_BREAK, "ID_EDIT_BREAK", "cmd_break", true},
    {ID_EDIT_CHAMFER, "ID_EDIT_CHAMFER", "cmd_chamfer", true},
    {ID_EDIT_CHANGE, nullptr, "cmd_change_props", true},
    {ID_EDIT_COPY, nullptr, "cmd_copy", true},
    {ID_EDIT_ERASE, "ID_EDIT_ERASE", "cmd_erase", true},
    {ID_EDIT_EXPLODE, "ID_EDIT_EXPLODE", "cmd_explode", true},
    {ID_EDIT_FILLET, "ID_EDIT_FILLET", "cmd_fillet", true},
    {ID_EDIT_MIRROR, "ID_EDIT_MIRROR", "cmd_mirror", true},
    {ID_EDIT_MOVE, "ID_EDIT_MOVE", "cmd_move", true},
    {ID_EDIT_OFFSET, "ID_EDIT_OFFSET", "cmd_edit_offset", true},
    {ID_EDIT_ROTATE, "ID_EDIT_ROTATE", "cmd_rotate", true},
    {ID_EDIT_SCALE, nullptr, "cmd_scale", true},
    {ID_EDIT_TRIM, "ID_EDIT_TRIM", "cmd_trim", true},
    {ID_EDIT_EXTEND, "ID_EDIT_EXTEND", "cmd_extend", true},
    {ID_EDIT_POSITION, "ID_EDIT_POSITION", "cmd_position", true},
    {ID_EDIT_CURVETOARC, "ID_EDIT_CURVETOARC", "cmd_curve_to_arcs", true},
    {ID_EDIT_SETBLOCK, "ID_EDIT_SETBLOCK", "cmd_group", true},
    {ID_EDIT_RECOG_CIR, "ID_EDIT_RECOG_CIR", "cmd_recognize_circles", false},
    {ID_EDIT_ERASE_DUP, "ID_EDIT_ERASE_DUP", "delete_overlaps_cmd", false},
    {ID_PEDIT_LINE, "ID_PEDIT_LINE", "cmd_pline_straighten", true},
    {ID_PEDIT_ARC2, "ID_PEDIT_ARC2", "cmd_pline_arc", true},
    {ID_PEDIT_ARC3, "ID_PEDIT_ARC3", "cmd_pline_arc", true},
    {ID_PEDIT_BEZIER3, "ID_PEDIT_BEZIER3", "cmd_pline_bezier3", true},
    {ID_PEDIT_BEZIER4, "ID_PEDIT_BEZIER4", "cmd_pline_bezier4", true},
    {ID_PEDIT_CUSP, "ID_PEDIT_CUSP", "cmd_pline_node_kind", true},
    {ID_PEDIT_SMOOTH, "ID_PEDIT_SMOOTH", "cmd_pline_node_kind", true},
    {ID_PEDIT_SYMMETRY, "ID_PEDIT_SYMMETRY", "cmd_pline_node_kind", true},
    {ID_PEDIT_B3TOB4, "ID_PEDIT_B3TOB4", "cmd_pline_to_bezier4", true},
    {ID_PEDIT_BREAK, "ID_PEDIT_BREAK", "cmd_pline_break", true},
    {ID_PEDIT_JOIN, nullptr, "cmd_join_pline", false},
    {ID_PEDIT_INSERT, "ID_PEDIT_INSERT", "cmd_pline_insert", true},
    {ID_PEDIT_MOVE, "ID_PEDIT_MOVE", "cmd_pline_move_node", true},
    {ID_PEDIT_ORTHOMOVE, "ID_PEDIT_ORTHOMOVE", "cmd_pline_move_node_hv", true},
    {ID_PEDIT_MULTIMOVE, "ID_PEDIT_MULTIMOVE", "cmd_pline_move_nodes", true},
    {ID_PEDIT_STARTPT, "ID_PEDIT_STARTPT", "cmd_pline_set_start", true},
    {ID_EFFECT_DISTORTION, "ID_EFFECT_DISTORTION", "cmd_effect_distortion", true},
    {ID_EFFECT_WELD, "ID_EFFECT_WELD", "cmd_effect_weld", false},
    {ID_EFFECT_BRIDGE_CUT, "ID_EFFECT_BRIDGE_CUT", "cmd_effect_bridge_cut", true},
    {ID_EFFECT_SHADOW, "ID_EFFECT_SHADOW", "cmd_effect_shadow", true},
    {ID_EFFECT_INOUT_LINE, "ID_EFFECT_INOUT_LINE", "cmd_effect_inout_line", true},
    {ID_EFFECT_WHITEBORDER, "ID_EFFECT_WHITEBORDER", "cmd_effect_inout_line", true},
    {ID_DISPLAY_ZOOMIN, "ID_DISPLAY_ZOOMIN", "cmd_zoom_window", false},
    {ID_DISPLAY_ZOOMOUT, "ID_DISPLAY_ZOOMOUT", "zoom_previous", false},
    {ID_DISPLAY_ZOOMALL, "ID_DISPLAY_ZOOMALL", "zoom_all", false},
    {ID_DISPLAY_ZOOMEXTENT, "ID_DISPLAY_ZOOMEXTENT", "zoom_extents", false},
    {ID_DISPLAY_POINT, "ID_DISPLAY_POINT", "cmd_point_coords", false},
    {ID_DISPLAY_DISTANCE, "ID_DISPLAY_DISTANCE", "cmd_distance", false},
    {ID_DISPLAY_OBJECTLIST, "ID_DISPLAY_OBJECTLIST", "cmd_object_info", true},
    {ID_MFONT_CHP, "ID_MFONT_CHP", "cmd_mfont_chp", false},
    {ID_MFONT_SYP, "ID_MFONT_SYP", "cmd_mfont_syp", false},
    {ID_MFONT_ENP, "ID_MFONT_ENP", "cmd_mfont_enp", false},
    {ID_MFONT_KERN, "ID_MFONT_KERN", "cmd_mfont_kern", false},
    {ID_MFONT_NEWFONT, "ID_MFONT_NEWFONT", "cmd_mfont_newfont", false},
    {ID_MFONT_CHP_SINGLE, "ID_MFONT_CHP_SINGLE", "cmd_mfont_chp_single", false},
    {ID_MFONT_ENP_SINGLE, "ID_MFONT_ENP_SINGLE", "cmd_mfont_enp_single", false},
    {ID_MFONT_SYP_SINGLE, "ID_MFONT_SYP_SINGLE", "cmd_mfont_syp_single", false},
    {ID_PAINT_COMBINE, "ID_PAINT_COMBINE", "cmd_fill_combine", true},
    {ID_PAINT_UP, "ID_PAINT_UP", "cmd_fill_order", true},
    {ID_PAINT_DOWN, "ID_PAINT_DOWN", "cmd_fill_order", true},
    {ID_PAINT_UPMOST, "ID_PAINT_UPMOST", "cmd_fill_order", true},
    {ID_PAINT_DOWNMOST, "ID_PAINT_DOWNMOST", "cmd_fill_order", true},
    {ID_PAINT_BEFORE_OBJECT, "ID_PAINT_BEFORE_OBJECT", "cmd_fill_order_relative", true},
    {ID_PAINT_AFTER_OBJECT, "ID_PAINT_AFTER_OBJECT", "cmd_fill_order_relative", true},
    {ID_PAINT_REVERSE, "ID_PAINT_REVERSE", "cmd_fill_order", true},
    {ID_DIM_HORZ, "ID_DIM_HORZ", "cmd_dim_linear", false},
    {ID_DIM_VERT, "ID_DIM_VERT", "cmd_dim_linear", false},
    {ID_DIM_ALIGN, "ID_DIM_ALIGN", "cmd_dim_linear", false},
    {ID_DIM_ANGULAR, "ID_DIM_ANGULAR", "cmd_dim_angle", false},
    {ID_DIM_RAD, "ID_DIM_RAD", "cmd_dim_radius", false},
    {ID_DIM_DIA, "ID_DIM_DIA", "cmd_dim_radius", false},
    {ID_DIM_BASE, "ID_DIM_BASE", "cmd_dim_baseline", false},
    {ID_DIM_CONT, "ID_DIM_CONT", "cmd_dim_continue", false},
    {ID_DIM_LEADER, "ID_DIM_LEADER", "cmd_dim_leader", false},
    {ID_MVCUT_SINGLE, "ID_MVCUT_SINGLE", "cmd_mvcut_single", true},
    {ID_MVCUT_CONTOUR, "ID_MVCUT_CONTOUR", "cmd_mvcut_contour", true},
    {ID_MVCUT_POCKET, "ID_MVCUT_POCKET", "cmd_mvcut_pocket", true},
    {ID_MVCUT_ISLAND, "ID_MVCUT_ISLAND", "cmd_mvcut_island", true},
    {ID_MVCUT_SPAN, "ID_MVCUT_SPAN", "cmd_mvcut_span", true},
    {ID_MVCUT_3D, "ID_MVCUT_3D", "cmd_mvcut_3d", true},
    {ID_MVCUT_POST, "ID_MVCUT_POST", "RunOutput", false},
    {ID_MVCUT_BACK, "ID_MVCUT_BACK", "cmd_mvcut_back", false},
    {ID_MVCUT_CLEAR, "ID_MVCUT_CLEAR", "cmd_mvcut_clear", false},
    {ID_MVCUT_SIMU2D, "ID_MVCUT_SIMU2D", "cmd_mvcut_simu2d", false},
    {ID_MVCUT_SIMU3D, "ID_MVCUT_SIMU3D", "cmd_mvcut_simu3d", false},
    {ID_MVCUT_DELETE_PATH, nullptr, "cmd_delete_cut_path", false},
    {ID_MVCUT_CHANGE_START, nullptr, "cmd_change_cut_start", false},
};

// Handlers registered for the table rows, by row.
CMD_HANDLER g_handlers[CMD_TABLE_SIZE];

// A local static is built on first use, so other files can register from their own static
// initializers, whatever order those run in.
std::vector<RestStateFn>& rest_state_fns() {
    static std::vector<RestStateFn> v;
    return v;
}

// Binary search, so the table must stay ascending by id: a row out of order can become impossible
// to find. lower_bound stops at the first id not below the wanted one, which is why equality is
// still tested. An unknown id gives -1.
int row_of(int id) {
    const CmdInfo* end = kCmdTable + CMD_TABLE_SIZE;
    const CmdInfo* it = std::lower_bound(kCmdTable, end, id, [](const CmdInfo& c, int v) { return c.id < v; });
    return (it != end && it->id == id) ? static_cast<int>(it - kCmdTable) : -1;
}

// Asks the profile on every call, so a changed setting counts at the next event. Only the value 1
// turns it on; a missing entry reads as 0.
int simulate_tool_width_on() { return profile_get_int("Settings", "SimulateToolWidth", 0) == 1; }

// An id outside the table and a row without a handler both give 0, which a caller cannot tell from
// a handler that returned 0.
int call_handler(int id, int event, Dc* dc) {
    int row = row_of(id);
    CMD_HANDLER fn = row >= 0 ? g_handlers[row] : nullptr;
    return fn ? fn(event, dc) : 0;
}

int to_input_point(int event, Dc* dc) {
    CmdHooks& h = cmd_hooks();
    return h.input_point ? h.input_point(event, dc) : cmd_dispatch(event, dc);
}

// Without the hook fill counts as not shown, and the end functions then unselect by redrawing the
// entities instead of repainting the view.
int fill_shown() {
    CmdHooks& h = cmd_hooks();
    return h.fill_display ? h.fill_display() : 0;
}

void invalidate_view() {
    CmdHooks& h = cmd_hooks();
    if (h.invalidate_view) h.invalidate_view();
}

void clear_prompt_line() {
    CmdHooks& h = cmd_hooks();
    if (h.clear_prompt)
        h.clear_prompt();
    else
        set_prompt("");
}

// Leaves cur_cmd, the handlers, the hooks and the resting state functions as they are.
void reset_dispatch() {
    last_cmd = 0;
    cmd_step = 0;
    cmd_suspended = 0;
    // Picking and grips without a command are on until the environment
    // file says otherwise.
    idle_pick_on = 1;
    popup_chosen = 0;
    input_state = 0;
    sel_window_ok = 0;
    typed_text[0] = '\0';
    typed_char = 0;
    cursor_dev_x = 0;
    cursor_dev_y = 0;
}
// Only registers the reset without running it. The starting values come from the definitions at
// the top, so a changed default, such as the 1 of idle_pick_on, has to be changed in both places.
const bool registered_ = register_reset(&reset_dispatch);

}  // namespace

CmdHooks& cmd_hooks() {
    static CmdHooks h;
    // One shared object handed out by reference: the owner of a hook assigns its member here.
    // Members may stay null, so test each one before calling it.
    return h;
}

// --- command table -----------------------------------------------------------

const CmdInfo* cmd_info(int id) {
    int row = row_of(id);
    return row >= 0 ? &kCmdTable[row] : nullptr;
}

const CmdInfo* cmd_table_at(int index) {
    return (index >= 0 && index < CMD_TABLE_SIZE) ? &kCmdTable[index] : nullptr;
}

// Decides how start_command leaves idle picking: commands in the set get idle_pick_end, the others
// have the picking cancelled.
int cmd_in_keep_set(int id) {
    const CmdInfo* c = cmd_info(id);
    return (c && c->keep) ? 1 : 0;
}

// A second registration replaces the first. Registering null makes the command unavailable again,
// and an id outside the table is turned down with 0.
int register_cmd_handler(int id, CMD_HANDLER fn) {
    int row = row_of(id);
    if (row < 0) return 0;
    g_handlers[row] = fn;
    return 1;
}

void clear_cmd_handlers() {
    for (CMD_HANDLER& fn : g_handlers) fn = nullptr;
}

CMD_HANDLER cmd_handler(int id) {
    int row = row_of(id);
    return row >= 0 ? g_handlers[row] : nullptr;
}

int cmd_available(int id) {
    if (cmd_handler(id)) return 1;
    // The one command that can run without a handler: with the setting on, cmd_dispatch does its
    // work itself by toggling tool_width_sim.
    return (id == ID_MVCUT_SIMU2D && simulate_tool_width_on()) ? 1 : 0;
}

// --- routing -------------------------------------------------------------------

int send_event(int event, Dc* dc) {
    // A running command's event passes the input hook only while input_state is set. With no
    // command running, only the left button press does; other events go directly to idle picking.
    if (cur_cmd != 0) return input_state != 0 ? to_input_point(event, dc) : cmd_dispatch(event, dc);
    // An idle click is snapped like a command's click.
    if (event == WM_LBUTTONDOWN) return to_input_point(event, dc);
    return cmd_dispatch(event, dc);
}

int cmd_dispatch(int event, Dc* dc) {
    const int id = cur_cmd;
    if (id == 0) {
        CmdHooks& h = cmd_hooks();
        // With idle picking switched off or no hook set, events between commands are dropped with
        // 0.
        return (idle_pick_on && h.idle_pick) ? h.idle_pick(event, dc) : 0;
    }
    if (row_of(id) < 0) return 0;
    int r;
    switch (id) {
    case ID_DISPLAY_ZOOMALL:
    case ID_DISPLAY_ZOOMEXTENT:
        // Runs on every event these two commands receive, not just the start, and before the
        // handler.
        if (cmd_hooks().center_scroll) cmd_hooks().center_scroll(dc);
        return call_handler(id, event, dc);
    case ID_MVCUT_POST:
        // The output command always ends after one event.
        r = call_handler(id, event, dc);
        cur_cmd = 0;
        return r;
    case ID_MVCUT_BACK:
        r = call_handler(id, event, dc);
        cur_cmd = 0;
        // Clearing last_cmd as well means the repeat functions find nothing to repeat after this
        // command.
        last_cmd = 0;
        return r;
    case ID_MVCUT_CLEAR:
        // The clear command takes its confirmation flag in place of the event.
        return call_handler(id, 1, dc);
    case ID_MVCUT_SIMU2D:
        if (simulate_tool_width_on()) {
            // The toggle is over within this one event, whichever event it is, and the handler is
            // not called. tool_width_sim flips between 0 and 1, and the view is repainted only
            // when there are cut moves to show differently.
            cur_cmd = 0;
            tool_width_sim = 1 - tool_width_sim;
            if (has_cut_moves()) invalidate_view();
            return 0;
        }
        return call_handler(id, event, dc);
    default:
        return call_handler(id, event, dc);
    }
}

int start_command(int id, Dc* dc) {
    // A command without a handler is not started: nothing may look as if it
    // ran.  Its menu item is disabled anyway.
    if (!cmd_available(id)) return -1;
    if (cur_cmd != 0) {
        // Must come before cur_cmd is changed, because send_event delivers to whatever cur_cmd
        // names: the old command has to receive the cancel.
        send_event(CMD_CANCEL, dc);
    } else {
        CmdHooks& h = cmd_hooks();
        if (cmd_in_keep_set(id)) {
            if (h.idle_pick_end) h.idle_pick_end(dc);
        } else if (h.idle_pick) {
            h.idle_pick(CMD_CANCEL, dc);
        }
    }
    // Both are set before the dispatch because the command may finish inside it. ID_MVCUT_BACK,
    // for instance, zeroes them there, and setting them afterwards would undo that.
    last_cmd = id;
    cur_cmd = id;
    return cmd_dispatch(CMD_START, dc);
}

int repeat_last_command(Dc* dc) {
    // Does nothing while a command runs or before there is one to repeat. Otherwise the result is
    // that of start_command, so -1 when the last command is not available.
    if (cur_cmd != 0 || last_cmd == 0) return 0;
    return start_command(last_cmd, dc);
}

int repeat_last_command_direct(Dc* dc) {
    // Unlike repeat_last_command this leaves idle picking alone, sending it neither a cancel nor
    // idle_pick_end, and gives 0 instead of -1 for an unavailable command.
    if (cur_cmd != 0 || last_cmd == 0 || !cmd_available(last_cmd)) return 0;
    cur_cmd = last_cmd;
    return cmd_dispatch(CMD_START, dc);
}

int on_view_cmd_event(int event, Dc* dc) {
    // The handler's result is dropped on purpose of the fixed return value: callers get 0 whatever
    // the command answered.
    cmd_dispatch(event, dc);
    return 0;
}

// --- view commands -------------------------------------------------------------

int run_view_command(int id, Dc* dc) {
    // Results: 0 when the command is already running, -1 when it is unavailable or the running
    // command refuses, 1 when it runs nested in a suspended command, 2 when it replaced the
    // running one.
    if (id == cur_cmd) return 0;
    if (!cmd_available(id)) return -1;
    // Set before asking, so a command that ignores CMD_SUSPEND can be told from one that answered.
    // The answer is copied right after the dispatch, before later calls can change cmd_suspended.
    cmd_suspended = SUSPEND_NO_ANSWER;
    cmd_dispatch(CMD_SUSPEND, dc);
    const int answer = cmd_suspended;
    if (answer == SUSPEND_REFUSED) return -1;
    if (answer != SUSPEND_NO_ANSWER) {
        // The running command (or the idle picking) suspended itself and
        // stays last_cmd, to be resumed when the view command is done.
        cur_cmd = id;
        cmd_dispatch(CMD_START, dc);
        return 1;
    }
    // No answer means the command cannot be suspended, so it is cancelled, again while cur_cmd
    // still names it.
    send_event(CMD_CANCEL, dc);
    cur_cmd = id;
    // These three zooms do not become the command to repeat. If zoom all replaces a line command,
    // last_cmd still holds ID_DRAW_LINE, and a repeat draws lines again.
    if (id != ID_DISPLAY_ZOOMOUT && id != ID_DISPLAY_ZOOMALL && id != ID_DISPLAY_ZOOMEXTENT) last_cmd = id;
    cmd_dispatch(CMD_START, dc);
    return 2;
}

void view_command_done() {
    // Has to run while cmd_suspended is still set: a view command that went through
    // reset_cmd_state first would have zeroed it, and cur_cmd would become 0 instead of the
    // suspended command. No event is sent here, so the resumed command is next called when another
    // event arrives.
    if (cmd_suspended != 0) {
        cmd_suspended = SUSPEND_ENDED;
        cur_cmd = last_cmd;
    } else {
        cur_cmd = 0;
    }
}

// --- popup mode menus ------------------------------------------------------------

int popup_mode_choice(int parent, int variant, int* mode, Dc* dc) {
    // Gives 0 when the running parent already uses the variant, 1 when the choice was passed to
    // the running parent, and 2 when it was only stored in the mode variable.
    int r;
    if (cur_cmd == parent && mode && *mode == variant) {
        r = 0;
    } else if (cur_cmd == parent && popup_chosen == 1) {
        // The parent's own id serves as the event and last_cmd carries the variant. With the scale
        // (33214) running in mode 33261 and 33262 chosen, the handler gets event 33214 and finds
        // 33262 in last_cmd; the mode variable is still 33261, as this branch does not store it.
        last_cmd = variant;
        cmd_dispatch(parent, dc);
        r = 1;
    } else {
        if (mode) *mode = variant;
        r = 2;
    }
    // Cleared on each of the three paths, so the flag holds for one choice only.
    popup_chosen = 0;
    return r;
}

// --- resting state and ending ----------------------------------------------------

void register_rest_state(RestStateFn fn) {
    auto& v = rest_state_fns();
    // Null and repeated registrations are ignored, so a function runs once per reset, in the order
    // of registration.
    if (fn && std::find(v.begin(), v.end(), fn) == v.end()) v.push_back(fn);
}

// Leaves cur_cmd and last_cmd alone. The argument w becomes sel_window_ok and is passed on to the
// registered functions.
void reset_cmd_state(int w) {
    pick_add = 1;
    cmd_blip = 1;
    cmd_step = 0;
    input_state = 0;
    rb_drawn = 0;
    cmd_suspended = 0;
    pick_type_mask = PICK_MASK_DEFAULT;
    sel_window_ok = w;
    cursor_kind = 0;
    if (cmd_hooks().set_view_cursor) cmd_hooks().set_view_cursor(0);
    popup_chosen = 0;
    option_text = nullptr;
    cur_value_kind = -1;
    cur_value_name[0] = '\0';
    // Runs last, so a registered function may override the values set above. It must not register
    // a new function from here: growing the vector would invalidate this loop.
    for (RestStateFn fn : rest_state_fns()) fn(w);
}

void end_command_ex(int clear_prompt, Dc* dc) {
    // Without a device context the selection in draw_list is left as it is, neither redrawn nor
    // unselected.
    if (dc) {
        if (fill_shown() && list_has_selected_fill(&draw_list)) {
            // Filled entities cannot be redrawn one by one over their fill:
            // the whole view is painted again.
            unselect_all(&draw_list);
            invalidate_view();
        } else {
            unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
        }
    }
    // The reset comes before cur_cmd is zeroed, so the resting state functions can still see which
    // command is ending. last_cmd is kept for a later repeat.
    reset_cmd_state(0);
    cur_cmd = 0;
    if (clear_prompt) clear_prompt_line();
}

void end_command(Dc* dc) { end_command_ex(1, dc); }

void end_command_nodc() { end_command_ex(1, nullptr); }

void end_command_sel_ex(int clear_prompt, Dc* dc) {
    // Same choice as in end_command_ex, but for pick_list: repaint the view when selected fill is
    // shown, otherwise redraw entity by entity. Without a device context the entities are still
    // unselected, just not drawn.
    if (dc && fill_shown() && sel_has_selected_fill(&pick_list)) {
        sel_unselect(&pick_list);
        invalidate_view();
    } else if (dc) {
        sel_draw_unselect(&pick_list, DRAW_MODE_NORMAL, dc);
    } else {
        sel_unselect(&pick_list);
    }
    // The list is emptied only after its entities were unselected, since the list is what leads to
    // them.
    sel_clear(&pick_list);
    // Passing null skips the pass over draw_list; the selection was already dealt with through
    // pick_list.
    end_command_ex(clear_prompt, nullptr);
}

void end_command_sel(Dc* dc) { end_command_sel_ex(1, dc); }
