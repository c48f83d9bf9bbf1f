#include "app/viewlogic.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/docstate.h"
#include "app/viewcmds.h"
#include "app/editsummary.h"
#include "app/envfile.h"
#include "app/filesvc.h"
#include "app/mvapp.h"
#include "app/startargs.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/files.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "text/fontscramble.h"
#include "text/textcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/view_hist.h"
#include "view/viewcfg.h"
#include "view/zoom.h"

namespace fs = std::filesystem;

char prompt_line[PROMPT_LINE_SIZE];
int line_len;
int typed_len;
int prompt_kind;
int text_entry_mode;
int dbcs_lead;
int mouse_flags;
int panning;
POINT pan_start;
POINT pan_last;
int64_t mclick_time = -1;
int64_t wheel_tick = -1;
int printing;
int print_fit;
int print_border;
double print_scale = 1.0;
int crosshair_drawn;
int slot_store_mode;

namespace {

constexpr int kCoordDecimals = 4;
constexpr int kStrGridTooDense = 2481;
constexpr int kStrSlotCancelled = 2767;
constexpr int kDoublePressMs = 500;
constexpr int kWheelBurstMs = 1000;

ViewHost g_null_host;
ViewHost* g_host = &g_null_host;
ViewServices g_services;
MsClock g_ms_clock;
POINT g_crosshair_pt;
bool g_defaults_done;
// The single readable drawing argument of the start-up, whose folder
// becomes the drawing folder.
std::string g_arg_drawing;

// The mapping saved while printing.
struct SavedMapping {
    int dev[4];
    int size[2];
    double mm[2];
    double view[4];
} g_print_save;

void reset_view_logic() {
    g_services = ViewServices{};  // hooks a case installed never reach the next
    std::memset(prompt_line, 0, sizeof prompt_line);
    line_len = typed_len = prompt_kind = 0;
    text_entry_mode = dbcs_lead = mouse_flags = 0;
    panning = 0;
    pan_start = pan_last = POINT{0, 0};
    mclick_time = wheel_tick = -1;
    printing = print_fit = print_border = 0;
    print_scale = 1.0;
    crosshair_drawn = 0;
    slot_store_mode = 0;
    g_crosshair_pt = POINT{0, 0};
    g_defaults_done = false;
    g_arg_drawing.clear();
}
const bool registered_ = register_reset(&reset_view_logic);

bool inside_device_rect(int x, int y) {
    return x >= dev_org_x && x <= dev_right_x && y >= dev_top_y && y <= dev_org_y;
}

void prompt_sink(const char* text, bool append) {
    if (append) {
        // Through the view's own append: a transient note after the line.
        const char* t = text ? text : "";
        int pos = line_len;
        if (pos < PROMPT_LINE_MAX) {
            prompt_line[pos++] = ' ';
            int n = static_cast<int>(std::strlen(t));
            if (pos + n > PROMPT_LINE_MAX) n = PROMPT_LINE_MAX - pos;
            std::memcpy(prompt_line + pos, t, static_cast<size_t>(n));
            prompt_line[pos + n] = '\0';
        }
        typed_len = 0;
        show_prompt_line(prompt_line);
        prompt_line[line_len] = '\0';
        return;
    }
    set_prompt_ex(text, 1);
}

void hook_clear_prompt() { clear_prompt(); }
void hook_invalidate() { g_host->invalidate(); }
void hook_set_cursor(int) { g_host->update_cursor(); }
int hook_pnode_dir() { return cfg_draw_pnode_dir; }
int hook_fill_display() { return fill_display; }

// Adds the extents of the cut paths' motions to the accumulator; returns
// the number of motions.
int add_cut_extents() {
    int n = 0;
    int left = cut_list.no;
    for (CUTNODE* c = cut_list.first; c && left > 0; c = c->next, --left) {
        const uint32_t k = c->kind();
        switch (k) {
        case CT_RAPID:
        case CT_LINE:
        case CT_BEZIER3:
        case CT_BEZIER4:
            ext_add_seg(c->d.seg.from, c->d.seg.to);
            ++n;
            break;
        case CT_ARC_CW:
        case CT_ARC_CCW:
            ext_add_arc_xy(k == CT_ARC_CW ? ET_ARC_CW : ET_ARC_CCW, c->d.seg.from, c->d.seg.to, c->d.seg.c1);
            ++n;
            break;
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW:
            ext_add_circle(c->d.circle.centre, c->d.circle.radius);
            ++n;
            break;
        case CT_DRILL:
            ext_add_seg(c->d.drill.from, c->d.drill.to);
            ++n;
            break;
        default:
            break;
        }
    }
    return n;
}

// Extents of the entities on shown layers, "*SYS" hidden meanwhile, joined
// with those of the cut paths; false when there is nothing.
bool visible_extents(double* x0, double* y0, double* x1, double* y1) {
    bool found = false;
    double x = 0, y = 0, w = 0, h = 0;
    const int sys = sys_layer_index();
    const int sys_state = sys >= 0 ? layer_state(sys) : LAYER_ON;
    if (sys >= 0) set_sys_layer_state(LAYER_OFF);
    const int r = ehead_extents(&draw_list, &x, &y, &w, &h);
    if (sys >= 0) set_sys_layer_state(sys_state);
    ext_reset();
    if (r == 0) {
        ext_add_xy(x, y);
        ext_add_xy(x + w, y + h);
        found = true;
    }
    if (add_cut_extents() > 0) found = true;
    if (!found) return false;
    *x0 = ext_min_x;
    *y0 = ext_min_y;
    *x1 = ext_max_x;
    *y1 = ext_max_y;
    return true;
}

void cancel_running(Dc* dc) {
    if (input_state != 0 && cmd_hooks().input_point)
        cmd_hooks().input_point(CMD_CANCEL, dc);
    else
        cmd_dispatch(CMD_CANCEL, dc);
}

void suspend_running(Dc* dc) {
    if (cur_cmd == 0) return;
    cmd_suspended = 0;
    cmd_dispatch(CMD_SUSPEND, dc);
}

void set_status_from(DPT p) { g_host->show_coords(status_coord_text(p).c_str()); }

}  // namespace

