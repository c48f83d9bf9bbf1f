#include "view/dispatch.h"

#include <algorithm>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/qt/profile.h"
#include "platform/reset.h"
#include "toolpath/cutpath.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/rubberband.h"

int last_cmd;
int cmd_step;
int cmd_suspended;
int idle_pick_on = 1;  // on until the environment file says otherwise
int popup_chosen;
int input_state;
int sel_window_ok;
char typed_text[160];
int typed_char;
int cursor_dev_x;
int cursor_dev_y;

namespace {

// The commands of the program, ascending by id.
const CmdInfo kCmdTable[CMD_TABLE_SIZE] = {
    {32806, "ID_FILE_PLOT", "cmd_file_plot", false},
    {32901, "ID_TEXT_DTEXT", "cmd_text_dtext", false},
    {32902, nullptr, "cmd_text_htext", false},
    {32903, nullptr, "cmd_text_vtext", false},
    {32904, nullptr, "cmd_text_atext", false},
    {32905, nullptr, "cmd_symbol_border", false},
    {33001, "ID_SHAPE_FONT", "cmd_shape_font", true},
    {33002, "ID_SHAPE_WORD", "cmd_shape_word", true},
    {33003, nullptr, "cmd_shape_size", true},
    {33004, "ID_SHAPE_ANGLE", "cmd_shape_angle", true},
    {33005, "ID_SHAPE_SPACING", "cmd_shape_spacing", true},
    {33006, "ID_SHAPE_DEFINE_STRING", "cmd_shape_define_string", true},
    {33007, "ID_SHAPE_MOVE_STRING", "cmd_shape_move_string", true},
    {33008, "ID_SHAPE_CENTERING", "cmd_center_align", true},
    {33009, "ID_SHAPE_SPOS", "cmd_shape_spos", true},
    {33010, "ID_SHAPE_VERT_ALIGN", "cmd_shape_vert_align", true},
    {33011, nullptr, "cmd_shape_reverse", true},
    {33012, "ID_SHAPE_LAYOUT", "cmd_shape_layout", true},
    {33013, "ID_SHAPE_RESET", "cmd_shape_reset", true},
    {33101, "ID_DRAW_POINT", "cmd_draw_point", false},
    {33102, "ID_DRAW_LINE", "cmd_draw_line", false},
    {33103, nullptr, "cmd_draw_arc", false},
    {33104, nullptr, "cmd_draw_circle", false},
    {33105, "ID_DRAW_ELLIPSE", "cmd_draw_ellipse", false},
    {33106, "ID_DRAW_BEZIER3", "cmd_draw_bezier3", false},
    {33107, "ID_DRAW_BEZIER4", "cmd_draw_bezier4", false},
    {33108, nullptr, "cmd_draw_pline", false},
    {33109, "ID_DRAW_POLYGON", "cmd_draw_polygon", false},
    {33110, "ID_DRAW_RECTANGLE", "cmd_draw_rect", false},
    {33111, "ID_DRAW_BOUNDARY", "cmd_draw_frame", false},
    {33201, "ID_EDIT_BREAK", "cmd_break", true},
    {33202, "ID_EDIT_CHAMFER", "cmd_chamfer", true},
    {33203, nullptr, "cmd_change_props", true},
    {33205, nullptr, "cmd_copy", true},
    {33206, "ID_EDIT_ERASE", "cmd_erase", true},
    {33207, "ID_EDIT_EXPLODE", "cmd_explode", true},
    {33208, "ID_EDIT_FILLET", "cmd_fillet", true},
    {33209, "ID_EDIT_MIRROR", "cmd_mirror", true},
    {33211, "ID_EDIT_MOVE", "cmd_move", true},
    {33212, "ID_EDIT_OFFSET", "cmd_edit_offset", true},
    {33213, "ID_EDIT_ROTATE", "cmd_rotate", true},
    {33214, nullptr, "cmd_scale", true},
    {33215, "ID_EDIT_TRIM", "cmd_trim", true},
    {33216, "ID_EDIT_EXTEND", "cmd_extend", true},
    {33217, "ID_EDIT_POSITION", "cmd_position", true},
    {33218, "ID_EDIT_CURVETOARC", "cmd_curve_to_arcs", true},
    {33219, "ID_EDIT_SETBLOCK", "cmd_group", true},
    {33220, "ID_EDIT_RECOG_CIR", "cmd_recognize_circles", false},
    {33221, "ID_EDIT_ERASE_DUP", "delete_overlaps_cmd", false},
    {33301, "ID_PEDIT_LINE", "cmd_pline_straighten", true},
    {33302, "ID_PEDIT_ARC2", "cmd_pline_arc", true},
    {33303, "ID_PEDIT_ARC3", "cmd_pline_arc", true},
    {33304, "ID_PEDIT_BEZIER3", "cmd_pline_bezier3", true},
    {33305, "ID_PEDIT_BEZIER4", "cmd_pline_bezier4", true},
    {33306, "ID_PEDIT_CUSP", "cmd_pline_node_kind", true},
    {33307, "ID_PEDIT_SMOOTH", "cmd_pline_node_kind", true},
    {33308, "ID_PEDIT_SYMMETRY", "cmd_pline_node_kind", true},
    {33309, "ID_PEDIT_B3TOB4", "cmd_pline_to_bezier4", true},
    {33310, "ID_PEDIT_BREAK", "cmd_pline_break", true},
    {33311, nullptr, "cmd_join_pline", false},
    {33312, "ID_PEDIT_INSERT", "cmd_pline_insert", true},
    {33313, "ID_PEDIT_MOVE", "cmd_pline_move_node", true},
    {33314, "ID_PEDIT_ORTHOMOVE", "cmd_pline_move_node_hv", true},
    {33315, "ID_PEDIT_MULTIMOVE", "cmd_pline_move_nodes", true},
    {33316, "ID_PEDIT_STARTPT", "cmd_pline_set_start", true},
    {33401, "ID_EFFECT_DISTORTION", "cmd_effect_distortion", true},
    {33402, "ID_EFFECT_WELD", "cmd_effect_weld", false},
    {33403, "ID_EFFECT_BRIDGE_CUT", "cmd_effect_bridge_cut", true},
    {33404, "ID_EFFECT_SHADOW", "cmd_effect_shadow", true},
    {33405, "ID_EFFECT_INOUT_LINE", "cmd_effect_inout_line", true},
    {33406, "ID_EFFECT_WHITEBORDER", "cmd_effect_inout_line", true},
    {33501, "ID_DISPLAY_ZOOMIN", "cmd_zoom_window", false},
    {33502, "ID_DISPLAY_ZOOMOUT", "zoom_previous", false},
    {33503, "ID_DISPLAY_ZOOMALL", "zoom_all", false},
    {33504, "ID_DISPLAY_ZOOMEXTENT", "zoom_extents", false},
    {33508, "ID_DISPLAY_POINT", "cmd_point_coords", false},
    {33509, "ID_DISPLAY_DISTANCE", "cmd_distance", false},
    {33510, "ID_DISPLAY_OBJECTLIST", "cmd_object_info", true},
    {33801, "ID_MFONT_CHP", "cmd_mfont_chp", false},
    {33802, "ID_MFONT_SYP", "cmd_mfont_syp", false},
    {33803, "ID_MFONT_ENP", "cmd_mfont_enp", false},
    {33804, "ID_MFONT_KERN", "cmd_mfont_kern", false},
    {33805, "ID_MFONT_NEWFONT", "cmd_mfont_newfont", false},
    {33811, "ID_MFONT_CHP_SINGLE", "cmd_mfont_chp_single", false},
    {33812, "ID_MFONT_ENP_SINGLE", "cmd_mfont_enp_single", false},
    {33813, "ID_MFONT_SYP_SINGLE", "cmd_mfont_syp_single", false},
    {34002, "ID_PAINT_COMBINE", "cmd_fill_combine", true},
    {34003, "ID_PAINT_UP", "cmd_fill_order", true},
    {34004, "ID_PAINT_DOWN", "cmd_fill_order", true},
    {34005, "ID_PAINT_UPMOST", "cmd_fill_order", true},
    {34006, "ID_PAINT_DOWNMOST", "cmd_fill_order", true},
    {34007, "ID_PAINT_BEFORE_OBJECT", "cmd_fill_order_relative", true},
    {34008, "ID_PAINT_AFTER_OBJECT", "cmd_fill_order_relative", true},
    {34009, "ID_PAINT_REVERSE", "cmd_fill_order", true},
    {34021, "ID_DIM_HORZ", "cmd_dim_linear", false},
    {34022, "ID_DIM_VERT", "cmd_dim_linear", false},
    {34023, "ID_DIM_ALIGN", "cmd_dim_linear", false},
    {34024, "ID_DIM_ANGULAR", "cmd_dim_angle", false},
    {34025, "ID_DIM_RAD", "cmd_dim_radius", false},
    {34026, "ID_DIM_DIA", "cmd_dim_radius", false},
    {34027, "ID_DIM_BASE", "cmd_dim_baseline", false},
    {34028, "ID_DIM_CONT", "cmd_dim_continue", false},
    {34029, "ID_DIM_LEADER", "cmd_dim_leader", false},
    {34501, "ID_MVCUT_SINGLE", "cmd_mvcut_single", false},
    {34502, "ID_MVCUT_CONTOUR", "cmd_mvcut_contour", false},
    {34503, "ID_MVCUT_POCKET", "cmd_mvcut_pocket", false},
    {34504, "ID_MVCUT_ISLAND", "cmd_mvcut_island", false},
    {34505, "ID_MVCUT_SPAN", "cmd_mvcut_span", false},
    {34506, "ID_MVCUT_3D", "cmd_mvcut_3d", false},
    {34511, "ID_MVCUT_POST", "RunOutput", false},
    {34521, "ID_MVCUT_BACK", "cmd_mvcut_back", false},
    {34522, "ID_MVCUT_CLEAR", "cmd_mvcut_clear", false},
    {34523, "ID_MVCUT_SIMU2D", "cmd_mvcut_simu2d", false},
    {34524, "ID_MVCUT_SIMU3D", "cmd_mvcut_simu3d", false},
    {34532, nullptr, "cmd_delete_cut_path", false},
    {34533, nullptr, "cmd_change_cut_start", false},
};

// Handlers registered for the table rows, by row.
CMD_HANDLER g_handlers[CMD_TABLE_SIZE];

std::vector<RestStateFn>& rest_state_fns() {
    static std::vector<RestStateFn> v;
    return v;
}

int row_of(int id) {
    const CmdInfo* end = kCmdTable + CMD_TABLE_SIZE;
    const CmdInfo* it = std::lower_bound(kCmdTable, end, id, [](const CmdInfo& c, int v) { return c.id < v; });
    return (it != end && it->id == id) ? static_cast<int>(it - kCmdTable) : -1;
}

// Commands whose handlers the dispatcher frames with work of its own.
enum : int {
    ID_DISPLAY_ZOOMIN = 33501,
    ID_DISPLAY_ZOOMOUT = 33502,
    ID_DISPLAY_ZOOMALL = 33503,
    ID_DISPLAY_ZOOMEXTENT = 33504,
    ID_MVCUT_POST = 34511,
    ID_MVCUT_BACK = 34521,
    ID_MVCUT_CLEAR = 34522,
    ID_MVCUT_SIMU2D = 34523,
};

int simulate_tool_width_on() { return profile_get_int("Settings", "SimulateToolWidth", 0) == 1; }

int call_handler(int id, int event, Dc* dc) {
    int row = row_of(id);
    CMD_HANDLER fn = row >= 0 ? g_handlers[row] : nullptr;
    return fn ? fn(event, dc) : 0;
}

int to_input_point(int event, Dc* dc) {
    CmdHooks& h = cmd_hooks();
    return h.input_point ? h.input_point(event, dc) : cmd_dispatch(event, dc);
}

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
const bool registered_ = register_reset(&reset_dispatch);

}  // namespace

