#include "toolpath/ringpocket_cmd.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/entity.h"
#include "core/messages.h"
#include "core/offset_join.h"
#include "core/selection.h"
#include "platform/encoding.h"
#include "platform/hookguard.h"
#include "platform/qt/profile.h"
#include "platform/reset.h"
#include "toolpath/cutdraw.h"
#include "toolpath/cutpath.h"
#include "toolpath/cutselect.h"
#include "toolpath/ringpocket.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/esccheck.h"
#include "view/inputstate.h"
#include "view/typed.h"

namespace {

constexpr int STR_STEP_RANGE = 4065;
// Circles, polylines and instances, without blank characters.
constexpr int kPickTypes = 0x2308;
// The status bar's value pane: a real with 6 decimals the operator may edit.
constexpr int kValueKind = 16;
constexpr int kEventValueTyped = 39180;

bool g_started_once = false;
char g_prompt[200];

void reset_started() { g_started_once = false; }
const bool registered_ = register_reset(&reset_started);

void show_ratio() {
    cur_value_kind = kValueKind;
    cur_value_double = ring_stepover_ratio;
    std::snprintf(cur_value_name, sizeof cur_value_name, "SP=");
}

// The selection prompt with the ratio (up to 6 decimals, no trailing
// zeros) and the typed-input option text.
void build_select_prompt() {
    char num[32];
    std::snprintf(num, sizeof num, "%.6f", ring_stepover_ratio);
    char* end = num + std::strlen(num);
    while (end > num && end[-1] == '0') *--end = '\0';
    if (end > num && end[-1] == '.') end[-1] = '\0';
    static const std::string fmt = utf8_to_big5("選取切割路徑/每次進刀量<%s>刀徑");
    std::snprintf(g_prompt, sizeof g_prompt, fmt.c_str(), num);
    set_select_prompt_text(g_prompt);
    static const std::string opt = utf8_to_big5("每次進刀量 (0.1-1.0) <0.5>刀徑");
    option_text = opt.c_str();
    show_ratio();
}

// At the command's start (take_kept) the selection kept from idle picking
// is taken over; after a run the selection starts empty.
void start_selection(Dc* dc, bool take_kept = false) {
    reset_cmd_state(1);
    set_cmd_name();
    pick_type_mask = kPickTypes;
    if (take_kept)
        take_cut_preselection(dc);
    else
        sel_clear(&pick_list);
    build_select_prompt();
    select_input(CMD_SELECT, dc);
}

void finish(Dc* dc) {
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    sel_clear(&pick_list);
    end_command_nodc();
}

// A typed stepover: kept when it lies in 0.1..1.0.
void take_ratio(double v, Dc* dc) {
    if (v < 0.1 || v > 1.0) {
        warn_id(STR_STEP_RANGE);
    } else {
        ring_stepover_ratio = v;
    }
    build_select_prompt();
    restart_select(dc);
}

void run(Dc* dc) {
    if (!any_entity_selected()) {
        sel_clear(&pick_list);
        end_command_nodc();
        return;
    }
    if (ring_pocket_dialog() != 1) {
        finish(dc);
        return;
    }
    {
        // ESC is looked for while this run builds its rings, and only then.
        const HookGuard<int (*)()> esc(ring_esc_poll, &esc_pressed);
        ring_pocket_run(&draw_list, dc);
    }
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    start_selection(dc);
}

}  // namespace

void reset_ring_pocket_command() { g_started_once = false; }

int cmd_mvcut_island(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        if (!g_started_once) {
            oft_corner_arc = 1;
            g_started_once = true;
        }
        // Retrying shapes too narrow for the tool with smaller first rings
        // cuts into their walls: only on the operator's explicit say.
        ring_retry_narrow = profile_get_int("Settings", "RingPocketRetryNarrow", 0) == 1 ? 1 : 0;
        start_selection(dc, true);
        return 0;
    case CMD_ENTER: {
        if (typed_text[0] == '\0') {
            run(dc);
            return 0;
        }
        double v = 0;
        if (typed_value(typed_text, &v) != 1) {
            reprompt_beep();
            build_select_prompt();
            restart_select(dc);
            return 0;
        }
        take_ratio(v, dc);
        return 0;
    }
    case kEventValueTyped:
        take_ratio(cur_value_double, dc);
        return 0;
    case WM_LBUTTONDOWN:
        apply_picks_logged_hl(&draw_list, dc);
        return 0;
    case WM_MBUTTONDOWN: run(dc); return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        finish(dc);
        return 0;
    case CMD_SUSPEND:
        select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT: select_input(event, dc); return 0;
    default: return 1;
    }
}