void set_view_host(ViewHost* host) { g_host = host ? host : &g_null_host; }
ViewHost& view_host() { return *g_host; }
ViewServices& view_services() { return g_services; }

void set_view_ms_clock(MsClock fn) { g_ms_clock = fn; }
int64_t view_ms_now() {
    if (g_ms_clock) return g_ms_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// --- the prompt line -----------------------------------------------------------------

void show_prompt_line(const char* text) { g_host->show_prompt(text ? text : ""); }

void set_prompt_ex(const char* text, int kind) {
    const char* t = text ? text : "";
    size_t n = std::strlen(t);
    if (n > PROMPT_LINE_MAX) n = PROMPT_LINE_MAX;
    std::memcpy(prompt_line, t, n);
    prompt_line[n] = '\0';
    line_len = static_cast<int>(n);
    typed_len = 0;
    prompt_kind = kind;
    show_prompt_line(prompt_line);
    typed_text[0] = '\0';
}

void set_prompt_cs(int string_id) { set_prompt_ex(load_str(string_id), 1); }

void clear_prompt() {
    typed_len = 0;
    line_len = 0;
    prompt_line[0] = '\0';
    prompt_kind = 0;
    show_prompt_line(prompt_line);
    typed_text[0] = '\0';
}

void append_prompt_cs(int string_id) { prompt_sink(load_str(string_id), true); }

int last_char_size(const char* text, int len) {
    if (!text || len <= 0) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    int i = 0, size = 0;
    while (i < len) {
        size = (s[i] > 160 && i + 1 < len) ? 2 : 1;
        i += size;
    }
    return size;
}

int last_char_size(const char* text) { return text ? last_char_size(text, static_cast<int>(std::strlen(text))) : 0; }

void install_prompt_line() {
    set_prompt_sink(&prompt_sink);
    cmd_hooks().clear_prompt = &hook_clear_prompt;
}

// --- characters ------------------------------------------------------------------------

void view_on_char(unsigned c, Dc* dc) {
    c &= 0xFF;
    switch (c) {
    case 8:
        if (text_entry_mode) {
            typed_char = 8;
            cmd_dispatch(WM_CHAR, dc);
            return;
        }
        if (prompt_kind == 0) return;
        if (typed_len > 0) {
            const int n = last_char_size(prompt_line + line_len - typed_len, typed_len);
            typed_len -= n;
            line_len -= n;
            prompt_line[line_len] = '\0';
            show_prompt_line(prompt_line);
        }
        return;
    case 9:
        return;
    case 13:
        if (text_entry_mode) {
            typed_char = 13;
            cmd_dispatch(WM_CHAR, dc);
            return;
        }
        if (cur_cmd == 0) {
            if (last_cmd != 0) repeat_last_command_direct(dc);
            return;
        }
        if (prompt_kind != 0) {
            std::memcpy(typed_text, prompt_line + line_len - typed_len, static_cast<size_t>(typed_len));
            typed_text[typed_len] = '\0';
            typed_len = 0;
            line_len = 0;
            prompt_line[0] = '\0';
            show_prompt_line(prompt_line);
        }
        send_event(CMD_ENTER, dc);
        return;
    case 27:
        if (!text_entry_mode || cur_cmd == 33801 || cur_cmd == 33803 || cur_cmd == 33804 || cur_cmd == 33811 ||
            cur_cmd == 33812) {
            send_event(cur_cmd == ID_DRAW_PLINE_CMD ? CMD_BREAK : CMD_ESC, dc);
        } else {
            typed_char = 27;
            cmd_dispatch(WM_CHAR, dc);
        }
        return;
    default:
        break;
    }
    if (text_entry_mode) {
        if (c >= 0x80 && dbcs_lead == 0) {
            dbcs_lead = static_cast<int>(c);
            return;
        }
        if (dbcs_lead != 0) {
            typed_char = dbcs_lead * 256 + static_cast<int>(c);
            dbcs_lead = 0;
        } else {
            typed_char = static_cast<int>(c);
        }
        cmd_dispatch(WM_CHAR, dc);
        return;
    }
    if (prompt_kind == 0) return;
    if (line_len >= PROMPT_LINE_MAX) {
        beep_error();
        return;
    }
    prompt_line[line_len++] = static_cast<char>(c);
    prompt_line[line_len] = '\0';
    ++typed_len;
    typed_char = static_cast<int>(c);
    show_prompt_line(prompt_line);
    cmd_dispatch(WM_CHAR, dc);
}

// --- keys --------------------------------------------------------------------------------

bool view_on_key_down(int key, bool ctrl, Dc* dc) {
    if (slot_store_mode) {
        if (key >= '1' && key <= '8') {
            // The slot command stores the view while the mode is still on,
            // then ends the mode itself.
            g_host->post_command(34101 + (key - '1'));
        } else {
            if (key != VK_ESCAPE) beep_error();
            slot_store_mode = 0;
            g_host->capture_mouse(false);
            set_prompt_cs(kStrSlotCancelled);
        }
        return true;
    }
    switch (key) {
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        if (!ctrl) return false;
        g_host->post_command(33561 + (key - VK_LEFT));
        return true;
    case VK_DELETE:
        if (cur_cmd == 0 && prompt_kind == 0 && idle_pick_on == 1 && sel_count(&pick_list) > 0)
            g_host->send_command(ID_EDIT_ERASE_CMD);
        return false;
    case VK_F1:
        // A command that has help answers; otherwise there is nothing to show.
        if (cur_cmd == 0 || cmd_dispatch(CMD_HELP, dc) == 0) beep_error();
        return false;
    case VK_F2:
        if (!text_entry_mode) g_host->send_command(ID_SET_WORD_CMD);
        return false;
    case VK_F3:
        if (g_services.zoom_at_cursor) g_services.zoom_at_cursor(dc, cfg_zoom_fast_scale);
        g_host->set_cursor_pos(POINT{g_host->client_width() / 2, g_host->client_height() / 2});
        return false;
    case VK_F4:
        run_view_command(33502, dc);
        return false;
    case VK_F5:
        run_view_command(ID_DISPLAY_ZOOMEXTENT_CMD, dc);
        return false;
    case VK_F7:
        if (!g_services.toggle_grid_display || g_services.toggle_grid_display(dc) < 0) error_id(kStrGridTooDense);
        return false;
    case VK_F8:
        if (g_services.toggle_ortho)
            g_services.toggle_ortho(dc);
        else
            ortho_on = !ortho_on;
        return false;
    case VK_F9:
        if (g_services.toggle_grid_snap)
            g_services.toggle_grid_snap(dc);
        else
            grid_snap_on = !grid_snap_on;
        return false;
    case VK_F11:
        cfg_large_cursor = !cfg_large_cursor;
        if (cursor_kind == 0) {
            g_host->update_cursor();
            if (cfg_large_cursor) {
                POINT p = g_host->cursor_pos();
                cursor_dev_x = p.x;
                cursor_dev_y = p.y;
                crosshair_draw(dc);
            } else {
                crosshair_erase(dc);
            }
        }
        return false;
    default:
        return false;
    }
}

// --- mouse ---------------------------------------------------------------------------------

void view_on_lbutton_down(int x, int y, int flags, Dc* dc) {
    cursor_dev_x = x;
    cursor_dev_y = y;
    mouse_flags = flags;
    g_host->snap_tip_off(dc);
    send_event(WM_LBUTTONDOWN, dc);
}

void view_on_rbutton_down(int, int, int flags, Dc* dc) {
    mouse_flags = flags;
    if (cfg_mouse_rm_button_swap == 1)
        send_event(WM_RBUTTONDOWN, dc);
    else if (cur_cmd != 0)
        send_event(WM_MBUTTONDOWN, dc);
    else if (last_cmd != 0)
        start_command(last_cmd, dc);
}

void view_on_mbutton_down(int x, int y, int flags, Dc* dc) {
    mouse_flags = flags;
    if (cfg_mouse_rm_button_swap == 1) {
        if (cur_cmd != 0)
            send_event(WM_MBUTTONDOWN, dc);
        else
            repeat_last_command_direct(dc);
        return;
    }
    if (cfg_m_button_osnap != 0) {
        send_event(WM_RBUTTONDOWN, dc);
        return;
    }
    if (crosshair_drawn) crosshair_erase(dc);
    const int64_t now = view_ms_now();
    if (mclick_time >= 0 && now - mclick_time < kDoublePressMs) {
        panning = 0;
        g_host->capture_mouse(false);
        g_host->set_hand_cursor(false);
        mclick_time = now;
        g_host->post_command(ID_DISPLAY_ZOOMEXTENT_CMD);
        return;
    }
    pan_start = pan_last = POINT{x, y};
    panning = 1;
    g_host->capture_mouse(true);
    g_host->set_hand_cursor(true);
    mclick_time = now;
}

void view_on_mbutton_up(int x, int y, Dc* dc) {
    if (cfg_mouse_rm_button_swap == 1 || cfg_m_button_osnap != 0) return;
    g_host->capture_mouse(false);
    const bool was_panning = panning != 0;
    panning = 0;
    if (was_panning) {
        if (std::abs(x - pan_start.x) > 2 || std::abs(y - pan_start.y) > 2) push_view();
        if (std::abs(x - pan_last.x) > 5 || std::abs(y - pan_last.y) > 5) {
            const int dx = pan_last.x - x, dy = pan_last.y - y;
            pan_last = POINT{x, y};
            g_host->scroll_by(dx, dy);
        }
    }
    g_host->set_hand_cursor(false);
}

void view_on_mouse_move(int x, int y, int flags, Dc* dc) {
    if (panning) {
        if (std::abs(x - pan_last.x) <= 5 && std::abs(y - pan_last.y) <= 5) return;
        const POINT old = pan_last;
        pan_last = POINT{x, y};
        g_host->scroll_by(old.x - x, old.y - y);
        return;
    }
    if (!g_host->has_focus()) g_host->take_focus();
    g_host->snap_tip_off(dc);
    if (cur_cmd != 0) g_host->start_tip_timer();
    cursor_dev_x = x;
    cursor_dev_y = y;
    mouse_flags = flags;
    if (crosshair_drawn && !(cfg_large_cursor && cursor_kind == 0)) crosshair_erase(dc);
    g_host->update_cursor();
    if (cfg_large_cursor && cursor_kind == 0) {
        crosshair_erase(dc);
        crosshair_draw(dc);
    }
    DPT w;
    dev_to_world_xy(x, y, &w.x, &w.y);
    set_status_from(w);
    if (cmd_suspended != SUSPEND_ENDED) send_event(CMD_MOVE, dc);
    AutoSnapHooks& ah = autosnap_hooks();
    if (ah.read_mark) {
        SnapMarkInfo m;
        if (ah.read_mark(&m) > 0) set_status_from(m.pt);
    }
}

int wheel_zoom(int x, int y, double factor, Dc* dc) {
    if (!inside_device_rect(x, y)) return -1;
    cmd_suspended = 0;
    cmd_dispatch(CMD_SUSPEND, dc);
    const int answer = cmd_suspended;
    if (answer == SUSPEND_REFUSED) return -1;
    if (answer == SUSPEND_NO_ANSWER) cancel_running(dc);
    const double px = view_left + (x - dev_org_x) * mm_per_px_x;
    const double py = view_bottom + (dev_org_y - y) * mm_per_px_y;
    const double l = px + (view_left - px) * factor;
    const double r = px + (view_right - px) * factor;
    const double b = py + (view_bottom - py) * factor;
    const double t = py + (view_top - py) * factor;
    set_view_window(l, b, r, t);
    g_host->invalidate();
    if (answer != SUSPEND_NO_ANSWER)
        cmd_suspended = SUSPEND_ENDED;
    else
        cur_cmd = 0;
    return 1;
}

void view_on_wheel(int x, int y, int delta, Dc* dc) {
    if (panning) return;
    if (!inside_device_rect(x, y)) return;
    const int64_t now = view_ms_now();
    if (wheel_tick < 0 || now - wheel_tick > kWheelBurstMs) push_view();
    wheel_tick = now;
    wheel_zoom(x, y, delta < 1 ? 2.0 : 0.5, dc);
}

// --- size, scroll, focus ---------------------------------------------------------------------

void set_device_rect(int w, int h) {
    dev_org_x = -1;
    dev_top_y = -1;
    dev_right_x = w + 1;
    dev_org_y = h + 1;
    view_dev_w = w + 2;
    view_dev_h = h + 2;
}

void view_on_size(int w, int h, Dc* dc) {
    if (w <= 0 || h <= 0) return;
    suspend_running(dc);
    set_device_rect(w, h);
    reset_view_hist();
    set_view_window(view_hist.left[0], view_hist.bottom[0], view_hist.right[0], view_hist.top[0]);
}

void view_on_scrolled(int dx, int dy, Dc* dc) {
    g_host->snap_tip_off(dc);
    if (dx == 0 && dy == 0) return;
    suspend_running(dc);
    // The device rectangle stays where the client area is; the view window
    // moves by the scrolled distance.
    view_left += dx * mm_per_px_x;
    view_right += dx * mm_per_px_x;
    view_bottom -= dy * mm_per_px_y;
    view_top -= dy * mm_per_px_y;
    g_host->invalidate();
}

void view_on_kill_focus(bool to_own_window, Dc* dc) {
    g_host->snap_tip_off(dc);
    view_focused = 0;
    if (to_own_window) return;
    if (cur_cmd != 0)
        suspend_running(dc);
    else
        send_event(CMD_CANCEL, dc);
}

void view_on_set_focus(Dc* dc) {
    view_focused = 1;
    if (cmd_suspended == SUSPEND_DONE) {
        cmd_suspended = 0;
        cmd_dispatch(CMD_REPAINT, dc);
    }
}

// --- drawing ------------------------------------------------------------------------------------

void redraw_all(Dc* dc) {
    g_host->set_wait_cursor(true);
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, dc);
    view_draw_cut_list(DRAW_MODE_NORMAL | DF_MEASURE, dc);
    if (g_services.draw_grid_dots) g_services.draw_grid_dots(dc);
    g_host->set_wait_cursor(false);
}