CmdHooks& cmd_hooks() {
    static CmdHooks h;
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

int cmd_in_keep_set(int id) {
    const CmdInfo* c = cmd_info(id);
    return (c && c->keep) ? 1 : 0;
}

int register_cmd_handler(int id, CMD_HANDLER fn) {
    int row = row_of(id);
    if (row < 0) return 0;
    g_handlers[row] = fn;
    return 1;
}

CMD_HANDLER cmd_handler(int id) {
    int row = row_of(id);
    return row >= 0 ? g_handlers[row] : nullptr;
}

int cmd_available(int id) {
    if (cmd_handler(id)) return 1;
    return (id == ID_MVCUT_SIMU2D && simulate_tool_width_on()) ? 1 : 0;
}

// --- routing -------------------------------------------------------------------

int send_event(int event, Dc* dc) {
    if (cur_cmd != 0) return input_state != 0 ? to_input_point(event, dc) : cmd_dispatch(event, dc);
    // An idle click is snapped like a command's click.
    if (event == WM_LBUTTONDOWN) return to_input_point(event, dc);
    return cmd_dispatch(event, dc);
}

int cmd_dispatch(int event, Dc* dc) {
    const int id = cur_cmd;
    if (id == 0) {
        CmdHooks& h = cmd_hooks();
        return (idle_pick_on && h.idle_pick) ? h.idle_pick(event, dc) : 0;
    }
    if (row_of(id) < 0) return 0;
    int r;
    switch (id) {
    case ID_DISPLAY_ZOOMALL:
    case ID_DISPLAY_ZOOMEXTENT:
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
        last_cmd = 0;
        return r;
    case ID_MVCUT_CLEAR:
        // The clear command takes its confirmation flag in place of the event.
        return call_handler(id, 1, dc);
    case ID_MVCUT_SIMU2D:
        if (simulate_tool_width_on()) {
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
        send_event(CMD_CANCEL, dc);
    } else {
        CmdHooks& h = cmd_hooks();
        if (cmd_in_keep_set(id)) {
            if (h.idle_pick_end) h.idle_pick_end(dc);
        } else if (h.idle_pick) {
            h.idle_pick(CMD_CANCEL, dc);
        }
    }
    last_cmd = id;
    cur_cmd = id;
    return cmd_dispatch(CMD_START, dc);
}

int repeat_last_command(Dc* dc) {
    if (cur_cmd != 0 || last_cmd == 0) return 0;
    return start_command(last_cmd, dc);
}

int repeat_last_command_direct(Dc* dc) {
    if (cur_cmd != 0 || last_cmd == 0 || !cmd_available(last_cmd)) return 0;
    cur_cmd = last_cmd;
    return cmd_dispatch(CMD_START, dc);
}

int on_view_cmd_event(int event, Dc* dc) {
    cmd_dispatch(event, dc);
    return 0;
}

// --- view commands -------------------------------------------------------------

int run_view_command(int id, Dc* dc) {
    if (id == cur_cmd) return 0;
    if (!cmd_available(id)) return -1;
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
    send_event(CMD_CANCEL, dc);
    cur_cmd = id;
    if (id != ID_DISPLAY_ZOOMOUT && id != ID_DISPLAY_ZOOMALL && id != ID_DISPLAY_ZOOMEXTENT) last_cmd = id;
    cmd_dispatch(CMD_START, dc);
    return 2;
}

void view_command_done() {
    if (cmd_suspended != 0) {
        cmd_suspended = SUSPEND_ENDED;
        cur_cmd = last_cmd;
    } else {
        cur_cmd = 0;
    }
}

// --- popup mode menus ------------------------------------------------------------

int popup_mode_choice(int parent, int variant, int* mode, Dc* dc) {
    int r;
    if (cur_cmd == parent && mode && *mode == variant) {
        r = 0;
    } else if (cur_cmd == parent && popup_chosen == 1) {
        last_cmd = variant;
        cmd_dispatch(parent, dc);
        r = 1;
    } else {
        if (mode) *mode = variant;
        r = 2;
    }
    popup_chosen = 0;
    return r;
}

// --- resting state and ending ----------------------------------------------------

void register_rest_state(RestStateFn fn) {
    auto& v = rest_state_fns();
    if (fn && std::find(v.begin(), v.end(), fn) == v.end()) v.push_back(fn);
}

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
    for (RestStateFn fn : rest_state_fns()) fn(w);
}

void end_command_ex(int clear_prompt, Dc* dc) {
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
    reset_cmd_state(0);
    cur_cmd = 0;
    if (clear_prompt) clear_prompt_line();
}

void end_command(Dc* dc) { end_command_ex(1, dc); }

void end_command_nodc() { end_command_ex(1, nullptr); }

void end_command_sel_ex(int clear_prompt, Dc* dc) {
    if (dc && fill_shown() && sel_has_selected_fill(&pick_list)) {
        sel_unselect(&pick_list);
        invalidate_view();
    } else if (dc) {
        sel_draw_unselect(&pick_list, DRAW_MODE_NORMAL, dc);
    } else {
        sel_unselect(&pick_list);
    }
    sel_clear(&pick_list);
    end_command_ex(clear_prompt, nullptr);
}

void end_command_sel(Dc* dc) { end_command_sel_ex(1, dc); }
