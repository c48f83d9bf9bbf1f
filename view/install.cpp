/*
 * Connects the parts of the view by calling their installers and handing function pointers to
 * their setters, and takes those connections down again. No state is kept here. install_headless
 * runs the core's installer before the view's. After uninstall_view the hooks it cleared stay
 * empty until something sets them again.
 */
#include "view/install.h"

#include "core/install.h"
#include "core/messages.h"
#include "core/selection.h"
#include "view/dispatch.h"
#include "view/idlepick.h"
#include "view/inputstate.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/snapcmd.h"
#include "view/snapmark.h"
#include "view/snapworker.h"
#include "view/viewhost.h"
#include "view/workarea.h"
#include "view/zoom.h"

void install_view() {
    install_render();
    // Picked entities are drawn in the view's highlight colour, dotted.
    set_highlight_mode_fn(&selection_look);
    install_pick_filters();
    install_point_input();
    install_input_states();
    install_view_logic();
}

void install_view_tools() {
    install_idle_pick();
    install_zoom_commands();
}

void install_headless() {
    install_core();
    install_view();
}

void uninstall_view() {
    clear_cmd_handlers();
    // Assigning a fresh value replaces the whole struct, so a hook added to it later is covered
    // here too.
    cmd_hooks() = CmdHooks{};
    idle_pick_hooks() = IdlePickHooks{};
    autosnap_hooks() = AutoSnapHooks{};
    view_services() = ViewServices{};
    set_view_host(nullptr);
    set_prompt_sink(nullptr);
    set_render_break_fn(nullptr);
    set_pnode_dir_fn(nullptr);
    set_snap_post_target(nullptr);
    set_snap_post_fn(nullptr);
    set_snap_tip_off_fn(nullptr);
    set_snap_timer_host(nullptr);
    set_mark_background_fn(nullptr);
    set_cut_list_drawer(nullptr);
    set_highlight_mode_fn(nullptr);
}