void draw_ehead_sel(EHEAD* list, Dc* dc) {
    if (!list) return;
    int n = list->no;
    for (ENODE* e = list->first; e && n > 0; e = e->next, --n) {
        if (e->flags & EF_SEL_MASK)
            draw_entity(e, (hl_color & DF_COLOR_MASK) | DF_DRAW | DF_DOT_OVERRIDE, dc, 0);
        else
            draw_entity(e, DRAW_MODE_NORMAL, dc, 0);
    }
}

void view_on_draw(Dc* dc) {
    // The whole view is drawn again: a tip on it is gone, and its saved
    // screen must not be painted back over the new picture.
    snap_tip_remove(nullptr);
    if (cmd_suspended != 0) {
        g_host->set_wait_cursor(true);
        draw_ehead_sel(&draw_list, dc);
        if (g_services.draw_grid_dots) g_services.draw_grid_dots(dc);
        if (cur_cmd != 34523 && cur_cmd != 34524) view_draw_cut_list(DRAW_MODE_NORMAL, dc);
        cmd_suspended = 0;
        cmd_dispatch(CMD_REPAINT, dc);
        g_host->set_wait_cursor(false);
    } else {
        if (cur_cmd != 34524 && cur_cmd != 34511) redraw_all(dc);
        if (cur_cmd >= 33301 && cur_cmd <= 33319) {
            rb_drawn = 0;
            cmd_dispatch(CMD_REPAINT, dc);
        }
        if (cur_cmd == 34523 || cur_cmd == 34524) cmd_dispatch(CMD_REPAINT, dc);
    }
    if (cfg_large_cursor && cursor_kind == 0) crosshair_drawn = 0;
}

