/*
 * Turns a key press in the view into a command, a service call or a changed setting. While
 * slot_store_mode is on it takes every key before the ordinary key table is reached. Ordinary keys
 * mostly return false even after acting, so default processing still follows; only the Ctrl+arrows
 * return true. Services may be unset, so each is tested before it is called.
 */
#include "view/keys.h"

#include "core/messages.h"
#include "core/selection.h"
#include "platform/reset.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/promptline.h"
#include "view/viewcfg.h"
#include "view/viewdraw.h"
#include "view/viewhost.h"

int slot_store_mode;

namespace {

constexpr int kStrGridTooDense = 2481;
constexpr int kStrSlotCancelled = 2767;

void reset_keys() { slot_store_mode = 0; }
const bool registered_ = register_reset(&reset_keys);

}  // namespace

bool view_on_key_down(int key, bool ctrl, Dc* dc) {
    ViewHost& host = view_host();
    ViewServices& services = view_services();
    if (slot_store_mode) {
        // Digit codes are consecutive, so key 3 posts ID_VIEW_SLOT_FIRST + 2; the eight slot ids
        // have to be consecutive too.
        if (key >= '1' && key <= '8') {
            // The slot command stores the view while the mode is still on,
            // then ends the mode itself.
            host.post_command(ID_VIEW_SLOT_FIRST + (key - '1'));
        } else {
            // Any other key ends the mode and is swallowed, so F5 pressed here does not zoom.
            // Escape cancels without the beep.
            if (key != VK_ESCAPE) beep_error();
            slot_store_mode = 0;
            host.capture_mouse(false);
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
        // The four pan ids must follow the order of the key codes: VK_DOWN is three above VK_LEFT
        // and posts ID_VIEW_PAN_RIGHT + 3.
        host.post_command(ID_VIEW_PAN_RIGHT + (key - VK_LEFT));
        return true;
    case VK_DELETE:
        if (cur_cmd == 0 && prompt_kind == 0 && idle_pick_on == 1 && sel_count(&pick_list) > 0)
            host.send_command(ID_EDIT_ERASE);
        return false;
    case VK_F1:
        // A command that has help answers; otherwise there is nothing to show.
        if (cur_cmd == 0 || cmd_dispatch(CMD_HELP, dc) == 0) beep_error();
        return false;
    case VK_F2:
        if (!text_entry_mode) host.send_command(ID_SET_WORD);
        return false;
    case VK_F3:
        if (services.zoom_at_cursor) services.zoom_at_cursor(dc, cfg_zoom_fast_scale);
        host.set_cursor_pos(POINT{host.client_width() / 2, host.client_height() / 2});
        return false;
    case VK_F4:
        run_view_command(ID_DISPLAY_ZOOMOUT, dc);
        return false;
    case VK_F5:
        run_view_command(ID_DISPLAY_ZOOMEXTENT, dc);
        return false;
    case VK_F7:
        // An unset service and a negative result both end in this message.
        if (!services.toggle_grid_display || services.toggle_grid_display(dc) < 0) error_id(kStrGridTooDense);
        return false;
    case VK_F8:
        if (services.toggle_ortho)
            services.toggle_ortho(dc);
        else
            ortho_on = !ortho_on;
        return false;
    case VK_F9:
        if (services.toggle_grid_snap)
            services.toggle_grid_snap(dc);
        else
            grid_snap_on = !grid_snap_on;
        return false;
    case VK_F11:
        cfg_large_cursor = !cfg_large_cursor;
        if (cursor_kind == 0) {
            host.update_cursor();
            if (cfg_large_cursor) {
                // crosshair_draw is given no position, so the pointer's current one is stored
                // first.
                POINT p = host.cursor_pos();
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
