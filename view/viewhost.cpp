/*
 * Holds the current view host, the service hooks and the clock, and connects the dispatcher and
 * renderer to them. The installed hooks look up the host or setting when called, so a host set
 * later is used without installing again.
 */
#include "view/viewhost.h"

#include <chrono>

#include "platform/reset.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/keys.h"
#include "view/promptline.h"
#include "view/render.h"
#include "view/viewcfg.h"
#include "view/viewdraw.h"

namespace {

ViewHost g_null_host;
ViewHost* g_host = &g_null_host;
ViewServices g_services;
MsClock g_ms_clock;

// Only the services are cleared; the host and the clock stay as they were set.
void reset_view_host_module() {
    g_services = ViewServices{};  // hooks a case installed never reach the next
}
const bool registered_ = register_reset(&reset_view_host_module);

void hook_invalidate() { g_host->invalidate(); }
void hook_set_cursor(int) { g_host->update_cursor(); }
int hook_pnode_dir() { return cfg_draw_pnode_dir; }
int hook_fill_display() { return fill_display; }

}  // namespace

// The pointer is kept without taking ownership, so the host must outlive its use here. Null
// selects the built-in host, which keeps view_host() valid.
void set_view_host(ViewHost* host) { g_host = host ? host : &g_null_host; }
ViewHost& view_host() { return *g_host; }
ViewServices& view_services() { return g_services; }

void set_view_ms_clock(MsClock fn) { g_ms_clock = fn; }
int64_t view_ms_now() {
    if (g_ms_clock) return g_ms_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void install_view_logic() {
    install_prompt_line();
    register_cmd_handler(ID_DISPLAY_ZOOMEXTENT, &zoom_extents);
    CmdHooks& h = cmd_hooks();
    h.invalidate_view = &hook_invalidate;
    h.set_view_cursor = &hook_set_cursor;
    h.fill_display = &hook_fill_display;
    set_pnode_dir_fn(&hook_pnode_dir);
}