void view_print_draw(Dc* dc) {
    if (dc) dc->setRop2(R2_COPYPEN);
    pen_style = 0;
    const int saved_dir = cfg_draw_pnode_dir;
    cfg_draw_pnode_dir = 0;
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, dc);
    view_draw_cut_list(DRAW_MODE_NORMAL, dc);
    cfg_draw_pnode_dir = saved_dir;
}

void crosshair_draw(Dc* dc) {
    g_crosshair_pt = POINT{cursor_dev_x, cursor_dev_y};
    draw_xor_crosshair(g_crosshair_pt, dc);
    crosshair_drawn = 1;
}

void crosshair_erase(Dc* dc) {
    if (!crosshair_drawn) return;
    draw_xor_crosshair(g_crosshair_pt, dc);
    crosshair_drawn = 0;
}

void view_push_history() { push_view(); }

int zoom_extents(int event, Dc* dc) {
    if (event != CMD_START) return 0;
    double x0, y0, x1, y1;
    if (visible_extents(&x0, &y0, &x1, &y1) && x1 - x0 >= 1e-6 && y1 - y0 >= 1e-6) {
        const double w = x1 - x0, h = y1 - y0;
        push_view();
        set_view_window(x0 - 0.1 * w, y0 - 0.1 * h, x0 + 1.1 * w, y0 + 1.1 * h);
        g_host->invalidate();
    }
    view_command_done();
    return 0;
}

