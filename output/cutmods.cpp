/*
 * Keeps the state of two cutting modes between calls: extra length at path ends in oc, and
 * alternating normal and half cuts in hc. The prepare functions reset that state from the cfg_
 * settings, so they come before the rest. Overcut flags are then armed per path and used up when
 * taken. For half cuts, lengths are deducted from hc.remaining, and halfcut_check changes phase
 * once it is nearly used up.
 */
#include "output/cutmods.h"

#include <algorithm>
#include <cmath>

#include "output/outcfg.h"
#include "output/plotlang.h"

namespace {

struct OverCut {
    int on = 0;
    int head = 0;
    int tail = 0;
    double long_len = 0;
} oc;

struct HalfCut {
    int active = 0;
    int saved = 0;
    int phase = 0;
    double remaining = 0;
    int group = 0;
    double tolerance = 0;
} hc;

}  // namespace

void overcut_prepare() {
    // Changes the setting itself, so the mode stays off until something sets it again.
    if (cfg_over_cut_len_head <= 1e-6 && cfg_over_cut_len_tail <= 1e-6) cfg_over_cut_process = 0;
    oc = OverCut{};
    oc.on = cfg_over_cut_process ? 1 : 0;
    oc.long_len = 3 * std::max(cfg_over_cut_len_head, cfg_over_cut_len_tail);
}

void overcut_flags_for_entity() {
    oc.head = oc.tail = 0;
    if (!oc.on) return;
    oc.head = cfg_not_close_over_cut_head && cfg_over_cut_len_head > 1e-6;
    oc.tail = cfg_not_close_over_cut_tail && cfg_over_cut_len_tail > 1e-6;
}

void overcut_clear_flags() { oc.head = oc.tail = 0; }

// Works once per arming: the flag is cleared, so a second call returns 0.
double overcut_take_head() {
    const double len = oc.head ? cfg_over_cut_len_head : 0;
    oc.head = 0;
    return len > 1e-6 ? len : 0;
}

double overcut_take_tail() {
    const double len = oc.tail ? cfg_over_cut_len_tail : 0;
    oc.tail = 0;
    return len > 1e-6 ? len : 0;
}

namespace {
bool pline_open(const PNODE* p) {
    const ENODE* first = p->segs.first;
    const ENODE* last = p->segs.last;
    if (!first || !last) return true;
    const DPT a = as_seg(first)->sp, b = as_seg(last)->ep;
    return std::hypot(a.x - b.x, a.y - b.y) > 0.0001;
}
}  // namespace

// A closed path gets no head but takes a tail whatever the tail setting; a path without segments
// counts as open.
void overcut_head_on(const PNODE* p) { oc.head = oc.on && pline_open(p) && cfg_not_close_over_cut_head; }
void overcut_tail_on(const PNODE* p) { oc.tail = oc.on && (!pline_open(p) || cfg_not_close_over_cut_tail); }
int overcut_on() { return oc.on; }
double overcut_tail_len() { return cfg_over_cut_len_tail > 1e-6 ? cfg_over_cut_len_tail : 0; }
double overcut_long_len() { return oc.long_len; }

void halfcut_prepare() {
    hc = HalfCut{};
    if (cfg_half_cut_process && cfg_normal_cut_length >= 0.0001 && cfg_half_cut_length >= 0.0001 &&
        (cfg_half_cut_null || (cfg_normal_cut_pressure > 0 && cfg_half_cut_pressure > 0))) {
        // remaining is still 0 here, so halfcut_check before a halfcut_restart would switch
        // straight to the half phase.
        hc.active = hc.saved = 1;
        hc.tolerance = 0.2 * std::min(cfg_normal_cut_length, cfg_half_cut_length);
    }
}

int halfcut_active() { return hc.active; }
int halfcut_phase() { return hc.phase; }
double halfcut_remaining() { return hc.remaining; }

int halfcut_normal_force() {
    // Equal pressures make the phases identical; clearing saved too keeps halfcut_resume from
    // reviving the mode.
    if (cfg_normal_cut_pressure == cfg_half_cut_pressure && !cfg_half_cut_null) hc.active = hc.saved = 0;
    return plot_command(PCMD_FORCE, cfg_normal_cut_pressure);
}

int halfcut_restart() {
    hc.phase = 0;
    hc.remaining = cfg_normal_cut_length / 2;
    return halfcut_normal_force();
}

int halfcut_toggle() {
    if (hc.phase == 1) {
        hc.phase = 0;
        hc.remaining = cfg_normal_cut_length;
        return halfcut_normal_force();
    }
    hc.phase = 1;
    hc.remaining = cfg_half_cut_length;
    return cfg_half_cut_null ? 0 : plot_command(PCMD_FORCE, cfg_half_cut_pressure);
}

int halfcut_check() {
    if (hc.active && hc.remaining <= hc.tolerance) return halfcut_toggle();
    return 0;
}

int halfcut_path_start(DPT p) {
    if (!hc.active || hc.group) return 0;
    const DPT pen = plot_job_state().reached;
    // A path starting where the pen stands continues the pattern.
    if (std::fabs(pen.x - p.x) > 0.0001 || std::fabs(pen.y - p.y) > 0.0001) return halfcut_restart();
    return 0;
}

int halfcut_group_enter(DPT start, int* previous) {
    *previous = hc.group;
    if (!hc.active) return 0;
    // Must precede setting group, which makes halfcut_path_start return 0.
    const int r = halfcut_path_start(start);
    hc.group = 1;
    return r;
}

void halfcut_group_leave(int previous) { hc.group = previous; }

void halfcut_use(double d) {
    // Avoids a sliver: with 2 remaining and tolerance 0.4, using 1.7 leaves 0, not 0.3.
    if (d + hc.tolerance > hc.remaining)
        hc.remaining = 0;
    else
        hc.remaining -= d;
}

int halfcut_lifted() { return hc.active && hc.phase == 1 && cfg_half_cut_null; }

int halfcut_take_command(double len, bool at_least) {
    // With 5 remaining, a len of 5 is refused if at_least is set, otherwise taken, leaving 0. A
    // refusal deducts nothing.
    if (at_least ? len >= hc.remaining : len > hc.remaining) return 0;
    hc.remaining -= len;
    return 1;
}

void halfcut_suspend() { hc.active = 0; }
void halfcut_resume() { hc.active = hc.saved; }