// --- printing ------------------------------------------------------------------------------------

void view_begin_printing(int printable_w, int printable_h, int dpi_x, int dpi_y) {
    g_print_save = SavedMapping{{dev_org_x, dev_top_y, dev_right_x, dev_org_y},
                                {view_dev_w, view_dev_h},
                                {mm_per_px_x, mm_per_px_y},
                                {view_left, view_bottom, view_right, view_top}};
    printing = 1;
    view_dev_w = printable_w - 6;
    view_dev_h = printable_h - 6;
    set_sys_layer_state(print_border ? LAYER_ON : LAYER_OFF);
    if (print_fit) {
        double x0, y0, x1, y1;
        if (print_border) {
            x0 = work_area.x;
            y0 = work_area.y;
            x1 = work_area.x + work_area.width;
            y1 = work_area.y + work_area.height;
        } else {
            x0 = y0 = 1e20;
            x1 = y1 = -1e20;
            ext_of_ehead(&draw_list, &x0, &y0, &x1, &y1, 1);
        }
        set_view_fit(x0, y0, x1, y1);
        center_view_on(x0, y0, x1, y1);
    } else {
        if (std::fabs(print_scale) < 0.00001) print_scale = 1.0;
        mm_per_px_x = 25.4 / (dpi_x * print_scale);
        mm_per_px_y = 25.4 / (dpi_y * print_scale);
        view_left = 0.0;
        view_bottom = 0.0;
        view_right = view_dev_w * mm_per_px_x;
        view_top = view_dev_h * mm_per_px_y;
    }
    ltype_table.SetScale(mm_per_px_x);
    dev_org_x = 3;
    dev_top_y = 3;
    dev_right_x = printable_w - 6;
    dev_org_y = printable_h - 6;
}

void view_end_printing() {
    dev_org_x = g_print_save.dev[0];
    dev_top_y = g_print_save.dev[1];
    dev_right_x = g_print_save.dev[2];
    dev_org_y = g_print_save.dev[3];
    view_dev_w = g_print_save.size[0];
    view_dev_h = g_print_save.size[1];
    mm_per_px_x = g_print_save.mm[0];
    mm_per_px_y = g_print_save.mm[1];
    view_left = g_print_save.view[0];
    view_bottom = g_print_save.view[1];
    view_right = g_print_save.view[2];
    view_top = g_print_save.view[3];
    printing = 0;
    set_sys_layer_state(LAYER_ON);
    ltype_table.SetScale(mm_per_px_x);
    g_host->invalidate();
}

// --- status texts ----------------------------------------------------------------------------------

char* format_coord(double v, char* out, size_t size) { return format_real(out, size, kCoordDecimals, v); }

void status_rel_text(DPT p, char* out_x, char* out_y, size_t size) {
    if (ortho_on) ortho_constrain(base_pt.x, base_pt.y, &p.x, &p.y);
    format_coord(p.x - base_pt.x, out_x, size);
    format_coord(p.y - base_pt.y, out_y, size);
}

void status_polar_text(DPT p, char* out_d, char* out_a, size_t size) {
    const double dx = p.x - base_pt.x, dy = p.y - base_pt.y;
    format_coord(std::hypot(dx, dy), out_d, size);
    double a = 0.0;
    if (std::fabs(dx) > 1e-8 || std::fabs(dy) > 1e-8) {
        a = std::atan2(dy, dx) * 57.29577951308232;
        if (a < 0) a += 360.0;
        if (a >= 360.0) a -= 360.0;
    }
    format_coord(a, out_a, size);
}

std::string status_coord_text(DPT p) {
    char x[64], y[64], line[200];
    format_coord(p.x, x, sizeof x);
    format_coord(p.y, y, sizeof y);
    std::snprintf(line, sizeof line, " X=%s  Y=%s", x, y);
    std::string s = line;
    if (base_pt_set) {
        char a[64], b[64];
        if (polar_readout) {
            status_polar_text(p, a, b, sizeof a);
            std::snprintf(line, sizeof line, " D=%s A=%s", a, b);
        } else {
            status_rel_text(p, a, b, sizeof a);
            std::snprintf(line, sizeof line, " DX=%s DY=%s", a, b);
        }
        s += line;
    }
    return s;
}

// --- drawing-model services ----------------------------------------------------------------------------

void reset_layers() {
    layer_table.RemoveAll();
    layer_add("0", LAYER_ON, default_color, 0);
    layer_add("*SYS", LAYER_ON, 1, 0);
    layer_add("*B", LAYER_ON, default_color, 0);
    layer_add("1", LAYER_ON, 1, 0);
    for (int i = 2; i <= 15; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "%d", i);
        layer_add(name, LAYER_ON, i, 0);
    }
    layer_table.SetCurrent(0);
    cur_layer = 0;
    cur_color = 255;
    cur_ltype = 0;
    cur_fill = -1;
}

int init_view_defaults() {
    ortho_on = 0;
    rb_drawn = 0;
    if (g_defaults_done) return 0;
    g_defaults_done = true;
    reset_layers();
    build_scramble_table(0, font_scramble_table);
    if (cfg_data_path.empty()) cfg_data_path = work_dir[0] ? work_dir : program_dir;
    if (!work_dir[0]) std::snprintf(work_dir, sizeof work_dir, "%s", cfg_data_path.c_str());
    if (!(cfg_divide_len > 1e-8)) cfg_divide_len = 1.0;
    if (!(text_height > 1e-8)) text_height = 40.0;
    return 0;
}

void init_line_types() {
    // The built-in set follows whatever the table holds; a table that already
    // holds entries (a second view) keeps them, so nothing is listed twice.
    if (ltype_table.GetCount() == 0) ltype_table.AddBuiltins();
}

void new_drawing() {
    undo_clear();
    sel_free_all();
    ehead_free(&draw_list);
    block_list_free(&block_list);
    reset_layers();
    init_block_list();
    add_bound_pline(work_area.x, work_area.y, work_area.width, work_area.height);
    set_title_doc(kUntitled);
    drawing_modified = 0;
    edit_summary_changed();
}

// --- start-up and shutdown ---------------------------------------------------------------------------------

void view_startup_load() {
    read_startup_args();
    suite_mode = get_suite_mode_arg();
    load_snap_names();
    rb_color = color_palette[0];
    hl_color = color_palette[4];
    ref_dir.x = 1.0;
    ref_dir.y = 0.0;
    cur_layer = 0;
    cur_color = 255;
    cur_ltype = 0;
    cur_fill = -1;
    fill_display = 0;
    palette_count = 256;
    cfg_blip_mode = 1;
    cfg_draw_pnode_dir = 1;
    params_locked = 1;
    work_area = WorkArea{0.0, 0.0, 2400.0, 1200.0};

    // The program's folder is the working folder of this user.
    std::snprintf(program_dir, sizeof program_dir, "%s", working_folder().c_str());
    g_arg_drawing.clear();
    if (arg_list.size() == 2) {
        const std::string p = to_native_separators(arg_list[1]);
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) g_arg_drawing = p;
    }
    std::snprintf(data_dir, sizeof data_dir, "%s", program_dir);
    font_path_text = program_dir;
    std::snprintf(work_dir, sizeof work_dir, "%s", (fs::path(program_dir) / "DATA").string().c_str());
    px_aspect = 1.0;
    undo_init();
    load_tool_file();
    load_env_file(env_file_path().c_str());
    load_osnap_settings();
    init_view_defaults();
    init_block_list();
    if (dir_exists(cfg_data_path.c_str())) std::snprintf(work_dir, sizeof work_dir, "%s", cfg_data_path.c_str());
    check_tool_numbers();
    apply_tool_record(tool_table.GetAt(0, cur_tool - 1));
    start_cut_program();
    if (g_services.load_machine_table) g_services.load_machine_table();
    add_bound_pline(work_area.x, work_area.y, work_area.width, work_area.height);
    if (g_services.read_user_plotter) g_services.read_user_plotter();
    if (!g_arg_drawing.empty()) {
        const std::string folder = fs::path(g_arg_drawing).parent_path().string();
        if (!folder.empty() && dir_exists(folder.c_str())) std::snprintf(work_dir, sizeof work_dir, "%s", folder.c_str());
    }
    g_host->update_cursor();
}

void view_initial_update(int w, int h) {
    set_device_rect(w, h);
    reset_view_hist();
    set_view_window(view_hist.left[0], view_hist.bottom[0], view_hist.right[0], view_hist.top[0]);
    cursor_kind = 0;
    g_host->update_cursor();
    init_line_types();
    ltype_table.SetScale(mm_per_px_x);
    if (g_services.fill_line_type_combo) g_services.fill_line_type_combo(cur_ltype);
    reset_autosave_clock();
    apply_workdir_arg();
    if (g_services.apply_user_menus) g_services.apply_user_menus();
    os_platform_id = 2;
}

void view_shutdown() {
    write_env_file(env_file_path().c_str());
    save_osnap_settings();
    undo_free();
    if (g_services.free_user_plotter) g_services.free_user_plotter();
    sel_free_all();
    ehead_free(&draw_list);
    block_list_free(&block_list);
    free_cut_list(&cut_list);
    arg_list.clear();
    arg_count = 0;
    free_image_state();
    free_snap_names();
}

void install_view_logic() {
    install_prompt_line();
    register_cmd_handler(ID_DISPLAY_ZOOMEXTENT_CMD, &zoom_extents);
    CmdHooks& h = cmd_hooks();
    h.invalidate_view = &hook_invalidate;
    h.set_view_cursor = &hook_set_cursor;
    h.fill_display = &hook_fill_display;
    set_pnode_dir_fn(&hook_pnode_dir);
}
